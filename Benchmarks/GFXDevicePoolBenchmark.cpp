// Time per frame of many small writes into the device's 2D pool on the
// device-buffer path (lock, copy, unlock with the lock's upload hint), against
// raw glBufferSubData of the same bytes into a buffer of the same size and
// usage, on one ES 2.0 window of the host's surfaceless EGL. The two run
// interleaved, frame by frame, so that machine load falls on both alike.
// Hint 2 appends in place; hint 1 re-specifies the storage on every write.
#include "BenchmarkDevice.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESWindow.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "Platform/Linux/Host/Display/HostGLContext.h"

#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

using namespace Orrery::EngineCore;

namespace {
// One quad (two triangles) per write.
const uint32_t kPoolWrites = 256;
const uint32_t kPoolWriteVertices = 6;

// A started Kernel whose device runs ES 2.0 on a window, with the 2D pool made on
// the device-buffer path, and a raw buffer of the same size and usage.
struct PoolBench
{
    Kernel* kernel = Kernel::GetInstance();
    GFXVertexBuffer* pool = nullptr;
    GLuint raw = 0;
    std::vector<uint8_t> bytes;

    PoolBench()
    {
        GFXDevice* device = StartBenchmarkDevice(kernel);
        if (!device)
            return;
        // Mesa's vendor rule turns the dynamic buffers off.
        device->OverrideDynamicBufferCapability(true);
        if (!device->EnsurePool(GFXDevice::kPool2D, kPoolWrites * kPoolWriteVertices))
            return;
        GFXVertexBuffer* buffer = device->GetInternalDatas().pools[GFXDevice::kPool2D].buffer;
        if (!buffer || !buffer->deviceHandle)
            return;
        const uint32_t size = buffer->vertexCount * buffer->stride;
        bytes.resize(size);
        for (uint32_t i = 0; i < size; ++i)
            bytes[i] = static_cast<uint8_t>(i * 37u);
        glGenBuffers(1, &raw);
        glBindBuffer(GL_ARRAY_BUFFER, raw);
        glBufferData(GL_ARRAY_BUFFER, size, nullptr, GL_STREAM_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        pool = buffer;
    }
    ~PoolBench()
    {
        if (raw)
            glDeleteBuffers(1, &raw);
        kernel->Shutdown();
    }
    PoolBench(const PoolBench&) = delete;
    PoolBench& operator=(const PoolBench&) = delete;

    void DeviceFrame(uint8_t hint)
    {
        const uint32_t size = kPoolWriteVertices * pool->stride;
        for (uint32_t i = 0; i < kPoolWrites; ++i)
        {
            if (pool->Lock(GFXVertexBuffer::kLockWrite, i * kPoolWriteVertices, kPoolWriteVertices, hint))
            {
                std::memcpy(pool->locked, bytes.data() + i * size, size);
                pool->Unlock();
            }
        }
        glFlush();
    }
    void RawFrame()
    {
        const uint32_t size = kPoolWriteVertices * pool->stride;
        glBindBuffer(GL_ARRAY_BUFFER, raw);
        for (uint32_t i = 0; i < kPoolWrites; ++i)
            glBufferSubData(GL_ARRAY_BUFFER, i * size, size, bytes.data() + i * size);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glFlush();
    }
};

void PoolWrites(benchmark::State& state, uint8_t hint)
{
    // Per run: the Kernel is down again before the next file's benchmarks.
    PoolBench b;
    if (!b.pool)
        return state.SkipWithError("no OpenGL ES 2 window with a device-buffer pool");
    b.DeviceFrame(hint);
    b.RawFrame();
    AlternateRounds timing(2);
    for (auto _ : state)
    {
        state.SetIterationTime(timing.Time(0, [&] { b.DeviceFrame(hint); }));
        timing.Time(1, [&] { b.RawFrame(); });
    }
    state.counters["writes_per_frame"] = kPoolWrites;
    state.counters["us_per_frame"] = timing.Median(0) * 1e6;
    state.counters["raw_us_per_frame"] = timing.Median(1) * 1e6;
    // Floor: a lock copies into staging and binds the buffer per write; hint 1 also re-specifies its whole storage.
    state.counters["ratio_to_raw_subdata"] = timing.Ratio(0, 1);
}

void BM_PoolWritesAppendInPlace(benchmark::State& state) { PoolWrites(state, 2); }
BENCHMARK(BM_PoolWritesAppendInPlace)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_PoolWritesRespecify(benchmark::State& state) { PoolWrites(state, GFXVertexBuffer::kLockDiscard); }
BENCHMARK(BM_PoolWritesRespecify)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);
} // namespace
