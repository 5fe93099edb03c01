// Matrix products and inversions per second, engine Matrix44 against GLM
// doing the same work on the same 1024 matrices.
#include "EngineCore/LowLevel/Core/Matrix44.h"

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <random>
#include <vector>

using Orrery::EngineCore::Matrix44;

namespace {
const size_t kCount = 1024;

std::vector<Matrix44> MakeMatrices()
{
    std::mt19937 engine(7);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    std::vector<Matrix44> matrices(kCount);
    for (Matrix44& m : matrices)
    {
        for (float& e : m.m)
            e = value(engine);
        m.m[0] += 5.0f; // keep them well conditioned
        m.m[5] += 5.0f;
        m.m[10] += 5.0f;
        m.m[15] += 5.0f;
    }
    return matrices;
}

std::vector<glm::mat4> ToGlm(const std::vector<Matrix44>& matrices)
{
    std::vector<glm::mat4> result;
    for (const Matrix44& m : matrices)
        result.push_back(glm::make_mat4(m.m));
    return result;
}

void BM_Matrix44Multiply(benchmark::State& state)
{
    std::vector<Matrix44> a = MakeMatrices(), result(kCount);
    for (auto _ : state)
    {
        for (size_t i = 0; i < kCount; ++i)
            Matrix44::Multiply(result[i], a[i], a[(i + 1) % kCount]);
        benchmark::DoNotOptimize(result.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_GlmMultiply(benchmark::State& state)
{
    std::vector<glm::mat4> a = ToGlm(MakeMatrices()), result(kCount);
    for (auto _ : state)
    {
        // The same product: the second argument applies first.
        for (size_t i = 0; i < kCount; ++i)
            result[i] = a[i] * a[(i + 1) % kCount];
        benchmark::DoNotOptimize(result.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_Matrix44Invert(benchmark::State& state)
{
    std::vector<Matrix44> a = MakeMatrices(), result(kCount);
    for (auto _ : state)
    {
        for (size_t i = 0; i < kCount; ++i)
            benchmark::DoNotOptimize(Matrix44::InvertFrom(result[i], a[i]));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_GlmInverse(benchmark::State& state)
{
    std::vector<glm::mat4> a = ToGlm(MakeMatrices()), result(kCount);
    for (auto _ : state)
    {
        for (size_t i = 0; i < kCount; ++i)
            result[i] = glm::inverse(a[i]);
        benchmark::DoNotOptimize(result.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
} // namespace

BENCHMARK(BM_Matrix44Multiply);
BENCHMARK(BM_GlmMultiply);
BENCHMARK(BM_Matrix44Invert);
BENCHMARK(BM_GlmInverse);
