// Background updater of the FFT oceans of scenes ("SceneOceanUpdaterThread",
// a ring of jobs under a mutex). High-level scene layer; owned by the Kernel,
// created at its initialisation and deleted at its shutdown. Its thread
// starts with the first ocean job, so a run without oceans starts none.
#pragma once

namespace Orrery {
namespace EngineCore {

class SceneOceanUpdater
{
public:
    SceneOceanUpdater() = default;
    virtual ~SceneOceanUpdater();
    SceneOceanUpdater(const SceneOceanUpdater&) = delete;
    SceneOceanUpdater& operator=(const SceneOceanUpdater&) = delete;
};

} // namespace EngineCore
} // namespace Orrery
