// The render states of one draw: transforms, rasterisation, culling, depth
// and blending, fog, material colours and lights, written as requested
// states of the current context. Both back-ends share it; nothing here talks
// to the driver.
#include "GFXDevice.h"

#include "GFXDeviceColorMath.h"
#include "GFXDeviceContext.h"

#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace Orrery {
namespace EngineCore {

// Named, not anonymous: the library is built in unity batches.
namespace RenderStateSetup {
// Turns the inputs of one draw, held in m_inputs, into requested states of the current context.
// SetupRenderStates runs the steps in a fixed order, and some of them also write results back into
// m_inputs for later use, such as the effective colours and whether blending is needed. The colour
// helpers work byte by byte on packed colours with alpha in the low byte. Without a current
// context the single steps do nothing and still return 1.
typedef GFXDeviceContext Ctx;

const float kSmallValue = 1e-6f;
// Factors above this count as a full override, so rounding in the scaling of a byte cannot leave a
// trace of the old colour.
const float kAlmostOne = 0.999999f;
const GFXColor kHalfGrey = 0x808080FF;
const float kMaxShininess = 128.0f;
// Driver types whose programs take world-space lights.
const uint8_t kFirstWorldSpaceDriver = 3, kLastWorldSpaceDriver = 11;
// Indexes m_inputs.effectiveColors, which SetupMaterialBlendingStates fills and
// SetupMaterialColorStates reads.
enum EffectiveColor : uint8_t
{
    kEffectiveDiffuse,
    kEffectiveSpecular,
    kEffectiveFresnel
};

// Clamps before narrowing, so that sums and differences outside a byte do not wrap.
uint8_t Saturate(int32_t value) { return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value)); }

// The override rule: factor k of 255 keeps (0), replaces (255) or moves
// each byte toward the override by k/255, truncated toward zero.
GFXColor ApplyOverride(GFXColor color, GFXColor overrideColor, float factor)
{
    // Written as a negated comparison so that a NaN factor also keeps the colour.
    if (!(factor >= kSmallValue))
        return color;
    if (factor > kAlmostOne)
        return overrideColor;
    // With factor 0.5, k is 127: moving 100 toward 200 adds 12700 / 255 = 49 and gives 149, and
    // moving 200 toward 100 gives 151. Truncation stops the result short of the exact value on
    // either side.
    const int32_t k = static_cast<int32_t>(factor * 255.0f);
    GFXColor result = 0;
    for (int shift = 0; shift < 32; shift += 8)
    {
        const int32_t c = static_cast<int32_t>((color >> shift) & 0xFF);
        const int32_t o = static_cast<int32_t>((overrideColor >> shift) & 0xFF);
        result |= static_cast<GFXColor>(Saturate(c + (o - c) * k / 255)) << shift;
    }
    return result;
}

// The factor of an override colour is its low byte.
GFXColor MoveTowardOverride(GFXColor color, GFXColor overrideColor)
{
    // The low byte serves twice, as the factor and as the alpha that the result moves toward. An
    // override of 0 therefore leaves the colour alone.
    return ApplyOverride(color, overrideColor, GFXColorAlpha(overrideColor) * kByteScale);
}

// Multiplies channel by channel, with 255 standing for 1: 128 times 128 gives 64 after truncation.
// Alpha is multiplied as well.
GFXColor ModulateColor(GFXColor a, GFXColor b)
{
    GFXColor result = 0;
    for (int shift = 0; shift < 32; shift += 8)
    {
        const float product = ((a >> shift) & 0xFF) * kByteScale * (((b >> shift) & 0xFF) * kByteScale) * 255.0f;
        result |= static_cast<GFXColor>(Saturate(static_cast<int32_t>(product))) << shift;
    }
    return result;
}

// Adds channel by channel; saturating each sum keeps a carry out of the neighbouring channel, so
// 200 + 100 gives 255.
GFXColor AddColors(GFXColor a, GFXColor b)
{
    GFXColor result = 0;
    for (int shift = 0; shift < 32; shift += 8)
        result |= static_cast<GFXColor>(Saturate(static_cast<int32_t>(((a >> shift) & 0xFF) + ((b >> shift) & 0xFF))))
                  << shift;
    return result;
}

// Red, green and blue doubled (saturated), alpha kept.
GFXColor DoubleColor(GFXColor color)
{
    return MakeGFXColor(Saturate(GFXColorRed(color) * 2), Saturate(GFXColorGreen(color) * 2),
                        Saturate(GFXColorBlue(color) * 2), GFXColorAlpha(color));
}

// Inline: the culling set-up takes it on every draw.
inline float Determinant3x3(const Matrix44& matrix)
{
    // Only the upper 3x3 part counts, so translation has no influence. A negative result means
    // that the model mirrors, which reverses the winding of its triangles.
    const float* m = matrix.m;
    return m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) +
           m[2] * (m[4] * m[9] - m[5] * m[8]);
}

// A line width the driver takes: NaN and widths below 1 give 1, and the
// driver's largest width (once known) bounds it.
uint32_t LineWidthOf(float width, float largest)
{
    if (!(width >= 1.0f))
        return 1;
    // A largest width below 1 means the range is not known yet, and no driver bound is applied.
    if (largest >= 1.0f && width > largest)
        width = largest;
    // The cap comes before the conversion, since converting a float too large for the integer type
    // is undefined; fractions are cut, so 2.7 gives 2.
    return width >= 65535.0f ? 65535u : static_cast<uint32_t>(width);
}

uint32_t BoolWord(bool value) { return value ? 1u : 0u; }
} // namespace RenderStateSetup

using namespace RenderStateSetup;

// Blending has to precede the material colours, which read the effective diffuse and specular
// colours computed there. The other inputs, such as the pass lights and program paths, must be in
// m_inputs beforehand.
int GFXDevice::SetupRenderStates()
{
    SetupTransformStates();
    SetupRasterStates();
    SetupCullingStates();
    SetupMaterialBlendingStates();
    SetupFogStates();
    SetupMaterialColorStates();
    SetupLightStates();
    return 1;
}

int GFXDevice::SetupTransformStates()
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context)
        return 1;
    Matrix44& projection = context->GetProjectionMatrix();
    // The flip below changes only the context's copy. m_inputs.projection stays unflipped, so a
    // repeated call does not undo the flip.
    projection = m_inputs.projection;
    if (m_inputs.verticalFlip)
    {
        // These elements carry the view-space y into the projected position, so negating them
        // turns the picture upside down. That also reverses the winding, which SetupCullingStates
        // makes up for.
        for (int element = 4; element < 7; ++element)
            projection.m[element] = -projection.m[element];
    }
    context->GetViewMatrix() = m_inputs.view;
    context->GetModelMatrix() = m_inputs.model;
    return 1;
}

int GFXDevice::SetupRasterStates()
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context)
        return 1;
    const InputDatas& in = m_inputs;
    context->SetState(Ctx::kLineWidth, LineWidthOf(in.lineWidth, m_caps.lineWidthRange[1]));
    // A NaN or infinite bias would reach the driver as it is: it counts as none.
    const float bias = std::isfinite(in.depthBias) ? in.depthBias : 0.0f;
    context->SetState(Ctx::kFillMode, in.wireframe ? Ctx::kFillWireframe : Ctx::kFillSolid);
    // Only solid drawing without a bias turns the offset off, and it sets the bias back to 0 so
    // that the last draw's value does not linger. Wireframe takes the path below even with a bias
    // of 0.
    if (!in.wireframe && std::fabs(bias) < kSmallValue)
    {
        context->SetState(Ctx::kPolygonOffsetFillEnable, 0);
        context->SetStateFloat(Ctx::kPolygonOffset, 0.0f);
        return 1;
    }
    context->SetState(Ctx::kPolygonOffsetFillEnable, 1);
    // The slope scale is passed on as a switch: only whether it is zero matters here.
    context->SetState(Ctx::kSlopeScaleDepthBias, BoolWord(in.slopeScale != 0));
    context->SetStateFloat(Ctx::kPolygonOffset, bias);
    return 1;
}

int GFXDevice::SetupCullingStates()
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context)
        return 1;
    InputDatas& in = m_inputs;
    const bool twoSided = in.material && (in.material->GetFlags() & GFXMaterial::kFlagTwoSided);
    // Two-sided materials are drawn without culling, except under reverse culling, which keeps it
    // on so that one chosen side is still removed.
    context->SetState(Ctx::kCullEnable, BoolWord(!(twoSided && !in.reverseCulling)));
    float determinant = Determinant3x3(in.model);
    if (in.verticalFlip)
        determinant = -determinant;
    // A mirroring model, a vertical flip and reverse culling each swap the culled side, and two of
    // them cancel out. A model scaled by -1 along x has determinant -1 and culls front faces; with
    // a vertical flip added it culls back faces again.
    bool backFaces = determinant >= 0.0f;
    if (in.reverseCulling)
        backFaces = !backFaces;
    context->SetState(Ctx::kCullFace, backFaces ? Ctx::kCullBack : Ctx::kCullFront);
    // An identity model has determinant 1 and counts as unscaled; a uniform scale of 2 gives 8 and
    // sets the flag.
    in.modelScaled = BoolWord(std::fabs(determinant - 1.0f) >= kSmallValue);
    const bool lit = in.passLights[0].GetCount() + in.passLights[1].GetCount() > 0;
    // Scaled normals need renormalising only when no vertex program is in use, and on GLES only
    // when lights need the normals.
    context->SetState(Ctx::kNormalizeEnable,
                      BoolWord(in.modelScaled && !in.vertexProgramPath && (m_driverType != kDriverTypeGLES || lit)));
    return 1;
}

// Returns the material overrides to a state that changes nothing, so that values set for one draw
// do not carry over. Zero weights and factors mean that the material's own values hold.
void GFXDevice::ResetMaterialOverrides()
{
    InputDatas& in = m_inputs;
    in.emissiveOverride = in.ambientOverride = in.diffuseOverride = in.specularOverride = 0;
    in.fresnelOverride = 0;
    in.fresnelFactor = in.shininessValue = in.shininessFactor = 0.0f;
    std::memset(in.furtherOverrides, 0, sizeof(in.furtherOverrides));
    // Most draws carry no map override: the four slots tested at once.
    static_assert(sizeof(in.mapOverrides) / sizeof(in.mapOverrides[0]) == 4, "four map override slots");
    // The pointers are combined bitwise: the result is nonzero as soon as one slot is set, which
    // costs one branch instead of four.
    const uintptr_t anyMap = reinterpret_cast<uintptr_t>(in.mapOverrides[0]) |
                             reinterpret_cast<uintptr_t>(in.mapOverrides[1]) |
                             reinterpret_cast<uintptr_t>(in.mapOverrides[2]) |
                             reinterpret_cast<uintptr_t>(in.mapOverrides[3]);
    if (anyMap)
    {
        // The slots hold counted references, so they are cleared through ReplaceReference; zeroing
        // the memory would lose the references without releasing them.
        for (RefCounter*& map : in.mapOverrides)
            ReplaceReference(map, nullptr);
    }
    std::memset(in.mapOverrideKinds, 0, sizeof(in.mapOverrideKinds));
    // The effect maps' coordinate transforms back to identity.
    for (InputDatas::TexCoordAnimation& animation : in.texCoordAnimation)
    {
        animation = InputDatas::TexCoordAnimation{};
        // A scale of 0 would collapse the coordinates onto one point, so 1 is the neutral value
        // here.
        animation.scale[0] = animation.scale[1] = 1.0f;
    }
    std::memset(in.texCoordAnimationFlags, 0, sizeof(in.texCoordAnimationFlags));
}

// Finds the texture whose alpha decides on blending. An override in slot 0 wins over the
// material's own map, and null means there is neither; the mipmap answer is not needed here.
GFXTexture* GFXDevice::GetEffectMap0BlendTexture() const
{
    bool noMipmaps = false;
    if (m_inputs.mapOverrides[0])
        return GetMapOverrideTexture(0, 0.0f, noMipmaps);
    return m_inputs.material ? m_inputs.material->GetEffectMap0Texture(0.0f) : nullptr;
}

// Writes the blending results in m_inputs as well as the states, so that later readers do not see
// those of the previous draw. The effective colours stay untouched, as SetupMaterialColorStates
// does not read them without a material.
void GFXDevice::SetupNoMaterialBlending(GFXDeviceContext& context)
{
    InputDatas& in = m_inputs;
    in.textureAlphaBlend = 0;
    in.blendingNeeded = 0;
    in.effectiveOpacity = 1.0f;
    context.SetState(Ctx::kBlendEnable, 0);
    context.SetState(Ctx::kAlphaTestEnable, 0);
    context.SetState(Ctx::kDepthWriteEnable, BoolWord(in.depthWrite != 0));
    context.SetState(Ctx::kDepthTestEnable, BoolWord(in.depthTest != 0));
    context.SetState(Ctx::kDepthFunction, Ctx::kCompareLessEqual);
}

int GFXDevice::SetupMaterialBlendingStates()
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context)
        return 1;
    InputDatas& in = m_inputs;
    const GFXMaterial* material = in.material;
    if (!material)
    {
        SetupNoMaterialBlending(*context);
        return 1;
    }
    const uint32_t flagsA = material->GetFlags(), flagsB = material->GetFlags2();
    const bool tested = in.depthTest && (flagsB & GFXMaterial::kFlag2DepthTest);
    // An additive pass draws over surfaces that are already there and must not write depth again.
    const bool depthWrite = in.depthWrite && (flagsA & GFXMaterial::kFlagDepthWrite) && !in.additivePass;
    // OpenGL writes depth only while the depth test is enabled. A material that writes without
    // testing therefore keeps the test on, with a comparison that always passes.
    context->SetState(Ctx::kDepthTestEnable, BoolWord(tested || depthWrite));
    context->SetState(Ctx::kDepthWriteEnable, BoolWord(depthWrite));
    context->SetState(Ctx::kDepthFunction, depthWrite && !tested ? Ctx::kCompareAlways : Ctx::kCompareLessEqual);

    in.effectiveColors[kEffectiveDiffuse] =
        ApplyColorOverride(material->GetColor(GFXMaterial::kColorDiffuse), in.diffuseOverride);
    in.effectiveColors[kEffectiveSpecular] =
        ApplyColorOverride(material->GetColor(GFXMaterial::kColorSpecular), in.specularOverride);
    in.effectiveColors[kEffectiveFresnel] = ApplyOverride(material->GetFresnel(), in.fresnelOverride, in.fresnelFactor);

    const GFXTexture* texture = GetEffectMap0BlendTexture();
    const bool textureAlpha = texture && GFXTexture::FormatHasAlpha(texture->GetFormat());
    const uint32_t alphaMode =
        (flagsA & GFXMaterial::kFlagTextureAlphaModeMask) >> GFXMaterial::kFlagTextureAlphaModeShift;
    // Mode 0 blends with the texture's alpha; mode 1 is drawn as a cut-out in
    // SetupBlendingBranches.
    in.textureAlphaBlend = BoolWord(textureAlpha && alphaMode == 0);

    // Element 0 is the override value and element 1 its weight. A fully opaque material with value
    // 0.5 and weight 0.5 gives 0.25 + 0.5 = 0.75, which the multiplier then scales; a result below
    // 1 makes blending necessary.
    const float* opacity = in.furtherOverrides[kFurtherOpacity];
    in.effectiveOpacity =
        in.opacityMultiplier * (opacity[1] * opacity[0] + (1.0f - opacity[1]) * material->GetOpacity() * kByteScale);
    in.blendingNeeded = BoolWord(in.effectiveOpacity < 1.0f || in.textureAlphaBlend ||
                                 (flagsA & GFXMaterial::kFlagForceBlending) ||
                                 (flagsB & GFXMaterial::kFlag2ForceBlending));
    SetupBlendingBranches(*context, *material, depthWrite, textureAlpha);
    return 1;
}

// Blending and alpha test once the depth rules and the effective values are
// known; the alpha test stays on only where a branch sets it.
void GFXDevice::SetupBlendingBranches(GFXDeviceContext& context, const GFXMaterial& material, bool depthWrite,
                                      bool textureAlpha)
{
    const InputDatas& in = m_inputs;
    const uint32_t flagsA = material.GetFlags();
    const bool additiveMaterial = (flagsA & GFXMaterial::kFlagAdditive) != 0;
    const bool alphaTested = (material.GetFlags2() & GFXMaterial::kFlag2UseOpacityThreshold) != 0;
    float threshold = material.GetOpacityThreshold() * kByteScale;
    const float* thresholdOverride = in.furtherOverrides[kFurtherOpacityThreshold];
    // The weight mixes the override with the material's threshold: 0.2 moved toward 0.6 with
    // weight 0.5 gives 0.4.
    if (thresholdOverride[1] > 0.0f)
        threshold = thresholdOverride[1] * thresholdOverride[0] + (1.0f - thresholdOverride[1]) * threshold;
    // The comparison is strict, so even a reference of 0 rejects pixels whose alpha is exactly 0.
    context.SetState(Ctx::kAlphaFunction, Ctx::kCompareGreater);
    const uint32_t alphaMode =
        (flagsA & GFXMaterial::kFlagTextureAlphaModeMask) >> GFXMaterial::kFlagTextureAlphaModeShift;
    if (in.blendingNeeded || in.additivePass)
    {
        context.SetState(Ctx::kBlendEnable, 1);
        context.SetState(Ctx::kBlendSourceFactor, Ctx::kBlendSourceAlpha);
        // A destination factor of one adds to what is already drawn, while the source is still
        // weighted by its alpha.
        context.SetState(Ctx::kBlendDestinationFactor,
                         additiveMaterial || in.additivePass ? Ctx::kBlendOne : Ctx::kBlendOneMinusSourceAlpha);
        // With a threshold near 0 the test would reject only pixels that blending leaves invisible
        // anyway. It is still needed when depth is written, because an invisible pixel would
        // otherwise hide what is drawn behind it later.
        if (alphaTested && (threshold >= kSmallValue || depthWrite))
        {
            context.SetState(Ctx::kAlphaTestEnable, 1);
            context.SetStateFloat(Ctx::kAlphaReference, threshold);
            return;
        }
    }
    else if (additiveMaterial)
    {
        // An additive material that needs no blending for opacity adds its full colour, not
        // weighted by alpha.
        context.SetState(Ctx::kBlendEnable, 1);
        context.SetState(Ctx::kBlendSourceFactor, Ctx::kBlendOne);
        context.SetState(Ctx::kBlendDestinationFactor, Ctx::kBlendOne);
    }
    else if (textureAlpha && alphaMode == 1)
    {
        // Devices that can test alpha alone (both back-ends here) draw cut-outs
        // without blending.
        const bool blend = !m_caps.alphaTestOnly && !m_caps.fragmentPrograms;
        context.SetState(Ctx::kBlendEnable, BoolWord(blend));
        context.SetState(Ctx::kBlendSourceFactor, Ctx::kBlendSourceAlpha);
        context.SetState(Ctx::kBlendDestinationFactor, Ctx::kBlendOneMinusSourceAlpha);
        context.SetState(Ctx::kAlphaTestEnable, 1);
        // Without a material threshold only fully transparent pixels are cut out.
        context.SetStateFloat(Ctx::kAlphaReference, alphaTested ? threshold : 0.0f);
        return;
    }
    else
        context.SetState(Ctx::kBlendEnable, 0);
    // The branches that need the alpha test have returned by now, so this clears what an earlier
    // draw may have requested.
    context.SetState(Ctx::kAlphaTestEnable, 0);
}

int GFXDevice::SetupFogStates()
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context)
        return 1;
    const InputDatas& in = m_inputs;
    // Height fog needs the vertex programs; fixed-function fog cannot draw it.
    const bool fog = in.fogEnabled && in.fogDensity > 0.0f && (!in.heightFog || in.vertexProgramPath);
    context->SetState(Ctx::kFogEnable, BoolWord(fog));
    // The remaining fog states keep their last requested values, which do not matter while fog is
    // off.
    if (!fog)
        return 1;
    context->SetStateFloat(Ctx::kFogDensity, in.fogDensity);
    // An additive pass is added to a picture that already contains the fog colour. Fading it to
    // black reduces its light with distance, where the real fog colour would be added a second
    // time.
    context->SetState(Ctx::kFogColor, in.additivePass ? kOpaqueBlack : in.fogColor);
    // The renderer copies the camera's near and far clip distances here.
    context->SetStateFloat(Ctx::kFogStart, in.fogStart);
    context->SetStateFloat(Ctx::kFogEnd, in.fogEnd);
    return 1;
}

// Both the material colours and the light set-up use this count, so they agree on whether a draw
// is lit.
uint32_t GFXDevice::CountPassLights() const
{
    const InputDatas& in = m_inputs;
    return in.passLights[0].GetCount() + in.passLights[1].GetCount() + in.passLights[2].GetCount();
}

int GFXDevice::SetupMaterialColorStates()
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context)
        return 1;
    const InputDatas& in = m_inputs;
    const GFXMaterial* material = in.material;
    const bool lit = CountPassLights() > 0;
    if (!material)
    {
        // With neither material nor lights the draw gets one flat grey.
        if (!lit)
        {
            context->SetState(Ctx::kShadeModel, Ctx::kShadeFlat);
            context->SetState(Ctx::kCurrentColor, kHalfGrey);
            return 1;
        }
        // Lights without a material fall on a plain white surface that gives off no light of its
        // own.
        context->SetState(Ctx::kEmissionColor, kOpaqueBlack);
        context->SetState(Ctx::kAmbientColor, kOpaqueBlack);
        context->SetState(Ctx::kDiffuseColor, kOpaqueWhite);
        context->SetState(Ctx::kSpecularColor, kOpaqueWhite);
        context->SetState(Ctx::kShininess, 1);
        context->SetState(Ctx::kShadeModel, Ctx::kShadeSmooth);
        return 1;
    }
    const uint32_t flagsA = material->GetFlags();
    // Colours stored per vertex, or a lightmap with both its buffer and its texture, already
    // contain the base lighting. The base then stays 0 so that it is not counted twice.
    const bool precomputed = (flagsA & GFXMaterial::kFlagVertexColors) &&
                             (in.colorVertexBuffer || (in.lightmapVertexBuffer && in.lightmapTexture));
    GFXColor base = 0;
    if (!precomputed)
    {
        // A pure function of five colours, mostly those of the last draw.
        BaseColorMemo& memo = m_baseColorMemo;
        // These are the only inputs of the base colour. A further input has to join this array, or
        // the memo would return a stale colour.
        const GFXColor parts[5] = {material->GetColor(GFXMaterial::kColorEmissive), in.emissiveOverride,
                                   material->GetColor(GFXMaterial::kColorAmbient), in.ambientOverride,
                                   in.sceneAmbient};
        if (!memo.valid || std::memcmp(memo.parts, parts, sizeof(parts)) != 0)
        {
            const GFXColor emissive = ApplyColorOverride(parts[0], parts[1]);
            const GFXColor ambient = ApplyColorOverride(parts[2], parts[3]);
            // With emissive 200, ambient 128 and scene ambient 128 in a channel, the modulated
            // ambient is 64 and the sum 264 saturates to 255.
            memo.base = AddColors(emissive, ModulateColor(ambient, parts[4]));
            std::memcpy(memo.parts, parts, sizeof(parts));
            memo.valid = true;
        }
        base = memo.base;
    }
    // Without combiners nothing doubles the texture's modulation: the colours do.
    const bool doubled = !m_caps.textureCombiners && !m_caps.modulate2xCombining && !m_caps.fragmentPrograms;
    const GFXColor emission = doubled ? DoubleColor(base) : base;
    context->SetState(Ctx::kEmissionColor, emission);
    if (lit)
    {
        const GFXColor diffuse = in.effectiveColors[kEffectiveDiffuse];
        // The scene's ambient light is already part of the emission colour, so an ambient material
        // colour would add it again.
        context->SetState(Ctx::kAmbientColor, 0);
        context->SetState(Ctx::kDiffuseColor, doubled ? DoubleColor(diffuse) : diffuse);
        context->SetState(Ctx::kSpecularColor, in.effectiveColors[kEffectiveSpecular]);
        // The factor moves from the material's shininess at 0 to the override value at 1.
        const float shininess = in.shininessValue * in.shininessFactor +
                                (1.0f - in.shininessFactor) * material->GetShininess() * kByteScale;
        // At least 1; the drivers take no more than 128 (NaN gives 1).
        const float scaled = kShininessScale * shininess;
        const float bounded = scaled < kMaxShininess ? scaled : kMaxShininess;
        context->SetState(Ctx::kShininess, bounded >= 1.0f ? static_cast<uint32_t>(bounded) : 1u);
        // Reads the requested diffuse colour back, so that the current colour includes the
        // doubling where it was applied.
        context->SetState(Ctx::kCurrentColor, context->GetRequested(Ctx::kDiffuseColor));
    }
    else
        context->SetState(Ctx::kCurrentColor, emission);
    context->SetState(Ctx::kShadeModel, Ctx::kShadeSmooth);
    return 1;
}

int GFXDevice::SetupLightStates()
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context)
        return 1;
    const InputDatas& in = m_inputs;
    // When the fragment program lights each pixel, fixed-function lighting is switched off
    // although the pass has lights. This takes the program path, the material's flag and the
    // setting together.
    const bool perPixel = in.fragmentProgramPath && in.material &&
                          (in.material->GetFlags() & GFXMaterial::kFlagPerPixelLighting) && in.perPixelLighting;
    if (CountPassLights() == 0 || perPixel)
    {
        context->SetState(Ctx::kLightingEnable, 0);
        return 1;
    }
    context->SetState(Ctx::kLightingEnable, 1);
    // Lights are appended to the context's list, so those of the previous draw must go first.
    context->ClearLights();
    const bool worldSpace = m_driverType >= kFirstWorldSpaceDriver && m_driverType <= kLastWorldSpaceDriver;
    // A light that does not fit (the array cannot grow) is skipped.
    for (uint32_t i = 0; i < in.passLights[0].GetCount(); ++i)
    {
        const GFXLightRecord& light = *in.passLights[0][i];
        Vector3 direction = light.vector;
        if (!worldSpace)
        {
            // Fixed-function lighting works in view space and expects the direction toward the
            // light, hence the negation. With an identity view, a light shining along (0, -1, 0)
            // is passed as (0, 1, 0); the world-space drivers get the stored vector unchanged.
            Matrix44::TransformDirection(direction, in.view, light.vector);
            direction = Vector3(-direction.x, -direction.y, -direction.z);
        }
        context->AddDirLight(light.color, direction);
    }
    // List 0 holds the directional lights; lists 1 and 2 are both added as point lights.
    for (uint32_t list = 1; list < 3; ++list)
    {
        for (uint32_t i = 0; i < in.passLights[list].GetCount(); ++i)
        {
            const GFXLightRecord& light = *in.passLights[list][i];
            Vector3 position = light.vector;
            if (!worldSpace)
                Matrix44::TransformPointHomogeneous(position, in.view, light.vector);
            // Only the position changes space; the inverse range is passed on as stored.
            context->AddPntLight(light.color, position, light.inverseRange);
        }
    }
    return 1;
}

} // namespace EngineCore
} // namespace Orrery
