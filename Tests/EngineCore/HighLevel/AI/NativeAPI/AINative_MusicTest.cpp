// The music natives through the native table.
#include "EngineCore/HighLevel/Scene/SceneMusicManager.h"
#include "EngineCore/Kernel/ContentDamage.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Sound/SNDMusic.h"
#include "MusicScene.h"
#include "NativeFixture.h"
#include "SoundFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orrery::EngineCore;
using namespace NativeFixture;

namespace {

// m_scene's music table holds "a" at 0 and "b" at 1 (four seconds of tone
// each); "c" is a music of the factory outside the table. The sound device
// runs on the null driver with its mixer held, so that positions stay where
// a play put them.
class AINative_MusicTest : public MusicScene::Test<NativeFixture::Test>
{
protected:
    // The base set-up builds the scene, the musics and the device. Begin comes last because it
    // opens the script call from which the natives are called, and that needs the rest in place.
    void SetUp() override
    {
        MusicScene::Test<NativeFixture::Test>::SetUp();
        // A failed ASSERT in the base set-up only returns from that function, so it has to be
        // asked for here, or Begin would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        Begin();
    }

    Value SceneHandle() { return Handle(AIScriptHost::kHandleScene, m_scene); }
    // Reads the position through the native itself. Call gives the result as text, and std::stof
    // throws if that text does not start with a number, as with "nil".
    float Progress() { return std::stof(Call("music.getPlaybackProgress", {SceneHandle()})); }
};

TEST_F(AINative_MusicTest, PlayReadsTheInitialProgressOnlyFromExactlyFourArguments)
{
    // The rows differ in the count passed, or in the index; the values behind them are otherwise
    // the same.
    const struct
    {
        const char* what;
        float index;
        int32_t count;
        float progress;
    } cases[] = {
        {"three arguments", 0.0f, 3, 0.0f},
        {"four arguments", 0.0f, 4, 0.5f},
        {"five arguments", 0.0f, 5, 0.0f},
        {"index -1 is music 0", -1.0f, 4, 0.5f},
    };
    for (const auto& c : cases)
    {
        // Without this the next music of the row before would still be set, and the check of
        // GetNextMusic would prove nothing.
        m_manager->StopAll();
        // Five values are in the array in each row, while c.count tells the native how many there
        // are. With a count of 3 the 0.5 still lies in fourth place, so a native that read past
        // its count would show 0.5 instead of 0.
        CallNativeWithCount("music.play", {SceneHandle(), Number(c.index), Number(0.0f), Number(0.5f), Number(1.0f)},
                            c.count);
        EXPECT_EQ(m_returned, 0);
        EXPECT_EQ(m_manager->GetNextMusic(), m_musics[0]) << c.what;
        EXPECT_NEAR(Progress(), c.progress, 0.02f) << c.what;
    }
    Call("music.play", {SceneHandle(), Number(1.0f), Number(2.0f)});
    EXPECT_EQ(m_manager->GetNextMusic(), m_musics[1]);
    // The next music is cleared by the call itself: no Update runs between this and the check,
    // although 2 is passed along.
    Call("music.stop", {SceneHandle(), Number(2.0f)});
    EXPECT_EQ(m_manager->GetNextMusic(), nullptr);
}

TEST_F(AINative_MusicTest, PlayAdditionalPlaysAnyMusicByName)
{
    EXPECT_EQ(Call("music.playAdditional", {SceneHandle(), Text("c"), Number(1.0f)}), "true");
    EXPECT_EQ(m_manager->GetNextMusic(), m_musics[2]);
    // The manager's reference and the test's: the look-up's is released.
    EXPECT_EQ(m_musics[2]->GetReferenceCount(), 2u);
    // An unknown name leaves the music playing and is no damaged content.
    const uint32_t damaged = ContentDamage::GetCount();
    EXPECT_EQ(Call("music.playAdditional", {SceneHandle(), Text("missing"), Number(1.0f)}), "false");
    EXPECT_EQ(m_manager->GetNextMusic(), m_musics[2]);
    EXPECT_EQ(ContentDamage::GetCount(), damaged);
    // No name or an empty one stops it.
    for (const Value& none : {Text(""), Nil(), Boolean(true)})
    {
        // Music 0 is started anew in each round, so that the nullptr below comes from this round's
        // call and not from the one before.
        Call("music.play", {SceneHandle(), Number(0.0f), Number(0.0f)});
        EXPECT_EQ(Call("music.playAdditional", {SceneHandle(), none, Number(1.0f)}), "true") << Describe(none);
        EXPECT_EQ(m_manager->GetNextMusic(), nullptr) << Describe(none);
    }
    // The manager has let go of "c", which leaves the test's own reference.
    EXPECT_EQ(m_musics[2]->GetReferenceCount(), 1u);
}

TEST_F(AINative_MusicTest, PauseResumeAndVolumeReachTheManager)
{
    Call("music.play", {SceneHandle(), Number(0.0f), Number(0.0f)});
    Call("music.setVolume", {SceneHandle(), Number(0.25f), Number(2.0f)});
    const int32_t channel = m_manager->GetNextChannel();
    // -1 means that no channel plays the music. The test stops here then, because the channel
    // number is handed to the device below.
    ASSERT_NE(channel, -1);
    SNDDevice* device = m_kernel->GetSNDDevice();
    Call("music.pause", {SceneHandle(), Number(1.0f)});
    EXPECT_TRUE(device->IsChannelPaused(channel));
    Call("music.resume", {SceneHandle(), Number(1.0f)});
    EXPECT_FALSE(device->IsChannelPaused(channel));
    // The volume ramps from silence toward 0.25 over two seconds.
    m_manager->Update(1.0f);
    // One of the two seconds has passed, so the volume has to lie strictly between the two ends;
    // the exact shape of the ramp is left open.
    EXPECT_GT(m_manager->GetVolume(), 0.0f);
    EXPECT_LT(m_manager->GetVolume(), 0.25f);
    m_manager->Update(1.0f);
    EXPECT_NEAR(m_manager->GetVolume(), 0.25f, 1e-5f);
}

TEST_F(AINative_MusicTest, BadScenesDoNothingAndGiveTheDefaults)
{
    // Gives a state in which a change would show: music 0 from the middle, on a known channel. The
    // end of the test compares against it.
    Call("music.play", {SceneHandle(), Number(0.0f), Number(0.0f), Number(0.5f)});
    const int32_t channel = m_manager->GetNextChannel();
    ASSERT_NE(channel, -1);
    ExpectBadHandlesGive("music.getPlaybackProgress", {SceneHandle()}, 0, "0");
    // With a good scene both forms answer true, the empty name by stopping and "c" by starting.
    // The false therefore comes from the scene handle alone.
    ExpectBadHandlesGive("music.playAdditional", {SceneHandle(), Text(""), Number(0.0f)}, 0, "false");
    ExpectBadHandlesGive("music.playAdditional", {SceneHandle(), Text("c"), Number(0.0f)}, 0, "false");
    // The values in rest are valid ones, so the bad handle put in front of them is the one reason
    // for a setter to do nothing.
    const struct
    {
        const char* name;
        std::vector<Value> rest;
    } setters[] = {
        {"music.play", {Number(1.0f), Number(0.0f), Number(0.0f)}},
        {"music.stop", {Number(0.0f)}},
        {"music.setVolume", {Number(0.5f), Number(0.0f)}},
        {"music.pause", {Number(0.0f)}},
    };
    for (const auto& setter : setters)
    {
        for (const Value& bad : BadHandles())
        {
            std::vector<Value> in{bad};
            in.insert(in.end(), setter.rest.begin(), setter.rest.end());
            // Called through the slot because the argument list is put together at run time, and
            // because the raw result count of 0 is what is checked.
            EXPECT_EQ(m_natives.GetSlot(SlotOf(setter.name))(static_cast<int32_t>(in.size()), in.data(), m_results), 0)
                << setter.name;
        }
    }
    EXPECT_EQ(m_manager->GetNextMusic(), m_musics[0]);
    EXPECT_EQ(m_manager->GetNextChannel(), channel);
    EXPECT_FALSE(m_kernel->GetSNDDevice()->IsChannelPaused(channel));
    // A volume of 0.5 let in by setVolume would show after this step, since its ramp time is 0.
    m_manager->Update(1.0f);
    EXPECT_EQ(m_manager->GetVolume(), 1.0f);
    EXPECT_NEAR(Progress(), 0.5f, 0.02f);
}

} // namespace
