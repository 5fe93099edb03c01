// The ocean surface pass of both OpenGL ES back-ends: the current subset
// drawn with the ocean's special programs, which read the reflection and
// refraction projectively, tilt the surface by the scrolling normal map and
// lay the foam over it; with a depth copy the water fades in at the shore.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace Orrery {
namespace EngineCore {

namespace {

// Draws the ocean subset and computes the projective matrices for its reflection and refraction.
// DrawOceanPass sets the common viewport, render and vertex state on the current context, then
// tries to link the special programs. If that works, it binds the pass's textures and writes
// matrices, scrolls and colours as shader constants. If not, it sets up the material and, on the
// ES 1.1 driver, replaces its stages with reflection and foam driven by texture matrices. Both
// routes end in the same draw call and share the matrices and settings in m_inputs.
typedef GFXDeviceContext OceanCtx;

const uint32_t kOceanVertexProgram = 3;
const uint32_t kOceanVertexProgramDepth = 4;
const uint32_t kOceanFragmentProgram = 38;
const uint32_t kOceanFragmentProgramDepth = 39;
const uint32_t kOceanFragmentProgramFrame = 56;
// Registers of uVPCustom0 and uFPCustom0.
const uint8_t kOceanVertexCustom0 = 64;
// Four fragment registers are filled from here, 5 to 8; the vertex block fills eight, 64 to 71.
const uint8_t kOceanFragmentCustom0 = 5;
// Limits the normal map only; reflection and refraction use the device's own maximum.
const uint32_t kOceanMaxAnisotropy = 16;
const uint32_t kOceanTriangles = 0;

float OceanChannel(GFXColor color, int shift)
{
    return static_cast<float>((color >> shift) & 0xFF) / 255.0f;
}

// Binds a texture and its sampling words to one unit. The texture must not be null, as it is read
// at once. Coordinate mode and texture matrix are switched off here, so a caller that wants them
// has to set them afterwards.
void OceanBindStage(GFXDeviceContext* context, uint32_t unit, GFXTexture* texture, uint32_t wrap, uint32_t filter,
                    uint32_t mipmap, uint32_t anisotropy)
{
    context->SetStageTexture(unit, texture->GetDeviceHandle(), texture->GetFlags(),
                             static_cast<uint16_t>(texture->GetWidth()), static_cast<uint16_t>(texture->GetHeight()));
    context->SetStageState(unit, OceanCtx::kStageWrapS, wrap);
    context->SetStageState(unit, OceanCtx::kStageWrapT, wrap);
    context->SetStageState(unit, OceanCtx::kStageFilter, filter);
    context->SetStageState(unit, OceanCtx::kStageMipmapMode, mipmap);
    context->SetStageState(unit, OceanCtx::kStageAnisotropy, anisotropy);
    context->SetStageState(unit, OceanCtx::kStageTexCoordMode, OceanCtx::kTexCoordModeNone);
    context->SetStageState(unit, OceanCtx::kStageTextureMatrixEnable, 0);
}

// One stage's colour operation over three sources; its alpha is the source
// given (the opaque constant first, so that no fresnel alpha is tested).
void OceanCombine(GFXDeviceContext* context, uint32_t unit, uint32_t operation, uint32_t a, uint32_t b, uint32_t c,
                  uint32_t alpha)
{
    context->SetStageState(unit, OceanCtx::kStageColorOperation, operation);
    context->SetStageState(unit, OceanCtx::kStageColorSource0, a);
    context->SetStageState(unit, OceanCtx::kStageColorSource1, b);
    context->SetStageState(unit, OceanCtx::kStageColorSource2, c);
    // A replace reads only the first source, so the other two alpha sources need no value.
    context->SetStageState(unit, OceanCtx::kStageAlphaOperation, OceanCtx::kCombineReplace);
    context->SetStageState(unit, OceanCtx::kStageAlphaSource0, alpha);
}

} // namespace

void GFXDevice::SelectOceanPrograms(bool depthCopy, bool refractionFromFrame, uint32_t& vertexKey,
                                    uint32_t& fragmentKey)
{
    vertexKey = depthCopy ? kOceanVertexProgramDepth : kOceanVertexProgram;
    // The frame flag counts only with a depth copy: without one the keys are 3 and 38 whatever the
    // flag, with one they are 4 and either 39 or 56.
    fragmentKey = !depthCopy ? kOceanFragmentProgram
                             : (refractionFromFrame ? kOceanFragmentProgramFrame : kOceanFragmentProgramDepth);
}

Matrix44 GFXDevice::ComputeOceanTextureMatrix(const Matrix44& model, const Matrix44& view, const Matrix44& projection,
                                              bool flip)
{
    // Takes clip space from -1..1 to texture space 0..1 after the divide by w: -1 becomes 0 and 1
    // becomes 1. With flip, y runs the other way, so 1 becomes 0.
    Matrix44 bias;
    bias.m[0] = 0.5f;
    bias.m[5] = flip ? -0.5f : 0.5f;
    bias.m[12] = 0.5f;
    bias.m[13] = 0.5f;
    Matrix44 modelView, clip, texture;
    // The model matrix acts first, then view, projection and bias; the bias has to be last because
    // it works on clip coordinates.
    Matrix44::Multiply(modelView, view, model);
    Matrix44::Multiply(clip, projection, modelView);
    Matrix44::Multiply(texture, bias, clip);
    return texture;
}

void GFXDevice::ComputeOceanProjection(float (&rows)[3][4], const Matrix44& model, const Matrix44& view,
                                       const Matrix44& projection, bool flip)
{
    const Matrix44 texture = ComputeOceanTextureMatrix(model, view, projection, flip);
    // Row vectors: each output coordinate is a column of the matrix, which
    // the programs read as a row of its transpose.
    const int outputs[3] = {0, 1, 3};
    // Picks outputs x, y and w and leaves out z, which a projective lookup does not need. The
    // third row is thus m[3], m[7], m[11] and m[15], the divisor.
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 4; ++k)
            rows[r][k] = texture.m[k * 4 + outputs[r]];
}

void GFXDevice::SetupOceanFixedFunctionStages(const OceanPass& pass)
{
    // Used without a null check: DrawOceanPass has already returned if there is no current
    // context.
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    const InputDatas& in = m_inputs;
    // Advances only when a texture is laid, so without a reflection the foam moves down to unit 0.
    uint32_t stage = 0;
    if (pass.reflection)
    {
        OceanBindStage(context, stage, pass.reflection, OceanCtx::kWrapMirroredRepeat, OceanCtx::kFilterLinear,
                       OceanCtx::kMipmapNone, m_caps.maxAnisotropy);
        // Feeds the vertex position as coordinates, which the matrix below turns into mirrored
        // screen positions. These calls must follow the bind, which switches both settings off.
        context->SetStageState(stage, OceanCtx::kStageTexCoordMode, OceanCtx::kTexCoordModePosition);
        context->SetStageTextureMatrix(stage, ComputeOceanTextureMatrix(in.model, in.view, in.projection, true));
        context->SetStageState(stage, OceanCtx::kStageTextureMatrixEnable, 1);
        // Reflection where the colours' alpha says, the water's colour elsewhere.
        OceanCombine(context, stage, OceanCtx::kCombineInterpolate, OceanCtx::kSourceTexture,
                     OceanCtx::kSourcePrimaryColor, OceanCtx::kSourcePrimaryColor, OceanCtx::kSourceConstant);
        ++stage;
    }
    GFXTexture* foam = pass.foamMap ? pass.foamMap : m_internal.defaultTexture;
    // With a single texture unit taken by the reflection, the foam is left out.
    if (foam && stage < m_caps.textureUnits)
    {
        OceanBindStage(context, stage, foam, OceanCtx::kWrapRepeat, OceanCtx::kFilterLinear,
                       foam->GetMipLevelCount() > 1 ? OceanCtx::kMipmapLinear : OceanCtx::kMipmapNone, 1);
        // Tiled over the surface's x and z (s from x, t from z), scrolled by
        // its offset.
        Matrix44 tiling;
        // Zeroing m[5] and m[10] removes the identity's y and z terms. With tiling 0.1 and offsets
        // 0.25 and 0, the point x = 30, z = 20 gives s = 3.25 and t = 2.
        tiling.m[0] = pass.foamMapTiling;
        tiling.m[5] = 0.0f;
        tiling.m[9] = pass.foamMapTiling;
        tiling.m[10] = 0.0f;
        tiling.m[12] = pass.foamMapOffset[0];
        tiling.m[13] = pass.foamMapOffset[1];
        context->SetStageState(stage, OceanCtx::kStageTexCoordMode, OceanCtx::kTexCoordModePosition);
        context->SetStageTextureMatrix(stage, tiling);
        context->SetStageState(stage, OceanCtx::kStageTextureMatrixEnable, 1);
        // Over a reflection the foam multiplies that stage's result and passes its alpha on; alone
        // it multiplies the primary colour and takes the constant's alpha.
        const uint32_t below = stage ? OceanCtx::kSourcePrevious : OceanCtx::kSourcePrimaryColor;
        OceanCombine(context, stage, OceanCtx::kCombineModulate, below, OceanCtx::kSourceTexture, 0,
                     stage ? OceanCtx::kSourcePrevious : OceanCtx::kSourceConstant);
        ++stage;
    }
    // Drops what SetupMaterial may have left on the higher units, which would otherwise be
    // combined on top.
    UnbindStagesFrom(stage);
}

int GFXDevice::DrawOceanPass(const OceanPass& pass)
{
    // The observer runs before the checks below, so it also sees passes that draw nothing.
    if (m_oceanObserver)
        m_oceanObserver(m_oceanObserverUser, pass);
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    InputDatas& in = m_inputs;
    // Returns 1 as a completed draw does, so the result does not tell whether anything was drawn.
    if (!context || !in.vertexBuffer)
        return 1;
    context->Reset();
    // These go into the shared inputs before the setup calls, and this method does not put the old
    // values back.
    in.wireframe = pass.outline ? 1 : 0;
    in.opacityMultiplier = 1.0f;
    in.depthBias = 0.0f;
    SetupViewport(1.0f, nullptr);
    SetupRenderStates();
    SetupVertexState();

    const bool depth = pass.depthCopy != nullptr;
    // Set after SetupRenderStates so that the ocean's blend and depth choices win over that
    // call's.
    context->SetState(OceanCtx::kBlendEnable, depth ? 1 : 0);
    if (depth)
    {
        context->SetState(OceanCtx::kBlendSourceFactor, OceanCtx::kBlendSourceAlpha);
        context->SetState(OceanCtx::kBlendDestinationFactor, OceanCtx::kBlendOneMinusSourceAlpha);
    }
    context->SetState(OceanCtx::kDepthTestEnable, 1);
    context->SetState(OceanCtx::kDepthWriteEnable, 1);

    uint32_t vertexKey = 0, fragmentKey = 0;
    SelectOceanPrograms(depth, pass.refractionFromFrame, vertexKey, fragmentKey);
    // The link is attempted only when both program paths are set, and only a result of 1 counts as
    // success.
    const bool programs = GetVertexProgramPath() && GetFragmentProgramPath() &&
                          SetupSpecialLinkedProgram(vertexKey, 0, fragmentKey, 0) == 1;
    if (!programs)
    {
        // The material's own stages and combiners; the fixed-function
        // back-end then lays the ocean's textures on.
        SetupMaterial();
        // On the other driver the surface is drawn with its material alone.
        if (m_driverType == kDriverTypeGLES)
            SetupOceanFixedFunctionStages(pass);
    }
    else
    {
        // Clears all units first, so a map the pass does not supply leaves its unit empty rather
        // than holding an earlier texture.
        UnbindStagesFrom(0);
        // The depth copy takes unit 0 and moves each of the other maps up by one.
        const uint32_t first = depth ? 1 : 0;
        const uint32_t anisotropy = m_caps.maxAnisotropy < kOceanMaxAnisotropy ? m_caps.maxAnisotropy
                                                                               : kOceanMaxAnisotropy;
        if (depth)
            OceanBindStage(context, 0, pass.depthCopy, OceanCtx::kWrapClampToEdge, OceanCtx::kFilterNearest,
                           OceanCtx::kMipmapNone, 1);
        if (pass.normalMap)
            OceanBindStage(context, first + kOceanUnitNormalMap, pass.normalMap, OceanCtx::kWrapRepeat,
                           OceanCtx::kFilterLinear,
                           pass.normalMap->GetMipLevelCount() > 1 ? OceanCtx::kMipmapLinear : OceanCtx::kMipmapNone,
                           anisotropy);
        if (GFXTexture* foam = pass.foamMap ? pass.foamMap : m_internal.defaultTexture)
            OceanBindStage(context, first + kOceanUnitFoamMap, foam, OceanCtx::kWrapRepeat, OceanCtx::kFilterLinear,
                           foam->GetMipLevelCount() > 1 ? OceanCtx::kMipmapLinear : OceanCtx::kMipmapNone, 1);
        if (pass.reflection)
            OceanBindStage(context, first + kOceanUnitReflection, pass.reflection, OceanCtx::kWrapMirroredRepeat,
                           OceanCtx::kFilterLinear, OceanCtx::kMipmapNone, m_caps.maxAnisotropy);
        // Core ES 2.0 samples a non-power-of-two texture only with clamped edges and no mipmaps,
        // so mirroring is kept for power-of-two sizes.
        if (pass.refraction)
            OceanBindStage(context, first + kOceanUnitRefraction, pass.refraction,
                           (pass.refraction->GetFlags() & GFXTexture::kFlagNonPowerOfTwo)
                               ? OceanCtx::kWrapClampToEdge
                               : OceanCtx::kWrapMirroredRepeat,
                           OceanCtx::kFilterLinear, OceanCtx::kMipmapNone, m_caps.maxAnisotropy);

        // Rows 0 to 2 hold the reflection, 3 to 5 the refraction, 6 and 7 the scrolls and scales.
        // The zero fill matters for the last component, which is never assigned.
        float vertex[8][4] = {};
        float reflection[3][4], refraction[3][4];
        ComputeOceanProjection(reflection, in.model, in.view, in.projection, true);
        ComputeOceanProjection(refraction, in.model, in.view, in.projection, false);
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 4; ++k)
            {
                vertex[r][k] = reflection[r][k];
                vertex[3 + r][k] = refraction[r][k];
            }
        vertex[6][0] = pass.normalMapOffset[0];
        vertex[6][1] = pass.normalMapOffset[1];
        vertex[6][2] = pass.normalMapTiling;
        vertex[6][3] = pass.foamMapTiling;
        vertex[7][0] = pass.foamMapOffset[0];
        vertex[7][1] = pass.foamMapOffset[1];
        vertex[7][2] = pass.wavesAmplitude * 0.5f;
        for (uint8_t k = 0; k < 8; ++k)
            context->WriteVertexConstant(kOceanVertexCustom0 + k, static_cast<uint8_t>(kOceanVertexCustom0 + k),
                                         vertex[k]);
        // In the fourth fragment row the first two values are 1/near and 1/far - 1/near, so first
        // + second * d runs from 1/near at d = 0 to 1/far at d = 1. Near 1 and far 100 give 1 and
        // -0.99, which add up to 0.01. A zero distance sends 0 instead of dividing by it.
        const float nearDistance = pass.nearDistance;
        const float farDistance = pass.farDistance;
        const float product = nearDistance * farDistance;
        // The fog row carries the density in its fourth component, so the fog colour's lowest byte
        // is not used.
        const float fragment[4][4] = {
            {OceanChannel(pass.surfaceColor, 24), OceanChannel(pass.surfaceColor, 16),
             OceanChannel(pass.surfaceColor, 8), OceanChannel(pass.surfaceColor, 0)},
            {OceanChannel(pass.underwaterFogColor, 24), OceanChannel(pass.underwaterFogColor, 16),
             OceanChannel(pass.underwaterFogColor, 8), pass.underwaterFogDensity},
            {pass.reflectionNoiseScale, pass.refractionNoiseScale, pass.fresnelPower, pass.fresnelBias},
            {nearDistance != 0.0f ? 1.0f / nearDistance : 0.0f,
             product != 0.0f ? (nearDistance - farDistance) / product : 0.0f, pass.depthAttenuation,
             pass.surfaceColorMaxDistance}};
        // The first argument counts from 0 while the register starts at 5; the vertex loop above
        // passes the register number for both.
        for (uint8_t k = 0; k < 4; ++k)
            context->WriteFragmentConstant(k, static_cast<uint8_t>(kOceanFragmentCustom0 + k), fragment[k]);
    }
    in.primitiveType = kOceanTriangles;
    DrawPrimitives();
    EndDraw();
    return 1;
}

} // namespace EngineCore
} // namespace Orrery
