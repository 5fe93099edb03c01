// The sfx frame step of 1,000 objects, each with one particle system
// instance (stepped on the main thread) and an attractor, a vortex and a
// turbulence field: microseconds per frame.
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace Orrery::EngineCore;

namespace {

// All objects are built before the timed loop and share one particle system, while each has its
// own instance and fields. A frame is then one call per object with a fixed time step, so the
// simulated time depends on the number of iterations and not on the clock. The attribute pointers
// are gathered beforehand and stay valid only as long as the objects are held.
const uint32_t kSfxObjects = 1000;

void BM_ObjectSfxFrameStep(benchmark::State& state)
{
    static Kernel* kernel = [] {
        Log::SetEnabled(0);
        Kernel::GetInstance()->Init(1);
        return Kernel::GetInstance();
    }();
    // A fixed seed, set before any instance exists, gives each run the same random sequence.
    Math::SetRandomSeed(1);
    GFXParticleSystem* system = Memory::New<GFXParticleSystem>(kMemCategoryParticles);
    GFXParticleSystem::Parameters& p = system->GetParameters();
    p.flags |= GFXParticleSystem::kFlagAutomaticStart;
    p.maxParticles = 16;
    p.initialCount = 255;
    p.life = 255;
    std::vector<Object*> objects;
    std::vector<ObjectSfxAttributes*> sfx;
    for (uint32_t i = 0; i < kSfxObjects; ++i)
    {
        Object* object = kernel->GetObjectFactory()->CreateObject(Object::kTypeSfx, 1 + i);
        object->GetTransform().SetTranslation(Vector3(static_cast<float>(i), 0.0f, 0.0f), kSpaceParent);
        object->Update(true);
        ObjectSfxAttributes* attributes = static_cast<ObjectSfxAttributes*>(object->GetAttributes(Object::kTypeSfx));
        // Without an updater the instance is stepped by the calling thread, so the work falls
        // inside the measured time.
        attributes->CreateParticleSystemInstance(system)->SetUpdater(nullptr);
        attributes->AddParticleAttractorField(0);
        attributes->AddParticleVortexField();
        attributes->AddParticleTurbulenceField();
        objects.push_back(object);
        sfx.push_back(attributes);
    }
    for (auto _ : state)
    {
        for (ObjectSfxAttributes* attributes : sfx)
            attributes->OnObjectRunOneFrame(1.0f / 60.0f);
    }
    // Items are object steps, 1,000 per frame.
    state.SetItemsProcessed(state.iterations() * kSfxObjects);
    // The objects go first, since their instances use the system; the benchmark's own reference to
    // it is released last.
    for (Object* object : objects)
        object->Release();
    system->Release();
}
BENCHMARK(BM_ObjectSfxFrameStep)->Unit(benchmark::kMicrosecond);

} // namespace
