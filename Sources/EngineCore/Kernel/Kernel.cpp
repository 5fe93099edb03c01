/*
 * Owns the engine's one Kernel: it starts the low-level libraries, creates the factories, devices
 * and managers, drives every frame, and takes it all down again. Init and Shutdown bracket
 * everything else, and the order inside each matters, because later steps use what earlier ones
 * made or still need what later ones delete. RunOneFrame brings time, files, location and input up
 * to date before it updates and draws each running game. The rest keeps state shared across the
 * engine: counted references, lists of live graphics objects, the stack of loading paths, and the
 * folders, which are copied to the file layer whenever they change.
 */
#include "Kernel.h"

#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/LumoX/LumoX.h"

#include "INPDevice.h"
#include "KernelNetworkInfos.h"
#include "LocationState.h"
#include "PakFile.h"
#include "Resource.h"
#include "ResourceFactory.h"

#include "EngineCore/HighLevel/AI/API/AIScriptAPI.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Object.h"
#include "EngineCore/HighLevel/AI/NativeAPI/AINativeAPI.h"
#include "EngineCore/HighLevel/AI/NativeAPI/AINativeConstants.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Scene/SceneOceanUpdater.h"
#include "EngineCore/LowLevel/Core/CRC32.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Localization.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Noise.h"
#include "EngineCore/LowLevel/Core/System.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemUpdater.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Movie/MOVPlayer.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Video/VIDDevice.h"

#include <cstring>
#include <new>
#include <unistd.h>

namespace Orrery {
namespace EngineCore {

namespace {
// Raw bytes, so nothing is constructed before CreateInstance places the Kernel here; the alignas
// makes the placement valid.
alignas(Kernel) unsigned char s_kernelStorage[sizeof(Kernel)];

// Both the sleep between two polls and the step by which the waited time is counted.
const uint32_t kAsyncLoadPollMilliseconds = 100;
// GetResourceLoadingPath returns a reference, so its empty answer needs an object that outlives
// the call.
const String kNoLoadingPath;

// Entry i names memory category i + 1, so the order must follow the category numbering: "AI" at
// index 10 names category 11. A new category needs its name at the matching place.
const char* const kMemoryCategoryNames[] = {
    "Debug0",   "Debug1",    "Debug2",    "Debug3",   "Debug4",     "Debug5",    "Debug6",
    "Debug7",   "Debug8",    "Debug9",    "AI",       "Animations", "Dynamics",  "Meshes",
    "Messages", "Navigation", "Network",  "Objects",  "Resources",  "Sectoring", "Shaders",
    "Sounds",   "Strings",   "Terrain",   "Textures", "Particles",  "Trails",    "HUD",
    "Ocean",    "Movies",    "Video",     "Cache",    "XML",        "Misc",      "Buffers",
};
// The 35 names require kMemCategoryCount to be 36. This checks the number of names, not their
// order.
static_assert(sizeof(kMemoryCategoryNames) / sizeof(kMemoryCategoryNames[0]) == kMemCategoryCount - 1,
              "one name per memory category from 1");

void NameLogCategories()
{
    Log::SetCategoryName(kLogCategoryDebug, "Debug");
    Log::SetCategoryName(kLogCategoryRendering, "Rendering");
    Log::SetCategoryName(kLogCategoryLoadSave, "Load/Save");
    Log::SetCategoryName(kLogCategoryImport, "Import");
    Log::SetCategoryName(kLogCategoryScripting, "Scripting");
    Log::SetCategoryName(kLogCategoryGame, "Game");
    Log::SetCategoryName(kLogCategorySound, "Sound");
    Log::SetCategoryName(kLogCategoryExport, "Export");
    Log::SetCategoryName(kLogCategoryEditor, "Editor");
    Log::SetCategoryName(kLogCategoryNetwork, "Network");
}

// The file manager's validations, on its worker: the home folder is its copy.
bool ValidatePackForFileManager(const String& path, const String& homeFolder, uint32_t baseOffset)
{
    return PakFile::ValidateFile(path, homeFolder, baseOffset, true);
}

// Pack reads report corrupt entries here, on whichever thread read them.
void NotifyKernelOfCorruptedFile(void* kernel)
{
    // The context is the Kernel that Init registered as a Kernel*, which is what makes the cast
    // back valid. A null context is ignored.
    if (kernel)
        static_cast<Kernel*>(kernel)->NotifyCorruptedFile();
}

void NameMemoryCategories()
{
    // Starts at 1 because category 0 has no entry in the table; hence also the i - 1.
    for (uint32_t i = 1; i < kMemCategoryCount; ++i)
        Memory::SetCategoryName(static_cast<uint8_t>(i), kMemoryCategoryNames[i - 1]);
}

} // namespace

Kernel* Kernel::s_instance = nullptr;

// The first call also decides which thread counts as the main one, since the constructor records
// the caller's ID. There is no lock around the check, so that call must come from the main thread
// before others can race it.
Kernel* Kernel::CreateInstance()
{
    // Constructed in place on first use and never destroyed, so no static
    // destructor can release its strings after the string manager.
    if (!s_instance)
        s_instance = new (s_kernelStorage) Kernel();
    return s_instance;
}

Kernel::Kernel() : m_mainThreadID(Thread::GetCurrentThreadID()) {}

// A second call while initialised returns true at once and ignores its clientMode; Shutdown must
// run first for a new mode to count. The result is true even when some objects could not be
// created, so callers can still meet null members.
bool Kernel::Init(int32_t clientMode)
{
    if (m_initialized)
        return true;
    // Set before ConnectFileManager, whose HandDownFolders passes the mode on to the file manager.
    m_clientMode = clientMode;
    InitLibraries();
    CreateObjects();
    // Plain assignments release nothing. That is correct here, because on a restart Shutdown has
    // already given these references back.
    m_currentGame = nullptr;
    m_renderer = nullptr;
    m_mainRenderTarget = nullptr;
    m_lastFailingScript = nullptr;
    m_homeDirectory.Empty();
    PakFile::SetCorruptionHandler(NotifyKernelOfCorruptedFile, this);
    // Needs the file manager from CreateObjects and the home directory emptied above, since it
    // hands both on.
    ConnectFileManager();
    Log::MessageF(kLogCategoryDebug, "LumoKernel initialized (memory used: %llu, main thread ID: %p)",
                  static_cast<unsigned long long>(Memory::GetAllocatedBytes()),
                  reinterpret_cast<void*>(m_mainThreadID));
    m_initialized = 1;
    return true;
}

// Log::Init comes before the category names are set and before the physics warning may be written.
// A physics library that does not start is only warned about, and the start-up goes on.
void Kernel::InitLibraries()
{
    InitCRC32Table();
    Math::Init();
    InitNoiseTables();
    Log::Init();
    System::Init();
    GFXFont::InitFontSystem();
    NameLogCategories();
    NameMemoryCategories();
    if (!SceneDynamicsManager::InitializeLibrary())
        Log::Warning(kLogCategoryDebug, "Kernel::Init ( ) : the physics library did not start");
    Memory::InitPlatform();
}

void Kernel::CreateObjects()
{
    m_timer = Memory::New<Timer>(kMemCategoryNone);
    m_objectFactory = Memory::New<ObjectFactory>(kMemCategoryNone);
    m_objectModelFactory = Memory::New<ObjectModelFactory>(kMemCategoryNone);
    m_resourceFactory = Memory::New<ResourceFactory>(kMemCategoryNone);
    m_sceneFactory = Memory::New<SceneFactory>(kMemCategoryNone);
    m_gameFactory = Memory::New<GameFactory>(kMemCategoryNone);
    m_gfxDevice = Memory::New<GFXDevice>(kMemCategoryNone);
    m_inpDevice = Memory::New<INPDevice>(kMemCategoryNone);
    m_sndDevice = Memory::New<SNDDevice>(kMemCategoryNone);
    m_movPlayer = Memory::New<MOVPlayer>(kMemCategoryNone);
    m_vidDevice = Memory::New<VIDDevice>(kMemCategoryNone);
    m_particleSystemUpdater = Memory::New<GFXParticleSystemUpdater>(kMemCategoryNone);
    m_oceanUpdater = Memory::New<SceneOceanUpdater>(kMemCategoryNone);
    m_scriptAPI = Memory::New<AIScriptAPI>(kMemCategoryAI);
    // The constants are built into the script API object, so without that object there is nothing
    // to fill.
    if (m_scriptAPI)
        AINativeConstants::Build(*m_scriptAPI);
    m_nativeAPI = Memory::New<AINativeAPI>(kMemCategoryAI);
    m_fileManager = Memory::New<FileManager>(kMemCategoryNone);
    m_locationState = Memory::New<LocationState>(kMemCategoryNone);
    m_localization = Memory::New<Localization>(kMemCategoryNone);
    m_networkInfos = Memory::New<NetworkInfos>(kMemCategoryNone);
    // The Kernel runs on without what it could not make; each missing object
    // is named once, so that what no longer works is explained.
    const struct
    {
        // Untyped, so that one loop can check objects of unrelated classes. The table copies the
        // pointers as they are now, so it must stay after the last creation; an object added above
        // needs a row here to be reported.
        const void* object;
        const char* name;
    } kObjects[] = {{m_timer, "timer"},
                    {m_objectFactory, "object factory"},
                    {m_objectModelFactory, "object model factory"},
                    {m_resourceFactory, "resource factory"},
                    {m_sceneFactory, "scene factory"},
                    {m_gameFactory, "game factory"},
                    {m_gfxDevice, "graphics device"},
                    {m_inpDevice, "input device"},
                    {m_sndDevice, "sound device"},
                    {m_movPlayer, "movie player"},
                    {m_vidDevice, "video device"},
                    {m_particleSystemUpdater, "particle system updater"},
                    {m_oceanUpdater, "ocean updater"},
                    {m_scriptAPI, "script API"},
                    {m_nativeAPI, "native API"},
                    {m_fileManager, "file manager"},
                    {m_locationState, "location state"},
                    {m_localization, "localization"},
                    {m_networkInfos, "network information"}};
    for (const auto& entry : kObjects)
    {
        if (!entry.object)
            Log::ErrorF(kLogCategoryDebug, "Kernel::Init ( ) : could not create the %s", entry.name);
    }
}

// Does nothing unless initialised, so a repeated call is harmless. Afterwards Init may run again
// in the same storage, which is why members are emptied here and not left to a destructor.
void Kernel::Shutdown()
{
    if (!m_initialized)
        return;
    WaitForAsyncLoads();
    ReleaseReferences();
    ShutdownDevices();
    // The factory's games go before anything they may hold.
    Memory::DeleteAndClear(m_gameFactory);
    Memory::DeleteAndClear(m_timer);
    // Placed between the end of the games and DeleteObjects: earlier, the log would list what the
    // games still hold; later, the factories are gone and nothing would be dumped.
    DumpFactories();
    DeleteObjects();
    Memory::ShutdownPlatform();
    SceneDynamicsManager::ShutdownLibrary();
    GFXFont::ShutdownFontSystem();
    m_homeDirectory.Empty();
    m_secondaryDataDirectory.Empty();
    m_dataProfile.Empty();
    // The file manager is already deleted, so this only replaces File's copy of the home folder
    // with the empty one.
    HandDownFolders();
    m_resourceLoadingPaths.RemoveAll();
    // Every buffer is gone by now: the live lists give their blocks back too.
    if (!m_vertexBuffers.GetCount())
        m_vertexBuffers.RemoveAll();
    if (!m_indexBuffers.GetCount())
        m_indexBuffers.RemoveAll();
    // Client functions stay registered across a restart; options do not.
    m_clientOptions.RemoveAll();
    System::Shutdown();
    // The log closes after the other libraries, so the steps before it can still write messages.
    Log::Shutdown();
    m_initialized = 0;
    // Without this, the first frame after a restart would take the stop branch and return false.
    m_stopRequested = 0;
}

void Kernel::WaitForAsyncLoads()
{
    // Decoder threads must be done with their resources before these are
    // released, so the wait normally lasts until the last load ends; only a
    // load that can never finish meets the guard, and is abandoned (not
    // released: its decoder may still write into it).
    if (!m_resourceFactory)
        return;
    // Counts only the sleeps, not the time spent in updates. With a limit of 250 ms, it sleeps at
    // 0, 100 and 200, then gives up at 300 and reports 0.3s. With a limit of 0 it polls once and
    // never sleeps.
    uint32_t waited = 0;
    uint32_t pending;
    // Each turn both advances the loads and gets the number left, so with none pending the loop
    // ends without a sleep.
    while ((pending = m_resourceFactory->UpdateAsyncLoadingResources()) > 0)
    {
        if (waited >= m_shutdownLoadWaitMilliseconds)
        {
            Log::WarningF(kLogCategoryDebug,
                          "Kernel::Shutdown ( ) : %u asynchronous resource loads still pending after %.1fs, "
                          "not waiting any longer",
                          pending, waited / 1000.0f);
            for (uint32_t i = 0; i < m_resourceFactory->GetAsyncLoadingResourceCount(); ++i)
                Log::WarningF(kLogCategoryDebug, "Kernel::Shutdown ( ) : abandoned asynchronous load of '%s'",
                              m_resourceFactory->GetAsyncLoadingResourceAt(i)->GetName().GetBuffer());
            return;
        }
        // usleep takes microseconds: 100 * 1000 is a tenth of a second.
        usleep(kAsyncLoadPollMilliseconds * 1000);
        waited += kAsyncLoadPollMilliseconds;
    }
}

// Runs while the devices and factories still exist, so whatever these releases destroy can still
// reach them.
void Kernel::ReleaseReferences()
{
    // Counted object references native code took and never gave back.
    ObjectAPI::ReleaseAllReferences();
    Memory::DeleteAndClear(m_renderer);
    SetLastFailingScript(nullptr);
    SetCurrentGame(nullptr);
    SetMainRenderTarget(nullptr);
}

// Stops the devices but does not delete them: the pointers stay valid while the factories go, and
// DeleteObjects removes the devices at the end. A running capture is stopped before the graphics
// device shuts down.
void Kernel::ShutdownDevices()
{
    if (m_sndDevice)
        m_sndDevice->Shutdown();
    if (m_vidDevice && m_vidDevice->IsCaptureRunning())
        m_vidDevice->StopCapture();
    if (m_gfxDevice)
        m_gfxDevice->Shutdown();
}

void Kernel::DumpFactories()
{
    // The log then shows what is still alive.
    if (m_objectFactory)
        m_objectFactory->Dump();
    if (m_objectModelFactory)
        m_objectModelFactory->Dump();
    if (m_resourceFactory)
        m_resourceFactory->Dump();
    if (m_sceneFactory)
        m_sceneFactory->Dump();
}

// Not the reverse of the creation order: the factories go first, the devices last, with the
// graphics device at the very end.
void Kernel::DeleteObjects()
{
    Memory::DeleteAndClear(m_objectFactory);
    Memory::DeleteAndClear(m_objectModelFactory);
    Memory::DeleteAndClear(m_resourceFactory);
    Memory::DeleteAndClear(m_sceneFactory);
    Memory::DeleteAndClear(m_scriptAPI);
    Memory::DeleteAndClear(m_nativeAPI);
    // Process-wide script state: the native string pool and the
    // running-instance stack.
    LumoX::AIVariable::StringPool::Free();
    AIInstance::ClearRunningInstances();
    Memory::DeleteAndClear(m_networkInfos);
    Memory::DeleteAndClear(m_localization);
    // No file opens through the manager once it starts going, and the packs
    // it destroys read under its mutex until they are gone.
    File::SetFileManager(nullptr);
    Memory::DeleteAndClear(m_fileManager);
    PakFile::SetReadingMutex(nullptr);
    PakFile::SetCorruptionHandler(nullptr, nullptr);
    if (m_locationState)
        m_locationState->Shutdown();
    Memory::DeleteAndClear(m_locationState);
    Memory::DeleteAndClear(m_oceanUpdater);
    Memory::DeleteAndClear(m_particleSystemUpdater);
    Memory::DeleteAndClear(m_vidDevice);
    Memory::DeleteAndClear(m_movPlayer);
    Memory::DeleteAndClear(m_inpDevice);
    Memory::DeleteAndClear(m_sndDevice);
    Memory::DeleteAndClear(m_gfxDevice);
}

// Returns false when not initialised, when a stop was requested, or when a game's update returned
// false; with no game to run it returns true. The stop request stays set until Shutdown, so later
// frames return false as well.
bool Kernel::RunOneFrame()
{
    if (!m_initialized)
        return false;
    if (m_stopRequested)
    {
        SetCurrentGame(nullptr);
        if (m_gameFactory)
            m_gameFactory->StopGames();
        return false;
    }
    // These four steps precede the games, so that their scripts see this frame's time, files,
    // location and input.
    if (m_timer)
        m_timer->Update();
    if (m_fileManager)
        m_fileManager->Update();
    if (m_locationState)
        m_locationState->Update();
    if (m_inpDevice)
        m_inpDevice->Update();

    bool result = true;
    // By index: a game's frame runs scripts that may create or destroy games.
    for (uint32_t i = 0; m_gameFactory && i < m_gameFactory->GetGameCount(); ++i)
    {
        Game* game = m_gameFactory->GetGameAt(i);
        // A paused game is neither updated nor drawn. The skip comes before AddRef, so it leaves
        // no reference behind.
        if (!game->IsRunning() || game->IsPaused())
            continue;
        // Held until drawn: its frame may drop the last other reference.
        game->AddRef();
        // While a storage operation is pending the game is not updated, and the result stays as it
        // was. Otherwise Update stands left of the &&, so it still runs after an earlier game
        // returned false; the other way round, the remaining games would be skipped.
        if (FileUtils::IsStorageOperationPending())
            FileUtils::WaitForStorage(0);
        else
            result = game->Update() && result;
        // A game whose update waited for storage is still drawn; one whose
        // frame ended it (a quit) is not, so that the screen keeps the last
        // frame it drew instead of an empty one.
        if (game->IsRunning())
        {
            // Current only while it is drawn; cleared again so that no reference to it outlives
            // its turn.
            SetCurrentGame(game);
            Render();
            SetCurrentGame(nullptr);
        }
        game->Release();
    }
    return result;
}

// Created on the first call that finds the graphics device initialised. Until then the answer is
// null, and each later call tries again.
Renderer* Kernel::GetRenderer()
{
    if (!m_renderer && m_gfxDevice && m_gfxDevice->IsInitialized())
        m_renderer = Memory::New<Renderer>(kMemCategoryNone);
    return m_renderer;
}

// The previous renderer is returned, not deleted: it is the caller's to delete or put back. The
// one set here is deleted by ReleaseReferences. After setting null, the next GetRenderer may
// create a new one.
Renderer* Kernel::SetRenderer(Renderer* renderer)
{
    Renderer* previous = m_renderer;
    m_renderer = renderer;
    return previous;
}

void Kernel::SetMainRenderTarget(GFXRenderTarget* target)
{
    ReplaceReference(m_mainRenderTarget, target);
}

void Kernel::SetCurrentGame(Game* game)
{
    ReplaceReference(m_currentGame, game);
}

void Kernel::RegisterVertexBuffer(GFXVertexBuffer* buffer) { m_vertexBuffers.Add(buffer); }

// Removes the first match only, so a buffer registered twice must be unregistered twice; an
// unknown one is ignored. The list holds bare pointers, so a buffer must leave it before it is
// destroyed.
void Kernel::UnregisterVertexBuffer(GFXVertexBuffer* buffer)
{
    for (uint32_t i = 0; i < m_vertexBuffers.GetCount(); ++i)
    {
        if (m_vertexBuffers[i] == buffer)
        {
            m_vertexBuffers.RemoveAt(i);
            return;
        }
    }
}

void Kernel::RegisterIndexBuffer(GFXIndexBuffer* buffer) { m_indexBuffers.Add(buffer); }

void Kernel::UnregisterIndexBuffer(GFXIndexBuffer* buffer)
{
    for (uint32_t i = 0; i < m_indexBuffers.GetCount(); ++i)
    {
        if (m_indexBuffers[i] == buffer)
        {
            m_indexBuffers.RemoveAt(i);
            return;
        }
    }
}

void Kernel::AddTexture(GFXTexture* texture) { m_textures.Add(texture); }

// Same contract as the buffer lists: one entry per call, and an unknown texture changes nothing.
void Kernel::RemoveTexture(GFXTexture* texture)
{
    for (uint32_t i = 0; i < m_textures.GetCount(); ++i)
    {
        if (m_textures[i] == texture)
        {
            m_textures.RemoveAt(i);
            return;
        }
    }
}

void Kernel::SetLastFailingScript(Resource* script)
{
    ReplaceReference(m_lastFailingScript, script);
}

void Kernel::SetHomeDirectory(const String& path)
{
    m_homeDirectory = path;
    uint32_t count = m_homeDirectory.GetCharCount();
    // An empty path is treated as if it already ended in a slash, so it stays empty and does not
    // become "/", the file system's root. "data/app" becomes "data/app/", while a path ending in
    // either slash is kept.
    char last = count ? m_homeDirectory.GetBuffer()[count - 1] : '/';
    if (last != '/' && last != '\\')
        m_homeDirectory += '/';
    HandDownFolders();
}

// Unlike the home directory, the profile is stored as given, with no slash added.
void Kernel::SetDefaultResourcePath(const String& profile)
{
    m_dataProfile = profile;
    HandDownFolders();
}

// The file manager and File get the manager and copies of the folders here,
// on the main thread; the manager's worker then reads no Kernel state.
void Kernel::ConnectFileManager()
{
    File::SetFileManager(m_fileManager);
    if (m_fileManager)
    {
        m_fileManager->SetPackValidator(ValidatePackForFileManager);
        PakFile::SetReadingMutex(&m_fileManager->GetPackReadingMutex());
    }
    HandDownFolders();
}

// Must follow every change to the home directory or the profile, because File and the file manager
// work on copies that would otherwise go stale. The manager may be null, as it is during Shutdown.
void Kernel::HandDownFolders()
{
    File::SetHomeFolder(m_homeDirectory);
    if (m_fileManager)
        m_fileManager->SetSearchFolders(m_homeDirectory, m_dataProfile, m_clientMode == 0);
}

// The paths form a stack and the last one pushed is current. The same folder may be pushed twice;
// each push needs its own pop.
void Kernel::PushResourceLoadingPath(const String& folder) { m_resourceLoadingPaths.Add(folder); }

// Popping an empty stack does nothing.
void Kernel::PopResourceLoadingPath()
{
    uint32_t count = m_resourceLoadingPaths.GetCount();
    if (count > 0)
        m_resourceLoadingPaths.RemoveAt(count - 1);
}

// The reference points into the array, so copy the string before pushing or popping.
const String& Kernel::GetResourceLoadingPath() const
{
    uint32_t count = m_resourceLoadingPaths.GetCount();
    return count > 0 ? m_resourceLoadingPaths[count - 1] : kNoLoadingPath;
}

} // namespace EngineCore
} // namespace Orrery
