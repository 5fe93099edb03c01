/*
 * Calls the functions of the table animation from scripts and compares the outcome with the
 * layers, flags and clips of a real animation controller. The fixture puts the script fixture
 * under the animated object, registers the package and then opens the script, so a test needs
 * little more than a line of script. Setters go through Run and are read back by their getter
 * through Result, or directly from Layer and m_controller, which shows a setter and getter that
 * agree with each other but miss the engine's own field. The entry test works on the package alone
 * and pins the names, order and constants that scripts depend on.
 */
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Animation.h"

#include "AnimatedObject.h"
#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimChannel.h"
#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Animation/AnimTrack.h"
#include "EngineCore/LowLevel/Core/CRC32.h"
#include "ScriptAPIEntryTexts.h"
#include "ScriptAPIFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// Object 2 (a) carries an animation controller whose bank holds the clip
// "Walk" at index 3 (key frames 10 to 40, a channel "hip" with translation
// and rotation tracks, a channel "head" with none); object 1 (o) has no
// controller.
class AIScriptAPI_AnimationTest : public AnimatedObject::Test<ScriptAPIFixture::Test>
{
protected:
    void SetUp() override
    {
        AnimatedObject::Test<ScriptAPIFixture::Test>::SetUp();
        // A fatal failure in the base set-up only returns from that function, so it has to be
        // asked for here before m_host and m_animated are used.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_Animation::GetInstance()));
        // The macro carries a fatal failure inside OpenWithUser up to this function; without it
        // the set-up would go on with a script that is not open.
        ASSERT_NO_FATAL_FAILURE(OpenWithUser());
        SetHandle("a", AIScriptHost::kHandleObject, m_animated);
    }
};

TEST(AIScriptAPI_AnimationEntriesTest, EntriesAndConstantsInTableOrder)
{
    const AIScriptAPI_Animation& package = AIScriptAPI_Animation::GetInstance();
    EXPECT_STREQ(package.GetName(), "animation");
    // The names are compared as one text joined by spaces, so an entry that is missing, added or
    // moved fails the test.
    EXPECT_EQ(ScriptAPIEntryTexts::FunctionNames(package),
        "setCurrentClip changeClip getCurrentClip setPlaybackSpeed getPlaybackSpeed setPlaybackLevel "
        "getPlaybackLevel setPlaybackKeyFrameBegin getPlaybackKeyFrameBegin setPlaybackKeyFrameEnd "
        "getPlaybackKeyFrameEnd setPlaybackMode getPlaybackMode setPlaybackBlendMode getPlaybackBlendMode "
        "setPlaybackCursor getPlaybackCursor matchPlaybackCursor setSkeletonScale getSkeletonScale "
        "setObjectChannel setObjectChannelUseTrack getObjectChannelUseTrack "
        "setObjectChannelUseTrackIncrementalUpdates getObjectChannelUseTrackIncrementalUpdates "
        "setObjectChannelUseTrackFullPlaybackLevels getObjectChannelUseTrackFullPlaybackLevels "
        "getClipKeyFrameRangeMin getClipKeyFrameRangeMax getClipChannelCount getClipChannelName "
        "getClipChannelHasTrack getClipName setPlaybackIgnoreNotAnimatedChannels "
        "getPlaybackIgnoreNotAnimatedChannels setPlaybackIgnoreIfCursorOutOfRange "
        "getPlaybackIgnoreIfCursorOutOfRange setPlaybackIgnoreJointsScaleTracks "
        "getPlaybackIgnoreJointsScaleTracks enablePlayback");
    // With the second argument true the list shrinks to changeClip, an entry that shares its
    // function pointer with setCurrentClip, as the next check shows.
    EXPECT_EQ(ScriptAPIEntryTexts::FunctionNames(package, true), "changeClip");
    EXPECT_EQ(ScriptAPIEntryTexts::Find(package, "changeClip")->function,
              ScriptAPIEntryTexts::Find(package, "setCurrentClip")->function);
    EXPECT_EQ(ScriptAPIEntryTexts::Constants(package),
              "kPlaybackModeOnce=0 kPlaybackModeOnceReversed=1 kPlaybackModeLoop=2 kPlaybackModeLoopReversed=3 "
              "kPlaybackModeLoopMirrored=4 kPlaybackBlendModeDefault=0 kPlaybackBlendModeAdditive=1 "
              "kTrackTypeTranslation=1 kTrackTypeRotation=2 kTrackTypeScale=3");
    const ScriptAPIFunction* level = ScriptAPIEntryTexts::Find(package, "setPlaybackLevel");
    EXPECT_STREQ(level->arguments, "hObject, nBlendLayer, nLevel, nFadeTime = 0.0");
    EXPECT_STREQ(ScriptAPIEntryTexts::Find(package, "getClipChannelCount")->returns, "nClipCount");
}

TEST_F(AIScriptAPI_AnimationTest, LayerSettersStoreWhatGettersReturn)
{
    // The rows share the layers and run from top to bottom. Matching layer 2 to layer 1 gives 12.5
    // only because the row before set that cursor, and the refused match with layer 8 must leave
    // the same 12.5. A level of 2 is cut to 1.
    const struct
    {
        const char* set;
        const char* get;
        const char* expected;
    } cases[] = {
        {"animation.setPlaybackSpeed(a, 1, -30)", "animation.getPlaybackSpeed(a, 1)", "-30"},
        {"animation.setPlaybackLevel(a, 1, 0.25)", "animation.getPlaybackLevel(a, 1)", "0.25"},
        {"animation.setPlaybackLevel(a, 1, 2)", "animation.getPlaybackLevel(a, 1)", "1"},
        // NaN was stored and spread into every blend of the layer.
        {"animation.setPlaybackLevel(a, 1, 0/0)", "animation.getPlaybackLevel(a, 1)", "0"},
        {"animation.setPlaybackKeyFrameEnd(a, 1, 50)", "animation.getPlaybackKeyFrameEnd(a, 1)", "50"},
        {"animation.setPlaybackKeyFrameBegin(a, 1, 5)", "animation.getPlaybackKeyFrameBegin(a, 1)", "5"},
        {"animation.setPlaybackMode(a, 1, animation.kPlaybackModeLoopMirrored)", "animation.getPlaybackMode(a, 1)",
         "4"},
        {"animation.setPlaybackBlendMode(a, 1, animation.kPlaybackBlendModeAdditive)",
         "animation.getPlaybackBlendMode(a, 1)", "1"},
        {"animation.setPlaybackCursor(a, 1, 12.5)", "animation.getPlaybackCursor(a, 1)", "12.5"},
        {"animation.matchPlaybackCursor(a, 2, 1)", "animation.getPlaybackCursor(a, 2)", "12.5"},
        // The other layer must be a layer too.
        {"animation.matchPlaybackCursor(a, 2, 8)", "animation.getPlaybackCursor(a, 2)", "12.5"},
        {"animation.setSkeletonScale(a, 7, 0.5)", "animation.getSkeletonScale(a, 7)", "0.5"},
        {"animation.setPlaybackIgnoreNotAnimatedChannels(a, 1, false)",
         "animation.getPlaybackIgnoreNotAnimatedChannels(a, 1)", "false"},
        {"animation.setPlaybackIgnoreIfCursorOutOfRange(a, 1, false)",
         "animation.getPlaybackIgnoreIfCursorOutOfRange(a, 1)", "false"},
        {"animation.setPlaybackIgnoreIfCursorOutOfRange(a, 1, true)",
         "animation.getPlaybackIgnoreIfCursorOutOfRange(a, 1)", "true"},
    };
    for (const auto& c : cases)
    {
        Run(c.set);
        EXPECT_EQ(Result(c.get), c.expected) << c.set;
    }
    // The getter has already answered false; this looks at the bit itself, which the setter has to
    // clear in the layer's flags.
    EXPECT_EQ(Layer(1).flags & AnimController::kLayerFlagIgnoreNotAnimatedChannels, 0);
}

TEST_F(AIScriptAPI_AnimationTest, LayersOutsideZeroToSevenAndObjectsWithoutController)
{
    // Held as a copy, so that a setter which bent layer 8 or -1 to layer 0 would show up as a
    // changed speed or level.
    const AnimController::BlendLayer before = Layer(0);
    // Layer 8 and -1: setters do nothing, getters give their defaults.
    for (const char* layer : {"8", "-1"})
    {
        const std::string l = layer;
        Run("animation.setPlaybackSpeed(a, " + l + ", 5)");
        Run("animation.setSkeletonScale(a, " + l + ", 3)");
        Run("animation.setPlaybackLevel(a, " + l + ", 1)");
        // The defaults are not all zero: a scale falls back to 1, the factor that changes nothing,
        // while the speed gives 0 and the flag false.
        EXPECT_EQ(Result("joined(animation.getPlaybackSpeed(a, " + l + "), animation.getSkeletonScale(a, " + l +
                         "), animation.getPlaybackIgnoreNotAnimatedChannels(a, " + l + "))"),
                  "0,1,false");
    }
    EXPECT_EQ(Layer(0).speed, before.speed);
    EXPECT_EQ(Layer(0).level, before.level);

    // A plain object: every getter its default, and no controller is made.
    const char* const getters =
        "joined(animation.getCurrentClip(o, 0), animation.getPlaybackSpeed(o, 0), animation.getSkeletonScale(o, 0), "
        "animation.getObjectChannelUseTrack(o, 1), animation.getClipName(o, 3), animation.getClipChannelCount(o, 3), "
        "animation.getPlaybackIgnoreJointsScaleTracks(o))";
    // The empty place between two commas is the clip name. Only the scale differs from zero, false
    // or empty, as it does for a layer out of range.
    EXPECT_EQ(Result(getters), "0,0,1,false,,0,false");
    Run("animation.setCurrentClip(o, 0, 3)");
    Run("animation.enablePlayback(o, false)");
    Run("animation.setObjectChannel(o, 'hip')");
    // The object tells of its controller twice, by the pointer and by a flag, so both must still
    // say that there is none after the three setters.
    EXPECT_EQ(m_object->GetAnimController(), nullptr);
    EXPECT_EQ(m_object->GetFlags() & Object::kFlagHasAnimController, 0u);
    // A handle of another kind counts as no object.
    EXPECT_EQ(Result("animation.getSkeletonScale(u, 0)"), "1");
}

TEST_F(AIScriptAPI_AnimationTest, ClipChangesTakeTheClipsRange)
{
    // Taking a new clip copies its key frames 10 to 40 into the layer and puts the cursor on the
    // first of them.
    Run("animation.setCurrentClip(a, 0, 3)");
    EXPECT_EQ(Results("animation.getCurrentClip(a, 0), animation.getPlaybackKeyFrameBegin(a, 0), "
                      "animation.getPlaybackKeyFrameEnd(a, 0), animation.getPlaybackCursor(a, 0)"),
              (std::vector<std::string>{"3", "10", "40", "10"}));
    // The layer's own clip again: range and cursor stay.
    Run("animation.setPlaybackCursor(a, 0, 20)");
    Run("animation.setPlaybackKeyFrameEnd(a, 0, 30)");
    // End 30 and cursor 20 differ from the clip's own 40 and 10, so taking the range a second time
    // would be seen in both.
    Run("animation.changeClip(a, 0, 3)");
    EXPECT_EQ(Results("animation.getPlaybackKeyFrameEnd(a, 0), animation.getPlaybackCursor(a, 0)"),
              (std::vector<std::string>{"30", "20"}));
    // The alias reaches the same binding.
    Run("animation.changeClip(a, 1, 3)");
    EXPECT_EQ(Layer(1).clipIndex, 3u);
    EXPECT_EQ(Layer(1).keyFrameEnd, 40u);
}

TEST_F(AIScriptAPI_AnimationTest, LevelFadesAtTheRateOfItsTime)
{
    // The rate expected below rests on this start: from 0 to 1 in 0.5 seconds is 1 / 0.5 = 2 per
    // second.
    ASSERT_EQ(Layer(2).level, 0.0f);
    Run("animation.setPlaybackLevel(a, 2, 1, 0.5)");
    EXPECT_FLOAT_EQ(Layer(2).levelRate, 2.0f);
    EXPECT_FLOAT_EQ(Layer(2).targetLevel, 1.0f);
    // The getter gives the level reached so far and not the target. No frame has passed since the
    // call, so it is still 0.
    EXPECT_EQ(Result("animation.getPlaybackLevel(a, 2)"), "0");
    // Below a microsecond the level is set at once.
    Run("animation.setPlaybackLevel(a, 2, 0.5, 0.0000001)");
    EXPECT_EQ(Result("animation.getPlaybackLevel(a, 2)"), "0.5");
    // Setting the level at once must also end the fade begun above. A rate left at 2 would go on
    // moving the level away from 0.5.
    EXPECT_EQ(Layer(2).levelRate, 0.0f);
}

TEST_F(AIScriptAPI_AnimationTest, ObjectChannelSwitchesByTrackType)
{
    Run("animation.setObjectChannel(a, 'hip')");
    EXPECT_STREQ(m_controller->GetObjectChannelName().GetBuffer(), "hip");
    // The controller keeps the CRC-32 of the name beside the name, and the two have to change
    // together.
    EXPECT_EQ(m_controller->GetObjectChannelID(), ComputeCRC32OfString("hip"));

    // Taken before the rows, whose flags are written as additions to it. A bit that is already set
    // here could not be seen to be cleared.
    const uint32_t base = m_controller->GetFlags();
    // Each row builds on the ones above. The use-track bits are inverted, set when a track is not
    // used: rotation off gives 0x10, scale off adds 0x20, and scale on takes 0x20 away again. Type
    // 4 is no track type and changes nothing. Then 0x40, 0x80 and 0x02 are added in turn, which
    // makes 0xd2.
    const struct
    {
        const char* call;
        uint32_t flags; // set afterwards, over the starting flags
    } cases[] = {
        {"animation.setObjectChannelUseTrack(a, animation.kTrackTypeRotation, false)", 0x10},
        {"animation.setObjectChannelUseTrack(a, animation.kTrackTypeScale, false)", 0x10 | 0x20},
        {"animation.setObjectChannelUseTrack(a, animation.kTrackTypeScale, true)", 0x10},
        {"animation.setObjectChannelUseTrack(a, 4, false)", 0x10},
        {"animation.setObjectChannelUseTrackIncrementalUpdates(a, animation.kTrackTypeTranslation, true)", 0x50},
        {"animation.setObjectChannelUseTrackIncrementalUpdates(a, animation.kTrackTypeRotation, false)", 0x50},
        {"animation.setObjectChannelUseTrackFullPlaybackLevels(a, animation.kTrackTypeTranslation, true)", 0xd0},
        {"animation.setPlaybackIgnoreJointsScaleTracks(a, true)", 0xd2},
    };
    for (const auto& c : cases)
    {
        Run(c.call);
        EXPECT_EQ(m_controller->GetFlags(), base | c.flags) << c.call;
    }
    // Reads back what the rows left behind: translation is still used because no row switched it
    // off, rotation is not, and type 5, which does not exist, answers false.
    EXPECT_EQ(Result("joined(animation.getObjectChannelUseTrack(a, 1), animation.getObjectChannelUseTrack(a, 2), "
                     "animation.getObjectChannelUseTrack(a, 5), "
                     "animation.getObjectChannelUseTrackIncrementalUpdates(a, 1), "
                     "animation.getObjectChannelUseTrackIncrementalUpdates(a, 2), "
                     "animation.getObjectChannelUseTrackFullPlaybackLevels(a, 1), "
                     "animation.getPlaybackIgnoreJointsScaleTracks(a))"),
              "true,false,false,true,false,true,true");
    Run("animation.enablePlayback(a, false)");
    EXPECT_EQ(m_controller->GetFlags() & AnimController::kFlagPlaybackEnabled, 0u);
}

TEST_F(AIScriptAPI_AnimationTest, ClipQueriesGoThroughTheBank)
{
    // Clips are asked for by their index in the bank, here 3, and channels by their place in the
    // clip. With two channels the places are 0 and 1, so place 2 gives an empty name.
    const struct
    {
        const char* call;
        const char* expected;
    } cases[] = {
        {"animation.getClipName(a, 3)", "Walk"},
        {"joined(animation.getClipKeyFrameRangeMin(a, 3), animation.getClipKeyFrameRangeMax(a, 3))", "10,40"},
        {"animation.getClipChannelCount(a, 3)", "2"},
        // Clip 0 is not in the bank.
        {"joined(animation.getClipName(a, 0), animation.getClipKeyFrameRangeMax(a, 0))", ",0"},
        {"animation.getClipChannelName(a, 3, 2)", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Result(c.call), c.expected) << c.call;

    // The channel that carries the tracks; the type's bit of its mask (rotation: 4).
    int hip = -1;
    // The order of the two channels is not taken for granted: hip is found by its name, and the
    // other channel is then 1 - hip.
    for (int i = 0; i < 2; ++i)
    {
        if (Result("animation.getClipChannelName(a, 3, " + std::to_string(i) + ")") == "hip")
            hip = i;
    }
    ASSERT_NE(hip, -1);
    // Each track type owns the bit of its number: translation 1 << 1 = 2 and rotation 1 << 2 = 4
    // make 6. Scale would be 1 << 3 = 8, which is absent.
    ASSERT_EQ(m_clip->GetChannelAt(static_cast<uint32_t>(hip))->GetTrackMask(), 0x6);
    const std::string channel = "a, 3, " + std::to_string(hip) + ", ";
    const std::string other = "a, 3, " + std::to_string(1 - hip) + ", ";
    // Type 33 is asked because a 32-bit shift that wraps would turn it into 33 - 32 = 1, the bit
    // of translation, which is set on this channel. The answer must be false all the same.
    EXPECT_EQ(Result("joined(animation.getClipChannelHasTrack(" + channel + "animation.kTrackTypeTranslation), "
                     "animation.getClipChannelHasTrack(" + channel + "animation.kTrackTypeRotation), "
                     "animation.getClipChannelHasTrack(" + channel + "animation.kTrackTypeScale), "
                     "animation.getClipChannelHasTrack(" + channel + "33), "
                     "animation.getClipChannelHasTrack(" + other + "animation.kTrackTypeRotation))"),
              "true,true,false,false,false");
}

} // namespace
