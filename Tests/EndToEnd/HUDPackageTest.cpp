// The HUD a user script builds through the hud package, as a player sees it:
// components placed, sized and coloured by the script are drawn where it
// put them, a timer's action and an action called with an argument recolour
// them, and the package's warnings reach the log.
#include "EndToEndGame.h"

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

} // namespace
