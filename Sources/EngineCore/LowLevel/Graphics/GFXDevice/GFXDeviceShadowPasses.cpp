// Shadow receivers: the receiver states and the shadow-map stages, the
// receiver draws through the special shadow programs (or the generic one),
// and the screen-space mask and composite passes of the shadow blur. They
// write requested states of the current context and draw through the
// ordinary primitive draw.
#include "GFXDevice.h"

#include "GFXDeviceContext.h"
#include "GFXDeviceProgramDescriptors.h"

#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <initializer_list>

namespace Orrery {
namespace EngineCore {

namespace {
typedef GFXDeviceContext ShadowCtx;

// Goes into the texture-coordinate mode of each stage that holds a shadow map, together with the
// rows that generate its coordinates.
const uint32_t kShadowTexGenProjected = 36;
const uint8_t kShadowTexGenKind = 3;
// The stage word that switches a depth-map stage's fixed-function lookup on.
const ShadowCtx::StageWord kShadowCombinerSwitch = ShadowCtx::kStageExtra0;
// BeginShadowReceivers reaches this word through the depth-map setup only; colour-map stages leave
// it alone.
const ShadowCtx::StageWord kShadowLastStageField = ShadowCtx::kStageExtra1;
const uint8_t kShadowFragmentCustom0 = 5;
const uint8_t kShadowFragmentLightDir = 15;
// Below this filter radius, in texture coordinates, the PCF rows are skipped because all their
// samples would fall on practically the same point.
const float kShadowSmallSoftness = 1e-10f;
// Lower bound for the fade distance, which keeps its reciprocal at 1000 or less.
const float kShadowSmallFadeRange = 0.001f;
const float kShadowPointEpsilon = 0.00005f;
// Screen-space passes.
const uint32_t kShadowVertexScreen = 58;
const uint32_t kShadowFragmentMask = 57;
const uint32_t kShadowFragmentComposite = 58;
const uint32_t kShadowBlendMultiply = 2;

// The vertex keys of one to four maps; +1 with the light direction.
const uint32_t kShadowVertexOneMap = 10;
// The bases are two apart so that the light-direction variant fits between them: 12 is two maps,
// 13 is two maps with the light direction, and 14 already starts three maps.
const uint32_t kShadowVertexTwoMaps = 12;
const uint32_t kShadowVertexThreeMaps = 14;
const uint32_t kShadowVertexFourMaps = 16;

// One-map fragment keys by PCF (0 none, 1 four, 2 eight), light direction,
// colour map and fade flag.
const uint32_t kShadowOneMapKeys[3][2][2][2] = {
    // [pcf][L][c][fade]
    {{{81, 13}, {87, 67}}, {{82, 24}, {88, 68}}},
    {{{83, 47}, {89, 69}}, {{85, 49}, {91, 71}}},
    {{{84, 48}, {90, 70}}, {{86, 50}, {92, 72}}},
};

// These values only name what a register holds. Where it ends up depends on its position in the
// variant's list, so reordering the enum changes nothing, while reordering a list moves its
// constants.
enum ShadowRegister : uint8_t
{
    kRegAmbient, kRegSplits, kRegFade, kRegPCF, kRegKernel1, kRegKernel2, kRegKernel3, kRegKernel4,
    kRegCascades, kRegOneMap, kRegPoint, kRegPointParams, kRegLightDir
};

// Expands the determinant of the upper 3x3 part, leaving the translation out. Only its sign
// matters to SetShadowCulling: a scale of (-1, 1, 1) gives -1 and marks a mirrored model.
float ShadowDeterminant3x3(const Matrix44& m)
{
    const float* a = m.m;
    return a[0] * (a[5] * a[10] - a[6] * a[9]) - a[1] * (a[4] * a[10] - a[6] * a[8]) +
           a[2] * (a[4] * a[9] - a[5] * a[8]);
}

// Sets the operation and the first source only. An operation with two operands, such as the add of
// the lookup stage, needs its second source set separately.
void ShadowStageCombiner(ShadowCtx* context, uint32_t stage, uint32_t colorOperation, uint32_t colorSource,
                         uint32_t alphaOperation, uint32_t alphaSource)
{
    context->SetStageState(stage, ShadowCtx::kStageColorOperation, colorOperation);
    context->SetStageState(stage, ShadowCtx::kStageColorSource0, colorSource);
    context->SetStageState(stage, ShadowCtx::kStageAlphaOperation, alphaOperation);
    context->SetStageState(stage, ShadowCtx::kStageAlphaSource0, alphaSource);
}
} // namespace

// The variant a receiver draw takes: its keys and its registers in order.
struct GFXDevice::ShadowVariant
{
    uint32_t fragmentKey;
    uint32_t baseVertexKey;
    // Nine is the longest list possible: the four-map, eight-sample row has eight registers, and
    // the light direction may follow as the ninth. A longer row needs a larger array, since the
    // copy loop does not check the bound.
    uint8_t registers[9];
    uint8_t registerCount;
};

uint32_t GFXDevice::GetSkinnedShadowVertexKey(uint32_t baseKey, uint8_t influences)
{
    // Gives each base key a block of four consecutive keys for one to four influences. Base 10
    // yields 18 to 21 and base 11 starts at 22, so blocks do not overlap within that range.
    return influences + 4 * baseKey - 23;
}

// Counts from slot 0 up to the first slot with neither a depth texture nor a colour map. With
// slots 0 and 2 filled the result is 1, so maps must be packed from the front.
uint32_t GFXDevice::GetShadowMapCount() const
{
    uint32_t count = 0;
    while (count < kShadowSlots && (m_inputs.shadowTextures[count] || m_inputs.shadowColorMaps[count]))
        ++count;
    return count;
}

void GFXDevice::UnbindShadowStagesAbove(GFXDeviceContext* context, uint32_t stage)
{
    // The loop is bounded by the device's units as well as by the stages the context can hold,
    // whichever is smaller.
    const uint32_t units = GetTextureUnits() < ShadowCtx::kMaxStages ? GetTextureUnits() : ShadowCtx::kMaxStages;
    for (uint32_t s = stage + 1; s < units; ++s)
        context->SetStageTexture(s, 0, 0);
}

// Shadow maps are sampled as stored: clamped, nearest, no mipmap.
void GFXDevice::BindShadowMapStage(GFXDeviceContext* context, uint32_t stage, GFXTexture* map)
{
    // A null map binds handle 0 with no flags, but the sampling states below are still written.
    context->SetStageTexture(stage, map ? map->GetDeviceHandle() : 0, map ? map->GetFlags() : 0);
    context->SetStageState(stage, ShadowCtx::kStageWrapS, ShadowCtx::kWrapClampToEdge);
    context->SetStageState(stage, ShadowCtx::kStageWrapT, ShadowCtx::kWrapClampToEdge);
    context->SetStageState(stage, ShadowCtx::kStageMipmapMode, ShadowCtx::kMipmapNone);
    context->SetStageState(stage, ShadowCtx::kStageFilter, ShadowCtx::kFilterNearest);
}

// Returns 1 even without a context; in that case no state is written and the receiver flag is not
// raised. The receiver draws rely on the blend, depth and stage states set here, so this comes
// before them and EndShadowReceivers after.
int GFXDevice::BeginShadowReceivers(bool additive, const float* viewport)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context)
        return 1;
    const InputDatas& in = m_inputs;
    // The reset comes before all other writes so that it cannot undo them.
    context->Reset();
    SetupViewport(1.0f, viewport);
    context->GetProjectionMatrix() = in.projection;
    context->GetViewMatrix() = in.view;
    context->SetState(ShadowCtx::kPolygonOffsetFillEnable, 1);
    // A negative offset pulls the receiver towards the viewer in the usual depth convention, so a
    // surface drawn again does not fight with its own earlier depth.
    context->SetStateFloat(ShadowCtx::kPolygonOffset, -1.0f);
    context->SetState(ShadowCtx::kCullEnable, 1);
    context->SetState(ShadowCtx::kNormalizeEnable, 0);
    context->SetState(ShadowCtx::kBlendEnable, 1);
    // Additive receivers add to the target: 0.3 with an output of 0.5 becomes 0.8. The others use
    // zero and source colour, which multiplies: 0.8 with an output of 0.5 becomes 0.4, and an
    // output of 1 leaves the target unchanged.
    context->SetState(ShadowCtx::kBlendSourceFactor, additive ? ShadowCtx::kBlendOne : ShadowCtx::kBlendZero);
    context->SetState(ShadowCtx::kBlendDestinationFactor, additive ? ShadowCtx::kBlendOne
                                                                   : ShadowCtx::kBlendSourceColor);
    context->SetState(ShadowCtx::kAlphaTestEnable, 0);
    context->SetStateFloat(ShadowCtx::kAlphaReference, 0.0f);
    context->SetState(ShadowCtx::kDepthWriteEnable, 0);
    context->SetState(ShadowCtx::kFogEnable, 1);
    context->SetState(ShadowCtx::kFogColor, in.fogColor);
    context->SetStateFloat(ShadowCtx::kFogDensity, in.fogDensity);
    context->SetState(ShadowCtx::kLightingEnable, 0);
    context->SetState(ShadowCtx::kShadeModel, ShadowCtx::kShadeFlat);
    context->SetState(ShadowCtx::kCurrentColor, MakeGFXColor(0, 0, 0, 255));
    // Slots must be set up in ascending order. Each setup unbinds the stages above it, and a depth
    // map also claims the next stage for its lookup; the following slot then overwrites that stage
    // with its own map. Going downwards, slot 0 would wipe out the maps already bound. Stopping at
    // the first empty slot matches GetShadowMapCount.
    for (uint32_t slot = 0; slot < kShadowSlots; ++slot)
    {
        if (in.shadowTextures[slot])
            SetupDepthShadowMapStage(slot, slot);
        else if (in.shadowColorMaps[slot])
            SetupColorShadowMapStage(slot, slot);
        else
            break;
    }
    m_inputs.shadowReceivers = 1;
    return 1;
}

// A missing context or an index out of range leaves everything untouched and still returns 1, so
// the result does not tell whether the stage was set up.
int GFXDevice::SetupDepthShadowMapStage(uint32_t slot, uint32_t stage)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context || slot >= kShadowSlots || stage >= ShadowCtx::kMaxStages)
        return 1;
    BindShadowMapStage(context, stage, m_inputs.shadowTextures[slot]);
    context->SetStageState(stage, ShadowCtx::kStageAnisotropy, 1);
    context->SetStageState(stage, kShadowLastStageField, 0xFFFFFFFFu);
    // Tracks the highest stage in use, so that the final unbinding spares the lookup stage when
    // there is one.
    uint32_t last = stage;
    if (m_caps.textureCombiners)
    {
        context->SetStageState(stage, kShadowCombinerSwitch, 1);
        context->SetStageState(stage, ShadowCtx::kStageTexCoordMode, kShadowTexGenProjected);
        // Colour comes from the map, while alpha is passed through from the primary colour, which
        // BeginShadowReceivers sets to 255.
        ShadowStageCombiner(context, stage, ShadowCtx::kCombineReplace, ShadowCtx::kSourceTexture,
                            ShadowCtx::kCombineReplace, ShadowCtx::kSourcePrimaryColor);
        // The lookup stage needs a free unit after the map. On the last unit it is left out and
        // the map's own stage ends the chain.
        if (stage + 1 < GetTextureUnits() && stage + 1 < ShadowCtx::kMaxStages)
        {
            // The lookup stage adds the shadow ambient colour; the device
            // makes no lookup texture on this platform, so the stage has none.
            const uint32_t next = stage + 1;
            const GFXColor ambient = m_inputs.shadowColor;
            context->SetStageTexture(next, 0, 0);
            // The ambient's own alpha is dropped in favour of 255. This colour is context state
            // rather than stage state, so all stages that use the constant source share it.
            context->SetState(ShadowCtx::kTextureEnvColor, MakeGFXColor(GFXColorRed(ambient), GFXColorGreen(ambient),
                                                                        GFXColorBlue(ambient), 255));
            ShadowStageCombiner(context, next, ShadowCtx::kCombineAdd, ShadowCtx::kSourcePrevious,
                                ShadowCtx::kCombineReplace, ShadowCtx::kSourcePrevious);
            // Second operand of the add: a previous value of 0 gives the plain ambient colour, and
            // 0.6 with an ambient of 0.2 gives 0.8.
            context->SetStageState(next, ShadowCtx::kStageColorSource1, ShadowCtx::kSourceConstant);
            context->SetStageState(next, ShadowCtx::kStageWrapS, ShadowCtx::kWrapClamp);
            context->SetStageState(next, ShadowCtx::kStageWrapT, ShadowCtx::kWrapClamp);
            context->SetStageState(next, ShadowCtx::kStageMipmapMode, ShadowCtx::kMipmapNone);
            context->SetStageState(next, ShadowCtx::kStageFilter, ShadowCtx::kFilterNearest);
            context->SetStageState(next, ShadowCtx::kStageTexCoordMode, ShadowCtx::kTexCoordModeNone);
            last = next;
        }
    }
    UnbindShadowStagesAbove(context, last);
    return 1;
}

// Colour maps need a single stage: no lookup stage follows and the depth lookup switch is not
// touched, so everything above this stage is unbound.
int GFXDevice::SetupColorShadowMapStage(uint32_t slot, uint32_t stage)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context || slot >= kShadowSlots || stage >= ShadowCtx::kMaxStages)
        return 1;
    BindShadowMapStage(context, stage, m_inputs.shadowColorMaps[slot]);
    context->SetStageState(stage, ShadowCtx::kStageTexCoordMode, kShadowTexGenProjected);
    ShadowStageCombiner(context, stage, ShadowCtx::kCombineReplace, ShadowCtx::kSourceTexture,
                        ShadowCtx::kCombineReplace, ShadowCtx::kSourcePrimaryColor);
    UnbindShadowStagesAbove(context, stage);
    return 1;
}

int GFXDevice::EndShadowReceivers()
{
    if (GFXDeviceContext* context = GFXDeviceContext::GetCurrent())
    {
        // Slot numbers serve as stage numbers here because BeginShadowReceivers pairs them one to
        // one. The depth textures must still be in the inputs at this point, since a slot that was
        // emptied earlier is skipped and keeps its switch on.
        for (uint32_t slot = 0; slot < kShadowSlots; ++slot)
        {
            if (m_inputs.shadowTextures[slot] && context->GetStage(slot).words[kShadowCombinerSwitch])
                context->SetStageState(slot, kShadowCombinerSwitch, 0);
        }
    }
    // Cleared even without a context, so the flag does not outlive the receiver phase.
    m_inputs.shadowReceivers = 0;
    return 1;
}

void GFXDevice::SetShadowCulling(GFXDeviceContext* context) const
{
    // A mirrored model reverses the winding of its triangles, so a negative determinant culls
    // front faces instead of back faces. A determinant of zero counts as not mirrored.
    const bool back = ShadowDeterminant3x3(m_inputs.model) >= 0.0f;
    context->SetState(ShadowCtx::kCullFace, back ? ShadowCtx::kCullBack : ShadowCtx::kCullFront);
}

int GFXDevice::PrepareProgramInputs()
{
    InputDatas& in = m_inputs;
    // Cleared first, so that a failure below cannot leave the flag of an earlier draw standing. On
    // the fixed-function path it stays 0 even on success, until SelectGenericProgram sets it.
    in.programReady = 0;
    if (!GFXDeviceContext::GetCurrent() || !in.vertexBuffer)
        return 0;
    if (SetupVertexState() != 1 || FillFragmentStateDescriptor() != 1)
        return 0;
    // On the vertex-program path the device links the generic pair itself.
    if (in.vertexProgramPath)
    {
        if (SetupProgram() != 1)
            return 0;
        in.programReady = 1;
    }
    return 1;
}

int GFXDevice::SelectGenericProgram()
{
    // Must follow PrepareProgramInputs: on the vertex-program path it only reports the flag that
    // call left behind.
    InputDatas& in = m_inputs;
    if (in.vertexProgramPath)
        return in.programReady;
    // The fixed-function stages are the program.
    in.programReady = 1;
    return 1;
}

// The rows of the variant table in order; a row whose fragment program
// cannot be made falls through to the next.
bool GFXDevice::ChooseShadowVariant(ShadowVariant& v, const float* lightDirection, const float* pointLight,
                                    float pointRange, int32_t fade)
{
    const InputDatas& in = m_inputs;
    const uint32_t maps = GetShadowMapCount();
    const bool lit = in.shadowFlag != 0;
    const uint32_t pcf = in.shadowByte;
    const GFXTexture* first = in.shadowTextures[0] ? in.shadowTextures[0] : in.shadowColorMaps[0];
    // Turns a radius in texels into texture coordinates: a factor of 2 on a map 1024 wide gives
    // about 0.00195. Slot 0 alone supplies the width, for cascades too. No map or a zero width
    // gives 0, which rules out the PCF rows.
    const float softness = first && first->GetWidth() ? in.shadowFactor / first->GetWidth() : 0.0f;
    const bool soft = softness > kShadowSmallSoftness;
    // A depth texture in slot 0 takes precedence; the colour map counts only when there is none.
    const bool colorMap = !in.shadowTextures[0] && in.shadowColorMaps[0];
    const uint32_t light = lit ? 1 : 0;
    struct Row
    {
        bool applies;
        uint32_t fragmentKey, baseVertexKey;
        // The list is only a view of the values in the row's braces, so the chosen row's registers
        // are copied into the variant instead of being kept as a list.
        std::initializer_list<uint8_t> registers;
        bool pointLight = false; // takes no light direction
    };
    // For example, a lit depth map with fading reads [0][1][0][1], which is key 24.
    const uint32_t oneMapKey0 = kShadowOneMapKeys[0][light][colorMap][fade ? 1 : 0];
    // Rows run from the most demanding to the plainest for each map count, and the order is the
    // fallback chain. Four lit maps with eight soft samples try 34, then 33 with four samples,
    // then 32 without filtering. With one map, the PCF rows also need a light direction, so a
    // point light without one passes them by and reaches the point row. The last row accepts any
    // single map.
    const Row rows[] = {
        {maps == 4 && pcf == 8 && soft, lit ? 34u : 23u, kShadowVertexFourMaps,
         {kRegAmbient, kRegSplits, kRegFade, kRegPCF, kRegKernel1, kRegKernel2, kRegKernel3, kRegKernel4}},
        {maps == 4 && (pcf == 8 || pcf == 4) && soft, lit ? 33u : 22u, kShadowVertexFourMaps,
         {kRegAmbient, kRegSplits, kRegFade, kRegPCF, kRegKernel1, kRegKernel2}},
        {maps == 4, lit ? 32u : 21u, kShadowVertexFourMaps, {kRegAmbient, kRegSplits, kRegFade, kRegCascades}},
        {maps == 3, lit ? 29u : 18u, kShadowVertexThreeMaps, {kRegAmbient, kRegSplits, kRegFade, kRegCascades}},
        {maps == 2, lit ? 26u : 15u, kShadowVertexTwoMaps, {kRegAmbient, kRegSplits, kRegFade, kRegCascades}},
        {maps == 1 && pcf == 8 && lightDirection && soft, kShadowOneMapKeys[2][light][colorMap][fade ? 1 : 0],
         kShadowVertexOneMap,
         {kRegAmbient, kRegFade, kRegPCF, kRegKernel1, kRegKernel2, kRegKernel3, kRegKernel4}},
        {maps == 1 && (pcf == 8 || pcf == 4) && lightDirection && soft,
         kShadowOneMapKeys[1][light][colorMap][fade ? 1 : 0], kShadowVertexOneMap,
         {kRegAmbient, kRegFade, kRegPCF, kRegKernel1, kRegKernel2}},
        {maps == 1 && pointLight && pointRange > 0.0f, lit ? 25u : 14u, kShadowVertexOneMap,
         {kRegAmbient, kRegFade, kRegPoint, kRegPointParams}, true},
        {maps == 1, oneMapKey0, kShadowVertexOneMap, {kRegAmbient, kRegFade, kRegOneMap}},
    };
    for (const Row& row : rows)
    {
        // The program is requested only for rows that apply, so unused variants are not created.
        if (!row.applies || CreateSpecialFragmentProgram(row.fragmentKey, 0) != 1)
            continue;
        v.fragmentKey = row.fragmentKey;
        v.baseVertexKey = row.baseVertexKey + light;
        v.registerCount = 0;
        for (uint8_t reg : row.registers)
            v.registers[v.registerCount++] = reg;
        // Appended last, so the row's own registers keep their positions whether or not the draw
        // is lit.
        if (lit && !row.pointLight)
            v.registers[v.registerCount++] = kRegLightDir;
        return true;
    }
    // Reached without maps or when no matching program could be made; the receiver pass then draws
    // with the generic program.
    return false;
}

void GFXDevice::WriteShadowRegisters(const ShadowVariant& v, const float* lightDirection, const float* pointLight,
                                     float pointRange, float depthBias)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    const InputDatas& in = m_inputs;
    const GFXTexture* first = in.shadowTextures[0] ? in.shadowTextures[0] : in.shadowColorMaps[0];
    const float width = first ? static_cast<float>(first->GetWidth()) : 0.0f;
    // Both values are in texture coordinates: e is the filter radius and texel the size of one
    // texel. They become 0 instead of dividing by a zero width.
    const float e = width > 0.0f ? in.shadowFactor / width : 0.0f;
    const float texel = width > 0.0f ? 1.0f / width : 0.0f;
    const float fadeRange = in.shadowFurtherDistances[1] - in.shadowFurtherDistances[0];
    const GFXColor a = in.shadowColor;
    float values[4];
    auto set = [&values](float x, float y, float z, float w) {
        values[0] = x, values[1] = y, values[2] = z, values[3] = w;
    };
    // The position k selects both the register and the custom uniform: the first entry goes to
    // register 0 and uniform 5, the second to register 1 and uniform 6. The register order of a
    // row must therefore match what its fragment program expects.
    for (uint8_t k = 0; k < v.registerCount; ++k)
    {
        uint8_t uniform = static_cast<uint8_t>(kShadowFragmentCustom0 + k);
        switch (v.registers[k])
        {
        case kRegAmbient:
            set(GFXColorRed(a) / 255.0f, GFXColorGreen(a) / 255.0f, GFXColorBlue(a) / 255.0f, 1.0f);
            break;
        case kRegSplits:
            set(in.shadowDistances[0], in.shadowDistances[1], in.shadowDistances[2], in.shadowDistances[3]);
            break;
        case kRegFade:
        {
            // With distances 10 and 30 the reciprocal is 1/20, or 0.05. Equal or reversed
            // distances use 0.001 instead, so the division is never by zero or a negative range.
            const float range = fadeRange > kShadowSmallFadeRange ? fadeRange : kShadowSmallFadeRange;
            set(in.shadowFurtherDistances[0], 1.0f / range, 0.0f, depthBias);
            break;
        }
        case kRegPCF: set(e, 2.0f, -1.0f, texel); break;
        // Four-sample rows carry only the two diagonals, and eight-sample rows add the two axis
        // offsets at twice the radius. For e = 0.002 the vectors are (0.002, 0.002), (-0.002,
        // 0.002), (0.004, 0) and (0, 0.004).
        case kRegKernel1: set(e, e, 0.0f, 0.0f); break;
        case kRegKernel2: set(-e, e, 0.0f, 0.0f); break;
        case kRegKernel3: set(2.0f * e, 0.0f, 0.0f, 0.0f); break;
        case kRegKernel4: set(0.0f, 2.0f * e, 0.0f, 0.0f); break;
        case kRegCascades: set(1.0f, 0.0f, 0.1f, -0.5f); break;
        case kRegOneMap: set(1.0f, 0.001f, 0.1f, -0.5f); break;
        case kRegPointParams: set(1.0f, kShadowPointEpsilon, 0.1f, -0.5f); break;
        // The pointer needs no check here, because only the point row lists this register and that
        // row requires a point light.
        case kRegPoint: set(pointLight[0], pointLight[1], pointLight[2], pointRange); break;
        // Handles the light direction, which is written reversed, or as zeros when the caller gave
        // none. It keeps register k but takes a fixed uniform, so the program finds it regardless
        // of how many registers come before it.
        default:
            set(lightDirection ? -lightDirection[0] : 0.0f, lightDirection ? -lightDirection[1] : 0.0f,
                lightDirection ? -lightDirection[2] : 0.0f, 0.0f);
            uniform = kShadowFragmentLightDir;
            break;
        }
        context->WriteFragmentConstant(k, uniform, values);
    }
}

// Returns 1 on every path, including those that draw nothing; m_lastShadowKeys tells what
// happened. A plain value of 1 forces the generic program.
int GFXDevice::DrawShadowReceiverPass(int32_t plain, const float* lightDirection, const float* pointLight,
                                      float pointRange, float depthBias, int32_t fade)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    InputDatas& in = m_inputs;
    // Cleared before the first early return, so a skipped draw does not report the keys of the
    // previous one.
    m_lastShadowKeys = ShadowReceiverKeys{};
    if (!context)
        return 1;
    context->GetModelMatrix() = in.model;
    const uint32_t maps = GetShadowMapCount();
    for (uint32_t slot = 0; slot < maps; ++slot)
    {
        context->SetStageState(slot, ShadowCtx::kStageTexCoordMode, kShadowTexGenProjected);
        // The matrix is handed over as stored, with m[0] to m[3] as row 0, whereas
        // DrawProjectedShadowReceiverPass has to transpose its own product first.
        context->SetStageTexGenRows(slot, reinterpret_cast<const float(*)[4]>(in.shadowMatrices[slot].m));
        in.texGenKinds[slot] = kShadowTexGenKind;
    }
    // Without maps only a plain draw has anything to do. Other draws leave here, before any draw
    // input has been prepared.
    if (maps == 0 && plain != 1)
        return 1;
    SetShadowCulling(context);
    // With linked programs the generic selection is skipped, as a special pair may still replace
    // the generic one. Otherwise the generic program must be ready before going on.
    if (PrepareProgramInputs() != 1 ||
        (!m_caps.linkedPrograms && (SelectGenericProgram() != 1 || !in.programReady)))
    {
        EndDraw();
        return 1;
    }
    ShadowVariant variant;
    // The variant is filled only when this ends up true, so it must not be read on the generic
    // branch.
    const bool special = m_caps.fragmentPrograms && plain != 1 &&
                         ChooseShadowVariant(variant, lightDirection, pointLight, pointRange, fade);
    if (!special)
        context->SetCurrentStages(context->GetCurrentVertexStage(), 0);
    else
    {
        uint32_t vertexKey = variant.baseVertexKey;
        // Skinned draws remap the finished base key, light offset included: four lit maps give 17,
        // and with two influences 2 + 68 - 23 = 47.
        if (in.hardwareSkinning)
            vertexKey = GetSkinnedShadowVertexKey(vertexKey, in.vertexState[kVertexStateSkinInfluences]);
        WriteShadowRegisters(variant, lightDirection, pointLight, pointRange, depthBias);
        // After a failed link the current program is cleared, so the draw does not go out with a
        // program that belongs to another variant.
        if (m_caps.linkedPrograms && SetupSpecialLinkedProgram(vertexKey, 0, variant.fragmentKey, 0) != 1)
            ClearCurrentProgram();
        m_lastShadowKeys.vertexKey = vertexKey;
        m_lastShadowKeys.fragmentKey = variant.fragmentKey;
        m_lastShadowKeys.special = true;
    }
    // Without its program the programmable path draws nothing.
    m_lastShadowKeys.drawn = !m_caps.linkedPrograms || context->GetLinkedProgram() != 0;
    // Called even when no program is linked; the drawn flag above records that case.
    DrawPrimitives();
    EndDraw();
    return 1;
}

int GFXDevice::DrawProjectedShadowReceiverPass()
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    InputDatas& in = m_inputs;
    if (!context)
        return 1;
    context->GetModelMatrix() = in.model;
    Matrix44 projection;
    // The model matrix is applied first, so the generated coordinates start from object-space
    // positions.
    Matrix44::Multiply(projection, in.furtherMatrix, in.model);
    float rows[4][4];
    for (uint32_t row = 0; row < 4; ++row)
    {
        // Matrices are stored by column while the coordinate generator takes rows, so this
        // transposes: row 1 collects m[1], m[5], m[9] and m[13].
        for (uint32_t column = 0; column < 4; ++column)
            rows[row][column] = projection.m[column * 4 + row];
    }
    context->SetStageState(0, ShadowCtx::kStageTexCoordMode, kShadowTexGenProjected);
    context->SetStageTexGenRows(0, rows);
    in.texGenKinds[0] = kShadowTexGenKind;
    SetShadowCulling(context);
    if (PrepareProgramInputs() == 1 && SelectGenericProgram() == 1)
    {
        context->SetCurrentStages(context->GetCurrentVertexStage(), 0);
        DrawPrimitives();
    }
    // Runs whether or not the preparation succeeded, as in the receiver pass.
    EndDraw();
    return 1;
}

// Unlike the receiver passes, this returns 0 when there is no texture or its program cannot be set
// up, and nothing is drawn then.
int GFXDevice::DrawShadowScreenPass(GFXTexture* texture, uint32_t fragmentKey, bool composite)
{
    if (!texture)
        return 0;
    // Such textures are addressed in texels instead of 0 to 1. The choice must agree in two
    // places: the program key gets the texel variant bit, and the vertex constant gets the
    // matching extent, (1024, 512) instead of (1, 1) for a texture of that size.
    const bool texel = NeedsTexelCoordinates(texture);
    if (!SetupSpecialPassProgram(kShadowVertexScreen, fragmentKey | (texel ? GFXDevice::kTexelVariantStage0 : 0), true))
        return 0;
    const float vertex[2][4] = {{0, 0, 0, 0},
                                {texel ? float(texture->GetWidth()) : 1.0f,
                                 texel ? float(texture->GetHeight()) : 1.0f, 1, 1}};
    const GFXColor a = m_inputs.shadowColor;
    const float fragment[1][4] = {{GFXColorRed(a) / 255.0f, GFXColorGreen(a) / 255.0f, GFXColorBlue(a) / 255.0f, 1.0f}};
    // Only the composite uploads the shadow colour; the mask passes a count of 0, so the array is
    // ignored.
    WriteSpecialPassConstants(vertex, 2, fragment, composite ? 1 : 0);
    BindSpecialPassStage(0, texture, false);
    // The composite multiplies into the target, while the mask uses blend mode 0.
    DrawSpecialPassQuad(composite ? kShadowBlendMultiply : 0, 1.0f);
    return 1;
}

int GFXDevice::DrawShadowMaskPass(GFXTexture* texture)
{
    return DrawShadowScreenPass(texture, kShadowFragmentMask, false);
}

int GFXDevice::DrawShadowCompositePass(GFXTexture* texture)
{
    return DrawShadowScreenPass(texture, kShadowFragmentComposite, true);
}

} // namespace EngineCore
} // namespace Orrery
