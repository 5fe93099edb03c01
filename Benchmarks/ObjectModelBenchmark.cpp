// ObjectFactory::CreateObjectFromModel of a model whose default object is a
// group of 50 plain children: time per copy (creation and release of the 51
// objects) against 51 heap new/delete pairs of an object-sized block, and the
// allocations one creation makes. The objects come from the factory's pool,
// so only attributes and controllers should allocate.
#include "BenchmarkRatio.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <new>

using namespace Orrery::EngineCore;

namespace {

const int kModelChildCount = 50;
const int kModelObjectCount = kModelChildCount + 1;

Kernel* ModelBenchKernel()
{
    static Kernel* kernel = [] {
        Log::SetEnabled(0);
        Kernel::GetInstance()->Init(1);
        return Kernel::GetInstance();
    }();
    return kernel;
}

// A model whose default object is a group over 50 children.
ObjectModel* MakeGroupModel()
{
    Kernel* kernel = ModelBenchKernel();
    ObjectModel* model = kernel->GetObjectModelFactory()->CreateObjectModel(Object::kTypeGroup);
    if (!model || !model->GetDefaultObject() || !model->GetDefaultObject()->GetGroupAttributes())
        return model;
    ObjectGroupAttributes* group = model->GetDefaultObject()->GetGroupAttributes();
    for (int i = 0; i < kModelChildCount; ++i)
    {
        Object* child = kernel->GetObjectFactory()->CreateObject(0, 0);
        group->AddChild(child, false, -1);
        child->Release();
    }
    return model;
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The base: as many heap blocks of an object's size as one copy makes objects.
double HeapBlocksPerCopy(int repetitions)
{
    void* blocks[kModelObjectCount];
    auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < repetitions; ++r)
    {
        for (void*& block : blocks)
        {
            block = ::operator new(sizeof(Object));
            benchmark::DoNotOptimize(block);
        }
        benchmark::ClobberMemory();
        for (void* block : blocks)
            ::operator delete(block);
    }
    return SecondsSince(start) / repetitions;
}

void BM_CreateObjectFromGroupModel(benchmark::State& state)
{
    ObjectFactory* factory = ModelBenchKernel()->GetObjectFactory();
    ObjectModel* model = MakeGroupModel();
    if (!model || !model->GetDefaultObject() ||
        model->GetDefaultObject()->GetGroupAttributes()->GetChildCount() != kModelChildCount)
    {
        state.SkipWithError("the group model could not be built");
        if (model)
            model->Release();
        return;
    }
    // One copy first, so that lazily made state does not count.
    factory->CreateObjectFromModel(model, 0)->Release();

    uint64_t allocations = 0;
    uint64_t copies = 0;
    double seconds = 0.0;
    for (auto _ : state)
    {
        const uint64_t made = Memory::GetAllocationsMade();
        auto start = std::chrono::steady_clock::now();
        Object* copy = factory->CreateObjectFromModel(model, 0);
        allocations += Memory::GetAllocationsMade() - made;
        benchmark::DoNotOptimize(copy);
        copy->Release();
        seconds += SecondsSince(start);
        ++copies;
    }

    const double perCopy = seconds / static_cast<double>(copies);
    // Rounds of copies and of bare heap blocks, alternately, for the ratio.
    const int kRoundCopies = 2000;
    AlternateRounds timing(2);
    for (int round = 0; round < 7; ++round)
    {
        timing.Time(0, [&] {
            for (int c = 0; c < kRoundCopies; ++c)
                factory->CreateObjectFromModel(model, 0)->Release();
        });
        timing.Record(1, HeapBlocksPerCopy(kRoundCopies) * kRoundCopies);
    }
    model->Release();
    state.counters["us_per_copy"] = perCopy * 1e6;
    state.counters["allocations_per_copy"] = static_cast<double>(allocations) / static_cast<double>(copies);
    state.counters["heap_51_blocks_us"] = timing.Best(1) / kRoundCopies * 1e6;
    // Floor: the reference only takes and frees the copy's blocks; the copy also fills each from its model.
    state.counters["ratio_to_heap_new_delete"] = timing.Ratio(0, 1);
    state.SetItemsProcessed(static_cast<int64_t>(copies) * kModelObjectCount);
}
BENCHMARK(BM_CreateObjectFromGroupModel)->MinTime(2.0);

} // namespace
