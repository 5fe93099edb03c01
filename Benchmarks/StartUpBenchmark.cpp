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
#include "BenchmarkRatio.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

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

// One process with home as its home and cache folders, its output thrown
// away; its wall and CPU seconds, false when it did not exit with 0.
bool RunProcess(const std::vector<std::string>& arguments, const std::filesystem::path& home, double& wall,
                double& cpu)
{
    std::vector<std::string> environment = {"HOME=" + home.string(), "XDG_CACHE_HOME=" + (home / "cache").string(),
                                            "XDG_DATA_HOME=" + (home / "data").string()};
    for (char** variable = environ; *variable; ++variable)
    {
        const std::string text = *variable;
        if (text.rfind("HOME=", 0) != 0 && text.rfind("XDG_CACHE_HOME=", 0) != 0 &&
            text.rfind("XDG_DATA_HOME=", 0) != 0)
            environment.push_back(text);
    }
    std::vector<char*> argv, envp;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    for (const std::string& variable : environment)
        envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const bool spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!spawned)
        return false;
    int status = 0;
    rusage usage = {};
    const bool reaped = wait4(child, &status, 0, &usage) == child;
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
          static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    return reaped && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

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
