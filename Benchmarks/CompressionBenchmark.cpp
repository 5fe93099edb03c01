// Decode throughput of the engine's codecs against each library's own
// one-call decoder on 4 MiB of text-like data: NRV2B against libucl's safe
// 8-bit decoder, zlib against uncompress(), LZMA against
// lzma_raw_buffer_decode(). Throughput is counted in decoded bytes.
#include "BenchmarkRatio.h"
#include "EngineCore/LowLevel/Core/Compression.h"

#include <benchmark/benchmark.h>

#include <lzma.h>
#include <random>
#include <vector>
#include <zlib.h>

#if defined(LUMO_HAVE_UCL)
#include <ucl/ucl.h>
#endif

using namespace Orrery::EngineCore;

namespace {
typedef std::vector<uint8_t> Bytes;

// 4u << 20 is 4,194,304 bytes. Each decoder is given this as its output capacity, so the data, the
// output buffers and the decode lengths must all keep this one size.
const size_t kDataSize = 4u << 20;

// Words with occasional random bytes: compresses like engine resource data.
const Bytes& Data()
{
    // Built on the first call and shared by every codec, since each stream is compressed from it
    // and Finish compares against it. The fixed seed gives the same bytes on every run.
    static Bytes data = [] {
        std::mt19937 random(1);
        const char* words[] = {"orrery ", "engine ", "scene ", "mesh ", "\n", "texture ", "0.125 ", "-3.5 "};
        Bytes bytes;
        bytes.reserve(kDataSize);
        while (bytes.size() < kDataSize)
        {
            // The size is tested per byte as well as per word, so the last word may be cut short
            // and the buffer ends at exactly kDataSize.
            for (const char* w = words[random() % 8]; *w && bytes.size() < kDataSize; ++w)
                bytes.push_back(static_cast<uint8_t>(random() % 40 == 0 ? random() : *w));
        }
        return bytes;
    }();
    return data;
}

const Bytes& ZlibStream()
{
    static Bytes stream = [] {
        // compressBound is zlib's worst case for this input size, so compress2 has room even if
        // the data grew. length goes in as the capacity and comes back as the bytes written.
        Bytes out(compressBound(kDataSize));
        uLongf length = out.size();
        compress2(out.data(), &length, Data().data(), kDataSize, 9);
        out.resize(length);
        return out;
    }();
    return stream;
}

// Properties, then the raw stream with its end marker.
const Bytes& LZMAStream()
{
    static Bytes stream = [] {
        lzma_options_lzma options;
        lzma_lzma_preset(&options, 6);
        lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
        Bytes out(kDataSize + kDataSize / 2);
        // LZMA1 properties take five bytes. The encoder then appends from position 5 and moves
        // position to the end of the stream, which becomes the final size.
        lzma_properties_encode(&filters[0], out.data());
        size_t position = 5;
        lzma_raw_buffer_encode(filters, nullptr, Data().data(), kDataSize, out.data(), &position, out.size());
        out.resize(position);
        return out;
    }();
    return stream;
}

// Checks only what the last timed decode left in output. The ratio counter is compressed size over
// decoded size, so 0.25 would mean a 1 MiB stream; it is not a time ratio.
void Finish(benchmark::State& state, const Bytes& output, const Bytes& stream)
{
    if (output != Data())
        state.SkipWithError("decoded data differs");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDataSize));
    state.counters["ratio"] = static_cast<double>(stream.size()) / kDataSize;
}

const int kRatioRounds = 5;

// One decode of each side into output.
void ZlibEngine(const Bytes& stream, Bytes& output)
{
    uint32_t length = kDataSize;
    benchmark::DoNotOptimize(
        Compression::UncompressZlib(stream.data(), static_cast<uint32_t>(stream.size()), output.data(), length));
}
void ZlibLibrary(const Bytes& stream, Bytes& output)
{
    // uncompress overwrites length with the decoded size, so it has to start again from the full
    // capacity on each call.
    uLongf length = kDataSize;
    benchmark::DoNotOptimize(uncompress(output.data(), &length, stream.data(), stream.size()));
}
void LZMAEngine(const Bytes& stream, Bytes& output)
{
    uint32_t length = kDataSize;
    benchmark::DoNotOptimize(
        Compression::DecompressLZMA(stream.data(), static_cast<uint32_t>(stream.size()), output.data(), length));
}
void LZMALibrary(const Bytes& stream, Bytes& output)
{
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    // With a null allocator liblzma takes the options from malloc, hence the free below. Both
    // happen on every call and count towards the library's time.
    lzma_properties_decode(&filters[0], nullptr, stream.data(), 5);
    // Input starts after the five property bytes that LZMAStream put in front.
    size_t in = 5, out = 0;
    benchmark::DoNotOptimize(
        lzma_raw_buffer_decode(filters, nullptr, stream.data(), &in, stream.size(), output.data(), &out, kDataSize));
    free(filters[0].options);
}

// The time column is one decode of decode; the engine's runs also report the
// ratio to the library from alternate rounds.
void Run(benchmark::State& state, const Bytes& stream, void (*decode)(const Bytes&, Bytes&),
         void (*library)(const Bytes&, Bytes&))
{
    // Allocated once before the loop, so the timed decodes reuse the same memory.
    Bytes output(kDataSize);
    for (auto _ : state)
        decode(stream, output);
    Finish(state, output, stream);
    // The library's own runs pass the same function twice and stop here, as a ratio to itself
    // would say nothing.
    if (decode != library)
    {
        Bytes reference(kDataSize);
        state.counters["ratio_to_library"] = AlternateRoundsRatio(
            kRatioRounds, [&] { decode(stream, output); }, [&] { library(stream, reference); });
    }
}

// The stream argument is evaluated before Run starts, so the first call's compression stays out of
// the timed loop.
void Zlib_Engine(benchmark::State& state) { Run(state, ZlibStream(), ZlibEngine, ZlibLibrary); }
void Zlib_Library(benchmark::State& state) { Run(state, ZlibStream(), ZlibLibrary, ZlibLibrary); }
void LZMA_Engine(benchmark::State& state) { Run(state, LZMAStream(), LZMAEngine, LZMALibrary); }
void LZMA_Library(benchmark::State& state) { Run(state, LZMAStream(), LZMALibrary, LZMALibrary); }

#if defined(LUMO_HAVE_UCL)
const Bytes& Nrv2bStream()
{
    static Bytes stream = [] {
        ucl_init();
        // Room for data that does not compress: 4,194,304 + 524,288 + 256 = 4,718,848 bytes,
        // trimmed to the real length afterwards.
        Bytes out(kDataSize + kDataSize / 8 + 256);
        ucl_uint length = static_cast<ucl_uint>(out.size());
        ucl_nrv2b_99_compress(Data().data(), kDataSize, out.data(), &length, nullptr, 8, nullptr, nullptr);
        out.resize(length);
        return out;
    }();
    return stream;
}

void NRV2BEngine(const Bytes& stream, Bytes& output)
{
    uint32_t length = kDataSize;
    benchmark::DoNotOptimize(
        Compression::DecompressLZ(stream.data(), static_cast<uint32_t>(stream.size()), output.data(), length));
}
void NRV2BLibrary(const Bytes& stream, Bytes& output)
{
    ucl_uint length = kDataSize;
    benchmark::DoNotOptimize(ucl_nrv2b_decompress_safe_8(stream.data(), static_cast<ucl_uint>(stream.size()),
                                                         output.data(), &length, nullptr));
}

void NRV2B_Engine(benchmark::State& state) { Run(state, Nrv2bStream(), NRV2BEngine, NRV2BLibrary); }
void NRV2B_Library(benchmark::State& state) { Run(state, Nrv2bStream(), NRV2BLibrary, NRV2BLibrary); }

// Registered inside the #if because these two functions exist only when UCL is available.
BENCHMARK(NRV2B_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(NRV2B_Library)->Unit(benchmark::kMillisecond);
#endif
} // namespace

BENCHMARK(Zlib_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(Zlib_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(LZMA_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(LZMA_Library)->Unit(benchmark::kMillisecond);
