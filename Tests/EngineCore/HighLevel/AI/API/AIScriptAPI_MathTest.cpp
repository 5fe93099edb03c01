/*
 * Checks the math script package by evaluating Lua expressions in the host and comparing the
 * numbers that come back with expected values. Numbers turns the result texts into doubles and
 * ExpectNear compares them, allowing for float precision as well as NaN and infinity. Fixed
 * examples cover ordinary and odd input, a separate lua5.1 process acts as reference where it is
 * installed, and native generators reproduce the random sequences. Those sequences depend on state
 * that lasts between calls, so the random tests seed it first and draw in a fixed order.
 */
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Math.h"

#include "EngineCore/LowLevel/Core/Math.h"
#include "ScriptAPIFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
// Stands for a nil result.
const double kNil = -999999.0;

// Result texts become numbers here, so one case can list several calls or one call with several
// results, all compared by position.
class AIScriptAPI_MathTest : public ScriptAPIFixture::Test
{
protected:
    // The numbers the Lua expression list gives, nil as kNil.
    std::vector<double> Numbers(const std::string& expressions)
    {
        // The text nil needs its own marker because strtod would turn it into 0, a valid result.
        // The texts nan and inf are understood by strtod itself.
        std::vector<double> numbers;
        for (const std::string& text : Results(expressions))
            numbers.push_back(text == "nil" ? kNil : std::strtod(text.c_str(), nullptr));
        return numbers;
    }

    static void ExpectNear(double actual, double expected, const std::string& what)
    {
        // NaN equals nothing and the difference of two infinities is NaN, so neither can go
        // through EXPECT_NEAR. For finite values the tolerance is 1e-5 up to a magnitude of 1 and
        // grows in proportion above it.
        if (std::isnan(expected))
            EXPECT_TRUE(std::isnan(actual)) << what << " gave " << actual;
        else if (std::isinf(expected))
            EXPECT_EQ(actual, expected) << what;
        else
            EXPECT_NEAR(actual, expected, 1e-5 * std::max(1.0, std::fabs(expected))) << what;
    }
};

// Rounding ties go downwards: 2.5 gives 2 and -2.5 gives -3. For powers of two, 3 and 6 lie midway
// and take the lower neighbour, 2 and 4, while zero, negative numbers and NaN give 2. Truncation
// works on the scaled number and drops towards zero: -1.789 with two digits is -178.9, then -178,
// then -1.78. A negative digit count acts like 0.
TEST_F(AIScriptAPI_MathTest, Examples)
{
    // Weights are clamped to 0 to 1 by interpolate and the curve functions, so a Bezier at 2 gives
    // its last point, 3, and a Catmull-Rom at -1 gives its second point, 1. vectorInterpolate does
    // not clamp: weight 2 doubles the way to (2, 4, 6).
    struct Case
    {
        const char* lua;
        // One entry per returned value, in order, so a vector function takes three. A ray that
        // misses gives three nils, and a ray starting inside or on a sphere gives its own start
        // point.
        std::vector<double> expected;
    } cases[] = {
        {"math.sin(90), math.cos(0), math.tan(45)", {1, 1, 1}},
        {"math.atan2(1, 0), math.asin(2), math.acos(1), math.atan(1)", {90, kNaN, 0, 45}},
        {"math.sqrt(-1), math.sqrt(16), math.pow(2, 10), math.abs(-3)", {kNaN, 4, 1024, 3}},
        {"math.min(2, -1), math.max(2, -1), math.floor(-1.5), math.ceil(-1.5)", {-1, 2, -2, -1}},
        {"math.clamp(5, 0, 3), math.clamp(-1, 0, 3), math.interpolate(0, 10, 2), math.interpolate(0, 10, 0.25)",
         {3, 0, 10, 2.5}},
        {"math.roundToNearestInteger(2.5), math.roundToNearestInteger(-2.5), math.roundToNearestInteger(2.6)",
         {2, -3, 3}},
        {"math.roundToNearestPowerOfTwo(0), math.roundToNearestPowerOfTwo(1), math.roundToNearestPowerOfTwo(3), "
         "math.roundToNearestPowerOfTwo(6), math.roundToNearestPowerOfTwo(7), math.roundToNearestPowerOfTwo(1000), "
         "math.roundToNearestPowerOfTwo(-5), math.roundToNearestPowerOfTwo(0/0), math.roundToNearestPowerOfTwo(3e9), "
         "math.roundToNearestPowerOfTwo(64)",
         {2, 1, 2, 4, 8, 1024, 2, 2, 2147483648.0, 64}},
        {"math.trunc(-1.789, 2), math.trunc(1.789, 0), math.trunc(-1.789, 0), math.trunc(1.789, -3)",
         {-1.78, 1, -1, 1}},
        {"math.mod(5, 0), math.mod(-7, 3), math.mod(7.5, 2)", {0, -1, 1.5}},
        // Against NaN the smaller or larger is the number, on either side; a
        // NaN divisor or range counts as zero.
        {"math.min(0/0, 3), math.min(3, 0/0), math.max(0/0, -3), math.max(-3, 0/0), math.clamp(0/0, 1, 3), "
         "math.interpolate(0, 10, 0/0), math.evaluateBezier(4, 1, 2, 3, 0/0), math.mod(5, 0/0), math.random(3, 0/0)",
         {3, 3, -3, -3, 1, 0, 4, 0, 3}},
        {"math.log(0), math.log(-1), math.log10(100), math.log(1)", {-kInf, -kInf, 2, 0}},
        {"math.evaluateBezier(0, 1, 2, 3, 0.5), math.evaluateCatmullRom(0, 1, 2, 3, 0.5), "
         "math.evaluateBSpline(0, 1, 2, 3, 0.5), math.evaluateBezier(0, 1, 2, 3, 2), "
         "math.evaluateCatmullRom(0, 1, 2, 3, -1)",
         {1.5, 1.5, 1.5, 3, 1}},
        {"math.vectorAdd(1, 2, 3, 4, 5, 6)", {5, 7, 9}},
        {"math.vectorSubtract(1, 2, 3, 4, 5, 6)", {-3, -3, -3}},
        {"math.vectorDotProduct(1, 2, 3, 4, 5, 6), math.vectorLength(3, 4, 0)", {32, 5}},
        {"math.vectorCrossProduct(1, 0, 0, 0, 1, 0)", {0, 0, 1}},
        {"math.vectorNormalize(0, 0, 0)", {0, 0, 0}},
        {"math.vectorNormalize(3, 0, 4)", {0.6, 0, 0.8}},
        {"math.vectorScale(1, 2, 3, 2)", {2, 4, 6}},
        {"math.vectorInterpolate(0, 0, 0, 1, 2, 3, 2)", {2, 4, 6}},
        {"math.vectorReflect(1, -1, 0, 0, 1, 0)", {1, 1, 0}},
        {"math.vectorSetLength(0, 3, 4, 10)", {0, 6, 8}},
        // Segments: the plane is normalized, either side is hit; behind,
        // beyond the end or parallel is no hit.
        {"math.computeRayPlaneIntersection(0, 0, 0, 0, 0, 1, 10, 0, 0, 2, -10)", {0, 0, 5}},
        {"math.computeRayPlaneIntersection(0, 0, 10, 0, 0, -1, 10, 0, 0, 1, -5)", {0, 0, 5}},
        {"math.computeRayPlaneIntersection(0, 0, 0, 0, 0, -1, 10, 0, 0, 1, -5)", {kNil, kNil, kNil}},
        {"math.computeRayPlaneIntersection(0, 0, 0, 0, 0, 1, 4, 0, 0, 1, -5)", {kNil, kNil, kNil}},
        {"math.computeRayPlaneIntersection(0, 0, 0, 1, 0, 0, 10, 0, 0, 1, -5)", {kNil, kNil, kNil}},
        {"math.computeRaySphereIntersection(-10, 0, 0, 1, 0, 0, 20, 0, 0, 0, 2)", {-2, 0, 0}},
        {"math.computeRaySphereIntersection(-10, 0, 0, 2, 0, 0, 10, 0, 0, 0, 2)", {-2, 0, 0}},
        {"math.computeRaySphereIntersection(1, 2, 3, 1, 0, 0, 10, 1, 2, 3, 5)", {1, 2, 3}},
        {"math.computeRaySphereIntersection(2, 0, 0, 1, 0, 0, 10, 0, 0, 0, 2)", {2, 0, 0}},
        {"math.computeRaySphereIntersection(-10, 0, 0, -1, 0, 0, 20, 0, 0, 0, 2)", {kNil, kNil, kNil}},
        {"math.computeRaySphereIntersection(-10, 0, 0, 1, 0, 0, 5, 0, 0, 0, 2)", {kNil, kNil, kNil}},
        {"math.computeRayAABoxIntersection(-10, 0, 0, 1, 0, 0, 20, -1, -1, -1, 1, 1, 1)", {-1, 0, 0}},
        {"math.computeRayAABoxIntersection(-10, 5, 0, 1, 0, 0, 20, -1, -1, -1, 1, 1, 1)", {kNil, kNil, kNil}},
    };
    for (const Case& c : cases)
    {
        const std::vector<double> numbers = Numbers(c.lua);
        // The sizes must agree before the loop indexes both lists; a call that returns too few or
        // too many values stops here.
        ASSERT_EQ(numbers.size(), c.expected.size()) << c.lua;
        for (size_t i = 0; i < numbers.size(); ++i)
            ExpectNear(numbers[i], c.expected[i], std::string(c.lua) + " #" + std::to_string(i));
    }
    // Resetting the seed returns no value at all, which is an empty list and not a nil.
    EXPECT_EQ(Results("math.resetRandomSeed(1)").size(), 0u);
}

// 10^d past the float range made trunc divide inf by inf: NaN for any number.
TEST_F(AIScriptAPI_MathTest, TruncKeepsTheNumberWhenTheScaleOverflows)
{
    // A float ends near 3.4e38, so a scale of 10^38 still fits and 10^39 does not. In the second
    // row the scale itself fits but the product overflows: 3e30 times 10^10 is 3e40. In both
    // situations the number must come back unchanged, while 1.23456 with three digits is still cut
    // to 1.234.
    const struct
    {
        const char* lua;
        std::vector<double> expected;
    } cases[] = {
        {"math.trunc(1.5, 50), math.trunc(-1.5, 2^32), math.trunc(0, 39), math.trunc(1.5, 38)", {1.5, -1.5, 0, 1.5}},
        {"math.trunc(3e30, 10), math.trunc(-3e30, 9), math.trunc(1.23456, 3)", {3e30, -3e30, 1.234}},
    };
    for (const auto& c : cases)
    {
        const std::vector<double> numbers = Numbers(c.lua);
        ASSERT_EQ(numbers.size(), c.expected.size()) << c.lua;
        for (size_t i = 0; i < numbers.size(); ++i)
        {
            ASSERT_FALSE(std::isnan(numbers[i])) << c.lua << " #" << i;
            ExpectNear(numbers[i], c.expected[i], std::string(c.lua) + " #" + std::to_string(i));
        }
    }
}

// The stock interpreter's own library, in doubles, as the oracle for the
// functions that take or give degrees and the plain scalar ones.
TEST_F(AIScriptAPI_MathTest, AgreesWithTheStockInterpreter)
{
    // popen succeeds as soon as the shell starts, so only the exit status from pclose tells
    // whether the interpreter exists.
    FILE* probe = popen("command -v lua5.1 >/dev/null 2>&1", "r");
    if (!probe || pclose(probe) != 0)
        GTEST_SKIP() << "lua5.1 is not installed";
    struct Pair
    {
        std::string engine, oracle;
    };
    // The order of this list is the contract between the two sides: the script prints one line per
    // pair, and the reading loop takes the lines in the same order.
    std::vector<Pair> pairs;
    for (const char* x : {"-720", "-90", "-33.3", "0", "1", "45", "89.5", "180", "1000"})
    {
        const std::string v(x);
        // The package works in degrees and the stock library in radians, so the reference converts
        // arguments with math.rad and results with math.deg.
        pairs.push_back({"math.sin(" + v + ")", "math.sin(math.rad(" + v + "))"});
        pairs.push_back({"math.cos(" + v + ")", "math.cos(math.rad(" + v + "))"});
        // Dividing by 7 gives floor and ceil fractions of both signs to work on.
        pairs.push_back({"math.floor(" + v + " / 7)", "math.floor(" + v + " / 7)"});
        pairs.push_back({"math.ceil(" + v + " / 7)", "math.ceil(" + v + " / 7)"});
        pairs.push_back({"math.abs(" + v + ")", "math.abs(" + v + ")"});
        pairs.push_back({"math.atan2(" + v + ", 3)", "math.deg(math.atan2(" + v + ", 3))"});
        pairs.push_back({"math.mod(" + v + ", 7)", "math.fmod(" + v + ", 7)"});
    }
    // asin and acos are defined only from -1 to 1, so these values stay inside that range, ends
    // included.
    for (const char* x : {"-1", "-0.5", "0", "0.25", "0.999", "1"})
    {
        const std::string v(x);
        pairs.push_back({"math.asin(" + v + ")", "math.deg(math.asin(" + v + "))"});
        pairs.push_back({"math.acos(" + v + ")", "math.deg(math.acos(" + v + "))"});
        pairs.push_back({"math.atan(" + v + ")", "math.deg(math.atan(" + v + "))"});
    }
    // Logarithms and fractional powers need positive input. tan takes its angles from here as
    // well, since the first list holds -90, where the tangent has a pole.
    for (const char* x : {"0.001", "0.5", "2", "10", "12345"})
    {
        const std::string v(x);
        pairs.push_back({"math.log(" + v + ")", "math.log(" + v + ")"});
        pairs.push_back({"math.log10(" + v + ")", "math.log10(" + v + ")"});
        pairs.push_back({"math.sqrt(" + v + ")", "math.sqrt(" + v + ")"});
        pairs.push_back({"math.pow(" + v + ", 1.5)", "math.pow(" + v + ", 1.5)"});
        pairs.push_back({"math.tan(" + v + ")", "math.tan(math.rad(" + v + "))"});
    }
    std::string script;
    // Seventeen significant digits carry a double through text without loss, so the reference adds
    // no rounding of its own.
    for (const Pair& pair : pairs)
        script += "print(string.format('%.17g', " + pair.oracle + "))\n";
    const std::string path = m_home + "/oracle.lua";
    WriteHomeFile("oracle.lua", script);
    FILE* oracle = popen(("lua5.1 " + path).c_str(), "r");
    ASSERT_NE(oracle, nullptr);
    for (const Pair& pair : pairs)
    {
        char line[64] = {};
        // Output that ends early, for instance after a Lua error, fails at the first pair without
        // a line instead of comparing against 0.
        ASSERT_NE(std::fgets(line, sizeof(line), oracle), nullptr) << pair.oracle;
        const double expected = std::strtod(line, nullptr);
        const std::vector<double> numbers = Numbers(pair.engine);
        ASSERT_EQ(numbers.size(), 1u) << pair.engine;
        // Float arguments and results against doubles: a few float steps.
        EXPECT_NEAR(numbers[0], expected, 2e-5 * std::max(1.0, std::fabs(expected))) << pair.engine;
    }
    pclose(oracle);
}

// The oracle multiplies its state by 16807 modulo 2^31 - 1. With seed 1 the first draw is 16807,
// so r is about 0.0000078 and random(10, 20) gives about 10.000078.
TEST_F(AIScriptAPI_MathTest, TheUniformGeneratorIsTheMinimalStandardOne)
{
    for (int seed : {0, 1, 12345, 16777216})
    {
        // A seed of 0 is taken as 1, as the standard engine does.
        std::minstd_rand0 oracle(static_cast<std::minstd_rand0::result_type>(seed));
        Results("math.resetRandomSeed(" + std::to_string(seed) + ")");
        for (int i = 0; i < 5; ++i)
        {
            // The largest draw, 2^31 - 2, rounds up to 2^31 as a float, so r can be exactly 1 and
            // the upper bound can be reached.
            const float r = static_cast<float>(oracle()) * (1.0f / 2147483648.0f);
            EXPECT_FLOAT_EQ(static_cast<float>(Numbers("math.random(10, 20)")[0]), 10.0f + 10.0f * r) << seed;
        }
    }
    // Equal bounds answer at once and draw nothing.
    Results("math.resetRandomSeed(7)");
    const std::vector<double> first = Numbers("math.random(0, 1)");
    Results("math.resetRandomSeed(7)");
    // Lua evaluates arguments from left to right, so if the call with equal bounds consumed a
    // draw, random(0, 1) would give the second number of the sequence and differ from first.
    const std::vector<double> second = Numbers("math.random(5, 5), math.random(0, 1)");
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0], 5.0);
    EXPECT_EQ(second[1], first[0]);
}

// The bell generator from its description: three xorshift steps, pair sums
// wrapped to signed 32 bits.
float GaussianOracle(uint32_t& state, float center, float radius)
{
    // The shifts must run in this order to give the same sequence. Zero maps to zero, so the state
    // has to start from a nonzero seed.
    auto step = [](uint32_t x) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    // The current state is itself the first of the four values, and the last one becomes the new
    // state, so consecutive calls overlap by one value.
    const uint32_t c = state, d = step(c), e = step(d), f = step(e);
    state = f;
    double sum = 0.0;
    // The additions wrap as unsigned numbers and the cast then reads them as signed. Each term
    // therefore lies between about -1 and 1, and a third of the sum keeps the result within the
    // radius.
    for (uint32_t pair : {c + d, d + e, e + f})
        sum += static_cast<double>(static_cast<int32_t>(pair)) * (1.0 / 2147483647.0);
    return center + radius * static_cast<float>(sum) / 3.0f;
}

TEST_F(AIScriptAPI_MathTest, TheBellGeneratorStaysWithinItsRadius)
{
    // The seed is set natively while the draws come from the script, so the package has to use
    // this same generator. Each script call must draw exactly once, or the oracle's own state
    // falls out of step from then on.
    Math::SetRandomSeed2(987654321);
    uint32_t state = 987654321u;
    for (int i = 0; i < 50; ++i)
    {
        const float value = static_cast<float>(Numbers("math.gaussianRandom(10, 2)")[0]);
        EXPECT_FLOAT_EQ(value, GaussianOracle(state, 10.0f, 2.0f)) << i;
        EXPECT_GE(value, 8.0f);
        EXPECT_LE(value, 12.0f);
    }
}

} // namespace
