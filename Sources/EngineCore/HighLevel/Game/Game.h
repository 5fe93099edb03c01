// The running game: its life cycle (start, pause, resume, stop, reset), its
// option slots, its identity and its frame. Game layer; reference counted, created by the GameFactory (in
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
    enum : uint32_t { kOptionCount = 96 };
    // Called by SetOption before it applies a value.
    typedef void (*OptionChangedCallback)(Game* game, uint32_t index, uint32_t value, void* userData);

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
    // A game that never ran is started; a paused or running one runs again
    // and re-applies the viewport rotation.
    void Resume();
    // Nothing unless running or paused; resets the game unless the Kernel is
    // stopping.
    void Stop();
    // Back to the loaded state: not running, not paused, frame counter 0. 1.
    bool Reset();

    // The raw 32-bit slot; 0 for an index past the slots.
    uint32_t GetOption(uint32_t index) const { return index < kOptionCount ? m_options[index] : 0; }
    // Stores the value; with apply 1 calls the option-changed callback and
    // carries out the option's action. Indexes past the slots are ignored
    // with a warning.
    void SetOption(uint32_t index, uint32_t value, int apply);
    Game* SetOptionChangedCallback(OptionChangedCallback callback, void* userData);

    uint32_t GetGameID() const { return m_gameID; }
    void SetGameID(uint32_t id) { m_gameID = id; }
    // out = MD5 of the game ID's decimal text, 32 lower-case hex digits.
    void GetUniqueIdentifier(String& out) const;
    // Stores the path with "/" separators; the game folder is its part up to
    // the last "/" inclusive, or "./".
    void SetGameFilePath(const String& path);
    const String& GetGameFilePath() const { return m_gameFilePath; }
    const String& GetGameFolder() const { return m_gameFolder; }
    uint32_t GetLocalUserID() const { return m_localUserID; }

    // Scene ID 0: the runtime object of that identifier; otherwise the object
    // of that identifier in the referenced, loaded scene of that ID. Null when
    // there is none.
    Object* FindObject(uint32_t objectID, uint32_t sceneID) const;

    // One frame of game logic; the game is the Kernel's current game during
    // it. Nothing runs while the Kernel is stopping. True unless a user's AI
    // update failed.
    bool Update();

private:
    // Options.cpp: the constructor's defaults and each option's action.
    void ApplyOptionDefaults();
    void ApplyOption(uint32_t index, uint32_t value);
    void ApplyShadowQuality(uint32_t level);

    String m_name;
    String m_gameFilePath;
    String m_gameFolder;
    uint32_t m_gameID = 0;
    uint32_t m_localUserID = 0;
    uint32_t m_options[kOptionCount] = {};
    OptionChangedCallback m_optionChanged = nullptr;
    void* m_optionChangedUserData = nullptr;
    AIScriptHost* m_scriptHost = nullptr;
    bool m_running = false;
    bool m_paused = false;
    uint32_t m_frameCounter = 0;
};

} // namespace EngineCore
} // namespace Orrery
