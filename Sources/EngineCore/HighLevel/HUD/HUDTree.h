// A user's HUD: its components, actions, timers and offscreen outputs. HUD
// layer; created by its user (memory category "HUD") with the user as owner
// and destroyed with it. So far it holds only its owner: components, actions
// and timers come with the HUD subsystem, so there is nothing yet to clear.
#pragma once

namespace Orrery {
namespace EngineCore {

class GamePlayer;

class HUDTree
{
public:
    explicit HUDTree(GamePlayer* owner) : m_owner(owner) {}
    HUDTree(const HUDTree&) = delete;
    HUDTree& operator=(const HUDTree&) = delete;

    GamePlayer* GetOwnerUser() const { return m_owner; }
    // Destroys every output, element, action and timer of the tree.
    void Clear(bool all);

private:
    GamePlayer* m_owner;
};

} // namespace EngineCore
} // namespace Orrery
