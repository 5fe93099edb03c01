// The interface between the sound device and an audio library. Sound layer;
// implementations are static objects that the device only points to, and
// are called only through SNDDevice, which checks initialisation, suspension
// and channel handles first. Channel arguments are the back-end's own channel
// indices (0..255); a stream id is 1 or more, a sample id 0 means none.
#pragma once

#include "SNDDevice.h"

namespace Orrery {
namespace EngineCore {

// The operations keep this order in every back-end.
class SNDDevice::AudioBackend
{
public:
    virtual ~AudioBackend() = default;

    virtual const char* GetName() const = 0;
    // Fills the device's capability block; false leaves the device down.
    virtual bool Init(SNDDevice& device) = 0;
    virtual bool Shutdown() = 0;
    virtual void Suspend(bool suspend) = 0;
    virtual void Update(const Vector3& position, const Vector3& forward, const Vector3& up) = 0;
    // True with captured 16-bit PCM that stays valid until ReleaseCaptureData.
    virtual bool GetCaptureData(uint32_t& size, const uint8_t*& data) = 0;
    virtual void ReleaseCaptureData() = 0;
    // A channel index, or -1.
    virtual int32_t PlaySound(SNDSound* sound, float volume, bool loop, float priority, float startOffset,
                              int32_t reserved, const Vector3* position, const Vector3* velocity,
                              float rolloffFactor, float referenceDistance) = 0;
    virtual int32_t PlayMusic(SNDMusic* music, float volume, bool loop, float priority, float startOffset) = 0;
    virtual bool OpenMovieStream(MOVMovie* movie) = 0;
    virtual void CloseMovieStream(MOVMovie* movie) = 0;
    virtual bool OpenVoiceStream(SNDStreamOutput* output) = 0;
    virtual void CloseVoiceStream(SNDStreamOutput* output) = 0;
    // Seconds of movie sound queued; 0 without its stream.
    virtual float GetMovieStreamBufferedTime(MOVMovie* movie) = 0;
    virtual void SetChannelPosition(int32_t channel, const Vector3& position) = 0;
    virtual void SetChannelVelocity(int32_t channel, const Vector3& velocity) = 0;
    virtual void SetChannelRolloffFactor(int32_t channel, float factor) = 0;
    virtual void SetChannelReferenceDistance(int32_t channel, float distance) = 0;
    virtual bool IsChannelPlaying(int32_t channel) = 0;
    virtual bool IsChannelPaused(int32_t channel) = 0;
    virtual float GetChannelPlaybackProgress(int32_t channel) = 0;
    virtual void SetChannelPlaybackProgress(int32_t channel, float progress) = 0;
    virtual void PauseAll(bool pause) = 0;
    virtual void PauseChannel(int32_t channel, bool pause) = 0;
    virtual bool StopAll() = 0;
    virtual bool StopChannel(int32_t channel) = 0;
    virtual void SetMasterVolume(float volume) = 0;
    virtual void SetAllChannelsVolume(float volume) = 0;
    virtual void SetChannelVolume(int32_t channel, float volume) = 0;
    virtual void SetChannelPitch(int32_t channel, float pitch) = 0;
    virtual void SetChannelLooping(int32_t channel, bool loop) = 0;
    // raw: data is 16-bit PCM of that channel count and rate; otherwise a
    // file image. sampleID is 0 on failure.
    virtual bool SampleLoad(uint32_t& sampleID, const void* data, uint32_t size, bool raw, uint32_t channels,
                            uint32_t rate) = 0;
    virtual void SampleFree(uint32_t sampleID) = 0;
    // Seconds; 0 when unknown.
    virtual float SampleGetLength(uint32_t sampleID) = 0;
    // The data is not copied: it must outlive the stream.
    virtual bool StreamOpen(uint32_t& streamID, const void* data, uint32_t size) = 0;
    virtual void StreamClose(uint32_t streamID) = 0;
    virtual float StreamGetLength(uint32_t streamID) = 0;
    virtual float StreamGetCursor(uint32_t streamID) = 0;
    // rate: the capture rate asked for, and the one obtained.
    virtual bool EnableCapture(bool enable, uint32_t& rate) = 0;
    virtual bool SetReverbPreset(int32_t preset) = 0;
    virtual void SetReverbLevel(float level) = 0;

protected:
    // The block a back-end fills in Init.
    static Capabilities& CapabilitiesOf(SNDDevice& device) { return device.m_capabilities; }
};

} // namespace EngineCore
} // namespace Orrery
