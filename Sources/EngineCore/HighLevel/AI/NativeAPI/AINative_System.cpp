// The natives of the script package "system": thin readers around the same
// routines as the Lua bindings.
#include "AINativeConventions.h"

#include "EngineCore/HighLevel/AI/API/AIScriptAPIValues.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_System.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/System.h"

namespace Orrery {
namespace EngineCore {

// Named, not anonymous: unity builds put packages into one file.
namespace SystemNatives {

// Scripts reach the platform through these natives: they read arguments with AINativeArguments,
// ask System, SystemAPI, FileUtils or the Kernel, and write answers with AINativeResults,
// returning how many values they wrote. Queries without arguments mostly come from small
// templates, one for each kind of result, with the routine as the template argument. Setters write
// nothing and return 0. Client function calls are the exception: they copy values between the
// script's arrays and local ones by hand, with CopyClientValue deciding which types may cross.
// kEntries maps the slots to the functions, and GetNativesSystem hands it out.
typedef LumoX::AIVariable Value;

// The instance is dereferenced straight away, so the kernel has to exist before a script calls one
// of the natives that use it: openURL and the four that deal with packs.
Kernel& TheKernel() { return *Kernel::GetInstance(); }

int32_t GetOSType(int32_t, const Value*, Value* results)
{
    AINativeResults out(results);
    out.Unsigned(System::GetOSType());
    return out.Count();
}

int32_t GetOSVersion(int32_t, const Value*, Value* results)
{
    AINativeResults out(results);
    // Preset to zero so that the three results are defined even if a part isn't filled in. They go
    // out as separate values in this order: version 10.4.1 would give 10, 4 and 1.
    uint32_t major = 0, minor = 0, bugfix = 0;
    System::GetOSVersion(major, minor, bugfix);
    out.Unsigned(major);
    out.Unsigned(minor);
    out.Unsigned(bugfix);
    return out.Count();
}

// A text answer of no arguments.
template <const char* (*Answer)()>
int32_t TextAnswer(int32_t, const Value*, Value* results)
{
    AINativeResults out(results);
    out.Text(Answer());
    return out.Count();
}

// The same pattern as TextAnswer for a yes or no. Each result type has its own template because
// the type of the function pointer and the writer method both change with it.
template <bool (*Answer)()>
int32_t BooleanAnswer(int32_t, const Value*, Value* results)
{
    AINativeResults out(results);
    out.Boolean(Answer());
    return out.Count();
}

// For routines that return an unsigned 32-bit value, such as the display mode count.
template <uint32_t (*Answer)()>
int32_t UnsignedAnswer(int32_t, const Value*, Value* results)
{
    AINativeResults out(results);
    out.Unsigned(Answer());
    return out.Count();
}

// For routines that return a float, such as the pixel aspect ratio and the two headings.
template <float (*Answer)()>
int32_t NumberAnswer(int32_t, const Value*, Value* results)
{
    AINativeResults out(results);
    out.Number(Answer());
    return out.Count();
}

int32_t GetOSLanguage(int32_t, const Value*, Value* results)
{
    AINativeResults out(results);
    // Written as a signed integer, which none of the answer templates does, so this native is
    // spelled out.
    out.Integer(System::GetOSLanguage());
    return out.Count();
}

int32_t GetGPUCapability(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    // The index is passed on as read; what an unknown one gives is decided in HasGPUCapability.
    out.Boolean(SystemAPI::HasGPUCapability(AINativeArguments(count, arguments).Index(0)));
    return out.Count();
}

int32_t GetDeviceUniqueIdentifier(int32_t, const Value*, Value* results)
{
    AINativeResults out(results);
    String identifier;
    // The routine fills a String rather than returning a const char*, so TextAnswer can't serve
    // it. The clipboard getter is written out for the same reason.
    System::GetDeviceUniqueIdentifier(identifier);
    out.Text(identifier);
    return out.Count();
}

// Width and height, or nil, nil.
void WriteSize(AINativeResults& out, bool found, uint32_t width, uint32_t height)
{
    // Both ways out write two results, so a script that unpacks two values gets two in either
    // case. A single nil would shift whatever the caller puts after them.
    if (!found)
        return out.Defaults("hh");
    out.Unsigned(width);
    out.Unsigned(height);
}

int32_t GetSupportedScreenResolutionAt(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    uint32_t width = 0, height = 0;
    // The call gets a statement of its own because it fills width and height by reference. Inside
    // the argument list of WriteSize the two could be copied before the routine had set them, as
    // C++ doesn't fix the order in which arguments are evaluated.
    const bool found = SystemAPI::GetDisplayModeAt(AINativeArguments(count, arguments).Index(0), width, height);
    WriteSize(out, found, width, height);
    return out.Count();
}

int32_t GetCurrentScreenResolution(int32_t, const Value*, Value* results)
{
    AINativeResults out(results);
    uint32_t width = 0, height = 0;
    // Kept apart from WriteSize for the same reason of order as in GetSupportedScreenResolutionAt.
    const bool found = SystemAPI::GetCurrentScreenResolution(width, height);
    WriteSize(out, found, width, height);
    return out.Count();
}

int32_t SetWakeLock(int32_t count, const Value* arguments, Value*)
{
    // Nothing is written to the results, so the parameter is unnamed and the return value is 0.
    // The other setters without an answer follow this rule.
    System::SetWakeLock(AINativeArguments(count, arguments).Boolean(0));
    return 0;
}

int32_t GetClipboardText(int32_t, const Value*, Value* results)
{
    AINativeResults out(results);
    String text;
    System::GetClipboardText(text);
    out.Text(text);
    return out.Count();
}

int32_t SetClipboardText(int32_t count, const Value* arguments, Value*)
{
    System::SetClipboardText(AINativeArguments(count, arguments).ReadString(0));
    return 0;
}

// The field is chosen at compile time, which gives each of the five date slots its own plain
// function. Each call asks for one field, so a script that reads several around midnight may get
// parts of two different days.
template <SystemAPI::DateField Field>
int32_t GetDateField(int32_t, const Value*, Value* results)
{
    AINativeResults out(results);
    out.Integer(SystemAPI::GetDateField(Field));
    return out.Count();
}

int32_t GetUnixTimestampString(int32_t, const Value*, Value* results)
{
    AINativeResults out(results);
    // Text keeps all the digits. A 32-bit float is exact for whole numbers just up to 16777216,
    // while present Unix timestamps are well above a billion.
    out.Text(SystemAPI::GetUnixTimestampString());
    return out.Count();
}

// Shared by location and heading updates. The bool that Enable returns goes back to the script, so
// a caller can see the routine's answer to its request.
template <bool (*Enable)(bool)>
int32_t EnableUpdates(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    out.Boolean(Enable(AINativeArguments(count, arguments).Boolean(0)));
    return out.Count();
}

int32_t GetLastKnownLocation(int32_t, const Value*, Value* results)
{
    AINativeResults out(results);
    // All three numbers are written whatever happens, and the routine's return value isn't looked
    // at. Zeros therefore go out for whatever it leaves unset, and a script can't tell them from a
    // real position at 0, 0, 0.
    float latitude = 0.0f, longitude = 0.0f, altitude = 0.0f;
    SystemAPI::GetLastKnownLocation(latitude, longitude, altitude);
    out.Number(latitude);
    out.Number(longitude);
    out.Number(altitude);
    return out.Count();
}

int32_t OpenPersistentStorageManager(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // The argument count is used to tell a missing argument from one that was given. The first
    // parameter says whether there was a first argument at all, and the last is true unless a
    // third one says otherwise: a call with two arguments passes true, both indices and true,
    // while a call with none passes false first and still true last.
    out.Boolean(SystemAPI::OpenPersistentStorageManager(count >= 1, in.Index(0), in.Index(1),
                                                        count >= 3 ? in.Boolean(2) : true));
    return out.Count();
}

int32_t OpenURL(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // The TextPair objects are temporaries that last until OpenURL returns, so text held inside
    // them stays valid for the whole call but not beyond it.
    TheKernel().OpenURL(in.TextPair(0).text, in.TextPair(1).text);
    return 0;
}

// The folder routine is a template argument, so each directory slot gets its own function.
// SystemAPI::GetFolder receives it as an ordinary pointer and turns its fill-a-String form into a
// text answer.
template <bool (*Folder)(String&)>
int32_t GetFolder(int32_t, const Value*, Value* results)
{
    AINativeResults out(results);
    out.Text(SystemAPI::GetFolder(Folder));
    return out.Count();
}

// Both directory searches take the table to fill as their first argument, so the handle lookup is
// kept in one place.
AIVariable::Table* ResultTable(const AINativeArguments& in)
{
    return in.HandleAs<AIVariable::Table>(0, AIScriptHost::kHandleTable);
}

int32_t FindFiles(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // The table receives what is found, and the script's direct answer is just the bool. Position
    // 1 and position 2 are read as texts; FindDirectories has no third argument.
    out.Boolean(SystemAPI::FindFiles(ResultTable(in), in.ReadString(1), in.ReadString(2)));
    return out.Count();
}

int32_t FindDirectories(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    out.Boolean(SystemAPI::FindDirectories(ResultTable(in), in.ReadString(1)));
    return out.Count();
}

int32_t GetDirectoryFreeSpace(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    uint32_t kilobytes = 0;
    // Nil stands for a failed query, which keeps it apart from 0, the answer for a volume with no
    // space left.
    if (SystemAPI::GetDirectoryFreeSpace(AINativeArguments(count, arguments).ReadString(0), kilobytes))
        out.Unsigned(kilobytes);
    else
        out.Nil();
    return out.Count();
}

int32_t Install(int32_t count, const Value* arguments, Value*)
{
    // Gives the script no answer. Progress has to be asked for separately, through IsInstalled or
    // GetInstallationStatus with the same pack name.
    TheKernel().InstallPack(AINativeArguments(count, arguments).ReadString(0));
    return 0;
}

int32_t IsInstalled(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    out.Boolean(TheKernel().IsPackInstalled(AINativeArguments(count, arguments).ReadString(0)));
    return out.Count();
}

int32_t GetInstallationStatus(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    out.Number(TheKernel().GetPackInstallationStatus(AINativeArguments(count, arguments).ReadString(0)));
    return out.Count();
}

int32_t Launch(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // Whatever nonzero value LaunchPack returns is reduced to true, so a script sees success or
    // failure and no further detail.
    out.Boolean(TheKernel().LaunchPack(in.ReadString(0), in.ReadString(1)) != 0);
    return out.Count();
}

int32_t GetClientConfigString(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    // A null pointer means there is no such value and gives nil. A value that exists but is empty
    // still goes out as "", so a script can tell the two apart.
    if (const String* value = SystemAPI::GetClientConfigString(AINativeArguments(count, arguments).ReadString(0)))
        out.Text(*value);
    else
        out.Nil();
    return out.Count();
}

// One value handed to or taken from a client function, by type; false for
// a type that has no place there. A string keeps its characters' address.
bool CopyClientValue(const Value& from, Value& to)
{
    // On a type outside this list the target is left untouched. The two callers treat that
    // differently: an argument keeps its place, while a result ends the list.
    switch (from.type)
    {
    case Value::kTypeNil:
        to.WriteNil();
        return true;
    case Value::kTypeNumber:
        to.WriteNumber(from.number);
        return true;
    case Value::kTypeString:
        // The fields are set directly because WriteString would make a pool copy. The characters
        // still belong to the source, so they must stay alive for as long as the target is used.
        to.type = Value::kTypeString;
        to.string = from.string ? from.string : "";
        return true;
    case Value::kTypeBoolean:
        // Just the lowest bit counts: a stored 1 or 3 is true, a stored 0 or 2 is false.
        to.WriteBoolean((from.boolean & 1) != 0);
        return true;
    case Value::kTypeHandle:
        to.WriteHandle(static_cast<uint32_t>(from.handle));
        return true;
    default:
        return false;
    }
}

int32_t CallClientFunction(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    const char* name = in.TextOrNull(0);
    // Arguments and results each get a fixed local array of kMaxNativeValues. The starting values
    // matter: an argument of a type that can't cross is left as it starts here, so those after it
    // keep their positions.
    Value passed[AIScriptAPIValues::kMaxNativeValues] = {};
    Value received[AIScriptAPIValues::kMaxNativeValues] = {};
    // The first argument is the function's name and isn't passed on: a count of 4 gives 3 values.
    // The test keeps a count of 0 from becoming a huge unsigned number through the subtraction.
    uint32_t passedCount = count > 1 ? static_cast<uint32_t>(count - 1) : 0;
    // Arguments beyond the array's size are dropped without notice, which keeps the copy loop
    // inside passed.
    if (passedCount > AIScriptAPIValues::kMaxNativeValues)
        passedCount = AIScriptAPIValues::kMaxNativeValues;
    for (uint32_t k = 0; k < passedCount; ++k)
        CopyClientValue(arguments[k + 1], passed[k]);
    // The passed strings still point at the script's characters, which is enough since they are
    // needed just during this call. The return value says how many entries of received are filled,
    // and it must not exceed the array's size, as the loop below trusts it. A name that is no text
    // becomes "".
    const int32_t written = SystemAPI::CallClientFunction(String(name ? name : ""), passedCount, passed, received);
    // The results go to the caller: strings become pool copies.
    int32_t converted = 0;
    // With a count of zero or less the loop doesn't run and the script gets no results.
    for (; converted < written; ++converted)
    {
        const Value& result = received[converted];
        // Strings are dealt with before CopyClientValue, which would keep the client's address and
        // leave the script with characters that may not outlive this call.
        if (result.type == Value::kTypeString)
            results[converted].WriteString(result.string ? result.string : "");
        else if (!CopyClientValue(result, results[converted]))
            break;
    }
    // Counts just the results before the first one that can't be converted. If the third of four
    // has an unsupported type, the script gets two, and the fourth is lost even if it is valid.
    return converted;
}

// Slot and routine names don't always match: getOSVersionString is answered by System::GetOSName,
// and the supported screen resolutions come from the display mode routines.
const AINativeEntry kEntries[] = {
    {kSlot_system_getOSType, &GetOSType},
    {kSlot_system_getOSVersion, &GetOSVersion},
    {kSlot_system_getOSVersionString, &TextAnswer<&System::GetOSName>},
    {kSlot_system_getOSLanguage, &GetOSLanguage},
    {kSlot_system_getGPUModelDescription, &TextAnswer<&SystemAPI::GetGPUModelDescription>},
    {kSlot_system_getGPUDriverDescription, &TextAnswer<&SystemAPI::GetGPUDriverDescription>},
    {kSlot_system_getGPUCapability, &GetGPUCapability},
    {kSlot_system_getDeviceUniqueIdentifier, &GetDeviceUniqueIdentifier},
    {kSlot_system_getDeviceModel, &TextAnswer<&System::GetDeviceModel>},
    {kSlot_system_getDeviceName, &TextAnswer<&System::GetDeviceName>},
    {kSlot_system_getSupportedScreenResolutionCount, &UnsignedAnswer<&SystemAPI::GetDisplayModeCount>},
    {kSlot_system_getSupportedScreenResolutionAt, &GetSupportedScreenResolutionAt},
    {kSlot_system_getCurrentScreenResolution, &GetCurrentScreenResolution},
    {kSlot_system_getCurrentScreenPixelAspectRatio, &NumberAnswer<&SystemAPI::GetCurrentScreenPixelAspectRatio>},
    {kSlot_system_getCurrentScreenPixelDensity, &UnsignedAnswer<&SystemAPI::GetCurrentScreenPixelDensity>},
    {kSlot_system_getClientType, &UnsignedAnswer<&SystemAPI::GetClientType>},
    {kSlot_system_setWakeLock, &SetWakeLock},
    {kSlot_system_getClipboardText, &GetClipboardText},
    {kSlot_system_setClipboardText, &SetClipboardText},
    {kSlot_system_getYear, &GetDateField<SystemAPI::kDateYear>},
    {kSlot_system_getMonth, &GetDateField<SystemAPI::kDateMonth>},
    {kSlot_system_getDayOfMonth, &GetDateField<SystemAPI::kDateDayOfMonth>},
    {kSlot_system_getDayOfWeek, &GetDateField<SystemAPI::kDateDayOfWeek>},
    {kSlot_system_getTimeOfDay, &GetDateField<SystemAPI::kDateTimeOfDay>},
    {kSlot_system_getUnixTimestampString, &GetUnixTimestampString},
    {kSlot_system_areLocationUpdatesSupported, &BooleanAnswer<&SystemAPI::AreLocationUpdatesSupported>},
    {kSlot_system_areLocationUpdatesEnabled, &BooleanAnswer<&SystemAPI::AreLocationUpdatesEnabled>},
    {kSlot_system_enableLocationUpdates, &EnableUpdates<&SystemAPI::EnableLocationUpdates>},
    {kSlot_system_getLastKnownLocation, &GetLastKnownLocation},
    {kSlot_system_areHeadingUpdatesSupported, &BooleanAnswer<&SystemAPI::AreHeadingUpdatesSupported>},
    {kSlot_system_areHeadingUpdatesEnabled, &BooleanAnswer<&SystemAPI::AreHeadingUpdatesEnabled>},
    {kSlot_system_enableHeadingUpdates, &EnableUpdates<&SystemAPI::EnableHeadingUpdates>},
    {kSlot_system_getLastKnownHeading, &NumberAnswer<&SystemAPI::GetLastKnownHeading>},
    {kSlot_system_getLastKnownTrueHeading, &NumberAnswer<&SystemAPI::GetLastKnownTrueHeading>},
    {kSlot_system_hasPersistentStorageManager, &BooleanAnswer<&FileUtils::HasPersistentStorageManager>},
    {kSlot_system_openPersistentStorageManager, &OpenPersistentStorageManager},
    {kSlot_system_openURL, &OpenURL},
    {kSlot_system_getHomeDirectory, &GetFolder<&System::GetHomeDirectory>},
    {kSlot_system_getDocumentsDirectory, &GetFolder<&System::GetDocumentsDirectory>},
    {kSlot_system_getPicturesDirectory, &GetFolder<&System::GetPicturesDirectory>},
    {kSlot_system_findFiles, &FindFiles},
    {kSlot_system_findDirectories, &FindDirectories},
    {kSlot_system_getDirectoryFreeSpace, &GetDirectoryFreeSpace},
    {kSlot_system_install, &Install},
    {kSlot_system_isInstalled, &IsInstalled},
    {kSlot_system_getInstallationStatus, &GetInstallationStatus},
    // The native table's registration list has this one twice: the count of
    // registrations it logs includes both.
    {kSlot_system_getInstallationStatus, &GetInstallationStatus},
    {kSlot_system_launch, &Launch},
    {kSlot_system_getClientConfigString, &GetClientConfigString},
    {kSlot_system_callClientFunction, &CallClientFunction},
};

} // namespace SystemNatives

AINativeEntryList GetNativesSystem() { return MakeNativeEntryList(SystemNatives::kEntries); }

} // namespace EngineCore
} // namespace Orrery
