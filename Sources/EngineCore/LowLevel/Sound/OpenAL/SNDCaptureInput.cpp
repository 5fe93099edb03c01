/*
 * Captures 16-bit mono PCM from one of three interchangeable sources and hands it to the consumer
 * through one mutex-guarded buffer. Start picks and opens a source, allocates the packets, then
 * starts the thread. Run reads the source into packets in rotation and DeliverPacket appends them
 * to the buffer, which Take locks and Release empties. Stop ends the thread before anything it
 * uses is freed.
 */
#include "SNDCaptureInput.h"

#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Timer.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace Orrery {
namespace EngineCore {

namespace {

// Microseconds the input's thread waits when its source had nothing.
const useconds_t kSNDCaptureIdlePause = 2000;

// OpenAL Soft's default capture device. Its ring holds one second, far more
// than a frame takes.
class DeviceSource : public SNDCaptureInput::Source
{
public:
    bool Open(uint32_t rate) override
    {
        m_device = alcCaptureOpenDevice(nullptr, rate, AL_FORMAT_MONO16, static_cast<ALCsizei>(rate));
        if (!m_device)
            return false;
        alcCaptureStart(m_device);
        return true;
    }
    uint32_t Read(uint8_t* into, uint32_t capacity) override
    {
        // The device counts in samples, the caller in bytes, two to a sample. A 4096-byte packet
        // takes at most 2048 samples; what remains stays in the ring for the next read.
        ALCint available = 0;
        alcGetIntegerv(m_device, ALC_CAPTURE_SAMPLES, 1, &available);
        uint32_t samples = available > 0 ? static_cast<uint32_t>(available) : 0;
        if (samples > capacity / 2)
            samples = capacity / 2;
        if (samples)
            alcCaptureSamples(m_device, into, static_cast<ALCsizei>(samples));
        return samples * 2;
    }
    void Close() override
    {
        if (!m_device)
            return;
        alcCaptureStop(m_device);
        alcCaptureCloseDevice(m_device);
        m_device = nullptr;
    }

private:
    ALCdevice* m_device = nullptr;
};

// The longest file kept after conversion: a file of a very low rate would
// otherwise grow without bound at the capture rate.
const uint32_t kSNDCaptureFileMaxSeconds = 600;

// Sample at index of 16-bit little-endian PCM.
int32_t PCMSampleAt(const uint8_t* pcm, uint32_t index)
{
    // The cast restores the sign: bytes FE FF combine to 65534, which becomes -2.
    return static_cast<int16_t>(pcm[2 * index] | (pcm[2 * index + 1] << 8));
}

void StorePCMSample(uint8_t* pcm, uint32_t index, int32_t value)
{
    pcm[2 * index] = static_cast<uint8_t>(value & 0xFF);
    pcm[2 * index + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

// The 16-bit PCM of a WAV file, its channels mixed down to one and resampled
// from the file's rate to the capture rate (linearly, across the loop's seam
// too), looped as time passes, in place of a microphone.
class WaveFileSource : public SNDCaptureInput::Source
{
public:
    // Only the pointer is kept, so the text must stay valid until Open has read the file.
    void SetPath(const char* path) { m_path = path; }

    bool Open(uint32_t rate) override
    {
        // Clears what an earlier Open left, so the size test at the end sees only this file's
        // samples.
        m_samples.Reallocate(0);
        Buffer file;
        if (!m_path || !file.LoadFromFile(m_path))
            return false;
        const uint8_t* bytes = file.GetData();
        const uint32_t size = file.GetSize();
        if (size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0)
            return false;
        uint32_t channels = 0, bits = 0, fileRate = 0;
        // Walks the chunks after the 12-byte RIFF header. A 16-byte "fmt " chunk at 12 has its
        // body at 20, and the next chunk starts at 36.
        for (uint32_t at = 12; at + 8 <= size;)
        {
            const uint32_t length = ImageUtils::ReadLE32(bytes + at + 4);
            const uint32_t body = at + 8;
            // The loop condition keeps body within size, so the subtraction cannot wrap. A chunk
            // that runs past the end stops the scan.
            if (length > size - body)
                break;
            if (std::memcmp(bytes + at, "fmt ", 4) == 0 && length >= 16)
            {
                channels = ImageUtils::ReadLE16(bytes + body + 2);
                fileRate = ImageUtils::ReadLE32(bytes + body + 4);
                bits = ImageUtils::ReadLE16(bytes + body + 14);
            }
            else if (std::memcmp(bytes + at, "data", 4) == 0 && channels && bits == 16 && fileRate)
            {
                if (!Convert(bytes + body, length / (2 * channels), channels, fileRate, rate))
                    return false;
                break;
            }
            // Chunks are padded to an even length: a body of 5 bytes advances by 6.
            at = body + length + (length & 1);
        }
        if (m_samples.GetSize() < 2)
            return false;
        m_rate = rate;
        m_delivered = 0;
        // Reset last, so the time spent loading and converting does not count as captured sound.
        m_clock.Reset();
        return true;
    }
    uint32_t Read(uint8_t* into, uint32_t capacity) override
    {
        // Bytes that real time has produced since Open; doubling after the cast keeps whole
        // samples. At 16000 samples a second, a 4096-byte packet falls due every 0.128 seconds.
        // After a delay, successive reads return packets back to back until they catch up.
        const uint64_t due = static_cast<uint64_t>(m_clock.Update() * m_rate) * 2;
        // Whole packets, as an input queue hands over its buffers.
        if (due < m_delivered + capacity)
            return 0;
        const uint32_t count = capacity & ~1u;
        const uint32_t total = m_samples.GetSize();
        for (uint32_t i = 0; i < count; ++i)
            into[i] = m_samples.GetData()[(m_delivered + i) % total];
        m_delivered += count;
        return count;
    }
    void Close() override { m_samples.Reallocate(0); }

private:
    // The file's frames mixed down to mono, then each captured sample
    // interpolated between the two mono frames around its time (a copy when
    // the rates agree). The last frames interpolate towards the first, since
    // the file loops.
    bool Convert(const uint8_t* frames, uint32_t count, uint32_t channels, uint32_t fileRate, uint32_t rate)
    {
        // Output length rounded to nearest: 22050 frames at 22050 Hz become 44100 samples at 44100
        // Hz. An empty chunk, or one too short for a single output sample, gives 0 and is refused.
        const uint64_t converted = (static_cast<uint64_t>(count) * rate + fileRate / 2) / fileRate;
        if (converted == 0 || converted > static_cast<uint64_t>(kSNDCaptureFileMaxSeconds) * rate)
            return false;
        Buffer mono;
        if (!mono.Reallocate(count * 2) || !mono.SetSize(count * 2))
            return false;
        for (uint32_t f = 0; f < count; ++f)
        {
            int32_t sum = 0;
            for (uint32_t c = 0; c < channels; ++c)
                sum += PCMSampleAt(frames, f * channels + c);
            StorePCMSample(mono.GetData(), f, sum / static_cast<int32_t>(channels));
        }
        const uint32_t bytes = static_cast<uint32_t>(converted * 2);
        if (!m_samples.Reallocate(bytes) || !m_samples.SetSize(bytes))
            return false;
        for (uint64_t i = 0; i < converted; ++i)
        {
            // The position in source frames is time / rate, with the remainder as the fraction, so
            // no rounding error builds up. Going from 22050 to 44100 Hz, sample 1 has remainder
            // 22050, halfway between frames 0 and 1.
            const uint64_t time = i * fileRate;
            const uint32_t before = static_cast<uint32_t>(time / rate % count);
            const int64_t a = PCMSampleAt(mono.GetData(), before);
            const int64_t b = PCMSampleAt(mono.GetData(), (before + 1) % count);
            // 64-bit because the difference times the remainder can exceed 32 bits.
            const int64_t part = static_cast<int64_t>(time % rate);
            StorePCMSample(m_samples.GetData(), static_cast<uint32_t>(i),
                           static_cast<int32_t>(a + (b - a) * part / static_cast<int64_t>(rate)));
        }
        return true;
    }

    const char* m_path = nullptr;
    Buffer m_samples;
    Timer m_clock;
    uint32_t m_rate = 0;
    uint64_t m_delivered = 0;
};

SNDCaptureInput::Source* s_installedSource = nullptr;
DeviceSource s_deviceSource;
WaveFileSource s_waveSource;

} // namespace

SNDCaptureInput& SNDCaptureInput::GetInstance()
{
    static SNDCaptureInput instance;
    return instance;
}

void SNDCaptureInput::SetSource(Source* source) { s_installedSource = source; }

SNDCaptureInput::SNDCaptureInput() { SetName("SNDCaptureInput"); }

SNDCaptureInput::~SNDCaptureInput() { Stop(); }

bool SNDCaptureInput::Start(uint32_t rate)
{
    // The running thread uses m_source and the packets without a lock, so it must end before they
    // are replaced.
    Stop();
    // An installed source wins over the environment variable, which wins over the device.
    Source* source = s_installedSource;
    if (!source)
    {
        const char* wave = std::getenv("LUMO_CAPTURE_WAV");
        if (wave && wave[0])
        {
            s_waveSource.SetPath(wave);
            source = &s_waveSource;
        }
        else
            source = &s_deviceSource;
    }
    if (!source->Open(rate))
    {
        Log::Warning(kLogCategoryNone, "Could not create recording audio queue input");
        return false;
    }
    for (uint32_t i = 0; i < kPacketCount; ++i)
    {
        m_packets[i] = static_cast<uint8_t*>(
            Memory::AllocVariable(kPacketBytes, kPacketBytes, kMemCategorySounds, __FILE__, __LINE__));
        // Not fatal: the slot stays null and Run passes over it.
        if (!m_packets[i])
            Log::WarningF(kLogCategoryNone, "Could not allocate recording audio queue buffer %u", i);
    }
    {
        MutexLock lock(m_captureMutex);
        m_captureBuffer.SetSize(0);
        m_captureBuffer.Reserve(kCaptureBufferBytes);
    }
    // Set before the thread starts, because Run reads through it at once.
    m_source = source;
    m_nextPacket = 0;
    if (!Thread::Start())
    {
        Log::Warning(kLogCategoryNone, "Could not start recording audio queue");
        FreeQueue();
        return false;
    }
    return true;
}

bool SNDCaptureInput::Stop()
{
    if (!m_source)
        return false;
    // Call this with no Take outstanding: a thread waiting for the mutex in DeliverPacket could
    // not finish, and the wait below would not end.
    RequestStop();
    // The body polls every few milliseconds.
    while (IsRunning())
        usleep(500);
    FreeQueue();
    return true;
}

// Runs only when the thread is not running: after Stop's wait, or when it failed to start.
void SNDCaptureInput::FreeQueue()
{
    if (m_source)
        m_source->Close();
    m_source = nullptr;
    for (uint8_t*& packet : m_packets)
    {
        if (packet)
            Memory::FreeVariable(packet, kPacketBytes);
        packet = nullptr;
    }
    MutexLock lock(m_captureMutex);
    m_captureBuffer.Reallocate(0);
}

int SNDCaptureInput::Run()
{
    while (!IsStopRequested())
    {
        // The next allocated packet in turn, as a queue enqueues its buffers.
        uint8_t* packet = nullptr;
        // Tries each slot at most once. With no packet allocated, size stays 0 and the loop sleeps
        // instead of spinning.
        for (uint32_t tries = 0; tries < kPacketCount && !packet; ++tries)
        {
            packet = m_packets[m_nextPacket];
            m_nextPacket = (m_nextPacket + 1) % kPacketCount;
        }
        const uint32_t size = packet ? m_source->Read(packet, kPacketBytes) : 0;
        if (size)
            DeliverPacket(packet, size);
        else
            usleep(kSNDCaptureIdlePause);
    }
    return 0;
}

void SNDCaptureInput::DeliverPacket(const uint8_t* data, uint32_t size)
{
    MutexLock lock(m_captureMutex);
    // The capacity reserved at the start is the limit: appending never
    // allocates on this thread.
    if (m_captureBuffer.GetCapacity() >= m_captureBuffer.GetSize() + size)
        m_captureBuffer.AddData(size, data);
}

bool SNDCaptureInput::Take(uint32_t& size, const uint8_t*& data)
{
    // Locked by hand because the lock must outlive this call on success. Until Release,
    // DeliverPacket waits, so the caller should hold the data only briefly.
    m_captureMutex.Lock();
    size = m_captureBuffer.GetSize();
    data = m_captureBuffer.GetData();
    if (size && m_source)
        return true;
    m_captureMutex.Unlock();
    size = 0;
    data = nullptr;
    return false;
}

void SNDCaptureInput::Release()
{
    // Sets the size to 0 without reallocating, since DeliverPacket depends on the reserved
    // capacity. Call only after Take returned true, as the mutex is held only then.
    m_captureBuffer.SetSize(0);
    m_captureMutex.Unlock();
}

uint32_t SNDCaptureInput::GetBufferedSize()
{
    MutexLock lock(m_captureMutex);
    return m_captureBuffer.GetSize();
}

} // namespace EngineCore
} // namespace Orrery
