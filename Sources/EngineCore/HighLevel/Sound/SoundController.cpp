/*
 * Plays the sounds of a bank on device channels for one object, with one SoundInfo for each index
 * used. An entry is idle, holds a channel, or is pending, which means it waits for the object to
 * become active again. Play moves an idle entry to a channel, OnObjectDeactivate turns playing
 * channels into pending entries, and OnObjectActivate restarts those. RunOneFrame frees the
 * channels that have ended and derives the Doppler velocity, while OnObjectUpdate sends the
 * object's position. The other calls act on the saved entry or on the channel, depending on that
 * state.
 */
#include "SoundController.h"

#include "SoundBank.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"

#include <cmath>

namespace Orrery {
namespace EngineCore {

namespace {
// Record versions from which the settings follow the bank name.
const uint8_t kFirstVersionWithSettings = 42;
// Serves both as the floor of the distance and rolloff settings and as the least change their
// setters react to: going from 1.0 to 1.0000005 is ignored.
const float kSmallestSetting = 1e-6f;
// Motion below this squared distance leaves the velocity as it is.
const float kSmallestSquaredMove = 1e-6f;
const float kSmallestSquaredLength = 1e-10f;
// A frame time shorter than this gives a zero velocity instead of a division by almost nothing.
const float kSmallestFrameTime = 1e-6f;
const float kSmallestVelocityChange = 1e-6f;

SNDDevice* Device()
{
    Kernel* kernel = Kernel::GetInstance();
    return kernel ? kernel->GetSNDDevice() : nullptr;
}

// Distances and rolloff factors stay positive: a reference distance of 0
// makes the gain 0/0, and the back-end refuses negative values. NaN too.
float AtLeastSmallest(float value) { return value >= kSmallestSetting ? value : kSmallestSetting; }

// Compares component by component, not by length: one axis that differs by the amount is enough.
bool DiffersBy(const Vector3& a, const Vector3& b, float amount)
{
    return std::fabs(a.x - b.x) >= amount || std::fabs(a.y - b.y) >= amount || std::fabs(a.z - b.z) >= amount;
}

// A setting of one sound: kept for its restart while it waits, kept and sent
// to its channel while it plays, dropped otherwise.
template <typename Info, typename Send>
void ApplyChannelSetting(Info* info, float Info::*field, float value, Send send)
{
    // Callers pass the result of Prepare straight in, so info may be null. An idle sound drops the
    // value: a volume set before Play has no effect on it.
    SNDDevice* device = Device();
    if (!info)
        return;
    if (info->pending)
    {
        info->*field = value;
    }
    else if (info->channel != SNDDevice::kNoChannel && device)
    {
        info->*field = value;
        send(*device, info->channel);
    }
}
} // namespace

// Stops only the looped channels, which would otherwise go on without an owner; sounds played once
// are left to finish. The bank is let go last.
SoundController::~SoundController()
{
    if (SNDDevice* device = Device())
    {
        for (uint32_t i = 0; i < m_soundInfos.GetCount(); ++i)
        {
            const SoundInfo& info = m_soundInfos.GetValueAt(i);
            if (info.channel != SNDDevice::kNoChannel && info.loop)
                device->StopChannel(info.channel);
        }
    }
    SetSoundBank(nullptr);
}

void SoundController::SetSoundBank(SoundBank* bank) { ReplaceReference(m_soundBank, bank); }

SoundController::SoundInfo* SoundController::Find(uint32_t index)
{
    uint32_t at;
    return m_soundInfos.SearchIndex(index, at) ? &m_soundInfos.GetValueAt(at) : nullptr;
}

const SoundController::SoundInfo* SoundController::GetSoundInfo(uint32_t index) const
{
    uint32_t at;
    return m_soundInfos.SearchIndex(index, at) ? &m_soundInfos.GetValueAt(at) : nullptr;
}

// Finds the entry of an index or creates it, for indices below the bank's bound. A hole in the
// bank still gets an entry, since only the bound is checked here. Null without a bank, beyond the
// bound, or when the table cannot grow, so every caller has to test the result.
SoundController::SoundInfo* SoundController::Prepare(uint32_t index)
{
    if (!m_soundBank || index >= m_soundBank->GetIndexBound())
        return nullptr;
    if (SoundInfo* info = Find(index))
        return info;
    // Add only tells whether it worked, so the entry is looked up again to point at the stored
    // copy.
    return m_soundInfos.Add(index, SoundInfo()) ? Find(index) : nullptr;
}

Vector3 SoundController::GetObjectPosition() const
{
    Vector3 position;
    if (m_ownerObject)
        m_ownerObject->GetTransform().GetGlobalTranslation(position);
    return position;
}

// Starts an idle sound, or resumes a paused one with the new volume and loop setting. The call
// does nothing when the bank has no sound at the index, when there is no device, or when the entry
// is pending.
void SoundController::Play(uint32_t index, float volume, bool loop, float priority)
{
    SNDSound* sound = m_soundBank ? m_soundBank->GetSound(index) : nullptr;
    SNDDevice* device = Device();
    if (!sound || !device)
        return;
    SoundInfo* info = Prepare(index);
    // Nothing plays while the object is inactive.
    if (!info || info->pending)
        return;
    // Decides whether a new channel gets the object's position, velocity and distance settings, or
    // null vectors with a rolloff of 0.
    const bool spatialized = IsOn(kFlagSpatialization);
    if (info->channel == SNDDevice::kNoChannel)
    {
        const Vector3 position = GetObjectPosition();
        info->channel = spatialized ? device->PlaySound(sound, volume, loop, priority, 0.0f, 1, &position,
                                                        &m_velocity, m_rolloffFactor, m_referenceDistance)
                                    : device->PlaySound(sound, volume, loop, priority, 0.0f, 1, nullptr, nullptr,
                                                        0.0f, 1.0f);
        info->paused = 0;
    }
    else
    {
        // A sound already playing is not restarted.
        if (!device->IsChannelPaused(info->channel))
            return;
        // The channel is kept, so the sound goes on from where it was paused. The new priority is
        // only recorded below, not sent to the device.
        device->PauseChannel(info->channel, false);
        device->SetSoundChannelVolume(info->channel, volume);
        device->SetChannelLooping(info->channel, loop);
        if (spatialized)
            device->SetChannelPosition(info->channel, GetObjectPosition());
        info->paused = 0;
    }
    // When no channel was obtained, the entry keeps its former settings and stays idle, so a later
    // Play tries again.
    if (info->channel != SNDDevice::kNoChannel)
    {
        info->volume = volume;
        info->priority = priority;
        info->loop = loop ? 1 : 0;
    }
}

void SoundController::Pause(uint32_t index) { SetPaused(index, true); }

void SoundController::Resume(uint32_t index) { SetPaused(index, false); }

// Shared by Pause and Resume. The device is called only when the recorded state differs from the
// one asked for, so repeated calls cost nothing; a pending entry only records the state.
void SoundController::SetPaused(uint32_t index, bool paused)
{
    SoundInfo* info = Prepare(index);
    SNDDevice* device = Device();
    if (!info)
        return;
    if (info->pending)
    {
        info->paused = paused ? 1 : 0;
    }
    else if (info->channel != SNDDevice::kNoChannel && (info->paused != 0) != paused && device)
    {
        device->PauseChannel(info->channel, paused);
        info->paused = paused ? 1 : 0;
    }
}

// Stopping a pending sound cancels its restart: OnObjectActivate skips entries whose pending mark
// is 0.
void SoundController::Stop(uint32_t index)
{
    SoundInfo* info = Prepare(index);
    SNDDevice* device = Device();
    if (!info)
        return;
    if (info->pending)
    {
        info->pending = 0;
    }
    else if (info->channel != SNDDevice::kNoChannel && device)
    {
        device->StopChannel(info->channel);
        info->channel = SNDDevice::kNoChannel;
    }
}

void SoundController::SetVolume(uint32_t index, float volume)
{
    ApplyChannelSetting(Prepare(index), &SoundInfo::volume, volume,
                        [volume](SNDDevice& device, int32_t channel) { device.SetSoundChannelVolume(channel, volume); });
}

void SoundController::SetPitch(uint32_t index, float pitch)
{
    ApplyChannelSetting(Prepare(index), &SoundInfo::pitch, pitch,
                        [pitch](SNDDevice& device, int32_t channel) { device.SetChannelPitch(channel, pitch); });
}

// Does not use ApplyChannelSetting, because the progress of a playing sound is not stored:
// OnObjectDeactivate reads it from the device when it is needed.
void SoundController::SetPlaybackProgress(uint32_t index, float progress)
{
    SoundInfo* info = Prepare(index);
    SNDDevice* device = Device();
    if (!info)
        return;
    if (info->pending)
        info->progress = progress;
    else if (info->channel != SNDDevice::kNoChannel && device)
        device->SetChannelPlaybackProgress(info->channel, progress);
}

// A pending sound counts as playing, since it is due to restart with the object. For the others
// the device is asked, because an ended sound keeps its channel number until RunOneFrame clears
// it.
bool SoundController::IsPlaying(uint32_t index) const
{
    const SoundInfo* info = m_soundBank ? GetSoundInfo(index) : nullptr;
    SNDDevice* device = Device();
    if (!info)
        return false;
    if (info->pending)
        return true;
    return info->channel != SNDDevice::kNoChannel && device && device->IsChannelPlaying(info->channel);
}

// False for a pending sound, which has no channel, even if Pause was called on it meanwhile.
bool SoundController::IsPaused(uint32_t index) const
{
    const SoundInfo* info = m_soundBank ? GetSoundInfo(index) : nullptr;
    SNDDevice* device = Device();
    return info && info->channel != SNDDevice::kNoChannel && device && device->IsChannelPaused(info->channel);
}

// A pending sound reports the position saved at deactivation, or the one set since; an idle sound
// reports 0.
float SoundController::GetPlaybackProgress(uint32_t index) const
{
    const SoundInfo* info = m_soundBank ? GetSoundInfo(index) : nullptr;
    SNDDevice* device = Device();
    if (!info)
        return 0.0f;
    if (info->pending)
        return info->progress;
    if (info->channel == SNDDevice::kNoChannel || !device)
        return 0.0f;
    return device->GetChannelPlaybackProgress(info->channel);
}

// Changes only the flag. Channels already playing keep the settings they were started with, but
// OnObjectUpdate starts or stops sending them positions.
void SoundController::EnableSpatialization(bool enable)
{
    m_flags = enable ? (m_flags | kFlagSpatialization) : (m_flags & ~static_cast<uint32_t>(kFlagSpatialization));
}

void SoundController::EnableDopplerEffect(bool enable)
{
    if (IsOn(kFlagDopplerEffect) == enable)
        return;
    m_flags = enable ? (m_flags | kFlagDopplerEffect) : (m_flags & ~static_cast<uint32_t>(kFlagDopplerEffect));
    // Both values start afresh on either change, so no motion from before the switch is carried
    // over.
    m_lastPosition = Vector3();
    m_velocity = Vector3();
    SNDDevice* device = Device();
    // Switching on sends nothing, as RunOneFrame will supply a velocity. Switching off must send
    // the cleared one here, because RunOneFrame no longer reaches the channels after that.
    if (enable || !device || device->IsSuspended())
        return;
    for (uint32_t i = 0; i < m_soundInfos.GetCount(); ++i)
    {
        const SoundInfo& info = m_soundInfos.GetValueAt(i);
        if (info.channel != SNDDevice::kNoChannel)
            device->SetChannelVelocity(info.channel, m_velocity);
    }
}

void SoundController::SetSpatializationReferenceDistance(float distance)
{
    // Written as a negated comparison so that NaN returns here too and the old distance stays.
    if (!(std::fabs(distance - m_referenceDistance) >= kSmallestSetting))
        return;
    // Stored even when nothing is sent below, so sounds started later use it. A distance of 0 is
    // kept as 0.000001.
    m_referenceDistance = AtLeastSmallest(distance);
    SNDDevice* device = Device();
    if (!IsOn(kFlagSpatialization) || !device || device->IsSuspended())
        return;
    for (uint32_t i = 0; i < m_soundInfos.GetCount(); ++i)
    {
        const SoundInfo& info = m_soundInfos.GetValueAt(i);
        if (info.channel != SNDDevice::kNoChannel)
            device->SetChannelReferenceDistance(info.channel, m_referenceDistance);
    }
}

void SoundController::SetSpatializationRolloffFactor(float factor)
{
    // As with the reference distance, NaN and changes below the threshold leave the factor alone.
    if (!(std::fabs(factor - m_rolloffFactor) >= kSmallestSetting))
        return;
    m_rolloffFactor = AtLeastSmallest(factor);
    SNDDevice* device = Device();
    if (!IsOn(kFlagSpatialization) || !device || device->IsSuspended())
        return;
    for (uint32_t i = 0; i < m_soundInfos.GetCount(); ++i)
    {
        const SoundInfo& info = m_soundInfos.GetValueAt(i);
        if (info.channel != SNDDevice::kNoChannel)
            device->SetChannelRolloffFactor(info.channel, m_rolloffFactor);
    }
}

// Sends one position to every channel held, since all the sounds of a controller come from its
// object.
void SoundController::OnObjectUpdate()
{
    SNDDevice* device = Device();
    if (!IsOn(kFlagSpatialization) || !device || device->IsSuspended())
        return;
    const Vector3 position = GetObjectPosition();
    for (uint32_t i = 0; i < m_soundInfos.GetCount(); ++i)
    {
        const SoundInfo& info = m_soundInfos.GetValueAt(i);
        if (info.channel != SNDDevice::kNoChannel)
            device->SetChannelPosition(info.channel, position);
    }
}

// Runs in two steps: it first frees the channels that have ended, whatever the flags, then updates
// the velocity if both spatialization and Doppler are on.
void SoundController::RunOneFrame(float dt)
{
    SNDDevice* device = Device();
    if (!m_soundBank || !m_ownerObject || !device || device->IsSuspended())
        return;
    // Channels that ended on their own are seen here, a frame later.
    for (uint32_t i = 0; i < m_soundInfos.GetCount(); ++i)
    {
        SoundInfo& info = m_soundInfos.GetValueAt(i);
        // Makes the entry idle, so that the next Play starts the sound again instead of treating
        // the channel as its own.
        if (info.channel != SNDDevice::kNoChannel && !device->IsChannelPlaying(info.channel))
            info.channel = SNDDevice::kNoChannel;
    }
    if (!IsOn(kFlagSpatialization) || !IsOn(kFlagDopplerEffect))
        return;
    const Vector3 position = GetObjectPosition();
    const Vector3 move = position - m_lastPosition;
    const float squared = move.x * move.x + move.y * move.y + move.z * move.z;
    // The last position is not updated here, so slow motion adds up until it passes 0.001 units.
    // At 0.0004 a frame, the third frame gives 0.0012, whose square of 0.00000144 is over the
    // limit.
    if (squared <= kSmallestSquaredMove)
        return;
    // The unit direction of the move divided by the frame time: the length
    // is 1/dt however far the object went.
    const float directionScale = squared <= kSmallestSquaredLength ? 0.0f : 1.0f / std::sqrt(squared);
    const float timeScale = std::fabs(dt) < kSmallestFrameTime ? 0.0f : 1.0f / dt;
    // A move of (3, 0, 4) in 0.02 s has a squared length of 25, so the scales are 0.2 and 50 and
    // the velocity is (30, 0, 40).
    const Vector3 velocity = move * (directionScale * timeScale);
    if (!DiffersBy(velocity, m_velocity, kSmallestVelocityChange))
        return;
    // The reference position advances only together with the velocity; while the velocity stays
    // the same, moves are measured from the older position.
    m_lastPosition = position;
    m_velocity = velocity;
    for (uint32_t i = 0; i < m_soundInfos.GetCount(); ++i)
    {
        const SoundInfo& info = m_soundInfos.GetValueAt(i);
        if (info.channel != SNDDevice::kNoChannel && device->IsChannelPlaying(info.channel))
            device->SetChannelVelocity(info.channel, m_velocity);
    }
}

// Stops every channel held, looped or not, and returns those entries to their defaults. Without a
// device the channel numbers are still forgotten.
void SoundController::Reinit()
{
    SNDDevice* device = Device();
    for (uint32_t i = 0; i < m_soundInfos.GetCount(); ++i)
    {
        SoundInfo& info = m_soundInfos.GetValueAt(i);
        if (info.channel == SNDDevice::kNoChannel)
            continue;
        if (device)
            device->StopChannel(info.channel);
        info = SoundInfo();
    }
    m_lastPosition = Vector3();
    m_velocity = Vector3();
}

// Turns each playing channel into a pending entry. Volume, loop and priority are already in the
// entry, so only the progress has to be fetched.
void SoundController::OnObjectDeactivate()
{
    SNDDevice* device = Device();
    if (!device)
        return;
    for (uint32_t i = 0; i < m_soundInfos.GetCount(); ++i)
    {
        SoundInfo& info = m_soundInfos.GetValueAt(i);
        if (info.channel == SNDDevice::kNoChannel)
            continue;
        // A sound that has already ended is not brought back.
        if (device->IsChannelPlaying(info.channel))
        {
            // Read before StopChannel, while the channel still belongs to this sound.
            info.progress = device->GetChannelPlaybackProgress(info.channel);
            info.pending = 1;
            device->StopChannel(info.channel);
        }
        info.channel = SNDDevice::kNoChannel;
    }
}

// Restarts the pending entries. Without a device it returns early and leaves them pending for a
// later activation.
void SoundController::OnObjectActivate()
{
    SNDDevice* device = Device();
    if (!device)
        return;
    const Vector3 position = GetObjectPosition();
    for (uint32_t i = 0; i < m_soundInfos.GetCount(); ++i)
    {
        SoundInfo& info = m_soundInfos.GetValueAt(i);
        if (!info.pending)
            continue;
        // The table's key is the sound's index in the bank. If the bank is gone or has a hole
        // there, the entry becomes idle.
        SNDSound* sound = m_soundBank ? m_soundBank->GetSound(m_soundInfos.GetKeyAt(i)) : nullptr;
        // Restarted as it was, placed at the object whatever the flag; the
        // pitch and the paused state are not restored.
        info.channel = sound ? device->PlaySound(sound, info.volume, info.loop != 0, info.priority, info.progress, 1,
                                                 &position, &m_velocity, m_rolloffFactor, m_referenceDistance)
                             : SNDDevice::kNoChannel;
        // Cleared even when no channel was obtained, so a failed restart is not tried again at the
        // next activation.
        info.pending = 0;
        info.paused = 0;
    }
}

// Reads what Save writes: a section with the bank's name, then the settings. A bank that cannot be
// found is not an error; the controller is then left without one.
bool SoundController::Load(File& file, uint8_t recordVersion)
{
    // Dropped first, so a record with an empty name or a failed read leaves no bank from before.
    SetSoundBank(nullptr);
    bool whole = file.BeginReadSection();
    String name;
    file.ReadString(name);
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    if (whole && !file.HasOverrun() && !name.IsEmpty() && factory)
    {
        String path(Kernel::GetInstance()->GetResourceLoadingPath());
        path += name;
        if (Resource* bank = factory->GetResource(kResourceTypeSoundBank, path, String(), false))
        {
            SetSoundBank(static_cast<SoundBank*>(bank));
            // SetSoundBank holds its own reference, so the one obtained from the factory is given
            // back.
            bank->Release();
        }
    }
    // Older records leave the flags and distances at their present values.
    if (recordVersion >= kFirstVersionWithSettings)
    {
        file.ReadUInt32(m_flags).ReadFloat(m_referenceDistance).ReadFloat(m_rolloffFactor);
        // The file's values bypass the setters, so the positive minimum is applied here; NaN
        // becomes the minimum too.
        m_referenceDistance = AtLeastSmallest(m_referenceDistance);
        m_rolloffFactor = AtLeastSmallest(m_rolloffFactor);
    }
    file.EndReadSection();
    return whole && !file.HasOverrun();
}

bool SoundController::Save(File& file) const
{
    bool result = file.BeginWriteSection();
    // Without a bank an empty name is written, which Load reads as no bank.
    file.WriteString(m_soundBank ? m_soundBank->GetName() : String());
    file.WriteUInt32(m_flags).WriteFloat(m_referenceDistance).WriteFloat(m_rolloffFactor);
    // EndWriteSection stands first so that it runs even when the section failed to begin.
    return file.EndWriteSection() && result;
}

bool SoundController::GetReferencedResources(uint32_t type, ResourceRefList& out, bool modifiedOnly) const
{
    if (!m_soundBank)
        return false;
    bool added = false;
    // With modifiedOnly, an unmodified bank is left out, but its sounds are still asked for below.
    if ((type == kResourceTypeSoundBank || type == kResourceTypeAll) && (!modifiedOnly || m_soundBank->IsModified()))
        added = AddUniqueResourceRef(out, kResourceTypeSoundBank, m_soundBank->GetName());
    // The bank's sounds too, whatever the filter asks for.
    added |= m_soundBank->GetReferencedResources(type, out, modifiedOnly);
    return added;
}

} // namespace EngineCore
} // namespace Orrery
