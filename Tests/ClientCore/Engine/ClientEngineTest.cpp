#include "ClientCore/Engine/ClientEngine.h"

#include "ClientCore/Engine/ClientOptions.h"
#include "ClientCore/Engine/GameManager.h"
#include "ClientFixture.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/Kernel/INPDevice.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"

#include <sstream>
#include <stdexcept>

using namespace Orrery::ClientCore;
using namespace Orrery::EngineCore;

// Throws as a failing driver would.
class ThrowingRenderer : public Renderer
{
public:
    bool Render(Scene*, bool) override { throw std::runtime_error("driver fault"); }
};

class ClientEngineTest : public ClientFixture::Test
{
protected:
    void TearDown() override
    {
        TakeBackRenderer();
        ClientFixture::Test::TearDown();
    }

    // Before the Kernel shuts down: it deletes a renderer it holds as one of
    // its own.
    void TakeBackRenderer()
    {
        Renderer* held = Kernel::GetInstance()->SetRenderer(nullptr);
        if (held != m_renderer)
            Kernel::GetInstance()->SetRenderer(held);
        delete m_renderer;
        m_renderer = nullptr;
    }

    ClientEngine* Engine() { return GetClientEngine(); }

    // An engine past its first frame whose running game fails to render.
    Game* StartFailingGame()
    {
        EXPECT_EQ(LumoClient_CreateEngine(Path("home").c_str()), 1);
        Kernel* kernel = Kernel::GetInstance();
        kernel->GetGFXDevice()->SetInitialized(true);
        GFXRenderTarget* screen = Memory::New<GFXRenderTarget>(kMemCategoryNone);
        kernel->SetMainRenderTarget(screen);
        screen->Release();
        m_renderer = new ThrowingRenderer();
        kernel->SetRenderer(m_renderer);
        Game* game = Memory::New<Game>(kMemCategoryNone);
        EXPECT_TRUE(kernel->GetGameFactory()->AddGame(game));
        EXPECT_TRUE(game->Start());
        Engine()->SetCurrentGame(game);
        game->Release();
        // The first frame begins loading.
        EXPECT_EQ(LumoClient_StepFrame(), 0);
        return game;
    }

    ThrowingRenderer* m_renderer = nullptr;
};

TEST_F(ClientEngineTest, FailSafeLowersTheRenderLevelOnceAndEndsTheRun)
{
    StartFailingGame();
    for (int frame = 1; frame <= 3; ++frame)
        EXPECT_EQ(LumoClient_StepFrame(), 1) << frame;
    EXPECT_FALSE(Exists("home/LumoClient.cfg"));
    EXPECT_EQ(LumoClient_StepFrame(), 0);
    EXPECT_EQ(Read("home/LumoClient.cfg"), "RenderLevel=1\nForcedFailsafe=1\n");
    EXPECT_EQ(LumoClient_IsQuitRequested(), 1);
    EXPECT_EQ(Engine()->GetCurrentGame() != nullptr, true);

    // Later frames unload and return 0 without writing again.
    Write("home/LumoClient.cfg", "Marker=1\n");
    EXPECT_EQ(LumoClient_StepFrame(), 0);
    EXPECT_EQ(LumoClient_StepFrame(), 0);
    EXPECT_EQ(Read("home/LumoClient.cfg"), "Marker=1\n");
    EXPECT_EQ(Engine()->GetCurrentGame(), nullptr);

    // The options' last save keeps the lowered level.
    TakeBackRenderer();
    LumoClient_DestroyEngine();
    EXPECT_NE(Read("home/LumoClient.cfg").find("RenderLevel=1\n"), std::string::npos);
}

TEST_F(ClientEngineTest, FailSafeAtRenderLevelZeroWritesNothing)
{
    Write("home/LumoClient.cfg", "RenderLevel=0\n");
    StartFailingGame();
    for (int frame = 1; frame <= 3; ++frame)
        EXPECT_EQ(LumoClient_StepFrame(), 1) << frame;
    EXPECT_EQ(LumoClient_StepFrame(), 0);
    EXPECT_EQ(Read("home/LumoClient.cfg"), "RenderLevel=0\n");
    EXPECT_EQ(LumoClient_IsQuitRequested(), 1);
}

// The record went to the Kernel's home, which a loaded game has moved into its own folder.
TEST_F(ClientEngineTest, FailSafeRecordGoesToTheFileTheNextStartReads)
{
    StartFailingGame();
    Kernel::GetInstance()->SetHomeDirectory(String(Path("home/1234abcd").c_str()));
    for (int frame = 1; frame <= 3; ++frame)
        EXPECT_EQ(LumoClient_StepFrame(), 1) << frame;
    EXPECT_EQ(LumoClient_StepFrame(), 0);
    EXPECT_EQ(Read("home/LumoClient.cfg"), "RenderLevel=1\nForcedFailsafe=1\n");
    EXPECT_FALSE(Exists("home/1234abcd/LumoClient.cfg"));
}

TEST_F(ClientEngineTest, FramesRunTheGameUntilItStopsInTheRunningState)
{
    ASSERT_EQ(LumoClient_CreateEngine(Path("home").c_str()), 1);
    EXPECT_EQ(LumoClient_StepFrame(), 0);
    // No game yet.
    EXPECT_EQ(LumoClient_StepFrame(), 0);
    EXPECT_FALSE(Engine()->IsStopped());

    Game* game = Memory::New<Game>(kMemCategoryNone);
    ASSERT_TRUE(Kernel::GetInstance()->GetGameFactory()->AddGame(game));
    ASSERT_TRUE(game->Start());
    Engine()->SetCurrentGame(game);
    game->Release();
    Engine()->SetLoadingState(ClientEngine::kLoadingStateGameRunning);
    EXPECT_EQ(LumoClient_StepFrame(), 1);
    EXPECT_EQ(game->GetFrameCounter(), 1u);
    game->Stop();
    EXPECT_EQ(LumoClient_StepFrame(), 0);
    EXPECT_TRUE(Engine()->IsStopped());
    EXPECT_EQ(LumoClient_StepFrame(), 0);
    EXPECT_EQ(Engine()->GetCurrentGame(), nullptr);
    EXPECT_EQ(Engine()->GetLoadingState(), ClientEngine::kLoadingStateIdle);
}

TEST_F(ClientEngineTest, OrientationRotatesOnlyAnInitialisedDevice)
{
    ASSERT_EQ(LumoClient_CreateEngine(Path("home").c_str()), 1);
    Kernel* kernel = Kernel::GetInstance();
    ClientOptions* options = Engine()->GetClientOptions();
    LumoClient_SetOrientation(1);
    EXPECT_EQ(options->GetOrientation(), 1u);
    EXPECT_EQ(kernel->GetGFXDevice()->GetRotationAngle(), 0);

    kernel->GetGFXDevice()->SetInitialized(true);
    const struct
    {
        int orientation;
        int16_t degrees;
    } cases[] = {{2, 180}, {3, 90}, {0, 0}, {1, -90}, {7, -90}};
    for (const auto& c : cases)
    {
        LumoClient_SetOrientation(c.orientation);
        EXPECT_EQ(options->GetOrientation(), uint32_t(c.orientation));
        EXPECT_EQ(kernel->GetGFXDevice()->GetRotationAngle(), c.degrees) << c.orientation;
        EXPECT_EQ(kernel->GetINPDevice()->GetRotationAngle(), c.degrees) << c.orientation;
    }
}

TEST_F(ClientEngineTest, ViewFullScreenAndModeAreStoredWhileNoDeviceDraws)
{
    ASSERT_EQ(LumoClient_CreateEngine(Path("home").c_str()), 1);
    ClientOptions* options = Engine()->GetClientOptions();
    int view = 0;
    LumoClient_SetViewRect(&view, 10, 20, 330, 500);
    EXPECT_EQ(Engine()->GetViewHandle(), &view);
    EXPECT_EQ(options->GetViewLeft(), 10);
    EXPECT_EQ(options->GetViewTop(), 20);
    EXPECT_EQ(options->GetViewWidth(), 320u);
    EXPECT_EQ(options->GetViewHeight(), 480u);
    LumoClient_SetFullScreen(1);
    EXPECT_TRUE(options->IsFullScreen());
    LumoClient_SetStandaloneMode(3);
    EXPECT_EQ(Engine()->GetStandaloneMode(), 3);

    // The game's quit hook leaves full screen only while the game runs.
    Engine()->OnGameQuit();
    EXPECT_TRUE(options->IsFullScreen());
    Engine()->SetLoadingState(ClientEngine::kLoadingStateGameRunning);
    Engine()->OnGameQuit();
    EXPECT_FALSE(options->IsFullScreen());
}

TEST_F(ClientEngineTest, GamesLaunchPacksThroughTheEngine)
{
    ASSERT_EQ(LumoClient_CreateEngine(Path("home").c_str()), 1);
    EXPECT_EQ(Kernel::GetInstance()->LaunchPack(String("file:///Main.kvk"), String("none")), 1u);
    EXPECT_EQ(Engine()->GetLoadingState(), ClientEngine::kLoadingStatePackLaunchPending);
}

TEST_F(ClientEngineTest, MovieCallbacksAnswerThroughTheAdapters)
{
    ASSERT_EQ(LumoClient_CreateEngine(Path("home").c_str()), 1);
    EXPECT_EQ(Engine()->StartMovie("intro.ogg"), 0);
    // Statics for the captureless callbacks, set afresh for each run.
    static std::string s_started;
    static int s_stops;
    static int s_answer;
    s_started.clear();
    s_stops = 0;
    s_answer = 7;
    LumoClient_RegisterMovieStarter(
        [](const char* name, void* answer) {
            s_started = name;
            return *static_cast<int*>(answer);
        },
        &s_answer);
    LumoClient_RegisterMovieStopper([](void*) { ++s_stops; }, nullptr);
    EXPECT_EQ(Engine()->StartMovie("intro.ogg"), 7);
    EXPECT_EQ(s_started, "intro.ogg");
    Engine()->StopMovie();
    EXPECT_EQ(s_stops, 1);
}

// Unloading stopped the game before it detached it from the game manager,
// because detaching took the save hooks out: now the game is detached first
// and stops with the hooks its quit handler saves through, which go before
// the game is released.
TEST_F(ClientEngineTest, UnloadingDetachesTheGameThenStopsItWithItsSaveHooksThenRemovesThem)
{
    ASSERT_EQ(LumoClient_CreateEngine(Path("home").c_str()), 1);
    Game* game = Memory::New<Game>(kMemCategoryNone);
    ASSERT_TRUE(Kernel::GetInstance()->GetGameFactory()->AddGame(game));
    GameManager* manager = Engine()->GetGameManager();
    ASSERT_NE(manager, nullptr);
    manager->SetGame(game, String());
    ASSERT_TRUE(game->IsRunning());
    // The test's own reference holds the game past the engine's release.
    Engine()->SetCurrentGame(game);
    // What the stop sees at the first call it makes (the overlay movie's
    // stop, which its reset repeats).
    static struct
    {
        int stops;
        bool detached;
        bool saveHooked;
    } s_seen;
    s_seen = {};
    game->SetStopOverlayMovieCallback(
        [](Game* stopping, void* userData) {
            const GameManager* owner = static_cast<GameManager*>(userData);
            if (++s_seen.stops > 1)
                return;
            s_seen.detached = owner->GetGame() == nullptr;
            const Game::ClientCallbacks& hooks = stopping->GetClientCallbacks();
            s_seen.saveHooked = hooks.saveEnvironment.function && hooks.saveEnvironment.userData == owner;
        },
        manager);
    EXPECT_TRUE(Engine()->UnloadGame(0));
    EXPECT_GE(s_seen.stops, 1);
    EXPECT_TRUE(s_seen.detached);
    EXPECT_TRUE(s_seen.saveHooked);
    EXPECT_FALSE(game->IsRunning());
    EXPECT_EQ(game->GetClientCallbacks().saveEnvironment.function, nullptr);
    EXPECT_EQ(game->GetUserSceneChangedCallback(), nullptr);
    EXPECT_EQ(Engine()->GetCurrentGame(), nullptr);
    game->Release();
}

TEST_F(ClientEngineTest, AnOlderLogStaysWhenTheConfigurationTurnsLoggingOff)
{
    Write("home/LumoClient.log", "older run\n");
    Write("home/LumoClient.cfg", "ShowLog=0\n");
    ASSERT_EQ(LumoClient_CreateEngine(Path("home").c_str()), 1);
    LumoClient_DestroyEngine();
    EXPECT_EQ(Read("home/LumoClient.log"), "older run\n");
}

TEST_F(ClientEngineTest, ASecondConfigurationEmptiesOrKeepsTheLog)
{
    Write("home/LumoClient.log", "older run\n");
    ASSERT_EQ(LumoClient_CreateEngine(Path("home").c_str()), 1);
    ClientOptions* options = Engine()->GetClientOptions();
    std::string first = Read("home/LumoClient.log");
    EXPECT_EQ(first.find("older run"), std::string::npos);
    EXPECT_NE(first.find("Plugin Version release"), std::string::npos);

    // Logging off: the open file stays in use and grows.
    Write("off.cfg", "ShowLog=0\n");
    options->SetConfigurationPath(String(Path("off.cfg").c_str()));
    Log::Message(0, "still logged");
    EXPECT_EQ(Read("home/LumoClient.log").rfind(first, 0), 0u);
    EXPECT_NE(Read("home/LumoClient.log").find("still logged"), std::string::npos);

    // Logging on: the file starts empty again, the earlier lines lost, and
    // the device description the engine logged at its start heads it anew.
    Write("on.cfg", "ShowLog=1\n");
    options->SetConfigurationPath(String(Path("on.cfg").c_str()));
    // The file then holds the start-up's device lines, the same texts in the
    // same order, and nothing else (the time stamps aside).
    const auto deviceLines = [](const std::string& text, bool all) {
        std::string lines;
        std::istringstream stream(text);
        for (std::string line; std::getline(stream, line);)
        {
            const size_t body = line.find("] ... ");
            const std::string rest = body == std::string::npos ? line : line.substr(body + 6);
            if (all || rest.rfind("Processor ", 0) == 0 || rest.rfind("Display Settings : ", 0) == 0 ||
                rest.rfind("OSVersion : ", 0) == 0 || rest.rfind("Plugin Version release : ", 0) == 0)
                lines += rest + "\n";
        }
        return lines;
    };
    const std::string restarted = Read("home/LumoClient.log");
    EXPECT_NE(deviceLines(first, false).find("Display Settings : "), std::string::npos) << first;
    EXPECT_EQ(deviceLines(restarted, true), deviceLines(first, false)) << restarted;
    Log::Message(0, "fresh");
    EXPECT_NE(Read("home/LumoClient.log").find("fresh"), std::string::npos);

    // A log path in a missing folder leaves the log without a file.
    options->SetLogPath(String(Path("missing/folder/LumoClient.log").c_str()));
    options->SetConfigurationPath(String(Path("on.cfg").c_str()));
    Log::Message(0, "host only");
    EXPECT_TRUE(LogCapture::Logged('M', "host only"));
    EXPECT_EQ(Read("home/LumoClient.log").find("host only"), std::string::npos);
    EXPECT_FALSE(Exists("missing"));
}
