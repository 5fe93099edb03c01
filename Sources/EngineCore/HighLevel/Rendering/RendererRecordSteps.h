// The steps the opaque and transparent passes run for every record, inline
// so that each pass's loop makes no call for them. Rendering layer; included
// by the passes' sources only.
#pragma once

#include "Renderer.h"
#include "RendererSubsetStreams.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"

namespace Orrery {
namespace EngineCore {

namespace RendererRecordSteps {
// Material flags and the shading mode the steps read that the material
// does not name.
const uint32_t kMaterialFlagLit = 0x1000;
const uint32_t kMaterialFlagsNeedTangents = GFXMaterial::kFlagNormalMapTexture | GFXMaterial::kFlagNormalMapTextureClip;
const uint8_t kShadingModeNeedsTangents = 10;
} // namespace RendererRecordSteps

// A record whose instance, mesh or subset is gone is skipped; the draw is
// then left as it was. Each field is written once.
__attribute__((always_inline)) inline bool Renderer::PrepareSubsetDraw(const RenderInfo& info, SubsetDraw& draw)
{
    GFXMeshInstance* instance = static_cast<GFXMeshInstance*>(info.instance);
    GFXMesh* mesh = instance ? instance->GetMesh() : nullptr;
    if (!info.object || !mesh || info.index >= mesh->GetSubsetCount() || !info.material)
        return false;
    GFXMeshSubset* subset = mesh->GetSubsetAt(info.index);
    GFXVertexBuffer* vertices =
        subset ? RendererSubsetVertices(instance, info.index, HasPerInstanceVertexCopies()) : nullptr;
    if (!vertices)
        return false;
    draw.object = info.object;
    draw.instance = instance;
    draw.mesh = mesh;
    draw.subset = subset;
    draw.vertices = vertices;
    draw.batched = false;
    draw.overrides = GetSubsetOverrides(instance, info.index);
    draw.tangents = nullptr;
    if ((info.material->GetFlags() & RendererRecordSteps::kMaterialFlagsNeedTangents) ||
        info.material->GetShadingMode() == RendererRecordSteps::kShadingModeNeedsTangents ||
        (draw.overrides && draw.overrides->maps[GFXMeshInstance::kSlotNormalMap]))
    {
        if (!subset->GetTangentBuffer())
            subset->ComputeVertexTangents();
        draw.tangents = subset->GetTangentBuffer();
    }
    // The instance's colours, and its lightmap coordinates with the texture
    // they read, go beside the subset's vertices.
    draw.colors = GetSubsetColors(instance, info.index);
    draw.lightmapCoordinates = GetSubsetLightmapCoordinates(instance, info.index);
    draw.lightmap =
        (instance->GetStateFlags() & GFXMeshInstance::kStateLightmapTexture) ? instance->GetLightmapTexture() : nullptr;
    // Through the instance's culled index list when it has one and the
    // subset is big enough on screen.
    GFXIndexBuffer* culled = RendererCulledIndices(instance, info.index);
    draw.indices =
        culled && info.screenSize >= kCulledScreenSize ? culled : subset->GetIndexBufferForLOD(info.screenSize);
    return true;
}

// True when a projector touches the draw.
__attribute__((always_inline)) inline bool Renderer::SetupDrawLightsAndProjectors(const RenderInfo& info,
                                                                                  const SubsetDraw& draw)
{
    GFXDevice::InputDatas& inputs = m_device->GetInputDatas();
    ClearDrawLightsAndProjectors();
    if (info.material->GetFlags() & RendererRecordSteps::kMaterialFlagLit)
        SelectLightsForObject(draw.object, draw.subset, draw.instance->GetLightMask());
    // Most passes have no projector: the search is not even entered.
    const bool projected =
        m_projectorObjects.GetCount() && SelectProjectorsForObject(draw.object, draw.instance->GetProjectorMask());
    inputs.projectorPass = projected ? 1 : 0;
    return projected;
}

__attribute__((always_inline)) inline void Renderer::SetupDrawFog(const RenderInfo& info, const SubsetDraw& draw)
{
    const bool receives = (info.material->GetFlags() & GFXMaterial::kFlagReceivesFog) != 0;
    ApplyDrawFog(ComputeDrawFog(receives, m_environment, draw.subset->GetBoundingBox().min.y));
}

} // namespace EngineCore
} // namespace Orrery
