/*
 * Runs the dynamics script package against real controllers and compares what scripts set with
 * what the controller stores, and the other way round. SetUp makes one object with a controller
 * and two without, so each test can cover both the working path and the refusals. Setters leave
 * change marks on the controller, and several tests call FinishFrame first so that the marks they
 * read come from the call under test. Joint, space and contact tests compute their expected values
 * with the engine's own transforms, or give them by hand where the numbers are simple.
 */
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Dynamics.h"

#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/CRC32.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "ScriptAPIFixture.h"
#include "ScriptFileChecks.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// Scripts reach: o, an object with a dynamics controller in scene S; q, a
// plain object of S; p, a plain object out of any scene.
class AIScriptAPI_DynamicsTest : public ScriptAPIFixture::Test
{
protected:
    void SetUp() override
    {
        ScriptAPIFixture::Test::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_Dynamics::GetInstance()));
        m_scene = NewScene("S");
        m_body = NewPlainObject(100, 0, m_scene);
        // The controller is made directly in C++, so it has no body type until a script creates a
        // body.
        ASSERT_TRUE(m_body->CreateDYNController());
        m_other = NewPlainObject(101, 0, m_scene);
        m_plain = NewPlainObject(102);
        OpenWithUser();
        SetHandle("o", AIScriptHost::kHandleObject, m_body);
        SetHandle("q", AIScriptHost::kHandleObject, m_other);
        SetHandle("p", AIScriptHost::kHandleObject, m_plain);
    }
    // Dereferences without a check: valid only while the object has a controller, which SetUp
    // ensures before a test begins.
    DYNController& Body() { return *m_body->GetDYNController(); }
    // Compares with a small tolerance because the rotated vectors carry rounding, such as a cosine
    // of 90 degrees that is not quite zero.
    static void ExpectVector(const Vector3& actual, const Vector3& expected, const std::string& what)
    {
        EXPECT_NEAR(actual.x, expected.x, 1e-5f) << what;
        EXPECT_NEAR(actual.y, expected.y, 1e-5f) << what;
        EXPECT_NEAR(actual.z, expected.z, 1e-5f) << what;
    }

    Scene* m_scene = nullptr;
    Object* m_body = nullptr;
    Object* m_other = nullptr;
    Object* m_plain = nullptr;
};

TEST(AIScriptAPI_DynamicsEntriesTest, EntriesAliasesAndConstants)
{
    const AIScriptAPI_Dynamics& package = AIScriptAPI_Dynamics::GetInstance();
    ASSERT_EQ(package.GetFunctionCount(), 113u);
    ASSERT_EQ(package.GetConstantCount(), 6u);
    // A set keeps each function pointer once, so its size shows how many entries share a binding:
    // 113 entries less the 6 aliases below leave 107.
    std::set<lua_CFunction> bindings;
    uint32_t flagged = 0;
    for (uint32_t i = 0; i < 113; ++i)
    {
        bindings.insert(package.GetFunctionAt(i)->function);
        // Adding the flags counts the marked entries as long as a flag is 0 or 1; another flag
        // value would upset the total of 10.
        flagged += package.GetFunctionAt(i)->flags;
    }
    EXPECT_EQ(bindings.size(), 107u);
    EXPECT_EQ(flagged, 10u); // the older entries, softness among them

    auto find = [&](const char* name) -> const ScriptAPIFunction* {
        for (uint32_t i = 0; i < 113; ++i)
        {
            if (std::string(package.GetFunctionAt(i)->name) == name)
                return package.GetFunctionAt(i);
        }
        // Records the failure and still returns an entry, so callers can dereference the result
        // without a null check and the remaining names are tested too.
        ADD_FAILURE() << name;
        return package.GetFunctionAt(0);
    };
    const std::pair<const char*, const char*> aliases[] = {
        {"addConstantForce", "addForce"},
        {"addPonctualForce", "addLinearImpulse"},
        {"addConstantTorque", "addTorque"},
        {"addPonctualTorque", "addAngularImpulse"},
        {"setHinge2JointAxis1AngleMin", "setHinge2JointAxis1AngleLimitMin"},
        {"setHinge2JointAxis1AngleMax", "setHinge2JointAxis1AngleLimitMax"},
    };
    for (const auto& alias : aliases)
    {
        // An alias must lead to the very same function, not to a copy that behaves alike, and must
        // itself carry the flag.
        EXPECT_EQ(find(alias.first)->function, find(alias.second)->function) << alias.first;
        EXPECT_EQ(find(alias.first)->flags, 1u) << alias.first;
    }
    // The argument text belongs to the entry, not to the function: this alias has an empty one
    // although its binding takes arguments.
    EXPECT_STREQ(find("addPonctualForce")->arguments, "");
    EXPECT_STREQ(find("addForce")->arguments, "hObject, x, y, z, kSpace");
    EXPECT_STREQ(find("getLinearVelocity")->returns, "vx, vy, vz");
    EXPECT_STREQ(find("createCapsuleBody")->arguments, "hObject, nRadius, nLength, kAxis");
    EXPECT_STREQ(find("setSliderJointAxis")->arguments, "hObject, sJointName, x, y, z, kSpace");
    EXPECT_EQ(find("getSoftness")->flags, 1u);
    EXPECT_EQ(find("getMass")->flags, 0u);

    const std::pair<const char*, float> constants[] = {{"kTypeSphere", 1}, {"kTypeBox", 2}, {"kTypeCapsule", 3},
                                                       {"kAxisX", 0},      {"kAxisY", 1},   {"kAxisZ", 2}};
    for (uint32_t i = 0; i < 6; ++i)
    {
        EXPECT_STREQ(package.GetConstantAt(i)->name, constants[i].first);
        // Small whole numbers are exact as floats, so plain equality is enough here.
        EXPECT_EQ(package.GetConstantAt(i)->value.number, constants[i].second);
    }
}

// Creators make the controller; the other bindings need one.
TEST_F(AIScriptAPI_DynamicsTest, CreatorsMakeTheControllerAndOthersNeedIt)
{
    // Two different reasons give nil: o has a controller without a body, p has no controller at
    // all.
    EXPECT_EQ(Result("joined(dynamics.getBodyType(o), dynamics.getBodyType(p))"), "nil,nil");
    // Creating a sphere on p makes its controller on the way; an unknown handle and nil have no
    // object to put one on.
    EXPECT_EQ(Result("joined(dynamics.createSphereBody(p, 2), dynamics.createSphereBody(handle(999), 1), "
                     "dynamics.createSphereBody(nil, 1))"),
              "true,false,false");
    ASSERT_NE(m_plain->GetDYNController(), nullptr);
    EXPECT_TRUE(m_plain->GetFlags() & Object::kFlagHasDYNController);
    EXPECT_EQ(Result("dynamics.getBodyType(p)"), "1");

    // The creators run on the same object, each replacing the body of the one before. The
    // composite must come last, since the geometry calls that follow need it.
    const struct
    {
        const char* call;
        const char* type;
    } creators[] = {{"createBoxBody(q, 1, 2, 3)", "2"}, {"createCapsuleBody(q, 0.5, 2, dynamics.kAxisZ)", "3"},
                    {"createCompositeBody(q)", "4"}};
    for (const auto& c : creators)
        EXPECT_EQ(Result(std::string("joined(dynamics.") + c.call + ", dynamics.getBodyType(q))"),
                  std::string("true,") + c.type)
            << c.call;
    // Lua evaluates the arguments from left to right, so this is a sequence: finalizing fails
    // while the composite is empty, three geometries go in, then finalizing succeeds.
    EXPECT_EQ(
        Result("joined(dynamics.finalizeCompositeBody(q), dynamics.addCompositeBodySphereGeometry(q, 1, 0, 1, 0), "
               "dynamics.addCompositeBodyBoxGeometry(q, 1, 1, 1, 2, 0, 0), "
               "dynamics.addCompositeBodyCapsuleGeometry(q, 0.5, 1, 1, 0, 0, 2), dynamics.finalizeCompositeBody(q))"),
        "false,true,true,true,true");
    const DYNController& composite = *m_other->GetDYNController();
    ASSERT_EQ(composite.GetCompositeGeometryCount(), 3u);
    // Index 1 is the box, the second one added. The call gives its three sizes first and then the
    // offset, here 1, 1, 1 and 2, 0, 0.
    ExpectVector(composite.GetCompositeGeometryAt(1).offset, Vector3(2, 0, 0), "box offset");
    EXPECT_EQ(composite.GetCompositeGeometryAt(1).parameters[0], 1.0f);
    EXPECT_EQ(Result("dynamics.addCompositeBodySphereGeometry(o, 1, 0, 0, 0)"), "false"); // not composite

    Run("dynamics.destroyBody(q)");
    // Destroying the body takes the whole controller away, so q is back to where it was before the
    // first creator.
    EXPECT_EQ(m_other->GetDYNController(), nullptr);
    EXPECT_EQ(Result("joined(dynamics.getBodyType(q), dynamics.addCompositeBodySphereGeometry(q, 1, 0, 0, 0))"),
              "nil,false");
}

// setMass and setKinematic share one switch.
TEST_F(AIScriptAPI_DynamicsTest, TheLargestMassMeansKinematic)
{
    // A known mass to start from, so the next step can show that it survives.
    Run("dynamics.setMass(o, 12)");
    Body().FinishFrame(0.0f); // clears the marks
    // As a float this is the largest finite value. It is taken as a request for a kinematic body:
    // the switch is marked, while the stored mass stays 12 and gets no mark.
    Run("dynamics.setMass(o, 3.4028235e38)");
    EXPECT_EQ(Result("joined(dynamics.isKinematic(o), dynamics.getMass(o))"), "true,12");
    EXPECT_TRUE(Body().GetChanges() & DYNController::kChangeKinematicSwitch);
    EXPECT_FALSE(Body().GetChanges() & DYNController::kChangeMass);
    // An ordinary mass turns kinematic off again, even one below zero, which is raised to 0 before
    // it is stored.
    Run("dynamics.setMass(o, -5)");
    EXPECT_EQ(Result("joined(dynamics.isKinematic(o), dynamics.getMass(o))"), "false,0");
    EXPECT_TRUE(Body().GetChanges() & DYNController::kChangeMass);

    Body().FinishFrame(0.0f);
    // The body is already not kinematic, so asking for the same state leaves no mark; the change
    // to true below does.
    Run("dynamics.setKinematic(o, false)");
    EXPECT_FALSE(Body().GetChanges() & DYNController::kChangeKinematicSwitch);
    Run("dynamics.setKinematic(o, true)");
    EXPECT_EQ(Result("dynamics.isKinematic(o)"), "true");
    EXPECT_TRUE(Body().GetChanges() & DYNController::kChangeKinematicSwitch);
}

// Setters with their floors, read back through the getters.
TEST_F(AIScriptAPI_DynamicsTest, SettingsKeepTheirFloors)
{
    // Each row sets and then reads back. The one-value damping setters fill three axes, and the
    // floor applies to each axis alone: 1, -2, 3 becomes 1, 0, 3. An offset has no floor and keeps
    // its -2. The long digits for 0.3 are the nearest float, printed by Lua with 14 significant
    // digits.
    const struct
    {
        const char* set;
        const char* get;
        const char* expected;
    } cases[] = {
        {"setLinearDamping(o, 0.3)", "getLinearDamping(o)", "0.30000001192093,0.30000001192093,0.30000001192093"},
        {"setLinearDamping(o, -1)", "getLinearDamping(o)", "0,0,0"},
        {"setAngularDampingEx(o, 1, -2, 3)", "getAngularDamping(o)", "1,0,3"},
        {"setAngularDamping(o, 2)", "getAngularDamping(o)", "2,2,2"},
        {"setLinearDampingEx(o, -1, 0.5, 4)", "getLinearDamping(o)", "0,0.5,4"},
        {"setFriction(o, -1)", "getFriction(o)", "0"},
        {"setSoftness(o, 0.5)", "getSoftness(o)", "0.5"},
        {"setBounce(o, -0.5)", "getBounce(o)", "0"},
        {"setBounceThreshold(o, 2)", "getBounceThreshold(o)", "2"},
        {"setLinearSpeedLimit(o, -3)", "getLinearSpeedLimit(o)", "0"},
        {"setAngularSpeedLimit(o, 40)", "getAngularSpeedLimit(o)", "40"},
        {"setOffset(o, 1, -2, 3)", "getOffset(o)", "1,-2,3"},
        {"setIdle(o, false)", "isIdle(o)", "false"},
        {"setCenterOfGravityOffset(o, 1, 2, 3)", "getCenterOfGravityOffset(o)", "0,0,0"},
    };
    for (const auto& c : cases)
    {
        Run(std::string("dynamics.") + c.set);
        EXPECT_EQ(Result(std::string("joined(dynamics.") + c.get + ")"), c.expected) << c.set;
    }
    // Stored as given, corners not reordered.
    Run("dynamics.setGuardBox(o, 5, 6, 7, -5, -6, -7) dynamics.setAutoIdleLinearThreshold(o, -1) "
        "dynamics.setAutoIdleAngularThreshold(o, 0.5) dynamics.setAutoIdleTime(o, 3)");
    ExpectVector(Body().GetGuardBoxMin(), Vector3(5, 6, 7), "guard box min");
    ExpectVector(Body().GetGuardBoxMax(), Vector3(-5, -6, -7), "guard box max");
    EXPECT_EQ(Body().GetAutoIdleLinearThreshold(), -1.0f);
    EXPECT_EQ(Body().GetAutoIdleAngularThreshold(), 0.5f);
    EXPECT_EQ(Body().GetAutoIdleTime(), 3.0f);

    // The six switches, each with its mark.
    const struct
    {
        const char* name;
        uint16_t flag;
        uint32_t change;
    } switches[] = {
        {"enableDynamics", DYNController::kFlagDynamics, DYNController::kChangeDynamicsSwitch},
        {"enableCollisions", DYNController::kFlagCollisions, DYNController::kChangeCollisionsSwitch},
        {"enableRotations", DYNController::kFlagRotations, DYNController::kChangeRotationsSwitch},
        {"enableGuardBox", DYNController::kFlagGuardBox, DYNController::kChangeGuardBoxSwitch},
        {"enableGravity", DYNController::kFlagGravity, DYNController::kChangeGravitySwitch},
        {"enableAutoIdle", DYNController::kFlagAutoIdle, DYNController::kChangeAutoIdleSwitch},
    };
    for (const auto& s : switches)
    {
        // On and then off, so that the second step is a real change whatever the flag was at
        // first.
        for (bool on : {true, false})
        {
            // Clears the marks of the previous step; otherwise an old mark could stand in for the
            // one this call has to make.
            Body().FinishFrame(0.0f);
            Run(std::string("dynamics.") + s.name + "(o, " + (on ? "true" : "false") + ")");
            EXPECT_EQ((Body().GetFlags() & s.flag) != 0, on) << s.name;
            EXPECT_TRUE(Body().GetChanges() & s.change) << s.name;
        }
    }
}

// Without a controller (plain object, forged or missing handle).
TEST_F(AIScriptAPI_DynamicsTest, ObjectsWithoutAControllerGiveTheDefaults)
{
    for (const char* h : {"q", "handle(999)", "nil"})
    {
        const std::string o = h;
        // These calls must pass without effect. Had they worked, the mass below would read 5 and
        // idle would read false.
        Run("dynamics.setMass(" + o + ", 5) dynamics.addForce(" + o + ", 1, 2, 3, 0) dynamics.setIdle(" + o +
            ", false)");
        // The C++ string o holds the handle text under test and is not the script's o. The speed
        // limits answer with large values and idle with true, so not all defaults are zero.
        EXPECT_EQ(Result("joined(dynamics.getLinearSpeedLimit(" + o + "), dynamics.getAngularSpeedLimit(" + o +
                         "), dynamics.isIdle(" + o + "), dynamics.getMass(" + o + "), dynamics.isKinematic(" + o +
                         "), dynamics.getCollisionCategoryBit(" + o + ", 0), dynamics.getLastCollisionContactCount(" +
                         o + "))"),
                  "9999,999,true,0,false,false,0")
            << h;
        EXPECT_EQ(Result("joined(dynamics.getLinearVelocity(" + o + ", 0))"), "0,0,0") << h;
        // Three nils rather than one, so a script that assigns three variables gets the same
        // number of results as for a real contact.
        EXPECT_EQ(Result("joined(dynamics.getLastCollisionContactPositionAt(" + o + ", 0))"), "nil,nil,nil") << h;
        // The o inside the quotes is the script's own object, which has a controller, so the
        // refusal comes from the first argument.
        EXPECT_EQ(Result("dynamics.createBallJoint(" + o + ", o, 'j')"), "false") << h;
    }
    // The setters above must not have made a controller for q in passing.
    EXPECT_EQ(m_other->GetDYNController(), nullptr);
}

// Bits 0 to 15 address the words; 16 and above, and negative numbers, none.
TEST_F(AIScriptAPI_DynamicsTest, CollisionBitsAddressSixteenBits)
{
    // Fractions are cut towards zero before the range check: 15.9 becomes 15, giving mask 0x8000,
    // and -0.5 becomes 0, giving 0x1. For 16 and above the mask is 0, so a bit number neither
    // wraps around to a low bit nor sticks at the highest.
    const struct
    {
        const char* bit;
        uint16_t mask;
    } cases[] = {{"3", 0x8}, {"15.9", 0x8000}, {"0", 0x1}, {"16", 0}, {"20", 0}, {"-1", 0}, {"-0.5", 0x1}};
    for (const auto& c : cases)
    {
        // Clears all sixteen bits of both words first, so that afterwards each word must equal the
        // mask exactly; a stray bit would show.
        Run("for b = 0, 15 do dynamics.setCollisionCategoryBit(o, b, false) dynamics.setCollisionMaskBit(o, b, false) "
            "end");
        Body().FinishFrame(0.0f);
        Run(std::string("dynamics.setCollisionCategoryBit(o, ") + c.bit + ", true) dynamics.setCollisionMaskBit(o, " +
            c.bit + ", true)");
        EXPECT_EQ(Body().GetCategoryBits(), c.mask) << c.bit;
        EXPECT_EQ(Body().GetCollideBits(), c.mask) << c.bit;
        // The getters follow the same range rule: a bit outside the word reads as false, not as an
        // error.
        const std::string on = c.mask ? "true" : "false";
        EXPECT_EQ(Result(std::string("joined(dynamics.getCollisionCategoryBit(o, ") + c.bit +
                         "), dynamics.getCollisionMaskBit(o, " + c.bit + "))"),
                  on + "," + on)
            << c.bit;
    }
}

// Vectors reach the controller in global space, turned by rotation only.
TEST_F(AIScriptAPI_DynamicsTest, ForcesAndVelocitiesTurnThroughTheirSpace)
{
    // The body turned 90 degrees about y and scaled by 2, under a parent
    // turned 90 degrees about z.
    Object* parent = NewPlainObject(103, 0, m_scene);
    // The parent needs group attributes before it can take the body as a child.
    ASSERT_TRUE(parent->CreateAttributes(Object::kTypeGroup, true));
    ASSERT_TRUE(parent->GetGroupAttributes()->AddChild(m_body, false, -1));
    Quaternion aboutZ, aboutY;
    Quaternion::SetAxisAngle(aboutZ, Vector3(0, 0, 1), 1.5707964f);
    Quaternion::SetAxisAngle(aboutY, Vector3(0, 1, 0), 1.5707964f);
    // The parent turns in global space and the body relative to its parent. With these angles the
    // x axis ends up along x, y or z for global, parent and local space, so mixing up two spaces
    // cannot go unnoticed.
    parent->GetTransform().SetRotation(aboutZ, kSpaceGlobal);
    m_body->GetTransform().SetRotation(aboutY, kSpaceParent);
    m_body->GetTransform().SetScale(Vector3(2, 2, 2));

    // The expected vectors come from the transforms with only the rotation flag on, which leaves
    // out translation and the scale of 2. With the scale let in, the local vector would have
    // length 2.
    Vector3 inParent(1, 0, 0), inLocal(1, 0, 0);
    parent->GetTransform().LocalToGlobal(inParent, false, true, false, false);
    m_body->GetTransform().LocalToGlobal(inLocal, false, true, false, false);
    ASSERT_NEAR(inLocal.Length(), 1.0f, 1e-5f); // the scale stays out

    // Space 7 is none of the known ones and is treated like global.
    const struct
    {
        const char* space;
        Vector3 global;
    } cases[] = {{"0", Vector3(1, 0, 0)}, {"1", inParent}, {"2", inLocal}, {"7", Vector3(1, 0, 0)}};
    for (const auto& c : cases)
    {
        // Forces add up over the loop, so the test looks at the difference made by one call. A
        // velocity replaces the former one and can be compared directly.
        const Vector3 before = Body().GetForce();
        Run(std::string("dynamics.addForce(o, 1, 0, 0, ") + c.space + ")");
        ExpectVector(Body().GetForce() - before, c.global, std::string("force in space ") + c.space);
        Run(std::string("dynamics.setLinearVelocity(o, 1, 0, 0, ") + c.space + ")");
        Vector3 stored;
        Body().GetLinearVelocity(stored, kSpaceGlobal);
        ExpectVector(stored, c.global, std::string("velocity in space ") + c.space);
        // Read back in the same space it was given in.
        const std::vector<float> back = Numbers(std::string("dynamics.getLinearVelocity(o, ") + c.space + ")");
        ASSERT_EQ(back.size(), 3u);
        if (std::string(c.space) != "7")
            ExpectVector(Vector3(back[0], back[1], back[2]), Vector3(1, 0, 0), std::string("read back ") + c.space);
    }
    // The last row stored (1, 0, 0), so the speed is exactly 1.
    EXPECT_EQ(Result("dynamics.getLinearSpeed(o)"), "1");

    // Without a parent, parent space leaves the vector as it is.
    ASSERT_TRUE(m_plain->CreateDYNController());
    Run("dynamics.addForce(p, 0, 3, 0, 1)");
    ExpectVector(m_plain->GetDYNController()->GetForce(), Vector3(0, 3, 0), "no parent");
}

// Joints are keyed by the CRC-32 of their names; angles go on in radians.
TEST_F(AIScriptAPI_DynamicsTest, JointsByCRCOfTheirName)
{
    const uint32_t id = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>("plumless"), 8));
    ASSERT_EQ(id, crc32(0, reinterpret_cast<const Bytef*>("buckeroo"), 8)); // two names, one CRC-32
    Run("dynamics.createSphereBody(o, 1)");
    // With nil as the other object the hinge is still made. The second call brings a different
    // name with the same key, so it is refused instead of replacing the first joint.
    EXPECT_EQ(
        Result("joined(dynamics.createHingeJoint(o, nil, 'plumless'), dynamics.createHingeJoint(o, q, 'buckeroo'))"),
        "true,false");
    ASSERT_NE(Body().GetJoint(id), nullptr);
    // Reaches the joint through the other name on purpose. The limit is converted, -90 degrees to
    // about -1.5708, while the ERP value is passed on as it is.
    Run("dynamics.setHingeJointAxisAngleLimitMin(o, 'buckeroo', -90) dynamics.setHingeJointAxisAngleLimitERP(o, "
        "'plumless', 0.25)");
    EXPECT_FLOAT_EQ(Body().GetJoint(id)->parameters[DYNController::kHingeLimitMin], -1.5707964f);
    EXPECT_FLOAT_EQ(Body().GetJoint(id)->parameters[DYNController::kHingeLimitERP], 0.25f);

    // Anchors from global space lose the object's translation and
    // rotation, not its scale; axes only the rotation.
    Quaternion aboutY;
    Quaternion::SetAxisAngle(aboutY, Vector3(0, 1, 0), 1.5707964f);
    m_body->GetTransform().SetTranslation(Vector3(1, 2, 3), kSpaceGlobal);
    m_body->GetTransform().SetRotation(aboutY, kSpaceGlobal);
    m_body->GetTransform().SetScale(Vector3(2, 2, 2));
    // Less the translation (1, 2, 3), the anchor is (1, 0, 0), and turning keeps its length of 1.
    // Dividing by the scale would make it 0.5, which the check on the length rules out. The axis
    // is a direction, so no translation applies to it.
    Vector3 anchor(2, 2, 3), axis(1, 0, 0);
    m_body->GetTransform().GlobalToLocal(anchor, true, true, false, false);
    m_body->GetTransform().GlobalToLocal(axis, false, true, false, false);
    ASSERT_NEAR(anchor.Length(), 1.0f, 1e-5f);
    Run("dynamics.setHingeJointAnchor(o, 'plumless', 2, 2, 3, 0) dynamics.setHingeJointAxis(o, 'plumless', 1, 0, 0, "
        "0)");
    // Points into the joint itself, so later changes show through it without another lookup. It
    // must not be used once the joint is destroyed. Slots 0 to 2 hold the anchor and 3 to 5 the
    // axis.
    const float* parameters = Body().GetJoint(id)->parameters;
    ExpectVector(Vector3(parameters[0], parameters[1], parameters[2]), anchor, "anchor");
    ExpectVector(Vector3(parameters[3], parameters[4], parameters[5]), axis, "axis");
    // Space 2 is the object's own, so the numbers are stored unchanged in spite of its
    // translation, rotation and scale.
    Run("dynamics.setHingeJointAnchor(o, 'plumless', 4, 5, 6, 2)");
    ExpectVector(Vector3(parameters[0], parameters[1], parameters[2]), Vector3(4, 5, 6), "local anchor");

    // Removal goes by the key as well: the second name takes away the joint created under the
    // first.
    Run("dynamics.destroyJoint(o, 'buckeroo')");
    EXPECT_EQ(Body().GetJointCount(), 0u);

    // A ball joint ties to the world unless the other has a controller;
    // a hinge-2 joint needs both.
    EXPECT_EQ(Result("joined(dynamics.createBallJoint(o, q, 'ball'), dynamics.createHinge2Joint(o, q, 'wheel'))"),
              "true,false");
    // q has no controller at this point, so the joint exists but records no second body.
    EXPECT_FALSE(Body().GetJoint(ComputeCRC32OfString("ball"))->hasOther);
    // Gives q a controller, the one thing the refused hinge-2 joint lacked. The same joint name
    // works on the second try, so the refusal left no entry behind.
    Run("dynamics.createSphereBody(q, 1)");
    EXPECT_EQ(Result("joined(dynamics.createHinge2Joint(o, q, 'wheel'), dynamics.createUniversalJoint(o, q, 'u'))"),
              "true,true");
    EXPECT_TRUE(Body().GetJoint(ComputeCRC32OfString("wheel"))->hasOther);
    // Uses the alias for the upper limit, which must land in the same slot. Both values are
    // converted from degrees: 45 becomes a quarter of pi, and the motor speed of 180 becomes pi.
    Run("dynamics.setHinge2JointAxis1AngleMax(o, 'wheel', 45) dynamics.setHinge2JointAxis2MotorSpeedLimit(o, 'wheel', "
        "180)");
    EXPECT_FLOAT_EQ(Body().GetJoint(ComputeCRC32OfString("wheel"))->parameters[DYNController::kHinge2LimitMax],
                    0.7853982f);
    EXPECT_FLOAT_EQ(Body().GetJoint(ComputeCRC32OfString("wheel"))->parameters[DYNController::kHinge2MotorSpeed],
                    3.1415927f);
}

// Contacts are read below the count only; the object of a contact is found in its scene.
TEST_F(AIScriptAPI_DynamicsTest, LastCollisionContactsBelowTheCount)
{
    // Two contacts, one with an object and one without. ReadBack then makes them the last
    // collision, which is where the getters look.
    Body().AddStepContact(Vector3(1, 2, 3), Vector3(0, 1, 0), m_other);
    Body().AddStepContact(Vector3(4, 5, 6), Vector3(0, 0, 1), nullptr);
    Body().ReadBack(0.01f);
    ASSERT_EQ(Body().GetLastCollisionContactCount(), 2u);
    EXPECT_EQ(Result("joined(dynamics.getLastCollisionContactCount(o), dynamics.getLastCollisionTime(o))"), "2,0");
    // An index is cut to a whole number, so 1.7 reads contact 1, the second one added.
    EXPECT_EQ(Result("joined(dynamics.getLastCollisionContactPositionAt(o, 1.7))"), "4,5,6");
    EXPECT_EQ(Result("joined(dynamics.getLastCollisionContactNormalAt(o, 0))"), "0,1,0");
    Run("hit = dynamics.getLastCollisionContactObjectAt(o, 0)");
    lua_State* state = m_host->GetLuaState();
    lua_getglobal(state, "hit");
    // A handle reaches Lua as a userdata pointer whose address is the handle number, so the cast
    // turns it back into the key for the host's lookup.
    const AIScriptHost::Handle* handle = m_host->GetHandle(reinterpret_cast<uintptr_t>(lua_touserdata(state, -1)));
    // Popped before the assertion, which may leave the test early, so the Lua stack is level
    // either way.
    lua_pop(state, 1);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->pointer, m_other);
    // 2 is the count itself, the first index out of range. 1e10 does not fit in 32 bits and must
    // not wrap round to a valid index.
    for (const char* index : {"2", "-1", "1e10"})
    {
        const std::string at = std::string("(o, ") + index + ")";
        EXPECT_EQ(Result("joined(dynamics.getLastCollisionContactPositionAt" + at + ")"), "nil,nil,nil") << index;
        EXPECT_EQ(Result("joined(dynamics.getLastCollisionContactNormalAt" + at + ")"), "nil,nil,nil") << index;
        EXPECT_EQ(Result("dynamics.getLastCollisionContactObjectAt" + at), "nil") << index;
    }
    EXPECT_EQ(Result("dynamics.getLastCollisionContactObjectAt(o, 1)"), "nil"); // terrain
}

TEST_F(AIScriptAPI_DynamicsTest, ScriptedDynamicsPackage)
{
    const ScriptFileChecks::Outcome outcome = ScriptFileChecks::Run(*m_host, "AIScriptAPIDynamics.lua");
    // Makes sure that the script really got through a fair number of checks, since one that
    // stopped at once could also come back without failures.
    EXPECT_GT(outcome.checks, 10);
    EXPECT_EQ(outcome.failures, std::vector<std::string>{});
}

} // namespace
