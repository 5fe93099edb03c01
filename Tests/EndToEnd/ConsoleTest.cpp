// What a game prints reaches a console that is a file or a pipe as it is
// printed, as it reaches a terminal.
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

} // namespace
