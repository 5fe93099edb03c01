#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Dynamics/DYNLibraryLog.h"
#include "EngineCore/HighLevel/Scripting/ScriptErrors.h"
#include "EngineCore/LowLevel/Core/CRC32.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "DynamicsFixture.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace Orrery::EngineCore;
using DynamicsFixture::kStep;

namespace {

class DYNControllerJointsTest : public DynamicsFixture::Test
{
protected:
    static float Param(const DYNController& dyn, uint32_t id, uint8_t at) { return dyn.GetJoint(id)->parameters[at]; }
    const uint32_t kHinge = ComputeCRC32OfString("hinge");
};

TEST_F(DYNControllerJointsTest, AJointNeedsABodyTypeAFreeIdAndAnotherObject)
{
    Object* a = Place(1, Vector3(), 0.0f);
    EXPECT_FALSE(Dyn(a).CreateHingeJoint(kHinge, nullptr)) << "no body type";
    Dyn(a).CreateSphereBody(0.5f);
    EXPECT_FALSE(Dyn(a).CreateHingeJoint(kHinge, a)) << "not to itself";
    EXPECT_TRUE(Dyn(a).CreateHingeJoint(kHinge, nullptr));
    EXPECT_TRUE(Dyn(a).GetChanges() & DYNController::kChangeCreateJoints);
    EXPECT_FALSE(Dyn(a).CreateBallJoint(kHinge, nullptr)) << "the same name again";
    Dyn(a).DestroyJoint(12345);
    EXPECT_EQ(Dyn(a).GetJointCount(), 1u);
    Dyn(a).CreateBoxBody(Vector3(1, 1, 1));
    EXPECT_EQ(Dyn(a).GetJointCount(), 0u) << "a new body type drops the joints";
}

TEST_F(DYNControllerJointsTest, SettersClampByKindAndIgnoreOtherKinds)
{
    Object* a = Place(1, Vector3());
    DYNController& dyn = Dyn(a);
    const uint32_t ball = 1, hinge = 2, hinge2 = 3, slider = 4, universal = 5;
    ASSERT_TRUE(dyn.CreateBallJoint(ball, nullptr));
    ASSERT_TRUE(dyn.CreateHingeJoint(hinge, nullptr));
    ASSERT_TRUE(dyn.CreateHinge2Joint(hinge2, nullptr));
    ASSERT_TRUE(dyn.CreateSliderJoint(slider, nullptr));
    ASSERT_TRUE(dyn.CreateUniversalJoint(universal, nullptr));
    typedef DYNController D;
    struct Case
    {
        std::function<void(uint32_t, float)> set;
        uint32_t id;
        uint8_t slot;
        float value, stored;
    } cases[] = {
        {[&](uint32_t i, float v) { dyn.SetHingeJointAxisAngleLimitMin(i, v); }, hinge, D::kHingeLimitMin, -4, -D::kJointPi},
        {[&](uint32_t i, float v) { dyn.SetHingeJointAxisAngleLimitMin(i, v); }, hinge, D::kHingeLimitMin, 2, 2},
        {[&](uint32_t i, float v) { dyn.SetHingeJointAxisAngleLimitMax(i, v); }, hinge, D::kHingeLimitMax, 9, D::kJointPi},
        {[&](uint32_t i, float v) { dyn.SetHingeJointAxisAngleLimitCFM(i, v); }, hinge, D::kHingeLimitCFM, -1, 0},
        {[&](uint32_t i, float v) { dyn.SetSliderJointAxisExtensionLimitERP(i, v); }, slider, D::kSliderLimitERP, 1.5f, 1},
        {[&](uint32_t i, float v) { dyn.SetSliderJointAxisExtensionLimitMin(i, v); }, slider, D::kSliderLimitMin, -40, -40},
        {[&](uint32_t i, float v) { dyn.SetHinge2JointAxis2MotorAcceleration(i, v); }, hinge2, D::kHinge2MotorAcceleration, -3, 0},
        {[&](uint32_t i, float v) { dyn.SetHinge2JointAxis2MotorSpeedLimit(i, v); }, hinge2, D::kHinge2MotorSpeed, -3, -3},
        {[&](uint32_t i, float v) { dyn.SetHinge2JointAxis1SuspensionERP(i, v); }, hinge2, D::kHinge2SuspensionERP, 2, 1},
        {[&](uint32_t i, float v) { dyn.SetUniversalJointAxis2AngleLimitMin(i, v); }, universal, D::kUniversalLimit2Min, -7, -D::kJointPi},
        {[&](uint32_t i, float v) { dyn.SetUniversalJointAxis1AngleLimitERP(i, v); }, universal, D::kUniversalLimit1ERP, 0.25f, 0.25f},
    };
    for (const Case& c : cases)
    {
        c.set(c.id, c.value);
        EXPECT_EQ(Param(dyn, c.id, c.slot), c.stored) << c.id << " " << int(c.slot);
        c.set(ball, 0.75f); // the wrong kind changes nothing
    }
    dyn.SetHingeJointAxis(ball, Vector3(1, 0, 0));
    EXPECT_EQ(Param(dyn, ball, D::kBallAnchor + 1), 0.0f);
    EXPECT_EQ(Param(dyn, ball, D::kBallAnchor), 0.0f);
}

TEST_F(DYNControllerJointsTest, DefaultsAreTakenInTheObjectsFrameWithoutScale)
{
    Object* a = Place(1, Vector3(2, 0, 0));
    Object* b = Place(2, Vector3(4, 0, 0));
    Object* c = Place(3, Vector3(2, 0, 0));
    Quaternion turn;
    Quaternion::SetAxisAngle(turn, Vector3(0, 0, 1), 1.5707964f);
    a->GetTransform().SetRotation(turn, kSpaceGlobal);
    a->GetTransform().SetScale(Vector3(3, 3, 3));
    a->Update(true);
    ASSERT_TRUE(Dyn(a).CreateSliderJoint(1, b));
    ASSERT_TRUE(Dyn(a).CreateSliderJoint(2, c));
    ASSERT_TRUE(Dyn(a).CreateHinge2Joint(3, b));
    Vector3 toB(1, 0, 0);
    a->GetTransform().GlobalToLocal(toB, false, true, false, false);
    const float* slider = Dyn(a).GetJoint(1)->parameters;
    EXPECT_NEAR(slider[0], toB.x, 1e-6f);
    EXPECT_NEAR(slider[1], toB.y, 1e-6f);
    EXPECT_NEAR(std::fabs(slider[1]), 1.0f, 1e-6f) << "a unit vector, the scale left out";
    const float* coincident = Dyn(a).GetJoint(2)->parameters;
    EXPECT_EQ(Vector3(coincident[0], coincident[1], coincident[2]), Vector3()) << "a zero axis";
    const float* anchor = Dyn(a).GetJoint(3)->parameters + DYNController::kHinge2Anchor;
    EXPECT_NEAR(std::fabs(anchor[1]), 1.0f, 1e-5f) << "the midpoint, one unit away without the scale";
    for (int i = 0; i < 3; ++i)
        Manager().Update(kStep); // a zero axis never reaches the library
    EXPECT_NE(Dyn(a).GetJoint(2)->worldJoint, nullptr);
}

TEST_F(DYNControllerJointsTest, TheWorldJointWaitsForTheOtherBodyAndTakesItsParameters)
{
    Object* a = Place(1, Vector3(0, 0, 0));
    Object* b = Place(2, Vector3(1, 0, 0), 0.0f);
    ASSERT_TRUE(Dyn(a).CreateHingeJoint(kHinge, b));
    Dyn(a).SetHingeJointAxisAngleLimitMin(kHinge, -0.5f);
    Dyn(a).SetHingeJointAxisAngleLimitMax(kHinge, 0.25f);
    for (int i = 0; i < 3; ++i)
        Manager().Update(kStep);
    EXPECT_EQ(Dyn(a).GetJoint(kHinge)->worldJoint, nullptr) << "the other has no body";
    EXPECT_TRUE(Dyn(a).GetChanges() & DYNController::kChangeCreateJoints) << "tried again at the next step";
    // Made at the first step once the other has its body, with nothing else
    // asked of the object (it was once tried again only for a new joint).
    Dyn(b).CreateSphereBody(0.5f);
    Dyn(a).SetHingeJointAxisAngleLimitERP(kHinge, 0.3f);
    Manager().Update(kStep);
    dJointID joint = Dyn(a).GetJoint(kHinge)->worldJoint;
    ASSERT_NE(joint, nullptr);
    EXPECT_FALSE(Dyn(a).GetChanges() & DYNController::kChangeCreateJoints) << "nothing left to try";
    EXPECT_EQ(dJointGetBody(joint, 0), Dyn(a).GetBody());
    EXPECT_EQ(dJointGetBody(joint, 1), Dyn(b).GetBody());
    EXPECT_NEAR(dJointGetHingeParam(joint, dParamLoStop), -0.5, 1e-6);
    EXPECT_NEAR(dJointGetHingeParam(joint, dParamHiStop), 0.25, 1e-6);
    EXPECT_NEAR(dJointGetHingeParam(joint, dParamStopERP), 0.3, 1e-6);
    EXPECT_EQ(Dyn(a).GetJoint(kHinge)->needsUpdate, 0);

    // An anchor changed afterwards stays in the record.
    dVector3 before, after;
    dJointGetHingeAnchor(joint, before);
    Dyn(a).SetHingeJointAnchor(kHinge, Vector3(0, 5, 0));
    Manager().Update(kStep);
    dJointGetHingeAnchor(joint, after);
    EXPECT_NEAR(after[1], before[1], 0.01) << "the bodies fall a little, the anchor not 5 up";
}

TEST_F(DYNControllerJointsTest, AHinge2TurnsItsOtherBodyAboutTheCurrentAxle)
{
    Object* car = Place(1, Vector3(0, 0, 0));
    Object* wheel = Place(2, Vector3(2, 0, 0));
    Dyn(car).EnableGravity(false);
    Dyn(wheel).EnableGravity(false);
    ASSERT_TRUE(Dyn(car).CreateHinge2Joint(1, wheel));
    Manager().Update(kStep);
    ASSERT_NE(Dyn(car).GetJoint(1)->worldJoint, nullptr);
    EXPECT_EQ(dBodyGetFiniteRotationMode(Dyn(wheel).GetBody()), 1);
    Dyn(wheel).SetAngularVelocity(Vector3(0, 3, 0));
    Dyn(car).AddTorque(Vector3(0, 50, 0));
    for (int i = 0; i < 10; ++i)
        Manager().Update(kStep);
    // Set before the last step, from the axis the joint had then.
    dVector3 axle, finite;
    dJointGetHinge2Axis2(Dyn(car).GetJoint(1)->worldJoint, axle);
    dBodyGetFiniteRotationAxis(Dyn(wheel).GetBody(), finite);
    EXPECT_GT(std::fabs(finite[0]) + std::fabs(finite[2]), 0.5);
    EXPECT_NEAR(finite[0] * axle[0] + finite[1] * axle[1] + finite[2] * axle[2], 1.0, 0.05);
}

TEST_F(DYNControllerJointsTest, HingedBodiesThatOverlapNeverCollide)
{
    Object* a = Place(1, Vector3(0, 0, 0));
    Object* b = Place(2, Vector3(0.5f, 0, 0));
    for (Object* o : {a, b})
    {
        Dyn(o).EnableCollisions(true);
        Dyn(o).EnableGravity(false);
    }
    ASSERT_TRUE(Dyn(a).CreateHingeJoint(kHinge, b));
    for (int i = 0; i < 5; ++i)
    {
        Manager().Update(kStep);
        EXPECT_EQ(Dyn(a).GetLastCollisionContactCount(), 0u);
    }
}

// Reinit kept the world joints of a body it destroyed; unloading then freed
// them with the world, and destroying the joint freed them again.
TEST_F(DYNControllerJointsTest, JointsOutliveReinitAndUnloadingAsPendingRecords)
{
    Object* a = Place(1, Vector3(0, 0, 0));
    Object* b = Place(2, Vector3(1, 0, 0));
    ASSERT_TRUE(Dyn(a).CreateBallJoint(1, b));
    ASSERT_TRUE(Dyn(b).CreateHingeJoint(2, nullptr));
    Manager().Update(kStep);
    ASSERT_NE(Dyn(a).GetJoint(1)->worldJoint, nullptr);

    Dyn(a).Reinit();
    EXPECT_EQ(Dyn(a).GetJoint(1)->worldJoint, nullptr);
    Manager().Update(kStep);
    EXPECT_NE(Dyn(a).GetJoint(1)->worldJoint, nullptr) << "re-created for the new body";

    // The other body going leaves the joint pending rather than holding a
    // against the static world.
    a->AddRef();
    ASSERT_TRUE(m_scene->RemoveObject(b, true));
    EXPECT_EQ(Dyn(a).GetJoint(1)->worldJoint, nullptr);
    Manager().Update(kStep);
    EXPECT_EQ(Dyn(a).GetJoint(1)->worldJoint, nullptr) << "a vanished object leaves it pending";
    EXPECT_FALSE(Dyn(a).GetChanges() & DYNController::kChangeCreateJoints) << "and not tried at every step";

    ASSERT_TRUE(m_scene->RemoveObject(a, true));
    Manager().CreateWorld();
    Dyn(a).DestroyJoint(1);
    EXPECT_EQ(Dyn(a).GetJointCount(), 0u);
    a->Release();
}

// The library takes a universal joint's starting rotation from each axis as
// it is set: set one after the other, the given axis 1 met the new joint's
// own axis 2 parallel, and the library complained of a zero vector. With the
// default axes (world +Y on the object, +X on the other) the joint starts
// straight, lets the other body turn about +X, and carries a turn about +Z
// across to the object.
TEST_F(DYNControllerJointsTest, AUniversalJointsDefaultAxesMetTheLibrarysOwnAxisParallel)
{
    LogCapture::Install();
    Object* a = Place(1, Vector3(0, 0, 0));
    Object* b = Place(2, Vector3(2, 0, 0));
    Dyn(a).EnableGravity(false);
    Dyn(b).EnableGravity(false);
    ASSERT_TRUE(Dyn(a).CreateUniversalJoint(1, b));
    Manager().Update(kStep);
    dJointID joint = Dyn(a).GetJoint(1)->worldJoint;
    ASSERT_NE(joint, nullptr);
    EXPECT_FALSE(LogCapture::Contains('W', "Physics library")) << "no step met two parallel axes";
    dVector3 axis1, axis2;
    dJointGetUniversalAxis1(joint, axis1);
    dJointGetUniversalAxis2(joint, axis2);
    EXPECT_NEAR(axis1[1], 1.0, 1e-6);
    EXPECT_NEAR(axis2[0], 1.0, 1e-6);
    EXPECT_NEAR(dJointGetUniversalAngle1(joint), 0.0, 1e-6);
    EXPECT_NEAR(dJointGetUniversalAngle2(joint), 0.0, 1e-6);

    // About axis 2 the other body turns alone.
    Dyn(b).SetAngularVelocity(Vector3(2, 0, 0));
    for (int i = 0; i < 12; ++i)
        Manager().Update(kStep);
    EXPECT_GT(std::fabs(dJointGetUniversalAngle2(joint)), 0.1);
    EXPECT_NEAR(dJointGetUniversalAngle1(joint), 0.0, 0.02);
    EXPECT_NEAR(dBodyGetAngularVel(Dyn(a).GetBody())[0], 0.0, 0.05) << "the object stays still";

    // About the third axis the two turn together.
    Dyn(b).SetAngularVelocity(Vector3(0, 0, 2));
    for (int i = 0; i < 12; ++i)
        Manager().Update(kStep);
    const double turnA = dBodyGetAngularVel(Dyn(a).GetBody())[2], turnB = dBodyGetAngularVel(Dyn(b).GetBody())[2];
    EXPECT_GT(std::fabs(turnA), 0.05) << "the turn is carried across";
    EXPECT_NEAR(turnA, turnB, 0.02);
    LogCapture::Uninstall();
}

// A hinge to a ground that is only a collider answered true, was never made
// and nothing said so. The first step that skips a joint for its other
// object's missing body says it once, as the script's mistake, with the line
// that made it and what to pass instead; a joint to the world, or to an
// object that went, is no mistake.
TEST_F(DYNControllerJointsTest, AJointWhoseOtherHasNoBodySaysOnceWhereItWasMade)
{
    LogCapture::Install();
    Log::Init(); // a new run of the script errors' account
    Object* flap = Place(1, Vector3(0, 6, 0));
    Object* ground = New(0, 2);
    ASSERT_TRUE(m_scene->RegisterObject(ground, false));
    ground->Release();
    ASSERT_TRUE(m_scene->SetObjectTag(String("Ground"), 2));
    Object* wheel = Place(3, Vector3(2, 6, 0), 0.0f); // a controller without a body
    Object* gone = Place(4, Vector3(4, 6, 0));
    ASSERT_TRUE(Dyn(flap).CreateHingeJoint(kHinge, ground));
    Dyn(flap).NameJoint(kHinge, "Pivot", "[Handler] Flap.onInit (line 9)");
    ASSERT_TRUE(Dyn(flap).CreateHinge2Joint(5, wheel));
    Dyn(flap).NameJoint(5, "Axle");
    ASSERT_TRUE(Dyn(flap).CreateBallJoint(6, gone));
    ASSERT_TRUE(Dyn(flap).CreateSliderJoint(7, nullptr));
    ASSERT_TRUE(m_scene->RemoveObject(gone, true));
    for (int i = 0; i < 3; ++i)
        Manager().Update(kStep); // each step tries the waiting ones again, silently
    EXPECT_EQ(Dyn(flap).GetJoint(kHinge)->worldJoint, nullptr);
    EXPECT_NE(Dyn(flap).GetJoint(7)->worldJoint, nullptr);
    EXPECT_EQ(ScriptErrors::GetCount(), 2u);
    EXPECT_TRUE(LogCapture::Logged('W',
                 "[Handler] Flap.onInit (line 9): dynamics.createHingeJoint: joint 'Pivot' of object 1 is not made, as "
                 "object 'Ground' has no dynamics body; it waits, and is made at the first physics step once that "
                 "object has one. To hold object 1 against the world instead, pass nil for the other object: "
                 "dynamics.createHingeJoint ( hObject, nil, \"Pivot\" )"));
    EXPECT_TRUE(LogCapture::Logged('W', "dynamics.createHinge2Joint: joint 'Axle' of object 1 is not made, as object 3 "
                                        "has no dynamics body; it waits, and is made at the first physics step once "
                                        "that object has one"))
        << "a wheel joint needs the other's body: no nil offered";
    LogCapture::Uninstall();
    ScriptErrors::Reset();
}

// The library's messages reach the log, naming the object and joint being
// made or changed, not the console.
TEST_F(DYNControllerJointsTest, TheLibrarysMessagesReachTheLogWithTheirJoint)
{
    LogCapture::Install();
    Object* a = Place(1, Vector3(0, 0, 0));
    {
        const DYNLibraryLog::Scope scope(a, "J3");
        dMessage(2, "forced %s", "here");
    }
    dMessage(3, "outside");
    EXPECT_TRUE(LogCapture::Logged('W', "Physics library message 2: forced here (object 1, joint 'J3')"));
    EXPECT_TRUE(LogCapture::Logged('W', "Physics library message 3: outside"));
    LogCapture::Uninstall();
}

// A universal or hinge-2 joint whose two axes are parallel made the library
// abort the process at the next step: such a joint is not made, and the log
// says why. An axis left zero counts as the library's own.
TEST_F(DYNControllerJointsTest, AJointWithParallelAxesAbortedTheStep)
{
    LogCapture::Install();
    Object* a = Place(1, Vector3(0, 0, 0));
    Object* b = Place(2, Vector3(2, 0, 0));
    ASSERT_TRUE(Dyn(a).CreateUniversalJoint(7, nullptr));
    Dyn(a).NameJoint(7, "Bent");
    Dyn(a).SetUniversalJointAxis1(7, Vector3(1, 0, 0));
    Dyn(a).SetUniversalJointAxis2(7, Vector3(-2, 0, 0));
    ASSERT_TRUE(Dyn(a).CreateUniversalJoint(8, nullptr));
    Dyn(a).SetUniversalJointAxis1(8, Vector3());
    Dyn(a).SetUniversalJointAxis2(8, Vector3(1, 0, 0)); // along the library's own axis 1
    ASSERT_TRUE(Dyn(a).CreateHinge2Joint(9, b));
    Dyn(a).SetHinge2JointAxis2(9, Vector3(0, 3, 0)); // along the default axis 1
    ASSERT_TRUE(Dyn(a).CreateHinge2Joint(10, b));
    Dyn(a).SetHinge2JointAxis1(10, Vector3(0, 0, 1));
    for (int i = 0; i < 3; ++i)
        Manager().Update(kStep);
    for (uint32_t id : {7u, 8u, 9u})
        EXPECT_EQ(Dyn(a).GetJoint(id)->worldJoint, nullptr) << id;
    ASSERT_NE(Dyn(a).GetJoint(10)->worldJoint, nullptr) << "square axes make the joint";
    dVector3 axis1;
    dJointGetHinge2Axis1(Dyn(a).GetJoint(10)->worldJoint, axis1);
    EXPECT_NEAR(axis1[2], 1.0, 1e-6);
    EXPECT_TRUE(LogCapture::Contains('W', "a universal joint with parallel axes; not made (object 1, joint 'Bent')"));
    EXPECT_TRUE(LogCapture::Contains('W', "a hinge-2 joint with parallel axes; not made (object 1)"));
    LogCapture::Uninstall();
}

} // namespace
