// The demo builder on a game of N items (half materials, half object models
// that show them), run whole as an author runs it: every material, model and
// the scene saved into the build's own folder, packed, and the pack written.
// Each build starts from an empty content folder. Counters: the builder's CPU
// seconds per build beside the wall time, and files saved per wall second.
#include "BenchmarkProcess.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Game.txt of count items in source, with the empty AIModels folder the
// builder reads.
void WriteItemsGame(const std::filesystem::path& source, int64_t count)
{
    std::filesystem::create_directories(source / "AIModels");
    std::ofstream game(source / "Game.txt");
    game << "game name=Items id=0x0D3E0002\nmesh name=Cube box=1,1,1\n";
    char colour[9];
    for (int64_t i = 0; i < count / 2; ++i)
    {
        std::snprintf(colour, sizeof colour, "%02X7070FF", static_cast<unsigned>(i % 256));
        game << "material name=M" << i << " diffuse=" << colour << "\n";
    }
    for (int64_t i = 0; i < count / 2; ++i)
        game << "model name=Mo" << i << " mesh=Cube material=M" << i << "\n";
    game << "scene name=Items\ncamera name=Eye at=0,2,10 active\n";
}

void BM_DemoBuilderItems(benchmark::State& state)
{
    const int64_t count = state.range(0);
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("lumo-bench-builder-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "game");
    WriteItemsGame(folder / "source", count);
    const std::vector<std::string> arguments = {LUMO_DEMO_BUILDER,
                                                "--source",
                                                (folder / "source").string(),
                                                "--content",
                                                (folder / "content").string(),
                                                "--pack",
                                                (folder / "game" / "LumoMain.kvk").string(),
                                                "--luac",
                                                LUMO_LUAC};
    double cpu = 0, wall = 0;
    bool built = true;
    for (auto _ : state)
    {
        std::filesystem::remove_all(folder / "content");
        double runWall = 0, runCpu = 0;
        built = RunProcess(arguments, folder, runWall, runCpu) && built;
        state.SetIterationTime(runWall);
        wall += runWall;
        cpu += runCpu;
    }
    size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder / "content"))
        files += entry.is_regular_file() ? 1 : 0;
    std::filesystem::remove_all(folder);
    if (!built)
    {
        state.SkipWithError("the builder failed");
        return;
    }
    state.counters["cpu_s"] = benchmark::Counter(cpu / static_cast<double>(state.iterations()));
    state.counters["files_per_s"] = benchmark::Counter(static_cast<double>(files) * static_cast<double>(state.iterations()) / wall);
}
BENCHMARK(BM_DemoBuilderItems)->Arg(10000)->UseManualTime()->Iterations(3)->Unit(benchmark::kSecond);

} // namespace
