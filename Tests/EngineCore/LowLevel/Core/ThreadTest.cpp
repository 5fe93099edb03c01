/*
 * Drives Thread through its request flags and watches the effects from the test's own thread. One
 * helper body polls for pause and stop on every pass, as a cooperative body must; the other
 * ignores requests until its gate opens, which holds a thread in a known state. A new thread gets
 * going at its own pace, so the tests poll for most state changes with a generous limit instead of
 * expecting them at once.
 */
#include "EngineCore/LowLevel/Core/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

using namespace Orrery::EngineCore;

namespace {
// False once a minute has gone by, which only a failing run reaches.
template <typename Condition>
bool WaitFor(Condition condition)
{
    // The steady clock keeps the limit right even if the wall clock is set while waiting.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The engine's loop: one pass, a short sleep, the pause check, until stopped.
class LoopThread : public Thread
{
public:
    std::atomic<int> passes{0};

    // The wait has to happen here and not in the base class: once this destructor is done, passes
    // is gone, while the body may still be counting. For a thread that is not running the wait
    // ends at its first check.
    ~LoopThread() override
    {
        RequestStop();
        WaitFor([this] { return !IsRunning(); });
    }

protected:
    int Run() override
    {
        // A stop that arrives before the first pass ends the body without counting one.
        if (IsStopRequested())
            return 0;
        do
        {
            ++passes;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // Blocks while paused and returns on resume or on stop, so the stop check has to come
            // after it.
            CheckPause();
        } while (!IsStopRequested());
        return 0;
    }
};

// Runs until the test opens the gate, whatever is requested meanwhile.
class GatedThread : public Thread
{
public:
    std::atomic<bool> gate{false};
    // Written by the body without a lock; the tests read it only once IsRunning has turned false.
    char systemName[32] = {};

protected:
    int Run() override
    {
        pthread_getname_np(pthread_self(), systemName, sizeof(systemName));
        while (!gate.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 0;
    }
};
} // namespace

TEST(ThreadTest, StartPauseResumeStopProtocol)
{
    // Other threads may already be counted, so the checks are relative to this number.
    uint32_t before = Thread::GetRunningThreadCount();
    LoopThread thread;
    EXPECT_FALSE(thread.IsRunning());
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(WaitFor([&] { return Thread::GetRunningThreadCount() == before + 1; }));
    EXPECT_TRUE(thread.Start()); // already running: nothing new starts
    // Leaves a wrongly started second thread time to appear in the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(Thread::GetRunningThreadCount(), before + 1);

    thread.RequestPause();
    ASSERT_TRUE(WaitFor([&] { return thread.IsPaused(); }));
    // The request is used up when the pause takes hold.
    EXPECT_FALSE(thread.IsPauseRequested());
    int pausedAt = thread.passes.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(thread.passes.load(), pausedAt);
    thread.RequestPause(); // ignored while paused
    EXPECT_FALSE(thread.IsPauseRequested());

    thread.Resume();
    // More than two further passes show that the loop is going round again, not just finishing the
    // pass it was held in.
    ASSERT_TRUE(WaitFor([&] { return thread.passes.load() > pausedAt + 2; }));
    EXPECT_FALSE(thread.IsPaused());

    // A paused body wakes on stop and returns; the count falls back.
    thread.RequestPause();
    ASSERT_TRUE(WaitFor([&] { return thread.IsPaused(); }));
    thread.RequestStop();
    ASSERT_TRUE(WaitFor([&] { return !thread.IsRunning(); }));
    EXPECT_EQ(Thread::GetRunningThreadCount(), before);
    EXPECT_FALSE(thread.IsPaused() || thread.IsStopRequested() || thread.IsPauseRequested());

    // An ended thread starts again.
    int endedAt = thread.passes.load();
    // Left running on purpose; the destructor stops it.
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(WaitFor([&] { return thread.passes.load() > endedAt; }));
}

TEST(ThreadTest, PauseRequestWhileStoppingIsIgnored)
{
    GatedThread thread;
    ASSERT_TRUE(thread.Start());
    // The closed gate keeps the body from ending, which would clear the stop request before it is
    // checked.
    thread.RequestStop();
    thread.RequestPause();
    EXPECT_FALSE(thread.IsPauseRequested());
    EXPECT_TRUE(thread.IsStopRequested());
    thread.gate = true;
    ASSERT_TRUE(WaitFor([&] { return !thread.IsRunning(); }));
}

TEST(ThreadTest, PriorityClampsAndNameKeepsSixtyThreeCharacters)
{
    LoopThread thread;
    // Pairs of given and kept priority, limited to -1 to 1. NaN needs its own rule, since it fails
    // every comparison a plain clamp makes; it becomes 0.
    const float cases[][2] = {{3.0f, 1.0f}, {-7.0f, -1.0f}, {0.25f, 0.25f}, {-1.0f, -1.0f}, {NAN, 0.0f}};
    for (const auto& c : cases)
    {
        thread.SetPriority(c[0]);
        EXPECT_EQ(thread.GetPriority(), c[1]) << c[0];
    }
    std::string longName(100, 'n');
    thread.SetName(longName.c_str());
    EXPECT_EQ(std::string(thread.GetName()), longName.substr(0, 63));
    thread.SetName(nullptr);
    EXPECT_STREQ(thread.GetName(), "");
    thread.SetAffinity(3);
    EXPECT_EQ(thread.GetAffinity(), 3);
}

// Linux refuses system thread names over 15 bytes, so such threads ran unnamed.
TEST(ThreadTest, LongNameGivesTheSystemACutCopy)
{
    GatedThread thread;
    thread.SetName("FileManagerThread with a long name");
    ASSERT_TRUE(thread.Start());
    thread.gate = true;
    ASSERT_TRUE(WaitFor([&] { return !thread.IsRunning(); }));
    EXPECT_STREQ(thread.systemName, "FileManagerThre");
    EXPECT_STREQ(thread.GetName(), "FileManagerThread with a long name");

    // A cut inside a UTF-8 sequence backs off to its start.
    GatedThread accented;
    // "Decoders" and three two-byte letters fill 14 bytes. The fourth would need bytes 14 and 15,
    // one more than fits, so it is left out whole.
    accented.SetName("Decoders\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9xyz"); // byte 15 continues an é
    ASSERT_TRUE(accented.Start());
    accented.gate = true;
    ASSERT_TRUE(WaitFor([&] { return !accented.IsRunning(); }));
    EXPECT_STREQ(accented.systemName, "Decoders\xC3\xA9\xC3\xA9\xC3\xA9");
}

TEST(ThreadTest, CurrentThreadIdentityDiffersAcrossThreads)
{
    uint64_t mine = Thread::GetCurrentThreadID();
    uint64_t other = 0;
    // Joining first makes the write to other visible here.
    std::thread([&] { other = Thread::GetCurrentThreadID(); }).join();
    EXPECT_EQ(Thread::GetCurrentThreadID(), mine);
    EXPECT_NE(other, mine);
}
