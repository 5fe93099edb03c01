/*
 * Sorts a mesh's triangles into a binary tree of boxes, then uses it to write the indices of the
 * triangles a frustum may see into an index buffer. Building loads the indices into a working
 * list, and each node splits its part of that list at a plane: triangles wholly on one side move
 * to a child, those crossing the plane stay with the node. Every node owns one contiguous run of
 * m_indices, and node 0 is the root. Culling walks from the root, skips a subtree once its box
 * misses the frustum and copies the runs of the nodes it reaches.
 */
#include "GFXCullingTree.h"

#include "GFXIndexBuffer.h"
#include "GFXVertexBuffer.h"

#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"

#include <cmath>
#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {

// Turns 16.16 fixed-point integers into floats: 98304 becomes 1.5.
const float kCullingTreeFixedPointScale = 1.0f / 65536.0f;

float CullingTreeAxisValue(const Vector3& v, uint8_t axis)
{
    return axis == GFXCullingTree::kAxisX ? v.x : (axis == GFXCullingTree::kAxisY ? v.y : v.z);
}

void CullingTreeSetAxisValue(Vector3& v, uint8_t axis, float value)
{
    (axis == GFXCullingTree::kAxisX ? v.x : (axis == GFXCullingTree::kAxisY ? v.y : v.z)) = value;
}

// Both bounds are inclusive, so a vertex exactly on a split plane lies in both child boxes;
// SortTriangles settles the tie by testing the upper box first.
bool CullingTreeBoxHolds(const Box& box, const Vector3& p)
{
    return p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y && p.z >= box.min.z &&
           p.z <= box.max.z;
}

} // namespace

// What the build reads and the scratch lists it shares between nodes.
struct GFXCullingTree::BuildState
{
    const uint8_t* vertices = nullptr;
    uint32_t stride = 0;
    uint32_t positionOffset = 0;
    bool fixedPoint = false;
    // Holds the triangles still to be placed. Each node works on its own range of it and reorders
    // that range in place, so children need only a start and a count.
    Array<uint16_t, kMemCategoryMeshes> list;
    Array<uint16_t, kMemCategoryMeshes> upper;
    Array<uint16_t, kMemCategoryMeshes> lower;
    // Depth counts down during the build, so the smallest value at which a node split marks the
    // deepest split. Build turns it into m_depthReached.
    uint32_t smallestSplitDepth = 0;

    Vector3 Position(uint32_t vertex) const
    {
        // Widened to size_t before the multiplication so that the byte offset is not computed in
        // 32 bits. The components are then copied out with memcpy, which asks no alignment of the
        // vertex layout.
        const uint8_t* p = vertices + static_cast<size_t>(vertex) * stride + positionOffset;
        if (fixedPoint)
        {
            int32_t fixed[3];
            std::memcpy(fixed, p, sizeof(fixed));
            return Vector3(fixed[0] * kCullingTreeFixedPointScale, fixed[1] * kCullingTreeFixedPointScale,
                           fixed[2] * kCullingTreeFixedPointScale);
        }
        Vector3 v;
        std::memcpy(&v.x, p, sizeof(float));
        std::memcpy(&v.y, p + 4, sizeof(float));
        std::memcpy(&v.z, p + 8, sizeof(float));
        return v;
    }
};

void GFXCullingTree::Empty()
{
    m_depthReached = 0;
    m_indices.RemoveAll();
    m_nodes.RemoveAll();
}

// Picks the longest side of the box. Ties go to the later axis: a cube splits along Z, and extents
// of 5, 5 and 2 split along Y.
uint8_t GFXCullingTree::GetSplitAxis(const Box& box)
{
    const float ex = std::fabs(box.max.x - box.min.x);
    const float ey = std::fabs(box.max.y - box.min.y);
    const float ez = std::fabs(box.max.z - box.min.z);
    if (ex > ey)
        return ex > ez ? kAxisX : kAxisZ;
    return ey > ez ? kAxisY : kAxisZ;
}

// Reads the first entry unconditionally, so the list must not be empty; Build rejects a zero count
// beforehand. A false result makes the whole build fail.
bool GFXCullingTree::ComputeBoundingBox(BuildState& state, Box& box) const
{
    const uint32_t count = state.list.GetCount();
    const Vector3 first = state.Position(state.list[0]);
    box = Box(first, first);
    for (uint32_t i = 1; i < count; ++i)
    {
        const Vector3 p = state.Position(state.list[i]);
        box.Extend(Box(p, p));
    }
    return !box.IsAllZero();
}

// Loads the referenced vertex indices into the working list, refusing any
// index the vertex buffer does not hold (the walk reads vertices by them).
static bool CullingTreeLoadIndices(GFXIndexBuffer* indices, uint32_t vertexCount, uint32_t count,
                                   Array<uint16_t, kMemCategoryMeshes>& list)
{
    if (!list.Grow(count))
        return false;
    // Without an index buffer the vertices form triangles in their stored order, so vertex i is
    // simply index i.
    if (!indices)
    {
        for (uint32_t i = 0; i < count; ++i)
            list.Add(static_cast<uint16_t>(i));
        return true;
    }
    if (!indices->Lock(GFXIndexBuffer::kLockRead, 0, 0, 0))
        return false;
    bool valid = true;
    for (uint32_t i = 0; i < count && valid; ++i)
    {
        uint32_t value = 0;
        if (indices->indexSize == 2)
        {
            uint16_t shortValue;
            std::memcpy(&shortValue, indices->locked + i * 2, 2);
            value = shortValue;
        }
        else
            std::memcpy(&value, indices->locked + i * 4, 4);
        // Compared at full width, before the value is narrowed to 16 bits; otherwise 65541 would
        // pass as 5. The bad value still enters the list, but the false result makes Build give up
        // before using it.
        valid = value < vertexCount;
        list.Add(static_cast<uint16_t>(value));
    }
    // Reached for a refused index too, since the loop ends through its condition instead of
    // returning with the buffer locked.
    indices->Unlock();
    return valid;
}

bool GFXCullingTree::Build(GFXVertexBuffer* vertices, GFXIndexBuffer* indices, uint32_t depthLimit)
{
    // Clearing first means that a rejected input leaves an empty tree, not the previous mesh's.
    Empty();
    if (!vertices || !vertices->vertexCount || vertices->vertexCount > kMaxVertexCount ||
        vertices->positionOffset == GFXVertexBuffer::kAttributeAbsent || (indices && !indices->indexCount) ||
        (indices && indices->indexSize != 2 && indices->indexSize != 4))
        return false;
    const uint32_t total = indices ? indices->indexCount : vertices->vertexCount;
    // The walk takes three indices at a time: a partial triangle would be
    // read past its range.
    const uint32_t count = total - total % 3;
    BuildState state;
    if (!count || !CullingTreeLoadIndices(indices, vertices->vertexCount, count, state.list))
        return false;
    if (!vertices->Lock(GFXVertexBuffer::kLockRead, 0, 0, 0))
        return false;
    state.vertices = vertices->locked;
    state.stride = vertices->stride;
    state.positionOffset = vertices->positionOffset;
    state.fixedPoint = (vertices->flags & GFXVertexBuffer::kFlagFixedPoint) != 0;
    Node root;
    // The root has to land at index 0, where both BuildNode and CullNode start. Failures are
    // gathered in built instead of returning, so that the vertex buffer is unlocked on every path
    // below.
    bool built = ComputeBoundingBox(state, root.box) && m_nodes.Grow(count / 3 + 1) && m_nodes.Add(root) == 0 &&
                 m_indices.Grow(count) && state.upper.Grow(count) && state.lower.Grow(count);
    state.smallestSplitDepth = depthLimit;
    built = built && BuildNode(state, 0, depthLimit, 0, count);
    vertices->Unlock();
    if (!built)
    {
        Empty();
        return false;
    }
    m_nodes.FreeExtra();
    // With a limit of 10 and splits at remaining depths 10, 9 and 8, this gives 10 - 8 + 1 = 3. A
    // root that never splits gives 1.
    m_depthReached = depthLimit - state.smallestSplitDepth + 1;
    return true;
}

// Sorts list[start .. start + count) into node and its subtree: recursion
// into the upper child, a loop into the lower one. False when an array
// cannot grow.
bool GFXCullingTree::BuildNode(BuildState& state, uint32_t node, uint32_t depth, uint32_t start, uint32_t count)
{
    // The falling depth is what guarantees an end: a split may send every triangle to the same
    // child, leaving count unchanged, until depth 0 forces a leaf. It also bounds the recursion by
    // depthLimit.
    for (; count; --depth)
    {
        // Taken anew on each pass because start moves on to the lower child's range. The list
        // itself never grows during the walk, so the pointer stays valid across the recursion.
        uint16_t* list = state.list.GetItems() + start;
        if (depth == 0 || count <= kLeafIndexCount)
        {
            m_nodes[node].firstIndex = m_indices.GetCount();
            m_nodes[node].indexCount = count;
            for (uint32_t i = 0; i < count; ++i)
                if (m_indices.Add(list[i]) < 0)
                    return false;
            return true;
        }
        if (depth < state.smallestSplitDepth)
            state.smallestSplitDepth = depth;
        const Box box = m_nodes[node].box;
        const uint8_t axis = GetSplitAxis(box);
        const float split = ComputeSplitValue(state, list, count, axis);
        // The children divide the parent's box at the plane and are not shrunk to their contents.
        // A child thus always lies within its parent, which lets CullNode drop a whole subtree on
        // one test.
        Box upperBox = box, lowerBox = box;
        CullingTreeSetAxisValue(upperBox.min, axis, split);
        CullingTreeSetAxisValue(lowerBox.max, axis, split);
        m_nodes[node].splitAxis = axis;
        m_nodes[node].splitValue = split;
        if (!SortTriangles(state, node, upperBox, lowerBox, list, count))
            return false;
        // Triangles that stayed with the node are already in m_indices and drop out here. If 300
        // indices sort into 90 up, 150 down and 60 staying, the upper child gets the range at
        // start and the lower one the range at start + 90. The copy must come before the
        // recursion, which refills the shared scratch lists.
        const uint32_t cu = state.upper.GetCount(), cl = state.lower.GetCount();
        if (cu)
            std::memcpy(list, state.upper.GetItems(), cu * sizeof(uint16_t));
        if (cl)
            std::memcpy(list + cu, state.lower.GetItems(), cl * sizeof(uint16_t));
        if (cu)
        {
            const int32_t upper = AddChild(node, upperBox);
            if (upper < 0)
                return false;
            // The node is looked up by index again instead of through a kept reference, since
            // AddChild may move the array.
            m_nodes[node].upperChild = upper;
            if (!BuildNode(state, static_cast<uint32_t>(upper), depth - 1, start, cu))
                return false;
        }
        if (!cl)
            return true;
        const int32_t lower = AddChild(node, lowerBox);
        if (lower < 0)
            return false;
        m_nodes[node].lowerChild = lower;
        // Continues with the lower child in place of a second recursive call; the loop header then
        // lowers depth just as the upper call did.
        node = static_cast<uint32_t>(lower);
        start += cu;
        count = cl;
    }
    return true;
}

// A childless node under parent; its index, or -1 when the array cannot grow.
int32_t GFXCullingTree::AddChild(uint32_t parent, const Box& box)
{
    Node child;
    child.box = box;
    child.parent = static_cast<int32_t>(parent);
    return m_nodes.Add(child);
}

// The coordinate along axis of the referenced vertex nearest the mean of
// them all (a vertex counts once per reference); the earliest wins a tie.
float GFXCullingTree::ComputeSplitValue(const BuildState& state, const uint16_t* list, uint32_t count,
                                        uint8_t axis)
{
    // Summed in double so that adding many coordinates loses little precision. For values 0, 1 and
    // 5 the mean is 2 and the split becomes 1, the nearest coordinate actually present.
    double sum = 0.0;
    for (uint32_t i = 0; i < count; ++i)
        sum += CullingTreeAxisValue(state.Position(list[i]), axis);
    const float mean = static_cast<float>(sum / count);
    float split = CullingTreeAxisValue(state.Position(list[0]), axis);
    for (uint32_t i = 1; i < count; ++i)
    {
        const float value = CullingTreeAxisValue(state.Position(list[i]), axis);
        if (std::fabs(value - mean) < std::fabs(split - mean))
            split = value;
    }
    return split;
}

// Triangles wholly in the upper box go to the upper scratch list, else
// wholly in the lower box to the lower one, else they stay with node (a
// triangle in the split plane thus goes up). False when an array cannot
// grow.
bool GFXCullingTree::SortTriangles(BuildState& state, uint32_t node, const Box& upperBox, const Box& lowerBox,
                                   const uint16_t* list, uint32_t count)
{
    // Recorded before anything is added: staying triangles go straight to the end of m_indices,
    // and no child adds its own until this returns, which keeps the node's run contiguous.
    m_nodes[node].firstIndex = m_indices.GetCount();
    m_nodes[node].indexCount = 0;
    state.upper.RemoveAll(false);
    state.lower.RemoveAll(false);
    for (uint32_t t = 0; t < count; t += 3)
    {
        const Vector3 a = state.Position(list[t]), b = state.Position(list[t + 1]), c = state.Position(list[t + 2]);
        const bool up =
            CullingTreeBoxHolds(upperBox, a) && CullingTreeBoxHolds(upperBox, b) && CullingTreeBoxHolds(upperBox, c);
        const bool down = !up && CullingTreeBoxHolds(lowerBox, a) && CullingTreeBoxHolds(lowerBox, b) &&
                          CullingTreeBoxHolds(lowerBox, c);
        // All three indices of a triangle go to the same target, so every list keeps whole
        // triangles and the step of three stays aligned.
        auto& target = up ? state.upper : (down ? state.lower : m_indices);
        if (target.Add(list[t]) < 0 || target.Add(list[t + 1]) < 0 || target.Add(list[t + 2]) < 0)
            return false;
        if (!up && !down)
            m_nodes[node].indexCount += 3;
    }
    return true;
}

// Refills output from its start on each call and leaves the number of indices written in
// drawCount. An empty tree still succeeds, with drawCount 0; false means that output was null or
// could not be locked. Without objectMatrix the frustum is used as given, so it must already be in
// the mesh's space.
bool GFXCullingTree::Cull(GFXIndexBuffer* output, const Frustum& frustum, const Matrix44* objectMatrix,
                          const Matrix44* objectInverse) const
{
    if (!output || !output->Lock(GFXIndexBuffer::kLockWrite, 0, 0, 0))
        return false;
    output->drawCount = 0;
    Frustum local = frustum;
    if (objectMatrix)
    {
        Matrix44 inverse;
        // A caller that already has the inverse saves the inversion here; it must belong to
        // objectMatrix, since both are passed on together.
        if (objectInverse)
            inverse = *objectInverse;
        else
            Matrix44::InvertFrom(inverse, *objectMatrix);
        // The planes move into object space by the inverse; the object's
        // own matrix is that inverse's inverse.
        Frustum::Transform(local, inverse, objectMatrix);
    }
    // CullNode reads its node without a check, so an empty tree must not reach it.
    if (m_nodes.GetCount())
        CullNode(0, local, *output);
    output->Unlock();
    return true;
}

// Appends the node's own triangles, recurses into the upper child and loops into the lower one.
// Triangles are not tested one by one: everything a node holds is drawn once its box meets the
// frustum.
void GFXCullingTree::CullNode(uint32_t node, const Frustum& frustum, GFXIndexBuffer& output) const
{
    for (;;)
    {
        const Node& n = m_nodes[node];
        if (!Frustum::IntersectsBox(frustum, n.box))
            return;
        // Clamped to the output's room: a short output takes what fits.
        const uint32_t room = output.indexCount - output.drawCount;
        // Since no more than room is ever copied, drawCount cannot pass indexCount, and the
        // subtraction above cannot wrap. Once the output is full, later nodes copy nothing.
        const uint32_t copied = n.indexCount < room ? n.indexCount : room;
        const uint16_t* source = m_indices.GetItems() + n.firstIndex;
        if (output.indexSize == 2)
            std::memcpy(output.locked + output.drawCount * 2, source, copied * sizeof(uint16_t));
        else
        {
            // The tree stores 16-bit indices, so a 32-bit output needs each one widened; a block
            // copy would pack two indices into one element.
            for (uint32_t i = 0; i < copied; ++i)
            {
                const uint32_t value = source[i];
                std::memcpy(output.locked + (output.drawCount + i) * 4, &value, 4);
            }
        }
        output.drawCount += copied;
        if (n.upperChild >= 0)
            CullNode(static_cast<uint32_t>(n.upperChild), frustum, output);
        if (n.lowerChild < 0)
            return;
        node = static_cast<uint32_t>(n.lowerChild);
    }
}

} // namespace EngineCore
} // namespace Orrery
