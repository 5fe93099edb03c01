// Screen-space rectangles of the 2D overlay pass: filled or outlined,
// optionally textured, rotated about their centre and cut at their sides.
// Unrotated, uncut rectangles whose texture rectangle lies within 0..1 draw
// a cached unit quad under a model matrix and upload nothing; the others
// are written into the shared 2D pool.
#include "GFXDevice.h"

#include "GFXDeviceContext.h"

#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cmath>

namespace Orrery {
namespace EngineCore {

namespace {
// Draws one overlay rectangle per call to DrawRectangle2D and holds the state helpers it uses. The
// call reports to the observer, rejects non-finite input, then picks the cached quad or the 2D
// pool. Texture, blending, program and colour are requested on the current context by
// SetupOverlayShapeStates, which has to succeed before either path draws. Both paths take their
// transform from m_inputs.model, so it must be complete before LoadOverlayTransforms runs. The
// helpers use the current context without testing it and rely on the caller having done so.
typedef GFXDeviceContext RectCtx;

// Rotations, cuts and aspect ratios below this size count as zero.
const float kRectSmallest = 1e-6f;
// A fan turns four corners in ring order into two triangles; the line strip needs a fifth vertex
// to return to its start.
const uint8_t kRectTriangleFan = 2;
const uint8_t kRectLineStrip = 4;
const uint32_t kRectFilledVertices = 4;
const uint32_t kRectOutlineVertices = 5;
const uint8_t kRectFilteringNearest = 3;
const uint32_t kRectVertexProgram = 7;
const uint32_t kRectTexturedProgram = 40;
const uint32_t kRectModulateProgram = 55;
// Vertex-program registers that feed uVPCustom0 and uVPCustom1.
const uint32_t kRectRegisterCustom0 = 64;
const uint32_t kRectRegisterCustom1 = 65;

const uint8_t kTranslucentFormats[] = {3, 5, 7, 9, 12, 13, 20, 21, 26, 27, 28, 30, 31, 33, 36, 37};

float ClampRectFraction(float value) { return value > 1.0f ? 1.0f : (value > 0.0f ? value : 0.0f); }

// Saturates before narrowing: 127 gives 254, while 128 doubled would be 256 and wrap to 0 in a
// byte.
uint8_t DoubleRectChannel(uint8_t channel) { return channel >= 128 ? 255 : static_cast<uint8_t>(channel * 2); }
} // namespace

GFXDevice::OverlayDrawRecord GFXDevice::MakeOverlayShapeRecord(uint8_t kind, const Vector2& min, const Vector2& max,
                                                              float rotation, int32_t filled, GFXColor color,
                                                              int32_t blendMode, GFXTexture* texture, float clipLeft,
                                                              float clipRight, float clipTop, float clipBottom,
                                                              float uOffset, float vOffset, float uScale, float vScale,
                                                              int32_t clampU, int32_t clampV, int32_t filteringMode)
{
    OverlayDrawRecord r{};
    r.kind = kind, r.min = min, r.max = max, r.rotation = rotation, r.filled = filled, r.color = color;
    r.blendMode = blendMode, r.texture = texture;
    // The order left, right, top, bottom is also the one CutRectangle indexes, so the two must
    // change together.
    r.clip[0] = clipLeft, r.clip[1] = clipRight, r.clip[2] = clipTop, r.clip[3] = clipBottom;
    r.uvOffset[0] = uOffset, r.uvOffset[1] = vOffset, r.uvScale[0] = uScale, r.uvScale[1] = vScale;
    r.clampU = clampU, r.clampV = clampV, r.filteringMode = filteringMode;
    return r;
}

// Decides whether a texture forces blending: a format that is not in the table counts as opaque,
// so a new format with alpha has to be added there.
bool GFXDevice::IsTranslucentPixelFormat(uint8_t format)
{
    for (uint8_t translucent : kTranslucentFormats)
    {
        if (translucent == format)
            return true;
    }
    return false;
}

GFXColor GFXDevice::ScaleOverlayColor(GFXColor color) const
{
    // With one of these capabilities the colour passes unchanged. Otherwise red, green and blue
    // are doubled here and alpha is kept: 100 becomes 200, 200 becomes 255.
    if (m_caps.textureCombiners || m_caps.fragmentPrograms || m_caps.modulate2xCombining)
        return color;
    return MakeGFXColor(DoubleRectChannel(GFXColorRed(color)), DoubleRectChannel(GFXColorGreen(color)),
                        DoubleRectChannel(GFXColorBlue(color)), GFXColorAlpha(color));
}

void GFXDevice::SetOverlayColor(GFXColor color)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    context->SetState(RectCtx::kCurrentColor, color);
    context->SetState(RectCtx::kEmissionColor, color);
    context->SetState(RectCtx::kTextureEnvColor, color);
}

// Requests blending for a shape that is not opaque. A mode outside the three cases keeps the
// factors requested last, and the combiner set-up further down matters only when no fragment
// program is in use.
void GFXDevice::SetOverlayBlending(int32_t blendMode)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    context->SetState(RectCtx::kBlendEnable, 1);
    switch (blendMode)
    {
    case kOverlayBlendDefault:
        context->SetState(RectCtx::kBlendSourceFactor, RectCtx::kBlendSourceAlpha);
        context->SetState(RectCtx::kBlendDestinationFactor, RectCtx::kBlendOneMinusSourceAlpha);
        break;
    case kOverlayBlendModulate:
        // The result is the destination times the source colour, so white leaves the picture as it
        // is and 0.5 halves it.
        context->SetState(RectCtx::kBlendSourceFactor, RectCtx::kBlendZero);
        context->SetState(RectCtx::kBlendDestinationFactor, RectCtx::kBlendSourceColor);
        break;
    case kOverlayBlendAdd:
        context->SetState(RectCtx::kBlendSourceFactor, RectCtx::kBlendSourceAlpha);
        context->SetState(RectCtx::kBlendDestinationFactor, RectCtx::kBlendOne);
        break;
    default: break;
    }
    // With a fragment program the modulate case is handled by the program key that
    // SetupOverlayShapeStates selects, so stage 1 is not needed.
    if (GetFragmentProgramPath() || !m_caps.textureCombiners)
        return;
    if (blendMode != kOverlayBlendModulate)
    {
        // A modulating shape drawn earlier may have left its white texture on stage 1, which would
        // otherwise take part in this draw.
        if (context->GetStage(1).texture)
            context->SetStageTexture(1, 0, 0);
        return;
    }
    // The modulating colour fades towards the white default texture where
    // it is transparent.
    const GFXTexture* white = m_internal.defaultTexture;
    context->SetStageTexture(1, white ? white->GetDeviceHandle() : 0, white ? white->GetFlags() : 0);
    // Interpolation gives source0 * a + source1 * (1 - a), with a taken from source2. A colour of
    // 0.4 with alpha 0.25 over white becomes 0.1 + 0.75 = 0.85, so it darkens the destination only
    // slightly.
    context->SetStageState(1, RectCtx::kStageColorOperation, RectCtx::kCombineInterpolate);
    context->SetStageState(1, RectCtx::kStageColorSource0, RectCtx::kSourcePrevious);
    context->SetStageState(1, RectCtx::kStageColorSource1, RectCtx::kSourceTexture);
    context->SetStageState(1, RectCtx::kStageColorSource2, RectCtx::kSourcePrevious);
    context->SetStageState(1, RectCtx::kStageAlphaOperation, RectCtx::kCombineReplace);
    context->SetStageState(1, RectCtx::kStageAlphaSource0, RectCtx::kSourcePrevious);
}

// Returns 1 when there is no fragment program path, as nothing has to be selected then; 0 means
// the program could not be set up, and the shape is not drawn.
int GFXDevice::SelectOverlayProgram(uint32_t fragmentKey)
{
    if (!GetFragmentProgramPath())
        return 1;
    if (!SetupSpecialLinkedProgram(kRectVertexProgram, 0, fragmentKey, 0))
        return 0;
    // The texture coordinates are in the vertices already.
    const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const float one[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    context->WriteVertexConstant(kRectRegisterCustom0, kRectRegisterCustom0, zero);
    context->WriteVertexConstant(kRectRegisterCustom1, kRectRegisterCustom1, one);
    return 1;
}

// Rotates in a space where x is divided by the aspect k, so that the shape does not shear on a
// viewport that is not square. With k = 2, a quarter turn about the origin takes (1, 0) to (0,
// -0.5) and (0, 1) to (2, 0).
Matrix44 GFXDevice::MakeOverlayRotation(const Vector2& centre, float rotation) const
{
    const float k = m_inputs.viewportAspect;
    // An aspect near zero gives 0 instead of a division that would put infinities into the matrix.
    const float inverseK = std::fabs(k) < kRectSmallest ? 0.0f : 1.0f / k;
    const float c = std::cos(rotation), s = std::sin(rotation);
    // translate(-c) . scale(1/k, 1) . rotate . scale(k, 1) . translate(c),
    // multiplied out for row vectors.
    Matrix44 m;
    m.m[0] = c, m.m[1] = -s * inverseK;
    m.m[4] = s * k, m.m[5] = c;
    // The translation keeps the centre fixed. For centre (0.5, 0.5), k = 1 and a quarter turn it
    // is (0, 1), which brings the rotated centre (0.5, -0.5) back to (0.5, 0.5).
    m.m[12] = centre.x - (centre.x * m.m[0] + centre.y * m.m[4]);
    m.m[13] = centre.y - (centre.x * m.m[1] + centre.y * m.m[5]);
    return m;
}

void GFXDevice::SetRectangleTexture(GFXTexture* texture, int32_t clampU, int32_t clampV, int32_t filteringMode)
{
    // An untextured shape samples the default texture, so the same stage set-up serves both cases;
    // if that is missing too, stage 0 stays as it was.
    GFXTexture* stageTexture = texture ? texture : m_internal.defaultTexture;
    if (!stageTexture)
        return;
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    context->SetStageTexture(0, stageTexture->GetDeviceHandle(), stageTexture->GetFlags());
    // Only the value 1 clamps; other values repeat.
    context->SetStageState(0, RectCtx::kStageWrapS, clampU == 1 ? RectCtx::kWrapClampToEdge : RectCtx::kWrapRepeat);
    context->SetStageState(0, RectCtx::kStageWrapT, clampV == 1 ? RectCtx::kWrapClampToEdge : RectCtx::kWrapRepeat);
    context->SetStageState(0, RectCtx::kStageMipmapMode, RectCtx::kMipmapNone2);
    context->SetStageState(0, RectCtx::kStageFilter,
                           filteringMode == kRectFilteringNearest ? RectCtx::kFilterNearest : RectCtx::kFilterLinear);
}

// The cached unit quad scaled onto the rectangle; the 2D pool is bound again
// afterwards.
void GFXDevice::DrawRectangleQuad(GFXVertexBuffer* quad, const Vector2& min, const Vector2& max)
{
    InputDatas& in = m_inputs;
    SetVertexBuffer(quad);
    BindOverlayStreams();
    // Replaces the model DrawRectangle2D stored. With min (0.2, 0.3) and max (0.6, 0.5) the scale
    // is (0.4, 0.2), and the unit corner (1, 1) lands on max.
    in.model.SetIdentity();
    in.model.m[0] = max.x - min.x;
    in.model.m[5] = max.y - min.y;
    in.model.m[12] = min.x;
    in.model.m[13] = min.y;
    LoadOverlayTransforms();
    DrawPrimitives();
    // DrawRectangleFromPool binds no buffer itself, so the pool must not be left replaced by the
    // quad.
    SetVertexBuffer(m_internal.pools[kPool2D].buffer);
    BindOverlayStreams();
}

// Four corners with their coordinates (filled), or five positions closing
// the outline, written into the 2D pool and drawn.
void GFXDevice::DrawRectangleFromPool(const RectangleCut& cut, bool filled)
{
    LoadOverlayTransforms();
    const uint32_t count = filled ? kRectFilledVertices : kRectOutlineVertices;
    uint32_t first = 0;
    // Without room in the pool the rectangle is dropped, and DrawRectangle2D still returns 1.
    if (!Lock2DPool(count, first))
        return;
    const float bottomLeft[2] = {cut.u0, cut.v0}, bottomRight[2] = {cut.u1, cut.v0};
    const float topRight[2] = {cut.u1, cut.v1}, topLeft[2] = {cut.u0, cut.v1};
    // The corners run round the rectangle; the fan and the strip both depend on this order.
    Write2DPoolVertex(0, cut.left, cut.bottom, filled ? bottomLeft : nullptr);
    Write2DPoolVertex(1, cut.right, cut.bottom, filled ? bottomRight : nullptr);
    Write2DPoolVertex(2, cut.right, cut.top, filled ? topRight : nullptr);
    Write2DPoolVertex(3, cut.left, cut.top, filled ? topLeft : nullptr);
    if (!filled)
        Write2DPoolVertex(4, cut.left, cut.bottom, nullptr);
    Draw2DPoolRange(first, count);
}

void GFXDevice::ClampOverlayClips(float (&clip)[4])
{
    for (float& fraction : clip)
        fraction = ClampRectFraction(fraction);
}

// Moves the sides inward by fractions of the size and the coordinates by the same fractions, so
// the texture is cut, not squeezed. From (0, 0) to (2, 1) with 0.25 cut left and 0.5 at the
// bottom, left is 0.5 and bottom 0.5; with offset 0 and scale 1, u0 is 0.25 and v0 is 0.5.
GFXDevice::RectangleCut GFXDevice::CutRectangle(const Vector2& min, const Vector2& max, const float (&clip)[4],
                                                float uOffset, float vOffset, float uScale, float vScale)
{
    const float w = max.x - min.x, h = max.y - min.y;
    return RectangleCut{min.x + clip[0] * w,          max.x - clip[1] * w,
                        min.y + clip[3] * h,          max.y - clip[2] * h,
                        uOffset + clip[0] * uScale,   uOffset + uScale * (1.0f - clip[1]),
                        vOffset + clip[3] * vScale,   vOffset + vScale * (1.0f - clip[2])};
}

int GFXDevice::SetupOverlayShapeStates(bool filled, GFXColor color, int32_t blendMode, GFXTexture* texture,
                                       int32_t clampU, int32_t clampV, int32_t filteringMode)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    SetRectangleTexture(texture, clampU, clampV, filteringMode);
    // Blending is skipped only for a filled shape in default mode with alpha 255 and no
    // translucent texture; outlines always blend.
    const bool opaque = blendMode == kOverlayBlendDefault && filled && GFXColorAlpha(color) == 255 &&
                        (!texture || !IsTranslucentPixelFormat(texture->GetFormat()));
    if (opaque)
    {
        context->SetState(RectCtx::kBlendEnable, 0);
        context->SetState(RectCtx::kAlphaTestEnable, 0);
    }
    else
        SetOverlayBlending(blendMode);
    if (!SelectOverlayProgram(blendMode == kOverlayBlendModulate ? kRectModulateProgram : kRectTexturedProgram))
        return 0;
    SetOverlayColor(ScaleOverlayColor(color));
    return 1;
}

int GFXDevice::DrawRectangle2D(const Vector2& min, const Vector2& max, float rotation, int32_t filled,
                               GFXColor color, int32_t blendMode, GFXTexture* texture, float clipLeft,
                               float clipRight, float clipTop, float clipBottom, float uOffset, float vOffset,
                               float uScale, float vScale, int32_t clampU, int32_t clampV, int32_t filteringMode)
{
    // The observer is told before the checks, so it also sees rectangles that are then rejected,
    // with their cuts not yet clamped.
    if (m_overlayObserver)
        ReportOverlayDraw(MakeOverlayShapeRecord(OverlayDrawRecord::kRectangle, min, max, rotation, filled, color,
                                                 blendMode, texture, clipLeft, clipRight, clipTop, clipBottom, uOffset,
                                                 vOffset, uScale, vScale, clampU, clampV, filteringMode));
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    // Nothing can be drawn here, yet 1 is returned: 0 is kept for a failed program set-up. The
    // cuts need no such test because clamping turns NaN into 0.
    if (!context || !std::isfinite(min.x) || !std::isfinite(min.y) || !std::isfinite(max.x) ||
        !std::isfinite(max.y) || !std::isfinite(rotation))
        return 1;
    float clip[4] = {clipLeft, clipRight, clipTop, clipBottom};
    ClampOverlayClips(clip);
    const bool rotated = std::fabs(rotation) >= kRectSmallest;
    const bool clipped =
        clip[0] >= kRectSmallest || clip[1] >= kRectSmallest || clip[2] >= kRectSmallest || clip[3] >= kRectSmallest;
    // A null quad, whether from a rotation, a cut or GetQuadGeometry, selects the pool path below.
    GFXVertexBuffer* quad = rotated || clipped ? nullptr : GetQuadGeometry(uOffset, vOffset, uScale, vScale);
    InputDatas& in = m_inputs;
    // The centre is that of the uncut rectangle, so cutting a side does not shift the point it
    // turns about.
    in.model = rotated ? MakeOverlayRotation((min + max) * 0.5f, rotation) : Matrix44();
    if (!SetupOverlayShapeStates(filled == 1, color, blendMode, texture, clampU, clampV, filteringMode))
        return 0;

    const uint32_t count = filled == 1 ? kRectFilledVertices : kRectOutlineVertices;
    in.primitiveType = filled == 1 ? kRectTriangleFan : kRectLineStrip;
    if (quad)
    {
        // The quad's draw count is set anew for this draw, as filled and outlined shapes need
        // different counts, and it never exceeds the vertices the buffer holds.
        quad->drawCount = count < quad->vertexCount ? count : quad->vertexCount;
        DrawRectangleQuad(quad, min, max);
        return 1;
    }
    DrawRectangleFromPool(CutRectangle(min, max, clip, uOffset, vOffset, uScale, vScale), filled == 1);
    return 1;
}

} // namespace EngineCore
} // namespace Orrery
