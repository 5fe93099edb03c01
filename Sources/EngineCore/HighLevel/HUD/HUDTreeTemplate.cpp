// Template instancing: a HUDTemplate's descriptions become tree objects
// tagged prefix + "." + tag, and every reference between descriptions is
// resolved under the same prefix, so instances never reach each other.
#include "HUDTree.h"

#include "HUDAction.h"
#include "HUDElement.h"
#include "HUDTemplate.h"
#include "HUDTimer.h"

namespace Orrery {
namespace EngineCore {

namespace {

typedef HUDTemplate::ElementDesc HUDElementDesc;

// Shared by buttons, labels and checks. The font is left to the caller because its setter differs
// for each of these kinds.
void HUDInstanceCopyText(HUDElement& e, const HUDElementDesc& d)
{
    e.SetText(d.text);
    e.SetTextHeight(d.textHeight);
    e.SetTextLetterSpacing(d.letterSpacing);
    e.SetTextLineSpacing(d.lineSpacing);
    e.SetTextAlignment(d.hAlignment, d.vAlignment);
    e.SetTextCase(d.textCase);
    e.SetTextEncoding(d.textEncoding);
    e.SetTextDirection(d.textDirection);
}

void HUDInstanceCopyList(HUDElement& e, const HUDElementDesc& d)
{
    e.SetTextHeight(d.textHeight);
    e.SetTextLetterSpacing(d.letterSpacing);
    e.SetTextLineSpacing(d.lineSpacing);
    e.SetTextLeftMargin(d.leftMargin);
    e.SetTextRightMargin(d.rightMargin);
    e.SetTextCase(d.textCase);
    e.SetListTextEncoding(d.textEncoding);
    e.SetTextDirection(d.textDirection);
    e.SetListTextFont(d.GetFont());
    e.EnableListMouseWheelHandling((d.listFlags & HUDTemplate::kListFlagMouseWheel) != 0);
    e.EnableListSingleSelection((d.listFlags & HUDTemplate::kListFlagSingleSelection) != 0);
    e.EnableListSmoothScrolling((d.listFlags & HUDTemplate::kListFlagSmoothScrolling) != 0);
    e.EnableListFingerScrolling((d.listFlags & HUDTemplate::kListFlagFingerScrolling) != 0);
    // This flag and the next are stored as "disabled", hence the comparison with zero: a
    // description with neither bit set allows selection and toggling.
    e.EnableListSelection((d.listFlags & HUDTemplate::kListFlagSelectionDisabled) == 0);
    e.EnableListSingleSelectionToggling((d.listFlags & HUDTemplate::kListFlagToggleDisabled) == 0);
    e.SetListItemsHeight(d.itemsHeight);
    e.SetListVerticalScrollBarWidth(d.scrollBarWidth);
    e.SetListVerticalScrollBarArrowHeight(d.scrollArrowHeight);
    e.SetListItemsBackgroundImage(d.GetTexture(HUDTemplate::kSlotListItemsImage));
    e.SetListItemsBackgroundImageSelected(d.GetTexture(HUDTemplate::kSlotListSelectedImage));
    e.SetListItemsBackgroundColorEven(d.listEvenColor);
    e.SetListItemsBackgroundColorOdd(d.listOddColor);
    e.SetListItemsBackgroundColorSelected(d.listSelectedColor);
    e.SetListItemsForegroundColorSelected(d.listSelectedTextColor);
    e.SetListScrollBarBackgroundColor(d.scrollBackgroundColor);
    e.SetListScrollBarForegroundColor(d.scrollThumbColor);
    e.SetListScrollBarArrowColor(d.scrollArrowColor);
    // Relies on the scroll bar image slots being consecutive and in the same order as the
    // component's image indices.
    for (uint8_t i = 0; i < HUDElement::kScrollBarImageCount; ++i)
        e.SetListScrollBarImage(i, d.GetTexture(static_cast<uint8_t>(HUDTemplate::kSlotScrollBarImage0 + i)));
}

// Step 2: the description's fields through the component's setters.
void HUDInstanceCopy(HUDElement& e, const HUDElementDesc& d)
{
    // These fields are common to all kinds; the switch further down adds those of one kind.
    e.SetOrigin(d.origin);
    e.SetPosition(d.position);
    e.SetRotation(d.rotation);
    e.SetSize(d.size);
    e.SetVisible((d.flags & HUDElement::kFlagVisible) != 0);
    e.SetActive((d.flags & HUDElement::kFlagActive) != 0);
    e.SetAspectInvariant((d.flags & HUDElement::kFlagAspectInvariant) != 0);
    // The description uses the component's own flag bits, so one mask both reads and sets them.
    // Visible, active and aspect-invariant go through their own setters above.
    const uint32_t copied[] = {HUDElement::kFlagTextAntialiasing, HUDElement::kFlagIgnoredByMouse,
                               HUDElement::kFlagPixelAdjusted};
    for (uint32_t flag : copied)
        e.SetFlag(flag, (d.flags & flag) != 0);
    e.SetOpacity(d.opacity);
    e.SetBackgroundUVOffset(d.uvOffset);
    e.SetBackgroundUVScale(d.uvScale);
    e.SetAddressingModes(d.addressingU, d.addressingV);
    e.SetBackgroundImage(d.GetTexture(HUDTemplate::kSlotBackgroundImage));
    e.SetBackgroundColor(d.backgroundColor);
    e.SetForegroundColor(d.foregroundColor);
    e.SetBorderColor(d.borderColor);
    e.SetFillMode(d.fillMode);
    e.SetBlendMode(d.blendMode);
    e.SetShapeType(d.shapeType);
    e.SetCornerRadius(d.cornerRadius);
    e.SetZOrder(d.zOrder);

    // A kind without a case, such as a container, needs nothing beyond the common fields.
    switch (d.kind)
    {
    case HUDElement::kComponentTypeButton:
        HUDInstanceCopyText(e, d);
        e.SetButtonFont(d.GetFont());
        break;
    case HUDElement::kComponentTypeList:
        HUDInstanceCopyList(e, d);
        break;
    case HUDElement::kComponentTypeLabel:
        HUDInstanceCopyText(e, d);
        e.SetLabelFont(d.GetFont());
        break;
    case HUDElement::kComponentTypeEdit:
        // Edits do not use HUDInstanceCopyText because their text and encoding have setters of
        // their own.
        e.SetEditSecure((d.editFlags & HUDTemplate::kEditFlagSecure) != 0);
        e.SetEditText(d.text);
        e.SetTextHeight(d.textHeight);
        e.SetTextLetterSpacing(d.letterSpacing);
        e.SetTextLineSpacing(d.lineSpacing);
        e.SetTextAlignment(d.hAlignment, d.vAlignment);
        e.SetTextCase(d.textCase);
        e.SetEditTextEncoding(d.textEncoding);
        e.SetTextDirection(d.textDirection);
        e.SetEditFont(d.GetFont());
        break;
    case HUDElement::kComponentTypeMovie:
        e.SetMovie(d.GetMovie());
        break;
    case HUDElement::kComponentTypeProgress:
        e.SetProgressType(d.progressType);
        e.SetProgressValue(d.progressValue);
        break;
    case HUDElement::kComponentTypeSlider:
    {
        // Sliders take their type from the same description field as progress bars.
        e.SetSliderType(d.progressType);
        e.SetSliderRange(d.sliderMinimum, d.sliderMaximum);
        // The maximum first: with minimum above maximum the minimum wins.
        int16_t value = d.sliderValue > d.sliderMaximum ? d.sliderMaximum : d.sliderValue;
        // With minimum 10, maximum 5 and value 7, the line above gives 5 and this one raises it to
        // 10.
        value = value < d.sliderMinimum ? d.sliderMinimum : value;
        e.SetSliderValue(value);
        e.SetSliderThumbImage(d.GetTexture(HUDTemplate::kSlotSliderThumb));
        break;
    }
    case HUDElement::kComponentTypeRenderMap:
        e.SetRenderMap(d.GetRenderMap());
        break;
    case HUDElement::kComponentTypePixelMap:
        e.SetPixelMap(d.GetPixelMap());
        break;
    case HUDElement::kComponentTypeCheck:
        HUDInstanceCopyText(e, d);
        e.SetCheckCheckedIcon(d.GetTexture(HUDTemplate::kSlotCheckedIcon));
        e.SetCheckUncheckedIcon(d.GetTexture(HUDTemplate::kSlotUncheckedIcon));
        e.SetCheckFont(d.GetFont());
        break;
    default:
        break;
    }
}

} // namespace

// Works in passes, so that whatever a reference names has been created before it is looked up:
// elements, parent links, timers, actions, commands, then event and tick actions. Objects that
// cannot be made or found are skipped singly, and the result is still true; false means a null
// argument.
bool HUDTree::CreateTemplateInstance(const HUDTemplate* hudTemplate, const char* prefix)
{
    if (!hudTemplate || !prefix)
        return false;
    const HUDTemplate::ElementTable& elements = hudTemplate->GetElementDescs();
    const HUDTemplate::ActionTable& actions = hudTemplate->GetActionDescs();
    const HUDTemplate::TimerTable& timers = hudTemplate->GetTimerDescs();
    // Two buffers, because the lookups below overwrite their own on each call: tag holds the name
    // being created, other the name being resolved.
    String tag, other;
    // Null when the joined tag does not fit or nothing holds it.
    auto element = [&](const String& name) -> HUDElement* {
        return HUDTemplate::JoinInstanceTag(prefix, name, other) ? GetElement(other.GetBuffer()) : nullptr;
    };
    auto action = [&](const String& name) -> HUDAction* {
        return HUDTemplate::JoinInstanceTag(prefix, name, other) ? GetAction(other.GetBuffer()) : nullptr;
    };

    // Components keep their creation order until the one sort below.
    SetZSortingSuspended(true);
    for (uint32_t i = 0; i < elements.GetCount(); ++i)
    {
        const HUDElementDesc& d = *elements.GetValueAt(i);
        // A tag that cannot be joined is skipped here and resolves to null in the later passes, so
        // those skip it too.
        if (!HUDTemplate::JoinInstanceTag(prefix, elements.GetKeyAt(i), tag))
            continue;
        HUDElement* created = CreateElement(d.kind, tag.GetBuffer());
        if (created)
            HUDInstanceCopy(*created, d);
    }
    // A separate pass, because a parent may come after its child in the table. An element without
    // a parent tag gets no link.
    for (uint32_t i = 0; i < elements.GetCount(); ++i)
    {
        const HUDElementDesc& d = *elements.GetValueAt(i);
        if (d.parentTag.IsEmpty())
            continue;
        HUDElement* parent = element(d.parentTag);
        HUDElement* child = element(elements.GetKeyAt(i));
        if (parent && child)
            parent->AddChild(child);
    }
    // Must come before the sort, which does nothing while sorting is suspended.
    SetZSortingSuspended(false);
    // Covers all roots of the tree, not just the new ones, and descends into registered
    // containers.
    SortRootElements(true);

    for (uint32_t i = 0; i < timers.GetCount(); ++i)
    {
        if (!HUDTemplate::JoinInstanceTag(prefix, timers.GetKeyAt(i), tag))
            continue;
        HUDTimer* created = CreateTimer(tag.GetBuffer());
        // Descriptions hold milliseconds and the timer gets thousandths of that: 250 becomes 0.25.
        if (created)
            created->SetTickTime(static_cast<float>(timers.GetValueAt(i)->milliseconds) * 0.001f);
    }
    // All actions are created, still empty, before any command is built, so a command can refer to
    // an action that comes later in the table.
    for (uint32_t i = 0; i < actions.GetCount(); ++i)
    {
        if (HUDTemplate::JoinInstanceTag(prefix, actions.GetKeyAt(i), tag))
            CreateAction(tag.GetBuffer());
    }
    // An action that already holds commands (an earlier instance's) keeps them.
    for (uint32_t i = 0; i < actions.GetCount(); ++i)
    {
        HUDAction* target = action(actions.GetKeyAt(i));
        // Checked before the first command is added, so the commands of one description go in
        // together or not at all.
        if (!target || target->HasCommands())
            continue;
        const HUDTemplate::ActionDesc& d = *actions.GetValueAt(i);
        // The tree and prefix are handed along so that names inside a command can be resolved
        // within this instance.
        for (uint32_t c = 0; c < d.commands.GetCount(); ++c)
            HUDTemplate::BuildCommand(d.commands[c].GetBuffer(), d.commands[c].GetCharCount(), *target, *this, prefix);
    }

    // Runs after the actions exist, since it links elements to them by tag.
    for (uint32_t i = 0; i < elements.GetCount(); ++i)
    {
        HUDElement* e = element(elements.GetKeyAt(i));
        if (!e)
            continue;
        const HUDElementDesc& d = *elements.GetValueAt(i);
        // Holds references into the description, so no tag is copied; the table lives for one pass
        // of the loop.
        const struct
        {
            const String& tag;
            uint8_t event;
        } events[] = {{d.onGainFocus, HUDElement::kEventTypeGainFocus},
                      {d.onLoseFocus, HUDElement::kEventTypeLooseFocus},
                      {d.onMouseEnter, HUDElement::kEventTypeMouseEnter},
                      {d.onMouseLeave, HUDElement::kEventTypeMouseLeave}};
        for (const auto& event : events)
        {
            // An empty tag leaves the event as it is, while a tag that finds no action sets null.
            if (!event.tag.IsEmpty())
                e->SetEventAction(event.event, action(event.tag));
        }
        // Kind action 1 and 2 of each kind, as the component numbers them.
        const String* kindTags[2] = {nullptr, nullptr};
        // The position in the array is what counts: edits and sliders fill just the second place,
        // lists just the first. Null marks a place the kind does not use.
        switch (d.kind)
        {
        case HUDElement::kComponentTypeButton:
            kindTags[0] = &d.onClick, kindTags[1] = &d.onClicked;
            break;
        case HUDElement::kComponentTypeList:
            kindTags[0] = &d.onSelectionChanged;
            break;
        case HUDElement::kComponentTypeEdit:
        case HUDElement::kComponentTypeSlider:
            kindTags[1] = &d.onChanged;
            break;
        case HUDElement::kComponentTypeCheck:
            kindTags[0] = &d.onChecked, kindTags[1] = &d.onUnchecked;
            break;
        default:
            break;
        }
        for (uint32_t k = 0; k < 2; ++k)
        {
            // Kind actions are numbered from 1, so a button's onClick at k = 0 becomes action 1
            // and onClicked action 2.
            if (kindTags[k] && !kindTags[k]->IsEmpty())
                e->SetKindAction(k + 1, action(*kindTags[k]));
        }
    }

    for (uint32_t i = 0; i < timers.GetCount(); ++i)
    {
        if (!HUDTemplate::JoinInstanceTag(prefix, timers.GetKeyAt(i), tag))
            continue;
        HUDTimer* timer = GetTimer(tag.GetBuffer());
        if (timer)
        {
            const String& onTick = timers.GetValueAt(i)->onTickAction;
            // Here an empty tag sets null explicitly, unlike the element events above, which are
            // left alone.
            timer->SetOnTickAction(onTick.IsEmpty() ? nullptr : action(onTick));
        }
    }

    // Started last, when the elements, timers and links it may act on are in place.
    const String& initial = hudTemplate->GetInitialActionTag();
    if (!initial.IsEmpty() && HUDTemplate::JoinInstanceTag(prefix, initial, tag))
        StartActionByTag(tag.GetBuffer());
    return true;
}

// Finds an instance by its tags alone, so no record of instances is kept. Objects of an instance
// whose prefix itself begins with this one and a dot go too: "a" also takes "a.b.x".
void HUDTree::DestroyTemplateInstance(const char* prefix)
{
    if (!prefix)
        return;
    String head(prefix);
    // The dot keeps prefix "menu" from matching tags of "menu2".
    head += '.';
    // Gathered before anything is destroyed, so that the tag tables do not change while they are
    // walked by index.
    Array<HUDElement*, kMemCategoryHUD> elements;
    Array<HUDAction*, kMemCategoryHUD> actions;
    Array<HUDTimer*, kMemCategoryHUD> timers;
    for (uint32_t i = 0; i < m_elementTags.GetCount(); ++i)
    {
        // A tag entry alone is not enough; the object it points to must still be registered to be
        // collected.
        if (m_elementTags.GetKeyAt(i).BeginsWith(head) && IsElementRegistered(m_elementTags.GetValueAt(i)))
            elements.Add(m_elementTags.GetValueAt(i));
    }
    for (uint32_t i = 0; i < m_actionTags.GetCount(); ++i)
    {
        if (m_actionTags.GetKeyAt(i).BeginsWith(head) && IsActionRegistered(m_actionTags.GetValueAt(i)))
            actions.Add(m_actionTags.GetValueAt(i));
    }
    for (uint32_t i = 0; i < m_timerTags.GetCount(); ++i)
    {
        if (m_timerTags.GetKeyAt(i).BeginsWith(head) && IsTimerRegistered(m_timerTags.GetValueAt(i)))
            timers.Add(m_timerTags.GetValueAt(i));
    }
    // A container takes its subtree along; the later entries it took are
    // then no longer registered and are passed over.
    for (uint32_t i = elements.GetCount(); i-- > 0;)
        DestroyElement(elements[i]);
    // Like the elements, these go in reverse of the order in which they were collected.
    for (uint32_t i = actions.GetCount(); i-- > 0;)
        DestroyAction(actions[i]);
    for (uint32_t i = timers.GetCount(); i-- > 0;)
        DestroyTimer(timers[i]);
}

} // namespace EngineCore
} // namespace Orrery
