// Pixel map costs on one ES 2.0 window of the host's surfaceless EGL.
// Unlock with apply of a 1024 x 1024 map after a one-pixel change: megabytes
// handed to the texture per frame and time per frame, against
// glTexSubImage2D of the dirty rectangle alone into a texture of the same
// size (the least any upload can send), run interleaved frame by frame so
// that machine load falls on both alike. Then CopyPixels of 640 x 480 camera
// frames into a map of that size, in frames per second, against a memcpy of
// the same bytes (the memory bandwidth), with their ratio from alternate
// rounds.
#include "BenchmarkDevice.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESWindow.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "Platform/Linux/Host/Display/HostGLContext.h"

#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

using namespace Orrery::EngineCore;

namespace {
const int kPixelMapCopyRatioRounds = 50;
const uint32_t kPixelMapBenchSide = 1024;
const uint32_t kPixelMapBenchCameraWidth = 640;
const uint32_t kPixelMapBenchCameraHeight = 480;
const double kPixelMapBenchMegabyte = 1024.0 * 1024.0;

// A started Kernel whose device runs ES 2.0 on a window, and one locked pixel
// map of the given size.
struct PixelMapBench
{
    Kernel* kernel = Kernel::GetInstance();
    GFXPixelMap* map = nullptr;

    PixelMapBench(uint32_t width, uint32_t height)
    {
        GFXDevice* device = StartBenchmarkDevice(kernel);
        if (!device)
            return;
        auto* created = static_cast<GFXPixelMap*>(
            kernel->GetResourceFactory()->CreateResource(kResourceTypePixelMap, String("BenchMap"), true));
        if (!created)
            return;
        if (!created->SetSize(width, height) || created->GetWidth() != width || created->GetHeight() != height ||
            !created->Lock())
        {
            created->Release();
            return;
        }
        map = created;
    }
    ~PixelMapBench()
    {
        if (map)
            map->Release();
        kernel->Shutdown();
    }
    PixelMapBench(const PixelMapBench&) = delete;
    PixelMapBench& operator=(const PixelMapBench&) = delete;
};

double PixelMapBenchSecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PixelMapUnlockOnePixelChange(benchmark::State& state)
{
    PixelMapBench b(kPixelMapBenchSide, kPixelMapBenchSide);
    if (!b.map)
        return state.SkipWithError("no OpenGL ES 2 window with a 1024 x 1024 pixel map");
    GFXPixelMap& map = *b.map;
    map.Unlock(true);

    std::vector<uint8_t> zeros(static_cast<size_t>(kPixelMapBenchSide) * kPixelMapBenchSide * 4, 0);
    GLuint raw = 0;
    glGenTextures(1, &raw);
    glBindTexture(GL_TEXTURE_2D, raw);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kPixelMapBenchSide, kPixelMapBenchSide, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 zeros.data());
    glFinish();

    const size_t wholeBytes = static_cast<size_t>(map.GetWidth()) * map.GetHeight() * 4;
    double mapBytes = 0.0, rawBytes = 0.0;
    AlternateRounds timing(2);
    uint32_t frame = 0;
    for (auto _ : state)
    {
        const int32_t x = static_cast<int32_t>(frame * 37u % kPixelMapBenchSide);
        const int32_t y = static_cast<int32_t>(frame * 101u % kPixelMapBenchSide);
        const uint32_t color = 0xFF000000u | frame;
        ++frame;

        map.Lock();
        map.SetPixel(x, y, color);
        uint16_t x0, y0, x1, y1;
        map.GetDirtyRectangle(x0, y0, x1, y1);
        auto start = std::chrono::steady_clock::now();
        map.Unlock(true);
        glFinish();
        const double mapFrame = PixelMapBenchSecondsSince(start);
        timing.Record(0, mapFrame);
        state.SetIterationTime(mapFrame);
        // An unlock that cleared the dirty part has sent the map's whole image.
        uint16_t cx0, cy0, cx1, cy1;
        map.GetDirtyRectangle(cx0, cy0, cx1, cy1);
        if (cx0 >= cx1 || cy0 >= cy1)
            mapBytes += static_cast<double>(wholeBytes);

        // The same dirty rectangle alone, from the same pixel array.
        const uint32_t width = x1 - x0, height = y1 - y0;
        std::vector<uint32_t> rect(static_cast<size_t>(width) * height);
        for (uint32_t row = 0; row < height; ++row)
            std::memcpy(&rect[static_cast<size_t>(row) * width], map.GetPixels() + (y0 + row) * map.GetWidth() + x0,
                        static_cast<size_t>(width) * 4);
        start = std::chrono::steady_clock::now();
        glBindTexture(GL_TEXTURE_2D, raw);
        glTexSubImage2D(GL_TEXTURE_2D, 0, x0, y0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA,
                        GL_UNSIGNED_BYTE, rect.data());
        glFinish();
        timing.Record(1, PixelMapBenchSecondsSince(start));
        rawBytes += static_cast<double>(rect.size()) * 4;
    }
    glDeleteTextures(1, &raw);
    const double frames = static_cast<double>(state.iterations());
    state.counters["MB_per_frame"] = mapBytes / frames / kPixelMapBenchMegabyte;
    state.counters["dirty_rect_MB_per_frame"] = rawBytes / frames / kPixelMapBenchMegabyte;
    state.counters["bytes_ratio_to_dirty_rect"] = rawBytes > 0.0 ? mapBytes / rawBytes : 0.0;
    state.counters["us_per_frame"] = timing.Median(0) * 1e6;
    state.counters["dirty_rect_us_per_frame"] = timing.Median(1) * 1e6;
    // Floor: an unlock uploads the map's whole image, as pixel maps do by design, not the dirty rectangle alone.
    state.counters["time_ratio_to_dirty_rect"] = timing.Ratio(0, 1);
}
BENCHMARK(BM_PixelMapUnlockOnePixelChange)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_PixelMapCopyCameraFrame(benchmark::State& state)
{
    PixelMapBench b(kPixelMapBenchCameraWidth, kPixelMapBenchCameraHeight);
    if (!b.map)
        return state.SkipWithError("no OpenGL ES 2 window with a 640 x 480 pixel map");
    std::vector<uint8_t> camera(static_cast<size_t>(kPixelMapBenchCameraWidth) * kPixelMapBenchCameraHeight * 4);
    for (size_t i = 0; i < camera.size(); ++i)
        camera[i] = static_cast<uint8_t>(i * 31u);
    auto copyIn = [&] {
        b.map->CopyPixels(camera.data(), kPixelMapBenchCameraWidth, kPixelMapBenchCameraHeight);
        benchmark::DoNotOptimize(b.map->GetPixels());
        benchmark::ClobberMemory();
    };
    for (auto _ : state)
        copyIn();
    state.counters["frames/s"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(camera.size()));
    std::vector<uint8_t> out(camera.size());
    state.counters["ratio_to_memcpy"] = AlternateRoundsRatio(kPixelMapCopyRatioRounds, copyIn, [&] {
        std::memcpy(out.data(), camera.data(), camera.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_PixelMapCopyCameraFrame)->Unit(benchmark::kMicrosecond);

void BM_PixelMapMemcpyCameraFrame(benchmark::State& state)
{
    std::vector<uint8_t> camera(static_cast<size_t>(kPixelMapBenchCameraWidth) * kPixelMapBenchCameraHeight * 4);
    for (size_t i = 0; i < camera.size(); ++i)
        camera[i] = static_cast<uint8_t>(i * 31u);
    std::vector<uint8_t> out(camera.size());
    for (auto _ : state)
    {
        std::memcpy(out.data(), camera.data(), camera.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["frames/s"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(camera.size()));
}
BENCHMARK(BM_PixelMapMemcpyCameraFrame)->Unit(benchmark::kMicrosecond);
} // namespace
