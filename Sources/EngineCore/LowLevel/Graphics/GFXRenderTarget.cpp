#include "GFXRenderTarget.h"

namespace Orrery {
namespace EngineCore {

GFXRenderTarget::~GFXRenderTarget() = default;

void GFXRenderTarget::Release()
{
    if (DropReference())
        Destroy(this);
}

} // namespace EngineCore
} // namespace Orrery
