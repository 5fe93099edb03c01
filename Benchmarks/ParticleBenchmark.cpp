// Particle steps: one instance of 8,192 particles stepped on the main thread
// against a bare loop doing the same per-particle arithmetic (the limit);
// the front/back copy against memcpy; the main thread's time for 50
// instances with and without the updater thread; and the latency of the
// updater's 1 ms polling in WaitForCompletion. The step's ratio to the bare
// loop comes from the two in alternate rounds.
#include "BenchmarkRatio.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemUpdater.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

using namespace Orrery::EngineCore;

namespace {
typedef GFXParticleSystemInstance Instance;

const int kParticleRatioRounds = 50;

// The limit: the same per-particle arithmetic over as many particles.
struct BareParticleLoop
{
    std::vector<Instance::Particle> particles;
    BareParticleLoop() : particles(Instance::kMaxParticles, Instance::Particle{})
    {
        for (auto& q : particles)
            q.life = 255;
    }
    void operator()()
    {
        const float dt = 1e-6f;
        for (auto& q : particles)
        {
            q.age += dt * 8.0f;
            q.position += q.velocity * dt;
            q.velocity.y -= q.gravity * dt / 32.0f;
            q.velocity -= q.velocity * (q.age / q.life * 0.01f);
            q.size = (1.0f + q.age * 0.5f) * q.sizeFactor / 255.0f;
        }
        benchmark::DoNotOptimize(particles.data());
    }
};

GFXParticleSystem* FullSystem(uint16_t count)
{
    GFXParticleSystem* system = Memory::New<GFXParticleSystem>(kMemCategoryParticles);
    GFXParticleSystem::Parameters& p = system->GetParameters();
    p.maxParticles = count;
    p.initialCount = 255;
    p.generationRate = 255;
    p.life = 255;
    p.gravity = 8;
    p.friction = 4;
    return system;
}

// A started instance whose buffers are full.
Instance* FullInstance(GFXParticleSystem* system, GFXParticleSystemUpdater* updater)
{
    Instance* instance = Memory::New<Instance>(kMemCategoryParticles, nullptr);
    instance->SetUpdater(nullptr);
    instance->SetParticleSystem(system);
    instance->RunOneFrame(0.0f, false, nullptr);
    instance->RunOneFrame(0.001f, false, nullptr);
    instance->SetUpdater(updater);
    return instance;
}

void BM_ParticleStep(benchmark::State& state)
{
    Math::SetRandomSeed(1);
    GFXParticleSystem* system = FullSystem(Instance::kMaxParticles);
    Instance* instance = FullInstance(system, nullptr);
    auto step = [&] { benchmark::DoNotOptimize(instance->RunOneFrame(1e-6f, false, nullptr)); };
    for (auto _ : state)
        step();
    state.SetItemsProcessed(state.iterations() * instance->GetParticleCount());
    // Floor: the step also blends each particle's colour and size keys, turns its spin and tests its age for death.
    state.counters["ratio_to_bare_loop"] = AlternateRoundsRatio(kParticleRatioRounds, step, BareParticleLoop());
    Memory::Delete(instance);
    system->Release();
}
BENCHMARK(BM_ParticleStep);

void BM_ParticleBareLoop(benchmark::State& state)
{
    BareParticleLoop loop;
    for (auto _ : state)
        loop();
    state.SetItemsProcessed(state.iterations() * loop.particles.size());
}
BENCHMARK(BM_ParticleBareLoop);

void BM_ParticleCopyMemcpy(benchmark::State& state)
{
    std::vector<Instance::Particle> front(Instance::kMaxParticles), back(Instance::kMaxParticles);
    for (auto _ : state)
    {
        std::memcpy(back.data(), front.data(), sizeof(Instance::Particle) * front.size());
        std::memcpy(front.data(), back.data(), sizeof(Instance::Particle) * back.size());
        benchmark::DoNotOptimize(front.data());
    }
    state.SetBytesProcessed(state.iterations() * 2 * sizeof(Instance::Particle) * front.size());
}
BENCHMARK(BM_ParticleCopyMemcpy);

// Main-thread time of one frame of 50 instances; range 1 hands the steps to
// the updater (waited for outside the timing).
void BM_ParticleFiftyInstances(benchmark::State& state)
{
    Math::SetRandomSeed(1);
    GFXParticleSystemUpdater* updater =
        state.range(0) ? Memory::New<GFXParticleSystemUpdater>(kMemCategoryNone) : nullptr;
    GFXParticleSystem* system = FullSystem(512);
    std::vector<Instance*> instances;
    for (int i = 0; i < 50; ++i)
        instances.push_back(FullInstance(system, updater));
    for (auto _ : state)
    {
        for (Instance* instance : instances)
            benchmark::DoNotOptimize(instance->RunOneFrame(1e-6f, false, nullptr));
        state.PauseTiming();
        if (updater)
            updater->WaitForCompletion();
        state.ResumeTiming();
    }
    for (Instance* instance : instances)
        Memory::Delete(instance);
    system->Release();
    if (updater)
        Memory::Delete(updater);
}
BENCHMARK(BM_ParticleFiftyInstances)->Arg(0)->Arg(1);

// From queuing one small step to WaitForCompletion's return.
void BM_ParticleWaitLatency(benchmark::State& state)
{
    GFXParticleSystemUpdater* updater = Memory::New<GFXParticleSystemUpdater>(kMemCategoryNone);
    GFXParticleSystem* system = FullSystem(16);
    Instance* instance = FullInstance(system, updater);
    for (auto _ : state)
    {
        instance->RunOneFrame(1e-6f, false, nullptr);
        updater->WaitForCompletion();
    }
    Memory::Delete(instance);
    system->Release();
    Memory::Delete(updater);
}
BENCHMARK(BM_ParticleWaitLatency)->UseRealTime();
} // namespace
