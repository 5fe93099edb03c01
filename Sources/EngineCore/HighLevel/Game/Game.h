// The running game: its life cycle (start, pause, stop, reset) and
// its frame. Game layer; reference counted, created by the GameFactory (in
// the Kernel's game list until destroyed); the Kernel runs its frame and
// renders it while it runs and is not paused. Main thread only.
#pragma once

#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class AIScriptHost;
class Object;

class Game : public RefCounter
{
public:
    // Creates the script host and hands it the Kernel's script and native APIs.
    Game();
    // Leaves the game factory's list and destroys the script host.
    ~Game() override;
    // The last reference destroys the game and frees its Memory block.
    void Release() override;

    const String& GetName() const { return m_name; }
    void SetName(const String& name) { m_name = name; }

    // Null only when its allocation failed.
    AIScriptHost* GetScriptHost() const { return m_scriptHost; }

    bool IsRunning() const { return m_running; }
    bool IsPaused() const { return m_paused; }
    // Frames completed since the last reset.
    uint32_t GetFrameCounter() const { return m_frameCounter; }

    // A game neither running nor paused is reset first. True.
    bool Start();
    // Nothing unless running and not paused.
    void Pause();
    // Nothing unless running or paused; resets the game unless the Kernel is
    // stopping.
    void Stop();
    // Back to the loaded state: not running, not paused, frame counter 0. 1.
    bool Reset();

    // Scene ID 0: the runtime object of that identifier; otherwise the object
    // of that identifier in the referenced, loaded scene of that ID. Null when
    // there is none.
    Object* FindObject(uint32_t objectID, uint32_t sceneID) const;

    // One frame of game logic; the game is the Kernel's current game during
    // it. Nothing runs while the Kernel is stopping. True unless a user's AI
    // update failed.
    bool Update();

private:
    String m_name;
    AIScriptHost* m_scriptHost = nullptr;
    bool m_running = false;
    bool m_paused = false;
    uint32_t m_frameCounter = 0;
};

} // namespace EngineCore
} // namespace Orrery
