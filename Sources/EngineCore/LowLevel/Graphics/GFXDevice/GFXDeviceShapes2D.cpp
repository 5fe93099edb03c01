// Screen-space round rectangles and ellipses of the 2D overlay pass: a fan
// (filled) or line strip (outline) of rim points written into the 2D pool.
// Everything but the geometry is the rectangle's: texture stage, blending,
// program and colour. Clipping squeezes the rim into the clipped rectangle
// instead of cutting it. The common full, unrotated, uncut filled ellipse
// draws a cached 32-segment disc and uploads nothing.
#include "GFXDevice.h"

#include "GFXDeviceContext.h"

#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cmath>

namespace Orrery {
namespace EngineCore {

namespace {
const float kShapeSmallest = 1e-6f;
const float kShapePi = 3.14159265f;
const float kShapeTwoPi = 6.2831853f;
const uint8_t kShapeTriangleFan = 2;
const uint8_t kShapeLineStrip = 4;
const uint32_t kShapeCorners = 4;
const uint32_t kShapeCornerPoints = 9;
const uint32_t kShapeEllipseSegments = 32;
const uint32_t kShapeDiscVertices = kShapeEllipseSegments + 2;
const uint32_t kShapeMostPoints = 40;

float ClampShape(float value, float low, float high) { return value < low ? low : (value > high ? high : value); }

float WrapShapeAngle(float x)
{
    // A remainder, not a loop of subtractions: a far angle would never get back.
    if (x > kShapePi || x < -kShapePi)
        x = std::remainder(x, kShapeTwoPi);
    return x;
}
} // namespace

float GFXDevice::ParabolicSine(float x)
{
    if (!std::isfinite(x))
        return 0.0f;
    x = WrapShapeAngle(x);
    const float y = (4.0f / kShapePi) * x - (4.0f / (kShapePi * kShapePi)) * x * std::fabs(x);
    return y + 0.225f * (y * std::fabs(y) - y);
}

float GFXDevice::ParabolicCosine(float x) { return ParabolicSine(WrapShapeAngle(x) + kShapePi * 0.5f); }

// The clipped rectangle, its texture range and the points written so far.
struct GFXDevice::ShapeRim
{
    ShapeRim(const Vector2& lo, const Vector2& hi, const float (&clip)[4], const float (&uv)[4])
        : min(lo), max(hi), uOffset(uv[0]), vOffset(uv[1]), uScale(uv[2]), vScale(uv[3]),
          cut(CutRectangle(lo, hi, clip, uv[0], uv[1], uv[2], uv[3]))
    {
        // Negative scales turn the range round.
        uLow = std::fmin(cut.u0, cut.u1), uHigh = std::fmax(cut.u0, cut.u1);
        vLow = std::fmin(cut.v0, cut.v1), vHigh = std::fmax(cut.v0, cut.v1);
    }
    // The point and its texture coordinates, both squeezed into the cut.
    void Add(float x, float y, float u, float v)
    {
        if (count >= kShapeMostPoints)
            return;
        points[count][0] = ClampShape(x, cut.left, cut.right), points[count][1] = ClampShape(y, cut.bottom, cut.top);
        points[count][2] = ClampShape(u, uLow, uHigh), points[count][3] = ClampShape(v, vLow, vHigh);
        ++count;
    }
    // Planar coordinates over the box, taken before the point is squeezed.
    void AddPlanar(float x, float y)
    {
        const float w = max.x - min.x, h = max.y - min.y;
        Add(x, y, uOffset + uScale * (x - min.x) / w, vOffset + vScale * (y - min.y) / h);
    }
    void AddCentre()
    {
        Add((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, uOffset + uScale * 0.5f, vOffset + vScale * 0.5f);
    }

    Vector2 min, max;
    float uOffset, vOffset, uScale, vScale;
    RectangleCut cut;
    float uLow, uHigh, vLow, vHigh;
    float points[kShapeMostPoints][4] = {};
    uint32_t count = 0;
};

int GFXDevice::DrawShapeRim(const ShapeRim& rim, bool filled)
{
    m_inputs.primitiveType = filled ? kShapeTriangleFan : kShapeLineStrip;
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
    // A box without width or height touches nothing at all.
    const float w = max.x - min.x, h = max.y - min.y;
    if (!GFXDeviceContext::GetCurrent() || !(w >= kShapeSmallest) || !(h >= kShapeSmallest) ||
        !std::isfinite(w + h + min.x + min.y + rotation + cornerRadius))
        return 1;
    float clip[4] = {clipLeft, clipRight, clipTop, clipBottom};
    ClampOverlayClips(clip);
    const float uv[4] = {uOffset, vOffset, uScale, vScale};
    ShapeRim rim(min, max, clip, uv);
    // Corners round equally in pixels: k is the viewport's height over width.
    const float k = m_inputs.viewportAspect;
    const float half = std::fmin(w * k, h) * 0.5f;
    const float radius = cornerRadius > 0.0f ? cornerRadius : 0.0f;
    float rx, ry;
    if (w > h)
        ry = std::fmin(radius, half), rx = ry * k;
    else
        rx = std::fmin(radius * k, half), ry = std::fabs(k) < kShapeSmallest ? 0.0f : rx / k;
    const float centres[kShapeCorners][2] = {{max.x - rx, max.y - ry}, {min.x + rx, max.y - ry},
                                             {min.x + rx, min.y + ry}, {max.x - rx, min.y + ry}};
    if (filled == 1)
        rim.AddCentre();
    for (uint32_t corner = 0; corner < kShapeCorners; ++corner)
    {
        for (uint32_t i = 0; i < kShapeCornerPoints; ++i)
        {
            const float a = static_cast<float>(corner) * kShapePi * 0.5f + static_cast<float>(i) * kShapePi / 16.0f;
            rim.AddPlanar(centres[corner][0] + rx * ParabolicCosine(a), centres[corner][1] + ry * ParabolicSine(a));
        }
    }
    rim.AddPlanar(max.x, max.y - ry);

    m_inputs.model = std::fabs(rotation) >= kShapeSmallest ? MakeOverlayRotation((min + max) * 0.5f, rotation)
                                                            : Matrix44();
    if (!SetupOverlayShapeStates(filled == 1, color, blendMode, texture, clampU, clampV, filteringMode))
        return 0;
    return DrawShapeRim(rim, filled == 1);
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
    float clip[4] = {clipLeft, clipRight, clipTop, clipBottom};
    ClampOverlayClips(clip);
    const bool rotated = std::fabs(rotation) >= kShapeSmallest;
    const bool clipped = clip[0] >= kShapeSmallest || clip[1] >= kShapeSmallest || clip[2] >= kShapeSmallest ||
                         clip[3] >= kShapeSmallest;
    // A texture the driver cannot hold at its size reads texel coordinates,
    // which the cached disc does not carry.
    const bool texelCoordinates = texture && (texture->GetFlags() & GFXTexture::kFlagNonPowerOfTwo) &&
                                  !m_caps.npotTextures;
    const bool fullDisc = filled == 1 && !rotated && !clipped && !texelCoordinates &&
                          std::fabs(minAngle) < kShapeSmallest && std::fabs(maxAngle - kShapeTwoPi) < kShapeSmallest;
    GFXVertexBuffer* disc =
        fullDisc ? GetDiscGeometry(uOffset, vOffset, uScale, vScale, kShapeEllipseSegments) : nullptr;

    m_inputs.model = rotated ? MakeOverlayRotation((min + max) * 0.5f, rotation) : Matrix44();
    if (!SetupOverlayShapeStates(filled == 1, color, blendMode, texture, clampU, clampV, filteringMode))
        return 0;
    if (disc)
    {
        m_inputs.primitiveType = kShapeTriangleFan;
        disc->drawCount = kShapeDiscVertices < disc->vertexCount ? kShapeDiscVertices : disc->vertexCount;
        DrawRectangleQuad(disc, min, max);
        return 1;
    }

    const float uv[4] = {uOffset, vOffset, uScale, vScale};
    ShapeRim rim(min, max, clip, uv);
    const float cx = (min.x + max.x) * 0.5f, cy = (min.y + max.y) * 0.5f;
    const float hw = (max.x - min.x) * 0.5f, hh = (max.y - min.y) * 0.5f;
    if (filled == 1)
        rim.AddCentre();
    // Written from the angles, so that a box without width still has them.
    const float step = (maxAngle - minAngle) / static_cast<float>(kShapeEllipseSegments);
    for (uint32_t i = 0; i <= kShapeEllipseSegments; ++i)
    {
        const float a = minAngle + static_cast<float>(i) * step;
        const float c = std::cos(a), s = std::sin(a);
        rim.Add(cx + hw * c, cy + hh * s, uOffset + uScale * (0.5f + 0.5f * c), vOffset + vScale * (0.5f + 0.5f * s));
    }
    // A full outline closes on the point at angle 0.
    if (filled != 1 && std::fabs(maxAngle - minAngle - kShapeTwoPi) < kShapeSmallest)
        rim.Add(max.x, cy, uOffset + uScale, vOffset + vScale * 0.5f);
    return DrawShapeRim(rim, filled == 1);
}

} // namespace EngineCore
} // namespace Orrery
