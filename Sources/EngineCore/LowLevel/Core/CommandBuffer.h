// A Buffer that carries a command or message stream, with the read position
// of the reader that consumes it. Core library: AI message queues, HUD,
// network and scene command streams; owned by value by their manager.
// Reads never fail: see Read.
#pragma once

#include "Buffer.h"

namespace Orrery {
namespace EngineCore {

class CommandBuffer : public Buffer
{
public:
    CommandBuffer() = default;

    uint32_t GetReadPosition() const { return m_readPosition; }
    void SetReadPosition(uint32_t position) { m_readPosition = position; }

    // Copies count bytes from the read position and advances it by count. A
    // position at or past the end reads from offset 0 instead. Whatever the
    // data cannot supply reads as zero bytes; both cases set the overrun
    // flag, which stays set until cleared, so that a reader can refuse a
    // truncated stream after the fact.
    void Read(uint32_t count, void* out);
    bool HasOverrun() const { return m_overrun; }
    void ClearOverrun() { m_overrun = false; }

private:
    uint32_t m_readPosition = 0;
    bool m_overrun = false;
};

} // namespace EngineCore
} // namespace Orrery
