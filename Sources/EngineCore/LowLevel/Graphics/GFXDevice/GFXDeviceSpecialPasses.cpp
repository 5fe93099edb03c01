// Full-target special passes: the frame they share (the unit quad, the
// orthographic projection, the blend presets, program keys and constants)
// and the copy and colour passes. They write requested states of the current
// context and draw through the ordinary primitive draw.
#include "GFXDevice.h"

#include "GFXDeviceContext.h"

#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cmath>

namespace Orrery {
namespace EngineCore {

namespace {
// Draws one textured or coloured square over the target, with a program, constants and blending
// chosen per pass. BeginSpecialPass puts the context and m_inputs into a known state and binds the
// quad, then the Draw...Pass methods run, and EndSpecialPass releases what was bound. The passes
// do not call the begin and end themselves, so the caller has to bracket them. Inside a pass the
// program comes first, because that step also tests for a current context; constants, textures and
// the draw follow. The copy, texture, colour and layer passes also work without programs, while
// the others then return 0 and draw nothing.
typedef GFXDeviceContext SpecialCtx;

// The quad is drawn as a fan of its four corners, so no index buffer is needed.
const uint32_t kSpecialQuadVertices = 4;
const uint32_t kSpecialTriangleFan = 2;
// Uniform numbers of the first custom constant; constant k goes out under this number plus k, 64
// and up for vertex programs and 5 and up for fragment programs.
const uint8_t kSpecialVertexCustom0 = 64;
const uint8_t kSpecialFragmentCustom0 = 5;
// Fragment key bits of the texel-coordinate variants, per stage.
// Vertex and fragment numbers of the copy and colour passes.
const uint32_t kSpecialVertexCopy = 58;
const uint32_t kSpecialVertexGamma = 53;
const uint32_t kSpecialVertexColor = 59;
// Fragment numbers are or-ed with kTexelVariantStage0 to form the key, so a new number must not
// use that bit itself.
const uint32_t kSpecialFragmentMonochrome = 1;
const uint32_t kSpecialFragmentContrast = 2;
const uint32_t kSpecialFragmentTexture = 6;
const uint32_t kSpecialFragmentColor = 41;
const uint32_t kSpecialFragmentCopy = 60;
const uint32_t kSpecialFragmentGamma = 61;
const uint32_t kSpecialFragmentMonochromeMix = 66;
const uint32_t kSpecialFragmentGradingOne = 77;
const uint32_t kSpecialFragmentGradingTwo = 78;
// A gamma closer to zero than this counts as zero, which keeps the reciprocal finite.
const float kSpecialSmallValue = 1e-6f;

// Written so that NaN fails both comparisons and comes out as 0.
float SpecialClampUnit(float value) { return value > 1.0f ? 1.0f : (value > 0.0f ? value : 0.0f); }

// Normalised-device rectangle edge to a pixel of the viewport.
float SpecialEdgePixel(float origin, float size, float ndc)
{
    // Clamped first, so an edge outside the viewport lands on its border. With origin 0 and size
    // 800, an edge at 0.5 gives 800 * 1.5 * 0.5 = 600, and an edge at 3 gives 800.
    const float clamped = ndc < -1.0f ? -1.0f : (ndc > 1.0f ? 1.0f : ndc);
    return origin + size * (clamped + 1.0f) * 0.5f;
}
} // namespace

// True when the texture's size is no power of two and the driver lacks support for that. The
// passes then pick the texel variant of the fragment program and send the size in texels instead
// of 1: a 640 x 480 texture sends 640 and 480.
bool GFXDevice::NeedsTexelCoordinates(const GFXTexture* texture) const
{
    return texture && (texture->GetFlags() & GFXTexture::kFlagNonPowerOfTwo) && !m_caps.npotTextures;
}

// Returns 0 without a context or without the quad, and m_specialPass is set just on success. By
// the time the quad is requested the context has been reset and the matrices and projectors
// overwritten, so a caller cannot count on their earlier values after a 0.
int GFXDevice::BeginSpecialPass()
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context)
        return 0;
    // The reset has to come before all other requests, since it would wipe them out.
    context->Reset();
    InputDatas& in = m_inputs;
    EmptyLightLists(false);
    in.projectors.RemoveAll();
    in.view.SetIdentity();
    in.secondCamera.SetIdentity();
    GFXRenderTarget::Viewport relative{0.0f, 0.0f, 1.0f, 1.0f};
    if (m_currentRenderTarget)
        relative = m_currentRenderTarget->GetViewport();
    // The projection window is the target's relative viewport carried from 0..1 to -1..1. The full
    // viewport gives -1..1 both ways and shows the whole quad. A viewport with x 0.5 and width 0.5
    // gives x from 0 to 1, so just the right half of the quad fills it and the picture keeps its
    // place on the whole target.
    const float x = 2.0f * relative.x - 1.0f, y = 2.0f * relative.y - 1.0f;
    Matrix44::CreateOrthographicProjection(in.projection, Vector2(x, y),
                                           Vector2(x + 2.0f * relative.width, y + 2.0f * relative.height), -1.0f,
                                           1.0f, false);
    // The unit square onto -1..1 at depth 0, and its inverse mapping.
    in.model.SetIdentity();
    // The zero in m[10] flattens depth, so whatever z the quad's vertices have, they end at 0,
    // inside the -1..1 depth range of the projection.
    in.model.m[0] = 2.0f, in.model.m[5] = 2.0f, in.model.m[10] = 0.0f;
    in.model.m[12] = -1.0f, in.model.m[13] = -1.0f;
    in.secondModel.SetIdentity();
    in.secondModel.m[0] = 0.5f, in.secondModel.m[5] = 0.5f, in.secondModel.m[10] = 0.0f;
    in.secondModel.m[12] = 1.0f, in.secondModel.m[13] = 1.0f;

    GFXVertexBuffer* quad = GetQuadGeometry(0.0f, 0.0f, 1.0f, 1.0f);
    if (!quad)
        return 0;
    // Capped at the buffer's own vertex count, so the draw cannot run past its end.
    quad->drawCount = quad->vertexCount < kSpecialQuadVertices ? quad->vertexCount : kSpecialQuadVertices;
    // The buffers go in before SetupVertexStreams below, which works from the bound ones. Colour
    // and tangent buffers left by an earlier mesh are dropped, as they do not belong to the quad.
    SetIndexBuffer(nullptr);
    SetVertexBuffer(quad);
    ReplaceReference(in.colorVertexBuffer, nullptr);
    ReplaceReference(in.tangentVertexBuffer, nullptr);
    SetupViewport(1.0f, nullptr);
    SetupRenderStates();
    SetupVertexStreams();

    // These requests follow SetupRenderStates so that they win over whatever it derived from the
    // previous inputs. With depth, alpha test, lighting, fog and culling off, the quad's pixels
    // reach the target whatever its depth contents and whichever way the corners wind.
    context->SetState(SpecialCtx::kShadeModel, SpecialCtx::kShadeSmooth);
    context->SetState(SpecialCtx::kAlphaTestEnable, 0);
    context->SetState(SpecialCtx::kColorWriteMask,
                      SpecialCtx::kMaskRed | SpecialCtx::kMaskGreen | SpecialCtx::kMaskBlue | SpecialCtx::kMaskAlpha);
    context->SetState(SpecialCtx::kDepthTestEnable, 0);
    context->SetState(SpecialCtx::kDepthWriteEnable, 0);
    context->SetState(SpecialCtx::kDepthFunction, SpecialCtx::kCompareLessEqual);
    context->SetState(SpecialCtx::kLightingEnable, 0);
    context->SetState(SpecialCtx::kBlendEnable, 0);
    // Blending is off at this point; the factors are just a known start until
    // SetSpecialPassBlending chooses a preset.
    context->SetState(SpecialCtx::kBlendSourceFactor, SpecialCtx::kBlendSourceAlpha);
    context->SetState(SpecialCtx::kBlendDestinationFactor, SpecialCtx::kBlendOneMinusSourceAlpha);
    context->SetState(SpecialCtx::kCullEnable, 0);
    context->SetState(SpecialCtx::kFogEnable, 0);
    context->SetState(SpecialCtx::kColorMaterialEnable, 0);
    context->SetState(SpecialCtx::kNormalizeEnable, 0);
    context->SetState(SpecialCtx::kPolygonOffsetFillEnable, 0);

    // Limited to the stages the context keeps, as the driver may report more units.
    uint32_t stages = GetTextureUnits();
    if (stages > GFXDeviceContext::kMaxStages)
        stages = GFXDeviceContext::kMaxStages;
    for (uint32_t stage = 0; stage < stages; ++stage)
    {
        // Each stage starts empty, clamped and linear. Clamping keeps linear filtering at the
        // target's border from mixing in the opposite edge of the texture.
        context->SetStageTexture(stage, 0, 0);
        context->SetStageState(stage, SpecialCtx::kStageWrapS, SpecialCtx::kWrapClamp);
        context->SetStageState(stage, SpecialCtx::kStageWrapT, SpecialCtx::kWrapClamp);
        context->SetStageState(stage, SpecialCtx::kStageMipmapMode, SpecialCtx::kMipmapNone2);
        context->SetStageState(stage, SpecialCtx::kStageFilter, SpecialCtx::kFilterLinear);
        context->SetStageState(stage, SpecialCtx::kStageTextureMatrixEnable, 0);
        context->SetStageState(stage, SpecialCtx::kStageTexCoordMode, SpecialCtx::kTexCoordModeNone);
    }
    m_specialPass = 1;
    return 1;
}

// Unbinds the quad, material and program so that the next ordinary draw does not inherit them. The
// flag falls last, so EndDraw still runs with m_specialPass set.
int GFXDevice::EndSpecialPass()
{
    InputDatas& in = m_inputs;
    SetIndexBuffer(nullptr);
    SetVertexBuffer(nullptr);
    ReplaceReference(in.colorVertexBuffer, nullptr);
    SetMaterial(nullptr);
    ClearCurrentProgram();
    EndDraw();
    m_specialPass = 0;
    return 1;
}

// Turns a preset from 0 to 6 into blend factors; a higher number leaves the blending as it was.
// Opacity is compared for presets 0 and 1 alone and is not written anywhere here: the fading
// itself comes from the alpha that the program or the current colour delivers.
void GFXDevice::SetSpecialPassBlending(uint32_t preset, float opacity)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context || preset > 6)
        return;
    uint32_t source = 0, destination = 0;
    switch (preset)
    {
    case 0:
    case 1:
        // At full opacity both presets simply replace the target, so blending is switched off.
        if (opacity >= 1.0f)
        {
            context->SetState(SpecialCtx::kBlendEnable, 0);
            return;
        }
        source = SpecialCtx::kBlendSourceAlpha;
        // Below full opacity preset 0 scales the source by its alpha and drops the target, while
        // preset 1 mixes the two: alpha 0.25 gives a quarter source and three quarters target.
        destination = preset == 0 ? SpecialCtx::kBlendZero : SpecialCtx::kBlendOneMinusSourceAlpha;
        break;
    // Multiplies the target by the source, so white leaves it unchanged and black clears it.
    case 2: source = SpecialCtx::kBlendZero, destination = SpecialCtx::kBlendSourceColor; break;
    // Adds source times target twice, giving 2 * source * target: a source of 0.5 leaves the
    // target as it is, darker values darken and brighter ones brighten.
    case 3: source = SpecialCtx::kBlendDestinationColor, destination = SpecialCtx::kBlendSourceColor; break;
    case 4: source = SpecialCtx::kBlendSourceAlpha, destination = SpecialCtx::kBlendOne; break;
    // Here the source's alpha tells how much of the target stays: 0 covers it, 1 adds the source
    // on top.
    case 5: source = SpecialCtx::kBlendOne, destination = SpecialCtx::kBlendSourceAlpha; break;
    // Reached by preset 6 alone, because higher numbers returned above; a plain sum.
    default: source = SpecialCtx::kBlendOne, destination = SpecialCtx::kBlendOne; break;
    }
    context->SetState(SpecialCtx::kBlendEnable, 1);
    context->SetState(SpecialCtx::kBlendSourceFactor, source);
    context->SetState(SpecialCtx::kBlendDestinationFactor, destination);
}

// Returns 1 when the pass may go on. With optional set, a device without both program types clears
// the current program and still gets 1, so the pass draws through the fixed stages; otherwise it
// gets 0. A 0 also covers a missing context, so callers may use the context unchecked after a 1.
int GFXDevice::SetupSpecialPassProgram(uint32_t vertexKey, uint32_t fragmentKey, bool optional)
{
    if (!GFXDeviceContext::GetCurrent())
        return 0;
    const bool programs = m_caps.vertexPrograms && m_caps.fragmentPrograms;
    if (!programs)
    {
        if (!optional)
            return 0;
        ClearCurrentProgram();
        return 1;
    }
    // Any result but 1 counts as failure, so callers can test for zero alone.
    return SetupSpecialLinkedProgram(vertexKey, 0, fragmentKey, 0) == 1 ? 1 : 0;
}

// Row k goes to register k of its program type. A null array is fine with a count of 0, as its
// loop never runs. Needs a current context when there are rows to write.
void GFXDevice::WriteSpecialPassConstants(const float (*vertex)[4], uint32_t vertexCount, const float (*fragment)[4],
                                          uint32_t fragmentCount)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    for (uint32_t k = 0; k < vertexCount; ++k)
        context->WriteVertexConstant(k, static_cast<uint8_t>(kSpecialVertexCustom0 + k), vertex[k]);
    for (uint32_t k = 0; k < fragmentCount; ++k)
        context->WriteFragmentConstant(k, static_cast<uint8_t>(kSpecialFragmentCustom0 + k), fragment[k]);
}

// The linear case matches what BeginSpecialPass requests for each stage, so a pass that switched
// to nearest calls this with false to restore it. Needs a current context.
void GFXDevice::SetSpecialPassStageFilter(uint32_t stage, bool nearest)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    context->SetStageState(stage, SpecialCtx::kStageFilter, nearest ? SpecialCtx::kFilterNearest
                                                                    : SpecialCtx::kFilterLinear);
    context->SetStageState(stage, SpecialCtx::kStageMipmapMode, nearest ? SpecialCtx::kMipmapNone
                                                                        : SpecialCtx::kMipmapNone2);
}

// Binds a texture, or empties the stage for null, and sets the filter in both cases. Needs a
// current context, which the passes have once SetupSpecialPassProgram succeeded.
void GFXDevice::BindSpecialPassStage(uint32_t stage, GFXTexture* texture, bool nearest)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (texture)
        context->SetStageTexture(stage, texture->GetDeviceHandle(), texture->GetFlags(),
                                 static_cast<uint16_t>(texture->GetWidth()),
                                 static_cast<uint16_t>(texture->GetHeight()));
    else
        context->SetStageTexture(stage, 0, 0);
    SetSpecialPassStageFilter(stage, nearest);
    // Without programs stage 0 draws what its combiner sources say: the reset
    // leaves them on the previous colour, which would paint the current
    // colour over the target instead of the texture.
    if (stage == 0 && !(m_caps.vertexPrograms && m_caps.fragmentPrograms))
    {
        const uint32_t source = texture ? SpecialCtx::kSourceTexture : SpecialCtx::kSourcePrevious;
        context->SetStageState(0, SpecialCtx::kStageColorSource0, source);
        context->SetStageState(0, SpecialCtx::kStageAlphaSource0, source);
    }
}

// Blending is requested before the draw so that it takes part in it. Expects the quad from
// BeginSpecialPass to be still bound.
void GFXDevice::DrawSpecialPassQuad(uint32_t preset, float opacity)
{
    SetSpecialPassBlending(preset, opacity);
    m_inputs.primitiveType = kSpecialTriangleFan;
    DrawPrimitives();
}

// Copies with nearest filtering, so that texels are not mixed, and puts the linear filter back
// afterwards. Preset 0 passes opacity 1 and replaces the target; the 0.999 matters to preset 1,
// which would otherwise switch blending off, while presets 2 to 6 ignore it.
int GFXDevice::DrawCopyPass(GFXTexture* texture, uint32_t preset)
{
    if (!texture)
        return 0;
    const bool texel = NeedsTexelCoordinates(texture);
    if (!SetupSpecialPassProgram(kSpecialVertexCopy, kSpecialFragmentCopy | (texel ? GFXDevice::kTexelVariantStage0 : 0), true))
        return 0;
    const float scale = 1.0f;
    const float vertex[2][4] = {{0, 0, 0, 0},
                                {texel ? float(texture->GetWidth()) : scale,
                                 texel ? float(texture->GetHeight()) : scale, 1, 1}};
    WriteSpecialPassConstants(vertex, 2, nullptr, 0);
    BindSpecialPassStage(0, texture, true);
    // Just below 1.0 keeps blending on for the blending presets.
    DrawSpecialPassQuad(preset, preset ? 0.999f : 1.0f);
    SetSpecialPassStageFilter(0, false);
    return 1;
}

// Differs from the copy in its linear filter and in the opacity, which travels twice: as the
// fourth component of the fragment constant and as the value that decides whether presets 0 and 1
// blend. Opacity 1 with preset 1 replaces the target.
int GFXDevice::DrawTexturePass(GFXTexture* texture, uint32_t preset, float opacity)
{
    if (!texture)
        return 0;
    const bool texel = NeedsTexelCoordinates(texture);
    if (!SetupSpecialPassProgram(kSpecialVertexCopy, kSpecialFragmentTexture | (texel ? GFXDevice::kTexelVariantStage0 : 0),
                                 true))
        return 0;
    const float vertex[2][4] = {
        {0, 0, 0, 0}, {texel ? float(texture->GetWidth()) : 1.0f, texel ? float(texture->GetHeight()) : 1.0f, 1, 1}};
    const float fragment[1][4] = {{0, 0, 0, opacity}};
    WriteSpecialPassConstants(vertex, 2, fragment, 1);
    BindSpecialPassStage(0, texture, false);
    DrawSpecialPassQuad(preset, opacity);
    return 1;
}

// Fills with one colour and no texture. The colour travels as the context's current and emission
// colour instead of a fragment constant, which also serves devices without programs.
int GFXDevice::DrawColorPass(GFXColor color, uint32_t preset, float opacity)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    // A return of 0 also covers a null context, so this test must stay ahead of the SetState calls
    // below.
    if (!SetupSpecialPassProgram(kSpecialVertexColor, kSpecialFragmentColor, true))
        return 0;
    const float vertex[2][4] = {{0, 0, 0, 0}, {1, 1, 1, 1}};
    if (m_caps.vertexPrograms && m_caps.fragmentPrograms)
        WriteSpecialPassConstants(vertex, 2, nullptr, 0);
    const uint8_t channels[4] = {GFXColorRed(color), GFXColorGreen(color), GFXColorBlue(color), GFXColorAlpha(color)};
    uint8_t bytes[4];
    for (uint32_t i = 0; i < 4; ++i)
    {
        // Opacity scales all four channels, not just alpha. A channel of 200 at opacity 2 gives
        // about 1.57, is cut to 1 and ends as 255; a negative opacity ends as 0 through the lower
        // limit below.
        float v = opacity * channels[i] / 255.0f;
        if (v > 1.0f)
            v = 1.0f;
        const int32_t b = Math::SaturateToInteger<int32_t>(v * 255.0f);
        bytes[i] = static_cast<uint8_t>(b < 0 ? 0 : (b > 255 ? 255 : b));
    }
    const GFXColor drawn = MakeGFXColor(bytes[0], bytes[1], bytes[2], bytes[3]);
    context->SetState(SpecialCtx::kCurrentColor, drawn);
    context->SetState(SpecialCtx::kEmissionColor, drawn);
    BindSpecialPassStage(0, nullptr, false);
    DrawSpecialPassQuad(preset, opacity);
    return 1;
}

// Lays a layer over a part of the target. The corners are in normalised device coordinates, -1 to
// 1 across the viewport, and just set the scissor rectangle: the quad keeps its full size, so the
// texture is not squeezed into the part.
int GFXDevice::DrawLayerCompositePass(GFXTexture* texture, bool additive, float x0, float y0, float x1, float y1)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!texture)
        return 0;
    const bool texel = NeedsTexelCoordinates(texture);
    if (!SetupSpecialPassProgram(kSpecialVertexCopy, kSpecialFragmentCopy | (texel ? GFXDevice::kTexelVariantStage0 : 0), true))
        return 0;
    const float vertex[2][4] = {
        {0, 0, 0, 0}, {texel ? float(texture->GetWidth()) : 1.0f, texel ? float(texture->GetHeight()) : 1.0f, 1, 1}};
    WriteSpecialPassConstants(vertex, 2, nullptr, 0);
    BindSpecialPassStage(0, texture, false);
    // Preset 5 keeps the target by the layer's alpha, preset 6 adds to it; neither looks at the
    // opacity.
    SetSpecialPassBlending(additive ? 6 : 5, 1.0f);

    const InputDatas& in = m_inputs;
    const float left = SpecialEdgePixel(in.viewportX, in.viewportWidth, x0);
    const float right = SpecialEdgePixel(in.viewportX, in.viewportWidth, x1);
    const float bottom = SpecialEdgePixel(in.viewportY, in.viewportHeight, y0);
    const float top = SpecialEdgePixel(in.viewportY, in.viewportHeight, y1);
    // A flipped framebuffer counts rows from the top.
    const float b = in.verticalFlip ? static_cast<float>(in.framebufferHeight) - top : bottom;
    // In a flipped framebuffer 600 rows high with a viewport of the same height, y0 = -1 and y1 =
    // 0 give bottom 0 and top 300, so the scissor starts at row 600 - 300 = 300. Its height stays
    // 300, as flipping moves the rectangle without resizing it.
    context->SetState(SpecialCtx::kScissorX, Math::SaturateToInteger<uint32_t>(left));
    context->SetState(SpecialCtx::kScissorY, Math::SaturateToInteger<uint32_t>(b));
    context->SetState(SpecialCtx::kScissorWidth, Math::SaturateToInteger<uint32_t>(right - left));
    context->SetState(SpecialCtx::kScissorHeight, Math::SaturateToInteger<uint32_t>(top - bottom));
    m_inputs.primitiveType = kSpecialTriangleFan;
    DrawPrimitives();
    return 1;
}

// Needs programs and returns 0 without them. The factor is sent beside the three colour values and
// also serves as the opacity, so presets 0 and 1 stop blending once it reaches 1.
int GFXDevice::DrawMonochromeBlendPass(GFXTexture* texture, uint32_t preset, float factor, float red, float green,
                                       float blue)
{
    if (!texture)
        return 0;
    const bool texel = NeedsTexelCoordinates(texture);
    if (!SetupSpecialPassProgram(kSpecialVertexCopy,
                                 kSpecialFragmentMonochrome | (texel ? GFXDevice::kTexelVariantStage0 : 0), false))
        return 0;
    const float vertex[2][4] = {
        {0, 0, 0, 0}, {texel ? float(texture->GetWidth()) : 1.0f, texel ? float(texture->GetHeight()) : 1.0f, 1, 1}};
    const float fragment[1][4] = {{red, green, blue, factor}};
    WriteSpecialPassConstants(vertex, 2, fragment, 1);
    BindSpecialPassStage(0, texture, true);
    DrawSpecialPassQuad(preset, factor);
    SetSpecialPassStageFilter(0, false);
    return 1;
}

// Unlike the blend pass, the factor goes to the program alone: preset 0 at opacity 1 switches
// blending off, so the program's result replaces the target.
int GFXDevice::DrawMonochromeMixPass(GFXTexture* texture, float factor, float red, float green, float blue)
{
    if (!texture)
        return 0;
    const bool texel = NeedsTexelCoordinates(texture);
    if (!SetupSpecialPassProgram(kSpecialVertexCopy,
                                 kSpecialFragmentMonochromeMix | (texel ? GFXDevice::kTexelVariantStage0 : 0), false))
        return 0;
    const float vertex[2][4] = {
        {0, 0, 0, 0}, {texel ? float(texture->GetWidth()) : 1.0f, texel ? float(texture->GetHeight()) : 1.0f, 1, 1}};
    const float fragment[1][4] = {{red, green, blue, factor}};
    WriteSpecialPassConstants(vertex, 2, fragment, 1);
    BindSpecialPassStage(0, texture, true);
    DrawSpecialPassQuad(0, 1.0f);
    SetSpecialPassStageFilter(0, false);
    return 1;
}

// Needs programs. The contrast doubles as the opacity, so with presets 0 and 1 a value of 1 or
// more replaces the target and a smaller one blends.
int GFXDevice::DrawContrastPass(GFXTexture* texture, uint32_t preset, float contrast)
{
    if (!texture)
        return 0;
    const bool texel = NeedsTexelCoordinates(texture);
    if (!SetupSpecialPassProgram(kSpecialVertexCopy, kSpecialFragmentContrast | (texel ? GFXDevice::kTexelVariantStage0 : 0),
                                 false))
        return 0;
    const float vertex[2][4] = {
        {0, 0, 0, 0}, {texel ? float(texture->GetWidth()) : 1.0f, texel ? float(texture->GetHeight()) : 1.0f, 1, 1}};
    // Two constants, each with one value in all four components: 0.5 first, then the contrast.
    const float fragment[2][4] = {{0.5f, 0.5f, 0.5f, 0.5f}, {contrast, contrast, contrast, contrast}};
    WriteSpecialPassConstants(vertex, 2, fragment, 2);
    BindSpecialPassStage(0, texture, false);
    DrawSpecialPassQuad(preset, contrast);
    return 1;
}

// Needs programs, and replaces the target, since preset 0 at opacity 1 does not blend.
int GFXDevice::DrawGammaPass(GFXTexture* texture, float gamma)
{
    if (!texture)
        return 0;
    const bool texel = NeedsTexelCoordinates(texture);
    if (!SetupSpecialPassProgram(kSpecialVertexGamma, kSpecialFragmentGamma | (texel ? GFXDevice::kTexelVariantStage0 : 0),
                                 false))
        return 0;
    const float vertex[2][4] = {
        {0, 0, 0, 0}, {texel ? float(texture->GetWidth()) : 1.0f, texel ? float(texture->GetHeight()) : 1.0f, 1, 1}};
    // The program receives the reciprocal: gamma 2 sends 0.5. A gamma of almost zero sends 0
    // instead of dividing.
    const float g = std::fabs(gamma) < kSpecialSmallValue ? 0.0f : 1.0f / gamma;
    const float fragment[1][4] = {{g, g, g, 0}};
    WriteSpecialPassConstants(vertex, 2, fragment, 1);
    BindSpecialPassStage(0, texture, true);
    DrawSpecialPassQuad(0, 1.0f);
    SetSpecialPassStageFilter(0, false);
    return 1;
}

// Grades the scene through one or two lookup textures. At least one must be given, and each one
// given must have a depth of 2 or more, or the pass returns 0 without drawing. With both, the
// program gets the fade as t; with one, the fade goes into the opacity instead.
int GFXDevice::DrawColorGradingPass(GFXTexture* scene, float intensity, GFXTexture* current, GFXTexture* previous,
                                    float fade, int32_t filteringMode)
{
    if (!scene || (!current && !previous) || (current && current->GetDepth() < 2) ||
        (previous && previous->GetDepth() < 2))
        return 0;
    const float i = SpecialClampUnit(intensity), t = SpecialClampUnit(fade);
    const bool both = current && previous;
    // With intensity 0.8 and fade 0.25, both lookups give opacity 0.8, the current one alone 0.8 *
    // 0.25 = 0.2, and the previous one alone 0.8 * 0.75 = 0.6. A lone lookup thus fades against
    // the ungraded target.
    const float opacity = both ? i : (current ? i * t : i * (1.0f - t));
    const bool texel = NeedsTexelCoordinates(scene);
    const uint32_t fragmentKey = (both ? kSpecialFragmentGradingTwo : kSpecialFragmentGradingOne) |
                                 (texel ? GFXDevice::kTexelVariantStage0 : 0);
    if (!SetupSpecialPassProgram(kSpecialVertexCopy, fragmentKey, false))
        return 0;
    // Stage 1 takes whichever lookup exists, so the program for one lookup does not need to know
    // which it was.
    GFXTexture* lookup = current ? current : previous;
    const float w = static_cast<float>(lookup->GetWidth());
    const float w2 = both ? static_cast<float>(previous->GetWidth()) : 1.0f;
    const float vertex[2][4] = {
        {0, 0, 0, 0}, {texel ? float(scene->GetWidth()) : 1.0f, texel ? float(scene->GetHeight()) : 1.0f, 1, 1}};
    // Scale and offset that carry 0..1 onto the centres of the first and last texel. A width of 16
    // gives 0.9375 and 0.03125, so 0 lands on 0.03125 and 1 on 0.96875. Just the width enters,
    // which suits lookups with equal sides. Without a second lookup w2 is 1 and the second row is
    // not sent.
    const float fragment[2][4] = {{(w - 1.0f) / w, 0.5f / w, opacity, 0}, {(w2 - 1.0f) / w2, 0.5f / w2, t, 0}};
    WriteSpecialPassConstants(vertex, 2, fragment, both ? 2 : 1);
    BindSpecialPassStage(0, scene, true);
    // Modes 0 and 3 read the lookups with nearest filtering, the others with linear; the scene is
    // read with nearest in either case.
    const bool nearestLookups = filteringMode == 0 || filteringMode == 3;
    BindSpecialPassStage(1, lookup, nearestLookups);
    if (both)
        BindSpecialPassStage(2, previous, nearestLookups);
    // Preset 1 mixes the graded picture over the target by alpha, and replaces it outright at
    // opacity 1.
    DrawSpecialPassQuad(1, opacity);
    SetSpecialPassStageFilter(0, false);
    // Empties the extra stages, so that a later pass, which binds just stage 0, does not leave the
    // lookups attached.
    BindSpecialPassStage(1, nullptr, false);
    if (both)
        BindSpecialPassStage(2, nullptr, false);
    return 1;
}

} // namespace EngineCore
} // namespace Orrery
