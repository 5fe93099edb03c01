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
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Movie/MOVPlayer.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Video/VIDDevice.h"

#include <cfloat>
#include <cmath>
#include <unistd.h>

namespace Orrery {
namespace EngineCore {

namespace {
const float kMinFrameTimeLimit = 0.0001f;
const float kMaxFrameTimeLimit = 1.0f;
const uint32_t kMinFrameTimeSamples = 3;
const uint32_t kMaxFrameTimeSamples = 64;
// Keeps the sleep in microseconds within 32 bits whatever minimum a script sets.
const uint32_t kMaxSleepMilliseconds = UINT32_MAX / 1000;
const uint32_t kShaderLinksPerFrame = 32;
// The preload cursor is 16 bits: links past what it can count are left to
// be linked where they are first drawn, so that the frame is not held back
// for ever.
const uint32_t kMaxPreloadedShaderLinks = UINT16_MAX;

// The frame counter of the frame that runs; object updates read it.
uint32_t s_frameNumber = 0;

// The mean of the samples without the first largest and the first smallest;
// the frame time when that leaves none.
float AverageWithoutExtremes(const Queue<float, kMemCategoryMisc>& samples, float frameTime)
{
    uint32_t count = samples.GetCount();
    int64_t largest = -1;
    int64_t smallest = -1;
    float high = FLT_MIN;
    float low = FLT_MAX;
    for (uint32_t i = 0; i < count; ++i)
    {
        float sample = samples.GetAt(i);
        if (sample > high)
        {
            high = sample;
            largest = i;
        }
        if (sample < low)
        {
            low = sample;
            smallest = i;
        }
    }
    float sum = 0.0f;
    uint32_t added = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (i == largest || i == smallest)
            continue;
        sum += samples.GetAt(i);
        ++added;
    }
    return added != 0 ? sum / static_cast<float>(added) : frameTime;
}
} // namespace

bool Game::Update()
{
    if (HandleRestartAndQuit())
        return true;
    TraceFrameStep("shaders");
    if (!PreloadShaders())
        return true;
    Kernel* kernel = Kernel::GetInstance();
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
    SendNativePluginsEvent(kNativePluginEventFrameBegin);
    // Nothing of this is sent before the first frame has completed.
    if (m_frameCounter != 0)
        SendSessionAndSceneEvents();
    TraceFrameStep("delayed messages");
    if (m_messageManager)
        m_messageManager->UpdateDelayedMessages(m_frameTime);
    s_frameNumber = m_frameCounter;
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
        DestroyPendingRuntimeObjects();
        UnloadLeftScenes();
    }
    TraceFrameStep("plug-ins frame end");
    SendNativePluginsEvent(kNativePluginEventFrameEnd);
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
    // Every local user's arrivals and departures are announced before any
    // scene's user table changes.
    for (int phase = 1; phase >= 0; --phase)
    {
        for (uint32_t i = 0; i < m_localUsers.GetCount(); ++i)
            m_localUsers[i]->UpdateSceneUsers(phase);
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
bool Game::UpdateLocalUsers()
{
    Array<GamePlayer*, kMemCategoryMisc> users;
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
            user->GetScene()->Update(m_frameTime, m_frameCounter);
        }
        if (m_running && present() && user->GetHUDTree())
        {
            TraceFrameStep("user HUD", user);
            user->GetHUDTree()->Update(m_frameTime);
        }
    }
    for (uint32_t i = 0; i < users.GetCount(); ++i)
        users[i]->Release();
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

void Game::DestroyPendingRuntimeObjects()
{
    TraceFrameStep("runtime object destructions");
    while (m_pendingRuntimeObjectDestructions.GetCount() != 0)
    {
        uint32_t last = m_pendingRuntimeObjectDestructions.GetCount() - 1;
        DestroyRuntimeObject(m_pendingRuntimeObjectDestructions[last], false, true);
        // A destruction may have queued more: drop the entry it was.
        m_pendingRuntimeObjectDestructions.RemoveAt(last);
    }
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
            DestroyRuntimeObjectsOf(scene);
            RecomputeNextRuntimeObjectID();
            scene->ReleaseReferences(true);
            scene->Reset();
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

// Walked from the first entry; an index is looked at again after a removal.
void Game::DestroyRuntimeObjectsOf(Scene* scene)
{
    uint32_t i = 0;
    while (i < m_runtimeObjects.GetCount())
    {
        Object* object = m_runtimeObjects.GetValueAt(i);
        if (object && object->GetScene() == scene)
        {
            uint32_t count = m_runtimeObjects.GetCount();
            DestroyRuntimeObject(m_runtimeObjects.GetKeyAt(i), false, false);
            if (m_runtimeObjects.GetCount() < count)
                continue;
        }
        ++i;
    }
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

void Game::TraceFrameStep(const char* step, GamePlayer* user)
{
    if (m_frameStepCallback.function)
        m_frameStepCallback.function(this, step, user, m_frameStepCallback.userData);
}

void Game::UpdateFrameTime()
{
    float elapsed = m_frameClock.elapsed ? m_frameClock.elapsed(m_frameClock.userData) : m_frameTimer.Update();
    float frameTime = elapsed * m_frameTimeFactor;
    if (frameTime < m_minFrameTime)
    {
        float milliseconds = (m_minFrameTime - frameTime) * 1000.0f;
        uint32_t whole = milliseconds < static_cast<float>(kMaxSleepMilliseconds)
                             ? static_cast<uint32_t>(milliseconds)
                             : kMaxSleepMilliseconds;
        if (m_frameClock.sleep)
            m_frameClock.sleep(whole * 1000, m_frameClock.userData);
        else
            usleep(whole * 1000);
    }
    // Clamped as measured: the sleep does not count.
    frameTime = std::fmax(m_minFrameTime, std::fmin(m_maxFrameTime, frameTime));
    m_totalFrameTime += frameTime;
    m_frameTimer.Reset();
    if (m_frameTimeSamples.GetCapacity() != 0)
    {
        float oldest;
        if (m_frameTimeSamples.IsFull())
            m_frameTimeSamples.Pop(oldest);
        m_frameTimeSamples.Push(frameTime);
    }
    m_averageFrameTime = AverageWithoutExtremes(m_frameTimeSamples, frameTime);
    m_frameTime = GetUseAverageFrameTime() ? m_averageFrameTime : frameTime;
}

void Game::SetMinFrameTime(float seconds) { m_minFrameTime = std::fmax(seconds, kMinFrameTimeLimit); }

void Game::SetMaxFrameTime(float seconds) { m_maxFrameTime = std::fmin(seconds, kMaxFrameTimeLimit); }

void Game::ResetTotalFrameTime(float seconds) { m_totalFrameTime = std::fmax(seconds, 0.0f); }

void Game::SetFrameTimeFactor(float factor) { m_frameTimeFactor = std::fmax(factor, 0.0f); }

void Game::SetUseAverageFrameTime(bool use)
{
    m_frameFlags = static_cast<uint8_t>(use ? (m_frameFlags | kFrameFlagUseAverage)
                                            : (m_frameFlags & ~kFrameFlagUseAverage));
}

void Game::ResetAverageFrameTime(uint32_t sampleCount)
{
    uint32_t capacity = sampleCount < kMaxFrameTimeSamples ? sampleCount : kMaxFrameTimeSamples;
    if (capacity < kMinFrameTimeSamples)
        capacity = kMinFrameTimeSamples;
    // Empties the queue; a new size takes a new block, none when that fails.
    m_frameTimeSamples.SetCapacity(capacity);
}

} // namespace EngineCore
} // namespace Orrery
