// The arithmetic of the renderer's view variants: render-map viewports and
// aspect scales, stereo eye viewports and lens values, the letterbox of
// full-screen movies. Rendering layer; pure functions of their arguments,
// so that the frame code and its tests share them.
#pragma once

#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"

#include <cmath>
#include <cstdint>

namespace Orrery {
namespace EngineCore {
namespace RendererFrameMath {

// 0 for a divisor whose magnitude is below 1e-6.
inline float SafeReciprocal(float value)
{
    return std::fabs(value) < 1e-6f ? 0.0f : 1.0f / value;
}

// What a camera draws a render map with: the target's viewport, its
// aspect-ratio scale and its projection offset.
struct RenderMapView
{
    GFXRenderTarget::Viewport viewport;
    float aspectRatioScale;
    float projectionOffset;
};

// Through a framebuffer the map takes the whole viewport and the scale
// corrects the target's aspect to the map's; by copy the map takes the
// corner of the target its size covers.
inline RenderMapView ComputeRenderMapView(const RenderMapView& saved, bool framebuffer, uint32_t textureWidth,
                                          uint32_t textureHeight, uint32_t targetWidth, uint32_t targetHeight)
{
    const float textureAspect = static_cast<float>(textureWidth) * SafeReciprocal(static_cast<float>(textureHeight));
    const float targetAspect = static_cast<float>(targetWidth) * SafeReciprocal(static_cast<float>(targetHeight));
    RenderMapView view{{0.0f, 0.0f, 1.0f, 1.0f}, saved.aspectRatioScale, 0.0f};
    if (framebuffer)
    {
        view.aspectRatioScale = saved.aspectRatioScale * targetAspect * SafeReciprocal(textureAspect);
        return view;
    }
    const float w = static_cast<float>(textureWidth) * SafeReciprocal(static_cast<float>(targetWidth));
    const float h = static_cast<float>(textureHeight) * SafeReciprocal(static_cast<float>(targetHeight));
    view.viewport.width = w < 1.0f ? w : 1.0f;
    view.viewport.height = h < 1.0f ? h : 1.0f;
    view.aspectRatioScale = saved.aspectRatioScale * SafeReciprocal(textureAspect);
    return view;
}

// Half-width eyes squeeze the aspect, half-height ones stretch it.
inline float StereoAspectFactor(uint8_t mode)
{
    return mode == 1 ? 0.5f : (mode == 2 ? 2.0f : 1.0f);
}

// eye 1 left, 2 right; interleaved modes keep the view's viewport.
inline GFXRenderTarget::Viewport StereoEyeViewport(uint8_t mode, uint8_t eye, const GFXRenderTarget::Viewport& view)
{
    const bool left = eye == 1;
    if (mode == 1 || mode == 5)
        return {left ? 0.0f : 0.5f, 0.0f, 0.5f, 1.0f};
    if (mode == 2 || mode == 6)
        return {0.0f, left ? 0.5f : 0.0f, 1.0f, 0.5f};
    return view;
}

// Lens values of one eye: coefficients 0-3, screen centre, lens centre,
// input scale, output scale.
inline void FillStereoLens(float* lens, uint8_t eye, const float distortion[4], const float centerOffset[2],
                           const float scale[2])
{
    const bool left = eye == 1;
    for (int i = 0; i < 4; ++i)
        lens[i] = distortion[i];
    lens[4] = left ? 0.25f : 0.75f;
    lens[5] = 0.5f;
    lens[6] = left ? 0.25f + 0.25f * centerOffset[0] : 0.75f - 0.25f * centerOffset[0];
    lens[7] = left ? 0.5f + 0.5f * centerOffset[1] : 0.5f - 0.5f * centerOffset[1];
    lens[8] = 4.0f;
    lens[9] = 2.0f;
    lens[10] = 0.25f * scale[0];
    lens[11] = 0.5f * scale[1];
}

// Half extents (x, y) in HUD space of a picture of the aspect centred on a
// target of the aspect, with the device's pixel aspect.
inline void ComputeLetterbox(float pictureAspect, float targetAspect, float pixelAspect, float& halfX, float& halfY)
{
    halfX = halfY = 1.0f;
    if (pictureAspect > targetAspect)
        halfY = targetAspect * SafeReciprocal(pictureAspect) * pixelAspect;
    else if (pictureAspect < targetAspect)
        halfX = pictureAspect * SafeReciprocal(targetAspect) * SafeReciprocal(pixelAspect);
}

} // namespace RendererFrameMath
} // namespace EngineCore
} // namespace Orrery
