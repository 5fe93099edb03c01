// The music of a scene: its music table, the current and next music and the
// cross-fade between them. Scene layer; owned by its Scene, created in the
// scene's constructor and deleted by its destructor. Holds no music yet: the
// scene's calls are in place and do nothing. Main thread only.
#pragma once

namespace Orrery {
namespace EngineCore {

class Scene;

class SceneMusicManager
{
public:
    SceneMusicManager() = default;
    SceneMusicManager(const SceneMusicManager&) = delete;
    SceneMusicManager& operator=(const SceneMusicManager&) = delete;

    // The owner, not owned.
    void SetScene(Scene* scene) { m_scene = scene; }
    Scene* GetScene() const { return m_scene; }

    // Advances the playing music by dt seconds; runs also while the scene is paused.
    void Update(float) {}
    // Stops what plays and forgets the current and next music (reinitialisation).
    void StopAll() {}
    // Releases every music of the table.
    void ReleaseMusics() {}
    // StopAll, then ReleaseMusics (unloading).
    void Clear()
    {
        StopAll();
        ReleaseMusics();
    }

private:
    Scene* m_scene = nullptr;
};

} // namespace EngineCore
} // namespace Orrery
