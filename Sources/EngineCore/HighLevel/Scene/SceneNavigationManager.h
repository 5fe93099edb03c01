// The navigation mesh of a scene: its nodes, lookup table and clusters, and
// the path search over them. Scene layer; owned by its Scene, created in the
// scene's constructor and deleted by its destructor. Holds no mesh yet: the
// scene's calls are in place and do nothing. Main thread only.
#pragma once

namespace Orrery {
namespace EngineCore {

class Scene;

class SceneNavigationManager
{
public:
    SceneNavigationManager() = default;
    SceneNavigationManager(const SceneNavigationManager&) = delete;
    SceneNavigationManager& operator=(const SceneNavigationManager&) = delete;

    // The owner, not owned.
    void SetScene(Scene* scene) { m_scene = scene; }
    Scene* GetScene() const { return m_scene; }

    // Empties the mesh (unloading); the node spacing stays.
    void Clear() {}

private:
    Scene* m_scene = nullptr;
};

} // namespace EngineCore
} // namespace Orrery
