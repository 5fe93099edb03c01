/*
 * Stands between the engine and the audio back-end: it checks that the device is ready, applies
 * the volumes, and turns back-end channel indices into handles that go stale when a channel is
 * reused. Play calls issue a handle through IssueHandle, and calls that take one pass through
 * ResolveChannel first. Update hands the listener to the back-end and collects captured audio,
 * which ConsumeCapture passes to a diffusion stream or the recording buffer and then to
 * AnalyzeCapture. m_backendMutex guards the stream, capture and update calls, because the
 * converter thread opens and closes voice streams while other threads use the back-end.
 */
#include "SNDDevice.h"

#include "EngineCore/LowLevel/Core/FFTransform.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/ScopeGuard.h"
#include "OpenAL/AudioBackend_OpenAL.h"
#include "SNDDeviceAudioBackend.h"
#include "SNDMusic.h"
#include "SNDSound.h"
#include "SNDStream.h"
#include "SNDVorbisEncoder.h"

#include "EngineCore/Kernel/Kernel.h"

#include <cstdlib>
#include <ctime>

#include <unistd.h>

namespace Orrery {
namespace EngineCore {

namespace {
// NaN fails both tests and becomes 0.
float ClampSoundVolume(float volume) { return volume > 0.0f ? (volume < 1.0f ? volume : 1.0f) : 0.0f; }

// A handle holds the channel index in bits 0 to 7 and a generation in bits 8 to 27. The top four
// bits stay clear, so an issued handle is never negative.
const uint32_t kSNDChannelIndexMask = 0xFF;
const uint32_t kSNDGenerationMask = 0x0FFFFF00;
// The analyser's points: twice the most samples one frame analyses.
const int32_t kSNDAnalyzerPoints = 2048;
const uint32_t kSNDMaxAnalyzedSamples = 1024;
// Fewer captured bytes than this update the activity level only.
const uint32_t kSNDMinAnalyzedBytes = 256;
const uint32_t kSNDMaxEncodedReserve = 524288;
const char* const kSNDRecordingEncoder = "Tovale/Velkor";

// The sink that EncodeRecording gives the encoder: context is the Buffer that collects the encoded
// bytes in the order they arrive.
void SNDAppendPage(void* context, const uint8_t* bytes, uint32_t size)
{
    static_cast<Buffer*>(context)->AddData(size, bytes);
}
} // namespace

SNDDevice::SNDDevice() : m_currentBackend(&AudioBackend_OpenAL::GetInstance()), m_converterThread(*this)
{
    m_builtinBackends[0] = m_currentBackend;
    for (int32_t& channel : m_channels)
        channel = kNoChannel;
}

SNDDevice::~SNDDevice()
{
    if (m_initialized)
        Shutdown();
    // Shutdown does this too, but the analyser can be enabled without the device being
    // initialized, so it is released here in either case.
    EnableSpectrumAnalyzer(false);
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
    // Comes first, while the device still counts as initialized: turning capture off stops a
    // recording, which is then encoded and written.
    EnableCapture(false);
    EnableSpectrumAnalyzer(false);
    // Its voice streams close while the back-end is still up; listed streams
    // stay listed for their owners to remove.
    m_converterThread.Stop();
    if (m_diffusionStream)
        m_converterThread.RemoveStream(m_diffusionStream);
    Memory::DeleteAndClear(m_diffusionStream);
    // The back-end goes down only after the converter thread has ended and the diffusion stream is
    // removed, since both may still call into it. m_initialized is cleared last for the same
    // reason: closing a voice stream does nothing on a device that is not ready.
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
    // The back-end pauses and plays again the sources of every stream,
    // which the converter thread opens and closes.
    MutexLock lock(m_backendMutex);
    if (suspend)
    {
        // The flag covers the whole time the back-end is suspended: it is set before the back-end
        // stops and cleared only after it runs again.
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

// Muting leaves m_masterVolume alone and sends the back-end 0. A volume set meanwhile is only
// stored: muted at 0.8, then set to 0.5, the device comes back at 0.5.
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

// Only stored here: channels already playing keep their level until SetMusicChannelVolume is
// called for them. The sound volume works the same way with SetSoundChannelVolume.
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

// Joins the index to a fresh generation: index 3 with generation 5 gives 0x503. Storing it in
// m_channels makes the channel's earlier handle stale. A negative or too large index, as from a
// play call that failed, gives kNoChannel and uses up no generation.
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
            // Each failed check sleeps one millisecond, so the wait is about m_decodeWaitLimit
            // milliseconds at the least before the sound is given up.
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
    // With spatialization off the back-end gets null for position and velocity, whatever the
    // caller passed.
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

// The index alone is not enough: the whole handle must equal the one stored for the channel. After
// channel 3 has gone from 0x503 to 0x903, the old handle still leads to slot 3 but no longer
// matches, so its owner cannot touch the new sound.
bool SNDDevice::ResolveChannel(int32_t handle, uint32_t& index, bool whileSuspended) const
{
    if (!(whileSuspended ? m_initialized.load() : IsReady()) || handle < 0 || !m_currentBackend)
        return false;
    index = static_cast<uint32_t>(handle) & kSNDChannelIndexMask;
    return m_channels[index] == handle;
}

bool SNDDevice::StopChannel(int32_t handle)
{
    uint32_t index;
    // When the back-end refuses to stop the channel, the handle stays valid and the caller can try
    // again.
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
    // An owner's pause or resume counts also while the device is suspended:
    // the back-end keeps it for the suspension's end.
    uint32_t index;
    if (!ResolveChannel(handle, index, true))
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

// The device does not record whether a handle came from PlaySound or PlayMusic, so the caller must
// pick the setter that matches, or the wrong group volume is applied.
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
    // Position, velocity, rolloff and reference distance are dropped, not kept for later, while
    // spatialization is off.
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

void SNDDevice::SetCaptureRate(uint32_t rate)
{
    if (!IsReady())
        return;
    // Rounds down to a fixed set of rates: 30000 becomes 22050, 16000 becomes 11025, and anything
    // under 8000 becomes 5000. The value is only stored, so a running capture keeps its rate until
    // EnableCapture is called again.
    if (rate > 44099)
        m_captureRate = 44100;
    else if (rate >= 22050)
        m_captureRate = 22050;
    else if (rate > 11024)
        m_captureRate = 11025;
    else if (rate >= 8000)
        m_captureRate = 8000;
    else
        m_captureRate = 5000;
}

bool SNDDevice::EnableCapture(bool enable)
{
    if (!IsReady() || !m_capabilities.canCapture)
        return false;
    uint32_t rate = m_captureRate;
    if (!enable)
    {
        // Done before m_backendMutex is taken. Stopping a diffusion takes the converter's list
        // mutex, and AddStream takes the back-end mutex while holding that one; the opposite order
        // here could deadlock.
        StopRecording();
        MutexLock lock(m_backendMutex);
        m_capturing = false;
        return m_currentBackend->EnableCapture(false, rate);
    }
    MutexLock lock(m_backendMutex);
    m_capturing = m_currentBackend->EnableCapture(true, rate);
    return m_capturing;
}

bool SNDDevice::EnableSpectrumAnalyzer(bool enable)
{
    if (!enable)
    {
        Memory::DeleteAndClear(m_analyzer);
        m_analyzerReader = FFTSampleIter();
        return true;
    }
    if (!m_capabilities.canCapture)
        return false;
    // An existing analyser is kept with the capture rate it was built for. After a rate change it
    // must be disabled and enabled again to follow.
    if (m_analyzer)
        return true;
    m_analyzer = Memory::New<FFTransform>(kMemCategorySounds);
    if (!m_analyzer || !m_analyzer->Init(static_cast<int32_t>(m_captureRate), kSNDAnalyzerPoints))
    {
        Memory::DeleteAndClear(m_analyzer);
        return false;
    }
    m_analyzerReader = FFTSampleIter();
    return true;
}

void SNDDevice::AnalyzeCapture(const uint8_t* samples, uint32_t byteCount)
{
    // Samples are little-endian 16-bit mono, and an odd last byte is ignored. Without samples the
    // activity level falls to 0.
    const uint32_t count = samples ? byteCount / 2 : 0;
    uint32_t peak = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const int32_t sample = static_cast<int16_t>(samples[2 * i] | (samples[2 * i + 1] << 8));
        // Taken in 32 bits, so -32768 becomes 32768 and gives a level of exactly 1; a peak of
        // 16384 gives 0.5.
        const uint32_t magnitude = static_cast<uint32_t>(sample < 0 ? -sample : sample);
        if (magnitude > peak)
            peak = magnitude;
    }
    m_activityLevel = static_cast<float>(peak) * (1.0f / 32768.0f);
    if (!m_analyzer || byteCount < kSNDMinAnalyzedBytes)
        return;
    // Halving from 1024 gives the largest power of two that the samples can fill: 700 samples are
    // analysed as 512.
    uint32_t n = kSNDMaxAnalyzedSamples;
    while (n > count)
        n >>= 1;
    m_analyzerReader.data = samples;
    m_analyzerReader.byteSize = static_cast<int32_t>(n * 2);
    m_analyzerReader.bytesPerSample = 2;
    m_analyzerReader.stereo = 0;
    m_analyzerReader.channel = 0;
    m_analyzerReader.position = 0;
    const bool computed = m_analyzer->Compute(m_analyzerReader, true);
    // The reader pointed into the capture block, which Update gives back to the back-end after
    // this call, so the pointer must not be kept.
    m_analyzerReader.data = nullptr;
    if (!computed)
        return;
    const float* bins = m_analyzer->GetOutput();
    const uint32_t binCount = n / 2;
    // With 512 bins and a width of 16, perBand is 30 and each group has 31 bins. Sixteen full
    // groups use 496 bins; the first is dropped, the next fifteen fill bands 0 to 14, and the 16
    // bins left over make band 15.
    const uint32_t perBand = binCount / (m_spectrumWidth + 1);
    // Groups of perBand + 1 bins; the first one (the lowest frequencies) is
    // dropped, so band 0 comes from the second.
    int32_t bands[kMaxSpectrumWidth] = {};
    // Starting from 0 means that a group with only negative bins reads as 0.
    int32_t maximum = 0;
    int32_t group = -1;
    uint32_t inGroup = 0;
    for (uint32_t k = 0; k < binCount; ++k)
    {
        const int32_t value = static_cast<int32_t>(bins[k]);
        if (value > maximum)
            maximum = value;
        if (++inGroup == perBand + 1)
        {
            if (group >= 0 && static_cast<uint32_t>(group) < m_spectrumWidth)
                bands[group] = maximum;
            ++group;
            maximum = 0;
            inGroup = 0;
        }
    }
    // Stores the last group when the bins ran out before it was full.
    if (inGroup && group >= 0 && static_cast<uint32_t>(group) < m_spectrumWidth)
        bands[group] = maximum;
    for (uint32_t i = 0; i < m_spectrumWidth; ++i)
        m_spectrumLevels[i] = static_cast<float>(bands[i] > 0 ? bands[i] : 0) / 255.0f;
}

bool SNDDevice::AddStream(SNDStream* stream) { return m_converterThread.AddStream(stream); }

void SNDDevice::RemoveStream(SNDStream* stream) { m_converterThread.RemoveStream(stream); }

void SNDDevice::Update(const Vector3& position, const Vector3& direction, const Vector3& up)
{
    if (!IsReady())
        return;
    m_listenerPosition = position;
    m_listenerDirection = direction;
    m_listenerUp = up;
    MutexLock lock(m_backendMutex);
    m_currentBackend->Update(position, direction, up);
    uint32_t size = 0;
    const uint8_t* data = nullptr;
    if (m_currentBackend->GetCaptureData(size, data))
    {
        // The data belongs to the back-end until ReleaseCaptureData, so it must be copied or
        // analysed before that call.
        ConsumeCapture(data, size);
        m_currentBackend->ReleaseCaptureData();
    }
}

void SNDDevice::ConsumeCapture(const uint8_t* data, uint32_t size)
{
    // A recording goes to exactly one place: the diffusion stream if there is one, otherwise the
    // recording buffer. The analysis below runs for captured audio even when nothing is being
    // recorded.
    if (m_recording && m_diffusionStream)
    {
        m_diffusionStream->AddInput(data, size);
    }
    else if (m_recording)
    {
        MutexLock lock(m_recordingMutex);
        m_recordingBuffer.AddData(size, data);
    }
    AnalyzeCapture(data, size);
}

void SNDDevice::SetRecordingQuality(float quality)
{
    // NaN fails both tests and becomes 0.
    m_recordingQuality = quality > 0.0f ? (quality < 1.0f ? quality : 1.0f) : 0.0f;
}

bool SNDDevice::StartRecordingAsMusic(const String& name)
{
    if (!IsReady() || m_recording)
        return false;
    // A diffusion kept after it stopped would take the captured audio.
    Memory::DeleteAndClear(m_diffusionStream);
    m_recordingMusicName = name;
    // The suffix also keeps the name from being empty, which StopRecording would take to mean that
    // there is nothing to save.
    m_recordingMusicName += ".mus";
    {
        MutexLock lock(m_recordingMutex);
        m_recordingBuffer.SetSize(0);
    }
    m_encodedBuffer.SetSize(0);
    m_recording = true;
    return true;
}

bool SNDDevice::StartDiffusion()
{
    if (!IsReady() || m_recording)
        return false;
    // An empty name marks a recording that is not to be written to a file.
    m_recordingMusicName.Empty();
    {
        MutexLock lock(m_recordingMutex);
        m_recordingBuffer.SetSize(0);
    }
    m_encodedBuffer.SetSize(0);
    // StopRecording leaves the last diffusion's stream object in place, so it may still be here.
    // RemoveStream ignores it if it is no longer listed.
    if (m_diffusionStream)
        m_converterThread.RemoveStream(m_diffusionStream);
    Memory::DeleteAndClear(m_diffusionStream);
    m_diffusionStream = Memory::New<SNDStream>(kMemCategorySounds);
    if (!m_diffusionStream)
        return false;
    // Role, channels, rate and quality are set before AddStream, which reads the role and opens
    // the encoder. The highest capture rate, 44100, fits the 16-bit rate.
    m_diffusionStream->SetRoleFlags(SNDStream::kRoleEncode);
    m_diffusionStream->SetChannelCount(1);
    m_diffusionStream->SetRate(static_cast<uint16_t>(m_captureRate));
    m_diffusionStream->SetQuality(m_recordingQuality);
    if (!m_converterThread.AddStream(m_diffusionStream))
    {
        Memory::DeleteAndClear(m_diffusionStream);
        return false;
    }
    // Set only once the encoder is open, so captured audio is not sent to a stream that failed to
    // start.
    m_recording = true;
    return true;
}

void SNDDevice::StopRecording()
{
    if (!IsReady() || !m_recording)
        return;
    // Cleared first, so audio captured from now on is not added to what is being finished.
    m_recording = false;
    if (m_diffusionStream)
    {
        // The stream is unlisted and closed but not deleted: the capture output calls go on
        // referring to it until the next start or Shutdown deletes it.
        m_converterThread.RemoveStream(m_diffusionStream);
        return;
    }
    MutexLock lock(m_recordingMutex);
    if (!m_recordingMusicName.IsEmpty() && m_recordingBuffer.GetSize())
    {
        NormalizeRecording();
        if (EncodeRecording())
        {
            // The PCM is not needed once it is encoded, so its memory goes back before the file is
            // written. When encoding fails no file is written and the recording is dropped below.
            m_recordingBuffer.Reallocate(0);
            Kernel* kernel = Kernel::GetInstance();
            if (kernel)
                kernel->CacheWriteFile(m_recordingMusicName, m_encodedBuffer);
        }
    }
    m_recordingMusicName.Empty();
    m_recordingBuffer.Reallocate(0);
    m_encodedBuffer.Reallocate(0);
}

// Lock and unlock each choose the mutex by looking at m_diffusionStream, so no recording or
// diffusion may be started between them, or the wrong one would be released. GetCaptureOutput and
// ClearCaptureOutput take no lock and belong between the two calls.
void SNDDevice::LockCaptureOutput()
{
    if (m_diffusionStream)
        m_diffusionStream->LockOutput();
    else
        m_recordingMutex.Lock();
}

void SNDDevice::UnlockCaptureOutput()
{
    if (m_diffusionStream)
        m_diffusionStream->UnlockOutput();
    else
        m_recordingMutex.Unlock();
}

const Buffer& SNDDevice::GetCaptureOutput()
{
    return m_diffusionStream ? m_diffusionStream->GetOutput() : m_recordingBuffer;
}

void SNDDevice::ClearCaptureOutput()
{
    if (m_diffusionStream)
        m_diffusionStream->ConsumeOutput(m_diffusionStream->GetOutput().GetSize());
    else
        m_recordingBuffer.SetSize(0);
}

// Scales the recording so that its loudest sample reaches 32767. The caller holds
// m_recordingMutex, as the samples are changed in place.
void SNDDevice::NormalizeRecording()
{
    const uint32_t count = m_recordingBuffer.GetSize() / 2;
    if (!count)
        return;
    uint8_t* bytes = m_recordingBuffer.GetData();
    uint16_t peak = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const int32_t sample = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        const uint16_t magnitude = static_cast<uint16_t>(sample < 0 ? -sample : sample);
        if (magnitude > peak)
            peak = magnitude;
    }
    // Silence would divide by zero, and a peak of 32767 or 32768 leaves no room to raise.
    if (peak == 0 || peak > 32766)
        return;
    // A peak of 16384 gives a gain just under 2, so a sample of 8000 becomes 15999 after
    // truncation.
    const float gain = 32767.0f / static_cast<float>(peak);
    for (uint32_t i = 0; i < count; ++i)
    {
        const int32_t sample = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        float scaled = gain * static_cast<float>(sample);
        // Stored as 16 bits: the upper bound of 32768.0 would wrap.
        scaled = scaled < -32767.0f ? -32767.0f : (scaled > 32767.0f ? 32767.0f : scaled);
        const int16_t result = static_cast<int16_t>(scaled);
        bytes[2 * i] = static_cast<uint8_t>(result & 0xFF);
        bytes[2 * i + 1] = static_cast<uint8_t>((result >> 8) & 0xFF);
    }
}

bool SNDDevice::EncodeRecording()
{
    m_encodedBuffer.SetSize(0);
    // A first guess at the encoded size, capped at kSNDMaxEncodedReserve: 400000 bytes of PCM at
    // quality 0.5 reserve 200000.
    const float wanted = static_cast<float>(m_recordingBuffer.GetSize()) * m_recordingQuality;
    m_encodedBuffer.Reserve(wanted < kSNDMaxEncodedReserve ? static_cast<uint32_t>(wanted) : kSNDMaxEncodedReserve);
    // The buffer's block comes from the allocator, aligned for 16-bit reads.
    const uint32_t count = m_recordingBuffer.GetSize() / 2;
    const int16_t* samples = reinterpret_cast<const int16_t*>(m_recordingBuffer.GetData());
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    const uint32_t serial = static_cast<uint32_t>(std::rand());
    // The encoder delivers its output through SNDAppendPage into m_encodedBuffer; a result of 0
    // counts as failure, and StopRecording then writes no file.
    return SNDEncodeVorbisPCM(samples, count, m_captureRate, m_recordingQuality,
                              kSNDRecordingEncoder, serial, SNDAppendPage, &m_encodedBuffer) != 0;
}

} // namespace EngineCore
} // namespace Orrery
