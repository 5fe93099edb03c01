// The natives of the script package "shape" for subset materials, map
// overrides, texture-coordinate transforms, effect map 0 movies and colour
// and value overrides: thin readers around the same engine routines as the
// Lua bindings (ShapeAPI).
#include "AINativeConventions.h"

#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Shape.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"

namespace Orrery {
namespace EngineCore {

// Named, not anonymous: unity builds put packages into one file.
namespace ShapeMaterialNatives {

// Exposes a mesh instance's subset materials and their overrides to scripts by translating
// positional Value arguments into ShapeAPI calls. Instance resolves argument 0 to the mesh
// instance, and the remaining arguments are read by position. Natives that differ only in the map,
// colour, value or movie operation are one template, with the choice fixed by the template
// argument in kEntries. Getters return the number of results they wrote, often through WriteSource
// or WriteNumbers, and setters return 0. Nothing is stored here between calls.
typedef LumoX::AIVariable Value;

// The natives below all go through here for argument 0. The pointer is passed on as it comes, with
// no test in this file, so handling an object that yields no instance is left to the ShapeAPI
// routines.
GFXMeshInstance* Instance(const AINativeArguments& in) { return ShapeAPI::MeshInstanceOf(in.ReadObject(0)); }

// Writes the name first and the kind second, because scripts receive results by position. The
// return value is 1 without the kind and 2 with it.
int32_t WriteSource(Value* results, const ShapeAPI::MapSource& source, bool withKind)
{
    AINativeResults out(results);
    out.Text(source.name);
    if (withKind)
        out.Unsigned(source.kind);
    return out.Count();
}

// Writes the numbers in list order and returns how many there were, so a caller sets its result
// count by the length of the list: {pair.u, pair.v} gives 2.
int32_t WriteNumbers(Value* results, std::initializer_list<float> numbers)
{
    AINativeResults out(results);
    for (float number : numbers)
        out.Number(number);
    return out.Count();
}

// ---------------------------------------------------------------------------
// Subset materials

int32_t GetMeshSubsetCount(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    // The temporary AINativeArguments lives until the end of this whole statement, so Instance can
    // still read from it.
    out.Unsigned(ShapeAPI::GetMeshSubsetTotal(Instance(AINativeArguments(count, arguments))));
    return out.Count();
}

// The subset is at position 1 and the material name at position 2. SetMeshMaterial has no subset,
// so there the name moves up to position 1.
int32_t SetMeshSubsetMaterial(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    ShapeAPI::SetMeshSubsetMaterial(Instance(in), in.Index(1), in.ReadString(2));
    return 0;
}

int32_t GetMeshSubsetMaterialName(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    out.Text(ShapeAPI::GetMeshSubsetMaterialName(Instance(in), in.Index(1)));
    return out.Count();
}

int32_t SetMeshMaterial(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    ShapeAPI::SetMeshMaterial(Instance(in), in.ReadString(1));
    return 0;
}

// Reads the map of the subset's material itself, where GetMapOverride reads the override set on
// the instance. All four maps answer name and kind here, while only one override slot does.
template <uint8_t Map>
int32_t GetMaterialMap(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    return WriteSource(results, ShapeAPI::GetMaterialMap(Instance(in), in.Index(1), Map), true);
}

// ---------------------------------------------------------------------------
// Map overrides

// The kind is read only when it is the last of exactly four (three for the
// whole mesh) arguments; any other call takes a texture.
template <uint8_t Slot, bool WholeMesh>
int32_t OverrideMap(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // The whole-mesh form has no subset argument, so its texture name is at position 1 instead of
    // 2.
    const int32_t name = WholeMesh ? 1 : 2;
    // For a subset, name is 2, so a count of 4 reads the kind from position 3, while a count of 3
    // or 5 falls back to kDefaultMapType. For the whole mesh, a count of 3 reads it from position
    // 2.
    const int32_t type = count == name + 2 ? in.Integer(name + 1) : ShapeAPI::kDefaultMapType;
    // In the whole-mesh form position 1 holds the texture name, so it must not be read as an
    // index. The 0 only fills the subset parameter, next to the WholeMesh flag.
    ShapeAPI::OverrideMap(Instance(in), Slot, WholeMesh, WholeMesh ? 0 : in.Index(1), in.ReadString(name), type);
    return 0;
}

// Only effect map 0 answers the kind too.
template <uint8_t Slot>
int32_t GetMapOverride(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    return WriteSource(results, ShapeAPI::GetMapOverride(Instance(in), Slot, in.Index(1)),
                       Slot == GFXMeshInstance::kSlotEffectMap0);
}

// ---------------------------------------------------------------------------
// Texture-coordinate transforms

template <uint8_t EffectMap>
int32_t SetUVOffset(int32_t count, const Value* arguments, Value*)
{
    // The subset is at position 1 and the two offset numbers are at 2 and 3. EffectMap is 0 or 1
    // in the table rows, so each effect map has its own slot but shares this body.
    const AINativeArguments in(count, arguments);
    ShapeAPI::SetAdditionalUVOffset(Instance(in), EffectMap, in.Index(1), in.Number(2), in.Number(3));
    return 0;
}

template <uint8_t EffectMap>
int32_t SetUVScale(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    ShapeAPI::SetAdditionalUVScale(Instance(in), EffectMap, in.Index(1), in.Number(2), in.Number(3));
    return 0;
}

// Takes three numbers, at positions 2 to 4, where offset and scale take two. They are forwarded in
// the order given.
template <uint8_t EffectMap>
int32_t SetUVRotation(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    ShapeAPI::SetAdditionalUVRotation(Instance(in), EffectMap, in.Index(1), in.Number(2), in.Number(3),
                                      in.Number(4));
    return 0;
}

// Answers two numbers, u before v. Scripts tell them apart by position alone, so the order in the
// braces is part of the interface.
template <uint8_t EffectMap>
int32_t GetUVOffset(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    const ShapeAPI::UVPair pair = ShapeAPI::GetAdditionalUVOffset(Instance(in), EffectMap, in.Index(1));
    return WriteNumbers(results, {pair.u, pair.v});
}

template <uint8_t EffectMap>
int32_t GetUVScale(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    const ShapeAPI::UVPair pair = ShapeAPI::GetAdditionalUVScale(Instance(in), EffectMap, in.Index(1));
    return WriteNumbers(results, {pair.u, pair.v});
}

// Answers three numbers: the centre's u and v, then the angle in degrees. Swapping them would
// still compile, as all three are floats.
template <uint8_t EffectMap>
int32_t GetUVRotation(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    const ShapeAPI::UVRotation rotation = ShapeAPI::GetAdditionalUVRotation(Instance(in), EffectMap, in.Index(1));
    return WriteNumbers(results, {rotation.centerU, rotation.centerV, rotation.degrees});
}

// ---------------------------------------------------------------------------
// Effect map 0 movies

template <ShapeAPI::MovieControl Control>
int32_t ControlMovie(int32_t count, const Value* arguments, Value*)
{
    // Play, pause and stop differ only in the Control value passed on. No result is written, so a
    // script that wants to follow the movie has to ask through GetMovieValue.
    const AINativeArguments in(count, arguments);
    ShapeAPI::ControlEffectMap0Movie(Instance(in), in.Index(1), Control);
    return 0;
}

// One body answers buffering progress, playback progress and playback cursor. The list holds a
// single number, so the native returns 1.
template <ShapeAPI::MovieValue Which>
int32_t GetMovieValue(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    return WriteNumbers(results, {ShapeAPI::GetEffectMap0MovieValue(Instance(in), in.Index(1), Which)});
}

int32_t SetMovieTransparentColor(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // Four numbers follow the subset, from positions 2 to 5, and go on in that order without
    // scaling here.
    ShapeAPI::SetEffectMap0MovieTransparentColor(Instance(in), in.Index(1), in.Number(2), in.Number(3), in.Number(4),
                                                 in.Number(5));
    return 0;
}

// ---------------------------------------------------------------------------
// Colour and value overrides

template <ShapeAPI::MaterialColor Color, bool WholeMesh>
int32_t OverrideColor(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // Position of the first of four colour numbers. A subset call reads positions 2 to 5, and a
    // whole-mesh call reads 1 to 4.
    const int32_t first = WholeMesh ? 1 : 2;
    // The subset is read only in the subset form, since position 1 is already the first colour
    // number when WholeMesh is true.
    ShapeAPI::OverrideColor(Instance(in), Color, WholeMesh, WholeMesh ? 0 : in.Index(1), in.Number(first),
                            in.Number(first + 1), in.Number(first + 2), in.Number(first + 3));
    return 0;
}

template <bool WholeMesh>
int32_t OverrideFresnel(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // Same shift as in OverrideColor, but with five numbers: positions 2 to 6 for a subset and 1
    // to 5 for the whole mesh.
    const int32_t first = WholeMesh ? 1 : 2;
    ShapeAPI::OverrideFresnel(Instance(in), WholeMesh, WholeMesh ? 0 : in.Index(1), in.Number(first),
                              in.Number(first + 1), in.Number(first + 2), in.Number(first + 3), in.Number(first + 4));
    return 0;
}

// Serves opacity, opacity threshold, effect intensity and shininess. There is no WholeMesh
// variant, so position 1 is the subset in all of them and the two numbers stay at 2 and 3.
template <ShapeAPI::MaterialValue Which>
int32_t OverrideValue(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    ShapeAPI::OverrideValue(Instance(in), Which, in.Index(1), in.Number(2), in.Number(3));
    return 0;
}

template <ShapeAPI::MaterialColor Color>
int32_t GetColorOverride(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // Makes the same UnitColor call, with true, as GetFresnelOverride, so both natives give
    // scripts their colours in the same form. Change them together.
    out.UnitColor(ShapeAPI::GetColorOverride(Instance(in), Color, in.Index(1)), true);
    return out.Count();
}

int32_t GetFresnelOverride(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    const ShapeAPI::FresnelOverride fresnel = ShapeAPI::GetFresnelOverride(Instance(in), in.Index(1));
    AINativeResults out(results);
    // The colour with its intensity goes out before the factor. Results are positional, so turning
    // these two writes round would change what scripts receive.
    out.UnitColor(fresnel.colorAndIntensity, true);
    out.Number(fresnel.factor);
    return out.Count();
}

// Counterpart of OverrideValue for the same four values. It answers two numbers, the value and
// then its factor.
template <ShapeAPI::MaterialValue Which>
int32_t GetValueOverride(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    const ShapeAPI::ValueOverride value = ShapeAPI::GetValueOverride(Instance(in), Which, in.Index(1));
    return WriteNumbers(results, {value.value, value.factor});
}

using namespace ShapeAPI;

// The using-directive above lets rows write kMoviePlay or kMaterialEmissive unqualified.
// SetMeshMaterial and some other names exist in both namespaces; the ones declared in
// ShapeMaterialNatives hide those of ShapeAPI, so the rows take the natives. GetMaterialMap rows
// use GFXMaterial::kMap constants and override rows use GFXMeshInstance::kSlot constants. Both
// convert to the uint8_t parameter, so mixing them up would compile and could pick another map.
const AINativeEntry kEntries[] = {
    // Subset materials
    {kSlot_shape_getMeshSubsetCount, &GetMeshSubsetCount},
    {kSlot_shape_setMeshSubsetMaterial, &SetMeshSubsetMaterial},
    {kSlot_shape_getMeshSubsetMaterialName, &GetMeshSubsetMaterialName},
    {kSlot_shape_setMeshMaterial, &SetMeshMaterial},
    {kSlot_shape_getMeshSubsetMaterialEffectMap0, &GetMaterialMap<GFXMaterial::kMapEffect0>},
    {kSlot_shape_getMeshSubsetMaterialEffectMap1, &GetMaterialMap<GFXMaterial::kMapEffect1>},
    {kSlot_shape_getMeshSubsetMaterialNormalMap, &GetMaterialMap<GFXMaterial::kMapNormal>},
    {kSlot_shape_getMeshSubsetMaterialSpecularMap, &GetMaterialMap<GFXMaterial::kMapSpecular>},
    // Map overrides
    {kSlot_shape_overrideMeshSubsetMaterialEffectMap0, &OverrideMap<GFXMeshInstance::kSlotEffectMap0, false>},
    {kSlot_shape_overrideMeshMaterialEffectMap0, &OverrideMap<GFXMeshInstance::kSlotEffectMap0, true>},
    {kSlot_shape_overrideMeshSubsetMaterialEffectMap1, &OverrideMap<GFXMeshInstance::kSlotEffectMap1, false>},
    {kSlot_shape_overrideMeshMaterialEffectMap1, &OverrideMap<GFXMeshInstance::kSlotEffectMap1, true>},
    {kSlot_shape_overrideMeshSubsetMaterialNormalMap, &OverrideMap<GFXMeshInstance::kSlotNormalMap, false>},
    {kSlot_shape_overrideMeshMaterialNormalMap, &OverrideMap<GFXMeshInstance::kSlotNormalMap, true>},
    {kSlot_shape_overrideMeshSubsetMaterialSpecularMap, &OverrideMap<GFXMeshInstance::kSlotSpecularMap, false>},
    {kSlot_shape_overrideMeshMaterialSpecularMap, &OverrideMap<GFXMeshInstance::kSlotSpecularMap, true>},
    {kSlot_shape_getMeshSubsetMaterialEffectMap0Override, &GetMapOverride<GFXMeshInstance::kSlotEffectMap0>},
    {kSlot_shape_getMeshSubsetMaterialEffectMap1Override, &GetMapOverride<GFXMeshInstance::kSlotEffectMap1>},
    {kSlot_shape_getMeshSubsetMaterialNormalMapOverride, &GetMapOverride<GFXMeshInstance::kSlotNormalMap>},
    {kSlot_shape_getMeshSubsetMaterialSpecularMapOverride, &GetMapOverride<GFXMeshInstance::kSlotSpecularMap>},
    // Texture-coordinate transforms
    {kSlot_shape_setMeshSubsetMaterialEffectMap0AdditionalUVOffset, &SetUVOffset<0>},
    {kSlot_shape_setMeshSubsetMaterialEffectMap0AdditionalUVScale, &SetUVScale<0>},
    {kSlot_shape_setMeshSubsetMaterialEffectMap0AdditionalUVRotation, &SetUVRotation<0>},
    {kSlot_shape_setMeshSubsetMaterialEffectMap1AdditionalUVOffset, &SetUVOffset<1>},
    {kSlot_shape_setMeshSubsetMaterialEffectMap1AdditionalUVScale, &SetUVScale<1>},
    {kSlot_shape_setMeshSubsetMaterialEffectMap1AdditionalUVRotation, &SetUVRotation<1>},
    {kSlot_shape_getMeshSubsetMaterialEffectMap0AdditionalUVOffset, &GetUVOffset<0>},
    {kSlot_shape_getMeshSubsetMaterialEffectMap0AdditionalUVScale, &GetUVScale<0>},
    {kSlot_shape_getMeshSubsetMaterialEffectMap0AdditionalUVRotation, &GetUVRotation<0>},
    {kSlot_shape_getMeshSubsetMaterialEffectMap1AdditionalUVOffset, &GetUVOffset<1>},
    {kSlot_shape_getMeshSubsetMaterialEffectMap1AdditionalUVScale, &GetUVScale<1>},
    {kSlot_shape_getMeshSubsetMaterialEffectMap1AdditionalUVRotation, &GetUVRotation<1>},
    // Effect map 0 movies
    {kSlot_shape_playMeshSubsetMaterialEffectMap0Movie, &ControlMovie<kMoviePlay>},
    {kSlot_shape_pauseMeshSubsetMaterialEffectMap0Movie, &ControlMovie<kMoviePause>},
    {kSlot_shape_stopMeshSubsetMaterialEffectMap0Movie, &ControlMovie<kMovieStop>},
    {kSlot_shape_getMeshSubsetMaterialEffectMap0MovieBufferingProgress, &GetMovieValue<kMovieBufferingProgress>},
    {kSlot_shape_getMeshSubsetMaterialEffectMap0MoviePlaybackProgress, &GetMovieValue<kMoviePlaybackProgress>},
    {kSlot_shape_getMeshSubsetMaterialEffectMap0MoviePlaybackCursor, &GetMovieValue<kMoviePlaybackCursor>},
    {kSlot_shape_setMeshSubsetMaterialEffectMap0MovieTransparentColor, &SetMovieTransparentColor},
    // Colour and value overrides
    {kSlot_shape_overrideMeshSubsetMaterialEmissive, &OverrideColor<kMaterialEmissive, false>},
    {kSlot_shape_overrideMeshSubsetMaterialAmbient, &OverrideColor<kMaterialAmbient, false>},
    {kSlot_shape_overrideMeshSubsetMaterialDiffuse, &OverrideColor<kMaterialDiffuse, false>},
    {kSlot_shape_overrideMeshSubsetMaterialSpecular, &OverrideColor<kMaterialSpecular, false>},
    {kSlot_shape_overrideMeshSubsetMaterialOpacity, &OverrideValue<kMaterialOpacity>},
    {kSlot_shape_overrideMeshSubsetMaterialOpacityThreshold, &OverrideValue<kMaterialOpacityThreshold>},
    {kSlot_shape_overrideMeshSubsetMaterialEffectIntensity, &OverrideValue<kMaterialEffectIntensity>},
    {kSlot_shape_getMeshSubsetMaterialEmissiveOverride, &GetColorOverride<kMaterialEmissive>},
    {kSlot_shape_getMeshSubsetMaterialAmbientOverride, &GetColorOverride<kMaterialAmbient>},
    {kSlot_shape_getMeshSubsetMaterialDiffuseOverride, &GetColorOverride<kMaterialDiffuse>},
    {kSlot_shape_getMeshSubsetMaterialSpecularOverride, &GetColorOverride<kMaterialSpecular>},
    {kSlot_shape_getMeshSubsetMaterialOpacityOverride, &GetValueOverride<kMaterialOpacity>},
    {kSlot_shape_getMeshSubsetMaterialOpacityThresholdOverride, &GetValueOverride<kMaterialOpacityThreshold>},
    {kSlot_shape_getMeshSubsetMaterialEffectIntensityOverride, &GetValueOverride<kMaterialEffectIntensity>},
    {kSlot_shape_overrideMeshMaterialEmissive, &OverrideColor<kMaterialEmissive, true>},
    {kSlot_shape_overrideMeshMaterialAmbient, &OverrideColor<kMaterialAmbient, true>},
    {kSlot_shape_overrideMeshMaterialDiffuse, &OverrideColor<kMaterialDiffuse, true>},
    {kSlot_shape_overrideMeshMaterialSpecular, &OverrideColor<kMaterialSpecular, true>},
    {kSlot_shape_overrideMeshSubsetMaterialShininess, &OverrideValue<kMaterialShininess>},
    {kSlot_shape_getMeshSubsetMaterialShininessOverride, &GetValueOverride<kMaterialShininess>},
    {kSlot_shape_overrideMeshSubsetMaterialFresnel, &OverrideFresnel<false>},
    {kSlot_shape_getMeshSubsetMaterialFresnelOverride, &GetFresnelOverride},
    {kSlot_shape_overrideMeshMaterialFresnel, &OverrideFresnel<true>},
};

} // namespace ShapeMaterialNatives

// Only natives with a row in kEntries are handed out. The table is static, so it outlives this
// call.
AINativeEntryList GetNativesShapeMaterials() { return MakeNativeEntryList(ShapeMaterialNatives::kEntries); }

} // namespace EngineCore
} // namespace Orrery
