/*
 * Gives Lua scripts access to an object's mesh instance, subset materials, vertex colours,
 * skeleton joints and curves, in two layers. A binding in ShapePackage resolves the object in slot
 * 1, reads its other arguments by slot number, calls the ShapeAPI routine of the same purpose and
 * pushes the results under a LuaStackCheck. The routines accept a null object or instance and then
 * change nothing or give a default, so the bindings pass on what they resolved without testing it.
 * Material overrides live in per-subset records of the mesh instance: setters write them over a
 * SubsetRange, getters read them through FindRecord. Joint calls first look up a JointRef by name,
 * and joint and curve point writes finish by marking the object's bounds stale.
 */
#include "AIScriptAPI_Shape.h"

#include "AIScriptAPIBinding.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneLightmapManager.h"
#include "EngineCore/HighLevel/Scripting/LuaStackCheck.h"
#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXCurve.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

#include <lua.h>

#include <cmath>

namespace Orrery {
namespace EngineCore {

using namespace AIScriptAPIBinding;

// Named, not anonymous: unity builds put packages into one file.
namespace ShapePackage {

// Script map types; the numbers are the override records' source kinds.
enum MapType : int32_t
{
    // These values also index the kTypes table in GetMapResourceType and are handed back to
    // scripts as the kind of a map, so a renumbering has to change the table and the scripts with
    // it. 0 is kept free to mean no map.
    kMapTypeTexture = 1,
    kMapTypeTextureClip = 2,
    kMapTypeRenderMap = 3,
    kMapTypeMovie = 4,
    kMapTypePixelMap = 5
};

// ---------------------------------------------------------------------------
// Shared helpers

using namespace ShapeAPI;

// Null when the handle names no object, or the object has no shape attributes or no mesh instance.
// The callers hand that null straight to a ShapeAPI routine, which has to take it.
GFXMeshInstance* ResolveMeshInstance(lua_State* state) { return MeshInstanceOf(ResolveObject(state, 1)); }

// The override record of the subset, read only while the instance says it
// has records; null otherwise.
const GFXMeshInstance::OverriddenParams* FindRecord(const GFXMeshInstance* instance, uint32_t subset)
{
    // The flag is tested before the records are asked for, and the getters rest on the null given
    // here: it is how they learn that nothing was overridden and pick their default. The subset
    // index is not checked here but passed on to the instance.
    return instance && (instance->GetStateFlags() & GFXMeshInstance::kStateOverrides)
               ? instance->GetOverriddenParams(subset)
               : nullptr;
}

// 0..1; NaN gives 0.
float ClampUnit(float value) { return value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f; }

// Material channels: clamped to 0..1 first, then x 255 truncated.
uint8_t ToClampedByte(float value) { return UnitToByte(ClampUnit(value)); }

// The subsets of a per-subset row (index in slot 2) or a whole-mesh row.
SubsetRange GetSubsetRange(lua_State* state, const GFXMeshInstance* instance, bool wholeMesh)
{
    return ShapeAPI::GetSubsetRange(instance, wholeMesh, wholeMesh ? 0 : ReadIndex(state, 2));
}

// ReadUVPair takes a pointer to one of this record's two-float arrays, so one reader serves
// offsets and scales of both effect maps.
typedef GFXMeshInstance::OverriddenParams Record;

// ---------------------------------------------------------------------------
// Helpers of the material, map, transform, movie and override routines

// The material named, or none for an empty name, into the slots of the
// range; a name that does not load changes nothing.
void SetMaterials(GFXMeshInstance& instance, SubsetRange range, const String& name)
{
    // Nothing is addressed, as with an index past the limit or a mesh without subsets, so leave
    // before a material is loaded for no slot.
    if (range.first == range.end)
        return;
    // Stays null for an empty name, and the loop below then writes null into the slots, which
    // takes their material away. That differs from a name that fails to load, which leaves them as
    // they were.
    GFXMaterial* material = nullptr;
    if (!name.IsEmpty())
    {
        // The load hands this routine a reference of its own, which is why the material is
        // released at the end. Any new early return after this point has to release it too.
        material =
            static_cast<GFXMaterial*>(GetResourceByName(ResolveResourceName(name), kResourceTypeMaterial));
        // The test comes before the loop so that a mistyped name cannot leave a whole mesh half
        // changed.
        if (!material)
            return;
    }
    // The range is half open: subset 2 alone arrives as first 2, end 3, and a whole mesh of four
    // subsets as 0 and 4.
    for (uint32_t i = range.first; i < range.end; ++i)
        instance.SetSubsetMaterial(i, material);
    // The slots hold references of their own.
    if (material)
        material->Release();
}

// The five override operations of one map, by source.
struct MapOverrides
{
    // One row holds the operations of a single map slot, and ApplyMapOverride picks the member by
    // script map type. Each takes its own resource class, so the five cannot be one array of equal
    // pointers.
    void (GFXMeshInstance::*texture)(uint32_t, GFXTexture*);
    void (GFXMeshInstance::*textureClip)(uint32_t, GFXTextureClip*);
    void (GFXMeshInstance::*renderMap)(uint32_t, GFXRenderMap*);
    void (GFXMeshInstance::*movie)(uint32_t, MOVMovie*);
    void (GFXMeshInstance::*pixelMap)(uint32_t, GFXPixelMap*);
};

// Indexed by the instance's slot constants, so the rows must stay in the order effect map 0,
// effect map 1, normal map, specular map. A slot added to the count without a row here would get
// null member pointers, and a call through one of those is undefined.
const MapOverrides kMapOverrides[GFXMeshInstance::kSlotCount] = {
    {&GFXMeshInstance::OverrideSubsetMaterialEffectMap0Texture,
     &GFXMeshInstance::OverrideSubsetMaterialEffectMap0TextureClip,
     &GFXMeshInstance::OverrideSubsetMaterialEffectMap0RenderMap,
     &GFXMeshInstance::OverrideSubsetMaterialEffectMap0Movie,
     &GFXMeshInstance::OverrideSubsetMaterialEffectMap0PixelMap},
    {&GFXMeshInstance::OverrideSubsetMaterialEffectMap1Texture,
     &GFXMeshInstance::OverrideSubsetMaterialEffectMap1TextureClip,
     &GFXMeshInstance::OverrideSubsetMaterialEffectMap1RenderMap,
     &GFXMeshInstance::OverrideSubsetMaterialEffectMap1Movie,
     &GFXMeshInstance::OverrideSubsetMaterialEffectMap1PixelMap},
    {&GFXMeshInstance::OverrideSubsetMaterialNormalMapTexture,
     &GFXMeshInstance::OverrideSubsetMaterialNormalMapTextureClip,
     &GFXMeshInstance::OverrideSubsetMaterialNormalMapRenderMap,
     &GFXMeshInstance::OverrideSubsetMaterialNormalMapMovie,
     &GFXMeshInstance::OverrideSubsetMaterialNormalMapPixelMap},
    {&GFXMeshInstance::OverrideSubsetMaterialSpecularMapTexture,
     &GFXMeshInstance::OverrideSubsetMaterialSpecularMapTextureClip,
     &GFXMeshInstance::OverrideSubsetMaterialSpecularMapRenderMap,
     &GFXMeshInstance::OverrideSubsetMaterialSpecularMapMovie,
     &GFXMeshInstance::OverrideSubsetMaterialSpecularMapPixelMap},
};

// The resource type each script map type loads; 0 for types outside 1..5.
uint32_t GetMapResourceType(int32_t type)
{
    // The position in the table is the script map type, and the leading 0 fills the place of type
    // 0, which no map uses.
    static const uint32_t kTypes[] = {0,
                                      kResourceTypeTexture,
                                      kResourceTypeTextureClip,
                                      kResourceTypeRenderMap,
                                      kResourceTypeMovie,
                                      kResourceTypePixelMap};
    // The range is tested before the table is indexed, and as the type is signed this stops
    // negative numbers from scripts too: 5 gives the pixel map type, while 6 and -1 give 0.
    // OverrideMap takes 0 to mean that there is nothing to load.
    return type >= kMapTypeTexture && type <= kMapTypePixelMap ? kTypes[type] : 0;
}

// The type must be the one the resource was loaded as, since the casts below are unchecked.
// OverrideMap keeps this rule by deriving the resource type from the same number that it passes
// here.
void ApplyMapOverride(GFXMeshInstance& instance, const MapOverrides& overrides, uint32_t subset, int32_t type,
                      Resource* map)
{
    switch (type)
    {
    case kMapTypeTexture:
        (instance.*overrides.texture)(subset, static_cast<GFXTexture*>(map));
        break;
    case kMapTypeTextureClip:
        (instance.*overrides.textureClip)(subset, static_cast<GFXTextureClip*>(map));
        break;
    case kMapTypeRenderMap:
        (instance.*overrides.renderMap)(subset, static_cast<GFXRenderMap*>(map));
        break;
    case kMapTypeMovie:
        (instance.*overrides.movie)(subset, static_cast<MOVMovie*>(map));
        break;
    case kMapTypePixelMap:
        (instance.*overrides.pixelMap)(subset, static_cast<GFXPixelMap*>(map));
        break;
    // Not reached from OverrideMap, which has already returned for a type that has no resource
    // type.
    default:
        break;
    }
}

// A material map as scripts see it: the resource and the kind reported.
struct MaterialMap
{
    // Borrowed from the material and not released by the code that reads it. Null means that there
    // is no map, and GetMaterialMap then ignores the kind even if one was set.
    const Resource* resource = nullptr;
    uint32_t kind = 0;
};

// Effect maps are classified render map, pixel map, texture clip, movie,
// then texture; the first flag found wins.
MaterialMap ClassifyEffectMap(const GFXMaterial& material, uint8_t slot)
{
    // Any slot other than effect map 0 is treated as effect map 1, so callers must keep normal and
    // specular maps out. GetMaterialMap does so by comparing the slot with kMapEffect1.
    const bool first = slot == GFXMaterial::kMapEffect0;
    // The kind bits are spread over two words, so each test below must use the word its constant
    // belongs to. Pixel map bits are in the second word for both effect maps, render map and clip
    // bits in the first.
    const uint32_t flags = material.GetFlags(), flags2 = material.GetFlags2();
    const bool renderMap =
        (flags & (first ? GFXMaterial::kFlagEffectMap0RenderMap : GFXMaterial::kFlagEffectMap1RenderMap)) != 0;
    const bool pixelMap =
        (flags2 & (first ? GFXMaterial::kFlag2EffectMap0PixelMap : GFXMaterial::kFlag2EffectMap1PixelMap)) != 0;
    const bool clip =
        (flags & (first ? GFXMaterial::kFlagEffectMap0TextureClip : GFXMaterial::kFlagEffectMap1TextureClip)) != 0;
    // The movie bit is in the first word for effect map 0 but in the second for effect map 1,
    // which is why the word is chosen together with the constant.
    const bool movie =
        (first ? (flags & GFXMaterial::kFlagEffectMap0Movie) : (flags2 & GFXMaterial::kFlag2EffectMap1Movie)) != 0;
    MaterialMap map;
    if (renderMap || pixelMap || clip || movie)
    {
        // These four kinds come from the general map slot; plain textures are fetched through
        // their own accessors further down.
        map.resource = material.GetMap(slot);
        // The order of the tests is the precedence. A material with both the pixel map and the
        // texture clip bit reports 5, the pixel map, and not 2.
        map.kind = renderMap  ? kMapTypeRenderMap
                   : pixelMap ? kMapTypePixelMap
                   : clip     ? kMapTypeTextureClip
                              : kMapTypeMovie;
    }
    else if (!(first && (flags2 & GFXMaterial::kFlag2EffectMap0Textureless)))
    {
        // Effect map 0 gets here only when the material is not flagged textureless; a flagged one
        // leaves the empty result, with kind 0. Effect map 1 has no such test and asks for its
        // texture whenever none of the four kinds was found.
        map.resource = first ? material.GetEffectMap0Texture(0.0f) : material.GetEffectMap1Texture(0.0f);
        // Set even if the accessor returned null. That does no harm, because GetMaterialMap copies
        // the kind only along with a resource.
        map.kind = kMapTypeTexture;
    }
    return map;
}

// Normal and specular maps report 2 when the material's second kind bit
// (0x100000, 0x200000) is set, with that resource; else their texture, 1.
MaterialMap ClassifySurfaceMap(const GFXMaterial& material, uint8_t slot)
{
    // Any slot other than the normal map is read as the specular map, so only these two may be
    // passed.
    const bool normal = slot == GFXMaterial::kMapNormal;
    const uint32_t secondKind =
        normal ? GFXMaterial::kFlagNormalMapTextureClip : GFXMaterial::kFlagSpecularMapTextureClip;
    MaterialMap map;
    if (material.GetFlags() & secondKind)
    {
        // A texture clip is read from the general slot, while the plain texture below has an
        // accessor for each map.
        map.resource = material.GetMap(slot);
        map.kind = kMapTypeTextureClip;
    }
    else
    {
        map.resource = normal ? material.GetNormalMapTexture() : material.GetSpecularMapTexture();
        map.kind = kMapTypeTexture;
    }
    return map;
}

// A record's pair, or the identity past the records.
UVPair ReadUVPair(const GFXMeshInstance* instance, uint32_t subset, float (Record::*field)[2], float identity)
{
    // The identity is the value that leaves texture coordinates unchanged, so the caller supplies
    // it: 0 for offsets, 1 for scales. It fills both numbers of the pair when the subset has no
    // record.
    const Record* record = FindRecord(instance, subset);
    return record ? UVPair{(record->*field)[0], (record->*field)[1]} : UVPair{identity, identity};
}

// The four colour operations share this signature, so callers choose one before their loop and
// apply it to each subset without choosing again.
typedef void (GFXMeshInstance::*ColorOverride)(uint32_t subset, GFXColor color);

// The instance operation and the record field of a material colour.
ColorOverride GetColorOperation(MaterialColor color)
{
    // Specular leaves the switch and is returned after it, so the function has a result for a
    // value outside the enumeration as well.
    switch (color)
    {
    case kMaterialEmissive:
        return &GFXMeshInstance::OverrideSubsetMaterialEmissive;
    case kMaterialAmbient:
        return &GFXMeshInstance::OverrideSubsetMaterialAmbient;
    case kMaterialDiffuse:
        return &GFXMeshInstance::OverrideSubsetMaterialDiffuse;
    case kMaterialSpecular:
        break;
    }
    return &GFXMeshInstance::OverrideSubsetMaterialSpecular;
}

// The reading half of GetColorOperation. The two must pair the same colours, or a script would set
// one colour and read back another.
GFXColor GetColorField(const Record& record, MaterialColor color)
{
    switch (color)
    {
    case kMaterialEmissive:
        return record.emissive;
    case kMaterialAmbient:
        return record.ambient;
    case kMaterialDiffuse:
        return record.diffuse;
    case kMaterialSpecular:
        break;
    }
    return record.specular;
}

// Four numbers, each clamped to 0..1, as a colour word.
GFXColor ClampedColor(float red, float green, float blue, float low)
{
    // The fourth number goes into the low byte, which holds the opacity of a colour word;
    // overrides keep their factor or Fresnel intensity there. With 1.5, 0.5, 0 and 1 the bytes are
    // 255, 127, 0 and 255, as 0.5 x 255 is 127.5 and is truncated.
    return MakeGFXColor(ToClampedByte(red), ToClampedByte(green), ToClampedByte(blue), ToClampedByte(low));
}

} // namespace ShapePackage

namespace ShapeAPI {

// The helpers above, one by one: the bindings, named as the routines, stay out.
using ShapePackage::ApplyMapOverride;
using ShapePackage::ClampedColor;
using ShapePackage::ClampUnit;
using ShapePackage::ClassifyEffectMap;
using ShapePackage::ClassifySurfaceMap;
using ShapePackage::FindRecord;
using ShapePackage::GetMapResourceType;
using ShapePackage::ColorOverride;
using ShapePackage::GetColorField;
using ShapePackage::GetColorOperation;
using ShapePackage::kMapOverrides;
using ShapePackage::MapOverrides;
using ShapePackage::MaterialMap;
using ShapePackage::ReadUVPair;
using ShapePackage::Record;
using ShapePackage::SetMaterials;
using ShapePackage::ToClampedByte;

// ---- Subset materials

void SetMeshSubsetMaterial(GFXMeshInstance* instance, uint32_t subset, const String& name)
{
    // The test is needed before the call, because SetMaterials takes a reference and the instance
    // is dereferenced to form it. An index past the limit becomes an empty range and changes
    // nothing.
    if (instance)
        SetMaterials(*instance, GetSubsetRange(instance, false, subset), name);
}

void SetMeshMaterial(GFXMeshInstance* instance, const String& name)
{
    // The index 0 passed here is not looked at, because the whole-mesh range runs from 0 to the
    // mesh's subset count.
    if (instance)
        SetMaterials(*instance, GetSubsetRange(instance, true, 0), name);
}

String GetMeshSubsetMaterialName(const GFXMeshInstance* instance, uint32_t subset)
{
    // Asks for the material in the subset's slot. No instance and an empty slot give the same
    // empty name, so a script cannot tell the two apart.
    const GFXMaterial* material = instance ? instance->GetSubsetMaterial(subset) : nullptr;
    return material ? material->GetName() : String();
}

MapSource GetMaterialMap(const GFXMeshInstance* instance, uint32_t subset, uint8_t map)
{
    // Reads the material itself and not the override records, so a replacement made by OverrideMap
    // does not show here; GetMapOverride reports that one.
    const GFXMaterial* material = instance ? instance->GetSubsetMaterial(subset) : nullptr;
    MaterialMap found;
    // The split relies on the two effect maps having the lowest slot numbers. A new map numbered
    // at or below kMapEffect1 would be classified as effect map 1.
    if (material)
        found = map <= GFXMaterial::kMapEffect1 ? ClassifyEffectMap(*material, map)
                                                : ClassifySurfaceMap(*material, map);
    MapSource source;
    // Name and kind are filled in together or not at all, so a kind without a resource does not
    // reach the script.
    if (found.resource)
    {
        source.name = found.resource->GetName();
        source.kind = found.kind;
    }
    return source;
}

// ---- Map overrides

void OverrideMap(GFXMeshInstance* instance, uint8_t slot, bool wholeMesh, uint32_t subset, const String& name,
                 int32_t type)
{
    // This also stands in for a null check: a null instance yields an empty range, and the return
    // below comes before the instance is dereferenced.
    const SubsetRange range = GetSubsetRange(instance, wholeMesh, subset);
    if (range.first == range.end)
        return;
    // The slot is not checked. It must be below kSlotCount, and the bindings pass the instance's
    // own slot constants.
    const MapOverrides& overrides = kMapOverrides[slot];
    if (name.IsEmpty())
    {
        // An empty name hands a null texture to the texture operation whatever map type was given,
        // so a script need not know the kind of the current replacement to remove it.
        for (uint32_t i = range.first; i < range.end; ++i)
            (instance->*overrides.texture)(i, nullptr);
        return;
    }
    // An unknown type gives 0 here and skips the load. A type of 7, say, leaves the current
    // overrides as they are, just as a name that does not load does.
    const uint32_t resourceType = GetMapResourceType(type);
    Resource* map = resourceType ? GetResourceByName(ResolveResourceName(name), resourceType) : nullptr;
    if (!map)
        return;
    // The resource is loaded once and shared by the subsets of the range, however many there are.
    // The reference from the load is dropped only after the loop, so the map stays alive while the
    // records take theirs.
    for (uint32_t i = range.first; i < range.end; ++i)
        ApplyMapOverride(*instance, overrides, i, type, map);
    // The records hold references of their own.
    map->Release();
}

MapSource GetMapOverride(const GFXMeshInstance* instance, uint8_t slot, uint32_t subset)
{
    // The slot indexes the record's arrays unchecked, so it must be one of the instance's slot
    // constants. No record and a null map in the slot give the same result, the default source.
    const Record* record = FindRecord(instance, subset);
    const Resource* map = record ? record->maps[slot] : nullptr;
    MapSource source;
    if (map)
    {
        source.name = map->GetName();
        // The record cannot be null here, because the map was taken from it. The stored kind uses
        // the script's map type numbers and needs no conversion.
        source.kind = record->mapKinds[slot];
    }
    return source;
}

// ---- Texture-coordinate transforms

void SetAdditionalUVOffset(GFXMeshInstance* instance, uint8_t effectMap, uint32_t subset, float u, float v)
{
    // Works on a single subset and builds no range, so the null check has to be made here and the
    // index goes to the instance as it came.
    if (!instance)
        return;
    // The same rule holds in the scale and rotation routines and in the getters: 0 is effect map
    // 0, any other number is effect map 1.
    if (effectMap == 0)
        instance->SetSubsetMaterialEffectMap0AdditionalUVOffset(subset, u, v);
    else
        instance->SetSubsetMaterialEffectMap1AdditionalUVOffset(subset, u, v);
}

void SetAdditionalUVScale(GFXMeshInstance* instance, uint8_t effectMap, uint32_t subset, float u, float v)
{
    if (!instance)
        return;
    // The two numbers are passed on without limits, so zero and negative scales reach the instance
    // as given.
    if (effectMap == 0)
        instance->SetSubsetMaterialEffectMap0AdditionalUVScale(subset, u, v);
    else
        instance->SetSubsetMaterialEffectMap1AdditionalUVScale(subset, u, v);
}

void SetAdditionalUVRotation(GFXMeshInstance* instance, uint8_t effectMap, uint32_t subset, float centerU,
                             float centerV, float degrees)
{
    if (!instance)
        return;
    // The instance is given radians: 180 degrees goes in as about 3.14159. GetAdditionalUVRotation
    // turns the angle back, so scripts see degrees on both sides.
    const float radians = degrees * kDegreesToRadians;
    if (effectMap == 0)
        instance->SetSubsetMaterialEffectMap0AdditionalUVRotation(subset, centerU, centerV, radians);
    else
        instance->SetSubsetMaterialEffectMap1AdditionalUVRotation(subset, centerU, centerV, radians);
}

UVPair GetAdditionalUVOffset(const GFXMeshInstance* instance, uint8_t effectMap, uint32_t subset)
{
    // With no record the pair is 0, 0, an offset that moves nothing.
    return ReadUVPair(instance, subset, effectMap ? &Record::effectMap1UVOffset : &Record::effectMap0UVOffset, 0.0f);
}

UVPair GetAdditionalUVScale(const GFXMeshInstance* instance, uint8_t effectMap, uint32_t subset)
{
    // With no record the pair is 1, 1, the scale that changes nothing. A 0 here would tell scripts
    // that the map is collapsed.
    return ReadUVPair(instance, subset, effectMap ? &Record::effectMap1UVScale : &Record::effectMap0UVScale, 1.0f);
}

UVRotation GetAdditionalUVRotation(const GFXMeshInstance* instance, uint8_t effectMap, uint32_t subset)
{
    // The rotation has three numbers and a unit to convert, so it cannot go through ReadUVPair and
    // does its own record lookup.
    const Record* record = FindRecord(instance, subset);
    if (!record)
        return UVRotation{0.0f, 0.0f, 0.0f};
    // A reference to the array, not a copy: the centre's U and V come first and the angle in
    // radians last. Only the angle is converted below.
    const float(&rotation)[3] = effectMap ? record->effectMap1UVRotation : record->effectMap0UVRotation;
    return UVRotation{rotation[0], rotation[1], rotation[2] * kRadiansToDegrees};
}

// ---- Effect map 0 movies

MOVMovie* FindEffectMap0Movie(const GFXMeshInstance* instance, uint32_t subset)
{
    // A subset without a material gives no movie, even when its record holds one, because this
    // test comes before the record is looked at.
    const GFXMaterial* material = instance ? instance->GetSubsetMaterial(subset) : nullptr;
    if (!material)
        return nullptr;
    // The override is asked first, so a replacement movie takes the script's commands and the
    // material's own movie is left alone.
    const Record* record = FindRecord(instance, subset);
    // The record keeps its maps as plain resources, so the stored kind has to be tested before the
    // cast to a movie.
    if (record && record->mapKinds[GFXMeshInstance::kSlotEffectMap0] == GFXMeshInstance::kMapMovie)
        return static_cast<MOVMovie*>(record->maps[GFXMeshInstance::kSlotEffectMap0]);
    // Reached without an override, and also when the override is of another kind than a movie. The
    // movie belongs to the material, so two subsets that use the same material are given the same
    // movie, and pausing it through one pauses it for the other.
    if (material->GetFlags() & GFXMaterial::kFlagEffectMap0Movie)
        return static_cast<MOVMovie*>(material->GetMap(GFXMaterial::kMapEffect0));
    return nullptr;
}

void ControlEffectMap0Movie(const GFXMeshInstance* instance, uint32_t subset, MovieControl control)
{
    // The instance is const but the movie is not: playing changes the movie and leaves the mesh
    // instance and its records untouched.
    MOVMovie* movie = FindEffectMap0Movie(instance, subset);
    if (!movie)
        return;
    switch (control)
    {
    case kMoviePlay:
        movie->Play();
        break;
    case kMoviePause:
        movie->Pause();
        break;
    case kMovieStop:
        movie->Stop();
        break;
    }
}

float GetEffectMap0MovieValue(const GFXMeshInstance* instance, uint32_t subset, MovieValue value)
{
    // -1 is the answer for no movie, and it reaches the script as it is. A script can thus tell a
    // missing movie from one that stands at 0.
    const MOVMovie* movie = FindEffectMap0Movie(instance, subset);
    if (!movie)
        return -1.0f;
    switch (value)
    {
    case kMovieBufferingProgress:
        return movie->GetBufferingProgress();
    case kMoviePlaybackProgress:
        return movie->GetPlaybackProgress();
    case kMoviePlaybackCursor:
        return movie->GetPlaybackCursor();
    }
    // For a value outside the enumeration; it gives the same answer as no movie.
    return -1.0f;
}

void SetEffectMap0MovieTransparentColor(const GFXMeshInstance* instance, uint32_t subset, float red, float green,
                                        float blue, float tolerance)
{
    // The tolerance travels in the low byte of the colour word, beside the key colour. A tolerance
    // of 0 still turns keying on, while -1 turns it off and leaves the three colour numbers
    // unused.
    MOVMovie* movie = FindEffectMap0Movie(instance, subset);
    if (!movie)
        return;
    // Saturated, not clamped first; NaN fails the test and turns keying off.
    if (tolerance >= 0.0f)
        movie->SetTransparentColor(
            MakeGFXColor(UnitToByte(red), UnitToByte(green), UnitToByte(blue), UnitToByte(tolerance)));
    else
        movie->DisableTransparentColor();
}

// ---- Colour and value overrides

void OverrideColor(GFXMeshInstance* instance, MaterialColor color, bool wholeMesh, uint32_t subset, float red,
                   float green, float blue, float factor)
{
    // No null check is needed in the loop: a null instance gives an empty range, so it is not
    // dereferenced. OverrideFresnel and SetAdditionalColor rely on the same thing.
    const SubsetRange range = GetSubsetRange(instance, wholeMesh, subset);
    // The word is built once, before the loop, so the subsets of a whole-mesh call get the same
    // bytes.
    const GFXColor word = ClampedColor(red, green, blue, factor);
    const ColorOverride apply = GetColorOperation(color);
    for (uint32_t i = range.first; i < range.end; ++i)
        (instance->*apply)(i, word);
}

void OverrideFresnel(GFXMeshInstance* instance, bool wholeMesh, uint32_t subset, float red, float green, float blue,
                     float intensity, float factor)
{
    const SubsetRange range = GetSubsetRange(instance, wholeMesh, subset);
    // The intensity takes the low byte, where the other colours keep their factor. The Fresnel
    // factor therefore travels separately, as a float clamped to 0..1.
    const GFXColor word = ClampedColor(red, green, blue, intensity);
    const float clamped = ClampUnit(factor);
    for (uint32_t i = range.first; i < range.end; ++i)
        instance->OverrideSubsetMaterialFresnel(i, word, clamped);
}

// The material's slot for a script colour. SetAdditionalColor reads its base through this and
// writes through GetColorOperation, so both must agree on the pairing or the sum would land in a
// different colour.
static GFXMaterial::ColorSlot MaterialColorSlot(MaterialColor color)
{
    switch (color)
    {
    case kMaterialEmissive:
        return GFXMaterial::kColorEmissive;
    case kMaterialAmbient:
        return GFXMaterial::kColorAmbient;
    case kMaterialDiffuse:
        return GFXMaterial::kColorDiffuse;
    case kMaterialSpecular:
        break;
    }
    return GFXMaterial::kColorSpecular;
}

// Writes the material's own colour plus the given one as an override. The base is not the current
// override, so calling this each frame does not add up: with a material red of 100 and 0.5 given,
// the result is 227 every time.
void SetAdditionalColor(GFXMeshInstance* instance, MaterialColor color, bool wholeMesh, uint32_t subset, float red,
                        float green, float blue)
{
    const GFXMaterial::ColorSlot slot = MaterialColorSlot(color);
    const SubsetRange range = GetSubsetRange(instance, wholeMesh, subset);
    // Held as 32-bit numbers so that the sums below cannot wrap: 200 + 127 is 327 here, where a
    // byte would end up at 71.
    const uint32_t added[3] = {ToClampedByte(red), ToClampedByte(green), ToClampedByte(blue)};
    const ColorOverride apply = GetColorOperation(color);
    for (uint32_t i = range.first; i < range.end; ++i)
    {
        const GFXMaterial* material = instance->GetSubsetMaterial(i);
        // A subset without a material counts as black, and the override is then just the added
        // colour.
        const GFXColor base = material ? material->GetColor(slot) : kOpaqueBlack;
        const uint32_t sum[3] = {GFXColorRed(base) + added[0], GFXColorGreen(base) + added[1],
                                 GFXColorBlue(base) + added[2]};
        (instance->*apply)(i, MakeGFXColor(static_cast<uint8_t>(sum[0] < 255 ? sum[0] : 255),
                                           static_cast<uint8_t>(sum[1] < 255 ? sum[1] : 255),
                                           static_cast<uint8_t>(sum[2] < 255 ? sum[2] : 255), 255));
    }
}

GFXColor GetColorOverride(const GFXMeshInstance* instance, MaterialColor color, uint32_t subset)
{
    const Record* record = FindRecord(instance, subset);
    // Without a record the word is 0 and the script gets four zeros. It cannot tell that from a
    // black override with a factor of 0.
    return record ? GetColorField(*record, color) : 0;
}

FresnelOverride GetFresnelOverride(const GFXMeshInstance* instance, uint32_t subset)
{
    // Without a record the structure goes back with its own defaults.
    FresnelOverride fresnel;
    if (const Record* record = FindRecord(instance, subset))
    {
        fresnel.colorAndIntensity = record->fresnel;
        fresnel.factor = record->fresnelFactor;
    }
    return fresnel;
}

void OverrideValue(GFXMeshInstance* instance, MaterialValue which, uint32_t subset, float value, float factor)
{
    // Like the UV routines this works on one subset without a range, so the instance must be
    // tested before it is used.
    if (!instance)
        return;
    // The value is passed on as given in the four cases. The factor is clamped here only for the
    // effect intensity; the other three hand it on as it came.
    switch (which)
    {
    case kMaterialShininess:
        instance->OverrideSubsetMaterialShininess(subset, value, factor);
        break;
    case kMaterialOpacity:
        instance->OverrideSubsetMaterialOpacity(subset, value, factor);
        break;
    case kMaterialOpacityThreshold:
        instance->OverrideSubsetMaterialOpacityThreshold(subset, value, factor);
        break;
    case kMaterialEffectIntensity:
        instance->OverrideSubsetMaterialEffectIntensity(subset, value, ClampUnit(factor));
        break;
    }
}

ValueOverride GetValueOverride(const GFXMeshInstance* instance, MaterialValue which, uint32_t subset)
{
    // FindRecord takes a null instance, so the cases below need to test only the record. A factor
    // of 0 goes with the values given when nothing was overridden.
    const Record* record = FindRecord(instance, subset);
    switch (which)
    {
    case kMaterialShininess:
        // The one case where the default depends on the instance: a mesh without a record reports
        // shininess 0, no mesh at all reports 1.
        if (!record)
            return ValueOverride{instance ? 0.0f : 1.0f, 0.0f};
        // Shininess and its factor are kept as bytes, unlike the float pairs below, so both are
        // converted and what a script reads back can differ slightly from what it set.
        return ValueOverride{ByteToUnit(record->shininess[0]), ByteToUnit(record->shininess[1])};
    case kMaterialOpacity:
        return record ? ValueOverride{record->opacity[0], record->opacity[1]} : ValueOverride{1.0f, 0.0f};
    case kMaterialOpacityThreshold:
        return record ? ValueOverride{record->opacityThreshold[0], record->opacityThreshold[1]}
                      : ValueOverride{0.0f, 0.0f};
    case kMaterialEffectIntensity:
        return record ? ValueOverride{record->effectIntensity[0], record->effectIntensity[1]}
                      : ValueOverride{1.0f, 0.0f};
    }
    // For a value outside the enumeration, which none of the bindings here pass.
    return ValueOverride{0.0f, 0.0f};
}

} // namespace ShapeAPI

namespace ShapePackage {

// ---------------------------------------------------------------------------
// Opacity and subset materials

// shape.setMeshOpacity ( hObject, nOpacity )
int SetMeshOpacity(lua_State* state)
{
    // The check is created before the stack is touched, and the binding leaves through its Return.
    // The number given there must match the number of values pushed, because Lua takes that many
    // from the top of the stack as the call's results.
    LuaStackCheck check(state);
    ShapeAPI::SetMeshOpacity(ResolveObject(state, 1), ReadNumber(state, 2));
    return check.Return(0);
}

// shape.getMeshOpacity ( hObject )
int GetMeshOpacity(lua_State* state)
{
    LuaStackCheck check(state);
    PushNumber(state, ShapeAPI::GetMeshOpacity(ResolveObject(state, 1)));
    return check.Return(1);
}

// shape.getMeshSubsetCount ( hObject )
int GetMeshSubsetCount(lua_State* state)
{
    LuaStackCheck check(state);
    // 0 when there is no mesh, so a script's loop over the subsets simply does not run.
    PushUnsigned(state, GetMeshSubsetTotal(ResolveMeshInstance(state)));
    return check.Return(1);
}

// shape.setMeshSubsetMaterial ( hObject, nSubsetIndex, sMaterialName )
int SetMeshSubsetMaterial(lua_State* state)
{
    LuaStackCheck check(state);
    // An empty string in slot 3 takes the subset's material away; see SetMaterials.
    ShapeAPI::SetMeshSubsetMaterial(ResolveMeshInstance(state), ReadIndex(state, 2), ReadString(state, 3));
    return check.Return(0);
}

// shape.getMeshSubsetMaterialName ( hObject, nSubsetIndex )
int GetMeshSubsetMaterialName(lua_State* state)
{
    LuaStackCheck check(state);
    PushText(state, ShapeAPI::GetMeshSubsetMaterialName(ResolveMeshInstance(state), ReadIndex(state, 2)));
    return check.Return(1);
}

// shape.setMeshMaterial ( hObject, sMaterialName )
int SetMeshMaterial(lua_State* state)
{
    LuaStackCheck check(state);
    ShapeAPI::SetMeshMaterial(ResolveMeshInstance(state), ReadString(state, 2));
    return check.Return(0);
}

// shape.compareMeshSubsetMaterial ( hObject, nSubsetIndex, sMaterialName )
int CompareMeshSubsetMaterial(lua_State* state)
{
    LuaStackCheck check(state);
    // The string is compared as written, whereas setMeshSubsetMaterial passes its name through
    // ResolveResourceName first.
    PushBoolean(state, ShapeAPI::CompareMeshSubsetMaterial(ResolveObject(state, 1), ReadIndex(state, 2),
                                                           ReadString(state, 3)));
    return check.Return(1);
}

// ---------------------------------------------------------------------------
// Colour and parameter overrides

// Colour rows: the numbers after the subset index, or after the handle for
// the whole mesh.
int OverrideColor(lua_State* state, MaterialColor color, bool wholeMesh)
{
    LuaStackCheck check(state);
    // Leaving out the subset index moves the numbers down one slot. Red, green, blue and factor
    // are in slots 3 to 6 for one subset and in 2 to 5 for the whole mesh.
    const int first = wholeMesh ? 2 : 3;
    // For the whole mesh, slot 2 holds red and must not be read as an index, so 0 is passed and
    // the range ignores it.
    ShapeAPI::OverrideColor(ResolveMeshInstance(state), color, wholeMesh, wholeMesh ? 0 : ReadIndex(state, 2),
                            ReadNumber(state, first), ReadNumber(state, first + 1), ReadNumber(state, first + 2),
                            ReadNumber(state, first + 3));
    return check.Return(0);
}

// Separate from the colour rows because it takes five numbers: the intensity comes before the
// factor, in slots 6 and 7 for one subset and in 5 and 6 for the whole mesh.
int OverrideFresnel(lua_State* state, bool wholeMesh)
{
    LuaStackCheck check(state);
    const int first = wholeMesh ? 2 : 3;
    ShapeAPI::OverrideFresnel(ResolveMeshInstance(state), wholeMesh, wholeMesh ? 0 : ReadIndex(state, 2),
                              ReadNumber(state, first), ReadNumber(state, first + 1), ReadNumber(state, first + 2),
                              ReadNumber(state, first + 3), ReadNumber(state, first + 4));
    return check.Return(0);
}

// shape.overrideMeshSubsetMaterialEmissive ( hObject, nSubsetIndex, nRed, nGreen, nBlue, nFactor )
int OverrideMeshSubsetMaterialEmissive(lua_State* state)
{
    return OverrideColor(state, ShapeAPI::kMaterialEmissive, false);
}
// shape.overrideMeshSubsetMaterialAmbient ( hObject, nSubsetIndex, nRed, nGreen, nBlue, nFactor )
int OverrideMeshSubsetMaterialAmbient(lua_State* state)
{
    return OverrideColor(state, ShapeAPI::kMaterialAmbient, false);
}
// shape.overrideMeshSubsetMaterialDiffuse ( hObject, nSubsetIndex, nRed, nGreen, nBlue, nFactor )
int OverrideMeshSubsetMaterialDiffuse(lua_State* state)
{
    return OverrideColor(state, ShapeAPI::kMaterialDiffuse, false);
}
// shape.overrideMeshSubsetMaterialSpecular ( hObject, nSubsetIndex, nRed, nGreen, nBlue, nFactor )
int OverrideMeshSubsetMaterialSpecular(lua_State* state)
{
    return OverrideColor(state, ShapeAPI::kMaterialSpecular, false);
}
// shape.overrideMeshSubsetMaterialFresnel ( hObject, nSubsetIndex, nRed, nGreen, nBlue, nIntensity, nFactor )
int OverrideMeshSubsetMaterialFresnel(lua_State* state) { return OverrideFresnel(state, false); }
// shape.overrideMeshMaterialEmissive ( hObject, nRed, nGreen, nBlue, nFactor )
int OverrideMeshMaterialEmissive(lua_State* state)
{
    return OverrideColor(state, ShapeAPI::kMaterialEmissive, true);
}
// shape.overrideMeshMaterialAmbient ( hObject, nRed, nGreen, nBlue, nFactor )
int OverrideMeshMaterialAmbient(lua_State* state)
{
    return OverrideColor(state, ShapeAPI::kMaterialAmbient, true);
}
// shape.overrideMeshMaterialDiffuse ( hObject, nRed, nGreen, nBlue, nFactor )
int OverrideMeshMaterialDiffuse(lua_State* state)
{
    return OverrideColor(state, ShapeAPI::kMaterialDiffuse, true);
}
// shape.overrideMeshMaterialSpecular ( hObject, nRed, nGreen, nBlue, nFactor )
int OverrideMeshMaterialSpecular(lua_State* state)
{
    return OverrideColor(state, ShapeAPI::kMaterialSpecular, true);
}
// shape.overrideMeshMaterialFresnel ( hObject, nRed, nGreen, nBlue, nIntensity, nFactor )
int OverrideMeshMaterialFresnel(lua_State* state) { return OverrideFresnel(state, true); }

// Serves the four single-value rows, which share one layout: the index in slot 2, the value in 3,
// the factor in 4. They have no whole-mesh form.
int OverrideValue(lua_State* state, MaterialValue which)
{
    LuaStackCheck check(state);
    ShapeAPI::OverrideValue(ResolveMeshInstance(state), which, ReadIndex(state, 2), ReadNumber(state, 3),
                            ReadNumber(state, 4));
    return check.Return(0);
}

// shape.overrideMeshSubsetMaterialShininess ( hObject, nSubsetIndex, nShininess, nFactor )
int OverrideMeshSubsetMaterialShininess(lua_State* state) { return OverrideValue(state, ShapeAPI::kMaterialShininess); }
// shape.overrideMeshSubsetMaterialOpacity ( hObject, nSubsetIndex, nOpacity, nFactor )
int OverrideMeshSubsetMaterialOpacity(lua_State* state) { return OverrideValue(state, ShapeAPI::kMaterialOpacity); }
// shape.overrideMeshSubsetMaterialOpacityThreshold ( hObject, nSubsetIndex, nOpacity, nFactor )
int OverrideMeshSubsetMaterialOpacityThreshold(lua_State* state)
{
    return OverrideValue(state, ShapeAPI::kMaterialOpacityThreshold);
}
// shape.overrideMeshSubsetMaterialEffectIntensity ( hObject, nSubsetIndex, nIntensity, nFactor )
int OverrideMeshSubsetMaterialEffectIntensity(lua_State* state)
{
    return OverrideValue(state, ShapeAPI::kMaterialEffectIntensity);
}

int GetColorOverride(lua_State* state, MaterialColor color)
{
    LuaStackCheck check(state);
    // The last argument asks for the low byte as a fourth number, here the override's factor.
    // GetCurveColor passes false and returns three.
    PushUnitColor(state, ShapeAPI::GetColorOverride(ResolveMeshInstance(state), color, ReadIndex(state, 2)), true);
    return check.Return(4);
}

// shape.getMeshSubsetMaterialEmissiveOverride ( hObject, nSubsetIndex )
int GetMeshSubsetMaterialEmissiveOverride(lua_State* state)
{
    return GetColorOverride(state, ShapeAPI::kMaterialEmissive);
}
// shape.getMeshSubsetMaterialAmbientOverride ( hObject, nSubsetIndex )
int GetMeshSubsetMaterialAmbientOverride(lua_State* state)
{
    return GetColorOverride(state, ShapeAPI::kMaterialAmbient);
}
// shape.getMeshSubsetMaterialDiffuseOverride ( hObject, nSubsetIndex )
int GetMeshSubsetMaterialDiffuseOverride(lua_State* state)
{
    return GetColorOverride(state, ShapeAPI::kMaterialDiffuse);
}
// shape.getMeshSubsetMaterialSpecularOverride ( hObject, nSubsetIndex )
int GetMeshSubsetMaterialSpecularOverride(lua_State* state)
{
    return GetColorOverride(state, ShapeAPI::kMaterialSpecular);
}

// shape.getMeshSubsetMaterialFresnelOverride ( hObject, nSubsetIndex )
int GetMeshSubsetMaterialFresnelOverride(lua_State* state)
{
    LuaStackCheck check(state);
    const FresnelOverride fresnel = ShapeAPI::GetFresnelOverride(ResolveMeshInstance(state), ReadIndex(state, 2));
    // Four numbers from the word, with the intensity last, and then the separate factor. That
    // order gives the five results and mirrors the arguments of the setter.
    PushUnitColor(state, fresnel.colorAndIntensity, true);
    PushNumber(state, fresnel.factor);
    return check.Return(5);
}

int GetValueOverride(lua_State* state, MaterialValue which)
{
    LuaStackCheck check(state);
    const ValueOverride value = ShapeAPI::GetValueOverride(ResolveMeshInstance(state), which, ReadIndex(state, 2));
    // Value first, then factor, as in the setter's arguments. The stack order is the order in
    // which the script receives them.
    PushNumber(state, value.value);
    PushNumber(state, value.factor);
    return check.Return(2);
}

// shape.getMeshSubsetMaterialShininessOverride ( hObject, nSubsetIndex )
int GetMeshSubsetMaterialShininessOverride(lua_State* state)
{
    return GetValueOverride(state, ShapeAPI::kMaterialShininess);
}
// shape.getMeshSubsetMaterialOpacityOverride ( hObject, nSubsetIndex )
int GetMeshSubsetMaterialOpacityOverride(lua_State* state)
{
    return GetValueOverride(state, ShapeAPI::kMaterialOpacity);
}
// shape.getMeshSubsetMaterialOpacityThresholdOverride ( hObject, nSubsetIndex )
int GetMeshSubsetMaterialOpacityThresholdOverride(lua_State* state)
{
    return GetValueOverride(state, ShapeAPI::kMaterialOpacityThreshold);
}
// shape.getMeshSubsetMaterialEffectIntensityOverride ( hObject, nSubsetIndex )
int GetMeshSubsetMaterialEffectIntensityOverride(lua_State* state)
{
    return GetValueOverride(state, ShapeAPI::kMaterialEffectIntensity);
}

int SetAdditionalColor(lua_State* state, MaterialColor color, bool wholeMesh)
{
    LuaStackCheck check(state);
    // As in the colour rows, but with three numbers and no factor: slots 3 to 5 for one subset, 2
    // to 4 for the whole mesh.
    const int first = wholeMesh ? 2 : 3;
    ShapeAPI::SetAdditionalColor(ResolveMeshInstance(state), color, wholeMesh, wholeMesh ? 0 : ReadIndex(state, 2),
                                 ReadNumber(state, first), ReadNumber(state, first + 1), ReadNumber(state, first + 2));
    return check.Return(0);
}

// shape.setMeshSubsetAdditionalEmissive ( hObject, nSubsetIndex, nRed, nGreen, nBlue )
int SetMeshSubsetAdditionalEmissive(lua_State* state)
{
    return SetAdditionalColor(state, ShapeAPI::kMaterialEmissive, false);
}
// shape.setMeshSubsetAdditionalAmbient ( hObject, nSubsetIndex, nRed, nGreen, nBlue )
int SetMeshSubsetAdditionalAmbient(lua_State* state)
{
    return SetAdditionalColor(state, ShapeAPI::kMaterialAmbient, false);
}
// shape.setMeshSubsetAdditionalDiffuse ( hObject, nSubsetIndex, nRed, nGreen, nBlue )
int SetMeshSubsetAdditionalDiffuse(lua_State* state)
{
    return SetAdditionalColor(state, ShapeAPI::kMaterialDiffuse, false);
}
// shape.setMeshAdditionalEmissive ( hObject, nRed, nGreen, nBlue )
int SetMeshAdditionalEmissive(lua_State* state)
{
    return SetAdditionalColor(state, ShapeAPI::kMaterialEmissive, true);
}
// shape.setMeshAdditionalAmbient ( hObject, nRed, nGreen, nBlue )
int SetMeshAdditionalAmbient(lua_State* state)
{
    return SetAdditionalColor(state, ShapeAPI::kMaterialAmbient, true);
}
// shape.setMeshAdditionalDiffuse ( hObject, nRed, nGreen, nBlue )
int SetMeshAdditionalDiffuse(lua_State* state)
{
    return SetAdditionalColor(state, ShapeAPI::kMaterialDiffuse, true);
}

// ---------------------------------------------------------------------------
// Map overrides

// The map type is read only when it is the call's last argument; any other
// call loads a texture.
int OverrideMap(lua_State* state, uint8_t slot, bool wholeMesh)
{
    LuaStackCheck check(state);
    // The name follows the index, or takes the index's place for the whole mesh, and the optional
    // map type comes right after the name.
    const int nameSlot = wholeMesh ? 2 : 3;
    // The count must match exactly. For one subset the name is in slot 3, so a call with four
    // arguments reads its type from slot 4, while one with three or with five uses the default.
    const int32_t type =
        GetArgumentCount(state) == nameSlot + 1 ? ReadInteger(state, nameSlot + 1) : ShapeAPI::kDefaultMapType;
    ShapeAPI::OverrideMap(ResolveMeshInstance(state), slot, wholeMesh, wholeMesh ? 0 : ReadIndex(state, 2),
                          ReadString(state, nameSlot), type);
    return check.Return(0);
}

// shape.overrideMeshSubsetMaterialEffectMap0 ( hObject, nSubsetIndex, sMapName, kMapType )
int OverrideMeshSubsetMaterialEffectMap0(lua_State* state)
{
    return OverrideMap(state, GFXMeshInstance::kSlotEffectMap0, false);
}
// shape.overrideMeshMaterialEffectMap0 ( hObject, sMapName, kMapType )
int OverrideMeshMaterialEffectMap0(lua_State* state)
{
    return OverrideMap(state, GFXMeshInstance::kSlotEffectMap0, true);
}
// shape.overrideMeshSubsetMaterialEffectMap1 ( hObject, nSubsetIndex, sMapName, kMapType )
int OverrideMeshSubsetMaterialEffectMap1(lua_State* state)
{
    return OverrideMap(state, GFXMeshInstance::kSlotEffectMap1, false);
}
// shape.overrideMeshMaterialEffectMap1 ( hObject, sMapName, kMapType )
int OverrideMeshMaterialEffectMap1(lua_State* state)
{
    return OverrideMap(state, GFXMeshInstance::kSlotEffectMap1, true);
}
// shape.overrideMeshSubsetMaterialNormalMap ( hObject, nSubsetIndex, sMapName, kMapType )
int OverrideMeshSubsetMaterialNormalMap(lua_State* state)
{
    return OverrideMap(state, GFXMeshInstance::kSlotNormalMap, false);
}
// shape.overrideMeshMaterialNormalMap ( hObject, sMapName, kMapType )
int OverrideMeshMaterialNormalMap(lua_State* state)
{
    return OverrideMap(state, GFXMeshInstance::kSlotNormalMap, true);
}
// shape.overrideMeshSubsetMaterialSpecularMap ( hObject, nSubsetIndex, sMapName, kMapType )
int OverrideMeshSubsetMaterialSpecularMap(lua_State* state)
{
    return OverrideMap(state, GFXMeshInstance::kSlotSpecularMap, false);
}
// shape.overrideMeshMaterialSpecularMap ( hObject, sMapName, kMapType )
int OverrideMeshMaterialSpecularMap(lua_State* state)
{
    return OverrideMap(state, GFXMeshInstance::kSlotSpecularMap, true);
}

// The name of the replacement, and for effect map 0 its kind too.
int GetMapOverride(lua_State* state, uint8_t slot, bool withKind)
{
    LuaStackCheck check(state);
    const MapSource source = ShapeAPI::GetMapOverride(ResolveMeshInstance(state), slot, ReadIndex(state, 2));
    PushText(state, source.name);
    // The number of results depends on the map, so scripts get one value for effect map 1, normal
    // and specular maps and two for effect map 0. Returning the kind for the others too would
    // change what existing scripts receive.
    if (!withKind)
        return check.Return(1);
    PushUnsigned(state, source.kind);
    return check.Return(2);
}

// shape.getMeshSubsetMaterialEffectMap0Override ( hObject, nSubsetIndex )
int GetMeshSubsetMaterialEffectMap0Override(lua_State* state)
{
    return GetMapOverride(state, GFXMeshInstance::kSlotEffectMap0, true);
}
// shape.getMeshSubsetMaterialEffectMap1Override ( hObject, nSubsetIndex )
int GetMeshSubsetMaterialEffectMap1Override(lua_State* state)
{
    return GetMapOverride(state, GFXMeshInstance::kSlotEffectMap1, false);
}
// shape.getMeshSubsetMaterialNormalMapOverride ( hObject, nSubsetIndex )
int GetMeshSubsetMaterialNormalMapOverride(lua_State* state)
{
    return GetMapOverride(state, GFXMeshInstance::kSlotNormalMap, false);
}
// shape.getMeshSubsetMaterialSpecularMapOverride ( hObject, nSubsetIndex )
int GetMeshSubsetMaterialSpecularMapOverride(lua_State* state)
{
    return GetMapOverride(state, GFXMeshInstance::kSlotSpecularMap, false);
}

int GetMaterialMap(lua_State* state, uint8_t map)
{
    LuaStackCheck check(state);
    // Describes the material's own map and gives name and kind for each of the four maps, unlike
    // GetMapOverride above.
    const MapSource source = ShapeAPI::GetMaterialMap(ResolveMeshInstance(state), ReadIndex(state, 2), map);
    PushText(state, source.name);
    PushUnsigned(state, source.kind);
    return check.Return(2);
}

// shape.getMeshSubsetMaterialEffectMap0 ( hObject, nSubsetIndex )
int GetMeshSubsetMaterialEffectMap0(lua_State* state) { return GetMaterialMap(state, GFXMaterial::kMapEffect0); }
// shape.getMeshSubsetMaterialEffectMap1 ( hObject, nSubsetIndex )
int GetMeshSubsetMaterialEffectMap1(lua_State* state) { return GetMaterialMap(state, GFXMaterial::kMapEffect1); }
// shape.getMeshSubsetMaterialNormalMap ( hObject, nSubsetIndex )
int GetMeshSubsetMaterialNormalMap(lua_State* state) { return GetMaterialMap(state, GFXMaterial::kMapNormal); }
// shape.getMeshSubsetMaterialSpecularMap ( hObject, nSubsetIndex )
int GetMeshSubsetMaterialSpecularMap(lua_State* state) { return GetMaterialMap(state, GFXMaterial::kMapSpecular); }

// ---------------------------------------------------------------------------
// UV transforms

typedef void (*UVPairSetter)(GFXMeshInstance*, uint8_t, uint32_t, float, float);
// Offsets and scales share these signatures, so one binding body serves both and the rows differ
// only in the routine and effect map they name.
typedef UVPair (*UVPairGetter)(const GFXMeshInstance*, uint8_t, uint32_t);

int SetUVPair(lua_State* state, UVPairSetter apply, uint8_t effectMap)
{
    LuaStackCheck check(state);
    // The routine is called with the instance unresolved or not; it does the null check itself.
    apply(ResolveMeshInstance(state), effectMap, ReadIndex(state, 2), ReadNumber(state, 3), ReadNumber(state, 4));
    return check.Return(0);
}

int SetUVRotation(lua_State* state, uint8_t effectMap)
{
    LuaStackCheck check(state);
    // Slots 3 and 4 hold the centre and slot 5 the angle in degrees; the routine converts it.
    ShapeAPI::SetAdditionalUVRotation(ResolveMeshInstance(state), effectMap, ReadIndex(state, 2), ReadNumber(state, 3),
                                      ReadNumber(state, 4), ReadNumber(state, 5));
    return check.Return(0);
}

int GetUVPair(lua_State* state, UVPairGetter read, uint8_t effectMap)
{
    LuaStackCheck check(state);
    const UVPair pair = read(ResolveMeshInstance(state), effectMap, ReadIndex(state, 2));
    PushNumber(state, pair.u);
    PushNumber(state, pair.v);
    return check.Return(2);
}

int GetUVRotation(lua_State* state, uint8_t effectMap)
{
    LuaStackCheck check(state);
    const UVRotation rotation =
        ShapeAPI::GetAdditionalUVRotation(ResolveMeshInstance(state), effectMap, ReadIndex(state, 2));
    // Centre U, centre V, then the angle in degrees, so the three results can be passed back to
    // the setter in the same order.
    PushNumber(state, rotation.centerU);
    PushNumber(state, rotation.centerV);
    PushNumber(state, rotation.degrees);
    return check.Return(3);
}

// shape.setMeshSubsetMaterialEffectMap0AdditionalUVOffset ( hObject, nSubsetIndex, u, v )
int SetMeshSubsetMaterialEffectMap0AdditionalUVOffset(lua_State* state)
{
    return SetUVPair(state, &ShapeAPI::SetAdditionalUVOffset, 0);
}
// shape.setMeshSubsetMaterialEffectMap0AdditionalUVScale ( hObject, nSubsetIndex, u, v )
int SetMeshSubsetMaterialEffectMap0AdditionalUVScale(lua_State* state)
{
    return SetUVPair(state, &ShapeAPI::SetAdditionalUVScale, 0);
}
// shape.setMeshSubsetMaterialEffectMap0AdditionalUVRotation ( hObject, nSubsetIndex, nCenterU, nCenterV, nAngle )
int SetMeshSubsetMaterialEffectMap0AdditionalUVRotation(lua_State* state) { return SetUVRotation(state, 0); }
// shape.setMeshSubsetMaterialEffectMap1AdditionalUVOffset ( hObject, nSubsetIndex, u, v )
int SetMeshSubsetMaterialEffectMap1AdditionalUVOffset(lua_State* state)
{
    return SetUVPair(state, &ShapeAPI::SetAdditionalUVOffset, 1);
}
// shape.setMeshSubsetMaterialEffectMap1AdditionalUVScale ( hObject, nSubsetIndex, u, v )
int SetMeshSubsetMaterialEffectMap1AdditionalUVScale(lua_State* state)
{
    return SetUVPair(state, &ShapeAPI::SetAdditionalUVScale, 1);
}
// shape.setMeshSubsetMaterialEffectMap1AdditionalUVRotation ( hObject, nSubsetIndex, nCenterU, nCenterV, nAngle )
int SetMeshSubsetMaterialEffectMap1AdditionalUVRotation(lua_State* state) { return SetUVRotation(state, 1); }
// shape.getMeshSubsetMaterialEffectMap0AdditionalUVOffset ( hObject, nSubsetIndex )
int GetMeshSubsetMaterialEffectMap0AdditionalUVOffset(lua_State* state)
{
    return GetUVPair(state, &ShapeAPI::GetAdditionalUVOffset, 0);
}
// shape.getMeshSubsetMaterialEffectMap0AdditionalUVScale ( hObject, nSubsetIndex )
int GetMeshSubsetMaterialEffectMap0AdditionalUVScale(lua_State* state)
{
    return GetUVPair(state, &ShapeAPI::GetAdditionalUVScale, 0);
}
// shape.getMeshSubsetMaterialEffectMap0AdditionalUVRotation ( hObject, nSubsetIndex )
int GetMeshSubsetMaterialEffectMap0AdditionalUVRotation(lua_State* state) { return GetUVRotation(state, 0); }
// shape.getMeshSubsetMaterialEffectMap1AdditionalUVOffset ( hObject, nSubsetIndex )
int GetMeshSubsetMaterialEffectMap1AdditionalUVOffset(lua_State* state)
{
    return GetUVPair(state, &ShapeAPI::GetAdditionalUVOffset, 1);
}
// shape.getMeshSubsetMaterialEffectMap1AdditionalUVScale ( hObject, nSubsetIndex )
int GetMeshSubsetMaterialEffectMap1AdditionalUVScale(lua_State* state)
{
    return GetUVPair(state, &ShapeAPI::GetAdditionalUVScale, 1);
}
// shape.getMeshSubsetMaterialEffectMap1AdditionalUVRotation ( hObject, nSubsetIndex )
int GetMeshSubsetMaterialEffectMap1AdditionalUVRotation(lua_State* state) { return GetUVRotation(state, 1); }

// ---------------------------------------------------------------------------
// Effect map 0 movies

int ControlMovie(lua_State* state, MovieControl control)
{
    // Returns nothing in either case, so a script is not told here whether a movie was found. The
    // value getters answer that with -1.
    LuaStackCheck check(state);
    ShapeAPI::ControlEffectMap0Movie(ResolveMeshInstance(state), ReadIndex(state, 2), control);
    return check.Return(0);
}

// shape.playMeshSubsetMaterialEffectMap0Movie ( hObject, nSubsetIndex )
int PlayMeshSubsetMaterialEffectMap0Movie(lua_State* state) { return ControlMovie(state, ShapeAPI::kMoviePlay); }
// shape.pauseMeshSubsetMaterialEffectMap0Movie ( hObject, nSubsetIndex )
int PauseMeshSubsetMaterialEffectMap0Movie(lua_State* state) { return ControlMovie(state, ShapeAPI::kMoviePause); }
// shape.stopMeshSubsetMaterialEffectMap0Movie ( hObject, nSubsetIndex )
int StopMeshSubsetMaterialEffectMap0Movie(lua_State* state) { return ControlMovie(state, ShapeAPI::kMovieStop); }

int ReturnMovieValue(lua_State* state, MovieValue value)
{
    LuaStackCheck check(state);
    // Pushes -1 when the subset has no effect map 0 movie.
    PushNumber(state, ShapeAPI::GetEffectMap0MovieValue(ResolveMeshInstance(state), ReadIndex(state, 2), value));
    return check.Return(1);
}

// shape.getMeshSubsetMaterialEffectMap0MovieBufferingProgress ( hObject, nSubsetIndex )
int GetMeshSubsetMaterialEffectMap0MovieBufferingProgress(lua_State* state)
{
    return ReturnMovieValue(state, ShapeAPI::kMovieBufferingProgress);
}
// shape.getMeshSubsetMaterialEffectMap0MoviePlaybackProgress ( hObject, nSubsetIndex )
int GetMeshSubsetMaterialEffectMap0MoviePlaybackProgress(lua_State* state)
{
    return ReturnMovieValue(state, ShapeAPI::kMoviePlaybackProgress);
}
// shape.getMeshSubsetMaterialEffectMap0MoviePlaybackCursor ( hObject, nSubsetIndex )
int GetMeshSubsetMaterialEffectMap0MoviePlaybackCursor(lua_State* state)
{
    return ReturnMovieValue(state, ShapeAPI::kMoviePlaybackCursor);
}

// shape.setMeshSubsetMaterialEffectMap0MovieTransparentColor ( hObject, nSubsetIndex, nRed, nGreen, nBlue, nTolerance )
int SetMeshSubsetMaterialEffectMap0MovieTransparentColor(lua_State* state)
{
    LuaStackCheck check(state);
    // Slots 3 to 5 are the key colour and slot 6 the tolerance; a negative tolerance switches
    // keying off.
    ShapeAPI::SetEffectMap0MovieTransparentColor(ResolveMeshInstance(state), ReadIndex(state, 2), ReadNumber(state, 3),
                                                 ReadNumber(state, 4), ReadNumber(state, 5), ReadNumber(state, 6));
    return check.Return(0);
}

// ---------------------------------------------------------------------------
// Frustum culling, masks and options

// shape.enableMeshFrustumCulling ( hObject, bEnable )
int EnableMeshFrustumCulling(lua_State* state)
{
    LuaStackCheck check(state);
    ShapeAPI::EnableMeshFrustumCulling(ResolveObject(state, 1), ReadBoolean(state, 2));
    return check.Return(0);
}

// shape.setMeshLightMaskBit ( hObject, nBit, bValue )
int SetMeshLightMaskBit(lua_State* state)
{
    LuaStackCheck check(state);
    ShapeAPI::SetMeshLightMaskBit(ResolveObject(state, 1), ReadIndex(state, 2), ReadBoolean(state, 3));
    return check.Return(0);
}

// shape.getMeshLightMaskBit ( hObject, nBit )
int GetMeshLightMaskBit(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, ShapeAPI::GetMeshLightMaskBit(ResolveObject(state, 1), ReadIndex(state, 2)));
    return check.Return(1);
}

// shape.setMeshProjectorMaskBit ( hObject, nBit, bValue )
int SetMeshProjectorMaskBit(lua_State* state)
{
    LuaStackCheck check(state);
    ShapeAPI::SetMeshProjectorMaskBit(ResolveObject(state, 1), ReadIndex(state, 2), ReadBoolean(state, 3));
    return check.Return(0);
}

// shape.getMeshProjectorMaskBit ( hObject, nBit )
int GetMeshProjectorMaskBit(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, ShapeAPI::GetMeshProjectorMaskBit(ResolveObject(state, 1), ReadIndex(state, 2)));
    return check.Return(1);
}

// shape.setMeshOption ( hObject, kOption, bEnable )
int SetMeshOption(lua_State* state)
{
    LuaStackCheck check(state);
    ShapeAPI::SetMeshOption(ResolveObject(state, 1), ReadIndex(state, 2), ReadBoolean(state, 3));
    return check.Return(0);
}

// shape.getMeshOption ( hObject, kOption )
int GetMeshOption(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, ShapeAPI::GetMeshOption(ResolveObject(state, 1), ReadIndex(state, 2)));
    return check.Return(1);
}

// ---------------------------------------------------------------------------
// Vertex colours

// shape.getMeshSubsetVertexColorCount ( hObject, nSubset )
int GetMeshSubsetVertexColorCount(lua_State* state)
{
    LuaStackCheck check(state);
    PushUnsigned(state, ShapeAPI::GetMeshSubsetVertexColorCount(ResolveObject(state, 1), ReadIndex(state, 2)));
    return check.Return(1);
}

// shape.createMeshSubsetVertexColorBuffer ( hObject, nSubset )
int CreateMeshSubsetVertexColorBuffer(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, ShapeAPI::CreateMeshSubsetVertexColorBuffer(ResolveObject(state, 1), ReadIndex(state, 2)));
    return check.Return(1);
}

// shape.destroyMeshSubsetVertexColorBuffer ( hObject, nSubset )
int DestroyMeshSubsetVertexColorBuffer(lua_State* state)
{
    LuaStackCheck check(state);
    ShapeAPI::DestroyMeshSubsetVertexColorBuffer(ResolveObject(state, 1), ReadIndex(state, 2));
    return check.Return(0);
}

// shape.lockMeshSubsetVertexColorBuffer ( hObject, nSubset, kLockMode )
int LockMeshSubsetVertexColorBuffer(lua_State* state)
{
    LuaStackCheck check(state);
    // The lock mode goes to the routine as the number the script gave. The boolean tells the
    // script whether it got the lock, and it should be looked at before vertices are written.
    PushBoolean(state, ShapeAPI::LockMeshSubsetVertexColorBuffer(ResolveObject(state, 1), ReadIndex(state, 2),
                                                                 ReadIndex(state, 3)));
    return check.Return(1);
}

// shape.unlockMeshSubsetVertexColorBuffer ( hObject, nSubset )
int UnlockMeshSubsetVertexColorBuffer(lua_State* state)
{
    LuaStackCheck check(state);
    ShapeAPI::UnlockMeshSubsetVertexColorBuffer(ResolveObject(state, 1), ReadIndex(state, 2));
    return check.Return(0);
}

// shape.setMeshSubsetVertexColor ( hObject, nSubset, nVertex, r, g, b, a )
int SetMeshSubsetVertexColor(lua_State* state)
{
    LuaStackCheck check(state);
    // Slots 4 to 7 in the order red, green, blue, alpha, because the vertex index takes slot 3.
    const float channels[4] = {ReadNumber(state, 4), ReadNumber(state, 5), ReadNumber(state, 6),
                               ReadNumber(state, 7)};
    ShapeAPI::SetMeshSubsetVertexColor(ResolveObject(state, 1), ReadIndex(state, 2), ReadIndex(state, 3), channels);
    return check.Return(0);
}

// shape.getMeshSubsetVertexColor ( hObject, nSubset, nVertex )
int GetMeshSubsetVertexColor(lua_State* state)
{
    LuaStackCheck check(state);
    // Not initialised, so it may be read only after the routine has returned true. The failing
    // path leaves before the loop.
    uint8_t color[4];
    // The string has one letter per result, so a failed call returns four values as well and the
    // script's assignments keep their places.
    if (!ShapeAPI::GetMeshSubsetVertexColor(ResolveObject(state, 1), ReadIndex(state, 2), ReadIndex(state, 3), color))
        return check.Return(PushDefaults(state, "vvvv"));
    // The channels are pushed as whole numbers from 0 to 255, not scaled to 0..1 as the material
    // and curve colours are.
    for (int i = 0; i < 4; ++i)
        PushUnsigned(state, color[i]);
    return check.Return(4);
}

// shape.setMeshSubsetVertexColorBufferDynamic ( hObject, nSubset, bDynamic )
int SetMeshSubsetVertexColorBufferDynamic(lua_State* state)
{
    LuaStackCheck check(state);
    ShapeAPI::SetMeshSubsetVertexColorBufferDynamic(ResolveObject(state, 1), ReadIndex(state, 2),
                                                    ReadBoolean(state, 3));
    return check.Return(0);
}

// shape.isMeshSubsetVertexColorBufferDynamic ( hObject, nSubset )
int IsMeshSubsetVertexColorBufferDynamic(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, ShapeAPI::IsMeshSubsetVertexColorBufferDynamic(ResolveObject(state, 1), ReadIndex(state, 2)));
    return check.Return(1);
}

// shape.computeMeshSubsetVertexColors ( hObject, nSubset )
int ComputeMeshSubsetVertexColors(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, ShapeAPI::ComputeMeshSubsetVertexColors(ResolveObject(state, 1), ReadIndex(state, 2)));
    return check.Return(1);
}

// ---------------------------------------------------------------------------
// The mesh

// shape.getMeshName ( hObject )
int GetMeshName(lua_State* state)
{
    LuaStackCheck check(state);
    PushText(state, ShapeAPI::GetMeshName(ResolveObject(state, 1)));
    return check.Return(1);
}

// shape.getMeshTriangleCount ( hObject )
int GetMeshTriangleCount(lua_State* state)
{
    LuaStackCheck check(state);
    PushUnsigned(state, ShapeAPI::GetMeshTriangleCount(ResolveObject(state, 1)));
    return check.Return(1);
}

// shape.getMeshVertexCount ( hObject )
int GetMeshVertexCount(lua_State* state)
{
    LuaStackCheck check(state);
    PushUnsigned(state, ShapeAPI::GetMeshVertexCount(ResolveObject(state, 1)));
    return check.Return(1);
}

// shape.createRuntimeMesh ( hObject, bCloneExisting )
int CreateRuntimeMesh(lua_State* state)
{
    LuaStackCheck check(state);
    // The second argument is optional: when it is missing it is not read at all, and the call asks
    // for a mesh without cloning.
    GFXMesh* mesh =
        ShapeAPI::CreateRuntimeMesh(ResolveObject(state, 1), HasArgument(state, 2) && ReadBoolean(state, 2));
    // A failure still returns one value, the default for a handle, so the script always gets
    // something to test.
    if (!mesh)
        return check.Return(PushDefaults(state, "h"));
    // The handle is registered under the mesh kind, the same kind that SetMesh asks for when a
    // script passes it back.
    PushHandle(state, AIScriptHost::kHandleMesh, mesh);
    return check.Return(1);
}

// shape.getMesh ( hObject )
int GetMesh(lua_State* state)
{
    LuaStackCheck check(state);
    // Unlike CreateRuntimeMesh this changes nothing: an object without a mesh gives the default
    // handle and gets no shape attributes.
    if (GFXMesh* mesh = MeshOf(ResolveObject(state, 1)))
        PushHandle(state, AIScriptHost::kHandleMesh, mesh);
    else
        PushDefaults(state, "h");
    return check.Return(1);
}

// shape.setMesh ( hObject, hMesh )
int SetMesh(lua_State* state)
{
    LuaStackCheck check(state);
    // The cast is unchecked and relies on the kind asked for in the call. A handle that resolves
    // to null is passed on, and the routine answers false.
    GFXMesh* mesh = static_cast<GFXMesh*>(ResolveHandle(state, 2, AIScriptHost::kHandleMesh));
    PushBoolean(state, ShapeAPI::SetMesh(ResolveObject(state, 1), mesh));
    return check.Return(1);
}

// ---------------------------------------------------------------------------
// Curves

// shape.addCurve ( hObject, kCurveType )
int AddCurve(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, ShapeAPI::AddCurve(ResolveObject(state, 1), ReadIndex(state, 2)));
    return check.Return(1);
}

// shape.removeCurve ( hObject, nCurveIndex )
int RemoveCurve(lua_State* state)
{
    LuaStackCheck check(state);
    ShapeAPI::RemoveCurve(ResolveObject(state, 1), ReadIndex(state, 2));
    return check.Return(0);
}

// shape.getCurveCount ( hObject )
int GetCurveCount(lua_State* state)
{
    LuaStackCheck check(state);
    PushUnsigned(state, ShapeAPI::GetCurveCount(ResolveObject(state, 1)));
    return check.Return(1);
}

// shape.addCurvePoint ( hObject, nCurveIndex, x, y, z )
int AddCurvePoint(lua_State* state)
{
    LuaStackCheck check(state);
    // The vector takes three slots from the one named, here 3 to 5.
    ShapeAPI::AddCurvePoint(ResolveObject(state, 1), ReadIndex(state, 2), ReadVector3(state, 3));
    return check.Return(0);
}

// shape.removeCurvePoint ( hObject, nCurveIndex, nPointIndex )
int RemoveCurvePoint(lua_State* state)
{
    LuaStackCheck check(state);
    ShapeAPI::RemoveCurvePoint(ResolveObject(state, 1), ReadIndex(state, 2), ReadIndex(state, 3));
    return check.Return(0);
}

// shape.getCurvePointCount ( hObject, nCurveIndex )
int GetCurvePointCount(lua_State* state)
{
    LuaStackCheck check(state);
    PushUnsigned(state, ShapeAPI::GetCurvePointCount(ResolveObject(state, 1), ReadIndex(state, 2)));
    return check.Return(1);
}

// shape.getCurvePoint ( hObject, nCurveIndex, nPointIndex )
int GetCurvePoint(lua_State* state)
{
    LuaStackCheck check(state);
    // PushVector3 returns how many values it pushed, which is the count that Return needs.
    return check.Return(
        PushVector3(state, ShapeAPI::GetCurvePoint(ResolveObject(state, 1), ReadIndex(state, 2), ReadIndex(state, 3))));
}

// shape.setCurvePoint ( hObject, nCurveIndex, nPointIndex, x, y, z )
int SetCurvePoint(lua_State* state)
{
    LuaStackCheck check(state);
    ShapeAPI::SetCurvePoint(ResolveObject(state, 1), ReadIndex(state, 2), ReadIndex(state, 3), ReadVector3(state, 4));
    return check.Return(0);
}

// Rows 112-113: new red, green and blue, the opacity kept.
int SetCurveColor(lua_State* state, bool start)
{
    LuaStackCheck check(state);
    // The flag picks the end of the curve: true for its start, false for its end. Setting, reading
    // and opacity rows use it the same way.
    ShapeAPI::SetCurveColor(ResolveObject(state, 1), ReadIndex(state, 2), start, ReadNumber(state, 3),
                            ReadNumber(state, 4), ReadNumber(state, 5));
    return check.Return(0);
}

// Rows 114-115: a new opacity, the colour kept.
int SetCurveOpacity(lua_State* state, bool start)
{
    LuaStackCheck check(state);
    ShapeAPI::SetCurveOpacity(ResolveObject(state, 1), ReadIndex(state, 2), start, ReadNumber(state, 3));
    return check.Return(0);
}

int GetCurveColor(lua_State* state, bool start)
{
    LuaStackCheck check(state);
    // Three results, without the opacity. The package's curve opacity rows only set it.
    return check.Return(
        PushUnitColor(state, ShapeAPI::GetCurveColor(ResolveObject(state, 1), ReadIndex(state, 2), start), false));
}

// shape.setCurveStartColor ( hObject, nCurveIndex, nRed, nGreen, nBlue )
int SetCurveStartColor(lua_State* state) { return SetCurveColor(state, true); }
// shape.setCurveEndColor ( hObject, nCurveIndex, nRed, nGreen, nBlue )
int SetCurveEndColor(lua_State* state) { return SetCurveColor(state, false); }
// shape.setCurveStartOpacity ( hObject, nCurveIndex, nOpacity )
int SetCurveStartOpacity(lua_State* state) { return SetCurveOpacity(state, true); }
// shape.setCurveEndOpacity ( hObject, nCurveIndex, nOpacity )
int SetCurveEndOpacity(lua_State* state) { return SetCurveOpacity(state, false); }
// shape.getCurveStartColor ( hObject, nCurveIndex )
int GetCurveStartColor(lua_State* state) { return GetCurveColor(state, true); }
// shape.getCurveEndColor ( hObject, nCurveIndex )
int GetCurveEndColor(lua_State* state) { return GetCurveColor(state, false); }

// shape.evaluateCurve ( hObject, nCurveIndex, nFactor )
int EvaluateCurve(lua_State* state)
{
    LuaStackCheck check(state);
    Vector3 point;
    // Left uninitialised, since it is read only after a successful evaluation.
    float rgba[4];
    // Seven default values, matching the three coordinates and four colour channels of a
    // successful call.
    if (!ShapeAPI::EvaluateCurve(ResolveObject(state, 1), ReadIndex(state, 2), ReadNumber(state, 3), point, rgba))
        return check.Return(PushDefaults(state, "nnnnnnn"));
    PushVector3(state, point);
    for (float channel : rgba)
        PushNumber(state, channel);
    return check.Return(7);
}

// shape.getCurveLength ( hObject, nCurveIndex )
int GetCurveLength(lua_State* state)
{
    LuaStackCheck check(state);
    PushNumber(state, ShapeAPI::GetCurveLength(ResolveObject(state, 1), ReadIndex(state, 2)));
    return check.Return(1);
}

// ---------------------------------------------------------------------------
// Skeleton and joints

// shape.getSkeletonName ( hObject )
int GetSkeletonName(lua_State* state)
{
    LuaStackCheck check(state);
    PushText(state, ShapeAPI::GetSkeletonName(ResolveObject(state, 1)));
    return check.Return(1);
}

// The joint named in slot 2 of the object in slot 1; no pose when either
// is missing.
JointRef ResolveJoint(lua_State* state)
{
    JointRef joint;
    size_t length = 0;
    const char* name = ReadText(state, 2, &length);
    // The result is ignored on purpose: a failed search leaves the reference as it was built, and
    // the joint routines recognise that by its null skinning data. The reference holds plain
    // pointers and is meant for the current call, not for keeping.
    FindJoint(ResolveObject(state, 1), name, static_cast<uint32_t>(length), joint);
    return joint;
}

// shape.getSkeletonJointCount ( hObject )
int GetSkeletonJointCount(lua_State* state)
{
    LuaStackCheck check(state);
    PushUnsigned(state, ShapeAPI::GetSkeletonJointCount(ResolveObject(state, 1)));
    return check.Return(1);
}

// shape.getSkeletonJointNameAt ( hObject, iJointIndex )
int GetSkeletonJointNameAt(lua_State* state)
{
    LuaStackCheck check(state);
    // Read as a signed number so that a negative index arrives as negative and the routine can
    // refuse it.
    PushText(state, ShapeAPI::GetSkeletonJointNameAt(ResolveObject(state, 1), ReadInteger(state, 2)));
    return check.Return(1);
}

// shape.overrideSkeletonJointTranslation ( hObject, sJointName, tx, ty, tz, kSpace, nFactor )
int OverrideSkeletonJointTranslation(lua_State* state)
{
    LuaStackCheck check(state);
    // The vector fills slots 3 to 5, so the space is in 6 and the factor in 7.
    ShapeAPI::OverrideSkeletonJointTranslation(ResolveJoint(state), ReadVector3(state, 3), ReadSpace(state, 6),
                                               ReadNumber(state, 7));
    return check.Return(0);
}

// shape.overrideSkeletonJointRotation ( hObject, sJointName, rx, ry, rz, kSpace, nFactor )
int OverrideSkeletonJointRotation(lua_State* state)
{
    LuaStackCheck check(state);
    ShapeAPI::OverrideSkeletonJointRotation(ResolveJoint(state), ReadVector3(state, 3), ReadSpace(state, 6),
                                            ReadNumber(state, 7));
    return check.Return(0);
}

// shape.overrideSkeletonJointRotationQuaternion ( hObject, sJointName, qx, qy, qz, qw, kSpace, nFactor )
int OverrideSkeletonJointRotationQuaternion(lua_State* state)
{
    LuaStackCheck check(state);
    // Four components instead of three push the space to slot 7 and the factor to slot 8, one
    // further than in the Euler form.
    const Quaternion given(ReadNumber(state, 3), ReadNumber(state, 4), ReadNumber(state, 5), ReadNumber(state, 6));
    ShapeAPI::OverrideSkeletonJointRotationQuaternion(ResolveJoint(state), given, ReadSpace(state, 7),
                                                      ReadNumber(state, 8));
    return check.Return(0);
}

// shape.setSkeletonJointCustomScale ( hObject, sJointName, sx, sy, sz ), also setSkeletonJointScale
int SetSkeletonJointCustomScale(lua_State* state)
{
    LuaStackCheck check(state);
    ShapeAPI::SetSkeletonJointCustomScale(ResolveJoint(state), ReadVector3(state, 3));
    return check.Return(0);
}

// shape.setSkeletonJointUniformScale ( hObject, sJointName, nScale )
int SetSkeletonJointUniformScale(lua_State* state)
{
    LuaStackCheck check(state);
    const float scale = ReadNumber(state, 3);
    // A uniform scale is stored as a custom scale with three equal axes, so 2 becomes (2, 2, 2)
    // and replaces an earlier uneven scale.
    ShapeAPI::SetSkeletonJointCustomScale(ResolveJoint(state), Vector3(scale, scale, scale));
    return check.Return(0);
}

// After a legacy joint write: the object's and its parents' bounds are stale.
void AfterLegacyJointWrite(const JointRef& joint, bool written)
{
    // The object is used only after a write that reports success. For a joint that was not found
    // the flag is false and the object pointer is not touched.
    if (written)
        joint.object->InvalidateBoundingVolumesInternal(true, false);
}

// shape.setSkeletonJointTranslation ( hObject, sJointName, tx, ty, tz )
int SetSkeletonJointTranslation(lua_State* state)
{
    LuaStackCheck check(state);
    const JointRef joint = ResolveJoint(state);
    // The null test must stay to the left of the write, which the && then skips. These two older
    // setters pass on the value as given, with no space conversion and no blending factor, unlike
    // the override calls.
    AfterLegacyJointWrite(joint, joint.skinning &&
                                     joint.skinning->SetJointCustomTranslation(joint.index, ReadVector3(state, 3)));
    return check.Return(0);
}

// shape.setSkeletonJointRotation ( hObject, sJointName, rx, ry, rz )
int SetSkeletonJointRotation(lua_State* state)
{
    LuaStackCheck check(state);
    const JointRef joint = ResolveJoint(state);
    // The degrees become a quaternion in the form the engine stores, the same conversion
    // OverrideSkeletonJointRotation uses.
    AfterLegacyJointWrite(joint, joint.skinning && joint.skinning->SetJointCustomRotation(
                                                       joint.index, FromEulerDegrees(ReadVector3(state, 3))));
    return check.Return(0);
}

// shape.setSkeletonJointInheritsParentUniformScale ( hObject, sJointName, bInherits )
int SetSkeletonJointInheritsParentUniformScale(lua_State* state)
{
    LuaStackCheck check(state);
    ShapeAPI::SetSkeletonJointInheritsParentUniformScale(ResolveJoint(state), ReadBoolean(state, 3));
    return check.Return(0);
}

// shape.getSkeletonJointTranslation ( hObject, sJointName, kSpace )
int GetSkeletonJointTranslation(lua_State* state)
{
    LuaStackCheck check(state);
    Vector3 translation;
    // The translation is filled in only on success; a missing joint returns three defaults instead
    // of a stale or random position.
    if (!ShapeAPI::GetSkeletonJointTranslation(ResolveJoint(state), ReadSpace(state, 3), translation))
        return check.Return(PushDefaults(state, "vvv"));
    return check.Return(PushVector3(state, translation));
}

// shape.getSkeletonJointRotation ( hObject, sJointName, kSpace )
int GetSkeletonJointRotation(lua_State* state)
{
    LuaStackCheck check(state);
    Vector3 degrees;
    if (!ShapeAPI::GetSkeletonJointRotation(ResolveJoint(state), ReadSpace(state, 3), degrees))
        return check.Return(PushDefaults(state, "vvv"));
    return check.Return(PushVector3(state, degrees));
}

// The joint's axis (0 X, 1 Y, 2 Z) in the space in slot 3.
int GetJointAxis(lua_State* state, uint32_t axis)
{
    LuaStackCheck check(state);
    Vector3 direction;
    // Shared by the three axis bindings, which differ only in the number they pass.
    if (!ShapeAPI::GetSkeletonJointAxis(ResolveJoint(state), ReadSpace(state, 3), axis, direction))
        return check.Return(PushDefaults(state, "vvv"));
    return check.Return(PushVector3(state, direction));
}

// shape.getSkeletonJointXAxis, getSkeletonJointYAxis, getSkeletonJointZAxis ( hObject, sJointName, kSpace )
int GetSkeletonJointXAxis(lua_State* state) { return GetJointAxis(state, 0); }
int GetSkeletonJointYAxis(lua_State* state) { return GetJointAxis(state, 1); }
int GetSkeletonJointZAxis(lua_State* state) { return GetJointAxis(state, 2); }

// shape.getSkeletonJointParentJointName ( hObject, sJointName )
int GetSkeletonJointParentJointName(lua_State* state)
{
    LuaStackCheck check(state);
    PushText(state, ShapeAPI::GetSkeletonJointParentJointName(ResolveJoint(state)));
    return check.Return(1);
}

// shape.addSkeletonCloneModifier ( hObject, hMasterObject )
int AddSkeletonCloneModifier(lua_State* state)
{
    LuaStackCheck check(state);
    // The order matters: the object in slot 1 is the one that follows, the object in slot 2 the
    // master it follows.
    ShapeAPI::AddSkeletonCloneModifier(ResolveObject(state, 1), ResolveObject(state, 2));
    return check.Return(0);
}


} // namespace ShapePackage

namespace ShapeAPI {

// The starting point of the object-based routines: null comes back for a null object or one
// without shape attributes. The cast is unchecked and holds as long as attributes of the shape
// type are of this class.
ObjectShapeAttributes* ShapeOf(Object* object)
{
    return object ? static_cast<ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape)) : nullptr;
}

GFXMeshInstance* MeshInstanceOf(Object* object)
{
    ObjectShapeAttributes* shape = ShapeOf(object);
    return shape ? shape->GetMeshInstance() : nullptr;
}

uint32_t GetMeshSubsetTotal(const GFXMeshInstance* instance)
{
    // Both links may be missing, since an instance can exist without a mesh; either way the total
    // is 0.
    const GFXMesh* mesh = instance ? instance->GetMesh() : nullptr;
    return mesh ? mesh->GetSubsetCount() : 0;
}

SubsetRange GetSubsetRange(const GFXMeshInstance* instance, bool wholeMesh, uint32_t index)
{
    // Starts out empty, with first and end equal. The whole-mesh branch sets just the end, so it
    // also relies on first starting at 0.
    SubsetRange range;
    if (!instance)
        return range;
    if (wholeMesh)
    {
        // A mesh without subsets leaves the range empty, and the callers then do nothing.
        range.end = GetMeshSubsetTotal(instance);
        return range;
    }
    // Indices past the instance's limit would be refused by every
    // operation: they address nothing.
    if (index <= GFXMeshInstance::kMaxSubsetIndex)
    {
        // One subset as a half-open range: index 4 becomes 4 to 5. The mesh's own subset count is
        // not consulted, only the instance's limit.
        range.first = index;
        range.end = index + 1;
    }
    return range;
}


// ---------------------------------------------------------------------------
// Mesh and skeleton, joints, masks, options and culling, curves

GFXMesh* MeshOf(Object* object)
{
    GFXMeshInstance* instance = MeshInstanceOf(object);
    return instance ? instance->GetMesh() : nullptr;
}

void SetMeshOpacity(Object* object, float opacity)
{
    // Stored as one byte, so 0.5 is kept as 127 and what getMeshOpacity reads back can differ
    // slightly from what was set.
    if (GFXMeshInstance* instance = MeshInstanceOf(object))
        instance->SetOpacity(ToClampedByte(opacity));
}

float GetMeshOpacity(Object* object)
{
    const GFXMeshInstance* instance = MeshInstanceOf(object);
    // 0 without a mesh instance, the same number a fully transparent mesh gives.
    return instance ? ByteToUnit(instance->GetOpacity()) : 0.0f;
}

String GetMeshName(Object* object)
{
    const GFXMesh* mesh = MeshOf(object);
    return mesh ? mesh->GetName() : String();
}

String GetSkeletonName(Object* object)
{
    const GFXMesh* mesh = MeshOf(object);
    const GFXSkeleton* skeleton = mesh ? mesh->GetSkeleton() : nullptr;
    return skeleton ? skeleton->GetName() : String();
}

uint32_t GetMeshTriangleCount(Object* object)
{
    const GFXMesh* mesh = MeshOf(object);
    return mesh ? mesh->GetTriangleCount() : 0;
}

uint32_t GetMeshVertexCount(Object* object)
{
    const GFXMesh* mesh = MeshOf(object);
    return mesh ? mesh->GetVertexCount() : 0;
}

GFXSkinningData* SkinningOf(Object* object)
{
    // As in FindRecord, the state flag is tested before the data is fetched. The joint routines
    // get their skinning data through here, so an object without a skinned mesh ends as a joint
    // that was not found.
    const GFXMeshInstance* instance = MeshInstanceOf(object);
    return instance && (instance->GetStateFlags() & GFXMeshInstance::kStateSkinningData)
               ? instance->GetSkinningData()
               : nullptr;
}

uint32_t GetSkeletonJointCount(Object* object)
{
    const GFXSkinningData* skinning = SkinningOf(object);
    return skinning ? skinning->GetJointCount() : 0;
}

String GetSkeletonJointNameAt(Object* object, int32_t index)
{
    const GFXSkinningData* skinning = SkinningOf(object);
    const GFXSkeleton* skeleton = skinning ? skinning->GetSkeleton() : nullptr;
    // The sign is tested before the cast, because -1 as an unsigned number would be 4294967295.
    // The limit is the skeleton's own joint count, since the name is read from the skeleton.
    const bool found = skeleton && index >= 0 && static_cast<uint32_t>(index) < skeleton->GetJointCount();
    return found ? skeleton->GetJointAt(static_cast<uint32_t>(index)).name : String();
}

ObjectShapeAttributes* ShapeOrNew(Object* object)
{
    // Attributes are created only when the type mask lacks the shape type, so an existing shape is
    // kept. ShapeOf then looks them up again, and a creation that did not work out comes back as
    // null.
    if (object && !(object->GetTypeMask() & Object::kTypeShape))
        object->CreateAttributes(Object::kTypeShape, true);
    return ShapeOf(object);
}

GFXMesh* CreateRuntimeMesh(Object* object, bool cloneExisting)
{
    ObjectShapeAttributes* shape = ShapeOrNew(object);
    // May have given the object shape attributes on the way, even if no mesh results.
    return shape ? shape->CreateRuntimeMesh(cloneExisting) : nullptr;
}

bool SetMesh(Object* object, GFXMesh* mesh)
{
    // The mesh is tested first so that a bad mesh handle does not leave the object with new, empty
    // shape attributes.
    ObjectShapeAttributes* shape = mesh ? ShapeOrNew(object) : nullptr;
    return shape && shape->ReplaceMesh(mesh);
}

void AddSkeletonCloneModifier(Object* object, Object* master)
{
    GFXSkinningData* skinning = SkinningOf(object);
    GFXSkinningData* masterSkinning = SkinningOf(master);
    // Both sides need skinning data. The modifier is added on the master, with the follower as its
    // argument, so swapping the two would reverse who copies whom.
    if (skinning && masterSkinning)
        masterSkinning->AddCloneModifier(skinning);
}

bool FindJoint(Object* object, const char* name, uint32_t length, JointRef& joint)
{
    GFXSkinningData* skinning = SkinningOf(object);
    uint32_t index = 0;
    // A missing name is searched as an empty one of length 0, so no null pointer reaches the
    // search. On failure the reference is left untouched.
    if (!skinning || !skinning->FindJointByName(name ? name : "", name ? length : 0, index))
        return false;
    // The three fields are set together. That is why the routines below test only the skinning
    // data and then use the object without a test of its own.
    joint.object = object;
    joint.skinning = skinning;
    joint.index = index;
    return true;
}

// A joint write that took its lock marks the bounds stale, stored or not.
static void JointWritten(const JointRef& joint, bool locked)
{
    // The test also guards the object pointer, since the writes happen only for a joint that was
    // found.
    if (locked)
        joint.object->InvalidateBoundingVolumesInternal(true, false);
}

static void OverrideLocalJointRotation(const JointRef& joint, const Quaternion& rotation, Space space, float factor)
{
    // The rotation is brought into the object's local space before it is stored, because the pose
    // is kept there. Both rotation overrides end here, so the conversion is in one place.
    if (joint.skinning)
        JointWritten(joint, joint.skinning->OverrideJointRotation(
                                   joint.index, RotationToLocal(*joint.object, rotation, space), factor));
}

void OverrideSkeletonJointTranslation(const JointRef& joint, const Vector3& translation, Space space, float factor)
{
    // A position is converted as a point, so the object's own translation counts, unlike for a
    // rotation.
    if (joint.skinning)
        JointWritten(joint, joint.skinning->OverrideJointTranslation(
                                   joint.index, PointToLocal(*joint.object, translation, space), factor));
}

void OverrideSkeletonJointRotation(const JointRef& joint, const Vector3& degrees, Space space, float factor)
{
    // No sign is changed here, while the quaternion form below flips w itself: a quaternion from a
    // script is the plain rotation, and this conversion already gives the engine's form.
    OverrideLocalJointRotation(joint, FromEulerDegrees(degrees), space, factor);
}

void OverrideSkeletonJointRotationQuaternion(const JointRef& joint, const Quaternion& given, Space space,
                                             float factor)
{
    // The engine keeps the inverse rotation; a near-zero quaternion is kept
    // as given.
    Quaternion q(given.x, given.y, given.z, -given.w);
    // Flipping w gives the negated conjugate, which stands for the same rotation as the conjugate,
    // the inverse. The limit is on the squared length, so it lies at a length of about 0.001. A
    // given (0, 0, 0, 2) becomes (0, 0, 0, -2) and is normalised to (0, 0, 0, -1), no rotation;
    // dividing by a length near zero would blow the numbers up.
    if (q.LengthSquared() > 1e-6f)
        q.Normalize();
    OverrideLocalJointRotation(joint, q, space, factor);
}

void SetSkeletonJointCustomScale(const JointRef& joint, const Vector3& scale)
{
    // The scale is stored as given: no space conversion, no limits and no factor.
    if (joint.skinning)
        JointWritten(joint, joint.skinning->SetJointCustomScale(joint.index, scale));
}

void SetSkeletonJointInheritsParentUniformScale(const JointRef& joint, bool inherits)
{
    if (joint.skinning)
        JointWritten(joint, joint.skinning->SetJointInheritsParentUniformScale(joint.index, inherits));
}

bool GetSkeletonJointTranslation(const JointRef& joint, Space space, Vector3& translation)
{
    Vector3 position;
    Quaternion rotation;
    // The pose is read as a whole, although only the position is used. The null test comes first,
    // and on failure the caller's vector stays as it was.
    if (!joint.skinning || !joint.skinning->ReadJointPose(joint.index, position, rotation))
        return false;
    // The reverse of the conversion in OverrideSkeletonJointTranslation: the stored pose is local
    // and is converted outwards to the space asked for.
    translation = PointFromLocal(*joint.object, position, space);
    return true;
}

// The joint's rotation seen in the space.
static bool ReadJointRotationIn(const JointRef& joint, Space space, Quaternion& q)
{
    Vector3 position;
    // The rotation is read straight into the caller's quaternion, so its content counts only when
    // the function returns true.
    if (!joint.skinning || !joint.skinning->ReadJointPose(joint.index, position, q))
        return false;
    const Transform& transform = joint.object->GetTransform();
    // The pose is local to the object. For global space the transform converts it in place; for
    // parent space the object's own rotation is applied, and only if the transform has one. Local
    // space needs no step. The order of the product matters, because quaternion multiplication
    // does not commute.
    if (space == kSpaceGlobal)
        transform.LocalToGlobal(q);
    else if (space == kSpaceParent && (transform.GetFlags() & Transform::kFlagHasRotation))
        q = q * transform.GetRotation();
    return true;
}

bool GetSkeletonJointRotation(const JointRef& joint, Space space, Vector3& degrees)
{
    Quaternion q;
    if (!ReadJointRotationIn(joint, space, q))
        return false;
    Vector3 angles;
    // The pose holds the inverse rotation, so w is flipped back before the angles are taken, the
    // counterpart of the flip in OverrideSkeletonJointRotationQuaternion. The angles come in
    // radians and leave in degrees.
    Quaternion::GetEulerAngles(Quaternion(q.x, q.y, q.z, -q.w), angles);
    degrees = angles * kRadiansToDegrees;
    return true;
}

bool GetSkeletonJointAxis(const JointRef& joint, Space space, uint32_t axis, Vector3& direction)
{
    Quaternion q;
    // The axis is tested first because it indexes the array below, which has three entries.
    if (axis > 2 || !ReadJointRotationIn(joint, space, q))
        return false;
    // The row of the rotation's matrix, from the quaternion as it stands.
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    // These rows allow for the stored inverse, so w is not flipped here. A script's quarter turn
    // about Z, (0, 0, 0.7071, 0.7071), is stored with w as -0.7071; the first row then gives (0,
    // 1, 0), so the joint's X axis points along Y. The diagonal terms assume a quaternion of unit
    // length: another length scales the axes by its square.
    const Vector3 axes[3] = {
        Vector3(x * x + w * w - y * y - z * z, 2 * (x * y - z * w), 2 * (x * z + y * w)),
        Vector3(2 * (x * y + z * w), y * y + w * w - z * z - x * x, 2 * (y * z - x * w)),
        Vector3(2 * (x * z - y * w), 2 * (y * z + x * w), z * z + w * w - x * x - y * y),
    };
    direction = axes[axis];
    return true;
}

String GetSkeletonJointParentJointName(const JointRef& joint)
{
    // The parent is found by key and not by a stored index, so a second lookup turns the key into
    // a joint. A root and a joint that was not found both give an empty name.
    const GFXSkeleton* skeleton = joint.skinning ? joint.skinning->GetSkeleton() : nullptr;
    uint32_t parent = 0;
    // A root's parent key is in no joint.
    const bool found = skeleton && skeleton->FindJoint(skeleton->GetJointAt(joint.index).parentKey, parent);
    return found ? skeleton->GetJointAt(parent).name : String();
}

void EnableMeshFrustumCulling(Object* object, bool enable)
{
    GFXMeshInstance* instance = MeshInstanceOf(object);
    if (!instance)
        return;
    // Culling is switched by having the trees or not: there is no flag here, so turning it off
    // gives the trees up and turning it on again has to build them anew.
    if (enable)
        instance->CreateCullingTrees();
    else
        instance->DestroyCullingTrees();
}

void SetMeshLightMaskBit(Object* object, uint32_t bit, bool value)
{
    // The bit number goes to the instance as given, with no range check here; the same holds for
    // the projector mask.
    if (GFXMeshInstance* instance = MeshInstanceOf(object))
        instance->SetLightMaskBit(bit, value);
}

bool GetMeshLightMaskBit(Object* object, uint32_t bit)
{
    const GFXMeshInstance* instance = MeshInstanceOf(object);
    return instance && instance->GetLightMaskBit(bit);
}

void SetMeshProjectorMaskBit(Object* object, uint32_t bit, bool value)
{
    if (GFXMeshInstance* instance = MeshInstanceOf(object))
        instance->SetProjectorMaskBit(bit, value);
}

bool GetMeshProjectorMaskBit(Object* object, uint32_t bit)
{
    const GFXMeshInstance* instance = MeshInstanceOf(object);
    // False without a mesh instance, just as for a bit that is not set.
    return instance && instance->GetProjectorMaskBit(bit);
}

void SetMeshOption(Object* object, uint32_t option, bool enable)
{
    if (GFXMeshInstance* instance = MeshInstanceOf(object))
        instance->EnableMeshOptions(option, enable);
}

bool GetMeshOption(Object* object, uint32_t option)
{
    const GFXMeshInstance* instance = MeshInstanceOf(object);
    return instance && instance->HasAnyMeshOption(option);
}

bool CompareMeshSubsetMaterial(Object* object, uint32_t subset, const String& name)
{
    const GFXMeshInstance* instance = MeshInstanceOf(object);
    // A subset without a material compares as false, even against an empty name.
    const GFXMaterial* material = instance ? instance->GetSubsetMaterial(subset) : nullptr;
    // The name as given: no model folder goes in front.
    return material && SameName(material->GetName(), name);
}

GFXCurve* CurveOf(Object* object, uint32_t index, bool needsFlag)
{
    // With needsFlag the shape must also be flagged as having curves; removing a point and
    // evaluating ask for that, the other callers do not. The index is tested against the count
    // before the curve's address is taken. The pointer leads into the shape, so it is used at once
    // and not kept.
    ObjectShapeAttributes* shape = ShapeOf(object);
    if (!shape || (needsFlag && !(shape->GetFlags() & ObjectShapeAttributes::kFlagHasCurves)))
        return nullptr;
    return index < shape->GetCurveCount() ? &shape->GetCurveAt(index) : nullptr;
}

bool AddCurve(Object* object, uint32_t kind)
{
    // An object without shape attributes gets them here, so a script can start with any object.
    // The type is kept in 8 bits: 258 is stored as 2.
    ObjectShapeAttributes* shape = ShapeOrNew(object);
    GFXCurve* curve = shape ? shape->AddCurve() : nullptr;
    if (curve)
        curve->SetType(static_cast<uint8_t>(kind));
    return curve != nullptr;
}

void RemoveCurve(Object* object, uint32_t index)
{
    ObjectShapeAttributes* shape = ShapeOf(object);
    // The index is handed on as it came; only the shape and its curve flag are tested here.
    if (shape && (shape->GetFlags() & ObjectShapeAttributes::kFlagHasCurves))
        shape->RemoveCurveAt(index);
}

uint32_t GetCurveCount(Object* object)
{
    const ObjectShapeAttributes* shape = ShapeOf(object);
    return shape ? shape->GetCurveCount() : 0;
}

void AddCurvePoint(Object* object, uint32_t curve, const Vector3& point)
{
    if (GFXCurve* found = CurveOf(object, curve))
    {
        // The point is added first and the bounds are marked stale afterwards, because the new
        // point may lie outside them. A curve that was not found leaves them valid.
        found->AddPoint(point);
        object->InvalidateBoundingVolumesInternal(true, false);
    }
}

void RemoveCurvePoint(Object* object, uint32_t curve, uint32_t point)
{
    // Asks for the curve flag as well, unlike adding or moving a point. The point index goes to
    // the curve as given.
    if (GFXCurve* found = CurveOf(object, curve, true))
    {
        found->RemovePoint(point);
        object->InvalidateBoundingVolumesInternal(true, false);
    }
}

void SetCurvePoint(Object* object, uint32_t curve, uint32_t point, const Vector3& position)
{
    GFXCurve* found = CurveOf(object, curve);
    // An index equal to the point count is refused, so this moves existing points and does not
    // append one; AddCurvePoint does that.
    if (found && point < found->GetPointCount())
    {
        found->SetPoint(point, position);
        object->InvalidateBoundingVolumesInternal(true, false);
    }
}

uint32_t GetCurvePointCount(Object* object, uint32_t curve)
{
    const GFXCurve* found = CurveOf(object, curve);
    return found ? found->GetPointCount() : 0;
}

Vector3 GetCurvePoint(Object* object, uint32_t curve, uint32_t point)
{
    const GFXCurve* found = CurveOf(object, curve);
    // A missing curve and an index past the points both give a default vector, so a script should
    // ask for the point count first.
    return found && point < found->GetPointCount() ? found->GetPointAt(point) : Vector3();
}

static void StoreCurveColor(GFXCurve& curve, bool start, GFXColor color)
{
    // The one place where the flag is turned into a setter, used by the colour and the opacity
    // routine alike.
    if (start)
        curve.SetStartColor(color);
    else
        curve.SetEndColor(color);
}

void SetCurveColor(Object* object, uint32_t curve, bool start, float red, float green, float blue)
{
    if (GFXCurve* found = CurveOf(object, curve))
    {
        // Read first because the word is stored as a whole: without the old opacity, setting a
        // colour would overwrite it.
        const GFXColor old = start ? found->GetStartColor() : found->GetEndColor();
        StoreCurveColor(*found, start,
                        MakeGFXColor(UnitToByte(red), UnitToByte(green), UnitToByte(blue), GFXColorAlpha(old)));
    }
}

void SetCurveOpacity(Object* object, uint32_t curve, bool start, float opacity)
{
    if (GFXCurve* found = CurveOf(object, curve))
    {
        const GFXColor old = start ? found->GetStartColor() : found->GetEndColor();
        // The opacity is the low byte of the word. The mask keeps the three colour bytes and
        // clears that one: 0x11223344 with an opacity of 1 becomes 0x112233FF.
        StoreCurveColor(*found, start, (old & 0xFFFFFF00u) | UnitToByte(opacity));
    }
}

GFXColor GetCurveColor(Object* object, uint32_t curve, bool start)
{
    const GFXCurve* found = CurveOf(object, curve);
    // 0 for a missing curve, which the binding turns into three zeros, the same as black.
    return found ? (start ? found->GetStartColor() : found->GetEndColor()) : 0;
}

bool EvaluateCurve(Object* object, uint32_t curve, float factor, Vector3& point, float rgba[4])
{
    GFXCurve* found = CurveOf(object, curve, true);
    if (!found)
        return false;
    // The factor is held to 0..1, so -0.5 evaluates the start and 3 the end, and NaN counts as 0.
    // Position and colour use the same clamped value and so belong to the same place on the curve.
    const float t = ShapePackage::ClampUnit(factor);
    point = found->Evaluate(t, true);
    found->EvaluateColor(t, rgba);
    return true;
}

float GetCurveLength(Object* object, uint32_t curve)
{
    GFXCurve* found = CurveOf(object, curve);
    // Only a missing curve is handled here; a curve with few or no points is left to GetLength.
    return found ? found->GetLength() : 0.0f;
}

} // namespace ShapeAPI

#include "Generated/AIScriptAPI_ShapeTable.inc"

} // namespace EngineCore
} // namespace Orrery
