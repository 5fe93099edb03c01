// Vegetation billboards and round HUD shapes on one ES 2.0 window of the
// host's surfaceless EGL: draw calls per vegetation layer, a layer of 1,000
// billboards swayed on the CPU against the same layer swayed by the vertex
// program, and a round rectangle against a plain rectangle of the same box.
// The two sides of each pair run interleaved so that machine load falls on
// both alike; the counters report the ratio of their rounds.
#include "BenchmarkDevice.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

using namespace Orrery::EngineCore;

namespace {
const uint32_t kShapesBenchBillboards = 1000;
const uint32_t kShapesBenchRectangles = 100;
using ShapesBenchClock = std::chrono::steady_clock;

struct ShapesBench
{
    Kernel* kernel = Kernel::GetInstance();
    GFXDevice* device = nullptr;
    std::vector<GFXDevice::VegetationInstance> layer;

    ShapesBench()
    {
        device = StartBenchmarkDevice(kernel);
        for (uint32_t i = 0; i < kShapesBenchBillboards; ++i)
        {
            GFXDevice::VegetationInstance instance{};
            instance.transform[0] = instance.transform[5] = instance.transform[10] = 0.05f;
            instance.transform[15] = 1.0f;
            instance.transform[12] = -0.9f + 0.06f * (i % 30), instance.transform[13] = -0.9f + 0.05f * (i / 30);
            instance.color = 0xFFFFFFFFu;
            layer.push_back(instance);
        }
    }
    ~ShapesBench() { kernel->Shutdown(); }
    ShapesBench(const ShapesBench&) = delete;
    ShapesBench& operator=(const ShapesBench&) = delete;

    // One vegetation step of the layer; the seconds it took.
    double Vegetation(bool gpuSway)
    {
        const auto start = ShapesBenchClock::now();
        device->BeginScene(false, false, false);
        if (device->BeginVegetation())
        {
            device->GetInputDatas().vertexProgramPath = gpuSway ? 1 : 0;
            device->DrawVegetationBillboards(layer.data(), kShapesBenchBillboards, nullptr, 0.5f, 0.1f, 2.0f, 1);
            device->EndVegetation();
        }
        device->EndScene();
        glFinish();
        return std::chrono::duration<double>(ShapesBenchClock::now() - start).count();
    }
    // A HUD of rectangles, rounded or plain; the seconds it took.
    double Rectangles(bool round)
    {
        const auto start = ShapesBenchClock::now();
        device->BeginScene(false, false, false);
        device->BeginOverlayPass(false, 1.0f);
        for (uint32_t i = 0; i < kShapesBenchRectangles; ++i)
        {
            const Vector2 min(-1.0f + 0.2f * (i % 10), -1.0f + 0.2f * (i / 10)), max = min + Vector2(0.15f, 0.1f);
            const GFXColor color = MakeGFXColor(100, 60, 20, 200);
            if (round)
                device->DrawRoundRectangle2D(min, max, 0.0f, 1, color, 0, nullptr, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 4,
                                             0.03f);
            else
                device->DrawRectangle2D(min, max, 0.0f, 1, color, 0, nullptr, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 4);
        }
        device->EndOverlayPass();
        device->EndScene();
        glFinish();
        return std::chrono::duration<double>(ShapesBenchClock::now() - start).count();
    }
};

// Times timed() as the iteration's manual time (side 0), then other()
// (side 1), in alternate rounds.
template <typename Timed, typename Other>
void RunShapesBenchPair(benchmark::State& state, Timed timed, Other other, AlternateRounds& timing)
{
    for (auto _ : state)
    {
        const double seconds = timed();
        timing.Record(0, seconds);
        state.SetIterationTime(seconds);
        timing.Record(1, other());
    }
}

// µs per 1,000 billboards swayed on the CPU (the timed side) against the
// vertex program's sway; also the draw calls one layer takes.
void BM_VegetationCpuSwayAgainstGpuSway(benchmark::State& state)
{
    ShapesBench bench;
    if (!bench.device)
    {
        state.SkipWithError("no GL window");
        return;
    }
    const uint32_t calls = bench.device->GetFrameStatistics().drawCalls;
    bench.device->BeginVegetation();
    bench.device->DrawVegetationBillboards(bench.layer.data(), kShapesBenchBillboards, nullptr, 0.5f, 0.1f, 2.0f, 1);
    bench.device->EndVegetation();
    const double drawCalls = bench.device->GetFrameStatistics().drawCalls - calls;
    AlternateRounds timing(2);
    RunShapesBenchPair(
        state, [&] { return bench.Vegetation(false); }, [&] { return bench.Vegetation(true); }, timing);
    state.counters["drawCallsPerLayer"] = drawCalls;
    state.counters["cpuSwayUsPer1000"] = timing.Median(0) * 1e6;
    state.counters["gpuSwayUsPer1000"] = timing.Median(1) * 1e6;
    state.counters["cpuOverGpu"] = timing.Ratio(0, 1);
}
BENCHMARK(BM_VegetationCpuSwayAgainstGpuSway)->UseManualTime()->Unit(benchmark::kMicrosecond);

// µs per round rectangle (the timed side) against a plain rectangle.
void BM_RoundRectangleAgainstRectangle(benchmark::State& state)
{
    ShapesBench bench;
    if (!bench.device)
    {
        state.SkipWithError("no GL window");
        return;
    }
    AlternateRounds timing(2);
    RunShapesBenchPair(
        state, [&] { return bench.Rectangles(true); }, [&] { return bench.Rectangles(false); }, timing);
    state.counters["roundUsEach"] = timing.Median(0) / kShapesBenchRectangles * 1e6;
    state.counters["plainUsEach"] = timing.Median(1) / kShapesBenchRectangles * 1e6;
    // Floor: a round rectangle is a fan of 38 points (centre, nine per corner, each a sine and cosine) against four.
    state.counters["roundOverPlain"] = timing.Ratio(0, 1);
}
BENCHMARK(BM_RoundRectangleAgainstRectangle)->UseManualTime()->Unit(benchmark::kMicrosecond);
} // namespace
