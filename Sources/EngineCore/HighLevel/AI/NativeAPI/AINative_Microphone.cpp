// The natives of the script package "microphone": thin readers around the
// same engine routines as the Lua bindings, on the kernel's sound device and
// the current user's diffusion list.
#include "AINativeConventions.h"

#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Microphone.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

namespace Orrery {
namespace EngineCore {

// Named, not anonymous: unity builds put packages into one file.
namespace MicrophoneNatives {

using MicrophoneAPI::Device;

int32_t SetRate(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    // The rate is read as an index, that is as a whole unsigned number, and the script gets no
    // answer on whether the device took it.
    Device().SetCaptureRate(AINativeArguments(count, arguments).Index(0));
    return 0;
}

// One native both starts and ends the capture, depending on the argument. The boolean returned is
// the device's answer to the call, not an echo of the argument.
int32_t Enable(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    out.Boolean(Device().EnableCapture(AINativeArguments(count, arguments).Boolean(0)));
    return out.Count();
}

// The argument count and list have no names because nothing is read from them, so extra arguments
// from a script are ignored.
int32_t GetActivityLevel(int32_t, const LumoX::AIVariable*, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    out.Number(Device().GetActivityLevel());
    return out.Count();
}

int32_t EnableSpectrumAnalyzer(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    out.Boolean(Device().EnableSpectrumAnalyzer(AINativeArguments(count, arguments).Boolean(0)));
    return out.Count();
}

// The width goes through MicrophoneAPI, while the getter below asks the device directly. Calling
// the device from here as well would bypass that routine.
int32_t SetSpectrumWidth(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    MicrophoneAPI::SetSpectrumWidth(AINativeArguments(count, arguments).Index(0));
    return 0;
}

int32_t GetSpectrumWidth(int32_t, const LumoX::AIVariable*, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    out.Unsigned(Device().GetSpectrumWidth());
    return out.Count();
}

// A table handle that does not resolve answers false, as an analyzer that
// is off does.
int32_t GetSpectrumLevels(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // The levels go into the table the script passes, and the boolean is the sole result. Nothing
    // here empties the table first, so a script that reuses one has to deal with its earlier
    // content itself.
    out.Boolean(MicrophoneAPI::AppendSpectrumLevels(in.HandleAs<AIVariable::Table>(0, AIScriptHost::kHandleTable)));
    return out.Count();
}

int32_t SetRecordingQuality(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    // Read as a number, so a fractional quality is kept, unlike the rate, which is read as an
    // index.
    Device().SetRecordingQuality(AINativeArguments(count, arguments).Number(0));
    return 0;
}

int32_t StartRecordingAsMusic(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    // The name as the caller gave it: no model path in front.
    out.Boolean(Device().StartRecordingAsMusic(AINativeArguments(count, arguments).ReadString(0)));
    return out.Count();
}

// stopRecording and stopDiffusion: one operation ends either.
int32_t StopRecording(int32_t, const LumoX::AIVariable*, LumoX::AIVariable*)
{
    Device().StopRecording();
    return 0;
}

// The call names no users. Those are kept in the diffusion list, which the natives below edit and
// read.
int32_t StartDiffusion(int32_t, const LumoX::AIVariable*, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    out.Boolean(Device().StartDiffusion());
    return out.Count();
}

// Users are given by their number, the same kind of value that GetDiffusionListUserIDAt hands out,
// so an ID read from the list can be passed straight back.
int32_t AddUserToDiffusionList(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    out.Boolean(MicrophoneAPI::AddUserToDiffusionList(AINativeArguments(count, arguments).Index(0)));
    return out.Count();
}

// Writes no result, so the script is not told whether the user was in the list.
// IsUserInDiffusionList answers that before the call.
int32_t RemoveUserFromDiffusionList(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    MicrophoneAPI::RemoveUserFromDiffusionList(AINativeArguments(count, arguments).Index(0));
    return 0;
}

int32_t IsUserInDiffusionList(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    out.Boolean(MicrophoneAPI::IsUserInDiffusionList(AINativeArguments(count, arguments).Index(0)));
    return out.Count();
}

int32_t EmptyDiffusionList(int32_t, const LumoX::AIVariable*, LumoX::AIVariable*)
{
    MicrophoneAPI::EmptyDiffusionList();
    return 0;
}

// Meant to be used with GetDiffusionListUserIDAt: the count gives the range of positions to ask
// for.
int32_t GetDiffusionListUserCount(int32_t, const LumoX::AIVariable*, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    out.Unsigned(MicrophoneAPI::GetDiffusionListUserCount());
    return out.Count();
}

int32_t GetDiffusionListUserIDAt(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    // The start value is not seen by the script: the ID is written out after a successful lookup
    // and nil otherwise. An ID of 0 thus stays distinct from a position without a user.
    uint32_t userID = 0;
    if (MicrophoneAPI::GetDiffusionListUserIDAt(AINativeArguments(count, arguments).Index(0), userID))
        out.Unsigned(userID);
    else
        out.Nil();
    return out.Count();
}

// StopRecording is entered twice, for stopRecording and for stopDiffusion, so the table has 18
// rows for 17 functions. A change to that native affects both script calls.
const AINativeEntry kEntries[] = {
    {kSlot_microphone_setRate, &SetRate},
    {kSlot_microphone_enable, &Enable},
    {kSlot_microphone_getActivityLevel, &GetActivityLevel},
    {kSlot_microphone_enableSpectrumAnalyzer, &EnableSpectrumAnalyzer},
    {kSlot_microphone_setSpectrumWidth, &SetSpectrumWidth},
    {kSlot_microphone_getSpectrumWidth, &GetSpectrumWidth},
    {kSlot_microphone_getSpectrumLevels, &GetSpectrumLevels},
    {kSlot_microphone_setRecordingQuality, &SetRecordingQuality},
    {kSlot_microphone_startRecordingAsMusic, &StartRecordingAsMusic},
    {kSlot_microphone_stopRecording, &StopRecording},
    {kSlot_microphone_startDiffusion, &StartDiffusion},
    {kSlot_microphone_stopDiffusion, &StopRecording},
    {kSlot_microphone_addUserToDiffusionList, &AddUserToDiffusionList},
    {kSlot_microphone_removeUserFromDiffusionList, &RemoveUserFromDiffusionList},
    {kSlot_microphone_isUserInDiffusionList, &IsUserInDiffusionList},
    {kSlot_microphone_emptyDiffusionList, &EmptyDiffusionList},
    {kSlot_microphone_getDiffusionListUserCount, &GetDiffusionListUserCount},
    {kSlot_microphone_getDiffusionListUserIDAt, &GetDiffusionListUserIDAt},
};

} // namespace MicrophoneNatives

// Lies outside MicrophoneNatives so that other code can reach the table, whose name kEntries is
// reused in the other packages.
AINativeEntryList GetNativesMicrophone() { return MakeNativeEntryList(MicrophoneNatives::kEntries); }

} // namespace EngineCore
} // namespace Orrery
