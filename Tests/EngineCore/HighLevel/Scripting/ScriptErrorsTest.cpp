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

TEST_F(ScriptErrorsTest, TheFirstTextIsKeptCutToItsCapacity)
{
    const std::string longText(ScriptErrors::kTextCapacity * 2, 'x');
    ScriptErrors::Record(longText.c_str());
    EXPECT_EQ(std::string(ScriptErrors::GetFirst()), longText.substr(0, ScriptErrors::kTextCapacity - 1));
    ASSERT_EQ(LogCapture::Warnings().size(), 1u);
    EXPECT_EQ(LogCapture::Warnings()[0], longText) << "the log line is not cut";
}

} // namespace
