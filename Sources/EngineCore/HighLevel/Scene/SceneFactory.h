// Registry of the live scenes by name. High-level scene layer; owned by the
// Kernel, created at its initialisation and deleted at its shutdown. The
// lists hold no reference of their own: a scene leaves them when destroyed.
// The scenes it makes are empty until loaded.
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Orrery {
namespace EngineCore {

class Scene;

class SceneFactory
{
public:
    typedef Array<Scene*, kMemCategoryNone> SceneList;

    SceneFactory();
    ~SceneFactory() = default;
    SceneFactory(const SceneFactory&) = delete;
    SceneFactory& operator=(const SceneFactory&) = delete;

    // "Scenes/": the folder of scene files, also read by the cache-name rule.
    const String& GetFolder() const { return m_folder; }

    // The listed scene of that name and pack path (empty: the default
    // resource path) with one more reference, else one of the temporary
    // list by name, else a new scene of that name with one reference. Null
    // for an empty name (no scene is named by identifier 0) or when memory
    // runs out.
    Scene* GetScene(const String& name, const String& packPath);
    // A new scene in list (with its one reference); null when memory runs
    // out or the list holds that name under that pack path. A list that
    // cannot grow leaves the scene unlisted.
    Scene* CreateScene(SceneList& list, const String& name, const String& packPath);
    // Called by the scene's destructor: out of whichever list holds it;
    // false when absent.
    bool RemoveScene(Scene* scene);
    uint32_t GetSceneCount() const { return m_scenes.GetCount(); }
    Scene* GetSceneAt(uint32_t index) const { return index < m_scenes.GetCount() ? m_scenes[index] : nullptr; }
    SceneList& GetScenes() { return m_scenes; }
    // Searched and dumped; nothing adds to it yet.
    SceneList& GetTemporaryScenes() { return m_temporaryScenes; }

    // Logs both lists (category 0); the Kernel calls it at shutdown.
    void Dump() const;

    // Told of saves, loads and unloads; nothing listens yet.
    void OnSceneWillSave(Scene*) {}
    void OnSceneSaved(Scene*) {}
    void OnSceneLoaded(Scene*) {}
    void OnSceneLoadedWithFlag(Scene*) {}
    void OnSceneUnloaded(Scene*) {}

private:
    SceneList m_scenes;
    SceneList m_temporaryScenes;
    String m_folder;
};

} // namespace EngineCore
} // namespace Orrery
