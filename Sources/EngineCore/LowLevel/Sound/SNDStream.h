// A stream of voice data received over the network: its sample format and
// rate, flags, left and right gains and the samples waiting to be played,
// guarded by the stream's lock, and the PCM block the sound back-end plays
// from while the device has it started. Sound layer; created and owned by
// the network request that receives the voice, which stops it in the sound
// device before destroying it.
#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Mutex.h"
#include "EngineCore/LowLevel/Sound/SNDStreamOutput.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class SNDStream
{
public:
    // Full volume in 16.16 fixed point.
    enum : uint32_t { kFullGain = 65536 };
    // Flags of a network voice stream.
    enum : uint32_t { kFlagsVoice = 6 };
    // Sample format code of the microphone capture: 16-bit signed mono PCM,
    // little-endian. The only one the device plays.
    enum : uint8_t { kFormatPCM16Mono = 1 };

    SNDStream() = default;
    SNDStream(const SNDStream&) = delete;
    SNDStream& operator=(const SNDStream&) = delete;

    // 0 while the stream has none.
    uint8_t GetSampleFormat() const { return m_sampleFormat; }
    uint32_t GetSampleRate() const { return m_sampleRate; }
    // Before the stream is started.
    void SetSampleFormat(uint8_t format) { m_sampleFormat = format; }
    void SetSampleRate(uint32_t rate) { m_sampleRate = rate; }
    uint32_t GetFlags() const { return m_flags; }
    void SetFlags(uint32_t flags) { m_flags = flags; }
    uint32_t GetLeftGain() const { return m_leftGain; }
    uint32_t GetRightGain() const { return m_rightGain; }
    void SetGains(uint32_t left, uint32_t right)
    {
        m_leftGain = left;
        m_rightGain = right;
    }

    // Hold the lock while changing the gains or the samples.
    void Lock() { m_lock.Lock(); }
    void Unlock() { m_lock.Unlock(); }
    Buffer& GetSamples() { return m_samples; }
    // Counts the (re)starts asked of the sound device.
    void MarkStarted() { ++m_startCount; }
    uint32_t GetStartCount() const { return m_startCount; }
    // What the back-end plays; written by the sound device only.
    SNDStreamOutput& GetOutput() { return m_output; }

private:
    Buffer m_samples;
    SNDStreamOutput m_output;
    Mutex m_lock;
    uint32_t m_sampleRate = 0;
    uint32_t m_flags = 0;
    uint32_t m_startCount = 0;
    uint32_t m_leftGain = kFullGain;
    uint32_t m_rightGain = kFullGain;
    uint8_t m_sampleFormat = 0;
};

} // namespace EngineCore
} // namespace Orrery
