// A HUD command program of a user's tree. HUD layer; created, registered and
// destroyed only through its HUDTree, which owns it. So far it holds what
// the tree reads: its owner and whether it is paused; its commands and
// their interpreter come with the action subsystem.
#pragma once

namespace Orrery {
namespace EngineCore {

class HUDTree;

class HUDAction
{
public:
    HUDAction() = default;
    HUDAction(const HUDAction&) = delete;
    HUDAction& operator=(const HUDAction&) = delete;

    HUDTree* GetTree() const { return m_tree; }
    void SetTree(HUDTree* tree) { m_tree = tree; }
    bool IsPaused() const { return m_paused; }
    void SetPaused(bool paused) { m_paused = paused; }

private:
    HUDTree* m_tree = nullptr;
    bool m_paused = false;
};

} // namespace EngineCore
} // namespace Orrery
