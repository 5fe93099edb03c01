// What a game prints reaches a console that is a file or a pipe as it is
// printed, as it reaches a terminal, and a game's text reaches it whole and
// unable to drive the terminal.
#include "EndToEndGame.h"

#include <chrono>
#include <thread>

namespace {

using namespace EndToEnd;

using ConsoleTest = EndToEndGame;

// A line printed early in a long run was held back until the run's end when
// the console was a file: a player following the log saw nothing.
TEST_F(ConsoleTest, ALinePrintedEarlyIsInTheFileWhileTheRunGoesOn)
{
    AddModel("Player", CountingPlayer("", "    if this.frames ( ) == 3 then\n"
                                          "        print ( \"early line\" )\n"
                                          "    end\n"));
    ASSERT_NO_FATAL_FAILURE(Build(std::string(kGameHead) + kSceneHead));
    const pid_t child = StartHeadless();
    ASSERT_GT(child, 0);
    // The run goes on until the test stops it; the wait is bounded so that a
    // line that never comes fails the test rather than holding it.
    const std::string output = m_folder + "/output.txt";
    for (int wait = 0; wait < 1200 && !LogHas(CommandOracle::ReadFile(output), "early line\n"); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int status = 0;
    const bool ended = waitpid(child, &status, WNOHANG) == child;
    EXPECT_TRUE(LogHas(CommandOracle::ReadFile(output), "early line\n")) << CommandOracle::ReadFile(output);
    EXPECT_FALSE(ended) << "the run ended before the line was read: " << CommandOracle::ReadFile(output);
    StopIfRunning(child, ended, status);
}

// A zero byte cut a log.warning or log.error text there, and a text that
// began with one was lost from the console and the log file; bidirectional
// controls (U+202E and the like) reached the terminal raw, so a game's line
// could reorder what the console showed. Each text is now whole, its zero
// bytes escaped on the console and in the file, its bidirectional controls
// escaped on the console; the file keeps texts without a zero byte as
// logged.
TEST_F(ConsoleTest, ZeroBytesAndBidirectionalControlsInAGamesTextAreEscapedAndTheTextKeptWhole)
{
    const struct
    {
        const char* call;     // Lua source
        const char* console;  // its line on the console; empty: not shown there
        std::string log;      // its line in the log file
    } cases[] = {
        {"log.warning ( \"a\\0b\" )", "Warning: a\\x00b", "!!! a\\x00b"},
        {"log.error ( \"\\0x\" )", "Error: \\x00x", "XXX \\x00x"},
        {"log.warning ( \"c\\0d\", 1 )", "Warning: c\\x00d1", "!!! c\\x00d1"},
        {"log.message ( \"\\0m\" )", "", "... \\x00m"},
        {"log.warning ( \"left \\226\\128\\174right\" )", "Warning: left \\xE2\\x80\\xAEright",
         "!!! left \xE2\x80\xAEright"},
        {"log.error ( \"\\216\\156\\226\\128\\142\\226\\128\\143\\226\\128\\170\\226\\128\\173"
         "\\226\\129\\166\\226\\129\\169 ok\" )",
         "Error: \\xD8\\x9C\\xE2\\x80\\x8E\\xE2\\x80\\x8F\\xE2\\x80\\xAA\\xE2\\x80\\xAD"
         "\\xE2\\x81\\xA6\\xE2\\x81\\xA9 ok",
         "XXX \xD8\x9C\xE2\x80\x8E\xE2\x80\x8F\xE2\x80\xAA\xE2\x80\xAD\xE2\x81\xA6\xE2\x81\xA9 ok"},
    };
    std::string calls;
    for (const auto& c : cases)
        calls += std::string("        ") + c.call + "\n";
    AddModel("Player", CountingPlayer("", "    if this.frames ( ) == 2 then\n" + calls + "    end\n"));
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + kSceneHead, 3));
    const std::string log = LogText();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.call);
        if (c.console[0])
        {
            EXPECT_EQ(CountOf(m_output, std::string(c.console) + "\n"), 1u) << m_output;
        }
        EXPECT_EQ(CountOf(log, c.log + "\n"), 1u) << log;
    }
    EXPECT_EQ(m_output.find("\xE2\x80\xAE"), std::string::npos) << m_output;
}

} // namespace
