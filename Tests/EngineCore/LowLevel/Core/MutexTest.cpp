/*
 * Probes a mutex from short-lived second threads, since being busy is something a thread other
 * than the holder has to observe. Each probe is joined before its result is read, so the plain
 * bool it writes needs no protection of its own. The scoped-lock tests probe through IsFree and
 * compare the answer with what MutexLock reports about itself.
 */
#include "EngineCore/LowLevel/Core/Mutex.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace Orrery::EngineCore;

TEST(MutexTest, TryLockReportsABusyMutex)
{
    Mutex mutex;
    mutex.Lock();
    bool taken = true;
    std::thread([&] { taken = mutex.TryLock(); }).join();
    EXPECT_FALSE(taken);
    mutex.Unlock();
    std::thread([&] {
        taken = mutex.TryLock();
        if (taken)
            mutex.Unlock();
    }).join();
    EXPECT_TRUE(taken);
}

TEST(MutexTest, ExcludesConcurrentWriters)
{
    Mutex mutex;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i)
            {
                // ++counter reads, adds and writes back, so two threads inside at once could lose
                // an increment. Four threads of 20000 rounds must give exactly 80000.
                mutex.Lock();
                ++counter;
                mutex.Unlock();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 80000);
}

namespace {
// True when another thread can take the mutex now.
bool IsFree(Mutex& mutex)
{
    bool taken = false;
    std::thread([&] {
        // The probe gives back what it took, in the same thread, so asking leaves the mutex as it
        // was.
        taken = mutex.TryLock();
        if (taken)
            mutex.Unlock();
    }).join();
    return taken;
}
} // namespace

TEST(MutexTest, ScopedLockReleasesOnEveryWayOut)
{
    Mutex mutex;
    {
        MutexLock held(mutex);
        EXPECT_TRUE(held.IsHeld());
        EXPECT_FALSE(IsFree(mutex));
    }
    EXPECT_TRUE(IsFree(mutex));

    // A script error unwinds through the frame as an exception.
    EXPECT_THROW(
        {
            MutexLock held(mutex);
            throw 1;
        },
        int);
    EXPECT_TRUE(IsFree(mutex));

    // This lock stays in scope to the end of the test, so it is Unlock and not the destructor that
    // frees the mutex here.
    MutexLock early(mutex);
    early.Unlock();
    EXPECT_FALSE(early.IsHeld());
    EXPECT_TRUE(IsFree(mutex));
}

TEST(MutexTest, ScopedTryLockHoldsOnlyWhatItTook)
{
    Mutex mutex;
    MutexLock first(mutex, MutexLock::kTryOnly);
    ASSERT_TRUE(first.IsHeld());
    bool secondHeld = true;
    std::thread([&] {
        MutexLock second(mutex, MutexLock::kTryOnly);
        secondHeld = second.IsHeld();
    }).join();
    EXPECT_FALSE(secondHeld);
    // The failed attempt released nothing of the first holder's.
    EXPECT_FALSE(IsFree(mutex));
    first.Unlock();
    EXPECT_TRUE(IsFree(mutex));

    MutexLock none(static_cast<Mutex*>(nullptr));
    EXPECT_FALSE(none.IsHeld());
}
