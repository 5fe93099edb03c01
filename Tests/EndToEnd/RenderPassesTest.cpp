// The passes around the opaque objects as a player sees them: a blended
// object over an opaque one, the scene's sky box and background pictures
// that a script sets, in small games built by lumo-demo-builder and played
// by lumo headless.
#include "EndToEndGame.h"

namespace {

using namespace EndToEnd;

using RenderPassesTest = EndToEndGame;

// Half of each, as a blend at opacity 128 of the two gives.
bool IsHalfway(uint32_t color, uint32_t front, uint32_t back)
{
    for (int i = 0; i < 3; ++i)
    {
        const int expected = (Channel(front, i) * 128 + Channel(back, i) * 127) / 255;
        if (std::abs(Channel(color, i) - expected) > kTolerance * 2)
            return false;
    }
    return true;
}

TEST_F(RenderPassesTest, AHalfOpaqueObjectBlendsOverWhatLiesBehindIt)
{
    // The blue pane, half opaque by its material, stands in front of the
    // red cube and reaches past it to the right, over the background. It
    // is nearer than the cube: drawn among the opaque objects it would
    // write its depth first and hide the cube.
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + "mesh name=Pane box=3,1,0.1\n"
                                 "material name=Glass diffuse=0000FFFF ambient=0000FFFF opacity=128\n"
                                 "model name=Solid mesh=Cube material=Red\n"
                                 "model name=Pane mesh=Pane material=Glass\n" + kSceneHead +
                                 "object name=Solid model=Solid at=0,0,0\n"
                                 "object name=Pane model=Pane at=1.5,0,1\n", 4));
    const uint32_t overRed = ColorAt({0.25f, 0.0f, 1.0f});
    const uint32_t overBackground = ColorAt({2.5f, 0.0f, 1.0f});
    EXPECT_TRUE(IsHalfway(overRed, kBlue, kRed)) << Hex(overRed);
    EXPECT_TRUE(IsHalfway(overBackground, kBlue, kBackground)) << Hex(overBackground);
    EXPECT_TRUE(Near(ColorAt({-0.3f, 0.3f, 0.5f}), kRed)) << "the cube beside the pane";
}

// A script sets the sky box faces: where no object stands the sky shows,
// even with the camera seeing as far as 1000.
TEST_F(RenderPassesTest, TheSkyBoxAScriptSetsShowsBehindTheObjects)
{
    AddModel("Sky", OnSecondFrame("Sky", "local hScene = object.getScene ( hObject )\n"
                                         "camera.setMaxViewDistance ( application.getCurrentUserActiveCamera ( ), 1000 )\n"
                                         "for nFace = 0, 5 do\n"
                                         "    scene.setSkyBoxFaceMap ( hScene, nFace, \"Sky\" )\n"
                                         "end\n"
                                         "log.message ( \"sky set \", camera.getMaxViewDistance ( "
                                         "application.getCurrentUserActiveCamera ( ) ) )"));
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + "texture name=Sky color=20C040FF\n"
                                 "model name=Solid mesh=Cube material=Red ai=Sky\n" + kSceneHead +
                                 "object name=Solid model=Solid at=0,0,0\n", 6));
    EXPECT_NE(LogText().find("sky set 1000"), std::string::npos) << LogText();
    const uint32_t sky = ColorAt({3.0f, 2.0f, 0.0f});
    EXPECT_TRUE(Near(sky, 0x20C040FF)) << Hex(sky);
    EXPECT_TRUE(Near(ColorAt({-3.0f, -2.0f, 0.0f}), sky)) << "every side of the view";
    EXPECT_TRUE(Near(ColorAt({0.0f, 0.0f, 0.0f}), kRed)) << "the cube stays in front of the sky";
}

// The background picture fills the view behind the objects, whatever its
// size: one colour everywhere the cube is not.
TEST_F(RenderPassesTest, TheBackgroundPictureFillsTheViewBehindTheObjects)
{
    AddModel("Back", OnSecondFrame("Back", "scene.setBackgroundTexture ( object.getScene ( hObject ), \"Back\" )"));
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + "texture name=Back color=C08020FF\n"
                                 "model name=Solid mesh=Cube material=Red ai=Back\n" + kSceneHead +
                                 "object name=Solid model=Solid at=0,0,0\n", 6));
    for (const Point& corner : {Point{-3.5f, 2.5f, 0.0f}, Point{3.5f, -2.5f, 0.0f}, Point{0.0f, 2.0f, 0.0f}})
        EXPECT_TRUE(Near(ColorAt(corner), 0xC08020FF)) << Hex(ColorAt(corner));
    EXPECT_TRUE(Near(ColorAt({0.0f, 0.0f, 0.0f}), kRed));
}

} // namespace
