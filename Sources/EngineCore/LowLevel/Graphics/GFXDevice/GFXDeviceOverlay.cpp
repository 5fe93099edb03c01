// The 2D overlay pass that screen-space draws run in, the end-of-draw reset,
// the screen fade and the stencil mask of the interleaved stereoscopic
// modes. They write requested states of the current context; nothing here
// talks to the driver.
#include "GFXDevice.h"

#include "GFXDeviceContext.h"

#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cmath>
#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
typedef GFXDeviceContext OverlayCtx;

const uint32_t kOverlayPoolVertices = 4096;
// Upload hint of a range appended to the pool: written in place, while
// a restart at vertex 0 re-specifies the storage (kLockDiscard).
const uint8_t kOverlayLockAppend = 2;
const uint8_t kOverlayLines = 3;
// Special programs of the pass: the HUD vertex program, the textured,
// modulating and alpha-only-glyph fragment programs.
const uint32_t kOverlayVertexProgram = 7;
const uint32_t kOverlayFragmentPrograms[] = {40, 99, 55, 100};
// The stencil mask's pair: positions only, colour writes are off anyway.
const uint32_t kStencilVertexProgram = 9;
const uint32_t kStencilFragmentProgram = 43;
const uint32_t kOverlayLineWidth = 1;
const float kOverlayHalfPi = 1.5707964f;
const float kOverlayPi = 3.1415927f;

// A turn about z for row vectors.
Matrix44 OverlayRotationZ(float angle)
{
    Matrix44 m;
    const float c = std::cos(angle), s = std::sin(angle);
    m.m[0] = c, m.m[1] = s, m.m[4] = -s, m.m[5] = c;
    return m;
}

float OverlayViewportTurn(int16_t degrees)
{
    switch (degrees)
    {
    case -90: return -kOverlayHalfPi;
    case 180: return kOverlayPi;
    case 90: return kOverlayHalfPi;
    default: return 0.0f;
    }
}

// Every drawn pixel inverts its stencil bits and nothing else is written.
void RequestStencilMaskStates(GFXDeviceContext* context)
{
    context->SetState(OverlayCtx::kColorWriteMask, 0);
    context->SetState(OverlayCtx::kDepthTestEnable, 0);
    context->SetState(OverlayCtx::kDepthWriteEnable, 0);
    context->SetState(OverlayCtx::kStencilTestEnable, 1);
    context->SetState(OverlayCtx::kStencilWriteMask, 0xFFFFFFFFu);
    context->SetState(OverlayCtx::kStencilFunction, OverlayCtx::kCompareNever);
    context->SetState(OverlayCtx::kStencilReference, 1);
    context->SetState(OverlayCtx::kStencilFunctionMask, 1);
    context->SetState(OverlayCtx::kStencilFailOperation, OverlayCtx::kStencilInvert);
    context->SetState(OverlayCtx::kStencilDepthFailOperation, OverlayCtx::kStencilKeep);
    context->SetState(OverlayCtx::kStencilDepthPassOperation, OverlayCtx::kStencilKeep);
}

// The pass's states: no depth, fog, lighting or culling; blending over.
void RequestOverlayPassStates(GFXDeviceContext* context)
{
    context->SetState(OverlayCtx::kFillMode, OverlayCtx::kFillSolid);
    context->SetState(OverlayCtx::kShadeModel, OverlayCtx::kShadeSmooth);
    context->SetState(OverlayCtx::kAlphaTestEnable, 0);
    context->SetState(OverlayCtx::kAlphaReference, 0);
    context->SetState(OverlayCtx::kColorWriteMask,
                      OverlayCtx::kMaskRed | OverlayCtx::kMaskGreen | OverlayCtx::kMaskBlue | OverlayCtx::kMaskAlpha);
    context->SetState(OverlayCtx::kDepthTestEnable, 0);
    context->SetState(OverlayCtx::kDepthWriteEnable, 0);
    context->SetState(OverlayCtx::kDepthFunction, OverlayCtx::kCompareLessEqual);
    context->SetState(OverlayCtx::kLightingEnable, 0);
    context->SetState(OverlayCtx::kBlendEnable, 1);
    context->SetState(OverlayCtx::kBlendSourceFactor, OverlayCtx::kBlendSourceAlpha);
    context->SetState(OverlayCtx::kBlendDestinationFactor, OverlayCtx::kBlendOneMinusSourceAlpha);
    context->SetState(OverlayCtx::kCullEnable, 0);
    context->SetState(OverlayCtx::kFogEnable, 0);
    context->SetState(OverlayCtx::kColorMaterialEnable, 0);
    context->SetState(OverlayCtx::kNormalizeEnable, 0);
    context->SetState(OverlayCtx::kPolygonOffsetFillEnable, 0);
    context->SetState(OverlayCtx::kLineSmoothEnable, 1);
    // The line width is a whole number, as the back-ends apply it.
    context->SetState(OverlayCtx::kLineWidth, kOverlayLineWidth);
}

// Stage 0 of the fixed-function path: texel times the constant colour,
// which carries the draw's colour; without an x2 scale the colour is doubled
// by the draws.
void SetOverlayStageCombiner(GFXDeviceContext* context, bool scale2x)
{
    context->SetStageState(0, OverlayCtx::kStageColorOperation,
                           scale2x ? OverlayCtx::kCombineModulate2x : OverlayCtx::kCombineModulate);
    context->SetStageState(0, OverlayCtx::kStageColorSource0, OverlayCtx::kSourceTexture);
    context->SetStageState(0, OverlayCtx::kStageColorSource1, OverlayCtx::kSourceConstant);
    context->SetStageState(0, OverlayCtx::kStageAlphaOperation, OverlayCtx::kCombineModulate);
    context->SetStageState(0, OverlayCtx::kStageAlphaSource0, OverlayCtx::kSourceTexture);
    context->SetStageState(0, OverlayCtx::kStageAlphaSource1, OverlayCtx::kSourceConstant);
}

// Stage 0 clamps and filters bilinearly from the vertices' own coordinates.
void SetOverlayStageSampling(GFXDeviceContext* context)
{
    context->SetStageState(0, OverlayCtx::kStageWrapS, OverlayCtx::kWrapClampToEdge);
    context->SetStageState(0, OverlayCtx::kStageWrapT, OverlayCtx::kWrapClampToEdge);
    context->SetStageState(0, OverlayCtx::kStageMipmapMode, OverlayCtx::kMipmapNone2);
    context->SetStageState(0, OverlayCtx::kStageFilter, OverlayCtx::kFilterLinear);
    context->SetStageState(0, OverlayCtx::kStageTextureMatrixEnable, 0);
    context->SetStageState(0, OverlayCtx::kStageTexCoordMode, OverlayCtx::kTexCoordModeNone);
}

} // namespace

void GFXDevice::LoadOverlayTransforms()
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context)
        return;
    context->GetProjectionMatrix() = m_inputs.projection;
    context->GetViewMatrix() = m_inputs.view;
    context->GetModelMatrix() = m_inputs.model;
}

void GFXDevice::BindOverlayStreams()
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context)
        return;
    context->ClearVertexStreams();
    const GFXVertexBuffer* buffer = m_inputs.vertexBuffer;
    if (!buffer)
        return;
    const void* memory = buffer->deviceHandle ? nullptr : buffer->memory;
    if (buffer->positionOffset != GFXVertexBuffer::kAttributeAbsent)
        context->SetVertexStream(OverlayCtx::kStreamPosition, memory, buffer->deviceHandle, buffer->stride,
                                 buffer->positionOffset, true);
    if (buffer->uv0Offset != GFXVertexBuffer::kAttributeAbsent)
        context->SetVertexStream(OverlayCtx::kStreamTexCoord0, memory, buffer->deviceHandle, buffer->stride,
                                 buffer->uv0Offset, true);
}

bool GFXDevice::Lock2DPool(uint32_t count, uint32_t& first)
{
    DynamicPool& pool = m_internal.pools[kPool2D];
    if (!pool.buffer)
        return false;
    // In 64 bits: a count near the limit must not wrap into "it fits".
    const bool fits = static_cast<uint64_t>(pool.end) + count < pool.buffer->vertexCount;
    first = fits ? pool.end : 0;
    const uint8_t hint = fits ? kOverlayLockAppend : GFXVertexBuffer::kLockDiscard;
    pool.first = first;
    return pool.buffer->Lock(GFXVertexBuffer::kLockWrite, first, count, hint);
}

void GFXDevice::Write2DPoolVertex(uint32_t index, float x, float y, const float* uv)
{
    GFXVertexBuffer* pool = m_internal.pools[kPool2D].buffer;
    uint8_t* vertex = pool->locked + index * pool->stride;
    const float position[3] = {x, y, 0.0f};
    std::memcpy(vertex + pool->positionOffset, position, sizeof(position));
    if (uv && pool->uv0Offset != GFXVertexBuffer::kAttributeAbsent)
        std::memcpy(vertex + pool->uv0Offset, uv, 2 * sizeof(float));
}

void GFXDevice::Draw2DPoolRange(uint32_t first, uint32_t count)
{
    DynamicPool& pool = m_internal.pools[kPool2D];
    pool.buffer->Unlock();
    if (!count)
        return;
    pool.end = first + count;
    DrawPrimitives();
}

int GFXDevice::BeginOverlayPass(bool noRotation, float aspectFactor)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context)
        return 0;
    context->Reset();
    if (!Ensure2DPool(kOverlayPoolVertices))
        return 0;
    InputDatas& in = m_inputs;
    EmptyLightLists(false);
    in.view.SetIdentity();
    in.model.SetIdentity();
    Matrix44::CreateOrthographicProjection(in.projection, Vector2(-1.0f, -1.0f), Vector2(1.0f, 1.0f), -1.0f, 1.0f,
                                           false);
    const float turn = noRotation ? 0.0f : OverlayViewportTurn(in.viewportRotation);
    if (turn != 0.0f)
        Matrix44::Multiply(in.projection, OverlayRotationZ(turn), in.projection);
    // The centred box leaves -0 in the translation; as +0 the transform
    // uniforms of the unit quad and of the pool's draws agree bit for bit,
    // so the one they share is not sent again at every switch.
    for (uint32_t k = 12; k < 15; ++k)
        in.projection.m[k] += 0.0f;
    SetIndexBuffer(nullptr);
    ReplaceReference(in.colorVertexBuffer, nullptr);
    ReplaceReference(in.tangentVertexBuffer, nullptr);
    SetVertexBuffer(m_internal.pools[kPool2D].buffer);
    SetupViewport(aspectFactor, nullptr);
    SetupRenderStates();
    SetupVertexStreams();

    RequestOverlayPassStates(context);

    if (GetFragmentProgramPath())
    {
        if (!CreateSpecialVertexProgram(kOverlayVertexProgram, 0))
            return 0;
        for (uint32_t key : kOverlayFragmentPrograms)
        {
            if (!CreateSpecialFragmentProgram(key, 0))
                return 0;
        }
    }
    else
    {
        SetOverlayStageCombiner(context, HasTextureCombiners() || m_caps.modulate2xCombining);
        UnbindStagesFrom(1);
    }
    SetOverlayStageSampling(context);
    in.overlayPass = 1;
    return 1;
}

int GFXDevice::EndOverlayPass()
{
    if (GFXDeviceContext* context = GFXDeviceContext::GetCurrent())
        context->SetState(OverlayCtx::kLineSmoothEnable, 0);
    InputDatas& in = m_inputs;
    SetIndexBuffer(nullptr);
    SetVertexBuffer(nullptr);
    ReplaceReference(in.colorVertexBuffer, nullptr);
    SetMaterial(nullptr);
    EndDraw();
    in.overlayPass = 0;
    return 1;
}

void GFXDevice::ReportOverlayDraw(const OverlayDrawRecord& record)
{
    if (m_overlayObserver && !m_overlayDrawDepth)
        m_overlayObserver(m_overlayObserverUser, record);
}

void GFXDevice::EndDraw()
{
    InputDatas& in = m_inputs;
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (in.vertexProgramPath)
        std::memset(in.vertexState, 0, sizeof(in.vertexState));
    if (in.fragmentProgramPath)
        std::memset(in.fragmentState, 0, sizeof(in.fragmentState));
    if (context)
    {
        if (in.vertexProgramPath || in.fragmentProgramPath)
            context->ResetConstantTracking();
        context->SetState(OverlayCtx::kColorMaterialEnable, 0);
    }
    in.effectiveOpacity = 0.0f;
    in.blendingNeeded = in.textureAlphaBlend = 0;
    in.skinningActive = in.hardwareSkinning = 0;
    in.programReady = 0;
    in.vertexColorUsed = 0;
}

int GFXDevice::DrawFullScreenColor(GFXColor color, float opacity)
{
    if (!BeginOverlayPass(false, 1.0f))
        return 1;
    // NaN counts as transparent.
    const float clamped = opacity > 1.0f ? 1.0f : (opacity > 0.0f ? opacity : 0.0f);
    const uint32_t alpha = static_cast<uint32_t>(clamped * 255.0f);
    const GFXColor drawn = MakeGFXColor(GFXColorRed(color) / 2, GFXColorGreen(color) / 2, GFXColorBlue(color) / 2,
                                        static_cast<uint8_t>(alpha > 255 ? 255 : alpha));
    DrawRectangle2D(Vector2(-1.0f, -1.0f), Vector2(1.0f, 1.0f), 0.0f, 1, drawn, kOverlayBlendDefault, nullptr, 0.0f,
                    0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1, 1, 4);
    EndOverlayPass();
    return 1;
}

bool GFXDevice::DrawInterleavedStencilMask(bool rows)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context || !m_currentRenderTarget || !m_currentRenderTarget->GetWindowContext() ||
        !Ensure2DPool(kOverlayPoolVertices))
        return false;
    context->Reset();
    SetupViewport(1.0f, nullptr);
    InputDatas& in = m_inputs;
    const uint32_t lineCount = rows ? in.viewportHeight : in.viewportWidth;
    const uint32_t vertexCount = lineCount & ~1u;
    // A viewport over 4,096 pixels needs more than the pool was made for:
    // grow it first, or the lines would be written past its end.
    if (!Ensure2DPool(vertexCount))
        return false;
    in.model.SetIdentity();
    in.view.SetIdentity();
    Matrix44::CreateOrthographicProjection(in.projection, Vector2(0.0f, 0.0f),
                                           Vector2(in.viewportWidthFloat, in.viewportHeightFloat), -1.0f, 1.0f, false);
    LoadOverlayTransforms();
    SetIndexBuffer(nullptr);
    SetVertexBuffer(m_internal.pools[kPool2D].buffer);
    ReplaceReference(in.colorVertexBuffer, nullptr);
    ReplaceReference(in.tangentVertexBuffer, nullptr);
    BindOverlayStreams();

    RequestStencilMaskStates(context);
    if (!IsFixedFunctionOnly() &&
        (!CreateSpecialVertexProgram(kStencilVertexProgram, 0) ||
         !CreateSpecialFragmentProgram(kStencilFragmentProgram, 0) ||
         !SetupSpecialLinkedProgram(kStencilVertexProgram, 0, kStencilFragmentProgram, 0)))
        return false;

    // Lines at rows (or columns) 0, 2, 4, ... across the viewport, in pixels.
    uint32_t first = 0;
    if (vertexCount && Lock2DPool(vertexCount, first))
    {
        const float across = rows ? in.viewportWidthFloat : in.viewportHeightFloat;
        for (uint32_t i = 0; i < vertexCount / 2; ++i)
        {
            const float at = static_cast<float>(2 * i);
            Write2DPoolVertex(2 * i, rows ? 0.0f : at, rows ? at : 0.0f, nullptr);
            Write2DPoolVertex(2 * i + 1, rows ? across : at, rows ? at : across, nullptr);
        }
        in.primitiveType = kOverlayLines;
        in.overlayPass = 1;
        Draw2DPoolRange(first, vertexCount);
        in.overlayPass = 0;
    }
    SetIndexBuffer(nullptr);
    SetVertexBuffer(nullptr);
    ReplaceReference(in.colorVertexBuffer, nullptr);
    SetMaterial(nullptr);
    EndDraw();
    return true;
}

} // namespace EngineCore
} // namespace Orrery
