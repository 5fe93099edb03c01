// Sorted engine table against std::lower_bound on a sorted vector and
// std::map: inserting 10k random keys into an empty container, and looking
// each of them up again.
#include "BenchmarkRatio.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <random>
#include <type_traits>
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

// One pass of each side's work: every key inserted into an empty container,
// or every key looked up in a full one.
struct HashTableSide
{
    Table full;
    HashTableSide()
    {
        for (uint32_t key : Keys())
            full.Add(key, key);
    }
    void Insert() const
    {
        Table table;
        for (uint32_t key : Keys())
            table.Add(key, key);
        benchmark::DoNotOptimize(table.GetCount());
    }
    void Lookup() const
    {
        uint32_t sum = 0, index;
        for (uint32_t key : Keys())
        {
            if (full.SearchIndex(key, index))
                sum += full.GetValueAt(index);
        }
        benchmark::DoNotOptimize(sum);
    }
};

struct LowerBoundVectorSide
{
    SortedVector full;
    LowerBoundVectorSide()
    {
        for (uint32_t key : Keys())
            full.Add(key, key);
    }
    void Insert() const
    {
        SortedVector table;
        for (uint32_t key : Keys())
            table.Add(key, key);
        benchmark::DoNotOptimize(table.keys.size());
    }
    void Lookup() const
    {
        uint32_t sum = 0, value;
        for (uint32_t key : Keys())
        {
            if (full.Find(key, value))
                sum += value;
        }
        benchmark::DoNotOptimize(sum);
    }
};

// Floor: the table keeps its keys in one sorted array (each insert moves the tail), the layout its lookups and walks by index rely on; std::map links a node per key.
struct StdMapSide
{
    std::map<uint32_t, uint32_t> full;
    StdMapSide()
    {
        for (uint32_t key : Keys())
            full.emplace(key, key);
    }
    void Insert() const
    {
        std::map<uint32_t, uint32_t> table;
        for (uint32_t key : Keys())
            table.emplace(key, key);
        benchmark::DoNotOptimize(table.size());
    }
    void Lookup() const
    {
        uint32_t sum = 0;
        for (uint32_t key : Keys())
        {
            auto found = full.find(key);
            if (found != full.end())
                sum += found->second;
        }
        benchmark::DoNotOptimize(sum);
    }
};

const int kRatioRounds = 7;
const int kPassesPerRound = 5;

template <typename Side>
double RatioTo(const HashTableSide& table, bool insert)
{
    const Side reference;
    return AlternateRoundsRatio(
        kRatioRounds,
        [&] {
            for (int p = 0; p < kPassesPerRound; ++p)
                insert ? table.Insert() : table.Lookup();
        },
        [&] {
            for (int p = 0; p < kPassesPerRound; ++p)
                insert ? reference.Insert() : reference.Lookup();
        });
}

// The time column is one pass of Side; the table's runs also report its
// ratios to the others from alternate rounds.
template <typename Side>
void Run(benchmark::State& state, bool insert)
{
    const Side side;
    for (auto _ : state)
        insert ? side.Insert() : side.Lookup();
    state.SetItemsProcessed(state.iterations() * kKeyCount);
    if (!std::is_same<Side, HashTableSide>::value)
        return;
    const HashTableSide table;
    state.counters["ratio_to_lower_bound_vector"] = RatioTo<LowerBoundVectorSide>(table, insert);
    state.counters["ratio_to_std_map"] = RatioTo<StdMapSide>(table, insert);
}

void Insert_IntegerHashTable(benchmark::State& state) { Run<HashTableSide>(state, true); }
void Insert_LowerBoundVector(benchmark::State& state) { Run<LowerBoundVectorSide>(state, true); }
void Insert_StdMap(benchmark::State& state) { Run<StdMapSide>(state, true); }
void Lookup_IntegerHashTable(benchmark::State& state) { Run<HashTableSide>(state, false); }
void Lookup_LowerBoundVector(benchmark::State& state) { Run<LowerBoundVectorSide>(state, false); }
void Lookup_StdMap(benchmark::State& state) { Run<StdMapSide>(state, false); }
} // namespace

BENCHMARK(Insert_IntegerHashTable);
BENCHMARK(Insert_LowerBoundVector);
BENCHMARK(Insert_StdMap);
BENCHMARK(Lookup_IntegerHashTable);
BENCHMARK(Lookup_LowerBoundVector);
BENCHMARK(Lookup_StdMap);
