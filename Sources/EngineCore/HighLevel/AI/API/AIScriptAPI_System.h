// The script package "system". Script API layer; one static instance, listed
// by the AIScriptAPI and registered into Lua by each game's script host. Its
// entry tables are generated from Manifests/system.api. Main thread.
#pragma once

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LumoX/LumoX.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class GFXDevice;
class Kernel;

class AIScriptAPI_System : public ScriptAPIPackage
{
public:
    static AIScriptAPI_System& GetInstance();

    const char* GetName() const override { return "system"; }
    uint32_t GetFunctionCount() const override;
    uint32_t GetConstantCount() const override;
    // Null beyond the counts.
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override;
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override;

private:
    AIScriptAPI_System() = default;
};

// The package's work, shared by its Lua functions and its natives. They act
// on the running Kernel's devices and state; without them they answer as an
// unsupported platform would.
namespace SystemAPI {

// Capability 0..20 of the kGPUCapability constants over the device's flags;
// false beyond 20 and without a device.
bool HasGPUCapability(const GFXDevice* device, uint32_t capability);
bool HasGPUCapability(uint32_t capability);
// The renderer and driver texts; "" before the device is initialised.
const char* GetGPUModelDescription();
const char* GetGPUDriverDescription();
// The kernel's client kind and embedded flag as a kClientType value.
uint32_t GetClientType(const Kernel& kernel);
uint32_t GetClientType();

uint32_t GetDisplayModeCount();
// False past the modes.
bool GetDisplayModeAt(uint32_t index, uint32_t& width, uint32_t& height);
// False when the device gives no current mode.
bool GetCurrentScreenResolution(uint32_t& width, uint32_t& height);
float GetCurrentScreenPixelAspectRatio();
uint32_t GetCurrentScreenPixelDensity();

enum DateField
{
    kDateYear,       // with the century
    kDateMonth,      // 0 January
    kDateDayOfMonth, // 1..31
    kDateDayOfWeek,  // 0 Sunday
    kDateTimeOfDay,  // seconds since local midnight
};
// One field of the local date and time; 0 when the clock cannot be read.
int32_t GetDateField(DateField field);
// Seconds since 1970 in decimal, all 64 bits.
String GetUnixTimestampString();

// The location state's answers; an unsupported service without one.
bool AreLocationUpdatesSupported();
bool AreLocationUpdatesEnabled();
bool EnableLocationUpdates(bool enable);
// 0, 0, 0 while location updates are off.
void GetLastKnownLocation(float& latitude, float& longitude, float& altitude);
bool AreHeadingUpdatesSupported();
bool AreHeadingUpdatesEnabled();
bool EnableHeadingUpdates(bool enable);
// -1 while heading updates are off.
float GetLastKnownHeading();
float GetLastKnownTrueHeading();

// A platform folder, every '\' turned into '/'.
String GetFolder(bool (*folder)(String&));

// Appends the names FileUtils lists as strings after the table's elements;
// false, the table as it was, without a table or when nothing is listed.
// The files' pattern is the folder, '/' and the filter.
bool FindFiles(AIVariable::Table* table, const String& directory, const String& filter);
bool FindDirectories(AIVariable::Table* table, const String& directory);
// Kilobytes free under the folder; false when unknown.
bool GetDirectoryFreeSpace(const String& directory, uint32_t& kilobytes);
// Stores the two parameters when given, then opens the manager (which this
// runtime does not have).
bool OpenPersistentStorageManager(bool parametersGiven, uint32_t parameter1, uint32_t parameter2, bool flag);

// The client option's value; null when none is set.
const String* GetClientConfigString(const String& name);
// Calls the host's client function with the native arguments (at most 32)
// and its result array (32 values); the count of results it wrote, at most
// 32, or -1 after a warning when no function has the name.
int32_t CallClientFunction(const String& name, uint32_t argumentCount, const LumoX::AIVariable* arguments,
                           LumoX::AIVariable* results);

} // namespace SystemAPI

} // namespace EngineCore
} // namespace Orrery
