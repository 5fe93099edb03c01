// The JPEG codec's memory: every block the codec asks for (its small and
// large allocations alike) comes from the engine's allocator in the textures
// category, so that decoding and encoding show in the engine's totals and
// fail like any other allocation when memory runs out. External codec glue
// of the core library; stateless, callable from any thread. The JPEG reader
// and writer route the codec's memory back-end here.
#pragma once

#include <cstddef>

namespace Orrery {
namespace EngineCore {

class JPGMemoryWrapper
{
public:
    // A block of size bytes that remembers its size; null for 0 bytes (the
    // codec then reports that it is out of memory) or when memory runs out.
    static void* Alloc(size_t size);
    // Frees a block of Alloc, reading its size back; null does nothing.
    static void Free(void* block);
};

} // namespace EngineCore
} // namespace Orrery
