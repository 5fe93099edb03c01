/*
 * Consumes the stream front to back through Buffer's wrapping read, latching any overrun until it
 * is cleared.
 */
#include "CommandBuffer.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {

void CommandBuffer::Read(uint32_t count, void* out)
{
    if (count == 0 || !out)
        return;
    if (ReadWrapped(m_readPosition, count, out))
        m_overrun = true;
    // Stops at UINT32_MAX, since a wrapped sum would pass for a valid position.
    m_readPosition = count > UINT32_MAX - m_readPosition ? UINT32_MAX : m_readPosition + count;
}

} // namespace EngineCore
} // namespace Orrery
