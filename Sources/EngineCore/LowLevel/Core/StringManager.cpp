#include "StringManager.h"

#include "Array.h"
#include "Memory.h"
#include "Pool.h"

#include <cstring>
#include <new>

namespace Orrery {
namespace EngineCore {

// Named, not anonymous: StringManager::Classes holds these and has external linkage.
namespace StringManagerDetail {
template <uint32_t N>
struct alignas(16) MemoryBlock
{
    unsigned char bytes[N];
};

// Type-erased view of one size class: the pools of MemoryBlock<N>.
template <uint32_t N>
struct SizeClass
{
    typedef Pool<MemoryBlock<N>, kMemCategoryStrings> BlockPool;
    Array<BlockPool, kMemCategoryStrings> pools;
    // Lowest index of a pool that may have a free node: pools before it are full.
    uint32_t firstFree = 0;

    void* Take(uint32_t nodeCount)
    {
        for (uint32_t i = firstFree; i < pools.GetCount(); ++i)
        {
            if (pools[i].HasFree())
            {
                firstFree = i;
                return pools[i].Take();
            }
        }
        firstFree = pools.GetCount();
        int32_t index = pools.AddEmpty(1, true);
        if (index < 0 || !pools[index].Create(nodeCount))
            return nullptr; // an empty pool may stay; the caller falls back to the heap
        return pools[index].Take();
    }

    bool Give(void* block)
    {
        for (uint32_t i = 0; i < pools.GetCount(); ++i)
        {
            if (pools[i].GetUsedCount() && pools[i].Owns(block))
            {
                if (i < firstFree)
                    firstFree = i;
                return pools[i].Give(static_cast<MemoryBlock<N>*>(block));
            }
        }
        return false;
    }

    bool Owns(const void* block) const
    {
        for (uint32_t i = 0; i < pools.GetCount(); ++i)
        {
            if (pools[i].Owns(block))
                return true;
        }
        return false;
    }

    uint32_t Used() const
    {
        uint32_t used = 0;
        for (uint32_t i = 0; i < pools.GetCount(); ++i)
            used += pools[i].GetUsedCount();
        return used;
    }
};
} // namespace StringManagerDetail

namespace {
const uint32_t kNodesPerPool[StringManager::kClassCount] = {8192, 8192, 4096, 2048, 1024};

void* HeapAlloc(uint32_t size)
{
    if (size == 0)
        return nullptr;
    return Memory::AllocVariable(size, size, kMemCategoryStrings, __FILE__, __LINE__);
}

void HeapFree(void* block)
{
    Memory::FreeVariable(block, Memory::GetVariableCount(block));
}

// Fixes the owner as the thread that runs static initialisation: the main thread.
const StringManager& s_ownerAtLoad = StringManager::GetInstance();
} // namespace

struct StringManager::Classes
{
    StringManagerDetail::SizeClass<16> c16;
    StringManagerDetail::SizeClass<32> c32;
    StringManagerDetail::SizeClass<64> c64;
    StringManagerDetail::SizeClass<128> c128;
    StringManagerDetail::SizeClass<256> c256;
};

// Dispatches a call on the size class with the given index.
#define LUMO_FOR_CLASS(index, call)                  \
    switch (index)                                   \
    {                                                \
    case 0: return m_classes->c16.call;              \
    case 1: return m_classes->c32.call;              \
    case 2: return m_classes->c64.call;              \
    case 3: return m_classes->c128.call;             \
    default: return m_classes->c256.call;            \
    }

namespace {
// Zero before any static initialiser runs; set by the first call, which happens
// during static initialisation on the main thread, so no guard is needed later.
StringManager* s_instance = nullptr;
alignas(StringManager) unsigned char s_instanceStorage[sizeof(StringManager)];
} // namespace

StringManager& StringManager::GetInstance()
{
    // Constructed in place and never destroyed (see the header).
    if (!s_instance)
        s_instance = new (s_instanceStorage) StringManager();
    return *s_instance;
}

StringManager::StringManager()
    : m_owner(std::this_thread::get_id())
{
    alignas(Classes) static unsigned char storage[sizeof(Classes)];
    m_classes = new (storage) Classes();
}

int StringManager::GetSizeClass(uint32_t size)
{
    if (size == 0 || size > kLargestPooledSize)
        return -1;
    // Classes are powers of two from 16: 17..32 -> 1, 33..64 -> 2, ...
    return size <= 16 ? 0 : 28 - __builtin_clz(size - 1);
}

bool StringManager::IsOwnerThread() const
{
    // Cached per thread: asked on every string allocation.
    static thread_local int t_isOwner = -1;
    if (t_isOwner < 0)
        t_isOwner = std::this_thread::get_id() == m_owner ? 1 : 0;
    return t_isOwner == 1;
}

void* StringManager::AllocPooled(int sizeClass)
{
    uint32_t nodes = kNodesPerPool[sizeClass];
    LUMO_FOR_CLASS(sizeClass, Take(nodes))
}

bool StringManager::FreePooled(int sizeClass, void* block)
{
    LUMO_FOR_CLASS(sizeClass, Give(block))
}

void* StringManager::Alloc(uint32_t size)
{
    if (size == 0)
        return nullptr;
    int sizeClass = GetSizeClass(size);
    if (sizeClass >= 0 && IsOwnerThread())
    {
        if (void* block = AllocPooled(sizeClass))
            return block;
    }
    return HeapAlloc(size);
}

void StringManager::Free(uint32_t size, void*& block)
{
    if (size == 0 || !block)
        return;
    int sizeClass = GetSizeClass(size);
    if (!(sizeClass >= 0 && IsOwnerThread() && FreePooled(sizeClass, block)))
        HeapFree(block);
    block = nullptr;
}

uint32_t StringManager::GetPoolCount(int sizeClass) const
{
    if (sizeClass < 0 || sizeClass >= static_cast<int>(kClassCount))
        return 0;
    LUMO_FOR_CLASS(sizeClass, pools.GetCount())
}

uint32_t StringManager::GetUsedBlockCount(int sizeClass) const
{
    if (sizeClass < 0 || sizeClass >= static_cast<int>(kClassCount))
        return 0;
    LUMO_FOR_CLASS(sizeClass, Used())
}

bool StringManager::ClassOwns(int sizeClass, const void* block) const
{
    LUMO_FOR_CLASS(sizeClass, Owns(block))
}

bool StringManager::IsPooled(const void* block) const
{
    for (int c = 0; c < static_cast<int>(kClassCount); ++c)
    {
        if (ClassOwns(c, block))
            return true;
    }
    return false;
}

#undef LUMO_FOR_CLASS

namespace ScriptMemory {
void* Reallocate(void* block, uint32_t oldSize, uint32_t newSize)
{
    StringManager& manager = StringManager::GetInstance();
    void* fresh = manager.Alloc(newSize);
    if (!fresh)
        return nullptr;
    if (block && oldSize)
    {
        std::memcpy(fresh, block, oldSize < newSize ? oldSize : newSize);
        manager.Free(oldSize, block);
    }
    return fresh;
}

void Release(void* block, uint32_t size)
{
    StringManager::GetInstance().Free(size, block);
}
} // namespace ScriptMemory

} // namespace EngineCore
} // namespace Orrery
