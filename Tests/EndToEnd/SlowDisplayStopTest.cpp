// A run stopped by a signal while its X display fails it during the window's
// start, as a player meets it: a windowed game whose quit handler saves,
// played by lumo behind a relay that takes the run's bytes slowly, or that
// freezes the connections it has (new ones still answered), and stopped.
// However the display fails, the run ends the one way: headless, nothing
// drawn after the stop, the quit handler saved, status 0.
#include "EndToEndGame.h"
#include "ShellSpawn.h"
#include "SilentDisplay.h"
#include "XvfbServer.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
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
// Once a stop came, the main thread spends at most this long more in calls
// on the display (the README's figure), measured by the run itself.
const double kStopSeconds = 2.0;
// What the measure may add: the watch's look that finds the bound spent
// (a quarter of a second), and the way out of the call, on a loaded machine.
const double kStopSlackSeconds = 1.0;
// What the run sends its display past the set-up before the window library's
// start is done (some 5,700 bytes with the installed one): a moment below it
// stops that start, one above it the window's making. Each case asserts
// which, so that a library that sends more or less cannot move every moment
// into one of them unsaid.
const size_t kLibraryStartBytes = 5700;

class SlowDisplayStopTest : public EndToEndGame
{
protected:
    void SetUp() override
    {
        EndToEndGame::SetUp();
        AddModel("Player", kSavingPlayer);
        ASSERT_NO_FATAL_FAILURE(Build(std::string(kGameHead) + kSceneHead));
    }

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
    std::string Console() const { return CommandOracle::ReadFile(m_folder + "/output.txt"); }

    // The run stopped during its window's start ended the one way: status 0,
    // headless (said once, with why: the stop's bound on the display's
    // calls, unless the display went first), no window said lost or
    // unopened, nothing drawn, the main thread's time on the display after
    // the stop within the bound, and the quit handler's save whole on disk.
    void ExpectHeadlessQuitAndSave(int status, const std::string& display, const std::string& what, size_t moment,
                                   bool gone = false) const
    {
        const std::string console = Console();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what << ": status " << status << "\n"
                                                                     << console;
        EXPECT_FALSE(LogHas(console, "did not end within its bound")) << what << "\n" << console;
        EXPECT_FALSE(LogHas(console, "did not answer within")) << what << "\n" << console;
        EXPECT_FALSE(LogHas(console, "lumo: no window could open")) << what << "\n" << console;
        EXPECT_FALSE(LogHas(console, "lumo: the window was lost")) << what << "\n" << console;
        const std::string why = "the X display '" + display + "' was still waited on when the run was stopped";
        EXPECT_EQ(CountOf(console, "No window opens: "), 1u) << what << "\n" << console;
        EXPECT_TRUE(gone || LogHas(console, "No window opens: " + why)) << what << "\n" << console;
        EXPECT_TRUE(LogHas(console, moment < kLibraryStartBytes ? "No display answers: the run is headless"
                                                                 : "No window can be opened: the view runs headless"))
            << what << ": not stopped in the " << (moment < kLibraryStartBytes ? "library's start" : "window's making")
            << "\n"
            << console;
        EXPECT_FALSE(LogHas(console, "Opened an OpenGL ES")) << what << ": the window opened\n" << console;
        // Nothing drawn: no shader compiled for a frame, no frame presented.
        EXPECT_TRUE(LogHas(console, "No frame was drawn")) << what << "\n" << console;
        EXPECT_FALSE(LogHas(console, "Mean frame time: ")) << what << "\n" << console;
        // Said once the main thread waited on the display after the stop (a
        // display gone at once may leave it no time to count).
        const std::string spent = "In calls on the X display after the stop signal: ";
        const size_t at = console.find(spent);
        EXPECT_TRUE(gone || at != std::string::npos) << what << "\n" << console;
        const double seconds = at == std::string::npos ? 0.0 : std::strtod(console.c_str() + at + spent.size(), nullptr);
        EXPECT_LE(seconds, kStopSeconds + kStopSlackSeconds) << what << "\n" << console;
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

// The display took the run's bytes 10 or 100 a second from a moment of the
// window's start on (by what the run had sent it past its connections' set-
// up: the window library's start to some 5,700 bytes, then the window and
// its context to some 6,800), and a stop came while the run waited on it: the
// headless run the start gave way to loaded the game and drew a whole first
// frame before the quit handler; its shaders took seconds of a processor,
// and on a loaded machine the shutdown's bound ended the run first, without
// the quit handler or its save. A display that moves is not given up for
// its silence: the stop comes once the run has waited on it past that
// bound. The main thread is then left two seconds more in the display's
// calls, in all, and the run goes on headless to its quit handler, drawing
// nothing.
TEST_F(SlowDisplayStopTest, AStopWhileTheDisplayTakesTheStartsBytesSlowlyDrawsNothingAndSaves)
{
    XvfbServer server;
    if (!server.Start())
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    // Past the display's silence bound (5 seconds), from the first byte held.
    const std::chrono::seconds waitedOn(6);
    const struct
    {
        size_t slowAfter;
        size_t rate;
        int signal;
    } cases[] = {{0, 10, SIGTERM}, {1500, 100, SIGINT}, {4000, 10, SIGHUP}, {5800, 10, SIGTERM}, {6400, 10, SIGINT}};
    for (const auto& c : cases)
    {
        const std::string what = std::to_string(c.rate) + " bytes a second after " + std::to_string(c.slowAfter) +
                                 " bytes, " + strsignal(c.signal);
        SilentDisplay display;
        ASSERT_TRUE(display.StartSlowAfter(server.GetDisplay(), c.slowAfter, c.rate)) << what;
        const pid_t child = StartWindowed(display.GetDisplay(), kWidth, kHeight, "--verbose");
        ASSERT_GT(child, 0) << what;
        ASSERT_TRUE(WaitUntil([&display] { return display.IsHoldingBack(); })) << what << "\n" << Console();
        std::this_thread::sleep_for(waitedOn);
        kill(child, c.signal);
        const int status = WaitForExitOrKill(child, kWaitSeconds);
        ExpectHeadlessQuitAndSave(status, display.GetDisplay(), what, c.slowAfter);
    }
}

// A display that froze early in the window's start, its open connections
// silent while new ones were still answered, then SIGTERM, SIGINT or SIGHUP:
// where the freeze caught the window's making, the run said "no window
// could open: ... was still waited on when the run was stopped" and ended
// with status 1, with no headless run, no quit handler and no save. Each
// signal at each moment (by what the run had sent: two in the window
// library's start, two in the window's making) ends headless, drawing
// nothing, with the quit handler's save and status 0; and so does a display
// that goes away at once after the signal, whichever comes first of its
// end and the stop's bound.
TEST_F(SlowDisplayStopTest, AStopAtADisplayFrozenEarlyInTheStartEndsHeadlessWithTheQuitHandlersSave)
{
    XvfbServer server;
    if (!server.Start())
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    for (size_t moment : {size_t(1500), size_t(4000), size_t(5800), size_t(6400)})
    {
        for (int signal : {SIGTERM, SIGINT, SIGHUP})
        {
            const std::string what =
                "open connections frozen after " + std::to_string(moment) + " bytes, " + strsignal(signal);
            SilentDisplay display;
            ASSERT_TRUE(display.StartFreezingOpenConnections(server.GetDisplay(), moment)) << what;
            const pid_t child = StartWindowed(display.GetDisplay(), kWidth, kHeight, "--verbose");
            ASSERT_GT(child, 0) << what;
            ASSERT_TRUE(WaitUntil([&display] { return display.IsSilent(); })) << what << "\n" << Console();
            kill(child, signal);
            const int status = WaitForExitOrKill(child, kWaitSeconds);
            ExpectHeadlessQuitAndSave(status, display.GetDisplay(), what, moment);
        }
        const std::string what = "open connections frozen after " + std::to_string(moment) +
                                 " bytes, Terminated, and the display gone";
        SilentDisplay display;
        ASSERT_TRUE(display.StartFreezingOpenConnections(server.GetDisplay(), moment)) << what;
        const pid_t child = StartWindowed(display.GetDisplay(), kWidth, kHeight, "--verbose");
        ASSERT_GT(child, 0) << what;
        ASSERT_TRUE(WaitUntil([&display] { return display.IsSilent(); })) << what << "\n" << Console();
        kill(child, SIGTERM);
        const std::string name = display.GetDisplay();
        display.Stop();
        const int status = WaitForExitOrKill(child, kWaitSeconds);
        ExpectHeadlessQuitAndSave(status, name, what, moment, true);
    }
}

} // namespace SlowDisplayStop
