// Terrain: the vegetation pass over 10k and 100k instances (a still observer,
// whose sets stay sorted, against one that moves every view and re-sorts
// them); decoding a 33 x 33 geometry map with and without rebuilding its
// interior normals; height queries through the terrain against the map alone;
// the chunk tree's selection walk and sort for one view of 64 x 64 chunks
// against sizing and sorting every chunk flat; building one 33 x 33 node mesh
// with skirts against putting a ring-cached one back; the longest frame
// while the chunk textures stream in, one taken per frame, against the
// longest frame of the same view with every texture held. The height query
// and selection ratios come from both sides in alternate rounds.
#include "BenchmarkGame.h"
#include "BenchmarkRatio.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileManager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

const int kTerrainRatioRounds = 30;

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
    if (!throughTerrain)
        return;
    // The map alone answers points within one chunk's unit square.
    float unitPoints[1024][2];
    for (uint32_t k = 0; k < 1024; ++k)
    {
        unitPoints[k][0] = points[k][0] / (kBenchGrid * kBenchChunkSize);
        unitPoints[k][1] = points[k][1] / (kBenchGrid * kBenchChunkSize);
    }
    // Floor: a query through the terrain first finds the chunk under the point and maps the point into it.
    state.counters["ratio_to_map"] = AlternateRoundsRatio(
        kTerrainRatioRounds,
        [&] {
            for (const auto& p : points)
            {
                float height = 0.0f;
                bench.terrain.GetHeight(p[0], p[1], height);
                benchmark::DoNotOptimize(height);
            }
        },
        [&] {
            for (const auto& p : unitPoints)
                benchmark::DoNotOptimize(map.GetHeight(p[0], p[1]));
        });
}
BENCHMARK(BM_TerrainHeightQuery)->ArgName("throughTerrain")->Arg(0)->Arg(1);

// A count x count grid of 16-unit chunks with 3 x 3 sloped samples, its
// tree built, and a camera looking over it from a corner.
struct ChunkTreeBench
{
    BenchmarkGame game{nullptr};
    Terrain terrain;
    Object* camera = game.kernel->GetObjectFactory()->CreateObject(Object::kTypeCamera, 0);
    Terrain::ObserverList observers;

    ChunkTreeBench(uint32_t count, uint8_t cells)
    {
        for (uint32_t z = 0; z < count; ++z)
        {
            for (uint32_t x = 0; x < count; ++x)
            {
                uint32_t index = 0;
                terrain.AddChunk(index);
                TerrainChunk& chunk = terrain.GetChunkAt(index);
                const Vector3 min(x * 16.0f, -1.0f, z * 16.0f);
                chunk.SetBox(Box(min, min + Vector3(16.0f, 12.0f, 16.0f)));
                chunk.SetPosition(min + Vector3(8.0f, 1.0f, 8.0f));
                chunk.GetGeometryMap().Resize(3);
                for (uint32_t r = 0; r < 3; ++r)
                    for (uint32_t c = 0; c < 3; ++c)
                        chunk.GetGeometryMap().SetHeight(c, r, float(x + c) * 0.1f);
            }
        }
        terrain.UpdateBoundingBox();
        terrain.SetNodeMeshResolution(cells);
        terrain.GetChunkTree().Build(&terrain);
        camera->GetTransform().SetTranslation(Vector3(40.0f, 30.0f, 40.0f), kSpaceGlobal);
        observers.Add(camera);
    }
    ~ChunkTreeBench() { camera->Release(); }
    ChunkTreeBench(const ChunkTreeBench&) = delete;
    ChunkTreeBench& operator=(const ChunkTreeBench&) = delete;
};

// The tree's walk and sort for a still camera (meshes already in place)
// against the baseline of sizing every chunk for the camera and sorting the
// ones above the threshold nearest first.
void BM_TerrainChunkTreeSelection(benchmark::State& state)
{
    ChunkTreeBench bench(64, 2);
    TerrainChunkTree& tree = bench.terrain.GetChunkTree();
    const bool flat = state.range(0) != 0;
    tree.Update(bench.observers);
    tree.Update(bench.observers);
    const ObjectCameraAttributes* camera =
        static_cast<const ObjectCameraAttributes*>(bench.camera->GetAttributes(Object::kTypeCamera));
    Vector3 eye;
    bench.camera->GetTransform().GetGlobalTranslation(eye);
    std::vector<std::pair<float, uint32_t>> sized;
    sized.reserve(bench.terrain.GetChunkCount());
    auto sizeFlat = [&] {
        sized.clear();
        for (uint32_t k = 0; k < bench.terrain.GetChunkCount(); ++k)
        {
            const TerrainChunk& chunk = bench.terrain.GetChunkAt(k);
            if (camera->ComputeScreenSize(chunk.GetBox()) >= tree.GetLODSwitchThreshold())
                sized.emplace_back((chunk.GetPosition() - eye).LengthSquared(), k);
        }
        std::sort(sized.begin(), sized.end());
        benchmark::DoNotOptimize(sized.data());
    };
    auto walk = [&] {
        tree.Update(bench.observers);
        benchmark::DoNotOptimize(tree.GetActiveNodeCount());
    };
    for (auto _ : state)
    {
        if (flat)
            sizeFlat();
        else
            walk();
    }
    state.counters["drawn"] = flat ? double(sized.size()) : double(tree.GetActiveNodeCount());
    if (!flat)
        state.counters["ratio_to_flat"] = AlternateRoundsRatio(kTerrainRatioRounds, walk, sizeFlat);
}
BENCHMARK(BM_TerrainChunkTreeSelection)->ArgName("flatBaseline")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One 33 x 33 node mesh with skirts built (cycling over more inner nodes than
// the ring holds, so each is a miss) against the same node put back from
// the ring.
void BM_TerrainChunkTreeNodeMesh(benchmark::State& state)
{
    ChunkTreeBench bench(32, 32);
    TerrainChunkTree& tree = bench.terrain.GetChunkTree();
    const bool cached = state.range(0) != 0;
    std::vector<uint32_t> inner;
    for (uint32_t i = 0; i < tree.GetNodeCount(); ++i)
    {
        if (!tree.GetNodeAt(i).IsLeaf())
            inner.push_back(i);
    }
    size_t next = 0;
    for (auto _ : state)
    {
        const uint32_t node = cached ? inner[0] : inner[next++ % inner.size()];
        tree.ReleaseNodeGeometry(node);
        tree.BuildNodeGeometry(node);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TerrainChunkTreeNodeMesh)->ArgName("fromRing")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A scratch home holding one 128 x 128 TGA per chunk, "S<k>.tga", made the
// kernel's home while it lives.
struct ChunkTextureHome
{
    Kernel* kernel = Kernel::GetInstance();
    String previous = kernel->GetHomeDirectory();
    std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("lumo-chunk-textures-" + std::to_string(::getpid()));

    explicit ChunkTextureHome(uint32_t count)
    {
        std::filesystem::create_directories(root / "Resources" / "Textures");
        std::string tga(18, '\0');
        tga[2] = 2; // uncompressed true colour
        tga[13] = tga[15] = 128 >> 8;
        tga[12] = tga[14] = char(128 & 0xFF);
        tga[16] = 24;
        tga.append(128 * 128 * 3, '\x4d');
        for (uint32_t k = 0; k < count; ++k)
            std::ofstream((root / "Resources" / "Textures" / ("S" + std::to_string(k) + ".tga")).string(),
                          std::ios::binary)
                << tga;
        kernel->SetHomeDirectory(String((root.string() + "/").c_str()));
    }
    ~ChunkTextureHome()
    {
        kernel->SetHomeDirectory(previous);
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    String PathOf(uint32_t k) const
    {
        return String((root.string() + "/Resources/Textures/S" + std::to_string(k) + ".tga").c_str());
    }
};

// Every leaf of 8 x 8 chunks drawn (a threshold nothing stays under), each
// naming its own texture. A run starts from a tree with no texture and no
// read left and steps the terrain's update until every leaf is textured;
// the first frame, which builds the 64 meshes and queues the first read, is
// left out. The run's time is its longest frame. Baseline: as many frames of
// the same view with every texture held.
constexpr uint32_t kStreamingFrameBound = 10000; // guards a run that never ends

void BM_TerrainChunkTreeStreamingFrame(benchmark::State& state)
{
    ChunkTreeBench bench(8, 8);
    ChunkTextureHome home(64);
    Terrain& terrain = bench.terrain;
    TerrainChunkTree& tree = terrain.GetChunkTree();
    FileManager* files = bench.game.kernel->GetFileManager();
    const bool streaming = state.range(0) != 0;
    for (uint32_t k = 0; k < 64; ++k)
        terrain.GetChunkAt(k).SetTextureName(0, String(("S" + std::to_string(k)).c_str()));
    terrain.SetLODSwitchThreshold(1e-6f);
    // A frame, then (untimed) the wait for the read it queued: every texture
    // takes two frames, one queuing its read and one taking it.
    auto frame = [&]() {
        const auto start = std::chrono::steady_clock::now();
        terrain.Update(bench.observers);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        for (uint32_t k = 0; k < 64; ++k)
        {
            while (files->IsFileQueued(home.PathOf(k)))
            {
                files->Update();
                std::this_thread::yield();
            }
        }
        files->Update();
        return seconds;
    };
    auto restart = [&]() {
        tree.Build(&terrain);
        tree.SetTextureExtension(String(".tga"));
        for (uint32_t k = 0; k < 64; ++k)
            files->UnloadFile(home.PathOf(k));
        frame();
    };
    restart();
    uint32_t frames = 0;
    if (!streaming)
    {
        // Everything held, counting the frames a run takes for the same view.
        while (terrain.GetStatus() < 1.0f && frames < kStreamingFrameBound)
        {
            frame();
            ++frames;
        }
    }
    uint32_t runFrames = 0;
    for (auto _ : state)
    {
        double longest = 0.0;
        if (streaming)
        {
            restart();
            runFrames = 0;
            while (terrain.GetStatus() < 1.0f && runFrames < kStreamingFrameBound)
            {
                longest = std::max(longest, frame());
                ++runFrames;
            }
        }
        else
        {
            for (uint32_t f = 0; f < frames; ++f)
                longest = std::max(longest, frame());
            runFrames = frames;
        }
        state.SetIterationTime(longest);
        if (runFrames >= kStreamingFrameBound)
        {
            state.SkipWithError("the textures never all came in");
            break;
        }
    }
    state.counters["frames"] = runFrames;
    state.counters["textured"] = terrain.GetStatus();
}
BENCHMARK(BM_TerrainChunkTreeStreamingFrame)
    ->ArgName("streaming")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kMicrosecond);

} // namespace
