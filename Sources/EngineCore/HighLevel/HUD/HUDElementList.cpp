#include "HUDElement.h"

#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace Orrery {
namespace EngineCore {

namespace {
const float kHUDDefaultColumnWidth = 1.0f;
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
