// Static collision meshes of the scene's world. Rays per second (items/s)
// over 1,000 collider records: the nearest hit (RayCastFirstCollider) and
// any hit (RayCastAnyCollider, the particle updater's query), short
// particle-like rays and long ones across the field, against the physics
// library's own dSpaceCollide2 of a ray geometry over the same meshes in a
// hash space. And the build of one 100k-triangle collision mesh from a
// shape's mesh (triangles/s) against the library's own trimesh data build
// over the same triangles. Beside each engine figure, ratio_to_raw: the
// engine's time over the library's, over rounds timed alternately on the
// same fixture, so that a shared machine's load weighs on both alike.
#include "BenchmarkGame.h"
#include "BenchmarkRatio.h"
#include "../Tests/Support/MeshBuffers.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/LowLevel/Core/Mutex.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <ode/ode.h>

using namespace Orrery::EngineCore;

namespace {

// 1,000 colliders on a 40 x 25 grid, 3 apart; each a 2 x 2 tile of 8 x 8
// cells with a bumpy top (128 triangles).
constexpr int kCollisionBenchColumns = 40;
constexpr int kCollisionBenchRows = 25;
constexpr float kCollisionBenchSpacing = 3.0f;
constexpr int kCollisionBenchTileCells = 8;
constexpr int kCollisionBenchRays = 1024;
// 224 x 224 cells: 100,352 triangles over 50,625 vertices (2-byte indices).
constexpr int kCollisionBenchBigCells = 224;

constexpr int kCollisionBenchRatioRounds = 5;

struct CollisionBenchSoup
{
    std::vector<Vector3> vertices;
    std::vector<uint32_t> indices;
};

// A cells x cells grid over [-half, half] squared in the XZ plane, facing
// up, its heights bumped by up to bump.
CollisionBenchSoup MakeCollisionBenchGrid(int cells, float half, float bump)
{
    CollisionBenchSoup soup;
    const int side = cells + 1;
    const float cell = 2.0f * half / static_cast<float>(cells);
    for (int z = 0; z < side; ++z)
    {
        for (int x = 0; x < side; ++x)
        {
            const float height = bump * std::sin(static_cast<float>(x) * 0.7f) * std::cos(static_cast<float>(z) * 0.9f);
            soup.vertices.emplace_back(-half + static_cast<float>(x) * cell, height, -half + static_cast<float>(z) * cell);
        }
    }
    for (int z = 0; z < cells; ++z)
    {
        for (int x = 0; x < cells; ++x)
        {
            const uint32_t a = static_cast<uint32_t>(z * side + x), row = static_cast<uint32_t>(side);
            for (uint32_t k : {a, a + row, a + 1, a + 1, a + row, a + row + 1})
                soup.indices.push_back(k);
        }
    }
    return soup;
}

// A mesh of one triangle-list subset holding the soup (2-byte indices: no
// soup here has more than 65,536 vertices). The caller releases it.
GFXMesh* MakeCollisionBenchMesh(Kernel* kernel, const char* name, const CollisionBenchSoup& soup)
{
    auto* mesh =
        static_cast<GFXMesh*>(kernel->GetResourceFactory()->CreateResource(kResourceTypeMesh, String(name), true));
    GFXMeshSubset* subset = mesh->AddSubset();
    subset->SetPrimitiveType(GFXMeshSubset::kPrimitiveTriangleList);
    MeshTest::Fill(*subset, 1, soup.vertices, soup.indices);
    return mesh;
}

// A registered object with a shape showing the mesh and a collider, at the
// point: registering it builds its collision meshes.
Object* PlaceCollisionBenchCollider(Kernel* kernel, Scene* scene, uint32_t id, GFXMesh* mesh, const Vector3& at)
{
    Object* object = kernel->GetObjectFactory()->CreateObject(Object::kTypeShape | Object::kTypeCollider, id);
    object->GetTransform().SetTranslation(at, kSpaceGlobal);
    object->Update(true);
    static_cast<ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape))->SetMesh(mesh);
    scene->RegisterObject(object, false);
    object->Release();
    return object;
}

Vector3 CollisionBenchSlot(int i)
{
    return Vector3(static_cast<float>(i % kCollisionBenchColumns) * kCollisionBenchSpacing, 0.0f,
                   static_cast<float>(i / kCollisionBenchColumns) * kCollisionBenchSpacing);
}

// A fixed-seed generator, so that every run casts the same rays.
struct CollisionBenchRandom
{
    uint32_t state = 0x2545F491u;
    float Next(float low, float high)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return low + (high - low) * static_cast<float>(state >> 8) / 16777216.0f;
    }
};

struct CollisionBenchRay
{
    Vector3 from, to, direction; // direction: unit length
    float length;
};

// Short rays (0.5, particle steps) start anywhere just above the field in
// any direction; long ones go from 3 above one point of the field to 1
// below another, across many tiles' boxes.
std::vector<CollisionBenchRay> MakeCollisionBenchRays(bool longRays)
{
    const float right = (kCollisionBenchColumns - 1) * kCollisionBenchSpacing + 1.0f;
    const float far = (kCollisionBenchRows - 1) * kCollisionBenchSpacing + 1.0f;
    CollisionBenchRandom random;
    std::vector<CollisionBenchRay> rays;
    while (rays.size() < kCollisionBenchRays)
    {
        CollisionBenchRay ray;
        if (longRays)
        {
            ray.from = Vector3(random.Next(-1.0f, right), 3.0f, random.Next(-1.0f, far));
            ray.to = Vector3(random.Next(-1.0f, right), -1.0f, random.Next(-1.0f, far));
        }
        else
        {
            ray.from = Vector3(random.Next(-1.0f, right), random.Next(-0.5f, 1.0f), random.Next(-1.0f, far));
            const Vector3 d(random.Next(-1.0f, 1.0f), random.Next(-1.0f, 1.0f), random.Next(-1.0f, 1.0f));
            if (d.LengthSquared() < 0.01f || d.LengthSquared() > 1.0f)
                continue;
            ray.to = ray.from + d * (0.5f / d.Length());
        }
        ray.length = (ray.to - ray.from).Length();
        ray.direction = (ray.to - ray.from) * (1.0f / ray.length);
        rays.push_back(ray);
    }
    return rays;
}

// One trimesh of the library over its own copy of the soup's arrays.
struct RawCollisionTriMesh
{
    explicit RawCollisionTriMesh(const CollisionBenchSoup& soup)
        : vertices(soup.vertices), indices(soup.indices.begin(), soup.indices.end())
    {
    }
    ~RawCollisionTriMesh() { Clear(); }
    RawCollisionTriMesh(const RawCollisionTriMesh&) = delete;
    RawCollisionTriMesh& operator=(const RawCollisionTriMesh&) = delete;

    // Trimesh data, its geometry in the space, placed at the point.
    void Build(dSpaceID space, const Vector3& at)
    {
        data = dGeomTriMeshDataCreate();
        dGeomTriMeshDataBuildSingle(data, vertices.data(), sizeof(Vector3), static_cast<int>(vertices.size()),
                                    indices.data(), static_cast<int>(indices.size()), 3 * sizeof(int32_t));
        geometry = dCreateTriMesh(space, data, nullptr, nullptr, nullptr);
        dGeomSetPosition(geometry, at.x, at.y, at.z);
    }
    void Clear()
    {
        if (geometry)
            dGeomDestroy(geometry);
        if (data)
            dGeomTriMeshDataDestroy(data);
        geometry = nullptr;
        data = nullptr;
    }

    std::vector<Vector3> vertices;
    std::vector<int32_t> indices;
    dTriMeshDataID data = nullptr;
    dGeomID geometry = nullptr;
};

// The same tiles through the library alone: one trimesh per tile, in a hash
// space as the scene's; one ray geometry in no space.
struct RawColliderField
{
    struct Query
    {
        dGeomID ray;
        double nearest;
        bool hit;
    };

    explicit RawColliderField(const CollisionBenchSoup& tile)
    {
        for (int i = 0; i < kCollisionBenchColumns * kCollisionBenchRows; ++i)
        {
            tiles.push_back(std::make_unique<RawCollisionTriMesh>(tile));
            tiles.back()->Build(space, CollisionBenchSlot(i));
        }
        dGeomRaySetBackfaceCull(ray, 0);
    }
    ~RawColliderField()
    {
        dGeomDestroy(ray);
        tiles.clear(); // before their space
        dSpaceDestroy(space);
    }
    RawColliderField(const RawColliderField&) = delete;
    RawColliderField& operator=(const RawColliderField&) = delete;

    static void NearestCallback(void* data, dGeomID a, dGeomID b)
    {
        Query& q = *static_cast<Query*>(data);
        dContactGeom contact;
        if (dCollide(q.ray, a == q.ray ? b : a, 1, &contact, sizeof(contact)) > 0 && contact.depth < q.nearest)
        {
            q.nearest = contact.depth;
            q.hit = true;
        }
    }
    static void AnyCallback(void* data, dGeomID a, dGeomID b)
    {
        Query& q = *static_cast<Query*>(data);
        dContactGeom contact;
        if (!q.hit)
            q.hit = dCollide(q.ray, a == q.ray ? b : a, CONTACTS_UNIMPORTANT | 1, &contact, sizeof(contact)) > 0;
    }
    // The nearest hit's distance (any: the first contact found, reported
    // at the ray's length), or a negative number without hit.
    double Cast(const CollisionBenchRay& r, bool any)
    {
        dGeomRaySet(ray, r.from.x, r.from.y, r.from.z, r.direction.x, r.direction.y, r.direction.z);
        dGeomRaySetLength(ray, r.length);
        dGeomRaySetClosestHit(ray, any ? 0 : 1);
        dGeomRaySetFirstContact(ray, any ? 1 : 0);
        Query q = {ray, r.length, false};
        dSpaceCollide2(ray, reinterpret_cast<dGeomID>(space), &q,
                       any ? &RawColliderField::AnyCallback : &RawColliderField::NearestCallback);
        return q.hit ? q.nearest : -1.0;
    }

    dSpaceID space = dHashSpaceCreate(nullptr);
    dGeomID ray = dCreateRay(nullptr, 1);
    std::vector<std::unique_ptr<RawCollisionTriMesh>> tiles;
};

// The scene with the 1,000 colliders, the library's field of the same tiles
// and the rays; both sides answer every ray alike, or the benchmark fails.
struct ColliderRayBench
{
    BenchmarkGame game{nullptr};
    CollisionBenchSoup tile = MakeCollisionBenchGrid(kCollisionBenchTileCells, 1.0f, 0.3f);
    GFXMesh* mesh = MakeCollisionBenchMesh(game.kernel, "Tile", tile);
    Scene* scene = game.kernel->GetSceneFactory()->GetScene(String("Colliders"), String());
    SceneDynamicsManager* manager = scene->GetDynamicsManager();
    std::vector<CollisionBenchRay> rays;

    explicit ColliderRayBench(bool longRays) : rays(MakeCollisionBenchRays(longRays))
    {
        for (int i = 0; i < kCollisionBenchColumns * kCollisionBenchRows; ++i)
            PlaceCollisionBenchCollider(game.kernel, scene, static_cast<uint32_t>(i + 1), mesh, CollisionBenchSlot(i));
    }
    ~ColliderRayBench()
    {
        scene->Release();
        mesh->Release();
    }
    ColliderRayBench(const ColliderRayBench&) = delete;
    ColliderRayBench& operator=(const ColliderRayBench&) = delete;

    // Distance of the nearest hit, negative without one.
    float EngineNearest(const CollisionBenchRay& r)
    {
        Object* object = nullptr;
        Vector3 point, normal;
        float distance = 0.0f;
        uint8_t surface = 0;
        return manager->RayCastFirstCollider(r.from, r.to, object, point, normal, distance, surface) ? distance
                                                                                                     : -1.0f;
    }
    // The particle updater's call: under the collider mutex.
    int EngineAnyHits()
    {
        MutexLock lock(manager->GetColliderGeomsMutex());
        int hits = 0;
        Vector3 normal;
        for (const CollisionBenchRay& r : rays)
            hits += manager->RayCastAnyCollider(r.from, r.direction, r.length, normal);
        return hits;
    }
    // Null when both sides agree on every ray, otherwise what differs.
    const char* Disagreement(RawColliderField& raw)
    {
        if (manager->GetColliderGeomCount() != raw.tiles.size())
            return "the scene did not build one record per collider";
        int anyHits = 0;
        for (const CollisionBenchRay& r : rays)
        {
            const float engine = EngineNearest(r);
            const double library = raw.Cast(r, false);
            if ((engine < 0.0f) != (library < 0.0) || std::fabs(engine - library) > 1e-3)
                return "the nearest hits differ";
            anyHits += raw.Cast(r, true) >= 0.0;
        }
        return anyHits == EngineAnyHits() ? nullptr : "the any-hit answers differ";
    }
};

// One batch of rays through the library: hits of nearest or any queries.
int RawColliderHits(RawColliderField& raw, const std::vector<CollisionBenchRay>& rays, bool any)
{
    int hits = 0;
    for (const CollisionBenchRay& r : rays)
        hits += raw.Cast(r, any) >= 0.0;
    return hits;
}

// Argument: 0 short rays, 1 long rays. any: RayCastAnyCollider, otherwise
// RayCastFirstCollider.
void RunColliderRayCast(benchmark::State& state, bool any)
{
    ColliderRayBench bench(state.range(0) != 0);
    RawColliderField raw(bench.tile);
    if (const char* error = bench.Disagreement(raw))
    {
        state.SkipWithError(error);
        return;
    }
    int hits = 0;
    auto cast = [&] {
        hits = 0;
        if (any)
            hits = bench.EngineAnyHits();
        else
        {
            for (const CollisionBenchRay& r : bench.rays)
                hits += bench.EngineNearest(r) >= 0.0f;
        }
    };
    for (auto _ : state)
        cast();
    state.SetLabel(state.range(0) ? "long" : "short");
    state.SetItemsProcessed(state.iterations() * kCollisionBenchRays);
    state.counters["hits"] = hits;
    state.counters["ratio_to_raw"] =
        AlternateRoundsRatio(kCollisionBenchRatioRounds, cast, [&] { benchmark::DoNotOptimize(RawColliderHits(raw, bench.rays, any)); });
}

void RunColliderRayCastRawLibrary(benchmark::State& state, bool any)
{
    BenchmarkGame game{nullptr}; // the library started with the engine's hooks, as in the engine
    RawColliderField raw(MakeCollisionBenchGrid(kCollisionBenchTileCells, 1.0f, 0.3f));
    const std::vector<CollisionBenchRay> rays = MakeCollisionBenchRays(state.range(0) != 0);
    int hits = 0;
    for (auto _ : state)
        hits = RawColliderHits(raw, rays, any);
    state.SetLabel(state.range(0) ? "long" : "short");
    state.SetItemsProcessed(state.iterations() * kCollisionBenchRays);
    state.counters["hits"] = hits;
}

void BM_ColliderRayCastFirst(benchmark::State& state) { RunColliderRayCast(state, false); }
BENCHMARK(BM_ColliderRayCastFirst)->Arg(0)->Arg(1);
void BM_ColliderRayCastFirstRawLibrary(benchmark::State& state) { RunColliderRayCastRawLibrary(state, false); }
BENCHMARK(BM_ColliderRayCastFirstRawLibrary)->Arg(0)->Arg(1);
void BM_ColliderRayCastAny(benchmark::State& state) { RunColliderRayCast(state, true); }
BENCHMARK(BM_ColliderRayCastAny)->Arg(0)->Arg(1);
void BM_ColliderRayCastAnyRawLibrary(benchmark::State& state) { RunColliderRayCastRawLibrary(state, true); }
BENCHMARK(BM_ColliderRayCastAnyRawLibrary)->Arg(0)->Arg(1);

// The library's own build of one mesh from arrays it already has: trimesh
// data, its geometry in a hash space, placed.
struct RawBigMesh
{
    explicit RawBigMesh(const CollisionBenchSoup& grid) : mesh(grid) {}
    ~RawBigMesh()
    {
        mesh.Clear(); // before its space
        dSpaceDestroy(space);
    }
    RawBigMesh(const RawBigMesh&) = delete;
    RawBigMesh& operator=(const RawBigMesh&) = delete;

    void Build() { mesh.Build(space, Vector3()); }
    void Clear() { mesh.Clear(); }

    dSpaceID space = dHashSpaceCreate(nullptr);
    RawCollisionTriMesh mesh;
};

// One collider object whose shape is the 100k-triangle grid; each iteration
// builds its collision mesh again (the old one goes outside the timing).
void BM_ColliderBuildMesh(benchmark::State& state)
{
    BenchmarkGame game{nullptr};
    const CollisionBenchSoup grid = MakeCollisionBenchGrid(kCollisionBenchBigCells, 100.0f, 2.0f);
    GFXMesh* mesh = MakeCollisionBenchMesh(game.kernel, "Ground", grid);
    Scene* scene = game.kernel->GetSceneFactory()->GetScene(String("Ground"), String());
    SceneDynamicsManager* manager = scene->GetDynamicsManager();
    Object* object = PlaceCollisionBenchCollider(game.kernel, scene, 1, mesh, Vector3());
    const uint32_t triangles = static_cast<uint32_t>(grid.indices.size() / 3);
    for (auto _ : state)
    {
        state.PauseTiming();
        manager->DestroyStaticCollisionMeshes(object);
        state.ResumeTiming();
        manager->BuildStaticCollisionMesh(object);
    }
    const bool built = manager->GetColliderGeomCount() == 1 &&
                       manager->GetColliderGeomAt(0)->indices.GetCount() == triangles * 3;
    if (built)
    {
        // Each round also destroys the old mesh, on both sides.
        RawBigMesh raw(grid);
        state.counters["ratio_to_raw"] = AlternateRoundsRatio(kCollisionBenchRatioRounds, 
            [&] {
                manager->DestroyStaticCollisionMeshes(object);
                manager->BuildStaticCollisionMesh(object);
            },
            [&] {
                raw.Clear();
                raw.Build();
            });
    }
    scene->Release();
    mesh->Release();
    if (!built)
    {
        state.SkipWithError("the mesh was not built whole");
        return;
    }
    state.SetItemsProcessed(state.iterations() * triangles);
}
BENCHMARK(BM_ColliderBuildMesh)->Unit(benchmark::kMillisecond);

void BM_ColliderBuildMeshRawLibrary(benchmark::State& state)
{
    BenchmarkGame game{nullptr};
    RawBigMesh raw(MakeCollisionBenchGrid(kCollisionBenchBigCells, 100.0f, 2.0f));
    for (auto _ : state)
    {
        state.PauseTiming();
        raw.Clear();
        state.ResumeTiming();
        raw.Build();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(raw.mesh.indices.size() / 3));
}
BENCHMARK(BM_ColliderBuildMeshRawLibrary)->Unit(benchmark::kMillisecond);

} // namespace
