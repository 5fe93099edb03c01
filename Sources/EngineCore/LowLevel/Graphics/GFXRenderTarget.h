// A surface the graphics device draws into: the application window, with its
// relative viewport. Graphics resource layer; reference counted: the device
// holds its current target, the Kernel its main render target.
#pragma once

#include "EngineCore/LowLevel/Core/RefCounter.h"

#include <cstdint>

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

    // Settings the game options write; the passes that use them come with the
    // back-ends.
    bool IsBloomEnabled() const { return m_bloom; }
    void SetBloomEnabled(bool enabled) { m_bloom = enabled; }
    // Enabling logs the offscreen buffer size.
    void EnableOffscreenRendering(bool enabled);
    bool IsOffscreenRenderingEnabled() const { return m_offscreen; }
    uint16_t GetOffscreenWidth() const { return m_offscreenWidth; }
    uint16_t GetOffscreenHeight() const { return m_offscreenHeight; }
    void SetOffscreenWidth(uint16_t width) { m_offscreenWidth = width; }
    void SetOffscreenHeight(uint16_t height) { m_offscreenHeight = height; }
    bool IsBlitToScreenEnabled() const { return m_blitToScreen; }
    void SetBlitToScreenEnabled(bool enabled) { m_blitToScreen = enabled; }

private:
    Viewport m_viewport{0.0f, 0.0f, 1.0f, 1.0f};
    bool m_bloom = false;
    bool m_offscreen = false;
    bool m_blitToScreen = false;
    uint16_t m_offscreenWidth = 0;
    uint16_t m_offscreenHeight = 0;
};

} // namespace EngineCore
} // namespace Orrery
