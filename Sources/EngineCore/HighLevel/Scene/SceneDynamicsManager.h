// The rigid-body world of a scene: the physics world, its space, its contact
// joints and the dynamics controllers and colliders in it. Scene layer; owned
// by its Scene, created in the scene's constructor and deleted by its
// destructor. Holds no world yet: the scene's calls are in place and do
// nothing. Main thread only.
#pragma once

namespace Orrery {
namespace EngineCore {

class Scene;

class SceneDynamicsManager
{
public:
    SceneDynamicsManager() = default;
    SceneDynamicsManager(const SceneDynamicsManager&) = delete;
    SceneDynamicsManager& operator=(const SceneDynamicsManager&) = delete;

    // The owner, not owned.
    void SetScene(Scene* scene) { m_scene = scene; }
    Scene* GetScene() const { return m_scene; }

    // Replaces the world by a new empty one (unloading, after the objects went).
    void CreateWorld() {}
    // Time step, iterations and gravity back to their defaults (reinitialisation).
    void Reset() {}
    // Steps the world by dt seconds, already scaled by the scene's factor.
    void Update(float) {}

private:
    Scene* m_scene = nullptr;
};

} // namespace EngineCore
} // namespace Orrery
