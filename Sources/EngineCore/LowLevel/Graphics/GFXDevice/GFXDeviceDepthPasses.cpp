// Special passes that read the view's depth: depth of field, velocity blur,
// the depth packing that feeds ambient occlusion, ambient occlusion itself,
// the depth-edge outline and the copy of a depth texture into another.
#include "GFXDevice.h"

#include "GFXDeviceContext.h"

#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <cmath>

namespace Orrery {
namespace EngineCore {

namespace {
// Runs one full-quad pass per method, with a depth texture or depth-derived inputs as its source.
// Each method refuses missing inputs, picks a fragment program number with variant bits for
// textures addressed in texels, and has SetupSpecialPassProgram accept it before writing
// constants, binding stages and drawing the quad. A return of 0 means nothing was drawn, and 1
// means the quad was issued. The helpers build the constant rows, so their layout must stay in
// step with the fragment and vertex programs. Several passes put a stage or filter back after the
// draw, because device state outlives the pass.
typedef GFXDeviceContext DepthPassCtx;

const uint32_t kDepthVertexQuad = 58, kDepthVertexOcclusion = 55;
const uint32_t kDepthFragmentFocus = 9, kDepthFragmentVelocity = 10, kDepthFragmentPack = 76,
               kDepthFragmentEdge = 37, kDepthFragmentCopy = 102;
const uint8_t kDepthKernelUniform0 = 14;
const uint32_t kDepthKernelRegister0 = 9;
// Applies to products as well as single inputs: near * far below this also makes the second
// linearisation constant 0.
const float kDepthSmallValue = 1e-6f;

// A NaN fails both comparisons and becomes 0.
float DepthClampUnit(float value) { return value > 1.0f ? 1.0f : (value > 0.0f ? value : 0.0f); }

// 1/value, or 0 where value is too small to divide by.
float DepthReciprocal(float value) { return std::fabs(value) < kDepthSmallValue ? 0.0f : 1.0f / value; }

// (1/near, (near - far) / (near far), 1/(far - near), 0): a depth-buffer
// value z gives the eye distance 1 / (z y + x).
void DepthLinearisation(float (&c)[4], float nearDistance, float farDistance)
{
    // With near 1 and far 101 the row is (1, -0.990, 0.01, 0): z = 0 gives distance 1, and z = 1
    // gives 1 / (1 - 0.990), which is 101 before rounding.
    c[0] = DepthReciprocal(nearDistance);
    c[1] = (nearDistance - farDistance) * DepthReciprocal(nearDistance * farDistance);
    c[2] = DepthReciprocal(farDistance - nearDistance);
    c[3] = 0.0f;
}

void DepthScale(float (&c)[4], const GFXTexture* texture, bool texel)
{
    // A 1280 by 720 texture addressed in texels gives (1280, 720, 1, 1), which stretches 0..1
    // coordinates to its size; otherwise the row is all ones and changes nothing.
    c[0] = texel ? static_cast<float>(texture->GetWidth()) : 1.0f;
    c[1] = texel ? static_cast<float>(texture->GetHeight()) : 1.0f;
    c[2] = c[3] = 1.0f;
}

void DepthColumn(float (&c)[4], const Matrix44& m, int k)
{
    // Takes every fourth element starting at k, so k = 1 reads elements 1, 5, 9 and 13. A whole
    // matrix takes four calls, k = 0 to 3.
    c[0] = m.m[k], c[1] = m.m[k + 4], c[2] = m.m[k + 8], c[3] = m.m[k + 12];
}

void DepthSizes(float (&c)[4], const GFXTexture* a, const GFXTexture* b)
{
    // Both sizes share one row, a in the first two channels and b in the last two. Neither pointer
    // is checked here, so callers must have refused null already.
    c[0] = static_cast<float>(a->GetWidth()), c[1] = static_cast<float>(a->GetHeight());
    c[2] = static_cast<float>(b->GetWidth()), c[3] = static_cast<float>(b->GetHeight());
}

uint32_t OcclusionFragment(uint32_t samples)
{
    // There is one program per supported sample count and no rounding to the nearest: 12 samples
    // gives 0, which makes the occlusion pass refuse to draw.
    switch (samples)
    {
    case 8: return 35;
    case 16: return 73;
    case 24: return 74;
    case 32: return 75;
    default: return 0;
    }
}
} // namespace

int GFXDevice::DrawDepthOfFieldPass(GFXTexture* blurred, uint32_t preset, float opacity, GFXTexture* depth,
                                    float nearDistance, float farDistance, float focusStart, float focusEnd)
{
    if (!blurred || !depth)
        return 0;
    // Each texture sets its own variant bit, so one can be addressed in texels while the other
    // uses 0..1.
    const uint32_t fragment = kDepthFragmentFocus | (NeedsTexelCoordinates(blurred) ? GFXDevice::kTexelVariantStage0 : 0) |
                              (NeedsTexelCoordinates(depth) ? GFXDevice::kTexelVariantStage1 : 0);
    if (!SetupSpecialPassProgram(kDepthVertexQuad, fragment, false))
        return 0;
    // Clamping keeps b * (1 - b) from going negative, so q lies in 0..0.5. For b = 0.5, q is 0.5
    // and its reciprocal 2; at b = 0 or 1, q is 0 and DepthReciprocal yields 0 instead of
    // infinity.
    const float a = DepthClampUnit(focusStart), b = DepthClampUnit(focusEnd);
    const float q = 2.0f * b * (1.0f - b);
    const float vertex[2][4] = {{0, 0, 0, 0}, {1, 1, 1, 1}};
    float constants[4][4] = {{DepthReciprocal(a), a, 0, opacity}, {DepthReciprocal(q), b, 1.0f, opacity}};
    // The vertex scale stays at one even for texel variants, so the fragment program gets both
    // texture sizes here instead.
    DepthSizes(constants[2], blurred, depth);
    DepthLinearisation(constants[3], nearDistance, farDistance);
    WriteSpecialPassConstants(vertex, 2, constants, 4);
    BindSpecialPassStage(0, blurred, false);
    BindSpecialPassStage(1, depth, false);
    DrawSpecialPassQuad(preset, opacity);
    // Unbinds the depth texture, so that it does not stay on stage 1 for whatever is drawn next.
    BindSpecialPassStage(1, nullptr, false);
    return 1;
}

int GFXDevice::DrawVelocityBlurPass(GFXTexture* scene, uint32_t preset, float factor, GFXTexture* depth,
                                    const Matrix44* previousViewProjection, const Matrix44* inverseViewProjection)
{
    if (!scene || !depth || !previousViewProjection || !inverseViewProjection)
        return 0;
    const uint32_t fragment = kDepthFragmentVelocity | (NeedsTexelCoordinates(scene) ? GFXDevice::kTexelVariantStage0 : 0) |
                              (NeedsTexelCoordinates(depth) ? GFXDevice::kTexelVariantStage1 : 0);
    if (!SetupSpecialPassProgram(kDepthVertexQuad, fragment, false))
        return 0;
    const float vertex[2][4] = {{0, 0, 0, 0}, {1, 1, 1, 1}};
    // The first row is filled by DepthSizes below. The step in the second row grows linearly with
    // factor: 1.4 gives 1.4 * 0.5 / 7 = 0.1.
    float constants[10][4] = {{}, {factor * 0.5f / 7.0f, 0.5f, 1.0f, 2.0f}};
    DepthSizes(constants[0], scene, depth);
    // Rows 2 to 5 take the previous view-projection and rows 6 to 9 the inverse of the
    // view-projection. Changing either range also means changing the row count passed below.
    for (int k = 0; k < 4; ++k)
    {
        DepthColumn(constants[2 + k], *previousViewProjection, k);
        DepthColumn(constants[6 + k], *inverseViewProjection, k);
    }
    WriteSpecialPassConstants(vertex, 2, constants, 10);
    BindSpecialPassStage(0, scene, false);
    BindSpecialPassStage(1, depth, true);
    DrawSpecialPassQuad(preset, 1.0f);
    BindSpecialPassStage(1, nullptr, false);
    return 1;
}

int GFXDevice::DrawDepthPackPass(GFXTexture* depth, float nearDistance, float farDistance)
{
    if (!depth)
        return 0;
    const bool texel = NeedsTexelCoordinates(depth);
    if (!SetupSpecialPassProgram(kDepthVertexQuad, kDepthFragmentPack | (texel ? GFXDevice::kTexelVariantStage0 : 0), true))
        return 0;
    const float n = DepthReciprocal(nearDistance);
    float vertex[2][4] = {{0, 0, 0, 0}, {}};
    DepthScale(vertex[1], depth, texel);
    // For near 1 and far 100 the first two values are 50.5 and -49.5. With z mapped to 2z - 1, x +
    // y(2z - 1) is 100 at z = 0 and 1 at z = 1, the reciprocal of distance over far. The second
    // row holds powers of 255, for spreading one value over four byte channels; the occlusion pass
    // sends their reciprocals to join them again.
    const float constants[3][4] = {{(nearDistance + farDistance) * n * 0.5f, (nearDistance - farDistance) * n * 0.5f,
                                    2.0f, -1.0f},
                                   {1.0f, 255.0f, 65025.0f, 16581375.0f},
                                   {1.0f / 255.0f, 1.0f / 255.0f, 1.0f / 255.0f, 0.0f}};
    WriteSpecialPassConstants(vertex, 2, constants, 3);
    BindSpecialPassStage(0, depth, true);
    DrawSpecialPassQuad(0, 1.0f);
    SetSpecialPassStageFilter(0, false);
    return 1;
}

// The unnamed float before farDistance is accepted but has no effect. Only 8, 16, 24 or 32 samples
// are drawn.
int GFXDevice::DrawAmbientOcclusionPass(GFXColor color, uint32_t preset, float opacity, float distance,
                                        float intensity, float depthBias, float rangeStart, float rangeEnd,
                                        uint32_t sampleCount, GFXTexture* first, GFXTexture* second, float,
                                        float farDistance, const Matrix44* projection)
{
    // The second input and the matrix are read for the constants: without
    // them there is nothing to draw.
    if (!first || !second || !projection || !CreateRandomRotationTexture())
        return 0;
    // Rejecting unknown counts here also keeps zero out of the division of intensity by the sample
    // count below.
    const uint32_t number = OcclusionFragment(sampleCount);
    if (!number)
        return 0;
    const bool texel = NeedsTexelCoordinates(first);
    if (!SetupSpecialPassProgram(kDepthVertexOcclusion, number | (texel ? GFXDevice::kTexelVariantStage0 : 0), false))
        return 0;
    GFXTexture* rotation = m_internal.noiseTexture;
    // Invert works in place, so it gets a copy: the caller's matrix is const, and its own columns
    // are still needed for the fragment constants.
    Matrix44 inverse = *projection;
    Matrix44::Invert(inverse);

    const float sw = static_cast<float>(second->GetWidth()), sh = static_cast<float>(second->GetHeight());
    // The third row repeats the rotation texture so that one of its texels falls on one texel of
    // the second input: a width of 1280 over a rotation width of 4 gives 320 repeats.
    float vertex[8][4] = {{2.0f, -1.0f, 1.0f, 0.0f},
                          {},
                          {sw * DepthReciprocal(static_cast<float>(rotation->GetWidth())),
                           sh * DepthReciprocal(static_cast<float>(rotation->GetHeight())), 1.0f, 1.0f}};
    DepthScale(vertex[1], first, texel);
    for (int k = 0; k < 4; ++k)
        DepthColumn(vertex[3 + k], inverse, k);
    DepthScale(vertex[7], second, texel);

    const float n = static_cast<float>(sampleCount);
    // Intensity is shared out over the samples, so 2 with 16 samples adds 0.125 each. The bias
    // loses its sign, and an empty range (start equal to end) gives a factor of 0 rather than a
    // division by zero.
    float fragment[9][4] = {
        {static_cast<float>(first->GetWidth()), static_cast<float>(first->GetHeight()), 0.0f, distance},
        {farDistance, DepthReciprocal(distance), 0.5f, intensity / n},
        {1.0f, std::fabs(depthBias), 2.0f, 0.0f},
        {},
        {},
        {},
        {rangeStart, DepthReciprocal(rangeEnd - rangeStart), 0.0f, 0.0f},
        {1.0f, 1.0f / 255.0f, 1.0f / 65025.0f, 1.0f / 16581375.0f},
        {GFXColorRed(color) / 255.0f, GFXColorGreen(color) / 255.0f, GFXColorBlue(color) / 255.0f, 0.0f}};
    // Columns 0, 1 and 3 are enough for the x, y and w of a projected position; column 2, for z,
    // is not sent.
    DepthColumn(fragment[3], *projection, 0);
    DepthColumn(fragment[4], *projection, 1);
    DepthColumn(fragment[5], *projection, 3);
    WriteSpecialPassConstants(vertex, 8, fragment, 9);
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    // The kernel follows the nine rows above: sample i goes to register 9 + i and uniform 14 + i,
    // so 32 samples reach register 40 and uniform 45. Adding a row to the fragment constants means
    // moving the start register too.
    for (uint32_t i = 0; i < sampleCount; ++i)
        context->WriteFragmentConstant(kDepthKernelRegister0 + i, static_cast<uint8_t>(kDepthKernelUniform0 + i),
                                       m_internal.hemisphereKernel[i]);

    BindSpecialPassStage(0, first, true);
    BindSpecialPassStage(1, second, true);
    BindSpecialPassStage(2, rotation, true);
    // The repeat factors carry coordinates past 1, so this stage has to wrap; clamping would smear
    // the rotation texture's edge texels over the rest.
    context->SetStageState(2, DepthPassCtx::kStageWrapS, DepthPassCtx::kWrapMirroredRepeat);
    context->SetStageState(2, DepthPassCtx::kStageWrapT, DepthPassCtx::kWrapMirroredRepeat);
    DrawSpecialPassQuad(preset, opacity);
    return 1;
}

int GFXDevice::DrawDepthEdgePass(GFXColor color, uint32_t preset, float opacity, float sensitivity, float thickness,
                                 float depthStart, float depthEnd, GFXTexture* depth, float nearDistance,
                                 float farDistance)
{
    if (!depth)
        return 0;
    const bool texel = NeedsTexelCoordinates(depth);
    if (!SetupSpecialPassProgram(kDepthVertexQuad, kDepthFragmentEdge | (texel ? GFXDevice::kTexelVariantStage0 : 0), false))
        return 0;
    // Nearest whole number, halves down; a NaN fails the comparisons.
    const float k = std::floor(thickness);
    float t = thickness - k > 0.5f ? k + 1.0f : k;
    // The outline is at least one texel wide: a thickness of 0.3 rounds to 0 and is raised to 1,
    // and a NaN also ends as 1.
    t = t >= 1.0f ? t : 1.0f;
    const float s = sensitivity >= 0.005f ? sensitivity : 0.005f;
    // One step of the outline in the texture's own coordinates: a thickness of 2 on a width of
    // 1280 is 2 in texels, or 0.0015625 in 0..1.
    const float h = texel ? t : t * DepthReciprocal(static_cast<float>(depth->GetWidth()));
    const float v = texel ? t : t * DepthReciprocal(static_cast<float>(depth->GetHeight()));

    float vertex[2][4] = {{0, 0, 0, 0}, {}};
    DepthScale(vertex[1], depth, texel);
    // The last four rows are offsets to half of the eight neighbours; their negatives are the
    // other half.
    float fragment[7][4] = {{},
                            {GFXColorRed(color) / 255.0f, GFXColorGreen(color) / 255.0f,
                             GFXColorBlue(color) / 255.0f, opacity},
                            {depthStart, DepthReciprocal(depthEnd - depthStart), 1.0f, s},
                            {h, v, 0, 0},
                            {h, 0, 0, 0},
                            {h, -v, 0, 0},
                            {0, v, 0, 0}};
    DepthLinearisation(fragment[0], nearDistance, farDistance);
    WriteSpecialPassConstants(vertex, 2, fragment, 7);
    BindSpecialPassStage(0, depth, true);
    DrawSpecialPassQuad(preset, opacity);
    SetSpecialPassStageFilter(0, false);
    return 1;
}

int GFXDevice::DrawDepthCopyPass(GFXTexture* depth)
{
    // The capability is tested before the program is set up, so a device without depth-writing
    // programs is refused with its state untouched.
    if (!depth || !m_caps.depthWritingPrograms || !SetupSpecialPassProgram(kDepthVertexQuad, kDepthFragmentCopy, false))
        return 0;
    const float vertex[2][4] = {{0, 0, 0, 0}, {1, 1, 1, 1}};
    WriteSpecialPassConstants(vertex, 2, nullptr, 0);
    BindSpecialPassStage(0, depth, true);
    // Every fragment writes its depth: the test must pass, and run for the
    // write to happen at all.
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    // With the colour mask at 0 the quad changes depth alone and leaves the target's colours as
    // they were.
    context->SetState(DepthPassCtx::kColorWriteMask, 0);
    context->SetState(DepthPassCtx::kDepthTestEnable, 1);
    context->SetState(DepthPassCtx::kDepthWriteEnable, 1);
    context->SetState(DepthPassCtx::kDepthFunction, DepthPassCtx::kCompareAlways);
    DrawSpecialPassQuad(0, 1.0f);
    SetSpecialPassStageFilter(0, false);
    // The pass only borrowed the colour mask: the scene's own comes back, so
    // a caller drawing next needs to set nothing.
    const uint8_t* write = m_inputs.colorWrite;
    SetColorWriteMask(write[0], write[1], write[2], write[3]);
    return 1;
}

} // namespace EngineCore
} // namespace Orrery
