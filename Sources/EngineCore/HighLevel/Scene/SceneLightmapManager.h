// The lightmaps of a scene, one entry per lit object and mesh subset, and the
// vertex lighting that bakes into vertex colours. Scene layer; owned by its
// Scene, created in the scene's constructor and deleted by its destructor.
// Holds no lightmap yet: the scene's calls are in place and do nothing. Main
// thread only.
#pragma once

namespace Orrery {
namespace EngineCore {

class Scene;

class SceneLightmapManager
{
public:
    SceneLightmapManager() = default;
    SceneLightmapManager(const SceneLightmapManager&) = delete;
    SceneLightmapManager& operator=(const SceneLightmapManager&) = delete;

    // The owner, not owned.
    void SetScene(Scene* scene) { m_scene = scene; }
    Scene* GetScene() const { return m_scene; }

    // Releases every entry (unloading).
    void Clear() {}

private:
    Scene* m_scene = nullptr;
};

} // namespace EngineCore
} // namespace Orrery
