// The engine's single allocation entry, with live totals and a separate
// account of graphic memory (textures, vertex and index buffers).
// Process-wide and stateless apart from its counters and the heap growth
// mark (InitPlatform); every engine object, container block and non-pooled
// string buffer comes from here. Objects are made with Memory::New and
// destroyed with Memory::Delete, never by hand.
#pragma once

#include <cstdint>
#include <new>
#include <utility>

namespace Orrery {
namespace EngineCore {

// Variable blocks (container storage, heap string buffers, byte buffers) keep
// their element count or byte length in the first 32-bit word of a header this
// large, so that the payload keeps the system allocator's 16-byte alignment.
enum : uint32_t { kMemoryBlockHeaderSize = 16 };

// Where an allocation was asked for. Built implicitly from a category, its
// file and line default to the caller's, so that Memory::New records the site
// of the line that calls it.
struct MemorySite
{
    MemorySite(uint8_t category_, const char* file_ = __builtin_FILE(), int line_ = __builtin_LINE())
        : category(category_), file(file_), line(line_)
    {
    }
    uint8_t category;
    const char* file;
    int line;
};

class Memory
{
public:
    // Returns null on failure (or for 0 bytes) and changes no total; never logs.
    static void* Alloc(uint32_t size, uint8_t category, const char* sourceFile, int line);
    // size must equal what was given to Alloc. Null is ignored.
    static void Free(void* block, uint32_t size);

    static uint32_t GetAllocationCount();
    // Every allocation made since start, freed or not: a loop that should
    // allocate nothing compares it before and after.
    static uint64_t GetAllocationsMade();
    // Live bytes in full: the total may pass 4 GiB although no one block does.
    static uint64_t GetAllocatedBytes();
    // Allocations refused on the calling thread so far: an operation whose
    // parts carry on without what they could not make compares it before
    // and after, to fail as a whole.
    static uint32_t GetFailedAllocationCount();

    // Graphic memory is counted apart and never touches the live totals.
    static void AddGraphicAllocation(const void* owner, uint32_t size);
    static void RemoveGraphicAllocation(const void* owner, uint32_t size);
    static uint32_t GetGraphicMemoryBytes();
    static uint32_t GetGraphicAllocationCount();

    // The engine keeps no table of category names; accepted and ignored.
    static void SetCategoryName(uint8_t category, const char* name);
    // Fraction of the device's memory in use: unknown here, so 0.
    static float GetSystemMemoryLoad();
    // Sets how the system heap grows (on Linux with glibc: in long steps
    // advised for huge pages, so that many blocks made at once do not pay a
    // page fault per 4 KiB). Called by the Kernel at start; safe to repeat.
    static void InitPlatform();
    static void ShutdownPlatform();

    // Fault injection for tests: after `successes` more successful allocations,
    // the next `failures` allocations fail (-1: all of them, until this is called
    // again with successes -1, the default state).
    static void FailAllocationsAfter(int successes, int failures = -1);

    // Variable-block helpers: allocate header + payload with `count` stored in
    // the first word; return the payload address (or null).
    static void* AllocVariable(uint32_t count, uint32_t payloadBytes, uint8_t category,
                               const char* sourceFile, int line);
    static uint32_t GetVariableCount(const void* payload);
    static void FreeVariable(void* payload, uint32_t payloadBytes);

    // An object in one block of its exact class size. Null when the block
    // cannot be had, with nothing constructed; should the constructor throw,
    // the block is given back before the exception goes on.
    template <typename T, typename... Args>
    static T* New(MemorySite site, Args&&... args)
    {
        void* block = Alloc(static_cast<uint32_t>(sizeof(T)), site.category, site.file, site.line);
        if (!block)
            return nullptr;
        try
        {
            return new (block) T(std::forward<Args>(args)...);
        }
        catch (...)
        {
            Free(block, static_cast<uint32_t>(sizeof(T)));
            throw;
        }
    }

    // Destroys an object made by New<T> and frees its block. The static type
    // names the block size, so pass the object's own class. Null is ignored.
    template <typename T>
    static void Delete(T* object)
    {
        if (!object)
            return;
        object->~T();
        Free(const_cast<void*>(static_cast<const void*>(object)), static_cast<uint32_t>(sizeof(T)));
    }

    // Delete, then null the owner's pointer. The pointer stays set while the
    // object is destroyed, for destructors that still reach it through its owner.
    template <typename T>
    static void DeleteAndClear(T*& object)
    {
        Delete(object);
        object = nullptr;
    }
};

// Memory categories. Containers take one as their last template argument.
enum MemoryCategory : uint8_t
{
    kMemCategoryNone = 0,
    kMemCategoryDebug0 = 1,
    kMemCategoryAI = 11,
    kMemCategoryAnimations,
    kMemCategoryDynamics,
    kMemCategoryMeshes,
    kMemCategoryMessages,
    kMemCategoryNavigation,
    kMemCategoryNetwork,
    kMemCategoryObjects,
    kMemCategoryResources,
    kMemCategorySectoring,
    kMemCategoryShaders,
    kMemCategorySounds,
    kMemCategoryStrings,
    kMemCategoryTerrain,
    kMemCategoryTextures,
    kMemCategoryParticles,
    kMemCategoryTrails,
    kMemCategoryHUD,
    kMemCategoryOcean,
    kMemCategoryMovies,
    kMemCategoryVideo,
    kMemCategoryCache,
    kMemCategoryXML,
    kMemCategoryMisc,
    kMemCategoryBuffers,
    kMemCategoryCount
};

} // namespace EngineCore
} // namespace Orrery

#define LUMO_ALLOC(size, category) \
    ::Orrery::EngineCore::Memory::Alloc((size), (category), __FILE__, __LINE__)
