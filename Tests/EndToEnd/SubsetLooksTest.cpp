// What a script or a material says of a subset's look shows on screen, on
// both drivers: the instance's opacity and an alpha texture blend the
// subset over what lies behind it, and vertex colours a script writes are
// drawn. Small games built by lumo-demo-builder, played by lumo headless.
#include "EndToEndGame.h"

namespace {

using namespace EndToEnd;

// front over back at alpha/255, as the blend of the frame computes it.
bool IsBlend(uint32_t color, uint32_t front, uint32_t back, int alpha)
{
    for (int i = 0; i < 3; ++i)
    {
        const int expected = (Channel(front, i) * alpha + Channel(back, i) * (255 - alpha)) / 255;
        if (std::abs(Channel(color, i) - expected) > kTolerance * 2)
            return false;
    }
    return true;
}

// lumo's flags per driver: ES 2.0 by default, ES 1.1 asked for.
class SubsetLooksTest : public EndToEndGame, public ::testing::WithParamInterface<const char*>
{
protected:
    // A pane of the model's material stands in front of a red cube and
    // reaches past it to the right, over the background.
    void PlayPaneOverCube(const std::string& head, const std::string& paneModel)
    {
        ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + head + "mesh name=Pane box=3,1,0.1\n"
                                     "model name=Solid mesh=Cube material=Red\n" + paneModel + kSceneHead +
                                     "object name=Solid model=Solid at=0,0,0\n"
                                     "object name=Pane model=Pane at=1.5,0,1\n", 5, GetParam()));
    }
    void ExpectPaneBlended(uint32_t front, int alpha)
    {
        const uint32_t overRed = ColorAt({0.25f, 0.0f, 1.0f});
        const uint32_t overBackground = ColorAt({2.5f, 0.0f, 1.0f});
        EXPECT_TRUE(IsBlend(overRed, front, kRed, alpha)) << Hex(overRed);
        EXPECT_TRUE(IsBlend(overBackground, front, kBackground, alpha)) << Hex(overBackground);
        EXPECT_TRUE(Near(ColorAt({-0.3f, 0.3f, 0.5f}), kRed)) << "the cube beside the pane";
    }
};

// The pane's material is opaque: only the instance's opacity, which a
// script halves, makes it blend. Drawn among the opaque objects it would
// hide the cube.
TEST_P(SubsetLooksTest, AMeshAScriptMakesHalfTransparentShowsWhatLiesBehindIt)
{
    AddModel("Fade", OnSecondFrame("Fade", "shape.setMeshOpacity ( hObject, 0.5 )\n"
                                           "log.message ( \"opacity \", shape.getMeshOpacity ( hObject ) * 255 )"));
    ASSERT_NO_FATAL_FAILURE(PlayPaneOverCube("", "model name=Pane mesh=Pane material=Blue ai=Fade\n"));
    const std::string log = LogText();
    const size_t at = log.find("opacity ");
    ASSERT_NE(at, std::string::npos) << log;
    const int alpha = int(std::lround(std::atof(log.c_str() + at + 8)));
    EXPECT_NEAR(alpha, 128, 1);
    ExpectPaneBlended(kBlue, alpha);
}

// The material is opaque by its own opacity; its texture's alpha (128)
// blends it.
TEST_P(SubsetLooksTest, AMaterialWithAnAlphaTextureBlends)
{
    ASSERT_NO_FATAL_FAILURE(
        PlayPaneOverCube("texture name=HalfBlue color=0000FF80\n"
                         "material name=Tinted diffuse=FFFFFFFF ambient=FFFFFFFF texture=HalfBlue\n",
                         "model name=Pane mesh=Pane material=Tinted\n"));
    ExpectPaneBlended(kBlue, 128);
}

// A script gives every vertex of a white cube's subset one colour: the
// cube shows that colour, and the grey one beside it stays grey. Vertex
// colours are light baked into the vertices, drawn at twice their value on
// both drivers: the script writes half the colour looked for.
TEST_P(SubsetLooksTest, ASubsetWhoseVertexColoursAScriptSetIsDrawnInThem)
{
    AddModel("Paint", OnSecondFrame("Paint", "shape.createMeshSubsetVertexColorBuffer ( hObject, 0 )\n"
                                             "shape.lockMeshSubsetVertexColorBuffer ( hObject, 0, shape.kLockModeWrite )\n"
                                             "for v = 0, 63 do\n"
                                             "    shape.setMeshSubsetVertexColor ( hObject, 0, v, 16, 96, 32, 255 )\n"
                                             "end\n"
                                             "shape.unlockMeshSubsetVertexColorBuffer ( hObject, 0 )"));
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) +
                                 "material name=White diffuse=FFFFFFFF ambient=FFFFFFFF vertexcolors\n"
                                 "model name=Painted mesh=Cube material=White ai=Paint\n"
                                 "model name=Plain mesh=Cube material=Grey\n" + kSceneHead +
                                 "object name=Painted model=Painted at=-1,0,0\n"
                                 "object name=Plain model=Plain at=1,0,0\n", 5, GetParam()));
    const uint32_t painted = ColorAt({-1.0f, 0.0f, 0.5f});
    EXPECT_TRUE(Near(painted, 0x20C040FF)) << Hex(painted);
    EXPECT_TRUE(Near(ColorAt({1.0f, 0.0f, 0.5f}), 0x808080FF)) << Hex(ColorAt({1.0f, 0.0f, 0.5f}));
}

// A script overrides the opaque pane's opacity: value 0.25 at weight 0.5
// over the material's own 1 gives 0.5 x 0.25 + 0.5 x 1 = 0.625, and the
// pane goes to the blended objects.
TEST_P(SubsetLooksTest, ASubsetWhoseOpacityAScriptOverridesBlendsAtThatOpacity)
{
    AddModel("Veil", OnSecondFrame("Veil", "shape.overrideMeshSubsetMaterialOpacity ( hObject, 0, 0.25, 0.5 )"));
    ASSERT_NO_FATAL_FAILURE(PlayPaneOverCube("", "model name=Pane mesh=Pane material=Blue ai=Veil\n"));
    ExpectPaneBlended(kBlue, int(0.625f * 255.0f));
}

// Colours and maps a script overrides are drawn: the blue cube's ambient
// colour moved half way (weight 127 of 255, each byte c + (o - c) x 127 /
// 255) toward green, and the blue-textured cube's texture replaced by a
// green one. An unlit material shows its ambient colour.
TEST_P(SubsetLooksTest, ColoursAndTexturesAScriptOverridesAreDrawn)
{
    AddModel("Tint", OnSecondFrame("Tint", "shape.overrideMeshSubsetMaterialAmbient ( hObject, 0, 0, 1, 0, 0.5 )"));
    AddModel("Swap", OnSecondFrame("Swap", "shape.overrideMeshSubsetMaterialEffectMap0 ( hObject, 0, \"Green\", "
                                           "shape.kMapTypeTexture )"));
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) +
                                 "texture name=Plain color=0000FFFF\n"
                                 "texture name=Green color=00FF00FF\n"
                                 "material name=Textured diffuse=FFFFFFFF ambient=FFFFFFFF texture=Plain\n"
                                 "model name=Tinted mesh=Cube material=Blue ai=Tint\n"
                                 "model name=Swapped mesh=Cube material=Textured ai=Swap\n" + kSceneHead +
                                 "object name=Tinted model=Tinted at=-1,0,0\n"
                                 "object name=Swapped model=Swapped at=1,0,0\n", 5, GetParam()));
    uint32_t tinted = 0xFF;
    for (int i = 0; i < 3; ++i)
    {
        const int blue = Channel(kBlue, i), green = Channel(0x00FF00FF, i);
        tinted |= uint32_t(blue + (green - blue) * 127 / 255) << (24 - 8 * i);
    }
    EXPECT_TRUE(Near(ColorAt({-1.0f, 0.0f, 0.5f}), tinted)) << Hex(ColorAt({-1.0f, 0.0f, 0.5f})) << " for "
                                                            << Hex(tinted);
    EXPECT_TRUE(Near(ColorAt({1.0f, 0.0f, 0.5f}), 0x00FF00FF)) << Hex(ColorAt({1.0f, 0.0f, 0.5f}));
}

// Two cubes in one place: of equal depths the one drawn last shows. The
// blue one comes second in the scene and so is drawn last, until a script
// makes it an occluder, which is drawn before every other opaque subset.
TEST_P(SubsetLooksTest, AnOccluderIsDrawnBeforeTheOtherOpaqueSubsets)
{
    const std::string scene = std::string(kGameHead) + "model name=First mesh=Cube material=Red\n"
                              "model name=Second mesh=Cube material=Blue ai=Occlude\n" + kSceneHead +
                              "object name=First model=First at=0,0,0\n"
                              "object name=Second model=Second at=0,0,0\n";
    AddModel("Occlude", OnSecondFrame("Occlude", "log.message ( \"as it is\" )"));
    ASSERT_NO_FATAL_FAILURE(Play(scene, 5, GetParam()));
    EXPECT_TRUE(Near(ColorAt({0.0f, 0.0f, 0.5f}), kBlue)) << Hex(ColorAt({0.0f, 0.0f, 0.5f}));
    AddModel("Occlude",
             OnSecondFrame("Occlude", "shape.setMeshOption ( hObject, shape.kMeshOptionDynamicOccluder, true )"));
    ASSERT_NO_FATAL_FAILURE(Play(scene, 5, GetParam()));
    EXPECT_TRUE(Near(ColorAt({0.0f, 0.0f, 0.5f}), kRed)) << Hex(ColorAt({0.0f, 0.0f, 0.5f}));
}

// Soft particles, asked for by the game and drawn into an offscreen frame
// whose depth the particles read: yellow sparks just in front of a grey wall
// fade into it (each one's alpha scaled by its distance to the wall over the
// system's soft distance; the fountain's sparks lie on one another), while
// sparks standing free are drawn whole. The fixed pipeline of ES 1.1
// cannot compare depths: both are whole there.
TEST_P(SubsetLooksTest, SoftParticlesFadeWhereTheyMeetAWallAndNotWhereTheyStandFree)
{
    const float wallFront = 0.05f, nearZ = 0.075f, softDistance = 0.5f;
    AddModel("Count", OnSecondFrame("Count", "log.message ( \"sparks \", "
                                             "sfx.getParticleEmitterAliveParticleCountAt ( hObject, 0 ) )"));
    AddModel("Player", "function Player.onInit ( )\n"
                       "    application.setOption ( application.kOptionUseSoftParticles, 1 )\n"
                       "    application.setOption ( application.kOptionOffscreenRenderingBlitToScreen, 1 )\n"
                       "    application.setOption ( application.kOptionUseOffscreenRendering, 1 )\n"
                       "    user.setScene ( this.getUser ( ), \"Frame\" )\n"
                       "end\n");
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + "mesh name=Wall box=8,8," + Number(2 * wallFront) + "\n"
                                 "particles name=Spark color=FFFF00FF size=0.6\n"
                                 "model name=Wall mesh=Wall material=Grey\n"
                                 "model name=Fountain particles=Spark ai=Count\n" + kSceneHead +
                                 "object name=Wall model=Wall at=0,0,0\n"
                                 "object name=Near model=Fountain at=-1.5,0," + Number(nearZ) + "\n"
                                 "object name=Free model=Fountain at=1.5,0,3\n", 6, GetParam()));
    const std::string log = LogText();
    const size_t at = log.find("sparks ");
    ASSERT_NE(at, std::string::npos) << log;
    const int sparks = std::atoi(log.c_str() + at + 7);
    ASSERT_GT(sparks, 0);
    const bool soft = std::string(GetParam()).empty();
    const float each = soft ? (nearZ - wallFront) / softDistance : 1.0f;
    const int alpha = int(255.0f * (1.0f - std::pow(1.0f - each, float(sparks))));
    const uint32_t yellow = 0xFFFF00FF, grey = 0x808080FF;
    const uint32_t nearSpark = ColorAt({-1.5f, 0.0f, nearZ}), freeSpark = ColorAt({1.5f, 0.0f, 3.0f});
    EXPECT_TRUE(IsBlend(nearSpark, yellow, grey, alpha)) << Hex(nearSpark) << " at alpha " << alpha;
    EXPECT_TRUE(Near(freeSpark, yellow)) << Hex(freeSpark);
    EXPECT_TRUE(Near(ColorAt({0.0f, 2.5f, wallFront}), grey)) << "the wall";
}

// Soft particles of a default launch: the window path draws the frame
// into a framebuffer of its own once they are asked for, and reads its
// depth there. Yellow sparks (16 on one another) stand on a grey floor seen
// steeply from above, where a row of the view crosses little depth: just
// above where they meet it they fade, while their top, beyond the floor's
// far edge, and a twin floating above the floor are whole; sparks 0.01 in
// front of a wall fade all over. Which rows the floor hides comes from the
// same scene with the option off. ES 1.1 draws them whole, as before.
TEST_P(SubsetLooksTest, SoftParticlesOfADefaultLaunchFadeWhereTheyMeetAFloorAndAWall)
{
    const bool soft = std::string(GetParam()).empty();
    const uint32_t yellow = 0xFFFF00FF, grey = 0x808080FF;
    auto play = [&](int option, const std::string& scene) {
        AddModel("Player", "function Player.onInit ( )\n"
                           "    application.setOption ( application.kOptionUseSoftParticles, " +
                               std::to_string(option) + " )\n"
                               "    user.setScene ( this.getUser ( ), \"Frame\" )\n"
                               "end\n");
        Play(std::string(kGameHead) + "particles name=Spark color=FFFF00FF size=0.6\n"
                                      "model name=Fountain particles=Spark\n" + scene, 6, GetParam());
    };
    // The grey's share of the spark colour, by the blue channel.
    auto coverage = [&](uint32_t color) { return (128 - Channel(color, 2)) / 128.0f; };
    // The sparks stand 0.9 to either side of the view's middle, some 22
    // pixels wide each way.
    const int standing = kWidth * 3 / 10, floating = kWidth * 7 / 10;
    const std::string floor = "mesh name=Floor box=4,0.2,2\n"
                              "model name=Floor mesh=Floor material=Grey\n"
                              "scene name=Frame\n"
                              "camera name=Eye at=0,4,0 aim=0,-0.985,-0.174 active\n"
                              "object name=Floor model=Floor at=0,-0.1,0.194\n"
                              "object name=Standing model=Fountain at=-0.9,0.02,-0.706\n"
                              "object name=Free model=Fountain at=0.9,0.5,-0.706\n";
    ASSERT_NO_FATAL_FAILURE(play(0, floor));
    int top = -1, bottom = -1;
    for (int row = 0; row < kHeight; ++row)
    {
        if (PixelAt(standing, row) == yellow)
            bottom = row, top = top < 0 ? row : top;
    }
    ASSERT_GT(bottom - top, 8) << "the sparks over the floor";
    ASSERT_TRUE(Near(PixelAt(standing, bottom + 1), grey)) << "the floor hides the rest";

    ASSERT_NO_FATAL_FAILURE(play(1, floor));
    for (int row : {bottom, bottom - 1})
    {
        const uint32_t color = PixelAt(standing, row);
        if (soft)
            EXPECT_LE(coverage(color), 1.0f / 3.0f) << Hex(color) << " at row " << row;
        else
            EXPECT_EQ(color, yellow) << Hex(color) << " at row " << row;
    }
    for (int row = top; row < top + 3; ++row)
        EXPECT_EQ(PixelAt(standing, row), yellow) << Hex(PixelAt(standing, row)) << " at row " << row;
    EXPECT_EQ(PixelAt(floating, (top + bottom) / 2), yellow) << Hex(PixelAt(floating, (top + bottom) / 2));

    const float wallFront = 0.05f;
    ASSERT_NO_FATAL_FAILURE(play(1, "mesh name=Wall box=8,8," + Number(2 * wallFront) + "\n"
                                    "model name=Wall mesh=Wall material=Grey\n" + kSceneHead +
                                    "object name=Wall model=Wall at=0,0,0\n"
                                    "object name=Near model=Fountain at=0,0," + Number(wallFront + 0.01f) + "\n"));
    const uint32_t atWall = ColorAt({0.0f, 0.0f, wallFront});
    if (soft)
    {
        EXPECT_GT(coverage(atWall), 0.0f) << Hex(atWall);
        EXPECT_LE(coverage(atWall), 1.0f / 3.0f) << Hex(atWall);
    }
    else
        EXPECT_EQ(atWall, yellow) << Hex(atWall);
    EXPECT_TRUE(Near(ColorAt({0.0f, 2.5f, wallFront}), grey)) << "the wall";
}

INSTANTIATE_TEST_SUITE_P(Drivers, SubsetLooksTest, ::testing::Values("", "--gles1"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(*info.param ? "ES1" : "ES2");
                         });

} // namespace
