#include "EngineCore/LowLevel/Core/Timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace Orrery::EngineCore;

TEST(TimerTest, ElapsedNeverZeroAndGrowsFromTheLastReset)
{
    Timer timer;
    float first = timer.Update();
    EXPECT_GE(first, 1e-10f);
    EXPECT_GT(first, 0.0f);

    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    float later = timer.Update();
    EXPECT_GE(later, 0.025f);
    EXPECT_LT(later, 5.0f);
    EXPECT_EQ(timer.GetElapsed(), later);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(timer.Update(), later); // the start did not move

    timer.Reset();
    EXPECT_EQ(timer.GetElapsed(), 0.0f);
    EXPECT_LT(timer.Update(), later);
}
