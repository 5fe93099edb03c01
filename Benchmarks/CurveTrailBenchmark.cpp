// Curves and trails per frame: an arc-length evaluation of a 100-point curve
// against a plain one (two bisections over the cached lengths should keep
// the ratio small), and one step of 1,000 recording trail instances.
#include "BenchmarkRatio.h"
#include "EngineCore/LowLevel/Core/Curve3.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace Orrery::EngineCore;

namespace {
const uint32_t kBenchCurvePoints = 100;
const uint32_t kBenchTrailInstances = 1000;

void FillBenchCurve(Curve3& curve)
{
    curve.SetType(Curve3::kCurveTypeCatmullRom);
    for (uint32_t i = 0; i < kBenchCurvePoints; ++i)
        curve.AddPoint(Vector3(static_cast<float>(i), std::sin(0.3f * i) * 4.0f, static_cast<float>(i % 7)));
    curve.ComputeLengths();
}

void BM_CurveEvaluate(benchmark::State& state)
{
    Curve3 curve;
    FillBenchCurve(curve);
    const bool arcLength = state.range(0) != 0;
    float t = 0.0f;
    auto evaluate = [&](bool byArcLength) {
        benchmark::DoNotOptimize(curve.Evaluate(t, byArcLength));
        t += 0.0137f;
        if (t > 1.0f)
            t -= 1.0f;
    };
    for (auto _ : state)
        evaluate(arcLength);
    if (!arcLength)
        return;
    // Also the ratio to the plain evaluation from alternate rounds.
    // Floor: the arc-length evaluation first finds the parameter by two bisections (the points' lengths, then the segment's sub-lengths), which the plain evaluation skips.
    const int kEvaluationsPerRound = 100000;
    state.counters["ratio_to_plain"] = AlternateRoundsRatio(
        7,
        [&] {
            for (int e = 0; e < kEvaluationsPerRound; ++e)
                evaluate(true);
        },
        [&] {
            for (int e = 0; e < kEvaluationsPerRound; ++e)
                evaluate(false);
        });
}
BENCHMARK(BM_CurveEvaluate)->Arg(0)->Arg(1)->ArgNames({"arcLength"});

void BM_TrailRunOneFrame(benchmark::State& state)
{
    GFXPolygonTrail* trail = Memory::New<GFXPolygonTrail>(kMemCategoryTrails);
    trail->SetFlags(GFXPolygonTrail::kFlagAutomaticStart);
    trail->SetEmissionInterval(0.03f);
    Transform transform;
    std::vector<GFXPolygonTrailInstance*> instances;
    for (uint32_t i = 0; i < kBenchTrailInstances; ++i)
    {
        instances.push_back(Memory::New<GFXPolygonTrailInstance>(kMemCategoryTrails, &transform));
        instances.back()->SetTrail(trail);
    }
    trail->Release();
    float x = 0.0f;
    for (auto _ : state)
    {
        x += 0.1f;
        transform.SetTranslation(Vector3(x, 0.0f, 0.0f), kSpaceGlobal);
        for (GFXPolygonTrailInstance* instance : instances)
            benchmark::DoNotOptimize(instance->RunOneFrame(1.0f / 60.0f));
    }
    for (GFXPolygonTrailInstance* instance : instances)
        Memory::Delete(instance);
}
BENCHMARK(BM_TrailRunOneFrame);
} // namespace
