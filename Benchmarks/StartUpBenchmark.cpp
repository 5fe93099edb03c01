// Start-up as whole processes: `lumo --headless --frames 1` on the 4-box lit
// game (exec, libraries, EGL, pack and game, the first frame presented, the
// screenshot and exit) against the raw program (lumo-raw-lit-boxes: its EGL
// and GL set-up and one frame of the same boxes, then exit). Each round
// gives both a fresh home folder and runs each twice on it, in turn: the
// first run of each starts with empty caches (the runtime's program binary
// cache and the driver's shader cache), the warm run with what its first run
// left there. Counters: median milliseconds of each run, the median over
// rounds of the runtime's time over the raw program's (wall and CPU), first
// and warm.
#include "BenchmarkBoxGame.h"
#include "BenchmarkProcess.h"
#include "BenchmarkRatio.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {
const int kStartUpRounds = 20;

enum Side
{
    kLumoFirst,
    kRawFirst,
    kLumoWarm,
    kRawWarm,
    kSideCount
};

void BM_StartUpAgainstRawGL(benchmark::State& state)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("lumo-bench-startup-raw-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    const std::string pack = BuildBoxGame(folder, 4);
    const std::filesystem::path game = std::filesystem::path(pack).parent_path();
    const std::vector<std::string> lumo = {LUMO_RUNTIME, game.string(), "--headless", "--frames", "1"};
    const std::vector<std::string> raw = {LUMO_RAW_LIT_BOXES, "4", "1"};
    AlternateRounds wall(kSideCount), cpu(kSideCount);
    bool ran = !pack.empty();
    for (auto _ : state)
    {
        for (int round = 0; round < kStartUpRounds && ran; ++round)
        {
            const std::filesystem::path lumoHome = folder / "lumo-home", rawHome = folder / "raw-home";
            std::filesystem::remove_all(lumoHome);
            std::filesystem::remove_all(rawHome);
            std::filesystem::create_directories(lumoHome);
            std::filesystem::create_directories(rawHome);
            for (int side = 0; side < kSideCount && ran; ++side)
            {
                const bool isLumo = side == kLumoFirst || side == kLumoWarm;
                double seconds = 0.0, used = 0.0;
                ran = RunProcess(isLumo ? lumo : raw, isLumo ? lumoHome : rawHome, seconds, used);
                wall.Record(side, seconds);
                cpu.Record(side, used);
            }
        }
    }
    std::filesystem::remove_all(folder);
    if (!ran)
        return state.SkipWithError("the box game was not built, or the runtime or the raw program failed");
    state.counters["first_ms"] = wall.Median(kLumoFirst) * 1e3;
    state.counters["first_raw_ms"] = wall.Median(kRawFirst) * 1e3;
    state.counters["first_ratio"] = wall.Ratio(kLumoFirst, kRawFirst);
    state.counters["first_cpu_ratio"] = cpu.Ratio(kLumoFirst, kRawFirst);
    state.counters["warm_ms"] = wall.Median(kLumoWarm) * 1e3;
    state.counters["warm_raw_ms"] = wall.Median(kRawWarm) * 1e3;
    state.counters["warm_ratio"] = wall.Ratio(kLumoWarm, kRawWarm);
    state.counters["warm_cpu_ratio"] = cpu.Ratio(kLumoWarm, kRawWarm);
}
BENCHMARK(BM_StartUpAgainstRawGL)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
