// The keyboard, the wheel and the mouse of the window as a game's scripts
// meet them: xdotool presses keys, turns the wheel, moves the mouse with and
// without its button, presses its other buttons and types into a HUD text
// field, and the user's handlers log what reached them; a key held in a
// slow game and in a text field, what layouts type into UTF-8 and ASCII
// edit boxes and how a typed text is confirmed;
// what the X server sent of held keys, two keys of one code and an emoji;
// the pointer's shape; and where the window opens, at what size.
#include "EndToEndGame.h"
#include "ShellSpawn.h"
#include "XvfbServer.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

namespace {

using namespace EndToEnd;

// A game played in a window of an X server of its own, waited on by its log.
class WindowedRun
{
public:
    // folder: the game's test folder, whose data folder holds the log; a
    // child of 0 or less did not start, and every wait fails at once.
    WindowedRun(const std::string& folder, pid_t child)
        : m_log(folder + "/data/Documents/LumoClient.log"), m_child(child), m_ended(child <= 0)
    {
    }
    ~WindowedRun() { Stop(); }

    // Waits for the log to hold the line; the bound (two minutes unless
    // told, in tenths of a second) only keeps a broken run from hanging the
    // test.
    bool WaitFor(const std::string& line, int tenths = 1200)
    {
        for (int pass = 0; pass < tenths && !m_ended; ++pass)
        {
            if (LogHas(CommandOracle::ReadFile(m_log), line))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            m_ended = waitpid(m_child, &m_status, WNOHANG) == m_child;
        }
        return LogHas(CommandOracle::ReadFile(m_log), line);
    }
    // Waits (polling often) until the log holds one line more that has the
    // text; bounded as WaitFor.
    bool WaitForAnother(const std::string& text) { return WaitForMore(text, Count(text)); }
    // How many lines of the log have the text.
    size_t Count(const std::string& text) const { return CountOf(CommandOracle::ReadFile(m_log), text); }
    // Waits as WaitForAnother until more than count lines have the text.
    bool WaitForMore(const std::string& text, size_t count)
    {
        for (int pass = 0; pass < 24000 && !m_ended; ++pass)
        {
            if (CountOf(CommandOracle::ReadFile(m_log), text) > count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (pass % 20 == 0)
                m_ended = waitpid(m_child, &m_status, WNOHANG) == m_child;
        }
        return false;
    }
    // Waits for the game to end by itself; true when it did, with status 0.
    bool WaitForExit()
    {
        for (int pass = 0; pass < 1200 && !m_ended; ++pass)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            m_ended = waitpid(m_child, &m_status, WNOHANG) == m_child;
        }
        return m_ended && WIFEXITED(m_status) && WEXITSTATUS(m_status) == 0;
    }
    void Stop()
    {
        if (!m_ended)
        {
            kill(m_child, SIGTERM);
            waitpid(m_child, &m_status, 0);
        }
        m_ended = true;
    }

private:
    std::string m_log;
    pid_t m_child;
    bool m_ended;
    int m_status = -1;
};

// The game's window on the server, "" when there is none.
std::string FindWindow(const XvfbServer& server)
{
    std::string window = server.Run("search --onlyvisible --name '^Lumo$'");
    return window.substr(0, window.find('\n'));
}

// A left click on the window of width x height pixels, at a point given in
// percent of its size from its bottom left, as the HUD places components.
void ClickAt(const XvfbServer& server, const std::string& window, int width, int height, int percentX, int percentY)
{
    server.Run("mousemove --window " + window + " " + std::to_string(width * percentX / 100) + " " +
               std::to_string(height * (100 - percentY) / 100));
    server.Run("click 1");
}

// The X server's own word on what it sent the window or shows: runs the
// tests' X client on the server's display (see lumo-test-x-watch).
std::string XWatch(const XvfbServer& server, const std::string& arguments)
{
    std::string output = server.RunClient(std::string(LUMO_TEST_X_WATCH) + " " + arguments);
    if (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output;
}

// The key events the server sends a window, as they come: the watch is on
// once Start returns true; it ends by itself after the releases it waits for
// (or its own bound), so a read never hangs.
class KeyWatch
{
public:
    ~KeyWatch()
    {
        if (m_pipe)
            pclose(m_pipe);
    }
    bool Start(const XvfbServer& server, const std::string& window, int releases)
    {
        const std::string command = "DISPLAY=" + server.GetDisplay() + " " + LUMO_TEST_X_WATCH + " keys " + window +
                                    " " + std::to_string(releases);
        m_pipe = popen(command.c_str(), "r");
        return m_pipe && Next() == "watching";
    }
    // The next event ("press minus", "release KP_Subtract"), "" at the end.
    std::string Next()
    {
        char line[128];
        if (!m_pipe || !fgets(line, sizeof(line), m_pipe))
            return "";
        std::string text(line);
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        if (text.rfind("press ", 0) == 0)
            ++m_presses;
        return text;
    }
    // Reads events until the line comes; false at the end without it.
    bool ReadTo(const std::string& wanted)
    {
        for (std::string line = Next(); !line.empty(); line = Next())
        {
            if (line == wanted)
                return true;
        }
        return false;
    }
    // Presses read so far, repeats included.
    int GetPresses() const { return m_presses; }

private:
    FILE* m_pipe = nullptr;
    int m_presses = 0;
};

// The typing tests' game (below).
std::string TypingBoxPlayer(long work);

class WindowInputTest : public EndToEndGame
{
protected:
    // The size of the window the typing tests play in.
    static const int kWidth = 320, kHeight = 240;

    // Builds a game of the user's model and plays it in a window of kWidth x
    // kHeight on the server (m_run) until it logs "ready"; m_window is its
    // window's id.
    void Play(const XvfbServer& server, const char* model)
    {
        m_server = &server;
        AddModel("Player", model);
        ASSERT_NO_FATAL_FAILURE(Build(std::string(kGameHead) + kSceneHead));
        m_run.reset(new WindowedRun(m_folder, StartWindowed(server.GetDisplay(), kWidth, kHeight)));
        ASSERT_TRUE(m_run->WaitFor("ready")) << LogText();
        m_window = FindWindow(server);
        ASSERT_FALSE(m_window.empty()) << "the window is on the X server";
    }
    // A left click on the played window, as ClickAt.
    void Click(int percentX, int percentY) { ClickAt(*m_server, m_window, kWidth, kHeight, percentX, percentY); }
    // The handlers heard the key's code go down once and, once it went
    // up, up once.
    void ExpectOnePressAndRelease(int code)
    {
        const std::string up = "key up " + std::to_string(code) + ";";
        ASSERT_TRUE(m_run->WaitFor(up)) << LogText();
        const std::string log = LogText();
        EXPECT_EQ(CountOf(log, "key down " + std::to_string(code) + ";"), 1u) << log;
        EXPECT_EQ(CountOf(log, up), 1u) << log;
    }
    // Plays TypingBoxPlayer (work) and clicks its box: the box has the
    // focus, and the window the keyboard.
    void PlayInTheBox(const XvfbServer& server, long work)
    {
        ASSERT_NO_FATAL_FAILURE(Play(server, TypingBoxPlayer(work).c_str()));
        Click(50, 50);
        ASSERT_TRUE(m_run->WaitFor("box focused")) << LogText();
        server.Run("windowfocus --sync " + m_window);
    }

    const XvfbServer* m_server = nullptr;
    std::unique_ptr<WindowedRun> m_run;
    std::string m_window;
};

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
    WindowedRun run(m_folder, StartWindowed(server.GetDisplay(), width, height));
    auto waitFor = [&](const std::string& line) { return run.WaitFor(line); };
    ASSERT_TRUE(waitFor("ready")) << LogText();
    const std::string window = FindWindow(server);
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

    // The wheel: button 4 turns it up, 5 down; neither is a button.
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
    EXPECT_TRUE(run.WaitForExit()) << "the game did not end on the typed text, or not with status 0\n"
                                   << CommandOracle::ReadFile(m_folder + "/output.txt") << LogText();
    log = LogText();
    for (const char* line : {"key down 7;", "key down 8;", "key up 7;", "key up 8;"})
        EXPECT_FALSE(LogHas(log, line)) << line << "\n" << log;
}

// Every mouse handler logs the button (and, going down, where), the touch
// handlers log the touches, and each frame says it ran.
const char* const kButtonsPlayer =
    "--@ state Playing initial\n"
    "function Player.onInit ( )\n"
    "    local hUser = this.getUser ( )\n"
    "    user.setScene ( hUser, \"Frame\" )\n"
    "    input.enableMultiTouch ( hUser, true )\n"
    "    log.message ( \"ready\" )\n"
    "end\n"
    "function Player.onMouseButtonDown ( nButton, nX, nY )\n"
    "    log.message ( \"button down \", nButton, \" at \", nX, \" \", nY, \";\" )\n"
    "end\n"
    "function Player.onMouseButtonUp ( nButton )\n"
    "    log.message ( \"button up \", nButton, \";\" )\n"
    "end\n"
    "function Player.onMouseWheel ( nDelta )\n"
    "    log.message ( \"wheel \", nDelta, \";\" )\n"
    "end\n"
    "function Player.onTouchSequenceBegin ( )\n"
    "    log.message ( \"touch began\" )\n"
    "end\n"
    "function Player.onTouchSequenceEnd ( )\n"
    "    log.message ( \"touch ended\" )\n"
    "end\n"
    "function Player.Playing_onLoop ( )\n"
    "    log.message ( \"frame\" )\n"
    "end\n";

// Only the left button reached the scripts: the right, the middle and the
// side buttons of the window's mouse were dropped. They are buttons 1, 2, 3
// and 4 now, held until released (wherever), never a touch; the wheel is
// never a button.
TEST_F(WindowInputTest, TheRightMiddleAndSideButtonsReachTheScriptsAsButtonsOneToFour)
{
    XvfbServer server;
    if (!server.Start())
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    ASSERT_NO_FATAL_FAILURE(Play(server, kButtonsPlayer));
    WindowedRun& run = *m_run;
    auto moveTo = [&](int x, int y) {
        server.Run("mousemove --window " + m_window + " " + std::to_string(x) + " " + std::to_string(y));
    };
    // The log from the first line with from on.
    auto logFrom = [&](const std::string& from) {
        const std::string log = LogText();
        const size_t at = log.find(from);
        return at == std::string::npos ? std::string() : log.substr(at);
    };
    // The lines appear in this order in text.
    auto inOrder = [](const std::string& text, const std::vector<std::string>& lines) {
        size_t at = 0;
        for (const std::string& line : lines)
        {
            at = text.find(line, at);
            if (at == std::string::npos)
                return false;
            at += line.size();
        }
        return true;
    };

    // The wheel, both ways along both axes: X's buttons 4 to 7 are no
    // button. A frame sees only its last turn: the second waits for the first.
    moveTo(kWidth / 4, kHeight / 4);
    server.Run("click 6 click 7 click 4");
    ASSERT_TRUE(run.WaitFor("wheel 1;")) << LogText();
    server.Run("click 5");
    ASSERT_TRUE(run.WaitFor("wheel -1;")) << LogText();
    EXPECT_FALSE(LogHas(LogText(), "button")) << LogText();

    // The right button held: down where it was pressed, and down for the
    // frames that follow until it is let go.
    server.Run("mousedown 3");
    ASSERT_TRUE(run.WaitFor("button down 1 at -0.5 0.5;")) << LogText();
    ASSERT_TRUE(run.WaitForMore("frame", run.Count("frame") + 2)) << LogText();
    EXPECT_FALSE(LogHas(LogText(), "button up")) << LogText();
    server.Run("mouseup 3");
    ASSERT_TRUE(run.WaitFor("button up 1;")) << LogText();

    // The middle one and the side ones (X's 8 and 9), clicked.
    const struct
    {
        const char* xButton;
        int button;
    } clicks[] = {{"2", 2}, {"8", 3}, {"9", 4}};
    for (const auto& click : clicks)
    {
        SCOPED_TRACE(click.xButton);
        server.Run(std::string("click ") + click.xButton);
        const std::string number = std::to_string(click.button);
        ASSERT_TRUE(run.WaitFor("button up " + number + ";")) << LogText();
        EXPECT_TRUE(inOrder(LogText(), {"button down " + number + " at", "button up " + number + ";"})) << LogText();
    }
    EXPECT_FALSE(LogHas(LogText(), "touch began")) << "only the left button is a touch\n" << LogText();

    // Two held together, pressed and let go within one frame: each change in
    // its own frame, in the order made.
    moveTo(3 * kWidth / 4, 3 * kHeight / 4);
    ASSERT_TRUE(run.WaitForAnother("frame")) << LogText();
    const size_t middleUps = run.Count("button up 2;");
    server.Run("mousedown 3 mousedown 2 mouseup 3 mouseup 2");
    ASSERT_TRUE(run.WaitForMore("button up 2;", middleUps)) << LogText();
    std::string log = logFrom("button down 1 at 0.5 -0.5;");
    EXPECT_TRUE(inOrder(log, {"button down 1 at 0.5 -0.5;", "frame", "button down 2 at 0.5 -0.5;", "frame",
                              "button up 1;", "frame", "button up 2;"}))
        << LogText();

    // The left button stays the touch, and the right one held with it is
    // not one more.
    server.Run("mousedown 1");
    ASSERT_TRUE(run.WaitFor("touch began")) << LogText();
    server.Run("mousedown 3");
    ASSERT_TRUE(run.WaitForMore("button down 1 at", 2)) << LogText();
    server.Run("mouseup 3");
    ASSERT_TRUE(run.WaitForMore("button up 1;", 2)) << LogText();
    server.Run("mouseup 1");
    ASSERT_TRUE(run.WaitFor("touch ended")) << LogText();
    log = logFrom("button down 0 at");
    EXPECT_TRUE(inOrder(log, {"button down 0 at", "button down 1 at", "button up 1;", "button up 0;"})) << LogText();
    EXPECT_EQ(CountOf(LogText(), "touch began"), 1u) << LogText();
    EXPECT_EQ(CountOf(LogText(), "touch ended"), 1u) << LogText();

    // Pressed in the window and let go outside it: still released.
    moveTo(kWidth / 2, kHeight / 2);
    server.Run("mousedown 3 mousedown 2");
    ASSERT_TRUE(run.WaitForMore("button down 2 at", 2)) << LogText();
    server.Run("mousemove 2 2 mouseup 3 mouseup 2");
    ASSERT_TRUE(run.WaitForMore("button up 2;", 2)) << LogText();
    ASSERT_TRUE(run.WaitForMore("button up 1;", 3)) << LogText();
    log = LogText();
    for (int button = 0; button <= 4; ++button)
        EXPECT_EQ(CountOf(log, "button down " + std::to_string(button) + " at"),
                  CountOf(log, "button up " + std::to_string(button) + ";"))
            << "button " << button << " stayed down\n"
            << log;
}

// A slow game: a fixed amount of work in each frame, after it says the
// frame began, makes a few frames a second; its key handlers log what
// reached them, and it keeps whether Up is held as the guide does.
const char* const kSlowPlayer =
    "--@ variable upHeld boolean false\n"
    "--@ state Playing initial\n"
    "function Player.onInit ( )\n"
    "    user.setScene ( this.getUser ( ), \"Frame\" )\n"
    "    log.message ( \"ready\" )\n"
    "end\n"
    "function Player.onKeyboardKeyDown ( kKey )\n"
    "    log.message ( \"key down \", kKey, \";\" )\n"
    "    if kKey == input.kKeyUp then this.upHeld ( true ) end\n"
    "end\n"
    "function Player.onKeyboardKeyUp ( kKey )\n"
    "    log.message ( \"key up \", kKey, \";\" )\n"
    "    if kKey == input.kKeyUp then this.upHeld ( false ) end\n"
    "end\n"
    "function Player.Playing_onLoop ( )\n"
    "    log.message ( \"frame began\" )\n"
    "    if this.upHeld ( ) then log.message ( \"up held\" ) end\n"
    "    local n = 0\n"
    "    for i = 1, 50000000 do n = n + 1 end\n"
    "end\n";

// The server's repeats of a held key were pushed as new presses: the input
// device's queue filled faster than the game's frames emptied it, the
// release was dropped, and the key stayed down for good. So were the
// releases of many keys let go at once.
TEST_F(WindowInputTest, AHeldKeyIsOnePressAndOneReleaseWhateverTheFrameRate)
{
    XvfbServer server;
    // The server repeats a held key every 5 ms once it was held 20 ms.
    if (!server.Start("640x480x24", {"-ardelay", "20", "-arinterval", "5"}))
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    AddModel("Player", kSlowPlayer);
    ASSERT_NO_FATAL_FAILURE(Build(std::string(kGameHead) + kSceneHead));
    WindowedRun run(m_folder, StartWindowed(server.GetDisplay(), 320, 240));
    ASSERT_TRUE(run.WaitFor("ready")) << LogText();
    const std::string window = FindWindow(server);
    ASSERT_FALSE(window.empty()) << "the window is on the X server";

    // Up held for a second (the server's repeats, some hundred of them,
    // each between two frames come in one pump), then let go.
    server.Run("windowfocus --sync " + window);
    server.Run("keydown Up");
    // A frame sees it held before it goes up, however slow the frames.
    ASSERT_TRUE(run.WaitFor("up held")) << LogText();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    server.Run("keyup Up");
    ASSERT_TRUE(run.WaitFor("key up 30;")) << LogText();
    ASSERT_TRUE(run.WaitForAnother("frame began")) << LogText();
    std::string log = LogText();
    EXPECT_EQ(CountOf(log, "key down 30;"), 1u) << log;
    EXPECT_EQ(CountOf(log, "key up 30;"), 1u) << log;
    EXPECT_GT(CountOf(log.substr(0, log.find("key up 30;")), "up held"), 0u) << log;
    EXPECT_EQ(CountOf(log.substr(log.find("key up 30;")), "up held"), 0u) << log;

    // A press and release inside one frame: both, in two frames.
    server.Run("key --window " + window + " --delay 0 Down");
    ASSERT_TRUE(run.WaitFor("key up 31;")) << LogText();
    EXPECT_EQ(CountOf(LogText(), "key down 31;"), 1u) << LogText();

    // 48 keys held at once and let go, more events than the device holds,
    // sent while a frame runs: what it took down comes up. Escape, tapped
    // until it is heard, is heard after all of them.
    std::string keys;
    for (char letter = 'a'; letter <= 'z'; ++letter)
        keys += std::string(" ") + letter;
    for (char digit = '0'; digit <= '9'; ++digit)
        keys += std::string(" ") + digit;
    for (int f = 1; f <= 12; ++f)
        keys += " F" + std::to_string(f);
    ASSERT_TRUE(run.WaitForAnother("frame began")) << LogText();
    server.Run("keydown --window " + window + " --delay 0" + keys + " keyup --window " + window + " --delay 0" + keys);
    bool heard = false;
    for (int tap = 0; tap < 30 && !heard; ++tap)
    {
        server.Run("key --window " + window + " Escape");
        heard = run.WaitFor("key up 34;", 20);
    }
    ASSERT_TRUE(heard) << LogText();
    log = LogText();
    size_t pressed = 0;
    for (int code = 0; code < 66; ++code)
    {
        const std::string down = "key down " + std::to_string(code) + ";";
        const std::string up = "key up " + std::to_string(code) + ";";
        if (code == 30 || code == 31 || code == 34)
            continue;
        EXPECT_EQ(CountOf(log, down), CountOf(log, up)) << "key " << code << " stayed down\n" << log;
        EXPECT_LE(CountOf(log, down), 1u) << code;
        pressed += CountOf(log, down);
    }
    EXPECT_GT(pressed, 0u) << log;
}

// Two edit boxes, UTF-8 and ASCII, log their texts as they change; the UTF-8
// one's on-changed action (Return) and its loss of the focus reach the
// user's model. Once the ASCII box reads "a.b-c@" and the UTF-8 one has the
// focus again, the game turns the automatic virtual keyboard on; the UTF-8
// box losing the focus then ends it.
const char* const kTypingPlayer =
    "--@ variable utf string \"\"\n"
    "--@ variable ascii string \"\"\n"
    "--@ variable focus string \"\"\n"
    "--@ variable optionFrames number 0\n"
    "--@ state Playing initial\n"
    "function Player.onInit ( )\n"
    "    local hUser = this.getUser ( )\n"
    "    user.setScene ( hUser, \"Frame\" )\n"
    "    local hUtf = hud.newComponent ( hUser, hud.kComponentTypeEdit, \"Utf\" )\n"
    "    hud.setComponentPosition ( hUtf, 50, 75 )\n"
    "    hud.setComponentSize ( hUtf, 60, 10 )\n"
    "    hud.setEditTextEncoding ( hUtf, hud.kEncodingUTF8 )\n"
    "    local hChanged = hud.newAction ( hUser, \"Changed\" )\n"
    "    hud.beginActionCommand ( hChanged, hud.kCommandTypeSendEventToUser )\n"
    "    hud.pushActionCommandArgument ( hChanged, hUser )\n"
    "    hud.pushActionCommandArgument ( hChanged, \"Player\" )\n"
    "    hud.pushActionCommandArgument ( hChanged, \"onUtfChanged\" )\n"
    "    hud.endActionCommand ( hChanged )\n"
    "    hud.setEditOnChangedAction ( hUtf, hChanged )\n"
    "    local hLost = hud.newAction ( hUser, \"Lost\" )\n"
    "    hud.beginActionCommand ( hLost, hud.kCommandTypeSendEventToUser )\n"
    "    hud.pushActionCommandArgument ( hLost, hUser )\n"
    "    hud.pushActionCommandArgument ( hLost, \"Player\" )\n"
    "    hud.pushActionCommandArgument ( hLost, \"onUtfLostFocus\" )\n"
    "    hud.endActionCommand ( hLost )\n"
    "    hud.addComponentEventHandler ( hUtf, hud.kEventTypeLooseFocus, hLost )\n"
    "    local hAscii = hud.newComponent ( hUser, hud.kComponentTypeEdit, \"Ascii\" )\n"
    "    hud.setComponentPosition ( hAscii, 50, 25 )\n"
    "    hud.setComponentSize ( hAscii, 60, 10 )\n"
    "    log.message ( \"ready\" )\n"
    "end\n"
    "function Player.onKeyboardKeyDown ( kKey )\n"
    "    log.message ( \"key down \", kKey, \";\" )\n"
    "end\n"
    "function Player.onKeyboardKeyUp ( kKey )\n"
    "    log.message ( \"key up \", kKey, \";\" )\n"
    "end\n"
    "function Player.onUtfChanged ( )\n"
    "    log.message ( \"utf changed\" )\n"
    "end\n"
    "function Player.onUtfLostFocus ( )\n"
    "    log.message ( \"utf lost the focus\" )\n"
    "    if this.optionFrames ( ) > 0 then application.quit ( ) end\n"
    "end\n"
    "function Player.Playing_onLoop ( )\n"
    "    local hUser = this.getUser ( )\n"
    "    local sUtf = hud.getEditText ( hud.getComponent ( hUser, \"Utf\" ) )\n"
    "    local sAscii = hud.getEditText ( hud.getComponent ( hUser, \"Ascii\" ) )\n"
    "    local hFocus = hud.getFocusedComponent ( hUser )\n"
    "    if sUtf ~= this.utf ( ) then this.utf ( sUtf ) log.message ( \"utf [\", sUtf, \"]\" ) end\n"
    "    if sAscii ~= this.ascii ( ) then this.ascii ( sAscii ) log.message ( \"ascii [\", sAscii, \"]\" ) end\n"
    "    local sFocus = hFocus and hud.getComponentTag ( hFocus ) or \"\"\n"
    "    if sFocus ~= this.focus ( ) then this.focus ( sFocus ) log.message ( \"focus on \", sFocus ) end\n"
    "    if this.optionFrames ( ) > 0 then\n"
    "        this.optionFrames ( this.optionFrames ( ) + 1 )\n"
    "        if this.optionFrames ( ) == 3 then log.message ( \"option on\" ) end\n"
    "    elseif sAscii == \"a.b-c@\" and hFocus and hud.getComponentTag ( hFocus ) == \"Utf\" then\n"
    "        application.setOption ( application.kOptionAutomaticVirtualKeyboard, 1 )\n"
    "        this.optionFrames ( 1 )\n"
    "    end\n"
    "end\n";

// Every key went by its code alone, and only keys with a named constant
// had one: a UTF-8 box typed to "aB!.é", keypad 1 and a comma read "aB1",
// an ASCII box typed to "a.b-c@" read "abc2".
TEST_F(WindowInputTest, EditBoxesGetWhatTheLayoutTypesAndReturnConfirmsWithOrWithoutTheKeyboardOption)
{
    XvfbServer server;
    if (!server.Start())
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    ASSERT_NO_FATAL_FAILURE(Play(server, kTypingPlayer));
    WindowedRun& run = *m_run;
    const std::string& window = m_window;

    // Keys typed before the click's frame gave the box its focus reach no
    // box: each click is seen to land before the typing.
    Click(50, 75);
    ASSERT_TRUE(run.WaitFor("focus on Utf")) << LogText();
    server.Run("type --window " + window + " 'aB!.'");
    ASSERT_TRUE(run.WaitFor("utf [aB!.]")) << LogText();
    // é has a key of its own on a French keyboard.
    server.RunClient("setxkbmap fr");
    server.Run("key --window " + window + " eacute");
    EXPECT_TRUE(run.WaitFor("utf [aB!.é]")) << LogText();
    server.RunClient("setxkbmap us");
    server.Run("key --window " + window + " KP_1 comma");
    EXPECT_TRUE(run.WaitFor("utf [aB!.é1,]")) << LogText();
    // Without the option Return is key 35 to the handlers and the edit's
    // on-changed action; the box keeps the focus.
    server.Run("key --window " + window + " Return");
    EXPECT_TRUE(run.WaitFor("utf changed")) << LogText();
    EXPECT_TRUE(LogHas(LogText(), "key down 35;")) << LogText();

    Click(50, 25);
    ASSERT_TRUE(run.WaitFor("focus on Ascii")) << LogText();
    server.Run("type --window " + window + " 'a.b-c@'");
    ASSERT_TRUE(run.WaitFor("ascii [a.b-c@]")) << LogText();
    EXPECT_TRUE(LogHas(LogText(), "utf lost the focus")) << "the click moved the focus\n" << LogText();

    // With the option, Return submits the text and drops the focus: no key
    // handler and no on-changed action hear it; the loss of focus ends it.
    Click(50, 75);
    ASSERT_TRUE(run.WaitFor("option on")) << LogText();
    server.Run("type --window " + window + " x");
    EXPECT_TRUE(run.WaitFor("utf [aB!.é1,x]")) << LogText();
    server.Run("key --window " + window + " Return");
    EXPECT_TRUE(run.WaitForExit()) << "the submitted text dropped no focus\n"
                                   << CommandOracle::ReadFile(m_folder + "/output.txt") << LogText();
    const std::string log = LogText();
    EXPECT_EQ(CountOf(log, "utf changed"), 1u) << log;
    EXPECT_EQ(CountOf(log, "key down 35;"), 1u) << log;
    // The click on the ASCII box and the submitted text took its focus, the
    // first Return did not.
    EXPECT_EQ(CountOf(log, "utf lost the focus"), 2u) << log;
}

// A character without a code of its own went with its key's: Shift+6's '^'
// was key 62 and a dead '^' then 'e' ('ê') key 4, which an ASCII box typed
// as "6" and "e".
TEST_F(WindowInputTest, ACharacterWithoutACodeIsKey255AndTypesOnlyIntoUTF8)
{
    XvfbServer server;
    if (!server.Start())
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    ASSERT_NO_FATAL_FAILURE(Play(server, kTypingPlayer));
    WindowedRun& run = *m_run;
    const std::string& window = m_window;

    // The UTF-8 box gets the characters: '^' on a US keyboard, 'ê' typed
    // with the German dead circumflex.
    Click(50, 75);
    ASSERT_TRUE(run.WaitFor("focus on Utf")) << LogText();
    server.RunClient("setxkbmap us");
    server.Run("key --window " + window + " shift+6");
    ASSERT_TRUE(run.WaitFor("utf [^]")) << LogText();
    server.RunClient("setxkbmap de");
    server.Run("key --window " + window + " dead_circumflex e");
    ASSERT_TRUE(run.WaitFor("utf [^\xC3\xAA]")) << LogText();

    // The ASCII box types nothing for them, only the letters around them;
    // the French dead circumflex this time.
    Click(50, 25);
    ASSERT_TRUE(run.WaitFor("focus on Ascii")) << LogText();
    server.RunClient("setxkbmap us");
    server.Run("key --window " + window + " a shift+6 b");
    ASSERT_TRUE(run.WaitFor("key up 1;")) << LogText();
    server.RunClient("setxkbmap fr");
    server.Run("key --window " + window + " dead_circumflex e b");
    ASSERT_TRUE(run.WaitForMore("key up 1;", 1)) << LogText();
    server.RunClient("setxkbmap us");
    const std::string log = LogText();
    EXPECT_TRUE(LogHas(log, "ascii [abb]")) << log;
    EXPECT_EQ(CountOf(log, "key down 255;"), 4u) << log;
    EXPECT_EQ(CountOf(log, "key up 255;"), 4u) << log;
    for (const char* line : {"key down 62;", "key down 4;"})
        EXPECT_FALSE(LogHas(log, line)) << line << "\n" << log;
}

// A held key typed once into a text field: the keyboard's repeats reached
// no box.
TEST_F(WindowInputTest, AHeldKeyRepeatsInTheFocusedBoxAndIsOnePressForTheScripts)
{
    XvfbServer server;
    // The server repeats a held key every 5 ms once it was held 20 ms.
    if (!server.Start("640x480x24", {"-ardelay", "20", "-arinterval", "5"}))
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    ASSERT_NO_FATAL_FAILURE(Play(server, kTypingPlayer));
    WindowedRun& run = *m_run;
    const std::string& window = m_window;
    Click(50, 25);
    ASSERT_TRUE(run.WaitFor("focus on Ascii")) << LogText();
    server.Run("windowfocus --sync " + window);

    // x held until the box has three of them, then Backspace held until it
    // is empty again: more than one character each.
    const struct
    {
        const char* key;
        const char* text;
        int code;
    } held[] = {{"x", "ascii [xxx", 23}, {"BackSpace", "ascii []", 76}};
    for (const auto& h : held)
    {
        SCOPED_TRACE(h.key);
        server.Run(std::string("keydown ") + h.key);
        ASSERT_TRUE(run.WaitFor(h.text)) << LogText();
        server.Run(std::string("keyup ") + h.key);
        const std::string up = "key up " + std::to_string(h.code) + ";";
        ASSERT_TRUE(run.WaitFor(up)) << LogText();
        const std::string log = LogText();
        EXPECT_EQ(CountOf(log, "key down " + std::to_string(h.code) + ";"), 1u) << log;
        EXPECT_EQ(CountOf(log, up), 1u) << log;
    }
}

// The automatic virtual keyboard on from the start, two edit boxes, the
// second holding "q": each logs its text as it changes, and the focus
// landing on a box is said. Once the second box reads "qx", the game sets
// its text to "z" and says so.
const char* const kTwoBoxesPlayer =
    "--@ variable texts string \"\"\n"
    "--@ variable focus string \"\"\n"
    "--@ state Playing initial\n"
    "function Player.onInit ( )\n"
    "    local hUser = this.getUser ( )\n"
    "    user.setScene ( hUser, \"Frame\" )\n"
    "    application.setOption ( application.kOptionAutomaticVirtualKeyboard, 1 )\n"
    "    for _, sTag in ipairs ( { \"First\", \"Second\" } ) do\n"
    "        local hEdit = hud.newComponent ( hUser, hud.kComponentTypeEdit, sTag )\n"
    "        hud.setComponentPosition ( hEdit, 50, sTag == \"First\" and 75 or 25 )\n"
    "        hud.setComponentSize ( hEdit, 60, 10 )\n"
    "    end\n"
    "    hud.setEditText ( hud.getComponent ( hUser, \"Second\" ), \"q\" )\n"
    "    log.message ( \"ready\" )\n"
    "end\n"
    "function Player.Playing_onLoop ( )\n"
    "    local hUser = this.getUser ( )\n"
    "    local hSecond = hud.getComponent ( hUser, \"Second\" )\n"
    "    local sFirst = hud.getEditText ( hud.getComponent ( hUser, \"First\" ) )\n"
    "    local sSecond = hud.getEditText ( hSecond )\n"
    "    if sFirst .. \"|\" .. sSecond ~= this.texts ( ) then\n"
    "        this.texts ( sFirst .. \"|\" .. sSecond )\n"
    "        log.message ( \"texts [\", sFirst, \"] [\", sSecond, \"]\" )\n"
    "    end\n"
    "    local hFocus = hud.getFocusedComponent ( hUser )\n"
    "    local sFocus = hFocus and hud.getComponentTag ( hFocus ) or \"\"\n"
    "    if sFocus ~= this.focus ( ) then this.focus ( sFocus ) log.message ( \"focus on \", sFocus ) end\n"
    "    if sSecond == \"qx\" then\n"
    "        hud.setEditText ( hSecond, \"z\" )\n"
    "        log.message ( \"second set\" )\n"
    "    end\n"
    "end\n";

// With the automatic virtual keyboard, the shell's field kept the text of
// the box it was shown for: when the focus went straight to another box,
// or the game set the box's text, the next key copied the old text back
// ("ab" typed into the first box, then "x" into the second made it "abx").
TEST_F(WindowInputTest, TheKeyboardFieldFollowsTheFocusedEditBox)
{
    XvfbServer server;
    if (!server.Start())
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    ASSERT_NO_FATAL_FAILURE(Play(server, kTwoBoxesPlayer));
    WindowedRun& run = *m_run;
    const std::string& window = m_window;

    // The shell reads the focus after each frame and the window's events
    // before the next: a key sent once the frame said so meets the field
    // as that frame left it.
    Click(50, 75);
    ASSERT_TRUE(run.WaitFor("focus on First")) << LogText();
    server.Run("type --window " + window + " ab");
    ASSERT_TRUE(run.WaitFor("texts [ab] [q]")) << LogText();
    Click(50, 25);
    ASSERT_TRUE(run.WaitFor("focus on Second")) << LogText();
    // Each key makes one change of the texts, which the test waits for.
    auto typeKey = [&](const char* key) {
        const size_t count = run.Count("texts [");
        server.Run(std::string("type --window ") + window + " " + key);
        return run.WaitForMore("texts [", count);
    };
    ASSERT_TRUE(typeKey("x")) << LogText();
    ASSERT_TRUE(LogHas(LogText(), "texts [ab] [qx]")) << "the field kept the first box's text\n" << LogText();
    ASSERT_TRUE(run.WaitFor("texts [ab] [z]")) << LogText();
    ASSERT_TRUE(typeKey("w")) << LogText();
    EXPECT_TRUE(LogHas(LogText(), "texts [ab] [zw]")) << "the field kept the text the game replaced\n" << LogText();
}

// Key handlers that log the codes they hear.
const char* const kKeyLoggers = "function Player.onKeyboardKeyDown ( kKey )\n"
                                "    log.message ( \"key down \", kKey, \";\" )\n"
                                "end\n"
                                "function Player.onKeyboardKeyUp ( kKey )\n"
                                "    log.message ( \"key up \", kKey, \";\" )\n"
                                "end\n";

// A UTF-8 edit box across the middle of the view that logs its text as it
// changes and says when it has the focus; key handlers log what reached
// them. Each frame ends with a fixed amount of work (work loop turns), which
// makes a few frames a second when it is large.
std::string TypingBoxPlayer(long work)
{
    return "--@ variable text string \"\"\n"
           "--@ variable focused boolean false\n"
           "--@ state Playing initial\n"
           "function Player.onInit ( )\n"
           "    local hUser = this.getUser ( )\n"
           "    user.setScene ( hUser, \"Frame\" )\n"
           "    local hBox = hud.newComponent ( hUser, hud.kComponentTypeEdit, \"Box\" )\n"
           "    hud.setComponentPosition ( hBox, 50, 50 )\n"
           "    hud.setComponentSize ( hBox, 90, 20 )\n"
           "    hud.setEditTextEncoding ( hBox, hud.kEncodingUTF8 )\n"
           "    log.message ( \"ready\" )\n"
           "end\n" +
           std::string(kKeyLoggers) +
           "function Player.Playing_onLoop ( )\n"
           "    local hUser = this.getUser ( )\n"
           "    local sText = hud.getEditText ( hud.getComponent ( hUser, \"Box\" ) )\n"
           "    if sText ~= this.text ( ) then this.text ( sText ) log.message ( \"box [\", sText, \"]\" ) end\n"
           "    if hud.getFocusedComponent ( hUser ) and not this.focused ( ) then\n"
           "        this.focused ( true )\n"
           "        log.message ( \"box focused\" )\n"
           "    end\n"
           "    local n = 0\n"
           "    for i = 1, " +
           std::to_string(work) +
           " do n = n + 1 end\n"
           "end\n";
}

// The slow frames' work: a few frames a second.
const long kSlowFrameWork = 20000000;

// At a few frames a second a held key typed one character a frame however
// many repeats the server sent (x held 5 s typed 15 where the desktop typed
// 92; Backspace held 2 s deleted 1). Every repeat the server sent the
// window types, counted as the server sent them, and the key is one press.
TEST_F(WindowInputTest, AHeldKeyTypesEveryRepeatTheServerSentAtSlowFrames)
{
    XvfbServer server;
    // The server repeats a held key every 10 ms once it was held 100 ms.
    if (!server.Start("640x480x24", {"-ardelay", "100", "-arinterval", "10"}))
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    ASSERT_NO_FATAL_FAILURE(PlayInTheBox(server, kSlowFrameWork));

    // x held until the server sent it 150 times, then Backspace 20 times
    // (and what more came before it went up).
    const struct
    {
        const char* key;
        int code, presses;
    } held[] = {{"x", 23, 150}, {"BackSpace", 76, 20}};
    int typed = 0;
    for (const auto& h : held)
    {
        SCOPED_TRACE(h.key);
        KeyWatch watch;
        ASSERT_TRUE(watch.Start(server, m_window, 1));
        // The box passed through the text Backspace ends on as x typed: only
        // a line after this counts.
        const std::string before = LogText();
        server.Run(std::string("keydown ") + h.key);
        while (watch.GetPresses() < h.presses && !watch.Next().empty())
        {
        }
        server.Run(std::string("keyup ") + h.key);
        ASSERT_TRUE(watch.ReadTo(std::string("release ") + h.key));
        const int sent = watch.GetPresses();
        ASSERT_GE(sent, h.presses);
        // A late release under load can let Backspace empty the box.
        typed = h.code == 23 ? sent : std::max(typed - sent, 0);
        const std::string box = "box [" + std::string(typed, 'x') + "]";
        ASSERT_TRUE(m_run->WaitForMore(box, CountOf(before, box))) << sent << " sent\n" << LogText();
        ASSERT_NO_FATAL_FAILURE(ExpectOnePressAndRelease(h.code));
    }
}

// The main and the keypad minus held across each other gave the handlers
// down, up, down, up: the keypad key's repeat after the main key's release
// came as a press. The code is one press and one release; every press and
// repeat of either key types its '-'.
TEST_F(WindowInputTest, TwoKeysOfOneCodeAreOnePressAndOneRelease)
{
    XvfbServer server;
    if (!server.Start("640x480x24", {"-ardelay", "100", "-arinterval", "10"}))
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    ASSERT_NO_FATAL_FAILURE(PlayInTheBox(server, 0));
    KeyWatch watch;
    ASSERT_TRUE(watch.Start(server, m_window, 2));
    server.Run("keydown minus");
    ASSERT_TRUE(watch.ReadTo("press minus"));
    server.Run("keydown KP_Subtract");
    ASSERT_TRUE(watch.ReadTo("press KP_Subtract"));
    server.Run("keyup minus");
    ASSERT_TRUE(watch.ReadTo("release minus"));
    // The server repeats the keypad key once the main key is up.
    ASSERT_TRUE(watch.ReadTo("press KP_Subtract"));
    server.Run("keyup KP_Subtract");
    ASSERT_TRUE(watch.ReadTo("release KP_Subtract"));
    ASSERT_TRUE(m_run->WaitFor("box [" + std::string(watch.GetPresses(), '-') + "]")) << LogText();
    ExpectOnePressAndRelease(100);
}

// An emoji typed at the keyboard was lost: no key event and no text. It is
// key 255, and a UTF-8 box takes its four bytes. The server's keyboard gets
// a key for it, as a layout or an input method would give one.
TEST_F(WindowInputTest, AnEmojiTypedAtTheKeyboardIsKey255AndTypes)
{
    XvfbServer server;
    if (!server.Start())
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    ASSERT_NO_FATAL_FAILURE(PlayInTheBox(server, 0));
    ASSERT_FALSE(XWatch(server, "map U1F600").empty()) << "a free key took the emoji";
    server.Run("key --window " + m_window + " U1F600");
    EXPECT_TRUE(m_run->WaitFor("box [\xF0\x9F\x98\x80]")) << LogText();
    ExpectOnePressAndRelease(255);
}

// A button at the top and an edit box at the bottom of the view; F forces
// the hand, H hides the pointer, S shows it again.
const char* const kPointerPlayer =
    "function Player.onInit ( )\n"
    "    local hUser = this.getUser ( )\n"
    "    user.setScene ( hUser, \"Frame\" )\n"
    "    local hButton = hud.newComponent ( hUser, hud.kComponentTypeButton, \"Button\" )\n"
    "    hud.setComponentPosition ( hButton, 50, 75 )\n"
    "    hud.setComponentSize ( hButton, 40, 20 )\n"
    "    local hEdit = hud.newComponent ( hUser, hud.kComponentTypeEdit, \"Edit\" )\n"
    "    hud.setComponentPosition ( hEdit, 50, 25 )\n"
    "    hud.setComponentSize ( hEdit, 40, 20 )\n"
    "    log.message ( \"ready\" )\n"
    "end\n"
    "function Player.onKeyboardKeyDown ( kKey )\n"
    "    local hUser = this.getUser ( )\n"
    "    if kKey == input.kKeyF then\n"
    "        hud.forceCursorShape ( hUser, hud.kCursorShapeHandPointing )\n"
    "        log.message ( \"forced\" )\n"
    "    elseif kKey == input.kKeyH then\n"
    "        hud.forceCursorShape ( hUser, hud.kCursorShapeNone )\n"
    "        hud.setCursorVisible ( hUser, false )\n"
    "        log.message ( \"hidden\" )\n"
    "    elseif kKey == input.kKeyS then\n"
    "        hud.setCursorVisible ( hUser, true )\n"
    "        log.message ( \"shown\" )\n"
    "    end\n"
    "end\n";

// The HUD's cursor shape reached no window: the pointer was the same arrow
// over a button, over an edit box, forced to the hand and hidden. It is the
// desktop's own arrow, hand and I-beam now, as the X server shows them.
TEST_F(WindowInputTest, ThePointerShowsTheHUDsCursorShapeAndHides)
{
    XvfbServer server;
    if (!server.Start())
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    const std::string arrow = XWatch(server, "shape arrow"), hand = XWatch(server, "shape hand"),
                      ibeam = XWatch(server, "shape ibeam");
    ASSERT_FALSE(arrow.empty() || hand.empty() || ibeam.empty()) << "the server shows pointers";
    ASSERT_TRUE(arrow != hand && hand != ibeam && ibeam != arrow);
    ASSERT_NO_FATAL_FAILURE(Play(server, kPointerPlayer));
    // The pointer as the server shows it once it has what is wanted; the
    // bound (half a minute) only keeps a broken run from hanging the test.
    auto pointerBecomes = [&](const std::string& wanted) {
        std::string shown;
        for (int pass = 0; pass < 600 && shown.find(wanted) == std::string::npos; ++pass)
        {
            shown = XWatch(server, "cursor");
            if (shown.find(wanted) == std::string::npos)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return shown;
    };
    auto moveTo = [&](int percentX, int percentY) {
        server.Run("mousemove --window " + m_window + " " + std::to_string(kWidth * percentX / 100) + " " +
                   std::to_string(kHeight * (100 - percentY) / 100));
    };
    const struct
    {
        const char* where;
        int x, y;
        const std::string& shape;
    } places[] = {{"nothing", 10, 50, arrow}, {"the button", 50, 75, hand}, {"the edit box", 50, 25, ibeam},
                  {"nothing again", 10, 50, arrow}};
    for (const auto& place : places)
    {
        moveTo(place.x, place.y);
        EXPECT_EQ(pointerBecomes(place.shape), place.shape) << "over " << place.where;
    }
    server.Run("key --window " + m_window + " f");
    ASSERT_TRUE(m_run->WaitFor("forced")) << LogText();
    EXPECT_EQ(pointerBecomes(hand), hand) << "forced to the hand";
    server.Run("key --window " + m_window + " h");
    ASSERT_TRUE(m_run->WaitFor("hidden")) << LogText();
    const std::string hidden = pointerBecomes(" opaque 0 ");
    EXPECT_NE(hidden.find(" opaque 0 "), std::string::npos) << "hidden: " << hidden;
    server.Run("key --window " + m_window + " s");
    ASSERT_TRUE(m_run->WaitFor("shown")) << LogText();
    EXPECT_EQ(pointerBecomes(arrow), arrow) << "shown again";
}

// The window was made at one pixel, centred for that size, and grown
// without moving: on a screen of 1024 x 768 an 800 x 600 window opened at
// 511, 383, most of it off screen. And --size was no window's size in
// pixels once the view had a content scale: 640x480 at scale 2 opened a
// window of 1280 x 960.
TEST_F(WindowInputTest, TheWindowOpensCentredAtTheSizeGivenInPixels)
{
    XvfbServer server;
    if (!server.Start("1024x768x24"))
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    AddModel("Player", kPlayer);
    ASSERT_NO_FATAL_FAILURE(Build(std::string(kGameHead) + kSceneHead));
    const struct
    {
        int width, height;
        const char* flags;
        const char* geometry;
    } cases[] = {{800, 600, "", "Position: 112,84 (screen: 0)\n  Geometry: 800x600"},
                 {640, 480, "--screen-scale 2 --content-scale 2", "Position: 192,144 (screen: 0)\n  Geometry: 640x480"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.flags);
        WindowedRun run(m_folder, StartWindowed(server.GetDisplay(), c.width, c.height, c.flags));
        // The window shows once it has its size; the bound (a minute) only
        // keeps a broken run from hanging the test.
        std::string window;
        for (int pass = 0; pass < 600 && window.empty(); ++pass)
        {
            window = FindWindow(server);
            if (window.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_FALSE(window.empty()) << "the window is on the X server";
        EXPECT_NE(server.Run("getwindowgeometry " + window).find(c.geometry), std::string::npos)
            << server.Run("getwindowgeometry " + window);
        run.Stop();
    }
}

} // namespace
