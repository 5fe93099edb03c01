// The OpenAL audio back-end: 32 sources (0..15 play the 16 stream slots,
// 16..31 play samples), one buffer per loaded sample, music streamed from
// Ogg Vorbis memory images, movie soundtracks and voice. Sound layer; one
// static instance, the sound device's current back-end, called only through
// SNDDevice on the main thread (voice streams also from the converter thread,
// under the device's back-end mutex). Every OpenAL call lives in this folder.
#pragma once

#include "EngineCore/LowLevel/Sound/SNDDeviceAudioBackend.h"

namespace Orrery {
namespace EngineCore {

class AudioBackend_OpenAL : public SNDDevice::AudioBackend
{
public:
    enum : uint32_t
    {
        kMaxSources = 32,
        kStreamSlotCount = 16,
        kStreamBufferCount = 16,
        // Decoded PCM bytes per music buffer.
        kMusicRefillBytes = 16384
    };

    static AudioBackend_OpenAL& GetInstance();

    const char* GetName() const override { return "OpenAL"; }
    bool Init(SNDDevice& device) override;
    bool Shutdown() override;
    void Suspend(bool suspend) override;
    void Update(const Vector3& position, const Vector3& forward, const Vector3& up) override;
    bool GetCaptureData(uint32_t& size, const uint8_t*& data) override;
    void ReleaseCaptureData() override;
    int32_t PlaySound(SNDSound* sound, float volume, bool loop, float priority, float startOffset, int32_t reserved,
                      const Vector3* position, const Vector3* velocity, float rolloffFactor,
                      float referenceDistance) override;
    int32_t PlayMusic(SNDMusic* music, float volume, bool loop, float priority, float startOffset) override;
    bool OpenMovieStream(MOVMovie* movie) override;
    void CloseMovieStream(MOVMovie* movie) override;
    bool OpenVoiceStream(SNDStreamOutput* output) override;
    void CloseVoiceStream(SNDStreamOutput* output) override;
    float GetMovieStreamBufferedTime(MOVMovie* movie) override;
    void SetChannelPosition(int32_t channel, const Vector3& position) override;
    void SetChannelVelocity(int32_t channel, const Vector3& velocity) override;
    void SetChannelRolloffFactor(int32_t channel, float factor) override;
    void SetChannelReferenceDistance(int32_t channel, float distance) override;
    bool IsChannelPlaying(int32_t channel) override;
    bool IsChannelPaused(int32_t channel) override;
    float GetChannelPlaybackProgress(int32_t channel) override;
    void SetChannelPlaybackProgress(int32_t channel, float progress) override;
    void PauseAll(bool pause) override;
    void PauseChannel(int32_t channel, bool pause) override;
    bool StopAll() override;
    bool StopChannel(int32_t channel) override;
    void SetMasterVolume(float volume) override;
    void SetAllChannelsVolume(float volume) override;
    void SetChannelVolume(int32_t channel, float volume) override;
    void SetChannelPitch(int32_t channel, float pitch) override;
    void SetChannelLooping(int32_t channel, bool loop) override;
    bool SampleLoad(uint32_t& sampleID, const void* data, uint32_t size, bool raw, uint32_t channels,
                    uint32_t rate) override;
    void SampleFree(uint32_t sampleID) override;
    float SampleGetLength(uint32_t sampleID) override;
    bool StreamOpen(uint32_t& streamID, const void* data, uint32_t size) override;
    void StreamClose(uint32_t streamID) override;
    float StreamGetLength(uint32_t streamID) override;
    float StreamGetCursor(uint32_t streamID) override;
    bool EnableCapture(bool enable, uint32_t& rate) override;
    bool SetReverbPreset(int32_t preset) override;
    void SetReverbLevel(float level) override;

    // For tests and tools: the OpenAL names behind a channel and a stream
    // slot's buffer (0 when there is none), and the created source count.
    uint32_t GetSourceCount() const;
    uint32_t GetSourceName(int32_t channel) const;
    uint32_t GetStreamBufferName(uint32_t streamID, uint32_t buffer) const;
    float GetReverbLevel() const;
    // Whether music positions move between mixes (the library's source
    // offset with its device clock); tests turn it off to read the plain
    // offset as a library without the clock gives it.
    bool HasSourceClock() const;
    void UseSourceClock(bool use);

private:
    AudioBackend_OpenAL() = default;
};

} // namespace EngineCore
} // namespace Orrery
