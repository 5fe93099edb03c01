// The script package "video". Script API layer; one static instance, listed
// by the AIScriptAPI and registered into Lua by each game's script host. Its
// entry tables are generated from Manifests/video.api. Main thread.
#pragma once

#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

// The package's work without Lua, shared by the Lua binding and the
// natives. All act on the Kernel's video device and do nothing without one.
namespace VideoAPI {

uint32_t GetCaptureDeviceCount();
// Null for a negative index or one at or beyond the count.
const char* GetCaptureDeviceNameAt(int32_t index);
// Kept as a byte; ignored while a capture runs.
void SetActiveCaptureDevice(int32_t index);
// The loaded pixel map of that name as given (no model folders); false,
// starting nothing, when there is none.
bool StartCaptureToPixelMap(const String& name);
// Drops the pixel-map target; the camera keeps running for camera views.
void StopCapture();
// The running capture's frame size; 0 while none runs.
uint32_t GetCaptureWidth();
uint32_t GetCaptureHeight();
bool GetCaptureHorizontalFlip();
void SetCaptureHorizontalFlip(bool flip);
// Requests for the next start: sides capped at 1024, the rate at 60 (the
// device keeps 0 as 1).
void SetCaptureWidth(uint32_t width);
void SetCaptureHeight(uint32_t height);
void SetCaptureRate(uint32_t rate);

} // namespace VideoAPI

class AIScriptAPI_Video : public ScriptAPIPackage
{
public:
    static AIScriptAPI_Video& GetInstance();

    const char* GetName() const override { return "video"; }
    uint32_t GetFunctionCount() const override;
    uint32_t GetConstantCount() const override;
    // Null beyond the counts.
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override;
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override;

private:
    AIScriptAPI_Video() = default;
};

} // namespace EngineCore
} // namespace Orrery
