#include "ResourceFixture.h"
#include "SoundFixture.h"

#include "EngineCore/HighLevel/Scene/SceneMusicManager.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Sound/OpenAL/AudioBackend_OpenAL.h"
#include "EngineCore/LowLevel/Sound/SNDMusic.h"

#include <AL/al.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// A manager on its own over the Kernel's sound device (null driver, mixer
// held), with musics loaded through the factory. Channel volumes are read
// back as the sources' gains.
class SceneMusicManagerTest : public ResourceFixture::Test
{
protected:
    void SetUp() override
    {
        ResourceFixture::Test::SetUp();
        if (HasFatalFailure())
            return;
        m_device = m_kernel->GetSNDDevice();
        ASSERT_TRUE(SoundFixture::InitOnNullDriver(m_device));
        ASSERT_TRUE(SoundFixture::HoldMixing(true));
        const std::string ogg = SoundFixture::MakeOgg(m_scratch, 22050, 1, 22050);
        ASSERT_FALSE(ogg.empty());
        for (const char* name : {"a", "b", "c"})
        {
            WriteHomeFile(std::string("Resources/Musics/") + name + ".mus", ogg);
            m_musics.push_back(static_cast<SNDMusic*>(
                m_factory->GetResource(kResourceTypeMusic, String(name), String(), false)));
            ASSERT_NE(m_musics.back(), nullptr);
        }
        m_manager = Memory::New<SceneMusicManager>(kMemCategorySounds);
        for (uint32_t i = 0; i < m_musics.size(); ++i)
            m_manager->SetMusicAt(i, m_musics[i]);
        // Full volume at once, so that the fades alone move the gains.
        m_manager->SetVolume(1.0f, 0.0f);
        m_manager->Update(0.0f);
    }
    void TearDown() override
    {
        Memory::Delete(m_manager);
        for (SNDMusic* music : m_musics)
        {
            // The test's own: nothing else may hold one.
            EXPECT_EQ(music->GetReferenceCount(), 1u) << music->GetName().GetBuffer();
            music->Release();
        }
        ResourceFixture::Test::TearDown();
    }

    static float Gain(int32_t channel)
    {
        if (channel == -1)
            return -1.0f;
        ALfloat gain = -1.0f;
        alGetSourcef(AudioBackend_OpenAL::GetInstance().GetSourceName(channel & 0xFF), AL_GAIN, &gain);
        return gain;
    }

    SNDDevice* m_device = nullptr;
    SceneMusicManager* m_manager = nullptr;
    std::vector<SNDMusic*> m_musics;
};

TEST_F(SceneMusicManagerTest, ANewManagerRampsItsVolumeFromSilence)
{
    SceneMusicManager fresh;
    EXPECT_FLOAT_EQ(fresh.GetVolume(), 0.0f);
    for (float expected : {0.5f, 1.0f, 1.0f})
    {
        fresh.Update(0.25f);
        EXPECT_NEAR(fresh.GetVolume(), expected, 1e-5f);
    }
}

TEST_F(SceneMusicManagerTest, CrossFadesRiseAndFallLinearlyThenHandOver)
{
    m_manager->Play(0, 2.0f);
    const int32_t incoming = m_manager->GetNextChannel();
    ASSERT_NE(incoming, -1);
    // Each update sets the gains of the elapsed fraction, then advances it.
    for (float k : {0.0f, 0.25f, 0.5f, 0.75f})
    {
        m_manager->Update(0.5f);
        EXPECT_NEAR(Gain(incoming), k, 1e-5f);
    }
    m_manager->Update(0.5f);
    EXPECT_EQ(m_manager->GetCurrentMusic(), m_musics[0]);
    EXPECT_EQ(m_manager->GetNextMusic(), m_musics[0]);
    EXPECT_EQ(m_manager->GetCurrentChannel(), incoming);
    EXPECT_EQ(m_manager->GetNextChannel(), -1);
    m_manager->Update(0.1f);
    EXPECT_NEAR(Gain(incoming), 1.0f, 1e-5f);
    // Playing what plays changes nothing.
    m_manager->Play(0, 5.0f);
    EXPECT_EQ(m_manager->GetCurrentChannel(), incoming);
    EXPECT_EQ(m_manager->GetNextChannel(), -1);

    // Fading to silence: down over one second, then the channel stops.
    m_manager->Play(-1, 1.0f);
    for (float gain : {1.0f, 0.5f})
    {
        m_manager->Update(0.5f);
        EXPECT_NEAR(Gain(incoming), gain, 1e-5f);
    }
    m_manager->Update(0.5f);
    EXPECT_EQ(m_manager->GetCurrentMusic(), nullptr);
    EXPECT_EQ(m_manager->GetCurrentChannel(), -1);
    EXPECT_FALSE(m_device->IsChannelPlaying(incoming));
}

TEST_F(SceneMusicManagerTest, ASecondPlayMidFadeReplacesTheIncomingMusicAndRestartsTheFade)
{
    m_manager->Play(0, 0.0f);
    m_manager->Update(0.0f);
    const int32_t playing = m_manager->GetCurrentChannel();
    ASSERT_NE(playing, -1);
    m_manager->Play(1, 1.0f);
    const int32_t first = m_manager->GetNextChannel();
    m_manager->Update(0.5f);
    m_manager->Update(0.1f);
    EXPECT_NEAR(Gain(playing), 0.5f, 1e-5f);
    m_manager->Play(2, 1.0f);
    EXPECT_FALSE(m_device->IsChannelPlaying(first));
    EXPECT_EQ(m_manager->GetNextMusic(), m_musics[2]);
    m_manager->Update(0.25f);
    EXPECT_NEAR(Gain(playing), 1.0f, 1e-5f);
    EXPECT_NEAR(Gain(m_manager->GetNextChannel()), 0.0f, 1e-5f);
    // Stopping everything leaves only the table's references (checked at
    // tear-down), and pausing nothing does nothing.
    m_manager->StopAll();
    EXPECT_EQ(m_manager->GetCurrentChannel(), -1);
    EXPECT_EQ(m_manager->GetNextChannel(), -1);
    m_manager->Pause(true);
    EXPECT_FLOAT_EQ(m_manager->GetVolume(), 0.0f);
}

TEST_F(SceneMusicManagerTest, CompletedFadesHoldTheirOwnReferences)
{
    // Each completion used to leave the current music without a reference
    // of its own, so the releases that followed freed a music still held.
    for (int32_t index : {0, 1, 0, -1, 2})
    {
        m_manager->Play(index, 0.0f);
        m_manager->Update(0.0f);
        m_manager->Update(0.0f);
    }
    EXPECT_EQ(m_musics[2]->GetReferenceCount(), 4u);
    m_manager->ReleaseMusics();
    EXPECT_EQ(m_manager->GetMusicCount(), 0u);
    for (uint32_t i = 0; i < m_musics.size(); ++i)
        m_manager->SetMusicAt(i, m_musics[i]);
}

TEST_F(SceneMusicManagerTest, PayloadsKeepEachMusicAtItsIndex)
{
    // An empty second name leaves index 1 empty, and saving writes the gap.
    File out;
    ASSERT_TRUE(out.OpenForSave(m_scratch.File("music.bin").c_str(), true, 0));
    out.WriteUInt8(1).WriteUInt32(3).WriteString(String("a")).WriteString(String()).WriteString(String("c"));
    out.Close();
    SceneMusicManager loaded;
    File in;
    ASSERT_TRUE(in.OpenForLoad(m_scratch.File("music.bin").c_str(), true, "", false, 0, false));
    ASSERT_TRUE(loaded.Load(in));
    in.Close();
    EXPECT_EQ(loaded.GetMusicAt(0), m_musics[0]);
    EXPECT_EQ(loaded.GetMusicAt(1), nullptr);
    EXPECT_EQ(loaded.GetMusicAt(2), m_musics[2]);
    loaded.Play(1, 0.0f);
    EXPECT_EQ(loaded.GetNextMusic(), nullptr);

    ASSERT_TRUE(out.OpenForSave(m_scratch.File("again.bin").c_str(), true, 0));
    loaded.Save(out);
    out.Close();
    SceneMusicManager reloaded;
    ASSERT_TRUE(in.OpenForLoad(m_scratch.File("again.bin").c_str(), true, "", false, 0, false));
    reloaded.Load(in);
    in.Close();
    EXPECT_EQ(reloaded.GetMusicAt(2), m_musics[2]);
    EXPECT_EQ(reloaded.GetMusicAt(1), nullptr);

    // A count past the bytes left reads what is there.
    ASSERT_TRUE(out.OpenForSave(m_scratch.File("forged.bin").c_str(), true, 0));
    out.WriteUInt8(1).WriteUInt32(0xFFFFFFFF).WriteString(String("b"));
    out.Close();
    SceneMusicManager forged;
    ASSERT_TRUE(in.OpenForLoad(m_scratch.File("forged.bin").c_str(), true, "", false, 0, false));
    EXPECT_TRUE(forged.Load(in));
    in.Close();
    EXPECT_EQ(forged.GetMusicCount(), 1u);
    EXPECT_EQ(forged.GetMusicAt(0), m_musics[1]);

    ResourceRefList list;
    EXPECT_TRUE(loaded.CollectReferencedResources(kResourceTypeAll, list, false));
    EXPECT_EQ(list.GetCount(), 2u);
}

TEST_F(SceneMusicManagerTest, ProgressAndPauseFollowTheIncomingChannel)
{
    EXPECT_FLOAT_EQ(m_manager->GetPlaybackProgress(), 0.0f);
    m_manager->Pause(true);
    // The start position is a fraction of the music's length.
    m_manager->Play(0, 1.0f, 0.5f);
    const int32_t channel = m_manager->GetNextChannel();
    ASSERT_NE(channel, -1);
    EXPECT_NEAR(m_manager->GetPlaybackProgress(), 0.5f, 0.01f);
    m_manager->Pause(true);
    EXPECT_TRUE(m_device->IsChannelPaused(channel));
    m_manager->Pause(false);
    EXPECT_FALSE(m_device->IsChannelPaused(channel));
    EXPECT_TRUE(m_device->IsChannelPlaying(channel));
    EXPECT_EQ(m_manager->GetNextChannel(), channel);
}

TEST_F(SceneMusicManagerTest, ReverbPresetsTheDeviceRefusesAreNotKept)
{
    EXPECT_TRUE(m_manager->SetReverbPreset(0));
    const bool accepted = m_device->SetReverbPreset(3);
    EXPECT_EQ(m_manager->SetReverbPreset(3), accepted);
    EXPECT_EQ(m_manager->GetReverbPreset(), accepted ? 3 : 0);
    EXPECT_FALSE(m_manager->SetReverbPreset(-12345));
    EXPECT_EQ(m_manager->GetReverbPreset(), accepted ? 3 : 0);
    EXPECT_FLOAT_EQ(m_manager->GetSpectrumLevel(440.0f), 0.0f);
}

// A reading of the music's position in a frame: the monotonic clock (s)
// and the device clock as the back-end reads it, less its latency (what the
// device has played, ns), just before and just after it, and the progress
// read between.
struct Reading
{
    double before = 0.0;
    double after = 0.0;
    int64_t heardBefore = 0;
    int64_t heardAfter = 0;
    float progress = 0.0f;
};

// A four-second stereo music on a mixer that runs in real time, played and
// read in frames paced at 120 a second as a game's are: each frame refills
// the streams (the device's update), steps the manager and reads the
// position.
class SceneMusicClockTest : public SceneMusicManagerTest
{
protected:
    static constexpr double kFramePeriod = 1.0 / 120.0;

    void SetUp() override
    {
        SceneMusicManagerTest::SetUp();
        if (HasFatalFailure())
            return;
        const std::string ogg = SoundFixture::MakeOgg(m_scratch, 4 * 44100, 2, 44100);
        ASSERT_FALSE(ogg.empty());
        WriteHomeFile("Resources/Musics/long.mus", ogg);
        m_long = static_cast<SNDMusic*>(m_factory->GetResource(kResourceTypeMusic, String("long"), String(), false));
        ASSERT_NE(m_long, nullptr);
        ASSERT_NEAR(m_long->GetLength(), 4.0f, 0.01f);
        m_alDevice = SoundFixture::CurrentDevice();
        ASSERT_TRUE(m_alDevice && alcIsExtensionPresent(m_alDevice, "ALC_SOFT_device_clock"));
        m_getInt64 =
            reinterpret_cast<LPALCGETINTEGER64VSOFT>(alcGetProcAddress(m_alDevice, "alcGetInteger64vSOFT"));
        ASSERT_NE(m_getInt64, nullptr);
        ASSERT_TRUE(SoundFixture::HoldMixing(false));
        m_start = std::chrono::steady_clock::now();
        m_deadline = m_start;
    }
    void TearDown() override
    {
        if (m_manager)
            m_manager->StopAll();
        if (m_long)
            m_long->Release();
        SceneMusicManagerTest::TearDown();
    }

    double Seconds() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    }

    // The device clock less its latency (ns), as the back-end reads them.
    int64_t Heard() const
    {
        ALCint64SOFT values[2] = {0, 0};
        m_getInt64(m_alDevice, ALC_DEVICE_CLOCK_LATENCY_SOFT, 2, values);
        return values[0] - std::max<ALCint64SOFT>(values[1], 0);
    }

    // One paced frame; its reading.
    Reading Frame()
    {
        m_deadline += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(kFramePeriod));
        std::this_thread::sleep_until(m_deadline);
        // A frame the machine delayed is not made up for: the next one is a
        // period after this one.
        m_deadline = std::max(m_deadline, std::chrono::steady_clock::now());
        m_device->Update(Vector3(0, 0, 0), Vector3(0, 0, -1), Vector3(0, 1, 0));
        m_manager->Update(static_cast<float>(kFramePeriod));
        Reading reading;
        reading.before = Seconds();
        reading.heardBefore = Heard();
        reading.progress = m_manager->GetPlaybackProgress();
        reading.heardAfter = Heard();
        reading.after = Seconds();
        return reading;
    }

    // Frames for that many seconds; their readings.
    std::vector<Reading> Frames(double seconds)
    {
        std::vector<Reading> readings;
        const double end = Seconds() + seconds;
        while (Seconds() < end)
            readings.push_back(Frame());
        return readings;
    }

    // Seconds of music at a reading, counting the passes of the loop by what
    // the device played since the last reading: the pass that puts the
    // music nearest to where the last one stood plus that.
    double MusicSeconds(const Reading& reading)
    {
        const double length = m_long->GetLength();
        const double at = static_cast<double>(reading.progress) * length;
        double music = at;
        if (m_lastMusic >= 0.0)
        {
            const double expected = m_lastMusic + static_cast<double>(reading.heardAfter - m_lastHeard) * 1e-9;
            music = at + std::floor((expected - at) / length + 0.5) * length;
        }
        m_lastMusic = music;
        m_lastHeard = reading.heardAfter;
        return music;
    }

    SNDMusic* m_long = nullptr;
    ALCdevice* m_alDevice = nullptr;
    LPALCGETINTEGER64VSOFT m_getInt64 = nullptr;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_deadline;
    double m_lastMusic = -1.0;
    int64_t m_lastHeard = 0;
};

// The position used to move once per mix (1,024 samples, 23 ms), so most
// frames of a 120-a-second game read no change. Read every frame for 10 s,
// through two passes of the loop, it stands (the music's start aside) at or
// past what the device has played, and at most a mix period and 10 ms past
// it: the device clock is read just before and just after, each bound
// taking the one in its favour. It changes on at least 90 % of the frames
// but those the device stalled through, on which it holds: the device clock
// did not move since the last frame, which already found the device more
// than that lead behind the monotonic clock (past its smallest lag). Such
// frames may be at most half, or the figure tells nothing. The frames run a
// second before the music plays, as a game's do from its start: each
// frame's refill shows the device clock to the mapping.
TEST_F(SceneMusicClockTest, AMusicsPositionMovesEveryFrameAndKeepsToTheClock)
{
    ASSERT_TRUE(AudioBackend_OpenAL::GetInstance().HasSourceClock());
    Frames(1.0);
    m_manager->PlayMusic(m_long, 0.0f, 0.0f);
    std::vector<Reading> readings = Frames(10.0);
    // From the first frame whose position moved: before it, nothing is heard.
    size_t first = 0;
    while (first < readings.size() && readings[first].progress == readings[0].progress)
        ++first;
    ASSERT_LT(first, readings.size() / 10) << "the music was not heard in the first second";
    // The mix period: the smallest step of the device clock, which moves a
    // whole number of them at a time.
    int64_t period = 0;
    double lowestLag = 1e9;
    for (size_t i = 0; i < readings.size(); ++i)
    {
        const Reading& r = readings[i];
        const int64_t step = i > 0 ? r.heardBefore - readings[i - 1].heardAfter : 0;
        for (int64_t s : {step, r.heardAfter - r.heardBefore})
            period = s > 0 && (period == 0 || s < period) ? s : period;
        lowestLag = std::min(lowestLag, (r.before + r.after) / 2.0 - static_cast<double>(r.heardAfter) * 1e-9);
    }
    ASSERT_GT(period, 0);
    ASSERT_LT(period, 100000000);
    const double lead = static_cast<double>(period) * 1e-9 + 0.010;
    size_t changes = 0, stalls = 0;
    double highest = -1e9, lowest = 1e9;
    for (size_t i = first; i < readings.size(); ++i)
    {
        const Reading& r = readings[i];
        const double music = MusicSeconds(r);
        lowest = std::min(lowest, music - static_cast<double>(r.heardBefore) * 1e-9);
        highest = std::max(highest, music - static_cast<double>(r.heardAfter) * 1e-9);
        if (i == first)
        {
            ++changes;
            continue;
        }
        const Reading& last = readings[i - 1];
        if (last.heardBefore == r.heardAfter &&
            last.before - static_cast<double>(last.heardAfter) * 1e-9 - lowestLag > lead)
            ++stalls;
        else
            changes += r.progress != last.progress;
    }
    const size_t frames = readings.size() - first;
    EXPECT_LE(stalls, frames / 2) << "the device stalled too often to tell";
    EXPECT_GE(changes, (frames - stalls) * 9 / 10) << "of " << frames << " frames, " << stalls << " stalled";
    // A tenth of a millisecond for the progress's rounding (a float).
    EXPECT_LE(highest - lowest, lead + 0.0001)
        << "lead " << lead * 1e3 << " ms, " << stalls << " of " << frames << " frames stalled";
}

} // namespace
