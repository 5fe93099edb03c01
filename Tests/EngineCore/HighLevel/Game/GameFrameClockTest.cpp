#include "EngineCore/HighLevel/Game/Game.h"

#include "EngineCore/HighLevel/Game/GameFrameClock.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "ResourceFixture.h"

#include <gtest/gtest.h>

#include <chrono>

#include <cmath>
#include <deque>
#include <new>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// Hands the frame clock the elapsed times a test gives and records the sleeps.
struct FakeClock
{
    std::deque<float> elapsed;
    std::vector<uint32_t> sleeps;

    static float Elapsed(void* self)
    {
        FakeClock& clock = *static_cast<FakeClock*>(self);
        float value = clock.elapsed.empty() ? 0.0f : clock.elapsed.front();
        if (!clock.elapsed.empty())
            clock.elapsed.pop_front();
        return value;
    }
    static void Sleep(uint32_t microseconds, void* self) { static_cast<FakeClock*>(self)->sleeps.push_back(microseconds); }
};

class GameFrameClockTest : public ResourceFixture::Test
{
protected:
    void SetUp() override
    {
        ResourceFixture::Test::SetUp();
        m_game = Memory::New<Game>(kMemCategoryNone);
        GameFrameClock::TimeSource clock;
        clock.elapsed = FakeClock::Elapsed;
        clock.sleep = FakeClock::Sleep;
        clock.userData = &m_clock;
        m_game->GetFrameClock().SetTimeSource(clock);
    }
    void TearDown() override
    {
        m_game->Release();
        ResourceFixture::Test::TearDown();
    }

    // One clock step per elapsed time; the frame time of the last.
    float Step(std::vector<float> elapsed)
    {
        for (float e : elapsed)
        {
            m_clock.elapsed.push_back(e);
            m_game->UpdateFrameTime();
        }
        return m_game->GetFrameTime();
    }

    Game* m_game = nullptr;
    FakeClock m_clock;
};

TEST_F(GameFrameClockTest, FrameTimeIsScaledClampedAndShortFramesSleep)
{
    const struct
    {
        const char* name;
        float factor, minimum, maximum, elapsed;
        float frameTime;
        int sleepMicroseconds; // -1: no sleep
    } kCases[] = {
        {"factor 0 gives the minimum and sleeps 0 ms", 0.0f, 0.0f, 0.1f, 0.02f, 0.0001f, 0},
        {"a short frame sleeps the whole milliseconds", 1.0f, 0.05f, 0.1f, 0.02f, 0.05f, 30000},
        {"a long frame is cut to the maximum", 1.0f, 0.0f, 0.1f, 0.5f, 0.1f, -1},
        {"the maximum is at most 1", 1.0f, 0.0f, 5.0f, 2.0f, 1.0f, -1},
        {"the factor scales", 2.0f, 0.0f, 0.1f, 0.03f, 0.06f, -1},
        {"a factor below 0 counts as 0", -3.0f, 0.0f, 0.1f, 0.03f, 0.0001f, 0},
        {"not-a-number leaves the factor at 0", NAN, 0.0f, 0.1f, 0.03f, 0.0001f, 0},
    };
    for (const auto& c : kCases)
    {
        m_game->Reset();
        m_clock.sleeps.clear();
        m_game->SetFrameTimeFactor(c.factor);
        m_game->SetMinFrameTime(c.minimum);
        m_game->SetMaxFrameTime(c.maximum);
        EXPECT_FLOAT_EQ(Step({c.elapsed}), c.frameTime) << c.name;
        EXPECT_FLOAT_EQ(m_game->GetTotalFrameTime(), c.frameTime) << c.name;
        if (c.sleepMicroseconds < 0)
            EXPECT_TRUE(m_clock.sleeps.empty()) << c.name;
        else
            EXPECT_EQ(m_clock.sleeps, std::vector<uint32_t>{uint32_t(c.sleepMicroseconds)}) << c.name;
    }
}

TEST_F(GameFrameClockTest, BoundsKeepTheirLimits)
{
    m_game->SetMinFrameTime(0.0f);
    EXPECT_FLOAT_EQ(m_game->GetMinFrameTime(), 0.0001f);
    m_game->SetMinFrameTime(NAN);
    EXPECT_FLOAT_EQ(m_game->GetMinFrameTime(), 0.0001f);
    m_game->SetMaxFrameTime(NAN);
    EXPECT_FLOAT_EQ(m_game->GetMaxFrameTime(), 1.0f);
    m_game->ResetTotalFrameTime(-4.0f);
    EXPECT_FLOAT_EQ(m_game->GetTotalFrameTime(), 0.0f);
    m_game->ResetTotalFrameTime(12.5f);
    EXPECT_FLOAT_EQ(m_game->GetTotalFrameTime(), 12.5f);

    // A minimum far beyond any sleep the clock can express still sleeps a
    // bounded time instead of wrapping round.
    m_game->SetMinFrameTime(1e12f);
    m_game->SetMaxFrameTime(0.1f);
    Step({0.01f});
    ASSERT_EQ(m_clock.sleeps.size(), 1u);
    EXPECT_EQ(m_clock.sleeps[0], (UINT32_MAX / 1000) * 1000);
}

TEST_F(GameFrameClockTest, TheAverageLeavesOutTheFirstLargestAndSmallestSample)
{
    const struct
    {
        std::vector<float> samples;
        float average;
    } kCases[] = {
        {{0.02f, 0.03f, 0.04f}, 0.03f},
        {{0.02f, 0.02f, 0.04f, 0.04f}, 0.03f},
        {{0.05f}, 0.05f},               // one sample: the frame time
        {{0.02f, 0.04f}, 0.04f},        // two different samples: the frame time
        {{0.03f, 0.03f, 0.03f}, 0.03f}, // equal samples: the first is both extremes
    };
    for (const auto& c : kCases)
    {
        m_game->ResetAverageFrameTime(16);
        Step(c.samples);
        EXPECT_FLOAT_EQ(m_game->GetAverageFrameTime(), c.average);
    }
}

TEST_F(GameFrameClockTest, SamplesRingOverTheirCapacityAndResetKeepsTheAverage)
{
    // Without a reset the game keeps no samples: the average is the frame time.
    Step({0.02f, 0.04f, 0.05f});
    EXPECT_EQ(m_game->GetFrameClock().GetSampleCapacity(), 0u);
    EXPECT_FLOAT_EQ(m_game->GetAverageFrameTime(), 0.05f);

    const struct
    {
        uint32_t asked, capacity;
    } kSizes[] = {{0, 3}, {1000, 64}, {16, 16}, {3, 3}};
    for (const auto& size : kSizes)
    {
        m_game->ResetAverageFrameTime(size.asked);
        EXPECT_EQ(m_game->GetFrameClock().GetSampleCapacity(), size.capacity) << size.asked;
    }
    // Three slots: 0.09 drops out, leaving 0.01, 0.02, 0.03.
    Step({0.09f, 0.01f, 0.02f, 0.03f});
    EXPECT_FLOAT_EQ(m_game->GetAverageFrameTime(), 0.02f);
    m_game->ResetAverageFrameTime(8);
    EXPECT_FLOAT_EQ(m_game->GetAverageFrameTime(), 0.02f);
    // An emptied queue starts again from the frame time.
    Step({0.07f});
    EXPECT_FLOAT_EQ(m_game->GetAverageFrameTime(), 0.07f);

    m_game->SetUseAverageFrameTime(true);
    EXPECT_TRUE(m_game->GetUseAverageFrameTime());
    EXPECT_FLOAT_EQ(Step({0.01f, 0.05f, 0.03f}), 0.04f); // 0.05 and 0.03, without 0.07 and 0.01
}

TEST_F(GameFrameClockTest, ResetRestoresTheClockButKeepsTheLastTimes)
{
    m_game->SetUseAverageFrameTime(true);
    m_game->SetMinFrameTime(0.02f);
    m_game->SetMaxFrameTime(0.5f);
    m_game->SetFrameTimeFactor(3.0f);
    m_game->ResetAverageFrameTime(4);
    Step({0.1f});
    float frameTime = m_game->GetFrameTime();
    float average = m_game->GetAverageFrameTime();

    m_game->Reset();
    EXPECT_FALSE(m_game->GetUseAverageFrameTime());
    EXPECT_FLOAT_EQ(m_game->GetMinFrameTime(), 0.0001f);
    EXPECT_FLOAT_EQ(m_game->GetMaxFrameTime(), 0.1f);
    EXPECT_FLOAT_EQ(m_game->GetFrameTimeFactor(), 1.0f);
    EXPECT_FLOAT_EQ(m_game->GetTotalFrameTime(), 0.0f);
    EXPECT_EQ(m_game->GetFrameClock().GetSampleCapacity(), 16u);
    EXPECT_EQ(m_game->GetFrameCounter(), 0u);
    EXPECT_FLOAT_EQ(m_game->GetFrameTime(), frameTime);
    EXPECT_FLOAT_EQ(m_game->GetAverageFrameTime(), average);
}

TEST_F(GameFrameClockTest, TheRealClockMeasuresAndSleepsUpToTheMinimum)
{
    m_game->GetFrameClock().SetTimeSource(GameFrameClock::TimeSource());
    // Taken before the reset restarts the timer, so the wall time below
    // covers both frames whole whatever the load: each lasts at least the
    // minimum less its sleep's dropped fraction of a millisecond, and the
    // second only if its timer restarted after the first one's sleep.
    const auto start = std::chrono::steady_clock::now();
    m_game->Reset();
    m_game->SetMinFrameTime(0.02f);
    // A loaded machine may make a frame longer than the minimum, never
    // shorter: the clock sleeps the difference, and the bounds clamp.
    m_game->UpdateFrameTime();
    const float first = m_game->GetFrameTime();
    EXPECT_GE(first, 0.02f);
    EXPECT_LE(first, m_game->GetMaxFrameTime());
    m_game->UpdateFrameTime();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(wall, 2 * 0.018);
    const float second = m_game->GetFrameTime();
    EXPECT_GE(second, 0.02f);
    EXPECT_LE(second, m_game->GetMaxFrameTime());
    EXPECT_FLOAT_EQ(m_game->GetTotalFrameTime(), first + second);
}

// A game resets its clock in two halves around the rest of its reset: the
// first leaves the bounds alone, the second the samples and the mode.
TEST_F(GameFrameClockTest, AClockOfItsOwnResetsInTwoHalves)
{
    GameFrameClock clock;
    GameFrameClock::TimeSource source;
    source.elapsed = FakeClock::Elapsed;
    source.sleep = FakeClock::Sleep;
    source.userData = &m_clock;
    clock.SetTimeSource(source);
    EXPECT_EQ(clock.GetSampleCapacity(), 0u); // no block before the first reset
    clock.SetUseAverageFrameTime(true);
    clock.SetMinFrameTime(0.02f);
    clock.SetFrameTimeFactor(2.0f);
    m_clock.elapsed = {0.03f, 0.04f};
    clock.Step();
    clock.Step();
    // Without samples the average is the last step, scaled.
    EXPECT_FLOAT_EQ(clock.GetFrameTime(), 0.08f);
    EXPECT_FLOAT_EQ(clock.GetTotalFrameTime(), 0.14f);

    clock.Restart();
    EXPECT_FALSE(clock.GetUseAverageFrameTime());
    EXPECT_EQ(clock.GetSampleCapacity(), 16u);
    EXPECT_FLOAT_EQ(clock.GetMinFrameTime(), 0.02f);
    EXPECT_FLOAT_EQ(clock.GetFrameTimeFactor(), 2.0f);
    EXPECT_FLOAT_EQ(clock.GetTotalFrameTime(), 0.14f);

    clock.ResetBounds();
    EXPECT_FLOAT_EQ(clock.GetMinFrameTime(), 0.0001f);
    EXPECT_FLOAT_EQ(clock.GetMaxFrameTime(), 0.1f);
    EXPECT_FLOAT_EQ(clock.GetFrameTimeFactor(), 1.0f);
    EXPECT_FLOAT_EQ(clock.GetTotalFrameTime(), 0.0f);
    EXPECT_FLOAT_EQ(clock.GetFrameTime(), 0.08f);
    EXPECT_TRUE(m_clock.sleeps.empty());
}

} // namespace
