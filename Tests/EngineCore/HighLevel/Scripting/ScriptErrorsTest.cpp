#include "EngineCore/HighLevel/Scripting/ScriptErrors.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <string>

using namespace Orrery::EngineCore;

namespace {

class ScriptErrorsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LogCapture::Install();
        // A new log run starts a new account.
        Log::Init();
    }
    void TearDown() override
    {
        LogCapture::Uninstall();
        ScriptErrors::Reset();
    }
};

TEST_F(ScriptErrorsTest, EachTextIsLoggedOnceAndEveryOccurrenceCounted)
{
    const char* const first = "[State] Slide.Moving_onLoop (line 12): boom";
    const char* const second = "[Function] Slide.fetch (line 3): attempt to index local 't' (a nil value)";
    for (int frame = 0; frame < 120; ++frame)
    {
        EXPECT_EQ(ScriptErrors::Record(first), frame == 0);
        if (frame % 2)
        {
            EXPECT_EQ(ScriptErrors::Record(second), frame == 1);
        }
    }
    ScriptErrors::Record(nullptr);
    const std::vector<std::string> warnings = LogCapture::Warnings();
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0], first);
    EXPECT_EQ(warnings[1], second);
    EXPECT_EQ(warnings[2], "a script failed without an error message");
    EXPECT_EQ(LogCapture::Lines()[0].category, kLogCategoryScripting);
    EXPECT_EQ(ScriptErrors::GetCount(), 181u);
    EXPECT_EQ(ScriptErrors::GetDistinctCount(), 3u);
    EXPECT_STREQ(ScriptErrors::GetFirst(), first);

    // The next run of the log (a new Kernel) starts counting afresh.
    Log::Init();
    EXPECT_TRUE(ScriptErrors::Record(second));
    EXPECT_EQ(ScriptErrors::GetCount(), 1u);
    EXPECT_STREQ(ScriptErrors::GetFirst(), second);
}

// A script that fails with a new text every frame: the kept texts are
// bounded, the log says so once, and the count goes on.
TEST_F(ScriptErrorsTest, NewTextsPastTheKeptOnesAreCountedNotLogged)
{
    const uint32_t kept = ScriptErrors::kKeptDistinct;
    for (uint32_t frame = 0; frame < kept * 4; ++frame)
        ScriptErrors::Record(("[State] Slide.Moving_onLoop (line 2): frame " + std::to_string(frame)).c_str());
    EXPECT_FALSE(ScriptErrors::Record("[State] Slide.Moving_onLoop (line 2): frame 0"));
    const std::vector<std::string> warnings = LogCapture::Warnings();
    ASSERT_EQ(warnings.size(), kept + 1);
    EXPECT_EQ(warnings[kept - 1], "[State] Slide.Moving_onLoop (line 2): frame " + std::to_string(kept - 1));
    EXPECT_NE(warnings[kept].find("further new ones are counted, not logged"), std::string::npos) << warnings[kept];
    EXPECT_EQ(ScriptErrors::GetCount(), kept * 4 + 1);
    EXPECT_EQ(ScriptErrors::GetDistinctCount(), kept);
    EXPECT_TRUE(ScriptErrors::IsDistinctCountCapped());
}

// Error texts were logged as the game raised them: whole (a different 1 MiB
// text each frame wrote megabytes a frame) and with their control bytes (a
// game could drive the user's terminal; a zero byte emptied the text). The
// log shows each printable, cut with its length, and the first is kept as
// logged for the run's last lines.
TEST_F(ScriptErrorsTest, ErrorTextsAreLoggedPrintableAndCutWithTheirLength)
{
    const size_t cut = ScriptErrors::kLoggedTextLength;
    const std::string mebibyte(1 << 20, 'x');
    const struct
    {
        std::string text;
        std::string logged;
    } cases[] = {
        {"boom\x1B]0;owned\x07\x1B[2J", "boom\\x1B]0;owned\\x07\\x1B[2J"},
        {std::string("\0abc", 4), "\\x00abc"},
        {"caf\xC3\xA9\n", "caf\xC3\xA9\\x0A"},
        {mebibyte, mebibyte.substr(0, cut) + "... (cut; 1048576 bytes in all)"},
        // An escape that would pass the cut is left out whole.
        {std::string(cut - 2, 'y') + "\x1B" + std::string(10, 'z'),
         std::string(cut - 2, 'y') + "... (cut; " + std::to_string(cut + 9) + " bytes in all)"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.logged.substr(0, 40));
        Log::Init();
        LogCapture::Clear();
        EXPECT_TRUE(ScriptErrors::Record(c.text.data(), c.text.size()));
        EXPECT_EQ(LogCapture::Warnings(), std::vector<std::string>{c.logged});
        EXPECT_EQ(std::string(ScriptErrors::GetFirst()), c.logged);
    }
    // Texts that differ only past the cut or a zero byte stay different.
    Log::Init();
    LogCapture::Clear();
    std::string other = mebibyte;
    other.back() = 'y';
    EXPECT_TRUE(ScriptErrors::Record(mebibyte.data(), mebibyte.size()));
    EXPECT_TRUE(ScriptErrors::Record(other.data(), other.size()));
    EXPECT_TRUE(ScriptErrors::Record("\0a", 2));
    EXPECT_TRUE(ScriptErrors::Record("\0b", 2));
    EXPECT_EQ(ScriptErrors::GetDistinctCount(), 4u);
}

// A different long text every frame: what the run's error texts take of the
// log is bounded, the log says once when it is reached, and the count goes on.
TEST_F(ScriptErrorsTest, TheLoggedTextsOfARunStayWithinTheirShareOfTheLog)
{
    size_t logged = 0;
    for (int frame = 0; frame < 40; ++frame)
    {
        std::string text(1 << 20, 'x');
        text.replace(0, 8, "frame " + std::to_string(frame + 10));
        ScriptErrors::Record(text.data(), text.size());
    }
    const std::vector<std::string> warnings = LogCapture::Warnings();
    ASSERT_GE(warnings.size(), 2u);
    for (const std::string& warning : warnings)
        logged += warning.size();
    EXPECT_LE(logged, size_t(ScriptErrors::kLoggedTotal) + 200);
    EXPECT_GE(logged, size_t(ScriptErrors::kLoggedTotal) - ScriptErrors::kTextCapacity);
    EXPECT_NE(warnings.back().find("further new ones are counted, not logged"), std::string::npos) << warnings.back();
    EXPECT_EQ(ScriptErrors::GetCount(), 40u);
    EXPECT_EQ(ScriptErrors::GetDistinctCount(), 40u);
}

} // namespace
