#include "GFXFont.h"

#include "GFXTexture.h"

#include "EngineCore/LowLevel/Core/UTF8.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
const float kByteUnit = 1.0f / 255.0f;
const float kSignedByteUnit = 1.0f / 127.0f;
// A box filled past this many box heights is truncated.
const float kBoxHeightLimit = 1.0001f;

bool IsDigitGlyph(uint16_t glyph) { return glyph >= '0' && glyph <= '9'; }

// Where a line may end after the glyph.
bool IsBreakGlyph(uint16_t glyph)
{
    return glyph == ' ' || glyph == '\t' || glyph == '-' || glyph == ',' || glyph == '.' || glyph == ';' ||
           glyph == ':' || glyph == '!' || glyph == '?';
}

void Reverse(uint16_t* glyphs, uint32_t first, uint32_t end)
{
    for (uint32_t a = first, b = end; a + 1 < b; ++a, --b)
    {
        const uint16_t t = glyphs[a];
        glyphs[a] = glyphs[b - 1];
        glyphs[b - 1] = t;
    }
}
} // namespace

GFXFont::GFXFont() : Resource(kResourceTypeFont)
{
    SetFlag(kResourceFlagSavable);
    std::memset(m_widths, 0xFF, sizeof(m_widths));
}

GFXFont::~GFXFont() { ReleaseContent(); }

void GFXFont::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

bool GFXFont::Load() { return CheckFileHeaderOnly(kFileVersion); }

bool GFXFont::Reload() { return Load() && OnReloaded(); }

bool GFXFont::Save(const String&) { return RefuseSave("GFXFont"); }

void GFXFont::InitFontSystem() {}

// No dynamic font opens the shared library yet, so there is none to free.
void GFXFont::ShutdownFontSystem() {}

void GFXFont::ReleaseContent()
{
    ReplaceReference(m_texture, nullptr);
    for (uint32_t i = 0; i < m_pages.GetCount(); ++i)
        ReplaceReference(m_pages[i], nullptr);
    m_pages.RemoveAll();
    m_glyphs.RemoveAll();
}

void GFXFont::SetBitmap(uint8_t kind, GFXTexture* texture, const uint8_t* widths, float glyphScale)
{
    ReleaseContent();
    m_kind = kind == kKindDigits ? kKindDigits : kKindBitmap;
    ReplaceReference(m_texture, texture);
    if (widths)
        std::memcpy(m_widths, widths, sizeof(m_widths));
    else
        std::memset(m_widths, 0xFF, sizeof(m_widths));
    m_glyphScale = glyphScale;
}

void GFXFont::SetDynamic(uint8_t pageFormat, float glyphScale)
{
    ReleaseContent();
    m_kind = kKindDynamic;
    m_pageFormat = pageFormat;
    m_glyphScale = glyphScale;
}

bool GFXFont::AddGlyphPage(GFXTexture* texture)
{
    if (m_pages.Add(nullptr) < 0)
        return false;
    ReplaceReference(m_pages[m_pages.GetCount() - 1], texture);
    return true;
}

bool GFXFont::SetDynamicGlyph(uint32_t codePoint, uint16_t glyph, uint8_t advance, int8_t offsetX, int8_t offsetY,
                              uint8_t height)
{
    return m_glyphs.Add(DynamicGlyph{codePoint, glyph, advance, offsetX, offsetY, height}) >= 0;
}

const GFXFont::DynamicGlyph* GFXFont::FindGlyph(uint16_t glyph) const
{
    for (uint32_t i = 0; i < m_glyphs.GetCount(); ++i)
    {
        if (m_glyphs[i].glyph == glyph)
            return &m_glyphs[i];
    }
    return nullptr;
}

uint16_t GFXFont::GetGlyphIndex(uint32_t codePoint) const
{
    if (m_kind != kKindDynamic)
        return codePoint < kGlyphsPerPage ? static_cast<uint16_t>(codePoint) : kGlyphUnknown;
    for (uint32_t i = 0; i < m_glyphs.GetCount(); ++i)
    {
        if (m_glyphs[i].codePoint == codePoint)
            return m_glyphs[i].glyph;
    }
    return 0;
}

int GFXFont::CacheGlyphs(const char*, uint32_t, bool) { return 0; }

void GFXFont::BuildGlyphString(uint16_t* glyphs, uint32_t& count, const char* text, uint32_t byteLength,
                               uint32_t& cursor, bool utf8) const
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    count = 0;
    for (uint32_t at = 0; at < byteLength;)
    {
        uint32_t codePoint = bytes[at];
        int length = 1;
        if (utf8 && codePoint >= 0x80)
        {
            length = DecodeUTF8(bytes + at, &codePoint);
            // Too long for what is left, or not UTF-8 at all: one byte each.
            if (length <= 0 || static_cast<uint32_t>(length) > byteLength - at)
                length = 1, codePoint = kGlyphUnknown;
        }
        glyphs[count++] = GetGlyphIndex(codePoint);
        at += static_cast<uint32_t>(length);
    }
    if (cursor != kNoCursor && cursor > count)
        cursor = count;
}

GFXFont::GlyphMetrics GFXFont::GetGlyphMetrics(uint16_t glyph) const
{
    if (m_kind != kKindDynamic)
        return GlyphMetrics{m_widths[glyph & 0xFF] * kByteUnit, 0.0f, 0.0f, 1.0f};
    const DynamicGlyph* g = FindGlyph(glyph);
    if (!g)
        return GlyphMetrics{0.0f, 0.0f, 0.0f, 0.0f};
    return GlyphMetrics{g->advance * kByteUnit, g->offsetX * kSignedByteUnit, g->offsetY * kSignedByteUnit,
                        g->height * kByteUnit};
}

float GFXFont::GetAdvance(uint16_t glyph, bool fixedCase) const
{
    return (fixedCase ? 1.0f : GetGlyphMetrics(glyph).advance) * m_glyphScale;
}

float GFXFont::MeasureGlyphs(const uint16_t* glyphs, bool fixedCase, float letterSpacing, uint32_t first,
                             uint32_t count) const
{
    float width = 0.0f;
    uint32_t counted = 0;
    for (uint32_t i = first; i < first + count; ++i)
    {
        if (IsCarriageReturn(glyphs[i]))
            continue;
        width += GetAdvance(glyphs[i], fixedCase);
        ++counted;
    }
    return counted ? width + letterSpacing * static_cast<float>(counted - 1) : 0.0f;
}

uint32_t GFXFont::BreakLines(uint16_t* glyphs, uint32_t& count, bool fixedCase, float letterSpacing,
                             float lineSpacing, float textHeight, float boxRatio, bool truncate, bool& truncated,
                             uint32_t& cursor) const
{
    const float lineWidth = textHeight > 0.0f ? boxRatio / textHeight : 0.0f;
    const uint16_t newLine = GetGlyphIndex(kGlyphNewLine);
    // The string moves to the back of its room and is written again from
    // the front, so a marker shifts the line it ends, not the whole rest.
    const uint32_t n = count;
    std::memmove(glyphs + n, glyphs, n * sizeof(uint16_t));
    uint32_t out = 0, lineStart = 0, lastBreak = UINT32_MAX, cursorAt = kNoCursor;
    float width = 0.0f;
    bool measured = false; // the line holds a glyph that takes room
    for (uint32_t i = 0; i < n; ++i)
    {
        const uint16_t glyph = glyphs[n + i];
        if (cursor != kNoCursor && i == cursor)
            cursorAt = out;
        if (EndsLine(glyph, newLine))
        {
            glyphs[out++] = glyph;
            lineStart = out, lastBreak = UINT32_MAX, width = 0.0f, measured = false;
            continue;
        }
        // Carriage returns are measured as the text draw lays them out.
        const bool takesRoom = !IsCarriageReturn(glyph);
        const float advance = takesRoom ? GetAdvance(glyph, fixedCase) : 0.0f;
        while (out > lineStart && takesRoom && width + advance + (measured ? letterSpacing : 0.0f) > lineWidth)
        {
            // After the last break glyph of the line, else before this one.
            const uint32_t at = lastBreak != UINT32_MAX ? lastBreak + 1 : out;
            std::memmove(glyphs + at + 1, glyphs + at, (out - at) * sizeof(uint16_t));
            glyphs[at] = kLineBreak;
            ++out;
            if (cursorAt != kNoCursor && cursorAt >= at)
                ++cursorAt;
            lineStart = at + 1, lastBreak = UINT32_MAX;
            width = MeasureGlyphs(glyphs, fixedCase, letterSpacing, lineStart, out - lineStart);
            measured = HasMeasuredGlyph(glyphs, lineStart, out);
        }
        if (takesRoom)
        {
            width += advance + (measured ? letterSpacing : 0.0f);
            measured = true;
        }
        if (IsBreakGlyph(glyph))
            lastBreak = out;
        glyphs[out++] = glyph;
    }
    if (cursor != kNoCursor)
        cursor = cursor >= n ? cursor + (out - n) : cursorAt;
    count = out;
    return CutLines(glyphs, count, newLine, lineSpacing, textHeight, truncate, truncated);
}

bool GFXFont::HasMeasuredGlyph(const uint16_t* glyphs, uint32_t first, uint32_t end) const
{
    for (uint32_t i = first; i < end; ++i)
    {
        if (!IsCarriageReturn(glyphs[i]))
            return true;
    }
    return false;
}

uint32_t GFXFont::CutLines(const uint16_t* glyphs, uint32_t& count, uint16_t newLine, float lineSpacing,
                           float textHeight, bool truncate, bool& truncated) const
{
    truncated = false;
    uint32_t breaks = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (!EndsLine(glyphs[i], newLine))
            continue;
        const float lines = static_cast<float>(breaks + 2);
        const float height = textHeight * lines + textHeight * lineSpacing * (lines - 1.0f);
        if (truncate && height > kBoxHeightLimit)
        {
            count = i;
            truncated = true;
            break;
        }
        ++breaks;
    }
    return breaks;
}

int GFXFont::ReverseGlyphs(uint16_t* glyphs, uint32_t first, uint32_t count) const
{
    if (m_kind == kKindDynamic)
        return 0;
    if (m_kind == kKindDigits)
        return 1;
    const uint32_t end = first + count;
    Reverse(glyphs, first, end);
    // Numbers read left to right inside right-to-left text.
    for (uint32_t i = first; i < end;)
    {
        if (!IsDigitGlyph(glyphs[i]))
        {
            ++i;
            continue;
        }
        uint32_t run = i;
        while (run < end && IsDigitGlyph(glyphs[run]))
            ++run;
        Reverse(glyphs, i, run);
        i = run;
    }
    return 1;
}

void GFXFont::CollectGlyphPages(const uint16_t* glyphs, uint32_t count, uint8_t* pages, uint32_t& pageCount) const
{
    pageCount = 0;
    if (m_kind != kKindDynamic)
        return;
    bool seen[kGlyphsPerPage] = {};
    for (uint32_t i = 0; i < count; ++i)
    {
        // Neither is drawn from a page.
        if (glyphs[i] == kLineBreak || IsCarriageReturn(glyphs[i]))
            continue;
        const uint8_t page = static_cast<uint8_t>(glyphs[i] >> 8);
        if (!seen[page])
            seen[page] = true, pages[pageCount++] = page;
    }
}

GFXTexture* GFXFont::GetGlyphPageTexture(uint32_t page) const
{
    return page < m_pages.GetCount() ? m_pages[page] : nullptr;
}

} // namespace EngineCore
} // namespace Orrery
