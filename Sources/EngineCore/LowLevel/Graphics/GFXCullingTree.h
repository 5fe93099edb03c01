// The triangle culling tree of a mesh subset, as mesh instances ask the
// renderer to build and query it. Graphics resource layer; owned by its
// GFXMeshSubset. A stand-in until the renderer has its tree of boxes: Build
// keeps every triangle in one leaf and Query writes them all, so it culls
// nothing.
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class GFXIndexBuffer;
class GFXVertexBuffer;

class GFXCullingTree
{
public:
    // The tree's leaves hold 2-byte triangle lists.
    enum : uint32_t { kMaxVertexCount = 65535 };

    GFXCullingTree() = default;
    GFXCullingTree(const GFXCullingTree&) = delete;
    GFXCullingTree& operator=(const GFXCullingTree&) = delete;

    // Builds over the triangles of the index buffer, or of the vertices in
    // order without one. False for an empty vertex or index buffer or more
    // than 65535 vertices; triangles that refer past the vertices are left
    // out.
    bool Build(GFXVertexBuffer* vertices, GFXIndexBuffer* indices, uint32_t trianglesPerLeaf);
    // Writes the indices of the visible triangles into destination and sets
    // its draw count. False without a destination, when it is too small or
    // does not lock for writing.
    bool Query(GFXIndexBuffer* destination) const;

    uint32_t GetTriangleCount() const { return m_indices.GetCount() / 3; }

private:
    Array<uint16_t, kMemCategoryMeshes> m_indices;
};

} // namespace EngineCore
} // namespace Orrery
