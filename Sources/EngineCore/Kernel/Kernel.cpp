#include "Kernel.h"

#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/LumoX/LumoX.h"

#include "INPDevice.h"
#include "KernelNetworkInfos.h"
#include "LocationState.h"
#include "Resource.h"
#include "ResourceFactory.h"

#include "EngineCore/HighLevel/AI/API/AIScriptAPI.h"
#include "EngineCore/HighLevel/AI/NativeAPI/AINativeAPI.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Scene/SceneOceanUpdater.h"
#include "EngineCore/LowLevel/Core/CRC32.h"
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

#include <ode/ode.h>

#include <cstring>
#include <new>
#include <unistd.h>

namespace Orrery {
namespace EngineCore {

namespace {
alignas(Kernel) unsigned char s_kernelStorage[sizeof(Kernel)];
Kernel* s_kernel = nullptr;

const uint32_t kAsyncLoadPollMilliseconds = 100;
const String kNoLoadingPath;

const char* const kMemoryCategoryNames[] = {
    "Debug0",   "Debug1",    "Debug2",    "Debug3",   "Debug4",     "Debug5",    "Debug6",
    "Debug7",   "Debug8",    "Debug9",    "AI",       "Animations", "Dynamics",  "Meshes",
    "Messages", "Navigation", "Network",  "Objects",  "Resources",  "Sectoring", "Shaders",
    "Sounds",   "Strings",   "Terrain",   "Textures", "Particles",  "Trails",    "HUD",
    "Ocean",    "Movies",    "Video",     "Cache",    "XML",        "Misc",      "Buffers",
};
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

void NameMemoryCategories()
{
    for (uint32_t i = 1; i < kMemCategoryCount; ++i)
        Memory::SetCategoryName(static_cast<uint8_t>(i), kMemoryCategoryNames[i - 1]);
}

// Game options the drawing reads.
enum : uint32_t
{
    kOptionViewportRotation = 12,
    kOptionRenderingEnabled = 25,
    kOptionStereoscopic3DMode = 30,
    kOptionStereoscopic3DSeparation = 31,
    kOptionStereoscopic3DConvergence = 32,
    kOptionUseAntialiasingFilter = 35,
    kOptionStereoscopic3DDistortionCoefficient0 = 63,
    kOptionStereoscopic3DDistortionScaleX = 67,
    kOptionStereoscopic3DDistortionCenterOffsetX = 69
};
// The main render target is one surface: display 0 is the only one.
const uint32_t kMainTargetDisplayCount = 1;
// Narrower or lower viewports are not drawn.
const float kMinViewportSize = 0.000001f;

float OptionFloat(const Game& game, uint32_t index)
{
    uint32_t bits = game.GetOption(index);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

struct ViewOptions
{
    uint32_t stereoscopicMode = 0; // 0: one plain view
    float separation = 0.0f;
    float convergence = 0.0f;
    float centerOffset[2] = {0.0f, 0.0f};
    float distortion[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float scale[2] = {1.0f, 1.0f};
};

ViewOptions ReadViewOptions(const Game* game)
{
    ViewOptions options;
    if (!game)
        return options;
    options.stereoscopicMode = game->GetOption(kOptionStereoscopic3DMode) & 0xFF;
    options.separation = OptionFloat(*game, kOptionStereoscopic3DSeparation);
    options.convergence = OptionFloat(*game, kOptionStereoscopic3DConvergence);
    for (uint32_t i = 0; i < 4; ++i)
        options.distortion[i] = OptionFloat(*game, kOptionStereoscopic3DDistortionCoefficient0 + i);
    for (uint32_t i = 0; i < 2; ++i)
    {
        options.scale[i] = OptionFloat(*game, kOptionStereoscopic3DDistortionScaleX + i);
        options.centerOffset[i] = OptionFloat(*game, kOptionStereoscopic3DDistortionCenterOffsetX + i);
    }
    return options;
}

void DrawView(Renderer* renderer, const ViewOptions& options, Scene* scene, bool clear)
{
    if (options.stereoscopicMode == 0)
        renderer->Render(scene, clear);
    else
        renderer->RenderStereoscopic(scene, options.separation, options.convergence, options.centerOffset,
                                     options.distortion, options.scale, options.stereoscopicMode, clear);
}

// The user's viewport (fractions of the screen) placed on the target as the
// screen is turned; another rotation keeps the target's viewport.
void SetRotatedViewport(GFXRenderTarget* target, const float* v, uint32_t rotation)
{
    const float x = v[0], y = v[1], w = v[2], h = v[3];
    GFXRenderTarget::Viewport viewport;
    switch (rotation)
    {
    case 0: viewport = {x, y, w, h}; break;
    case 1: viewport = {1.0f - y - h, x, h, w}; break;
    case 2: viewport = {1.0f - x - w, 1.0f - y - h, w, h}; break;
    case 3: viewport = {y, 1.0f - x - w, h, w}; break;
    default: return;
    }
    target->SetViewport(viewport);
}

Object* ViewCamera(const GamePlayer* user)
{
    return user->GetActiveCamera() ? user->GetActiveCamera() : user->GetMainCamera();
}

// The viewing user's camera leads the scene's view cameras, then those of the
// other drawn local users in the same scene, in render order.
void SetViewCameras(const Game* game, const GamePlayer* viewer, Scene* scene)
{
    Object* camera = ViewCamera(viewer);
    scene->SetActiveCamera(camera);
    scene->RemoveAllViewCameras();
    scene->AddViewCamera(camera);
    for (uint32_t i = 0; i < game->GetRenderOrderCount(); ++i)
    {
        const GamePlayer* other = game->GetRenderOrderAt(i);
        if (other != viewer && other->GetScene() == scene && other->IsRenderingEnabled())
            scene->AddViewCamera(ViewCamera(other));
    }
}

// One view per local user in render order; a user whose display the target
// does not have, or whose viewport has no area, is skipped.
void DrawUserViews(Game* game, Renderer* renderer, GFXRenderTarget* target, const ViewOptions& options)
{
    const uint32_t rotation = game->GetOption(kOptionViewportRotation);
    for (uint32_t i = 0; i < game->GetRenderOrderCount(); ++i)
    {
        GamePlayer* user = game->GetRenderOrderAt(i);
        if (!user->IsRenderingEnabled() || user->GetDisplay() >= kMainTargetDisplayCount)
            continue;
        const float* viewport = user->GetViewport();
        if (!(viewport[2] >= kMinViewportSize) || !(viewport[3] >= kMinViewportSize))
            continue;
        SetRotatedViewport(target, viewport, rotation);
        user->PrepareSceneCamera();
        if (HUDTree* hud = user->GetHUDTree())
        {
            hud->SetViewport(viewport);
            renderer->GetHUDManager().AddHUDTree(hud);
        }
        Scene* scene = user->GetScene();
        if (scene)
            SetViewCameras(game, user, scene);
        DrawView(renderer, options, scene, user->GetClearMode() == 0);
    }
}
} // namespace

Kernel* Kernel::GetInstance()
{
    // Constructed in place on first use and never destroyed, so no static
    // destructor can release its strings after the string manager.
    if (!s_kernel)
        s_kernel = new (s_kernelStorage) Kernel();
    return s_kernel;
}

Kernel::Kernel() : m_mainThreadID(Thread::GetCurrentThreadID()) {}

bool Kernel::Init(int32_t clientMode)
{
    if (m_initialized)
        return true;
    m_clientMode = clientMode;
    InitLibraries();
    CreateObjects();
    m_currentGame = nullptr;
    m_renderer = nullptr;
    m_mainRenderTarget = nullptr;
    m_lastFailingScript = nullptr;
    m_homeDirectory.Empty();
    Log::MessageF(kLogCategoryDebug, "LumoKernel initialized (memory used: %d, main thread ID: %p)",
                  static_cast<int>(Memory::GetAllocatedBytes()), reinterpret_cast<void*>(m_mainThreadID));
    m_initialized = 1;
    return true;
}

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
    if (!dInitODE2(0))
        Log::Warning(kLogCategoryDebug, "Kernel::Init ( ) : the physics library did not start");
    Memory::InitPlatform();
}

// A failed allocation leaves that pointer null without a message.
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
    m_nativeAPI = Memory::New<AINativeAPI>(kMemCategoryAI);
    m_fileManager = Memory::New<FileManager>(kMemCategoryNone);
    m_locationState = Memory::New<LocationState>(kMemCategoryNone);
    m_localization = Memory::New<Localization>(kMemCategoryNone);
    m_networkInfos = Memory::New<NetworkInfos>(kMemCategoryNone);
}

void Kernel::Shutdown()
{
    if (!m_initialized)
        return;
    WaitForAsyncLoads();
    ReleaseReferences();
    ShutdownDevices();
    // The factory's games go before anything they may hold.
    Memory::Delete(m_gameFactory);
    m_gameFactory = nullptr;
    Memory::Delete(m_timer);
    m_timer = nullptr;
    DumpFactories();
    DeleteObjects();
    Memory::ShutdownPlatform();
    dCloseODE();
    GFXFont::ShutdownFontSystem();
    m_homeDirectory.Empty();
    m_dataProfile.Empty();
    m_resourceLoadingPaths.RemoveAll();
    // Client functions stay registered across a restart; options do not.
    m_clientOptions.RemoveAll();
    System::Shutdown();
    Log::Shutdown();
    m_initialized = 0;
    m_stopRequested = 0;
}

void Kernel::WaitForAsyncLoads()
{
    // Decoder threads must be done with their resources before these are
    // released; but a decoder that never finishes must not hang the exit, so
    // the wait is bounded and what is left is abandoned, not released.
    if (!m_resourceFactory)
        return;
    uint32_t waited = 0;
    uint32_t pending;
    while ((pending = m_resourceFactory->UpdateAsyncLoadingResources()) > 0)
    {
        if (waited >= kShutdownLoadWaitMilliseconds)
        {
            Log::WarningF(kLogCategoryDebug,
                          "Kernel::Shutdown ( ) : %u asynchronous resource loads still pending after %.1fs, "
                          "not waiting any longer",
                          pending, waited / 1000.0f);
            return;
        }
        usleep(kAsyncLoadPollMilliseconds * 1000);
        waited += kAsyncLoadPollMilliseconds;
    }
}

void Kernel::ReleaseReferences()
{
    Memory::Delete(m_renderer);
    m_renderer = nullptr;
    SetLastFailingScript(nullptr);
    SetCurrentGame(nullptr);
    SetMainRenderTarget(nullptr);
}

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

void Kernel::DeleteObjects()
{
    Memory::Delete(m_objectFactory);
    m_objectFactory = nullptr;
    Memory::Delete(m_objectModelFactory);
    m_objectModelFactory = nullptr;
    Memory::Delete(m_resourceFactory);
    m_resourceFactory = nullptr;
    Memory::Delete(m_sceneFactory);
    m_sceneFactory = nullptr;
    Memory::Delete(m_scriptAPI);
    m_scriptAPI = nullptr;
    Memory::Delete(m_nativeAPI);
    m_nativeAPI = nullptr;
    // Process-wide script state: the native string pool and the
    // running-instance stack.
    LumoX::AIVariable::StringPool::Free();
    AIInstance::ClearRunningInstances();
    Memory::Delete(m_networkInfos);
    m_networkInfos = nullptr;
    Memory::Delete(m_localization);
    m_localization = nullptr;
    Memory::Delete(m_fileManager);
    m_fileManager = nullptr;
    if (m_locationState)
        m_locationState->Shutdown();
    Memory::Delete(m_locationState);
    m_locationState = nullptr;
    Memory::Delete(m_oceanUpdater);
    m_oceanUpdater = nullptr;
    Memory::Delete(m_particleSystemUpdater);
    m_particleSystemUpdater = nullptr;
    Memory::Delete(m_vidDevice);
    m_vidDevice = nullptr;
    Memory::Delete(m_movPlayer);
    m_movPlayer = nullptr;
    Memory::Delete(m_inpDevice);
    m_inpDevice = nullptr;
    Memory::Delete(m_sndDevice);
    m_sndDevice = nullptr;
    Memory::Delete(m_gfxDevice);
    m_gfxDevice = nullptr;
}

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
        if (!game->IsRunning() || game->IsPaused())
            continue;
        // Held until drawn: its frame may drop the last other reference.
        game->AddRef();
        if (FileUtils::IsStorageOperationPending())
            FileUtils::WaitForStorage(0);
        else
            result = game->Update() && result;
        // A game whose update waited for storage is still drawn.
        SetCurrentGame(game);
        Render();
        SetCurrentGame(nullptr);
        game->Release();
    }
    return result;
}

void Kernel::Render()
{
    if (!m_initialized || m_stopRequested)
        return;
    m_renderFailed = 0;
    if (!m_mainRenderTarget)
    {
        Log::Warning(kLogCategoryRendering, "Kernel::Render ( ) failed : main render target not set");
        return;
    }
    Renderer* renderer = GetRenderer();
    if (!renderer)
    {
        Log::Warning(kLogCategoryRendering, "Kernel::Render ( ) failed : main renderer not set");
        return;
    }
    if (!m_gfxDevice || !m_gfxDevice->IsInitialized())
        return;
    if (m_resourceFactory)
        m_resourceFactory->UpdateAsyncLoadingResources();

    // Held while the main target is current: the device drops its reference.
    GFXRenderTarget* previous = m_gfxDevice->GetCurrentRenderTarget();
    if (previous)
        previous->AddRef();
    m_gfxDevice->SetCurrentRenderTarget(m_mainRenderTarget);
    const GFXRenderTarget::Viewport viewport = m_mainRenderTarget->GetViewport();
    try
    {
        DrawCurrentGame(renderer);
        m_gfxDevice->Present();
    }
    catch (...)
    {
        OnRenderException(renderer);
        // A view that threw must not leave its viewport on the screen's target.
        m_mainRenderTarget->SetViewport(viewport);
        renderer->GetHUDManager().RemoveAllHUDTrees();
    }
    m_gfxDevice->SetCurrentRenderTarget(previous);
    if (previous)
        previous->Release();
}

void Kernel::DrawCurrentGame(Renderer* renderer)
{
    Game* game = m_currentGame;
    const ViewOptions options = ReadViewOptions(game);
    if (game && game->IsOverlayMoviePlaying())
    {
        // The movie player plays no movie of its own yet, so only the game's
        // engine-played movie can be drawn.
        if (MOVMovie* movie = game->GetOverlayMovie())
            renderer->RenderFullScreenMovie(movie);
        return;
    }
    if (game && game->GetOption(kOptionRenderingEnabled) == 0)
        return;
    if (game)
        game->SendNativePluginsEvent(Game::kNativePluginEventRenderBegin);
    const GFXRenderTarget::Viewport viewport = m_mainRenderTarget->GetViewport();
    if (!game || game->GetLocalUserCount() == 0)
        DrawView(renderer, options, nullptr, true);
    else
        DrawUserViews(game, renderer, m_mainRenderTarget, options);
    // The trees were registered for this frame's views only.
    renderer->GetHUDManager().RemoveAllHUDTrees();
    if (game && game->GetOption(kOptionUseAntialiasingFilter) != 0)
        m_mainRenderTarget->ApplyAntialiasingFilter();
    m_mainRenderTarget->SetViewport(viewport);
    if (game)
        game->SendNativePluginsEvent(Game::kNativePluginEventRenderEnd);
}

void Kernel::OnRenderException(Renderer* renderer)
{
    Log::Warning(kLogCategoryDebug, "Unhandled exception during render... please update your drivers.");
    // Fall back to the fixed-function path where the driver has one.
    bool shaderPaths = !m_gfxDevice->IsFixedFunctionOnly();
    m_gfxDevice->SetShaderPaths(shaderPaths, shaderPaths);
    renderer->GetShadowManager().SetEnabled(false);
    m_renderFailed = 1;
}

Renderer* Kernel::GetRenderer()
{
    if (!m_renderer && m_gfxDevice && m_gfxDevice->IsInitialized())
        m_renderer = Memory::New<Renderer>(kMemCategoryNone);
    return m_renderer;
}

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

void Kernel::SetLastFailingScript(Resource* script)
{
    ReplaceReference(m_lastFailingScript, script);
}

void Kernel::SetHomeDirectory(const String& path)
{
    m_homeDirectory = path;
    uint32_t count = m_homeDirectory.GetCharCount();
    if (count == 0)
        return;
    char last = m_homeDirectory.GetBuffer()[count - 1];
    if (last != '/' && last != '\\')
        m_homeDirectory += '/';
}

void Kernel::PushResourceLoadingPath(const String& folder) { m_resourceLoadingPaths.Add(folder); }

void Kernel::PopResourceLoadingPath()
{
    uint32_t count = m_resourceLoadingPaths.GetCount();
    if (count > 0)
        m_resourceLoadingPaths.RemoveAt(count - 1);
}

const String& Kernel::GetResourceLoadingPath() const
{
    uint32_t count = m_resourceLoadingPaths.GetCount();
    return count > 0 ? m_resourceLoadingPaths[count - 1] : kNoLoadingPath;
}

} // namespace EngineCore
} // namespace Orrery
