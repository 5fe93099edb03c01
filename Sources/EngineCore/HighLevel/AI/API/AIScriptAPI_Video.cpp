/*
 * Lets Lua scripts and native callers drive camera capture into a pixel map through the Kernel's
 * video device. A script call enters a VideoPackage binding, which reads its arguments from the
 * Lua stack, calls the VideoAPI routine of the same name and pushes the result, if there is one.
 * The VideoAPI routines know nothing of Lua; they hold no state of their own and fetch the device
 * anew on each call. The generated table is included after the bindings and inside the same
 * namespace, so it can refer to them.
 */
#include "AIScriptAPI_Video.h"

#include "AIScriptAPIBinding.h"

#include "EngineCore/HighLevel/Scripting/LuaStackCheck.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Video/VIDDevice.h"

#include <lua.h>

#include <algorithm>

namespace Orrery {
namespace EngineCore {

using namespace AIScriptAPIBinding;

namespace VideoAPI {

namespace {
const uint32_t kMaxCaptureSide = 1024;
const uint32_t kMaxCaptureRate = 60;

// May be null, so each caller tests the pointer before using it.
VIDDevice* Device() { return Kernel::GetInstance()->GetVIDDevice(); }

// Zeroes both sides first because the callers pass uninitialised locals; without a device they
// then read 0 rather than garbage.
void CaptureSize(uint16_t& width, uint16_t& height)
{
    width = height = 0;
    if (VIDDevice* video = Device())
        video->GetCaptureSize(width, height);
}
} // namespace

uint32_t GetCaptureDeviceCount()
{
    const VIDDevice* video = Device();
    return video ? video->GetCaptureDeviceCount() : 0u;
}

const char* GetCaptureDeviceNameAt(int32_t index)
{
    const VIDDevice* video = Device();
    // The sign test must come before the cast, since -1 would turn into the unsigned index
    // 4294967295.
    return video && index >= 0 ? video->GetCaptureDeviceNameAt(static_cast<uint32_t>(index)) : nullptr;
}

void SetActiveCaptureDevice(int32_t index)
{
    if (VIDDevice* video = Device())
        video->SetActiveCaptureDevice(static_cast<uint8_t>(index));
}

bool StartCaptureToPixelMap(const String& name)
{
    VIDDevice* video = Device();
    Resource* map = GetResourceByName(name, kResourceTypePixelMap);
    // The downcast relies on the lookup having asked for the pixel map type. The result is stored
    // before the release below, so our reference keeps the map alive throughout the device's call,
    // and it is given back whether or not the capture started.
    const bool started = map && video && video->StartCaptureToPixelMap(static_cast<GFXPixelMap*>(map));
    // The device holds its own reference.
    if (map)
        map->Release();
    return started;
}

void StopCapture()
{
    if (VIDDevice* video = Device())
        video->StopCaptureToPixelMap();
}

uint32_t GetCaptureWidth()
{
    uint16_t width, height;
    CaptureSize(width, height);
    return width;
}

uint32_t GetCaptureHeight()
{
    uint16_t width, height;
    CaptureSize(width, height);
    return height;
}

bool GetCaptureHorizontalFlip()
{
    const VIDDevice* video = Device();
    // False means either no flip or no device; the caller cannot tell them apart.
    return video && video->GetCaptureHorizontalFlip();
}

void SetCaptureHorizontalFlip(bool flip)
{
    if (VIDDevice* video = Device())
        video->SetCaptureHorizontalFlip(flip);
}

void SetCaptureWidth(uint32_t width)
{
    // The cap is applied before the narrowing: a width of 70000 becomes 1024, whereas the cast
    // alone would wrap it to 4464.
    if (VIDDevice* video = Device())
        video->SetCaptureWidth(static_cast<uint16_t>(std::min(width, kMaxCaptureSide)));
}

void SetCaptureHeight(uint32_t height)
{
    if (VIDDevice* video = Device())
        video->SetCaptureHeight(static_cast<uint16_t>(std::min(height, kMaxCaptureSide)));
}

void SetCaptureRate(uint32_t rate)
{
    // Capped while still 32 bits wide, as for the sides: 300 gives 60, not the 44 that a bare cast
    // to a byte would leave.
    if (VIDDevice* video = Device())
        video->SetCaptureRate(static_cast<uint8_t>(std::min(rate, kMaxCaptureRate)));
}

} // namespace VideoAPI

namespace VideoPackage {

// Shared tail of the bindings that take no arguments and return one number.
int ReturnUnsigned(lua_State* state, uint32_t value)
{
    LuaStackCheck check(state);
    PushUnsigned(state, value);
    return check.Return(1);
}

// video.getCaptureDeviceCount ( )
int GetCaptureDeviceCount(lua_State* state) { return ReturnUnsigned(state, VideoAPI::GetCaptureDeviceCount()); }

// video.getCaptureDeviceNameAt ( nIndex ): nil where no device is.
int GetCaptureDeviceNameAt(lua_State* state)
{
    LuaStackCheck check(state);
    // Either branch pushes exactly one value, which the count of 1 returned below depends on.
    if (const char* name = VideoAPI::GetCaptureDeviceNameAt(ReadInteger(state, 1)))
        PushText(state, name);
    else
        lua_pushnil(state);
    return check.Return(1);
}

// video.setActiveCaptureDevice ( nIndex )
int SetActiveCaptureDevice(lua_State* state)
{
    // Nothing is pushed, so the binding reports 0 results; the other setters follow the same
    // pattern.
    VideoAPI::SetActiveCaptureDevice(ReadInteger(state, 1));
    return 0;
}

// video.startCaptureToPixelMap ( sPixelMapName )
int StartCaptureToPixelMap(lua_State* state)
{
    LuaStackCheck check(state);
    const bool started = VideoAPI::StartCaptureToPixelMap(ReadString(state, 1));
    PushBoolean(state, started);
    return check.Return(1);
}

// video.stopCapture ( )
int StopCapture(lua_State*)
{
    VideoAPI::StopCapture();
    return 0;
}

// video.getCaptureWidth ( )
int GetCaptureWidth(lua_State* state) { return ReturnUnsigned(state, VideoAPI::GetCaptureWidth()); }

// video.getCaptureHeight ( )
int GetCaptureHeight(lua_State* state) { return ReturnUnsigned(state, VideoAPI::GetCaptureHeight()); }

// video.getCaptureHorizontalFlip ( )
int GetCaptureHorizontalFlip(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, VideoAPI::GetCaptureHorizontalFlip());
    return check.Return(1);
}

// video.setCaptureWidth ( nWidth )
int SetCaptureWidth(lua_State* state)
{
    VideoAPI::SetCaptureWidth(ReadIndex(state, 1));
    return 0;
}

// video.setCaptureHeight ( nHeight )
int SetCaptureHeight(lua_State* state)
{
    VideoAPI::SetCaptureHeight(ReadIndex(state, 1));
    return 0;
}

// video.setCaptureRate ( nRate )
int SetCaptureRate(lua_State* state)
{
    VideoAPI::SetCaptureRate(ReadIndex(state, 1));
    return 0;
}

// video.setCaptureHorizontalFlip ( bFlip )
int SetCaptureHorizontalFlip(lua_State* state)
{
    VideoAPI::SetCaptureHorizontalFlip(ReadBoolean(state, 1));
    return 0;
}

} // namespace VideoPackage

#include "Generated/AIScriptAPI_VideoTable.inc"

} // namespace EngineCore
} // namespace Orrery
