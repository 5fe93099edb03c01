// The streams a mesh subset draws with, as inline steps for the list build
// and the passes, which look them up for every subset and draw.
// Rendering layer; Renderer::GetSubsetVertices is its named door.
#pragma once

#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

// perInstanceCopies: the device's capability, under which the instance's
// combined copy stands for the subset's vertices. Null where there are none.
inline GFXVertexBuffer* RendererSubsetVertices(GFXMeshInstance* instance, uint32_t index, bool perInstanceCopies)
{
    if (perInstanceCopies)
        return instance->GetSubsetDrawVertexBuffer(index);
    const GFXMesh* mesh = instance->GetMesh();
    GFXMeshSubset* subset = mesh && index < mesh->GetSubsetCount() ? mesh->GetSubsetAt(index) : nullptr;
    return subset ? subset->GetVertexBuffer() : nullptr;
}

// The instance's culled index list of the subset; null without culling
// trees (the state bit is read here so that most draws make no call).
inline GFXIndexBuffer* RendererCulledIndices(const GFXMeshInstance* instance, uint32_t index)
{
    return (instance->GetStateFlags() & GFXMeshInstance::kStateCullingIndexBuffers)
               ? instance->GetCullingIndexBuffer(index)
               : nullptr;
}

} // namespace EngineCore
} // namespace Orrery
