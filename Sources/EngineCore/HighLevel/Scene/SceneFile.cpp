// The scene file: opening and checking it, loading a scene from it and
// saving a scene to it. The sections themselves are in SceneFileSections.cpp.
#include "Scene.h"

#include "SceneSectorManager.h"

#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/Kernel/ContentDamage.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Timer.h"

#include <cstdio>

namespace Orrery {
namespace EngineCore {

namespace {
const char* const kSceneFileExtension = ".scn";
const uint32_t kSceneSaveReserve = 0x4000000;
// Files up to this version are rewritten in the current format after a load.
const uint8_t kLastRewrittenSceneVersion = 6;

// The string is built on the first call and lives until the program ends, so the returned
// reference stays valid for callers.
const String& SceneFolderName()
{
    static const String folder("Scenes/");
    return folder;
}
} // namespace

// The scene folder goes between the name's own folder and its last part: "World/Town" becomes the
// home directory, then World, then Scenes/Town.scn. A name without a slash has an empty folder and
// sits directly under Scenes/.
String Scene::GetSceneFilePath(const String& name)
{
    String folder, file;
    if (!name.SplitAtLastSlash(folder, file, false))
        file = name;
    String path(Kernel::GetInstance()->GetHomeDirectory());
    path += folder;
    path += SceneFolderName();
    path += file;
    path += kSceneFileExtension;
    return path;
}

// Opens the scene's file and reads its header, the tag text and then one version byte, leaving the
// cursor at the first section for LoadContent. On success the version goes both to the caller and
// to m_sceneFileVersion, which Load uses when it finds the file already open.
bool Scene::OpenSceneFile(File& file, uint8_t& version)
{
    if (m_name.IsEmpty())
        return false;
    const String path(GetSceneFilePath(m_name));
    if (!file.OpenForLoad(path.GetBuffer(), true, "", false, 0, false))
    {
        // The game asked for this scene and has none (or a folder in its
        // place): damaged content, which the host reports when the run ends.
        ContentDamage::RecordMissing(path.GetBuffer());
        return false;
    }
    String tag;
    file.ReadString(tag);
    const uint8_t kind = GetResourceTagKind(tag);
    if (kind == 0 || file.HasOverrun())
    {
        Log::WarningF(kLogCategoryLoadSave, "Trying to load scene file '%s' with a bad magic number", path.GetBuffer());
        ContentDamage::RecordFile(path, "not a scene file");
        // Closed, so that no later load reads the body of a file that failed.
        file.Close();
        return false;
    }
    // Kept because Save writes the tag text of this same kind back.
    m_fileTagKind = kind;
    file.ReadUInt8(version);
    if (file.HasOverrun())
    {
        ContentDamage::RecordFile(path, "cut short in its header");
        file.Close();
        return false;
    }
    // A newer version is only warned about, and loading goes on with the sections known here.
    // LoadContent can step over one appended section after them.
    if (version > kSceneFileVersion)
        Log::WarningF(kLogCategoryLoadSave, "Trying to load file '%s' which has been saved in a more recent format...",
                      path.GetBuffer());
    m_sceneFileVersion = version;
    return true;
}

// Returns true for a damaged file too: what precedes the damage stays loaded and the scene counts
// as loaded. False means that a stop was requested or that the file could not be opened.
bool Scene::Load(bool)
{
    if (IsLoaded())
    {
        Log::Warning(kLogCategoryLoadSave, "Scene already loaded...");
        return true;
    }
    Kernel* kernel = Kernel::GetInstance();
    if (kernel->IsStopRequested())
    {
        Log::Warning(kLogCategoryLoadSave, "Cancelled scene loading because engine will shutdown");
        return false;
    }
    Timer timer;
    timer.Reset();
    Unload();
    // If m_sceneFile is already open, its header has been consumed and only the member still knows
    // the version; otherwise OpenSceneFile overwrites this value.
    uint8_t version = m_sceneFileVersion;
    if (!m_sceneFile.IsOpen() && !OpenSceneFile(m_sceneFile, version))
        return false;
    // Cleared just before reading so that it speaks for this load alone. The section readers set
    // it when a texture, an object or an identifier could not be taken as stored, and that stops
    // the rewrite of an old file below.
    m_loadWarned = false;
    const bool whole = LoadContent(m_sceneFile, version);
    // The path and the stream flags are taken while the file is still open, since the damage
    // report and the rewrite need them after Close.
    const String readPath(m_sceneFile.GetPath());
    const bool loose = (m_sceneFile.GetStreamFlags() & (File::kStreamFlagFromPack | File::kStreamFlagFromHost)) == 0;
    m_sceneFile.Close();
    if (!whole)
    {
        Log::WarningF(kLogCategoryLoadSave, "Scene file of '%s' is cut short or damaged: only what precedes the damage is loaded",
                      m_name.GetBuffer());
        ContentDamage::RecordFile(readPath, "cut short or damaged");
    }
    UpdateRootObjects();
    // Sectors of a file are used as they are; a scene without them, or whose
    // root is flat on an axis, is sectorized.
    const SceneSectorManager::Sector* root =
        m_sectorManager && m_sectorManager->GetSectorCount() ? &m_sectorManager->GetSectorAt(0) : nullptr;
    // One equal pair is enough: a root box from (0, 0, 0) to (50, 0, 50) has no height, so the
    // scene is sectorized again even though the file brought sectors.
    if (!root || root->box.min.x == root->box.max.x || root->box.min.y == root->box.max.y ||
        root->box.min.z == root->box.max.z)
    {
        Log::MessageF(kLogCategoryLoadSave, "Sectorizing scene '%s'", m_name.GetBuffer());
        if (!m_sectorManager || !m_sectorManager->Sectorize())
            Log::WarningF(kLogCategoryLoadSave, "Scene '%s' sectorization failed", m_name.GetBuffer());
    }
    // Has to come after the sectors are settled, whether read or just computed, because the
    // terrain's chunks are matched against them.
    if (m_terrain)
        m_terrain->GetChunkTree().ComputeObjectSectors();
    KeepPreloadedModels();
    Log::MessageF(kLogCategoryLoadSave, "Scene '%s' loaded in %.1fs (%d objects, memory used: %dKo, allocs count: %d)",
                  m_name.GetBuffer(), timer.Update(),
                  static_cast<int>(GetObjectCount() - GetUnsavedObjectCount(Object::kTypeAll)),
                  static_cast<int>(Memory::GetAllocatedBytes() / 1024), static_cast<int>(Memory::GetAllocationCount()));
    ResourceFactory* resources = kernel->GetResourceFactory();
    ObjectModelFactory* models = kernel->GetObjectModelFactory();
    Log::MessageF(kLogCategoryLoadSave, "Total persistent resources loaded: %d",
                  static_cast<int>(resources ? resources->GetNamedResourceCount() : 0));
    Log::MessageF(kLogCategoryLoadSave, "Total temporary  resources loaded: %d",
                  static_cast<int>(resources ? resources->GetTemporaryResourceCount() : 0));
    Log::MessageF(kLogCategoryLoadSave, "Total models loaded: %d",
                  static_cast<int>(models ? models->GetObjectModelCount() : 0));
    LogPreloadingStatistics();
    Reinit();
    SetLoaded(true);
    // Only a whole, clean read of a loose file replaces it, at the path read.
    if (version <= kLastRewrittenSceneVersion && whole && !m_loadWarned && loose && !readPath.IsEmpty())
        Save(readPath);
    StopPreloading(false);
    return true;
}

// The key in m_objects is taken as the truth and the object's own identifier as the copy: an
// object listed under 12 that says 15 is set back to 12. With repair the result is true in every
// case; without it, one mismatch makes it false. The walk ends at the first null object.
bool Scene::CheckIntegrity(bool repair)
{
    bool sound = true;
    for (uint32_t i = 0; i < m_objects.GetCount(); ++i)
    {
        Object* object = m_objects.GetValueAt(i);
        if (!object)
            break;
        const uint32_t key = m_objects.GetKeyAt(i);
        if (object->GetID() == key)
            continue;
        if (repair)
        {
            object->SetID(key);
            Log::Warning(kLogCategoryLoadSave, "Found bad object SceneID, problem corrected");
        }
        else
        {
            Log::Warning(kLogCategoryLoadSave, "Found bad object SceneID, problem not corrected");
            sound = false;
        }
    }
    return sound;
}

// An empty path means the default place under the home directory. Identifiers are repaired first,
// because the records, the camera and the tags all store what GetID() returns, and a wrong one
// would make them point elsewhere after the next load.
bool Scene::Save(const String& path)
{
    if (m_name.IsEmpty())
    {
        Log::Warning(kLogCategoryLoadSave, "Trying to save a scene file an empty file name");
        return false;
    }
    if (!CheckIntegrity(true))
    {
        Log::ErrorF(kLogCategoryLoadSave, "Integrity check failed on scene '%s'", m_name.GetBuffer());
        return false;
    }
    String target(path);
    if (target.IsEmpty())
    {
        target = Kernel::GetInstance()->GetHomeDirectory();
        target += SceneFolderName();
        target += m_name;
        target += kSceneFileExtension;
    }
    FileUtils::CreateDirectoryRecursive(String::ExtractDirectory(target, true, true));
    File file;
    if (!file.OpenForSave(target.GetBuffer(), true, kSceneSaveReserve))
        return false;
    // The tag and then the version byte: the order in which OpenSceneFile reads them.
    file.WriteString(String(GetResourceTagText(m_fileTagKind)));
    file.WriteUInt8(kSceneFileVersion);
    // A scene that could not be written whole leaves the old file as it was.
    const bool written = SaveContent(file) && !file.HasOverrun();
    // Close runs whether or not the content was written, as it is told the outcome; a Close that
    // fails makes the save fail as well.
    if (!file.Close(written) || !written)
        return false;
    Log::MessageF(kLogCategoryLoadSave, "Saved scene '%s' ( %d objects )", m_name.GetBuffer(),
                  static_cast<int>(GetObjectCount() - GetUnsavedObjectCount(Object::kTypeAll)));
    return true;
}

} // namespace EngineCore
} // namespace Orrery
