/*
 * Owns the tracks of one channel in two tables, the raw tracks as loaded and the baked copies
 * sampled from them, and deletes both. Pointer slots mirror the table entries of ids 1 to 3, so
 * code that changes a table must call RefreshAccess before the slots are read again. Load fills
 * the raw table through AddTrack, Bake derives the second table from it, and Save writes the raw
 * tracks alone.
 */
#include "AnimChannel.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Orrery {
namespace EngineCore {

namespace {
// A track id and the size of its curve section.
const uint32_t kMinTrackRecordBytes = 8;

bool HasAccessSlot(uint32_t id) { return id >= AnimTrack::kTrackTranslation && id <= AnimTrack::kTrackScale; }

// Skips a section nobody reads.
void SkipSection(File& file)
{
    file.BeginReadSection();
    file.EndReadSection();
}
} // namespace

AnimChannel::~AnimChannel()
{
    DeleteTracks(m_tracks);
    DeleteTracks(m_bakedTracks);
}

// The table holds plain pointers, so the tracks are deleted before the entries go. The access
// slots still point at the deleted tracks afterwards; Bake refreshes them once it has rebuilt its
// table.
void AnimChannel::DeleteTracks(TrackTable& table)
{
    for (uint32_t i = 0; i < table.GetCount(); ++i)
        Memory::Delete(table.GetValueAt(i));
    table.RemoveAll();
}

AnimTrack* AnimChannel::Find(const TrackTable& table, uint32_t id)
{
    uint32_t index;
    return table.SearchIndex(id, index) ? table.GetValueAt(index) : nullptr;
}

AnimTrack* AnimChannel::GetTrack(uint32_t id) const
{
    return HasAccessSlot(id) ? m_trackAccess[id - 1] : Find(m_tracks, id);
}

AnimTrack* AnimChannel::GetBakedTrack(uint32_t id) const
{
    return HasAccessSlot(id) ? m_bakedTrackAccess[id - 1] : Find(m_bakedTracks, id);
}

void AnimChannel::RefreshAccess()
{
    for (uint32_t id = AnimTrack::kTrackTranslation; id <= AnimTrack::kTrackScale; ++id)
    {
        m_trackAccess[id - 1] = Find(m_tracks, id);
        m_bakedTrackAccess[id - 1] = Find(m_bakedTracks, id);
    }
}

bool AnimChannel::AddTrack(uint32_t id)
{
    uint32_t index;
    if (m_tracks.SearchIndex(id, index))
        return false;
    AnimTrack* track = Memory::New<AnimTrack>(kMemCategoryAnimations);
    if (!track)
        return false;
    if (!m_tracks.Add(id, track))
    {
        Memory::Delete(track);
        return false;
    }
    // The bit of an id is 1 shifted by it, so id 2 sets the value 4. An id at or above the limit
    // stays in the table but has no bit.
    if (id < AnimTrack::kTrackIdLimit)
        m_trackMask = static_cast<uint16_t>(m_trackMask | (1u << id));
    RefreshAccess();
    return true;
}

bool AnimChannel::Load(File& file, uint8_t version)
{
    if (!file.BeginReadSection())
    {
        file.EndReadSection();
        return true;
    }
    // Summed in 64 bits, since a large section size from the file could wrap a 32-bit end to below
    // the cursor.
    const uint64_t end = static_cast<uint64_t>(file.GetCursor()) + file.GetCurrentSectionSize();
    uint32_t count = 0;
    file.ReadUInt32(count);
    uint32_t left = end > file.GetCursor() ? static_cast<uint32_t>(end - file.GetCursor()) : 0;
    // A damaged count is cut to what the section can hold: 100 bytes left allow at most 12 tracks
    // of 8 bytes.
    if (count > left / kMinTrackRecordBytes)
        count = left / kMinTrackRecordBytes;
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t id = 0;
        file.ReadUInt32(id);
        if (file.HasOverrun())
            break;
        // Ids past the mask cannot be told apart by the controller; a
        // repeated id would load one curve twice: the first section holds.
        if (id >= AnimTrack::kTrackIdLimit || !AddTrack(id))
        {
            SkipSection(file);
            continue;
        }
        // Not null here: AddTrack has just stored this id and refreshed the slots.
        GetTrack(id)->Load(file, version);
    }
    file.EndReadSection();
    return true;
}

// Writes the layout Load reads: the count, then an id and a curve for each raw track. Baked copies
// are left out, as Bake can rebuild them.
bool AnimChannel::Save(File& file, bool compress) const
{
    if (!file.BeginWriteSection())
    {
        file.EndWriteSection();
        return true;
    }
    file.WriteUInt32(m_tracks.GetCount());
    for (uint32_t i = 0; i < m_tracks.GetCount(); ++i)
    {
        file.WriteUInt32(m_tracks.GetKeyAt(i));
        m_tracks.GetValueAt(i)->Save(file, compress);
    }
    file.EndWriteSection();
    return true;
}

bool AnimChannel::Optimize()
{
    bool optimized = true;
    // Optimize stands before the && so that it runs for the remaining tracks even after one has
    // failed.
    for (uint32_t i = 0; i < m_tracks.GetCount(); ++i)
        optimized = m_tracks.GetValueAt(i)->Optimize() && optimized;
    return optimized;
}

uint32_t AnimChannel::GetMemorySize() const
{
    uint32_t bytes = 0;
    for (uint32_t i = 0; i < m_tracks.GetCount(); ++i)
        bytes += m_tracks.GetValueAt(i)->GetKeyDataSize();
    for (uint32_t i = 0; i < m_bakedTracks.GetCount(); ++i)
        bytes += m_bakedTracks.GetValueAt(i)->GetKeyDataSize();
    return bytes;
}

// The range is taken in 64 bits: frames come from the file, and a last frame
// below the first, or a range of billions of frames, must not be baked.
AnimTrack* AnimChannel::BakeTrack(uint32_t id, const AnimTrack& source)
{
    const uint8_t kind = id == AnimTrack::kTrackRotation ? AnimCurve::kValueRotation : AnimCurve::kValueVector3;
    const uint32_t count = source.GetKeyCount();
    // Two keys or fewer, a constant curve or one already baked gain nothing here and stay raw, as
    // does a track whose values are not of the kind its id calls for.
    if (source.GetValueKind() != kind || count <= 2 || source.IsConstant() || source.IsBaked())
        return nullptr;
    const uint32_t first = source.GetKeyFrame(0);
    const uint32_t last = source.GetKeyFrame(count - 1);
    // Both ends count: keys from frame 10 to frame 20 give 11 frames.
    const int64_t frames = static_cast<int64_t>(last) - static_cast<int64_t>(first) + 1;
    if (frames < 1 || frames > kMaxBakedFrames)
        return nullptr;
    AnimTrack* baked = Memory::New<AnimTrack>(kMemCategoryAnimations);
    if (!baked)
        return nullptr;
    baked->SetType(kind);
    bool complete = baked->ReserveKeys(static_cast<uint32_t>(frames));
    // The loop leaves by the test against last at its bottom. A condition k <= last would hold for
    // ever if last were the largest 32-bit value. A failed reservation skips the loop and goes
    // straight to the cleanup.
    for (uint32_t k = first; complete; ++k)
    {
        const float time = static_cast<float>(k);
        if (kind == AnimCurve::kValueRotation)
        {
            Quaternion q;
            complete = source.EvaluateRotation(time, q) && baked->AddKey(k, q);
        }
        else
        {
            Vector3 v;
            complete = source.Evaluate(time, v) && baked->AddKey(k, v);
        }
        if (k == last)
            break;
    }
    // Indexing by frame needs every key: a partial copy is worse than none.
    if (!complete)
    {
        Memory::Delete(baked);
        return nullptr;
    }
    // With one key per frame from first on, a frame's key is found by subtraction: for first 10,
    // frame 13 is key 3.
    baked->SetBaked(first, last);
    return baked;
}

// The copies are snapshots: optimising or editing a raw track later does not change them until the
// next call. Mask and table are cleared together, so a track that is no longer baked leaves no bit
// behind.
void AnimChannel::Bake()
{
    m_bakedTrackMask = 0;
    DeleteTracks(m_bakedTracks);
    for (uint32_t i = 0; i < m_tracks.GetCount(); ++i)
    {
        const uint32_t id = m_tracks.GetKeyAt(i);
        if (!HasAccessSlot(id))
            continue;
        AnimTrack* baked = BakeTrack(id, *m_tracks.GetValueAt(i));
        if (!baked)
            continue;
        if (!m_bakedTracks.Add(id, baked))
        {
            Memory::Delete(baked);
            continue;
        }
        m_bakedTrackMask = static_cast<uint16_t>(m_bakedTrackMask | (1u << id));
    }
    RefreshAccess();
}

} // namespace EngineCore
} // namespace Orrery
