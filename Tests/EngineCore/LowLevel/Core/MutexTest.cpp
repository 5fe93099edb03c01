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
