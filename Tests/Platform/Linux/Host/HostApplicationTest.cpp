#include "Platform/Linux/Host/HostApplication.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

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

// Ends the run at once and is sent SIGTERM while it ends: a shutdown held
// up by a thread or a service that does not answer.
class SigtermWhileEnding : public EventDelegate
{
public:
    void WillTerminate() override { std::raise(SIGTERM); }
    bool ShouldTerminate() override { return true; }
};

// A SIGTERM that came while the run ended only set the flag the finished run
// loop no longer read, so that a shutdown held up kept the process.
TEST(HostApplicationTest, SigtermWhileTheRunEndsEndsTheProcessAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SigtermWhileEnding delegate;
            HostApplication::Run(delegate);
            std::exit(0);
        },
        testing::KilledBySignal(SIGTERM), "lumo: SIGTERM while the run was ending: the process ends now");
    HostApplication::ResetRunState();
}

} // namespace
