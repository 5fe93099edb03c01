/*
 * Loads clips stored in format versions 1 to 6 and checks the channels, tracks and key frames that
 * come out. A clip finds its channels by id, a channel finds its tracks by id, and a track holds
 * raw keys, beside which the channel may keep a baked track with one key per frame. Track, Frames
 * and TrackIds reduce this structure to plain lists that can be compared. Later tests save, reload
 * and edit clips, then load files with repeated ids, extreme frame ranges or cut data and check
 * what survives.
 */
#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include "AnimFileOracle.h"
#include "MathOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace Orrery::EngineCore;

namespace {
const AnimTrack* Track(const AnimClip* clip, uint32_t channelId, uint32_t trackId)
{
    const AnimChannel* channel = clip->GetChannel(channelId);
    return channel ? channel->GetTrack(trackId) : nullptr;
}

// A null curve gives an empty list, so a missing track found through Track fails the comparison
// instead of crashing the test. Calls made directly on Track's result have no such protection.
std::vector<uint32_t> Frames(const AnimCurve* curve)
{
    std::vector<uint32_t> frames;
    for (uint32_t i = 0; curve && i < curve->GetKeyCount(); ++i)
        frames.push_back(curve->GetKeyFrame(i));
    return frames;
}

std::vector<uint32_t> TrackIds(const AnimChannel* channel)
{
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < channel->GetTracks().GetCount(); ++i)
        ids.push_back(channel->GetTracks().GetKeyAt(i));
    return ids;
}
} // namespace

typedef AnimFileTest AnimClipTest;

TEST_F(AnimClipTest, VersionOneIdsAreTheCRCOfTheNames)
{
    Held<AnimClip> clip(GetClip("v1"));
    ASSERT_NE(clip.p, nullptr);
    ASSERT_EQ(clip->GetChannelCount(), 2u);
    for (const char* name : {"Hips", "Spine"})
    {
        // Checked before the lookup below because operator[] on a map inserts a zero entry for a
        // missing name, which would then be searched for as channel 0.
        ASSERT_EQ(m_nameCRCs.count(name), 1u);
        const AnimChannel* channel = clip->GetChannel(m_nameCRCs[name]);
        ASSERT_NE(channel, nullptr) << name;
        EXPECT_EQ(channel->GetName(), String(name));
    }
}

TEST_F(AnimClipTest, VersionTwoChannelsHaveIdsAndNoNames)
{
    Held<AnimClip> clip(GetClip("v2"));
    ASSERT_NE(clip.p, nullptr);
    ASSERT_EQ(clip->GetChannelCount(), 2u);
    EXPECT_EQ(clip->GetChannelIdAt(0), 7u);
    EXPECT_EQ(clip->GetChannelIdAt(1), 9u);
    EXPECT_TRUE(clip->GetChannelAt(0)->GetName().IsEmpty());
    EXPECT_EQ(Frames(Track(clip.p, 9, AnimTrack::kTrackTranslation)), (std::vector<uint32_t>{0, 10, 20}));
}

TEST_F(AnimClipTest, VersionThreeWidensSixteenBitFrames)
{
    Held<AnimClip> clip(GetClip("v3"));
    ASSERT_NE(clip.p, nullptr);
    // 65535 is the largest 16-bit frame. Widened as a signed number it would become 0xFFFFFFFF, so
    // this key tells the two conversions apart.
    EXPECT_EQ(Frames(Track(clip.p, 1, 1)), (std::vector<uint32_t>{0, 300, 65535}));
    EXPECT_EQ(clip->GetLastKeyFrame(), 65535u);
}

TEST_F(AnimClipTest, OutdatedVersionsAreMarkedModifiedAndOptimisedUpToFour)
{
    // The two columns have different version limits: clips through version 5 are marked modified,
    // while key reduction stops at version 4. That is why v5 is marked and still keeps its fourth
    // key.
    struct Case
    {
        const char* name;
        size_t keys;
        bool modified;
    } cases[] = {{"v4", 3, true}, {"v5", 4, true}, {"v6", 3, false}};
    for (const Case& c : cases)
    {
        Held<AnimClip> clip(GetClip(c.name));
        ASSERT_NE(clip.p, nullptr) << c.name;
        EXPECT_EQ(Frames(Track(clip.p, 1, 1)).size(), c.keys) << c.name;
        EXPECT_EQ(clip->IsModified(), c.modified) << c.name;
    }
}

TEST_F(AnimClipTest, VersionSixReadsEveryKeyForm)
{
    Held<AnimClip> clip(GetClip("v6"));
    ASSERT_NE(clip.p, nullptr);
    EXPECT_EQ(Frames(Track(clip.p, 1, 1)), (std::vector<uint32_t>{0, 10, 20}));
    EXPECT_EQ(Frames(Track(clip.p, 1, 3)), (std::vector<uint32_t>{0, 30}));
    Quaternion out;
    ASSERT_TRUE(Track(clip.p, 1, 2)->EvaluateRotation(40.0f, out));
    // The expected value is a quarter turn about z, as the sine and cosine of 45 degrees are both
    // sqrt(0.5).
    EXPECT_TRUE(MathOracle::SameRotation(out, Quaternion(0, 0, std::sqrt(0.5f), std::sqrt(0.5f)), 1e-4f));
    EXPECT_EQ(clip->GetFirstKeyFrame(), 0u);
    // The translation track ends at 20 and the scale track at 30, so the 40 comes from the
    // rotation track. The range is taken over the tracks together and not from the first one.
    EXPECT_EQ(clip->GetLastKeyFrame(), 40u);
}

TEST_F(AnimClipTest, KeyFrameRangeSpansEveryTrackWithKeys)
{
    // A clip without keys must answer 0 for both ends, not the start values of a minimum and
    // maximum search.
    struct Case
    {
        const char* name;
        uint32_t first, last;
    } cases[] = {{"range", 0, 40}, {"keyless", 0, 0}};
    for (const Case& c : cases)
    {
        Held<AnimClip> clip(GetClip(c.name));
        ASSERT_NE(clip.p, nullptr) << c.name;
        EXPECT_EQ(clip->GetFirstKeyFrame(), c.first) << c.name;
        EXPECT_EQ(clip->GetLastKeyFrame(), c.last) << c.name;
    }
}

TEST_F(AnimClipTest, BakingOnLoadCoversChangingTranslationAndScaleTracks)
{
    Held<AnimClip> clip(GetClip("v6"));
    ASSERT_NE(clip.p, nullptr);
    const AnimChannel* channel = clip->GetChannel(1);
    EXPECT_EQ(channel->GetBakedTrackMask(), 1u << AnimTrack::kTrackTranslation);
    const AnimTrack* baked = channel->GetBakedTrack(AnimTrack::kTrackTranslation);
    ASSERT_NE(baked, nullptr);
    // Both ends count: frames 0 to 20 make 20 - 0 + 1 = 21 baked keys from three raw ones.
    EXPECT_EQ(baked->GetKeyCount(), 21u);
    EXPECT_EQ(baked->GetFirstBakedFrame(), 0u);
    EXPECT_EQ(baked->GetLastBakedFrame(), 20u);
    EXPECT_EQ(channel->GetBakedTrack(AnimTrack::kTrackRotation), nullptr); // two keys
    EXPECT_EQ(channel->GetBakedTrack(AnimTrack::kTrackScale), nullptr);    // two keys
    // Raw and baked keys both count: three translation keys take 48 bytes, two rotation keys 40,
    // two scale keys 32 and the 21 baked keys 336, which is 456 bytes on top of the Resource.
    EXPECT_EQ(clip->GetMemorySize(), sizeof(Resource) + 3 * 16 + 2 * 20 + 2 * 16 + 21 * 16);
}

TEST_F(AnimClipTest, BakeOnLoadOffKeepsOnlyRawTracks)
{
    // The switch is static and acts while a clip loads, so it has to be off before GetClip.
    AnimClip::SetBakeOnLoad(false);
    Held<AnimClip> clip(GetClip("v6"));
    ASSERT_NE(clip.p, nullptr);
    EXPECT_EQ(clip->GetChannel(1)->GetBakedTrackMask(), 0u);
    EXPECT_EQ(clip->GetChannel(1)->GetBakedTracks().GetCount(), 0u);
}

TEST_F(AnimClipTest, SaveAndReloadKeepChannelsAndTracks)
{
    for (const char* name : {"v1", "v6", "range"})
    {
        Held<AnimClip> clip(GetClip(name));
        ASSERT_NE(clip.p, nullptr);
        ASSERT_TRUE(clip->Save(String((m_home + "Resources/AnimClips/copy.ani").c_str())));
        bool loaded = false;
        Held<AnimClip> copy(LoadUnregistered<AnimClip>(kResourceTypeAnimClip, "copy", loaded));
        ASSERT_TRUE(loaded) << name;
        ASSERT_EQ(copy->GetChannelCount(), clip->GetChannelCount()) << name;
        for (uint32_t c = 0; c < clip->GetChannelCount(); ++c)
        {
            // Channels are compared at the same position, so saving must keep their order as well
            // as their ids and names.
            const AnimChannel* a = clip->GetChannelAt(c);
            const AnimChannel* b = copy->GetChannelAt(c);
            EXPECT_EQ(copy->GetChannelIdAt(c), clip->GetChannelIdAt(c));
            EXPECT_EQ(b->GetName(), a->GetName());
            EXPECT_EQ(TrackIds(b), TrackIds(a));
            for (uint32_t id : TrackIds(a))
                EXPECT_EQ(Frames(b->GetTrack(id)), Frames(a->GetTrack(id))) << name << " track " << id;
            if (const AnimTrack* rotation = a->GetTrack(AnimTrack::kTrackRotation))
            {
                // Rotations are compared by what they evaluate to, within 1e-4, and not key by
                // key, which leaves room for rounding in the stored form.
                for (float time : {0.0f, 13.0f, 40.0f})
                {
                    Quaternion p, q;
                    ASSERT_TRUE(rotation->EvaluateRotation(time, p));
                    ASSERT_TRUE(b->GetTrack(AnimTrack::kTrackRotation)->EvaluateRotation(time, q));
                    EXPECT_TRUE(MathOracle::SameRotation(p, q, 1e-4f));
                }
            }
        }
        // The copy was saved in the current format, so it loads unmodified even when its source
        // was the outdated v1.
        EXPECT_FALSE(copy->IsModified());
    }
}

TEST_F(AnimClipTest, ReloadReadsTheFileAgain)
{
    Held<AnimClip> clip(GetClip("v6"));
    ASSERT_NE(clip.p, nullptr);
    // The added track 9 and channel 99 exist in memory and not in the file, so both have to be
    // gone after the reload, leaving channel 1 with tracks 1 to 3.
    clip->GetChannel(1)->AddTrack(9);
    ASSERT_TRUE(clip->AddChannel(99, String("extra")));
    ASSERT_TRUE(clip->Reload());
    EXPECT_EQ(clip->GetChannelCount(), 1u);
    EXPECT_EQ(TrackIds(clip->GetChannel(1)), (std::vector<uint32_t>{1, 2, 3}));
}

TEST_F(AnimClipTest, RepeatedChannelIdStopsTheLoad)
{
    bool loaded = true;
    Held<AnimClip> clip(LoadUnregistered<AnimClip>(kResourceTypeAnimClip, "repeated_channel", loaded));
    EXPECT_FALSE(loaded);
    ASSERT_EQ(clip->GetChannelCount(), 1u);
    EXPECT_EQ(clip->GetChannelAt(0)->GetName(), String("A"));
    // The stopped load was marked not modified, as if the clip matched its file.
    EXPECT_TRUE(clip->IsModified());
    // GetClip answers null for a failed load, whereas LoadUnregistered above hands out the partly
    // loaded clip for inspection.
    EXPECT_EQ(GetClip("repeated_channel"), nullptr);
}

TEST_F(AnimClipTest, RepeatedTrackIdKeepsTheFirstSection)
{
    Held<AnimClip> clip(GetClip("repeated_track"));
    ASSERT_NE(clip.p, nullptr);
    EXPECT_EQ(Frames(Track(clip.p, 1, 1)), (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(clip->GetChannel(1)->GetTracks().GetCount(), 1u);
}

TEST_F(AnimClipTest, TrackIdBeyondTheMaskIsSkipped)
{
    Held<AnimClip> clip(GetClip("track_id_16"));
    ASSERT_NE(clip.p, nullptr);
    const AnimChannel* channel = clip->GetChannel(1);
    EXPECT_EQ(TrackIds(channel), (std::vector<uint32_t>{1}));
    // The mask has one bit per track id, so track 1 alone gives 1 << 1 = 2. A track id of 16 gets
    // neither a table entry nor a bit.
    EXPECT_EQ(channel->GetTrackMask(), 1u << 1);
    EXPECT_EQ(Frames(channel->GetTrack(1)), (std::vector<uint32_t>{3, 4, 5}));
}

TEST_F(AnimClipTest, TrackAccessFollowsTheTable)
{
    AnimChannel channel;
    ASSERT_TRUE(channel.AddTrack(3));
    const AnimTrack* scale = channel.GetTrack(3);
    // These ids sort on both sides of 3, so the scale track moves from table position 0 to
    // position 3. The pointer taken before must stay valid and the lookup must follow the table.
    for (uint32_t id : {1u, 2u, 0u, 7u})
        ASSERT_TRUE(channel.AddTrack(id));
    EXPECT_FALSE(channel.AddTrack(2));
    EXPECT_EQ(channel.GetTrack(3), scale);
    for (uint32_t id : {0u, 1u, 2u, 3u, 7u})
    {
        uint32_t index;
        ASSERT_TRUE(channel.GetTracks().SearchIndex(id, index));
        EXPECT_EQ(channel.GetTrack(id), channel.GetTracks().GetValueAt(index));
    }
    EXPECT_EQ(channel.GetTrack(4), nullptr);
    // Ids 0, 1, 2, 3 and 7 add up to 1 + 2 + 4 + 8 + 128 = 143.
    EXPECT_EQ(channel.GetTrackMask(), (1u << 0) | (1u << 1) | (1u << 2) | (1u << 3) | (1u << 7));
    EXPECT_TRUE(channel.GetTracks().CheckInvariants());
}

// Baking took last - first + 1 in 32 bits: a last frame below the first, or a
// range up to 0xFFFFFFFF, wrapped or reserved gigabytes and looped for hours.
TEST_F(AnimClipTest, BakingSkipsRangesItCannotHold)
{
    // A range of exactly kMaxBakedFrames is still baked. Where the range is refused the three raw
    // keys remain, so the track can still be evaluated without its baked form.
    struct Case
    {
        const char* name;
        uint32_t bakedKeys; // 0: the track stays raw
    } cases[] = {{"frames_full_range", 0}, {"frames_backwards", 0}, {"frames_over_bound", 0},
                 {"frames_at_bound", AnimChannel::kMaxBakedFrames}};
    for (const Case& c : cases)
    {
        Held<AnimClip> clip(GetClip(c.name));
        ASSERT_NE(clip.p, nullptr) << c.name;
        const AnimTrack* baked = clip->GetChannel(1)->GetBakedTrack(1);
        EXPECT_EQ(baked ? baked->GetKeyCount() : 0u, c.bakedKeys) << c.name;
        EXPECT_EQ(Frames(Track(clip.p, 1, 1)).size(), 3u) << c.name;
    }
}

// Hostile files fail or load what they hold, without reading out of bounds or
// reserving room for counts the file cannot hold.
TEST_F(AnimClipTest, HostileFilesFailOrLoadCleanly)
{
    // A track whose key data cannot be read stays in its channel with no keys, or with the whole
    // keys before the damage, and the load goes on: track 3 still has its three keys. Counts
    // larger than the file, or a file cut short, make the load fail, but the channels and tracks
    // read before that point are kept.
    struct Case
    {
        const char* name;
        bool loads;
        std::function<void(const AnimClip*)> check;
    } cases[] = {
        {"kind0", true, [](const AnimClip* clip) {
             EXPECT_EQ(Track(clip, 1, 1)->GetKeyCount(), 0u);
             EXPECT_EQ(Frames(Track(clip, 1, 3)).size(), 3u);
         }},
        {"kind9", true, [](const AnimClip* clip) {
             EXPECT_EQ(Track(clip, 1, 1)->GetKeyCount(), 0u);
             EXPECT_EQ(Frames(Track(clip, 1, 3)).size(), 3u);
         }},
        {"partial_key", true, [](const AnimClip* clip) {
             EXPECT_EQ(Frames(Track(clip, 1, 1)), (std::vector<uint32_t>{4}));
             EXPECT_EQ(Frames(Track(clip, 1, 3)).size(), 3u);
         }},
        {"key_size", true, [](const AnimClip* clip) {
             EXPECT_EQ(Frames(Track(clip, 1, 1)), (std::vector<uint32_t>{3}));
         }},
        {"channel_count", false, [](const AnimClip* clip) { EXPECT_EQ(clip->GetChannelCount(), 1u); }},
        {"track_count", false, [](const AnimClip* clip) {
             EXPECT_EQ(TrackIds(clip->GetChannel(1)), (std::vector<uint32_t>{1}));
         }},
        {"truncated", false, [](const AnimClip* clip) {
             ASSERT_EQ(clip->GetChannelCount(), 2u);
             EXPECT_EQ(clip->GetChannel(2)->GetTracks().GetCount(), 0u);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Without this, a message or allocation failure from an earlier case could decide a later
        // one. The failure counter cannot be mistaken either, as it is compared with its value
        // just before the load.
        LogCapture::Clear();
        uint32_t failed = Memory::GetFailedAllocationCount();
        bool loaded = false;
        Held<AnimClip> clip(LoadUnregistered<AnimClip>(kResourceTypeAnimClip, c.name, loaded));
        EXPECT_EQ(loaded, c.loads);
        EXPECT_EQ(Memory::GetFailedAllocationCount(), failed);
        // Checks both directions: the message must appear when the load fails and must be absent
        // when it succeeds.
        EXPECT_EQ(Logged('W', std::string("Trying to load corrupted resource file '") + c.name + "'"), !c.loads);
        c.check(clip.p);
    }
}
