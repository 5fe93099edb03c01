// The sections of the scene file, read and written in file order: settings,
// objects, camera, tags, and the sections of the managers; the lightmaps
// are also kept as bytes, since their manager keeps no pixels once uploaded.
#include "Scene.h"
#include "SceneLightmapManager.h"
#include "SceneMusicManager.h"
#include "SceneSectorManager.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "SceneNavigationManager.h"
#include "EngineCore/Kernel/ContentDamage.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
// First version that carries each section.
enum SceneSectionGate : uint8_t
{
    // A section is present when the file's version is at least its gate: a version 16 file has
    // lightmaps but no colour levels. Saving writes all these sections without looking at a gate,
    // so kSceneFileVersion has to be 42 or more, and a new section needs a gate above the versions
    // already written.
    kGateAmbientColor = 2,
    kGateBackground = 3,
    kGateShadowAmbient = 4,
    kGateActiveCamera = 6,
    kGateObjectSection = 7,
    kGateNavigation = 8,
    kGateMusic = 9,
    kGateQuality = 10,
    kGateTags = 12,
    kGateBloom = 13,
    kGateLightmaps = 16,
    kGateColorLevels = 17,
    kGateTerrain = 18,
    kGateSkyBox = 19,
    kGateMonochrome = 20,
    kGateSectors = 22,
    kGateReferencedResources = 24,
    kGateOcclusion = 29,
    kGateOcean = 31,
    kGateContrast = 32,
    kGateGamma = 42
};
// Files below version 7 hold this many object lists one after the other, in place of the single
// object section.
const uint32_t kOldObjectListCount = 7;
// Written when the scene has no active camera. An object whose record stores this value as its
// identifier is therefore not registered under it but set aside to get another.
const uint32_t kNoActiveCamera = 0xFFFFFFFF;
// WriteObjects leaves out objects whose identifier has this bit, and RenumberSetAsideObjects keeps
// the next free identifier below it.
const uint32_t kNegativeIDBit = 0x80000000;
// The smallest stored object entry (an empty section) and tag (empty text, id).
const uint32_t kSmallestObjectEntry = 4;
const uint32_t kSmallestTag = 8;

// The navigation payload goes to the scene's mesh; one cut short leaves the
// mesh empty while the rest of the file is read on.
bool ReadSceneNavigation(File& file, SceneNavigationManager* manager)
{
    FileReadSection in(file);
    if (!in.IsOpened())
        return false;
    // The result of Load does not reach the caller: false from this function means only that the
    // section itself could not be opened.
    if (in.HasContent() && manager)
        manager->Load(file);
    return true;
}

// Without a manager a payload with three zero counts is written, so that the section is still
// there and the ones after it keep their place.
void WriteSceneNavigation(File& file, const SceneNavigationManager* manager)
{
    FileWriteSection out(file);
    if (manager)
    {
        manager->Save(file);
        return;
    }
    file.WriteUInt8(SceneNavigationManager::kPayloadVersion).WriteFloat(1.0f);
    file.WriteUInt32(0).WriteUInt32(0).WriteUInt32(0);
}

// Limits a value to low..high, both included: with 0 and 1, 1.7 gives 1 and -0.2 gives 0.
float ClampSceneValue(float value, float low, float high)
{
    return value < low ? low : (value > high ? high : value);
}

void ReadFloats(File& file, float* values, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        file.ReadFloat(values[i]);
}

void WriteFloats(File& file, const float* values, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        file.WriteFloat(values[i]);
}

// The sky box faces in the order the file stores them.
const uint32_t kStoredSkyBoxFaces[Scene::kSkyBoxFaceCount] = {Scene::kSkyBoxLeft,  Scene::kSkyBoxBottom,
                                                              Scene::kSkyBoxFront, Scene::kSkyBoxRight,
                                                              Scene::kSkyBoxTop,   Scene::kSkyBoxBack};
// The order of the sky box in the referenced resources.
const uint32_t kCollectedSkyBoxFaces[Scene::kSkyBoxFaceCount] = {Scene::kSkyBoxLeft, Scene::kSkyBoxRight,
                                                                 Scene::kSkyBoxBottom, Scene::kSkyBoxTop,
                                                                 Scene::kSkyBoxFront, Scene::kSkyBoxBack};

// An object of a set-aside record and the identifier its record stores.
struct SceneStoredID
{
    // Borrowed: the reference is held by the set-aside list or, for a child, through its group.
    Object* object;
    // The identifier at the time of collecting, compared with GetID() after registration to see
    // whether it changed.
    uint32_t stored;
};
typedef Array<SceneStoredID, kMemCategoryObjects> SceneStoredIDList;

// The object and its group's children, depth first, as the record holds them.
void CollectSceneStoredIDs(Object* object, SceneStoredIDList& out)
{
    // The parent is added before its children, and each child brings its own subtree: a group 5
    // holding 6 and 7, with 8 under 6, gives 5, 6, 8, 7.
    out.Add(SceneStoredID{object, object->GetID()});
    if (ObjectGroupAttributes* group = object->GetGroupAttributes())
    {
        for (uint32_t i = 0; i < group->GetChildCount(); ++i)
        {
            if (Object* child = group->GetChildAt(i))
                CollectSceneStoredIDs(child, out);
        }
    }
}

} // namespace

// Returns a texture with a reference the caller must release, or null. The name is looked up under
// the current resource loading path, so it depends on the folder LoadContent pushes. The factory
// can hand back a resource of another type, and that one is released here instead of being cast.
GFXTexture* Scene::LoadSceneTexture(const String& name)
{
    Kernel* kernel = Kernel::GetInstance();
    ResourceFactory* factory = kernel->GetResourceFactory();
    if (!factory)
        return nullptr;
    String path(kernel->GetResourceLoadingPath());
    path += name;
    Resource* resource = factory->GetResource(kResourceTypeTexture, path, String(), false);
    if (resource && resource->GetType() != kResourceTypeTexture)
    {
        resource->Release();
        return nullptr;
    }
    return static_cast<GFXTexture*>(resource);
}

// The argument type says what the resource is, while resourceType is the filter, where
// kResourceTypeAll lets everything through. A null resource gives false, so callers can pass
// members that are not set. With onlyFlagged, unmodified resources are left out.
bool Scene::CollectSceneResource(const Resource* resource, uint32_t type, uint32_t resourceType, ResourceRefList& list,
                                 bool onlyFlagged)
{
    if (!resource || (resourceType != type && resourceType != kResourceTypeAll))
        return false;
    if (onlyFlagged && !resource->IsModified())
        return false;
    return AddUniqueResourceRef(list, static_cast<uint8_t>(type), resource->GetName());
}

// Objects set aside during a list and the identifiers they were given.
struct Scene::ObjectListReader
{
    // One changed identifier: what the file says and what the object carries now.
    struct Renumbered
    {
        uint32_t stored;
        uint32_t given;
    };
    // Each entry keeps the creation reference of an object that could not be registered at once;
    // RenumberSetAsideObjects releases them.
    Array<Object*, kMemCategoryObjects> setAside;
    Array<Renumbered, kMemCategoryObjects> renumbered;
    // Chooses the wording of the renumbering warning and nothing else.
    bool oldLists = false;

    // A stored identifier as the scene now knows it: an object renumbered
    // because it could not keep its identifier is found under its new one.
    uint32_t Map(const Scene& scene, uint32_t stored) const
    {
        // An object that holds the stored identifier wins over a renumbered one. If two records
        // store 12, the first keeps it and the second becomes, say, 58; a tag naming 12 then goes
        // to the first. An identifier nobody knows comes back unchanged, and the caller's
        // FindObject fails on it.
        if (scene.FindObject(stored))
            return stored;
        for (uint32_t i = 0; i < renumbered.GetCount(); ++i)
        {
            if (renumbered[i].stored == stored)
                return renumbered[i].given;
        }
        return stored;
    }
};

// Reads the body in file order and returns false when it is cut or damaged. Each step runs only if
// the one before was whole, because after a failure the cursor no longer marks the start of the
// next section. What was read until then stays in the scene.
bool Scene::LoadContent(File& file, uint8_t version)
{
    Kernel* kernel = Kernel::GetInstance();
    // Texture names in the file leave out the scene's folder, and this puts it back in front of
    // them during the load. There is no return before the matching pop at the end; an early one
    // would leave the path on the kernel's stack for later loads.
    kernel->PushResourceLoadingPath(String::ExtractDirectory(m_name, false, true));
    ObjectListReader reader;
    bool whole = ReadRenderSections(file, version);
    if (whole)
        whole = version >= kGateObjectSection ? ReadObjectSection(file, reader) : ReadOldObjectLists(file, reader);
    if (whole && version >= kGateActiveCamera)
    {
        uint32_t cameraID = kNoActiveCamera;
        file.ReadUInt32(cameraID);
        whole = !file.HasOverrun();
        // Cleared first, so a missing, unknown or unsuitable identifier leaves the scene with no
        // active camera instead of an earlier one.
        SetActiveCamera(nullptr);
        // The identifier goes through Map because the camera may have been renumbered while the
        // objects were read. The type mask is tested afterwards, since a damaged number could name
        // an object that is no camera.
        Object* camera = whole && cameraID != kNoActiveCamera ? FindObject(reader.Map(*this, cameraID)) : nullptr;
        if (camera && (camera->GetTypeMask() & Object::kTypeCamera))
            SetActiveCamera(camera);
    }
    if (whole && version >= kGateTags)
        whole = ReadTags(file, reader);
    if (whole && version >= kGateNavigation)
        whole = ReadSceneNavigation(file, m_navigationManager);
    // The two arrays run in parallel, in file order, and SaveContent writes its tail in the same
    // order. A new entry has to go into both arrays at the same position.
    const uint8_t gates[] = {kGateMusic, kGateLightmaps, kGateTerrain, kGateSectors};
    const uint32_t sections[] = {kKeptMusic, kKeptLightmaps, kKeptTerrain, kKeptSectors};
    for (uint32_t i = 0; i < sizeof(gates) / sizeof(gates[0]) && whole; ++i)
    {
        if (version >= gates[i])
            whole = ReadKeptSection(file, sections[i], version);
    }
    // A section a newer writer appended.
    if (whole && file.GetReadableSize() >= 4)
    {
        // Opening the section and leaving the scope is enough to step over it. Four bytes are the
        // least a section takes, so a shorter rest is left alone.
        FileReadSection trailing(file);
    }
    kernel->PopResourceLoadingPath();
    return whole && !file.HasOverrun();
}

// Reads the settings sections in the order WriteRenderSections writes them. A setting that the
// file's version lacks, or whose section is empty, keeps the value it already has in m_settings.
// Each section is an object whose scope must end before the next one opens, which is why some
// stand in blocks of their own.
bool Scene::ReadRenderSections(File& file, uint8_t version)
{
    SceneRenderSettings& s = m_settings;
    if (version >= kGateReferencedResources)
    {
        // Read by preloading; the loader only skips it.
        FileReadSection resources(file);
    }
    if (version >= kGateQuality)
    {
        FileReadSection section(file);
        if (section.HasContent())
        {
            // The thresholds are stored from index 3 down to 0. Files of versions 10 to 13 hold
            // only the first two, so indexes 1 and 0 keep their values.
            file.ReadFloat(s.qualityThresholds[3]).ReadFloat(s.qualityThresholds[2]);
            if (version > 13)
                file.ReadFloat(s.qualityThresholds[1]).ReadFloat(s.qualityThresholds[0]);
            if (version > 25)
                file.ReadFloat(s.perPixelLightingMinScreenSize)
                    .ReadFloat(s.specularLightingMinScreenSize)
                    .ReadFloat(s.specularLightingFadeScreenSize)
                    .ReadFloat(s.normalMappingMinScreenSize);
            if (version > 26)
                file.ReadFloat(s.normalMappingFadeScreenSize);
            if (version > 27)
                file.ReadFloat(s.dynamicShadowsFadeDistance).ReadFloat(s.dynamicShadowsMaxDistance);
        }
    }
    {
        // Fog has no gate and is expected in files of every version; only its later fields depend
        // on the version. A version 20 file stops after the colour, a version 21 file adds the
        // flags and the height level.
        FileReadSection fog(file);
        if (fog.HasContent())
        {
            file.ReadFloat(s.fogDensity).ReadColor(s.fogColor);
            if (version > 20)
                file.ReadUInt8(s.fogFlags).ReadFloat(s.heightFogLevel);
            if (version > 37)
                file.ReadFloat(s.heightFogDensityFactor).ReadFloat(s.distanceFogStart);
        }
    }
    if (version >= kGateColorLevels)
    {
        {
            // Levels and saturation arrived under one gate but are two sections, so the first has
            // to close before the second opens.
            FileReadSection levels(file);
            if (levels.HasContent())
            {
                file.ReadFloat(s.colorLevelsFactor);
                ReadFloats(file, s.colorLevels, 3);
            }
        }
        FileReadSection saturation(file);
        if (saturation.HasContent())
        {
            file.ReadFloat(s.colorSaturationFactor);
            ReadFloats(file, s.colorSaturation, 3);
        }
    }
    if (version >= kGateContrast)
    {
        // The writer puts three floats here and one is read; the section's size takes the cursor
        // past the other two.
        FileReadSection contrast(file);
        if (contrast.HasContent())
            file.ReadFloat(s.colorContrast);
    }
    if (version >= kGateGamma)
    {
        FileReadSection gamma(file);
        if (gamma.HasContent())
            file.ReadFloat(s.gammaCorrection);
    }
    if (version >= kGateBloom)
    {
        FileReadSection bloom(file);
        if (bloom.HasContent())
        {
            file.ReadFloat(s.bloomIntensity).ReadFloat(s.bloomThreshold).ReadFloat(s.bloomThirdValue);
            if (version > 14)
                file.ReadFloat(s.bloomColoring);
            if (version > 24)
                file.ReadFloat(s.bloomMotionBlurFactor);
            // Applied whether the value came from the file or, up to version 24, was there before.
            s.bloomMotionBlurFactor = ClampSceneValue(s.bloomMotionBlurFactor, 0.0f, 1.0f);
        }
    }
    if (version >= kGateMonochrome)
    {
        FileReadSection monochrome(file);
        if (monochrome.HasContent())
        {
            file.ReadFloat(s.monochromeFilterFactor);
            ReadFloats(file, s.monochromeFilter, 3);
        }
    }
    if (version >= kGateOcclusion)
    {
        {
            FileReadSection occlusion(file);
            // Versions 29 to 40 have this section too, but their content is passed over and the
            // occlusion settings stay as they are.
            if (occlusion.HasContent() && version > 40)
            {
                float v[9] = {};
                // Nine floats in the order WriteRenderSections stores them. They go through a
                // local array because seven are handed to setters and the last two are limited
                // here, so that 12000 becomes 10000.
                ReadFloats(file, v, 9);
                SetAmbientOcclusionIntensity(v[0]);
                SetAmbientOcclusionDistance(v[1]);
                SetAmbientOcclusionSampleCount(v[2]);
                SetAmbientOcclusionDepthBias(v[3]);
                SetAmbientOcclusionColorRed(v[4]);
                SetAmbientOcclusionColorGreen(v[5]);
                SetAmbientOcclusionColorBlue(v[6]);
                s.ambientOcclusionValue8 = ClampSceneValue(v[7], 0.0f, 10000.0f);
                s.ambientOcclusionValue9 = ClampSceneValue(v[8], 0.0f, 10000.0f);
            }
        }
        FileReadSection second(file);
        // Up to version 36 the block has five floats; the entries after them keep their values.
        if (second.HasContent())
            ReadFloats(file, s.secondEffectBlock, version > 36 ? 8 : 5);
    }
    if (version >= kGateAmbientColor)
    {
        FileReadSection ambient(file);
        if (ambient.HasContent())
            file.ReadColor(s.ambientColor);
    }
    if (version >= kGateBackground)
        ReadBackground(file, version);
    if (version >= kGateSkyBox)
        ReadSkyBox(file);
    // A failed ocean ends the reading at once: the shadow section is not tried, and LoadContent
    // skips the objects and all that follows.
    if (version >= kGateOcean && !LoadOcean(file, version))
        return false;
    if (version >= kGateShadowAmbient)
    {
        FileReadSection shadow(file);
        if (shadow.HasContent())
        {
            file.ReadColor(s.shadowAmbientColor);
            if (version > 33)
                file.ReadUInt8(s.shadowFlag);
        }
    }
    return !file.HasOverrun();
}

void Scene::ReadBackground(File& file, uint8_t version)
{
    FileReadSection background(file);
    if (!background.HasContent())
        return;
    String name;
    file.ReadColor(m_settings.backgroundColor);
    // The texture name exists from version 11 and the UV values from version 23. The name stays
    // empty for older files, and the function then ends with the colour alone.
    if (version > 10)
        file.ReadString(name);
    if (version > 22)
        file.ReadVector2(m_settings.backgroundTextureUVOffset).ReadVector2(m_settings.backgroundTextureUVScale);
    if (name.IsEmpty() || file.HasOverrun())
        return;
    GFXTexture* texture = LoadSceneTexture(name);
    if (!texture)
    {
        Log::Warning(kLogCategoryLoadSave, "Could not load texture");
        // The name is remembered so that WriteRenderSections can store it again; otherwise saving
        // a scene whose texture is absent would lose the link for good. The flag keeps an old file
        // from being rewritten after this load.
        m_missingBackgroundTextureName = name;
        m_loadWarned = true;
        return;
    }
    SetBackgroundTexture(texture);
    // Gives back the reference from LoadSceneTexture, once the scene has been handed the texture.
    texture->Release();
}

void Scene::ReadSkyBox(File& file)
{
    FileReadSection skyBox(file);
    if (!skyBox.HasContent())
        return;
    file.ReadColor(m_settings.skyBoxColor);
    for (uint32_t i = 0; i < kSkyBoxFaceCount && !file.HasOverrun(); ++i)
    {
        // Position i in the file is not the face number: the second name stored belongs to the
        // bottom face. The writer goes through the same table.
        const uint32_t face = kStoredSkyBoxFaces[i];
        String name;
        file.ReadString(name);
        // An empty name means a face without a texture. The loop goes on, since the later faces
        // still have their names in the file.
        if (name.IsEmpty() || file.HasOverrun())
            continue;
        GFXTexture* texture = LoadSceneTexture(name);
        if (!texture)
        {
            Log::Warning(kLogCategoryLoadSave, "Could not load skybox texture");
            m_missingSkyBoxFaceNames[face] = name;
            m_loadWarned = true;
            continue;
        }
        SetSkyBoxFaceMap(face, texture);
        texture->Release();
    }
}

// Hands one of the four last sections to its owner; false stops LoadContent from reading those
// after it. An empty section, or an owner that does not exist, counts as success, and leaving the
// scope still moves past the bytes.
bool Scene::ReadKeptSection(File& file, uint32_t section, uint8_t version)
{
    FileReadSection in(file);
    if (!in.IsOpened())
        return false;
    if (section == kKeptMusic)
        return !in.HasContent() || !m_musicManager || m_musicManager->Load(file);
    if (section == kKeptSectors)
        return !in.HasContent() || !m_sectorManager || m_sectorManager->Load(file, version);
    // The terrain is made only when the section has content, so a scene saved without one gets
    // none. If it cannot be made, its bytes are skipped and the load goes on.
    if (section == kKeptTerrain)
        return !in.HasContent() || !CreateTerrain() || m_terrain->Load(file);
    const uint32_t size = file.GetCurrentSectionSize();
    Buffer& kept = m_keptSections[section];
    kept.SetSize(0);
    // The bytes are taken from the cursor without moving it, so the manager can read the same ones
    // below. An empty section also counts as kept and is written back empty. If the bytes cannot
    // be stored the flag stays false, and a save asks the manager instead.
    m_hasKeptSection[section] = size == 0 || kept.AddData(size, file.GetData() + file.GetCursor());
    // The lightmaps go to their manager too; the stored bytes are what a save
    // writes back, as the manager keeps no pixels once uploaded.
    if (section == kKeptLightmaps && size != 0 && m_lightmapManager)
        m_lightmapManager->Load(file);
    return true;
}

// One stored entry; false when its section cannot be placed (the file or
// the object section ends inside it), so that no later entry can be found.
// A damaged record inside a placed section is dropped with a warning, and
// the section's size places the next entry.
bool Scene::ReadObjectEntry(File& file, ObjectListReader& reader)
{
    Object* object = nullptr;
    {
        FileReadSection entry(file);
        if (!entry.IsOpened())
            return false;
        // An empty entry is valid: it makes no object but counts as one entry read.
        if (!entry.HasContent())
            return true;
        // Worked out before the record is read, because the cursor moves with it. With the cursor
        // at 100 and 24 bytes in the section the end is 124; a record that stops at 130 has eaten
        // 6 bytes of its neighbour and is dropped.
        const uint32_t end = file.GetCursor() + file.GetCurrentSectionSize();
        ObjectFactory* factory = Kernel::GetInstance()->GetObjectFactory();
        object = factory ? factory->CreateObject(0, 0) : nullptr;
        if (!object)
            return false;
        // A record that reads past its section took the next entry's bytes.
        if (!object->LoadWithHeader(file) || file.HasOverrun() || file.GetCursor() > end)
        {
            // Not registered half-made.
            object->Release();
            object = nullptr;
        }
    }
    if (!object)
    {
        // Cleared only after the block has closed the entry, so that the overrun of one bad record
        // does not make the next read, or the whole file, look cut.
        file.ClearOverrun();
        Log::WarningF(kLogCategoryLoadSave, "Scene '%s' has a damaged object record: it is skipped",
                      m_name.GetBuffer());
        ContentDamage::RecordFile(file.GetPath(), "a damaged object record was skipped");
        m_loadWarned = true;
        return true;
    }
    // What the object could not rebuild keeps an old file from being rewritten.
    if (object->HasLoadProblem())
        m_loadWarned = true;
    // Once registered, the object belongs to the scene and the creation reference is dropped. An
    // object with a taken or unusable identifier waits in setAside with its reference; if the list
    // cannot take it, it is released and lost.
    if (object->GetID() != kNoActiveCamera && RegisterObject(object, false))
        object->Release();
    else if (reader.setAside.Add(object) < 0)
        object->Release();
    return true;
}

// bounded: the list fills a section of its own, which says where it ends;
// old lists follow each other, so a count past their entries cannot be told
// from the next list.
bool Scene::ReadObjectList(File& file, ObjectListReader& reader, bool bounded)
{
    // Reads a count and then that many entries. For a bounded list a wrong count or a misplaced
    // entry is a warning, and the result is still true; for an old list it is a failure, because
    // nothing else says where the next list starts.
    uint32_t count = 0;
    file.ReadUInt32(count);
    if (file.HasOverrun())
        return false;
    // The most entries the remaining bytes could hold: 40 bytes allow 10, so a count of 1000 is
    // known to be wrong before anything is read. For old lists the count is cut down to this
    // number; a bounded list keeps its count for the warning and stops when the section is used
    // up.
    const uint32_t fits = file.GetReadableSize() / kSmallestObjectEntry;
    const bool held = count <= fits;
    if (!bounded && !held)
        count = fits;
    uint32_t read = 0;
    for (; read < count && file.GetReadableSize() >= kSmallestObjectEntry; ++read)
    {
        if (!ReadObjectEntry(file, reader))
        {
            if (!bounded)
                return false;
            // The section's end still places what follows it.
            file.ClearOverrun();
            Log::WarningF(kLogCategoryLoadSave,
                          "Scene '%s' has an object entry past its object section: the entries after it are lost",
                          m_name.GetBuffer());
            m_loadWarned = true;
            return true;
        }
    }
    if (read < count)
    {
        Log::WarningF(kLogCategoryLoadSave, "Scene '%s' counts %u objects but holds %u: the %u are read",
                      m_name.GetBuffer(), count, read, read);
        m_loadWarned = true;
    }
    // An old list whose count did not fit is reported as damaged even though its entries were
    // read, so ReadOldObjectLists goes no further.
    return bounded || held;
}

bool Scene::ReadObjectSection(File& file, ObjectListReader& reader)
{
    bool whole = false;
    {
        // A section cut by the end of the data still gives what it holds.
        FileReadSection objects(file);
        const bool opened = objects.IsOpened();
        // The cut is remembered here; the records before it read cleanly.
        file.ClearOverrun();
        // The list is read even when the section did not open properly, and the result is then
        // still false. The call stands on the left of && for this reason: the other way round, a
        // cut section would give no objects at all.
        whole = ReadObjectList(file, reader, true) && opened;
    }
    RenumberSetAsideObjects(reader);
    return whole;
}

bool Scene::ReadOldObjectLists(File& file, ObjectListReader& reader)
{
    reader.oldLists = true;
    bool whole = true;
    // Stops at the first damaged list. The renumbering below runs all the same, since objects set
    // aside until then still hold references.
    for (uint32_t list = 0; list < kOldObjectListCount && whole; ++list)
        whole = ReadObjectList(file, reader, false);
    RenumberSetAsideObjects(reader);
    return whole;
}

void Scene::RenumberSetAsideObjects(ObjectListReader& reader)
{
    // Only once every stored identifier is known, so that a fresh identifier
    // never takes one that a later object stores; the records set aside count
    // too, children of their groups included, since a camera or a tag may
    // name any of them.
    RecomputeNextObjectID();
    // First pass: gathers the identifiers of all set-aside records before any object is
    // registered, as registration changes them.
    SceneStoredIDList stored;
    for (uint32_t i = 0; i < reader.setAside.GetCount(); ++i)
        CollectSceneStoredIDs(reader.setAside[i], stored);
    for (uint32_t i = 0; i < stored.GetCount(); ++i)
    {
        const uint32_t id = stored[i].stored;
        // Moves the counter past each stored identifier: with 40 as the next one, a stored 57
        // makes it 58. Values from 0x7FFFFFFF up are ignored, so adding one cannot reach the range
        // with the top bit.
        if (id >= m_nextObjectID && id < kNegativeIDBit - 1)
            m_nextObjectID = id + 1;
    }
    for (uint32_t i = 0; i < reader.setAside.GetCount(); ++i)
    {
        Object* object = reader.setAside[i];
        stored.RemoveAll(false);
        // Taken again for this object alone, just before it is registered, so that old and new
        // identifiers can be compared for it and its group's children.
        CollectSceneStoredIDs(object, stored);
        const uint32_t storedID = object->GetID();
        // Ordinary identifiers are replaced: a second object storing 12 gets a fresh number. One
        // with the top bit, such as 0x80000005, is tried again as it is, except 0xFFFFFFFF, which
        // means "no camera" and cannot be kept.
        const bool newID = (storedID & kNegativeIDBit) == 0 || storedID == kNoActiveCamera;
        if (RegisterObject(object, newID))
        {
            // Notes only those that really changed, for Map to translate the camera and the tags
            // read later. This is why the renumbering must be finished before LoadContent reaches
            // them.
            for (uint32_t j = 0; j < stored.GetCount(); ++j)
            {
                if (stored[j].object->GetID() != stored[j].stored)
                    reader.renumbered.Add(ObjectListReader::Renumbered{stored[j].stored, stored[j].object->GetID()});
            }
        }
        if (reader.oldLists)
            Log::WarningF(kLogCategoryLoadSave, "Changed ID of object '%s'", "");
        else
            Log::WarningF(kLogCategoryLoadSave, "Changed ID of object '%s' to %#.8x", "", object->GetID());
        m_loadWarned = true;
        // An object that failed again goes with this reference.
        object->Release();
    }
    reader.setAside.RemoveAll();
}

bool Scene::ReadTags(File& file, const ObjectListReader& reader)
{
    FileReadSection tags(file);
    // As for the objects: the tags before a cut are kept.
    const bool opened = tags.IsOpened();
    file.ClearOverrun();
    uint32_t count = 0;
    file.ReadUInt32(count);
    // With 50 bytes left at most 6 tags fit. A count of 7 is cut to 6 and the section reported as
    // damaged, which bounds the loop whatever number the file holds.
    const uint32_t fits = file.GetReadableSize() / kSmallestTag;
    bool whole = opened && !file.HasOverrun() && count <= fits;
    if (count > fits)
        count = fits;
    for (uint32_t i = 0; i < count && !file.HasOverrun(); ++i)
    {
        String tag;
        // Both parts are read before either is used, so a tag cut in the middle is not attached to
        // identifier 0.
        uint32_t id = 0;
        file.ReadString(tag).ReadUInt32(id);
        if (file.HasOverrun())
            break;
        // A tag naming no object is dropped.
        if (!tag.IsEmpty() && FindObject(reader.Map(*this, id)))
            SetObjectTag(tag, reader.Map(*this, id));
    }
    return whole && !file.HasOverrun();
}

// Drops what was kept only to be written back: afterwards WriteKeptSection turns to the managers,
// and absent textures are saved with empty names. Without this, leftovers of one file could end up
// in the next save.
void Scene::ForgetFileContent()
{
    for (uint32_t i = 0; i < kKeptSectionCount; ++i)
    {
        m_keptSections[i].Reallocate(0);
        m_hasKeptSection[i] = false;
    }
    m_missingBackgroundTextureName.Empty();
    for (uint32_t i = 0; i < kSkyBoxFaceCount; ++i)
        m_missingSkyBoxFaceNames[i].Empty();
}

String Scene::GetStoredRenderResourceName(const String& name) const
{
    String stored(Object::GetStoredResourceName(name));
    // Read back with the scene's folder in front: stored without it.
    const String folder(String::ExtractDirectory(m_name, false, true));
    // For a scene "Town/Square" the folder is "Town/", so "Town/Wall" is stored as "Wall" and
    // LoadContent's pushed path restores it. A resource from another folder keeps its name as it
    // is. The length must be greater, not equal, so that a name is never cut down to nothing.
    if (!folder.IsEmpty() && stored.GetCharCount() > folder.GetCharCount() && stored.BeginsWith(folder))
        stored = String(stored.GetBuffer() + folder.GetCharCount());
    return stored;
}

// Gathers the resources of the objects, music, background, sky box, terrain and ocean into one
// list without duplicates. The result tells whether any of them reported an addition; every source
// is asked, as |= does not stop at the first true.
bool Scene::CollectReferencedResources(uint32_t kind, uint32_t resourceType, ResourceRefList& list, bool onlyFlagged,
                                       bool skipModelResources, bool skipTerrain) const
{
    bool added = false;
    ForEachObjectOfKind(kind, [&](Object* object) {
        added |= object->SearchReferencedResources(resourceType, list, onlyFlagged, skipModelResources);
    });
    if (m_musicManager)
        added |= m_musicManager->CollectReferencedResources(resourceType, list, onlyFlagged);
    added |= CollectSceneResource(m_backgroundPixelMap, kResourceTypePixelMap, resourceType, list, onlyFlagged);
    added |= CollectSceneResource(m_backgroundTexture, kResourceTypeTexture, resourceType, list, onlyFlagged);
    for (uint32_t i = 0; i < kSkyBoxFaceCount; ++i)
        added |= CollectSceneResource(m_skyBoxMaps[kCollectedSkyBoxFaces[i]], kResourceTypeTexture, resourceType, list,
                                      onlyFlagged);
    if (m_terrain && !skipTerrain)
        added |= m_terrain->SearchReferencedResources(resourceType, list, onlyFlagged, skipModelResources);
    added |= CollectOceanResources(resourceType, list, onlyFlagged);
    return added;
}

// Writes the body in the order LoadContent reads it, in the current format only. Save relies on
// the result to decide whether the new file replaces the old one. The pushed path must be popped
// on the way out, as when loading.
bool Scene::SaveContent(File& file)
{
    Kernel* kernel = Kernel::GetInstance();
    kernel->PushResourceLoadingPath(String::ExtractDirectory(m_name, false, true));
    {
        ResourceRefList resources;
        // All objects and types are asked for, but the terrain is left out, so its resources do
        // not appear in this list.
        CollectReferencedResources(Object::kTypeAll, kResourceTypeAll, resources, false, false, true);
        FileWriteSection section(file);
        file.WriteUInt32(resources.GetCount());
        for (uint32_t i = 0; i < resources.GetCount(); ++i)
            file.WriteUInt8(resources[i].type).WriteString(GetStoredRenderResourceName(resources[i].name));
    }
    WriteRenderSections(file);
    bool written = WriteObjects(file);
    // A bare number with no section around it, so its four bytes must stay exactly here, between
    // the objects and the tags.
    file.WriteUInt32(m_activeCamera ? m_activeCamera->GetID() : kNoActiveCamera);
    {
        FileWriteSection tags(file);
        file.WriteUInt32(m_tags.GetCount());
        for (uint32_t i = 0; i < m_tags.GetCount(); ++i)
            file.WriteString(m_tags.GetKeyAt(i)).WriteUInt32(m_tags.GetValueAt(i)->GetID());
    }
    WriteSceneNavigation(file, m_navigationManager);
    const uint32_t tail[] = {kKeptMusic, kKeptLightmaps, kKeptTerrain, kKeptSectors};
    for (uint32_t section : tail)
        WriteKeptSection(file, section);
    {
        // An empty section closes the file; LoadContent reads it as the trailing one and skips it.
        FileWriteSection trailing(file);
    }
    kernel->PopResourceLoadingPath();
    return written && !file.HasOverrun();
}

bool Scene::WriteObjects(File& file) const
{
    FileWriteSection section(file);
    // The count comes before the entries, so GetSavedObjectCount has to agree with the filter in
    // the loop. If it says more than is written, ReadObjectList warns of a wrong count at the next
    // load.
    file.WriteUInt32(GetSavedObjectCount(Object::kTypeAll));
    bool written = true;
    for (uint32_t i = 0; i < m_objects.GetCount(); ++i)
    {
        Object* object = m_objects.GetValueAt(i);
        // An object with a parent is not written by itself because the record of its group holds
        // it; writing it here too would load it twice.
        if ((object->GetFlags() & Object::kFlagTransient) || (object->GetID() & kNegativeIDBit) || object->GetParent())
            continue;
        FileWriteSection entry(file);
        // Save stands first so that it still runs after an earlier failure; a single failure is
        // enough to make the result false.
        written = object->Save(file) && written;
    }
    return written;
}

void Scene::WriteRenderSections(File& file) const
{
    const SceneRenderSettings& s = m_settings;
    {
        FileWriteSection quality(file);
        // From index 3 down to 0, then the later fields in the order of the versions that added
        // them, as ReadRenderSections expects. A new value has to go at the end, with a version
        // test in the reader.
        const float values[] = {s.qualityThresholds[3],           s.qualityThresholds[2],
                                s.qualityThresholds[1],           s.qualityThresholds[0],
                                s.perPixelLightingMinScreenSize,  s.specularLightingMinScreenSize,
                                s.specularLightingFadeScreenSize, s.normalMappingMinScreenSize,
                                s.normalMappingFadeScreenSize,    s.dynamicShadowsFadeDistance,
                                s.dynamicShadowsMaxDistance};
        WriteFloats(file, values, 11);
    }
    {
        FileWriteSection fog(file);
        file.WriteFloat(s.fogDensity).WriteColor(s.fogColor).WriteUInt8(s.fogFlags).WriteFloat(s.heightFogLevel);
        file.WriteFloat(s.heightFogDensityFactor).WriteFloat(s.distanceFogStart);
    }
    {
        FileWriteSection levels(file);
        file.WriteFloat(s.colorLevelsFactor);
        WriteFloats(file, s.colorLevels, 3);
    }
    {
        FileWriteSection saturation(file);
        file.WriteFloat(s.colorSaturationFactor);
        WriteFloats(file, s.colorSaturation, 3);
    }
    {
        FileWriteSection contrast(file);
        file.WriteFloat(s.colorContrast).WriteFloat(1.0f).WriteFloat(1.0f);
    }
    {
        FileWriteSection gamma(file);
        file.WriteFloat(s.gammaCorrection);
    }
    {
        FileWriteSection bloom(file);
        const float values[] = {s.bloomIntensity, s.bloomThreshold, s.bloomThirdValue, s.bloomColoring,
                                s.bloomMotionBlurFactor};
        WriteFloats(file, values, 5);
    }
    {
        FileWriteSection monochrome(file);
        file.WriteFloat(s.monochromeFilterFactor);
        WriteFloats(file, s.monochromeFilter, 3);
    }
    {
        FileWriteSection occlusion(file);
        const float values[] = {s.ambientOcclusionIntensity, s.ambientOcclusionDistance,
                                s.ambientOcclusionSampleCount, s.ambientOcclusionDepthBias,
                                s.ambientOcclusionColor[0],    s.ambientOcclusionColor[1],
                                s.ambientOcclusionColor[2],    s.ambientOcclusionValue8,
                                s.ambientOcclusionValue9};
        WriteFloats(file, values, 9);
    }
    {
        FileWriteSection second(file);
        WriteFloats(file, s.secondEffectBlock, SceneRenderSettings::kSecondEffectBlockCount);
    }
    {
        FileWriteSection ambient(file);
        file.WriteColor(s.ambientColor);
    }
    {
        FileWriteSection background(file);
        file.WriteColor(s.backgroundColor);
        // With no texture set, the name that failed to load is written, or an empty one if there
        // was none, so a missing image does not erase the reference.
        file.WriteString(m_backgroundTexture ? GetStoredRenderResourceName(m_backgroundTexture->GetName())
                                             : m_missingBackgroundTextureName);
        file.WriteVector2(s.backgroundTextureUVOffset).WriteVector2(s.backgroundTextureUVScale);
    }
    {
        FileWriteSection skyBox(file);
        file.WriteColor(s.skyBoxColor);
        for (uint32_t i = 0; i < kSkyBoxFaceCount; ++i)
        {
            const uint32_t face = kStoredSkyBoxFaces[i];
            file.WriteString(m_skyBoxMaps[face] ? GetStoredRenderResourceName(m_skyBoxMaps[face]->GetName())
                                                : m_missingSkyBoxFaceNames[face]);
        }
    }
    SaveOcean(file);
    {
        FileWriteSection shadow(file);
        file.WriteColor(s.shadowAmbientColor).WriteUInt8(s.shadowFlag);
    }
}

// The payload a section takes when none was read: what its later reader
// takes for "nothing here".
void Scene::WriteKeptSection(File& file, uint32_t section) const
{
    FileWriteSection out(file);
    // Kept bytes go back unchanged and take precedence over the manager. Music and sectors are
    // excluded, so they are written from the live managers and include changes made since the
    // load.
    if (m_hasKeptSection[section] && section != kKeptMusic && section != kKeptSectors)
    {
        file.WriteBytes(m_keptSections[section].GetData(), 1, m_keptSections[section].GetSize());
        return;
    }
    switch (section)
    {
    case kKeptMusic:
        if (m_musicManager)
            m_musicManager->Save(file);
        else
            file.WriteUInt8(SceneMusicManager::kPayloadVersion).WriteUInt32(0);
        break;
    case kKeptLightmaps:
        // Reached when no lightmap bytes were kept, as in a new scene or one from a file older
        // than version 16. Without a manager, the payload version and a zero count are written.
        if (m_lightmapManager)
            m_lightmapManager->Save(file);
        else
            file.WriteUInt8(SceneLightmapManager::kPayloadVersion).WriteUInt32(0);
        break;
    case kKeptSectors:
        if (m_sectorManager)
        {
            m_sectorManager->Save(file);
            break;
        }
        // Fixed values for a scene without a sector manager. The field widths and their order are
        // part of the file format and have to match what the sector manager's Load reads.
        file.WriteUInt32(0).WriteUInt16(10).WriteUInt16(0).WriteVector3(Vector3(16.0f, 16.0f, 16.0f));
        file.WriteUInt16(8).WriteUInt16(1);
        file.WriteVector3(Vector3(-9999.0f, -9999.0f, -9999.0f)).WriteVector3(Vector3(9999.0f, 9999.0f, 9999.0f));
        file.WriteUInt32(0);
        file.WriteVector3(Vector3(-9999.0f, -9999.0f, -9999.0f)).WriteVector3(Vector3(9999.0f, 9999.0f, 9999.0f));
        break;
    default:
        // The terrain: empty for a scene without one.
        if (m_terrain)
            m_terrain->Save(file);
        break;
    }
}

} // namespace EngineCore
} // namespace Orrery
