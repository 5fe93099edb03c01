// The pixel viewport, scissor and aspect of whatever is being drawn into,
// written as requested states of the current context. Both back-ends share
// it; nothing here talks to the driver.
#include "GFXDevice.h"

#include "GFXDeviceContext.h"

#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <cmath>
#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
const float kSmallestSize = 1e-6f;
// Height over width ratios below this become 1 in ComputeViewport, which also keeps the inverted
// ratio at 100 or less.
const float kSmallestAspect = 0.01f;

float InverseOf(float size) { return std::fabs(size) < kSmallestSize ? 0.0f : 1.0f / size; }

// Float to a 16-bit pixel count by truncation; NaN and negatives give 0.
uint16_t ToPixels(float value)
{
    // Written as a negated test because NaN fails every comparison: value <= 0 would let it
    // through to the cast, which is undefined for NaN.
    if (!(value > 0.0f))
        return 0;
    return value >= 65535.0f ? 65535 : static_cast<uint16_t>(value);
}

// No upper cap here: the caller adds a 16-bit origin to at most a 16-bit size, so the sum fits
// easily.
uint32_t ToUnsigned(float value) { return value > 0.0f ? static_cast<uint32_t>(value) : 0; }

// NaN fails both tests and comes back unchanged; ToUnsigned then turns the edge computed from it
// into 0.
float ClampUnit(float value) { return value < -1.0f ? -1.0f : (value > 1.0f ? 1.0f : value); }
} // namespace

// Expects width, height, relative, aspectFactor and rotation to be filled in already; the rest is
// derived from them. A 1920x1080 surface with relative {0.5, 0, 0.5, 1} gives pixels {960, 0, 960,
// 1080}.
void GFXDevice::ComputeViewport(ViewportMemo& memo)
{
    const float w = static_cast<float>(memo.width), h = static_cast<float>(memo.height);
    const float* relative = memo.relative;
    const float pixelWidth = w * relative[2], pixelHeight = h * relative[3];
    memo.pixels[0] = ToPixels(w * relative[0]);
    memo.pixels[1] = ToPixels(h * relative[1]);
    memo.pixels[2] = ToPixels(pixelWidth);
    memo.pixels[3] = ToPixels(pixelHeight);
    for (int k = 0; k < 4; ++k)
        memo.words[k] = memo.pixels[k];
    // Sizes and inverses follow the truncated pixel counts, while the aspect below uses the
    // untruncated products: 101 * 0.5 gives a width of 50 and an inverse of 0.02.
    memo.widthFloat = memo.pixels[2];
    memo.heightFloat = memo.pixels[3];
    memo.inverseWidth = InverseOf(memo.pixels[2]);
    memo.inverseHeight = InverseOf(memo.pixels[3]);
    // Height over width: 1920x1080 with factor 1 gives 0.5625, or about 1.78 when rotated by 90
    // degrees either way. Zero, negative and NaN results fail the next test and end as 1.
    const float aspect = std::fabs(pixelWidth) < kSmallestSize ? 0.0f : memo.aspectFactor * pixelHeight / pixelWidth;
    if (aspect >= kSmallestAspect)
        memo.aspect = (memo.rotation == 90 || memo.rotation == -90) ? 1.0f / aspect : aspect;
    else
        memo.aspect = 1.0f;
}

void GFXDevice::SetupViewport(float aspectFactor, const float* clip)
{
    InputDatas& in = m_inputs;
    const GFXTexture* surface = static_cast<const GFXTexture*>(in.textureFBO[0]);
    if (!surface)
        surface = static_cast<const GFXTexture*>(in.textureFBO[1]);
    // boundFBO[0] counts only while boundFBO[1] is set. A texture found here overrides the render
    // target's size, but the relative rectangle still comes from the target.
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
    // Each draw sets the viewport up again, mostly from the same numbers.
    ViewportMemo& memo = m_viewportMemo;
    static_assert(sizeof(relative) == sizeof(memo.relative), "relative viewport layout");
    // Every input ComputeViewport reads must be compared here and copied below, or a stale result
    // is reused. Comparing bytes lets an unchanged NaN still match, where a float comparison would
    // recompute on each call.
    if (!memo.valid || memo.width != width || memo.height != height ||
        std::memcmp(memo.relative, &relative, sizeof(memo.relative)) != 0 ||
        std::memcmp(&memo.aspectFactor, &aspectFactor, sizeof(aspectFactor)) != 0 || memo.rotation != in.viewportRotation)
    {
        memo.width = width;
        memo.height = height;
        std::memcpy(memo.relative, &relative, sizeof(memo.relative));
        memo.aspectFactor = aspectFactor;
        memo.rotation = in.viewportRotation;
        ComputeViewport(memo);
        memo.valid = true;
    }
    in.viewportX = memo.pixels[0];
    in.viewportY = memo.pixels[1];
    in.viewportWidth = memo.pixels[2];
    in.viewportHeight = memo.pixels[3];
    in.viewportWidthFloat = memo.widthFloat;
    in.viewportHeightFloat = memo.heightFloat;
    in.inverseViewportWidth = memo.inverseWidth;
    in.inverseViewportHeight = memo.inverseHeight;
    in.viewportAspect = memo.aspect;

    // Without a clip rectangle the scissor equals the viewport.
    const uint32_t* scissor = memo.words;
    uint32_t clipped[4];
    if (clip)
    {
        // clip holds left, bottom, right and top in -1 to 1 across the viewport. With x 0 and
        // width 960, -0.5 and 0.5 give edges 240 and 720, so a width of 480. Each edge is
        // truncated before subtracting, so rectangles sharing an edge meet without a gap.
        const float x = in.viewportX, y = in.viewportY;
        const uint32_t left = ToUnsigned(x + (ClampUnit(clip[0]) + 1.0f) * 0.5f * in.viewportWidthFloat);
        const uint32_t bottom = ToUnsigned(y + (ClampUnit(clip[1]) + 1.0f) * 0.5f * in.viewportHeightFloat);
        const uint32_t right = ToUnsigned(x + (ClampUnit(clip[2]) + 1.0f) * 0.5f * in.viewportWidthFloat);
        const uint32_t top = ToUnsigned(y + (ClampUnit(clip[3]) + 1.0f) * 0.5f * in.viewportHeightFloat);
        // An inverted rectangle clips everything rather than wrapping.
        clipped[0] = left;
        clipped[1] = bottom;
        clipped[2] = right > left ? right - left : 0;
        clipped[3] = top > bottom ? top - bottom : 0;
        scissor = clipped;
    }
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (context)
    {
        // Mostly what the last draw requested already.
        static_assert(GFXDeviceContext::kViewportHeight == GFXDeviceContext::kViewportX + 3 &&
                          GFXDeviceContext::kScissorHeight == GFXDeviceContext::kScissorX + 3,
                      "viewport and scissor words run in order");
        context->SetStateRun(GFXDeviceContext::kViewportX, memo.words);
        context->SetStateRun(GFXDeviceContext::kScissorX, scissor);
    }
}

} // namespace EngineCore
} // namespace Orrery
