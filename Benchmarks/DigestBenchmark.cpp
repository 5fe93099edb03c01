// Digest throughput: the engine's SHA-1 and MD5 against OpenSSL's
// (EVP_Digest), from 64 bytes to 1 MiB of random bytes. The sizes around the
// engine's hand-over to the library show where that pays.
#include "BenchmarkRatio.h"
#include "EngineCore/LowLevel/Core/MD5.h"
#include "EngineCore/LowLevel/Core/SHA1.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace Orrery::EngineCore;

namespace {
// The generator's seed is fixed, so equal sizes give equal bytes and the engine and OpenSSL
// benchmarks digest the same input. Each byte keeps the low 8 bits of one 32-bit draw.
std::vector<unsigned char> RandomBytes(size_t size)
{
    std::mt19937 random(9);
    std::vector<unsigned char> bytes(size);
    for (unsigned char& b : bytes)
        b = static_cast<unsigned char>(random());
    return bytes;
}

// One whole digest with a fresh Context, so no state carries over between messages. kSize sizes
// the buffer that Result fills and has to match the algorithm: 20 bytes for SHA-1, 16 for MD5.
template <typename Context, size_t kSize>
void EngineDigest(const std::vector<unsigned char>& bytes)
{
    uint8_t digest[kSize];
    Context context;
    context.Input(bytes.data(), static_cast<uint32_t>(bytes.size()));
    context.Result(digest);
    // Nothing reads the digest, so without this the optimiser could drop the work being timed.
    benchmark::DoNotOptimize(digest);
}

void OpenSSLDigest(const std::vector<unsigned char>& bytes, const EVP_MD* md)
{
    // Room for the longest digest OpenSSL can produce, so one function serves both algorithms.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, md, nullptr);
    benchmark::DoNotOptimize(digest);
}

// The time column is one digest; the ratio to OpenSSL comes from alternate
// rounds of about 8 MiB each.
template <typename Context, size_t kSize>
void RunEngineDigest(benchmark::State& state, const EVP_MD* md)
{
    std::vector<unsigned char> bytes = RandomBytes(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        EngineDigest<Context, kSize>(bytes);
    state.SetBytesProcessed(state.iterations() * state.range(0));
    // 8 MiB over the message size: 131,072 digests a round at 64 bytes, 8 at 1 MiB. The floor of 1
    // keeps messages above 8 MiB running; a size of 0 would divide by zero.
    const int repeats = static_cast<int>(std::max<size_t>(1, (8u << 20) / bytes.size()));
    state.counters["ratio_to_openssl"] = AlternateRoundsRatio(
        7,
        [&] {
            for (int r = 0; r < repeats; ++r)
                EngineDigest<Context, kSize>(bytes);
        },
        [&] {
            for (int r = 0; r < repeats; ++r)
                OpenSSLDigest(bytes, md);
        });
}

void SHA1_Engine(benchmark::State& state) { RunEngineDigest<SHA1Context, 20>(state, EVP_sha1()); }
void MD5_Engine(benchmark::State& state) { RunEngineDigest<MD5Context, 16>(state, EVP_md5()); }

// The library's side alone, on the same bytes as the engine's run of that size.
void Digest_OpenSSL(benchmark::State& state, const EVP_MD* md)
{
    std::vector<unsigned char> bytes = RandomBytes(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        OpenSSLDigest(bytes, md);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void SHA1_OpenSSL(benchmark::State& state) { Digest_OpenSSL(state, EVP_sha1()); }
void MD5_OpenSSL(benchmark::State& state) { Digest_OpenSSL(state, EVP_md5()); }
} // namespace

// All four registrations list the same sizes, so their rows compare directly.
BENCHMARK(SHA1_Engine)->Arg(64)->Arg(512)->Arg(1024)->Arg(4096)->Arg(16384)->Arg(1 << 20);
BENCHMARK(SHA1_OpenSSL)->Arg(64)->Arg(512)->Arg(1024)->Arg(4096)->Arg(16384)->Arg(1 << 20);
BENCHMARK(MD5_Engine)->Arg(64)->Arg(512)->Arg(1024)->Arg(4096)->Arg(16384)->Arg(1 << 20);
BENCHMARK(MD5_OpenSSL)->Arg(64)->Arg(512)->Arg(1024)->Arg(4096)->Arg(16384)->Arg(1 << 20);
