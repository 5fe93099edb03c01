/*
 * Checks what an object does in a frame and in an update: which controllers and attributes it
 * calls and in what order, when bounding volumes are recomputed, and how distance fades advance.
 * StartTrace and StopTrace bracket the calls under test and give them back as strings, where a hex
 * suffix is the type bit of the attributes called, such as 0x2 for the group. Most objects get one
 * update before tracing, because a new object still has changes pending that would add calls. The
 * box tests build on the unit cube that an object without any box falls back to.
 */
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "MathOracle.h"
#include "ObjectFixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Orrery::EngineCore;

namespace {

// Comparing whole lists checks the order and the number of calls together, so an extra or repeated
// call fails too.
typedef std::vector<std::string> FrameCalls;

class ObjectFrameTest : public ObjectFixture::Test
{
};

TEST_F(ObjectFrameTest, AFrameRunsTheControllersInTheirOrderButNotDynamics)
{
    // 0x3FF sets the ten lowest type bits, camera 0x1 up to projector 0x200, yet just the
    // attributes of 0x8 get a frame call.
    Object* object = New(0x3FF);
    // The controllers are created in another order than the one expected below, so the order of a
    // frame can't come from the order of creation.
    ASSERT_TRUE(object->CreateDYNController());
    ASSERT_TRUE(object->CreateAIController());
    ASSERT_TRUE(object->CreateSoundController());
    ASSERT_TRUE(object->CreateAnimController());
    ASSERT_TRUE(object->CreateNAVController());
    StartTrace();
    object->RunOneFrame(0.1f, nullptr);
    EXPECT_EQ(StopTrace(), FrameCalls({"NAVController::Update", "SoundController::RunOneFrame", "AnimController::Update",
                                       "AIController::Update", "OnObjectRunOneFrame:0x8"}));

    // Without controllers, and with types that have no work per frame, nothing at all is called.
    Object* bare = New(Object::kTypeCamera | Object::kTypeShape);
    StartTrace();
    bare->RunOneFrame(0.1f, object);
    EXPECT_EQ(StopTrace(), FrameCalls());
    bare->Release();
    object->Release();
}

TEST_F(ObjectFrameTest, AnUpdateTellsTheAttributesThenSoundThenDynamics)
{
    Object* object = New(Object::kTypeCamera | Object::kTypeProjector);
    ASSERT_TRUE(object->CreateDYNController());
    ASSERT_TRUE(object->CreateSoundController());
    // Uses up the changes pending since creation; otherwise the next Update(false) would find work
    // and return true.
    object->Update(false);
    StartTrace();
    // With nothing changed this adds nothing to the trace, so the calls below come from the forced
    // update. Volumes are recomputed last, after everyone was told, and the camera isn't asked for
    // a box.
    EXPECT_FALSE(object->Update(false));
    EXPECT_TRUE(object->Update(true));
    EXPECT_EQ(StopTrace(),
              FrameCalls({"OnObjectUpdate:0x1", "OnObjectUpdate:0x200", "SoundController::OnObjectUpdate",
                          "DYNController::NotifyObjectUpdated", "GetBoundingBox:0x200"}));
    object->Release();
}

// Stale volumes of an object that did not move are recomputed without an
// update notification, and only once.
TEST_F(ObjectFrameTest, AnUpdateRecomputesStaleVolumesOfAnObjectThatDidNotMove)
{
    Object* object = New(Object::kTypeProjector);
    object->Update(false);
    // Marks the volumes stale while the transform stays as it was, so Update has boxes to
    // recompute but no move to report.
    object->InvalidateBoundingVolumesInternal(false, false);
    StartTrace();
    EXPECT_FALSE(object->Update(false));
    EXPECT_FALSE(object->Update(false));
    // Two updates but one request: the first clears the stale flag and the second finds nothing to
    // do.
    EXPECT_EQ(StopTrace(), FrameCalls({"GetBoundingBox:0x200"}));
    EXPECT_EQ(object->GetState() & Object::kStateBoundingVolumesStale, 0u);
    object->Release();
}

TEST_F(ObjectFrameTest, BoxesAreAskedForInTheirOrderAndCameraAndColliderGiveNone)
{
    Object* object = New(0x3FF);
    StartTrace();
    object->ComputeBoundingVolumes();
    // Eight of the ten kinds are asked; 0x1 and 0x80, camera and collider, are missing. The order
    // isn't that of the bits, and it matters because it decides which box comes first and which
    // all-zero ones are skipped after it.
    EXPECT_EQ(StopTrace(), FrameCalls({"GetBoundingBox:0x10", "GetBoundingBox:0x40", "GetBoundingBox:0x2",
                                       "GetBoundingBox:0x20", "GetBoundingBox:0x4", "GetBoundingBox:0x100",
                                       "GetBoundingBox:0x200", "GetBoundingBox:0x8"}));
    object->Release();
}

TEST_F(ObjectFrameTest, WithoutABoxAnObjectIsAUnitCubeAroundItsGlobalPosition)
{
    // Every attribute kind but group, reflector and projector (whose plane and
    // frustum always give a box).
    for (uint32_t typeMask : {0u, uint32_t(Object::kTypeCamera), uint32_t(Object::kTypeCollider), 0xFDu})
    {
        SCOPED_TRACE(typeMask);
        Object* object = New(typeMask);
        // The length of (1, -2, 2) is the root of 1 + 4 + 4, so the distance checked below is a
        // round 3.
        object->GetTransform().SetTranslation(Vector3(1.0f, -2.0f, 2.0f), kSpaceParent);
        object->InvalidateBoundingVolumesInternal(true, true);
        object->UpdateBoundingVolumes();
        // The cube reaches half a unit to each side of the position, for example from 1 - 0.5 to 1
        // + 0.5 in x.
        EXPECT_EQ(object->GetBoundingBox().min, Vector3(0.5f, -2.5f, 1.5f));
        EXPECT_EQ(object->GetBoundingBox().max, Vector3(1.5f, -1.5f, 2.5f));
        EXPECT_EQ(object->GetBoundingSphere().center, Vector3(1.0f, -2.0f, 2.0f));
        // The sphere goes through the cube's corners: half its diagonal is the root of 0.75, about
        // 0.866.
        EXPECT_NEAR(object->GetBoundingSphere().radius, 0.8660254f, 1e-6f);
        EXPECT_NEAR(object->GetSphereCenterDistance(), 3.0f, 1e-6f);
        EXPECT_EQ(object->GetState() & Object::kStateBoundingVolumesStale, 0u);
        object->Release();
    }
}

// The attributes after the group answer all-zero boxes; taken in, they would
// stretch the box to the world origin.
TEST_F(ObjectFrameTest, AllZeroBoxesAfterTheFirstBoxAreIgnored)
{
    Object* group = New(Object::kTypeGroup | Object::kTypeSensor | Object::kTypeLight | Object::kTypeSfx);
    Object* child = New();
    child->GetTransform().SetTranslation(Vector3(6.0f, 7.0f, 8.0f), kSpaceParent);
    ASSERT_TRUE(group->GetGroupAttributes()->AddChild(child, false, -1));
    group->UpdateBoundingVolumes();
    // This is the child's cube, 6 - 0.5 to 6 + 0.5 in x. An all-zero box taken in would pull the
    // minimum down to (0, 0, 0).
    EXPECT_EQ(group->GetBoundingBox().min, Vector3(5.5f, 6.5f, 7.5f));
    EXPECT_EQ(group->GetBoundingBox().max, Vector3(6.5f, 7.5f, 8.5f));
    child->Release();
    group->Release();
}

TEST_F(ObjectFrameTest, AGroupWhoseChildMovedReportsTheMoveAndRecomputes)
{
    Object* group = New(Object::kTypeGroup);
    Object* child = New();
    ASSERT_TRUE(group->GetGroupAttributes()->AddChild(child, false, -1));
    group->Update(false);
    EXPECT_FALSE(group->Update(false));
    // Only the child's transform is touched; the group has to learn of it through the hierarchy.
    child->GetTransform().SetTranslation(Vector3(0.0f, 10.0f, 0.0f), kSpaceParent);
    StartTrace();
    EXPECT_TRUE(group->Update(false));
    EXPECT_EQ(StopTrace(), FrameCalls({"OnObjectUpdate:0x2", "GetBoundingBox:0x2"}));
    // The child's cube around y = 10 starts at 9.5, which shows that the group's box was
    // recomputed in the same update.
    EXPECT_EQ(group->GetBoundingBox().min, Vector3(-0.5f, 9.5f, -0.5f));
    EXPECT_FALSE(group->Update(false));
    child->Release();
    group->Release();
}

// World boxes of children under rotated, scaled parents, against GLM (whose
// quaternions turn column vectors: hence the conjugate).
TEST_F(ObjectFrameTest, AChildsBoxSitsAtItsPlaceUnderATurnedScaledParent)
{
    // The fixed seed gives the same eight placements on each run, so a failing round can be
    // repeated.
    MathOracle::Random random(24);
    for (int round = 0; round < 8; ++round)
    {
        SCOPED_TRACE(round);
        Object* parent = New(Object::kTypeGroup);
        Object* child = New();
        const Vector3 at = random.InBox(5.0f);
        const Quaternion turn = random.UnitQuaternion();
        const Vector3 scale = random.Scale(false);
        const Vector3 local = random.InBox(3.0f);
        parent->GetTransform().SetTranslation(at, kSpaceParent);
        parent->GetTransform().SetRotation(turn, kSpaceParent);
        parent->GetTransform().SetScale(scale);
        child->GetTransform().SetTranslation(local, kSpaceParent);
        // Adding with false leaves the child's translation as it is, now read relative to the
        // parent, which is why the expected point below is world times local.
        ASSERT_TRUE(parent->GetGroupAttributes()->AddChild(child, false, -1));
        // The child gets no update of its own; the forced one on the parent must reach it before
        // its sphere is read.
        parent->Update(true);

        // Read from right to left for a column vector: scale first, then turn, then move. Another
        // order would put the child elsewhere.
        const glm::mat4 world = glm::translate(glm::mat4(1.0f), glm::vec3(at.x, at.y, at.z)) *
                                glm::mat4_cast(glm::quat(turn.w, -turn.x, -turn.y, -turn.z)) *
                                glm::scale(glm::mat4(1.0f), glm::vec3(scale.x, scale.y, scale.z));
        const glm::vec4 expected = world * glm::vec4(local.x, local.y, local.z, 1.0f);
        // A child without a box is a cube around its global position, so the sphere's center is
        // that position.
        const Vector3 center = child->GetBoundingSphere().center;
        EXPECT_NEAR(center.x, expected.x, 1e-4f);
        EXPECT_NEAR(center.y, expected.y, 1e-4f);
        EXPECT_NEAR(center.z, expected.z, 1e-4f);
        // As the only child, it alone makes up the parent's box, so the two must match exactly and
        // not just nearly.
        EXPECT_EQ(parent->GetBoundingBox().min, child->GetBoundingBox().min);
        EXPECT_EQ(parent->GetBoundingBox().max, child->GetBoundingBox().max);
        child->Release();
        parent->Release();
    }
}

// One step of 0.1 from a given fade state. The sign of the timer is the direction and its size the
// time spent: fading in, opacity is timer / fadeTime; fading out, it is 1 - |timer| / fadeTime. A
// timer of -0.3 with a fade time of 0.5 thus gives 0.4.
struct FadeCase
{
    const char* name;
    float fadeTime;
    float timer;
    float opacity;
    float distance; // near 10, far 20
    float expectedTimer;
    float expectedOpacity;
};

TEST_F(ObjectFrameTest, DistanceFadesAdvanceBySteps)
{
    // Nearer than 10 the object fades in, beyond 20 it fades out, and between them a fade goes on
    // in the direction it had. Turning round starts afresh: from -0.2 the timer goes to 0.1, so
    // opacity jumps from 0.6 to 0.2. The timer stops at the fade time, so 0.45 + 0.1 gives 0.5.
    // With a fade time of 0 the timer stays put and opacity switches at once.
    const FadeCase cases[] = {
        {"inside starts fading in", 0.5f, 0.0f, 0.0f, 5.0f, 0.1f, 0.2f},
        {"inside completes", 0.5f, 0.45f, 0.9f, 5.0f, 0.5f, 1.0f},
        {"inside stays shown", 0.5f, 0.5f, 1.0f, 5.0f, 0.5f, 1.0f},
        {"inside restarts a fade-out from hidden", 0.5f, -0.2f, 0.6f, 5.0f, 0.1f, 0.2f},
        {"between keeps shown", 0.5f, 0.5f, 1.0f, 15.0f, 0.5f, 1.0f},
        {"between completes a fade-in", 0.5f, 0.2f, 0.4f, 15.0f, 0.3f, 0.6f},
        {"between completes a fade-out", 0.5f, -0.2f, 0.6f, 15.0f, -0.3f, 0.4f},
        {"beyond starts fading out", 0.5f, 0.5f, 1.0f, 25.0f, -0.1f, 0.8f},
        {"beyond restarts a fade-in from shown", 0.5f, 0.2f, 0.4f, 25.0f, -0.1f, 0.8f},
        {"beyond stays hidden", 0.5f, -0.5f, 0.0f, 25.0f, -0.5f, 0.0f},
        {"no fade time inside shows", 0.0f, 0.3f, 0.0f, 5.0f, 0.3f, 1.0f},
        {"no fade time between holds", 0.0f, 0.3f, 0.7f, 15.0f, 0.3f, 0.7f},
        {"no fade time beyond hides", 0.0f, 0.3f, 1.0f, 25.0f, 0.3f, 0.0f},
    };
    Object* object = New();
    object->SetFlags(Object::kFlagDistanceClipping);
    object->SetClippingDistances(10.0f, 20.0f);
    for (const FadeCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case sets the whole fade state, so one object can serve them all without a case
        // leaning on the one before.
        object->SetFadeTime(c.fadeTime);
        object->SetFadeTimer(c.timer);
        object->SetFadeOpacity(c.opacity);
        object->UpdateDistanceFade(c.distance, 0.1f);
        EXPECT_NEAR(object->GetFadeTimer(), c.expectedTimer, 1e-6f);
        EXPECT_NEAR(object->GetFadeOpacity(), c.expectedOpacity, 1e-6f);
    }
    object->Release();
}

TEST_F(ObjectFrameTest, AFadeInFromHiddenTakesFiveStepsAndStays)
{
    Object* object = New();
    object->SetClippingDistances(10.0f, 20.0f);
    object->UpdateDistanceFade(5.0f, 0.1f);
    EXPECT_EQ(object->GetFadeOpacity(), 0.0f); // clipping off: nothing moves
    object->SetFlags(Object::kFlagDistanceClipping);
    // No fade time is set here; gains of 0.2 for each step of 0.1 rest on a new object's fade time
    // being 0.5. The last two entries check that opacity stays at 1.
    const float expected[] = {0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 1.0f, 1.0f};
    for (float opacity : expected)
    {
        object->UpdateDistanceFade(5.0f, 0.1f);
        EXPECT_NEAR(object->GetFadeOpacity(), opacity, 1e-5f);
    }
    object->Release();
}

} // namespace
