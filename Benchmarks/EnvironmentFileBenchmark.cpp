// Saving and loading a local environment save of 10,000 variables (the
// binary body built and compressed; the file decoded into a table) against
// zlib's own compress2 at level 9 and uncompress of the same body bytes,
// which are the floor: the rest is the body's building and parsing.
#include "BenchmarkRatio.h"
#include "ClientCore/Engine/LocalEnvironmentFile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>
#include <zlib.h>

using namespace Orrery::ClientCore;
using namespace Orrery::EngineCore;

namespace {
const uint32_t kVariableCount = 10000;

// Numbers, strings and booleans in turn, with distinct names.
const LocalEnvironmentFile::VariableTable& Variables()
{
    static LocalEnvironmentFile::VariableTable* table = [] {
        auto* t = new LocalEnvironmentFile::VariableTable();
        for (uint32_t i = 0; i < kVariableCount; ++i)
        {
            char name[32];
            std::snprintf(name, sizeof(name), "player.var%05u", i);
            AIVariable value;
            if (i % 3 == 0)
                value.SetNumberValue(static_cast<float>(i) * 0.25f);
            else if (i % 3 == 1)
                value.SetStringValue(String("level-name"));
            else
                value.SetBooleanValue((i & 1) != 0);
            t->Add(String(name), value);
        }
        return t;
    }();
    return *table;
}

const Buffer& Body()
{
    static Buffer* body = [] {
        auto* b = new Buffer();
        LocalEnvironmentFile::BuildBody(Variables(), *b);
        return b;
    }();
    return *body;
}

const Buffer& File()
{
    static Buffer* file = [] {
        auto* f = new Buffer();
        LocalEnvironmentFile::Encode(Body(), *f);
        return f;
    }();
    return *file;
}

void Save(Buffer& body, Buffer& file)
{
    LocalEnvironmentFile::BuildBody(Variables(), body);
    LocalEnvironmentFile::Encode(body, file);
    benchmark::DoNotOptimize(file.GetData());
}

void SaveZlibFloor(std::vector<uint8_t>& out)
{
    uLongf length = out.size();
    compress2(out.data(), &length, Body().GetData(), Body().GetSize(), 9);
    benchmark::DoNotOptimize(out.data());
}

void Load()
{
    LocalEnvironmentFile::VariableTable table;
    LocalEnvironmentFile::Decode(File().GetData(), File().GetSize(), table);
    benchmark::DoNotOptimize(table.GetCount());
}

// Floor: the load also builds a table of 10,000 variables (a pooled String name and an engine variable each, inserted in key order into fresh arrays); zlib only inflates into a buffer it reuses.
void LoadZlibFloor(std::vector<uint8_t>& out)
{
    uLongf length = out.size();
    uncompress(out.data(), &length, File().GetData() + LocalEnvironmentFile::kHeaderBytes,
               File().GetSize() - LocalEnvironmentFile::kHeaderBytes);
    benchmark::DoNotOptimize(out.data());
}

const int kRatioRounds = 5;
const int kFilesPerRound = 3;

template <typename Engine, typename Floor>
double RatioToFloor(Engine&& engine, Floor&& floor)
{
    return AlternateRoundsRatio(
        kRatioRounds,
        [&] {
            for (int f = 0; f < kFilesPerRound; ++f)
                engine();
        },
        [&] {
            for (int f = 0; f < kFilesPerRound; ++f)
                floor();
        });
}

// Saves and loads also report their ratio to zlib from alternate rounds.
void BM_EnvironmentSave(benchmark::State& state)
{
    Buffer body, file;
    for (auto _ : state)
        Save(body, file);
    std::vector<uint8_t> out(compressBound(Body().GetSize()));
    state.counters["ratio_to_zlib"] = RatioToFloor([&] { Save(body, file); }, [&] { SaveZlibFloor(out); });
}
BENCHMARK(BM_EnvironmentSave)->Unit(benchmark::kMillisecond);

void BM_EnvironmentSaveZlibFloor(benchmark::State& state)
{
    std::vector<uint8_t> out(compressBound(Body().GetSize()));
    for (auto _ : state)
        SaveZlibFloor(out);
}
BENCHMARK(BM_EnvironmentSaveZlibFloor)->Unit(benchmark::kMillisecond);

void BM_EnvironmentLoad(benchmark::State& state)
{
    for (auto _ : state)
        Load();
    std::vector<uint8_t> out(Body().GetSize() + 1);
    state.counters["ratio_to_zlib"] = RatioToFloor(Load, [&] { LoadZlibFloor(out); });
}
BENCHMARK(BM_EnvironmentLoad)->Unit(benchmark::kMillisecond);

void BM_EnvironmentLoadZlibFloor(benchmark::State& state)
{
    std::vector<uint8_t> out(Body().GetSize() + 1);
    for (auto _ : state)
        LoadZlibFloor(out);
}
BENCHMARK(BM_EnvironmentLoadZlibFloor)->Unit(benchmark::kMillisecond);
} // namespace
