// Background updater of particle systems ("GFXParticleSystemUpdaterThread",
// two job lists swapped under its mutex). Graphics resource layer; owned by
// the Kernel, created at its initialisation and deleted at its shutdown. Its
// thread starts with the first particle job, so a run without particles
// starts none.
#pragma once

namespace Orrery {
namespace EngineCore {

class GFXParticleSystemUpdater
{
public:
    GFXParticleSystemUpdater() = default;
    virtual ~GFXParticleSystemUpdater();
    GFXParticleSystemUpdater(const GFXParticleSystemUpdater&) = delete;
    GFXParticleSystemUpdater& operator=(const GFXParticleSystemUpdater&) = delete;

    // Returns once no job is pending, so that the objects whose particles
    // the jobs point at can go. No job is queued yet: it returns at once.
    void WaitForCompletion() {}
};

} // namespace EngineCore
} // namespace Orrery
