// A repeating HUD timer of a user's tree. HUD layer; created, registered and
// destroyed only through its HUDTree, which owns it. So far it holds what
// the tree reads: its owner and its on-tick action (not held: a destroyed
// action stays referenced until HUDTree::CheckValidity reports it) and its
// tick time; the ticking itself comes with the timer subsystem.
#pragma once

namespace Orrery {
namespace EngineCore {

class HUDAction;
class HUDTree;

class HUDTimer
{
public:
    HUDTimer() = default;
    HUDTimer(const HUDTimer&) = delete;
    HUDTimer& operator=(const HUDTimer&) = delete;

    HUDTree* GetTree() const { return m_tree; }
    void SetTree(HUDTree* tree) { m_tree = tree; }
    HUDAction* GetOnTickAction() const { return m_onTickAction; }
    void SetOnTickAction(HUDAction* action) { m_onTickAction = action; }
    // Seconds between ticks.
    float GetTickTime() const { return m_tickTime; }
    void SetTickTime(float seconds) { m_tickTime = seconds; }

private:
    HUDTree* m_tree = nullptr;
    HUDAction* m_onTickAction = nullptr;
    float m_tickTime = 0.0f;
};

} // namespace EngineCore
} // namespace Orrery
