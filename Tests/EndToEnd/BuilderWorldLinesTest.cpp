// What Game.txt's world lines make, as a player meets it: a terrain from the
// author's height-map picture (its heights as scripts ask them, its relief
// in the screenshot) and a particle system's lifetime (how far its
// particles get), each a game built by lumo-demo-builder and played by lumo.
#include "EndToEndGame.h"

namespace {

using namespace EndToEnd;

using BuilderWorldLinesTest = EndToEndGame;

// The picture: 129 x 129 pixels of level 20, a block of white (columns 80
// to 112, rows 16 to 48) and a black pit (columns 19 to 23, rows 99 to
// 103). Over 256 metres, a pixel is 2 metres; from -2 (black) to 23.5
// (white) a level is 0.1 metre, so level 20 stands at 0.
const char* const kHeightPicture =
    "from PIL import Image\n"
    "import sys\n"
    "im = Image.new('L', (129, 129), 20)\n"
    "for y in range(129):\n"
    "    for x in range(129):\n"
    "        if 80 <= x <= 112 and 16 <= y <= 48: im.putpixel((x, y), 255)\n"
    "        if 19 <= x <= 23 and 99 <= y <= 103: im.putpixel((x, y), 0)\n"
    "extra = {'quality': 95} if sys.argv[1].endswith('.jpg') else {}\n"
    "im.convert(sys.argv[2]).save(sys.argv[1], **extra)\n";

// A player that logs the terrain's height at the points (a Lua list of
// {x, z} pairs) on its second frame.
std::string AskingPlayer(const std::string& points)
{
    return CountingPlayer("", "    if this.frames ( ) == 2 then\n"
                              "        local hScene = user.getScene ( this.getUser ( ) )\n"
                              "        for _, p in ipairs ( { " + points + " } ) do\n"
                              "            log.message ( \"height at \", p[1], \",\", p[2], \": \",\n"
                              "                          scene.getTerrainHeight ( hScene, p[1], p[2] ) )\n"
                              "        end\n"
                              "    end\n");
}

struct HeightAt
{
    const char* point; // "x,z"
    float height;
};

void ExpectLoggedHeights(const std::string& log, const std::vector<HeightAt>& heights, float tolerance)
{
    for (const HeightAt& h : heights)
    {
        const std::string line = std::string("height at ") + h.point + ": ";
        const size_t at = log.find(line);
        ASSERT_NE(at, std::string::npos) << log;
        EXPECT_NEAR(std::atof(log.c_str() + at + line.size()), h.height, tolerance) << line << "\n" << log;
    }
}

TEST_F(BuilderWorldLinesTest, ATerrainFromAHeightMapAnswersThePicturesHeightsAndShowsItsRelief)
{
    const struct
    {
        const char* file;
        const char* mode;
    } pictures[] = {{"Hills.png", "L"}, {"Hills.tga", "RGB"}, {"Hills.jpg", "RGB"}};
    for (const auto& picture : pictures)
    {
        SCOPED_TRACE(picture.file);
        ASSERT_NO_FATAL_FAILURE(RunPython(m_folder, kHeightPicture, "'" + m_folder + "/Source/" + picture.file + "' " +
                                                                        picture.mode));
        // Points that only the picture's orientation (its columns along +x,
        // its top row at z = 0) tells apart.
        AddModel("Player", AskingPlayer("{ 192, 64 }, { 192, 192 }, { 64, 64 }, { 42, 202 }"));
        std::remove((m_folder + "/data/Documents/LumoClient.log").c_str());
        // The camera stands 5 above the ground, 154 in front of the block.
        m_eye = {192.0f, 5.0f, 250.0f};
        ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + "scene name=Frame\n"
                                     "camera name=Eye at=192,5,250 active\n"
                                     "terrain heightmap=" + picture.file + " side=256 low=-2 high=23.5\n",
                                     4));
        // JPEG keeps levels to within a few steps.
        const float tolerance = std::string(picture.file).find(".jpg") != std::string::npos ? 0.6f : 0.011f;
        ExpectLoggedHeights(LogText(), {{"192,64", 23.5f}, {"192,192", 0.0f}, {"64,64", 0.0f}, {"42,202", -2.0f}},
                            tolerance);
        // The block's face rises above the ground's horizon; above its top
        // only the background shows.
        EXPECT_FALSE(Near(ColorAt({192.0f, 15.0f, 96.0f}), kBackground)) << Hex(ColorAt({192.0f, 15.0f, 96.0f}));
        EXPECT_TRUE(Near(ColorAt({192.0f, 32.0f, 96.0f}), kBackground)) << Hex(ColorAt({192.0f, 32.0f, 96.0f}));
        EXPECT_TRUE(Near(ColorAt({140.0f, 15.0f, 96.0f}), kBackground)) << Hex(ColorAt({140.0f, 15.0f, 96.0f}));
    }
}

// A colour counts by its brightness, and alpha not at all, whatever the
// picture's format: a red PNG stood at 12.6 metres where the same red in a
// TGA stood at 5.4, and a transparent PNG lay flat at 0.
TEST_F(BuilderWorldLinesTest, AColourPictureStandsAtItsBrightnessInEveryFormat)
{
    const struct
    {
        const char* file;
        const char* mode;
        const char* color;
        float tolerance;
    } pictures[] = {{"Red.png", "RGB", "(255, 0, 0)", 0.011f},
                    {"Clear.png", "RGBA", "(255, 0, 0, 0)", 0.011f},
                    {"Clear.tga", "RGBA", "(255, 0, 0, 0)", 0.011f},
                    {"Red.jpg", "RGB", "(255, 0, 0)", 0.2f}};
    for (const auto& picture : pictures)
    {
        SCOPED_TRACE(picture.file);
        ASSERT_NO_FATAL_FAILURE(RunPython(m_folder,
                                          std::string("from PIL import Image\nimport sys\n"
                                                      "Image.new(sys.argv[2], (129, 129), ") +
                                              picture.color + ").save(sys.argv[1])\n",
                                          "'" + m_folder + "/Source/" + picture.file + "' " + picture.mode));
        AddModel("Player", AskingPlayer("{ 64, 64 }"));
        std::remove((m_folder + "/data/Documents/LumoClient.log").c_str());
        ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + kSceneHead + "terrain heightmap=" + picture.file +
                                         " side=128 high=25.5\n",
                                     4));
        // Red's brightness is 0.2126 of white's: level 54 of 255.
        ExpectLoggedHeights(LogText(), {{"64,64", 5.4f}}, picture.tolerance);
    }
}

// A picture of 257 pixels makes two chunks a side, which share its middle
// column and row: each pixel stays where it lies, on both sides of them.
TEST_F(BuilderWorldLinesTest, AHeightMapOfTwoChunksASideKeepsEachPixelWhereItLies)
{
    ASSERT_NO_FATAL_FAILURE(RunPython(m_folder,
                                      "from PIL import Image\nimport sys\n"
                                      "im = Image.new('L', (257, 257), 20)\n"
                                      "for y in range(257):\n"
                                      "    for x in range(257):\n"
                                      "        if x >= 160 and y <= 96: im.putpixel((x, y), 255)\n"
                                      "        if x == 128 and 100 <= y <= 156: im.putpixel((x, y), 0)\n"
                                      "im.save(sys.argv[1])\n",
                                      "'" + m_folder + "/Source/Two.png'"));
    AddModel("Player", AskingPlayer("{ 200, 50 }, { 50, 200 }, { 200, 200 }, { 128, 128 }, { 129, 128 }, { 50, 50 }"));
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + kSceneHead +
                                     "terrain heightmap=Two.png side=256 low=-2 high=23.5\n",
                                 4));
    const std::string log = LogText();
    ExpectLoggedHeights(log, {{"200,50", 23.5f}, {"50,200", 0.0f}, {"200,200", 0.0f}, {"128,128", -2.0f},
                              {"129,128", 0.0f}, {"50,50", 0.0f}},
                        0.011f);
    EXPECT_TRUE(LogHas(log, "Terrain loaded (4 chunks")) << log;
}

// Particles leave their emitter at about 1 metre a second (speed 32 of 255,
// which is 8 metres a second). Once two seconds of the game have passed,
// the farthest one is logged: particles that live half a second stay
// within about half a metre, and the default lifetime (the longest) lets
// them fly on.
TEST_F(BuilderWorldLinesTest, AParticleSystemsLifetimeBoundsHowFarItsParticlesGet)
{
    const std::string watcher =
        "--@ state Watching initial\n"
        "function Watcher.Watching_onLoop ( )\n"
        "    if application.getTotalFrameTime ( ) < 2 then return end\n"
        "    local hObject = this.getObject ( )\n"
        "    local n = sfx.getParticleEmitterAliveParticleCountAt ( hObject, 0 )\n"
        "    local farthest = 0\n"
        "    for i = 0, n - 1 do\n"
        "        local x, y, z = sfx.getParticleEmitterAliveParticlePositionAt ( hObject, 0, i )\n"
        "        farthest = math.max ( farthest, math.sqrt ( x * x + y * y + z * z ) )\n"
        "    end\n"
        "    log.message ( \"Watcher: \", n, \" particles, farthest \", farthest, \" after a step of \",\n"
        "                  application.getLastFrameTime ( ) )\n"
        "    application.quit ( )\n"
        "end\n";
    const struct
    {
        const char* life;
        bool nearby;
    } cases[] = {{"", false}, {" life=0.5", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.life);
        AddModel("Watcher", watcher);
        std::remove((m_folder + "/data/Documents/LumoClient.log").c_str());
        ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + "particles name=Spark color=FFFF00FF size=0.2 speed=32" +
                                         c.life + "\nmodel name=Fountain particles=Spark ai=Watcher\n" + kSceneHead +
                                         "object name=Fountain model=Fountain at=0,0,0\n",
                                     1000000));
        const std::string log = LogText();
        int count = 0;
        float farthest = 0.0f, step = 0.0f;
        const size_t at = log.find("Watcher: ");
        ASSERT_NE(at, std::string::npos) << log;
        ASSERT_EQ(std::sscanf(log.c_str() + at, "Watcher: %d particles, farthest %f after a step of %f", &count,
                              &farthest, &step),
                  3)
            << log;
        EXPECT_GT(count, 0) << log;
        // A particle moves once more in the step that ages it past its life.
        if (c.nearby)
            EXPECT_LE(farthest, (0.5f + step) * 8.0f * 32.0f / 255.0f + 0.01f) << log;
        else
            EXPECT_GT(farthest, 1.5f) << log;
    }
}

} // namespace
