// Preloading a scene over several frames: its file read in the background,
// the models the game names scanned for what they use, then the resources
// the file lists created a few per frame, highest rank first.
#include "Scene.h"

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/ScopeGuard.h"
#include "EngineCore/LowLevel/Core/Timer.h"

#include <algorithm>
#include <string>

namespace Orrery {
namespace EngineCore {

namespace {
// Files before this scene file version list no referenced resources.
const uint8_t kPreloadFirstVersionWithResources = 24;
const char* const kPreloadModelExtension = ".mdo";
// Lies outside the 0 to 1 range of real progress, so a caller can tell failure from a slow start.
const float kPreloadFailed = -1.0f;
// While resources are pending, progress stays between these two bounds. That leaves 0 for the
// scene file and model stages and 1 for nothing left to do.
const float kPreloadLowestProgress = 0.01f;
const float kPreloadHighestProgress = 0.99f;
// A stored entry: a type byte and a name's 32-bit length at least.
const uint32_t kPreloadSmallestEntryBytes = 5;
// Statistics lines pad the folder name to this width.
const size_t kPreloadStatisticsNameWidth = 16;

FileManager* PreloadFileManager() { return Kernel::GetInstance()->GetFileManager(); }

void PreloadUpdateFiles()
{
    if (FileManager* files = PreloadFileManager())
        files->Update();
}

// One frame creates at most one of these: each may take long to decode.
bool PreloadEndsTheFrame(uint8_t type)
{
    return type == kResourceTypeTexture || type == kResourceTypeSound || type == kResourceTypeMusic;
}

// Reads at once ahead of creation: twice what a frame may create.
uint32_t PreloadFilesInFlight(uint32_t filesPerFrame)
{
    // Three files per frame give six reads. Above half the 32-bit range doubling would wrap to a
    // small number, so the result stays at the maximum.
    return filesPerFrame > UINT32_MAX / 2 ? UINT32_MAX : filesPerFrame * 2;
}

// Where a background read of a path stands.
enum PreloadReadState
{
    kPreloadReadNotAsked,
    kPreloadReadWaiting,
    kPreloadReadLoaded,
    kPreloadReadFailed
};

// Failure is tested first and a queued read second, so a path counts as loaded only when neither
// applies. A path the manager knows in none of these ways has not been asked for.
PreloadReadState GetPreloadReadState(const FileManager& files, const String& path)
{
    if (files.HasFileFailed(path))
        return kPreloadReadFailed;
    if (files.IsFileQueued(path))
        return kPreloadReadWaiting;
    return files.IsFileLoaded(path) ? kPreloadReadLoaded : kPreloadReadNotAsked;
}
} // namespace

// Starts the preload; UpdatePreloading then carries it on, one step per call. A refused call
// returns before it changes anything, so a preload already under way is not disturbed.
bool Scene::Preload(const StringList* modelNames, uint32_t filesPerFrame)
{
    const char* refusal = IsLoaded()                   ? "Trying to preload a scene that is already loaded"
                          : !m_preloadPath.IsEmpty()   ? "Trying to preload a scene that is already preloading"
                          : m_name.IsEmpty()           ? "Trying to preload a scene with an empty file name"
                                                       : nullptr;
    if (refusal)
    {
        Log::Warning(kLogCategoryLoadSave, refusal);
        return false;
    }
    bool result = true;
    m_preloadFailed = false;
    // A non-empty path marks the background read as outstanding. UpdatePreloading,
    // GetPreloadingProgress and the refusal above test it, so it must be emptied once the file has
    // been dealt with.
    m_preloadPath = GetSceneFilePath(m_name);
    FileManager* files = PreloadFileManager();
    if (!files || !files->PreloadFile(m_preloadPath))
    {
        // Read here and now instead.
        m_preloadPath.Empty();
        uint8_t version = 0;
        result = OpenSceneFile(m_sceneFile, version) && ReadReferencedResources(m_sceneFile, version);
    }
    m_modelsToScan.RemoveAll();
    m_modelsToKeep.RemoveAll();
    for (uint32_t i = 0; modelNames && i < modelNames->GetCount(); ++i)
    {
        m_modelsToScan.Add((*modelNames)[i]);
        m_modelsToKeep.Add((*modelNames)[i]);
    }
    m_preloadSorted = false;
    // At least one: with zero, no read would be requested and no resource created, and the preload
    // would not end.
    m_filesPerFrame = filesPerFrame ? filesPerFrame : 1;
    std::fill(m_preloadSeconds, m_preloadSeconds + kResourceTypeCount, 0.0f);
    std::fill(m_preloadCounts, m_preloadCounts + kResourceTypeCount, 0u);
    return result;
}

// Each call serves one stage: the scene file, then the models, then the resources. The order
// matters because reading the file replaces the queue, the models append to it, and it is sorted
// once when the resource stage begins.
float Scene::UpdatePreloading()
{
    if (!m_preloadPath.IsEmpty())
        return UpdatePreloadingSceneFile();
    if (m_modelsToScan.GetCount() != 0)
        return UpdatePreloadingModels();
    // The queue can be empty while its last entries still wait in flight, so both lists must be
    // drained.
    if (m_preloadQueue.GetCount() != 0 || m_preloadsInFlight.GetCount() != 0)
        UpdatePreloadingResources();
    return GetPreloadingProgress();
}

// A file that arrives but fails its header check ends the preload as failed:
// the load that follows must not read its body, and there is nothing to list.
float Scene::UpdatePreloadingSceneFile()
{
    FileManager* files = PreloadFileManager();
    const PreloadReadState state = files ? GetPreloadReadState(*files, m_preloadPath) : kPreloadReadFailed;
    if (state == kPreloadReadWaiting)
        return 0.0f;
    uint8_t version = 0;
    if (state != kPreloadReadLoaded || !OpenSceneFile(m_sceneFile, version) ||
        !ReadReferencedResources(m_sceneFile, version))
    {
        // StopPreloading clears m_preloadFailed, so the flag has to be set after it.
        StopPreloading(true);
        m_preloadFailed = true;
        return kPreloadFailed;
    }
    m_preloadPath.Empty();
    return GetPreloadingProgress();
}

float Scene::UpdatePreloadingModels()
{
    Kernel* kernel = Kernel::GetInstance();
    // One model is handled at a time. It stays last in the list, and is looked at again on the
    // next call, until its read has ended.
    const uint32_t last = m_modelsToScan.GetCount() - 1;
    const String& name = m_modelsToScan[last];
    String folder, file;
    if (!name.SplitAtLastSlash(folder, file, false))
        file = name;
    // The factory's folder goes between the folder and the file part of the name, not in front of
    // the whole name.
    String path(kernel->GetHomeDirectory());
    path += folder;
    if (ObjectModelFactory* models = kernel->GetObjectModelFactory())
        path += models->GetFolder();
    path += file;
    path += kPreloadModelExtension;
    FileManager* files = PreloadFileManager();
    const PreloadReadState state = files ? GetPreloadReadState(*files, path) : kPreloadReadFailed;
    // Stays true for a model that was scanned, could not be read or could not be requested: it
    // leaves the list and the preload goes on without it. A missing file manager counts as a
    // failed read, so the request below has a valid pointer.
    bool done = true;
    if (state == kPreloadReadWaiting)
        done = false;
    else if (state == kPreloadReadLoaded)
    {
        File model;
        if (model.OpenForLoad(path.GetBuffer(), true, "", false, 0, false))
        {
            // Appends only what the queue does not list yet.
            ObjectModel::ReadReferencedResourceList(model, m_preloadQueue);
            model.Close();
        }
    }
    else if (state == kPreloadReadNotAsked)
        done = !files->PreloadFile(path);
    if (done)
        m_modelsToScan.RemoveAt(last);
    return GetPreloadingProgress();
}

void Scene::UpdatePreloadingResources()
{
    // Sorted once, since from here on entries are only taken out. Ranks 1, 3, 2 become 1, 2, 3 and
    // leave as 3, 2, 1; among equal ranks the last listed leaves first.
    if (!m_preloadSorted)
    {
        // Taken from the end: the highest ranks (textures) are asked for first.
        std::stable_sort(m_preloadQueue.GetItems(), m_preloadQueue.GetItems() + m_preloadQueue.GetCount(),
                         [](const ResourceRef& a, const ResourceRef& b) {
                             return ResourceFactory::GetTypeLoadingRank(a.type) <
                                    ResourceFactory::GetTypeLoadingRank(b.type);
                         });
        m_preloadSorted = true;
    }
    Kernel* kernel = Kernel::GetInstance();
    // Creation and requests both build names from the current loading path, so it must be the
    // scene's directory during both. The guard restores it on return.
    kernel->PushResourceLoadingPath(String::ExtractDirectory(m_name, false, true));
    ScopeGuard pop([kernel] { kernel->PopResourceLoadingPath(); });
    // Creating first frees places in flight that the requests then fill in the same frame. On the
    // first pass nothing is in flight, so only requests are made.
    CreatePreloadedResources();
    RequestPreloadFiles();
}

void Scene::RemoveFirstPreloadInFlight()
{
    m_preloadsInFlight.RemoveAt(0);
    PreloadUpdateFiles();
}

// Only resources whose file is in memory are made, so a frame never waits
// for the disk.
void Scene::CreatePreloadedResources()
{
    Kernel* kernel = Kernel::GetInstance();
    ResourceFactory* factory = kernel->GetResourceFactory();
    // A resource that fails to be created also uses up one of the frame's turns.
    const uint32_t repeats = std::min(m_filesPerFrame, m_preloadsInFlight.GetCount());
    for (uint32_t n = 0; n < repeats && factory && m_preloadsInFlight.GetCount() != 0; ++n)
    {
        // A copy, because the list element is removed before the type is read for the last time.
        const ResourceRef entry = m_preloadsInFlight[0];
        // Only the oldest entry is polled. While its read is waiting, later entries wait too even
        // if their files have arrived, which keeps creation in rank order.
        if (!RequestResourceFile(entry))
            break;
        PreloadUpdateFiles();
        String name(kernel->GetResourceLoadingPath());
        name += entry.name;
        Timer timer;
        timer.Reset();
        Resource* resource = factory->GetResource(entry.type, name, String(), false);
        const float seconds = timer.Update();
        if (!resource)
        {
            // The factory said why; nothing is counted.
            RemoveFirstPreloadInFlight();
            continue;
        }
        // The type is a byte read from a file, so it is checked before it indexes the statistics
        // arrays. A resource of a type beyond them is still held, just not counted.
        if (entry.type < kResourceTypeCount)
        {
            ++m_preloadCounts[entry.type];
            m_preloadSeconds[entry.type] += seconds;
        }
        // The list holds the reference until StopPreloading releases it; if the list cannot take
        // it, it is given back here.
        if (m_preloadedResources.Add(resource) < 0)
            resource->Release();
        RemoveFirstPreloadInFlight();
        if (PreloadEndsTheFrame(entry.type))
            break;
    }
}

// Tops up the reads in flight. At four files per frame the limit is eight, so with five in flight
// and twenty queued, three more are requested.
void Scene::RequestPreloadFiles()
{
    const uint32_t limit = PreloadFilesInFlight(m_filesPerFrame);
    const uint32_t repeats = std::min(limit, m_preloadQueue.GetCount());
    for (uint32_t n = 0; n < repeats && m_preloadsInFlight.GetCount() < limit; ++n)
    {
        const uint32_t last = m_preloadQueue.GetCount() - 1;
        // The result is not needed here: CreatePreloadedResources asks again for the same entry
        // and acts on the answer.
        RequestResourceFile(m_preloadQueue[last]);
        // A list that cannot grow drops the entry.
        m_preloadsInFlight.Add(m_preloadQueue[last]);
        m_preloadQueue.RemoveAt(last);
        PreloadUpdateFiles();
    }
}

// The order of the tests matters: a loaded scene reports 1 even after a failed preload, and
// failure is reported before the lists, which are empty by then and would read as complete.
float Scene::GetPreloadingProgress() const
{
    if (IsLoaded())
        return 1.0f;
    if (m_preloadFailed)
        return kPreloadFailed;
    if (!m_preloadPath.IsEmpty() || m_modelsToScan.GetCount() != 0)
        return 0.0f;
    const uint32_t pending = m_preloadQueue.GetCount() + m_preloadsInFlight.GetCount();
    if (pending == 0)
        return 1.0f;
    // With 30 created and 10 pending this gives 0.75. With none created, 0 is raised to 0.01; with
    // 499 created and one pending, 0.998 is lowered to 0.99. Pending is at least one here, so the
    // divisor is not zero.
    const float done = static_cast<float>(m_preloadedResources.GetCount());
    const float progress = done / (done + static_cast<float>(pending));
    return std::min(std::max(progress, kPreloadLowestProgress), kPreloadHighestProgress);
}

// True means the factory may be asked for the resource now: it is loaded already, its file has
// arrived, or the factory is left to find the file. False means a read is outstanding. The first
// call for an entry starts the read and later ones poll it.
bool Scene::RequestResourceFile(const ResourceRef& resource)
{
    Kernel* kernel = Kernel::GetInstance();
    ResourceFactory* factory = kernel->GetResourceFactory();
    FileManager* files = PreloadFileManager();
    const String& loadingPath = kernel->GetResourceLoadingPath();
    String name(loadingPath);
    name += resource.name;
    if (!factory || !files || factory->IsResourceLoaded(resource.type, name, String()))
        return true;
    String path(kernel->GetHomeDirectory());
    path += loadingPath;
    path += ResourceFactory::GetRootFolder();
    path += ResourceFactory::GetPathFolder(resource.type);
    path += resource.name;
    path += ".";
    const uint32_t extensions = ResourceFactory::GetExtensionCount(resource.type);
    if (extensions == 0)
        path += ResourceFactory::GetFallbackExtension();
    else if (extensions == 1)
        path += ResourceFactory::GetExtension(resource.type, 0);
    else
    {
        // Which of several files exists is known only from the packs, and
        // only the player mounts them; otherwise the factory looks itself.
        if (kernel->GetClientMode() != 1)
            return true;
        // Counting stops at two, since a second match already makes the choice ambiguous. Only a
        // single match is read ahead; with none or several, the factory decides which file to use.
        const char* found = nullptr;
        uint32_t foundCount = 0;
        for (uint32_t i = 0; i < extensions && foundCount < 2; ++i)
        {
            String probe(path);
            probe += ResourceFactory::GetExtension(resource.type, i);
            // A checksum of zero is taken to mean that the packs do not hold the file.
            if (files->GetFileCRCFromPakFiles(probe) != 0)
            {
                found = ResourceFactory::GetExtension(resource.type, i);
                ++foundCount;
            }
        }
        if (foundCount != 1)
            return true;
        path += found;
    }
    switch (GetPreloadReadState(*files, path))
    {
    case kPreloadReadWaiting:
        return false;
    case kPreloadReadNotAsked:
        // A read the manager refuses would be asked for forever: the factory
        // reads the file itself instead.
        return !files->PreloadFile(path);
    // A failed read is answered like a loaded one. Otherwise the entry would stay at the front of
    // the list and block those behind it.
    default:
        return true;
    }
}

// Lists the resources without consuming them: once past the version check, each way out puts the
// cursor back where it was. An older file succeeds and leaves the queue as it is.
bool Scene::ReadReferencedResources(File& file, uint8_t version)
{
    if (version < kPreloadFirstVersionWithResources)
        return true;
    const uint32_t start = file.GetCursor();
    // Remembered so that only an overrun caused by this list is cleared below, not one the file
    // already had.
    const bool wasOverrun = file.HasOverrun();
    if (!file.BeginReadSection())
    {
        file.EndReadSection();
        file.SetCursor(start);
        return false;
    }
    uint32_t count = 0;
    file.ReadUInt32(count);
    m_preloadQueue.RemoveAll();
    m_preloadsInFlight.RemoveAll();
    // A count beyond what the section can hold reserves no more than that.
    const uint32_t readable = file.GetReadableSize();
    // A count of 1,000,000 with 500 readable bytes reserves 500 / 5 = 100 entries.
    m_preloadQueue.Grow(std::min(count, readable / kPreloadSmallestEntryBytes));
    for (uint32_t i = 0; i < count && !file.HasOverrun(); ++i)
    {
        ResourceRef entry;
        file.ReadUInt8(entry.type).ReadString(entry.name);
        // Tested again after the read, so that an entry cut off halfway is not queued.
        if (!file.HasOverrun())
            m_preloadQueue.Add(entry);
    }
    file.EndReadSection();
    file.SetCursor(start);
    // A list cut short spoils only itself: the load skips it and reads on.
    if (!wasOverrun)
        file.ClearOverrun();
    return true;
}

// Drops the preload's references and lists. It also empties m_modelsToKeep and resets
// m_preloadSorted, so KeepPreloadedModels and LogPreloadingStatistics have an effect only before
// it. With releaseModels false, the models already kept stay referenced.
void Scene::StopPreloading(bool releaseModels)
{
    for (uint32_t i = 0; i < m_preloadedResources.GetCount(); ++i)
        m_preloadedResources[i]->Release();
    m_preloadedResources.RemoveAll();
    m_preloadsInFlight.RemoveAll();
    m_preloadQueue.RemoveAll();
    m_modelsToScan.RemoveAll();
    m_modelsToKeep.RemoveAll();
    m_preloadPath.Empty();
    m_sceneFile.Close();
    if (releaseModels)
    {
        for (uint32_t i = 0; i < m_keptModels.GetCount(); ++i)
            m_keptModels[i]->Release();
        m_keptModels.RemoveAll();
    }
    m_preloadSorted = false;
    m_preloadFailed = false;
    m_filesPerFrame = 1;
    m_preloadingStopped = true;
}

// Holds a reference to each named model the factory returns, until StopPreloading is called with
// releaseModels set. A model that the list cannot take is released at once.
void Scene::KeepPreloadedModels()
{
    ObjectModelFactory* models = Kernel::GetInstance()->GetObjectModelFactory();
    for (uint32_t i = 0; models && i < m_modelsToKeep.GetCount(); ++i)
    {
        ObjectModel* model = models->GetObjectModel(m_modelsToKeep[i], String());
        if (model && m_keptModels.Add(model) < 0)
            model->Release();
    }
}

void Scene::LogPreloadingStatistics() const
{
    // Set when the resource stage begins, so a preload that never had a resource to create logs
    // nothing.
    if (!m_preloadSorted)
        return;
    Log::Message(kLogCategoryLoadSave, "Preloading statistics:");
    uint32_t totalCount = 0;
    float totalSeconds = 0.0f;
    for (uint32_t type = 0; type < kResourceTypeCount; ++type)
    {
        if (m_preloadCounts[type] == 0)
            continue;
        String name(ResourceFactory::GetTypeFolder(type));
        name.ReplaceChar('/', ':');
        std::string padded(name.GetBuffer() ? name.GetBuffer() : "");
        // A name of nine characters gets seven spaces; one of sixteen or more is left as it is and
        // pushes its numbers to the right.
        if (padded.size() < kPreloadStatisticsNameWidth)
            padded.append(kPreloadStatisticsNameWidth - padded.size(), ' ');
        Log::MessageF(kLogCategoryLoadSave, "- %s%4d files, %.2f seconds", padded.c_str(),
                      static_cast<int>(m_preloadCounts[type]), static_cast<double>(m_preloadSeconds[type]));
        totalCount += m_preloadCounts[type];
        totalSeconds += m_preloadSeconds[type];
    }
    if (totalCount != 0)
        Log::MessageF(kLogCategoryLoadSave, "- Total:          %4d files, %.2f seconds", static_cast<int>(totalCount),
                      static_cast<double>(totalSeconds));
}

} // namespace EngineCore
} // namespace Orrery
