// Special passes that move pixels: the animated distortion, the offset-map
// distortion, the lens (barrel) distortion, and the two warps that draw the
// scene copy through a caller's geometry instead of the unit quad.
#include "GFXDevice.h"

#include "GFXDeviceContext.h"

#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cmath>

namespace Orrery {
namespace EngineCore {

namespace {
// Redraws a texture with its pixels displaced, either over the full quad or through geometry given
// by the caller. The quad passes check their inputs, set up a program, write constants, bind
// textures and finish with DrawSpecialPassQuad. The two mesh passes only validate and choose
// buffers, then share DrawWarpGeometry, which swaps the current vertex buffer for the caller's and
// must put the quad back for later passes. Each returns 0 if it refused before drawing and 1 after
// the draw.
typedef GFXDeviceContext WarpCtx;

const uint32_t kWarpVertexQuad = 58, kWarpVertexMap = 8;
const uint32_t kWarpFragmentWave = 11, kWarpFragmentMap = 12, kWarpFragmentCopy = 60, kWarpFragmentLens = 101;
const uint32_t kWarpTriangles = 0;
// Fixed-function stage 0 source after a warp (binding the texture on stage 0
// switched it to the texture).
const uint32_t kWarpSourcePrevious = WarpCtx::kSourcePrevious;
// Any other addressing value means repeat.
const int32_t kWarpAddressingClamp = 1;

// Within low..high; a NaN becomes low.
float WarpClamp(float value, float low, float high) { return value > high ? high : (value >= low ? value : low); }

// Zero-sized textures thus lead to factors of 0 instead of infinities.
float WarpReciprocal(float value) { return std::fabs(value) < 1e-6f ? 0.0f : 1.0f / value; }
} // namespace

int GFXDevice::DrawDistortionPass(GFXTexture* texture, uint32_t preset, float opacity, float amount, float frequency,
                                  float tiling)
{
    if (!texture)
        return 0;
    const bool texel = NeedsTexelCoordinates(texture);
    if (!SetupSpecialPassProgram(kWarpVertexQuad, kWarpFragmentWave | (texel ? kTexelVariantStage0 : 0), false))
        return 0;
    // Out-of-range input is pulled in rather than refused, and a NaN takes the lower bound: 0 for
    // amount and frequency, 0.1 for tiling.
    const float a = WarpClamp(amount, 0.0f, 1.0f), f = WarpClamp(frequency, 0.0f, 10.0f);
    const float t = WarpClamp(tiling, 0.1f, 1000.0f);
    // The size goes to the fragment program, which reads the texel variant.
    const float vertex[2][4] = {{0, 0, 0, 0}, {1, 1, 1, 1}};
    // The third value is a phase in radians that makes frequency turns per unit of present time:
    // time 3 at frequency 0.5 gives 9.42, one and a half turns.
    const float fragment[3][4] = {{t, t, GetPresentTime() * f * 6.2831855f, a},
                                  {2.0f, -1.0f, 1.0f, 5.0f},
                                  {float(texture->GetWidth()), float(texture->GetHeight()), 0, 0}};
    WriteSpecialPassConstants(vertex, 2, fragment, 3);
    BindSpecialPassStage(0, texture, false);
    DrawSpecialPassQuad(preset, opacity);
    return 1;
}

int GFXDevice::DrawDistortionMapPass(GFXTexture* texture, uint32_t preset, float opacity, float amount,
                                     GFXTexture* map, float uOffset, float vOffset, float uScale, float vScale,
                                     int32_t uAddressing, int32_t vAddressing)
{
    if (!texture || !map)
        return 0;
    const bool texel = NeedsTexelCoordinates(texture);
    if (!SetupSpecialPassProgram(kWarpVertexMap, kWarpFragmentMap | (texel ? kTexelVariantStage0 : 0), false))
        return 0;
    const float vertex[4][4] = {{0, 0, 0, 0}, {1, 1, 1, 1}, {uOffset, vOffset, 0, 0}, {uScale, vScale, 1, 1}};
    // The map's bytes decode to offsets from -1 to +1.
    const float fragment[2][4] = {{float(texture->GetWidth()), float(texture->GetHeight()), amount, 0},
                                  {2.0f, -254.0f / 255.0f, 0, 0}};
    // The decoding is centred on byte 127, not 127.5: 2 * 127 / 255 - 254 / 255 = 0, so a map
    // filled with 127 moves nothing. Byte 0 gives about -0.996 and byte 255 about 1.004.
    WriteSpecialPassConstants(vertex, 4, fragment, 2);
    BindSpecialPassStage(0, texture, false);
    BindSpecialPassStage(1, map, false);
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    // Offset and scale can take the map's coordinates outside 0..1, where the caller's choice
    // decides between holding the edge and tiling, separately for each axis.
    context->SetStageState(1, WarpCtx::kStageWrapS,
                           uAddressing == kWarpAddressingClamp ? WarpCtx::kWrapClamp : WarpCtx::kWrapRepeat);
    context->SetStageState(1, WarpCtx::kStageWrapT,
                           vAddressing == kWarpAddressingClamp ? WarpCtx::kWrapClamp : WarpCtx::kWrapRepeat);
    DrawSpecialPassQuad(preset, opacity);
    BindSpecialPassStage(1, nullptr, false);
    // Stage 1 returns to clamping whatever the caller chose, so that a tiled map does not make a
    // later texture on this stage repeat.
    context->SetStageState(1, WarpCtx::kStageWrapS, WarpCtx::kWrapClamp);
    context->SetStageState(1, WarpCtx::kStageWrapT, WarpCtx::kWrapClamp);
    return 1;
}

// The centres and scales must each hold two floats and coefficients four; only null is checked,
// not length.
int GFXDevice::DrawLensDistortionPass(GFXTexture* texture, const float* lensCenter, const float* screenCenter,
                                      const float* scaleIn, const float* scale, const float* coefficients)
{
    if (!texture || !lensCenter || !screenCenter || !scaleIn || !scale || !coefficients)
        return 0;
    const bool texel = NeedsTexelCoordinates(texture);
    if (!SetupSpecialPassProgram(kWarpVertexQuad, kWarpFragmentLens | (texel ? kTexelVariantStage0 : 0), false))
        return 0;
    const float w = static_cast<float>(texture->GetWidth()), h = static_cast<float>(texture->GetHeight());
    // The aspect of half the texture's width against its full height: 1280 by 800 gives 320 / 400
    // = 0.8.
    const float aspect = (w * 0.25f) * WarpReciprocal(h * 0.5f);
    // Positions in texels for the texel variant, else in 0..1.
    const float pw = texel ? w : 1.0f, ph = texel ? h : 1.0f;
    const float sx = screenCenter[0], sy = screenCenter[1];
    float vertex[2][4] = {{0, 0, 0, 0}, {pw, ph, 1, 1}};
    // The third and fourth rows bound the half of the texture around the screen centre: (0.25,
    // 0.5) covers x from 0 to 0.5 and y from 0 to 1, or x up to 640 for a 1280-wide texture in
    // texels. The last row divides by the factors that the fifth multiplies by, so both must
    // change together.
    const float fragment[6][4] = {
        {coefficients[0], coefficients[1], coefficients[2], coefficients[3]},
        {lensCenter[0] * pw, lensCenter[1] * ph, 0, 0},
        {pw * (sx - 0.25f), ph * (sy - 0.5f), 0, 0.00001f},
        {pw * (sx + 0.25f), ph * (sy + 0.5f), 0, 0.00001f},
        {scale[0] * pw, scale[1] * ph * aspect, 0, 0},
        {scaleIn[0] * WarpReciprocal(pw), scaleIn[1] * WarpReciprocal(ph * aspect), 0, 0}};
    WriteSpecialPassConstants(vertex, 2, fragment, 6);
    BindSpecialPassStage(0, texture, false);
    DrawSpecialPassQuad(0, 1.0f);
    return 1;
}

// Callers must have refused a null texture or vertex buffer; indices may be null.
int GFXDevice::DrawWarpGeometry(GFXTexture* texture, GFXVertexBuffer* vertices, GFXIndexBuffer* indices)
{
    const bool programs = m_caps.vertexPrograms && m_caps.fragmentPrograms;
    const bool texel = NeedsTexelCoordinates(texture);
    if (!SetupSpecialPassProgram(kWarpVertexQuad, kWarpFragmentCopy | (texel ? kTexelVariantStage0 : 0), true))
        return 0;
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    float vertex[2][4] = {{0, 0, 0, 0}, {1, 1, 1, 1}};
    if (texel)
        vertex[1][0] = static_cast<float>(texture->GetWidth()), vertex[1][1] = static_cast<float>(texture->GetHeight());
    WriteSpecialPassConstants(vertex, 2, nullptr, 0);
    BindSpecialPassStage(0, texture, false);
    // The quad passes hand their preset and opacity to DrawSpecialPassQuad; this one draws by
    // itself and so has to set blending first.
    SetSpecialPassBlending(0, 1.0f);

    // The unit quad stays alive in the rectangle cache; the extra reference
    // keeps it so while another buffer is current.
    GFXVertexBuffer* quad = m_inputs.vertexBuffer;
    if (quad)
        quad->AddRef();
    // Both buffers must be current before the streams are set up from them, and the streams before
    // the draw.
    SetVertexBuffer(vertices);
    SetIndexBuffer(indices);
    SetupVertexStreams();
    // The primitive type is shared device input and may still hold an earlier draw's value, such
    // as the line strip DrawCurve leaves there.
    m_inputs.primitiveType = kWarpTriangles;
    DrawPrimitives();
    // The caller's indices go first, since they do not belong to the quad's vertices. The extra
    // reference is dropped only once the quad is current again.
    SetIndexBuffer(nullptr);
    SetVertexBuffer(quad);
    if (quad)
        quad->Release();
    // Only the transforms and streams: the full state copy would undo the
    // frame's overrides (culling, depth) for the passes that follow.
    SetupTransformStates();
    SetupVertexStreams();
    // Only devices lacking vertex or fragment programs need their stage 0 sources put back.
    if (!programs)
    {
        context->SetStageState(0, WarpCtx::kStageColorSource0, kWarpSourcePrevious);
        context->SetStageState(0, WarpCtx::kStageAlphaSource0, kWarpSourcePrevious);
    }
    return 1;
}

int GFXDevice::DrawWarpMeshPass(GFXTexture* texture, GFXVertexBuffer* vertexBuffer)
{
    if (!texture || !vertexBuffer)
        return 0;
    // Without an index buffer, the vertices themselves must be laid out as a triangle list.
    return DrawWarpGeometry(texture, vertexBuffer, nullptr);
}

int GFXDevice::DrawDistortionMeshPass(GFXTexture* texture, GFXMesh* mesh)
{
    if (!texture || !mesh || mesh->GetSubsetCount() == 0)
        return 0;
    // Only the first subset is drawn; further subsets of the mesh are ignored. Its index buffer
    // may be null, but a missing vertex buffer refuses the pass.
    GFXMeshSubset* subset = mesh->GetSubsetAt(0);
    if (!subset || !subset->GetVertexBuffer())
        return 0;
    return DrawWarpGeometry(texture, subset->GetVertexBuffer(), subset->GetIndexBuffer());
}

} // namespace EngineCore
} // namespace Orrery
