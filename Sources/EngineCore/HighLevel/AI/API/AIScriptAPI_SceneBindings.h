// The bindings of the script package "scene", declared for its generated
// entry table (Generated/AIScriptAPI_SceneTable.inc). Users, objects, tags,
// events, runtime objects, simulation, zones and sectors are defined in
// AIScriptAPI_Scene.cpp; render settings, ocean, ray casts and terrain in
// AIScriptAPI_SceneSettings.cpp. Script API layer; main thread only.
#pragma once

struct lua_State;

namespace Orrery {
namespace EngineCore {

class Scene;
struct SceneRenderSettings;

namespace ScenePackage {

// Helpers both sources use: the scene of the handle in argument 1, or null;
// a render-settings float read back (byDefault for a bad handle) or set from
// argument 2.
Scene* SceneOfArgument(lua_State* state);
int GetSceneFloat(lua_State* state, float SceneRenderSettings::*field, float byDefault = 0.0f);
int SetSceneFloat(lua_State* state, float SceneRenderSettings::*field);

// Users, objects, tags, events and runtime objects.
int GetName(lua_State* state);
int GetUserCount(lua_State* state);
int GetUserAt(lua_State* state);
int SendEventToAllUsers(lua_State* state);
int SendEventToAllObjects(lua_State* state);
int GetTaggedObjectCount(lua_State* state);
int GetTaggedObjectAt(lua_State* state);
int GetTaggedObjectTagAt(lua_State* state);
int GetTaggedObject(lua_State* state);
int GetObjectTag(lua_State* state);
int SetObjectTag(lua_State* state);
int CreateRuntimeObject(lua_State* state);
int DestroyRuntimeObject(lua_State* state);
int CombineRuntimeObjectsGroup(lua_State* state);
int GetObjectCount(lua_State* state);
int GetObjectAt(lua_State* state);

// Render settings.
int SetBackgroundColor(lua_State* state);
int GetBackgroundColor(lua_State* state);
int SetBackgroundOpacity(lua_State* state);
int GetBackgroundOpacity(lua_State* state);
int SetBackgroundTexture(lua_State* state);
int SetBackgroundTextureUVOffset(lua_State* state);
int SetBackgroundTextureUVScale(lua_State* state);
int SetBackgroundTextureAddressingMode(lua_State* state);
int SetBackgroundTextureFilteringMode(lua_State* state);
int SetBackgroundPixelMap(lua_State* state);
int SetSkyBoxColor(lua_State* state);
int GetSkyBoxColor(lua_State* state);
int SetSkyBoxFaceMap(lua_State* state);
int SetAmbientColor(lua_State* state);
int GetAmbientColor(lua_State* state);
int SetShadowAmbientColor(lua_State* state);
int GetShadowAmbientColor(lua_State* state);
int SetFogDensity(lua_State* state);
int GetFogDensity(lua_State* state);
int SetFogColor(lua_State* state);
int GetFogColor(lua_State* state);
int SetDistanceFogStart(lua_State* state);
int GetDistanceFogStart(lua_State* state);
int SetHeightFogLevel(lua_State* state);
int GetHeightFogLevel(lua_State* state);
int SetHeightFogDensityFactor(lua_State* state);
int GetHeightFogDensityFactor(lua_State* state);
int SetColorLevels(lua_State* state);
int GetColorLevels(lua_State* state);
int SetColorSaturation(lua_State* state);
int GetColorSaturation(lua_State* state);
int SetColorContrast(lua_State* state);
int GetColorContrast(lua_State* state);
int SetMonochromeFilter(lua_State* state);
int GetMonochromeFilter(lua_State* state);
int SetGammaCorrection(lua_State* state);
int GetGammaCorrection(lua_State* state);
int SetBloomIntensity(lua_State* state);
int GetBloomIntensity(lua_State* state);
int SetBloomThreshold(lua_State* state);
int GetBloomThreshold(lua_State* state);
int SetBloomColoring(lua_State* state);
int GetBloomColoring(lua_State* state);
int SetBloomMotionBlurFactor(lua_State* state);
int GetBloomMotionBlurFactor(lua_State* state);
int SetAmbientOcclusionIntensity(lua_State* state);
int GetAmbientOcclusionIntensity(lua_State* state);
int SetAmbientOcclusionDistance(lua_State* state);
int GetAmbientOcclusionDistance(lua_State* state);
int SetAmbientOcclusionSampleCount(lua_State* state);
int GetAmbientOcclusionSampleCount(lua_State* state);
int SetAmbientOcclusionDepthBias(lua_State* state);
int GetAmbientOcclusionDepthBias(lua_State* state);
int SetAmbientOcclusionColor(lua_State* state);
int GetAmbientOcclusionColor(lua_State* state);
int SetColorGradingIntensity(lua_State* state);
int GetColorGradingIntensity(lua_State* state);
int SetColorGradingFilteringMode(lua_State* state);
int GetColorGradingFilteringMode(lua_State* state);
int SetColorGradingTexture(lua_State* state);
int SetColorGradingFadeTime(lua_State* state);
int GetColorGradingFadeTime(lua_State* state);
int SetPerPixelLightingMinScreenSize(lua_State* state);
int GetPerPixelLightingMinScreenSize(lua_State* state);
int SetNormalMappingMinScreenSize(lua_State* state);
int GetNormalMappingMinScreenSize(lua_State* state);
int SetNormalMappingFadeScreenSize(lua_State* state);
int GetNormalMappingFadeScreenSize(lua_State* state);
int SetSpecularLightingMinScreenSize(lua_State* state);
int GetSpecularLightingMinScreenSize(lua_State* state);
int SetSpecularLightingFadeScreenSize(lua_State* state);
int GetSpecularLightingFadeScreenSize(lua_State* state);
int SetDynamicShadowsFadeDistance(lua_State* state);
int GetDynamicShadowsFadeDistance(lua_State* state);
int SetDynamicShadowsMaxDistance(lua_State* state);
int GetDynamicShadowsMaxDistance(lua_State* state);
int SetPotentiallyOccludedObjectMaxSize(lua_State* state);
int GetPotentiallyOccludedObjectMaxSize(lua_State* state);

// Ocean.
int CreateOcean(lua_State* state);
int DestroyOcean(lua_State* state);
int SetOceanWavesAmplitude(lua_State* state);
int GetOceanWavesAmplitude(lua_State* state);
int SetOceanWavesMeanHeight(lua_State* state);
int GetOceanWavesMeanHeight(lua_State* state);
int SetOceanWavesFrequency(lua_State* state);
int GetOceanWavesFrequency(lua_State* state);
int SetOceanUnderwaterFogDensity(lua_State* state);
int GetOceanUnderwaterFogDensity(lua_State* state);
int SetOceanUnderwaterFogColor(lua_State* state);
int GetOceanUnderwaterFogColor(lua_State* state);
int SetOceanSurfaceColor(lua_State* state);
int GetOceanSurfaceColor(lua_State* state);
int SetOceanSurfaceColorFactor(lua_State* state);
int GetOceanSurfaceColorFactor(lua_State* state);
int SetOceanSurfaceColorMaxDistance(lua_State* state);
int GetOceanSurfaceColorMaxDistance(lua_State* state);
int GetOceanHeight(lua_State* state);
int GetOceanNormal(lua_State* state);
int SetOceanFoamMap(lua_State* state);
int SetOceanFoamMapTiling(lua_State* state);
int GetOceanFoamMapTiling(lua_State* state);
int SetOceanNormalMapTiling(lua_State* state);
int GetOceanNormalMapTiling(lua_State* state);
int SetOceanReflectionNoiseScale(lua_State* state);
int GetOceanReflectionNoiseScale(lua_State* state);
int SetOceanRefractionNoiseScale(lua_State* state);
int GetOceanRefractionNoiseScale(lua_State* state);
int SetOceanFresnelPower(lua_State* state);
int GetOceanFresnelPower(lua_State* state);
int SetOceanFresnelBias(lua_State* state);
int GetOceanFresnelBias(lua_State* state);
int SetOceanReflectorBias(lua_State* state);
int GetOceanReflectorBias(lua_State* state);
int SetOceanDepthAttenuationFactor(lua_State* state);
int GetOceanDepthAttenuationFactor(lua_State* state);
int SetOceanReflectedObjectsMaxSurfaceDistance(lua_State* state);
int GetOceanReflectedObjectsMaxSurfaceDistance(lua_State* state);
int SetOceanFoamMapScrollingSpeed(lua_State* state);
int GetOceanFoamMapScrollingSpeed(lua_State* state);
int SetOceanNormalMapScrollingSpeed(lua_State* state);
int GetOceanNormalMapScrollingSpeed(lua_State* state);
int SetOceanUseFramebufferAsRefractionMap(lua_State* state);
int GetOceanUseFramebufferAsRefractionMap(lua_State* state);

// Ray casts and terrain.
int GetFirstHitCollider(lua_State* state);
int GetFirstHitColliderEx(lua_State* state);
int GetFirstHitColliderWithID(lua_State* state);
int GetFirstHitColliderWithIDEx(lua_State* state);
int GetFirstHitSensor(lua_State* state);
int GetFirstHitSensorWithID(lua_State* state);
int GetFirstHitSensorWithIDInRange(lua_State* state);
int GetFirstHitTerrainChunk(lua_State* state);
int GetTerrainHeight(lua_State* state);
int GetTerrainNormal(lua_State* state);
int GetTerrainStatus(lua_State* state);
int SetTerrainTextureFilteringMode(lua_State* state);
int SetTerrainLODSwitchThreshold(lua_State* state);
int SetTerrainVegetationLayerMaxVisibleInstances(lua_State* state);
int SetTerrainVegetationLayerVisible(lua_State* state);
int SetTerrainVegetationLayerTextureFilteringMode(lua_State* state);
int GetTerrainVegetationLayerCount(lua_State* state);
int LaunchRay(lua_State* state);

// Simulation settings, activation zones and sectors.
int SetDynamicsTimeStep(lua_State* state);
int GetDynamicsTimeStep(lua_State* state);
int SetDynamicsIterationsPerStep(lua_State* state);
int GetDynamicsIterationsPerStep(lua_State* state);
int SetDynamicsGravity(lua_State* state);
int GetDynamicsGravity(lua_State* state);
int SetDynamicsFrameTimeFactor(lua_State* state);
int GetDynamicsFrameTimeFactor(lua_State* state);
int SetAnimationsFrameTimeFactor(lua_State* state);
int GetAnimationsFrameTimeFactor(lua_State* state);
int SetParticlesFrameTimeFactor(lua_State* state);
int GetParticlesFrameTimeFactor(lua_State* state);
int SetTrailsFrameTimeFactor(lua_State* state);
int GetTrailsFrameTimeFactor(lua_State* state);
int SetPaused(lua_State* state);
int IsPaused(lua_State* state);
int SetSoundReverbPreset(lua_State* state);
int SetSoundReverbLevel(lua_State* state);
int CreateActivationZone(lua_State* state);
int SetActivationZoneExtents(lua_State* state);
int EnableActivationZone(lua_State* state);
int IsActivationZoneEnabled(lua_State* state);
int DestroyActivationZone(lua_State* state);
int DestroyAllActivationZones(lua_State* state);
int GetActivationZoneCount(lua_State* state);
int GetActivationZoneNameAt(lua_State* state);
int Sectorize(lua_State* state);

} // namespace ScenePackage
} // namespace EngineCore
} // namespace Orrery
