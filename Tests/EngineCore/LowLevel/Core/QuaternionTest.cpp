/*
 * Checks quaternions against three independent views: the engine's own matrices, glm, and
 * rotations composed from axis and angle. Random unit quaternions cover the general case, while
 * hand-picked ones reach the branches that random values rarely meet, such as half turns, gimbal
 * lock, zero length and tied components. Results are mostly compared as rotations, since q and -q
 * turn a vector alike. The generators are given fixed numbers for each test.
 */
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "MathOracle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace Orrery::EngineCore;
using MathOracle::AxisAngle;
using MathOracle::Near;
using MathOracle::SameRotation;

TEST(QuaternionTest, RotationAgreesWithMatrixAndComposesFirstThenSecond)
{
    MathOracle::Random random(1);
    for (int i = 0; i < 200; ++i)
    {
        Quaternion a = random.UnitQuaternion();
        Quaternion b = random.UnitQuaternion();
        Vector3 v = random.InBox(5.0f);
        Matrix44 m;
        Matrix44::CreateTranslationRotation(m, Vector3(), a);
        Vector3 byMatrix;
        Matrix44::TransformDirection(byMatrix, m, v);
        ASSERT_TRUE(Near(a.Rotate(v), byMatrix, 1e-4f));
        // Not normalised: the rotation is that of q / |q|, like the matrix.
        Quaternion scaled(a.x * 3, a.y * 3, a.z * 3, a.w * 3);
        ASSERT_TRUE(Near(scaled.Rotate(v), byMatrix, 1e-4f));
        // Fixes the meaning of the product: a * b turns by a first and by b second, the reverse of
        // reading it as nested function calls.
        ASSERT_TRUE(Near((a * b).Rotate(v), b.Rotate(a.Rotate(v)), 1e-4f));
    }
}

TEST(QuaternionTest, MatrixMatchesGlmTransposed)
{
    MathOracle::Random random(2);
    for (int i = 0; i < 100; ++i)
    {
        Quaternion q = random.UnitQuaternion();
        Vector3 t = random.InBox(10.0f);
        Matrix44 m;
        Matrix44::CreateTranslationRotation(m, t, q);
        // glm's constructor here takes w first, while Quaternion takes it last. The transpose
        // turns glm's rotation into this engine's layout.
        glm::mat4 expected = glm::transpose(glm::mat4_cast(glm::quat(q.w, q.x, q.y, q.z)));
        // The translation is written after the transpose, so it sits in the last group of four
        // elements and is not itself transposed.
        expected[3] = glm::vec4(t.x, t.y, t.z, 1.0f);
        expected[0][3] = expected[1][3] = expected[2][3] = 0.0f;
        ASSERT_TRUE(Near(m, MathOracle::FromGlm(expected), 1e-5f));
    }
}

TEST(QuaternionTest, AxisAngle)
{
    EXPECT_EQ(AxisAngle(Vector3(0, 0, 0), 1.0f), Quaternion());
    // An axis of length 1e-4 counts as no axis at all and gives the identity instead of being
    // scaled up to unit length.
    EXPECT_EQ(AxisAngle(Vector3(0, 1e-4f, 0), 1.0f), Quaternion());
    // A longer axis is normalised first.
    EXPECT_TRUE(SameRotation(AxisAngle(Vector3(0, 0, 5), 1.0f), AxisAngle(Vector3(0, 0, 1), 1.0f), 1e-6f));
    // A quarter turn uses the half angle: sin 45 and cos 45 degrees are both 0.7071, which land in
    // z and w.
    Quaternion q = AxisAngle(Vector3(0, 0, 1), 3.14159265f / 2);
    EXPECT_NEAR(q.z, 0.70710677f, 1e-6f);
    EXPECT_NEAR(q.w, 0.70710677f, 1e-6f);
}

TEST(QuaternionTest, EulerAnglesRoundTrip)
{
    MathOracle::Random random(3);
    for (int i = 0; i < 500; ++i)
    {
        // The angles stay just inside plus and minus pi, yet cover more than one triple for the
        // same rotation. The check therefore compares the rebuilt rotation and not the three
        // angles.
        Vector3 angles(random.Uniform(-3.1f, 3.1f), random.Uniform(-3.1f, 3.1f), random.Uniform(-3.1f, 3.1f));
        Quaternion q, back;
        Quaternion::SetEulerAngles(q, angles.x, angles.y, angles.z);
        Vector3 out;
        EXPECT_TRUE(Quaternion::GetEulerAngles(q, out));
        Quaternion::SetEulerAngles(back, out.x, out.y, out.z);
        ASSERT_TRUE(SameRotation(back, q, 2e-3f)) << angles.x << " " << angles.y << " " << angles.z;
    }
    // Gimbal lock: +90 degrees about the third angle's axis.
    Quaternion q;
    Quaternion::SetEulerAngles(q, 0.0f, 0.0f, 3.14159265f / 2);
    Vector3 out;
    Quaternion::GetEulerAngles(q, out);
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_NEAR(out.z, 3.14159265f / 2, 1e-6f);
    // A zero quaternion yields angles, not NaNs.
    Quaternion::GetEulerAngles(Quaternion(0, 0, 0, 0), out);
    EXPECT_EQ(out, Vector3());
}

TEST(QuaternionTest, YawPitchRollComposesRollPitchYaw)
{
    Quaternion q;
    Quaternion::SetYawPitchRoll(q, 0.3f, -0.7f, 1.1f);
    // The left factor acts first, so this rolls about z by 1.1, pitches about x by -0.7 and then
    // yaws about y by 0.3, the reverse of the argument order.
    Quaternion expected = AxisAngle(Vector3(0, 0, 1), 1.1f) * AxisAngle(Vector3(1, 0, 0), -0.7f) *
                          AxisAngle(Vector3(0, 1, 0), 0.3f);
    EXPECT_TRUE(SameRotation(q, expected, 1e-6f));
    Quaternion::SetYawPitchRoll(q, 0.3f, 1e-7f, -1e-7f);
    // An exact comparison: a pitch and roll of 1e-7 must leave no trace, so the result is the pure
    // yaw to the last bit.
    EXPECT_EQ(q, AxisAngle(Vector3(0, 1, 0), 0.3f));
}

TEST(QuaternionTest, FromAxesInvertsTheMatrix)
{
    MathOracle::Random random(4);
    const float pi = 3.14159265f;
    // Half turns reach the branches where one diagonal element leads.
    Quaternion cases[203] = {AxisAngle(Vector3(1, 0, 0), pi), AxisAngle(Vector3(0, 1, 0), pi),
                             AxisAngle(Vector3(0, 0, 1), pi)};
    for (int i = 3; i < 203; ++i)
        cases[i] = random.UnitQuaternion();
    for (const Quaternion& q : cases)
    {
        Matrix44 m;
        Matrix44::CreateTranslationRotation(m, Vector3(), q);
        Quaternion back;
        // Each axis is the first three of a group of four elements; 3, 7 and 11 are skipped.
        Quaternion::SetFromAxes(back, Vector3(m[0], m[1], m[2]), Vector3(m[4], m[5], m[6]),
                                Vector3(m[8], m[9], m[10]));
        ASSERT_TRUE(SameRotation(back, q, 1e-5f));
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Quaternion q;
    // A NaN in any axis would otherwise spread into the components; the identity is the expected
    // answer.
    Quaternion::SetFromAxes(q, Vector3(nan, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1));
    EXPECT_EQ(q, Quaternion());
}

TEST(QuaternionTest, CompressDropsLargestAndMarksItsIndex)
{
    struct Case
    {
        Quaternion q;
        // Index of the component with the largest magnitude, counted x, y, z, w from 0.
        int dropped;
    };
    const Case cases[] = {
        {Quaternion(0.9f, 0.3f, -0.2f, 0.2449f), 0},
        {Quaternion(0.1f, -0.9f, 0.3f, 0.2966f), 1},
        {Quaternion(0.2f, 0.2f, 0.9f, -0.3317f), 2},
        {Quaternion(0.1f, 0.2f, 0.3f, -0.9273f), 3},
        {Quaternion(0.5f, 0.5f, 0.5f, 0.5f), 0}, // ties go to the first
    };
    for (const Case& c : cases)
    {
        int16_t a, b, d;
        Quaternion::Compress(c.q, a, b, d, 1);
        // The index is split over two low bits, the upper one in b and the lower one in d.
        // Dropping z, index 2, makes b odd and d even: (1 << 1) | 0 = 2.
        EXPECT_EQ(((b & 1) << 1) | (d & 1), c.dropped);
        Quaternion back;
        Quaternion::Decompress(back, a, b, d, 1);
        EXPECT_TRUE(SameRotation(back, c.q, 2e-3f));
    }
}

TEST(QuaternionTest, CompressRoundTrips)
{
    MathOracle::Random random(5);
    for (int i = 0; i < 1000; ++i)
    {
        Quaternion q = random.UnitQuaternion();
        int16_t a, b, c;
        Quaternion back;
        Quaternion::Compress(q, a, b, c, 1);
        Quaternion::Decompress(back, a, b, c, 1);
        ASSERT_TRUE(SameRotation(back, q, 1e-4f));
        // Mode 0 gives back a w that is not negative. Negating all four components keeps the
        // rotation and brings q into that half.
        if (q.w < 0.0f)
            q = -q;
        // When w is rebuilt from unit length, an error e in the other squares shifts it by about e
        // / (2w), which grows quickly as w nears zero.
        if (q.w < 0.3f)
            continue; // mode 0 recovers a small w poorly by design
        Quaternion::Compress(q, a, b, c, 0);
        Quaternion::Decompress(back, a, b, c, 0);
        ASSERT_TRUE(SameRotation(back, q, 5e-4f));
        EXPECT_GE(back.w, 0.0f);
    }
}

TEST(QuaternionTest, NormalizeZeroGivesIdentity)
{
    // Zero length has no direction to keep, so the identity stands in for a division by zero. The
    // second case has length 2 and scales down to w = 1.
    Quaternion q(0, 0, 0, 0);
    EXPECT_EQ(q.Normalize(), Quaternion());
    Quaternion r(0, 0, 0, 2);
    EXPECT_TRUE(r.Normalize().IsIdentity());
}
