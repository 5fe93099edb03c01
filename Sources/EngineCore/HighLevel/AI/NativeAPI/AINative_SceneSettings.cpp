// The natives of the script package "scene" for ray casts, render settings,
// the ocean and the terrain: thin readers around the same engine routines as
// the Lua bindings.
#include "AINativeConventions.h"

#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Scene.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Core/Vector2.h"

namespace Orrery {
namespace EngineCore {

// Named, not anonymous: unity builds put packages into one file.
namespace SceneSettingsNatives {

using namespace SceneSettingsAPI;

Scene* SceneOf(const AINativeArguments& in) { return in.HandleAs<Scene>(0, AIScriptHost::kHandleScene); }

// ---------------------------------------------------------------------------
// Ray casts: the ray in positions 1 to 7, extra arguments from 8 on.

CastRay ReadCastRay(const AINativeArguments& in)
{
    return MakeCastRay(in.ReadVector3(1), in.ReadVector3(4), in.Number(7));
}

// Which results a collider cast writes on a hit.
enum ColliderResults : uint32_t
{
    kWithSurfaceID = 1,
    kWithPoint = 2,
};

template <bool ByID, uint32_t Results>
int32_t GetFirstHitCollider(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    const int32_t surfaceID = in.Integer(8);
    ColliderHit hit;
    const bool found = CastColliders(SceneOf(in), ReadCastRay(in), ByID ? &surfaceID : nullptr, hit);
    out.Handle(AIScriptHost::kHandleObject, found ? hit.object : nullptr);
    out.Number(found ? hit.distance : 0.0f);
    if (Results & kWithSurfaceID)
        out.Unsigned(found ? hit.surfaceID : 0);
    if (Results & kWithPoint)
    {
        out.Vector(found ? hit.point : Vector3(0.0f, 0.0f, 0.0f));
        out.Vector(found ? hit.normal : Vector3(0.0f, 0.0f, 0.0f));
    }
    return out.Count();
}

void WriteSensorHit(AINativeResults& out, bool found, const SensorHit& hit, bool withID)
{
    out.Handle(AIScriptHost::kHandleObject, found ? hit.object : nullptr);
    out.Number(found ? hit.distance : 0.0f);
    if (withID)
        out.Unsigned(found ? hit.sensorID : 0);
}

int32_t GetFirstHitSensor(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    SensorHit hit;
    WriteSensorHit(out, CastSensors(SceneOf(in), ReadCastRay(in), 0, 255, hit), hit, true);
    return out.Count();
}

int32_t GetFirstHitSensorWithID(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    SensorHit hit;
    const int32_t id = in.Integer(8);
    WriteSensorHit(out, CastSensors(SceneOf(in), ReadCastRay(in), id, id, hit), hit, false);
    return out.Count();
}

int32_t GetFirstHitSensorWithIDInRange(int32_t count, const LumoX::AIVariable* arguments,
                                       LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    SensorHit hit;
    WriteSensorHit(out, CastSensors(SceneOf(in), ReadCastRay(in), in.Integer(8), in.Integer(9), hit), hit, true);
    return out.Count();
}

int32_t GetFirstHitTerrainChunk(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    ChunkHit hit;
    if (CastTerrainChunk(SceneOf(in), ReadCastRay(in), hit))
    {
        out.Unsigned(hit.chunk);
        out.Number(hit.distance);
        out.Unsigned(hit.surfaceID);
    }
    else
        out.Defaults("hnn");
    return out.Count();
}

// ---------------------------------------------------------------------------
// Background, sky box, ambient colours and fog

// A texture name argument completed for the running model; "" for none.
String FullName(const AINativeArguments& in, int32_t index)
{
    return in.Text(index)[0] != '\0' ? in.ResourceName(index) : String();
}

// Modes are converted toward zero and kept in one byte, unchecked.
uint8_t ModeByte(const AINativeArguments& in, int32_t index) { return static_cast<uint8_t>(in.Integer(index)); }

int32_t SetBackgroundColor(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    SceneSettingsAPI::SetBackgroundColor(SceneOf(in), in.Number(1), in.Number(2), in.Number(3));
    return 0;
}

int32_t SetBackgroundOpacity(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    SceneSettingsAPI::SetBackgroundOpacity(SceneOf(in), in.Number(1));
    return 0;
}

int32_t GetBackgroundOpacity(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    out.Number(SceneSettingsAPI::GetBackgroundOpacity(SceneOf(AINativeArguments(count, arguments))));
    return out.Count();
}

template <GFXColor SceneRenderSettings::*Field>
int32_t SetColorField(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    SceneSettingsAPI::SetColor(SceneOf(in), Field, in.Number(1), in.Number(2), in.Number(3));
    return 0;
}

template <GFXColor SceneRenderSettings::*Field>
int32_t GetColorField(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    out.UnitColor(SceneSettingsAPI::GetColor(SceneOf(AINativeArguments(count, arguments)), Field), false);
    return out.Count();
}

template <float SceneRenderSettings::*Field>
int32_t SetFloatField(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    SceneSettingsAPI::SetFloat(SceneOf(in), Field, in.Number(1));
    return 0;
}

template <float SceneRenderSettings::*Field>
int32_t GetFloatField(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    out.Number(SceneSettingsAPI::GetFloat(SceneOf(AINativeArguments(count, arguments)), Field));
    return out.Count();
}

int32_t SetBackgroundTexture(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    if (Scene* scene = SceneOf(in))
        SceneSettingsAPI::SetBackgroundTexture(scene, FullName(in, 1));
    return 0;
}

int32_t SetBackgroundPixelMap(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    if (Scene* scene = SceneOf(in))
        SceneSettingsAPI::SetBackgroundPixelMap(scene, FullName(in, 1));
    return 0;
}

int32_t SetBackgroundTextureUVOffset(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    if (Scene* scene = SceneOf(in))
        scene->SetBackgroundTextureUVOffset(Vector2(in.Number(1), in.Number(2)));
    return 0;
}

int32_t SetBackgroundTextureUVScale(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    if (Scene* scene = SceneOf(in))
        scene->SetBackgroundTextureUVScale(Vector2(in.Number(1), in.Number(2)));
    return 0;
}

int32_t SetBackgroundTextureAddressingMode(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    if (Scene* scene = SceneOf(in))
    {
        scene->SetBackgroundTextureAddressingModeU(ModeByte(in, 1));
        scene->SetBackgroundTextureAddressingModeV(ModeByte(in, 2));
    }
    return 0;
}

int32_t SetBackgroundTextureFilteringMode(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    if (Scene* scene = SceneOf(in))
        scene->SetBackgroundTextureFilteringMode(ModeByte(in, 1));
    return 0;
}

int32_t SetSkyBoxColor(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    if (Scene* scene = SceneOf(in))
        scene->SetSkyBoxColor(SceneSettingsAPI::OpaqueColor(in.Number(1), in.Number(2), in.Number(3)));
    return 0;
}

int32_t SetSkyBoxFaceMap(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    if (Scene* scene = SceneOf(in))
        SceneSettingsAPI::SetSkyBoxFaceMap(scene, in.Integer(1), FullName(in, 2));
    return 0;
}

// ---------------------------------------------------------------------------
// Post-render effects: every setter clamps, every getter reads 0 without a
// scene.

// One number through a scene setter (the ocean's too).
template <void (Scene::*Setter)(float)>
int32_t SetBySetter(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    SceneSettingsAPI::SetBySetter(SceneOf(in), Setter, in.Number(1));
    return 0;
}

template <SceneSettingsAPI::Filter Which>
int32_t SetFilter(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    SceneSettingsAPI::SetFilter(SceneOf(in), Which, in.Number(1), in.Number(2), in.Number(3), in.Number(4));
    return 0;
}

template <SceneSettingsAPI::Filter Which>
int32_t GetFilter(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    float values[4];
    SceneSettingsAPI::GetFilter(SceneOf(AINativeArguments(count, arguments)), Which, values);
    for (float value : values)
        out.Number(value);
    return out.Count();
}

int32_t SetAmbientOcclusionColor(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    SceneSettingsAPI::SetAmbientOcclusionColor(SceneOf(in), in.Number(1), in.Number(2), in.Number(3));
    return 0;
}

int32_t GetAmbientOcclusionColor(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    float values[3];
    SceneSettingsAPI::GetAmbientOcclusionColor(SceneOf(AINativeArguments(count, arguments)), values);
    for (float value : values)
        out.Number(value);
    return out.Count();
}

int32_t SetAmbientOcclusionSampleCount(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    SceneSettingsAPI::SetAmbientOcclusionSampleCount(SceneOf(in), in.Index(1));
    return 0;
}

int32_t SetColorGradingFilteringMode(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    if (Scene* scene = SceneOf(in))
        scene->SetColorGradingFilteringMode(ModeByte(in, 1));
    return 0;
}

int32_t GetColorGradingFilteringMode(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    out.Unsigned(SceneSettingsAPI::GetColorGradingFilteringMode(SceneOf(AINativeArguments(count, arguments))));
    return out.Count();
}

int32_t SetColorGradingTexture(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    if (Scene* scene = SceneOf(in))
        SceneSettingsAPI::SetColorGradingTexture(scene, FullName(in, 1));
    return 0;
}

// ---------------------------------------------------------------------------
// Ocean

int32_t CreateOcean(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    out.Boolean(SceneSettingsAPI::CreateOcean(SceneOf(in), in.Integer(1), in.Number(2), in.Number(3)));
    return out.Count();
}

int32_t DestroyOcean(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    // Natives release the foam map with the ocean.
    if (Scene* scene = SceneOf(AINativeArguments(count, arguments)))
        scene->DestroyOcean(false);
    return 0;
}

template <float SceneOcean::*Field>
int32_t GetOceanFloat(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    out.Number(SceneSettingsAPI::GetOceanFloat(SceneOf(AINativeArguments(count, arguments)), Field));
    return out.Count();
}

template <Vector2 SceneOcean::*Field>
int32_t GetOceanSpeed(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    const Vector2 speed = SceneSettingsAPI::GetOceanSpeed(SceneOf(AINativeArguments(count, arguments)), Field);
    out.Number(speed.x);
    out.Number(speed.y);
    return out.Count();
}

template <void (Scene::*Setter)(const Vector2&)>
int32_t SetOceanSpeed(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    if (Scene* scene = SceneOf(in))
        (scene->*Setter)(Vector2(in.Number(1), in.Number(2)));
    return 0;
}

template <float (*Get)(const Scene*)>
int32_t GetSceneNumber(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    out.Number(Get(SceneOf(AINativeArguments(count, arguments))));
    return out.Count();
}

template <GFXColor (*Get)(const Scene*)>
int32_t GetSceneColor(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    out.UnitColor(Get(SceneOf(AINativeArguments(count, arguments))), false);
    return out.Count();
}

int32_t SetOceanUnderwaterFogColor(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    if (Scene* scene = SceneOf(in))
        scene->SetOceanUnderwaterFogColor(SceneSettingsAPI::OpaqueColor(in.Number(1), in.Number(2), in.Number(3)));
    return 0;
}

int32_t SetOceanSurfaceColor(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    SceneSettingsAPI::SetOceanSurfaceColor(SceneOf(in), in.Number(1), in.Number(2), in.Number(3));
    return 0;
}

int32_t GetOceanHeight(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    out.Number(SceneSettingsAPI::GetOceanHeight(SceneOf(in), in.Number(1), in.Number(2)));
    return out.Count();
}

int32_t GetOceanNormal(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    out.Vector(SceneSettingsAPI::GetOceanNormal(SceneOf(in), in.Number(1), in.Number(2)));
    return out.Count();
}

int32_t SetOceanFoamMap(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    if (Scene* scene = SceneOf(in))
        SceneSettingsAPI::SetOceanFoamMap(scene, FullName(in, 1));
    return 0;
}

int32_t SetOceanUseFramebufferAsRefractionMap(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    if (Scene* scene = SceneOf(in))
        scene->SetOceanUseFramebufferAsRefractionMap(in.Boolean(1));
    return 0;
}

int32_t GetOceanUseFramebufferAsRefractionMap(int32_t count, const LumoX::AIVariable* arguments,
                                              LumoX::AIVariable* results)
{
    AINativeResults out(results);
    out.Boolean(SceneSettingsAPI::GetOceanUseFramebufferAsRefractionMap(SceneOf(AINativeArguments(count, arguments))));
    return out.Count();
}

// ---------------------------------------------------------------------------
// Terrain

int32_t GetTerrainHeight(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    float height = 0.0f;
    if (SceneSettingsAPI::GetTerrainHeight(SceneOf(in), in.Number(1), in.Number(2), height))
        out.Number(height);
    else
        out.Nil();
    return out.Count();
}

int32_t GetTerrainNormal(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    out.Vector(SceneSettingsAPI::GetTerrainNormal(SceneOf(in), in.Number(1), in.Number(2)));
    return out.Count();
}

int32_t GetTerrainVegetationLayerCount(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    out.Unsigned(SceneSettingsAPI::GetTerrainVegetationLayerCount(SceneOf(AINativeArguments(count, arguments))));
    return out.Count();
}

int32_t SetTerrainTextureFilteringMode(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    if (Terrain* terrain = SceneSettingsAPI::TerrainOf(SceneOf(in)))
        terrain->SetTextureFilteringMode(ModeByte(in, 1));
    return 0;
}

int32_t SetTerrainLODSwitchThreshold(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    if (Terrain* terrain = SceneSettingsAPI::TerrainOf(SceneOf(in)))
        terrain->SetLODSwitchThreshold(in.Number(1));
    return 0;
}

// Layer indexes are read as unsigned counts: a negative one is layer 0.
int32_t SetTerrainVegetationLayerMaxVisibleInstances(int32_t count, const LumoX::AIVariable* arguments,
                                                     LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    SceneSettingsAPI::SetTerrainVegetationLayerMaxVisibleInstances(SceneOf(in), in.Index(1), in.Index(2));
    return 0;
}

int32_t SetTerrainVegetationLayerVisible(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    SceneSettingsAPI::SetTerrainVegetationLayerVisible(SceneOf(in), in.Index(1), in.Boolean(2));
    return 0;
}

int32_t SetTerrainVegetationLayerTextureFilteringMode(int32_t count, const LumoX::AIVariable* arguments,
                                                      LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    SceneSettingsAPI::SetTerrainVegetationLayerTextureFilteringMode(SceneOf(in), in.Index(1), ModeByte(in, 2));
    return 0;
}

typedef SceneRenderSettings Settings;

const AINativeEntry kEntries[] = {
    {kSlot_scene_getFirstHitCollider, &GetFirstHitCollider<false, kWithSurfaceID>},
    {kSlot_scene_getFirstHitColliderEx, &GetFirstHitCollider<false, kWithSurfaceID | kWithPoint>},
    {kSlot_scene_getFirstHitColliderWithID, &GetFirstHitCollider<true, 0>},
    {kSlot_scene_getFirstHitColliderWithIDEx, &GetFirstHitCollider<true, kWithPoint>},
    {kSlot_scene_getFirstHitSensor, &GetFirstHitSensor},
    {kSlot_scene_getFirstHitSensorWithID, &GetFirstHitSensorWithID},
    {kSlot_scene_getFirstHitSensorWithIDInRange, &GetFirstHitSensorWithIDInRange},
    {kSlot_scene_getFirstHitTerrainChunk, &GetFirstHitTerrainChunk},
    {kSlot_scene_setBackgroundColor, &SetBackgroundColor},
    {kSlot_scene_getBackgroundColor, &GetColorField<&Settings::backgroundColor>},
    {kSlot_scene_setBackgroundOpacity, &SetBackgroundOpacity},
    {kSlot_scene_getBackgroundOpacity, &GetBackgroundOpacity},
    {kSlot_scene_setBackgroundTexture, &SetBackgroundTexture},
    {kSlot_scene_setBackgroundTextureUVOffset, &SetBackgroundTextureUVOffset},
    {kSlot_scene_setBackgroundTextureUVScale, &SetBackgroundTextureUVScale},
    {kSlot_scene_setBackgroundTextureAddressingMode, &SetBackgroundTextureAddressingMode},
    {kSlot_scene_setBackgroundTextureFilteringMode, &SetBackgroundTextureFilteringMode},
    {kSlot_scene_setSkyBoxColor, &SetSkyBoxColor},
    {kSlot_scene_getSkyBoxColor, &GetColorField<&Settings::skyBoxColor>},
    {kSlot_scene_setSkyBoxFaceMap, &SetSkyBoxFaceMap},
    {kSlot_scene_setAmbientColor, &SetColorField<&Settings::ambientColor>},
    {kSlot_scene_getAmbientColor, &GetColorField<&Settings::ambientColor>},
    {kSlot_scene_setShadowAmbientColor, &SetColorField<&Settings::shadowAmbientColor>},
    {kSlot_scene_getShadowAmbientColor, &GetColorField<&Settings::shadowAmbientColor>},
    {kSlot_scene_setFogDensity, &SetFloatField<&Settings::fogDensity>},
    {kSlot_scene_getFogDensity, &GetFloatField<&Settings::fogDensity>},
    {kSlot_scene_setFogColor, &SetColorField<&Settings::fogColor>},
    {kSlot_scene_getFogColor, &GetColorField<&Settings::fogColor>},
    {kSlot_scene_setDistanceFogStart, &SetFloatField<&Settings::distanceFogStart>},
    {kSlot_scene_getDistanceFogStart, &GetFloatField<&Settings::distanceFogStart>},
    {kSlot_scene_setHeightFogLevel, &SetFloatField<&Settings::heightFogLevel>},
    {kSlot_scene_getHeightFogLevel, &GetFloatField<&Settings::heightFogLevel>},
    {kSlot_scene_setHeightFogDensityFactor, &SetFloatField<&Settings::heightFogDensityFactor>},
    {kSlot_scene_getHeightFogDensityFactor, &GetFloatField<&Settings::heightFogDensityFactor>},
    {kSlot_scene_setBackgroundPixelMap, &SetBackgroundPixelMap},
    {kSlot_scene_setColorContrast, &SetBySetter<&Scene::SetColorContrast>},
    {kSlot_scene_getColorContrast, &GetFloatField<&Settings::colorContrast>},
    {kSlot_scene_setBloomIntensity, &SetBySetter<&Scene::SetBloomIntensity>},
    {kSlot_scene_getBloomIntensity, &GetFloatField<&Settings::bloomIntensity>},
    {kSlot_scene_setBloomThreshold, &SetBySetter<&Scene::SetBloomThreshold>},
    {kSlot_scene_getBloomThreshold, &GetFloatField<&Settings::bloomThreshold>},
    {kSlot_scene_setBloomColoring, &SetBySetter<&Scene::SetBloomColoring>},
    {kSlot_scene_getBloomColoring, &GetFloatField<&Settings::bloomColoring>},
    {kSlot_scene_setBloomMotionBlurFactor, &SetBySetter<&Scene::SetBloomMotionBlurFactor>},
    {kSlot_scene_getBloomMotionBlurFactor, &GetFloatField<&Settings::bloomMotionBlurFactor>},
    {kSlot_scene_setGammaCorrection, &SetBySetter<&Scene::SetGammaCorrection>},
    {kSlot_scene_getGammaCorrection, &GetFloatField<&Settings::gammaCorrection>},
    {kSlot_scene_setColorGradingIntensity, &SetBySetter<&Scene::SetColorGradingIntensity>},
    {kSlot_scene_getColorGradingIntensity, &GetFloatField<&Settings::colorGradingIntensity>},
    {kSlot_scene_setColorGradingFadeTime, &SetBySetter<&Scene::SetColorGradingFadeTime>},
    {kSlot_scene_getColorGradingFadeTime, &GetFloatField<&Settings::colorGradingFadeTime>},
    {kSlot_scene_setAmbientOcclusionIntensity, &SetBySetter<&Scene::SetAmbientOcclusionIntensity>},
    {kSlot_scene_getAmbientOcclusionIntensity, &GetFloatField<&Settings::ambientOcclusionIntensity>},
    {kSlot_scene_setAmbientOcclusionDistance, &SetBySetter<&Scene::SetAmbientOcclusionDistance>},
    {kSlot_scene_getAmbientOcclusionDistance, &GetFloatField<&Settings::ambientOcclusionDistance>},
    {kSlot_scene_setAmbientOcclusionDepthBias, &SetBySetter<&Scene::SetAmbientOcclusionDepthBias>},
    {kSlot_scene_getAmbientOcclusionDepthBias, &GetFloatField<&Settings::ambientOcclusionDepthBias>},
    {kSlot_scene_setColorLevels, &SetFilter<SceneSettingsAPI::kColorLevels>},
    {kSlot_scene_getColorLevels, &GetFilter<SceneSettingsAPI::kColorLevels>},
    {kSlot_scene_setColorSaturation, &SetFilter<SceneSettingsAPI::kColorSaturation>},
    {kSlot_scene_getColorSaturation, &GetFilter<SceneSettingsAPI::kColorSaturation>},
    {kSlot_scene_setMonochromeFilter, &SetFilter<SceneSettingsAPI::kMonochromeFilter>},
    {kSlot_scene_getMonochromeFilter, &GetFilter<SceneSettingsAPI::kMonochromeFilter>},
    {kSlot_scene_setAmbientOcclusionColor, &SetAmbientOcclusionColor},
    {kSlot_scene_getAmbientOcclusionColor, &GetAmbientOcclusionColor},
    {kSlot_scene_setAmbientOcclusionSampleCount, &SetAmbientOcclusionSampleCount},
    {kSlot_scene_getAmbientOcclusionSampleCount, &GetFloatField<&Settings::ambientOcclusionSampleCount>},
    {kSlot_scene_setColorGradingFilteringMode, &SetColorGradingFilteringMode},
    {kSlot_scene_getColorGradingFilteringMode, &GetColorGradingFilteringMode},
    {kSlot_scene_setColorGradingTexture, &SetColorGradingTexture},
    {kSlot_scene_createOcean, &CreateOcean},
    {kSlot_scene_destroyOcean, &DestroyOcean},
    {kSlot_scene_setOceanWavesAmplitude, &SetBySetter<&Scene::SetOceanWavesAmplitude>},
    {kSlot_scene_getOceanWavesAmplitude, &GetOceanFloat<&SceneOcean::wavesAmplitude>},
    {kSlot_scene_setOceanWavesMeanHeight, &SetBySetter<&Scene::SetOceanWavesMeanHeight>},
    {kSlot_scene_getOceanWavesMeanHeight, &GetSceneNumber<&SceneSettingsAPI::GetOceanWavesMeanHeight>},
    {kSlot_scene_setOceanWavesFrequency, &SetBySetter<&Scene::SetOceanWavesFrequency>},
    {kSlot_scene_getOceanWavesFrequency, &GetOceanFloat<&SceneOcean::wavesFrequency>},
    {kSlot_scene_setOceanUnderwaterFogDensity, &SetBySetter<&Scene::SetOceanUnderwaterFogDensity>},
    {kSlot_scene_getOceanUnderwaterFogDensity, &GetOceanFloat<&SceneOcean::underwaterFogDensity>},
    {kSlot_scene_setOceanUnderwaterFogColor, &SetOceanUnderwaterFogColor},
    {kSlot_scene_getOceanUnderwaterFogColor, &GetSceneColor<&SceneSettingsAPI::GetOceanUnderwaterFogColor>},
    {kSlot_scene_setOceanSurfaceColor, &SetOceanSurfaceColor},
    {kSlot_scene_getOceanSurfaceColor, &GetSceneColor<&SceneSettingsAPI::GetOceanSurfaceColor>},
    {kSlot_scene_setOceanSurfaceColorFactor, &SetBySetter<&Scene::SetOceanSurfaceColorFactor>},
    {kSlot_scene_getOceanSurfaceColorFactor, &GetSceneNumber<&SceneSettingsAPI::GetOceanSurfaceColorFactor>},
    {kSlot_scene_setOceanSurfaceColorMaxDistance, &SetBySetter<&Scene::SetOceanSurfaceColorMaxDistance>},
    {kSlot_scene_getOceanSurfaceColorMaxDistance, &GetSceneNumber<&SceneSettingsAPI::GetOceanSurfaceColorMaxDistance>},
    {kSlot_scene_getOceanHeight, &GetOceanHeight},
    {kSlot_scene_getOceanNormal, &GetOceanNormal},
    {kSlot_scene_setOceanFoamMap, &SetOceanFoamMap},
    {kSlot_scene_setOceanFoamMapTiling, &SetBySetter<&Scene::SetOceanFoamMapTiling>},
    {kSlot_scene_getOceanFoamMapTiling, &GetOceanFloat<&SceneOcean::foamMapTiling>},
    {kSlot_scene_setOceanNormalMapTiling, &SetBySetter<&Scene::SetOceanNormalMapTiling>},
    {kSlot_scene_getOceanNormalMapTiling, &GetOceanFloat<&SceneOcean::normalMapTiling>},
    {kSlot_scene_setOceanReflectionNoiseScale, &SetBySetter<&Scene::SetOceanReflectionNoiseScale>},
    {kSlot_scene_getOceanReflectionNoiseScale, &GetOceanFloat<&SceneOcean::reflectionNoiseScale>},
    {kSlot_scene_setOceanRefractionNoiseScale, &SetBySetter<&Scene::SetOceanRefractionNoiseScale>},
    {kSlot_scene_getOceanRefractionNoiseScale, &GetOceanFloat<&SceneOcean::refractionNoiseScale>},
    {kSlot_scene_setOceanFresnelPower, &SetBySetter<&Scene::SetOceanFresnelPower>},
    {kSlot_scene_getOceanFresnelPower, &GetOceanFloat<&SceneOcean::fresnelPower>},
    {kSlot_scene_setOceanFresnelBias, &SetBySetter<&Scene::SetOceanFresnelBias>},
    {kSlot_scene_getOceanFresnelBias, &GetOceanFloat<&SceneOcean::fresnelBias>},
    {kSlot_scene_setOceanReflectorBias, &SetBySetter<&Scene::SetOceanReflectorBias>},
    {kSlot_scene_getOceanReflectorBias, &GetOceanFloat<&SceneOcean::reflectorBias>},
    {kSlot_scene_setOceanDepthAttenuationFactor, &SetBySetter<&Scene::SetOceanDepthAttenuationFactor>},
    {kSlot_scene_getOceanDepthAttenuationFactor, &GetOceanFloat<&SceneOcean::depthAttenuationFactor>},
    {kSlot_scene_setOceanReflectedObjectsMaxSurfaceDistance,
     &SetBySetter<&Scene::SetOceanReflectedObjectsMaxSurfaceDistance>},
    {kSlot_scene_getOceanReflectedObjectsMaxSurfaceDistance,
     &GetSceneNumber<&SceneSettingsAPI::GetOceanReflectedObjectsMaxSurfaceDistance>},
    {kSlot_scene_setOceanFoamMapScrollingSpeed, &SetOceanSpeed<&Scene::SetOceanFoamMapScrollingSpeed>},
    {kSlot_scene_getOceanFoamMapScrollingSpeed, &GetOceanSpeed<&SceneOcean::foamMapScrollingSpeed>},
    {kSlot_scene_setOceanNormalMapScrollingSpeed, &SetOceanSpeed<&Scene::SetOceanNormalMapScrollingSpeed>},
    {kSlot_scene_getOceanNormalMapScrollingSpeed, &GetOceanSpeed<&SceneOcean::normalMapScrollingSpeed>},
    {kSlot_scene_setOceanUseFramebufferAsRefractionMap, &SetOceanUseFramebufferAsRefractionMap},
    {kSlot_scene_getOceanUseFramebufferAsRefractionMap, &GetOceanUseFramebufferAsRefractionMap},
    {kSlot_scene_getTerrainHeight, &GetTerrainHeight},
    {kSlot_scene_getTerrainNormal, &GetTerrainNormal},
    {kSlot_scene_getTerrainStatus, &GetSceneNumber<&SceneSettingsAPI::GetTerrainStatus>},
    {kSlot_scene_setTerrainTextureFilteringMode, &SetTerrainTextureFilteringMode},
    {kSlot_scene_setTerrainLODSwitchThreshold, &SetTerrainLODSwitchThreshold},
    {kSlot_scene_setTerrainVegetationLayerMaxVisibleInstances, &SetTerrainVegetationLayerMaxVisibleInstances},
    {kSlot_scene_setTerrainVegetationLayerVisible, &SetTerrainVegetationLayerVisible},
    {kSlot_scene_setTerrainVegetationLayerTextureFilteringMode, &SetTerrainVegetationLayerTextureFilteringMode},
    {kSlot_scene_getTerrainVegetationLayerCount, &GetTerrainVegetationLayerCount},
};

} // namespace SceneSettingsNatives

AINativeEntryList GetNativesSceneSettings() { return MakeNativeEntryList(SceneSettingsNatives::kEntries); }

} // namespace EngineCore
} // namespace Orrery
