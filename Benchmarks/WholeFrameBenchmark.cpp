// The whole frame as the runtime plays it through the client host (the
// kernel's frame: scripts, scene update, visibility, draw lists, every pass
// and the present) on a game of N static lit boxes, against the raw program
// (RawLitBoxes.h) drawing the same boxes from the same camera under the same
// light on a context of its own. Both draw on 480 x 320, the runtime's
// default screen. Alternate rounds of a few frames each, every round ended
// by a finish on its own context so the renderer's work is inside it.
// Counters: microseconds per frame of each, their ratio, the runtime's
// microseconds per frame over the raw program's, and the runtime's GL calls
// in one frame.
//
// Beside it, the same frames as whole processes paced alike: `lumo
// --headless` (its shell ticks every 1/120 s) against `lumo-raw-lit-boxes
// COUNT FRAMES paced` (which sleeps to the next 1/120 s tick), the CPU of
// one frame, all threads, taken by difference: (CPU of F frames - CPU of 1
// frame) / (F - 1), so that start-up, loading and exit cancel out. The
// instructions of a frame are the same difference on callgrind's counts of
// these runs (--separate-threads=yes, leaving out the audio mixer's thread):
// frame-instructions.sh takes them, between two counts past the loading.
#include "BenchmarkBoxGame.h"
#include "BenchmarkClient.h"
#include "BenchmarkProcess.h"
#include "BenchmarkRatio.h"
#include "RawLitBoxes.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESCheck.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

using namespace Orrery::EngineCore;

namespace {
const int kWidth = 480, kHeight = 320;
const int kRounds = 12;
// Frames the client may take from opening the pack to the game's first one.
const int kLoadingFrames = 8;
// Frames before timing: programs linked, caches warm.
const int kWarmFrames = 10;

// The context current when the raw program's round begins, given back after.
struct CurrentContext
{
    EGLDisplay display = eglGetCurrentDisplay();
    EGLSurface draw = eglGetCurrentSurface(EGL_DRAW);
    EGLSurface read = eglGetCurrentSurface(EGL_READ);
    EGLContext context = eglGetCurrentContext();
    ~CurrentContext()
    {
        if (display != EGL_NO_DISPLAY)
            eglMakeCurrent(display, draw, read, context);
    }
};

void BM_WholeFrameAgainstRawGL(benchmark::State& state)
{
    const uint32_t count = static_cast<uint32_t>(state.range(0));
    const int roundFrames = count >= 10000 ? 4 : count >= 1000 ? 10 : 40;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("lumo-bench-frame-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    const std::string pack = BuildBoxGame(folder, count);
    // The engine takes the API of the context current when it starts, as
    // under the shell's view: the raw program's ES 2 one.
    RawLitBoxes raw;
    const bool rawRan = raw.Start(kWidth, kHeight, count);
    bool ran = rawRan && !pack.empty() && StartBenchmarkClient(folder, pack, kWidth, kHeight, kLoadingFrames);
    for (int frame = 0; frame < kWarmFrames && ran && rawRan; ++frame)
    {
        ran = LumoClient_StepFrame() == 1;
        CurrentContext keep;
        raw.MakeCurrent();
        raw.Frame();
    }
    const uint64_t callsBefore = g_glesCallCount;
    if (ran)
        ran = LumoClient_StepFrame() == 1;
    const double calls = static_cast<double>(g_glesCallCount - callsBefore);
    AlternateRounds timing(2);
    for (auto _ : state)
    {
        for (int round = 0; round < kRounds && ran && rawRan; ++round)
        {
            timing.Time(0, [&] {
                for (int frame = 0; frame < roundFrames && ran; ++frame)
                    ran = LumoClient_StepFrame() == 1;
                glFinish();
            });
            CurrentContext keep;
            timing.Time(1, [&] {
                raw.MakeCurrent();
                for (int frame = 0; frame < roundFrames; ++frame)
                    raw.Frame();
                glFinish();
            });
        }
    }
    LumoClient_DestroyEngine();
    Kernel::GetInstance()->Shutdown();
    std::filesystem::remove_all(folder);
    if (!ran || !rawRan)
        return state.SkipWithError(!rawRan ? "the raw program found no OpenGL ES 2 context"
                                           : "the box game was not built, did not load or stopped");
    const double us = timing.Median(0) / roundFrames * 1e6, rawUs = timing.Median(1) / roundFrames * 1e6;
    state.counters["us_per_frame"] = us;
    state.counters["raw_us_per_frame"] = rawUs;
    state.counters["us_over_raw"] = us - rawUs;
    state.counters["ratio_to_raw"] = timing.Ratio(0, 1);
    state.counters["gl_calls_per_frame"] = calls;
}
BENCHMARK(BM_WholeFrameAgainstRawGL)
    ->Arg(4)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// Frames of the paced runs: enough that one frame's CPU stands out of the
// difference, few enough that a 10,000-box run stays within seconds.
int PacedFrames(uint32_t count) { return count >= 10000 ? 13 : count >= 1000 ? 41 : 121; }
const int kPacedRounds = 5;

enum PacedSide
{
    kLumoOne,
    kLumoMany,
    kRawOne,
    kRawMany,
    kPacedSides
};

void BM_WholeFramePacedByDifference(benchmark::State& state)
{
    const uint32_t count = static_cast<uint32_t>(state.range(0));
    const int frames = PacedFrames(count);
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("lumo-bench-paced-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    const std::string pack = BuildBoxGame(folder, count);
    const std::string game = std::filesystem::path(pack).parent_path().string();
    const std::string boxes = std::to_string(count);
    const std::vector<std::string> runs[kPacedSides] = {
        {LUMO_RUNTIME, game, "--headless", "--frames", "1"},
        {LUMO_RUNTIME, game, "--headless", "--frames", std::to_string(frames)},
        {LUMO_RAW_LIT_BOXES, boxes, "1", "paced"},
        {LUMO_RAW_LIT_BOXES, boxes, std::to_string(frames), "paced"}};
    // Per round the CPU of one frame of each program, by difference.
    AlternateRounds perFrame(2);
    const std::filesystem::path home = folder / "home";
    std::filesystem::create_directories(home);
    bool ran = !pack.empty();
    // One run of each first: every timed run then starts with the program
    // and shader caches warm, so that the short runs pay no compile the
    // long ones do not.
    for (int side = 0; side < kPacedSides && ran; ++side)
    {
        double wall = 0.0, cpu = 0.0;
        ran = RunProcess(runs[side], home, wall, cpu);
    }
    for (auto _ : state)
    {
        for (int round = 0; round < kPacedRounds && ran; ++round)
        {
            double cpu[kPacedSides] = {};
            for (int side = 0; side < kPacedSides && ran; ++side)
            {
                double wall = 0.0;
                ran = RunProcess(runs[side], home, wall, cpu[side]);
            }
            perFrame.Record(0, (cpu[kLumoMany] - cpu[kLumoOne]) / (frames - 1));
            perFrame.Record(1, (cpu[kRawMany] - cpu[kRawOne]) / (frames - 1));
        }
    }
    std::filesystem::remove_all(folder);
    if (!ran)
        return state.SkipWithError("the box game was not built, or the runtime or the raw program failed");
    state.counters["cpu_us_per_frame"] = perFrame.Median(0) * 1e6;
    state.counters["raw_cpu_us_per_frame"] = perFrame.Median(1) * 1e6;
    // Each median over the other's, and round by round (0 when the noise of
    // a loaded machine left a raw round's difference at or below 0).
    state.counters["cpu_ratio_to_raw"] = perFrame.Median(0) / perFrame.Median(1);
    state.counters["cpu_ratio_pairwise"] = perFrame.Ratio(0, 1);
}
BENCHMARK(BM_WholeFramePacedByDifference)
    ->Arg(4)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
} // namespace
