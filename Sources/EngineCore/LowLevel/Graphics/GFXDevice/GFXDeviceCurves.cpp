// Curves of shape objects: one line strip per curve through the curve pool,
// its colour running from the curve's start colour to its end colour.
// Polylines take their control points; the smooth types are evaluated at
// evenly spaced parameters, subdivisions vertices per span.
#include "GFXDevice.h"

#include "GFXDeviceContext.h"

#include "EngineCore/LowLevel/Graphics/GFXCurve.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
typedef GFXDeviceContext CurveCtx;

const uint8_t kCurveLineStrip = 4;
const uint8_t kCurveLastType = 3;
const uint32_t kCurveVertexProgram = 52;
const uint32_t kCurveFragmentProgram = 41;
// Past this a curve is refused rather than growing the pool without bound.
const uint64_t kCurveMostVertices = 1u << 20;

// A channel fraction of 0..1 as a byte; NaN counts as 0.
uint8_t CurveChannelByte(float fraction)
{
    const float value = fraction * 255.0f;
    return value > 255.0f ? 255 : (value > 0.0f ? static_cast<uint8_t>(value) : 0);
}

float CurveChannel(GFXColor color, uint32_t shift) { return static_cast<float>((color >> shift) & 0xFF) / 255.0f; }
} // namespace

uint64_t GFXDevice::GetCurveVertexCount(uint8_t type, uint32_t pointCount, uint32_t subdivisions)
{
    if (type == GFXCurve::kCurveTypePolyLine)
        return pointCount;
    if (!pointCount)
        return 0;
    return static_cast<uint64_t>(pointCount - 1) * subdivisions + 1;
}

int GFXDevice::BeginCurves()
{
    InputDatas& in = m_inputs;
    in.curvePass = 0;
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context || !EnsureCurvePool(kCurvePoolVertices))
        return 0;
    in.reverseCulling = 0;
    in.lineWidth = 1.0f;
    BindPoolPass(m_internal.pools[kPoolCurve].buffer);

    UnbindStagesFrom(0);
    context->SetState(CurveCtx::kDepthTestEnable, 1);
    context->SetState(CurveCtx::kDepthFunction, CurveCtx::kCompareLessEqual);
    context->SetState(CurveCtx::kDepthWriteEnable, 1);
    context->SetState(CurveCtx::kLightingEnable, 0);
    context->SetState(CurveCtx::kBlendEnable, 1);
    context->SetState(CurveCtx::kBlendSourceFactor, CurveCtx::kBlendSourceAlpha);
    context->SetState(CurveCtx::kBlendDestinationFactor, CurveCtx::kBlendOneMinusSourceAlpha);
    context->SetState(CurveCtx::kCullEnable, 0);
    context->SetState(CurveCtx::kFogEnable, 0);
    if (GetFragmentProgramPath() && !SetupSpecialLinkedProgram(kCurveVertexProgram, 0, kCurveFragmentProgram, 0))
        return 0;
    in.curvePass = 1;
    return 1;
}

int GFXDevice::EndCurves()
{
    m_inputs.curvePass = 0;
    return 1;
}

int GFXDevice::DrawCurve(const GFXCurve* curve, uint32_t subdivisions, float opacity)
{
    InputDatas& in = m_inputs;
    if (!curve || curve->GetPointCount() < 2 || !in.curvePass || !GFXDeviceContext::GetCurrent())
        return 1;
    const GFXColor start = curve->GetStartColor(), end = curve->GetEndColor();
    if (!GFXColorAlpha(start) && !GFXColorAlpha(end))
        return 1;
    SetupTransformStates();
    const uint8_t type = curve->GetType();
    const uint64_t count = GetCurveVertexCount(type, curve->GetPointCount(), subdivisions);
    // One vertex is no line, and a smooth curve of one vertex would divide
    // by n - 1 = 0.
    if (type > kCurveLastType || count < 2 || count > kCurveMostVertices)
        return 1;
    const uint32_t n = static_cast<uint32_t>(count);
    DynamicPool& pool = m_internal.pools[kPoolCurve];
    const uint32_t capacity = pool.buffer ? pool.buffer->vertexCount : 0;
    if (!EnsureCurvePool(n))
        return 1;
    if (pool.buffer->vertexCount != capacity)
        SetupVertexStreams();
    GFXVertexBuffer& buffer = *pool.buffer;
    const uint32_t first = static_cast<uint64_t>(pool.end) + n < buffer.vertexCount ? pool.end : 0;
    if (!buffer.Lock(GFXVertexBuffer::kLockWrite, first, n, 0))
    {
        buffer.Unlock();
        return 1;
    }
    const float from[4] = {CurveChannel(start, 24), CurveChannel(start, 16), CurveChannel(start, 8),
                           CurveChannel(start, 0)};
    const float to[4] = {CurveChannel(end, 24), CurveChannel(end, 16), CurveChannel(end, 8), CurveChannel(end, 0)};
    const bool polyline = type == GFXCurve::kCurveTypePolyLine;
    for (uint32_t i = 0; i < n; ++i)
    {
        // A polyline stops one step short of the end colour.
        const float t = static_cast<float>(i) / static_cast<float>(polyline ? n : n - 1);
        const Vector3 position = polyline ? curve->GetPointAt(i) : curve->Evaluate(t);
        const uint8_t rgba[4] = {CurveChannelByte(from[0] + (to[0] - from[0]) * t),
                                 CurveChannelByte(from[1] + (to[1] - from[1]) * t),
                                 CurveChannelByte(from[2] + (to[2] - from[2]) * t),
                                 CurveChannelByte(from[3] + (to[3] - from[3]) * t * opacity)};
        uint8_t* vertex = buffer.locked + static_cast<size_t>(i) * buffer.stride;
        const float xyz[3] = {position.x, position.y, position.z};
        std::memcpy(vertex + buffer.positionOffset, xyz, sizeof(xyz));
        if (GFXVertexBuffer::HasAttribute(buffer.colorOffset))
            std::memcpy(vertex + buffer.colorOffset, rgba, sizeof(rgba));
    }
    buffer.Unlock();
    pool.first = first;
    pool.end = first + n;
    in.primitiveType = kCurveLineStrip;
    DrawPrimitives();
    return 1;
}

} // namespace EngineCore
} // namespace Orrery
