// The HUD a user script builds through the hud package, as a player sees it:
// components placed, sized and coloured by the script are drawn where it
// put them, a timer's action and an action called with an argument recolour
// them, the package's warnings reach the log, and a button clicked in the
// window sends its event to the user's script.
#include "EndToEndGame.h"
#include "LoopbackPort.h"
#include "ShellSpawn.h"
#include "XvfbServer.h"

#include <chrono>
#include <thread>

namespace {

using namespace EndToEnd;

using HUDPackageTest = EndToEndGame;

// The user model builds its HUD when it starts: a green box centred at
// (25 %, 75 %) of the view, 20 % wide and high; a blue lamp at (75 %, 25 %)
// that a timer's action paints red; a black flag that an action paints with
// the green component it is called with: 255, then 0 while it still runs.
const char* const kHUDPlayer =
    "function Player.onInit ( )\n"
    "    local hUser = this.getUser ( )\n"
    "    user.setScene ( hUser, \"Frame\" )\n"
    "    local hBox = hud.newComponent ( hUser, hud.kComponentTypeContainer, \"Box\" )\n"
    "    hud.setComponentPosition ( hBox, 25, 75 )\n"
    "    hud.setComponentSize ( hBox, 20, 20 )\n"
    "    hud.setComponentBackgroundColor ( hBox, 0, 255, 0, 255 )\n"
    "    local hLamp = hud.newComponent ( nil, hud.kComponentTypeContainer, \"Lamp\" )\n"
    "    hud.setComponentPosition ( hLamp, 75, 25 )\n"
    "    hud.setComponentSize ( hLamp, 20, 20 )\n"
    "    hud.setComponentBackgroundColor ( hLamp, 0, 0, 255, 255 )\n"
    "    local hFlag = hud.newComponent ( hUser, hud.kComponentTypeContainer, \"Flag\" )\n"
    "    hud.setComponentPosition ( hFlag, 75, 75 )\n"
    "    hud.setComponentSize ( hFlag, 20, 20 )\n"
    "    hud.setComponentBackgroundColor ( hFlag, 0, 0, 0, 255 )\n"
    "    local hPaint = hud.newAction ( hUser, \"Paint\" )\n"
    "    hud.beginActionCommand ( hPaint, hud.kCommandTypeSetBackgroundColor )\n"
    "    hud.pushActionCommandArgument ( hPaint, hLamp )\n"
    "    hud.pushActionCommandArgument ( hPaint, 255 )\n"
    "    hud.pushActionCommandArgument ( hPaint, 0 )\n"
    "    hud.pushActionCommandArgument ( hPaint, 0 )\n"
    "    hud.pushActionCommandArgument ( hPaint, 255 )\n"
    "    hud.endActionCommand ( hPaint )\n"
    "    local hClock = hud.newTimer ( hUser, \"Clock\" )\n"
    "    hud.setTimerTickTime ( hClock, 0 )\n"
    "    hud.setTimerOnTickAction ( hClock, hPaint )\n"
    "    hud.startTimer ( hClock )\n"
    "    local hWave = hud.newAction ( hUser, \"Wave\" )\n"
    "    hud.beginActionCommand ( hWave, hud.kCommandTypeSetBackgroundColor )\n"
    "    hud.pushActionCommandArgument ( hWave, hud.getComponent ( hUser, \"Flag\" ) )\n"
    "    hud.pushActionCommandArgument ( hWave, 255 )\n"
    "    hud.pushActionCommandRuntimeArgument ( hWave, hud.kRuntimeValueCallArgument0 )\n"
    "    hud.pushActionCommandArgument ( hWave, 0 )\n"
    "    hud.pushActionCommandArgument ( hWave, 255 )\n"
    "    hud.endActionCommand ( hWave )\n"
    "    hud.callAction ( hUser, \"Wave\", 255 )\n"
    "    hud.callAction ( hUser, \"Wave\", 0 )\n"
    "    hud.callAction ( nil, \"Missing\" )\n"
    "end\n";

TEST_F(HUDPackageTest, AScriptsComponentsAreDrawnWhereItPutThem)
{
    AddModel("Player", kHUDPlayer);
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + kSceneHead, 6));
    // Percent of the view, from the bottom left, to pixels from the top left.
    auto at = [this](float x, float y) { return PixelAt(int(x * 0.01f * kWidth), int((1.0f - y * 0.01f) * kHeight)); };
    const uint32_t kGreen = 0x00FF00FF, kRedPaint = 0xFF0000FF, kYellow = 0xFFFF00FF;
    EXPECT_TRUE(Near(at(25.0f, 75.0f), kGreen)) << Hex(at(25.0f, 75.0f));
    // Its edges lie 10 % to each side of its centre.
    EXPECT_TRUE(Near(at(17.0f, 68.0f), kGreen)) << Hex(at(17.0f, 68.0f));
    EXPECT_TRUE(Near(at(33.0f, 82.0f), kGreen)) << Hex(at(33.0f, 82.0f));
    EXPECT_TRUE(Near(at(13.0f, 75.0f), kBackground)) << Hex(at(13.0f, 75.0f));
    EXPECT_TRUE(Near(at(25.0f, 87.0f), kBackground)) << Hex(at(25.0f, 87.0f));
    EXPECT_TRUE(Near(at(50.0f, 50.0f), kBackground)) << Hex(at(50.0f, 50.0f));
    // The timer's action painted the lamp; the called action the flag, with
    // the argument of the first call (the second was refused).
    EXPECT_TRUE(Near(at(75.0f, 25.0f), kRedPaint)) << Hex(at(75.0f, 25.0f));
    EXPECT_TRUE(Near(at(75.0f, 75.0f), kYellow)) << Hex(at(75.0f, 75.0f));

    const std::string log = LogText();
    EXPECT_NE(log.find("hud.callAction : action 'Wave' already running"), std::string::npos) << log;
    EXPECT_NE(log.find("hud.callAction : action 'Missing' not found"), std::string::npos) << log;
}

// A button over the whole view whose click action sends an event to the
// user, named by its handle; the handler says so and ends the game.
const std::string kSendAction = "    local hSend = hud.newAction ( hUser, \"Send\" )\n"
                                "    hud.beginActionCommand ( hSend, hud.kCommandTypeSendEventToUser )\n"
                                "    hud.pushActionCommandArgument ( hSend, hUser )\n"
                                "    hud.pushActionCommandArgument ( hSend, \"Player\" )\n"
                                "    hud.pushActionCommandArgument ( hSend, \"onPressed\" )\n"
                                "    hud.pushActionCommandArgument ( hSend, 42 )\n"
                                "    hud.endActionCommand ( hSend )\n";
const std::string kOnPressed = "function Player.onPressed ( nValue )\n"
                               "    log.message ( \"pressed with \", nValue )\n"
                               "    application.quit ( )\n"
                               "end\n";
const std::string kButtonPlayer = "function Player.onInit ( )\n"
                                  "    local hUser = this.getUser ( )\n"
                                  "    user.setScene ( hUser, \"Frame\" )\n"
                                  "    local hButton = hud.newComponent ( hUser, hud.kComponentTypeButton, \"Button\" )\n"
                                  "    hud.setComponentPosition ( hButton, 50, 50 )\n"
                                  "    hud.setComponentSize ( hButton, 100, 100 )\n" +
                                  kSendAction +
                                  "    hud.setButtonOnClickAction ( hButton, hSend )\n"
                                  "end\n" +
                                  kOnPressed;

// The local user's handle was stored as its id, 0, which the action read as
// no user: a click logged "Could not send message to ai" and nothing arrived.
TEST_F(HUDPackageTest, AButtonClickedInTheWindowSendsItsEventToTheLocalUser)
{
    XvfbServer server;
    if (!server.Start())
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    AddModel("Player", kButtonPlayer);
    ASSERT_NO_FATAL_FAILURE(Build(std::string(kGameHead) + kSceneHead));
    const pid_t child = StartWindowed(server.GetDisplay(), kWidth, kHeight);
    ASSERT_GT(child, 0);
    // Clicks go to the middle of the window until the game ends itself; a
    // click before the HUD is built reaches nothing and the next one comes.
    // The bound (two minutes) only keeps a broken run from hanging the test.
    int status = -1;
    bool ended = false;
    for (int pass = 0; pass < 1200 && !ended; ++pass)
    {
        std::string window = server.Run("search --onlyvisible --name '^Lumo$'");
        window = window.substr(0, window.find('\n'));
        if (!window.empty())
            server.Run("mousemove --window " + window + " " + std::to_string(kWidth / 2) + " " +
                       std::to_string(kHeight / 2) + " click 1");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ended = waitpid(child, &status, WNOHANG) == child;
    }
    StopIfRunning(child, ended, status);
    const std::string log = LogText();
    ASSERT_TRUE(ended) << "the game did not end on the click\n" << log;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << CommandOracle::ReadFile(m_folder + "/output.txt");
    EXPECT_TRUE(LogHas(log, "pressed with 42")) << log;
    EXPECT_FALSE(LogHas(log, "Could not send message to ai")) << log;
}

// Hosting changes the local user's ID (0 to the server's number); an action
// built before with the user's handle kept the old ID, and every call of it
// after logged "Could not send message to ai" and sent nothing.
TEST_F(HUDPackageTest, AnActionKeepsItsUserWhenHostingChangesTheUsersID)
{
    uint16_t port;
    {
        LoopbackPort free(false);
        port = free.GetPort();
    }
    ASSERT_NE(port, 0);
    AddModel("Player", "function Player.onInit ( )\n"
                       "    local hUser = this.getUser ( )\n"
                       "    user.setScene ( hUser, \"Frame\" )\n" +
                           kSendAction + "    network.createServer ( " + std::to_string(port) +
                           " )\n"
                           "end\n"
                           "--@ variable waited number -1\n"
                           "function Player.onUserIDChange ( nOld, nNew )\n"
                           "    log.message ( \"user \", nOld, \" is now \", nNew )\n"
                           "    hud.callAction ( this.getUser ( ), \"Send\" )\n"
                           "    this.waited ( 0 )\n"
                           "end\n"
                           "function Player.onEnterFrame ( )\n"
                           "    if this.waited ( ) >= 0 then\n"
                           "        this.waited ( this.waited ( ) + 1 )\n"
                           "        if this.waited ( ) > 30 then\n"
                           "            log.message ( \"the event never came\" )\n"
                           "            application.quit ( )\n"
                           "        end\n"
                           "    end\n"
                           "end\n" +
                           kOnPressed);
    ASSERT_NO_FATAL_FAILURE(Build(std::string(kGameHead) + kSceneHead));
    // The game ends itself 30 frames after the ID changed at the latest; the
    // frame bound only keeps a run whose server never starts from running on.
    int status = 0;
    const std::string output = RunBuiltGame("--frames 1000000", status);
    const std::string log = LogText();
    ASSERT_TRUE(LogHas(log, "is now")) << output << log;
    EXPECT_TRUE(LogHas(log, "pressed with 42")) << log;
    EXPECT_FALSE(LogHas(log, "Could not send message to ai")) << log;
}

} // namespace
