// HUD interface sounds over a recording sound device: which channels are
// asked to play, pause and stop, and at which volumes fades leave them.
#include "EngineCore/HighLevel/HUD/HUDSoundPlayer.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "HUDFixture.h"

#include <map>

using namespace Orrery::EngineCore;

namespace {

// A device with numbered channels and a bank of a fixed count of sounds.
class RecordingPlayer : public HUDSoundPlayer
{
public:
    struct Channel
    {
        float volume = 0;
        bool loop = false;
        bool paused = false;
        bool playing = true;
    };
    uint32_t GetSoundCount(const SoundBank*) const override { return soundCount; }
    SNDSound* GetSound(const SoundBank*, uint32_t) const override { return reinterpret_cast<SNDSound*>(0x100); }
    int32_t PlaySound(SNDSound*, float volume, bool loop) override
    {
        if (suspended)
            return -1;
        channels[next] = Channel{volume, loop, false, true};
        ++plays;
        return next++;
    }
    bool IsSuspended() const override { return suspended; }
    void SetChannelVolume(int32_t c, float volume) override
    {
        if (Known(c))
            channels[c].volume = volume;
    }
    void SetChannelLoop(int32_t c, bool loop) override
    {
        if (Known(c))
            channels[c].loop = loop;
    }
    float GetChannelPlaybackProgress(int32_t c) const override { return Known(c) ? 0.5f : 0.0f; }
    bool IsChannelPlaying(int32_t c) const override { return Known(c) && channels.at(c).playing; }
    bool IsChannelPaused(int32_t c) const override { return Known(c) && channels.at(c).paused; }
    void PauseChannel(int32_t c, bool pause) override
    {
        if (Known(c))
            channels[c].paused = pause;
    }
    bool StopChannel(int32_t c) override
    {
        if (!Known(c) || !channels[c].playing)
            return false;
        channels[c].playing = false;
        return true;
    }
    bool Known(int32_t c) const { return !suspended && channels.count(c) != 0; }

    std::map<int32_t, Channel> channels;
    uint32_t soundCount = 3;
    int32_t next = 0;
    int plays = 0;
    bool suspended = false;
};

class HUDTreeSoundTest : public HUDFixture::Test
{
protected:
    void SetUp() override
    {
        HUDFixture::Test::SetUp();
        m_tree->SetSoundPlayer(&m_player);
        m_bank = Memory::New<SoundBank>(kMemCategorySounds);
        m_tree->SetSoundBank(m_bank);
    }
    void TearDown() override
    {
        m_tree->SetSoundBank(nullptr);
        m_bank->Release();
        HUDFixture::Test::TearDown();
    }
    void Frames(int count, float dt = 0.1f)
    {
        for (int i = 0; i < count; ++i)
            m_tree->Update(dt);
    }
    RecordingPlayer::Channel& Channel(uint32_t index) { return m_player.channels[m_tree->GetSoundInfo(index).channel]; }

    RecordingPlayer m_player;
    SoundBank* m_bank = nullptr;
};

TEST_F(HUDTreeSoundTest, PlayingNeedsABankIndexAndDoesNothingWhilePlaying)
{
    m_tree->PlaySound(3, 1.0f, false, 0.0f);
    EXPECT_EQ(m_player.plays, 0);
    EXPECT_EQ(m_tree->GetSoundInfoCount(), 0u);
    m_tree->PlaySound(1, 0.5f, true, 0.0f);
    ASSERT_TRUE(m_tree->IsSoundPlaying(1));
    EXPECT_FALSE(m_tree->IsSoundPlaying(0));
    EXPECT_FLOAT_EQ(Channel(1).volume, 0.5f);
    EXPECT_TRUE(Channel(1).loop);
    EXPECT_FLOAT_EQ(m_tree->GetSoundPlaybackProgress(1), 0.5f);
    m_tree->PlaySound(1, 0.9f, false, 0.0f);
    EXPECT_EQ(m_player.plays, 1);
    EXPECT_FLOAT_EQ(Channel(1).volume, 0.5f);

    // A sound that ended by itself is noticed at the next fade step.
    Channel(1).playing = false;
    Frames(1);
    EXPECT_FALSE(m_tree->IsSoundPlaying(1));
    m_tree->PlaySound(1, 0.9f, false, 0.0f);
    EXPECT_EQ(m_player.plays, 2);
}

TEST_F(HUDTreeSoundTest, AFadeInReachesTheVolumeAfterItsTime)
{
    m_tree->PlaySound(0, 0.8f, false, 1.0f);
    EXPECT_EQ(Channel(0).volume, 0.0f); // starts silent
    Frames(5);
    EXPECT_NEAR(Channel(0).volume, 0.4f, 1e-5f);
    Frames(4);
    EXPECT_LT(Channel(0).volume, 0.8f);
    Frames(1);
    EXPECT_FLOAT_EQ(Channel(0).volume, 0.8f);
    EXPECT_EQ(m_tree->GetSoundInfo(0).fadeSpeed, 0.0f);
}

TEST_F(HUDTreeSoundTest, AFadingPauseWaitsForSilenceAndAResumeFadesBack)
{
    m_tree->PlaySound(0, 1.0f, false, 0.0f);
    m_tree->PauseSound(0, 1.0f);
    Frames(5);
    EXPECT_FALSE(Channel(0).paused);
    EXPECT_NEAR(Channel(0).volume, 0.5f, 1e-5f);
    // Resuming during the fade cancels the pause and fades back up.
    m_tree->ResumeSound(0, 0.5f);
    Frames(5);
    EXPECT_FALSE(Channel(0).paused);
    EXPECT_FLOAT_EQ(Channel(0).volume, 1.0f);

    m_tree->PauseSound(0, 0.2f);
    Frames(2);
    EXPECT_TRUE(Channel(0).paused);
    EXPECT_TRUE(m_tree->IsSoundPaused(0));
    EXPECT_EQ(Channel(0).volume, 0.0f);
    m_tree->ResumeSound(0, 0.0f);
    EXPECT_FALSE(Channel(0).paused);
    EXPECT_FLOAT_EQ(Channel(0).volume, 1.0f);
}

TEST_F(HUDTreeSoundTest, SetSoundVolumeDuringAFadeOutKeepsTheFade)
{
    m_tree->PlaySound(2, 1.0f, false, 0.0f);
    const int32_t channel = m_tree->GetSoundInfo(2).channel;
    m_tree->StopSound(2, 1.0f);
    Frames(2);
    m_tree->SetSoundVolume(2, 0.9f);
    EXPECT_FLOAT_EQ(Channel(2).volume, 0.9f);
    Frames(1);
    EXPECT_NEAR(Channel(2).volume, 0.8f, 1e-5f);
    Frames(9);
    EXPECT_FALSE(m_tree->IsSoundPlaying(2));
    EXPECT_FALSE(m_player.channels[channel].playing);
}

TEST_F(HUDTreeSoundTest, StopAllFadesThenStopsOrStopsAtOnceAndEmptiesTheTable)
{
    m_tree->PlaySound(0, 1.0f, false, 0.0f);
    m_tree->PlaySound(1, 1.0f, false, 0.0f);
    m_tree->StopAllSounds(0.5f);
    EXPECT_EQ(m_tree->GetSoundInfoCount(), 2u);
    Frames(4);
    EXPECT_TRUE(m_player.channels[0].playing && m_player.channels[1].playing);
    Frames(2);
    EXPECT_FALSE(m_player.channels[0].playing || m_player.channels[1].playing);
    EXPECT_FALSE(m_tree->IsSoundPlaying(0) || m_tree->IsSoundPlaying(1));

    m_tree->PlaySound(1, 1.0f, false, 0.0f);
    m_tree->StopAllSounds(0.0f);
    EXPECT_FALSE(m_player.channels[2].playing);
    EXPECT_EQ(m_tree->GetSoundInfoCount(), 0u);
}

TEST_F(HUDTreeSoundTest, ChangingTheBankStopsItsSoundsAtOnce)
{
    m_tree->PlaySound(0, 1.0f, true, 0.0f);
    SoundBank* other = Memory::New<SoundBank>(kMemCategorySounds);
    m_tree->SetSoundBank(other);
    other->Release();
    EXPECT_FALSE(m_player.channels[0].playing);
    EXPECT_EQ(m_tree->GetSoundInfoCount(), 0u);
    EXPECT_EQ(m_tree->GetSoundBank(), other);
}

TEST_F(HUDTreeSoundTest, ASuspendedDeviceSkipsFadesAndStopAll)
{
    m_tree->PlaySound(0, 1.0f, false, 1.0f);
    m_player.suspended = true;
    Frames(5);
    m_tree->StopAllSounds(0.0f);
    m_player.suspended = false;
    EXPECT_EQ(Channel(0).volume, 0.0f);
    EXPECT_TRUE(Channel(0).playing);
    EXPECT_EQ(m_tree->GetSoundInfoCount(), 1u);
}

TEST(HUDSoundPlayerTest, TheShippedPlayerAnswersAsAnEmptyBankAndAnIdleDevice)
{
    HUDSoundPlayer& player = HUDSoundPlayer::GetDefault();
    EXPECT_EQ(player.GetSoundCount(nullptr), 0u);
    EXPECT_EQ(player.PlaySound(nullptr, 1.0f, false), -1);
    EXPECT_FALSE(player.IsChannelPlaying(0));
    EXPECT_FALSE(player.StopChannel(0));
}

} // namespace
