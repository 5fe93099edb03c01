// The string manager's pools against glibc malloc/free for the 16..256-byte
// requests that strings and the script VM make, on the owner thread.
#include "BenchmarkRatio.h"
#include "EngineCore/LowLevel/Core/StringManager.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

using Orrery::EngineCore::StringManager;

namespace {
const int kBatch = 256;

// One batch of each side.
void PoolBatch(StringManager& manager, uint32_t size, void** blocks)
{
    for (int b = 0; b < kBatch; ++b)
        blocks[b] = manager.Alloc(size);
    benchmark::DoNotOptimize(blocks);
    for (int b = 0; b < kBatch; ++b)
        manager.Free(size, blocks[b]);
}
void MallocBatch(size_t size, void** blocks)
{
    for (int b = 0; b < kBatch; ++b)
        blocks[b] = malloc(size);
    benchmark::DoNotOptimize(blocks);
    for (int b = 0; b < kBatch; ++b)
        free(blocks[b]);
}

const int kBatchesPerRound = 2000;

// The pool's runs also report the ratio to malloc from alternate rounds.
void PoolAllocFree(benchmark::State& state)
{
    StringManager& manager = StringManager::GetInstance();
    uint32_t size = static_cast<uint32_t>(state.range(0));
    void* blocks[kBatch];
    for (auto _ : state)
        PoolBatch(manager, size, blocks);
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["ratio_to_malloc"] = AlternateRoundsRatio(
        7,
        [&] {
            for (int b = 0; b < kBatchesPerRound; ++b)
                PoolBatch(manager, size, blocks);
        },
        [&] {
            for (int b = 0; b < kBatchesPerRound; ++b)
                MallocBatch(size, blocks);
        });
}

void MallocFree(benchmark::State& state)
{
    size_t size = static_cast<size_t>(state.range(0));
    void* blocks[kBatch];
    for (auto _ : state)
        MallocBatch(size, blocks);
    state.SetItemsProcessed(state.iterations() * kBatch);
}
} // namespace

BENCHMARK(PoolAllocFree)->Name("StringManager/AllocFree")->RangeMultiplier(2)->Range(16, 256);
BENCHMARK(MallocFree)->Name("malloc/AllocFree")->RangeMultiplier(2)->Range(16, 256);
