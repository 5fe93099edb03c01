// The object natives for placement, identity, hierarchy, switches, bounds
// and counted references, through the native table.
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/LowLevel/Core/CRC32.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/HighLevel/AI/NativeAPI/AINativeValues.h"
#include "NativeFixture.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

using namespace Orrery::EngineCore;
using namespace NativeFixture;

namespace ObjectNativeTests {

// Calls the script-facing object natives by name with script values and compares the answers, or
// the state the engine object then holds, with worked results. The base fixture supplies the
// engine, the objects and the call helpers. A call leaves its answers in m_results and their
// number in m_returned, so results are read before the next call. Many tests walk a table of
// cases, and in some of them state carries over from row to row. The space argument used
// throughout is 0 for global, 1 for the parent's space and 2 for the object's own.
const float kTolerance = 1e-4f;

// Each test starts with two unrelated objects, m_plain and m_other, and an open script call; tests
// that need a hierarchy add one with MakeFamily. GoogleTest builds a fresh instance for each test,
// so these pointers do not carry over from one test to the next.
class AINative_ObjectTest : public NativeFixture::Test
{
protected:
    void SetUp() override
    {
        NativeFixture::Test::SetUp();
        // A fatal assertion only leaves the function it stands in, so a failed base SetUp still
        // returns here. Without this check the lines below would create objects on an engine that
        // did not come up.
        if (HasFatalFailure())
            return;
        // The ID shows up in later checks: 42 is 0x2a, which is why the hash code of m_plain is
        // expected as '0000002a'.
        m_plain = NewPlainObject(42);
        m_other = NewPlainObject(43);
        Begin();
    }
    void TearDown() override
    {
        // A reference acquired by a script keeps counting on its object after the script call has
        // ended. Such references are dropped first, before the base fixture takes the engine down.
        ObjectAPI::ReleaseAllReferences();
        NativeFixture::Test::TearDown();
    }

    // The native's numeric results.
    std::vector<float> Numbers(const char* name, std::initializer_list<Value> arguments)
    {
        // A result that is not a number becomes NAN, which is near nothing, so a nil or a text in
        // place of a number fails in ExpectNear instead of passing as 0. A native that returns
        // nothing gives an empty list.
        CallNative(name, arguments);
        std::vector<float> numbers;
        for (int32_t i = 0; i < m_returned; ++i)
            numbers.push_back(m_results[i].type == Value::kTypeNumber ? m_results[i].number : NAN);
        return numbers;
    }
    // The sizes are asserted before the loop because it indexes both lists by the length of
    // actual; a shorter expected list would be read past its end. The assertion leaves only this
    // helper, so the calling test goes on after a mismatch. Angles in degrees lose more precision,
    // and callers pass 1e-2 for them.
    static void ExpectNear(const std::vector<float>& actual, const std::vector<float>& expected,
                           const std::string& what, float tolerance = kTolerance)
    {
        ASSERT_EQ(actual.size(), expected.size()) << what;
        for (size_t i = 0; i < actual.size(); ++i)
            EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " [" << i << "]";
    }
    static std::vector<float> Of(const Vector3& v) { return {v.x, v.y, v.z}; }
    // The order x, y, z, w is the one in which the quaternion natives take and return their
    // numbers. Applied to a stored rotation this shows the raw sign, which differs from what the
    // natives report in parent space.
    static std::vector<float> Of(const Quaternion& q) { return {q.x, q.y, q.z, q.w}; }

    // parent <- child, with the parent placed at (1, 2, 3) and scaled 3.
    void MakeFamily()
    {
        m_parent = NewPlainObject(50);
        m_child = NewPlainObject(51);
        m_parent->GetTransform().SetTranslation(Vector3(1.0f, 2.0f, 3.0f), kSpaceParent);
        m_parent->GetTransform().SetScale(Vector3(3.0f, 3.0f, 3.0f));
        // False leaves the child's own numbers as they are and reads them relative to the new
        // parent, so the parent's placement and scale now act on the child. True would keep the
        // global placement instead.
        Call("object.setParent", {ObjectHandle(m_child), ObjectHandle(m_parent), Boolean(false)});
        // On failure this leaves only the helper, not the test that called it.
        ASSERT_EQ(m_child->GetParent(), m_parent);
    }
    // Reads the state bit directly. Asking one of the bounds natives would refresh the volumes and
    // so wipe out what the test wants to see.
    static bool Stale(const Object* object) { return (object->GetState() & Object::kStateBoundingVolumesStale) != 0; }
    // Every volume fresh, from the top.
    static void Refresh(Object* top) { top->UpdateBoundingVolumes(); }

    Object* m_plain = nullptr;
    Object* m_other = nullptr;
    // This and m_child stay null until MakeFamily runs, so a test must call it before using
    // either.
    Object* m_parent = nullptr;
    Object* m_child = nullptr;
};

// ---------------------------------------------------------------------------
// Translation, scale and axes

TEST_F(AINative_ObjectTest, TranslationInEachSpace)
{
    MakeFamily();
    // The child sits at x = 1 in its parent's space, so its global position is (1, 2, 3) + 3 * (1,
    // 0, 0) = (4, 2, 3).
    Call("object.setTranslation", {ObjectHandle(m_child), Number(1), Number(0), Number(0), Number(1)});
    const Value child = ObjectHandle(m_child);
    // Space 2 gives zero because an object stands at the origin of its own space. 7 names no space
    // and gives the same zero.
    const struct
    {
        float space;
        std::vector<float> expected;
    } cases[] = {
        {0.0f, {4.0f, 2.0f, 3.0f}},  // carried through the parent's placement and scale
        {-1.0f, {4.0f, 2.0f, 3.0f}}, // negative reads as global
        {1.0f, {1.0f, 0.0f, 0.0f}},  // own
        {2.0f, {0.0f, 0.0f, 0.0f}},
        {7.0f, {0.0f, 0.0f, 0.0f}},
    };
    for (const auto& c : cases)
    {
        // Invalidating forces the answer to be worked out again through the parent. Both this path
        // and the cached one below must give the same numbers.
        m_child->GetTransform().Invalidate();
        ExpectNear(Numbers("object.getTranslation", {child, Number(c.space)}), c.expected,
                   "stale, space " + std::to_string(c.space));
        // A clean transform answers from its cached matrix.
        m_child->GetTransform().Update();
        ExpectNear(Numbers("object.getTranslation", {child, Number(c.space)}), c.expected,
                   "clean, space " + std::to_string(c.space));
    }
    // A nil space is global.
    ExpectNear(Numbers("object.getTranslation", {child, Nil()}), {4.0f, 2.0f, 3.0f}, "nil space");
}

TEST_F(AINative_ObjectTest, ScaleIsTheObjectsOwnAndStoredAsGiven)
{
    MakeFamily();
    // The parent's scale of 3 is not multiplied in: the getter must answer 2, not 6.
    Call("object.setUniformScale", {ObjectHandle(m_child), Number(2)});
    ExpectNear(Numbers("object.getScale", {ObjectHandle(m_child)}), {2.0f, 2.0f, 2.0f}, "under a scale-3 parent");
    Call("object.setScale", {ObjectHandle(m_child), Number(0), Number(-1), Number(1)});
    ExpectNear(Numbers("object.getScale", {ObjectHandle(m_child)}), {0.0f, -1.0f, 1.0f}, "zero and negative kept");
}

TEST_F(AINative_ObjectTest, AxesAndDirection)
{
    const Value plain = ObjectHandle(m_plain);
    // An unturned object looks down its negative z axis, so the direction is the opposite of the z
    // axis in the cases that follow.
    ExpectNear(Numbers("object.getDirection", {plain, Number(2)}), {0.0f, 0.0f, -1.0f}, "local direction");
    // A quarter turn about y carries x to -z and z to x. The direction, being the negative z axis,
    // therefore ends on -x.
    Call("object.setRotation", {plain, Number(0), Number(90), Number(0), Number(0)});
    const struct
    {
        const char* name;
        std::vector<float> expected;
    } cases[] = {
        {"object.getXAxis", {0.0f, 0.0f, -1.0f}},
        {"object.getYAxis", {0.0f, 1.0f, 0.0f}},
        {"object.getZAxis", {1.0f, 0.0f, 0.0f}},
        {"object.getDirection", {-1.0f, 0.0f, 0.0f}},
    };
    for (const auto& c : cases)
        ExpectNear(Numbers(c.name, {plain, Number(0)}), c.expected, c.name);
}

TEST_F(AINative_ObjectTest, MovesInSpacesAndShares)
{
    const Value plain = ObjectHandle(m_plain);
    Call("object.setTranslation", {plain, Number(1), Number(2), Number(3), Number(0)});
    // Relative to itself the object is already at zero, so a reset in space 2 has nothing to move.
    // In the other spaces it would not be a no-op.
    Call("object.resetTranslation", {plain, Number(2)});
    ExpectNear(Of(m_plain->GetTransform().GetTranslation()), {1.0f, 2.0f, 3.0f}, "local reset stays");
    Call("object.translate", {plain, Number(1), Number(0), Number(0), Number(1)});
    ExpectNear(Of(m_plain->GetTransform().GetTranslation()), {2.0f, 2.0f, 3.0f}, "translate");

    // The factor is held between 0 and 1. From x = 2 towards 10, a factor of 0.5 gives 2 + 0.5 * 8
    // = 6, while -1 stays at 2 and 2 stops at 10 instead of overshooting to 18.
    const struct
    {
        float factor;
        std::vector<float> expected;
    } cases[] = {{-1.0f, {2.0f, 2.0f, 3.0f}}, {0.5f, {6.0f, 2.0f, 3.0f}}, {2.0f, {10.0f, 2.0f, 3.0f}}};
    for (const auto& c : cases)
    {
        // Puts the object back before each case, since translateTo blends from wherever the object
        // stands.
        Call("object.setTranslation", {plain, Number(2), Number(2), Number(3), Number(0)});
        Call("object.translateTo", {plain, Number(10), Number(2), Number(3), Number(0), Number(c.factor)});
        ExpectNear(Of(m_plain->GetTransform().GetTranslation()), c.expected, "factor " + std::to_string(c.factor));
    }
    // In local space each call moves a share of the target along the object's axes.
    Call("object.setTranslation", {plain, Number(0), Number(0), Number(0), Number(0)});
    // Each call adds 0.5 * 4 = 2 whatever the present position, so two calls end at 4. The same
    // two calls towards a global target would give 2 and then 3.
    Call("object.translateTo", {plain, Number(4), Number(0), Number(0), Number(2), Number(0.5f)});
    Call("object.translateTo", {plain, Number(4), Number(0), Number(0), Number(2), Number(0.5f)});
    ExpectNear(Of(m_plain->GetTransform().GetTranslation()), {4.0f, 0.0f, 0.0f}, "local shares");
}

TEST_F(AINative_ObjectTest, MatchTranslationCopiesAnObjectWhoseParentMovedThisFrame)
{
    MakeFamily();
    Call("object.setTranslation", {ObjectHandle(m_child), Number(1), Number(0), Number(0), Number(1)});
    // Fills the cached matrix while the parent is still at x = 1, so that the parent's move leaves
    // an outdated one behind.
    m_child->GetTransform().Update();
    // The parent moves: the child's cached matrix is out of date.
    Call("object.translate", {ObjectHandle(m_parent), Number(10), Number(0), Number(0), Number(0)});
    // The parent now stands at x = 11, so the child's global x is 11 + 3 * 1 = 14. Copying from
    // the outdated matrix would give 4.
    Call("object.matchTranslation", {ObjectHandle(m_plain), ObjectHandle(m_child), Number(0)});
    ExpectNear(Of(m_plain->GetTransform().GetTranslation()), {14.0f, 2.0f, 3.0f}, "global");
    // In space 1 the child's position relative to its own parent is copied as plain numbers.
    // m_plain has no parent, so (1, 0, 0) becomes its global position too.
    Call("object.matchTranslation", {ObjectHandle(m_plain), ObjectHandle(m_child), Number(1)});
    ExpectNear(Of(m_plain->GetTransform().GetTranslation()), {1.0f, 0.0f, 0.0f}, "parent space");
    Call("object.matchTranslation", {ObjectHandle(m_plain), ObjectHandle(m_child), Number(2)});
    ExpectNear(Of(m_plain->GetTransform().GetTranslation()), {1.0f, 0.0f, 0.0f}, "local leaves it");
}

TEST_F(AINative_ObjectTest, TransformVectorAndPointBetweenSpaces)
{
    const Value plain = ObjectHandle(m_plain);
    // Position, scale and turn all leave their defaults, so a step that is skipped or taken out of
    // order changes the expected numbers.
    Call("object.setTranslation", {plain, Number(5), Number(0), Number(0), Number(0)});
    Call("object.setUniformScale", {plain, Number(2)});
    Call("object.setRotation", {plain, Number(0), Number(90), Number(0), Number(0)});
    // Local to global scales, turns and then moves a point: (1, 2, 3) becomes (2, 4, 6), then (6,
    // 4, -2) after the quarter turn about y, then (11, 4, -2). A vector skips scale and position
    // and gives (3, 2, -1). The way back undoes only the turn and gives (-3, 2, 1).
    const struct
    {
        const char* name;
        float from, to;
        std::vector<float> expected;
    } cases[] = {
        {"object.transformPoint", 1, 0, {1.0f, 2.0f, 3.0f}}, // no parent: unchanged
        {"object.transformPoint", 0, 1, {1.0f, 2.0f, 3.0f}},
        {"object.transformPoint", 2, 2, {1.0f, 2.0f, 3.0f}},
        {"object.transformPoint", 2, 7, {1.0f, 2.0f, 3.0f}}, // unknown space
        {"object.transformPoint", 2, 0, {11.0f, 4.0f, -2.0f}},
        {"object.transformVector", 2, 0, {3.0f, 2.0f, -1.0f}}, // turned only
        {"object.transformVector", 0, 2, {-3.0f, 2.0f, 1.0f}},
    };
    for (const auto& c : cases)
        ExpectNear(Numbers(c.name, {plain, Number(1), Number(2), Number(3), Number(c.from), Number(c.to)}), c.expected,
                   std::string(c.name) + " " + std::to_string(c.from) + "->" + std::to_string(c.to));
    // A point there and back.
    const std::vector<float> global =
        Numbers("object.transformPoint", {plain, Number(1), Number(2), Number(3), Number(2), Number(0)});
    // The inverse runs the steps backwards: (11, 4, -2) less the position is (6, 4, -2), turned
    // back it is (2, 4, 6), and halved it is (1, 2, 3).
    ExpectNear(Numbers("object.transformPoint",
                       {plain, Number(global[0]), Number(global[1]), Number(global[2]), Number(0), Number(2)}),
               {1.0f, 2.0f, 3.0f}, "round trip");
}

// ---------------------------------------------------------------------------
// Rotation

TEST_F(AINative_ObjectTest, EulerAnglesComeBackAsSet)
{
    const Value plain = ObjectHandle(m_plain);
    // The third case is a special one. With z at 90 the x and y turns act about the same axis, so
    // only their sum is fixed and many triples describe the rotation; the getter must still settle
    // on zero for both. The last case mixes three different angles, so a swapped axis would show.
    const std::vector<float> cases[] = {{0, 90, 0}, {90, 0, 0}, {0, 0, 90}, {30, -45, 60}};
    for (const auto& c : cases)
    {
        Call("object.setRotation", {plain, Number(c[0]), Number(c[1]), Number(c[2]), Number(1)});
        ExpectNear(Numbers("object.getRotation", {plain, Number(1)}), c, "Euler", 1e-2f);
        // m_plain has no parent, so its global rotation must equal the one set in parent space.
        ExpectNear(Numbers("object.getRotation", {plain, Number(0)}), c, "Euler global", 1e-2f);
    }
    // An object is not turned relative to itself, so the answer is zero although the loop left it
    // turned by 30, -45 and 60 degrees.
    ExpectNear(Numbers("object.getRotation", {plain, Number(2)}), {0, 0, 0}, "local");
}

TEST_F(AINative_ObjectTest, EachRotationFormStoresItsSign)
{
    const Value plain = ObjectHandle(m_plain);
    // A yaw of 40 and an Euler y angle of 40 turn opposite ways. That is why
    // RotateComposesAndResetClears and BlendsKeepReachAndMatch pass a negative yaw to get a
    // positive angle about y.
    Call("object.setRotationYPR", {plain, Number(40), Number(0), Number(0), Number(1)});
    const Quaternion ypr = m_plain->GetTransform().GetRotation();
    Call("object.setRotation", {plain, Number(0), Number(40), Number(0), Number(1)});
    // Both rotations are read from the transform, not through a native, because the comparison is
    // about the raw stored parts: negating w alone reverses the turn.
    const Quaternion euler = m_plain->GetTransform().GetRotation();
    // The same axis, opposite turn.
    ExpectNear({ypr.x, ypr.y, ypr.z, ypr.w}, {euler.x, euler.y, euler.z, -euler.w}, "yaw against Euler");

    // The input has length 2 and is brought to length 1 before it is stored. The stored sign is
    // turned round, and the getter turns it back in parent space, so a script reads (0, 0, 0, 1).
    Call("object.setRotationQuaternion", {plain, Number(0), Number(0), Number(0), Number(2), Number(1)});
    ExpectNear(Of(m_plain->GetTransform().GetRotation()), {0, 0, 0, -1}, "normalised and negated");
    ExpectNear(Numbers("object.getRotationQuaternion", {plain, Number(1)}), {0, 0, 0, 1}, "read back");
    // Local space has no turn to report, yet w comes back as -1. This is still the identity, since
    // a quaternion and its negative describe the same rotation, but code that compares components
    // must allow for it.
    ExpectNear(Numbers("object.getRotationQuaternion", {plain, Number(2)}), {0, 0, 0, -1}, "local space");
    // A handle to no object also gives the identity, but with w = 1.
    EXPECT_EQ(Call("object.getRotationQuaternion", {HandleNumber(0), Number(1)}), "0,0,0,1");

    // Axis-angle and quaternion forms of one turn agree; a zero axis gives the identity.
    const float s = std::sin(0.5f * 70.0f * 0.017453292f), co = std::cos(0.5f * 70.0f * 0.017453292f);
    // The axis has length 2 and must be normalised before use. Half of 70 degrees is 35, so y
    // holds sin 35 and w holds cos 35; an axis used as given would double the y part.
    Call("object.setRotationAxisAngle", {plain, Number(0), Number(2), Number(0), Number(70), Number(1)});
    ExpectNear(Numbers("object.getRotationQuaternion", {plain, Number(1)}), {0, s, 0, co}, "axis-angle");
    // A zero axis has no direction to normalise. The identity replaces the 70 degree turn set just
    // before, so the call is not simply ignored.
    Call("object.setRotationAxisAngle", {plain, Number(0), Number(0), Number(0), Number(70), Number(1)});
    ExpectNear(Numbers("object.getRotationQuaternion", {plain, Number(1)}), {0, 0, 0, 1}, "zero axis");
    // A zero quaternion is kept as given.
    Call("object.setRotationQuaternion", {plain, Number(0), Number(0), Number(0), Number(0), Number(1)});
    // Normalising would divide by a length of zero. All four parts stay 0 instead, and no identity
    // is put in their place.
    ExpectNear(Of(m_plain->GetTransform().GetRotation()), {0, 0, 0, 0}, "zero quaternion");
}

TEST_F(AINative_ObjectTest, RotateComposesAndResetClears)
{
    const Value plain = ObjectHandle(m_plain);
    // Four ways to write one turn of 45 degrees about y. The yaw is negative because it runs the
    // other way, and the quaternion holds the sine and cosine of half the angle, 22.5 degrees or
    // 0.3926991 radians.
    const struct
    {
        const char* name;
        // An initializer_list only points at its values. They live as long as this table because
        // the table is brace-initialised in place; filling a row by later assignment from a
        // temporary list would leave it dangling.
        std::initializer_list<Value> turn;
    } forms[] = {
        {"object.rotate", {plain, Number(0), Number(45), Number(0), Number(1)}},
        {"object.rotateYPR", {plain, Number(-45), Number(0), Number(0), Number(1)}},
        {"object.rotateAxisAngle", {plain, Number(0), Number(1), Number(0), Number(45), Number(1)}},
        {"object.rotateQuaternion",
         {plain, Number(0), Number(std::sin(0.3926991f)), Number(0), Number(std::cos(0.3926991f)), Number(1)}},
    };
    for (const auto& form : forms)
    {
        // Clears the 90 degrees left by the previous form. The turn is then applied twice, because
        // 45 + 45 = 90 shows that it adds to the present rotation, where a native that replaced it
        // would stop at 45.
        Call("object.resetRotation", {plain, Number(1)});
        CallNative(form.name, form.turn);
        CallNative(form.name, form.turn);
        ExpectNear(Numbers("object.getRotation", {plain, Number(1)}), {0, 90, 0}, form.name, 1e-2f);
    }
}

TEST_F(AINative_ObjectTest, BlendsKeepReachAndMatch)
{
    const Value plain = ObjectHandle(m_plain);
    // The factor is the share of the 90 degree turn and is held between 0 and 1: 0.5 gives 45, -3
    // gives 0 and 5 gives 90, not 450.
    const struct
    {
        float factor;
        float yaw;
    } cases[] = {{0.0f, 0.0f}, {-3.0f, 0.0f}, {0.5f, 45.0f}, {5.0f, 90.0f}};
    for (const auto& c : cases)
    {
        // A blend starts from the present rotation, so it is reset before each call; otherwise the
        // second native would start from where the first one stopped.
        Call("object.resetRotation", {plain, Number(1)});
        Call("object.rotateTo", {plain, Number(0), Number(90), Number(0), Number(1), Number(c.factor)});
        ExpectNear(Numbers("object.getRotation", {plain, Number(1)}), {0, c.yaw, 0}, "rotateTo", 1e-2f);
        Call("object.resetRotation", {plain, Number(1)});
        Call("object.rotateToAxisAngle",
             {plain, Number(0), Number(1), Number(0), Number(90), Number(1), Number(c.factor)});
        ExpectNear(Numbers("object.getRotation", {plain, Number(1)}), {0, c.yaw, 0}, "rotateToAxisAngle", 1e-2f);
        Call("object.resetRotation", {plain, Number(1)});
        Call("object.rotateToYPR", {plain, Number(-90), Number(0), Number(0), Number(1), Number(c.factor)});
        ExpectNear(Numbers("object.getRotation", {plain, Number(1)}), {0, c.yaw, 0}, "rotateToYPR", 1e-2f);
    }
    // Three different angles, none of them zero, so that a match which dropped or swapped an axis
    // would show.
    Call("object.setRotation", {ObjectHandle(m_other), Number(10), Number(20), Number(30), Number(0)});
    Call("object.matchRotation", {plain, ObjectHandle(m_other), Number(0)});
    ExpectNear(Numbers("object.getRotation", {plain, Number(0)}), {10, 20, 30}, "match", 1e-2f);
}

TEST_F(AINative_ObjectTest, RotateAroundMovesWithoutTurning)
{
    const Value plain = ObjectHandle(m_plain);
    // With a turn of 30 degrees the direction is about (-0.5, 0, -0.87), so the pivot used below
    // lies off the coordinate axes and one unit away from the object.
    Call("object.setRotation", {plain, Number(0), Number(30), Number(0), Number(1)});
    const Quaternion before = m_plain->GetTransform().GetRotation();
    std::vector<float> ahead = Numbers("object.getDirection", {plain, Number(0)});
    // The pivot is the point one unit ahead. Half a turn about it carries the object from the
    // origin to the far side, to 2 * (-0.5, 0, -0.87), about (-1, 0, -1.73).
    Call("object.rotateAround", {plain, Number(ahead[0]), Number(ahead[1]), Number(ahead[2]), Number(0), Number(180),
                                 Number(0), Number(0)});
    ExpectNear(Of(m_plain->GetTransform().GetTranslation()), {2 * ahead[0], 2 * ahead[1], 2 * ahead[2]}, "moved 2");
    ExpectNear(Of(m_plain->GetTransform().GetRotation()), Of(before), "not turned");
    // A space above 2 turns nothing.
    Call("object.rotateAround",
         {plain, Number(0), Number(0), Number(0), Number(0), Number(180), Number(0), Number(7)});
    // Half a turn about the origin would have flipped the position to its negative, so the
    // unchanged position shows that the unknown space stopped the move.
    ExpectNear(Of(m_plain->GetTransform().GetTranslation()), {2 * ahead[0], 2 * ahead[1], 2 * ahead[2]}, "space 7");
}

TEST_F(AINative_ObjectTest, LookAtTurnsTowardTheTarget)
{
    const Value plain = ObjectHandle(m_plain);
    // From (1, 0, 0) the target at z = 5 lies straight behind an object that looks down -z, so
    // even a partial turn would show in the direction.
    Call("object.setTranslation", {plain, Number(1), Number(0), Number(0), Number(0)});
    Call("object.lookAt", {plain, Number(1), Number(0), Number(5), Number(0), Number(-1)});
    ExpectNear(Numbers("object.getDirection", {plain, Number(0)}), {0, 0, -1}, "factor -1");
    Call("object.lookAtWithUp",
         {plain, Number(1), Number(0), Number(5), Number(0), Number(0), Number(0), Number(0), Number(1)});
    // The factor of 1 asks for the whole turn, so it is the zero up vector alone that keeps the
    // object from turning.
    ExpectNear(Numbers("object.getDirection", {plain, Number(0)}), {0, 0, -1}, "zero up");
    // The target lies behind: half way turns a quarter.
    Call("object.lookAt", {plain, Number(1), Number(0), Number(5), Number(0), Number(0.5f)});
    const std::vector<float> half = Numbers("object.getDirection", {plain, Number(0)});
    // With the target exactly behind, both ways round are equally long, and the object may end
    // facing +x or -x. The checks therefore fix z at 0 and only the size of x at 1.
    EXPECT_NEAR(half[2], 0.0f, 1e-3f);
    EXPECT_NEAR(std::fabs(half[0]), 1.0f, 1e-3f);
    Call("object.resetRotation", {plain, Number(1)});
    Call("object.lookAtWithUp",
         {plain, Number(4), Number(4), Number(0), Number(0), Number(0), Number(1), Number(0), Number(1)});
    // From (1, 0, 0) to (4, 4, 0) is (3, 4, 0), which has length 5, so the direction is (0.6, 0.8,
    // 0).
    ExpectNear(Numbers("object.getDirection", {plain, Number(0)}), {0.6f, 0.8f, 0.0f}, "factor 1");
}

// Outside reference: the stored rotations against GLM over random inputs.
TEST_F(AINative_ObjectTest, RotationsAgreeWithGLM)
{
    const Value plain = ObjectHandle(m_plain);
    // The fixed seed repeats the same inputs on each run with a given standard library. The
    // engine's sequence is set by the standard but the distribution's is not, so another library
    // may test other angles.
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> angle(-180.0f, 180.0f);
    std::uniform_real_distribution<float> share(0.0f, 1.0f);
    // A quaternion and its negative are the same rotation, and either may come back. The expected
    // one is flipped when their dot product is negative, so the comparison is of rotations and not
    // of signs.
    auto same = [](const std::vector<float>& q, const glm::quat& g, const std::string& what) {
        const float sign = (q[0] * g.x + q[1] * g.y + q[2] * g.z + q[3] * g.w) < 0.0f ? -1.0f : 1.0f;
        ExpectNear(q, {sign * g.x, sign * g.y, sign * g.z, sign * g.w}, what, 1e-3f);
    };
    // Builds the expected rotation from three single-axis turns. The rightmost factor acts on a
    // vector first, so x is applied first and y last, and changing the order of the factors gives
    // a different rotation once two or more angles are set.
    auto euler = [](float x, float y, float z) {
        // Y, then Z, then X.
        return glm::angleAxis(glm::radians(y), glm::vec3(0, 1, 0)) *
               glm::angleAxis(glm::radians(z), glm::vec3(0, 0, 1)) * glm::angleAxis(glm::radians(x), glm::vec3(1, 0, 0));
    };
    for (int i = 0; i < 20; ++i)
    {
        const float a[3] = {angle(random), angle(random), angle(random)};
        const float b[3] = {angle(random), angle(random), angle(random)};
        const float f = share(random);
        Call("object.setRotation", {plain, Number(a[0]), Number(a[1]), Number(a[2]), Number(1)});
        // Read through the native in parent space, where the sign kept inside the transform has
        // already been undone.
        const std::vector<float> qa = Numbers("object.getRotationQuaternion", {plain, Number(1)});
        same(qa, euler(a[0], a[1], a[2]), "Euler " + std::to_string(i));
        Call("object.rotateTo", {plain, Number(b[0]), Number(b[1]), Number(b[2]), Number(1), Number(f)});
        glm::quat from = euler(a[0], a[1], a[2]), to = euler(b[0], b[1], b[2]);
        // The two signs of the target name one rotation but lie on different arcs. Taking the one
        // on the same side as the start makes the expected blend follow the shorter way round.
        if (glm::dot(from, to) < 0.0f)
            to = -to;
        same(Numbers("object.getRotationQuaternion", {plain, Number(1)}), glm::slerp(from, to, f),
             "slerp " + std::to_string(i));

        // Looking at a random point from the origin: the direction is the normalised target.
        const glm::vec3 target(angle(random), angle(random), angle(random));
        Call("object.resetRotation", {plain, Number(1)});
        // m_plain is not moved in this test, so the target is also the offset to look along. A
        // target of (3, 0, 4), for example, would give the direction (0.6, 0, 0.8).
        Call("object.lookAt", {plain, Number(target.x), Number(target.y), Number(target.z), Number(0), Number(1)});
        const glm::vec3 expected = glm::normalize(target);
        ExpectNear(Numbers("object.getDirection", {plain, Number(0)}), {expected.x, expected.y, expected.z},
                   "look " + std::to_string(i), 1e-3f);
    }
}

// ---------------------------------------------------------------------------
// Identity and hierarchy

TEST_F(AINative_ObjectTest, HashCodesEqualityAndKinds)
{
    Object* camera = NewPlainObject(44, Object::kTypeCamera);
    // An object with ID 0 gives the same hash text as a handle to no object, so '00000000' alone
    // does not tell a script which of the two it has.
    camera->SetID(0);
    // Two arguments that resolve to no object count as equal, as handle 0 and the number 3 show,
    // while an object does not equal nil. A kind of -1 reads as 0: m_plain answers true to both
    // and the camera false to both. 4 is answered with false.
    const struct
    {
        const char* name;
        std::initializer_list<Value> arguments;
        const char* expected;
    } cases[] = {
        {"object.getHashCode", {ObjectHandle(m_plain)}, "'0000002a'"},
        {"object.getHashCode", {ObjectHandle(camera)}, "'00000000'"},
        {"object.getHashCode", {HandleNumber(0)}, "'00000000'"},
        {"object.isEqualTo", {HandleNumber(0), Number(3)}, "true"},
        {"object.isEqualTo", {ObjectHandle(m_plain), ObjectHandle(m_plain)}, "true"},
        {"object.isEqualTo", {ObjectHandle(m_plain), ObjectHandle(m_other)}, "false"},
        {"object.isEqualTo", {ObjectHandle(m_plain), Nil()}, "false"},
        {"object.isKindOf", {ObjectHandle(camera), Number(3)}, "true"},
        {"object.isKindOf", {ObjectHandle(camera), Number(0)}, "false"},
        {"object.isKindOf", {ObjectHandle(camera), Number(-1)}, "false"},
        {"object.isKindOf", {ObjectHandle(camera), Number(4)}, "false"},
        {"object.isKindOf", {ObjectHandle(m_plain), Number(0)}, "true"},
        {"object.isKindOf", {ObjectHandle(m_plain), Number(-1)}, "true"},
        {"object.getModelName", {ObjectHandle(m_plain)}, "''"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Call(c.name, c.arguments), c.expected) << c.name;
}

TEST_F(AINative_ObjectTest, ControllersByKind)
{
    // A sound controller is the only one created here. Kinds 0, 5 and -1 then answer true;
    // m_other, which was given none, answers false to kind 0, so that kind depends on having a
    // controller.
    ASSERT_TRUE(m_plain->CreateSoundController());
    const struct
    {
        float kind;
        const char* expected;
    } cases[] = {{0, "true"}, {5, "true"}, {1, "false"}, {2, "false"}, {6, "false"}, {-1, "true"}};
    for (const auto& c : cases)
        EXPECT_EQ(Call("object.hasController", {ObjectHandle(m_plain), Number(c.kind)}), c.expected) << c.kind;
    EXPECT_EQ(Call("object.hasController", {ObjectHandle(m_other), Number(0)}), "false");
}

TEST_F(AINative_ObjectTest, SceneHandleEvenWithoutAScene)
{
    // m_plain has been put in no scene, yet the native answers with a handle, and that handle
    // resolves to nothing. Nil is the answer for a bad object only, so comparing with nil does not
    // tell a script whether a scene is there.
    const std::string handle = Call("object.getScene", {ObjectHandle(m_plain)});
    ASSERT_EQ(handle[0], 'h');
    EXPECT_EQ(AINativeValues::ReadHandle(m_results[0], AIScriptHost::kHandleScene), nullptr);
    EXPECT_EQ(Call("object.getScene", {HandleNumber(0)}), "nil");
}

TEST_F(AINative_ObjectTest, ParentsChildrenAndCycles)
{
    MakeFamily();
    Object* second = NewPlainObject(52);
    Call("object.setParent", {ObjectHandle(second), ObjectHandle(m_parent), Boolean(true)});
    EXPECT_EQ(Call("object.getChildCount", {ObjectHandle(m_parent)}), "2");
    // A negative index reads as 0 and gives the first child attached. Valid indices end at the
    // count less one, so with two children index 2 gives nil.
    CallNative("object.getChildAt", {ObjectHandle(m_parent), Number(-1)});
    EXPECT_EQ(AINativeValues::ReadHandle(m_results[0], AIScriptHost::kHandleObject), m_child);
    EXPECT_EQ(Call("object.getChildAt", {ObjectHandle(m_parent), Number(2)}), "nil");
    EXPECT_EQ(Call("object.getChildAt", {ObjectHandle(m_plain), Number(0)}), "nil");
    CallNative("object.getParent", {ObjectHandle(second)});
    EXPECT_EQ(AINativeValues::ReadHandle(m_results[0], AIScriptHost::kHandleObject), m_parent);
    EXPECT_EQ(Call("object.getParent", {ObjectHandle(m_parent)}), "nil");

    // A cycle is refused and changes nothing.
    Call("object.setParent", {ObjectHandle(m_parent), ObjectHandle(m_child), Boolean(false)});
    EXPECT_EQ(m_parent->GetParent(), nullptr);
    EXPECT_EQ(m_child->GetParent(), m_parent);
    // The refused parent must not be left half prepared: m_child has no children, so it may not
    // have gained group attributes along the way.
    EXPECT_EQ(m_child->GetGroupAttributes(), nullptr);

    // Its own parent, then a bad one: unparented; the last child takes the group away.
    Call("object.setParent", {ObjectHandle(second), ObjectHandle(second), Boolean(false)});
    // Naming an object as its own parent is not refused like the cycle above. It takes the object
    // out of its present family, just as a handle to no object does.
    EXPECT_EQ(second->GetParent(), nullptr);
    Call("object.setParent", {ObjectHandle(m_child), HandleNumber(0), Boolean(false)});
    EXPECT_EQ(m_child->GetParent(), nullptr);
    // Kind 2 stands or falls with having children. Both have left by now, so the parent no longer
    // answers to it.
    EXPECT_EQ(Call("object.isKindOf", {ObjectHandle(m_parent), Number(2)}), "false");
    EXPECT_EQ(Call("object.getChildCount", {ObjectHandle(m_parent)}), "0");
    // Keeping the global transform while reparenting.
    Call("object.setParent", {ObjectHandle(m_child), ObjectHandle(m_parent), Boolean(true)});
    // The child was at the global origin before it was attached. Keeping it there means working
    // out a new offset against a parent at (1, 2, 3) with scale 3; with false it would have landed
    // on (1, 2, 3).
    ExpectNear(Numbers("object.getTranslation", {ObjectHandle(m_child), Number(0)}), {0, 0, 0}, "kept global");
}

TEST_F(AINative_ObjectTest, TransformOptionsFormAChain)
{
    MakeFamily();
    const Value child = ObjectHandle(m_child);
    // Option 0 is translation, 1 rotation and 2 scale, and each may be inherited only while the
    // one before it is. They must be switched off from scale down and on from translation up. The
    // rows share one child, so their order matters: each result depends on the rows above it. The
    // last row shows -1 read as option 0, which by then is allowed again.
    const struct
    {
        float option;
        bool enable;
        const char* result;
    } steps[] = {
        {1, false, "false"}, // rotation while scale is inherited
        {0, false, "false"}, // translation while rotation and scale are
        {2, false, "true"},  {1, false, "true"}, {2, true, "false"}, // scale needs rotation
        {0, false, "true"},  {1, true, "false"},                      // rotation needs translation
        {3, false, "true"},  {4, true, "true"},  {5, true, "false"},  {-1, true, "true"},
    };
    for (const auto& step : steps)
    {
        // Remembers the inheritance bits so that a refused step can be shown to change none of
        // them; an accepted step is read back through the getter instead.
        const uint32_t before = m_child->GetTransform().GetFlags() & Transform::kFlagInheritanceMask;
        EXPECT_EQ(Call("object.setTransformOption", {child, Number(step.option), Boolean(step.enable)}), step.result)
            << step.option << " " << step.enable;
        if (std::string(step.result) == "false")
            EXPECT_EQ(m_child->GetTransform().GetFlags() & Transform::kFlagInheritanceMask, before) << step.option;
        else
            EXPECT_EQ(Call("object.getTransformOption", {child, Number(step.option)}), step.enable ? "true" : "false")
                << step.option;
    }
    EXPECT_EQ(Call("object.getTransformOption", {child, Number(5)}), "false");
}

TEST_F(AINative_ObjectTest, JointsBindByNameOnLargeSkeletons)
{
    Object* body = NewPlainObject(60, Object::kTypeShape);
    auto* mesh = static_cast<GFXMesh*>(m_factory->CreateResource(kResourceTypeMesh, String("Body"), true));
    auto* skeleton = static_cast<GFXSkeleton*>(m_factory->CreateResource(kResourceTypeSkeleton, String("Bones"), true));
    ASSERT_NE(mesh->AddSubset(), nullptr);
    GFXSkeleton::Joint joint;
    // The names run from joint0 to joint299. The index of joint280 does not fit in one byte, so an
    // index cut to 8 bits on the way would not find it, and joint300 is just past the end.
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(skeleton->AddJoint(("joint" + std::to_string(i)).c_str(), joint));
    mesh->SetSkinned(true);
    mesh->SetSkeleton(skeleton);
    auto& shape = *static_cast<ObjectShapeAttributes*>(body->GetAttributes(Object::kTypeShape));
    ASSERT_TRUE(shape.SetMesh(mesh));
    const Value hat = ObjectHandle(m_plain);

    // The calls from here meet one missing condition at a time: first no parent, then a parent
    // without a shape, then a shape whose skeleton lacks the name. Only then does a bind succeed.
    EXPECT_EQ(Call("object.bindTransformToParentSkeletonJoint", {hat, Text("joint280")}), "false") << "no parent";
    Call("object.setParent", {hat, ObjectHandle(m_other), Boolean(false)});
    EXPECT_EQ(Call("object.bindTransformToParentSkeletonJoint", {hat, Text("joint280")}), "false") << "no shape";
    Call("object.setParent", {hat, ObjectHandle(body), Boolean(false)});
    EXPECT_EQ(Call("object.bindTransformToParentSkeletonJoint", {hat, Text("joint300")}), "false") << "unknown";
    // A failed bind stores nothing, not even the hash of the name that was asked for.
    EXPECT_EQ(m_plain->GetSkeletonJointID(), Object::kNoSkeletonJoint);
    EXPECT_EQ(Call("object.bindTransformToParentSkeletonJoint", {hat, Text("joint280")}), "true");
    // The object keeps the CRC32 of the joint's name and not its index, so the binding does not
    // depend on the joint's position in the skeleton.
    EXPECT_EQ(m_plain->GetSkeletonJointID(), ComputeCRC32OfString("joint280"));
    EXPECT_EQ(Call("object.unbindTransformFromParentSkeletonJoint", {hat}), "");
    EXPECT_EQ(m_plain->GetSkeletonJointID(), Object::kNoSkeletonJoint);
    // A number names the joint by its text.
    ASSERT_TRUE(skeleton->AddJoint("7", joint));
    EXPECT_EQ(Call("object.bindTransformToParentSkeletonJoint", {hat, Number(7)}), "true");
    // The skeleton and its joint1 are still in place, so the skinned flag alone makes the next
    // bind fail.
    mesh->SetSkinned(false);
    EXPECT_EQ(Call("object.bindTransformToParentSkeletonJoint", {hat, Text("joint1")}), "false") << "not skinned";

    // Taken apart from the user down: the shape lets go of the mesh and the mesh of the skeleton
    // before the test releases the two resources it created.
    shape.DestroyMeshInstance();
    mesh->SetSkeleton(nullptr);
    mesh->Release();
    skeleton->Release();
}

// ---------------------------------------------------------------------------
// Switches

TEST_F(AINative_ObjectTest, AncestorWalks)
{
    MakeFamily();
    Object* grandchild = NewPlainObject(53);
    Call("object.setParent", {ObjectHandle(grandchild), ObjectHandle(m_child), Boolean(false)});
    const Value parent = ObjectHandle(m_parent), child = ObjectHandle(m_child), leaf = ObjectHandle(grandchild);
    Call("object.setVisible", {child, Boolean(true)});
    // The child's own switch stays on. isVisible also looks at the parents, so hiding the parent
    // is enough to make the child answer false, and showing it again is enough to bring the child
    // back.
    Call("object.setVisible", {parent, Boolean(false)});
    EXPECT_EQ(Call("object.isVisible", {child}), "false");
    Call("object.setVisible", {parent, Boolean(true)});
    EXPECT_EQ(Call("object.isVisible", {child}), "true");
    // Any value but nil and false reads as true.
    Call("object.setVisible", {child, Text("false")});
    EXPECT_EQ(Call("object.isVisible", {child}), "true");
    Call("object.setVisible", {child, Nil()});
    EXPECT_EQ(Call("object.isVisible", {child}), "false");

    Call("object.setCanBeReflected", {parent, Boolean(false)});
    Call("object.setCanBeRefracted", {child, Boolean(false)});
    Call("object.setCanBeOccluded", {parent, Boolean(false)});
    // Reflection and refraction look up through the parents: off at the parent reaches child and
    // leaf, and off at the child reaches the leaf but not the parent. Occlusion asks only the
    // object itself, so child and leaf stay true under a parent that is off.
    const struct
    {
        const char* name;
        Value object;
        const char* expected;
    } cases[] = {
        {"object.canBeReflected", child, "false"}, {"object.canBeReflected", leaf, "false"},
        {"object.canBeRefracted", parent, "true"}, {"object.canBeRefracted", leaf, "false"},
        {"object.canBeOccluded", parent, "false"}, {"object.canBeOccluded", child, "true"},
        {"object.canBeOccluded", leaf, "true"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Call(c.name, {c.object}), c.expected) << c.name << " " << Describe(c.object);
}

TEST_F(AINative_ObjectTest, SwitchesSetTheirBitsAndValuesOnly)
{
    const Value plain = ObjectHandle(m_plain);
    const struct
    {
        const char* name;
        uint32_t flag;
        // Marks the natives whose flag says the opposite of their name: setCanBeReflected with
        // true clears kFlagCannotBeReflected. The check on != inverted then gives the expected
        // bit, for example true != true, a clear bit.
        bool inverted;
    } switches[] = {
        {"object.enableDistanceClipping", Object::kFlagDistanceClipping, false},
        {"object.enableDistanceActivation", Object::kFlagDistanceActivation, false},
        {"object.enableFrustumActivation", Object::kFlagFrustumActivation, false},
        {"object.enableZoneActivation", Object::kFlagZoneActivation, false},
        {"object.setCanBeReflected", Object::kFlagCannotBeReflected, true},
        {"object.setCanBeRefracted", Object::kFlagCannotBeRefracted, true},
        {"object.setCanBeOccluded", Object::kFlagCannotBeOccluded, true},
        {"object.setVisible", Object::kFlagVisible, false},
        {"object.setReceivesCustomAIEventsWhenInactive", Object::kFlagReceivesEventsWhenInactive, false},
    };
    // Volumes made fresh here let the later Stale check speak for the setters: if it found them
    // stale, one of the calls in between would have done it.
    Refresh(m_plain);
    for (const auto& s : switches)
    {
        // On and then off, so each flag is seen both set and cleared whatever value it started
        // with.
        for (bool on : {true, false})
        {
            // The remaining bits are compared before and after, so a switch that writes over a
            // neighbour's flag is caught.
            const uint32_t others = m_plain->GetFlags() & ~s.flag;
            EXPECT_EQ(Call(s.name, {plain, Boolean(on)}), "") << s.name;
            EXPECT_EQ((m_plain->GetFlags() & s.flag) != 0, on != s.inverted) << s.name << " " << on;
            EXPECT_EQ(m_plain->GetFlags() & ~s.flag, others) << s.name;
        }
    }
    Call("object.setReceivesCustomAIEventsWhenInactive", {plain, Boolean(true)});
    EXPECT_EQ(Call("object.getReceivesCustomAIEventsWhenInactive", {plain}), "true");
    // The near distance is larger than the far one, and the values below include negative ones.
    // All are stored as given: nothing is sorted, clamped or turned positive.
    Call("object.setDistanceClippingThresholds", {plain, Number(50), Number(10)});
    Call("object.setDistanceClippingFadeTime", {plain, Number(-2)});
    Call("object.setDistanceActivationThresholds", {plain, Number(30), Number(-5)});
    EXPECT_EQ(m_plain->GetClippingNearDistance(), 50.0f);
    EXPECT_EQ(m_plain->GetClippingFarDistance(), 10.0f);
    EXPECT_EQ(m_plain->GetFadeTime(), -2.0f);
    EXPECT_EQ(m_plain->GetActivationInDistance(), 30.0f);
    EXPECT_EQ(m_plain->GetActivationOutDistance(), -5.0f);
    EXPECT_FALSE(Stale(m_plain)) << "switch setters leave the volumes alone";

    // The loop left visibility and the activation switches off, and the object still counts as
    // active.
    EXPECT_EQ(Call("object.isActive", {plain}), "true");
    Call("object.forceInactive", {plain, Boolean(true), Boolean(false)});
    EXPECT_NE(m_plain->GetFlags() & Object::kFlagForcedInactive, 0u);
    // Nil reads as false here, so it lifts the forced state in the same way as Boolean(false).
    Call("object.forceInactive", {plain, Nil(), Boolean(false)});
    EXPECT_EQ(m_plain->GetFlags() & Object::kFlagForcedInactive, 0u);
}

// ---------------------------------------------------------------------------
// Bounds, distance and references

TEST_F(AINative_ObjectTest, DistanceAndFreshBounds)
{
    MakeFamily();
    // A distance of 0 is a real answer for an object and itself. Nil stands for a bad handle on
    // either side, so the two cannot be confused.
    EXPECT_EQ(Call("object.getDistanceToObject", {ObjectHandle(m_plain), ObjectHandle(m_plain)}), "0");
    EXPECT_EQ(Call("object.getDistanceToObject", {ObjectHandle(m_plain), HandleNumber(0)}), "nil");
    EXPECT_EQ(Call("object.getDistanceToObject", {Nil(), ObjectHandle(m_plain)}), "nil");
    Call("object.setTranslation", {ObjectHandle(m_child), Number(1), Number(0), Number(0), Number(1)});
    Call("object.setTranslation", {ObjectHandle(m_plain), Number(4), Number(6), Number(3), Number(0)});
    // Measured between global positions: the child is at (4, 2, 3) through its parent and m_plain
    // at (4, 6, 3), which leaves 6 - 2 = 4.
    EXPECT_EQ(Call("object.getDistanceToObject", {ObjectHandle(m_plain), ObjectHandle(m_child)}), "4");

    const std::vector<float> before = Numbers("object.getBoundingBoxMin", {ObjectHandle(m_plain)});
    EXPECT_FALSE(Stale(m_plain));
    // Moves the object past the natives, which would mark the volumes themselves, so the line
    // below has to do it by hand. The x position goes from 4 to 14, hence the 10 added to the old
    // box.
    m_plain->GetTransform().SetTranslation(Vector3(14.0f, 6.0f, 3.0f), kSpaceGlobal);
    m_plain->InvalidateBoundingVolumesInternal(true, true);
    ExpectNear(Numbers("object.getBoundingBoxMin", {ObjectHandle(m_plain)}), {before[0] + 10, before[1], before[2]},
               "refreshed box");
    // Marked stale once more because the box getter has just refreshed the volumes. Without this
    // the sphere getter would not have to refresh anything itself.
    m_plain->InvalidateBoundingVolumesInternal(true, true);
    const std::vector<float> center = Numbers("object.getBoundingSphereCenter", {ObjectHandle(m_plain)});
    EXPECT_NEAR(center[0], 14.0f, 1.0f);
    EXPECT_FALSE(Stale(m_plain));
}

TEST_F(AINative_ObjectTest, EverySetterInvalidatesUpAndDown)
{
    MakeFamily();
    Object* leaf = NewPlainObject(53);
    Call("object.setParent", {ObjectHandle(leaf), ObjectHandle(m_child), Boolean(false)});
    const Value child = ObjectHandle(m_child);
    // The arguments are mostly chosen to change nothing: a factor of 0 or -1, a turn of 0 degrees,
    // space 2, or the unknown option 9. The volumes must be marked stale even so, because the mark
    // follows the call and not an actual change.
    const struct
    {
        const char* name;
        std::initializer_list<Value> arguments;
    } setters[] = {
        {"object.resetTranslation", {child, Number(2)}},
        {"object.matchTranslation", {child, ObjectHandle(m_plain), Number(2)}},
        {"object.setTranslation", {child, Number(1), Number(0), Number(0), Number(1)}},
        {"object.translate", {child, Number(0), Number(0), Number(0), Number(1)}},
        {"object.translateTo", {child, Number(0), Number(0), Number(0), Number(1), Number(0)}},
        {"object.setUniformScale", {child, Number(1)}},
        {"object.setScale", {child, Number(1), Number(1), Number(1)}},
        {"object.resetRotation", {child, Number(2)}},
        {"object.matchRotation", {child, ObjectHandle(m_plain), Number(2)}},
        {"object.setRotation", {child, Number(0), Number(0), Number(0), Number(1)}},
        {"object.setRotationYPR", {child, Number(0), Number(0), Number(0), Number(1)}},
        {"object.setRotationAxisAngle", {child, Number(0), Number(1), Number(0), Number(0), Number(1)}},
        {"object.setRotationQuaternion", {child, Number(0), Number(0), Number(0), Number(1), Number(1)}},
        {"object.rotate", {child, Number(0), Number(0), Number(0), Number(1)}},
        {"object.rotateYPR", {child, Number(0), Number(0), Number(0), Number(1)}},
        {"object.rotateAxisAngle", {child, Number(0), Number(1), Number(0), Number(0), Number(1)}},
        {"object.rotateQuaternion", {child, Number(0), Number(0), Number(0), Number(1), Number(1)}},
        {"object.rotateTo", {child, Number(0), Number(0), Number(0), Number(1), Number(1)}},
        {"object.rotateToYPR", {child, Number(0), Number(0), Number(0), Number(1), Number(1)}},
        {"object.rotateToAxisAngle", {child, Number(0), Number(1), Number(0), Number(0), Number(1), Number(1)}},
        {"object.rotateToQuaternion", {child, Number(0), Number(0), Number(0), Number(1), Number(1), Number(1)}},
        {"object.rotateAround", {child, Number(0), Number(0), Number(0), Number(0), Number(0), Number(0), Number(1)}},
        {"object.lookAt", {child, Number(0), Number(0), Number(-1), Number(2), Number(-1)}},
        {"object.lookAtWithUp",
         {child, Number(0), Number(0), Number(-1), Number(0), Number(1), Number(0), Number(2), Number(-1)}},
        {"object.setTransformOption", {child, Number(9), Boolean(true)}},
        {"object.setParent", {child, ObjectHandle(m_parent), Boolean(true)}},
    };
    for (const auto& setter : setters)
    {
        // The previous setter left all three objects stale, so they are refreshed for each row,
        // and the assertion makes sure that a stale mark seen afterwards is new.
        Refresh(m_parent);
        ASSERT_FALSE(Stale(m_parent) || Stale(m_child) || Stale(leaf)) << setter.name;
        CallNative(setter.name, setter.arguments);
        // The mark must reach the parent, whose volumes enclose the child, and the leaf, which
        // moves with it. Only the child is named in the call.
        EXPECT_TRUE(Stale(m_parent) && Stale(m_child) && Stale(leaf)) << setter.name;
    }
}

TEST_F(AINative_ObjectTest, ReferencesOutliveTheScriptCall)
{
    const uint32_t count = m_plain->GetReferenceCount(), otherCount = m_other->GetReferenceCount();
    CallNative("object.acquireReference", {ObjectHandle(m_plain)});
    ASSERT_EQ(m_returned, 1);
    ASSERT_EQ(m_results[0].type, Value::kTypeHandle);
    // Copied out of m_results because later calls put their own results there.
    const Value reference = m_results[0];
    EXPECT_EQ(m_plain->GetReferenceCount(), count + 1);
    // Ends the script call in which the reference was acquired. The raised count is what must
    // survive this, since a script may keep a reference from one call to the next.
    End();

    // A later script call: the reference gives a handle to the same object.
    Begin();
    CallNative("object.getHandleFromReference", {reference});
    const Value handle = m_results[0];
    EXPECT_EQ(AINativeValues::ReadHandle(handle, AIScriptHost::kHandleObject), m_plain);
    EXPECT_EQ(Call("object.getHashCode", {handle}), "'0000002a'");

    EXPECT_EQ(Call("object.releaseReference", {reference}), "");
    // The count returns to its value from before the acquire, so the release gave back exactly the
    // one that was taken.
    EXPECT_EQ(m_plain->GetReferenceCount(), count);
    // Released twice, never acquired, or not a reference: nothing happens.
    const Value stray = HandleNumber(m_other->GetSerialNumber());
    // The stray value is the serial number of a live object for which no reference was acquired.
    // Releasing it must not lower that object's count, which is why both counts are checked for
    // each value.
    for (const Value& value : {reference, stray, Number(1), Nil()})
    {
        Call("object.releaseReference", {value});
        EXPECT_EQ(m_plain->GetReferenceCount(), count) << Describe(value);
        EXPECT_EQ(m_other->GetReferenceCount(), otherCount) << Describe(value);
        // The handle made is one that resolves to no object.
        ASSERT_EQ(Call("object.getHandleFromReference", {value})[0], 'h') << Describe(value);
        EXPECT_EQ(AINativeValues::ReadHandle(m_results[0], AIScriptHost::kHandleObject), nullptr);
    }
    // Acquiring through a handle to no object returns no value at all, not nil, so there is
    // nothing a script could release later.
    EXPECT_EQ(Call("object.acquireReference", {HandleNumber(0)}), "");
}

// An object whose last reference a native released in the same call was
// freed while the call still held a handle to it: the next object call read
// freed memory.
TEST_F(AINative_ObjectTest, AHandleToAnObjectFreedByItsLastReferenceResolvesToNothing)
{
    Object* lone = m_kernel->GetObjectFactory()->CreateObject(0, 60);
    CallNative("object.acquireReference", {ObjectHandle(lone)});
    const Value reference = m_results[0];
    // Gives up the count held by the test. The reference is now the only thing that keeps the
    // object alive, so the pointer may still be compared below but is no longer valid once the
    // reference is released.
    lone->Release();
    CallNative("object.getHandleFromReference", {reference});
    const Value handle = m_results[0];
    ASSERT_EQ(AINativeValues::ReadHandle(handle, AIScriptHost::kHandleObject), lone);
    // Drops the last count and frees the object while the handle made from it is still in hand.
    Call("object.releaseReference", {reference});
    EXPECT_EQ(AINativeValues::ReadHandle(handle, AIScriptHost::kHandleObject), nullptr);
    EXPECT_EQ(Call("object.getHashCode", {handle}), "'00000000'");
}

// ---------------------------------------------------------------------------
// Bad handles

TEST_F(AINative_ObjectTest, BadHandlesGiveTheDefaults)
{
    const Value plain = ObjectHandle(m_plain);
    const char* const kMax = "3.40282e+38";
    // The expected texts are the largest float printed with six digits. The box minimum gets the
    // positive values and the maximum the negative ones, so the default box is empty, with its
    // minimum above its maximum.
    const std::string maxes = std::string(kMax) + "," + kMax + "," + kMax;
    const std::string minus = "-" + std::string(kMax) + ",-" + kMax + ",-" + kMax;
    const struct
    {
        const char* name;
        std::initializer_list<Value> arguments;
        // Position of the argument to be replaced by bad handles. getDistanceToObject takes two
        // objects and so has a row for each.
        size_t at;
        std::string defaults;
    } getters[] = {
        {"object.getHashCode", {plain}, 0, "'00000000'"},
        {"object.isKindOf", {plain, Number(0)}, 0, "false"},
        {"object.hasController", {plain, Number(0)}, 0, "false"},
        {"object.getScene", {plain}, 0, "nil"},
        {"object.getParent", {plain}, 0, "nil"},
        {"object.getModelName", {plain}, 0, "''"},
        {"object.getChildCount", {plain}, 0, "0"},
        {"object.getChildAt", {plain, Number(0)}, 0, "nil"},
        {"object.setTransformOption", {plain, Number(3), Boolean(true)}, 0, "false"},
        {"object.getTransformOption", {plain, Number(0)}, 0, "false"},
        {"object.bindTransformToParentSkeletonJoint", {plain, Text("a")}, 0, "false"},
        {"object.canBeReflected", {plain}, 0, "false"},
        {"object.canBeRefracted", {plain}, 0, "false"},
        {"object.canBeOccluded", {plain}, 0, "false"},
        {"object.isVisible", {plain}, 0, "false"},
        {"object.isActive", {plain}, 0, "false"},
        {"object.getReceivesCustomAIEventsWhenInactive", {plain}, 0, "false"},
        {"object.getTranslation", {plain, Number(0)}, 0, "0,0,0"},
        {"object.getScale", {plain}, 0, "1,1,1"},
        {"object.getDirection", {plain, Number(0)}, 0, "0,0,0"},
        {"object.getXAxis", {plain, Number(0)}, 0, "0,0,0"},
        {"object.getYAxis", {plain, Number(0)}, 0, "0,0,0"},
        {"object.getZAxis", {plain, Number(0)}, 0, "0,0,0"},
        {"object.getRotation", {plain, Number(0)}, 0, "0,0,0"},
        {"object.getRotationQuaternion", {plain, Number(0)}, 0, "0,0,0,1"},
        {"object.transformVector", {plain, Number(1), Number(2), Number(3), Number(2), Number(0)}, 0, "1,2,3"},
        {"object.transformPoint", {plain, Number(1), Number(2), Number(3), Number(2), Number(0)}, 0, "1,2,3"},
        {"object.getDistanceToObject", {plain, plain}, 0, "nil"},
        {"object.getDistanceToObject", {plain, plain}, 1, "nil"},
        {"object.getBoundingSphereRadius", {plain}, 0, "0"},
        {"object.getBoundingSphereCenter", {plain}, 0, maxes},
        {"object.getBoundingBoxMin", {plain}, 0, maxes},
        {"object.getBoundingBoxMax", {plain}, 0, minus},
        {"object.acquireReference", {plain}, 0, ""},
    };
    for (const auto& g : getters)
        ExpectBadHandlesGive(g.name, g.arguments, g.at, g.defaults);
}

TEST_F(AINative_ObjectTest, BadHandlesChangeNothing)
{
    MakeFamily();
    // A position and a turn away from zero, so that a reset which got through would show up as a
    // change.
    Call("object.setTranslation", {ObjectHandle(m_plain), Number(1), Number(2), Number(3), Number(0)});
    Call("object.setRotation", {ObjectHandle(m_plain), Number(10), Number(20), Number(30), Number(0)});
    const Value plain = ObjectHandle(m_plain);
    const Value other = ObjectHandle(m_other);
    const Value child = ObjectHandle(m_child);
    const struct
    {
        const char* name;
        std::initializer_list<Value> arguments;
        // Names the handle under test. setParent is listed for the child only, since a bad parent
        // is a valid request to leave the family. The match natives are listed for both the source
        // and the object to be moved.
        size_t at;
    } setters[] = {
        {"object.setParent", {child, plain, Boolean(false)}, 0},
        {"object.unbindTransformFromParentSkeletonJoint", {plain}, 0},
        {"object.enableDistanceClipping", {plain, Boolean(true)}, 0},
        {"object.setDistanceClippingThresholds", {plain, Number(1), Number(2)}, 0},
        {"object.setDistanceClippingFadeTime", {plain, Number(1)}, 0},
        {"object.enableDistanceActivation", {plain, Boolean(true)}, 0},
        {"object.setDistanceActivationThresholds", {plain, Number(1), Number(2)}, 0},
        {"object.enableFrustumActivation", {plain, Boolean(true)}, 0},
        {"object.enableZoneActivation", {plain, Boolean(true)}, 0},
        {"object.setCanBeReflected", {plain, Boolean(false)}, 0},
        {"object.setCanBeRefracted", {plain, Boolean(false)}, 0},
        {"object.setCanBeOccluded", {plain, Boolean(false)}, 0},
        {"object.setVisible", {plain, Boolean(false)}, 0},
        {"object.forceInactive", {plain, Boolean(true), Boolean(true)}, 0},
        {"object.setReceivesCustomAIEventsWhenInactive", {plain, Boolean(true)}, 0},
        {"object.resetTranslation", {plain, Number(0)}, 0},
        {"object.matchTranslation", {plain, other, Number(0)}, 1},
        {"object.matchTranslation", {other, plain, Number(0)}, 0},
        {"object.setTranslation", {plain, Number(9), Number(9), Number(9), Number(0)}, 0},
        {"object.translate", {plain, Number(9), Number(9), Number(9), Number(0)}, 0},
        {"object.translateTo", {plain, Number(9), Number(9), Number(9), Number(0), Number(1)}, 0},
        {"object.setUniformScale", {plain, Number(9)}, 0},
        {"object.setScale", {plain, Number(9), Number(9), Number(9)}, 0},
        {"object.resetRotation", {plain, Number(0)}, 0},
        {"object.matchRotation", {plain, other, Number(0)}, 1},
        {"object.matchRotation", {other, plain, Number(0)}, 0},
        {"object.setRotation", {plain, Number(9), Number(9), Number(9), Number(0)}, 0},
        {"object.setRotationYPR", {plain, Number(9), Number(9), Number(9), Number(0)}, 0},
        {"object.setRotationAxisAngle", {plain, Number(0), Number(1), Number(0), Number(9), Number(0)}, 0},
        {"object.setRotationQuaternion", {plain, Number(0), Number(1), Number(0), Number(1), Number(0)}, 0},
        {"object.rotate", {plain, Number(9), Number(9), Number(9), Number(0)}, 0},
        {"object.rotateYPR", {plain, Number(9), Number(9), Number(9), Number(0)}, 0},
        {"object.rotateAxisAngle", {plain, Number(0), Number(1), Number(0), Number(9), Number(0)}, 0},
        {"object.rotateQuaternion", {plain, Number(0), Number(1), Number(0), Number(1), Number(0)}, 0},
        {"object.rotateTo", {plain, Number(9), Number(9), Number(9), Number(0), Number(1)}, 0},
        {"object.rotateToYPR", {plain, Number(9), Number(9), Number(9), Number(0), Number(1)}, 0},
        {"object.rotateToAxisAngle", {plain, Number(0), Number(1), Number(0), Number(9), Number(0), Number(1)}, 0},
        {"object.rotateToQuaternion", {plain, Number(0), Number(1), Number(0), Number(1), Number(0), Number(1)}, 0},
        {"object.rotateAround",
         {plain, Number(5), Number(0), Number(0), Number(0), Number(90), Number(0), Number(0)}, 0},
        {"object.lookAt", {plain, Number(5), Number(5), Number(5), Number(0), Number(1)}, 0},
        {"object.lookAtWithUp",
         {plain, Number(5), Number(5), Number(5), Number(0), Number(1), Number(0), Number(0), Number(1)}, 0},
        {"object.releaseReference", {plain}, 0},
    };
    for (const auto& s : setters)
    {
        // This is a reference to the live transform, so reading it after the call shows the new
        // state. The vectors taken from it next are copies and keep the old one.
        const Transform& t = m_plain->GetTransform();
        const std::vector<float> translation = Of(t.GetTranslation()), rotation = Of(t.GetRotation()),
                                 scale = Of(t.GetScale());
        const uint32_t flags = m_plain->GetFlags(), count = m_plain->GetReferenceCount();
        const float fade = m_plain->GetFadeTime();
        ExpectBadHandlesGive(s.name, s.arguments, s.at, "");
        // Compared exactly and without a tolerance: an ignored call must not write at all, not
        // even the same value recomputed with a rounding difference.
        EXPECT_EQ(Of(t.GetTranslation()), translation) << s.name;
        EXPECT_EQ(Of(t.GetRotation()), rotation) << s.name;
        EXPECT_EQ(Of(t.GetScale()), scale) << s.name;
        EXPECT_EQ(m_plain->GetFlags(), flags) << s.name;
        EXPECT_EQ(m_plain->GetReferenceCount(), count) << s.name;
        EXPECT_EQ(m_plain->GetFadeTime(), fade) << s.name;
        // Guards the setParent row, whose valid arguments would have moved the child under
        // m_plain.
        EXPECT_EQ(m_child->GetParent(), m_parent) << s.name;
    }
}

} // namespace ObjectNativeTests
