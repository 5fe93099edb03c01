// Terrain: the vegetation pass over 10k and 100k instances (a still observer,
// whose sets stay sorted, against one that moves every view and re-sorts
// them); decoding a 33 x 33 geometry map with and without rebuilding its
// interior normals; height queries through the terrain against the map alone.
#include "BenchmarkGame.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Core/File.h"

#include <benchmark/benchmark.h>

#include <random>

using namespace Orrery::EngineCore;

namespace {

constexpr uint32_t kBenchGrid = 4;
constexpr float kBenchChunkSize = 64.0f;

// A 4 x 4 grid of 33 x 33 chunks with one sprite layer of count instances.
struct TerrainBench
{
    BenchmarkGame game{nullptr};
    Terrain terrain;
    Object* camera = game.kernel->GetObjectFactory()->CreateObject(Object::kTypeCamera, 0);
    Terrain::ObserverList observers;

    explicit TerrainBench(uint32_t instances)
    {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> across(-32.0f, 32.0f), height(0.0f, 20.0f);
        for (uint32_t z = 0; z < kBenchGrid; ++z)
        {
            for (uint32_t x = 0; x < kBenchGrid; ++x)
            {
                uint32_t index = 0;
                terrain.AddChunk(index);
                TerrainChunk& chunk = terrain.GetChunkAt(index);
                const Vector3 min(x * kBenchChunkSize, -1.0f, z * kBenchChunkSize);
                chunk.SetBox(Box(min, min + Vector3(kBenchChunkSize, 21.0f, kBenchChunkSize)));
                chunk.SetPosition(min + Vector3(32.0f, 1.0f, 32.0f));
                chunk.GetGeometryMap().Resize(33);
                for (uint32_t r = 0; r < 33; ++r)
                    for (uint32_t c = 0; c < 33; ++c)
                        chunk.GetGeometryMap().SetHeight(c, r, height(random));
            }
        }
        terrain.UpdateBoundingBox();
        uint32_t layer = 0;
        terrain.AddVegetationLayer(layer);
        terrain.GetVegetationLayerAt(layer).viewDistance = 1000.0f;
        for (uint32_t i = 0; i < instances; ++i)
        {
            TerrainChunk::VegetationInfos* set = terrain.GetChunkAt(i % (kBenchGrid * kBenchGrid)).AddVegetation(layer);
            set->instances.Add(TerrainChunk::EntityAnchor{Vector3(across(random), 0.5f, across(random)),
                                                          {127, 0, 0, 0, 127, 0, 0, 0, 127}, 0x808080FF, 0});
        }
        observers.Add(camera);
    }
    ~TerrainBench() { camera->Release(); }
    TerrainBench(const TerrainBench&) = delete;
    TerrainBench& operator=(const TerrainBench&) = delete;
};

void BM_TerrainVegetationPass(benchmark::State& state)
{
    TerrainBench bench(static_cast<uint32_t>(state.range(0)));
    const bool moving = state.range(1) != 0;
    Transform& eye = bench.camera->GetTransform();
    eye.SetTranslation(Vector3(100.0f, 2.0f, 100.0f), kSpaceGlobal);
    bench.terrain.Update(bench.observers);
    uint32_t frame = 0;
    for (auto _ : state)
    {
        if (moving)
            eye.SetTranslation(Vector3(100.0f + float(++frame % 2), 2.0f, 100.0f), kSpaceGlobal);
        bench.terrain.Update(bench.observers);
        benchmark::DoNotOptimize(bench.terrain.GetVegetationLayerAt(0).GetAnchors().GetCount());
    }
    state.counters["anchors"] = bench.terrain.GetVegetationLayerAt(0).GetAnchors().GetCount();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TerrainVegetationPass)
    ->ArgsProduct({{10000, 100000}, {0, 1}})
    ->ArgNames({"instances", "resort"})
    ->Unit(benchmark::kMillisecond);

void BM_TerrainGeometryMapDecode(benchmark::State& state)
{
    BenchmarkGame game(nullptr);
    TerrainGeometryMap map;
    map.Resize(33);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> height(0.0f, 2.0f);
    for (uint32_t i = 0; i < 33u * 33u; ++i)
        map.SetHeight(i % 33, i / 33, height(random));
    map.ComputeNormals(false);
    if (state.range(0))
        map.SetFlags(TerrainGeometryMap::kFlagInteriorNormalsOmitted);
    File file;
    file.OpenForSave("/dev/null", true, 64);
    map.Save(file);
    TerrainGeometryMap decoded;
    for (auto _ : state)
    {
        file.SetCursor(0);
        benchmark::DoNotOptimize(decoded.Load(file));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TerrainGeometryMapDecode)->ArgName("rebuildNormals")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_TerrainHeightQuery(benchmark::State& state)
{
    TerrainBench bench(0);
    const bool throughTerrain = state.range(0) != 0;
    const TerrainGeometryMap& map = bench.terrain.GetChunkAt(5).GetGeometryMap();
    std::mt19937 random(5);
    std::uniform_real_distribution<float> across(0.0f, kBenchGrid * kBenchChunkSize), unit(0.0f, 1.0f);
    float points[1024][2];
    for (auto& p : points)
    {
        p[0] = throughTerrain ? across(random) : unit(random);
        p[1] = throughTerrain ? across(random) : unit(random);
    }
    uint32_t i = 0;
    for (auto _ : state)
    {
        const float* p = points[i++ & 1023];
        float height = 0.0f;
        if (throughTerrain)
            bench.terrain.GetHeight(p[0], p[1], height);
        else
            height = map.GetHeight(p[0], p[1]);
        benchmark::DoNotOptimize(height);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TerrainHeightQuery)->ArgName("throughTerrain")->Arg(0)->Arg(1);

} // namespace
