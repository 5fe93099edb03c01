// The script package "shape". Script API layer; one static instance, listed
// by the AIScriptAPI and registered into Lua by each game's script host. Its
// entry tables are generated from Manifests/shape.api. Main thread.
#pragma once

#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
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

class GFXCurve;
class GFXMesh;
class GFXMeshInstance;
class GFXSkinningData;
class GFXVertexBuffer;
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

// The mesh the object's instance shows; null without one.
GFXMesh* MeshOf(Object* object);
// 0..1 (NaN gives 0) times 255, truncated, as the instance's opacity byte.
void SetMeshOpacity(Object* object, float opacity);
// 0 without an instance.
float GetMeshOpacity(Object* object);
// Empty without a mesh, or a skeleton on it.
String GetMeshName(Object* object);
String GetSkeletonName(Object* object);
// Each subset's indices (its vertices when unindexed) / 3, summed; a subset
// without buffers counts 0, as does an object without a mesh.
uint32_t GetMeshTriangleCount(Object* object);
uint32_t GetMeshVertexCount(Object* object);
// The pose of the object's instance while it is skinned; null otherwise.
GFXSkinningData* SkinningOf(Object* object);
uint32_t GetSkeletonJointCount(Object* object);
// Joints in the skeleton's order (ascending CRC-32 of their names); empty
// for a negative index or one past the joints.
String GetSkeletonJointNameAt(Object* object, int32_t index);
// The object's shape attributes, made when it has none; null for no object
// or when they cannot be made (those made stay).
ObjectShapeAttributes* ShapeOrNew(Object* object);
// A new empty temporary mesh (a copy of the shown one when asked and there
// is one) that the object then shows; null when it cannot be shown.
GFXMesh* CreateRuntimeMesh(Object* object, bool cloneExisting);
// False for a null mesh: a shape's mesh is not removed this way.
bool SetMesh(Object* object, GFXMesh* mesh);
// The master's pose is copied to the object's after each resolve; both
// must be skinned.
void AddSkeletonCloneModifier(Object* object, Object* master);

// A joint named by a script: the skinned pose and the joint's index in it.
struct JointRef
{
    Object* object = nullptr;
    GFXSkinningData* skinning = nullptr;
    uint32_t index = 0;
};
// Looks the name (length bytes, the CRC-32 of which is the key) up in the
// skeleton of the object's pose; false without either.
bool FindJoint(Object* object, const char* name, uint32_t length, JointRef& joint);
// The overrides, given in the space, are stored in the object's; factors
// are clamped to 0..1 and a value within 1e-6 of the stored one is not
// stored again. Each write (stored or not) marks the object's bounds stale.
void OverrideSkeletonJointTranslation(const JointRef& joint, const Vector3& translation, Space space, float factor);
// Euler angles in degrees.
void OverrideSkeletonJointRotation(const JointRef& joint, const Vector3& degrees, Space space, float factor);
// (x, y, z, w) as scripts give it; normalised unless nearly zero.
void OverrideSkeletonJointRotationQuaternion(const JointRef& joint, const Quaternion& given, Space space,
                                             float factor);
void SetSkeletonJointCustomScale(const JointRef& joint, const Vector3& scale);
// No lock and no stale bounds when the flag is already so.
void SetSkeletonJointInheritsParentUniformScale(const JointRef& joint, bool inherits);
// The joint's current pose seen in the space; false when the read lock is
// refused.
bool GetSkeletonJointTranslation(const JointRef& joint, Space space, Vector3& translation);
// Euler angles in degrees.
bool GetSkeletonJointRotation(const JointRef& joint, Space space, Vector3& degrees);
// axis 0 X, 1 Y, 2 Z.
bool GetSkeletonJointAxis(const JointRef& joint, Space space, uint32_t axis, Vector3& direction);
// Empty for a root.
String GetSkeletonJointParentJointName(const JointRef& joint);

// Makes (enable) or drops the instance's culling trees.
void EnableMeshFrustumCulling(Object* object, bool enable);
// The instance's light and projector mask bits and its mesh options; false
// and no change without a mesh instance.
void SetMeshLightMaskBit(Object* object, uint32_t bit, bool value);
bool GetMeshLightMaskBit(Object* object, uint32_t bit);
void SetMeshProjectorMaskBit(Object* object, uint32_t bit, bool value);
bool GetMeshProjectorMaskBit(Object* object, uint32_t bit);
void SetMeshOption(Object* object, uint32_t option, bool enable);
bool GetMeshOption(Object* object, uint32_t option);
// Exact, case-sensitive match of the subset's material name; false for an
// empty slot or an index past the slots.
bool CompareMeshSubsetMaterial(Object* object, uint32_t subset, const String& name);

// The curve at the index; null past the curves, and with needsFlag also
// while the shape has never had a curve.
GFXCurve* CurveOf(Object* object, uint32_t index, bool needsFlag = false);
// Gives the object shape attributes when it lacks them; the kind is kept
// as its low byte. False when no curve could be added.
bool AddCurve(Object* object, uint32_t kind);
void RemoveCurve(Object* object, uint32_t index);
uint32_t GetCurveCount(Object* object);
// The point writers mark the object's bounds stale.
void AddCurvePoint(Object* object, uint32_t curve, const Vector3& point);
void RemoveCurvePoint(Object* object, uint32_t curve, uint32_t point);
// Only an existing point is replaced.
void SetCurvePoint(Object* object, uint32_t curve, uint32_t point, const Vector3& position);
uint32_t GetCurvePointCount(Object* object, uint32_t curve);
// Zeros past the curves or points.
Vector3 GetCurvePoint(Object* object, uint32_t curve, uint32_t point);
// Channels times 255, truncated and held to a byte; the opacity or the
// colour of the word is kept.
void SetCurveColor(Object* object, uint32_t curve, bool start, float red, float green, float blue);
void SetCurveOpacity(Object* object, uint32_t curve, bool start, float opacity);
// 0 without the curve.
GFXColor GetCurveColor(Object* object, uint32_t curve, bool start);
// The point at the factor (clamped to 0..1) of the curve's length and the
// colour blended there; false without the curve.
bool EvaluateCurve(Object* object, uint32_t curve, float factor, Vector3& point, float rgba[4]);
float GetCurveLength(Object* object, uint32_t curve);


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
// Legacy additional colour: the slot material's colour (opaque black without
// a material) plus the given one, each channel saturated, fully weighted.
void SetAdditionalColor(GFXMeshInstance* instance, MaterialColor color, bool wholeMesh, uint32_t subset, float red,
                        float green, float blue);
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
