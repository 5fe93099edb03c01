// The script package "input". Script API layer; one static instance, listed
// by the AIScriptAPI and registered into Lua by each game's script host. Its
// entry tables are generated from Manifests/input.api. Main thread.
#pragma once

#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"

namespace Orrery {
namespace EngineCore {

class GamePlayer;
class INPDevice;

// The package's engine work, shared by its Lua and native bindings. The
// input device is shared by all users: a user only gates the call.
namespace InputAPI {
// The kernel's input device for a local user; null for none or a distant one.
INPDevice* DeviceFor(const GamePlayer* user);
// Joypad and button numbers toward zero; a negative one is past them all.
inline uint32_t InputNumber(int32_t number) { return static_cast<uint32_t>(number); }
// The magnitude limited to -1..1 (NaN stops the vibration).
void SetJoypadVibrationsMagnitude(INPDevice* device, uint32_t joypad, float magnitude);
// Switching off always succeeds; switching on answers what the device does.
// False without a device.
bool EnableMultiTouch(INPDevice* device, bool enable);
bool EnableVirtualMouse(INPDevice* device, bool enable);
} // namespace InputAPI

class AIScriptAPI_Input : public ScriptAPIPackage
{
public:
    static AIScriptAPI_Input& GetInstance();

    const char* GetName() const override { return "input"; }
    uint32_t GetFunctionCount() const override;
    uint32_t GetConstantCount() const override;
    // Null beyond the counts.
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override;
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override;

private:
    AIScriptAPI_Input() = default;
};

} // namespace EngineCore
} // namespace Orrery
