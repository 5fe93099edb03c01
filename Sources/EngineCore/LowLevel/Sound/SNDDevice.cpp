#include "SNDDevice.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/ScopeGuard.h"
#include "OpenAL/AudioBackend_OpenAL.h"
#include "SNDDeviceAudioBackend.h"
#include "SNDMusic.h"
#include "SNDSound.h"
#include "SNDStream.h"

#include <unistd.h>

namespace Orrery {
namespace EngineCore {

namespace {
// NaN fails both tests and becomes 0.
float ClampSoundVolume(float volume) { return volume > 0.0f ? (volume < 1.0f ? volume : 1.0f) : 0.0f; }

const uint32_t kSNDChannelIndexMask = 0xFF;
const uint32_t kSNDGenerationMask = 0x0FFFFF00;
// Hertz asked of the capture until the microphone sets its own.
const uint32_t kSNDDefaultCaptureRate = 11025;
} // namespace

SNDDevice::SNDDevice() : m_currentBackend(&AudioBackend_OpenAL::GetInstance())
{
    m_builtinBackends[0] = m_currentBackend;
    for (int32_t& channel : m_channels)
        channel = kNoChannel;
}

SNDDevice::~SNDDevice()
{
    if (m_initialized)
        Shutdown();
}

bool SNDDevice::Init()
{
    if (m_initialized)
        return true;
    if (!m_currentBackend)
        return false;
    m_initialized = m_currentBackend->Init(*this);
    return m_initialized;
}

bool SNDDevice::Shutdown()
{
    if (!m_initialized)
        return true;
    EnableCapture(false);
    while (m_streams.GetCount())
        StopStream(m_streams[m_streams.GetCount() - 1]);
    m_currentBackend->Shutdown();
    m_initialized = false;
    m_suspended = false;
    for (int32_t& channel : m_channels)
        channel = kNoChannel;
    return true;
}

void SNDDevice::Suspend(bool suspend)
{
    if (!m_initialized || !m_capabilities.canSuspend || suspend == m_suspended)
        return;
    if (suspend)
    {
        m_suspended = true;
        m_currentBackend->Suspend(true);
    }
    else
    {
        m_currentBackend->Suspend(false);
        m_suspended = false;
    }
    Log::Message(kLogCategorySound, suspend ? "Audio device suspended" : "Audio device resumed");
}

void SNDDevice::Reset()
{
    StopAllChannels();
    EnableCapture(false);
    SetReverbPreset(0);
    SetReverbLevel(0.0f);
}

void SNDDevice::SetMuted(bool muted)
{
    if (!IsReady() || muted == m_muted)
        return;
    m_muted = muted;
    m_currentBackend->SetMasterVolume(muted ? 0.0f : m_masterVolume);
}

void SNDDevice::SetMasterVolume(float volume)
{
    if (!IsReady())
        return;
    m_masterVolume = ClampSoundVolume(volume);
    if (!m_muted)
        m_currentBackend->SetMasterVolume(m_masterVolume);
}

void SNDDevice::SetMusicVolume(float volume)
{
    if (m_initialized)
        m_musicVolume = ClampSoundVolume(volume);
}

void SNDDevice::SetSoundVolume(float volume)
{
    if (m_initialized)
        m_soundVolume = ClampSoundVolume(volume);
}

int32_t SNDDevice::IssueHandle(int32_t index)
{
    if (index < 0 || index >= static_cast<int32_t>(kChannelCount))
        return kNoChannel;
    const uint32_t generation = m_nextGeneration++;
    const int32_t handle = static_cast<int32_t>(static_cast<uint32_t>(index) | ((generation << 8) & kSNDGenerationMask));
    m_channels[index] = handle;
    return handle;
}

int32_t SNDDevice::PlaySound(SNDSound* sound, float volume, bool loop, float priority, float startOffset,
                             int32_t reserved, const Vector3* position, const Vector3* velocity, float rolloffFactor,
                             float referenceDistance)
{
    if (!IsReady() || !sound)
        return kNoChannel;
    // The decoder thread hands its PCM over in the completion check; a decode
    // that never ends must not hang the frame.
    if (sound->IsLoadingAsynchronously())
    {
        uint32_t tries = 0;
        while (!sound->UpdateAsynchronousLoading())
        {
            if (tries++ >= m_decodeWaitLimit)
            {
                Log::WarningF(kLogCategorySound, "Sound '%s' is still being decoded: not played",
                              sound->GetName().GetBuffer());
                return kNoChannel;
            }
            usleep(1000);
        }
    }
    if (!m_currentBackend)
        return kNoChannel;
    const int32_t index = m_currentBackend->PlaySound(
        sound, volume * m_soundVolume, loop, priority, startOffset, reserved, m_spatialization ? position : nullptr,
        m_spatialization ? velocity : nullptr, rolloffFactor, referenceDistance);
    return IssueHandle(index);
}

int32_t SNDDevice::PlayMusic(SNDMusic* music, float volume, bool loop, float priority, float startOffset)
{
    if (!IsReady() || !music || !m_currentBackend)
        return kNoChannel;
    return IssueHandle(m_currentBackend->PlayMusic(music, volume * m_musicVolume, loop, priority, startOffset));
}

bool SNDDevice::ResolveChannel(int32_t handle, uint32_t& index) const
{
    if (!IsReady() || handle < 0 || !m_currentBackend)
        return false;
    index = static_cast<uint32_t>(handle) & kSNDChannelIndexMask;
    return m_channels[index] == handle;
}

bool SNDDevice::StopChannel(int32_t handle)
{
    uint32_t index;
    if (!ResolveChannel(handle, index) || !m_currentBackend->StopChannel(static_cast<int32_t>(index)))
        return false;
    m_channels[index] = kNoChannel;
    return true;
}

bool SNDDevice::StopAllChannels()
{
    if (!IsReady() || !m_currentBackend->StopAll())
        return false;
    for (int32_t& channel : m_channels)
        channel = kNoChannel;
    return true;
}

bool SNDDevice::PauseChannel(int32_t handle, bool pause)
{
    uint32_t index;
    if (!ResolveChannel(handle, index))
        return false;
    m_currentBackend->PauseChannel(static_cast<int32_t>(index), pause);
    return true;
}

bool SNDDevice::IsChannelPlaying(int32_t handle) const
{
    uint32_t index;
    return ResolveChannel(handle, index) && m_currentBackend->IsChannelPlaying(static_cast<int32_t>(index));
}

bool SNDDevice::IsChannelPaused(int32_t handle) const
{
    uint32_t index;
    return ResolveChannel(handle, index) && m_currentBackend->IsChannelPaused(static_cast<int32_t>(index));
}

float SNDDevice::GetChannelPlaybackProgress(int32_t handle) const
{
    uint32_t index;
    return ResolveChannel(handle, index) ? m_currentBackend->GetChannelPlaybackProgress(static_cast<int32_t>(index))
                                         : 0.0f;
}

void SNDDevice::SetChannelPlaybackProgress(int32_t handle, float progress)
{
    uint32_t index;
    if (ResolveChannel(handle, index))
        m_currentBackend->SetChannelPlaybackProgress(static_cast<int32_t>(index), progress);
}

void SNDDevice::SetSoundChannelVolume(int32_t handle, float volume)
{
    uint32_t index;
    if (ResolveChannel(handle, index))
        m_currentBackend->SetChannelVolume(static_cast<int32_t>(index), volume * m_soundVolume);
}

void SNDDevice::SetMusicChannelVolume(int32_t handle, float volume)
{
    uint32_t index;
    if (ResolveChannel(handle, index))
        m_currentBackend->SetChannelVolume(static_cast<int32_t>(index), volume * m_musicVolume);
}

void SNDDevice::SetChannelPitch(int32_t handle, float pitch)
{
    uint32_t index;
    if (ResolveChannel(handle, index))
        m_currentBackend->SetChannelPitch(static_cast<int32_t>(index), pitch);
}

void SNDDevice::SetChannelLooping(int32_t handle, bool loop)
{
    uint32_t index;
    if (ResolveChannel(handle, index))
        m_currentBackend->SetChannelLooping(static_cast<int32_t>(index), loop);
}

void SNDDevice::SetChannelPosition(int32_t handle, const Vector3& position)
{
    uint32_t index;
    if (m_spatialization && ResolveChannel(handle, index))
        m_currentBackend->SetChannelPosition(static_cast<int32_t>(index), position);
}

void SNDDevice::SetChannelVelocity(int32_t handle, const Vector3& velocity)
{
    uint32_t index;
    if (m_spatialization && ResolveChannel(handle, index))
        m_currentBackend->SetChannelVelocity(static_cast<int32_t>(index), velocity);
}

void SNDDevice::SetChannelRolloffFactor(int32_t handle, float factor)
{
    uint32_t index;
    if (m_spatialization && ResolveChannel(handle, index))
        m_currentBackend->SetChannelRolloffFactor(static_cast<int32_t>(index), factor);
}

void SNDDevice::SetChannelReferenceDistance(int32_t handle, float distance)
{
    uint32_t index;
    if (m_spatialization && ResolveChannel(handle, index))
        m_currentBackend->SetChannelReferenceDistance(static_cast<int32_t>(index), distance);
}

bool SNDDevice::SampleLoad(uint32_t& sampleID, const char*, const void* data, uint32_t size, bool raw,
                           uint32_t channels, uint32_t rate)
{
    return IsReady() && m_currentBackend->SampleLoad(sampleID, data, size, raw, channels, rate);
}

void SNDDevice::SampleFree(uint32_t sampleID)
{
    if (IsReady())
        m_currentBackend->SampleFree(sampleID);
}

float SNDDevice::SampleGetLength(uint32_t sampleID)
{
    return IsReady() ? m_currentBackend->SampleGetLength(sampleID) : 0.0f;
}

bool SNDDevice::StreamOpen(uint32_t& streamID, const char*, const void* data, uint32_t size)
{
    return IsReady() && m_currentBackend->StreamOpen(streamID, data, size);
}

void SNDDevice::StreamClose(uint32_t streamID)
{
    if (IsReady())
        m_currentBackend->StreamClose(streamID);
}

float SNDDevice::StreamGetLength(uint32_t streamID)
{
    return IsReady() ? m_currentBackend->StreamGetLength(streamID) : 0.0f;
}

float SNDDevice::StreamGetCursor(uint32_t streamID)
{
    return IsReady() ? m_currentBackend->StreamGetCursor(streamID) : 0.0f;
}

bool SNDDevice::OpenMovieStream(MOVMovie* movie)
{
    if (!IsReady() || !movie)
        return false;
    MutexLock lock(m_backendMutex);
    return m_currentBackend->OpenMovieStream(movie);
}

void SNDDevice::CloseMovieStream(MOVMovie* movie)
{
    if (!IsReady() || !movie)
        return;
    MutexLock lock(m_backendMutex);
    m_currentBackend->CloseMovieStream(movie);
}

bool SNDDevice::OpenVoiceStream(SNDStreamOutput* output)
{
    if (!IsReady() || !output)
        return false;
    // The converter thread opens these while the frame walks the stream table.
    MutexLock lock(m_backendMutex);
    return m_currentBackend->OpenVoiceStream(output);
}

void SNDDevice::CloseVoiceStream(SNDStreamOutput* output)
{
    if (!IsReady() || !output)
        return;
    MutexLock lock(m_backendMutex);
    m_currentBackend->CloseVoiceStream(output);
}

bool SNDDevice::SetReverbPreset(int32_t preset)
{
    return IsReady() && m_currentBackend->SetReverbPreset(preset);
}

void SNDDevice::SetReverbLevel(float level)
{
    if (IsReady())
        m_currentBackend->SetReverbLevel(level);
}

bool SNDDevice::EnableCapture(bool enable)
{
    if (!enable)
    {
        if (m_capturing && m_initialized)
        {
            uint32_t rate = 0;
            m_currentBackend->EnableCapture(false, rate);
        }
        m_capturing = false;
        return true;
    }
    if (!IsReady() || !m_capabilities.canCapture)
        return false;
    uint32_t rate = kSNDDefaultCaptureRate;
    m_capturing = m_currentBackend->EnableCapture(true, rate);
    return m_capturing;
}

bool SNDDevice::IsStreamStarted(const SNDStream* stream) const
{
    for (uint32_t i = 0; i < m_streams.GetCount(); ++i)
    {
        if (m_streams[i] == stream)
            return true;
    }
    return false;
}

bool SNDDevice::StartStream(SNDStream* stream)
{
    if (!stream || !IsReady())
        return false;
    if (IsStreamStarted(stream))
        return true;
    const uint32_t rate = stream->GetSampleRate();
    if (stream->GetSampleFormat() != SNDStream::kFormatPCM16Mono || rate == 0 || rate > UINT16_MAX)
        return false;
    SNDStreamOutput& output = stream->GetOutput();
    {
        MutexLock lock(output.mutex);
        output.output.SetSize(0);
        output.rate = static_cast<uint16_t>(rate);
        output.channels = 1;
    }
    if (m_streams.Add(stream) < 0)
        return false;
    if (!OpenVoiceStream(&output))
    {
        m_streams.RemoveAt(m_streams.GetCount() - 1);
        return false;
    }
    return true;
}

void SNDDevice::StopStream(SNDStream* stream)
{
    for (uint32_t i = 0; i < m_streams.GetCount(); ++i)
    {
        if (m_streams[i] != stream)
            continue;
        m_streams.RemoveAt(i);
        CloseVoiceStream(&stream->GetOutput());
        MutexLock lock(stream->GetOutput().mutex);
        stream->GetOutput().output.SetSize(0);
        return;
    }
}

void SNDDevice::FeedStreams()
{
    for (uint32_t i = 0; i < m_streams.GetCount(); ++i)
    {
        SNDStream& stream = *m_streams[i];
        stream.Lock();
        ScopeGuard unlock([&stream] { stream.Unlock(); });
        Buffer& samples = stream.GetSamples();
        // Whole samples only: an odd byte waits for the next chunk.
        const uint32_t count = samples.GetSize() / 2;
        if (!count)
            continue;
        // Mono: the mean of both gains, 16.16 fixed point.
        const int64_t gain = (static_cast<int64_t>(stream.GetLeftGain()) + stream.GetRightGain()) / 2;
        SNDStreamOutput& output = stream.GetOutput();
        MutexLock lock(output.mutex);
        const uint32_t at = output.output.GetSize();
        if (!output.output.Reserve(at + count * 2))
            continue;
        const uint8_t* in = samples.GetData();
        uint8_t* out = output.output.GetData() + at;
        for (uint32_t s = 0; s < count; ++s)
        {
            const int16_t sample = static_cast<int16_t>(in[2 * s] | (in[2 * s + 1] << 8));
            int64_t scaled = (static_cast<int64_t>(sample) * gain) >> 16;
            scaled = scaled < INT16_MIN ? INT16_MIN : (scaled > INT16_MAX ? INT16_MAX : scaled);
            out[2 * s] = static_cast<uint8_t>(scaled & 0xFF);
            out[2 * s + 1] = static_cast<uint8_t>((scaled >> 8) & 0xFF);
        }
        output.output.SetSize(at + count * 2);
        samples.RemoveLeft(count * 2);
    }
}

void SNDDevice::Update(const Vector3& position, const Vector3& direction, const Vector3& up)
{
    if (!IsReady())
        return;
    m_listenerPosition = position;
    m_listenerDirection = direction;
    m_listenerUp = up;
    FeedStreams();
    MutexLock lock(m_backendMutex);
    m_currentBackend->Update(position, direction, up);
    uint32_t size = 0;
    const uint8_t* data = nullptr;
    // Nothing consumes captured sound until the microphone is built.
    if (m_currentBackend->GetCaptureData(size, data))
        m_currentBackend->ReleaseCaptureData();
}

} // namespace EngineCore
} // namespace Orrery
