// The natives of the script package "input": the user only gates the call
// (a local user; no distant one), the device is the kernel's.
#include "AINativeConventions.h"

#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Input.h"
#include "EngineCore/Kernel/INPDevice.h"
#include "EngineCore/Kernel/Kernel.h"

namespace Orrery {
namespace EngineCore {

// Named, not anonymous: unity builds put packages into one file.
namespace InputNatives {

// Gives scripts access to joypads, touch input and the virtual mouse. Nearly all natives begin
// with Device, which turns the user in argument 0 into a device or null. On null the plain setters
// do nothing, while the getters still write one result, 0 or false. ScanDevices is the exception:
// it reads no user and takes the device straight from the kernel. Natives that differ only in the
// engine call share a template body, and kEntries picks the call for each slot.
INPDevice* Device(const AINativeArguments& in) { return InputAPI::DeviceFor(in.User(0)); }

// Joypad and button numbers go through here, so the signed script integer becomes the unsigned
// number the device expects by one shared rule.
uint32_t Number(const AINativeArguments& in, int32_t index) { return InputAPI::InputNumber(in.Integer(index)); }

int32_t SetJoypadVibrationsMagnitude(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // Arguments 1 and 2 are read only after the user has passed the gate; otherwise the call ends
    // without effect.
    if (INPDevice* device = Device(in))
        InputAPI::SetJoypadVibrationsMagnitude(device, Number(in, 1), in.Number(2));
    return 0;
}

int32_t GetJoypadType(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    const INPDevice* device = Device(in);
    // A refused user gets type 0, so the script receives a number in both cases.
    out.Unsigned(device ? device->GetJoypadType(Number(in, 1)) : 0);
    return out.Count();
}

// The member function is a template parameter, so each sensor kind becomes a native with the plain
// signature the table needs. Joypad number in argument 1, on or off in argument 2.
template <void (INPDevice::*Enable)(uint32_t, bool)>
int32_t EnableJoypadSensors(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    if (INPDevice* device = Device(in))
        (device->*Enable)(Number(in, 1), in.Boolean(2));
    return 0;
}

// Unlike EnableJoypadSensors this takes a free function, has no joypad number and reports the
// function's bool to the script.
template <bool (*Enable)(INPDevice*, bool)>
int32_t EnableFeature(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    INPDevice* device = Device(in);
    // Enable runs even without a device, so it has to accept null. The flag is then forced off: a
    // refused user asking for true leads to Enable(nullptr, false).
    out.Boolean(Enable(device, device && in.Boolean(1)));
    return out.Count();
}

int32_t SetVirtualMousePosition(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // The coordinates are handed over as read, with no clamping at this level.
    if (INPDevice* device = Device(in))
        device->SetVirtualMousePosition(in.Number(1), in.Number(2));
    return 0;
}

int32_t SetVirtualMouseButtonDown(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    if (INPDevice* device = Device(in))
        device->SetVirtualMouseButtonDown(Number(in, 1), in.Boolean(2));
    return 0;
}

// No user is read, so the gate of the other natives does not apply; only a missing kernel device
// stops the scan.
int32_t ScanDevices(int32_t, const LumoX::AIVariable*, LumoX::AIVariable*)
{
    if (INPDevice* device = Kernel::GetInstance()->GetINPDevice())
        device->ScanDevices();
    return 0;
}

int32_t GetJoypadBatteryLevel(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    const INPDevice* device = Device(in);
    // 0 also stands for a refused user, so the script cannot tell that case from a level of 0.
    out.Number(device ? device->GetJoypadBatteryLevel(Number(in, 1)) : 0.0f);
    return out.Count();
}

int32_t IsJoypadExtensionAttached(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    const INPDevice* device = Device(in);
    // The null test must come first: the short circuit keeps the member call from running without
    // a device.
    out.Boolean(device && device->IsJoypadExtensionAttached(Number(in, 1)));
    return out.Count();
}

// Each row with a template argument creates its own function; a further sensor or feature switch
// needs only a row here, not a new body.
const AINativeEntry kEntries[] = {
    {kSlot_input_setJoypadVibrationsMagnitude, &SetJoypadVibrationsMagnitude},
    {kSlot_input_getJoypadType, &GetJoypadType},
    {kSlot_input_enableJoypadMotionSensors, &EnableJoypadSensors<&INPDevice::EnableJoypadMotionSensors>},
    {kSlot_input_enableJoypadIRMotionSensors, &EnableJoypadSensors<&INPDevice::EnableJoypadIRMotionSensors>},
    {kSlot_input_enableMultiTouch, &EnableFeature<&InputAPI::EnableMultiTouch>},
    {kSlot_input_enableVirtualMouse, &EnableFeature<&InputAPI::EnableVirtualMouse>},
    {kSlot_input_setVirtualMousePosition, &SetVirtualMousePosition},
    {kSlot_input_setVirtualMouseButtonDown, &SetVirtualMouseButtonDown},
    {kSlot_input_scanDevices, &ScanDevices},
    {kSlot_input_getJoypadBatteryLevel, &GetJoypadBatteryLevel},
    {kSlot_input_isJoypadExtensionAttached, &IsJoypadExtensionAttached},
};

} // namespace InputNatives

AINativeEntryList GetNativesInput() { return MakeNativeEntryList(InputNatives::kEntries); }

} // namespace EngineCore
} // namespace Orrery
