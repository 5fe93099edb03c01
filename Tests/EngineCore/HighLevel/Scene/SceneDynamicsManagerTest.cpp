/*
 * Checks how the dynamics manager splits frame time into fixed steps of an ODE world, which
 * settings reach that world, how two surfaces are mixed and which pairs of bodies get contacts.
 * The number of steps is read back from the speed of a body in free fall. The contact tests share
 * a fixture of two overlapping spheres on a plane and look at the contacts each controller kept
 * from the last step. The last test runs ODE by hand next to the manager and compares the height
 * of a ball frame by frame.
 */
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "DynamicsFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace Orrery::EngineCore;
using DynamicsFixture::kStep;

namespace {

class SceneDynamicsManagerTest : public DynamicsFixture::Test
{
protected:
    // Steps run so far by a body falling freely from rest: v = g n dt.
    int FallSteps(Object* object) { return static_cast<int>(std::lround(-BodyVelocity(object).y / (9.81 * kStep))); }
    // A falling body made by one frame of one step.
    Object* PlaceFalling()
    {
        // From a height of 100 the body stays in free fall for the whole test: about 120 steps,
        // one second, take it down only some 5 units.
        Object* object = Place(1, Vector3(0, 100, 0));
        // This step is already in the count that FallSteps gives, so tests subtract 1 from it or
        // expect 61 where 60 more steps have run.
        Manager().Update(kStep);
        EXPECT_EQ(FallSteps(object), 1);
        return object;
    }
};

TEST_F(SceneDynamicsManagerTest, FrameTimesRunWholeStepsAndKeepTheRemainder)
{
    // A step is 1/120 s. Half a second gives 60 steps; 3 seconds are cut to one second, 120 steps;
    // 0.0125 s is a step and a half, so one runs and the half stays in the accumulator.
    struct Case
    {
        float frameTime;
        int steps;
    } cases[] = {{0.5f, 60}, {3.0f, 120}, {1e-6f, 0}, {0.0125f, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.frameTime);
        Object* object = PlaceFalling();
        const float before = Manager().GetAccumulator();
        Manager().Update(c.frameTime);
        EXPECT_EQ(FallSteps(object) - 1, c.steps);
        if (c.steps == 0)
        {
            EXPECT_EQ(Manager().GetAccumulator(), before) << "a frame that short changes nothing";
        }
        EXPECT_GE(Manager().GetAccumulator(), 0.0f);
        EXPECT_LT(Manager().GetAccumulator(), kStep);
        // Removes the falling object, so that the next case can place a new one with the same id.
        m_scene->Unload();
    }
}

TEST_F(SceneDynamicsManagerTest, WithoutControllersTheAccumulatorStaysZero)
{
    // Five frames of 0.003 s add up to more than one step, yet nothing is saved up while there is
    // no controller to move.
    for (int i = 0; i < 5; ++i)
        Manager().Update(0.003f);
    EXPECT_EQ(Manager().GetAccumulator(), 0.0f);
}

TEST_F(SceneDynamicsManagerTest, AFrameShorterThanAStepCountsForTheActiveControllers)
{
    Object* object = PlaceFalling();
    Manager().Update(0.005f);
    EXPECT_EQ(FallSteps(object), 1);
    EXPECT_EQ(Dyn(object).GetFramesWithoutStep(), 1);
    // 0.005 + 0.005 = 0.01 s passes the step of about 0.0083 s, so one step runs and the count of
    // frames without a step goes back to 0.
    Manager().Update(0.005f);
    EXPECT_EQ(FallSteps(object), 2);
    EXPECT_EQ(Dyn(object).GetFramesWithoutStep(), 0);
}

// A frame time that was not a number passed the "too short" test and left
// the accumulator NaN, so the scene never stepped again.
TEST_F(SceneDynamicsManagerTest, ANonFiniteFrameTimeOrStepIsIgnored)
{
    Object* object = PlaceFalling();
    Manager().Update(std::numeric_limits<float>::quiet_NaN());
    Manager().Update(std::numeric_limits<float>::infinity());
    Manager().SetTimeStep(std::numeric_limits<float>::quiet_NaN());
    // With a step that is not a number this half second is dropped, not saved up. The 61 below is
    // the first step plus the 60 of the last update alone.
    Manager().Update(0.5f);
    Manager().SetTimeStep(kStep);
    EXPECT_EQ(Manager().GetAccumulator(), 0.0f);
    Manager().Update(0.5f);
    EXPECT_EQ(FallSteps(object), 61);
}

TEST_F(SceneDynamicsManagerTest, SettersBoundIterationsAndGravityReachesTheWorldOnlyWhenItChanges)
{
    // Pairs of the value set and the value read back: the range is 1 to 100, so 0 becomes 1 and
    // 500 becomes 100.
    const uint32_t iterations[][2] = {{0, 1}, {1, 1}, {50, 50}, {100, 100}, {500, 100}};
    for (const auto& c : iterations)
    {
        Manager().SetIterationsPerStep(c[0]);
        EXPECT_EQ(Manager().GetIterationsPerStep(), c[1]) << c[0];
    }
    Manager().SetTimeStep(1e-7f);
    EXPECT_EQ(Manager().GetTimeStep(), 1e-7f) << "stored unbounded";

    dVector3 gravity;
    // Gravity is changed behind the manager's back. If SetGravity passed on a value equal to the
    // one it holds, the 1, 2, 3 set here would be overwritten.
    dWorldSetGravity(Manager().GetWorld(), 1, 2, 3);
    Manager().SetGravity(Vector3(0.0f, -9.81f, 0.0f));
    dWorldGetGravity(Manager().GetWorld(), gravity);
    EXPECT_EQ(gravity[0], 1) << "the same gravity makes no call";
    Manager().SetGravity(Vector3(0.0f, -2.0f, 0.0f));
    dWorldGetGravity(Manager().GetWorld(), gravity);
    EXPECT_FLOAT_EQ(gravity[1], -2.0f);
    EXPECT_EQ(Manager().GetGravity(), Vector3(0.0f, -2.0f, 0.0f));

    // Reset brings back the default step, iterations and gravity, and hands the gravity to the
    // world as well.
    Manager().Reset();
    dWorldGetGravity(Manager().GetWorld(), gravity);
    EXPECT_FLOAT_EQ(gravity[1], -9.81f);
    EXPECT_EQ(Manager().GetTimeStep(), kStep);
    EXPECT_EQ(Manager().GetIterationsPerStep(), 10u);
}

TEST_F(SceneDynamicsManagerTest, SurfacesMixFrictionAndThresholdByMinimumBounceAndSoftnessByMaximum)
{
    DYNController a, b;
    a.SetFriction(0.2f);
    b.SetFriction(1.0f);
    a.SetBounce(0.1f);
    b.SetBounce(0.5f);
    a.SetBounceThreshold(3.0f);
    b.SetBounceThreshold(2.0f);
    // b keeps its default softness, which is lower, so the larger value comes from a.
    a.SetSoftness(0.01f);
    SceneDynamicsManager::SurfaceParameters s;
    ASSERT_TRUE(SceneDynamicsManager::MixSurface(&a, &b, s));
    // Friction is min(0.2, 1.0) and the threshold min(3, 2), while bounce is max(0.1, 0.5): the
    // more slippery and the livelier side win.
    EXPECT_EQ(s.friction, 0.2f);
    EXPECT_EQ(s.bounce, 0.5f);
    EXPECT_EQ(s.bounceThreshold, 2.0f);
    EXPECT_EQ(s.softness, 0.01f);
    ASSERT_TRUE(SceneDynamicsManager::MixSurface(nullptr, &b, s));
    EXPECT_EQ(s.friction, 1.0f) << "against static geometry its own values";
    // With no controller on either side there are no values to mix, and the call reports it.
    EXPECT_FALSE(SceneDynamicsManager::MixSurface(nullptr, nullptr, s));
}

// Two spheres that overlap, the first resting on a static plane.
class SceneDynamicsContactTest : public SceneDynamicsManagerTest
{
protected:
    void SetUp() override
    {
        SceneDynamicsManagerTest::SetUp();
        m_plane = dCreatePlane(Manager().GetSpace(), 0, 1, 0, 0);
        // The radius is 0.5, so centres 0.8 apart overlap by 0.2, and a height of 0.4 sinks each
        // sphere 0.1 into the plane. With gravity off the contacts come from this placement and
        // not from a fall.
        m_a = Place(1, Vector3(0, 0.4f, 0));
        m_b = Place(2, Vector3(0.8f, 0.4f, 0));
        for (Object* object : {m_a, m_b})
        {
            Dyn(object).EnableCollisions(true);
            Dyn(object).EnableGravity(false);
        }
    }
    void TearDown() override
    {
        // The plane lives in the manager's space, so it has to be destroyed while that space still
        // exists.
        dGeomDestroy(m_plane);
        SceneDynamicsManagerTest::TearDown();
    }
    uint32_t Count(Object* object) { return Dyn(object).GetLastCollisionContactCount(); }
    // Null for other asks for a contact with something that has no object, such as the plane.
    bool Touches(Object* object, Object* other)
    {
        for (uint32_t i = 0; i < Count(object); ++i)
        {
            if (Dyn(object).GetLastCollisionContactObjectAt(i) == other)
                return true;
        }
        return false;
    }

    dGeomID m_plane = nullptr;
    Object* m_a = nullptr;
    Object* m_b = nullptr;
};

TEST_F(SceneDynamicsContactTest, AwakeBodiesTouchEachOtherAndTheGroundWithOppositeNormals)
{
    Manager().Update(kStep);
    EXPECT_TRUE(Touches(m_a, m_b));
    EXPECT_TRUE(Touches(m_b, m_a));
    EXPECT_TRUE(Touches(m_a, nullptr)) << "the plane carries no object";
    // Each controller keeps its own copy of the contact, with the normal seen from its side. The
    // centres differ only in x, so the normal lies almost wholly along x.
    Vector3 na, nb;
    for (uint32_t i = 0; i < Count(m_a); ++i)
    {
        if (Dyn(m_a).GetLastCollisionContactObjectAt(i) == m_b)
            Dyn(m_a).GetLastCollisionContactNormalAt(i, na);
    }
    for (uint32_t i = 0; i < Count(m_b); ++i)
    {
        if (Dyn(m_b).GetLastCollisionContactObjectAt(i) == m_a)
            Dyn(m_b).GetLastCollisionContactNormalAt(i, nb);
    }
    EXPECT_NEAR(na.x, -nb.x, 1e-6f);
    EXPECT_GT(std::fabs(na.x), 0.9f);
    EXPECT_EQ(Dyn(m_a).GetLastCollisionTime(), 0.0f);
}

TEST_F(SceneDynamicsContactTest, IdleBodiesMakeContactsOnlyWhenAnAwakeOneTouchesThem)
{
    Dyn(m_a).SetIdle(true);
    Dyn(m_b).SetIdle(true);
    Manager().Update(kStep);
    EXPECT_EQ(Count(m_a), 0u) << "idle against idle and idle on the ground";
    EXPECT_EQ(Count(m_b), 0u);

    // One awake partner is enough for a contact, and the idle body records it too. The plane does
    // not count as awake, so idle against ground still gives none.
    Dyn(m_b).SetIdle(false);
    Manager().Update(kStep);
    EXPECT_TRUE(Touches(m_a, m_b));
    EXPECT_FALSE(Touches(m_a, nullptr)) << "the idle body still ignores the ground";
}

TEST_F(SceneDynamicsContactTest, BodiesJoinedByAJointDoNotCollide)
{
    Manager().Update(kStep);
    // The joint is in no group, so the test has to destroy it itself, before the bodies and the
    // world go.
    dJointID hinge = dJointCreateHinge(Manager().GetWorld(), nullptr);
    dJointAttach(hinge, Dyn(m_a).GetBody(), Dyn(m_b).GetBody());
    Manager().Update(kStep);
    EXPECT_FALSE(Touches(m_a, m_b));
    // The contact with the ground shows that collisions are still on and only the joined pair is
    // left out.
    EXPECT_TRUE(Touches(m_a, nullptr));
    dJointDestroy(hinge);
}

TEST_F(SceneDynamicsContactTest, TheContactCountHoldsThroughFramesWithoutStepsAndClearsOnAStepWithout)
{
    Manager().Update(kStep);
    const uint32_t count = Count(m_a);
    ASSERT_GT(count, 0u);
    // Too short for a step: the contacts of the last step stay, and the time since the last
    // collision does not advance.
    Manager().Update(0.001f);
    EXPECT_EQ(Count(m_a), count);
    EXPECT_EQ(Dyn(m_a).GetLastCollisionTime(), 0.0f);
    for (Object* object : {m_a, m_b})
        Dyn(object).EnableCollisions(false);
    // Now a step does run, finds no contact, clears the list and lets the time since the last
    // collision grow.
    Manager().Update(kStep);
    EXPECT_EQ(Count(m_a), 0u);
    EXPECT_GT(Dyn(m_a).GetLastCollisionTime(), 0.0f);
}

// A contact kept the other object's address, which dangled once the object
// was destroyed.
TEST_F(SceneDynamicsContactTest, AContactWithAnObjectDestroyedSinceReadsAsNone)
{
    Manager().Update(kStep);
    ASSERT_TRUE(Touches(m_a, m_b));
    // Taken before the removal, because the pointer can't be used to ask for it afterwards.
    const uint32_t serial = m_b->GetSerialNumber();
    EXPECT_TRUE(m_scene->RemoveObject(m_b, true));
    // If something still held the object, the check below would not be testing a destroyed one.
    ASSERT_FALSE(Alive(serial));
    for (uint32_t i = 0; i < Count(m_a); ++i)
        EXPECT_EQ(Dyn(m_a).GetLastCollisionContactObjectAt(i), nullptr);
}

// The library itself, with the same world, body and contact surface, is the
// oracle of a sphere that falls onto the ground and comes to rest.
TEST_F(SceneDynamicsManagerTest, ASphereFallsAndLandsAsTheLibraryAloneMakesIt)
{
    dGeomID plane = dCreatePlane(Manager().GetSpace(), 0, 1, 0, 0);
    Object* ball = Place(1, Vector3(0, 3, 0));
    Dyn(ball).EnableCollisions(true);

    struct Raw
    {
        dWorldID world;
        dJointGroupID group;
    } raw;
    // This world has to repeat the manager's settings for the comparison to mean anything: the
    // same gravity, 10 iterations, and a ball with radius 0.5 at the same height.
    raw.world = dWorldCreate();
    dWorldSetGravity(raw.world, 0, -9.81f, 0);
    dWorldSetContactSurfaceLayer(raw.world, 0.001);
    dWorldSetQuickStepNumIterations(raw.world, 10);
    dSpaceID space = dHashSpaceCreate(nullptr);
    raw.group = dJointGroupCreate(0);
    dCreatePlane(space, 0, 1, 0, 0);
    dBodyID body = dBodyCreate(raw.world);
    dMass mass;
    dMassSetSphereTotal(&mass, 75, 0.5);
    dBodySetMass(body, &mass);
    dBodySetPosition(body, 0, 3, 0);
    dGeomSetBody(dCreateSphere(space, 0.5), body);
    auto near = [](void* data, dGeomID g1, dGeomID g2) {
        Raw& r = *static_cast<Raw*>(data);
        dContact contacts[16];
        // Surface fields that are not set below must be zero. Bounce mode is on, but bounce itself
        // stays 0, so no rebound is added.
        std::memset(contacts, 0, sizeof(contacts));
        // ODE writes geoms into an array of whole dContact records, so the stride is the size of
        // the record, not of the geom inside it.
        const int n = dCollide(g1, g2, 16, &contacts[0].geom, sizeof(dContact));
        for (int i = 0; i < n; ++i)
        {
            contacts[i].surface.mode = dContactBounce | dContactSoftCFM | dContactApprox1;
            contacts[i].surface.mu = 1.0;
            contacts[i].surface.soft_cfm = 1e-5f;
            dJointAttach(dJointCreateContact(r.world, r.group, &contacts[i]), dGeomGetBody(g1), dGeomGetBody(g2));
        }
    };

    double worst = 0.0;
    for (int frame = 1; frame <= 240; ++frame)
    {
        Manager().Update(kStep);
        // Contacts are made before the step so that they act in it, and emptied after it;
        // otherwise joints from old frames would pile up.
        dSpaceCollide(space, &raw, near);
        dWorldQuickStep(raw.world, kStep);
        dJointGroupEmpty(raw.group);
        worst = std::max(worst, std::fabs(dBodyGetPosition(body)[1] - BodyPosition(ball).y));
        if (frame == 30)
        {
            // Semi-implicit Euler: y = y0 - g dt² n (n + 1) / 2 before landing.
            const double expected = 3.0 - 9.81 * kStep * kStep * 30 * 31 / 2;
            EXPECT_NEAR(BodyPosition(ball).y, expected, 1e-4);
        }
    }
    EXPECT_LT(worst, 1e-3);
    EXPECT_NEAR(BodyPosition(ball).y, 0.5f, 0.01f) << "resting on the ground";
    EXPECT_NEAR(Position(ball).y, BodyPosition(ball).y, 0.02f);
    // The joints go before the world they were made in. The raw plane and sphere are destroyed
    // with their space.
    dJointGroupDestroy(raw.group);
    dSpaceDestroy(space);
    dWorldDestroy(raw.world);
    dGeomDestroy(plane);
}

} // namespace
