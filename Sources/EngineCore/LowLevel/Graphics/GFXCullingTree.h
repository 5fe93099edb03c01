// The triangle culling tree of a mesh subset: the subset's triangles sorted
// into a tree of axis-aligned boxes, each triangle at the deepest node whose
// box holds it whole, walked against a frustum to copy out the indices of
// the triangles that may be in view. Graphics resource layer; owned by its
// GFXMeshSubset, which builds it once and deletes it with itself. Keeps no
// reference to the buffers it was built from. Main thread only.
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class Frustum;
class GFXIndexBuffer;
class GFXVertexBuffer;
class Matrix44;

class GFXCullingTree
{
public:
    enum : uint32_t
    {
        // Indices are stored in 16 bits.
        kMaxVertexCount = 65535,
        // A node of at most this many indices (128 triangles) is not split.
        kLeafIndexCount = 384,
        // The limit mesh subsets build with.
        kSubsetDepthLimit = 16
    };
    enum SplitAxis : uint8_t
    {
        kAxisNone = 0,
        kAxisX = 1,
        kAxisY = 2,
        kAxisZ = 3
    };

    struct Node
    {
        float splitValue = 0.0f;
        uint8_t splitAxis = kAxisNone;
        int32_t upperChild = -1;
        int32_t lowerChild = -1;
        int32_t parent = -1;
        uint32_t firstIndex = 0;
        uint32_t indexCount = 0;
        // A child's box is its parent's cut at the split value.
        Box box;
    };

    GFXCullingTree() = default;
    GFXCullingTree(const GFXCullingTree&) = delete;
    GFXCullingTree& operator=(const GFXCullingTree&) = delete;

    // Rebuilds over the triangles of indices (2- or 4-byte), or of the
    // vertices three at a time without them; a trailing partial triangle is
    // left out. False, with the tree empty, for a missing or empty vertex
    // buffer, 65536 vertices or more, an empty index buffer, an index at or
    // past the vertex count, no whole triangle, an all-zero box or a failed
    // lock or allocation.
    bool Build(GFXVertexBuffer* vertices, GFXIndexBuffer* indices, uint32_t depthLimit);
    // Copies, in tree order, the indices of every node whose box meets the
    // frustum (world space; carried into the object's space when
    // objectMatrix is given, objectInverse being its inverse or null) into
    // output, at most its capacity, and sets its draw count to the number
    // copied. False, output untouched, without output or when it does not
    // lock for writing.
    bool Cull(GFXIndexBuffer* output, const Frustum& frustum, const Matrix44* objectMatrix = nullptr,
              const Matrix44* objectInverse = nullptr) const;

    uint32_t GetNodeCount() const { return m_nodes.GetCount(); }
    const Node& GetNode(uint32_t index) const { return m_nodes[index]; }
    uint32_t GetIndexCount() const { return m_indices.GetCount(); }
    const uint16_t* GetIndices() const { return m_indices.GetItems(); }
    uint32_t GetTriangleCount() const { return m_indices.GetCount() / 3; }
    // Levels at which nodes were split: 1 when only the root was or none.
    uint32_t GetDepthReached() const { return m_depthReached; }

    // The axis with the largest extent; ties go to the later axis.
    static uint8_t GetSplitAxis(const Box& box);

private:
    struct BuildState;
    void Empty();
    bool ComputeBoundingBox(BuildState& state, Box& box) const;
    bool BuildNode(BuildState& state, uint32_t node, uint32_t depth, uint32_t start, uint32_t count);
    int32_t AddChild(uint32_t parent, const Box& box);
    static float ComputeSplitValue(const BuildState& state, const uint16_t* list, uint32_t count, uint8_t axis);
    bool SortTriangles(BuildState& state, uint32_t node, const Box& upperBox, const Box& lowerBox,
                       const uint16_t* list, uint32_t count);
    void CullNode(uint32_t node, const Frustum& frustum, GFXIndexBuffer& output) const;

    Array<Node, kMemCategoryMeshes> m_nodes;
    Array<uint16_t, kMemCategoryMeshes> m_indices;
    uint32_t m_depthReached = 0;
};

} // namespace EngineCore
} // namespace Orrery
