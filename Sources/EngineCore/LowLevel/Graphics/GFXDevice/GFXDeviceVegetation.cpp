// Terrain vegetation billboards: unit quads standing on their base, placed
// by their instance's transform, tinted by its colour, swaying in the wind
// on the CPU or in vertex program 0, alpha-tested and blended. The pool's
// texture coordinates are written once; a draw writes positions and
// colours only, six vertices per billboard.
#include "GFXDevice.h"

#include "GFXDeviceContext.h"

#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cmath>
#include <cstring>

namespace Orrery {
namespace EngineCore {

// Draws batches of upright textured quads through a dynamic vertex pool, with a begin, draw and
// end sequence around them. BeginVegetation resets the context, readies the pool, fixes the render
// states and raises m_inputs.vegetationPass last; draws return early while that flag is down, and
// EndVegetation lowers it. Each draw cuts its instances into batches that fit the pool, locks a
// range, has WriteVegetationBillboard fill it, unlocks it and draws it. The sway phase is computed
// once per draw and goes either to the CPU corner code or to the vertex program's constants.
static_assert(sizeof(GFXDevice::VegetationInstance) == 68, "instances are read as the terrain stores them");

namespace {
typedef GFXDeviceContext VegetationCtx;

const uint32_t kVegetationQuadVertices = 6;
const uint8_t kVegetationTriangles = 0;
const uint8_t kVegetationLockAppend = 2;
const uint32_t kVegetationVertexProgram = 0;
const uint32_t kVegetationAlphaTestProgram = 98;
const uint32_t kVegetationPlainProgram = 44;
// Vertex registers of uVPCustom0 to uVPCustom2; the fragment slot and
// register of uFPAlphaParams.
const uint32_t kVegetationRegisterCustom0 = 64;
const uint32_t kVegetationFragmentSlotAlpha = 0;
const uint8_t kVegetationRegisterAlpha = 2;
// The polynomial sine and cosine of the sway program.
const float kVegetationSineTerms[4] = {1.0f, -0.16161616f, 0.0083333f, -0.00019841f};
// The cosine table starts at the squared term, so the leading 1 of the series is not in it: the
// entries are close to -1/2, 1/24, -1/720 and 1/40320.
const float kVegetationCosineTerms[4] = {-0.5f, 0.041666664f, -0.0013888889f, 0.000024801587f};

// Stage filters by the scene's filtering mode: nearest, bilinear,
// trilinear, then nearest and bilinear without mipmaps. Other modes keep
// what the stage has.
struct VegetationFilters
{
    uint32_t filter, mipmap;
};
const VegetationFilters kVegetationFilters[] = {
    {VegetationCtx::kFilterNearest, VegetationCtx::kMipmapNearest},
    {VegetationCtx::kFilterLinear, VegetationCtx::kMipmapNearest},
    {VegetationCtx::kFilterLinear, VegetationCtx::kMipmapLinear},
    {VegetationCtx::kFilterNearest, VegetationCtx::kMipmapNone},
    {VegetationCtx::kFilterLinear, VegetationCtx::kMipmapNone},
};
// Taken from the table itself, so adding a row also widens the range of modes the draw accepts;
// five rows accept modes 0 to 4.
const uint32_t kVegetationFilteringModeCount = sizeof(kVegetationFilters) / sizeof(kVegetationFilters[0]);

// A corner of the unit quad through a row-vector transform.
void TransformVegetationCorner(const float (&m)[16], float x, float y, float (&out)[3])
{
    // The quad lies in its local z = 0 plane, so elements 8 to 10 are not needed, and elements 12
    // to 14 are the translation. With m[0] = 2, m[4] = 0 and m[12] = 10, the corner x = -0.5 lands
    // at 9.
    out[0] = x * m[0] + y * m[4] + m[12];
    out[1] = x * m[1] + y * m[5] + m[13];
    out[2] = x * m[2] + y * m[6] + m[14];
}
} // namespace

int GFXDevice::BeginVegetation()
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    InputDatas& in = m_inputs;
    // Lowered before anything can fail, so each early return below leaves the draws disabled.
    in.vegetationPass = 0;
    if (!context)
        return 0;
    context->Reset();
    if (!EnsureVegetationPool(kVegetationPoolVertices))
        return 0;
    BindPoolPass(m_internal.pools[kPoolVegetation].buffer);

    context->SetState(VegetationCtx::kFillMode, VegetationCtx::kFillSolid);
    context->SetState(VegetationCtx::kDepthTestEnable, 1);
    context->SetState(VegetationCtx::kDepthFunction, VegetationCtx::kCompareLessEqual);
    context->SetState(VegetationCtx::kDepthWriteEnable, 1);
    context->SetState(VegetationCtx::kLightingEnable, 0);
    // Only the test and its comparison are fixed here; the reference value comes with each draw.
    context->SetState(VegetationCtx::kAlphaTestEnable, 1);
    context->SetState(VegetationCtx::kAlphaFunction, VegetationCtx::kCompareGreater);
    context->SetState(VegetationCtx::kBlendEnable, 1);
    context->SetState(VegetationCtx::kBlendSourceFactor, VegetationCtx::kBlendSourceAlpha);
    context->SetState(VegetationCtx::kBlendDestinationFactor, VegetationCtx::kBlendOneMinusSourceAlpha);
    // A quad is seen from both sides, so neither winding may be culled.
    context->SetState(VegetationCtx::kCullEnable, 0);
    // Flat shading loses nothing, because all six vertices of a billboard carry the same colour.
    context->SetState(VegetationCtx::kShadeModel, VegetationCtx::kShadeFlat);
    context->SetState(VegetationCtx::kNormalizeEnable, 0);
    context->SetState(VegetationCtx::kPolygonOffsetFillEnable, 0);

    if (GetFragmentProgramPath())
    {
        const uint32_t fragment = m_caps.alphaTestOnly ? kVegetationPlainProgram : kVegetationAlphaTestProgram;
        if (!SetupSpecialLinkedProgram(kVegetationVertexProgram, 0, fragment, 0))
            return 0;
    }
    else
    {
        // Without fragment programs the combiner multiplies texture by vertex colour, for alpha as
        // well as colour, so the instance's tint also reaches the alpha test.
        if (m_caps.textureCombiners)
        {
            context->SetStageState(0, VegetationCtx::kStageColorOperation, VegetationCtx::kCombineModulate);
            context->SetStageState(0, VegetationCtx::kStageColorSource0, VegetationCtx::kSourceTexture);
            context->SetStageState(0, VegetationCtx::kStageColorSource1, VegetationCtx::kSourcePrimaryColor);
            context->SetStageState(0, VegetationCtx::kStageAlphaOperation, VegetationCtx::kCombineModulate);
            context->SetStageState(0, VegetationCtx::kStageAlphaSource0, VegetationCtx::kSourceTexture);
            context->SetStageState(0, VegetationCtx::kStageAlphaSource1, VegetationCtx::kSourcePrimaryColor);
        }
        UnbindStagesFrom(1);
    }
    // Clamping keeps linear filtering at a quad's border from blending in texels of the opposite
    // edge.
    context->SetStageState(0, VegetationCtx::kStageWrapS, VegetationCtx::kWrapClampToEdge);
    context->SetStageState(0, VegetationCtx::kStageWrapT, VegetationCtx::kWrapClampToEdge);
    // This filter pair is the starting point; it stays in force for draws whose filtering mode is
    // outside the table.
    context->SetStageState(0, VegetationCtx::kStageFilter, VegetationCtx::kFilterLinear);
    context->SetStageState(0, VegetationCtx::kStageMipmapMode, VegetationCtx::kMipmapNearest);
    context->SetStageState(0, VegetationCtx::kStageTextureMatrixEnable, 0);
    context->SetStageState(0, VegetationCtx::kStageTexCoordMode, VegetationCtx::kTexCoordModeNone);
    in.vegetationPass = 1;
    return 1;
}

int GFXDevice::EndVegetation()
{
    UnbindPoolPass();
    m_inputs.vegetationPass = 0;
    return 1;
}

void GFXDevice::WriteVegetationSwayConstants(float phase, float swayAmplitude)
{
    // The context is used without a null check, so callers must have made sure that there is one,
    // as the draw does.
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    const float custom0[4] = {phase, swayAmplitude, 0.0f, 1.0f};
    context->WriteVertexConstant(kVegetationRegisterCustom0, kVegetationRegisterCustom0, custom0);
    context->WriteVertexConstant(kVegetationRegisterCustom0 + 1, kVegetationRegisterCustom0 + 1,
                                 kVegetationSineTerms);
    context->WriteVertexConstant(kVegetationRegisterCustom0 + 2, kVegetationRegisterCustom0 + 2,
                                 kVegetationCosineTerms);
}

void GFXDevice::WriteVegetationBillboard(uint8_t* vertex, const GFXVertexBuffer& pool,
                                         const VegetationInstance& instance, float swayAmplitude, float phase) const
{
    // Builds the four corners once and then expands them to six vertices. The caller must pass
    // locked memory with room for six strides; texture coordinates are left untouched.
    float corners[4][3];
    TransformVegetationCorner(instance.transform, -0.5f, 0.0f, corners[0]);
    TransformVegetationCorner(instance.transform, 0.5f, 0.0f, corners[1]);
    TransformVegetationCorner(instance.transform, 0.5f, 1.0f, corners[2]);
    TransformVegetationCorner(instance.transform, -0.5f, 1.0f, corners[3]);
    // Only the two top corners move, so the base stays planted. An amplitude of 0 skips the sway,
    // which is how the draw turns it off here.
    if (swayAmplitude > 0.0f)
    {
        float(&tr)[3] = corners[2];
        float(&tl)[3] = corners[3];
        // Both offsets are computed from the unswayed corners before either corner is changed.
        // Each is a single number added to x, y and z alike: amplitude 0.1, phase 0 and a corner
        // at x = 0, z = pi/2 give 0.1 * 1 * 1 = 0.1 on each axis.
        const float sTR = swayAmplitude * std::sin(phase + tr[2]) * std::cos(phase + tr[0]);
        const float sTL = swayAmplitude * std::cos(phase + tl[2]) * std::sin(phase + tl[0]);
        for (uint32_t c = 0; c < 3; ++c)
            tr[c] += sTR, tl[c] += sTL;
    }
    // Split into bytes so that memory holds red, green, blue, alpha in that order, whatever the
    // packing of the colour word.
    const uint8_t rgba[4] = {GFXColorRed(instance.color), GFXColorGreen(instance.color),
                             GFXColorBlue(instance.color), GFXColorAlpha(instance.color)};
    // BL, BR, TR, TL, BL, TR: the pool's coordinates are laid out so.
    const uint32_t order[kVegetationQuadVertices] = {0, 1, 2, 3, 0, 2};
    for (uint32_t k = 0; k < kVegetationQuadVertices; ++k)
    {
        uint8_t* v = vertex + k * pool.stride;
        std::memcpy(v + pool.positionOffset, corners[order[k]], sizeof(corners[0]));
        if (GFXVertexBuffer::HasAttribute(pool.colorOffset))
            std::memcpy(v + pool.colorOffset, rgba, sizeof(rgba));
    }
}

int GFXDevice::DrawVegetationBillboards(const VegetationInstance* instances, uint32_t count, GFXTexture* texture,
                                        float alphaReference, float swayAmplitude, float swayFrequency,
                                        int32_t filteringMode)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    InputDatas& in = m_inputs;
    DynamicPool& pool = m_internal.pools[kPoolVegetation];
    if (!instances || !count || !context || !in.vegetationPass || !pool.buffer)
        return 1;
    context->SetStageTexture(0, texture ? texture->GetDeviceHandle() : 0, 0);
    context->SetStateFloat(VegetationCtx::kAlphaReference, alphaReference);
    // The sign is tested first because the mode is signed; a negative mode or one past the table
    // leaves the stage filters as they were.
    if (filteringMode >= 0 && filteringMode < static_cast<int32_t>(kVegetationFilteringModeCount))
    {
        const VegetationFilters& filters = kVegetationFilters[filteringMode];
        context->SetStageState(0, VegetationCtx::kStageFilter, filters.filter);
        context->SetStageState(0, VegetationCtx::kStageMipmapMode, filters.mipmap);
    }
    // NaN amplitudes do not sway either.
    const bool sway = swayAmplitude > 0.0f;
    const bool gpuSway = sway && GetVertexProgramPath();
    // Zeroed when the vertex program path takes over the sway, so the top corners are not
    // displaced twice.
    const float cpuAmplitude = sway && !gpuSway ? swayAmplitude : 0.0f;
    // Read once for the whole call, so that all batches of one draw sway in step. A clock reader,
    // when set, replaces the device's own clock.
    const float phase = swayFrequency * (m_clockReader ? m_clockReader(m_clockUser) : m_clock.Update());
    // Whole billboards only: a pool of 1000 vertices gives 166 per batch, and 400 instances then
    // go out as 166, 166 and 68.
    const uint32_t perBatch = pool.buffer->vertexCount / kVegetationQuadVertices;
    if (!perBatch)
        return 1;
    in.primitiveType = kVegetationTriangles;
    for (uint32_t done = 0; done < count;)
    {
        const uint32_t n = count - done < perBatch ? count - done : perBatch;
        const uint32_t vertices = n * kVegetationQuadVertices;
        // The sum is made in 64 bits so it cannot wrap. The comparison is strict, so a batch that
        // would end exactly at the pool's end starts over: end 600 plus 400 in a pool of 1000 goes
        // to 0 with a discard.
        const bool fits = static_cast<uint64_t>(pool.end) + vertices < pool.buffer->vertexCount;
        const uint32_t first = fits ? pool.end : 0;
        const uint8_t hint = fits ? kVegetationLockAppend : GFXVertexBuffer::kLockDiscard;
        // A batch that cannot be locked, or a pool in fixed point where this code writes floats,
        // is skipped; done still advances, so the loop ends.
        if (!pool.buffer->Lock(GFXVertexBuffer::kLockWrite, first, vertices, hint) ||
            (pool.buffer->flags & GFXVertexBuffer::kFlagFixedPoint))
        {
            pool.buffer->Unlock();
            done += n;
            continue;
        }
        for (uint32_t i = 0; i < n; ++i)
            WriteVegetationBillboard(pool.buffer->locked + i * kVegetationQuadVertices * pool.buffer->stride,
                                     *pool.buffer, instances[done + i], cpuAmplitude, phase);
        pool.buffer->Unlock();
        // Sets the range to draw, and pool.end doubles as the place where the next batch tries to
        // append.
        pool.first = first;
        pool.end = first + vertices;
        if (GetFragmentProgramPath())
        {
            // Without GPU sway the program still runs: amplitude 0 keeps it still.
            WriteVegetationSwayConstants(phase, gpuSway ? swayAmplitude : 0.0f);
            const float alpha[4] = {alphaReference, 0.0f, 0.0f, 1.0f};
            context->WriteFragmentConstant(kVegetationFragmentSlotAlpha, kVegetationRegisterAlpha, alpha);
        }
        DrawPrimitives();
        done += n;
    }
    return 1;
}

} // namespace EngineCore
} // namespace Orrery
