// The frame as a player sees it: small games built by lumo-demo-builder and
// played by lumo headless, whose screenshot is read at the pixels where the
// scene's own numbers put things after the scripts have run: the camera's
// place and field of view, the objects' places and sizes, the script's moves.
#include "EndToEndGame.h"

namespace {

using namespace EndToEnd;

using FrameTest = EndToEndGame;

TEST_F(FrameTest, AnObjectAScriptMovesAndTurnsIsDrawnWhereTheScriptPutIt)
{
    // A bar lying along x, 2.4 long; the script stands it up (90 degrees
    // about z) and moves it up and to the right.
    const Point to = {1.5f, 0.5f, 0.0f};
    AddModel("Placer", OnSecondFrame("Placer", "object.setTranslation ( hObject, " + Number(to.x) + ", " +
                                                   Number(to.y) + ", 0, object.kGlobalSpace )\n"
                                                   "object.setRotation ( hObject, 0, 0, 90, object.kGlobalSpace )"));
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + "mesh name=Bar box=2.4,0.4,0.4\n"
                                 "model name=Bar mesh=Bar material=Red ai=Placer\n" + kSceneHead +
                                 "object name=Bar model=Bar at=0,0,0\n", 6));
    EXPECT_TRUE(Near(ColorAt(to), kRed)) << Hex(ColorAt(to));
    // Standing: it reaches 1.2 above and below its centre, and no longer
    // 1.2 to its sides.
    EXPECT_TRUE(Near(ColorAt({to.x, to.y + 1.0f, 0.0f}), kRed)) << "turned";
    EXPECT_TRUE(Near(ColorAt({to.x, to.y - 1.0f, 0.0f}), kRed)) << "turned";
    EXPECT_TRUE(Near(ColorAt({to.x + 1.0f, to.y, 0.0f}), kBackground)) << "turned";
    EXPECT_TRUE(Near(ColorAt({0.0f, 0.0f, 0.0f}), kBackground)) << "moved off the scene's place";
}

TEST_F(FrameTest, AParentsMoveCarriesItsChild)
{
    const Point to = {-1.5f, -0.5f, 0.0f};
    AddModel("Placer", OnSecondFrame("Placer", "object.setTranslation ( hObject, " + Number(to.x) + ", " +
                                                   Number(to.y) + ", 0, object.kGlobalSpace )"));
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + "model name=Carrier mesh=Cube material=Red ai=Placer\n"
                                 "model name=Rider mesh=Cube material=Blue\n" + kSceneHead +
                                 "object name=Carrier model=Carrier at=0,0,0\n"
                                 "object name=Rider model=Rider at=0,1.5,0 parent=Carrier\n", 6));
    EXPECT_TRUE(Near(ColorAt(to), kRed)) << Hex(ColorAt(to));
    const Point rider = {to.x, to.y + 1.5f, 0.0f};
    EXPECT_TRUE(Near(ColorAt(rider), kBlue)) << Hex(ColorAt(rider));
    EXPECT_TRUE(Near(ColorAt({0.0f, 1.5f, 0.0f}), kBackground)) << "the child left its place with its parent";
}

TEST_F(FrameTest, AnObjectAScriptHidesIsNotDrawn)
{
    AddModel("Hider", OnSecondFrame("Hider", "object.setVisible ( hObject, false )"));
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + "model name=Shown mesh=Cube material=Red\n"
                                 "model name=Hidden mesh=Cube material=Blue ai=Hider\n" + kSceneHead +
                                 "object name=Shown model=Shown at=-1.5,0,0\n"
                                 "object name=Hidden model=Hidden at=1.5,0,0\n", 6));
    EXPECT_TRUE(Near(ColorAt({-1.5f, 0.0f, 0.0f}), kRed));
    EXPECT_TRUE(Near(ColorAt({1.5f, 0.0f, 0.0f}), kBackground)) << Hex(ColorAt({1.5f, 0.0f, 0.0f}));
}

// A game that quit itself left a black screenshot: the frame of the quit
// cleared the view for a game that no longer drew.
TEST_F(FrameTest, AGameThatQuitsItselfLeavesItsLastFrameOnTheScreen)
{
    AddModel("Quitter", OnSecondFrame("Quitter", "application.quit ( )"));
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + "model name=Shown mesh=Cube material=Red ai=Quitter\n" +
                                 kSceneHead + "object name=Shown model=Shown at=0,0,0\n", 20));
    EXPECT_TRUE(Near(ColorAt({0.0f, 0.0f, 0.0f}), kRed)) << Hex(ColorAt({0.0f, 0.0f, 0.0f}));
    EXPECT_TRUE(Near(ColorAt({2.0f, 0.0f, 0.0f}), kBackground)) << Hex(ColorAt({2.0f, 0.0f, 0.0f}));
    EXPECT_EQ(m_output.find("over 20 frames"), std::string::npos) << "the game ended the run: " << m_output;
}

TEST_F(FrameTest, AParticleSystemAndATrailOfTheSceneAreDrawn)
{
    // The particles stay on their emitter; the trail's object sweeps from
    // x = 0 to 2, a step a frame, laying an upright ribbon 1 tall.
    const Point emitter = {-2.0f, 1.0f, 0.0f};
    const float start = 0.0f, step = 0.1f;
    const int steps = 20;
    AddModel("Sweeper", "--@ variable frames number 0\n"
                        "--@ state Sweeping initial\n"
                        "function Sweeper.Sweeping_onLoop ( )\n"
                        "    this.frames ( this.frames ( ) + 1 )\n"
                        "    if this.frames ( ) <= " + std::to_string(steps) + " then\n"
                        "        object.translate ( this.getObject ( ), " + Number(step) + ", 0, 0, object.kGlobalSpace )\n"
                        "    end\n"
                        "end\n");
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + "particles name=Spark color=FFFF00FF size=0.4\n"
                                 "trail name=Ribbon color=00FFFFFF width=1 life=600\n"
                                 "model name=Fountain particles=Spark\n"
                                 "model name=Sweeper trail=Ribbon ai=Sweeper\n" + kSceneHead +
                                 "object name=Fountain model=Fountain at=" + Number(emitter.x) + "," +
                                 Number(emitter.y) + ",0\n"
                                 "object name=Sweeper model=Sweeper at=" + Number(start) + ",-1,0\n",
                                 steps + 6));
    EXPECT_TRUE(AnythingDrawnBetween({emitter.x - 0.3f, emitter.y - 0.3f, 0.0f}, {emitter.x + 0.3f, emitter.y + 0.3f, 0.0f}))
        << "no particle on the emitter";
    const float end = start + step * steps;
    EXPECT_TRUE(AnythingDrawnBetween({start + 0.3f, -1.3f, 0.0f}, {end - 0.3f, -0.7f, 0.0f})) << "no trail behind the sweeper";
    // Nothing where no effect went.
    EXPECT_FALSE(AnythingDrawnBetween({start + 0.3f, 0.5f, 0.0f}, {end - 0.3f, 1.5f, 0.0f}));
}

TEST_F(FrameTest, AnObjectInASectorTheCameraDoesNotSeeIsNotDrawn)
{
    // A floor under everything reaches the camera, so that it stands in a
    // sector; the camera's sector does not see the one of the left cube.
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + "mesh name=Floor box=32,0.25,32\n"
                                 "model name=Floor mesh=Floor material=Grey\n"
                                 "model name=Left mesh=Cube material=Blue\n"
                                 "model name=Right mesh=Cube material=Red\n" + kSceneHead +
                                 "object name=Floor model=Floor at=0,-3,0\n"
                                 "object name=Left model=Left at=-2,0,-2\n"
                                 "object name=Right model=Right at=2,0,-2\n"
                                 "sectors min=4,4,4\n"
                                 "unseen from=Eye hidden=Left\n", 4));
    EXPECT_TRUE(Near(ColorAt({2.0f, 0.0f, -1.5f}), kRed)) << Hex(ColorAt({2.0f, 0.0f, -1.5f}));
    EXPECT_TRUE(Near(ColorAt({-2.0f, 0.0f, -1.5f}), kBackground)) << Hex(ColorAt({-2.0f, 0.0f, -1.5f}));
    EXPECT_FALSE(Near(ColorAt({0.0f, -3.0f, -5.0f}), kBackground)) << "the floor, in a sector the camera sees";
}

TEST_F(FrameTest, TheDemoShowsWhatItsScriptsMove)
{
    // Demo/Game.txt: the camera at (0, 2, 10), the crates at x = -2.5 and
    // 2.5 turning 4 degrees a frame, the buoy at (0, 0.5, -2) bobbing.
    m_eye = {0.0f, 2.0f, 10.0f};
    ASSERT_NO_FATAL_FAILURE(RunLumo(BuiltDemoFolder(), 1));
    const std::vector<uint8_t> first = m_pixels;
    ASSERT_NO_FATAL_FAILURE(RunLumo(BuiltDemoFolder(), 120));
    auto changedBetween = [&](const Point& a, const Point& b) {
        int c0 = 0, r0 = 0, c1 = 0, r1 = 0;
        Project(a, c0, r0);
        Project(b, c1, r1);
        int changed = 0;
        for (int row = std::min(r0, r1); row <= std::max(r0, r1); ++row)
            for (int column = std::min(c0, c1); column <= std::max(c0, c1); ++column)
                for (int channel = 0; channel < 3; ++channel)
                {
                    const size_t at = (size_t(row) * kWidth + size_t(column)) * 3 + size_t(channel);
                    changed += std::abs(int(m_pixels[at]) - int(first[at])) > kTolerance ? 1 : 0;
                }
        return changed;
    };
    for (float x : {-2.5f, 2.5f})
        EXPECT_GT(changedBetween({x - 0.8f, -0.5f, 0.0f}, {x + 0.8f, 0.5f, 0.0f}), 0) << "the crate at " << x << " turned";
    EXPECT_GT(changedBetween({-0.6f, 0.0f, -2.0f}, {0.6f, 1.5f, -2.0f}), 0) << "the buoy bobbed";
    // The sky above the scene stays as it was.
    EXPECT_EQ(changedBetween({-5.0f, 4.0f, 0.0f}, {5.0f, 5.0f, 0.0f}), 0);
}

TEST_F(FrameTest, TheBenchmarkGameDrawsItsMoversInView)
{
    int status = 0;
    const std::string built = CommandOracle::Run("'" LUMO_DEMO_BUILDER "' --source '" LUMO_DEMO_SOURCE_DIR
                                                 "' --content '" + m_folder + "/Content' --pack '" + m_folder +
                                                     "/Game/LumoMain.kvk' --luac '" LUMO_LUAC "' --benchmark 100 2>&1",
                                                 &status);
    ASSERT_EQ(status, 0) << built;
    ASSERT_NO_FATAL_FAILURE(RunLumo(m_folder + "/Game", 3));
    // The camera looks at the middle of the grid: the movers show in the
    // middle of the view, each in a place of its own. One mover covers
    // about 16 pixels here, so movers stacked in one place would cover
    // fewer than the bound.
    const int kOneMoverPixels = 16;
    int drawn = 0;
    for (int row = kHeight / 4; row < kHeight * 3 / 4; ++row)
        for (int column = kWidth / 4; column < kWidth * 3 / 4; ++column)
            drawn += Near(PixelAt(column, row), kBackground) ? 0 : 1;
    EXPECT_GT(drawn, 6 * kOneMoverPixels) << "too few movers in view";
}

} // namespace
