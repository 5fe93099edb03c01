// The application, animation, debug and log packages as a game's scripts
// use them: small games built by lumo-demo-builder and played by lumo
// headless, whose scripts log what the packages answer; the run's
// LumoClient.log is read back.
#include "EndToEndGame.h"

#include <regex>

namespace {

using namespace EndToEnd;

using ScriptPackagesTest = EndToEndGame;

// The script does its work in two places. onInit enters the first scene and tries options and
// environment variables, and Running_onLoop counts its calls in the frames variable. The later
// checks sit behind frames == 3, which is true for one call only, so they are logged once, and the
// run has to last at least that long or everything from "view:" on would be missing.
TEST_F(ScriptPackagesTest, TheUsersScriptMovesBetweenScenesAndKeepsOptionsAndEnvironment)
{
    // Several log calls change the scene and read its name in the same argument list, relying on
    // Lua evaluating the arguments from left to right, so the name is the one after the change.
    // The nil assignment ends onInit and is expected to be refused with a logged message while the
    // script carries on into its loop. The draw call count is read before the switch to "Second",
    // while the scene with the box is still the current one.
    AddModel("Player",
             "--@ variable frames number 0\n"
             "--@ state Running initial\n"
             "function Player.onInit ( )\n"
             "    log.message ( \"entered: \", application.setCurrentUserScene ( \"Frame\" ), \" \",\n"
             "                  application.getCurrentUserSceneName ( ) )\n"
             "    application.setOption ( application.kOptionTexturesMipmapBias, -0.5 )\n"
             "    application.setOption ( application.kOptionNetworkStreams, -1 )\n"
             "    log.message ( \"options: \", application.getOption ( application.kOptionTexturesMipmapBias ), \" \",\n"
             "                  application.getOption ( application.kOptionNetworkStreams ) )\n"
             "    application.setCurrentUserEnvironmentVariable ( \"score\", 42 )\n"
             "    application.setCurrentUserEnvironmentVariable ( \"title\", \"Lumo\" )\n"
             "    application.setCurrentUserEnvironmentVariable ( \"done\", true )\n"
             "    log.message ( \"environment: \", application.getCurrentUserEnvironmentVariable ( \"score\" ), \" \",\n"
             "                  application.getCurrentUserEnvironmentVariable ( \"title\" ), \" \",\n"
             "                  application.getCurrentUserEnvironmentVariable ( \"done\" ) )\n"
             "    application.unsetCurrentUserEnvironmentVariable ( \"*\" )\n"
             "    log.message ( \"emptied: \", application.getCurrentUserEnvironmentVariableCount ( ), \" \",\n"
             "                  application.getCurrentUserEnvironmentVariableStatus ( \"score\" ) )\n"
             "    application.setCurrentUserEnvironmentVariable ( \"broken\", nil )\n"
             "end\n"
             "function Player.Running_onLoop ( )\n"
             "    this.frames ( this.frames ( ) + 1 )\n"
             "    if this.frames ( ) == 3 then\n"
             "        log.message ( \"view: \", application.getCurrentUserViewportWidth ( ), \"x\",\n"
             "                      application.getCurrentUserViewportHeight ( ) )\n"
             "        log.message ( \"drawn: \", debug.getLastFrameTotalDrawCalls ( ) > 0, \" \",\n"
             "                      debug.getTotalMemoryUsed ( ) > 0 )\n"
             "        log.message ( \"second: \", application.setCurrentUserScene ( \"Second\" ), \" \",\n"
             "                      application.getCurrentUserSceneName ( ) )\n"
             "        log.message ( \"scene handle: \", application.getCurrentUserScene ( ) )\n"
             "        log.message ( \"nowhere: \", application.setCurrentUserScene ( \"Nowhere\" ), \" [\",\n"
             "                      application.getCurrentUserSceneName ( ), \"]\" )\n"
             "        log.message ( nil, true, \" \", 3, \" \", 0.5, \" \", {}, \"end\" )\n"
             "        log.warning ( \"a warning \", 1 )\n"
             "        log.enable ( false )\n"
             "        log.message ( \"while off\" )\n"
             "        log.enable ( true )\n"
             "        log.message ( \"enabled: \", log.isEnabled ( ) )\n"
             "    end\n"
             "end\n");
    // The object line belongs to the scene opened by kSceneHead, and the second scene holds
    // nothing but its own active camera. "Nowhere" is left undefined on purpose. The ASSERT
    // wrapper ends the test if Play fails fatally, because a fatal failure inside a helper returns
    // only from that helper.
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + "model name=Box mesh=Cube material=Red\n" + kSceneHead +
                                     "object name=Box model=Box at=0,0,0\n"
                                     "scene name=Second\n"
                                     "camera name=Eye2 at=0,0,10 active\n",
                                 6));
    const std::string log = LogText();
    // The values are joined without separators: nil, true, " ", 3, " ", 0.5, " ", {}, "end"
    // becomes "niltrue 3 0.5 end", the table adding nothing. A change to an unknown scene is still
    // announced, then returns false and leaves the current scene name empty, hence "false []".
    const char* const expected[] = {
        "Changing current user scene to : 'Frame'",
        "entered: true Frame",
        "options: -0.5 -1",
        "environment: 42 Lumo true",
        "emptied: 0 1",
        "application.setCurrentUserEnvironmentVariable : invalid variable type.",
        "view: 160x120",
        "drawn: true true",
        "Changing current user scene to : 'Second'",
        "second: true Second",
        "scene handle: Second",
        "Changing current user scene to : 'Nowhere'",
        "nowhere: false []",
        "niltrue 3 0.5 end",
        "a warning 1",
        "enabled: true",
    };
    // Texts are looked up one by one, so their order in the log is not checked. EXPECT lets the
    // loop go on after a miss, and one run reports all missing texts.
    for (const char* text : expected)
        EXPECT_TRUE(LogHas(log, text)) << text << "\n" << log;
    // The absence means something only because "enabled: true", logged after this message, was
    // required above: the script did get past the disabled stretch.
    EXPECT_FALSE(LogHas(log, "while off")) << log;
}

// The box has a script but no animation controller, so setters must change nothing and getters
// must still answer without stopping the script.
TEST_F(ScriptPackagesTest, AnimationOnAnObjectWithoutControllerGivesItsDefaults)
{
    // Clip 3 and speed 5 differ from the expected defaults, so reading back 0 for both shows that
    // the setters had no effect. The snippet does not declare hObject and relies on the script
    // that OnSecondFrame wraps around it.
    AddModel("Boxer", OnSecondFrame("Boxer",
                                    "        animation.setCurrentClip ( hObject, 0, 3 )\n"
                                    "        animation.setPlaybackSpeed ( hObject, 0, 5 )\n"
                                    "        log.message ( \"animation: \", animation.getSkeletonScale ( hObject, 0 ), \" \",\n"
                                    "                      animation.getCurrentClip ( hObject, 0 ), \" \",\n"
                                    "                      animation.getPlaybackSpeed ( hObject, 0 ), \" [\",\n"
                                    "                      animation.getClipName ( hObject, 3 ), \"] \",\n"
                                    "                      animation.getObjectChannelUseTrack ( hObject, animation.kTrackTypeRotation ) )\n"
                                    "        log.message ( \"object: \", hObject )"));
    // The ai value must match the name given to AddModel, since it ties the script to the box.
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + "model name=Box mesh=Cube material=Red ai=Boxer\n" +
                                     kSceneHead + "object name=Box model=Box at=0,0,0\n",
                                 5));
    const std::string log = LogText();
    // In order: skeleton scale 1, clip 0, speed 0, an empty clip name between the brackets, and
    // false for the rotation track.
    EXPECT_TRUE(LogHas(log, "animation: 1 0 0 [] false")) << log;
    // An object handle logs the object's id as eight hexadecimal digits.
    EXPECT_TRUE(std::regex_search(log, std::regex("object: 0x[0-9a-f]{8}"))) << log;
    // The box is still drawn where it stands.
    EXPECT_TRUE(Near(ColorAt({0.0f, 0.0f, 0.0f}), kRed)) << Hex(ColorAt({0.0f, 0.0f, 0.0f}));
}

} // namespace
