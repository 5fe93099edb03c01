/*
 * Checks the static matrix operations against three kinds of reference: the same result from glm,
 * small cases worked by hand, and a long double elimination written in this file. The tests treat
 * a matrix as 16 floats in rows of four, with the axes in elements 0-2, 4-6 and 8-10 and the
 * translation in 12-14; a default-constructed one is the identity. Random cases come from
 * generators with fixed seeds, so a failing case number can be run again. Most inputs pass through
 * the Transfo helper, whose placement is itself compared with glm. Tolerances grow with the
 * arithmetic involved, and plain equality is kept for results that small numbers give exactly.
 */
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Plane.h"
#include "MathOracle.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/matrix_decompose.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

using namespace Orrery::EngineCore;
using MathOracle::FromGlm;
using MathOracle::Near;
using MathOracle::SameRotation;
using MathOracle::ToGlm;

namespace {
const float kPi = 3.14159265f;

// Lets a placement be written as one expression. The result is returned by value because the
// matrix it is built in is local.
Matrix44 Transfo(const Vector3& t, const Quaternion& q, const Vector3& s, const Vector3& shear = Vector3())
{
    Matrix44 m;
    return Matrix44::CreateTransfo(m, t, q, s, shear);
}

// The same placement built by the oracle: memory layouts agree, and the
// oracle's quaternion turns column vectors, hence the conjugate.
glm::mat4 GlmTransfo(const Vector3& t, const Quaternion& q, const Vector3& s)
{
    // glm multiplies column vectors, so in translate x rotate x scale the scale acts on a point
    // first and the translation last. Another order would scale or turn the translation too.
    glm::mat4 m = glm::translate(glm::mat4(1.0f), glm::vec3(t.x, t.y, t.z));
    // The constructor takes w first, unlike Quaternion, which takes it last.
    m = m * glm::mat4_cast(glm::quat(q.w, -q.x, -q.y, -q.z));
    return glm::scale(m, glm::vec3(s.x, s.y, s.z));
}
} // namespace

TEST(Matrix44Test, InvertMatchesGlm)
{
    MathOracle::Random random(10);
    for (int i = 0; i < 300; ++i)
    {
        // Odd cases are general matrices with no special structure; even ones are sheared
        // placements.
        Matrix44 m = (i % 2) ? random.Matrix(3.0f)
                             : Transfo(random.InBox(10), random.UnitQuaternion(), random.Scale(true),
                                       random.InBox(0.5f));
        // Entries of the inverse grow as the determinant shrinks, and the tolerances below are
        // absolute, so nearly singular draws are skipped rather than failed for ordinary rounding.
        if (std::fabs(glm::determinant(ToGlm(m))) < 0.05f)
            continue;
        // Invert overwrites its argument; m must survive for the glm inverse and for the product.
        Matrix44 inverse = m;
        ASSERT_TRUE(Matrix44::Invert(inverse));
        ASSERT_TRUE(Near(inverse, FromGlm(glm::inverse(ToGlm(m))), 2e-3f)) << "case " << i;
        Matrix44 product;
        Matrix44::Multiply(product, inverse, m);
        ASSERT_TRUE(Near(product, Matrix44(), 1e-3f));
    }
    Matrix44 identity;
    EXPECT_TRUE(Matrix44::Invert(identity));
    EXPECT_EQ(identity, Matrix44());
}

TEST(Matrix44Test, InvertFailureLeavesMatrixUnchanged)
{
    Matrix44 zeroRow;
    // Starting from the identity, this clears the third row, which makes the determinant exactly
    // 0.
    zeroRow[8] = zeroRow[9] = zeroRow[10] = zeroRow[11] = 0.0f;
    Matrix44 withNaN;
    withNaN[5] = std::numeric_limits<float>::quiet_NaN();
    Matrix44 overflowing; // the inverse of a denormal diagonal is infinite
    // 1e-39 lies below the smallest normal float, about 1.18e-38, but is not zero. Its reciprocal,
    // 1e39, exceeds the float maximum of about 3.4e38.
    overflowing[0] = overflowing[5] = overflowing[10] = 1e-39f;
    for (const Matrix44& source : {zeroRow, withNaN, overflowing})
    {
        Matrix44 m = source;
        EXPECT_FALSE(Matrix44::Invert(m));
        // Bytes are compared because NaN is unequal to itself: a value comparison would fail for
        // withNaN even when nothing had changed.
        EXPECT_EQ(std::memcmp(m.m, source.m, sizeof(m.m)), 0);
        // The target starts out different from the sources, so the byte comparison passes only if
        // InvertFrom has written the source into it.
        Matrix44 target = Transfo(Vector3(1, 2, 3), Quaternion(), Vector3(1, 1, 1));
        EXPECT_FALSE(Matrix44::InvertFrom(target, source));
        EXPECT_EQ(std::memcmp(target.m, source.m, sizeof(target.m)), 0) << "InvertFrom leaves the source";
    }
}

TEST(Matrix44Test, MultiplyAppliesSecondArgumentFirst)
{
    Matrix44 translation = Transfo(Vector3(10, 0, 0), Quaternion(), Vector3(1, 1, 1));
    Quaternion quarter;
    Quaternion::SetAxisAngle(quarter, Vector3(0, 0, 1), kPi / 2);
    Matrix44 rotation = Transfo(Vector3(), quarter, Vector3(1, 1, 1));
    Matrix44 both;
    Matrix44::Multiply(both, translation, rotation);
    Vector3 p, rotated;
    Matrix44::TransformPoint(p, both, Vector3(1, 0, 0));
    Matrix44::TransformDirection(rotated, rotation, Vector3(1, 0, 0));
    // The point is turned first and then moved by 10 along x. In the other order the offset would
    // be turned as well, and the sum would not match.
    EXPECT_TRUE(Near(p, rotated + Vector3(10, 0, 0), 1e-6f));
    // The result may alias an argument.
    Matrix44::Multiply(translation, translation, rotation);
    EXPECT_EQ(translation, both);
    // Either one, or both, with every element of the product reading every
    // row: the rows written first must not feed the later ones.
    Matrix44 dense, other;
    // As 7 and 16 have no common factor, (i * 7) % 16 takes each value from 0 to 15 once. The
    // elements of other are therefore distinct and never zero, and its first row is -7.5, -0.5,
    // 6.5, -2.5.
    for (int i = 0; i < 16; ++i)
    {
        dense.m[i] = static_cast<float>(i + 1);
        other.m[i] = static_cast<float>((i * 7) % 16) - 7.5f;
    }
    Matrix44 expected, square;
    Matrix44::Multiply(expected, dense, other);
    Matrix44::Multiply(square, dense, dense);
    // The aliased calls work on copies, since they destroy an input that later checks still need.
    Matrix44 intoSecond = other;
    EXPECT_EQ(Matrix44::Multiply(intoSecond, dense, intoSecond), expected);
    Matrix44 intoFirst = dense;
    EXPECT_EQ(Matrix44::Multiply(intoFirst, intoFirst, other), expected);
    Matrix44 intoBoth = dense;
    EXPECT_EQ(Matrix44::Multiply(intoBoth, intoBoth, intoBoth), square);
    // Row 0 of the second argument against column 0 of the first.
    EXPECT_EQ(expected.m[0], -7.5f * 1 + -0.5f * 5 + 6.5f * 9 + -2.5f * 13);
}

TEST(Matrix44Test, PointDirectionAndVectorTransforms)
{
    Matrix44 m = Transfo(Vector3(1, 2, 3), Quaternion(), Vector3(2, 2, 2));
    Vector3 out;
    // Scale comes before translation: 1 * 2 + 1 = 3, 1 * 2 + 2 = 4, 1 * 2 + 3 = 5. A direction, or
    // a vector with w = 0, leaves out the added offset and gives 2, 2, 2.
    EXPECT_EQ(Matrix44::TransformPoint(out, m, Vector3(1, 1, 1)), Vector3(3, 4, 5));
    EXPECT_EQ(Matrix44::TransformDirection(out, m, Vector3(1, 1, 1)), Vector3(2, 2, 2));
    Vector4 v;
    EXPECT_EQ(Matrix44::TransformVector4(v, m, Vector4(1, 1, 1, 0)), Vector4(2, 2, 2, 0));

    Matrix44 projective;
    // Element 3 feeds x into w, and clearing element 15 removes the constant 1. The point (2, 4,
    // 6) thus has w = 2 and divides to (1, 2, 3).
    projective[3] = 1.0f;
    projective[15] = 0.0f; // w = x
    EXPECT_EQ(Matrix44::TransformPointHomogeneous(out, projective, Vector3(2, 4, 6)), Vector3(1, 2, 3));
    // w = 0: the coordinates come back undivided.
    EXPECT_EQ(Matrix44::TransformPointHomogeneous(out, projective, Vector3(0, 4, 6)), Vector3(0, 4, 6));
}

TEST(Matrix44Test, StridedTransformsWorkInPlace)
{
    struct Vertex
    {
        float position[3];
        float uv[2];
    };
    Vertex vertices[3] = {{{1, 0, 0}, {0.5f, 0.25f}}, {{0, 1, 0}, {1, 1}}, {{0, 0, 1}, {2, 3}}};
    Matrix44 m = Transfo(Vector3(5, 6, 7), Quaternion(0.1f, 0.2f, 0.3f, 0.9f).Normalize(), Vector3(1, 2, 3));
    Vertex expected[3];
    // Despite its name, expected holds the untransformed input: the call below overwrites
    // vertices, and the single-point transform needs the old positions.
    std::memcpy(expected, vertices, sizeof(vertices));
    // The stride is the whole vertex, so the step from one position to the next passes over uv,
    // whose bytes must come through unchanged.
    Matrix44::TransformPoints(m, 3, vertices, sizeof(Vertex), vertices, sizeof(Vertex));
    for (int i = 0; i < 3; ++i)
    {
        const float* p = expected[i].position;
        Vector3 point;
        Matrix44::TransformPoint(point, m, Vector3(p[0], p[1], p[2]));
        EXPECT_EQ(Vector3(vertices[i].position[0], vertices[i].position[1], vertices[i].position[2]), point);
        EXPECT_EQ(std::memcmp(vertices[i].uv, expected[i].uv, sizeof(float) * 2), 0);
    }
    float directions[6] = {1, 0, 0, 0, 1, 0};
    float packed[6];
    // A stride of 12 bytes is three floats, so these vectors are tightly packed. Checking the
    // second one, at packed[3], shows that the strides were applied on both sides.
    Matrix44::TransformDirections(m, 2, directions, 12, packed, 12);
    Vector3 d;
    Matrix44::TransformDirection(d, m, Vector3(0, 1, 0));
    EXPECT_EQ(Vector3(packed[3], packed[4], packed[5]), d);
}

TEST(Matrix44Test, PlacementMatchesGlmAndPreRotateRotatesFirst)
{
    MathOracle::Random random(11);
    for (int i = 0; i < 100; ++i)
    {
        Vector3 t = random.InBox(10), s = random.Scale(true);
        Quaternion q = random.UnitQuaternion(), r = random.UnitQuaternion();
        Matrix44 m = Transfo(t, q, s);
        // This has to come before PreRotate, which changes m in place.
        ASSERT_TRUE(Near(m, FromGlm(GlmTransfo(t, q, s)), 1e-5f));

        Matrix44 expected, rotation = Transfo(Vector3(), r, Vector3(1, 1, 1));
        // Multiply applies its second argument first, so this is r followed by the placement, the
        // order PreRotate must reproduce.
        Matrix44::Multiply(expected, m, rotation);
        Matrix44::PreRotate(m, r);
        ASSERT_TRUE(Near(m, expected, 1e-5f));
    }
}

// The inverse placement divided each shear term by the scale of its own row
// instead of its column, so it missed whenever shear met an unequal scale.
TEST(Matrix44Test, TransfoInverseUndoesShearWithUnequalScales)
{
    MathOracle::Random random(12);
    for (int i = 0; i < 100; ++i)
    {
        Vector3 t = random.InBox(10), s = random.Scale(true), shear = random.InBox(0.8f);
        Quaternion q = random.UnitQuaternion();
        Matrix44 m = Transfo(t, q, s, shear), inverse, product;
        // The inverse is built from the same components as m, not by inverting m, so the product
        // tests both constructions together.
        Matrix44::CreateTransfoInv(inverse, t, q, s, shear);
        Matrix44::Multiply(product, inverse, m);
        ASSERT_TRUE(Near(product, Matrix44(), 1e-4f)) << "case " << i;
    }
    // A vanishing scale component inverts to 0 rather than infinity.
    Matrix44 inverse;
    // With a scale of 0 in x there is no true inverse. The x offset of -1 is multiplied by the
    // same replaced reciprocal, so element 12 becomes 0 along with element 0.
    Matrix44::CreateTransfoInv(inverse, Vector3(1, 1, 1), Quaternion(), Vector3(0, 1, 1), Vector3());
    EXPECT_EQ(inverse[0], 0.0f);
    EXPECT_EQ(inverse[12], 0.0f);
}

TEST(Matrix44Test, DecomposeMatchesGlm)
{
    MathOracle::Random random(13);
    for (int i = 0; i < 200; ++i)
    {
        Matrix44 m = Transfo(random.InBox(10), random.UnitQuaternion(), random.Scale(true), random.InBox(0.5f));
        float w = random.Uniform(0.5f, 2.0f);
        // Scaling all 16 elements, w included, leaves the homogeneous transform the same.
        // Decompose has to divide by element 15 to recover the original components.
        for (float& value : m.m)
            value *= w;
        Vector3 t, s, shear;
        Quaternion q;
        ASSERT_TRUE(Matrix44::Decompose(m, t, q, s, shear));
        glm::vec3 gs, gt, gskew;
        glm::quat gq;
        glm::vec4 perspective;
        ASSERT_TRUE(glm::decompose(ToGlm(m), gs, gq, gt, gskew, perspective));
        EXPECT_TRUE(Near(t, Vector3(gt.x, gt.y, gt.z), 1e-4f));
        EXPECT_TRUE(Near(s, Vector3(gs.x, gs.y, gs.z), 1e-4f));
        // glm stores the three shear terms in the opposite order, so its z is compared with x
        // here.
        EXPECT_TRUE(Near(shear, Vector3(gskew.z, gskew.y, gskew.x), 1e-4f));
        // The conjugate undoes the difference in vector convention, as in GlmTransfo. A quaternion
        // and its negative are the same rotation, so comparing components could reject a right
        // answer.
        EXPECT_TRUE(SameRotation(q, Quaternion(-gq.x, -gq.y, -gq.z, gq.w), 1e-4f));
    }
}

TEST(Matrix44Test, DecomposeRecoversPlacement)
{
    Quaternion q;
    Quaternion::SetAxisAngle(q, Vector3(1, 2, 3), 0.8f);
    Vector3 t, s, shear;
    Quaternion r;
    ASSERT_TRUE(Matrix44::Decompose(Transfo(Vector3(4, 5, 6), q, Vector3(2, 3, 4)), t, r, s, shear));
    EXPECT_TRUE(Near(t, Vector3(4, 5, 6), 1e-5f));
    EXPECT_TRUE(Near(s, Vector3(2, 3, 4), 1e-5f));
    EXPECT_TRUE(Near(shear, Vector3(), 1e-5f));
    EXPECT_TRUE(SameRotation(r, q, 1e-5f));

    // A mirrored axis turns every scale component negative.
    ASSERT_TRUE(Matrix44::Decompose(Transfo(Vector3(), Quaternion(), Vector3(-1, 2, 3)), t, r, s, shear));
    // The determinant, -1 * 2 * 3 = -6, equals -1 * -2 * -3, and the rotation makes up the
    // difference: a half turn about x flips y and z back to 2 and 3. The rebuilt matrix below
    // confirms this.
    EXPECT_TRUE(Near(s, Vector3(-1, -2, -3), 1e-6f));
    Matrix44 rebuilt = Transfo(t, r, s);
    EXPECT_TRUE(Near(rebuilt, Transfo(Vector3(), Quaternion(), Vector3(-1, 2, 3)), 1e-6f));
}

// A near-zero or non-finite w used to be divided by, spreading infinities.
TEST(Matrix44Test, DecomposeRefusesVanishingW)
{
    // Both signs of a tiny w are tried, as well as NaN, for which a plain "smaller than the limit"
    // comparison would be false.
    for (float w : {0.0f, 5e-7f, -5e-7f, std::numeric_limits<float>::quiet_NaN(),
                    std::numeric_limits<float>::infinity()})
    {
        Matrix44 m;
        m[15] = w;
        // The sevens are markers: a refused matrix must leave the outputs as the caller had them.
        Vector3 t(7, 7, 7), s(7, 7, 7), shear(7, 7, 7);
        Quaternion q(7, 7, 7, 7);
        EXPECT_FALSE(Matrix44::Decompose(m, t, q, s, shear)) << w;
        EXPECT_EQ(t, Vector3(7, 7, 7));
        EXPECT_EQ(q, Quaternion(7, 7, 7, 7));
    }
}

TEST(Matrix44Test, ProjectionsMatchGlm)
{
    Matrix44 m;
    Matrix44::CreateFrustumProjection(m, -2, 3, -1, 1.5f, 0.5f, 100);
    EXPECT_TRUE(Near(m, FromGlm(glm::frustumRH_NO(-2.0f, 3.0f, -1.0f, 1.5f, 0.5f, 100.0f)), 1e-6f));

    // The vertical field of view is 2 * a2 and the aspect ratio is a2 / a1, here 0.6 / 0.45 =
    // 1.33, so a smaller a1 gives a wider view. The last argument selects depth from 0 to 1 when
    // true and from -1 to 1 when false.
    const float a2 = 0.6f, a1 = 0.45f, n = 0.3f, f = 500.0f;
    Matrix44::CreatePerspectiveProjection(m, a1, a2, n, f, false);
    EXPECT_TRUE(Near(m, FromGlm(glm::perspectiveRH_NO(2 * a2, a2 / a1, n, f)), 1e-6f));
    Matrix44::CreatePerspectiveProjection(m, a1, a2, n, f, true);
    EXPECT_TRUE(Near(m, FromGlm(glm::perspectiveRH_ZO(2 * a2, a2 / a1, n, f)), 1e-6f));

    // The two vectors are the lower left and upper right corners, while glm takes left, right,
    // bottom, top.
    Matrix44::CreateOrthographicProjection(m, Vector2(-4, -3), Vector2(5, 2), 1, 50, false);
    EXPECT_TRUE(Near(m, FromGlm(glm::orthoRH_NO(-4.0f, 5.0f, -3.0f, 2.0f, 1.0f, 50.0f)), 1e-6f));
    Matrix44::CreateOrthographicProjection(m, Vector2(-4, -3), Vector2(5, 2), 1, 50, true);
    EXPECT_TRUE(Near(m, FromGlm(glm::orthoRH_ZO(-4.0f, 5.0f, -3.0f, 2.0f, 1.0f, 50.0f)), 1e-6f));
}

TEST(Matrix44Test, PerspectiveDepthRangesAndRegions)
{
    const float a1 = 0.7f, a2 = 0.5f, n = 2.0f, f = 40.0f;
    Matrix44 m;
    Matrix44::CreatePerspectiveProjection(m, a1, a2, n, f, true);
    Vector3 out;
    // The view looks down negative z, so the near plane is at z = -n. Depth there does not depend
    // on x or y, which is why the points are off the axis.
    EXPECT_NEAR(Matrix44::TransformPointHomogeneous(out, m, Vector3(0.3f, 0.2f, -n)).z, 0.0f, 1e-6f);
    EXPECT_NEAR(Matrix44::TransformPointHomogeneous(out, m, Vector3(1, -2, -f)).z, 1.0f, 1e-6f);
    Matrix44::CreatePerspectiveProjection(m, a1, a2, n, f, false);
    EXPECT_NEAR(Matrix44::TransformPointHomogeneous(out, m, Vector3(0, 0, -n)).z, -1.0f, 1e-6f);

    // The whole region, and a stereo eye without offset, are the plain view.
    Matrix44 region, stereo;
    // m now holds the -1 to 1 depth version, the one that the region and stereo projections are
    // compared with.
    Matrix44::CreatePerspectiveRegionProjection(region, a1, a2, n, f, 0, 0, 1, 1);
    Matrix44::CreateStereoProjection(stereo, a1, a2, n, f, 0.0f, 10.0f);
    EXPECT_TRUE(Near(region, m, 1e-5f));
    EXPECT_TRUE(Near(stereo, m, 1e-5f));
    // The right half of the view.
    Matrix44::CreatePerspectiveRegionProjection(region, a1, a2, n, f, 0.5f, 0, 1, 1);
    // Half the width of the near plane: its half height, 2 * tan(0.5) = 1.093, times the aspect
    // 0.5 / 0.7, about 0.780.
    float w = n * std::tan(a2) * a2 / a1;
    // The right half runs from x = 0 to w, so its width is w and the x scale is 2n / w, about
    // 5.13. Element 8 is (right + left) / (right - left) = w / w = 1.
    EXPECT_NEAR(region[0], 2 * n / w, 1e-4f);
    EXPECT_NEAR(region[8], 1.0f, 1e-6f);
    // The eye shift scales with near / convergence when near is closer.
    Matrix44::CreateStereoProjection(stereo, a1, a2, n, f, 0.1f, 8.0f);
    // With convergence at 8 and near at 2, the shift of 0.1 shrinks to 0.1 * 2 / 8 = 0.025 on the
    // near plane. Divided by the full width 2w, it gives about -0.032.
    EXPECT_NEAR(stereo[8], -2 * (0.1f * n / 8.0f) / (2 * w), 1e-6f);
    Matrix44::CreateStereoProjection(stereo, a1, a2, n, f, 0.1f, 1.0f);
    // Convergence at 1 is closer than near at 2, so the shift stays at 0.1 and is not enlarged to
    // 0.2.
    EXPECT_NEAR(stereo[8], -2 * 0.1f / (2 * w), 1e-6f);
}

TEST(Matrix44Test, DegenerateProjectionsStayFinite)
{
    Matrix44 m;
    Matrix44::CreateFrustumProjection(m, 1, 1, 1, 1, 1, 1);
    Matrix44::CreateStereoProjection(m, 0, 0, 0, 0, 1, 0);
    for (float value : m.m)
        EXPECT_TRUE(std::isfinite(value));
    Matrix44::CreateOrthographicProjection(m, Vector2(1, 1), Vector2(1, 1), 3, 3, false);
    // The corners coincide, so the width is 0 and the usual scale of 2 / width would be infinite.
    // The scale becomes 0 instead, and element 15 keeps its 1.
    EXPECT_EQ(m[0], 0.0f);
    EXPECT_EQ(m[15], 1.0f);
}

TEST(Matrix44Test, LookAtRows)
{
    Matrix44 m;
    // The result places the camera in the world rather than being a view matrix: Z points from the
    // target back to the eye, the last row is the eye position, and the final argument scales the
    // axes by 1, 2 and 3.
    Matrix44::CreateLookAt(m, Vector3(0, 0, 5), Vector3(0, 0, 0), Vector3(0, 1, 0), Vector3(1, 2, 3));
    const float expected[16] = {1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3, 0, 0, 0, 5, 1};
    EXPECT_EQ(m, Matrix44(expected));

    // The target lies along +x, so Z is (-1, 0, 0), and X is Y cross Z = (0, 0, 1).
    Matrix44::CreateLookAtUp(m, Vector3(1, 2, 3), Vector3(4, 2, 3), Vector3(0, 1, 0), Vector3(1, 1, 1));
    // Up stays the Y axis; X is normalised and at right angles to it.
    EXPECT_EQ(Vector3(m[4], m[5], m[6]), Vector3(0, 1, 0));
    EXPECT_TRUE(Near(Vector3(m[0], m[1], m[2]), Vector3(0, 0, 1), 1e-6f));
    EXPECT_TRUE(Near(Vector3(m[8], m[9], m[10]), Vector3(-1, 0, 0), 1e-6f));
    EXPECT_EQ(Vector3(m[12], m[13], m[14]), Vector3(1, 2, 3));
}

TEST(Matrix44Test, ClipPlaneMatrix)
{
    Matrix44 view = Transfo(Vector3(0, 0, 5), Quaternion(), Vector3(1, 1, 1));
    Matrix44 m;
    // p = plane x transpose(inverse(view)) = (0, 0, 2, -10 + 4); / |c|; d - 1.
    Matrix44::CreateClipPlaneMatrix(m, view, Plane(0, 0, 2, 4), false);
    // The plane replaces the third column, which produces clip z. Here (0, 0, 2, -6) / 2 = (0, 0,
    // 1, -3), and d - 1 = -4, so points on the plane get z = -1. With true there is no shift and
    // they get z = 0.
    EXPECT_EQ(Vector4(m[2], m[6], m[10], m[14]), Vector4(0, 0, 1, -4));
    Matrix44::CreateClipPlaneMatrix(m, view, Plane(0, 0, 2, 4), true);
    EXPECT_EQ(Vector4(m[2], m[6], m[10], m[14]), Vector4(0, 0, 1, -3));
    // A negative c flips the plane after the shift.
    Matrix44::CreateClipPlaneMatrix(m, Matrix44(), Plane(0, -1, -1, 3), false);
    // Dividing by |c| = 1 keeps (0, -1, -1, 3), the shift makes d 2, and the flip gives (0, 1, 1,
    // -2). Flipping first would end with d = -4.
    EXPECT_EQ(Vector4(m[2], m[6], m[10], m[14]), Vector4(0, 1, 1, -2));
    EXPECT_EQ(m[0], 1.0f);
    EXPECT_EQ(m[15], 1.0f);
    // A singular view stands in for its own inverse.
    Matrix44 singular;
    singular[0] = 0.0f;
    Matrix44::CreateClipPlaneMatrix(m, singular, Plane(1, 0, 1, 0), false);
    // The zero in the singular view cancels the plane's x term, leaving (0, 0, 1, 0) before d
    // drops by 1.
    EXPECT_EQ(Vector4(m[2], m[6], m[10], m[14]), Vector4(0, 0, 1, -1));
}

// A determinant below the float range is no singularity (tiny scales still
// invert), and rows that are multiples of each other stay singular however
// the determinant happens to round.
TEST(Matrix44Test, InvertJudgesSingularityByTheMatrixNotItsRoundedDeterminant)
{
    Matrix44 tiny;
    // The determinant is only 1e-36, yet the inverse is well within range: 1e12 on the diagonal
    // and -3e12 for the translation.
    tiny[0] = tiny[5] = tiny[10] = 1e-12f;
    tiny[12] = 3.0f;
    ASSERT_TRUE(Matrix44::Invert(tiny));
    // Multiplying by the tiny scale brings the result back near 1, which turns the tolerance into
    // a relative one.
    EXPECT_NEAR(tiny[0] * 1e-12f, 1.0f, 1e-6f);
    EXPECT_NEAR(tiny[12] * 1e-12f, -3.0f, 1e-5f);

    const float row[4] = {0.1f, 0.7f, 0.3f, 0.9f};
    for (float factor : {2.0f, 3.0f, 0.3f})
    {
        Matrix44 parallel;
        for (int j = 0; j < 4; ++j)
        {
            parallel[j] = row[j];
            // Rows 0 and 2 are parallel while rows 1 and 3 stay those of the identity. Doubling is
            // exact in float, but the factors 3 and 0.3 can round, so those rows may be parallel
            // only to float precision.
            parallel[8 + j] = row[j] * factor;
        }
        Matrix44 m = parallel;
        EXPECT_FALSE(Matrix44::Invert(m)) << "factor " << factor;
        EXPECT_EQ(std::memcmp(m.m, parallel.m, sizeof(m.m)), 0);
    }
}

namespace {
// The inverse by Gauss-Jordan elimination with partial pivoting in long
// double: the oracle of the float inversions. False when singular.
bool ReferenceInverse(const float (&source)[16], long double (&inverse)[16])
{
    // The left half starts as the source and the right half as the identity. Row operations that
    // turn the left into the identity turn the right into the inverse.
    long double a[4][8];
    for (int i = 0; i < 4; ++i)
    {
        for (int j = 0; j < 4; ++j)
        {
            a[i][j] = source[i * 4 + j];
            a[i][j + 4] = i == j ? 1.0L : 0.0L;
        }
    }
    for (int column = 0; column < 4; ++column)
    {
        int pivot = column;
        for (int row = column + 1; row < 4; ++row)
        {
            // Taking the largest remaining entry as the pivot keeps the multipliers small and so
            // limits rounding error.
            if (std::fabs(a[row][column]) > std::fabs(a[pivot][column]))
                pivot = row;
        }
        if (a[pivot][column] == 0.0L)
            return false;
        std::swap(a[pivot], a[column]);
        // A copy is needed because the loop sets a[column][column] to 1 partway through; the
        // entries after it would then be divided by 1.
        const long double scale = a[column][column];
        for (int j = 0; j < 8; ++j)
            a[column][j] /= scale;
        for (int row = 0; row < 4; ++row)
        {
            const long double factor = a[row][column];
            // The pivot row is passed over, since subtracting it from itself would wipe it out.
            // The rows above are cleared as well as those below, so no back substitution is
            // needed.
            for (int j = 0; row != column && j < 8; ++j)
                a[row][j] -= factor * a[column][j];
        }
    }
    for (int i = 0; i < 16; ++i)
        inverse[i] = a[i / 4][i % 4 + 4];
    return true;
}

// The largest row sum of magnitudes.
template <typename T> long double RowNorm(const T (&m)[16])
{
    // For the quarter turn case the rows sum to 1, 1, 1 and 3 + 2 + 5 + 1 = 11, so the norm is 11.
    long double norm = 0.0L;
    for (int i = 0; i < 4; ++i)
    {
        long double sum = 0.0L;
        for (int j = 0; j < 4; ++j)
            sum += std::fabs(static_cast<long double>(m[i * 4 + j]));
        norm = std::max(norm, sum);
    }
    return norm;
}
} // namespace

// Inverses judged by the rule rather than by recorded bits, which another
// compiler's rounding (fused multiply-adds) would change with no fault: a
// camera's model-view, a quarter turn, and two nearly singular matrices
// either side of the bound below which elimination takes over from the
// adjugate. In place and into another matrix alike, each is the reference
// inverse within what float rounding allows a matrix of its condition: float
// precision times the condition number, relative to the inverse's size (the
// inversions here stay well inside it, the worst below a hundredth).
TEST(Matrix44Test, InversesAgreeWithAReferenceInversionWithinTheirConditionsRounding)
{
    const struct
    {
        const char* name;
        // Hexadecimal literals give the exact float bits, so the two cases beside the bound cannot
        // drift across it through decimal rounding.
        float source[16];
    } cases[] = {
        {"model-view",
         {0x1.1a67ap+0f, 0x0p+0f, 0x0p+0f, 0x0p+0f, 0x0p+0f, 0x1.fffffap-1f, 0x1.b056ap-2f, 0x0p+0f, 0x0p+0f,
          -0x1.dcee7p-2f, 0x1.d020c6p-1f, 0x0p+0f, -0x1.ee3558p+2f, -0x1.08542ap+3f, -0x1.312e1ap+6f, 0x1p+0f}},
        {"quarter turn", {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 3, -2, 5, 1}},
        {"just above the bound: adjugate",
         {0.75f, 0.75f, 0.75f, -0.5f, -0.5f, 1, -0.75f, 0.75f, -0.75f, -0.75f, -0.5f, 0.25f, 0x1.058p-2f, 1.75f, 0,
          0.25f}},
        {"just below the bound: elimination",
         {-0.75f, 0.75f, 0.5f, 0, -1, 0.5f, 0.25f, 0, -0.75f, 0.75f, 0.75f, 0.25f, -0x1.bfp+0f, 1.25f, 0.75f, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        long double reference[16];
        ASSERT_TRUE(ReferenceInverse(c.source, reference));
        const long double size = RowNorm(reference);
        const long double condition = RowNorm(c.source) * size;
        // For the quarter turn both norms are 11, so the condition is 121 and the allowance is
        // about 1.19e-7 * 121 * 11 = 1.6e-4.
        const long double allowed = std::numeric_limits<float>::epsilon() * condition * size;
        const Matrix44 source(c.source);
        Matrix44 inPlace = source, into;
        ASSERT_TRUE(Matrix44::Invert(inPlace));
        ASSERT_TRUE(Matrix44::InvertFrom(into, source));
        // Both routes must agree to the bit, so measuring the error of into below covers inPlace
        // too.
        EXPECT_EQ(std::memcmp(inPlace.m, into.m, sizeof(into.m)), 0);
        long double worst = 0.0L;
        for (int i = 0; i < 16; ++i)
            worst = std::max(worst, std::fabs(static_cast<long double>(into.m[i]) - reference[i]));
        EXPECT_LE(worst, allowed) << "condition " << static_cast<double>(condition);
    }
}
