/*
 * Moves a hand-set clock under the main run loop and checks which timers and descriptor sources
 * each way of turning it serves. The tests add timers that mostly share the Count callback,
 * advance s_now, then call FireDueTimers, RunOnce, Run or RunFor and compare the counts. The loop
 * comes from GetMain and outlives a test, so the fixture installs the clock before each one and
 * afterwards takes out the timers listed in m_timers.
 */
#include "Platform/Linux/Host/Process/HostRunLoop.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Orrery::Platform;

namespace {

double s_now = 0.0;
double ReadClock() { return s_now; }

class HostRunLoopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s_now = 50.0;
        m_loop->SetClock(&ReadClock);
    }
    void TearDown() override
    {
        // An id may already be gone here: the last test's callback removes a timer that is still
        // listed.
        for (uint32_t id : m_timers)
            m_loop->RemoveTimer(id);
        m_loop->SetClock(nullptr);
    }

    HostRunLoop* m_loop = HostRunLoop::GetMain();
    std::vector<uint32_t> m_timers;
};

void Count(void* userData) { ++*static_cast<int*>(userData); }

TEST_F(HostRunLoopTest, TimersFireOncePerDueTimeAndSkipMissedPeriods)
{
    int fired = 0;
    m_timers.push_back(m_loop->AddTimer(0.5, &Count, &fired));
    EXPECT_EQ(m_loop->FireDueTimers(), 0u);
    s_now += 0.5;
    EXPECT_EQ(m_loop->FireDueTimers(), 1u);
    EXPECT_EQ(m_loop->FireDueTimers(), 0u) << "not again until the next period";
    // Added at 50.0, the timer fired at 50.5. At 60.5 some twenty periods have passed yet one
    // firing is due, and the next comes by 61.0.
    s_now += 10.0;
    EXPECT_EQ(m_loop->FireDueTimers(), 1u) << "a late loop fires once, not once per missed period";
    s_now += 0.5;
    EXPECT_EQ(m_loop->FireDueTimers(), 1u);
    EXPECT_EQ(fired, 3);
}

TEST_F(HostRunLoopTest, RunOnceFiresADueTimerOnceWhereRunMayFireItAgainWithinItsSlice)
{
    // A clock that moves on at every reading stands for a loaded machine,
    // whose waits overrun: within one slice the frame timer comes due again.
    m_loop->SetClock([] { return s_now += 0.0005; });
    int fired = 0;
    m_timers.push_back(m_loop->AddTimer(0.001, &Count, &fired));
    s_now += 0.01;
    m_loop->RunOnce(0.004);
    EXPECT_EQ(fired, 1) << "the caller looks after every firing (lumo's frame limit)";
    s_now += 0.01;
    m_loop->Run(0.004);
    EXPECT_GT(fired, 2);
}

TEST_F(HostRunLoopTest, RunForServesReadySourcesButNeverFiresTimers)
{
    int fired = 0;
    m_timers.push_back(m_loop->AddTimer(0.001, &Count, &fired));
    // The timer is long overdue before RunFor is called, so a count of 0 cannot come from it not
    // being due.
    s_now += 1.0;
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    int served = 0;
    uint32_t source = m_loop->AddSource(
        pipeEnds[0], HostRunLoop::kEventReadable,
        [](int, uint32_t events, void* userData) {
            EXPECT_TRUE(events & HostRunLoop::kEventReadable);
            ++*static_cast<int*>(userData);
        },
        &served);
    EXPECT_FALSE(m_loop->RunFor(0.0)) << "nothing to read yet";
    ASSERT_EQ(write(pipeEnds[1], "x", 1), 1);
    EXPECT_TRUE(m_loop->RunFor(0.002));
    EXPECT_EQ(served, 1);
    EXPECT_EQ(fired, 0) << "the frame timer cannot fire inside a frame tick's slice";
    m_loop->RemoveSource(source);
    // The callback never read the byte, so the pipe is still readable; false here shows the
    // removal took effect.
    EXPECT_FALSE(m_loop->RunFor(0.0));
    close(pipeEnds[0]);
    close(pipeEnds[1]);
}

TEST_F(HostRunLoopTest, TimerRemovedByAnEarlierCallbackDoesNotFire)
{
    struct Pair
    {
        HostRunLoop* loop;
        uint32_t other;
        int fired;
    } pair = {m_loop, 0, 0};
    m_timers.push_back(m_loop->AddTimer(
        1.0,
        [](void* userData) {
            Pair* p = static_cast<Pair*>(userData);
            p->loop->RemoveTimer(p->other);
            ++p->fired;
        },
        &pair));
    // The second id exists only after this call, so the first callback reaches it through pair.
    // Both timers are due at 51.0.
    pair.other = m_loop->AddTimer(1.0, &Count, &pair.fired);
    m_timers.push_back(pair.other);
    s_now += 1.0;
    EXPECT_EQ(m_loop->FireDueTimers(), 1u);
    EXPECT_EQ(pair.fired, 1);
    EXPECT_EQ(m_loop->GetTimerCount(), 1u);
}

} // namespace
