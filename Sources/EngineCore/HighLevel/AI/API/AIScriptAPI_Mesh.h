// The script package "mesh". Script API layer; one static instance, listed
// by the AIScriptAPI and registered into Lua by each game's script host. Its
// entry tables are generated from Manifests/mesh.api. Main thread.
#pragma once

#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class AIScriptAPI_Mesh : public ScriptAPIPackage
{
public:
    static AIScriptAPI_Mesh& GetInstance();

    const char* GetName() const override { return "mesh"; }
    uint32_t GetFunctionCount() const override;
    uint32_t GetConstantCount() const override;
    // Null beyond the counts.
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override;
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override;

private:
    AIScriptAPI_Mesh() = default;
};

class Box;
class GFXIndexBuffer;
class GFXMesh;
class GFXMeshSubset;
class GFXVertexBuffer;
class String;
class Vector3;

// The work of the package's functions, shared by the Lua and native
// bindings; lua-free. A null mesh, a subset past the mesh or a missing
// buffer makes each routine do nothing and answer 0, false or null.
// Index buffers are addressed by level: 0 the main list, n LOD entry n-1.
namespace MeshAPI {

GFXMeshSubset* SubsetOf(const GFXMesh* mesh, uint32_t subset);
GFXVertexBuffer* VertexBufferOf(const GFXMesh* mesh, uint32_t subset);
GFXIndexBuffer* IndexBufferOf(const GFXMesh* mesh, uint32_t subset, uint32_t level);

// ---------------------------------------------------------------------------
// Subsets and their buffers

uint32_t GetSubsetCount(const GFXMesh* mesh);
uint32_t GetSubsetVertexCount(const GFXMesh* mesh, uint32_t subset);
uint32_t GetSubsetIndexCount(const GFXMesh* mesh, uint32_t subset, uint32_t level);
// 0 without a main index list, else 1 + the active LOD entries.
uint32_t GetSubsetLODCount(const GFXMesh* mesh, uint32_t subset);
bool AddSubset(GFXMesh* mesh);
void RemoveSubset(GFXMesh* mesh, uint32_t subset);
// count zeroed vertices of position, normal and one texture coordinate set.
bool CreateSubsetVertexBuffer(const GFXMesh* mesh, uint32_t subset, uint32_t count);
void DestroySubsetVertexBuffer(const GFXMesh* mesh, uint32_t subset);
// The threshold of a level created without one.
float DefaultLODThreshold(uint32_t level);
// wide: 4-byte indices, else 2. False past the level after the last.
bool CreateSubsetIndexBuffer(const GFXMesh* mesh, uint32_t subset, uint32_t level, uint32_t count, bool wide,
                             float threshold);
// An emptied LOD entry stays in the list.
void DestroySubsetIndexBuffer(const GFXMesh* mesh, uint32_t subset, uint32_t level);
// rebuildVertices: one vertex per index first, so the triangles stay.
void DestroySubsetIndexBuffers(const GFXMesh* mesh, uint32_t subset, bool rebuildVertices);

// ---------------------------------------------------------------------------
// Locks and usage (whole buffers; the mode goes through as its low byte)

bool LockSubsetVertexBuffer(const GFXMesh* mesh, uint32_t subset, uint32_t mode);
void UnlockSubsetVertexBuffer(const GFXMesh* mesh, uint32_t subset);
bool LockSubsetIndexBuffer(const GFXMesh* mesh, uint32_t subset, uint32_t level, uint32_t mode);
void UnlockSubsetIndexBuffer(const GFXMesh* mesh, uint32_t subset, uint32_t level);
void SetSubsetVertexBufferDynamic(const GFXMesh* mesh, uint32_t subset, bool dynamic);
bool IsSubsetVertexBufferDynamic(const GFXMesh* mesh, uint32_t subset);
void SetSubsetIndexBufferDynamic(const GFXMesh* mesh, uint32_t subset, uint32_t level, bool dynamic);
bool IsSubsetIndexBufferDynamic(const GFXMesh* mesh, uint32_t subset, uint32_t level);

// The loaded mesh of that name, never loading one; null when none is. The
// resource factory keeps it; the caller takes no reference.
GFXMesh* FindLoadedMesh(const String& name);

// ---------------------------------------------------------------------------
// Vertex elements and index values, through the buffers' locks: each
// answers false, touching nothing, for a buffer that is not locked, a
// vertex or index past it, or an attribute its format lacks.

enum class Attribute
{
    kPosition,
    kNormal,
    kTexCoord
};
// The float count of the attribute (3, or 2 for texture coordinates).
uint32_t GetAttributeSize(Attribute attribute);
// set picks the texture coordinate set (0..2, taken modulo 256).
bool SetSubsetVertexAttribute(const GFXMesh* mesh, uint32_t subset, uint32_t vertex, Attribute attribute,
                              uint32_t set, const float* values);
bool GetSubsetVertexAttribute(const GFXMesh* mesh, uint32_t subset, uint32_t vertex, Attribute attribute,
                              uint32_t set, float* values);
// A run of count vertices from first, filled from records stride bytes
// apart (rounded down to 4; below 4 every vertex takes the first record)
// that begin with the attribute's floats. All or nothing; the caller
// answers for the records' memory.
bool SetSubsetVertexAttributes(const GFXMesh* mesh, uint32_t subset, Attribute attribute, uint32_t set,
                               uint32_t first, uint32_t count, uint32_t stride, const void* records);
// A 2-byte list keeps the low 16 bits.
bool SetSubsetIndexValue(const GFXMesh* mesh, uint32_t subset, uint32_t level, uint32_t index, uint32_t value);
bool GetSubsetIndexValue(const GFXMesh* mesh, uint32_t subset, uint32_t level, uint32_t index, uint32_t& value);

// ---------------------------------------------------------------------------
// Geometry tools; the volume changes reach the objects that show the mesh
// in the users' current scenes.

// The box as given (minimum and maximum are not reordered).
void SetSubsetBoundingBox(GFXMesh* mesh, uint32_t subset, const Box& box);
void UpdateBoundingVolumes(GFXMesh* mesh);
// Degrees, rounded (.5 down); from 179 on the normals of one position are
// shared, below that face normals are smoothed by the angle.
void ComputeSubsetVertexNormals(const GFXMesh* mesh, uint32_t subset, float degrees);
void ComputeSubsetVertexTangents(const GFXMesh* mesh, uint32_t subset);

enum class Morph
{
    kPositions,
    kPositionsAbsolute, // the number is the farthest a position moves
    kNormals,
    kTangents
};
// The subset blended between base and target by the number (a factor,
// clamped to 0..1, or a distance); nothing unless all three subsets exist.
void MorphSubsetVertices(const GFXMesh* mesh, uint32_t subset, const GFXMesh* baseMesh, uint32_t baseSubset,
                         const GFXMesh* targetMesh, uint32_t targetSubset, Morph morph, float number);

} // namespace MeshAPI

} // namespace EngineCore
} // namespace Orrery
