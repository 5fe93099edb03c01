// The rigid-body world of a scene: the physics world, one hash space for all
// collision geometries, one joint group for the contacts of a step and one
// ray for ray queries. Once per frame it runs as many fixed steps as the
// accumulated time allows and has the dynamics controllers (DYNController)
// push their changes, read back and move their objects. It also holds the
// static triangle meshes of collider objects and terrain chunks
// and answers ray queries against them (SceneDynamicsManagerColliders.cpp).
// Scene layer; owned by its Scene, created in the scene's constructor and
// deleted by its destructor; everything it allocates, the library's memory
// included, is in category "Dynamics". Main thread only, and one scene steps
// at a time, except RayCastAnyCollider: the particle updater thread calls it
// while it holds the collider mutex, which the main thread holds whenever it
// changes collider geometry, casts rays or collides the space.
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/Mutex.h"
#include "EngineCore/LowLevel/Core/PointerHashTable.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <cstdint>

struct dxWorld;
struct dxSpace;
struct dxJointGroup;
struct dxGeom;
struct dxTriMeshData;

namespace Orrery {
namespace EngineCore {

class DYNController;
class Object;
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
    // Triangles smaller than this are left out of collision meshes.
    static constexpr float kNullTriangleArea = 1e-6f;

    // One static triangle mesh: a collider object's mesh subset, or a
    // terrain chunk. ODE refers to the two arrays, which never change once
    // the mesh is built.
    struct ODEStaticGeom
    {
        Object* object = nullptr; // holds one reference; null for a terrain chunk
        dxGeom* geometry = nullptr;
        dxTriMeshData* triMeshData = nullptr;
        Array<Vector3, kMemCategoryDynamics> vertices;
        Array<int32_t, kMemCategoryDynamics> indices;
        uint32_t index = 0; // subset index (collider) or chunk index (terrain)
        // Where the record sorts among the colliders: the object's id, then
        // its serial number, then the subset, fixed at the build.
        uint32_t objectID = 0;
        uint32_t objectSerial = 0;
    };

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
    // gravity too; the world and its bodies stay, the terrain chunk meshes
    // are built again.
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

    // Static collision geometry (SceneDynamicsManagerColliders.cpp) ---------

    // One mesh per triangle-list subset of the object's shape mesh, when it
    // has both a shape and a collider attribute; replaces any it had. The
    // keys reach the collider attribute. Subsets that cannot be used are
    // skipped with a warning.
    void BuildStaticCollisionMesh(Object* object);
    void DestroyStaticCollisionMeshes(Object* object);
    // Places one record at its object's global position and rotation; the
    // scale stays the one baked in at the build.
    void UpdateStaticGeomTransform(uintptr_t key);
    void EnableStaticGeom(uintptr_t key, bool enable);
    // Frees every collider record left (and its object reference) and every
    // terrain chunk mesh.
    void ClearStaticGeometry();
    // The chunk's mesh from its geometry map, when the scene's terrain asks
    // for chunk meshes (flag 0x20); replaces the one it had. Nothing for a
    // map of fewer than 2 samples per side.
    void BuildTerrainChunkCollisionMesh(uint32_t chunkIndex);
    void DestroyTerrainChunkCollisionMesh(uint32_t chunkIndex);
    uint32_t GetColliderGeomCount() const { return m_colliderOrder.GetCount(); }
    // Records in visiting order (object id order); index below the count.
    const ODEStaticGeom* GetColliderGeomAt(uint32_t index) const { return m_colliderOrder[index]; }
    const ODEStaticGeom* FindColliderGeom(uintptr_t key) const;
    uint32_t GetTerrainChunkGeomCount() const { return m_terrainChunkGeoms.GetCount(); }
    // Null for a chunk without mesh.
    const ODEStaticGeom* FindTerrainChunkGeom(uint32_t chunkIndex) const;

    // The nearest enabled collider that the segment from..to hits; false for
    // a segment of 1e-6 or less, no collider or no ray. The surface id is
    // the hit subset's material's, 0 without one. Main thread.
    bool RayCastFirstCollider(const Vector3& from, const Vector3& to, Object*& object, Vector3& point,
                              Vector3& normal, float& distance, uint8_t& surfaceID);
    // The same among subsets whose material has exactly that surface id.
    bool RayCastFirstColliderWithSurfaceID(const Vector3& from, const Vector3& to, Object*& object, Vector3& point,
                                           Vector3& normal, float& distance, uint8_t surfaceID);
    // Whether any enabled collider lies on the ray (direction of unit
    // length); the normal of the first contact found. The caller holds
    // GetColliderGeomsMutex; the calling thread has called
    // dAllocateODEDataForThread.
    bool RayCastAnyCollider(const Vector3& origin, const Vector3& direction, float length, Vector3& normal);
    // The nearest terrain chunk mesh that the segment hits: its chunk index;
    // the surface id is 0.
    bool RayCastFirstTerrainChunk(const Vector3& from, const Vector3& to, uint32_t& chunkIndex, Vector3& point,
                                  Vector3& normal, float& distance, uint8_t& surfaceID);
    Mutex& GetColliderGeomsMutex() { return m_colliderGeomsMutex; }
    Mutex& GetTerrainChunkGeomsMutex() { return m_terrainChunkGeomsMutex; }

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
    // Builds one subset's record; null when it has no usable triangle.
    ODEStaticGeom* BuildSubsetGeom(Object* object, uint32_t subsetIndex, const Vector3& scale);
    static void FreeStaticGeom(ODEStaticGeom* record);
    void PlaceStaticGeom(const ODEStaticGeom& record) const;
    bool AddColliderGeom(ODEStaticGeom* record);
    void RemoveColliderGeom(ODEStaticGeom* record);
    // What RayCastFirstCollider and its surface-id twin share; a negative
    // surface id takes every record.
    bool RayCastNearest(const Vector3& from, const Vector3& to, int32_t surfaceID, Object*& object, Vector3& point,
                        Vector3& normal, float& distance, uint32_t& subset);
    void ResetRay();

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
    // In no space, so that the space never meets it and moving it touches
    // nothing the main thread's stepping uses.
    dxGeom* m_rayGeom = nullptr;
    // Guards the collider tables, their geometries and the ray.
    Mutex m_colliderGeomsMutex;
    PointerHashTable<ODEStaticGeom*, kMemCategoryDynamics> m_colliderGeoms;
    Array<ODEStaticGeom*, kMemCategoryDynamics> m_colliderOrder;
    Mutex m_terrainChunkGeomsMutex;
    IntegerHashTable<ODEStaticGeom*, kMemCategoryDynamics> m_terrainChunkGeoms;
};

} // namespace EngineCore
} // namespace Orrery
