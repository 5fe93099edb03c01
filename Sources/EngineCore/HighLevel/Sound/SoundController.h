// An object's sound controller: plays the sounds of its sound bank, placed
// at the object. Sound layer; created by its object (memory category
// "Sounds") and deleted with it. Nothing to play yet: the calls the object
// makes do nothing. Main thread only.
#pragma once

namespace Orrery {
namespace EngineCore {

class Object;

class SoundController
{
public:
    SoundController() = default;
    SoundController(const SoundController&) = delete;
    SoundController& operator=(const SoundController&) = delete;

    Object* GetOwnerObject() const { return m_ownerObject; }
    void SetOwnerObject(Object* object) { m_ownerObject = object; }

    // Forgets stopped channels; spatialized channels follow the object.
    void Update(float dt);
    // Restarts the channels that deactivation stopped, where they were.
    void OnActivate();
    // Stops the playing channels, remembering their positions.
    void OnDeactivate();
    // The object moved: spatialized channels move with it.
    void OnObjectUpdate();
    // Stops every channel and resets its values.
    void Reinit();

private:
    Object* m_ownerObject = nullptr;
};

} // namespace EngineCore
} // namespace Orrery
