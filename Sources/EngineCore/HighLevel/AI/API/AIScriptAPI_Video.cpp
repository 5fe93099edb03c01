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

namespace VideoPackage {

const uint32_t kMaxCaptureSide = 1024;
const uint32_t kMaxCaptureRate = 60;

VIDDevice* Device() { return Kernel::GetInstance()->GetVIDDevice(); }

// A number truncated into 0..bound: negative numbers and NaN give 0.
uint32_t ReadClamped(lua_State* state, int slot, uint32_t bound) { return std::min(ReadIndex(state, slot), bound); }

template <typename Action>
int WithDevice(lua_State* state, Action action)
{
    LuaStackCheck check(state);
    if (VIDDevice* video = Device())
        action(*video);
    return check.Return(0);
}

// The running capture's frame width or height; 0 while none runs.
int ReturnCaptureSide(lua_State* state, bool width)
{
    LuaStackCheck check(state);
    uint16_t w = 0, h = 0;
    if (VIDDevice* video = Device())
        video->GetCaptureSize(w, h);
    PushUnsigned(state, width ? w : h);
    return check.Return(1);
}

// video.getCaptureDeviceCount ( )
int GetCaptureDeviceCount(lua_State* state)
{
    LuaStackCheck check(state);
    VIDDevice* video = Device();
    PushUnsigned(state, video ? video->GetCaptureDeviceCount() : 0u);
    return check.Return(1);
}

// video.getCaptureDeviceNameAt ( nIndex ): nil where no device is.
int GetCaptureDeviceNameAt(lua_State* state)
{
    LuaStackCheck check(state);
    VIDDevice* video = Device();
    const int32_t index = ReadInteger(state, 1);
    const char* name = video && index >= 0 ? video->GetCaptureDeviceNameAt(static_cast<uint32_t>(index)) : nullptr;
    if (name)
        PushText(state, name);
    else
        lua_pushnil(state);
    return check.Return(1);
}

// video.setActiveCaptureDevice ( nIndex ): kept as a byte; ignored while capturing.
int SetActiveCaptureDevice(lua_State* state)
{
    return WithDevice(state, [state](VIDDevice& video) {
        video.SetActiveCaptureDevice(static_cast<uint8_t>(ReadInteger(state, 1)));
    });
}

// video.startCaptureToPixelMap ( sPixelMapName ): the name as it is, without
// the model's folders.
int StartCaptureToPixelMap(lua_State* state)
{
    LuaStackCheck check(state);
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    VIDDevice* video = Device();
    Resource* map = factory ? factory->GetResource(kResourceTypePixelMap, ReadString(state, 1), String(), false)
                            : nullptr;
    const bool started = map && video && video->StartCaptureToPixelMap(static_cast<GFXPixelMap*>(map));
    if (map)
        map->Release();
    PushBoolean(state, started);
    return check.Return(1);
}

// video.stopCapture ( ): the camera keeps running for camera views.
int StopCapture(lua_State* state)
{
    return WithDevice(state, [](VIDDevice& video) { video.StopCaptureToPixelMap(); });
}

// video.getCaptureWidth ( )
int GetCaptureWidth(lua_State* state) { return ReturnCaptureSide(state, true); }

// video.getCaptureHeight ( )
int GetCaptureHeight(lua_State* state) { return ReturnCaptureSide(state, false); }

// video.getCaptureHorizontalFlip ( )
int GetCaptureHorizontalFlip(lua_State* state)
{
    LuaStackCheck check(state);
    VIDDevice* video = Device();
    PushBoolean(state, video && video->GetCaptureHorizontalFlip());
    return check.Return(1);
}

// video.setCaptureWidth ( nWidth ): for the next capture start.
int SetCaptureWidth(lua_State* state)
{
    return WithDevice(state, [state](VIDDevice& video) {
        video.SetCaptureWidth(static_cast<uint16_t>(ReadClamped(state, 1, kMaxCaptureSide)));
    });
}

// video.setCaptureHeight ( nHeight )
int SetCaptureHeight(lua_State* state)
{
    return WithDevice(state, [state](VIDDevice& video) {
        video.SetCaptureHeight(static_cast<uint16_t>(ReadClamped(state, 1, kMaxCaptureSide)));
    });
}

// video.setCaptureRate ( nRate ): frames per second, 0 kept as 1 by the device.
int SetCaptureRate(lua_State* state)
{
    return WithDevice(state, [state](VIDDevice& video) {
        video.SetCaptureRate(static_cast<uint8_t>(ReadClamped(state, 1, kMaxCaptureRate)));
    });
}

// video.setCaptureHorizontalFlip ( bFlip )
int SetCaptureHorizontalFlip(lua_State* state)
{
    return WithDevice(state, [state](VIDDevice& video) { video.SetCaptureHorizontalFlip(ReadBoolean(state, 1)); });
}

} // namespace VideoPackage

#include "Generated/AIScriptAPI_VideoTable.inc"

} // namespace EngineCore
} // namespace Orrery
