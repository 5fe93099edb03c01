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
// Vertex colour buffers


} // namespace ShapeAPI

} // namespace EngineCore
} // namespace Orrery
