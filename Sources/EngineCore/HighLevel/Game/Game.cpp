/*
 * Runs the life of one game: starting, pausing, resuming, stopping and resetting it, and keeping
 * the scenes, models, resources and overlay movie it holds on to. Two flags carry the state:
 * m_running and m_paused are never both set, and both clear means stopped. Start goes through
 * Reset first, then registers plug-ins, creates the local player and reinitialises the referenced
 * scenes; Stop sends the closing events and normally ends in Reset. While events go out, the
 * Kernel's current game is often set to this one and cleared afterwards. The lists of scenes,
 * models and resources own a reference to each entry.
 */
#include "Game.h"

#include "GameFactory.h"
#include "GamePlayer.h"

#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPIBinding.h"
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/AI/NativeAPI/AINativeAPI.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/CRC32.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/MD5.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Movie/MOVPlayer.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Video/VIDDevice.h"

#include <cmath>
#include <cstring>
#include <string>

namespace Orrery {
namespace EngineCore {

namespace {
// Undoes Pause in reverse: Pause mutes and then suspends the device, so here it is woken before it
// is unmuted.
void ResumeSound()
{
    if (SNDDevice* sound = Kernel::GetInstance()->GetSNDDevice())
    {
        sound->Suspend(false);
        sound->SetMuted(false);
    }
}

// Starts an engine movie; one that does not start is released and cleared.
bool StartEngineMovie(MOVMovie*& movie)
{
    // The caller's pointer is passed by reference, so after a failed start it is null and
    // StopOverlayMovie has nothing left to release.
    if (movie && movie->Play())
        return true;
    if (movie)
        movie->Release();
    movie = nullptr;
    return false;
}
} // namespace

Game::Game()
{
    Kernel* kernel = Kernel::GetInstance();
    m_gameFileTagKind = static_cast<uint8_t>(kernel->GetSaveTagKind());
    // Keeps the engine's random sequence where every game start leaves it.
    Math::RandomFloat();
    if (!m_messageManager)
    {
        m_messageManager = Memory::New<MessageManager>(kMemCategoryMessages);
        if (!m_messageManager)
            Log::Error(kLogCategoryGame, "Could not create the message manager of a game");
    }
    // A game without these does not start.
    m_scriptHost = Memory::New<AIScriptHost>(kMemCategoryAI);
    if (m_scriptHost)
    {
        // The host gets both APIs before the plug-ins and the option defaults below are given the
        // host.
        m_scriptHost->SetScriptAPI(kernel->GetScriptAPI());
        m_scriptHost->SetNativeAPI(kernel->GetNativeAPI());
    }
    else
        Log::Error(kLogCategoryGame, "Could not create the script host of a game");
    m_plugins.SetScriptHost(m_scriptHost);
    // GetOptionTargets copies the current pointers, so this must come after the message manager
    // and script host have been created.
    m_options.ApplyDefaults(GetOptionTargets());
    // In client mode 0 the home directory serves as the game folder until SetGameFilePath puts
    // another in its place.
    if (kernel->GetClientMode() == 0)
        m_gameFolder = kernel->GetHomeDirectory();
}

// Players, runtime objects and models go first, while the message manager and script host still
// exist. The script host is deleted last because m_plugins was given a pointer to it and is still
// unregistering plug-ins shortly before.
Game::~Game()
{
    float average = m_frameClock.GetAverageFrameTime();
    // An average of zero, as when no frame was timed, is logged as 0 FPS instead of being divided
    // by. An average of 0.02 seconds gives 50.
    float fps = std::fabs(average) < 1e-6f ? 0.0f : 1.0f / average;
    Log::MessageF(kLogCategoryNone, "Average FPS : %f", static_cast<double>(fps));
    StopOverlayMovie();
    DestroyAllPlayers();
    DestroyAllRuntimeObjects();
    ClearShaderLists();
    ReleaseStayLoaded();
    // Index 0 is removed until the list is empty, so entries moving down after a removal are not
    // skipped.
    while (m_userAIModels.GetCount() != 0)
        RemoveUserAIModelAt(0);
    SetUserMainObjectModel(nullptr);
    SetUserMainCameraModel(nullptr);
    SetAudioListenerObject(nullptr);
    RemoveAllSceneRefs();
    Memory::Delete(m_messageManager);
    m_messageManager = nullptr;
    m_plugins.UnregisterAll();
    if (GameFactory* factory = Kernel::GetInstance()->GetGameFactory())
        factory->RemoveGame(this);
    Memory::Delete(m_scriptHost);
    m_scriptHost = nullptr;
}

void Game::Release()
{
    // The game may delete itself here, so no member may be touched after this call, and callers
    // must drop their pointer.
    if (DropReference())
        Memory::Delete(this);
}

// Does the full start just for a stopped game; a running or paused one merely gets its flags set
// and true returned. On false the flags stay as Reset left them, both clear.
bool Game::Start()
{
    if (!m_running && !m_paused)
    {
        // Taken before Reset because Reset already reloads models and scripts. A failed allocation
        // there must count against this start too, and the comparison further down sees any change
        // in the number.
        const uint32_t failed = Memory::GetFailedAllocationCount();
        Reset();
        Kernel* kernel = Kernel::GetInstance();
        // Each has logged why it is missing.
        if (!m_messageManager || !m_scriptHost || !m_scriptHost->GetLuaState())
        {
            Log::Error(kLogCategoryGame, "The game cannot start without its script host and message manager");
            return false;
        }
        // Scripts, plug-ins and the host's callbacks run below: whatever they
        // throw stops the start, not the process.
        try
        {
            kernel->SetDefaultResourcePath(m_dataProfileName);
            // A plug-in that fails to register costs a warning and the start goes on, unlike a
            // missing player.
            if (!m_plugins.RegisterAll())
                Log::Warning(kLogCategoryGame, "Could not register all referenced native plugins !");
            // Reset has just set m_localUserID to 0, so the local player is created under that ID.
            GamePlayer* user = CreatePlayer(m_localUserID, kRuntimeObjectIDFlag, kRuntimeObjectIDFlag);
            if (!user)
            {
                // CreatePlayer logged what it could not make.
                m_plugins.UnregisterAll();
                kernel->SetCurrentGame(nullptr);
                return false;
            }
            // Reset unloaded the referenced scenes but kept their references, so they are made
            // ready again here, before the plug-ins hear of the start.
            ReinitReferencedScenes();
            if (user->GetHUDTree())
                user->GetHUDTree()->Clear();
            if (user->GetAIController())
                user->GetAIController()->Reset();
            // The reloaded models and scripts, the host and the user carry on
            // without what they could not make: the game would run silently broken.
            if (Memory::GetFailedAllocationCount() != failed)
            {
                Log::Error(kLogCategoryGame, "Could not start the game whole (out of memory)");
                DestroyAllPlayers();
                m_plugins.UnregisterAll();
                kernel->SetCurrentGame(nullptr);
                return false;
            }
            // The game becomes the current one just for the length of the plug-in event. The catch
            // block clears it as well, so an exception does not leave it set.
            kernel->SetCurrentGame(this);
            SendNativePluginsEvent(kNativePluginEventStart);
            kernel->SetCurrentGame(nullptr);
        }
        catch (...)
        {
            kernel->SetCurrentGame(nullptr);
            Log::Error(kLogCategoryDebug, "Unhandled exception... engine stopped.");
            return false;
        }
    }
    m_running = true;
    m_paused = false;
    return true;
}

// Application events and plug-in events go out only once a frame has run.
void Game::Pause()
{
    // Pausing a stopped or already paused game does nothing, so the events are not sent twice and
    // the sound is not muted again.
    if (!m_running || m_paused)
        return;
    Kernel* kernel = Kernel::GetInstance();
    kernel->SetCurrentGame(this);
    MOVPlayer* player = kernel->GetMOVPlayer();
    // A movie the engine plays goes on playing.
    if (IsOverlayMoviePlaying() && player && player->PlaysThroughPlatform())
        player->PausePlatformMovie(true);
    if (m_frameCounter != 0 && m_messageManager)
    {
        // The event is sent and flushed while m_running is still true and the sound still works.
        // Left in the queue, it would not be handled before the game is paused.
        SendApplicationEvent("onApplicationWillPause");
        m_messageManager->FlushMessages();
    }
    m_running = false;
    m_paused = true;
    if (GFXDevice* device = kernel->GetGFXDevice())
        device->Flush(1);
    if (SNDDevice* sound = kernel->GetSNDDevice())
    {
        sound->SetMuted(true);
        sound->Suspend(true);
    }
    if (m_frameCounter != 0)
        SendNativePluginsEvent(kNativePluginEventPause);
    kernel->SetCurrentGame(nullptr);
}

void Game::Resume()
{
    // A stopped game has nothing to resume, so this becomes a normal start and its result is
    // dropped.
    if (!m_running && !m_paused)
    {
        Start();
        return;
    }
    m_running = true;
    m_paused = false;
    // Writes the viewport rotation back with its own value. The point is the apply argument of 1,
    // which lets the host's callback and the option table act on it again.
    SetOption(kOptionViewportRotation, GetOption(kOptionViewportRotation), 1);
    ResumeSound();
    MOVPlayer* player = Kernel::GetInstance()->GetMOVPlayer();
    if (IsOverlayMoviePlaying() && player && player->PlaysThroughPlatform())
        player->PausePlatformMovie(false);
    if (m_frameCounter != 0)
    {
        // Plug-ins hear of the resume before the scripts do, the reverse of Pause, where the
        // application event goes first.
        SendNativePluginsEvent(kNativePluginEventResume);
        SendApplicationEvent("onApplicationHasResumed");
    }
}

void Game::Stop()
{
    if (!m_running && !m_paused)
        return;
    Kernel* kernel = Kernel::GetInstance();
    kernel->SetCurrentGame(this);
    StopOverlayMovie();
    if (m_messageManager)
    {
        // The queue is reset before the quit event is sent, not after, so the event is still there
        // for the flush. The flush must come before the Reset below, which destroys the players.
        m_messageManager->Reset();
        SendApplicationEvent("onApplicationWillQuit");
        m_messageManager->FlushMessages();
    }
    SendNativePluginsEvent(kNativePluginEventStop);
    kernel->SetCurrentGame(nullptr);
    // The editor keeps running with the sound a paused game muted.
    if (m_paused && kernel->GetClientMode() == 0)
        ResumeSound();
    // Reset clears m_paused, which is why the test for a paused game's sound comes before it.
    if (!kernel->IsStopRequested())
        Reset();
    else
    {
        // Kept as it is for the shutdown, but stopped: the Kernel stops its
        // games again on each of its stopping frames.
        m_running = false;
        m_paused = false;
    }
}

// Brings the game back to stopped from any state. Scene references and the user's AI, object and
// camera models stay, while players, runtime objects and the stay-loaded lists go. It always
// returns true.
bool Game::Reset()
{
    m_frameClock.Restart();
    Kernel* kernel = Kernel::GetInstance();
    kernel->SetCurrentGame(this);
    if (m_messageManager)
        m_messageManager->Reset();
    StopOverlayMovie();
    if (MOVPlayer* player = kernel->GetMOVPlayer())
        player->Stop();
    if (SNDDevice* sound = kernel->GetSNDDevice())
        sound->Reset();
    if (VIDDevice* video = kernel->GetVIDDevice())
        video->Reset();
    // Players and runtime objects are destroyed before the scenes are unloaded and the script host
    // is reinitialised, so they are torn down while both are still as the game used them.
    DestroyAllPlayers();
    DestroyAllRuntimeObjects();
    ReleaseStayLoaded();
    ClearReferencedScenes();
    m_plugins.UnregisterAll();
    ClearSessionUserIDs();
    // Reinitialised after the plug-ins are unregistered and before the AI models are reloaded, so
    // the reload meets the fresh host and not the old one.
    if (m_scriptHost)
        m_scriptHost->Reinitialize();
    for (uint32_t i = 0; i < m_userAIModels.GetCount(); ++i)
        m_userAIModels[i]->Reload();
    ReloadUserModels();
    SetAudioListenerObject(nullptr);
    if (FileManager* files = kernel->GetFileManager())
        files->Reset();
    // Reset leaves no current game, even when the caller had set one. Code that needs it
    // afterwards, as Start does, must set it again.
    kernel->SetCurrentGame(nullptr);
    m_running = false;
    m_paused = false;
    m_frameClock.ResetBounds();
    // A count of zero also holds back the pause and resume events until a frame has run.
    m_frameCounter = 0;
    m_localUserID = 0;
    return true;
}

void Game::SetOption(uint32_t index, uint32_t value, int apply)
{
    // With any apply value but 1 the option is stored silently: neither the host's callback nor
    // the engine acts on it. A value the table refuses goes no further either.
    if (!m_options.Store(index, value) || apply != 1)
        return;
    // The host hears of the change before the engine applies it.
    if (m_callbacks.optionChanged.function)
        m_callbacks.optionChanged.function(this, index, value, m_callbacks.optionChanged.userData);
    m_options.Apply(index, value, GetOptionTargets());
}

// Built anew for each use, since the host's callback and the two managers can change during the
// game's life. hostTakesFullscreen is true as soon as an option callback is set.
GameOptionTable::Targets Game::GetOptionTargets() const
{
    GameOptionTable::Targets targets;
    targets.messageManager = m_messageManager;
    targets.scriptHost = m_scriptHost;
    targets.hostTakesFullscreen = m_callbacks.optionChanged.function != nullptr;
    return targets;
}

void Game::ReinitReferencedScenes()
{
    // No null check is needed here or in the other loops over m_sceneRefs: AddSceneRef refuses a
    // scene it could not get.
    for (uint32_t i = 0; i < m_sceneRefs.GetCount(); ++i)
        m_sceneRefs.GetValueAt(i).scene->Reinit();
}

// The scenes stay referenced, emptied back to unloaded.
void Game::ClearReferencedScenes()
{
    for (uint32_t i = 0; i < m_sceneRefs.GetCount(); ++i)
    {
        Scene* scene = m_sceneRefs.GetValueAt(i).scene;
        // Preloading is stopped first, so it is not still filling the scene while Unload empties
        // it.
        scene->StopPreloading(true);
        scene->Unload();
    }
}

// Each entry holds one reference, given back here before the lists are emptied. Reset and the
// destructor both come through here, and the second call finds empty lists.
void Game::ReleaseStayLoaded()
{
    for (uint32_t i = 0; i < m_stayLoadedModels.GetCount(); ++i)
        m_stayLoadedModels[i]->Release();
    m_stayLoadedModels.RemoveAll();
    for (uint32_t i = 0; i < m_stayLoadedResources.GetCount(); ++i)
        m_stayLoadedResources[i]->Release();
    m_stayLoadedResources.RemoveAll();
}

void Game::ReloadUserModels()
{
    if (m_userMainObjectModel)
        m_userMainObjectModel->Reload();
    if (m_userMainCameraModel)
        m_userMainCameraModel->Reload();
}

// The identifier is derived from the game ID alone, so the same ID gives the same text on every
// run.
void Game::GetUniqueIdentifier(String& out) const { ComputeMD5Hex(out, String(m_gameID, 10)); }

void Game::SetGameFilePath(const String& path)
{
    m_gameFilePath = path;
    std::string text(path.GetBuffer());
    for (char& c : text)
    {
        if (c == '\\')
            c = '/';
    }
    m_gameFilePath = String(text.c_str());
    size_t slash = text.rfind('/');
    // The folder keeps its trailing slash so that names can be appended directly:
    // "data\demo\main.bin" is stored as "data/demo/main.bin" with the folder "data/demo/". A path
    // without a slash gives "./".
    m_gameFolder = String(slash == std::string::npos ? "./" : text.substr(0, slash + 1).c_str());
}

// Scenes are keyed by the CRC32 of their name. Adding a name that is already there succeeds but
// keeps the first flags; the new ones are ignored. False means the scene could not be had or
// stored.
bool Game::AddSceneRef(const String& sceneName, uint32_t flags)
{
    uint32_t key = ComputeCRC32OfString(sceneName.GetBuffer());
    uint32_t index;
    if (m_sceneRefs.SearchIndex(key, index))
        return true;
    Kernel* kernel = Kernel::GetInstance();
    SceneFactory* factory = kernel->GetSceneFactory();
    SceneRef ref;
    ref.scene = factory ? factory->GetScene(sceneName, kernel->GetDefaultResourcePath()) : nullptr;
    ref.flags = flags;
    if (!ref.scene)
        return false;
    if (!m_sceneRefs.Add(key, ref))
    {
        // The list takes over the reference GetScene gave, so a failed Add must give it back here.
        ref.scene->Release();
        return false;
    }
    return true;
}

void Game::RemoveAllSceneRefs()
{
    for (uint32_t i = 0; i < m_sceneRefs.GetCount(); ++i)
        m_sceneRefs.GetValueAt(i).scene->Release();
    m_sceneRefs.RemoveAll();
}

// The pointer is borrowed: no reference is added for the caller, and it is null for an ID that is
// not referenced.
Scene* Game::GetReferencedScene(uint32_t sceneID) const
{
    uint32_t index;
    return m_sceneRefs.SearchIndex(sceneID, index) ? m_sceneRefs.GetValueAt(index).scene : nullptr;
}

namespace {
// A scene a name may be referenced under: one in memory, or one whose file
// the game has. A reference to anything else would only fail to load, and
// count as damaged content what is a misspelt name.
bool IsSceneThere(const String& name)
{
    if (SceneFactory* factory = Kernel::GetInstance()->GetSceneFactory())
    {
        // Scenes in memory are tried first, which spares the file look-ups, but one that is not
        // loaded does not count.
        for (uint32_t i = 0; i < factory->GetSceneCount(); ++i)
        {
            const Scene* scene = factory->GetSceneAt(i);
            if (scene && scene->IsLoaded() && scene->GetName() == name)
                return true;
        }
    }
    const String path(Scene::GetSceneFilePath(name));
    if (ResourceFactory::IsFileThere(path))
        return true;
    // Asked only when no file is seen: the home folder's fallbacks and the
    // cache serve files no look-up finds.
    File probe;
    if (!probe.OpenForLoad(path.GetBuffer(), true, "", false, 0, false))
        return false;
    probe.Close();
    return true;
}
} // namespace

Scene* Game::FindSceneForChange(const String& sceneName)
{
    const uint32_t key = ComputeCRC32OfString(sceneName.GetBuffer());
    uint32_t index;
    // A name with a slash, such as "Pack/Level2", may be referenced on the spot if the scene
    // exists. A plain "Level2" is found only when it is referenced already; otherwise the result
    // is null.
    if (std::strchr(sceneName.GetBuffer(), '/') && !m_sceneRefs.SearchIndex(key, index) && IsSceneThere(sceneName))
        AddSceneRef(sceneName, kSceneRefFlagsOnChange);
    return GetReferencedScene(key);
}

void Game::AddLeftSceneID(uint32_t sceneID)
{
    // Keeps the list free of duplicates, so leaving the same scene twice records it once.
    for (uint32_t i = 0; i < m_leftSceneIDs.GetCount(); ++i)
    {
        if (m_leftSceneIDs[i] == sceneID)
            return;
    }
    m_leftSceneIDs.Add(sceneID);
}

bool Game::IsSceneUsed(uint32_t sceneID) const
{
    for (uint32_t i = 0; i < m_localUsers.GetCount(); ++i)
    {
        // A user may be in no scene at all, hence the null check. Only local users are looked at.
        Scene* scene = m_localUsers[i]->GetScene();
        if (scene && scene->GetID() == sceneID)
            return true;
    }
    return false;
}

bool Game::AddReferencedFile(uint8_t type, const String& name)
{
    // Unlike AddSceneRef, a duplicate returns false here, just like a failed Add, so callers
    // cannot tell the two apart. The same name under another type is a separate entry.
    if (IsResourceReferenced(type, name))
        return false;
    ResourceRef ref;
    ref.type = type;
    ref.name = name;
    return m_referencedFiles.Add(ref) >= 0;
}

bool Game::IsResourceReferenced(uint8_t type, const String& name) const
{
    for (uint32_t i = 0; i < m_referencedFiles.GetCount(); ++i)
    {
        if (m_referencedFiles[i].type == type && m_referencedFiles[i].name == name)
            return true;
    }
    return false;
}

bool Game::AddReferencedModel(const String& name)
{
    return !IsModelReferenced(name) && m_referencedModels.Add(name) >= 0;
}

bool Game::IsModelReferenced(const String& name) const
{
    for (uint32_t i = 0; i < m_referencedModels.GetCount(); ++i)
    {
        if (m_referencedModels[i] == name)
            return true;
    }
    return false;
}

// Entries are appended without a look for duplicates. Reset leaves both shader lists alone; the
// destructor clears them.
bool Game::AddShaderInfo(uint8_t byte0, uint8_t byte1, uint64_t key)
{
    ShaderInfo info;
    info.byte0 = byte0;
    info.byte1 = byte1;
    info.reserved = 0;
    info.key = key;
    return m_shaderInfos.Add(info) >= 0;
}

bool Game::AddShaderLink(uint8_t kind, const uint128& key)
{
    ShaderLink link;
    link.kind = kind;
    link.key = key;
    return m_shaderLinks.Add(link) >= 0;
}

void Game::ClearShaderLists()
{
    m_shaderInfos.RemoveAll();
    m_shaderLinks.RemoveAll();
}

// The list holds at most one reference per model name. Asking again to keep a model adds none, so
// a single call with keep false undoes any number of earlier calls.
void Game::ForceModelToStayLoaded(const String& name, bool keep)
{
    for (uint32_t i = 0; i < m_stayLoadedModels.GetCount(); ++i)
    {
        if (m_stayLoadedModels[i]->GetName() == name)
        {
            if (!keep)
            {
                m_stayLoadedModels[i]->Release();
                // Removing inside the loop is harmless because the method returns right after it.
                m_stayLoadedModels.RemoveAt(i);
            }
            return;
        }
    }
    // The name comes from a script: a misspelt one is its mistake.
    ObjectModel* model = keep ? AIScriptAPIBinding::GetObjectModelByName(name) : nullptr;
    // The list owns the reference from the look-up, so it is released when the model cannot be
    // stored.
    if (model && m_stayLoadedModels.Add(model) < 0)
        model->Release();
}

void Game::ForceResourceToStayLoaded(uint32_t type, const String& name, bool keep)
{
    for (uint32_t i = 0; i < m_stayLoadedResources.GetCount(); ++i)
    {
        Resource* resource = m_stayLoadedResources[i];
        // Type and name must both match, since resources of different types may share a name.
        if (resource->GetType() == type && resource->GetName() == name)
        {
            if (!keep)
            {
                resource->Release();
                m_stayLoadedResources.RemoveAt(i);
            }
            return;
        }
    }
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    // The spelling is checked before the factory is asked, so a misspelt name never reaches
    // GetResource. With keep false nothing is loaded just to be let go.
    const bool wanted = keep && factory && !AIScriptAPIBinding::IsMisspeltResourceName(name, type);
    Resource* resource = wanted ? factory->GetResource(type, name, String(), false) : nullptr;
    if (resource && m_stayLoadedResources.Add(resource) < 0)
        resource->Release();
}

bool Game::SetAudioListenerObject(Object* object)
{
    // A null object lets go of the current listener, as Reset and the destructor do.
    ReplaceReference(m_audioListenerObject, object);
    return true;
}

// Tries one way to play, in this order: the host's callback if set, the engine's own player, then
// the platform's player. There is no falling through: when the host declines, the engine does not
// try.
bool Game::PlayOverlayExternalMovie(const String& path)
{
    // Asking for the movie that is already on does not restart it; the call just reports whether
    // it is playing.
    if (path == m_overlayMovieName)
        return IsOverlayMoviePlaying();
    StopOverlayMovie();
    const ClientCallback<PlayOverlayMovieCallback>& callback = m_callbacks.playOverlayMovie;
    MOVPlayer* player = Kernel::GetInstance()->GetMOVPlayer();
    if (callback.function)
    {
        // Only a return of exactly 1 counts as started. Otherwise the name stays empty, and a
        // later call with the same path asks the host again.
        if (callback.function(this, path, callback.userData) == 1)
            m_overlayMovieName = path;
    }
    else if (player && !player->PlaysThroughPlatform())
    {
        m_overlayMovie = player->OpenExternalMovie(path);
        if (StartEngineMovie(m_overlayMovie))
            m_overlayMovieName = path;
    }
    else if (player && player->PlayPlatformMovie(path))
    {
        // The platform player reports this status while it keeps the movie to itself.
        if (player->GetStatusFlags() & 1)
            return true;
        m_overlayMovieName = path;
    }
    return IsOverlayMoviePlaying();
}

bool Game::PlayOverlayMovie(const String& name)
{
    if (name == m_overlayMovieName)
        return IsOverlayMoviePlaying();
    StopOverlayMovie();
    if (MOVPlayer* player = Kernel::GetInstance()->GetMOVPlayer())
    {
        // A misspelt name leaves m_overlayMovie null, as StopOverlayMovie set it, and
        // StartEngineMovie then returns false.
        if (!AIScriptAPIBinding::IsMisspeltResourceName(name, kResourceTypeMovie))
            m_overlayMovie = player->GetMovieClip(name);
        if (StartEngineMovie(m_overlayMovie))
            m_overlayMovieName = name;
    }
    return IsOverlayMoviePlaying();
}

// Safe to call with no movie on, as Reset and the destructor do; a host callback is still called
// then, so it must cope with having nothing to stop.
void Game::StopOverlayMovie()
{
    const ClientCallback<StopOverlayMovieCallback>& callback = m_callbacks.stopOverlayMovie;
    if (callback.function)
        callback.function(this, callback.userData);
    MOVPlayer* player = Kernel::GetInstance()->GetMOVPlayer();
    if (player && player->PlaysThroughPlatform())
        player->StopPlatformMovie();
    if (m_overlayMovie)
    {
        m_overlayMovie->Stop();
        m_overlayMovie->Release();
        m_overlayMovie = nullptr;
    }
    // Clearing the name lets the same movie be started again, since both play methods return early
    // on a matching name.
    m_overlayMovieName.Empty();
}

} // namespace EngineCore
} // namespace Orrery
