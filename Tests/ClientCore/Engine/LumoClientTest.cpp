/*
 * Calls the C entry points of the client the way a host shell does and checks what they change in
 * the engine, the kernel, the input device, the HUD and the files of a scratch home folder. One
 * test makes the calls with no engine at all; the others create an engine first and read the
 * effects back through the kernel singleton. Pointer, button and wheel input becomes visible after
 * the input device's Update, so those tests step it by hand. The kernel is shared between tests,
 * so state kept in it can outlast the engine of a single test.
 */
#include "ClientCore/Engine/LumoClient.h"

#include "ClientCore/Engine/ClientEngine.h"
#include "ClientFixture.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/Kernel/INPDevice.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <regex>
#include <vector>

using namespace Orrery::ClientCore;
using namespace Orrery::EngineCore;

namespace {
// Stands in as a client function. The tests use its address: registration has to hand back this
// same pointer.
int32_t NoResults(int32_t, const LumoX::AIVariable*, LumoX::AIVariable*) { return 0; }

// File-level because the loggers are plain function pointers with no user data. Whoever uses it
// clears it first, or lines from an earlier run in the same process would still be there.
std::vector<std::string> s_hostLines;
void HostSink(int, const char* text) { s_hostLines.push_back(text); }
} // namespace

class LumoClientTest : public ClientFixture::Test
{
protected:
    // Ends in a slash although the tests pass "home" without one: the kernel reports its home
    // folder with the slash added.
    std::string Home() const { return Path("home/"); }

    // An engine over the scratch home; a started game listed first in the
    // Kernel and made the engine's current game.
    Game* CreateEngineWithGame()
    {
        // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and this
        // method returns a pointer.
        EXPECT_EQ(LumoClient_CreateEngine(Path("home").c_str()), 1);
        Game* game = Memory::New<Game>(kMemCategoryNone);
        EXPECT_TRUE(Kernel::GetInstance()->GetGameFactory()->AddGame(game));
        EXPECT_TRUE(game->Start());
        GetClientEngine()->SetCurrentGame(game);
        // Drops the reference from creation. The game lives on through those it was handed to, so
        // callers borrow the returned pointer and must not release it.
        game->Release();
        return game;
    }

    GamePlayer* AddUser(Game* game, uint32_t id)
    {
        return game->CreatePlayer(id, Game::kRuntimeObjectIDFlag, Game::kRuntimeObjectIDFlag);
    }

    // Each user has a HUD tree with a focus of its own, so calling this for several users leaves
    // several edit boxes focused at the same time.
    HUDElement* FocusEdit(GamePlayer* user, const char* text)
    {
        HUDTree* tree = user->GetHUDTree();
        HUDElement* edit = tree->CreateElement(HUDElement::kComponentTypeEdit);
        edit->SetEditText(String(text));
        EXPECT_TRUE(tree->SetFocus(edit));
        return edit;
    }
};

TEST_F(LumoClientTest, EntriesAreInertWithoutAnEngineButLoggersInstall)
{
    s_hostLines.clear();
    LumoClient_RegisterLoggers(HostSink, HostSink, HostSink);
    // No engine exists yet, so this shows that the loggers work from the moment they are
    // registered.
    Log::Message(0, "to the host");
    EXPECT_EQ(s_hostLines, std::vector<std::string>{"to the host"});

    // The calls without a result pass by returning. The checks on the engine and the kernel at the
    // end show that none of them created or initialised anything on the way.
    LumoClient_UseCacheDirectory("x");
    LumoClient_SetOrientation(1);
    LumoClient_SetViewRect(nullptr, 0, 0, 10, 10);
    LumoClient_SetFullScreen(1);
    LumoClient_SetStandaloneMode(0);
    LumoClient_SetSuspended(1);
    LumoClient_PutKeyboardText("x");
    LumoClient_SubmitKeyboardText();
    LumoClient_NotifyMovieEnded();
    LumoClient_OnPointerMove(0.5f, 0.5f);
    LumoClient_OnPointerDown();
    LumoClient_OnAcceleration(1, 2, 3);
    LumoClient_OnKeyboardKey('a', 0, 1);
    LumoClient_OnMouseWheel(1.0f);
    LumoClient_OnTouches(1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0);
    EXPECT_EQ(LumoClient_StepFrame(), 0);
    EXPECT_EQ(LumoClient_IsQuitRequested(), 0);
    EXPECT_EQ(LumoClient_RegisterClientFunction("f", NoResults), 0);
    EXPECT_EQ(LumoClient_HookUserEvent("M", "h", nullptr, nullptr), 0);
    EXPECT_EQ(LumoClient_PostUserEvent("M", "h", 0, nullptr), 0);
    EXPECT_EQ(LumoClient_WantsKeyboard(), 0);
    EXPECT_EQ(LumoClient_MultiTouchWanted(), 0);
    EXPECT_STREQ(LumoClient_FetchKeyboardText(), "");
    EXPECT_EQ(GetClientEngine(), nullptr);
    EXPECT_FALSE(Kernel::GetInstance()->IsInitialized());
    // RegisterLoggers took over the message callback. It is given back here so that messages reach
    // the log capture again.
    Log::SetMessageCallback(LogCapture::OnMessage);
}

TEST_F(LumoClientTest, CreateEngineMakesTheHomeAndLogsThePlatformIntoTheLogFile)
{
    ASSERT_EQ(LumoClient_CreateEngine(Path("home").c_str()), 1);
    Kernel* kernel = Kernel::GetInstance();
    EXPECT_EQ(std::string(kernel->GetHomeDirectory().GetBuffer()), Home());
    EXPECT_TRUE(std::filesystem::is_directory(Home()));
    EXPECT_TRUE(LogCapture::LoggedIn('M', 110, "Plugin Version release : 2.2.0.3"));

    // Read while the engine is still running, so the lines must have reached the file without
    // waiting for it to be closed.
    std::string log = Read("home/LumoClient.log");
    const char* platform[] = {"Processor 0 :", "Processor Type : ARM1176JZF", "Processor Speed : 620MHz",
                              "Display Settings : 320 x 480", "OSVersion : iPhone OS",
                              "Plugin Version release : 2.2.0.3"};
    std::string pattern;
    for (const char* line : platform)
        pattern += "\\[\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\\] \\.\\.\\. " +
                   std::regex_replace(line, std::regex("[.()]"), "\\$&") + "\n";
    // The closing "$" demands that these six lines, in this order and with nothing between them,
    // are the last in the log.
    EXPECT_TRUE(std::regex_search(log, std::regex(pattern + "$"))) << log;
    // Standalone players never write their version.
    EXPECT_FALSE(Exists("home/LumoClient.cfg"));

    // A second engine is refused and changes nothing.
    ClientEngine* engine = GetClientEngine();
    EXPECT_EQ(LumoClient_CreateEngine(Path("other").c_str()), 0);
    EXPECT_EQ(GetClientEngine(), engine);
    // The refusal has to come before any work on the home folder, otherwise "other" would have
    // been created.
    EXPECT_FALSE(Exists("other"));

    LumoClient_DestroyEngine();
    EXPECT_EQ(GetClientEngine(), nullptr);
    EXPECT_FALSE(kernel->IsInitialized());
    EXPECT_EQ(LumoClient_StepFrame(), 0);
    // Taken after the engine is gone, so anything written during shutdown is already in it. The
    // message that follows must leave the file as it is, which shows that the log was closed.
    std::string closed = Read("home/LumoClient.log");
    Log::Message(0, "after the engine");
    EXPECT_EQ(Read("home/LumoClient.log"), closed);
}

TEST_F(LumoClientTest, AnEmptyHomeOrAHostedEngineTakesTheDefaultHome)
{
    Kernel* kernel = Kernel::GetInstance();
    ASSERT_TRUE(kernel->Init(1));
    // The home is set on the kernel before the engine exists; the empty string given to
    // CreateEngine must leave it in place.
    kernel->SetHomeDirectory(String(Path("default").c_str()));
    ASSERT_EQ(LumoClient_CreateEngine(""), 1);
    EXPECT_EQ(std::string(kernel->GetHomeDirectory().GetBuffer()), Path("default/"));
    EXPECT_TRUE(Exists("default/LumoClient.log"));
    EXPECT_FALSE(Exists("default/LumoClient.cfg"));
    LumoClient_DestroyEngine();

    // Hosted (standalone 0): the engine's own folder is ignored and the
    // version is written at start.
    ASSERT_TRUE(kernel->Init(1));
    // Destroying the first engine shut the kernel down, so after the second Init the home is set
    // again.
    kernel->SetHomeDirectory(String(Path("default").c_str()));
    // Built by hand because the mode and the folder have to be set before Init, which acts on
    // both. LumoClient_CreateEngine does its initialising in one call and leaves no room for that.
    ClientEngine* engine = Memory::New<ClientEngine>(kMemCategoryNone);
    engine->SetHomeDirectory(Path("own").c_str());
    engine->SetStandaloneMode(ClientEngine::kStandaloneHosted);
    ASSERT_TRUE(engine->Init());
    EXPECT_EQ(std::string(kernel->GetHomeDirectory().GetBuffer()), Path("default/"));
    EXPECT_FALSE(Exists("own"));
    EXPECT_EQ(Read("default/LumoClient.cfg"), "CurrentVersion=2.2.0.3\n");
    Memory::Delete(engine);
}

TEST_F(LumoClientTest, AnUnwritableHomeStillMakesAnEngine)
{
    // A regular file where a parent folder is needed makes creation fail for every user, root
    // included, which a folder without write permission would not.
    Write("file", "not a folder");
    ASSERT_EQ(LumoClient_CreateEngine(Path("file/home").c_str()), 1);
    EXPECT_TRUE(LogCapture::Contains('W', "Could not create the home folder"));
    EXPECT_TRUE(LogCapture::LoggedIn('M', 110, "Plugin Version release : 2.2.0.3"));
    EXPECT_EQ(LumoClient_StepFrame(), 0);
}

TEST_F(LumoClientTest, TouchesInUseArePackedAtTheLowIndexes)
{
    ASSERT_EQ(LumoClient_CreateEngine(Path("home").c_str()), 1);
    INPDevice* input = Kernel::GetInstance()->GetINPDevice();
    const struct
    {
        // The taps are given by slot as the shell passes them, and expectedTaps by index as the
        // device reports them. A slot counts as in use when its taps are above 0: {-1, 3, 0, 1, 0}
        // keeps slots 1 and 3 and gives {3, 1, 0, 0, 0}.
        const char* name;
        int taps[5];
        std::vector<int> expectedTaps;
    } cases[] = {
        {"only slot 3", {0, 0, 2, 0, 0}, {2, 0, 0, 0, 0}},
        {"taps 0 and -1 skipped", {-1, 3, 0, 1, 0}, {3, 1, 0, 0, 0}},
        {"all in use", {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}},
    };
    for (const auto& c : cases)
    {
        const int* t = c.taps;
        LumoClient_OnTouches(7, t[0], 0.1f, 0.1f, 7, t[1], 0.2f, 0.2f, 7, t[2], 0.3f, 0.3f, 7, t[3], 0.4f, 0.4f, 7,
                             t[4], 0.5f, 0.5f);
        std::vector<int> taps;
        for (uint32_t i = 0; i < 5; ++i)
            taps.push_back(input->GetTouch(i).second);
        EXPECT_EQ(taps, c.expectedTaps) << c.name;
    }
    // Runs after the case that filled all five, when index 1 held x 0.2. The one touch, in the
    // third slot, must move to index 0, and index 1 must read 0 again rather than keep the old
    // position.
    LumoClient_OnTouches(0, 0, 0, 0, 0, 0, 0, 0, 5, 1, 0.25f, -0.5f, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(input->GetTouch(0).first, 5);
    EXPECT_FLOAT_EQ(input->GetTouch(0).x, 0.25f);
    EXPECT_FLOAT_EQ(input->GetTouch(0).y, -0.5f);
    EXPECT_FLOAT_EQ(input->GetTouch(1).x, 0.0f);
}

TEST_F(LumoClientTest, GameEntriesReachTheFirstGame)
{
    Game* game = CreateEngineWithGame();
    LumoClient_SetSuspended(1);
    EXPECT_TRUE(game->IsPaused());
    // 1 pauses and 2 resumes. Neither may stop the game, or the quit request below would already
    // be set.
    LumoClient_SetSuspended(2);
    EXPECT_FALSE(game->IsPaused());
    EXPECT_TRUE(game->IsRunning());
    EXPECT_EQ(LumoClient_IsQuitRequested(), 0);

    // The game stopping itself is a quit request before any frame sees it.
    game->Stop();
    EXPECT_EQ(LumoClient_IsQuitRequested(), 1);

    // An empty name, a null name and a null function are each refused with 0, and the look-up
    // below shows that the empty name was not entered either.
    EXPECT_EQ(LumoClient_RegisterClientFunction("", NoResults), 0);
    EXPECT_EQ(LumoClient_RegisterClientFunction(nullptr, NoResults), 0);
    EXPECT_EQ(LumoClient_RegisterClientFunction("hostAnswer", nullptr), 0);
    EXPECT_EQ(Kernel::GetInstance()->GetClientFunction(String("")), nullptr);
    // The kernel outlives its runs: a name of this run's own registers first.
    static int s_run = 0;
    // Repeating the tests in one process gives hostAnswer1, then hostAnswer2, so each run
    // registers a name the kernel has not yet seen.
    const std::string name = "hostAnswer" + std::to_string(++s_run);
    EXPECT_EQ(LumoClient_RegisterClientFunction(name.c_str(), NoResults), 1);
    EXPECT_EQ(Kernel::GetInstance()->GetClientFunction(String(name.c_str())), &NoResults);
}

TEST_F(LumoClientTest, KeyboardBridgeUsesTheFirstFocusedEditBox)
{
    Game* game = CreateEngineWithGame();
    GamePlayer* remote = AddUser(game, 1);
    GamePlayer* first = AddUser(game, 2);
    GamePlayer* second = AddUser(game, 3);
    // The remote user was added first and has a focused edit box too, so a search that did not
    // skip users who are not local would stop at "remote".
    remote->SetLocal(false);
    FocusEdit(remote, "remote");
    HUDElement* empty = FocusEdit(first, "");
    HUDElement* full = FocusEdit(second, "abc");

    // The first focused edit box answers although it is empty.
    EXPECT_STREQ(LumoClient_FetchKeyboardText(), "");
    EXPECT_EQ(LumoClient_WantsKeyboard(), 0);
    // Focus alone does not ask for the keyboard; the game also has to have this option on.
    game->SetOption(kOptionAutomaticVirtualKeyboard, 1, 0);
    EXPECT_EQ(LumoClient_WantsKeyboard(), 1);

    empty->SetEditMaxLength(4);
    // The text goes to the focused box of every local user, replacing what was there. The first
    // box is limited to 4 characters and keeps "type" with its cursor at the end, while the second
    // takes all of "typed".
    LumoClient_PutKeyboardText("typed");
    EXPECT_STREQ(empty->GetText().GetBuffer(), "type");
    EXPECT_EQ(empty->GetEditCursor(), 4);
    EXPECT_STREQ(full->GetText().GetBuffer(), "typed");
    EXPECT_STREQ(remote->GetHUDTree()->GetFocusedElement()->GetText().GetBuffer(), "remote");
    EXPECT_STREQ(LumoClient_FetchKeyboardText(), "type");

    // Submitting takes the focus away from both local users but not from the remote one.
    // Afterwards no keyboard is wanted, although the option is still on.
    LumoClient_SubmitKeyboardText();
    EXPECT_EQ(first->GetHUDTree()->GetFocusedElement(), nullptr);
    EXPECT_EQ(second->GetHUDTree()->GetFocusedElement(), nullptr);
    EXPECT_NE(remote->GetHUDTree()->GetFocusedElement(), nullptr);
    EXPECT_STREQ(LumoClient_FetchKeyboardText(), "");
    EXPECT_EQ(LumoClient_WantsKeyboard(), 0);
}

TEST_F(LumoClientTest, PointerAndAccelerationReachTheInputDevice)
{
    ASSERT_EQ(LumoClient_CreateEngine(Path("home").c_str()), 1);
    INPDevice* input = Kernel::GetInstance()->GetINPDevice();
    LumoClient_OnPointerMove(0.5f, -0.25f);
    LumoClient_OnPointerDown();
    // Pointer input takes effect at the device's next Update. A move and a press made before it
    // arrive together in one step.
    input->Update();
    EXPECT_FLOAT_EQ(input->GetPointerPosition().x, 0.5f);
    EXPECT_FLOAT_EQ(input->GetPointerPosition().y, -0.25f);
    EXPECT_TRUE(input->IsButtonDown(0));
    LumoClient_OnPointerUp();
    input->Update();
    EXPECT_FALSE(input->IsButtonDown(0));
    LumoClient_OnAcceleration(0.1f, 0.2f, 0.3f);
    EXPECT_EQ(LumoClient_MultiTouchWanted(), 0);
    input->EnableMultiTouch();
    EXPECT_EQ(LumoClient_MultiTouchWanted(), 1);
}

// A mouse's other buttons are the pointer's 1 to 7, one change a frame in
// the order they came; a number outside them queues nothing (it would take
// a frame, or shift past the byte of buttons).
TEST_F(LumoClientTest, TheMouseButtonsReachTheInputDevice)
{
    ASSERT_EQ(LumoClient_CreateEngine(Path("home").c_str()), 1);
    INPDevice* input = Kernel::GetInstance()->GetINPDevice();
    // Had any of these three been queued, it would use up an Update, and the first row below would
    // find button 1 still up.
    LumoClient_OnPointerButton(-1, 1);
    LumoClient_OnPointerButton(8, 1);
    LumoClient_OnPointerButton(255, 1);
    LumoClient_OnPointerButton(1, 1);
    LumoClient_OnPointerButton(7, 1);
    LumoClient_OnPointerButton(1, 0);
    const struct
    {
        // Expected state after each Update: 1 goes down, 7 goes down, 1 comes up, and the fourth
        // finds the queue empty and changes nothing.
        bool one, seven;
    } frames[] = {{true, false}, {true, true}, {false, true}, {false, true}};
    for (const auto& frame : frames)
    {
        input->Update();
        EXPECT_EQ(input->IsButtonDown(1), frame.one);
        EXPECT_EQ(input->IsButtonDown(7), frame.seven);
        // Button 0 belongs to OnPointerDown and OnPointerUp. A number wrapped round into the valid
        // range, such as 8 into 0, would show here.
        EXPECT_FALSE(input->IsButtonDown(0));
    }
}

// Keys and the wheel make their devices present as they come; a code
// outside the 256 keys queues nothing.
TEST_F(LumoClientTest, KeysAndTheWheelReachTheInputDevice)
{
    ASSERT_EQ(LumoClient_CreateEngine(Path("home").c_str()), 1);
    INPDevice* input = Kernel::GetInstance()->GetINPDevice();
    EXPECT_FALSE(input->IsKeyboardPresent());
    // -1 and 256 lie just outside the key range; 0 and 255, sent below, are its two ends and must
    // both get through.
    LumoClient_OnKeyboardKey('a', -1, 1);
    LumoClient_OnKeyboardKey('a', 256, 1);
    EXPECT_EQ(input->PopKeyboardEvent(), nullptr);
    LumoClient_OnKeyboardKey('A', 0, 1);
    LumoClient_OnKeyboardKey(0, 255, 1);
    EXPECT_TRUE(input->IsKeyboardPresent());
    const INPDevice::KeyboardEvent* event = input->PopKeyboardEvent();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->character, 'A');
    EXPECT_EQ(event->keyCode, 0);
    EXPECT_EQ(event->down, 1);
    event = input->PopKeyboardEvent();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->keyCode, 255);
    EXPECT_EQ(input->PopKeyboardEvent(), nullptr);
    // The key states are already set without a call to Update, unlike the pointer's buttons and
    // the wheel.
    EXPECT_TRUE(input->IsKeyDown(0) && input->IsKeyDown(255));

    EXPECT_FALSE(input->IsWheelDown());
    // The sign gives the direction: a negative amount is wheel down, and it must not register as
    // wheel up as well.
    LumoClient_OnMouseWheel(-1.0f);
    input->Update();
    EXPECT_TRUE(input->IsWheelDown());
    EXPECT_FALSE(input->IsWheelUp());
}
