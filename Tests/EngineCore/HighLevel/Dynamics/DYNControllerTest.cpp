/*
 * Checks the physics controller of an object in three settings: alone, attached to an object in a
 * simulated world, and written to a record and read back. Setters store values and raise change
 * bits at once, while the library's body is created or altered at the next manager update. World
 * tests therefore set values, call Manager().Update and then read the body, the controller or the
 * object. Record tests compare bytes as well as values, which covers saved fields without naming
 * them.
 */
#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "DynamicsFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace Orrery::EngineCore;
using DynamicsFixture::kStep;

namespace {

// The change bit that asks the next update to build a body. The tests watch it rise when a shape
// is defined and fall once the body exists.
const uint32_t kCreateBody = DYNController::kChangeCreateBody;

class DYNControllerTest : public DynamicsFixture::Test
{
protected:
    // Returns the controller's saved bytes. They are taken from the file's memory, since /dev/null
    // keeps nothing, and must be copied before Close. The string is built with an explicit size
    // because the record may hold zero bytes.
    std::string SaveRecord(const DYNController& dyn)
    {
        File file;
        EXPECT_TRUE(file.OpenForSave("/dev/null", true, 64));
        EXPECT_TRUE(dyn.Save(file));
        std::string bytes(reinterpret_cast<const char*>(file.GetData()), file.GetSize());
        file.Close();
        return bytes;
    }
    // Writes the bytes to a file in the test's home folder and loads them as the given version, so
    // one record can also stand in for an older one. The cursor is checked after a successful load
    // only, because a failed one may stop anywhere.
    bool LoadRecord(DYNController& into, const std::string& bytes, uint8_t version)
    {
        WriteHomeFile("dyn.bin", bytes);
        File file;
        EXPECT_TRUE(file.OpenForLoad((m_home + "dyn.bin").c_str(), true, "", false, 0, false));
        const bool loaded = into.Load(file, version);
        if (loaded)
        {
            EXPECT_EQ(file.GetCursor(), file.GetSize()) << "the reader leaves at the section's end";
        }
        file.Close();
        return loaded;
    }
    static bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
};

TEST_F(DYNControllerTest, ANewControllerHasTheDocumentedDefaults)
{
    DYNController dyn;
    // Every bit is raised except 25 and 26, so a fresh controller hands nearly all its settings to
    // its first body. A loaded record raises those two as well.
    EXPECT_EQ(dyn.GetChanges(), 0xF9FFFFFFu);
    EXPECT_EQ(dyn.GetFlags(), 0x28);
    EXPECT_EQ(dyn.GetBodyType(), DYNController::kBodyTypeNone);
    EXPECT_EQ(dyn.GetMass(), 75.0f);
    EXPECT_EQ(dyn.GetFriction(), 1.0f);
    EXPECT_EQ(dyn.GetSoftness(), 1e-5f);
    EXPECT_EQ(dyn.GetLinearDamping(), Vector3(0.01f, 0.01f, 0.01f));
    EXPECT_EQ(dyn.GetLinearSpeedLimit(), 9999.0f);
    EXPECT_EQ(dyn.GetAngularSpeedLimit(), 999.0f);
    EXPECT_EQ(dyn.GetGuardBoxMin(), Vector3(-9999.0f, -9999.0f, -9999.0f));
    EXPECT_EQ(dyn.GetCategoryBits(), 1);
    EXPECT_EQ(dyn.GetCollideBits(), 1);
    EXPECT_EQ(dyn.GetAutoIdleTime(), 0.1f);
}

TEST_F(DYNControllerTest, TheSameSphereKeepsTheBodyAndAnotherOneRebuildsIt)
{
    Object* object = Place(1, Vector3(), 0.0f);
    DYNController& dyn = Dyn(object);
    // The sign of a radius is dropped when it is stored: -2 becomes 2.
    dyn.CreateSphereBody(-2.0f);
    EXPECT_EQ(dyn.GetShapeParameters()[0], 2.0f);
    EXPECT_TRUE(dyn.GetChanges() & kCreateBody);
    Manager().Update(kStep);
    dBodyID body = dyn.GetBody();
    ASSERT_NE(body, nullptr);
    EXPECT_FALSE(dyn.GetChanges() & kCreateBody) << "cleared by the body's creation";

    // The argument equals the stored radius, so the call does nothing. The same pointer and the
    // lowered bit show that no rebuild was asked for.
    dyn.CreateSphereBody(2.0f);
    EXPECT_EQ(dyn.GetBody(), body);
    EXPECT_FALSE(dyn.GetChanges() & kCreateBody);

    // This counts as another sphere although its stored radius comes out as 2 again. The old body
    // goes at once, so GetBody is null until the next update builds the new one; a body pointer
    // must not be kept across such a call.
    dyn.CreateSphereBody(-2.0f);
    EXPECT_EQ(dyn.GetBody(), nullptr);
    EXPECT_TRUE(dyn.GetChanges() & kCreateBody);
    Manager().Update(kStep);
    EXPECT_NE(dyn.GetBody(), nullptr);
    EXPECT_EQ(dGeomSphereGetRadius(dBodyGetFirstGeom(dyn.GetBody())), 2.0);
}

TEST_F(DYNControllerTest, CompositePartsNeedACompositeAndAtLeastOnePart)
{
    DYNController dyn;
    EXPECT_FALSE(dyn.AddCompositeBodySphereGeometry(Vector3(), 1.0f)) << "not composite";
    dyn.CreateCompositeBody();
    const uint32_t changes = dyn.GetChanges();
    // A composite without parts is refused, and the unchanged bits show that the refusal has no
    // side effect.
    EXPECT_FALSE(dyn.FinalizeCompositeBody());
    EXPECT_EQ(dyn.GetChanges(), changes);
    // Sizes lose their sign here too, so the box's third parameter reads 3, but the offset is kept
    // as given.
    EXPECT_TRUE(dyn.AddCompositeBodyBoxGeometry(Vector3(1, 2, 3), Vector3(-1, 2, -3)));
    EXPECT_TRUE(dyn.AddCompositeBodyCapsuleGeometry(Vector3(), -0.5f, 2.0f, DYNController::kAxisY));
    EXPECT_TRUE(dyn.FinalizeCompositeBody());
    EXPECT_TRUE(dyn.GetChanges() & kCreateBody);
    ASSERT_EQ(dyn.GetCompositeGeometryCount(), 2u);
    EXPECT_EQ(dyn.GetCompositeGeometryAt(0).parameters[2], 3.0f);
    EXPECT_EQ(dyn.GetCompositeGeometryAt(0).offset, Vector3(1, 2, 3));
    EXPECT_EQ(dyn.GetCompositeGeometryAt(1).parameters[0], 0.5f);
}

// The object is turned a quarter turn about z, so that a centre left in the object's frame and one
// carried into the world land in clearly different places.
TEST_F(DYNControllerTest, ACompositeBodySitsAtItsCentreInTheObjectsFrame)
{
    Object* object = Place(1, Vector3(), 0.0f);
    Quaternion turn;
    Quaternion::SetAxisAngle(turn, Vector3(0, 0, 1), 1.5707964f);
    object->GetTransform().SetRotation(turn, kSpaceGlobal);
    object->Update(true);
    DYNController& dyn = Dyn(object);
    // Without gravity, any movement seen below must come from the conversion between object and
    // body poses.
    dyn.EnableGravity(false);
    dyn.CreateCompositeBody();
    dyn.AddCompositeBodySphereGeometry(Vector3(0, 1, 0), 0.5f);
    ASSERT_TRUE(dyn.FinalizeCompositeBody());
    Manager().Update(kStep);
    // With a single part the centre is that part's own offset.
    EXPECT_EQ(dyn.GetCompositeCenter(), Vector3(0, 1, 0));
    Vector3 above(0, 1, 0);
    // Converts the point in place, giving the world position where the body is expected.
    object->GetTransform().LocalToGlobal(above, true, true, false, false);
    const Vector3 body = BodyPosition(object);
    EXPECT_NEAR(body.x, above.x, 1e-5f);
    EXPECT_NEAR(body.y, above.y, 1e-5f);
    EXPECT_GT(std::fabs(above.x), 0.99f) << "one unit up in the object's frame is sideways in the world";
    const dReal* offset = dGeomGetOffsetPosition(dBodyGetFirstGeom(dyn.GetBody()));
    EXPECT_NEAR(offset[0] + offset[1] + offset[2], 0.0, 1e-6) << "the part sits at the body's origin";
    // The second update uses the pose of an existing body. If the centre's offset were not taken
    // off again on the way back, the object would drift by one unit.
    Manager().Update(kStep);
    EXPECT_NEAR(Position(object).x, 0.0f, 1e-5f) << "the object stays where it was";
    EXPECT_NEAR(Position(object).y, 0.0f, 1e-5f);
}

// The largest float serves as a marker and not as a mass: it switches the body to kinematic and
// leaves the stored mass at 75, ready for later use.
TEST_F(DYNControllerTest, TheLargestMassTurnsKinematicAndAnotherMassTurnsItBack)
{
    Object* object = Place(1, Vector3());
    DYNController& dyn = Dyn(object);
    // Creating the body first clears the pending bits, so the check below sees just those that
    // SetMass raises.
    Manager().Update(kStep);
    dyn.SetMass(3.4028235e38f);
    EXPECT_TRUE(dyn.IsKinematic());
    EXPECT_EQ(dyn.GetMass(), 75.0f);
    // Masking both bits and comparing with one proves two things: the switch is pending and the
    // mass is not.
    EXPECT_EQ(dyn.GetChanges() & (DYNController::kChangeMass | DYNController::kChangeKinematicSwitch),
              DYNController::kChangeKinematicSwitch);
    Manager().Update(kStep);
    EXPECT_TRUE(dBodyIsKinematic(dyn.GetBody()));

    // An ordinary mass undoes the switch and is stored as well; the library's own mass is read to
    // show that both arrived.
    dyn.SetMass(10.0f);
    EXPECT_FALSE(dyn.IsKinematic());
    EXPECT_EQ(dyn.GetMass(), 10.0f);
    Manager().Update(kStep);
    EXPECT_FALSE(dBodyIsKinematic(dyn.GetBody()));
    dMass mass;
    dBodyGetMass(dyn.GetBody(), &mass);
    EXPECT_NEAR(mass.mass, 10.0, 1e-6);

    // Negative masses are raised to zero.
    dyn.SetMass(-3.0f);
    EXPECT_EQ(dyn.GetMass(), 0.0f);
}

TEST_F(DYNControllerTest, CollisionBitsAbove15ChangeNothing)
{
    DYNController dyn;
    dyn.SetCollisionCategoryBit(3, true);
    dyn.SetCollisionMaskBit(0, false);
    // Taken after the two valid calls, so that a bit raised by the out-of-range calls would show.
    const uint32_t changes = dyn.GetChanges();
    dyn.SetCollisionCategoryBit(20, true);
    dyn.SetCollisionMaskBit(16, true);
    // Bit 0 is set by default and bit 3 was added: 1 + 8 = 9. Shifting 20 into a 16-bit field must
    // not alter it.
    EXPECT_EQ(dyn.GetCategoryBits(), 0x9);
    EXPECT_EQ(dyn.GetCollideBits(), 0);
    EXPECT_EQ(dyn.GetChanges(), changes);
    EXPECT_FALSE(dyn.GetCollisionCategoryBit(20));
}

// ---- In the world ----

TEST_F(DYNControllerTest, ABodyWithoutDynamicsNeverMovesItsObject)
{
    // The last argument leaves dynamics off. The force and ten updates must then change neither
    // object nor body.
    Object* object = Place(1, Vector3(0, 5, 0), 0.5f, false);
    Dyn(object).AddForce(Vector3(0, 1000, 0));
    for (int i = 0; i < 10; ++i)
        Manager().Update(kStep);
    EXPECT_EQ(Position(object), Vector3(0, 5, 0));
    EXPECT_EQ(BodyVelocity(object), Vector3());
    EXPECT_EQ(BodyPosition(object), Vector3(0, 5, 0));
}

// After the first update the body has moved one step from the origin. The jump must replace both
// remembered positions; if the previous one stayed near 0, blending the two would show the object
// somewhere along the way.
TEST_F(DYNControllerTest, MovingTheObjectTeleportsTheBodyKeepingItsVelocity)
{
    Object* object = Place(1, Vector3());
    DYNController& dyn = Dyn(object);
    dyn.EnableGravity(false);
    dyn.SetLinearVelocity(Vector3(1, 0, 0));
    Manager().Update(kStep);
    object->GetTransform().SetTranslation(Vector3(10, 0, 0), kSpaceGlobal);
    object->Update(true);
    Manager().Update(kStep);
    EXPECT_EQ(dyn.GetPreviousPosition(), Vector3(10, 0, 0)) << "no smear across the jump";
    // The step after the jump starts from 10 with the old velocity of 1, so it adds one step's
    // length.
    EXPECT_NEAR(dyn.GetCurrentPosition().x, 10.0f + kStep, 1e-5f);
    EXPECT_NEAR(BodyVelocity(object).x, 1.0f, 1e-6f);
}

// Each row gives a starting velocity and what must be left of it after one step of 1/120 second.
TEST_F(DYNControllerTest, ReadBackDampsLimitsAndGuardsTheVelocity)
{
    // Damping takes 0.5 / 120 of the speed, leaving about 0.9958. The limit scales the whole
    // vector: (6, 8) has length 10, so a limit of 5 halves it to (3, 4). In the guard row y would
    // reach -8 / 120, about -0.067, below the floor at -0.01; the body is put back and loses its y
    // velocity but keeps x.
    struct Case
    {
        const char* name;
        Vector3 initial;
        std::function<void(DYNController&)> setUp;
        Vector3 expected;
        bool guarded;
    } cases[] = {
        {"damping", Vector3(1, 0, 0), [](DYNController& d) { d.SetLinearDamping(0.5f, 0, 0); },
         Vector3(1.0f - 0.5f / 120.0f, 0, 0), false},
        {"limit", Vector3(6, 8, 0), [](DYNController& d) { d.SetLinearSpeedLimit(5.0f); }, Vector3(3, 4, 0), false},
        {"guard box", Vector3(6, -8, 0),
         [](DYNController& d) {
             d.SetGuardBox(Vector3(-100, -0.01f, -100), Vector3(100, 100, 100));
             d.EnableGuardBox(true);
         },
         Vector3(6, 0, 0), true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Object* object = Place(1, Vector3());
        DYNController& dyn = Dyn(object);
        dyn.EnableGravity(false);
        dyn.SetLinearVelocity(c.initial);
        c.setUp(dyn);
        Manager().Update(kStep);
        Vector3 read;
        dyn.GetLinearVelocity(read, kSpaceGlobal);
        // The corrected velocity must be in both the controller and the library's body, or the
        // next step would start from the uncorrected one.
        for (const Vector3& v : {read, BodyVelocity(object)})
        {
            EXPECT_NEAR(v.x, c.expected.x, 1e-5f);
            EXPECT_NEAR(v.y, c.expected.y, 1e-5f);
        }
        if (c.guarded)
        {
            EXPECT_FLOAT_EQ(BodyPosition(object).y, -0.01f) << "put back on the box's floor";
        }
        // Empties the scene so that the next row can place object 1 again.
        m_scene->Unload();
    }
}

TEST_F(DYNControllerTest, ForcesWaitingForAStepAreSharedByTheFramesThatGathered)
{
    Object* object = Place(1, Vector3());
    DYNController& dyn = Dyn(object);
    dyn.EnableGravity(false);
    dyn.SetMass(1.0f);
    // Uses up exactly one step and creates the body, so the short frames below start with no time
    // left over.
    Manager().Update(kStep);
    dyn.AddForce(Vector3(3, 0, 0));
    Manager().Update(0.002f);
    dyn.AddForce(Vector3(6, 0, 0));
    Manager().Update(0.002f);
    // Two frames of 2 ms are shorter than a step of about 8.3 ms, so their forces, 3 and 6, are
    // still waiting.
    EXPECT_EQ(dyn.GetFramesWithoutStep(), 2);
    dyn.AddForce(Vector3(9, 0, 0));
    // The waiting time is now 19 ms, enough for two steps but not three. The divisor of the first
    // step is the two waiting frames plus this one.
    Manager().Update(0.015f);
    // Two steps: 18 / 3 in the first, 18 in the second, unit mass.
    EXPECT_NEAR(BodyVelocity(object).x, (6.0f + 18.0f) * kStep, 1e-5f);
    // The gathered force is spent by the steps and does not carry over into the next frame.
    EXPECT_EQ(dyn.GetForce(), Vector3());
}

// Both a starting spin and a torque are given, so neither way of turning may get through. A
// maximum angular speed of 0 holds the body still in the library.
TEST_F(DYNControllerTest, WithoutRotationsTheBodyCannotTurnNorTurnItsObject)
{
    Object* object = Place(1, Vector3());
    DYNController& dyn = Dyn(object);
    dyn.EnableGravity(false);
    dyn.EnableRotations(false);
    dyn.SetAngularVelocity(Vector3(0, 0, 5));
    dyn.AddTorque(Vector3(0, 50, 0));
    for (int i = 0; i < 5; ++i)
        Manager().Update(kStep);
    EXPECT_EQ(dBodyGetMaxAngularSpeed(dyn.GetBody()), 0.0);
    EXPECT_EQ(object->GetTransform().GetRotation(), Quaternion());
}

// After one step and then one and a half, two steps have run and half a step waits. The last
// positions are 1/120 and 2/120, so the object is shown at 1.5/120 = 0.0125.
TEST_F(DYNControllerTest, HalfAStepLeftOverShowsTheObjectHalfwayBetweenTheLastTwoSteps)
{
    Object* object = Place(1, Vector3());
    DYNController& dyn = Dyn(object);
    dyn.EnableGravity(false);
    dyn.SetLinearVelocity(Vector3(1, 0, 0));
    Manager().Update(kStep);
    Manager().Update(1.5f * kStep);
    const float previous = dyn.GetPreviousPosition().x;
    const float current = dyn.GetCurrentPosition().x;
    EXPECT_NEAR(current - previous, kStep, 1e-6f);
    EXPECT_NEAR(Position(object).x, (previous + current) / 2, 1e-6f);
}

// A zero mass or size reached the library's mass functions, which gave NaN
// poses or stopped the process on an internal check.
TEST_F(DYNControllerTest, ZeroMassAndSizesReachThePhysicsAsASmallMinimumWithAWarning)
{
    // Every row defines a body with no size; the mass row adds a mass of zero.
    struct Case
    {
        const char* name;
        std::function<void(DYNController&)> define;
    } cases[] = {
        {"sphere", [](DYNController& d) { d.CreateSphereBody(0); }},
        {"box", [](DYNController& d) { d.CreateBoxBody(Vector3(0, 0, 0)); }},
        {"capsule", [](DYNController& d) { d.CreateCapsuleBody(0, 0, DYNController::kAxisY); }},
        {"mass", [](DYNController& d) { d.CreateSphereBody(0); d.SetMass(0); }},
        {"composite", [](DYNController& d) {
             d.CreateCompositeBody();
             d.AddCompositeBodyBoxGeometry(Vector3(0, 1, 0), Vector3());
             d.FinalizeCompositeBody();
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Cleared for each row, so a warning from an earlier one cannot satisfy the check.
        LogCapture::Clear();
        Object* object = Place(7, Vector3(0, 1, 0), 0.0f);
        c.define(Dyn(object));
        for (int i = 0; i < 10; ++i)
            Manager().Update(kStep);
        EXPECT_TRUE(Finite(Position(object)));
        // Falling shows that the minimum gave a body that really moves, and not one that was
        // merely left out.
        EXPECT_LT(Position(object).y, 1.0f) << "it falls";
        EXPECT_TRUE(LogCapture::Contains('W', "object 7"));
        EXPECT_EQ(Dyn(object).GetShapeParameters()[0], 0.0f) << "the stored value stays";
        // Picks the mass row, the one name that starts with m. The minimum goes to the library
        // alone; the controller still reports 0.
        if (c.name[0] == 'm')
        {
            EXPECT_EQ(Dyn(object).GetMass(), 0.0f);
        }
        m_scene->Unload();
    }
}

// Values that were not numbers went from scripts straight into the body.
TEST_F(DYNControllerTest, NonFiniteForcesAndVelocitiesAreRefusedWithAWarning)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One finite component is included on purpose: x must not get through by itself, so the
    // velocity stays zero in full.
    const Vector3 bad(1, nan, std::numeric_limits<float>::infinity());
    Object* object = Place(3, Vector3());
    DYNController& dyn = Dyn(object);
    dyn.EnableGravity(false);
    Manager().Update(kStep);
    LogCapture::Clear();
    dyn.AddForce(bad);
    dyn.AddTorque(bad);
    dyn.AddLinearImpulse(bad);
    dyn.AddAngularImpulse(bad);
    dyn.SetLinearVelocity(bad);
    dyn.SetAngularVelocity(bad);
    // One warning for each of the six calls, none merged or dropped.
    EXPECT_EQ(LogCapture::Warnings().size(), 6u);
    EXPECT_TRUE(LogCapture::Contains('W', "object 3"));
    Manager().Update(kStep);
    EXPECT_EQ(BodyVelocity(object), Vector3());
    EXPECT_EQ(Position(object), Vector3());
}

// ---- Records ----

TEST_F(DYNControllerTest, ARecordGivesBackEverySavedFieldButTheAngularLimit)
{
    DYNController saved;
    saved.CreateCompositeBody();
    saved.AddCompositeBodySphereGeometry(Vector3(0, 1, 0), 0.5f);
    saved.AddCompositeBodyCapsuleGeometry(Vector3(1, 0, 0), 0.25f, 2.0f, DYNController::kAxisX);
    saved.SetOffset(Vector3(1, 2, 3));
    saved.EnableDynamics(true);
    saved.EnableGuardBox(true);
    saved.SetMass(12.0f);
    saved.SetFriction(0.3f);
    saved.SetSoftness(0.02f);
    saved.SetBounce(0.4f);
    saved.SetBounceThreshold(1.5f);
    saved.SetLinearDamping(0.1f, 0.2f, 0.3f);
    saved.SetAngularDamping(0.4f, 0.5f, 0.6f);
    saved.SetLinearSpeedLimit(42.0f);
    // Set to a value other than the default so that the two ways of duplicating differ: a record
    // loses it and gives 999, while Copy keeps 5.
    saved.SetAngularSpeedLimit(5.0f);
    saved.SetAutoIdleLinearThreshold(0.2f);
    saved.SetAutoIdleAngularThreshold(0.3f);
    saved.SetAutoIdleTime(2.0f);
    saved.SetGuardBox(Vector3(-1, -2, -3), Vector3(4, 5, 6));
    saved.SetCollisionCategoryBit(4, true);
    saved.SetCollisionMaskBit(0, false);
    const std::string bytes = SaveRecord(saved);

    DYNController loaded;
    ASSERT_TRUE(LoadRecord(loaded, bytes, Object::kRecordVersion));
    // Saving the loaded controller again must give the same bytes, which catches a field read
    // wrongly or in the wrong order even if it has no check below.
    EXPECT_EQ(SaveRecord(loaded), bytes);
    EXPECT_EQ(loaded.GetBodyType(), DYNController::kBodyTypeComposite);
    ASSERT_EQ(loaded.GetCompositeGeometryCount(), 2u);
    EXPECT_EQ(loaded.GetCompositeGeometryAt(1).offset, Vector3(1, 0, 0));
    EXPECT_EQ(loaded.GetFlags(), saved.GetFlags());
    EXPECT_EQ(loaded.GetMass(), 12.0f);
    EXPECT_EQ(loaded.GetAngularDamping(), Vector3(0.4f, 0.5f, 0.6f));
    EXPECT_EQ(loaded.GetGuardBoxMax(), Vector3(4, 5, 6));
    // Default bit 0 plus bit 4: 1 + 16 = 0x11.
    EXPECT_EQ(loaded.GetCategoryBits(), 0x11);
    EXPECT_EQ(loaded.GetCollideBits(), 0);
    EXPECT_EQ(loaded.GetAngularSpeedLimit(), 999.0f) << "not in the record";
    // Loading raises every bit, so the whole state goes to the body afresh.
    EXPECT_EQ(loaded.GetChanges(), 0xFFFFFFFFu);

    DYNController copied;
    ASSERT_TRUE(copied.Copy(&saved));
    EXPECT_EQ(SaveRecord(copied), bytes);
    EXPECT_EQ(copied.GetAngularSpeedLimit(), 5.0f);
    EXPECT_FALSE(copied.Copy(nullptr));
}

TEST_F(DYNControllerTest, OldRecordVersionsKeepWhatTheyDoNotHold)
{
    DYNController saved;
    saved.CreateSphereBody(3.0f);
    saved.SetMass(3.4028235e38f);
    saved.SetFriction(0.5f);
    saved.SetCollisionCategoryBit(2, true);
    const std::string bytes = SaveRecord(saved);

    DYNController v30;
    // Version 30 takes nothing from the section and the defaults stay, yet the load succeeds and,
    // as LoadRecord checks, the cursor still ends behind the section.
    ASSERT_TRUE(LoadRecord(v30, bytes, 30));
    EXPECT_EQ(v30.GetBodyType(), DYNController::kBodyTypeNone);
    EXPECT_EQ(v30.GetFriction(), 1.0f);
    EXPECT_EQ(v30.GetChanges(), 0xF9FFFFFFu);

    DYNController v49;
    // Version 49 reads friction but not the collision bits: the saved value was 1 + 4 = 5, and the
    // default 1 remains.
    ASSERT_TRUE(LoadRecord(v49, bytes, 49));
    EXPECT_EQ(v49.GetFriction(), 0.5f);
    EXPECT_EQ(v49.GetCategoryBits(), 1);
    EXPECT_TRUE(v49.IsKinematic()) << "the largest mass reads as kinematic";

    DYNController cut;
    // The length is given because the second byte is zero and would otherwise end the string. A
    // record cut this short must make Load fail.
    EXPECT_FALSE(LoadRecord(cut, std::string("\x02\x00", 2), Object::kRecordVersion));
}

// Goes through the object's own Save, LoadWithHeader and Copy, showing that each carries the
// controller along and creates one in an object that was made without it being set up here.
TEST_F(DYNControllerTest, AnObjectRecordAndAnObjectCopyCarryTheController)
{
    Object* object = Place(1, Vector3(), 1.5f);
    Dyn(object).SetBounce(0.7f);
    File file;
    ASSERT_TRUE(file.OpenForSave("/dev/null", true, 256));
    ASSERT_TRUE(object->Save(file));
    WriteHomeFile("object.bin", std::string(reinterpret_cast<const char*>(file.GetData()), file.GetSize()));
    file.Close();
    File in;
    ASSERT_TRUE(in.OpenForLoad((m_home + "object.bin").c_str(), true, "", false, 0, false));
    Object* loaded = New();
    ASSERT_TRUE(loaded->LoadWithHeader(in));
    ASSERT_NE(loaded->GetDYNController(), nullptr);
    EXPECT_EQ(Dyn(loaded).GetBounce(), 0.7f);
    EXPECT_EQ(Dyn(loaded).GetShapeParameters()[0], 1.5f);

    Object* copy = New();
    ASSERT_TRUE(copy->Copy(*object, false));
    EXPECT_EQ(Dyn(copy).GetBounce(), 0.7f);
    EXPECT_EQ(Dyn(copy).GetBodyType(), DYNController::kBodyTypeSphere);
    // Objects made with New are released by the test itself.
    loaded->Release();
    copy->Release();
}

} // namespace
