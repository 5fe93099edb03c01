// The script package "microphone". Script API layer; one static instance, listed
// by the AIScriptAPI and registered into Lua by each game's script host. Its
// entry tables are generated from Manifests/microphone.api. Main thread.
#pragma once

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"

namespace Orrery {
namespace EngineCore {

class GamePlayer;
class SNDDevice;

// The package's engine work, shared by its Lua and native bindings. The
// device's own switches are called directly by both.
namespace MicrophoneAPI {
// The kernel's sound device.
SNDDevice& Device();
// setSpectrumWidth's rule: the nearer power of two (the lower on a tie),
// 2 for 0, at most the device's 256 bands.
uint32_t SnapSpectrumWidth(uint32_t width);
void SetSpectrumWidth(uint32_t width);
// getSpectrumLevels: appends the device's band levels to the table; false
// (the table untouched) without an analyzer or a table.
bool AppendSpectrumLevels(AIVariable::Table* table);

// The diffusion-list routines work on the current user's list
// (ApplicationAPI::FindCurrentUser) and answer false, 0 or nothing without
// one.
bool AddUserToDiffusionList(uint32_t userID);
void RemoveUserFromDiffusionList(uint32_t userID);
bool IsUserInDiffusionList(uint32_t userID);
void EmptyDiffusionList();
uint32_t GetDiffusionListUserCount();
// False for an index at or past the count.
bool GetDiffusionListUserIDAt(uint32_t index, uint32_t& userID);
} // namespace MicrophoneAPI

class AIScriptAPI_Microphone : public ScriptAPIPackage
{
public:
    static AIScriptAPI_Microphone& GetInstance();

    const char* GetName() const override { return "microphone"; }
    uint32_t GetFunctionCount() const override;
    uint32_t GetConstantCount() const override;
    // Null beyond the counts.
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override;
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override;

private:
    AIScriptAPI_Microphone() = default;
};

} // namespace EngineCore
} // namespace Orrery
