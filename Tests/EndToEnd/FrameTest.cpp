// The frame as a player sees it: small games written here as text, built by
// lumo-demo-builder and played by lumo headless, whose screenshot is read
// (PIL as the oracle) at the pixels where the scene's own numbers put things
// after the scripts have run: the camera's place and field of view, the
// objects' places and sizes, the script's moves.
#include "CommandOracle.h"

#include "EngineCore/HighLevel/Scene/SceneRenderSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The view: small, so that a run is quick; landscape like the shell's.
const int kWidth = 160, kHeight = 120;
// The default camera: it looks along -z with this half field of view
// (vertical, radians), and the scene's background colour.
const float kCameraHalfFieldOfView = 0.3839724f;
const float kCameraZ = 10.0f;
const uint32_t kBackground = Orrery::EngineCore::SceneRenderSettings().backgroundColor;
// What the driver's rounding may change in a channel.
const int kTolerance = 8;

struct Point
{
    float x, y, z;
};

// Every test game shares this head: a user model that enters the scene, a
// box mesh, flat colours (an unlit material shows its ambient colour) and a
// camera at (0, 0, kCameraZ) looking down -z.
const char* const kGameHead = "game name=Frame id=0x0F4A0001 user=Player\n"
                              "mesh name=Cube box=1,1,1\n"
                              "material name=Red diffuse=FF0000FF ambient=FF0000FF\n"
                              "material name=Blue diffuse=0000FFFF ambient=0000FFFF\n"
                              "material name=Grey diffuse=808080FF ambient=808080FF\n";
const char* const kSceneHead = "scene name=Frame\n"
                               "camera name=Eye at=0,0,10 active\n";
const char* const kPlayer = "function Player.onInit ( )\n"
                            "    user.setScene ( this.getUser ( ), \"Frame\" )\n"
                            "end\n";

// An AI model that counts its frames and, on frame 2, runs action on its
// object (hObject); frame counts are the game's, so the run's speed plays
// no part.
std::string OnSecondFrame(const std::string& model, const std::string& action)
{
    return "--@ variable frames number 0\n"
           "--@ state Acting initial\n"
           "function " + model + ".Acting_onLoop ( )\n"
           "    this.frames ( this.frames ( ) + 1 )\n"
           "    if this.frames ( ) == 2 then\n"
           "        local hObject = this.getObject ( )\n" +
           action + "\n    end\nend\n";
}

std::string Number(float value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%g", value);
    return text;
}

class FrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = CommandOracle::TemporaryPattern("lumo-frame");
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        ASSERT_EQ(std::system(("mkdir -p '" + m_folder + "/Source/AIModels'").c_str()), 0);
        AddModel("Player", kPlayer);
    }
    void TearDown() override { CommandOracle::RemoveTree(m_folder); }

    void AddModel(const std::string& name, const std::string& lua)
    {
        std::ofstream(m_folder + "/Source/AIModels/" + name + ".lua") << lua;
    }

    // Builds the game of the description, plays it headless for frames
    // frames and reads its screenshot.
    void Play(const std::string& description, int frames)
    {
        std::ofstream(m_folder + "/Source/Game.txt") << description;
        int status = 0;
        const std::string built =
            CommandOracle::Run("'" LUMO_DEMO_BUILDER "' --source '" + m_folder + "/Source' --content '" + m_folder +
                                   "/Content' --pack '" + m_folder + "/Game/LumoMain.kvk' --luac '" LUMO_LUAC "' 2>&1",
                               &status);
        ASSERT_EQ(status, 0) << built;
        RunLumo(m_folder + "/Game", frames);
    }

    void RunLumo(const std::string& game, int frames)
    {
        const std::string shot = m_folder + "/shot.tga";
        int status = 0;
        const std::string output = CommandOracle::Run(
            "env -u DISPLAY -u WAYLAND_DISPLAY LUMO_DATA_HOME='" + m_folder + "/data' '" LUMO_BINARY "' '" + game +
                "' --headless --size " + std::to_string(kWidth) + "x" + std::to_string(kHeight) + " --frames " +
                std::to_string(frames) + " --screenshot '" + shot + "' 2>&1",
            &status);
        ASSERT_EQ(status, 0) << output;
        m_pixels = ReadPixels(shot);
        ASSERT_EQ(m_pixels.size(), size_t(kWidth) * kHeight * 3) << "the screenshot cannot be read: " << output;
    }

    // Rows from the top, three bytes a pixel.
    std::vector<uint8_t> ReadPixels(const std::string& path) const
    {
        const std::string raw = m_folder + "/shot.rgb";
        CommandOracle::Run("/usr/bin/python3 -c \"import sys; from PIL import Image; "
                           "open(sys.argv[2], 'wb').write(Image.open(sys.argv[1]).convert('RGB').tobytes())\" '" +
                           path + "' '" + raw + "' 2>/dev/null");
        const std::string bytes = CommandOracle::ReadFile(raw);
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }

    // Where the camera at m_eye, looking down -z, shows a point, in pixels
    // from the top left.
    void Project(const Point& p, int& column, int& row) const
    {
        const float depth = m_eye.z - p.z;
        const float t = std::tan(kCameraHalfFieldOfView);
        const float x = (p.x - m_eye.x) / depth / t * (float(kHeight) / float(kWidth));
        const float y = (p.y - m_eye.y) / depth / t;
        column = int(std::floor((x + 1.0f) * 0.5f * kWidth));
        row = int(std::floor((1.0f - y) * 0.5f * kHeight));
    }

    uint32_t PixelAt(int column, int row) const
    {
        const size_t at = (size_t(row) * kWidth + size_t(column)) * 3;
        return uint32_t(m_pixels[at]) << 24 | uint32_t(m_pixels[at + 1]) << 16 | uint32_t(m_pixels[at + 2]) << 8 | 0xFF;
    }

    static bool Near(uint32_t a, uint32_t b)
    {
        for (int shift = 8; shift < 32; shift += 8)
        {
            if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > kTolerance)
                return false;
        }
        return true;
    }

    // The colour the camera shows at a point of the scene.
    uint32_t ColorAt(const Point& p) const
    {
        int column = 0, row = 0;
        Project(p, column, row);
        if (column < 0 || row < 0 || column >= kWidth || row >= kHeight)
            return 0;
        return PixelAt(column, row);
    }

    // Whether a pixel other than the background shows between two points
    // of the scene (at their depth).
    bool AnythingDrawnBetween(const Point& a, const Point& b) const
    {
        int c0 = 0, r0 = 0, c1 = 0, r1 = 0;
        Project(a, c0, r0);
        Project(b, c1, r1);
        for (int row = std::max(0, std::min(r0, r1)); row <= std::min(kHeight - 1, std::max(r0, r1)); ++row)
            for (int column = std::max(0, std::min(c0, c1)); column <= std::min(kWidth - 1, std::max(c0, c1)); ++column)
                if (!Near(PixelAt(column, row), kBackground))
                    return true;
        return false;
    }

    // The demo built beside lumo.
    static std::string BuiltDemoFolder()
    {
        const std::string binary = LUMO_BINARY;
        return binary.substr(0, binary.rfind('/')) + "/Demo";
    }

    std::string m_folder;
    std::vector<uint8_t> m_pixels;
    Point m_eye = {0.0f, 0.0f, kCameraZ};
};

const uint32_t kRed = 0xFF0000FF, kBlue = 0x0000FFFF;

std::string Hex(uint32_t color)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%08X", color);
    return text;
}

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
