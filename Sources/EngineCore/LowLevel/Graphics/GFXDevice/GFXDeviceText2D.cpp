// Screen-space text of the 2D overlay pass: the font's glyph string broken
// into lines that fit the box, laid out from the box's lower-left corner,
// and written page by page into the 2D pool, one draw per glyph page. Lines
// above the top of the screen are skipped before any vertex is written.
// Glyphs of skipped lines do not count for the display range or the cursor.
#include "GFXDevice.h"

#include "GFXDeviceContext.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cmath>
#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
typedef GFXDeviceContext TextCtx;

const float kTextSmallest = 1e-6f;
// Taller texts are laid out only for the lines the screen can show.
const float kTextScreenHeight = 2.0f;
const float kTextScreenTop = 1.0f;
const float kTextGrowRightToLeft = 0.01f;
const uint32_t kTextVerticesPerGlyph = 6;
const uint8_t kTextTriangleList = 0;
const int32_t kTextAlignCenter = 0, kTextAlignRight = 2, kTextAlignJustify = 3;
const uint32_t kTextGlyphFragment = 40, kTextGlyphModulate = 55;
const uint32_t kTextAlphaGlyphFragment = 99, kTextAlphaGlyphModulate = 100;

} // namespace

struct GFXDevice::TextLayout
{
    struct Line
    {
        uint32_t start, length, terminator; // glyph range and its line end (0 or 1)
        uint32_t index;                     // counting skipped lines
        uint32_t position;                  // of its first glyph, for the cursor
        uint32_t firstLaidOut;              // of its first glyph, for the display range
        float bottom, offset, scale;        // layout units relative to the box's corner
        bool drawn;
    };

    // The cursor over the single line box of an empty text or a degenerate
    // box, in screen coordinates.
    void PlaceBoxCursor(float x)
    {
        const float margin = (height - lineHeight) * 0.5f;
        cursorBottom = Vector3(x, min.y + margin, 0.0f);
        cursorTop = Vector3(x, max.y - margin, 0.0f);
        cursorPlaced = true;
    }

    // How far the pen moves over a glyph, in line heights.
    float Advance(const GFXFont::GlyphMetrics& m) const
    {
        const float s = font->GetCellScale();
        return (fixedCase ? font->GetGlyphScale() : m.advance * s) + m.offsetX * s + letterSpacing;
    }

    // A height over the line's bottom, in line heights, as a height over the
    // bottom of the glyph cells, which stand centred on the line.
    float LineToCell(float y) const
    {
        const float s = font->GetCellScale();
        return std::fabs(s) > kTextSmallest ? (y - (1.0f - s) * 0.5f) / s : y;
    }

    // The quad of a glyph of the line with the pen at pen, cut at the
    // line's top and bottom limits (cell units).
    void MakeGlyphQuad(const Line& line, uint16_t glyph, const GFXFont::GlyphMetrics& m, float pen, float top,
                       float bottom, float (&quad)[4][4]) const
    {
        const float s = font->GetCellScale(), q = (1.0f - s) * 0.5f;
        const uint32_t columns = font->GetCellColumns();
        const float c = 1.0f / columns;
        const float t = std::fmin(top - m.offsetY, m.height);
        const float b = std::fmin(t, std::fmax(bottom - m.offsetY, 0.0f));
        const float grow = rightToLeft ? kTextGrowRightToLeft : 0.0f;
        const float x0 = line.offset + line.scale * (pen + m.offsetX * s) - grow;
        const float x1 = line.offset + line.scale * (pen + m.advance * s + m.offsetX * s) + grow;
        const float y0 = line.bottom + lineHeight * (q + m.offsetY * s + b * s) - grow;
        const float y1 = line.bottom + lineHeight * (q + m.offsetY * s + t * s) + grow;
        const uint32_t cell = glyph & 0xFF;
        const float u0 = (cell % columns) * c, u1 = u0 + m.advance * c;
        float vTop = 1.0f - (cell / columns) * c;
        float vBottom = vTop - c;
        if (t < 1.0f)
            vTop -= (1.0f - t) * c;
        if (b > 0.0f)
            vBottom += b * c;
        // Bottom-left, top-left, top-right, bottom-right: x, y, u, v.
        const float corners[4][4] = {{x0, y0, u0, vBottom}, {x0, y1, u0, vTop}, {x1, y1, u1, vTop},
                                     {x1, y0, u1, vBottom}};
        std::memcpy(quad, corners, sizeof(corners));
    }

    Vector2 min, max;
    GFXFont* font;
    bool utf8, rightToLeft, fixedCase;
    int32_t hAlign, vAlign;
    float letterSpacing, lineSpacing, textHeight, clipTop, clipBottom;
    uint32_t rangeFirst, rangeEnd;
    float width, height, lineHeight, k;
    uint32_t byteLength;
    uint16_t* glyphs;
    uint32_t glyphCount;
    uint32_t cursor; // glyph position, GFXFont::kNoCursor for none
    bool truncated;
    uint32_t lineCount;
    Array<Line, 0> lines;
    uint32_t keptGlyphs; // line ends included
    // The cursor's line from bottom to top, in screen coordinates.
    bool cursorPlaced;
    Vector3 cursorBottom, cursorTop;
    Matrix44 model;
    GFXColor cursorColor;
};

bool GFXDevice::EnsureTextPool(size_t length)
{
    // In 64 bits: n x 12 must not wrap to a pool that seems large enough.
    const uint64_t vertices = static_cast<uint64_t>(length) * kTextVerticesPerGlyph * 2;
    const GFXVertexBuffer* before = m_internal.pools[kPool2D].buffer;
    const uint32_t capacity = before ? before->vertexCount : 0;
    if (vertices > UINT32_MAX || !Ensure2DPool(static_cast<uint32_t>(vertices)))
        return false;
    // A grown pool may have a new device buffer.
    if (m_internal.pools[kPool2D].buffer != before || m_internal.pools[kPool2D].buffer->vertexCount != capacity)
        BindOverlayStreams();
    return true;
}

bool GFXDevice::SetupTextStates(const TextLayout& layout, int32_t blendMode, int32_t antialias)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    const GFXFont* font = layout.font;
    const bool dynamic = font->GetKind() == GFXFont::kKindDynamic;
    const GFXTexture* texture = font->GetTexture();
    const bool trilinear = antialias == 1 && texture && texture->GetMipLevelCount() > 1 && !dynamic &&
                           !m_caps.noMipmappedText;
    context->SetStageState(0, TextCtx::kStageWrapS, TextCtx::kWrapClampToEdge);
    context->SetStageState(0, TextCtx::kStageWrapT, TextCtx::kWrapClampToEdge);
    context->SetStageState(0, TextCtx::kStageFilter, TextCtx::kFilterLinear);
    context->SetStageState(0, TextCtx::kStageMipmapMode, trilinear ? TextCtx::kMipmapLinear2 : TextCtx::kMipmapNone2);
    SetOverlayBlending(blendMode);
    const bool alphaPages = dynamic && font->GetPageFormat() == GFXFont::kPageFormatAlpha;
    const bool modulate = blendMode == kOverlayBlendModulate;
    const uint32_t key = alphaPages ? (modulate ? kTextAlphaGlyphModulate : kTextAlphaGlyphFragment)
                                    : (modulate ? kTextGlyphModulate : kTextGlyphFragment);
    return SelectOverlayProgram(key) != 0;
}

// The lines to lay out: the vertical rule for texts taller than the screen,
// lines above the screen skipped (one more taken for each).
bool GFXDevice::LayOutTextLines(TextLayout& layout)
{
    TextLayout& l = layout;
    const float step = l.lineHeight * (1.0f + l.lineSpacing);
    const uint32_t lines = l.lineCount;
    float total = l.lineHeight * lines + l.lineHeight * l.lineSpacing * (lines - 1.0f);
    uint32_t limit = lines;
    if (total > kTextScreenHeight && lines >= 2)
    {
        uint32_t m = lines - 1;
        auto heightOf = [&](uint32_t n) { return l.lineHeight * n + l.lineHeight * l.lineSpacing * (n - 1.0f); };
        while (m > 1 && heightOf(m) > kTextScreenHeight)
            --m;
        total = heightOf(m);
        if (m + 2 < lines)
            limit = m + 2;
    }
    float base = l.height - l.lineHeight;
    if (l.vAlign == 0)
        base += (total - l.height) * 0.5f;
    const uint16_t newLine = l.font->GetGlyphIndex(GFXFont::kGlyphNewLine);
    uint32_t at = 0, index = 0, laidOut = 0;
    l.keptGlyphs = 0;
    while (at < l.glyphCount && l.lines.GetCount() < limit)
    {
        const uint32_t start = at;
        while (at < l.glyphCount && !l.font->EndsLine(l.glyphs[at], newLine))
            ++at;
        const uint32_t terminator = at < l.glyphCount ? 1 : 0;
        const float bottom = base - index * step;
        // Only kept lines count against the limit: a skipped line leaves its
        // place to the next.
        if (l.min.y + bottom <= kTextScreenTop)
        {
            const TextLayout::Line line{start,  at - start, terminator, index, index + laidOut,
                                        laidOut, bottom,     0.0f,       0.0f,  false};
            if (l.lines.Add(line) < 0)
                return false;
            laidOut += at - start;
            l.keptGlyphs += at - start + terminator;
        }
        at += terminator;
        ++index;
    }
    return l.keptGlyphs > 0;
}

// Forms, direction, width, alignment and the cursor of every kept line,
// once for all pages.
void GFXDevice::PrepareTextLines(TextLayout& layout)
{
    TextLayout& l = layout;
    GFXFont* font = l.font;
    const float defaultScale = l.lineHeight * l.k;
    for (uint32_t n = 0; n < l.lines.GetCount(); ++n)
    {
        TextLayout::Line& line = l.lines[n];
        font->ShapeArabic(l.glyphs, line.start, line.length);
        uint32_t lineCursor = GFXFont::kNoCursor;
        if (l.cursor != GFXFont::kNoCursor && l.cursor >= line.position && l.cursor <= line.position + line.length)
            lineCursor = l.cursor - line.position;
        // The cursor turns with the glyphs; a dynamic font leaves them (0).
        if (l.rightToLeft && font->ReverseRightToLeft(l.glyphs, line.start, line.length) &&
            lineCursor != GFXFont::kNoCursor)
            lineCursor = line.length - lineCursor;
        const float lineWidth =
            font->GetTextWidth(l.glyphs, l.fixedCase, l.letterSpacing, line.start, line.length);
        line.drawn = lineWidth > 0.0f;
        line.scale = defaultScale;
        line.offset = 0.0f;
        const bool last = line.start + line.length + line.terminator >= l.glyphCount;
        const bool endedByNewLine =
            line.terminator && l.glyphs[line.start + line.length] == font->GetGlyphIndex(GFXFont::kGlyphNewLine);
        if (line.drawn && l.hAlign == kTextAlignJustify && (l.truncated || (!last && !endedByNewLine)))
            line.scale = l.width / lineWidth;
        else if (line.drawn && l.hAlign == kTextAlignCenter)
            line.offset = (l.width - lineWidth * defaultScale) * 0.5f;
        else if (line.drawn && l.hAlign == kTextAlignRight)
            line.offset = l.width - lineWidth * defaultScale;
        if (lineCursor == GFXFont::kNoCursor || l.cursorPlaced)
            continue;
        // The pen in front of glyph lineCursor (or after the last one).
        float pen = 0.0f;
        for (uint32_t j = 0; j < lineCursor && line.drawn; ++j)
        {
            const uint16_t glyph = l.glyphs[line.start + j];
            if (font->IsCarriageReturn(glyph))
                continue;
            pen += l.Advance(font->GetGlyphMetrics(glyph));
        }
        const float x = line.offset + line.scale * pen;
        Matrix44::TransformPoint(l.cursorBottom, l.model, Vector3(x, line.bottom, 0.0f));
        Matrix44::TransformPoint(l.cursorTop, l.model, Vector3(x, line.bottom + l.lineHeight, 0.0f));
        l.cursorPlaced = true;
    }
}

void GFXDevice::Write2DPoolGlyph(uint32_t at, const float (*corners)[4])
{
    static const uint8_t kCorners[kTextVerticesPerGlyph] = {0, 1, 2, 3, 0, 2};
    static const float kNowhere[4] = {};
    for (uint32_t k = 0; k < kTextVerticesPerGlyph; ++k)
    {
        const float* v = corners ? corners[kCorners[k]] : kNowhere;
        Write2DPoolVertex(at + k, v[0], v[1], v + 2);
    }
}

uint32_t GFXDevice::WriteTextGlyphs(TextLayout& layout, uint32_t page)
{
    TextLayout& l = layout;
    GFXFont* font = l.font;
    const bool dynamic = font->GetKind() == GFXFont::kKindDynamic;
    uint32_t written = 0;
    for (uint32_t n = 0; n < l.lines.GetCount(); ++n)
    {
        const TextLayout::Line& line = l.lines[n];
        const float top = l.clipTop > kTextSmallest
                              ? l.LineToCell((l.max.y - l.height * l.clipTop - l.min.y - line.bottom) / l.lineHeight)
                              : 1.0f;
        // Without a clip line the box's bottom leaves a cell larger than its
        // line what it holds below the line (descenders), as the top does
        // above: a line standing on the box's bottom is drawn whole.
        const float hang =
            l.clipBottom > kTextSmallest ? 0.0f : std::fmax(0.0f, (font->GetCellScale() - 1.0f) * 0.5f);
        const float bottom = l.LineToCell((l.height * l.clipBottom - line.bottom) / l.lineHeight - hang);
        float pen = 0.0f;
        for (uint32_t j = 0; j < line.length; ++j)
        {
            const uint16_t glyph = l.glyphs[line.start + j];
            // On every page alike, or the glyphs after it would stand
            // elsewhere on the pages drawn before the last.
            if (font->IsCarriageReturn(glyph))
                continue;
            const GFXFont::GlyphMetrics m = font->GetGlyphMetrics(glyph);
            const uint32_t laidOut = line.firstLaidOut + j;
            const bool visible = line.drawn && (!dynamic || (glyph >> 8) == page) && laidOut >= l.rangeFirst &&
                                 laidOut < l.rangeEnd;
            float quad[4][4];
            if (visible)
                l.MakeGlyphQuad(line, glyph, m, pen, top, bottom, quad);
            Write2DPoolGlyph(written, visible ? quad : nullptr);
            written += kTextVerticesPerGlyph;
            pen += l.Advance(m);
        }
        for (uint32_t e = 0; e < line.terminator; ++e, written += kTextVerticesPerGlyph)
            Write2DPoolGlyph(written, nullptr);
    }
    return written;
}

// The pages of the kept lines' glyphs in order of first use. Line ends are
// left out: a newline the font has no glyph for is glyph 0, on page 0.
void GFXDevice::CollectTextPages(const TextLayout& layout, uint8_t* pages, uint32_t& pageCount)
{
    pageCount = 0;
    for (uint32_t n = 0; n < layout.lines.GetCount(); ++n)
    {
        const TextLayout::Line& line = layout.lines[n];
        layout.font->GetPagesUsed(layout.glyphs + line.start, line.length, pages, pageCount);
    }
}

void GFXDevice::DrawTextPages(TextLayout& layout)
{
    GFXFont* font = layout.font;
    const bool dynamic = font->GetKind() == GFXFont::kKindDynamic;
    uint8_t pages[GFXFont::kGlyphsPerPage] = {};
    uint32_t pageCount = 1;
    if (dynamic)
        CollectTextPages(layout, pages, pageCount);
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    for (uint32_t k = 0; k < pageCount; ++k)
    {
        GFXTexture* texture = dynamic ? font->GetPageTexture(pages[k]) : font->GetTexture();
        uint32_t first = 0;
        if (!texture || !Lock2DPool(layout.keptGlyphs * kTextVerticesPerGlyph, first))
            continue;
        context->SetStageTexture(0, texture->GetDeviceHandle(), texture->GetFlags());
        m_inputs.primitiveType = kTextTriangleList;
        Draw2DPoolRange(first, WriteTextGlyphs(layout, pages[k]));
    }
}

int GFXDevice::DrawTextCursor(const TextLayout& layout)
{
    if (layout.cursor == GFXFont::kNoCursor || !layout.cursorPlaced)
        return 1;
    const Vector2 bottom(layout.cursorBottom.x, layout.cursorBottom.y);
    const Vector2 top(layout.cursorTop.x, layout.cursorTop.y);
    ++m_overlayDrawDepth;
    const int drawn = DrawRectangle2D(bottom, top, 0.0f, 0, layout.cursorColor, kOverlayBlendDefault, nullptr, 0.0f,
                                      0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1, 1, 4);
    --m_overlayDrawDepth;
    return drawn;
}

uint16_t* GFXDevice::GrowGlyphScratch(uint32_t byteLength)
{
    Array<uint16_t, 0>& scratch = m_internal.glyphScratch;
    const uint32_t needed = byteLength * 2 + 1;
    if (scratch.GetCount() < needed)
    {
        if (scratch.AddEmpty(needed - scratch.GetCount(), true) < 0)
            return nullptr;
        std::memset(&scratch[0], 0, scratch.GetCount() * sizeof(uint16_t));
    }
    return &scratch[0];
}

// The glyph string broken into lines, laid out and drawn page by page; the
// cursor is placed on the way.
void GFXDevice::LayOutAndDrawText(TextLayout& layout, const char* text)
{
    TextLayout& l = layout;
    GFXFont* font = l.font;
    if (font->GetKind() == GFXFont::kKindDynamic)
        font->CacheGlyphs(text, l.byteLength, l.utf8);
    font->BuildGlyphString(l.glyphs, l.glyphCount, text, l.byteLength, l.cursor, l.utf8);
    if (!l.glyphCount)
    {
        l.PlaceBoxCursor(l.min.x);
        return;
    }
    const float inverseK = std::fabs(l.k) < kTextSmallest ? 0.0f : 1.0f / l.k;
    const uint32_t breaks =
        font->BreakLines(l.glyphs, l.glyphCount, m_internal.glyphScratch.GetCount(), l.fixedCase, l.letterSpacing,
                         l.lineSpacing, l.textHeight, l.width / l.height * inverseK, true, l.truncated, l.cursor);
    l.lineCount = breaks + 1;
    // Said, so that a frame missing a text is not taken for a clean one.
    if (!LayOutTextLines(l))
    {
        Log::Warning(kLogCategoryRendering, "Not enough memory to lay out a text");
        return;
    }
    PrepareTextLines(l);
    DrawTextPages(l);
}

int GFXDevice::DrawText2D(const Vector2& min, const Vector2& max, float rotation, const char* text, int32_t utf8,
                          int32_t rightToLeft, GFXFont* font, GFXColor color, int32_t blendMode, float textHeight,
                          int32_t hAlign, int32_t vAlign, int32_t fixedCase, float letterSpacing, float lineSpacing,
                          uint32_t cursor, GFXColor cursorColor, uint32_t rangeFirst, uint32_t rangeEnd, uint32_t,
                          uint32_t, float clipLeft, float clipRight, float clipTop, float clipBottom, int32_t antialias,
                          int32_t, void*)
{
    if (m_overlayObserver)
    {
        OverlayDrawRecord r{};
        r.kind = OverlayDrawRecord::kText;
        r.min = min, r.max = max, r.rotation = rotation, r.color = color, r.blendMode = blendMode;
        r.clip[0] = clipLeft, r.clip[1] = clipRight, r.clip[2] = clipTop, r.clip[3] = clipBottom;
        r.text = text, r.utf8 = utf8, r.rightToLeft = rightToLeft, r.font = font, r.textHeight = textHeight;
        r.hAlign = hAlign, r.vAlign = vAlign, r.fixedCase = fixedCase;
        r.letterSpacing = letterSpacing, r.lineSpacing = lineSpacing;
        r.cursor = cursor, r.cursorColor = cursorColor, r.rangeFirst = rangeFirst, r.rangeEnd = rangeEnd;
        r.antialias = antialias;
        ReportOverlayDraw(r);
    }
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!text || !context)
        return 1;
    if (!font)
        font = static_cast<GFXFont*>(m_internal.referenceSlot);
    if (!font || (font->GetKind() != GFXFont::kKindDynamic && !font->GetTexture()))
        return 0;
    SetOverlayColor(ScaleOverlayColor(color));

    TextLayout l{};
    l.min = min, l.max = max, l.font = font;
    l.utf8 = utf8 == 1, l.rightToLeft = rightToLeft == 1, l.fixedCase = fixedCase == 1;
    l.hAlign = hAlign, l.vAlign = vAlign;
    l.letterSpacing = letterSpacing, l.lineSpacing = lineSpacing, l.textHeight = textHeight;
    l.clipTop = clipTop, l.clipBottom = clipBottom, l.rangeFirst = rangeFirst, l.rangeEnd = rangeEnd;
    l.cursor = cursor, l.cursorColor = cursorColor;
    l.height = max.y - min.y, l.width = max.x - min.x, l.lineHeight = l.height * textHeight;
    l.k = m_inputs.viewportAspect;

    const size_t length = std::strlen(text);
    if (!EnsureTextPool(length))
        return 0;
    l.byteLength = static_cast<uint32_t>(length);
    if (!length)
    {
        if (cursor == GFXFont::kNoCursor)
            return 1;
        l.PlaceBoxCursor(hAlign == kTextAlignRight ? max.x
                                                   : (hAlign == kTextAlignCenter ? (min.x + max.x) * 0.5f : min.x));
        return DrawTextCursor(l);
    }
    // A degenerate box, or no line height (NaN included), lays out nothing.
    if (!(l.width > kTextSmallest) || !(l.height > kTextSmallest) || !(l.lineHeight > kTextSmallest))
    {
        l.PlaceBoxCursor(min.x);
        return DrawTextCursor(l);
    }

    // Layout coordinates are relative to the box's lower-left corner.
    Matrix44 corner;
    corner.m[12] = min.x, corner.m[13] = min.y;
    if (std::fabs(rotation) >= kTextSmallest)
        Matrix44::Multiply(l.model, MakeOverlayRotation((min + max) * 0.5f, rotation), corner);
    else
        l.model = corner;
    m_inputs.model = l.model;
    LoadOverlayTransforms();
    if (!SetupTextStates(l, blendMode, antialias))
        return 0;
    l.glyphs = GrowGlyphScratch(l.byteLength);
    if (!l.glyphs)
        return 0;
    LayOutAndDrawText(l, text);
    return DrawTextCursor(l);
}

} // namespace EngineCore
} // namespace Orrery
