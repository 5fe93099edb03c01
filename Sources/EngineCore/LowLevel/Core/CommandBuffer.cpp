#include "CommandBuffer.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {

void CommandBuffer::Read(uint32_t count, void* out)
{
    if (count == 0 || !out)
        return;
    uint32_t size = GetSize();
    uint32_t from = m_readPosition < size ? m_readPosition : 0;
    uint32_t available = size - from;
    uint32_t copied = count < available ? count : available;
    if (m_readPosition >= size || copied < count)
        m_overrun = true;
    if (copied)
        std::memcpy(out, GetData() + from, copied);
    if (copied < count)
        std::memset(static_cast<uint8_t*>(out) + copied, 0, count - copied);
    m_readPosition = count > UINT32_MAX - m_readPosition ? UINT32_MAX : m_readPosition + count;
}

} // namespace EngineCore
} // namespace Orrery
