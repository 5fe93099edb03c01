// Sorted engine table against std::lower_bound on a sorted vector and
// std::map: inserting 10k random keys into an empty container, and looking
// each of them up again.
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

using namespace Orrery::EngineCore;

namespace {
const int kKeyCount = 10000;
typedef IntegerHashTable<uint32_t, kMemCategoryMisc> Table;

const std::vector<uint32_t>& Keys()
{
    static std::vector<uint32_t> keys = [] {
        std::mt19937 random(1);
        std::vector<uint32_t> k(kKeyCount);
        for (uint32_t& key : k)
            key = random();
        return k;
    }();
    return keys;
}

struct SortedVector
{
    std::vector<uint32_t> keys, values;
    void Add(uint32_t key, uint32_t value)
    {
        auto at = std::lower_bound(keys.begin(), keys.end(), key);
        if (at != keys.end() && *at == key)
            return;
        values.insert(values.begin() + (at - keys.begin()), value);
        keys.insert(at, key);
    }
    bool Find(uint32_t key, uint32_t& value) const
    {
        auto at = std::lower_bound(keys.begin(), keys.end(), key);
        if (at == keys.end() || *at != key)
            return false;
        value = values[at - keys.begin()];
        return true;
    }
};

void Insert_IntegerHashTable(benchmark::State& state)
{
    for (auto _ : state)
    {
        Table table;
        for (uint32_t key : Keys())
            table.Add(key, key);
        benchmark::DoNotOptimize(table.GetCount());
    }
    state.SetItemsProcessed(state.iterations() * kKeyCount);
}

void Insert_LowerBoundVector(benchmark::State& state)
{
    for (auto _ : state)
    {
        SortedVector table;
        for (uint32_t key : Keys())
            table.Add(key, key);
        benchmark::DoNotOptimize(table.keys.size());
    }
    state.SetItemsProcessed(state.iterations() * kKeyCount);
}

void Insert_StdMap(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::map<uint32_t, uint32_t> table;
        for (uint32_t key : Keys())
            table.emplace(key, key);
        benchmark::DoNotOptimize(table.size());
    }
    state.SetItemsProcessed(state.iterations() * kKeyCount);
}

void Lookup_IntegerHashTable(benchmark::State& state)
{
    Table table;
    for (uint32_t key : Keys())
        table.Add(key, key);
    for (auto _ : state)
    {
        uint32_t sum = 0, index;
        for (uint32_t key : Keys())
        {
            if (table.SearchIndex(key, index))
                sum += table.GetValueAt(index);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kKeyCount);
}

void Lookup_LowerBoundVector(benchmark::State& state)
{
    SortedVector table;
    for (uint32_t key : Keys())
        table.Add(key, key);
    for (auto _ : state)
    {
        uint32_t sum = 0, value;
        for (uint32_t key : Keys())
        {
            if (table.Find(key, value))
                sum += value;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kKeyCount);
}

void Lookup_StdMap(benchmark::State& state)
{
    std::map<uint32_t, uint32_t> table;
    for (uint32_t key : Keys())
        table.emplace(key, key);
    for (auto _ : state)
    {
        uint32_t sum = 0;
        for (uint32_t key : Keys())
        {
            auto found = table.find(key);
            if (found != table.end())
                sum += found->second;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kKeyCount);
}
} // namespace

BENCHMARK(Insert_IntegerHashTable);
BENCHMARK(Insert_LowerBoundVector);
BENCHMARK(Insert_StdMap);
BENCHMARK(Lookup_IntegerHashTable);
BENCHMARK(Lookup_LowerBoundVector);
BENCHMARK(Lookup_StdMap);
