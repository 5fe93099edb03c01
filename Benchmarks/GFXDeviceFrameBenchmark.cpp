// The device's frame on one ES 2.0 window of the host's surfaceless EGL: the
// cost of a BeginScene, EndScene and Present cycle, and of DrawPrimitives
// against glDrawElements issued by hand over the same index buffer, with the
// program and streams a 2D pool draw left bound, run interleaved batch by
// batch so that machine load falls on both alike.
#include "BenchmarkDevice.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"

#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <cstring>

using namespace Orrery::EngineCore;

namespace {
const uint32_t kCallsPerBatch = 1000;
const uint16_t kQuadIndices[] = {0, 1, 2, 0, 2, 3};

struct FrameBench
{
    Kernel* kernel = Kernel::GetInstance();
    GFXDevice* device = nullptr;
    GFXIndexBuffer* indices = nullptr;

    FrameBench()
    {
        GFXDevice* started = StartBenchmarkDevice(kernel);
        if (!started || !GFXIndexBuffer::Create(2, GFXIndexBuffer::kUsageStatic, 0, 6, indices) ||
            !indices->Lock(GFXIndexBuffer::kLockWrite, 0, 0, 0))
            return;
        std::memcpy(indices->locked, kQuadIndices, sizeof(kQuadIndices));
        indices->Unlock();
        if (indices->deviceHandle)
            device = started;
    }
    ~FrameBench()
    {
        if (indices)
            indices->Release();
        kernel->Shutdown();
    }
    FrameBench(const FrameBench&) = delete;
    FrameBench& operator=(const FrameBench&) = delete;

    // A scene whose overlay pass has drawn one rectangle through the 2D pool,
    // so that its program and streams are bound, with the index buffer set.
    void BeginDraws()
    {
        device->BeginScene(false, false, false);
        device->BeginOverlayPass(true, 1.0f);
        device->DrawRectangle2D(Vector2(-0.5f, -0.5f), Vector2(0.5f, 0.5f), 0.3f, 1, MakeGFXColor(64, 64, 64, 200), 0,
                                nullptr, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 4);
        device->SetIndexBuffer(indices);
        device->GetInputDatas().primitiveType = 0;
    }
    void EndDraws()
    {
        device->EndOverlayPass();
        device->EndScene();
        device->Present();
    }
    void DeviceBatch()
    {
        for (uint32_t i = 0; i < kCallsPerBatch; ++i)
            device->DrawPrimitives();
        glFinish();
    }
    void RawBatch()
    {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices->deviceHandle);
        for (uint32_t i = 0; i < kCallsPerBatch; ++i)
            glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        glFinish();
    }
};

void BM_SceneCycle(benchmark::State& state)
{
    FrameBench b;
    if (!b.device)
        return state.SkipWithError("no OpenGL ES 2 window");
    // The time column is the time of one cycle.
    for (auto _ : state)
    {
        b.device->BeginScene(false, false, false);
        b.device->EndScene();
        b.device->Present();
    }
}
BENCHMARK(BM_SceneCycle)->Unit(benchmark::kNanosecond)->MinTime(2.0);

void BM_DrawPrimitivesAgainstRawGL(benchmark::State& state)
{
    FrameBench b;
    if (!b.device)
        return state.SkipWithError("no OpenGL ES 2 window");
    b.BeginDraws();
    // Each run after a device batch, as in the timed loop: the raw batch must
    // give the device's pixels, and those must not be none.
    b.DeviceBatch();
    if (const char* failed = ReferenceGivesDevicePixels(64, 64, [&] { b.DeviceBatch(); }, [&] { b.RawBatch(); }))
        return state.SkipWithError(failed);
    AlternateRounds timing(2);
    RunDeviceAgainstRawBatches(state, b, timing);
    b.EndDraws();
    state.counters["ns_per_call"] = timing.Median(kDeviceSide) / kCallsPerBatch * 1e9;
    state.counters["raw_ns_per_call"] = timing.Median(kRawSide) / kCallsPerBatch * 1e9;
    state.counters["ratio_to_raw_gl"] = timing.Ratio(kDeviceSide, kRawSide);
}
BENCHMARK(BM_DrawPrimitivesAgainstRawGL)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);
} // namespace
