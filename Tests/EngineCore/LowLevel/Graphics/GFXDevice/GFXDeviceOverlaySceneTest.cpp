// A small HUD scene drawn through the overlay pass on each context and
// compared with a reviewed reference image, PIL (python3-pil) reading both.
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "CommandOracle.h"
#include "ImageOracle.h"
#include "OverlayFixture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

const uint16_t kSceneWidth = 160, kSceneHeight = 120;
// Mesa may round a channel differently between versions: a pixel counts as
// different past this, and the scene fails past kSceneMaxDiffering of them
// (0.5 % of the frame).
const int kSceneFuzz = 8;
const int kSceneMaxDiffering = kSceneWidth * kSceneHeight / 200;

// 5 x 7 letters of the bitmap font, top row first.
struct SceneLetter
{
    char code;
    const char* rows[7];
};
const SceneLetter kSceneLetters[] = {
    {'S', {".###.", "#...#", "#....", ".###.", "....#", "#...#", ".###."}},
    {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
};

// The reference's folder is the source tree's, so that an update lands
// where it is committed.
std::string SceneReferencePath(uint32_t version)
{
    return std::string(LUMO_TEST_DATA_DIR) + "/Overlay/hud_scene_es" + std::to_string(version) + ".png";
}

// Raw RGBA rows, top row first, to a PNG through PIL.
const char kSceneWriteScript[] = "import sys\n"
                                 "from PIL import Image\n"
                                 "size = (int(sys.argv[3]), int(sys.argv[4]))\n"
                                 "Image.frombytes('RGBA', size, open(sys.argv[1], 'rb').read()).save(sys.argv[2])\n";
// Prints the number of pixels one of whose channels differs by more than
// the fuzz, or "size" when the images cannot be compared.
const char kSceneCompareScript[] = "import sys\n"
                                   "from PIL import Image\n"
                                   "a = Image.open(sys.argv[1]).convert('RGBA')\n"
                                   "b = Image.open(sys.argv[2]).convert('RGBA')\n"
                                   "if a.size != b.size:\n"
                                   "    print('size', a.size, b.size)\n"
                                   "    sys.exit(0)\n"
                                   "fuzz = int(sys.argv[3])\n"
                                   "print(sum(1 for p, q in zip(a.getdata(), b.getdata())\n"
                                   "          if max(abs(x - y) for x, y in zip(p, q)) > fuzz))\n";

class GFXDeviceOverlaySceneTest : public OverlayFixture::Test
{
protected:
    GFXDeviceOverlaySceneTest() : OverlayFixture::Test(kSceneWidth, kSceneHeight) {}

    void SetUp() override
    {
        OverlayFixture::Test::SetUp();
        if (IsSetUp())
        {
            ASSERT_EQ(m_device->BeginOverlayPass(true, 1.0f), 1);
        }
    }
    void TearDown() override
    {
        if (m_device && m_device->GetInputDatas().overlayPass)
            m_device->EndOverlayPass();
        for (GFXFont* font : m_sceneFonts)
            font->Release();
        OverlayFixture::Test::TearDown();
    }

    // Screen coordinates of a box given in pixels from the top-left corner.
    static Vector2 BoxMin(float left, float bottom)
    {
        return Vector2(left * 2.0f / kSceneWidth - 1.0f, 1.0f - bottom * 2.0f / kSceneHeight);
    }
    static Vector2 BoxMax(float right, float top)
    {
        return Vector2(right * 2.0f / kSceneWidth - 1.0f, 1.0f - top * 2.0f / kSceneHeight);
    }
    int Box(float left, float top, float right, float bottom, GFXColor color, int32_t filled = 1,
             float rotation = 0.0f, GFXTexture* texture = nullptr, float clipLeft = 0.0f, float clipTop = 0.0f)
    {
        return m_device->DrawRectangle2D(BoxMin(left, bottom), BoxMax(right, top), rotation, filled, color, 0,
                                         texture, clipLeft, 0, clipTop, 0, 0, 0, 1, 1, 1, 1, 3);
    }
    int Label(float left, float top, float right, float bottom, const char* text, GFXFont* font, GFXColor color,
             uint32_t cursor = GFXFont::kNoCursor, GFXColor cursorColor = 0)
    {
        return m_device->DrawText2D(BoxMin(left, bottom), BoxMax(right, top), 0.0f, text, 0, 0, font, color, 0,
                                    1.0f, 1, 0, 0, 0.0f, 0.0f, cursor, cursorColor, 0, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0,
                                    0.0f, 0.0f, 0, 0, nullptr);
    }

    // An RGBA texture from texels listed top row first (the GL's rows run
    // from the bottom), held until the end of the test.
    GFXTexture* NewImageTexture(uint32_t width, uint32_t height, const std::vector<uint8_t>& topDown)
    {
        std::vector<uint8_t> texels(topDown.size());
        const size_t row = static_cast<size_t>(width) * 4;
        for (uint32_t y = 0; y < height; ++y)
            std::copy_n(&topDown[y * row], row, &texels[(height - 1 - y) * row]);
        GFXTexture* texture = Memory::New<GFXTexture>(kMemCategoryTextures);
        m_textures.push_back(texture);
        EXPECT_TRUE(texture->CreateRGBA(width, height, 1, 0, 0, 0, texels.data(), GFXTexture::kFormatRGBA, 1));
        return texture;
    }
    // 4 x 4 texels in four colours, alternating along rows and columns.
    GFXTexture* NewChecker()
    {
        const uint8_t palette[4][4] = {{255, 255, 255, 255}, {255, 128, 0, 255}, {0, 255, 255, 255},
                                       {128, 0, 255, 255}};
        std::vector<uint8_t> texels;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                texels.insert(texels.end(), palette[x % 2 + 2 * (y % 2)], palette[x % 2 + 2 * (y % 2)] + 4);
        return NewImageTexture(4, 4, texels);
    }
    GFXFont* NewSceneFont(uint8_t kind, GFXTexture* texture)
    {
        GFXFont* font = Memory::New<GFXFont>(kMemCategoryTextures);
        m_sceneFonts.push_back(font);
        font->SetBitmap(kind, texture, nullptr, 1.0f);
        return font;
    }
    // Digit font of 8 x 8 cells: glyph n fills the quarters of its cell
    // whose bit is set (1 top-left, 2 top-right, 4 bottom-left, 8
    // bottom-right), inside a one-texel transparent border.
    GFXFont* NewBlockFont()
    {
        std::vector<uint8_t> texels(32 * 32 * 4, 0);
        for (int y = 0; y < 32; ++y)
        {
            for (int x = 0; x < 32; ++x)
            {
                const int glyph = (y / 8) * 4 + x / 8, cx = x % 8, cy = y % 8;
                const int bit = (cx >= 4 ? 1 : 0) + (cy >= 4 ? 2 : 0);
                uint8_t* t = &texels[(y * 32 + x) * 4];
                t[0] = t[1] = t[2] = 255;
                t[3] = cx >= 1 && cx <= 6 && cy >= 1 && cy <= 6 && (glyph >> bit & 1) ? 255 : 0;
            }
        }
        return NewSceneFont(GFXFont::kKindDigits, NewImageTexture(32, 32, texels));
    }
    // Bitmap font of 16 x 16 cells holding the letters above at twice
    // their size, with empty texels all round: the linear filter would
    // otherwise bring in an edge of the neighbouring cell.
    GFXFont* NewLetterFont()
    {
        std::vector<uint8_t> texels(256 * 256 * 4, 0);
        for (size_t i = 0; i < texels.size(); i += 4)
            texels[i] = texels[i + 1] = texels[i + 2] = 255;
        for (const SceneLetter& letter : kSceneLetters)
        {
            const int column = letter.code % 16, row = letter.code / 16;
            for (int y = 0; y < 14; ++y)
                for (int x = 0; x < 10; ++x)
                    texels[((row * 16 + 1 + y) * 256 + column * 16 + 3 + x) * 4 + 3] =
                        letter.rows[y / 2][x / 2] == '#' ? 255 : 0;
        }
        return NewSceneFont(GFXFont::kKindBitmap, NewImageTexture(256, 256, texels));
    }

    // The frame, top row first, as a PNG in folder; empty on failure.
    std::string WriteFramePNG(const std::string& folder, const std::string& name)
    {
        const std::vector<uint8_t> frame = ReadFrame();
        std::vector<uint8_t> topDown(frame.size());
        const size_t row = static_cast<size_t>(kSceneWidth) * 4;
        for (uint32_t y = 0; y < kSceneHeight; ++y)
            std::copy_n(&frame[y * row], row, &topDown[(kSceneHeight - 1 - y) * row]);
        const std::string raw = folder + "/frame.rgba", script = folder + "/write.py", png = folder + "/" + name;
        CommandOracle::WriteFile(raw, topDown.data(), topDown.size());
        CommandOracle::WriteFile(script, kSceneWriteScript, sizeof(kSceneWriteScript) - 1);
        int status = -1;
        const std::string output = CommandOracle::Run("/usr/bin/python3 '" + script + "' '" + raw + "' '" + png +
                                                          "' " + std::to_string(kSceneWidth) + " " +
                                                          std::to_string(kSceneHeight) + " 2>&1",
                                                      &status);
        EXPECT_EQ(status, 0) << output;
        return status == 0 ? png : std::string();
    }

    std::vector<GFXFont*> m_sceneFonts;
};

// LUMO_UPDATE_REFERENCES=1 writes the references instead of comparing; a person reviews them before they are committed.
TEST_P(GFXDeviceOverlaySceneTest, HudSceneMatchesTheReviewedReference)
{
    if (!IsSetUp())
        return;
    if (!ImageOracle::HasPIL())
        GTEST_SKIP() << "python3 with PIL is not installed";
    GFXTexture* checker = NewChecker();
    GFXFont* blocks = NewBlockFont();
    GFXFont* letters = NewLetterFont();

    // Top row, 32 pixels high: filled, outline (through the pixel centres),
    // textured and turned 30 degrees clockwise.
    ASSERT_EQ(Box(4, 4, 36, 36, MakeGFXColor(128, 0, 0, 255)), 1);
    ASSERT_EQ(Box(44.5f, 4.5f, 75.5f, 35.5f, MakeGFXColor(0, 128, 0, 255), 0), 1);
    ASSERT_EQ(Box(84, 4, 116, 36, MakeGFXColor(128, 128, 128, 255), 1, 0.0f, checker), 1);
    ASSERT_EQ(Box(130, 8, 146, 32, MakeGFXColor(128, 128, 0, 255), 1, 0.5235988f), 1);
    // Middle row: block glyphs 1, 6, 9 and 15, 24 pixels high; the checker
    // again with its left quarter and top half cut, in a grey frame around
    // the whole box.
    ASSERT_EQ(Label(4, 48, 110, 72, "169x", blocks, MakeGFXColor(0, 64, 128, 255)), 1);
    ASSERT_EQ(Box(115.5f, 43.5f, 148.5f, 76.5f, MakeGFXColor(64, 64, 64, 255), 0), 1);
    ASSERT_EQ(Box(116, 44, 148, 76, MakeGFXColor(128, 128, 128, 255), 1, 0.0f, checker, 0.25f, 0.5f), 1);
    // Bottom row: letters 16 pixels high, a texel a pixel, the cursor after
    // "SCORE".
    ASSERT_EQ(Label(4, 92, 156, 108, "SCORE 42", letters, MakeGFXColor(128, 128, 128, 255), 5,
                   MakeGFXColor(128, 0, 128, 255)),
              1);
    glFinish();

    const uint32_t version = GetParam();
    std::string folder = CommandOracle::TemporaryPattern("lumo-hud-scene");
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::string name = "hud_scene_es" + std::to_string(version) + ".png";
    const std::string written = WriteFramePNG(folder, name);
    ASSERT_FALSE(written.empty());
    const std::string reference = SceneReferencePath(version);

    const char* update = std::getenv("LUMO_UPDATE_REFERENCES");
    if (update && std::string(update) == "1")
    {
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(reference).parent_path(), error);
        std::filesystem::copy_file(written, reference, std::filesystem::copy_options::overwrite_existing, error);
        CommandOracle::RemoveTree(folder);
        ASSERT_FALSE(error) << error.message();
        GTEST_SKIP() << "wrote " << reference;
    }

    ASSERT_TRUE(std::filesystem::exists(reference))
        << reference << " is missing; LUMO_UPDATE_REFERENCES=1 writes it. Frame: " << written;
    const std::string script = folder + "/compare.py";
    CommandOracle::WriteFile(script, kSceneCompareScript, sizeof(kSceneCompareScript) - 1);
    int status = -1;
    const std::string output = CommandOracle::Run("/usr/bin/python3 '" + script + "' '" + written + "' '" +
                                                      reference + "' " + std::to_string(kSceneFuzz) + " 2>&1",
                                                  &status);
    ASSERT_EQ(status, 0) << output;
    char* end = nullptr;
    const long differing = std::strtol(output.c_str(), &end, 10);
    ASSERT_NE(end, output.c_str()) << output << "frame: " << written;
    EXPECT_LE(differing, kSceneMaxDiffering) << "pixels past the fuzz; frame: " << written << ", reference: "
                                             << reference;
    // The frame stays for a look when it does not match.
    if (!HasFailure())
        CommandOracle::RemoveTree(folder);
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Drivers, GFXDeviceOverlaySceneTest, ::testing::Values(2u, 1u), OverlayFixture::DriverName);
