#include "EngineCore/LowLevel/Core/Timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace Orrery::EngineCore;

namespace {
// Seconds of the wall clock (the one the timer reads) since the given time.
float WallSecondsSince(std::chrono::system_clock::time_point start)
{
    return std::chrono::duration<float>(std::chrono::system_clock::now() - start).count();
}
} // namespace

// Bounds come from the wall clock read around the timer, so that a run
// held up anywhere on a busy machine still meets them.
TEST(TimerTest, ElapsedNeverZeroAndGrowsFromTheLastReset)
{
    // The timer keeps microseconds; the clock here may round the other way.
    const float kRounding = 1e-5f;
    const auto start = std::chrono::system_clock::now();
    Timer timer;
    float first = timer.Update();
    EXPECT_GE(first, 1e-10f);
    EXPECT_GT(first, 0.0f);

    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    float later = timer.Update();
    EXPECT_GE(later, 0.025f);
    EXPECT_LE(later, WallSecondsSince(start) + kRounding) << "seconds, not a finer unit";
    EXPECT_EQ(timer.GetElapsed(), later);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(timer.Update(), later); // the start did not move

    // After a reset the timer counts from it: at least the time before the
    // reset (later, and the 5 ms since) is gone from what it shows.
    timer.Reset();
    EXPECT_EQ(timer.GetElapsed(), 0.0f);
    const float sinceReset = timer.Update();
    EXPECT_LT(sinceReset + later, WallSecondsSince(start) + kRounding);
}
