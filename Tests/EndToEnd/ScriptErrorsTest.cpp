// A game whose scripts fail in the ways a game's author meets first (an error
// call, a call of a nil global, a misspelt engine function, an index of nil, a
// format string.format cannot make) in a state loop, handlers and a function,
// every frame: each error is said once on the console and in the log with its
// model, place and line, the run's last lines count them and repeat the first,
// the game plays on and the run succeeds. And the builder's warnings of names
// that differ from the engine's only in letter case and of a scene without an
// active camera.
#include "EndToEndGame.h"

#include <algorithm>
#include <sstream>

namespace {

using namespace EndToEnd;

using ScriptErrorsTest = EndToEndGame;

// Each error said once on the console and once in the log.
template <typename Errors>
void ExpectEachSaidOnce(const Errors& errors, const std::string& output, const std::string& log)
{
    for (const std::string& error : errors)
    {
        EXPECT_EQ(CountOf(output, "Warning: " + error + "\n"), 1u) << error << "\n" << output;
        EXPECT_EQ(CountOf(log, "!!! " + error + "\n"), 1u) << error << "\n" << log;
    }
}

// Line numbers matter: the errors name them. The state loop logs how many
// times it and onEnterFrame ran, each failing every time.
const char* const kFailingSlide =
    "--@ variable frames number 0\n"                                                           // 1
    "--@ variable entered number 0\n"                                                          // 2
    "--@ state Moving initial\n"                                                               // 3
    "function Slide.onInit ( )\n"                                                              // 4
    "    setTranslation ( this.getObject ( ), 0, 3, 0 )\n"                                     // 5
    "end\n"                                                                                    // 6
    "function Slide.onEnterFrame ( )\n"                                                        // 7
    "    this.entered ( this.entered ( ) + 1 )\n"                                              // 8
    "    object.setTranslatoin ( this.getObject ( ), 0, -3, 0, object.kGlobalSpace )\n"        // 9
    "end\n"                                                                                    // 10
    "function Slide.fetch ( )\n"                                                               // 11
    "    local tPlaces = nil\n"                                                                // 12
    "    return tPlaces.x\n"                                                                   // 13
    "end\n"                                                                                    // 14
    "function Slide.Moving_onLoop ( )\n"                                                       // 15
    "    this.frames ( this.frames ( ) + 1 )\n"                                                // 16
    "    log.message ( \"ran: \", this.frames ( ), \" \", this.entered ( ) )\n"                  // 17
    "    if this.frames ( ) == 4 then\n"                                                       // 18
    "        object.setTranslation ( this.getObject ( ), 2, 0, 0, object.kGlobalSpace )\n"     // 19
    "    end\n"                                                                                // 20
    "    if this.frames ( ) % 2 == 0 then\n"                                                   // 21
    "        this.fetch ( )\n"                                                                 // 22
    "    end\n"                                                                                // 23
    "    error ( \"boom\" )\n"                                                                 // 24
    "end\n";

TEST_F(ScriptErrorsTest, EachScriptErrorIsSaidOnceAndCountedAndTheGamePlaysOn)
{
    AddModel("Slide", kFailingSlide);
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + "model name=Box mesh=Cube material=Red ai=Slide\n" +
                                     kSceneHead + "object name=Box model=Box at=0,0,0\n",
                                 8));
    const std::string first =
        "[Handler] Slide.onInit (line 5): attempt to call global 'setTranslation' (a nil value)";
    const std::string errors[] = {
        first,
        "[Handler] Slide.onEnterFrame (line 9): attempt to call field 'setTranslatoin' (a nil value)",
        "[Function] Slide.fetch (line 13): attempt to index local 'tPlaces' (a nil value)",
        "[State] Slide.Moving_onLoop (line 24): boom",
    };
    const std::string log = LogText();
    ExpectEachSaidOnce(errors, m_output, log);
    // Every run of onInit, onEnterFrame and the state loop failed once (the
    // loop in fetch or at its end).
    const size_t ran = log.rfind("ran: ");
    ASSERT_NE(ran, std::string::npos) << log;
    int loops = 0, entered = 0;
    ASSERT_EQ(std::sscanf(log.c_str() + ran, "ran: %d %d", &loops, &entered), 2) << log;
    EXPECT_TRUE(LogHas(m_output, "lumo: " + std::to_string(1 + entered + loops) + " script errors, 4 different (see " +
                                     m_folder + "/data/Documents/LumoClient.log); the first:\nlumo:   " + first +
                                     "\n"))
        << m_output;
    // Frame 4 moved the box after the errors of the frames before; the last
    // frame shows it there.
    EXPECT_TRUE(Near(ColorAt({2.0f, 0.0f, 0.0f}), kRed)) << Hex(ColorAt({2.0f, 0.0f, 0.0f}));
    EXPECT_TRUE(Near(ColorAt({0.0f, 0.0f, 0.0f}), kBackground)) << Hex(ColorAt({0.0f, 0.0f, 0.0f}));
}

// Whether the text holds a control byte other than the line feed: what a
// game could drive the user's terminal with.
bool HasControlByte(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        const unsigned char byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\n') || byte == 0x7F;
    });
}

// The end of a long text, for a failure's message.
std::string Tail(const std::string& text) { return text.substr(text.size() > 4096 ? text.size() - 4096 : 0); }

// Each error text went to the log and the console whole: a state loop raising
// a different 1 MiB text each frame wrote 40 MB in 40 frames.
TEST_F(ScriptErrorsTest, ADifferentMebibyteErrorTextEachFrameGrowsTheLogByAFewKiB)
{
    AddModel("Slide", "--@ variable frames number 0\n"
                      "--@ state Moving initial\n"
                      "function Slide.Moving_onLoop ( )\n"
                      "    this.frames ( this.frames ( ) + 1 )\n"
                      "    local sText = \"x\"\n"
                      "    for i = 1, 20 do sText = sText .. sText end\n"
                      "    error ( \"frame \" .. this.frames ( ) .. \" \" .. sText )\n"
                      "end\n");
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + "model name=Box mesh=Cube material=Red ai=Slide\n" +
                                     kSceneHead + "object name=Box model=Box at=0,0,0\n",
                                 40));
    const std::string log = LogText();
    const std::string head = "[State] Slide.Moving_onLoop (line 7): frame 1 ";
    const std::string first = head + std::string(1024 - head.size(), 'x') + "... (cut; " +
                              std::to_string(head.size() + (1 << 20)) + " bytes in all)";
    EXPECT_EQ(CountOf(log, "!!! " + first + "\n"), 1u) << Tail(log);
    EXPECT_EQ(CountOf(m_output, "Warning: " + first + "\n"), 1u) << Tail(m_output);
    // Every loop's error was counted, each a different one.
    const size_t summary = m_output.find(" script errors, ");
    ASSERT_NE(summary, std::string::npos) << Tail(m_output);
    unsigned count = 0, different = 0;
    ASSERT_EQ(std::sscanf(m_output.c_str() + m_output.rfind("lumo: ", summary), "lumo: %u script errors, %u different",
                          &count, &different),
              2)
        << Tail(m_output);
    EXPECT_GE(count, 30u);
    EXPECT_EQ(different, count);
    EXPECT_TRUE(LogHas(m_output, "the first:\nlumo:   " + first + "\n")) << Tail(m_output);
    // The errors take at most their share of the log (16 KiB, with the line
    // saying it is full); the engine's own lines a few KiB more.
    size_t errorBytes = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        errorBytes += line.find(" !!! ") != std::string::npos ? line.size() + 1 : 0;
    EXPECT_LT(errorBytes, 17u * 1024) << Tail(log);
    EXPECT_LT(log.size(), 48u * 1024) << Tail(log);
    EXPECT_LT(m_output.size(), 48u * 1024) << Tail(m_output);
}

// A game's error texts reached the terminal with their control bytes (ESC,
// BEL: a game could clear or retitle it), a text beginning with a zero byte
// was logged empty, and an error raised in a coroutine named two places.
TEST_F(ScriptErrorsTest, ErrorTextsArePrintableAndNameTheirOwnPlaceOnce)
{
    AddModel("Slide", "--@ state Moving initial\n"                                // 1
                      "function Slide.onInit ( )\n"                               // 2
                      "    error ( \"\\0hidden\" )\n"                            // 3
                      "end\n"                                                     // 4
                      "function Slide.onEnterFrame ( )\n"                         // 5
                      "    local fRun = coroutine.wrap ( function ( )\n"          // 6
                      "        error ( \"in a coroutine\" )\n"                    // 7
                      "    end )\n"                                               // 8
                      "    fRun ( )\n"                                            // 9
                      "end\n"                                                     // 10
                      "function Slide.Moving_onLoop ( )\n"                        // 11
                      "    error ( \"\\27]0;owned\\7\\27[2J\\27[31mred\" )\n"    // 12
                      "end\n");
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + "model name=Box mesh=Cube material=Red ai=Slide\n" +
                                     kSceneHead + "object name=Box model=Box at=0,0,0\n",
                                 4));
    const std::string first = "[Handler] Slide.onInit (line 3): \\x00hidden";
    const std::string errors[] = {
        first,
        "[Handler] Slide.onEnterFrame (line 7): in a coroutine",
        "[State] Slide.Moving_onLoop (line 12): \\x1B]0;owned\\x07\\x1B[2J\\x1B[31mred",
    };
    const std::string log = LogText();
    ExpectEachSaidOnce(errors, m_output, log);
    const std::string summary =
        "different (see " + m_folder + "/data/Documents/LumoClient.log); the first:\nlumo:   " + first + "\n";
    EXPECT_TRUE(LogHas(m_output, summary)) << m_output;
    EXPECT_FALSE(HasControlByte(m_output)) << m_output;
    EXPECT_FALSE(HasControlByte(log)) << log;
}

// An error text that began like a place ("config.lua:12: ") was taken for
// one, and the error lost its model, handler and line; a place of another
// of the game's scripts, passed on with its message, is still the error's.
TEST_F(ScriptErrorsTest, AnErrorTextThatBeginsLikeAPlaceKeepsTheScriptsOwnPlace)
{
    AddModel("U", "function U.onInit ( )\n"                                       // 1
                  "    error ( \"config.lua:12: bad value\", 0 )\n"              // 2
                  "end\n"                                                         // 3
                  "function U.onEnterFrame ( )\n"                                 // 4
                  "    local bDone, sError = pcall ( this.check )\n"              // 5
                  "    error ( sError, 0 )\n"                                     // 6
                  "end\n"                                                         // 7
                  "function U.check ( )\n"                                        // 8
                  "    error ( \"not ready\" )\n"                                // 9
                  "end\n");
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + "model name=Box mesh=Cube material=Red ai=U\n" +
                                     kSceneHead + "object name=Box model=Box at=0,0,0\n",
                                 3));
    const std::string errors[] = {
        "[Handler] U.onInit (line 2): config.lua:12: bad value",
        "[Function] U.check (line 9): not ready",
    };
    const std::string log = LogText();
    ExpectEachSaidOnce(errors, m_output, log);
}

// A state loop that logs "loop <model> <count>" each frame; fail makes it
// raise "boom" on line 6 after logging.
std::string LoggingLoop(const std::string& model, bool fail)
{
    return "--@ variable frames number 0\n"
           "--@ state Run initial\n"
           "function " + model + ".Run_onLoop ( )\n"
           "    this.frames ( this.frames ( ) + 1 )\n"
           "    log.message ( \"loop " + model + " \", this.frames ( ) )\n" +
           (fail ? "    error ( \"boom\" )\n" : "") + "end\n";
}

TEST_F(ScriptErrorsTest, AnErrorInTheMiddleObjectsLoopLeavesTheOthersRunningInOrderEveryFrame)
{
    AddModel("First", LoggingLoop("First", false));
    AddModel("Middle", LoggingLoop("Middle", true));
    AddModel("Last", LoggingLoop("Last", false));
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + "model name=A mesh=Cube material=Red ai=First\n"
                                                          "model name=B mesh=Cube material=Red ai=Middle\n"
                                                          "model name=C mesh=Cube material=Red ai=Last\n" +
                                     kSceneHead + "object name=A model=A at=-2,0,0\n"
                                                  "object name=B model=B at=0,0,0\n"
                                                  "object name=C model=C at=2,0,0\n",
                                 6));
    const std::string error = "[State] Middle.Run_onLoop (line 6): boom";
    const std::string log = LogText();
    // Each frame's loops run in the objects' order, each object's count
    // going up by one, the failing one's included; the error is said once,
    // between the middle and the last object's lines of the first frame.
    std::string expected, seen;
    std::istringstream lines(log);
    int frames = 0;
    for (std::string line; std::getline(lines, line);)
    {
        if (line.find("loop ") != std::string::npos)
            seen += line.substr(line.find("loop ")) + "\n";
        else if (LogHas(line, error))
            seen += "error\n";
    }
    for (const char* model : {"First", "Middle", "Last"})
        frames = std::max(frames, static_cast<int>(CountOf(seen, std::string("loop ") + model + " ")));
    ASSERT_GE(frames, 3) << log;
    for (int frame = 1; frame <= frames; ++frame)
    {
        expected += "loop First " + std::to_string(frame) + "\nloop Middle " + std::to_string(frame) + "\n";
        expected += frame == 1 ? "error\n" : "";
        expected += "loop Last " + std::to_string(frame) + "\n";
    }
    EXPECT_EQ(seen, expected) << log;
    EXPECT_EQ(CountOf(m_output, "Warning: " + error + "\n"), 1u) << m_output;
    EXPECT_TRUE(LogHas(m_output, "lumo: " + std::to_string(frames) + " script errors, 1 different")) << m_output;
}

// string.format with a conversion it cannot make ("%q") logged "invalid
// option to `format'" on every call, every frame, naming no model, handler
// or line. It is said once at each line that formats so, however often the
// line runs, counted with the script errors (each call), and the call still
// answers without the conversion.
TEST_F(ScriptErrorsTest, AMalformedFormatIsSaidOnceAtItsLineAndCounted)
{
    AddModel("Player",
             "--@ variable frames number 0\n"                                                          // 1
             "--@ variable calls number 0\n"                                                           // 2
             "--@ state Saving initial\n"                                                              // 3
             "function Player.onInit ( )\n"                                                            // 4
             "    user.setScene ( this.getUser ( ), \"Frame\" )\n"                                     // 5
             "    log.message ( \"wide: [\", string.format ( \"%123d\", 5 ), \"]\" )\n"                 // 6
             "    this.calls ( 1 )\n"                                                                  // 7
             "end\n"                                                                                   // 8
             "function Player.quote ( s )\n"                                                           // 9
             "    return string.format ( \"%q\", s )\n"                                               // 10
             "end\n"                                                                                   // 11
             "function Player.Saving_onLoop ( )\n"                                                     // 12
             "    this.frames ( this.frames ( ) + 1 )\n"                                               // 13
             "    for i = 1, 3 do\n"                                                                   // 14
             "        log.message ( \"quoted: [\", string.format ( \"<%q>\", \"save\" ), \"]\" )\n"     // 15
             "    end\n"                                                                               // 16
             "    this.quote ( \"save\" )\n"                                                           // 17
             "    this.calls ( this.calls ( ) + 4 )\n"                                                 // 18
             "    log.message ( \"calls: \", this.calls ( ) )\n"                                        // 19
             "end\n");
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + kSceneHead, 8));
    const std::string first = "[Handler] Player.onInit (line 6): invalid format (width or precision too long)";
    const std::string said[] = {
        first,
        "[Handler] Player.onInit (line 6): invalid option to `format'",
        "[State] Player.Saving_onLoop (line 15): invalid option to `format'",
        "[Function] Player.quote (line 10): invalid option to `format'",
    };
    const std::string log = LogText();
    ExpectEachSaidOnce(said, m_output, log);
    EXPECT_EQ(CountOf(m_output, "Warning: "), 4u) << m_output;
    // What the calls answer: the text without the conversion.
    EXPECT_TRUE(LogHas(log, "wide: [d]")) << log;
    EXPECT_TRUE(LogHas(log, "quoted: [<>]")) << log;
    // Each call counted: the %123d call's two mistakes, and four a frame.
    const size_t calls = log.rfind("calls: ");
    ASSERT_NE(calls, std::string::npos) << log;
    const int formatted = std::atoi(log.c_str() + calls + 7);
    ASSERT_GE(formatted, 5) << log;
    EXPECT_TRUE(LogHas(m_output, "lumo: " + std::to_string(formatted + 1) + " script errors, 4 different (see " +
                                     m_folder + "/data/Documents/LumoClient.log); the first:\nlumo:   " + first + "\n"))
        << m_output;
}

// A game's log.warning and log.error texts reached the terminal raw and
// whole (its ESC sequences obeyed, a 1 MiB error one 1 MiB line, a warning
// every frame a line every frame), and UTF-8 in an error text was escaped
// byte by byte. The console shows them as it shows script errors: printable
// with UTF-8 kept, cut with their length, each different one once; the log
// file keeps every line whole.
TEST_F(ScriptErrorsTest, LogWarningsAndErrorsReachTheConsolePrintableCutAndOnceWithTheirUTF8)
{
    AddModel("Slide", "--@ variable frames number 0\n"                                   // 1
                      "--@ state Moving initial\n"                                       // 2
                      "function Slide.Moving_onLoop ( )\n"                               // 3
                      "    this.frames ( this.frames ( ) + 1 )\n"                        // 4
                      "    log.warning ( \"\\27]0;owned\\7\\27[2Jwarned\" )\n"          // 5
                      "    if this.frames ( ) == 1 then\n"                               // 6
                      "        local sText = \"y\"\n"                                    // 7
                      "        for i = 1, 20 do sText = sText .. sText end\n"            // 8
                      "        log.error ( \"big \" .. sText )\n"                        // 9
                      "        error ( \"Gr\xC3\xB6\xC3\x9F\" .. \"e\" )\n"                // 10
                      "    end\n"
                      "end\n");
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + "model name=Box mesh=Cube material=Red ai=Slide\n" +
                                     kSceneHead + "object name=Box model=Box at=0,0,0\n",
                                 8));
    const std::string warning = "\x1B]0;owned\x07\x1B[2Jwarned";
    const std::string big = "big " + std::string(1 << 20, 'y');
    EXPECT_EQ(CountOf(m_output, "Warning: \\x1B]0;owned\\x07\\x1B[2Jwarned\n"), 1u) << Tail(m_output);
    EXPECT_EQ(CountOf(m_output, "Error: " + big.substr(0, 1024) + "... (cut; " + std::to_string(big.size()) +
                                    " bytes in all)\n"),
              1u)
        << Tail(m_output);
    EXPECT_EQ(CountOf(m_output, "Warning: [State] Slide.Moving_onLoop (line 10): Gr\xC3\xB6\xC3\x9F" "e\n"), 1u)
        << Tail(m_output);
    EXPECT_FALSE(HasControlByte(m_output)) << Tail(m_output);
    EXPECT_LT(m_output.size(), 16u * 1024) << Tail(m_output);
    // The file has every frame's warning and the whole error, as logged.
    const std::string log = LogText();
    EXPECT_GE(CountOf(log, "!!! " + warning + "\n"), 4u) << Tail(log);
    EXPECT_EQ(CountOf(log, "XXX " + big + "\n"), 1u) << Tail(log);
}

TEST_F(ScriptErrorsTest, TheBuilderWarnsOfLetterCaseSlipsAndOfASceneWithoutActiveCameraAndStillBuilds)
{
    AddModel("Slide", "--@ state Moving initial\n"
                      "function Slide.Moving_onLoop ( )\n"
                      "end\n"
                      "function Slide.Moving_onleave ( )\n"
                      "end\n"
                      "function Slide.onenterframe ( )\n"
                      "end\n"
                      "function Slide.onPoke ( )\n"
                      "end\n");
    ASSERT_NO_FATAL_FAILURE(Build(std::string(kGameHead) + "model name=Box mesh=Cube material=Red ai=Slide\n" +
                                  kSceneHead + "object name=Box model=Box at=0,0,0\n"
                                  "scene name=Empty\n"
                                  "camera name=Side at=0,0,10\n"));
    const std::string models = m_folder + "/Source/AIModels/";
    const std::string expected[] = {
        models + "Slide.lua:4: warning: 'Moving_onleave' differs from the state function name 'Moving_onLeave' "
                 "only in letter case: the engine never calls it",
        models + "Slide.lua:6: warning: 'onenterframe' differs from the handler name 'onEnterFrame' only in "
                 "letter case: the engine never calls it",
        m_folder + "/Source/Game.txt:10: warning: scene 'Empty' has no active camera: only its background is "
                   "drawn until a script sets one (mark a camera line 'active')",
    };
    for (const std::string& warning : expected)
        EXPECT_EQ(CountOf(m_buildOutput, "lumo-demo-builder: " + warning + "\n"), 1u) << m_buildOutput;
    EXPECT_EQ(CountOf(m_buildOutput, "warning:"), 3u) << m_buildOutput;
    EXPECT_TRUE(std::ifstream(m_folder + "/Game/LumoMain.kvk").good());
}

// A model name misspelt in scene.createRuntimeObject, called every frame,
// was warned "Cannot load object model 'Brik'" each time with no script or
// line, and the run ended "with damaged content" though the pack was whole;
// a misspelt HUD image likewise. Each is the script's mistake: said once
// with its place, counted with the script errors, and the run succeeds.
TEST_F(ScriptErrorsTest, AMisspeltResourceNameIsSaidOnceAtItsLineAndIsNoDamage)
{
    AddModel("Player",
             "function Player.onInit ( )\n"                                                            // 1
             "    user.setScene ( this.getUser ( ), \"Frame\" )\n"                                     // 2
             "    hud.newComponent ( this.getUser ( ), hud.kComponentTypeContainer, \"Box\" )\n"      // 3
             "end\n"                                                                                   // 4
             "--@ state Making initial\n"                                                              // 5
             "function Player.Making_onLoop ( )\n"                                                     // 6
             "    local hBox = hud.getComponent ( this.getUser ( ), \"Box\" )\n"                       // 7
             "    scene.createRuntimeObject ( application.getCurrentUserScene ( ), \"Brik\" )\n"       // 8
             "    log.message ( \"images: \", hud.setComponentBackgroundImage ( hBox, \"Tyle\" ),\n"    // 9
             "                  \" \", hud.setComponentBackgroundImage ( hBox, \"Tile\" ) )\n"          // 10
             "end\n");
    ASSERT_NO_FATAL_FAILURE(Build(std::string(kGameHead) + "texture name=Tile color=C0C0C0FF\n" + kSceneHead));
    int status = -1;
    const std::string output = RunBuiltGame("--size 160x120 --frames 6", status);
    EXPECT_EQ(status, 0) << output;
    const std::string mistakes[] = {
        "[State] Player.Making_onLoop (line 8): Cannot load object model 'Brik': the game has no model of that name",
        "[State] Player.Making_onLoop (line 9): Cannot load resource 'Tyle': the game has no file of that name in "
        "Resources/Textures/",
    };
    for (const std::string& mistake : mistakes)
        EXPECT_EQ(CountOf(output, "Warning: " + mistake + "\n"), 1u) << mistake << "\n" << output;
    EXPECT_FALSE(LogHas(output, "Warning: Cannot load object model")) << output;
    EXPECT_FALSE(LogHas(output, "Could not load resource")) << output;
    EXPECT_FALSE(LogHas(output, "damaged content")) << output;
    // The misspelt image is not found and the right one is.
    EXPECT_TRUE(LogHas(LogText(), "images: false true")) << LogText();
}

// One misspelt name of each kind a script names a resource by, and what
// the call says of it.
struct MisspeltName
{
    const char* call;
    const char* said;
};

const MisspeltName kMisspeltNames[] = {
    {"hud.setMovieClip ( hMovie, \"NoMovie\" )",
     "Cannot load resource 'NoMovie': the game has no file of that name in Resources/Movies/"},
    {"application.playOverlayMovie ( \"NoOverlay\" )",
     "Cannot load resource 'NoOverlay': the game has no file of that name in Resources/Movies/"},
    {"music.playAdditional ( hScene, \"NoMusic\", 0 )",
     "Cannot load resource 'NoMusic': the game has no file of that name in Resources/Musics/"},
    {"object.setSoundBank ( hObject, \"NoSounds\" )",
     "Cannot load resource 'NoSounds': the game has no file of that name in Resources/SoundBanks/"},
    {"object.setAnimBank ( hObject, \"NoAnims\" )",
     "Cannot load resource 'NoAnims': the game has no file of that name in Resources/AnimBanks/"},
    {"xml.createFromResource ( this.xDoc ( ), \"NoDoc\" )",
     "Cannot load resource 'NoDoc': the game has no file of that name in Resources/XML/"},
    {"hud.setDefaultFont ( hUser, \"NoFont\" )",
     "Cannot load resource 'NoFont': the game has no file of that name in Resources/Fonts/"},
    {"user.addAIModel ( hUser, \"NoAI\" )",
     "Cannot load resource 'NoAI': the game has no file of that name in Resources/AIModels/"},
    {"video.startCaptureToPixelMap ( \"NoPixels\" )",
     "Cannot load resource 'NoPixels': the game has no file of that name in Resources/PixelMaps/"},
    {"application.getResourceProperty ( \"NoTexture\", application.kResourceTypeTexture, 0 )",
     "Cannot load resource 'NoTexture': the game has no file of that name in Resources/Textures/"},
    {"application.forceResourceToStayLoaded ( \"NoXML\", application.kResourceTypeXML, true )",
     "Cannot load resource 'NoXML': the game has no file of that name in Resources/XML/"},
    {"application.forceModelToStayLoaded ( \"NoModel\", true )",
     "Cannot load object model 'NoModel': the game has no model of that name"},
    // Models preloaded with a scene were kept once it was entered: damage then.
    {"application.startCurrentUserScenePreloading ( \"Second\", this.tModels ( ), 1 )",
     "Cannot load object model 'NoPreload': the game has no model of that name"},
};

// hud.setMovieClip of a misspelt movie answered false, as it should, but the
// run ended "with damaged content: resource 'NoMovie': could not be loaded"
// and no line named the script; the overlay movie, banks, models, pixel maps
// and the kept resources did the same, or said nothing at all. A misspelt
// name of every kind is said once at its line, and the run succeeds.
TEST_F(ScriptErrorsTest, AMisspeltNameOfEveryKindIsSaidAtItsLineAndIsNoDamage)
{
    std::string lua = "--@ variable xDoc xml\n"                                               // 1
                      "--@ variable tModels table\n"                                          // 2
                      "function Player.onInit ( )\n"                                          // 3
                      "    local hUser = this.getUser ( )\n"                                 // 4
                      "    user.setScene ( hUser, \"Frame\" )\n"                             // 5
                      "    local hScene = application.getCurrentUserScene ( )\n"             // 6
                      "    local hObject = scene.createRuntimeObject ( hScene, \"\" )\n"     // 7
                      "    local hMovie = hud.newComponent ( hUser, hud.kComponentTypeMovie, \"M\" )\n" // 8
                      "    table.add ( this.tModels ( ), \"NoPreload\" )\n";                 // 9
    const int first = 10;
    for (const MisspeltName& name : kMisspeltNames)
        lua += std::string("    log.message ( \"answer: \", ") + name.call + " )\n";
    // Where the preloaded scene keeps the models named with it.
    lua += "    application.setCurrentUserScene ( \"Second\" )\n";
    lua += "end\n";
    AddModel("Player", lua);
    ASSERT_NO_FATAL_FAILURE(
        Build(std::string(kGameHead) + kSceneHead + "scene name=Second\ncamera name=Eye2 at=0,0,10 active\n"));
    int status = -1;
    const std::string output = RunBuiltGame("--size 160x120 --frames 3", status);
    EXPECT_EQ(status, 0) << output;
    int line = first;
    for (const MisspeltName& name : kMisspeltNames)
    {
        const std::string said =
            "[Handler] Player.onInit (line " + std::to_string(line++) + "): " + name.said;
        EXPECT_EQ(CountOf(output, "Warning: " + said + "\n"), 1u) << said << "\n" << output;
    }
    EXPECT_FALSE(LogHas(output, "Could not load resource")) << output;
    EXPECT_FALSE(LogHas(output, "damaged content")) << output;
    // Each call answered as one that found nothing, and the script went on.
    EXPECT_EQ(CountOf(LogText(), "answer: "), sizeof(kMisspeltNames) / sizeof(kMisspeltNames[0])) << LogText();
}

// application.startCurrentUserScenePreloading of a misspelt scene name that
// holds a folder answered true, and the run ended with damaged content
// ("Art/Scenes/NoSuch.scn: could not be loaded") where the same name without
// a folder answered false. Each scene call of a misspelt name, folder or
// not, answers as one that found nothing and is said at its line; the run
// succeeds, and a scene the game has still loads.
TEST_F(ScriptErrorsTest, AMisspeltSceneNameWithOrWithoutAFolderIsSaidAtItsLineAndIsNoDamage)
{
    AddModel("Player",
             "function Player.onInit ( )\n"                                                                 // 1
             "    local hUser = this.getUser ( )\n"                                                         // 2
             "    user.setScene ( hUser, \"Frame\" )\n"                                                     // 3
             "    log.message ( \"preload: \", application.startCurrentUserScenePreloading ( \"Art/NoSuch\" ) )\n" // 4
             "    log.message ( \"preload: \", user.startScenePreloading ( hUser, \"Art/NoSuch\" ) )\n"            // 5
             "    log.message ( \"preload: \", application.startCurrentUserScenePreloading ( \"NoSuch\" ) )\n"     // 6
             "    log.message ( \"change: \", application.setCurrentUserScene ( \"Art/NoSuch\" ) )\n"              // 7
             "    log.message ( \"change: \", user.setScene ( hUser, \"Art/NoSuch\" ) )\n"                         // 8
             "    log.message ( \"back: \", application.setCurrentUserScene ( \"Second\" ) )\n"                    // 9
             "end\n");
    ASSERT_NO_FATAL_FAILURE(
        Build(std::string(kGameHead) + kSceneHead + "scene name=Second\ncamera name=Eye2 at=0,0,10 active\n"));
    int status = -1;
    const std::string output = RunBuiltGame("--size 160x120 --frames 3", status);
    EXPECT_EQ(status, 0) << output;
    const struct
    {
        int line;
        const char* name;
    } said[] = {{4, "Art/NoSuch"}, {5, "Art/NoSuch"}, {6, "NoSuch"}, {7, "Art/NoSuch"}, {8, "Art/NoSuch"}};
    for (const auto& s : said)
    {
        const std::string text = "[Handler] Player.onInit (line " + std::to_string(s.line) + "): Cannot load scene '" +
                                 s.name + "': the game has no scene of that name";
        EXPECT_EQ(CountOf(output, "Warning: " + text + "\n"), 1u) << text << "\n" << output;
    }
    EXPECT_FALSE(LogHas(output, "damaged content")) << output;
    EXPECT_FALSE(LogHas(output, "could not be loaded")) << output;
    const std::string log = LogText();
    EXPECT_EQ(CountOf(log, "preload: false"), 3u) << log;
    EXPECT_EQ(CountOf(log, "change: false"), 1u) << log;
    EXPECT_EQ(CountOf(log, "change: nil"), 1u) << log;
    EXPECT_EQ(CountOf(log, "back: true"), 1u) << log;
}

} // namespace
