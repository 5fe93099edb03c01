/*
 * Tests the random generators, processor detection, polygon area and the conversion of floats to
 * integers. The two generators keep static state that outlives a test, so the fixture saves both
 * seeds and puts them back. The sequence tests set a fixed seed first, which makes their numbers
 * repeatable. The conversion tests need no fixture, as they work on values alone.
 */
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "LogCapture.h"

#include <gtest/gtest.h>
#include <limits>

#include <string>
#include <vector>

using namespace Orrery::EngineCore;

// Saves and restores both generator states around each test.
class MathTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_seed = Math::GetRandomSeed();
        m_seed2 = Math::GetRandomSeed2();
    }
    void TearDown() override
    {
        Math::SetRandomSeed(m_seed);
        Math::SetRandomSeed2(m_seed2);
    }

private:
    int32_t m_seed = 1, m_seed2 = 1;
};

TEST_F(MathTest, ParkMillerSequenceFromSeedOne)
{
    EXPECT_EQ(Math::SetRandomSeed(1), 1);
    // Each value is the previous one times 16807, modulo 2^31 - 1: 1 gives 16807, and 16807
    // squared gives 282475249, still below the modulus.
    const uint32_t expected[] = {16807u, 282475249u, 1622650073u, 984943658u, 1144108930u};
    for (uint32_t value : expected)
        EXPECT_EQ(Math::Random(), value);
    // Five values were drawn above and 9994 are skipped here, so the next draw is the 10000th, the
    // usual check value for this generator.
    for (int i = 5; i < 9999; ++i)
        Math::Random();
    EXPECT_EQ(Math::Random(), 1043618065u);
}

TEST_F(MathTest, SeedZeroBecomesOne)
{
    // Zero times any factor stays zero, so a stored zero would make every later number zero as
    // well. The setter returns the seed it really stored.
    EXPECT_EQ(Math::SetRandomSeed(0), 1);
    EXPECT_EQ(Math::GetRandomSeed(), 1);
    EXPECT_EQ(Math::Random(), 16807u);
    EXPECT_EQ(Math::SetRandomSeed2(0), 1);
}

TEST_F(MathTest, SchrageBranchMatchesExactArithmetic)
{
    // The product needs more than 32 bits, at most about 2^46, so 64-bit arithmetic gives the
    // exact remainder to compare with.
    uint64_t exact = 2000000000u;
    Math::SetRandomSeed(static_cast<int32_t>(exact));
    for (int i = 0; i < 1000; ++i)
    {
        exact = exact * 16807u % 2147483647u;
        ASSERT_EQ(Math::Random(), exact) << "step " << i;
    }
}

// Negative seeds and 2^31 - 1 used to lock the generator on a single value.
TEST_F(MathTest, OutOfRangeSeedDoesNotLockGenerator)
{
    for (int32_t seed : {-1, -123456, 2147483647})
    {
        int32_t stored = Math::SetRandomSeed(seed);
        // The valid states are 1 to 2147483646. Both 0 and the modulus 2147483647 would lead to
        // nothing but zeros.
        EXPECT_GE(stored, 1);
        EXPECT_LE(stored, 2147483646);
        uint32_t first = Math::Random();
        EXPECT_NE(first, Math::Random()) << "seed " << seed;
    }
}

// The lower end is open because the state is at least 1, which gives 2^-31. The upper end is
// closed: floats just below 2^31 are 128 apart, so 2147483646 rounds up to 2^31.
TEST_F(MathTest, RandomFloatLiesInHalfOpenUnitInterval)
{
    Math::SetRandomSeed(12345);
    for (int i = 0; i < 10000; ++i)
    {
        float value = Math::RandomFloat();
        ASSERT_GT(value, 0.0f);
        ASSERT_LE(value, 1.0f);
    }
    // The largest generator value rounds to exactly 1.
    EXPECT_EQ(static_cast<float>(2147483646u) * (1.0f / 2147483648.0f), 1.0f);
}

TEST_F(MathTest, RandomBellStaysWithinRange)
{
    Math::SetRandomSeed2(987654321);
    // With a spread of zero the centre has to come back exactly.
    EXPECT_EQ(Math::RandomBell(3.5f, 0.0f), 3.5f);
    float low = 10.0f, high = -10.0f;
    double sum = 0.0;
    for (int i = 0; i < 20000; ++i)
    {
        // Centre 1 and spread 2 allow -1 to 3. The checks after the loop ask for a mean near 1 and
        // for values beyond 0 and 2, so a result stuck near the centre fails.
        float value = Math::RandomBell(1.0f, 2.0f);
        ASSERT_GE(value, -1.0f);
        ASSERT_LE(value, 3.0f);
        low = std::min(low, value);
        high = std::max(high, value);
        sum += value;
    }
    EXPECT_NEAR(sum / 20000.0, 1.0, 0.05);
    EXPECT_LT(low, 0.0f);
    EXPECT_GT(high, 2.0f);
}

TEST_F(MathTest, InitReportsThisProcessorAndSeeds)
{
    // Init reports through the log, so logging must be on and the capture in place before the
    // call.
    Log::SetEnabled(1);
    LogCapture::Install();
    EXPECT_TRUE(Math::Init());
    LogCapture::Uninstall();
    EXPECT_FALSE(Math::HasNEON());
    EXPECT_FALSE(Math::HasVFPU());
#if defined(__SSE__)
    EXPECT_TRUE(Math::HasSSE());
    EXPECT_EQ(LogCapture::Messages(), std::vector<std::string>{"SSE Processor detected. Using fast math function"});
#endif
    EXPECT_GE(Math::GetRandomSeed(), 1);
    EXPECT_NE(Math::GetRandomSeed2(), 0);
}

TEST_F(MathTest, PolygonAreaIgnoresOrientation)
{
    const Vector3 square[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const Vector3 reversed[] = {{0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 0}};
    // The edges of length 2 and 3 meet at a right angle, so the area is 2 * 3 / 2 = 3. A formula
    // that used x and y alone would give 0.
    const Vector3 tilted[] = {{0, 0, 0}, {2, 0, 0}, {0, 0, 3}}; // triangle in the XZ plane
    EXPECT_FLOAT_EQ(Math::ComputePolygonArea(square, 4), 1.0f);
    EXPECT_FLOAT_EQ(Math::ComputePolygonArea(reversed, 4), 1.0f);
    EXPECT_FLOAT_EQ(Math::ComputePolygonArea(tilted, 3), 3.0f);
    EXPECT_EQ(Math::ComputePolygonArea(nullptr, 0), 0.0f);
}

TEST(MathSaturateTest, FloatToInt32TruncatesAndSaturatesWhereACastWouldBeUndefined)
{
    // Fractions are cut toward zero, so -1.5 gives -1. 2147483648 is 2^31, one more than
    // INT32_MAX, and is the nearest float to it, so the limit itself cannot be tested as a float.
    const struct
    {
        float value;
        int32_t expected;
    } cases[] = {
        {127.9f, 127}, {-0.99f, 0}, {-1.5f, -1}, {3.0e9f, INT32_MAX}, {-3.0e9f, INT32_MIN},
        {2147483648.0f, INT32_MAX}, {std::numeric_limits<float>::infinity(), INT32_MAX},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Math::SaturateToInteger<int32_t>(c.value), c.expected) << c.value;
}

// A plain cast of NaN, an infinity or an out-of-range number to an integer is
// undefined; colours, bytes, indices and enumerations all take this one.
TEST(MathSaturateTest, EveryIntegerWidthTruncatesAndSaturates)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // One input is expected in three widths, because the limits differ: 300 fits both 32-bit types
    // but becomes 255 as a byte, and 2^31 is too large for int32_t yet exact as uint32_t. Negative
    // numbers become 0 in the unsigned types, and NaN becomes 0 in all three.
    struct Case
    {
        float value;
        int32_t int32;
        uint32_t uint32;
        uint8_t byte;
    } cases[] = {
        {nan, 0, 0u, 0},
        {inf, INT32_MAX, UINT32_MAX, 255},
        {-inf, INT32_MIN, 0u, 0},
        {254.9f, 254, 254u, 254},
        {300.0f, 300, 300u, 255},
        {-0.9f, 0, 0u, 0},
        {-5.5f, -5, 0u, 0},
        {2147483648.0f, INT32_MAX, 2147483648u, 255},
        {-2147483648.0f, INT32_MIN, 0u, 0},
        {4294967296.0f, INT32_MAX, UINT32_MAX, 255},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Math::SaturateToInteger<int32_t>(c.value), c.int32) << c.value;
        EXPECT_EQ(Math::SaturateToInteger<uint32_t>(c.value), c.uint32) << c.value;
        EXPECT_EQ(Math::SaturateToInteger<uint8_t>(c.value), c.byte) << c.value;
    }
}
