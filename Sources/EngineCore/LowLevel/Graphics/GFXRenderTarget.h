// A surface the graphics device draws into: the application window, with its
// relative viewport. Graphics resource layer; reference counted: the device
// holds its current target, the Kernel its main render target.
#pragma once

#include "EngineCore/LowLevel/Core/RefCounter.h"

namespace Orrery {
namespace EngineCore {

class GFXRenderTarget : public RefCounter
{
public:
    // Fractions of the target; left x, bottom y, width, height.
    struct Viewport
    {
        float x, y, width, height;
    };

    GFXRenderTarget() = default;
    ~GFXRenderTarget() override;
    // The last reference destroys the target and frees its Memory block.
    void Release() override;

    const Viewport& GetViewport() const { return m_viewport; }
    void SetViewport(const Viewport& viewport) { m_viewport = viewport; }

    // No antialiasing pass exists on this platform.
    void ApplyAntialiasingFilter() {}

private:
    Viewport m_viewport{0.0f, 0.0f, 1.0f, 1.0f};
};

} // namespace EngineCore
} // namespace Orrery
