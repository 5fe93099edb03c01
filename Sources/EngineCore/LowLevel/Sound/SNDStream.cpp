/*
 * Converts one voice stream between 16-bit PCM and 4-bit ADPCM. AddInput appends bytes under the
 * input mutex and caps what waits; Decode or Encode then reads from m_consumedInput onward and
 * appends to the output block, which ConsumeOutput empties. Channel count and rate, and for
 * encoding a quality, must be set before a codec is opened. Decoding ADPCM is paced by m_clock,
 * encoding by how much input waits. Both directions advance the predictor and step index through
 * ApplyCode, and block headers repeat that state so that a decoder can pick up again after dropped
 * input.
 */
#include "SNDStream.h"

#include "SNDConverterThread.h"

#include "EngineCore/LowLevel/Core/Log.h"

#include <algorithm>
#include <cmath>

namespace Orrery {
namespace EngineCore {

namespace {

// Quantiser steps, each roughly a tenth above the last once past the smallest ones. The 89 entries
// are why a step index is clamped to 0..88 wherever one is computed or received.
const int16_t kADPCMSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Indexed by the whole code, but bit 3 is only the sign, so the second half repeats the first.
// Sizes 0 to 3 shrink the step slowly, 4 to 7 grow it quickly.
const int8_t kADPCMIndexMoves[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
// An ordinary data byte can have this value too, so it counts as a mark only where a header is
// due.
const uint8_t kADPCMHeaderMark = 'U';
// Below this the encoder's FFT has nothing to shape.
const uint32_t kSNDMinEncodeBytes = 2;
// The encoder's noise floor is kept only between these.
const float kSNDMaxNoiseFloor = 16000.0f;
// The level that steers the encoder gain, and its scale.
const int32_t kSNDGainLevel = 1024;
const int32_t kSNDGainPeakFloor = 2048;
const float kSNDGainScale = 8912.0f;

// One ADPCM code applied to the predictor and step index.
void ApplyCode(uint8_t code, int16_t& predictor, uint8_t& index)
{
    const int32_t step = kADPCMSteps[index];
    // Size times step / 4, plus an eighth of a step. With step 7 and code 5 this is (35 >> 2) + 0
    // = 8.
    const int32_t delta = (((code & 7) * step) >> 2) + (step >> 3);
    int32_t value = predictor + ((code & 8) ? -delta : delta);
    // Clamped before the cast, which would otherwise wrap a loud peak to the opposite sign.
    value = value < -32768 ? -32768 : (value > 32767 ? 32767 : value);
    predictor = static_cast<int16_t>(value);
    // Code 5 at index 0 moves to index 4, so the step goes from 7 to 11.
    int32_t next = index + kADPCMIndexMoves[code & 15];
    index = static_cast<uint8_t>(next < 0 ? 0 : (next > 88 ? 88 : next));
}

// In place over `count` complex values stored as (re, im) pairs; the
// inverse is not scaled.
void ComplexFFT(float* data, uint32_t count, bool inverse)
{
    // Puts the values in bit-reversed order, with j counting up as a mirrored binary number. This
    // and the halving below require count to be a power of two. The i < j test swaps each pair
    // once; without it the second visit would undo the first.
    for (uint32_t i = 0, j = 0; i < count; ++i)
    {
        if (i < j)
        {
            std::swap(data[2 * i], data[2 * j]);
            std::swap(data[2 * i + 1], data[2 * j + 1]);
        }
        uint32_t bit = count >> 1;
        while (bit && (j & bit))
        {
            j ^= bit;
            bit >>= 1;
        }
        j |= bit;
    }
    const double sign = inverse ? 1.0 : -1.0;
    // Butterfly passes: transforms of half the length are joined in pairs until one spans all
    // count values.
    for (uint32_t length = 2; length <= count; length <<= 1)
    {
        const double angle = sign * 2.0 * M_PI / length;
        for (uint32_t start = 0; start < count; start += length)
        {
            for (uint32_t k = 0; k < length / 2; ++k)
            {
                const float c = static_cast<float>(std::cos(angle * k));
                const float s = static_cast<float>(std::sin(angle * k));
                float* a = data + 2 * (start + k);
                float* b = data + 2 * (start + k + length / 2);
                const float re = b[0] * c - b[1] * s;
                const float im = b[0] * s + b[1] * c;
                b[0] = a[0] - re;
                b[1] = a[1] - im;
                a[0] += re;
                a[1] += im;
            }
        }
    }
}

} // namespace

SNDStream::SNDStream() = default;

// Close takes the stream off its converter thread, which would otherwise keep a pointer to a
// destroyed object.
SNDStream::~SNDStream() { Close(); }

void SNDStream::SetChannelCount(uint8_t count)
{
    m_channelCount = count;
    // The output block keeps its own copy under its own mutex, for readers that hold only that
    // lock.
    MutexLock lock(m_output.mutex);
    m_output.channels = count;
}

void SNDStream::SetRate(uint16_t rate)
{
    m_rate = rate;
    MutexLock lock(m_output.mutex);
    m_output.rate = rate;
}

bool SNDStream::OpenDecoder()
{
    uint32_t codec = kCodecNone;
    if (m_channelCount && m_rate)
    {
        // ADPCM opens first; raw PCM would have needed the same, and the
        // reserved codec never opens here.
        MutexLock lock(m_output.mutex);
        // One second of decoded mono sound, at two bytes a sample.
        m_output.output.Reserve(static_cast<uint32_t>(m_rate) * 2);
        codec = kCodecADPCM;
    }
    if (codec == kCodecNone)
    {
        // Without a channel count or a rate nothing new opens. A codec that is already open goes
        // on with its state untouched, and the call still succeeds.
        if (m_codec == kCodecNone)
            return false;
    }
    else
    {
        ResetCodecState();
        m_codec = codec;
        m_roleFlags |= kRoleDecode;
        m_stateFlags = (m_stateFlags & ~kStateClosed) | kStateOpen;
    }
    MutexLock lock(m_output.mutex);
    m_output.channels = m_channelCount;
    m_output.rate = m_rate;
    return true;
}

bool SNDStream::OpenEncoder()
{
    // Written as a negated comparison so that a NaN quality is refused as well.
    if (!m_channelCount || !m_rate || !(m_quality > 0.0f))
        return false;
    {
        MutexLock lock(m_output.mutex);
        m_output.output.Reserve(m_rate);
    }
    // Grow takes an increment, so only the shortfall to m_rate floats is passed. Encode adds more
    // when a block needs it.
    m_work.Grow(m_rate > m_work.GetCapacity() ? m_rate - m_work.GetCapacity() : 0);
    ResetCodecState();
    m_codec = kCodecADPCM;
    m_roleFlags |= kRoleEncode;
    m_stateFlags = (m_stateFlags & ~kStateClosed) | kStateOpen;
    return true;
}

void SNDStream::ResetCodecState()
{
    // Counter 0 with no header taken means that a header is due: the decoder tests its next byte
    // for the mark, and the encoder writes a header before its first data byte. Zero pending input
    // makes DecodeADPCM start its timing afresh.
    m_predictor = 0;
    m_stepIndex = 0;
    m_headerCounter = 0;
    m_headerTaken = false;
    m_encoderGain = kFullGain;
    m_noiseFloor = 0.0f;
    m_pendingInput = 0;
    m_convertedTime = 0.0f;
    m_lastInterval = 0.0f;
    m_lag = 0.0f;
    m_started = false;
}

void SNDStream::Close()
{
    // Comes before the closed test, so drops on a stream that was never opened are reported too. A
    // second Close stays silent because m_droppedSaid has caught up.
    SayDroppedInput();
    if (m_stateFlags & kStateClosed)
        return;
    // Unlisted first: the converter thread advances the clock while listed.
    if (m_converter)
        m_converter->RemoveStream(this);
    m_converter = nullptr;
    m_clock = 0.0f;
    ResetCodecState();
    m_codec = kCodecNone;
    {
        MutexLock lock(m_output.mutex);
        m_output.output.SetSize(0);
        m_outputSkip = 0;
        m_outputPeak = 0;
    }
    m_stateFlags = (m_stateFlags & ~kStateOpen) | kStateClosed;
}

void SNDStream::ConsumeOutput(uint32_t upTo)
{
    // Takes no lock here: the caller must hold the output mutex, since the converter thread
    // appends to the same buffer.
    Buffer& output = m_output.output;
    if (upTo < output.GetSize())
    {
        output.RemoveLeft(upTo);
        m_outputSkip = 0;
        return;
    }
    // The consumer took at least all there was. Once the stream has started, the excess is
    // remembered as a skip; before that it is forgotten.
    if (m_started)
    {
        if (!output.GetSize())
            m_outputSkip = upTo;
        else
        {
            // With upTo 100, 60 bytes held and an old skip of 10, the new skip is 30.
            const int64_t rest = static_cast<int64_t>(upTo) - (static_cast<int64_t>(output.GetSize()) + m_outputSkip);
            m_outputSkip = rest > 0 ? static_cast<uint32_t>(rest) : 0;
        }
    }
    output.SetSize(0);
    m_outputPeak = 0;
}

void SNDStream::DropConvertedInput()
{
    // A converted position beyond the buffered bytes keeps its excess, which then counts against
    // bytes appended later.
    if (m_consumedInput > m_input.GetSize())
    {
        m_consumedInput -= m_input.GetSize();
        m_input.SetSize(0);
        return;
    }
    m_input.RemoveLeft(m_consumedInput);
    m_consumedInput = 0;
}

uint32_t SNDStream::GetMaxWaitingInput() const
{
    // Widened to 64 bits so that the products below cannot overflow; the result is capped on
    // return.
    const uint64_t samples = static_cast<uint64_t>(m_rate) * kMaxDelaySeconds;
    uint64_t bytes = 0;
    if ((m_roleFlags & kRoleDecode) && m_codec != kCodecPCM)
    {
        // ADPCM, decoded as one channel: two samples a byte, and a header
        // before each block of data bytes.
        const uint64_t data = (samples + 1) / 2;
        // The header count is rounded up. At 8000 Hz there are 4000 data bytes and 16 headers,
        // 4064 bytes in all.
        bytes = data + kADPCMHeaderBytes * ((data + kADPCMHeaderPeriod - 1) / kADPCMHeaderPeriod);
    }
    else
        bytes = samples * (m_channelCount ? m_channelCount : 1) * 2;
    return static_cast<uint32_t>(std::min<uint64_t>(bytes, UINT32_MAX));
}

uint32_t SNDStream::AddInput(const uint8_t* data, uint32_t length)
{
    MutexLock lock(m_inputMutex);
    const uint32_t size = m_input.GetSize();
    // Moving what waits to the front costs no more than the converted bytes
    // it frees, each appended once.
    if (m_consumedInput && m_consumedInput >= size - std::min(m_consumedInput, size))
        DropConvertedInput();
    // Compared with the free room rather than as size + length, a sum that could wrap in 32 bits.
    if (length > m_input.GetCapacity() - m_input.GetSize())
    {
        const uint64_t wanted = std::max<uint64_t>(static_cast<uint64_t>(m_input.GetSize()) + length,
                                                   2ull * m_input.GetCapacity());
        // Short of the doubled room, the exact room will do.
        if (!m_input.Reserve(static_cast<uint32_t>(std::min<uint64_t>(wanted, UINT32_MAX))))
            m_input.Reserve(m_input.GetSize() + length);
    }
    // No room even for the chunk: it is dropped, and counted as such.
    if (!m_input.AddData(length, data))
    {
        m_droppedInput += length;
        return length;
    }
    const uint32_t limit = GetMaxWaitingInput();
    // Converted bytes may still lie at the front of the buffer, so they are taken off before
    // comparing with the limit.
    const uint32_t waiting = m_input.GetSize() - std::min(m_consumedInput, m_input.GetSize());
    // The limit is 0 while no rate is set, and then nothing is dropped.
    if (!limit || waiting <= limit)
        return 0;
    // At 8000 Hz ADPCM with 4200 bytes waiting this asks for 136. The walk usually drops more, as
    // it goes on to the next header place.
    const uint32_t dropped = DropWaitingInput(waiting - limit);
    m_droppedInput += dropped;
    if (dropped && !m_dropAnnounced)
    {
        m_dropAnnounced = true;
        Log::WarningF(kLogCategorySound,
                      "Voice stream (%u Hz): sound comes faster than it is taken; what waits past %u s is dropped "
                      "(%u bytes now, the total when the stream closes)",
                      static_cast<uint32_t>(m_rate), static_cast<uint32_t>(kMaxDelaySeconds), dropped);
    }
    return dropped;
}

// ADPCM input is dropped up to a place where the decoder expects a header,
// walking the blocks as the decoder counts them (a header stands before every
// kADPCMHeaderPeriod data bytes, when the mark is there), so that it reads
// the header next and decodes on from the state it gives. PCM goes in whole
// frames.
uint32_t SNDStream::DropWaitingInput(uint32_t bytes)
{
    const uint32_t size = m_input.GetSize();
    const uint32_t from = m_consumedInput;
    if (from >= size)
        return 0;
    if (!(m_roleFlags & kRoleDecode) || m_codec == kCodecPCM)
    {
        // Rounded up to whole frames so that the channels do not change places: 10 bytes of stereo
        // become 12.
        const uint32_t frame = 2u * (m_channelCount ? m_channelCount : 1);
        const uint64_t rounded = (static_cast<uint64_t>(bytes) + frame - 1) / frame * frame;
        m_consumedInput += static_cast<uint32_t>(std::min<uint64_t>(rounded, size - from));
        return m_consumedInput - from;
    }
    const uint8_t* in = m_input.GetData();
    const uint64_t target = static_cast<uint64_t>(from) + bytes;
    uint32_t at = from;
    uint32_t counter = m_headerCounter;
    bool taken = m_headerTaken;
    // Runs past the target until a header is due or the input ends. With the counter at 10 and 100
    // bytes asked for, it drops 246, the rest of that block.
    while (at < size && (at < target || !(counter == 0 && !taken)))
    {
        if (counter == 0 && !taken && in[at] == kADPCMHeaderMark)
        {
            // A header that has only partly arrived stays in the buffer, to be read whole later.
            if (at + kADPCMHeaderBytes > size)
                break;
            at += kADPCMHeaderBytes;
            taken = true;
            continue;
        }
        // Jumps to the end of the block or of the input at once, so the cost goes with the blocks
        // and not the bytes.
        const uint32_t run = std::min<uint32_t>(kADPCMHeaderPeriod - counter, size - at);
        at += run;
        counter = (counter + run) % kADPCMHeaderPeriod;
        taken = false;
    }
    m_consumedInput = at;
    // The decoder shares these two fields and must find them matching the new position, or it
    // would take data for headers. The input mutex covers both sides.
    m_headerCounter = static_cast<uint8_t>(counter);
    m_headerTaken = taken;
    return at - from;
}

void SNDStream::SayDroppedInput()
{
    const uint64_t dropped = m_droppedInput.load();
    if (dropped == m_droppedSaid)
        return;
    // Bytes in one second of this stream, to turn the count into a duration; 0 without a rate,
    // hence the test below.
    const uint32_t second = GetMaxWaitingInput() / kMaxDelaySeconds;
    Log::WarningF(kLogCategorySound,
                  "Voice stream (%u Hz) closed: %llu bytes (%.1f s of sound) were dropped past its %u s delay",
                  static_cast<uint32_t>(m_rate), static_cast<unsigned long long>(dropped - m_droppedSaid),
                  second ? static_cast<double>(dropped - m_droppedSaid) / second : 0.0,
                  static_cast<uint32_t>(kMaxDelaySeconds));
    m_droppedSaid = dropped;
}

void SNDStream::Decode()
{
    if (m_codec == kCodecADPCM)
        DecodeADPCM();
    else if (m_codec == kCodecPCM)
        DecodePCM();
}

void SNDStream::UpdatePacing(float produced)
{
    const float interval = m_clock - m_convertedTime;
    // A gap over twice the last one raises the lag. With 0.02 s last time and 0.05 s now, 0.03 s
    // is added.
    if (m_lastInterval > 0.0f && interval + m_lag > 2.0f * m_lastInterval)
        m_lag += interval - m_lastInterval;
    m_lastInterval = interval;
    // The amount produced includes the lag, so converted time ends up ahead of the clock by about
    // that much. A lag thus causes one larger step and then a standing lead, not a larger step
    // every time.
    m_convertedTime += produced;
}

void SNDStream::LimitHeldOutput(Buffer& output, uint32_t rate, uint32_t channels, uint32_t bytes)
{
    // At 8000 Hz mono the limit is 32000 bytes; with 31000 held and 2000 coming, the oldest 1000
    // go. The mask below keeps the cut between samples.
    const uint64_t limit = static_cast<uint64_t>(rate) * (channels ? channels : 1) * 2 * kMaxHeldSeconds;
    const uint64_t held = static_cast<uint64_t>(output.GetSize()) + bytes;
    if (held > limit)
        output.RemoveLeft(static_cast<uint32_t>(std::min<uint64_t>(held - limit, output.GetSize())) & ~1u);
}

void SNDStream::DecodeADPCM()
{
    // The input grows on other threads.
    MutexLock inputLock(m_inputMutex);
    const int32_t available = static_cast<int32_t>(m_input.GetSize()) - static_cast<int32_t>(m_consumedInput);
    // Nothing was left over from the last pass, so this one only notes what has arrived and starts
    // timing from now. Silence before the first bytes is not owed as sound.
    if (m_pendingInput <= 0)
    {
        m_pendingInput = available;
        m_convertedTime = m_clock;
        return;
    }
    // Samples owed since the last converted moment. When one or none is due, the times stay as
    // they are and the fraction adds up for a later pass.
    const int32_t due = static_cast<int32_t>(static_cast<float>(m_rate) * (m_clock - m_convertedTime + m_lag));
    if (due <= 1)
        return;
    // Bytes needed: two samples each, plus a generous allowance of 4 header bytes per 128 samples.
    // For 1600 samples that is 800 + 48, and more than 848 bytes must wait. Otherwise the clock
    // restarts here, so the pause is not made up in a rush.
    if (due / 2 + 4 * (due >> 7) >= available)
    {
        // Wait for more input.
        m_pendingInput = available;
        m_lag = 0.0f;
        m_convertedTime = m_clock;
        return;
    }
    MutexLock outputLock(m_output.mutex);
    Buffer& output = m_output.output;
    // Two bytes a sample, one channel whatever the stream announced.
    LimitHeldOutput(output, m_rate, 1, static_cast<uint32_t>(due & ~1) * 2);
    // Each input byte gives at most two samples, four bytes, so this covers the whole pass.
    output.Reserve(output.GetSize() + 4 * static_cast<uint32_t>(available));
    const uint8_t* in = m_input.GetData();
    const uint32_t end = m_input.GetSize();
    uint32_t at = m_consumedInput;
    // Even, because a byte always gives two samples; an odd one stays owed through UpdatePacing.
    int32_t remaining = due & ~1;
    uint32_t decoded = 0;
    while (remaining > 0 && at < end)
    {
        if (m_headerCounter == 0 && !m_headerTaken && in[at] == kADPCMHeaderMark)
        {
            if (at + kADPCMHeaderBytes > end)
                break;
            // The index comes from the received data and is used on the step table, so it is
            // clamped before use.
            m_stepIndex = in[at + 1] > 88 ? 88 : in[at + 1];
            m_predictor = ReadSample(in + at + 2);
            m_headerTaken = true;
            at += kADPCMHeaderBytes;
            // With so few samples left the pass ends here. m_headerTaken then tells the next pass
            // that the header is already read.
            if (remaining < 9)
                break;
            if (at >= end)
                break;
        }
        const uint8_t byte = in[at++];
        // An 8-bit counter: it wraps to 0 after 256 data bytes, just where the next header is due.
        ++m_headerCounter;
        m_headerTaken = false;
        for (uint8_t code : {static_cast<uint8_t>(byte >> 4), static_cast<uint8_t>(byte & 15)})
        {
            ApplyCode(code, m_predictor, m_stepIndex);
            const uint32_t size = output.GetSize();
            // Without the room the reserve asked for, nothing is written past it.
            if (!output.SetSize(size + 2))
                break;
            WriteSample(output.GetData() + size, m_predictor);
            // Unsigned, since the magnitude of -32768 is 32768, which int16_t cannot hold.
            const uint16_t magnitude = static_cast<uint16_t>(m_predictor < 0 ? -m_predictor : m_predictor);
            if (magnitude > m_outputPeak)
                m_outputPeak = magnitude;
        }
        remaining -= 2;
        decoded += 2;
    }
    m_consumedInput = at;
    m_started = true;
    m_pendingInput = static_cast<int32_t>(end - at);
    UpdatePacing(static_cast<float>(decoded) / static_cast<float>(m_rate));
}

void SNDStream::DecodePCM()
{
    if (m_stateFlags & kStateHeld)
        return;
    MutexLock outputLock(m_output.mutex);
    MutexLock inputLock(m_inputMutex);
    if (m_consumedInput >= m_input.GetSize())
        return;
    const uint32_t bytes = m_input.GetSize() - m_consumedInput;
    m_output.output.AddData(bytes, m_input.GetData() + m_consumedInput);
    m_consumedInput += bytes;
    m_started = true;
    m_convertedTime += static_cast<float>(bytes) / (static_cast<float>(m_rate) * m_channelCount * 2.0f);
}

void SNDStream::Encode()
{
    if ((m_stateFlags & kStateClosed) || m_codec != kCodecADPCM)
        return;
    {
        // The network code has not taken the previous block yet.
        MutexLock lock(m_output.mutex);
        if (m_output.output.GetSize())
            return;
    }
    // Input mutex first and output mutex second, as in DecodeADPCM. The check above releases the
    // output mutex before this, so the order holds.
    MutexLock inputLock(m_inputMutex);
    const uint32_t available = m_input.GetSize() > m_consumedInput ? m_input.GetSize() - m_consumedInput : 0;
    uint32_t block = kSNDMinEncodeBytes;
    // Ends at the largest power of two strictly below what waits: 5000 bytes give 4096, but 4096
    // give 2048. The FFT needs that shape.
    while (block * 2 < available)
        block *= 2;
    // Waits for a block longer than an eighth of the rate in bytes. At 8000 Hz the bound is 1000,
    // so the smallest block is 1024 bytes, or 512 samples.
    if (available <= kSNDMinEncodeBytes || block <= static_cast<uint32_t>(m_rate) / 8)
        return;
    MutexLock outputLock(m_output.mutex);
    const uint32_t count = block / 2;
    uint8_t* samples = m_input.GetData() + m_consumedInput;

    // The block's spectrum: its samples taken as count / 2 complex pairs,
    // padded with count zeros.
    if (m_work.GetCount() < 2 * count && m_work.AddEmpty(2 * count - m_work.GetCount(), true) < 0)
        return;
    float* work = m_work.GetItems();
    for (uint32_t i = 0; i < 2 * count; ++i)
        work[i] = i < count ? static_cast<float>(ReadSample(samples + 2 * i)) : 0.0f;
    ComplexFFT(work, count, false);
    float smallest = -1.0f;
    for (uint32_t i = 0; i < count; i += 2)
    {
        const float magnitude = std::fabs(work[i]);
        if (smallest < 0.0f || magnitude < smallest)
            smallest = magnitude;
    }
    // With no usable floor yet this block only sets it, and its samples are encoded as they came.
    if (m_noiseFloor <= 0.0f || m_noiseFloor >= kSNDMaxNoiseFloor)
        m_noiseFloor = smallest;
    else
    {
        // Moves a fifth of the way to the new value: a floor of 100 and a smallest of 200 give
        // 120, and a threshold of 180.
        m_noiseFloor = 0.8f * m_noiseFloor + 0.2f * smallest;
        const float threshold = 1.5f * m_noiseFloor;
        for (uint32_t i = 0; i < count; i += 2)
        {
            if (std::fabs(work[i]) < threshold)
                work[i] = work[i] < 0.0f ? -threshold : threshold;
        }
        ComplexFFT(work, count, true);
        // The inverse is unscaled, hence the division by count. The result overwrites the captured
        // samples in the input buffer, and the encoding below reads it from there.
        for (uint32_t i = 0; i < count; ++i)
            WriteSample(samples + 2 * i, static_cast<int16_t>(static_cast<int32_t>(work[i] / count)));
    }

    // The level is a magnitude: a block holding -32768 must not turn the
    // gain target negative.
    int32_t peak = kSNDGainPeakFloor;
    for (uint32_t i = 0; i < count; ++i)
    {
        const int32_t sample = ReadSample(samples + 2 * i);
        const int32_t magnitude = sample < 0 ? -sample : sample;
        if (magnitude > peak)
            peak = magnitude;
    }
    const float u = static_cast<float>(peak > kSNDGainLevel ? kSNDGainLevel : peak) / kSNDGainScale;
    const int32_t target = static_cast<int32_t>((6.0f * u / (1.0f + u * u) - 0.2f * u) * kFullGain);

    Buffer& output = m_output.output;
    // Half a byte a sample, plus headers with one to spare, as the block may start partway through
    // a header period. For 512 samples that is 256 + 8 + 1.
    output.Reserve(output.GetSize() + count / 2 + kADPCMHeaderBytes * (count / (2 * kADPCMHeaderPeriod) + 1) + 1);
    uint8_t pending = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const int32_t sample = ReadSample(samples + 2 * i);
        // Halves the distance to the target at each sample, so a change of gain glides in instead
        // of clicking.
        m_encoderGain = (m_encoderGain + target) >> 1;
        const int32_t step = kADPCMSteps[m_stepIndex];
        const int32_t difference = static_cast<int32_t>((static_cast<int64_t>(m_encoderGain) * sample) >> 16) -
                                   m_predictor;
        // The difference in quarter steps, cut to 7. A difference of 10 at step 7 gives 40 / 7 =
        // 5.
        const int32_t size = (difference < 0 ? -difference : difference) * 4 / step;
        const uint8_t code = static_cast<uint8_t>((size > 7 ? 7 : size) | (difference < 0 ? 8 : 0));
        if (i % 2 == 0)
        {
            // The header carries the state before the byte it precedes.
            if (m_headerCounter == 0)
            {
                const uint8_t header[kADPCMHeaderBytes] = {kADPCMHeaderMark, m_stepIndex,
                                                           static_cast<uint8_t>(m_predictor & 0xFF),
                                                           static_cast<uint8_t>((m_predictor >> 8) & 0xFF)};
                output.AddData(kADPCMHeaderBytes, header);
            }
            // The earlier sample goes in the high half, the one DecodeADPCM applies first.
            pending = static_cast<uint8_t>(code << 4);
        }
        // The encoder follows the value a decoder will reach, not the true sample, so rounding
        // errors are corrected by the next code instead of piling up.
        ApplyCode(code, m_predictor, m_stepIndex);
        if (i % 2 == 1)
        {
            pending |= code;
            output.AddData(1, &pending);
            ++m_headerCounter;
        }
    }
    // Only whole blocks are consumed; the remainder waits for the next one.
    m_consumedInput += block;
    m_convertedTime += static_cast<float>(block) / (static_cast<float>(m_rate) * m_channelCount * 2.0f);
}

} // namespace EngineCore
} // namespace Orrery
