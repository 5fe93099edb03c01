// The scene's frame: pausing, the activation walk around the active camera,
// the per-frame work of the active objects, distance fades and the steps
// that follow the walk.
#include "Scene.h"

#include "SceneDynamicsManager.h"
#include "SceneMusicManager.h"
#include "SceneSectorManager.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFrameSteps.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/ScopeGuard.h"

#include <algorithm>

namespace Orrery {
namespace EngineCore {

namespace {
// An object with none of these is active without a test.
const uint32_t kUpdateActivationTests = Object::kFlagDistanceActivation | Object::kFlagDistanceClipping |
                                        Object::kFlagFrustumActivation | Object::kFlagZoneActivation;
// Dynamics controllers are stepped with the world, not by the walk.
const uint32_t kUpdateFrameControllers = Object::kFlagHasAIController | Object::kFlagHasAnimController |
                                         Object::kFlagHasNAVController | Object::kFlagHasSoundController;
// The fade step that lands every fade at its end value at once.
const float kUpdateLandingFadeStep = 1000.0f;

MessageManager* UpdateCurrentMessageManager()
{
    Game* game = Kernel::GetInstance()->GetCurrentGame();
    return game ? game->GetMessageManager() : nullptr;
}

// The sphere against the six planes rejects most objects before the box test.
bool UpdateIsInFrustum(const Frustum& frustum, const Object* object)
{
    const Sphere& sphere = object->GetBoundingSphere();
    for (const Plane& plane : frustum.planes)
    {
        if (plane.Evaluate(sphere.center) <= -sphere.radius)
            return false;
    }
    return Frustum::IntersectsBox(frustum, object->GetBoundingBox());
}
} // namespace

void Scene::SetActiveCamera(Object* camera)
{
    if (camera == m_activeCamera)
        return;
    ReplaceReference(m_activeCamera, camera);
    if (camera)
        ApplyCameraDistanceFades();
}

// Fading kinds only: cameras, sensors, occluders and colliders draw nothing.
void Scene::ApplyCameraDistanceFades()
{
    if (!m_activeCamera)
        return;
    const uint32_t fadingKinds = Object::kTypeGroup | Object::kTypeLight | Object::kTypeSfx | Object::kTypeShape |
                                 Object::kTypeReflector | Object::kTypeProjector;
    Vector3 eye;
    m_activeCamera->GetTransform().GetGlobalTranslation(eye);
    for (uint32_t i = 0; i < m_objects.GetCount(); ++i)
    {
        Object* object = m_objects.GetValueAt(i);
        if ((object->GetTypeMask() & fadingKinds) && (object->GetFlags() & Object::kFlagDistanceClipping))
            object->UpdateDistanceFade((object->GetBoundingSphere().center - eye).Length(), kUpdateLandingFadeStep);
    }
}

void Scene::SetPaused(bool paused)
{
    if (paused)
    {
        // A scene already paused has parked its messages, or will at its next
        // update: parking again is not asked for.
        if (!IsPaused())
            m_flags |= kFlagPaused | kFlagMessagesNotParked;
        return;
    }
    m_flags &= ~static_cast<uint32_t>(kFlagPaused | kFlagMessagesNotParked);
    // Without a game the parked messages wait for the next resume.
    if (MessageManager* messages = UpdateCurrentMessageManager())
        messages->RestoreParkedMessages(m_parkedMessages);
}

// Only this scene's objects stand still: messages for other scenes, users
// and runtime objects outside scenes go on being delivered.
void Scene::ParkMessagesIfPaused()
{
    if ((m_flags & kFlagMessagesNotParked) == 0)
        return;
    if (MessageManager* messages = UpdateCurrentMessageManager())
        messages->ParkObjectMessages(m_parkedMessages, m_id);
    m_flags &= ~static_cast<uint32_t>(kFlagMessagesNotParked);
}

void Scene::ReleaseSensorCandidates()
{
    for (uint32_t i = 0; i < m_sensorCandidates.GetCount(); ++i)
        m_sensorCandidates[i]->Release();
    m_sensorCandidates.RemoveAll(false);
}

void Scene::AddSensorCandidate(Object* object)
{
    if (!(object->GetState() & Object::kStateActive))
        return;
    const auto* sensors = static_cast<const ObjectSensorAttributes*>(object->GetAttributes(Object::kTypeSensor));
    if (sensors && (sensors->GetFlags() & ObjectSensorAttributes::kFlagAnySensorActive) &&
        m_sensorCandidates.Add(object) >= 0)
        object->AddRef();
}

// Decides whether the object is active around the camera at eye and runs its
// fade; the caller handles the change.
void Scene::UpdateObjectActivation(Object* object, Object* camera, const Vector3& eye, float dt)
{
    const uint32_t flags = object->GetFlags();
    const bool clipping = (flags & Object::kFlagDistanceClipping) != 0;
    if (flags & Object::kFlagForcedInactive)
    {
        object->ClearStateFlag(Object::kStateActive);
        if (clipping)
            object->UpdateDistanceFade((object->GetBoundingSphere().center - eye).Length(), dt);
        return;
    }
    if (!(flags & kUpdateActivationTests))
    {
        object->SetStateFlag(Object::kStateActive);
        return;
    }
    const bool wasActive = (object->GetState() & Object::kStateActive) != 0;
    // The square root only for the tests that read the distance.
    const bool needsDistance = clipping || (flags & Object::kFlagDistanceActivation);
    const float distance = needsDistance ? (object->GetBoundingSphere().center - eye).Length() : 0.0f;
    bool active = true;
    if (flags & Object::kFlagFrustumActivation)
    {
        // A camera object without camera attributes has no frustum to leave.
        const auto* attributes = static_cast<const ObjectCameraAttributes*>(camera->GetAttributes(Object::kTypeCamera));
        active = !attributes || UpdateIsInFrustum(attributes->GetFrustum(), object);
    }
    if (active && (flags & Object::kFlagZoneActivation))
        active = IsInActivationZone(object);
    if (active && (flags & Object::kFlagDistanceActivation))
        active = distance < (wasActive ? object->GetActivationOutDistance() : object->GetActivationInDistance());
    if (active)
        object->SetStateFlag(Object::kStateActive);
    else
        object->ClearStateFlag(Object::kStateActive);
    if (clipping)
        object->UpdateDistanceFade(distance, dt);
}

// In line in both walks: it runs once per object and frame.
#if defined(__GNUC__)
#define LUMO_WALK_STEP __attribute__((always_inline)) inline
#else
#define LUMO_WALK_STEP inline
#endif

LUMO_WALK_STEP void Scene::WalkObject(Object* object, Object* camera, const Vector3& eye, float dt, bool batched)
{
    if (object->GetScene() != this || object->IsBeingDestroyed())
        return;
    if (object != camera)
    {
        const bool wasActive = (object->GetState() & Object::kStateActive) != 0;
        // An object with no test and not forced out is active: no call for it.
        if (camera && !(object->GetFlags() & (kUpdateActivationTests | Object::kFlagForcedInactive)))
            object->SetStateFlag(Object::kStateActive);
        else if (camera)
            UpdateObjectActivation(object, camera, eye, dt);
        else if (object->GetFlags() & Object::kFlagForcedInactive)
            object->ClearStateFlag(Object::kStateActive);
        else
            object->SetStateFlag(Object::kStateActive);
        const bool isActive = (object->GetState() & Object::kStateActive) != 0;
        if (isActive && !wasActive)
            object->Activate();
        else if (!isActive && wasActive)
            object->Deactivate();
        // Without a camera every active object runs, whatever it carries.
        const bool runs = !camera || (object->GetTypeMask() & Object::kTypeSfx) ||
                          (object->GetFlags() & kUpdateFrameControllers);
        if (runs && (object->GetState() & Object::kStateActive) && object->GetScene() == this)
        {
            if (batched)
                AIController::SetBatchObject(object);
            object->RunOneFrameInline(dt, camera);
            if (batched)
                AIController::SetBatchObject(nullptr);
        }
    }
    // Most objects carry no sensor: no call for them.
    if (object->GetTypeMask() & Object::kTypeSensor)
        AddSensorCandidate(object);
}

// What the batched walk keeps outside its protected call: an error there
// unwinds the body, and the walk resumes from here.
struct Scene::Walk
{
    ObjectList& held;
    uint32_t& next;
    Object* camera;
    Vector3 eye;
    float dt;
    // The object whose step runs, taken from held and not yet released.
    Object* current;
};

bool Scene::WalkObjectsBatched(Walk& walk)
{
    struct Body
    {
        Scene* scene;
        Walk* walk;
    } body = {this, &walk};
    const AIController::BatchResult result = AIController::RunBatch(
        [](void* data) {
            Body& body = *static_cast<Body*>(data);
            Walk& walk = *body.walk;
            // The list and counter are bound for the walk: read once.
            ObjectList& held = walk.held;
            uint32_t& next = walk.next;
            Scene* scene = body.scene;
            while (next < held.GetCount())
            {
                Object* object = held[next++];
                walk.current = object;
                scene->WalkObject(object, walk.camera, walk.eye, walk.dt, true);
                walk.current = nullptr;
                object->Release();
            }
        },
        &body);
    if (result == AIController::kBatchDone)
        return true;
    Object* object = walk.current;
    walk.current = nullptr;
    if (!object)
        return false;
    // A failed loop ends its object's frame as a failed call would have:
    // the rest of the frame, then the sensor step; any other error drops
    // the rest of the step.
    if (result == AIController::kBatchLoopFailed)
    {
        object->RunSfxFrame(walk.dt);
        if (object->GetTypeMask() & Object::kTypeSensor)
            AddSensorCandidate(object);
    }
    object->Release();
    return false;
}

// Activation runs scripts that may remove or add objects: every object is
// held for the walk, and one that left the scene meanwhile is passed over.
// The objects' state loops run under one protected call when they can
// (AIController::RunBatch), the walk going on after an error at the next
// object; a walk a script started calls each on its own.
void Scene::WalkObjects(ObjectList& held, Object* camera, float dt)
{
    uint32_t next = 0;
    ScopeGuard releaser([&held, &next] {
        for (uint32_t i = next; i < held.GetCount(); ++i)
            held[i]->Release();
        held.RemoveAll(false, false);
    });
    Vector3 eye(0.0f, 0.0f, 0.0f);
    if (camera)
        camera->GetTransform().GetGlobalTranslation(eye);
    Walk walk = {held, next, camera, eye, dt, nullptr};
    while (next < held.GetCount() && AIController::CanRunBatch())
    {
        const uint32_t first = next;
        if (WalkObjectsBatched(walk))
            return;
        // A batch whose protected call failed before its first step (no
        // room left for the call) would fail the same way again.
        if (next == first)
            break;
    }
    for (; next < held.GetCount(); ++next)
    {
        Object* object = held[next];
        WalkObject(object, camera, eye, dt, false);
        object->Release();
    }
}

// Local to this file: unity batches compile the files after it in the same unit.
#undef LUMO_WALK_STEP

// The camera runs whatever its flags, then its topmost ancestor refreshes the
// chain it hangs from, so that the camera's sector is judged where it is now.
void Scene::RunCameraFrame(Object* camera, float dt)
{
    camera->RunOneFrame(dt, nullptr);
    Object* top = camera;
    while (Object* parent = top->GetParent())
        top = parent;
    top->Update(true);
    if (m_sectorManager)
        m_sectorManager->ComputeObjectSector(camera, nullptr);
}

void Scene::Update(float dt, uint32_t frameNumber)
{
    if (frameNumber != kAnyFrame)
    {
        if (frameNumber == m_lastUpdateFrame)
            return;
        m_lastUpdateFrame = frameNumber;
    }
    if (Kernel::GetInstance()->IsStopRequested())
        return;
    // Held, so that a script that lets the scene go cannot free it mid-frame.
    AddRef();
    ScopeGuard keep([this] { Release(); });
    if (IsPaused())
        ParkMessagesIfPaused();
    else
    {
        if (m_dynamicsManager)
            m_dynamicsManager->Update(dt * m_settings.dynamicsFrameTimeFactor);
        ReleaseSensorCandidates();
        Object* camera = m_activeCamera;
        if (camera)
            camera->AddRef();
        ScopeGuard releaseCamera([camera] {
            if (camera)
                camera->Release();
        });
        if (m_walking)
        {
            // An update from a script inside the walk gathers on its own.
            ObjectList held;
            HoldAllObjects(held);
            WalkObjects(held, camera, dt);
        }
        else
        {
            m_walking = true;
            ScopeGuard walking([this] { m_walking = false; });
            HoldAllObjects(m_walk);
            WalkObjects(m_walk, camera, dt);
        }
        if (camera)
            RunCameraFrame(camera, dt);
        float& elapsed = m_settings.colorGradingFadeElapsed;
        if (elapsed < m_settings.colorGradingFadeTime)
            elapsed = std::min(elapsed + dt, m_settings.colorGradingFadeTime);
        UpdateSensors();
        UpdateOcean(dt);
    }
    if (m_musicManager)
        m_musicManager->Update(dt);
}

} // namespace EngineCore
} // namespace Orrery
