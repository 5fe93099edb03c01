/*
 * Plays a scene's music through two slots, current and next, each with its own counted reference
 * and channel. A play request fills only the next slot; Update then ramps the overall volume,
 * shares it between the two channels and moves next into current once the fade time has passed.
 * After that both slots hold the same music, and this equality is how Update knows that no fade is
 * running. The music table is separate: its entries hold references of their own, and a music's
 * position in the payload is its index. The sound device may be absent, so state changes must work
 * without it.
 */
#include "SceneMusicManager.h"

#include "Scene.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Sound/SNDMusic.h"

#include <cmath>

namespace Orrery {
namespace EngineCore {

namespace {

// One threshold serves volumes, seconds of ramp or fade, and music lengths.
const float kMusicEpsilon = 1e-6f;

// Back-end kinds whose channels report their own playback progress.
bool MusicKindReportsProgress(uint32_t kind)
{
    return kind == 1 || kind == 9 || kind == 10 || kind == 11 || kind == 12 || kind == 14;
}

} // namespace

// Clear runs StopAll first, which nulls both slots, so ReleaseMusics cannot release them a second
// time.
SceneMusicManager::~SceneMusicManager() { Clear(); }

SNDDevice* SceneMusicManager::Device()
{
    Kernel* kernel = Kernel::GetInstance();
    return kernel ? kernel->GetSNDDevice() : nullptr;
}

// Takes the member by reference and resets it to -1 even without a device, so a second call on the
// same channel does nothing.
void SceneMusicManager::StopChannel(int32_t& channel)
{
    if (channel != -1)
    {
        if (SNDDevice* device = Device())
            device->StopChannel(channel);
        channel = -1;
    }
}

void SceneMusicManager::SetChannelVolume(int32_t channel, float volume) const
{
    SNDDevice* device = Device();
    if (channel != -1 && device)
        device->SetMusicChannelVolume(channel, volume);
}

SNDMusic* SceneMusicManager::GetMusicAt(int32_t index) const
{
    uint32_t at = 0;
    // The sign is tested before the cast, as -1 would otherwise be looked up as 4294967295. The
    // music is returned without a new reference.
    if (index < 0 || !m_musics.SearchIndex(static_cast<uint32_t>(index), at))
        return nullptr;
    return m_musics.GetValueAt(at);
}

void SceneMusicManager::Play(int32_t index, float fadeTime, float startPosition)
{
    PlayMusic(GetMusicAt(index), fadeTime, startPosition);
}

void SceneMusicManager::PlayMusic(SNDMusic* music, float fadeTime, float startPosition)
{
    // The next slot still holds the music after its fade has ended, so asking again for the one
    // already playing does not restart it.
    if (music == m_nextMusic)
        return;
    // A request during a fade drops the half-faded incoming music; the outgoing one stays and is
    // faded against the new request.
    if (m_nextChannel != -1 && m_nextChannel != m_currentChannel)
        StopChannel(m_nextChannel);
    m_nextChannel = -1;
    if (m_nextMusic)
        m_nextMusic->Release();
    m_nextMusic = nullptr;
    // A fade time of 0 is already met by an elapsed time of 0, so the switch happens on the next
    // Update.
    m_fadeTime = fadeTime;
    m_fadeElapsed = 0.0f;
    // Silence is a null next music: Update fades the current channel down and then makes the null
    // current.
    if (!music)
        return;
    music->AddRef();
    m_nextMusic = music;
    // With a second stream the incoming music fades in under the outgoing one;
    // otherwise it waits for the fade to end.
    SNDDevice* device = Device();
    if (device && device->GetCapabilities().musicStreamCount >= 2)
        m_nextChannel = device->PlayMusic(music, 0.0f, true, 1.0f, startPosition);
}

void SceneMusicManager::Pause(bool pause)
{
    const int32_t channel = m_nextChannel != -1 ? m_nextChannel : m_currentChannel;
    SNDDevice* device = Device();
    if (channel != -1 && device)
        device->PauseChannel(channel, pause);
}

// Only stores the request. Update moves m_volume, and jumps straight to the target when rampTime
// is not above the epsilon.
void SceneMusicManager::SetVolume(float volume, float rampTime)
{
    m_targetVolume = volume;
    m_volumeRampTime = rampTime;
}

float SceneMusicManager::GetPlaybackProgress() const
{
    SNDDevice* device = Device();
    if (!device)
        return 0.0f;
    float progress = 0.0f;
    // Other kinds get the ratio of cursor to length from the music itself; the length test there
    // keeps the division away from zero.
    if (MusicKindReportsProgress(device->GetKind()))
    {
        const int32_t channel = m_nextChannel != -1 ? m_nextChannel : m_currentChannel;
        progress = channel != -1 ? device->GetChannelPlaybackProgress(channel) : 0.0f;
    }
    else if (m_nextMusic && m_nextMusic->GetLength() >= kMusicEpsilon)
        progress = m_nextMusic->GetPlaybackCursor() / m_nextMusic->GetLength();
    return progress < 0.0f ? 0.0f : (progress > 1.0f ? 1.0f : progress);
}

bool SceneMusicManager::SetReverbPreset(int32_t preset)
{
    // Asking for the preset already held succeeds even with no device; a new one is stored only
    // after the device has accepted it.
    if (preset != m_reverbPreset)
    {
        SNDDevice* device = Device();
        if (!device || !device->SetReverbPreset(preset))
            return false;
    }
    m_reverbPreset = preset;
    return true;
}

void SceneMusicManager::Update(float dt)
{
    SNDDevice* device = Device();
    // The level is sent on each Update, which is why SetReverbLevel needs no device.
    if (device)
        device->SetReverbLevel(m_reverbLevel);
    if (std::fabs(m_volume - m_targetVolume) >= kMusicEpsilon)
    {
        if (m_volumeRampTime > kMusicEpsilon)
        {
            // Covers dt / time left of the remaining distance, which gives a straight line: from 0
            // to 1 over 0.5 s with dt 0.1, the first step adds 1.0 * 0.2 and the second 0.8 *
            // 0.25, both 0.2.
            const float volume = m_volume + (m_targetVolume - m_volume) * dt / m_volumeRampTime;
            m_volume = volume < 0.0f ? 0.0f : (volume > 1.0f ? 1.0f : volume);
            // Once the time left is 0, the next Update sets the target exactly.
            m_volumeRampTime = m_volumeRampTime - dt > 0.0f ? m_volumeRampTime - dt : 0.0f;
        }
        else
            m_volume = m_targetVolume;
    }
    if (m_currentMusic == m_nextMusic)
    {
        SetChannelVolume(m_currentChannel, m_volume);
        return;
    }
    // Elapsed time is advanced at the end of Update, so a 0.5 s fade with dt 0.25 runs at k = 0,
    // then k = 0.5, and switches on the third call.
    if (m_fadeTime <= m_fadeElapsed)
    {
        // The outgoing channel stops before the waiting music starts, because a device with one
        // stream cannot play both.
        StopChannel(m_currentChannel);
        if (m_nextMusic && m_nextChannel == -1 && device)
            m_nextChannel = device->PlayMusic(m_nextMusic, m_volume, true, 1.0f, 0.0f);
        if (m_currentMusic)
            m_currentMusic->Release();
        // The next member keeps its reference: the current one takes its own,
        // or the two releases that follow would free a music still held.
        m_currentMusic = m_nextMusic;
        if (m_currentMusic)
            m_currentMusic->AddRef();
        // The channel changes owner without being stopped; clearing the next one keeps a later
        // request from stopping it as an incoming channel.
        m_currentChannel = m_nextChannel;
        m_nextChannel = -1;
        m_fadeTime = 0.0f;
        m_fadeElapsed = 0.0f;
    }
    else
    {
        const float k = std::fabs(m_fadeTime) < kMusicEpsilon ? 0.0f : m_fadeElapsed / m_fadeTime;
        // The two shares add up to m_volume: at k = 0.25 the outgoing music gets 75% and the
        // incoming 25%. A music still waiting for its channel has -1, which SetChannelVolume
        // ignores.
        SetChannelVolume(m_currentChannel, m_volume * (1.0f - k));
        SetChannelVolume(m_nextChannel, m_volume * k);
    }
    m_fadeElapsed += dt;
}

void SceneMusicManager::SetMusicAt(uint32_t index, SNDMusic* music)
{
    uint32_t at = 0;
    const bool found = m_musics.SearchIndex(index, at);
    if (found && m_musics.GetValueAt(at) == music)
        return;
    // The reference is taken before the table changes and given back below if the entry cannot be
    // added. A null music is stored as an entry too, so loops over the table must test for null.
    if (music)
        music->AddRef();
    if (found)
    {
        if (SNDMusic* replaced = m_musics.GetValueAt(at))
            replaced->Release();
        m_musics.GetValueAt(at) = music;
    }
    else if (!m_musics.Add(index, music) && music)
        music->Release();
}

void SceneMusicManager::StopAll()
{
    StopChannel(m_currentChannel);
    StopChannel(m_nextChannel);
    if (m_currentMusic)
        m_currentMusic->Release();
    if (m_nextMusic)
        m_nextMusic->Release();
    m_currentMusic = m_nextMusic = nullptr;
    // Same values as the member initialisers: volume 0 with target 1 makes the next music rise
    // from silence over half a second.
    m_fadeTime = 0.5f;
    m_fadeElapsed = 0.0f;
    m_volume = 0.0f;
    m_targetVolume = 1.0f;
    m_volumeRampTime = 0.5f;
}

// Leaves the channels alone, so StopAll has to run first while music is playing.
void SceneMusicManager::ReleaseMusics()
{
    if (m_currentMusic)
        m_currentMusic->Release();
    if (m_nextMusic)
        m_nextMusic->Release();
    m_currentMusic = m_nextMusic = nullptr;
    for (uint32_t i = 0; i < m_musics.GetCount(); ++i)
        if (SNDMusic* music = m_musics.GetValueAt(i))
            music->Release();
    m_musics.RemoveAll();
}

bool SceneMusicManager::Load(File& file)
{
    uint8_t version = 0;
    uint32_t count = 0;
    file.ReadUInt8(version).ReadUInt32(count);
    // Each name takes at least its 4-byte length.
    const uint32_t fits = file.GetReadableSize() / 4;
    if (count > fits)
        count = fits;
    Kernel* kernel = Kernel::GetInstance();
    ResourceFactory* factory = kernel ? kernel->GetResourceFactory() : nullptr;
    for (uint32_t i = 0; i < count && !file.HasOverrun(); ++i)
    {
        // An unnamed or unavailable music is skipped but still uses up its index, so the ones
        // after it keep their positions.
        String name;
        file.ReadString(name);
        if (name.IsEmpty() || !factory)
            continue;
        String path(kernel->GetResourceLoadingPath());
        path += name;
        Resource* music = factory->GetResource(kResourceTypeMusic, path, String(), false);
        if (!music)
            continue;
        SetMusicAt(i, static_cast<SNDMusic*>(music));
        // The table took its own reference in SetMusicAt; this gives back the one from the
        // factory.
        music->Release();
    }
    return true;
}

bool SceneMusicManager::Save(File& file) const
{
    // A name's position is its index: an empty index is written as an empty
    // name, so the musics after it keep theirs.
    const uint32_t count = m_musics.GetCount() ? m_musics.GetKeyAt(m_musics.GetCount() - 1) + 1 : 0;
    // The count comes from the highest key, not the number of entries: keys 0 and 3 give 4 names,
    // with 1 and 2 empty.
    file.WriteUInt8(kPayloadVersion).WriteUInt32(count);
    for (uint32_t index = 0; index < count; ++index)
    {
        const SNDMusic* music = GetMusicAt(static_cast<int32_t>(index));
        file.WriteString(music && m_scene ? m_scene->GetStoredRenderResourceName(music->GetName())
                                          : (music ? music->GetName() : String()));
    }
    return true;
}

bool SceneMusicManager::CollectReferencedResources(uint32_t resourceType, ResourceRefList& list,
                                                   bool onlyFlagged) const
{
    bool added = false;
    for (uint32_t i = 0; i < m_musics.GetCount(); ++i)
    {
        const SNDMusic* music = m_musics.GetValueAt(i);
        if (!music)
            continue;
        // The flag filter applies to the music's own entry; what the music refers to is asked for
        // in either case, with the flag passed on.
        if ((resourceType == kResourceTypeMusic || resourceType == kResourceTypeAll) &&
            (!onlyFlagged || music->IsModified()))
            added |= AddUniqueResourceRef(list, kResourceTypeMusic, music->GetName());
        added |= music->GetReferencedResources(resourceType, list, onlyFlagged);
    }
    return added;
}

} // namespace EngineCore
} // namespace Orrery
