// The post-render effects as a player sees them: colour filters a script
// turns on through the scene, the effects that read the frame's depth on a
// default launch, and the frame drawn offscreen then shown, in small games
// built by lumo-demo-builder and played by lumo headless.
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

// Depth blur a script sets on the camera, in focus up to 20 away: the red
// cube 4.5 away keeps its edges, while the blue board 50 away is blurred
// into what lies around it.
TEST_F(PostEffectsTest, DepthBlurBlursAFarObjectAndKeepsANearOneSharp)
{
    AddModel("Player", CountingPlayer("", "    if this.frames ( ) == 2 then\n"
                                          "        local hCamera = application.getCurrentUserActiveCamera ( )\n"
                                          "        camera.setDepthBlurFactor ( hCamera, 1 )\n"
                                          "        camera.setDepthBlurFocusRangeMin ( hCamera, 0 )\n"
                                          "        camera.setDepthBlurFocusRangeMax ( hCamera, 20 )\n"
                                          "        log.message ( \"focus \", camera.getDepthBlurFocusRangeMax ( hCamera ) )\n"
                                          "    end\n"));
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + "mesh name=Board box=8,8,1\n"
                                                          "model name=Near mesh=Cube material=Red\n"
                                                          "model name=Far mesh=Board material=Blue\n" +
                                     kSceneHead + "object name=Near model=Near at=-1,0,5\n"
                                                  "object name=Far model=Far at=8,0,-40\n",
                                 6));
    EXPECT_NE(LogText().find("focus 20"), std::string::npos) << LogText();
    const int row = kHeight / 2;
    int left = 0, right = 0, unused = 0;
    Project({-1.5f, 0.0f, 5.5f}, left, unused);
    Project({-0.5f, 0.0f, 5.5f}, right, unused);
    for (int column = left + 1; column < right; ++column)
        EXPECT_TRUE(Near(PixelAt(column, row), kRed)) << Hex(PixelAt(column, row)) << " at " << column;
    Project({4.0f, 0.0f, -39.5f}, left, unused);
    Project({12.0f, 0.0f, -39.5f}, right, unused);
    for (int column : {left, right - 1})
        EXPECT_FALSE(Near(PixelAt(column, row), kBlue)) << Hex(PixelAt(column, row)) << " at " << column;
    for (int column : {left - 1, right})
        EXPECT_FALSE(Near(PixelAt(column, row), kBackground)) << Hex(PixelAt(column, row)) << " at " << column;
}

// Velocity blur a script sets on a camera that moves 0.5 to the right each
// frame: the red cube 5 away moves some 15 pixels a frame and is smeared
// along its way; the blue board 800 away moves a tenth of a pixel and stays
// sharp. Along the middle row every pixel is one of the three colours but
// for the cube's smear.
TEST_F(PostEffectsTest, VelocityBlurSmearsWhatMovedAndKeepsWhatStayedSharp)
{
    AddModel("Player", "--@ state Moving initial\n"
                       "function Player.onInit ( )\n"
                       "    user.setScene ( this.getUser ( ), \"Frame\" )\n"
                       "    camera.setVelocityBlurFactor ( application.getCurrentUserActiveCamera ( ), 1 )\n"
                       "end\n"
                       "function Player.Moving_onLoop ( )\n"
                       "    object.translate ( application.getCurrentUserActiveCamera ( ), 0.5, 0, 0, "
                       "object.kGlobalSpace )\n"
                       "end\n");
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + "mesh name=Board box=160,160,1\n"
                                                          "model name=Near mesh=Cube material=Red\n"
                                                          "model name=Far mesh=Board material=Blue\n" +
                                     kSceneHead + "object name=Near model=Near at=2,0,5\n"
                                                  "object name=Far model=Far at=240,0,-790\n",
                                 6));
    int red = 0, blue = 0, smeared = 0, blurredBlue = 0;
    for (int column = 0; column < kWidth; ++column)
    {
        const uint32_t color = PixelAt(column, kHeight / 2);
        if (Near(color, kRed))
            ++red;
        else if (Near(color, kBlue))
            ++blue;
        else if (!Near(color, kBackground))
            ++(Channel(color, 2) > Channel(color, 0) ? blurredBlue : smeared);
    }
    EXPECT_GT(red, 4);
    EXPECT_GT(blue, 10);
    EXPECT_GE(smeared, 4) << "the cube's smear";
    EXPECT_EQ(blurredBlue, 0) << "the board stays sharp";
}

// Scene effect 8, the depth-edge outline the scene file holds (green, in
// full from 0 to 5000 away): drawn where the depth steps, around the red
// cube, and nowhere else.
TEST_F(PostEffectsTest, TheSceneOutlineIsDrawnWhereTheDepthSteps)
{
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + "model name=Solid mesh=Cube material=Red\n"
                                                          "scene name=Frame outline=1,0,1,0,0.1,1,5000,10000\n"
                                                          "camera name=Eye at=0,0,10 active\n"
                                                          "object name=Solid model=Solid at=0,0,0\n",
                                 4));
    const uint32_t green = 0x00FF00FF;
    const int row = kHeight / 2;
    int left = 0, right = 0, unused = 0;
    Project({-0.5f, 0.0f, 0.5f}, left, unused);
    Project({0.5f, 0.0f, 0.5f}, right, unused);
    EXPECT_TRUE(Near(PixelAt(left - 1, row), green)) << Hex(PixelAt(left - 1, row));
    EXPECT_TRUE(Near(PixelAt(right + 1, row), green)) << Hex(PixelAt(right + 1, row));
    EXPECT_TRUE(Near(PixelAt((left + right) / 2, row), kRed)) << Hex(PixelAt((left + right) / 2, row));
    EXPECT_TRUE(Near(PixelAt(left - 4, row), kBackground)) << Hex(PixelAt(left - 4, row));
    EXPECT_TRUE(Near(ColorAt({3.0f, 2.0f, 0.0f}), kBackground)) << Hex(ColorAt({3.0f, 2.0f, 0.0f}));
}

// With --msaa 4 the slanted edges of a red cube turned a twelfth of a turn
// blend into the grey board behind it. The passes that read the frame's
// depth (soft particles, depth blur with all in focus, velocity blur of a
// still camera) or copy the frame (motion blur of a still scene) leave that
// frame as it was: they once drew it with one sample a pixel, and the copy
// of the multisampled frame failed every frame, leaving it half dark.
// Sparks just in front of the board show the depth is still read: they
// fade into it.
TEST_F(PostEffectsTest, MultisampledEdgesAndBrightnessSurviveThePassesThatReadTheFrame)
{
    const float boardFront = -4.95f, sparkZ = -4.93f;
    const std::string scene = std::string(kGameHead) + "mesh name=Board box=40,40,0.1\n"
                                                       "particles name=Spark color=FFFF00FF size=0.6\n"
                                                       "model name=Solid mesh=Cube material=Red ai=Turn\n"
                                                       "model name=Board mesh=Board material=Grey\n"
                                                       "model name=Fountain particles=Spark\n" +
                              kSceneHead + "object name=Board model=Board at=0,0," + Number(boardFront - 0.05f) +
                              "\n"
                              "object name=Solid model=Solid at=0,0,0\n"
                              "object name=Sparks model=Fountain at=3,2," + Number(sparkZ) + "\n";
    AddModel("Turn", "function Turn.onInit ( )\n"
                     "    object.setRotation ( this.getObject ( ), 0, 0, 30, object.kGlobalSpace )\n"
                     "end\n");
    auto play = [&](const std::string& setup) {
        AddModel("Player", "function Player.onInit ( )\n"
                           "    user.setScene ( this.getUser ( ), \"Frame\" )\n"
                           "    local hCamera = application.getCurrentUserActiveCamera ( )\n" +
                               setup + "end\n");
        Play(scene, 6, "--msaa 4");
    };
    const uint32_t grey = 0x808080FF, yellow = 0xFFFF00FF;
    // The cube's neighbourhood, clear of the sparks.
    int left = 0, top = 0, right = 0, bottom = 0;
    Project({-1.0f, 1.0f, 0.5f}, left, top);
    Project({1.0f, -1.0f, 0.5f}, right, bottom);
    auto mean = [](const std::vector<uint8_t>& pixels) {
        double sum = 0.0;
        for (uint8_t channel : pixels)
            sum += channel;
        return sum / double(pixels.size());
    };

    ASSERT_NO_FATAL_FAILURE(play(""));
    const std::vector<uint8_t> plain = m_pixels;
    // A white monochrome filter turns each pixel to its luminance.
    std::vector<uint8_t> plainGrey = plain;
    for (size_t at = 0; at + 2 < plainGrey.size(); at += 3)
        plainGrey[at] = plainGrey[at + 1] = plainGrey[at + 2] =
            uint8_t(0.299f * float(plain[at]) + 0.587f * float(plain[at + 1]) + 0.114f * float(plain[at + 2]));
    int blended = 0;
    for (int row = top; row <= bottom; ++row)
        for (int column = left; column <= right; ++column)
            blended += !Near(PixelAt(column, row), kRed) && !Near(PixelAt(column, row), grey);
    ASSERT_GT(blended, 10) << "the multisampled edges";
    ASSERT_TRUE(Near(ColorAt({3.0f, 2.0f, sparkZ}), yellow)) << Hex(ColorAt({3.0f, 2.0f, sparkZ}));

    const struct
    {
        const char* name;
        const char* setup;
        bool grey = false;
    } cases[] = {
        {"soft particles", "    application.setOption ( application.kOptionUseSoftParticles, 1 )\n"},
        {"depth blur", "    camera.setDepthBlurFactor ( hCamera, 1 )\n"
                       "    camera.setDepthBlurFocusRangeMin ( hCamera, 0 )\n"
                       "    camera.setDepthBlurFocusRangeMax ( hCamera, 30 )\n"},
        {"velocity blur", "    camera.setVelocityBlurFactor ( hCamera, 1 )\n"},
        {"motion blur", "    camera.setMotionBlurFactor ( hCamera, 0.5 )\n"},
        // Alone, a colour effect once had the frame drawn straight into its
        // framebuffer, of one sample a pixel. A faint bloom leaves the frame
        // as it was.
        {"monochrome alone", "    scene.setMonochromeFilter ( application.getCurrentUserScene ( ), 1, 1, 1, 1 )\n",
         true},
        {"bloom alone", "    local hScene = application.getCurrentUserScene ( )\n"
                        "    scene.setBloomThreshold ( hScene, 0.99 )\n"
                        "    scene.setBloomIntensity ( hScene, 0.01 )\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(play(c.setup));
        const std::string log = LogText();
        EXPECT_FALSE(LogHas(log, "error 0x")) << log;
        EXPECT_FALSE(LogHas(log, "Multisampling is off")) << log;
        const std::vector<uint8_t>& expected = c.grey ? plainGrey : plain;
        int changed = 0;
        for (int row = top; row <= bottom; ++row)
            for (int column = left; column <= right; ++column)
            {
                const size_t at = (size_t(row) * kWidth + size_t(column)) * 3;
                const uint32_t before = uint32_t(expected[at]) << 24 | uint32_t(expected[at + 1]) << 16 |
                                        uint32_t(expected[at + 2]) << 8 | 0xFF;
                changed += !Near(PixelAt(column, row), before);
            }
        EXPECT_EQ(changed, 0) << "pixels of the cube's edges unlike the plain multisampled frame";
        EXPECT_NEAR(mean(m_pixels), mean(expected), 2.0) << "the frame's brightness";
    }
    // With soft particles the depth is read: the sparks fade into the board.
    ASSERT_NO_FATAL_FAILURE(play(cases[0].setup));
    const uint32_t spark = ColorAt({3.0f, 2.0f, sparkZ});
    EXPECT_GT(Channel(spark, 2), 32) << Hex(spark);
}

} // namespace
