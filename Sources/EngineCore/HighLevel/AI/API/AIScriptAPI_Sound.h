// The script package "sound". Script API layer; one static instance, listed
// by the AIScriptAPI and registered into Lua by each game's script host. Its
// entry tables are generated from Manifests/sound.api. Main thread.
#pragma once

#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class SoundController;

// The package's engine work, shared by its Lua and native bindings; a null
// controller is a failed object test (the getters give their defaults).
namespace SoundAPI {
bool IsPlaying(const SoundController* controller, uint32_t index);
bool IsPaused(const SoundController* controller, uint32_t index);
float GetPlaybackProgress(const SoundController* controller, uint32_t index);
// The name of the bank's sound at the index; "" for a missing bank, index,
// sound or name.
String GetName(const SoundController* controller, uint32_t index);
bool IsSpatializationEnabled(const SoundController* controller);
// 0, not the controller's initial 1, without a controller.
float GetSpatializationRolloffFactor(const SoundController* controller);
float GetSpatializationReferenceDistance(const SoundController* controller);
// The gain distance attenuation gives the controller's object at the audio
// listener (the game's listener object, else the local user's active or
// main camera); 1 without a controller, with spatialization off, without a
// listener or at the listener.
float GetSpatializationGain(const SoundController* controller);
} // namespace SoundAPI

class AIScriptAPI_Sound : public ScriptAPIPackage
{
public:
    static AIScriptAPI_Sound& GetInstance();

    const char* GetName() const override { return "sound"; }
    uint32_t GetFunctionCount() const override;
    uint32_t GetConstantCount() const override;
    // Null beyond the counts.
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override;
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override;

private:
    AIScriptAPI_Sound() = default;
};

} // namespace EngineCore
} // namespace Orrery
