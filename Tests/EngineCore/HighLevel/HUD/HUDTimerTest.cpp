// Timer ticks: at most one per update with the overshoot dropped, and the
// elapsed time kept by a pause, reset by a stop.
#include "EngineCore/HighLevel/HUD/HUDTimer.h"

#include <gtest/gtest.h>

using namespace Orrery::EngineCore;

namespace {

TEST(HUDTimerTest, TicksOncePerReachedPeriodAndRestartsFromZero)
{
    HUDTimer timer;
    EXPECT_FLOAT_EQ(timer.GetTickTime(), 1.0f);
    EXPECT_FALSE(timer.Update(5.0f)); // not started
    timer.Start();
    EXPECT_FALSE(timer.Update(0.4f));
    EXPECT_FALSE(timer.Update(0.4f));
    EXPECT_TRUE(timer.Update(0.4f));
    EXPECT_EQ(timer.GetElapsedTime(), 0.0f); // not 0.2
    EXPECT_FALSE(timer.Update(0.4f));
    EXPECT_FALSE(timer.Update(0.4f));
    EXPECT_TRUE(timer.Update(0.4f));
    // A long frame ticks once.
    EXPECT_TRUE(timer.Update(5.0f));
    EXPECT_EQ(timer.GetElapsedTime(), 0.0f);
}

TEST(HUDTimerTest, PauseResumesWhereItStoppedAndStopRestartsFromZero)
{
    HUDTimer timer;
    timer.Start();
    timer.Update(0.6f);
    timer.Pause();
    EXPECT_TRUE(timer.IsPaused());
    EXPECT_FALSE(timer.IsRunning());
    EXPECT_FALSE(timer.Update(1.0f));
    timer.Start();
    EXPECT_FLOAT_EQ(timer.GetElapsedTime(), 0.6f);
    EXPECT_TRUE(timer.Update(0.4f));

    timer.Update(0.6f);
    timer.Stop();
    EXPECT_FALSE(timer.IsRunning() || timer.IsPaused());
    EXPECT_FLOAT_EQ(timer.GetElapsedTime(), 0.6f);
    timer.Start();
    EXPECT_EQ(timer.GetElapsedTime(), 0.0f);
    EXPECT_FALSE(timer.Update(0.6f));
}

} // namespace
