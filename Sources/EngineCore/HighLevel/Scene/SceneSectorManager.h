// The sectors of a scene: a tree of boxes over its objects with visibility
// sets, and the sector each object records. Scene layer; owned by its Scene,
// created in the scene's constructor and deleted by its destructor. Holds no
// sectors yet, so no object is placed in one. Main thread only.
#pragma once

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class Box;
class Object;
class Scene;

class SceneSectorManager
{
public:
    SceneSectorManager() = default;
    SceneSectorManager(const SceneSectorManager&) = delete;
    SceneSectorManager& operator=(const SceneSectorManager&) = delete;

    // The owner, not owned.
    void SetScene(Scene* scene) { m_scene = scene; }
    Scene* GetScene() const { return m_scene; }

    // Forgets the sectors (unloading); the settings stay.
    void Clear() {}
    // The deepest sector wholly holding box (the object's own box when null),
    // stored in the object; -1 outside the sectors. Without sectors nothing
    // is stored.
    int32_t ComputeObjectSector(Object*, const Box*) { return -1; }
    // Whether objects in sectors a and b may meet: the same sector, either
    // outside the sectors (-1), or one inside the other (no sectors yet).
    bool AreSectorsNested(int32_t a, int32_t b) const { return a == b || a < 0 || b < 0; }

private:
    Scene* m_scene = nullptr;
};

} // namespace EngineCore
} // namespace Orrery
