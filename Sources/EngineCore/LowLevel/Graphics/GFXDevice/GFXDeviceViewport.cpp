// The pixel viewport, scissor and aspect of whatever is being drawn into,
// written as requested states of the current context. Both back-ends share
// it; nothing here talks to the driver.
#include "GFXDevice.h"

#include "GFXDeviceContext.h"

#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <cmath>

namespace Orrery {
namespace EngineCore {

namespace {
const float kSmallestSize = 1e-6f;
const float kSmallestAspect = 0.01f;

float InverseOf(float size) { return std::fabs(size) < kSmallestSize ? 0.0f : 1.0f / size; }

// Float to a 16-bit pixel count by truncation; NaN and negatives give 0.
uint16_t ToPixels(float value)
{
    if (!(value > 0.0f))
        return 0;
    return value >= 65535.0f ? 65535 : static_cast<uint16_t>(value);
}

uint32_t ToUnsigned(float value) { return value > 0.0f ? static_cast<uint32_t>(value) : 0; }

float ClampUnit(float value) { return value < -1.0f ? -1.0f : (value > 1.0f ? 1.0f : value); }
} // namespace

void GFXDevice::SetupViewport(float aspectFactor, const float* clip)
{
    InputDatas& in = m_inputs;
    const GFXTexture* surface = static_cast<const GFXTexture*>(in.textureFBO[0]);
    if (!surface)
        surface = static_cast<const GFXTexture*>(in.textureFBO[1]);
    if (!surface && in.boundFBO[1])
        surface = static_cast<const GFXTexture*>(in.boundFBO[0]);
    const GFXRenderTarget* target = m_currentRenderTarget;
    uint32_t width = surface ? surface->GetWidth() : (target ? target->GetWidth() : 0);
    uint32_t height = surface ? surface->GetHeight() : (target ? target->GetHeight() : 0);
    in.framebufferWidth = static_cast<uint16_t>(width);
    in.framebufferHeight = static_cast<uint16_t>(height);

    GFXRenderTarget::Viewport relative{0.0f, 0.0f, 1.0f, 1.0f};
    if (target)
        relative = target->GetViewport();
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const float pixelWidth = w * relative.width, pixelHeight = h * relative.height;
    in.viewportX = ToPixels(w * relative.x);
    in.viewportY = ToPixels(h * relative.y);
    in.viewportWidth = ToPixels(pixelWidth);
    in.viewportHeight = ToPixels(pixelHeight);
    in.viewportWidthFloat = in.viewportWidth;
    in.viewportHeightFloat = in.viewportHeight;
    in.inverseViewportWidth = InverseOf(in.viewportWidthFloat);
    in.inverseViewportHeight = InverseOf(in.viewportHeightFloat);

    uint32_t scissor[4] = {in.viewportX, in.viewportY, in.viewportWidth, in.viewportHeight};
    if (clip)
    {
        const float x = in.viewportX, y = in.viewportY;
        const uint32_t left = ToUnsigned(x + (ClampUnit(clip[0]) + 1.0f) * 0.5f * in.viewportWidthFloat);
        const uint32_t bottom = ToUnsigned(y + (ClampUnit(clip[1]) + 1.0f) * 0.5f * in.viewportHeightFloat);
        const uint32_t right = ToUnsigned(x + (ClampUnit(clip[2]) + 1.0f) * 0.5f * in.viewportWidthFloat);
        const uint32_t top = ToUnsigned(y + (ClampUnit(clip[3]) + 1.0f) * 0.5f * in.viewportHeightFloat);
        // An inverted rectangle clips everything rather than wrapping.
        scissor[0] = left;
        scissor[1] = bottom;
        scissor[2] = right > left ? right - left : 0;
        scissor[3] = top > bottom ? top - bottom : 0;
    }
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (context)
    {
        context->SetState(GFXDeviceContext::kViewportX, in.viewportX);
        context->SetState(GFXDeviceContext::kViewportY, in.viewportY);
        context->SetState(GFXDeviceContext::kViewportWidth, in.viewportWidth);
        context->SetState(GFXDeviceContext::kViewportHeight, in.viewportHeight);
        context->SetState(GFXDeviceContext::kScissorX, scissor[0]);
        context->SetState(GFXDeviceContext::kScissorY, scissor[1]);
        context->SetState(GFXDeviceContext::kScissorWidth, scissor[2]);
        context->SetState(GFXDeviceContext::kScissorHeight, scissor[3]);
    }

    const float aspect = std::fabs(pixelWidth) < kSmallestSize ? 0.0f : aspectFactor * pixelHeight / pixelWidth;
    if (aspect >= kSmallestAspect)
        in.viewportAspect = (in.viewportRotation == 90 || in.viewportRotation == -90) ? 1.0f / aspect : aspect;
    else
        in.viewportAspect = 1.0f;
}

} // namespace EngineCore
} // namespace Orrery
