#include "Platform/Linux/Host/HostApplication.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace Orrery::Platform;

namespace {

class EventDelegate : public HostApplicationDelegate
{
public:
    bool DidFinishLaunching() override { return true; }
    void WillResignActive() override { calls.push_back("resign"); }
    void DidBecomeActive() override { calls.push_back("become"); }
    void WillTerminate() override { calls.push_back("terminate"); }
    void HandleWindowEvent(const HostWindowEvent& event) override
    {
        calls.push_back("event " + std::to_string(event.kind));
    }
    bool ShouldTerminate() override { return false; }
    std::vector<std::string> calls;
};

TEST(HostApplicationTest, WindowFocusSwitchesActivityOnceEachWayAndClosingAsksForTermination)
{
    HostApplication::ResetRunState();
    EventDelegate delegate;
    HostWindowEvent event;
    const HostWindowEvent::Kind kinds[] = {HostWindowEvent::kFocusGained, HostWindowEvent::kFocusLost,
                                           HostWindowEvent::kFocusLost,   HostWindowEvent::kFocusGained,
                                           HostWindowEvent::kFocusGained, HostWindowEvent::kMouseDown};
    for (HostWindowEvent::Kind kind : kinds)
    {
        event.kind = kind;
        HostApplication::DispatchWindowEvent(event, delegate);
    }
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"become", "resign", "become",
                                                        "event " + std::to_string(HostWindowEvent::kMouseDown)}));
    EXPECT_TRUE(HostApplication::IsActive());
    EXPECT_FALSE(HostApplication::IsTerminateRequested());
    event.kind = HostWindowEvent::kClose;
    HostApplication::DispatchWindowEvent(event, delegate);
    EXPECT_TRUE(HostApplication::IsTerminateRequested());
    EXPECT_EQ(delegate.calls.size(), 4u) << "termination itself belongs to the run";
    HostApplication::ResetRunState();
}

// Asked to stop by SIGTERM during its launch, then sent SIGTERM and SIGINT
// while it ends (as `timeout` signals the child, then its group); with
// holdSeconds, a shutdown held up by what it waits on.
class StoppedBySignals : public EventDelegate
{
public:
    explicit StoppedBySignals(int first, unsigned holdSeconds = 0) : m_first(first), m_holdSeconds(holdSeconds) {}
    bool DidFinishLaunching() override
    {
        std::raise(m_first);
        return true;
    }
    void WillTerminate() override
    {
        std::raise(SIGTERM);
        std::raise(SIGINT);
        for (unsigned second = 0; second < m_holdSeconds; ++second)
            sleep(1);
        std::fputs("shutdown finished\n", stderr);
    }

private:
    int m_first;
    unsigned m_holdSeconds;
};

// The delegate's run as main runs it, in a death test's child: exit status
// 7 when the run ended cleanly, else 1.
template <typename Delegate, typename... Arguments>
void RunAsMain(Arguments... arguments)
{
    HostApplication::CatchStopSignals();
    Delegate delegate(arguments...);
    std::exit(HostApplication::Run(delegate) == 0 ? 7 : 1);
}

// A second SIGTERM while the run ended killed the process before the quit
// handler and the saves had run; SIGINT and SIGHUP killed it at once.
TEST(HostApplicationTest, FurtherStopSignalsWhileTheRunEndsLeaveItsShutdownToFinish)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int first : {SIGTERM, SIGINT, SIGHUP})
    {
        EXPECT_EXIT(
            {
                HostApplication::CatchStopSignals();
                StoppedBySignals delegate(first);
                std::exit(HostApplication::Run(delegate) == 0 && HostApplication::IsTerminateRequested() ? 7 : 1);
            },
            testing::ExitedWithCode(7), "shutdown finished")
            << first;
    }
}

// A run started under nohup (SIGHUP ignored) plays on when its terminal
// closes.
TEST(HostApplicationTest, AnIgnoredSIGHUPStaysIgnored)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::signal(SIGHUP, SIG_IGN);
            HostApplication::CatchStopSignals();
            std::raise(SIGHUP);
            std::exit(HostApplication::IsTerminateRequested() ? 1 : 7);
        },
        testing::ExitedWithCode(7), "");
}

// Works on the main thread (as a shutdown that progresses does) for the
// seconds given, for ever with none.
void Work(unsigned seconds = 0)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    volatile unsigned long work = 0;
    while (seconds == 0 || std::chrono::steady_clock::now() < end)
        work = work + 1;
}

// The bound comes from the time since the first signal: a shutdown held up
// past it (waiting, or in the game's quit handlers, even working there)
// ends by the signal that began it, with a line.
TEST(HostApplicationTest, AShutdownHeldUpPastItsBoundEndsByTheSignalThatBeganIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    class InQuitHandlers : public StoppedBySignals
    {
    public:
        InQuitHandlers() : StoppedBySignals(SIGINT) {}
        void WillTerminate() override
        {
            HostApplication::SetQuitHandlersRunning(true);
            Work();
        }
    };
    const char* const line = "lumo: the shutdown after SIGINT did not end within its bound";
    EXPECT_EXIT(RunAsMain<StoppedBySignals>(SIGINT, 10 * HostApplication::kStopBoundSeconds),
                testing::KilledBySignal(SIGINT), line);
    EXPECT_EXIT(RunAsMain<InQuitHandlers>(), testing::KilledBySignal(SIGINT), line);
}

// A game's quit that does not end the run (a start-up game that launched
// the main one, then quit) lifts its bound: the run plays on, waiting
// between its frames, for longer than the bound, and ends whole.
TEST(HostApplicationTest, AGamesQuitThatDoesNotEndTheRunLiftsItsBound)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    class QuitThenPlayOn : public EventDelegate
    {
    public:
        bool ShouldTerminate() override
        {
            if (m_passes == 0)
                HostApplication::BeginGameQuit();
            else
                sleep(1);
            return ++m_passes > HostApplication::kStopBoundSeconds + 2;
        }
        void WillTerminate() override { std::fputs("shutdown finished\n", stderr); }

    private:
        unsigned m_passes = 0;
    };
    EXPECT_EXIT(RunAsMain<QuitThenPlayOn>(), testing::ExitedWithCode(7), "shutdown finished");
}

// A shutdown that works for ever outside the quit handlers (a script that
// loops in another handler) still ends, at the bound's ceiling. Long: a
// minute of work.
TEST(HostApplicationTest, DISABLED_AShutdownThatWorksForEverEndsAtTheBoundsCeiling)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    class WorkingForEver : public StoppedBySignals
    {
    public:
        WorkingForEver() : StoppedBySignals(SIGTERM) {}
        void WillTerminate() override { Work(); }
    };
    EXPECT_EXIT(RunAsMain<WorkingForEver>(), testing::KilledBySignal(SIGTERM),
                "lumo: the shutdown after SIGTERM did not end within its bound");
}

// A correct shutdown of little work that a profiler on a loaded machine
// slows past the ceiling in time (here: a little work each tenth of a
// second, for longer than the ceiling) was cut by it: the ceiling is work.
// Long: more than a minute.
TEST(HostApplicationTest, DISABLED_AShutdownOfLittleWorkOutlastingTheCeilingInTimeEndsWhole)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    class SlowedDown : public StoppedBySignals
    {
    public:
        SlowedDown() : StoppedBySignals(SIGTERM) {}
        void WillTerminate() override
        {
            const auto end = std::chrono::steady_clock::now() +
                             std::chrono::seconds(HostApplication::kStopCeilingSeconds + 5);
            while (std::chrono::steady_clock::now() < end)
            {
                const auto busy = std::chrono::steady_clock::now() + std::chrono::milliseconds(3);
                volatile unsigned long work = 0;
                while (std::chrono::steady_clock::now() < busy)
                    work = work + 1;
                std::this_thread::sleep_for(std::chrono::milliseconds(97));
            }
            StoppedBySignals::WillTerminate();
        }
    };
    EXPECT_EXIT(RunAsMain<SlowedDown>(), testing::ExitedWithCode(7), "shutdown finished");
}

// The shell's own work after the run (a large screenshot read back, encoded
// and written) ended a correct run by the bound meant for its shutdown: the
// bound's clock stops for that work and then goes on.
TEST(HostApplicationTest, TheShellsOwnWorkAfterTheRunWasCutByTheShutdownsBound)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    class SlowScreenshot : public StoppedBySignals
    {
    public:
        SlowScreenshot() : StoppedBySignals(SIGINT) {}
        void WillTerminate() override
        {
            HostApplication::PauseStopBound();
            for (unsigned second = 0; second <= HostApplication::kStopBoundSeconds; ++second)
                sleep(1);
            HostApplication::ResumeStopBound();
            StoppedBySignals::WillTerminate();
        }
    };
    EXPECT_EXIT(RunAsMain<SlowScreenshot>(), testing::ExitedWithCode(7), "shutdown finished");
}

// A correct shutdown that was slow (under valgrind, on a loaded machine) or
// stopped (SIGSTOP, a debugger) for longer than the bound ended with its
// line and status 1 part-way through: the bound is on time without
// progress, and time the process was stopped does not count. Each
// shutdown here takes longer than the bound in all, stopped, or working.
// Its work may be in another thread that the main thread waits for (as
// under a profiler that runs one thread at a time): that was cut too.
TEST(HostApplicationTest, AShutdownThatIsStoppedOrKeepsWorkingIsNotCutByTheBound)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    enum Way
    {
        kStopped,
        kWorking,
        kWorkingInAnotherThread
    };
    class StoppedThenWorking : public StoppedBySignals
    {
    public:
        explicit StoppedThenWorking(Way way) : StoppedBySignals(SIGTERM), m_way(way) {}
        void WillTerminate() override
        {
            if (m_way == kStopped)
                StopForLongerThanTheBound();
            else if (m_way == kWorking)
                Work(HostApplication::kStopBoundSeconds * 3 / 2);
            else
                std::thread([] { Work(HostApplication::kStopBoundSeconds * 3 / 2); }).join();
            StoppedBySignals::WillTerminate();
        }

    private:
        // A helper process continues this one once the bound and more have
        // passed; the stop begins before the helper can send it.
        static void StopForLongerThanTheBound()
        {
            const pid_t stopped = getpid();
            const pid_t helper = fork();
            if (helper == 0)
            {
                sleep(HostApplication::kStopBoundSeconds + 3);
                kill(stopped, SIGCONT);
                _exit(0);
            }
            raise(SIGSTOP);
            waitpid(helper, nullptr, 0);
        }
        Way m_way;
    };
    for (Way way : {kStopped, kWorking, kWorkingInAnotherThread})
        EXPECT_EXIT(RunAsMain<StoppedThenWorking>(way), testing::ExitedWithCode(7), "shutdown finished") << way;
}

} // namespace
