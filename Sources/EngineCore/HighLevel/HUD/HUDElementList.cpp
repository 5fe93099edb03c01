#include "HUDElement.h"

#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <cmath>

namespace Orrery {
namespace EngineCore {

namespace {
const float kHUDDefaultColumnWidth = 1.0f;
// Content taller than this many list heights scrolls.
const float kHUDListScrollThreshold = 1.000001f;
const float kHUDListScrollSmallest = 1e-6f;
const float kHUDListLongestStep = 0.1f;
const float kHUDListScrollRate = 5.0f;
const float kHUDListLeastInertia = 0.001f;

float HUDClampScroll(float value, float maximum)
{
    return value > maximum ? maximum : (value > 0.0f ? value : 0.0f);
}
} // namespace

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
        item.children[c] = nullptr;
        DestroyChild(child);
    }
    m_listItems.RemoveAt(row);
}

void HUDElement::RemoveAllListItems()
{
    for (uint32_t row = m_listItems.GetCount(); row > 0; --row)
        RemoveListItemAt(row - 1);
    m_listScrollTarget = 0.0f;
    m_listScrollPosition = 0.0f;
    m_listScrollVelocity = 0.0f;
}

void HUDElement::SetListItemChildAt(uint32_t row, uint32_t column, HUDElement* child)
{
    if (row >= m_listItems.GetCount())
        return;
    Array<HUDElement*, kMemCategoryHUD>& cells = m_listItems[row].children;
    if (column >= cells.GetCount() && cells.AddEmpty(column + 1 - cells.GetCount(), true) < 0)
        return;
    HUDElement* old = cells[column];
    if (old == child)
        return;
    if (old)
        RemoveChild(old);
    if (child)
        AddChild(child);
    cells[column] = child;
}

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
    m_listScrollVelocity = 0.0f;
}

void HUDElement::UpdateListScrolling()
{
    const bool moving = std::fabs(m_listScrollVelocity) >= kHUDListScrollSmallest;
    if (std::fabs(m_listScrollTarget - m_listScrollPosition) < kHUDListScrollSmallest && !moving)
        return;
    float dt = m_listScrollClock.Update();
    if (dt > kHUDListLongestStep)
        dt = kHUDListLongestStep;
    if (moving)
        m_listScrollTarget = HUDClampScroll(m_listScrollTarget + m_listScrollVelocity, GetListVerticalScrollMax());
    m_listScrollPosition += dt * (m_listScrollTarget - m_listScrollPosition) * kHUDListScrollRate;
    if (moving)
    {
        if (m_listScrollInertia >= kHUDListLeastInertia)
            m_listScrollVelocity -= m_listScrollVelocity * std::fmin(dt / m_listScrollInertia, 1.0f);
        else
            m_listScrollVelocity = 0.0f;
    }
    m_listScrollClock.Reset();
}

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
    const float v = (p / maximum * (rows * h - 1.0f) + 1.0f) / h;
    const float e = std::floor(v);
    if (!(e <= rows - 1.0f))
        return static_cast<int32_t>(rows - 1);
    fraction = 1.0f - (v - e);
    return e > 0.0f ? static_cast<int32_t>(e) : 0;
}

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
