/*
 * Checks how a view frustum is built from a projection and how it answers for boxes, capsules and
 * matrix transforms. SetUp rebuilds the shared frustum before each test, and tests that alter a
 * frustum work on copies. A plane value above zero means inside. Boxes are tested both against the
 * plain frustum and through lanes computed from it, and the two paths must agree.
 */
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Capsule.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "MathOracle.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Orrery::EngineCore;

// A camera at the origin looking down -Z, 90 degrees wide and high, depth 1..100.
class FrustumTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Matrix44 projection;
        // The angles are half angles: 0.78539816 radians is 45 degrees to each side, so at depth 5
        // the view spans x and y from -5 to 5.
        Matrix44::CreatePerspectiveProjection(projection, 0.78539816f, 0.78539816f, 1.0f, 100.0f, false);
        Frustum::ComputeFromViewProjection(frustum, Matrix44(), projection);
    }

    Frustum frustum;
};

// Point i must fail plane i and pass the others, so a swapped pair or a flipped normal shows up.
// (10, 0, -5) is past x = 5 at depth 5, yet within the height and depth limits.
TEST_F(FrustumTest, PlanesComeInOrderAndNormalised)
{
    // One point just outside each plane, in the frustum's plane order.
    const Vector3 outside[Frustum::kPlaneCount] = {
        {10, 0, -5}, {-10, 0, -5}, {0, -10, -5}, {0, 10, -5}, {0, 0, -200}, {0, 0, -0.5f}};
    for (int i = 0; i < Frustum::kPlaneCount; ++i)
    {
        // A unit normal makes the plane's value a true distance, which can then be compared with a
        // capsule's radius.
        EXPECT_NEAR(frustum.planes[i].GetNormal().Length(), 1.0f, 1e-6f);
        for (int j = 0; j < Frustum::kPlaneCount; ++j)
            EXPECT_EQ(frustum.planes[j].Evaluate(outside[i]) > 0.0f, i != j) << "point " << i << " plane " << j;
    }
}

TEST_F(FrustumTest, BoxesClassify)
{
    struct Case
    {
        const char* name;
        Box box;
        // 2 is wholly inside, 1 is partly inside or surrounding the frustum, 0 is outside.
        int classification;
    };
    const Case cases[] = {
        {"inside", Box(Vector3(-1, -1, -10), Vector3(1, 1, -5)), 2},
        {"straddling the near plane", Box(Vector3(-1, -1, -2), Vector3(1, 1, 0)), 1},
        {"straddling the right plane", Box(Vector3(4, -1, -6), Vector3(8, 1, -5)), 1},
        {"behind the camera", Box(Vector3(-1, -1, 1), Vector3(1, 1, 2)), 0},
        {"beyond the far plane", Box(Vector3(-1, -1, -300), Vector3(1, 1, -200)), 0},
        {"around the whole frustum", Box(Vector3(-500, -500, -500), Vector3(500, 500, 500)), 1},
    };
    Frustum::Lanes lanes;
    Frustum::ComputeLanes(frustum, lanes);
    for (const Case& c : cases)
    {
        EXPECT_EQ(Frustum::ClassifyBox(frustum, c.box), c.classification) << c.name;
        EXPECT_EQ(Frustum::IntersectsBox(frustum, c.box), c.classification != 0) << c.name;
        EXPECT_EQ(Frustum::IntersectsBox(frustum, lanes, c.box), c.classification != 0) << c.name;
    }
}

// A box is visible when some corner is strictly inside every plane; a corner
// whose value is NaN (0 times an infinite bound, a NaN bound) is inside none.
TEST_F(FrustumTest, BoxesWithInfiniteOrNaNBoundsAnswerByTheirCorners)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    Frustum nanFar = frustum;
    // A NaN d makes this plane's value NaN at any point, and NaN > 0 is false, so no corner can
    // pass it.
    nanFar.planes[Frustum::kPlaneFar].d = nan;
    struct Case
    {
        const char* name;
        const Frustum& frustum;
        Box box;
        bool visible;
    };
    // With +inf in x, planes whose normal has no x part compute 0 * inf = NaN at the far corners,
    // but the corners at x = 0 still pass, so the box is visible.
    const Case cases[] = {
        {"reaching to -inf in x", frustum, Box(Vector3(-inf, -1, -10), Vector3(1, 1, -5)), true},
        {"reaching to +inf in x: NaN at the far corners of four planes", frustum,
         Box(Vector3(0, -1, -10), Vector3(inf, 1, -5)), true},
        {"NaN maximum x, minimum corners inside", frustum, Box(Vector3(0, -1, -10), Vector3(nan, 1, -5)), true},
        {"NaN minimum x, maximum corners inside", frustum, Box(Vector3(nan, -1, -10), Vector3(0.5f, 1, -5)), true},
        {"NaN maximum x, beyond the far plane", frustum, Box(Vector3(0, -1, -300), Vector3(nan, 1, -200)), false},
        {"+inf in x, right of the view", frustum, Box(Vector3(20, -1, -10), Vector3(inf, 1, -5)), false},
        {"infinite every way: every corner NaN on the far plane", frustum,
         Box(Vector3(-inf, -inf, -inf), Vector3(inf, inf, inf)), false},
        {"behind the camera, infinite in x", frustum, Box(Vector3(-inf, -1, 1), Vector3(inf, 1, 2)), false},
        {"all NaN", frustum, Box(Vector3(nan, nan, nan), Vector3(nan, nan, nan)), false},
        {"minimum above maximum, inside", frustum, Box(Vector3(1, 1, -5), Vector3(-1, -1, -10)), true},
        {"inside, but the far plane is NaN", nanFar, Box(Vector3(-1, -1, -10), Vector3(1, 1, -5)), false},
    };
    for (const Case& c : cases)
    {
        Frustum::Lanes lanes;
        // Lanes belong to one frustum, so they are computed per case; those of the ordinary
        // frustum would miss the NaN far plane.
        Frustum::ComputeLanes(c.frustum, lanes);
        EXPECT_EQ(Frustum::IntersectsBox(c.frustum, c.box), c.visible) << c.name;
        EXPECT_EQ(Frustum::IntersectsBox(c.frustum, lanes, c.box), c.visible) << c.name;
    }
}

// A capsule is hidden when both ends lie more than one radius behind the same plane. The near
// plane is at z = -1, so an end at z = -0.5 with radius 0.5 is exactly one radius behind and still
// visible. At x = 6.5 and depth 5 the right plane is 1.5 / sqrt(2), about 1.06, away, within the
// radius of 1.5.
TEST_F(FrustumTest, CapsulesBehindOnePlaneAreHidden)
{
    struct Case
    {
        const char* name;
        Capsule capsule;
        bool visible;
    };
    const Case cases[] = {
        {"inside", Capsule(Vector3(0, 0, -5), Vector3(0, 0, -8), 0.5f), true},
        {"both ends far behind the near plane", Capsule(Vector3(0, 0, 1), Vector3(0, 0, 3), 0.5f), false},
        {"nearer end exactly one radius behind", Capsule(Vector3(0, 0, -0.5f), Vector3(0, 0, 1), 0.5f), true},
        {"crossing the near plane", Capsule(Vector3(0, 0, 2), Vector3(0, 0, -5), 0.1f), true},
        {"right of the view, radius reaching in", Capsule(Vector3(6.5f, 0, -5), Vector3(6.5f, 0, -6), 1.5f), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Frustum::IntersectsCapsule(frustum, c.capsule), c.visible) << c.name;
}

TEST_F(FrustumTest, TransformMovesPlanesWithTheirPoints)
{
    MathOracle::Random random(20);
    Matrix44 m;
    Matrix44::CreateTransfo(m, Vector3(3, -2, 7), random.UnitQuaternion(), Vector3(2, 1, 0.5f), Vector3());
    Matrix44 inverse;
    ASSERT_TRUE(Matrix44::InvertFrom(inverse, m));
    Frustum computed = frustum, given = frustum;
    // Without an inverse or with one supplied, Transform must give planes that sort points alike.
    Frustum::Transform(computed, m, nullptr);
    Frustum::Transform(given, m, &inverse);
    for (int i = 0; i < 200; ++i)
    {
        Vector3 p = random.InBox(60.0f), moved;
        Matrix44::TransformPoint(moved, m, p);
        for (int j = 0; j < Frustum::kPlaneCount; ++j)
        {
            float before = frustum.planes[j].Evaluate(p);
            // Rounding may move points this close to a plane across it, so they are not compared.
            if (std::fabs(before) < 1e-2f)
                continue;
            // Only signs are compared, since the uneven scale (2, 1, 0.5) changes distances.
            EXPECT_EQ(computed.planes[j].Evaluate(moved) > 0.0f, before > 0.0f) << j;
            EXPECT_EQ(given.planes[j].Evaluate(moved) > 0.0f, before > 0.0f) << j;
        }
    }
}
