// The script package "shape". Script API layer; one static instance, listed
// by the AIScriptAPI and registered into Lua by each game's script host. Its
// entry tables are generated from Manifests/shape.api. Main thread.
#pragma once

#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXColor.h"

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
class MOVMovie;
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

// Material slots by name, the name completed as the running model names
// resources. An empty name empties the slots; one that does not load
// leaves them. One subset needs no mesh; the whole mesh needs subsets.
void SetMeshSubsetMaterial(GFXMeshInstance* instance, uint32_t subset, const String& name);
void SetMeshMaterial(GFXMeshInstance* instance, const String& name);
// "" for an empty slot or one past the slots.
String GetMeshSubsetMaterialName(const GFXMeshInstance* instance, uint32_t subset);

// A map source as scripts see it: the resource's name and its kMapType;
// "" and 0 without a resource.
struct MapSource
{
    String name;
    uint32_t kind = 0;
};
// The source of a map (GFXMaterial::MapSlot) of the slot's material.
MapSource GetMaterialMap(const GFXMeshInstance* instance, uint32_t subset, uint8_t map);

// kMapType of a map override call that gives none.
const int32_t kDefaultMapType = 1;
// Replaces a map (GFXMeshInstance::MapSlot) of the subset's override record,
// or of every subset's with wholeMesh, by the resource of the kMapType
// named. An empty name removes the replacement whatever the type; a type
// outside 1..5 or a name that does not load changes nothing.
void OverrideMap(GFXMeshInstance* instance, uint8_t slot, bool wholeMesh, uint32_t subset, const String& name,
                 int32_t type);
// The replacement of the map in the subset's record; its kind is the
// record's kind byte.
MapSource GetMapOverride(const GFXMeshInstance* instance, uint8_t slot, uint32_t subset);

// Additional texture-coordinate transforms of effect map 0 or 1; angles in
// degrees. Getters give 0, 0 / 1, 1 / 0, 0, 0 past the records.
struct UVPair
{
    float u;
    float v;
};
struct UVRotation
{
    float centerU;
    float centerV;
    float degrees;
};
void SetAdditionalUVOffset(GFXMeshInstance* instance, uint8_t effectMap, uint32_t subset, float u, float v);
void SetAdditionalUVScale(GFXMeshInstance* instance, uint8_t effectMap, uint32_t subset, float u, float v);
void SetAdditionalUVRotation(GFXMeshInstance* instance, uint8_t effectMap, uint32_t subset, float centerU,
                             float centerV, float degrees);
UVPair GetAdditionalUVOffset(const GFXMeshInstance* instance, uint8_t effectMap, uint32_t subset);
UVPair GetAdditionalUVScale(const GFXMeshInstance* instance, uint8_t effectMap, uint32_t subset);
UVRotation GetAdditionalUVRotation(const GFXMeshInstance* instance, uint8_t effectMap, uint32_t subset);

// The movie of the subset's effect map 0: the override's when its kind is a
// movie (none when it holds none), else the material's own; null without a
// material in the slot.
MOVMovie* FindEffectMap0Movie(const GFXMeshInstance* instance, uint32_t subset);
enum MovieControl : uint8_t
{
    kMoviePlay,
    kMoviePause,
    kMovieStop
};
enum MovieValue : uint8_t
{
    kMovieBufferingProgress,
    kMoviePlaybackProgress,
    kMoviePlaybackCursor
};
void ControlEffectMap0Movie(const GFXMeshInstance* instance, uint32_t subset, MovieControl control);
// -1 without a movie.
float GetEffectMap0MovieValue(const GFXMeshInstance* instance, uint32_t subset, MovieValue value);
// A tolerance of 0 or more keys the colour (each number as a byte); a
// negative or NaN one turns keying off.
void SetEffectMap0MovieTransparentColor(const GFXMeshInstance* instance, uint32_t subset, float red, float green,
                                        float blue, float tolerance);

// Colour overrides: channels and factor clamped to 0..1, then bytes; a
// factor byte of 0 stores the colour with the override off.
enum MaterialColor : uint8_t
{
    kMaterialEmissive,
    kMaterialAmbient,
    kMaterialDiffuse,
    kMaterialSpecular
};
void OverrideColor(GFXMeshInstance* instance, MaterialColor color, bool wholeMesh, uint32_t subset, float red,
                   float green, float blue, float factor);
// The fresnel word carries the intensity in its low byte; the factor is a
// float clamped to 0..1.
void OverrideFresnel(GFXMeshInstance* instance, bool wholeMesh, uint32_t subset, float red, float green, float blue,
                     float intensity, float factor);
// The stored colour word (red high, factor low); 0 without a record.
GFXColor GetColorOverride(const GFXMeshInstance* instance, MaterialColor color, uint32_t subset);
struct FresnelOverride
{
    GFXColor colorAndIntensity = 0;
    float factor = 0.0f;
};
FresnelOverride GetFresnelOverride(const GFXMeshInstance* instance, uint32_t subset);

// Value overrides of one subset: shininess stored as bytes (not clamped
// first), the others clamped to 0..1 by the instance.
enum MaterialValue : uint8_t
{
    kMaterialShininess,
    kMaterialOpacity,
    kMaterialOpacityThreshold,
    kMaterialEffectIntensity
};
struct ValueOverride
{
    float value;
    float factor;
};
void OverrideValue(GFXMeshInstance* instance, MaterialValue which, uint32_t subset, float value, float factor);
// Without a record: opacity and effect intensity 1, 0; threshold 0, 0;
// shininess 0, 0, but 1, 0 without an instance.
ValueOverride GetValueOverride(const GFXMeshInstance* instance, MaterialValue which, uint32_t subset);


// ---------------------------------------------------------------------------
// Vertex colour buffers


} // namespace ShapeAPI

} // namespace EngineCore
} // namespace Orrery
