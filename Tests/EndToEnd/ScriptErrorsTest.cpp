// A game whose scripts fail in the ways a game's author meets first (an
// error call, a call of a nil global, a misspelt engine function, an index
// of nil) in a state loop, handlers and a function, every frame: each error
// is said once on the console and in the log with its model, place and line,
// the run's last lines count them and repeat the first, the game plays on
// and the run succeeds. And the builder's warnings of names that differ from
// the engine's only in letter case and of a scene without an active camera.
#include "EndToEndGame.h"

#include <algorithm>
#include <sstream>

namespace {

using namespace EndToEnd;

using ScriptErrorsTest = EndToEndGame;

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
    for (const std::string& error : errors)
    {
        EXPECT_EQ(CountOf(m_output, "Warning: " + error + "\n"), 1u) << error << "\n" << m_output;
        EXPECT_EQ(CountOf(log, "!!! " + error + "\n"), 1u) << error << "\n" << log;
    }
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

} // namespace
