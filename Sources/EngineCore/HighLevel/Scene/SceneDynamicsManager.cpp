// The scene's physics world: the library's memory hooks, the world, the
// fixed-step frame and the near callback that turns touching geometries into
// contact joints.
#include "SceneDynamicsManager.h"

#include "Scene.h"

#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Dynamics/DYNLibraryLog.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <ode/ode.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
// CreateWorld and Reset both go back to this value, so a gravity set before either call has to be
// set again after it.
const Vector3 kDynamicsDefaultGravity(0.0f, -9.81f, 0.0f);

// The library's blocks carry their size in a header as large as the engine's
// variable-block header, so that the payload keeps 16-byte alignment for
// doubles; the library's own size arguments are not trusted. The library
// writes through whatever it is given, so a block the engine allocator
// refuses (a test's injected failure) comes from the system instead, marked
// in the header's second word; only a system out of memory gets null.
enum : uint64_t
{
    kDynamicsBlockFromEngine = 0,
    kDynamicsBlockFromSystem = 1
};

void* DynamicsAlloc(dsizeint size)
{
    // The bound is tested by subtraction, so adding the header cannot wrap and the sum fits the
    // 32-bit size the engine allocator takes.
    if (size == 0 || size > UINT32_MAX - kMemoryBlockHeaderSize)
        return nullptr;
    uint64_t origin = kDynamicsBlockFromEngine;
    void* block = LUMO_ALLOC(static_cast<uint32_t>(size + kMemoryBlockHeaderSize), kMemCategoryDynamics);
    if (!block)
    {
        origin = kDynamicsBlockFromSystem;
        // aligned_alloc wants a size that is a multiple of the alignment, so payload plus header
        // is rounded up. With a 16-byte header, a payload of 20 gives (20 + 31) / 16 * 16 = 48.
        block = std::aligned_alloc(kMemoryBlockHeaderSize, (size + 2 * kMemoryBlockHeaderSize - 1) /
                                                               kMemoryBlockHeaderSize * kMemoryBlockHeaderSize);
        if (!block)
            return nullptr;
    }
    // The payload size is stored without the header: DynamicsFree adds the header back, and
    // DynamicsRealloc uses the bare number as its copy limit.
    static_cast<uint64_t*>(block)[0] = size;
    static_cast<uint64_t*>(block)[1] = origin;
    return static_cast<unsigned char*>(block) + kMemoryBlockHeaderSize;
}

// Only for payloads that DynamicsAlloc returned. It does not test for null, so both callers do
// that first.
uint64_t* DynamicsBlockHeader(void* payload)
{
    return reinterpret_cast<uint64_t*>(static_cast<unsigned char*>(payload) - kMemoryBlockHeaderSize);
}

void DynamicsFree(void* payload, dsizeint)
{
    if (!payload)
        return;
    uint64_t* header = DynamicsBlockHeader(payload);
    if (header[1] == kDynamicsBlockFromSystem)
        std::free(header);
    else
        Memory::Free(header, static_cast<uint32_t>(header[0] + kMemoryBlockHeaderSize));
}

// Always moves to a new block, even when shrinking. The old block is freed only after the copy, so
// a failed allocation returns null and leaves the old block valid and still the caller's.
void* DynamicsRealloc(void* payload, dsizeint, dsizeint newSize)
{
    if (newSize == 0)
    {
        DynamicsFree(payload, 0);
        return nullptr;
    }
    void* block = DynamicsAlloc(newSize);
    if (!block)
        return nullptr;
    if (payload)
    {
        const uint64_t oldSize = DynamicsBlockHeader(payload)[0];
        // Copies the smaller of the two sizes: growing from 100 to 300 bytes copies 100 and leaves
        // the rest unset, shrinking from 300 to 100 also copies 100.
        std::memcpy(block, payload, oldSize < newSize ? oldSize : newSize);
        DynamicsFree(payload, 0);
    }
    return block;
}

// Process-wide: every manager installs the same three. The library's
// messages go to the engine's log, from the first manager or library start.
void InstallDynamicsMemoryHooks()
{
    dSetAllocHandler(DynamicsAlloc);
    dSetReallocHandler(DynamicsRealloc);
    dSetFreeHandler(DynamicsFree);
    DYNLibraryLog::Install();
}
} // namespace

SceneDynamicsManager::SceneDynamicsManager() : m_gravity(kDynamicsDefaultGravity)
{
    // The hooks come before the world, so that the world's own blocks carry the header
    // DynamicsFree reads.
    InstallDynamicsMemoryHooks();
    CreateWorld();
}

SceneDynamicsManager::~SceneDynamicsManager()
{
    ClearControllerLists();
    // Must precede DestroyWorld: by default an ODE space destroys the geometries still in it,
    // which would leave the static records pointing at freed ones.
    ClearStaticGeometry();
    DestroyWorld();
}

bool SceneDynamicsManager::InitializeLibrary()
{
    // Before the library allocates anything, so that every block it frees
    // came from the same hooks.
    InstallDynamicsMemoryHooks();
    // The collision data is per thread, so this serves the calling thread only. It is requested
    // only once the library has started.
    return dInitODE2(0) && dAllocateODEDataForThread(dAllocateMaskAll);
}

void SceneDynamicsManager::ShutdownLibrary() { dCloseODE(); }

void SceneDynamicsManager::ClearControllerLists()
{
    m_activeControllers.RemoveAll(false);
    m_bodiesToCreate.RemoveAll(false);
    m_jointsToCreate.RemoveAll(false);
}

// Copes with a world that was only partly made, and with repeated calls, because each handle is
// tested first and nulled at the end. The lock keeps a ray query on another thread from using the
// ray while it goes.
void SceneDynamicsManager::DestroyWorld()
{
    MutexLock lock(m_colliderGeomsMutex);
    if (m_rayGeom)
        dGeomDestroy(m_rayGeom);
    // The contact joints belong to the world, so their group goes while the world still exists.
    if (m_contactGroup)
        dJointGroupDestroy(m_contactGroup);
    if (m_space)
        dSpaceDestroy(m_space);
    if (m_world)
        dWorldDestroy(m_world);
    m_rayGeom = nullptr;
    m_contactGroup = nullptr;
    m_space = nullptr;
    m_world = nullptr;
}

void SceneDynamicsManager::CreateWorld()
{
    ClearControllerLists();
    ClearStaticGeometry();
    DestroyWorld();
    m_world = dWorldCreate();
    if (!m_world)
        return;
    dWorldSetContactSurfaceLayer(m_world, 0.001);
    dWorldSetGravity(m_world, kDynamicsDefaultGravity.x, kDynamicsDefaultGravity.y, kDynamicsDefaultGravity.z);
    // What GetGravity reports stays what the world uses.
    m_gravity = kDynamicsDefaultGravity;
    // A body copies these auto-disable settings from the world when it is created, so they are set
    // before there is any body.
    dWorldSetAutoDisableLinearThreshold(m_world, 0.01);
    dWorldSetAutoDisableAngularThreshold(m_world, 0.01);
    dWorldSetAutoDisableTime(m_world, 0.1);
    // With zero steps only the idle time counts: 0.1 s is about 12 steps of the default 1/120 s.
    dWorldSetAutoDisableSteps(m_world, 0);
    m_space = dHashSpaceCreate(nullptr);
    m_contactGroup = dJointGroupCreate(0);
    // Queries collide the ray themselves; in the space it would meet the
    // geometries at the world origin every step and make phantom contacts.
    MutexLock lock(m_colliderGeomsMutex);
    m_rayGeom = m_space ? dCreateRay(nullptr, 0) : nullptr;
}

void SceneDynamicsManager::Reset()
{
    ClearControllerLists();
    if (m_world && m_space && m_scene && m_scene->GetTerrain())
    {
        for (uint32_t i = 0; i < m_scene->GetTerrain()->GetChunkCount(); ++i)
            BuildTerrainChunkCollisionMesh(i);
    }
    // Time saved up but not yet stepped is dropped, so the next frame starts from nothing.
    m_accumulator = 0.0f;
    m_timeStep = kDefaultTimeStep;
    m_iterationsPerStep = kDefaultIterationsPerStep;
    m_gravity = kDynamicsDefaultGravity;
    if (m_world)
        dWorldSetGravity(m_world, m_gravity.x, m_gravity.y, m_gravity.z);
}

void SceneDynamicsManager::SetIterationsPerStep(uint32_t iterations)
{
    if (iterations == 0)
        iterations = 1;
    // The cap also keeps the value well inside the int that RunStep casts it to. RunStep hands it
    // to the world before each step, so a change needs no further call.
    m_iterationsPerStep = iterations > kMaxIterationsPerStep ? kMaxIterationsPerStep : iterations;
}

void SceneDynamicsManager::SetGravity(const Vector3& gravity)
{
    if (gravity == m_gravity)
        return;
    // Stored even without a world, though the next CreateWorld replaces it with the default.
    m_gravity = gravity;
    if (m_world)
        dWorldSetGravity(m_world, gravity.x, gravity.y, gravity.z);
}

// Sorts the scene's controllers by their pending changes. One that needs both a body and joints
// lands in all three lists; one with no changes and neither the dynamics nor the collisions flag
// lands in none.
bool SceneDynamicsManager::CollectControllers()
{
    ControllerList* lists[] = {&m_activeControllers, &m_bodiesToCreate, &m_jointsToCreate};
    for (ControllerList* list : lists)
    {
        list->RemoveAll(false);
        // Grow takes the number of slots to add: a capacity of 100 grows by 412 to reach 512. The
        // test keeps the unsigned subtraction from wrapping.
        if (list->GetCapacity() < kReservedControllers)
            list->Grow(kReservedControllers - list->GetCapacity());
    }
    if (!m_scene)
        return false;
    const Scene::ObjectTable& objects = m_scene->GetFastAccessList(Scene::kFastAccessDYNController);
    for (uint32_t i = 0; i < objects.GetCount(); ++i)
    {
        DYNController* controller = objects.GetValueAt(i)->GetDYNController();
        if (!controller)
            continue;
        const uint32_t changes = controller->GetChanges();
        bool active;
        // A negative index from Add means the controller was not listed. Unless it is taken for
        // its joints below, it then sits out this frame.
        if (changes & DYNController::kChangeCreateBody)
            active = m_bodiesToCreate.Add(controller) >= 0;
        else
            active = changes != 0 ||
                     (controller->GetFlags() & (DYNController::kFlagDynamics | DYNController::kFlagCollisions)) != 0;
        // Add stands left of the ||, so it runs even when the controller is already active;
        // swapped, the short circuit would skip the joint list.
        if (changes & DYNController::kChangeCreateJoints)
            active = m_jointsToCreate.Add(controller) >= 0 || active;
        if (active)
            m_activeControllers.Add(controller);
    }
    return m_activeControllers.GetCount() != 0;
}

// Runs once per frame, before the first step. Bodies come before joints because a joint may
// connect bodies that are created in the same frame.
void SceneDynamicsManager::PrepareStep(float frameTime)
{
    for (uint32_t i = 0; i < m_bodiesToCreate.GetCount(); ++i)
        m_bodiesToCreate[i]->CreateBodyInWorld(m_world, m_space);
    for (uint32_t i = 0; i < m_jointsToCreate.GetCount(); ++i)
        m_jointsToCreate[i]->CreateJointsInWorld(m_world, m_space);
    for (uint32_t i = 0; i < m_activeControllers.GetCount(); ++i)
        m_activeControllers[i]->ApplyChanges(frameTime);
}

// The order matters: forces, then collision to make the contact joints, then the solver that uses
// both, then the read back of the result. ODE clears a body's forces after a step, so they are
// applied anew in each one.
void SceneDynamicsManager::RunStep(float step)
{
    for (uint32_t i = 0; i < m_activeControllers.GetCount(); ++i)
        m_activeControllers[i]->ApplyForces(step);
    {
        // The collision reads and refreshes the collider meshes' boxes.
        MutexLock lock(m_colliderGeomsMutex);
        dSpaceCollide(m_space, this, &SceneDynamicsManager::NearCallback);
    }
    dWorldSetQuickStepNumIterations(m_world, static_cast<int>(m_iterationsPerStep));
    dWorldQuickStep(m_world, step);
    // Contacts hold for one step only. Left in the group, they would act again beside the new ones
    // of the next collision pass.
    dJointGroupEmpty(m_contactGroup);
    for (uint32_t i = 0; i < m_activeControllers.GetCount(); ++i)
        m_activeControllers[i]->ReadBack(step);
    m_accumulator -= step;
}

void SceneDynamicsManager::Update(float frameTime)
{
    if (!m_world || !m_space || !m_contactGroup)
        return;
    // A time that is not a number would poison the accumulator for good.
    if (!std::isfinite(frameTime) || !std::isfinite(m_timeStep))
        return;
    // The step is tested too, because a zero or negative one would never bring the accumulator
    // down and the loop below would not end.
    if (frameTime <= 1e-5f || m_timeStep <= 1e-5f)
        return;
    // One frame adds at most a second, which bounds the catching up after a stall: a 3 s frame
    // adds 1 s, about 120 default steps.
    m_accumulator += frameTime < 1e-5f ? 1e-5f : (frameTime > 1.0f ? 1.0f : frameTime);
    if (!CollectControllers())
    {
        // With nothing active the time is dropped, so a controller that wakes later does not get a
        // burst of old steps.
        m_accumulator = 0.0f;
        return;
    }
    // Pending changes wait as well, since PrepareStep runs only in a frame that steps. At 240
    // frames per second and the default step, that is about every second frame.
    if (m_accumulator < m_timeStep)
    {
        for (uint32_t i = 0; i < m_activeControllers.GetCount(); ++i)
            m_activeControllers[i]->CountFrameWithoutStep();
        return;
    }
    PrepareStep(frameTime);
    while (m_accumulator >= m_timeStep)
        RunStep(m_timeStep);
    // What is left over as a share of a step, from 0 to below 1. A 0.02 s frame from an empty
    // accumulator runs two default steps and leaves 0.0033 s, a fraction of about 0.4.
    const float fraction = m_accumulator / m_timeStep;
    for (uint32_t i = 0; i < m_activeControllers.GetCount(); ++i)
        m_activeControllers[i]->FinishFrame(fraction);
}

bool SceneDynamicsManager::MixSurface(const DYNController* controller1, const DYNController* controller2,
                                      SurfaceParameters& out)
{
    if (!controller1 && !controller2)
        return false;
    if (!controller1 || !controller2)
    {
        // Static geometry has no surface values of its own, so the lone controller's are taken
        // unmixed.
        const DYNController* only = controller1 ? controller1 : controller2;
        if (only->IsIdle())
            return false;
        out = {only->GetFriction(), only->GetBounce(), only->GetBounceThreshold(), only->GetSoftness()};
        return true;
    }
    if (controller1->IsIdle() && controller2->IsIdle())
        return false;
    auto least = [](float a, float b) { return a < b ? a : b; };
    auto most = [](float a, float b) { return a > b ? a : b; };
    // The lower friction and threshold win, as do the higher bounce and softness: frictions 0.1
    // and 0.9 give 0.1, bounces 0.2 and 0.8 give 0.8.
    out.friction = least(controller1->GetFriction(), controller2->GetFriction());
    out.bounce = most(controller1->GetBounce(), controller2->GetBounce());
    out.bounceThreshold = least(controller1->GetBounceThreshold(), controller2->GetBounceThreshold());
    out.softness = most(controller1->GetSoftness(), controller2->GetSoftness());
    return true;
}

void SceneDynamicsManager::NearCallback(void* data, dxGeom* geom1, dxGeom* geom2)
{
    SceneDynamicsManager* self = static_cast<SceneDynamicsManager*>(data);
    dBodyID body1 = dGeomGetBody(geom1);
    dBodyID body2 = dGeomGetBody(geom2);
    // Also true when both are null, which drops pairs of geometries without bodies.
    if (body1 == body2)
        return;
    // Bodies linked by a joint may overlap where they meet and must not push each other apart.
    // Contact joints are excepted, or the first touching pair of geometries would block further
    // pairs of the same two bodies in this step.
    if (body1 && body2 && dAreConnectedExcluding(body1, body2, dJointTypeContact))
        return;
    DYNController* controller1 = body1 ? static_cast<DYNController*>(dBodyGetData(body1)) : nullptr;
    DYNController* controller2 = body2 ? static_cast<DYNController*>(dBodyGetData(body2)) : nullptr;
    SurfaceParameters surface;
    if (!MixSurface(controller1, controller2, surface))
        return;
    dContact contacts[kMaxContactsPerPair];
    std::memset(contacts, 0, sizeof(contacts));
    // The last argument is the stride, so ODE fills only the geom part of each dContact and the
    // other fields keep their zeros. A count of 0 means the shapes do not touch, and both loops
    // are skipped.
    const int count = dCollide(geom1, geom2, kMaxContactsPerPair, &contacts[0].geom, sizeof(dContact));
    // A body without dynamics meets the other as static ground.
    dBodyID attach1 = controller1 && (controller1->GetFlags() & DYNController::kFlagDynamics) ? body1 : nullptr;
    dBodyID attach2 = controller2 && (controller2->GetFlags() & DYNController::kFlagDynamics) ? body2 : nullptr;
    for (int i = 0; i < count; ++i)
    {
        dContact& contact = contacts[i];
        // dContactApprox1 makes mu a coefficient that scales with the normal force rather than a
        // fixed force limit. As dContactMu2 is not set, mu holds for both friction directions and
        // mu2 is not read.
        contact.surface.mode = dContactBounce | dContactSoftCFM | dContactApprox1;
        contact.surface.mu = surface.friction;
        contact.surface.mu2 = 0;
        contact.surface.bounce = surface.bounce;
        contact.surface.bounce_vel = surface.bounceThreshold;
        contact.surface.soft_cfm = surface.softness;
        dJointAttach(dJointCreateContact(self->m_world, self->m_contactGroup, &contact), attach1, attach2);
    }
    const Object* object1 = static_cast<const Object*>(dGeomGetData(geom1));
    const Object* object2 = static_cast<const Object*>(dGeomGetData(geom2));
    for (int i = 0; i < count; ++i)
    {
        const dContactGeom& at = contacts[i].geom;
        const Vector3 position(static_cast<float>(at.pos[0]), static_cast<float>(at.pos[1]),
                               static_cast<float>(at.pos[2]));
        const Vector3 normal(static_cast<float>(at.normal[0]), static_cast<float>(at.normal[1]),
                             static_cast<float>(at.normal[2]));
        if (controller1)
            controller1->AddStepContact(position, normal, object2);
        // ODE's normal points into the first geometry, so it is negated here and each controller
        // gets one pointing into its own body, along with the other side's object.
        if (controller2)
            controller2->AddStepContact(position, -normal, object1);
    }
}

} // namespace EngineCore
} // namespace Orrery
