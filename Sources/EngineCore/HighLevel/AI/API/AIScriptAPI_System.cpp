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

// Named, not anonymous: unity builds put packages into one file.
namespace SystemPackage {

Kernel& TheKernel() { return *Kernel::GetInstance(); }

enum GPUCapability : uint32_t
{
    kGPUHardwareRendering = 0,
    kGPUVertexShaders = 1,
    kGPUPixelShaders = 2,
    kGPUBloom = 3,
    kGPUMonochrome = 4,
    kGPUDynamicShadows = 5,
    kGPUMotionBlur = 6,
    kGPUDepthBlur = 7,
    kGPUDistortion = 8,
    kGPUHardwareOcclusion = 9,
    kGPUContrast = 10,
    kGPUVelocityBlur = 11,
    kGPUDistortionMap = 12,
    kGPUSoftParticles = 13,
    kGPUAntialiasing = 14,
    kGPUDistortionMesh = 15,
    kGPUAnisotropicFiltering = 16,
    kGPUOffscreenRendering = 17,
    kGPUAmbientOcclusion = 18,
    kGPUGamma = 19,
    kGPUColorGrading = 20,
};

// Whether the device's capability flags allow the feature. Rectangle
// textures, ambient occlusion, colour grading and the depth effects have no
// flag on this device: neither OpenGL ES back-end has them.
bool HasGPUCapability(const GFXDevice* device, uint32_t capability)
{
    if (!device || capability > kGPUColorGrading)
        return false;
    const GFXDevice::Capabilities& caps = device->GetCapabilities();
    const bool rectangleTextures = false, ambientOcclusion = false, colorGrading = false, depthEffects = false;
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
        return postEffects;
    }
}

// The kernel's client kind and embedded flag as a kClientType value.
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
    uint32_t major = 0, minor = 0, bugfix = 0;
    System::GetOSVersion(major, minor, bugfix);
    PushUnsigned(state, major);
    PushUnsigned(state, minor);
    PushUnsigned(state, bugfix);
    return check.Return(3);
}

// system.getOSVersionString ( )
int GetOSVersionString(lua_State* state)
{
    LuaStackCheck check(state);
    PushText(state, System::GetOSVersionString());
    return check.Return(1);
}

// system.getOSLanguage ( ), and its alias system.getLanguage
int GetOSLanguage(lua_State* state)
{
    LuaStackCheck check(state);
    PushInteger(state, System::GetOSLanguage());
    return check.Return(1);
}

GFXDevice* Device() { return TheKernel().GetGFXDevice(); }

// The device's renderer or driver text; "" before it is initialised.
int ReturnDeviceText(lua_State* state, char (GFXDevice::Capabilities::*text)[64])
{
    LuaStackCheck check(state);
    const GFXDevice* device = Device();
    PushText(state, device && device->IsInitialized() ? device->GetCapabilities().*text : "");
    return check.Return(1);
}

// system.getGPUModelDescription ( )
int GetGPUModelDescription(lua_State* state)
{
    return ReturnDeviceText(state, &GFXDevice::Capabilities::rendererName);
}

// system.getGPUDriverDescription ( )
int GetGPUDriverDescription(lua_State* state)
{
    return ReturnDeviceText(state, &GFXDevice::Capabilities::driverVersion);
}

// system.getGPUCapability ( kCapability )
int GetGPUCapability(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, HasGPUCapability(Device(), ReadIndex(state, 1)));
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

// The device's display modes; none without a device.
void GetDisplayModes(GFXDevice::DisplayModeArray& modes)
{
    if (const GFXDevice* device = Device())
        device->GetDisplayModes(modes);
}

// system.getSupportedScreenResolutionCount ( )
int GetSupportedScreenResolutionCount(lua_State* state)
{
    LuaStackCheck check(state);
    GFXDevice::DisplayModeArray modes;
    GetDisplayModes(modes);
    PushUnsigned(state, modes.GetCount());
    return check.Return(1);
}

// system.getSupportedScreenResolutionAt ( nIndex ): nil, nil past the modes
int GetSupportedScreenResolutionAt(lua_State* state)
{
    LuaStackCheck check(state);
    GFXDevice::DisplayModeArray modes;
    GetDisplayModes(modes);
    const uint32_t index = ReadIndex(state, 1);
    if (index >= modes.GetCount())
        return check.Return(PushDefaults(state, "hh"));
    PushUnsigned(state, modes[index].width);
    PushUnsigned(state, modes[index].height);
    return check.Return(2);
}

// system.getCurrentScreenResolution ( )
int GetCurrentScreenResolution(lua_State* state)
{
    LuaStackCheck check(state);
    GFXDevice::DisplayMode mode{};
    const GFXDevice* device = Device();
    if (!device || !device->GetCurrentDisplayMode(mode))
        return check.Return(PushDefaults(state, "hh"));
    PushUnsigned(state, mode.width & 0xFFFF);
    PushUnsigned(state, mode.height & 0xFFFF);
    return check.Return(2);
}

// system.getCurrentScreenPixelAspectRatio ( )
int GetCurrentScreenPixelAspectRatio(lua_State* state)
{
    LuaStackCheck check(state);
    const GFXDevice* device = Device();
    PushNumber(state, device ? device->GetPixelAspectFactor() : 1.0f);
    return check.Return(1);
}

// system.getCurrentScreenPixelDensity ( )
int GetCurrentScreenPixelDensity(lua_State* state)
{
    LuaStackCheck check(state);
    const GFXDevice* device = Device();
    PushUnsigned(state, device ? device->GetScreenDensity() & 0xFFFF : 0);
    return check.Return(1);
}

// system.getClientType ( )
int GetClientType(lua_State* state)
{
    LuaStackCheck check(state);
    PushUnsigned(state, GetClientType(TheKernel()));
    return check.Return(1);
}

// system.getClientConfigString ( sName ): nil when absent
int GetClientConfigString(lua_State* state)
{
    LuaStackCheck check(state);
    const String* value = TheKernel().GetClientOption(ReadString(state, 1));
    if (value)
        PushText(state, *value);
    else
        lua_pushnil(state);
    return check.Return(1);
}

// Calls the client function registered under the name with the arguments;
// its result count, -1 (after a warning) when there is none.
int32_t CallClientFunction(const String& name, uint32_t argumentCount, const LumoX::AIVariable* arguments,
                           LumoX::AIVariable* results)
{
    const Kernel::ClientFunction function = TheKernel().GetClientFunction(name);
    if (!function)
    {
        Log::WarningF(kLogCategoryScripting, "Could not find client function '%s'", name.GetBuffer());
        return -1;
    }
    return function(static_cast<int32_t>(argumentCount), arguments, results);
}

// system.callClientFunction ( sName, ... ): 32 values each way at most; a
// table or function argument passes as nil.
int CallClientFunction(lua_State* state)
{
    LuaStackCheck check(state);
    LumoX::AIVariable arguments[AIScriptAPIValues::kMaxNativeValues] = {};
    LumoX::AIVariable results[AIScriptAPIValues::kMaxNativeValues] = {};
    const uint32_t count = AIScriptAPIValues::ToNativeArguments(state, 2, arguments);
    const int32_t written = CallClientFunction(ReadString(state, 1), count, arguments, results);
    if (written <= 0)
        return check.Return(0);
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

// One field of the local date and time; 0 when the clock cannot be read.
int ReturnDateField(lua_State* state, int32_t (*field)(const System::DateTime&))
{
    LuaStackCheck check(state);
    System::DateTime now{};
    PushInteger(state, System::GetLocalDateTime(now) ? field(now) : 0);
    return check.Return(1);
}

// system.getYear ( )
int GetYear(lua_State* state)
{
    return ReturnDateField(state, [](const System::DateTime& t) { return t.year + 1900; });
}

// system.getMonth ( ): 0 for January
int GetMonth(lua_State* state)
{
    return ReturnDateField(state, [](const System::DateTime& t) { return t.month; });
}

// system.getDayOfMonth ( )
int GetDayOfMonth(lua_State* state)
{
    return ReturnDateField(state, [](const System::DateTime& t) { return t.dayOfMonth; });
}

// system.getDayOfWeek ( ): 0 for Sunday
int GetDayOfWeek(lua_State* state)
{
    return ReturnDateField(state, [](const System::DateTime& t) { return t.dayOfWeek; });
}

// system.getTimeOfDay ( ): seconds since local midnight
int GetTimeOfDay(lua_State* state)
{
    return ReturnDateField(state,
                           [](const System::DateTime& t) { return t.hour * 3600 + t.minute * 60 + t.second; });
}

// system.getUnixTimestampString ( )
int GetUnixTimestampString(lua_State* state)
{
    LuaStackCheck check(state);
    char text[32];
    std::snprintf(text, sizeof(text), "%ld", static_cast<long>(System::GetUnixTime()));
    PushText(state, text);
    return check.Return(1);
}

LocationState* Location() { return TheKernel().GetLocationState(); }

// system.areLocationUpdatesSupported ( )
int AreLocationUpdatesSupported(lua_State* state)
{
    LuaStackCheck check(state);
    LocationState* location = Location();
    PushBoolean(state, location && location->IsLocationSupported());
    return check.Return(1);
}

// system.areLocationUpdatesEnabled ( )
int AreLocationUpdatesEnabled(lua_State* state)
{
    LuaStackCheck check(state);
    LocationState* location = Location();
    PushBoolean(state, location && location->AreLocationUpdatesEnabled());
    return check.Return(1);
}

// system.enableLocationUpdates ( bEnable ): the enabled flag afterwards
int EnableLocationUpdates(lua_State* state)
{
    LuaStackCheck check(state);
    LocationState* location = Location();
    PushBoolean(state, location && location->EnableLocationUpdates(ReadBoolean(state, 1)));
    return check.Return(1);
}

// system.getLastKnownLocation ( ): 0, 0, 0 while updates are off
int GetLastKnownLocation(lua_State* state)
{
    LuaStackCheck check(state);
    float latitude = 0.0f, longitude = 0.0f, altitude = 0.0f;
    if (LocationState* location = Location())
        location->GetLastLocation(latitude, longitude, altitude);
    PushNumber(state, latitude);
    PushNumber(state, longitude);
    PushNumber(state, altitude);
    return check.Return(3);
}

// system.areHeadingUpdatesSupported ( )
int AreHeadingUpdatesSupported(lua_State* state)
{
    LuaStackCheck check(state);
    LocationState* location = Location();
    PushBoolean(state, location && location->IsHeadingSupported());
    return check.Return(1);
}

// system.areHeadingUpdatesEnabled ( )
int AreHeadingUpdatesEnabled(lua_State* state)
{
    LuaStackCheck check(state);
    LocationState* location = Location();
    PushBoolean(state, location && location->AreHeadingUpdatesEnabled());
    return check.Return(1);
}

// system.enableHeadingUpdates ( bEnable ): the enabled flag afterwards
int EnableHeadingUpdates(lua_State* state)
{
    LuaStackCheck check(state);
    LocationState* location = Location();
    PushBoolean(state, location && location->EnableHeadingUpdates(ReadBoolean(state, 1)));
    return check.Return(1);
}

// system.getLastKnownHeading ( ): -1 while heading updates are off
int GetLastKnownHeading(lua_State* state)
{
    LuaStackCheck check(state);
    LocationState* location = Location();
    PushNumber(state, location ? location->GetLastMagneticHeading() : -1.0f);
    return check.Return(1);
}

// system.getLastKnownTrueHeading ( ): -1 while heading updates are off
int GetLastKnownTrueHeading(lua_State* state)
{
    LuaStackCheck check(state);
    LocationState* location = Location();
    PushNumber(state, location ? location->GetLastTrueHeading() : -1.0f);
    return check.Return(1);
}

// system.hasPersistentStorageManager ( )
int HasPersistentStorageManager(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, FileUtils::HasPersistentStorageManager());
    return check.Return(1);
}

// system.openPersistentStorageManager ( [ nParameter1, nParameter2 [, bFlag ] ] )
int OpenPersistentStorageManager(lua_State* state)
{
    LuaStackCheck check(state);
    if (HasArgument(state, 1))
    {
        FileUtils::SetPersistentStorageParameter1(ReadIndex(state, 1));
        FileUtils::SetPersistentStorageParameter2(ReadIndex(state, 2));
    }
    PushBoolean(state, FileUtils::OpenPersistentStorageManager(ReadOptionalBoolean(state, 3, true)));
    return check.Return(1);
}

// system.openURL ( sURL, sTarget )
int OpenURL(lua_State* state)
{
    LuaStackCheck check(state);
    TheKernel().OpenURL(ReadText(state, 1), ReadText(state, 2));
    return check.Return(0);
}

// A folder of the platform, '\' turned into '/'.
int ReturnFolder(lua_State* state, void (*folder)(String&))
{
    LuaStackCheck check(state);
    String path;
    folder(path);
    path.ReplaceChar('\\', '/');
    PushText(state, path);
    return check.Return(1);
}

// system.getHomeDirectory ( )
int GetHomeDirectory(lua_State* state) { return ReturnFolder(state, &System::GetHomeDirectory); }

// system.getDocumentsDirectory ( )
int GetDocumentsDirectory(lua_State* state) { return ReturnFolder(state, &System::GetDocumentsDirectory); }

// system.getPicturesDirectory ( )
int GetPicturesDirectory(lua_State* state) { return ReturnFolder(state, &System::GetPicturesDirectory); }

// The names listed for the path, appended as texts after the table's
// elements; false, nothing appended, without table or names.
bool AppendListedNames(AIVariable::Table* table, String path, bool (*list)(const String&, FileUtils::NameArray&))
{
    if (!table)
        return false;
    FileUtils::NormalizePath(path);
    FileUtils::NameArray names;
    if (!list(path, names))
        return false;
    for (uint32_t i = 0; i < names.GetCount(); ++i)
    {
        const int32_t index = table->AddEmpty(1, true);
        if (index < 0)
            break;
        (*table)[static_cast<uint32_t>(index)].SetStringValue(names[i]);
    }
    return true;
}

AIVariable::Table* ResolveTable(lua_State* state, int slot)
{
    return static_cast<AIVariable::Table*>(ResolveHandle(state, slot, AIScriptHost::kHandleTable));
}

// system.findFiles ( tResult, sDirectory, sFilter )
int FindFiles(lua_State* state)
{
    LuaStackCheck check(state);
    String path = ReadString(state, 2);
    path += "/";
    path += ReadString(state, 3);
    PushBoolean(state, AppendListedNames(ResolveTable(state, 1), path, &FileUtils::FindFiles));
    return check.Return(1);
}

// system.findDirectories ( tResult, sDirectory )
int FindDirectories(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, AppendListedNames(ResolveTable(state, 1), ReadString(state, 2), &FileUtils::FindDirectories));
    return check.Return(1);
}

// system.getDirectoryFreeSpace ( sDirectory ): kilobytes; nil when unknown
int GetDirectoryFreeSpace(lua_State* state)
{
    LuaStackCheck check(state);
    String path = ReadString(state, 1);
    FileUtils::NormalizePath(path);
    uint32_t kilobytes = 0;
    if (FileUtils::GetDirectoryFreeSpace(path, kilobytes))
        PushUnsigned(state, kilobytes);
    else
        lua_pushnil(state);
    return check.Return(1);
}

// system.install ( sPackURI )
int Install(lua_State* state)
{
    LuaStackCheck check(state);
    TheKernel().InstallPack(ReadString(state, 1));
    return check.Return(0);
}

// system.isInstalled ( sPackURI )
int IsInstalled(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, TheKernel().IsPackInstalled(ReadString(state, 1)));
    return check.Return(1);
}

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
    LuaStackCheck check(state);
    PushBoolean(state, TheKernel().LaunchPack(ReadString(state, 1), ReadString(state, 2)) != 0);
    return check.Return(1);
}

} // namespace SystemPackage

#include "Generated/AIScriptAPI_SystemTable.inc"

} // namespace EngineCore
} // namespace Orrery
