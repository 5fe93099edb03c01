// The FFT ocean: one grid evaluation as the updater thread runs it (h(t),
// the height transform and the two slope transforms with the normal map and
// its mip levels) for N = 64, 128 and 256, against FFTW's single-precision
// 2-D complex transform of the same size; it must fit a 16.7 ms frame.
// And the main thread's share per finished grid: the frame step that copies
// the N x N heights into the mesh with their normals. The evaluation's
// ratio to one transform comes from the two in alternate rounds.
#include "BenchmarkRatio.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <thread>

using namespace Orrery::EngineCore;

namespace {

const int kOceanRatioRounds = 20;

// FFTW's backward 2-D complex transform of n x n, planned once.
struct FFTWTransform
{
    int n;
    fftwf_complex* data;
    fftwf_plan plan;
    explicit FFTWTransform(int size)
        : n(size), data(fftwf_alloc_complex(static_cast<size_t>(size) * size)),
          plan(fftwf_plan_dft_2d(size, size, data, data, FFTW_BACKWARD, FFTW_MEASURE))
    {
        for (int i = 0; i < n * n; ++i)
        {
            data[i][0] = static_cast<float>(i % 7) - 3.0f;
            data[i][1] = static_cast<float>(i % 5) - 2.0f;
        }
    }
    ~FFTWTransform()
    {
        fftwf_destroy_plan(plan);
        fftwf_free(data);
    }
    FFTWTransform(const FFTWTransform&) = delete;
    FFTWTransform& operator=(const FFTWTransform&) = delete;
    void operator()()
    {
        fftwf_execute(plan);
        benchmark::ClobberMemory();
    }
};

Kernel* OceanBenchKernel()
{
    static Kernel* kernel = [] {
        Log::SetEnabled(0);
        Kernel::GetInstance()->Init(1);
        Kernel::GetInstance()->GetGFXDevice()->SetCapabilities(false, true, true);
        return Kernel::GetInstance();
    }();
    return kernel;
}

// A scene with an ocean of the benchmark's size and a camera over it,
// released by the caller; null, the benchmark skipped, when it cannot be made.
Scene* OceanBenchScene(benchmark::State& state)
{
    Kernel* kernel = OceanBenchKernel();
    Scene* scene = kernel->GetSceneFactory()->GetScene(String("OceanBench"), String());
    if (!scene || !scene->CreateOcean(static_cast<uint16_t>(state.range(0)), 1.0f, 16.0f))
    {
        if (scene)
            scene->Release();
        state.SkipWithError("no ocean");
        return nullptr;
    }
    Object* camera = kernel->GetObjectFactory()->CreateObject(Object::kTypeCamera, 1);
    camera->GetTransform().SetTranslation(Vector3(0.5f, 3.0f, 0.5f), kSpaceParent);
    scene->SetActiveCamera(camera);
    camera->Release();
    return scene;
}

void BM_SceneOceanGridEvaluation(benchmark::State& state)
{
    const int64_t n = state.range(0);
    Scene* scene = OceanBenchScene(state);
    if (!scene)
        return;
    auto evaluate = [&] {
        scene->ComputeOceanGrid();
        benchmark::ClobberMemory();
    };
    for (auto _ : state)
        evaluate();
    state.SetItemsProcessed(state.iterations() * n * n);
    FFTWTransform transform(static_cast<int>(n));
    // Floor: three scalar radix-2 transforms (half-angle twiddles), the spectrum, the normal map and its mips.
    state.counters["ratio_to_fftw"] = AlternateRoundsRatio(kOceanRatioRounds, evaluate, transform);
    scene->Release();
}
BENCHMARK(BM_SceneOceanGridEvaluation)->Arg(64)->Arg(128)->Arg(256)->Unit(benchmark::kMicrosecond);

// Baseline: one backward 2-D complex transform; the evaluation runs three.
void BM_FFTWComplex2D(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    FFTWTransform transform(n);
    for (auto _ : state)
        transform();
    state.SetItemsProcessed(state.iterations() * n * n);
}
BENCHMARK(BM_FFTWComplex2D)->Arg(64)->Arg(128)->Arg(256)->Unit(benchmark::kMicrosecond);

// One frame step with a finished grid: normal map upload (nothing without a
// started device), heights, normals and the next job, whose evaluation is
// waited for outside the timing.
void BM_SceneOceanSurfaceCopy(benchmark::State& state)
{
    const int64_t n = state.range(0);
    Scene* scene = OceanBenchScene(state);
    if (!scene)
        return;
    for (auto _ : state)
    {
        scene->UpdateOcean(1.0f / 60.0f);
        state.PauseTiming();
        while (scene->IsOceanGridJobPending())
            std::this_thread::yield();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n * n);
    scene->Release();
}
BENCHMARK(BM_SceneOceanSurfaceCopy)->Arg(64)->Arg(128)->Arg(256)->Unit(benchmark::kMicrosecond);

} // namespace
