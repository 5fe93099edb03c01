// One camera frame of 1280 x 720 BGRA (rows padded as cameras pad them)
// turned a quarter and swizzled into RGBA, against a memcpy of the same
// bytes. It runs once per frame on the main loop, so it must fit well inside
// one 1/120 s tick. The ratio comes from the two in alternate rounds.
#include "BenchmarkRatio.h"
#include "Platform/Linux/Host/Media/HostCamera.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

using namespace Orrery::Platform;

namespace {
const uint32_t kWidth = 1280, kHeight = 720, kBytesPerRow = kWidth * 4 + 64;
const int kRatioRounds = 30;

void CameraFrame_TurnAndSwizzle(benchmark::State& state)
{
    std::vector<uint8_t> camera;
    FillHostCameraPattern(camera, kWidth, kHeight, kBytesPerRow);
    std::vector<uint8_t> turned(size_t(kWidth) * kHeight * 4);
    const HostCameraFrame frame = {camera.data(), kWidth, kHeight, kBytesPerRow, kHostPixelFormatBGRA};
    for (auto _ : state)
    {
        TurnBGRAFrame(frame, turned.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(turned.size()));
    std::vector<uint8_t> copy(turned.size());
    // Floor: every pixel is read across the rows (the quarter turn) and has its bytes reordered; memcpy streams.
    state.counters["ratio_to_memcpy"] = AlternateRoundsRatio(
        kRatioRounds,
        [&] {
            TurnBGRAFrame(frame, turned.data());
            benchmark::ClobberMemory();
        },
        [&] {
            std::memcpy(copy.data(), camera.data(), copy.size());
            benchmark::ClobberMemory();
        });
}

void CameraFrame_Memcpy(benchmark::State& state)
{
    std::vector<uint8_t> camera(size_t(kWidth) * kHeight * 4, 0x5A);
    std::vector<uint8_t> copy(camera.size());
    for (auto _ : state)
    {
        std::memcpy(copy.data(), camera.data(), camera.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(copy.size()));
}
} // namespace

BENCHMARK(CameraFrame_TurnAndSwizzle)->Unit(benchmark::kMillisecond);
BENCHMARK(CameraFrame_Memcpy)->Unit(benchmark::kMillisecond);
