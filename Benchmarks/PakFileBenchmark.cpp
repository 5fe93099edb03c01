// Opening a 10,000-entry pack and reading every entry, against the limit
// set by decoding the same payloads with zlib's and liblzma's own one-call
// decoders, and against reading the pack file through (cat > /dev/null).
// Throughput is counted in decoded bytes (file bytes for the plain read).
#include "BenchmarkRatio.h"
#include "EngineCore/Kernel/PakFile.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "PackWriter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <lzma.h>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

using namespace Orrery::EngineCore;
using LumoPack::Bytes;

namespace {

// A fixture is generated once per compression method and holds the same entries twice: as a pack
// file on disk for the engine's reader, and as separate encoded payloads in memory for the bare
// decoders. The benchmarks differ only in which form they go through, so their decoded byte counts
// agree. The plain file read uses the zlib fixture's pack. Names, payloads and sizes are parallel
// lists, where index i is the same entry in each.
const int kEntryCount = 10000;

struct Fixture
{
    // Empty until the fixture has been built, which is how MakeFixture knows whether there is work
    // to do.
    std::string path;
    std::vector<std::string> names;
    std::vector<Bytes> payloads; // stored forms before scrambling
    // Decoded sizes; the raw decoders need them as output limits.
    std::vector<size_t> sizes;
    size_t totalSize = 0;
};

// 10,000 text-like files of 512 to 1535 bytes in one pack of the method.
const Fixture& MakeFixture(uint8_t method)
{
    // One slot per method, kept for the life of the process, so the references handed out stay
    // valid and later benchmarks skip the generation.
    static Fixture fixtures[2];
    Fixture& f = fixtures[method == LumoPack::kMethodLZMA ? 1 : 0];
    if (!f.path.empty())
        return f;
    // The fixed seed gives the same contents in each run and for both methods.
    std::mt19937 random(7);
    const char* words[] = {"pack ", "entry ", "scene ", "mesh ", "\n", "texture ", "0.125 ", "-3.5 "};
    LumoPack::Options options;
    options.method = method;
    LumoPack::PackWriter writer(options);
    for (int i = 0; i < kEntryCount; ++i)
    {
        Bytes content;
        size_t size = 512 + random() % 1024;
        // Words are added byte by byte and the last is cut off, so the content ends at exactly the
        // chosen size. About one byte in 40 is replaced by a random one, which makes the text less
        // regular for the compressor.
        while (content.size() < size)
            for (const char* w = words[random() % 8]; *w && content.size() < size; ++w)
                content.push_back(static_cast<uint8_t>(random() % 40 == 0 ? random() : *w));
        char name[64];
        snprintf(name, sizeof(name), "Resources/Textures/texture%05d.tga", i);
        f.names.push_back(name);
        Bytes stored;
        LumoPack::Encode(6, method, content, stored);
        f.payloads.push_back(stored);
        f.sizes.push_back(content.size());
        f.totalSize += content.size();
        writer.AddFile(name, content);
    }
    Bytes pack;
    writer.Write(pack);
    // A separate file for each method, so that building one fixture does not overwrite the other's
    // pack.
    f.path = method == LumoPack::kMethodLZMA ? "/tmp/lumo-bench-lzma.kvk" : "/tmp/lumo-bench-zlib.kvk";
    FILE* file = fopen(f.path.c_str(), "wb");
    fwrite(pack.data(), 1, pack.size(), file);
    fclose(file);
    return f;
}

// The stored form is 5 bytes of LZMA properties followed by the raw stream, hence the offset of 5
// and the length less 5 below.
bool RawLZMA(const Bytes& stored, uint8_t* out, size_t capacity)
{
    // The decoder reads the filter chain up to the LZMA_VLI_UNKNOWN entry. The null options of the
    // first are filled in from the properties.
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_properties_decode(&filters[0], nullptr, stored.data(), 5) != LZMA_OK)
        return false;
    size_t in = 0, produced = 0;
    lzma_ret result = lzma_raw_buffer_decode(filters, nullptr, stored.data() + 5, &in, stored.size() - 5, out,
                                             &produced, capacity);
    // lzma_properties_decode allocated the options with malloc, as it was given no allocator. They
    // are freed before the result is looked at, so a failed decode does not leak them.
    free(filters[0].options);
    // The output limit is the entry's exact size, so a stream without an end marker can fill it
    // before the decoder has seen an end, which liblzma reports as LZMA_BUF_ERROR.
    return result == LZMA_OK || result == LZMA_BUF_ERROR;
}

// Every payload decoded by the library alone.
void RawDecodeAll(const Fixture& f, bool lzma, Bytes& out, benchmark::State& state)
{
    for (size_t i = 0; i < f.payloads.size(); ++i)
    {
        // uncompress takes the capacity here and overwrites it with the length produced, so it is
        // set again for each entry.
        uLongf length = static_cast<uLongf>(f.sizes[i]);
        bool ok = lzma ? RawLZMA(f.payloads[i], out.data(), f.sizes[i])
                       : uncompress(out.data(), &length, f.payloads[i].data(),
                                    static_cast<uLong>(f.payloads[i].size())) == Z_OK;
        if (!ok)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.data());
    }
}

// The pack opened and every file read through the engine's reader.
void OpenAndReadAll(const Fixture& f, const std::vector<String>& names, benchmark::State& state)
{
    // A new reader each time, so that opening the pack is part of every pass.
    PakFile pack;
    if (!pack.Open(String(f.path.c_str()), nullptr, String(), 0, nullptr))
        state.SkipWithError("open failed");
    pack.SetMounted(true);
    Buffer out;
    uint32_t size;
    for (const String& name : names)
    {
        if (!pack.OpenFile(name, &out, size))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(out.GetData());
    }
}

void BM_PakFileOpenAndReadAll(benchmark::State& state)
{
    const Fixture& f = MakeFixture(static_cast<uint8_t>(state.range(0)));
    // Converted to the engine's strings before the loop, to keep that cost out of the time.
    std::vector<String> names;
    for (const std::string& name : f.names)
        names.emplace_back(name.c_str());
    for (auto _ : state)
        OpenAndReadAll(f, names, state);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.totalSize));
    // Also the ratio to the raw decodes from alternate rounds.
    Bytes out(2048);
    state.counters["ratio_to_raw_decode"] = AlternateRoundsRatio(
        7, [&] { OpenAndReadAll(f, names, state); },
        [&] { RawDecodeAll(f, state.range(0) == LumoPack::kMethodLZMA, out, state); });
}
BENCHMARK(BM_PakFileOpenAndReadAll)->Arg(LumoPack::kMethodZlib)->Arg(LumoPack::kMethodLZMA)->Unit(benchmark::kMillisecond);

void BM_RawDecodeOfTheSamePayloads(benchmark::State& state)
{
    const bool lzma = state.range(0) == LumoPack::kMethodLZMA;
    const Fixture& f = MakeFixture(static_cast<uint8_t>(state.range(0)));
    // Large enough for any entry, as the longest is 1535 bytes. The same buffer is reused, so no
    // allocation for output is timed.
    Bytes out(2048);
    for (auto _ : state)
        RawDecodeAll(f, lzma, out, state);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.totalSize));
}
BENCHMARK(BM_RawDecodeOfTheSamePayloads)->Arg(LumoPack::kMethodZlib)->Arg(LumoPack::kMethodLZMA)->Unit(benchmark::kMillisecond);

// What `cat pack > /dev/null` does: the file in 128 KiB reads.
void BM_CatPackToDevNull(benchmark::State& state)
{
    const Fixture& f = MakeFixture(LumoPack::kMethodZlib);
    std::vector<char> chunk(128 << 10);
    int64_t bytes = 0;
    for (auto _ : state)
    {
        // Opened again in each iteration, so that every pass reads from the start.
        FILE* file = fopen(f.path.c_str(), "rb");
        size_t n;
        // The last read is usually shorter than the chunk, so the bytes returned are added up, and
        // a return of 0 ends the pass.
        while ((n = fread(chunk.data(), 1, chunk.size(), file)) > 0)
            bytes += static_cast<int64_t>(n);
        fclose(file);
    }
    // Already the sum over all iterations, so it is not multiplied by their number.
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_CatPackToDevNull)->Unit(benchmark::kMillisecond);

} // namespace
