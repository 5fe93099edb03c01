// Font resources (type 4, "fnt" files in "Fonts/"): bitmap fonts (256 glyphs
// of one texture, 8-bit codes through a code page), digit fonts (18 glyphs
// for numbers) and dynamic fonts, whose glyphs are rasterised on demand into
// glyph pages from a font file through one process-wide FreeType library, or
// from a platform system font. A font turns text into glyph strings,
// measures and breaks them, and gives glyph metrics and textures to the text
// draw. Graphics resource layer; created by the ResourceFactory, destroyed by
// its last Release. Main thread only.
#pragma once

#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class GFXTexture;

class GFXFont : public Resource
{
public:
    enum : uint8_t { kFileVersion = 4 };
    enum Kind : uint8_t
    {
        kKindNone = 0,
        kKindBitmap = 1,
        kKindDigits = 2,
        kKindDynamic = 3
    };
    static constexpr uint8_t kScriptNone = 255;
    static constexpr uint8_t kScriptArabic = 6;
    // Font flag bit 0: a dynamic font drawn with the named system fonts.
    static constexpr uint32_t kFlagSystemFonts = 0x1;
    // Bytes per pixel of the pages of a dynamic font: alpha pages.
    static constexpr uint8_t kPageFormatAlpha = 1;
    // Inserted by BreakLines where a line ends.
    static constexpr uint16_t kLineBreak = 0xFFFF;
    // Dynamic fonts: the control characters 0 to 13 are 0xFF00 | character.
    static constexpr uint16_t kControlGlyphBase = 0xFF00;
    static constexpr uint16_t kGlyphNewLine = '\n';
    static constexpr uint16_t kGlyphCarriageReturn = '\r';
    static constexpr uint32_t kNoCursor = 0xFFFF;
    static constexpr uint32_t kGlyphsPerPage = 256;
    static constexpr uint16_t kDefaultPageSize = 512;
    // Smaller pages would give cells under one pixel.
    static constexpr uint16_t kMinPageSize = 16;

    struct GlyphPage
    {
        GFXTexture* texture;       // held; a temporary texture resource
        GFXTexture* secondTexture; // never made on this platform
        uint8_t widths[kGlyphsPerPage];  // fraction of the cell x 255
        uint8_t heights[kGlyphsPerPage]; // fraction of the cell x 255
        int8_t offsetsX[kGlyphsPerPage]; // fraction of the cell x 127
        int8_t offsetsY[kGlyphsPerPage]; // fraction of the cell x 127
    };
    struct GlyphMetrics
    {
        float advance, offsetX, offsetY, height; // advance: the glyph's width
    };

    GFXFont();
    ~GFXFont() override;
    void Release() override;
    bool GetReferencedResources(uint32_t typeFilter, ResourceRefList& list, bool modifiedOnly) const override;
    // False when the file is missing or its header or kind is refused; a
    // missing texture or font data only leaves the font without glyphs.
    bool Load() override;
    bool Reload() override;
    bool Save(const String& path) override;

    // Nothing to do: the shared FreeType library is made on first use.
    static void InitFontSystem();
    // Frees the shared FreeType library when one was made.
    static void ShutdownFontSystem();
    // The game option that caps dynamic page sizes while a game runs (0: no
    // cap); the game sets it, as the device layer does not reach the game.
    static void SetMaxDynamicFontSize(uint32_t size);

    // Fonts made in code (tests, tools). A bitmap or digit font over the
    // texture, holding a reference; widths give each glyph's advance in
    // 255ths (null: a full cell each).
    void SetBitmap(uint8_t kind, GFXTexture* texture, const uint8_t* widths, float glyphScale);
    // A dynamic font without source whose pages have bytesPerPixel (1, 2, 4).
    void SetDynamic(uint8_t bytesPerPixel, float glyphScale);
    // A dynamic font drawn with the named system fonts (names as a font file
    // holds them), for the tools that write font files.
    void SetSystemFonts(const String& names);
    // Appends a page over the texture (holding a reference).
    bool AddGlyphPage(GFXTexture* texture);
    // Records a glyph with its page metrics, adding texture-less pages up to
    // its page. False when a table cannot grow.
    bool SetDynamicGlyph(uint32_t codePoint, uint16_t glyph, uint8_t width, int8_t offsetX, int8_t offsetY,
                         uint8_t height);
    // A bitmap font's code page: fills the glyph table from the table of the
    // script code (none for an unknown code).
    void SetScriptCode(uint8_t code);

    uint8_t GetKind() const { return m_kind; }
    uint8_t GetScriptCode() const { return m_scriptCode; }
    uint32_t GetFontFlags() const { return m_fontFlags; }
    GFXTexture* GetTexture() const { return m_texture; }
    void SetTexture(GFXTexture* texture);
    float GetGlyphScale() const { return m_glyphScale; }
    // The side of a glyph cell in line heights: the glyph scale, times the
    // cell's side over the font's size for system-font pages, whose cells
    // hold the font's whole line (marks and descenders), so that the font
    // is drawn at the text's height. Glyph quads and their own advances use
    // it; fixed-width glyphs advance by the glyph scale alone.
    float GetCellScale() const { return m_glyphScale * m_cellOverFontSize; }
    // Bytes per pixel of dynamic pages (1, 2 or 4).
    uint8_t GetPageFormat() const { return m_pageBytesPerPixel; }
    uint16_t GetPageSize() const { return m_pageSize; }
    uint16_t GetRequestedPageSize() const { return m_requestedPageSize; }
    const String& GetSystemFontName() const { return m_systemFontName; }
    // Columns of the texture's cell grid: 4 for digit fonts, else 16.
    uint32_t GetCellColumns() const { return m_kind == kKindDigits ? 4 : 16; }
    uint32_t GetPageCount() const { return m_pages.GetCount(); }
    const GlyphPage& GetPage(uint32_t page) const { return m_pages[page]; }
    // The page being filled (empty once uploaded full).
    const Array<uint8_t, kMemCategoryTextures>& GetPagePixels() const { return m_pagePixels; }
    uint16_t GetNextGlyphSlot() const { return m_nextGlyphSlot; }

    // The effective page size: requested, capped at the maximum texture size
    // (0: no cap) and at maxOption rounded to the nearest power of two
    // (halfway goes down; 0: no cap), at least kMinPageSize.
    static uint16_t ComputePageSize(uint32_t requested, uint32_t maxTextureSize, uint32_t maxOption);

    // 0 when the font has no glyph for the code point.
    uint16_t GetGlyphIndex(uint32_t codePoint) const;
    // Rasterises the characters of the text that have no glyph yet; true for
    // dynamic fonts.
    bool CacheGlyphs(const char* text, uint32_t byteLength, bool utf8);
    // One glyph per character, ended by a 0 glyph: glyphs holds byteLength +
    // 1 entries. Invalid or cut UTF-8 ends the text. The cursor, a byte
    // position, becomes the glyph position of its character (capped at the
    // count; kNoCursor stays). False for a dynamic font without source.
    bool BuildGlyphString(uint16_t* glyphs, uint32_t& count, const char* text, uint32_t byteLength, uint32_t& cursor,
                          bool utf8) const;
    // Reverses a run, keeping runs of digits in order: bitmap fonts (true);
    // digit fonts leave it (true); dynamic fonts leave it (false).
    bool ReverseRightToLeft(uint16_t* glyphs, uint32_t first, uint32_t count) const;
    // Contextual forms of the Arabic page (script code 6) from the joins of
    // each letter's neighbours; other bitmap and digit fonts leave the run.
    bool ShapeArabic(uint16_t* glyphs, uint32_t first, uint32_t count) const;
    // Width of a run in line heights; return glyphs take no room.
    float GetTextWidth(const uint16_t* glyphs, bool fixedWidth, float letterSpacing, uint32_t first,
                       uint32_t count) const;
    // Breaks the glyph string into lines of boxWidth / lineHeight line units
    // (both fractions of the box height), writing kLineBreak markers; the
    // array holds capacity glyphs, and a marker that would not fit ends the
    // breaking there. With stopAtBottom, cuts the string at the last line
    // opportunity inside the box and sets truncated. The cursor follows
    // inserted markers. Positions (2 floats) and advances (1 float) per
    // glyph, in box units from -1 to 1, when asked for. The number of breaks.
    uint32_t BreakLines(uint16_t* glyphs, uint32_t& count, uint32_t capacity, bool fixedWidth, float letterSpacing,
                        float lineSpacing, float lineHeight, float boxWidth, bool stopAtBottom, bool& truncated,
                        uint32_t& cursor, float* positions = nullptr, float* advances = nullptr) const;
    GlyphMetrics GetGlyphMetrics(uint16_t glyph) const;
    // Where a line of a glyph string ends: a break marker, the newline's
    // glyph (newLine = GetGlyphIndex(kGlyphNewLine)) or, but in digit fonts,
    // glyph 0.
    bool EndsLine(uint16_t glyph, uint16_t newLine) const
    {
        return glyph == kLineBreak || glyph == newLine || (glyph == 0 && m_kind != kKindDigits);
    }
    // The return glyph takes no room and is not drawn.
    bool IsCarriageReturn(uint16_t glyph) const { return glyph == GetGlyphIndex(kGlyphCarriageReturn); }

    // Dynamic pages.
    bool SetupDynamicFont();
    // The named system font at the largest size whose whole line fits a
    // glyph cell of that side, that size in size; null when the system has
    // no such font.
    static void* OpenSystemFontForCell(const char* name, uint32_t cell, uint32_t& size);
    bool LoadSystemFonts();
    bool AddDynamicGlyph(uint32_t codePoint);
    // Appends the distinct pages of the glyphs below 0xFF00 to pages (room
    // for kGlyphsPerPage); false for fonts that are not dynamic.
    bool GetPagesUsed(const uint16_t* glyphs, uint32_t count, uint8_t* pages, uint32_t& pageCount) const;
    // The page's texture, uploaded first when it is the page being filled
    // and it changed; null for a page that does not exist.
    GFXTexture* GetPageTexture(uint32_t page);
    void DestroyPages();
    void CloseFaces();

private:
    void ReleaseTexture();
    bool CreatePage();
    void UploadPage();
    bool RasteriseWithFreeType(uint32_t codePoint, uint16_t slot);
    bool RasteriseWithSystemFont(uint32_t codePoint, uint16_t slot);
    // Writes one grey value to every byte of a page pixel of the cell.
    void PutCellPixel(uint16_t slot, uint32_t x, uint32_t yFromBottom, uint8_t grey);
    uint16_t GetCellSize() const { return static_cast<uint16_t>(m_pageSize / 16); }
    void SetSlotMetrics(uint16_t slot, uint8_t width, uint8_t height, int8_t offsetX, int8_t offsetY);
    bool InsertMarker(uint16_t* glyphs, uint32_t& count, uint32_t capacity, uint32_t at, uint32_t& cursor) const;

    uint32_t m_fontFlags = 0;
    IntegerHashTable<uint16_t, kMemCategoryTextures> m_glyphTable;
    float m_glyphScale = 1.0f;
    uint8_t m_kind = kKindNone;
    uint8_t m_scriptCode = kScriptNone;
    GFXTexture* m_texture = nullptr; // held
    uint8_t m_widths[kGlyphsPerPage];

    // Dynamic pages.
    uint8_t m_pageBytesPerPixel = 4;
    uint16_t m_requestedPageSize = kDefaultPageSize;
    uint16_t m_pageSize = kDefaultPageSize;
    Buffer m_fontData;
    void* m_face = nullptr;              // FT_Face
    void* m_systemFont = nullptr;        // SystemFont handle
    // The cell's side over the system font's size; 1 for other glyphs.
    float m_cellOverFontSize = 1.0f;
    void* m_systemFontContext = nullptr; // on m_cellBitmap
    Array<uint8_t, 0> m_cellBitmap;
    Array<GlyphPage, kMemCategoryTextures> m_pages;
    Array<uint8_t, kMemCategoryTextures> m_pagePixels;
    bool m_pageDirty = false;
    uint16_t m_nextGlyphSlot = 1;
    String m_systemFontNames;
    String m_systemFontName;
};

} // namespace EngineCore
} // namespace Orrery
