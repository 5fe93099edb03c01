// The demo builder's benchmark game played through the client host: N objects,
// each with the Mover AI model, loaded from the pack `lumo-demo-builder
// --benchmark N` writes and run 600 frames on a 64 x 64 view (the renderer
// only clears it so far). Against the limit: a bare Lua 5.1 loop moving N
// tables through one call each, with the same arithmetic. Counters: ns per
// object-frame of each, their ratio, and the process's peak resident memory
// after the run.
#include "BenchmarkClient.h"
#include "BenchmarkRatio.h"
#include "ClientCore/Engine/LumoClient.h"
#include "EngineCore/Kernel/Kernel.h"

#include <benchmark/benchmark.h>

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

using namespace Orrery::EngineCore;

namespace {

const int kDemoFrames = 600;
const int kDemoRounds = 6;
// Frames the client may take from opening the pack to the game's first one.
const int kDemoLoadingFrames = 8;
const double kKilobytesPerMegabyte = 1024.0;

// Mover's onLoop in plain Lua: the same adds, wraps and count, one call per table.
const char* const kDemoBareMover = "function move(o) "
                                   "o.x = math.fmod(o.x + 0.01, 10) o.y = math.fmod(o.y + 0.02, 10) "
                                   "o.z = math.fmod(o.z + 0.03, 10) o.steps = o.steps + 1 end";
const char* const kDemoBareFrame = "local objects, move = objects, move "
                                   "for i = 1, #objects do move(objects[i]) end";

double PeakResidentMegabytes()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / kKilobytesPerMegabyte;
}

// The benchmark game of count objects, written by the builder into a scratch
// folder; its pack's path, "" when the builder failed.
std::string BuildBenchmarkPack(const std::filesystem::path& folder, int64_t count)
{
    std::filesystem::create_directories(folder / "game");
    const std::string pack = (folder / "game" / "LumoMain.kvk").string();
    const std::string command = std::string("'" LUMO_DEMO_BUILDER "' --source '" LUMO_DEMO_SOURCE_DIR "' --content '") +
                                (folder / "content").string() + "' --pack '" + pack + "' --luac '" LUMO_LUAC
                                "' --benchmark " + std::to_string(count) + " > /dev/null 2>&1";
    return std::system(command.c_str()) == 0 ? pack : "";
}

// The bare loop over count tables.
// Floor: each client frame runs the kernel's whole frame (every object's transform and bounds updated in its scene, one bracketed onLoop call per object with its handle table and variables, then the 64 x 64 view rendered); the bare loop only calls one Lua function per table.
struct BareDemoLoop
{
    explicit BareDemoLoop(int64_t count)
    {
        luaL_openlibs(lua);
        luaL_dostring(lua, kDemoBareMover);
        lua_newtable(lua);
        for (int64_t i = 1; i <= count; ++i)
        {
            lua_newtable(lua);
            for (const char* field : {"x", "y", "z", "steps"})
            {
                lua_pushnumber(lua, 0);
                lua_setfield(lua, -2, field);
            }
            lua_rawseti(lua, -2, static_cast<int>(i));
        }
        lua_setglobal(lua, "objects");
        luaL_loadstring(lua, kDemoBareFrame);
        frame = luaL_ref(lua, LUA_REGISTRYINDEX);
    }
    ~BareDemoLoop() { lua_close(lua); }
    BareDemoLoop(const BareDemoLoop&) = delete;
    BareDemoLoop& operator=(const BareDemoLoop&) = delete;

    void Run(int frames)
    {
        for (int i = 0; i < frames; ++i)
        {
            lua_rawgeti(lua, LUA_REGISTRYINDEX, frame);
            lua_pcall(lua, 0, 0, 0);
        }
    }

    lua_State* lua = luaL_newstate();
    int frame = LUA_NOREF;
};

void BM_DemoBenchmarkGame(benchmark::State& state)
{
    const int64_t count = state.range(0);
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("lumo-bench-demo-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    const std::string pack = BuildBenchmarkPack(folder, count);
    bool ran = !pack.empty() && StartBenchmarkClient(folder, pack, 64, 64, kDemoLoadingFrames);
    // The client and the bare loop in alternate rounds of a sixth of the frames.
    const int roundFrames = kDemoFrames / kDemoRounds;
    BareDemoLoop bare(count);
    AlternateRounds timing(2);
    for (auto _ : state)
    {
        for (int round = 0; round < kDemoRounds && ran; ++round)
        {
            timing.Time(0, [&] {
                for (int frame = 0; frame < roundFrames && ran; ++frame)
                    ran = LumoClient_StepFrame() == 1;
            });
            timing.Time(1, [&] { bare.Run(roundFrames); });
        }
    }
    LumoClient_DestroyEngine();
    Kernel::GetInstance()->Shutdown();
    std::filesystem::remove_all(folder);
    if (!ran)
    {
        state.SkipWithError("the benchmark game was not built, did not load or stopped");
        return;
    }
    const double objectFrames = static_cast<double>(count) * roundFrames;
    state.counters["ns_per_object_frame"] = timing.Best(0) / objectFrames * 1e9;
    state.counters["bare_lua_ns"] = timing.Best(1) / objectFrames * 1e9;
    state.counters["ratio_to_bare_lua"] = timing.Ratio(0, 1);
    state.counters["peak_rss_MB"] = PeakResidentMegabytes();
}
BENCHMARK(BM_DemoBenchmarkGame)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Start-up of the runtime to the first frame of the bundled demo, run twice
// as a process on the same data folder. Both runs compile and link every
// program: no program binaries are kept (taken from files, they saved
// nothing measurable of a start, and each file written cost a sync), so the
// two runs should cost alike. A single
// pair of process runs on a shared machine swings by hundreds of
// milliseconds, so the pair is repeated on a fresh folder each round, first
// and second run alternating. Counters: best and median milliseconds of each
// run (process start to exit), the median over rounds of second over first,
// and the program binary files in the data folder after each (0: a file
// there would mean the cache came back).
size_t ProgramBinaryFiles(const std::filesystem::path& folder)
{
    size_t files = 0;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        files += it->path().extension() == ".lpo" ? 1 : 0;
    return files;
}

const int kStartUpRounds = 5;

void BM_DemoStartUpFirstAndSecondRun(benchmark::State& state)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("lumo-bench-startup-" + std::to_string(::getpid()));
    const std::string command = "env HOME='" + folder.string() + "' XDG_DATA_HOME='" + (folder / "data").string() +
                                "' '" LUMO_RUNTIME "' --headless --frames 1 > /dev/null 2>&1";
    AlternateRounds timing(2);
    size_t binaries[2] = {0, 0};
    bool ran = true;
    for (auto _ : state)
    {
        for (int round = 0; round < kStartUpRounds && ran; ++round)
        {
            std::filesystem::remove_all(folder);
            std::filesystem::create_directories(folder);
            for (size_t run = 0; run < 2 && ran; ++run)
            {
                timing.Time(run, [&] { ran = std::system(command.c_str()) == 0; });
                binaries[run] = ProgramBinaryFiles(folder);
            }
        }
    }
    std::filesystem::remove_all(folder);
    if (!ran)
    {
        state.SkipWithError("the runtime did not run the demo");
        return;
    }
    state.counters["first_run_ms"] = timing.Best(0) * 1e3;
    state.counters["second_run_ms"] = timing.Best(1) * 1e3;
    state.counters["first_run_median_ms"] = timing.Median(0) * 1e3;
    state.counters["second_run_median_ms"] = timing.Median(1) * 1e3;
    state.counters["second_over_first"] = timing.Ratio(1, 0);
    state.counters["program_binaries_after_first_run"] = static_cast<double>(binaries[0]);
    state.counters["program_binaries_after_second_run"] = static_cast<double>(binaries[1]);
}
BENCHMARK(BM_DemoStartUpFirstAndSecondRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
