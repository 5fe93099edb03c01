// The pixel work textures do before upload: DXT1 and DXT5 decoding in
// pixels per second, the software mip chain of a 2048 x 2048 RGBA level
// against a memcpy of the same bytes (the memory bandwidth), and RGB to RGBA
// conversion against a memcpy of the RGBA bytes; each pair's ratio from
// alternate rounds.
#include "BenchmarkRatio.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

using namespace Orrery::EngineCore;

namespace {
typedef std::vector<uint8_t> Bytes;

const uint32_t kImageSide = 2048;
const int kImageRatioRounds = 20;


Bytes RandomBytes(size_t count)
{
    std::mt19937 random(11);
    Bytes bytes(count);
    for (uint8_t& byte : bytes)
        byte = static_cast<uint8_t>(random());
    return bytes;
}

// The reference of both pairs: a memcpy of one RGBA level 0.
struct LevelCopy
{
    Bytes source, out;
    LevelCopy() : source(RandomBytes(static_cast<size_t>(kImageSide) * kImageSide * 4)), out(source.size()) {}
    void operator()()
    {
        std::memcpy(out.data(), source.data(), source.size());
        benchmark::DoNotOptimize(out.data());
    }
};

void BM_DecodeDXT(benchmark::State& state)
{
    const bool dxt5 = state.range(0) == 5;
    const Bytes blocks = RandomBytes(ImageUtils::GetBlockLevelSize(kImageSide, kImageSide, 4, 4, dxt5 ? 16 : 8, 1));
    Bytes out(static_cast<size_t>(kImageSide) * kImageSide * 4);
    for (auto _ : state)
    {
        if (dxt5)
            ImageUtils::DecodeDXT5(kImageSide, kImageSide, blocks.data(), out.data(), 3);
        else
            ImageUtils::DecodeDXT1(kImageSide, kImageSide, blocks.data(), out.data(), 3);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(kImageSide) * kImageSide,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DecodeDXT)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);

// Levels 1 and on of a chain whose level 0 leads the block, as Create builds it.
void BM_SoftwareMipChain(benchmark::State& state)
{
    const size_t level0 = static_cast<size_t>(kImageSide) * kImageSide * 4;
    Bytes block = RandomBytes(level0 * 2);
    auto chain = [&] {
        uint8_t* level = block.data();
        for (uint32_t side = kImageSide; side > 1; side /= 2)
        {
            uint8_t* next = level + static_cast<size_t>(side) * side * 4;
            ImageUtils::Resample(side, side, 4, level, side / 2, side / 2, next, 0);
            level = next;
        }
        benchmark::DoNotOptimize(block.data());
    };
    for (auto _ : state)
        chain();
    LevelCopy copy;
    // Floor: each output byte sums four bytes of two rows, level after level; the copy moves level 0 once.
    state.counters["ratio_to_memcpy"] = AlternateRoundsRatio(kImageRatioRounds, chain, copy);
}
BENCHMARK(BM_SoftwareMipChain)->Unit(benchmark::kMillisecond);

void BM_MemcpyMipChainBytes(benchmark::State& state)
{
    LevelCopy copy;
    for (auto _ : state)
        copy();
}
BENCHMARK(BM_MemcpyMipChainBytes)->Unit(benchmark::kMillisecond);

void BM_ConvertRGBToRGBA(benchmark::State& state)
{
    const Bytes rgb = RandomBytes(static_cast<size_t>(kImageSide) * kImageSide * 3);
    Bytes out(static_cast<size_t>(kImageSide) * kImageSide * 4);
    auto convert = [&] {
        ImageUtils::ConvertPixels(kImageSide, kImageSide, rgb.data(), ImageUtils::kImageFormatRGB, out.data(),
                                  ImageUtils::kImageFormatRGBA);
        benchmark::DoNotOptimize(out.data());
    };
    for (auto _ : state)
        convert();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
    LevelCopy copy;
    // Floor: pixels widen one at a time from the last, three bytes to four, so a block may convert in place.
    state.counters["ratio_to_memcpy"] = AlternateRoundsRatio(kImageRatioRounds, convert, copy);
}
BENCHMARK(BM_ConvertRGBToRGBA)->Unit(benchmark::kMillisecond);

void BM_MemcpyRGBABytes(benchmark::State& state)
{
    LevelCopy copy;
    for (auto _ : state)
        copy();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(copy.out.size()));
}
BENCHMARK(BM_MemcpyRGBABytes)->Unit(benchmark::kMillisecond);
} // namespace
