// The script package "shape". Script API layer; one static instance, listed
// by the AIScriptAPI and registered into Lua by each game's script host. Its
// entry tables are generated from Manifests/shape.api. Main thread.
#pragma once

#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class AIScriptAPI_Shape : public ScriptAPIPackage
{
public:
    static AIScriptAPI_Shape& GetInstance();

    const char* GetName() const override { return "shape"; }
    uint32_t GetFunctionCount() const override;
    uint32_t GetConstantCount() const override;
    // Null beyond the counts.
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override;
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override;

private:
    AIScriptAPI_Shape() = default;
};

class GFXMeshInstance;
class GFXVertexBuffer;
class Object;
class ObjectShapeAttributes;

// The work of the package's functions, shared by the Lua and native
// bindings; lua-free.
namespace ShapeAPI {

// The object's shape attributes; null without the shape bit.
ObjectShapeAttributes* ShapeOf(Object* object);
// The mesh instance of the object's shape; null without one.
GFXMeshInstance* MeshInstanceOf(Object* object);
// Subsets of the instance's mesh; 0 without a mesh.
uint32_t GetMeshSubsetTotal(const GFXMeshInstance* instance);

// The subsets one call works on, as [first, end).
struct SubsetRange
{
    uint32_t first = 0;
    uint32_t end = 0;
};
// Every subset of the mesh (none without one), or the one at index, which
// addresses nothing past the instance's limit.
SubsetRange GetSubsetRange(const GFXMeshInstance* instance, bool wholeMesh, uint32_t index);

// ---------------------------------------------------------------------------
// Mesh and skeleton, joints, masks, options and culling, curves


// ---------------------------------------------------------------------------
// Subset materials, map overrides, texture-coordinate transforms, movies and
// colour and value overrides


// ---------------------------------------------------------------------------
// Vertex colour buffers: one per subset on the object's mesh instance, a
// colour of four bytes (red, green, blue, alpha in memory order) per
// vertex, read and written through the buffer's lock.

// The subset's buffer while the instance lists colour buffers; null
// otherwise.
GFXVertexBuffer* FindVertexColorBuffer(Object* object, uint32_t subset);
uint32_t GetMeshSubsetVertexColorCount(Object* object, uint32_t subset);
// A zeroed static buffer as long as the subset's vertex buffer, in place of
// the one it had; false without a mesh, a subset or its vertices.
bool CreateMeshSubsetVertexColorBuffer(Object* object, uint32_t subset);
// The last buffer gone, the instance lists none.
void DestroyMeshSubsetVertexColorBuffer(Object* object, uint32_t subset);
// The whole buffer; the mode goes through as its low byte.
bool LockMeshSubsetVertexColorBuffer(Object* object, uint32_t subset, uint32_t mode);
void UnlockMeshSubsetVertexColorBuffer(Object* object, uint32_t subset);
// Channels 0..255, each truncated and saturated. False, touching nothing,
// for an unlocked buffer or a vertex past it.
bool SetMeshSubsetVertexColor(Object* object, uint32_t subset, uint32_t vertex, const float* channels);
bool GetMeshSubsetVertexColor(Object* object, uint32_t subset, uint32_t vertex, uint8_t* channels);
// count vertices from first take 32-bit words (red the most significant
// byte) found stride bytes apart (rounded down to 4; below 4 every vertex
// takes the first). All or nothing; the caller answers for the words.
bool SetMeshSubsetVertexColors(Object* object, uint32_t subset, uint32_t first, uint32_t count, uint32_t stride,
                               const void* words);
void SetMeshSubsetVertexColorBufferDynamic(Object* object, uint32_t subset, bool dynamic);
bool IsMeshSubsetVertexColorBufferDynamic(Object* object, uint32_t subset);
// Lights the subset's vertices through the lightmap manager of the object's
// scene; false outside a scene and wherever the manager refuses.
bool ComputeMeshSubsetVertexColors(Object* object, uint32_t subset);


} // namespace ShapeAPI

} // namespace EngineCore
} // namespace Orrery
