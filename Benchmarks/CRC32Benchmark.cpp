// CRC-32 throughput: the engine's ComputeCRC32 (zlib underneath, behind the
// engine's null and chaining rules) against zlib's crc32() called directly,
// over 4 KiB and 1 MiB of random bytes.
#include "BenchmarkRatio.h"
#include "EngineCore/LowLevel/Core/CRC32.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>
#include <zlib.h>

using namespace Orrery::EngineCore;

namespace {
// The fixed seed gives the same bytes for a given size on every call, so both benchmarks checksum
// identical input.
std::vector<unsigned char> RandomBytes(size_t size)
{
    std::mt19937 random(7);
    std::vector<unsigned char> bytes(size);
    for (unsigned char& b : bytes)
        b = static_cast<unsigned char>(random());
    return bytes;
}

// About 16 MiB a round of the ratio.
int RatioRepeats(size_t size) { return static_cast<int>(std::max<size_t>(1, (16u << 20) / size)); }

void CRC32_Engine(benchmark::State& state)
{
    std::vector<unsigned char> bytes = RandomBytes(static_cast<size_t>(state.range(0)));
    // Done before the loop so that its cost stays out of the measured time.
    InitCRC32Table();
    for (auto _ : state)
        benchmark::DoNotOptimize(ComputeCRC32(static_cast<uint32_t>(bytes.size()), bytes.data()));
    state.SetBytesProcessed(state.iterations() * state.range(0));
    const int repeats = RatioRepeats(bytes.size());
    // Runs after the timed loop, so it adds nothing to the reported throughput. The engine is the
    // measured side: a ratio above 1 means it took longer than zlib. With 4096 bytes a round makes
    // 4096 calls a side, with 1 MiB 16.
    state.counters["ratio_to_zlib"] = AlternateRoundsRatio(
        7,
        [&] {
            for (int r = 0; r < repeats; ++r)
                benchmark::DoNotOptimize(ComputeCRC32(static_cast<uint32_t>(bytes.size()), bytes.data()));
        },
        [&] {
            for (int r = 0; r < repeats; ++r)
                benchmark::DoNotOptimize(crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
        });
}

// The plain zlib throughput, to read beside CRC32_Engine's at the same size.
void CRC32_Zlib(benchmark::State& state)
{
    std::vector<unsigned char> bytes = RandomBytes(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
} // namespace

// Each Arg reaches the function as state.range(0), the buffer size in bytes.
BENCHMARK(CRC32_Engine)->Arg(4096)->Arg(1 << 20);
BENCHMARK(CRC32_Zlib)->Arg(4096)->Arg(1 << 20);
