// The keyboard, the wheel and the mouse of the window as a game's scripts
// meet them: xdotool presses keys, turns the wheel, moves the mouse with and
// without its button and types into a HUD text field, and the user's
// handlers log what reached them.
#include "EndToEndGame.h"
#include "ShellSpawn.h"
#include "XvfbServer.h"

#include <chrono>
#include <thread>

namespace {

using namespace EndToEnd;

using WindowInputTest = EndToEndGame;

// Every handler logs what it got, one line each; the touches are on. The
// text field says when it first has the focus. Once "no" is in the field at (50 %, 90 %), the game turns the automatic
// virtual keyboard on and says so two frames later (by then the shell's
// keyboard field is up); it ends once "nohi" is in the field.
const char* const kInputPlayer =
    "--@ variable optionFrames number 0\n"
    "--@ variable focused number 0\n"
    "--@ state Playing initial\n"
    "function Player.onInit ( )\n"
    "    local hUser = this.getUser ( )\n"
    "    user.setScene ( hUser, \"Frame\" )\n"
    "    input.enableMultiTouch ( hUser, true )\n"
    "    local hEdit = hud.newComponent ( hUser, hud.kComponentTypeEdit, \"Name\" )\n"
    "    hud.setComponentPosition ( hEdit, 50, 90 )\n"
    "    hud.setComponentSize ( hEdit, 60, 10 )\n"
    "    log.message ( \"ready\" )\n"
    "end\n"
    "function Player.onKeyboardKeyDown ( kKey )\n"
    "    log.message ( \"key down \", kKey, \";\" )\n"
    "end\n"
    "function Player.onKeyboardKeyUp ( kKey )\n"
    "    log.message ( \"key up \", kKey, \";\" )\n"
    "end\n"
    "function Player.onMouseWheel ( nDelta )\n"
    "    log.message ( \"wheel \", nDelta, \";\" )\n"
    "end\n"
    "function Player.onMouseButtonDown ( nButton )\n"
    "    log.message ( \"button down \", nButton, \";\" )\n"
    "end\n"
    "function Player.onMouseMove ( nX, nY )\n"
    "    log.message ( \"move \", nX, \" \", nY, \";\" )\n"
    "end\n"
    "function Player.onTouchSequenceBegin ( )\n"
    "    log.message ( \"touch began\" )\n"
    "end\n"
    "function Player.onTouchSequenceChange ( nTaps, nX, nY )\n"
    "    log.message ( \"touch change \", nTaps, \" \", nX, \" \", nY, \";\" )\n"
    "end\n"
    "function Player.onTouchSequenceEnd ( )\n"
    "    log.message ( \"touch ended\" )\n"
    "end\n"
    "function Player.Playing_onLoop ( )\n"
    "    local hUser = this.getUser ( )\n"
    "    local sText = hud.getEditText ( hud.getComponent ( hUser, \"Name\" ) )\n"
    "    local hFocus = hud.getFocusedComponent ( hUser )\n"
    "    if hFocus and hud.getComponentTag ( hFocus ) == \"Name\" and this.focused ( ) == 0 then\n"
    "        this.focused ( 1 )\n"
    "        log.message ( \"field focused\" )\n"
    "    end\n"
    "    if this.optionFrames ( ) > 0 then\n"
    "        this.optionFrames ( this.optionFrames ( ) + 1 )\n"
    "        if this.optionFrames ( ) == 3 then log.message ( \"field ready\" ) end\n"
    "    elseif sText == \"no\" then\n"
    "        application.setOption ( application.kOptionAutomaticVirtualKeyboard, 1 )\n"
    "        this.optionFrames ( 1 )\n"
    "    end\n"
    "    if sText == \"nohi\" then\n"
    "        log.message ( \"typed nohi\" )\n"
    "        application.quit ( )\n"
    "    end\n"
    "end\n";

// The window sent the input device no key and no wheel, and dropped every
// mouse move without the button: no script heard a key, the wheel or a
// hovering mouse.
TEST_F(WindowInputTest, KeysTheWheelAndTheHoveringMouseReachTheScripts)
{
    XvfbServer server;
    if (!server.Start())
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    AddModel("Player", kInputPlayer);
    ASSERT_NO_FATAL_FAILURE(Build(std::string(kGameHead) + kSceneHead));
    // Quarters of the view fall on -0.5 and 0.5 exactly.
    const int width = 320, height = 240;
    const pid_t child = StartWindowed(server.GetDisplay(), width, height);
    ASSERT_GT(child, 0);
    int status = -1;
    bool ended = false;
    // Waits for the log to hold the line; the bound (two minutes) only keeps
    // a broken run from hanging the test.
    auto waitFor = [&](const std::string& line) {
        for (int pass = 0; pass < 1200 && !ended; ++pass)
        {
            if (LogHas(LogText(), line))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ended = waitpid(child, &status, WNOHANG) == child;
        }
        return LogHas(LogText(), line);
    };
    ASSERT_TRUE(waitFor("ready")) << LogText();
    std::string window = server.Run("search --onlyvisible --name '^Lumo$'");
    window = window.substr(0, window.find('\n'));
    ASSERT_FALSE(window.empty()) << "the window is on the X server";
    auto moveTo = [&](int x, int y) {
        server.Run("mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y));
    };

    // The mouse moved without a button: the cursor's view positions.
    moveTo(width / 4, height / 4);
    EXPECT_TRUE(waitFor("move -0.5 0.5;")) << LogText();
    moveTo(3 * width / 4, 3 * height / 4);
    EXPECT_TRUE(waitFor("move 0.5 -0.5;")) << LogText();

    // Each key down and up with the input package's code (kKeyA, kKey5,
    // kKeyUp, kKeySpace, kKeyEscape, kKeyReturn).
    const struct
    {
        const char* name;
        int code;
    } keys[] = {{"a", 0}, {"5", 61}, {"Up", 30}, {"space", 36}, {"Escape", 34}, {"Return", 35}};
    for (const auto& key : keys)
    {
        SCOPED_TRACE(key.name);
        server.Run("key --window " + window + " " + key.name);
        EXPECT_TRUE(waitFor("key up " + std::to_string(key.code) + ";")) << LogText();
        EXPECT_TRUE(LogHas(LogText(), "key down " + std::to_string(key.code) + ";"));
    }

    // The wheel: button 4 turns it up, 5 down. The right button before it
    // reaches no handler: only the left one is sent.
    server.Run("click 3");
    server.Run("click 4");
    EXPECT_TRUE(waitFor("wheel 1;")) << LogText();
    EXPECT_FALSE(LogHas(LogText(), "button down")) << LogText();
    server.Run("click 5");
    EXPECT_TRUE(waitFor("wheel -1;")) << LogText();

    // A press, drag and release is still one touch; the drag's end is
    // waited for, so that the release comes in a later frame.
    moveTo(width / 4, 3 * height / 4);
    server.Run("mousedown 1");
    moveTo(3 * width / 4, height / 4);
    EXPECT_TRUE(waitFor("move 0.5 0.5;")) << LogText();
    server.Run("mouseup 1");
    EXPECT_TRUE(waitFor("touch ended")) << LogText();
    std::string log = LogText();
    EXPECT_TRUE(LogHas(log, "touch change 1 0.5 0.5;")) << log;
    EXPECT_EQ(CountOf(log, "button down 0;"), 1u) << log;
    EXPECT_EQ(CountOf(log, "touch began"), 1u) << "the hovering moves were no touch\n" << log;
    EXPECT_EQ(CountOf(log, "touch ended"), 1u) << log;

    // A click gives the field the focus. Without the automatic virtual
    // keyboard it takes the keys by their codes, which the handlers hear too
    // (kKeyN 13, kKeyO 14); with it, the text goes there alone: the keys
    // (kKeyH 7, kKeyI 8) reach no handler.
    moveTo(width / 2, height / 10);
    server.Run("click 1");
    ASSERT_TRUE(waitFor("field focused")) << LogText();
    server.Run("type --window " + window + " no");
    ASSERT_TRUE(waitFor("field ready")) << LogText();
    log = LogText();
    EXPECT_TRUE(LogHas(log, "key down 13;") && LogHas(log, "key down 14;")) << log;
    server.Run("type --window " + window + " hi");
    EXPECT_TRUE(waitFor("typed nohi")) << LogText();
    for (int pass = 0; pass < 1200 && !ended; ++pass)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ended = waitpid(child, &status, WNOHANG) == child;
    }
    StopIfRunning(child, ended, status);
    log = LogText();
    ASSERT_TRUE(ended) << "the game did not end on the typed text\n" << log;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << CommandOracle::ReadFile(m_folder + "/output.txt");
    for (const char* line : {"key down 7;", "key down 8;", "key up 7;", "key up 8;"})
        EXPECT_FALSE(LogHas(log, line)) << line << "\n" << log;
}

} // namespace
