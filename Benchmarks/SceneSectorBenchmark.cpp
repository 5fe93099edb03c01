// Sectors: building the tree over 10k shapes spread at random (per shape),
// and placing each of them in its sector once the tree stands (per object).
#include "BenchmarkGame.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// Shapes of one shared 4-unit mesh over a 1000-unit square, 100 units high.
struct SectorBenchScene
{
    // Declared first because scene's initialiser goes through game.kernel; members are destroyed
    // in reverse, so the game also outlives the scene's release in the destructor.
    BenchmarkGame game{nullptr};
    Scene* scene = game.kernel->GetSceneFactory()->GetScene(String("Bench"), String());
    // Plain pointers: the constructor drops its own references, so these rely on the scene's
    // registration to stay valid.
    std::vector<Object*> shapes;

    explicit SectorBenchScene(uint32_t count)
    {
        GFXMesh* mesh = static_cast<GFXMesh*>(game.kernel->GetResourceFactory()->CreateTemporaryResource(kResourceTypeMesh));
        mesh->SetBox(Box(Vector3(-2.0f, -2.0f, -2.0f), Vector3(2.0f, 2.0f, 2.0f)));
        // A fixed seed gives both benchmarks the same layout for the same count.
        std::mt19937 random(11);
        std::uniform_real_distribution<float> across(-500.0f, 500.0f), up(0.0f, 100.0f);
        for (uint32_t i = 0; i < count; ++i)
        {
            Object* object = game.kernel->GetObjectFactory()->CreateObject(Object::kTypeShape, i + 1);
            static_cast<ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape))->SetMesh(mesh);
            object->GetTransform().SetTranslation(Vector3(across(random), up(random), across(random)), kSpaceGlobal);
            object->Update(true);
            scene->RegisterObject(object, false);
            object->Release();
            // Comes after the mesh, translation and update, since the bounds depend on the mesh's
            // box and the object's place: a shape at x = 100 spans 98 to 102.
            object->UpdateBoundingVolumes();
            shapes.push_back(object);
        }
        mesh->Release();
    }
    ~SectorBenchScene() { scene->Release(); }
    SectorBenchScene(const SectorBenchScene&) = delete;
    SectorBenchScene& operator=(const SectorBenchScene&) = delete;
};

void BM_SceneSectorize(benchmark::State& state)
{
    SectorBenchScene bench(static_cast<uint32_t>(state.range(0)));
    SceneSectorManager* sectors = bench.scene->GetSectorManager();
    // The scene is built once, outside the timing, and every pass sectorizes the same shapes.
    for (auto _ : state)
        benchmark::DoNotOptimize(sectors->Sectorize());
    // Read after the loop, so it describes the tree of the last pass.
    state.counters["sectors"] = sectors->GetSectorCount();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SceneSectorize)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_SceneComputeObjectSector(benchmark::State& state)
{
    SectorBenchScene bench(10000);
    SceneSectorManager* sectors = bench.scene->GetSectorManager();
    // The tree must stand before objects can be placed; building it here keeps its cost out of the
    // timing.
    sectors->Sectorize();
    for (auto _ : state)
    {
        for (Object* object : bench.shapes)
            benchmark::DoNotOptimize(sectors->ComputeObjectSector(object, &object->GetBoundingBox()));
    }
    // One iteration places all 10000 shapes, so the item rate is per object while the reported
    // time is for the whole sweep.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(bench.shapes.size()));
}
BENCHMARK(BM_SceneComputeObjectSector);

} // namespace
