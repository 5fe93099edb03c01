// What the README's guide tells a new author about scripts and the HUD, as a
// built game meets it: a kept handle names another object in a later call,
// and two handles to one object are not ==, Lua's own libraries and the
// engine's packages of the same names, where print and log.message go, a
// misspelt engine function, the HUD's colour rule, and in a window the routes
// from a click to a script, a text field, single selection in lists and keys
// that reach a script but for the typing into a focused text field; and what
// an author had to find by trial: the order of the save calls and where the
// save goes, a script's sensors and their defaults, the camera's field of
// view, sound.play, a music played by name, a pixel map that a HUD component
// has to load first, an object's model reaching the user, the units the
// reference leaves out, joypad 0 on a desktop and the HUD's ASCII texts; texts
// in two languages read from an XML file the game packs; the builder's refusal
// of a local before a script's first function; and the reference's notes that
// authors misread (a HUD match, the main camera, a load with nothing saved,
// yaw, pitch and roll, a new pixel map, an unknown render map, the
// edge-smoothing option, a second display, a HUD component's container, a
// looping music's progress), each beside what a run shows. (The keys'
// answers are played by WindowInputTest, the networking model by
// NetworkTest.)
#include "EndToEndGame.h"
#include "ReadmeBlocks.h"
#include "ShellSpawn.h"
#include "XvfbServer.h"

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using namespace EndToEnd;

using AuthorGuideTest = EndToEndGame;

const char* const kModel = "model name=Box mesh=Cube material=Red\n";
const char* const kObjects = "object name=A model=Box at=-2,0,0\n"
                             "object name=B model=Box at=2,0,2\n"
                             "object name=C model=Box at=0,3,-2\n";

// Each surprise prints what it meets; the HUD box's colour is read from the
// screenshot.
const char* const kSurprises =
    "--@ variable frames number 0\n"
    "--@ state Playing initial\n"
    "function Player.onInit ( )\n"
    "    local hUser = this.getUser ( )\n"
    "    user.setScene ( hUser, \"Frame\" )\n"
    "    local hScene = user.getScene ( hUser )\n"
    "    gKept = scene.getTaggedObject ( hScene, \"A\" )\n"
    "    print ( \"std: coroutine=\", type ( coroutine ), \" os=\", type ( os ), \" io=\", type ( io ),\n"
    "            \" debug=\", type ( debug ), \" require=\", type ( require ), \" pcall=\", type ( pcall ) )\n"
    "    local bOK, sError = pcall ( function ( ) local t = { } table.insert ( t, 1 ) end )\n"
    "    print ( \"table.insert: \", sError )\n"
    "    local nWhole = 0\n"
    "    for i = 1, 20 do\n"
    "        local n = math.random ( 1, 6 )\n"
    "        if n == math.floor ( n ) then nWhole = nWhole + 1 end\n"
    "    end\n"
    "    print ( \"math.random whole: \", nWhole, \" of 20\" )\n"
    "    print ( \"printed line\" )\n"
    "    log.message ( \"logged line\" )\n"
    "    local hBox = hud.newComponent ( hUser, hud.kComponentTypeContainer, \"Box\" )\n"
    "    hud.setComponentPosition ( hBox, 50, 50 )\n"
    "    hud.setComponentSize ( hBox, 20, 20 )\n"
    "    hud.setComponentBackgroundColor ( hBox, 60, 30, 100, 255 )\n"
    "    this.sendEvent ( \"onOnlyMisspelt\" )\n"
    "    this.sendEvent ( \"onOneMisspelt\" )\n"
    "end\n"
    "function Player.onOnlyMisspelt ( )\n"
    "    sound.plya ( this.getUser ( ), 0 )\n"
    "end\n"
    "function Player.onOneMisspelt ( )\n"
    "    hud.getComponentCount ( this.getUser ( ) )\n"
    "    hud.getComponnetCount ( this.getUser ( ) )\n"
    "end\n"
    "function Player.Playing_onLoop ( )\n"
    "    this.frames ( this.frames ( ) + 1 )\n"
    "    if this.frames ( ) == 3 then\n"
    "        local hScene = user.getScene ( this.getUser ( ) )\n"
    "        local hB = scene.getTaggedObject ( hScene, \"B\" )\n"
    "        local hC = scene.getTaggedObject ( hScene, \"C\" )\n"
    "        print ( \"kept: \", object.getTranslation ( gKept, object.kGlobalSpace ) )\n"
    "        print ( \"tag: \", object.getTranslation ( scene.getTaggedObject ( hScene, \"A\" ), "
    "object.kGlobalSpace ) )\n"
    "        local hA, hAgain = scene.getTaggedObject ( hScene, \"A\" ), scene.getTaggedObject ( hScene, \"A\" )\n"
    "        local hUser, hCurrent = this.getUser ( ), application.getCurrentUser ( )\n"
    "        print ( \"same object: \", hA == hAgain, object.isEqualTo ( hA, hAgain ), object.isEqualTo ( hA, hB ) )\n"
    "        print ( \"same user: \", hUser == hCurrent, user.getID ( hUser ) == user.getID ( hCurrent ) )\n"
    "    end\n"
    "end\n";

TEST_F(AuthorGuideTest, TheSurprisesOfTheGuideHoldWhenRun)
{
    AddModel("Player", kSurprises);
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + kModel + kSceneHead + kObjects, 5));
    const std::string console = m_output, log = LogText();
    // The handle kept from onInit names, three frames later, the object that
    // call's fourth handle names (C), with no error; A's tag still finds A.
    EXPECT_TRUE(LogHas(console, "kept: \t0\t3\t-2")) << console;
    EXPECT_TRUE(LogHas(console, "tag: \t-2\t0\t0")) << console;
    EXPECT_FALSE(LogHas(log, "Player.Playing_onLoop")) << log;
    // Two handles to one object or user are not ==; isEqualTo and the ids
    // tell, as the guide and the notes say.
    EXPECT_TRUE(LogHas(console, "same object: \tfalse\ttrue\tfalse\n")) << console;
    EXPECT_TRUE(LogHas(console, "same user: \tfalse\ttrue\n")) << console;
    const std::string readme = CommandOracle::ReadFile(LUMO_DEMO_SOURCE_DIR "/../README.md");
    const size_t handles = readme.find("- **A handle lives for one script call.**");
    ASSERT_NE(handles, std::string::npos);
    const std::string guide = Flat(readme.substr(handles, readme.find("\n- **", handles + 1) - handles));
    for (const char* words : {"Two handles to one object or user, even in one call, are not `==`",
                              "`object.isEqualTo ( hA, hB )`", "users by `user.getID`"})
        EXPECT_TRUE(LogHas(guide, words)) << "\"" << words << "\" is not in: " << guide;
    const std::string reference = CommandOracle::ReadFile(LUMO_DEMO_SOURCE_DIR "/../docs/ScriptAPI.md");
    EXPECT_TRUE(LogHas(Flat(ReferenceNote(reference, "object.isEqualTo")), "not with `==`"));
    EXPECT_TRUE(LogHas(Flat(ReferenceNote(reference, "user.getID")), "Compare users by it, not with `==`"));
    // Lua's base library and coroutines only; the engine's table package,
    // which has no insert, is nil in a script that names only that.
    EXPECT_TRUE(LogHas(console, "std: coroutine=\ttable\t os=\tnil\t io=\tnil\t debug=\tnil\t require=\tnil\t "
                                "pcall=\tfunction"))
        << console;
    EXPECT_TRUE(LogHas(console, "attempt to index global 'table' (a nil value)")) << console;
    EXPECT_TRUE(LogHas(console, "math.random whole: \t0\t of 20")) << console;
    // print reaches the console only, log.message the log only.
    EXPECT_TRUE(LogHas(console, "printed line") && !LogHas(log, "printed line")) << console << log;
    EXPECT_TRUE(LogHas(log, "logged line") && !LogHas(console, "logged line")) << console << log;
    // A package named only through a misspelt function is nil; beside a
    // right name the package is there and the misspelt call fails.
    EXPECT_TRUE(LogHas(console, "Player.onOnlyMisspelt (line ") &&
                LogHas(console, "attempt to index global 'sound' (a nil value)"))
        << console;
    EXPECT_TRUE(LogHas(console, "Player.onOneMisspelt (line ") &&
                LogHas(console, "attempt to call field 'getComponnetCount' (a nil value)"))
        << console;
    // The HUD shows a component's colour doubled.
    const uint32_t box = PixelAt(kWidth / 2, kHeight / 2);
    EXPECT_TRUE(Near(box, 0x783CC8FF)) << Hex(box);

    // With --verbose both reach the console.
    int status = 0;
    const std::string verbose = RunBuiltGame("--frames 2 --verbose", status);
    EXPECT_EQ(status, 0) << verbose;
    EXPECT_TRUE(LogHas(verbose, "printed line") && LogHas(verbose, "logged line")) << verbose;
}

// In the window: a button whose clicked action sends the user an event, a
// button the script finds with the mouse handler, a key (x), two lists with row
// 0 selected by the script (one of single selection) whose row 1 is
// clicked, and a text field typed into; it ends the game once "abc" is in
// the field, saying where the object it kept in a table variable since
// onInit is. Lines go to the log, which the test watches.
const char* const kHUDRoutes =
    "--@ variable typed string none\n"
    "--@ variable kept table\n"
    "--@ state Playing initial\n"
    "function Player.onInit ( )\n"
    "    local hUser = this.getUser ( )\n"
    "    user.setScene ( hUser, \"Frame\" )\n"
    "    table.add ( this.kept ( ), scene.getTaggedObject ( user.getScene ( hUser ), \"C\" ) )\n"
    "    application.setOption ( application.kOptionAutomaticVirtualKeyboard, 1 )\n"
    "    local hGo = hud.newComponent ( hUser, hud.kComponentTypeButton, \"Go\" )\n"
    "    hud.setComponentPosition ( hGo, 25, 85 )\n"
    "    hud.setComponentSize ( hGo, 40, 20 )\n"
    "    local hSend = hud.newAction ( hUser, \"SendGo\" )\n"
    "    hud.beginActionCommand ( hSend, hud.kCommandTypeSendEventToUser )\n"
    "    hud.pushActionCommandArgument ( hSend, hUser )\n"
    "    hud.pushActionCommandArgument ( hSend, \"Player\" )\n"
    "    hud.pushActionCommandArgument ( hSend, \"onGo\" )\n"
    "    hud.endActionCommand ( hSend )\n"
    "    hud.setButtonOnClickedAction ( hGo, hSend )\n"
    "    local hTap = hud.newComponent ( hUser, hud.kComponentTypeButton, \"Tap\" )\n"
    "    hud.setComponentPosition ( hTap, 75, 85 )\n"
    "    hud.setComponentSize ( hTap, 40, 20 )\n"
    "    local hEdit = hud.newComponent ( hUser, hud.kComponentTypeEdit, \"Name\" )\n"
    "    hud.setComponentPosition ( hEdit, 50, 55 )\n"
    "    hud.setComponentSize ( hEdit, 60, 15 )\n"
    "    for i, sTag in ipairs ( { \"Multi\", \"Single\" } ) do\n"
    "        local hList = hud.newComponent ( hUser, hud.kComponentTypeList, sTag )\n"
    "        hud.setComponentPosition ( hList, i * 50 - 25, 20 )\n"
    "        hud.setComponentSize ( hList, 40, 30 )\n"
    "        hud.setListItemsHeight ( hList, 50 )\n"
    "        hud.addListColumn ( hList )\n"
    "        hud.addListItem ( hList, \"one\" )\n"
    "        hud.addListItem ( hList, \"two\" )\n"
    "        hud.enableListSingleSelection ( hList, sTag == \"Single\" )\n"
    "        hud.selectListItemAt ( hList, 0, true )\n"
    "    end\n"
    "end\n"
    "function Player.onGo ( )\n"
    "    log.message ( \"event onGo\" )\n"
    "end\n"
    "function Player.onMouseButtonUp ( nButton, nPointX, nPointY )\n"
    "    local hUnder = hud.getUnderCursorComponent ( this.getUser ( ) )\n"
    "    log.message ( \"up over \", hUnder and hud.getComponentTag ( hUnder ) or \"nothing\" )\n"
    "end\n"
    "function Player.onKeyboardKeyDown ( kKey )\n"
    "    log.message ( \"key down \", kKey, \";\" )\n"
    "end\n"
    "function Player.onTouchSequenceBegin ( )\n"
    "    log.message ( \"touch began\" )\n"
    "end\n"
    "function Player.Playing_onLoop ( )\n"
    "    local hUser = this.getUser ( )\n"
    "    local sText = hud.getEditText ( hud.getComponent ( hUser, \"Name\" ) )\n"
    "    if sText == \"abc\" then\n"
    "        for i, sTag in ipairs ( { \"Multi\", \"Single\" } ) do\n"
    "            local hList = hud.getComponent ( hUser, sTag )\n"
    "            log.message ( sTag, \" selected \", hud.getListSelectedItemCount ( hList ), \", first \",\n"
    "                          hud.getListSelectedItemAt ( hList, 0 ) )\n"
    "        end\n"
    "        log.message ( \"kept in a table: \", object.getTranslation ( table.getAt ( this.kept ( ), 0 ),\n"
    "                      object.kGlobalSpace ) )\n"
    "        application.quit ( )\n"
    "    end\n"
    "end\n";

TEST_F(AuthorGuideTest, TheHUDRoutesOfTheGuideWorkInTheWindow)
{
    XvfbServer server;
    if (!server.Start())
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    AddModel("Player", kHUDRoutes);
    ASSERT_NO_FATAL_FAILURE(Build(std::string(kGameHead) + kModel + kSceneHead + kObjects));
    const int width = 320, height = 240;
    // A sanitizer build of lumo suppresses the block SDL keeps of the desktop
    // bus library itself: no suppression is passed.
    const pid_t child = StartWindowed(server.GetDisplay(), width, height);
    ASSERT_GT(child, 0);
    int status = -1;
    bool ended = false;
    auto window = [&] {
        std::string id = server.Run("search --onlyvisible --name '^Lumo$'");
        return id.substr(0, id.find('\n'));
    };
    // Clicks at (x, y) percent of the view from the bottom left until the log
    // holds the answer, waiting for it after each click up to a tenth of
    // a second times patience. The bounds only keep a broken run from
    // hanging the test.
    auto clickUntil = [&](int x, int y, const std::string& answer, int patience = 300) {
        for (int click = 0; click * patience < 480 && !ended; ++click)
        {
            const std::string id = window();
            if (!id.empty())
                server.Run("mousemove --window " + id + " " + std::to_string(width * x / 100) + " " +
                           std::to_string(height * (100 - y) / 100) + " click 1");
            for (int wait = 0; wait < patience && !ended; ++wait)
            {
                if (LogHas(LogText(), answer))
                    return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                ended = waitpid(child, &status, WNOHANG) == child;
            }
        }
        return false;
    };
    // A click before the HUD is built reaches nothing, and the next comes
    // soon; after that one click must do, as a second one on a row of the
    // list of several selections would take the row out again.
    EXPECT_TRUE(clickUntil(25, 85, "event onGo", 20));
    server.Run("key --window " + window() + " x");
    EXPECT_TRUE(clickUntil(75, 85, "up over Tap"));
    // Row 1 of each list: the lower half of the list.
    EXPECT_TRUE(clickUntil(25, 13, "up over Multi"));
    EXPECT_TRUE(clickUntil(75, 13, "up over Single"));
    EXPECT_TRUE(clickUntil(50, 55, "up over Name"));
    server.Run("type --window " + window() + " abc");
    for (int pass = 0; pass < 600 && !ended; ++pass)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ended = waitpid(child, &status, WNOHANG) == child;
    }
    StopIfRunning(child, ended, status);
    const std::string log = LogText();
    ASSERT_TRUE(ended) << "the game did not end on the typed text\n" << log;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << CommandOracle::ReadFile(m_folder + "/output.txt");
    // The key reached the script with its code (input.kKeyX), the text typed
    // into the field did not (kKeyA, kKeyB, kKeyC), nor did the clicks as
    // touches.
    EXPECT_TRUE(LogHas(log, "key down 23;")) << log;
    for (const char* typed : {"key down 0;", "key down 1;", "key down 2;"})
        EXPECT_FALSE(LogHas(log, typed)) << typed << "\n" << log;
    EXPECT_FALSE(LogHas(log, "touch began")) << log;
    // The click added row 1 to the preset row of the list of several
    // selections, and replaced it in the one of single selection.
    EXPECT_TRUE(LogHas(log, "Multi selected 2, first 0")) << log;
    EXPECT_TRUE(LogHas(log, "Single selected 1, first 1")) << log;
    // A table variable keeps an object across calls.
    EXPECT_TRUE(LogHas(log, "kept in a table: 03-2")) << log;
}

// The sounds go to a wave file, so a sound plays as on a machine with a device.
using AuthorGuideFactsTest = ListeningGame;

// Every ball gets a sensor from its script; the two balls' spheres overlap.
// Each tells the user it started.
const char* const kTouch =
    "function Touch.onInit ( )\n"
    "    local hObject = this.getObject ( )\n"
    "    sensor.add ( hObject, sensor.kShapeTypeSphere )\n"
    "    print ( \"sensor: \", sensor.getIDAt ( hObject, 0 ), sensor.getSphereRadiusAt ( hObject, 0 ),\n"
    "            sensor.getCategoryBitAt ( hObject, 0, 0 ), sensor.getMaskBitAt ( hObject, 0, 0 ),\n"
    "            sensor.getCategoryBitAt ( hObject, 0, 1 ), sensor.getMaskBitAt ( hObject, 0, 1 ) )\n"
    "    sensor.setSphereRadiusAt ( hObject, 0, 0.75 )\n"
    "    user.sendEvent ( application.getCurrentUser ( ), \"Player\", \"onScored\" )\n"
    "end\n"
    "function Touch.onSensorCollisionBegin ( nSensorID, hTargetObject, nTargetSensorID )\n"
    "    print ( \"sensors met: \", nSensorID, nTargetSensorID, object.getTranslation ( hTargetObject, "
    "object.kGlobalSpace ) )\n"
    "end\n";

// The guide's lines as a user model runs them, twice over one data folder.
// Two labels show "éé", the top one in the HUD's default encoding, the
// bottom one in UTF-8.
const char* const kFacts =
    "--@ variable frames number 0\n"
    "--@ state Playing initial\n"
    "function Player.onInit ( )\n"
    "    local hUser = this.getUser ( )\n"
    "    user.setScene ( hUser, \"Frame\" )\n"
    "    print ( \"degrees: \", math.sin ( 90 ), math.cos ( 180 ) )\n"
    "    print ( \"from 0: \", string.getSubString ( \"abcdef\", 1, 3 ) )\n"
    "    print ( \"joypads: \", input.getJoypadType ( hUser, 0 ), input.getJoypadBatteryLevel ( hUser, 0 ),\n"
    "            input.getJoypadType ( hUser, 1 ) )\n"
    "    input.enableJoypadMotionSensors ( hUser, 0, true )\n"
    "    hud.setDefaultFont ( hUser, \"Sans\" )\n"
    "    local hAscii = hud.newComponent ( hUser, hud.kComponentTypeLabel, \"Ascii\" )\n"
    "    local hUtf = hud.newComponent ( hUser, hud.kComponentTypeLabel, \"Utf\" )\n"
    "    local hEdit = hud.newComponent ( hUser, hud.kComponentTypeEdit, \"Name\" )\n"
    "    print ( \"encodings: \", hud.getLabelTextEncoding ( hAscii ), hud.getEditTextEncoding ( hEdit ) )\n"
    "    hud.setLabelTextEncoding ( hUtf, hud.kEncodingUTF8 )\n"
    "    hud.setComponentPosition ( hAscii, 50, 87 )\n"
    "    hud.setComponentPosition ( hUtf, 50, 13 )\n"
    "    for _, hLabel in ipairs ( { hAscii, hUtf } ) do\n"
    "        hud.setComponentSize ( hLabel, 100, 25 )\n"
    "        hud.setComponentBackgroundColor ( hLabel, 0, 0, 0, 0 )\n"
    "        hud.setComponentForegroundColor ( hLabel, 255, 255, 255, 255 )\n"
    "        hud.setLabelTextHeight ( hLabel, 80 )\n"
    "        hud.setLabelText ( hLabel, \"éé\" )\n"
    "    end\n"
    "    user.setEnvironmentVariable ( hUser, \"early\", 1 )\n"
    "    user.setEnvironmentName ( hUser, \"Progress\" )\n"
    "    print ( \"load: \", user.loadEnvironment ( hUser, \"Progress\" ) )\n"
    "    print ( \"loaded: \", user.getEnvironmentVariable ( hUser, \"early\" ),\n"
    "            user.getEnvironmentVariable ( hUser, \"best\" ) )\n"
    "    user.setEnvironmentVariable ( hUser, \"best\", 12 )\n"
    "    print ( \"save: \", user.saveEnvironment ( hUser ) )\n"
    "    local hCamera = user.getActiveCamera ( hUser )\n"
    "    print ( \"fov: \", camera.getFieldOfView ( hCamera ) )\n"
    "    camera.setFieldOfView ( user.getActiveCamera ( hUser ), 30 )\n"
    "    print ( \"fov set: \", camera.getFieldOfView ( hCamera ) )\n"
    "    print ( \"canvas before: \", pixelmap.getResourceHandle ( \"Canvas\" ) )\n"
    "    local hBox = hud.newComponent ( hUser, hud.kComponentTypeContainer, \"Box\" )\n"
    "    hud.setPixelMap ( hBox, \"Canvas\" )\n"
    "    print ( \"canvas after: \", pixelmap.getResourceHandle ( \"Canvas\" ) ~= nil )\n"
    "    local hBall = scene.getTaggedObject ( user.getScene ( hUser ), \"A\" )\n"
    "    sound.play ( hBall, 0, 0.5, false, 0 )\n"
    "    print ( \"playing: \", sound.isPlaying ( hBall, 0 ) )\n"
    "    print ( \"music: \", music.playAdditional ( user.getScene ( hUser ), \"Theme\", 0 ) )\n"
    "end\n"
    "function Player.onScored ( )\n"
    "    print ( \"an object reached the user\" )\n"
    "end\n"
    "function Player.onJoypadMove ( nJoypad, nPart, nX, nY, nZ )\n"
    "    print ( \"joypad moved: \", nJoypad, nPart, nX, nY, nZ )\n"
    "end\n"
    "function Player.Playing_onLoop ( )\n"
    "    this.frames ( this.frames ( ) + 1 )\n"
    "    local nTime = application.getLastFrameTime ( )\n"
    "    if this.frames ( ) == 3 then print ( \"frame time in seconds: \", nTime > 0 and nTime < 1 ) end\n"
    "end\n";

TEST_F(AuthorGuideFactsTest, TheGuidesAnswersToWhatAuthorsFoundByTrialHoldWhenRun)
{
    AddModel("Player", kFacts);
    AddModel("Touch", kTouch);
    ASSERT_NO_FATAL_FAILURE(WriteTone(m_folder + "/Source/Theme.ogg", 330));
    const std::string game = std::string(kGameHead) + "font name=Sans system=Arial\n" +
                             "music name=Theme file=Theme.ogg\n"
                             "sound name=Chime tone=440 seconds=2\n"
                             "soundbank name=Bell sounds=Chime\n"
                             "pixelmap name=Canvas\n"
                             "model name=Ball mesh=Cube material=Red ai=Touch soundbank=Bell\n" +
                             kSceneHead +
                             "object name=A model=Ball at=-0.5,0,0\n"
                             "object name=B model=Ball at=0.5,0,0\n";
    ASSERT_NO_FATAL_FAILURE(Play(game, 5));
    std::string console = m_output;
    // Nothing saved yet: the load answers false and still clears what was set before it.
    EXPECT_TRUE(LogHas(console, "load: \tfalse")) << console;
    EXPECT_TRUE(LogHas(console, "loaded: \tnil\tnil")) << console;
    EXPECT_TRUE(LogHas(console, "save: \ttrue")) << console;
    // 22 degrees until a script sets another, through 32-bit radians.
    EXPECT_TRUE(LogHas(console, "fov: \t21.99999")) << console;
    EXPECT_TRUE(LogHas(console, "fov set: \t30.00000")) << console;
    EXPECT_TRUE(LogHas(console, "canvas before: \tnil")) << console;
    EXPECT_TRUE(LogHas(console, "canvas after: \ttrue")) << console;
    EXPECT_TRUE(LogHas(console, "playing: \ttrue")) << console;
    EXPECT_TRUE(LogHas(console, "music: \ttrue")) << console;
    // ID 0, radius 1, category and mask bit 0 only; each ball's sensor meets the other's.
    EXPECT_EQ(CountOf(console, "sensor: \t0\t1\ttrue\ttrue\tfalse\tfalse"), 2u) << console;
    EXPECT_TRUE(LogHas(console, "sensors met: \t0\t0\t0.5\t0\t0")) << console;
    EXPECT_TRUE(LogHas(console, "sensors met: \t0\t0\t-0.5\t0\t0")) << console;
    // An object's model reaches the user through the current user's handle.
    EXPECT_EQ(CountOf(console, "an object reached the user\n"), 2u) << console;
    // The units the reference leaves out: degrees, seconds, strings from 0.
    EXPECT_TRUE(LogHas(console, "degrees: \t1\t-1\n")) << console;
    EXPECT_TRUE(LogHas(console, "frame time in seconds: \ttrue")) << console;
    EXPECT_TRUE(LogHas(console, "from 0: \tbcd\n")) << console;
    // Joypad 0 is the phone's accelerometer, which a desktop does not have:
    // no motion comes but the resting (0, 0, 1) each joypad's two vectors
    // report as the game starts. No other joypad.
    EXPECT_TRUE(LogHas(console, "joypads: \t3\t1\t0\n")) << console;
    EXPECT_EQ(CountOf(console, "joypad moved: "), 16u) << console;
    EXPECT_EQ(CountOf(console, "\t0\t0\t1\n"), 16u) << console;
    // HUD texts are ASCII until set otherwise: each byte of "éé" is a
    // character (Ã©Ã©), twice as wide as the UTF-8 label's.
    EXPECT_TRUE(LogHas(console, "encodings: \t0\t0\n")) << console;
    auto inkWidth = [&](int firstRow, int endRow) {
        int left = kWidth, right = -1;
        for (int row = firstRow; row < endRow; ++row)
            for (int column = 0; column < kWidth; ++column)
                if (Near(PixelAt(column, row), 0xFFFFFFFFu))
                    left = std::min(left, column), right = std::max(right, column);
        return right - left + 1;
    };
    const int ascii = inkWidth(0, kHeight / 4), utf8 = inkWidth(kHeight * 3 / 4, kHeight);
    EXPECT_GT(utf8, 0);
    EXPECT_GT(ascii, utf8 * 3 / 2) << ascii << " pixels wide in ASCII, " << utf8 << " in UTF-8";

    // The save is where the guide says: Documents/<game id>/Saves/<name>.kvs
    // in the data folder, the id of kGameHead's game line.
    const std::string readme = CommandOracle::ReadFile(LUMO_DEMO_SOURCE_DIR "/../README.md");
    const size_t saves = readme.find("- **Saves go in a fixed order:**");
    ASSERT_NE(saves, std::string::npos);
    const std::string guide = Flat(readme.substr(saves, readme.find("\n- **", saves + 1) - saves));
    EXPECT_TRUE(LogHas(guide, "the file `Documents/<game id>/Saves/<name>.kvs` in the data folder")) << guide;
    EXPECT_TRUE(LogHas(guide, "`~/.local/share/Lumo/Documents/4d590001/Saves/Progress.kvs`")) << guide;
    EXPECT_FALSE(CommandOracle::ReadFile(m_folder + "/data/Documents/0f4a0001/Saves/Progress.kvs").empty());

    // The next run loads what the first saved.
    RunLumo(m_folder + "/Game", 2);
    console = m_output;
    EXPECT_TRUE(LogHas(console, "load: \ttrue")) << console;
    EXPECT_TRUE(LogHas(console, "loaded: \tnil\t12")) << console;
}

// The guide's recipe for a HUD picture shown as drawn and a label's text
// alone, added to the guide's first game as it is written: the picture's
// colour is the texture's, and nothing of the label but its text differs
// from what lies around it. (The guide left authors with a picture darkened
// by the default background colour, and labels with a grey box and a
// border; then its picture named a texture no line of it declared, which
// gave "Cannot load resource 'Floor'" and a white box.)
TEST_F(AuthorGuideTest, TheHUDLooksRecipeShowsAPictureAsDrawnAndTextAlone)
{
    const std::string readme = CommandOracle::ReadFile(LUMO_DEMO_SOURCE_DIR "/../README.md");
    const std::string lines = RecipeText(readme, "hudlooks", "text");
    const std::string recipe = RecipeText(readme, "hudlooks", "lua", "Player");
    const std::string game = FileText(readme, "mygame/Game.txt"), slide = FileText(readme, "mygame/AIModels/Slide.lua");
    ASSERT_FALSE(recipe.empty() || game.empty() || slide.empty()) << "the README's HUD looks recipe and first game";
    ASSERT_FALSE(lines.empty()) << "the recipe declares no texture: its picture cannot load";
    AddModel("Player", recipe);
    AddModel("Slide", slide);
    ASSERT_NO_FATAL_FAILURE(Play(game + lines, 3));
    EXPECT_FALSE(LogHas(m_output, "Cannot load resource")) << m_output;
    // The picture: 30 % to 70 % across, 15 % to 45 % up.
    EXPECT_TRUE(Near(PixelAt(kWidth / 2, kHeight * 70 / 100), 0x785A32FF)) << Hex(PixelAt(kWidth / 2, kHeight * 70 / 100));
    // The label: 20 % to 80 % across, 70 % to 90 % up; its edges and
    // corners are what lies beside it, and its text is drawn.
    const uint32_t beside = PixelAt(kWidth / 2, kHeight * 5 / 100);
    const int top = kHeight * 10 / 100, bottom = kHeight * 30 / 100 - 1;
    const int left = kWidth * 20 / 100, right = kWidth * 80 / 100 - 1;
    const int middle = (top + bottom) / 2;
    const struct
    {
        const char* where;
        int column, row;
    } plain[] = {
        {"top edge", kWidth / 2, top}, {"bottom edge", kWidth / 2, bottom},  {"left edge", left, middle},
        {"right edge", right, middle}, {"corner", left + 2, top + 2},          {"inside", left + 4, middle},
    };
    for (const auto& p : plain)
        EXPECT_TRUE(Near(PixelAt(p.column, p.row), beside)) << p.where << ": " << Hex(PixelAt(p.column, p.row));
    int text = 0;
    for (int row = top; row <= bottom; ++row)
        for (int column = left; column <= right; ++column)
            text += Near(PixelAt(column, row), 0xFFFFFFFFu);
    EXPECT_GT(text, 10) << "the label's text";
}

// A constant kept in a local before a script's first function is refused by
// the builder with the line the guide quotes where it first describes a
// script file (it did so only under Networking, which the author of a
// platformer never read); the same in a variable line builds.
TEST_F(AuthorGuideTest, TheBuilderRefusesALocalBeforeTheFirstFunction)
{
    AddModel("Player", "local nPort = 5354\n" + std::string(kPlayer));
    int status = 0;
    const std::string built = RunBuilder(std::string(kGameHead) + kSceneHead, status);
    EXPECT_EQ(status, 1) << built;
    EXPECT_TRUE(LogHas(built, "/AIModels/Player.lua:1: only comments and declarations may precede the first function"))
        << built;
    const std::string readme = CommandOracle::ReadFile(LUMO_DEMO_SOURCE_DIR "/../README.md");
    const size_t guide = readme.find("## Make your own game"), scripts = readme.find("- `AIModels/<Name>.lua`", guide);
    ASSERT_NE(scripts, std::string::npos);
    const std::string bullet = Flat(readme.substr(scripts, readme.find("\n- ", scripts + 1) - scripts));
    const std::string quoted = "(`mygame/AIModels/Player.lua:1: ";
    const size_t at = bullet.find(quoted);
    ASSERT_NE(at, std::string::npos) << bullet;
    const std::string line = bullet.substr(at + 8, bullet.find('`', at + 2) - at - 8);
    EXPECT_TRUE(LogHas(built, line + "\n")) << line << "\n" << built;

    AddModel("Player", "--@ variable port number 5354\n" + std::string(kPlayer));
    ASSERT_NO_FATAL_FAILURE(Build(std::string(kGameHead) + kSceneHead));
}

// The strings recipe: the document its xml line packs is loaded by name
// at run time, and its French and German texts reach the script, the log
// and the label byte for byte. (The builder knew no xml line: the author
// pasted the texts into a Lua string.)
TEST_F(AuthorGuideTest, TheStringsRecipeReadsEachLanguagesTextsFromThePackedXMLFile)
{
    const std::string readme = CommandOracle::ReadFile(LUMO_DEMO_SOURCE_DIR "/../README.md");
    const std::string line = RecipeText(readme, "strings", "text");
    const std::string document = RecipeText(readme, "strings", "xml");
    const std::string player = RecipeText(readme, "strings", "lua", "Player");
    ASSERT_FALSE(line.empty() || document.empty() || player.empty()) << "the README's strings recipe";
    ASSERT_EQ(std::system(("mkdir -p '" + m_folder + "/Source/Text'").c_str()), 0);
    std::ofstream(m_folder + "/Source/Text/Strings.xml") << document;
    const std::string title = "L'\xC3\x8Ele au tr\xC3\xA9sor", start = "Spiel starten, Sch\xC3\xA4tze z\xC3\xA4hlen";
    const std::string counting =
        CountingPlayer("", "    if this.frames ( ) == 2 then\n"
                           "        log.message ( \"fr title: [\", this.text ( \"fr\", \"title\" ), \"]\" )\n"
                           "        log.message ( \"de start: [\", this.text ( \"de\", \"start\" ), \"]\" )\n"
                           "        log.message ( \"de quit: [\", this.text ( \"de\", \"quit\" ), \"]\" )\n"
                           "        log.message ( \"same bytes: \", this.text ( \"fr\", \"title\" ) == \"" + title +
                           "\" and this.text ( \"de\", \"start\" ) == \"" + start + "\" )\n"
                           "        local hLabel = hud.getComponent ( this.getUser ( ), \"Title\" )\n"
                           "        log.message ( \"label: [\", hud.getLabelText ( hLabel ), \"]\" )\n"
                           "    end\n");
    AddModel("Player", player + counting.substr(std::strlen(kPlayer)));
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + "font name=Sans system=Arial\n" + line +
                                     "scene name=Main\ncamera name=Eye at=0,0,10 active\n",
                                 4));
    const std::string log = LogText();
    EXPECT_TRUE(LogHas(log, "fr title: [" + title + "]")) << log;
    EXPECT_TRUE(LogHas(log, "de start: [" + start + "]")) << log;
    EXPECT_TRUE(LogHas(log, "de quit: [quit]")) << log;
    EXPECT_TRUE(LogHas(log, "same bytes: true")) << log;
    EXPECT_TRUE(LogHas(log, "label: [" + title + "]")) << log;
    // The label's text is drawn at the top of the view.
    int drawn = 0;
    for (int row = 0; row < kHeight * 15 / 100; ++row)
        for (int column = 0; column < kWidth; ++column)
            drawn += !Near(PixelAt(column, row), kBackground);
    EXPECT_GT(drawn, 20);
}

// The facts an author met as the notes did not say them, in one game: where
// a HUD match puts a component, the main camera of a built game, a load
// with nothing saved, which way yaw, pitch and roll turn, and drawing on a
// new pixel map. Rotations print their facing (the object's -Z) and
// rotation rounded; a match prints whether the label's centre, and then the
// point its origin names, stands on the other component's point.
const char* const kNoteFacts =
    "function Player.onInit ( )\n"
    "    local hUser = this.getUser ( )\n"
    "    user.setScene ( hUser, \"Frame\" )\n"
    "    print ( \"main camera: \", application.getCurrentUserMainCamera ( ), \" active: \",\n"
    "            user.getActiveCamera ( hUser ) ~= nil )\n"
    "    print ( \"load: \", user.loadEnvironment ( hUser, \"Progress\" ) )\n"
    "    local hBox = scene.getTaggedObject ( user.getScene ( hUser ), \"A\" )\n"
    "    object.setRotationYPR ( hBox, 90, 0, 0, object.kGlobalSpace ) this.facing ( hBox, \"yaw 90\" )\n"
    "    object.setRotationYPR ( hBox, 0, 90, 0, object.kGlobalSpace ) this.facing ( hBox, \"pitch 90\" )\n"
    "    object.resetRotation ( hBox, object.kGlobalSpace )\n"
    "    object.rotateYPR ( hBox, 90, 0, 0, object.kGlobalSpace ) this.facing ( hBox, \"rotate yaw 90\" )\n"
    "    object.setRotation ( hBox, 0, 90, 0, object.kGlobalSpace ) this.facing ( hBox, \"y 90\" )\n"
    "    object.setRotation ( hBox, -90, 0, 0, object.kGlobalSpace ) this.facing ( hBox, \"x -90\" )\n"
    "    local hOther = hud.newComponent ( hUser, hud.kComponentTypeContainer, \"Other\" )\n"
    "    hud.setComponentPosition ( hOther, 70, 40 )\n"
    "    hud.setComponentSize ( hOther, 20, 30 )\n"
    "    this.match ( \"TopRight\", hud.matchComponentScreenSpaceTopRightCorner,\n"
    "                 hud.getComponentScreenSpaceTopRightCorner, hud.getComponentScreenSpaceTopRightCorner,\n"
    "                 hud.kOriginTopRight )\n"
    "    this.match ( \"TopLeft\", hud.matchComponentScreenSpaceTopLeftCorner,\n"
    "                 hud.getComponentScreenSpaceTopLeftCorner, hud.getComponentScreenSpaceTopLeftCorner,\n"
    "                 hud.kOriginTopLeft )\n"
    "    this.match ( \"BottomLeft\", hud.matchComponentScreenSpaceBottomLeftCorner,\n"
    "                 hud.getComponentScreenSpaceBottomLeftCorner, hud.getComponentScreenSpaceBottomLeftCorner,\n"
    "                 hud.kOriginBottomLeft )\n"
    "    this.match ( \"BottomRight\", hud.matchComponentScreenSpaceBottomRightCorner,\n"
    "                 hud.getComponentScreenSpaceBottomRightCorner, hud.getComponentScreenSpaceBottomRightCorner,\n"
    "                 hud.kOriginBottomRight )\n"
    "    this.match ( \"Center\", hud.matchComponentScreenSpaceCenter,\n"
    "                 hud.getComponentScreenSpaceCenter, hud.getComponentScreenSpaceBottomLeftCorner,\n"
    "                 hud.kOriginBottomLeft )\n"
    "    local hPaper = hud.newComponent ( hUser, hud.kComponentTypePixelMap, \"Paper\" )\n"
    "    hud.setComponentPosition ( hPaper, 25, 50 )\n"
    "    hud.setComponentSize ( hPaper, 40, 40 )\n"
    "    hud.setComponentBackgroundColor ( hPaper, 0, 0, 127, 255 )\n"
    "    hud.setComponentForegroundColor ( hPaper, 127, 127, 127, 255 )\n"
    "    hud.setPixelMap ( hPaper, \"Canvas\" )\n"
    "    local hMap = pixelmap.getResourceHandle ( \"Canvas\" )\n"
    "    print ( \"new map: \", pixelmap.getPixel ( hMap, 3, 8 ) )\n"
    "    pixelmap.lock ( hMap )\n"
    "    pixelmap.setPenMode ( hMap, pixelmap.kPenModeNone )\n"
    "    pixelmap.setFillMode ( hMap, pixelmap.kFillModeSolid )\n"
    "    pixelmap.setFillColor ( hMap, 255, 0, 0, 255 )\n"
    "    pixelmap.drawRectangle ( hMap, 0, 0, 7, 15 )\n"
    "    print ( \"decal: \", pixelmap.getPixel ( hMap, 3, 8 ) )\n"
    "    pixelmap.setBlendMode ( hMap, pixelmap.kBlendModeReplace )\n"
    "    pixelmap.drawRectangle ( hMap, 8, 0, 15, 15 )\n"
    "    print ( \"replace: \", pixelmap.getPixel ( hMap, 12, 8 ) )\n"
    "    pixelmap.setBlendMode ( hMap, pixelmap.kBlendModeDecal )\n"
    "    pixelmap.setPenMode ( hMap, pixelmap.kPenModeSolid )\n"
    "    pixelmap.drawPoint ( hMap, 1, 1 )\n"
    "    print ( \"point: \", pixelmap.getPixel ( hMap, 1, 1 ) )\n"
    "    pixelmap.unlock ( hMap )\n"
    "end\n"
    "function Player.facing ( hObject, sWhat )\n"
    "    local function r ( n ) local v = math.roundToNearestInteger ( n ) if v == 0 then return 0 end return v end\n"
    "    local x, y, z = object.getDirection ( hObject, object.kGlobalSpace )\n"
    "    local rx, ry, rz = object.getRotation ( hObject, object.kGlobalSpace )\n"
    "    print ( sWhat .. \": faces \" .. r ( x ) .. \" \" .. r ( y ) .. \" \" .. r ( z ) ..\n"
    "            \", rotation \" .. r ( rx ) .. \" \" .. r ( ry ) .. \" \" .. r ( rz ) )\n"
    "end\n"
    "function Player.match ( sName, fMatch, fOther, fOwn, kOrigin )\n"
    "    local hUser = this.getUser ( )\n"
    "    local hOther = hud.getComponent ( hUser, \"Other\" )\n"
    "    local hLabel = hud.newComponent ( hUser, hud.kComponentTypeLabel, sName )\n"
    "    hud.setComponentSize ( hLabel, 10, 10 )\n"
    "    local ox, oy = fOther ( hOther )\n"
    "    local function on ( x, y ) return math.abs ( x - ox ) + math.abs ( y - oy ) < 0.01 end\n"
    "    fMatch ( hLabel, hOther )\n"
    "    local bCentre = on ( hud.getComponentScreenSpaceCenter ( hLabel ) )\n"
    "    hud.setComponentOrigin ( hLabel, kOrigin )\n"
    "    fMatch ( hLabel, hOther )\n"
    "    print ( \"match \" .. sName .. \": centre \" .. tostring ( bCentre ) .. \", origin's point \" ..\n"
    "            tostring ( on ( fOwn ( hLabel ) ) ) )\n"
    "end\n";

TEST_F(AuthorGuideTest, TheNotesAuthorsMisreadSayWhatARunShows)
{
    AddModel("Player", kNoteFacts);
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + "pixelmap name=Canvas\n" + kModel + kSceneHead +
                                     "object name=A model=Box at=0,0,-30\n",
                                 3));
    const std::string reference = CommandOracle::ReadFile(LUMO_DEMO_SOURCE_DIR "/../docs/ScriptAPI.md");
    const std::string readme = CommandOracle::ReadFile(LUMO_DEMO_SOURCE_DIR "/../README.md");
    const size_t up = readme.find("- **Which way is up.**");
    ASSERT_NE(up, std::string::npos);
    const std::string whichWayIsUp = Flat(readme.substr(up, readme.find("\n- **", up + 1) - up));
    // What the run shows, and what the reference (or the guide) says of it.
    const struct
    {
        const char* shown;
        const char* entry;  // a reference entry; null: the guide's bullet
        std::vector<const char*> said;
    } facts[] = {
        {"match TopRight: centre true, origin's point true\n", "hud.matchComponentScreenSpaceTopRightCorner",
         {"origin point", "centre", "half its size", "kOriginTopRight"}},
        {"match TopLeft: centre true, origin's point true\n", "hud.matchComponentScreenSpaceTopLeftCorner",
         {"origin point", "centre", "half its size", "kOriginTopLeft"}},
        {"match BottomLeft: centre true, origin's point true\n", "hud.matchComponentScreenSpaceBottomLeftCorner",
         {"origin point", "centre", "half its size", "kOriginBottomLeft"}},
        {"match BottomRight: centre true, origin's point true\n",
         "hud.matchComponentScreenSpaceBottomRightCorner", {"origin point", "centre", "half its size", "kOriginBottomRight"}},
        {"match Center: centre true, origin's point true\n", "hud.matchComponentScreenSpaceCenter",
         {"origin point", "hud.setComponentOrigin"}},
        {"main camera: \tnil\t active: \ttrue\n", "application.getCurrentUserMainCamera",
         {"`nil` when the game has no such model", "lumo-demo-builder", "`user.getActiveCamera`"}},
        {"load: \tfalse\n", "user.loadEnvironment", {"false when nothing is saved under the name"}},
        {"yaw 90: faces 1 0 0, rotation 0 -90 0\n", "object.setRotationYPR",
         {"clockwise", "a yaw of 90 turns the object's front (its -Z) to +X", "reads 0, -90, 0",
          "a pitch of 90 turns the front down"}},
        {"pitch 90: faces 0 -1 0, rotation -90 0 0\n", nullptr, {"a pitch of 90 turns it to face down"}},
        {"rotate yaw 90: faces 1 0 0, rotation 0 -90 0\n", "object.rotateYPR", {"as in `object.setRotationYPR`"}},
        {"y 90: faces -1 0 0, rotation 0 90 0\n", "object.setRotation", {"counter-clockwise", "to -X"}},
        {"x -90: faces 0 -1 0, rotation -90 0 0\n", nullptr, {"`object.setRotation ( hCamera, -90, 0, 0,"}},
        {"yaw 90: faces 1 0 0, rotation 0 -90 0\n", nullptr,
         {"`object.setRotationYPR ( hObject, 90, 0, 0, object.kGlobalSpace )` turns the object's front (-Z) to +X",
          "`object.getRotation` then reads 0, -90, 0"}},
        {"new map: \t0\t0\t0\t0\n", "pixelmap.setBlendMode", {"A new map (a `pixelmap` line's) is transparent, 0, 0, 0, 0"}},
        {"decal: \t255\t0\t0\t0\n", "pixelmap.setBlendMode", {"a red fill reads back 255, 0, 0, 0 and shows nothing"}},
        {"replace: \t255\t0\t0\t255\n", "pixelmap.setBlendMode", {"Draw on it in `kBlendModeReplace`"}},
        {"point: \t255\t255\t255\t255\n", "pixelmap.setBlendMode", {"a solid pen's `pixelmap.drawPoint`"}},
        {"replace: \t255\t0\t0\t255\n", "pixelmap.drawRectangle", {"use `kBlendModeReplace` to see it"}},
        {"decal: \t255\t0\t0\t0\n", "pixelmap.setFillColor", {"an opaque fill stays invisible unless drawn in"}},
    };
    for (const auto& fact : facts)
    {
        const std::string note = fact.entry ? Flat(ReferenceNote(reference, fact.entry)) : whichWayIsUp;
        SCOPED_TRACE(fact.entry ? fact.entry : "the guide's \"Which way is up\"");
        EXPECT_TRUE(LogHas(m_output, fact.shown)) << fact.shown << m_output;
        ASSERT_FALSE(note.empty());
        for (const char* words : fact.said)
            EXPECT_TRUE(LogHas(note, words)) << "\"" << words << "\" is not in: " << note;
    }
    // On screen, the paper's left half, drawn in decal, lets its blue
    // background through; its right half, drawn in replace, is red.
    const uint32_t decal = PixelAt(kWidth * 15 / 100, kHeight / 2), replaced = PixelAt(kWidth * 35 / 100, kHeight / 2);
    EXPECT_TRUE(Near(decal, 0x0000FEFF)) << Hex(decal);
    EXPECT_TRUE(Near(replaced, 0xFE0000FF)) << Hex(replaced);
}

// More notes an author misread, each beside what a run shows: a label's
// second line past its component's bottom at the start, two saves in a row,
// a save under a name that would leave the save folder, and a shadow option
// that keeps a value the shadows ignore. Each label, top-aligned, says
// "Hi\nthere"; the left one at the start's text height, the right one at
// 45: only the right one draws anything in the lower part of its box.
const char* const kMoreNoteFacts =
    "function Player.onInit ( )\n"
    "    local hUser = this.getUser ( )\n"
    "    user.setScene ( hUser, \"Frame\" )\n"
    "    hud.setDefaultFont ( hUser, \"Sans\" )\n"
    "    for _, c in ipairs ( { { 25, nil }, { 75, 45 } } ) do\n"
    "        local hLabel = hud.newComponent ( hUser, hud.kComponentTypeLabel )\n"
    "        hud.setComponentPosition ( hLabel, c[1], 50 )\n"
    "        hud.setComponentSize ( hLabel, 48, 30 )\n"
    "        hud.setComponentBackgroundColor ( hLabel, 0, 0, 0, 0 )\n"
    "        hud.setComponentBorderColor ( hLabel, 0, 0, 0, 0 )\n"
    "        hud.setComponentForegroundColor ( hLabel, 255, 255, 255, 255 )\n"
    "        hud.setLabelTextAlignment ( hLabel, hud.kAlignLeft, hud.kAlignTop )\n"
    "        if c[2] then hud.setLabelTextHeight ( hLabel, c[2] ) end\n"
    "        hud.setLabelText ( hLabel, \"Hi\\nthere\" )\n"
    "    end\n"
    "    user.setEnvironmentVariable ( hUser, \"best\", 12 )\n"
    "    local bFirst, bSecond = user.saveEnvironment ( hUser ), user.saveEnvironment ( hUser )\n"
    "    print ( \"two saves: \", bFirst, bSecond, user.getEnvironmentStatus ( hUser ),\n"
    "            user.getEnvironmentSaveResult ( hUser ) )\n"
    "    user.setEnvironmentName ( hUser, \"../Away\" )\n"
    "    print ( \"leaving name: \", user.saveEnvironment ( hUser ), user.getEnvironmentSaveResult ( hUser ) )\n"
    "    application.setOption ( application.kOptionDynamicShadowsPCFSampleCount, 5 )\n"
    "    print ( \"samples: \", application.getOption ( application.kOptionDynamicShadowsPCFSampleCount ) )\n"
    "    hud.setRenderMap ( hud.newComponent ( hUser, hud.kComponentTypeRenderMap ), \"Nowhere\" )\n"
    "end\n";

TEST_F(AuthorGuideTest, TheNotesCorrectedAfterARhythmGameSayWhatARunShows)
{
    AddModel("Player", kMoreNoteFacts);
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + "font name=Sans system=Arial\n" + kSceneHead, 3));
    const std::string reference = CommandOracle::ReadFile(LUMO_DEMO_SOURCE_DIR "/../docs/ScriptAPI.md");
    const struct
    {
        const char* shown;
        const char* entry;
        std::vector<const char*> said;
    } facts[] = {
        {"two saves: \ttrue\ttrue\t0\t1\n", "user.saveEnvironment",
         {"The save ends inside the call", "two saves in a row both answer true", "`user.kStatusReady`",
          "`user.kResultSuccess`"}},
        {"leaving name: \tfalse\t-1\n", "user.saveEnvironment", {"`user.kResultError`", "holds `/`, `\\` or `..`"}},
        {"samples: \t5\n", "application.kOptionDynamicShadowsPCFSampleCount",
         {"The option stores any value (`application.getOption` answers it)"}},
        {"[Handler] Player.onInit (line 24): Cannot load resource 'Nowhere': the game has no file of that name in "
         "Resources/RenderMaps/\n",
         "hud.setRenderMap",
         {"an unknown name keeps the old and is a script error at the call's line (`Cannot load resource 'Name': the "
          "game has no file of that name in Resources/RenderMaps/`)"}},
    };
    for (const auto& fact : facts)
    {
        SCOPED_TRACE(fact.entry);
        const std::string note = Flat(ReferenceNote(reference, fact.entry));
        EXPECT_TRUE(LogHas(m_output, fact.shown)) << fact.shown << m_output;
        ASSERT_FALSE(note.empty());
        for (const char* words : fact.said)
            EXPECT_TRUE(LogHas(note, words)) << "\"" << words << "\" is not in: " << note;
    }
    // Each label spans rows 42 to 78 from the top: the first line lies in
    // its upper part, the second, when drawn, in its lower part.
    auto ink = [&](int firstRow, int endRow, int firstColumn) {
        int count = 0;
        for (int row = firstRow; row < endRow; ++row)
            for (int column = firstColumn; column < firstColumn + kWidth / 2; ++column)
                count += Near(PixelAt(column, row), 0xFFFFFFFFu);
        return count;
    };
    EXPECT_GT(ink(44, 58, 0), 0) << "the first line";
    EXPECT_EQ(ink(64, 75, 0), 0) << "the start's text height draws one line";
    EXPECT_GT(ink(64, 75, kWidth / 2), 0) << "a text height of 45 draws two";
    const std::string label = Flat(ReferenceNote(reference, "hud.setLabelText"));
    for (const char* words : {"`\\n` starts a new line", "at first only one line fits", "a text height of 45 shows both",
                              "A text wider than the component goes on to the next line at a space"})
        EXPECT_TRUE(LogHas(label, words)) << "\"" << words << "\" is not in: " << label;
}

// Notes a second reader found saying what the code does not do, each beside
// what a run shows: the edge-smoothing option (it "smoothed" frames that are
// byte for byte the same), a display other than 0 (a frame of one colour and
// no word), and the answers of hud.setComponentContainer (it was said to
// answer false when nothing moved).
std::string PlatformerNoteFacts(int option, int display)
{
    return "function Player.onInit ( )\n"
           "    local hUser = this.getUser ( )\n"
           "    user.setScene ( hUser, \"Frame\" )\n"
           "    application.setOption ( application.kOptionUseAntialiasingFilter, " + std::to_string(option) + " )\n"
           "    print ( \"option: \", application.getOption ( application.kOptionUseAntialiasingFilter ) )\n"
           "    user.setDisplay ( hUser, " + std::to_string(display) + " )\n"
           "    local hBox = hud.newComponent ( hUser, hud.kComponentTypeContainer )\n"
           "    local hLabel = hud.newComponent ( hUser, hud.kComponentTypeLabel )\n"
           "    local hObject = scene.getTaggedObject ( user.getScene ( hUser ), \"A\" )\n"
           "    print ( \"into: \", hud.setComponentContainer ( hLabel, hBox ) )\n"
           "    print ( \"again: \", hud.setComponentContainer ( hLabel, hBox ) )\n"
           "    print ( \"an object: \", hud.setComponentContainer ( hLabel, hObject ),\n"
           "            hud.getComponentContainer ( hLabel ) )\n"
           "    print ( \"an object at the roots: \", hud.setComponentContainer ( hLabel, hObject ) )\n"
           "    print ( \"into a label: \", hud.setComponentContainer ( hBox, hLabel ) )\n"
           "end\n";
}

TEST_F(AuthorGuideTest, TheNotesCorrectedAfterAPlatformerSayWhatARunShows)
{
    const std::string game = std::string(kGameHead) + kModel + kSceneHead + "object name=A model=Box at=0,0,0\n";
    AddModel("Player", PlatformerNoteFacts(0, 256));
    ASSERT_NO_FATAL_FAILURE(Play(game, 3));
    const std::vector<uint8_t> plain = m_pixels;
    EXPECT_TRUE(Near(ColorAt({0.0f, 0.0f, 0.0f}), kRed)) << "display 256 is display 0: " << Hex(ColorAt({0.0f, 0.0f, 0.0f}));
    for (const char* shown : {"into: \ttrue\n", "again: \ttrue\n", "an object: \ttrue\tnil\n",
                              "an object at the roots: \tfalse\n", "into a label: \tfalse\n"})
        EXPECT_TRUE(LogHas(m_output, shown)) << shown << m_output;

    AddModel("Player", PlatformerNoteFacts(1, 0));
    ASSERT_NO_FATAL_FAILURE(Play(game, 3));
    EXPECT_TRUE(LogHas(m_output, "option: \t1\n")) << m_output;
    EXPECT_TRUE(m_pixels == plain) << "a frame drawn with the filter differs";

    AddModel("Player", PlatformerNoteFacts(0, 1));
    ASSERT_NO_FATAL_FAILURE(Play(game, 3));
    EXPECT_EQ(std::count(m_pixels.begin(), m_pixels.end(), uint8_t(0)), std::ptrdiff_t(m_pixels.size()))
        << "display 1 is not drawn: a black frame";
    EXPECT_EQ(CountOf(LogText(), "isplay 1"), 0u) << "and no word of it";

    const std::string reference = CommandOracle::ReadFile(LUMO_DEMO_SOURCE_DIR "/../docs/ScriptAPI.md");
    const struct
    {
        const char* entry;
        std::vector<const char*> said;
    } notes[] = {
        {"application.kOptionUseAntialiasingFilter",
         {"This platform has none", "the value is stored and read back",
          "frames drawn with 1 are byte for byte those drawn with 0"}},
        {"user.setDisplay", {"low byte kept, so 256 is 0", "a user given any other is not drawn",
                             "the frame is one colour (black), with no message"}},
        {"hud.setComponentContainer",
         {"True when it ends in the container, also when it was there already",
          "false for a container of another kind", "for `nil` when it is at the roots already",
          "A container argument that is not a HUD component, an object's handle too, counts as `nil`"}},
    };
    for (const auto& note : notes)
    {
        const std::string text = Flat(ReferenceNote(reference, note.entry));
        ASSERT_FALSE(text.empty()) << note.entry;
        for (const char* words : note.said)
            EXPECT_TRUE(LogHas(text, words)) << note.entry << ": \"" << words << "\" is not in: " << text;
    }
}

// A looping music's progress goes back to about 0 at each loop, as its note
// and the guide now say (they said it never went back within a play). The
// music is 3 s long, so that a frame stalled by a busy machine still sees
// the end's side and the start's; the game ends at the first wrap, its
// frames bounding a broken run.
TEST_F(AuthorGuideTest, ALoopingMusicsProgressWrapsToZeroAtEachLoop)
{
    const std::string wav = m_folder + "/tone.wav";
    ASSERT_EQ(std::system(("mkdir -p '" + m_folder + "/Source/Music' && sox -r 22050 -c 1 -n -b 16 -e signed '" + wav +
                           "' synth 3 sine 440 vol 0.5 2>/dev/null && oggenc -Q -o '" + m_folder +
                           "/Source/Music/Theme.ogg' '" + wav + "'").c_str()),
              0);
    AddModel("Player", "--@ variable last number -1\n"
                       "--@ state Playing initial\n"
                       "function Player.onInit ( )\n"
                       "    user.setScene ( this.getUser ( ), \"Frame\" )\n"
                       "    music.play ( user.getScene ( this.getUser ( ) ), 0, 0 )\n"
                       "end\n"
                       "function Player.Playing_onLoop ( )\n"
                       "    local p = music.getPlaybackProgress ( user.getScene ( this.getUser ( ) ) )\n"
                       "    if p < this.last ( ) then\n"
                       "        print ( \"back from \" .. this.last ( ) .. \" to \" .. p )\n"
                       "        application.quit ( )\n"
                       "    end\n"
                       "    this.last ( p )\n"
                       "end\n");
    ASSERT_NO_FATAL_FAILURE(Build(std::string(kGameHead) + "music name=Theme file=Music/Theme.ogg\n"
                                                           "scene name=Frame music=Theme\n"
                                                           "camera name=Eye at=0,0,10 active\n"));
    int status = -1;
    const std::string output = RunBuiltGame("--frames 12000", status);
    EXPECT_EQ(status, 0) << output;
    const size_t back = output.find("back from ");
    ASSERT_NE(back, std::string::npos) << "no wrap in 12000 frames: " << output;
    float from = 0.0f, to = 1.0f;
    ASSERT_EQ(std::sscanf(output.c_str() + back, "back from %f to %f", &from, &to), 2) << output;
    EXPECT_GT(from, 0.6f) << output;
    EXPECT_LT(to, 0.4f) << output;
    const std::string reference = CommandOracle::ReadFile(LUMO_DEMO_SOURCE_DIR "/../docs/ScriptAPI.md");
    const std::string readme = CommandOracle::ReadFile(LUMO_DEMO_SOURCE_DIR "/../README.md");
    EXPECT_TRUE(LogHas(Flat(ReferenceNote(reference, "music.getPlaybackProgress")),
                       "never going back within a pass but wrapping to 0 at each loop of the music"));
    EXPECT_TRUE(LogHas(Flat(readme), "never going back within a pass of the music but wrapping to 0 at each loop"));
}

} // namespace
