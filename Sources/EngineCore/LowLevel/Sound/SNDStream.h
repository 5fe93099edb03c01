// A voice stream between players: either the microphone's diffusion
// (captured 16-bit PCM in, 4-bit ADPCM blocks out for the network) or one
// remote speaker (received ADPCM or raw PCM in, 16-bit PCM out, decoded in
// real time and played through the converter thread's mix or on a back-end
// voice stream of its own). Sound layer; the converter thread converts it
// while listed. Diffusion streams belong to the sound device, incoming ones
// to the network code, which removes them from the device before deleting
// them.
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Mutex.h"
#include "EngineCore/LowLevel/Sound/SNDStreamOutput.h"

#include <atomic>
#include <cstdint>

namespace Orrery {
namespace EngineCore {

class SNDConverterThread;

class SNDStream
{
public:
    // 16-bit little-endian PCM, as streams carry it.
    static int16_t ReadSample(const uint8_t* bytes) { return static_cast<int16_t>(bytes[0] | (bytes[1] << 8)); }
    static void WriteSample(uint8_t* bytes, int32_t value)
    {
        bytes[0] = static_cast<uint8_t>(value & 0xFF);
        bytes[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
    }
    enum : uint32_t
    {
        // State flags.
        kStateOpen = 0x2,
        // The raw-PCM step leaves the input alone while set.
        kStateHeld = 0x4,
        kStateClosed = 0x10,
        // Role flags.
        kRoleEncode = 0x1,
        kRoleDecode = 0x2,
        kRolePlay = 0x4,
        // An incoming stream of the network code.
        kRolesIncoming = kRoleDecode | kRolePlay,
        // Codec kinds.
        kCodecNone = 0,
        kCodecADPCM = 1,
        kCodecPCM = 2,
        // Never available here.
        kCodecReserved = 3,
        // Full gain in 16.16 fixed point.
        kFullGain = 0x10000,
        // Data bytes between two ADPCM block headers ("U", step index,
        // predictor).
        kADPCMHeaderPeriod = 256,
        kADPCMHeaderBytes = 4,
        // Decoded or mixed sound that nobody takes (no back-end stream, one
        // that refuses the channel count, a suspended device) is kept for at
        // most this many seconds: the oldest goes first.
        kMaxHeldSeconds = 2,
        // Input waits at most this long (of audio at the stream's rate) to
        // be converted: a peer that sends voice faster than it plays, or a
        // network that does not take the microphone's blocks, loses the
        // oldest, counted.
        kMaxDelaySeconds = 1
    };
    // Drops the front of the output past kMaxHeldSeconds at the rate and
    // channel count, before bytes more are appended. Under the output's mutex.
    static void LimitHeldOutput(Buffer& output, uint32_t rate, uint32_t channels, uint32_t bytes);

    SNDStream();
    ~SNDStream();
    SNDStream(const SNDStream&) = delete;
    SNDStream& operator=(const SNDStream&) = delete;

    uint32_t GetStateFlags() const { return m_stateFlags; }
    void SetStateFlags(uint32_t flags) { m_stateFlags = flags; }
    uint32_t GetRoleFlags() const { return m_roleFlags; }
    void SetRoleFlags(uint32_t flags) { m_roleFlags = flags; }
    // Also set the output block's copy.
    void SetChannelCount(uint8_t count);
    uint8_t GetChannelCount() const { return m_channelCount; }
    void SetRate(uint16_t rate);
    uint16_t GetRate() const { return m_rate; }
    void SetQuality(float quality) { m_quality = quality; }
    float GetQuality() const { return m_quality; }
    uint32_t GetCodec() const { return m_codec; }
    // 16.16 fixed point, set from the speaker's position.
    void SetGains(uint32_t left, uint32_t right)
    {
        m_leftGain = left;
        m_rightGain = right;
    }
    uint32_t GetLeftGain() const { return m_leftGain; }
    uint32_t GetRightGain() const { return m_rightGain; }
    int32_t GetEncoderGain() const { return m_encoderGain; }

    // ADPCM, then raw PCM; sets the codec and role flag 2. With none, a codec
    // already open stays.
    bool OpenDecoder();
    // ADPCM only; needs a quality above 0. Sets role flag 1.
    bool OpenEncoder();
    // One conversion step of the open codec; the converter thread's.
    void Decode();
    void Encode();
    // Unless closed: off the converter thread, codec state reset, output
    // dropped.
    void Close();
    // The consumer took upTo bytes (counting the skip) of the output.
    void ConsumeOutput(uint32_t upTo);
    // Forgets the input bytes already converted; before appending more.
    void DropConvertedInput();
    // Appends received or captured bytes; takes the input mutex. Costs the
    // bytes' own size, not what waits (amortised): the converted bytes make
    // room only once they are as many as those that wait, and the room grows
    // by doubling. What then waits past kMaxDelaySeconds goes from its front
    // (whole ADPCM blocks, so that the decoder meets a header next); the
    // first drop is said once, and the total when the stream closes.
    // Returns the bytes dropped.
    uint32_t AddInput(const uint8_t* data, uint32_t length);
    // Input bytes dropped past the delay since the stream was made.
    uint64_t GetDroppedInput() const { return m_droppedInput.load(); }
    // The input bytes kMaxDelaySeconds of audio takes at the stream's rate
    // and codec.
    uint32_t GetMaxWaitingInput() const;

    // Input: the network code or the device appends under the input mutex.
    void LockInput() { m_inputMutex.Lock(); }
    void UnlockInput() { m_inputMutex.Unlock(); }
    Buffer& GetInput() { return m_input; }
    // Output: decoded PCM, or encoded ADPCM for the network, and what the
    // back-end reads for a stream played on its own.
    void LockOutput() { m_output.mutex.Lock(); }
    void UnlockOutput() { m_output.mutex.Unlock(); }
    Buffer& GetOutput() { return m_output.output; }
    SNDStreamOutput& GetOutputBlock() { return m_output; }
    uint32_t GetOutputSkip() const { return m_outputSkip; }
    uint16_t GetOutputPeak() const { return m_outputPeak; }
    uint32_t GetConsumedInput() const { return m_consumedInput; }
    bool HasStarted() const { return m_started; }

    // The converter thread's bookkeeping.
    void AdvanceClock(float seconds) { m_clock += seconds; }
    float GetClock() const { return m_clock; }
    void SetMixable(bool mixable) { m_mixable = mixable; }
    bool IsMixable() const { return m_mixable; }
    void SetConverter(SNDConverterThread* converter) { m_converter = converter; }
    SNDConverterThread* GetConverter() const { return m_converter; }
    // A back-end voice stream of its own plays the output.
    void SetPlaysOnItsOwn(bool own) { m_playsOnItsOwn = own; }
    bool PlaysOnItsOwn() const { return m_playsOnItsOwn; }

private:
    void ResetCodecState();
    void DecodeADPCM();
    void DecodePCM();
    // Real-time pacing after a step that produced output.
    void UpdatePacing(float produced);
    // Under the input mutex: moves the converted position past at least
    // `bytes` more of the waiting input.
    uint32_t DropWaitingInput(uint32_t bytes);
    // Says the input dropped since it was last said, once.
    void SayDroppedInput();

    uint32_t m_stateFlags = kStateClosed;
    uint32_t m_roleFlags = 0;
    uint32_t m_consumedInput = 0;
    uint32_t m_outputSkip = 0;
    int32_t m_pendingInput = 0;
    float m_clock = 0.0f;
    float m_convertedTime = 0.0f;
    float m_lastInterval = 0.0f;
    float m_lag = 0.0f;
    uint8_t m_channelCount = 0;
    uint16_t m_rate = 0;
    float m_quality = 0.0f;
    uint32_t m_codec = kCodecNone;
    Buffer m_input;
    Mutex m_inputMutex;
    SNDStreamOutput m_output;
    bool m_mixable = false;
    bool m_started = false;
    // Set by the network code while the converter thread mixes.
    std::atomic<uint32_t> m_leftGain{kFullGain};
    std::atomic<uint32_t> m_rightGain{kFullGain};
    int32_t m_encoderGain = kFullGain;
    float m_noiseFloor = 0.0f;
    uint16_t m_outputPeak = 0;
    Array<float, kMemCategorySounds> m_work;
    int16_t m_predictor = 0;
    uint8_t m_stepIndex = 0;
    uint8_t m_headerCounter = 0;
    // The decoder read the header that stands before the counter's next
    // data byte (a pass may end right after a header): that byte is data
    // even when it reads as the header mark.
    bool m_headerTaken = false;
    SNDConverterThread* m_converter = nullptr;
    bool m_playsOnItsOwn = false;
    std::atomic<uint64_t> m_droppedInput{0};
    uint64_t m_droppedSaid = 0;
    bool m_dropAnnounced = false;
};

} // namespace EngineCore
} // namespace Orrery
