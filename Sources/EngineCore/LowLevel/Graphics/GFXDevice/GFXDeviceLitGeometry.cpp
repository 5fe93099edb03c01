// The lit draw: the light sets split into passes under the per-pass light
// limits, additive passes scissored to their lights, the fall-back to fewer
// lights per pass when a program cannot be built, and the projector passes.
// Both back-ends share it; nothing here talks to the driver.
#include "GFXDevice.h"

#include "GFXDeviceColorMath.h"
#include "GFXDeviceContext.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Vector4.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cmath>

namespace Orrery {
namespace EngineCore {

namespace LitGeometry {

typedef GFXDeviceContext LitCtx;

const float kInvisibleOpacity = 1e-6f;
const float kSmallInverseRange = 1e-6f;
const float kFarCorner = 1e6f;
// Black at full weight: additive passes only add light.
const GFXColor kBlackOverride = 0x000000FF;
const uint32_t kKindCount = 3;
const GFXDevice::LightList kSetLists[kKindCount] = {GFXDevice::kListDirectional1, GFXDevice::kListPoint1,
                                                    GFXDevice::kListFlaggedPoint1};
const GFXDevice::LightLimit kVertexCaps[kKindCount] = {
    GFXDevice::kLimitDirectionalVertex, GFXDevice::kLimitPointVertex, GFXDevice::kLimitFlaggedPointVertex};
const GFXDevice::LightLimit kPixelCaps[kKindCount] = {GFXDevice::kLimitDirectionalPixel, GFXDevice::kLimitPointPixel,
                                                      GFXDevice::kLimitFlaggedPointPixel};
// Projector blend modes: blended over, multiplied, added, modulated twice.
enum ProjectorMode : uint8_t
{
    kProjectorBlend,
    kProjectorMultiply,
    kProjectorAdditive,
    kProjectorModulate2x,
    kProjectorModeCount
};
const uint32_t kProjectorBlendFactors[kProjectorModeCount][2] = {
    {LitCtx::kBlendSourceAlpha, LitCtx::kBlendOneMinusSourceAlpha},
    {LitCtx::kBlendZero, LitCtx::kBlendSourceColor},
    {LitCtx::kBlendSourceAlpha, LitCtx::kBlendOne},
    {LitCtx::kBlendDestinationColor, LitCtx::kBlendSourceColor}};
// The projector material's combine modes by blend mode.
const uint8_t kProjectorTwoMapShading = 2, kProjectorBlendShading = 8, kProjectorOverlayShading = 9;
const uint8_t kProjectorMapTexture = 1;
const GFXColor kFullFactor = 0xFF;
const GFXColor kWhiteFog = 0xFFFFFFFF, kGreyFog = 0x7F7F7FFF;
// Rows of the attenuation textures; their first and last are transparent.
const float kProjectorAttenuationRows = 32.0f;

bool HasColor(GFXColor color)
{
    return GFXColorRed(color) || GFXColorGreen(color) || GFXColorBlue(color);
}

// ceil(n / c) without overflow; a kind with no lights or no room counts 0.
// Most draws fit one pass: that case needs no division.
uint32_t PassesFor(uint32_t count, uint32_t cap)
{
    if (!count || !cap)
        return 0;
    return count <= cap ? 1 : (count - 1) / cap + 1;
}

// The requested scissor, saved before passes that may scissor to their
// lights and put back after them: one run of four words, which most passes
// leave as it was (SetStateRun then changes nothing).
static_assert(LitCtx::kScissorHeight == LitCtx::kScissorX + 3 && LitCtx::kScissorY == LitCtx::kScissorX + 1 &&
                  LitCtx::kScissorWidth == LitCtx::kScissorX + 2,
              "the scissor words run in order");

void SaveScissor(const GFXDeviceContext& context, uint32_t (&scissor)[4])
{
    context.GetRequestedRun(LitCtx::kScissorX, scissor);
}

void RestoreScissor(GFXDeviceContext& context, const uint32_t (&scissor)[4])
{
    context.SetStateRun(LitCtx::kScissorX, scissor);
}

bool HasSetLights(const GFXDevice::InputDatas& in, uint8_t lightSet)
{
    return in.lights[GFXDevice::kListDirectional1 + lightSet].GetCount() ||
           in.lights[GFXDevice::kListPoint1 + lightSet].GetCount() ||
           in.lights[GFXDevice::kListFlaggedPoint1 + lightSet].GetCount();
}

// Map kinds other than the plain texture: clips, render maps, movies and
// pixel maps give a texture that changes by itself (a movie updates its
// frame when asked), so a pass drawing one is always set up in full.
const uint32_t kChangingMapKinds = GFXMaterial::kFlagEffectMap0TextureClip | GFXMaterial::kFlagEffectMap1TextureClip |
                                   GFXMaterial::kFlagNormalMapTextureClip | GFXMaterial::kFlagSpecularMapTextureClip |
                                   GFXMaterial::kFlagEffectMap0RenderMap | GFXMaterial::kFlagEffectMap1RenderMap |
                                   GFXMaterial::kFlagEffectMap0Movie;
const uint32_t kChangingMapKinds2 =
    GFXMaterial::kFlag2EffectMap0PixelMap | GFXMaterial::kFlag2EffectMap1Movie | GFXMaterial::kFlag2EffectMap1PixelMap;
// Coordinate modes that read neither the model nor the projection: the
// vertex UVs and the second UV set.
const uint8_t kLastModelFreeUVMode = 1;

// The bytes of the inputs from first to last, both members.
template <typename First, typename Last>
size_t RangeBytes(const First& first, const Last& last)
{
    return static_cast<size_t>(reinterpret_cast<const uint8_t*>(&last) + sizeof(last) -
                               reinterpret_cast<const uint8_t*>(&first));
}

// Templates over the memo's record types, which are the device's own.
// A buffer's revision stands for its memory, device buffer, stride and
// vertex layout.
template <typename BufferMemo>
void KeepBuffer(BufferMemo& memo, const GFXVertexBuffer* buffer)
{
    memo = BufferMemo{buffer, buffer ? buffer->GetRevision() : 0};
}

template <typename BufferMemo>
bool SameBuffer(const BufferMemo& memo, const GFXVertexBuffer* buffer)
{
    return memo.buffer == buffer && (!buffer || memo.revision == buffer->GetRevision());
}

// False when the record's coordinates read the time or the model.
template <typename ParamsMemo>
bool KeepMapParams(ParamsMemo& memo, const GFXMaterial::EffectMapParams* params)
{
    memo = ParamsMemo{params, 0, 0};
    if (!params)
        return true;
    memo.uvMode = params->uvMode;
    memo.waveFlags = params->waveFlags;
    return params->waveFlags == 0 && params->uvMode <= kLastModelFreeUVMode;
}

template <typename ParamsMemo>
bool SameMapParams(const ParamsMemo& memo, const GFXMaterial::EffectMapParams* params)
{
    return memo.params == params && (!params || (memo.uvMode == params->uvMode && memo.waveFlags == params->waveFlags));
}

uint32_t ToPixel(float origin, float ndc, float size)
{
    const float value = origin + (ndc + 1.0f) * 0.5f * size;
    return value > 0.0f ? static_cast<uint32_t>(value) : 0;
}

} // namespace LitGeometry

using namespace LitGeometry;

int GFXDevice::DrawLitGeometry(bool wireframe, bool reverseCulling, bool thirdFlag, float opacityMultiplier,
                               float depthBias, float lineWidth)
{
    if (wireframe && m_driverType == kDriverTypeGLES)
        return 0;
    InputDatas& in = m_inputs;
    in.wireframe = wireframe ? 1 : 0;
    in.reverseCulling = reverseCulling ? 1 : 0;
    in.reservedPassFlag = thirdFlag ? 1 : 0;
    in.opacityMultiplier = opacityMultiplier;
    in.depthBias = depthBias;
    const float low = m_caps.lineWidthRange[0], high = m_caps.lineWidthRange[1];
    in.lineWidth = high > 0.0f ? (lineWidth < low ? low : (lineWidth > high ? high : lineWidth)) : lineWidth;
    SetupViewport(1.0f, nullptr);
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context || !in.vertexBuffer || !in.material)
        return 1;
    const float* opacity = in.furtherOverrides[GFXDevice::kFurtherOpacity];
    const float visible =
        opacityMultiplier * ((1.0f - opacity[1]) * in.material->GetOpacity() / 255.0f + opacity[0] * opacity[1]);
    // NaN counts as invisible.
    if (!(visible > kInvisibleOpacity))
        return 1;
    const int first = DrawLightPasses(context, depthBias, 0, false);
    // After a drawn first set, an empty second set has nothing to add.
    if (!first || HasSetLights(in, 1))
        DrawLightPasses(context, depthBias, 1, first != 0);
    // Most draws have no projector: its pass's own first test, hoisted.
    if (!wireframe && in.projectors.GetCount())
        DrawProjectorPasses(context, depthBias);
    return 1;
}

// Inline, as the two below: each lit draw calls them, from this file only.
inline bool GFXDevice::IsLitDraw(uint32_t lightCount) const
{
    const InputDatas& in = m_inputs;
    if (!lightCount || !in.material)
        return false;
    using RenderStateSetup::ApplyColorOverride;
    return HasColor(ApplyColorOverride(in.material->GetColor(GFXMaterial::kColorDiffuse), in.diffuseOverride)) ||
           HasColor(ApplyColorOverride(in.material->GetColor(GFXMaterial::kColorSpecular), in.specularOverride));
}

__attribute__((always_inline)) inline void GFXDevice::PlanLightPasses(PassPlan& plan, uint8_t lightSet,
                                                                   bool afterFirstSet) const
{
    const InputDatas& in = m_inputs;
    uint32_t total = 0;
    plan.kinds = 0;
    // Unrolled, each kind reads its list at a constant place.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 3
#endif
    for (uint32_t k = 0; k < kKindCount; ++k)
    {
        total += plan.counts[k] = in.lights[kSetLists[k] + lightSet].GetCount();
        plan.kinds |= (plan.counts[k] ? 1u : 0u) << k;
    }
    plan.lit = IsLitDraw(total);
    const uint32_t flags = in.material ? in.material->GetFlags() : 0;
    plan.perPixel = plan.lit && in.fragmentProgramPath && (flags & GFXMaterial::kFlagPerPixelLighting) &&
                    in.perPixelLighting;
    // The options accept 0; a pass of no light would never finish.
    const uint32_t limit = m_lightLimits[plan.perPixel ? kLimitPixelLightsPerPass : kLimitVertexLightsPerPass];
    plan.total = limit ? limit : 1;
    plan.passes = 1;
    if (plan.lit)
    {
        plan.passes = PassesFor(total, plan.total);
        // A kind without lights takes no room and adds no pass.
        for (uint32_t kinds = plan.kinds; kinds; kinds &= kinds - 1u)
        {
            const uint32_t k = static_cast<uint32_t>(__builtin_ctz(kinds));
            const uint32_t cap = m_lightLimits[plan.perPixel ? kPixelCaps[k] : kVertexCaps[k]];
            plan.caps[k] = cap < plan.total ? cap : plan.total;
            const uint32_t passes = PassesFor(plan.counts[k], plan.caps[k]);
            plan.passes = passes > plan.passes ? passes : plan.passes;
        }
    }
    const GFXVertexBuffer* colors = in.colorVertexBuffer;
    plan.leadingPass = !afterFirstSet && colors && GFXVertexBuffer::HasAttribute(colors->colorOffset) &&
                       (flags & GFXMaterial::kFlagVertexColors) && !(flags & GFXMaterial::kFlagVertexColorModeLow) &&
                       !in.vertexProgramPath;
}

inline void GFXDevice::TakePassLights(const PassPlan& plan, uint8_t lightSet, uint32_t (&taken)[3])
{
    InputDatas& in = m_inputs;
    uint32_t room = plan.total;
    // Kinds without lights have nothing to take.
    for (uint32_t kinds = plan.kinds; kinds; kinds &= kinds - 1u)
    {
        const uint32_t k = static_cast<uint32_t>(__builtin_ctz(kinds));
        if (taken[k] >= plan.counts[k])
            continue;
        const LightArray& list = in.lights[kSetLists[k] + lightSet];
        uint32_t count = plan.counts[k] - taken[k];
        count = count < plan.caps[k] ? count : plan.caps[k];
        count = count < room ? count : room;
        if (!count)
            continue;
        for (uint32_t i = 0; i < count; ++i)
            in.passLights[k].Add(list[taken[k] + i]);
        taken[k] += count;
        room -= count;
    }
}

void GFXDevice::ProjectBoxToScreen(float (&result)[4], const Matrix44& viewProjection, const Vector3& centre,
                                   const Vector3& halfExtents)
{
    result[0] = result[1] = kFarCorner;
    result[2] = result[3] = -kFarCorner;
    for (uint32_t corner = 0; corner < 8; ++corner)
    {
        const Vector4 point(centre.x + ((corner & 1) ? halfExtents.x : -halfExtents.x),
                            centre.y + ((corner & 2) ? halfExtents.y : -halfExtents.y),
                            centre.z + ((corner & 4) ? halfExtents.z : -halfExtents.z), 1.0f);
        Vector4 clip;
        Matrix44::TransformVector4(clip, viewProjection, point);
        const float inverse = clip.w != 0.0f ? 1.0f / clip.w : 1.0f;
        const float x = clip.x * inverse, y = clip.y * inverse, z = clip.z * inverse;
        // Behind the eye (or not a number) the corner can land anywhere.
        if (!(z < 1.0f) || clip.w <= 0.0f || !std::isfinite(x) || !std::isfinite(y))
        {
            result[0] = result[1] = -1.0f;
            result[2] = result[3] = 1.0f;
            return;
        }
        result[0] = x < result[0] ? x : result[0];
        result[1] = y < result[1] ? y : result[1];
        result[2] = x > result[2] ? x : result[2];
        result[3] = y > result[3] ? y : result[3];
    }
}

void GFXDevice::ScissorToPassLights()
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    const InputDatas& in = m_inputs;
    Matrix44 viewProjection;
    Matrix44::Multiply(viewProjection, in.projection, in.view);
    float rect[4] = {kFarCorner, kFarCorner, -kFarCorner, -kFarCorner};
    for (uint32_t list = 1; list < kKindCount; ++list)
    {
        for (uint32_t i = 0; i < in.passLights[list].GetCount(); ++i)
        {
            const GFXLightRecord& light = *in.passLights[list][i];
            const float radius = light.inverseRange >= kSmallInverseRange ? 1.0f / light.inverseRange : 0.0f;
            float box[4];
            ProjectBoxToScreen(box, viewProjection, light.vector, Vector3(radius, radius, radius));
            rect[0] = box[0] < rect[0] ? box[0] : rect[0];
            rect[1] = box[1] < rect[1] ? box[1] : rect[1];
            rect[2] = box[2] > rect[2] ? box[2] : rect[2];
            rect[3] = box[3] > rect[3] ? box[3] : rect[3];
        }
    }
    ScissorToRect(context, rect);
}

// The input ranges, each from its first member to its last.
#define LUMO_SETUP_MATERIAL_RANGE(in) (in).material, (in).fogLast
#define LUMO_SETUP_PASS_RANGE(in) (in).primitiveType, (in).slopeScale

__attribute__((always_inline)) inline bool GFXDevice::MatchesDrawSetup(const GFXDeviceContext* context) const
{
    const DrawSetupMemo& memo = m_drawSetupMemo;
    const InputDatas& in = m_inputs;
    if (!memo.valid || memo.context != context || memo.requestChanges != GFXDeviceContext::GetRequestChanges() ||
        m_driverType != kDriverTypeGLES2)
        return false;
    // The ranges first: the material's pointer is in the first.
    if (std::memcmp(&in.material, memo.material, RangeBytes(LUMO_SETUP_MATERIAL_RANGE(in))) != 0 ||
        std::memcmp(&in.primitiveType, memo.pass, RangeBytes(LUMO_SETUP_PASS_RANGE(in))) != 0)
        return false;
    // The capabilities, the texture filtering and the program binary entry
    // points: what the set-up and its program lookup read of the device.
    if (memo.capabilityChanges != m_capabilityChanges || memo.drawBytes != DrawSetupBytes() ||
        memo.getProgramBinary != m_getProgramBinary || memo.programBinary != m_programBinary)
        return false;
    uint32_t lights = 0;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 3
#endif
    for (uint32_t k = 0; k < kKindCount; ++k)
    {
        const uint32_t count = in.passLights[k].GetCount();
        if (count != memo.lightCounts[k])
            return false;
        for (uint32_t i = 0; i < count; ++i, ++lights)
        {
            if (std::memcmp(in.passLights[k][i], &memo.lights[lights], sizeof(GFXLightRecord)) != 0)
                return false;
        }
    }
    // The material pointer was in the first range.
    const GFXMaterial& material = *in.material;
    if (material.GetRevision() != memo.materialRevision ||
        !SameMapParams(memo.mapParams[0], material.GetEffectMap0Params()) ||
        !SameMapParams(memo.mapParams[1], material.GetEffectMap1Params()))
        return false;
    return memo.programLightLimit == m_programLightLimitForTests &&
           memo.textureChanges == GFXTexture::GetDescriptionChanges() && memo.lightmapTexture == in.lightmapTexture &&
           memo.defaultTexture == m_internal.defaultTexture && SameBuffer(memo.bufferFields[0], in.vertexBuffer) &&
           SameBuffer(memo.bufferFields[1], in.colorVertexBuffer) &&
           SameBuffer(memo.bufferFields[2], in.tangentVertexBuffer) &&
           SameBuffer(memo.bufferFields[3], in.lightmapVertexBuffer);
}

uint16_t GFXDevice::DrawSetupBytes() const
{
    const InputDatas& in = m_inputs;
    // The vertex descriptor reads what the last draw left in the second-colour byte.
    return static_cast<uint16_t>(in.shadowReceiving | in.fragmentState[kFragmentStateSecondColorOutput] << 8);
}

void GFXDevice::SaveDrawSetup(const GFXDeviceContext* context)
{
    const InputDatas& in = m_inputs;
    DrawSetupMemo& memo = m_drawSetupMemo;
    memo.valid = false;
    const GFXMaterial* material = in.material;
    if (!context || m_driverType != kDriverTypeGLES2 || !in.vertexProgramPath || !in.fragmentProgramPath ||
        !material || in.skinningActive)
        return;
    for (const RefCounter* map : in.mapOverrides)
    {
        if (map)
            return;
    }
    const uint32_t flags = material->GetFlags(), flags2 = material->GetFlags2();
    if ((flags & kChangingMapKinds) || (flags2 & kChangingMapKinds2))
        return;
    const size_t materialBytes = RangeBytes(LUMO_SETUP_MATERIAL_RANGE(in));
    const size_t passBytes = RangeBytes(LUMO_SETUP_PASS_RANGE(in));
    if (materialBytes > sizeof(memo.material) || passBytes > sizeof(memo.pass))
        return;
    uint32_t lights = 0;
    for (uint32_t k = 0; k < kKindCount; ++k)
    {
        memo.lightCounts[k] = in.passLights[k].GetCount();
        for (uint32_t i = 0; i < memo.lightCounts[k]; ++i, ++lights)
        {
            if (lights == kDrawSetupLights)
                return;
            memo.lights[lights] = *in.passLights[k][i];
        }
    }
    if (!KeepMapParams(memo.mapParams[0], material->GetEffectMap0Params()) ||
        !KeepMapParams(memo.mapParams[1], material->GetEffectMap1Params()))
        return;
    std::memcpy(memo.material, &in.material, materialBytes);
    std::memcpy(memo.pass, &in.primitiveType, passBytes);
    // Only plain textures are left: a slot's resource is its texture, and
    // the texture count stands for what each is.
    memo.materialRevision = material->GetRevision();
    memo.lightmapTexture = in.lightmapTexture;
    memo.defaultTexture = m_internal.defaultTexture;
    memo.textureChanges = GFXTexture::GetDescriptionChanges();
    KeepBuffer(memo.bufferFields[0], in.vertexBuffer);
    KeepBuffer(memo.bufferFields[1], in.colorVertexBuffer);
    KeepBuffer(memo.bufferFields[2], in.tangentVertexBuffer);
    KeepBuffer(memo.bufferFields[3], in.lightmapVertexBuffer);
    memo.capabilityChanges = m_capabilityChanges;
    memo.getProgramBinary = m_getProgramBinary;
    memo.programBinary = m_programBinary;
    memo.drawBytes = DrawSetupBytes();
    memo.programLightLimit = m_programLightLimitForTests;
    memo.programTableChanges = m_programTableChanges;
    memo.materialConstantCount = ComputeMaterialConstants(memo.materialConstants);
    std::memcpy(memo.effectiveColors, in.effectiveColors, sizeof(memo.effectiveColors));
    memo.effectiveOpacity = in.effectiveOpacity;
    memo.blendingNeeded = in.blendingNeeded;
    memo.textureAlphaBlend = in.textureAlphaBlend;
    memo.vertexColorUsed = in.vertexColorUsed;
    std::memcpy(memo.vertexState, in.vertexState, sizeof(memo.vertexState));
    std::memcpy(memo.fragmentState, in.fragmentState, sizeof(memo.fragmentState));
    std::memcpy(memo.fragmentStateFloats, in.fragmentStateFloats, sizeof(memo.fragmentStateFloats));
    memo.fragmentStateByte = in.fragmentStateByte;
    memo.context = context;
    memo.valid = true;
}

#undef LUMO_SETUP_MATERIAL_RANGE
#undef LUMO_SETUP_PASS_RANGE

__attribute__((always_inline)) inline int GFXDevice::ReplayDrawSetup(GFXDeviceContext* context)
{
    InputDatas& in = m_inputs;
    const DrawSetupMemo& memo = m_drawSetupMemo;
    // What reads the model: the three matrices and the culling states.
    SetupTransformStates();
    SetupCullingStates();
    std::memcpy(in.effectiveColors, memo.effectiveColors, sizeof(in.effectiveColors));
    in.effectiveOpacity = memo.effectiveOpacity;
    in.blendingNeeded = memo.blendingNeeded;
    in.textureAlphaBlend = memo.textureAlphaBlend;
    in.vertexColorUsed = memo.vertexColorUsed;
    in.skinningActive = in.hardwareSkinning = 0;
    std::memcpy(in.vertexState, memo.vertexState, sizeof(in.vertexState));
    std::memcpy(in.fragmentState, memo.fragmentState, sizeof(in.fragmentState));
    std::memcpy(in.fragmentStateFloats, memo.fragmentStateFloats, sizeof(in.fragmentStateFloats));
    in.fragmentStateByte = memo.fragmentStateByte;
    // The end of the last draw turned the colour material off.
    context->SetState(LitCtx::kColorMaterialEnable, in.vertexColorUsed);
    // The registers go with each draw's upload.
    WriteVertexFogConstants();
    WriteMaterialConstants(memo.materialConstants, memo.materialConstantCount);
    if (in.vertexState[kVertexStatePerPixelLighting])
        WritePixelLightConstants();
    // The context still has the program the lookup chose; unless the
    // tables changed since, the same lookup would choose it again.
    return memo.programTableChanges == m_programTableChanges ? 1 : SetupProgram();
}

inline int GFXDevice::DrawOnePass(bool additive, float depthBias)
{
    InputDatas& in = m_inputs;
    in.additivePass = additive ? 1 : 0;
    in.depthBias = -depthBias - (additive ? 1.0f : 0.0f);
    if (additive)
        in.emissiveOverride = in.ambientOverride = kBlackOverride;
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    DrawSetupMemo& memo = m_drawSetupMemo;
    const bool replay = context && MatchesDrawSetup(context);
    bool ready;
    if (replay)
        ready = ReplayDrawSetup(context) == 1;
    else
        ready = SetupRenderStates() == 1 && SetupVertexState() == 1 && SetupMaterial() == 1 && SetupProgram() == 1;
    if (!ready)
    {
        memo.valid = false;
        EndDraw();
        return 0;
    }
    if (!replay)
        SaveDrawSetup(context);
    if (m_passObserver)
        m_passObserver(m_passObserverUser, in);
    DrawPrimitives();
    EndDraw();
    // What this draw and its end left is what the next replay starts from.
    if (memo.valid)
        memo.requestChanges = GFXDeviceContext::GetRequestChanges();
    return 1;
}

int GFXDevice::DrawLightPasses(GFXDeviceContext* context, float depthBias, uint8_t lightSet, bool afterFirstSet)
{
    if (!context || lightSet > 1)
        return 0;
    InputDatas& in = m_inputs;
    for (;;)
    {
        if (afterFirstSet && !HasSetLights(in, lightSet))
            return 0;
        uint32_t scissor[4];
        SaveScissor(*context, scissor);
        const GFXColor emissive = in.emissiveOverride, ambient = in.ambientOverride;
        const uint8_t perPixelPermission = in.perPixelLighting;
        // The second set is lit per vertex: its passes only add to the first.
        if (lightSet == 1)
            in.perPixelLighting = 0;
        PassPlan plan{};
        PlanLightPasses(plan, lightSet, afterFirstSet);
        const uint32_t lightCount = plan.counts[0] + plan.counts[1] + plan.counts[2];

        uint32_t taken[kKindCount] = {0, 0, 0};
        const uint32_t passCount = plan.passes + (plan.leadingPass ? 1 : 0);
        bool drawn = true;
        for (uint32_t pass = 0; pass < passCount && drawn; ++pass)
        {
            const bool additive = pass > 0 || afterFirstSet;
            for (LightArray& list : in.passLights)
                list.RemoveAll(false);
            if (plan.lit && !(plan.leadingPass && pass == 0))
                TakePassLights(plan, lightSet, taken);
            if (plan.perPixel && additive && in.passLights[0].GetCount() == 0)
                ScissorToPassLights();
            drawn = DrawOnePass(additive, depthBias) != 0;
        }

        in.additivePass = 0;
        in.emissiveOverride = emissive;
        in.ambientOverride = ambient;
        in.perPixelLighting = perPixelPermission;
        RestoreScissor(*context, scissor);
        if (drawn)
        {
            m_frameStats.lightsLit += lightCount;
            if (lightCount > m_frameStats.mostLightsOnOneDraw)
                m_frameStats.mostLightsOnOneDraw = lightCount;
            return 1;
        }
        const LightLimit limit = plan.perPixel ? kLimitPixelLightsPerPass : kLimitVertexLightsPerPass;
        if (!plan.lit || m_lightLimits[limit] <= 1)
            return 0;
        --m_lightLimits[limit];
        Log::WarningF(kLogCategoryRendering,
                      plan.perPixel ? "Falling back to max %d pixel light(s) per pass"
                                    : "Falling back to max %d vertex light(s) per pass",
                      static_cast<int>(m_lightLimits[limit]));
    }
}

bool GFXDevice::DrawOccluders(uint32_t query, const void* objects, const void* matrices)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context || !query)
        return false;
    context->SetOcclusionQuery(query, objects, matrices);
    m_inputs.model.SetIdentity();
    m_inputs.secondModel.SetIdentity();
    const int drawn = DrawLitGeometry(false, false, false, 1.0f, 0.0f, 1.0f);
    context->SetOcclusionQuery(0, nullptr, nullptr);
    return drawn != 0;
}

void GFXDevice::DrawProjectorPasses(GFXDeviceContext* context, float depthBias)
{
    InputDatas& in = m_inputs;
    // Generated coordinates need the vertex programs; the fixed-function
    // back-ends have no texture-coordinate generation of their own.
    if (!context || !in.projectorPass || !m_caps.projectorPasses || in.projectors.GetCount() == 0 ||
        !in.vertexProgramPath || !in.fragmentProgramPath)
        return;
    EnsureProjectorResources();
    if (!m_internal.projectorMaterial || !m_internal.projectorTextureA || !m_internal.projectorTextureB)
        return;
    GFXMaterial* saved = in.material;
    if (saved)
        saved->AddRef();
    uint32_t scissor[4];
    SaveScissor(*context, scissor);
    const GFXColor sceneFog = in.fogColor;
    in.additivePass = 1;
    in.depthBias = -1.0f - depthBias;
    for (LightArray& list : in.passLights)
        list.RemoveAll(false);
    SetMaterial(m_internal.projectorMaterial);
    ResetMaterialOverrides();
    for (uint32_t i = 0; i < in.projectors.GetCount(); ++i)
    {
        DrawProjectorPass(context, in.projectors[i]);
        in.fogColor = sceneFog;
    }
    SetMaterial(saved);
    if (saved)
        saved->Release();
    ResetMaterialOverrides();
    in.additivePass = 0;
    RestoreScissor(*context, scissor);
}

bool GFXDevice::DrawProjectorPass(GFXDeviceContext* context, const GFXProjector& projector)
{
    InputDatas& in = m_inputs;
    const uint8_t mode = projector.blendMode;
    ReplaceReference(in.mapOverrides[0], projector.map);
    in.mapOverrideKinds[0] = projector.mapKind;
    bool noMipmaps = false;
    // A projector without a map (or with a kind that gives no texture) would
    // project the default white texture over everything it touches.
    if (!projector.map || !GetEffectMapTexture(0, noMipmaps))
        return false;
    ReplaceReference(in.mapOverrides[1],
                     mode == kProjectorModulate2x ? m_internal.projectorTextureB : m_internal.projectorTextureA);
    in.mapOverrideKinds[1] = kProjectorMapTexture;
    in.material->SetShadingMode(mode == kProjectorMultiply || mode == kProjectorModulate2x ? kProjectorOverlayShading
                                : mode == kProjectorAdditive                               ? kProjectorTwoMapShading
                                                                                           : kProjectorBlendShading);
    const bool fullFactor = mode == kProjectorBlend || mode == kProjectorAdditive;
    in.emissiveOverride = fullFactor ? (projector.color | kFullFactor) : projector.color;
    in.furtherOverrides[GFXDevice::kFurtherOpacity][0] = GFXColorAlpha(projector.color) / 255.0f;
    in.furtherOverrides[GFXDevice::kFurtherOpacity][1] = 1.0f;
    const GFXColor fog = mode == kProjectorMultiply     ? kWhiteFog
                         : mode == kProjectorAdditive   ? kBlackOverride
                         : mode == kProjectorModulate2x ? kGreyFog
                                                        : in.fogColor;
    in.fogColor = fog;
    // The stage matrices go in before the program is chosen: the key reads
    // the stages' generation and texture-matrix bytes.
    if (SetupRenderStates() != 1 || SetupVertexState() != 1 || SetupMaterial() != 1 ||
        !SetupProjectorStages(context, projector) || SetupProgram() != 1)
    {
        EndDraw();
        return false;
    }
    const uint32_t* factors = kProjectorBlendFactors[mode < kProjectorModeCount ? mode : uint8_t(kProjectorBlend)];
    context->SetState(LitCtx::kBlendEnable, 1);
    context->SetState(LitCtx::kBlendSourceFactor, factors[0]);
    context->SetState(LitCtx::kBlendDestinationFactor, factors[1]);
    context->SetState(LitCtx::kAlphaTestEnable, 1);
    context->SetState(LitCtx::kAlphaFunction, LitCtx::kCompareGreater);
    context->SetStateFloat(LitCtx::kAlphaReference, 0.0f);
    context->SetState(LitCtx::kDepthWriteEnable, 0);
    context->SetState(LitCtx::kFogColor, fog);
    Matrix44 viewProjection;
    Matrix44::Multiply(viewProjection, in.projection, in.view);
    const Vector3 centre = (projector.boundsMin + projector.boundsMax) * 0.5f;
    float rect[4];
    ProjectBoxToScreen(rect, viewProjection, centre, (projector.boundsMax - projector.boundsMin) * 0.5f);
    ScissorToRect(context, rect);
    if (m_passObserver)
        m_passObserver(m_passObserverUser, in);
    DrawPrimitives();
    EndDraw();
    return true;
}

bool GFXDevice::SetupProjectorStages(GFXDeviceContext* context, const GFXProjector& projector)
{
    const InputDatas& in = m_inputs;
    Matrix44 projectorView, cameraWorld;
    const float range = projector.farDistance - projector.nearDistance;
    if (!Matrix44::InvertFrom(projectorView, projector.matrix) || !Matrix44::InvertFrom(cameraWorld, in.view) ||
        !(range > 0.0f) || !std::isfinite(range) || !std::isfinite(projector.nearDistance))
        return false;
    // Stage 0: view space -> world -> projector clip space, then the
    // (0.5, 0.5) bias: s = (x + w) / 2, t = (y + w) / 2 over q = w.
    Matrix44 toProjector, clip;
    Matrix44::Multiply(toProjector, projectorView, cameraWorld);
    Matrix44::Multiply(clip, projector.secondMatrix, toProjector);
    float rows[4][4] = {};
    for (uint32_t j = 0; j < 4; ++j)
    {
        rows[0][j] = 0.5f * (clip.m[4 * j] + clip.m[4 * j + 3]);
        rows[1][j] = 0.5f * (clip.m[4 * j + 1] + clip.m[4 * j + 3]);
        rows[3][j] = clip.m[4 * j + 3];
    }
    context->SetStageTexGenRows(0, rows);
    context->SetStageState(0, LitCtx::kStageTexCoordMode, LitCtx::kTexCoordModeScreen);
    context->SetStageState(0, LitCtx::kStageTextureMatrixEnable, 0);
    context->SetStageState(0, LitCtx::kStageWrapS, LitCtx::kWrapClamp);
    context->SetStageState(0, LitCtx::kStageWrapT, LitCtx::kWrapClamp);
    // Stage 1: the depth d along the projector's view axis of an object-space
    // position; [near, far] widened by a texel at each end spans t over 0..1,
    // so the transparent first and last rows lie beyond the range.
    Matrix44 objectToProjector;
    Matrix44::Multiply(objectToProjector, projectorView, in.model);
    const float texel = range / (kProjectorAttenuationRows - 2);
    const float span = range + 2.0f * texel;
    float depthRows[4][4] = {};
    for (uint32_t j = 0; j < 4; ++j)
        depthRows[1][j] = -objectToProjector.m[4 * j + 2] / span;
    depthRows[1][3] += (texel - projector.nearDistance) / span;
    depthRows[0][3] = 0.5f;
    depthRows[3][3] = 1.0f;
    context->SetStageTexGenRows(1, depthRows);
    context->SetStageState(1, LitCtx::kStageTexCoordMode, LitCtx::kTexCoordModePlanar);
    context->SetStageState(1, LitCtx::kStageTextureMatrixEnable, 0);
    context->SetStageState(1, LitCtx::kStageMipmapMode, LitCtx::kMipmapNone);
    context->SetStageState(1, LitCtx::kStageFilter, LitCtx::kFilterNearest);
    uint8_t* d = m_inputs.vertexState;
    d[kVertexStateTexCoordGeneration0] = kTexCoordGenerationEyeLinear;
    d[kVertexStateTexCoordGeneration0 + 1] = kTexCoordGenerationObjectLinear;
    d[kVertexStateTextureMatrix0] = d[kVertexStateTextureMatrix0 + 1] = 0;
    return true;
}

void GFXDevice::ScissorToRect(GFXDeviceContext* context, const float (&ndc)[4])
{
    const InputDatas& in = m_inputs;
    float rect[4];
    for (uint32_t i = 0; i < 4; ++i)
        rect[i] = ndc[i] < -1.0f ? -1.0f : (ndc[i] > 1.0f ? 1.0f : ndc[i]);
    const uint32_t left = ToPixel(in.viewportX, rect[0], in.viewportWidthFloat);
    const uint32_t bottom = ToPixel(in.viewportY, rect[1], in.viewportHeightFloat);
    const uint32_t right = ToPixel(in.viewportX, rect[2], in.viewportWidthFloat);
    const uint32_t top = ToPixel(in.viewportY, rect[3], in.viewportHeightFloat);
    context->SetState(LitCtx::kScissorX, left);
    context->SetState(LitCtx::kScissorY, bottom);
    context->SetState(LitCtx::kScissorWidth, right > left ? right - left : 0);
    context->SetState(LitCtx::kScissorHeight, top > bottom ? top - bottom : 0);
}

} // namespace EngineCore
} // namespace Orrery
