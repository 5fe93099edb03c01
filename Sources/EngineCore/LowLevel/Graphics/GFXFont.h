// Font resources (type 4, "fnt" files in "Fonts/"): bitmap fonts, digit
// fonts and dynamic fonts rasterised through one process-wide FreeType
// library. Graphics resource layer; created by the ResourceFactory,
// destroyed by its last Release. The Kernel starts the font system at its
// initialisation and stops it at its shutdown. A font's content is not read
// from its file yet: Load checks the file's header, and Save is refused so
// that no file loses its content. What the text draw needs is here: glyph
// strings, line breaking, measuring and metrics, over a texture and a width
// table (bitmap and digit fonts) or glyph pages made by their owner
// (dynamic fonts: rasterising comes later).
#pragma once

#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/LowLevel/Core/Array.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class GFXTexture;

class GFXFont : public Resource
{
public:
    // The newest file version this class reads.
    enum : uint8_t { kFileVersion = 4 };
    enum Kind : uint8_t
    {
        kKindNone = 0,
        kKindBitmap = 1,
        kKindDigits = 2,
        kKindDynamic = 3
    };
    // Page format of dynamic fonts whose pages hold alpha only.
    static constexpr uint8_t kPageFormatAlpha = 1;
    // Inserted by BreakLines where a line ends.
    static constexpr uint16_t kLineBreak = 0xFFFF;
    static constexpr uint16_t kGlyphNewLine = '\n';
    static constexpr uint16_t kGlyphCarriageReturn = '\r';
    // Stands for a character a bitmap font has no cell for.
    static constexpr uint16_t kGlyphUnknown = '?';
    static constexpr uint32_t kNoCursor = 0xFFFF;
    static constexpr uint32_t kGlyphsPerPage = 256;

    GFXFont();
    ~GFXFont() override;
    void Release() override;
    // Opens the file and checks its header; false when it is missing, empty
    // or corrupted.
    bool Load() override;
    bool Reload() override;
    bool Save(const String& path) override;

    // Nothing to do: the shared library handle is made on first use.
    static void InitFontSystem();
    // Frees the shared library handle when one was made.
    static void ShutdownFontSystem();

    // A bitmap (16 x 16 cells) or digit (4 x 4 cells) font over the texture,
    // holding a reference to it; widths give each cell's advance in 255ths
    // (null: every glyph advances a full cell).
    void SetBitmap(uint8_t kind, GFXTexture* texture, const uint8_t* widths, float glyphScale);
    // A dynamic font; its pages and glyphs are added by their owner.
    void SetDynamic(uint8_t pageFormat, float glyphScale);
    // Holds a reference; false when the list cannot grow.
    bool AddGlyphPage(GFXTexture* texture);
    // The glyph of a code point with its metrics (advance and height in
    // 255ths, offsets in 127ths). False when the table cannot grow.
    bool SetDynamicGlyph(uint32_t codePoint, uint16_t glyph, uint8_t advance, int8_t offsetX, int8_t offsetY,
                         uint8_t height);
    // The script whose letters take contextual forms (6).
    void SetScriptCode(uint8_t code) { m_scriptCode = code; }

    uint8_t GetKind() const { return m_kind; }
    GFXTexture* GetTexture() const { return m_texture; }
    float GetGlyphScale() const { return m_glyphScale; }
    uint8_t GetPageFormat() const { return m_pageFormat; }
    // Columns of a page's cell grid: 4 for digit fonts, else 16.
    uint32_t GetCellColumns() const { return m_kind == kKindDigits ? 4 : 16; }

    // Bitmap and digit fonts: the code point itself below 256, else
    // kGlyphUnknown; dynamic fonts: their table's glyph, 0 when missing.
    uint16_t GetGlyphIndex(uint32_t codePoint) const;
    // Rasterises missing glyphs of dynamic fonts: not built yet, 0.
    int CacheGlyphs(const char* text, uint32_t byteLength, bool utf8);
    // One glyph per character (invalid UTF-8 bytes become kGlyphUnknown, one
    // each); glyphs holds at least byteLength entries. The cursor's
    // character index becomes its glyph position, kept within the count
    // (kNoCursor stays).
    void BuildGlyphString(uint16_t* glyphs, uint32_t& count, const char* text, uint32_t byteLength,
                          uint32_t& cursor, bool utf8) const;
    // Width of count glyphs from first, in line-height units.
    float MeasureGlyphs(const uint16_t* glyphs, bool fixedCase, float letterSpacing, uint32_t first,
                        uint32_t count) const;
    // Inserts kLineBreak so that each line fits boxRatio / textHeight line
    // units (after the last space, tab or punctuation, else inside the
    // word); with truncate, cuts the lines past the box height (keeping at
    // least the first) and says so. glyphs holds room for one marker per
    // glyph, used as scratch. The cursor moves over inserted markers. The
    // number of line ends.
    uint32_t BreakLines(uint16_t* glyphs, uint32_t& count, bool fixedCase, float letterSpacing, float lineSpacing,
                        float textHeight, float boxRatio, bool truncate, bool& truncated, uint32_t& cursor) const;
    struct GlyphMetrics
    {
        float advance, offsetX, offsetY, height;
    };
    GlyphMetrics GetGlyphMetrics(uint16_t glyph) const;
    // Where a line of a glyph string ends: a break marker, the newline's
    // glyph (newLine = GetGlyphIndex(kGlyphNewLine)) or, but in digit fonts,
    // glyph 0 (a character a dynamic font has no glyph for).
    bool EndsLine(uint16_t glyph, uint16_t newLine) const
    {
        return glyph == kLineBreak || glyph == newLine || (glyph == 0 && m_kind != kKindDigits);
    }
    // A carriage return takes no room and is not drawn; digit fonts have
    // none (their glyph 13 is a cell like any other).
    bool IsCarriageReturn(uint16_t glyph) const { return glyph == kGlyphCarriageReturn && m_kind != kKindDigits; }
    // Bitmap fonts reverse the range, runs of digits kept in order (1);
    // digit fonts leave it (1); dynamic fonts leave it (0).
    int ReverseGlyphs(uint16_t* glyphs, uint32_t first, uint32_t count) const;
    // Contextual letter forms come with the script tables of the font file,
    // which is not read yet: every range is left as it is.
    void ApplyContextualForms(uint16_t*, uint32_t, uint32_t) const {}
    // Distinct pages of a dynamic font's glyphs in order of first use, line
    // breaks and carriage returns left out; pages holds kGlyphsPerPage
    // entries. Bitmap fonts: none.
    void CollectGlyphPages(const uint16_t* glyphs, uint32_t count, uint8_t* pages, uint32_t& pageCount) const;
    GFXTexture* GetGlyphPageTexture(uint32_t page) const;

private:
    struct DynamicGlyph
    {
        uint32_t codePoint;
        uint16_t glyph;
        uint8_t advance;
        int8_t offsetX, offsetY;
        uint8_t height;
    };
    const DynamicGlyph* FindGlyph(uint16_t glyph) const;
    // Whether a glyph of [first, end) takes room (is not a carriage return).
    bool HasMeasuredGlyph(const uint16_t* glyphs, uint32_t first, uint32_t end) const;
    // Counts the line ends and, with truncate, cuts the string at the first
    // one past the box height. The number of line ends kept.
    uint32_t CutLines(const uint16_t* glyphs, uint32_t& count, uint16_t newLine, float lineSpacing, float textHeight,
                      bool truncate, bool& truncated) const;
    float GetAdvance(uint16_t glyph, bool fixedCase) const;
    void ReleaseContent();

    uint8_t m_kind = kKindNone;
    uint8_t m_pageFormat = 0;
    uint8_t m_scriptCode = 0;
    float m_glyphScale = 1.0f;
    GFXTexture* m_texture = nullptr; // held
    uint8_t m_widths[kGlyphsPerPage];
    Array<GFXTexture*, 0> m_pages;   // held
    Array<DynamicGlyph, 0> m_glyphs;
};

} // namespace EngineCore
} // namespace Orrery
