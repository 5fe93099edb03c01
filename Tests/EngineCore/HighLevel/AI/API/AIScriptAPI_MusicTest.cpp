#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Music.h"

#include "EngineCore/HighLevel/Scene/SceneMusicManager.h"
#include "EngineCore/Kernel/ContentDamage.h"
#include "EngineCore/LowLevel/Sound/SNDMusic.h"
#include "MusicScene.h"
#include "ScriptAPIFixture.h"
#include "SoundFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// Scripts reach s, a scene whose music table holds "a" at 0 and "b" at 1
// (four seconds of tone each), and "c", a music of the factory outside the
// table. The sound device runs on the null driver with its mixer held, so
// that positions stay where a play put them.
class AIScriptAPI_MusicTest : public MusicScene::Test<ScriptAPIFixture::Test>
{
protected:
    void SetUp() override
    {
        MusicScene::Test<ScriptAPIFixture::Test>::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_Music::GetInstance()));
        Begin();
        SetHandle("s", AIScriptHost::kHandleScene, m_scene);
        SetHandle("o", AIScriptHost::kHandleObject, m_object);
    }
};

TEST_F(AIScriptAPI_MusicTest, BadScenesDoNothingAndGiveTheDefaults)
{
    for (const char* scene : {"o", "handle(999)", "nil"})
    {
        const std::string s = scene;
        Run("music.play(" + s + ", 0, 0) music.playAdditional(" + s + ", 'c', 0) music.setVolume(" + s + ", 0.5, 0)");
        EXPECT_EQ(Results("music.getPlaybackProgress(" + s + "), music.playAdditional(" + s +
                          ", '', 0), music.getSpectrumLevel(" + s + ", 440)"),
                  (std::vector<std::string>{"0", "false", "0"}))
            << scene;
    }
    EXPECT_EQ(m_manager->GetNextMusic(), nullptr);
    EXPECT_EQ(Results("music.getSpectrumLevel(s, 440)"), std::vector<std::string>{"0"});
    EXPECT_EQ(Results("music.enableSpectrumAnalyzer(s, true)"), std::vector<std::string>{});
}

TEST_F(AIScriptAPI_MusicTest, PlayReadsTheInitialProgressOnlyFromExactlyFourArguments)
{
    const struct
    {
        const char* call;
        float progress;
    } cases[] = {
        {"music.play(s, 0, 0)", 0.0f},
        {"music.play(s, 0, 0, 0.5)", 0.5f},
        {"music.play(s, 0, 0, 0.5, 1)", 0.0f},
    };
    for (const auto& c : cases)
    {
        m_manager->StopAll();
        Run(c.call);
        EXPECT_EQ(m_manager->GetNextMusic(), m_musics[0]) << c.call;
        EXPECT_NEAR(std::stof(Result("music.getPlaybackProgress(s)")), c.progress, 0.02f) << c.call;
    }
    // The index being faded in again changes nothing: the channel stays.
    const int32_t channel = m_manager->GetNextChannel();
    ASSERT_NE(channel, -1);
    Run("music.play(s, 0, 3, 0.25)");
    EXPECT_EQ(m_manager->GetNextChannel(), channel);
    // Another index replaces it; -1 and stop fade to silence.
    Run("music.play(s, 1, 2)");
    EXPECT_EQ(m_manager->GetNextMusic(), m_musics[1]);
    Run("music.stop(s, 2)");
    EXPECT_EQ(m_manager->GetNextMusic(), nullptr);
}

TEST_F(AIScriptAPI_MusicTest, PlayAdditionalPlaysAnyMusicByName)
{
    EXPECT_EQ(Result("music.playAdditional(s, 'c', 1)"), "true");
    EXPECT_EQ(m_manager->GetNextMusic(), m_musics[2]);
    // The manager's reference and the test's, none left by the binding.
    EXPECT_EQ(m_musics[2]->GetReferenceCount(), 2u);
    // An unknown name leaves the music playing, and is no damaged content
    // for the run to fail on; an empty one stops it.
    const uint32_t damaged = ContentDamage::GetCount();
    EXPECT_EQ(Result("music.playAdditional(s, 'missing', 1)"), "false");
    EXPECT_EQ(m_manager->GetNextMusic(), m_musics[2]);
    EXPECT_EQ(ContentDamage::GetCount(), damaged);
    EXPECT_EQ(Result("music.playAdditional(s, '', 1)"), "true");
    EXPECT_EQ(m_manager->GetNextMusic(), nullptr);
    EXPECT_EQ(m_musics[2]->GetReferenceCount(), 1u);
}

TEST_F(AIScriptAPI_MusicTest, PauseResumeAndVolumeReachTheManager)
{
    Run("music.play(s, 0, 0) music.setVolume(s, 0.25, 2)");
    const int32_t channel = m_manager->GetNextChannel();
    ASSERT_NE(channel, -1);
    SNDDevice* device = m_kernel->GetSNDDevice();
    Run("music.pause(s, 1)");
    EXPECT_TRUE(device->IsChannelPaused(channel));
    Run("music.resume(s, 1)");
    EXPECT_FALSE(device->IsChannelPaused(channel));
    // The volume ramps from silence toward 0.25 over two seconds.
    m_manager->Update(1.0f);
    EXPECT_GT(m_manager->GetVolume(), 0.0f);
    EXPECT_LT(m_manager->GetVolume(), 0.25f);
    m_manager->Update(1.0f);
    EXPECT_NEAR(m_manager->GetVolume(), 0.25f, 1e-5f);
}

} // namespace
