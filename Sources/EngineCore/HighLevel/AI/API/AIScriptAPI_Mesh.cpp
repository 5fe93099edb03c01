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

// Named, not anonymous: unity builds put packages into one file.
namespace MeshPackage {

// Run-time buffers hold position, normal and texture coordinates.
const uint8_t kScriptVertexFormat = 1;

// ---------------------------------------------------------------------------
// Shared helpers

GFXMesh* ResolveMesh(lua_State* state, int slot)
{
    return static_cast<GFXMesh*>(ResolveHandle(state, slot, AIScriptHost::kHandleMesh));
}

// Subset index in subsetSlot of the mesh in meshSlot; null for a bad handle
// or an index past the subsets.
GFXMeshSubset* ResolveSubset(lua_State* state, int meshSlot = 1, int subsetSlot = 2)
{
    const GFXMesh* mesh = ResolveMesh(state, meshSlot);
    uint32_t index = 0;
    return mesh && ReadIndexBelow(state, subsetSlot, mesh->GetSubsetCount(), index) ? mesh->GetSubsetAt(index)
                                                                                     : nullptr;
}

GFXVertexBuffer* ResolveVertexBuffer(lua_State* state)
{
    const GFXMeshSubset* subset = ResolveSubset(state);
    return subset ? subset->GetVertexBuffer() : nullptr;
}

// Index buffer nLOD (slot 3) of the subset: 0 the main list, n LOD n-1.
GFXIndexBuffer* ResolveIndexBuffer(lua_State* state)
{
    const GFXMeshSubset* subset = ResolveSubset(state);
    return subset ? subset->GetIndexBufferOfLevel(ReadIndex(state, 3)) : nullptr;
}

// The attribute of the vertex in slot 3, through the vertex buffer's lock;
// null for anything missing, an unlocked buffer or a vertex past the lock.
uint8_t* ResolveVertexAttribute(lua_State* state, uint8_t GFXVertexBuffer::*offset, uint32_t floats)
{
    const GFXVertexBuffer* vertices = ResolveVertexBuffer(state);
    return vertices ? vertices->GetLockedAttribute(ReadIndex(state, 3), vertices->*offset,
                                                   floats * static_cast<uint32_t>(sizeof(float)))
                    : nullptr;
}

// Texture coordinate set nSet (slot 4, taken modulo 256); sets past the
// third are absent from every format.
uint8_t* ResolveTexCoord(lua_State* state)
{
    const GFXVertexBuffer* vertices = ResolveVertexBuffer(state);
    if (!vertices)
        return nullptr;
    const uint8_t set = static_cast<uint8_t>(ReadIndex(state, 4));
    const uint8_t offset = set == 0   ? vertices->uv0Offset
                           : set == 1 ? vertices->uv1Offset
                           : set == 2 ? vertices->uv2Offset
                                      : GFXVertexBuffer::kAttributeAbsent;
    return vertices->GetLockedAttribute(ReadIndex(state, 3), offset, 2 * sizeof(float));
}

void WriteFloats(uint8_t* at, lua_State* state, int firstSlot, int count)
{
    for (int i = 0; i < count; ++i)
    {
        const float value = ReadNumber(state, firstSlot + i);
        std::memcpy(at + i * sizeof(float), &value, sizeof(float));
    }
}

// Each float, or one nil per float without an address.
int PushFloats(lua_State* state, const uint8_t* at, int count)
{
    for (int i = 0; i < count; ++i)
    {
        if (at)
        {
            float value;
            std::memcpy(&value, at + i * sizeof(float), sizeof(float));
            PushNumber(state, value);
        }
        else
            lua_pushnil(state);
    }
    return count;
}

// The objects that show the mesh in each user's current scene recompute
// their bounds; scenes no user is in learn of it later.
void InvalidateUsersOfMesh(const GFXMesh* mesh)
{
    const Game* game = Kernel::GetInstance() ? Kernel::GetInstance()->GetCurrentGame() : nullptr;
    for (uint32_t i = 0; game && i < game->GetUserCount(); ++i)
    {
        const GamePlayer* user = game->GetUserAt(i);
        if (Scene* scene = user ? user->GetScene() : nullptr)
            scene->InvalidateObjectsShowingMesh(mesh);
    }
}

// ---------------------------------------------------------------------------
// Subsets and their buffers

// mesh.getSubsetCount ( hMesh )
int GetSubsetCount(lua_State* state)
{
    LuaStackCheck check(state);
    const GFXMesh* mesh = ResolveMesh(state, 1);
    PushUnsigned(state, mesh ? mesh->GetSubsetCount() : 0);
    return check.Return(1);
}

// mesh.getSubsetVertexCount ( hMesh, nSubset )
int GetSubsetVertexCount(lua_State* state)
{
    LuaStackCheck check(state);
    const GFXVertexBuffer* vertices = ResolveVertexBuffer(state);
    PushUnsigned(state, vertices ? vertices->vertexCount : 0);
    return check.Return(1);
}

// mesh.getSubsetIndexCount ( hMesh, nSubset, nLOD )
int GetSubsetIndexCount(lua_State* state)
{
    LuaStackCheck check(state);
    const GFXIndexBuffer* indices = ResolveIndexBuffer(state);
    PushUnsigned(state, indices ? indices->indexCount : 0);
    return check.Return(1);
}

// mesh.getSubsetLODCount ( hMesh, nSubset )
int GetSubsetLODCount(lua_State* state)
{
    LuaStackCheck check(state);
    const GFXMeshSubset* subset = ResolveSubset(state);
    PushUnsigned(state, subset && subset->GetIndexBuffer() ? 1 + subset->GetActiveLODCount() : 0);
    return check.Return(1);
}

// mesh.addSubset ( hMesh )
int AddSubset(lua_State* state)
{
    LuaStackCheck check(state);
    GFXMesh* mesh = ResolveMesh(state, 1);
    PushBoolean(state, mesh && mesh->AddSubset());
    return check.Return(1);
}

// mesh.removeSubset ( hMesh, nSubset )
int RemoveSubset(lua_State* state)
{
    LuaStackCheck check(state);
    if (GFXMesh* mesh = ResolveMesh(state, 1))
        mesh->RemoveSubset(ReadIndex(state, 2));
    return check.Return(0);
}

// mesh.createSubsetVertexBuffer ( hMesh, nSubset, nVertexCount )
int CreateSubsetVertexBuffer(lua_State* state)
{
    LuaStackCheck check(state);
    GFXMeshSubset* subset = ResolveSubset(state);
    PushBoolean(state, subset && subset->CreateVertexBuffer(kScriptVertexFormat, ReadIndex(state, 3)));
    return check.Return(1);
}

// mesh.destroySubsetVertexBuffer ( hMesh, nSubset )
int DestroySubsetVertexBuffer(lua_State* state)
{
    LuaStackCheck check(state);
    if (GFXMeshSubset* subset = ResolveSubset(state))
        subset->SetVertexBuffer(nullptr);
    return check.Return(0);
}

// mesh.createSubsetIndexBuffer ( hMesh, nSubset, nLOD, nIndexCount, b32bpi, nLODThreshold )
int CreateSubsetIndexBuffer(lua_State* state)
{
    LuaStackCheck check(state);
    GFXMeshSubset* subset = ResolveSubset(state);
    const uint32_t level = ReadIndex(state, 3);
    const uint8_t size = HasArgument(state, 5) && ReadBoolean(state, 5) ? 4 : 2;
    const float threshold = ReadOptionalNumber(state, 6, 1.0f / (static_cast<float>(level) + 1.0f));
    PushBoolean(state, subset && subset->CreateIndexBufferOfLevel(level, size, ReadIndex(state, 4), threshold));
    return check.Return(1);
}

// mesh.destroySubsetIndexBuffer ( hMesh, nSubset, nLOD )
int DestroySubsetIndexBuffer(lua_State* state)
{
    LuaStackCheck check(state);
    if (GFXMeshSubset* subset = ResolveSubset(state))
        subset->RemoveIndexBufferOfLevel(ReadIndex(state, 3));
    return check.Return(0);
}

// mesh.destroySubsetIndexBuffers ( hMesh, nSubset, bRebuildVertexBuffer )
int DestroySubsetIndexBuffers(lua_State* state)
{
    LuaStackCheck check(state);
    if (GFXMeshSubset* subset = ResolveSubset(state))
        subset->RemoveIndexBuffers(ReadBoolean(state, 3));
    return check.Return(0);
}

// ---------------------------------------------------------------------------
// Locks and usage

// mesh.lockSubsetVertexBuffer ( hMesh, nSubset, kLockMode )
int LockSubsetVertexBuffer(lua_State* state)
{
    LuaStackCheck check(state);
    GFXVertexBuffer* vertices = ResolveVertexBuffer(state);
    PushBoolean(state, vertices && vertices->Lock(static_cast<uint8_t>(ReadIndex(state, 3)), 0, 0, 0));
    return check.Return(1);
}

// mesh.unlockSubsetVertexBuffer ( hMesh, nSubset )
int UnlockSubsetVertexBuffer(lua_State* state)
{
    LuaStackCheck check(state);
    if (GFXVertexBuffer* vertices = ResolveVertexBuffer(state))
        vertices->Unlock();
    return check.Return(0);
}

// mesh.lockSubsetIndexBuffer ( hMesh, nSubset, nLOD, kLockMode )
int LockSubsetIndexBuffer(lua_State* state)
{
    LuaStackCheck check(state);
    GFXIndexBuffer* indices = ResolveIndexBuffer(state);
    PushBoolean(state, indices && indices->Lock(static_cast<uint8_t>(ReadIndex(state, 4)), 0, 0, 0));
    return check.Return(1);
}

// mesh.unlockSubsetIndexBuffer ( hMesh, nSubset, nLOD )
int UnlockSubsetIndexBuffer(lua_State* state)
{
    LuaStackCheck check(state);
    if (GFXIndexBuffer* indices = ResolveIndexBuffer(state))
        indices->Unlock();
    return check.Return(0);
}

// mesh.setSubsetVertexBufferDynamic ( hMesh, nSubset, bDynamic )
int SetSubsetVertexBufferDynamic(lua_State* state)
{
    LuaStackCheck check(state);
    if (GFXVertexBuffer* vertices = ResolveVertexBuffer(state))
        vertices->SetUsage(ReadBoolean(state, 3) ? GFXVertexBuffer::kUsageDynamic : GFXVertexBuffer::kUsageStatic);
    return check.Return(0);
}

// mesh.isSubsetVertexBufferDynamic ( hMesh, nSubset )
int IsSubsetVertexBufferDynamic(lua_State* state)
{
    LuaStackCheck check(state);
    const GFXVertexBuffer* vertices = ResolveVertexBuffer(state);
    PushBoolean(state, vertices && vertices->usage == GFXVertexBuffer::kUsageDynamic);
    return check.Return(1);
}

// mesh.setSubsetIndexBufferDynamic ( hMesh, nSubset, nLOD, bDynamic )
int SetSubsetIndexBufferDynamic(lua_State* state)
{
    LuaStackCheck check(state);
    if (GFXIndexBuffer* indices = ResolveIndexBuffer(state))
        indices->SetUsage(ReadBoolean(state, 4) ? GFXIndexBuffer::kUsageDynamic : GFXIndexBuffer::kUsageStatic);
    return check.Return(0);
}

// mesh.isSubsetIndexBufferDynamic ( hMesh, nSubset, nLOD )
int IsSubsetIndexBufferDynamic(lua_State* state)
{
    LuaStackCheck check(state);
    const GFXIndexBuffer* indices = ResolveIndexBuffer(state);
    PushBoolean(state, indices && indices->usage == GFXIndexBuffer::kUsageDynamic);
    return check.Return(1);
}

// ---------------------------------------------------------------------------
// Vertex elements and index values, through the buffers' locks

// mesh.setSubsetVertexPosition ( hMesh, nSubset, nVertex, x, y, z )
int SetSubsetVertexPosition(lua_State* state)
{
    LuaStackCheck check(state);
    if (uint8_t* at = ResolveVertexAttribute(state, &GFXVertexBuffer::positionOffset, 3))
        WriteFloats(at, state, 4, 3);
    return check.Return(0);
}

// mesh.getSubsetVertexPosition ( hMesh, nSubset, nVertex )
int GetSubsetVertexPosition(lua_State* state)
{
    LuaStackCheck check(state);
    return check.Return(PushFloats(state, ResolveVertexAttribute(state, &GFXVertexBuffer::positionOffset, 3), 3));
}

// mesh.setSubsetVertexNormal ( hMesh, nSubset, nVertex, i, j, k )
int SetSubsetVertexNormal(lua_State* state)
{
    LuaStackCheck check(state);
    if (uint8_t* at = ResolveVertexAttribute(state, &GFXVertexBuffer::normalOffset, 3))
        WriteFloats(at, state, 4, 3);
    return check.Return(0);
}

// mesh.getSubsetVertexNormal ( hMesh, nSubset, nVertex )
int GetSubsetVertexNormal(lua_State* state)
{
    LuaStackCheck check(state);
    return check.Return(PushFloats(state, ResolveVertexAttribute(state, &GFXVertexBuffer::normalOffset, 3), 3));
}

// mesh.setSubsetVertexTexCoord ( hMesh, nSubset, nVertex, nSet, u, v )
int SetSubsetVertexTexCoord(lua_State* state)
{
    LuaStackCheck check(state);
    if (uint8_t* at = ResolveTexCoord(state))
        WriteFloats(at, state, 5, 2);
    return check.Return(0);
}

// mesh.getSubsetVertexTexCoord ( hMesh, nSubset, nVertex, nSet )
int GetSubsetVertexTexCoord(lua_State* state)
{
    LuaStackCheck check(state);
    return check.Return(PushFloats(state, ResolveTexCoord(state), 2));
}

// mesh.setSubsetIndexValue ( hMesh, nSubset, nLOD, nIndex, nValue )
int SetSubsetIndexValue(lua_State* state)
{
    LuaStackCheck check(state);
    if (GFXIndexBuffer* indices = ResolveIndexBuffer(state))
        indices->SetLockedIndex(ReadIndex(state, 4), ReadIndex(state, 5));
    return check.Return(0);
}

// mesh.getSubsetIndexValue ( hMesh, nSubset, nLOD, nIndex )
int GetSubsetIndexValue(lua_State* state)
{
    LuaStackCheck check(state);
    const GFXIndexBuffer* indices = ResolveIndexBuffer(state);
    uint32_t value = 0;
    if (indices && indices->GetLockedIndex(ReadIndex(state, 4), value))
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
    GFXMesh* mesh = ResolveMesh(state, 1);
    if (GFXMeshSubset* subset = ResolveSubset(state))
    {
        subset->SetBoundingBox(Box(ReadVector3(state, 3), ReadVector3(state, 6)));
        mesh->UpdateBoundingVolumesFromSubsets();
        InvalidateUsersOfMesh(mesh);
    }
    return check.Return(0);
}

// mesh.computeSubsetVertexNormals ( hMesh, nSubset, nAngle )
int ComputeSubsetVertexNormals(lua_State* state)
{
    LuaStackCheck check(state);
    if (GFXMeshSubset* subset = ResolveSubset(state))
        subset->ComputeVertexNormalsByAngle(ReadNumber(state, 3));
    return check.Return(0);
}

// mesh.computeSubsetVertexTangents ( hMesh, nSubset )
int ComputeSubsetVertexTangents(lua_State* state)
{
    LuaStackCheck check(state);
    if (GFXMeshSubset* subset = ResolveSubset(state))
        subset->ComputeVertexTangents();
    return check.Return(0);
}

// mesh.updateBoundingVolumes ( hMesh )
int UpdateBoundingVolumes(lua_State* state)
{
    LuaStackCheck check(state);
    if (GFXMesh* mesh = ResolveMesh(state, 1))
    {
        mesh->UpdateBoundingVolumes();
        InvalidateUsersOfMesh(mesh);
    }
    return check.Return(0);
}

// Rows 32-35: the destination (slots 1-2) blended between the base (3-4)
// and the target (5-6). Every subset must exist and the destination must
// have vertices.
int Morph(lua_State* state, bool positions, bool normals, bool tangents, bool absolute)
{
    LuaStackCheck check(state);
    GFXMeshSubset* destination = ResolveSubset(state, 1, 2);
    const GFXMeshSubset* base = ResolveSubset(state, 3, 4);
    const GFXMeshSubset* target = ResolveSubset(state, 5, 6);
    if (destination && destination->GetVertexBuffer() && base && target)
    {
        const float number = ReadNumber(state, 7);
        destination->MorphVertices(base, target, absolute ? 0.0f : number, positions, normals, tangents,
                                   absolute ? number : 0.0f);
    }
    return check.Return(0);
}

// mesh.morphSubsetVertexPositions ( hMesh, nSubset, hBaseMesh, nBaseSubset, hTargetMesh, nTargetSubset, nFactor )
int MorphSubsetVertexPositions(lua_State* state) { return Morph(state, true, false, false, false); }
// mesh.morphSubsetVertexPositionsAbsolute ( ..., nMaxDistance )
int MorphSubsetVertexPositionsAbsolute(lua_State* state) { return Morph(state, true, false, false, true); }
// mesh.morphSubsetVertexNormals ( ..., nFactor )
int MorphSubsetVertexNormals(lua_State* state) { return Morph(state, false, true, false, false); }
// mesh.morphSubsetVertexTangents ( ..., nFactor )
int MorphSubsetVertexTangents(lua_State* state) { return Morph(state, false, false, true, false); }

// mesh.getResourceHandle ( sName )
int GetResourceHandle(lua_State* state)
{
    LuaStackCheck check(state);
    ResourceFactory* factory = Kernel::GetInstance() ? Kernel::GetInstance()->GetResourceFactory() : nullptr;
    // The name as the script wrote it, and never a load.
    const String name = ReadString(state, 1);
    Resource* mesh = factory && factory->IsResourceLoaded(kResourceTypeMesh, name, String())
                         ? factory->GetResource(kResourceTypeMesh, name, String(), false)
                         : nullptr;
    if (!mesh)
        return check.Return(PushDefaults(state, "h"));
    PushHandle(state, AIScriptHost::kHandleMesh, static_cast<GFXMesh*>(mesh));
    mesh->Release();
    return check.Return(1);
}

} // namespace MeshPackage

#include "Generated/AIScriptAPI_MeshTable.inc"

} // namespace EngineCore
} // namespace Orrery
