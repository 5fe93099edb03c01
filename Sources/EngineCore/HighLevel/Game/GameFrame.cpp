#include "Game.h"

#include "GamePlayer.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Movie/MOVPlayer.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Video/VIDDevice.h"


namespace Orrery {
namespace EngineCore {

namespace {
const uint32_t kShaderLinksPerFrame = 32;
// The preload cursor is 16 bits: links past what it can count are left to
// be linked where they are first drawn, so that the frame is not held back
// for ever.
const uint32_t kMaxPreloadedShaderLinks = UINT16_MAX;

// The frame counter of the frame that runs; object updates read it.
uint32_t s_frameNumber = 0;

Game::QuitHook s_quitHook = nullptr;
} // namespace

bool Game::Update()
{
    if (HandleRestartAndQuit())
        return true;
    Kernel* kernel = Kernel::GetInstance();
    // A frame that draws nothing loads no shader for drawing either.
    TraceFrameStep("shaders");
    if (kernel->IsDrawingAllowed() && !PreloadShaders())
        return true;
    if (kernel->IsStopRequested())
        return true;
    TraceFrameStep("frame time");
    UpdateFrameTime();
    TraceFrameStep("video");
    if (VIDDevice* video = kernel->GetVIDDevice())
        video->Update();
    EndFinishedOverlayMovie();
    kernel->SetCurrentGame(this);
    TraceFrameStep("plug-ins frame begin");
    m_plugins.SendEvent(kNativePluginEventFrameBegin);
    // Nothing of this is sent before the first frame has completed.
    if (m_frameCounter != 0)
        SendSessionAndSceneEvents();
    TraceFrameStep("delayed messages");
    if (m_messageManager)
        m_messageManager->UpdateDelayedMessages(m_frameClock.GetFrameTime());
    s_frameNumber = m_frameCounter;
    GFXParticleSystemInstance::SetGameFrameNumber(m_frameCounter);
    UpdateLocalUsersInput();
    TraceFrameStep("message delivery");
    if (m_messageManager)
        m_messageManager->FlushMessages();
    bool result = UpdateLocalUsers();
    // A script may have asked the engine to stop: nothing more is placed,
    // destroyed or unloaded then.
    if (!kernel->IsStopRequested())
    {
        UpdateAudioListener();
        TraceFrameStep("movie player");
        if (MOVPlayer* player = kernel->GetMOVPlayer())
            player->Update();
        TraceFrameStep("runtime object destructions");
        m_runtimeObjects.DestroyPending();
        UnloadLeftScenes();
    }
    TraceFrameStep("plug-ins frame end");
    m_plugins.SendEvent(kNativePluginEventFrameEnd);
    ++m_frameCounter;
    kernel->SetCurrentGame(nullptr);
    return result;
}

// True when a quit ended the frame. A restart runs the rest of the frame in
// the restarted game, also when its start failed and left it stopped.
bool Game::HandleRestartAndQuit()
{
    if (m_restartRequested)
    {
        TraceFrameStep("restart");
        Stop();
        Start();
        m_restartRequested = false;
    }
    if (!m_quitRequested)
        return false;
    TraceFrameStep("quit");
    TellQuitHook();
    Stop();
    if (m_callbacks.quit.function)
        m_callbacks.quit.function(this, m_callbacks.quit.userData);
    m_quitRequested = false;
    return true;
}

void Game::EndFinishedOverlayMovie()
{
    if (!IsOverlayMoviePlaying())
        return;
    TraceFrameStep("overlay movie");
    MOVPlayer* player = Kernel::GetInstance()->GetMOVPlayer();
    if (player && player->PlaysThroughPlatform())
    {
        if (!player->IsPlatformMoviePlaying())
            StopOverlayMovie();
    }
    else if (m_overlayMovie && m_overlayMovie->GetPlaybackProgress() >= 1.0f)
        StopOverlayMovie();
}

void Game::SendSessionAndSceneEvents()
{
    TraceFrameStep("session events");
    SendUserEnterSessionEvents();
    SendUserLeaveSessionEvents();
    TraceFrameStep("scene users");
    // Only users that changed since the last pass can move a scene's table:
    // a frame of idle users costs nothing here, however many there are.
    const uint64_t end = GetUserChangeEnd();
    const bool noted = CollectUserChanges(m_sceneUsersSeen, m_sceneUserChanges);
    m_sceneUsersSeen = end;
    if (noted && m_sceneUserChanges.GetCount() == 0)
        return;
    // Every local user's arrivals and departures are announced before any
    // scene's user table changes.
    for (int phase = 1; phase >= 0; --phase)
    {
        for (uint32_t i = 0; i < m_localUsers.GetCount(); ++i)
            m_localUsers[i]->UpdateSceneUsers(phase, noted ? &m_sceneUserChanges : nullptr);
    }
}

void Game::UpdateLocalUsersInput()
{
    const bool overlayMoviePlaying = IsOverlayMoviePlaying();
    for (uint32_t i = 0; i < m_localUsers.GetCount(); ++i)
    {
        GamePlayer* user = m_localUsers[i];
        HUDTree* hud = user->GetHUDTree();
        if (!hud)
            continue;
        TraceFrameStep("user input", user);
        hud->SetViewport(user->IsLocal() ? user->GetViewport() : nullptr);
        hud->UpdateFromInput(overlayMoviePlaying);
    }
}

// Scripts run here and may pause or stop the game, or create and destroy
// users: the users of the frame's start are walked from a held copy, and the
// running flag and the user's presence (a destroyed user, or one whose ID
// went to another, takes no more steps) are asked before every call. Users
// these scripts create take their first steps in the next frame.
// The copy's block is kept from frame to frame (a frame started by these
// scripts copies into a block of its own).
bool Game::UpdateLocalUsers()
{
    if (m_walkingUsers)
    {
        Array<GamePlayer*, kMemCategoryMisc> users;
        return UpdateHeldUsers(users);
    }
    m_walkingUsers = true;
    const bool result = UpdateHeldUsers(m_userWalk);
    m_walkingUsers = false;
    return result;
}

bool Game::UpdateHeldUsers(Array<GamePlayer*, kMemCategoryMisc>& users)
{
    // Without a block for the copy no user steps in this frame, which fails.
    if (!users.Copy(m_localUsers))
    {
        Log::Error(kLogCategoryGame, "Could not update the local users: out of memory");
        return false;
    }
    for (uint32_t i = 0; i < users.GetCount(); ++i)
        users[i]->AddRef();
    bool result = true;
    for (uint32_t i = 0; i < users.GetCount(); ++i)
    {
        GamePlayer* user = users[i];
        auto present = [this, user] { return FindPlayer(user->GetID()) == user; };
        if (!present())
            continue;
        if (Scene* preloading = user->GetPreloadingScene())
        {
            TraceFrameStep("user preload", user);
            preloading->UpdatePreloading();
        }
        uint32_t status = user->GetEnvironment().status;
        if (present() && (status == GamePlayer::kStatusLoading || status == GamePlayer::kStatusSaving ||
                          status == GamePlayer::kStatusDeleting))
        {
            TraceFrameStep("user environment", user);
            user->UpdateEnvironmentOperation();
        }
        if (m_running && present() && user->GetAIController())
        {
            TraceFrameStep("user AI", user);
            result = user->GetAIController()->Update();
        }
        if (m_running && present() && user->GetScene())
        {
            TraceFrameStep("user scene", user);
            user->GetScene()->Update(m_frameClock.GetFrameTime(), m_frameCounter);
        }
        if (m_running && present() && user->GetHUDTree())
        {
            TraceFrameStep("user HUD", user);
            user->GetHUDTree()->Update(m_frameClock.GetFrameTime());
        }
    }
    for (uint32_t i = 0; i < users.GetCount(); ++i)
        users[i]->Release();
    users.RemoveAll(false);
    return result;
}

// The game's listener object, else the local user's active camera, else its
// main camera; without one the listener stands at the origin looking down -Z.
void Game::UpdateAudioListener()
{
    TraceFrameStep("audio listener");
    SNDDevice* sound = Kernel::GetInstance()->GetSNDDevice();
    if (!sound)
        return;
    Object* listener = m_audioListenerObject;
    GamePlayer* local = listener ? nullptr : FindPlayer(m_localUserID);
    if (local)
        listener = local->GetActiveCamera() ? local->GetActiveCamera() : local->GetMainCamera();
    Vector3 position(0.0f, 0.0f, 0.0f);
    Vector3 direction(0.0f, 0.0f, -1.0f);
    Vector3 up(0.0f, 1.0f, 0.0f);
    if (listener)
    {
        const Transform& transform = listener->GetTransform();
        transform.GetGlobalTranslation(position);
        transform.GetZAxis(direction, kSpaceGlobal);
        direction = -direction;
        transform.GetYAxis(up, kSpaceGlobal);
    }
    sound->Update(position, direction, up);
}

// A scene a user left is emptied once no local user is in it; its reference
// stays, so that a later scene change finds it again.
void Game::UnloadLeftScenes()
{
    TraceFrameStep("left scenes");
    while (m_leftSceneIDs.GetCount() != 0)
    {
        uint32_t last = m_leftSceneIDs.GetCount() - 1;
        Scene* scene = GetReferencedScene(m_leftSceneIDs[last]);
        if (scene && !IsSceneUsed(scene->GetID()))
        {
            m_runtimeObjects.DestroyAllOf(scene);
            m_runtimeObjects.RecomputeNextID();
            scene->StopPreloading(true);
            scene->Unload();
            const ClientCallback<SceneUnloadedCallback>& unloaded = m_callbacks.sceneUnloaded;
            if (unloaded.function)
                unloaded.function(scene, unloaded.userData);
        }
        m_leftSceneIDs.RemoveAt(last);
    }
    TraceFrameStep("garbage collection");
    if (m_scriptHost)
        m_scriptHost->CollectGarbage(false);
}

bool Game::PreloadShaders()
{
    uint32_t count = m_shaderLinks.GetCount();
    if (count > kMaxPreloadedShaderLinks)
        count = kMaxPreloadedShaderLinks;
    if (m_shaderLinkPreloadCursor >= count)
        return true;
    GFXDevice* device = Kernel::GetInstance()->GetGFXDevice();
    if (!device || !device->IsInitialized())
        return false;
    Log::Message(kLogCategoryDebug, "Preloading some shaders...");
    uint32_t cursor = m_shaderLinkPreloadCursor;
    uint32_t end = cursor + kShaderLinksPerFrame < count ? cursor + kShaderLinksPerFrame : count;
    for (; cursor < end; ++cursor)
    {
        const ShaderLink& link = m_shaderLinks[cursor];
        if (link.kind == 0)
            device->PreloadLinkedProgram(link.kind, link.key);
    }
    m_shaderLinkPreloadCursor = static_cast<uint16_t>(cursor);
    return cursor == count;
}

uint32_t Game::GetFrameNumber() { return s_frameNumber; }

void Game::SetFrameStepCallback(FrameStepCallback callback, void* userData)
{
    m_frameStepCallback.function = callback;
    m_frameStepCallback.userData = userData;
}

void Game::SetQuitHook(QuitHook hook) { s_quitHook = hook; }

void Game::TellQuitHook()
{
    if (s_quitHook)
        s_quitHook();
}

void Game::TraceFrameStep(const char* step, GamePlayer* user)
{
    if (m_frameStepCallback.function)
        m_frameStepCallback.function(this, step, user, m_frameStepCallback.userData);
}

} // namespace EngineCore
} // namespace Orrery
