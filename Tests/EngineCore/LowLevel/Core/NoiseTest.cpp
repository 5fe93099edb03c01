/*
 * Checks the lattice noise for its zeros, its period of 256 and its bounds, then the fractal sum
 * built from it. The fixture fills the tables once before the first test, and the tests compare
 * exact values wherever the inputs allow it.
 */
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Orrery::EngineCore;

class NoiseTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { InitNoiseTables(); }
};

TEST_F(NoiseTest, ZeroAtLatticePointsAndPeriodic)
{
    for (float x : {0.0f, 1.0f, 17.0f, -3.0f, 255.0f, 1000.0f})
        for (float y : {0.0f, 2.0f, -40.0f, 300.0f})
            EXPECT_EQ(ComputeNoise2(x, y), 0.0f) << x << "," << y;
    float largest = 0.0f;
    // Eighths stay exact through the lattice offset of 4096.
    for (int i = 0; i < 400; ++i)
    {
        // 0.375 and 0.625 are 3/8 and 5/8, so each coordinate is a multiple of 1/8: i = 1 gives x
        // = -49.625, y = 3.875.
        float x = i * 0.375f - 50.0f, y = i * 0.625f + 3.25f;
        float value = ComputeNoise2(x, y);
        EXPECT_EQ(ComputeNoise2(x + 256.0f, y), value);
        EXPECT_EQ(ComputeNoise2(x, y - 256.0f), value);
        EXPECT_LE(std::fabs(value), 1.0f);
        // Keeps the bound from being met by a function that returns zero everywhere.
        largest = std::max(largest, std::fabs(value));
    }
    EXPECT_GT(largest, 0.1f);
}

TEST_F(NoiseTest, TablesAreFixedAndLeaveGeneratorsAlone)
{
    float before = ComputeNoise2(12.3f, 45.6f);
    // Both seeds are set just before the tables are built again, so a build that drew from either
    // generator would change the value read back.
    Math::SetRandomSeed(777);
    Math::SetRandomSeed2(888);
    EXPECT_TRUE(InitNoiseTables());
    EXPECT_EQ(ComputeNoise2(12.3f, 45.6f), before);
    EXPECT_EQ(Math::GetRandomSeed(), 777);
    EXPECT_EQ(Math::GetRandomSeed2(), 888);
}

TEST_F(NoiseTest, FractalSumOfOctaves)
{
    const float x = 3.3f, y = -7.9f;
    EXPECT_EQ(ComputeFractalNoise(x, y, 0.5f), ComputeNoise2(x * 0.5f, y * 0.5f) / 0.5f);
    // Frequency 4 gives three octaves, 4, 2 and 1, each divided by its own frequency. At 0.5 above
    // there is a single term, doubled by the division.
    float expected = ComputeNoise2(x * 4, y * 4) / 4 + ComputeNoise2(x * 2, y * 2) / 2 + ComputeNoise2(x, y);
    EXPECT_FLOAT_EQ(ComputeFractalNoise(x, y, 4.0f), expected);
    const float inf = std::numeric_limits<float>::infinity();
    for (float f : {0.0f, -2.0f, inf, std::numeric_limits<float>::quiet_NaN()})
        EXPECT_EQ(ComputeFractalNoise(x, y, f), 0.0f) << f;
    EXPECT_EQ(ComputeNoise2(3e9f, 1.0f), 0.0f);
    EXPECT_EQ(ComputeNoise2(std::numeric_limits<float>::quiet_NaN(), 1.0f), 0.0f);
}
