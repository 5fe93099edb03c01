#include "HUDTree.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {

// The tree holds no components, actions or timers yet.
void HUDTree::Clear(bool) {}

void HUDTree::SetViewport(const float* rectangle)
{
    m_hasViewport = rectangle != nullptr;
    m_aspectRatio = 1.0f;
    if (!rectangle)
        return;
    std::memcpy(m_viewport, rectangle, sizeof(m_viewport));
    Kernel* kernel = Kernel::GetInstance();
    GFXRenderTarget* target = kernel->GetMainRenderTarget();
    if (!target)
        return;
    // A quarter turn shows the target's height across the screen.
    GFXDevice* device = kernel->GetGFXDevice();
    int16_t rotation = device ? device->GetRotationAngle() : 0;
    bool quarterTurn = rotation == 90 || rotation == -90;
    float width = m_viewport[2] * (quarterTurn ? target->GetHeight() : target->GetWidth());
    float height = m_viewport[3] * (quarterTurn ? target->GetWidth() : target->GetHeight());
    if (width > 0.0f && height > 0.0f)
        m_aspectRatio = width / height;
}

} // namespace EngineCore
} // namespace Orrery
