#include "EngineCore/HighLevel/Game/Game.h"

#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/HighLevel/Scripting/NativePluginRegistry.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/CRC32.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Movie/MOVPlayer.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LumoX/LumoX.h"
#include "EmptyPlugin.h"
#include "GameFixture.h"
#include "SoundFixture.h"

#include <algorithm>

using namespace Orrery::EngineCore;

namespace {

typedef std::vector<std::string> Steps;

// The fixture's game, not current between frames, whose frame clock steps a
// fixed 30 ms without sleeping, and a trace of the frame's steps in which an
// in-process native plug-in writes the engine events it receives.
std::vector<std::string>& StepTrace()
{
    static std::vector<std::string> trace;
    return trace;
}

const char* EventName(uint32_t event)
{
    switch (event)
    {
    case Game::kNativePluginEventStart: return "start";
    case Game::kNativePluginEventFrameBegin: return "frame begin";
    case Game::kNativePluginEventFrameEnd: return "frame end";
    case Game::kNativePluginEventStop: return "stop";
    case Game::kNativePluginEventRenderBegin: return "render begin";
    case Game::kNativePluginEventRenderEnd: return "render end";
    default: return "other";
    }
}

// Takes every engine event and writes it into the trace; remembers the
// Kernel's current game at the start event.
class TracingPlugin : public EmptyPlugin
{
public:
    void OnEngineEvent(uint32_t event, void*, void*) override
    {
        StepTrace().push_back(std::string("plug-in ") + EventName(event));
        if (event == Game::kNativePluginEventStart)
            m_currentGameAtStart = Kernel::GetInstance()->GetCurrentGame();
    }
    Game* m_currentGameAtStart = nullptr;
};

class GameFrameTest : public GameFixture::Test
{
protected:
    void SetUp() override
    {
        GameFixture::Test::SetUp();
        if (HasFatalFailure())
            return;
        m_kernel->SetCurrentGame(nullptr);
        StepTrace().clear();
        ASSERT_TRUE(NativePluginRegistry::Add(&m_plugin, "tracer"));
        m_game->SetName(String("Frames"));
        GameFrameClock::TimeSource clock;
        clock.elapsed = [](void*) { return 0.03f; };
        clock.sleep = [](uint32_t, void*) {};
        m_game->GetFrameClock().SetTimeSource(clock);
        m_game->SetFrameStepCallback(OnStep, nullptr);
    }
    void TearDown() override
    {
        GameFixture::Test::TearDown();
        NativePluginRegistry::RemoveAll();
    }

    // The user the game's start made.
    GamePlayer* LocalUser() const { return m_game->FindPlayer(m_game->GetLocalUserID()); }

    static void OnStep(Game*, const char* step, GamePlayer* user, void*)
    {
        StepTrace().push_back(user ? std::string(step) + " (user)" : std::string(step));
    }

    // The steps of one frame; the frame's result in result.
    std::vector<std::string> Frame(bool* result = nullptr)
    {
        StepTrace().clear();
        bool ok = m_game->Update();
        if (result)
            *result = ok;
        return StepTrace();
    }

    static bool Ran(const Steps& steps, const char* step)
    {
        return std::find(steps.begin(), steps.end(), step) != steps.end();
    }

    TracingPlugin m_plugin;
};

TEST_F(GameFrameTest, OneFrameRunsItsStepsInOrder)
{
    ASSERT_TRUE(m_game->Start());
    // The game is current for the plug-ins' start event only.
    EXPECT_EQ(m_plugin.m_currentGameAtStart, m_game);
    EXPECT_EQ(m_kernel->GetCurrentGame(), nullptr);
    GamePlayer* user = LocalUser();
    ASSERT_NE(user, nullptr);
    Scene* level = NewScene("Level1");
    user->SetScene(level);
    bool result = false;
    Steps first = Frame(&result);
    EXPECT_TRUE(result);
    // The first frame sends no session events and no scene notifications.
    EXPECT_FALSE(Ran(first, "session events"));
    EXPECT_FALSE(Ran(first, "scene users"));
    EXPECT_EQ(m_game->GetFrameCounter(), 1u);

    EXPECT_EQ(Frame(&result),
              (Steps{"shaders", "frame time", "video", "plug-ins frame begin", "plug-in frame begin",
                     "session events", "scene users", "delayed messages", "user input (user)", "message delivery",
                     "user AI (user)", "user scene (user)", "user HUD (user)", "audio listener", "movie player",
                     "runtime object destructions", "left scenes", "garbage collection", "plug-ins frame end",
                     "plug-in frame end"}));
    EXPECT_TRUE(result);
    EXPECT_EQ(m_game->GetFrameCounter(), 2u);
    EXPECT_EQ(m_kernel->GetCurrentGame(), nullptr);
    EXPECT_FLOAT_EQ(m_game->GetFrameTime(), 0.03f);
    user->SetScene(nullptr);
}

// The frame steps a local user's environment operation only while it is pending.
TEST_F(GameFrameTest, APendingEnvironmentOperationIsSteppedByTheFrameUntilTheStorageIsFree)
{
    struct FreeStorage
    {
        ~FreeStorage() { FileUtils::SetStorageState(false, false, nullptr); }
    } freeStorage;
    ASSERT_TRUE(m_game->Start());
    GamePlayer* user = LocalUser();
    ASSERT_NE(user, nullptr);
    m_game->SetSaveEnvironmentCallback(
        [](GamePlayer*, const String&, void*) {
            FileUtils::SetStorageState(true, true, nullptr);
            return 1;
        },
        nullptr);
    Frame();
    ASSERT_TRUE(user->SaveEnvironment());
    EXPECT_TRUE(Ran(Frame(), "user environment (user)"));
    EXPECT_EQ(user->GetEnvironment().status, static_cast<uint32_t>(GamePlayer::kStatusSaving));
    FileUtils::SetStorageState(false, false, reinterpret_cast<void*>(static_cast<intptr_t>(-4)));
    EXPECT_TRUE(Ran(Frame(), "user environment (user)"));
    EXPECT_EQ(user->GetEnvironment().status, static_cast<uint32_t>(GamePlayer::kStatusReady));
    EXPECT_EQ(user->GetEnvironment().saveResult, -4);
    EXPECT_FALSE(Ran(Frame(), "user environment (user)"));
}

TEST_F(GameFrameTest, UsersStepOneAfterTheOtherAfterEveryUsersInput)
{
    ASSERT_TRUE(m_game->Start());
    NewUser(5, {});
    Steps steps = Frame();
    Steps users;
    for (const std::string& step : steps)
        if (step.find("(user)") != std::string::npos)
            users.push_back(step);
    EXPECT_EQ(users, (Steps{"user input (user)", "user input (user)", "user AI (user)", "user HUD (user)",
                            "user AI (user)", "user HUD (user)"}));
}

// Split screen used to update a shared scene once per local user, running
// every object's AI twice a frame.
TEST_F(GameFrameTest, ASceneSharedByTwoLocalUsersRunsItsObjectsOnceAFrame)
{
    AIModel* walker = NewModel("Walker", {}, {{"Walk", 0}}, "Walk");
    ASSERT_TRUE(m_game->Start());
    Scene* shared = NewScene("Shared");
    NewObject(0x10, {walker}, shared);
    LocalUser()->SetScene(shared);
    NewUser(5, {})->SetScene(shared);
    Trace();
    Steps steps = Frame();
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "user scene (user)"), 2);
    EXPECT_EQ(Trace(), "Walk_onEnter;");
    Frame();
    EXPECT_EQ(Trace(), "Walk_onLoop;");

    // A reinit or an unload (a restart counts frames from 0 again) forgets the
    // frame the scene last ran. The scripts below run in the current game.
    m_kernel->SetCurrentGame(m_game);
    const uint32_t last = m_game->GetFrameCounter() - 1;
    shared->Update(0.03f, last);
    EXPECT_EQ(Trace(), "");
    shared->Reinit();
    shared->Update(0.03f, last);
    EXPECT_EQ(Trace(), "Walk_onLeave;Walk_onEnter;");
    for (GamePlayer* user : {LocalUser(), m_game->FindPlayer(5)})
        user->SetScene(nullptr);
    shared->Unload();
    shared->SetLoaded(true);
    NewObject(0x11, {walker}, shared);
    shared->Update(0.03f, last);
    EXPECT_EQ(Trace(), "Walk_onEnter;");
    m_kernel->SetCurrentGame(nullptr);
}

TEST_F(GameFrameTest, FramesNumberThemselvesFromZeroForObjectUpdates)
{
    ASSERT_TRUE(m_game->Start());
    for (uint32_t frame = 0; frame < 3; ++frame)
    {
        Frame();
        EXPECT_EQ(Game::GetFrameNumber(), frame);
    }
}

void OnQuit(Game* game, void* calls) { static_cast<std::vector<Game*>*>(calls)->push_back(game); }

TEST_F(GameFrameTest, AQuitStopsTheGameBeforeAnyLogicRuns)
{
    ASSERT_TRUE(m_game->Start());
    Frame();
    std::vector<Game*> quits;
    m_game->SetQuitCallback(OnQuit, &quits);
    m_game->RequestQuit();
    bool result = false;
    EXPECT_EQ(Frame(&result), (Steps{"quit", "plug-in stop"}));
    EXPECT_TRUE(result);
    EXPECT_EQ(quits, std::vector<Game*>{m_game});
    EXPECT_FALSE(m_game->IsQuitRequested());
    EXPECT_FALSE(m_game->IsRunning());
    EXPECT_EQ(m_game->GetFrameCounter(), 0u);
    EXPECT_EQ(m_kernel->GetCurrentGame(), nullptr);
}

TEST_F(GameFrameTest, ARestartRunsTheRestOfTheFrameInTheRestartedGame)
{
    ASSERT_TRUE(m_game->Start());
    Frame();
    Frame();
    ASSERT_EQ(m_game->GetFrameCounter(), 2u);
    m_game->RequestRestart();
    Steps steps = Frame();
    ASSERT_GE(steps.size(), 5u);
    EXPECT_EQ(Steps(steps.begin(), steps.begin() + 4), (Steps{"restart", "plug-in stop", "plug-in start", "shaders"}));
    EXPECT_TRUE(Ran(steps, "plug-ins frame end"));
    EXPECT_FALSE(m_game->IsRestartRequested());
    EXPECT_TRUE(m_game->IsRunning());
    // The restarted game counts this frame as its first: no session events.
    EXPECT_FALSE(Ran(steps, "session events"));
    EXPECT_EQ(m_game->GetFrameCounter(), 1u);
}

TEST_F(GameFrameTest, NothingRunsWhileTheKernelStops)
{
    ASSERT_TRUE(m_game->Start());
    m_kernel->RequestStop();
    bool result = false;
    EXPECT_EQ(Frame(&result), (Steps{"shaders"}));
    EXPECT_TRUE(result);
    EXPECT_EQ(m_game->GetFrameCounter(), 0u);
}

TEST_F(GameFrameTest, ShaderLinksHoldTheLogicBackThirtyTwoAFrame)
{
    ASSERT_TRUE(m_game->Start());
    for (uint32_t i = 0; i < 70; ++i)
        ASSERT_TRUE(m_game->AddShaderLink(i % 7 == 3 ? 1 : 0, uint128{i, 0}));

    // A device that does not draw yet keeps every link for later.
    EXPECT_EQ(Frame(), (Steps{"shaders"}));
    EXPECT_EQ(m_game->GetShaderLinkPreloadCursor(), 0u);
    EXPECT_FALSE(Logged('M', "Preloading some shaders..."));

    m_kernel->GetGFXDevice()->SetInitialized(true);
    for (uint16_t cursor : {32, 64, 70})
    {
        ResourceFixture::Lines().clear();
        bool result = false;
        Steps steps = Frame(&result);
        EXPECT_TRUE(result);
        EXPECT_EQ(m_game->GetShaderLinkPreloadCursor(), cursor);
        EXPECT_TRUE(LoggedIn('M', kLogCategoryDebug, "Preloading some shaders..."));
        // The frame that visits the last links goes on with the logic.
        EXPECT_EQ(Ran(steps, "frame time"), cursor == 70) << cursor;
    }
    EXPECT_EQ(m_game->GetFrameCounter(), 1u);
    ResourceFixture::Lines().clear();
    EXPECT_TRUE(Ran(Frame(), "frame time"));
    EXPECT_FALSE(Logged('M', "Preloading some shaders..."));
    EXPECT_EQ(m_game->GetFrameCounter(), 2u);
    m_kernel->GetGFXDevice()->SetInitialized(false);
}

int32_t RefuseDrawing() { return 0; }

// A frame that draws nothing (the run is ending) loads no shader either: its
// logic runs at once, and the links wait for a frame that draws.
TEST_F(GameFrameTest, AFrameTheDrawingGateRefusesLoadsNoShaderAndRunsItsLogic)
{
    ASSERT_TRUE(m_game->Start());
    for (uint32_t i = 0; i < 40; ++i)
        ASSERT_TRUE(m_game->AddShaderLink(0, uint128{i, 0}));
    m_kernel->GetGFXDevice()->SetInitialized(true);
    m_kernel->SetDrawingGate(&RefuseDrawing);
    EXPECT_TRUE(Ran(Frame(), "frame time"));
    EXPECT_EQ(m_game->GetShaderLinkPreloadCursor(), 0u);
    EXPECT_FALSE(Logged('M', "Preloading some shaders..."));
    EXPECT_EQ(m_game->GetFrameCounter(), 1u);
    m_kernel->SetDrawingGate(nullptr);
    EXPECT_FALSE(Ran(Frame(), "frame time"));
    EXPECT_EQ(m_game->GetShaderLinkPreloadCursor(), 32u);
    m_kernel->GetGFXDevice()->SetInitialized(false);
}

int HostPlays(Game*, const String&, void*) { return 1; }
void CountStop(Game*, void* stops) { ++*static_cast<int*>(stops); }

TEST_F(GameFrameTest, AnOverlayMovieThatNoLongerPlaysEnds)
{
    ASSERT_TRUE(m_game->Start());
    MOVPlayer* player = m_kernel->GetMOVPlayer();
    int stops = 0;
    m_game->SetPlayOverlayMovieCallback(HostPlays, nullptr);
    m_game->SetStopOverlayMovieCallback(CountStop, &stops);

    // The host plays it and the engine has no movie of its own to watch: it plays on.
    ASSERT_TRUE(m_game->PlayOverlayExternalMovie(String("intro.ogv")));
    stops = 0;
    EXPECT_TRUE(Ran(Frame(), "overlay movie"));
    EXPECT_TRUE(m_game->IsOverlayMoviePlaying());
    EXPECT_EQ(stops, 0);

    // The platform's player, which never plays here, reports it over.
    player->SetFlags(MOVPlayer::kFlagPlatformPlayback);
    Frame();
    EXPECT_FALSE(m_game->IsOverlayMoviePlaying());
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(Ran(Frame(), "overlay movie"));
    player->SetFlags(0);
}

void OnUnloaded(Scene* scene, void* unloaded) { static_cast<std::vector<Scene*>*>(unloaded)->push_back(scene); }

TEST_F(GameFrameTest, ALeftSceneIsUnloadedOnlyWhenNoLocalUserStaysInIt)
{
    ASSERT_TRUE(m_game->Start());
    GamePlayer* stays = NewUser(5, {});
    Scene* kept = NewScene("Kept");
    Scene* left = NewScene("Left");
    stays->SetScene(kept);
    // Runtime objects placed in each scene; those of the unloaded one go.
    Object* inKept = NewObject(0x80000020, {});
    Object* inLeft = NewObject(0x80000030, {});
    Object* elsewhere = NewObject(0x80000031, {});
    ASSERT_TRUE(kept->AddObject(inKept));
    ASSERT_TRUE(left->AddObject(inLeft));
    std::vector<Scene*> unloaded;
    m_game->SetSceneUnloadedCallback(OnUnloaded, &unloaded);
    m_game->AddLeftSceneID(kept->GetID());
    m_game->AddLeftSceneID(left->GetID());
    m_game->AddLeftSceneID(0x1234); // no such scene: only dropped
    ASSERT_EQ(m_game->GetRuntimeObjects().GetNextID(), 0x80000008u);

    Frame();
    EXPECT_EQ(unloaded, std::vector<Scene*>{left});
    EXPECT_FALSE(left->IsLoaded());
    EXPECT_TRUE(left->WasPreloadingStopped());
    EXPECT_EQ(left->GetObjectCount(), 0u);
    EXPECT_EQ(m_game->FindObject(0x80000030, 0), nullptr);
    EXPECT_EQ(m_game->FindObject(0x80000031, 0), elsewhere);
    EXPECT_EQ(m_game->FindObject(0x80000020, 0), inKept);
    EXPECT_EQ(m_game->GetRuntimeObjects().GetNextID(), 0x80000032u);
    // The scene another local user is in stays loaded; its ID is dropped all the same.
    EXPECT_TRUE(kept->IsLoaded());
    EXPECT_EQ(kept->FindObject(0x80000020), inKept);
    EXPECT_EQ(m_game->GetLeftSceneIDs().GetCount(), 0u);
    // Both stay referenced for a later scene change.
    EXPECT_EQ(m_game->GetReferencedScene(left->GetID()), left);
    EXPECT_EQ(m_game->GetReferencedScene(kept->GetID()), kept);
    stays->SetScene(nullptr);
}

// The scene the walk test's scripts change, and the object they add.
Scene* g_walkedScene = nullptr;
Object* g_newcomer = nullptr;

// leave ( nID ): takes the object out of the walked scene at once.
int LeaveScene(lua_State* state)
{
    if (Object* object = g_walkedScene->FindObject(static_cast<uint32_t>(lua_tonumber(state, 1))))
        g_walkedScene->RemoveObject(object, false);
    return 0;
}

// arrive ( ): puts the newcomer into the walked scene.
int ArriveInScene(lua_State*)
{
    g_walkedScene->RegisterObject(g_newcomer, false);
    return 0;
}

// The walk's storage is kept from frame to frame; an object that leaves (and
// is freed) during the walk is skipped, one that arrives waits for the next
// frame, in every frame alike.
TEST_F(GameFrameTest, TheSceneWalkSkipsObjectsThatLeaveAndWaitsWithThoseThatArrive)
{
    AIModel* first = NewModel("First", {{"onEnterFrame", 0}}, {{"A", 0}}, "A",
                              "if leaving then local id = leaving leaving = nil leave(id) end "
                              "if arriving then arriving = nil arrive() end");
    AIModel* second = NewModel("Second", {}, {{"B", 0}}, "B");
    AIModel* third = NewModel("Third", {}, {{"C", 0}}, "C");
    ASSERT_TRUE(m_game->Start());
    Scene* level = NewScene("Level1");
    LocalUser()->SetScene(level);
    g_walkedScene = level;
    lua_register(m_host->GetLuaState(), "leave", LeaveScene);
    lua_register(m_host->GetLuaState(), "arrive", ArriveInScene);
    NewObject(0x10, {first}, level);
    NewObject(0x30, {third}, level);
    // Each doomed object is held by the scene alone, so leaving frees it.
    auto sceneOnly = [&](uint32_t id) {
        Object* object = m_kernel->GetObjectFactory()->CreateObject(0, id);
        EXPECT_TRUE(object->CreateAIController());
        object->GetAIController()->AddAIInstance(second);
        object->SetStateFlag(Object::kStateActive);
        EXPECT_TRUE(level->RegisterObject(object, false));
        object->Release();
    };
    sceneOnly(0x20);
    Frame();
    EXPECT_EQ(Trace(), "A_onEnter;B_onEnter;C_onEnter;");
    g_newcomer = NewObject(0x40, {second});
    for (int frame = 0; frame < 2; ++frame)
    {
        SCOPED_TRACE(frame);
        ASSERT_TRUE(m_host->RunString(String("leaving = 32 arriving = true")));
        Frame();
        EXPECT_EQ(Trace(), "onEnterFrame;A_onLoop;C_onLoop;");
        EXPECT_EQ(level->FindObject(0x20), nullptr);
        EXPECT_EQ(level->FindObject(0x40), g_newcomer);
        Frame();
        // Joining a scene resets the AI: the returning newcomer starts its state again.
        EXPECT_EQ(Trace(), frame == 0 ? "onEnterFrame;A_onLoop;C_onLoop;B_onEnter;"
                                      : "onEnterFrame;A_onLoop;C_onLoop;B_onLeave;B_onEnter;");
        // The next round: another scene-only object, and the newcomer out again.
        level->RemoveObject(g_newcomer, false);
        sceneOnly(0x20);
        Frame();
        Trace();
    }
    LocalUser()->SetScene(nullptr);
    g_walkedScene = nullptr;
    g_newcomer = nullptr;
}

TEST_F(GameFrameTest, DeferredDestructionsHappenAtTheEndOfTheFrame)
{
    ASSERT_TRUE(m_game->Start());
    Object* doomed = NewObject(0x80000040, {});
    Object* kept = NewObject(0x80000041, {});
    ASSERT_TRUE(m_game->DestroyRuntimeObject(0x80000040, true, true));
    EXPECT_EQ(m_game->FindObject(0x80000040, 0), doomed); // still there, marked
    EXPECT_TRUE(doomed->IsBeingDestroyed());
    Frame();
    EXPECT_EQ(m_game->FindObject(0x80000040, 0), nullptr);
    EXPECT_EQ(m_game->FindObject(0x80000041, 0), kept);
    EXPECT_EQ(m_game->GetRuntimeObjects().GetPendingDestructions().GetCount(), 0u);
}

// Pauses the game where a script of the first user's AI would.
void PauseAtFirstAI(Game* game, const char* step, GamePlayer* user, void* paused)
{
    StepTrace().push_back(user ? std::string(step) + " (user)" : std::string(step));
    bool& done = *static_cast<bool*>(paused);
    if (!done && std::string(step) == "user AI")
    {
        done = true;
        game->Pause();
    }
}

TEST_F(GameFrameTest, AGamePausedByAUsersAIStopsTheUsersStepsButNotTheFramesEnd)
{
    ASSERT_TRUE(m_game->Start());
    Scene* level = NewScene("Level1");
    LocalUser()->SetScene(level);
    NewUser(5, {});
    bool paused = false;
    m_game->SetFrameStepCallback(PauseAtFirstAI, &paused);
    Steps steps = Frame();
    EXPECT_TRUE(m_game->IsPaused());
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "user AI (user)"), 1);
    EXPECT_FALSE(Ran(steps, "user scene (user)"));
    EXPECT_FALSE(Ran(steps, "user HUD (user)"));
    for (const char* step : {"audio listener", "movie player", "runtime object destructions", "left scenes",
                             "plug-ins frame end"})
        EXPECT_TRUE(Ran(steps, step)) << step;
    LocalUser()->SetScene(nullptr);
}

// Destroys user 5 where a script of its own AI would, and writes each user
// step with the user's ID.
void DestroyUserFiveAtItsAI(Game* game, const char* step, GamePlayer* user, void*)
{
    if (!user || std::string(step) == "user input")
        return;
    StepTrace().push_back(std::string(step) + " " + std::to_string(user->GetID()));
    if (user->GetID() == 5 && std::string(step) == "user AI")
        game->DestroyPlayer(5);
}

// The user loop walked the live list by index: a user destroyed by its own
// AI still had its HUD updated, and the next user was skipped.
TEST_F(GameFrameTest, AUserDestroyedByItsAIStopsItsStepsAndSkipsNoOtherUser)
{
    ASSERT_TRUE(m_game->Start());
    NewUser(5, {});
    NewUser(6, {});
    m_game->SetFrameStepCallback(DestroyUserFiveAtItsAI, nullptr);
    Steps steps = Frame();
    steps.erase(std::remove_if(steps.begin(), steps.end(),
                               [](const std::string& step) { return step.compare(0, 5, "user ") != 0; }),
                steps.end());
    EXPECT_EQ(steps, (Steps{"user AI 0", "user HUD 0", "user AI 5", "user AI 6", "user HUD 6"}));
    EXPECT_EQ(m_game->FindPlayer(5), nullptr);
    EXPECT_EQ(m_game->GetLocalUserCount(), 2u);
}

TEST_F(GameFrameTest, TheListenerFollowsTheListenerObjectElseTheLocalUsersCamera)
{
    ASSERT_TRUE(m_game->Start());
    SNDDevice* sound = m_kernel->GetSNDDevice();
    ASSERT_TRUE(SoundFixture::InitOnNullDriver(sound));
    Frame();
    EXPECT_EQ(sound->GetListenerPosition(), Vector3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(sound->GetListenerDirection(), Vector3(0.0f, 0.0f, -1.0f));
    EXPECT_EQ(sound->GetListenerUp(), Vector3(0.0f, 1.0f, 0.0f));

    // A camera turned a quarter round Y: its Z axis is -X, so it looks down +X.
    Object* camera = NewObject(0x80000050, {});
    camera->CreateAttributes(Object::kTypeCamera, true);
    camera->GetTransform().SetTranslation(Vector3(1.0f, 2.0f, 3.0f), kSpaceGlobal);
    camera->GetTransform().SetRotation(Quaternion(0.0f, 0.70710678f, 0.0f, 0.70710678f), kSpaceGlobal);
    LocalUser()->SetMainCamera(camera);
    Frame();
    auto near = [](const Vector3& a, const Vector3& b) { return (a - b).Length() < 1e-5f; };
    EXPECT_TRUE(near(sound->GetListenerPosition(), Vector3(1.0f, 2.0f, 3.0f)));
    EXPECT_TRUE(near(sound->GetListenerDirection(), Vector3(1.0f, 0.0f, 0.0f)));
    EXPECT_TRUE(near(sound->GetListenerUp(), Vector3(0.0f, 1.0f, 0.0f)));

    // The game's listener object comes first.
    Object* ear = NewObject(0x80000051, {});
    ear->GetTransform().SetTranslation(Vector3(-4.0f, 0.0f, 0.0f), kSpaceGlobal);
    m_game->SetAudioListenerObject(ear);
    Frame();
    EXPECT_TRUE(near(sound->GetListenerPosition(), Vector3(-4.0f, 0.0f, 0.0f)));
    EXPECT_TRUE(near(sound->GetListenerDirection(), Vector3(0.0f, 0.0f, -1.0f)));
    LocalUser()->SetMainCamera(nullptr);
}

TEST_F(GameFrameTest, MessagesAreDeliveredBeforeTheUsersAIAndDelayedOnesAgeByTheFrameTime)
{
    AIModel* pilot = NewModel("Pilot", {{"onUserEnterSession", 0}, {"onHit", 0}}, {{"Idle", 0}}, "Idle",
                              GameFixture::kTraceArguments);
    ASSERT_TRUE(m_game->Start());
    GamePlayer* user = LocalUser();
    ASSERT_TRUE(user->GetAIController()->AddAIInstance(pilot));
    NewUser(5, {});
    m_messages->PushMessageArgumentString("onHit");
    m_messages->PushMessageArgumentNumber(7.0f);
    ASSERT_EQ(m_messages->PostAIMessage(user, "Pilot", MessageRecord::kKindUserEvent, 0.05f), 1);

    Frame();
    EXPECT_EQ(Trace(), "Idle_onEnter;");
    // 0.06 s have passed: the posted event is due, and the session event of
    // the second user goes out now that a frame has completed; both before
    // the state's loop.
    Frame();
    EXPECT_EQ(Trace(), "onUserEnterSession;[5]onHit;[7]Idle_onLoop;");
}

// Each frame walked every user to keep the scenes' user tables: 100,000
// distant users doing nothing held the frame at a few a second. The step
// now looks at the users that changed since it last ran, and tells the
// same arrivals and departures, in ID order, as the walk of every user.
TEST_F(GameFrameTest, IdleDistantUsersCostTheSceneStepNothingAndChangesAreToldInOrder)
{
    AIModel* model = NewModel("Player", {{"onUserEnterScene", 0}, {"onUserLeaveScene", 0}}, {}, nullptr,
                              GameFixture::kTraceArguments);
    ASSERT_TRUE(m_game->Start());
    Scene* level = NewScene("Level");
    GamePlayer* watcher = NewUser(1, {model});
    watcher->SetScene(level);
    const uint32_t kDistant = 4000;
    for (uint32_t id = 100; id < 100 + kDistant; ++id)
    {
        GamePlayer* user = m_game->CreatePlayer(id, 0, 0);
        user->SetLocal(false);
        user->SetSceneID(id % 2 ? level->GetID() : 0);
    }
    auto told = [](const char* handler, std::vector<uint32_t> ids) {
        std::string text;
        for (uint32_t id : ids)
            text += std::string(handler) + ";[" + std::to_string(id) + "]";
        return text;
    };
    auto tableMatchesTheGame = [&] {
        std::vector<uint32_t> expected, table;
        for (uint32_t i = 0; i < m_game->GetUserCount(); ++i)
        {
            if (m_game->GetUserAt(i)->GetSceneID() == level->GetID())
                expected.push_back(m_game->GetUserAt(i)->GetID());
        }
        for (uint32_t i = 0; i < level->GetUsers().GetCount(); ++i)
            table.push_back(level->GetUsers().GetKeyAt(i));
        return expected == table;
    };
    Frame();
    Frame();
    std::vector<uint32_t> odd;
    for (uint32_t id = 101; id < 100 + kDistant; id += 2)
        odd.push_back(id);
    EXPECT_EQ(Trace(), told("onUserEnterScene", odd));
    EXPECT_TRUE(tableMatchesTheGame());

    const uint64_t idle = m_game->GetSceneUserWork();
    for (int i = 0; i < 5; ++i)
        Frame();
    EXPECT_EQ(m_game->GetSceneUserWork(), idle);
    EXPECT_EQ(Trace(), "");

    // One that comes, one that goes, one that leaves the game, one renamed
    // (its old ID goes, its new one comes), and one that goes and comes back.
    m_game->FindPlayer(200)->SetSceneID(level->GetID());
    m_game->FindPlayer(301)->SetSceneID(0);
    m_game->DestroyPlayer(403);
    m_game->ChangeUserID(505, 50000);
    m_game->FindPlayer(607)->SetSceneID(0);
    m_game->FindPlayer(607)->SetSceneID(level->GetID());
    Frame();
    EXPECT_EQ(Trace(), told("onUserEnterScene", {200, 50000}) + told("onUserLeaveScene", {301, 403, 505}));
    EXPECT_TRUE(tableMatchesTheGame());
    EXPECT_LE(m_game->GetSceneUserWork() - idle, 2u * 7u);

    // All at once: each departure told once, in ID order.
    std::vector<uint32_t> leaving, leftScene;
    for (uint32_t i = 0; i < m_game->GetUserCount(); ++i)
    {
        GamePlayer* user = m_game->GetUserAt(i);
        if (user->IsLocal())
            continue;
        leaving.push_back(user->GetID());
        if (user->GetSceneID() == level->GetID())
            leftScene.push_back(user->GetID());
    }
    m_game->DestroyPlayers(leaving.data(), static_cast<uint32_t>(leaving.size()));
    Frame();
    EXPECT_EQ(Trace(), told("onUserLeaveScene", leftScene));
    EXPECT_TRUE(tableMatchesTheGame());
    watcher->SetScene(nullptr);
}

} // namespace
