// The polygon trail pass and the trail draw: the live points of a trail's
// ring, oldest first, become a triangle strip in the trail pool, two
// vertices per point, drawn one stretch between breaks at a time.
#include "GFXDevice.h"

#include "GFXDeviceContext.h"

#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cstring>
#include <utility>

namespace Orrery {
namespace EngineCore {

// Named, not anonymous: the library is built in unity batches.
namespace TrailDraw {
const uint32_t kTrailVertexProgram = 5, kTrailFragmentProgram = 65;
const uint8_t kTrailLockAppend = 2;
const uint32_t kTriangleStrip = 1;
const uint32_t kShortestStrip = 3;

// Truncated toward zero and kept within 0..255; NaN gives 0.
inline uint32_t TrailByte(float value)
{
    if (!(value > 0.0f))
        return 0;
    return value >= 255.0f ? 255u : static_cast<uint32_t>(value);
}

inline float AtMostOne(float value) { return value < 1.0f ? value : 1.0f; }

// One channel at life fraction t of keys running start (t = 0), middle
// (t = m) and end (t = 1): the sum of two terms, saturating. A middle at
// the very end leaves no second segment, so t = 1 reads the first.
uint32_t TrailChannel(uint8_t startByte, uint8_t middleByte, uint8_t endByte, float t, float m)
{
    const float start = startByte / 255.0f, middle = middleByte / 255.0f, end = endByte / 255.0f;
    uint32_t a, b;
    if (t < m || m >= 1.0f)
    {
        const uint32_t q = TrailByte(255.0f * AtMostOne(middle * t));
        a = TrailByte(q / 255.0f * (1.0f / m) * 255.0f);
        b = TrailByte(255.0f * AtMostOne(start * (1.0f - t / m)));
    }
    else
    {
        const float w = t - m;
        const uint32_t q = TrailByte(255.0f * AtMostOne(end * w));
        a = TrailByte(q / 255.0f * (1.0f / (1.0f - m)) * 255.0f);
        b = TrailByte(255.0f * AtMostOne(middle * (1.0f - w / (1.0f - m))));
    }
    return a + b < 255 ? a + b : 255;
}

// What every point of one draw shares.
struct TrailSetup
{
    GFXColor keys[3];
    float middle;
    float pointLife;
    float endWidth;
    float opacity;
    bool swapRedBlue;
    GFXVertexBuffer* buffer;
};

void WriteTrailPair(const TrailSetup& s, uint32_t at, const GFXPolygonTrailInstance::TrailPoint& point, float v)
{
    // A point without a life to run through is at its end; NaN counts so too.
    float t = s.pointLife > 0.0f ? point.age / s.pointLife : 1.0f;
    t = t >= 0.0f ? AtMostOne(t) : (t < 0.0f ? 0.0f : 1.0f);
    uint8_t bytes[4];
    const uint32_t shifts[4] = {24, 16, 8, 0};
    for (uint32_t c = 0; c < 4; ++c)
    {
        bytes[c] = static_cast<uint8_t>(TrailChannel(static_cast<uint8_t>(s.keys[0] >> shifts[c]),
                                                     static_cast<uint8_t>(s.keys[1] >> shifts[c]),
                                                     static_cast<uint8_t>(s.keys[2] >> shifts[c]), t, s.middle));
    }
    bytes[3] = static_cast<uint8_t>(TrailByte(bytes[3] * s.opacity));
    if (s.swapRedBlue)
        std::swap(bytes[0], bytes[2]);
    const float inset = t * (1.0f - s.endWidth) / 2.0f;
    const Vector3& a = point.pointA;
    const Vector3& b = point.pointB;
    const Vector3 ends[2] = {a + (b - a) * inset, b + (a - b) * inset};
    GFXVertexBuffer* buffer = s.buffer;
    for (uint32_t k = 0; k < 2; ++k)
    {
        uint8_t* vertex = buffer->locked + (at + k) * buffer->stride;
        const float position[3] = {ends[k].x, ends[k].y, ends[k].z};
        const float uv[2] = {static_cast<float>(k), v};
        std::memcpy(vertex + buffer->positionOffset, position, sizeof(position));
        std::memcpy(vertex + buffer->colorOffset, bytes, sizeof(bytes));
        std::memcpy(vertex + buffer->uv0Offset, uv, sizeof(uv));
    }
}

} // namespace TrailDraw

int GFXDevice::BeginPolygonTrails()
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context)
        return 0;
    context->Reset();
    if (!EnsureTrailPool(kTrailPoolVertices))
        return 0;
    BindPoolPass(m_internal.pools[kPoolTrail].buffer);

    SetEffectPassStates(1, GFXDeviceContext::kShadeSmooth);
    if (!IsFixedFunctionOnly())
    {
        if (!SetupSpecialLinkedProgram(TrailDraw::kTrailVertexProgram, 0, TrailDraw::kTrailFragmentProgram, 0))
            return 0;
    }
    else if (HasTextureCombiners())
        SetEffectCombiner();
    SetEffectStageSampling(GFXDeviceContext::kWrapRepeat, GFXDeviceContext::kMipmapNone2);
    m_inputs.trailPass = 1;
    return 1;
}

int GFXDevice::EndPolygonTrails()
{
    UnbindPoolPass();
    m_inputs.trailPass = 0;
    return 1;
}

int GFXDevice::DrawPolygonTrail(const GFXPolygonTrailInstance* trail, float opacity)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!trail || !context)
        return 1;
    const GFXPolygonTrail* resource = trail->GetPolygonTrail();
    const GFXPolygonTrailInstance::TrailPoint* points = trail->GetPoints();
    const uint32_t capacity = trail->GetCapacity(), oldest = trail->GetStart();
    uint32_t count = trail->GetPointCount();
    if (!count || !resource || !points || oldest >= capacity)
        return 1;
    if (count > capacity)
        count = capacity;

    // 2N + 2 vertices at most: a long trail grows the pool rather than
    // running past its end.
    const uint32_t reserved = 2 * count + 2;
    DynamicPool& pool = m_internal.pools[kPoolTrail];
    if (!pool.buffer || pool.buffer->vertexCount < reserved)
    {
        if (!EnsureTrailPool(reserved))
            return 1;
        // The grown pool may have a new device buffer.
        SetVertexBuffer(pool.buffer);
        ReplaceReference(m_inputs.colorVertexBuffer, pool.buffer);
        SetupVertexStreams();
    }
    GFXVertexBuffer* buffer = pool.buffer;
    const bool fits = static_cast<uint64_t>(pool.end) + reserved < buffer->vertexCount;
    const uint32_t start = fits ? pool.end : 0;
    pool.first = start;
    if (!buffer->Lock(GFXVertexBuffer::kLockWrite, start, reserved,
                      fits ? TrailDraw::kTrailLockAppend : GFXVertexBuffer::kLockDiscard))
        return 1;

    SetupTransformStates();
    const uint32_t flags = resource->GetFlags();
    SetEffectTextureStages(resource->GetTexture(), 1);
    context->SetState(GFXDeviceContext::kBlendDestinationFactor, (flags & GFXPolygonTrail::kFlagAdditive)
                                                        ? GFXDeviceContext::kBlendOne
                                                        : GFXDeviceContext::kBlendOneMinusSourceAlpha);

    TrailDraw::TrailSetup s;
    for (uint32_t k = 0; k < 3; ++k)
        s.keys[k] = resource->GetColorKey(k);
    s.middle = resource->GetMiddlePosition() / 255.0f;
    s.pointLife = resource->GetPointLife();
    s.endWidth = resource->GetEndWidth();
    s.opacity = opacity;
    s.swapRedBlue = m_caps.colorByteSwap;
    s.buffer = buffer;
    const bool ringV = (flags & GFXPolygonTrail::kFlagTextureFollowsRing) != 0;
    const bool wraps = oldest + count > capacity;
    const uint32_t firstRunEnd = wraps ? capacity : oldest + count;

    m_trailBreaks.RemoveAll(false);
    uint32_t written = 0;
    for (uint32_t k = 0; k < count; ++k)
    {
        const uint32_t index = (oldest + k) % capacity;
        const GFXPolygonTrailInstance::TrailPoint& point = points[index];
        const float v = ringV ? static_cast<float>(index) / capacity : static_cast<float>(k) / count;
        TrailDraw::WriteTrailPair(s, written, point, v);
        written += 2;
        const bool isBreak = point.breakFlag == 1;
        // A break list that cannot grow drops the break: the strip runs on.
        if (isBreak)
            m_trailBreaks.Add(written);
        if (ringV && wraps && !isBreak && index == firstRunEnd - 1)
        {
            TrailDraw::WriteTrailPair(s, written, points[0], 1.0f);
            written += 2;
        }
    }
    buffer->Unlock();
    if (written < TrailDraw::kShortestStrip)
        return 1;

    m_inputs.primitiveType = TrailDraw::kTriangleStrip;
    uint32_t previous = 0;
    auto drawStretch = [&](uint32_t end) {
        const uint32_t length = end - previous;
        if (length >= TrailDraw::kShortestStrip)
        {
            pool.end = pool.first + length;
            DrawPrimitives();
            pool.first = pool.end;
        }
        else
            pool.first += length;
        previous = end;
    };
    for (uint32_t i = 0; i < m_trailBreaks.GetCount(); ++i)
        drawStretch(m_trailBreaks[i]);
    if (written - previous >= TrailDraw::kShortestStrip)
        drawStretch(written);
    return 1;
}

} // namespace EngineCore
} // namespace Orrery
