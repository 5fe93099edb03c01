// The natives of the script package "mesh": thin readers around the same
// engine routines as the Lua bindings (MeshAPI).
#include "AINativeConventions.h"

#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Mesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"

namespace Orrery {
namespace EngineCore {

// Named, not anonymous: unity builds put packages into one file.
namespace MeshNatives {

typedef LumoX::AIVariable Value;

GFXMesh* Mesh(const AINativeArguments& in, int32_t index)
{
    return in.HandleAs<GFXMesh>(index, AIScriptHost::kHandleMesh);
}

// ---------------------------------------------------------------------------
// Subsets and their buffers

int32_t GetSubsetCount(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    out.Unsigned(MeshAPI::GetSubsetCount(Mesh(in, 0)));
    return out.Count();
}

int32_t GetSubsetVertexCount(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    out.Unsigned(MeshAPI::GetSubsetVertexCount(Mesh(in, 0), in.Index(1)));
    return out.Count();
}

int32_t GetSubsetIndexCount(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    out.Unsigned(MeshAPI::GetSubsetIndexCount(Mesh(in, 0), in.Index(1), in.Index(2)));
    return out.Count();
}

int32_t GetSubsetLODCount(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    out.Unsigned(MeshAPI::GetSubsetLODCount(Mesh(in, 0), in.Index(1)));
    return out.Count();
}

int32_t AddSubset(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    out.Boolean(MeshAPI::AddSubset(Mesh(in, 0)));
    return out.Count();
}

int32_t RemoveSubset(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    MeshAPI::RemoveSubset(Mesh(in, 0), in.Index(1));
    return 0;
}

int32_t CreateSubsetVertexBuffer(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    out.Boolean(MeshAPI::CreateSubsetVertexBuffer(Mesh(in, 0), in.Index(1), in.Index(2)));
    return out.Count();
}

int32_t DestroySubsetVertexBuffer(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    MeshAPI::DestroySubsetVertexBuffer(Mesh(in, 0), in.Index(1));
    return 0;
}

// The argument count, not nil, decides the defaults: a sixth argument that
// is no number is a threshold of 0.
int32_t CreateSubsetIndexBuffer(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    const uint32_t level = in.Index(2);
    const bool wide = count >= 5 && in.Boolean(4);
    const float threshold = count >= 6 ? in.Number(5) : MeshAPI::DefaultLODThreshold(level);
    out.Boolean(MeshAPI::CreateSubsetIndexBuffer(Mesh(in, 0), in.Index(1), level, in.Index(3), wide, threshold));
    return out.Count();
}

int32_t DestroySubsetIndexBuffer(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    MeshAPI::DestroySubsetIndexBuffer(Mesh(in, 0), in.Index(1), in.Index(2));
    return 0;
}

int32_t DestroySubsetIndexBuffers(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    MeshAPI::DestroySubsetIndexBuffers(Mesh(in, 0), in.Index(1), in.Boolean(2));
    return 0;
}

// ---------------------------------------------------------------------------
// Locks and usage

int32_t LockSubsetVertexBuffer(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    out.Boolean(MeshAPI::LockSubsetVertexBuffer(Mesh(in, 0), in.Index(1), in.Index(2)));
    return out.Count();
}

int32_t UnlockSubsetVertexBuffer(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    MeshAPI::UnlockSubsetVertexBuffer(Mesh(in, 0), in.Index(1));
    return 0;
}

int32_t LockSubsetIndexBuffer(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    out.Boolean(MeshAPI::LockSubsetIndexBuffer(Mesh(in, 0), in.Index(1), in.Index(2), in.Index(3)));
    return out.Count();
}

int32_t UnlockSubsetIndexBuffer(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    MeshAPI::UnlockSubsetIndexBuffer(Mesh(in, 0), in.Index(1), in.Index(2));
    return 0;
}

int32_t SetSubsetVertexBufferDynamic(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    MeshAPI::SetSubsetVertexBufferDynamic(Mesh(in, 0), in.Index(1), in.Boolean(2));
    return 0;
}

int32_t IsSubsetVertexBufferDynamic(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    out.Boolean(MeshAPI::IsSubsetVertexBufferDynamic(Mesh(in, 0), in.Index(1)));
    return out.Count();
}

int32_t SetSubsetIndexBufferDynamic(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    MeshAPI::SetSubsetIndexBufferDynamic(Mesh(in, 0), in.Index(1), in.Index(2), in.Boolean(3));
    return 0;
}

int32_t IsSubsetIndexBufferDynamic(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    out.Boolean(MeshAPI::IsSubsetIndexBufferDynamic(Mesh(in, 0), in.Index(1), in.Index(2)));
    return out.Count();
}

// The name as the caller wrote it (no completion against the model).
int32_t GetResourceHandle(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    out.Handle(AIScriptHost::kHandleMesh, MeshAPI::FindLoadedMesh(in.ReadString(0)));
    return out.Count();
}

const AINativeEntry kEntries[] = {
    {kSlot_mesh_getSubsetCount, &GetSubsetCount},
    {kSlot_mesh_getSubsetVertexCount, &GetSubsetVertexCount},
    {kSlot_mesh_getSubsetIndexCount, &GetSubsetIndexCount},
    {kSlot_mesh_getSubsetLODCount, &GetSubsetLODCount},
    {kSlot_mesh_addSubset, &AddSubset},
    {kSlot_mesh_removeSubset, &RemoveSubset},
    {kSlot_mesh_createSubsetVertexBuffer, &CreateSubsetVertexBuffer},
    {kSlot_mesh_destroySubsetVertexBuffer, &DestroySubsetVertexBuffer},
    {kSlot_mesh_createSubsetIndexBuffer, &CreateSubsetIndexBuffer},
    {kSlot_mesh_destroySubsetIndexBuffer, &DestroySubsetIndexBuffer},
    {kSlot_mesh_lockSubsetVertexBuffer, &LockSubsetVertexBuffer},
    {kSlot_mesh_unlockSubsetVertexBuffer, &UnlockSubsetVertexBuffer},
    {kSlot_mesh_lockSubsetIndexBuffer, &LockSubsetIndexBuffer},
    {kSlot_mesh_unlockSubsetIndexBuffer, &UnlockSubsetIndexBuffer},
    {kSlot_mesh_getResourceHandle, &GetResourceHandle},
    {kSlot_mesh_setSubsetVertexBufferDynamic, &SetSubsetVertexBufferDynamic},
    {kSlot_mesh_isSubsetVertexBufferDynamic, &IsSubsetVertexBufferDynamic},
    {kSlot_mesh_setSubsetIndexBufferDynamic, &SetSubsetIndexBufferDynamic},
    {kSlot_mesh_isSubsetIndexBufferDynamic, &IsSubsetIndexBufferDynamic},
    {kSlot_mesh_destroySubsetIndexBuffers, &DestroySubsetIndexBuffers},
};

} // namespace MeshNatives

AINativeEntryList GetNativesMesh() { return MakeNativeEntryList(MeshNatives::kEntries); }

} // namespace EngineCore
} // namespace Orrery
