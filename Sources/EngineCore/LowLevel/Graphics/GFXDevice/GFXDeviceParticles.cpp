// The particle pass and the particle system draw: every live particle of a
// system becomes two triangles in one of the two particle pools, drawn with
// one call. The states go to the current context as requests; nothing here
// talks to the driver.
#include "GFXDevice.h"

#include "GFXDeviceContext.h"

#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cmath>
#include <cstring>

namespace Orrery {
namespace EngineCore {

// Named, not anonymous: the library is built in unity batches.
namespace ParticleDraw {

// Special programs: positions, colours and coordinates passed on (5), plus
// the screen position and view depth for the soft fade (6); texel times
// vertex colour (65) and the soft fade by the scene depth (45).
const uint32_t kPlainVertexProgram = 5, kSoftVertexProgram = 6;
const uint32_t kPlainFragmentProgram = 65, kSoftFragmentProgram = 45;
// uFPCustom0 to uFPCustom4 are fragment uniforms 5 to 9; slot k feeds uFPCustom k.
const uint8_t kCustomUniform0 = 5;
// Slot 4 follows the same mapping, 5 + 4 = 9. It is apart from the loop in BeginParticles because
// the fade distance belongs to each system and is written per draw.
const uint32_t kFadeSlot = 4;
const uint8_t kFadeUniform = 9;
// Floor under a divisor: the fade factor sent to the program is 1 / distance, so it cannot exceed
// about 1000.
const float kMinSoftDistance = 0.001f;
const uint8_t kLockAppend = 2;
const uint32_t kTriangleList = 0;
// The quads are drawn without an index buffer, so two of the four corners are written twice.
const uint32_t kVerticesPerQuad = 6;
const float kParticleFullOpacity = 0.999999f;
// An angle of 65535 is a full turn; 16384 gives about 1.5708 radians, a quarter turn.
const float kAngleToRadians = 6.2831855f / 65535.0f;
const float kMinStretchSpeed = 1e-6f;
// Compared with a squared speed, so it stands for a speed of 1e-5, while kMinStretchSpeed is
// compared with the speed itself.
const float kMinSquaredSpeed = 1e-10f;
const float kMinSquaredAxis = 1e-10f;
// For an axis of unit length this is a tilt of about 8 degrees from the y axis, up or down.
const float kVerticalAxis = 0.99f;

// Used as a template argument, so the choice is made once per system and HalfAxes carries no test
// of it per particle.
enum Mode
{
    kModeFacing,
    kModeRotating,
    kModeStretched,
    kModeAligned
};

// What the inner loops read, decided once per call.
struct Setup
{
    // v1 and v2 span the quad in the facing and rotating modes. v3 is the axis that rotating quads
    // turn about, and it is crossed with the velocity in the two velocity modes.
    Vector3 v1, v2, v3;
    // Factors of the half width and half height; the longer side keeps 1 and the other shrinks, so
    // a quad never grows beyond its particle's size through the aspect.
    float sA, sB;
    float opacity;
    float maxStretch;
    bool swapRedBlue;
    // Texture sheet.
    uint32_t columns, rows, frames;
    // Sheet frames passed per unit of age, or per whole life when frameByLife is set.
    float k;
    bool frameByLife;
    uint8_t* base;
    uint32_t stride;
    uint8_t positionOffset, colorOffset, uvOffset;
};

// Row vector times the upper-left 3 x 3 of the matrix.
Vector3 TurnByMatrix(const Vector3& v, const Matrix44& m)
{
    // The translation in elements 12 to 14 is left out because the arguments are directions; any
    // scale in the matrix does carry over.
    return Vector3(v.x * m.m[0] + v.y * m.m[4] + v.z * m.m[8], v.x * m.m[1] + v.y * m.m[5] + v.z * m.m[9],
                   v.x * m.m[2] + v.y * m.m[6] + v.z * m.m[10]);
}

// Truncated toward zero and kept within 0..255; NaN gives 0.
inline uint32_t ClampByte(float value)
{
    // Written as a negated comparison because every comparison with NaN is false, which sends NaN
    // to 0 along with the negative values.
    if (!(value > 0.0f))
        return 0;
    // The limit is tested before the conversion, since converting a float that does not fit the
    // integer type is undefined. 254.9 becomes 254.
    return value >= 255.0f ? 255u : static_cast<uint32_t>(value);
}

inline void WriteColor(uint8_t* vertex, uint8_t offset, GFXColor color, bool swapRedBlue)
{
    // Single bytes are placed instead of the packed colour word, so the order in memory is the
    // same whatever the byte order of the processor.
    const uint8_t r = GFXColorRed(color), b = GFXColorBlue(color);
    const uint8_t bytes[4] = {swapRedBlue ? b : r, GFXColorGreen(color), swapRedBlue ? r : b, GFXColorAlpha(color)};
    std::memcpy(vertex + offset, bytes, sizeof(bytes));
}

inline void WriteFloats(uint8_t* vertex, uint8_t offset, const float* values, size_t count)
{
    std::memcpy(vertex + offset, values, count * sizeof(float));
}

// The sheet frame of a particle: trunc(x) mod frames, the remainder taking
// the dividend's sign; a value that is not a number shows frame 0.
inline int64_t SheetFrame(const GFXParticle& p, const Setup& s)
{
    // With 8 frames and a frame rate of 1, k is 8. A particle of age 512 and life 1024 has x =
    // 4096 / 1024 = 4 and shows frame 4. A life of 0 would divide by zero, so it gives frame 0.
    float x = p.age * s.k;
    if (s.frameByLife)
        x = p.life ? x * (1.0f / static_cast<float>(p.life)) : 0.0f;
    // Infinities stop here too: fmod of an infinity is NaN, and converting that to an integer is
    // undefined.
    if (!std::isfinite(x))
        return 0;
    // The remainder is taken before the conversion because x itself may be too large for 64 bits,
    // while the remainder is always smaller than the frame count. A double holds every 32-bit
    // frame count exactly.
    return static_cast<int64_t>(std::fmod(std::trunc(static_cast<double>(x)), static_cast<double>(s.frames)));
}

void WriteSheetCoordinates(uint8_t* first, const GFXParticle& p, const Setup& s)
{
    const int64_t f = SheetFrame(p, s);
    const int64_t columns = s.columns, rows = s.rows;
    // Frames run along a row first. In a sheet of 4 columns and 2 rows, frame 5 is column 1, row
    // 1, and covers u 0.25 to 0.5 and v 0 to 0.5. Row 0 lies at the high end of v, hence the
    // subtraction from rows below.
    const int64_t col = f % columns, row = f / columns;
    const float uLow = static_cast<float>(col) / columns, uHigh = static_cast<float>(col + 1) / columns;
    const float vLow = static_cast<float>(rows - row - 1) / rows, vHigh = static_cast<float>(rows - row) / rows;
    // The order must match kCornerOrder in WriteQuads (0, 1, 2, 3, 0, 2), or the picture would be
    // torn between the two triangles.
    const float uv[kVerticesPerQuad][2] = {{uLow, vLow}, {uHigh, vLow}, {uHigh, vHigh},
                                           {uLow, vHigh}, {uLow, vLow}, {uHigh, vHigh}};
    for (uint32_t i = 0; i < kVerticesPerQuad; ++i)
        WriteFloats(first + i * s.stride, s.uvOffset, uv[i], 2);
}

// v turned about the unit axis n by t radians.
inline Vector3 Rotate(const Vector3& v, const Vector3& n, float c, float sine)
{
    // Rodrigues' formula; n must have unit length. The caller passes cosine and sine so that they
    // are computed once for both axes of a quad.
    return v * c + n.Cross(v) * sine + n * (n.Dot(v) * (1.0f - c));
}

// Gives the vectors from the centre of the quad to its right and upper edges. The size is
// therefore a half extent: with unit axes, size 3 and aspect 2, r is 3 long and u 1.5, a quad of 6
// by 3.
template <Mode M>
inline void HalfAxes(const GFXParticle& p, const Setup& s, Vector3& r, Vector3& u)
{
    const float h = p.size;
    if (M == kModeRotating)
    {
        const float t = static_cast<float>(p.angle) * kAngleToRadians;
        const float c = std::cos(t), sine = std::sin(t);
        r = Rotate(s.v1, s.v3, c, sine) * (h * s.sA);
        u = Rotate(s.v2, s.v3, c, sine) * (h * s.sB);
    }
    else if (M == kModeStretched)
    {
        const float speed = std::sqrt(p.velocity.Dot(p.velocity));
        // A particle at rest has no direction. The zero vector makes both half axes zero, so its
        // quad collapses to a point and nothing is divided by zero.
        const Vector3 d = speed >= kMinStretchSpeed ? p.velocity * (1.0f / speed) : Vector3(0.0f, 0.0f, 0.0f);
        // The length follows the speed up to the cap. With size 2, sA 1 and a cap of 5, speed 3
        // gives a half length of 6 and speed 8 gives 10; a speed below 1 shortens the quad.
        const float stretch = speed < s.maxStretch ? speed : s.maxStretch;
        r = d * (h * s.sA * stretch);
        // Perpendicular to both the flight direction and v3. The product shrinks as the two become
        // parallel, so a particle flying along v3 has a quad without width.
        u = s.v3.Cross(d) * (h * s.sB);
    }
    else if (M == kModeAligned)
    {
        // As in the stretched mode, but the speed only supplies the direction; the length stays
        // that of the size.
        const float squared = p.velocity.Dot(p.velocity);
        const Vector3 d =
            squared > kMinSquaredSpeed ? p.velocity * (1.0f / std::sqrt(squared)) : Vector3(0.0f, 0.0f, 0.0f);
        r = d * (h * s.sA);
        u = s.v3.Cross(d) * (h * s.sB);
    }
    else
    {
        r = s.v1 * (h * s.sA);
        u = s.v2 * (h * s.sB);
    }
}

// One loop per mode, opacity rule and pool, so that the loop over the
// particles tests none of them.
template <Mode M, bool FullOpacity, bool Sheet>
void WriteQuads(const GFXParticle* particles, uint32_t n, const Setup& s)
{
    // Each particle fills the next six vertices, so the caller must have locked at least 6 * n of
    // them from base.
    uint8_t* vertex = s.base;
    for (uint32_t i = 0; i < n; ++i, vertex += kVerticesPerQuad * s.stride)
    {
        const GFXParticle& p = particles[i];
        Vector3 r, u;
        HalfAxes<M>(p, s, r, u);
        const Vector3 corners[4] = {p.position - r - u, p.position + r - u, p.position + r + u, p.position - r + u};
        // Triangles 0 1 2 and 3 0 2 share the diagonal from corner 0 to corner 2 and wind the same
        // way.
        static const uint8_t kCornerOrder[kVerticesPerQuad] = {0, 1, 2, 3, 0, 2};
        GFXColor color = p.color;
        // Alpha is the low byte of the colour word, so only that byte is replaced. Alpha 200 at
        // opacity 0.5 becomes 100.
        if (!FullOpacity)
            color = (color & 0xFFFFFF00u) | ClampByte(static_cast<float>(GFXColorAlpha(color)) * s.opacity);
        for (uint32_t k = 0; k < kVerticesPerQuad; ++k)
        {
            uint8_t* v = vertex + k * s.stride;
            const Vector3& c = corners[kCornerOrder[k]];
            const float position[3] = {c.x, c.y, c.z};
            WriteFloats(v, s.positionOffset, position, 3);
            WriteColor(v, s.colorOffset, color, s.swapRedBlue);
        }
        // Only vertices of the animated pool are given coordinates; for the plain pool this branch
        // is constant and drops out.
        if (Sheet)
            WriteSheetCoordinates(vertex, p, s);
    }
}

// Turns the two run-time flags into template arguments, which makes four loops for each mode.
template <Mode M>
void WriteQuadsOfMode(const GFXParticle* particles, uint32_t n, const Setup& s, bool full, bool sheet)
{
    if (full)
        sheet ? WriteQuads<M, true, true>(particles, n, s) : WriteQuads<M, true, false>(particles, n, s);
    else
        sheet ? WriteQuads<M, false, true>(particles, n, s) : WriteQuads<M, false, false>(particles, n, s);
}

} // namespace ParticleDraw

// Stage 0 reads the vertices' own coordinates, clamped in U.
void GFXDevice::SetEffectStageSampling(uint32_t wrapT, uint32_t mipmap)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    context->SetStageState(0, GFXDeviceContext::kStageWrapS, GFXDeviceContext::kWrapClamp);
    context->SetStageState(0, GFXDeviceContext::kStageWrapT, wrapT);
    context->SetStageState(0, GFXDeviceContext::kStageMipmapMode, mipmap);
    context->SetStageState(0, GFXDeviceContext::kStageFilter, GFXDeviceContext::kFilterLinear);
    context->SetStageState(0, GFXDeviceContext::kStageTextureMatrixEnable, 0);
    context->SetStageState(0, GFXDeviceContext::kStageTexCoordMode, GFXDeviceContext::kTexCoordModeNone);
}

// The fixed-function counterpart of the plain fragment program: texel times vertex colour, for
// colour and alpha alike. Later stages are emptied so that they cannot alter the result.
void GFXDevice::SetEffectCombiner()
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    context->SetStageState(0, GFXDeviceContext::kStageColorOperation, GFXDeviceContext::kCombineModulate);
    context->SetStageState(0, GFXDeviceContext::kStageColorSource0, GFXDeviceContext::kSourceTexture);
    context->SetStageState(0, GFXDeviceContext::kStageColorSource1, GFXDeviceContext::kSourcePrimaryColor);
    context->SetStageState(0, GFXDeviceContext::kStageAlphaOperation, GFXDeviceContext::kCombineModulate);
    context->SetStageState(0, GFXDeviceContext::kStageAlphaSource0, GFXDeviceContext::kSourceTexture);
    context->SetStageState(0, GFXDeviceContext::kStageAlphaSource1, GFXDeviceContext::kSourcePrimaryColor);
    UnbindStagesFrom(1);
}

// The destination blend factor is left open, since it depends on whether a system is additive and
// is set by each draw. Depth writes and the depth function are the caller's to set.
void GFXDevice::SetEffectPassStates(uint32_t depthTest, uint32_t shadeModel)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    context->SetState(GFXDeviceContext::kFillMode, GFXDeviceContext::kFillSolid);
    context->SetState(GFXDeviceContext::kDepthTestEnable, depthTest);
    context->SetState(GFXDeviceContext::kLightingEnable, 0);
    context->SetState(GFXDeviceContext::kBlendEnable, 1);
    context->SetState(GFXDeviceContext::kBlendSourceFactor, GFXDeviceContext::kBlendSourceAlpha);
    context->SetState(GFXDeviceContext::kAlphaTestEnable, 0);
    context->SetState(GFXDeviceContext::kAlphaReference, 0);
    context->SetState(GFXDeviceContext::kCullEnable, 0);
    context->SetState(GFXDeviceContext::kFogEnable, 0);
    context->SetState(GFXDeviceContext::kShadeModel, shadeModel);
    context->SetState(GFXDeviceContext::kNormalizeEnable, 0);
    context->SetState(GFXDeviceContext::kPolygonOffsetFillEnable, 0);
}

void GFXDevice::SetEffectTextureStages(GFXTexture* texture, uint32_t firstEmptied)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    // Without a texture the default one is bound, so the modulation still has a texel to read. It
    // is sampled without mipmaps, as the test below looks only at the caller's texture.
    GFXTexture* stageTexture = texture ? texture : m_internal.defaultTexture;
    const uint32_t handle = stageTexture ? stageTexture->GetDeviceHandle() : 0;
    if (context->GetStage(0).texture != handle)
        context->SetStageTexture(0, handle, 0);
    // A texture without mipmap levels would be incomplete with a mipmapped
    // filter and sample black.
    const bool mipmaps = texture && (texture->GetFlags() & GFXTexture::kFlagMipmaps);
    context->SetStageState(0, GFXDeviceContext::kStageMipmapMode, mipmaps ? GFXDeviceContext::kMipmapNearest2 : GFXDeviceContext::kMipmapNone2);
    UnbindStagesFrom(firstEmptied);
}

// Opens the pass that DrawParticleSystem draws in. It returns 0 without a context or when the
// programs cannot be set up, and then particlePass is not set here. Only the value 1 of offscreen
// selects the offscreen variant.
int GFXDevice::BeginParticles(GFXTexture* depthTexture, float nearDistance, float farDistance, int32_t offscreen)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context)
        return 0;
    InputDatas& in = m_inputs;
    context->Reset();
    SetIndexBuffer(nullptr);
    ReplaceReference(in.tangentVertexBuffer, nullptr);
    SetupViewport(1.0f, nullptr);
    SetupRenderStates();

    // Flat shading is enough because all six vertices of a particle carry the same colour.
    SetEffectPassStates(offscreen == 1 ? 0 : 1, GFXDeviceContext::kShadeFlat);
    // Blended quads must not write depth, or a nearer particle drawn first would hide those behind
    // it.
    context->SetState(GFXDeviceContext::kDepthWriteEnable, 0);
    context->SetState(GFXDeviceContext::kDepthFunction, GFXDeviceContext::kCompareLessEqual);
    // Cleared before the programs are set up, so a failure below does not leave the pass marked as
    // soft.
    in.softParticles = 0;
    in.offscreenParticles = offscreen == 1 ? 1 : 0;

    if (depthTexture)
    {
        const bool npot = (depthTexture->GetFlags() & GFXTexture::kFlagNonPowerOfTwo) != 0;
        const uint32_t fragment = ParticleDraw::kSoftFragmentProgram + (npot && !m_caps.npotTextures ? kTexelVariantStage0 : 0);
        if (!SetupSpecialLinkedProgram(ParticleDraw::kSoftVertexProgram, 0, fragment, 0))
            return 0;
        context->SetStageTexture(1, depthTexture->GetDeviceHandle(), 0);
        context->SetStageState(1, GFXDeviceContext::kStageWrapS, GFXDeviceContext::kWrapClamp);
        context->SetStageState(1, GFXDeviceContext::kStageWrapT, GFXDeviceContext::kWrapClamp);
        context->SetStageState(1, GFXDeviceContext::kStageMipmapMode, GFXDeviceContext::kMipmapNone2);
        // Nearest, because filtering would mix the depths on both sides of an edge into one that
        // belongs to neither surface.
        context->SetStageState(1, GFXDeviceContext::kStageFilter, GFXDeviceContext::kFilterNearest);
        const float n = nearDistance, f = farDistance;
        GFXRenderTarget::Viewport rect{0.0f, 0.0f, 1.0f, 1.0f};
        if (m_currentRenderTarget)
            rect = m_currentRenderTarget->GetViewport();
        // In the first row, 1/n + d * (n - f)/(n * f) runs from 1/n at d = 0 to 1/f at d = 1; with
        // n = 1 and f = 4 that is 1 - 0.75 = 0.25. The distances must be nonzero and differ. The
        // last two rows hold the viewport's centre and half size, which take -1..1 onto the
        // rectangle: 0.5 and 0.5 for the whole target.
        const float custom[4][4] = {
            {1.0f / n, (n - f) / (n * f), 1.0f / (f - n), 0.0f},
            {static_cast<float>(depthTexture->GetWidth()), static_cast<float>(depthTexture->GetHeight()), 0.0f, 0.0f},
            {rect.x + rect.width / 2.0f, rect.y + rect.height / 2.0f, 0.0f, 0.0f},
            {rect.width / 2.0f, rect.height / 2.0f, 1.0f, 1.0f},
        };
        for (uint8_t k = 0; k < 4; ++k)
            context->WriteFragmentConstant(k, static_cast<uint8_t>(ParticleDraw::kCustomUniform0 + k), custom[k]);
        in.softParticles = 1;
    }
    else if (!IsFixedFunctionOnly())
    {
        if (!SetupSpecialLinkedProgram(ParticleDraw::kPlainVertexProgram, 0, ParticleDraw::kPlainFragmentProgram, 0))
            return 0;
    }
    else if (HasTextureCombiners())
        SetEffectCombiner();
    // The mipmap mode is provisional: SetEffectTextureStages sets it again for each system,
    // according to its texture.
    SetEffectStageSampling(GFXDeviceContext::kWrapClamp, GFXDeviceContext::kMipmapNearest2);
    in.particlePass = 1;
    return 1;
}

int GFXDevice::EndParticles()
{
    UnbindPoolPass();
    InputDatas& in = m_inputs;
    in.particlePass = in.softParticles = in.offscreenParticles = 0;
    return 1;
}

// Runs between BeginParticles and EndParticles, whose soft and offscreen flags it reads. The
// result is 0 only when a pool cannot be provided; an empty system or a failed lock draws nothing
// and still returns 1.
int GFXDevice::DrawParticleSystem(const GFXParticle* particles, uint16_t count, GFXTexture* texture,
                                  int32_t depthTest, int32_t additive, int32_t localSpace, float opacity,
                                  int32_t planeAligned, const float* axis, int32_t rotating, int32_t velocityAligned,
                                  int32_t stretchWithSpeed, float maxStretch, float softDistance, int32_t columns,
                                  int32_t rows, float frameRate, int32_t frameByLife, float aspect)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!particles || !count || !context)
        return 1;
    // A sheet of 1 by 1 is a plain texture; 2 by 1 is the smallest animated one. The sum is taken
    // in 64 bits so that large arguments cannot overflow.
    const bool animated = static_cast<int64_t>(columns) + rows >= 3;
    if (animated && !EnsureAnimatedParticlePool(kParticlePoolVertices))
        return 0;
    if (!EnsurePlainParticlePool(kParticlePoolVertices))
        return 0;
    InputDatas& in = m_inputs;
    DynamicPool& pool = m_internal.pools[animated ? kPoolAnimatedParticle : kPoolPlainParticle];
    GFXVertexBuffer* buffer = pool.buffer;

    const uint32_t capacityQuads = buffer->vertexCount / ParticleDraw::kVerticesPerQuad;
    // Particles beyond the capacity of the pool are dropped: a buffer of 6000 vertices takes the
    // first 1000.
    const uint32_t n = count < capacityQuads ? count : capacityQuads;
    const uint32_t vertexCount = n * ParticleDraw::kVerticesPerQuad;
    // The comparison is strict, so a range that would end exactly at the end of the buffer
    // restarts at 0. With 6000 vertices and the end at 5400, 100 particles need 600 and start
    // over. The 64-bit sum cannot wrap.
    const bool fits = static_cast<uint64_t>(pool.end) + vertexCount < buffer->vertexCount;
    const uint32_t start = fits ? pool.end : 0;
    pool.first = start;
    if (!buffer->Lock(GFXVertexBuffer::kLockWrite, start, vertexCount, fits ? ParticleDraw::kLockAppend : GFXVertexBuffer::kLockDiscard))
        return 1;

    SetVertexBuffer(buffer);
    // Positions and colours are interleaved in one buffer, so it serves as the colour stream too.
    ReplaceReference(in.colorVertexBuffer, buffer);
    SetupVertexStreams();
    SetupTransformStates();

    ParticleDraw::Setup s;
    // Aspect 2 gives factors 1 and 0.5, aspect 0.5 gives 0.5 and 1.
    s.sA = aspect < 1.0f ? aspect : 1.0f;
    s.sB = aspect > 1.0f ? 1.0f / aspect : 1.0f;

    // The soft pass keeps the scene depth on stage 1.
    SetEffectTextureStages(texture, in.softParticles ? 2 : 1);

    context->SetState(GFXDeviceContext::kBlendDestinationFactor, additive ? GFXDeviceContext::kBlendOne : GFXDeviceContext::kBlendOneMinusSourceAlpha);
    if (in.offscreenParticles && !additive)
    {
        // The target's alpha is multiplied by one minus the particle's alpha, so it keeps the
        // share of background still visible. Starting from 1, two layers of alpha 0.5 leave 0.5
        // and then 0.25.
        context->SetState(GFXDeviceContext::kAlphaBlendEnable, 1);
        context->SetState(GFXDeviceContext::kAlphaBlendSourceFactor, GFXDeviceContext::kBlendZero);
        context->SetState(GFXDeviceContext::kAlphaBlendDestinationFactor, GFXDeviceContext::kBlendOneMinusSourceAlpha);
    }
    // In the offscreen and soft passes the depth test chosen by BeginParticles stands, whatever
    // the system asks for.
    if (!in.offscreenParticles && !in.softParticles)
        context->SetState(GFXDeviceContext::kDepthTestEnable, depthTest ? 1 : 0);

    if (planeAligned && axis)
    {
        const Vector3 a(axis[0], axis[1], axis[2]);
        // Close to the vertical, the horizontal part of the axis is too short to give a steady
        // direction, so a fixed basis is used. An axis pointing down gets the same one.
        if (std::fabs(a.y) > ParticleDraw::kVerticalAxis)
        {
            s.v1 = Vector3(0.0f, 0.0f, 1.0f);
            s.v2 = Vector3(1.0f, 0.0f, 0.0f);
            s.v3 = Vector3(0.0f, 1.0f, 0.0f);
        }
        else
        {
            s.v3 = a;
            const float across = a.x * a.x + a.z * a.z;
            // This is the y axis crossed with a, brought to unit length, so v1 is horizontal. The
            // axis (1, 0, 0) gives v1 = (0, 0, -1) and v2 = (0, 1, 0). A zero axis leaves both
            // zero instead of dividing by zero.
            s.v1 = Vector3(a.z, 0.0f, -a.x) * (across > ParticleDraw::kMinSquaredAxis ? 1.0f / std::sqrt(across) : 0.0f);
            s.v2 = a.Cross(s.v1);
        }
    }
    else
    {
        s.v1 = in.cameraAxes[0];
        s.v2 = in.cameraAxes[1];
        s.v3 = in.cameraAxes[2];
    }
    // All three axes are turned, since the velocity modes use v3 and the others v1 and v2. The
    // particles' positions and velocities are used as stored.
    if (localSpace)
    {
        s.v1 = ParticleDraw::TurnByMatrix(s.v1, in.secondModel);
        s.v2 = ParticleDraw::TurnByMatrix(s.v2, in.secondModel);
        s.v3 = ParticleDraw::TurnByMatrix(s.v3, in.secondModel);
    }

    // 16.16 vertex data is not written here: nothing is drawn from it.
    const bool written = !(buffer->flags & GFXVertexBuffer::kFlagFixedPoint);
    if (written)
    {
        s.opacity = opacity;
        s.maxStretch = maxStretch;
        s.swapRedBlue = m_caps.colorByteSwap;
        // A sheet without columns or rows has no frames: one frame, the
        // whole texture.
        const bool sheet = animated && columns > 0 && rows > 0;
        // Columns 3 and rows 0 still pass the test for animated, so the animated pool is used with
        // a sheet of 1 by 1. This keeps the divisors in SheetFrame and WriteSheetCoordinates above
        // zero.
        s.columns = sheet ? static_cast<uint32_t>(columns) : 1;
        s.rows = sheet ? static_cast<uint32_t>(rows) : 1;
        s.frames = s.columns * s.rows;
        s.k = static_cast<float>(s.frames) * frameRate;
        s.frameByLife = frameByLife != 0;
        s.base = buffer->locked;
        s.stride = buffer->stride;
        s.positionOffset = buffer->positionOffset;
        s.colorOffset = buffer->colorOffset;
        s.uvOffset = buffer->uv0Offset;
        // A NaN opacity fails this test and ends as alpha 0 in ClampByte.
        const bool full = opacity >= ParticleDraw::kParticleFullOpacity;
        // Rotation takes precedence over velocity alignment, and stretching counts only together
        // with velocity alignment.
        if (rotating)
            ParticleDraw::WriteQuadsOfMode<ParticleDraw::kModeRotating>(particles, n, s, full, animated);
        else if (velocityAligned && stretchWithSpeed)
            ParticleDraw::WriteQuadsOfMode<ParticleDraw::kModeStretched>(particles, n, s, full, animated);
        else if (velocityAligned)
            ParticleDraw::WriteQuadsOfMode<ParticleDraw::kModeAligned>(particles, n, s, full, animated);
        else
            ParticleDraw::WriteQuadsOfMode<ParticleDraw::kModeFacing>(particles, n, s, full, animated);
    }
    // Outside the test, because the buffer was locked whether or not anything was written.
    buffer->Unlock();

    if (in.softParticles)
    {
        // A zero, negative or NaN distance falls back to the minimum. A distance of 0.5 sends a
        // factor of 2.
        const float distance = softDistance > ParticleDraw::kMinSoftDistance ? softDistance : ParticleDraw::kMinSoftDistance;
        const float fade[4] = {1.0f / distance, 1.0f, 1.0f, 1.0f};
        context->WriteFragmentConstant(ParticleDraw::kFadeSlot, ParticleDraw::kFadeUniform, fade);
    }
    if (written && vertexCount)
    {
        // The end moves only when vertices were written, so a skipped range is free for the next
        // draw.
        pool.end = start + vertexCount;
        in.primitiveType = ParticleDraw::kTriangleList;
        DrawPrimitives();
    }
    // Switched off again so that an additive system later in the pass does not inherit the
    // separate alpha factors.
    if (in.offscreenParticles)
        context->SetState(GFXDeviceContext::kAlphaBlendEnable, 0);
    return 1;
}

} // namespace EngineCore
} // namespace Orrery
