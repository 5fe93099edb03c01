// Batching and the culling tree. AppendToBatch of 24-vertex subsets under a
// rotation and scale (the slowest loop: transform and renormalise) in
// vertices per second against a memcpy of the same vertex bytes, the limit
// of any append. Cull of a 60k-vertex grid with about a tenth in view
// against copying the grid's whole index list, what drawing it whole would
// hand the device. Memory-only buffers: no upload is measured.
// First measured on a shared 8-core machine: appending 143M vertices/s
// against 1.42G/s for memcpy (0.10x); culling 5.3 us for 41k of 357k
// indices against 16.9 us for the whole copy (0.31x). The ratios come from
// each pair in alternate rounds.
#include "BenchmarkRatio.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXCullingTree.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

const uint32_t kBenchSubsetVertices = 24;
const uint32_t kBenchGridSide = 245; // 245 x 245 = 60025 vertices
const int kBatchRatioRounds = 30;
// Appends or copies per round: a single one is too short to time.
const int kBatchRatioRepeats = 2000;

// The limit of any append: the subset's vertex bytes copied on along a
// destination as large as a batch.
struct AppendCopy
{
    static const uint32_t kBytes = kBenchSubsetVertices * 32;
    std::vector<uint8_t> source = std::vector<uint8_t>(kBytes, 1);
    std::vector<uint8_t> destination = std::vector<uint8_t>(32768 * 32);
    uint32_t at = 0;
    void operator()()
    {
        std::memcpy(destination.data() + at, source.data(), kBytes);
        at = at + 2 * kBytes <= destination.size() ? at + kBytes : 0;
        benchmark::DoNotOptimize(destination.data());
    }
};

GFXVertexBuffer* BenchSubset()
{
    GFXVertexBuffer* buffer = nullptr;
    GFXVertexBuffer::Create(1, GFXVertexBuffer::kUsageMemoryOnly, 0, kBenchSubsetVertices, buffer);
    for (uint32_t v = 0; v < kBenchSubsetVertices; ++v)
    {
        const float f = static_cast<float>(v);
        const float values[8] = {f, f * 0.5f, -f, 0.0f, 1.0f, 0.0f, f / 24.0f, 0.5f};
        std::memcpy(buffer->memory + v * buffer->stride, values, sizeof(values));
    }
    return buffer;
}

void BM_AppendToBatch(benchmark::State& state)
{
    Log::SetEnabled(0);
    GFXDevice device;
    Renderer renderer(&device);
    Matrix44 model;
    const float c = std::cos(0.3f) * 2.0f, s = std::sin(0.3f) * 2.0f;
    model.m[0] = c, model.m[1] = s, model.m[4] = -s, model.m[5] = c, model.m[10] = 2.0f, model.m[12] = 3.0f;
    device.SetModelMatrix(model, nullptr);
    GFXVertexBuffer* subset = BenchSubset();
    const float offset[2] = {0.0f, 0.0f}, scale[2] = {1.0f, 1.0f};
    auto append = [&] {
        if (!renderer.AppendToBatch(subset, nullptr, nullptr, offset, scale))
            renderer.ResetBatch();
    };
    for (auto _ : state)
        append();
    state.SetItemsProcessed(state.iterations() * kBenchSubsetVertices);
    AppendCopy copy;
    // Floor: each vertex's position and normal go through the 3 x 3 block and the normal is renormalised.
    state.counters["ratio_to_memcpy"] = AlternateRoundsRatio(
        kBatchRatioRounds,
        [&] {
            for (int i = 0; i < kBatchRatioRepeats; ++i)
                append();
        },
        [&] {
            for (int i = 0; i < kBatchRatioRepeats; ++i)
                copy();
        });
    subset->Release();
}
BENCHMARK(BM_AppendToBatch);

void BM_AppendMemcpyBaseline(benchmark::State& state)
{
    AppendCopy copy;
    for (auto _ : state)
        copy();
    state.SetItemsProcessed(state.iterations() * kBenchSubsetVertices);
}
BENCHMARK(BM_AppendMemcpyBaseline);

struct BenchGrid
{
    GFXVertexBuffer* vertices = nullptr;
    GFXIndexBuffer* indices = nullptr;
    GFXIndexBuffer* output = nullptr;
    GFXCullingTree tree;

    BenchGrid()
    {
        const uint32_t n = kBenchGridSide;
        GFXVertexBuffer::Create(1, GFXVertexBuffer::kUsageMemoryOnly, 0, n * n, vertices);
        for (uint32_t v = 0; v < n * n; ++v)
        {
            const float p[3] = {static_cast<float>(v % n), 0.0f, static_cast<float>(v / n)};
            std::memcpy(vertices->memory + v * vertices->stride, p, sizeof(p));
        }
        const uint32_t count = (n - 1) * (n - 1) * 6;
        GFXIndexBuffer::Create(2, GFXIndexBuffer::kUsageMemoryOnly, 0, count, indices);
        GFXIndexBuffer::Create(2, GFXIndexBuffer::kUsageMemoryOnly, 0, count, output);
        uint16_t* out = reinterpret_cast<uint16_t*>(indices->memory);
        for (uint32_t z = 0; z + 1 < n; ++z)
        {
            for (uint32_t x = 0; x + 1 < n; ++x)
            {
                const uint16_t a = static_cast<uint16_t>(z * n + x), b = static_cast<uint16_t>(a + 1),
                               c = static_cast<uint16_t>(a + n), d = static_cast<uint16_t>(c + 1);
                const uint16_t quad[6] = {a, b, c, c, b, d};
                std::memcpy(out, quad, sizeof(quad));
                out += 6;
            }
        }
        tree.Build(vertices, indices, GFXCullingTree::kSubsetDepthLimit);
    }
    ~BenchGrid()
    {
        vertices->Release();
        indices->Release();
        output->Release();
    }
};

// A box frustum over about a tenth of the grid's area.
Frustum BenchFrustum()
{
    const float side = kBenchGridSide * 0.316f;
    Frustum f;
    f.planes[0] = Plane(-1, 0, 0, side);
    f.planes[1] = Plane(1, 0, 0, 0);
    f.planes[2] = Plane(0, 1, 0, 1);
    f.planes[3] = Plane(0, -1, 0, 1);
    f.planes[4] = Plane(0, 0, -1, side);
    f.planes[5] = Plane(0, 0, 1, 0);
    return f;
}

void BM_CullingTreeCull(benchmark::State& state)
{
    static BenchGrid grid;
    const Frustum frustum = BenchFrustum();
    auto cull = [&] {
        grid.tree.Cull(grid.output, frustum);
        benchmark::DoNotOptimize(grid.output->drawCount);
    };
    for (auto _ : state)
        cull();
    state.counters["indices"] = grid.output->drawCount;
    const uint32_t drawn = grid.output->drawCount;
    state.counters["ratio_to_whole_copy"] = AlternateRoundsRatio(kBatchRatioRounds, cull, [&] {
        std::memcpy(grid.output->memory, grid.indices->memory, grid.indices->indexCount * 2);
        benchmark::DoNotOptimize(grid.output->memory);
    });
    // The rounds end on a copy: the culled list is made again.
    cull();
    if (grid.output->drawCount != drawn)
        state.SkipWithError("the cull changed between rounds");
}
BENCHMARK(BM_CullingTreeCull);

void BM_CullingTreeWholeBaseline(benchmark::State& state)
{
    static BenchGrid grid;
    for (auto _ : state)
    {
        std::memcpy(grid.output->memory, grid.indices->memory, grid.indices->indexCount * 2);
        benchmark::DoNotOptimize(grid.output->memory);
    }
    state.counters["indices"] = grid.indices->indexCount;
}
BENCHMARK(BM_CullingTreeWholeBaseline);

} // namespace
