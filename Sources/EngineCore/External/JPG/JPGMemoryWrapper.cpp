/*
 * Passes the byte size as the block's count too, so Free can read it back from the block itself.
 */
#include "JPGMemoryWrapper.h"

#include "EngineCore/LowLevel/Core/Memory.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

void* JPGMemoryWrapper::Alloc(size_t size)
{
    // Keeps size plus block header within 32 bits.
    if (size == 0 || size > UINT32_MAX - kMemoryBlockHeaderSize)
        return nullptr;
    const uint32_t count = static_cast<uint32_t>(size);
    return Memory::AllocVariable(count, count, kMemCategoryTextures, __FILE__, __LINE__);
}

void JPGMemoryWrapper::Free(void* block)
{
    if (block)
        Memory::FreeVariable(block, Memory::GetVariableCount(block));
}

} // namespace EngineCore
} // namespace Orrery
