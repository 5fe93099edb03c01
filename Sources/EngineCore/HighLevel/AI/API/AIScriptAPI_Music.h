// The script package "music". Script API layer; one static instance, listed
// by the AIScriptAPI and registered into Lua by each game's script host. Its
// entry tables are generated from Manifests/music.api. Main thread.
#pragma once

#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class SceneMusicManager;

// The package's engine work, shared by its Lua and native bindings; a null
// manager is a failed scene test (nothing happens, getters give defaults).
namespace MusicAPI {
// The music at the index of the scene's table (0xFFFFFFFF: none), faded in
// over fadeTime seconds from progress (a fraction of its length).
void Play(SceneMusicManager* manager, uint32_t index, float fadeTime, float progress);
// Fades to silence.
void Stop(SceneMusicManager* manager, float fadeTime);
// 0..1; 0 without a manager.
float GetPlaybackProgress(const SceneMusicManager* manager);
// Any music resource by its full name: an empty name stops the music (true);
// an unknown one leaves it playing (false), asked quietly so that the run
// does not count it as damaged content. False without a manager.
bool PlayAdditional(SceneMusicManager* manager, const String& name, float fadeTime);
} // namespace MusicAPI

class AIScriptAPI_Music : public ScriptAPIPackage
{
public:
    static AIScriptAPI_Music& GetInstance();

    const char* GetName() const override { return "music"; }
    uint32_t GetFunctionCount() const override;
    uint32_t GetConstantCount() const override;
    // Null beyond the counts.
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override;
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override;

private:
    AIScriptAPI_Music() = default;
};

} // namespace EngineCore
} // namespace Orrery
