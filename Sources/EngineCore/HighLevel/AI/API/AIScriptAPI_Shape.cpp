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
    kMapTypeTexture = 1,
    kMapTypeTextureClip = 2,
    kMapTypeRenderMap = 3,
    kMapTypeMovie = 4,
    kMapTypePixelMap = 5
};

// ---------------------------------------------------------------------------
// Shared helpers

using namespace ShapeAPI;

ObjectShapeAttributes* ResolveShape(lua_State* state) { return ShapeOf(ResolveObject(state, 1)); }

GFXMeshInstance* ResolveMeshInstance(lua_State* state) { return MeshInstanceOf(ResolveObject(state, 1)); }

// The override record of the subset, read only while the instance says it
// has records; null otherwise.
const GFXMeshInstance::OverriddenParams* FindRecord(const GFXMeshInstance* instance, uint32_t subset)
{
    return instance && (instance->GetStateFlags() & GFXMeshInstance::kStateOverrides)
               ? instance->GetOverriddenParams(subset)
               : nullptr;
}

// 0..1; NaN gives 0.
float ClampUnit(float value) { return value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f; }

// Material channels: clamped to 0..1 first, then x 255 truncated.
uint8_t ToClampedByte(float value) { return static_cast<uint8_t>(ClampUnit(value) * 255.0f); }

// The subsets of a per-subset row (index in slot 2) or a whole-mesh row.
SubsetRange GetSubsetRange(lua_State* state, const GFXMeshInstance* instance, bool wholeMesh)
{
    return ShapeAPI::GetSubsetRange(instance, wholeMesh, wholeMesh ? 0 : ReadIndex(state, 2));
}

typedef GFXMeshInstance::OverriddenParams Record;

// ---------------------------------------------------------------------------
// Helpers of the material, map, transform, movie and override routines

// The material named, or none for an empty name, into the slots of the
// range; a name that does not load changes nothing.
void SetMaterials(GFXMeshInstance& instance, SubsetRange range, const String& name)
{
    if (range.first == range.end)
        return;
    GFXMaterial* material = nullptr;
    if (!name.IsEmpty())
    {
        material =
            static_cast<GFXMaterial*>(GetResourceByName(ResolveResourceName(name), kResourceTypeMaterial));
        if (!material)
            return;
    }
    for (uint32_t i = range.first; i < range.end; ++i)
        instance.SetSubsetMaterial(i, material);
    // The slots hold references of their own.
    if (material)
        material->Release();
}

// The five override operations of one map, by source.
struct MapOverrides
{
    void (GFXMeshInstance::*texture)(uint32_t, GFXTexture*);
    void (GFXMeshInstance::*textureClip)(uint32_t, GFXTextureClip*);
    void (GFXMeshInstance::*renderMap)(uint32_t, GFXRenderMap*);
    void (GFXMeshInstance::*movie)(uint32_t, MOVMovie*);
    void (GFXMeshInstance::*pixelMap)(uint32_t, GFXPixelMap*);
};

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
    static const uint32_t kTypes[] = {0,
                                      kResourceTypeTexture,
                                      kResourceTypeTextureClip,
                                      kResourceTypeRenderMap,
                                      kResourceTypeMovie,
                                      kResourceTypePixelMap};
    return type >= kMapTypeTexture && type <= kMapTypePixelMap ? kTypes[type] : 0;
}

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
    default:
        break;
    }
}

// A material map as scripts see it: the resource and the kind reported.
struct MaterialMap
{
    const Resource* resource = nullptr;
    uint32_t kind = 0;
};

// Effect maps are classified render map, pixel map, texture clip, movie,
// then texture; the first flag found wins.
MaterialMap ClassifyEffectMap(const GFXMaterial& material, uint8_t slot)
{
    const bool first = slot == GFXMaterial::kMapEffect0;
    const uint32_t flags = material.GetFlags(), flags2 = material.GetFlags2();
    const bool renderMap =
        (flags & (first ? GFXMaterial::kFlagEffectMap0RenderMap : GFXMaterial::kFlagEffectMap1RenderMap)) != 0;
    const bool pixelMap =
        (flags2 & (first ? GFXMaterial::kFlag2EffectMap0PixelMap : GFXMaterial::kFlag2EffectMap1PixelMap)) != 0;
    const bool clip =
        (flags & (first ? GFXMaterial::kFlagEffectMap0TextureClip : GFXMaterial::kFlagEffectMap1TextureClip)) != 0;
    const bool movie =
        (first ? (flags & GFXMaterial::kFlagEffectMap0Movie) : (flags2 & GFXMaterial::kFlag2EffectMap1Movie)) != 0;
    MaterialMap map;
    if (renderMap || pixelMap || clip || movie)
    {
        map.resource = material.GetMap(slot);
        map.kind = renderMap  ? kMapTypeRenderMap
                   : pixelMap ? kMapTypePixelMap
                   : clip     ? kMapTypeTextureClip
                              : kMapTypeMovie;
    }
    else if (!(first && (flags2 & GFXMaterial::kFlag2EffectMap0Textureless)))
    {
        map.resource = first ? material.GetEffectMap0Texture(0.0f) : material.GetEffectMap1Texture(0.0f);
        map.kind = kMapTypeTexture;
    }
    return map;
}

// Normal and specular maps report 2 when the material's second kind bit
// (0x100000, 0x200000) is set, with that resource; else their texture, 1.
MaterialMap ClassifySurfaceMap(const GFXMaterial& material, uint8_t slot)
{
    const bool normal = slot == GFXMaterial::kMapNormal;
    const uint32_t secondKind =
        normal ? GFXMaterial::kFlagNormalMapTextureClip : GFXMaterial::kFlagSpecularMapTextureClip;
    MaterialMap map;
    if (material.GetFlags() & secondKind)
    {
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
    const Record* record = FindRecord(instance, subset);
    return record ? UVPair{(record->*field)[0], (record->*field)[1]} : UVPair{identity, identity};
}

typedef void (GFXMeshInstance::*ColorOverride)(uint32_t subset, GFXColor color);

// The instance operation and the record field of a material colour.
ColorOverride GetColorOperation(MaterialColor color)
{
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

// ---- Subset materials

void SetMeshSubsetMaterial(GFXMeshInstance* instance, uint32_t subset, const String& name)
{
    if (instance)
        SetMaterials(*instance, GetSubsetRange(instance, false, subset), name);
}

void SetMeshMaterial(GFXMeshInstance* instance, const String& name)
{
    if (instance)
        SetMaterials(*instance, GetSubsetRange(instance, true, 0), name);
}

String GetMeshSubsetMaterialName(const GFXMeshInstance* instance, uint32_t subset)
{
    const GFXMaterial* material = instance ? instance->GetSubsetMaterial(subset) : nullptr;
    return material ? material->GetName() : String();
}

MapSource GetMaterialMap(const GFXMeshInstance* instance, uint32_t subset, uint8_t map)
{
    const GFXMaterial* material = instance ? instance->GetSubsetMaterial(subset) : nullptr;
    MaterialMap found;
    if (material)
        found = map <= GFXMaterial::kMapEffect1 ? ClassifyEffectMap(*material, map)
                                                : ClassifySurfaceMap(*material, map);
    MapSource source;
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
    const SubsetRange range = GetSubsetRange(instance, wholeMesh, subset);
    if (range.first == range.end)
        return;
    const MapOverrides& overrides = kMapOverrides[slot];
    if (name.IsEmpty())
    {
        for (uint32_t i = range.first; i < range.end; ++i)
            (instance->*overrides.texture)(i, nullptr);
        return;
    }
    const uint32_t resourceType = GetMapResourceType(type);
    Resource* map = resourceType ? GetResourceByName(ResolveResourceName(name), resourceType) : nullptr;
    if (!map)
        return;
    for (uint32_t i = range.first; i < range.end; ++i)
        ApplyMapOverride(*instance, overrides, i, type, map);
    // The records hold references of their own.
    map->Release();
}

MapSource GetMapOverride(const GFXMeshInstance* instance, uint8_t slot, uint32_t subset)
{
    const Record* record = FindRecord(instance, subset);
    const Resource* map = record ? record->maps[slot] : nullptr;
    MapSource source;
    if (map)
    {
        source.name = map->GetName();
        source.kind = record->mapKinds[slot];
    }
    return source;
}

// ---- Texture-coordinate transforms

void SetAdditionalUVOffset(GFXMeshInstance* instance, uint8_t effectMap, uint32_t subset, float u, float v)
{
    if (!instance)
        return;
    if (effectMap == 0)
        instance->SetSubsetMaterialEffectMap0AdditionalUVOffset(subset, u, v);
    else
        instance->SetSubsetMaterialEffectMap1AdditionalUVOffset(subset, u, v);
}

void SetAdditionalUVScale(GFXMeshInstance* instance, uint8_t effectMap, uint32_t subset, float u, float v)
{
    if (!instance)
        return;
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
    const float radians = degrees * kDegreesToRadians;
    if (effectMap == 0)
        instance->SetSubsetMaterialEffectMap0AdditionalUVRotation(subset, centerU, centerV, radians);
    else
        instance->SetSubsetMaterialEffectMap1AdditionalUVRotation(subset, centerU, centerV, radians);
}

UVPair GetAdditionalUVOffset(const GFXMeshInstance* instance, uint8_t effectMap, uint32_t subset)
{
    return ReadUVPair(instance, subset, effectMap ? &Record::effectMap1UVOffset : &Record::effectMap0UVOffset, 0.0f);
}

UVPair GetAdditionalUVScale(const GFXMeshInstance* instance, uint8_t effectMap, uint32_t subset)
{
    return ReadUVPair(instance, subset, effectMap ? &Record::effectMap1UVScale : &Record::effectMap0UVScale, 1.0f);
}

UVRotation GetAdditionalUVRotation(const GFXMeshInstance* instance, uint8_t effectMap, uint32_t subset)
{
    const Record* record = FindRecord(instance, subset);
    if (!record)
        return UVRotation{0.0f, 0.0f, 0.0f};
    const float(&rotation)[3] = effectMap ? record->effectMap1UVRotation : record->effectMap0UVRotation;
    return UVRotation{rotation[0], rotation[1], rotation[2] * kRadiansToDegrees};
}

// ---- Effect map 0 movies

MOVMovie* FindEffectMap0Movie(const GFXMeshInstance* instance, uint32_t subset)
{
    const GFXMaterial* material = instance ? instance->GetSubsetMaterial(subset) : nullptr;
    if (!material)
        return nullptr;
    const Record* record = FindRecord(instance, subset);
    if (record && record->mapKinds[GFXMeshInstance::kSlotEffectMap0] == GFXMeshInstance::kMapMovie)
        return static_cast<MOVMovie*>(record->maps[GFXMeshInstance::kSlotEffectMap0]);
    if (material->GetFlags() & GFXMaterial::kFlagEffectMap0Movie)
        return static_cast<MOVMovie*>(material->GetMap(GFXMaterial::kMapEffect0));
    return nullptr;
}

void ControlEffectMap0Movie(const GFXMeshInstance* instance, uint32_t subset, MovieControl control)
{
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
    return -1.0f;
}

void SetEffectMap0MovieTransparentColor(const GFXMeshInstance* instance, uint32_t subset, float red, float green,
                                        float blue, float tolerance)
{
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
    const SubsetRange range = GetSubsetRange(instance, wholeMesh, subset);
    const GFXColor word = ClampedColor(red, green, blue, factor);
    const ColorOverride apply = GetColorOperation(color);
    for (uint32_t i = range.first; i < range.end; ++i)
        (instance->*apply)(i, word);
}

void OverrideFresnel(GFXMeshInstance* instance, bool wholeMesh, uint32_t subset, float red, float green, float blue,
                     float intensity, float factor)
{
    const SubsetRange range = GetSubsetRange(instance, wholeMesh, subset);
    const GFXColor word = ClampedColor(red, green, blue, intensity);
    const float clamped = ClampUnit(factor);
    for (uint32_t i = range.first; i < range.end; ++i)
        instance->OverrideSubsetMaterialFresnel(i, word, clamped);
}

GFXColor GetColorOverride(const GFXMeshInstance* instance, MaterialColor color, uint32_t subset)
{
    const Record* record = FindRecord(instance, subset);
    return record ? GetColorField(*record, color) : 0;
}

FresnelOverride GetFresnelOverride(const GFXMeshInstance* instance, uint32_t subset)
{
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
    if (!instance)
        return;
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
    const Record* record = FindRecord(instance, subset);
    switch (which)
    {
    case kMaterialShininess:
        if (!record)
            return ValueOverride{instance ? 0.0f : 1.0f, 0.0f};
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
    return ValueOverride{0.0f, 0.0f};
}

} // namespace ShapeAPI

namespace ShapePackage {

// ---------------------------------------------------------------------------
// Opacity and subset materials

// shape.setMeshOpacity ( hObject, nOpacity )
int SetMeshOpacity(lua_State* state)
{
    LuaStackCheck check(state);
    if (GFXMeshInstance* instance = ResolveMeshInstance(state))
        instance->SetOpacity(ToClampedByte(ReadNumber(state, 2)));
    return check.Return(0);
}

// shape.getMeshOpacity ( hObject )
int GetMeshOpacity(lua_State* state)
{
    LuaStackCheck check(state);
    const GFXMeshInstance* instance = ResolveMeshInstance(state);
    PushNumber(state, instance ? ByteToUnit(instance->GetOpacity()) : 0.0f);
    return check.Return(1);
}

// shape.getMeshSubsetCount ( hObject )
int GetMeshSubsetCount(lua_State* state)
{
    LuaStackCheck check(state);
    PushUnsigned(state, GetMeshSubsetTotal(ResolveMeshInstance(state)));
    return check.Return(1);
}

// shape.setMeshSubsetMaterial ( hObject, nSubsetIndex, sMaterialName )
int SetMeshSubsetMaterial(lua_State* state)
{
    LuaStackCheck check(state);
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
    const GFXMeshInstance* instance = ResolveMeshInstance(state);
    const GFXMaterial* material = instance ? instance->GetSubsetMaterial(ReadIndex(state, 2)) : nullptr;
    // The name as the script wrote it: no model folder goes in front.
    PushBoolean(state, material && SameName(material->GetName(), ReadString(state, 3)));
    return check.Return(1);
}

// ---------------------------------------------------------------------------
// Colour and parameter overrides

// Colour rows: the numbers after the subset index, or after the handle for
// the whole mesh.
int OverrideColor(lua_State* state, MaterialColor color, bool wholeMesh)
{
    LuaStackCheck check(state);
    const int first = wholeMesh ? 2 : 3;
    ShapeAPI::OverrideColor(ResolveMeshInstance(state), color, wholeMesh, wholeMesh ? 0 : ReadIndex(state, 2),
                            ReadNumber(state, first), ReadNumber(state, first + 1), ReadNumber(state, first + 2),
                            ReadNumber(state, first + 3));
    return check.Return(0);
}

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
    PushUnitColor(state, fresnel.colorAndIntensity, true);
    PushNumber(state, fresnel.factor);
    return check.Return(5);
}

int GetValueOverride(lua_State* state, MaterialValue which)
{
    LuaStackCheck check(state);
    const ValueOverride value = ShapeAPI::GetValueOverride(ResolveMeshInstance(state), which, ReadIndex(state, 2));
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

// Legacy additional colours (rows 124-129): the slot material's colour (or
// opaque black without one) plus the script's, saturated, fully weighted.
int SetAdditionalColor(lua_State* state, GFXMaterial::ColorSlot slot, ColorOverride apply, bool wholeMesh)
{
    LuaStackCheck check(state);
    GFXMeshInstance* instance = ResolveMeshInstance(state);
    const SubsetRange range = GetSubsetRange(state, instance, wholeMesh);
    const int first = wholeMesh ? 2 : 3;
    const uint32_t added[3] = {ToClampedByte(ReadNumber(state, first)), ToClampedByte(ReadNumber(state, first + 1)),
                               ToClampedByte(ReadNumber(state, first + 2))};
    for (uint32_t i = range.first; i < range.end; ++i)
    {
        const GFXMaterial* material = instance->GetSubsetMaterial(i);
        const GFXColor base = material ? material->GetColor(slot) : kOpaqueBlack;
        const uint32_t sum[3] = {GFXColorRed(base) + added[0], GFXColorGreen(base) + added[1],
                                 GFXColorBlue(base) + added[2]};
        (instance->*apply)(i, MakeGFXColor(static_cast<uint8_t>(sum[0] < 255 ? sum[0] : 255),
                                           static_cast<uint8_t>(sum[1] < 255 ? sum[1] : 255),
                                           static_cast<uint8_t>(sum[2] < 255 ? sum[2] : 255), 255));
    }
    return check.Return(0);
}

// shape.setMeshSubsetAdditionalEmissive ( hObject, nSubsetIndex, nRed, nGreen, nBlue )
int SetMeshSubsetAdditionalEmissive(lua_State* state)
{
    return SetAdditionalColor(state, GFXMaterial::kColorEmissive, &GFXMeshInstance::OverrideSubsetMaterialEmissive,
                              false);
}
// shape.setMeshSubsetAdditionalAmbient ( hObject, nSubsetIndex, nRed, nGreen, nBlue )
int SetMeshSubsetAdditionalAmbient(lua_State* state)
{
    return SetAdditionalColor(state, GFXMaterial::kColorAmbient, &GFXMeshInstance::OverrideSubsetMaterialAmbient,
                              false);
}
// shape.setMeshSubsetAdditionalDiffuse ( hObject, nSubsetIndex, nRed, nGreen, nBlue )
int SetMeshSubsetAdditionalDiffuse(lua_State* state)
{
    return SetAdditionalColor(state, GFXMaterial::kColorDiffuse, &GFXMeshInstance::OverrideSubsetMaterialDiffuse,
                              false);
}
// shape.setMeshAdditionalEmissive ( hObject, nRed, nGreen, nBlue )
int SetMeshAdditionalEmissive(lua_State* state)
{
    return SetAdditionalColor(state, GFXMaterial::kColorEmissive, &GFXMeshInstance::OverrideSubsetMaterialEmissive,
                              true);
}
// shape.setMeshAdditionalAmbient ( hObject, nRed, nGreen, nBlue )
int SetMeshAdditionalAmbient(lua_State* state)
{
    return SetAdditionalColor(state, GFXMaterial::kColorAmbient, &GFXMeshInstance::OverrideSubsetMaterialAmbient,
                              true);
}
// shape.setMeshAdditionalDiffuse ( hObject, nRed, nGreen, nBlue )
int SetMeshAdditionalDiffuse(lua_State* state)
{
    return SetAdditionalColor(state, GFXMaterial::kColorDiffuse, &GFXMeshInstance::OverrideSubsetMaterialDiffuse,
                              true);
}

// ---------------------------------------------------------------------------
// Map overrides

// The map type is read only when it is the call's last argument; any other
// call loads a texture.
int OverrideMap(lua_State* state, uint8_t slot, bool wholeMesh)
{
    LuaStackCheck check(state);
    const int nameSlot = wholeMesh ? 2 : 3;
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
typedef UVPair (*UVPairGetter)(const GFXMeshInstance*, uint8_t, uint32_t);

int SetUVPair(lua_State* state, UVPairSetter apply, uint8_t effectMap)
{
    LuaStackCheck check(state);
    apply(ResolveMeshInstance(state), effectMap, ReadIndex(state, 2), ReadNumber(state, 3), ReadNumber(state, 4));
    return check.Return(0);
}

int SetUVRotation(lua_State* state, uint8_t effectMap)
{
    LuaStackCheck check(state);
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
    if (GFXMeshInstance* instance = ResolveMeshInstance(state))
    {
        if (ReadBoolean(state, 2))
            instance->CreateCullingTrees();
        else
            instance->DestroyCullingTrees();
    }
    return check.Return(0);
}

// shape.setMeshLightMaskBit ( hObject, nBit, bValue )
int SetMeshLightMaskBit(lua_State* state)
{
    LuaStackCheck check(state);
    if (GFXMeshInstance* instance = ResolveMeshInstance(state))
        instance->SetLightMaskBit(ReadIndex(state, 2), ReadBoolean(state, 3));
    return check.Return(0);
}

// shape.getMeshLightMaskBit ( hObject, nBit )
int GetMeshLightMaskBit(lua_State* state)
{
    LuaStackCheck check(state);
    const GFXMeshInstance* instance = ResolveMeshInstance(state);
    PushBoolean(state, instance && instance->GetLightMaskBit(ReadIndex(state, 2)));
    return check.Return(1);
}

// shape.setMeshProjectorMaskBit ( hObject, nBit, bValue )
int SetMeshProjectorMaskBit(lua_State* state)
{
    LuaStackCheck check(state);
    if (GFXMeshInstance* instance = ResolveMeshInstance(state))
        instance->SetProjectorMaskBit(ReadIndex(state, 2), ReadBoolean(state, 3));
    return check.Return(0);
}

// shape.getMeshProjectorMaskBit ( hObject, nBit )
int GetMeshProjectorMaskBit(lua_State* state)
{
    LuaStackCheck check(state);
    const GFXMeshInstance* instance = ResolveMeshInstance(state);
    PushBoolean(state, instance && instance->GetProjectorMaskBit(ReadIndex(state, 2)));
    return check.Return(1);
}

// shape.setMeshOption ( hObject, kOption, bEnable )
int SetMeshOption(lua_State* state)
{
    LuaStackCheck check(state);
    if (GFXMeshInstance* instance = ResolveMeshInstance(state))
        instance->EnableMeshOptions(ReadIndex(state, 2), ReadBoolean(state, 3));
    return check.Return(0);
}

// shape.getMeshOption ( hObject, kOption )
int GetMeshOption(lua_State* state)
{
    LuaStackCheck check(state);
    const GFXMeshInstance* instance = ResolveMeshInstance(state);
    PushBoolean(state, instance && instance->HasAnyMeshOption(ReadIndex(state, 2)));
    return check.Return(1);
}

// ---------------------------------------------------------------------------
// Vertex colours

// The colour buffer of the subset in slot 2; null without one.
GFXVertexBuffer* ResolveColorBuffer(lua_State* state)
{
    const GFXMeshInstance* instance = ResolveMeshInstance(state);
    return instance ? instance->FindSubsetVertexColorBuffer(ReadIndex(state, 2)) : nullptr;
}

// shape.getMeshSubsetVertexColorCount ( hObject, nSubset )
int GetMeshSubsetVertexColorCount(lua_State* state)
{
    LuaStackCheck check(state);
    const GFXVertexBuffer* colors = ResolveColorBuffer(state);
    PushUnsigned(state, colors ? colors->vertexCount : 0);
    return check.Return(1);
}

// shape.createMeshSubsetVertexColorBuffer ( hObject, nSubset )
int CreateMeshSubsetVertexColorBuffer(lua_State* state)
{
    LuaStackCheck check(state);
    GFXMeshInstance* instance = ResolveMeshInstance(state);
    PushBoolean(state, instance && instance->CreateSubsetVertexColorBuffer(ReadIndex(state, 2)));
    return check.Return(1);
}

// shape.destroyMeshSubsetVertexColorBuffer ( hObject, nSubset )
int DestroyMeshSubsetVertexColorBuffer(lua_State* state)
{
    LuaStackCheck check(state);
    GFXMeshInstance* instance = ResolveMeshInstance(state);
    const uint32_t subset = ReadIndex(state, 2);
    if (instance && subset < GetMeshSubsetTotal(instance))
        instance->SetSubsetVertexColorBuffer(subset, nullptr);
    return check.Return(0);
}

// shape.lockMeshSubsetVertexColorBuffer ( hObject, nSubset, kLockMode )
int LockMeshSubsetVertexColorBuffer(lua_State* state)
{
    LuaStackCheck check(state);
    GFXVertexBuffer* colors = ResolveColorBuffer(state);
    PushBoolean(state, colors && colors->Lock(static_cast<uint8_t>(ReadIndex(state, 3)), 0, 0, 0));
    return check.Return(1);
}

// shape.unlockMeshSubsetVertexColorBuffer ( hObject, nSubset )
int UnlockMeshSubsetVertexColorBuffer(lua_State* state)
{
    LuaStackCheck check(state);
    if (GFXVertexBuffer* colors = ResolveColorBuffer(state))
        colors->Unlock();
    return check.Return(0);
}

// The colour bytes of the vertex in slot 3 while the buffer is locked; null
// otherwise and past the lock, so that a script cannot reach other memory.
uint8_t* ResolveVertexColor(lua_State* state)
{
    const GFXVertexBuffer* colors = ResolveColorBuffer(state);
    return colors ? colors->GetLockedAttribute(ReadIndex(state, 3), colors->colorOffset, 4) : nullptr;
}

// Channels are bytes: truncated toward zero and saturated (NaN gives 0).
uint8_t ToChannel(float value)
{
    return value >= 255.0f ? 255 : value > 0.0f ? static_cast<uint8_t>(value) : 0;
}

// shape.setMeshSubsetVertexColor ( hObject, nSubset, nVertex, r, g, b, a )
int SetMeshSubsetVertexColor(lua_State* state)
{
    LuaStackCheck check(state);
    if (uint8_t* color = ResolveVertexColor(state))
    {
        for (int i = 0; i < 4; ++i)
            color[i] = ToChannel(ReadNumber(state, 4 + i));
    }
    return check.Return(0);
}

// shape.getMeshSubsetVertexColor ( hObject, nSubset, nVertex )
int GetMeshSubsetVertexColor(lua_State* state)
{
    LuaStackCheck check(state);
    const uint8_t* color = ResolveVertexColor(state);
    if (!color)
        return check.Return(PushDefaults(state, "vvvv"));
    for (int i = 0; i < 4; ++i)
        PushUnsigned(state, color[i]);
    return check.Return(4);
}

// shape.setMeshSubsetVertexColorBufferDynamic ( hObject, nSubset, bDynamic )
int SetMeshSubsetVertexColorBufferDynamic(lua_State* state)
{
    LuaStackCheck check(state);
    if (GFXVertexBuffer* colors = ResolveColorBuffer(state))
        colors->SetUsage(ReadBoolean(state, 3) ? GFXVertexBuffer::kUsageDynamic : GFXVertexBuffer::kUsageStatic);
    return check.Return(0);
}

// shape.isMeshSubsetVertexColorBufferDynamic ( hObject, nSubset )
int IsMeshSubsetVertexColorBufferDynamic(lua_State* state)
{
    LuaStackCheck check(state);
    const GFXVertexBuffer* colors = ResolveColorBuffer(state);
    PushBoolean(state, colors && colors->usage == GFXVertexBuffer::kUsageDynamic);
    return check.Return(1);
}

// shape.computeMeshSubsetVertexColors ( hObject, nSubset )
int ComputeMeshSubsetVertexColors(lua_State* state)
{
    LuaStackCheck check(state);
    Object* object = ResolveObject(state, 1);
    Scene* scene = object ? object->GetScene() : nullptr;
    SceneLightmapManager* lightmaps = scene ? scene->GetLightmapManager() : nullptr;
    PushBoolean(state, lightmaps && lightmaps->ComputeMeshSubsetVertexColors(object->GetID(), ReadIndex(state, 2)));
    return check.Return(1);
}

// ---------------------------------------------------------------------------
// The mesh

const GFXMesh* ResolveMesh(lua_State* state)
{
    const GFXMeshInstance* instance = ResolveMeshInstance(state);
    return instance ? instance->GetMesh() : nullptr;
}

// shape.getMeshName ( hObject )
int GetMeshName(lua_State* state)
{
    LuaStackCheck check(state);
    const GFXMesh* mesh = ResolveMesh(state);
    PushText(state, mesh ? mesh->GetName() : String());
    return check.Return(1);
}

// shape.getMeshTriangleCount ( hObject )
int GetMeshTriangleCount(lua_State* state)
{
    LuaStackCheck check(state);
    const GFXMesh* mesh = ResolveMesh(state);
    PushUnsigned(state, mesh ? mesh->GetTriangleCount() : 0);
    return check.Return(1);
}

// shape.getMeshVertexCount ( hObject )
int GetMeshVertexCount(lua_State* state)
{
    LuaStackCheck check(state);
    const GFXMesh* mesh = ResolveMesh(state);
    PushUnsigned(state, mesh ? mesh->GetVertexCount() : 0);
    return check.Return(1);
}

// The shape attributes of the object in slot 1, made when it lacks them;
// null for a bad handle or when they cannot be made.
ObjectShapeAttributes* ResolveOrCreateShape(lua_State* state)
{
    Object* object = ResolveObject(state, 1);
    if (object && !(object->GetTypeMask() & Object::kTypeShape))
        object->CreateAttributes(Object::kTypeShape, true);
    return ResolveShape(state);
}

// shape.createRuntimeMesh ( hObject, bCloneExisting )
int CreateRuntimeMesh(lua_State* state)
{
    LuaStackCheck check(state);
    ObjectShapeAttributes* shape = ResolveOrCreateShape(state);
    GFXMesh* mesh = shape ? shape->CreateRuntimeMesh(HasArgument(state, 2) && ReadBoolean(state, 2)) : nullptr;
    if (!mesh)
        return check.Return(PushDefaults(state, "h"));
    PushHandle(state, AIScriptHost::kHandleMesh, mesh);
    return check.Return(1);
}

// shape.getMesh ( hObject )
int GetMesh(lua_State* state)
{
    LuaStackCheck check(state);
    const GFXMeshInstance* instance = ResolveMeshInstance(state);
    if (GFXMesh* mesh = instance ? instance->GetMesh() : nullptr)
        PushHandle(state, AIScriptHost::kHandleMesh, mesh);
    else
        PushDefaults(state, "h");
    return check.Return(1);
}

// shape.setMesh ( hObject, hMesh )
int SetMesh(lua_State* state)
{
    LuaStackCheck check(state);
    GFXMesh* mesh = static_cast<GFXMesh*>(ResolveHandle(state, 2, AIScriptHost::kHandleMesh));
    ObjectShapeAttributes* shape = mesh ? ResolveOrCreateShape(state) : nullptr;
    PushBoolean(state, shape && shape->ReplaceMesh(mesh));
    return check.Return(1);
}

// ---------------------------------------------------------------------------
// Curves

// The curve at the index in slot 2; null past the list, and with needsFlag
// also while the shape has never had a curve.
GFXCurve* ResolveCurve(lua_State* state, bool needsFlag = false)
{
    ObjectShapeAttributes* shape = ResolveShape(state);
    if (!shape || (needsFlag && !(shape->GetFlags() & ObjectShapeAttributes::kFlagHasCurves)))
        return nullptr;
    const uint32_t index = ReadIndex(state, 2);
    return index < shape->GetCurveCount() ? &shape->GetCurveAt(index) : nullptr;
}

// After a point change: the object's and its parents' bounds are stale.
void InvalidateShapeBounds(lua_State* state)
{
    if (Object* object = ResolveObject(state, 1))
        object->InvalidateBoundingVolumesInternal(true, false);
}

// shape.addCurve ( hObject, kCurveType )
int AddCurve(lua_State* state)
{
    LuaStackCheck check(state);
    Object* object = ResolveObject(state, 1);
    if (object && !(object->GetTypeMask() & Object::kTypeShape))
        object->CreateAttributes(Object::kTypeShape, true);
    ObjectShapeAttributes* shape = ResolveShape(state);
    GFXCurve* curve = shape ? shape->AddCurve() : nullptr;
    if (curve)
        curve->SetType(static_cast<uint8_t>(ReadIndex(state, 2)));
    PushBoolean(state, curve != nullptr);
    return check.Return(1);
}

// shape.removeCurve ( hObject, nCurveIndex )
int RemoveCurve(lua_State* state)
{
    LuaStackCheck check(state);
    ObjectShapeAttributes* shape = ResolveShape(state);
    if (shape && (shape->GetFlags() & ObjectShapeAttributes::kFlagHasCurves))
        shape->RemoveCurveAt(ReadIndex(state, 2));
    return check.Return(0);
}

// shape.getCurveCount ( hObject )
int GetCurveCount(lua_State* state)
{
    LuaStackCheck check(state);
    const ObjectShapeAttributes* shape = ResolveShape(state);
    PushUnsigned(state, shape ? shape->GetCurveCount() : 0);
    return check.Return(1);
}

// shape.addCurvePoint ( hObject, nCurveIndex, x, y, z )
int AddCurvePoint(lua_State* state)
{
    LuaStackCheck check(state);
    if (GFXCurve* curve = ResolveCurve(state))
    {
        curve->AddPoint(ReadVector3(state, 3));
        InvalidateShapeBounds(state);
    }
    return check.Return(0);
}

// shape.removeCurvePoint ( hObject, nCurveIndex, nPointIndex )
int RemoveCurvePoint(lua_State* state)
{
    LuaStackCheck check(state);
    if (GFXCurve* curve = ResolveCurve(state, true))
    {
        curve->RemovePoint(ReadIndex(state, 3));
        InvalidateShapeBounds(state);
    }
    return check.Return(0);
}

// shape.getCurvePointCount ( hObject, nCurveIndex )
int GetCurvePointCount(lua_State* state)
{
    LuaStackCheck check(state);
    const GFXCurve* curve = ResolveCurve(state);
    PushUnsigned(state, curve ? curve->GetPointCount() : 0);
    return check.Return(1);
}

// shape.getCurvePoint ( hObject, nCurveIndex, nPointIndex )
int GetCurvePoint(lua_State* state)
{
    LuaStackCheck check(state);
    const GFXCurve* curve = ResolveCurve(state);
    const uint32_t index = ReadIndex(state, 3);
    const Vector3 point = curve && index < curve->GetPointCount() ? curve->GetPointAt(index) : Vector3();
    PushNumber(state, point.x);
    PushNumber(state, point.y);
    PushNumber(state, point.z);
    return check.Return(3);
}

// shape.setCurvePoint ( hObject, nCurveIndex, nPointIndex, x, y, z )
int SetCurvePoint(lua_State* state)
{
    LuaStackCheck check(state);
    GFXCurve* curve = ResolveCurve(state);
    const uint32_t index = ReadIndex(state, 3);
    if (curve && index < curve->GetPointCount())
    {
        curve->SetPoint(index, ReadVector3(state, 4));
        InvalidateShapeBounds(state);
    }
    return check.Return(0);
}

// Rows 112-113: new red, green and blue, the opacity kept.
int SetCurveColor(lua_State* state, bool start)
{
    LuaStackCheck check(state);
    if (GFXCurve* curve = ResolveCurve(state))
    {
        const GFXColor old = start ? curve->GetStartColor() : curve->GetEndColor();
        const GFXColor color =
            MakeGFXColor(UnitToByte(ReadNumber(state, 3)), UnitToByte(ReadNumber(state, 4)),
                         UnitToByte(ReadNumber(state, 5)), GFXColorAlpha(old));
        if (start)
            curve->SetStartColor(color);
        else
            curve->SetEndColor(color);
    }
    return check.Return(0);
}

// Rows 114-115: a new opacity, the colour kept.
int SetCurveOpacity(lua_State* state, bool start)
{
    LuaStackCheck check(state);
    if (GFXCurve* curve = ResolveCurve(state))
    {
        const GFXColor old = start ? curve->GetStartColor() : curve->GetEndColor();
        const GFXColor color = (old & 0xFFFFFF00u) | UnitToByte(ReadNumber(state, 3));
        if (start)
            curve->SetStartColor(color);
        else
            curve->SetEndColor(color);
    }
    return check.Return(0);
}

int GetCurveColor(lua_State* state, bool start)
{
    LuaStackCheck check(state);
    const GFXCurve* curve = ResolveCurve(state);
    const GFXColor color = curve ? (start ? curve->GetStartColor() : curve->GetEndColor()) : 0;
    return check.Return(PushUnitColor(state, color, false));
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
    GFXCurve* curve = ResolveCurve(state, true);
    if (!curve)
        return check.Return(PushDefaults(state, "nnnnnnn"));
    const float factor = ClampUnit(ReadNumber(state, 3));
    const Vector3 point = curve->Evaluate(factor, true);
    float rgba[4];
    curve->EvaluateColor(factor, rgba);
    PushNumber(state, point.x);
    PushNumber(state, point.y);
    PushNumber(state, point.z);
    for (float channel : rgba)
        PushNumber(state, channel);
    return check.Return(7);
}

// shape.getCurveLength ( hObject, nCurveIndex )
int GetCurveLength(lua_State* state)
{
    LuaStackCheck check(state);
    GFXCurve* curve = ResolveCurve(state);
    PushNumber(state, curve ? curve->GetLength() : 0.0f);
    return check.Return(1);
}

// ---------------------------------------------------------------------------
// Skeleton and joints

// shape.getSkeletonName ( hObject )
int GetSkeletonName(lua_State* state)
{
    LuaStackCheck check(state);
    const GFXMesh* mesh = ResolveMesh(state);
    const GFXSkeleton* skeleton = mesh ? mesh->GetSkeleton() : nullptr;
    PushText(state, skeleton ? skeleton->GetName() : String());
    return check.Return(1);
}

// The pose of the object's instance while it is skinned; null otherwise.
GFXSkinningData* ResolveSkinning(lua_State* state, int slot = 1)
{
    Object* object = ResolveObject(state, slot);
    const ObjectShapeAttributes* shape =
        object ? static_cast<const ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape)) : nullptr;
    const GFXMeshInstance* instance = shape ? shape->GetMeshInstance() : nullptr;
    return instance && (instance->GetStateFlags() & GFXMeshInstance::kStateSkinningData)
               ? instance->GetSkinningData()
               : nullptr;
}

// The pose holding the joint named in slot 2, and the joint's index; null
// without skinning or such a joint.
GFXSkinningData* ResolveJoint(lua_State* state, uint32_t& index)
{
    GFXSkinningData* skinning = ResolveSkinning(state);
    size_t length = 0;
    const char* name = ReadText(state, 2, &length);
    return skinning && skinning->FindJointByName(name, static_cast<uint32_t>(length), index) ? skinning : nullptr;
}

// After a joint write: the object's and its parents' bounds are stale.
void AfterJointWrite(lua_State* state, bool written)
{
    if (written)
        InvalidateShapeBounds(state);
}

// shape.getSkeletonJointCount ( hObject )
int GetSkeletonJointCount(lua_State* state)
{
    LuaStackCheck check(state);
    const GFXSkinningData* skinning = ResolveSkinning(state);
    PushUnsigned(state, skinning ? skinning->GetJointCount() : 0);
    return check.Return(1);
}

// shape.getSkeletonJointNameAt ( hObject, iJointIndex )
int GetSkeletonJointNameAt(lua_State* state)
{
    LuaStackCheck check(state);
    const GFXSkinningData* skinning = ResolveSkinning(state);
    const GFXSkeleton* skeleton = skinning ? skinning->GetSkeleton() : nullptr;
    const int32_t index = ReadInteger(state, 2);
    const bool found = skeleton && index >= 0 && static_cast<uint32_t>(index) < skeleton->GetJointCount();
    PushText(state, found ? skeleton->GetJointAt(static_cast<uint32_t>(index)).name : String());
    return check.Return(1);
}

// shape.overrideSkeletonJointTranslation ( hObject, sJointName, tx, ty, tz, kSpace, nFactor )
int OverrideSkeletonJointTranslation(lua_State* state)
{
    LuaStackCheck check(state);
    uint32_t joint = 0;
    GFXSkinningData* skinning = ResolveJoint(state, joint);
    const Object* object = ResolveObject(state, 1);
    AfterJointWrite(state, skinning && skinning->OverrideJointTranslation(
                                           joint, PointToLocal(*object, ReadVector3(state, 3), ReadSpace(state, 6)),
                                           ReadNumber(state, 7)));
    return check.Return(0);
}

// Rows 93-94: a rotation given in the space, stored in the object's.
void OverrideJointRotation(lua_State* state, const Quaternion& rotation, int spaceSlot)
{
    uint32_t joint = 0;
    GFXSkinningData* skinning = ResolveJoint(state, joint);
    const Object* object = ResolveObject(state, 1);
    AfterJointWrite(state, skinning && skinning->OverrideJointRotation(
                                           joint, RotationToLocal(*object, rotation, ReadSpace(state, spaceSlot)),
                                           ReadNumber(state, spaceSlot + 1)));
}

// shape.overrideSkeletonJointRotation ( hObject, sJointName, rx, ry, rz, kSpace, nFactor )
int OverrideSkeletonJointRotation(lua_State* state)
{
    LuaStackCheck check(state);
    OverrideJointRotation(state, FromEulerDegrees(ReadVector3(state, 3)), 6);
    return check.Return(0);
}

// shape.overrideSkeletonJointRotationQuaternion ( hObject, sJointName, qx, qy, qz, qw, kSpace, nFactor )
int OverrideSkeletonJointRotationQuaternion(lua_State* state)
{
    LuaStackCheck check(state);
    Quaternion q(ReadNumber(state, 3), ReadNumber(state, 4), ReadNumber(state, 5), -ReadNumber(state, 6));
    // A near-zero quaternion is kept as given.
    if (q.LengthSquared() > 1e-6f)
        q.Normalize();
    OverrideJointRotation(state, q, 7);
    return check.Return(0);
}

// shape.setSkeletonJointCustomScale ( hObject, sJointName, sx, sy, sz ), also setSkeletonJointScale
int SetSkeletonJointCustomScale(lua_State* state)
{
    LuaStackCheck check(state);
    uint32_t joint = 0;
    GFXSkinningData* skinning = ResolveJoint(state, joint);
    AfterJointWrite(state, skinning && skinning->SetJointCustomScale(joint, ReadVector3(state, 3)));
    return check.Return(0);
}

// shape.setSkeletonJointUniformScale ( hObject, sJointName, nScale )
int SetSkeletonJointUniformScale(lua_State* state)
{
    LuaStackCheck check(state);
    uint32_t joint = 0;
    GFXSkinningData* skinning = ResolveJoint(state, joint);
    const float scale = ReadNumber(state, 3);
    AfterJointWrite(state, skinning && skinning->SetJointCustomScale(joint, Vector3(scale, scale, scale)));
    return check.Return(0);
}

// shape.setSkeletonJointTranslation ( hObject, sJointName, tx, ty, tz )
int SetSkeletonJointTranslation(lua_State* state)
{
    LuaStackCheck check(state);
    uint32_t joint = 0;
    GFXSkinningData* skinning = ResolveJoint(state, joint);
    AfterJointWrite(state, skinning && skinning->SetJointCustomTranslation(joint, ReadVector3(state, 3)));
    return check.Return(0);
}

// shape.setSkeletonJointRotation ( hObject, sJointName, rx, ry, rz )
int SetSkeletonJointRotation(lua_State* state)
{
    LuaStackCheck check(state);
    uint32_t joint = 0;
    GFXSkinningData* skinning = ResolveJoint(state, joint);
    AfterJointWrite(state,
                    skinning && skinning->SetJointCustomRotation(joint, FromEulerDegrees(ReadVector3(state, 3))));
    return check.Return(0);
}

// shape.setSkeletonJointInheritsParentUniformScale ( hObject, sJointName, bInherits )
int SetSkeletonJointInheritsParentUniformScale(lua_State* state)
{
    LuaStackCheck check(state);
    uint32_t joint = 0;
    GFXSkinningData* skinning = ResolveJoint(state, joint);
    AfterJointWrite(state, skinning && skinning->SetJointInheritsParentUniformScale(joint, ReadBoolean(state, 3)));
    return check.Return(0);
}

// Rows 97-100: the joint's rotation seen in the space in slot 3; false
// without the joint.
bool ReadJointRotation(lua_State* state, Quaternion& q)
{
    uint32_t joint = 0;
    GFXSkinningData* skinning = ResolveJoint(state, joint);
    Vector3 position;
    if (!skinning || !skinning->ReadJointPose(joint, position, q))
        return false;
    const Transform& transform = ResolveObject(state, 1)->GetTransform();
    const Space space = ReadSpace(state, 3);
    if (space == kSpaceGlobal)
        transform.LocalToGlobal(q);
    else if (space == kSpaceParent && (transform.GetFlags() & Transform::kFlagHasRotation))
        q = q * transform.GetRotation();
    return true;
}

// shape.getSkeletonJointTranslation ( hObject, sJointName, kSpace )
int GetSkeletonJointTranslation(lua_State* state)
{
    LuaStackCheck check(state);
    uint32_t joint = 0;
    GFXSkinningData* skinning = ResolveJoint(state, joint);
    Vector3 position;
    Quaternion rotation;
    if (!skinning || !skinning->ReadJointPose(joint, position, rotation))
        return check.Return(PushDefaults(state, "vvv"));
    return check.Return(
        PushVector3(state, PointFromLocal(*ResolveObject(state, 1), position, ReadSpace(state, 3))));
}

// shape.getSkeletonJointRotation ( hObject, sJointName, kSpace )
int GetSkeletonJointRotation(lua_State* state)
{
    LuaStackCheck check(state);
    Quaternion q;
    if (!ReadJointRotation(state, q))
        return check.Return(PushDefaults(state, "vvv"));
    Vector3 angles;
    Quaternion::GetEulerAngles(Quaternion(q.x, q.y, q.z, -q.w), angles);
    return check.Return(PushVector3(state, angles * kRadiansToDegrees));
}

// The joint's axis (0 X, 1 Y, 2 Z) in the space in slot 3: the row of the
// rotation's matrix, from the quaternion as it stands.
int GetJointAxis(lua_State* state, int axis)
{
    LuaStackCheck check(state);
    Quaternion q;
    if (!ReadJointRotation(state, q))
        return check.Return(PushDefaults(state, "vvv"));
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    const Vector3 axes[3] = {
        Vector3(x * x + w * w - y * y - z * z, 2 * (x * y - z * w), 2 * (x * z + y * w)),
        Vector3(2 * (x * y + z * w), y * y + w * w - z * z - x * x, 2 * (y * z - x * w)),
        Vector3(2 * (x * z - y * w), 2 * (y * z + x * w), z * z + w * w - x * x - y * y),
    };
    return check.Return(PushVector3(state, axes[axis]));
}

// shape.getSkeletonJointXAxis, getSkeletonJointYAxis, getSkeletonJointZAxis ( hObject, sJointName, kSpace )
int GetSkeletonJointXAxis(lua_State* state) { return GetJointAxis(state, 0); }
int GetSkeletonJointYAxis(lua_State* state) { return GetJointAxis(state, 1); }
int GetSkeletonJointZAxis(lua_State* state) { return GetJointAxis(state, 2); }

// shape.getSkeletonJointParentJointName ( hObject, sJointName )
int GetSkeletonJointParentJointName(lua_State* state)
{
    LuaStackCheck check(state);
    uint32_t joint = 0;
    const GFXSkinningData* skinning = ResolveJoint(state, joint);
    const GFXSkeleton* skeleton = skinning ? skinning->GetSkeleton() : nullptr;
    uint32_t parent = 0;
    // A root's parent key is in no joint.
    const bool found = skeleton && skeleton->FindJoint(skeleton->GetJointAt(joint).parentKey, parent);
    PushText(state, found ? skeleton->GetJointAt(parent).name : String());
    return check.Return(1);
}

// shape.addSkeletonCloneModifier ( hObject, hMasterObject )
int AddSkeletonCloneModifier(lua_State* state)
{
    LuaStackCheck check(state);
    GFXSkinningData* skinning = ResolveSkinning(state, 1);
    GFXSkinningData* master = ResolveSkinning(state, 2);
    if (skinning && master)
        master->AddCloneModifier(skinning);
    return check.Return(0);
}

} // namespace ShapePackage

namespace ShapeAPI {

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
    const GFXMesh* mesh = instance ? instance->GetMesh() : nullptr;
    return mesh ? mesh->GetSubsetCount() : 0;
}

SubsetRange GetSubsetRange(const GFXMeshInstance* instance, bool wholeMesh, uint32_t index)
{
    SubsetRange range;
    if (!instance)
        return range;
    if (wholeMesh)
    {
        range.end = GetMeshSubsetTotal(instance);
        return range;
    }
    // Indices past the instance's limit would be refused by every
    // operation: they address nothing.
    if (index <= GFXMeshInstance::kMaxSubsetIndex)
    {
        range.first = index;
        range.end = index + 1;
    }
    return range;
}

} // namespace ShapeAPI

#include "Generated/AIScriptAPI_ShapeTable.inc"

} // namespace EngineCore
} // namespace Orrery
