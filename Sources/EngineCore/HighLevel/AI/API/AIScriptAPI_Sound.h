// The script package "sound". Script API layer; one static instance, listed
// by the AIScriptAPI and registered into Lua by each game's script host. Its
// entry tables are generated from Manifests/sound.api. Main thread.
#pragma once

#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"

namespace Orrery {
namespace EngineCore {

class SoundController;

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

    // The gain distance attenuation gives the controller's object at the
    // audio listener (the game's listener object, else the local user's
    // active or main camera); 1 without a controller, with spatialization
    // off, without a listener or at the listener.
    static float ComputeSpatializationGain(const SoundController* controller);

private:
    AIScriptAPI_Sound() = default;
};

} // namespace EngineCore
} // namespace Orrery
