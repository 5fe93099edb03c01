// How a run that is stopped from outside ends, as a player meets it: a game
// whose quit handler saves, played by lumo and stopped by signals or by the
// loss of its X display. The quit handler must have run, its save be on
// disk and the run's last lines be printed.
#include "BreakingDisplay.h"
#include "EndToEndGame.h"
#include "ShellSpawn.h"
#include "SilentDisplay.h"
#include "StarvedProcessor.h"
#include "XvfbServer.h"

#include "LoopbackPort.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using namespace EndToEnd;

// Says when it plays (so that a test signals a run that is playing), and
// saves the frame it reached when the application quits.
const char* const kSavingPlayer = "function Player.onInit ( )\n"
                                  "    user.setScene ( this.getUser ( ), \"Frame\" )\n"
                                  "end\n"
                                  "--@ variable frames number 0\n"
                                  "--@ state Playing initial\n"
                                  "function Player.Playing_onLoop ( )\n"
                                  "    this.frames ( this.frames ( ) + 1 )\n"
                                  "    if this.frames ( ) == 3 then\n"
                                  "        log.message ( \"playing now\" )\n"
                                  "    end\n"
                                  "end\n"
                                  "function Player.onApplicationWillQuit ( )\n"
                                  "    log.message ( \"quitting\" )\n"
                                  "    application.setCurrentUserEnvironmentName ( \"Progress\" )\n"
                                  "    application.setCurrentUserEnvironmentVariable ( \"frames\", this.frames ( ) )\n"
                                  "    log.message ( \"saved on quit: \", application.saveCurrentUserEnvironment ( ) )\n"
                                  "end\n";

// The saving player with another quit handler, and quitting by itself at
// its fifth frame when asked.
std::string PlayerWith(const std::string& quitHandler, bool quitsAtFrameFive)
{
    std::string player = kSavingPlayer;
    player.erase(player.find("function Player.onApplicationWillQuit"));
    if (quitsAtFrameFive)
    {
        const std::string third = "    if this.frames ( ) == 3 then\n";
        player.insert(player.find(third), "    if this.frames ( ) == 5 then\n"
                                          "        application.quit ( )\n"
                                          "    end\n");
    }
    return player + quitHandler;
}

// Long enough that only the stop ends a run.
const char* const kEndlessFrames = "100000000";
// Generous: a run ends within its stop's bound, whatever the machine's load.
const int kExitWaitSeconds = 120;
// The shutdown's bound on the clock, whatever its main thread does; a run
// not ended by twice that was not ended by its bound.
const int kClockBoundSeconds = 30;
// What a windowed run sends its display: about 7 KB to its first frame,
// then some 80 KB a frame.
const size_t kStartBytes = 7200;
const size_t kStartStep = 300;
// The display probe's request comes first, before the window library
// connects (a display lost while the probe asks is one not there for the
// window library, and the run plays headless): the start's first moment
// is the window library's first byte.
const size_t kFirstStartBytes = 4 + 1;
const size_t kFirstPlayBytes = 10000;
const size_t kPlayBytes = 2500000;

// One thread of a process held stopped from outside, by a tracer's
// interrupt, as a thread stuck for good (in a driver, in a call that never
// returns) is, while the rest of the process runs on. The tracer reaps it
// once the process ends: the process's own end waits for that.
class HeldThread
{
public:
    HeldThread() = default;
    HeldThread(const HeldThread&) = delete;
    HeldThread& operator=(const HeldThread&) = delete;
    // A test that failed before the process ended lets the thread go.
    ~HeldThread()
    {
        if (m_thread > 0)
            ptrace(PTRACE_DETACH, m_thread, nullptr, nullptr);
    }

    // Waits (bounded) for the thread of that name to start, then holds it;
    // false, with the reason in GetFailure, when it could not.
    bool Hold(pid_t process, const std::string& name, int boundSeconds)
    {
        pid_t thread = 0;
        for (int wait = 0; wait < boundSeconds * 20 && thread <= 0; ++wait)
        {
            thread = FindThread(process, name);
            if (thread <= 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (thread <= 0)
            return Fail("no thread named " + name);
        if (ptrace(PTRACE_SEIZE, thread, nullptr, nullptr) != 0)
            return Fail(std::string("tracing is not allowed here: ") + std::strerror(errno));
        m_thread = thread;
        int status = 0;
        if (ptrace(PTRACE_INTERRUPT, thread, nullptr, nullptr) != 0 || waitpid(thread, &status, __WALL) != thread ||
            !WIFSTOPPED(status))
            return Fail("the thread " + name + " could not be stopped");
        return true;
    }
    const std::string& GetFailure() const { return m_failure; }

    // The process's wait status once it ended, the held thread reaped on
    // the way; killed, and -1, when it did not end within the bound.
    int WaitForExit(pid_t process, int boundSeconds)
    {
        int status = -1;
        for (int wait = 0; wait < boundSeconds * 20; ++wait)
        {
            Reap(WNOHANG);
            if (waitpid(process, &status, WNOHANG) == process)
                return status;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill(process, SIGKILL);
        Reap(0);
        waitpid(process, &status, 0);
        return -1;
    }

private:
    static pid_t FindThread(pid_t process, const std::string& name)
    {
        pid_t found = 0;
        DIR* tasks = opendir(("/proc/" + std::to_string(process) + "/task").c_str());
        if (!tasks)
            return 0;
        while (const dirent* task = readdir(tasks))
        {
            if (task->d_name[0] == '.')
                continue;
            std::string comm = CommandOracle::ReadFile("/proc/" + std::to_string(process) + "/task/" + task->d_name +
                                                       "/comm");
            // The kernel keeps 15 bytes of a thread's name.
            if (!comm.empty() && comm.back() == '\n')
                comm.pop_back();
            if (!comm.empty() && comm == name.substr(0, 15))
                found = std::atoi(task->d_name);
        }
        closedir(tasks);
        return found;
    }
    // The held thread's stops and its end, which only its tracer may collect.
    void Reap(int options)
    {
        int status = 0;
        while (m_thread > 0 && waitpid(m_thread, &status, __WALL | options) == m_thread)
        {
            if (WIFEXITED(status) || WIFSIGNALED(status))
                m_thread = 0;
        }
        if (options == 0 && m_thread > 0)
            m_thread = 0;
    }
    bool Fail(const std::string& why)
    {
        m_failure = why;
        return false;
    }

    pid_t m_thread = 0;
    std::string m_failure;
};

class ShutdownTest : public EndToEndGame
{
protected:
    void SetUp() override
    {
        EndToEndGame::SetUp();
        if (HasFatalFailure())
            return;
        AddModel("Player", kSavingPlayer);
        ASSERT_NO_FATAL_FAILURE(
            Build(std::string(kGameHead) + "model name=Box mesh=Cube material=Red\n" + kSceneHead +
                  "object name=Box model=Box at=0,0,0\n"));
    }

    // Starts lumo on the built game with the environment's prefix, its
    // output in stdout.txt and stderr.txt; it plays until stopped unless the
    // flags give it frames.
    pid_t Start(const std::string& prefix, const std::string& flags)
    {
        CommandOracle::Run("rm -rf '" + m_folder + "/data'");
        const pid_t child =
            SpawnShell("exec env " + prefix + " LUMO_DATA_HOME='" + m_folder + "/data' '" LUMO_BINARY "' '" +
                       m_folder + "/Game' --size " + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                       " --frames " + kEndlessFrames + " " + flags + " > '" + m_folder + "/stdout.txt' 2> '" +
                       m_folder + "/stderr.txt'");
        EXPECT_GT(child, 0);
        return child;
    }

    // Waits (bounded) until the log holds text; false when it never came.
    bool WaitForLog(const std::string& text) const
    {
        for (int wait = 0; wait < kExitWaitSeconds * 20; ++wait)
        {
            if (LogHas(LogText(), text))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // The child's wait status once it ended; killed (and -1) when it did not
    // end within the generous bound.
    static int WaitForExit(pid_t child) { return WaitForExitOrKill(child, kExitWaitSeconds); }

    // The headless environment of a run whose quit handler's save first
    // does what the preloaded library is told (see BeforeTheSave.cpp).
    static std::string BeforeTheSave(const std::string& what)
    {
        return std::string("-u DISPLAY -u WAYLAND_DISPLAY LD_PRELOAD='") + LUMO_TEST_BEFORE_THE_SAVE +
               "' ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\" LUMO_TEST_BEFORE_THE_SAVE=" + what;
    }

    // The windowed environment of a run on the display.
    static std::string OnDisplay(const std::string& display)
    {
        // A sanitizer build of lumo suppresses the block SDL keeps of the
        // desktop bus library itself: no suppression is passed.
        return "-u WAYLAND_DISPLAY DISPLAY=" + display + " SDL_VIDEODRIVER=x11 ALSOFT_DRIVERS=null";
    }

    // A second of silence, 16-bit mono at 11025 Hz: the microphone's input.
    static void WriteSilentWave(const std::string& path)
    {
        const uint32_t rate = 11025, bytes = rate * 2;
        std::ofstream out(path, std::ios::binary);
        const auto word = [&out](uint32_t value, int size) {
            for (int i = 0; i < size; ++i)
                out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
        };
        out << "RIFF";
        word(36 + bytes, 4);
        out << "WAVEfmt ";
        word(16, 4);
        word(1, 2);
        word(1, 2);
        word(rate, 4);
        word(rate * 2, 4);
        word(2, 2);
        word(16, 2);
        out << "data";
        word(bytes, 4);
        out << std::string(bytes, '\0');
    }

    // The saving player that starts what the game does at its start and
    // quits when the test's word (a file ending in .now) is in the
    // Documents folder.
    static std::string PlayerStartingAndQuittingOnAWord(const std::string& start)
    {
        std::string player = kSavingPlayer;
        player.replace(player.find("end\n"), 4, "    " + start + "\nend\n");
        player.insert(player.find("end\nfunction Player.onApplicationWillQuit"),
                      "    local found = table.newInstance ( )\n"
                      "    system.findFiles ( found, system.getDocumentsDirectory ( ), \"*.now\" )\n"
                      "    if table.getSize ( found ) > 0 then\n"
                      "        application.quit ( )\n"
                      "    end\n");
        return player;
    }

    std::string Output() const { return CommandOracle::ReadFile(m_folder + "/stdout.txt"); }
    std::string Errors() const { return CommandOracle::ReadFile(m_folder + "/stderr.txt"); }

    // The run ended with status 1 and one line of lumo's own.
    void ExpectStatusOneAndOneLine(int status, const std::string& what) const
    {
        const std::string errors = Errors();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << what << ": status " << status << "\n"
                                                                     << errors;
        EXPECT_EQ(CountOf(errors, "lumo: "), 1u) << what << "\n" << errors;
    }

    // The quit handler ran and its save is on disk; the run's last lines
    // were printed (for a run stopped before its first frame, that none was
    // drawn).
    void ExpectQuitHandlerSaveAndLastLines(const std::string& what, bool drew = true) const
    {
        const std::string log = LogText();
        EXPECT_TRUE(LogHas(log, "quitting")) << what << "\n" << log;
        EXPECT_TRUE(LogHas(log, "saved on quit: true")) << what << "\n" << log;
        const std::string wrote = "Wrote local player environment ";
        const size_t at = log.find(wrote);
        ASSERT_NE(at, std::string::npos) << what << "\n" << log;
        const std::string path = log.substr(at + wrote.size(), log.find('\n', at) - at - wrote.size() - 1);
        EXPECT_FALSE(CommandOracle::ReadFile(path).empty()) << what << ": no save at '" << path << "'";
        EXPECT_TRUE(LogHas(Output(), drew ? "Mean frame time: " : "No frame was drawn: ")) << what << "\n"
                                                                                         << Output() << Errors();
    }
};

// A second SIGTERM while the run ended (`timeout` signals the child, then
// its group) killed it before the quit handler and its save, and SIGINT
// and SIGHUP (the terminal closed) killed it at once: each ends the run
// through its shutdown, exit 0.
TEST_F(ShutdownTest, FurtherStopSignalsAndSigintLeaveTheQuitHandlerItsSaveAndTheLastLines)
{
    const struct
    {
        const char* what;
        int first;
        // Sent 5 ms after the first, or once the quit handler has begun.
        int second;
        bool secondInTheQuitHandler;
    } cases[] = {
        {"two SIGTERMs 5 ms apart", SIGTERM, SIGTERM, false},
        {"a SIGTERM while the quit handler runs", SIGTERM, SIGTERM, true},
        {"SIGINT", SIGINT, 0, false},
        {"SIGINT, then SIGTERM while the quit handler runs", SIGINT, SIGTERM, true},
        {"SIGHUP", SIGHUP, 0, false},
        {"SIGHUP, then SIGHUP while the quit handler runs", SIGHUP, SIGHUP, true},
    };
    for (const auto& c : cases)
    {
        const pid_t child = Start("-u DISPLAY -u WAYLAND_DISPLAY", "--headless");
        ASSERT_TRUE(WaitForLog("playing now")) << c.what << "\n" << Errors();
        kill(child, c.first);
        if (c.second && c.secondInTheQuitHandler)
            EXPECT_TRUE(WaitForLog("quitting")) << c.what;
        else if (c.second)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (c.second)
            kill(child, c.second);
        const int status = WaitForExit(child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what << ": status " << status << "\n"
                                                                     << Errors();
        ExpectQuitHandlerSaveAndLastLines(c.what);
        EXPECT_FALSE(LogHas(Errors(), "did not end within its bound")) << c.what << "\n" << Errors();
    }
}

// The X server ending during a windowed run: Xlib's own handler ended the
// process ("X connection to :N broken", after a long hang in the present),
// with no shutdown, no quit handler and no lumo line.
TEST_F(ShutdownTest, LosingTheXDisplayEndsTheRunThroughItsShutdownWithALine)
{
    XvfbServer server;
    if (!server.Start())
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    const pid_t child = Start(OnDisplay(server.GetDisplay()), "");
    ASSERT_TRUE(WaitForLog("playing now")) << Errors();
    server.Stop();
    const int status = WaitForExit(child);
    const std::string errors = Errors();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status << "\n" << errors;
    EXPECT_NE(errors.find("lumo: the window was lost ("), std::string::npos) << errors;
    EXPECT_EQ(errors.find("X connection to"), std::string::npos) << "Xlib's own handler ran: " << errors;
    ExpectQuitHandlerSaveAndLastLines("the display lost");
}

// The X display going at any moment of a windowed run's start or play: the
// run went on calling Xlib on the dead connection (a crash in the screen
// saver's reset, or Xlib's "would exceed buffer size"), ended with status 1
// and no line, or said that it ran headless. The moments are steps through
// the run's conversation with the server, so every one is met at any speed.
TEST_F(ShutdownTest, LosingTheXDisplayAtAnyMomentOfTheStartOrThePlayEndsWithStatusOneAndOneLine)
{
    XvfbServer server;
    if (!server.Start())
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    // Bytes the run has sent past its connections' set-up: through its
    // start (the video system, the window and its context) in small steps,
    // then frames in play.
    std::vector<size_t> moments;
    for (size_t bytes = kFirstStartBytes; bytes <= kStartBytes; bytes += kStartStep)
        moments.push_back(bytes);
    for (size_t bytes = kFirstPlayBytes; bytes <= kPlayBytes; bytes *= 3)
        moments.push_back(bytes);
    for (size_t moment : moments)
    {
        const std::string what = "the display lost after " + std::to_string(moment) + " bytes";
        BreakingDisplay display;
        ASSERT_TRUE(display.Start(server.GetDisplay(), moment));
        const int status = WaitForExit(Start(OnDisplay(display.GetDisplay()), ""));
        const std::string errors = Errors();
        EXPECT_TRUE(display.HasBroken()) << what;
        ExpectStatusOneAndOneLine(status, what);
        const bool played = LogHas(Output(), "lumo: playing ");
        const std::string line = played ? "lumo: the window was lost (the connection to the X display "
                                        : "lumo: no window could open: the connection to the X display ";
        EXPECT_TRUE(LogHas(errors, line + display.GetDisplay() + " broke")) << what << "\n" << errors;
        EXPECT_FALSE(LogHas(Output() + errors, "headless")) << what << "\n" << Output() << errors;
        if (played)
            ExpectQuitHandlerSaveAndLastLines(what);
    }
}

// The line of a display cut for its silence: within the plain bound when
// its server slept, or the longer one when it ran (a loaded machine's
// relay may be caught waiting for a processor).
bool SaysLostForSilence(const std::string& errors, const std::string& display)
{
    const std::string line = "lumo: the window was lost (the X display '" + display + "' did not answer within ";
    return LogHas(errors, line + "5 seconds)\n") || LogHas(errors, line + "30 seconds)\n");
}

// A display that answered and then went silent during play: the main
// thread waited for ever in the GL driver's drawing or present (the watch
// saw only the window library's calls), with no line, and a stop signal
// then ended it through the bound, without the quit handler or its save.
// Silent only on the run's own connection, while new connections were
// served (a wedged connection, a forward whose one channel stalls), it kept
// the run waiting for ever in the present: the watch asked the display on
// a fresh connection, which answered. The silence is stepped through the
// frames by what the run has sent: the run ends as on a lost display, its
// quit handler saved, with one line.
TEST_F(ShutdownTest, ADisplayThatGoesSilentDuringPlayEndsTheRunThroughItsShutdownWithALine)
{
    XvfbServer server;
    if (!server.Start())
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    for (bool openOnly : {false, true})
    {
        for (size_t moment = kFirstPlayBytes; moment <= kPlayBytes; moment *= 9)
        {
            const std::string what = std::string(openOnly ? "the run's connection" : "every connection") +
                                     " silent after " + std::to_string(moment) + " bytes";
            SilentDisplay display;
            ASSERT_TRUE(openOnly ? display.StartFreezingOpenConnections(server.GetDisplay(), moment)
                                 : display.StartInFrontOf(server.GetDisplay(), moment, std::chrono::milliseconds(0)));
            const int status = WaitForExit(Start(OnDisplay(display.GetDisplay()), ""));
            const std::string errors = Errors();
            EXPECT_TRUE(display.IsSilent()) << what;
            ExpectStatusOneAndOneLine(status, what);
            EXPECT_TRUE(SaysLostForSilence(errors, display.GetDisplay())) << what << "\n" << errors;
            ExpectQuitHandlerSaveAndLastLines(what);
        }
    }
}

// A display frozen in play behind a proxy with one busy child kept the run
// waiting for ever, with no line and no save: any running process below
// the one that listened counted as the display's life. Only the process
// holding the connection's other end (here the test's, whose relay sleeps)
// and a child it waits on count: the run ends as on a lost display, its
// quit handler saved, with one line.
TEST_F(ShutdownTest, ADisplayFrozenInPlayBehindAProxyWithABusyChildEndsTheRunThroughItsShutdown)
{
    XvfbServer server;
    if (!server.Start())
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    // One process of the proxy's that runs throughout, and is not waited on.
    StarvedProcessor busyChild(1);
    for (bool openOnly : {false, true})
    {
        const std::string what = openOnly ? "the run's connection frozen" : "every connection frozen";
        SilentDisplay display;
        const size_t moment = kFirstPlayBytes * 9;
        ASSERT_TRUE(openOnly ? display.StartFreezingOpenConnections(server.GetDisplay(), moment)
                             : display.StartInFrontOf(server.GetDisplay(), moment, std::chrono::milliseconds(0)));
        const int status = WaitForExit(Start(OnDisplay(display.GetDisplay()), ""));
        EXPECT_TRUE(display.IsSilent()) << what;
        ExpectStatusOneAndOneLine(status, what);
        EXPECT_TRUE(SaysLostForSilence(Errors(), display.GetDisplay())) << what << "\n" << Errors();
        ExpectQuitHandlerSaveAndLastLines(what);
    }
}

// The process's main thread is blocked in a send, or a poll without a
// time-out (as the display's library waits on its connection).
bool WaitsWithoutEnd(pid_t process)
{
    const std::string call = CommandOracle::ReadFile("/proc/" + std::to_string(process) + "/task/" +
                                                     std::to_string(process) + "/syscall");
    long number = -1;
    unsigned long a[4] = {};
    if (std::sscanf(call.c_str(), "%ld %lx %lx %lx %lx", &number, &a[0], &a[1], &a[2], &a[3]) != 5)
        return false;
    switch (number)
    {
    case SYS_poll:
        return static_cast<int>(a[2]) < 0;
    case SYS_ppoll:
        return a[2] == 0;
    case SYS_write:
    case SYS_writev:
    case SYS_sendmsg:
    case SYS_sendto:
        return true;
    default:
        return false;
    }
}

// A display that takes its bytes slowly moves, and is not given up. But a
// stop signal while the main thread waited on it left the run waiting,
// until the shutdown's bound ended it without the quit handler or its save.
// A stop signal that finds the main thread blocked on the display shuts the
// display's connection, as a lost display's, and the shutdown goes on: the
// quit handler saves, the run ends with the lost display's line, well
// before the bound would end it (during the window's start, the start is
// given up and the run ends headless, drawing nothing).
TEST_F(ShutdownTest, AStopSignalWhileTheRunWaitsOnASlowDisplayRunsTheQuitHandlerAndSaves)
{
    XvfbServer server;
    if (!server.Start())
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    // Each stop signal takes a turn: they share one handler.
    const int signals[] = {SIGTERM, SIGINT, SIGHUP, SIGTERM};
    size_t turn = 0;
    for (size_t rate : {size_t(10), size_t(1000)})
    {
        for (bool fromStart : {true, false})
        {
            const int signal = signals[turn++];
            const std::string what = std::to_string(rate) + " bytes a second " +
                                     (fromStart ? "from the start" : "once playing") + ", " + strsignal(signal);
            SilentDisplay display;
            ASSERT_TRUE(display.StartSlow(server.GetDisplay(), fromStart ? rate : 0));
            const pid_t child = Start(OnDisplay(display.GetDisplay()), "--verbose");
            if (!fromStart)
            {
                ASSERT_TRUE(WaitForLog("playing now")) << what << "\n" << Errors();
                display.SlowDown(rate);
            }
            // The run waits on the display: a client has bytes it has not
            // taken, and the main thread is blocked in a call without end.
            int blocked = 0;
            for (int wait = 0; wait < kExitWaitSeconds * 10 && blocked < 3; ++wait)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                blocked = display.IsHoldingBack() && WaitsWithoutEnd(child) ? blocked + 1 : 0;
            }
            ASSERT_EQ(blocked, 3) << what;
            kill(child, signal);
            const int status = WaitForExit(child);
            const std::string errors = Errors();
            EXPECT_FALSE(LogHas(errors, "did not end within its bound")) << what << "\n" << errors;
            // During the window's start the start is given up, and the run,
            // headless, ends as asked; in play the window is lost.
            const std::string why =
                "the X display '" + display.GetDisplay() + "' was still waited on when the run was stopped";
            if (fromStart)
            {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what << ": status " << status << "\n"
                                                                             << errors;
                EXPECT_TRUE(LogHas(errors, "No display answers: the run is headless")) << what << "\n" << errors;
                EXPECT_TRUE(LogHas(Output() + errors, "No window opens: " + why)) << what << "\n" << Output();
            }
            else
            {
                ExpectStatusOneAndOneLine(status, what);
                EXPECT_TRUE(LogHas(errors, "lumo: the window was lost (" + why + ")\n")) << what << "\n" << errors;
            }
            ExpectQuitHandlerSaveAndLastLines(what, !fromStart);
        }
    }
}

// How a run whose quit handler never returns began its end.
struct LoopingQuit
{
    const char* what;
    bool windowed;
    bool quits;
    const char* line;
};

void PrintTo(const LoopingQuit& loop, std::ostream* out) { *out << loop.what; }

// One process a way, so that each waits out the clock's bound beside the
// others; a loop takes that bound whole, so only the frame limit's runs by
// default, the others when the long tests are asked for.
class AQuitHandlerThatNeverReturns : public ShutdownTest, public testing::WithParamInterface<LoopingQuit>
{
};

// A quit handler that never returns at an ordinary end (the frame limit, a
// window another client destroyed) kept the run going for ever: only a
// shutdown a signal began was bounded. The game's own quit (`application.quit`)
// still was not: its quit handler runs inside a frame, before the run ends.
TEST_P(AQuitHandlerThatNeverReturns, AtAnOrdinaryEndIsEndedByTheBoundWithALine)
{
    const std::string looping = "function Player.onApplicationWillQuit ( )\n"
                                "    log.message ( \"quitting for ever\" )\n"
                                "    while true do end\n"
                                "end\n";
    const LoopingQuit& c = GetParam();
    XvfbServer server;
    if (c.windowed && !server.Start())
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    AddModel("Player", PlayerWith(looping, c.quits));
    ASSERT_NO_FATAL_FAILURE(Build(std::string(kGameHead) + kSceneHead));
    // A later --frames stands in place of the endless one.
    const pid_t child = c.windowed ? Start(OnDisplay(server.GetDisplay()), "")
                        : c.quits  ? Start("-u DISPLAY -u WAYLAND_DISPLAY", "--headless")
                                   : Start("-u DISPLAY -u WAYLAND_DISPLAY", "--headless --frames 5");
    if (c.windowed)
    {
        ASSERT_TRUE(WaitForLog("playing now")) << c.what << "\n" << Errors();
        server.Run("search --name '^Lumo$' windowclose");
    }
    // Its bound began, at the latest, as its quit handler did.
    EXPECT_TRUE(WaitForLog("quitting for ever")) << c.what;
    const int status = WaitForExitOrKill(child, 2 * kClockBoundSeconds);
    const std::string errors = Errors();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << c.what << ": status " << status << "\n"
                                                                 << errors;
    EXPECT_TRUE(LogHas(errors, std::string(c.line) + ": the process ends now\n")) << c.what << "\n" << errors;
}

INSTANTIATE_TEST_SUITE_P(
    ShutdownTest, AQuitHandlerThatNeverReturns,
    testing::Values(
        LoopingQuit{"TheFrameLimit", false, false,
                    "lumo: the shutdown after the last frame did not end within its bound"},
        LoopingQuit{"DISABLED_TheWindowDestroyed", true, false,
                    "lumo: the shutdown after the window failed did not end within its bound"},
        LoopingQuit{"DISABLED_TheGamesOwnQuit", false, true,
                    "lumo: the shutdown after the game quit did not end within its bound"}),
    [](const testing::TestParamInfo<LoopingQuit>& info) { return info.param.what; });

// How a shutdown that waits for good on a stuck thread began, and what it
// waits on.
struct StuckWait
{
    const char* what;
    // The thread held stopped, and what the game does to start it.
    const char* thread;
    const char* start;
    bool windowed;
    bool quits;
    const char* line;
};

// A shutdown whose main thread waits by short sleeps on a thread that never
// ends (the ocean's end by 1 ms steps, the microphone's by 0.5 ms, the web
// requests' by 10 ms) went on for minutes on a loaded machine, or for
// ever: after each wake-up the main thread sat waiting for a processor,
// which the bound took for progress. Here the run shares its one processor
// with busy processes once its shutdown began: the bound ends it with its
// line, whichever way it began.
TEST_F(ShutdownTest, AShutdownWaitingByShortSleepsOnAStuckThreadIsEndedByTheBound)
{
    // Listening, never answering: a web request waits there.
    const LoopbackPort silent(true);
    ASSERT_NE(silent.GetPort(), 0);
    const std::string page = "cache.addFile ( \"page.txt\", \"http://127.0.0.1:" + std::to_string(silent.GetPort()) +
                             "/page.txt\" )";
    const StuckWait cases[] = {
        {"SIGTERM, the ocean's thread stuck", "SceneOceanUpdaterThread",
         "scene.createOcean ( application.getCurrentUserScene ( ), 32, 1, 1 )", false, false,
         "lumo: the shutdown after SIGTERM did not end within its bound: the process ends now\n"},
        {"the game's quit, the microphone's thread stuck", "SNDCaptureInput", "microphone.enable ( true )", false,
         true, "lumo: the shutdown after the game quit did not end within its bound: the process ends now\n"},
        {"the window closed, the web thread stuck", "HTTPConnection", page.c_str(), true, false,
         "lumo: the shutdown after the window failed did not end within its bound: the process ends now\n"},
    };
    const std::string wave = m_folder + "/voice.wav";
    WriteSilentWave(wave);
    XvfbServer server;
    const bool display = server.Start();
    for (const StuckWait& c : cases)
    {
        if (c.windowed && !display)
        {
            std::cout << c.what << ": skipped, Xvfb or xdotool is not installed\n";
            continue;
        }
        AddModel("Player", PlayerStartingAndQuittingOnAWord(c.start));
        ASSERT_NO_FATAL_FAILURE(Build(std::string(kGameHead) + kSceneHead));
        const std::string environment = (c.windowed ? OnDisplay(server.GetDisplay()) : "-u DISPLAY -u WAYLAND_DISPLAY") +
                                        " LUMO_CAPTURE_WAV='" + wave + "'";
        const pid_t child = Start(environment, c.windowed ? "" : "--headless");
        HeldThread held;
        if (!WaitForLog("playing now") || !held.Hold(child, c.thread, kExitWaitSeconds))
        {
            kill(child, SIGKILL);
            held.WaitForExit(child, kExitWaitSeconds);
            FAIL() << c.what << ": " << held.GetFailure() << "\n" << Errors();
        }
        if (c.quits)
            std::ofstream(m_folder + "/data/Documents/quit.now") << "now\n";
        else if (c.windowed)
            server.Run("search --name '^Lumo$' windowclose");
        else
            kill(child, SIGTERM);
        const auto began = std::chrono::steady_clock::now();
        StarvedProcessor loaded(4);
        EXPECT_TRUE(loaded.Share(child)) << c.what;
        const int status = held.WaitForExit(child, kExitWaitSeconds);
        loaded.End();
        // For the record only: the machine's load sets it.
        std::cout << c.what << ": ended after "
                  << std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count() << " s\n";
        const std::string errors = Errors();
        if (c.quits || c.windowed)
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << c.what << ": status " << status << "\n"
                                                                         << errors;
        else
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << c.what << ": status " << status
                                                                               << "\n"
                                                                               << errors;
        EXPECT_TRUE(LogHas(errors, c.line)) << c.what << "\n" << errors;
    }
}

// How a quit handler's save waits for a thread that never ends by a spin:
// how the run's end began, how the wait is spelt (see BeforeTheSave.cpp),
// and whether the run shares one processor with a busy loop.
struct SpinningSave
{
    const char* what;
    bool quits;
    const char* spin;
    bool besideABusyLoop;
};

void PrintTo(const SpinningSave& save, std::ostream* out) { *out << save.what; }

// One process a row: each spins a processor for the clock's whole bound.
class AQuitHandlersSaveWaitingByASpin : public ShutdownTest, public testing::WithParamInterface<SpinningSave>
{
};

// A quit handler's save that waited for a thread that never ends by a loop
// of sched_yield(), of zero-time polls, selects or epoll waits, of sleeps
// for no time, or on the thread's flag alone, under a machine's load, was
// not ended 89 to 148 s after the spin began, then killed with no line: it
// made no wait of its own and got a few per cent of a processor, so the
// bound took it for progress, and its ceiling of processor time was minutes
// away. A spin cannot be told from work: the clock's bound ends the run,
// with its line, and no save.
TEST_P(AQuitHandlersSaveWaitingByASpin, IsEndedByTheClocksBoundWithALine)
{
    const SpinningSave& c = GetParam();
    AddModel("Player", PlayerStartingAndQuittingOnAWord(""));
    ASSERT_NO_FATAL_FAILURE(Build(std::string(kGameHead) + kSceneHead));
    const pid_t child = Start(BeforeTheSave(c.spin), "--headless");
    if (!WaitForLog("playing now"))
    {
        kill(child, SIGKILL);
        WaitForExit(child);
        FAIL() << Errors();
    }
    StarvedProcessor loaded(c.besideABusyLoop ? 1 : 0);
    if (c.besideABusyLoop)
    {
        EXPECT_TRUE(loaded.Share(child));
    }
    if (c.quits)
        std::ofstream(m_folder + "/data/Documents/quit.now") << "now\n";
    else
        kill(child, SIGTERM);
    const auto began = std::chrono::steady_clock::now();
    const int status = WaitForExitOrKill(child, 2 * kClockBoundSeconds);
    loaded.End();
    // For the record only: the machine's load sets it.
    std::cout << c.what << ": ended after "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count() << " s\n";
    const std::string errors = Errors();
    EXPECT_TRUE(LogHas(errors, std::string("before the save: ") + c.spin + "\n")) << "the save did not spin\n"
                                                                                 << errors;
    EXPECT_FALSE(LogHas(LogText(), "saved on quit")) << LogText();
    if (c.quits)
    {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status << "\n" << errors;
        EXPECT_TRUE(LogHas(errors, "lumo: the shutdown after the game quit did not end within its bound: the "
                                   "process ends now\n"))
            << errors;
    }
    else
    {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status << "\n" << errors;
        EXPECT_TRUE(LogHas(errors, "lumo: the shutdown after SIGTERM did not end within its bound: the process ends "
                                   "now\n"))
            << errors;
    }
}

// Each spelling once, each way of beginning and a run alone or beside a
// busy loop in turn; one by default, the others when the long tests are
// asked for.
INSTANTIATE_TEST_SUITE_P(
    ShutdownTest, AQuitHandlersSaveWaitingByASpin,
    testing::Values(SpinningSave{"SigtermYieldingBesideABusyLoop", false, "yield", true},
                    SpinningSave{"DISABLED_GamesQuitPollingAlone", true, "poll", false},
                    SpinningSave{"DISABLED_SigtermSelectingBesideABusyLoop", false, "select", true},
                    SpinningSave{"DISABLED_GamesQuitEpollWaitingAlone", true, "epoll", false},
                    SpinningSave{"DISABLED_SigtermSleepingForNoTimeBesideABusyLoop", false, "nanosleep", true},
                    SpinningSave{"DISABLED_GamesQuitLoopingOnAFlagAlone", true, "flag", false}),
    [](const testing::TestParamInfo<SpinningSave>& info) { return info.param.what; });

// What a quit handler's native code does before its save, for seconds past
// the bound for waits, without a wait of its own or with brief ones in
// every tenth of a second (see BeforeTheSave.cpp).
struct WorkBeforeTheSave
{
    const char* what;
    const char* work;
    // The main thread's schedstat reads all zeros.
    bool scheduleZeros = false;
};

void PrintTo(const WorkBeforeTheSave& work, std::ostream* out) { *out << work.what; }

class AQuitHandlerThatWorksBeforeItsSave : public ShutdownTest, public testing::WithParamInterface<WorkBeforeTheSave>
{
};

// A quit handler that hashed a save in 4 KB pieces and handed each to a
// worker thread (its wake-ups cut the main thread's work into slices of
// microseconds), or wrote each to a reader thread as a datagram, or sent
// UDP datagrams for 8 s before its save, was cut at 5.5 to 6.1 s, its save
// lost: the bound took the short slices or the time in the kernel for a
// spin. One that worked for 12 s with a flush and a sleep of 20 ms in every
// tenth of a second was cut at 5 s: any wait of its own in a look counted
// the whole look blocked; so was it, at 5 s, where the kernel's account of
// the main thread's time read all zeros, taken as a reading. Work is not
// cut before the clock's bound: the save is whole.
TEST_P(AQuitHandlerThatWorksBeforeItsSave, SavesWhole)
{
    const WorkBeforeTheSave& c = GetParam();
    const pid_t child =
        Start(BeforeTheSave(c.work) + (c.scheduleZeros ? " LUMO_TEST_SCHEDULE_ZEROS=1" : ""), "--headless");
    ASSERT_TRUE(WaitForLog("playing now")) << Errors();
    kill(child, SIGTERM);
    const int status = WaitForExit(child);
    const std::string errors = Errors();
    EXPECT_TRUE(LogHas(errors, std::string("before the save: ") + c.work + "\nbefore the save: done\n")) << errors;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << errors;
    EXPECT_FALSE(LogHas(errors, "did not end within its bound")) << errors;
    ExpectQuitHandlerSaveAndLastLines(c.what);
}

INSTANTIATE_TEST_SUITE_P(ShutdownTest, AQuitHandlerThatWorksBeforeItsSave,
                         testing::Values(WorkBeforeTheSave{"HandingPiecesToAWorkerThread", "handover"},
                                         WorkBeforeTheSave{"WritingDatagramsToAReaderThread", "datagrams"},
                                         WorkBeforeTheSave{"SendingDatagramsForEightSeconds", "sends"},
                                         WorkBeforeTheSave{"WaitingBrieflyInEveryTenthOfASecond", "flushes"},
                                         WorkBeforeTheSave{"DISABLED_WaitingBrieflyWhereTheKernelsAccountReadsZeros",
                                                           "flushes", true}),
                         [](const testing::TestParamInfo<WorkBeforeTheSave>& info) { return info.param.what; });

// A TCP reader on 127.0.0.1 that takes so many bytes at a time, so many
// times a second, until its peer closes; or, silent, that takes the
// connection and never answers.
class SlowReader
{
public:
    SlowReader(size_t bytes, unsigned timesASecond) : m_port(true)
    {
        m_thread = std::thread([this, bytes, timesASecond] {
            const int connection = Accept();
            if (connection < 0)
                return;
            std::vector<char> taken(bytes);
            for (;;)
            {
                const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000 / timesASecond);
                size_t got = 0;
                while (got < bytes && !m_done)
                {
                    const ssize_t size = recv(connection, taken.data() + got, bytes - got, 0);
                    if (size <= 0)
                        break;
                    got += static_cast<size_t>(size);
                    m_total += static_cast<size_t>(size);
                }
                if (got < bytes || m_done)
                    break;
                std::this_thread::sleep_until(next);
            }
            close(connection);
        });
    }
    ~SlowReader()
    {
        m_done = true;
        shutdown(m_port.GetSocket(), SHUT_RDWR);
        m_thread.join();
    }
    uint16_t GetPort() const { return m_port.GetPort(); }
    size_t GetTotal() const { return m_total; }

private:
    // The connection, waited for (bounded) so that the thread ends with the
    // object; -1 without one.
    int Accept()
    {
        for (int wait = 0; wait < kExitWaitSeconds * 10 && !m_done; ++wait)
        {
            pollfd listening = {m_port.GetSocket(), POLLIN, 0};
            if (poll(&listening, 1, 100) > 0)
                return accept4(m_port.GetSocket(), nullptr, nullptr, SOCK_CLOEXEC);
        }
        return -1;
    }

    LoopbackPort m_port;
    std::atomic<bool> m_done{false};
    std::atomic<size_t> m_total{0};
    std::thread m_thread;
};

// A named pipe fed 1 KB every 20 ms until its reader closes it or the
// object ends.
class FedPipe
{
public:
    explicit FedPipe(const std::string& path) : m_path(path)
    {
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        m_thread = std::thread([this] {
            // A reader that went away is an error of the write, not a signal.
            sigset_t pipeSignal;
            sigemptyset(&pipeSignal);
            sigaddset(&pipeSignal, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
            int fifo = -1;
            for (int wait = 0; wait < kExitWaitSeconds * 50 && fifo < 0 && !m_done; ++wait)
            {
                fifo = open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fifo < 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            const std::string kilobyte(1024, 'x');
            while (fifo >= 0 && !m_done && write(fifo, kilobyte.data(), kilobyte.size()) > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (fifo >= 0)
                close(fifo);
        });
    }
    ~FedPipe()
    {
        m_done = true;
        m_thread.join();
        std::remove(m_path.c_str());
    }

private:
    std::string m_path;
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

// What a quit handler's save waits on for 8 s, blocked most of the time
// while something moves (see BeforeTheSave.cpp): bytes to a slow reader,
// through a slow device or from a slow pipe, a child or a lock holder that
// works.
struct ProgressBeforeTheSave
{
    const char* what;
    const char* work;
    // For an upload: the reader's pace.
    size_t readerBytes;
    unsigned readerTimesASecond;
};

void PrintTo(const ProgressBeforeTheSave& progress, std::ostream* out) { *out << progress.what; }

class AQuitHandlerWaitingOnProgressBeforeItsSave : public ShutdownTest,
                                                   public testing::WithParamInterface<ProgressBeforeTheSave>
{
};

// A save after an upload to a 127.0.0.1 reader of 64 KB or 1 MB a second,
// writes flushed to a device that takes 15 a second, a pipe fed 1 KB every
// 20 ms, a wait for a working child or on a lock a working thread holds,
// was cut at about 5 s with the bound's line, status 1 and no save: the
// main thread was blocked for most of each look, and the bound never asked
// whether anything moved. The shutdown is working: the save is whole.
TEST_P(AQuitHandlerWaitingOnProgressBeforeItsSave, SavesWhole)
{
    const ProgressBeforeTheSave& c = GetParam();
    std::unique_ptr<SlowReader> reader;
    std::unique_ptr<FedPipe> pipe;
    std::string work = c.work;
    if (c.readerBytes > 0)
    {
        reader.reset(new SlowReader(c.readerBytes, c.readerTimesASecond));
        ASSERT_NE(reader->GetPort(), 0);
        work += std::to_string(reader->GetPort());
    }
    else if (work == "fifo:")
    {
        work += m_folder + "/fed";
        pipe.reset(new FedPipe(m_folder + "/fed"));
    }
    const pid_t child = Start(BeforeTheSave("'" + work + "'"), "--headless");
    ASSERT_TRUE(WaitForLog("playing now")) << Errors();
    kill(child, SIGTERM);
    const int status = WaitForExit(child);
    const std::string errors = Errors();
    EXPECT_TRUE(LogHas(errors, "before the save: " + work + "\nbefore the save: done\n")) << errors;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << errors;
    EXPECT_FALSE(LogHas(errors, "did not end within its bound")) << errors;
    ExpectQuitHandlerSaveAndLastLines(c.what);
    if (reader)
    {
        EXPECT_GT(reader->GetTotal(), c.readerBytes) << "the upload moved nothing";
    }
}

// The slow upload by default, the others when the long tests are asked for.
INSTANTIATE_TEST_SUITE_P(
    ShutdownTest, AQuitHandlerWaitingOnProgressBeforeItsSave,
    testing::Values(ProgressBeforeTheSave{"UploadingTo64KBASecond", "upload:", 64 * 1024, 1},
                    ProgressBeforeTheSave{"DISABLED_UploadingTo1MBASecond", "upload:", 100 * 1024, 10},
                    ProgressBeforeTheSave{"DISABLED_WritingToADeviceOf15WritesASecond", "throttled", 0, 0},
                    ProgressBeforeTheSave{"DISABLED_ReadingAPipeFed1KBEvery20ms", "fifo:", 0, 0},
                    ProgressBeforeTheSave{"DISABLED_WaitingForAWorkingChild", "child", 0, 0},
                    ProgressBeforeTheSave{"DISABLED_WaitingOnALockOfAWorkingThread", "lock", 0, 0}),
    [](const testing::TestParamInfo<ProgressBeforeTheSave>& info) { return info.param.what; });

// Nothing moves: a save that waits for the answer of a peer that took the
// connection and never answers still ends by the shorter bound, with its
// line and no save, far sooner than the clock's. Where the kernel's account
// of the main thread's time reads all zeros, nothing tells that nothing
// moves: the clock's bound ends it (it was cut at 5 s, zeros taken for a
// reading).
struct SilentPeerWait
{
    const char* what;
    bool scheduleZeros;
};

void PrintTo(const SilentPeerWait& wait, std::ostream* out) { *out << wait.what; }

class AQuitHandlersSaveWaitingOnAPeerThatNeverAnswers : public ShutdownTest,
                                                       public testing::WithParamInterface<SilentPeerWait>
{
};

TEST_P(AQuitHandlersSaveWaitingOnAPeerThatNeverAnswers, IsEndedByTheBoundForWaitsWhereTheKernelCanTell)
{
    const SilentPeerWait& c = GetParam();
    const LoopbackPort silent(true);
    ASSERT_NE(silent.GetPort(), 0);
    const std::string work = "silent:" + std::to_string(silent.GetPort());
    const pid_t child =
        Start(BeforeTheSave(work) + (c.scheduleZeros ? " LUMO_TEST_SCHEDULE_ZEROS=1" : ""), "--headless");
    ASSERT_TRUE(WaitForLog("playing now")) << Errors();
    kill(child, SIGTERM);
    const auto began = std::chrono::steady_clock::now();
    const int status = WaitForExitOrKill(child, 2 * kClockBoundSeconds);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const std::string errors = Errors();
    EXPECT_TRUE(LogHas(errors, "before the save: " + work + "\n")) << errors;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status << "\n" << errors;
    EXPECT_TRUE(LogHas(errors, "lumo: the shutdown after SIGTERM did not end within its bound: the process ends "
                               "now\n"))
        << errors;
    EXPECT_FALSE(LogHas(LogText(), "saved on quit")) << LogText();
    // Two thirds of the way to the clock's bound: sooner is the bound for
    // waits, later the clock's (which no load brings forward).
    if (c.scheduleZeros)
    {
        EXPECT_GT(seconds, kClockBoundSeconds * 2 / 3) << "cut before the clock's bound";
    }
    else
    {
        EXPECT_LT(seconds, kClockBoundSeconds * 2 / 3) << "ended by the clock's bound";
    }
}

// The one the kernel can tell by default; the other waits out the clock's
// bound, when the long tests are asked for.
INSTANTIATE_TEST_SUITE_P(ShutdownTest, AQuitHandlersSaveWaitingOnAPeerThatNeverAnswers,
                         testing::Values(SilentPeerWait{"ItsAccountRead", false},
                                         SilentPeerWait{"DISABLED_ItsAccountAllZeros", true}),
                         [](const testing::TestParamInfo<SilentPeerWait>& info) { return info.param.what; });

// A correct shutdown that took longer than the bound (under valgrind, on a
// slow machine) ended with the bound's line and status 1 part-way through.
// Here the process is stopped while its quit handler's save waits (short
// sleeps until the test's word, a file), for longer than the bound for
// waits: the time it was stopped does not count, whatever began the end.
TEST_F(ShutdownTest, AShutdownStoppedForLongerThanItsBoundStillEndsWhole)
{
    const std::string saving = std::string(kSavingPlayer).substr(std::string(kSavingPlayer).find(
        "function Player.onApplicationWillQuit"));
    // Longer than the shutdown's bound for waits.
    const unsigned kStopSeconds = 8;
    const std::string word = m_folder + "/stopped.now";
    for (bool quits : {false, true})
    {
        const std::string what = quits ? "the game's own quit" : "SIGTERM";
        AddModel("Player", PlayerWith(saving, quits));
        ASSERT_NO_FATAL_FAILURE(Build(std::string(kGameHead) + kSceneHead));
        std::remove(word.c_str());
        const pid_t child = Start(BeforeTheSave("'sleep:" + word + "'"), "--headless");
        if (!quits)
        {
            ASSERT_TRUE(WaitForLog("playing now")) << Errors();
            kill(child, SIGTERM);
        }
        bool waiting = false;
        for (int wait = 0; wait < kExitWaitSeconds * 20 && !waiting; ++wait)
        {
            waiting = LogHas(Errors(), "before the save: sleep:");
            if (!waiting)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(waiting) << what << "\n" << Errors();
        kill(child, SIGSTOP);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, WUNTRACED), child) << what;
        ASSERT_TRUE(WIFSTOPPED(status)) << what << ": status " << status;
        std::this_thread::sleep_for(std::chrono::seconds(kStopSeconds));
        std::ofstream(word) << "now\n";
        kill(child, SIGCONT);
        status = WaitForExit(child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what << ": status " << status << "\n"
                                                                     << Errors();
        EXPECT_TRUE(LogHas(Errors(), "before the save: done\n")) << what << "\n" << Errors();
        ExpectQuitHandlerSaveAndLastLines(what);
        EXPECT_FALSE(LogHas(Errors(), "did not end within its bound")) << what << "\n" << Errors();
    }
}

// A correct quit handler that saves 1 MB, on a machine that starved the
// process (under a profiler at a load of 80; here eight busy processes on
// its one processor, its main thread last in line): its time counted
// towards the bound whatever it did, and the bound cut it part-way, the
// save lost; later the slices of microseconds a starved thread gets were
// taken for a spin, with the same end. A main thread waiting for a
// processor is not in a wait of its own, and its work is not cut before
// the clock's bound: starved for twice the bound for waits, then let go,
// the run ends whole and the next run reads the whole save back.
TEST_F(ShutdownTest, AQuitHandlersSaveOnAStarvedMachineIsWhole)
{
    // Twice the shutdown's bound for waits, a third of its clock's.
    const unsigned kStarvedSeconds = 10;
    const std::string loading =
        "function Player.onInit ( )\n"
        "    user.setScene ( this.getUser ( ), \"Frame\" )\n"
        "    if application.loadCurrentUserEnvironment ( \"Progress\" ) then\n"
        "        local bytes = 0\n"
        "        for part = 1, 1024 do\n"
        "            local text = application.getCurrentUserEnvironmentVariable ( \"part\" .. part )\n"
        "            bytes = bytes + string.getLength ( text )\n"
        "        end\n"
        "        log.message ( \"loaded 1 MB: \", bytes == 1048576 )\n"
        "    end\n"
        "end\n";
    const std::string saving =
        "function Player.onApplicationWillQuit ( )\n"
        "    log.message ( \"quitting\" )\n"
        "    application.setCurrentUserEnvironmentName ( \"Progress\" )\n"
        "    for part = 1, 1024 do\n"
        "        local text = string.rep ( \"0123456789abcdef\", 64 )\n"
        "        application.setCurrentUserEnvironmentVariable ( \"part\" .. part, text )\n"
        "    end\n"
        "    log.message ( \"saved on quit: \", application.saveCurrentUserEnvironment ( ) )\n"
        "end\n";
    std::string player = PlayerWith(saving, false);
    player.replace(0, player.find("--@ variable"), loading);
    AddModel("Player", player);
    ASSERT_NO_FATAL_FAILURE(Build(std::string(kGameHead) + kSceneHead));
    const pid_t child = Start("-u DISPLAY -u WAYLAND_DISPLAY", "--headless");
    ASSERT_TRUE(WaitForLog("playing now")) << Errors();
    {
        // Starved once its quit begins; its save, once it is under way.
        StarvedProcessor starved(8);
        kill(child, SIGTERM);
        ASSERT_TRUE(starved.Starve(child));
        ASSERT_TRUE(WaitForLog("quitting")) << Errors();
        ASSERT_TRUE(starved.StarveFully(child));
        std::this_thread::sleep_for(std::chrono::seconds(kStarvedSeconds));
        // Let go: left at the bottom of its processor, a machine loaded by
        // others would starve it for good.
        EXPECT_TRUE(starved.Release(child));
    }
    const int status = WaitForExit(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << Errors();
    EXPECT_FALSE(LogHas(Errors(), "did not end within its bound")) << Errors();
    ExpectQuitHandlerSaveAndLastLines("a starved machine");
    int loaded = -1;
    RunBuiltGame("--frames 1", loaded);
    EXPECT_EQ(loaded, 0);
    EXPECT_TRUE(LogHas(LogText(), "loaded 1 MB: true")) << LogText();
}

} // namespace
