/*
 * Lets scripts build and edit meshes: their subsets, vertex and index buffers, single elements,
 * bounds, normals, tangents and morphs. A Lua binding resolves its mesh handle, reads its other
 * arguments and calls the MeshAPI function that does the work. A null mesh or a subset out of
 * range becomes a null pointer in the small lookup helpers, and the MeshAPI functions answer it
 * with false, zero or no action. Elements and index values are reached through a buffer's lock, so
 * a script creates a buffer, locks it, reads or writes, and then unlocks it. Changes to bounds are
 * also passed on to the scenes that the game's users are in.
 */
#include "AIScriptAPI_Mesh.h"

#include "AIScriptAPIBinding.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scripting/LuaStackCheck.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <lua.h>

#include <cstring>

namespace Orrery {
namespace EngineCore {

using namespace AIScriptAPIBinding;

namespace MeshAPI {

namespace {
// Run-time buffers hold position, normal and texture coordinates.
const uint8_t kScriptVertexFormat = 1;
} // namespace

// The range check that the subset functions share: with 3 subsets, 0 to 2 are found and 3 gives
// null. The mesh is const but the subset returned is not, which is why functions that take a const
// mesh can still change buffers. Those that change the mesh's own subset list or bounds take it
// non-const.
GFXMeshSubset* SubsetOf(const GFXMesh* mesh, uint32_t subset)
{
    return mesh && subset < mesh->GetSubsetCount() ? mesh->GetSubsetAt(subset) : nullptr;
}

// Null has two causes, no such subset or a subset that has no vertex buffer, and callers treat
// both alike.
GFXVertexBuffer* VertexBufferOf(const GFXMesh* mesh, uint32_t subset)
{
    const GFXMeshSubset* at = SubsetOf(mesh, subset);
    return at ? at->GetVertexBuffer() : nullptr;
}

// Each level of detail has an index buffer of its own, while the vertex buffer is found without a
// level and so serves them all.
GFXIndexBuffer* IndexBufferOf(const GFXMesh* mesh, uint32_t subset, uint32_t level)
{
    const GFXMeshSubset* at = SubsetOf(mesh, subset);
    return at ? at->GetIndexBufferOfLevel(level) : nullptr;
}

// ---------------------------------------------------------------------------
// Subsets and their buffers

uint32_t GetSubsetCount(const GFXMesh* mesh) { return mesh ? mesh->GetSubsetCount() : 0; }

uint32_t GetSubsetVertexCount(const GFXMesh* mesh, uint32_t subset)
{
    const GFXVertexBuffer* vertices = VertexBufferOf(mesh, subset);
    // Zero does not tell a script whether the subset is missing, has no buffer or has an empty
    // one.
    return vertices ? vertices->vertexCount : 0;
}

uint32_t GetSubsetIndexCount(const GFXMesh* mesh, uint32_t subset, uint32_t level)
{
    const GFXIndexBuffer* indices = IndexBufferOf(mesh, subset, level);
    return indices ? indices->indexCount : 0;
}

uint32_t GetSubsetLODCount(const GFXMesh* mesh, uint32_t subset)
{
    const GFXMeshSubset* at = SubsetOf(mesh, subset);
    // The main index buffer counts as one level and the active LODs come on top: with two active
    // LODs the answer is 3. Without the main buffer it is 0, whatever LODs there are.
    return at && at->GetIndexBuffer() ? 1 + at->GetActiveLODCount() : 0;
}

bool AddSubset(GFXMesh* mesh) { return mesh && mesh->AddSubset(); }

void RemoveSubset(GFXMesh* mesh, uint32_t subset)
{
    if (mesh)
        mesh->RemoveSubset(subset);
}

bool CreateSubsetVertexBuffer(const GFXMesh* mesh, uint32_t subset, uint32_t count)
{
    GFXMeshSubset* at = SubsetOf(mesh, subset);
    // A script chooses only the vertex count; the format is the same for each buffer made here.
    return at && at->CreateVertexBuffer(kScriptVertexFormat, count);
}

void DestroySubsetVertexBuffer(const GFXMesh* mesh, uint32_t subset)
{
    // Nothing is deleted here: the subset is given null in place of its buffer, and what becomes
    // of the old one is the subset's business.
    if (GFXMeshSubset* at = SubsetOf(mesh, subset))
        at->SetVertexBuffer(nullptr);
}

// Level 0 gives 1, level 1 gives 0.5 and level 3 gives 0.25. Adding 1 keeps level 0 from dividing
// by zero, and doing it after the conversion to float keeps the largest level from wrapping to 0.
float DefaultLODThreshold(uint32_t level) { return 1.0f / (static_cast<float>(level) + 1.0f); }

bool CreateSubsetIndexBuffer(const GFXMesh* mesh, uint32_t subset, uint32_t level, uint32_t count, bool wide,
                             float threshold)
{
    GFXMeshSubset* at = SubsetOf(mesh, subset);
    // The second argument is the size of one index in bytes. Two bytes reach vertex numbers up to
    // 65,535, so a subset of 70,000 vertices needs wide indices.
    return at && at->CreateIndexBufferOfLevel(level, wide ? 4 : 2, count, threshold);
}

void DestroySubsetIndexBuffer(const GFXMesh* mesh, uint32_t subset, uint32_t level)
{
    if (GFXMeshSubset* at = SubsetOf(mesh, subset))
        at->RemoveIndexBufferOfLevel(level);
}

void DestroySubsetIndexBuffers(const GFXMesh* mesh, uint32_t subset, bool rebuildVertices)
{
    if (GFXMeshSubset* at = SubsetOf(mesh, subset))
        at->RemoveIndexBuffers(rebuildVertices);
}

// ---------------------------------------------------------------------------
// Locks and usage

bool LockSubsetVertexBuffer(const GFXMesh* mesh, uint32_t subset, uint32_t mode)
{
    GFXVertexBuffer* vertices = VertexBufferOf(mesh, subset);
    // Only the low 8 bits of the mode are kept, so 257 locks as 1. The element functions further
    // down work through this lock and report failure when they cannot reach the vertex.
    return vertices && vertices->Lock(static_cast<uint8_t>(mode), 0, 0, 0);
}

void UnlockSubsetVertexBuffer(const GFXMesh* mesh, uint32_t subset)
{
    if (GFXVertexBuffer* vertices = VertexBufferOf(mesh, subset))
        vertices->Unlock();
}

bool LockSubsetIndexBuffer(const GFXMesh* mesh, uint32_t subset, uint32_t level, uint32_t mode)
{
    GFXIndexBuffer* indices = IndexBufferOf(mesh, subset, level);
    // The lock covers the buffer of this one level, so a script that edits several levels locks
    // and unlocks each of them.
    return indices && indices->Lock(static_cast<uint8_t>(mode), 0, 0, 0);
}

void UnlockSubsetIndexBuffer(const GFXMesh* mesh, uint32_t subset, uint32_t level)
{
    if (GFXIndexBuffer* indices = IndexBufferOf(mesh, subset, level))
        indices->Unlock();
}

void SetSubsetVertexBufferDynamic(const GFXMesh* mesh, uint32_t subset, bool dynamic)
{
    // Without a vertex buffer there is nothing to hold the usage, so the call is lost: a script
    // has to create the buffer first and set its usage afterwards.
    if (GFXVertexBuffer* vertices = VertexBufferOf(mesh, subset))
        vertices->SetUsage(dynamic ? GFXVertexBuffer::kUsageDynamic : GFXVertexBuffer::kUsageStatic);
}

bool IsSubsetVertexBufferDynamic(const GFXMesh* mesh, uint32_t subset)
{
    const GFXVertexBuffer* vertices = VertexBufferOf(mesh, subset);
    // False means static as well as no buffer at all.
    return vertices && vertices->usage == GFXVertexBuffer::kUsageDynamic;
}

void SetSubsetIndexBufferDynamic(const GFXMesh* mesh, uint32_t subset, uint32_t level, bool dynamic)
{
    // The usage belongs to the index buffer of one level; the other levels keep theirs.
    if (GFXIndexBuffer* indices = IndexBufferOf(mesh, subset, level))
        indices->SetUsage(dynamic ? GFXIndexBuffer::kUsageDynamic : GFXIndexBuffer::kUsageStatic);
}

bool IsSubsetIndexBufferDynamic(const GFXMesh* mesh, uint32_t subset, uint32_t level)
{
    const GFXIndexBuffer* indices = IndexBufferOf(mesh, subset, level);
    return indices && indices->usage == GFXIndexBuffer::kUsageDynamic;
}

GFXMesh* FindLoadedMesh(const String& name)
{
    // The kernel may not exist yet or any more, and it may have no factory; both cases end as a
    // mesh that was not found.
    ResourceFactory* factory = Kernel::GetInstance() ? Kernel::GetInstance()->GetResourceFactory() : nullptr;
    // IsResourceLoaded is asked first with the same type and name, so GetResource is called only
    // for a mesh that is already in memory.
    Resource* mesh = factory && factory->IsResourceLoaded(kResourceTypeMesh, name, String())
                         ? factory->GetResource(kResourceTypeMesh, name, String(), false)
                         : nullptr;
    if (!mesh)
        return nullptr;
    // The factory's list keeps it loaded.
    mesh->Release();
    // The reference from GetResource has been given back, so the caller gets a borrowed pointer
    // and must not release it. The cast holds because the resource was asked for by the mesh type.
    return static_cast<GFXMesh*>(mesh);
}

// ---------------------------------------------------------------------------
// Vertex elements and index values

uint32_t GetAttributeSize(Attribute attribute) { return attribute == Attribute::kTexCoord ? 2 : 3; }

namespace {

uint8_t AttributeOffset(const GFXVertexBuffer* vertices, Attribute attribute, uint32_t set)
{
    // The result is the attribute's byte offset within one vertex. Position and normal exist once
    // per vertex, so the set matters for texture coordinates alone, which leave this switch to be
    // resolved in the next one.
    switch (attribute)
    {
    case Attribute::kPosition:
        return vertices->positionOffset;
    case Attribute::kNormal:
        return vertices->normalOffset;
    case Attribute::kTexCoord:
        break;
    }
    // Sets past the third are absent from every format.
    switch (static_cast<uint8_t>(set))
    {
    // Only the low 8 bits of the set are compared: 3 to 255 are absent, but 256 is set 0 again.
    case 0:
        return vertices->uv0Offset;
    case 1:
        return vertices->uv1Offset;
    case 2:
        return vertices->uv2Offset;
    default:
        // The absent marker is passed on as an offset like any other, and GetLockedAttribute is
        // expected to answer it with null.
        return GFXVertexBuffer::kAttributeAbsent;
    }
}

// The attribute's bytes of the vertex through the lock; null when anything
// is missing, so that no caller reaches memory outside the buffer.
uint8_t* LockedAttribute(const GFXMesh* mesh, uint32_t subset, uint32_t vertex, Attribute attribute, uint32_t set)
{
    const GFXVertexBuffer* vertices = VertexBufferOf(mesh, subset);
    // The size asked for is that of the whole element, 12 bytes for a position or normal and 8 for
    // texture coordinates, so the check covers its last byte and not just its start.
    return vertices ? vertices->GetLockedAttribute(vertex, AttributeOffset(vertices, attribute, set),
                                                   GetAttributeSize(attribute) * sizeof(float))
                    : nullptr;
}

} // namespace

bool SetSubsetVertexAttribute(const GFXMesh* mesh, uint32_t subset, uint32_t vertex, Attribute attribute,
                              uint32_t set, const float* values)
{
    // The values are copied with memcpy because the address is a plain byte pointer into the
    // vertex, which need not be aligned for a float.
    uint8_t* at = LockedAttribute(mesh, subset, vertex, attribute, set);
    if (at)
        std::memcpy(at, values, GetAttributeSize(attribute) * sizeof(float));
    // False means that nothing was written. The element is written whole or not at all.
    return at != nullptr;
}

bool GetSubsetVertexAttribute(const GFXMesh* mesh, uint32_t subset, uint32_t vertex, Attribute attribute,
                              uint32_t set, float* values)
{
    // On failure the caller's values are left as they were, so they must not be used unless the
    // result is true.
    const uint8_t* at = LockedAttribute(mesh, subset, vertex, attribute, set);
    if (at)
        std::memcpy(values, at, GetAttributeSize(attribute) * sizeof(float));
    return at != nullptr;
}

bool SetSubsetVertexAttributes(const GFXMesh* mesh, uint32_t subset, Attribute attribute, uint32_t set,
                               uint32_t first, uint32_t count, uint32_t stride, const void* records)
{
    const GFXVertexBuffer* vertices = VertexBufferOf(mesh, subset);
    // The sum is made in 64 bits: a first vertex of 4294967295 with a count of 2 would wrap to 1
    // in 32 bits and pass. Refusing a count of 0 also keeps first + count - 1 below from naming
    // the vertex before the run.
    if (!vertices || !records || !count || static_cast<uint64_t>(first) + count > vertices->vertexCount)
        return false;
    const uint8_t offset = AttributeOffset(vertices, attribute, set);
    const uint32_t size = GetAttributeSize(attribute) * sizeof(float);
    // The lock is one range: its two ends inside it hold the run.
    uint8_t* at = vertices->GetLockedAttribute(first, offset, size);
    // For 5 vertices from vertex 10 on, vertices 10 and 14 are checked and 11 to 13 follow from
    // them. Both checks come before the first copy, so a run that does not fit changes nothing.
    if (!at || !vertices->GetLockedAttribute(first + count - 1, offset, size))
        return false;
    // The stride of the records is rounded down to a multiple of 4: 14 steps by 12 and 16 by 16. A
    // stride below 4 steps by 0, which gives every vertex of the run the values of the first
    // record.
    const size_t step = stride & ~3u;
    const uint8_t* from = static_cast<const uint8_t*>(records);
    // The target moves by the buffer's own vertex stride and the source by the step, so the
    // records may be laid out differently from the vertices. Only size bytes are written in each
    // vertex; its other attributes stay as they are.
    for (uint32_t i = 0; i < count; ++i, at += vertices->stride, from += step)
        std::memcpy(at, from, size);
    return true;
}

bool SetSubsetIndexValue(const GFXMesh* mesh, uint32_t subset, uint32_t level, uint32_t index, uint32_t value)
{
    GFXIndexBuffer* indices = IndexBufferOf(mesh, subset, level);
    // The index is a position in the index buffer, and the value is the vertex number stored
    // there. A missing buffer gives false, and so does an index the buffer refuses.
    return indices && indices->SetLockedIndex(index, value);
}

bool GetSubsetIndexValue(const GFXMesh* mesh, uint32_t subset, uint32_t level, uint32_t index, uint32_t& value)
{
    const GFXIndexBuffer* indices = IndexBufferOf(mesh, subset, level);
    // The value may be read only when this returns true.
    return indices && indices->GetLockedIndex(index, value);
}

// ---------------------------------------------------------------------------
// Geometry tools

namespace {

// The objects that show the mesh in each user's current scene recompute
// their bounds; scenes no user is in learn of it later.
void InvalidateUsersOfMesh(const GFXMesh* mesh)
{
    // Without a kernel or a current game the loop does not run, and no scene is told.
    const Game* game = Kernel::GetInstance() ? Kernel::GetInstance()->GetCurrentGame() : nullptr;
    for (uint32_t i = 0; game && i < game->GetUserCount(); ++i)
    {
        const GamePlayer* user = game->GetUserAt(i);
        // A user can be without a scene and is then skipped.
        if (Scene* scene = user ? user->GetScene() : nullptr)
            scene->InvalidateObjectsShowingMesh(mesh);
    }
}

} // namespace

void SetSubsetBoundingBox(GFXMesh* mesh, uint32_t subset, const Box& box)
{
    // A null mesh has no subset, so the test below also covers the mesh pointer used further down.
    GFXMeshSubset* at = SubsetOf(mesh, subset);
    if (!at)
        return;
    // The order matters: the mesh derives its volumes from the subset boxes, so the new box has to
    // be in place first. The scenes are told last, so that their objects recompute from the
    // finished volumes.
    at->SetBoundingBox(box);
    mesh->UpdateBoundingVolumesFromSubsets();
    InvalidateUsersOfMesh(mesh);
}

void UpdateBoundingVolumes(GFXMesh* mesh)
{
    if (!mesh)
        return;
    // As with a single subset box, the volumes must be up to date before the scenes are told.
    mesh->UpdateBoundingVolumes();
    InvalidateUsersOfMesh(mesh);
}

void ComputeSubsetVertexNormals(const GFXMesh* mesh, uint32_t subset, float degrees)
{
    // The angle is passed on in degrees, without a conversion. Positions do not change here, so no
    // bounds are updated and no scene is told.
    if (GFXMeshSubset* at = SubsetOf(mesh, subset))
        at->ComputeVertexNormalsByAngle(degrees);
}

void ComputeSubsetVertexTangents(const GFXMesh* mesh, uint32_t subset)
{
    if (GFXMeshSubset* at = SubsetOf(mesh, subset))
        at->ComputeVertexTangents();
}

void MorphSubsetVertices(const GFXMesh* mesh, uint32_t subset, const GFXMesh* baseMesh, uint32_t baseSubset,
                         const GFXMesh* targetMesh, uint32_t targetSubset, Morph morph, float number)
{
    // The three subsets are looked up separately and may belong to different meshes. Only the
    // destination is tested for a vertex buffer, since it is the one written to; base and target
    // need only exist here.
    GFXMeshSubset* destination = SubsetOf(mesh, subset);
    const GFXMeshSubset* base = SubsetOf(baseMesh, baseSubset);
    const GFXMeshSubset* target = SubsetOf(targetMesh, targetSubset);
    if (!destination || !destination->GetVertexBuffer() || !base || !target)
        return;
    // The one number has two meanings. With 0.5, kPositions passes a factor of 0.5 and a distance
    // of 0, while kPositionsAbsolute passes a factor of 0 and a distance of 0.5. The three flags
    // between them name the attribute to blend, and each kind of morph sets exactly one.
    const bool absolute = morph == Morph::kPositionsAbsolute;
    destination->MorphVertices(base, target, absolute ? 0.0f : number,
                               morph == Morph::kPositions || absolute, morph == Morph::kNormals,
                               morph == Morph::kTangents, absolute ? number : 0.0f);
}

} // namespace MeshAPI

// Named, not anonymous: unity builds put packages into one file.
namespace MeshPackage {

GFXMesh* ResolveMesh(lua_State* state, int slot)
{
    // Asking for the mesh kind is what makes the cast valid. A null result is passed on as it is,
    // because the MeshAPI functions accept a null mesh.
    return static_cast<GFXMesh*>(ResolveHandle(state, slot, AIScriptHost::kHandleMesh));
}

// Each float read from firstSlot on.
void ReadFloats(lua_State* state, int firstSlot, uint32_t count, float* values)
{
    // Values must have room for count floats. With a first slot of 5 and a count of 2, slots 5 and
    // 6 are read.
    for (uint32_t i = 0; i < count; ++i)
        values[i] = ReadNumber(state, firstSlot + static_cast<int>(i));
}

// Each float, or one nil per float when there are none.
int PushFloats(lua_State* state, const float* values, uint32_t count)
{
    // The number of results is the same with and without values, so a script that assigns them to
    // x, y and z gets nil in each on failure.
    for (uint32_t i = 0; i < count; ++i)
    {
        if (values)
            PushNumber(state, values[i]);
        else
            lua_pushnil(state);
    }
    return static_cast<int>(count);
}

// ---------------------------------------------------------------------------
// Subsets and their buffers

// mesh.getSubsetCount ( hMesh )
int GetSubsetCount(lua_State* state)
{
    LuaStackCheck check(state);
    PushUnsigned(state, MeshAPI::GetSubsetCount(ResolveMesh(state, 1)));
    return check.Return(1);
}

// mesh.getSubsetVertexCount ( hMesh, nSubset )
int GetSubsetVertexCount(lua_State* state)
{
    LuaStackCheck check(state);
    PushUnsigned(state, MeshAPI::GetSubsetVertexCount(ResolveMesh(state, 1), ReadIndex(state, 2)));
    return check.Return(1);
}

// mesh.getSubsetIndexCount ( hMesh, nSubset, nLOD )
int GetSubsetIndexCount(lua_State* state)
{
    LuaStackCheck check(state);
    PushUnsigned(state, MeshAPI::GetSubsetIndexCount(ResolveMesh(state, 1), ReadIndex(state, 2), ReadIndex(state, 3)));
    return check.Return(1);
}

// mesh.getSubsetLODCount ( hMesh, nSubset )
int GetSubsetLODCount(lua_State* state)
{
    LuaStackCheck check(state);
    PushUnsigned(state, MeshAPI::GetSubsetLODCount(ResolveMesh(state, 1), ReadIndex(state, 2)));
    return check.Return(1);
}

// mesh.addSubset ( hMesh )
int AddSubset(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, MeshAPI::AddSubset(ResolveMesh(state, 1)));
    return check.Return(1);
}

// mesh.removeSubset ( hMesh, nSubset )
int RemoveSubset(lua_State* state)
{
    LuaStackCheck check(state);
    MeshAPI::RemoveSubset(ResolveMesh(state, 1), ReadIndex(state, 2));
    return check.Return(0);
}

// mesh.createSubsetVertexBuffer ( hMesh, nSubset, nVertexCount )
int CreateSubsetVertexBuffer(lua_State* state)
{
    LuaStackCheck check(state);
    // The result is worth testing in the script: without a buffer, later locks fail and the
    // element setters do nothing.
    PushBoolean(state,
                MeshAPI::CreateSubsetVertexBuffer(ResolveMesh(state, 1), ReadIndex(state, 2), ReadIndex(state, 3)));
    return check.Return(1);
}

// mesh.destroySubsetVertexBuffer ( hMesh, nSubset )
int DestroySubsetVertexBuffer(lua_State* state)
{
    LuaStackCheck check(state);
    MeshAPI::DestroySubsetVertexBuffer(ResolveMesh(state, 1), ReadIndex(state, 2));
    return check.Return(0);
}

// mesh.createSubsetIndexBuffer ( hMesh, nSubset, nLOD, nIndexCount, b32bpi, nLODThreshold )
int CreateSubsetIndexBuffer(lua_State* state)
{
    LuaStackCheck check(state);
    // The level is read ahead of the other arguments because the default threshold depends on it.
    const uint32_t level = ReadIndex(state, 3);
    // Without a fifth argument the indices are two bytes wide.
    const bool wide = HasArgument(state, 5) && ReadBoolean(state, 5);
    // A script that leaves out the threshold gets the level's default: 0.5 for level 1, a third
    // for level 2.
    const float threshold = ReadOptionalNumber(state, 6, MeshAPI::DefaultLODThreshold(level));
    PushBoolean(state, MeshAPI::CreateSubsetIndexBuffer(ResolveMesh(state, 1), ReadIndex(state, 2), level,
                                                        ReadIndex(state, 4), wide, threshold));
    return check.Return(1);
}

// mesh.destroySubsetIndexBuffer ( hMesh, nSubset, nLOD )
int DestroySubsetIndexBuffer(lua_State* state)
{
    LuaStackCheck check(state);
    MeshAPI::DestroySubsetIndexBuffer(ResolveMesh(state, 1), ReadIndex(state, 2), ReadIndex(state, 3));
    return check.Return(0);
}

// mesh.destroySubsetIndexBuffers ( hMesh, nSubset, bRebuildVertexBuffer )
int DestroySubsetIndexBuffers(lua_State* state)
{
    LuaStackCheck check(state);
    MeshAPI::DestroySubsetIndexBuffers(ResolveMesh(state, 1), ReadIndex(state, 2), ReadBoolean(state, 3));
    return check.Return(0);
}

// ---------------------------------------------------------------------------
// Locks and usage

// mesh.lockSubsetVertexBuffer ( hMesh, nSubset, kLockMode )
int LockSubsetVertexBuffer(lua_State* state)
{
    LuaStackCheck check(state);
    // This result is the script's only sign of a failed lock, since the element setters return
    // nothing.
    PushBoolean(state,
                MeshAPI::LockSubsetVertexBuffer(ResolveMesh(state, 1), ReadIndex(state, 2), ReadIndex(state, 3)));
    return check.Return(1);
}

// mesh.unlockSubsetVertexBuffer ( hMesh, nSubset )
int UnlockSubsetVertexBuffer(lua_State* state)
{
    LuaStackCheck check(state);
    MeshAPI::UnlockSubsetVertexBuffer(ResolveMesh(state, 1), ReadIndex(state, 2));
    return check.Return(0);
}

// mesh.lockSubsetIndexBuffer ( hMesh, nSubset, nLOD, kLockMode )
int LockSubsetIndexBuffer(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, MeshAPI::LockSubsetIndexBuffer(ResolveMesh(state, 1), ReadIndex(state, 2),
                                                      ReadIndex(state, 3), ReadIndex(state, 4)));
    return check.Return(1);
}

// mesh.unlockSubsetIndexBuffer ( hMesh, nSubset, nLOD )
int UnlockSubsetIndexBuffer(lua_State* state)
{
    LuaStackCheck check(state);
    MeshAPI::UnlockSubsetIndexBuffer(ResolveMesh(state, 1), ReadIndex(state, 2), ReadIndex(state, 3));
    return check.Return(0);
}

// mesh.setSubsetVertexBufferDynamic ( hMesh, nSubset, bDynamic )
int SetSubsetVertexBufferDynamic(lua_State* state)
{
    LuaStackCheck check(state);
    MeshAPI::SetSubsetVertexBufferDynamic(ResolveMesh(state, 1), ReadIndex(state, 2), ReadBoolean(state, 3));
    return check.Return(0);
}

// mesh.isSubsetVertexBufferDynamic ( hMesh, nSubset )
int IsSubsetVertexBufferDynamic(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, MeshAPI::IsSubsetVertexBufferDynamic(ResolveMesh(state, 1), ReadIndex(state, 2)));
    return check.Return(1);
}

// mesh.setSubsetIndexBufferDynamic ( hMesh, nSubset, nLOD, bDynamic )
int SetSubsetIndexBufferDynamic(lua_State* state)
{
    LuaStackCheck check(state);
    MeshAPI::SetSubsetIndexBufferDynamic(ResolveMesh(state, 1), ReadIndex(state, 2), ReadIndex(state, 3),
                                         ReadBoolean(state, 4));
    return check.Return(0);
}

// mesh.isSubsetIndexBufferDynamic ( hMesh, nSubset, nLOD )
int IsSubsetIndexBufferDynamic(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, MeshAPI::IsSubsetIndexBufferDynamic(ResolveMesh(state, 1), ReadIndex(state, 2),
                                                           ReadIndex(state, 3)));
    return check.Return(1);
}

// ---------------------------------------------------------------------------
// Vertex elements and index values, through the buffers' locks

// Rows 19-24: the vertex in slot 3; texture coordinates name their set in
// slot 4, so their values start one slot later.
int SetVertexAttribute(lua_State* state, MeshAPI::Attribute attribute)
{
    LuaStackCheck check(state);
    const bool texCoord = attribute == MeshAPI::Attribute::kTexCoord;
    // Three floats hold the largest attribute. Texture coordinates fill the first two, and the
    // third is then neither set nor read.
    float values[3];
    ReadFloats(state, texCoord ? 5 : 4, MeshAPI::GetAttributeSize(attribute), values);
    // Whether the write succeeded is dropped here, so a missing lock or a vertex out of range
    // passes unnoticed by the script.
    MeshAPI::SetSubsetVertexAttribute(ResolveMesh(state, 1), ReadIndex(state, 2), ReadIndex(state, 3), attribute,
                                      texCoord ? ReadIndex(state, 4) : 0, values);
    return check.Return(0);
}

// Reads the same slots as SetVertexAttribute, with the vertex in slot 3 and the set of texture
// coordinates in slot 4.
int GetVertexAttribute(lua_State* state, MeshAPI::Attribute attribute)
{
    LuaStackCheck check(state);
    const bool texCoord = attribute == MeshAPI::Attribute::kTexCoord;
    float values[3];
    // The array is not initialised and a failed read leaves it so; the result therefore decides
    // whether its values or nils are pushed.
    const bool read = MeshAPI::GetSubsetVertexAttribute(ResolveMesh(state, 1), ReadIndex(state, 2),
                                                        ReadIndex(state, 3), attribute,
                                                        texCoord ? ReadIndex(state, 4) : 0, values);
    // Texture coordinates give two results, a position or normal three.
    return check.Return(PushFloats(state, read ? values : nullptr, MeshAPI::GetAttributeSize(attribute)));
}

// mesh.setSubsetVertexPosition ( hMesh, nSubset, nVertex, x, y, z )
int SetSubsetVertexPosition(lua_State* state) { return SetVertexAttribute(state, MeshAPI::Attribute::kPosition); }
// mesh.getSubsetVertexPosition ( hMesh, nSubset, nVertex )
int GetSubsetVertexPosition(lua_State* state) { return GetVertexAttribute(state, MeshAPI::Attribute::kPosition); }
// mesh.setSubsetVertexNormal ( hMesh, nSubset, nVertex, i, j, k )
int SetSubsetVertexNormal(lua_State* state) { return SetVertexAttribute(state, MeshAPI::Attribute::kNormal); }
// mesh.getSubsetVertexNormal ( hMesh, nSubset, nVertex )
int GetSubsetVertexNormal(lua_State* state) { return GetVertexAttribute(state, MeshAPI::Attribute::kNormal); }
// mesh.setSubsetVertexTexCoord ( hMesh, nSubset, nVertex, nSet, u, v )
int SetSubsetVertexTexCoord(lua_State* state) { return SetVertexAttribute(state, MeshAPI::Attribute::kTexCoord); }
// mesh.getSubsetVertexTexCoord ( hMesh, nSubset, nVertex, nSet )
int GetSubsetVertexTexCoord(lua_State* state) { return GetVertexAttribute(state, MeshAPI::Attribute::kTexCoord); }

// mesh.setSubsetIndexValue ( hMesh, nSubset, nLOD, nIndex, nValue )
int SetSubsetIndexValue(lua_State* state)
{
    LuaStackCheck check(state);
    MeshAPI::SetSubsetIndexValue(ResolveMesh(state, 1), ReadIndex(state, 2), ReadIndex(state, 3),
                                 ReadIndex(state, 4), ReadIndex(state, 5));
    return check.Return(0);
}

// mesh.getSubsetIndexValue ( hMesh, nSubset, nLOD, nIndex )
int GetSubsetIndexValue(lua_State* state)
{
    LuaStackCheck check(state);
    uint32_t value = 0;
    // Nil marks a failed read, because 0 is a valid index value and could not be told apart from
    // it.
    if (MeshAPI::GetSubsetIndexValue(ResolveMesh(state, 1), ReadIndex(state, 2), ReadIndex(state, 3),
                                     ReadIndex(state, 4), value))
        PushUnsigned(state, value);
    else
        PushDefaults(state, "v");
    return check.Return(1);
}

// ---------------------------------------------------------------------------
// Geometry tools

// mesh.setSubsetBoundingBox ( hMesh, nSubset, xmin, ymin, zmin, xmax, ymax, zmax )
int SetSubsetBoundingBox(lua_State* state)
{
    LuaStackCheck check(state);
    // The minimum corner comes from slots 3 to 5 and the maximum from slots 6 to 8; both are
    // passed on in the order given.
    MeshAPI::SetSubsetBoundingBox(ResolveMesh(state, 1), ReadIndex(state, 2),
                                  Box(ReadVector3(state, 3), ReadVector3(state, 6)));
    return check.Return(0);
}

// mesh.computeSubsetVertexNormals ( hMesh, nSubset, nAngle )
int ComputeSubsetVertexNormals(lua_State* state)
{
    LuaStackCheck check(state);
    MeshAPI::ComputeSubsetVertexNormals(ResolveMesh(state, 1), ReadIndex(state, 2), ReadNumber(state, 3));
    return check.Return(0);
}

// mesh.computeSubsetVertexTangents ( hMesh, nSubset )
int ComputeSubsetVertexTangents(lua_State* state)
{
    LuaStackCheck check(state);
    MeshAPI::ComputeSubsetVertexTangents(ResolveMesh(state, 1), ReadIndex(state, 2));
    return check.Return(0);
}

// mesh.updateBoundingVolumes ( hMesh )
int UpdateBoundingVolumes(lua_State* state)
{
    LuaStackCheck check(state);
    // The vertex setters do not refresh the bounds themselves, so a script that has moved vertices
    // calls this afterwards.
    MeshAPI::UpdateBoundingVolumes(ResolveMesh(state, 1));
    return check.Return(0);
}

// Rows 32-35: the destination (slots 1-2) blended between the base (3-4)
// and the target (5-6) by the number in slot 7.
int Morph(lua_State* state, MeshAPI::Morph morph)
{
    LuaStackCheck check(state);
    // Each of the three handles is resolved on its own, and if one of them fails the destination
    // is left unchanged.
    MeshAPI::MorphSubsetVertices(ResolveMesh(state, 1), ReadIndex(state, 2), ResolveMesh(state, 3),
                                 ReadIndex(state, 4), ResolveMesh(state, 5), ReadIndex(state, 6), morph,
                                 ReadNumber(state, 7));
    return check.Return(0);
}

// mesh.morphSubsetVertexPositions ( hMesh, nSubset, hBaseMesh, nBaseSubset, hTargetMesh, nTargetSubset, nFactor )
int MorphSubsetVertexPositions(lua_State* state) { return Morph(state, MeshAPI::Morph::kPositions); }
// mesh.morphSubsetVertexPositionsAbsolute ( ..., nMaxDistance )
int MorphSubsetVertexPositionsAbsolute(lua_State* state) { return Morph(state, MeshAPI::Morph::kPositionsAbsolute); }
// mesh.morphSubsetVertexNormals ( ..., nFactor )
int MorphSubsetVertexNormals(lua_State* state) { return Morph(state, MeshAPI::Morph::kNormals); }
// mesh.morphSubsetVertexTangents ( ..., nFactor )
int MorphSubsetVertexTangents(lua_State* state) { return Morph(state, MeshAPI::Morph::kTangents); }

// mesh.getResourceHandle ( sName )
int GetResourceHandle(lua_State* state)
{
    LuaStackCheck check(state);
    // The name as the script wrote it, and never a load.
    GFXMesh* mesh = MeshAPI::FindLoadedMesh(ReadString(state, 1));
    // A name that is not loaded gives the default for a handle and no error, so a script can use
    // this call to test whether a mesh is in memory.
    if (!mesh)
        return check.Return(PushDefaults(state, "h"));
    // The handle is made with the same kind that ResolveMesh asks for, so it can be passed to the
    // other functions of the package. It carries no reference of its own to the mesh.
    PushHandle(state, AIScriptHost::kHandleMesh, mesh);
    return check.Return(1);
}

} // namespace MeshPackage

#include "Generated/AIScriptAPI_MeshTable.inc"

} // namespace EngineCore
} // namespace Orrery
