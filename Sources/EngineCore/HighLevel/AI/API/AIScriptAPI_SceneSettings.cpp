// The "scene" package's render settings, ocean, ray casts and terrain
// bindings; the table that lists them is in AIScriptAPI_Scene.cpp.
#include "AIScriptAPI_SceneBindings.h"
#include "AIScriptAPI_Scene.h"

#include "AIScriptAPIBinding.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Scripting/LuaStackCheck.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <lua.h>

#include <cmath>

namespace Orrery {
namespace EngineCore {

using namespace AIScriptAPIBinding;

// Named, not anonymous, and apart from ScenePackage: unity builds put this
// file together with the package's other bindings.
namespace SceneSettingsPackage {

// Sensor and terrain casts never use a shorter segment.
const float kShortestCast = 1e-5f;
const float kDirectionEpsilon = 1e-10f;

// Enumerations are converted toward zero and kept in one byte, unchecked.
uint8_t ReadEnumByte(lua_State* state, int slot) { return static_cast<uint8_t>(ReadInteger(state, slot)); }

// A setter's body: apply runs on the scene of slot 1, not at all for a
// handle that does not resolve.
template <typename Apply>
int SetOnScene(lua_State* state, Apply apply)
{
    LuaStackCheck check(state);
    if (Scene* scene = ScenePackage::SceneOfArgument(state))
        apply(*scene);
    return check.Return(0);
}

int GetSceneColor(lua_State* state, GFXColor SceneRenderSettings::*field)
{
    LuaStackCheck check(state);
    const GFXColor color = SceneSettingsAPI::GetColor(ScenePackage::SceneOfArgument(state), field);
    return check.Return(PushUnitColor(state, color, false));
}

int SetSceneColor(lua_State* state, GFXColor SceneRenderSettings::*field)
{
    LuaStackCheck check(state);
    SceneSettingsAPI::SetColor(ScenePackage::SceneOfArgument(state), field, ReadNumber(state, 2), ReadNumber(state, 3),
                               ReadNumber(state, 4));
    return check.Return(0);
}

// A Scene setter (clamping or not) fed from slot 2.
int SetThroughScene(lua_State* state, void (Scene::*setter)(float))
{
    LuaStackCheck check(state);
    SceneSettingsAPI::SetBySetter(ScenePackage::SceneOfArgument(state), setter, ReadNumber(state, 2));
    return check.Return(0);
}

// r, g, b then the factor.
int GetSceneFilter(lua_State* state, SceneSettingsAPI::Filter filter)
{
    LuaStackCheck check(state);
    float values[4];
    SceneSettingsAPI::GetFilter(ScenePackage::SceneOfArgument(state), filter, values);
    for (float value : values)
        PushNumber(state, value);
    return check.Return(4);
}

int SetSceneFilter(lua_State* state, SceneSettingsAPI::Filter filter)
{
    LuaStackCheck check(state);
    SceneSettingsAPI::SetFilter(ScenePackage::SceneOfArgument(state), filter, ReadNumber(state, 2),
                                ReadNumber(state, 3), ReadNumber(state, 4), ReadNumber(state, 5));
    return check.Return(0);
}

int GetOceanFloat(lua_State* state, float SceneOcean::*field)
{
    LuaStackCheck check(state);
    PushNumber(state, SceneSettingsAPI::GetOceanFloat(ScenePackage::SceneOfArgument(state), field));
    return check.Return(1);
}

int GetOceanSpeed(lua_State* state, Vector2 SceneOcean::*field)
{
    LuaStackCheck check(state);
    const Vector2 speed = SceneSettingsAPI::GetOceanSpeed(ScenePackage::SceneOfArgument(state), field);
    PushNumber(state, speed.x);
    PushNumber(state, speed.y);
    return check.Return(2);
}

// The name in the slot completed for the running model; "" for no name.
String ReadFullName(lua_State* state, int slot)
{
    return ReadString(state, slot).IsEmpty() ? String() : ReadResourceName(state, slot);
}

// The ray of a cast: origin in slots 2 to 4, direction 5 to 7, length in slot 8.
SceneSettingsAPI::CastRay ReadCastRay(lua_State* state)
{
    return SceneSettingsAPI::MakeCastRay(ReadVector3(state, 2),
                                         Vector3(ReadNumber(state, 5), ReadNumber(state, 6), ReadNumber(state, 7)),
                                         ReadNumber(state, 8));
}

int PushSensorHit(lua_State* state, bool found, const SceneSettingsAPI::SensorHit& hit, bool withID)
{
    if (found)
        PushHandle(state, AIScriptHost::kHandleObject, hit.object);
    else
        lua_pushnil(state);
    PushNumber(state, found ? hit.distance : 0.0f);
    if (withID)
        PushUnsigned(state, found ? hit.sensorID : 0);
    return withID ? 3 : 2;
}

// The layer index in slot 2: negative ones read as unsigned, past any count.
uint32_t ReadLayerIndex(lua_State* state) { return static_cast<uint32_t>(ReadInteger(state, 2)); }

} // namespace SceneSettingsPackage

namespace SceneSettingsAPI {

using SceneSettingsPackage::kDirectionEpsilon;
using SceneSettingsPackage::kShortestCast;

CastRay MakeCastRay(const Vector3& origin, const Vector3& direction, float length)
{
    CastRay ray;
    ray.origin = origin;
    const float squared = direction.x * direction.x + direction.y * direction.y + direction.z * direction.z;
    ray.direction = squared > kDirectionEpsilon ? direction * (1.0f / std::sqrt(squared)) : Vector3(0.0f, 0.0f, 0.0f);
    ray.length = length;
    return ray;
}

bool CastColliders(Scene* scene, const CastRay& ray, const int32_t* surfaceID, ColliderHit& hit)
{
    SceneDynamicsManager* dynamics = scene ? scene->GetDynamicsManager() : nullptr;
    if (!dynamics)
        return false;
    const Vector3 end = ray.EndAt(ray.length);
    if (!surfaceID)
        return dynamics->RayCastFirstCollider(ray.origin, end, hit.object, hit.point, hit.normal, hit.distance,
                                              hit.surfaceID);
    // Surface ids are bytes: any other matches no collider.
    if (*surfaceID < 0 || *surfaceID > 255)
        return false;
    hit.surfaceID = static_cast<uint8_t>(*surfaceID);
    return dynamics->RayCastFirstColliderWithSurfaceID(ray.origin, end, hit.object, hit.point, hit.normal,
                                                       hit.distance, hit.surfaceID);
}

// The segment is at least kShortestCast long and a hit beyond the length
// asked is a miss. Ids are compared as signed numbers, so that a negative
// maximum matches nothing.
bool CastSensors(Scene* scene, const CastRay& ray, int32_t minID, int32_t maxID, SensorHit& hit)
{
    if (!scene || maxID < 0 || minID > maxID)
        return false;
    const Ray3 segment(ray.origin, ray.EndAt(std::fmax(ray.length, kShortestCast)));
    float squared = 0.0f;
    const uint32_t low = static_cast<uint32_t>(minID < 0 ? 0 : minID);
    const uint32_t high = static_cast<uint32_t>(maxID);
    if (!scene->RayCastFirstSensorWithIDInRange(segment, hit.object, squared, hit.sensorID, low, high) || !hit.object)
        return false;
    hit.distance = std::sqrt(squared);
    return !(hit.distance > ray.length);
}

bool CastTerrainChunk(Scene* scene, const CastRay& ray, ChunkHit& hit)
{
    // A negative length can only miss; the physics library aborts on the
    // floor-length segment it would otherwise cast backwards.
    SceneDynamicsManager* dynamics = scene ? scene->GetDynamicsManager() : nullptr;
    if (!dynamics || ray.length < 0.0f)
        return false;
    Vector3 point, normal;
    hit.distance = ray.length + 1.0f;
    return dynamics->RayCastFirstTerrainChunk(ray.origin, ray.EndAt(std::fmax(ray.length, kShortestCast)), hit.chunk,
                                              point, normal, hit.distance, hit.surfaceID) &&
           !(hit.distance > ray.length);
}

GFXColor OpaqueColor(float red, float green, float blue)
{
    return MakeGFXColor(UnitToByte(red), UnitToByte(green), UnitToByte(blue), 0xFF);
}

void SetBackgroundColor(Scene* scene, float red, float green, float blue)
{
    if (!scene)
        return;
    GFXColor& color = scene->GetRenderSettings().backgroundColor;
    color = (OpaqueColor(red, green, blue) & 0xFFFFFF00u) | GFXColorAlpha(color);
}

void SetBackgroundOpacity(Scene* scene, float opacity)
{
    if (!scene)
        return;
    GFXColor& color = scene->GetRenderSettings().backgroundColor;
    color = (color & 0xFFFFFF00u) | UnitToByte(opacity);
}

float GetBackgroundOpacity(const Scene* scene)
{
    return scene ? ByteToUnit(GFXColorAlpha(scene->GetRenderSettings().backgroundColor)) : 1.0f;
}

GFXColor GetColor(const Scene* scene, GFXColor SceneRenderSettings::*field)
{
    return scene ? scene->GetRenderSettings().*field : 0;
}

void SetColor(Scene* scene, GFXColor SceneRenderSettings::*field, float red, float green, float blue)
{
    if (scene)
        scene->GetRenderSettings().*field = OpaqueColor(red, green, blue);
}

float GetFloat(const Scene* scene, float SceneRenderSettings::*field, float byDefault)
{
    return scene ? scene->GetRenderSettings().*field : byDefault;
}

void SetFloat(Scene* scene, float SceneRenderSettings::*field, float value)
{
    if (scene)
        scene->GetRenderSettings().*field = value;
}

// The resource of the type under the full name for apply: "" gives null, a
// name not found changes nothing.
template <typename Apply>
void ApplyNamedResource(Scene* scene, const String& fullName, uint32_t type, Apply apply)
{
    if (!scene)
        return;
    if (fullName.IsEmpty())
    {
        apply(*scene, nullptr);
        return;
    }
    if (Resource* resource = GetResourceByName(fullName, type))
    {
        apply(*scene, resource);
        resource->Release();
    }
}

void SetBackgroundTexture(Scene* scene, const String& fullName)
{
    ApplyNamedResource(scene, fullName, kResourceTypeTexture, [](Scene& target, Resource* resource) {
        target.SetBackgroundTexture(static_cast<GFXTexture*>(resource));
    });
}

void SetBackgroundPixelMap(Scene* scene, const String& fullName)
{
    ApplyNamedResource(scene, fullName, kResourceTypePixelMap, [](Scene& target, Resource* resource) {
        target.SetBackgroundPixelMap(static_cast<GFXPixelMap*>(resource));
    });
}

void SetSkyBoxFaceMap(Scene* scene, int32_t face, const String& fullName)
{
    static void (Scene::*const kFaceSetters[])(GFXTexture*) = {
        &Scene::SetSkyBoxFrontFaceMap, &Scene::SetSkyBoxRightFaceMap, &Scene::SetSkyBoxBackFaceMap,
        &Scene::SetSkyBoxLeftFaceMap,  &Scene::SetSkyBoxTopFaceMap,   &Scene::SetSkyBoxBottomFaceMap};
    if (!scene || face < 0 || face >= static_cast<int32_t>(sizeof(kFaceSetters) / sizeof(kFaceSetters[0])))
        return;
    // Unlike the background, a name not found empties the face.
    GFXTexture* texture =
        fullName.IsEmpty() ? nullptr : static_cast<GFXTexture*>(GetResourceByName(fullName, kResourceTypeTexture));
    void (Scene::*const setter)(GFXTexture*) = kFaceSetters[face];
    (scene->*setter)(texture);
    if (texture)
        texture->Release();
}

void SetBySetter(Scene* scene, void (Scene::*setter)(float), float value)
{
    if (scene)
        (scene->*setter)(value);
}

// What each filter's setter and getter reach.
struct FilterFields
{
    void (Scene::*factorSetter)(float);
    void (Scene::*rgbSetters[3])(float);
    float SceneRenderSettings::*factor;
    float (SceneRenderSettings::*rgb)[3];
};
const FilterFields kFilters[] = {
    {&Scene::SetColorLevelsFactor,
     {&Scene::SetColorLevelsRed, &Scene::SetColorLevelsGreen, &Scene::SetColorLevelsBlue},
     &SceneRenderSettings::colorLevelsFactor,
     &SceneRenderSettings::colorLevels},
    {&Scene::SetColorSaturationFactor,
     {&Scene::SetColorSaturationRed, &Scene::SetColorSaturationGreen, &Scene::SetColorSaturationBlue},
     &SceneRenderSettings::colorSaturationFactor,
     &SceneRenderSettings::colorSaturation},
    {&Scene::SetMonochromeFilterFactor,
     {&Scene::SetMonochromeFilterRed, &Scene::SetMonochromeFilterGreen, &Scene::SetMonochromeFilterBlue},
     &SceneRenderSettings::monochromeFilterFactor,
     &SceneRenderSettings::monochromeFilter},
};

void SetFilter(Scene* scene, Filter filter, float red, float green, float blue, float factor)
{
    if (!scene)
        return;
    const FilterFields& fields = kFilters[filter];
    (scene->*fields.factorSetter)(factor);
    const float rgb[3] = {red, green, blue};
    for (int i = 0; i < 3; ++i)
    {
        // Taken out first: the bounds check of the undefined-behaviour
        // sanitizer misreads an index into an array of member functions.
        void (Scene::*const set)(float) = fields.rgbSetters[i];
        (scene->*set)(rgb[i]);
    }
}

void GetFilter(const Scene* scene, Filter filter, float values[4])
{
    const FilterFields& fields = kFilters[filter];
    for (int i = 0; i < 3; ++i)
        values[i] = scene ? (scene->GetRenderSettings().*fields.rgb)[i] : 0.0f;
    values[3] = scene ? scene->GetRenderSettings().*fields.factor : 0.0f;
}

void SetAmbientOcclusionColor(Scene* scene, float red, float green, float blue)
{
    if (!scene)
        return;
    scene->SetAmbientOcclusionColorRed(red);
    scene->SetAmbientOcclusionColorGreen(green);
    scene->SetAmbientOcclusionColorBlue(blue);
}

void GetAmbientOcclusionColor(const Scene* scene, float values[3])
{
    for (int i = 0; i < 3; ++i)
        values[i] = scene ? scene->GetRenderSettings().ambientOcclusionColor[i] : 0.0f;
}

void SetAmbientOcclusionSampleCount(Scene* scene, uint32_t count)
{
    if (scene)
        scene->SetAmbientOcclusionSampleCount(static_cast<float>(count));
}

uint8_t GetColorGradingFilteringMode(const Scene* scene)
{
    return scene ? scene->GetRenderSettings().colorGradingFilteringMode : 0;
}

void SetColorGradingTexture(Scene* scene, const String& fullName)
{
    ApplyNamedResource(scene, fullName, kResourceTypeTexture, [](Scene& target, Resource* resource) {
        target.SetColorGradingTexture(static_cast<GFXTexture*>(resource));
    });
}

bool CreateOcean(Scene* scene, int32_t gridSize, float unitSize, float wavesTiling)
{
    if (!scene)
        return false;
    const uint16_t grid = gridSize >= 1 && gridSize <= 32768 ? static_cast<uint16_t>(gridSize) : 0;
    return scene->CreateOcean(grid, unitSize, wavesTiling);
}

float GetOceanFloat(const Scene* scene, float SceneOcean::*field) { return scene ? scene->GetOcean().*field : 0.0f; }

float GetOceanReflectedObjectsMaxSurfaceDistance(const Scene* scene)
{
    return scene ? scene->GetOcean().reflectedObjectsMaxSurfaceDistance : SceneAPI::kNoSceneDistance;
}

Vector2 GetOceanSpeed(const Scene* scene, Vector2 SceneOcean::*field)
{
    return scene ? scene->GetOcean().*field : Vector2(0.0f, 0.0f);
}

float GetOceanWavesMeanHeight(const Scene* scene) { return scene ? scene->GetOcean().center.y : 0.0f; }

GFXColor GetOceanUnderwaterFogColor(const Scene* scene) { return scene ? scene->GetOcean().underwaterFogColor : 0; }

void SetOceanSurfaceColor(Scene* scene, float red, float green, float blue)
{
    // The scene takes it only while the ocean object exists.
    if (scene)
        scene->SetOceanSurfaceColor((OpaqueColor(red, green, blue) & 0xFFFFFF00u) |
                                    GFXColorAlpha(scene->GetOcean().surfaceColor));
}

GFXColor GetOceanSurfaceColor(const Scene* scene)
{
    return scene && scene->GetOcean().reflector ? scene->GetOcean().surfaceColor : 0;
}

float GetOceanSurfaceColorFactor(const Scene* scene)
{
    return scene && scene->GetOcean().reflector ? ByteToUnit(GFXColorAlpha(scene->GetOcean().surfaceColor)) : 0.0f;
}

float GetOceanSurfaceColorMaxDistance(const Scene* scene)
{
    return scene && scene->HasOcean() ? scene->GetOcean().surfaceColorMaxDistance : 0.0f;
}

float GetOceanHeight(Scene* scene, float x, float z)
{
    return scene && scene->HasOcean() ? scene->GetOceanHeight(x, z) : 0.0f;
}

Vector3 GetOceanNormal(Scene* scene, float x, float z)
{
    return scene && scene->HasOcean() ? scene->GetOceanNormal(x, z) : Vector3(0.0f, 1.0f, 0.0f);
}

void SetOceanFoamMap(Scene* scene, const String& fullName)
{
    if (!scene)
        return;
    // Unlike the background, a name not found clears the map.
    GFXTexture* texture =
        fullName.IsEmpty() ? nullptr : static_cast<GFXTexture*>(GetResourceByName(fullName, kResourceTypeTexture));
    scene->SetOceanFoamMap(texture);
    if (texture)
        texture->Release();
}

bool GetOceanUseFramebufferAsRefractionMap(const Scene* scene)
{
    return scene && (scene->GetOcean().flags & SceneOcean::kFlagFramebufferRefraction) != 0;
}

Terrain* TerrainOf(const Scene* scene) { return scene ? scene->GetTerrain() : nullptr; }

bool GetTerrainHeight(const Scene* scene, float x, float z, float& height)
{
    const Terrain* terrain = TerrainOf(scene);
    return terrain && terrain->GetHeight(x, z, height);
}

Vector3 GetTerrainNormal(const Scene* scene, float x, float z)
{
    Vector3 normal(0.0f, 1.0f, 0.0f);
    if (const Terrain* terrain = TerrainOf(scene))
        terrain->GetNormal(x, z, normal);
    return normal;
}

float GetTerrainStatus(const Scene* scene)
{
    const Terrain* terrain = TerrainOf(scene);
    return terrain ? terrain->GetStatus() : -1.0f;
}

uint32_t GetTerrainVegetationLayerCount(const Scene* scene)
{
    const Terrain* terrain = TerrainOf(scene);
    return terrain ? terrain->GetVegetationLayerCount() : 0;
}

// The layer at the index; null past the count or without a terrain.
TerrainVegetationLayer* VegetationLayerOf(const Scene* scene, uint32_t layer)
{
    Terrain* terrain = TerrainOf(scene);
    return terrain && layer < terrain->GetVegetationLayerCount() ? &terrain->GetVegetationLayerAt(layer) : nullptr;
}

void SetTerrainVegetationLayerMaxVisibleInstances(Scene* scene, uint32_t layer, uint32_t count)
{
    if (TerrainVegetationLayer* found = VegetationLayerOf(scene, layer))
        found->SetMaxVisibleInstances(count);
}

void SetTerrainVegetationLayerVisible(Scene* scene, uint32_t layer, bool visible)
{
    if (TerrainVegetationLayer* found = VegetationLayerOf(scene, layer))
        found->SetVisible(visible);
}

void SetTerrainVegetationLayerTextureFilteringMode(Scene* scene, uint32_t layer, uint8_t mode)
{
    if (VegetationLayerOf(scene, layer))
        scene->GetTerrain()->SetVegetationLayerTextureFilteringMode(layer, mode);
}

} // namespace SceneSettingsAPI

namespace ScenePackage {

using namespace SceneSettingsPackage;

int GetSceneFloat(lua_State* state, float SceneRenderSettings::*field, float byDefault)
{
    LuaStackCheck check(state);
    PushNumber(state, SceneSettingsAPI::GetFloat(SceneOfArgument(state), field, byDefault));
    return check.Return(1);
}

int SetSceneFloat(lua_State* state, float SceneRenderSettings::*field)
{
    LuaStackCheck check(state);
    SceneSettingsAPI::SetFloat(SceneOfArgument(state), field, ReadNumber(state, 2));
    return check.Return(0);
}

// The fields the plain getters and setters reach.
typedef SceneRenderSettings RenderSettings;

// ---------------------------------------------------------------------------
// Background, sky box, ambient colours and fog

// scene.setBackgroundColor ( hScene, r, g, b )
int SetBackgroundColor(lua_State* state)
{
    LuaStackCheck check(state);
    SceneSettingsAPI::SetBackgroundColor(SceneOfArgument(state), ReadNumber(state, 2), ReadNumber(state, 3),
                                         ReadNumber(state, 4));
    return check.Return(0);
}

// scene.getBackgroundColor ( hScene )
int GetBackgroundColor(lua_State* state) { return GetSceneColor(state, &RenderSettings::backgroundColor); }

// scene.setBackgroundOpacity ( hScene, nOpacity )
int SetBackgroundOpacity(lua_State* state)
{
    LuaStackCheck check(state);
    SceneSettingsAPI::SetBackgroundOpacity(SceneOfArgument(state), ReadNumber(state, 2));
    return check.Return(0);
}

// scene.getBackgroundOpacity ( hScene )
int GetBackgroundOpacity(lua_State* state)
{
    LuaStackCheck check(state);
    PushNumber(state, SceneSettingsAPI::GetBackgroundOpacity(SceneOfArgument(state)));
    return check.Return(1);
}

// scene.setBackgroundTexture ( hScene, sTexture )
int SetBackgroundTexture(lua_State* state)
{
    LuaStackCheck check(state);
    SceneSettingsAPI::SetBackgroundTexture(SceneOfArgument(state), ReadFullName(state, 2));
    return check.Return(0);
}

// scene.setBackgroundTextureUVOffset ( hScene, nOffsetU, nOffsetV )
int SetBackgroundTextureUVOffset(lua_State* state)
{
    return SetOnScene(state, [&](Scene& scene) {
        scene.SetBackgroundTextureUVOffset(Vector2(ReadNumber(state, 2), ReadNumber(state, 3)));
    });
}

// scene.setBackgroundTextureUVScale ( hScene, nScaleU, nScaleV )
int SetBackgroundTextureUVScale(lua_State* state)
{
    return SetOnScene(state, [&](Scene& scene) {
        scene.SetBackgroundTextureUVScale(Vector2(ReadNumber(state, 2), ReadNumber(state, 3)));
    });
}

// scene.setBackgroundTextureAddressingMode ( hScene, kAddressingModeU, kAddressingModeV )
int SetBackgroundTextureAddressingMode(lua_State* state)
{
    return SetOnScene(state, [&](Scene& scene) {
        scene.SetBackgroundTextureAddressingModeU(ReadEnumByte(state, 2));
        scene.SetBackgroundTextureAddressingModeV(ReadEnumByte(state, 3));
    });
}

// scene.setBackgroundTextureFilteringMode ( hScene, kFilteringMode )
int SetBackgroundTextureFilteringMode(lua_State* state)
{
    return SetOnScene(state, [&](Scene& scene) { scene.SetBackgroundTextureFilteringMode(ReadEnumByte(state, 2)); });
}

// scene.setBackgroundPixelMap ( hScene, sPixelMap )
int SetBackgroundPixelMap(lua_State* state)
{
    LuaStackCheck check(state);
    SceneSettingsAPI::SetBackgroundPixelMap(SceneOfArgument(state), ReadFullName(state, 2));
    return check.Return(0);
}

// scene.setSkyBoxColor ( hScene, r, g, b )
int SetSkyBoxColor(lua_State* state)
{
    return SetOnScene(state, [&](Scene& scene) {
        scene.SetSkyBoxColor(
            SceneSettingsAPI::OpaqueColor(ReadNumber(state, 2), ReadNumber(state, 3), ReadNumber(state, 4)));
    });
}

// scene.getSkyBoxColor ( hScene )
int GetSkyBoxColor(lua_State* state) { return GetSceneColor(state, &RenderSettings::skyBoxColor); }

// scene.setSkyBoxFaceMap ( hScene, kFace, sMapName )
int SetSkyBoxFaceMap(lua_State* state)
{
    LuaStackCheck check(state);
    Scene* scene = SceneOfArgument(state);
    if (scene)
        SceneSettingsAPI::SetSkyBoxFaceMap(scene, ReadInteger(state, 2), ReadFullName(state, 3));
    return check.Return(0);
}

// scene.setAmbientColor ( hScene, r, g, b )
int SetAmbientColor(lua_State* state) { return SetSceneColor(state, &RenderSettings::ambientColor); }
// scene.getAmbientColor ( hScene )
int GetAmbientColor(lua_State* state) { return GetSceneColor(state, &RenderSettings::ambientColor); }
// scene.setShadowAmbientColor ( hScene, r, g, b )
int SetShadowAmbientColor(lua_State* state) { return SetSceneColor(state, &RenderSettings::shadowAmbientColor); }
// scene.getShadowAmbientColor ( hScene )
int GetShadowAmbientColor(lua_State* state) { return GetSceneColor(state, &RenderSettings::shadowAmbientColor); }
// scene.setFogDensity ( hScene, nDensity )
int SetFogDensity(lua_State* state) { return SetSceneFloat(state, &RenderSettings::fogDensity); }
// scene.getFogDensity ( hScene )
int GetFogDensity(lua_State* state) { return GetSceneFloat(state, &RenderSettings::fogDensity); }
// scene.setFogColor ( hScene, r, g, b )
int SetFogColor(lua_State* state) { return SetSceneColor(state, &RenderSettings::fogColor); }
// scene.getFogColor ( hScene )
int GetFogColor(lua_State* state) { return GetSceneColor(state, &RenderSettings::fogColor); }
// scene.setDistanceFogStart ( hScene, nStart )
int SetDistanceFogStart(lua_State* state) { return SetSceneFloat(state, &RenderSettings::distanceFogStart); }
// scene.getDistanceFogStart ( hScene )
int GetDistanceFogStart(lua_State* state) { return GetSceneFloat(state, &RenderSettings::distanceFogStart); }
// scene.setHeightFogLevel ( hScene, nLevel )
int SetHeightFogLevel(lua_State* state) { return SetSceneFloat(state, &RenderSettings::heightFogLevel); }
// scene.getHeightFogLevel ( hScene )
int GetHeightFogLevel(lua_State* state) { return GetSceneFloat(state, &RenderSettings::heightFogLevel); }
// scene.setHeightFogDensityFactor ( hScene, nFactor )
int SetHeightFogDensityFactor(lua_State* state)
{
    return SetSceneFloat(state, &RenderSettings::heightFogDensityFactor);
}
// scene.getHeightFogDensityFactor ( hScene )
int GetHeightFogDensityFactor(lua_State* state)
{
    return GetSceneFloat(state, &RenderSettings::heightFogDensityFactor);
}

// ---------------------------------------------------------------------------
// Ocean

// scene.createOcean ( hScene, nGridSize, nUnitSize, nWavesTiling )
int CreateOcean(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, SceneSettingsAPI::CreateOcean(SceneOfArgument(state), ReadInteger(state, 2),
                                                     ReadNumber(state, 3), ReadNumber(state, 4)));
    return check.Return(1);
}

// scene.destroyOcean ( hScene )
int DestroyOcean(lua_State* state)
{
    // The foam map is one of the settings, which stay.
    return SetOnScene(state, [](Scene& scene) { scene.DestroyOcean(true); });
}

// scene.setOceanWavesAmplitude ( hScene, nAmplitude )
int SetOceanWavesAmplitude(lua_State* state) { return SetThroughScene(state, &Scene::SetOceanWavesAmplitude); }
// scene.getOceanWavesAmplitude ( hScene )
int GetOceanWavesAmplitude(lua_State* state) { return GetOceanFloat(state, &SceneOcean::wavesAmplitude); }
// scene.setOceanWavesMeanHeight ( hScene, nHeight )
int SetOceanWavesMeanHeight(lua_State* state) { return SetThroughScene(state, &Scene::SetOceanWavesMeanHeight); }

// scene.getOceanWavesMeanHeight ( hScene )
int GetOceanWavesMeanHeight(lua_State* state)
{
    LuaStackCheck check(state);
    PushNumber(state, SceneSettingsAPI::GetOceanWavesMeanHeight(SceneOfArgument(state)));
    return check.Return(1);
}

// scene.setOceanWavesFrequency ( hScene, nFrequency )
int SetOceanWavesFrequency(lua_State* state) { return SetThroughScene(state, &Scene::SetOceanWavesFrequency); }
// scene.getOceanWavesFrequency ( hScene )
int GetOceanWavesFrequency(lua_State* state) { return GetOceanFloat(state, &SceneOcean::wavesFrequency); }
// scene.setOceanUnderwaterFogDensity ( hScene, nDensity )
int SetOceanUnderwaterFogDensity(lua_State* state)
{
    return SetThroughScene(state, &Scene::SetOceanUnderwaterFogDensity);
}
// scene.getOceanUnderwaterFogDensity ( hScene )
int GetOceanUnderwaterFogDensity(lua_State* state)
{
    return GetOceanFloat(state, &SceneOcean::underwaterFogDensity);
}

// scene.setOceanUnderwaterFogColor ( hScene, r, g, b )
int SetOceanUnderwaterFogColor(lua_State* state)
{
    return SetOnScene(state, [&](Scene& scene) {
        scene.SetOceanUnderwaterFogColor(
            SceneSettingsAPI::OpaqueColor(ReadNumber(state, 2), ReadNumber(state, 3), ReadNumber(state, 4)));
    });
}

// scene.getOceanUnderwaterFogColor ( hScene )
int GetOceanUnderwaterFogColor(lua_State* state)
{
    LuaStackCheck check(state);
    return check.Return(
        PushUnitColor(state, SceneSettingsAPI::GetOceanUnderwaterFogColor(SceneOfArgument(state)), false));
}

// scene.setOceanSurfaceColor ( hScene, r, g, b )
int SetOceanSurfaceColor(lua_State* state)
{
    LuaStackCheck check(state);
    SceneSettingsAPI::SetOceanSurfaceColor(SceneOfArgument(state), ReadNumber(state, 2), ReadNumber(state, 3),
                                           ReadNumber(state, 4));
    return check.Return(0);
}

// scene.getOceanSurfaceColor ( hScene )
int GetOceanSurfaceColor(lua_State* state)
{
    LuaStackCheck check(state);
    return check.Return(PushUnitColor(state, SceneSettingsAPI::GetOceanSurfaceColor(SceneOfArgument(state)), false));
}

// scene.setOceanSurfaceColorFactor ( hScene, nFactor )
int SetOceanSurfaceColorFactor(lua_State* state)
{
    return SetThroughScene(state, &Scene::SetOceanSurfaceColorFactor);
}

// scene.getOceanSurfaceColorFactor ( hScene )
int GetOceanSurfaceColorFactor(lua_State* state)
{
    LuaStackCheck check(state);
    PushNumber(state, SceneSettingsAPI::GetOceanSurfaceColorFactor(SceneOfArgument(state)));
    return check.Return(1);
}

// scene.setOceanSurfaceColorMaxDistance ( hScene, nDistance )
int SetOceanSurfaceColorMaxDistance(lua_State* state)
{
    return SetThroughScene(state, &Scene::SetOceanSurfaceColorMaxDistance);
}

// scene.getOceanSurfaceColorMaxDistance ( hScene )
int GetOceanSurfaceColorMaxDistance(lua_State* state)
{
    LuaStackCheck check(state);
    PushNumber(state, SceneSettingsAPI::GetOceanSurfaceColorMaxDistance(SceneOfArgument(state)));
    return check.Return(1);
}

// scene.getOceanHeight ( hScene, x, z )
int GetOceanHeight(lua_State* state)
{
    LuaStackCheck check(state);
    PushNumber(state,
               SceneSettingsAPI::GetOceanHeight(SceneOfArgument(state), ReadNumber(state, 2), ReadNumber(state, 3)));
    return check.Return(1);
}

// scene.getOceanNormal ( hScene, x, z )
int GetOceanNormal(lua_State* state)
{
    LuaStackCheck check(state);
    return check.Return(PushVector3(
        state, SceneSettingsAPI::GetOceanNormal(SceneOfArgument(state), ReadNumber(state, 2), ReadNumber(state, 3))));
}

// scene.setOceanFoamMap ( hScene, sMapName )
int SetOceanFoamMap(lua_State* state)
{
    LuaStackCheck check(state);
    SceneSettingsAPI::SetOceanFoamMap(SceneOfArgument(state), ReadFullName(state, 2));
    return check.Return(0);
}

// scene.setOceanFoamMapTiling ( hScene, nValue )
int SetOceanFoamMapTiling(lua_State* state) { return SetThroughScene(state, &Scene::SetOceanFoamMapTiling); }
// scene.getOceanFoamMapTiling ( hScene )
int GetOceanFoamMapTiling(lua_State* state) { return GetOceanFloat(state, &SceneOcean::foamMapTiling); }
// scene.setOceanNormalMapTiling ( hScene, nValue )
int SetOceanNormalMapTiling(lua_State* state) { return SetThroughScene(state, &Scene::SetOceanNormalMapTiling); }
// scene.getOceanNormalMapTiling ( hScene )
int GetOceanNormalMapTiling(lua_State* state) { return GetOceanFloat(state, &SceneOcean::normalMapTiling); }
// scene.setOceanReflectionNoiseScale ( hScene, nScale )
int SetOceanReflectionNoiseScale(lua_State* state)
{
    return SetThroughScene(state, &Scene::SetOceanReflectionNoiseScale);
}
// scene.getOceanReflectionNoiseScale ( hScene )
int GetOceanReflectionNoiseScale(lua_State* state)
{
    return GetOceanFloat(state, &SceneOcean::reflectionNoiseScale);
}
// scene.setOceanRefractionNoiseScale ( hScene, nScale )
int SetOceanRefractionNoiseScale(lua_State* state)
{
    return SetThroughScene(state, &Scene::SetOceanRefractionNoiseScale);
}
// scene.getOceanRefractionNoiseScale ( hScene )
int GetOceanRefractionNoiseScale(lua_State* state)
{
    return GetOceanFloat(state, &SceneOcean::refractionNoiseScale);
}
// scene.setOceanFresnelPower ( hScene, nPower )
int SetOceanFresnelPower(lua_State* state) { return SetThroughScene(state, &Scene::SetOceanFresnelPower); }
// scene.getOceanFresnelPower ( hScene )
int GetOceanFresnelPower(lua_State* state) { return GetOceanFloat(state, &SceneOcean::fresnelPower); }
// scene.setOceanFresnelBias ( hScene, nBias )
int SetOceanFresnelBias(lua_State* state) { return SetThroughScene(state, &Scene::SetOceanFresnelBias); }
// scene.getOceanFresnelBias ( hScene )
int GetOceanFresnelBias(lua_State* state) { return GetOceanFloat(state, &SceneOcean::fresnelBias); }
// scene.setOceanReflectorBias ( hScene, nBias )
int SetOceanReflectorBias(lua_State* state) { return SetThroughScene(state, &Scene::SetOceanReflectorBias); }
// scene.getOceanReflectorBias ( hScene )
int GetOceanReflectorBias(lua_State* state) { return GetOceanFloat(state, &SceneOcean::reflectorBias); }
// scene.setOceanDepthAttenuationFactor ( hScene, nFactor )
int SetOceanDepthAttenuationFactor(lua_State* state)
{
    return SetThroughScene(state, &Scene::SetOceanDepthAttenuationFactor);
}
// scene.getOceanDepthAttenuationFactor ( hScene )
int GetOceanDepthAttenuationFactor(lua_State* state)
{
    return GetOceanFloat(state, &SceneOcean::depthAttenuationFactor);
}
// scene.setOceanReflectedObjectsMaxSurfaceDistance ( hScene, nDistance )
int SetOceanReflectedObjectsMaxSurfaceDistance(lua_State* state)
{
    return SetThroughScene(state, &Scene::SetOceanReflectedObjectsMaxSurfaceDistance);
}
// scene.getOceanReflectedObjectsMaxSurfaceDistance ( hScene )
int GetOceanReflectedObjectsMaxSurfaceDistance(lua_State* state)
{
    LuaStackCheck check(state);
    PushNumber(state, SceneSettingsAPI::GetOceanReflectedObjectsMaxSurfaceDistance(SceneOfArgument(state)));
    return check.Return(1);
}

// scene.setOceanFoamMapScrollingSpeed ( hScene, x, z )
int SetOceanFoamMapScrollingSpeed(lua_State* state)
{
    return SetOnScene(state, [&](Scene& scene) {
        scene.SetOceanFoamMapScrollingSpeed(Vector2(ReadNumber(state, 2), ReadNumber(state, 3)));
    });
}
// scene.getOceanFoamMapScrollingSpeed ( hScene )
int GetOceanFoamMapScrollingSpeed(lua_State* state) { return GetOceanSpeed(state, &SceneOcean::foamMapScrollingSpeed); }

// scene.setOceanNormalMapScrollingSpeed ( hScene, x, z )
int SetOceanNormalMapScrollingSpeed(lua_State* state)
{
    return SetOnScene(state, [&](Scene& scene) {
        scene.SetOceanNormalMapScrollingSpeed(Vector2(ReadNumber(state, 2), ReadNumber(state, 3)));
    });
}
// scene.getOceanNormalMapScrollingSpeed ( hScene )
int GetOceanNormalMapScrollingSpeed(lua_State* state)
{
    return GetOceanSpeed(state, &SceneOcean::normalMapScrollingSpeed);
}

// scene.setOceanUseFramebufferAsRefractionMap ( hScene, bUse )
int SetOceanUseFramebufferAsRefractionMap(lua_State* state)
{
    return SetOnScene(state,
                      [&](Scene& scene) { scene.SetOceanUseFramebufferAsRefractionMap(ReadBoolean(state, 2)); });
}

// scene.getOceanUseFramebufferAsRefractionMap ( hScene )
int GetOceanUseFramebufferAsRefractionMap(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, SceneSettingsAPI::GetOceanUseFramebufferAsRefractionMap(SceneOfArgument(state)));
    return check.Return(1);
}

// ---------------------------------------------------------------------------
// Post-render filters, bloom, ambient occlusion and colour grading

// scene.setColorLevels ( hScene, r, g, b, nFactor )
int SetColorLevels(lua_State* state) { return SetSceneFilter(state, SceneSettingsAPI::kColorLevels); }
// scene.getColorLevels ( hScene )
int GetColorLevels(lua_State* state)
{
    return GetSceneFilter(state, SceneSettingsAPI::kColorLevels);
}

// scene.setColorSaturation ( hScene, r, g, b, nFactor )
int SetColorSaturation(lua_State* state) { return SetSceneFilter(state, SceneSettingsAPI::kColorSaturation); }
// scene.getColorSaturation ( hScene )
int GetColorSaturation(lua_State* state)
{
    return GetSceneFilter(state, SceneSettingsAPI::kColorSaturation);
}

// scene.setColorContrast ( hScene, nContrast )
int SetColorContrast(lua_State* state) { return SetThroughScene(state, &Scene::SetColorContrast); }
// scene.getColorContrast ( hScene )
int GetColorContrast(lua_State* state) { return GetSceneFloat(state, &RenderSettings::colorContrast); }

// scene.setMonochromeFilter ( hScene, r, g, b, nFactor )
int SetMonochromeFilter(lua_State* state) { return SetSceneFilter(state, SceneSettingsAPI::kMonochromeFilter); }
// scene.getMonochromeFilter ( hScene )
int GetMonochromeFilter(lua_State* state)
{
    return GetSceneFilter(state, SceneSettingsAPI::kMonochromeFilter);
}

// scene.setGammaCorrection ( hScene, nGamma )
int SetGammaCorrection(lua_State* state) { return SetThroughScene(state, &Scene::SetGammaCorrection); }
// scene.getGammaCorrection ( hScene )
int GetGammaCorrection(lua_State* state) { return GetSceneFloat(state, &RenderSettings::gammaCorrection); }
// scene.setBloomIntensity ( hScene, nIntensity )
int SetBloomIntensity(lua_State* state) { return SetThroughScene(state, &Scene::SetBloomIntensity); }
// scene.getBloomIntensity ( hScene )
int GetBloomIntensity(lua_State* state) { return GetSceneFloat(state, &RenderSettings::bloomIntensity); }
// scene.setBloomThreshold ( hScene, nThreshold )
int SetBloomThreshold(lua_State* state) { return SetThroughScene(state, &Scene::SetBloomThreshold); }
// scene.getBloomThreshold ( hScene )
int GetBloomThreshold(lua_State* state) { return GetSceneFloat(state, &RenderSettings::bloomThreshold); }
// scene.setBloomColoring ( hScene, nColoring )
int SetBloomColoring(lua_State* state) { return SetThroughScene(state, &Scene::SetBloomColoring); }
// scene.getBloomColoring ( hScene )
int GetBloomColoring(lua_State* state) { return GetSceneFloat(state, &RenderSettings::bloomColoring); }
// scene.setBloomMotionBlurFactor ( hScene, nFactor )
int SetBloomMotionBlurFactor(lua_State* state) { return SetThroughScene(state, &Scene::SetBloomMotionBlurFactor); }
// scene.getBloomMotionBlurFactor ( hScene )
int GetBloomMotionBlurFactor(lua_State* state) { return GetSceneFloat(state, &RenderSettings::bloomMotionBlurFactor); }
// scene.setAmbientOcclusionIntensity ( hScene, nIntensity )
int SetAmbientOcclusionIntensity(lua_State* state)
{
    return SetThroughScene(state, &Scene::SetAmbientOcclusionIntensity);
}
// scene.getAmbientOcclusionIntensity ( hScene )
int GetAmbientOcclusionIntensity(lua_State* state)
{
    return GetSceneFloat(state, &RenderSettings::ambientOcclusionIntensity);
}
// scene.setAmbientOcclusionDistance ( hScene, nDistance )
int SetAmbientOcclusionDistance(lua_State* state)
{
    return SetThroughScene(state, &Scene::SetAmbientOcclusionDistance);
}
// scene.getAmbientOcclusionDistance ( hScene )
int GetAmbientOcclusionDistance(lua_State* state)
{
    return GetSceneFloat(state, &RenderSettings::ambientOcclusionDistance);
}

// scene.setAmbientOcclusionSampleCount ( hScene, nSampleCount )
int SetAmbientOcclusionSampleCount(lua_State* state)
{
    // Read as an unsigned count, so a negative one snaps to the fewest samples.
    LuaStackCheck check(state);
    SceneSettingsAPI::SetAmbientOcclusionSampleCount(SceneOfArgument(state), ReadIndex(state, 2));
    return check.Return(0);
}
// scene.getAmbientOcclusionSampleCount ( hScene )
int GetAmbientOcclusionSampleCount(lua_State* state)
{
    return GetSceneFloat(state, &RenderSettings::ambientOcclusionSampleCount);
}

// scene.setAmbientOcclusionDepthBias ( hScene, nDepthBias )
int SetAmbientOcclusionDepthBias(lua_State* state)
{
    return SetThroughScene(state, &Scene::SetAmbientOcclusionDepthBias);
}
// scene.getAmbientOcclusionDepthBias ( hScene )
int GetAmbientOcclusionDepthBias(lua_State* state)
{
    return GetSceneFloat(state, &RenderSettings::ambientOcclusionDepthBias);
}

// scene.setAmbientOcclusionColor ( hScene, r, g, b )
int SetAmbientOcclusionColor(lua_State* state)
{
    LuaStackCheck check(state);
    SceneSettingsAPI::SetAmbientOcclusionColor(SceneOfArgument(state), ReadNumber(state, 2), ReadNumber(state, 3),
                                               ReadNumber(state, 4));
    return check.Return(0);
}

// scene.getAmbientOcclusionColor ( hScene )
int GetAmbientOcclusionColor(lua_State* state)
{
    LuaStackCheck check(state);
    float values[3];
    SceneSettingsAPI::GetAmbientOcclusionColor(SceneOfArgument(state), values);
    for (float value : values)
        PushNumber(state, value);
    return check.Return(3);
}

// scene.setColorGradingIntensity ( hScene, nIntensity )
int SetColorGradingIntensity(lua_State* state) { return SetThroughScene(state, &Scene::SetColorGradingIntensity); }
// scene.getColorGradingIntensity ( hScene )
int GetColorGradingIntensity(lua_State* state) { return GetSceneFloat(state, &RenderSettings::colorGradingIntensity); }

// scene.setColorGradingFilteringMode ( hScene, kFilteringMode )
int SetColorGradingFilteringMode(lua_State* state)
{
    return SetOnScene(state, [&](Scene& scene) { scene.SetColorGradingFilteringMode(ReadEnumByte(state, 2)); });
}

// scene.getColorGradingFilteringMode ( hScene )
int GetColorGradingFilteringMode(lua_State* state)
{
    LuaStackCheck check(state);
    PushUnsigned(state, SceneSettingsAPI::GetColorGradingFilteringMode(SceneOfArgument(state)));
    return check.Return(1);
}

// scene.setColorGradingTexture ( hScene, sTexture )
int SetColorGradingTexture(lua_State* state)
{
    LuaStackCheck check(state);
    SceneSettingsAPI::SetColorGradingTexture(SceneOfArgument(state), ReadFullName(state, 2));
    return check.Return(0);
}

// scene.setColorGradingFadeTime ( hScene, nFadeTime )
int SetColorGradingFadeTime(lua_State* state) { return SetThroughScene(state, &Scene::SetColorGradingFadeTime); }
// scene.getColorGradingFadeTime ( hScene )
int GetColorGradingFadeTime(lua_State* state) { return GetSceneFloat(state, &RenderSettings::colorGradingFadeTime); }

// ---------------------------------------------------------------------------
// Ray casts

// scene.getFirstHitCollider ( hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength )
int GetFirstHitCollider(lua_State* state)
{
    LuaStackCheck check(state);
    SceneSettingsAPI::ColliderHit hit;
    if (SceneSettingsAPI::CastColliders(SceneOfArgument(state), ReadCastRay(state), nullptr, hit))
    {
        PushHandle(state, AIScriptHost::kHandleObject, hit.object);
        PushNumber(state, hit.distance);
        PushUnsigned(state, hit.surfaceID);
    }
    else
        PushDefaults(state, "hnn");
    return check.Return(3);
}

// scene.getFirstHitColliderEx ( hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength )
int GetFirstHitColliderEx(lua_State* state)
{
    LuaStackCheck check(state);
    SceneSettingsAPI::ColliderHit hit;
    if (!SceneSettingsAPI::CastColliders(SceneOfArgument(state), ReadCastRay(state), nullptr, hit))
        return check.Return(PushDefaults(state, "hnnnnnnnn"));
    PushHandle(state, AIScriptHost::kHandleObject, hit.object);
    PushNumber(state, hit.distance);
    PushUnsigned(state, hit.surfaceID);
    PushVector3(state, hit.point);
    PushVector3(state, hit.normal);
    return check.Return(9);
}

// scene.getFirstHitColliderWithID ( hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ,
//                                   nRayLength, nSurfaceID )
int GetFirstHitColliderWithID(lua_State* state)
{
    LuaStackCheck check(state);
    SceneSettingsAPI::ColliderHit hit;
    const int32_t surfaceID = ReadInteger(state, 9);
    if (!SceneSettingsAPI::CastColliders(SceneOfArgument(state), ReadCastRay(state), &surfaceID, hit))
        return check.Return(PushDefaults(state, "hn"));
    PushHandle(state, AIScriptHost::kHandleObject, hit.object);
    PushNumber(state, hit.distance);
    return check.Return(2);
}

// scene.getFirstHitColliderWithIDEx ( hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ,
//                                     nRayLength, nSurfaceID )
int GetFirstHitColliderWithIDEx(lua_State* state)
{
    LuaStackCheck check(state);
    SceneSettingsAPI::ColliderHit hit;
    const int32_t surfaceID = ReadInteger(state, 9);
    if (!SceneSettingsAPI::CastColliders(SceneOfArgument(state), ReadCastRay(state), &surfaceID, hit))
        return check.Return(PushDefaults(state, "hnnnnnnn"));
    PushHandle(state, AIScriptHost::kHandleObject, hit.object);
    PushNumber(state, hit.distance);
    PushVector3(state, hit.point);
    PushVector3(state, hit.normal);
    return check.Return(8);
}

// scene.getFirstHitSensor ( hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength )
int GetFirstHitSensor(lua_State* state)
{
    LuaStackCheck check(state);
    SceneSettingsAPI::SensorHit hit;
    const bool found = SceneSettingsAPI::CastSensors(SceneOfArgument(state), ReadCastRay(state), 0, 255, hit);
    return check.Return(PushSensorHit(state, found, hit, true));
}

// scene.getFirstHitSensorWithID ( hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ,
//                                 nRayLength, nSensorID )
int GetFirstHitSensorWithID(lua_State* state)
{
    LuaStackCheck check(state);
    SceneSettingsAPI::SensorHit hit;
    const int32_t id = ReadInteger(state, 9);
    const bool found = SceneSettingsAPI::CastSensors(SceneOfArgument(state), ReadCastRay(state), id, id, hit);
    return check.Return(PushSensorHit(state, found, hit, false));
}

// scene.getFirstHitSensorWithIDInRange ( hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ,
//                                        nRayLength, nMinSensorID, nMaxSensorID )
int GetFirstHitSensorWithIDInRange(lua_State* state)
{
    LuaStackCheck check(state);
    SceneSettingsAPI::SensorHit hit;
    const bool found = SceneSettingsAPI::CastSensors(SceneOfArgument(state), ReadCastRay(state),
                                                     ReadInteger(state, 9), ReadInteger(state, 10), hit);
    return check.Return(PushSensorHit(state, found, hit, true));
}

// scene.getFirstHitTerrainChunk ( hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength )
int GetFirstHitTerrainChunk(lua_State* state)
{
    LuaStackCheck check(state);
    SceneSettingsAPI::ChunkHit hit;
    if (!SceneSettingsAPI::CastTerrainChunk(SceneOfArgument(state), ReadCastRay(state), hit))
        return check.Return(PushDefaults(state, "hnn"));
    PushUnsigned(state, hit.chunk);
    PushNumber(state, hit.distance);
    PushUnsigned(state, hit.surfaceID);
    return check.Return(3);
}

// scene.launchRay ( hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength )
int LaunchRay(lua_State* state)
{
    LuaStackCheck check(state);
    SceneSettingsAPI::ColliderHit hit;
    if (!SceneSettingsAPI::CastColliders(SceneOfArgument(state), ReadCastRay(state), nullptr, hit))
        return check.Return(PushDefaults(state, "bnnnnnnn"));
    PushBoolean(state, true);
    PushVector3(state, hit.point);
    PushVector3(state, hit.normal);
    PushNumber(state, hit.distance);
    return check.Return(8);
}

// ---------------------------------------------------------------------------
// Terrain

// scene.getTerrainHeight ( hScene, x, z )
int GetTerrainHeight(lua_State* state)
{
    LuaStackCheck check(state);
    float height = 0.0f;
    if (SceneSettingsAPI::GetTerrainHeight(SceneOfArgument(state), ReadNumber(state, 2), ReadNumber(state, 3), height))
        PushNumber(state, height);
    else
        lua_pushnil(state);
    return check.Return(1);
}

// scene.getTerrainNormal ( hScene, x, z )
int GetTerrainNormal(lua_State* state)
{
    LuaStackCheck check(state);
    return check.Return(PushVector3(
        state, SceneSettingsAPI::GetTerrainNormal(SceneOfArgument(state), ReadNumber(state, 2), ReadNumber(state, 3))));
}

// scene.getTerrainStatus ( hScene )
int GetTerrainStatus(lua_State* state)
{
    LuaStackCheck check(state);
    PushNumber(state, SceneSettingsAPI::GetTerrainStatus(SceneOfArgument(state)));
    return check.Return(1);
}

// scene.setTerrainTextureFilteringMode ( hScene, kFilteringMode )
int SetTerrainTextureFilteringMode(lua_State* state)
{
    LuaStackCheck check(state);
    if (Terrain* terrain = SceneSettingsAPI::TerrainOf(SceneOfArgument(state)))
        terrain->SetTextureFilteringMode(ReadEnumByte(state, 2));
    return check.Return(0);
}

// scene.setTerrainLODSwitchThreshold ( hScene, nThreshold )
int SetTerrainLODSwitchThreshold(lua_State* state)
{
    LuaStackCheck check(state);
    if (Terrain* terrain = SceneSettingsAPI::TerrainOf(SceneOfArgument(state)))
        terrain->SetLODSwitchThreshold(ReadNumber(state, 2));
    return check.Return(0);
}

// scene.setTerrainVegetationLayerMaxVisibleInstances ( hScene, nLayer, nCount )
int SetTerrainVegetationLayerMaxVisibleInstances(lua_State* state)
{
    LuaStackCheck check(state);
    SceneSettingsAPI::SetTerrainVegetationLayerMaxVisibleInstances(SceneOfArgument(state), ReadLayerIndex(state),
                                                                   ReadIndex(state, 3));
    return check.Return(0);
}

// scene.setTerrainVegetationLayerVisible ( hScene, nLayer, bVisible )
int SetTerrainVegetationLayerVisible(lua_State* state)
{
    LuaStackCheck check(state);
    SceneSettingsAPI::SetTerrainVegetationLayerVisible(SceneOfArgument(state), ReadLayerIndex(state),
                                                       ReadBoolean(state, 3));
    return check.Return(0);
}

// scene.setTerrainVegetationLayerTextureFilteringMode ( hScene, nLayer, kFilteringMode )
int SetTerrainVegetationLayerTextureFilteringMode(lua_State* state)
{
    LuaStackCheck check(state);
    SceneSettingsAPI::SetTerrainVegetationLayerTextureFilteringMode(SceneOfArgument(state), ReadLayerIndex(state),
                                                                    ReadEnumByte(state, 3));
    return check.Return(0);
}

// scene.getTerrainVegetationLayerCount ( hScene )
int GetTerrainVegetationLayerCount(lua_State* state)
{
    LuaStackCheck check(state);
    PushUnsigned(state, SceneSettingsAPI::GetTerrainVegetationLayerCount(SceneOfArgument(state)));
    return check.Return(1);
}

// ---------------------------------------------------------------------------
// Lighting quality thresholds and distances

// scene.setPerPixelLightingMinScreenSize ( hScene, nSize )
int SetPerPixelLightingMinScreenSize(lua_State* state)
{
    return SetSceneFloat(state, &RenderSettings::perPixelLightingMinScreenSize);
}
// scene.getPerPixelLightingMinScreenSize ( hScene )
int GetPerPixelLightingMinScreenSize(lua_State* state)
{
    return GetSceneFloat(state, &RenderSettings::perPixelLightingMinScreenSize);
}
// scene.setNormalMappingMinScreenSize ( hScene, nSize )
int SetNormalMappingMinScreenSize(lua_State* state)
{
    return SetSceneFloat(state, &RenderSettings::normalMappingMinScreenSize);
}
// scene.getNormalMappingMinScreenSize ( hScene )
int GetNormalMappingMinScreenSize(lua_State* state)
{
    return GetSceneFloat(state, &RenderSettings::normalMappingMinScreenSize);
}
// scene.setNormalMappingFadeScreenSize ( hScene, nSize )
int SetNormalMappingFadeScreenSize(lua_State* state)
{
    return SetSceneFloat(state, &RenderSettings::normalMappingFadeScreenSize);
}
// scene.getNormalMappingFadeScreenSize ( hScene )
int GetNormalMappingFadeScreenSize(lua_State* state)
{
    return GetSceneFloat(state, &RenderSettings::normalMappingFadeScreenSize);
}
// scene.setSpecularLightingMinScreenSize ( hScene, nSize )
int SetSpecularLightingMinScreenSize(lua_State* state)
{
    return SetSceneFloat(state, &RenderSettings::specularLightingMinScreenSize);
}
// scene.getSpecularLightingMinScreenSize ( hScene )
int GetSpecularLightingMinScreenSize(lua_State* state)
{
    return GetSceneFloat(state, &RenderSettings::specularLightingMinScreenSize);
}
// scene.setSpecularLightingFadeScreenSize ( hScene, nSize )
int SetSpecularLightingFadeScreenSize(lua_State* state)
{
    return SetSceneFloat(state, &RenderSettings::specularLightingFadeScreenSize);
}
// scene.getSpecularLightingFadeScreenSize ( hScene )
int GetSpecularLightingFadeScreenSize(lua_State* state)
{
    return GetSceneFloat(state, &RenderSettings::specularLightingFadeScreenSize);
}
// scene.setDynamicShadowsFadeDistance ( hScene, nDistance )
int SetDynamicShadowsFadeDistance(lua_State* state)
{
    return SetSceneFloat(state, &RenderSettings::dynamicShadowsFadeDistance);
}
// scene.getDynamicShadowsFadeDistance ( hScene )
int GetDynamicShadowsFadeDistance(lua_State* state)
{
    return GetSceneFloat(state, &RenderSettings::dynamicShadowsFadeDistance, 9999.0f);
}
// scene.setDynamicShadowsMaxDistance ( hScene, nDistance )
int SetDynamicShadowsMaxDistance(lua_State* state)
{
    return SetSceneFloat(state, &RenderSettings::dynamicShadowsMaxDistance);
}
// scene.getDynamicShadowsMaxDistance ( hScene )
int GetDynamicShadowsMaxDistance(lua_State* state)
{
    return GetSceneFloat(state, &RenderSettings::dynamicShadowsMaxDistance, 9999.0f);
}
// scene.setPotentiallyOccludedObjectMaxSize ( hScene, nSize )
int SetPotentiallyOccludedObjectMaxSize(lua_State* state)
{
    return SetSceneFloat(state, &RenderSettings::potentiallyOccludedObjectMaxSize);
}
// scene.getPotentiallyOccludedObjectMaxSize ( hScene )
int GetPotentiallyOccludedObjectMaxSize(lua_State* state)
{
    return GetSceneFloat(state, &RenderSettings::potentiallyOccludedObjectMaxSize, 9999.0f);
}

} // namespace ScenePackage
} // namespace EngineCore
} // namespace Orrery
