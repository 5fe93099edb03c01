// The dynamics natives through the native table.
#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/CRC32.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "NativeFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;
using namespace NativeFixture;

namespace {

// m_body has a controller without a body; m_other is a plain object of the
// same scene.
class AINative_DynamicsTest : public NativeFixture::Test
{
protected:
    // Builds the scene, the two objects and the handle that the tests share. The controller is
    // made directly on the object, so m_body starts with a controller that has no body type yet.
    void SetUp() override
    {
        NativeFixture::Test::SetUp();
        // An ASSERT that failed in the base SetUp has only left that function, so it is checked
        // again here.
        if (HasFatalFailure())
            return;
        m_scene = NewScene("S");
        m_body = NewPlainObject(100, 0, m_scene);
        // Body() dereferences the controller without a check, so the setup must not go on without
        // one.
        ASSERT_TRUE(m_body->CreateDYNController());
        m_other = NewPlainObject(101, 0, m_scene);
        Begin();
        m_handle = ObjectHandle(m_body);
    }
    // Needs a controller on m_body. It is looked up at each call, so nothing here outlives a
    // change of controller.
    DYNController& Body() { return *m_body->GetDYNController(); }
    // What the handle in the first result points at; null for another kind.
    void* ResultThing(uint32_t kind)
    {
        if (m_returned < 1 || m_results[0].type != Value::kTypeHandle)
            return nullptr;
        const AIScriptHost::Handle* handle = m_host->GetHandle(m_results[0].handle);
        // The kind is compared before the pointer is given out, because the pointer alone does not
        // tell what it points at.
        return handle && handle->kind == kind ? handle->pointer : nullptr;
    }
    // Finds a joint the way the natives name it, by the CRC of its text; null when there is no
    // such joint.
    const DYNController::Joint* Joint(const char* name) { return Body().GetJoint(ComputeCRC32OfString(name)); }
    // Compares each part with a small tolerance, since vectors that went through a rotation carry
    // rounding.
    static void ExpectVector(const Vector3& actual, const Vector3& expected, const std::string& what)
    {
        EXPECT_NEAR(actual.x, expected.x, 1e-5f) << what;
        EXPECT_NEAR(actual.y, expected.y, 1e-5f) << what;
        EXPECT_NEAR(actual.z, expected.z, 1e-5f) << what;
    }

    Scene* m_scene = nullptr;
    Object* m_body = nullptr;
    Object* m_other = nullptr;
    Value m_handle = {};
};

TEST_F(AINative_DynamicsTest, BodiesAreMadeOnAnyObjectAndGoWithTheirController)
{
    // A controller alone is not a body, so the type is nil until a creator has run.
    EXPECT_EQ(Call("dynamics.getBodyType", {m_handle}), "nil");
    EXPECT_EQ(Call("dynamics.createCompositeBody", {m_handle}), "true");
    EXPECT_EQ(Call("dynamics.getBodyType", {m_handle}), "4");
    EXPECT_EQ(Call("dynamics.finalizeCompositeBody", {m_handle}), "false"); // no geometry yet
    // The radius comes first and the offset after it, as the stored geometry shows below.
    EXPECT_EQ(Call("dynamics.addCompositeBodySphereGeometry",
                   {m_handle, Number(0.5f), Number(1.0f), Number(2.0f), Number(3.0f)}),
              "true");
    ASSERT_EQ(Body().GetCompositeGeometryCount(), 1u);
    EXPECT_EQ(Body().GetCompositeGeometryAt(0).parameters[0], 0.5f);
    ExpectVector(Body().GetCompositeGeometryAt(0).offset, Vector3(1, 2, 3), "offset");
    EXPECT_EQ(Call("dynamics.finalizeCompositeBody", {m_handle}), "true");

    // Only the creators make a controller; the other natives need one.
    const Value other = ObjectHandle(m_other);
    // Without a controller this does nothing, and the next line makes sure that it did not make
    // one either.
    EXPECT_EQ(Call("dynamics.setMass", {other, Number(5.0f)}), "");
    EXPECT_EQ(m_other->GetDYNController(), nullptr);
    EXPECT_EQ(Call("dynamics.createCapsuleBody", {other, Number(-1.0f), Number(2.0f), Number(2.9f)}), "true");
    ASSERT_NE(m_other->GetDYNController(), nullptr);
    EXPECT_EQ(Call("dynamics.getBodyType", {other}), "3");
    EXPECT_EQ(m_other->GetDYNController()->GetShapeParameters()[0], 1.0f); // sizes are kept absolute
    // Geometry can be added to a composite body alone, and this object now has a capsule.
    EXPECT_EQ(Call("dynamics.addCompositeBodyBoxGeometry",
                   {other, Number(1.0f), Number(1.0f), Number(1.0f), Number(0.0f), Number(0.0f), Number(0.0f)}),
              "false");

    // A mass of 12 that must go away with the controller: after destroyBody the getter falls back
    // to 0, and the next body starts at 75, not at 12.
    Call("dynamics.setMass", {other, Number(12.0f)});
    Call("dynamics.destroyBody", {other});
    EXPECT_EQ(m_other->GetDYNController(), nullptr);
    EXPECT_EQ(Call("dynamics.getMass", {other}), "0");
    EXPECT_EQ(Call("dynamics.createSphereBody", {other, Number(1.0f)}), "true");
    EXPECT_EQ(Call("dynamics.getMass", {other}), "75");

    // Creators would make a controller where there is none, so they too must refuse a bad handle
    // and give false.
    ExpectBadHandlesGive("dynamics.createSphereBody", {m_handle, Number(1.0f)}, 0, "false");
    ExpectBadHandlesGive("dynamics.createBoxBody", {m_handle, Number(1.0f), Number(1.0f), Number(1.0f)}, 0, "false");
    ExpectBadHandlesGive("dynamics.createCompositeBody", {m_handle}, 0, "false");
}

TEST_F(AINative_DynamicsTest, MassAndKinematicSwitch)
{
    // The largest finite float. As a mass it does not become the mass but switches the body to
    // kinematic.
    const float kKinematic = 3.4028235e38f;
    const struct
    {
        float mass;
        const char* read; // mass, kinematic
        // The exact set of change bits. The first row raises only the kinematic bit and keeps mass
        // 75, and the same call again raises none. A mass of 5 ends the kinematic state and so
        // raises both. A negative mass or NaN is stored as 0, and the mass bit goes up even when
        // it was 0 before.
        uint32_t changes;
    } cases[] = {
        {kKinematic, "75,true", DYNController::kChangeKinematicSwitch},
        {kKinematic, "75,true", 0},
        {5.0f, "5,false", DYNController::kChangeMass | DYNController::kChangeKinematicSwitch},
        {-3.0f, "0,false", DYNController::kChangeMass},
        {NAN, "0,false", DYNController::kChangeMass},
    };
    for (const auto& c : cases)
    {
        // Clears the change bits, so that those read below come from this row alone.
        Body().FinishFrame(0.0f);
        Call("dynamics.setMass", {m_handle, Number(c.mass)});
        EXPECT_EQ(Call("dynamics.getMass", {m_handle}) + "," + Call("dynamics.isKinematic", {m_handle}), c.read)
            << c.mass;
        EXPECT_EQ(Body().GetChanges(), c.changes) << c.mass;
    }
    Body().FinishFrame(0.0f);
    Call("dynamics.setKinematic", {m_handle, Boolean(true)});
    EXPECT_EQ(Body().GetChanges(), uint32_t(DYNController::kChangeKinematicSwitch));
    Body().FinishFrame(0.0f);
    // The number 1 counts as true. The body is kinematic already, so no change bit goes up, unlike
    // with the switches tested further down.
    Call("dynamics.setKinematic", {m_handle, Number(1.0f)});
    EXPECT_EQ(Body().GetChanges(), 0u);
    EXPECT_EQ(Call("dynamics.isKinematic", {m_handle}), "true");
}

// Each setter: what the getter (or the controller) reads back and the one
// change bit it raises.
TEST_F(AINative_DynamicsTest, SettingsClampAndRaiseTheirChangeBit)
{
    const struct
    {
        const char* set;
        std::initializer_list<float> values;
        const char* get;
        // Negative friction, thresholds and damping are raised to 0, part by part for the vectors.
        // The one-number damping setters fill all three parts, so 0.5 reads "0.5,0.5,0.5". The
        // offset keeps its negative part and is the one row without a change bit.
        const char* read;
        uint32_t change;
    } cases[] = {
        {"dynamics.setFriction", {-1.0f}, "dynamics.getFriction", "0", DYNController::kChangeFriction},
        {"dynamics.setBounce", {0.5f}, "dynamics.getBounce", "0.5", DYNController::kChangeBounce},
        {"dynamics.setBounceThreshold", {-2.0f}, "dynamics.getBounceThreshold", "0",
         DYNController::kChangeBounceThreshold},
        {"dynamics.setLinearDamping", {0.5f}, "dynamics.getLinearDamping", "0.5,0.5,0.5",
         DYNController::kChangeLinearDamping},
        {"dynamics.setLinearDampingEx", {-1.0f, 2.0f, 3.0f}, "dynamics.getLinearDamping", "0,2,3",
         DYNController::kChangeLinearDamping},
        {"dynamics.setAngularDamping", {-4.0f}, "dynamics.getAngularDamping", "0,0,0",
         DYNController::kChangeAngularDamping},
        {"dynamics.setAngularDampingEx", {1.0f, 0.25f, -3.0f}, "dynamics.getAngularDamping", "1,0.25,0",
         DYNController::kChangeAngularDamping},
        {"dynamics.setOffset", {1.0f, -2.0f, 3.0f}, "dynamics.getOffset", "1,-2,3", 0},
    };
    for (const auto& c : cases)
    {
        Body().FinishFrame(0.0f);
        std::vector<float> v(c.values);
        // Fills up to three numbers, so every setter is called in the same way; those that take
        // one number are given two zeros more.
        v.resize(3, 0.0f);
        Call(c.set, {m_handle, Number(v[0]), Number(v[1]), Number(v[2])});
        EXPECT_EQ(Call(c.get, {m_handle}), c.read) << c.set;
        EXPECT_EQ(Body().GetChanges(), c.change) << c.set;
    }

    const struct
    {
        const char* set;
        float value;
        // These values are read from the controller itself, through a pointer to its member
        // function.
        float (DYNController::*get)() const;
        // Speed limits are cut at 0, so -5 gives 0, but the idle threshold keeps its -0.5.
        float stored;
        uint32_t change;
    } limits[] = {
        {"dynamics.setLinearSpeedLimit", -5.0f, &DYNController::GetLinearSpeedLimit, 0.0f,
         DYNController::kChangeLinearSpeedLimit},
        {"dynamics.setAngularSpeedLimit", 7.0f, &DYNController::GetAngularSpeedLimit, 7.0f,
         DYNController::kChangeAngularSpeedLimit},
        {"dynamics.setAutoIdleLinearThreshold", -0.5f, &DYNController::GetAutoIdleLinearThreshold, -0.5f,
         DYNController::kChangeIdleLinearThreshold},
        {"dynamics.setAutoIdleAngularThreshold", 0.2f, &DYNController::GetAutoIdleAngularThreshold, 0.2f,
         DYNController::kChangeIdleAngularThreshold},
        {"dynamics.setAutoIdleTime", 3.0f, &DYNController::GetAutoIdleTime, 3.0f, DYNController::kChangeIdleTime},
    };
    for (const auto& c : limits)
    {
        Body().FinishFrame(0.0f);
        Call(c.set, {m_handle, Number(c.value)});
        // The inner brackets are needed, because a call binds tighter than the member pointer
        // operator.
        EXPECT_EQ((Body().*c.get)(), c.stored) << c.set;
        EXPECT_EQ(Body().GetChanges(), c.change) << c.set;
    }

    Body().FinishFrame(0.0f);
    // The minimum is above the maximum on purpose: the corners are kept as given and are not
    // sorted.
    Call("dynamics.setGuardBox", {m_handle, Number(5.0f), Number(5.0f), Number(5.0f), Number(-1.0f), Number(-2.0f),
                                  Number(-3.0f)});
    ExpectVector(Body().GetGuardBoxMin(), Vector3(5, 5, 5), "guard box min");
    ExpectVector(Body().GetGuardBoxMax(), Vector3(-1, -2, -3), "guard box max");
    EXPECT_EQ(Body().GetChanges(), uint32_t(DYNController::kChangeGuardBox));
}

// The switches write their state bit and raise their change bit on every
// call, also when nothing changes.
TEST_F(AINative_DynamicsTest, SwitchesMarkOnEveryCall)
{
    const struct
    {
        const char* name;
        uint16_t flag;
        uint32_t change;
    } cases[] = {
        {"dynamics.enableDynamics", DYNController::kFlagDynamics, DYNController::kChangeDynamicsSwitch},
        {"dynamics.enableCollisions", DYNController::kFlagCollisions, DYNController::kChangeCollisionsSwitch},
        {"dynamics.enableRotations", DYNController::kFlagRotations, DYNController::kChangeRotationsSwitch},
        {"dynamics.enableGuardBox", DYNController::kFlagGuardBox, DYNController::kChangeGuardBoxSwitch},
        {"dynamics.enableGravity", DYNController::kFlagGravity, DYNController::kChangeGravitySwitch},
        {"dynamics.enableAutoIdle", DYNController::kFlagAutoIdle, DYNController::kChangeAutoIdleSwitch},
        {"dynamics.setIdle", DYNController::kFlagIdle, DYNController::kChangeIdleState},
    };
    for (const auto& c : cases)
    {
        // Each state is given twice, so the second and fourth calls change nothing and must still
        // raise the bit.
        for (bool on : {true, true, false, false})
        {
            // Without this the bit from the call before would still be up and would hide a call
            // that raised none.
            Body().FinishFrame(0.0f);
            Call(c.name, {m_handle, Boolean(on)});
            EXPECT_EQ((Body().GetFlags() & c.flag) != 0, on) << c.name << " " << on;
            EXPECT_EQ(Body().GetChanges(), c.change) << c.name << " " << on;
        }
    }
    Call("dynamics.setIdle", {m_handle, Boolean(true)});
    EXPECT_EQ(Call("dynamics.isIdle", {m_handle}), "true");
    // Nil counts as false and wakes the body.
    Call("dynamics.setIdle", {m_handle, Nil()});
    EXPECT_EQ(Call("dynamics.isIdle", {m_handle}), "false");
}

// Vectors given in a space are directions: turned into global space, never
// moved or scaled; velocities read back through the same rotation.
TEST_F(AINative_DynamicsTest, ForcesAndVelocitiesTurnThroughTheirSpace)
{
    Quaternion aboutY;
    // A quarter turn about y. Together with the move and the scale of 2 below, it makes a vector
    // that was moved or scaled by mistake stand out.
    Quaternion::SetAxisAngle(aboutY, Vector3(0, 1, 0), 1.5707964f);
    m_body->GetTransform().SetTranslation(Vector3(5, 6, 7), kSpaceGlobal);
    m_body->GetTransform().SetRotation(aboutY, kSpaceGlobal);
    m_body->GetTransform().SetScale(Vector3(2, 2, 2));
    Vector3 xAxis(1, 0, 0);
    // Only the rotation is switched on. The result serves as the expected vector, so the test does
    // not depend on which way the quaternion turns.
    m_body->GetTransform().LocalToGlobal(xAxis, false, true, false, false);
    // A quarter turn takes x onto the z axis. This guards against a rotation that did nothing,
    // with which all the rows would look alike.
    ASSERT_NEAR(std::fabs(xAxis.z), 1.0f, 1e-5f);

    const struct
    {
        // Space 0 is global, 1 the parent's and 2 the object's own, with the fraction dropped, so
        // 2.7 acts as 2. Numbers that name no space, 5 and -1, leave the vector as given.
        float space;
        Vector3 added;
    } cases[] = {
        {0.0f, Vector3(1, 0, 0)}, {1.0f, Vector3(1, 0, 0)}, // no parent: as given
        {2.0f, xAxis},            {2.7f, xAxis},
        {5.0f, Vector3(1, 0, 0)}, {-1.0f, Vector3(1, 0, 0)},
    };
    for (const auto& c : cases)
    {
        // Forces add up over the rows, so each row is judged by the difference it makes.
        const Vector3 before = Body().GetForce();
        Call("dynamics.addForce", {m_handle, Number(1.0f), Number(0.0f), Number(0.0f), Number(c.space)});
        ExpectVector(Body().GetForce() - before, c.added, "space " + std::to_string(c.space));
    }

    Body().FinishFrame(0.0f);
    Call("dynamics.setLinearVelocity", {m_handle, Number(1.0f), Number(2.0f), Number(2.0f), Number(0.0f)});
    EXPECT_EQ(Body().GetChanges(), uint32_t(DYNController::kChangeLinearVelocity));
    EXPECT_EQ(Call("dynamics.getLinearVelocity", {m_handle, Number(0.0f)}), "1,2,2");
    // The length of (1, 2, 2) is the root of 1 + 4 + 4, which is 3.
    EXPECT_EQ(Call("dynamics.getLinearSpeed", {m_handle}), "3");
    // Given along the object's own x axis, so in global space it must equal the turned axis worked
    // out above.
    Call("dynamics.setAngularVelocity", {m_handle, Number(1.0f), Number(0.0f), Number(0.0f), Number(2.0f)});
    Vector3 angular;
    Body().GetAngularVelocity(angular, kSpaceGlobal);
    ExpectVector(angular, xAxis, "angular velocity");
    // Read in the space it was given in, the rotation cancels out and x is 1 again, up to
    // rounding.
    const std::vector<std::string> local = CallNative("dynamics.getAngularVelocity", {m_handle, Number(2.0f)});
    ASSERT_EQ(local.size(), 3u);
    EXPECT_NEAR(std::stof(local[0]), 1.0f, 1e-5f);
    EXPECT_NEAR(std::stof(local[2]), 0.0f, 1e-5f);
}

// Only the low 8 bits of a bit number count; bits past the 16-bit words
// change nothing and raise no change bit.
TEST_F(AINative_DynamicsTest, CollisionBitsKeepTheirLow8Bits)
{
    const struct
    {
        float bit;
        // Bit 3 on top of bit 0 gives 1 + 8 = 0x9, and 259 is 256 + 3 and gives the same. 15.9 is
        // bit 15 and gives 0x8001. 256, -1 and NaN all act as bit 0, which is set already, so the
        // word stays 0x1.
        uint16_t set; // from the set of bit 0 alone
        // Tells whether the change bit goes up, not whether the word differs: setting bit 0 again
        // raises it. The number 1e10 is a multiple of 1024, so its own low byte would be bit 0;
        // that no bit goes up shows that it ends up past bit 15 instead.
        bool changed;
        const char* read;
    } cases[] = {{3.0f, 0x9, true, "true"},     {259.0f, 0x9, true, "true"},   {20.0f, 0x1, false, "false"},
                 {15.9f, 0x8001, true, "true"}, {256.0f, 0x1, true, "true"},   {-1.0f, 0x1, true, "true"},
                 {NAN, 0x1, true, "true"},      {1e10f, 0x1, false, "false"}};
    for (const auto& c : cases)
    {
        // Both words follow the same rules, so the names of their natives are put together from
        // this part.
        for (const char* which : {"Category", "Mask"})
        {
            const std::string setter = std::string("dynamics.setCollision") + which + "Bit";
            const std::string getter = std::string("dynamics.getCollision") + which + "Bit";
            // Clears bits 1 to 15 and then sets bit 0, so each row starts from 0x1 whatever the
            // row before left.
            for (float bit = 1.0f; bit < 16.0f; ++bit)
                Call(setter.c_str(), {m_handle, Number(bit), Boolean(false)});
            Call(setter.c_str(), {m_handle, Number(0.0f), Boolean(true)});
            // The clearing above raised the change bit as well, so it is dropped before the call
            // under test.
            Body().FinishFrame(0.0f);
            Call(setter.c_str(), {m_handle, Number(c.bit), Boolean(true)});
            // The first letter tells the two words apart.
            const uint16_t bits = *which == 'C' ? Body().GetCategoryBits() : Body().GetCollideBits();
            EXPECT_EQ(bits, c.set) << which << " " << c.bit;
            EXPECT_EQ(Body().GetChanges(), c.changed ? uint32_t(DYNController::kChangeCollisionBits) : 0u)
                << which << " " << c.bit;
            EXPECT_EQ(Call(getter.c_str(), {m_handle, Number(c.bit)}), c.read) << which << " " << c.bit;
        }
    }
    Call("dynamics.setCollisionCategoryBit", {m_handle, Number(3.0f), Boolean(true)});
    // 259 reaches bit 3 as well, so this clears what the line above set and leaves bit 0 alone.
    Call("dynamics.setCollisionCategoryBit", {m_handle, Number(259.0f), Boolean(false)});
    EXPECT_EQ(Body().GetCategoryBits(), 0x1);
}

TEST_F(AINative_DynamicsTest, ContactsAreReadBelowTheCountOnly)
{
    // Two contacts, one with another object and one without, with different vectors so that a
    // wrong index shows.
    Body().AddStepContact(Vector3(1, 2, 3), Vector3(0, 1, 0), m_other);
    Body().AddStepContact(Vector3(4, 5, 6), Vector3(0, 0, 1), nullptr);
    // The contacts added for the step are read through the natives only after this call.
    Body().ReadBack(0.01f);
    EXPECT_EQ(Call("dynamics.getLastCollisionContactCount", {m_handle}), "2");
    EXPECT_EQ(Call("dynamics.getLastCollisionTime", {m_handle}), "0");
    // The fraction of the index is dropped, so 1.7 reads contact 1.
    EXPECT_EQ(Call("dynamics.getLastCollisionContactPositionAt", {m_handle, Number(1.7f)}), "4,5,6");
    EXPECT_EQ(Call("dynamics.getLastCollisionContactNormalAt", {m_handle, Number(0.0f)}), "0,1,0");
    Call("dynamics.getLastCollisionContactObjectAt", {m_handle, Number(0.0f)});
    EXPECT_EQ(ResultThing(AIScriptHost::kHandleObject), m_other);
    // A contact without another object gives nil, the same as an index past the end, so a script
    // has to go by the count to tell them apart.
    EXPECT_EQ(Call("dynamics.getLastCollisionContactObjectAt", {m_handle, Number(1.0f)}), "nil");
    // -1 reads as contact 0.
    EXPECT_EQ(Call("dynamics.getLastCollisionContactPositionAt", {m_handle, Number(-1.0f)}), "1,2,3");
    // 2 equals the count and is the first index past the end; the others check that a huge or
    // infinite number does not wrap round to a contact that exists.
    for (float past : {2.0f, 1e9f, INFINITY})
    {
        EXPECT_EQ(Call("dynamics.getLastCollisionContactPositionAt", {m_handle, Number(past)}), "nil,nil,nil") << past;
        EXPECT_EQ(Call("dynamics.getLastCollisionContactNormalAt", {m_handle, Number(past)}), "nil,nil,nil") << past;
        EXPECT_EQ(Call("dynamics.getLastCollisionContactObjectAt", {m_handle, Number(past)}), "nil") << past;
    }
}

TEST_F(AINative_DynamicsTest, BadHandlesAndObjectsWithoutAControllerGiveTheDefaults)
{
    const struct
    {
        const char* name;
        // Not all defaults are 0 or false: the body type is nil, contact data gives one nil per
        // result, and an object without a controller counts as idle.
        std::string defaults;
    } getters[] = {
        {"dynamics.getBodyType", "nil"},
        {"dynamics.getOffset", "0,0,0"},
        {"dynamics.getMass", "0"},
        {"dynamics.isKinematic", "false"},
        {"dynamics.getFriction", "0"},
        {"dynamics.getBounce", "0"},
        {"dynamics.getBounceThreshold", "0"},
        {"dynamics.getLinearDamping", "0,0,0"},
        {"dynamics.getAngularDamping", "0,0,0"},
        {"dynamics.getAngularVelocity", "0,0,0"},
        {"dynamics.getLinearVelocity", "0,0,0"},
        {"dynamics.getLinearSpeed", "0"},
        {"dynamics.isIdle", "true"},
        {"dynamics.getCollisionCategoryBit", "false"},
        {"dynamics.getCollisionMaskBit", "false"},
        {"dynamics.getLastCollisionTime", "0"},
        {"dynamics.getLastCollisionContactCount", "0"},
        {"dynamics.getLastCollisionContactPositionAt", "nil,nil,nil"},
        {"dynamics.getLastCollisionContactNormalAt", "nil,nil,nil"},
        {"dynamics.getLastCollisionContactObjectAt", "nil"},
        {"dynamics.addCompositeBodySphereGeometry", "false"},
        {"dynamics.finalizeCompositeBody", "false"},
        {"dynamics.createBallJoint", "false"},
        {"dynamics.createSliderJoint", "false"},
        {"dynamics.createHinge2Joint", "false"},
    };
    // Gives m_body a real body with mass 75 and a set collision bit, so a native that went on
    // after a bad handle would give something other than its default.
    Call("dynamics.createSphereBody", {m_handle, Number(1.0f)});
    Body().SetCollisionCategoryBit(0, true);
    Body().AddStepContact(Vector3(1, 2, 3), Vector3(0, 1, 0), m_other);
    const Value other = ObjectHandle(m_other);
    for (const auto& getter : getters)
    {
        ExpectBadHandlesGive(getter.name, {m_handle, Number(0.0f), Number(0.0f)}, 0, getter.defaults);
        EXPECT_EQ(Call(getter.name, {other, Number(0.0f), Number(0.0f)}), getter.defaults) << getter.name;
    }

    // Drops the changes made by the preparation, so the 0 checked at the end speaks for the
    // setters alone.
    Body().FinishFrame(0.0f);
    const char* setters[] = {"dynamics.setMass",          "dynamics.setKinematic",       "dynamics.setFriction",
                             "dynamics.setLinearDampingEx", "dynamics.addForce",         "dynamics.setLinearVelocity",
                             "dynamics.setGuardBox",      "dynamics.enableDynamics",     "dynamics.setIdle",
                             "dynamics.setCollisionMaskBit", "dynamics.setOffset",       "dynamics.destroyBody",
                             "dynamics.setAutoIdleTime",  "dynamics.destroyJoint"};
    // destroyBody is in this list too, so the body still being there afterwards is part of the
    // test.
    for (const char* setter : setters)
    {
        ExpectBadHandlesGive(setter, {m_handle, Number(3.0f), Number(1.0f), Number(1.0f), Number(2.0f)}, 0, "");
        EXPECT_EQ(Call(setter, {other, Number(3.0f), Number(1.0f), Number(1.0f), Number(2.0f)}), "") << setter;
    }
    ASSERT_NE(m_body->GetDYNController(), nullptr);
    // None of these natives may make a controller on an object that has none.
    EXPECT_EQ(m_other->GetDYNController(), nullptr);
    EXPECT_EQ(Body().GetChanges(), 0u);
    // Still the mass a body starts with, not the 3 handed to setMass.
    EXPECT_EQ(Body().GetMass(), 75.0f);
}

TEST_F(AINative_DynamicsTest, JointsAreNamedByTheCRCOfTheirText)
{
    EXPECT_EQ(Call("dynamics.createBallJoint", {m_handle, Nil(), Text("ball")}), "false"); // no body yet
    Call("dynamics.createSphereBody", {m_handle, Number(1.0f)});
    EXPECT_EQ(Call("dynamics.createBallJoint", {m_handle, Nil(), Text("ball")}), "true");
    // The name is taken, so a second joint under it is refused.
    EXPECT_EQ(Call("dynamics.createBallJoint", {m_handle, Nil(), Text("ball")}), "false");
    ASSERT_NE(Joint("ball"), nullptr);

    // 12 and "12" name one joint; nil, a boolean and "" name joint 0.
    EXPECT_EQ(Call("dynamics.createHingeJoint", {m_handle, Nil(), Number(12.0f)}), "true");
    // A number is turned into its text before the CRC is taken, so this name is in use already.
    EXPECT_EQ(Call("dynamics.createHingeJoint", {m_handle, Nil(), Text("12")}), "false");
    ASSERT_NE(Joint("12"), nullptr);
    EXPECT_EQ(Call("dynamics.createSliderJoint", {m_handle, Nil(), Nil()}), "true");
    ASSERT_NE(Body().GetJoint(0), nullptr);
    // All three lead to joint 0, which the call above made, so each create is refused as a
    // duplicate.
    for (const Value& none : {Nil(), Boolean(true), Text("")})
        EXPECT_EQ(Call("dynamics.createSliderJoint", {m_handle, Nil(), none}), "false") << Describe(none);
    // False names joint 0 just as true does, so the limit lands on the slider made with nil.
    Call("dynamics.setSliderJointAxisExtensionLimitMin", {m_handle, Boolean(false), Number(-50.0f)});
    EXPECT_EQ(Body().GetJoint(0)->parameters[DYNController::kSliderLimitMin], -50.0f);
    Call("dynamics.createHingeJoint", {m_handle, Nil(), Number(0.5f)});
    // The name comes from the short text "0.5", without trailing zeros.
    EXPECT_NE(Joint("0.5"), nullptr);

    Call("dynamics.destroyJoint", {m_handle, Text("ball")});
    EXPECT_EQ(Joint("ball"), nullptr);
    // Destroying a joint frees its name for a new one.
    EXPECT_EQ(Call("dynamics.createBallJoint", {m_handle, Nil(), Text("ball")}), "true");
}

// Ball joints bind only to objects with a controller, hinge-2 joints need
// one; the others take any object.
TEST_F(AINative_DynamicsTest, EachCreatorHasItsOtherObjectRule)
{
    Call("dynamics.createSphereBody", {m_handle, Number(1.0f)});
    const Value other = ObjectHandle(m_other);
    // m_other has no controller yet. The ball joint is made all the same, but it is not bound to
    // the object.
    EXPECT_EQ(Call("dynamics.createBallJoint", {m_handle, other, Text("ball")}), "true");
    EXPECT_FALSE(Joint("ball")->hasOther);
    EXPECT_EQ(Call("dynamics.createSliderJoint", {m_handle, other, Text("slider")}), "true");
    // Unlike the ball joint, a slider binds to an object without a controller.
    EXPECT_TRUE(Joint("slider")->hasOther);
    EXPECT_EQ(Call("dynamics.createHinge2Joint", {m_handle, other, Text("wheel")}), "false");
    // Gives the handle of another kind an address to hold, so it is a proper handle that just does
    // not stand for an object.
    int notAnObject = 0;
    for (const Value& bad : {Nil(), HandleNumber(0), Handle(AIScriptHost::kHandleHUDTimer, &notAnObject)})
        EXPECT_EQ(Call("dynamics.createHinge2Joint", {m_handle, bad, Text("wheel")}), "false") << Describe(bad);
    // The refused calls must leave no joint behind, or the name would be taken when it is used
    // again below.
    EXPECT_EQ(Joint("wheel"), nullptr);
    // For a hinge a bad other handle counts as no other object, so the joint is made unbound.
    EXPECT_EQ(Call("dynamics.createHingeJoint", {m_handle, HandleNumber(0), Text("hinge")}), "true");
    EXPECT_FALSE(Joint("hinge")->hasOther);

    // Creating a body gives m_other a controller, and with it both the hinge-2 and the ball joint
    // bind to it.
    Call("dynamics.createSphereBody", {other, Number(1.0f)});
    EXPECT_EQ(Call("dynamics.createHinge2Joint", {m_handle, other, Text("wheel")}), "true");
    EXPECT_TRUE(Joint("wheel")->hasOther);
    EXPECT_EQ(Call("dynamics.createBallJoint", {m_handle, other, Text("ball2")}), "true");
    EXPECT_TRUE(Joint("ball2")->hasOther);
}

TEST_F(AINative_DynamicsTest, JointValuesTakeDegreesAndKeepTheirRanges)
{
    const float kPi = DYNController::kJointPi;
    Call("dynamics.createSphereBody", {m_handle, Number(1.0f)});
    // Each joint is named by the text of its creator, so a row in the table below can pick its
    // joint by that text.
    for (const char* creator : {"dynamics.createHingeJoint", "dynamics.createHinge2Joint",
                                "dynamics.createSliderJoint", "dynamics.createUniversalJoint"})
        Call(creator, {m_handle, Nil(), Text(creator)});
    ASSERT_EQ(Body().GetJointCount(), 3u); // hinge-2 needs another body
    Object* wheel = NewPlainObject(102, 0, m_scene);
    const Value wheelHandle = ObjectHandle(wheel);
    Call("dynamics.createSphereBody", {wheelHandle, Number(1.0f)});
    // Made separately with a second body, since the loop above passed nil as the other object and
    // was refused.
    ASSERT_EQ(Call("dynamics.createHinge2Joint", {m_handle, wheelHandle, Text("dynamics.createHinge2Joint")}), "true");

    const struct
    {
        const char* set;
        const char* joint;
        float value;
        // Where the value lies in the joint's parameter array; the meaning of an index depends on
        // the kind of joint.
        uint8_t parameter;
        // Angles are stored in radians and limits are held within pi: 270 degrees would be 4.71
        // and becomes pi, and -400 becomes -pi. ERP and CFM values are no angles and go to 0..1,
        // so 90 gives 1. Slider limits are lengths and keep their -50. Bounce and motor
        // acceleration are cut at 0.
        float stored;
    } cases[] = {
        {"dynamics.setHingeJointAxisAngleLimitMin", "dynamics.createHingeJoint", 90.0f, DYNController::kHingeLimitMin,
         1.5707964f},
        {"dynamics.setHingeJointAxisAngleLimitMin", "dynamics.createHingeJoint", 270.0f,
         DYNController::kHingeLimitMin, kPi},
        {"dynamics.setHingeJointAxisAngleLimitMax", "dynamics.createHingeJoint", -400.0f,
         DYNController::kHingeLimitMax, -kPi},
        {"dynamics.setHingeJointAxisAngleLimitERP", "dynamics.createHingeJoint", 90.0f, DYNController::kHingeLimitERP,
         1.0f},
        {"dynamics.setSliderJointAxisExtensionLimitERP", "dynamics.createSliderJoint", 2.0f,
         DYNController::kSliderLimitERP, 1.0f},
        {"dynamics.setSliderJointAxisExtensionLimitMin", "dynamics.createSliderJoint", -50.0f,
         DYNController::kSliderLimitMin, -50.0f},
        {"dynamics.setSliderJointAxisExtensionLimitBounce", "dynamics.createSliderJoint", -1.0f,
         DYNController::kSliderLimitBounce, 0.0f},
        {"dynamics.setHinge2JointAxis2MotorAcceleration", "dynamics.createHinge2Joint", 180.0f,
         DYNController::kHinge2MotorAcceleration, kPi},
        {"dynamics.setHinge2JointAxis2MotorAcceleration", "dynamics.createHinge2Joint", -5.0f,
         DYNController::kHinge2MotorAcceleration, 0.0f},
        {"dynamics.setHinge2JointAxis2MotorSpeedLimit", "dynamics.createHinge2Joint", -720.0f,
         DYNController::kHinge2MotorSpeed, -720.0f * 0.017453292f},
        {"dynamics.setHinge2JointAxis1AngleLimitMax", "dynamics.createHinge2Joint", 45.0f,
         DYNController::kHinge2LimitMax, 45.0f * 0.017453292f},
        {"dynamics.setHinge2JointAxis1SuspensionCFM", "dynamics.createHinge2Joint", 0.3f,
         DYNController::kHinge2SuspensionCFM, 0.3f},
        {"dynamics.setUniversalJointAxis2AngleLimitMin", "dynamics.createUniversalJoint", -30.0f,
         DYNController::kUniversalLimit2Min, -30.0f * 0.017453292f},
        {"dynamics.setUniversalJointAxis1AngleLimitCFM", "dynamics.createUniversalJoint", 5.0f,
         DYNController::kUniversalLimit1CFM, 1.0f},
    };
    for (const auto& c : cases)
    {
        Call(c.set, {m_handle, Text(c.joint), Number(c.value)});
        // Allows a few steps of float rounding, which the conversion from degrees can bring.
        EXPECT_FLOAT_EQ(Joint(c.joint)->parameters[c.parameter], c.stored) << c.set << " " << c.value;
    }
    // -720 degrees is two full turns, or -4 pi. Speeds are turned into radians but not held within
    // pi as the limits are.
    EXPECT_FLOAT_EQ(Joint("dynamics.createHinge2Joint")->parameters[DYNController::kHinge2MotorSpeed], -4.0f * kPi);

    // A setter of another kind leaves the joint alone.
    const DYNController::Joint before = *Joint("dynamics.createHingeJoint");
    // The name is right but the joint is a hinge, so a ball or slider setter must not write into
    // its parameters.
    Call("dynamics.setBallJointAnchor",
         {m_handle, Text("dynamics.createHingeJoint"), Number(9.0f), Number(9.0f), Number(9.0f), Number(2.0f)});
    Call("dynamics.setSliderJointAxisExtensionLimitMin", {m_handle, Text("dynamics.createHingeJoint"), Number(-1.0f)});
    // Compares the four bytes of each float, so even a changed sign of zero would show.
    for (uint32_t i = 0; i < DYNController::kJointParameterCount; ++i)
        EXPECT_EQ(std::memcmp(&before.parameters[i], &Joint("dynamics.createHingeJoint")->parameters[i], 4), 0) << i;
}

// Anchors are points and axes directions, into the object's frame without
// its scale.
TEST_F(AINative_DynamicsTest, AnchorsAndAxesComeIntoTheObjectsFrame)
{
    Quaternion aboutY;
    Quaternion::SetAxisAngle(aboutY, Vector3(0, 1, 0), 1.5707964f);
    // Puts the object one unit below the test anchor (2, 2, 3) along x, so the anchor's local
    // length is easy to check.
    m_body->GetTransform().SetTranslation(Vector3(1, 2, 3), kSpaceGlobal);
    m_body->GetTransform().SetRotation(aboutY, kSpaceGlobal);
    m_body->GetTransform().SetScale(Vector3(2, 2, 2));
    Call("dynamics.createSphereBody", {m_handle, Number(1.0f)});
    Call("dynamics.createHingeJoint", {m_handle, Nil(), Text("h")});

    Vector3 anchor(2, 2, 3), axis(1, 0, 0);
    // Moves and turns the point but leaves the scale out; the axis below is a direction and is
    // only turned.
    m_body->GetTransform().GlobalToLocal(anchor, true, true, false, false);
    m_body->GetTransform().GlobalToLocal(axis, false, true, false, false);
    // The distance from (1, 2, 3) to (2, 2, 3) is 1. With the scale of 2 undone it would be 0.5.
    ASSERT_NEAR(anchor.Length(), 1.0f, 1e-5f); // the scale is not undone
    const struct
    {
        const char* set;
        // Without a parent, spaces 0 and 1 give the same result. Space 2 is the object's own, so
        // the vector is stored as given; 2.5 counts as 2, and 5, which names no space, also stores
        // it as given.
        float x, y, z, space;
        // The first of the three floats in a row that hold the vector.
        uint8_t at;
        Vector3 stored;
    } cases[] = {
        {"dynamics.setHingeJointAnchor", 2, 2, 3, 0, DYNController::kHingeAnchor, anchor},
        {"dynamics.setHingeJointAxis", 1, 0, 0, 0, DYNController::kHingeAxis, axis},
        {"dynamics.setHingeJointAnchor", 2, 2, 3, 1, DYNController::kHingeAnchor, anchor},
        {"dynamics.setHingeJointAxis", 1, 0, 0, 1, DYNController::kHingeAxis, axis},
        {"dynamics.setHingeJointAnchor", 4, 5, 6, 2, DYNController::kHingeAnchor, Vector3(4, 5, 6)},
        {"dynamics.setHingeJointAnchor", 7, 8, 9, 5, DYNController::kHingeAnchor, Vector3(7, 8, 9)},
        {"dynamics.setHingeJointAxis", 0, 0, 1, 2.5f, DYNController::kHingeAxis, Vector3(0, 0, 1)},
        {"dynamics.setHingeJointAxis", 1, 0, 0, -1, DYNController::kHingeAxis, axis}, // -1 reads as 0
    };
    // All rows write to the same joint, so each one overwrites the anchor or axis left by an
    // earlier one.
    for (const auto& c : cases)
    {
        Call(c.set, {m_handle, Text("h"), Number(c.x), Number(c.y), Number(c.z), Number(c.space)});
        const float* p = Joint("h")->parameters + c.at;
        ExpectVector(Vector3(p[0], p[1], p[2]), c.stored, std::string(c.set) + " space " + std::to_string(c.space));
    }
}

// Under a turned and moved parent, parent space undoes only the object's own
// placement while global space goes through the parent too.
TEST_F(AINative_DynamicsTest, ParentSpaceJointVectorsSkipTheParent)
{
    Object* parent = NewPlainObject(103, 0, m_scene);
    ASSERT_TRUE(parent->CreateAttributes(Object::kTypeGroup, true));
    // Comes before the placements below, because the object's position is given in parent space
    // and needs the parent for that.
    ASSERT_TRUE(parent->GetGroupAttributes()->AddChild(m_body, false, -1));
    Quaternion aboutZ;
    Quaternion::SetAxisAngle(aboutZ, Vector3(0, 0, 1), 1.5707964f);
    parent->GetTransform().SetTranslation(Vector3(10, 0, 0), kSpaceGlobal);
    // The parent is turned but the object is not turned within it, so any turn in a stored vector
    // comes from the parent.
    parent->GetTransform().SetRotation(aboutZ, kSpaceGlobal);
    m_body->GetTransform().SetTranslation(Vector3(1, 2, 3), kSpaceParent);
    // Must not show in the stored vectors: the anchor one unit away has to come out as 1, not 0.5.
    m_body->GetTransform().SetScale(Vector3(2, 2, 2));
    Call("dynamics.createSphereBody", {m_handle, Number(1.0f)});
    Call("dynamics.createHingeJoint", {m_handle, Nil(), Text("h")});

    // (2, 2, 3) in the parent's frame is one unit along the object's x.
    Vector3 anchor(2, 2, 3), axis(1, 0, 0);
    // The same point in global space, for the row that has to go back through the parent as well
    // as the object.
    parent->GetTransform().LocalToGlobal(anchor, true, true, false, false);
    Vector3 globalAxis(1, 0, 0);
    // The object has no rotation of its own, so undoing the parent's alone gives the axis in the
    // object's frame.
    parent->GetTransform().GlobalToLocal(globalAxis, false, true, false, false);
    // Makes sure the two axis rows expect clearly different vectors; otherwise they could not tell
    // parent space from global space.
    ASSERT_GT((globalAxis - axis).Length(), 0.5f);
    const struct
    {
        const char* set;
        Vector3 given;
        float space;
        uint8_t at;
        // Both anchor rows describe one point, so both end at (1, 0, 0). Both axis rows give the
        // same numbers, but only in global space are they turned back by the parent.
        Vector3 stored;
    } cases[] = {
        {"dynamics.setHingeJointAnchor", Vector3(2, 2, 3), 1, DYNController::kHingeAnchor, Vector3(1, 0, 0)},
        {"dynamics.setHingeJointAnchor", anchor, 0, DYNController::kHingeAnchor, Vector3(1, 0, 0)},
        {"dynamics.setHingeJointAxis", axis, 1, DYNController::kHingeAxis, axis},
        {"dynamics.setHingeJointAxis", axis, 0, DYNController::kHingeAxis, globalAxis},
    };
    for (const auto& c : cases)
    {
        Call(c.set, {m_handle, Text("h"), Number(c.given.x), Number(c.given.y), Number(c.given.z), Number(c.space)});
        // Fetched again after each call, so the values are those the joint holds now.
        const float* p = Joint("h")->parameters + c.at;
        ExpectVector(Vector3(p[0], p[1], p[2]), c.stored, std::string(c.set) + " space " + std::to_string(c.space));
    }
}

} // namespace
