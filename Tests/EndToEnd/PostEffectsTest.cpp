// The post-render effects as a player sees them: colour filters a script
// turns on through the scene, and the frame drawn offscreen then shown, in
// small games built by lumo-demo-builder and played by lumo headless.
#include "EndToEndGame.h"

namespace {

using namespace EndToEnd;

using PostEffectsTest = EndToEndGame;

const uint32_t kEffectGrey = 0x808080FF;

// The colour-levels pass doubles the frame times its colour: channel c of
// the levels colour is trunc(127.5 x (1 - f + f x c)).
uint32_t EffectLevelled(uint32_t color, const float levels[3], float factor)
{
    uint32_t result = 0xFF;
    for (int i = 0; i < 3; ++i)
    {
        const int level = int(127.5f * (1.0f - factor + factor * levels[i]));
        const int value = std::min(255, Channel(color, i) * 2 * level / 255);
        result |= uint32_t(value) << (24 - 8 * i);
    }
    return result;
}

// A script turns colour levels on: red taken out, green and blue kept, over
// the cube and the background alike.
TEST_F(PostEffectsTest, ColourLevelsAScriptSetsFilterTheWholeFrame)
{
    AddModel("Levels", OnSecondFrame("Levels", "local hScene = object.getScene ( hObject )\n"
                                               "scene.setColorLevels ( hScene, 0, 1, 1, 1 )\n"
                                               "local r, g, b, f = scene.getColorLevels ( hScene )\n"
                                               "log.message ( \"levels \", r, \" \", g, \" \", b, \" \", f )"));
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + "model name=Solid mesh=Cube material=Grey ai=Levels\n" +
                                     kSceneHead + "object name=Solid model=Solid at=0,0,0\n",
                                 5));
    EXPECT_NE(LogText().find("levels 0 1 1 1"), std::string::npos) << LogText();
    const float levels[3] = {0.0f, 1.0f, 1.0f};
    const uint32_t cube = ColorAt({0.0f, 0.0f, 0.5f});
    EXPECT_TRUE(Near(cube, EffectLevelled(kEffectGrey, levels, 1.0f))) << Hex(cube);
    EXPECT_EQ(Channel(cube, 0), 0) << "red is gone";
    const uint32_t background = ColorAt({3.0f, 2.0f, 0.0f});
    EXPECT_TRUE(Near(background, EffectLevelled(kBackground, levels, 1.0f))) << Hex(background);
}

// Colour saturation adds its colour to the frame: half red over the grey
// cube makes it pink.
TEST_F(PostEffectsTest, ColourSaturationAddsItsColourToTheFrame)
{
    AddModel("Tint", OnSecondFrame("Tint", "scene.setColorSaturation ( object.getScene ( hObject ), 0.5, 0, 0, 1 )\n"
                                           "log.message ( \"saturation on\" )"));
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + "model name=Solid mesh=Cube material=Grey ai=Tint\n" +
                                     kSceneHead + "object name=Solid model=Solid at=0,0,0\n",
                                 5));
    EXPECT_NE(LogText().find("saturation on"), std::string::npos) << LogText();
    // trunc(255 x 1 x 0.5) = 127 added to red.
    const uint32_t cube = ColorAt({0.0f, 0.0f, 0.5f});
    EXPECT_TRUE(Near(cube, 0xFF8080FF)) << Hex(cube);
}

// The game asks for offscreen rendering shown on the screen: the frame is
// drawn into a texture of the view's size and copied onto the window.
TEST_F(PostEffectsTest, AnOffscreenFrameShownOnTheScreenLooksAsTheWindowWould)
{
    AddModel("Player", "function Player.onInit ( )\n"
                       "    application.setOption ( application.kOptionOffscreenRenderingBlitToScreen, 1 )\n"
                       "    application.setOption ( application.kOptionUseOffscreenRendering, 1 )\n"
                       "    user.setScene ( this.getUser ( ), \"Frame\" )\n"
                       "end\n");
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + "model name=Solid mesh=Cube material=Red\n" + kSceneHead +
                                     "object name=Solid model=Solid at=0,0,0\n",
                                 4));
    EXPECT_NE(LogText().find("Enabled offscreen rendering : " + std::to_string(kWidth) + "x" +
                             std::to_string(kHeight)),
              std::string::npos)
        << LogText();
    EXPECT_TRUE(Near(ColorAt({0.0f, 0.0f, 0.5f}), kRed)) << Hex(ColorAt({0.0f, 0.0f, 0.5f}));
    EXPECT_TRUE(Near(ColorAt({3.0f, 2.0f, 0.0f}), kBackground)) << Hex(ColorAt({3.0f, 2.0f, 0.0f}));
}

// A default launch offers the frame-reading effects too: a white monochrome
// filter a script sets turns the red cube grey.
TEST_F(PostEffectsTest, AMonochromeFilterAScriptSetsTurnsTheFrameGrey)
{
    AddModel("Grey", OnSecondFrame("Grey", "scene.setMonochromeFilter ( object.getScene ( hObject ), 1, 1, 1, 1 )\n"
                                           "log.message ( \"monochrome on\" )"));
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + "model name=Solid mesh=Cube material=Red ai=Grey\n" +
                                     kSceneHead + "object name=Solid model=Solid at=0,0,0\n",
                                 5));
    EXPECT_NE(LogText().find("monochrome on"), std::string::npos) << LogText();
    const uint32_t cube = ColorAt({0.0f, 0.0f, 0.5f});
    const int red = Channel(cube, 0);
    EXPECT_GT(red, 16) << Hex(cube);
    EXPECT_NEAR(Channel(cube, 1), red, 2) << Hex(cube);
    EXPECT_NEAR(Channel(cube, 2), red, 2) << Hex(cube);
}

} // namespace
