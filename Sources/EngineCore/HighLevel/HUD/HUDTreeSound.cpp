// HUDTree: interface sounds of the user's sound bank with their fades.
#include "HUDTree.h"

#include "EngineCore/HighLevel/HUD/HUDSoundPlayer.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"

#include <cmath>

namespace Orrery {
namespace EngineCore {

namespace {
// Shorter fades count as none.
const float kHUDShortestFade = 1e-6f;
} // namespace

// Channel numbers in the sound entries are meaningful to the player that issued them.
HUDSoundPlayer& HUDTree::Sounds() const { return m_soundPlayer ? *m_soundPlayer : HUDSoundPlayer::GetDefault(); }

// Null brings back the default player. The pointer is merely stored; no reference is taken here.
void HUDTree::SetSoundPlayer(HUDSoundPlayer* player) { m_soundPlayer = player; }

HUDTree::SoundInfo* HUDTree::SoundEntry(uint32_t index)
{
    if (!m_soundBank || index >= Sounds().GetSoundCount(m_soundBank))
        return nullptr;
    // Entries are made on first use, up to the index asked for: index 4 with two entries present
    // adds three. The check against the bank's count above bounds this growth.
    while (m_sounds.GetCount() <= index)
    {
        if (m_sounds.Add(SoundInfo()) < 0)
            return nullptr;
    }
    return &m_sounds[index];
}

// Unlike SoundEntry this does not grow the table, so a query about a sound that was not used yet
// gets null.
HUDTree::SoundInfo* HUDTree::KnownSoundEntry(uint32_t index)
{
    return m_soundBank && index < m_sounds.GetCount() ? &m_sounds[index] : nullptr;
}

const HUDTree::SoundInfo* HUDTree::KnownSoundEntry(uint32_t index) const
{
    return m_soundBank && index < m_sounds.GetCount() ? &m_sounds[index] : nullptr;
}

void HUDTree::SetSoundBank(SoundBank* bank)
{
    // Needed for more than speed: for the same bank, the Release below could drop the last
    // reference before the AddRef.
    if (bank == m_soundBank)
        return;
    if (m_soundBank)
    {
        // Stopped without a fade and before the Release, while the old bank is still held.
        StopAllSounds(0.0f);
        m_soundBank->Release();
    }
    m_soundBank = bank;
    if (bank)
        bank->AddRef();
}

// Has three cases: an idle entry starts a new channel, a paused or fading-out one is brought back
// on its existing channel, and one that is playing normally is left alone.
void HUDTree::PlaySound(uint32_t index, float volume, bool loop, float fadeTime)
{
    SoundInfo* entry = SoundEntry(index);
    SNDSound* sound = entry ? Sounds().GetSound(m_soundBank, index) : nullptr;
    if (!sound)
        return;
    HUDSoundPlayer& player = Sounds();
    const bool fading = fadeTime >= kHUDShortestFade;
    if (entry->channel < 0)
    {
        entry->flags = 0;
        entry->volume = entry->targetVolume = volume;
        entry->currentVolume = fading ? 0.0f : volume;
        // Volume units per unit of fade time: volume 0.8 over a fade of 2 gives 0.4.
        entry->fadeSpeed = fading ? volume / fadeTime : 0.0f;
        // A fade-in starts silent rather than loud for its first frame.
        entry->channel = player.PlaySound(sound, entry->currentVolume, loop);
        return;
    }
    const bool paused = player.IsChannelPaused(entry->channel);
    // Already playing: another volume changes nothing.
    if (!paused && (entry->flags & (SoundInfo::kFlagPauseWhenFaded | SoundInfo::kFlagStopWhenFaded)) == 0)
        return;
    // Dropping the flags cancels a pending pause or stop, which would otherwise still happen once
    // the new fade reached its target.
    entry->flags = 0;
    entry->volume = volume;
    if (fading)
    {
        if (paused)
        {
            // A paused channel fades in from silence, whereas one caught while fading out carries
            // on from its present volume.
            entry->currentVolume = 0.0f;
            player.SetChannelVolume(entry->channel, 0.0f);
        }
        entry->targetVolume = volume;
        // From 0.2 to 0.8 in 1.5 the speed is 0.4.
        entry->fadeSpeed = (volume - entry->currentVolume) / fadeTime;
    }
    else
    {
        entry->currentVolume = entry->targetVolume = volume;
        entry->fadeSpeed = 0.0f;
        player.SetChannelVolume(entry->channel, volume);
    }
    // Unpaused after the volume is set, so the old volume is not heard first.
    player.PauseChannel(entry->channel, false);
    player.SetChannelLoop(entry->channel, loop);
}

// A sound already fading towards a pause or stop is left to finish, so a second call neither
// restarts the fade nor turns a stop into a pause.
void HUDTree::PauseSound(uint32_t index, float fadeTime)
{
    SoundInfo* entry = SoundEntry(index);
    HUDSoundPlayer& player = Sounds();
    if (!entry || entry->channel < 0 || !player.IsChannelPlaying(entry->channel) ||
        player.IsChannelPaused(entry->channel) ||
        (entry->flags & (SoundInfo::kFlagPauseWhenFaded | SoundInfo::kFlagStopWhenFaded)) != 0)
        return;
    entry->flags = 0;
    if (fadeTime >= kHUDShortestFade)
    {
        entry->flags = SoundInfo::kFlagPauseWhenFaded;
        entry->targetVolume = 0.0f;
        // Negative, as the volume falls: 0.6 over 3 gives -0.2. The entry's volume field keeps its
        // value, which is what ResumeSound returns to.
        entry->fadeSpeed = -entry->currentVolume / fadeTime;
    }
    else
        player.PauseChannel(entry->channel, true);
}

// Works like PlaySound on an existing channel, but with the remembered volume and without touching
// the loop setting. It does not start an idle sound, and it also calls off a pause or stop whose
// fade is still running.
void HUDTree::ResumeSound(uint32_t index, float fadeTime)
{
    SoundInfo* entry = SoundEntry(index);
    HUDSoundPlayer& player = Sounds();
    if (!entry || entry->channel < 0)
        return;
    const bool paused = player.IsChannelPaused(entry->channel);
    if (!paused && (entry->flags & (SoundInfo::kFlagPauseWhenFaded | SoundInfo::kFlagStopWhenFaded)) == 0)
        return;
    entry->flags = 0;
    if (fadeTime >= kHUDShortestFade)
    {
        if (paused)
        {
            entry->currentVolume = 0.0f;
            player.SetChannelVolume(entry->channel, 0.0f);
        }
        entry->targetVolume = entry->volume;
        entry->fadeSpeed = (entry->volume - entry->currentVolume) / fadeTime;
    }
    else
    {
        entry->currentVolume = entry->targetVolume = entry->volume;
        entry->fadeSpeed = 0.0f;
        player.SetChannelVolume(entry->channel, entry->volume);
    }
    player.PauseChannel(entry->channel, false);
}

// Only a pending stop blocks this call, so a fade towards a pause is turned into one towards a
// stop. Without a fade the channel is forgotten once the player reports that it stopped.
void HUDTree::StopSoundEntry(SoundInfo& entry, float fadeTime)
{
    HUDSoundPlayer& player = Sounds();
    if (entry.channel < 0 || !player.IsChannelPlaying(entry.channel) ||
        (entry.flags & SoundInfo::kFlagStopWhenFaded) != 0)
        return;
    entry.flags = 0;
    if (fadeTime >= kHUDShortestFade)
    {
        entry.flags = SoundInfo::kFlagStopWhenFaded;
        entry.targetVolume = 0.0f;
        entry.fadeSpeed = -entry.currentVolume / fadeTime;
    }
    else if (player.StopChannel(entry.channel))
        entry.channel = -1;
}

void HUDTree::StopSound(uint32_t index, float fadeTime)
{
    if (SoundInfo* entry = SoundEntry(index))
        StopSoundEntry(*entry, fadeTime);
}

void HUDTree::StopAllSounds(float fadeTime)
{
    // Nothing is stopped or removed while the player is suspended; the fade step rests then too.
    if (Sounds().IsSuspended())
        return;
    for (uint32_t i = 0; i < m_sounds.GetCount(); ++i)
        StopSoundEntry(m_sounds[i], fadeTime);
    // Fading entries stay until the fade step has stopped their channels.
    if (fadeTime < kHUDShortestFade)
        m_sounds.RemoveAll();
}

void HUDTree::SetSoundVolume(uint32_t index, float volume)
{
    SoundInfo* entry = SoundEntry(index);
    if (!entry || entry->channel < 0)
        return;
    // The remembered volume changes as well, so a later resume comes back to this one. An idle
    // entry is skipped because PlaySound brings its own volume.
    entry->volume = entry->currentVolume = volume;
    Sounds().SetChannelVolume(entry->channel, volume);
}

float HUDTree::GetSoundPlaybackProgress(uint32_t index) const
{
    const SoundInfo* entry = KnownSoundEntry(index);
    return entry && entry->channel >= 0 ? Sounds().GetChannelPlaybackProgress(entry->channel) : 0.0f;
}

bool HUDTree::IsSoundPlaying(uint32_t index) const
{
    const SoundInfo* entry = KnownSoundEntry(index);
    // True for paused sounds too, and for one that ended by itself until UpdateSoundFades clears
    // its channel.
    return entry && entry->channel >= 0;
}

bool HUDTree::IsSoundPaused(uint32_t index) const
{
    const SoundInfo* entry = KnownSoundEntry(index);
    // During a fade towards a pause this is still false, since the channel is paused when the fade
    // ends.
    return entry && entry->channel >= 0 && Sounds().IsChannelPaused(entry->channel);
}

// Has to be called regularly, with dt in the same unit as the fade times. Besides moving volumes,
// it carries out the pauses and stops that were put off until their fade ended.
void HUDTree::UpdateSoundFades(float dt)
{
    HUDSoundPlayer& player = Sounds();
    if (!m_soundBank || m_sounds.GetCount() == 0 || player.IsSuspended())
        return;
    for (uint32_t i = 0; i < m_sounds.GetCount(); ++i)
    {
        SoundInfo& entry = m_sounds[i];
        // A sound that ended by itself is noticed here.
        if (entry.channel >= 0 && !player.IsChannelPlaying(entry.channel))
        {
            entry.channel = -1;
            continue;
        }
        // Zero speed means that no fade is running.
        if (entry.fadeSpeed == 0.0f)
            continue;
        const float step = entry.fadeSpeed * dt;
        // Comparing magnitudes serves both directions and prevents overshoot: from 0.9 to 1.0 a
        // step of 0.05 gives 0.95, while a step of 0.15 lands on exactly 1.0 and ends the fade.
        if (std::fabs(step) < std::fabs(entry.targetVolume - entry.currentVolume))
        {
            entry.currentVolume += step;
            player.SetChannelVolume(entry.channel, entry.currentVolume);
            continue;
        }
        entry.currentVolume = entry.targetVolume;
        entry.fadeSpeed = 0.0f;
        player.SetChannelVolume(entry.channel, entry.currentVolume);
        // At most one of the two flags is set, because they are assigned and not combined.
        if (entry.flags & SoundInfo::kFlagPauseWhenFaded)
            player.PauseChannel(entry.channel, true);
        else if (entry.flags & SoundInfo::kFlagStopWhenFaded)
        {
            player.StopChannel(entry.channel);
            entry.channel = -1;
        }
        entry.flags = 0;
    }
}

} // namespace EngineCore
} // namespace Orrery
