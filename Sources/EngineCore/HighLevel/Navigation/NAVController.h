// An object's navigation controller: moves the object along paths of its
// scene's navigation mesh. Navigation layer; created by its object (memory
// category "Navigation") and deleted with it. No mesh to follow yet: the
// calls the object makes do nothing. Main thread only.
#pragma once

namespace Orrery {
namespace EngineCore {

class Object;

class NAVController
{
public:
    NAVController() = default;
    NAVController(const NAVController&) = delete;
    NAVController& operator=(const NAVController&) = delete;

    Object* GetOwnerObject() const { return m_ownerObject; }
    void SetOwnerObject(Object* object) { m_ownerObject = object; }

    // Moves the object on by dt seconds.
    void Update(float dt);
    // Forgets the path and stops (before a scene change, reinitialisation).
    void Reset();

private:
    Object* m_ownerObject = nullptr;
};

} // namespace EngineCore
} // namespace Orrery
