// The natives of the script package "video": thin readers around the same
// engine routines as the Lua binding. None takes a handle.
#include "AINativeConventions.h"

#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Video.h"

namespace Orrery {
namespace EngineCore {

// Named, not anonymous: unity builds put packages into one file.
namespace VideoNatives {

// Unnamed parameters of this type below mark natives that ignore their arguments or write no
// results.
typedef LumoX::AIVariable Value;

// The getter is a template argument, so one body serves the device count, the width and the height
// without a runtime lookup.
template <uint32_t (*Getter)()>
int32_t GetUnsigned(int32_t, const Value*, Value* results)
{
    AINativeResults out(results);
    out.Unsigned(Getter());
    return out.Count();
}

// Sides and rates: toward zero, negative and NaN 0; the routine caps them.
template <void (*Setter)(uint32_t)>
int32_t SetUnsigned(int32_t count, const Value* arguments, Value*)
{
    Setter(AINativeArguments(count, arguments).Index(0));
    return 0;
}

// Reads a signed Integer and not an Index, so -1 reaches the routine as -1 and is not turned into
// device 0. A null name becomes nil, which a script can tell from an empty name.
int32_t GetCaptureDeviceNameAt(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    if (const char* name = VideoAPI::GetCaptureDeviceNameAt(AINativeArguments(count, arguments).Integer(0)))
        out.Text(name);
    else
        out.Nil();
    return out.Count();
}

// Signed for the same reason as in GetCaptureDeviceNameAt. No result tells the script whether the
// device was accepted.
int32_t SetActiveCaptureDevice(int32_t count, const Value* arguments, Value*)
{
    VideoAPI::SetActiveCaptureDevice(AINativeArguments(count, arguments).Integer(0));
    return 0;
}

// The boolean is the routine's own answer; the text is passed on unchecked.
int32_t StartCaptureToPixelMap(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    out.Boolean(VideoAPI::StartCaptureToPixelMap(AINativeArguments(count, arguments).ReadString(0)));
    return out.Count();
}

// Reads no arguments and writes no results, so calling it says nothing about whether a capture was
// running.
int32_t StopCapture(int32_t, const Value*, Value*)
{
    VideoAPI::StopCapture();
    return 0;
}

int32_t GetCaptureHorizontalFlip(int32_t, const Value*, Value* results)
{
    AINativeResults out(results);
    out.Boolean(VideoAPI::GetCaptureHorizontalFlip());
    return out.Count();
}

// Written out because SetUnsigned takes setters for whole numbers, while this one needs a boolean.
int32_t SetCaptureHorizontalFlip(int32_t count, const Value* arguments, Value*)
{
    VideoAPI::SetCaptureHorizontalFlip(AINativeArguments(count, arguments).Boolean(0));
    return 0;
}

// Width, height and rate share SetUnsigned and differ only in the template argument, so check it
// against the slot name.
const AINativeEntry kEntries[] = {
    {kSlot_video_getCaptureDeviceCount, &GetUnsigned<&VideoAPI::GetCaptureDeviceCount>},
    {kSlot_video_getCaptureDeviceNameAt, &GetCaptureDeviceNameAt},
    {kSlot_video_setActiveCaptureDevice, &SetActiveCaptureDevice},
    {kSlot_video_startCaptureToPixelMap, &StartCaptureToPixelMap},
    {kSlot_video_stopCapture, &StopCapture},
    {kSlot_video_getCaptureWidth, &GetUnsigned<&VideoAPI::GetCaptureWidth>},
    {kSlot_video_getCaptureHeight, &GetUnsigned<&VideoAPI::GetCaptureHeight>},
    {kSlot_video_getCaptureHorizontalFlip, &GetCaptureHorizontalFlip},
    {kSlot_video_setCaptureWidth, &SetUnsigned<&VideoAPI::SetCaptureWidth>},
    {kSlot_video_setCaptureHeight, &SetUnsigned<&VideoAPI::SetCaptureHeight>},
    {kSlot_video_setCaptureRate, &SetUnsigned<&VideoAPI::SetCaptureRate>},
    {kSlot_video_setCaptureHorizontalFlip, &SetCaptureHorizontalFlip},
};

} // namespace VideoNatives

// The array outlives the call, so the list may refer to it.
AINativeEntryList GetNativesVideo() { return MakeNativeEntryList(VideoNatives::kEntries); }

} // namespace EngineCore
} // namespace Orrery
