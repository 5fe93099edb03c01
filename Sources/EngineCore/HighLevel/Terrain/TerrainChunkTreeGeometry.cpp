// Node meshes of the terrain chunk tree: a regular height grid over the
// node's box, with skirts on inner nodes to hide the cracks against finer
// neighbours, kept in a ring of recent meshes.
#include "TerrainChunkTree.h"

#include "Terrain.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cmath>
#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
constexpr uint8_t kNodeVertexFormat = 1; // position, normal, texture coordinates
// How far below the border a skirt vertex hangs, in world units, unless the terrain's box floor is
// reached first.
constexpr float kNodeSkirtDrop = 10.0f;
// Up to this many vertices, 2-byte indices are used, so the highest short index is 65534. An inner
// node with r = 253 has 254 * 254 + 4 * 254 = 65532 vertices and still fits, while r = 254 gives
// 66045 and takes 4 bytes.
constexpr uint32_t kNodeShortIndexLimit = 65535;
// Bit 0 of the instance's flags word marks a terrain node mesh.
constexpr uint32_t kNodeInstanceOption = 0x1;

// Writes indices of 2 or 4 bytes into a locked buffer.
struct NodeIndexWriter
{
    GFXIndexBuffer* buffer;
    // Counted in indices, not bytes; Put scales it by the index size.
    uint32_t next;

    // The buffer must be locked, and nothing here checks its end, so the caller's index count must
    // match the number of Put calls.
    void Put(uint32_t value)
    {
        if (buffer->indexSize == 2)
        {
            const uint16_t shortValue = static_cast<uint16_t>(value);
            std::memcpy(buffer->locked + static_cast<size_t>(next) * 2, &shortValue, 2);
        }
        else
        {
            std::memcpy(buffer->locked + static_cast<size_t>(next) * 4, &value, 4);
        }
        ++next;
    }
    void Triangle(uint32_t a, uint32_t b, uint32_t c)
    {
        Put(a);
        Put(b);
        Put(c);
    }
};

// Offsets come from the buffer, so the vertex layout can change without touching this. A position
// is taken for granted; normal and texture coordinates are written where the format has them.
void WriteNodeVertex(GFXVertexBuffer* buffer, uint32_t index, const Vector3& position, const Vector3& normal,
                     float u, float v)
{
    uint8_t* vertex = buffer->locked + static_cast<size_t>(index) * buffer->stride;
    const float uv[2] = {u, v};
    std::memcpy(vertex + buffer->positionOffset, &position, sizeof(position));
    if (GFXVertexBuffer::HasAttribute(buffer->normalOffset))
        std::memcpy(vertex + buffer->normalOffset, &normal, sizeof(normal));
    if (GFXVertexBuffer::HasAttribute(buffer->uv0Offset))
        std::memcpy(vertex + buffer->uv0Offset, uv, sizeof(uv));
}
} // namespace

// Scans from the oldest entry and adds no reference: a caller that keeps the mesh must take its
// own. A hit does not move the entry, so age in the ring counts from insertion, not from last use.
GFXMesh* TerrainChunkTree::FindCachedGeometry(uint32_t nodeIndex) const
{
    for (uint32_t i = 0; i < m_geometryCount; ++i)
    {
        const GeometryEntry& entry = m_geometry[(m_geometryFirst + i) % kGeometryCacheSize];
        if (entry.nodeIndex == nodeIndex)
            return entry.mesh;
    }
    return nullptr;
}

// Takes the cache's own reference on the mesh. Duplicates are not looked for; BuildNodeGeometry
// calls this after a failed lookup.
void TerrainChunkTree::AddCachedGeometry(uint32_t nodeIndex, GFXMesh* mesh)
{
    if (m_geometryCount == kGeometryCacheSize)
    {
        GeometryEntry& oldest = m_geometry[m_geometryFirst];
        if (oldest.mesh)
            oldest.mesh->Release();
        oldest = GeometryEntry{0, nullptr};
        // The freed place becomes the end of the ring. With first = 91 and a full ring, first
        // wraps to 0, the count drops to 91 and the new entry lands at (0 + 91) % 92 = 91.
        m_geometryFirst = (m_geometryFirst + 1) % kGeometryCacheSize;
        --m_geometryCount;
    }
    mesh->AddRef();
    m_geometry[(m_geometryFirst + m_geometryCount) % kGeometryCacheSize] = GeometryEntry{nodeIndex, mesh};
    ++m_geometryCount;
}

// Returns a mesh whose single reference belongs to the caller, or null when any step fails. The
// vertices are filled first, then the indices, which rely on the vertex order laid down here.
GFXMesh* TerrainChunkTree::CreateNodeMesh(const Node& node) const
{
    const uint32_t r = m_terrain ? m_terrain->GetNodeMeshResolution() : 0;
    // No grid of zero cells.
    if (r == 0)
        return nullptr;
    Kernel* kernel = Kernel::GetInstance();
    ResourceFactory* factory = kernel ? kernel->GetResourceFactory() : nullptr;
    GFXMesh* mesh = factory ? static_cast<GFXMesh*>(factory->CreateTemporaryResource(kResourceTypeMesh)) : nullptr;
    if (!mesh)
        return nullptr;
    const bool skirt = !node.IsLeaf();
    const uint32_t side = r + 1;
    const uint32_t gridVertices = side * side;
    const uint32_t vertexCount = gridVertices + (skirt ? 4 * side : 0);
    // Two triangles per cell, and two per border segment on four edges. For r = 4 an inner node
    // has 25 + 20 = 45 vertices and 96 + 96 = 192 indices.
    const uint32_t indexCount = 6 * r * r + (skirt ? 24 * r : 0);
    const uint8_t indexSize = vertexCount > kNodeShortIndexLimit ? 4 : 2;
    GFXMeshSubset* subset = mesh->AddSubset();
    GFXVertexBuffer* vertices = nullptr;
    GFXIndexBuffer* indices = nullptr;
    // The chain stops at the first failure, so the pointers of steps not reached stay null for the
    // releases at the end.
    bool built = subset &&
                 GFXVertexBuffer::Create(kNodeVertexFormat, GFXVertexBuffer::kUsageStatic, 0, vertexCount, vertices) &&
                 GFXIndexBuffer::Create(indexSize, GFXIndexBuffer::kUsageStatic, 0, indexCount, indices) &&
                 vertices->Lock(GFXVertexBuffer::kLockWrite, 0, 0, 0);
    if (built)
    {
        // The step comes from the x width alone, rounded down to whole units, and serves both
        // axes. A width of 256 with r = 16 gives s = 16 and h = 128, so points run from -128 to
        // 128 around the centre.
        const float s = std::floor(std::fabs(node.box.max.x - node.box.min.x) / static_cast<float>(r));
        const float h = s * static_cast<float>(r / 2);
        Vector3 centre;
        if (node.object)
            node.object->GetTransform().GetGlobalTranslation(centre);
        const float inverse = 1.0f / static_cast<float>(r);
        // x and z are local to the object, but heights and normals are sampled at the global
        // point. Grid and skirt share this function, so a skirt vertex has exactly the x, z and
        // normal of the border vertex above it.
        auto gridPoint = [&](uint32_t i, uint32_t j, Vector3& position, Vector3& normal) {
            const float lx = s * static_cast<float>(i) - h, lz = s * static_cast<float>(j) - h;
            position = Vector3(lx, GetHeight(centre.x + lx, centre.z + lz, false), lz);
            normal = GetNormal(centre.x + lx, centre.z + lz, false);
        };
        Vector3 position, normal;
        for (uint32_t i = 0; i < side; ++i)
        {
            for (uint32_t j = 0; j < side; ++j)
            {
                gridPoint(i, j, position, normal);
                // i steps along x and j along z, and vertices are stored as i * side + j, which
                // the index loops depend on. The first texture coordinate follows z and the second
                // x.
                WriteNodeVertex(vertices, i * side + j, position, normal, static_cast<float>(j) * inverse,
                                static_cast<float>(i) * inverse);
            }
        }
        if (skirt)
        {
            // Edges z = -h, z = last, x = -h, x = last, each along its index.
            const float floorY = m_box.min.y;
            for (uint32_t edge = 0; edge < 4; ++edge)
            {
                for (uint32_t k = 0; k < side; ++k)
                {
                    const uint32_t i = edge < 2 ? k : (edge == 2 ? 0 : r);
                    const uint32_t j = edge < 2 ? (edge == 0 ? 0 : r) : k;
                    gridPoint(i, j, position, normal);
                    const float dropped = position.y - kNodeSkirtDrop;
                    // The higher of the two wins, so a skirt never hangs below the terrain's box.
                    // With the floor at 0, a border height of 25 drops to 15 and a height of 5
                    // stops at 0.
                    position.y = floorY > dropped ? floorY : dropped;
                    const float t = static_cast<float>(k) * inverse;
                    // Repeats the border vertex's coordinates, so the skirt continues the colour
                    // of the edge it hangs from.
                    const float u = edge < 2 ? (edge == 0 ? 0.0f : 1.0f) : t;
                    const float v = edge < 2 ? t : (edge == 2 ? 0.0f : 1.0f);
                    WriteNodeVertex(vertices, gridVertices + edge * side + k, position, normal, u, v);
                }
            }
        }
        vertices->Unlock();
        built = indices->Lock(GFXIndexBuffer::kLockWrite, 0, 0, 0);
    }
    if (built)
    {
        NodeIndexWriter w{indices, 0};
        for (uint32_t i = 0; i < r; ++i)
        {
            for (uint32_t j = 0; j < r; ++j)
            {
                // d is the cell's lowest corner, d + 1 its neighbour along z, d + r + 1 along x
                // and d + r + 2 the opposite corner. For r = 4 and d = 0 the triangles are 0, 1, 6
                // and 6, 5, 0, with the same winding.
                const uint32_t d = i * side + j;
                w.Triangle(d, d + 1, d + r + 2);
                w.Triangle(d + r + 2, d + r + 1, d);
            }
        }
        for (uint32_t edge = 0; edge < 4 && skirt; ++edge)
        {
            for (uint32_t k = 0; k < r; ++k)
            {
                auto grid = [&](uint32_t at) {
                    const uint32_t i = edge < 2 ? at : (edge == 2 ? 0 : r);
                    const uint32_t j = edge < 2 ? (edge == 0 ? 0 : r) : at;
                    return i * side + j;
                };
                // Skirt vertices follow the grid, one run of side per edge. For r = 4, edge 1 and
                // k = 0, k0 is 30 and k1 is 31, joined to grid vertices 4 and 9.
                const uint32_t k0 = gridVertices + edge * side + k, k1 = k0 + 1;
                w.Triangle(grid(k), k1, k0);
                w.Triangle(k1, grid(k), grid(k + 1));
            }
        }
        indices->Unlock();
        subset->SetVertexBuffer(vertices);
        subset->SetIndexBuffer(indices);
        mesh->UpdateBoundingVolumes();
    }
    // Reached on success and failure alike, to drop this method's own buffer references.
    if (vertices)
        vertices->Release();
    if (indices)
        indices->Release();
    if (!built)
    {
        mesh->Release();
        return nullptr;
    }
    return mesh;
}

// Does nothing for a node without an object or shape attributes. An existing instance just swaps
// its mesh; otherwise the shape is given the mesh and its instance is fetched afterwards.
void TerrainChunkTree::PutMeshOnObject(Node& node, GFXMesh* mesh)
{
    Object* object = node.object;
    ObjectAttributes* attributes = object ? object->GetAttributes(Object::kTypeShape) : nullptr;
    if (!attributes)
        return;
    ObjectShapeAttributes* shape = static_cast<ObjectShapeAttributes*>(attributes);
    if (GFXMeshInstance* instance = shape->GetMeshInstance())
        instance->SetMesh(mesh);
    else if (!shape->SetMesh(mesh))
        return;
    GFXMeshInstance* instance = shape->GetMeshInstance();
    // CreateNodeMesh adds a single subset, so index 0 covers grid and skirt.
    instance->SetSubsetMaterial(0, m_chunkMaterial);
    instance->SetMeshOptions(instance->GetMeshOptions() | kNodeInstanceOption);
    object->InvalidateBoundingVolumesInternal(true, false);
    object->Update(true);
}

// The stale flag is cleared even when no mesh could be made, so the flag does not ask for another
// try until ReleaseNodeGeometry sets it again.
void TerrainChunkTree::BuildNodeGeometry(uint32_t nodeIndex)
{
    if (nodeIndex >= m_nodes.GetCount())
        return;
    Node& node = *m_nodes[nodeIndex];
    // Marked before anything is attached, because a subtree not marked as holding something is
    // skipped when subtrees are released.
    MarkHolding(nodeIndex);
    GFXMesh* mesh = FindCachedGeometry(nodeIndex);
    if (mesh)
    {
        // Matches the reference a newly created mesh arrives with, so both paths end in the same
        // Release.
        mesh->AddRef();
    }
    else
    {
        EnsureChunkMaterial();
        mesh = CreateNodeMesh(node);
        if (mesh)
            AddCachedGeometry(nodeIndex, mesh);
    }
    if (mesh)
    {
        PutMeshOnObject(node, mesh);
        mesh->Release();
    }
    // Without a mesh the node keeps what its object had until released.
    node.flags &= ~static_cast<uint32_t>(kNodeGeometryStale);
}

// The index must be valid; it is not checked here. The cache entry stays, so a later
// BuildNodeGeometry can reuse the mesh until the ring pushes it out. The instance also stays,
// ready for the next mesh.
void TerrainChunkTree::ReleaseNodeGeometry(uint32_t nodeIndex)
{
    Node& node = *m_nodes[nodeIndex];
    node.flags |= kNodeGeometryStale;
    ObjectAttributes* attributes = node.object ? node.object->GetAttributes(Object::kTypeShape) : nullptr;
    GFXMeshInstance* instance = attributes ? static_cast<ObjectShapeAttributes*>(attributes)->GetMeshInstance() : nullptr;
    if (instance && instance->GetMesh())
        instance->SetMesh(nullptr);
}

} // namespace EngineCore
} // namespace Orrery
