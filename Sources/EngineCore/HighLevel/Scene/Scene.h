// A scene: the world one or more users of the game are in. It owns its
// objects (found by identifier, by tag and by kind), knows its users and its
// activation zones, carries its render settings and owns one manager each for
// music, navigation, dynamics, lightmaps and sectors. Scene layer; reference
// counted, made by the SceneFactory (listed there until destroyed) and held
// by the games that reference it. Filled from its scene file (SceneFile.cpp)
// or at run time. Main thread only.
#pragma once

#include "SceneOcean.h"
#include "SceneRenderSettings.h"

#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/Kernel/ResourceRef.h"

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable128.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleContext.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class GFXIndexBuffer;
class GFXPixelMap;
class GFXTexture;
class GFXVertexBuffer;
class Object;
class ObjectModel;
class Ray3;
class Resource;
class SceneDynamicsManager;
class GFXMesh;
class SceneLightmapManager;
class SceneMusicManager;
class SceneNavigationManager;
class SceneSectorManager;
class Terrain;

class Scene : public RefCounter, public GFXParticleContext
{
public:
    enum Flag : uint32_t
    {
        kFlagLoaded = 0x2,
        kFlagRegistered = 0x4, // listed by the scene factory
        kFlagPaused = 0x10,
        kFlagMessagesNotParked = 0x20
    };
    // The per-kind object lists: the ten type bits, then five controllers.
    enum FastAccessList : uint32_t
    {
        kFastAccessTypeFirst = 0,
        kFastAccessAIController = 10,
        kFastAccessAnimController,
        kFastAccessDYNController,
        kFastAccessNAVController,
        kFastAccessSoundController,
        kFastAccessListCount
    };
    // Sky box faces in the order the scene keeps them.
    enum SkyBoxFace : uint32_t
    {
        kSkyBoxRight,
        kSkyBoxLeft,
        kSkyBoxTop,
        kSkyBoxBottom,
        kSkyBoxBack,
        kSkyBoxFront,
        kSkyBoxFaceCount
    };
    enum : uint32_t
    {
        kActivationZoneEnabled = 0x1
    };
    // The music, lightmap, terrain and sector sections of a scene file, in
    // file order. Music, terrain and sectors are read and written by their
    // owners; the lightmaps go to their manager and are also kept as read,
    // since the manager keeps no pixels once uploaded, and a save writes
    // those bytes back.
    enum KeptSection : uint32_t
    {
        kKeptMusic,
        kKeptLightmaps,
        kKeptTerrain,
        kKeptSectors,
        kKeptSectionCount
    };
    enum : uint8_t
    {
        kSceneFileVersion = 42
    };

    struct ActivationZone
    {
        uint8_t flags; // kActivationZoneEnabled
        Vector3 min, max;
    };

    typedef IntegerHashTable<uint32_t, kMemCategoryMisc> UserTable;
    // Objects by identifier, ascending: the order of every walk.
    typedef IntegerHashTable<Object*, kMemCategoryObjects> ObjectTable;

    // Creates the five managers (one whose allocation fails stays null);
    // settings at their constructed values.
    Scene();
    // Stops preloading, unloads, deletes the managers, logs "Closed Scene"
    // and leaves the scene factory's list.
    ~Scene() override;
    // The last reference destroys the scene and frees its Memory block.
    void Release() override;

    // The CRC-32 of the scene's name; 0 names no scene.
    uint32_t GetID() const { return m_id; }
    void SetID(uint32_t id) { m_id = id; }
    const String& GetName() const { return m_name; }
    // Also sets the identifier from the name.
    void SetName(const String& name);

    bool IsLoaded() const { return (m_flags & kFlagLoaded) != 0; }
    void SetLoaded(bool loaded);
    uint32_t GetFlags() const { return m_flags; }
    void SetFlags(uint32_t flags) { m_flags = flags; }

    // Null only when its allocation failed.
    SceneMusicManager* GetMusicManager() const { return m_musicManager; }
    SceneNavigationManager* GetNavigationManager() const { return m_navigationManager; }
    SceneDynamicsManager* GetDynamicsManager() const { return m_dynamicsManager; }
    SceneLightmapManager* GetLightmapManager() const { return m_lightmapManager; }
    SceneSectorManager* GetSectorManager() const { return m_sectorManager; }
    // Null for a scene without terrain.
    Terrain* GetTerrain() const { return m_terrain; }
    // Replaces the terrain by a new empty one of this scene; false, with no
    // terrain, when it cannot be made.
    bool CreateTerrain();
    void DestroyTerrain();

    // Life cycle ------------------------------------------------------------

    // Empties the scene for a new load: zones, users, camera, textures,
    // managers, objects, tags and settings; flags 0 (not loaded, not paused).
    // Contrast, gamma and the background's UV and sampling values stay.
    void Unload();
    // Reinitialises every object and the managers, then logs it.
    void Reinit();
    // Every active object is marked inactive and deactivated (the last user left).
    void DeactivateAllObjects();
    // Refreshes the transforms and bounding volumes of the objects without a
    // parent (their children with them), in identifier order: what scripts
    // moved since the last view is drawn where it now is. The renderer's
    // first step for each view, and the load's last.
    void UpdateRootObjects();

    // Objects ---------------------------------------------------------------

    // Files the object under its own identifier (newID false) or under the
    // next one of the counter (newID true), retaining it through its scene
    // link; a group brings its children in the same way. All or nothing:
    // false, with everything this call filed undone, for identifier 0 (with
    // a warning), an identifier already present (silently), a child that
    // cannot be filed (with a warning) or a table that cannot grow.
    bool RegisterObject(Object* object, bool newID);
    // Renumbers objects of non-negative identifier from the counter; runtime
    // objects keep theirs.
    bool AddObject(Object* object);
    // Takes the object out with its tag; a group's children go too when
    // recursive, else they stay in the scene unparented where they were.
    // False, with a warning, for an object that is not in the scene.
    bool RemoveObject(Object* object, bool recursive);
    // Releases every object and tag; the counter back to 1.
    void DestroyAllObjects();
    // One above the largest identifier below bit 31, so that runtime objects
    // never drive the counter into their own range; 1 for no such object.
    void RecomputeNextObjectID();
    uint32_t GetNextObjectID() const { return m_nextObjectID; }

    Object* FindObject(uint32_t objectID) const;
    uint32_t GetObjectCount() const { return m_objects.GetCount(); }
    Object* GetObjectAt(uint32_t index) const { return m_objects.GetValueAt(index); }
    // After a mesh changed shape: every shape of the scene whose instance
    // shows it recomputes its and its parents' bounds.
    void InvalidateObjectsShowingMesh(const GFXMesh* mesh);

    // Kinds: an object is selected when its type mask shares a bit with
    // kind; kind 0 selects the objects without attributes, Object::kTypeAll
    // every object.
    static bool IsObjectOfKind(const Object* object, uint32_t kind);
    bool HasObjectOfKind(uint32_t kind) const;
    // Selected objects that are never saved: flagged transient or runtime.
    uint32_t GetUnsavedObjectCount(uint32_t kind) const;
    // Selected objects the scene file stores as records: not transient, not
    // runtime, without a parent.
    uint32_t GetSavedObjectCount(uint32_t kind) const;
    // Calls visit(object) for every selected object, in identifier order.
    template <typename Visit>
    void ForEachObjectOfKind(uint32_t kind, Visit visit) const;

    // Re-files a registered object in the per-kind lists; every change of an
    // object's attributes or controllers calls it. Others are ignored. False,
    // after an error, when a list could not take the object.
    bool UpdateObjectFastAccess(Object* object);
    void RemoveObjectFastAccess(const Object* object);
    void ClearObjectFastAccess();
    // List list (FastAccessList) in identifier order.
    const ObjectTable& GetFastAccessList(uint32_t list) const { return m_fastAccess[list]; }

    // Places every object in its sector, in identifier order.
    void UpdateObjectSectors();

    // Tags ------------------------------------------------------------------

    // One tag per object; the first one holds a reference, a second one
    // replaces it. False for a tag naming another object (with a warning),
    // an unknown identifier or a table that cannot grow.
    bool SetObjectTag(const String& tag, uint32_t objectID);
    // Releases the reference of the tag; an unknown tag does nothing.
    void RemoveObjectTag(const String& tag);
    void RemoveAllObjectTags();
    // Null for an unknown tag / an untagged object.
    Object* GetTaggedObject(const String& tag) const;
    const String* GetObjectTag(const Object* object) const;
    // In tag order.
    uint32_t GetTaggedObjectCount() const { return m_tags.GetCount(); }
    Object* GetTaggedObjectAt(uint32_t index) const { return m_tags.GetValueAt(index); }
    const String& GetTaggedObjectTagAt(uint32_t index) const { return m_tags.GetKeyAt(index); }

    // Users -----------------------------------------------------------------

    // The identifiers of the users in the scene, each its own value.
    UserTable& GetUsers() { return m_users; }
    void AddUser(uint32_t userID) { m_users.Add(userID, userID); }
    void RemoveUser(uint32_t userID) { m_users.Remove(userID); }
    void RemoveAllUsers() { m_users.RemoveAll(); }
    uint32_t GetUserCount() const { return m_users.GetCount(); }
    uint32_t GetUserAt(uint32_t index) const { return m_users.GetKeyAt(index); }

    // Activation zones ------------------------------------------------------

    // A new enabled zone; false when the name is taken.
    bool CreateActivationZone(const String& name, const Vector3& min, const Vector3& max);
    // Unknown names are ignored by the setters.
    void SetActivationZoneExtents(const String& name, const Vector3& min, const Vector3& max);
    void EnableActivationZone(const String& name, bool enable);
    bool IsActivationZoneEnabled(const String& name) const;
    void DestroyActivationZone(const String& name);
    void DestroyAllActivationZones() { m_activationZones.RemoveAll(); }
    uint32_t GetActivationZoneCount() const { return m_activationZones.GetCount(); }
    // In name order: shorter names first, equal lengths by their bytes.
    const String& GetActivationZoneNameAt(uint32_t index) const { return m_activationZones.GetKeyAt(index); }
    // Whether the object's world box meets an enabled zone, faces touching included.
    bool IsInActivationZone(const Object* object) const;

    // Frame -----------------------------------------------------------------

    // The frame number that skips the once-per-frame guard.
    enum : uint32_t { kAnyFrame = 0xFFFFFFFF };

    // The game's object messages parked while the scene is paused.
    Buffer& GetParkedMessages() { return m_parkedMessages; }
    bool IsPaused() const { return (m_flags & kFlagPaused) != 0; }
    // Pausing marks the scene paused with its messages not yet parked (a
    // paused scene stays as it is); resuming clears both and gives the parked
    // messages back to the current game's message queue, with their
    // remaining delays.
    void SetPaused(bool paused);
    // The paused scene's part of its update: once after a pause, the current
    // game's messages addressed to this scene's objects are parked here
    // (whatever the queue answers); messages for other scenes stay queued.
    void ParkMessagesIfPaused();

    // The scene's frame (SceneUpdate.cpp): the dynamics step, the activation
    // walk around the active camera and the per-frame work of the active
    // objects, the camera's own work, the colour grading fade, the sensor
    // pass and the ocean; the music also while paused. Runs once per frame
    // number (kAnyFrame always runs), however many users share the scene;
    // an unload or reinit forgets the last one. Nothing once the engine stops.
    void Update(float dt, uint32_t frameNumber);
    // Objects that took part in the last walk's sensor test, one reference
    // each until the next walk (sorted by the sensor pass).
    uint32_t GetSensorCandidateCount() const { return m_sensorCandidates.GetCount(); }
    Object* GetSensorCandidateAt(uint32_t index) const { return m_sensorCandidates[index]; }

    // Sensors (SceneSensors.cpp) -------------------------------------------------

    enum SensorContactState : int8_t
    {
        kSensorContactPending = 1, // touched last pass, not found yet in this one
        kSensorContactContinues = 2,
        kSensorContactBegins = 3
    };
    // (object id, sensor ID) of both sides: the half of the smaller id high.
    typedef IntegerHashTable128<int8_t, kMemCategoryMisc> SensorContactTable;

    // Turns the overlaps of the candidates' sensors into the AI events
    // "onSensorCollisionBegin", "onSensorCollision" and
    // "onSensorCollisionEnd" (queued). Nothing without a current game with
    // a message manager: contacts then neither continue nor end.
    void UpdateSensors();
    const SensorContactTable& GetSensorContacts() const { return m_sensorContacts; }
    // The key of the contact of object idA's sensor sensorA with object
    // idB's sensor sensorB, whichever comes first.
    static uint128 MakeSensorContactKey(uint32_t idA, uint8_t sensorA, uint32_t idB, uint8_t sensorB);
    // The nearest active sensor of kind 2 that the segment enters: true with
    // the object, the squared distance from the origin (0 from inside a
    // sphere) and the sensor's ID; false with a null object when none.
    bool RayCastFirstSensor(const Ray3& ray, Object*& hitObject, float& hitDistance, uint8_t& hitSensorID);
    // Only sensors of that ID; IDs above 255 match none.
    bool RayCastFirstSensorWithID(const Ray3& ray, Object*& hitObject, float& hitDistance, uint32_t sensorID);
    // Only sensors with minID <= ID <= maxID.
    bool RayCastFirstSensorWithIDInRange(const Ray3& ray, Object*& hitObject, float& hitDistance,
                                         uint8_t& hitSensorID, uint32_t minID, uint32_t maxID);

    // Preloading (ScenePreloading.cpp) ---------------------------------------

    typedef Array<String, kMemCategoryMisc> StringList;

    // Starts reading the scene file in the background; the models named are
    // scanned for the resources they use and kept by the load. filesPerFrame
    // 0 means 1. False, with a warning, for a loaded scene, a scene already
    // preloading or an empty name; false when the file had to be read at
    // once and could not be.
    bool Preload(const StringList* modelNames, uint32_t filesPerFrame);
    // One step, once per game frame: 0 to 1 while preloading, 1 when done,
    // -1 when it failed (and was stopped).
    float UpdatePreloading();
    // 1 for a loaded scene; -1 after a preload that failed, until the next
    // one; 0 while the file or models are pending; 1 with nothing left to
    // create; else the share of resources created, within [0.01, 0.99].
    float GetPreloadingProgress() const;
    // Releases what preloading holds (the kept models too with
    // releaseModels) and closes the scene file.
    void StopPreloading(bool releaseModels);
    // Whether StopPreloading ran since the scene was made.
    bool WasPreloadingStopped() const { return m_preloadingStopped; }
    // True when the resource's file is ready for the factory (or will never
    // be); otherwise asks the file manager for it and answers false.
    bool RequestResourceFile(const ResourceRef& resource);
    // Reads the scene file's referenced-resource section (version 24 on)
    // into the queue, the file position kept. False when the section cannot
    // be read.
    bool ReadReferencedResources(File& file, uint8_t version);
    // "Preloading statistics:" per resource type, when preloading sorted its
    // queue (the load logs it).
    void LogPreloadingStatistics() const;
    // Takes a reference on each model named for keeping (the load calls it).
    void KeepPreloadedModels();
    const ResourceRefList& GetPreloadQueue() const { return m_preloadQueue; }
    const ResourceRefList& GetPreloadsInFlight() const { return m_preloadsInFlight; }
    uint32_t GetPreloadedResourceCount() const { return m_preloadedResources.GetCount(); }
    Resource* GetPreloadedResourceAt(uint32_t index) const { return m_preloadedResources[index]; }
    uint32_t GetKeptModelCount() const { return m_keptModels.GetCount(); }
    uint32_t GetFilesPerFrame() const { return m_filesPerFrame; }
    // The model names the last preload was asked to keep.
    const StringList& GetModelsToKeep() const { return m_modelsToKeep; }

    // Retains the new camera, releases the old one and brings the distance
    // fades to their ends for the new camera. The same camera does nothing.
    void SetActiveCamera(Object* camera);
    Object* GetActiveCamera() const { return m_activeCamera; }
    // Lands every fading object's distance fade at its end value for the
    // active camera's position; nothing without a camera.
    void ApplyCameraDistanceFades();
    // The cameras of the users viewing the scene in this frame's drawing,
    // the viewing user's first; each retained until the list is emptied.
    void RemoveAllViewCameras();
    void AddViewCamera(Object* camera);
    uint32_t GetViewCameraCount() const { return m_viewCameras.GetCount(); }
    const Array<Object*, kMemCategoryObjects>& GetViewCameras() const { return m_viewCameras; }
    Object* GetViewCameraAt(uint32_t index) const { return m_viewCameras[index]; }

    // Scene file --------------------------------------------------------------

    // Where the scene named name is read from: home folder + the folder part
    // of name + "Scenes/" + the rest + ".scn".
    static String GetSceneFilePath(const String& name);
    // Opens the scene file and checks its tag (the tag kind is kept) and
    // version. False for an empty name or a missing file (silently) or a bad
    // tag (warned; the file is closed again). A newer version is warned
    // about and read as the current one.
    bool OpenSceneFile(File& file, uint8_t& version);
    // Unloads, reads the scene file and settles the scene (see SceneFile.cpp).
    // False when the file cannot be opened or the engine stops; a file cut
    // short keeps what precedes the cut, with a warning.
    bool Load(bool flag);
    // Reads the body of an opened file; false when it was cut short or
    // malformed (what was read before stays).
    bool LoadContent(File& file, uint8_t version);
    // Writes the scene at the current version; an empty path writes the
    // default location (home folder + "Scenes/" + name + ".scn"). The file is
    // written aside and renamed over the old one once complete.
    bool Save(const String& path);
    bool SaveContent(File& file);
    // Walks the identifier table; a stored identifier that differs from its
    // key is set right with repair, else reported. False only for a
    // difference left unrepaired.
    bool CheckIntegrity(bool repair);
    // Appends (type, name) for what the selected objects and the render
    // settings use; true when anything was added.
    bool CollectReferencedResources(uint32_t kind, uint32_t resourceType, ResourceRefList& list, bool onlyFlagged,
                                    bool skipModelResources, bool skipTerrain) const;
    // 3 "RkX", 2 "RkI", 1 "RkP": written back at the next save.
    uint8_t GetFileTagKind() const { return m_fileTagKind; }
    void SetFileTagKind(uint8_t kind) { m_fileTagKind = kind; }
    // The bytes of a section kept as read (only the lightmaps are); empty
    // when none was read.
    const Buffer& GetKeptSection(uint32_t section) const { return m_keptSections[section]; }
    bool HasKeptSection(uint32_t section) const { return m_hasKeptSection[section]; }

    // Ocean (SceneOcean.cpp, SceneOceanSurface.cpp) ----------------------------

    // Destroys the ocean (keeping its foam map), then builds one of N x N
    // vertices that follows the camera. False, with no ocean, for N 0 or not
    // a power of two, for sizes beyond the allocator's, and when any part
    // cannot be made (all that was made is undone). The grid is evaluated
    // once here. Main thread.
    bool CreateOcean(uint16_t gridSize, float unitSize, float wavesTiling);
    // The largest grid CreateOcean builds (0: every size the format allows,
    // the default). A 16384 grid is valid but takes minutes to build, which
    // a fuzzer cannot wait for. Main thread, before scenes load.
    static void SetOceanGridSizeLimit(uint32_t gridSize);
    // Destroys all but the settings, after taking back a grid job that has
    // not started or waiting for one under evaluation. keepFoam: the foam
    // map stays and is returned (no reference added); else it is released
    // and null returned.
    GFXTexture* DestroyOcean(bool keepFoam);
    bool HasOcean() const { return m_ocean.meshInstance != nullptr; }
    // The block as the renderer and the script getters read it.
    const SceneOcean& GetOcean() const { return m_ocean; }
    // One grid evaluation: h(t), the normalised heights and the normal map;
    // clears the pending flag. On the updater thread while a job is pending.
    void ComputeOceanGrid();
    // The frame's step: moves the ocean with the active camera, places the
    // reflector, advances the time and, once the last grid is done, copies
    // it into the mesh and queues the next.
    void UpdateOcean(float dt);
    // The ocean surface at (x, z): the mean height plus the interpolated
    // vertex height inside the grid, the mean height outside (the edge
    // itself is outside) or without an ocean.
    float GetOceanHeight(float x, float z);
    // The interpolated vertex normal inside the grid (not normalised);
    // (0, 1, 0) outside or without normals.
    Vector3 GetOceanNormal(float x, float z);
    // The ocean section of the scene file; Load is false only when the
    // section cannot be opened, and creates the ocean when the file had one.
    bool LoadOcean(File& file, uint8_t version);
    bool SaveOcean(File& file) const;
    // The hand-over flag between the main thread and the updater.
    void SetOceanGridJobPending(bool pending);
    bool IsOceanGridJobPending() const;

    // Setters of the script's ocean settings.
    // Stored when it differs; below 1e-6 in magnitude the mesh lies flat.
    void SetOceanWavesAmplitude(float amplitude);
    void SetOceanWavesMeanHeight(float height) { m_ocean.center.y = height; }
    void SetOceanWavesFrequency(float frequency) { m_ocean.wavesFrequency = frequency; }
    // Also the reflector's refraction fog; the colour is kept opaque.
    void SetOceanUnderwaterFogDensity(float density);
    void SetOceanUnderwaterFogColor(GFXColor color);
    // Only while the reflector exists: red, green and blue, or the factor
    // (clamped to [0, 1]) in the low byte; also the reflection's clear colour.
    void SetOceanSurfaceColor(GFXColor color);
    void SetOceanSurfaceColorFactor(float factor);
    // Only while the ocean exists.
    void SetOceanSurfaceColorMaxDistance(float distance);
    // The texture of the name, relative to the resource loading path; an
    // empty name gives none. False, with a warning and the old map kept,
    // when it cannot be loaded.
    bool SetOceanFoamTexture(const String& name);
    // Holds one reference; null empties the slot, the same texture again
    // does nothing. Either way the name of a foam map the file named but
    // could not load is forgotten: the map chosen now is the one saved.
    void SetOceanFoamMap(GFXTexture* texture);
    void SetOceanFoamMapTiling(float tiling) { m_ocean.foamMapTiling = tiling; }
    void SetOceanNormalMapTiling(float tiling) { m_ocean.normalMapTiling = tiling; }
    void SetOceanReflectorBias(float bias) { m_ocean.reflectorBias = bias; }
    void SetOceanReflectionNoiseScale(float scale) { m_ocean.reflectionNoiseScale = scale; }
    void SetOceanRefractionNoiseScale(float scale) { m_ocean.refractionNoiseScale = scale; }
    void SetOceanFresnelPower(float power) { m_ocean.fresnelPower = power; }
    void SetOceanFresnelBias(float bias) { m_ocean.fresnelBias = bias; }
    void SetOceanReflectedObjectsMaxSurfaceDistance(float distance)
    {
        m_ocean.reflectedObjectsMaxSurfaceDistance = distance;
    }
    // Clamped to [0, 32].
    void SetOceanDepthAttenuationFactor(float factor);
    void SetOceanFoamMapScrollingSpeed(const Vector2& speed) { m_ocean.foamMapScrollingSpeed = speed; }
    void SetOceanNormalMapScrollingSpeed(const Vector2& speed) { m_ocean.normalMapScrollingSpeed = speed; }
    // On: the reflector loses its refraction map and the renderer refracts
    // the frame buffer. Off: a new refraction map when the device has programs.
    void SetOceanUseFramebufferAsRefractionMap(bool on);

    // Render settings -------------------------------------------------------

    // Fields without a setter below are written here directly.
    SceneRenderSettings& GetRenderSettings() { return m_settings; }
    const SceneRenderSettings& GetRenderSettings() const { return m_settings; }

    // What particle steps ask of the scene (SceneParticles.cpp): the
    // dynamics manager's colliders, under its collider mutex, and the
    // terrain's heights.
    GFXColor GetAmbientColor() const override;
    float GetParticleFrameTimeFactor() const override;
    bool HasColliders() const override;
    Mutex* GetDynamicsMutex() override;
    bool RayCastAnyCollider(const Vector3& origin, const Vector3& direction, float length, Vector3& normal) override;
    bool HasTerrain() const override;
    bool GetTerrainHeightAndNormal(float x, float z, float& height, Vector3& normal) const override;

    // Each clamps to its range: bloom intensity [0, 3]; contrast [-1, 100];
    // gamma [0, 100]; occlusion intensity [0, 8], distance [0, 100]; colour
    // grading fade time [0, 8] seconds; the others [0, 1] except the colour
    // levels [0, 2]. NaN stores the lower bound.
    void SetBloomIntensity(float value);
    void SetBloomThreshold(float value);
    void SetBloomColoring(float value);
    void SetBloomMotionBlurFactor(float value);
    void SetColorLevelsFactor(float value);
    void SetColorLevelsRed(float value);
    void SetColorLevelsGreen(float value);
    void SetColorLevelsBlue(float value);
    void SetColorSaturationFactor(float value);
    void SetColorSaturationRed(float value);
    void SetColorSaturationGreen(float value);
    void SetColorSaturationBlue(float value);
    void SetColorGradingIntensity(float value);
    void SetColorGradingFadeTime(float seconds);
    void SetColorContrast(float value);
    void SetGammaCorrection(float value);
    void SetMonochromeFilterFactor(float value);
    void SetMonochromeFilterRed(float value);
    void SetMonochromeFilterGreen(float value);
    void SetMonochromeFilterBlue(float value);
    void SetAmbientOcclusionIntensity(float value);
    void SetAmbientOcclusionDistance(float value);
    // Snaps to 8 (below 12), 16 (below 20), 24 (below 28) or 32.
    void SetAmbientOcclusionSampleCount(float value);
    void SetAmbientOcclusionDepthBias(float value);
    void SetAmbientOcclusionColorRed(float value);
    void SetAmbientOcclusionColorGreen(float value);
    void SetAmbientOcclusionColorBlue(float value);

    // Stored unchanged.
    void SetColorGradingFilteringMode(uint8_t mode) { m_settings.colorGradingFilteringMode = mode; }
    void SetSkyBoxColor(GFXColor color) { m_settings.skyBoxColor = color; }
    void SetBackgroundTextureUVOffset(const Vector2& offset) { m_settings.backgroundTextureUVOffset = offset; }
    void SetBackgroundTextureUVScale(const Vector2& scale) { m_settings.backgroundTextureUVScale = scale; }
    void SetBackgroundTextureAddressingModeU(uint8_t mode) { m_settings.backgroundTextureAddressingModeU = mode; }
    void SetBackgroundTextureAddressingModeV(uint8_t mode) { m_settings.backgroundTextureAddressingModeV = mode; }
    void SetBackgroundTextureFilteringMode(uint8_t mode) { m_settings.backgroundTextureFilteringMode = mode; }

    // Each slot holds one reference; null empties it, the same resource
    // again does nothing.
    void SetBackgroundTexture(GFXTexture* texture);
    void SetBackgroundPixelMap(GFXPixelMap* pixelMap);
    void SetSkyBoxRightFaceMap(GFXTexture* texture) { SetSkyBoxFaceMap(kSkyBoxRight, texture); }
    void SetSkyBoxLeftFaceMap(GFXTexture* texture) { SetSkyBoxFaceMap(kSkyBoxLeft, texture); }
    void SetSkyBoxTopFaceMap(GFXTexture* texture) { SetSkyBoxFaceMap(kSkyBoxTop, texture); }
    void SetSkyBoxBottomFaceMap(GFXTexture* texture) { SetSkyBoxFaceMap(kSkyBoxBottom, texture); }
    void SetSkyBoxBackFaceMap(GFXTexture* texture) { SetSkyBoxFaceMap(kSkyBoxBack, texture); }
    void SetSkyBoxFrontFaceMap(GFXTexture* texture) { SetSkyBoxFaceMap(kSkyBoxFront, texture); }
    // The current lookup texture becomes the previous one and the fade
    // restarts; only volume textures (or null) are taken, others are refused
    // with a warning.
    void SetColorGradingTexture(GFXTexture* texture);

    GFXTexture* GetBackgroundTexture() const { return m_backgroundTexture; }
    GFXPixelMap* GetBackgroundPixelMap() const { return m_backgroundPixelMap; }
    // face is a SkyBoxFace; null past the last.
    GFXTexture* GetSkyBoxFaceMap(uint32_t face) const { return face < kSkyBoxFaceCount ? m_skyBoxMaps[face] : nullptr; }
    GFXTexture* GetColorGradingTexture() const { return m_colorGradingTexture; }
    GFXTexture* GetPreviousColorGradingTexture() const { return m_previousColorGradingTexture; }

    // A resource name as the scene's own sections store it: without an
    // import prefix and relative to the scene's folder.
    String GetStoredRenderResourceName(const String& name) const;

private:
    struct RegistrationJournal;
    struct ObjectListReader;

    // The sections of the file, in file order (SceneFile*.cpp).
    bool ReadRenderSections(File& file, uint8_t version);
    void ReadBackground(File& file, uint8_t version);
    void ReadSkyBox(File& file);
    bool ReadObjectEntry(File& file, ObjectListReader& reader);
    bool ReadObjectList(File& file, ObjectListReader& reader, bool bounded);
    void RenumberSetAsideObjects(ObjectListReader& reader);
    bool ReadObjectSection(File& file, ObjectListReader& reader);
    bool ReadOldObjectLists(File& file, ObjectListReader& reader);
    bool ReadTags(File& file, const ObjectListReader& reader);
    bool ReadKeptSection(File& file, uint32_t section, uint8_t version);
    void WriteRenderSections(File& file) const;
    void WriteKeptSection(File& file, uint32_t section) const;
    // The scene texture of a stored name, relative to the resource loading
    // path; one reference for the caller, null when it cannot be had.
    static GFXTexture* LoadSceneTexture(const String& name);
    // Appends (type, name) under the referenced-resource rules.
    static bool CollectSceneResource(const Resource* resource, uint32_t type, uint32_t resourceType,
                                     ResourceRefList& list, bool onlyFlagged);
    // The ocean's parts (SceneOcean.cpp, SceneOceanSurface.cpp).
    static bool OceanDeviceHasPrograms();
    bool CreateOceanSpectrum();
    bool CreateOceanMesh(uint8_t format);
    bool FillOceanVertices(GFXVertexBuffer* buffer) const;
    bool FillOceanIndices(GFXIndexBuffer* buffer) const;
    bool CreateOceanReflector(bool programs);
    bool AttachOceanRefractionMap();
    bool CreateOceanNormalMap();
    // False when a grid under evaluation outlasted the wait.
    bool WaitForOceanGridJob();
    void AbandonOceanGrids();
    GFXVertexBuffer* GetOceanVertexBuffer() const;
    void PlaceOceanReflector(Object* camera, const Vector3& eye);
    void WriteOceanHeights(GFXVertexBuffer* buffer, const Vector3& eye) const;
    void WriteOceanNormals(GFXVertexBuffer* buffer) const;
    void WriteOceanColors(GFXVertexBuffer* buffer, const Vector3& eye) const;
    void FlattenOcean();
    // Bilinear over the vertices: heights (y) or normals; false outside.
    bool SampleOceanGrid(float x, float z, bool normals, Vector3& out);
    bool CollectOceanResources(uint32_t resourceType, ResourceRefList& list, bool onlyFlagged) const;
    bool WriteObjects(File& file) const;
    // Forgets the kept sections and the names of what could not be loaded.
    void ForgetFileContent();

    bool RegisterObject(Object* object, bool newID, RegistrationJournal& journal);
    // The counter's value, or once the counter has left the scene range the
    // lowest identifier not in use: a runtime identifier is never saved.
    uint32_t TakeNewObjectID();
    void UndoRegistrations(RegistrationJournal& journal);
    // Out of the identifier table and the lists; the caller drops the scene link.
    void UnfileObject(Object* object);
    void SetSkyBoxFaceMap(uint32_t face, GFXTexture* texture);
    // The background and sky box slots.
    void ReleaseRenderResources();
    void ReleaseColorGradingTextures();
    void DeleteManagers();
    typedef Array<Object*, kMemCategoryObjects> ObjectList;
    // Appends the active objects, one reference each, which the caller releases.
    void HoldActiveObjects(ObjectList& active) const;
    // Appends every object in identifier order, one reference each.
    void HoldAllObjects(ObjectList& held) const;
    // The activation walk over held objects (released as it goes), with or
    // without a camera (SceneUpdate.cpp).
    void WalkObjects(ObjectList& held, Object* camera, float dt);
    struct Walk;
    // The walk from walk.next on under one AI batch: true when it reached
    // the end, false after an error (the object it was in is finished and
    // released, and the walk goes on at walk.next).
    bool WalkObjectsBatched(Walk& walk);
    // One held object's step, its release aside; batched marks the object
    // for the AI batch while its frame runs.
    void WalkObject(Object* object, Object* camera, const Vector3& eye, float dt, bool batched);
    void UpdateObjectActivation(Object* object, Object* camera, const Vector3& eye, float dt);
    // object carries sensors: the walk tests the type bit before the call.
    void AddSensorCandidate(Object* object);
    void ReleaseSensorCandidates();
    void RunCameraFrame(Object* camera, float dt);
    // The sensor pass's pair test and the event pass (SceneSensors.cpp).
    void TestSensorPair(Object* p, Object* q);
    void SendSensorEvents();
    bool RayCastFirstSensorFiltered(const Ray3& ray, Object*& hitObject, float& hitDistance, uint8_t* hitSensorID,
                                    uint32_t minID, uint32_t maxID);
    // Preloading steps (ScenePreloading.cpp).
    float UpdatePreloadingSceneFile();
    float UpdatePreloadingModels();
    void UpdatePreloadingResources();
    void CreatePreloadedResources();
    void RequestPreloadFiles();
    void RemoveFirstPreloadInFlight();

    String m_name;
    uint32_t m_id = 0;
    uint32_t m_nextObjectID = 1;
    Object* m_activeCamera = nullptr;
    ObjectTable m_objects;
    // Tag -> object, and the object's identifier -> its tag: the same pairs.
    StringHashTable<Object*, kMemCategoryObjects> m_tags;
    IntegerHashTable<String, kMemCategoryObjects> m_objectTags;
    UserTable m_users;
    StringHashTable<ActivationZone, kMemCategoryNone> m_activationZones;
    ObjectTable m_fastAccess[kFastAccessListCount];
    SceneNavigationManager* m_navigationManager = nullptr;
    SceneSectorManager* m_sectorManager = nullptr;
    SceneMusicManager* m_musicManager = nullptr;
    SceneDynamicsManager* m_dynamicsManager = nullptr;
    SceneLightmapManager* m_lightmapManager = nullptr;
    Terrain* m_terrain = nullptr;
    SceneOcean m_ocean;
    // A foam map the file named but that could not be loaded: written back.
    String m_missingOceanFoamName;
    SceneRenderSettings m_settings;
    GFXTexture* m_colorGradingTexture = nullptr;
    GFXTexture* m_previousColorGradingTexture = nullptr;
    GFXTexture* m_skyBoxMaps[kSkyBoxFaceCount] = {};
    GFXPixelMap* m_backgroundPixelMap = nullptr;
    GFXTexture* m_backgroundTexture = nullptr;
    uint32_t m_flags = 0;
    uint8_t m_fileTagKind = 3;
    // Open from OpenSceneFile until the load (or preloading) closes it.
    File m_sceneFile;
    uint8_t m_sceneFileVersion = 0;
    Buffer m_keptSections[kKeptSectionCount];
    bool m_hasKeptSection[kKeptSectionCount] = {};
    // The load being read warned about its content (no automatic rewrite).
    bool m_loadWarned = false;
    // Textures named by the file that could not be loaded: written back as
    // they were, so that one missing file does not drop the reference.
    String m_missingBackgroundTextureName;
    String m_missingSkyBoxFaceNames[kSkyBoxFaceCount];
    bool m_preloadingStopped = false;
    Buffer m_parkedMessages;
    ObjectList m_viewCameras;
    uint32_t m_lastUpdateFrame = kAnyFrame;
    // The objects of the frame's walk, kept from frame to frame so that the
    // walk allocates nothing once grown; an update started during the walk
    // gathers into an array of its own.
    ObjectList m_walk;
    bool m_walking = false;
    // Held, so that an object a script removes during the walk stays valid
    // until the sensor pass has looked at it.
    ObjectList m_sensorCandidates;
    SensorContactTable m_sensorContacts;

    // Preloading state: the scene file while it is read in the background
    // (its path set), the models to scan, then the resources to create.
    String m_preloadPath;
    uint32_t m_filesPerFrame = 1;
    bool m_preloadSorted = false;
    // The game reads the progress, not the failed step: it must not see 1.
    bool m_preloadFailed = false;
    float m_preloadSeconds[kResourceTypeCount] = {};
    uint32_t m_preloadCounts[kResourceTypeCount] = {};
    ResourceRefList m_preloadQueue;
    ResourceRefList m_preloadsInFlight;
    Array<Resource*, kMemCategoryMisc> m_preloadedResources;
    StringList m_modelsToScan;
    StringList m_modelsToKeep;
    Array<ObjectModel*, kMemCategoryMisc> m_keptModels;
};

template <typename Visit>
void Scene::ForEachObjectOfKind(uint32_t kind, Visit visit) const
{
    // A single type bit has its own list.
    const bool singleType = kind != 0 && (kind & (kind - 1)) == 0 && kind < (1u << kFastAccessAIController);
    const ObjectTable& table = singleType ? m_fastAccess[__builtin_ctz(kind)] : m_objects;
    for (uint32_t i = 0; i < table.GetCount(); ++i)
    {
        Object* object = table.GetValueAt(i);
        if (singleType || IsObjectOfKind(object, kind))
            visit(object);
    }
}

} // namespace EngineCore
} // namespace Orrery
