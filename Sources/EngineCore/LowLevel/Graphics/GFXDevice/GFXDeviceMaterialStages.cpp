// The material's textures on the texture stages of a light pass: the map
// stages with their sampler states and texture matrix, the fixed-function
// combiners, and on the fragment-program path the maps in the programs'
// order with their constants. Requested states of the current context only.
#include "GFXDevice.h"
#include "GFXDeviceColorMath.h"

#include "GFXDeviceContext.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Waveform.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

#include <cmath>
#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace MaterialStages {

// A light pass enters through SetupMaterial, which fills the fragment-state bytes, clears the
// texture-coordinate bytes of the vertex state, and then takes either the fragment-program path or
// the fixed-function one. Both paths bind maps through the same stage setups, number the stages
// from 0 without gaps, and finish by unbinding whatever lies above. The fixed-function path also
// describes each stage's arithmetic and can fall back to a simpler combine mode, while the program
// path writes constants instead. The stage setups rely on order: binding a map resets its
// coordinate mode and matrix, and the coordinate setup then turns on what the material needs.
typedef GFXDeviceContext MatCtx;

const uint8_t kLastCombineMode = 10;
// A blend of two maps without the crossbar takes this many units, and so do two maps drawn over a
// lightmap.
const uint32_t kCrossbarlessUnits = 3;
// Opacities above this count as 1, so mode 1 can drop the constant from its alpha product and save
// a unit.
const float kFullOpacity = 0.999999f;
// Rotations smaller than this are treated as none when deciding whether a texture matrix is
// needed.
const float kSmallRotation = 1e-6f;
using RenderStateSetup::kByteScale;
// Register numbers differ from the slot numbers below: the opacity is slot 0 but register 2, the
// intensity slot 1 but register 0.
const uint8_t kFogRegister = 1, kOpacityRegister = 2, kIntensityRegister = 0, kSpecularRegister = 3,
              kFresnelRegister = 4;
// Slots of the material registers, the opacity first: the back-end puts the
// requested alpha-test reference into x of the register in slot 0.
const uint32_t kOpacityConstantSlot = 0, kIntensityConstantSlot = 1, kFogConstantSlot = 2, kSpecularConstantSlot = 3,
               kFresnelConstantSlot = 4;
// Since exp(x) equals exp2(x * log2(e)), a density scaled by this gives the same falloff with a
// base-2 exponent.
const float kLog2E = 1.442695f;
// Slots of the normal and specular map overrides.
const uint8_t kNormalMapOverride = 2, kSpecularMapOverride = 3;
// Coordinate modes of a map record.
const uint8_t kSecondUVMode = 1, kFirstPlanarMode = 2, kLastWorldPlanarMode = 4, kScreenMode = 5,
              kLastPlanarMode = 8;
// Light slot k: direction, half vector, colour and position registers from
// 15 + 4k; the location table runs regularly for the first 23 slots.
const uint32_t kFirstLightRegister = 15, kRegistersPerLight = 4, kMaxPixelLightSlots = 23;
// Floor for w of the specular register, so a shininess of 0, or a draw without a material, still
// sends 1.
const float kMinShininess = 1.0f;
using RenderStateSetup::kShininessScale;
// Sources and operations as the table of modes names them.
const uint32_t P = MatCtx::kSourcePrimaryColor, R = MatCtx::kSourcePrevious, K = MatCtx::kSourceConstant,
               T = MatCtx::kSourceTexture, T0 = MatCtx::kSourceTexture0, T1 = MatCtx::kSourceTexture1;
const uint32_t kMod = MatCtx::kCombineModulate, kMod2 = MatCtx::kCombineModulate2x, kAdd = MatCtx::kCombineAdd,
               kLerp = MatCtx::kCombineInterpolate, kRep = MatCtx::kCombineReplace;

// One combiner operation with up to three sources; those the operation does not take are given as
// 0.
struct Combine
{
    uint32_t op, a, b, c;
};

// Writes the unused sources too, so no source from an earlier draw stays behind on the stage.
void SetCombiner(GFXDeviceContext* context, uint32_t stage, Combine color, Combine alpha)
{
    context->SetStageState(stage, MatCtx::kStageColorOperation, color.op);
    context->SetStageState(stage, MatCtx::kStageColorSource0, color.a);
    context->SetStageState(stage, MatCtx::kStageColorSource1, color.b);
    context->SetStageState(stage, MatCtx::kStageColorSource2, color.c);
    context->SetStageState(stage, MatCtx::kStageAlphaOperation, alpha.op);
    context->SetStageState(stage, MatCtx::kStageAlphaSource0, alpha.a);
    context->SetStageState(stage, MatCtx::kStageAlphaSource1, alpha.b);
    context->SetStageState(stage, MatCtx::kStageAlphaSource2, alpha.c);
}

// Any number other than 0 selects the record of map 1. A null result is read by the callers as
// coordinate mode 0 without waves.
const GFXMaterial::EffectMapParams* MapRecord(const GFXMaterial* material, uint8_t effectMap)
{
    if (!material)
        return nullptr;
    return effectMap == 0 ? material->GetEffectMap0Params() : material->GetEffectMap1Params();
}

// Index 0 to 3 picks red, green, blue or alpha; it is not checked against the array.
float Channel(GFXColor color, int index)
{
    const uint8_t bytes[4] = {GFXColorRed(color), GFXColorGreen(color), GFXColorBlue(color), GFXColorAlpha(color)};
    return bytes[index] * kByteScale;
}

} // namespace MaterialStages

using namespace MaterialStages;

// Must run before SetupTextureCoordinates on the same stage, because it switches off the
// coordinate mode and the texture matrix that the latter may switch on. A null texture is replaced
// by the default one.
void GFXDevice::BindMapStage(uint32_t stage, GFXTexture* texture, bool noMipmapSource)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    GFXTexture* bound = texture ? texture : m_internal.defaultTexture;
    // A texture with a single level must not get a mipmapped filter: OpenGL ES treats a texture
    // lacking the levels its filter needs as incomplete.
    const bool mipmaps = bound && !noMipmapSource && bound->GetMipLevelCount() >= 2;
    context->SetStageTexture(stage, bound ? bound->GetDeviceHandle() : 0, bound ? bound->GetFlags() : 0);
    // Coordinate mode 0 and an identity transform write nothing later on, so without these two
    // resets the stage would keep the generation or matrix of an earlier draw.
    context->SetStageState(stage, MatCtx::kStageTexCoordMode, MatCtx::kTexCoordModeNone);
    context->SetStageState(stage, MatCtx::kStageTextureMatrixEnable, 0);
    SetupSamplerStates(m_inputs.material, stage, !mipmaps, false);
}

// The wrap mode comes from GetEffectCombineMode0 and the filter from GetEffectCombineMode1.
// Without a context or a material the stage keeps the sampler states it had; the result is 1
// either way.
int GFXDevice::SetupSamplerStates(const GFXMaterial* material, uint32_t stage, bool noMipmaps, bool forceClamp)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context || !material)
        return 1;
    const uint8_t wrap = material->GetEffectCombineMode0();
    // Wrap 0 repeats, 1 clamps and 2 mirrors, with forceClamp overriding both 0 and 2. Values
    // above 2 leave the wrap states as they are, even with forceClamp.
    if (wrap <= 2)
    {
        const uint32_t mode = (wrap == 1 || forceClamp) ? MatCtx::kWrapClamp
                                                         : (wrap == 2 ? MatCtx::kWrapMirroredRepeat : MatCtx::kWrapRepeat);
        context->SetStageState(stage, MatCtx::kStageWrapS, mode);
        context->SetStageState(stage, MatCtx::kStageWrapT, mode);
    }
    const uint8_t filter = material->GetEffectCombineMode1();
    const uint32_t base = noMipmaps ? MatCtx::kMipmapNone : MatCtx::kMipmapNearest;
    // A minifying value still 0 after the switch means an unknown filter number, and then neither
    // filter state is written, though anisotropy and bias still are.
    uint32_t minifying = 0, magnifying = 0, anisotropy = m_inputs.anisotropyLevel;
    switch (filter)
    {
    case 0: minifying = base, magnifying = MatCtx::kFilterNearest, anisotropy = 1; break;
    case 1:
    case 2:
        // Filters 1 and 2 differ only when texture filtering is on and there are mipmaps. With
        // filtering off they sample like filter 0 but keep the requested anisotropy.
        minifying = !m_textureFiltering ? base
                    : noMipmaps         ? MatCtx::kMipmapNone2
                                        : (filter == 1 ? MatCtx::kMipmapNearest2 : MatCtx::kMipmapLinear2);
        magnifying = m_textureFiltering ? MatCtx::kFilterLinear : MatCtx::kFilterNearest;
        break;
    case 3: minifying = MatCtx::kMipmapNone, magnifying = MatCtx::kFilterNearest, anisotropy = 1; break;
    case 4:
        // Filter 4 ignores the mip levels even when the texture has them; it follows the global
        // filtering switch, while filter 3 stays nearest.
        minifying = m_textureFiltering ? MatCtx::kMipmapNone2 : MatCtx::kMipmapNone;
        magnifying = m_textureFiltering ? MatCtx::kFilterLinear : MatCtx::kFilterNearest;
        break;
    default: break;
    }
    if (minifying)
    {
        context->SetStageState(stage, MatCtx::kStageMipmapMode, minifying);
        context->SetStageState(stage, MatCtx::kStageFilter, magnifying);
    }
    context->SetStageState(stage, MatCtx::kStageAnisotropy, anisotropy);
    // The bias only shifts the choice of mip level, so it is zeroed where no levels are used.
    const bool noBias = noMipmaps || filter == 3 || filter == 4;
    float bias = noBias ? 0.0f : m_inputs.mipmapBias;
    uint32_t biasWord;
    // Stage states are 32-bit words, so the float travels as its bit pattern: -0.5 becomes
    // 0xBF000000. A plain conversion would lose the fraction, and memcpy avoids breaking the
    // aliasing rules.
    std::memcpy(&biasWord, &bias, sizeof(biasWord));
    context->SetStageState(stage, MatCtx::kStageLodBias, biasWord);
    return 1;
}

// Picks the coordinate source from the map's record, then hands over to the texture matrix. Mode 0
// and modes above 8 write no source and so depend on the reset made by BindMapStage.
int GFXDevice::SetupTextureCoordinates(const GFXMaterial* material, uint8_t effectMap, const float offset[2],
                                       const float scale[2], float rotation, uint32_t stage)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    const GFXMaterial::EffectMapParams* params = MapRecord(material, effectMap);
    const uint8_t mode = params ? params->uvMode : 0;
    if (mode >= kFirstPlanarMode && mode <= kLastPlanarMode)
        WritePlanarGeneration(context, stage, mode);
    else if (mode == kSecondUVMode)
    {
        context->SetStageState(stage, MatCtx::kStageTexCoordMode, MatCtx::kTexCoordModeNone + 1);
        // The vertex state records the generation for stages 0 to 3 only; a later stage still gets
        // its context state but leaves no byte here.
        if (stage < 4)
            m_inputs.vertexState[kVertexStateTexCoordGeneration0 + stage] = kTexCoordGenerationSphereMap;
    }
    return SetupTextureMatrix(stage, offset, scale, rotation, material, effectMap);
}

// Builds four rows of coefficients for s, t, r and q, each coordinate being the dot product of its
// row with the position. Row 2 stays zero in both branches, so r is 0.
void GFXDevice::WritePlanarGeneration(GFXDeviceContext* context, uint32_t stage, uint8_t mode)
{
    const InputDatas& in = m_inputs;
    float rows[4][4] = {};
    uint8_t value = kTexCoordGenerationObjectLinear;
    uint32_t source = MatCtx::kTexCoordModePlanar;
    if (mode == kScreenMode)
    {
        // Clip space, then s = (x + w) / 2 and t = (y + w) / 2 over q = w. The
        // ES 2.0 program supplies view-space positions, ES 1.1 object ones.
        Matrix44 clip = in.projection;
        // Object-space positions need the model and view transforms in front of the projection.
        // The matrix applied first is the last argument, so the model acts first, then the view,
        // then the projection.
        if (m_driverType == kDriverTypeGLES)
        {
            Matrix44 modelView;
            Matrix44::Multiply(modelView, in.view, in.model);
            Matrix44::Multiply(clip, in.projection, modelView);
        }
        const float* m = clip.m;
        for (uint32_t j = 0; j < 4; ++j)
        {
            // Dividing by q = w later maps clip space to 0..1. With x = 1 and w = 2, s is 1.5 and
            // s / q is 0.75, which is where x / w = 0.5 falls between -1 and 1.
            rows[0][j] = 0.5f * (m[4 * j] + m[4 * j + 3]);
            rows[1][j] = 0.5f * (m[4 * j + 1] + m[4 * j + 3]);
            rows[3][j] = m[4 * j + 3];
        }
        value = kTexCoordGenerationEyeLinear;
        source = MatCtx::kTexCoordModeScreen;
    }
    else
    {
        // Axes of s and t: modes 2 and 6 (x, y), 3 and 7 (y, z), 4 and 8 (x, z);
        // 2 to 4 take world space, 6 to 8 object space.
        static const uint8_t kAxes[3][2] = {{0, 1}, {1, 2}, {0, 2}};
        const bool world = mode <= kLastWorldPlanarMode;
        // Modes 2 to 4 and 6 to 8 share the three axis pairs: mode 7 gives (7 - 2) % 4 = 1, the
        // pair (y, z). Mode 5 would give 3, past the end of the table, so it must stay in the
        // other branch.
        const uint8_t* axes = kAxes[(mode - kFirstPlanarMode) % 4];
        const Matrix44 identity;
        // Reading m[4 * j + axis] collects what each input component adds to one output axis, with
        // the translation at j = 3. For object space the identity turns the rows into unit
        // vectors, so mode 7 has s = y and t = z.
        const float* m = world ? in.model.m : identity.m;
        for (uint32_t r = 0; r < 2; ++r)
            for (uint32_t j = 0; j < 4; ++j)
                rows[r][j] = m[4 * j + axes[r]];
        // With q fixed at 1 a projective divide leaves s and t unchanged.
        rows[3][3] = 1.0f;
    }
    context->SetStageTexGenRows(stage, rows);
    context->SetStageState(stage, MatCtx::kStageTexCoordMode, source);
    if (stage < 4)
        m_inputs.vertexState[kVertexStateTexCoordGeneration0 + stage] = value;
}

// Leaves the stage untouched when the transform is the identity, which relies on BindMapStage
// having disabled the matrix already.
int GFXDevice::SetupTextureMatrix(uint32_t stage, const float offset[2], const float scale[2], float rotation,
                                  const GFXMaterial* material, uint8_t effectMap)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    const GFXMaterial::EffectMapParams* params = MapRecord(material, effectMap);
    const uint8_t waves = params ? params->waveFlags : 0;
    float su = scale[0], sv = scale[1], ou = offset[0], ov = offset[1];
    // Any wave flag forces a matrix, as its value changes with time. The negated comparison makes
    // a NaN rotation count as none, since comparisons with NaN are false.
    if (!waves && ou == 0.0f && ov == 0.0f && su == 1.0f && sv == 1.0f && !(std::fabs(rotation) >= kSmallRotation))
        return 1;
    const float time = m_presentTime;
    // Offset waves add to the fixed value and scale waves multiply it, so 0 and 1 are their
    // neutral results. The params pointer cannot be null here, because a missing record gives no
    // wave flags.
    if (waves & 1) ou += EvaluateWaveform(params->uOffsetWave, time);
    if (waves & 2) ov += EvaluateWaveform(params->vOffsetWave, time);
    if (waves & 4) su *= EvaluateWaveform(params->uScaleWave, time);
    if (waves & 8) sv *= EvaluateWaveform(params->vScaleWave, time);
    // Scale, then turn about the texture's centre, then offset (row vectors).
    const float c = std::isfinite(rotation) ? std::cos(rotation) : 1.0f;
    // A rotation that is not finite falls back to cosine 1 and sine 0, which keeps NaN out of the
    // matrix.
    const float s = std::isfinite(rotation) ? std::sin(rotation) : 0.0f;
    Matrix44 m;
    m.m[0] = su * c, m.m[1] = su * s;
    m.m[4] = -sv * s, m.m[5] = sv * c;
    // Chosen so that the centre (0.5, 0.5) moves by the offset alone. With scale 2, no rotation
    // and no offset, m[0] is 2 and m[12] is -0.5, so u = 0.5 gives 1 - 0.5 = 0.5 again.
    m.m[12] = ou + 0.5f - 0.5f * (m.m[0] + m.m[4]);
    m.m[13] = ov + 0.5f - 0.5f * (m.m[1] + m.m[5]);
    context->SetStageTextureMatrix(stage, m);
    context->SetStageState(stage, MatCtx::kStageTextureMatrixEnable, 1);
    if (stage < 4)
        m_inputs.vertexState[kVertexStateTextureMatrix0 + stage] = 1;
    return 1;
}

// The kind decides which type the pointer is cast to, so the two must always be set together for a
// slot. The time matters only for texture clips.
GFXTexture* GFXDevice::GetMapOverrideTexture(uint8_t slot, float time, bool& noMipmaps) const
{
    const InputDatas& in = m_inputs;
    RefCounter* source = in.mapOverrides[slot];
    // Depends on the order of the kinds: those from kMapOverrideRenderMap upwards count as having
    // no mipmaps, so a new kind with mip levels has to be numbered below it.
    noMipmaps = source && in.mapOverrideKinds[slot] >= kMapOverrideRenderMap;
    if (!source)
        return nullptr;
    // One dispatch per override kind.
    switch (in.mapOverrideKinds[slot])
    {
    case kMapOverrideTexture: return static_cast<GFXTexture*>(source);
    case kMapOverrideTextureClip: return static_cast<GFXTextureClip*>(source)->GetTextureAtTime(time);
    case kMapOverrideRenderMap: return static_cast<GFXRenderMap*>(source)->GetColorTexture();
    case kMapOverrideMovie: return static_cast<MOVMovie*>(source)->UpdateTexture();
    case kMapOverridePixelMap: return static_cast<GFXPixelMap*>(source)->GetTexture();
    default: return nullptr;
    }
}

// The override of an effect map wins; then the material's own source.
GFXTexture* GFXDevice::GetEffectMapTexture(uint8_t effectMap, bool& noMipmaps) const
{
    const InputDatas& in = m_inputs;
    if (in.mapOverrides[effectMap])
        return GetMapOverrideTexture(effectMap, m_presentTime, noMipmaps);
    const GFXMaterial* material = in.material;
    // This return leaves noMipmaps unwritten, so callers initialise it to false.
    if (!material)
        return nullptr;
    const uint32_t flags = material->GetFlags(), flags2 = material->GetFlags2();
    // Render maps, movies and pixel maps are sampled without mip levels. The movie flag sits in
    // the first flag word for map 0 but in the second for map 1.
    noMipmaps = effectMap == 0 ? (flags & (GFXMaterial::kFlagEffectMap0RenderMap | GFXMaterial::kFlagEffectMap0Movie)) ||
                                     (flags2 & GFXMaterial::kFlag2EffectMap0PixelMap)
                               : (flags & GFXMaterial::kFlagEffectMap1RenderMap) ||
                                     (flags2 & (GFXMaterial::kFlag2EffectMap1PixelMap | GFXMaterial::kFlag2EffectMap1Movie));
    return effectMap == 0 ? material->GetEffectMap0Texture(m_presentTime)
                          : material->GetEffectMap1Texture(m_presentTime);
}

int GFXDevice::SetupEffectMap0Stage(uint32_t stage)
{
    const InputDatas::TexCoordAnimation& animation = m_inputs.texCoordAnimation[0];
    const GFXMaterial* material = m_inputs.material;
    // The screen copy: the render target's colour copy, which this device
    // does not keep, so the default texture, clamped.
    if (!m_inputs.mapOverrides[0] && material && (material->GetFlags2() & GFXMaterial::kFlag2EffectMap0Textureless))
    {
        BindMapStage(stage, nullptr, true);
        GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
        // Has to follow BindMapStage, which writes the material's own wrap mode to the stage and
        // would otherwise undo the clamp.
        context->SetStageState(stage, MatCtx::kStageWrapS, MatCtx::kWrapClamp);
        context->SetStageState(stage, MatCtx::kStageWrapT, MatCtx::kWrapClamp);
        return SetupTextureCoordinates(material, 0, animation.offset, animation.scale, animation.rotation[2], stage);
    }
    bool noMipmaps = false;
    GFXTexture* texture = GetEffectMapTexture(0, noMipmaps);
    BindMapStage(stage, texture, noMipmaps);
    return SetupTextureCoordinates(material, 0, animation.offset, animation.scale, animation.rotation[2], stage);
}

// Unlike map 0 there is no screen-copy case here; the coordinates take the second animation entry.
int GFXDevice::SetupEffectMap1Stage(uint32_t stage)
{
    bool noMipmaps = false;
    GFXTexture* texture = GetEffectMapTexture(1, noMipmaps);
    BindMapStage(stage, texture, noMipmaps);
    const InputDatas::TexCoordAnimation& animation = m_inputs.texCoordAnimation[1];
    const GFXMaterial* material = m_inputs.material;
    return SetupTextureCoordinates(material, 1, animation.offset, animation.scale, animation.rotation[2], stage);
}

// No coordinate setup follows, so the normal map is read with the reset state from BindMapStage:
// no generated coordinates and no texture matrix. An override wins over the material's map, and
// the default texture stands in if there is neither.
int GFXDevice::SetupNormalMapStage(uint32_t stage)
{
    const InputDatas& in = m_inputs;
    bool noMipmaps = false;
    GFXTexture* texture = in.mapOverrides[kNormalMapOverride]
                              ? GetMapOverrideTexture(kNormalMapOverride, m_presentTime, noMipmaps)
                              : (in.material ? in.material->GetNormalMapTexture() : nullptr);
    BindMapStage(stage, texture, noMipmaps);
    return 1;
}

int GFXDevice::SetupSpecularMapStage(uint32_t stage)
{
    const InputDatas& in = m_inputs;
    bool noMipmaps = false;
    GFXTexture* texture = in.mapOverrides[kSpecularMapOverride]
                              ? GetMapOverrideTexture(kSpecularMapOverride, m_presentTime, noMipmaps)
                              : (in.material ? in.material->GetSpecularMapTexture() : nullptr);
    BindMapStage(stage, texture, noMipmaps);
    return 1;
}

// Sets its own sampler states rather than the material's. Mode 1 also uses it for a stage whose
// combiner only needs the unit and never reads the texture.
int GFXDevice::SetupDefaultTextureStage(uint32_t stage)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    GFXTexture* texture = m_internal.defaultTexture;
    context->SetStageTexture(stage, texture ? texture->GetDeviceHandle() : 0, texture ? texture->GetFlags() : 0);
    context->SetStageState(stage, MatCtx::kStageTexCoordMode, MatCtx::kTexCoordModeNone);
    context->SetStageState(stage, MatCtx::kStageTextureMatrixEnable, 0);
    context->SetStageState(stage, MatCtx::kStageWrapS, MatCtx::kWrapRepeat);
    context->SetStageState(stage, MatCtx::kStageWrapT, MatCtx::kWrapRepeat);
    context->SetStageState(stage, MatCtx::kStageMipmapMode, MatCtx::kMipmapNone);
    context->SetStageState(stage, MatCtx::kStageFilter, MatCtx::kFilterNearest);
    return 1;
}

// Independent of the material's wrap and filter. A missing lightmap sends handle 0 instead of the
// default texture, and clamping keeps filtering at one edge from picking up texels of the opposite
// one.
int GFXDevice::SetupLightmapStage(uint32_t stage)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    GFXTexture* texture = m_inputs.lightmapTexture;
    context->SetStageTexture(stage, texture ? texture->GetDeviceHandle() : 0, texture ? texture->GetFlags() : 0);
    context->SetStageState(stage, MatCtx::kStageTexCoordMode, MatCtx::kTexCoordModeNone);
    context->SetStageState(stage, MatCtx::kStageTextureMatrixEnable, 0);
    context->SetStageState(stage, MatCtx::kStageWrapS, MatCtx::kWrapClamp);
    context->SetStageState(stage, MatCtx::kStageWrapT, MatCtx::kWrapClamp);
    // A nonzero lightmapFiltering selects nearest sampling; zero is the linear case.
    const bool nearest = m_inputs.lightmapFiltering != 0;
    context->SetStageState(stage, MatCtx::kStageMipmapMode, nearest ? MatCtx::kMipmapNone : MatCtx::kMipmapNone2);
    context->SetStageState(stage, MatCtx::kStageFilter, nearest ? MatCtx::kFilterNearest : MatCtx::kFilterLinear);
    return 1;
}

int GFXDevice::SetupMaterial()
{
    // Comes first because both paths below read the combine mode and the map flags from the
    // fragment state.
    FillFragmentStateDescriptor();
    // Clears from the first generation byte to the end of the array. The stage setups only ever
    // set these bytes, so an old value would otherwise survive into a draw that uses fewer stages.
    std::memset(m_inputs.vertexState + kVertexStateTexCoordGeneration0, 0,
                kVertexStateByteCount - kVertexStateTexCoordGeneration0);
    if (!GFXDeviceContext::GetCurrent())
        return 1;
    return m_inputs.fragmentProgramPath ? SetupFragmentProgramMaterial() : SetupFixedFunctionCombiners();
}

// The stages of one combine mode from stage first; the number of the next
// free stage, or 0 when the mode falls back to 1.
uint32_t GFXDevice::SelectCombinerStages(uint8_t mode, bool lightmap)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    // A lightmap occupies stage 0, so the material starts at stage 1 and builds on the previous
    // result instead of the vertex colour.
    const uint32_t s = lightmap ? 1 : 0;
    const uint32_t prev = s ? R : P;
    const bool vertexAlpha = m_inputs.fragmentState[kFragmentStateVertexAlpha] != 0;
    // One dispatch per combine mode of the material.
    switch (mode)
    {
    case 0:
        SetupDefaultTextureStage(s);
        // Here and in the other modes the constant K carries the opacity in its alpha, as written
        // by SetupFixedFunctionCombiners.
        SetCombiner(context, s, {kMod2, prev, T, 0}, {kMod, K, vertexAlpha ? P : T, 0});
        return s + 1;
    case 1:
    {
        SetupEffectMap0Stage(s);
        const float opacity = m_inputs.effectiveOpacity;
        const bool textureAlpha = m_inputs.textureAlphaBlend != 0;
        // Alpha may need three factors, opacity, texture and vertex, but one modulate takes two.
        // At full opacity the constant drops out and P times T fits one stage; if texture alpha is
        // not blended, K times P does.
        Combine alpha = {kMod, K, T, 0};
        if (vertexAlpha && textureAlpha && opacity > kFullOpacity)
            alpha = {kMod, P, T, 0};
        else if (vertexAlpha && !textureAlpha)
            alpha = {kMod, K, P, 0};
        SetCombiner(context, s, {kMod2, prev, T, 0}, alpha);
        // The third factor takes a second stage that passes the colour through. With opacity 0.5,
        // texture alpha 0.8 and vertex alpha 0.5, the first stage gives 0.4 and this one 0.2.
        if (vertexAlpha && textureAlpha && opacity <= kFullOpacity)
        {
            SetupDefaultTextureStage(s + 1);
            SetCombiner(context, s + 1, {kRep, R, 0, 0}, {kMod, R, P, 0});
            return s + 2;
        }
        return s + 1;
    }
    case 2:
    case 8:
    case 9:
        return SelectTwoMapStages(mode, lightmap);
    case 3:
    case 4:
    case 6:
    case 7:
        // The blended modes use stages 0 and 1 by fixed number, which a lightmap would already
        // occupy, so the 0 sends the caller back to mode 1.
        return lightmap ? 0 : SelectBlendedMapStages(mode);
    default:
        return 0; // 5 and 10 always draw as 1
    }
}

// Modes 2, 8 and 9: effect map 0, then effect map 1 over it.
uint32_t GFXDevice::SelectTwoMapStages(uint8_t mode, bool lightmap)
{
    // Refused before any stage is touched, so the fallback to mode 1 starts from a clean set of
    // stages.
    if (lightmap && m_caps.textureUnits < kCrossbarlessUnits)
        return 0;
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    const uint32_t s = lightmap ? 1 : 0;
    const uint32_t prev = lightmap ? R : P;
    SetupEffectMap0Stage(s);
    SetupEffectMap1Stage(s + 1);
    if (mode == 2)
    {
        // The doubling happens once, in the second stage: 0.8 times 0.5 times 0.5 times 2 gives
        // 0.4. Alpha comes from map 0 and the opacity; map 1 adds nothing to it.
        SetCombiner(context, s, {kMod, prev, T, 0}, {kMod, K, T, 0});
        SetCombiner(context, s + 1, {kMod2, R, T, 0}, {kRep, R, 0, 0});
    }
    else
    {
        SetCombiner(context, s, {kMod2, prev, T, 0}, {kMod, K, T, 0});
        // In both modes the alpha of map 1 multiplies the result. Mode 8 leaves its colour unused,
        // while mode 9 mixes it in with the previous result as the third source.
        SetCombiner(context, s + 1, mode == 8 ? Combine{kRep, R, 0, 0} : Combine{kLerp, R, T, R}, {kMod, R, T, 0});
    }
    return s + 2;
}

// Modes 3, 4, 6 and 7: the two maps blended, through the crossbar when there
// is one, else over three units.
uint32_t GFXDevice::SelectBlendedMapStages(uint8_t mode)
{
    const bool crossbar = m_caps.textureCrossbar;
    if (!crossbar && m_caps.textureUnits < kCrossbarlessUnits)
        return 0;
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    SetupEffectMap0Stage(0);
    SetupEffectMap1Stage(1);
    if (crossbar)
    {
        // The crossbar lets unit 0 read both maps at once. The third source is the vertex colour
        // in mode 3 and map 1 itself in mode 4; modes 6 and 7 both add the maps.
        const Combine first = mode == 3   ? Combine{kLerp, T0, T1, P}
                              : mode == 4 ? Combine{kLerp, T1, T0, T1}
                                          : Combine{kAdd, T0, T1, 0};
        SetCombiner(context, 0, first, {kRep, T0, 0, 0});
        // Map 1 is bound to this unit only so that unit 0 can read it; the combiner here applies
        // vertex colour and opacity to the blend.
        SetCombiner(context, 1, {kMod2, R, P, 0}, {kMod, R, K, 0});
        return 2;
    }
    // Without the crossbar a unit reads just its own texture, so map 0 is passed on unchanged and
    // reaches unit 1 as the previous result. Vertex colour and opacity then need a third unit.
    SetCombiner(context, 0, {kRep, T, 0, 0}, {kRep, T, 0, 0});
    SetCombiner(context, 1,
                mode == 3 ? Combine{kLerp, R, T, P} : mode == 4 ? Combine{kLerp, T, R, T} : Combine{kAdd, T, R, 0},
                {kRep, R, 0, 0});
    SetupDefaultTextureStage(2);
    SetCombiner(context, 2, {kMod2, R, P, 0}, {kMod, R, K, 0});
    return 3;
}

int GFXDevice::SetupFixedFunctionCombiners()
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    InputDatas& in = m_inputs;
    const float opacity = in.effectiveOpacity * 255.0f;
    // Clamped before the cast, since converting a float outside the byte range is undefined. An
    // opacity of 0.5 gives 127.5 and is cut to 127; NaN fails both comparisons and becomes 0.
    const uint8_t alpha = static_cast<uint8_t>(opacity > 255.0f ? 255.0f : (opacity > 0.0f ? opacity : 0.0f));
    context->SetState(MatCtx::kTextureEnvColor, MakeGFXColor(0, 0, 0, alpha));
    // A reference into the fragment state, so the fallback below also changes the recorded mode to
    // the one really drawn.
    uint8_t& mode = in.fragmentState[kFragmentStateCombineMode];
    // Stays 0 for a mode above the last one, and for mode 0 without combiners, so that the final
    // call unbinds from stage 0 up.
    uint32_t free = 0;
    if (!m_caps.textureCombiners)
    {
        if (mode != 0)
        {
            SetupEffectMap0Stage(0);
            free = 1;
        }
    }
    else if (mode > kLastCombineMode)
        Log::Warning(kLogCategoryRendering, "FFP : Material texture combinaison not currently supported");
    else
    {
        const bool lightmap = in.fragmentState[kFragmentStateLightmapAdd] != 0;
        if (lightmap)
        {
            SetupLightmapStage(0);
            // The lightmap is added to the vertex colour before the material multiplies it, giving
            // (P + lightmap) times the map; alpha remains the vertex alpha.
            SetCombiner(context, 0, {kAdd, P, T, 0}, {kRep, P, 0, 0});
        }
        free = SelectCombinerStages(mode, lightmap);
        // Zero can signal a refusal because a mode that succeeds uses at least one stage. Mode 1
        // never refuses, so the second call needs no check.
        if (!free)
        {
            mode = 1;
            free = SelectCombinerStages(mode, lightmap);
        }
    }
    UnbindStagesFrom(free);
    return 1;
}

int GFXDevice::SetupFragmentProgramMaterial()
{
    UnbindStagesFrom(BindFragmentProgramStages());
    WriteDrawConstants();
    return 1;
}

void GFXDevice::WriteDrawConstants()
{
    float values[5][4];
    // The inner call fills the array before the outer one reads it. The fifth row is set only when
    // the returned count is 5.
    WriteMaterialConstants(values, ComputeMaterialConstants(values));
    if (m_inputs.vertexState[kVertexStatePerPixelLighting])
        WritePixelLightConstants();
}

// Optional maps shift the ones after them, so this order must match the programs' samplers. Mode 3
// with a lightmap and a normal map gives lightmap 0, map 0 at 1, map 1 at 2, normal map at 3, and
// returns 4.
uint32_t GFXDevice::BindFragmentProgramStages()
{
    const uint8_t* f = m_inputs.fragmentState;
    uint32_t stage = 0;
    if (f[kFragmentStateLightmapAdd] || m_inputs.fragmentStateByte)
        SetupLightmapStage(stage++);
    const uint8_t mode = f[kFragmentStateCombineMode];
    // These two modes take map 1 before map 0. Mode 0 and modes above 10 bind no effect map.
    if (mode == 5 || mode == 10)
    {
        SetupEffectMap1Stage(stage++);
        SetupEffectMap0Stage(stage++);
    }
    else if (mode >= 1 && mode <= 9)
    {
        SetupEffectMap0Stage(stage++);
        if (mode != 1)
            SetupEffectMap1Stage(stage++);
    }
    if (f[kFragmentStateNormalMap])
        SetupNormalMapStage(stage++);
    if (f[kFragmentStateSpecularMap])
        SetupSpecularMapStage(stage++);
    return stage;
}

// Rows are indexed by constant slot, and the result is the number of rows filled: 4, or 5 with the
// Fresnel colour.
uint32_t GFXDevice::ComputeMaterialConstants(float (&values)[5][4]) const
{
    const InputDatas& in = m_inputs;
    const uint8_t* f = in.fragmentState;
    const uint8_t mode = f[kFragmentStateCombineMode];
    const float opacityValues[4] = {0.0f, 0.0f, 0.0f, in.effectiveOpacity};
    std::memcpy(values[kOpacityConstantSlot], opacityValues, sizeof(opacityValues));
    const float intensity = in.fragmentStateFloats[0];
    // The second component is the negated intensity, halved for modes 5 and 10: an intensity of
    // 0.4 gives -0.2 there and -0.4 otherwise.
    const float intensityValues[4] = {intensity, (mode == 5 || mode == 10) ? -intensity * 0.5f : -intensity, 1.0f,
                                      in.fragmentStateFloats[1]};
    std::memcpy(values[kIntensityConstantSlot], intensityValues, sizeof(intensityValues));
    // An additive pass fades to black, because adding the fog colour again would brighten the fog
    // with every such pass.
    const GFXColor fog = in.additivePass ? kOpaqueBlack : in.fogColor;
    const float fogValues[4] = {Channel(fog, 0), Channel(fog, 1), Channel(fog, 2), in.fogDensity * kLog2E};
    std::memcpy(values[kFogConstantSlot], fogValues, sizeof(fogValues));
    const GFXColor specular = in.effectiveColors[1];
    const float own = in.material ? in.material->GetShininess() * kByteScale : 0.0f;
    // The factor blends from the material's own shininess at 0 to the given value at 1. With
    // factor 0.25, value 0.8 and own 0.4 the sum is 0.2 + 0.3 = 0.5, before scaling.
    const float shininess = kShininessScale * (in.shininessValue * in.shininessFactor + (1.0f - in.shininessFactor) * own);
    const float specularValues[4] = {Channel(specular, 0), Channel(specular, 1), Channel(specular, 2),
                                     shininess > kMinShininess ? shininess : kMinShininess};
    std::memcpy(values[kSpecularConstantSlot], specularValues, sizeof(specularValues));
    if (!f[kFragmentStateFresnelAlpha] && !f[kFragmentStateFresnelColor] && !f[kFragmentStateFresnelAlphaReversed])
        return kFresnelConstantSlot;
    const GFXColor fresnel = in.effectiveColors[2];
    const float fresnelValues[4] = {Channel(fresnel, 0), Channel(fresnel, 1), Channel(fresnel, 2),
                                    Channel(fresnel, 3)};
    std::memcpy(values[kFresnelConstantSlot], fresnelValues, sizeof(fresnelValues));
    return kFresnelConstantSlot + 1;
}

void GFXDevice::WriteMaterialConstants(const float (*values)[4], uint32_t count)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    // Indexed by constant slot, so a change to the slot order has to be made here as well. Its
    // size works because the Fresnel slot is the last one.
    static const uint8_t kRegisters[kFresnelConstantSlot] = {kOpacityRegister, kIntensityRegister, kFogRegister,
                                                              kSpecularRegister};
    // Four registers always, the Fresnel colour's only where it is used.
    LUMO_ASSERT(count >= kFresnelConstantSlot);
    context->WriteFragmentConstants<kFresnelConstantSlot>(0, kRegisters, values);
    if (count > kFresnelConstantSlot)
        context->WriteFragmentConstant(kFresnelConstantSlot, kFresnelRegister, values[kFresnelConstantSlot]);
}

// Slots run on across the three lists. List 0 holds directional lights; the other two hold lights
// with a position and a range.
void GFXDevice::WritePixelLightConstants()
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    const InputDatas& in = m_inputs;
    const GFXColor diffuse = in.effectiveColors[0];
    uint32_t slot = 0;
    for (uint32_t list = 0; list < 3; ++list)
    {
        // Lights past the 23rd slot are left out. Slot 22 ends at register 15 + 4 * 22 + 3 = 106.
        for (uint32_t i = 0; i < in.passLights[list].GetCount() && slot < kMaxPixelLightSlots; ++i, ++slot)
        {
            const GFXLightRecord& light = *in.passLights[list][i];
            const uint32_t base = kFirstLightRegister + kRegistersPerLight * slot;
            // The material's diffuse colour is multiplied in here, once per light. The last
            // component stays 0 for a directional light and becomes the inverse range for the
            // others.
            float colour[4] = {Channel(diffuse, 0) * Channel(light.color, 0), Channel(diffuse, 1) * Channel(light.color, 1),
                               Channel(diffuse, 2) * Channel(light.color, 2), 0.0f};
            if (list == 0)
            {
                Vector3 d;
                Matrix44::TransformDirection(d, in.view, light.vector);
                d.Normalize();
                // The vector is negated to point towards the light.
                const float direction[4] = {-d.x, -d.y, -d.z, 0.0f};
                // Sum of the direction to the light and (0, 0, 1), which serves as one viewer
                // direction for the whole draw. For d = (0, 0, -1) it is (0, 0, 2), normalised to
                // (0, 0, 1).
                Vector3 half(-d.x, -d.y, 1.0f - d.z);
                half.Normalize();
                const float halfway[4] = {half.x, half.y, half.z, 0.0f};
                context->WriteFragmentConstant(base, base, direction);
                context->WriteFragmentConstant(base + 1, base + 1, halfway);
            }
            else
            {
                Vector3 p;
                Matrix44::TransformPoint(p, in.view, light.vector);
                const float position[4] = {p.x, p.y, p.z, light.inverseRange};
                // Only the position register is written for these lights, not the direction and
                // half vector at base and base + 1; directional lights in turn leave base + 3
                // alone.
                context->WriteFragmentConstant(base + 3, base + 3, position);
                colour[3] = light.inverseRange;
            }
            context->WriteFragmentConstant(base + 2, base + 2, colour);
        }
    }
}

void GFXDevice::UnbindStagesFrom(uint32_t first)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    // Limited by both the device's units and the context's own stage count, so textures of an
    // earlier draw are cleared without going past either.
    const uint32_t units =
        m_caps.textureUnits < GFXDeviceContext::kMaxStages ? m_caps.textureUnits : GFXDeviceContext::kMaxStages;
    context->ClearStageTextures(first, units);
}

} // namespace EngineCore
} // namespace Orrery
