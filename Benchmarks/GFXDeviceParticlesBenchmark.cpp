// The particle and trail draws on one ES 2.0 window of the host's
// surfaceless EGL: ns per particle of a 682-particle system (one full pool
// draw, rotating quads from a texture sheet, the heaviest loop) against a
// memcpy of the 144 bytes each particle writes, which is the floor, with the
// ratio of the two from alternate rounds; and ns per point of a 1,000-point
// trail.
#include "BenchmarkDevice.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"

#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

using namespace Orrery::EngineCore;

namespace {
const uint32_t kBenchParticles = 682;
const uint32_t kBytesPerParticle = 6 * 24;
const uint16_t kBenchTrailPoints = 1000;
const int kParticleRatioRounds = 50;

// The floor's copy: the bytes of the particles' vertices and nothing else.
struct ParticleBytesCopy
{
    std::vector<uint8_t> source = std::vector<uint8_t>(kBenchParticles * kBytesPerParticle, 1);
    std::vector<uint8_t> target = std::vector<uint8_t>(source.size());
    void operator()()
    {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
};

struct EffectBench
{
    Kernel* kernel = Kernel::GetInstance();
    GFXDevice* device = nullptr;
    std::vector<GFXParticle> particles;
    GFXPolygonTrail* trail = nullptr;
    GFXPolygonTrailInstance instance;

    EffectBench()
    {
        GFXDevice* started = StartBenchmarkDevice(kernel);
        if (!started)
            return;
        particles.resize(kBenchParticles);
        for (uint32_t i = 0; i < kBenchParticles; ++i)
        {
            GFXParticle& p = particles[i];
            p = GFXParticle{};
            p.position = Vector3(i * 0.001f, 0, 0);
            p.size = 0.01f;
            p.color = 0xFFFFFF80;
            p.velocity = Vector3(1, 2, 0);
            p.age = i * 0.01f;
            p.life = 8;
            p.angle = static_cast<uint16_t>(i * 97);
        }
        trail = Memory::New<GFXPolygonTrail>(kMemCategoryTrails);
        instance.SetTrail(trail);
        trail->Release();
        if (!instance.SetCapacity(kBenchTrailPoints))
            return;
        for (uint16_t k = 0; k < kBenchTrailPoints; ++k)
            instance.AddPoint(Vector3(k * 0.001f, 0, 0), Vector3(k * 0.001f, 0.1f, 0), k * 0.001f);
        device = started;
        device->BeginScene(false, false, false);
    }
    ~EffectBench()
    {
        if (device)
            device->EndScene();
        instance.SetTrail(nullptr);
        kernel->Shutdown();
    }
    EffectBench(const EffectBench&) = delete;
    EffectBench& operator=(const EffectBench&) = delete;
};

void BM_ParticleSystem682(benchmark::State& state)
{
    EffectBench bench;
    if (!bench.device)
    {
        state.SkipWithError("no GL device");
        return;
    }
    GFXDevice* device = bench.device;
    device->BeginParticles(nullptr, 1.0f, 100.0f, 0);
    const float axis[3] = {0, 1, 0};
    auto draw = [&] {
        device->DrawParticleSystem(bench.particles.data(), kBenchParticles, nullptr, 1, 0, 0, 0.5f, 0, axis, 1, 0,
                                   0, 1.0f, 1.0f, 4, 4, 1.0f, 0, 1.0f);
    };
    for (auto _ : state)
        draw();
    ParticleBytesCopy copy;
    // Floor: each quad is turned, sized and given its sheet cell, and the driver draws it; the copy only moves bytes.
    state.counters["ratio_to_memcpy"] = AlternateRoundsRatio(kParticleRatioRounds, draw, copy);
    device->EndParticles();
    glFinish();
    state.counters["seconds per particle"] = benchmark::Counter(static_cast<double>(kBenchParticles) * state.iterations(),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ParticleSystem682)->Unit(benchmark::kMicrosecond);

// The floor: the bytes of 682 particles' vertices copied and nothing else.
void BM_ParticleSystem682Memcpy(benchmark::State& state)
{
    ParticleBytesCopy copy;
    for (auto _ : state)
        copy();
    state.counters["seconds per particle"] = benchmark::Counter(static_cast<double>(kBenchParticles) * state.iterations(),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ParticleSystem682Memcpy)->Unit(benchmark::kMicrosecond);

void BM_PolygonTrail1000Points(benchmark::State& state)
{
    EffectBench bench;
    if (!bench.device)
    {
        state.SkipWithError("no GL device");
        return;
    }
    GFXDevice* device = bench.device;
    device->BeginPolygonTrails();
    for (auto _ : state)
        device->DrawPolygonTrail(&bench.instance, 1.0f);
    device->EndPolygonTrails();
    glFinish();
    state.counters["seconds per point"] = benchmark::Counter(static_cast<double>(kBenchTrailPoints) * state.iterations(),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PolygonTrail1000Points)->Unit(benchmark::kMicrosecond);

} // namespace
