// The scene's frame over 1k, 10k and 50k objects with mixed activation flags
// around a camera, per object (items/s) against a flat loop that runs the
// sphere-against-six-planes test over a packed array; the sensor pass over
// 100 to 2000 sensor objects, clustered and spread, with the pairs its sweep
// reaches against n^2 / 2; and the longest frame while preloading 500 small
// resources at 1 and 4 files per frame. The frame's ratio to the flat loop
// comes from the two in alternate rounds.
#include "BenchmarkGame.h"
#include "BenchmarkRatio.h"

#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Frustum.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// A game, and a scene of its own released on destruction.
struct BenchScene
{
    // Declared before scene, whose initializer reads game.kernel. The destructor body then
    // releases the scene while the game still exists.
    BenchmarkGame game{nullptr};
    Scene* scene = game.kernel->GetSceneFactory()->GetScene(String("Bench"), String());
    ~BenchScene() { scene->Release(); }

    // Returns a borrowed pointer. The Release gives back the reference from creation, so the
    // object lives on through the scene's registration and the pointer is good only as long as the
    // scene keeps it.
    Object* Add(uint32_t id, uint32_t typeMask, uint32_t flags, const Vector3& position)
    {
        Object* object = game.kernel->GetObjectFactory()->CreateObject(typeMask, id);
        object->SetFlags(object->GetFlags() | flags);
        object->GetTransform().SetTranslation(position, kSpaceGlobal);
        object->Update(true);
        scene->RegisterObject(object, false);
        object->Release();
        return object;
    }
    // Takes identifier 1, so a caller that adds other objects beside it starts at 2.
    Object* Camera()
    {
        Object* camera = Add(1, Object::kTypeCamera, 0, Vector3(0.0f, 0.0f, 0.0f));
        static_cast<ObjectCameraAttributes*>(camera->GetAttributes(Object::kTypeCamera))->UpdateProjectionMatrix(1.0f, 0);
        camera->Update(true);
        scene->SetActiveCamera(camera);
        return camera;
    }
};

// Picked by index modulo 4, so each mix gets a quarter of the objects: 250 of 1000 with no flags,
// 250 with distance activation alone, and so on.
const uint32_t kBenchFlagMixes[4] = {0, Object::kFlagDistanceActivation, Object::kFlagFrustumActivation,
                                     Object::kFlagDistanceActivation | Object::kFlagDistanceClipping};
const int kSceneRatioRounds = 20;

// The lower bound of the walk: the plane test alone over packed spheres.
struct FlatFrustumLoop
{
    // Held by reference, so the camera it comes from must outlive the loop.
    const Frustum& frustum;
    std::vector<Sphere> spheres;
    std::vector<uint8_t> active;
    FlatFrustumLoop(const Frustum& f, uint32_t count) : frustum(f), active(count)
    {
        // Seed and range match those in BM_SceneFrame, so the flat loop tests spheres spread like
        // the scene's objects.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> place(-300.0f, 300.0f);
        for (uint32_t i = 0; i < count; ++i)
            spheres.push_back(Sphere(Vector3(place(random), place(random), place(random)), 1.0f));
    }
    void operator()()
    {
        for (size_t i = 0; i < spheres.size(); ++i)
        {
            bool inside = true;
            // A sphere drops out once its centre lies a full radius or more behind a plane. With
            // radius 1, a value of -0.5 stays in and -1 is out. After the first failure the &&
            // skips further evaluations, though the loop still goes through the planes.
            for (const Plane& plane : frustum.planes)
                inside = inside && plane.Evaluate(spheres[i].center) > -spheres[i].radius;
            active[i] = inside;
        }
        benchmark::DoNotOptimize(active.data());
    }
};

const Frustum& CameraFrustum(Object* camera)
{
    return static_cast<ObjectCameraAttributes*>(camera->GetAttributes(Object::kTypeCamera))->GetFrustum();
}

void BM_SceneFrame(benchmark::State& state)
{
    const uint32_t count = static_cast<uint32_t>(state.range(0));
    BenchScene bench;
    Object* camera = bench.Camera();
    std::mt19937 random(7);
    std::uniform_real_distribution<float> place(-300.0f, 300.0f);
    for (uint32_t i = 0; i < count; ++i)
        bench.Add(i + 2, 0, kBenchFlagMixes[i % 4], Vector3(place(random), place(random), place(random)));
    // One callable serves the timed loop and the alternate rounds, so both measure the same step
    // of 0.016.
    auto frame = [&] { bench.scene->Update(0.016f, Scene::kAnyFrame); };
    for (auto _ : state)
        frame();
    state.SetItemsProcessed(state.iterations() * count);
    FlatFrustumLoop flat(CameraFrustum(camera), count);
    // Floor: the walk holds each object for scripts, reads its flags and runs its distance and frustum activation.
    state.counters["ratio_to_flat_loop"] = AlternateRoundsRatio(kSceneRatioRounds, frame, flat);
}

void BM_SceneFrameFlatFrustumLoop(benchmark::State& state)
{
    const uint32_t count = static_cast<uint32_t>(state.range(0));
    BenchScene bench;
    FlatFrustumLoop flat(CameraFrustum(bench.Camera()), count);
    for (auto _ : state)
        flat();
    state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK(BM_SceneFrame)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SceneFrameFlatFrustumLoop)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

// Clustered: every object within a few units of the origin's shell at 50;
// spread: along a line, a few neighbours each.
void BM_SceneSensorPass(benchmark::State& state)
{
    const uint32_t count = static_cast<uint32_t>(state.range(0));
    const bool clustered = state.range(1) != 0;
    BenchScene bench;
    std::mt19937 random(11);
    std::uniform_real_distribution<float> jitter(-4.0f, 4.0f);
    std::vector<Object*> objects;
    for (uint32_t i = 0; i < count; ++i)
    {
        // Clustered x lies between 46 and 54, so the distances from the origin nearly coincide and
        // the shells overlap. Spread objects stand 3 apart along x: number 10 is at x = 30.
        const Vector3 position = clustered ? Vector3(50.0f + jitter(random), jitter(random), jitter(random))
                                           : Vector3(3.0f * static_cast<float>(i), jitter(random), 0.0f);
        Object* object = bench.Add(i + 1, Object::kTypeSensor, 0, position);
        object->CreateAIController();
        int32_t sensor;
        static_cast<ObjectSensorAttributes*>(object->GetAttributes(Object::kTypeSensor))->AddSensor(sensor);
        object->Update(true);
        objects.push_back(object);
    }
    bench.scene->Update(0.016f, Scene::kAnyFrame); // fills the candidates
    // The pairs the sweep reaches: overlapping [near, far] shells.
    std::vector<std::pair<float, float>> shells;
    // A shell reaches from distance minus radius to distance plus radius: at 50 with radius 1 it
    // is 49 to 51.
    for (const Object* object : objects)
        shells.push_back({object->GetSphereCenterDistance() - object->GetBoundingSphere().radius,
                          object->GetSphereCenterDistance() + object->GetBoundingSphere().radius});
    std::sort(shells.begin(), shells.end());
    double reached = 0.0;
    // The shells are sorted by near edge, so the first one that starts beyond shell i's far edge
    // ends the search, as later ones start no nearer. For 49 to 51, 50 to 52 and 51.5 to 53, the
    // first reaches the second and stops at the third. Shells that just touch count as a pair.
    for (size_t i = 0; i < shells.size(); ++i)
        for (size_t j = i + 1; j < shells.size() && !(shells[j].first > shells[i].second); ++j)
            reached += 1.0;
    for (auto _ : state)
    {
        bench.scene->UpdateSensors();
        // Reset on each pass, so messages don't build up from one iteration to the next. Its cost
        // is part of the measured time.
        bench.game.game->GetMessageManager()->Reset();
    }
    state.counters["pairs_reached"] = reached;
    // Worked out in double as n * (n - 1) / 2: 100 objects give 4950 pairs.
    state.counters["all_pairs"] = static_cast<double>(count) * (count - 1) / 2.0;
    state.counters["contacts"] = bench.scene->GetSensorContacts().GetCount();
}

BENCHMARK(BM_SceneSensorPass)
    ->ArgsProduct({{100, 500, 2000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

void BM_ScenePreloadLongestFrame(benchmark::State& state)
{
    const uint32_t filesPerFrame = static_cast<uint32_t>(state.range(0));
    const uint32_t resourceCount = 500;
    const std::string home = (std::filesystem::temp_directory_path() / "lumo-scene-preload-bench/").string();
    std::filesystem::create_directories(home + "Scenes");
    std::filesystem::create_directories(home + "Resources/Meshes");
    // The length is given because the header holds zero bytes, at which a plain C string would
    // end.
    std::string scene("\x03\x00\x00\x00RkX\x2A", 8);
    std::string list;
    const uint32_t listCount = resourceCount;
    list.append(reinterpret_cast<const char*>(&listCount), 4);
    for (uint32_t i = 0; i < resourceCount; ++i)
    {
        const std::string name = "m" + std::to_string(i);
        std::ofstream(home + "Resources/Meshes/" + name + ".msh", std::ios::binary)
            << std::string("\x03\x00\x00\x00RkX\x0A", 8) << "subsets";
        // An entry is a type byte, a four-byte length and the name without a terminator: m12 takes
        // 1 + 4 + 3 = 8 bytes.
        list += static_cast<char>(kResourceTypeMesh);
        const uint32_t length = static_cast<uint32_t>(name.size());
        list.append(reinterpret_cast<const char*>(&length), 4);
        list += name;
    }
    // The size goes before the list in the file but is known only now, hence the separate string.
    // It counts the leading four-byte number too: 4394 bytes here.
    const uint32_t listSize = static_cast<uint32_t>(list.size());
    scene.append(reinterpret_cast<const char*>(&listSize), 4);
    scene += list;
    std::ofstream(home + "Scenes/Bench.scn", std::ios::binary) << scene;

    double longest = 0.0, frames = 0.0;
    for (auto _ : state)
    {
        // A new game and scene per iteration, so that nothing loaded by the last one is still at
        // hand.
        BenchScene bench;
        bench.game.kernel->SetHomeDirectory(String(home.c_str()));
        FileManager* files = bench.game.kernel->GetFileManager();
        bench.scene->Preload(nullptr, filesPerFrame);
        float progress = 0.0f;
        // Runs until progress reaches 1; a negative value ends the loop as well.
        while (progress >= 0.0f && progress < 1.0f)
        {
            const auto start = std::chrono::steady_clock::now();
            progress = bench.scene->UpdatePreloading();
            files->Update();
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // The maximum spans all iterations, whereas the frame count is averaged over them.
            longest = std::max(longest, seconds);
            frames += 1.0;
            // The pause lies outside the frame's measured time.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        bench.scene->StopPreloading(true);
    }
    state.counters["longest_frame_us"] = longest * 1e6;
    state.counters["frames"] = frames / static_cast<double>(state.iterations());
    std::filesystem::remove_all(home);
}

BENCHMARK(BM_ScenePreloadLongestFrame)->Arg(1)->Arg(4)->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace
