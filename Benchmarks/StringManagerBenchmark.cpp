// The string manager's pools against glibc malloc/free for the 16..256-byte
// requests that strings and the script VM make, on the owner thread.
#include "EngineCore/LowLevel/Core/StringManager.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

using Orrery::EngineCore::StringManager;

namespace {
const int kBatch = 256;

void PoolAllocFree(benchmark::State& state)
{
    StringManager& manager = StringManager::GetInstance();
    uint32_t size = static_cast<uint32_t>(state.range(0));
    void* blocks[kBatch];
    for (auto _ : state)
    {
        for (void*& block : blocks)
            block = manager.Alloc(size);
        benchmark::DoNotOptimize(blocks);
        for (void*& block : blocks)
            manager.Free(size, block);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void MallocFree(benchmark::State& state)
{
    size_t size = static_cast<size_t>(state.range(0));
    void* blocks[kBatch];
    for (auto _ : state)
    {
        for (void*& block : blocks)
            block = malloc(size);
        benchmark::DoNotOptimize(blocks);
        for (void* block : blocks)
            free(block);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
} // namespace

BENCHMARK(PoolAllocFree)->Name("StringManager/AllocFree")->RangeMultiplier(2)->Range(16, 256);
BENCHMARK(MallocFree)->Name("malloc/AllocFree")->RangeMultiplier(2)->Range(16, 256);
