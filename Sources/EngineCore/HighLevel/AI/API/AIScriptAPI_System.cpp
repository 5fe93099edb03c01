/*
 * Gives scripts access to the device, the operating system, location and heading, folders, and
 * installed packs. SystemAPI does the engine work and SystemPackage holds the Lua functions, some
 * of which call System, FileUtils or the Kernel directly. No state is kept here: each call fetches
 * the graphics device or location state anew from the Kernel singleton and answers with a default
 * if it is null. The Kernel itself is dereferenced without a test, so it must exist before a
 * function that uses it runs. Lua functions read their slots, then push their results and return
 * how many there are.
 */
#include "AIScriptAPI_System.h"

#include "AIScriptAPIBinding.h"
#include "AIScriptAPIValues.h"

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/HighLevel/Scripting/LuaStackCheck.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/LocationState.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/System.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LumoX/LumoX.h"

#include <lua.h>

#include <cstdio>

namespace Orrery {
namespace EngineCore {

using namespace AIScriptAPIBinding;

namespace SystemAPI {

namespace {
// Assumes that the instance exists; unlike the two pointers below, its callers get nothing to
// test.
Kernel& TheKernel() { return *Kernel::GetInstance(); }
// May be null, as may the location state below, so every user tests the pointer first.
GFXDevice* Device() { return TheKernel().GetGFXDevice(); }
LocationState* Location() { return TheKernel().GetLocationState(); }

// Scripts pass these numbers directly, so they must keep their values. Numbers missing between
// them are still accepted and reach the default case of HasGPUCapability.
enum GPUCapability : uint32_t
{
    kGPUHardwareRendering = 0,
    kGPUVertexShaders = 1,
    kGPUPixelShaders = 2,
    kGPUDynamicShadows = 5,
    kGPUDepthBlur = 7,
    kGPUHardwareOcclusion = 9,
    kGPUVelocityBlur = 11,
    kGPUSoftParticles = 13,
    kGPUAntialiasing = 14,
    kGPUAnisotropicFiltering = 16,
    kGPUAmbientOcclusion = 18,
    // Also the upper limit: HasGPUCapability refuses larger numbers, so a capability added after
    // this one must move that test.
    kGPUColorGrading = 20,
};

// The argument is a pointer to one of the 64-character text members of Capabilities, so one
// function serves both descriptions. The result points at that text and is no copy; the callers
// push it to Lua at once.
const char* DeviceText(char (GFXDevice::Capabilities::*text)[64])
{
    const GFXDevice* device = Device();
    // The null test must come first. A device that exists but is not initialized gives "" as well.
    return device && device->IsInitialized() ? device->GetCapabilities().*text : "";
}

void ListDisplayModes(GFXDevice::DisplayModeArray& modes)
{
    // Without a device the array stays empty, so the count is 0 and every index is past the end.
    if (const GFXDevice* device = Device())
        device->GetDisplayModes(modes);
}

// The listed names appended as texts after the table's elements.
bool AppendListedNames(AIVariable::Table* table, String path, bool (*list)(const String&, FileUtils::NameArray&))
{
    // Refused before the file system is asked.
    if (!table)
        return false;
    // path came by value, so normalizing it leaves the caller's text alone.
    FileUtils::NormalizePath(path);
    FileUtils::NameArray names;
    // A failed listing returns before the table is touched.
    if (!list(path, names))
        return false;
    for (uint32_t i = 0; i < names.GetCount(); ++i)
    {
        // Each name gets a new element at the end, so what the table held before stays in front.
        const int32_t index = table->AddEmpty(1, true);
        if (index < 0)
            continue; // no room for this name
        (*table)[static_cast<uint32_t>(index)].SetStringValue(names[i]);
    }
    // Says that the listing worked, even if it found no names.
    return true;
}
} // namespace

// Whether the device's capability flags allow the feature. Rectangle
// textures, ambient occlusion, colour grading and the depth effects have no
// flag on this device: neither OpenGL ES back-end has them.
bool HasGPUCapability(const GFXDevice* device, uint32_t capability)
{
    // Tests the device before its capabilities are read. Numbers above 20 are refused here, as the
    // default case would otherwise answer for them.
    if (!device || capability > kGPUColorGrading)
        return false;
    const GFXDevice::Capabilities& caps = device->GetCapabilities();
    // Constants for this device. They make ambient occlusion, colour grading, both blurs, soft
    // particles and antialiasing come out false below, whatever the flags say.
    const bool rectangleTextures = false, ambientOcclusion = false, colorGrading = false, depthEffects = false;
    // With rectangleTextures false this needs all three flags: framebuffer objects, fragment
    // programs and npotTextures.
    const bool postEffects = caps.framebufferObjects && caps.fragmentPrograms && (rectangleTextures || caps.npotTextures);
    switch (capability)
    {
    case kGPUHardwareRendering:
        return caps.fullRendering;
    case kGPUVertexShaders:
        return caps.vertexPrograms;
    case kGPUPixelShaders:
        return caps.fragmentPrograms;
    case kGPUHardwareOcclusion:
        return caps.occlusionQueries;
    case kGPUAnisotropicFiltering:
        return caps.anisotropicFiltering;
    case kGPUDynamicShadows:
        // Needs framebuffer objects but not the other post effect flags, so shadows can be
        // available where postEffects is false.
        return caps.framebufferObjects && caps.shadowRendering;
    case kGPUAmbientOcclusion:
        return ambientOcclusion && postEffects;
    case kGPUColorGrading:
        return colorGrading && postEffects;
    case kGPUDepthBlur:
    case kGPUVelocityBlur:
    case kGPUSoftParticles:
        return postEffects && caps.depthTextures && depthEffects;
    case kGPUAntialiasing:
        return device->GetDriverType() == 1 && caps.fragmentPrograms && rectangleTextures;
    default:
        // Numbers up to 20 without a case of their own, 3 for example, depend on the post effect
        // flags alone.
        return postEffects;
    }
}

bool HasGPUCapability(uint32_t capability) { return HasGPUCapability(Device(), capability); }

const char* GetGPUModelDescription() { return DeviceText(&GFXDevice::Capabilities::rendererName); }

const char* GetGPUDriverDescription() { return DeviceText(&GFXDevice::Capabilities::driverVersion); }

// Translates the kernel's client mode into the script's numbers, which differ: mode 0 is type 2,
// mode 1 is type 1 if the embedded flag is 1 and otherwise 0, and any other mode is type 0.
uint32_t GetClientType(const Kernel& kernel)
{
    switch (kernel.GetClientMode())
    {
    case 1:
        return kernel.GetEmbeddedFlag() == 1 ? 1 : 0;
    case 0:
        return 2;
    default:
        return 0;
    }
}

uint32_t GetClientType() { return GetClientType(TheKernel()); }

// The modes are listed again on each call, here and in GetDisplayModeAt; nothing is kept between
// them.
uint32_t GetDisplayModeCount()
{
    GFXDevice::DisplayModeArray modes;
    ListDisplayModes(modes);
    return modes.GetCount();
}

bool GetDisplayModeAt(uint32_t index, uint32_t& width, uint32_t& height)
{
    GFXDevice::DisplayModeArray modes;
    ListDisplayModes(modes);
    // The index is checked against the list made in this call, not against a count the script read
    // earlier. On false the outputs are left as they were.
    if (index >= modes.GetCount())
        return false;
    width = modes[index].width;
    height = modes[index].height;
    return true;
}

bool GetCurrentScreenResolution(uint32_t& width, uint32_t& height)
{
    // Zeroed, so that no field is undefined if the device fills in only some of them.
    GFXDevice::DisplayMode mode{};
    const GFXDevice* device = Device();
    if (!device || !device->GetCurrentDisplayMode(mode))
        return false;
    // Keeps the low 16 bits of each size: 1920 stays 1920, while 65537 would become 1.
    width = mode.width & 0xFFFF;
    height = mode.height & 0xFFFF;
    return true;
}

float GetCurrentScreenPixelAspectRatio()
{
    const GFXDevice* device = Device();
    // Without a device the factor is 1, which leaves a size multiplied by it unchanged.
    return device ? device->GetPixelAspectFactor() : 1.0f;
}

uint32_t GetCurrentScreenPixelDensity()
{
    const GFXDevice* device = Device();
    // The mask binds tighter than the conditional, so it applies to the density alone.
    return device ? device->GetScreenDensity() & 0xFFFF : 0;
}

// Reads the clock anew for each field, so two calls around midnight can belong to different days.
int32_t GetDateField(DateField field)
{
    System::DateTime now{};
    // The 0 for a failed read is also a valid month, weekday and time of day, so callers cannot
    // recognise the failure by it.
    if (!System::GetLocalDateTime(now))
        return 0;
    switch (field)
    {
    case kDateYear:
        // The year is counted from 1900: 124 gives 2024.
        return now.year + 1900;
    case kDateMonth:
        return now.month;
    case kDateDayOfMonth:
        return now.dayOfMonth;
    case kDateDayOfWeek:
        return now.dayOfWeek;
    case kDateTimeOfDay:
        // 13:05:09 gives 46800 + 300 + 9 = 47109; the last second of the day, 23:59:59, gives
        // 86399.
        return now.hour * 3600 + now.minute * 60 + now.second;
    }
    // Reached only by a field that matches none of the cases.
    return 0;
}

String GetUnixTimestampString()
{
    // Enough for any 64-bit number: at most 20 characters with the sign, and the zero.
    char text[32];
    // Returned as text because script numbers are 32-bit floats, which hold every whole number
    // exactly only up to 16777216; a present-day timestamp would be rounded. The cast makes the
    // argument match "%lld" whatever type the clock returns.
    std::snprintf(text, sizeof(text), "%lld", static_cast<long long>(System::GetUnixTime()));
    return String(text);
}

bool AreLocationUpdatesSupported()
{
    LocationState* location = Location();
    return location && location->IsLocationSupported();
}

bool AreLocationUpdatesEnabled()
{
    const LocationState* location = Location();
    return location && location->AreLocationUpdatesEnabled();
}

bool EnableLocationUpdates(bool enable)
{
    LocationState* location = Location();
    // Without a location state nothing is started or stopped and the answer is false.
    return location && location->EnableLocationUpdates(enable);
}

void GetLastKnownLocation(float& latitude, float& longitude, float& altitude)
{
    // Set before the lookup, so that the outputs are defined without a location state too.
    latitude = longitude = altitude = 0.0f;
    if (const LocationState* location = Location())
        location->GetLastLocation(latitude, longitude, altitude);
}

bool AreHeadingUpdatesSupported()
{
    LocationState* location = Location();
    return location && location->IsHeadingSupported();
}

bool AreHeadingUpdatesEnabled()
{
    const LocationState* location = Location();
    return location && location->AreHeadingUpdatesEnabled();
}

bool EnableHeadingUpdates(bool enable)
{
    LocationState* location = Location();
    return location && location->EnableHeadingUpdates(enable);
}

float GetLastKnownHeading()
{
    const LocationState* location = Location();
    // No compass direction is negative, so -1 cannot be mistaken for one; 0 would be north.
    return location ? location->GetLastMagneticHeading() : -1.0f;
}

float GetLastKnownTrueHeading()
{
    const LocationState* location = Location();
    return location ? location->GetLastTrueHeading() : -1.0f;
}

String GetFolder(bool (*folder)(String&))
{
    String path;
    // The returned flag is not used: if the lookup fails, the script gets whatever path holds,
    // which is empty if nothing was written.
    folder(path);
    // Gives scripts one separator on every platform: "C:\Games\Data" becomes "C:/Games/Data".
    path.ReplaceChar('\\', '/');
    return path;
}

bool FindFiles(AIVariable::Table* table, const String& directory, const String& filter)
{
    String path = directory;
    path += "/";
    path += filter;
    return AppendListedNames(table, path, &FileUtils::FindFiles);
}

bool FindDirectories(AIVariable::Table* table, const String& directory)
{
    return AppendListedNames(table, directory, &FileUtils::FindDirectories);
}

bool GetDirectoryFreeSpace(const String& directory, uint32_t& kilobytes)
{
    // A copy, because NormalizePath changes its argument in place and directory is const.
    String path = directory;
    FileUtils::NormalizePath(path);
    return FileUtils::GetDirectoryFreeSpace(path, kilobytes);
}

bool OpenPersistentStorageManager(bool parametersGiven, uint32_t parameter1, uint32_t parameter2, bool flag)
{
    // The parameters must be stored before the manager is opened, since the opening call receives
    // only the flag. If none are given, those stored by an earlier call stay in force.
    if (parametersGiven)
    {
        FileUtils::SetPersistentStorageParameter1(parameter1);
        FileUtils::SetPersistentStorageParameter2(parameter2);
    }
    return FileUtils::OpenPersistentStorageManager(flag);
}

// Returns a pointer, null for an unknown name, and not a copy; the Lua function pushes the text at
// once.
const String* GetClientConfigString(const String& name) { return TheKernel().GetClientOption(name); }

// Returns -1 if no function has this name, otherwise the number of results, from 0 to 32. Both
// arrays belong to the caller, and results must have room for 32 values.
int32_t CallClientFunction(const String& name, uint32_t argumentCount, const LumoX::AIVariable* arguments,
                           LumoX::AIVariable* results)
{
    const Kernel::ClientFunction function = TheKernel().GetClientFunction(name);
    if (!function)
    {
        // The buffer of a String can be null, which "%s" must not receive, so "" is printed
        // instead.
        Log::WarningF(kLogCategoryScripting, "Could not find client function '%s'",
                      name.GetBuffer() ? name.GetBuffer() : "");
        return -1;
    }
    // The function is not told of more arguments than an array of that size can hold.
    if (argumentCount > AIScriptAPIValues::kMaxNativeValues)
        argumentCount = AIScriptAPIValues::kMaxNativeValues;
    // Runs at once on the calling thread; the results are ready when it returns.
    const int32_t written = function(static_cast<int32_t>(argumentCount), arguments, results);
    // The result array holds no more than 32, whatever the function claims.
    if (written > static_cast<int32_t>(AIScriptAPIValues::kMaxNativeValues))
        return AIScriptAPIValues::kMaxNativeValues;
    // A negative count from the function becomes 0, which keeps -1 for the missing function: -5
    // gives 0, and a claim of 40 was cut to 32 above.
    return written < 0 ? 0 : written;
}

} // namespace SystemAPI

// Named, not anonymous: unity builds put packages into one file.
namespace SystemPackage {

// Needed a second time because the one in SystemAPI is in an unnamed namespace there and cannot be
// found by its plain name from here.
Kernel& TheKernel() { return *Kernel::GetInstance(); }

// system.getOSType ( )
int GetOSType(lua_State* state)
{
    LuaStackCheck check(state);
    PushUnsigned(state, System::GetOSType());
    return check.Return(1);
}

// system.getOSVersion ( ): major, minor, bugfix
int GetOSVersion(lua_State* state)
{
    LuaStackCheck check(state);
    // Start at 0, so the script gets numbers even for parts that GetOSVersion leaves alone.
    uint32_t major = 0, minor = 0, bugfix = 0;
    System::GetOSVersion(major, minor, bugfix);
    // The order of the pushes is the order in which the script receives the three results.
    PushUnsigned(state, major);
    PushUnsigned(state, minor);
    PushUnsigned(state, bugfix);
    return check.Return(3);
}

// system.getOSVersionString ( )
int GetOSVersionString(lua_State* state)
{
    LuaStackCheck check(state);
    PushText(state, System::GetOSName());
    return check.Return(1);
}

// system.getOSLanguage ( ), and its alias system.getLanguage
int GetOSLanguage(lua_State* state)
{
    LuaStackCheck check(state);
    PushInteger(state, System::GetOSLanguage());
    return check.Return(1);
}

// system.getGPUModelDescription ( )
int GetGPUModelDescription(lua_State* state)
{
    LuaStackCheck check(state);
    // Pushes "" while there is no initialized device, so the script gets a text in any case.
    PushText(state, SystemAPI::GetGPUModelDescription());
    return check.Return(1);
}

// system.getGPUDriverDescription ( )
int GetGPUDriverDescription(lua_State* state)
{
    LuaStackCheck check(state);
    PushText(state, SystemAPI::GetGPUDriverDescription());
    return check.Return(1);
}

// system.getGPUCapability ( kCapability )
int GetGPUCapability(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, SystemAPI::HasGPUCapability(ReadIndex(state, 1)));
    return check.Return(1);
}

// system.getDeviceUniqueIdentifier ( )
int GetDeviceUniqueIdentifier(lua_State* state)
{
    LuaStackCheck check(state);
    String identifier;
    System::GetDeviceUniqueIdentifier(identifier);
    PushText(state, identifier);
    return check.Return(1);
}

// system.getDeviceModel ( )
int GetDeviceModel(lua_State* state)
{
    LuaStackCheck check(state);
    PushText(state, System::GetDeviceModel());
    return check.Return(1);
}

// system.getDeviceName ( )
int GetDeviceName(lua_State* state)
{
    LuaStackCheck check(state);
    PushText(state, System::GetDeviceName());
    return check.Return(1);
}

// system.getSupportedScreenResolutionCount ( )
int GetSupportedScreenResolutionCount(lua_State* state)
{
    LuaStackCheck check(state);
    PushUnsigned(state, SystemAPI::GetDisplayModeCount());
    return check.Return(1);
}

// Two numbers, or nil, nil.
int ReturnSize(lua_State* state, bool found, uint32_t width, uint32_t height)
{
    // Opens no LuaStackCheck of its own: both callers hold one and pass the count returned here to
    // it. The two letters stand for the two values, so that the script gets a pair on either path.
    if (!found)
        return PushDefaults(state, "hh");
    PushUnsigned(state, width);
    PushUnsigned(state, height);
    return 2;
}

// system.getSupportedScreenResolutionAt ( nIndex ): nil, nil past the modes
int GetSupportedScreenResolutionAt(lua_State* state)
{
    LuaStackCheck check(state);
    uint32_t width = 0, height = 0;
    // Must be a statement of its own. Inside the arguments of ReturnSize, width and height could
    // be read before this call has written them, because C++ leaves the order of arguments open.
    const bool found = SystemAPI::GetDisplayModeAt(ReadIndex(state, 1), width, height);
    return check.Return(ReturnSize(state, found, width, height));
}

// system.getCurrentScreenResolution ( )
int GetCurrentScreenResolution(lua_State* state)
{
    LuaStackCheck check(state);
    uint32_t width = 0, height = 0;
    // Kept apart from the ReturnSize call for the same reason as above.
    const bool found = SystemAPI::GetCurrentScreenResolution(width, height);
    return check.Return(ReturnSize(state, found, width, height));
}

// system.getCurrentScreenPixelAspectRatio ( )
int GetCurrentScreenPixelAspectRatio(lua_State* state)
{
    LuaStackCheck check(state);
    PushNumber(state, SystemAPI::GetCurrentScreenPixelAspectRatio());
    return check.Return(1);
}

// system.getCurrentScreenPixelDensity ( )
int GetCurrentScreenPixelDensity(lua_State* state)
{
    LuaStackCheck check(state);
    PushUnsigned(state, SystemAPI::GetCurrentScreenPixelDensity());
    return check.Return(1);
}

// system.getClientType ( )
int GetClientType(lua_State* state)
{
    LuaStackCheck check(state);
    PushUnsigned(state, SystemAPI::GetClientType());
    return check.Return(1);
}

// system.getClientConfigString ( sName ): nil when absent
int GetClientConfigString(lua_State* state)
{
    LuaStackCheck check(state);
    const String* value = SystemAPI::GetClientConfigString(ReadString(state, 1));
    // A null pointer means there is no such option and gives nil; an option that exists but is
    // empty still gives a text.
    if (value)
        PushText(state, *value);
    else
        lua_pushnil(state);
    return check.Return(1);
}

// system.callClientFunction ( sName, ... ): 32 values each way at most; a
// table or function argument passes as nil.
int CallClientFunction(lua_State* state)
{
    LuaStackCheck check(state);
    // Both arrays live on the C++ stack for the length of this call and start zeroed, so entries
    // that the client function does not write hold no leftover data.
    LumoX::AIVariable arguments[AIScriptAPIValues::kMaxNativeValues] = {};
    LumoX::AIVariable results[AIScriptAPIValues::kMaxNativeValues] = {};
    // Starts at slot 2, as slot 1 holds the name.
    const uint32_t count = AIScriptAPIValues::ToNativeArguments(state, 2, arguments);
    const int32_t written = SystemAPI::CallClientFunction(ReadString(state, 1), count, arguments, results);
    // A missing function (-1) and one without results (0) look alike to the script; only the log
    // tells them apart.
    if (written <= 0)
        return check.Return(0);
    // The count goes to the stack check as PushNativeResults returns it, so it must equal the
    // number of values pushed.
    return check.Return(AIScriptAPIValues::PushNativeResults(state, results, written));
}

// system.setWakeLock ( bSet )
int SetWakeLock(lua_State* state)
{
    LuaStackCheck check(state);
    System::SetWakeLock(ReadBoolean(state, 1));
    return check.Return(0);
}

// system.getClipboardText ( ): "" without text
int GetClipboardText(lua_State* state)
{
    LuaStackCheck check(state);
    String text;
    System::GetClipboardText(text);
    PushText(state, text);
    return check.Return(1);
}

// system.setClipboardText ( sText ): an empty text changes nothing
int SetClipboardText(lua_State* state)
{
    LuaStackCheck check(state);
    System::SetClipboardText(ReadString(state, 1));
    return check.Return(0);
}

// Shared by the five date functions, which differ only in the field they ask for.
int ReturnDateField(lua_State* state, SystemAPI::DateField field)
{
    LuaStackCheck check(state);
    PushInteger(state, SystemAPI::GetDateField(field));
    return check.Return(1);
}

// system.getYear ( )
int GetYear(lua_State* state) { return ReturnDateField(state, SystemAPI::kDateYear); }

// system.getMonth ( ): 0 for January
int GetMonth(lua_State* state) { return ReturnDateField(state, SystemAPI::kDateMonth); }

// system.getDayOfMonth ( )
int GetDayOfMonth(lua_State* state) { return ReturnDateField(state, SystemAPI::kDateDayOfMonth); }

// system.getDayOfWeek ( ): 0 for Sunday
int GetDayOfWeek(lua_State* state) { return ReturnDateField(state, SystemAPI::kDateDayOfWeek); }

// system.getTimeOfDay ( ): seconds since local midnight
int GetTimeOfDay(lua_State* state) { return ReturnDateField(state, SystemAPI::kDateTimeOfDay); }

// system.getUnixTimestampString ( )
int GetUnixTimestampString(lua_State* state)
{
    LuaStackCheck check(state);
    PushText(state, SystemAPI::GetUnixTimestampString());
    return check.Return(1);
}

// The value is worked out while the caller's arguments are evaluated, before the stack check
// opens, so the check covers just the push.
int ReturnBoolean(lua_State* state, bool value)
{
    LuaStackCheck check(state);
    PushBoolean(state, value);
    return check.Return(1);
}

// system.areLocationUpdatesSupported ( )
int AreLocationUpdatesSupported(lua_State* state)
{
    return ReturnBoolean(state, SystemAPI::AreLocationUpdatesSupported());
}

// system.areLocationUpdatesEnabled ( )
int AreLocationUpdatesEnabled(lua_State* state) { return ReturnBoolean(state, SystemAPI::AreLocationUpdatesEnabled()); }

// system.enableLocationUpdates ( bEnable ): true once started or stopped; the
// unchanged flag when unsupported
int EnableLocationUpdates(lua_State* state)
{
    return ReturnBoolean(state, SystemAPI::EnableLocationUpdates(ReadBoolean(state, 1)));
}

// system.getLastKnownLocation ( ): 0, 0, 0 while updates are off
int GetLastKnownLocation(lua_State* state)
{
    LuaStackCheck check(state);
    // Latitude, longitude and altitude are pushed in this order below, and the script relies on
    // it.
    float latitude = 0.0f, longitude = 0.0f, altitude = 0.0f;
    SystemAPI::GetLastKnownLocation(latitude, longitude, altitude);
    PushNumber(state, latitude);
    PushNumber(state, longitude);
    PushNumber(state, altitude);
    return check.Return(3);
}

// system.areHeadingUpdatesSupported ( )
int AreHeadingUpdatesSupported(lua_State* state) { return ReturnBoolean(state, SystemAPI::AreHeadingUpdatesSupported()); }

// system.areHeadingUpdatesEnabled ( )
int AreHeadingUpdatesEnabled(lua_State* state) { return ReturnBoolean(state, SystemAPI::AreHeadingUpdatesEnabled()); }

// system.enableHeadingUpdates ( bEnable ): as enableLocationUpdates
int EnableHeadingUpdates(lua_State* state)
{
    return ReturnBoolean(state, SystemAPI::EnableHeadingUpdates(ReadBoolean(state, 1)));
}

// system.getLastKnownHeading ( ): -1 while heading updates are off
int GetLastKnownHeading(lua_State* state)
{
    LuaStackCheck check(state);
    PushNumber(state, SystemAPI::GetLastKnownHeading());
    return check.Return(1);
}

// system.getLastKnownTrueHeading ( ): -1 while heading updates are off
int GetLastKnownTrueHeading(lua_State* state)
{
    LuaStackCheck check(state);
    PushNumber(state, SystemAPI::GetLastKnownTrueHeading());
    return check.Return(1);
}

// system.hasPersistentStorageManager ( )
int HasPersistentStorageManager(lua_State* state)
{
    return ReturnBoolean(state, FileUtils::HasPersistentStorageManager());
}

// system.openPersistentStorageManager ( [ nParameter1, nParameter2 [, bFlag ] ] )
int OpenPersistentStorageManager(lua_State* state)
{
    // The first argument alone decides whether both parameters are stored: if only nParameter1 is
    // given, nParameter2 is stored too, as read from its empty slot. Without bFlag the flag is
    // true.
    return ReturnBoolean(state, SystemAPI::OpenPersistentStorageManager(HasArgument(state, 1), ReadIndex(state, 1),
                                                                        ReadIndex(state, 2),
                                                                        ReadOptionalBoolean(state, 3, true)));
}

// system.openURL ( sURL, sTarget )
int OpenURL(lua_State* state)
{
    LuaStackCheck check(state);
    TheKernel().OpenURL(ReadText(state, 1), ReadText(state, 2));
    return check.Return(0);
}

int ReturnFolder(lua_State* state, bool (*folder)(String&))
{
    // The three folder functions differ only in the System lookup they pass in; GetFolder turns
    // the separators round for all of them.
    LuaStackCheck check(state);
    PushText(state, SystemAPI::GetFolder(folder));
    return check.Return(1);
}

// system.getHomeDirectory ( )
int GetHomeDirectory(lua_State* state) { return ReturnFolder(state, &System::GetHomeDirectory); }

// system.getDocumentsDirectory ( )
int GetDocumentsDirectory(lua_State* state) { return ReturnFolder(state, &System::GetDocumentsDirectory); }

// system.getPicturesDirectory ( )
int GetPicturesDirectory(lua_State* state) { return ReturnFolder(state, &System::GetPicturesDirectory); }

AIVariable::Table* ResolveTable(lua_State* state, int slot)
{
    // The cast is valid only for table handles, which is the kind asked for. A null result may be
    // passed on, since AppendListedNames answers false for it.
    return static_cast<AIVariable::Table*>(ResolveHandle(state, slot, AIScriptHost::kHandleTable));
}

// system.findFiles ( tResult, sDirectory, sFilter )
int FindFiles(lua_State* state)
{
    return ReturnBoolean(state, SystemAPI::FindFiles(ResolveTable(state, 1), ReadString(state, 2), ReadString(state, 3)));
}

// system.findDirectories ( tResult, sDirectory )
int FindDirectories(lua_State* state)
{
    return ReturnBoolean(state, SystemAPI::FindDirectories(ResolveTable(state, 1), ReadString(state, 2)));
}

// system.getDirectoryFreeSpace ( sDirectory ): kilobytes; nil when unknown
int GetDirectoryFreeSpace(lua_State* state)
{
    LuaStackCheck check(state);
    uint32_t kilobytes = 0;
    // Unknown space gives nil, so that a script can tell it from a full disk, which gives 0.
    if (SystemAPI::GetDirectoryFreeSpace(ReadString(state, 1), kilobytes))
        PushUnsigned(state, kilobytes);
    else
        lua_pushnil(state);
    return check.Return(1);
}

// system.install ( sPackURI )
int Install(lua_State* state)
{
    LuaStackCheck check(state);
    // Nothing is returned to the script, not even a failure; it can ask isInstalled or
    // getInstallationStatus afterwards.
    TheKernel().InstallPack(ReadString(state, 1));
    return check.Return(0);
}

// system.isInstalled ( sPackURI )
int IsInstalled(lua_State* state) { return ReturnBoolean(state, TheKernel().IsPackInstalled(ReadString(state, 1))); }

// system.getInstallationStatus ( sPackURI ): 0 without a cache
int GetInstallationStatus(lua_State* state)
{
    LuaStackCheck check(state);
    PushNumber(state, TheKernel().GetPackInstallationStatus(ReadString(state, 1)));
    return check.Return(1);
}

// system.launch ( sPackURI, sConfURI )
int Launch(lua_State* state)
{
    // LaunchPack returns a number; the comparison makes any value but 0 true for the script.
    return ReturnBoolean(state, TheKernel().LaunchPack(ReadString(state, 1), ReadString(state, 2)) != 0);
}

} // namespace SystemPackage

#include "Generated/AIScriptAPI_SystemTable.inc"

} // namespace EngineCore
} // namespace Orrery
