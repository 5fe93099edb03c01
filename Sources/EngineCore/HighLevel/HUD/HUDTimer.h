// A repeating HUD timer of a user's tree: while running it ticks once its
// tick time has passed, and the tree then starts its on-tick action. HUD
// layer; created, registered and destroyed only through its HUDTree, which
// owns it and steps it from HUDTree::Update. The on-tick action is not held:
// a destroyed action stays referenced until HUDTree::CheckValidity reports
// it, and the tree's start refuses it.
#pragma once

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class HUDAction;
class HUDTree;

class HUDTimer
{
public:
    enum Flag : uint32_t
    {
        kFlagRunning = 0x01,
        kFlagPaused = 0x02
    };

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
    // Seconds since the last tick or start.
    float GetElapsedTime() const { return m_elapsedTime; }
    bool IsRunning() const { return (m_flags & kFlagRunning) != 0; }
    bool IsPaused() const { return (m_flags & kFlagPaused) != 0; }

    // From stopped the count restarts at 0; from paused it resumes.
    void Start();
    void Pause();
    // Keeps the elapsed time; the next start resets it.
    void Stop();
    // True when the timer ticks: at most once per call, the time past the
    // tick time dropped.
    bool Update(float dt);

private:
    float m_elapsedTime = 0.0f;
    uint32_t m_flags = 0;
    float m_tickTime = 1.0f;
    HUDAction* m_onTickAction = nullptr;
    HUDTree* m_tree = nullptr;
};

} // namespace EngineCore
} // namespace Orrery
