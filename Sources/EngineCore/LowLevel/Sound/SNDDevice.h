// The sound device: the one way into audio. It forwards playback to its
// current audio back-end (the OpenAL one), turns the back-end's channel
// indices into checked handles, applies the master, music and sound volumes
// and keeps the registry of back-ends offered by native plug-ins. Sound layer;
// owned by the Kernel, created at its initialisation, shut down and deleted
// at its shutdown. It starts uninitialised; the client host initialises it
// before a game loads. Main thread, except the voice stream calls.
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/FFTSampleIter.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Mutex.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Sound/SNDConverterThread.h"

#include <atomic>
#include <cstdint>

namespace LumoX {
class AudioBackend;
class Plugin;
} // namespace LumoX

namespace Orrery {
namespace EngineCore {

class FFTransform;
class MOVMovie;
class SNDMusic;
class SNDSound;
class SNDStream;
struct SNDStreamOutput;

class SNDDevice
{
public:
    // The abstract back-end (SNDDeviceAudioBackend.h).
    class AudioBackend;
    // Decodes one big Ogg Vorbis sound off the main thread (SNDDecodeOGG.h).
    class OGGDecompressor;

    // What the back-end offers; written only by the back-end's Init, all
    // zero before.
    struct Capabilities
    {
        uint32_t reserved[5];
        // Music streams that can play at once; the scene music needs 2.
        uint32_t musicStreamCount;
        uint8_t canCapture;
        uint8_t canSuspend;
        // 1: music files are handed over as memory images.
        uint8_t streamsFromMemory;
        // 0: the engine decodes Ogg Vorbis sounds to PCM itself.
        uint8_t decodesCompressedSamples;
        uint8_t hasEFX;
        uint8_t hasEAX20;
        uint8_t hasEAX30;
        uint8_t hasEAX40;
        uint8_t hasEAX50;
        uint8_t hasASA;
    };

    enum : uint32_t
    {
        kKind = 1,
        kChannelCount = 256,
        kBackendSlotCount = 8,
        // Tries, 1 ms apart, that PlaySound waits for a background decode.
        kDefaultDecodeWaitLimit = 3000,
        kMaxSpectrumWidth = 256,
        kDefaultCaptureRate = 11025
    };
    enum : int32_t { kNoChannel = -1 };

    SNDDevice();
    // Shuts down first when still initialised.
    ~SNDDevice();
    SNDDevice(const SNDDevice&) = delete;
    SNDDevice& operator=(const SNDDevice&) = delete;

    // True when already initialised; else the back-end's Init decides (it
    // logs its own failure).
    bool Init();
    bool IsInitialized() const { return m_initialized; }
    // Capture off, back-end shut down; true, also with nothing to shut down.
    bool Shutdown();
    // Needs the back-end's canSuspend; logs "Audio device suspended" or
    // "Audio device resumed" on a change only. While suspended every
    // operation is refused, so handles issued before work again after.
    void Suspend(bool suspend);
    bool IsSuspended() const { return m_suspended; }
    // Stops every channel, capture and reverb; when a game starts or stops.
    void Reset();

    const Capabilities& GetCapabilities() const { return m_capabilities; }
    uint32_t GetKind() const { return m_kind; }

    // Volumes are clamped to 0..1. Muting keeps them.
    void SetMuted(bool muted);
    bool IsMuted() const { return m_muted; }
    void SetMasterVolume(float volume);
    float GetMasterVolume() const { return m_masterVolume; }
    // Playing channels keep their gain until their volume is set again.
    void SetMusicVolume(float volume);
    float GetMusicVolume() const { return m_musicVolume; }
    void SetSoundVolume(float volume);
    float GetSoundVolume() const { return m_soundVolume; }
    // Off: sounds play at the listener and channel placement is ignored.
    void EnableSpatialization(bool enabled) { m_spatialization = enabled; }
    bool IsSpatializationEnabled() const { return m_spatialization; }
    // How long PlaySound waits for a sound still decoding (1 ms tries).
    void SetDecodeWaitLimit(uint32_t tries) { m_decodeWaitLimit = tries; }

    // A channel handle, or -1. position and velocity may be null; startOffset
    // is a fraction of the length; reserved is unused.
    int32_t PlaySound(SNDSound* sound, float volume, bool loop, float priority, float startOffset, int32_t reserved,
                      const Vector3* position, const Vector3* velocity, float rolloffFactor,
                      float referenceDistance);
    int32_t PlayMusic(SNDMusic* music, float volume, bool loop, float priority, float startOffset);

    // Channel operations take a handle and refuse a stale or foreign one
    // without touching the back-end.
    bool StopChannel(int32_t handle);
    bool StopAllChannels();
    bool PauseChannel(int32_t handle, bool pause);
    bool IsChannelPlaying(int32_t handle) const;
    bool IsChannelPaused(int32_t handle) const;
    // 0..1; 0 for an invalid handle.
    float GetChannelPlaybackProgress(int32_t handle) const;
    void SetChannelPlaybackProgress(int32_t handle, float progress);
    void SetSoundChannelVolume(int32_t handle, float volume);
    void SetMusicChannelVolume(int32_t handle, float volume);
    void SetChannelPitch(int32_t handle, float pitch);
    void SetChannelLooping(int32_t handle, bool loop);
    // The four placement setters do nothing while spatialisation is off.
    void SetChannelPosition(int32_t handle, const Vector3& position);
    void SetChannelVelocity(int32_t handle, const Vector3& velocity);
    void SetChannelRolloffFactor(int32_t handle, float factor);
    void SetChannelReferenceDistance(int32_t handle, float distance);

    // Samples: the id is the back-end's (0 = none). name is unused.
    bool SampleLoad(uint32_t& sampleID, const char* name, const void* data, uint32_t size, bool raw,
                    uint32_t channels, uint32_t rate);
    void SampleFree(uint32_t sampleID);
    float SampleGetLength(uint32_t sampleID);
    // Music streams: the data stays the caller's and must outlive the stream.
    bool StreamOpen(uint32_t& streamID, const char* name, const void* data, uint32_t size);
    void StreamClose(uint32_t streamID);
    float StreamGetLength(uint32_t streamID);
    float StreamGetCursor(uint32_t streamID);
    // Under the back-end mutex, so that no refill sees the table change.
    bool OpenMovieStream(MOVMovie* movie);
    void CloseMovieStream(MOVMovie* movie);
    // Any thread (the converter thread opens and closes voice streams).
    bool OpenVoiceStream(SNDStreamOutput* output);
    void CloseVoiceStream(SNDStreamOutput* output);
    // Voice streams (network voice and the microphone's diffusion): listed
    // in the converter thread, which converts and plays them. False when
    // the stream's codec does not open. Remove before destroying a stream.
    bool AddStream(SNDStream* stream);
    void RemoveStream(SNDStream* stream);
    SNDConverterThread& GetConverterThread() { return m_converterThread; }
    bool SetReverbPreset(int32_t preset);
    void SetReverbLevel(float level);

    // The microphone. The rate snaps to 44100, 22050, 11025, 8000 or 5000
    // Hz and takes effect at the next capture start; ignored while not ready.
    void SetCaptureRate(uint32_t rate);
    uint32_t GetCaptureRate() const { return m_captureRate; }
    uint32_t GetCaptureChannelCount() const { return 1; }
    // False while not ready or when the back-end cannot capture. Turning
    // capture off stops a running recording first.
    bool EnableCapture(bool enable);
    bool IsCapturing() const { return m_capturing; }
    // 0..1: the loudest sample of the last frame's capture.
    float GetActivityLevel() const { return m_activityLevel; }
    // On needs canCapture; the analyser works at the capture rate.
    bool EnableSpectrumAnalyzer(bool enable);
    bool IsSpectrumAnalyzerEnabled() const { return m_analyzer != nullptr; }
    // At most kMaxSpectrumWidth bands.
    void SetSpectrumWidth(uint32_t width) { m_spectrumWidth = width < kMaxSpectrumWidth ? width : kMaxSpectrumWidth; }
    uint32_t GetSpectrumWidth() const { return m_spectrumWidth; }
    // 0 past the bands.
    float GetSpectrumLevel(uint32_t band) const { return band < kMaxSpectrumWidth ? m_spectrumLevels[band] : 0.0f; }
    // Activity level from the loudest of byteCount / 2 samples of 16-bit mono
    // PCM, then, with an analyser and at least 256 bytes, the spectrum bands
    // of the first (power of two, at most 1024) samples.
    void AnalyzeCapture(const uint8_t* samples, uint32_t byteCount);

    // Recording of the capture, enabled apart: either into a music (Ogg
    // Vorbis in the download cache, name + ".mus", written when it stops)
    // or as a diffusion stream that the converter thread encodes for the
    // network. Clamped to 0..1.
    void SetRecordingQuality(float quality);
    float GetRecordingQuality() const { return m_recordingQuality; }
    // False while not ready or already recording.
    bool StartRecordingAsMusic(const String& name);
    bool StartDiffusion();
    // Ends either; a music recording is normalised, encoded and stored.
    void StopRecording();
    bool IsRecording() const { return m_recording; }
    bool IsDiffusing() const { return m_recording && m_diffusionStream; }
    // What the network code sends while diffusing (the diffusion stream's
    // encoded output), else the raw recording. Lock around Get and Clear.
    void LockCaptureOutput();
    void UnlockCaptureOutput();
    const Buffer& GetCaptureOutput();
    void ClearCaptureOutput();
    // Scales the recording so that its loudest sample reaches 32767; nothing
    // for silence or a recording already at full scale.
    void NormalizeRecording();

    // The frame step with the listener's placement (global space): listener
    // and stream refills under the back-end mutex.
    void Update(const Vector3& position, const Vector3& direction, const Vector3& up);
    const Vector3& GetListenerPosition() const { return m_listenerPosition; }
    const Vector3& GetListenerDirection() const { return m_listenerDirection; }
    const Vector3& GetListenerUp() const { return m_listenerUp; }

    // Audio back-ends offered by native plug-ins (SNDDeviceBackends.cpp);
    // the plug-ins own them. Playback always stays on the current back-end.
    // Takes the plug-in's back-ends into free slots and selects the first one
    // that initialises while none is selected; a back-end finding no slot is
    // logged. True in every case.
    bool RegisterBackends(LumoX::Plugin* plugin);
    // Selects none and empties every slot.
    void UnregisterBackends();
    // Shuts the selected one down and selects the first of that name that
    // initialises; false when none does. An empty name selects none.
    bool SelectBackend(const char* name);
    LumoX::AudioBackend* GetSelectedBackend() const { return m_selectedBackend; }
    // Null for an empty slot or one past the slots.
    LumoX::AudioBackend* GetBackendAt(uint32_t slot) const;

private:
    friend class AudioBackend;

    // The back-end's channel index of a valid handle; false otherwise.
    bool ResolveChannel(int32_t handle, uint32_t& index, bool whileSuspended = false) const;
    bool IsReady() const { return m_initialized && !m_suspended; }
    int32_t IssueHandle(int32_t index);
    // The recording as Ogg Vorbis into m_encodedBuffer; false when the
    // encoder refuses the settings.
    bool EncodeRecording();
    // Hands a frame's capture to the recording, then analyses it.
    void ConsumeCapture(const uint8_t* data, uint32_t size);

    Capabilities m_capabilities = {};
    uint32_t m_kind = kKind;
    // Read by the converter thread's voice stream calls.
    std::atomic<bool> m_initialized{false};
    std::atomic<bool> m_suspended{false};
    bool m_spatialization = true;
    bool m_muted = false;
    bool m_capturing = false;
    uint32_t m_captureRate = kDefaultCaptureRate;
    float m_activityLevel = 0.0f;
    uint32_t m_spectrumWidth = kMaxSpectrumWidth;
    float m_spectrumLevels[kMaxSpectrumWidth] = {};
    FFTransform* m_analyzer = nullptr;
    FFTSampleIter m_analyzerReader;
    bool m_recording = false;
    float m_recordingQuality = 0.1f;
    String m_recordingMusicName;
    // Appended by the main thread, read by the network code.
    Buffer m_recordingBuffer;
    Mutex m_recordingMutex;
    Buffer m_encodedBuffer;
    // Kept after a diffusion ends, until the next one or the shutdown.
    SNDStream* m_diffusionStream = nullptr;
    float m_masterVolume = 0.5f;
    float m_musicVolume = 1.0f;
    float m_soundVolume = 1.0f;
    int32_t m_channels[kChannelCount];
    uint32_t m_nextGeneration = 1;
    uint32_t m_decodeWaitLimit = kDefaultDecodeWaitLimit;
    // Serialises the frame's refills against stream opens and closes.
    Mutex m_backendMutex;
    AudioBackend* m_currentBackend;
    AudioBackend* m_builtinBackends[kBackendSlotCount] = {};
    LumoX::AudioBackend* m_backends[kBackendSlotCount] = {};
    LumoX::AudioBackend* m_selectedBackend = nullptr;
    Vector3 m_listenerPosition{0.0f, 0.0f, 0.0f};
    Vector3 m_listenerDirection{0.0f, 0.0f, -1.0f};
    Vector3 m_listenerUp{0.0f, 1.0f, 0.0f};
    SNDConverterThread m_converterThread;
};

} // namespace EngineCore
} // namespace Orrery
