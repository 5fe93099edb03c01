#include "Platform/Linux/Host/HostMoviePlayer.h"
#include "Platform/Linux/Host/HostMovieDecoder.h"
#include "Platform/Linux/Host/HostNotificationCenter.h"
#include "Platform/Linux/Host/HostSystemLog.h"
#include "CommandOracle.h"
#include "LoopbackPort.h"

#include "EngineCore/LowLevel/Sound/SNDStreamOutput.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using Orrery::Platform::HostImage;
using Orrery::Platform::HostMovieDecoder;
using Orrery::Platform::HostMoviePlayer;
using Orrery::Platform::HostNotificationCenter;
using Orrery::Platform::HostSystemLog;

namespace {

// The card's quadrants: top-left, top-right, bottom-left, bottom-right.
const uint8_t kCard[4][3] = {{220, 40, 40}, {40, 200, 60}, {50, 60, 210}, {230, 230, 230}};

std::vector<std::string> s_lines;
int s_finished = 0;

class HostMoviePlayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = CommandOracle::TemporaryPattern("lumo-movie");
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        s_lines.clear();
        s_finished = 0;
        HostSystemLog::SetSink([](const char* line) { s_lines.push_back(line); });
        m_observer = HostNotificationCenter::GetDefault()->AddObserver(
            HostMoviePlayer::kPlaybackDidFinish, [](const char*, void*, void*) { ++s_finished; }, nullptr);
    }
    void TearDown() override
    {
        HostMovieDecoder::SetNetworkTimeout(0.0);
        HostNotificationCenter::GetDefault()->RemoveObserver(m_observer);
        HostSystemLog::SetSink(nullptr);
        CommandOracle::RemoveTree(m_folder);
    }

    // Advances the player until it posts its end or gives up after ten
    // seconds; the pictures it showed on the way are kept.
    void PlayToTheEnd(HostMoviePlayer& player)
    {
        for (int wait = 0; wait < 10000 && s_finished == 0; ++wait)
        {
            player.Advance();
            if (!player.GetImage().IsEmpty() && (m_shown.empty() || m_shown.back().serial != player.GetImage().serial))
                m_shown.push_back(player.GetImage());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    static const uint8_t* Pixel(const HostImage& image, uint32_t x, uint32_t y)
    {
        return &image.rgba[(size_t(y) * image.width + x) * 4];
    }

    static bool Near(const uint8_t* pixel, const uint8_t* color)
    {
        for (int i = 0; i < 3; ++i)
            if (std::abs(int(pixel[i]) - int(color[i])) > 8)
                return false;
        return true;
    }

    std::string m_folder;
    uint32_t m_observer = 0;
    std::vector<HostImage> m_shown;
};

// A 4:3 movie on a view three times wider than high covers the view: the
// picture is cut above and below (its corners are the card's corners, no
// black bars at the sides); each picture comes once, and the end is posted
// once the last one was shown.
TEST_F(HostMoviePlayerTest, PlaysAnMPEG4FileToItsEndFillingTheView)
{
    const std::string movie = m_folder + "/card.m4v";
    int status = -1;
    CommandOracle::Run("'" LUMO_TEST_M4V_MAKER "' '" + movie + "' 64 48 30 6 0", &status);
    ASSERT_EQ(status, 0);
    HostMoviePlayer* player = HostMoviePlayer::Create("file://" + movie);
    ASSERT_NE(player, nullptr);
    player->SetOutputSize(96, 32);
    player->Play();
    PlayToTheEnd(*player);
    EXPECT_EQ(s_finished, 1);
    EXPECT_FALSE(player->IsPlaying());
    ASSERT_FALSE(m_shown.empty());
    EXPECT_LE(m_shown.size(), 6u);
    const HostImage& first = m_shown.front();
    ASSERT_EQ(first.width, 96u);
    ASSERT_EQ(first.height, 32u);
    const uint32_t corners[4][2] = {{1, 1}, {94, 1}, {1, 30}, {94, 30}};
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(Near(Pixel(first, corners[i][0], corners[i][1]), kCard[i])) << "corner " << i;
    EXPECT_NE(std::find(s_lines.begin(), s_lines.end(), "Movie 'file://" + movie + "' ended"), s_lines.end());
    HostMoviePlayer::Destroy(player);
}

// Files that are no movie, a missing one, a network address nothing
// answers at, a server that takes the request but never answers (the
// bound shortened) and a good movie named through a protocol that is no
// file or web address: each ends with its reason logged and the end
// posted, never a hang.
TEST_F(HostMoviePlayerTest, AMovieThatCannotPlayEndsWithItsReason)
{
    const std::string junk = m_folder + "/junk.m4v", empty = m_folder + "/empty.m4v";
    if (FILE* file = std::fopen(junk.c_str(), "wb"))
    {
        std::fputs(std::string(4096, 'j').c_str(), file);
        std::fclose(file);
    }
    std::fclose(std::fopen(empty.c_str(), "wb"));
    const std::string movie = m_folder + "/card.m4v";
    int status = -1;
    CommandOracle::Run("'" LUMO_TEST_M4V_MAKER "' '" + movie + "' 64 48 30 2 0", &status);
    ASSERT_EQ(status, 0);
    // Listens and never accepts: the connection is made, nothing comes back.
    // The refused port is held too, so that nothing beside the test answers.
    const LoopbackPort silent(true), refused(false);
    ASSERT_NE(silent.GetPort(), 0);
    ASSERT_NE(refused.GetPort(), 0);
    const std::string silentURL = "http://127.0.0.1:" + std::to_string(silent.GetPort()) + "/silent.m4v";
    HostMovieDecoder::SetNetworkTimeout(0.5);
    const struct
    {
        std::string url;
        std::string reason; // empty: FFmpeg's own text
    } cases[] = {{"file://" + junk, ""},
                 {"file://" + empty, ""},
                 {"file://" + m_folder + "/none.m4v", ""},
                 {"http://127.0.0.1:" + std::to_string(refused.GetPort()) + "/none.m4v", ""},
                 {silentURL, "nothing arrived for 0.5 seconds"},
                 {"concat:" + movie, ""}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.url);
        s_finished = 0;
        s_lines.clear();
        HostMoviePlayer* player = HostMoviePlayer::Create(c.url);
        player->SetOutputSize(16, 16);
        player->Play();
        PlayToTheEnd(*player);
        EXPECT_EQ(s_finished, 1);
        ASSERT_EQ(s_lines.size(), 1u);
        const std::string prefix = "Movie '" + c.url + "' could not be played: ";
        EXPECT_EQ(s_lines[0].rfind(prefix, 0), 0u) << s_lines[0];
        if (!c.reason.empty())
        {
            EXPECT_EQ(s_lines[0], prefix + c.reason);
        }
        EXPECT_TRUE(player->GetImage().IsEmpty());
        HostMoviePlayer::Destroy(player);
    }
}


// A chained file whose sound turns from stereo at 44.1 kHz to mono at
// 22.05 kHz part-way: both halves reach the sound output in the format
// chosen at the start, instead of the second being read as the first.
TEST_F(HostMoviePlayerTest, SoundThatChangesItsFormatPartWayIsResampledThroughout)
{
    const std::string stereo = m_folder + "/stereo", mono = m_folder + "/mono";
    const std::string chained = m_folder + "/chained.ogg";
    int status = -1;
    CommandOracle::Run("sox -n -b 16 -r 44100 -c 2 '" + stereo + ".wav' synth 0.5 sine 440 && " +
                           "sox -n -b 16 -r 22050 -c 1 '" + mono + ".wav' synth 0.5 sine 660 && " +
                           "oggenc -Q -o '" + stereo + ".ogg' '" + stereo + ".wav' && " +
                           "oggenc -Q -o '" + mono + ".ogg' '" + mono + ".wav' && " +
                           "cat '" + stereo + ".ogg' '" + mono + ".ogg' > '" + chained + "'",
                       &status);
    ASSERT_EQ(status, 0);
    Orrery::EngineCore::SNDStreamOutput sound;
    HostMovieDecoder decoder;
    ASSERT_TRUE(decoder.Start("file://" + chained, 8, 8, &sound));
    for (int wait = 0; wait < 10000 && !decoder.IsDrained(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(decoder.GetState(), HostMovieDecoder::kEnded) << decoder.GetError();
    EXPECT_EQ(sound.rate, 44100);
    EXPECT_EQ(sound.channels, 2);
    // A second of 16-bit stereo, give or take the codec's edges.
    const uint32_t second = 44100 * 2 * 2;
    EXPECT_GT(sound.output.GetSize(), second * 9 / 10);
    EXPECT_LT(sound.output.GetSize(), second * 11 / 10);
}

} // namespace
