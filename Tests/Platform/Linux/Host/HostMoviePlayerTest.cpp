#include "Platform/Linux/Host/HostMoviePlayer.h"
#include "Platform/Linux/Host/HostNotificationCenter.h"
#include "Platform/Linux/Host/HostSystemLog.h"
#include "CommandOracle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using Orrery::Platform::HostImage;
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

// Files that are no movie, a missing one and a network address nothing
// answers at: each ends with its reason logged and the end posted, never
// a hang.
TEST_F(HostMoviePlayerTest, AMovieThatCannotPlayEndsWithItsReason)
{
    const std::string junk = m_folder + "/junk.m4v", empty = m_folder + "/empty.m4v";
    if (FILE* file = std::fopen(junk.c_str(), "wb"))
    {
        std::fputs(std::string(4096, 'j').c_str(), file);
        std::fclose(file);
    }
    std::fclose(std::fopen(empty.c_str(), "wb"));
    for (const std::string& url : {"file://" + junk, "file://" + empty, "file://" + m_folder + "/none.m4v",
                                  std::string("http://127.0.0.1:9/none.m4v")})
    {
        SCOPED_TRACE(url);
        s_finished = 0;
        s_lines.clear();
        HostMoviePlayer* player = HostMoviePlayer::Create(url);
        player->SetOutputSize(16, 16);
        player->Play();
        PlayToTheEnd(*player);
        EXPECT_EQ(s_finished, 1);
        ASSERT_EQ(s_lines.size(), 1u);
        EXPECT_EQ(s_lines[0].rfind("Movie '" + url + "' could not be played: ", 0), 0u) << s_lines[0];
        EXPECT_TRUE(player->GetImage().IsEmpty());
        HostMoviePlayer::Destroy(player);
    }
}

} // namespace
