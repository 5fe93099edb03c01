// The microphone input of the OpenAL back-end: 16-bit mono PCM at the capture
// rate, read in packets of 4096 bytes on a thread of its own and appended to
// the capture buffer, which the main thread takes once per frame. Sound
// layer; one process-wide instance, started and stopped by the back-end.
// The PCM comes from OpenAL Soft's default capture device, from the WAV file
// named by LUMO_CAPTURE_WAV (mixed down to mono, resampled to the capture
// rate and looped in real time, for runs without a microphone), or from a
// source a test installs.
#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Mutex.h"
#include "EngineCore/LowLevel/Core/Thread.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class SNDCaptureInput : public Thread
{
public:
    enum : uint32_t
    {
        kPacketCount = 32,
        kPacketBytes = 4096,
        // What the capture buffer holds between two frames; more is dropped.
        kCaptureBufferBytes = 131072
    };

    // Where captured PCM comes from. Open and Close run on the caller's
    // thread, Read on the input's thread.
    class Source
    {
    public:
        virtual ~Source() = default;
        virtual bool Open(uint32_t rate) = 0;
        // Up to `capacity` bytes captured since the last read; 0 when none.
        virtual uint32_t Read(uint8_t* into, uint32_t capacity) = 0;
        virtual void Close() = 0;
    };

    static SNDCaptureInput& GetInstance();
    // The source of the next starts in place of the device; null gives the
    // device back. Not while capturing. The caller keeps it alive.
    static void SetSource(Source* source);

    // Restarts when running. False, with a warning, when no source opens or
    // the thread does not start.
    bool Start(uint32_t rate);
    // False when not capturing.
    bool Stop();
    bool IsCapturing() const { return m_source != nullptr; }

    // The input callback: appends a packet when the capture buffer still
    // holds it, else drops it. The input's thread (tests may call it).
    void DeliverPacket(const uint8_t* data, uint32_t size);
    // True with captured bytes; the buffer stays locked (and data valid)
    // until Release. False leaves nothing locked.
    bool Take(uint32_t& size, const uint8_t*& data);
    // Empties the capture buffer and unlocks it.
    void Release();
    // Bytes waiting in the capture buffer.
    uint32_t GetBufferedSize();

protected:
    int Run() override;

private:
    SNDCaptureInput();
    ~SNDCaptureInput() override;
    void FreeQueue();

    Source* m_source = nullptr;
    uint8_t* m_packets[kPacketCount] = {};
    uint32_t m_nextPacket = 0;
    Buffer m_captureBuffer;
    // Held by the input callback and from Take to Release.
    Mutex m_captureMutex;
};

} // namespace EngineCore
} // namespace Orrery
