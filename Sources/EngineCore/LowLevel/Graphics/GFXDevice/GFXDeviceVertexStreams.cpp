// Where each vertex attribute of the next draw comes from: the context's
// nine streams, rebuilt for every draw from the bound, colour, tangent and
// lightmap vertex buffers, or from the skinning pool after software skinning.
#include "GFXDevice.h"

#include "GFXDeviceContext.h"

#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

namespace Orrery {
namespace EngineCore {

// Named, not anonymous: the library is built in unity batches.
namespace VertexStreamSetup {
typedef GFXDeviceContext Ctx;

const uint8_t kVertexColorBlendMode = 3;
const uint8_t kLightmapOnFirstSet = 0, kLightmapOnSecondSet = 1;

// The buffer's device buffer when it has one, else its memory copy.
// Inline: three or four streams a draw.
inline void FillStream(GFXDeviceContext& context, Ctx::VertexStream stream, const GFXVertexBuffer& source,
                       uint8_t offset, bool main)
{
    const void* memory = source.deviceHandle ? nullptr : source.memory;
    context.SetVertexStream(stream, memory, source.deviceHandle, source.stride, offset, main);
}
} // namespace VertexStreamSetup

using namespace VertexStreamSetup;

void GFXDevice::FillMainStream(GFXDeviceContext& context, uint8_t stream, const GFXVertexBuffer& source,
                               uint8_t offset)
{
    if (GFXVertexBuffer::HasAttribute(offset))
        FillStream(context, static_cast<Ctx::VertexStream>(stream), source, offset, true);
}

int GFXDevice::SetupVertexStreams()
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context)
        return 1;
    InputDatas& in = m_inputs;
    context->ClearVertexStreams();
    const GFXVertexBuffer* bound = in.vertexBuffer;
    if (!bound)
    {
        in.vertexColorUsed = 0;
        context->SetState(Ctx::kColorMaterialEnable, 0);
        return 1;
    }
    const DynamicPool& pool = m_internal.pools[kPoolSkinning];
    const bool softwareSkinned = in.skinningActive && !in.hardwareSkinning && pool.buffer;
    const GFXVertexBuffer& source = softwareSkinned ? *pool.buffer : *bound;
    context->SetBaseVertexOffset(softwareSkinned ? pool.first * pool.buffer->stride : 0);
    FillMainStream(*context, Ctx::kStreamPosition, source, source.positionOffset);
    FillMainStream(*context, Ctx::kStreamNormal, source, source.normalOffset);
    FillMainStream(*context, Ctx::kStreamTexCoord0, source, source.uv0Offset);
    // The skinned copy carries no second coordinate set.
    if (!softwareSkinned)
        FillMainStream(*context, Ctx::kStreamTexCoord1, source, source.uv1Offset);
    if (in.skinningActive && in.hardwareSkinning)
    {
        FillMainStream(*context, Ctx::kStreamWeights, source, source.skinWeightsOffset);
        FillMainStream(*context, Ctx::kStreamMatrixIndices, source, source.skinIndicesOffset);
    }
    const GFXVertexBuffer* tangents = in.tangentVertexBuffer;
    // The base offset is the position source's: after software skinning it
    // counts pool vertices and would carry the bound buffer's tangents off.
    if (in.fragmentProgramPath && tangents && in.vertexState[kVertexStateTangentFrame] &&
        GFXVertexBuffer::HasAttribute(tangents->tangentOffset))
        FillStream(*context, Ctx::kStreamTangent, *tangents, tangents->tangentOffset, tangents == &source);

    const GFXMaterial* material = in.material;
    const GFXVertexBuffer* lightmap = in.lightmapVertexBuffer;
    if (lightmap && in.lightmapTexture && material)
    {
        const uint32_t flagsA = material->GetFlags(), flagsB = material->GetFlags2();
        const uint32_t lightmapFlags = GFXMaterial::kFlagVertexColors | GFXMaterial::kFlagVertexColorModeLow;
        const bool precomputed = (flagsA & GFXMaterial::kFlagVertexColors) != 0;
        if ((precomputed && (flagsB & GFXMaterial::kFlag2VertexColorModeHigh)) ||
            ((flagsA & lightmapFlags) == lightmapFlags && !in.additivePass))
        {
            // Any other set byte names no coordinates this buffer has.
            const uint8_t offset = lightmap->lightmapUVSet == kLightmapOnFirstSet    ? lightmap->uv0Offset
                                   : lightmap->lightmapUVSet == kLightmapOnSecondSet ? lightmap->uv1Offset
                                                                                    : GFXVertexBuffer::kAttributeAbsent;
            if (GFXVertexBuffer::HasAttribute(offset))
                FillStream(*context, Ctx::kStreamLightmap, *lightmap, offset, false);
        }
    }
    SetupColorStream(*context, source);
    return 1;
}

// The colour decision. source is the position source: after software
// skinning the pool, whose copy of the colours stands in for the bound
// buffer's.
void GFXDevice::SetupColorStream(GFXDeviceContext& context, const GFXVertexBuffer& source)
{
    InputDatas& in = m_inputs;
    const GFXVertexBuffer* colors = in.colorVertexBuffer;
    const bool available = colors && GFXVertexBuffer::HasAttribute(colors->colorOffset);
    bool use;
    if (in.vertexProgramPath)
        use = available;
    else if (in.additivePass)
        use = false;
    else
    {
        const GFXMaterial* material = in.material;
        const bool materialTakesColor = !material || (material->GetFlags() & GFXMaterial::kFlagVertexColors) ||
                                        (!(material->GetFlags2() & GFXMaterial::kFlag2ForceBlending) &&
                                         material->GetShadingMode() != kVertexColorBlendMode);
        use = available && materialTakesColor;
    }
    in.vertexColorUsed = use ? 1 : 0;
    context.SetState(Ctx::kColorMaterialEnable, in.vertexColorUsed);
    if (!use)
        return;
    if (colors == in.vertexBuffer && &source != colors && GFXVertexBuffer::HasAttribute(source.colorOffset))
        FillStream(context, Ctx::kStreamColor, source, source.colorOffset, true);
    else
        FillStream(context, Ctx::kStreamColor, *colors, colors->colorOffset, colors == &source);
}

} // namespace EngineCore
} // namespace Orrery
