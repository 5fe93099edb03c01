// Allocator of every String buffer and of the script virtual machine's blocks.
// The thread that constructs it (the main thread, at program load) is served
// from fixed pools of 16..256-byte blocks without locks; other threads and
// longer requests get length-prefixed heap blocks. Blocks taken on the main
// thread must be released there; heap blocks may be released anywhere.
// Process-wide and never destroyed, so no static destructor can outlive it.
#pragma once

#include <cstdint>
#include <thread>

namespace Orrery {
namespace EngineCore {

class StringManager
{
public:
    static StringManager& GetInstance();

    // A 16-byte aligned block of at least size bytes, or null (also for 0).
    void* Alloc(uint32_t size);
    // Releases a block given with the size it was requested with and clears
    // the caller's pointer; size 0 or a null block does nothing.
    void Free(uint32_t size, void*& block);

    // Size classes, smallest first: 16, 32, 64, 128, 256 bytes.
    enum : uint32_t { kClassCount = 5, kLargestPooledSize = 256 };
    // Class index for a pooled size (1..256), or -1.
    static int GetSizeClass(uint32_t size);
    // Statistics for tests and the memory dump.
    uint32_t GetPoolCount(int sizeClass) const;
    uint32_t GetUsedBlockCount(int sizeClass) const;
    // True when block belongs to one of the owner's pools (else it is a heap block).
    bool IsPooled(const void* block) const;

    bool IsOwnerThread() const;

    StringManager(const StringManager&) = delete;
    StringManager& operator=(const StringManager&) = delete;

private:
    StringManager();
    ~StringManager() = delete;

    void* AllocPooled(int sizeClass);
    bool FreePooled(int sizeClass, void* block);
    bool ClassOwns(int sizeClass, const void* block) const;

    struct Classes;
    std::thread::id m_owner;
    Classes* m_classes;
};

// The two operations through which the script virtual machine obtains memory.
namespace ScriptMemory {
// A new block of newSize bytes holding the first min(oldSize, newSize) bytes of
// the old one, which is then freed; null (old block untouched) on failure.
void* Reallocate(void* block, uint32_t oldSize, uint32_t newSize);
void Release(void* block, uint32_t size);
} // namespace ScriptMemory

} // namespace EngineCore
} // namespace Orrery
