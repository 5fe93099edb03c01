/*
 * Turns text into 16-bit glyph strings, measures and breaks them into lines, and for dynamic fonts
 * rasterises characters into texture pages as they are needed. Digit and bitmap fonts use one
 * texture with 256 widths; a dynamic glyph holds its page in the high byte and its slot in the low
 * byte. For dynamic text CacheGlyphs has to run before BuildGlyphString, which is const and can't
 * add glyphs; GetPagesUsed and GetPageTexture then give the draw its textures. Load fills the
 * font's source and SetupDynamicFont opens it, preferring a FreeType face to a system font. The
 * FreeType library handle is shared by the fonts and made on first use.
 */
#include "GFXFont.h"

#include "GFXFontCodePages.h"
#include "GFXTexture.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/System.h"
#include "EngineCore/LowLevel/Core/SystemFont.h"
#include "EngineCore/LowLevel/Core/UTF8.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "GFXFontLibrary.h"

#include <cmath>
#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
// Stored widths and heights are 255ths of a cell, so 255 is a full cell and 127 a little under
// half.
const float kFontByteUnit = 1.0f / 255.0f;
// Stored offsets are signed 127ths of a cell.
const float kFontSignedByteUnit = 1.0f / 127.0f;
// A box filled past this many box heights is cut.
const float kFontBoxHeightLimit = 1.0001f;
const uint32_t kFontArabicLam = 228;
// Pages from 255 up would give glyph values of the control range.
const uint32_t kFontMaxPages = 255;

// Null until a font with data of its own is set up; ShutdownFontSystem sets it back to null.
FT_Library s_fontLibrary = nullptr;
// The running game's cap on dynamic page sizes; 0 for none.
uint32_t s_fontMaxDynamicSize = 0;

bool FontSharedLibrary()
{
    // While the handle is null a call tries again, so an early failure does not rule out a later
    // start.
    if (s_fontLibrary)
        return true;
    const GFXFontLibrary* ft = GetFontLibrary();
    return ft && ft->Init_FreeType(&s_fontLibrary) == 0;
}

// Bytes of the UTF-8 sequence a lead byte starts (1 for ASCII and stray bytes).
uint32_t FontUTF8Length(unsigned char lead)
{
    // Tested from the longest lead down, as the ranges nest: 0xE2 fails the tests for 6, 5 and 4
    // bytes and gives 3.
    return lead >= 0xFC ? 6 : lead >= 0xF8 ? 5 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

// The next code point of the text and its length; 0 when the text ends there
// (its end, invalid UTF-8, or a sequence cut by the end).
uint32_t FontNextCodePoint(const unsigned char* bytes, uint32_t at, uint32_t length, bool utf8, uint32_t& codePoint)
{
    // This test also keeps length - at below from wrapping.
    if (at >= length)
        return 0;
    codePoint = bytes[at];
    // Without UTF-8 a byte is its own code point, so such text can't hold characters above 255.
    if (!utf8 || codePoint < 0x80)
        return 1;
    const uint32_t need = FontUTF8Length(bytes[at]);
    // Checked before decoding, so the decoder is not started on a sequence that runs past the end
    // of the text.
    if (need > length - at)
        return 0;
    const int decoded = DecodeUTF8(bytes + at, &codePoint);
    return decoded > 0 && static_cast<uint32_t>(decoded) <= need ? static_cast<uint32_t>(decoded) : 0;
}

// Reverses the half-open range [first, end) in place by swapping a with b - 1. Empty and one-glyph
// ranges are left alone, because a + 1 < b fails at once.
void FontReverse(uint16_t* glyphs, uint32_t first, uint32_t end)
{
    for (uint32_t a = first, b = end; a + 1 < b; ++a, --b)
    {
        const uint16_t t = glyphs[a];
        glyphs[a] = glyphs[b - 1];
        glyphs[b - 1] = t;
    }
}

// Compares with character codes, which fits bitmap fonts: their glyphs up to 255 equal the code
// points.
bool FontIsDigitGlyph(uint16_t glyph) { return glyph >= '0' && glyph <= '9'; }

// Characters that never join the letter after or before them.
bool FontBreaksJoin(uint16_t glyph)
{
    switch (glyph)
    {
    case ' ': case '!': case '"': case '(': case ')': case '.': case '\n': case ':': case ';': case '<': case '>':
    case '?': case '@': case '[': case ']': case 191:
        return true;
    default:
        return false;
    }
}

bool FontPreviousJoins(uint16_t glyph)
{
    if (FontBreaksJoin(glyph))
        return false;
    // Letters without initial or medial forms.
    return !((glyph >= 148 && glyph <= 151) || glyph == 196 || (glyph >= 207 && glyph <= 210) || glyph == 232 ||
             glyph == 248);
}

bool FontIsSpaceCharacter(uint32_t c) { return c == 0x20 || c == 0xA0 || c == 0x3000; }

// Clamps before the cast, since casting a double outside the type's range is undefined. Fractions
// are dropped: 127.5 gives 127.
uint8_t FontUnitByte(double value)
{
    return value >= 255.0 ? 255 : value <= 0.0 ? 0 : static_cast<uint8_t>(value);
}

// Truncates towards zero and clamps to the type's range, so -7.9 becomes -7 and 200 becomes 127.
int8_t FontSignedByte(double value)
{
    const double t = std::trunc(value);
    return static_cast<int8_t>(t > 127.0 ? 127.0 : t < -128.0 ? -128.0 : t);
}
} // namespace

GFXFont::GFXFont() : Resource(kResourceTypeFont)
{
    SetFlag(kResourceFlagSavable);
    std::memset(m_widths, 0xFF, sizeof(m_widths));
    Kernel* kernel = Kernel::GetInstance();
    const GFXDevice* device = kernel ? kernel->GetGFXDevice() : nullptr;
    if (device)
    {
        // Picks the smallest page format the device can draw: one byte per pixel, else two, else
        // four. Without a device the member keeps its initial value.
        const GFXDevice::TextureCaps caps = device->GetTextureCaps();
        m_pageBytesPerPixel = caps.alphaFontPages ? 1 : caps.luminanceAlphaFontPages ? 2 : 4;
    }
}

// The faces are closed here in the body, while m_fontData, which a FreeType memory face reads, is
// still alive.
GFXFont::~GFXFont()
{
    ReleaseTexture();
    CloseFaces();
    DestroyPages();
}

// The object may be gone when this returns, so a caller must not touch it after giving up its
// reference.
void GFXFont::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

// Nothing to prepare: FontSharedLibrary starts FreeType when the first font needs it.
void GFXFont::InitFontSystem() {}

// Takes effect at a font's next SetupDynamicFont, and there only while the kernel has a current
// game.
void GFXFont::SetMaxDynamicFontSize(uint32_t size) { s_fontMaxDynamicSize = size; }

// FreeType destroys the faces of a library along with it, so fonts have to close theirs before
// this call.
void GFXFont::ShutdownFontSystem()
{
    if (s_fontLibrary)
        GetFontLibrary()->Done_FreeType(s_fontLibrary);
    s_fontLibrary = nullptr;
}

void GFXFont::ReleaseTexture() { ReplaceReference(m_texture, nullptr); }

void GFXFont::SetTexture(GFXTexture* texture) { ReplaceReference(m_texture, texture); }

// Kinds other than digits are taken as bitmap. A given widths array must hold as many bytes as
// m_widths; with null each glyph is a full cell wide.
void GFXFont::SetBitmap(uint8_t kind, GFXTexture* texture, const uint8_t* widths, float glyphScale)
{
    m_kind = kind == kKindDigits ? kKindDigits : kKindBitmap;
    SetTexture(texture);
    if (widths)
        std::memcpy(m_widths, widths, sizeof(m_widths));
    else
        std::memset(m_widths, 0xFF, sizeof(m_widths));
    m_glyphScale = glyphScale;
}

// Pages and glyph table go together, because the table's values are slots in those pages. A pixel
// size other than 1 or 2 bytes becomes 4.
void GFXFont::SetDynamic(uint8_t bytesPerPixel, float glyphScale)
{
    ReleaseTexture();
    DestroyPages();
    m_glyphTable.RemoveAll();
    m_kind = kKindDynamic;
    m_pageBytesPerPixel = bytesPerPixel == 1 || bytesPerPixel == 2 ? bytesPerPixel : 4;
    m_glyphScale = glyphScale;
}

// Only records the list of names. Files are searched for in LoadSystemFonts, and the font is
// opened in SetupDynamicFont.
void GFXFont::SetSystemFonts(const String& names)
{
    SetDynamic(kPageFormatAlpha, 1.0f);
    m_fontFlags |= kFlagSystemFonts;
    m_systemFontNames = names;
}

bool GFXFont::AddGlyphPage(GFXTexture* texture)
{
    GlyphPage page;
    // The zeroes make both texture pointers null, which ReplaceReference needs when it later swaps
    // a texture in or out.
    std::memset(&page, 0, sizeof(page));
    std::memset(page.widths, 0xFF, sizeof(page.widths));
    std::memset(page.heights, 0xFF, sizeof(page.heights));
    if (m_pages.Add(page) < 0)
        return false;
    // The reference is taken through the array's element, not the local page, and only once the
    // element exists, so a failed Add leaves no reference behind.
    ReplaceReference(m_pages[m_pages.GetCount() - 1].texture, texture);
    return true;
}

// Gives a code point a glyph number chosen by the caller. The rasteriser's next free slot is not
// moved by this.
bool GFXFont::SetDynamicGlyph(uint32_t codePoint, uint16_t glyph, uint8_t width, int8_t offsetX, int8_t offsetY,
                              uint8_t height)
{
    if (glyph >= kControlGlyphBase)
        return false;
    // Adds pages without textures until the glyph's own page exists: glyph 0x0205 needs pages 0 to
    // 2.
    while (m_pages.GetCount() <= static_cast<uint32_t>(glyph >> 8))
    {
        if (!AddGlyphPage(nullptr))
            return false;
    }
    SetSlotMetrics(glyph, width, height, offsetX, offsetY);
    // Removing first lets a code point that already had a glyph move to the new one.
    m_glyphTable.Remove(codePoint);
    return m_glyphTable.Add(codePoint, glyph);
}

// Inverts the code page: page[b] is the code point that byte b stands for, and the table leads
// from that code point back to glyph b. A code without a page leaves the table empty, so code
// points above 255 then find no glyph in a bitmap font.
void GFXFont::SetScriptCode(uint8_t code)
{
    m_scriptCode = code;
    m_glyphTable.RemoveAll();
    const uint16_t* page = GetFontCodePage(code);
    if (!page)
        return;
    for (uint32_t b = 0; b < 256; ++b)
    {
        // Several bytes map to 0: the first keeps it.
        uint32_t index = 0;
        if (!m_glyphTable.SearchIndex(page[b], index))
            m_glyphTable.Add(page[b], static_cast<uint16_t>(b));
    }
}

// Lowers the requested size to the device's limit and to the option rounded to a power of two,
// then applies the minimum, which wins over both. A limit of 0 means none. The requested size
// itself is not rounded.
uint16_t GFXFont::ComputePageSize(uint32_t requested, uint32_t maxTextureSize, uint32_t maxOption)
{
    uint32_t size = requested;
    if (maxTextureSize && size > maxTextureSize)
        size = maxTextureSize;
    if (maxOption)
    {
        // 64-bit: the power above the largest options passes 32 bits.
        uint64_t low = 1;
        // Ends with the largest power of two not above the option. For 700 low is 512, and 188
        // above it is nearer than 324 below 1024, so the cap is 512; for 800 the distances are 288
        // and 224, so it is 1024.
        while (low <= maxOption / 2)
            low *= 2;
        // Halfway between two powers goes to the smaller.
        const uint64_t cap = maxOption - low > low * 2 - maxOption ? low * 2 : low;
        if (size > cap)
            size = cap;
    }
    if (size < kMinPageSize)
        size = kMinPageSize;
    // 0x8000 is the largest power of two that fits the 16-bit result.
    return static_cast<uint16_t>(size > 0x8000 ? 0x8000 : size);
}

// ---------------------------------------------------------------- glyphs

uint16_t GFXFont::GetGlyphIndex(uint32_t codePoint) const
{
    // In bitmap and dynamic fonts 0 also means that a character has no glyph. In a digit font 0 is
    // the glyph of the digit '0'.
    uint32_t index = 0;
    switch (m_kind)
    {
    case kKindDynamic:
        // Control codes become glyphs above the page range, so line breaks and tabs need no slot
        // and are told from glyphs by one comparison.
        if (codePoint <= 13)
            return static_cast<uint16_t>(kControlGlyphBase | codePoint);
        return m_glyphTable.SearchIndex(codePoint, index) ? m_glyphTable.GetValueAt(index) : 0;
    case kKindDigits:
        // Only the low byte counts. Digits give 0 to 9, the listed characters their own numbers,
        // and everything else, the space included, gives 15.
        switch (codePoint & 0xFF)
        {
        case '-': return 10;
        case '+': return 11;
        case '.': return 12;
        case '/': return 13;
        case '%': return 14;
        case '\n': return 16;
        case '\r': return 17;
        default:
        {
            const uint32_t byte = codePoint & 0xFF;
            return byte >= '0' && byte <= '9' ? static_cast<uint16_t>(byte - '0') : 15;
        }
        }
    default:
        // Code points up to 255 are their own glyphs; those above go through the table that
        // SetScriptCode built.
        if (codePoint <= 255)
            return static_cast<uint16_t>(codePoint);
        return m_glyphTable.SearchIndex(codePoint, index) ? m_glyphTable.GetValueAt(index) : 0;
    }
}

// The array needs byteLength + 1 entries, as a byte gives at most one glyph and a 0 ends the
// string. The cursor comes in as a byte offset and goes out as a glyph index. A false return means
// that the font has no source of glyphs; the string is then empty.
bool GFXFont::BuildGlyphString(uint16_t* glyphs, uint32_t& count, const char* text, uint32_t byteLength,
                               uint32_t& cursor, bool utf8) const
{
    count = 0;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    if (m_kind == kKindDigits)
    {
        // One glyph per byte, whatever utf8 says, so a cursor's byte offset is already its glyph
        // index.
        for (uint32_t i = 0; i < byteLength; ++i)
            glyphs[count++] = GetGlyphIndex(bytes[i]);
        // The digit '0' has the same value as this end mark, so the length of a digit string has
        // to be taken from count.
        glyphs[count] = 0;
        if (cursor != kNoCursor && cursor > count)
            cursor = count;
        return true;
    }
    // Fonts given their pages in code have glyphs without a source.
    if (m_kind == kKindNone || (m_kind == kKindDynamic && !m_face && !m_systemFont && m_pages.GetCount() == 0))
    {
        glyphs[0] = 0;
        return false;
    }
    const bool arabic = m_kind == kKindBitmap && m_scriptCode == kScriptArabic;
    // Looked up on each call, because the glyphs of the three alefs depend on the font's code
    // page.
    const uint16_t alef = GetGlyphIndex(0x0627), alefHamzaAbove = GetGlyphIndex(0x0623),
                   alefHamzaBelow = GetGlyphIndex(0x0625);
    bool cursorFound = cursor == kNoCursor;
    uint32_t codePoint = 0;
    for (uint32_t at = 0, length; (length = FontNextCodePoint(bytes, at, byteLength, utf8, codePoint)) != 0;
         at += length)
    {
        // In UTF-8 text "é!" a cursor at byte 2 becomes glyph 1, since the first character takes
        // two bytes.
        if (!cursorFound && at == cursor)
            cursor = count, cursorFound = true;
        uint16_t glyph = GetGlyphIndex(codePoint);
        // In UTF-8 text a character without a glyph becomes 32 instead of 0, which would read as
        // the end of the string.
        if (utf8 && glyph == 0)
            glyph = ' ';
        if (arabic && count > 0 && glyphs[count - 1] == kFontArabicLam &&
            (glyph == alef || glyph == alefHamzaAbove || glyph == alefHamzaBelow))
        {
            // The alef joins the lam into one ligature glyph.
            const uint16_t before = count > 1 ? glyphs[count - 2] : 0;
            const bool isolated = before < 31 || before == ' ' || before == 160 || glyph != alef;
            // The ligature takes the lam's place and count stays as it is. Glyph 31 is used for a
            // plain alef when something other than a space or a glyph below 31 stands before the
            // lam; otherwise it is 127. Both lie below 192, so ShapeArabic leaves them alone.
            glyphs[count - 1] = isolated ? 127 : 31;
            continue;
        }
        glyphs[count++] = glyph;
    }
    glyphs[count] = 0;
    // A cursor at the end of the text meets no character in the loop and is brought back here:
    // five bytes that gave three glyphs turn 5 into 3.
    if (cursor != kNoCursor && cursor > count)
        cursor = count;
    return true;
}

// Returns false for dynamic fonts, whose glyphs are slot numbers and can't be tested for digits. A
// digit font needs no change and gives true.
bool GFXFont::ReverseRightToLeft(uint16_t* glyphs, uint32_t first, uint32_t count) const
{
    if (m_kind == kKindDynamic)
        return false;
    if (m_kind == kKindDigits)
        return true;
    const uint32_t end = first + count;
    // The whole range is turned first, then the digit runs are turned back: "ab 12" becomes "21
    // ba" and then "12 ba".
    FontReverse(glyphs, first, end);
    // Numbers read left to right inside right-to-left text.
    for (uint32_t i = first; i < end;)
    {
        if (!FontIsDigitGlyph(glyphs[i]))
        {
            ++i;
            continue;
        }
        uint32_t run = i;
        while (run < end && FontIsDigitGlyph(glyphs[run]))
            ++run;
        FontReverse(glyphs, i, run);
        i = run;
    }
    return true;
}

// Swaps isolated letters for their joined forms in place. Neighbours are taken in reading order,
// so this belongs before ReverseRightToLeft.
bool GFXFont::ShapeArabic(uint16_t* glyphs, uint32_t first, uint32_t count) const
{
    if (m_kind == kKindDynamic)
        return false;
    if (m_kind != kKindBitmap || m_scriptCode != kScriptArabic)
        return true;
    const uint32_t end = first + count;
    for (uint32_t i = first; i < end; ++i)
    {
        const uint16_t glyph = glyphs[i];
        // Only glyphs 192 to 255 are looked up for forms. A letter in that range with no joining
        // neighbour keeps its glyph.
        if (glyph < 192 || glyph > 255)
            continue;
        // The previous glyph in its chosen form, the next one as it was.
        const bool previous = i > first && FontPreviousJoins(glyphs[i - 1]);
        const bool next = i + 1 < end && !FontBreaksJoin(glyphs[i + 1]);
        if (previous && next)
            glyphs[i] = GetFontArabicForm(glyph, kFontArabicMedial);
        else if (previous)
            glyphs[i] = GetFontArabicForm(glyph, kFontArabicFinal);
        else if (next)
            glyphs[i] = GetFontArabicForm(glyph, kFontArabicInitial);
    }
    return true;
}

// Results are fractions of a cell, before the font's scale. A control glyph has no advance but
// full height, while a glyph on a page that doesn't exist is zero throughout.
GFXFont::GlyphMetrics GFXFont::GetGlyphMetrics(uint16_t glyph) const
{
    if (m_kind != kKindDynamic)
        return GlyphMetrics{m_widths[glyph & 0xFF] * kFontByteUnit, 0.0f, 0.0f, 1.0f};
    if (glyph >= kControlGlyphBase)
        return GlyphMetrics{0.0f, 0.0f, 0.0f, 1.0f};
    const uint32_t page = glyph >> 8, slot = glyph & 0xFF;
    if (page >= m_pages.GetCount())
        return GlyphMetrics{0.0f, 0.0f, 0.0f, 0.0f};
    const GlyphPage& p = m_pages[page];
    return GlyphMetrics{p.widths[slot] * kFontByteUnit, p.offsetsX[slot] * kFontSignedByteUnit,
                        p.offsetsY[slot] * kFontSignedByteUnit, p.heights[slot] * kFontByteUnit};
}

// Adds up whole 255ths and scales once at the end, so rounding doesn't build up along the text.
// Widths 100 and 155 at scale 1 with spacing 0.1 give 255 / 255 + 0.1 = 1.1.
float GFXFont::GetTextWidth(const uint16_t* glyphs, bool fixedWidth, float letterSpacing, uint32_t first,
                            uint32_t count) const
{
    const uint16_t returnGlyph = GetGlyphIndex(kGlyphCarriageReturn);
    int64_t sum = 0;
    uint32_t n = 0;
    for (uint32_t i = first; i < first + count; ++i)
    {
        const uint16_t glyph = glyphs[i];
        // A carriage return adds neither width nor letter spacing.
        if (glyph == returnGlyph)
            continue;
        ++n;
        if (fixedWidth)
            sum += 255;
        else if (m_kind != kKindDynamic)
            sum += m_widths[glyph & 0xFF];
        else if (glyph < kControlGlyphBase && (glyph >> 8) < m_pages.GetCount())
        {
            const GlyphPage& p = m_pages[glyph >> 8];
            // Offsets are 127ths and widths 255ths, so doubling an offset brings it close to the
            // unit of the sum.
            sum += p.widths[glyph & 0xFF] + 2 * p.offsetsX[glyph & 0xFF];
        }
    }
    // Spacing stands between glyphs, n - 1 times; leaving here for n = 0 keeps that from wrapping.
    if (n == 0)
        return 0.0f;
    const float scale = fixedWidth ? m_glyphScale : GetCellScale();
    return static_cast<float>(sum) * scale * kFontByteUnit + letterSpacing * static_cast<float>(n - 1);
}

bool GFXFont::InsertMarker(uint16_t* glyphs, uint32_t& count, uint32_t capacity, uint32_t at, uint32_t& cursor) const
{
    // Room for the marker and the string's ending 0.
    if (count + 2 > capacity)
        return false;
    // The moved part includes the ending 0: with count 3 and at 1 three entries move, two glyphs
    // and the 0.
    std::memmove(glyphs + at + 1, glyphs + at, (count - at + 1) * sizeof(uint16_t));
    glyphs[at] = kLineBreak;
    ++count;
    // Glyphs behind the marker moved up by one.
    if (cursor != kNoCursor && cursor > at)
        ++cursor;
    return true;
}

// Breaks the text greedily in one pass and rewrites the string: a separator becomes a line-break
// marker, or a marker is inserted. So count can grow up to the capacity, or shrink when the text
// is cut at the box's bottom. Returns the number of breaks. If given, positions needs two floats
// and advances one for each entry of the capacity.
uint32_t GFXFont::BreakLines(uint16_t* glyphs, uint32_t& count, uint32_t capacity, bool fixedWidth,
                             float letterSpacing, float lineSpacing, float lineHeight, float boxWidth,
                             bool stopAtBottom, bool& truncated, uint32_t& cursor, float* positions,
                             float* advances) const
{
    truncated = false;
    const float L = std::fabs(lineHeight) < 0.000001f ? 0.0f : boxWidth / lineHeight;
    const float step = lineHeight * (lineSpacing + 1.0f);
    const uint16_t newLine = GetGlyphIndex('\n'), returnGlyph = GetGlyphIndex('\r'), space = GetGlyphIndex(' '),
                   tab = GetGlyphIndex('\t');
    const bool dynamic = m_kind == kKindDynamic;
    float lineWidth = 0.0f, lineBottom = lineHeight;
    uint32_t breaks = 0, run = 0;
    // Index of the last place where the line may break, signed so that -1 can mean none. run
    // counts the glyphs placed since then.
    int64_t pending = -1;
    bool pendingPunctuation = false;
    // The line already broke at the pending opportunity (a newline, or the
    // glyph that became a marker): breaking there again would count a break
    // twice and leave an empty line. It still marks where a cut goes.
    bool pendingSpent = false;
    for (uint32_t m = 0; m < count; ++m)
    {
        const uint16_t glyph = glyphs[m];
        if (glyph == returnGlyph)
            continue;
        const GlyphMetrics metrics = GetGlyphMetrics(glyph);
        const float width = fixedWidth ? m_glyphScale : GetCellScale() * metrics.advance;
        // The pen moves by the width and, in dynamic fonts, the glyph's offset; width alone is
        // what advances reports.
        const float advance =
            fixedWidth ? m_glyphScale : GetCellScale() * (metrics.advance + (dynamic ? metrics.offsetX : 0.0f));
        if (positions)
        {
            // Positions run from -1 to 1 over the box with y upwards. With L = 5 a pen at 2.5
            // gives x = 0, and a line bottom of 0.1 gives y = 0.8.
            positions[2 * m] = L > 0.0f ? lineWidth / L * 2.0f - 1.0f : -1.0f;
            positions[2 * m + 1] = (1.0f - lineBottom) * 2.0f - 1.0f;
        }
        if (advances)
            advances[m] = L > 0.0f ? width / L * 2.0f : 0.0f;
        uint32_t last = m;
        // A line that would exactly reach L breaks too: with L = 5 and glyphs one wide, the fifth
        // gives 4 + 1 and no longer fits.
        if (lineWidth + advance >= L)
        {
            if (glyph == newLine || glyph == space || glyph == tab)
            {
                // The separator that overflows becomes the marker itself, so the string doesn't
                // grow and the next line starts with the glyph after it.
                glyphs[m] = kLineBreak;
                pending = m;
                pendingSpent = true;
                run = 0;
            }
            else if (pending >= 0 && !pendingSpent)
            {
                if (pendingPunctuation)
                {
                    // Punctuation has to stay visible at the end of its line, so the marker goes
                    // in after it. Without room for one more entry the rest of the text stays
                    // unbroken.
                    if (!InsertMarker(glyphs, count, capacity, static_cast<uint32_t>(pending) + 1, cursor))
                        return breaks;
                    m = static_cast<uint32_t>(pending) + 1;
                }
                else
                {
                    // Goes back to the last space and lets the loop measure what follows again as
                    // a new line. For "ab cd" with L = 4.5 and glyphs one wide, the d overflows,
                    // the space at 2 becomes the marker and the loop goes on at c.
                    m = static_cast<uint32_t>(pending);
                    glyphs[m] = kLineBreak;
                }
                last = m;
                pending = -1;
                run = 0;
            }
            else if (m == 0)
            {
                // Not even the first glyph fits. The text is left as it is, or emptied when it has
                // to stay inside the box.
                if (!stopAtBottom)
                    return breaks;
                glyphs[0] = kLineBreak;
                count = 0;
                truncated = true;
                return 0;
            }
            else
            {
                // A word longer than the line: broken before this glyph.
                if (!InsertMarker(glyphs, count, capacity, m, cursor))
                    return breaks;
                // The marker took index m and the glyph moved up by one. It is counted here as the
                // new line's first glyph and not measured again, so a glyph wider than the box
                // can't be broken before without end.
                ++m;
                last = m;
                lineWidth = letterSpacing + width;
                run = 1;
                pending = -1;
                lineBottom += step;
                ++breaks;
                // Skips the shared step below, which would clear the width just set and count the
                // break twice.
                goto checkBottom;
            }
            lineWidth = 0.0f;
            lineBottom += step;
            ++breaks;
        }
        else if (glyph == newLine)
        {
            // A newline that fits stays in the string as its own glyph and counts as a break like
            // a marker.
            lineWidth = 0.0f;
            lineBottom += step;
            ++breaks;
            pending = m;
            pendingPunctuation = false;
            pendingSpent = true;
            run = 0;
        }
        else
        {
            lineWidth += advance + letterSpacing;
            if (glyph == tab || glyph == space)
            {
                // A tab that stays inside the line is drawn as a space and has its width from the
                // tab's metrics.
                glyphs[m] = space;
                pending = m;
                pendingPunctuation = false;
                pendingSpent = false;
                run = 0;
            }
            else if ((glyph == 33 || glyph == 44 || glyph == 46) && (pending < 0 || pendingPunctuation))
            {
                pending = m;
                pendingPunctuation = true;
                pendingSpent = false;
                run = 0;
            }
            else
                ++run;
        }
    checkBottom:
        if (stopAtBottom && lineBottom > kFontBoxHeightLimit)
        {
            // Cuts at the pending break, else before the glyphs placed since the last one. After a
            // break inside a long word run is 1 and last is the moved glyph, so the cut falls on
            // that glyph.
            const uint32_t cut = pending >= 0 ? static_cast<uint32_t>(pending) : last + 1 - run;
            if (cut < capacity)
                glyphs[cut] = kLineBreak;
            count = cut < count ? cut : count;
            truncated = true;
            // The last break led to the line that was just cut, so it is not counted.
            return breaks > 0 ? breaks - 1 : 0;
        }
    }
    return breaks;
}

// ---------------------------------------------------------------- dynamic pages

void GFXFont::SetSlotMetrics(uint16_t slot, uint8_t width, uint8_t height, int8_t offsetX, int8_t offsetY)
{
    // The slot's page has to exist: AddDynamicGlyph and SetDynamicGlyph see to that before they
    // get here.
    GlyphPage& page = m_pages[slot >> 8];
    page.widths[slot & 0xFF] = width;
    page.heights[slot & 0xFF] = height;
    page.offsetsX[slot & 0xFF] = offsetX;
    page.offsetsY[slot & 0xFF] = offsetY;
}

// A glyph keeps the cell's rows but its last, below an empty top row, and a
// line taller than its box is drawn moved up, its top cut: the marks above
// capitals went (Ä drawn as A). The font is opened at the cell's size and,
// when its line is too tall, again from a size just above the proportional
// one down until the line fits. The text draw scales such a cell up by the
// sizes' ratio (GetCellScale), so the text keeps its height.
void* GFXFont::OpenSystemFontForCell(const char* name, uint32_t cell, uint32_t& size)
{
    const uint32_t rows = cell > 1 ? cell - 1 : 1;
    size = cell;
    void* font = SystemFont::Open(name, static_cast<float>(cell));
    const uint32_t line = font ? SystemFont::GetLineHeight(font) : 0;
    if (line <= rows || cell <= 1) // no smaller size
        return font;
    SystemFont::Close(font);
    // Line height grows roughly with the size, so the search starts near the answer. A cell of 32
    // leaves 31 rows; if the line is 38 high, 32 x 31 / 38 + 1 gives 27, and sizes go down from
    // there.
    const uint32_t guess = static_cast<uint32_t>(uint64_t(cell) * rows / line) + 1;
    for (size = guess < cell ? guess : cell - 1; size >= 1; --size)
    {
        font = SystemFont::Open(name, static_cast<float>(size));
        // Size 1 is taken even if its line is too tall, as there is nothing smaller. A failed open
        // ends the search with null.
        if (!font || size == 1 || SystemFont::GetLineHeight(font) <= rows)
            return font;
        SystemFont::Close(font);
    }
    return nullptr;
}

// Looks for a source in a fixed order: a face already open, the font's own data through FreeType,
// then the system font. False means that none could be opened.
bool GFXFont::SetupDynamicFont()
{
    m_glyphTable.RemoveAll();
    Kernel* kernel = Kernel::GetInstance();
    const GFXDevice* device = kernel ? kernel->GetGFXDevice() : nullptr;
    // The cap on dynamic pages counts only while a game is running, so the size is worked out anew
    // at each setup.
    m_pageSize = ComputePageSize(m_requestedPageSize, device ? device->GetTextureCaps().maxTextureSize : 0,
                                 kernel && kernel->GetCurrentGame() ? s_fontMaxDynamicSize : 0);
    if (m_face)
        return true;
    if (m_fontData.GetSize() > 0 && FontSharedLibrary())
    {
        FT_Face face = nullptr;
        // FreeType reads the memory in place and doesn't copy it, so m_fontData must stay
        // unchanged until the face is closed.
        if (GetFontLibrary()->New_Memory_Face(s_fontLibrary, m_fontData.GetData(),
                                              static_cast<FT_Long>(m_fontData.GetSize()), 0, &face) == 0)
        {
            m_face = face;
            return true;
        }
    }
    if (m_systemFont)
        return true;
    if (m_systemFontName.IsEmpty())
        return false;
    const uint32_t cell = GetCellSize();
    uint32_t size = cell;
    m_systemFont = OpenSystemFontForCell(m_systemFontName.GetBuffer(), cell, size);
    // A cell of 32 filled by a font of size 27 gives about 1.19, the factor by which the text is
    // later enlarged.
    m_cellOverFontSize = m_systemFont ? static_cast<float>(cell) / static_cast<float>(size) : 1.0f;
    // The context draws into m_cellBitmap, so the array must keep its storage as long as the
    // context lives.
    if (m_systemFont && m_cellBitmap.AddEmpty(cell * cell, true) >= 0)
        m_systemFontContext = SystemFont::CreateGreyBitmapContext(&m_cellBitmap[0], cell, cell);
    // Also reached when the font didn't open. CloseFaces then puts back what was partly set up.
    if (!m_systemFontContext)
    {
        CloseFaces();
        return false;
    }
    return true;
}

// Tries the listed names in order, then the platform's default font, and keeps the bytes of the
// first file that can be read. No face is made here; that is left to SetupDynamicFont.
bool GFXFont::LoadSystemFonts()
{
    if (!(m_fontFlags & kFlagSystemFonts))
        return false;
    const char* defaultName = System::GetDefaultFontName();
    Array<String, 0> names;
    const char* all = m_systemFontNames.GetBuffer();
    const uint32_t length = m_systemFontNames.GetCharCount();
    // An empty list gives no names at all, while a comma at the end gives one empty name after it.
    for (uint32_t start = 0; start <= length && length > 0;)
    {
        uint32_t end = start;
        while (end < length && all[end] != ',')
            ++end;
        String name;
        name.AppendBuffer(end - start, all + start);
        name.TrimLeft(" \t\r\n");
        name.TrimRight(" \t\r\n");
        names.Add(name);
        start = end + 1;
    }
    names.Add(String(defaultName));
    bool loaded = false;
    for (uint32_t i = 0; i < names.GetCount() && !loaded; ++i)
    {
        Log::MessageF(kLogCategoryLoadSave, "Searching for system font: '%s'", names[i].GetBuffer());
        String path;
        if (!System::FindSystemFontFile(names[i].GetBuffer(), path))
            continue;
        Log::MessageF(kLogCategoryLoadSave, "Trying to load system font: '%s'", path.GetBuffer());
        File file;
        if (!file.OpenForLoad(path.GetBuffer(), true, nullptr, false, 0, false))
            continue;
        const Buffer& bytes = file.GetBuffer();
        m_fontData.SetSize(0);
        if (m_fontData.AddData(bytes.GetSize(), bytes.GetData()))
        {
            Log::MessageF(kLogCategoryLoadSave, "Loaded system font: '%s'", path.GetBuffer());
            loaded = true;
        }
        file.Close();
    }
    // Set even after a file was loaded, so SetupDynamicFont can fall back to the default font if
    // FreeType doesn't take the bytes.
    m_systemFontName = String(defaultName);
    return loaded;
}

bool GFXFont::CreatePage()
{
    if (m_pages.GetCount() >= kFontMaxPages)
        return false;
    const uint32_t size = m_pageSize;
    // A 512 pixel page with one byte per pixel takes 262144 bytes. The array holds the newest page
    // only, so the page before it must have been uploaded by now.
    const uint32_t bytes = size * size * m_pageBytesPerPixel;
    m_pagePixels.RemoveAll(false);
    if (m_pagePixels.AddEmpty(bytes, true) < 0)
        return false;
    std::memset(&m_pagePixels[0], 0, bytes);
    ResourceFactory* factory = GetResourceFactory();
    GFXTexture* texture =
        factory ? static_cast<GFXTexture*>(factory->CreateTemporaryResource(kResourceTypeTexture)) : nullptr;
    if (!texture)
        return false;
    const uint8_t* pixels = &m_pagePixels[0];
    bool created = false;
    if (m_pageBytesPerPixel == 1)
        created = texture->CreateAlpha(size, size, 1, 0, 0, 0, pixels, GFXTexture::kFormatAlpha, 1);
    else if (m_pageBytesPerPixel == 2)
        created = texture->CreateLuminanceAlpha(size, size, 1, 0, 0, 0, pixels, GFXTexture::kFormatLuminanceAlpha, 1);
    else
        created = texture->CreateRGBA(size, size, 1, 0, 0, 0, pixels, GFXTexture::kFormatRGBA, 1);
    if (!created || !AddGlyphPage(texture))
    {
        // The page took no reference, so giving up this one lets the texture go.
        texture->Release();
        return false;
    }
    texture->Release(); // the page holds it
    const int page = static_cast<int>(m_pages.GetCount() - 1), side = static_cast<int>(size);
    Log::MessageF(kLogCategoryLoadSave, "Created dynamic font page %d (%dx%dx%d)", page, side, side,
                  static_cast<int>(m_pageBytesPerPixel));
    return true;
}

// Sends the newest page's pixels in one go, so many glyphs added in a row cost one upload. Pages
// made without pixels are passed over.
void GFXFont::UploadPage()
{
    if (!m_pageDirty || m_pages.GetCount() == 0 || m_pagePixels.GetCount() == 0)
        return;
    GFXTexture* texture = m_pages[m_pages.GetCount() - 1].texture;
    if (texture)
        texture->UpdateData(&m_pagePixels[0], 0, 0, 0, 0, 1);
    m_pageDirty = false;
}

void GFXFont::PutCellPixel(uint16_t slot, uint32_t x, uint32_t yFromBottom, uint8_t grey)
{
    const uint32_t cell = GetCellSize(), s = slot & 0xFF;
    const uint32_t column = s & 15, row = s >> 4;
    // A page has 16 by 16 cells, with slot row 0 in the last pixel rows. In a 512 page with cells
    // of 32, slot 0x21 is column 1 of row 2 and starts at x = 32, y = 13 x 32 = 416.
    const uint32_t pixel = cell * (column + m_pageSize * (15 - row)) + yFromBottom * m_pageSize + x;
    // The grey value goes into each byte of the pixel, so the one, two and four byte formats share
    // this code.
    std::memset(&m_pagePixels[pixel * m_pageBytesPerPixel], grey, m_pageBytesPerPixel);
}

bool GFXFont::RasteriseWithFreeType(uint32_t codePoint, uint16_t slot)
{
    FT_Face face = static_cast<FT_Face>(m_face);
    if (!face)
        return false;
    // A face is only made once the library is loaded.
    const GFXFontLibrary& ft = *GetFontLibrary();
    const uint32_t cell = GetCellSize();
    // Sizes are in 64ths of a point, and at 72 dots per inch a point is a pixel, so the font's em
    // square is one cell high.
    if (ft.Set_Char_Size(face, cell * 64, cell * 64, 72, 72) != 0 ||
        ft.Load_Char(face, codePoint, FT_LOAD_TARGET_LIGHT) != 0)
        return false;
    FT_Glyph glyph = nullptr;
    if (ft.Get_Glyph(face->glyph, &glyph) != 0)
        return false;
    FT_BBox box;
    // Taken before the conversion, while the glyph is still an outline; yMin places the glyph
    // vertically below.
    ft.Glyph_Get_CBox(glyph, FT_GLYPH_BBOX_PIXELS, &box);
    if (ft.Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1) != 0)
    {
        // On success the conversion frees the outline and puts the bitmap in its place. On failure
        // the outline is still held and has to be freed here.
        ft.Done_Glyph(glyph);
        return false;
    }
    const FT_BitmapGlyph bitmapGlyph = reinterpret_cast<FT_BitmapGlyph>(glyph);
    const FT_Bitmap& bitmap = bitmapGlyph->bitmap;
    const bool hasBitmap = bitmap.buffer && bitmap.width > 0 && bitmap.rows > 0;
    if (!hasBitmap)
    {
        ft.Done_Glyph(glyph);
        // An empty bitmap is right for a space, which gets half a cell of width and no height. For
        // other characters it counts as a failure, and the system font gets its turn.
        if (!FontIsSpaceCharacter(codePoint))
            return false;
        SetSlotMetrics(slot, 127, 0, 0, 0);
        return true;
    }
    const int32_t bitmapLeft = bitmapGlyph->left;
    // A glyph that reaches left of its origin is drawn from column 0; the negative part is kept as
    // the horizontal offset below.
    const uint32_t left = bitmapLeft > 0 ? static_cast<uint32_t>(bitmapLeft) : 0;
    const uint32_t n = bitmap.rows < cell ? bitmap.rows : cell;
    // Wider bitmaps are clipped to the cell.
    const uint32_t columns = left >= cell ? 0 : (bitmap.width < cell - left ? bitmap.width : cell - left);
    uint32_t lowest = 0;
    for (uint32_t r = 0; r < n; ++r)
    {
        const unsigned char* src = bitmap.buffer + static_cast<long>(r) * bitmap.pitch;
        for (uint32_t c = 0; c < columns; ++c)
        {
            // Bitmap rows run from the top and cell rows from the bottom, so the last copied row
            // lands on the cell's bottom row.
            PutCellPixel(slot, left + c, n - 1 - r, src[c]);
            // Ends as the number of rows down to the last one with ink, which becomes the glyph's
            // height.
            if (src[c])
                lowest = r + 1;
        }
    }
    const double cellSize = cell;
    const double yMin = face->bbox.yMin, yMax = face->bbox.yMax;
    // The share of the font's box that lies below the baseline. With yMin -200 and yMax 800 it is
    // 25.4; a glyph reaching 4 pixels below the baseline in a cell of 32 adds -15.9, so the stored
    // offset is 9.
    const double first = std::fabs(yMax - yMin) < 0.000001 ? 0.0 : -yMin / (yMax - yMin) * 127.0;
    // Includes the gap on the left: 4 + 12 pixels in a cell of 32 give 127. Wider glyphs are held
    // at 255.
    SetSlotMetrics(slot, FontUnitByte((left + bitmap.width) / cellSize * 255.0),
                   FontUnitByte(lowest / cellSize * 255.0),
                   FontSignedByte((bitmapLeft < 0 ? bitmapLeft : 0) / cellSize * 127.0),
                   FontSignedByte(first + box.yMin / cellSize * 127.0));
    ft.Done_Glyph(glyph);
    m_pageDirty = true;
    return true;
}

bool GFXFont::RasteriseWithSystemFont(uint32_t codePoint, uint16_t slot)
{
    if (!m_systemFont || !m_systemFontContext)
        return false;
    // Half the font's size wide, as in a cell of the font's size.
    if (FontIsSpaceCharacter(codePoint))
    {
        // Divided here because the draw enlarges the cell by the same ratio: at 32 / 27 the stored
        // width is 107, which comes out as half a cell again.
        SetSlotMetrics(slot, FontUnitByte(127.0 / m_cellOverFontSize), 0, 0, 0);
        return true;
    }
    unsigned char text[8];
    const int length = EncodeUTF8(codePoint, text);
    text[length] = 0;
    const uint32_t cell = GetCellSize();
    // The bitmap is reused from glyph to glyph, so the last one has to be wiped first.
    std::memset(&m_cellBitmap[0], 0, m_cellBitmap.GetCount());
    if (!SystemFont::DrawText(m_systemFontContext, m_systemFont, reinterpret_cast<const char*>(text),
                              static_cast<uint32_t>(length), 0.0f, 0.0f, static_cast<float>(cell),
                              static_cast<float>(cell)))
        return false;
    uint32_t right = 0, top = cell;
    if (m_pageSize >= 32)
    {
        // The bitmap's last row is left out and the cell's top row stays empty.
        for (uint32_t r = 0; r + 1 < cell; ++r)
        {
            for (uint32_t c = 0; c < cell; ++c)
            {
                const uint8_t grey = m_cellBitmap[r * cell + c];
                // In a cell of 32, row 0 goes to row 30 from the bottom and row 30 to row 0, which
                // leaves row 31 empty.
                PutCellPixel(slot, c, cell - 2 - r, grey);
                if (grey)
                {
                    right = c + 1 > right ? c + 1 : right;
                    top = r < top ? r : top;
                }
            }
        }
    }
    const double cellSize = cell;
    // Width runs to the last column with ink, and height from the first row with ink to the cell's
    // end: a top of 8 in a cell of 32 gives 24 / 32 x 255 = 191.
    SetSlotMetrics(slot, FontUnitByte(right / cellSize * 255.0),
                   FontUnitByte(top < cell ? (cell - top) / cellSize * 255.0 : 0.0), 0, 0);
    m_pageDirty = true;
    return true;
}

bool GFXFont::AddDynamicGlyph(uint32_t codePoint)
{
    const uint16_t slot = m_nextGlyphSlot;
    if ((slot >> 8) >= m_pages.GetCount() && !CreatePage())
        return false;
    // FreeType comes first, then the system font. If both fail, the slot isn't used up and the
    // next character gets it.
    if (!RasteriseWithFreeType(codePoint, slot) && !RasteriseWithSystemFont(codePoint, slot))
        return false;
    m_glyphTable.Remove(codePoint);
    if (!m_glyphTable.Add(codePoint, slot))
        return false;
    // The page is full. It has to be uploaded now, because CreatePage clears the pixel array for
    // the next one; after slot 0x01FF comes 0x0200.
    if ((slot & 0xFF) == 0xFF)
    {
        UploadPage();
        m_nextGlyphSlot = static_cast<uint16_t>(((slot >> 8) + 1) << 8);
    }
    else
        m_nextGlyphSlot = static_cast<uint16_t>(slot + 1);
    return true;
}

// Adds the characters of a text that have no glyph yet. A true result says that the font is
// dynamic, not that each character got a glyph.
bool GFXFont::CacheGlyphs(const char* text, uint32_t byteLength, bool utf8)
{
    if (m_kind != kKindDynamic)
        return false;
    // Nothing to rasterise with: no page is made for nothing.
    if (!m_face && !m_systemFont)
        return true;
    // Cached ahead of the first text, so that BreakLines can look up a space even if that text has
    // none.
    if (m_pages.GetCount() == 0 && GetGlyphIndex(' ') == 0)
        AddDynamicGlyph(' ');
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    uint32_t codePoint = 0;
    for (uint32_t at = 0, length; (length = FontNextCodePoint(bytes, at, byteLength, utf8, codePoint)) != 0;
         at += length)
    {
        // Control codes up to 13 have glyphs without a slot and are passed over. A character that
        // can't be rasterised stays at 0 and is tried again on the next call.
        if (GetGlyphIndex(codePoint) == 0)
            AddDynamicGlyph(codePoint);
    }
    return true;
}

// Adds to the pages already listed, so one list can be built up over several strings without
// duplicates. New pages follow in the order of their first use.
bool GFXFont::GetPagesUsed(const uint16_t* glyphs, uint32_t count, uint8_t* pages, uint32_t& pageCount) const
{
    if (m_kind != kKindDynamic)
        return false;
    bool seen[kGlyphsPerPage] = {};
    for (uint32_t p = 0; p < pageCount; ++p)
        seen[pages[p]] = true;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (glyphs[i] >= kControlGlyphBase)
            continue;
        const uint8_t page = static_cast<uint8_t>(glyphs[i] >> 8);
        if (!seen[page])
            seen[page] = true, pages[pageCount++] = page;
    }
    return true;
}

GFXTexture* GFXFont::GetPageTexture(uint32_t page)
{
    if (page >= m_pages.GetCount())
        return nullptr;
    // Only the newest page can have pixels waiting, since AddDynamicGlyph uploads a page when it
    // fills up.
    if (page + 1 == m_pages.GetCount())
        UploadPage();
    // No reference is added for the caller; the page keeps holding the texture.
    return m_pages[page].texture;
}

void GFXFont::DestroyPages()
{
    for (uint32_t i = 0; i < m_pages.GetCount(); ++i)
    {
        ReplaceReference(m_pages[i].texture, nullptr);
        ReplaceReference(m_pages[i].secondTexture, nullptr);
    }
    m_pages.RemoveAll();
    m_pagePixels.RemoveAll();
    m_pageDirty = false;
    // Slot 0 is left out because glyph 0 means that a character has no glyph.
    m_nextGlyphSlot = 1;
}

// The context goes before the font and the bitmap it draws with. The handles are set to null, so a
// later setup opens the font anew.
void GFXFont::CloseFaces()
{
    if (m_face)
        GetFontLibrary()->Done_Face(static_cast<FT_Face>(m_face));
    m_face = nullptr;
    SystemFont::ReleaseContext(m_systemFontContext);
    m_systemFontContext = nullptr;
    SystemFont::Close(m_systemFont);
    m_systemFont = nullptr;
    m_cellOverFontSize = 1.0f;
    m_cellBitmap.RemoveAll();
}

// ---------------------------------------------------------------- files

bool GFXFont::GetReferencedResources(uint32_t typeFilter, ResourceRefList& list, bool modifiedOnly) const
{
    // Lists the digit or bitmap font's texture and whatever that refers to. The textures of
    // dynamic pages are made at run time and are not reported.
    if (!m_texture)
        return false;
    bool added = false;
    if ((typeFilter == kResourceTypeTexture || typeFilter == kResourceTypeAll) &&
        (!modifiedOnly || m_texture->IsModified()))
        added = AddUniqueResourceRef(list, kResourceTypeTexture, m_texture->GetName());
    added |= m_texture->GetReferencedResources(typeFilter, list, modifiedOnly);
    return added;
}

// Reads the kind, the flags, the source for that kind and, from version 4 on, the glyph scale.
// Fields that an older version lacks keep the values they had.
bool GFXFont::Load()
{
    SetLocked(true);
    File file;
    uint8_t version = 0;
    if (!OpenFileForLockedLoad(file, version, kFileVersion))
        return false;
    uint32_t kindWord = 0, flags = 0;
    file.ReadUInt32(kindWord).ReadUInt32(flags);
    // The low byte is the kind and the next one the script code: 0x0502 is kind 2 with script 5.
    const uint8_t kind = static_cast<uint8_t>(kindWord & 0xFF);
    if (file.HasOverrun() || kind < kKindBitmap || kind > kKindDynamic)
    {
        WarnCorruptedFile();
        file.Close();
        SetLocked(false);
        return false;
    }
    m_kind = kind;
    m_fontFlags = flags;
    // Without a script code the table of an earlier load is dropped too.
    SetScriptCode(static_cast<uint8_t>(kindWord >> 8));
    if (m_kind == kKindDynamic)
    {
        if (version >= 3)
            file.ReadUInt16(m_requestedPageSize);
        m_fontData.SetSize(0);
        m_systemFontNames.Empty();
        if (m_fontFlags & kFlagSystemFonts)
        {
            file.ReadString(m_systemFontNames);
            LoadSystemFonts();
        }
        else
        {
            uint32_t size = 0;
            file.ReadUInt32(size);
            const uint32_t left = file.GetSize() - file.GetCursor();
            if (!file.HasOverrun() && size > left)
            {
                // Taken whole or not at all: the rest of the file is not font data.
                Log::WarningF(kLogCategoryLoadSave, "Font data size %u runs past the end of the file", size);
                file.SetCursor(file.GetSize());
            }
            else if (size > 0 && !file.HasOverrun())
            {
                if (m_fontData.AddData(size, file.GetBuffer().GetData() + file.GetCursor()))
                    file.SetCursor(file.GetCursor() + size);
            }
        }
        // The result is not checked, so a font without a usable source still loads; CacheGlyphs
        // then adds nothing to it.
        SetupDynamicFont();
    }
    else
    {
        String name;
        file.ReadString(name);
        GFXTexture* texture = nullptr;
        if (name.IsEmpty())
            Log::Warning(kLogCategoryLoadSave, "Null Texture name, discarding it.");
        else
        {
            String path(Kernel::GetInstance()->GetResourceLoadingPath());
            path += name;
            ResourceFactory* factory = GetResourceFactory();
            texture = factory ? static_cast<GFXTexture*>(
                                    factory->GetResource(kResourceTypeTexture, path, String(), false))
                              : nullptr;
            if (!texture)
                Log::WarningF(kLogCategoryLoadSave, "Invalid Texture '%s', discarding it.", name.GetBuffer());
        }
        SetTexture(texture);
        if (texture)
            texture->Release(); // the font holds it
        if (version >= 2)
        {
            // The widths are read whole or not at all, so a short file can't leave the table half
            // replaced.
            if (file.GetSize() - file.GetCursor() >= sizeof(m_widths))
                file.ReadBytes(m_widths, sizeof(m_widths), 1);
            else
                file.SetCursor(file.GetSize()), WarnCorruptedFile();
        }
    }
    if (version >= 4)
    {
        // Read into a local first, so a file that ends early leaves m_glyphScale as it was.
        float scale = 1.0f;
        file.ReadFloat(scale);
        if (!file.HasOverrun())
            m_glyphScale = scale;
    }
    return EndLockedLoad(file);
}

bool GFXFont::Reload()
{
    ReleaseTexture();
    // Has to come before Load, which empties the data an open face reads from. SetupDynamicFont
    // would also keep a face that is still open instead of using the new data.
    CloseFaces();
    DestroyPages();
    return Load() && OnReloaded();
}

// Writes the fields in the order in which Load reads them for the newest version, so a change here
// needs one there and a new version number.
bool GFXFont::Save(const String& path)
{
    File file;
    if (!BeginSave(file, kFileVersion, path))
        return false;
    file.WriteUInt32(static_cast<uint32_t>(m_kind) | static_cast<uint32_t>(m_scriptCode) << 8);
    file.WriteUInt32(m_fontFlags);
    if (m_kind == kKindDynamic)
    {
        file.WriteUInt16(m_requestedPageSize);
        // For system fonts only the names are stored and not the loaded bytes, so the search runs
        // again at the next load.
        if (m_fontFlags & kFlagSystemFonts)
            file.WriteString(m_systemFontNames);
        else
        {
            file.WriteUInt32(m_fontData.GetSize());
            if (m_fontData.GetSize())
                file.WriteBytes(m_fontData.GetData(), m_fontData.GetSize(), 1);
        }
    }
    else
    {
        // Without a texture an empty name is written, which Load accepts with a warning.
        file.WriteString(m_texture ? m_texture->GetName() : String());
        file.WriteBytes(m_widths, sizeof(m_widths), 1);
    }
    file.WriteFloat(m_glyphScale);
    return EndSave(file);
}

} // namespace EngineCore
} // namespace Orrery
