// The engine's single allocation entry, with live totals and a separate
// account of graphic memory (textures, vertex and index buffers).
// Process-wide and stateless apart from its counters; every engine object,
// container block and non-pooled string buffer comes from here.
#pragma once

#include <cstdint>

namespace Orrery {
namespace EngineCore {

// Variable blocks (container storage, heap string buffers, byte buffers) keep
// their element count or byte length in the first 32-bit word of a header this
// large, so that the payload keeps the system allocator's 16-byte alignment.
enum : uint32_t { kMemoryBlockHeaderSize = 16 };

class Memory
{
public:
    // Returns null on failure (or for 0 bytes) and changes no total; never logs.
    static void* Alloc(uint32_t size, uint8_t category, const char* sourceFile, int line);
    // size must equal what was given to Alloc. Null is ignored.
    static void Free(void* block, uint32_t size);

    static uint32_t GetAllocationCount();
    static uint32_t GetAllocatedBytes();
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
