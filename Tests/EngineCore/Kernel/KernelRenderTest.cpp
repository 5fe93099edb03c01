// The Kernel's drawing of a real game: one view per local user in render
// order, viewports turned with the screen, view cameras, stereoscopic and
// movie frames, and the guard around a renderer that throws.
#include "EngineCore/Kernel/Kernel.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Scripting/NativePluginRegistry.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LumoX/LumoX.h"
#include "EmptyPlugin.h"
#include "ResourceFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// Written by both the renderer and the plug-in, so the order of views relative to the render begin
// and end events can be compared in one list.
std::vector<std::string> g_events;

// What a view saw when it was drawn.
struct View
{
    Scene* scene;
    bool clear;
    // Taken from the main render target at the moment of drawing, because the kernel puts the full
    // viewport back after the frame.
    GFXRenderTarget::Viewport viewport;
    uint32_t hudTrees;
    std::vector<Object*> cameras; // the scene's view cameras
    Object* activeCamera;
    bool stereoscopic;
    // Stays empty for an ordinary view. For a stereoscopic one it holds eleven values in the order
    // RenderStereoscopic lists them.
    std::vector<float> stereoscopicArguments;
};

// Draws nothing and notes what the kernel had prepared when it asked for a view. Ordinary and
// stereoscopic views both end up in Record, so a test reads them from the same list.
class RecordingRenderer : public Renderer
{
public:
    bool Render(Scene* scene, bool clear) override
    {
        Record(scene, clear, false, {});
        return true;
    }
    bool RenderStereoscopic(Scene* scene, float separation, float convergence, const float centerOffset[2],
                            const float distortion[4], const float scale[2], uint32_t mode, bool clear) override
    {
        // The arrays are flattened and the mode is turned into a float, so that one vector
        // comparison covers the whole call.
        Record(scene, clear, true,
               {separation, convergence, centerOffset[0], centerOffset[1], distortion[0], distortion[1], distortion[2],
                distortion[3], scale[0], scale[1], static_cast<float>(mode)});
        return true;
    }
    void RenderFullScreenMovie(MOVMovie*) override { ++movies; }

    void Record(Scene* scene, bool clear, bool stereoscopic, std::vector<float> arguments)
    {
        // Noted before the possible throw, so a failing view appears in g_events but not in views.
        g_events.push_back("view");
        // Compares with the number of views already recorded in this frame, as the fixture's
        // Render empties the list first. With 0 the first view throws; with 1 it would be the
        // second.
        if (throwAt >= 0 && static_cast<int>(views.size()) == throwAt)
            throw std::runtime_error("driver fault");
        View view{scene, clear, Kernel::GetInstance()->GetMainRenderTarget()->GetViewport(),
                  GetHUDManager().GetHUDTreeCount(), {}, scene ? scene->GetActiveCamera() : nullptr,
                  stereoscopic, arguments};
        // A null scene ends the loop at its first check. The cameras are copied because the kernel
        // reorders the scene's list for the next user's view.
        for (uint32_t i = 0; scene && i < scene->GetViewCameraCount(); ++i)
            view.cameras.push_back(scene->GetViewCameraAt(i));
        views.push_back(view);
    }

    std::vector<View> views;
    // A negative value turns throwing off.
    int throwAt = -1;
    int movies = 0;
};

// Turns the game's render events into text in the shared list. Other events are ignored, since
// Start and the rest of the game may send them too.
class EventPlugin : public EmptyPlugin
{
public:
    void OnEngineEvent(uint32_t event, void*, void*) override
    {
        if (event == Game::kNativePluginEventRenderBegin)
            g_events.push_back("render begin");
        if (event == Game::kNativePluginEventRenderEnd)
            g_events.push_back("render end");
    }
};

// Game options are stored as 32-bit integers, so a float option travels as its bit pattern.
// Copying the bytes keeps them exact, where a cast would turn 0.07 into 0.
uint32_t Bits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

class KernelRenderTest : public ResourceFixture::Test
{
protected:
    void SetUp() override
    {
        ResourceFixture::Test::SetUp();
        g_events.clear();
        // Has to come before a test calls Start on the game, which is where the game takes up the
        // registered plug-ins.
        ASSERT_TRUE(NativePluginRegistry::Add(&m_plugin, "events"));
        m_kernel->GetGFXDevice()->SetInitialized(true);
        GFXRenderTarget* target = Memory::New<GFXRenderTarget>(kMemCategoryNone);
        // The size matters for aspect ratios: a user with the left half of the screen gets 320 by
        // 480 pixels.
        target->SetSize(640, 480);
        m_kernel->SetMainRenderTarget(target);
        // Gives up the reference from creation. The tests go on reading the target through the
        // kernel, which keeps it from here on.
        target->Release();
        m_kernel->SetRenderer(&m_renderer);
        m_game = Memory::New<Game>(kMemCategoryNone);
    }
    void TearDown() override
    {
        for (Object* object : m_objects)
            object->Release();
        m_game->Release();
        for (Scene* scene : m_scenes)
            scene->Release();
        // The renderer and the plug-in are members of this fixture, while the kernel and the
        // registry outlive it. Both must let go of them before the fixture is destroyed.
        m_kernel->SetRenderer(nullptr);
        NativePluginRegistry::RemoveAll();
        ResourceFixture::Test::TearDown();
    }

    void Render()
    {
        // Cleared first, so the number of views afterwards is that of a single frame.
        m_renderer.views.clear();
        // The game is current just for the duration of the frame, so the kernel is not left
        // holding it when the fixture releases it.
        m_kernel->SetCurrentGame(m_game);
        m_kernel->Render();
        m_kernel->SetCurrentGame(nullptr);
    }

    // The viewport is given in fractions of the screen: x and y of the corner, then width and
    // height. The game looks after the user, so a test does not release it.
    GamePlayer* User(uint32_t id, float x, float y, float w, float h)
    {
        GamePlayer* user = m_game->CreatePlayer(id, Game::kRuntimeObjectIDFlag, Game::kRuntimeObjectIDFlag);
        const float viewport[4] = {x, y, w, h};
        user->SetViewport(viewport);
        return user;
    }

    // The fixture keeps the created camera and releases it in TearDown. Ids must differ between
    // the cameras of one test.
    Object* Camera(uint32_t id)
    {
        Object* camera = m_kernel->GetObjectFactory()->CreateObject(0, id);
        camera->CreateAttributes(Object::kTypeCamera, true);
        m_objects.push_back(camera);
        return camera;
    }

    // As with cameras, the reference is noted for TearDown; callers must not release the scene
    // themselves.
    Scene* NewScene(const char* name)
    {
        Scene* scene = m_kernel->GetSceneFactory()->GetScene(String(name), String());
        m_scenes.push_back(scene);
        return scene;
    }

    static GFXRenderTarget::Viewport Rect(float x, float y, float w, float h) { return {x, y, w, h}; }
    // Compares with a small float tolerance, since turned viewports are computed rather than
    // copied.
    static void ExpectViewport(const GFXRenderTarget::Viewport& a, const GFXRenderTarget::Viewport& b)
    {
        EXPECT_FLOAT_EQ(a.x, b.x);
        EXPECT_FLOAT_EQ(a.y, b.y);
        EXPECT_FLOAT_EQ(a.width, b.width);
        EXPECT_FLOAT_EQ(a.height, b.height);
    }

    RecordingRenderer m_renderer;
    EventPlugin m_plugin;
    Game* m_game = nullptr;
    std::vector<Object*> m_objects;
    std::vector<Scene*> m_scenes;
};

TEST_F(KernelRenderTest, EachLocalUserIsDrawnInRenderOrderAndEmptyViewportsAreSkipped)
{
    ASSERT_TRUE(m_game->Start()); // registers the plug-in and makes local user 0
    // Created by Start, not by the test. It keeps its default priority and clear mode, against
    // which user 9 is set below.
    GamePlayer* half = m_game->FindPlayer(0);
    const float left[4] = {0.0f, 0.0f, 0.5f, 1.0f};
    half->SetViewport(left);
    User(5, 0.5f, 0.0f, 0.0f, 1.0f);           // no width
    User(6, 0.5f, 0.0f, 0.5f, 0.0f);           // no height
    User(7, 0.5f, 0.0f, 0.5f, 1.0f)->SetDisplay(1); // a display the screen does not have
    // Like users 5, 6 and 7, this one has a single reason not to be drawn. Six users exist in all,
    // but just two views are expected.
    User(8, 0.5f, 0.0f, 0.5f, 1.0f)->EnableRendering(false);
    GamePlayer* first = User(9, 0.5f, 0.0f, 0.5f, 1.0f);
    // The higher priority puts user 9 ahead of user 0, although it was created last.
    first->SetRenderPriority(200);
    // Clear mode 1 makes the view draw over what is there, hence the false expected for its clear
    // flag.
    first->SetClearMode(1);

    g_events.clear();
    Render();
    ASSERT_EQ(m_renderer.views.size(), 2u);
    // The right half belongs to user 9 and comes first; the left half of user 0 follows.
    ExpectViewport(m_renderer.views[0].viewport, Rect(0.5f, 0.0f, 0.5f, 1.0f));
    EXPECT_FALSE(m_renderer.views[0].clear);
    ExpectViewport(m_renderer.views[1].viewport, Rect(0.0f, 0.0f, 0.5f, 1.0f));
    EXPECT_TRUE(m_renderer.views[1].clear);
    // Each drawn user's HUD is registered before its view, once, for this frame only.
    EXPECT_EQ(m_renderer.views[0].hudTrees, 1u);
    EXPECT_EQ(m_renderer.views[1].hudTrees, 2u);
    // The trees are taken out again after the frame; otherwise the count would grow from one frame
    // to the next.
    EXPECT_EQ(m_renderer.GetHUDManager().GetHUDTreeCount(), 0u);
    EXPECT_TRUE(half->GetHUDTree()->HasViewport());
    EXPECT_FLOAT_EQ(half->GetHUDTree()->GetAspectRatio(), 320.0f / 480.0f);
    EXPECT_EQ(g_events, (std::vector<std::string>{"render begin", "view", "view", "render end"}));
    // Back to the whole screen, so the last user's half does not leak into whatever is drawn next.
    ExpectViewport(m_kernel->GetMainRenderTarget()->GetViewport(), Rect(0.0f, 0.0f, 1.0f, 1.0f));
    EXPECT_FALSE(m_kernel->HasRenderFailed());
    EXPECT_GT(m_kernel->GetGFXDevice()->GetPresentTime(), 0.0f);
}

TEST_F(KernelRenderTest, ViewportsTurnWithTheScreen)
{
    User(0, 0.0f, 0.0f, 0.5f, 1.0f);
    const struct
    {
        // Starting from the left half (0, 0, 0.5, 1), a quarter turn swaps the axes and gives the
        // top half. A half turn mirrors x to 1 - 0 - 0.5 = 0.5, the right half. Three quarters
        // swap the axes and mirror y, which gives the bottom half.
        uint32_t rotation;
        GFXRenderTarget::Viewport viewport;
    } kCases[] = {{0, {0.0f, 0.0f, 0.5f, 1.0f}},
                  {1, {0.0f, 0.0f, 1.0f, 0.5f}},
                  {2, {0.5f, 0.0f, 0.5f, 1.0f}},
                  {3, {0.0f, 0.5f, 1.0f, 0.5f}},
                  {7, {0.0f, 0.0f, 1.0f, 1.0f}}}; // unknown: the target's viewport stays
    for (const auto& c : kCases)
    {
        m_game->SetOption(kOptionViewportRotation, c.rotation, 0);
        Render();
        ASSERT_EQ(m_renderer.views.size(), 1u) << c.rotation;
        ExpectViewport(m_renderer.views[0].viewport, c.viewport);
    }
}

TEST_F(KernelRenderTest, TheViewingUsersCameraLeadsTheScenesViewCameras)
{
    Scene* level = NewScene("Level");
    Scene* other = NewScene("Other");
    GamePlayer* a = User(0, 0.0f, 0.0f, 0.5f, 1.0f);
    GamePlayer* b = User(1, 0.5f, 0.0f, 0.5f, 1.0f);
    // Shares the level with a and b, but is not rendered and has no camera. It must add neither a
    // view nor an entry to the camera lists.
    GamePlayer* hidden = User(2, 0.0f, 0.0f, 1.0f, 1.0f);
    GamePlayer* away = User(3, 0.0f, 0.0f, 1.0f, 1.0f);
    Object* cameraA = Camera(0x80000010);
    Object* cameraB = Camera(0x80000011);
    Object* cameraAway = Camera(0x80000013);
    a->SetMainCamera(cameraA);
    b->SetMainCamera(cameraB);
    away->SetMainCamera(cameraAway);
    hidden->EnableRendering(false);
    for (GamePlayer* user : {a, b, hidden})
        user->SetScene(level);
    away->SetScene(other);

    Render();
    ASSERT_EQ(m_renderer.views.size(), 3u);
    EXPECT_EQ(m_renderer.views[0].scene, level);
    EXPECT_EQ(m_renderer.views[0].activeCamera, cameraA);
    // Both users look at the same scene, so its list holds both cameras, with the viewing user's
    // own in front. The next view has them the other way round.
    EXPECT_EQ(m_renderer.views[0].cameras, (std::vector<Object*>{cameraA, cameraB}));
    EXPECT_EQ(m_renderer.views[1].activeCamera, cameraB);
    EXPECT_EQ(m_renderer.views[1].cameras, (std::vector<Object*>{cameraB, cameraA}));
    EXPECT_EQ(m_renderer.views[2].scene, other);
    // A camera belongs to the list of its user's scene alone, so neither cameraA nor cameraB shows
    // up here.
    EXPECT_EQ(m_renderer.views[2].cameras, (std::vector<Object*>{cameraAway}));
    // The users leave their scenes while the fixture still holds the scenes and cameras, before
    // TearDown starts releasing them.
    for (GamePlayer* user : {a, b, hidden, away})
        user->SetScene(nullptr);
}

TEST_F(KernelRenderTest, WithoutUsersTheGameIsDrawnOnceWithoutAScene)
{
    // With no user there is no viewport or camera to follow, yet one view is still drawn, cleared
    // and without a scene.
    Render();
    ASSERT_EQ(m_renderer.views.size(), 1u);
    EXPECT_EQ(m_renderer.views[0].scene, nullptr);
    EXPECT_TRUE(m_renderer.views[0].clear);
    EXPECT_FALSE(m_renderer.views[0].stereoscopic);

    // Stereoscopic mode: the low 8 bits choose it, the options come in order.
    m_game->SetOption(kOptionStereoscopic3DMode, 0x102, 0);
    // The mode set above is 0x102. Its low 8 bits are 2, which is the last value expected below;
    // the higher bit must not reach the renderer.
    m_game->SetOption(kOptionStereoscopic3DSeparation, Bits(0.07f), 0);
    m_game->SetOption(kOptionStereoscopic3DConvergence, Bits(2.0f), 0);
    // Fills the four coefficients with 0.1, 0.2, 0.3 and 0.4, relying on their option numbers
    // being consecutive.
    for (uint32_t i = 0; i < 4; ++i)
        m_game->SetOption(kOptionStereoscopic3DDistortionCoefficient0 + i, Bits(0.1f * (i + 1)), 0);
    m_game->SetOption(kOptionStereoscopic3DDistortionScaleX, Bits(1.5f), 0);
    m_game->SetOption(kOptionStereoscopic3DDistortionScaleY, Bits(1.25f), 0);
    m_game->SetOption(kOptionStereoscopic3DDistortionCenterOffsetX, Bits(-0.5f), 0);
    m_game->SetOption(kOptionStereoscopic3DDistortionCenterOffsetY, Bits(0.25f), 0);
    Render();
    ASSERT_EQ(m_renderer.views.size(), 1u);
    EXPECT_TRUE(m_renderer.views[0].stereoscopic);
    // Follows the order of the renderer's parameters, not that of the calls above: the centre
    // offset is set last but comes right after the convergence.
    EXPECT_EQ(m_renderer.views[0].stereoscopicArguments,
              (std::vector<float>{0.07f, 2.0f, -0.5f, 0.25f, 0.1f, 0.2f, 0.3f, 0.4f, 1.5f, 1.25f, 2.0f}));
}

// The non-zero result tells the game that the host has taken over the movie, so
// PlayOverlayExternalMovie succeeds.
int HostPlays(Game*, const String&, void*) { return 1; }

TEST_F(KernelRenderTest, AnOverlayMovieOrDisabledRenderingDrawsNoView)
{
    User(0, 0.0f, 0.0f, 1.0f, 1.0f);
    // Switching rendering off suppresses the views but not the frame itself, which is still
    // presented.
    m_game->SetOption(kOptionRenderingEnabled, 0, 0);
    Render();
    EXPECT_TRUE(m_renderer.views.empty());
    EXPECT_GT(m_kernel->GetGFXDevice()->GetPresentTime(), 0.0f); // still presented

    m_game->SetOption(kOptionRenderingEnabled, 1, 0);
    m_game->SetPlayOverlayMovieCallback(HostPlays, nullptr);
    ASSERT_TRUE(m_game->PlayOverlayExternalMovie(String("intro.ogv")));
    Render();
    EXPECT_TRUE(m_renderer.views.empty());
    EXPECT_EQ(m_renderer.movies, 0); // the host plays it: no engine movie to draw
    // Once the movie has stopped, the next frame shows the user's view again, so the overlay held
    // the views back without changing the user.
    m_game->StopOverlayMovie();
    Render();
    EXPECT_EQ(m_renderer.views.size(), 1u);
}

TEST_F(KernelRenderTest, AThrowingRendererIsCaughtAndTheRemainingViewsAreSkipped)
{
    ASSERT_TRUE(m_game->Start());
    User(1, 0.5f, 0.0f, 0.5f, 1.0f);
    const float left[4] = {0.0f, 0.0f, 0.5f, 1.0f};
    m_game->FindPlayer(0)->SetViewport(left);
    GFXDevice* device = m_kernel->GetGFXDevice();
    // A target of the test's own, made current so that a later check can tell whether the kernel
    // put the previous target back after the failure.
    GFXRenderTarget* screen = Memory::New<GFXRenderTarget>(kMemCategoryNone);
    device->SetCurrentRenderTarget(screen);
    screen->Release();
    // Presenting once by hand gives a present time to compare with. If the failed frame presented
    // as well, the time would change.
    device->Present();
    float lastPresent = device->GetPresentTime();

    m_renderer.throwAt = 0;
    // Start may already have sent events, and the list must hold those of the failed frame alone.
    g_events.clear();
    Render();
    EXPECT_TRUE(m_kernel->HasRenderFailed());
    EXPECT_TRUE(LoggedIn('W', kLogCategoryDebug, "Unhandled exception during render... please update your drivers."));
    // The first view threw: the second is not drawn, nothing is presented and
    // the render end event is not sent.
    EXPECT_EQ(g_events, (std::vector<std::string>{"render begin", "view"}));
    EXPECT_EQ(device->GetPresentTime(), lastPresent);
    // The exception cuts the frame short, yet the state around it must be restored: the current
    // target, the full viewport and the empty HUD list. Shadows are found switched off as well.
    EXPECT_EQ(device->GetCurrentRenderTarget(), screen);
    ExpectViewport(m_kernel->GetMainRenderTarget()->GetViewport(), Rect(0.0f, 0.0f, 1.0f, 1.0f));
    EXPECT_EQ(m_renderer.GetHUDManager().GetHUDTreeCount(), 0u);
    EXPECT_FALSE(m_renderer.GetShadowManager().IsEnabled());

    // The next frame draws both views again.
    m_renderer.throwAt = -1;
    Render();
    // The failure flag describes the latest frame, so a frame without an exception resets it.
    EXPECT_FALSE(m_kernel->HasRenderFailed());
    EXPECT_EQ(m_renderer.views.size(), 2u);
}

} // namespace
