// The vertex and fragment state descriptors of a light pass, the fog
// constants of the vertex program and the generic program they select.
// Both back-ends fill the descriptors; only the programmable path turns them
// into a program. Nothing here talks to the driver.
#include "GFXDevice.h"

#include "GFXDeviceColorMath.h"
#include "GFXDeviceContext.h"

#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace StateDescriptors {

const uint32_t kFlagVertexColorBlend2 = 0x20; // flag B: vertex colour blends the maps
const uint32_t kFlagLightmapSecondUV = 0x200;  // flag B
// Tested with a plain AND, so one bit out of the mask is enough. The lightmap test on 0x10800
// differs: it compares with the whole mask and needs both bits.
const uint32_t kFlagEffectMap1Used = 0x4040002;
const uint32_t kFlag2EffectMap1Used = 0xC;
const uint32_t kFlagPerPixelSpecular = 0x10;
const uint8_t kModeVertexColorBlend = 3;
const uint8_t kModeEffectMap1Blend = 7;
const uint8_t kModeReflection = 10;
const uint8_t kLastCombineMode = 10;
const uint32_t kLightmapUnits = 2;
// The registers are fixed numbers that the vertex program must read under the same indices, so a
// change here has to be matched there.
const uint32_t kHeightFogRegister = 11;
const uint32_t kFogParamsRegister = 36;
const uint32_t kNormalMapSlot = 2, kSpecularMapSlot = 3;
const uint32_t kFlagNormalMapSource = 0x100004, kFlagSpecularMapSource = 0x200008;
const uint32_t kFlagNormalMapFirstCoords = 0x800000, kFlagSpecularMapFirstCoords = 0x1000000;
const uint32_t kFlagEffectMap0Projected = 0x100, kFlagEffectMap1Projected = 0x200;
const uint32_t kMapUnits = 3;
const uint8_t kScreenCoordinates = 5;
// A factor below this limit sets its strength byte. A factor of 0.995 counts as full strength and
// leaves the byte at 0, so tiny rounding losses do not select another program.
const float kStrengthLimit = 0.99f;
const uint32_t kFlagReflectionNormals = 0x40000000;

uint8_t Flag(bool value) { return value ? 1 : 0; }

// Lights at the front of the list that carry the first-place flag.
uint8_t CountMarkedPrefix(const GFXDevice::LightArray& list)
{
    // Counting stops at the first light without the flag. Marked, marked, unmarked, marked gives
    // 2, so the result is right for the whole list only if the marked lights stand in front.
    uint8_t count = 0;
    while (count < list.GetCount() && (list[count]->flags & GFXLightRecord::kFlagFirst))
        ++count;
    return count;
}

bool HasColors(const GFXVertexBuffer* buffer)
{
    return buffer && GFXVertexBuffer::HasAttribute(buffer->colorOffset);
}

// Alpha is ignored: a colour with zero red, green and blue is black whatever its alpha.
bool IsBlack(GFXColor color)
{
    return !GFXColorRed(color) && !GFXColorGreen(color) && !GFXColorBlue(color);
}

// The third list is left out on purpose of the sum; a pass with lights only in that list yields
// false.
bool directionalOrPointLights(const GFXDevice::InputDatas& in)
{
    return in.passLights[0].GetCount() + in.passLights[1].GetCount() > 0;
}

// Saturates instead of wrapping: 300 lights are stored as 255, where a bare cast would store 44,
// and 256 would become 0 and look like no lights.
uint8_t Narrow(uint32_t count) { return static_cast<uint8_t>(count > 255 ? 255 : count); }

} // namespace StateDescriptors

using namespace StateDescriptors;

// A map override counts as use even without a material. The map also needs a second texture unit,
// and with alpha mode 2 it is available only on the fragment program path.
bool GFXDevice::IsEffectMap1Available() const
{
    const InputDatas& in = m_inputs;
    const GFXMaterial* material = in.material;
    const bool used = in.mapOverrides[1] ||
                      (material && ((material->GetFlags() & kFlagEffectMap1Used) ||
                                    (material->GetFlags2() & kFlag2EffectMap1Used)));
    if (!used || m_caps.textureUnits < 2)
        return false;
    // Masked first and shifted after, so the mode can be compared as a small number. Without a
    // material it is 0, which passes the test below.
    const uint32_t alphaMode = material ? (material->GetFlags() & GFXMaterial::kFlagTextureAlphaModeMask) >>
                                              GFXMaterial::kFlagTextureAlphaModeShift
                                        : 0;
    return alphaMode != 2 || in.fragmentProgramPath;
}

// Reduces a material's shading mode to one whose inputs are present; 1 is the fallback. Mode 5
// without the second map becomes 1, mode 3 also needs vertex colours, and mode 7 also falls back
// in an additive pass. Modes 0, 1 and those above 10 pass through unchanged.
uint8_t GFXDevice::AdjustCombineMode(uint8_t mode, bool vertexColors, bool effectMap1) const
{
    if (mode == kModeVertexColorBlend)
        return vertexColors && effectMap1 ? mode : 1;
    if (mode == kModeEffectMap1Blend)
        return effectMap1 && !m_inputs.additivePass ? mode : 1;
    // Modes 3 and 7 lie inside this range too, so their stricter tests must stay above it.
    if (mode >= 2 && mode <= kLastCombineMode)
        return effectMap1 ? mode : 1;
    return mode;
}

// Must run before FillFragmentStateDescriptor for the same inputs, because that method reads the
// per-pixel and lightmap bytes decided here.
int GFXDevice::FillVertexStateDescriptor()
{
    InputDatas& in = m_inputs;
    uint8_t* d = in.vertexState;
    // Clears only the bytes in front of kVertexStateTexCoordGeneration0. That byte and those after
    // it keep what was put there before, so a new byte that must start at zero for each draw
    // belongs in front of it.
    std::memset(d, 0, kVertexStateTexCoordGeneration0);
    // Reset ahead of FillSkinningByte, so that nothing from an earlier draw remains if that call
    // leaves them alone.
    in.skinningActive = 0;
    in.hardwareSkinning = 0;
    FillSkinningByte();

    const GFXMaterial* material = in.material;
    const uint32_t flagsA = material ? material->GetFlags() : 0;
    const uint32_t flagsB = material ? material->GetFlags2() : 0;
    const uint32_t lights = CountPassLights();
    // Without a material flagsA is 0, so the pass is lit per vertex.
    const bool perPixel = lights && in.fragmentProgramPath && (flagsA & GFXMaterial::kFlagPerPixelLighting) &&
                          in.perPixelLighting;
    // The light counts go to one side only: here for vertex lighting, or into the fragment
    // descriptor when the per-pixel byte is set. Filling both would describe the same lights
    // twice.
    if (!perPixel)
    {
        d[kVertexStateDirectionalLights] = Narrow(in.passLights[0].GetCount());
        d[kVertexStatePointLights] = Narrow(in.passLights[1].GetCount());
        d[kVertexStateThirdListLights] = Narrow(in.passLights[2].GetCount());
        // The marked lights are included in the total above, not added to it: five point lights
        // with the first two marked give 5 and 2.
        d[kVertexStateAltAttenuationPointLights] = CountMarkedPrefix(in.passLights[1]);
        d[kVertexStateAltAttenuationThirdListLights] = CountMarkedPrefix(in.passLights[2]);
    }
    const bool colors = HasColors(in.colorVertexBuffer);
    d[kVertexStateVertexColor] = Flag(colors && (flagsA & GFXMaterial::kFlagVertexColors) &&
                                      !(flagsA & GFXMaterial::kFlagVertexColorModeLow) && !in.additivePass);
    d[kVertexStateVertexAlpha] =
        Flag(colors && ((flagsB & kFlagVertexColorBlend2) || (material && material->GetShadingMode() == 3)));
    d[kVertexStatePerPixelLighting] = Flag(perPixel);
    // Two independent routes lead to the lightmap. The first needs both bits of 0x10800 and is
    // closed in an additive pass; the second goes by the vertex colour flag and the second-UV flag
    // and stays open there.
    const bool lightmapFlags = ((flagsA & 0x10800) == 0x10800 && !in.additivePass) ||
                               ((flagsA & GFXMaterial::kFlagVertexColors) && (flagsB & kFlagLightmapSecondUV));
    d[kVertexStateLightmapCoordinates] = Flag(lightmapFlags && in.lightmapVertexBuffer && in.lightmapTexture &&
                                              m_caps.textureUnits >= kLightmapUnits);
    // The comparison also turns fog off for a density of zero, below zero or NaN.
    const bool fog = in.fogEnabled && in.fogDensity > 0.0f;
    d[kVertexStateDistanceFog] = Flag(fog && in.distanceFog);
    d[kVertexStateHeightFog] = Flag(fog && in.heightFog);
    // Set only when both kinds of fog are on, since there is nothing to combine with just one.
    d[kVertexStateFogMinimum] = Flag(d[kVertexStateDistanceFog] && d[kVertexStateHeightFog] && in.combinedFog);
    d[kVertexStateSecondTexCoordSet] =
        Flag(in.vertexBuffer && GFXVertexBuffer::HasAttribute(in.vertexBuffer->uv1Offset));
    // Counts the second and third lists, unlike directionalOrPoint below, which counts the first
    // and second. The two sums are not interchangeable.
    const bool pointLights = in.passLights[1].GetCount() + in.passLights[2].GetCount() > 0;
    const bool reflection = material && material->GetShadingMode() == kModeReflection && IsEffectMap1Available();
    d[kVertexStateEyePositionOutput] = Flag((reflection || (perPixel && pointLights)) && !in.shadowReceiving);
    const bool normalMapped = perPixel && directionalOrPointLights(in) && HasNormalMap() && GetNormalMapWeight() > 0.0f;
    d[kVertexStateTangentFrame] = Flag(in.tangentVertexBuffer && (reflection || normalMapped));
    d[kVertexStateNormalOutput] = Flag((flagsA & kFlagReflectionNormals) ||
                                       (GFXColorAlpha(in.effectiveColors[2]) && !in.additivePass) ||
                                       in.fragmentState[kFragmentStateSecondColorOutput]);
    const bool directionalOrPoint = in.passLights[0].GetCount() + in.passLights[1].GetCount() > 0;
    // Vertex specular is dropped under per-pixel lighting; the fragment descriptor then applies
    // the same light and colour test to its own specular byte.
    d[kVertexStateSpecular] =
        Flag(directionalOrPoint && !IsBlack(in.effectiveColors[1]) && !perPixel);
    d[kVertexStateClipPositionOutput] = in.shadowReceiving;
    return 1;
}

// Translates the same inputs for the fragment side. Bytes already settled in the vertex descriptor
// are read back rather than worked out again, so that both halves of the program agree.
int GFXDevice::FillFragmentStateDescriptor()
{
    InputDatas& in = m_inputs;
    uint8_t* f = in.fragmentState;
    std::memset(f, 0, sizeof(in.fragmentState));
    const GFXMaterial* material = in.material;
    const uint32_t flagsA = material ? material->GetFlags() : 0;
    const uint32_t flagsB = material ? material->GetFlags2() : 0;
    const uint8_t* d = in.vertexState;
    if (d[kVertexStatePerPixelLighting])
    {
        f[kFragmentStateDirectionalLights] = Narrow(in.passLights[0].GetCount());
        f[kFragmentStatePointLights] = Narrow(in.passLights[1].GetCount());
        f[kFragmentStateThirdListLights] = Narrow(in.passLights[2].GetCount());
        f[kFragmentStateAltAttenuationPointLights] = CountMarkedPrefix(in.passLights[1]);
        f[kFragmentStateAltAttenuationThirdListLights] = CountMarkedPrefix(in.passLights[2]);
        f[kFragmentStateSteppedLighting] = Flag(flagsA & kFlagPerPixelSpecular);
        const bool directionalOrPoint = in.passLights[0].GetCount() + in.passLights[1].GetCount() > 0;
        f[kFragmentStatePerPixelSpecular] = Flag(directionalOrPoint && !IsBlack(in.effectiveColors[1]));
    }
    const bool effectMap1 = IsEffectMap1Available();
    const bool vertexColors = in.vertexColorUsed != 0;
    const bool effectMap0 = GetEffectMap0BlendTexture() != nullptr;
    // Without a first map or a material the mode is 0; otherwise the shading mode goes through
    // AdjustCombineMode.
    f[kFragmentStateCombineMode] =
        effectMap0 && material ? AdjustCombineMode(material->GetShadingMode(), vertexColors, effectMap1) : 0;
    f[kFragmentStateVertexColor] = 1;
    f[kFragmentStateVertexAlpha] =
        Flag(vertexColors && ((flagsB & kFlagVertexColorBlend2) || (material && material->GetShadingMode() == 3)));
    f[kFragmentStateFog] = Flag(in.fogEnabled && in.fogDensity > 0.0f);
    // With no current context the byte keeps the 0 from the clearing above.
    if (GFXDeviceContext* context = GFXDeviceContext::GetCurrent())
        f[kFragmentStateAlphaTest] = Flag(context->GetRequested(GFXDeviceContext::kAlphaTestEnable) != 0);
    // Covers the first lightmap route only. The second route is recorded in fragmentStateByte at
    // the end, and both can be set when the material carries both sets of flags.
    f[kFragmentStateLightmapAdd] =
        Flag(d[kVertexStateLightmapCoordinates] && (flagsA & 0x10800) == 0x10800 && !in.additivePass);
    const uint32_t alphaMode = (flagsA & GFXMaterial::kFlagTextureAlphaModeMask) >> GFXMaterial::kFlagTextureAlphaModeShift;
    f[kFragmentStateFirstMapAlphaBlend] = Flag(effectMap0 && alphaMode == 2);
    f[kFragmentStateAlphaFromParams] = Flag(effectMap0 && alphaMode == 3);
    f[kFragmentStateFresnelAlpha] = Flag(flagsA & 0x40000000u);
    f[kFragmentStateFresnelColor] = Flag(GFXColorAlpha(in.effectiveColors[2]) && !in.additivePass);
    f[kFragmentStateFresnelAlphaReversed] = Flag(flagsA & 0x80000000u);
    f[kFragmentStateDepthOutput] = in.shadowReceiving;
    // Has to follow the lighting block, because the specular map byte depends on the per-pixel
    // specular byte set there.
    FillMapDescriptorBytes();
    const float* intensity = in.furtherOverrides[kFurtherEffectIntensity];
    const float own = material ? material->GetFactor(0) : 1.0f;
    // Blends the material's factor towards intensity[0] by the weight intensity[1]. A factor of
    // 0.5 with the pair 0.8 and 0.25 gives 0.375 + 0.2 = 0.575, which sets the strength byte
    // below. Without the second map the value is 1 and the byte stays 0.
    in.fragmentStateFloats[0] = effectMap1 ? own * (1.0f - intensity[1]) + intensity[0] * intensity[1] : 1.0f;
    in.fragmentStateFloats[1] = 1.0f;
    f[kFragmentStateSecondMapStrength] = Flag(in.fragmentStateFloats[0] < kStrengthLimit);
    in.fragmentStateByte = Flag(d[kVertexStateLightmapCoordinates] && (flagsA & GFXMaterial::kFlagVertexColors) &&
                                (flagsB & kFlagLightmapSecondUV));
    return 1;
}

float GFXDevice::GetNormalMapWeight() const
{
    const float* weight = m_inputs.furtherOverrides[kFurtherNormalMapWeight];
    return 1.0f - weight[1] + weight[1] * weight[0];
}

// Tells whether a source is named, by override or by material flag; it does not look up the
// texture itself.
bool GFXDevice::HasNormalMap() const
{
    const GFXMaterial* material = m_inputs.material;
    return m_inputs.mapOverrides[kNormalMapSlot] || (material && (material->GetFlags() & kFlagNormalMapSource));
}

// The normal, specular and projected-map bytes and the normal-map weight.
inline void GFXDevice::FillMapDescriptorBytes()
{
    InputDatas& in = m_inputs;
    uint8_t* f = in.fragmentState;
    const GFXMaterial* material = in.material;
    const uint32_t flagsA = material ? material->GetFlags() : 0;
    const bool perPixel = in.vertexState[kVertexStatePerPixelLighting] != 0;
    const bool units = m_caps.textureUnits >= kMapUnits;
    const bool specularMap = in.mapOverrides[kSpecularMapSlot] || (flagsA & kFlagSpecularMapSource);
    f[kFragmentStateSpecularMap] = Flag(specularMap && f[kFragmentStatePerPixelSpecular] && units);
    const float weight = GetNormalMapWeight();
    // A weight of zero switches the map off entirely, so no program samples a map without effect.
    // The tangent buffer is required here as it is for the vertex side's tangent frame.
    f[kFragmentStateNormalMap] = Flag(perPixel && in.tangentVertexBuffer && units && weight > 0.0f && HasNormalMap());
    // The texture is looked up only for a draw that samples it.
    const GFXTexture* normals = f[kFragmentStateNormalMap] && material ? material->GetNormalMapTexture() : nullptr;
    f[kFragmentStateNormalMapReconstructedZ] = Flag(normals && IsTranslucentPixelFormat(normals->GetFormat()));
    // The coordinate choice is recorded only for a map in use; otherwise equal programs would get
    // different descriptors.
    f[kFragmentStateNormalMapFirstCoords] = Flag(f[kFragmentStateNormalMap] && (flagsA & kFlagNormalMapFirstCoords));
    f[kFragmentStateSpecularMapFirstCoords] =
        Flag(f[kFragmentStateSpecularMap] && (flagsA & kFlagSpecularMapFirstCoords));
    in.fragmentStateFloats[1] = f[kFragmentStateNormalMap] ? weight : 1.0f;
    f[kFragmentStateNormalMapStrength] = Flag(in.fragmentStateFloats[1] < kStrengthLimit);
    const GFXMaterial::EffectMapParams* first = material ? material->GetEffectMap0Params() : nullptr;
    const GFXMaterial::EffectMapParams* second = material ? material->GetEffectMap1Params() : nullptr;
    f[kFragmentStateFirstMapProjective] = Flag(GetEffectMap0BlendTexture() && (flagsA & kFlagEffectMap0Projected) &&
                                               first && first->uvMode == kScreenCoordinates);
    // The flag first: the availability check is the dearer one.
    f[kFragmentStateSecondMapProjective] = Flag((flagsA & kFlagEffectMap1Projected) && second &&
                                                second->uvMode == kScreenCoordinates && IsEffectMap1Available());
}

// The descriptor comes first because the fog registers are chosen by its height-fog byte. Its
// return value is constantly 1 and can be dropped; the result is that of the skinning and stream
// setup.
int GFXDevice::SetupVertexState()
{
    FillVertexStateDescriptor();
    WriteVertexFogConstants();
    return SetupSkinningAndStreams();
}

void GFXDevice::WriteVertexFogRegisters()
{
    const InputDatas& in = m_inputs;
    const bool height = in.vertexState[kVertexStateHeightFog] != 0;
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context)
        return;
    if (height)
    {
        const float* m = in.model.m;
        // These four elements form the matrix row that yields y, with the translation in m[13].
        // Their dot product with (x, y, z, 1) is the transformed height: a pure lift by 7 gives
        // (0, 1, 0, 7), and a vertex at y 2 ends at 9.
        const float column[4] = {m[1], m[5], m[9], m[13]};
        context->WriteVertexConstant(kHeightFogRegister, kHeightFogRegister, column);
    }
    // Written even without height fog, with the level then set to 0. The start distance goes in
    // negated: a start of 10 is stored as -10. The height register above is left untouched in that
    // case.
    const float params[4] = {height ? in.heightFogLevel : 0.0f, in.heightFogDensityFactor, -in.fogStart, 0.0f};
    context->WriteVertexConstant(kFogParamsRegister, kFogParamsRegister, params);
}

// Returns 0 when the pass holds more lights than the test limit: with a limit of 2, three lights
// fail and two go on. A negative limit disables the check. Without the vertex program path there
// is no program to select, which counts as success.
int GFXDevice::SetupProgram()
{
    if (m_programLightLimitForTests >= 0 && CountPassLights() > static_cast<uint32_t>(m_programLightLimitForTests))
        return 0;
    return m_inputs.vertexProgramPath ? SetupGenericProgram() : 1;
}

int GFXDevice::SetupGenericProgram()
{
    return SetGenericProgramKeysAndProgram();
}

} // namespace EngineCore
} // namespace Orrery
