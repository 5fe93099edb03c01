#include "Memory.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#define LUMO_MEMORY_HUGE_HEAP 1
#endif

namespace Orrery {
namespace EngineCore {

namespace {
// Statistics only: relaxed atomics keep worker threads from tearing them.
// The byte total has a word of its own: sharing one with the block count
// left it 32 bits, and live bytes pass 4 GiB long before live blocks do.
std::atomic<uint32_t> s_liveBlocks{0};
std::atomic<uint64_t> s_liveBytes{0};
std::atomic<uint64_t> s_madeBlocks{0};
std::atomic<uint32_t> s_graphicBlocks{0};
std::atomic<uint32_t> s_graphicBytes{0};
std::atomic<int> s_failAfter{-1};
std::atomic<int> s_failuresLeft{-1};
thread_local uint32_t t_failedAllocations = 0;

#ifdef LUMO_MEMORY_HUGE_HEAP
// Many objects made at once touch fresh heap pages one by one, and the first
// touch of each costs a page fault. The main heap is therefore advised for
// transparent huge pages as it grows (one fault per 2 MiB), and grows in
// steps long enough that most 2 MiB spans lie wholly inside it when first
// touched. Blocks up to the heap-step size stay on the heap, so that large
// tables get the same pages; the heap shrinks only when two steps lie free
// at its top, and keeps one.
const size_t kHeapStep = 32u << 20;
std::atomic<uintptr_t> s_heapAdvisedEnd{0};

void AdviseHeapGrowth()
{
    const uintptr_t end = reinterpret_cast<uintptr_t>(sbrk(0));
    uintptr_t advised = s_heapAdvisedEnd.load(std::memory_order_relaxed);
    if (end == advised || !s_heapAdvisedEnd.compare_exchange_strong(advised, end, std::memory_order_relaxed))
        return;
    // The first look, or a trimmed heap, sets the mark; only new pages are advised.
    if (advised == 0 || end < advised)
        return;
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t from = advised & ~(page - 1);
    madvise(reinterpret_cast<void*>(from), end - from, MADV_HUGEPAGE);
}
#endif

bool ShouldFail()
{
    int left = s_failAfter.load(std::memory_order_relaxed);
    while (left > 0)
    {
        if (s_failAfter.compare_exchange_weak(left, left - 1, std::memory_order_relaxed))
            return false;
    }
    if (left != 0)
        return false;
    int failures = s_failuresLeft.load(std::memory_order_relaxed);
    if (failures < 0)
        return true;
    if (failures > 0 && s_failuresLeft.compare_exchange_strong(failures, failures - 1, std::memory_order_relaxed))
    {
        if (failures == 1)
            s_failAfter.store(-1, std::memory_order_relaxed);
        return true;
    }
    return false;
}
} // namespace

void* Memory::Alloc(uint32_t size, uint8_t /*category*/, const char* /*sourceFile*/, int /*line*/)
{
    if (size == 0)
        return nullptr;
    void* block = ShouldFail() ? nullptr : std::malloc(size);
    if (!block)
    {
        ++t_failedAllocations;
        return nullptr;
    }
    s_liveBlocks.fetch_add(1, std::memory_order_relaxed);
    s_liveBytes.fetch_add(size, std::memory_order_relaxed);
    s_madeBlocks.fetch_add(1, std::memory_order_relaxed);
#ifdef LUMO_MEMORY_HUGE_HEAP
    AdviseHeapGrowth();
#endif
    return block;
}

void Memory::Free(void* block, uint32_t size)
{
    if (!block)
        return;
    std::free(block);
    s_liveBlocks.fetch_sub(1, std::memory_order_relaxed);
    s_liveBytes.fetch_sub(size, std::memory_order_relaxed);
}

uint32_t Memory::GetAllocationCount() { return s_liveBlocks.load(std::memory_order_relaxed); }
uint64_t Memory::GetAllocationsMade() { return s_madeBlocks.load(std::memory_order_relaxed); }
uint64_t Memory::GetAllocatedBytes() { return s_liveBytes.load(std::memory_order_relaxed); }
uint32_t Memory::GetFailedAllocationCount() { return t_failedAllocations; }

void Memory::AddGraphicAllocation(const void* /*owner*/, uint32_t size)
{
    s_graphicBlocks.fetch_add(1, std::memory_order_relaxed);
    s_graphicBytes.fetch_add(size, std::memory_order_relaxed);
}

void Memory::RemoveGraphicAllocation(const void* /*owner*/, uint32_t size)
{
    s_graphicBlocks.fetch_sub(1, std::memory_order_relaxed);
    s_graphicBytes.fetch_sub(size, std::memory_order_relaxed);
}

uint32_t Memory::GetGraphicMemoryBytes() { return s_graphicBytes.load(std::memory_order_relaxed); }
uint32_t Memory::GetGraphicAllocationCount() { return s_graphicBlocks.load(std::memory_order_relaxed); }

void Memory::SetCategoryName(uint8_t, const char*) {}
float Memory::GetSystemMemoryLoad() { return 0.0f; }
void Memory::InitPlatform()
{
#ifdef LUMO_MEMORY_HUGE_HEAP
    // The same bounds as the allocator's own adaptive ones reach at most.
    mallopt(M_TOP_PAD, static_cast<int>(kHeapStep));
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kHeapStep));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * kHeapStep));
    AdviseHeapGrowth();
#endif
}
void Memory::ShutdownPlatform() {}

void Memory::FailAllocationsAfter(int successes, int failures)
{
    s_failuresLeft.store(failures < 0 ? -1 : failures, std::memory_order_relaxed);
    s_failAfter.store(successes < 0 || failures == 0 ? -1 : successes, std::memory_order_relaxed);
}

void* Memory::AllocVariable(uint32_t count, uint32_t payloadBytes, uint8_t category,
                            const char* sourceFile, int line)
{
    if (payloadBytes > UINT32_MAX - kMemoryBlockHeaderSize)
        return nullptr;
    unsigned char* block = static_cast<unsigned char*>(
        Alloc(payloadBytes + kMemoryBlockHeaderSize, category, sourceFile, line));
    if (!block)
        return nullptr;
    *reinterpret_cast<uint32_t*>(block) = count;
    return block + kMemoryBlockHeaderSize;
}

uint32_t Memory::GetVariableCount(const void* payload)
{
    return *reinterpret_cast<const uint32_t*>(static_cast<const unsigned char*>(payload) - kMemoryBlockHeaderSize);
}

void Memory::FreeVariable(void* payload, uint32_t payloadBytes)
{
    if (!payload)
        return;
    Free(static_cast<unsigned char*>(payload) - kMemoryBlockHeaderSize, payloadBytes + kMemoryBlockHeaderSize);
}

} // namespace EngineCore
} // namespace Orrery
