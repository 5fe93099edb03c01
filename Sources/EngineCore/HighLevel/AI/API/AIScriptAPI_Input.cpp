/*
 * Lets Lua scripts drive and query the input device: joypads, multi-touch, the virtual mouse and
 * input event bindings. Most functions turn the user in slot 1 into a device pointer through
 * ResolveDevice, then read their other slots and call the device only if that pointer is not null.
 * A missing or distant user thus gives a zero, a false or no action. Scanning for devices and
 * binding events go around this gate: the first asks the kernel directly, the second works on the
 * HUD of the current game's local user.
 */
#include "AIScriptAPI_Input.h"

#include "AIScriptAPIBinding.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Scripting/LuaStackCheck.h"
#include "EngineCore/Kernel/INPDevice.h"
#include "EngineCore/Kernel/Kernel.h"

#include <lua.h>

#include <cmath>

namespace Orrery {
namespace EngineCore {

using namespace AIScriptAPIBinding;

namespace InputAPI {

INPDevice* DeviceFor(const GamePlayer* user)
{
    // The user decides only whether there is a device, not which one, so two local users would act
    // on the same device and the joypad number alone tells their pads apart.
    return user && user->IsLocal() ? Kernel::GetInstance()->GetINPDevice() : nullptr;
}

void SetJoypadVibrationsMagnitude(INPDevice* device, uint32_t joypad, float magnitude)
{
    const float kMaxVibration = 1.0f;
    // NaN has to be caught before the clamp: fmin and fmax return their other operand when one is
    // NaN, so fmin(1, NaN) would give 1 and start full vibration. Ordinary values are limited, 2.5
    // to 1 and -3 to -1.
    if (device)
        device->SetJoypadVibrationMagnitude(
            joypad, std::isnan(magnitude) ? 0.0f : std::fmax(-kMaxVibration, std::fmin(kMaxVibration, magnitude)));
}

bool EnableMultiTouch(INPDevice* device, bool enable)
{
    if (!device)
        return false;
    // The device's calls are not asked for an outcome, so true means only that there was a device
    // to switch.
    if (enable)
        device->EnableMultiTouch();
    else
        device->DisableMultiTouch();
    return true;
}

bool EnableVirtualMouse(INPDevice* device, bool enable)
{
    if (!device)
        return false;
    // Unlike multi-touch, switching on can fail with a device present, and the device's own answer
    // is passed on.
    if (enable)
        return device->EnableVirtualMouse();
    device->DisableVirtualMouse();
    return true;
}

} // namespace InputAPI

// Named, not anonymous: unity builds put packages into one file.
namespace InputPackage {

// The kernel's one input device when the user in slot 1 is valid and local;
// null otherwise.
INPDevice* ResolveDevice(lua_State* state) { return InputAPI::DeviceFor(ResolveUser(state, 1)); }

// A negative number wraps in the unsigned conversion: -1 becomes 4294967295, far beyond the joypad
// numbers, instead of being mistaken for joypad 0.
uint32_t ReadJoypad(lua_State* state, int slot) { return InputAPI::InputNumber(ReadInteger(state, slot)); }

// input.setJoypadVibrationsMagnitude ( hUser, nJoypad, nMagnitude )
int SetJoypadVibrationsMagnitude(lua_State* state)
{
    LuaStackCheck check(state);
    if (INPDevice* device = ResolveDevice(state))
        InputAPI::SetJoypadVibrationsMagnitude(device, ReadJoypad(state, 2), ReadNumber(state, 3));
    return check.Return(0);
}

// input.getJoypadType ( hUser, nJoypad )
int GetJoypadType(lua_State* state)
{
    LuaStackCheck check(state);
    const INPDevice* device = ResolveDevice(state);
    // The joypad slot is read only when there is a device. A script cannot tell a failed user from
    // a joypad whose type is 0.
    PushUnsigned(state, device ? device->GetJoypadType(ReadJoypad(state, 2)) : 0);
    return check.Return(1);
}

// input.isJoypadExtensionAttached ( hUser, nJoypad )
int IsJoypadExtensionAttached(lua_State* state)
{
    LuaStackCheck check(state);
    const INPDevice* device = ResolveDevice(state);
    PushBoolean(state, device && device->IsJoypadExtensionAttached(ReadJoypad(state, 2)));
    return check.Return(1);
}

// input.getJoypadBatteryLevel ( hUser, nJoypad )
int GetJoypadBatteryLevel(lua_State* state)
{
    LuaStackCheck check(state);
    const INPDevice* device = ResolveDevice(state);
    PushNumber(state, device ? device->GetJoypadBatteryLevel(ReadJoypad(state, 2)) : 0.0f);
    return check.Return(1);
}

// ( hUser, nJoypad, bEnable ): switches the joypad's sensors of one kind.
int EnableJoypadSensors(lua_State* state, void (INPDevice::*enable)(uint32_t, bool))
{
    LuaStackCheck check(state);
    if (INPDevice* device = ResolveDevice(state))
        (device->*enable)(ReadJoypad(state, 2), ReadBoolean(state, 3));
    return check.Return(0);
}

// input.enableJoypadMotionSensors ( hUser, nJoypad, bEnable )
int EnableJoypadMotionSensors(lua_State* state)
{
    return EnableJoypadSensors(state, &INPDevice::EnableJoypadMotionSensors);
}

// input.enableJoypadIRMotionSensors ( hUser, nJoypad, bEnable )
int EnableJoypadIRMotionSensors(lua_State* state)
{
    return EnableJoypadSensors(state, &INPDevice::EnableJoypadIRMotionSensors);
}

// input.enableMultiTouch ( hUser, bEnable )
int EnableMultiTouch(lua_State* state)
{
    LuaStackCheck check(state);
    INPDevice* device = ResolveDevice(state);
    // Without a device slot 2 is not read and false goes in its place, which does no harm because
    // EnableMultiTouch checks the device before the switch. A false result therefore means no
    // device, not that multi-touch is now off.
    PushBoolean(state, InputAPI::EnableMultiTouch(device, device && ReadBoolean(state, 2)));
    return check.Return(1);
}

// input.enableVirtualMouse ( hUser, bEnable )
int EnableVirtualMouse(lua_State* state)
{
    LuaStackCheck check(state);
    INPDevice* device = ResolveDevice(state);
    // False has two causes here: no device, or a device that refused to switch on. Switching off
    // with a device gives true.
    PushBoolean(state, InputAPI::EnableVirtualMouse(device, device && ReadBoolean(state, 2)));
    return check.Return(1);
}

// input.setVirtualMousePosition ( hUser, x, y )
int SetVirtualMousePosition(lua_State* state)
{
    LuaStackCheck check(state);
    if (INPDevice* device = ResolveDevice(state))
        device->SetVirtualMousePosition(ReadNumber(state, 2), ReadNumber(state, 3));
    return check.Return(0);
}

// input.setVirtualMouseButtonDown ( hUser, nButton, bDown )
int SetVirtualMouseButtonDown(lua_State* state)
{
    LuaStackCheck check(state);
    // The button number gets the same conversion as a joypad number, so a negative one wraps to a
    // huge value.
    if (INPDevice* device = ResolveDevice(state))
        device->SetVirtualMouseButtonDown(InputAPI::InputNumber(ReadInteger(state, 2)), ReadBoolean(state, 3));
    return check.Return(0);
}

// input.scanDevices ( )
int ScanDevices(lua_State* state)
{
    LuaStackCheck check(state);
    // No user is involved, so the scan runs even when no local player exists.
    if (INPDevice* device = Kernel::GetInstance()->GetINPDevice())
        device->ScanDevices();
    return check.Return(0);
}

// input.bindEvent ( hUser, kEventType, kEventFilter, kDstObjectOrUser, sDstAIModel ):
// binds on the current user's HUD; the user argument is not read.
int BindEvent(lua_State* state)
{
    LuaStackCheck check(state);
    IgnoreArguments(state, 1, "h");
    const Game* game = Kernel::GetInstance()->GetCurrentGame();
    // Each step may come up empty: no game running, no player under the local ID, or a player
    // without a HUD. In all three cases the binding is dropped silently and the script gets no
    // result to check.
    const GamePlayer* user = game ? game->FindPlayer(game->GetLocalUserID()) : nullptr;
    if (HUDTree* hud = user ? user->GetHUDTree() : nullptr)
        hud->AddInputEventMapping(ReadIndex(state, 2), ReadIndex(state, 3), ReadIndex(state, 4), ReadText(state, 5));
    return check.Return(0);
}

} // namespace InputPackage

#include "Generated/AIScriptAPI_InputTable.inc"

} // namespace EngineCore
} // namespace Orrery
