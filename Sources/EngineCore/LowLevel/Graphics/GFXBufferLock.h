// The element-range lock that vertex and index buffers share: both lock a
// run of fixed-size elements of their memory copy and clear the same fields
// on unlock. Graphics resource layer; main thread only.
#pragma once

#include <cstdint>

namespace Orrery {
namespace EngineCore {

// Points buffer.locked at count elements of elementSize bytes from first
// (count 0: to the end) out of total. False, with nothing locked, for an
// empty range, one that runs past the last element, or a buffer without
// memory.
template <class Buffer>
bool GFXLockElementRange(Buffer& buffer, uint32_t total, uint32_t elementSize, uint8_t mode, uint32_t first,
                         uint32_t count, uint8_t hint)
{
    if (!count)
        count = first < total ? total - first : 0;
    // A range past the end would hand out memory the buffer does not own.
    const bool inBounds = first <= total && count <= total - first;
    buffer.lockedOffset = inBounds ? first * elementSize : 0;
    buffer.lockedSize = inBounds ? count * elementSize : 0;
    if (!buffer.lockedSize || !buffer.memory)
    {
        buffer.locked = nullptr;
        return false;
    }
    buffer.locked = buffer.memory + buffer.lockedOffset;
    buffer.lockMode = mode;
    buffer.lockHint = hint;
    return true;
}

template <class Buffer>
void GFXClearLock(Buffer& buffer)
{
    buffer.locked = nullptr;
    buffer.lockMode = Buffer::kLockNone;
    buffer.lockHint = 0;
    buffer.lockedOffset = buffer.lockedSize = 0;
}

} // namespace EngineCore
} // namespace Orrery
