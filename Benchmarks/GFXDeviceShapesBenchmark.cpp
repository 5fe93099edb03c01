// Vegetation billboards and round HUD shapes on one ES 2.0 window of the
// host's surfaceless EGL: draw calls per vegetation layer, a layer of 1,000
// billboards swayed on the CPU against the same layer swayed by the vertex
// program, and a round rectangle against a plain rectangle of the same box.
// The two sides of each pair run interleaved so that machine load falls on
// both alike; the counters report the ratio.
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

// Times timed() as the iteration's manual time, then other(), interleaved;
// adds each one's seconds to timedSeconds and otherSeconds.
template <typename Timed, typename Other>
void RunShapesBenchPair(benchmark::State& state, Timed timed, Other other, double& timedSeconds,
                        double& otherSeconds)
{
    for (auto _ : state)
    {
        const double seconds = timed();
        timedSeconds += seconds;
        state.SetIterationTime(seconds);
        otherSeconds += other();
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
    double cpu = 0.0, gpu = 0.0;
    RunShapesBenchPair(
        state, [&] { return bench.Vegetation(false); }, [&] { return bench.Vegetation(true); }, cpu, gpu);
    const double n = static_cast<double>(state.iterations());
    state.counters["drawCallsPerLayer"] = drawCalls;
    state.counters["cpuSwayUsPer1000"] = cpu / n * 1e6;
    state.counters["gpuSwayUsPer1000"] = gpu / n * 1e6;
    state.counters["cpuOverGpu"] = gpu > 0.0 ? cpu / gpu : 0.0;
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
    double round = 0.0, plain = 0.0;
    RunShapesBenchPair(
        state, [&] { return bench.Rectangles(true); }, [&] { return bench.Rectangles(false); }, round, plain);
    const double n = static_cast<double>(state.iterations()) * kShapesBenchRectangles;
    state.counters["roundUsEach"] = round / n * 1e6;
    state.counters["plainUsEach"] = plain / n * 1e6;
    state.counters["roundOverPlain"] = plain > 0.0 ? round / plain : 0.0;
}
BENCHMARK(BM_RoundRectangleAgainstRectangle)->UseManualTime()->Unit(benchmark::kMicrosecond);
} // namespace
