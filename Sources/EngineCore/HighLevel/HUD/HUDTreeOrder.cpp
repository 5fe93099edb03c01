/*
 * Keeps sibling lists of HUD elements in ascending z-order, either by moving one element within
 * its list or by re-sorting a whole list and, on request, the lists below it. Both routes leave
 * siblings of equal z-order in the order they had. The public sorts do nothing while the suspended
 * flag is set, so a bulk change suspends sorting, makes its edits, resumes and then asks for one
 * full sort.
 */
#include "HUDTree.h"

#include "EngineCore/HighLevel/HUD/HUDElement.h"

#include <algorithm>
#include <functional>

namespace Orrery {
namespace EngineCore {

bool HUDTree::CompareElementsByZOrder(const HUDElement* a, const HUDElement* b)
{
    if (a->GetZOrder() != b->GetZOrder())
        return a->GetZOrder() < b->GetZOrder();
    // The sort index is the position SortSiblings noted just before sorting; it makes std::sort,
    // which is not stable, keep ties in place.
    if (a->GetSortIndex() != b->GetSortIndex())
        return a->GetSortIndex() < b->GetSortIndex();
    return std::less<const HUDElement*>()(a, b);
}

void HUDTree::SetZSortingSuspended(bool suspended)
{
    // Clearing the flag sorts nothing by itself.
    m_flags = suspended ? (m_flags | kFlagZSortingSuspended) : (m_flags & ~kFlagZSortingSuspended);
}

Array<HUDElement*, kMemCategoryHUD>& HUDTree::SiblingsOf(HUDElement* element)
{
    return element->GetParent() ? element->GetParent()->GetChildren() : m_roots;
}

void HUDTree::SortElementByZOrder(HUDElement* element)
{
    if ((m_flags & kFlagZSortingSuspended) || !element)
        return;
    Array<HUDElement*, kMemCategoryHUD>& siblings = SiblingsOf(element);
    const uint32_t count = siblings.GetCount();
    if (count <= 1)
        return;
    uint32_t i = 0;
    while (i < count && siblings[i] != element)
        ++i;
    if (i == count)
        return;
    // Relies on the other siblings being in order already: with z-orders 1, 4, 2, 3 and the 4 just
    // changed, the element passes 2 and 3 and ends last.
    const uint8_t z = element->GetZOrder();
    // Equal z-orders are never passed, so they keep their order.
    while (i + 1 < count && siblings[i + 1]->GetZOrder() < z)
    {
        siblings[i] = siblings[i + 1];
        siblings[++i] = element;
    }
    while (i > 0 && siblings[i - 1]->GetZOrder() > z)
    {
        siblings[i] = siblings[i - 1];
        siblings[--i] = element;
    }
}

void HUDTree::SortSiblings(Array<HUDElement*, kMemCategoryHUD>& siblings, bool recurse)
{
    const uint32_t count = siblings.GetCount();
    for (uint32_t i = 0; i < count; ++i)
        siblings[i]->SetSortIndex(i);
    if (count > 1)
        std::sort(siblings.GetItems(), siblings.GetItems() + count, CompareElementsByZOrder);
    if (!recurse)
        return;
    for (uint32_t i = 0; i < siblings.GetCount(); ++i)
    {
        if (IsElementRegistered(siblings[i]))
            SortChildElements(siblings[i], true);
    }
}

void HUDTree::SortRootElements(bool recurse)
{
    if (!(m_flags & kFlagZSortingSuspended))
        SortSiblings(m_roots, recurse);
}

void HUDTree::SortChildElements(HUDElement* container, bool recurse)
{
    if ((m_flags & kFlagZSortingSuspended) || !container || !container->IsContainer())
        return;
    SortSiblings(container->GetChildren(), recurse);
}

} // namespace EngineCore
} // namespace Orrery
