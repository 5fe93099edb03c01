// The display queries the graphics device declares and this host answers:
// one mode, the current one, and no full-screen switching (the window is
// the screen).
#include "HostGLContext.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"

namespace Orrery {
namespace EngineCore {

int GFXDevice::GetCurrentDisplayMode(DisplayMode& mode) const
{
    const GFXRenderTarget* target = GetDefaultRenderTarget();
    const GFXDeviceContext* window = target ? target->GetWindowContext() : nullptr;
    if (window)
    {
        mode.width = window->GetSurfaceWidth();
        mode.height = window->GetSurfaceHeight();
        mode.pixelsPerInch = GetScreenDensity();
        return 1;
    }
    // Without a window context the target's own size stands for it.
    mode.width = target ? target->GetWidth() : GetScreenWidth();
    mode.height = target ? target->GetHeight() : GetScreenHeight();
    mode.pixelsPerInch = target ? GetScreenDensity() : GetScreenPPI();
    return 1;
}

uint32_t GFXDevice::GetScreenWidth() { return Platform::HostGLContext::GetScreenWidth(); }

uint32_t GFXDevice::GetScreenHeight() { return Platform::HostGLContext::GetScreenHeight(); }

bool GFXDevice::GetScreenScale(float& scale)
{
    scale = Platform::HostGLContext::GetScreenScale();
    return true;
}

int GFXDevice::GetDisplayModes(DisplayModeArray& modes) const
{
    modes.RemoveAll(false);
    DisplayMode mode{};
    GetCurrentDisplayMode(mode);
    modes.Add(mode);
    return modes.GetCount() != 0 ? 1 : 0;
}

int GFXDevice::EnterFullScreen(uint16_t, uint16_t) { return 0; }

int GFXDevice::LeaveFullScreen() { return 0; }

} // namespace EngineCore
} // namespace Orrery
