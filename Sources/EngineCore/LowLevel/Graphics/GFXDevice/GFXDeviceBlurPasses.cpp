// Special passes that filter over neighbouring pixels: the separable 7-tap
// blurs (plain and depth-aware), the 2 x 2 downsample, the bloom bright
// passes and the bloom combine. All of them need programs.
#include "GFXDevice.h"

#include "GFXDeviceContext.h"

#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace Orrery {
namespace EngineCore {

namespace {
// Vertex and fragment keys are passed as separate arguments and number their programs separately,
// so the 8 of kBloomVertexFeedback does not clash with the 8 of kBloomFragmentCombine.
const uint32_t kBlurVertexHorizontal = 1, kBlurVertexVertical = 2;
const uint32_t kBlurFragmentPlain = 3, kBlurFragmentDepthAware = 59;
const uint32_t kBloomVertexQuad = 58, kBloomVertexFeedback = 8, kBloomVertexDownsample = 60,
               kBloomVertexDownsampleFeedback = 61;
const uint32_t kBloomFragmentBright = 7, kBloomFragmentCombine = 8, kBloomFragmentFeedback = 80,
               kBloomFragmentDownsample = 95, kBloomFragmentDownsampleFeedback = 96,
               kBloomFragmentDownsampleBright = 97;
// Centre tap first, then one weight for each pair of taps on either side: 0.3 + 2 * (0.2 + 0.1 +
// 0.05) = 1, so a flat area keeps its brightness. Changing one weight means rebalancing the
// others.
const float kBlurWeights[4] = {0.3f, 0.2f, 0.1f, 0.05f};
// Falling powers of 1/255 (65025 is 255 squared, 16581375 is 255 cubed): the dot product with a
// four-byte colour rebuilds a depth value spread over its channels.
const float kBlurDepthUnpack[4] = {1.0f, 1.0f / 255.0f, 1.0f / 65025.0f, 1.0f / 16581375.0f};
// Sizes and distances below this count as zero, so the divisions in DrawBlurPass cannot blow up.
const float kBlurSmallValue = 1e-6f;

// Factor that takes 0 to 1 coordinates to the range the texture is sampled with: its size in
// texels when texel is set, otherwise 1. A 640 x 480 texture gives {640, 480, 1, 1} or {1, 1, 1,
// 1}.
void BlurScale(float (&scale)[4], const GFXTexture* texture, bool texel)
{
    scale[0] = texel ? static_cast<float>(texture->GetWidth()) : 1.0f;
    scale[1] = texel ? static_cast<float>(texture->GetHeight()) : 1.0f;
    scale[2] = scale[3] = 1.0f;
}

// The four half-texel corners of a 2 x 2 downsample.
void DownsampleOffsets(float (*offsets)[4], const GFXTexture* texture, bool texel)
{
    // Half a texel is simply 0.5 in texel coordinates. In normalised ones it is divided by the
    // size, so a width of 256 gives about 0.00195, and a zero size gives no offset instead of a
    // division by zero.
    float h = 0.5f, v = 0.5f;
    if (!texel)
    {
        h = texture->GetWidth() ? 0.5f / texture->GetWidth() : 0.0f;
        v = texture->GetHeight() ? 0.5f / texture->GetHeight() : 0.0f;
    }
    const float corners[4][2] = {{-h, -v}, {h, -v}, {h, v}, {-h, v}};
    for (uint32_t i = 0; i < 4; ++i)
    {
        offsets[i][0] = corners[i][0], offsets[i][1] = corners[i][1];
        offsets[i][2] = offsets[i][3] = 0.0f;
    }
}
} // namespace

// Shared body of the four blur entries. The direction picks the vertex program and the dimension
// the spread is measured against; a non-null depth picks the depth-aware fragment program and its
// extra constants. Returns 1 once the quad is drawn, 0 without a texture or when the program
// cannot be set up.
int GFXDevice::DrawBlurPass(GFXTexture* texture, uint32_t preset, float opacity, float spread, bool vertical,
                            GFXTexture* depth, float farDistance, float distance)
{
    if (!texture)
        return 0;
    const bool texel = NeedsTexelCoordinates(texture);
    const uint32_t fragment = (depth ? kBlurFragmentDepthAware : kBlurFragmentPlain) | (texel ? kTexelVariantStage0 : 0);
    if (!SetupSpecialPassProgram(vertical ? kBlurVertexVertical : kBlurVertexHorizontal, fragment, false))
        return 0;
    // The spread is in texels, so it is used as it stands with texel coordinates and otherwise
    // divided by the size along the blur direction: a spread of 1 on a 512 wide texture steps
    // 1/512 horizontally.
    float s = spread;
    if (!texel)
    {
        const float size = static_cast<float>(vertical ? texture->GetHeight() : texture->GetWidth());
        s = size < kBlurSmallValue ? 0.0f : spread / size;
    }
    // Distances of the three tap pairs from the centre, in units of the scaled spread; the second
    // row is filled by BlurScale just below.
    float vertexConstants[2][4] = {{0.75f * s, 1.75f * s, 2.75f * s, 0.0f}, {}};
    BlurScale(vertexConstants[1], texture, texel);
    float fragmentConstants[3][4] = {{kBlurWeights[0], kBlurWeights[1], kBlurWeights[2], kBlurWeights[3]},
                                     {opacity, opacity, opacity, opacity},
                                     {kBlurDepthUnpack[0], kBlurDepthUnpack[1], kBlurDepthUnpack[2],
                                      kBlurDepthUnpack[3]}};
    // The depth-aware program reads row 1 differently: far distance, reciprocal of the distance,
    // zero. The fourth component is not overwritten and still carries the opacity.
    if (depth)
    {
        fragmentConstants[1][0] = farDistance;
        // A distance near zero, or a negative one, gives a factor of 0 rather than a huge or
        // negative reciprocal.
        fragmentConstants[1][1] = distance < kBlurSmallValue ? 0.0f : 1.0f / distance;
        fragmentConstants[1][2] = 0.0f;
    }
    // The third fragment row, the depth unpack factors, is sent just for the depth-aware program.
    WriteSpecialPassConstants(vertexConstants, 2, fragmentConstants, depth ? 3 : 2);
    BindSpecialPassStage(0, texture, false);
    if (depth)
        BindSpecialPassStage(1, depth, true);
    DrawSpecialPassQuad(preset, opacity);
    // Undoes the filter setting that binding the depth texture with true asked for, once the draw
    // no longer needs it.
    if (depth)
        SetSpecialPassStageFilter(1, false);
    return 1;
}

// A null depth selects the plain blur, which makes the two distances irrelevant.
int GFXDevice::DrawHorizontalBlurPass(GFXTexture* texture, uint32_t preset, float opacity, float spread)
{
    return DrawBlurPass(texture, preset, opacity, spread, false, nullptr, 0.0f, 0.0f);
}

int GFXDevice::DrawVerticalBlurPass(GFXTexture* texture, uint32_t preset, float opacity, float spread)
{
    return DrawBlurPass(texture, preset, opacity, spread, true, nullptr, 0.0f, 0.0f);
}

// The unnamed float is accepted but ignored; the far distance and the distance alone reach the
// shared body. A null depth falls back to the plain blur.
int GFXDevice::DrawHorizontalDepthAwareBlurPass(GFXTexture* texture, uint32_t preset, float opacity, float spread,
                                                GFXTexture* depth, float, float farDistance, float distance)
{
    return DrawBlurPass(texture, preset, opacity, spread, false, depth, farDistance, distance);
}

int GFXDevice::DrawVerticalDepthAwareBlurPass(GFXTexture* texture, uint32_t preset, float opacity, float spread,
                                              GFXTexture* depth, float, float farDistance, float distance)
{
    return DrawBlurPass(texture, preset, opacity, spread, true, depth, farDistance, distance);
}

// Draws the texture through the four corner offsets at full opacity with preset 0. Returns 0
// without a texture or program.
int GFXDevice::DrawDownsamplePass(GFXTexture* texture)
{
    if (!texture)
        return 0;
    const bool texel = NeedsTexelCoordinates(texture);
    if (!SetupSpecialPassProgram(kBloomVertexDownsample, kBloomFragmentDownsample | (texel ? kTexelVariantStage0 : 0),
                                 false))
        return 0;
    // Rows 0 to 3 hold the corner offsets and row 4 the coordinate scale, the same layout
    // DrawBrightPassShared uses when it downsamples.
    float vertexConstants[5][4];
    DownsampleOffsets(vertexConstants, texture, texel);
    BlurScale(vertexConstants[4], texture, texel);
    WriteSpecialPassConstants(vertexConstants, 5, nullptr, 0);
    // Bound with the filter on for this draw; it is switched off again afterwards so the setting
    // does not outlast the pass.
    BindSpecialPassStage(0, texture, true);
    DrawSpecialPassQuad(0, 1.0f);
    SetSpecialPassStageFilter(0, false);
    return 1;
}

// Shared body of the four bright passes: downsample and the presence of previousBloom choose among
// four program pairs. The texture must not be null, which the callers check before coming here.
int GFXDevice::DrawBrightPassShared(GFXTexture* texture, GFXTexture* previousBloom, uint32_t preset, float opacity,
                                    float threshold, float coloring, float motionFactor, bool downsample)
{
    const bool feedback = previousBloom != nullptr;
    const bool texel = NeedsTexelCoordinates(texture);
    // Starting choice for neither downsample nor feedback; the branches below replace both keys
    // together, since a vertex program and its fragment program must agree on the constant layout.
    uint32_t vertexKey = kBloomVertexQuad, fragmentKey = kBloomFragmentBright;
    if (downsample)
    {
        vertexKey = feedback ? kBloomVertexDownsampleFeedback : kBloomVertexDownsample;
        fragmentKey = feedback ? kBloomFragmentDownsampleFeedback : kBloomFragmentDownsampleBright;
    }
    else if (feedback)
    {
        vertexKey = kBloomVertexFeedback;
        fragmentKey = kBloomFragmentFeedback;
    }
    if (!SetupSpecialPassProgram(vertexKey, fragmentKey | (texel ? kTexelVariantStage0 : 0), false))
        return 0;
    // The previous bloom's scale follows the first texture's kind of
    // coordinates, so that both read the same place.
    float vertexConstants[6][4] = {};
    uint32_t vertexCount = 0;
    // Downsampling uses rows 0 to 3 for corners, 4 for the scale and 5 for the previous bloom's
    // scale. Otherwise the scales sit in rows 1 and 3, while rows 0 and 2 stay zero from the
    // initialiser. The count covers the rows in use: 5 or 6 against 2 or 4.
    if (downsample)
    {
        DownsampleOffsets(vertexConstants, texture, texel);
        BlurScale(vertexConstants[4], texture, texel);
        vertexCount = 5;
        if (feedback)
        {
            BlurScale(vertexConstants[5], previousBloom, texel);
            vertexCount = 6;
        }
    }
    else
    {
        BlurScale(vertexConstants[1], texture, texel);
        vertexCount = 2;
        if (feedback)
        {
            BlurScale(vertexConstants[3], previousBloom, texel);
            vertexCount = 4;
        }
    }
    // Shares one constant slot: the motion factor with feedback, the opacity without.
    const float fourth = feedback ? motionFactor : opacity;
    // Plain bright pass gets the threshold in three components; the other variants get {threshold,
    // 0, 1}. The second row holds the Rec. 601 luma weights with the colouring amount in the
    // fourth component.
    const float fragmentConstants[2][4] = {
        {threshold, downsample || feedback ? 0.0f : threshold, downsample || feedback ? 1.0f : threshold, fourth},
        {0.299f, 0.587f, 0.114f, coloring}};
    WriteSpecialPassConstants(vertexConstants, vertexCount, fragmentConstants, 2);
    BindSpecialPassStage(0, texture, downsample);
    if (feedback)
        BindSpecialPassStage(1, previousBloom, false);
    // With feedback the preset and opacity arguments are overridden by 0 and 1, because the fourth
    // constant then carries the motion factor and not an opacity.
    DrawSpecialPassQuad(feedback ? 0 : preset, feedback ? 1.0f : opacity);
    if (downsample)
        SetSpecialPassStageFilter(0, false);
    // Takes the previous bloom off stage 1 so that it does not stay bound after the pass.
    if (feedback)
        BindSpecialPassStage(1, nullptr, false);
    return 1;
}

int GFXDevice::DrawBrightPass(GFXTexture* texture, uint32_t preset, float opacity, float threshold, float coloring)
{
    if (!texture)
        return 0;
    return DrawBrightPassShared(texture, nullptr, preset, opacity, threshold, coloring, 0.0f, false);
}

int GFXDevice::DrawBrightFeedbackPass(GFXTexture* texture, GFXTexture* previousBloom, float motionFactor,
                                      float threshold, float coloring)
{
    if (!texture || !previousBloom)
        return 0;
    return DrawBrightPassShared(texture, previousBloom, 0, 1.0f, threshold, coloring, motionFactor, false);
}

int GFXDevice::DrawDownsampleBrightPass(GFXTexture* texture, uint32_t preset, float opacity, float threshold,
                                        float coloring)
{
    if (!texture)
        return 0;
    return DrawBrightPassShared(texture, nullptr, preset, opacity, threshold, coloring, 0.0f, true);
}

int GFXDevice::DrawDownsampleBrightFeedbackPass(GFXTexture* texture, GFXTexture* previousBloom, float motionFactor,
                                                float threshold, float coloring)
{
    if (!texture || !previousBloom)
        return 0;
    return DrawBrightPassShared(texture, previousBloom, 0, 1.0f, threshold, coloring, motionFactor, true);
}

// Draws the scene with the bloom added to the inputs at the given intensity. Both textures are
// required; a missing one, or a failed program set-up, returns 0 before anything is bound.
int GFXDevice::DrawBloomCombinePass(GFXTexture* scene, uint32_t preset, float opacity, GFXTexture* bloom,
                                    float intensity)
{
    if (!scene || !bloom)
        return 0;
    // Scene and bloom may differ in their kind of coordinates, so each sets its own variant bit.
    const uint32_t fragment = kBloomFragmentCombine | (NeedsTexelCoordinates(scene) ? kTexelVariantStage0 : 0) |
                              (NeedsTexelCoordinates(bloom) ? GFXDevice::kTexelVariantStage1 : 0);
    if (!SetupSpecialPassProgram(kBloomVertexQuad, fragment, false))
        return 0;
    // Zero offset and unit scale, whichever kind the textures are: their sizes go to the fragment
    // constants instead, the scene's in the first two components and the bloom's in the last two.
    const float vertexConstants[2][4] = {{0, 0, 0, 0}, {1, 1, 1, 1}};
    const float fragmentConstants[2][4] = {
        {intensity, intensity, intensity, opacity},
        {float(scene->GetWidth()), float(scene->GetHeight()), float(bloom->GetWidth()), float(bloom->GetHeight())}};
    WriteSpecialPassConstants(vertexConstants, 2, fragmentConstants, 2);
    BindSpecialPassStage(0, scene, true);
    BindSpecialPassStage(1, bloom, false);
    DrawSpecialPassQuad(preset, opacity);
    SetSpecialPassStageFilter(0, false);
    BindSpecialPassStage(1, nullptr, false);
    return 1;
}

} // namespace EngineCore
} // namespace Orrery
