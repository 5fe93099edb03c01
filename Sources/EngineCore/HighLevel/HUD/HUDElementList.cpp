/*
 * Keeps a list element's rows, columns, selection and scrolling. A row holds separate arrays of
 * texts, icons and child elements, which start with one cell and grow when a setter names a
 * further column. Selection is a flag on the row, and the other selection methods change it
 * through SelectListItemAt. Scroll positions are fractions of the whole content height: setters
 * move the target, AdvanceListScrolling draws the position after it, and the visible row and thumb
 * queries read the position.
 */
#include "HUDElement.h"

#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <cmath>

namespace Orrery {
namespace EngineCore {

namespace {
// A width of 1 takes all the room beside the scroll bar.
const float kHUDDefaultColumnWidth = 1.0f;
// Content taller than this many list heights scrolls.
const float kHUDListScrollThreshold = 1.000001f;
// A scroll speed or remaining distance below this counts as rest.
const float kHUDListScrollSmallest = 1e-6f;
// Multiplied by the scroll rate, the longest step covers 0.1 * 5 = half of the remaining distance,
// so one update cannot overshoot the target.
const float kHUDListLongestStep = 0.1f;
const float kHUDListSmallestStep = 1e-10f;
const float kHUDListScrollRate = 5.0f;
const float kHUDListLeastInertia = 0.001f;

// The order of the tests matters: NaN fails both comparisons and comes out as 0.
float HUDClampScroll(float value, float maximum)
{
    return value > maximum ? maximum : (value > 0.0f ? value : 0.0f);
}
} // namespace

// Existing rows are left alone; their cells for the new column appear when one is first set.
int32_t HUDElement::AddListColumn()
{
    return m_listColumns.Add(ListColumn{kHUDDefaultColumnWidth, 0, 0});
}

// Script data chooses the column: out of range is ignored, as for the
// alignments.
void HUDElement::SetListColumnWidthAt(uint32_t column, float width)
{
    if (column < m_listColumns.GetCount())
        m_listColumns[column].width = width;
}

void HUDElement::SetListColumnHAlignmentAt(uint32_t column, uint8_t alignment)
{
    if (column < m_listColumns.GetCount())
        m_listColumns[column].hAlignment = alignment;
}

void HUDElement::SetListColumnVAlignmentAt(uint32_t column, uint8_t alignment)
{
    if (column < m_listColumns.GetCount())
        m_listColumns[column].vAlignment = alignment;
}

int32_t HUDElement::AddListItem(const String& text, GFXTexture* icon)
{
    const int32_t row = m_listItems.AddEmpty(1, true);
    if (row < 0)
        return -1;
    ListItem& item = m_listItems[row];
    // The icon goes in only after all three cells exist, so a row dropped here has no icon to
    // release.
    if (item.texts.Add(text) < 0 || item.icons.Add(nullptr) < 0 || item.children.Add(nullptr) < 0)
    {
        m_listItems.RemoveAt(row);
        return -1;
    }
    ReplaceReference(item.icons[0], icon);
    return row;
}

void HUDElement::RemoveListItemAt(uint32_t row)
{
    if (row >= m_listItems.GetCount())
        return;
    ListItem& item = m_listItems[row];
    for (uint32_t c = 0; c < item.icons.GetCount(); ++c)
        ReplaceReference(item.icons[c], nullptr);
    for (uint32_t c = 0; c < item.children.GetCount(); ++c)
    {
        HUDElement* child = item.children[c];
        if (!child)
            continue;
        // The cell is emptied first, so the row does not point at an element that is being
        // destroyed.
        item.children[c] = nullptr;
        DestroyChild(child);
    }
    m_listItems.RemoveAt(row);
}

void HUDElement::RemoveAllListItems()
{
    // Going from the last row down keeps the remaining indices valid while rows disappear.
    for (uint32_t row = m_listItems.GetCount(); row > 0; --row)
        RemoveListItemAt(row - 1);
    m_listScrollTarget = 0.0f;
    m_listScrollPosition = 0.0f;
    m_listScrollVelocity = 0.0f;
}

void HUDElement::SetListItemTextAt(uint32_t row, uint32_t column, const String& text)
{
    if (row >= m_listItems.GetCount() || !GrowListCells(m_listItems[row].texts, column))
        return;
    String& cell = m_listItems[row].texts[column];
    // Unchanged text returns early and spares a dynamic font from caching the same glyphs again.
    if (SameText(cell, text))
        return;
    cell = text;
    if (m_font && m_font->GetKind() == GFXFont::kKindDynamic && !text.IsEmpty())
        m_font->CacheGlyphs(text.GetBuffer(), text.GetCharCount(), m_textEncoding == kEncodingUTF8);
}

void HUDElement::SetListItemIconAt(uint32_t row, uint32_t column, GFXTexture* icon)
{
    if (row >= m_listItems.GetCount() || !GrowListCells(m_listItems[row].icons, column))
        return;
    ReplaceReference(m_listItems[row].icons[column], icon);
}

String HUDElement::GetListItemTextAt(uint32_t row, uint32_t column) const
{
    if (row >= m_listItems.GetCount() || column >= m_listItems[row].texts.GetCount())
        return String();
    return m_listItems[row].texts[column];
}

GFXTexture* HUDElement::GetListItemIconAt(uint32_t row, uint32_t column) const
{
    if (row >= m_listItems.GetCount() || column >= m_listItems[row].icons.GetCount())
        return nullptr;
    return m_listItems[row].icons[column];
}

// Returns true only if this row's own state changed; asking for the state it already has gives
// false. In a single-selection list, kListToggleDisabled refuses a plain deselection, so the
// selection can only move to another row.
bool HUDElement::SelectListItemAt(uint32_t row, bool select)
{
    if (row >= m_listItems.GetCount())
        return false;
    uint32_t& flags = m_listItems[row].flags;
    if (((flags & kListItemSelected) != 0) == select)
        return false;
    if (m_kindFlags & kListSingleSelection)
    {
        if (!select)
        {
            if (m_kindFlags & kListToggleDisabled)
                return false;
            flags &= ~kListItemSelected;
            return true;
        }
        // The old selection is cleared before the new one is set, which leaves at most one row
        // selected.
        for (uint32_t i = 0; i < m_listItems.GetCount(); ++i)
            m_listItems[i].flags &= ~kListItemSelected;
    }
    if (select && (flags & kListItemSelectionDisabled))
        return false;
    flags = select ? (flags | kListItemSelected) : (flags & ~kListItemSelected);
    return true;
}

bool HUDElement::ToggleListItemSelectionAt(uint32_t row)
{
    return row < m_listItems.GetCount() && SelectListItemAt(row, !IsListItemSelectedAt(row));
}

// In a single-selection list each row replaces the one before, so selecting all of three enabled
// rows leaves only row 2 selected.
void HUDElement::SelectAllListItems(bool select)
{
    for (uint32_t row = 0; row < m_listItems.GetCount(); ++row)
        SelectListItemAt(row, select);
}

void HUDElement::SetListItemDisabledAt(uint32_t row, bool disabled)
{
    if (row >= m_listItems.GetCount())
        return;
    if (!disabled)
    {
        m_listItems[row].flags &= ~kListItemSelectionDisabled;
        return;
    }
    m_listItems[row].flags |= kListItemSelectionDisabled;
    if (IsListItemSelectedAt(row))
        SelectListItemAt(row, false);
}

void HUDElement::EnableListSelection(bool on)
{
    SetKindFlag(kListSelectionDisabled, !on);
    if (!on)
    {
        for (uint32_t row = 0; row < m_listItems.GetCount(); ++row)
            SelectListItemAt(row, false);
    }
}

bool HUDElement::IsListItemSelectedAt(uint32_t row) const
{
    return row < m_listItems.GetCount() && (m_listItems[row].flags & kListItemSelected) != 0;
}

uint32_t HUDElement::GetListSelectedItemCount() const
{
    uint32_t count = 0;
    for (uint32_t row = 0; row < m_listItems.GetCount(); ++row)
        count += IsListItemSelectedAt(row) ? 1 : 0;
    return count;
}

// Finds the nth selected row, counting from 0: with rows 1, 3 and 4 selected, n = 1 gives 3.
// Returns -1 if there are not that many.
int32_t HUDElement::GetListSelectedItemAt(uint32_t n) const
{
    for (uint32_t row = 0; row < m_listItems.GetCount() && n < m_listItems.GetCount(); ++row)
    {
        // n drops only on selected rows, and reaching 0 returns at once, so the unsigned count
        // never wraps into a further pass.
        if (IsListItemSelectedAt(row) && n-- == 0)
            return static_cast<int32_t>(row);
    }
    return -1;
}

void HUDElement::ScrollListUp()
{
    const uint32_t rows = m_listItems.GetCount();
    // One row is 1 / rows of the content. The test also keeps an empty list from dividing by 0,
    // and stepping from the target lets repeated calls add up while the position still lags
    // behind.
    if (rows * m_listItemsHeight > kHUDListScrollThreshold)
        SetListVerticalScrollPos(m_listScrollTarget - 1.0f / rows);
}

void HUDElement::ScrollListDown()
{
    const uint32_t rows = m_listItems.GetCount();
    if (rows * m_listItemsHeight > kHUDListScrollThreshold)
        SetListVerticalScrollPos(m_listScrollTarget + 1.0f / rows);
}

// Corners are in fractions of the list, from 0 at the bottom left to 1 at the top right. A part
// without a case of its own is treated as the thumb.
Vector2 HUDElement::GetListPartCorner(uint8_t part, uint8_t corner) const
{
    const float w = m_scrollBarWidth, a = m_scrollArrowHeight;
    Vector2 low, high;
    switch (part)
    {
    case kListPartItems:
        low = Vector2(0.0f, 0.0f), high = Vector2(1.0f - w, 1.0f);
        break;
    case kListPartArrowTop:
        low = Vector2(1.0f - w, 1.0f - a), high = Vector2(1.0f, 1.0f);
        break;
    case kListPartArrowBottom:
        low = Vector2(1.0f - w, 0.0f), high = Vector2(1.0f, a);
        break;
    case kListPartTrack:
        low = Vector2(1.0f - w, a), high = Vector2(1.0f, 1.0f - a);
        break;
    default:
    {
        const float m = GetListVerticalScrollMax();
        // t is the thumb's top edge, and 1 - m, the visible share of the content, sets its length.
        // With arrows of 0.1 and content of 4 list heights, m is 0.75 and the thumb 0.25 * 0.8 =
        // 0.2 long; at full scroll t is 0.9 - 0.6 = 0.3, so the thumb ends at 0.1, on top of the
        // lower arrow.
        const float t = 1.0f - a - m_listScrollPosition * (1.0f - 2.0f * a);
        low = Vector2(1.0f - w, t - (1.0f - m) * (1.0f - 2.0f * a)), high = Vector2(1.0f, t);
        break;
    }
    }
    return corner == kListCornerBottomLeft ? low : high;
}

// Puts a child in a cell, or empties the cell when child is null. The previous child is detached
// with RemoveChild, not destroyed as it is when its row goes.
void HUDElement::SetListItemChildAt(uint32_t row, uint32_t column, HUDElement* child)
{
    if (row >= m_listItems.GetCount())
        return;
    Array<HUDElement*, kMemCategoryHUD>& cells = m_listItems[row].children;
    if (!GrowListCells(cells, column))
        return;
    HUDElement* old = cells[column];
    if (old == child)
        return;
    // A cell's child is destroyed with its row: the list itself, one of its
    // parents or another HUD's element must never get there.
    if (child && (child->m_tree != m_tree || !IsContainer()))
        return;
    for (const HUDElement* e = this; child && e; e = e->m_parent)
    {
        if (e == child)
            return;
    }
    if (old)
        RemoveChild(old);
    // One element stands in one cell: moved here, it leaves its old cell.
    if (child)
    {
        ClearListCellChild(child);
        AddChild(child);
    }
    // The cell records the child only if AddChild really made this list its parent; otherwise it
    // stays empty.
    cells[column] = child && child->m_parent == this ? child : nullptr;
}

// The largest scroll fraction, at which the last list height of content is in view: 10 rows of
// 0.25 make 2.5 list heights, so 1 - 1 / 2.5 = 0.6. A result of 0 means the list does not scroll,
// and callers test for exactly that.
float HUDElement::GetListVerticalScrollMax() const
{
    const float content = m_listItems.GetCount() * m_listItemsHeight;
    return content > kHUDListScrollThreshold ? 1.0f - 1.0f / content : 0.0f;
}

void HUDElement::SetListVerticalScrollPos(float position)
{
    m_listScrollTarget = HUDClampScroll(position, GetListVerticalScrollMax());
    if (!(m_kindFlags & kListSmoothScrolling))
        m_listScrollPosition = m_listScrollTarget;
    // Speed left over from an earlier movement would carry the new target further.
    m_listScrollVelocity = 0.0f;
}

void HUDElement::UpdateListScrolling() { AdvanceListScrolling(m_listScrollClock.Update()); }

// Moves the position towards the target by a share of the distance left: a step of 0.02 covers
// 0.02 * 5 = 10% of it. Speed, if there is any, first pushes the target itself, by its full value
// per call, within the scroll limits.
void HUDElement::AdvanceListScrolling(float elapsed)
{
    const bool moving = std::fabs(m_listScrollVelocity) >= kHUDListScrollSmallest;
    if (std::fabs(m_listScrollTarget - m_listScrollPosition) < kHUDListScrollSmallest && !moving)
        return;
    float dt = elapsed > kHUDListSmallestStep ? elapsed : kHUDListSmallestStep;
    if (dt > kHUDListLongestStep)
        dt = kHUDListLongestStep;
    if (moving)
        m_listScrollTarget = HUDClampScroll(m_listScrollTarget + m_listScrollVelocity, GetListVerticalScrollMax());
    m_listScrollPosition += dt * (m_listScrollTarget - m_listScrollPosition) * kHUDListScrollRate;
    if (moving)
    {
        // With an inertia of 0.5, a step of 0.02 removes 4% of the speed. The cap at 1 stops a
        // step longer than the inertia from reversing it, and a tiny inertia stops the movement at
        // once instead of being divided by.
        if (m_listScrollInertia >= kHUDListLeastInertia)
            m_listScrollVelocity -= m_listScrollVelocity * std::fmin(dt / m_listScrollInertia, 1.0f);
        else
            m_listScrollVelocity = 0.0f;
    }
    m_listScrollClock.Reset();
}

// Returns the row at the top edge, or -1 for an empty list; fraction is the part of that row
// already scrolled out above. With 10 rows of 0.25 at position 0.35, the edge lies 2.5 * 0.35 /
// 0.25 = 3.5 rows down: row 3, fraction 0.5.
int32_t HUDElement::GetListFirstVisibleItem(float& fraction) const
{
    fraction = 0.0f;
    const uint32_t rows = m_listItems.GetCount();
    if (rows == 0)
        return -1;
    const float p = m_listScrollPosition, h = m_listItemsHeight;
    if (GetListVerticalScrollMax() == 0.0f || p == 0.0f || !(h > 0.0f))
        return 0;
    const float total = rows * h;
    fraction = std::fmod(total * p, h) / h;
    const float row = std::floor(total * p / h);
    return row > 0.0f ? (row < rows ? static_cast<int32_t>(row) : static_cast<int32_t>(rows - 1)) : 0;
}

int32_t HUDElement::GetListLastVisibleItem(float& fraction) const
{
    fraction = 0.0f;
    const uint32_t rows = m_listItems.GetCount();
    if (rows == 0)
        return -1;
    const float maximum = GetListVerticalScrollMax(), p = m_listScrollPosition, h = m_listItemsHeight;
    if (maximum == 0.0f || p == maximum || !(h > 0.0f))
        return static_cast<int32_t>(rows - 1);
    // The bottom edge in rows from the top of the content, one list height below the top edge.
    // With 10 rows of 0.25 at 0.35 of a maximum 0.6, that is (0.875 + 1) / 0.25 = 7.5: row 7, with
    // 0.5 of it hidden below.
    const float v = (p / maximum * (rows * h - 1.0f) + 1.0f) / h;
    const float e = std::floor(v);
    if (!(e <= rows - 1.0f))
        return static_cast<int32_t>(rows - 1);
    fraction = 1.0f - (v - e);
    return e > 0.0f ? static_cast<int32_t>(e) : 0;
}

// Only forgets the pointer, without detaching or destroying the child. A stale cell would let
// RemoveListItemAt destroy an element that now stands elsewhere.
void HUDElement::ClearListCellChild(HUDElement* child)
{
    if (m_kind != kComponentTypeList)
        return;
    for (uint32_t row = 0; row < m_listItems.GetCount(); ++row)
    {
        Array<HUDElement*, kMemCategoryHUD>& cells = m_listItems[row].children;
        for (uint32_t c = 0; c < cells.GetCount(); ++c)
        {
            if (cells[c] == child)
                cells[c] = nullptr;
        }
    }
}

} // namespace EngineCore
} // namespace Orrery
