// Object::Update over group trees of 1k, 10k and 50k objects, idle and with
// 1 % of the objects moved per frame, in deep (chains of 10) and wide (one
// group over every object) trees; reported per object (items/s) against a
// flat loop that only tests the stale bit over a packed array, the lower
// bound of an idle walk. Also 1024 pooled creations and destructions against
// the same number through the factory with its pool used up, from the heap
// (the ratio of the two times).
#include "BenchmarkRatio.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace Orrery::EngineCore;

namespace {

// Objects are returned to the kernel's factory by their last Release.
ObjectFactory* Factory()
{
    static Kernel* kernel = [] {
        Log::SetEnabled(0);
        Kernel::GetInstance()->Init(1);
        return Kernel::GetInstance();
    }();
    return kernel->GetObjectFactory();
}

const int kChainLength = 10;

struct Tree
{
    Object* root = nullptr;
    std::vector<Object*> objects; // every object below the root

    Tree(int count, bool deep)
    {
        ObjectFactory* factory = Factory();
        root = factory->CreateObject(Object::kTypeGroup, 0);
        Object* parent = root;
        for (int i = 0; i < count - 1; ++i)
        {
            if (!deep || i % kChainLength == 0)
                parent = root;
            Object* object = factory->CreateObject(deep ? uint32_t(Object::kTypeGroup) : 0u, 0);
            parent->GetGroupAttributes()->AddChild(object, false, -1);
            object->Release();
            objects.push_back(object);
            if (deep)
                parent = object;
        }
        root->Update(true);
    }
    ~Tree() { root->Release(); }
};

void BM_ObjectUpdate(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const bool deep = state.range(1) != 0;
    const bool moving = state.range(2) != 0;
    Tree tree(count, deep);
    const size_t moved = moving ? tree.objects.size() / 100 : 0;
    size_t next = 0;
    float offset = 0.0f;
    for (auto _ : state)
    {
        offset += 0.01f;
        for (size_t i = 0; i < moved; ++i)
        {
            next = (next + 97) % tree.objects.size();
            tree.objects[next]->GetTransform().SetTranslation(Vector3(offset, 0.0f, 0.0f), kSpaceParent);
        }
        benchmark::DoNotOptimize(tree.root->Update(false));
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ObjectUpdate)
    ->ArgsProduct({{1000, 10000, 50000}, {0, 1}, {0, 1}})
    ->ArgNames({"objects", "deep", "moved1pct"});

// The lower bound: one stale-bit test per object over packed state words.
void BM_StaleBitFlatLoop(benchmark::State& state)
{
    std::vector<uint32_t> states(static_cast<size_t>(state.range(0)), Object::kStateActive);
    for (auto _ : state)
    {
        uint32_t stale = 0;
        for (uint32_t word : states)
            stale += (word & Object::kStateBoundingVolumesStale) != 0;
        benchmark::DoNotOptimize(stale);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StaleBitFlatLoop)->Arg(1000)->Arg(10000)->Arg(50000);

// Creates and releases a pool's worth of objects.
void CreateAndRelease(ObjectFactory* factory, std::vector<Object*>& objects)
{
    for (Object*& object : objects)
        object = factory->CreateObject(0, 0);
    for (Object* object : objects)
        object->Release();
}

// A pool's worth of objects per iteration.
void CreateAndReleasePoolSize(benchmark::State& state, ObjectFactory* factory)
{
    std::vector<Object*> objects(ObjectFactory::kPoolSize);
    for (auto _ : state)
        CreateAndRelease(factory, objects);
    state.SetItemsProcessed(state.iterations() * ObjectFactory::kPoolSize);
}

// Also the ratio to heap objects from alternate rounds; the pool is used up
// outside the timing of each heap round.
void BM_PooledObjectsCreateDestroy(benchmark::State& state)
{
    ObjectFactory* factory = Factory();
    CreateAndReleasePoolSize(state, factory);
    std::vector<Object*> objects(ObjectFactory::kPoolSize), pooled(ObjectFactory::kPoolSize);
    const int kPassesPerRound = 20;
    AlternateRounds timing(2);
    for (int round = 0; round < 7; ++round)
    {
        timing.Time(0, [&] {
            for (int p = 0; p < kPassesPerRound; ++p)
                CreateAndRelease(factory, objects);
        });
        for (Object*& object : pooled)
            object = factory->CreateObject(0, 0);
        timing.Time(1, [&] {
            for (int p = 0; p < kPassesPerRound; ++p)
                CreateAndRelease(factory, objects);
        });
        for (Object* object : pooled)
            object->Release();
    }
    state.counters["ratio_to_heap"] = timing.Ratio(0, 1);
}
BENCHMARK(BM_PooledObjectsCreateDestroy);

// The same creations once the pool is used up, so that only the storage
// differs: each object comes from the heap and goes back to it.
void BM_HeapObjectsNewDelete(benchmark::State& state)
{
    ObjectFactory* factory = Factory();
    std::vector<Object*> pooled(ObjectFactory::kPoolSize);
    for (Object*& object : pooled)
        object = factory->CreateObject(0, 0);
    CreateAndReleasePoolSize(state, factory);
    for (Object* object : pooled)
        object->Release();
}
BENCHMARK(BM_HeapObjectsNewDelete);

} // namespace
