#include "GFXRenderTarget.h"

#include "EngineCore/LowLevel/Core/Log.h"

namespace Orrery {
namespace EngineCore {

GFXRenderTarget::~GFXRenderTarget() = default;

void GFXRenderTarget::Release()
{
    if (DropReference())
        Destroy(this);
}

void GFXRenderTarget::EnableOffscreenRendering(bool enabled)
{
    m_offscreen = enabled;
    if (enabled)
        Log::MessageF(kLogCategoryRendering, "Enabled offscreen rendering : %dx%d", static_cast<int>(m_offscreenWidth),
                      static_cast<int>(m_offscreenHeight));
}

} // namespace EngineCore
} // namespace Orrery
