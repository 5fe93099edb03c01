// One drawable part of a mesh: a primitive type over a vertex buffer, an
// optional index buffer, tangents, lower levels of detail and the skeleton
// joints its skin refers to, with the geometry tools that scripts, the mesh
// generator and the renderer run on it. Graphics resource layer; owned by
// its GFXMesh (GFXMesh::AddSubset), which reads and writes its record in
// mesh files. Holds one reference on each buffer. Main thread only.
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class File;
class GFXCullingTree;
class GFXIndexBuffer;
class GFXSkeleton;
class GFXVertexBuffer;

class GFXMeshSubset
{
public:
    enum PrimitiveType : uint32_t
    {
        kPrimitiveTriangleList = 0,
        kPrimitiveTriangleStrip = 1,
        kPrimitiveTriangleFan = 2,
        kPrimitiveLineList = 3,
        kPrimitiveLineStrip = 4
    };
    enum Flags : uint32_t
    {
        kFlagIndexed = 0x1,
        kFlagHasLODs = 0x2,
        kFlagSkinned = 0x4,
        kFlagHasTangents = 0x10,
        kFlagNoDegenerateTriangle = 0x20, // recomputed on every save
        kFlagCullingTree = 0x40,          // run time only, never saved
        kFlagExpandedBuffers = 0x80       // run time only, never saved
    };
    // A joint key (CRC-32 of the joint's name) and its index in the bound
    // skeleton, kUnboundJoint until bound.
    enum : uint32_t { kUnboundJoint = 255 };
    struct GFXJointInfo
    {
        uint32_t key;
        uint32_t index;
    };
    struct GFXLODInfo
    {
        GFXIndexBuffer* indexBuffer; // one reference
        float threshold;
    };

    GFXMeshSubset() = default;
    ~GFXMeshSubset();
    GFXMeshSubset(const GFXMeshSubset&) = delete;
    GFXMeshSubset& operator=(const GFXMeshSubset&) = delete;

    // The subset record of a mesh file of that version. What a record holds
    // wrongly is dropped, an index list referring past the vertices with a
    // warning naming the mesh; false (with a warning) only for a joint count
    // the bytes left cannot hold, after which nothing that follows can be
    // placed.
    bool Load(File& file, uint8_t meshVersion, const char* meshName);
    // Writes the record at the current mesh version; false when a buffer
    // record cannot be written.
    bool Save(File& file);

    uint32_t GetFlags() const { return m_flags; }
    uint32_t GetPrimitiveType() const { return m_primitiveType; }
    void SetPrimitiveType(uint32_t type) { m_primitiveType = type; }
    const Box& GetBoundingBox() const { return m_box; }
    void SetBoundingBox(const Box& box) { m_box = box; }

    GFXVertexBuffer* GetVertexBuffer() const { return m_vertexBuffer; }
    GFXIndexBuffer* GetIndexBuffer() const { return m_indexBuffer; }
    GFXVertexBuffer* GetTangentBuffer() const { return m_tangentBuffer; }
    GFXVertexBuffer* GetExpandedVertexBuffer() const { return m_expandedVertexBuffer; }
    GFXVertexBuffer* GetExpandedTangentBuffer() const { return m_expandedTangentBuffer; }
    GFXCullingTree* GetCullingTree() const { return m_cullingTree; }
    // Both hold a reference on the new buffer; null drops the old one.
    void SetVertexBuffer(GFXVertexBuffer* buffer);
    // A new static buffer of count zeroed vertices of the format in place
    // of the old one; index lists and box stay. False when it cannot be made.
    bool CreateVertexBuffer(uint8_t format, uint32_t count);
    void SetIndexBuffer(GFXIndexBuffer* buffer);

    // Ignores null; the bit is set even when the list cannot grow. True
    // when the level was added.
    bool AddLOD(GFXIndexBuffer* indexBuffer, float threshold);
    // An index past the end changes nothing.
    void SetLOD(uint32_t lod, GFXIndexBuffer* indexBuffer, float threshold);
    void RemoveAllLODs();
    uint32_t GetLODCount() const { return m_lods.GetCount(); }
    const GFXLODInfo& GetLODAt(uint32_t lod) const { return m_lods[lod]; }
    // Index lists by level, as scripts number them: 0 the main list, n the
    // list of LOD n-1. LODs count only while kFlagHasLODs is set.
    uint32_t GetActiveLODCount() const { return (m_flags & kFlagHasLODs) ? m_lods.GetCount() : 0; }
    // Null past the active LODs and for a level without a list.
    GFXIndexBuffer* GetIndexBufferOfLevel(uint32_t level) const;
    // A new static list of count zeroed indices of size bytes: level 0 the
    // main list, the level after the last (main list included) a new LOD of
    // the threshold, any level between replaces that LOD. False past that
    // level or when the list cannot be made.
    bool CreateIndexBufferOfLevel(uint32_t level, uint8_t size, uint32_t count, float threshold);
    // Level 0 makes the subset unindexed (its LODs stay); others empty
    // their LOD. A level past the lists does nothing.
    void RemoveIndexBufferOfLevel(uint32_t level);
    // Every list goes; rebuildVertices first gives each index its own vertex
    // so that the triangles stay as drawn.
    void RemoveIndexBuffers(bool rebuildVertices);
    // The main list serves values at or above the first threshold; below
    // it, the last LOD whose threshold the value is under, walking in order.
    GFXIndexBuffer* GetIndexBufferForLOD(float value) const;

    // Appends (key, unbound); the skinned bit is set even when the list
    // cannot grow.
    void AddJoint(uint32_t key);
    uint32_t GetJointCount() const { return m_joints.GetCount(); }
    const GFXJointInfo& GetJointAt(uint32_t i) const { return m_joints[i]; }
    bool IsSkinned() const { return (m_flags & kFlagSkinned) != 0; }
    // Skinned subsets only: joints the skeleton holds get its index.
    void BindJoints(const GFXSkeleton* skeleton);

    // Bytes of vertex, tangent and index data, LOD lists included.
    uint32_t GetDataSize() const;
    // A deep copy of source's buffers, flags, box and joints (no LODs, no
    // culling tree); false for null or when a buffer cannot be made.
    bool Copy(const GFXMeshSubset* source);

    // The geometry tools. Each refuses (false) a subset whose vertex format
    // lacks an attribute it reads, or whose index list refers past the
    // vertices; none logs.
    bool ComputeBoundingBox();
    // Flat normals; triangle lists only. An indexed subset is deindexed,
    // then welded again.
    bool ComputeVertexNormals();
    bool ComputeSharedVertexNormals();
    // Angle in radians; 0 or less changes nothing.
    bool SmoothVertexNormalsByAngle(float angle);
    // Normals smoothed by an angle in degrees, rounded to the nearest whole
    // degree (a fraction of exactly .5 down); from 179 on every vertex
    // takes the normal shared at its position.
    bool ComputeVertexNormalsByAngle(float degrees);
    // A new format 4 tangent buffer (xyz, w the handedness); triangle lists
    // with positions, normals and texture coordinates only.
    bool ComputeVertexTangents();
    // One vertex per index; drops the index list, LODs and tangents.
    bool DeindexVertices();
    bool CreateIdentityIndexBuffer();
    // Welds vertices equal under GFXVertexBuffer::Compare, drops the ones no
    // index refers to and optimises the index list.
    bool RemoveDuplicateVertices();
    // Blends the first vertices between base and target (factor 0..1); a
    // maximum distance above 0 caps how far positions move.
    bool MorphVertices(const GFXMeshSubset* base, const GFXMeshSubset* target, float factor, bool positions,
                       bool normals, bool tangents, float maxDistance);
    // One vertex per index (the vertex buffer itself when unindexed); sets
    // kFlagExpandedBuffers. Any failure (no vertices, indices past them, a
    // buffer that cannot be made or locked) drops the expanded buffers and
    // the bit.
    bool BuildExpandedBuffers();
    void UpdateDegenerateFlag();
    bool CreateCullingTree(uint32_t trianglesPerLeaf);

private:
    void ReleaseAll();
    void DropExpandedBuffers();
    void ReadLODs(File& file, const char* meshName);
    // False when the count does not fit the bytes left: the record is refused.
    bool ReadJoints(File& file, uint8_t meshVersion);
    // False when an index of the list refers past the vertex buffer.
    bool IndicesFitVertices(const GFXIndexBuffer* indices) const;
    bool HasAttributes(bool position, bool normal, bool uv0) const;

    uint32_t m_flags = 0;
    uint32_t m_primitiveType = kPrimitiveTriangleList;
    Box m_box;
    GFXIndexBuffer* m_indexBuffer = nullptr;
    GFXVertexBuffer* m_vertexBuffer = nullptr;
    GFXVertexBuffer* m_tangentBuffer = nullptr;
    Array<GFXLODInfo, kMemCategoryMeshes> m_lods;
    Array<GFXJointInfo, kMemCategoryMeshes> m_joints;
    GFXCullingTree* m_cullingTree = nullptr;
    GFXVertexBuffer* m_expandedVertexBuffer = nullptr;
    GFXVertexBuffer* m_expandedTangentBuffer = nullptr;
};

} // namespace EngineCore
} // namespace Orrery
