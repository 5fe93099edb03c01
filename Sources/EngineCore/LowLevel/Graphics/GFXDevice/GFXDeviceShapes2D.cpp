// Screen-space round rectangles and ellipses of the 2D overlay pass: a fan
// (filled) or line strip (outline) of rim points written into the 2D pool.
// Everything but the geometry is the rectangle's: texture stage, blending,
// program and colour. Clipping squeezes the rim into the clipped rectangle
// instead of cutting it; texture coordinates are planar over the box.
#include "GFXDevice.h"

#include "GFXDeviceContext.h"

#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cmath>

namespace Orrery {
namespace EngineCore {

namespace {
typedef GFXDeviceContext ShapeCtx;

const float kShapeSmallest = 1e-6f;
const float kShapePi = 3.14159265f;
const float kShapeTwoPi = 6.2831853f;
const uint8_t kShapeTriangleFan = 2;
const uint8_t kShapeLineStrip = 4;
const uint32_t kShapeCornerPoints = 9;
const uint32_t kShapeEllipseSegments = 32;
const uint32_t kShapeMostPoints = 40;
const uint32_t kShapeTexturedProgram = 40;
const uint32_t kShapeModulateProgram = 55;

float ClampShape(float value, float low, float high) { return value < low ? low : (value > high ? high : value); }
float ClampShapeFraction(float value) { return ClampShape(value, 0.0f, 1.0f); }

// Parabolic sine: within about 0.001 of the library's, without its cost.
float ShapeFastSin(float x)
{
    while (x > kShapePi)
        x -= kShapeTwoPi;
    const float y = (4.0f / kShapePi) * x - (4.0f / (kShapePi * kShapePi)) * x * std::fabs(x);
    return y + 0.225f * (y * std::fabs(y) - y);
}
float ShapeFastCos(float x) { return ShapeFastSin(x + kShapePi * 0.5f); }
} // namespace

// The clipped rectangle, its texture range and the points written so far.
struct GFXDevice::ShapeRim
{
    ShapeRim(const Vector2& lo, const Vector2& hi, const float (&clip)[4], const float (&uv)[4])
        : min(lo), max(hi), uOffset(uv[0]), vOffset(uv[1]), uScale(uv[2]), vScale(uv[3])
    {
        const float w = max.x - min.x, h = max.y - min.y;
        left = min.x + clip[0] * w, right = max.x - clip[1] * w;
        bottom = min.y + clip[3] * h, top = max.y - clip[2] * h;
        const float u0 = uOffset + clip[0] * uScale, u1 = uOffset + uScale * (1.0f - clip[1]);
        const float v0 = vOffset + clip[3] * vScale, v1 = vOffset + vScale * (1.0f - clip[2]);
        uLow = std::fmin(u0, u1), uHigh = std::fmax(u0, u1), vLow = std::fmin(v0, v1), vHigh = std::fmax(v0, v1);
    }
    // Planar coordinates from the unclamped point, then both clamped.
    void Add(float x, float y)
    {
        const float w = max.x - min.x, h = max.y - min.y;
        const float u = uOffset + uScale * (std::fabs(w) < kShapeSmallest ? 0.5f : (x - min.x) / w);
        const float v = vOffset + vScale * (std::fabs(h) < kShapeSmallest ? 0.5f : (y - min.y) / h);
        points[count][0] = ClampShape(x, left, right), points[count][1] = ClampShape(y, bottom, top);
        points[count][2] = ClampShape(u, uLow, uHigh), points[count][3] = ClampShape(v, vLow, vHigh);
        ++count;
    }
    void AddCentre() { Add((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f); }

    Vector2 min, max;
    float uOffset, vOffset, uScale, vScale;
    float left, right, bottom, top, uLow, uHigh, vLow, vHigh;
    float points[kShapeMostPoints][4] = {};
    uint32_t count = 0;
    float rotation = 0.0f;
};

int GFXDevice::DrawShapeRim(const ShapeRim& rim, bool filled, GFXColor color, int32_t blendMode, GFXTexture* texture,
                            int32_t clampU, int32_t clampV, int32_t filteringMode)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    InputDatas& in = m_inputs;
    in.model = std::fabs(rim.rotation) >= kShapeSmallest ? MakeOverlayRotation((rim.min + rim.max) * 0.5f, rim.rotation)
                                                          : Matrix44();
    SetRectangleTexture(texture, clampU, clampV, filteringMode);
    const bool opaque = blendMode == kOverlayBlendDefault && filled && GFXColorAlpha(color) == 255 &&
                        (!texture || !IsTranslucentPixelFormat(texture->GetFormat()));
    if (opaque)
    {
        context->SetState(ShapeCtx::kBlendEnable, 0);
        context->SetState(ShapeCtx::kAlphaTestEnable, 0);
    }
    else
        SetOverlayBlending(blendMode);
    if (!SelectOverlayProgram(blendMode == kOverlayBlendModulate ? kShapeModulateProgram : kShapeTexturedProgram))
        return 0;
    SetOverlayColor(ScaleOverlayColor(color));
    in.primitiveType = filled ? kShapeTriangleFan : kShapeLineStrip;
    LoadOverlayTransforms();
    uint32_t first = 0;
    if (!Lock2DPool(rim.count, first))
        return 1;
    for (uint32_t i = 0; i < rim.count; ++i)
        Write2DPoolVertex(i, rim.points[i][0], rim.points[i][1], &rim.points[i][2]);
    Draw2DPoolRange(first, rim.count);
    return 1;
}

int GFXDevice::DrawRoundRectangle2D(const Vector2& min, const Vector2& max, float rotation, int32_t filled,
                                    GFXColor color, int32_t blendMode, GFXTexture* texture, float clipLeft,
                                    float clipRight, float clipTop, float clipBottom, float uOffset, float vOffset,
                                    float uScale, float vScale, int32_t clampU, int32_t clampV, int32_t filteringMode,
                                    float cornerRadius)
{
    if (m_overlayObserver)
    {
        OverlayDrawRecord r = MakeOverlayShapeRecord(OverlayDrawRecord::kRoundRectangle, min, max, rotation, filled,
                                                     color, blendMode, texture, clipLeft, clipRight, clipTop,
                                                     clipBottom, uOffset, vOffset, uScale, vScale, clampU, clampV,
                                                     filteringMode);
        r.shape[0] = cornerRadius;
        ReportOverlayDraw(r);
    }
    const float w = max.x - min.x, h = max.y - min.y;
    if (!GFXDeviceContext::GetCurrent() || !(w >= kShapeSmallest) || !(h >= kShapeSmallest) ||
        !std::isfinite(w + h + min.x + min.y + rotation + cornerRadius))
        return 1;
    const float clip[4] = {ClampShapeFraction(clipLeft), ClampShapeFraction(clipRight), ClampShapeFraction(clipTop),
                           ClampShapeFraction(clipBottom)};
    const float uv[4] = {uOffset, vOffset, uScale, vScale};
    ShapeRim rim(min, max, clip, uv);
    rim.rotation = rotation;
    // Corners round equally in pixels: k is the viewport's height over width.
    const float k = m_inputs.viewportAspect;
    const float half = std::fmin(w * k, h) * 0.5f;
    float rx, ry;
    if (w > h)
        ry = std::fmin(cornerRadius, half), rx = ry * k;
    else
        rx = std::fmin(cornerRadius * k, half), ry = std::fabs(k) < kShapeSmallest ? 0.0f : rx / k;
    const float centres[4][2] = {{max.x - rx, max.y - ry}, {min.x + rx, max.y - ry}, {min.x + rx, min.y + ry},
                                 {max.x - rx, min.y + ry}};
    if (filled == 1)
        rim.AddCentre();
    for (uint32_t corner = 0; corner < 4; ++corner)
    {
        for (uint32_t i = 0; i < kShapeCornerPoints; ++i)
        {
            const float a = corner * kShapePi * 0.5f + i * kShapePi / 16.0f;
            rim.Add(centres[corner][0] + rx * ShapeFastCos(a), centres[corner][1] + ry * ShapeFastSin(a));
        }
    }
    rim.Add(max.x, max.y - ry);
    return DrawShapeRim(rim, filled == 1, color, blendMode, texture, clampU, clampV, filteringMode);
}

int GFXDevice::DrawEllipse2D(const Vector2& min, const Vector2& max, float rotation, int32_t filled, GFXColor color,
                             int32_t blendMode, GFXTexture* texture, float clipLeft, float clipRight, float clipTop,
                             float clipBottom, float uOffset, float vOffset, float uScale, float vScale,
                             int32_t clampU, int32_t clampV, int32_t filteringMode, float minAngle, float maxAngle)
{
    if (m_overlayObserver)
    {
        OverlayDrawRecord r = MakeOverlayShapeRecord(OverlayDrawRecord::kEllipse, min, max, rotation, filled, color,
                                                     blendMode, texture, clipLeft, clipRight, clipTop, clipBottom,
                                                     uOffset, vOffset, uScale, vScale, clampU, clampV, filteringMode);
        r.shape[0] = minAngle, r.shape[1] = maxAngle;
        ReportOverlayDraw(r);
    }
    if (!GFXDeviceContext::GetCurrent() ||
        !std::isfinite(min.x + min.y + max.x + max.y + rotation + minAngle + maxAngle))
        return 1;
    const float clip[4] = {ClampShapeFraction(clipLeft), ClampShapeFraction(clipRight), ClampShapeFraction(clipTop),
                           ClampShapeFraction(clipBottom)};
    const float uv[4] = {uOffset, vOffset, uScale, vScale};
    ShapeRim rim(min, max, clip, uv);
    rim.rotation = rotation;
    const float cx = (min.x + max.x) * 0.5f, cy = (min.y + max.y) * 0.5f;
    const float hw = (max.x - min.x) * 0.5f, hh = (max.y - min.y) * 0.5f;
    if (filled == 1)
        rim.AddCentre();
    const float step = (maxAngle - minAngle) / kShapeEllipseSegments;
    for (uint32_t i = 0; i <= kShapeEllipseSegments; ++i)
    {
        const float a = minAngle + i * step;
        rim.Add(cx + hw * std::cos(a), cy + hh * std::sin(a));
    }
    // A full outline closes on the point at angle 0.
    if (filled != 1 && std::fabs(maxAngle - minAngle - kShapeTwoPi) < kShapeSmallest)
        rim.Add(max.x, cy);
    return DrawShapeRim(rim, filled == 1, color, blendMode, texture, clampU, clampV, filteringMode);
}

} // namespace EngineCore
} // namespace Orrery
