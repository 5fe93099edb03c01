/*
 * Exercises the font class without a graphics device: mapping characters to glyphs, Arabic shaping
 * and right-to-left order, text widths, line breaking, page sizes, and the font file format. Most
 * tests use the fixture's in-code font, which starts as a bitmap font without texture or width
 * table and is switched by setting a script code, kind or widths. The file tests build a byte
 * image with FontFile, write it under the scratch home folder and load it through the resource
 * factory. Line breaking works on the output of BuildGlyphString, so count and cursor from that
 * call are handed on to BreakLines, which changes both in place.
 */
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "BinaryWriter.h"
#include "ResourceFixture.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// The test that needs real font data asserts that this file was read, so a machine without it
// fails there with a clear cause.
const char* const kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Returns an empty string if the file cannot be opened. Binary mode matters because the result is
// compared byte for byte with FontFile::Bytes().
std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A font file: kind word, flags, then the kind's fields, then the scale.
struct FontFile
{
    uint8_t kind = GFXFont::kKindBitmap;
    uint8_t script = GFXFont::kScriptNone;
    uint32_t flags = 0;
    uint16_t pageSize = 512;
    std::string names;      // dynamic, flag 1
    std::string data;       // dynamic, no flag 1
    // Any negative value stores the true size of data; zero or more is written as it stands, which
    // lets a test claim more bytes than the file holds.
    int64_t dataSize = -1;  // overrides the stored size
    std::string texture;    // bitmap and digits
    // One value repeated for all 256 glyphs. Widths are fractions of 255, so 255 is a full advance
    // of 1.0 and 200 gives 200 / 255.
    uint8_t width = 255;
    float scale = 1.0f;

    // The fields have no tags, so their order here must match what the loader reads and what Save
    // writes; the round-trip test compares against this exact output.
    std::string Bytes() const
    {
        BinaryWriter w;
        w.bytes = ResourceFixture::Header("RkX", 4);
        // The kind sits in the low byte and the script code in the byte above it: script 5 adds
        // 0x0500 to the kind.
        w.U32(kind | uint32_t(script) << 8);
        w.U32(flags);
        if (kind == GFXFont::kKindDynamic)
        {
            // Two raw bytes in the host's byte order, with no padding before the next field.
            w.bytes.append(reinterpret_cast<const char*>(&pageSize), 2);
            if (flags & 1)
                w.Str(names);
            else
            {
                w.U32(dataSize >= 0 ? uint32_t(dataSize) : uint32_t(data.size()));
                w.bytes += data;
            }
        }
        else
        {
            w.Str(texture);
            w.bytes += std::string(256, static_cast<char>(width));
        }
        w.F32(scale);
        return w.bytes;
    }
};

// Fonts made in code or loaded from files under the scratch home folder.
class GFXFontTest : public ::testing::Test, protected ResourceFixture::KernelHome
{
protected:
    void SetUp() override
    {
        // The kernel has to run before the font is allocated, and TearDown stops it after the last
        // release.
        StartKernel();
        m_font = Memory::New<GFXFont>(kMemCategoryTextures);
        // With no width table each glyph counts as 1.0 wide, which the width and line-breaking
        // tests rely on for their arithmetic.
        m_font->SetBitmap(GFXFont::kKindBitmap, nullptr, nullptr, 1.0f);
    }
    void TearDown() override
    {
        m_font->Release();
        for (Resource* r : m_held)
            r->Release();
        StopKernel();
    }
    // Returns null if the factory refuses the file; a loaded font is kept in m_held and released
    // in TearDown, so callers must not release it. The name is also the file name, so a test that
    // loads several fonts gives each its own.
    GFXFont* LoadFont(const char* name, const std::string& bytes)
    {
        WriteHomeFile(std::string("Resources/Fonts/") + name + ".fnt", bytes);
        Resource* r = m_factory->GetResource(kResourceTypeFont, String(name), String(), false);
        if (r)
            m_held.push_back(r);
        return static_cast<GFXFont*>(r);
    }
    // The text is copied into a block of its exact size, so that a read past
    // it shows under the address sanitizer.
    std::vector<uint16_t> Glyphs(const std::string& text, bool utf8, uint32_t& cursor, GFXFont* font = nullptr)
    {
        std::vector<char> bytes(text.begin(), text.end());
        // No text yields more glyphs than it has bytes, so one extra element is enough for the
        // ending 0. The 0xABCD filling proves that BuildGlyphString wrote that 0 itself, and count
        // leaves it out.
        std::vector<uint16_t> glyphs(text.size() + 1, 0xABCD);
        uint32_t count = 0;
        GFXFont* f = font ? font : m_font;
        f->BuildGlyphString(glyphs.data(), count, bytes.data(), uint32_t(bytes.size()), cursor, utf8);
        EXPECT_EQ(glyphs[count], 0) << "ending glyph";
        glyphs.resize(count);
        return glyphs;
    }
    std::vector<uint16_t> Glyphs(const std::string& text, bool utf8, GFXFont* font = nullptr)
    {
        uint32_t cursor = GFXFont::kNoCursor;
        return Glyphs(text, utf8, cursor, font);
    }
    // Widens character by character, so it suits ASCII text; where char is signed, a byte above
    // 127 would turn into a value such as 0xFFE9.
    static std::vector<uint16_t> Of(const std::string& text) { return std::vector<uint16_t>(text.begin(), text.end()); }
    // Line break markers show as '|', which keeps them apart from newline glyphs that came from
    // the text itself.
    static std::string Text(const uint16_t* glyphs, uint32_t count)
    {
        std::string text;
        for (uint32_t i = 0; i < count; ++i)
            text += glyphs[i] == GFXFont::kLineBreak ? '|' : static_cast<char>(glyphs[i]);
        return text;
    }

    GFXFont* m_font = nullptr;
    std::vector<Resource*> m_held;
};

// The oracle is iconv: each byte from 128 up is decoded with the named charset, and the font must
// map the resulting code point back to that byte.
TEST_F(GFXFontTest, CodePagesMapEachBytesCodePointToTheByte)
{
    const struct
    {
        uint8_t script;
        const char* charset;
    } pages[] = {{0, "CP1252"},     {2, "ISO-8859-2"}, {5, "ISO-8859-5"},
                 {7, "ISO-8859-7"}, {9, "ISO-8859-9"}, {15, "ISO-8859-15"}};
    for (const auto& p : pages)
    {
        m_font->SetScriptCode(p.script);
        iconv_t cd = iconv_open("UTF-32LE", p.charset);
        ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1)) << p.charset;
        int checked = 0;
        for (int b = 128; b < 256; ++b)
        {
            // Set afresh for each byte because iconv advances both pointers and lowers both
            // counts. The explicit little-endian charset writes no byte order mark, so one
            // character fills the 4 bytes exactly and can be read as a uint32_t on a little-endian
            // host.
            char in = static_cast<char>(b);
            uint32_t codePoint = 0;
            char* inPtr = &in;
            char* outPtr = reinterpret_cast<char*>(&codePoint);
            size_t inLeft = 1, outLeft = 4;
            if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == size_t(-1) || codePoint <= 255)
                continue; // below 256 every code point is its own glyph
            EXPECT_EQ(m_font->GetGlyphIndex(codePoint), b) << p.charset << " byte " << b;
            ++checked;
        }
        iconv_close(cd);
        // Without this, a charset whose bytes were all skipped would pass untested.
        EXPECT_GT(checked, 0) << p.charset;
    }
    // Four outcomes under one script: 0x0416 comes from the code page (0xB6 = 182), 0x00E9 is
    // below 256 and stays itself, 0x2014 has the extra glyph 127, and 0x0100 has no glyph and
    // gives 0.
    m_font->SetScriptCode(5);
    EXPECT_EQ(m_font->GetGlyphIndex(0x0416), 182);
    EXPECT_EQ(m_font->GetGlyphIndex(0x00E9), 233);
    EXPECT_EQ(m_font->GetGlyphIndex(0x2014), 127);
    EXPECT_EQ(m_font->GetGlyphIndex(0x0100), 0);
    m_font->SetScriptCode(6);
    EXPECT_EQ(m_font->GetGlyphIndex(0x0644), 228);
    EXPECT_EQ(m_font->GetGlyphIndex(0xFEFB), 127);
    EXPECT_EQ(m_font->GetGlyphIndex(0xFE8C), 255);
    // No table: only the Latin-1 code points have glyphs; UTF-8 writes 32.
    m_font->SetScriptCode(GFXFont::kScriptNone);
    EXPECT_EQ(Glyphs("a\xD0\x96" "b", true), Of("a b"));
}

// The two strings show the layout: digits keep their value, then '-' 10, '+' 11, '.' 12, '/' 13,
// '%' 14, 'x' 15, newline 16 and carriage return 17. Reversing such a run reports success but
// leaves it in order.
TEST_F(GFXFontTest, DigitFontsMapTheirEighteenGlyphs)
{
    m_font->SetBitmap(GFXFont::kKindDigits, nullptr, nullptr, 1.0f);
    EXPECT_EQ(Glyphs("12.5%", false), (std::vector<uint16_t>{1, 2, 12, 5, 14}));
    EXPECT_EQ(Glyphs("-+/x\n\r", true), (std::vector<uint16_t>{10, 11, 13, 15, 16, 17}));
    uint16_t run[] = {1, 2};
    EXPECT_TRUE(m_font->ReverseRightToLeft(run, 0, 2));
    EXPECT_EQ(run[0], 1);
}

TEST_F(GFXFontTest, GlyphStringsEndAtInvalidUTF8AndMoveTheCursorToGlyphs)
{
    EXPECT_EQ(Glyphs("ab\xC3", true), Of("ab"));        // cut by the end of the text
    // The literal is split because a hex escape takes in all hex digits that follow, and 'b' is
    // one.
    EXPECT_EQ(Glyphs("a\xBF" "b", true), Of("a"));      // a stray continuation byte
    EXPECT_EQ(Glyphs("a\xF4\x80", true), Of("a"));
    // The cursor goes in as a byte offset and comes out as a glyph index: the bytes are a, C3, A9,
    // b, so offset 3 is the b, which is glyph 2.
    uint32_t cursor = 3; // the byte after the 2-byte e acute
    EXPECT_EQ(Glyphs("a\xC3\xA9" "b", true, cursor), (std::vector<uint16_t>{'a', 0xE9, 'b'}));
    EXPECT_EQ(cursor, 2u);
    // A cursor past the end is pulled back to the glyph count. Without UTF-8 each byte is a glyph,
    // hence 3.
    cursor = 40;
    EXPECT_EQ(Glyphs("a\xC3\xA9", false, cursor).size(), 3u);
    EXPECT_EQ(cursor, 3u);
}

TEST_F(GFXFontTest, RightToLeftKeepsDigitRunsAndArabicLettersTakeTheirJoinedForms)
{
    // A plain reversal would give "321 cba"; the digit run is turned back so that the number still
    // reads 123.
    std::vector<uint16_t> text = Of("abc 123");
    EXPECT_TRUE(m_font->ReverseRightToLeft(text.data(), 0, 7));
    EXPECT_EQ(text, Of("123 cba"));
    text = Of("x12");
    m_font->ReverseRightToLeft(text.data(), 0, 3);
    EXPECT_EQ(text, Of("12x"));

    m_font->SetScriptCode(6);
    // Lam-alef: isolated after a space or with a hamza, else final.
    EXPECT_EQ(Glyphs(" \xD9\x84\xD8\xA7", true), (std::vector<uint16_t>{32, 127}));
    // Lam and alef merge into one glyph while the string is built, but the beh before them keeps
    // its plain form 200; joined forms of single letters come from ShapeArabic, tested below.
    EXPECT_EQ(Glyphs("\xD8\xA8\xD9\x84\xD8\xA7", true), (std::vector<uint16_t>{200, 31}));
    EXPECT_EQ(Glyphs("\xD8\xA8\xD9\x84\xD8\xA3", true), (std::vector<uint16_t>{200, 127}));

    const struct
    {
        std::vector<uint16_t> in, out;
    } shapes[] = {
        {{' ', 200, ' '}, {' ', 200, ' '}},   // no neighbour joins
        {{200, 200}, {130, 129}},             // initial, final
        {{200, 200, 200}, {130, 131, 129}},   // medial between two
        {{207, 200}, {207, 200}},             // dal does not join the next letter
        {{200, '.'}, {200, '.'}},
        {{199, 200}, {199, 129}},
        {{228, 228, 'a'}, {192, 219, 'a'}},   // a joining neighbour that is no letter
    };
    for (const auto& s : shapes)
    {
        std::vector<uint16_t> glyphs = s.in;
        EXPECT_TRUE(m_font->ShapeArabic(glyphs.data(), 0, uint32_t(glyphs.size())));
        EXPECT_EQ(glyphs, s.out);
    }
    // The same glyph numbers are ordinary characters in another code page, so shaping must leave
    // them alone.
    m_font->SetScriptCode(0);
    std::vector<uint16_t> latin{200, 200};
    m_font->ShapeArabic(latin.data(), 0, 2);
    EXPECT_EQ(latin, (std::vector<uint16_t>{200, 200}));
}

TEST_F(GFXFontTest, TextWidthSumsWidthsTimesScaleWithSpacingBetween)
{
    uint16_t glyphs[] = {'a', '\r', 'b', 'c'};
    EXPECT_EQ(m_font->GetTextWidth(glyphs, false, 0.1f, 0, 0), 0.0f);
    // The carriage return adds neither width nor spacing here: three glyphs of 1.0 and two gaps of
    // 0.1 make 3.2.
    EXPECT_FLOAT_EQ(m_font->GetTextWidth(glyphs, false, 0.1f, 0, 4), 3.2f);
    uint8_t widths[256];
    std::memset(widths, 51, sizeof(widths));
    m_font->SetBitmap(GFXFont::kKindBitmap, nullptr, widths, 0.5f);
    // 51 / 255 is 0.2 per glyph, times the font scale 0.5. Passing true below makes each glyph a
    // full 1.0 wide, still scaled.
    EXPECT_FLOAT_EQ(m_font->GetTextWidth(glyphs, false, 0.0f, 0, 4), 3 * 0.2f * 0.5f);
    EXPECT_FLOAT_EQ(m_font->GetTextWidth(glyphs, true, 0.0f, 0, 4), 3 * 0.5f);

    // Dynamic glyphs count their width and twice their signed offset; a
    // control glyph counts for spacing only.
    m_font->SetDynamic(1, 1.0f);
    ASSERT_TRUE(m_font->SetDynamicGlyph('j', 0x0001, 100, -10, 0, 255));
    ASSERT_TRUE(m_font->SetDynamicGlyph('k', 0x0102, 100, 0, 0, 255));
    const uint16_t dynamic[] = {0x0001, 0xFF09, 0x0102};
    // The first glyph counts 100 - 2 * 10 = 80 and the last 100, together 180; three glyphs have
    // two gaps of 0.1.
    EXPECT_FLOAT_EQ(m_font->GetTextWidth(dynamic, false, 0.1f, 0, 3), 180 / 255.0f + 0.2f);
}

TEST_F(GFXFontTest, BreakLinesAtSpacesPunctuationOrInsideWordsAndCutsBelowTheBox)
{
    // Every glyph is one line height wide; the line holds boxWidth / lineHeight.
    const struct
    {
        const char* text;
        float lineHeight, boxWidth;
        bool stop;
        const char* out;
        uint32_t breaks;
        bool truncated;
    } cases[] = {
        {"hello world", 1.0f, 6.0f, false, "hello|world", 1, false},
        {"abcdefgh", 1.0f, 3.5f, false, "abc|def|gh", 2, false},
        {"ab,cd", 1.0f, 3.5f, false, "ab,|cd", 1, false},
        {"a\tb", 1.0f, 9.0f, false, "a b", 0, false},
        {"ab\ncd", 1.0f, 9.0f, false, "ab\ncd", 1, false},
        {"aaa bbb ccc", 0.5f, 1.75f, true, "aaa|bbb", 1, true},
        {"ab", 1.0f, 0.5f, false, "ab", 0, false},
        {"ab", 1.0f, 0.5f, true, "", 0, true},
        // A line that broke at a space or newline does not break there again.
        {"abc defgh", 1.0f, 3.5f, false, "abc|def|gh", 2, false},
        {"ab\ncdefgh", 1.0f, 3.5f, false, "ab\ncde|fgh", 2, false},
    };
    for (const auto& c : cases)
    {
        // Breaking at a space replaces it, so the length stays the same, but breaking after
        // punctuation or inside a word inserts a marker. Twice the length plus one leaves room for
        // a marker per glyph and the ending 0.
        std::vector<uint16_t> glyphs(std::strlen(c.text) * 2 + 1, 0);
        uint32_t count = 0, cursor = GFXFont::kNoCursor;
        m_font->BuildGlyphString(glyphs.data(), count, c.text, uint32_t(std::strlen(c.text)), cursor, false);
        bool truncated = false;
        EXPECT_EQ(m_font->BreakLines(glyphs.data(), count, uint32_t(glyphs.size()), false, 0.0f, 0.0f, c.lineHeight,
                                     c.boxWidth, c.stop, truncated, cursor),
                  c.breaks)
            << c.text;
        // A newline from the text counts as a break but stays a newline, so "ab\ncd" reports 1
        // with no '|'. If not even one glyph fits the line, the text is left unbroken, or emptied
        // when cutting is on.
        EXPECT_EQ(Text(glyphs.data(), count), c.out) << c.text;
        EXPECT_EQ(truncated, c.truncated) << c.text;
    }
}

// The f starts at index 5, and the marker inserted after "abc" moves it to 6, so the cursor must
// follow. The second marker comes after the f and does not shift it.
TEST_F(GFXFontTest, BreakLinesMovesTheCursorAndRefusesMarkersPastTheCapacity)
{
    std::vector<uint16_t> glyphs(17, 0);
    uint32_t count = 0, cursor = 5; // on the f
    m_font->BuildGlyphString(glyphs.data(), count, "abcdefgh", 8, cursor, false);
    bool truncated = false;
    // Two floats of position and one advance for each glyph the buffer can hold, markers included.
    std::vector<float> positions(2 * 17), advances(17);
    EXPECT_EQ(m_font->BreakLines(glyphs.data(), count, 17, false, 0.0f, 0.0f, 1.0f, 3.5f, false, truncated, cursor,
                                 positions.data(), advances.data()),
              2u);
    EXPECT_EQ(Text(glyphs.data(), count), "abc|def|gh");
    EXPECT_EQ(glyphs[cursor], 'f');
    // Output is in box units that run from -1 to 1, so the box is 2 wide: a glyph of 1.0 in a 3.5
    // box advances 2 / 3.5, and the second glyph starts that far right of -1.
    EXPECT_FLOAT_EQ(advances[0], 2.0f / 3.5f);
    EXPECT_FLOAT_EQ(positions[2 * 1], 1.0f / 3.5f * 2.0f - 1.0f);

    // Room for the string and its ending 0 only: no marker fits.
    std::vector<uint16_t> tight(9, 0);
    cursor = GFXFont::kNoCursor;
    m_font->BuildGlyphString(tight.data(), count, "abcdefgh", 8, cursor, false);
    EXPECT_EQ(m_font->BreakLines(tight.data(), count, 9, false, 0.0f, 0.0f, 1.0f, 3.5f, false, truncated, cursor),
              0u);
    EXPECT_EQ(Text(tight.data(), count), "abcdefgh");
}

// The option is rounded to the nearest power of two, and a tie goes down: 384 lies midway between
// 256 and 512 and gives 256, while 385 gives 512. An option of 0 sets no cap, the largest 32-bit
// value must not overflow in the rounding, and no result falls below 16.
TEST_F(GFXFontTest, PageSizeIsCappedByTheDeviceAndTheOptionRoundedToAPowerOfTwo)
{
    const struct
    {
        uint32_t requested, maxTexture, option, size;
    } cases[] = {{512, 2048, 300, 256}, {512, 2048, 384, 256}, {512, 2048, 385, 512}, {512, 2048, 0, 512},
                 {512, 128, 0, 128},    {1024, 2048, 1000, 1024}, {0, 2048, 0, 16},   {8, 0, 0, 16},
                 {512, 2048, 0xFFFFFFFF, 512}};
    for (const auto& c : cases)
        EXPECT_EQ(GFXFont::ComputePageSize(c.requested, c.maxTexture, c.option), c.size)
            << c.requested << " " << c.maxTexture << " " << c.option;
}

TEST_F(GFXFontTest, FilesLoadAndSaveEveryKindByteForByte)
{
    FontFile bitmap;
    bitmap.script = 5;
    bitmap.width = 200;
    bitmap.scale = 0.75f;
    GFXFont* font = LoadFont("Cyrillic", bitmap.Bytes());
    ASSERT_NE(font, nullptr);
    EXPECT_TRUE(Logged('W', "Null Texture name, discarding it."));
    EXPECT_EQ(font->GetGlyphIndex(0x0416), 182);
    EXPECT_FLOAT_EQ(font->GetGlyphMetrics('a').advance, 200 / 255.0f);
    EXPECT_FLOAT_EQ(font->GetGlyphScale(), 0.75f);
    // An empty name saves to the path the font was loaded from.
    ASSERT_TRUE(font->Save(String()));
    EXPECT_EQ(ReadWholeFile(m_home + "Resources/Fonts/Cyrillic.fnt"), bitmap.Bytes());
    // Reloaded without a script code, the old code page is gone.
    bitmap.script = GFXFont::kScriptNone;
    WriteHomeFile("Resources/Fonts/Cyrillic.fnt", bitmap.Bytes());
    ASSERT_TRUE(font->Reload());
    EXPECT_EQ(font->GetGlyphIndex(0x0416), 0);

    FontFile missing;
    missing.kind = GFXFont::kKindDigits;
    missing.texture = "Nowhere";
    font = LoadFont("Digits", missing.Bytes());
    // A texture that cannot be found does not make the load fail; the font keeps its kind.
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->GetKind(), GFXFont::kKindDigits);

    // A dynamic font whose data FreeType cannot read has no glyphs.
    FontFile dynamic;
    dynamic.kind = GFXFont::kKindDynamic;
    dynamic.pageSize = 256;
    dynamic.data = "not a font";
    font = LoadFont("Broken", dynamic.Bytes());
    ASSERT_NE(font, nullptr);
    uint32_t cursor = GFXFont::kNoCursor, count = 0;
    uint16_t glyphs[4];
    // Building a string reports failure, while caching glyphs reports success yet creates no page.
    // The unreadable data is still kept, so the save below can write it back unchanged.
    EXPECT_FALSE(font->BuildGlyphString(glyphs, count, "ab", 2, cursor, false));
    EXPECT_TRUE(font->CacheGlyphs("ab", 2, false));
    EXPECT_EQ(font->GetPageCount(), 0u);
    ASSERT_TRUE(font->Save(String()));
    EXPECT_EQ(ReadWholeFile(m_home + "Resources/Fonts/Broken.fnt"), dynamic.Bytes());
}

TEST_F(GFXFontTest, BadFontDataSizesAndPageSizesAreRefusedOrRaised)
{
    FontFile overrun;
    overrun.kind = GFXFont::kKindDynamic;
    overrun.data = "abcd";
    overrun.dataSize = 0x7FFFFFF0;
    // Refused, with the warning, and nothing read past the file.
    EXPECT_EQ(LoadFont("Overrun", overrun.Bytes()), nullptr);
    EXPECT_TRUE(Logged('W', "Font data size 2147483632 runs past the end of the file"));

    FontFile tiny;
    tiny.kind = GFXFont::kKindDynamic;
    tiny.pageSize = 0;
    tiny.data = ReadWholeFile(kDejaVuSans);
    ASSERT_FALSE(tiny.data.empty());
    GFXFont* font = LoadFont("Tiny", tiny.Bytes());
    ASSERT_NE(font, nullptr);
    // The size from the file is kept as requested, here 0, and just the size in use is raised to
    // the minimum.
    EXPECT_EQ(font->GetRequestedPageSize(), 0);
    EXPECT_EQ(font->GetPageSize(), GFXFont::kMinPageSize);
}

TEST_F(GFXFontTest, SystemFontNamesAreSearchedThenTheDefaultIsUsed)
{
    FontFile file;
    file.kind = GFXFont::kKindDynamic;
    file.flags = GFXFont::kFlagSystemFonts;
    // Names are split at commas and trimmed of spaces, tabs and newlines at both ends, while the
    // space inside "Helvetica Neue" stays. Ending on Arial relies on neither listed font being
    // found on the test platform.
    file.names = " Helvetica Neue ,\tCourier\n";
    GFXFont* font = LoadFont("System", file.Bytes());
    ASSERT_NE(font, nullptr);
    for (const char* name : {"Helvetica Neue", "Courier", "Arial"})
        EXPECT_TRUE(Logged('M', std::string("Searching for system font: '") + name + "'")) << name;
    EXPECT_STREQ(font->GetSystemFontName().GetBuffer(), "Arial");
    uint32_t cursor = GFXFont::kNoCursor, count = 0;
    uint16_t glyphs[4];
    EXPECT_TRUE(font->BuildGlyphString(glyphs, count, "ab", 2, cursor, false));
}

} // namespace
