/*
 * Loads, saves and holds the channels of one clip, which it owns and deletes. A load reads the
 * channels, then derives the key frame range, optimises the tracks of old files and bakes, in that
 * order, because the later steps work on the result of the earlier ones. Range and baked tracks
 * are not stored in the file. Code that changes keys afterwards has to call ComputeKeyFrameRange
 * and Bake again to bring them up to date.
 */
#include "AnimClip.h"

#include "EngineCore/LowLevel/Core/CRC32.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Orrery {
namespace EngineCore {

namespace {
// Version 1 names its channels only (their ids are the names' CRC-32),
// version 2 gives ids only, later versions both.
const uint8_t kVersionNamesOnly = 1;
const uint8_t kVersionIdsOnly = 2;
// Files up to this version are marked modified after loading, so that the
// editor saves them in the current form; up to kLastUnoptimizedVersion they
// are optimised first.
const uint8_t kLastOutdatedVersion = 5;
const uint8_t kLastUnoptimizedVersion = 4;

// The least bytes a channel entry takes: its id or name length, its name's
// length when both are stored, and its section size.
uint32_t MinChannelRecordBytes(uint8_t version)
{
    return (version == kVersionNamesOnly || version == kVersionIdsOnly) ? 8 : 12;
}
} // namespace

AnimClip::AnimClip() : Resource(kResourceTypeAnimClip) { SetFlag(kResourceFlagSavable); }

void AnimClip::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

AnimClip::~AnimClip() { RemoveAllChannels(); }

uint32_t AnimClip::GetMemorySize() const
{
    uint32_t bytes = Resource::GetMemorySize();
    for (uint32_t i = 0; i < m_channels.GetCount(); ++i)
        bytes += m_channels.GetValueAt(i)->GetMemorySize();
    return bytes;
}

AnimChannel* AnimClip::GetChannel(uint32_t id) const
{
    uint32_t index;
    return m_channels.SearchIndex(id, index) ? m_channels.GetValueAt(index) : nullptr;
}

bool AnimClip::AddChannel(uint32_t id, const String& name)
{
    uint32_t index;
    if (m_channels.SearchIndex(id, index))
        return false;
    AnimChannel* channel = Memory::New<AnimChannel>(kMemCategoryAnimations);
    if (!channel)
        return false;
    channel->SetName(name);
    if (!m_channels.Add(id, channel))
    {
        Memory::Delete(channel);
        return false;
    }
    return true;
}

void AnimClip::RemoveAllChannels()
{
    for (uint32_t i = 0; i < m_channels.GetCount(); ++i)
        Memory::Delete(m_channels.GetValueAt(i));
    m_channels.RemoveAll();
    m_firstKeyFrame = m_lastKeyFrame = 0;
}

// Takes the first and last key of each track as its extremes, so keys must be in frame order.
// Tracks without keys are passed over, and a clip with no keys at all gets the range 0 to 0.
void AnimClip::ComputeKeyFrameRange()
{
    m_firstKeyFrame = m_lastKeyFrame = 0;
    bool any = false;
    for (uint32_t c = 0; c < m_channels.GetCount(); ++c)
    {
        const AnimChannel::TrackTable& tracks = m_channels.GetValueAt(c)->GetTracks();
        for (uint32_t t = 0; t < tracks.GetCount(); ++t)
        {
            const AnimTrack* track = tracks.GetValueAt(t);
            uint32_t count = track->GetKeyCount();
            if (count == 0)
                continue;
            uint32_t first = track->GetKeyFrame(0);
            uint32_t last = track->GetKeyFrame(count - 1);
            // The flag lets the first track with keys set both bounds. Tracks over 10 to 40 and 5
            // to 30 give 5 to 40; without it the starting 0 would remain the minimum.
            if (!any || first < m_firstKeyFrame)
                m_firstKeyFrame = first;
            if (!any || last > m_lastKeyFrame)
                m_lastKeyFrame = last;
            any = true;
        }
    }
}

bool AnimClip::Optimize()
{
    bool optimized = true;
    // As in the channel, the call comes before the && so that a failure does not keep later
    // channels from being optimised.
    for (uint32_t i = 0; i < m_channels.GetCount(); ++i)
        optimized = m_channels.GetValueAt(i)->Optimize() && optimized;
    return optimized;
}

void AnimClip::Bake()
{
    for (uint32_t i = 0; i < m_channels.GetCount(); ++i)
        m_channels.GetValueAt(i)->Bake();
}

bool AnimClip::LoadChannels(File& file, uint8_t version)
{
    uint32_t count = 0;
    file.ReadUInt32(count);
    // Bounds the count by the bytes left: 120 bytes allow 15 channels in versions 1 and 2, and 10
    // in later ones.
    const uint32_t left = file.GetSize() > file.GetCursor() ? file.GetSize() - file.GetCursor() : 0;
    if (count > left / MinChannelRecordBytes(version))
        count = left / MinChannelRecordBytes(version);
    for (uint32_t i = 0; i < count && !file.HasOverrun(); ++i)
    {
        uint32_t id = 0;
        String name;
        if (version != kVersionNamesOnly)
            file.ReadUInt32(id);
        if (version != kVersionIdsOnly)
            file.ReadString(name);
        if (file.HasOverrun())
            break;
        if (version == kVersionNamesOnly)
            id = ComputeCRC32(name.GetCharCount(), name.GetBuffer());
        // A repeated id ends the load without an overrun, which is how Load tells this case from a
        // file that is too short.
        if (!AddChannel(id, name))
            return false;
        GetChannel(id)->Load(file, version);
    }
    return !file.HasOverrun();
}

bool AnimClip::Load()
{
    SetLocked(true);
    RemoveAllChannels();
    // Marked before anything is read, since the channels are already gone; the flag is cleared
    // further down once the outcome is known.
    SetFlag(kResourceFlagModified);
    File file;
    uint8_t version = 0;
    if (!OpenFileForLockedLoad(file, version, kFileVersion))
        return false;
    bool loaded = LoadChannels(file, version);
    if (!loaded && file.HasOverrun())
        WarnCorruptedFile();
    SetLocked(false);
    // A repeated channel id stops the load with the clip still marked
    // modified: it no longer matches its file.
    if (loaded || file.HasOverrun())
        ClearFlag(kResourceFlagModified);
    file.Close();
    if (!loaded)
        return false;
    // Reached only by a complete load. After a failed one the range stays at the 0 to 0 set by
    // RemoveAllChannels, even though some channels were kept.
    ComputeKeyFrameRange();
    if (version <= kLastOutdatedVersion)
    {
        // Versions 1 to 4 are optimised and marked modified, version 5 is only marked, and version
        // 6 is left as it is.
        if (version <= kLastUnoptimizedVersion)
            Optimize();
        SetFlag(kResourceFlagModified);
    }
    // Baking samples the raw tracks, so it has to follow Optimize; the other way round the copies
    // would hold the curves as they were before it.
    if (s_bakeOnLoad)
        Bake();
    NotifyLoaded();
    return true;
}

bool AnimClip::Reload() { return Load() && OnReloaded(); }

bool AnimClip::Save(const String& path)
{
    File file;
    if (!BeginSave(file, kFileVersion, path))
        return false;
    file.WriteUInt32(m_channels.GetCount());
    for (uint32_t i = 0; i < m_channels.GetCount(); ++i)
    {
        const AnimChannel* channel = m_channels.GetValueAt(i);
        // Id and name are both written, in the order LoadChannels reads them for versions after 2.
        file.WriteUInt32(m_channels.GetKeyAt(i)).WriteString(channel->GetName());
        channel->Save(file, true);
    }
    return EndSave(file);
}

} // namespace EngineCore
} // namespace Orrery
