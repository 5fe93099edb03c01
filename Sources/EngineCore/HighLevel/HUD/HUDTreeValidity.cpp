/*
 * Consistency checks over the HUD tree's registries, which look for pointers to elements, actions
 * and timers that are no longer registered. CheckValidity runs the tag, element and timer checks
 * in turn and combines their results. Each check walks a table and looks the stored pointers up in
 * the registry they should belong to; a miss is logged as a warning and turns the result false.
 * Nothing is repaired or removed, so the tree is the same afterwards.
 */
#include "HUDTree.h"

#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTimer.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Orrery {
namespace EngineCore {

namespace {
const int kHUDValidityCategory = 1;

// The tag table and the registry hold the same pointer type, so one template serves elements,
// actions and timers. A tagged pointer is only looked up here, not read through, because its
// object may be gone. The format must take exactly one string, the tag.
template <typename T>
bool HUDCheckTagTable(const StringHashTable<T*, kMemCategoryHUD>& tags,
                      const PointerHashTable<T*, kMemCategoryHUD>& registry, const char* format)
{
    bool valid = true;
    for (uint32_t i = 0; i < tags.GetCount(); ++i)
    {
        uint32_t index;
        if (registry.SearchIndex(tags.GetValueAt(i), index))
            continue;
        // An empty key is printed as an empty string without asking for its buffer.
        Log::WarningF(kHUDValidityCategory, format, tags.GetKeyAt(i).IsEmpty() ? "" : tags.GetKeyAt(i).GetBuffer());
        valid = false;
    }
    return valid;
}
} // namespace

bool HUDTree::CheckValidity() const
{
    bool valid = CheckTags();
    // The call stands left of the && so that it still runs, and logs, when an earlier check
    // failed. Swapping the operands would hide later problems behind the first.
    valid = CheckElements() && valid;
    return CheckTimers() && valid;
}

bool HUDTree::CheckTags() const
{
    bool valid = HUDCheckTagTable(m_elementTags, m_elements,
                                  "Component with tagged as '%s' has been destroyed but is already referenced");
    valid = HUDCheckTagTable(m_actionTags, m_actions,
                             "Action with tagged as '%s' has been destroyed but is already referenced") && valid;
    return HUDCheckTagTable(m_timerTags, m_timers,
                            "Timer with tagged as '%s' has been destroyed but is already referenced") && valid;
}

bool HUDTree::CheckElements() const
{
    bool valid = true;
    for (uint32_t i = 0; i < m_elements.GetCount(); ++i)
    {
        const HUDElement* element = m_elements.GetValueAt(i);
        // A root element has no parent and passes. Only the registered element itself is read
        // through; its parent is just looked up.
        if (element->GetParent() && !IsElementRegistered(element->GetParent()))
        {
            Log::WarningF(kHUDValidityCategory,
                          "Component %d has a parent that have been destroyed but that is already referenced",
                          static_cast<int>(i));
            valid = false;
        }
        if (element->IsContainer())
        {
            for (uint32_t c = 0; c < element->GetChildCount(); ++c)
            {
                if (IsElementRegistered(element->GetChildAt(c)))
                    continue;
                Log::WarningF(kHUDValidityCategory,
                              "Component %d has a child that have been destroyed but that is already referenced",
                              static_cast<int>(c));
                valid = false;
            }
        }
        if (!CheckElementActions(element))
        {
            Log::WarningF(kHUDValidityCategory, "Component %d is referencing an action that has been destroyed",
                          static_cast<int>(i));
            valid = false;
        }
    }
    return valid;
}

// The focus and mouse actions, and the kind actions that the kind uses.
bool HUDTree::CheckElementActions(const HUDElement* element) const
{
    // Four event actions come first, then two slots for the kind's own actions. Slots left null
    // are skipped below: a slider fills slot 4 with kind action 2 and leaves slot 5 null, while a
    // kind not listed in the switch has only the event actions checked.
    const HUDAction* actions[] = {element->GetEventAction(HUDElement::kEventTypeGainFocus),
                                  element->GetEventAction(HUDElement::kEventTypeLooseFocus),
                                  element->GetEventAction(HUDElement::kEventTypeMouseEnter),
                                  element->GetEventAction(HUDElement::kEventTypeMouseLeave), nullptr, nullptr};
    switch (element->GetKind())
    {
    case HUDElement::kComponentTypeButton:
    case HUDElement::kComponentTypeCheck:
        actions[4] = element->GetKindAction(1);
        actions[5] = element->GetKindAction(2);
        break;
    case HUDElement::kComponentTypeList:
        actions[4] = element->GetKindAction(1);
        break;
    case HUDElement::kComponentTypeEdit:
    case HUDElement::kComponentTypeSlider:
        actions[4] = element->GetKindAction(2);
        break;
    default:
        break;
    }
    for (const HUDAction* action : actions)
    {
        // The first unregistered action settles the answer, so an element gets one action warning
        // however many of its actions are gone.
        if (action && !IsActionRegistered(action))
            return false;
    }
    return true;
}

bool HUDTree::CheckTimers() const
{
    bool valid = true;
    for (uint32_t i = 0; i < m_timers.GetCount(); ++i)
    {
        const HUDAction* action = m_timers.GetValueAt(i)->GetOnTickAction();
        // A timer without a tick action is valid.
        if (action && !IsActionRegistered(action))
        {
            Log::WarningF(kHUDValidityCategory, "Timer %d is referencing an action that has been destroyed",
                          static_cast<int>(i));
            valid = false;
        }
    }
    return valid;
}

} // namespace EngineCore
} // namespace Orrery
