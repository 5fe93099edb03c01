// The animation natives through the native table.
#include "AnimatedObject.h"
#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimChannel.h"
#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Animation/AnimTrack.h"
#include "EngineCore/LowLevel/Core/CRC32.h"
#include "NativeFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;
using namespace NativeFixture;

namespace {

// m_animated carries a controller whose bank holds the clip "Walk" at index
// 3 (key frames 10 to 40, a channel "hip" with translation and rotation
// tracks, a channel "head" with none); the fixture's own object has none.
class AINative_AnimationTest : public AnimatedObject::Test<NativeFixture::Test>
{
protected:
    void SetUp() override
    {
        AnimatedObject::Test<NativeFixture::Test>::SetUp();
        // The handle below needs the object made by the base SetUp, so a fatal failure there has
        // to stop this one too.
        if (HasFatalFailure())
            return;
        Begin();
        m_handle = ObjectHandle(m_animated);
    }
    // The results of the native given the arguments, joined as Call does;
    // count is how many arguments it is told of (all by default).
    std::string Run(const char* name, std::vector<Value> arguments, int32_t count = -1)
    {
        // Calls the native through its slot, as a script would, with the count passed apart from
        // the array. A smaller count lets a test leave a value in memory that the native has not
        // been told of. The number of results stays in m_returned and the results themselves in
        // m_results.
        m_returned = m_natives.GetSlot(SlotOf(name))(count < 0 ? static_cast<int32_t>(arguments.size()) : count,
                                                      arguments.data(), m_results);
        std::string joined;
        // Results are parted by commas with none in front of the first: the numbers 1 and 2 give
        // "1,2", and a native without results gives an empty string.
        for (int32_t r = 0; r < m_returned; ++r)
            joined += (r ? "," : "") + Describe(m_results[r]);
        return joined;
    }

    Value m_handle = {};
};

TEST_F(AINative_AnimationTest, LayerSettersStoreWhatGettersReturn)
{
    // Each row sets a value on layer 1 and reads it back from the same layer. The values show how
    // arguments are converted: a level of 2 is held at 1 and NaN becomes 0, the key frame 50.7
    // loses its fraction and -5 becomes 0, and the mode -1 is kept as the unsigned 4294967295,
    // which prints as 4.29497e+09. The rows share the layer, so order matters: the last one
    // expects the clip's end 40 in place of the 50 stored earlier.
    const struct
    {
        const char* set;
        std::vector<Value> value;
        const char* get;
        const char* expected;
    } cases[] = {
        {"animation.setPlaybackSpeed", {Number(-30.0f)}, "animation.getPlaybackSpeed", "-30"},
        {"animation.setPlaybackLevel", {Number(2.0f)}, "animation.getPlaybackLevel", "1"},
        {"animation.setPlaybackLevel", {Number(NAN)}, "animation.getPlaybackLevel", "0"},
        {"animation.setPlaybackKeyFrameEnd", {Number(50.7f)}, "animation.getPlaybackKeyFrameEnd", "50"},
        {"animation.setPlaybackKeyFrameBegin", {Number(-5.0f)}, "animation.getPlaybackKeyFrameBegin", "0"},
        {"animation.setPlaybackMode", {Number(4.0f)}, "animation.getPlaybackMode", "4"},
        // Modes are signed: -1 is a mode past every known one, not mode 0.
        {"animation.setPlaybackMode", {Number(-1.0f)}, "animation.getPlaybackMode", "4.29497e+09"},
        {"animation.setPlaybackBlendMode", {Number(1.0f)}, "animation.getPlaybackBlendMode", "1"},
        {"animation.setPlaybackCursor", {Number(12.5f)}, "animation.getPlaybackCursor", "12.5"},
        {"animation.setSkeletonScale", {Number(0.5f)}, "animation.getSkeletonScale", "0.5"},
        {"animation.setPlaybackIgnoreNotAnimatedChannels", {Boolean(false)},
         "animation.getPlaybackIgnoreNotAnimatedChannels", "false"},
        {"animation.setPlaybackIgnoreIfCursorOutOfRange", {Boolean(false)},
         "animation.getPlaybackIgnoreIfCursorOutOfRange", "false"},
        {"animation.setPlaybackIgnoreIfCursorOutOfRange", {Boolean(true)},
         "animation.getPlaybackIgnoreIfCursorOutOfRange", "true"},
        {"animation.setCurrentClip", {Number(3.0f)}, "animation.getCurrentClip", "3"},
        // The clip's range and a cursor at its start come with it.
        {"animation.setCurrentClip", {Number(3.0f)}, "animation.getPlaybackKeyFrameEnd", "40"},
    };
    for (const auto& c : cases)
    {
        std::vector<Value> arguments = {m_handle, Number(1.0f)};
        arguments.insert(arguments.end(), c.value.begin(), c.value.end());
        // A setter returns no results at all, not even nil, so the joined text is empty.
        EXPECT_EQ(Run(c.set, arguments), "") << c.set;
        EXPECT_EQ(Run(c.get, {m_handle, Number(1.0f)}), c.expected) << c.set << " " << Describe(c.value[0]);
    }
    // The other layer takes this one's cursor; a layer outside 0..7 on either side changes nothing.
    Run("animation.setPlaybackCursor", {m_handle, Number(2.0f), Number(7.0f)});
    // The second argument is the layer to change and the third the layer to copy from. Here the
    // source is out of range, in the next call the target is.
    Run("animation.matchPlaybackCursor", {m_handle, Number(2.0f), Number(8.0f)});
    Run("animation.matchPlaybackCursor", {m_handle, Number(-1.0f), Number(1.0f)});
    EXPECT_EQ(Layer(2).cursor, 7.0f);
    // Both layers are in range now, so layer 2 gives up its 7 for the cursor that layer 1 got with
    // its clip.
    Run("animation.matchPlaybackCursor", {m_handle, Number(2.0f), Number(1.0f)});
    EXPECT_EQ(Layer(2).cursor, Layer(1).cursor);
}

TEST_F(AINative_AnimationTest, LayersOutside0To7ChangeNothingAndReadAsDefaults)
{
    // Layer 0 starts with a level of its own while the others start at 0, so its level is noted
    // before the calls.
    const float level0 = Layer(0).level;
    // The first index past the end, the one after it, a negative one and one too large for 32
    // bits. An index cut down to three bits would turn 8 into 0 and 9 into 1, and the last loop
    // would find the change there.
    const std::vector<Value> layers = {Number(8.0f), Number(9.0f), Number(-1.0f), Number(1e10f)};
    for (const Value& layer : layers)
    {
        // The value 0.5 differs from the speed 60 and the scale 1 that the last loop expects, so a
        // write that got through would show.
        for (const char* set : {"animation.setPlaybackSpeed", "animation.setSkeletonScale",
                                "animation.setPlaybackCursor", "animation.setPlaybackLevel"})
            Run(set, {m_handle, layer, Number(0.5f)});
        // A missing layer reads as the getter's own default, which need not be what a fresh layer
        // holds: the speed is 0 here, while real layers start at 60.
        EXPECT_EQ(Run("animation.getPlaybackSpeed", {m_handle, layer}), "0") << Describe(layer);
        EXPECT_EQ(Run("animation.getSkeletonScale", {m_handle, layer}), "1") << Describe(layer);
        EXPECT_EQ(Run("animation.getPlaybackIgnoreNotAnimatedChannels", {m_handle, layer}), "false");
    }
    for (uint32_t i = 0; i < AnimController::kLayerCount; ++i)
    {
        EXPECT_EQ(Layer(i).speed, 60.0f) << i;
        EXPECT_EQ(Layer(i).skeletonScale, 1.0f) << i;
        EXPECT_EQ(Layer(i).level, i ? 0.0f : level0) << i;
    }
}

TEST_F(AINative_AnimationTest, PlaybackLevelFadesOnlyWithAFourthArgument)
{
    // All four values are in the array but the native is told of three, so it must go by the count
    // and not look at the 2.0 behind it.
    Run("animation.setPlaybackLevel", {m_handle, Number(0.0f), Number(0.8f), Number(2.0f)}, 3);
    EXPECT_EQ(Layer(0).level, 0.8f) << "three arguments set the level at once";
    EXPECT_EQ(Layer(0).levelRate, 0.0f);
    // Told of all four, the native takes the last one as the time to fade over. The level stays
    // where it is, and only the target and the rate are set.
    Run("animation.setPlaybackLevel", {m_handle, Number(0.0f), Number(0.0f), Number(2.0f)});
    EXPECT_EQ(Layer(0).level, 0.8f);
    EXPECT_EQ(Layer(0).targetLevel, 0.0f);
    // The way to go divided by the time: (0 - 0.8) / 2 = -0.4. The division may round, hence the
    // tolerant comparison.
    EXPECT_FLOAT_EQ(Layer(0).levelRate, -0.4f);
    EXPECT_EQ(Run("animation.getPlaybackLevel", {m_handle, Number(0.0f)}), "0.8") << "the level now";
}

TEST_F(AINative_AnimationTest, ControllerFlagsAndTrackSwitches)
{
    // Starts from a known value with the playback bit alone, as the steps compare the whole flag
    // word.
    m_controller->SetFlags(AnimController::kFlagPlaybackEnabled);
    // The bits can be read off the steps. A track switch is stored the other way round, so turning
    // a track off sets its bit: 0x20 for type 3 and 0x10 for type 2. Types 4 and -1 change
    // nothing. Incremental updates (0x40) and full playback levels (0x80) are taken for type 1 and
    // ignored for the other types tried. Ignoring joint scale tracks is 0x02 and playback is 0x04,
    // so disabling playback turns 0xE6 into 0xE2. Nil does not switch playback on again.
    const struct
    {
        const char* name;
        std::vector<Value> arguments;
        uint32_t flags; // after the call
    } steps[] = {
        {"animation.setObjectChannelUseTrack", {Number(3.0f), Boolean(false)}, 0x24},
        {"animation.setObjectChannelUseTrack", {Number(2.0f), Boolean(false)}, 0x34},
        {"animation.setObjectChannelUseTrack", {Number(2.0f), Boolean(true)}, 0x24},
        {"animation.setObjectChannelUseTrack", {Number(4.0f), Boolean(false)}, 0x24},
        {"animation.setObjectChannelUseTrack", {Number(-1.0f), Boolean(false)}, 0x24},
        {"animation.setObjectChannelUseTrackIncrementalUpdates", {Number(2.0f), Boolean(true)}, 0x24},
        {"animation.setObjectChannelUseTrackIncrementalUpdates", {Number(1.0f), Boolean(true)}, 0x64},
        {"animation.setObjectChannelUseTrackFullPlaybackLevels", {Number(3.0f), Boolean(true)}, 0x64},
        {"animation.setObjectChannelUseTrackFullPlaybackLevels", {Number(1.0f), Boolean(true)}, 0xE4},
        {"animation.setPlaybackIgnoreJointsScaleTracks", {Boolean(true)}, 0xE6},
        {"animation.enablePlayback", {Boolean(false)}, 0xE2},
        {"animation.enablePlayback", {Nil()}, 0xE2},
    };
    // Flags carry over from one step to the next, so a step added or moved changes the expected
    // word of those after it.
    for (const auto& step : steps)
    {
        std::vector<Value> arguments = {m_handle};
        arguments.insert(arguments.end(), step.arguments.begin(), step.arguments.end());
        Run(step.name, arguments);
        EXPECT_EQ(m_controller->GetFlags(), step.flags) << step.name << " " << Describe(step.arguments[0]);
    }
    // Reads the state the steps left, 0xE2. Bit 0x20 is set, so type 3 is off, while types 1 and 2
    // are in use. Type 0 is no track and reads as false, not as a track without its off bit.
    const struct
    {
        const char* name;
        float type;
        const char* expected;
    } reads[] = {
        {"animation.getObjectChannelUseTrack", 3.0f, "false"},
        {"animation.getObjectChannelUseTrack", 1.0f, "true"},
        {"animation.getObjectChannelUseTrack", 2.0f, "true"},
        {"animation.getObjectChannelUseTrack", 0.0f, "false"},
        {"animation.getObjectChannelUseTrackIncrementalUpdates", 1.0f, "true"},
        {"animation.getObjectChannelUseTrackIncrementalUpdates", 2.0f, "false"},
        {"animation.getObjectChannelUseTrackFullPlaybackLevels", 1.0f, "true"},
        {"animation.getObjectChannelUseTrackFullPlaybackLevels", 3.0f, "false"},
    };
    for (const auto& read : reads)
        EXPECT_EQ(Run(read.name, {m_handle, Number(read.type)}), read.expected) << read.name << " " << read.type;
    EXPECT_EQ(Run("animation.getPlaybackIgnoreJointsScaleTracks", {m_handle}), "true");
}

TEST_F(AINative_AnimationTest, ClipQueriesThroughTheBank)
{
    // Clip 3 is the only one in the bank, so clip 2 gives an empty name. Channel 0 has tracks 1
    // and 2, channel 1 has none, and channel 2 is past the end. The track type counts by its low 8
    // bits: 257 is 256 + 1 and finds track 1, and -254 is 2 - 256 and finds track 2. Type 40 stays
    // 40, which is no track.
    const struct
    {
        const char* name;
        std::vector<Value> arguments;
        const char* expected;
    } cases[] = {
        {"animation.getClipKeyFrameRangeMin", {Number(3.0f)}, "10"},
        {"animation.getClipKeyFrameRangeMax", {Number(3.0f)}, "40"},
        {"animation.getClipName", {Number(3.0f)}, "'Walk'"},
        {"animation.getClipName", {Number(2.0f)}, "''"},
        {"animation.getClipChannelCount", {Number(3.0f)}, "2"},
        {"animation.getClipChannelCount", {Number(-3.0f)}, "0"}, // signed: no clip, not clip 0
        {"animation.getClipChannelName", {Number(3.0f), Number(0.0f)}, "'hip'"},
        {"animation.getClipChannelName", {Number(3.0f), Number(1.0f)}, "'head'"},
        {"animation.getClipChannelName", {Number(3.0f), Number(2.0f)}, "''"},
        {"animation.getClipChannelHasTrack", {Number(3.0f), Number(0.0f), Number(1.0f)}, "true"},
        {"animation.getClipChannelHasTrack", {Number(3.0f), Number(0.0f), Number(2.0f)}, "true"},
        {"animation.getClipChannelHasTrack", {Number(3.0f), Number(0.0f), Number(3.0f)}, "false"},
        {"animation.getClipChannelHasTrack", {Number(3.0f), Number(0.0f), Number(40.0f)}, "false"},
        {"animation.getClipChannelHasTrack", {Number(3.0f), Number(0.0f), Number(257.0f)}, "true"},
        {"animation.getClipChannelHasTrack", {Number(3.0f), Number(0.0f), Number(-254.0f)}, "true"},
        {"animation.getClipChannelHasTrack", {Number(3.0f), Number(1.0f), Number(1.0f)}, "false"},
        {"animation.getClipChannelHasTrack", {Number(3.0f), Number(2.0f), Number(1.0f)}, "false"},
    };
    for (const auto& c : cases)
    {
        std::vector<Value> arguments = {m_handle};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        EXPECT_EQ(Run(c.name, arguments), c.expected) << c.name << " " << Describe(c.arguments.back());
    }
    // Without a bank every clip is missing.
    m_controller->SetAnimBank(nullptr);
    EXPECT_EQ(Run("animation.getClipName", {m_handle, Number(3.0f)}), "''");
}

// CRC-32 values from Python's zlib.crc32.
TEST_F(AINative_AnimationTest, ObjectChannelNameAndItsCRC)
{
    // A text is stored as it is and a number as its text, while nil and a boolean give the empty
    // name with CRC 0. These two follow rows that stored a name, so they also show that the old
    // name is cleared and not kept.
    const struct
    {
        Value name;
        const char* stored;
        uint32_t crc;
    } cases[] = {
        {Text("Bip01 Root"), "Bip01 Root", 0x1453cea3u},
        {Number(3.0f), "3", 0x6dd28e9bu},
        {Nil(), "", 0u},
        {Text("hip"), "hip", 0x5dbfe258u},
        {Boolean(true), "", 0u},
    };
    for (const auto& c : cases)
    {
        Run("animation.setObjectChannel", {m_handle, c.name});
        // An empty name may have no buffer, and EXPECT_STREQ does not take a null pointer for an
        // empty string.
        EXPECT_STREQ(m_controller->GetObjectChannelName().GetBuffer() ? m_controller->GetObjectChannelName().GetBuffer()
                                                                      : "",
                     c.stored);
        EXPECT_EQ(m_controller->GetObjectChannelID(), c.crc) << c.stored;
    }
}

TEST_F(AINative_AnimationTest, WithoutAControllerGettersGiveTheirDefaultsAndSettersNothing)
{
    const struct
    {
        const char* name;
        const char* defaults;
    } getters[] = {
        {"animation.getCurrentClip", "0"},
        {"animation.getPlaybackSpeed", "0"},
        {"animation.getPlaybackLevel", "0"},
        {"animation.getPlaybackKeyFrameBegin", "0"},
        {"animation.getPlaybackKeyFrameEnd", "0"},
        {"animation.getPlaybackMode", "0"},
        {"animation.getPlaybackCursor", "0"},
        {"animation.getSkeletonScale", "1"},
        {"animation.getClipKeyFrameRangeMin", "0"},
        {"animation.getClipKeyFrameRangeMax", "0"},
        {"animation.getClipName", "''"},
        {"animation.getPlaybackIgnoreNotAnimatedChannels", "false"},
        {"animation.getPlaybackIgnoreIfCursorOutOfRange", "false"},
        {"animation.getPlaybackIgnoreJointsScaleTracks", "false"},
        {"animation.getPlaybackBlendMode", "0"},
        {"animation.getObjectChannelUseTrack", "false"},
        {"animation.getObjectChannelUseTrackIncrementalUpdates", "false"},
        {"animation.getObjectChannelUseTrackFullPlaybackLevels", "false"},
        {"animation.getClipChannelCount", "0"},
        {"animation.getClipChannelName", "''"},
        {"animation.getClipChannelHasTrack", "false"},
    };
    // A good handle to an object that has no animation controller, as opposed to a handle that
    // leads nowhere.
    const Value plain = ObjectHandle(m_object);
    for (const auto& getter : getters)
    {
        // Arguments that would find something on the animated object.
        const std::vector<Value> good = {m_handle, Number(3.0f), Number(0.0f), Number(1.0f)};
        ExpectBadHandlesGive(getter.name, {good[0], good[1], good[2], good[3]}, 0, getter.defaults);
        // The handle resolves this time, so the default comes from the missing controller. Both
        // ways of failing must look the same to a script.
        EXPECT_EQ(Run(getter.name, {plain, good[1], good[2], good[3]}), getter.defaults) << getter.name;
    }
    // Noted before the setters run, since these two are compared with what they were and the rest
    // with fixed starting values.
    const uint32_t flags = m_controller->GetFlags();
    const float level = Layer(0).level;
    const struct
    {
        const char* name;
        std::vector<Value> arguments;
    } setters[] = {
        {"animation.setPlaybackSpeed", {Number(0.0f), Number(5.0f)}},
        {"animation.setSkeletonScale", {Number(0.0f), Number(5.0f)}},
        {"animation.setCurrentClip", {Number(0.0f), Number(3.0f)}},
        {"animation.setPlaybackLevel", {Number(0.0f), Number(0.5f)}},
        {"animation.enablePlayback", {Boolean(false)}},
        {"animation.setObjectChannelUseTrack", {Number(1.0f), Boolean(false)}},
        {"animation.setObjectChannel", {Text("hip")}},
    };
    for (const auto& setter : setters)
    {
        std::vector<Value> arguments = {m_handle};
        arguments.insert(arguments.end(), setter.arguments.begin(), setter.arguments.end());
        for (const Value& bad : BadHandles())
        {
            // Takes the place of the good handle put there when the list was built. The other
            // arguments stay valid, so the handle is the one reason to refuse.
            arguments[0] = bad;
            EXPECT_EQ(Run(setter.name, arguments), "") << setter.name;
        }
    }
    // The controller of m_animated must be untouched: none of the calls may have reached it by
    // some other way than the handle. The values passed above differ from the ones expected here,
    // such as speed 5 against 60.
    EXPECT_EQ(m_controller->GetFlags(), flags);
    EXPECT_EQ(Layer(0).speed, 60.0f);
    EXPECT_EQ(Layer(0).skeletonScale, 1.0f);
    EXPECT_EQ(Layer(0).level, level);
    EXPECT_EQ(Layer(0).clipIndex, 0u);
    EXPECT_EQ(m_controller->GetObjectChannelID(), 0u);
}

} // namespace
