// HUD lists: the visible rows with their backgrounds and cells (child
// components, icons or texts) and the scroll bar at the right edge, laid
// out in the list's unit square (0 left and bottom, 1 right and top).
#include "RendererHUDManager.h"

#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include <cmath>

namespace Orrery {
namespace EngineCore {

namespace {
const float kHUDListSmallest = 1e-6f;
// Content height is measured in list heights, so anything up to 1 fits without scrolling. The
// margin absorbs rounding when the rows fill the list exactly.
const float kHUDListScrollThreshold = 1.000001f;
const uint32_t kHUDListRowSelected = 0x02;
const uint32_t kHUDListNoMark = 0xFFFF;
// Column alignment values as the icon placement tests them; other values centre the icon.
const uint8_t kHUDListAlignLeft = 1, kHUDListAlignRight = 2;

// Alpha a becomes trunc(255 x o x a) below full opacity.
GFXColor HUDListFade(GFXColor color, float opacity)
{
    // Full opacity returns the colour untouched. Below it the alpha scales directly, not squared
    // as in RenderComponent: 101 at opacity 0.5 gives 50.5, cut to 50.
    if (opacity >= 1.0f)
        return color;
    const float scaled = 255.0f * opacity * (GFXColorAlpha(color) / 255.0f);
    const uint8_t alpha = scaled >= 255.0f ? 255 : (scaled > 0.0f ? static_cast<uint8_t>(scaled) : 0);
    return (color & 0xFFFFFF00u) | alpha;
}

// Infinity and NaN count as no cut, so a row with an unusable share is drawn whole instead of
// vanishing.
float HUDListCut(float value) { return std::isfinite(value) ? (value > 1.0f ? 1.0f : (value > 0.0f ? value : 0.0f)) : 0.0f; }
} // namespace

// Colours already faded by the list's opacity, worked out once per draw and shared by scroll bar,
// rows and cells. DrawList fills them by position, so the order of the members must match its
// initialiser.
struct RendererHUDManager::ListColors
{
    GFXColor odd, even, selected, selectedText, text, track, thumb, arrow, neutral;
};

// Scrolling is updated before anything is drawn, so the bar and the rows read the same
// m_listScrollPosition. The bar goes first, and rows end where it begins.
void RendererHUDManager::DrawList(HUDElement* c, const Frame& f)
{
    c->UpdateListScrolling();
    const float o = f.opacity;
    const ListColors colors{HUDListFade(c->m_listOddColor, o),
                            HUDListFade(c->m_listEvenColor, o),
                            HUDListFade(c->m_listSelectedColor, o),
                            HUDListFade(c->m_listSelectedTextColor, o),
                            HUDListFade(c->m_foregroundColor, o),
                            HUDListFade(c->m_scrollBackgroundColor, o),
                            HUDListFade(c->m_scrollThumbColor, o),
                            HUDListFade(c->m_scrollArrowColor, o),
                            HUDListFade(0x808080FFu, o)};
    DrawListScrollBar(c, f, colors);
    DrawListRows(c, f, colors);
}

// A filled, unclipped piece between two points of the unit square.
void RendererHUDManager::DrawListPiece(const Frame& f, float x0, float y0, float x1, float y1, GFXColor color,
                                       GFXTexture* texture) const
{
    // Unit coordinates are shifted by half so that 0.5 falls on the frame's centre: with centre 0
    // and width 0.8, x 0.95 becomes 0.36.
    const Vector2 min((x0 - 0.5f) * f.width + f.centre.x, (y0 - 0.5f) * f.height + f.centre.y);
    const Vector2 max((x1 - 0.5f) * f.width + f.centre.x, (y1 - 0.5f) * f.height + f.centre.y);
    GetDevice()->DrawRectangle2D(min, max, 0.0f, 1, color, GFXDevice::kOverlayBlendDefault, texture, 0.0f, 0.0f, 0.0f,
                                 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1, 1, 4);
}

// From top to bottom the bar holds an arrow, the track and another arrow, each arrow A high, which
// leaves k for the thumb to move in. The track is drawn before the thumb, which lies over it.
void RendererHUDManager::DrawListScrollBar(const HUDElement* c, const Frame& f, const ListColors& colors) const
{
    GFXTexture* const* images = c->m_scrollBarImages;
    const float B = c->m_scrollBarWidth, A = c->m_scrollArrowHeight, k = 1.0f - 2.0f * A;
    const float content = c->m_listItems.GetCount() * c->m_listItemsHeight;
    // The share of the content that does not fit: 20 rows of 0.1 make a content of 2 and m 0.5. It
    // is also the scroll position at which the last row touches the bottom.
    const float m = content > kHUDListScrollThreshold ? 1.0f - 1.0f / content : 0.0f;
    const float s = c->m_listScrollPosition, x0 = 1.0f - B;

    GFXTexture* trackTop = images[HUDElement::kScrollBackgroundTop];
    GFXTexture* trackBottom = images[HUDElement::kScrollBackgroundBottom];
    // The middle of the track gives up a band of height A for each end that has its own image.
    // With A 0.05 it runs from 0.1 to 0.9 with both images and from 0.05 to 0.95 with none.
    const float middleBottom = trackBottom ? 2.0f * A : A, middleTop = trackTop ? 1.0f - 2.0f * A : 1.0f - A;
    DrawListPiece(f, x0, middleBottom, 1.0f, middleTop, colors.track, images[HUDElement::kScrollBackgroundMiddle]);
    if (trackTop)
        DrawListPiece(f, x0, 1.0f - 2.0f * A, 1.0f, 1.0f - A, colors.track, trackTop);
    if (trackBottom)
        DrawListPiece(f, x0, A, 1.0f, 2.0f * A, colors.track, trackBottom);

    DrawListPiece(f, x0, 1.0f - A, 1.0f, 1.0f, colors.arrow, images[HUDElement::kScrollArrowTop]);
    DrawListPiece(f, x0, 0.0f, 1.0f, A, colors.arrow, images[HUDElement::kScrollArrowBottom]);

    // The thumb's length is (1 - m) x k. With A 0.05 and m 0.5 it reaches from 0.95 down to 0.5 at
    // position 0, and from 0.5 down to 0.05 at position 0.5, ending exactly at the lower arrow.
    const float thumbTop = (1.0f - A) - s * k, thumbBottom = (1.0f - A) + (m - 1.0f) * k - s * k;
    const float length = thumbTop - thumbBottom;
    GFXTexture* capTop = images[HUDElement::kScrollThumbTop];
    GFXTexture* capBottom = images[HUDElement::kScrollThumbBottom];
    // A cap takes at most half of the thumb, so the two cannot overlap when long content makes it
    // short.
    const float topCap = capTop ? std::fmin(length * 0.5f, A) : 0.0f;
    const float bottomCap = capBottom ? std::fmin(length * 0.5f, A) : 0.0f;
    // Skipped when the caps use up the whole length and no middle remains.
    if (thumbTop - topCap - (thumbBottom + bottomCap) > kHUDListSmallest)
        DrawListPiece(f, x0, thumbBottom + bottomCap, 1.0f, thumbTop - topCap, colors.thumb,
                      images[HUDElement::kScrollThumbMiddle]);
    if (capTop)
        DrawListPiece(f, x0, thumbTop - topCap, 1.0f, thumbTop, colors.thumb, capTop);
    if (capBottom)
        DrawListPiece(f, x0, thumbBottom, 1.0f, thumbBottom + bottomCap, colors.thumb, capBottom);
}

// Rows stack down from the top, moved up by the scroll position; the first
// and last visible ones lose the shares cut off at the list's edges.
void RendererHUDManager::DrawListRows(HUDElement* c, const Frame& f, const ListColors& colors)
{
    float firstCut = 0.0f, lastCut = 0.0f;
    const int32_t first = c->GetListFirstVisibleItem(firstCut);
    const int32_t last = c->GetListLastVisibleItem(lastCut);
    const float R = c->m_listItemsHeight;
    // A negative first row or a last row before the first means nothing is visible. The height
    // test also turns away NaN.
    if (first < 0 || last < first || !(R > kHUDListSmallest))
        return;
    const float content = c->m_listItems.GetCount() * R;
    const float itemsRight = 1.0f - c->m_scrollBarWidth;
    for (int32_t row = first; row <= last; ++row)
    {
        // The scroll position is a share of the content, so it is multiplied back into list
        // heights. With 20 rows of 0.1 and position 0.25 the rows move up by 0.5, and row 5 has
        // its top at 1, the list's upper edge.
        const float top = 1.0f + c->m_listScrollPosition * content - row * R;
        // Only the outermost rows can be cut. If one row is both first and last, it receives both
        // cuts.
        const float cutTop = row == first ? HUDListCut(firstCut) : 0.0f;
        const float cutBottom = row == last ? HUDListCut(lastCut) : 0.0f;
        if (cutTop >= 1.0f || cutBottom >= 1.0f)
            continue;
        const HUDElement::ListItem& item = c->m_listItems[row];
        const bool selected = (item.flags & kHUDListRowSelected) != 0;
        GFXTexture* image = selected ? c->m_listSelectedImage : c->m_listItemsImage;
        // Rows count from 0, so the topmost row of the content takes the even colour.
        const GFXColor color = selected ? colors.selected : ((row & 1) ? colors.odd : colors.even);
        // The corners describe the whole row, including any part beyond the list; the cuts passed
        // to the draw call trim it. The right edge stops at the scroll bar.
        const Vector2 min(-0.5f * f.width + f.centre.x, (top - R - 0.5f) * f.height + f.centre.y);
        const Vector2 max((itemsRight - 0.5f) * f.width + f.centre.x, (top - 0.5f) * f.height + f.centre.y);
        GetDevice()->DrawRectangle2D(min, max, 0.0f, 1, color, GFXDevice::kOverlayBlendDefault, image, 0.0f, 0.0f,
                                     cutTop, cutBottom, 0.0f, 0.0f, 1.0f, 1.0f, 1, 1, 4);
        const float cuts[2] = {cutTop, cutBottom};
        DrawListCells(c, f, static_cast<uint32_t>(row), min, max, cuts, selected, colors);
    }
}

// Fills each column of one row with the first thing available: a visible child component, then an
// icon, then a text. A hidden or fully transparent child therefore lets the icon or text show
// instead.
void RendererHUDManager::DrawListCells(HUDElement* c, const Frame& f, uint32_t row, const Vector2& rowMin,
                                       const Vector2& rowMax, const float (&cuts)[2], bool selected,
                                       const ListColors& colors)
{
    const HUDElement::ListItem& item = c->m_listItems[row];
    const float rowWidth = rowMax.x - rowMin.x, rowHeight = rowMax.y - rowMin.y;
    const float listRect[4] = {f.centre.x - f.width * 0.5f, f.centre.y - f.height * 0.5f,
                               f.centre.x + f.width * 0.5f, f.centre.y + f.height * 0.5f};
    // Makes the icon as wide on screen as the row is high.
    const float iconWidth = rowHeight * m_inverseAspect;
    float x = rowMin.x;
    for (uint32_t column = 0; column < c->m_listColumns.GetCount(); ++column)
    {
        const HUDElement::ListColumn& col = c->m_listColumns[column];
        const float left = x, right = x + col.width * rowWidth;
        // Advanced before the cell's contents are chosen, so an empty cell still takes up its
        // width. Column widths are shares of the row: 0.25 of a row 0.8 wide is 0.2.
        x = right;
        // A row may hold fewer entries than there are columns; the index tests turn the absent
        // ones into null and thus into an empty cell.
        HUDElement* child = column < item.children.GetCount() ? item.children[column] : nullptr;
        GFXTexture* icon = column < item.icons.GetCount() ? item.icons[column] : nullptr;
        const String* text = column < item.texts.GetCount() ? &item.texts[column] : nullptr;
        if (child && child->HasFlags(HUDElement::kFlagVisible) && child->m_opacity != 0)
        {
            // Centre and half size of the cell play the part of a parent frame, so a child of size
            // 2 by 2 fills the cell. The row's cuts are not passed, since MakeFrame derives the
            // child's own from the list's rectangle.
            const Vector2 centre((left + right) * 0.5f, (rowMin.y + rowMax.y) * 0.5f);
            // Clipped as by a clipping container: to the list, less what
            // outer containers cut off it.
            RenderComponent(child, centre, Vector2((right - left) * 0.5f, rowHeight * 0.5f), f.opacity, listRect,
                            f.clip);
        }
        else if (icon)
        {
            // In a cell from 0 to 0.4 an icon 0.1 wide starts at 0 aligned left, at 0.3 aligned
            // right and at 0.15 otherwise.
            const float at = col.hAlignment == kHUDListAlignLeft    ? left
                             : col.hAlignment == kHUDListAlignRight ? right - iconWidth
                                                                    : (left + right - iconWidth) * 0.5f;
            GetDevice()->DrawRectangle2D(Vector2(at, rowMin.y), Vector2(at + iconWidth, rowMax.y), 0.0f, 1,
                                         colors.neutral, GFXDevice::kOverlayBlendDefault, icon, 0.0f, 0.0f, cuts[0],
                                         cuts[1], 0.0f, 0.0f, 1.0f, 1.0f, 1, 1, 4);
        }
        else if (text && !text->IsEmpty())
        {
            // The margins are shares of the list's width, not the column's, so they are equally
            // wide in narrow and broad columns.
            const Vector2 min(left + c->m_textLeftMargin * f.width, rowMin.y);
            const Vector2 max(right - c->m_textRightMargin * f.width, rowMax.y);
            // Alignment comes from the column, while font, height, spacing and encoding are the
            // list's. Unlike DrawText, no shadow is drawn.
            GetDevice()->DrawText2D(min, max, 0.0f, text->GetBuffer(), c->m_textEncoding != 0,
                                    c->m_textDirection != 0, FontOf(c), selected ? colors.selectedText : colors.text,
                                    c->m_blendMode, c->m_textHeight, col.hAlignment, col.vAlignment,
                                    c->m_textCase != 0, c->m_letterSpacing, c->m_lineSpacing, kHUDListNoMark, 0, 0,
                                    kHUDListNoMark, kHUDListNoMark, kHUDListNoMark, 0.0f, 0.0f, cuts[0], cuts[1],
                                    c->HasFlags(HUDElement::kFlagTextAntialiasing) ? 1 : 0, 0, c);
        }
    }
}

} // namespace EngineCore
} // namespace Orrery
