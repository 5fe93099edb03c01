// An object's dynamics controller: its rigid body in the scene's dynamics
// world, driven by the scene's physics step. Dynamics layer; created by its
// object (memory category "Dynamics") and deleted with it. No body yet: the
// calls the object makes do nothing. Main thread only.
#pragma once

namespace Orrery {
namespace EngineCore {

class Object;

class DYNController
{
public:
    DYNController() = default;
    DYNController(const DYNController&) = delete;
    DYNController& operator=(const DYNController&) = delete;

    Object* GetOwnerObject() const { return m_ownerObject; }
    void SetOwnerObject(Object* object) { m_ownerObject = object; }

    // Rebuilds the body in the object's (new) scene.
    void Reinit();
    // The object moved: the body follows at the next physics step.
    void NotifyObjectUpdated();

private:
    Object* m_ownerObject = nullptr;
};

} // namespace EngineCore
} // namespace Orrery
