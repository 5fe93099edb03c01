#include "Platform/Linux/Host/HostApplication.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

// A second SIGTERM while the run ended killed the process before the quit
// handler and the saves had run; SIGINT killed it at once.
TEST(HostApplicationTest, FurtherStopSignalsWhileTheRunEndsLeaveItsShutdownToFinish)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int first : {SIGTERM, SIGINT})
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

// The bound comes from the time since the first signal: a shutdown held up
// past it ends by that signal, with a line.
TEST(HostApplicationTest, AShutdownHeldUpPastItsBoundEndsByTheSignalThatBeganIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            HostApplication::CatchStopSignals();
            StoppedBySignals delegate(SIGINT, 10 * HostApplication::kStopBoundSeconds);
            HostApplication::Run(delegate);
            std::exit(0);
        },
        testing::KilledBySignal(SIGINT), "lumo: the shutdown after SIGINT did not end within its bound");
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
            const unsigned left = HostApplication::PauseStopBound();
            for (unsigned second = 0; second <= HostApplication::kStopBoundSeconds; ++second)
                sleep(1);
            HostApplication::ResumeStopBound(left);
            StoppedBySignals::WillTerminate();
        }
    };
    EXPECT_EXIT(
        {
            HostApplication::CatchStopSignals();
            SlowScreenshot delegate;
            std::exit(HostApplication::Run(delegate) == 0 ? 7 : 1);
        },
        testing::ExitedWithCode(7), "shutdown finished");
}

} // namespace
