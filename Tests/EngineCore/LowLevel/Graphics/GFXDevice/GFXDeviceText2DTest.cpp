#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "OverlayFixture.h"

#include <algorithm>
#include <cmath>
#include <string>

using namespace Orrery::EngineCore;

namespace {

typedef GFXDeviceContext Ctx;

// The arguments of a text draw with the HUD's defaults: left-aligned,
// vertically centred, no cursor, every glyph shown.
struct TextArgs
{
    Vector2 min{-1.0f, -1.0f}, max{1.0f, 1.0f};
    float rotation = 0.0f;
    const char* text = "A";
    int32_t utf8 = 0, rightToLeft = 0;
    GFXFont* font = nullptr;
    GFXColor color = MakeGFXColor(128, 128, 128, 255);
    int32_t blendMode = 0;
    float textHeight = 1.0f;
    int32_t hAlign = 1, vAlign = 0, fixedCase = 0;
    float letterSpacing = 0.0f, lineSpacing = 0.0f;
    uint32_t cursor = 0xFFFF;
    uint32_t rangeFirst = 0, rangeEnd = 0xFFFF;
    float clipTop = 0.0f, clipBottom = 0.0f;
};

class GFXDeviceText2DTest : public OverlayFixture::Test
{
protected:
    void SetUp() override
    {
        OverlayFixture::Test::SetUp();
        if (!IsSetUp())
            return;
        ASSERT_EQ(m_device->BeginOverlayPass(true, 1.0f), 1);
        // Every cell white and opaque: glyphs show in the text's colour.
        m_font = NewFont(GFXFont::kKindBitmap, NewTexture(true));
    }
    void TearDown() override
    {
        if (m_device && m_device->GetInputDatas().overlayPass)
            m_device->EndOverlayPass();
        for (GFXFont* font : m_fonts)
            font->Release();
        OverlayFixture::Test::TearDown();
    }
    GFXFont* NewFont(uint8_t kind, GFXTexture* texture)
    {
        GFXFont* font = Memory::New<GFXFont>(kMemCategoryTextures);
        m_fonts.push_back(font);
        font->SetBitmap(kind, texture, nullptr, 1.0f);
        return font;
    }
    // A dynamic font of alpha-only pages, each a white texture; glyphs are
    // added by the test.
    GFXFont* NewDynamicFont(int pages)
    {
        GFXFont* font = Memory::New<GFXFont>(kMemCategoryTextures);
        m_fonts.push_back(font);
        font->SetDynamic(GFXFont::kPageFormatAlpha, 1.0f);
        for (int page = 0; page < pages; ++page)
            EXPECT_TRUE(font->AddGlyphPage(NewTexture(true)));
        return font;
    }
    int Draw(TextArgs a)
    {
        if (!a.font)
            a.font = m_font;
        return m_device->DrawText2D(a.min, a.max, a.rotation, a.text, a.utf8, a.rightToLeft, a.font, a.color,
                                    a.blendMode, a.textHeight, a.hAlign, a.vAlign, a.fixedCase, a.letterSpacing,
                                    a.lineSpacing, a.cursor, MakeGFXColor(128, 0, 0, 255), a.rangeFirst, a.rangeEnd,
                                    0xFFFF, 0xFFFF, 0, 0, a.clipTop, a.clipBottom, 0, 0, nullptr);
    }
    uint32_t DrawCalls() { return m_device->GetFrameStatistics().drawCalls; }
    uint32_t Drawn() { return Pool().end - Pool().first; }
    // Largest x of the quads of glyphs [first, end) of the last draw.
    float RightEdge(uint32_t first, uint32_t end)
    {
        float right = -1e9f;
        for (uint32_t v = first * 6; v < end * 6; ++v)
            right = std::max(right, PoolVertex(Pool().first + v)[0]);
        return right;
    }

    GFXFont* m_font = nullptr;
    std::vector<GFXFont*> m_fonts;
};

TEST_P(GFXDeviceText2DTest, DigitFontCellsAreAFourByFourGrid)
{
    if (!IsSetUp())
        return;
    GFXFont* digits = NewFont(GFXFont::kKindDigits, NewTexture(true));
    TextArgs a;
    a.text = "5";
    a.font = digits;
    ASSERT_EQ(Draw(a), 1);
    ASSERT_EQ(Drawn(), 6u);
    const std::vector<float> bottomLeft = PoolVertex(Pool().first), topLeft = PoolVertex(Pool().first + 1);
    EXPECT_FLOAT_EQ(bottomLeft[2], 0.25f);
    EXPECT_FLOAT_EQ(topLeft[3], 0.75f);
    EXPECT_FLOAT_EQ(bottomLeft[3], 0.5f);
    EXPECT_FLOAT_EQ(PoolVertex(Pool().first + 2)[2], 0.5f);
}

TEST_P(GFXDeviceText2DTest, EmptyTextOrDegenerateBoxDrawsOnlyTheCursor)
{
    if (!IsSetUp())
        return;
    struct Case
    {
        const char* name;
        const char* text;
        float maxX;
        int32_t hAlign;
        float cursorX;
    };
    // Box from y -0.5 to 0.5 with half-height lines: the line box spans
    // -0.25..0.25.
    const Case cases[] = {
        {"empty, right", "", 0.5f, 2, 0.5f},
        {"empty, centre", "", 0.5f, 0, 0.0f},
        {"empty, left", "", 0.5f, 1, -0.5f},
        {"box 1e-7 wide", "AB", -0.5f + 1e-7f, 2, -0.5f},
    };
    for (const Case& c : cases)
    {
        TextArgs a;
        a.min = Vector2(-0.5f, -0.5f), a.max = Vector2(c.maxX, 0.5f);
        a.text = c.text, a.hAlign = c.hAlign, a.textHeight = 0.5f, a.cursor = 3;
        const uint32_t end = Pool().end, calls = DrawCalls();
        ASSERT_EQ(Draw(a), 1) << c.name;
        EXPECT_EQ(Pool().end, end) << c.name << ": no glyph written";
        EXPECT_EQ(DrawCalls(), calls + 1) << c.name;
        const Matrix44& model = m_device->GetInputDatas().model;
        EXPECT_FLOAT_EQ(model.m[12], c.cursorX) << c.name;
        EXPECT_FLOAT_EQ(model.m[13], -0.25f) << c.name;
        EXPECT_FLOAT_EQ(model.m[5], 0.5f) << c.name;
        EXPECT_FLOAT_EQ(model.m[0], 0.0f) << c.name << ": a line, not a box";
        EXPECT_EQ(Context()->GetRequested(Ctx::kEmissionColor), MakeGFXColor(128, 0, 0, 255)) << c.name;
    }
    TextArgs none;
    none.text = "";
    const uint32_t calls = DrawCalls();
    EXPECT_EQ(Draw(none), 1);
    EXPECT_EQ(DrawCalls(), calls) << "no cursor, nothing at all";
}

TEST_P(GFXDeviceText2DTest, TallTextsLayOutTheLinesTheScreenShowsPlusTwo)
{
    if (!IsSetUp())
        return;
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "A\n";
    TextArgs a;
    a.text = text.c_str(), a.textHeight = 0.01f, a.vAlign = 4;
    // Lines 0.1 high: 20 fit in 2.0, so 22 lines of two glyphs are written.
    a.min = Vector2(-1.0f, -9.0f), a.max = Vector2(1.0f, 1.0f);
    ASSERT_EQ(Draw(a), 1);
    EXPECT_EQ(Drawn(), 22u * 2 * 6);
    // Raised by 0.45, the first four lines lie above the screen and four
    // more take their place.
    a.min.y += 0.45f, a.max.y += 0.45f;
    ASSERT_EQ(Draw(a), 1);
    EXPECT_EQ(Drawn(), 22u * 2 * 6);
    EXPECT_NEAR(PoolVertex(Pool().first)[1], 10.0f - 0.1f - 4 * 0.1f, 1e-4f) << "the first quad is line 4's";
}

TEST_P(GFXDeviceText2DTest, ClipTopCutsGlyphsAndTheirTextureRange)
{
    if (!IsSetUp())
        return;
    TextArgs a;
    a.text = "A", a.clipTop = 0.5f;
    ASSERT_EQ(Draw(a), 1);
    const float c = 1.0f / 16;
    const std::vector<float> bottom = PoolVertex(Pool().first), top = PoolVertex(Pool().first + 1);
    EXPECT_FLOAT_EQ(bottom[1], 0.0f);
    EXPECT_FLOAT_EQ(top[1], 1.0f) << "half of the two-unit line";
    EXPECT_FLOAT_EQ(top[3], 1.0f - 4 * c - 0.5f * c);
    EXPECT_FLOAT_EQ(bottom[3], 1.0f - 5 * c);
    EXPECT_FLOAT_EQ(bottom[2], 1 * c);
}

// A cell larger than its line (glyph scale 2, as system-font cells that hold
// the font's whole line) was cut at the clip lines' heights taken in cells
// from the cell's bottom, half a line from where the lines stand.
TEST_P(GFXDeviceText2DTest, ClipLinesCutGlyphsOfCellsLargerThanTheLineWhereTheyStand)
{
    if (!IsSetUp())
        return;
    m_font->SetBitmap(GFXFont::kKindBitmap, m_font->GetTexture(), nullptr, 2.0f);
    TextArgs a;
    a.text = "A", a.clipTop = 0.25f, a.clipBottom = 0.25f;
    a.max.x = 5.0f; // room for the glyph two lines wide
    ASSERT_EQ(Draw(a), 1);
    // The two-unit box is cut a quarter from its top and its bottom.
    EXPECT_FLOAT_EQ(PoolVertex(Pool().first)[1], 0.5f);
    EXPECT_FLOAT_EQ(PoolVertex(Pool().first + 1)[1], 1.5f);
}

// Without clip lines, such a cell on a line standing on the box's bottom lost
// its lower quarter (what it holds below the line: descenders) at the box's
// bottom, while its upper quarter stood whole above the box's top.
TEST_P(GFXDeviceText2DTest, WithoutClipLinesACellLargerThanItsLineIsDrawnWhole)
{
    if (!IsSetUp())
        return;
    m_font->SetBitmap(GFXFont::kKindBitmap, m_font->GetTexture(), nullptr, 2.0f);
    TextArgs a;
    a.text = "A";
    a.max.x = 5.0f;
    ASSERT_EQ(Draw(a), 1);
    // The two-unit line's cell, four units tall, centred on it.
    const std::vector<float> bottom = PoolVertex(Pool().first), top = PoolVertex(Pool().first + 1);
    EXPECT_FLOAT_EQ(bottom[1], -1.0f);
    EXPECT_FLOAT_EQ(top[1], 3.0f);
    const float c = 1.0f / 16;
    EXPECT_FLOAT_EQ(bottom[3], 1.0f - 5 * c) << "the cell's texture from its bottom";
    EXPECT_FLOAT_EQ(top[3], 1.0f - 4 * c);
}

TEST_P(GFXDeviceText2DTest, EachGlyphPageIsOneDrawOfEveryGlyph)
{
    if (!IsSetUp())
        return;
    GFXFont* dynamic = NewDynamicFont(3);
    for (int page = 0; page < 3; ++page)
        ASSERT_TRUE(dynamic->SetDynamicGlyph('A' + page, static_cast<uint16_t>(page << 8 | 7), 255, 0, 0, 255));
    TextArgs a;
    a.text = "CAB", a.font = dynamic, a.textHeight = 0.25f;
    const uint32_t calls = DrawCalls();
    ASSERT_EQ(Draw(a), 1);
    EXPECT_EQ(DrawCalls(), calls + 3);
    // The last page's draw: 'B' is its glyph, 'C' and 'A' have no area.
    ASSERT_EQ(Drawn(), 18u);
    for (uint32_t v = 0; v < 12; ++v)
        EXPECT_EQ(PoolVertex(Pool().first + v), (std::vector<float>{0, 0, 0, 0})) << v;
    EXPECT_NE(PoolVertex(Pool().first + 14)[0], 0.0f);
    // Modulating alpha-only pages takes their own program (100 on ES 2.0).
    a.blendMode = 1;
    EXPECT_EQ(Draw(a), 1);
    EXPECT_EQ(Context()->GetRequested(Ctx::kBlendSourceFactor), Ctx::kBlendZero);
}

// A carriage return was skipped on the last page only: on the pages drawn
// before it, it took room and pushed the glyphs after it to the right.
TEST_P(GFXDeviceText2DTest, CarriageReturnTakesNoRoomOnAnyPage)
{
    if (!IsSetUp())
        return;
    GFXFont* dynamic = NewDynamicFont(2);
    ASSERT_TRUE(dynamic->SetDynamicGlyph('A', 0x0007, 255, 0, 0, 255));
    ASSERT_TRUE(dynamic->SetDynamicGlyph('\r', GFXFont::kGlyphCarriageReturn, 255, 0, 0, 255));
    ASSERT_TRUE(dynamic->SetDynamicGlyph('B', 0x0107, 255, 0, 0, 255));
    ASSERT_TRUE(dynamic->SetDynamicGlyph('C', 0x0008, 255, 0, 0, 255));
    TextArgs a;
    a.text = "A\rBC", a.font = dynamic, a.textHeight = 0.25f;
    const uint32_t calls = DrawCalls();
    ASSERT_EQ(Draw(a), 1);
    EXPECT_EQ(DrawCalls(), calls + 2);
    // Page 1, drawn last: A without area, then B one advance in.
    ASSERT_EQ(Drawn(), 18u);
    const float advance = PoolVertex(Pool().first + 6)[0];
    EXPECT_GT(advance, 0.0f);
    // Page 0, just before it: C two advances in, as if the return were not there.
    EXPECT_FLOAT_EQ(PoolVertex(Pool().first - 6)[0], 2 * advance);
}

// A newline a dynamic font has no glyph for is glyph 0: line breaking took
// it for a glyph, so the second line was never laid out, and the page
// collection counted it, adding a draw of page 0 with nothing on it.
TEST_P(GFXDeviceText2DTest, NewlineOfADynamicFontEndsTheLineWithoutAPageOfItsOwn)
{
    if (!IsSetUp())
        return;
    GFXFont* dynamic = NewDynamicFont(3);
    ASSERT_TRUE(dynamic->SetDynamicGlyph('A', 0x0107, 255, 0, 0, 255));
    ASSERT_TRUE(dynamic->SetDynamicGlyph('B', 0x0207, 255, 0, 0, 255));
    TextArgs a;
    a.text = "A\nB", a.font = dynamic, a.textHeight = 0.25f;
    const uint32_t calls = DrawCalls();
    ASSERT_EQ(Draw(a), 1);
    EXPECT_EQ(DrawCalls(), calls + 2);
    // Page 2, drawn last: A and the line end without area, B on the line below.
    ASSERT_EQ(Drawn(), 18u);
    EXPECT_EQ(PoolVertex(Pool().first), (std::vector<float>{0, 0, 0, 0}));
    // Two centred lines of 0.5 in the box of 2.0: the second's bottom at 0.5.
    EXPECT_FLOAT_EQ(PoolVertex(Pool().first + 12)[0], 0.0f) << "B starts its own line";
    EXPECT_FLOAT_EQ(PoolVertex(Pool().first + 12)[1], 0.5f);
}

TEST_P(GFXDeviceText2DTest, JustifyStretchesLinesButTheLastOfAnUntruncatedText)
{
    if (!IsSetUp())
        return;
    const float k = m_device->GetInputDatas().viewportAspect;
    TextArgs a;
    a.hAlign = 3;
    // A line holds 2 / (0.5 k) = 5.8 glyphs: the spaces become the breaks,
    // "AAA|BBB|CC".
    a.text = "AAA BBB CC", a.textHeight = 0.25f;
    ASSERT_EQ(Draw(a), 1);
    EXPECT_NEAR(RightEdge(0, 3), 2.0f, 1e-4f);
    EXPECT_NEAR(RightEdge(4, 7), 2.0f, 1e-4f);
    EXPECT_NEAR(RightEdge(8, 10), 2 * 0.5f * k, 1e-4f) << "the last line keeps its spacing";
    // Lines of 2.4 glyphs, only the first fits: it is stretched, though last.
    a.text = "AA BB", a.textHeight = 0.6f;
    ASSERT_EQ(Draw(a), 1);
    ASSERT_EQ(Drawn(), 2u * 6);
    EXPECT_NEAR(RightEdge(0, 2), 2.0f, 1e-4f);
}

TEST_P(GFXDeviceText2DTest, RightToLeftReversesLinesKeepingNumbersInOrder)
{
    if (!IsSetUp())
        return;
    TextArgs a;
    a.text = "AB123", a.rightToLeft = 1, a.textHeight = 0.25f;
    ASSERT_EQ(Draw(a), 1);
    const Array<uint16_t, 0>& glyphs = m_device->GetInternalDatas().glyphScratch;
    EXPECT_EQ(std::string(1, char(glyphs[0])) + char(glyphs[1]) + char(glyphs[2]) + char(glyphs[3]) + char(glyphs[4]),
              "123BA");
    EXPECT_FLOAT_EQ(PoolVertex(Pool().first)[0], -0.01f) << "quads grow by 0.01";
    // The cursor turns with the line: one glyph in from the end.
    const float k = m_device->GetInputDatas().viewportAspect;
    a.text = "ABC", a.cursor = 1;
    ASSERT_EQ(Draw(a), 1);
    EXPECT_NEAR(m_device->GetInputDatas().model.m[12], -1.0f + 2 * 0.5f * k, 1e-5f);
}

// A dynamic font leaves right-to-left lines as they are, but the cursor was
// mirrored all the same and stood at the wrong end.
TEST_P(GFXDeviceText2DTest, RightToLeftCursorStaysWithGlyphsADynamicFontDoesNotReverse)
{
    if (!IsSetUp())
        return;
    GFXFont* dynamic = NewDynamicFont(1);
    for (char c : {'A', 'B', 'C'})
        ASSERT_TRUE(dynamic->SetDynamicGlyph(c, static_cast<uint16_t>(c), 255, 0, 0, 255));
    const float k = m_device->GetInputDatas().viewportAspect;
    TextArgs a;
    a.text = "ABC", a.font = dynamic, a.rightToLeft = 1, a.textHeight = 0.25f, a.cursor = 1;
    ASSERT_EQ(Draw(a), 1);
    EXPECT_NEAR(m_device->GetInputDatas().model.m[12], -1.0f + 1 * 0.5f * k, 1e-5f) << "after A";
}

TEST_P(GFXDeviceText2DTest, DisplayRangeAndCursorPlacement)
{
    if (!IsSetUp())
        return;
    const float k = m_device->GetInputDatas().viewportAspect;
    TextArgs a;
    a.text = "ABCD", a.textHeight = 0.25f, a.rangeFirst = 1, a.rangeEnd = 3, a.cursor = 2;
    const uint32_t calls = DrawCalls();
    ASSERT_EQ(Draw(a), 1);
    EXPECT_EQ(DrawCalls(), calls + 2) << "the glyphs, then the cursor";
    // The cursor before 'C', two glyphs of one line unit (0.5 k wide) in.
    EXPECT_NEAR(m_device->GetInputDatas().model.m[12], -1.0f + 2 * 0.5f * k, 1e-5f);
    // A cursor past the end stands after the last glyph.
    a.cursor = 99;
    ASSERT_EQ(Draw(a), 1);
    EXPECT_NEAR(m_device->GetInputDatas().model.m[12], -1.0f + 4 * 0.5f * k, 1e-5f);
    // Only B and C have an area.
    a.cursor = 0xFFFF;
    ASSERT_EQ(Draw(a), 1);
    EXPECT_EQ(PoolVertex(Pool().first + 2), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_NE(PoolVertex(Pool().first + 8)[0], 0.0f);
    EXPECT_NE(PoolVertex(Pool().first + 14)[0], 0.0f);
    EXPECT_EQ(PoolVertex(Pool().first + 20), (std::vector<float>{0, 0, 0, 0}));
}

TEST_P(GFXDeviceText2DTest, DrawsGlyphPixelsInTheTextColour)
{
    if (!IsSetUp())
        return;
    TextArgs a;
    a.text = "AB", a.color = MakeGFXColor(0, 128, 0, 255), a.textHeight = 1.0f;
    ASSERT_EQ(Draw(a), 1);
    glFinish();
    const std::vector<uint8_t> frame = ReadFrame();
    // Two glyphs of 2 k wide each from the left: about 7 pixels of 16.
    EXPECT_NEAR(Pixel(frame, 2, 5)[1], 255, 2);
    EXPECT_NEAR(Pixel(frame, 13, 5)[1], 0, 2);
}

TEST_P(GFXDeviceText2DTest, AlphaOnlyGlyphPagesTakeTheirColourFromTheTextAlone)
{
    if (!IsSetUp() || !IsES2())
        return;
    // Black texels of full alpha: only the page's alpha may reach the screen.
    GFXFont* dynamic = NewDynamicFont(0);
    ASSERT_TRUE(dynamic->AddGlyphPage(NewTexture(true, 0, 0, 0, 255)));
    ASSERT_TRUE(dynamic->SetDynamicGlyph('A', 7, 255, 0, 0, 255));
    TextArgs a;
    a.text = "A", a.font = dynamic, a.color = MakeGFXColor(0, 128, 0, 255);
    ASSERT_EQ(Draw(a), 1);
    glFinish();
    const std::vector<uint8_t> frame = ReadFrame();
    const uint8_t* glyph = Pixel(frame, 2, 5);
    EXPECT_NEAR(glyph[0], 0, 2);
    EXPECT_NEAR(glyph[1], 255, 2);
}

TEST_P(GFXDeviceText2DTest, BadInputIsRefusedOrDrawnHarmlessly)
{
    if (!IsSetUp())
        return;
    TextArgs a;
    a.text = nullptr;
    EXPECT_EQ(Draw(a), 1) << "no text";
    a.text = "A";
    EXPECT_EQ(m_device->DrawText2D(a.min, a.max, 0, "A", 0, 0, nullptr, 0, 0, 1, 1, 0, 0, 0, 0, 0xFFFF, 0, 0,
                                   0xFFFF, 0, 0, 0, 0, 0, 0, 0, 0, nullptr),
              0)
        << "no font and an empty default slot";
    a.font = NewFont(GFXFont::kKindBitmap, nullptr);
    EXPECT_EQ(Draw(a), 0) << "a bitmap font without texture";
    a.font = nullptr;
    const uint32_t end = Pool().end;
    a.textHeight = 0.0f;
    EXPECT_EQ(Draw(a), 1);
    a.textHeight = std::nanf("");
    EXPECT_EQ(Draw(a), 1);
    a.textHeight = 1.0f, a.min.x = std::nanf("");
    EXPECT_EQ(Draw(a), 1);
    EXPECT_EQ(Pool().end, end) << "nothing laid out";
    // Invalid UTF-8 ends the text.
    a.min.x = -1.0f, a.text = "A\xFF\xFE" "A", a.utf8 = 1, a.textHeight = 0.25f;
    EXPECT_EQ(Draw(a), 1);
    EXPECT_EQ(Drawn(), 6u);
    // A megabyte of text needs a pool of 12 vertices per byte, which cannot
    // be had here.
    std::string large(1u << 20, 'A');
    a.text = large.c_str(), a.utf8 = 0;
    Memory::FailAllocationsAfter(0);
    const int result = Draw(a);
    Memory::FailAllocationsAfter(-1);
    EXPECT_EQ(result, 0);
}

INSTANTIATE_TEST_SUITE_P(Drivers, GFXDeviceText2DTest, ::testing::Values(2u, 1u), OverlayFixture::DriverName);

} // namespace
