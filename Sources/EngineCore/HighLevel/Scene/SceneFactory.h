// Registry of the loaded scenes by name, loading a scene from its "scn" file
// under "Scenes/" on first request. High-level scene layer; owned by the
// Kernel, created at its initialisation and deleted at its shutdown.
#pragma once

#include "EngineCore/LowLevel/Core/String.h"

namespace Orrery {
namespace EngineCore {

class SceneFactory
{
public:
    SceneFactory();
    ~SceneFactory() = default;
    SceneFactory(const SceneFactory&) = delete;
    SceneFactory& operator=(const SceneFactory&) = delete;

    // "Scenes/": the folder of scene files, also read by the cache-name rule.
    const String& GetFolder() const { return m_folder; }

    // Logs the scenes still alive (category 0); the Kernel calls it at shutdown.
    void Dump() const;

private:
    String m_folder;
};

} // namespace EngineCore
} // namespace Orrery
