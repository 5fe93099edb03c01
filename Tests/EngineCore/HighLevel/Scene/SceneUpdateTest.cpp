/*
 * Drives Scene::Update frame by frame and checks which objects it activates, runs and fades, and
 * what a pause holds back. Controller calls reach a global hook that appends them as text to one
 * shared list. A test places its objects, drops the calls made during setup, updates the scene and
 * compares the list, whose order matters. The pause tests use a whole game instead and judge by
 * the order in which script messages arrive.
 */
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "GameFixture.h"
#include "SceneFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// "<id>:<call>" for every controller call an object makes.
std::vector<std::string>& UpdateCalls()
{
    // Shared by the free hook function and the tests. It outlives each test, so SetUp has to empty
    // it.
    static std::vector<std::string> calls;
    return calls;
}

void RecordUpdateCall(const Object* object, const char* call, uint32_t typeBit)
{
    // Calls that carry a type bit are dropped, so an object with camera or sensor attributes adds
    // only entries such as "1:AIController::Update" and the expected lists stay short.
    if (typeBit == 0)
        UpdateCalls().push_back(std::to_string(object->GetID()) + ":" + call);
}

class SceneUpdateTest : public SceneFixture::Test
{
protected:
    void SetUp() override
    {
        SceneFixture::Test::SetUp();
        UpdateCalls().clear();
        // Set anew for each test, which also replaces the hook that one of the tests installs for
        // itself.
        ObjectCallTrace::hook = RecordUpdateCall;
    }

    // A registered object at x on the X axis; its bounding volumes follow.
    Object* Place(uint32_t id, float x, uint32_t flags = 0, uint32_t typeMask = 0, bool ai = true)
    {
        Object* object = New(typeMask, id);
        // Added to the flags that the object already has, so those set at its creation are kept.
        object->SetFlags(object->GetFlags() | flags);
        if (ai)
        {
            EXPECT_TRUE(object->CreateAIController());
        }
        object->GetTransform().SetTranslation(Vector3(x, 0.0f, 0.0f), kSpaceGlobal);
        object->Update(true);
        EXPECT_TRUE(m_scene->RegisterObject(object, false));
        // From here the scene's registration holds the object. The returned pointer is borrowed
        // and is good only while the object stays in the scene.
        object->Release();
        // Drops whatever creation and registration recorded, so that a test starts from an empty
        // list.
        UpdateCalls().clear();
        return object;
    }
    Object* PlaceCamera(uint32_t id)
    {
        // Made without a controller, so the camera adds no entries to the expected lists.
        Object* camera = Place(id, 0.0f, 0, Object::kTypeCamera, false);
        m_scene->SetActiveCamera(camera);
        return camera;
    }
    static bool Active(const Object* object) { return (object->GetState() & Object::kStateActive) != 0; }
    // Changes the state bit without the controller being told, so a test can choose the state that
    // an object has before the frame.
    static void SetActive(Object* object, bool active)
    {
        if (active)
            object->SetStateFlag(Object::kStateActive);
        else
            object->ClearStateFlag(Object::kStateActive);
    }
    // Empties the list as it reads it, so each check sees only the calls made since the one
    // before.
    std::vector<std::string> TakeCalls()
    {
        std::vector<std::string> calls = UpdateCalls();
        UpdateCalls().clear();
        return calls;
    }
    static std::vector<std::string> Calls(std::initializer_list<const char*> calls) { return {calls.begin(), calls.end()}; }
    // The calls of one frame of an object whose activation went from wasActive to active.
    static std::vector<std::string> ActivationCalls(uint32_t id, bool wasActive, bool active)
    {
        std::vector<std::string> expected;
        const std::string self = std::to_string(id) + ":";
        // A change is reported before the update of the same frame. Object 12 going active gives
        // "12:AIController::OnActivate" and then "12:AIController::Update"; going inactive gives
        // only the OnDeactivate entry, and staying inactive gives nothing.
        if (active != wasActive)
            expected.push_back(self + (active ? "AIController::OnActivate" : "AIController::OnDeactivate"));
        if (active)
            expected.push_back(self + "AIController::Update");
        return expected;
    }
};

TEST_F(SceneUpdateTest, ASecondUpdateOfTheSameFrameDoesNothingUnlessTheFrameIsAny)
{
    Place(3, 0.0f);
    m_scene->Update(0.1f, 7);
    m_scene->Update(0.1f, 7);
    EXPECT_EQ(TakeCalls(), Calls({"3:AIController::Update"}));
    // Both of these run although they pass the same value, and frame 8 differs from the last one,
    // which makes the 3 calls expected below.
    m_scene->Update(0.1f, Scene::kAnyFrame);
    m_scene->Update(0.1f, Scene::kAnyFrame);
    m_scene->Update(0.1f, 8);
    EXPECT_EQ(TakeCalls().size(), 3u);
    m_kernel->RequestStop();
    // Frame 9 is new, so only the stop request can be what keeps the object from running.
    m_scene->Update(0.1f, 9);
    EXPECT_TRUE(TakeCalls().empty()) << "a stopping engine updates nothing";
}

TEST_F(SceneUpdateTest, DistanceActivationUsesTheInDistanceWhileInactiveAndTheOutDistanceWhileActive)
{
    // The camera stands at 0, so x is the distance. Between 100 and 120 an object keeps the state
    // it had, as both 110 cases show, which prevents flicker at a single border. The limits
    // themselves count as outside: an inactive object at exactly 100 stays inactive, and an active
    // one at exactly 120 is switched off.
    struct Case
    {
        float distance;
        bool wasActive, active;
    } cases[] = {{110.0f, false, false}, {110.0f, true, true},   {130.0f, true, false},
                 {99.0f, false, true},   {100.0f, false, false}, {120.0f, true, false}};
    PlaceCamera(1);
    uint32_t id = 10;
    for (const Case& c : cases)
    {
        // Packs both inputs into one number for the failure message: 110 while active reads 1101,
        // and 99 while inactive reads 990.
        SCOPED_TRACE(c.distance * 10 + c.wasActive);
        Object* object = Place(++id, c.distance, Object::kFlagDistanceActivation);
        object->SetActivationDistances(100.0f, 120.0f);
        SetActive(object, c.wasActive);
        TakeCalls();
        m_scene->Update(0.1f, Scene::kAnyFrame);
        EXPECT_EQ(Active(object), c.active);
        EXPECT_EQ(TakeCalls(), ActivationCalls(id, c.wasActive, c.active));
        // Leaves only the camera for the next round, so the next list holds the calls of one
        // object. The scene had the only reference, so the pointer is not used again.
        ASSERT_TRUE(m_scene->RemoveObject(object, false));
    }
}

// Under a camera, an object with no activation test is active unless forced
// out, whatever it was, and its controller hears of a change.
TEST_F(SceneUpdateTest, WithACameraAnObjectWithoutTestsIsActiveUnlessForcedInactive)
{
    // Each flag value is tried from both starting states. The result must depend on the flag
    // alone, while the calls depend on whether the state changed.
    struct Case
    {
        uint32_t flags;
        bool wasActive, active;
    } cases[] = {{0, false, true},
                 {0, true, true},
                 {Object::kFlagForcedInactive, true, false},
                 {Object::kFlagForcedInactive, false, false}};
    PlaceCamera(1);
    uint32_t id = 10;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(id);
        Object* object = Place(++id, 0.0f, c.flags);
        SetActive(object, c.wasActive);
        TakeCalls();
        m_scene->Update(0.1f, Scene::kAnyFrame);
        EXPECT_EQ(Active(object), c.active);
        EXPECT_EQ(TakeCalls(), ActivationCalls(id, c.wasActive, c.active));
        ASSERT_TRUE(m_scene->RemoveObject(object, false));
    }
}

TEST_F(SceneUpdateTest, FadingAloneKeepsAnObjectActiveAndFadesItEveryFrame)
{
    PlaceCamera(1);
    Object* clipped = Place(2, 200.0f, Object::kFlagDistanceClipping);
    Object* forced = Place(3, 200.0f, Object::kFlagDistanceClipping | Object::kFlagForcedInactive);
    // Both objects get the same fade, so the forced-inactive flag is the only difference between
    // them.
    for (Object* object : {clipped, forced})
    {
        object->SetFadeTime(1.0f);
        object->SetFadeTimer(0.0f);
    }
    TakeCalls();
    m_scene->Update(0.25f, 1);
    EXPECT_TRUE(Active(clipped));
    EXPECT_FALSE(Active(forced));
    // The forced object was still active from its placing, so it hears of the change once. The
    // second frame has no entry for it.
    EXPECT_EQ(TakeCalls(), Calls({"2:AIController::Update", "3:AIController::OnDeactivate"}));
    m_scene->Update(0.25f, 2);
    EXPECT_EQ(TakeCalls(), Calls({"2:AIController::Update"}));
    // The timer runs downwards by the frame time: 0 - 0.25 - 0.25 = -0.5. That is still within the
    // fade time of 1, so the fade is under way in both frames.
    EXPECT_FLOAT_EQ(clipped->GetFadeTimer(), -0.5f);
    EXPECT_FLOAT_EQ(forced->GetFadeTimer(), -0.5f) << "a forced-inactive object keeps fading";
}

TEST_F(SceneUpdateTest, FrustumActivationFollowsTheCameraView)
{
    Object* camera = PlaceCamera(1);
    auto* lens = static_cast<ObjectCameraAttributes*>(camera->GetAttributes(Object::kTypeCamera));
    // The view depends on the projection and on the camera's placement, so both are brought up to
    // date before the scene tests anything against it.
    lens->UpdateProjectionMatrix(1.0f, 0);
    camera->Update(true);
    Object* ahead = Place(2, 0.0f, Object::kFlagFrustumActivation);
    // Place only sets x, so the object is moved afterwards and updated again to take its bounding
    // volumes along. An unrotated camera looks along negative Z, which puts -10 in front of it and
    // +10 behind.
    ahead->GetTransform().SetTranslation(Vector3(0.0f, 0.0f, -10.0f), kSpaceGlobal);
    ahead->Update(true);
    Object* behind = Place(3, 0.0f, Object::kFlagFrustumActivation);
    behind->GetTransform().SetTranslation(Vector3(0.0f, 0.0f, 10.0f), kSpaceGlobal);
    behind->Update(true);
    m_scene->Update(0.1f, 1);
    EXPECT_TRUE(Active(ahead));
    EXPECT_FALSE(Active(behind));
}

// The camera is judged by nothing, always runs, and is tested for sensors.
TEST_F(SceneUpdateTest, TheCameraIsNeverActivatedButAlwaysRunsAndIsASensorCandidate)
{
    // Distance activation and the forced-inactive flag could each switch off an ordinary object.
    // On the active camera neither may have any effect.
    Object* camera = Place(1, 500.0f, Object::kFlagDistanceActivation | Object::kFlagForcedInactive,
                           Object::kTypeCamera | Object::kTypeSensor);
    int32_t sensor;
    ASSERT_TRUE(static_cast<ObjectSensorAttributes*>(camera->GetAttributes(Object::kTypeSensor))->AddSensor(sensor));
    m_scene->SetActiveCamera(camera);
    // The state is left as it was set and the controller runs in both rounds, but the camera
    // counts as a sensor candidate only while it is active.
    for (bool active : {true, false})
    {
        SetActive(camera, active);
        m_scene->Update(0.1f, Scene::kAnyFrame);
        EXPECT_EQ(Active(camera), active);
        EXPECT_EQ(TakeCalls(), Calls({"1:AIController::Update"}));
        EXPECT_EQ(m_scene->GetSensorCandidateCount(), active ? 1u : 0u);
    }
}

TEST_F(SceneUpdateTest, WithoutACameraEveryObjectNotForcedInactiveIsActiveAndRuns)
{
    // With no camera there is nothing to measure distance or view from, so both tests are passed
    // over and even an object 5000 away becomes active.
    Object* far = Place(2, 5000.0f, Object::kFlagDistanceActivation | Object::kFlagFrustumActivation);
    SetActive(far, false);
    Object* bare = Place(3, 0.0f, 0, 0, false);
    Object* forced = Place(4, 0.0f, Object::kFlagForcedInactive);
    m_scene->Update(0.1f, 1);
    EXPECT_TRUE(Active(far));
    EXPECT_TRUE(Active(bare));
    EXPECT_FALSE(Active(forced));
    // The entries follow the order of placing. Object 3 has no controller and so adds none, and
    // object 4 was still active from its placing, so it is told of the change.
    EXPECT_EQ(TakeCalls(), Calls({"2:AIController::OnActivate", "2:AIController::Update", "4:AIController::OnDeactivate"}));
}

TEST_F(SceneUpdateTest, AnObjectMarkedForDestructionIsLeftAsItIs)
{
    PlaceCamera(1);
    // The forced-inactive flag would normally switch this object off, so finding it still active
    // shows that the update did not touch it. Its sensor would likewise make it a candidate if it
    // were looked at.
    Object* doomed = Place(2, 0.0f, Object::kFlagForcedInactive, Object::kTypeSensor);
    int32_t sensor;
    ASSERT_TRUE(static_cast<ObjectSensorAttributes*>(doomed->GetAttributes(Object::kTypeSensor))->AddSensor(sensor));
    doomed->SetStateFlag(Object::kStateBeingDestroyed);
    m_scene->Update(0.1f, 1);
    EXPECT_TRUE(Active(doomed));
    EXPECT_TRUE(TakeCalls().empty());
    EXPECT_EQ(m_scene->GetSensorCandidateCount(), 0u);
}

// A script that removes the next object from the scene during the walk: the
// removed object is neither run nor freed under the walk.
TEST_F(SceneUpdateTest, AnObjectRemovedDuringTheWalkIsPassedOver)
{
    Place(2, 0.0f);
    Object* victim = Place(3, 0.0f);
    // Noted now because the pointer may not be followed once the object is gone; the serial number
    // can still be asked about.
    const uint32_t serial = victim->GetSerialNumber();
    // The hook is a lambda without captures, so it reaches the scene through a static. The
    // assignment is separate because a static's initializer runs only once.
    static Scene* scene;
    scene = m_scene;
    ObjectCallTrace::hook = [](const Object* object, const char* call, uint32_t typeBit) {
        RecordUpdateCall(object, call, typeBit);
        // Object 2 was placed first, so its update comes while object 3 is still ahead in the
        // walk.
        if (object->GetID() == 2 && std::string(call) == "AIController::Update")
            scene->RemoveObject(scene->FindObject(3), false);
    };
    m_scene->Update(0.1f, 1);
    EXPECT_EQ(TakeCalls(), Calls({"2:AIController::Update", "3:AIController::Reset"})) << "the reset of its leaving";
    // Place had given up the creator's reference, so the removal took away the last lasting one.
    // The object must be gone once Update has returned.
    EXPECT_FALSE(Alive(serial));
}

TEST_F(SceneUpdateTest, SettingTheSameCameraAgainLeavesTheFadesAndNullReleasesIt)
{
    Object* shape = Place(2, 200.0f, Object::kFlagDistanceClipping, Object::kTypeShape);
    Object* camera = Place(1, 0.0f, 0, Object::kTypeCamera, false);
    m_scene->SetActiveCamera(camera);
    EXPECT_FLOAT_EQ(shape->GetFadeOpacity(), 0.0f) << "landed at once";
    EXPECT_EQ(camera->GetReferenceCount(), 2u);
    // A marker value that the fade would not have by itself. If setting the same camera landed the
    // fades again, it would go back to 0.
    shape->SetFadeOpacity(0.5f);
    m_scene->SetActiveCamera(camera);
    EXPECT_FLOAT_EQ(shape->GetFadeOpacity(), 0.5f);
    // Gives back the reference held for the active camera, so the count falls from 2 to the 1 of
    // the registration.
    m_scene->SetActiveCamera(nullptr);
    EXPECT_EQ(camera->GetReferenceCount(), 1u);
}

TEST_F(SceneUpdateTest, APausedSceneStandsStill)
{
    Place(2, 0.0f);
    m_scene->GetRenderSettings().colorGradingFadeTime = 1.0f;
    m_scene->GetRenderSettings().colorGradingFadeElapsed = 0.0f;
    m_scene->SetPaused(true);
    m_scene->Update(0.5f, 1);
    EXPECT_TRUE(TakeCalls().empty());
    EXPECT_FLOAT_EQ(m_scene->GetRenderSettings().colorGradingFadeElapsed, 0.0f);
    m_scene->SetPaused(false);
    // Two frames of 0.75 would add up to 1.5, but the elapsed time stops at the fade time of 1.
    // The earlier 0.5 was spent paused and does not count.
    m_scene->Update(0.75f, 2);
    m_scene->Update(0.75f, 3);
    EXPECT_EQ(TakeCalls().size(), 2u);
    EXPECT_FLOAT_EQ(m_scene->GetRenderSettings().colorGradingFadeElapsed, 1.0f) << "held at the fade time";
}

// Pausing with a game: what is parked and when it comes back.
class ScenePauseTest : public GameFixture::Test
{
};

TEST_F(ScenePauseTest, PausingAndResumingInOneFrameParksNothing)
{
    Scene* scene = NewScene("Level");
    Object* object = NewObject(21, {NewModel("M", {{"onHit", 0}})}, scene);
    Send(object, "M", "onHit");
    // No update runs between the two calls, so the message sent before them stays in its queue and
    // the next frame delivers it. Resuming also clears both of the flags checked below.
    scene->SetPaused(true);
    scene->SetPaused(false);
    EXPECT_EQ(scene->GetFlags() & (Scene::kFlagPaused | Scene::kFlagMessagesNotParked), 0u);
    EXPECT_EQ(scene->GetParkedMessages().GetSize(), 0u);
    Frame(0.0f);
    EXPECT_EQ(Trace(), "onHit;");
}

// Pausing one scene parked the queued messages of every scene: those of a
// scene still running were held back until the paused one resumed.
TEST_F(ScenePauseTest, PausingASceneParksOnlyTheMessagesOfItsOwnObjects)
{
    Scene* paused = NewScene("Paused");
    Scene* running = NewScene("Running");
    Object* sleeper = NewObject(21, {NewModel("Sleeper", {{"onLate", 0}, {"onEarly", 0}, {"onMeanwhile", 0}})}, paused);
    // Has the same ID, 21, as the sleeper but lives in the other scene, so parking can't go by the
    // object's ID alone.
    Object* runner = NewObject(21, {NewModel("Runner", {{"onRun", 0}})}, running);
    // Posted before the message with the shorter delay, so the delivery order checked at the end
    // must come from the delays and not from the order of posting.
    Post(sleeper, "Sleeper", "onLate", 0.5f);
    Post(sleeper, "Sleeper", "onEarly", 0.25f);
    Send(runner, "Runner", "onRun");
    paused->SetPaused(true);
    // Parking happens in the paused scene's update, not in SetPaused. What is posted after this
    // line is therefore not held back.
    paused->Update(0.0f, 1);
    Post(sleeper, "Sleeper", "onMeanwhile", 0.0f);
    Frame(0.0f);
    EXPECT_EQ(Trace(), "onRun;");
    Frame(0.01f);
    EXPECT_EQ(Trace(), "onMeanwhile;") << "posted while paused, so never parked";
    paused->SetPaused(false);
    // Time spent paused does not use up the delays. The first frame after the resume still
    // delivers nothing; the message with a delay of 0.25 arrives in the second and the one with
    // 0.5 in the third.
    Frame(0.25f);
    EXPECT_EQ(Trace(), "");
    Frame(0.25f);
    EXPECT_EQ(Trace(), "onEarly;");
    Frame(0.25f);
    EXPECT_EQ(Trace(), "onLate;");
}

} // namespace
