// Registry of the live scenes by name. High-level scene layer; owned by the
// Kernel, created at its initialisation and deleted at its shutdown. The list
// holds no reference of its own: a scene leaves it when destroyed. No scene
// file is read yet, so the scenes it makes are not loaded.
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Orrery {
namespace EngineCore {

class Scene;

class SceneFactory
{
public:
    SceneFactory();
    ~SceneFactory() = default;
    SceneFactory(const SceneFactory&) = delete;
    SceneFactory& operator=(const SceneFactory&) = delete;

    // "Scenes/": the folder of scene files, also read by the cache-name rule.
    const String& GetFolder() const { return m_folder; }

    // The listed scene of that name with one more reference, else a new
    // scene of that name with one reference. Null for an empty name or when
    // memory runs out.
    Scene* GetScene(const String& name, const String& dataProfile);
    // Called by the scene's destructor; false when absent.
    bool RemoveScene(Scene* scene);
    uint32_t GetSceneCount() const { return m_scenes.GetCount(); }
    Scene* GetSceneAt(uint32_t index) const { return index < m_scenes.GetCount() ? m_scenes[index] : nullptr; }

    // Logs the scenes still alive (category 0); the Kernel calls it at shutdown.
    void Dump() const;

private:
    String m_folder;
    Array<Scene*, kMemCategoryNone> m_scenes;
};

} // namespace EngineCore
} // namespace Orrery
