/*
 * Keeps, loads, saves and reworks the geometry of one mesh subset. Load and Save pass the parts
 * through a file in one fixed order, and bits in m_flags say which optional parts follow, so bits
 * and pointers have to agree. The geometry tools lock the vertex buffer, read attributes through
 * SubsetAttribute and walk corners through SubsetTriangles; those that follow indices first have
 * them checked by HasAttributes or IndicesFitVertices. Shared normals and welding sort points by
 * their distance from the box's minimum corner, so that neighbours are found without comparing
 * each pair. Buffers are reference counted, and the subset holds one reference per member that
 * points to one.
 */
#include "GFXMeshSubset.h"

#include "GFXCullingTree.h"
#include "GFXIndexBuffer.h"
#include "GFXSkeleton.h"
#include "GFXVertexBuffer.h"

#include "EngineCore/Kernel/ContentDamage.h"
#include "EngineCore/LowLevel/Core/CRC32.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace Orrery {
namespace EngineCore {

namespace {
// Mesh file versions at which the subset record changed.
const uint8_t kSubsetVersionWithLegacyName = 1;
// Records older than this hold no joint list, so Load clears the skinned bit for them before
// deciding what to read.
const uint8_t kSubsetFirstVersionWithJoints = 6;
// From this version a joint is stored as its 4-byte key; before it, as a name whose CRC32 becomes
// the key.
const uint8_t kSubsetFirstVersionWithJointKeys = 7;
const uint8_t kSubsetFirstVersionWithTangents = 8;
// The box is the last part of the record: two vectors of three floats, 24 bytes, which ReadJoints
// sets aside when it judges a joint count.
const uint8_t kSubsetFirstVersionWithBox = 9;
// Smallest LOD entry: a threshold and an index record of the old form.
const uint32_t kSubsetMinLODBytes = 4 + 5;
// Vertices of this format start with four floats, the tangent and its sign; building and morphing
// tangents address them at offset 0.
const uint32_t kSubsetTangentFormat = 4;
// ComputeBoundingBox starts with the minimum at plus and the maximum at minus this value, so the
// first vertex replaces both.
const float kSubsetBoxStart = 9999999.0f;
// Bisection window of welding and shared normals on the distance key.
const float kSubsetKeyWindow = 0.001f;

// An absent attribute's offset is all ones, whether the field is signed or not.
bool SubsetHas(uint8_t offset) { return offset != 0xFF; }

// Vectors no longer than 1e-5 (squared 1e-10) give the zero vector instead of a division by almost
// nothing. Sums of normals can therefore take in degenerate triangles without harm.
Vector3 SubsetUnit(const Vector3& v)
{
    const float length2 = v.LengthSquared();
    return length2 > 1e-10f ? v * (1.0f / std::sqrt(length2)) : Vector3();
}

// Reads and writes one attribute of the vertices of a locked range.
struct SubsetAttribute
{
    // Start of vertex 0, either the locked range or the buffer's memory copy, as the caller chose;
    // not owned.
    uint8_t* base;
    uint32_t stride;
    uint8_t offset;

    // The const is cast away so that one type serves reading and writing. Set3 and Floats may be
    // used only over a range locked for writing.
    SubsetAttribute(const GFXVertexBuffer* buffer, const uint8_t* at, uint8_t attributeOffset)
        : base(const_cast<uint8_t*>(at)), stride(buffer->stride), offset(attributeOffset)
    {
    }
    Vector3 Get3(uint32_t i) const
    {
        Vector3 v;
        // Copying bytes instead of casting the pointer means the attribute needs no alignment
        // inside the vertex.
        std::memcpy(&v, base + i * stride + offset, sizeof(v));
        return v;
    }
    Vector2 Get2(uint32_t i) const
    {
        Vector2 v;
        std::memcpy(&v, base + i * stride + offset, sizeof(v));
        return v;
    }
    void Set3(uint32_t i, const Vector3& v) { std::memcpy(base + i * stride + offset, &v, sizeof(v)); }
    float* Floats(uint32_t i) { return reinterpret_cast<float*>(base + i * stride + offset); }
};

// Both edges are made unit length before the cross product, so small triangles keep a normal:
// edges of 0.001 at a right angle would give a product of 1e-6, whose square 1e-12 SubsetUnit
// turns into zero. It also gives each face the same weight in later sums, whatever its size.
Vector3 SubsetFaceNormal(const Vector3& p0, const Vector3& p1, const Vector3& p2)
{
    return SubsetUnit(SubsetUnit(p1 - p0).Cross(SubsetUnit(p2 - p1)));
}

// The triangle corners of a subset: its index list, or its vertices in
// order without one. Only whole triangles count.
struct SubsetTriangles
{
    const GFXIndexBuffer* indices;
    uint32_t count;

    SubsetTriangles(const GFXIndexBuffer* indexBuffer, const GFXVertexBuffer* vertices)
        : indices(indexBuffer), count(indexBuffer ? indexBuffer->indexCount : (vertices ? vertices->vertexCount : 0))
    {
        // A remainder of one or two corners is cut off, so 8 corners count as 6 and the loops in
        // steps of three can read t + 2 without a check.
        count -= count % 3;
    }
    // No range check here: the caller has made sure that the indices fit the vertices.
    uint32_t Corner(uint32_t i) const { return indices ? indices->IndexAt(i) : i; }
};

// A point and its distance from the box's minimum corner, sorted by that distance. Points close
// together have close distances, but points far apart can share one too, so a key match only names
// a candidate that still has to be compared.
struct SubsetKeyRecord
{
    uint32_t item;
    float key;
    bool operator<(const SubsetKeyRecord& other) const { return key < other.key; }
};

// First record whose key is at least key - window (the records are sorted).
uint32_t SubsetFirstInWindow(const std::vector<SubsetKeyRecord>& records, float key)
{
    // The item of the probe is a filler, since the comparison looks at keys alone. Callers test
    // the upper end of the window themselves.
    SubsetKeyRecord probe{0, key - kSubsetKeyWindow};
    return static_cast<uint32_t>(std::lower_bound(records.begin(), records.end(), probe) - records.begin());
}

// The tolerance applies per axis, and a difference equal to it is already too far.
bool SubsetNear(const Vector3& a, const Vector3& b, float tolerance)
{
    return std::fabs(a.x - b.x) < tolerance && std::fabs(a.y - b.y) < tolerance && std::fabs(a.z - b.z) < tolerance;
}

// A new buffer of the format and usage of model; null when it cannot be made.
GFXVertexBuffer* SubsetNewVertexBuffer(const GFXVertexBuffer* model, uint32_t count)
{
    GFXVertexBuffer* buffer = nullptr;
    GFXVertexBuffer::Create(model->format, model->usage, model->creationFlag, count, buffer);
    return buffer;
}

// A static vertex or index buffer read from its record; null when it cannot
// be had or the record is refused.
template <class Buffer>
Buffer* SubsetLoadRecord(File& file)
{
    // The caller receives the new buffer's reference: it either keeps it, as Load does with the
    // tangents, or releases it after handing the buffer to a setter that took its own.
    Buffer* buffer = Memory::New<Buffer>(kMemCategoryMeshes);
    if (!buffer)
        return nullptr;
    buffer->usage = Buffer::kUsageStatic;
    if (!buffer->Load(file))
    {
        buffer->Release();
        return nullptr;
    }
    return buffer;
}

// Vertex i of the expanded copy is vertex at index i; indices past the
// vertices leave theirs zero.
void SubsetExpand(const GFXIndexBuffer* indices, const GFXVertexBuffer* from, GFXVertexBuffer* to)
{
    // Both buffers must be locked and of the same format, since whole strides are copied. Indices
    // 0, 2, 1 put vertices 0, 2 and 1 at places 0, 1 and 2; the second bound keeps a shorter
    // target from being overrun.
    for (uint32_t i = 0; i < indices->indexCount && i < to->vertexCount; ++i)
    {
        const uint32_t v = indices->IndexAt(i);
        if (v < from->vertexCount)
            std::memcpy(to->locked + i * to->stride, from->locked + v * from->stride, from->stride);
    }
}
} // namespace

GFXMeshSubset::~GFXMeshSubset() { ReleaseAll(); }

// On an unindexed subset these members can point to the subset's own buffers; dropping them then
// gives back just the extra reference and the vertices stay.
void GFXMeshSubset::DropExpandedBuffers()
{
    ReplaceReference(m_expandedVertexBuffer, nullptr);
    ReplaceReference(m_expandedTangentBuffer, nullptr);
    m_flags &= ~kFlagExpandedBuffers;
}

// Leaves the box, the primitive type and the bits for tangents, joints and culling tree as they
// were. Load and Copy, which start with this, set m_flags anew right after it.
void GFXMeshSubset::ReleaseAll()
{
    SetVertexBuffer(nullptr);
    SetIndexBuffer(nullptr);
    ReplaceReference(m_tangentBuffer, nullptr);
    DropExpandedBuffers();
    RemoveAllLODs();
    m_joints.RemoveAll();
    Memory::DeleteAndClear(m_cullingTree);
}

// Tangents, expanded copies and the culling tree made from the former vertices are not touched
// here; DeindexVertices, for one, drops the tangents itself.
void GFXMeshSubset::SetVertexBuffer(GFXVertexBuffer* buffer) { ReplaceReference(m_vertexBuffer, buffer); }

bool GFXMeshSubset::CreateVertexBuffer(uint8_t format, uint32_t count)
{
    GFXVertexBuffer* buffer = nullptr;
    if (!GFXVertexBuffer::Create(format, GFXVertexBuffer::kUsageStatic, 0, count, buffer))
        return false;
    SetVertexBuffer(buffer);
    // Create gave one reference and SetVertexBuffer added another, so one goes back. Released
    // before the setter, the buffer would be gone.
    buffer->Release();
    return true;
}

// Keeps the indexed bit equal to the presence of the list. Save writes the list by the pointer
// while Load reads it by the bit, so a mismatch would shift the rest of the record.
void GFXMeshSubset::SetIndexBuffer(GFXIndexBuffer* buffer)
{
    ReplaceReference(m_indexBuffer, buffer);
    m_flags = buffer ? (m_flags | kFlagIndexed) : (m_flags & ~kFlagIndexed);
}

// Levels are expected in order of falling threshold, because GetIndexBufferForLOD stops at the
// first one that is not above its value.
bool GFXMeshSubset::AddLOD(GFXIndexBuffer* indexBuffer, float threshold)
{
    if (!indexBuffer)
        return false;
    m_flags |= kFlagHasLODs;
    if (m_lods.Add(GFXLODInfo{indexBuffer, threshold}) < 0)
        return false;
    // The reference is taken after the list has grown, so a failed add leaves the caller's buffer
    // with the count it had.
    indexBuffer->AddRef();
    return true;
}

// A null list empties the entry but keeps its place, so later levels keep their numbers; readers
// of m_lods have to expect null, and Save leaves such entries out.
void GFXMeshSubset::SetLOD(uint32_t lod, GFXIndexBuffer* indexBuffer, float threshold)
{
    if (lod >= m_lods.GetCount())
        return;
    ReplaceReference(m_lods[lod].indexBuffer, indexBuffer);
    m_lods[lod].threshold = threshold;
    if (indexBuffer)
        m_flags |= kFlagHasLODs;
}

// Level 0 is the main index list and level n is entry n - 1, so level 2 reads m_lods[1]. A level
// past the list, or one emptied by SetLOD, gives null.
GFXIndexBuffer* GFXMeshSubset::GetIndexBufferOfLevel(uint32_t level) const
{
    if (!level)
        return m_indexBuffer;
    return level <= GetActiveLODCount() ? m_lods[level - 1].indexBuffer : nullptr;
}

bool GFXMeshSubset::CreateIndexBufferOfLevel(uint32_t level, uint8_t size, uint32_t count, float threshold)
{
    // The first level not yet present. With a main list and two levels of detail it is 3: levels 0
    // to 2 are replaced, 3 is appended and 4 is refused. With neither, only level 0 can be made.
    const uint32_t next = GetActiveLODCount() + (m_indexBuffer ? 1 : 0);
    GFXIndexBuffer* buffer = nullptr;
    // The level is tested first, so that a refused one creates no buffer.
    if (level > next || !GFXIndexBuffer::Create(size, GFXIndexBuffer::kUsageStatic, 0, count, buffer))
        return false;
    // A list that cannot grow keeps no new level: that is no success.
    bool made = true;
    if (!level)
        SetIndexBuffer(buffer);
    else if (level == next)
        made = AddLOD(buffer, threshold);
    else
        SetLOD(level - 1, buffer, threshold);
    // The subset holds its own reference by now; if AddLOD failed, this was the last one and the
    // new buffer goes away.
    buffer->Release();
    return made;
}

// Removing level 0 leaves the levels of detail in place. A removed level of detail gets threshold
// 0, so GetIndexBufferForLOD stops before it for any value that is not negative.
void GFXMeshSubset::RemoveIndexBufferOfLevel(uint32_t level)
{
    if (level >= GetActiveLODCount() + (m_indexBuffer ? 1 : 0))
        return;
    if (!level)
        SetIndexBuffer(nullptr);
    else
        SetLOD(level - 1, nullptr, 0.0f);
}

// With rebuildVertices the vertices are first written out per corner, so the same triangles
// remain; when DeindexVertices refuses, the lists stay. Without it the lists just go, and the
// vertices are then taken as corners in their stored order.
void GFXMeshSubset::RemoveIndexBuffers(bool rebuildVertices)
{
    if (rebuildVertices)
    {
        DeindexVertices();
        return;
    }
    SetIndexBuffer(nullptr);
    RemoveAllLODs();
}

void GFXMeshSubset::RemoveAllLODs()
{
    for (uint32_t i = 0; i < m_lods.GetCount(); ++i)
    {
        if (m_lods[i].indexBuffer)
            m_lods[i].indexBuffer->Release();
    }
    m_lods.RemoveAll();
    m_flags &= ~kFlagHasLODs;
}

// Walks down the levels while the value is below their threshold. With thresholds 0.5 and 0.2, a
// value of 0.5 gives the main list, 0.3 the first level and 0.1 the second.
GFXIndexBuffer* GFXMeshSubset::GetIndexBufferForLOD(float value) const
{
    GFXIndexBuffer* answer = m_indexBuffer;
    if (!(m_flags & kFlagHasLODs))
        return answer;
    for (uint32_t i = 0; i < m_lods.GetCount() && value < m_lods[i].threshold; ++i)
        answer = m_lods[i].indexBuffer;
    return answer;
}

// The joint starts unbound; BindJoints later looks its key up in a skeleton.
void GFXMeshSubset::AddJoint(uint32_t key)
{
    m_flags |= kFlagSkinned;
    m_joints.Add(GFXJointInfo{key, kUnboundJoint});
}

void GFXMeshSubset::BindJoints(const GFXSkeleton* skeleton)
{
    if (!skeleton || !IsSkinned())
        return;
    for (uint32_t i = 0; i < m_joints.GetCount(); ++i)
    {
        uint32_t index;
        // A key the skeleton does not know leaves the index as it was: unbound, or the one from an
        // earlier binding.
        if (skeleton->FindJoint(m_joints[i].key, index))
            m_joints[i].index = index;
    }
}

// Counts the main buffers and the levels of detail, not the expanded copies, joints or culling
// tree. 100 vertices of 32 bytes with 300 two-byte indices make 3200 + 600 = 3800.
uint32_t GFXMeshSubset::GetDataSize() const
{
    uint32_t bytes = 0;
    for (const GFXVertexBuffer* v : {m_vertexBuffer, m_tangentBuffer})
        bytes += v ? v->stride * v->vertexCount : 0;
    bytes += m_indexBuffer ? m_indexBuffer->indexSize * m_indexBuffer->indexCount : 0;
    for (uint32_t i = 0; i < m_lods.GetCount(); ++i)
    {
        const GFXIndexBuffer* lod = m_lods[i].indexBuffer;
        bytes += lod ? lod->indexSize * lod->indexCount : 0;
    }
    return bytes;
}

// Reads each index, so its cost grows with the list. A null or empty list fits, even without
// vertices; a list with entries but no memory copy counts as not fitting, because it cannot be
// checked.
bool GFXMeshSubset::IndicesFitVertices(const GFXIndexBuffer* indices) const
{
    const uint32_t vertices = m_vertexBuffer ? m_vertexBuffer->vertexCount : 0;
    for (uint32_t i = 0; indices && i < indices->indexCount; ++i)
    {
        if (!indices->memory || indices->IndexAt(i) >= vertices)
            return false;
    }
    return true;
}

// Besides the attributes asked for, this checks the main index list, which is what lets the tools
// read corners without a range check of their own. Levels of detail are not looked at.
bool GFXMeshSubset::HasAttributes(bool position, bool normal, bool uv0) const
{
    const GFXVertexBuffer* v = m_vertexBuffer;
    return v && (!position || SubsetHas(v->positionOffset)) && (!normal || SubsetHas(v->normalOffset)) &&
           (!uv0 || SubsetHas(v->uv0Offset)) && IndicesFitVertices(m_indexBuffer);
}

//------------------------------------------------------------------------------
// Records

void GFXMeshSubset::ReadLODs(File& file, const char* meshName)
{
    uint32_t count = 0;
    file.ReadUInt32(count);
    // Bounds the loop by what the file can still hold: with 90 readable bytes and at least 9 per
    // entry, a damaged count is cut to 10.
    const uint32_t room = file.GetReadableSize() / kSubsetMinLODBytes;
    if (count > room)
        count = room;
    for (uint32_t i = 0; i < count && !file.HasOverrun(); ++i)
    {
        float threshold = 0.0f;
        file.ReadFloat(threshold);
        // The vertex buffer must have been loaded before this, since the list is compared with its
        // vertex count. Empty lists are dropped without a warning.
        GFXIndexBuffer* lod = SubsetLoadRecord<GFXIndexBuffer>(file);
        if (lod && lod->indexCount && IndicesFitVertices(lod))
            AddLOD(lod, threshold);
        else if (lod && lod->indexCount)
        {
            Log::WarningF(kLogCategoryLoadSave, "A level of detail of mesh '%s' refers past its vertices; it is dropped",
                          meshName);
            ContentDamage::RecordFile(file.GetPath(), "a level of detail refers past its vertices");
        }
        // AddLOD took its own reference when it kept the list, so the one from loading goes back
        // either way.
        if (lod)
            lod->Release();
    }
}

bool GFXMeshSubset::ReadJoints(File& file, uint8_t meshVersion)
{
    uint32_t count = 0;
    file.ReadUInt32(count);
    // A key or a name's length: 4 bytes at least per joint, and the box
    // after them. A count that does not fit would read the box's bytes (and
    // what follows) as joints: the record is damaged.
    const uint64_t needed = static_cast<uint64_t>(count) * 4 + (meshVersion >= kSubsetFirstVersionWithBox ? 24 : 0);
    // Ten joints in a record with a box need 10 * 4 + 24 = 64 bytes. The sum is done in 64 bits
    // because a count of 0x40000000 times 4 would wrap to 0 in 32 bits and pass.
    if (file.HasOverrun() || needed > file.GetReadableSize())
        return false;
    // Grown after the check, so the memory asked for stays in proportion to the file's size.
    m_joints.Grow(count);
    for (uint32_t i = 0; i < count && !file.HasOverrun(); ++i)
    {
        uint32_t key = 0;
        if (meshVersion >= kSubsetFirstVersionWithJointKeys)
        {
            file.ReadUInt32(key);
        }
        else
        {
            String name;
            file.ReadString(name);
            // Hashing the old name gives the same sort of key that newer records store, so
            // BindJoints needs no second way to search.
            key = ComputeCRC32OfString(name.GetBuffer());
        }
        // A read that ran past the end leaves no usable key, so no joint is made from it.
        if (!file.HasOverrun())
            AddJoint(key);
    }
    return !file.HasOverrun();
}

// Reads the parts in the order Save writes them: flags, vertices, indices, tangents, levels of
// detail, joints, box. Damaged index lists are dropped with a warning and the subset stays usable;
// a joint list that does not fit fails the load, because the place of what follows it is then
// unknown.
bool GFXMeshSubset::Load(File& file, uint8_t meshVersion, const char* meshName)
{
    ReleaseAll();
    file.ReadUInt32(m_flags).ReadUInt32(m_primitiveType);
    // Trees and expanded copies exist in memory alone and are never in the record, so their bits
    // must not come from it.
    m_flags &= ~(kFlagCullingTree | kFlagExpandedBuffers);
    if (meshVersion < kSubsetFirstVersionWithTangents)
        m_flags &= ~kFlagHasTangents;
    if (meshVersion < kSubsetFirstVersionWithJoints)
        m_flags &= ~kFlagSkinned;
    // What the record claims to hold. It steers the reading below, while m_flags regains a bit
    // only once its part has been had.
    const uint32_t stored = m_flags;
    // The flags of what is present follow what is actually read.
    m_flags &= ~(kFlagIndexed | kFlagHasTangents | kFlagSkinned);
    if (GFXVertexBuffer* vertices = SubsetLoadRecord<GFXVertexBuffer>(file))
    {
        SetVertexBuffer(vertices);
        vertices->Release();
    }
    if (stored & kFlagIndexed)
    {
        if (GFXIndexBuffer* indices = SubsetLoadRecord<GFXIndexBuffer>(file))
        {
            SetIndexBuffer(indices);
            indices->Release();
        }
    }
    if (stored & kFlagHasTangents)
    {
        // The loaded reference is kept as the member's own, so there is no Release as with the
        // buffers above; ReleaseAll left the member null.
        if ((m_tangentBuffer = SubsetLoadRecord<GFXVertexBuffer>(file)) != nullptr)
            m_flags |= kFlagHasTangents;
    }
    if (meshVersion == kSubsetVersionWithLegacyName)
    {
        String legacyName;
        // The name is not kept, but it has to be read to bring the file to the next part.
        file.ReadString(legacyName);
    }
    // The bit for levels stays set even if none survives; lookups then end at the main list, and
    // Save clears it.
    if (stored & kFlagHasLODs)
        ReadLODs(file, meshName);
    if (stored & kFlagSkinned)
    {
        m_flags |= kFlagSkinned;
        if (!ReadJoints(file, meshVersion))
        {
            Log::WarningF(kLogCategoryLoadSave, "A subset of mesh '%s' lists more joints than its record holds",
                          meshName);
            ContentDamage::RecordFile(file.GetPath(), "a subset lists more joints than its record holds");
            return false;
        }
    }
    // Earlier records have no box, and m_box then keeps its former value.
    if (meshVersion >= kSubsetFirstVersionWithBox)
        file.ReadVector3(m_box.min).ReadVector3(m_box.max);
    const uint32_t vertexCount = m_vertexBuffer ? m_vertexBuffer->vertexCount : 0;
    // Tangents are addressed by the same vertex numbers as the vertices, so the counts must match.
    // This and the index check wait until the record is fully read, so that dropping a buffer
    // cannot shift the reading.
    if (m_tangentBuffer && (m_tangentBuffer->vertexCount != vertexCount || !SubsetHas(m_tangentBuffer->tangentOffset)))
    {
        ReplaceReference(m_tangentBuffer, nullptr);
        m_flags &= ~kFlagHasTangents;
    }
    // Draws, deindexing and welding read the vertices the indices name.
    if (m_indexBuffer && !IndicesFitVertices(m_indexBuffer))
    {
        Log::WarningF(kLogCategoryLoadSave, "An index buffer of mesh '%s' refers past its %u vertices; it is dropped",
                      meshName, vertexCount);
        ContentDamage::RecordFile(file.GetPath(), "an index buffer refers past its vertices");
        SetIndexBuffer(nullptr);
    }
    return true;
}

// Writes the newest form of the record, with joint keys and box. The bits are first brought in
// line with what is there, because Load decides by them which parts to read.
bool GFXMeshSubset::Save(File& file)
{
    if (!m_joints.GetCount())
        m_flags &= ~kFlagSkinned;
    if (!m_lods.GetCount())
        m_flags &= ~kFlagHasLODs;
    if (!m_tangentBuffer)
        m_flags &= ~kFlagHasTangents;
    UpdateDegenerateFlag();
    file.WriteUInt32(m_flags & ~(kFlagCullingTree | kFlagExpandedBuffers)).WriteUInt32(m_primitiveType);
    // A subset without vertices still writes an empty record of format 1.
    GFXVertexBuffer* vertices = m_vertexBuffer;
    if (!vertices && !GFXVertexBuffer::Create(1, GFXVertexBuffer::kUsageMemoryOnly, 0, 0, vertices))
        return false;
    // A failure is kept in this variable and the buffers after it are skipped, although the joints
    // and box are still written; a false answer means the record is incomplete.
    bool written = vertices->Save(file);
    if (vertices != m_vertexBuffer)
        vertices->Release();
    if (m_indexBuffer)
        written = written && m_indexBuffer->Save(file);
    if (m_flags & kFlagHasTangents)
        written = written && m_tangentBuffer->Save(file);
    if (m_flags & kFlagHasLODs)
    {
        // An entry whose list SetLOD took away has nothing to write.
        uint32_t lods = 0;
        // The count has to match the entries written below. One emptied entry too many and the
        // reader would take the following bytes for another level.
        for (uint32_t i = 0; i < m_lods.GetCount(); ++i)
            lods += m_lods[i].indexBuffer ? 1 : 0;
        file.WriteUInt32(lods);
        for (uint32_t i = 0; i < m_lods.GetCount() && written; ++i)
        {
            if (!m_lods[i].indexBuffer)
                continue;
            file.WriteFloat(m_lods[i].threshold);
            written = m_lods[i].indexBuffer->Save(file);
        }
    }
    if (m_flags & kFlagSkinned)
    {
        file.WriteUInt32(m_joints.GetCount());
        for (uint32_t i = 0; i < m_joints.GetCount(); ++i)
            file.WriteUInt32(m_joints[i].key);
    }
    file.WriteVector3(m_box.min).WriteVector3(m_box.max);
    return written;
}

bool GFXMeshSubset::Copy(const GFXMeshSubset* source)
{
    if (!source)
        return false;
    // Dropping what this subset holds would empty the source as well.
    if (source == this)
        return true;
    ReleaseAll();
    // The tree is not copied, so its bit goes; CreateCullingTree builds one for the copy.
    m_flags = source->m_flags & ~kFlagCullingTree;
    m_primitiveType = source->m_primitiveType;
    m_box = source->m_box;
    m_joints.Copy(source->m_joints);
    bool copied = true;
    auto copyVertices = [&copied](GFXVertexBuffer* from) -> GFXVertexBuffer* {
        // A missing source buffer gives null and is no failure, and an empty one needs no vertices
        // copied. A failed copy is noted in copied and the remaining parts are still attempted.
        GFXVertexBuffer* to = from ? SubsetNewVertexBuffer(from, from->vertexCount) : nullptr;
        if (from && (!to || (from->vertexCount && !to->CopyVertices(from, 0, 0, from->vertexCount))))
            copied = false;
        return to;
    };
    m_vertexBuffer = copyVertices(source->m_vertexBuffer);
    m_tangentBuffer = copyVertices(source->m_tangentBuffer);
    if (GFXIndexBuffer* from = source->m_indexBuffer)
    {
        GFXIndexBuffer::Create(from->indexSize, from->usage, from->creationFlag, from->indexCount, m_indexBuffer);
        if (!m_indexBuffer || (from->indexCount && !m_indexBuffer->CopyIndices(from, 0, 0, from->indexCount, 0)))
            copied = false;
    }
    // Expanded buffers that are the source's own buffers stay shared with
    // this subset's own copies.
    auto copyExpanded = [&](GFXVertexBuffer* expanded, GFXVertexBuffer* own, GFXVertexBuffer* ownCopy) {
        if (expanded && expanded == own)
        {
            // Two members will point to this buffer, and each holds a reference.
            if (ownCopy)
                ownCopy->AddRef();
            return ownCopy;
        }
        return copyVertices(expanded);
    };
    // Runs after both own copies exist, since sharing compares with the source's buffers but hands
    // out the new ones.
    m_expandedVertexBuffer = copyExpanded(source->m_expandedVertexBuffer, source->m_vertexBuffer, m_vertexBuffer);
    m_expandedTangentBuffer = copyExpanded(source->m_expandedTangentBuffer, source->m_tangentBuffer, m_tangentBuffer);
    if (!m_indexBuffer)
        m_flags &= ~kFlagIndexed;
    // Set only over buffers that were made: a draw follows the bit.
    if (!m_expandedVertexBuffer)
        m_flags &= ~kFlagExpandedBuffers;
    return copied;
}

//------------------------------------------------------------------------------
// Geometry tools

bool GFXMeshSubset::ComputeBoundingBox()
{
    // Only missing positions answer false. Without a vertex buffer or a lock the box stays as it
    // was and the answer is true; the distance keys built on it still work, since they need a
    // fixed point rather than an exact corner.
    if (m_vertexBuffer && !SubsetHas(m_vertexBuffer->positionOffset))
        return false;
    if (!m_vertexBuffer || !m_vertexBuffer->Lock(GFXVertexBuffer::kLockRead, 0, 0, 0))
        return true;
    SubsetAttribute positions(m_vertexBuffer, m_vertexBuffer->locked, m_vertexBuffer->positionOffset);
    Box box(Vector3(kSubsetBoxStart, kSubsetBoxStart, kSubsetBoxStart),
            Vector3(-kSubsetBoxStart, -kSubsetBoxStart, -kSubsetBoxStart));
    for (uint32_t i = 0; i < m_vertexBuffer->vertexCount; ++i)
    {
        const Vector3 p = positions.Get3(i);
        box.Extend(Box(p, p));
    }
    m_vertexBuffer->Unlock();
    m_box = box;
    return true;
}

// Gives the corners of each triangle its face normal. That needs three vertices per triangle, so
// an indexed subset is expanded first and welded afterwards: a flat quad goes from 4 vertices to 6
// and back to 4, while vertices at a sharp edge stay split. The expansion drops tangents and
// levels of detail.
bool GFXMeshSubset::ComputeVertexNormals()
{
    if (m_primitiveType != kPrimitiveTriangleList || !HasAttributes(true, true, false))
        return false;
    if (!m_vertexBuffer->vertexCount)
        return true;
    // Remembered now, because DeindexVertices takes the index list away.
    const bool indexed = m_indexBuffer != nullptr;
    if (indexed && !DeindexVertices())
        return false;
    if (!m_vertexBuffer->Lock(GFXVertexBuffer::kLockReadWrite, 0, 0, 0))
        return false;
    SubsetAttribute positions(m_vertexBuffer, m_vertexBuffer->locked, m_vertexBuffer->positionOffset);
    SubsetAttribute normals(m_vertexBuffer, m_vertexBuffer->locked, m_vertexBuffer->normalOffset);
    const SubsetTriangles triangles(nullptr, m_vertexBuffer);
    for (uint32_t t = 0; t < triangles.count; t += 3)
    {
        const Vector3 n = SubsetFaceNormal(positions.Get3(t), positions.Get3(t + 1), positions.Get3(t + 2));
        for (uint32_t k = 0; k < 3; ++k)
            normals.Set3(t + k, n);
    }
    m_vertexBuffer->Unlock();
    // Vertices that ended equal are welded again.
    if (indexed)
        return CreateIdentityIndexBuffer() && RemoveDuplicateVertices();
    return true;
}

// Sums the face normals of the corners that lie at one position, whichever vertices they use, so
// vertices split by texture coordinates still get a common normal. The vertices and the index list
// keep their number and order.
bool GFXMeshSubset::ComputeSharedVertexNormals()
{
    if (!HasAttributes(true, true, false) || !ComputeBoundingBox())
        return false;
    GFXVertexBuffer* vb = m_vertexBuffer;
    if (!vb->vertexCount)
        return true;
    if (!vb->Lock(GFXVertexBuffer::kLockReadWrite, 0, 0, 0))
        return false;
    SubsetAttribute positions(vb, vb->locked, vb->positionOffset);
    SubsetAttribute normals(vb, vb->locked, vb->normalOffset);
    const SubsetTriangles triangles(m_indexBuffer, vb);
    std::vector<Vector3> cornerPosition(triangles.count), cornerFace(triangles.count);
    std::vector<SubsetKeyRecord> records(triangles.count);
    for (uint32_t c = 0; c < triangles.count; ++c)
    {
        cornerPosition[c] = positions.Get3(triangles.Corner(c));
        // The third corner completes a triangle, so its face normal can be computed and given to
        // all three.
        if (c % 3 == 2)
        {
            const Vector3 n = SubsetFaceNormal(cornerPosition[c - 2], cornerPosition[c - 1], cornerPosition[c]);
            cornerFace[c - 2] = cornerFace[c - 1] = cornerFace[c] = n;
        }
        records[c] = SubsetKeyRecord{c, (cornerPosition[c] - m_box.min).Length()};
    }
    std::sort(records.begin(), records.end());
    std::vector<Vector3> cornerNormal(triangles.count);
    for (const SubsetKeyRecord& record : records)
    {
        Vector3 sum;
        for (uint32_t i = SubsetFirstInWindow(records, record.key);
             i < records.size() && records[i].key < record.key + kSubsetKeyWindow; ++i)
        {
            // The lower search can return a key exactly on the window's edge, which this leaves
            // out. The position test is needed because points on a sphere around the box's corner
            // share one key.
            if (std::fabs(records[i].key - record.key) < kSubsetKeyWindow &&
                SubsetNear(cornerPosition[records[i].item], cornerPosition[record.item], 1e-4f))
                sum += cornerFace[records[i].item];
        }
        // Faces that cancel each other out leave a zero normal.
        cornerNormal[record.item] = SubsetUnit(sum);
    }
    // A vertex used by several corners is written several times, each time with the same value, as
    // those corners share its position. Vertices no corner uses keep their normal.
    for (uint32_t c = 0; c < triangles.count; ++c)
        normals.Set3(triangles.Corner(c), cornerNormal[c]);
    vb->Unlock();
    return true;
}

// The angle is in radians; zero or less changes nothing. Each vertex is compared with every other,
// so the time grows with the square of the vertex count.
bool GFXMeshSubset::SmoothVertexNormalsByAngle(float angle)
{
    if (!HasAttributes(true, true, false))
        return false;
    GFXVertexBuffer* vb = m_vertexBuffer;
    if (!vb->vertexCount || angle <= 0.0f)
        return true;
    if (!vb->Lock(GFXVertexBuffer::kLockReadWrite, 0, 0, 0))
        return false;
    SubsetAttribute positions(vb, vb->locked, vb->positionOffset);
    SubsetAttribute normals(vb, vb->locked, vb->normalOffset);
    // The sums read this copy, otherwise normals smoothed early in the loop would feed into later
    // ones.
    std::vector<Vector3> copy(vb->vertexCount);
    for (uint32_t i = 0; i < vb->vertexCount; ++i)
        copy[i] = normals.Get3(i);
    // For unit normals the dot product is the cosine of the angle between them. At 60 degrees the
    // limit is 0.5, so the faces of a cube, with a dot product of 0, keep their hard edges.
    const float minimumDot = std::cos(angle);
    for (uint32_t j = 0; j < vb->vertexCount; ++j)
    {
        const Vector3 pj = positions.Get3(j);
        Vector3 sum;
        for (uint32_t k = 0; k < vb->vertexCount; ++k)
        {
            if (SubsetNear(positions.Get3(k), pj, 1e-5f) && copy[k].Dot(copy[j]) >= minimumDot)
                sum += copy[k];
        }
        normals.Set3(j, SubsetUnit(sum));
    }
    vb->Unlock();
    return true;
}

bool GFXMeshSubset::ComputeVertexTangents()
{
    if (m_primitiveType != kPrimitiveTriangleList || !HasAttributes(true, true, true))
        return false;
    GFXVertexBuffer* vb = m_vertexBuffer;
    if (!vb->vertexCount)
        return true;
    // The old tangents go first, and the bit returns only after the new ones are filled, so a
    // failure never leaves it set.
    ReplaceReference(m_tangentBuffer, nullptr);
    m_flags &= ~kFlagHasTangents;
    if (!GFXVertexBuffer::Create(kSubsetTangentFormat, GFXVertexBuffer::kUsageStatic, 0, vb->vertexCount, m_tangentBuffer))
        return false;
    if (!vb->Lock(GFXVertexBuffer::kLockRead, 0, 0, 0))
        return false;
    if (!m_tangentBuffer->Lock(GFXVertexBuffer::kLockWrite, 0, 0, 0))
    {
        vb->Unlock();
        return false;
    }
    SubsetAttribute positions(vb, vb->locked, vb->positionOffset);
    SubsetAttribute normals(vb, vb->locked, vb->normalOffset);
    SubsetAttribute uvs(vb, vb->locked, vb->uv0Offset);
    std::vector<Vector3> tSum(vb->vertexCount), bSum(vb->vertexCount);
    const SubsetTriangles triangles(m_indexBuffer, vb);
    for (uint32_t t = 0; t < triangles.count; t += 3)
    {
        const uint32_t i0 = triangles.Corner(t), i1 = triangles.Corner(t + 1), i2 = triangles.Corner(t + 2);
        const Vector3 p0 = positions.Get3(i0), e1 = positions.Get3(i1) - p0, e2 = positions.Get3(i2) - p0;
        const Vector2 w0 = uvs.Get2(i0), w1 = uvs.Get2(i1), w2 = uvs.Get2(i2);
        const float du1 = w1.x - w0.x, dv1 = w1.y - w0.y, du2 = w2.x - w0.x, dv2 = w2.y - w0.y;
        // Twice the signed area of the triangle in texture space. Coordinates (0,0), (1,0), (0,1)
        // give d = 1, tangent e1 and bitangent e2.
        const float d = dv2 * du1 - dv1 * du2;
        // A triangle whose texture area is almost nothing has no direction to give and adds zero.
        // Steps of 0.0005 in u and v give 2.5e-7, which already falls below the limit.
        const float r = std::fabs(d) >= 1e-6f ? 1.0f / d : 0.0f;
        const Vector3 tangent = (e1 * dv2 - e2 * dv1) * r;
        const Vector3 bitangent = (e2 * du1 - e1 * du2) * r;
        for (uint32_t corner : {i0, i1, i2})
        {
            tSum[corner] += tangent;
            bSum[corner] += bitangent;
        }
    }
    for (uint32_t i = 0; i < vb->vertexCount; ++i)
    {
        const Vector3 n = normals.Get3(i);
        // Takes away the part of the sum that runs along the normal, so the stored tangent lies at
        // a right angle to it. A vertex without any contribution gets a zero tangent.
        const Vector3 t = SubsetUnit(tSum[i] - n * n.Dot(tSum[i]));
        // The sign tells a shader which way the bitangent runs, as the cross product of normal and
        // tangent times w. Mirrored coordinates such as (0,0), (-1,0), (0,1) turn the tangent to
        // -e1 and give -1.
        const float w = n.Cross(tSum[i]).Dot(bSum[i]) >= 0.0f ? 1.0f : -1.0f;
        const float out[4] = {t.x, t.y, t.z, w};
        std::memcpy(m_tangentBuffer->locked + i * m_tangentBuffer->stride, out, sizeof(out));
    }
    m_tangentBuffer->Unlock();
    vb->Unlock();
    m_flags |= kFlagHasTangents;
    // Expanded copies still hold the former tangents, so they are rebuilt, and their success
    // becomes the answer.
    if (m_flags & kFlagExpandedBuffers)
        return BuildExpandedBuffers();
    return true;
}

// Writes one vertex per index, so 4 vertices with 6 indices become 6 and corner i is vertex i. The
// new buffer is complete before anything is replaced, so a failure leaves the subset as it was.
bool GFXMeshSubset::DeindexVertices()
{
    GFXVertexBuffer* vb = m_vertexBuffer;
    if (!vb || !vb->vertexCount || !m_indexBuffer || m_primitiveType != kPrimitiveTriangleList ||
        !IndicesFitVertices(m_indexBuffer))
        return false;
    GFXVertexBuffer* expanded = SubsetNewVertexBuffer(vb, m_indexBuffer->indexCount);
    if (!expanded)
        return false;
    // Whole vertices are copied, whatever the format holds.
    if (m_indexBuffer->indexCount)
    {
        if (!expanded->Lock(GFXVertexBuffer::kLockWrite, 0, 0, 0) || !vb->Lock(GFXVertexBuffer::kLockRead, 0, 0, 0))
        {
            expanded->Unlock();
            expanded->Release();
            return false;
        }
        SubsetExpand(m_indexBuffer, vb, expanded);
        vb->Unlock();
        expanded->Unlock();
    }
    SetVertexBuffer(expanded);
    expanded->Release();
    // The index list, levels of detail and tangents all refer to the old vertex numbers and have
    // no meaning for the new ones.
    SetIndexBuffer(nullptr);
    RemoveAllLODs();
    ReplaceReference(m_tangentBuffer, nullptr);
    m_flags &= ~kFlagHasTangents;
    return true;
}

// Lists the vertices in their own order, which changes no triangle but gives welding indices to
// redirect. A list that is already there is kept.
bool GFXMeshSubset::CreateIdentityIndexBuffer()
{
    if (m_indexBuffer)
        return true;
    if (!m_vertexBuffer || !m_vertexBuffer->vertexCount)
        return false;
    const uint32_t count = m_vertexBuffer->vertexCount;
    GFXIndexBuffer* indices = nullptr;
    // Two bytes serve up to 65535 vertices, whose last index is 65534; from 65536 vertices on,
    // four bytes are used.
    if (!GFXIndexBuffer::Create(count < 65536 ? 2 : 4, GFXVertexBuffer::kUsageStatic, 0, count, indices))
        return false;
    if (indices->Lock(GFXVertexBuffer::kLockWrite, 0, 0, 0))
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            if (indices->indexSize == 2)
                reinterpret_cast<uint16_t*>(indices->locked)[i] = static_cast<uint16_t>(i);
            else
                reinterpret_cast<uint32_t*>(indices->locked)[i] = i;
        }
        indices->Unlock();
    }
    SetIndexBuffer(indices);
    indices->Release();
    return true;
}

namespace {
// Welding's bookkeeping: which original vertices each vertex now stands
// for, so that merging c into j moves every index equal to c at once.
struct SubsetWeldMap
{
    // For each original vertex, the vertex that now stands for it.
    std::vector<uint32_t> target;
    // For each vertex, the originals it stands for; empty once it has been merged away. Merge
    // changes both lists together, so that they mirror each other.
    std::vector<std::vector<uint32_t>> members;

    explicit SubsetWeldMap(uint32_t count) : target(count), members(count)
    {
        for (uint32_t v = 0; v < count; ++v)
        {
            target[v] = v;
            members[v].push_back(v);
        }
    }
    // The two must differ, since the loop appends to one list while walking the other. If 7 was
    // merged into 4, merging 4 into 1 moves both 4 and 7 to 1.
    void Merge(uint32_t from, uint32_t into)
    {
        for (uint32_t original : members[from])
        {
            target[original] = into;
            members[into].push_back(original);
        }
        members[from].clear();
        members[from].shrink_to_fit();
    }
};

void SubsetSetIndex(GFXIndexBuffer* indices, uint32_t i, uint32_t value)
{
    if (indices->indexSize == 2)
        reinterpret_cast<uint16_t*>(indices->locked)[i] = static_cast<uint16_t>(value);
    else
        reinterpret_cast<uint32_t*>(indices->locked)[i] = value;
}

// Welds equal vertices of vb (locked) into map, candidates found on the
// sorted distance key.
void SubsetWeld(const GFXVertexBuffer* vb, const Vector3& boxMin, SubsetWeldMap& map)
{
    const uint32_t n = vb->vertexCount;
    SubsetAttribute positions(vb, vb->locked, vb->positionOffset);
    std::vector<SubsetKeyRecord> records(n);
    for (uint32_t v = 0; v < n; ++v)
        records[v] = SubsetKeyRecord{v, (positions.Get3(v) - boxMin).Length()};
    // Once sorted, the records no longer stand in vertex order, so the key of vertex j is looked
    // up here.
    std::vector<float> keyOf(n);
    for (const SubsetKeyRecord& record : records)
        keyOf[record.item] = record.key;
    std::sort(records.begin(), records.end());
    // A vertex merged away earlier can take the group over at its turn: with 0 and 1 equal among
    // three vertices, j = 0 gathers both in 0 and j = 1 moves them to 1. Which one ends up
    // standing for the group does not matter, as they compare equal.
    for (uint32_t j = 0; j + 1 < n; ++j)
    {
        const float key = keyOf[j];
        for (uint32_t i = SubsetFirstInWindow(records, key); i < n && records[i].key < key + kSubsetKeyWindow; ++i)
        {
            const uint32_t c = records[i].item;
            // Skips the vertex itself and those already merged away. Compare has the last word,
            // because an equal distance does not make two vertices equal.
            if (c != j && !map.members[c].empty() && std::fabs(records[i].key - key) < kSubsetKeyWindow &&
                vb->Compare(j, c))
                map.Merge(c, j);
        }
    }
}
} // namespace

bool GFXMeshSubset::RemoveDuplicateVertices()
{
    if (!m_indexBuffer)
        return false;
    if (m_indexBuffer->indexCount <= 2)
        return true;
    // The box is computed before the locks below, as ComputeBoundingBox locks the vertex buffer
    // itself. HasAttributes has checked the indices, so they can address the weld map directly.
    if (!HasAttributes(true, false, false) || !ComputeBoundingBox())
        return false;
    GFXVertexBuffer* vb = m_vertexBuffer;
    GFXIndexBuffer* ib = m_indexBuffer;
    if (!ib->Lock(GFXVertexBuffer::kLockReadWrite, 0, 0, 0))
        return false;
    if (!vb->Lock(GFXVertexBuffer::kLockReadWrite, 0, 0, 0))
    {
        ib->Unlock();
        return false;
    }
    const uint32_t n = vb->vertexCount;
    SubsetWeldMap map(n);
    SubsetWeld(vb, m_box.min, map);
    // Vertices no index refers to any more are dropped; the rest move down.
    std::vector<uint8_t> referenced(n, 0);
    // Example: four vertices, indices 0 1 2 3, and vertices 1 and 2 equal. The targets are 0 2 2
    // 3, vertices 0, 2 and 3 are referenced and move to places 0, 1 and 2, and the indices become
    // 0 1 1 2.
    for (uint32_t i = 0; i < ib->indexCount; ++i)
        referenced[map.target[ib->IndexAt(i)]] = 1;
    std::vector<uint32_t> newPosition(n, 0);
    uint32_t kept = 0;
    for (uint32_t v = 0; v < n; ++v)
    {
        if (!referenced[v])
            continue;
        newPosition[v] = kept;
        // Vertices are visited in rising order and kept never exceeds v, so a copy cannot
        // overwrite a vertex that is still to be moved.
        if (kept != v)
            std::memcpy(vb->locked + kept * vb->stride, vb->locked + v * vb->stride, vb->stride);
        ++kept;
    }
    for (uint32_t i = 0; i < ib->indexCount; ++i)
        SubsetSetIndex(ib, i, newPosition[map.target[ib->IndexAt(i)]]);
    vb->Unlock();
    ib->Unlock();
    vb->Resize(kept);
    ib->Optimize(m_primitiveType == kPrimitiveTriangleList);
    return true;
}

// Writes the blend of base and target into this subset: factor 0 gives base, 1 gives target. The
// shortest of the three buffers sets how many vertices change; the rest stay as they are.
bool GFXMeshSubset::MorphVertices(const GFXMeshSubset* base, const GFXMeshSubset* target, float factor,
                                  bool positions, bool normals, bool tangents, float maxDistance)
{
    if (!base || !target || !m_vertexBuffer || !base->m_vertexBuffer || !target->m_vertexBuffer)
        return false;
    const GFXVertexBuffer* from = base->m_vertexBuffer;
    const GFXVertexBuffer* to = target->m_vertexBuffer;
    for (const GFXVertexBuffer* v : {static_cast<const GFXVertexBuffer*>(m_vertexBuffer), from, to})
    {
        if ((positions && !SubsetHas(v->positionOffset)) || (normals && !SubsetHas(v->normalOffset)))
            return false;
    }
    const uint32_t n = std::min(m_vertexBuffer->vertexCount, std::min(from->vertexCount, to->vertexCount));
    if (!n)
        return true;
    // NaN gives 0, so that no vertex is poisoned.
    factor = factor > 0.0f ? (factor < 1.0f ? factor : 1.0f) : 0.0f;
    // The sources are read from their memory copies, so that a base or
    // target sharing this subset's buffer needs no second lock.
    if ((positions || normals) && m_vertexBuffer->Lock(GFXVertexBuffer::kLockReadWrite, 0, n, 0))
    {
        SubsetAttribute out(m_vertexBuffer, m_vertexBuffer->locked, 0);
        for (uint32_t i = 0; i < n; ++i)
        {
            if (positions)
            {
                const Vector3 a = SubsetAttribute(from, from->memory, from->positionOffset).Get3(i);
                const Vector3 offset = SubsetAttribute(to, to->memory, to->positionOffset).Get3(i) - a;
                Vector3 p = a + offset * factor;
                // A positive maxDistance replaces the factor for positions: each vertex moves
                // straight towards its target by at most that length. With a limit of 2, an offset
                // of length 5 is scaled by 0.4, while one of length 1 reaches the target. Normals
                // and tangents still follow the factor.
                if (maxDistance > 0.0f)
                {
                    const float length = offset.Length();
                    p = length < 1e-6f ? a : (length <= maxDistance ? a + offset : a + offset * (maxDistance / length));
                }
                out.offset = m_vertexBuffer->positionOffset;
                out.Set3(i, p);
            }
            if (normals)
            {
                const Vector3 a = SubsetAttribute(from, from->memory, from->normalOffset).Get3(i);
                const Vector3 b = SubsetAttribute(to, to->memory, to->normalOffset).Get3(i);
                out.offset = m_vertexBuffer->normalOffset;
                // The normal is blended linearly and not brought back to unit length.
                out.Set3(i, a + (b - a) * factor);
            }
        }
        m_vertexBuffer->Unlock();
    }
    GFXVertexBuffer* own = m_tangentBuffer;
    const GFXVertexBuffer* ta = base->m_tangentBuffer;
    const GFXVertexBuffer* tb = target->m_tangentBuffer;
    // Tangents are blended when all three subsets have them in the four-float format and the
    // sources have memory copies; otherwise they are left alone and the answer is still true.
    if (tangents && own && ta && tb && ta->memory && tb->memory && own->format == kSubsetTangentFormat &&
        ta->format == kSubsetTangentFormat && tb->format == kSubsetTangentFormat)
    {
        const uint32_t m = std::min(n, std::min(own->vertexCount, std::min(ta->vertexCount, tb->vertexCount)));
        if (m && own->Lock(GFXVertexBuffer::kLockReadWrite, 0, m, 0))
        {
            for (uint32_t i = 0; i < m; ++i)
            {
                float a[4], b[4], r[4];
                std::memcpy(a, ta->memory + i * ta->stride, sizeof(a));
                std::memcpy(b, tb->memory + i * tb->stride, sizeof(b));
                for (int k = 0; k < 4; ++k)
                    r[k] = a[k] + (b[k] - a[k]) * factor;
                std::memcpy(own->locked + i * own->stride, r, sizeof(r));
            }
            own->Unlock();
        }
    }
    return true;
}

// Makes copies with one vertex per index, next to the indexed buffers rather than in place of them
// as DeindexVertices does. On failure the copies and their bit are dropped together.
bool GFXMeshSubset::BuildExpandedBuffers()
{
    if (!m_vertexBuffer)
    {
        DropExpandedBuffers();
        return false;
    }
    if (!m_indexBuffer)
    {
        // Without an index list the vertices already stand one per corner, so the subset's own
        // buffers are shared instead of copied.
        ReplaceReference(m_expandedVertexBuffer, m_vertexBuffer);
        ReplaceReference(m_expandedTangentBuffer, m_tangentBuffer);
        m_flags |= kFlagExpandedBuffers;
        return true;
    }
    if (!IndicesFitVertices(m_indexBuffer))
    {
        DropExpandedBuffers();
        return false;
    }
    const uint32_t count = m_indexBuffer->indexCount;
    // A buffer of the right size and format is kept, but always refilled, so
    // that it never shows older vertices.
    auto ensure = [count](GFXVertexBuffer*& expanded, const GFXVertexBuffer* model) {
        // An expanded buffer that is the model itself, left from a time without indices, must not
        // be reused: filling it would overwrite the subset's own vertices.
        if (expanded && expanded != model && expanded->vertexCount == count && expanded->format == model->format)
            return true;
        ReplaceReference(expanded, nullptr);
        expanded = SubsetNewVertexBuffer(model, count);
        return expanded != nullptr;
    };
    // A failed creation leaves a slot empty: the bit must not outlive it.
    if (!ensure(m_expandedVertexBuffer, m_vertexBuffer))
    {
        DropExpandedBuffers();
        return false;
    }
    if (!m_tangentBuffer)
        ReplaceReference(m_expandedTangentBuffer, nullptr);
    else if (!ensure(m_expandedTangentBuffer, m_tangentBuffer))
    {
        DropExpandedBuffers();
        return false;
    }
    std::pair<GFXVertexBuffer*, GFXVertexBuffer*> fills[2] = {{m_vertexBuffer, m_expandedVertexBuffer},
                                                              {m_tangentBuffer, m_expandedTangentBuffer}};
    for (auto& fill : fills)
    {
        // The tangent pair is null without tangents, and with no indices there is nothing to copy.
        if (!fill.first || !count)
            continue;
        if (!fill.first->Lock(GFXVertexBuffer::kLockRead, 0, 0, 0))
        {
            DropExpandedBuffers();
            return false;
        }
        if (!fill.second->Lock(GFXVertexBuffer::kLockWrite, 0, 0, 0))
        {
            fill.first->Unlock();
            DropExpandedBuffers();
            return false;
        }
        SubsetExpand(m_indexBuffer, fill.first, fill.second);
        fill.second->Unlock();
        fill.first->Unlock();
    }
    m_flags |= kFlagExpandedBuffers;
    return true;
}

// Starts from the bit being set and clears it at the first degenerate triangle. When positions are
// missing, the indices do not fit or the lock fails, the bit stays set.
void GFXMeshSubset::UpdateDegenerateFlag()
{
    m_flags |= kFlagNoDegenerateTriangle;
    GFXVertexBuffer* vb = m_vertexBuffer;
    if (!HasAttributes(true, false, false) || !vb->Lock(GFXVertexBuffer::kLockRead, 0, 0, 0))
        return;
    SubsetAttribute positions(vb, vb->locked, vb->positionOffset);
    const SubsetTriangles triangles(m_indexBuffer, vb);
    for (uint32_t t = 0; t < triangles.count; t += 3)
    {
        const Vector3 corners[3] = {positions.Get3(triangles.Corner(t)), positions.Get3(triangles.Corner(t + 1)),
                                    positions.Get3(triangles.Corner(t + 2))};
        // The limit is an absolute area, so a right triangle with legs of 0.001, area 5e-7, counts
        // as degenerate as well.
        if (Math::ComputePolygonArea(corners, 3) < 1e-6f)
        {
            m_flags &= ~kFlagNoDegenerateTriangle;
            break;
        }
    }
    vb->Unlock();
}

// An existing tree object is built again in place. If building fails, the tree and its bit go
// together, so the bit tells whether a tree can be used.
bool GFXMeshSubset::CreateCullingTree(uint32_t trianglesPerLeaf)
{
    if (!m_cullingTree)
        m_cullingTree = Memory::New<GFXCullingTree>(kMemCategoryMeshes);
    if (m_cullingTree && m_cullingTree->Build(m_vertexBuffer, m_indexBuffer, trianglesPerLeaf))
    {
        m_flags |= kFlagCullingTree;
        return true;
    }
    Memory::DeleteAndClear(m_cullingTree);
    m_flags &= ~kFlagCullingTree;
    return false;
}

bool GFXMeshSubset::ComputeVertexNormalsByAngle(float degrees)
{
    // NaN smooths nothing.
    float angle = degrees == degrees ? std::floor(degrees) : 0.0f;
    // Rounds to whole degrees with a half going down: 44.5 becomes 44 and 44.6 becomes 45.
    if (degrees - angle > 0.5f)
        angle += 1.0f;
    // So wide an angle joins practically any two faces, so the shared normals are computed
    // directly, without expanding and welding the vertices.
    if (angle >= 179.0f)
        return ComputeSharedVertexNormals();
    // Flat normals come first because the smoothing compares them to find which faces belong
    // together. The factor is pi / 180; an angle of 0 or less leaves the flat normals.
    return ComputeVertexNormals() && SmoothVertexNormalsByAngle(angle * 0.017453292f);
}

} // namespace EngineCore
} // namespace Orrery
