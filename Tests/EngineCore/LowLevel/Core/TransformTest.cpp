/*
 * Checks the Transform hierarchy mainly by reaching a result in two ways and comparing them:
 * through conversions that walk the parent chain while matrices are dirty, and through the cached
 * global matrices that Update rebuilds. The fixture's chain has uneven scales and slanted
 * rotations, so that a wrong order or a part left out shows in the numbers. A change marks the
 * transform and its descendants dirty, and cached values are current only after Update, which is
 * why the tests call it before reading them. Bits 16 to 20 of the flags select what a child takes
 * over from its parent.
 */
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "MathOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace Orrery::EngineCore;
using MathOracle::AxisAngle;
using MathOracle::Near;
using MathOracle::SameRotation;

namespace {
const uint32_t kAllInheritance = Transform::kFlagInheritanceMask;

// Gives the tests an inverse worked out apart from the one Transform caches. Invert changes its
// argument, hence the copy, and a matrix that cannot be inverted is reported here and not as a
// puzzling mismatch later.
Matrix44 Inverse(const Matrix44& m)
{
    Matrix44 inverse = m;
    EXPECT_TRUE(Matrix44::Invert(inverse));
    return inverse;
}

} // namespace

// A grandparent, a parent and a child, each translated, rotated and scaled
// unevenly; grandparent and parent inherit everything.
class TransformChain : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Place(grand, Vector3(1, 2, 3), AxisAngle(Vector3(1, 1, 0), 0.7f), Vector3(2, 1.5f, 0.5f));
        Place(parent, Vector3(-2, 0.5f, 4), AxisAngle(Vector3(0, 1, 1), -0.4f), Vector3(1.5f, 0.8f, 1.2f));
        Place(child, Vector3(0.5f, -1, 2), AxisAngle(Vector3(1, -2, 0.5f), 1.1f), Vector3(0.9f, 1.3f, 1.1f));
        parent.SetInheritanceFlags(kAllInheritance);
        child.SetInheritanceFlags(kAllInheritance);
        // With false the local values stay as they are, so the placements above are meant relative
        // to each parent. With true the global placement would be kept and the local values
        // recomputed.
        parent.SetParent(&grand, false);
        child.SetParent(&parent, false);
    }

    static void Place(Transform& t, const Vector3& translation, const Quaternion& rotation, const Vector3& scale)
    {
        t.SetTranslation(translation, kSpaceParent);
        t.SetRotation(rotation, kSpaceParent);
        t.SetScale(scale);
    }

    // Members are destroyed in reverse order, so in this chain each child goes before its parent.
    Transform grand, parent, child;
};

TEST(TransformTest, RootMatrixAndInverse)
{
    Transform t;
    t.SetTranslation(Vector3(1, 2, 3), kSpaceParent);
    t.Update();
    const Matrix44& m = t.GetGlobalMatrix();
    const Matrix44& inverse = t.GetInverseGlobalMatrix();
    // Elements 12 to 14 hold the translation. With neither rotation nor scale, the inverse simply
    // has it negated.
    EXPECT_EQ(Vector3(m[12], m[13], m[14]), Vector3(1, 2, 3));
    EXPECT_EQ(Vector3(inverse[12], inverse[13], inverse[14]), Vector3(-1, -2, -3));
    EXPECT_FALSE(t.GetFlags() & Transform::kFlagDirty);
    EXPECT_TRUE(t.GetFlags() & Transform::kFlagHasTranslation);
}

TEST(TransformTest, ScaleFlagTolerance)
{
    Transform t;
    // A scale 0.0005 away from one still counts as no scale, while one 0.001 away is real. Update
    // works the flag out again, so it has to run after each change.
    t.SetScale(Vector3(1.0005f, 1, 1));
    t.Update();
    EXPECT_FALSE(t.GetFlags() & Transform::kFlagHasScale);
    t.SetScale(Vector3(1, 1.001f, 1));
    t.Update();
    EXPECT_TRUE(t.GetFlags() & Transform::kFlagHasScale);
}

// A rotation of (nearly) zero length used to fill the matrices with NaNs.
TEST(TransformTest, ZeroRotationBecomesIdentity)
{
    Transform t;
    t.SetRotation(Quaternion(0, 0, 0, 0), kSpaceParent);
    t.Update();
    EXPECT_EQ(t.GetRotation(), Quaternion());
    EXPECT_EQ(t.GetGlobalMatrix(), Matrix44());
}

// Normalising a rotation that is already unit to float precision moved it by
// an ulp, so a saved object's rotation changed each time it was saved again.
TEST(TransformTest, AUnitRotationKeepsItsBitsThroughUpdate)
{
    // Each differs from an exactly unit rotation by one float step in a single component:
    // 0.99999994 is the float just below 1 and 0.49999997 the one just below 0.5.
    const Quaternion nearlyUnit[] = {Quaternion(0.99999994f, 0, 0, 0), Quaternion(0.5f, 0.5f, 0.5f, 0.49999997f)};
    for (const Quaternion& q : nearlyUnit)
    {
        Transform t;
        t.SetRotation(q, kSpaceParent);
        t.Update();
        // Bytes are compared because the bits themselves must survive, whatever == would accept.
        EXPECT_EQ(std::memcmp(&t.GetRotation(), &q, sizeof(q)), 0) << q.x << " " << q.w;
    }
    Transform scaled;
    // A length clearly away from one is still corrected: (0, 0, 0, 2) becomes the identity.
    scaled.SetRotation(Quaternion(0, 0, 0, 2), kSpaceParent);
    scaled.Update();
    EXPECT_EQ(scaled.GetRotation(), Quaternion());
}

// The point conversions rotated a non-inherited translation by the parent, and
// ignored a whole inherited matrix without bit 17, so they disagreed with the
// cached global matrix; with bit 18 the inverse matrix kept -V as its
// translation row. Every combination must now agree and round-trip.
TEST_F(TransformChain, EveryInheritanceCombinationRoundTrips)
{
    const Vector3 points[] = {Vector3(0, 0, 0), Vector3(1, -2, 0.5f), Vector3(-3, 4, 7)};
    // Five bits give 32 combinations, shifted into bits 16 to 20.
    for (uint32_t combination = 0; combination < 32; ++combination)
    {
        SCOPED_TRACE(::testing::Message() << "inheritance bits 0x" << std::hex << (combination << 16));
        child.SetInheritanceFlags(combination << 16);
        // The Update at the end of the previous pass left the chain clean, so it has to be made
        // dirty again from the top.
        grand.Invalidate();
        // Everything dirty: the conversions walk the chain.
        Vector3 dirtyGlobal[3];
        // The global points are kept for comparison with the matrix that Update builds later. The
        // way back must use the same four switches as the way out, or the point would not return.
        for (int i = 0; i < 3; ++i)
        {
            Vector3 v = points[i];
            child.LocalToGlobal(v, true, true, true, true);
            dirtyGlobal[i] = v;
            child.GlobalToLocal(v, true, true, true, true);
            EXPECT_TRUE(Near(v, points[i], 1e-4f));
        }
        // Also read before Update, so that it comes from the walk and not from the cache.
        Vector3 dirtyPosition;
        child.GetGlobalTranslation(dirtyPosition);
        child.Update();
        const Matrix44& m = child.GetGlobalMatrix();
        EXPECT_TRUE(Near(child.GetInverseGlobalMatrix(), Inverse(m), 1e-4f));
        EXPECT_TRUE(Near(Vector3(m[12], m[13], m[14]), dirtyPosition, 1e-4f));
        for (int i = 0; i < 3; ++i)
        {
            Vector3 byMatrix, v = points[i];
            Matrix44::TransformPoint(byMatrix, m, v);
            EXPECT_TRUE(Near(byMatrix, dirtyGlobal[i], 1e-3f));
            // The same round trip once more, now that nothing is dirty and the conversions may use
            // cached values.
            child.LocalToGlobal(v, true, true, true, true);
            child.GlobalToLocal(v, true, true, true, true);
            EXPECT_TRUE(Near(v, points[i], 1e-4f));
            // Directions, and rotation alone, also round-trip.
            v = points[i];
            // Only the second switch is on, so the point is turned but neither moved nor scaled.
            child.LocalToGlobal(v, false, true, false, false);
            child.GlobalToLocal(v, false, true, false, false);
            EXPECT_TRUE(Near(v, points[i], 1e-4f));
        }
        Quaternion q = AxisAngle(Vector3(0.3f, 1, -1), 0.9f), back = q;
        // The overload with one argument converts a rotation in place.
        child.LocalToGlobal(back);
        child.GlobalToLocal(back);
        EXPECT_TRUE(SameRotation(back, q, 1e-5f));
    }
}

// SetTranslation in global space always converted through the parent's whole
// placement, though GetGlobalTranslation may apply only part of it.
TEST_F(TransformChain, GlobalTranslationSetterInvertsGetter)
{
    // Runs from no inheritance at all to all five bits (0x1F0000), with mixtures such as 0x90000,
    // which is bits 16 and 19.
    const uint32_t combinations[] = {0, 0x10000, 0x30000, 0x70000, 0x90000, 0x110000, 0x1F0000, 0x1C0000};
    for (uint32_t flags : combinations)
    {
        child.SetInheritanceFlags(flags);
        // The setter has to find the local translation that the getter, under the same flags,
        // turns back into (5, -6, 7). The matrix built by Update must then hold the same position.
        child.SetTranslation(Vector3(5, -6, 7), kSpaceGlobal);
        Vector3 position;
        child.GetGlobalTranslation(position);
        EXPECT_TRUE(Near(position, Vector3(5, -6, 7), 1e-4f)) << std::hex << flags;
        child.Update();
        const Matrix44& m = child.GetGlobalMatrix();
        EXPECT_TRUE(Near(Vector3(m[12], m[13], m[14]), Vector3(5, -6, 7), 1e-4f)) << std::hex << flags;
    }
}

TEST_F(TransformChain, GrandparentChangeReachesGrandchild)
{
    // Cleans the whole chain first. Otherwise the dirty flags checked below could be left over
    // from SetUp and would prove nothing.
    child.Update();
    Vector3 before(child.GetGlobalMatrix()[12], child.GetGlobalMatrix()[13], child.GetGlobalMatrix()[14]);
    grand.Translate(Vector3(10, 0, 0), kSpaceParent);
    EXPECT_TRUE(parent.GetFlags() & Transform::kFlagDirty);
    EXPECT_TRUE(child.GetFlags() & Transform::kFlagDirty);
    // Updating the grandchild alone brings its ancestors up to date too, so the grandparent's
    // dirty flag is gone as well.
    child.Update();
    EXPECT_FALSE(grand.GetFlags() & Transform::kFlagDirty);
    const Matrix44& m = child.GetGlobalMatrix();
    // The grandparent has no parent of its own, so 10 along its parent-space x axis is 10 along
    // the global one, and everything below moves by just that.
    EXPECT_TRUE(Near(Vector3(m[12], m[13], m[14]), before + Vector3(10, 0, 0), 1e-4f));
}

TEST_F(TransformChain, ReparentingKeepsGlobalMatrix)
{
    Transform other;
    Place(other, Vector3(3, -1, 2), AxisAngle(Vector3(0, 0, 1), 2.0f), Vector3(0.7f, 0.7f, 0.7f));
    const uint32_t combinations[] = {0, 0x10000, 0x20000, 0x30000, 0x70000, 0x170000, 0x1F0000};
    for (uint32_t flags : combinations)
    {
        // An unrelated transform, the present grandparent, and no parent at all. The cast gives
        // the list a single element type, which a bare nullptr would prevent.
        for (Transform* target : {&other, &grand, static_cast<Transform*>(nullptr)})
        {
            SCOPED_TRACE(::testing::Message() << std::hex << flags << " to " << target);
            // Only the parent is put back. The local values are those computed by the last
            // reparenting, so the matrix to be kept is measured afresh on every pass.
            ASSERT_TRUE(child.SetParent(&parent, false));
            child.SetInheritanceFlags(flags);
            child.Update();
            // Has to be a copy: a reference could follow the cache when the second Update rewrites
            // it.
            Matrix44 before = child.GetGlobalMatrix();
            ASSERT_TRUE(child.SetParent(target, true));
            EXPECT_EQ(child.GetParent(), target);
            EXPECT_EQ(!!(child.GetFlags() & Transform::kFlagHasParent), target != nullptr);
            child.Update();
            EXPECT_TRUE(Near(child.GetGlobalMatrix(), before, 2e-4f));
        }
    }
}

TEST_F(TransformChain, ReparentingUnlinksAndRefusesCycles)
{
    Transform sibling;
    // A new child goes to the front of its parent's list, so the order is now sibling, then child.
    sibling.SetParent(&parent, false);
    EXPECT_EQ(parent.GetFirstChild(), &sibling);
    EXPECT_EQ(sibling.GetNextSibling(), &child);
    // Removing the last child must also clear the link that its neighbour holds to it.
    child.SetParent(nullptr, false);
    EXPECT_EQ(parent.GetFirstChild(), &sibling);
    EXPECT_EQ(sibling.GetNextSibling(), nullptr);
    EXPECT_FALSE(child.GetFlags() & Transform::kFlagHasParent);

    // Logging is off while two refusals are provoked. The sibling hangs below the grandparent
    // through the parent, so the first call would make the grandparent its own ancestor; the
    // second would make it its own parent.
    Log::SetEnabled(0);
    EXPECT_FALSE(grand.SetParent(&sibling, true));
    EXPECT_FALSE(grand.SetParent(&grand, false));
    Log::SetEnabled(1);
    EXPECT_EQ(grand.GetParent(), nullptr);
}

TEST_F(TransformChain, DestroyedParentReleasesChildren)
{
    // On the heap, so that it can be destroyed while its child lives on.
    Transform* temporary = new Transform;
    child.SetParent(temporary, false);
    delete temporary;
    EXPECT_EQ(child.GetParent(), nullptr);
    EXPECT_FALSE(child.GetFlags() & Transform::kFlagHasParent);
    // Without a parent the local translation is the global one, and that is still the value from
    // SetUp, since it was moved with false.
    child.Update();
    EXPECT_TRUE(Near(Vector3(child.GetGlobalMatrix()[12], child.GetGlobalMatrix()[13], child.GetGlobalMatrix()[14]),
                     Vector3(0.5f, -1, 2), 1e-6f));
}

// Rotating in global space under a turned parent composed with the parent's
// inverse orientation, so even the identity turn changed the rotation.
TEST_F(TransformChain, GlobalRotateFollowsOldGlobalRotation)
{
    Quaternion before, after;
    child.GetGlobalRotation(before);
    child.Rotate(Quaternion(), kSpaceGlobal);
    child.GetGlobalRotation(after);
    EXPECT_TRUE(SameRotation(after, before, 1e-5f));

    Quaternion turn = AxisAngle(Vector3(1, 0, 0), 0.5f);
    child.Rotate(turn, kSpaceGlobal);
    child.GetGlobalRotation(after);
    // In a product the left factor acts first, so the turn comes after the old global rotation.
    // The same order shows in the local and parent-space checks further down.
    EXPECT_TRUE(SameRotation(after, before * turn, 1e-5f));

    Quaternion global = AxisAngle(Vector3(0, 1, 0), -1.2f);
    child.SetRotation(global, kSpaceGlobal);
    // Needed for the cached rotation read next; GetGlobalRotation above gave current results
    // without it.
    child.Update();
    EXPECT_TRUE(SameRotation(child.GetCachedGlobalRotation(), global, 1e-5f));
}

TEST_F(TransformChain, LocalAndParentSpaceSetters)
{
    Transform t;
    t.SetRotation(AxisAngle(Vector3(0, 0, 1), 3.14159265f / 2), kSpaceParent);
    // A local translation is measured along the transform's own axes, so after the quarter turn
    // (1, 0, 0) lies along its x axis as seen from the parent.
    t.SetTranslation(Vector3(1, 0, 0), kSpaceLocal);
    Vector3 x;
    t.GetXAxis(x, kSpaceParent);
    EXPECT_TRUE(Near(t.GetTranslation(), x, 1e-6f));
    t.Translate(Vector3(0, 2, 0), kSpaceParent);
    EXPECT_TRUE(Near(t.GetTranslation(), x + Vector3(0, 2, 0), 1e-6f));
    Quaternion q = AxisAngle(Vector3(1, 0, 0), 0.3f), r = t.GetRotation();
    // A local turn acts before the existing rotation and gives q * r; the parent-space turn that
    // follows acts after it and gives q * r * q.
    t.Rotate(q, kSpaceLocal);
    EXPECT_TRUE(SameRotation(t.GetRotation(), q * r, 1e-6f));
    t.Rotate(q, kSpaceParent);
    EXPECT_TRUE(SameRotation(t.GetRotation(), q * r * q, 1e-6f));

    // Translating in global space moves the global position by exactly v.
    Vector3 before, after;
    child.GetGlobalTranslation(before);
    child.Translate(Vector3(1, 2, 3), kSpaceGlobal);
    child.GetGlobalTranslation(after);
    EXPECT_TRUE(Near(after - before, Vector3(1, 2, 3), 1e-4f));
}

TEST_F(TransformChain, AxesInEverySpace)
{
    Vector3 axis;
    child.GetXAxis(axis, kSpaceLocal);
    EXPECT_EQ(axis, Vector3(1, 0, 0));
    child.GetYAxis(axis, kSpaceParent);
    EXPECT_TRUE(Near(axis, child.GetRotation().Rotate(Vector3(0, 1, 0)), 1e-6f));
    Vector3 dirty;
    // Read once while dirty and once after Update; both ways must agree.
    child.GetZAxis(dirty, kSpaceGlobal);
    child.Update();
    child.GetZAxis(axis, kSpaceGlobal);
    EXPECT_TRUE(Near(dirty, axis, 1e-5f));
    Quaternion global;
    child.GetGlobalRotation(global);
    EXPECT_TRUE(Near(axis, global.Rotate(Vector3(0, 0, 1)), 1e-5f));
    // The axis has unit length although the whole chain is scaled.
    EXPECT_NEAR(axis.Length(), 1.0f, 1e-5f);
}

TEST_F(TransformChain, RotateAround)
{
    // About the current translation nothing moves.
    Vector3 start = child.GetTranslation();
    child.RotateAround(start, AxisAngle(Vector3(0, 1, 0), 1.0f), kSpaceParent);
    EXPECT_TRUE(Near(child.GetTranslation(), start, 1e-6f));
    // In local space the zero point is the transform's own origin, so turning about it moves
    // nothing.
    child.RotateAround(Vector3(), AxisAngle(Vector3(0, 1, 0), 1.0f), kSpaceLocal);
    EXPECT_TRUE(Near(child.GetTranslation(), start, 1e-5f));

    // Parent space: translation turned by q (x) d (x) q* about the point.
    Quaternion q = AxisAngle(Vector3(0, 0, 1), 3.14159265f / 2);
    child.RotateAround(start + Vector3(1, 0, 0), q, kSpaceParent);
    // Seen from the point, the start lies at (-1, 0, 0). A quarter turn about z takes that to (0,
    // -1, 0), and adding the point back gives start + (1, -1, 0).
    EXPECT_TRUE(Near(child.GetTranslation(), start + Vector3(1, -1, 0), 1e-5f));
    // Still the rotation from SetUp after three calls: RotateAround moves the translation and
    // leaves the transform's own rotation alone.
    EXPECT_TRUE(SameRotation(child.GetRotation(), AxisAngle(Vector3(1, -2, 0.5f), 1.1f), 1e-6f));
}

// In global space the pivot was taken as a parent-space point and the turn was
// conjugated the wrong way round by the parent's rotation.
TEST_F(TransformChain, RotateAroundGlobalPivot)
{
    Vector3 before, after;
    child.GetGlobalTranslation(before);
    Vector3 pivot(1, 1, 1);
    Quaternion q = AxisAngle(Vector3(0.2f, 1, 0.4f), 0.8f);
    child.RotateAround(pivot, q, kSpaceGlobal);
    child.GetGlobalTranslation(after);
    // Rotate turns the opposite way from the q (x) d (x) q* form used by RotateAround, hence the
    // conjugate.
    EXPECT_TRUE(Near(after, pivot + q.Conjugate().Rotate(before - pivot), 1e-4f));
}

TEST_F(TransformChain, LookAt)
{
    Vector3 position;
    child.GetGlobalTranslation(position);
    Quaternion start = child.GetRotation();
    Vector3 up(0, 1, 0);
    // Nothing happens for the current position, a zero up or a negative factor.
    child.LookAt(position, up, 1.0f, kSpaceGlobal);
    child.LookAt(position + Vector3(5, 0, 0), Vector3(), 1.0f, kSpaceGlobal);
    child.LookAt(position + Vector3(5, 0, 0), up, -0.1f, kSpaceGlobal);
    EXPECT_EQ(child.GetRotation(), start);

    Vector3 target = position + Vector3(3, 1, -2);
    child.LookAt(target, up, 1.0f, kSpaceGlobal);
    child.Update();
    Vector3 z;
    child.GetZAxis(z, kSpaceGlobal);
    // The z axis points from the target back to the transform, so it is the negative z axis that
    // faces the target.
    EXPECT_TRUE(Near(z, (position - target).Normalized(), 1e-5f));
    Vector3 x;
    child.GetXAxis(x, kSpaceGlobal);
    // An x axis at right angles to up means that the view is not rolled sideways.
    EXPECT_NEAR(x.Dot(up), 0.0f, 1e-5f);

    // Half way along the shortest arc.
    Quaternion from, goal, half;
    // Both calls have to begin at the same rotation: the full turn gives the goal, and the half
    // turn is then measured against it.
    child.SetRotation(start, kSpaceParent);
    child.GetGlobalRotation(from);
    child.LookAt(target, up, 1.0f, kSpaceGlobal);
    child.GetGlobalRotation(goal);
    child.SetRotation(start, kSpaceParent);
    child.LookAt(target, up, 0.5f, kSpaceGlobal);
    child.GetGlobalRotation(half);
    // The blend may come out slightly off unit length, and the angles below are right only for
    // unit rotations.
    half.Normalize();
    // A rotation and its negative are the same turn, hence the absolute value. The result is half
    // the angle between the two, which does no harm as all three measurements are alike.
    float total = std::acos(std::fabs(from.Dot(goal)));
    // Rounding can lift the dot product just above 1, where acos would give NaN.
    EXPECT_NEAR(std::acos(std::min(1.0f, std::fabs(from.Dot(half)))), total / 2, 1e-4f);
    EXPECT_NEAR(std::acos(std::min(1.0f, std::fabs(goal.Dot(half)))), total / 2, 1e-4f);
}

TEST(TransformTest, LookAtAlongUpUsesXAxis)
{
    Transform t;
    // The target lies exactly along up, so the two directions alone cannot fix an x axis. The
    // result must still have a unit x axis at right angles to z, not a collapsed one.
    t.LookAt(Vector3(0, 10, 0), Vector3(0, 1, 0), 1.0f, kSpaceGlobal);
    t.Update();
    Vector3 z, x;
    t.GetZAxis(z, kSpaceGlobal);
    t.GetXAxis(x, kSpaceGlobal);
    EXPECT_TRUE(Near(z, Vector3(0, -1, 0), 1e-5f));
    EXPECT_NEAR(x.Length(), 1.0f, 1e-5f);
    EXPECT_NEAR(x.Dot(z), 0.0f, 1e-5f);
}

TEST(TransformTest, GlobalScaleFactorFollowsWholeMatrixInheritance)
{
    Transform parent, child;
    parent.SetScale(Vector3(2, 2, 2));
    child.SetScale(Vector3(1, 2, 3));
    child.SetParent(&parent, false);
    // The child's scale of (1, 2, 3) gives 2 by itself, and the parent's scale stays out. Once the
    // whole matrix is inherited, the parent's 2 multiplies it to 4.
    EXPECT_FLOAT_EQ(child.GetGlobalScaleFactor(), 2.0f);
    child.SetInheritanceFlags(Transform::kFlagInheritMatrix);
    EXPECT_FLOAT_EQ(child.GetGlobalScaleFactor(), 4.0f);
}

TEST(TransformTest, InterpolateRotationTakesTheShorterArcWithoutRenormalising)
{
    const Quaternion quarter = AxisAngle(Vector3(0, 1, 0), 1.5707964f);
    const Quaternion nearHalf = AxisAngle(Vector3(0, 1, 0), 2.9670596f); // 170 degrees
    const Quaternion nearMinusHalf = AxisAngle(Vector3(0, 1, 0), -2.9670596f);
    const float nan = std::nanf("");
    // The factor is limited to 0 to 1, so 2 ends at the target and -1 at the start; NaN counts as
    // 0. Half of the quarter turn is 45 degrees, or 0.7853982.
    const struct
    {
        Quaternion from, to;
        float factor;
        Quaternion expected;
    } cases[] = {
        {Quaternion(), quarter, 1.0f, quarter},
        {Quaternion(), quarter, 2.0f, quarter},
        {Quaternion(), quarter, -1.0f, Quaternion()},
        {Quaternion(), quarter, nan, Quaternion()},
        {Quaternion(), quarter, 0.5f, AxisAngle(Vector3(0, 1, 0), 0.7853982f)},
        // 170 to -170 degrees: through 180, the 20-degree way.
        {nearHalf, nearMinusHalf, 0.5f, Quaternion(0, 1, 0, 0)},
        // Equal rotations: linear weights, the rotation kept as it is.
        {quarter, quarter, 0.3f, quarter},
    };
    for (const auto& c : cases)
    {
        Transform transform;
        transform.InterpolateRotation(c.from, c.to, kSpaceParent, c.factor);
        const Quaternion& r = transform.GetRotation();
        // Components are compared one by one, so the sign counts too. From 170 to -170 degrees the
        // dot product is negative and the second rotation is negated, which puts the middle at y =
        // 1 and not at -1.
        EXPECT_NEAR(r.x, c.expected.x, 1e-5f) << c.factor;
        EXPECT_NEAR(r.y, c.expected.y, 1e-5f) << c.factor;
        EXPECT_NEAR(r.z, c.expected.z, 1e-5f) << c.factor;
        EXPECT_NEAR(r.w, c.expected.w, 1e-5f) << c.factor;
    }
}
