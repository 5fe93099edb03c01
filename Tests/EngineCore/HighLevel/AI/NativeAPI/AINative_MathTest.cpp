// The math natives through the native table.
#include "EngineCore/LowLevel/Core/Math.h"
#include "NativeFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;
using namespace NativeFixture;

namespace MathNativeTests {

// The random generators are process-wide: each test gets them back as it
// found them.
class AINative_MathTest : public NativeFixture::Test
{
protected:
    // Saves both seeds before the test body can draw or reseed.
    void SetUp() override
    {
        NativeFixture::Test::SetUp();
        m_seed = Math::GetRandomSeed();
        m_seed2 = Math::GetRandomSeed2();
    }
    void TearDown() override
    {
        Math::SetRandomSeed(m_seed);
        Math::SetRandomSeed2(m_seed2);
        NativeFixture::Test::TearDown();
    }

    // Gives the raw float of a native with one result, for checks that the joined text cannot
    // make, such as NaN or more digits than the text prints.
    float First(const char* name, std::initializer_list<Value> arguments)
    {
        CallNative(name, arguments);
        EXPECT_EQ(m_returned, 1) << name;
        return m_results[0].number;
    }

    // The results joined as Call gives them, for arguments that are all numbers.
    std::string CallNumbers(const char* name, const std::vector<float>& numbers)
    {
        // Takes a vector because the case tables hold argument lists of differing lengths, which
        // cannot be turned into the initializer list that Call wants. The native is therefore
        // fetched from its slot and called directly.
        std::vector<Value> in;
        for (float n : numbers)
            in.push_back(Number(n));
        const LumoX::AIFunctionCall native = m_natives.GetSlot(SlotOf(name));
        // A name without a native is reported and skipped, so the remaining cases of a table still
        // run.
        if (!native)
        {
            ADD_FAILURE() << name << " has no native";
            return "";
        }
        // Begins an instance only when none is running, so one that a test already began is kept.
        if (!AIInstance::GetRunningInstance())
            Begin();
        m_returned = native(static_cast<int32_t>(in.size()), in.data(), m_results);
        std::string joined;
        for (int32_t i = 0; i < m_returned; ++i)
            joined += (i ? "," : "") + Describe(m_results[i]);
        return joined;
    }

    // The uniform and the Gaussian generator keep separate seeds, and both are put back in
    // TearDown.
    int32_t m_seed = 1;
    int32_t m_seed2 = 1;
};

// One row of a table: a native, its numeric arguments and the results as comma-separated text, for
// example "5,7,9" for a vector.
struct Case
{
    const char* name;
    std::vector<float> arguments;
    const char* results;
};

TEST_F(AINative_MathTest, ScalarFunctions)
{
    // Angles are in degrees. With the bounds swapped clamp gives the second one: 5 between 10 and
    // 0 is 0. For min and max a NaN loses to the other number. trunc cuts toward zero at the given
    // decimals, and negative decimals count as 0. roundToNearestInteger sends halves down, so 2.5
    // gives 2 and -2.5 gives -3. mod by 0 or NaN gives 0 and otherwise keeps the sign of the
    // dividend. Logarithms of 0 and below give -inf.
    const Case cases[] = {
        {"math.clamp", {5, 10, 0}, "0"},
        {"math.clamp", {5, 0, 10}, "5"},
        {"math.clamp", {NAN, 1, 3}, "1"},
        {"math.interpolate", {0, 10, 1.5f}, "10"},
        {"math.interpolate", {0, 10, -1}, "0"},
        {"math.interpolate", {0, 10, NAN}, "0"},
        {"math.interpolate", {0, 10, 0.25f}, "2.5"},
        {"math.sin", {90}, "1"},
        {"math.cos", {180}, "-1"},
        {"math.tan", {45}, "1"},
        {"math.acos", {0}, "90"},
        {"math.atan", {1}, "45"},
        {"math.atan2", {1, 0}, "90"},
        {"math.atan2", {0, -1}, "180"},
        {"math.atan2", {-1, 0}, "-90"},
        {"math.min", {2, -1}, "-1"},
        {"math.min", {NAN, 3}, "3"},
        {"math.min", {3, NAN}, "3"},
        {"math.max", {2, -1}, "2"},
        {"math.max", {NAN, -3}, "-3"},
        {"math.sqrt", {16}, "4"},
        {"math.pow", {2, 10}, "1024"},
        {"math.pow", {10, 40}, "inf"},
        {"math.floor", {-1.5f}, "-2"},
        {"math.ceil", {-1.5f}, "-1"},
        {"math.trunc", {-1.25f, 1}, "-1.2"},
        {"math.trunc", {1.99f, 0}, "1"},
        {"math.trunc", {-1.99f, 0}, "-1"},
        {"math.trunc", {1.25f, -1}, "1"},
        {"math.trunc", {3.14159f, 2}, "3.14"},
        {"math.roundToNearestInteger", {2.5f}, "2"},
        {"math.roundToNearestInteger", {-2.5f}, "-3"},
        {"math.roundToNearestInteger", {2.51f}, "3"},
        {"math.abs", {-0.0f}, "0"},
        {"math.abs", {-3}, "3"},
        {"math.mod", {5, 0}, "0"},
        {"math.mod", {5, NAN}, "0"},
        {"math.mod", {-5, 3}, "-2"},
        {"math.mod", {5.5f, 2}, "1.5"},
        {"math.log", {0}, "-inf"},
        {"math.log", {-1}, "-inf"},
        {"math.log", {1}, "0"},
        {"math.log10", {1000}, "3"},
        {"math.log10", {-5}, "-inf"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CallNumbers(c.name, c.arguments), c.results) << c.name << " " << testing::PrintToString(c.arguments);

    // Character 5 is the first after "math.", so asin gets 2 and sqrt gets -1, both outside their
    // domains. NaN equals nothing, itself included, hence isnan.
    for (const char* name : {"math.asin", "math.sqrt"})
        EXPECT_TRUE(std::isnan(First(name, {Number(name[5] == 'a' ? 2.0f : -1.0f)}))) << name;
    // NaN passes through the logarithm, unlike the negative numbers above, which give -inf.
    EXPECT_TRUE(std::isnan(First("math.log", {Number(NAN)})));
}

TEST_F(AINative_MathTest, RoundToNearestPowerOfTwo)
{
    // Ties go to the lower power: 3 gives 2, 6 gives 4 and 12 gives 8. Zero, 0.5, negative numbers
    // and NaN give 2, while 1 stays 1. Results stop at 2^31.
    const std::pair<float, const char*> cases[] = {
        {0, "2"},    {0.5f, "2"}, {1, "1"},     {2, "2"},          {3, "2"},           {5, "4"},
        {6, "4"},    {7, "8"},    {12, "8"},    {-5, "2"},         {1024.7f, "1024"},  {NAN, "2"},
        {3e9f, "2.14748e+09"},    {2147483648.0f, "2.14748e+09"}, {1e30f, "2.14748e+09"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Call("math.roundToNearestPowerOfTwo", {Number(c.first)}), c.second) << c.first;
    // The text above keeps six digits; this compares the cap exactly.
    EXPECT_EQ(First("math.roundToNearestPowerOfTwo", {Number(3e9f)}), 2147483648.0f);
}

// Arguments past the count read as nil, that is 0.
TEST_F(AINative_MathTest, MissingArgumentsReadAsZero)
{
    // Both bounds are missing, so 5 is clamped between 0 and 0.
    EXPECT_EQ(Call("math.clamp", {Number(5)}), "0");
    // The boolean reads as 0, and anything to the power 0 is 1; read as 1 it would have given the
    // base back.
    EXPECT_EQ(Call("math.pow", {Text("3"), Boolean(true)}), "1");
    EXPECT_EQ(Call("math.vectorAdd", {Number(1)}), "1,0,0");
}

TEST_F(AINative_MathTest, RandomFollowsTheUniformGeneratorAndSkipsEqualBounds)
{
    for (float seed : {0.0f, 1.0f, 12345.0f})
    {
        // The standard generator replaces a seed of 0 by 1, so the first round also checks that
        // the native does not get stuck at 0.
        std::minstd_rand0 oracle(static_cast<std::minstd_rand0::result_type>(seed));
        EXPECT_EQ(Call("math.resetRandomSeed", {Number(seed)}), "");
        EXPECT_EQ(m_returned, 0);
        for (int i = 0; i < 3; ++i)
        {
            // Scales the draw by 2^-31 to a fraction below 1. Seed 1 first draws 16807, a fraction
            // of about 0.0000078, so the native should answer about 10.000078.
            const float r = static_cast<float>(oracle()) * (1.0f / 2147483648.0f);
            EXPECT_FLOAT_EQ(First("math.random", {Number(10), Number(20)}), 10.0f + 10.0f * r) << seed;
        }
    }
    // A fractional seed is cut to its whole part.
    Call("math.resetRandomSeed", {Number(2.9f)});
    EXPECT_EQ(Math::GetRandomSeed(), 2);

    // Bounds closer than 1e-6, or a NaN range, answer nMin and draw nothing.
    Call("math.resetRandomSeed", {Number(7)});
    // The first draw after seed 7 is the reference. After reseeding, the calls with equal or NaN
    // bounds must leave the sequence where it was, so the last call has to give this same number.
    const float first = First("math.random", {Number(0), Number(1)});
    Call("math.resetRandomSeed", {Number(7)});
    EXPECT_EQ(Call("math.random", {Number(3), Number(3)}), "3");
    EXPECT_EQ(Call("math.random", {Number(3), Number(3.0000001f)}), "3");
    EXPECT_EQ(Call("math.random", {Number(3), Number(NAN)}), "3");
    EXPECT_EQ(First("math.random", {Number(0), Number(1)}), first);
}

TEST_F(AINative_MathTest, GaussianRandomStaysInItsRangeAndIsNotReseeded)
{
    Math::SetRandomSeed2(99);
    // Read back rather than taken as 99, so that only a change made by the reseeding below counts.
    const int32_t before = Math::GetRandomSeed2();
    Call("math.resetRandomSeed", {Number(5)});
    EXPECT_EQ(Math::GetRandomSeed2(), before);
    for (int i = 0; i < 50; ++i)
    {
        // The range of -2 spans the same interval as 2 would, from 8 to 12.
        const float value = First("math.gaussianRandom", {Number(10), Number(-2)});
        EXPECT_GE(value, 8.0f);
        EXPECT_LE(value, 12.0f);
    }
    // The fifty draws moved the second seed and left the first at the 5 it was given, so the two
    // generators do not disturb each other.
    EXPECT_NE(Math::GetRandomSeed2(), before);
    EXPECT_EQ(Math::GetRandomSeed(), 5);
}

TEST_F(AINative_MathTest, CurvesAndVectors)
{
    // Curve parameters are clamped to 0 and 1: Bezier at 2 gives its end 3. Catmull-Rom runs
    // between the two middle points. The B-spline at 0 weighs the first three points 1, 4 and 1
    // sixths, so 6, 0, 0, 0 gives 1. vectorInterpolate is not clamped, and 2 reaches 20.
    // Reflection uses the normal as given: with (0, 2, 0) the dot product is -2 and y becomes -1 +
    // 8 = 7. Vectors of no or tiny length normalise to zero.
    const Case cases[] = {
        {"math.evaluateBezier", {0, 1, 2, 3, 0.5f}, "1.5"},
        {"math.evaluateBezier", {0, 1, 2, 3, 2}, "3"},
        {"math.evaluateBezier", {4, 1, 2, 3, -1}, "4"},
        {"math.evaluateCatmullRom", {0, 1, 2, 3, 0.5f}, "1.5"},
        {"math.evaluateCatmullRom", {0, 1, 2, 3, 0}, "1"},
        {"math.evaluateCatmullRom", {0, 1, 2, 3, 2}, "2"},
        {"math.evaluateBSpline", {0, 1, 2, 3, 0}, "1"},
        {"math.evaluateBSpline", {0, 1, 2, 3, 2}, "2"},
        {"math.evaluateBSpline", {6, 0, 0, 0, 0}, "1"},
        {"math.vectorAdd", {1, 2, 3, 4, 5, 6}, "5,7,9"},
        {"math.vectorSubtract", {1, 2, 3, 4, 5, 6}, "-3,-3,-3"},
        {"math.vectorDotProduct", {1, 2, 3, 4, 5, 6}, "32"},
        {"math.vectorCrossProduct", {1, 0, 0, 0, 1, 0}, "0,0,1"},
        {"math.vectorNormalize", {0, 3, 4}, "0,0.6,0.8"},
        {"math.vectorNormalize", {0, 0, 0}, "0,0,0"},
        {"math.vectorNormalize", {1e-6f, 0, 0}, "0,0,0"},
        {"math.vectorLength", {0, 3, 4}, "5"},
        {"math.vectorScale", {1, -2, 3, 2}, "2,-4,6"},
        {"math.vectorInterpolate", {0, 0, 0, 10, 0, 0, 2}, "20,0,0"},
        {"math.vectorInterpolate", {0, 0, 0, 10, 4, 0, 0.5f}, "5,2,0"},
        {"math.vectorReflect", {1, -1, 0, 0, 1, 0}, "1,1,0"},
        {"math.vectorReflect", {1, -1, 0, 0, 2, 0}, "1,7,0"},
        {"math.vectorSetLength", {3, 0, 0, 2}, "2,0,0"},
        {"math.vectorSetLength", {0, 0, 0, 5}, "0,0,0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CallNumbers(c.name, c.arguments), c.results) << c.name << " " << testing::PrintToString(c.arguments);
}

TEST_F(AINative_MathTest, RayIntersectionsGiveThePointOrThreeNils)
{
    // Arguments are start, direction and length, then the shape: plane a, b, c, d, sphere centre
    // and radius, or box minimum and maximum. The plane 0, 1, 0, -2 lies at y = 2. A start inside
    // a sphere or box is itself the answer, even with a zero direction for the sphere. The ray at
    // y = 1 only touches the unit sphere and counts as a miss.
    const Case cases[] = {
        // The plane is normalised first; the segment, not the ray, counts.
        {"math.computeRayPlaneIntersection", {0, 10, 0, 0, -1, 0, 20, 0, 2, 0, 0}, "0,0,0"},
        {"math.computeRayPlaneIntersection", {0, 10, 0, 0, -1, 0, 5, 0, 2, 0, 0}, "nil,nil,nil"},
        {"math.computeRayPlaneIntersection", {0, -10, 0, 0, 1, 0, 20, 0, 1, 0, -2}, "0,2,0"},
        {"math.computeRayPlaneIntersection", {0, 10, 0, 0, -2, 0, 10, 0, 1, 0, 0}, "0,0,0"},
        {"math.computeRayPlaneIntersection", {0, 10, 0, 0, -1, 0, 20, 0, 0, 0, 1}, "nil,nil,nil"},
        {"math.computeRayPlaneIntersection", {0, 10, 0, 0, -1, 0, 0, 0, 1, 0, 0}, "nil,nil,nil"},
        {"math.computeRaySphereIntersection", {0, 0, 0, 1, 0, 0, 10, 5, 0, 0, 1}, "4,0,0"},
        {"math.computeRaySphereIntersection", {5.5f, 0, 0, 1, 0, 0, 10, 5, 0, 0, 1}, "5.5,0,0"},
        {"math.computeRaySphereIntersection", {5.5f, 0, 0, 0, 0, 0, 0, 5, 0, 0, 1}, "5.5,0,0"},
        {"math.computeRaySphereIntersection", {0, 1, 0, 1, 0, 0, 10, 5, 0, 0, 1}, "nil,nil,nil"},
        {"math.computeRaySphereIntersection", {0, 0, 0, 1, 0, 0, 3, 5, 0, 0, 1}, "nil,nil,nil"},
        {"math.computeRaySphereIntersection", {0, 0, 0, -1, 0, 0, 10, 5, 0, 0, 1}, "nil,nil,nil"},
        {"math.computeRayAABoxIntersection", {-5, 0.5f, 0.5f, 1, 0, 0, 10, 0, 0, 0, 1, 1, 1}, "0,0.5,0.5"},
        {"math.computeRayAABoxIntersection", {0.5f, 0.5f, 0.5f, 1, 0, 0, 10, 0, 0, 0, 1, 1, 1}, "0.5,0.5,0.5"},
        {"math.computeRayAABoxIntersection", {-5, 0.5f, 0.5f, 1, 0, 0, 2, 0, 0, 0, 1, 1, 1}, "nil,nil,nil"},
        {"math.computeRayAABoxIntersection", {-5, 2, 0.5f, 1, 0, 0, 10, 0, 0, 0, 1, 1, 1}, "nil,nil,nil"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(CallNumbers(c.name, c.arguments), c.results) << c.name << " " << testing::PrintToString(c.arguments);
        // A miss still returns three values, so a script assigning three variables gets nil in
        // each.
        EXPECT_EQ(m_returned, 3) << c.name;
    }
}

} // namespace MathNativeTests
