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
#include "BenchmarkClient.h"
#include "BenchmarkRatio.h"
#include "RawLitBoxes.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESCheck.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

using namespace Orrery::EngineCore;

namespace {
const int kWidth = 480, kHeight = 320;
const int kRounds = 12;
// Frames the client may take from opening the pack to the game's first one.
const int kLoadingFrames = 8;
// Frames before timing: programs linked, caches warm.
const int kWarmFrames = 10;

// The box game's sources: one lit material on a box mesh, a camera, a sun
// and count boxes; a user AI model that only enters the scene.
bool WriteBoxGameSource(const std::filesystem::path& folder, uint32_t count)
{
    std::filesystem::create_directories(folder / "AIModels");
    std::ofstream(folder / "AIModels" / "Viewer.lua")
        << "function Viewer.onInit ( )\n    user.setScene ( this.getUser ( ), \"Boxes\" )\nend\n";
    std::ofstream game(folder / "Game.txt");
    const float reach = RawLitBoxesLayout::Reach(count);
    const float side = RawLitBoxesLayout::kBoxSide, up = RawLitBoxesLayout::kLookUp;
    game << "game name=Boxes id=0x0B0C0001 user=Viewer\n"
         << "mesh name=Cube box=" << side << "," << side << "," << side << "\n"
         << "material name=Clay diffuse=604020FF ambient=301C0CFF lit\n"
         << "model name=Box mesh=Cube material=Clay\n"
         << "scene name=Boxes\n"
         << "camera name=Eye at=0," << reach * 1.5f << "," << reach * 3.0f << " aim=0," << up - reach * 1.5f << ","
         << up - reach * 3.0f << " active\n"
         << "light name=Sun kind=directional color=FFFFFFFF at=0,10,0 aim=-0.4,-1,-0.6\n";
    for (uint32_t i = 0; i < count; ++i)
    {
        float x = 0.0f, z = 0.0f;
        RawLitBoxesLayout::BoxPlace(i, count, x, z);
        game << "object name=Box" << i << " model=Box at=" << x << ",0," << z << "\n";
    }
    return static_cast<bool>(game);
}

// The pack the builder makes of the box game; "" when it failed.
std::string BuildBoxGame(const std::filesystem::path& folder, uint32_t count)
{
    if (!WriteBoxGameSource(folder / "source", count))
        return "";
    std::filesystem::create_directories(folder / "game");
    const std::string pack = (folder / "game" / "LumoMain.kvk").string();
    const std::string command = std::string("'" LUMO_DEMO_BUILDER "' --source '") + (folder / "source").string() +
                                "' --content '" + (folder / "content").string() + "' --pack '" + pack +
                                "' --luac '" LUMO_LUAC "' > /dev/null 2>&1";
    return std::system(command.c_str()) == 0 ? pack : "";
}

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
} // namespace
