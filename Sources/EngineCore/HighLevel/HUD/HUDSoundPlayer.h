// What a HUD tree's sounds need of the sound device and of its sound bank.
// HUD layer; the shipped player forwards to the Kernel's SNDDevice. A tree
// uses the shipped one unless given another through HUDTree::SetSoundPlayer,
// which tests use to record what the HUD asks of the device.
#pragma once

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class SNDSound;
class SoundBank;

class HUDSoundPlayer
{
public:
    virtual ~HUDSoundPlayer() = default;

    // Bank contents: the bank's index bound, and its sound at an index (null
    // for a hole); a null bank is empty.
    virtual uint32_t GetSoundCount(const SoundBank* bank) const;
    virtual SNDSound* GetSound(const SoundBank* bank, uint32_t index) const;

    // A channel handle, or -1 when the device is off, suspended or full.
    virtual int32_t PlaySound(SNDSound* sound, float volume, bool loop);
    virtual bool IsSuspended() const;
    virtual void SetChannelVolume(int32_t channel, float volume);
    virtual void SetChannelLoop(int32_t channel, bool loop);
    virtual float GetChannelPlaybackProgress(int32_t channel) const;
    virtual bool IsChannelPlaying(int32_t channel) const;
    virtual bool IsChannelPaused(int32_t channel) const;
    virtual void PauseChannel(int32_t channel, bool pause);
    // True when the device stopped the channel.
    virtual bool StopChannel(int32_t channel);

    // The shipped player; lives for the whole process.
    static HUDSoundPlayer& GetDefault();
};

} // namespace EngineCore
} // namespace Orrery
