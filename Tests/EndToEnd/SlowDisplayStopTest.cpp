// A run stopped by a signal while its X display takes the run's bytes
// slowly, as a player meets it: a windowed game whose quit handler saves,
// played by lumo behind a relay that passes the run's bytes a given number
// a second, and stopped. The display moves, so its silence's bound never
// ends the wait: the stop's own bound on the display's calls does, and the
// run ends through its shutdown, its quit handler saved.
#include "EndToEndGame.h"
#include "ShellSpawn.h"
#include "SilentDisplay.h"
#include "XvfbServer.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace SlowDisplayStop {

using namespace EndToEnd;

// Says when it plays, and saves the frame it reached when it quits.
const std::string kSavingPlayer =
    CountingPlayer("", "    if this.frames ( ) == 3 then\n        log.message ( \"playing now\" )\n    end\n") +
    "function Player.onApplicationWillQuit ( )\n"
    "    application.setCurrentUserEnvironmentName ( \"Progress\" )\n"
    "    application.setCurrentUserEnvironmentVariable ( \"frames\", this.frames ( ) )\n"
    "    log.message ( \"saved on quit: \", application.saveCurrentUserEnvironment ( ) )\n"
    "end\n";

// Generous: a stopped run ends within seconds, whatever the machine's load.
const int kWaitSeconds = 120;

class SlowDisplayStopTest : public EndToEndGame
{
protected:
    // Waits (bounded) until the test holds; false when it never did.
    static bool WaitUntil(const std::function<bool()>& holds)
    {
        for (int wait = 0; wait < kWaitSeconds * 20; ++wait)
        {
            if (holds())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // The console, the engine's whole log on it (--verbose).
    std::string Errors() const { return CommandOracle::ReadFile(m_folder + "/output.txt"); }

    // The quit handler saved, and the file the log names ("Wrote local
    // player environment PATH.") holds the save.
    void ExpectSaved(const std::string& what) const
    {
        const std::string log = LogText();
        EXPECT_TRUE(LogHas(log, "saved on quit: true")) << what << "\n" << log;
        const std::string wrote = "Wrote local player environment ";
        const size_t from = log.find(wrote) == std::string::npos ? log.size() : log.find(wrote) + wrote.size();
        const size_t to = log.find(".\n", from);
        EXPECT_FALSE(to == std::string::npos || CommandOracle::ReadFile(log.substr(from, to - from)).empty())
            << what << ": no save\n"
            << log;
    }
};

// The display took the run's bytes 10, 1,000 or 10,000 a second and SIGTERM
// came while the window library waited on it, in its start or in play: the
// watch, which counted the system's count of bytes sent, saw nothing move
// while the display read a buffer in part and cut it for its silence (a
// slow display, which is never given up); and each byte the display took
// woke the main thread, so that a stop found it held in no one call and the
// shutdown's bound could end the run without its quit handler. The stop
// comes once the run has waited on the display past the silence's bound.
// Once a stop came, the main thread is given two seconds in the display's
// calls in all: the display is then shut as a lost one (the start goes
// headless), or the run ends as any stop does when its calls pass within
// them; either way the quit handler saves.
TEST_F(SlowDisplayStopTest, AStopWhileTheDisplayTakesTheRunsBytesSlowlyRunsTheQuitHandlerAndSaves)
{
    XvfbServer server;
    if (!server.Start())
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    AddModel("Player", kSavingPlayer);
    ASSERT_NO_FATAL_FAILURE(Build(std::string(kGameHead) + kSceneHead));
    // Past the display's silence bound (5 seconds), from the first byte held.
    const std::chrono::seconds waitedOn(6);
    for (size_t rate : {size_t(10), size_t(1000), size_t(10000)})
    {
        for (bool inPlay : {false, true})
        {
            const std::string what =
                std::to_string(rate) + " bytes a second " + (inPlay ? "once playing" : "from the start");
            SilentDisplay display;
            ASSERT_TRUE(display.StartSlow(server.GetDisplay(), inPlay ? 0 : rate)) << what;
            const pid_t child = StartWindowed(display.GetDisplay(), kWidth, kHeight, "--verbose");
            ASSERT_GT(child, 0) << what;
            if (inPlay)
            {
                ASSERT_TRUE(WaitUntil([this] { return LogHas(LogText(), "playing now"); })) << what << "\n"
                                                                                            << Errors();
                display.SlowDown(rate);
            }
            ASSERT_TRUE(WaitUntil([&display] { return display.IsHoldingBack(); })) << what;
            std::this_thread::sleep_for(waitedOn);
            kill(child, SIGTERM);
            const int status = WaitForExitOrKill(child, kWaitSeconds);
            const std::string errors = Errors();
            EXPECT_FALSE(LogHas(errors, "did not end within its bound")) << what << "\n" << errors;
            EXPECT_FALSE(LogHas(errors, "did not answer within")) << what << "\n" << errors;
            const std::string why =
                "the X display '" + display.GetDisplay() + "' was still waited on when the run was stopped";
            const bool lost = LogHas(errors, "lumo: the window was lost (" + why + ")\n");
            const bool headless = LogHas(errors, "No display answers: the run is headless");
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == (lost ? 1 : 0))
                << what << ": status " << status << "\n"
                << errors;
            if (headless)
            {
                EXPECT_TRUE(LogHas(errors, "No window opens: " + why)) << what << "\n" << errors;
                EXPECT_EQ(CountOf(errors, "No window opens: "), 1u) << what << "\n" << errors;
            }
            ExpectSaved(what);
        }
    }
}

} // namespace SlowDisplayStop
