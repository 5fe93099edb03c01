#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/SystemFont.h"
#include "EngineCore/LowLevel/Core/UTF8.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "BinaryWriter.h"
#include "GLESFixture.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

std::string DejaVuSans()
{
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Dynamic fonts on a real ES 2.0 device, their pages in the format the
// test's capability flags choose.
class GFXFontPagesTest : public GLESFixture::DeviceTest
{
protected:
    void TearDown() override
    {
        for (Resource* r : m_held)
            r->Release();
        GLESFixture::DeviceTest::TearDown();
    }
    void SetPageFlags(bool alpha, bool luminanceAlpha)
    {
        GFXDevice::TextureCaps caps = m_device->GetTextureCaps();
        caps.alphaFontPages = alpha;
        caps.luminanceAlphaFontPages = luminanceAlpha;
        m_device->SetTextureCaps(caps);
    }
    // A font over the font data, or without flags over the named system fonts.
    GFXFont* LoadDynamic(const char* name, uint16_t pageSize, const std::string& data, uint32_t flags = 0)
    {
        BinaryWriter w;
        w.bytes = ResourceFixture::Header("RkX", 4);
        w.U32(GFXFont::kKindDynamic | 0xFF00u);
        w.U32(flags);
        w.bytes.append(reinterpret_cast<const char*>(&pageSize), 2);
        if (flags & GFXFont::kFlagSystemFonts)
            w.Str(data);
        else
        {
            w.U32(uint32_t(data.size()));
            w.bytes += data;
        }
        w.F32(1.0f);
        WriteHomeFile(std::string("Resources/Fonts/") + name + ".fnt", w.bytes);
        Resource* r = m_factory->GetResource(kResourceTypeFont, String(name), String(), false);
        if (r)
            m_held.push_back(r);
        return static_cast<GFXFont*>(r);
    }
    static std::string UTF8(uint32_t first, uint32_t count)
    {
        std::string text;
        for (uint32_t c = first; c < first + count; ++c)
        {
            unsigned char bytes[8];
            text.append(reinterpret_cast<char*>(bytes), EncodeUTF8(c, bytes));
        }
        return text;
    }
    // The grey value of a cell pixel (x from the left, y from the bottom).
    static uint8_t CellPixel(const GFXFont* font, uint16_t slot, uint32_t x, uint32_t y, uint32_t byte = 0)
    {
        const uint32_t size = font->GetPageSize(), cell = size / 16, s = slot & 0xFF;
        const uint32_t pixel = cell * ((s & 15) + size * (15 - (s >> 4))) + y * size + x;
        return font->GetPagePixels()[pixel * font->GetPageFormat() + byte];
    }

    std::vector<Resource*> m_held;
};

TEST_F(GFXFontPagesTest, GlyphsFillPageZeroFromSlotOneThenTheNextPagesFromSlotZero)
{
    if (!IsSetUp())
        return;
    SetPageFlags(false, false); // RGBA pages, which a framebuffer can read back
    GFXFont* font = LoadDynamic("Sans", 32, DejaVuSans());
    ASSERT_NE(font, nullptr);
    ASSERT_EQ(font->GetPageFormat(), 4);
    const std::string first = "A";
    ASSERT_TRUE(font->CacheGlyphs(first.data(), 1, false));
    EXPECT_TRUE(LoggedIn('M', 3, "Created dynamic font page 0 (32x32x4)"));
    EXPECT_EQ(font->GetGlyphIndex(' '), 1);
    EXPECT_EQ(font->GetGlyphIndex('A'), 2);

    // Slots 3 to 255 complete page 0, which is uploaded.
    const std::string fill = UTF8(0x100, 253);
    ASSERT_TRUE(font->CacheGlyphs(fill.data(), uint32_t(fill.size()), true));
    EXPECT_EQ(font->GetGlyphIndex(0x100 + 252), 255);
    EXPECT_EQ(font->GetPageCount(), 1u);
    const std::vector<uint8_t> filled(font->GetPagePixels().GetItems(),
                                      font->GetPagePixels().GetItems() + font->GetPagePixels().GetCount());
    GFXTexture* depth = Memory::New<GFXTexture>(kMemCategoryTextures);
    EXPECT_EQ(ReadTexturePixels(font->GetPage(0).texture, depth), filled);
    depth->Release();

    const std::string more = UTF8(0x300, 3);
    ASSERT_TRUE(font->CacheGlyphs(more.data(), uint32_t(more.size()), true));
    EXPECT_TRUE(LoggedIn('M', 3, "Created dynamic font page 1 (32x32x4)"));
    EXPECT_EQ(font->GetGlyphIndex(0x300), 0x0100);
    EXPECT_EQ(font->GetGlyphIndex(0x302), 0x0102);
    const GFXFont::GlyphMetrics m = font->GetGlyphMetrics(0x0102);
    const GFXFont::GlyphPage& page = font->GetPage(1);
    EXPECT_FLOAT_EQ(m.advance, page.widths[2] / 255.0f);
    EXPECT_FLOAT_EQ(m.height, page.heights[2] / 255.0f);
    EXPECT_FLOAT_EQ(m.offsetY, page.offsetsY[2] / 127.0f);

    const uint16_t glyphs[] = {0x0102, 0xFF0A, 0x0005, 0x0101};
    uint8_t pages[256];
    uint32_t pageCount = 0;
    ASSERT_TRUE(font->GetPagesUsed(glyphs, 4, pages, pageCount));
    ASSERT_EQ(pageCount, 2u);
    EXPECT_EQ(pages[0], 1);
    EXPECT_EQ(pages[1], 0);
    // The page being filled is uploaded when its texture is asked for.
    const std::vector<uint8_t> filling(font->GetPagePixels().GetItems(),
                                       font->GetPagePixels().GetItems() + font->GetPagePixels().GetCount());
    GFXTexture* texture = font->GetPageTexture(1);
    ASSERT_NE(texture, nullptr);
    depth = Memory::New<GFXTexture>(kMemCategoryTextures);
    EXPECT_EQ(ReadTexturePixels(texture, depth), filling);
    depth->Release();
    EXPECT_EQ(font->GetPageTexture(2), nullptr);
}

TEST_F(GFXFontPagesTest, PageFormatFollowsTheCapabilityFlagsWithTheGreyInEveryByte)
{
    if (!IsSetUp())
        return;
    const struct
    {
        bool alpha, luminanceAlpha;
        uint8_t bytes;
    } formats[] = {{true, true, 1}, {false, true, 2}, {false, false, 4}};
    const std::string data = DejaVuSans();
    int n = 0;
    for (const auto& f : formats)
    {
        SetPageFlags(f.alpha, f.luminanceAlpha);
        GFXFont* font = LoadDynamic(("Format" + std::to_string(n++)).c_str(), 256, data);
        ASSERT_NE(font, nullptr);
        ASSERT_EQ(font->GetPageFormat(), f.bytes);
        ASSERT_TRUE(font->CacheGlyphs("H", 1, false));
        const uint16_t slot = font->GetGlyphIndex('H');
        const uint32_t cell = font->GetPageSize() / 16;
        uint32_t inked = 0;
        for (uint32_t y = 0; y < cell; ++y)
        {
            for (uint32_t x = 0; x < cell; ++x)
            {
                const uint8_t grey = CellPixel(font, slot, x, y);
                inked += grey != 0;
                for (uint32_t b = 1; b < f.bytes; ++b)
                    ASSERT_EQ(CellPixel(font, slot, x, y, b), grey);
            }
        }
        EXPECT_GT(inked, 0u) << int(f.bytes);
    }
}

// The oracle: FreeType's own rendering of the character with the same size,
// hinting and resolution, placed upright in the bottom-up cell.
TEST_F(GFXFontPagesTest, RasterisedGlyphsMatchFreeTypeAndWideOnesAreClippedToTheCell)
{
    if (!IsSetUp())
        return;
    SetPageFlags(true, false);
    const std::string data = DejaVuSans();
    GFXFont* font = LoadDynamic("Oracle", 512, data);
    ASSERT_NE(font, nullptr);
    const uint32_t cell = font->GetPageSize() / 16;

    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    const FT_Byte* bytes = reinterpret_cast<const FT_Byte*>(data.data());
    ASSERT_EQ(FT_New_Memory_Face(library, bytes, FT_Long(data.size()), 0, &face), 0);
    FT_Set_Char_Size(face, cell * 64, cell * 64, 72, 72);
    // Wider than the room right of its left offset: the per ten thousand sign.
    uint32_t wide = 0;
    for (uint32_t c : {0x2031u, 0x2030u})
    {
        if (FT_Load_Char(face, c, FT_LOAD_TARGET_LIGHT | FT_LOAD_RENDER) == 0 &&
            uint32_t(std::max(face->glyph->bitmap_left, 0)) + face->glyph->bitmap.width > cell)
        {
            wide = c;
            break;
        }
    }
    ASSERT_NE(wide, 0u);
    for (uint32_t c : {uint32_t('g'), uint32_t('A'), uint32_t('j'), wide})
    {
        const std::string text = UTF8(c, 1);
        ASSERT_TRUE(font->CacheGlyphs(text.data(), uint32_t(text.size()), true));
        const uint16_t slot = font->GetGlyphIndex(c);
        ASSERT_EQ(FT_Load_Char(face, c, FT_LOAD_TARGET_LIGHT | FT_LOAD_RENDER), 0);
        const FT_Bitmap& b = face->glyph->bitmap;
        const uint32_t left = uint32_t(std::max(face->glyph->bitmap_left, 0));
        const uint32_t rows = std::min(cell, uint32_t(b.rows));
        for (uint32_t y = 0; y < cell; ++y)
        {
            for (uint32_t x = 0; x < cell; ++x)
            {
                uint8_t expected = 0;
                if (y < rows && x >= left && x - left < b.width)
                    expected = b.buffer[(rows - 1 - y) * b.pitch + (x - left)];
                ASSERT_EQ(CellPixel(font, slot, x, y), expected) << c << " at " << x << "," << y;
            }
        }
        // Metrics: the inked rows from the top, the left overhang, and the
        // bottom below the baseline over the face's box.
        uint32_t inkedRows = 0;
        for (uint32_t r = 0; r < rows; ++r)
            for (uint32_t x = left; x < cell && x - left < b.width; ++x)
                inkedRows = b.buffer[r * b.pitch + (x - left)] ? r + 1 : inkedRows;
        const double yMin = face->bbox.yMin, yMax = face->bbox.yMax;
        const double bottom = face->glyph->bitmap_top - int(b.rows);
        const GFXFont::GlyphPage& page = font->GetPage(0);
        const uint32_t s = slot & 0xFF;
        EXPECT_EQ(page.widths[s], std::min(255u, uint32_t((left + b.width) * 255.0 / cell))) << c;
        EXPECT_EQ(page.heights[s], std::min(255u, uint32_t(inkedRows * 255.0 / cell))) << c;
        EXPECT_EQ(page.offsetsX[s], int(std::min(face->glyph->bitmap_left, 0) * 127.0 / cell)) << c;
        EXPECT_EQ(page.offsetsY[s], int(-yMin / (yMax - yMin) * 127.0 + bottom / cell * 127.0)) << c;
    }
    // The clipped glyph wrote nothing into the next cell.
    const uint16_t next = uint16_t(font->GetGlyphIndex(wide) + 1);
    for (uint32_t y = 0; y < cell; ++y)
        for (uint32_t x = 0; x < cell; ++x)
            ASSERT_EQ(CellPixel(font, next, x, y), 0);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

// The oracle: the platform's own drawing of the character into a cell-sized
// bitmap, whose rows but the last go upright into the bottom-up cell, with
// the font at the largest size whose whole line fits those rows.
TEST_F(GFXFontPagesTest, SystemFontGlyphsAreCopiedBelowTheCellsTopRowWithTheirInkedExtent)
{
    if (!IsSetUp())
        return;
    SetPageFlags(true, false);
    GFXFont* font = LoadDynamic("System", 256, "", GFXFont::kFlagSystemFonts);
    ASSERT_NE(font, nullptr);
    const uint32_t cell = font->GetPageSize() / 16;
    std::vector<uint8_t> drawn(cell * cell, 0);
    void* system = nullptr;
    uint32_t fontSize = cell;
    for (; fontSize > 0 && !system; --fontSize)
    {
        system = SystemFont::Open("Arial", float(fontSize));
        ASSERT_NE(system, nullptr);
        if (SystemFont::GetLineHeight(system) > cell - 1)
            SystemFont::Close(system), system = nullptr;
    }
    ++fontSize;
    ASSERT_NE(system, nullptr);
    void* context = SystemFont::CreateGreyBitmapContext(drawn.data(), cell, cell);
    ASSERT_TRUE(SystemFont::DrawText(context, system, "g", 1, 0.0f, 0.0f, float(cell), float(cell)));
    SystemFont::ReleaseContext(context);
    SystemFont::Close(system);

    ASSERT_TRUE(font->CacheGlyphs("g", 1, false));
    const uint16_t slot = font->GetGlyphIndex('g');
    uint32_t right = 0, top = cell;
    for (uint32_t y = 0; y < cell; ++y)
    {
        for (uint32_t x = 0; x < cell; ++x)
        {
            const uint8_t expected = y + 1 < cell ? drawn[(cell - 2 - y) * cell + x] : 0;
            ASSERT_EQ(CellPixel(font, slot, x, y), expected) << x << "," << y;
            if (expected)
                right = std::max(right, x + 1), top = std::min(top, cell - 2 - y);
        }
    }
    ASSERT_GT(right, 0u);
    const GFXFont::GlyphPage& page = font->GetPage(0);
    EXPECT_EQ(page.widths[slot], uint32_t(right * 255.0 / cell));
    EXPECT_EQ(page.heights[slot], uint32_t((cell - top) * 255.0 / cell));
    // The cell is drawn scaled up to the font's size; a space is half that.
    EXPECT_FLOAT_EQ(font->GetCellScale(), float(cell) / float(fontSize));
    EXPECT_EQ(page.widths[font->GetGlyphIndex(' ')], 127 * fontSize / cell);
    EXPECT_EQ(page.heights[font->GetGlyphIndex(' ')], 0);

    // Pages under 32 pixels copy nothing.
    GFXFont* small = LoadDynamic("Small", 16, "", GFXFont::kFlagSystemFonts);
    ASSERT_NE(small, nullptr);
    ASSERT_TRUE(small->CacheGlyphs("g", 1, false));
    EXPECT_EQ(small->GetPage(0).widths[small->GetGlyphIndex('g')], 0);
    EXPECT_EQ(small->GetPage(0).heights[small->GetGlyphIndex('g')], 0);
}

// A system font's line was taller than the glyph cell, so each glyph was
// drawn moved up and cut at the cell's top: the marks above capitals went
// (Ä drawn as A). At every page size, the ink of Ä, É and Å stands a fifth
// taller than that of A.
TEST_F(GFXFontPagesTest, SystemFontCapitalsLostTheMarksAboveThem)
{
    if (!IsSetUp())
        return;
    SetPageFlags(true, false);
    for (uint16_t pageSize : {256, 512, 1024, 2048})
    {
        SCOPED_TRACE(pageSize);
        GFXFont* font = LoadDynamic(("Marks" + std::to_string(pageSize)).c_str(), pageSize, "",
                                    GFXFont::kFlagSystemFonts);
        ASSERT_NE(font, nullptr);
        if (font->GetPageSize() != pageSize)
            continue; // more than the device's textures hold
        const uint32_t cell = pageSize / 16;
        const std::string text = "A\xC3\x84\xC3\x89\xC3\x85";
        ASSERT_TRUE(font->CacheGlyphs(text.c_str(), uint32_t(text.size()), true));
        // The rows of the glyph's ink in its cell.
        auto inkRows = [&](uint32_t codePoint) {
            const uint16_t slot = font->GetGlyphIndex(codePoint);
            uint32_t low = cell, high = 0;
            for (uint32_t y = 0; y < cell; ++y)
                for (uint32_t x = 0; x < cell; ++x)
                    if (CellPixel(font, slot, x, y) > 0x40)
                        low = std::min(low, y), high = std::max(high, y + 1);
            return high > low ? high - low : 0u;
        };
        const uint32_t plain = inkRows('A');
        ASSERT_GT(plain, 0u);
        for (uint32_t marked : {0xC4u, 0xC9u, 0xC5u})
            EXPECT_GE(inkRows(marked) * 5, plain * 6) << std::hex << marked << std::dec << ": A has " << plain;
    }
}

} // namespace
