// Matrix products and inversions per second, engine Matrix44 against GLM
// doing the same work on the same 1024 matrices.
#include "BenchmarkRatio.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <random>
#include <vector>

using Orrery::EngineCore::Matrix44;

namespace {
// Fills a fixed set of matrices, copies it to GLM's type, and runs the same multiply or invert
// pass over both. Each pass has the same shape on either side, so one runner can take the two as
// function pointers. The engine runner times its own pass first and then measures the ratio
// separately, while the GLM runner only times.
const size_t kCount = 1024;

std::vector<Matrix44> MakeMatrices()
{
    // The fixed seed gives every call the same matrices, so separately run benchmarks work on
    // equal input.
    std::mt19937 engine(7);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    std::vector<Matrix44> matrices(kCount);
    for (Matrix44& m : matrices)
    {
        for (float& e : m.m)
            e = value(engine);
        // Diagonal entries move from the range -2 to 2 up to 3 to 7.
        m.m[0] += 5.0f; // keep them well conditioned
        m.m[5] += 5.0f;
        m.m[10] += 5.0f;
        m.m[15] += 5.0f;
    }
    return matrices;
}

// make_mat4 takes the 16 floats in memory order, so nothing is transposed and both sides hold the
// same numbers.
std::vector<glm::mat4> ToGlm(const std::vector<Matrix44>& matrices)
{
    std::vector<glm::mat4> result;
    for (const Matrix44& m : matrices)
        result.push_back(glm::make_mat4(m.m));
    return result;
}

// One pass of each side over the matrices.
void EngineMultiply(const std::vector<Matrix44>& a, std::vector<Matrix44>& result)
{
    // Each matrix is multiplied by its neighbour, and the modulo pairs the last, 1023, with 0
    // instead of reading past the end.
    for (size_t i = 0; i < kCount; ++i)
        Matrix44::Multiply(result[i], a[i], a[(i + 1) % kCount]);
    // Together these two calls make the compiler treat the results as read, so it can't drop the
    // stores.
    benchmark::DoNotOptimize(result.data());
    benchmark::ClobberMemory();
}
void GlmMultiply(const std::vector<glm::mat4>& a, std::vector<glm::mat4>& result)
{
    // The same product: the second argument applies first.
    for (size_t i = 0; i < kCount; ++i)
        result[i] = a[i] * a[(i + 1) % kCount];
    benchmark::DoNotOptimize(result.data());
    benchmark::ClobberMemory();
}
void EngineInvert(const std::vector<Matrix44>& a, std::vector<Matrix44>& result)
{
    // The return value is kept alive as well, so the work behind it counts in the timing.
    for (size_t i = 0; i < kCount; ++i)
        benchmark::DoNotOptimize(Matrix44::InvertFrom(result[i], a[i]));
    benchmark::ClobberMemory();
}
void GlmInverse(const std::vector<glm::mat4>& a, std::vector<glm::mat4>& result)
{
    for (size_t i = 0; i < kCount; ++i)
        result[i] = glm::inverse(a[i]);
    benchmark::DoNotOptimize(result.data());
    benchmark::ClobberMemory();
}

const int kRatioRounds = 7;
// One call of either lambda below covers 200 × 1024 = 204,800 matrices, long enough to make clock
// overhead small.
const int kPassesPerRound = 200;

// The time column is one pass of the engine; the ratio to GLM comes from
// alternate rounds.
void RunEngine(benchmark::State& state, void (*engine)(const std::vector<Matrix44>&, std::vector<Matrix44>&),
               void (*glm)(const std::vector<glm::mat4>&, std::vector<glm::mat4>&))
{
    std::vector<Matrix44> a = MakeMatrices(), result(kCount);
    for (auto _ : state)
        engine(a, result);
    // An item is one matrix, not one pass, so the rate reads as matrices per second.
    state.SetItemsProcessed(state.iterations() * kCount);
    std::vector<glm::mat4> g = ToGlm(a), glmResult(kCount);
    // This runs after the timed loop and so adds nothing to the time column. The engine's lambda
    // comes first, GLM's second.
    state.counters["ratio_to_glm"] = AlternateRoundsRatio(
        kRatioRounds,
        [&] {
            for (int p = 0; p < kPassesPerRound; ++p)
                engine(a, result);
        },
        [&] {
            for (int p = 0; p < kPassesPerRound; ++p)
                glm(g, glmResult);
        });
}

void RunGlm(benchmark::State& state, void (*glm)(const std::vector<glm::mat4>&, std::vector<glm::mat4>&))
{
    // Built from the same seed, so this input equals the one RunEngine uses.
    std::vector<glm::mat4> a = ToGlm(MakeMatrices()), result(kCount);
    for (auto _ : state)
        glm(a, result);
    state.SetItemsProcessed(state.iterations() * kCount);
}

// The two functions passed must do the same operation, or the ratio means nothing.
void BM_Matrix44Multiply(benchmark::State& state) { RunEngine(state, EngineMultiply, GlmMultiply); }
void BM_GlmMultiply(benchmark::State& state) { RunGlm(state, GlmMultiply); }
void BM_Matrix44Invert(benchmark::State& state) { RunEngine(state, EngineInvert, GlmInverse); }
void BM_GlmInverse(benchmark::State& state) { RunGlm(state, GlmInverse); }
} // namespace

BENCHMARK(BM_Matrix44Multiply);
BENCHMARK(BM_GlmMultiply);
BENCHMARK(BM_Matrix44Invert);
BENCHMARK(BM_GlmInverse);
