#include "EngineCore/HighLevel/AI/API/AIScriptAPIBinding.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "NumpyOracle.h"
#include "ScriptAPIFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;
using namespace Orrery::EngineCore::AIScriptAPIBinding;

namespace {

// Scripts reach: o, the fixture's object (AI controller, no attributes); s, an
// object with sensor attributes; u, a user (a handle of another kind).
class AIScriptAPIBindingObjectTest : public ScriptAPIFixture::Test
{
protected:
    void SetUp() override
    {
        ScriptAPIFixture::Test::SetUp();
        if (HasFatalFailure())
            return;
        lua_State* state = m_host->GetLuaState();
        lua_register(state, "hasSensor", HasSensor);
        lua_register(state, "hasAI", HasAI);
        lua_register(state, "below", Below);
        m_sensor = NewPlain(Object::kTypeSensor, 50);
        OpenWithUser();
        SetHandle("s", AIScriptHost::kHandleObject, m_sensor);
    }

    Object* NewPlain(uint32_t typeMask, uint32_t id)
    {
        Object* object = m_kernel->GetObjectFactory()->CreateObject(typeMask, id);
        m_objects.push_back(object);
        return object;
    }

    // hasSensor ( h ): whether h gives sensor attributes.
    static int HasSensor(lua_State* state)
    {
        lua_pushboolean(state, ResolveObjectAttributes(state, 1, Object::kTypeSensor) != nullptr);
        return 1;
    }
    // hasAI ( h ): whether h gives an object with an AI controller.
    static int HasAI(lua_State* state)
    {
        lua_pushboolean(state, ResolveObjectWithController(state, 1, Object::kFlagHasAIController) != nullptr);
        return 1;
    }
    // below ( i, n ): the index read from i when below n, nil otherwise.
    static int Below(lua_State* state)
    {
        uint32_t index = 12345;
        if (ReadIndexBelow(state, 1, static_cast<uint32_t>(lua_tonumber(state, 2)), index))
            lua_pushnumber(state, index);
        else
            lua_pushnil(state);
        return 1;
    }

    Object* m_sensor = nullptr;
};

TEST_F(AIScriptAPIBindingObjectTest, ObjectTestsTakeTheHandleKindTheBitAndTheCount)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"hasSensor(s)", "true"},
        {"hasSensor(o)", "false"},          // an object without the bit
        {"hasSensor(u)", "false"},          // a user handle
        {"hasSensor(nil)", "false"},
        {"hasSensor(handle(999))", "false"}, // past the table
        {"hasSensor(1)", "false"},          // a number is no handle
        {"hasAI(o)", "true"},
        {"hasAI(s)", "false"},
        {"hasAI(u)", "false"},
        {"below(0, 1)", "0"},
        {"below(1, 1)", "nil"}, // the count itself
        {"below(2, 3)", "2"},
        {"below(0, 0)", "nil"},
        {"below(-1, 1)", "0"}, // negative and NaN read as 0
        {"below(0/0, 1)", "0"},
        {"below(4e9, 4e9)", "nil"},
        {"below(1/0, 10)", "nil"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Result(c.first), c.second) << c.first;
}

// A child, rotated and scaled unevenly, under a parent that is moved,
// rotated and scaled: points and directions given or read in each space
// against matrices numpy builds from the same numbers.
TEST_F(AIScriptAPIBindingObjectTest, SpaceConversionsMatchTheObjectsMatrices)
{
    if (!NumpyOracle::Available())
        GTEST_SKIP() << "numpy is not available";
    Object* parent = NewPlain(Object::kTypeGroup, 60);
    Object* child = NewPlain(0, 61);
    ASSERT_TRUE(parent->GetGroupAttributes()->AddChild(child, false, -1));
    Quaternion pr, cr;
    Quaternion::SetAxisAngle(pr, Vector3(0.0f, 1.0f, 0.0f), 0.7f);
    Quaternion::SetAxisAngle(cr, Vector3(1.0f, 0.0f, 1.0f), -1.1f);
    parent->GetTransform().SetTranslation(Vector3(1.0f, 2.0f, 3.0f), kSpaceParent);
    parent->GetTransform().SetRotation(pr, kSpaceParent);
    parent->GetTransform().SetScale(Vector3(2.0f, 2.0f, 2.0f));
    child->GetTransform().SetTranslation(Vector3(0.5f, -1.0f, 4.0f), kSpaceParent);
    child->GetTransform().SetRotation(cr, kSpaceParent);
    child->GetTransform().SetScale(Vector3(1.0f, 3.0f, 0.5f));
    child->GetTransform().Update();

    const Vector3 p(0.25f, -2.0f, 1.5f);
    const Vector3 d(1.0f, 0.5f, -2.0f);
    const Quaternion q[2] = {pr, cr};
    std::vector<double> input;
    for (const Quaternion& r : q)
        input.insert(input.end(), {r.x, r.y, r.z, r.w});
    input.insert(input.end(), {1, 2, 3, 2, 2, 2, 0.5, -1, 4, 1, 3, 0.5, p.x, p.y, p.z, d.x, d.y, d.z});
    // The engine turns v by r* v r: the transpose of the usual matrix of r.
    const char* const script =
        "tp = a[8:11]; tc = a[14:17]; p = a[20:23]; d = a[23:26]\n"
        "def R(x, y, z, w):\n"
        "    return np.array([[1-2*(y*y+z*z), 2*(x*y-z*w), 2*(x*z+y*w)],"
        "[2*(x*y+z*w), 1-2*(x*x+z*z), 2*(y*z-x*w)], [2*(x*z-y*w), 2*(y*z+x*w), 1-2*(x*x+y*y)]]).T\n"
        "Lp = R(*a[0:4]) @ np.diag(a[11:14]); Lc = R(*a[4:8]) @ np.diag(a[17:20])\n"
        "parent = Lc @ p + tc; world = Lp @ parent + tp\n"
        "print(' '.join(repr(float(v)) for v in list(parent) + list(world) + list(np.linalg.solve(Lp @ Lc, d)) + "
        "list(np.linalg.solve(Lc, d))))\n";
    const std::vector<double> oracle = NumpyOracle::Run(script, input);
    ASSERT_EQ(oracle.size(), 12u);
    auto expectNear = [](const Vector3& got, const double* wanted, const char* what) {
        EXPECT_NEAR(got.x, wanted[0], 1e-4) << what;
        EXPECT_NEAR(got.y, wanted[1], 1e-4) << what;
        EXPECT_NEAR(got.z, wanted[2], 1e-4) << what;
    };
    auto at = [&](size_t i) {
        return Vector3(static_cast<float>(oracle[i]), static_cast<float>(oracle[i + 1]), static_cast<float>(oracle[i + 2]));
    };
    const Vector3 inParent = at(0), inWorld = at(3);
    expectNear(PointFromLocal(*child, p, kSpaceParent), &oracle[0], "local to parent");
    expectNear(PointFromLocal(*child, p, kSpaceGlobal), &oracle[3], "local to global");
    const double local[3] = {p.x, p.y, p.z};
    expectNear(PointToLocal(*child, inParent, kSpaceParent), local, "parent to local");
    expectNear(PointToLocal(*child, inWorld, kSpaceGlobal), local, "global to local");
    expectNear(DirectionToLocal(*child, d, kSpaceGlobal), &oracle[6], "global direction");
    expectNear(DirectionToLocal(*child, d, kSpaceParent), &oracle[9], "parent direction");
    // Local space and every other value leave things as given.
    const double asGiven[3] = {d.x, d.y, d.z};
    expectNear(PointToLocal(*child, d, kSpaceLocal), asGiven, "local point");
    expectNear(PointFromLocal(*child, d, kSpaceLocal), asGiven, "local point read");
    expectNear(DirectionToLocal(*child, d, kSpaceLocal), asGiven, "local direction");

    // Rotations: the global one comes back through the transform's own
    // conversion; the parent one takes off only the child's rotation.
    Quaternion e = FromEulerDegrees(Vector3(30.0f, -45.0f, 60.0f));
    Quaternion global = RotationToLocal(*child, e, kSpaceGlobal);
    child->GetTransform().LocalToGlobal(global);
    const Quaternion fromParent = RotationToLocal(*child, e, kSpaceParent) * cr;
    for (const Quaternion& back : {global, fromParent})
    {
        EXPECT_NEAR(std::abs(back.Dot(e)), 1.0f, 1e-5f);
    }
    const Quaternion unchanged = RotationToLocal(*child, e, kSpaceLocal);
    EXPECT_EQ(unchanged, e);
}

// The parent-space rotation is left alone on an object that carries no
// rotation, and the Euler form keeps the engine's inverse (w negated).
TEST_F(AIScriptAPIBindingObjectTest, EulerDegreesAreTheInverseRotation)
{
    Quaternion expected;
    Quaternion::SetEulerAngles(expected, 90.0f * kDegreesToRadians, 0.0f, 0.0f);
    const Quaternion e = FromEulerDegrees(Vector3(90.0f, 0.0f, 0.0f));
    EXPECT_EQ(e, Quaternion(expected.x, expected.y, expected.z, -expected.w));
    Object* plain = NewPlain(0, 62);
    plain->GetTransform().SetTranslation(Vector3(3.0f, 0.0f, 0.0f), kSpaceParent);
    EXPECT_EQ(RotationToLocal(*plain, e, kSpaceParent), e);
    EXPECT_EQ(RotationToLocal(*plain, e, kSpaceGlobal), e);
}

} // namespace
