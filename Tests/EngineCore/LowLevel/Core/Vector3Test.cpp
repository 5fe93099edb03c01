/*
 * Checks vector arithmetic, products and length on small hand-computed values, and that
 * normalising a degenerate vector yields the zero vector.
 */
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Orrery::EngineCore;

TEST(Vector3Test, ArithmeticAndProducts)
{
    Vector3 a(1, 2, 3), b(4, -5, 6);
    EXPECT_EQ(a + b, Vector3(5, -3, 9));
    EXPECT_EQ(a - b, Vector3(-3, 7, -3));
    EXPECT_EQ(a * 2.0f, Vector3(2, 4, 6));
    EXPECT_FLOAT_EQ(a.Dot(b), 12.0f);
    // For x the cross product is 2 * 6 - 3 * -5 = 27; swapping the operands would flip every sign.
    EXPECT_EQ(a.Cross(b), Vector3(27, 6, -13));
    EXPECT_EQ(Vector3(1, 0, 0).Cross(Vector3(0, 1, 0)), Vector3(0, 0, 1));
    EXPECT_FLOAT_EQ(Vector3(3, 4, 12).Length(), 13.0f);
    EXPECT_TRUE(Vector3(0.0f, -0.0f, 0.0f).IsZero());
}

// Normalising a zero, tiny, infinite or NaN vector used to produce NaNs.
TEST(Vector3Test, NormalizeDegenerateVectorGivesZero)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 1e-6 is finite and not zero, yet counts as too short to normalise.
    const Vector3 cases[] = {{0, 0, 0}, {1e-6f, 0, 0}, {inf, 0, 0}, {nan, 1, 0}};
    for (const Vector3& v : cases)
        EXPECT_EQ(v.Normalized(), Vector3()) << v.x << " " << v.y;
    Vector3 unit = Vector3(0, 3, 4).Normalized();
    EXPECT_FLOAT_EQ(unit.y, 0.6f);
    EXPECT_FLOAT_EQ(unit.z, 0.8f);
}
