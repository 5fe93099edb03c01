// The Kernel's drawing of a frame: the current game's views into the main
// render target, stereoscopic or plain, one per local user, then the present.
// Part of the Kernel class (Kernel.h), kept apart from its creation and
// stepping of the subsystems; main thread only.
#include "Kernel.h"

#include "ResourceFactory.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameOption.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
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

void Kernel::Render()
{
    if (!m_initialized || m_stopRequested || !IsDrawingAllowed())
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
        // A movie of the platform's player is presented by the platform;
        // only the game's engine-played movie is drawn here.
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

} // namespace EngineCore
} // namespace Orrery
