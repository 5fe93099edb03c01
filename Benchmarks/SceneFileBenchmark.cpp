// The scene file body of a 10,000-object scene (1,000 of them tagged) read
// and written from memory, in bytes per second against a plain copy of the
// same bytes (the limit); then identifier and tag lookups of the scene
// against std::map. Each ratio comes from the pair in alternate rounds.
#include "BenchmarkRatio.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

const uint32_t kSceneBenchObjects = 10000;
// Identifiers 10, 20 and so on up to 10000 get a tag, 1000 in all.
const uint32_t kSceneBenchTagEvery = 10;
const int kSceneFileRatioRounds = 10;
const int kSceneLookupRatioRounds = 30;

std::string SceneBenchTag(uint32_t id)
{
    char text[32];
    std::snprintf(text, sizeof(text), "Tag%u", id);
    return text;
}

// The scene, filled once, and the bytes of its body as SaveContent writes them.
struct SceneBench
{
    Scene* scene = nullptr;
    std::string body;

    // Builds on the first call and hands out the same bench afterwards, so all the benchmarks here
    // work on one scene. BM_SceneBodyLoad empties and refills it, which is why it must leave the
    // objects loaded when it ends.
    static SceneBench& Get()
    {
        static SceneBench bench;
        if (!bench.scene)
            bench.Build();
        return bench;
    }

    void Build()
    {
        Log::SetEnabled(0);
        Kernel* kernel = Kernel::GetInstance();
        kernel->Init(1);
        scene = kernel->GetSceneFactory()->GetScene(String("Bench"), String());
        Fill();
        File file;
        file.OpenForSave("/dev/null", true, 1u << 24);
        scene->SaveContent(file);
        // Copied before Close, while the file's buffer is still there, and by length, because the
        // bytes are binary and may hold zeros.
        body.assign(reinterpret_cast<const char*>(file.GetData()), file.GetSize());
        file.Close();
    }

    // Identifiers start at 1 and leave no gaps; the lookup benchmarks count through the same
    // range.
    void Fill()
    {
        ObjectFactory* factory = Kernel::GetInstance()->GetObjectFactory();
        for (uint32_t id = 1; id <= kSceneBenchObjects; ++id)
        {
            Object* object = factory->CreateObject(0, id);
            object->GetTransform().SetTranslation(Vector3(float(id), 0.0f, 0.0f), kSpaceParent);
            scene->RegisterObject(object, false);
            // The scene's registration keeps the object; this gives back the reference from
            // creation.
            object->Release();
            if (id % kSceneBenchTagEvery == 0)
                scene->SetObjectTag(String(SceneBenchTag(id).c_str()), id);
        }
    }
};

// A file holding the body, read from its start.
void PrepareSceneBody(File& file, const std::string& body)
{
    file.OpenForSave("/dev/null", true, static_cast<uint32_t>(body.size()));
    // Emptied first so that AddData puts the body at the start of the buffer.
    file.GetBuffer().SetSize(0);
    file.GetBuffer().AddData(static_cast<uint32_t>(body.size()), body.data());
}

// The limit: the body's bytes copied.
struct SceneBodyCopy
{
    // Declared before copy, whose size is taken from it.
    const std::string& body = SceneBench::Get().body;
    std::vector<char> copy = std::vector<char>(body.size());
    void operator()()
    {
        std::memcpy(copy.data(), body.data(), body.size());
        // Makes the compiler treat the copied bytes as used, so it can't drop the memcpy.
        benchmark::ClobberMemory();
    }
};

void BM_SceneBodyPlainCopy(benchmark::State& state)
{
    SceneBodyCopy copy;
    for (auto _ : state)
        copy();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(copy.body.size()));
}
BENCHMARK(BM_SceneBodyPlainCopy);

void BM_SceneBodySave(benchmark::State& state)
{
    SceneBench& bench = SceneBench::Get();
    for (auto _ : state)
    {
        // Opening, checking and closing stay outside the timer, so only SaveContent is measured.
        state.PauseTiming();
        File file;
        // Twice the body's size, so the buffer has room for the whole body from the start.
        file.OpenForSave("/dev/null", true, static_cast<uint32_t>(bench.body.size()) * 2);
        state.ResumeTiming();
        bench.scene->SaveContent(file);
        state.PauseTiming();
        // A save must give as many bytes as the first one did in Build; only the length is
        // compared.
        if (file.GetSize() != bench.body.size())
            state.SkipWithError("the body changed size");
        file.Close();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bench.body.size()));
    AlternateRounds timing(2);
    SceneBodyCopy copy;
    for (int round = 0; round < kSceneFileRatioRounds; ++round)
    {
        // A fresh file per round, opened outside the timed call.
        File file;
        file.OpenForSave("/dev/null", true, static_cast<uint32_t>(bench.body.size()) * 2);
        timing.Time(0, [&] { bench.scene->SaveContent(file); });
        file.Close();
        timing.Time(1, copy);
    }
    // Floor: each object's fields are written value by value, in their sections, through the file's checked writers.
    state.counters["ratio_to_copy"] = timing.Ratio(0, 1);
}
BENCHMARK(BM_SceneBodySave)->Unit(benchmark::kMillisecond);

void BM_SceneBodyLoad(benchmark::State& state)
{
    SceneBench& bench = SceneBench::Get();
    for (auto _ : state)
    {
        state.PauseTiming();
        // The body holds all 10,000 objects, so the scene is emptied before each load; otherwise
        // the old objects would still be there with the same identifiers.
        bench.scene->Unload();
        File file;
        PrepareSceneBody(file, bench.body);
        state.ResumeTiming();
        const bool whole = bench.scene->LoadContent(file, Scene::kSceneFileVersion);
        state.PauseTiming();
        // The return value alone isn't relied on: the object count must come back to 10,000 too.
        if (!whole || bench.scene->GetObjectCount() != kSceneBenchObjects)
            state.SkipWithError("the body did not load whole");
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bench.body.size()));
    AlternateRounds timing(2);
    SceneBodyCopy copy;
    for (int round = 0; round < kSceneFileRatioRounds; ++round)
    {
        bench.scene->Unload();
        File file;
        PrepareSceneBody(file, bench.body);
        timing.Time(0, [&] { bench.scene->LoadContent(file, Scene::kSceneFileVersion); });
        timing.Time(1, copy);
    }
    // The rounds drop LoadContent's result, so the count after the last one is checked here,
    // outside the timing.
    if (bench.scene->GetObjectCount() != kSceneBenchObjects)
        state.SkipWithError("the body did not load whole");
    // Floor: loading makes and registers each of the 10,000 objects and reads their fields value by value.
    state.counters["ratio_to_copy"] = timing.Ratio(0, 1);
}
BENCHMARK(BM_SceneBodyLoad)->Unit(benchmark::kMillisecond);

void BM_SceneFindObject(benchmark::State& state)
{
    Scene* scene = SceneBench::Get().scene;
    uint32_t id = 1;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(scene->FindObject(id));
        // Steps through 1 to 10000 and round again: 9999 goes to 10000, and 10000 % 10000 + 1
        // gives 1.
        id = id % kSceneBenchObjects + 1;
    }
    std::map<uint32_t, Object*> table;
    // Filled from the scene itself, so the two sides return the same pointers. The map only
    // borrows them and is valid as long as the scene is not reloaded.
    for (uint32_t i = 1; i <= kSceneBenchObjects; ++i)
        table[i] = scene->FindObject(i);
    // A round is 10,000 lookups on each side, in rising order of identifier.
    state.counters["ratio_to_std_map"] = AlternateRoundsRatio(
        kSceneLookupRatioRounds,
        [&] {
            for (uint32_t i = 1; i <= kSceneBenchObjects; ++i)
                benchmark::DoNotOptimize(scene->FindObject(i));
        },
        [&] {
            for (uint32_t i = 1; i <= kSceneBenchObjects; ++i)
                benchmark::DoNotOptimize(table.find(i)->second);
        });
}
BENCHMARK(BM_SceneFindObject);

void BM_SceneFindObjectStdMap(benchmark::State& state)
{
    Scene* scene = SceneBench::Get().scene;
    std::map<uint32_t, Object*> table;
    for (uint32_t id = 1; id <= kSceneBenchObjects; ++id)
        table[id] = scene->FindObject(id);
    uint32_t id = 1;
    for (auto _ : state)
    {
        // No test against end() is needed, as each identifier asked for was put in above.
        benchmark::DoNotOptimize(table.find(id)->second);
        id = id % kSceneBenchObjects + 1;
    }
}
BENCHMARK(BM_SceneFindObjectStdMap);

// The tags, as the engine's strings and as std::string keys.
std::vector<String> SceneBenchTags()
{
    std::vector<String> tags;
    // Starts at 10 and goes by tens, matching the identifiers that Fill tagged: Tag10 to Tag10000.
    for (uint32_t id = kSceneBenchTagEvery; id <= kSceneBenchObjects; id += kSceneBenchTagEvery)
        tags.push_back(String(SceneBenchTag(id).c_str()));
    return tags;
}

void BM_SceneTaggedObject(benchmark::State& state)
{
    Scene* scene = SceneBench::Get().scene;
    const std::vector<String> tags = SceneBenchTags();
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(scene->GetTaggedObject(tags[i]));
        i = (i + 1) % tags.size();
    }
    std::map<std::string, Object*> table;
    std::vector<std::string> keys;
    for (const String& tag : tags)
    {
        // The map's keys are std::string copies, made before the rounds so that no conversion is
        // timed.
        keys.push_back(tag.GetBuffer());
        table[keys.back()] = scene->GetTaggedObject(tag);
    }
    // A round looks each of the 1000 tags up once on either side.
    state.counters["ratio_to_std_map"] = AlternateRoundsRatio(
        kSceneLookupRatioRounds,
        [&] {
            for (const String& tag : tags)
                benchmark::DoNotOptimize(scene->GetTaggedObject(tag));
        },
        [&] {
            for (const std::string& key : keys)
                benchmark::DoNotOptimize(table.find(key)->second);
        });
}
BENCHMARK(BM_SceneTaggedObject);

void BM_SceneTaggedObjectStdMap(benchmark::State& state)
{
    Scene* scene = SceneBench::Get().scene;
    std::map<std::string, Object*> table;
    std::vector<std::string> tags;
    // The range-for keeps the returned vector alive until the loop ends.
    for (const String& tag : SceneBenchTags())
    {
        tags.push_back(tag.GetBuffer());
        table[tags.back()] = scene->GetTaggedObject(tag);
    }
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(table.find(tags[i])->second);
        // Wraps to the first tag after the last: index 999 is followed by 0.
        i = (i + 1) % tags.size();
    }
}
BENCHMARK(BM_SceneTaggedObjectStdMap);

} // namespace
