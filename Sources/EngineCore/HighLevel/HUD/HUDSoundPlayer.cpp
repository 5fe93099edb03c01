/*
 * Forwards the interface's sound requests to the sound device the Kernel holds at the moment of
 * the call. The player has no state of its own: the bank queries read the bank passed in, and the
 * channel calls pass on the handle PlaySound returned. Without a Kernel or a device each request
 * falls back to a quiet answer, so a HUD runs unchanged without sound.
 */
#include "HUDSoundPlayer.h"

#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

namespace Orrery {
namespace EngineCore {

namespace {
// Looked up again for each request instead of being kept, so the player never holds a pointer to a
// device that has since gone. Null when there is no Kernel or it has no device.
SNDDevice* HUDSoundDevice()
{
    Kernel* kernel = Kernel::GetInstance();
    return kernel ? kernel->GetSNDDevice() : nullptr;
}
} // namespace

uint32_t HUDSoundPlayer::GetSoundCount(const SoundBank* bank) const { return bank ? bank->GetIndexBound() : 0; }

SNDSound* HUDSoundPlayer::GetSound(const SoundBank* bank, uint32_t index) const
{
    return bank ? bank->GetSound(index) : nullptr;
}

int32_t HUDSoundPlayer::PlaySound(SNDSound* sound, float volume, bool loop)
{
    SNDDevice* device = HUDSoundDevice();
    if (!device)
        return SNDDevice::kNoChannel;
    // Interface sounds sit at the listener at a middle priority.
    return device->PlaySound(sound, volume, loop, 0.5f, 0.0f, 0, nullptr, nullptr, 0.0f, 1.0f);
}

bool HUDSoundPlayer::IsSuspended() const
{
    SNDDevice* device = HUDSoundDevice();
    // A missing device counts as not suspended. A caller that must know whether a sound started
    // has to look at the handle PlaySound returns.
    return device && device->IsSuspended();
}

void HUDSoundPlayer::SetChannelVolume(int32_t channel, float volume)
{
    if (SNDDevice* device = HUDSoundDevice())
        device->SetSoundChannelVolume(channel, volume);
}

void HUDSoundPlayer::SetChannelLoop(int32_t channel, bool loop)
{
    if (SNDDevice* device = HUDSoundDevice())
        device->SetChannelLooping(channel, loop);
}

float HUDSoundPlayer::GetChannelPlaybackProgress(int32_t channel) const
{
    SNDDevice* device = HUDSoundDevice();
    return device ? device->GetChannelPlaybackProgress(channel) : 0.0f;
}

bool HUDSoundPlayer::IsChannelPlaying(int32_t channel) const
{
    SNDDevice* device = HUDSoundDevice();
    return device && device->IsChannelPlaying(channel);
}

bool HUDSoundPlayer::IsChannelPaused(int32_t channel) const
{
    SNDDevice* device = HUDSoundDevice();
    return device && device->IsChannelPaused(channel);
}

void HUDSoundPlayer::PauseChannel(int32_t channel, bool pause)
{
    if (SNDDevice* device = HUDSoundDevice())
        device->PauseChannel(channel, pause);
}

bool HUDSoundPlayer::StopChannel(int32_t channel)
{
    SNDDevice* device = HUDSoundDevice();
    return device && device->StopChannel(channel);
}

HUDSoundPlayer& HUDSoundPlayer::GetDefault()
{
    // Holds nothing, so its destruction at exit frees nothing a late tree
    // could still need.
    static HUDSoundPlayer player;
    return player;
}

} // namespace EngineCore
} // namespace Orrery
