#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "ResourceFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// A bitmap font whose glyphs all advance a full cell (or the widths given),
// without texture: the text services do not read it.
class GFXFontTest : public ::testing::Test, protected ResourceFixture::KernelHome
{
protected:
    void SetUp() override
    {
        StartKernel();
        m_font = Memory::New<GFXFont>(kMemCategoryTextures);
        m_font->SetBitmap(GFXFont::kKindBitmap, nullptr, nullptr, 1.0f);
    }
    void TearDown() override
    {
        m_font->Release();
        StopKernel();
    }
    std::vector<uint16_t> Glyphs(const char* text, bool utf8, uint32_t& cursor)
    {
        std::vector<uint16_t> glyphs(std::strlen(text) * 2 + 1, 0);
        uint32_t count = 0;
        m_font->BuildGlyphString(glyphs.data(), count, text, static_cast<uint32_t>(std::strlen(text)), cursor, utf8);
        glyphs.resize(count);
        return glyphs;
    }
    static std::string Text(const std::vector<uint16_t>& glyphs)
    {
        std::string text;
        for (uint16_t g : glyphs)
            text += g == GFXFont::kLineBreak ? '|' : static_cast<char>(g);
        return text;
    }

    GFXFont* m_font = nullptr;
};

TEST_F(GFXFontTest, GlyphStringsDecodeUTF8AndReplaceWhatIsNot)
{
    uint32_t cursor = 1;
    EXPECT_EQ(Glyphs("A\xC3\xA9" "B", true, cursor), (std::vector<uint16_t>{'A', 0xE9, 'B'}));
    EXPECT_EQ(cursor, 1u);
    // A stray continuation byte, a lead byte cut short by the end.
    cursor = GFXFont::kNoCursor;
    EXPECT_EQ(Glyphs("\xBF" "A\xE2\x82", true, cursor), (std::vector<uint16_t>{'?', 'A', '?', '?'}));
    EXPECT_EQ(cursor, GFXFont::kNoCursor);
    // One byte per character without UTF-8; a cursor past the end ends there.
    cursor = 40;
    EXPECT_EQ(Glyphs("A\xC3\xA9", false, cursor), (std::vector<uint16_t>{'A', 0xC3, 0xA9}));
    EXPECT_EQ(cursor, 3u);
    // A code point past the bitmap font's cells.
    EXPECT_EQ(Glyphs("\xE2\x82\xAC", true, cursor), (std::vector<uint16_t>{'?'}));
}

TEST_F(GFXFontTest, MeasureAddsAdvancesTimesScaleAndSpacingButNotCarriageReturns)
{
    uint8_t widths[256];
    std::memset(widths, 51, sizeof(widths)); // 0.2 of a cell
    m_font->SetBitmap(GFXFont::kKindBitmap, nullptr, widths, 0.5f);
    const uint16_t glyphs[] = {'A', '\r', 'B', 'C'};
    EXPECT_FLOAT_EQ(m_font->MeasureGlyphs(glyphs, false, 0.0f, 0, 4), 3 * 0.2f * 0.5f);
    EXPECT_FLOAT_EQ(m_font->MeasureGlyphs(glyphs, true, 0.25f, 0, 4), 3 * 0.5f + 2 * 0.25f);
    EXPECT_FLOAT_EQ(m_font->MeasureGlyphs(glyphs, false, 1.0f, 1, 1), 0.0f);
    const GFXFont::GlyphMetrics m = m_font->GetGlyphMetrics('A');
    EXPECT_FLOAT_EQ(m.advance, 0.2f);
    EXPECT_EQ(m.offsetX, 0.0f);
    EXPECT_EQ(m.height, 1.0f);
}

TEST_F(GFXFontTest, BreakLinesAfterSpacesElseInsideWordsAndTruncatesPastTheBox)
{
    struct Case
    {
        const char* text;
        float textHeight, boxRatio;
        uint32_t cursorIn;
        const char* lines;
        uint32_t breaks, cursorOut;
        bool truncated;
    };
    // Each glyph is one line unit; a line holds boxRatio / textHeight units.
    const Case cases[] = {
        {"AB CD", 0.25f, 1.0f, 4, "AB |CD", 1, 5, false},
        {"ABCDEF", 0.25f, 1.0f, 1, "ABCD|EF", 1, 1, false},
        // A word carried to the next line that does not fit there either;
        // a cursor at the end passes every marker.
        {"AB CDEFGH", 0.25f, 1.0f, 9, "AB |CDEF|GH", 2, 11, false},
        {"ABCDEFGHIJ", 0.25f, 1.0f, 6, "ABCD|EFGH|IJ", 2, 7, false},
        {"AB\nCD EF", 0.25f, 1.0f, 7, "AB\nCD |EF", 2, 8, false},
        {"AB CD EF GH", 0.5f, 1.5f, GFXFont::kNoCursor, "AB |CD ", 1, GFXFont::kNoCursor, true},
        {"ABC", 0.5f, 10.0f, 0, "ABC", 0, 0, false},
        // A carriage return takes no room, as when measured.
        {"AB\rCD", 0.25f, 1.0f, 5, "AB\rCD", 0, 5, false},
    };
    for (const Case& c : cases)
    {
        uint32_t cursor = c.cursorIn;
        std::vector<uint16_t> glyphs = Glyphs(c.text, false, cursor);
        uint32_t count = static_cast<uint32_t>(glyphs.size());
        glyphs.resize(count * 2 + 1);
        bool truncated = false;
        const uint32_t breaks =
            m_font->BreakLines(glyphs.data(), count, false, 0.0f, 0.0f, c.textHeight, c.boxRatio, true, truncated,
                               cursor);
        glyphs.resize(count);
        EXPECT_EQ(Text(glyphs), c.lines) << c.text;
        EXPECT_EQ(breaks, c.breaks) << c.text;
        EXPECT_EQ(cursor, c.cursorOut) << c.text;
        EXPECT_EQ(truncated, c.truncated) << c.text;
    }
}

TEST_F(GFXFontTest, RightToLeftReversesKeepingNumbersInOrderOnBitmapFontsOnly)
{
    uint16_t glyphs[] = {'A', 'B', ' ', '1', '2', '3', 'C'};
    EXPECT_EQ(m_font->ReverseGlyphs(glyphs, 0, 7), 1);
    EXPECT_EQ(Text(std::vector<uint16_t>(glyphs, glyphs + 7)), "C123 BA");
    m_font->SetBitmap(GFXFont::kKindDigits, nullptr, nullptr, 1.0f);
    EXPECT_EQ(m_font->ReverseGlyphs(glyphs, 0, 7), 1);
    EXPECT_EQ(glyphs[0], 'C');
    m_font->SetDynamic(GFXFont::kPageFormatAlpha, 1.0f);
    EXPECT_EQ(m_font->ReverseGlyphs(glyphs, 0, 7), 0);
    EXPECT_EQ(glyphs[0], 'C');
}

TEST_F(GFXFontTest, DynamicFontsMapCodePointsToPagedGlyphsWithSignedMetrics)
{
    m_font->SetDynamic(GFXFont::kPageFormatAlpha, 0.8f);
    ASSERT_TRUE(m_font->SetDynamicGlyph('A', 0x0105, 255, -127, 64, 128));
    ASSERT_TRUE(m_font->SetDynamicGlyph('B', 0x0207, 51, 0, 0, 255));
    ASSERT_TRUE(m_font->SetDynamicGlyph('C', 0x0101, 51, 0, 0, 255));
    uint32_t cursor = GFXFont::kNoCursor;
    EXPECT_EQ(Glyphs("BAZC", false, cursor), (std::vector<uint16_t>{0x0207, 0x0105, 0, 0x0101}));
    const GFXFont::GlyphMetrics m = m_font->GetGlyphMetrics(0x0105);
    EXPECT_FLOAT_EQ(m.advance, 1.0f);
    EXPECT_FLOAT_EQ(m.offsetX, -1.0f);
    EXPECT_NEAR(m.offsetY, 64.0f / 127.0f, 1e-6f);
    EXPECT_NEAR(m.height, 128.0f / 255.0f, 1e-6f);
    const uint16_t glyphs[] = {0x0207, GFXFont::kLineBreak, 0x0105, 0x0101, 0x0002};
    uint8_t pages[GFXFont::kGlyphsPerPage];
    uint32_t pageCount = 0;
    m_font->CollectGlyphPages(glyphs, 5, pages, pageCount);
    EXPECT_EQ(std::vector<uint8_t>(pages, pages + pageCount), (std::vector<uint8_t>{2, 1, 0}));
    // A carriage return is drawn from no page.
    const uint16_t returned[] = {GFXFont::kGlyphCarriageReturn, 0x0101};
    m_font->CollectGlyphPages(returned, 2, pages, pageCount);
    EXPECT_EQ(std::vector<uint8_t>(pages, pages + pageCount), (std::vector<uint8_t>{1}));
    EXPECT_EQ(m_font->GetGlyphPageTexture(0), nullptr);
    EXPECT_EQ(m_font->CacheGlyphs("ABC", 3, false), 0);
}

} // namespace
