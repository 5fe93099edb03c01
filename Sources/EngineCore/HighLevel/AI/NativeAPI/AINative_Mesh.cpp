// The natives of the script package "mesh": thin readers around the same
// engine routines as the Lua bindings (MeshAPI).
#include "AINativeConventions.h"

#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Mesh.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"

namespace Orrery {
namespace EngineCore {

// Named, not anonymous: unity builds put packages into one file.
namespace MeshNatives {

typedef LumoX::AIVariable Value;

// Resolves the mesh handle at the given position. The position is a parameter because the morph
// natives read three meshes, at 0, 2 and 4. No native here tests the pointer before passing it on,
// so the MeshAPI routines have to cope with a handle that does not resolve.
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
    // The return value tells the host how many results were written. It is taken from the writer
    // after the last write, so it stays right when a native writes a varying number of values.
    return out.Count();
}

int32_t GetSubsetVertexCount(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    out.Unsigned(MeshAPI::GetSubsetVertexCount(Mesh(in, 0), in.Index(1)));
    return out.Count();
}

// Takes one argument more than the vertex count does: position 2, where CreateSubsetIndexBuffer
// reads its level.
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

// The script learns whether the subset was added, but gets no number for it.
int32_t AddSubset(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    out.Boolean(MeshAPI::AddSubset(Mesh(in, 0)));
    return out.Count();
}

// The results parameter has no name because nothing is written. Returning 0 says so to the caller,
// and a native that starts to write a result must return its count instead.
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
    // Kept in a local because it is used twice, as the level of the new buffer and as the input of
    // the default threshold.
    const uint32_t level = in.Index(2);
    // The count is tested before position 4 is read, so a call with four arguments gets false
    // without looking at an argument that was not passed.
    const bool wide = count >= 5 && in.Boolean(4);
    // With four or five arguments the threshold is the default for this level. With six it is the
    // caller's number, even where that equals or undercuts the default.
    const float threshold = count >= 6 ? in.Number(5) : MeshAPI::DefaultLODThreshold(level);
    // The order matches the script's own: mesh, subset, level, position 3, then the two optional
    // values with their defaults filled in.
    out.Boolean(MeshAPI::CreateSubsetIndexBuffer(Mesh(in, 0), in.Index(1), level, in.Index(3), wide, threshold));
    return out.Count();
}

// Names a single buffer by subset and position 2. DestroySubsetIndexBuffers is the call that takes
// no level.
int32_t DestroySubsetIndexBuffer(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    MeshAPI::DestroySubsetIndexBuffer(Mesh(in, 0), in.Index(1), in.Index(2));
    return 0;
}

// Position 2 is a flag here, not a level as in the singular form, so the two calls cannot be
// exchanged without changing the arguments.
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
    // Nothing here unlocks again: the release is a separate call of the unlock native for the same
    // subset. The boolean lets the script find out whether it got the lock before it goes on.
    out.Boolean(MeshAPI::LockSubsetVertexBuffer(Mesh(in, 0), in.Index(1), in.Index(2)));
    return out.Count();
}

int32_t UnlockSubsetVertexBuffer(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    MeshAPI::UnlockSubsetVertexBuffer(Mesh(in, 0), in.Index(1));
    return 0;
}

// The argument at position 2 has to be repeated in the matching unlock call, which reads it at the
// same position. Position 3 belongs to the lock alone.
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

// The flag stands at position 2, directly after the subset. The index buffer version has it at 3,
// because one more number comes before it.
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

// Reads the same three leading arguments as the setter, so a script can query the buffer it has
// just changed with the same values.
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
    // Tagged with the same kind that Mesh() asks for, so the handle can be passed straight back as
    // the first argument of the other natives.
    out.Handle(AIScriptHost::kHandleMesh, MeshAPI::FindLoadedMesh(in.ReadString(0)));
    return out.Count();
}

// ---------------------------------------------------------------------------
// Vertex elements and index values, through the buffers' locks

// (hMesh, nSubset, nVertex, values...), texture coordinates with nSet
// before their values.
template <MeshAPI::Attribute A>
int32_t SetVertexAttribute(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // Fixed for each instantiation, since A is a template argument. The branches below therefore
    // depend on the attribute and not on what the script passed.
    const bool texCoord = A == MeshAPI::Attribute::kTexCoord;
    // For a position the values are arguments 3, 4 and 5. For texture coordinates nSet takes place
    // 3 and the values move to 4, 5 and 6.
    const int32_t first = texCoord ? 4 : 3;
    // Three numbers are read whatever the attribute, since the array handed on has three elements.
    // The attribute's own size is not consulted here, unlike in the getter.
    const float values[3] = {in.Number(first), in.Number(first + 1), in.Number(first + 2)};
    // Position and normal pass set 0 and must not read position 3 as a set, because their first
    // value is there.
    MeshAPI::SetSubsetVertexAttribute(Mesh(in, 0), in.Index(1), in.Index(2), A, texCoord ? in.Index(3) : 0, values);
    return 0;
}

// One nil per value when nothing can be read.
template <MeshAPI::Attribute A>
int32_t GetVertexAttribute(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // Left without initial values: the elements are used below only after a successful read.
    float values[3];
    const bool read = MeshAPI::GetSubsetVertexAttribute(Mesh(in, 0), in.Index(1), in.Index(2), A,
                                                        A == MeshAPI::Attribute::kTexCoord ? in.Index(3) : 0, values);
    // The attribute's size sets the number of results, not the success of the read, so a script
    // can assign to a fixed list of variables. With a size of 3, a failed read writes three nils
    // and still returns 3.
    for (uint32_t i = 0; i < MeshAPI::GetAttributeSize(A); ++i)
    {
        if (read)
            out.Number(values[i]);
        else
            out.Nil();
    }
    return out.Count();
}

// (hMesh, nSubset, [nSet,] nFirstVertex, nVertexCount, nStride, pData).
template <MeshAPI::Attribute A>
int32_t SetVertexAttributes(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    const bool texCoord = A == MeshAPI::Attribute::kTexCoord;
    // The set comes before the first vertex here, whereas the single-vertex setter has it after
    // the vertex. For positions nFirstVertex, nVertexCount, nStride and pData are arguments 2 to
    // 5; for texture coordinates nSet is 2 and they are 3 to 6.
    const int32_t first = texCoord ? 3 : 2;
    // pData goes on as a bare address with no length. The vertex count and the stride are what
    // describe the memory behind it, so the script has to keep them in step with the data.
    MeshAPI::SetSubsetVertexAttributes(Mesh(in, 0), in.Index(1), A, texCoord ? in.Index(2) : 0, in.Index(first),
                                       in.Index(first + 1), in.Index(first + 2), in.Address(first + 3));
    return 0;
}

// The value to store is the last argument, at position 4. The four before it are the ones
// GetSubsetIndexValue takes to read the same place.
int32_t SetSubsetIndexValue(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    MeshAPI::SetSubsetIndexValue(Mesh(in, 0), in.Index(1), in.Index(2), in.Index(3), in.Index(4));
    return 0;
}

int32_t GetSubsetIndexValue(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    uint32_t value = 0;
    // Success is reported apart from the value, because 0 is a usable index value. The script can
    // thus tell a stored 0, which arrives as a number, from a failed read, which arrives as nil.
    if (MeshAPI::GetSubsetIndexValue(Mesh(in, 0), in.Index(1), in.Index(2), in.Index(3), value))
        out.Unsigned(value);
    else
        out.Nil();
    return out.Count();
}

// ---------------------------------------------------------------------------
// Geometry tools

int32_t SetSubsetBoundingBox(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // Each corner takes three consecutive arguments: 2, 3 and 4 for the first, 5, 6 and 7 for the
    // second. Inserting an argument before them means moving both start positions.
    MeshAPI::SetSubsetBoundingBox(Mesh(in, 0), in.Index(1), Box(in.ReadVector3(2), in.ReadVector3(5)));
    return 0;
}

int32_t UpdateBoundingVolumes(int32_t count, const Value* arguments, Value*)
{
    // The argument reader is a temporary. It lives until the end of the full expression, which is
    // long enough for Mesh() to read the handle from it.
    MeshAPI::UpdateBoundingVolumes(Mesh(AINativeArguments(count, arguments), 0));
    return 0;
}

int32_t ComputeSubsetVertexNormals(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // Position 2 is read as a number and not as an index, so a fraction is not lost on the way.
    // The tangent version has no such argument.
    MeshAPI::ComputeSubsetVertexNormals(Mesh(in, 0), in.Index(1), in.Number(2));
    return 0;
}

int32_t ComputeSubsetVertexTangents(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    MeshAPI::ComputeSubsetVertexTangents(Mesh(in, 0), in.Index(1));
    return 0;
}

// (hMesh, nSubset, hBaseMesh, nBaseSubset, hTargetMesh, nTargetSubset, nNumber).
template <MeshAPI::Morph M>
int32_t MorphSubsetVertices(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // Three pairs of mesh and subset lie at 0 and 1, 2 and 3, 4 and 5: the mesh written to, the
    // base and the target. Each handle is resolved separately, so the same mesh may appear in more
    // than one pair. M selects the kind of morph at compile time, which lets the four script
    // functions share this argument layout.
    MeshAPI::MorphSubsetVertices(Mesh(in, 0), in.Index(1), Mesh(in, 2), in.Index(3), Mesh(in, 4), in.Index(5), M,
                                 in.Number(6));
    return 0;
}

// Joins each script slot to its native. The templates appear once per attribute or morph, and
// naming them here is what instantiates them. A native that is missing from this table compiles
// without complaint but is not handed to the host. The array is const at namespace scope, hence
// local to its translation unit.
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
    {kSlot_mesh_setSubsetVertexPosition, &SetVertexAttribute<MeshAPI::Attribute::kPosition>},
    {kSlot_mesh_getSubsetVertexPosition, &GetVertexAttribute<MeshAPI::Attribute::kPosition>},
    {kSlot_mesh_setSubsetVertexNormal, &SetVertexAttribute<MeshAPI::Attribute::kNormal>},
    {kSlot_mesh_getSubsetVertexNormal, &GetVertexAttribute<MeshAPI::Attribute::kNormal>},
    {kSlot_mesh_setSubsetVertexTexCoord, &SetVertexAttribute<MeshAPI::Attribute::kTexCoord>},
    {kSlot_mesh_getSubsetVertexTexCoord, &GetVertexAttribute<MeshAPI::Attribute::kTexCoord>},
    {kSlot_mesh_setSubsetIndexValue, &SetSubsetIndexValue},
    {kSlot_mesh_getSubsetIndexValue, &GetSubsetIndexValue},
    {kSlot_mesh_computeSubsetVertexNormals, &ComputeSubsetVertexNormals},
    {kSlot_mesh_computeSubsetVertexTangents, &ComputeSubsetVertexTangents},
    {kSlot_mesh_updateBoundingVolumes, &UpdateBoundingVolumes},
    {kSlot_mesh_morphSubsetVertexPositions, &MorphSubsetVertices<MeshAPI::Morph::kPositions>},
    {kSlot_mesh_morphSubsetVertexNormals, &MorphSubsetVertices<MeshAPI::Morph::kNormals>},
    {kSlot_mesh_morphSubsetVertexTangents, &MorphSubsetVertices<MeshAPI::Morph::kTangents>},
    {kSlot_mesh_morphSubsetVertexPositionsAbsolute, &MorphSubsetVertices<MeshAPI::Morph::kPositionsAbsolute>},
    {kSlot_mesh_setSubsetVertexPositions, &SetVertexAttributes<MeshAPI::Attribute::kPosition>},
    {kSlot_mesh_setSubsetVertexNormals, &SetVertexAttributes<MeshAPI::Attribute::kNormal>},
    {kSlot_mesh_setSubsetBoundingBox, &SetSubsetBoundingBox},
    {kSlot_mesh_setSubsetVertexTexCoords, &SetVertexAttributes<MeshAPI::Attribute::kTexCoord>},
};

} // namespace MeshNatives

// Stands outside MeshNatives, as the entry point for the rest of the engine. It passes the array
// itself, so a new row in the table needs no change here.
AINativeEntryList GetNativesMesh() { return MakeNativeEntryList(MeshNatives::kEntries); }

} // namespace EngineCore
} // namespace Orrery
