/*
 * Tests the log from the call to its two outputs, the callbacks recorded by LogCapture and a log
 * file. The fixture connects both before a test and disconnects them afterwards, since the log's
 * settings are static and shared by all tests. The tests cover the line format, the conditions
 * that drop a line, formatting from several threads, category names and warnings limited to one
 * per run. Threads are joined before any output is read.
 */
#include "EngineCore/LowLevel/Core/Log.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <regex>
#include <string>
#include <sys/time.h>
#include <thread>
#include <vector>

using namespace Orrery::EngineCore;

namespace {
using LogCapture::Line;

} // namespace

// Captures the sinks and a temporary log file; restores the log afterwards.
class LogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LogCapture::Install();
        m_file = tmpfile();
        ASSERT_NE(m_file, nullptr);
        Log::SetLogFile(m_file);
        Log::SetEnabled(1);
    }
    void TearDown() override
    {
        // The log has to let go of the file before it is closed, or a later line would be written
        // to a closed stream. Logging is switched back on because some tests leave the flag to
        // others to reset if they stop early.
        Log::SetLogFile(nullptr);
        LogCapture::Uninstall();
        Log::SetEnabled(1);
        fclose(m_file);
    }
    // Reads back through the stream the log writes to. The rewind both returns to the start and
    // provides the repositioning that C requires between writing and reading one stream. Line ends
    // are kept in the results.
    std::vector<std::string> FileLines()
    {
        std::vector<std::string> lines;
        rewind(m_file);
        char buffer[16384];
        while (fgets(buffer, sizeof(buffer), m_file))
            lines.push_back(buffer);
        return lines;
    }
    FILE* m_file = nullptr;
};

TEST_F(LogTest, EachKindReachesItsSinkAndTheFileWithItsMarker)
{
    Log::Message(3, "loaded");
    Log::WarningF(5, "%d warnings", 2);
    Log::ErrorF(116, "error %s", "here");

    // The callbacks get the bare text with kind and category; time stamp and marker are expected
    // in the file alone.
    ASSERT_EQ(LogCapture::Lines().size(), 3u);
    EXPECT_EQ(LogCapture::Lines()[0].kind, 'M');
    EXPECT_EQ(LogCapture::Lines()[0].category, 3);
    EXPECT_EQ(LogCapture::Lines()[1].text, "2 warnings");
    EXPECT_EQ(LogCapture::Lines()[2].kind, 'E');
    EXPECT_EQ(LogCapture::Lines()[2].category, 116);

    std::vector<std::string> lines = FileLines();
    ASSERT_EQ(lines.size(), 3u);
    std::regex stamp(R"(\[\d\d/\d\d \d\d:\d\d:\d\d\] )");
    const char* expected[] = {"... loaded\n", "!!! 2 warnings\n", "XXX error here\n"};
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_TRUE(std::regex_search(lines[i], stamp)) << lines[i];
        // The stamp "[MM/DD HH:MM:SS] " is 17 characters long, so the rest starts with the marker:
        // dots for a message, exclamation marks for a warning, XXX for an error.
        EXPECT_EQ(lines[i].substr(17), expected[i]);
    }
}

TEST_F(LogTest, TimeStampIsMonthDayAndTimeWithTwoDigitsEach)
{
    // The clock the log reads: time() may still show the last second for a
    // tick after it has turned.
    auto now = [] {
        struct timeval clock;
        gettimeofday(&clock, nullptr);
        return static_cast<time_t>(clock.tv_sec);
    };
    time_t before = now();
    Log::Message(0, "text");
    time_t after = now();
    std::vector<std::string> lines = FileLines();
    ASSERT_EQ(lines.size(), 1u);
    // Accept either second in case the clock ticked during the call.
    bool matched = false;
    for (time_t t = before; t <= after; ++t)
    {
        struct tm local;
        localtime_r(&t, &local);
        char want[64];
        // tm_mon counts from 0, so January needs the + 1 to print as 01.
        snprintf(want, sizeof(want), "[%02d/%02d %02d:%02d:%02d] ... text\n", local.tm_mon + 1, local.tm_mday,
                 local.tm_hour, local.tm_min, local.tm_sec);
        matched = matched || lines[0] == want;
    }
    EXPECT_TRUE(matched) << lines[0];
}

TEST_F(LogTest, DroppedLinesReachNeitherSinkNorFile)
{
    Log::Message(0, "");
    Log::Warning(0, static_cast<const char*>(nullptr));
    Log::ErrorF(0, "%s", ""); // formats to empty

    Log::SetEnabled(0);
    EXPECT_FALSE(Log::IsEnabled());
    Log::Error(0, "off");
    Log::ErrorF(0, "%s", "off");
    // 2 is binary 10: the value is not zero, yet bit 0 is clear and logging stays off.
    Log::SetEnabled(2); // only bit 0 counts
    Log::Error(0, "still off");
    Log::SetEnabled(1);

    // Muting nests. Two calls bring the count to 2, one UnmuteAll leaves it at 1 and still muted,
    // and the second lets warnings through again.
    Log::MuteAll();
    Log::MuteAll();
    EXPECT_EQ(Log::GetWarningMuteCount(), 2);
    Log::Warning(0, "muted");
    Log::UnmuteAll();
    Log::Warning(0, "still muted");
    Log::UnmuteAll();
    Log::Warning(0, "delivered");

    // Nine lines were sent and eight dropped, so one is left in the callbacks and, below, one in
    // the file.
    ASSERT_EQ(LogCapture::Lines().size(), 1u);
    EXPECT_EQ(LogCapture::Lines()[0].text, "delivered");
    EXPECT_EQ(FileLines().size(), 1u);
}

TEST_F(LogTest, DroppedFormattedLinesDoNotFormat)
{
    // A %s with no argument would read garbage if it were formatted.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
    Log::SetEnabled(0);
    Log::ErrorF(0, "%s %s %s");
    Log::SetEnabled(1);
    // Muting covers plain messages as well as warnings, and it too has to be checked before the
    // arguments are read.
    Log::MuteAll();
    Log::MessageF(0, "%s %s %s");
    Log::UnmuteAll();
#pragma GCC diagnostic pop
    EXPECT_TRUE(LogCapture::Lines().empty());
}

TEST_F(LogTest, LongFormattedTextIsCutNotOverrun)
{
    std::string longText(20000, 'x');
    Log::MessageF(0, "%s", longText.c_str());
    ASSERT_EQ(LogCapture::Lines().size(), 1u);
    // 8191 characters and the terminating null make 8192 bytes.
    EXPECT_EQ(LogCapture::Lines()[0].text.size(), 8191u);
}

TEST_F(LogTest, ThreadsFormatIntoTheirOwnBuffers)
{
    Log::SetMessageCallback(nullptr); // the capture vector is not thread-safe
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                Log::MessageF(1, "thread %d line %d %s", t, i, "abcdefghijklmnopqrstuvwxyz");
        });
    for (std::thread& thread : threads)
        thread.join();
    std::vector<std::string> lines = FileLines();
    // Four threads with 200 lines each. The match below is against the whole line, so text mixed
    // in from another thread fails it, as does a line broken by another.
    ASSERT_EQ(lines.size(), 800u);
    std::regex shape(R"(\[\d\d/\d\d \d\d:\d\d:\d\d\] \.\.\. thread \d line \d+ abcdefghijklmnopqrstuvwxyz\n)");
    for (const std::string& line : lines)
        EXPECT_TRUE(std::regex_match(line, shape)) << line;
}

TEST(LogCategoryTest, FirstNameWinsAndInitClears)
{
    // Init names category 0 and leaves 5 without a name. The second SetCategoryName for 5 has no
    // effect, and Shutdown removes every name tested here, that of category 0 included.
    Log::Init();
    EXPECT_STREQ(Log::GetCategoryName(0), "None");
    EXPECT_EQ(Log::GetCategoryName(5), nullptr);
    Log::SetCategoryName(5, "Scripting");
    Log::SetCategoryName(5, "Other");
    EXPECT_STREQ(Log::GetCategoryName(5), "Scripting");
    Log::Shutdown();
    EXPECT_EQ(Log::GetCategoryName(0), nullptr);
    EXPECT_EQ(Log::GetCategoryName(5), nullptr);
}

namespace {
// The macro sits in one function so that all threads and frames pass through the same place in the
// code.
void WarnEveryFrame() { LUMO_WARNING_ONCE(kLogCategoryGame, "repeating warning"); }

int CountWarnings(const char* text)
{
    int count = 0;
    // The comparison adds 1 for a warning with exactly this text and 0 for any other line.
    for (const Line& line : LogCapture::Lines())
        count += line.kind == 'W' && line.text == text;
    return count;
}
} // namespace

TEST_F(LogTest, AWarningOnceIsLoggedOncePerRunFromAnyThread)
{
    Log::Init();
    // The callback stays connected although the capture is not thread-safe: of these 200 calls,
    // one is expected to deliver a line.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int frame = 0; frame < 50; ++frame)
                WarnEveryFrame();
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(CountWarnings("repeating warning"), 1);
    EXPECT_TRUE(LogCapture::LoggedIn('W', kLogCategoryGame, "repeating warning"));

    // The next run of the engine hears of it again, once.
    Log::Init();
    WarnEveryFrame();
    WarnEveryFrame();
    // The capture was not emptied in between, so the total is one warning from each run.
    EXPECT_EQ(CountWarnings("repeating warning"), 2);
}
