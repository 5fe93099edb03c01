// The rigid-body world of a scene: the physics world, one hash space for all
// collision geometries, one joint group for the contacts of a step and one
// ray for ray queries. Once per frame it runs as many fixed steps as the
// accumulated time allows and has the dynamics controllers (DYNController)
// push their changes, read back and move their objects. Scene layer; owned
// by its Scene, created in the scene's constructor and deleted by its
// destructor; everything it allocates, the library's memory included, is in
// category "Dynamics". Main thread only, and one scene steps at a time.
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <cstdint>

struct dxWorld;
struct dxSpace;
struct dxJointGroup;
struct dxGeom;

namespace Orrery {
namespace EngineCore {

class DYNController;
class Scene;

class SceneDynamicsManager
{
public:
    typedef Array<DYNController*, kMemCategoryDynamics> ControllerList;
    // What two geometries' controllers make of their contact.
    struct SurfaceParameters
    {
        float friction;
        float bounce;
        float bounceThreshold;
        float softness;
    };

    static constexpr float kDefaultTimeStep = 1.0f / 120.0f;
    static constexpr uint32_t kDefaultIterationsPerStep = 10;
    static constexpr uint32_t kMaxIterationsPerStep = 100;
    static constexpr uint32_t kMaxContactsPerPair = 16;
    // Room the controller lists keep, so that steady frames do not allocate.
    static constexpr uint32_t kReservedControllers = 512;

    // Installs the library's memory hooks and creates the world.
    SceneDynamicsManager();
    ~SceneDynamicsManager();
    SceneDynamicsManager(const SceneDynamicsManager&) = delete;
    SceneDynamicsManager& operator=(const SceneDynamicsManager&) = delete;

    // The owner, not owned.
    void SetScene(Scene* scene) { m_scene = scene; }
    Scene* GetScene() const { return m_scene; }

    // Once per process, before any manager exists / after the last one: the
    // library with the engine's memory hooks. False when it did not start.
    static bool InitializeLibrary();
    static void ShutdownLibrary();

    // Replaces the world by a new empty one with the default gravity
    // (unloading, after the objects went). A world that cannot be made
    // leaves the manager inert.
    void CreateWorld();
    // One frame of simulation; frameTime is already scaled by the scene's
    // factor. Nothing for a frame time or step of 1e-5 s or less, or one
    // that is not a number.
    void Update(float frameTime);
    // Step, iterations and gravity back to their defaults, the world's
    // gravity too; the world and its bodies stay.
    void Reset();

    // Unbounded; a step of 1e-5 s or less stops the simulation.
    void SetTimeStep(float step) { m_timeStep = step; }
    float GetTimeStep() const { return m_timeStep; }
    // 0 becomes 1, above 100 becomes 100.
    void SetIterationsPerStep(uint32_t iterations);
    uint32_t GetIterationsPerStep() const { return m_iterationsPerStep; }
    // The world hears only of a different value.
    void SetGravity(const Vector3& gravity);
    const Vector3& GetGravity() const { return m_gravity; }

    // Simulated seconds not stepped yet (below one step after a frame).
    float GetAccumulator() const { return m_accumulator; }
    // Null while the world could not be made.
    dxWorld* GetWorld() const { return m_world; }
    dxSpace* GetSpace() const { return m_space; }
    dxJointGroup* GetContactGroup() const { return m_contactGroup; }
    dxGeom* GetRayGeom() const { return m_rayGeom; }
    // The controllers of the last frame.
    const ControllerList& GetActiveControllers() const { return m_activeControllers; }

    // The near callback of the space; data is the manager.
    static void NearCallback(void* data, dxGeom* geom1, dxGeom* geom2);
    // The mixed surface of two controllers (either may be null for static
    // geometry); false when the pair makes no contact: no controller, or an
    // idle one against static geometry or another idle one.
    static bool MixSurface(const DYNController* controller1, const DYNController* controller2,
                           SurfaceParameters& out);

private:
    // Fills the three lists from the scene; false when none is active.
    bool CollectControllers();
    void PrepareStep(float frameTime);
    void RunStep(float step);
    void DestroyWorld();
    void ClearControllerLists();

    Scene* m_scene = nullptr;
    float m_accumulator = 0.0f;
    float m_timeStep = kDefaultTimeStep;
    uint32_t m_iterationsPerStep = kDefaultIterationsPerStep;
    Vector3 m_gravity;
    ControllerList m_activeControllers;
    ControllerList m_bodiesToCreate;
    ControllerList m_jointsToCreate;
    dxWorld* m_world = nullptr;
    dxSpace* m_space = nullptr;
    dxJointGroup* m_contactGroup = nullptr;
    dxGeom* m_rayGeom = nullptr;
};

} // namespace EngineCore
} // namespace Orrery
