// The script package "scene". Script API layer; one static instance, listed
// by the AIScriptAPI and registered into Lua by each game's script host. Its
// entry tables are generated from Manifests/scene.api. Main thread.
#pragma once

#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXColor.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace Orrery {
namespace EngineCore {

class AIScriptAPI_Scene : public ScriptAPIPackage
{
public:
    static AIScriptAPI_Scene& GetInstance();

    const char* GetName() const override { return "scene"; }
    uint32_t GetFunctionCount() const override;
    uint32_t GetConstantCount() const override;
    // Null beyond the counts.
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override;
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override;

private:
    AIScriptAPI_Scene() = default;
};

class GamePlayer;
class MessageManager;
class Object;
class Scene;
class Terrain;

// The package's routines that the Lua bindings and the natives share; the
// callers read the arguments. A null scene (a bad handle) gives the
// function's default or does nothing.
namespace SceneAPI {

// What the frame time factors and the distance thresholds read without a scene.
const float kNoSceneFrameTimeFactor = 1.0f;
const float kNoSceneDistance = 9999.0f;

// The entry at index of the scene's user table, as the current game holds
// it; null past the count or for an id the game no longer has.
GamePlayer* GetUserAt(Scene* scene, uint32_t index);
// Null (or "") past the count.
Object* GetObjectAt(Scene* scene, uint32_t index);
Object* GetTaggedObjectAt(Scene* scene, uint32_t index);
String GetTaggedObjectTagAt(Scene* scene, uint32_t index);
// Null for no tag and for an object of another scene.
const String* GetObjectTag(Scene* scene, Object* object);
// An empty tag removes the object's tag (true); false for an object of
// another scene or a tag another object holds.
bool SetObjectTag(Scene* scene, Object* object, const String& tag);

// A new runtime object of the model (its full resource name), or an empty
// visible one for "", filed in the scene; null when the model or the object
// cannot be made.
Object* CreateRuntimeObject(Scene* scene, const String& fullModelName);
// Runtime objects only: untagged, out of their parent's group, then queued
// for destruction with their group's children.
void DestroyRuntimeObject(Scene* scene, Object* object);
// A new runtime object holding the merged shapes of the group's children;
// nothing is left behind on failure.
Object* CombineRuntimeObjectsGroup(Scene* scene, Object* group);

// Builds the event message (name and arguments) again for each send; null
// when it cannot be built.
typedef std::function<MessageManager*()> EventBuilder;
// One scene event, then one user event per user of the game in the scene.
void SendEventToAllUsers(Scene* scene, const char* model, const EventBuilder& build);
// One object event per AI instance of the scene's AI objects whose model has
// exactly that name, or, for "*", a handler of the event.
void SendEventToAllObjects(Scene* scene, const char* model, size_t modelLength, const char* event,
                           size_t eventLength, const EventBuilder& build);

} // namespace SceneAPI

// The render settings, ocean, ray cast and terrain routines (defined in
// AIScriptAPI_SceneSettings.cpp) that the Lua bindings and the natives share.
struct SceneOcean;
struct SceneRenderSettings;

namespace SceneSettingsAPI {

// Render settings. Colours come in as 0..1 channels (x 255 toward zero,
// limited to a byte); a null scene reads the defaults (0, opacity 1) and
// takes nothing.
GFXColor OpaqueColor(float red, float green, float blue);
// Red, green and blue with the opacity kept.
void SetBackgroundColor(Scene* scene, float red, float green, float blue);
// The opacity alone.
void SetBackgroundOpacity(Scene* scene, float opacity);
float GetBackgroundOpacity(const Scene* scene);
GFXColor GetColor(const Scene* scene, GFXColor SceneRenderSettings::*field);
// The colour with alpha 255, into the field.
void SetColor(Scene* scene, GFXColor SceneRenderSettings::*field, float red, float green, float blue);
float GetFloat(const Scene* scene, float SceneRenderSettings::*field, float byDefault = 0.0f);
void SetFloat(Scene* scene, float SceneRenderSettings::*field, float value);
// Texture and pixel map by full name: "" clears, a name not found keeps
// the current one.
void SetBackgroundTexture(Scene* scene, const String& fullName);
void SetBackgroundPixelMap(Scene* scene, const String& fullName);
// Faces 0 to 5 (front, right, back, left, top, bottom); "" or a name not
// found clears the face, another face number sets nothing.
void SetSkyBoxFaceMap(Scene* scene, int32_t face, const String& fullName);

// A scene setter (the clamping ones among them) fed one number.
void SetBySetter(Scene* scene, void (Scene::*setter)(float), float value);
// The four-value filters: the factor is set first, then red, green and
// blue; read back as red, green, blue, factor (zeros without a scene).
enum Filter
{
    kColorLevels,
    kColorSaturation,
    kMonochromeFilter
};
void SetFilter(Scene* scene, Filter filter, float red, float green, float blue, float factor);
void GetFilter(const Scene* scene, Filter filter, float values[4]);
void SetAmbientOcclusionColor(Scene* scene, float red, float green, float blue);
void GetAmbientOcclusionColor(const Scene* scene, float values[3]);
// The count snaps to 8, 16, 24 or 32.
void SetAmbientOcclusionSampleCount(Scene* scene, uint32_t count);
uint8_t GetColorGradingFilteringMode(const Scene* scene);
// "" clears (the current texture becomes the previous one), a name not
// found changes nothing; the scene refuses a texture that is not a volume.
void SetColorGradingTexture(Scene* scene, const String& fullName);

// The ocean. Its settings exist without an ocean; the surface colour needs
// the ocean object (its reflector), the height, normal and colour distance
// the surface mesh. A null scene reads the defaults.
// Sizes the grid cannot take become 0, which the scene refuses after
// destroying the ocean it had.
bool CreateOcean(Scene* scene, int32_t gridSize, float unitSize, float wavesTiling);
float GetOceanFloat(const Scene* scene, float SceneOcean::*field);
// kNoSceneDistance without a scene.
float GetOceanReflectedObjectsMaxSurfaceDistance(const Scene* scene);
Vector2 GetOceanSpeed(const Scene* scene, Vector2 SceneOcean::*field);
float GetOceanWavesMeanHeight(const Scene* scene);
GFXColor GetOceanUnderwaterFogColor(const Scene* scene);
// Red, green and blue; the factor in the low byte stays.
void SetOceanSurfaceColor(Scene* scene, float red, float green, float blue);
GFXColor GetOceanSurfaceColor(const Scene* scene);
float GetOceanSurfaceColorFactor(const Scene* scene);
float GetOceanSurfaceColorMaxDistance(const Scene* scene);
float GetOceanHeight(Scene* scene, float x, float z);
Vector3 GetOceanNormal(Scene* scene, float x, float z);
// "" or a name not found clears the foam map.
void SetOceanFoamMap(Scene* scene, const String& fullName);
bool GetOceanUseFramebufferAsRefractionMap(const Scene* scene);

// The terrain: null scene or no terrain reads the defaults and takes nothing.
Terrain* TerrainOf(const Scene* scene);
// False outside the terrain's bounds (the bounds are inside).
bool GetTerrainHeight(const Scene* scene, float x, float z, float& height);
// (0, 1, 0) outside.
Vector3 GetTerrainNormal(const Scene* scene, float x, float z);
// -1 without a terrain.
float GetTerrainStatus(const Scene* scene);
uint32_t GetTerrainVegetationLayerCount(const Scene* scene);
// Layer indexes not below the count change nothing.
void SetTerrainVegetationLayerMaxVisibleInstances(Scene* scene, uint32_t layer, uint32_t count);
// Only the hidden bit of the layer's flags changes.
void SetTerrainVegetationLayerVisible(Scene* scene, uint32_t layer, bool visible);
void SetTerrainVegetationLayerTextureFilteringMode(Scene* scene, uint32_t layer, uint8_t mode);

// A cast's ray: the direction normalised, or zero when too short to be.
struct CastRay
{
    Vector3 origin;
    Vector3 direction;
    float length = 0.0f;

    Vector3 EndAt(float distance) const { return origin + direction * distance; }
};
CastRay MakeCastRay(const Vector3& origin, const Vector3& direction, float length);

// What a collider cast found.
struct ColliderHit
{
    Object* object = nullptr;
    Vector3 point, normal;
    float distance = 0.0f;
    uint8_t surfaceID = 0;
};
// The nearest collider along the ray at its own length, among all of them
// or (surfaceID not null) those of that surface id.
bool CastColliders(Scene* scene, const CastRay& ray, const int32_t* surfaceID, ColliderHit& hit);

// What a sensor cast found.
struct SensorHit
{
    Object* object = nullptr;
    float distance = 0.0f;
    uint8_t sensorID = 0;
};
// The nearest sensor with an id in [minID, maxID] no farther than the ray's
// length.
bool CastSensors(Scene* scene, const CastRay& ray, int32_t minID, int32_t maxID, SensorHit& hit);

// What a terrain chunk cast found.
struct ChunkHit
{
    uint32_t chunk = 0;
    float distance = 0.0f;
    uint8_t surfaceID = 0;
};
// The nearest terrain chunk no farther than the ray's length.
bool CastTerrainChunk(Scene* scene, const CastRay& ray, ChunkHit& hit);

} // namespace SceneSettingsAPI

} // namespace EngineCore
} // namespace Orrery
