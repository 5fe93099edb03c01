// Static collision geometry of the scene's world: a triangle mesh per mesh
// subset of every collider object, their placement and switches, and the ray
// queries against them. Records are visited in object-id order, so that ties
// between equally near hits resolve the same from run to run.
#include "SceneDynamicsManager.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectColliderAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <ode/ode.h>

#include <cmath>
#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
// What an index buffer of an unknown index size yields for every index.
constexpr uint32_t kColliderBadIndex = 0xFFFFFFFFu;
// dCollide's flag telling that any contact will do.
constexpr int kColliderContactsUnimportant = 0x80000000;

// The type passed to GetAttributes is what makes the unchecked cast hold. A null result passes
// through the cast as null, which DestroyStaticCollisionMeshes and ClearStaticGeometry test for.
ObjectColliderAttributes* ColliderOf(const Object* object)
{
    return static_cast<ObjectColliderAttributes*>(object->GetAttributes(Object::kTypeCollider));
}

// Accepts a null object and one without a shape, giving null for both, so ColliderSurfaceID can
// chain through it without checks of its own.
const GFXMeshInstance* ColliderMeshInstanceOf(const Object* object)
{
    const ObjectAttributes* shape = object ? object->GetAttributes(Object::kTypeShape) : nullptr;
    return shape ? static_cast<const ObjectShapeAttributes*>(shape)->GetMeshInstance() : nullptr;
}

// -1 when the object's shape has no material for the subset.
int32_t ColliderSurfaceID(const Object* object, uint32_t subset)
{
    const GFXMeshInstance* instance = ColliderMeshInstanceOf(object);
    const GFXMaterial* material = instance ? instance->GetSubsetMaterial(subset) : nullptr;
    return material ? material->GetSurfaceID() : -1;
}

// A strict order by object id, then serial number, then subset index: id 4, serial 1, subset 2
// comes before id 4, serial 2, subset 0. AddColliderGeom keeps m_colliderOrder sorted by it, and
// the ray queries get their tie-breaking from that.
bool ColliderSortsBefore(const SceneDynamicsManager::ODEStaticGeom& a, const SceneDynamicsManager::ODEStaticGeom& b)
{
    if (a.objectID != b.objectID)
        return a.objectID < b.objectID;
    if (a.objectSerial != b.objectSerial)
        return a.objectSerial < b.objectSerial;
    return a.index < b.index;
}

// Both boxes use the library's layout of min x, max x, min y, max y, min z, max z. Spans 0 to 1
// and 1 to 2 on an axis still overlap, because 1 <= 1. This matters for a ray along an axis, whose
// box has no thickness in the other two.
bool ColliderBoxesOverlap(const dReal* a, const dReal* b)
{
    // Touching counts.
    return a[0] <= b[1] && b[0] <= a[1] && a[2] <= b[3] && b[2] <= a[3] && a[4] <= b[5] && b[4] <= a[5];
}

// Copies the subset's positions (scaled) and indices; false when the subset
// cannot be read.
bool ReadColliderSubset(GFXMeshSubset* subset, const Vector3& scale, Array<Vector3, kMemCategoryDynamics>& vertices,
                        Array<uint32_t, kMemCategoryDynamics>& indices)
{
    GFXVertexBuffer* vb = subset->GetVertexBuffer();
    // The whole position has to lie within one vertex: with an offset of 12 and 12 bytes of
    // position, a stride of 20 is refused because 24 > 20. Otherwise the copy for the last vertex
    // would read past the buffer.
    if (!vb || vb->vertexCount == 0 || !GFXVertexBuffer::HasAttribute(vb->positionOffset) ||
        static_cast<uint32_t>(vb->positionOffset) + sizeof(Vector3) > vb->stride)
        return false;
    if (!vb->Lock(GFXVertexBuffer::kLockRead, 0, 0, 0))
        return false;
    // From here on a failure is carried in ok instead of returning, so that the unlocks below
    // still run.
    bool ok = vertices.AddEmpty(vb->vertexCount, false) >= 0;
    for (uint32_t i = 0; ok && i < vb->vertexCount; ++i)
    {
        float p[3];
        // Copied bytewise because offset and stride come from the vertex format and need not leave
        // the floats aligned.
        std::memcpy(p, vb->locked + i * vb->stride + vb->positionOffset, sizeof(p));
        vertices[i] = Vector3(p[0] * scale.x, p[1] * scale.y, p[2] * scale.z);
    }
    GFXIndexBuffer* ib = subset->GetIndexBuffer();
    if (ok && ib && ib->indexCount && ib->Lock(GFXIndexBuffer::kLockRead, 0, 0, 0))
    {
        ok = indices.AddEmpty(ib->indexCount, false) >= 0;
        for (uint32_t i = 0; ok && i < ib->indexCount; ++i)
        {
            // Indices are widened to 32 bits whatever their stored size. An unknown size gives
            // kColliderBadIndex throughout, which BuildSubsetGeom's range test then rejects, so
            // such a subset ends up with no geometry.
            if (ib->indexSize == 2)
            {
                uint16_t v;
                std::memcpy(&v, ib->locked + i * 2, 2);
                indices[i] = v;
            }
            else if (ib->indexSize == 4)
                std::memcpy(&indices[i], ib->locked + i * 4, 4);
            else
                indices[i] = kColliderBadIndex;
        }
        ib->Unlock();
    }
    else if (ok)
    {
        // Without indices the vertices are taken in their stored order: six vertices give 0 to 5,
        // which are the triangles 0 1 2 and 3 4 5.
        ok = indices.AddEmpty(vb->vertexCount, false) >= 0;
        for (uint32_t i = 0; ok && i < vb->vertexCount; ++i)
            indices[i] = i;
    }
    vb->Unlock();
    return ok;
}

// The nearest hit of the segment among count records (at(i) gives one) that
// accept takes; null without one. The ray is put back afterwards.
template <typename At, typename Accept>
const SceneDynamicsManager::ODEStaticGeom* CastRayOverStaticGeoms(dxGeom* ray, const Vector3& from, const Vector3& to,
                                                                  uint32_t count, At at, Accept accept, Vector3& point,
                                                                  Vector3& normal, float& distance)
{
    // point, normal and distance are written only when a hit is accepted, so on a null result the
    // caller's values are left as they were.
    if (!ray || count == 0)
        return nullptr;
    const Vector3 segment = to - from;
    const float length = segment.Length();
    // Written as a negated comparison so that a NaN length is turned away along with a too short
    // one; the second test catches infinite lengths.
    if (!(length > 1e-6f) || !std::isfinite(length))
        return nullptr;
    const Vector3 direction = segment.LengthSquared() <= 1e-10f ? Vector3() : segment * (1.0f / length);
    dGeomRaySet(ray, from.x, from.y, from.z, direction.x, direction.y, direction.z);
    dGeomRaySetLength(ray, length);
    dReal rayBox[6];
    dGeomGetAABB(ray, rayBox);
    // These modes stay set on the shared ray, and RayCastAnyCollider sets the first two the other
    // way round, so each query has to set all three. Closest hit is needed here because only one
    // contact per mesh is asked for, and it must be the nearest.
    dGeomRaySetClosestHit(ray, 1);
    dGeomRaySetFirstContact(ray, 0);
    dGeomRaySetBackfaceCull(ray, 0);
    const SceneDynamicsManager::ODEStaticGeom* hit = nullptr;
    // Starting at the full length means a hit has to lie strictly before the end point.
    double nearest = length;
    for (uint32_t i = 0; i < count; ++i)
    {
        const SceneDynamicsManager::ODEStaticGeom& record = *at(i);
        if (!accept(record))
            continue;
        dReal box[6];
        // dCollide is called directly on each pair, without the space's own culling, so this cheap
        // box test is what spares the mesh test for far-off geometry.
        dGeomGetAABB(record.geometry, box);
        if (!ColliderBoxesOverlap(rayBox, box))
            continue;
        dContactGeom contact;
        // For a ray, the contact's depth is the distance from its start to the hit. The strict
        // comparison keeps the earlier record on a tie: with two hits at 2.5, the second is not
        // less than 2.5 and is passed over.
        if (dCollide(ray, record.geometry, 1, &contact, sizeof(contact)) < 1 || !(contact.depth < nearest))
            continue;
        hit = &record;
        nearest = contact.depth;
        point = Vector3(static_cast<float>(contact.pos[0]), static_cast<float>(contact.pos[1]),
                        static_cast<float>(contact.pos[2]));
        normal = Vector3(static_cast<float>(contact.normal[0]), static_cast<float>(contact.normal[1]),
                         static_cast<float>(contact.normal[2]));
        distance = static_cast<float>(contact.depth);
    }
    // The ray is parked at the origin with zero length, so that it does not keep reaching through
    // the scene between queries.
    dGeomRaySet(ray, 0, 0, 0, 0, 0, 1);
    dGeomRaySetLength(ray, 0);
    return hit;
}
} // namespace

// Also takes half-built records, hence the null tests. The order matters: the geometry refers to
// the mesh data, and the mesh data points into the record's vertex and index arrays, so the record
// goes last. The reference on record->object is not dropped here; whoever calls this has to
// release it.
void SceneDynamicsManager::FreeStaticGeom(ODEStaticGeom* record)
{
    if (record->geometry)
    {
        dGeomTriMeshClearTCCache(record->geometry);
        dGeomDestroy(record->geometry);
    }
    if (record->triMeshData)
        dGeomTriMeshDataDestroy(record->triMeshData);
    Memory::Delete(record);
}

void SceneDynamicsManager::PlaceStaticGeom(const ODEStaticGeom& record) const
{
    // Terrain records carry no object; their position is set once when they are built.
    if (!record.object)
        return;
    const Transform& transform = record.object->GetTransform();
    Vector3 position;
    Quaternion rotation;
    transform.GetGlobalTranslation(position);
    transform.GetGlobalRotation(rotation);
    // Only position and rotation are set. The scale is already baked into the vertices, so a
    // changed scale needs a rebuild through BuildStaticCollisionMesh.
    dGeomSetPosition(record.geometry, position.x, position.y, position.z);
    // The engine turns by q* v q, the library by q v q*.
    dQuaternion q = {-rotation.w, rotation.x, rotation.y, rotation.z};
    // The library's order is w first. Negating w alone gives the conjugate up to sign, and a
    // quaternion and its negative are the same rotation: w 0.7071, y 0.7071 becomes (-0.7071, 0,
    // 0.7071, 0), which turns the same way as (0.7071, 0, -0.7071, 0).
    dGeomSetQuaternion(record.geometry, q);
}

// Returns a placed record that holds one reference on the object, or null with no reference taken.
// The object must have a mesh instance with a mesh, and the index must be below the subset count;
// BuildStaticCollisionMesh checks both. The caller still has to register the record with
// AddColliderGeom.
SceneDynamicsManager::ODEStaticGeom* SceneDynamicsManager::BuildSubsetGeom(Object* object, uint32_t subsetIndex,
                                                                           const Vector3& scale)
{
    const GFXMesh* mesh = ColliderMeshInstanceOf(object)->GetMesh();
    GFXMeshSubset* subset = mesh->GetSubsetAt(subsetIndex);
    if (subset->GetPrimitiveType() != GFXMeshSubset::kPrimitiveTriangleList)
    {
        Log::Warning(kLogCategoryDebug, "Cannot build collision mesh from non triangle mesh primitives");
        return nullptr;
    }
    Array<Vector3, kMemCategoryDynamics> vertices;
    Array<uint32_t, kMemCategoryDynamics> indices;
    if (!ReadColliderSubset(subset, scale, vertices, indices))
        return nullptr;
    // The library reads whatever an index names: triangles that reach past
    // the vertices (or a partial one at the end) go.
    const uint32_t vertexCount = vertices.GetCount();
    // Whole triangles only: 8 indices give 2 triangles, and the last 2 indices are dropped.
    const uint32_t triangleCount = indices.GetCount() / 3;
    Array<int32_t, kMemCategoryDynamics> kept;
    // Room for every triangle is asked for up front and a failure ends the build here, because the
    // results of the Add calls in the loop are not looked at.
    if (triangleCount && !kept.Grow(triangleCount * 3))
        return nullptr;
    // A subset flagged as having no degenerate triangles skips the area test, which saves
    // computing an area per triangle. The range test still applies to it.
    const bool checkArea = (subset->GetFlags() & GFXMeshSubset::kFlagNoDegenerateTriangle) == 0;
    int32_t outOfRange = 0, nullArea = 0;
    for (uint32_t t = 0; t < triangleCount; ++t)
    {
        const uint32_t* tri = &indices[t * 3];
        // Must come before the corners are read, since those lines index the vertex array. It also
        // catches kColliderBadIndex, which is at least as large as any 32-bit vertex count.
        if (tri[0] >= vertexCount || tri[1] >= vertexCount || tri[2] >= vertexCount)
        {
            ++outOfRange;
            continue;
        }
        const Vector3 corners[3] = {vertices[tri[0]], vertices[tri[1]], vertices[tri[2]]};
        if (checkArea && Math::ComputePolygonArea(corners, 3) < kNullTriangleArea)
        {
            ++nullArea;
            continue;
        }
        for (int i = 0; i < 3; ++i)
            kept.Add(static_cast<int32_t>(tri[i]));
    }
    const char* meshName = mesh->GetName().GetBuffer();
    if (outOfRange)
        Log::WarningF(kLogCategoryNone, "%d polygon(s) with out of range indices in collision mesh '%s' : ignored.",
                      outOfRange, meshName);
    if (nullArea)
        Log::WarningF(kLogCategoryNone, "%d null area polygon(s) detected in collision mesh '%s' : ignored.", nullArea,
                      meshName);
    if (vertices.GetCount() == 0 || kept.GetCount() == 0)
        return nullptr;

    ODEStaticGeom* record = Memory::New<ODEStaticGeom>(kMemCategoryDynamics);
    if (!record)
        return nullptr;
    record->triMeshData = dGeomTriMeshDataCreate();
    // The library keeps pointers to the arrays it is given and does not copy them. The data
    // therefore moves from the locals into the record, and the record's arrays must not be resized
    // while the mesh data exists.
    if (!record->triMeshData || !record->vertices.Copy(vertices) || !record->indices.Copy(kept))
    {
        FreeStaticGeom(record);
        return nullptr;
    }
    record->index = subsetIndex;
    record->objectID = object->GetID();
    record->objectSerial = object->GetSerialNumber();
    // The counts are of vertices and of indices, not triangles; the last argument is the byte step
    // from one triangle to the next, 12 for three 32-bit indices.
    dGeomTriMeshDataBuildSingle(record->triMeshData, record->vertices.GetItems(), sizeof(Vector3),
                                static_cast<int>(record->vertices.GetCount()), record->indices.GetItems(),
                                static_cast<int>(record->indices.GetCount()), 3 * sizeof(int32_t));
    record->geometry = dCreateTriMesh(m_space, record->triMeshData, nullptr, nullptr, nullptr);
    if (!record->geometry)
    {
        FreeStaticGeom(record);
        return nullptr;
    }
    // The reference is taken only after the last step that can fail, so the failure paths above
    // have nothing to release.
    object->AddRef();
    record->object = object;
    PlaceStaticGeom(*record);
    dGeomSetData(record->geometry, object);
    return record;
}

// Keeps two containers in step: the sorted list that queries walk and the map that finds a record
// by its key. Either both hold the record on return or, on false, neither does.
bool SceneDynamicsManager::AddColliderGeom(ODEStaticGeom* record)
{
    uint32_t at = m_colliderOrder.GetCount();
    // Searches from the back, so a record that sorts last is appended after one comparison. With
    // ids 3, 5 and 9 in the list, id 7 passes 9, stops at 5 and goes in at position 2.
    while (at > 0 && ColliderSortsBefore(*record, *m_colliderOrder[at - 1]))
        --at;
    if (!m_colliderOrder.InsertAt(at, record))
        return false;
    if (m_colliderGeoms.Add(record, record))
        return true;
    m_colliderOrder.RemoveAt(at);
    return false;
}

// Takes the record out of both containers but does not free it or release its object.
// BuildStaticCollisionMesh also calls it for a record AddColliderGeom has refused, in which case
// the scan finds nothing.
void SceneDynamicsManager::RemoveColliderGeom(ODEStaticGeom* record)
{
    m_colliderGeoms.Remove(record);
    for (uint32_t i = 0; i < m_colliderOrder.GetCount(); ++i)
    {
        if (m_colliderOrder[i] == record)
        {
            m_colliderOrder.RemoveAt(i);
            break;
        }
    }
}

void SceneDynamicsManager::BuildStaticCollisionMesh(Object* object)
{
    const uint32_t needed = Object::kTypeShape | Object::kTypeCollider;
    if (!object || (object->GetTypeMask() & needed) != needed)
        return;
    ObjectColliderAttributes* collider = ColliderOf(object);
    // Comes before the lock because DestroyStaticCollisionMeshes takes the same mutex itself. It
    // also comes before the mesh test, so an object that has lost its mesh loses its old geometry
    // too.
    if (collider->GetStaticGeomKeyCount() != 0)
        DestroyStaticCollisionMeshes(object);
    const GFXMeshInstance* instance = ColliderMeshInstanceOf(object);
    const GFXMesh* mesh = instance ? instance->GetMesh() : nullptr;
    if (!mesh || !m_space)
        return;
    MutexLock lock(m_colliderGeomsMutex);
    // A unit vector is taken through the object's transform to get the factors that
    // ReadColliderSubset multiplies into each vertex.
    Vector3 scale(1.0f, 1.0f, 1.0f);
    object->GetTransform().LocalToGlobal(scale, false, false, true, false);
    for (uint32_t i = 0; i < mesh->GetSubsetCount(); ++i)
    {
        ODEStaticGeom* record = BuildSubsetGeom(object, i, scale);
        // A subset that cannot be built is skipped, and the object still collides with its others.
        if (!record)
            continue;
        // The record's address serves as its key. Later calls look the key up in m_colliderGeoms
        // before using it, so a key whose record is gone is not followed.
        const uintptr_t key = reinterpret_cast<uintptr_t>(record);
        // The collider is given the key only once the scene has the record. If either step fails
        // the record is undone completely, including the reference BuildSubsetGeom took.
        if (!AddColliderGeom(record) || !collider->AddStaticGeomKey(key))
        {
            RemoveColliderGeom(record);
            object->Release();
            FreeStaticGeom(record);
        }
    }
}

void SceneDynamicsManager::DestroyStaticCollisionMeshes(Object* object)
{
    ObjectColliderAttributes* collider = object ? ColliderOf(object) : nullptr;
    if (!collider)
        return;
    MutexLock lock(m_colliderGeomsMutex);
    // The records' references may be the last ones.
    object->AddRef();
    // The first key is taken each time because the loop body removes it, which moves the next one
    // up.
    while (collider->GetStaticGeomKeyCount() != 0)
    {
        const uintptr_t key = collider->GetStaticGeomKeyAt(0);
        uint32_t index;
        const bool listed = m_colliderGeoms.SearchIndex(reinterpret_cast<const void*>(key), index);
        if (listed)
        {
            ODEStaticGeom* record = m_colliderGeoms.GetValueAt(index);
            RemoveColliderGeom(record);
            FreeStaticGeom(record);
        }
        // Done for unlisted keys as well, or the loop would meet the same key forever. Only a
        // listed record held a reference, so only then is one released.
        collider->RemoveStaticGeomKey(key);
        if (listed)
            object->Release();
    }
    // The mutex is let go before the last release, since that release may destroy the object
    // together with its collider.
    lock.Unlock();
    object->Release();
}

// Expects m_colliderGeomsMutex to be held, as records are freed under it; the returned pointer is
// good only until it is unlocked.
const SceneDynamicsManager::ODEStaticGeom* SceneDynamicsManager::FindColliderGeom(uintptr_t key) const
{
    uint32_t index;
    return m_colliderGeoms.SearchIndex(reinterpret_cast<const void*>(key), index) ? m_colliderGeoms.GetValueAt(index)
                                                                                  : nullptr;
}

void SceneDynamicsManager::UpdateStaticGeomTransform(uintptr_t key)
{
    MutexLock lock(m_colliderGeomsMutex);
    if (const ODEStaticGeom* record = FindColliderGeom(key))
        PlaceStaticGeom(*record);
}

// A disabled record stays in the list and the map and keeps its key, so enabling it again needs no
// rebuild. The collider ray queries pass over it by asking dGeomIsEnabled.
void SceneDynamicsManager::EnableStaticGeom(uintptr_t key, bool enable)
{
    MutexLock lock(m_colliderGeomsMutex);
    if (const ODEStaticGeom* record = FindColliderGeom(key))
        enable ? dGeomEnable(record->geometry) : dGeomDisable(record->geometry);
}

void SceneDynamicsManager::DestroyTerrainChunkCollisionMesh(uint32_t chunkIndex)
{
    MutexLock lock(m_terrainChunkGeomsMutex);
    uint32_t index;
    if (!m_terrainChunkGeoms.SearchIndex(chunkIndex, index))
        return;
    // The map entry points to freed memory until the next line removes it; the mutex keeps other
    // threads from finding it in between.
    FreeStaticGeom(m_terrainChunkGeoms.GetValueAt(index));
    m_terrainChunkGeoms.RemoveAt(index);
}

void SceneDynamicsManager::BuildTerrainChunkCollisionMesh(uint32_t chunkIndex)
{
    const Terrain* terrain = m_scene ? m_scene->GetTerrain() : nullptr;
    if (!terrain || !(terrain->GetFlags() & Terrain::kFlagCollisionMeshes) || chunkIndex >= terrain->GetChunkCount())
        return;
    // The chunk's old mesh goes first, and this call takes the terrain mutex itself, so it stands
    // before the lock below. If the rebuild then fails, the chunk is left without a mesh.
    DestroyTerrainChunkCollisionMesh(chunkIndex);
    const TerrainChunk& chunk = terrain->GetChunkAt(chunkIndex);
    const TerrainGeometryMap& map = chunk.GetGeometryMap();
    // The number of height samples along one side; at least two are needed to span a cell.
    const uint32_t n = map.GetSize();
    if (n < 2 || !m_space)
        return;
    MutexLock lock(m_terrainChunkGeomsMutex);
    ODEStaticGeom* record = Memory::New<ODEStaticGeom>(kMemCategoryDynamics);
    if (!record)
        return;
    // The cell stays a float: a whole number would be 0 for a chunk
    // narrower than N - 1 (a mesh collapsed to a line) and miss the drawn
    // terrain for fractional sizes.
    const float cell = std::fabs(chunk.GetBox().max.x - chunk.GetBox().min.x) / static_cast<float>(n - 1);
    // Vertices are relative to the chunk's position. With 33 samples across 64 units the cell is 2
    // and the base is -2 * 16 = -32, so the last sample lands on +32.
    const float base = -cell * static_cast<float>((n - 1) / 2);
    // Two triangles of three indices per quad: 3 samples a side give 9 vertices, 4 quads and 24
    // indices.
    const uint32_t quads = (n - 1) * (n - 1);
    record->triMeshData = dGeomTriMeshDataCreate();
    if (!record->triMeshData || record->vertices.AddEmpty(n * n, false) < 0 ||
        record->indices.AddEmpty(quads * 6, false) < 0)
    {
        FreeStaticGeom(record);
        return;
    }
    for (uint32_t i = 0; i < n; ++i)
    {
        // Here j runs along x and i along z, while the height map is indexed with the two swapped.
        // For n = 3, vertex 5 has i = 1 and j = 2, lies at x = base + 2 cells and z = base + 1
        // cell, and takes sample 1 + 2 * 3 = 7.
        for (uint32_t j = 0; j < n; ++j)
            record->vertices[i * n + j] = Vector3(base + static_cast<float>(j) * cell,
                                                  map.GetSample(i + j * n).height, base + static_cast<float>(i) * cell);
    }
    uint32_t k = 0;
    for (uint32_t r = 0; r + 1 < n; ++r)
    {
        for (uint32_t c = 0; c + 1 < n; ++c)
        {
            // The quad's corners are a, a + 1 one step along x, and a + n one step along z. For n
            // = 3, r = 1, c = 0 this gives a = 1 and the triangles 1 5 2 and 5 1 4. Both share the
            // diagonal 1 to 5 and are wound alike, facing up on flat ground.
            const int32_t a = static_cast<int32_t>(r + n * c), row = static_cast<int32_t>(n);
            const int32_t triangles[6] = {a, a + row + 1, a + 1, a + row + 1, a, a + row};
            for (int32_t index : triangles)
                record->indices[k++] = index;
        }
    }
    record->index = chunkIndex;
    dGeomTriMeshDataBuildSingle(record->triMeshData, record->vertices.GetItems(), sizeof(Vector3),
                                static_cast<int>(record->vertices.GetCount()), record->indices.GetItems(),
                                static_cast<int>(record->indices.GetCount()), 3 * sizeof(int32_t));
    record->geometry = dCreateTriMesh(m_space, record->triMeshData, nullptr, nullptr, nullptr);
    // If the map does not take the record, freeing it also destroys the geometry already created
    // in the space.
    if (!record->geometry || !m_terrainChunkGeoms.Add(chunkIndex, record))
    {
        FreeStaticGeom(record);
        return;
    }
    const Vector3 position = chunk.GetPosition();
    dGeomSetPosition(record->geometry, position.x, position.y, position.z);
}

const SceneDynamicsManager::ODEStaticGeom* SceneDynamicsManager::FindTerrainChunkGeom(uint32_t chunkIndex) const
{
    uint32_t index;
    return m_terrainChunkGeoms.SearchIndex(chunkIndex, index) ? m_terrainChunkGeoms.GetValueAt(index) : nullptr;
}

bool SceneDynamicsManager::RayCastFirstTerrainChunk(const Vector3& from, const Vector3& to, uint32_t& chunkIndex,
                                                    Vector3& point, Vector3& normal, float& distance,
                                                    uint8_t& surfaceID)
{
    // The terrain mutex is taken first and the collider mutex second; code that needs both has to
    // keep this order to avoid a deadlock.
    MutexLock lock(m_terrainChunkGeomsMutex);
    // The ray is shared with the collider queries.
    MutexLock rayLock(m_colliderGeomsMutex);
    auto at = [this](uint32_t i) { return m_terrainChunkGeoms.GetValueAt(i); };
    auto accept = [](const ODEStaticGeom&) { return true; };
    const ODEStaticGeom* hit = CastRayOverStaticGeoms(m_rayGeom, from, to, m_terrainChunkGeoms.GetCount(), at, accept,
                                                      point, normal, distance);
    if (!hit)
        return false;
    // In a terrain record the index is the chunk's number, where in a collider record it is the
    // mesh subset.
    chunkIndex = hit->index;
    surfaceID = 0;
    return true;
}

void SceneDynamicsManager::ClearStaticGeometry()
{
    // Collider attributes normally took theirs away before; what is left
    // would keep its object alive for good. The references go after the
    // mutex does: a last one destroys the object and its collider.
    Array<Object*, kMemCategoryDynamics> owners;
    {
        MutexLock lock(m_colliderGeomsMutex);
        if (m_colliderOrder.GetCount() != 0)
            owners.Grow(m_colliderOrder.GetCount());
        for (uint32_t i = 0; i < m_colliderOrder.GetCount(); ++i)
        {
            ODEStaticGeom* record = m_colliderOrder[i];
            if (Object* object = record->object)
            {
                // The collider must forget the key, since it is the address of a record about to
                // be freed.
                if (ObjectColliderAttributes* collider = ColliderOf(object))
                    collider->RemoveStaticGeomKey(reinterpret_cast<uintptr_t>(record));
                // If the reference cannot be put aside, it is dropped at once under the mutex so
                // that it does not leak.
                if (owners.Add(object) < 0)
                    object->Release();
            }
            FreeStaticGeom(record);
        }
        m_colliderOrder.RemoveAll();
        m_colliderGeoms.RemoveAll();
    }
    // There is one entry per record, not per object: an object with three subsets is listed three
    // times and released three times.
    for (uint32_t i = 0; i < owners.GetCount(); ++i)
        owners[i]->Release();
    while (m_terrainChunkGeoms.GetCount() != 0)
        DestroyTerrainChunkCollisionMesh(m_terrainChunkGeoms.GetKeyAt(0));
    m_terrainChunkGeoms.RemoveAll();
}

// Ray queries ------------------------------------------------------------------

void SceneDynamicsManager::ResetRay()
{
    // The same parked state that CastRayOverStaticGeoms leaves behind: at the origin, along +z,
    // with zero length.
    dGeomRaySet(m_rayGeom, 0, 0, 0, 0, 0, 1);
    dGeomRaySetLength(m_rayGeom, 0);
}

// The caller must hold m_colliderGeomsMutex, as the two queries below do, because this moves the
// shared ray and walks m_colliderOrder. A negative surfaceID accepts every surface.
bool SceneDynamicsManager::RayCastNearest(const Vector3& from, const Vector3& to, int32_t surfaceID, Object*& object,
                                          Vector3& point, Vector3& normal, float& distance, uint32_t& subset)
{
    auto at = [this](uint32_t i) { return m_colliderOrder[i]; };
    auto accept = [surfaceID](const ODEStaticGeom& record) {
        // A subset without a material has surface -1, so it is found when no surface is asked for
        // but matches no specific one.
        return dGeomIsEnabled(record.geometry) &&
               (surfaceID < 0 || ColliderSurfaceID(record.object, record.index) == surfaceID);
    };
    const ODEStaticGeom* hit =
        CastRayOverStaticGeoms(m_rayGeom, from, to, m_colliderOrder.GetCount(), at, accept, point, normal, distance);
    if (!hit)
        return false;
    // No reference is added for the caller.
    object = hit->object;
    subset = hit->index;
    return true;
}

bool SceneDynamicsManager::RayCastFirstCollider(const Vector3& from, const Vector3& to, Object*& object,
                                                Vector3& point, Vector3& normal, float& distance, uint8_t& surfaceID)
{
    MutexLock lock(m_colliderGeomsMutex);
    uint32_t subset = 0;
    if (!RayCastNearest(from, to, -1, object, point, normal, distance, subset))
        return false;
    const int32_t id = ColliderSurfaceID(object, subset);
    // The result is unsigned, so a subset without a material is reported as surface 0, the same
    // value a material with id 0 gives.
    surfaceID = id < 0 ? 0 : static_cast<uint8_t>(id);
    return true;
}

bool SceneDynamicsManager::RayCastFirstColliderWithSurfaceID(const Vector3& from, const Vector3& to, Object*& object,
                                                             Vector3& point, Vector3& normal, float& distance,
                                                             uint8_t surfaceID)
{
    MutexLock lock(m_colliderGeomsMutex);
    uint32_t subset = 0;
    // The unsigned id widens to 0 to 255 and so cannot become the negative "any surface" value;
    // surface 0 is a real filter here.
    return RayCastNearest(from, to, surfaceID, object, point, normal, distance, subset);
}

// Answers only whether something is in the way. The search ends at the first record hit in list
// order, so the normal belongs to that record and not necessarily to the nearest one.
bool SceneDynamicsManager::RayCastAnyCollider(const Vector3& origin, const Vector3& direction, float length,
                                              Vector3& normal)
{
    if (!m_rayGeom || !(length > 0.0f) || !std::isfinite(length))
        return false;
    bool hit = false;
    // The ray and its box are the same for every collider: set once.
    dGeomRaySet(m_rayGeom, origin.x, origin.y, origin.z, direction.x, direction.y, direction.z);
    dGeomRaySetLength(m_rayGeom, length);
    dGeomRaySetClosestHit(m_rayGeom, 0);
    dGeomRaySetFirstContact(m_rayGeom, 1);
    dGeomRaySetBackfaceCull(m_rayGeom, 0);
    dReal rayBox[6];
    dGeomGetAABB(m_rayGeom, rayBox);
    for (uint32_t i = 0; i < m_colliderOrder.GetCount() && !hit; ++i)
    {
        const ODEStaticGeom& record = *m_colliderOrder[i];
        if (!dGeomIsEnabled(record.geometry))
            continue;
        dReal box[6];
        dGeomGetAABB(record.geometry, box);
        if (!ColliderBoxesOverlap(rayBox, box))
            continue;
        dContactGeom contact;
        // The low 16 bits of the flags hold the number of contacts wanted, here 1, and the high
        // bit is the hint that any contact will do.
        if (dCollide(m_rayGeom, record.geometry, kColliderContactsUnimportant | 1, &contact, sizeof(contact)) > 0)
        {
            hit = true;
            normal = Vector3(static_cast<float>(contact.normal[0]), static_cast<float>(contact.normal[1]),
                             static_cast<float>(contact.normal[2]));
        }
    }
    ResetRay();
    return hit;
}

} // namespace EngineCore
} // namespace Orrery
