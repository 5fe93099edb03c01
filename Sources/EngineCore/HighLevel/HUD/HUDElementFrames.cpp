/*
 * Maps points between an element's own space, -1 to 1 on each axis, and the screen, through the
 * position, size, origin and aspect correction of each parent in turn. ComputeScreenSpacePoint
 * climbs to the root and ComputeLocalPoint comes back down. The matching methods join the two: a
 * point of another element goes to the screen and then into the frame of this element's parent,
 * where m_position is measured. Text line counting takes its box shape from the same mapping,
 * while the slider methods work in fractions of the slider.
 */
#include "HUDElement.h"

#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"

namespace Orrery {
namespace EngineCore {

namespace {
const uint8_t kHUDCaseFixed = 1;

// A zero extent maps every point to 0 rather than to infinity.
float HUDSafeDivide(float a, float b) { return b == 0.0f ? 0.0f : a / b; }
} // namespace

// Direction from the origin point to the element's centre, in half sizes. With kOriginLeft, local
// x -1 lands on m_position.x and local x 1 a full width to its right. A value outside the cases
// counts as centred.
Vector2 HUDElement::GetOriginOffset() const
{
    switch (m_origin)
    {
    case kOriginLeft: return Vector2(1.0f, 0.0f);
    case kOriginRight: return Vector2(-1.0f, 0.0f);
    case kOriginTop: return Vector2(0.0f, -1.0f);
    case kOriginBottom: return Vector2(0.0f, 1.0f);
    case kOriginTopLeft: return Vector2(1.0f, -1.0f);
    case kOriginTopRight: return Vector2(-1.0f, -1.0f);
    case kOriginBottomLeft: return Vector2(1.0f, 1.0f);
    case kOriginBottomRight: return Vector2(-1.0f, 1.0f);
    default: return Vector2(0.0f, 0.0f);
    }
}

// Height over width of this element's frame, accumulated from a root value of 1. Children with
// kFlagAspectInvariant scale their width by r and this factor to undo the stretching of their
// parents: under a plain root element of size (1, 2) the factor is 2, so with r = 0.5 a child
// width of 0.1 stays 0.1.
float HUDElement::ComputeAspectFactor(float r) const
{
    const float f = m_parent ? m_parent->ComputeAspectFactor(r) : 1.0f;
    float w = m_size.x;
    if (m_flags & kFlagAspectInvariant)
        w *= f * r;
    return HUDSafeDivide(f * m_size.y, w);
}

Vector2 HUDElement::CellToList(const Vector2& point) const
{
    if (m_kind != kComponentTypeList)
        return point;
    // Only the column of the last cell holding a child enters.
    int32_t column = -1;
    for (uint32_t row = 0; row < m_listItems.GetCount(); ++row)
    {
        const Array<HUDElement*, kMemCategoryHUD>& cells = m_listItems[row].children;
        for (uint32_t c = 0; c < cells.GetCount(); ++c)
        {
            if (cells[c])
                column = static_cast<int32_t>(c);
        }
    }
    if (column < 0 || static_cast<uint32_t>(column) >= m_listColumns.GetCount())
        return point;
    float before = 0.0f;
    for (int32_t c = 0; c < column; ++c)
        before += m_listColumns[c].width;
    const float w = m_listColumns[column].width;
    const float h = m_listItemsHeight;
    const float n = static_cast<float>(m_listItems.GetCount());
    // Column widths are shares of the room beside the scroll bar. With a bar of 0.1 and two
    // columns of 0.5, x = -1 in column 1 becomes 0.9 * (2 * 0.5 + 0) - 1 = -0.1, that column's
    // left edge.
    return Vector2((1.0f - m_scrollBarWidth) * (2.0f * before + w * (point.x + 1.0f)) - 1.0f,
                   h * (point.y + 1.0f) + 2.0f * m_listScrollPosition * n * h);
}

Vector2 HUDElement::ComputeScreenSpacePoint(const Vector2& local, float r) const
{
    Vector2 p = local;
    for (const HUDElement* e = this; e; e = e->m_parent)
    {
        // Each pass leaves p in the parent's units, so the width is corrected with the parent's
        // factor, not the element's own.
        float w = e->m_size.x;
        if (e->m_flags & kFlagAspectInvariant)
            w *= r * (e->m_parent ? e->m_parent->ComputeAspectFactor(r) : 1.0f);
        const Vector2 o = e->GetOriginOffset();
        p = Vector2(e->m_position.x + w * (p.x + o.x) * 0.5f, e->m_position.y + e->m_size.y * (p.y + o.y) * 0.5f);
        if (e->m_parent)
            p = e->m_parent->CellToList(p);
    }
    return p;
}

// Recurses to the root first, then undoes position, size and origin level by level. k must enter
// as 1 and returns as this element's aspect factor, which spares a new climb at each level.
Vector2 HUDElement::ComputeLocalPoint(const Vector2& screen, float r, float& k) const
{
    const Vector2 p = m_parent ? m_parent->ComputeLocalPoint(screen, r, k) : screen;
    const float w = (m_flags & kFlagAspectInvariant) ? m_size.x * r * k : m_size.x;
    const float h = m_size.y;
    // The width above needs the parent's k, so k is replaced only now.
    k = HUDSafeDivide(h, w) * k;
    const Vector2 o = GetOriginOffset();
    return Vector2(HUDSafeDivide((p.x - (m_position.x + w * o.x * 0.5f)) * 2.0f, w),
                   HUDSafeDivide((p.y - (m_position.y + h * o.y * 0.5f)) * 2.0f, h));
}

float HUDElement::GetInverseAspect() const { return m_tree ? m_tree->GetInverseAspectRatio() : 1.0f; }

bool HUDElement::CanMatch(const HUDElement* other) const
{
    return m_tree && other && m_tree->IsElementRegistered(other);
}

Vector2 HUDElement::ScreenToParentFrame(const Vector2& screen, float r) const
{
    float k = 1.0f;
    return m_parent ? m_parent->ComputeLocalPoint(screen, r, k) : screen;
}

// Only m_position changes, so it is this element's origin point that lands on the target: with a
// centred origin, matching a top left corner puts the centre there.
void HUDElement::MatchScreenSpacePoint(const HUDElement* other, const Vector2& local)
{
    if (!CanMatch(other))
        return;
    const float r = GetInverseAspect();
    m_position = ScreenToParentFrame(other->ComputeScreenSpacePoint(local, r), r);
}

// Subtracting opposite corners cancels the offsets and leaves an extent in the parent's units.
// other is read unchecked here, so callers test CanMatch first.
Vector2 HUDElement::ScreenSpaceSpanOf(const HUDElement* other) const
{
    const float r = GetInverseAspect();
    return ScreenToParentFrame(other->ComputeScreenSpacePoint(Vector2(1.0f, 1.0f), r), r) -
           ScreenToParentFrame(other->ComputeScreenSpacePoint(Vector2(-1.0f, -1.0f), r), r);
}

void HUDElement::MatchScreenSpaceCenter(const HUDElement* other) { MatchScreenSpacePoint(other, Vector2(0.0f, 0.0f)); }

void HUDElement::MatchScreenSpaceBottomLeftCorner(const HUDElement* other)
{
    MatchScreenSpacePoint(other, Vector2(-1.0f, -1.0f));
}

void HUDElement::MatchScreenSpaceTopLeftCorner(const HUDElement* other)
{
    MatchScreenSpacePoint(other, Vector2(-1.0f, 1.0f));
}

void HUDElement::MatchScreenSpaceBottomRightCorner(const HUDElement* other)
{
    MatchScreenSpacePoint(other, Vector2(1.0f, -1.0f));
}

void HUDElement::MatchScreenSpaceTopRightCorner(const HUDElement* other)
{
    MatchScreenSpacePoint(other, Vector2(1.0f, 1.0f));
}

void HUDElement::MatchScreenSpaceWidth(const HUDElement* other)
{
    if (CanMatch(other))
        SetSize(Vector2(ScreenSpaceSpanOf(other).x, m_size.y));
}

void HUDElement::MatchScreenSpaceHeight(const HUDElement* other)
{
    if (CanMatch(other))
        SetSize(Vector2(m_size.x, ScreenSpaceSpanOf(other).y));
}

float HUDElement::GetSliderFraction() const
{
    const float range = static_cast<float>(m_sliderMax) - static_cast<float>(m_sliderMin);
    // An empty range puts the thumb at the start instead of dividing by 0.
    if (range == 0.0f)
        return 0.0f;
    // These directions count from the far end: between 0 and 10, a value of 3 gives 0.7 here and
    // 0.3 below. Values outside the limits are not clamped.
    if (m_progressType == kRightToLeft || m_progressType == kTopToBottom)
        return (static_cast<float>(m_sliderMax) - m_sliderValue) / range;
    return (static_cast<float>(m_sliderValue) - m_sliderMin) / range;
}

// r is the thumb's width as a share of a horizontal slider, and 1 / r its height as a share of a
// vertical one, where r must not be 0. The thumb moves over the room it leaves free: r = 0.2 at
// fraction 0.5 spans 0.4 to 0.6.
Vector2 HUDElement::GetSliderThumbBottomLeft(float r) const
{
    const float f = GetSliderFraction();
    if (m_progressType == kLeftToRight || m_progressType == kRightToLeft)
        return Vector2((1.0f - r) * f, 0.0f);
    if (m_progressType == kBottomToTop || m_progressType == kTopToBottom)
        return Vector2(0.0f, (1.0f - 1.0f / r) * f);
    return Vector2(0.0f, 0.0f);
}

Vector2 HUDElement::GetSliderThumbTopRight(float r) const
{
    const float f = GetSliderFraction();
    if (m_progressType == kLeftToRight || m_progressType == kRightToLeft)
        return Vector2((1.0f - r) * f + r, 1.0f);
    if (m_progressType == kBottomToTop || m_progressType == kTopToBottom)
        return Vector2(1.0f, (1.0f - 1.0f / r) * f + 1.0f / r);
    return Vector2(1.0f, 1.0f);
}

uint32_t HUDElement::GetTextTotalLineCount() const
{
    if (!m_font || m_text.IsEmpty())
        return 0;
    const bool utf8 = m_textEncoding == kEncodingUTF8;
    const uint32_t bytes = m_text.GetCharCount();
    if (m_font->GetKind() == GFXFont::kKindDynamic)
        m_font->CacheGlyphs(m_text.GetBuffer(), bytes, utf8);
    // One glyph per byte at most, and room for one line break per glyph.
    Array<uint16_t, kMemCategoryHUD> glyphs;
    if (glyphs.AddEmpty(2 * bytes, true) < 0)
        return 0;
    uint32_t count = 0, cursor = GFXFont::kNoCursor;
    m_font->BuildGlyphString(&glyphs[0], count, m_text.GetBuffer(), bytes, cursor, utf8);
    if (count == 0)
        return 0;
    const float r = GetInverseAspect();
    const Vector2 low = ComputeScreenSpacePoint(Vector2(-1.0f, -1.0f), r);
    const Vector2 high = ComputeScreenSpacePoint(Vector2(1.0f, 1.0f), r);
    const float aspect = m_tree ? m_tree->GetAspectRatio() : 1.0f;
    // Width over height of the box as displayed; a box without height gives 0.
    const float boxRatio = aspect * HUDSafeDivide(high.x - low.x, high.y - low.y);
    bool truncated = false;
    const uint32_t breaks =
        m_font->BreakLines(&glyphs[0], count, glyphs.GetCount(), m_textCase == kHUDCaseFixed, m_letterSpacing,
                           m_lineSpacing, m_textHeight, boxRatio, false, truncated, cursor);
    return breaks + 1;
}

} // namespace EngineCore
} // namespace Orrery
