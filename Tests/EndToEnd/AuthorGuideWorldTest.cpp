// The README guide's recipes for a 3D world, played as they are written
// there (the blocks marked "recipe="): a craft hovering over a terrain made
// from a height-map picture, which way is up, a minimap drawn by a second
// camera into a render map on the HUD, a split screen of two cameras' render
// maps of the author's size, and a pause that stops a sound with its scene.
#include <cstring>
#include <sstream>

#include "EndToEndGame.h"
#include "ReadmeBlocks.h"

namespace {

using namespace EndToEnd;

std::string Readme() { return CommandOracle::ReadFile(LUMO_DEMO_SOURCE_DIR "/../README.md"); }

// The number logged after text, or NaN.
float Logged(const std::string& log, const std::string& text)
{
    const size_t at = log.find(text);
    return at == std::string::npos ? NAN : float(std::atof(log.c_str() + at + text.size()));
}

using AuthorGuideWorldTest = EndToEndGame;

// The recipe's camera sees the craft over a hill's top and over a bowl's
// bottom. (Its camera looked level, and missed the craft wherever the
// middle of the picture was low.)
TEST_F(AuthorGuideWorldTest, TheTerrainRecipeHoversTheCraftOverTheHeightMapWithYUp)
{
    const std::string readme = Readme();
    const std::string game = RecipeText(readme, "terrain", "text");
    const std::string player = RecipeText(readme, "terrain", "lua", "Player");
    const std::string hover = RecipeText(readme, "terrain", "lua", "Hover");
    // The game line names the user's model Player: without it the recipe
    // did not build.
    ASSERT_FALSE(game.empty() || player.empty() || hover.empty()) << "the README's terrain recipe";
    float aimX = NAN, aimY = NAN, aimZ = NAN;
    const size_t aim = game.find("camera name=Eye at=64,28,110 aim=");
    ASSERT_NE(aim, std::string::npos) << game;
    ASSERT_EQ(std::sscanf(game.c_str() + aim, "camera name=Eye at=64,28,110 aim=%f,%f,%f", &aimX, &aimY, &aimZ), 3);
    ASSERT_EQ(aimX, 0.0f) << "the test's camera turns only up or down";
    m_eye = {64.0f, 28.0f, 110.0f};
    m_aim = {aimX, aimY, aimZ};
    AddModel("Hover", hover);
    // The recipe's player, which enters the scene, and a counting one's
    // frames without its own entering.
    const std::string counting =
        CountingPlayer("", "    if this.frames ( ) == 3 then\n"
                           "        local hScene = user.getScene ( this.getUser ( ) )\n"
                           "        local hCraft = scene.getTaggedObject ( hScene, \"Craft\" )\n"
                           "        local x, y, z = object.getTranslation ( hCraft, object.kGlobalSpace )\n"
                           "        log.message ( \"craft y: \", y )\n"
                           "        local gx, gy, gz = scene.getDynamicsGravity ( hScene )\n"
                           "        log.message ( \"gravity: \", gx, \" \", gy, \" \", gz )\n"
                           "        local nx, ny, nz = scene.getTerrainNormal ( hScene, 96, 64 )\n"
                           "        log.message ( \"normal x: \", nx, \" y: \", ny )\n"
                           "    end\n");
    AddModel("Player", player + counting.substr(std::strlen(kPlayer)));
    ASSERT_EQ(std::system(("mkdir -p '" + m_folder + "/Source/Art'").c_str()), 0);
    // 20 metres high at the middle of 128 metres and black at its foot, or
    // the other way round; the ground falls or rises 20 metres over 64
    // halfway down the +X side.
    const struct
    {
        const char* picture;
        const char* grey;
        float middle, slope;
        bool skyAbove;  // the bowl's far rim stands behind its craft
    } grounds[] = {
        {"a cone", "1 - d / 64", 20.0f, 20.0f, true},
        {"a bowl", "d / 64", 0.0f, -20.0f, false},
    };
    for (const auto& ground : grounds)
    {
        SCOPED_TRACE(ground.picture);
        ASSERT_NO_FATAL_FAILURE(RunPython(m_folder,
                                          std::string("from PIL import Image\nimport math, sys\n"
                                                      "im = Image.new('L', (129, 129))\n"
                                                      "for y in range(129):\n"
                                                      "    for x in range(129):\n"
                                                      "        d = math.hypot(x - 64, y - 64)\n"
                                                      "        im.putpixel((x, y), round(255 * min(1, max(0, ") +
                                              ground.grey + "))))\nim.save(sys.argv[1])\n",
                                          "'" + m_folder + "/Source/Art/Hills.png'"));
        ASSERT_NO_FATAL_FAILURE(Play(game, 5));
        const std::string log = LogText();
        const float craft = ground.middle + 1.5f;
        EXPECT_NEAR(Logged(log, "craft y: "), craft, 0.02f) << log;
        EXPECT_TRUE(LogHas(log, "gravity: 0 -9.81")) << log;
        float nx = NAN, ny = NAN;
        const size_t normal = log.find("normal x: ");
        ASSERT_NE(normal, std::string::npos) << log;
        ASSERT_EQ(std::sscanf(log.c_str() + normal, "normal x: %f y: %f", &nx, &ny), 2) << log;
        EXPECT_NEAR(nx, ground.slope / std::hypot(20.0f, 64.0f), 0.03f) << log;
        EXPECT_NEAR(ny, 64.0f / std::hypot(20.0f, 64.0f), 0.03f) << log;
        // The craft's front, in view; below it the ground, where a flat
        // ground would leave the background; above the hill, the background.
        EXPECT_TRUE(Near(ColorAt({64.0f, craft, 66.0f}), 0xFF8000FF)) << Hex(ColorAt({64.0f, craft, 66.0f}));
        EXPECT_FALSE(Near(ColorAt({64.0f, craft - 2.5f, 64.0f}), kBackground))
            << Hex(ColorAt({64.0f, craft - 2.5f, 64.0f}));
        if (ground.skyAbove)
        {
            EXPECT_TRUE(Near(ColorAt({64.0f, craft + 4.5f, 40.0f}), kBackground))
                << Hex(ColorAt({64.0f, craft + 4.5f, 40.0f}));
        }
    }
}

// The minimap: the camera above looks down with -Z at the top of the map,
// +X to its right, and shows the scene's colours as they are; so does one
// the guide's rotation turns down. (A camera's render map was never given
// a texture: the camera drew nothing into it, and the HUD showed an empty
// box. A camera aimed straight down had +Z at the top of its view and +X
// to its left.)
TEST_F(AuthorGuideWorldTest, TheMinimapRecipeShowsTheSceneFromAboveOnTheHUD)
{
    const std::string readme = Readme();
    const std::string lines = RecipeText(readme, "minimap", "text"), player = RecipeText(readme, "minimap", "lua", "Player");
    ASSERT_FALSE(lines.empty() || player.empty()) << "the README's minimap recipe";
    const std::string aimed = " aim=0,-1,0", named = "camera.setRenderMap ( hAbove";
    ASSERT_NE(lines.find(aimed), std::string::npos) << lines;
    ASSERT_NE(player.find(named), std::string::npos) << player;
    const struct
    {
        const char* how;
        std::string lines, player;
    } cameras[] = {
        {"aimed on its line", lines, player},
        {"turned by a script",
         std::string(lines).erase(lines.find(aimed), aimed.size()),
         std::string(player).insert(player.find(named),
                                    "object.setRotation ( hAbove, -90, 0, 0, object.kGlobalSpace )\n    ")},
    };
    for (const auto& camera : cameras)
    {
        SCOPED_TRACE(camera.how);
        AddModel("Player", camera.player);
        ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) +
                                         "material name=Orange diffuse=FF8000FF ambient=FF8000FF\n"
                                         "material name=Green diffuse=00FF00FF ambient=00FF00FF\n"
                                         "mesh name=Pad box=4,1,4\n"
                                         "model name=Craft mesh=Pad material=Orange\n"
                                         "model name=North mesh=Pad material=Blue\n"
                                         "model name=East mesh=Pad material=Green\n"
                                         "scene name=Main\n"
                                         "camera name=Eye at=0,2,12 active\n" +
                                         camera.lines +
                                         "object name=Craft model=Craft at=0,0,0\n"
                                         "object name=North model=North at=0,0,-8\n"
                                         "object name=East model=East at=8,0,0\n",
                                     5));
        // The map's component: centred at 80 %, 75 % of the view, 30 % x 40 %
        // of it; the centre of each colour's pixels in it.
        const int left = kWidth * 65 / 100, right = kWidth * 95 / 100;
        const int top = kHeight * 5 / 100, bottom = kHeight * 45 / 100;
        auto centre = [&](uint32_t color, float& column, float& row) {
            int count = 0;
            column = row = 0.0f;
            for (int r = top; r < bottom; ++r)
                for (int c = left; c < right; ++c)
                    if (Near(PixelAt(c, r), color))
                        column += c, row += r, ++count;
            column /= float(count ? count : 1);
            row /= float(count ? count : 1);
            return count;
        };
        float craftColumn, craftRow, northColumn, northRow, eastColumn, eastRow;
        ASSERT_GT(centre(0xFF8000FF, craftColumn, craftRow), 0) << "the craft, in its own orange";
        ASSERT_GT(centre(kBlue, northColumn, northRow), 0) << "the marker at -Z";
        ASSERT_GT(centre(0x00FF00FF, eastColumn, eastRow), 0) << "the marker at +X";
        EXPECT_LT(northRow, craftRow - 2.0f);
        EXPECT_NEAR(northColumn, craftColumn, 2.0f);
        EXPECT_GT(eastColumn, craftColumn + 2.0f);
        EXPECT_NEAR(eastRow, craftRow, 2.0f);
    }
}

// The split-screen recipe added to the guide's first game, as the guide gives
// it: each half shows the floor, the box and the pillar. (Its cameras looked
// along -Z from x = -20 and x = 20 and saw nothing of the scene: both halves
// were empty.)
TEST_F(AuthorGuideWorldTest, TheSplitScreenRecipeAddedToTheFirstGameShowsItInBothHalves)
{
    const std::string readme = Readme();
    const std::string lines = RecipeText(readme, "split", "text"), player = RecipeText(readme, "split", "lua", "Player");
    const std::string game = FileText(readme, "mygame/Game.txt"), slide = FileText(readme, "mygame/AIModels/Slide.lua");
    ASSERT_FALSE(lines.empty() || player.empty() || game.empty() || slide.empty())
        << "the README's split-screen recipe and first game";
    AddModel("Player", player);
    AddModel("Slide", slide);
    ASSERT_NO_FATAL_FAILURE(Play(game + lines, 5));
    // The first game's colours: the floor, the box and the pillar.
    const uint32_t colors[] = {0x3C783CFF, 0xC83228FF, 0xD2AA3CFF};
    for (const int first : {0, kWidth / 2})
    {
        SCOPED_TRACE(first ? "the right half" : "the left half");
        for (const uint32_t color : colors)
        {
            int seen = 0;
            for (int row = 0; row < kHeight; ++row)
                for (int column = first; column < first + kWidth / 2; ++column)
                    seen += Near(PixelAt(column, row), color);
            EXPECT_GT(seen, 3) << Hex(color);
        }
    }
}

// The split screen in a 1280 x 720 view (the recipe's maps and script, the
// test's own cameras): a board of 128 upright stripes, red and blue by
// turns, before each camera, is seen stripe by stripe in
// its half through the recipe's 512 x 512 maps. Through maps of 128 x 128
// (the only size there was: width= was an unknown field) the halves are
// blurred and half the stripes are lost. A green block before the left
// board's top left corner tells the halves apart: one map shown in both,
// or the two swapped, shows it on the right. The square board is seen as
// wide as tall in its 640 x 720 half (through square maps it was 9/8 as
// tall as wide before the recipe widened its cameras' pictures).
TEST_F(AuthorGuideWorldTest, TheSplitScreenRecipeShowsTheDetailA128MapLoses)
{
    const std::string readme = Readme();
    const std::string recipe = RecipeText(readme, "split", "text"), player = RecipeText(readme, "split", "lua", "Player");
    ASSERT_FALSE(recipe.empty() || player.empty()) << "the README's split-screen recipe";
    std::string lines;
    std::istringstream recipeLines(recipe);
    for (std::string line; std::getline(recipeLines, line);)
        lines += line.compare(0, 10, "rendermap ") == 0 ? line + "\n" : "";
    lines += "camera name=One at=-20,2,10\ncamera name=Two at=20,2,10\n";
    const std::string sized = " width=512 height=512";
    ASSERT_EQ(CountOf(lines, sized), 2u) << lines;
    ASSERT_NO_FATAL_FAILURE(RunPython(m_folder,
                                      "from PIL import Image\nimport sys\n"
                                      "im = Image.new('RGB', (256, 256))\n"
                                      "for x in range(256):\n"
                                      "    for y in range(256):\n"
                                      "        im.putpixel((x, y), (255, 0, 0) if x // 2 % 2 == 0 else (0, 0, 255))\n"
                                      "im.save(sys.argv[1])\n",
                                      "'" + m_folder + "/Source/Stripes.png'"));
    AddModel("Player", player);
    std::string plain = lines;
    for (size_t at; (at = plain.find(sized)) != std::string::npos;)
        plain.erase(at, sized.size());
    const int width = 1280, height = 720;
    // The stripes seen along the middle row of a half: runs of red or blue,
    // the purple between them not counted.
    auto stripes = [&](const std::vector<uint8_t>& pixels, int first) {
        int count = 0, last = 0;
        for (int column = first; column < first + width / 2; ++column)
        {
            const uint8_t* p = &pixels[(size_t(height / 2) * width + size_t(column)) * 3];
            const int seen = p[0] > 150 && p[2] < 100 ? 1 : p[2] > 150 && p[0] < 100 ? 2 : 0;
            count += seen != 0 && seen != last;
            last = seen ? seen : last;
        }
        return count;
    };
    // The green pixels of the top half of a half, above the stripes counted.
    auto green = [&](const std::vector<uint8_t>& pixels, int first) {
        int count = 0;
        for (int row = 0; row < height / 2 - 20; ++row)
            for (int column = first; column < first + width / 2; ++column)
            {
                const uint8_t* p = &pixels[(size_t(row) * width + size_t(column)) * 3];
                count += p[1] > 150 && p[0] < 100 && p[2] < 100;
            }
        return count;
    };
    // The board's pixels (red, blue or the purple between) along a half's
    // middle row and down its middle column.
    auto board = [&](const std::vector<uint8_t>& pixels, int first, bool across) {
        int count = 0;
        for (int i = 0; i < (across ? width / 2 : height); ++i)
        {
            const int column = across ? first + i : first + width / 4, row = across ? height / 2 : i;
            const uint8_t* p = &pixels[(size_t(row) * width + size_t(column)) * 3];
            count += (p[0] > 100 || p[2] > 100) && p[1] < 100;
        }
        return count;
    };
    for (const bool ownSize : {true, false})
    {
        SCOPED_TRACE(ownSize ? "maps of 512 x 512" : "maps of 128 x 128");
        ASSERT_NO_FATAL_FAILURE(Build(std::string(kGameHead) + "texture name=Stripes file=Stripes.png\n"
                                                               "material name=Striped diffuse=FFFFFFFF ambient=FFFFFFFF texture=Stripes\n"
                                                               "mesh name=Board box=6,6,0.2\n"
                                                               "model name=Board mesh=Board material=Striped\n"
                                                               "material name=Green diffuse=00FF00FF ambient=00FF00FF\n"
                                                               "model name=Mark mesh=Cube material=Green\n"
                                                               "scene name=Main\n"
                                                               "camera name=Eye at=0,0,10 active\n" +
                                      (ownSize ? lines : plain) +
                                      "object name=Left model=Board at=-20,2,0\n"
                                      "object name=Right model=Board at=20,2,0\n"
                                      "object name=Mark model=Mark at=-22,4,0.6\n"));
        const std::string shot = m_folder + "/split.tga";
        int status = -1;
        const std::string output = RunBuiltGame("--size " + std::to_string(width) + "x" + std::to_string(height) +
                                                    " --frames 4 --screenshot '" + shot + "'",
                                                status);
        ASSERT_EQ(status, 0) << output;
        const std::vector<uint8_t> pixels = ReadPixels(shot);
        ASSERT_EQ(pixels.size(), size_t(width) * height * 3) << output;
        EXPECT_GT(green(pixels, 0), 1000) << "camera One's block in the left half";
        EXPECT_EQ(green(pixels, width / 2), 0) << "camera One's block in the right half";
        for (const int first : {0, width / 2})
        {
            const int across = board(pixels, first, true), down = board(pixels, first, false);
            EXPECT_GT(down, height / 2) << first;
            EXPECT_NEAR(across, down, 10) << "the board's shape in the half from column " << first;
        }
        const int left = stripes(pixels, 0), right = stripes(pixels, width / 2);
        if (ownSize)
        {
            EXPECT_NEAR(left, 128, 4);
            EXPECT_NEAR(right, 128, 4);
        }
        else
        {
            EXPECT_LT(left, 100);
            EXPECT_LT(right, 100);
        }
    }
}

using AuthorGuidePauseTest = ListeningGame;

// A looping sound plays on in a paused scene; the recipe's key pauses it
// with the scene and resumes both. The craft's own model moves it a step
// a frame, which the pause stops.
TEST_F(AuthorGuidePauseTest, ThePauseRecipeStopsTheSoundThatAPausedScenePlaysOn)
{
    const std::string recipe = RecipeText(Readme(), "pause", "lua", "Player");
    ASSERT_FALSE(recipe.empty()) << "the README's pause recipe";
    const std::string state = "    local hScene = user.getScene ( this.getUser ( ) )\n"
                              "    local hCraft = scene.getTaggedObject ( hScene, \"Craft\" )\n"
                              "    local n = this.frames ( )\n"
                              "    local function say ( sWhen )\n"
                              "        log.message ( sWhen, \": scene \", scene.isPaused ( hScene ), \", playing \",\n"
                              "                      sound.isPlaying ( hCraft, 0 ), \", paused \", sound.isPaused ( hCraft, 0 ),\n"
                              "                      \", x \", object.getTranslation ( hCraft, object.kGlobalSpace ) )\n"
                              "    end\n"
                              "    if n == 2 then sound.play ( hCraft, 0, 1, true, 1 ) end\n"
                              "    if n == 4 then scene.setPaused ( hScene, true ) say ( \"paused\" ) end\n"
                              "    if n == 7 then say ( \"still paused\" ) scene.setPaused ( hScene, false ) end\n"
                              "    if n == 9 then this.sendEvent ( \"onKeyboardKeyDown\", input.kKeyP ) end\n"
                              "    if n == 12 then say ( \"after P\" ) this.sendEvent ( \"onKeyboardKeyDown\", input.kKeyP ) end\n"
                              "    if n == 15 then say ( \"after P again\" ) application.quit ( ) end\n";
    AddModel("Player", recipe + CountingPlayer("", state));
    AddModel("Engine", "--@ state Running initial\n"
                       "function Engine.Running_onLoop ( )\n"
                       "    object.translate ( this.getObject ( ), 1, 0, 0, object.kGlobalSpace )\n"
                       "end\n");
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + "sound name=Hum tone=220 seconds=1\n"
                                                          "soundbank name=Engine sounds=Hum\n"
                                                          "model name=Craft mesh=Cube material=Red soundbank=Engine ai=Engine\n" +
                                     kSceneHead +
                                     "object name=Craft model=Craft at=0,0,-50\n",
                                 1000));
    const std::string log = LogText();
    // The sound plays on in the paused scene, whose craft stands still.
    EXPECT_TRUE(LogHas(log, "paused: scene true, playing true, paused false")) << log;
    EXPECT_EQ(Logged(log, "still paused: scene true, playing true, paused false, x "),
              Logged(log, "] ... paused: scene true, playing true, paused false, x "))
        << log;
    EXPECT_TRUE(LogHas(log, "after P: scene true, playing true, paused true")) << log;
    EXPECT_TRUE(LogHas(log, "after P again: scene false, playing true, paused false")) << log;
}

} // namespace
