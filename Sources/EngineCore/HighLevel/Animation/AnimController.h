// An object's animation controller: plays clips of its animation bank onto
// the object's skeleton. Animation layer; created by its object (memory
// category "Animations") and deleted with it. Nothing to play yet: the
// calls the object makes do nothing. Also holds the animation code's
// process-wide settings. Main thread only.
#pragma once

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class Object;

class AnimController
{
public:
    AnimController() = default;
    AnimController(const AnimController&) = delete;
    AnimController& operator=(const AnimController&) = delete;

    Object* GetOwnerObject() const { return m_ownerObject; }
    void SetOwnerObject(Object* object) { m_ownerObject = object; }

    // Advances playback by dt seconds; viewer (may be null) lets off-screen
    // objects skip frames unless force is set.
    void Update(float dt, Object* viewer, bool force);
    // Back to the start state (scene change, reinitialisation).
    void Reinit();

    // Baking samples clips ahead of playing them.
    static bool IsBakingEnabled() { return s_bakingEnabled; }
    static void SetBakingEnabled(bool enabled) { s_bakingEnabled = enabled; }

private:
    Object* m_ownerObject = nullptr;
    static inline bool s_bakingEnabled = true;
};

} // namespace EngineCore
} // namespace Orrery
