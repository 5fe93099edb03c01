/*
 * Answers the graphics device's display-mode queries from the size of the kernel's main render
 * target. The mode list is that single current mode, so both queries agree.
 */
#include "ClientPlatform.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"

namespace Orrery {
namespace ClientCore {

using namespace EngineCore;

namespace {
const uint16_t kScreenPixelsPerInch = 96;
}

const char* const ClientPlatform::kEngineVersion = "2.2.0.3";

bool ClientPlatform::GetDisplayModes(const GFXDevice* device, DisplayModeArray& modes)
{
    modes.RemoveAll();
    DisplayMode mode;
    GetCurrentDisplayMode(device, mode);
    modes.Add(mode);
    // False only when the add left the array empty.
    return modes.GetCount() != 0;
}

bool ClientPlatform::GetCurrentDisplayMode(const GFXDevice*, DisplayMode& mode)
{
    // Zeroed first, because true is returned without a screen too: the 0 x 0 size is what tells.
    mode = DisplayMode{0, 0, 0};
    // The screen is the surface the host made for the main render target.
    GFXRenderTarget* screen = Kernel::GetInstance()->GetMainRenderTarget();
    if (!screen)
        return true;
    mode.width = static_cast<uint16_t>(screen->GetWidth());
    mode.height = static_cast<uint16_t>(screen->GetHeight());
    mode.pixelsPerInch = kScreenPixelsPerInch;
    return true;
}

} // namespace ClientCore
} // namespace Orrery
