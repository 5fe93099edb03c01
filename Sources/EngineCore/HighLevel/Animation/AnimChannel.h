// One animated joint or object of a clip: its tracks by id (1 translation,
// 2 rotation, 3 scale), the baked copies of those tracks, and direct access
// to the tracks of ids 1 to 3 for the controller's per-frame reads.
// Animation layer; made and owned by its AnimClip. Main thread only.
#pragma once

#include "AnimTrack.h"

#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class File;

class AnimChannel
{
public:
    typedef IntegerHashTable<AnimTrack*, kMemCategoryAnimations> TrackTable;

    AnimChannel() = default;
    ~AnimChannel();
    AnimChannel(const AnimChannel&) = delete;
    AnimChannel& operator=(const AnimChannel&) = delete;

    // An empty track; false when the id exists or memory ran out.
    bool AddTrack(uint32_t id);
    void SetName(const String& name) { m_name = name; }
    const String& GetName() const { return m_name; }

    // Reads the channel's section. A track id past the mask, or one already
    // read, has its section skipped. True even when the section cannot be
    // entered (the channel then keeps no tracks).
    bool Load(File& file, uint8_t version);
    bool Save(File& file, bool compress) const;
    bool Optimize();
    // Key data bytes of the tracks and their baked copies.
    uint32_t GetMemorySize() const;
    // Rebuilds the baked tracks: one key per frame for the tracks 1 to 3 that
    // change over more than two keys and span at most kMaxBakedFrames.
    void Bake();

    // Longer ranges stay raw: baking would take memory in proportion.
    enum : uint32_t { kMaxBakedFrames = 1000000 };

    uint16_t GetTrackMask() const { return m_trackMask; }
    uint16_t GetBakedTrackMask() const { return m_bakedTrackMask; }
    const TrackTable& GetTracks() const { return m_tracks; }
    const TrackTable& GetBakedTracks() const { return m_bakedTracks; }
    // The track of an id; null when absent.
    AnimTrack* GetTrack(uint32_t id) const;
    AnimTrack* GetBakedTrack(uint32_t id) const;

private:
    enum : uint32_t { kAccessCount = 3 };

    static AnimTrack* Find(const TrackTable& table, uint32_t id);
    // Points the access slots at the table entries of ids 1 to 3.
    void RefreshAccess();
    static void DeleteTracks(TrackTable& table);
    // The baked copy of source, or null when it should stay raw.
    static AnimTrack* BakeTrack(uint32_t id, const AnimTrack& source);

    uint16_t m_trackMask = 0;
    uint16_t m_bakedTrackMask = 0;
    TrackTable m_tracks;
    TrackTable m_bakedTracks;
    AnimTrack* m_trackAccess[kAccessCount] = {};
    AnimTrack* m_bakedTrackAccess[kAccessCount] = {};
    String m_name;
};

} // namespace EngineCore
} // namespace Orrery
