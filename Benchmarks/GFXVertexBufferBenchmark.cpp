// Vertex and index buffer tools at mesh sizes. Quantised record decoding
// (format 9, 64k vertices) in vertices per second against a memcpy of the
// same vertex bytes, the physical limit of any load. Triangle ordering of
// GFXIndexBuffer::Optimize on shuffled grids of 10k and 50k triangles: it is
// quadratic, so these times tell whether welding big meshes needs a cap.
// First measured on a shared 8-core machine under heavy load (CPU times):
// decoding 8.2M vertices/s against 970M for memcpy; ordering 10k triangles
// 0.52 s, 50k triangles 13.7 s. The decoding's ratio to the memcpy comes
// from the two in alternate rounds.
#include "BenchmarkRatio.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

const uint32_t kBenchVertices = 65536;
const int kVertexRatioRounds = 30;

// The floor: the bytes of the decoded vertices copied and nothing else.
struct VertexBytesCopy
{
    std::vector<uint8_t> from = std::vector<uint8_t>(static_cast<size_t>(kBenchVertices) * 40, 0x3C);
    std::vector<uint8_t> to = std::vector<uint8_t>(from.size());
    void operator()()
    {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
};

// A saved format-9 record of a wavy grid: positions, unit normals and two
// coordinate sets, which quantise.
const std::string& QuantisedRecord()
{
    static std::string record = [] {
        GFXVertexBuffer* buffer = nullptr;
        GFXVertexBuffer::Create(9, GFXVertexBuffer::kUsageMemoryOnly, 0, kBenchVertices, buffer);
        for (uint32_t v = 0; v < kBenchVertices; ++v)
        {
            const float u = static_cast<float>(v % 256) / 255.0f, w = static_cast<float>(v / 256) / 255.0f;
            const float height = std::sin(u * 12.0f) * std::cos(w * 9.0f);
            const float values[10] = {u * 100.0f, height, w * 100.0f, 0.0f, 1.0f, 0.0f, u, w, u * 4.0f, w * 4.0f};
            std::memcpy(buffer->memory + v * buffer->stride, values, sizeof(values));
        }
        File file;
        file.OpenForSave("/dev/null", true, kBenchVertices * 40 + 64);
        buffer->Save(file);
        buffer->Release();
        return std::string(reinterpret_cast<const char*>(file.GetData()), file.GetSize());
    }();
    return record;
}

void BM_QuantisedRecordDecode(benchmark::State& state)
{
    Log::SetEnabled(0);
    const std::string& record = QuantisedRecord();
    GFXVertexBuffer* buffer = Memory::New<GFXVertexBuffer>(kMemCategoryMeshes);
    for (auto _ : state)
    {
        state.PauseTiming();
        File file;
        file.OpenForSave("/dev/null", true, static_cast<uint32_t>(record.size()));
        file.GetBuffer().SetSize(0);
        file.GetBuffer().AddData(static_cast<uint32_t>(record.size()), record.data());
        state.ResumeTiming();
        if (!buffer->Load(file))
            state.SkipWithError("the record did not load");
        benchmark::DoNotOptimize(buffer->memory);
    }
    File file;
    file.OpenForSave("/dev/null", true, static_cast<uint32_t>(record.size()));
    file.GetBuffer().SetSize(0);
    file.GetBuffer().AddData(static_cast<uint32_t>(record.size()), record.data());
    VertexBytesCopy copy;
    // Floor: each vertex's 16-bit values are scaled into floats and its normal renormalised; the copy moves bytes.
    state.counters["ratio_to_memcpy"] = AlternateRoundsRatio(
        kVertexRatioRounds,
        [&] {
            file.SetCursor(0);
            buffer->Load(file);
            benchmark::DoNotOptimize(buffer->memory);
        },
        copy);
    buffer->Release();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBenchVertices);
}
BENCHMARK(BM_QuantisedRecordDecode)->Unit(benchmark::kMillisecond);

void BM_VertexBytesMemcpy(benchmark::State& state)
{
    VertexBytesCopy copy;
    for (auto _ : state)
        copy();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBenchVertices);
}
BENCHMARK(BM_VertexBytesMemcpy)->Unit(benchmark::kMillisecond);

// A grid's triangles in a random order, as a mesh tool might leave them.
std::vector<uint16_t> ShuffledGrid(uint32_t triangles)
{
    const uint32_t side = static_cast<uint32_t>(std::sqrt(triangles / 2.0)) + 1;
    std::vector<std::vector<uint16_t>> list;
    for (uint32_t y = 0; y + 1 < side + 1 && list.size() < triangles; ++y)
    {
        for (uint32_t x = 0; x < side && list.size() < triangles; ++x)
        {
            const uint16_t a = static_cast<uint16_t>(y * (side + 1) + x), b = static_cast<uint16_t>(a + 1);
            const uint16_t c = static_cast<uint16_t>(a + side + 1), d = static_cast<uint16_t>(c + 1);
            list.push_back({a, b, c});
            if (list.size() < triangles)
                list.push_back({b, d, c});
        }
    }
    std::mt19937 random(11);
    std::shuffle(list.begin(), list.end(), random);
    std::vector<uint16_t> indices;
    for (const auto& t : list)
        indices.insert(indices.end(), t.begin(), t.end());
    return indices;
}

void BM_TriangleOrdering(benchmark::State& state)
{
    const std::vector<uint16_t> indices = ShuffledGrid(static_cast<uint32_t>(state.range(0)));
    GFXIndexBuffer* buffer = nullptr;
    GFXIndexBuffer::Create(2, GFXIndexBuffer::kUsageMemoryOnly, 0, static_cast<uint32_t>(indices.size()), buffer);
    for (auto _ : state)
    {
        state.PauseTiming();
        std::memcpy(buffer->memory, indices.data(), indices.size() * 2);
        state.ResumeTiming();
        benchmark::DoNotOptimize(buffer->Optimize(true));
    }
    buffer->Release();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_TriangleOrdering)->Arg(10000)->Arg(50000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
