// The template file: the header, then four sections (header, elements,
// actions, timers). Stored counts are not trusted: each is held to what its
// section can still contain.
#include "HUDTemplate.h"

#include "HUDElement.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Orrery {
namespace EngineCore {

namespace {

// The shortest records a section can hold: a version-0 element (empty
// strings, no kind block), an action of empty tag and no commands, a timer.
const uint32_t kHUDTemplateMinElementBytes = 57;
// An empty string takes four bytes. The action's 4 is its tag alone, since LoadActions reads
// nothing after an empty tag; the timer's 12 is 4 for the tag, 4 for the milliseconds and 4 for
// the action name.
const uint32_t kHUDTemplateMinActionBytes = 4;
const uint32_t kHUDTemplateMinTimerBytes = 12;

// The versions that added fields.
enum : uint8_t
{
    // Each value is the first file version that stores the field, so the loaders read it when
    // version >= value and otherwise keep a default. The highest equals kFileVersion. A new field
    // needs a new value here and a raised kFileVersion, because the save code writes all fields
    // without asking for a version.
    kHUDTemplateFonts = 1,
    kHUDTemplateEventActions = 2,
    kHUDTemplateButtonOnClick = 3,
    kHUDTemplateCornerRadius = 4,
    kHUDTemplateOrigin = 5,
    kHUDTemplateListImages = 6,
    kHUDTemplateBlendMode = 7,
    kHUDTemplateLineSpacing = 8,
    kHUDTemplateActionExtra = 9,
    kHUDTemplateScrollBarSizes = 10,
    kHUDTemplateUVAndEncoding = 11,
    kHUDTemplateDirectionAndFlags = 12
};

// Stands in for the line spacing of files before version 8, and for a list's scroll bar width and
// arrow height before version 10.
const float kHUDTemplateDefaultSpacing = 0.05f;

// The result is used as a format string with the resource's name as its one argument, so each text
// must keep exactly one %s.
const char* HUDTemplateSlotWarning(uint32_t type)
{
    switch (type)
    {
    case kResourceTypeFont:
        return "Could not load font : '%s'";
    case kResourceTypeMovie:
        return "Could not load movie : '%s'";
    case kResourceTypeRenderMap:
        return "Could not load rendermap : '%s'";
    case kResourceTypePixelMap:
        return "Could not load pixelmap : '%s'";
    default:
        return "Could not load texture : '%s'";
    }
}

// The text fields shared by buttons, labels, edits and check boxes; a list has no text or
// alignment and reads its own shorter set. Encoding and direction keep their initial 0 when the
// file is too old to store them. The order must match HUDTemplateWriteTextBlock.
void HUDTemplateReadTextBlock(File& file, HUDTemplate::ElementDesc& desc, uint8_t version)
{
    file.ReadString(desc.text);
    file.ReadFloat(desc.textHeight).ReadFloat(desc.letterSpacing);
    desc.lineSpacing = kHUDTemplateDefaultSpacing;
    if (version >= kHUDTemplateLineSpacing)
        file.ReadFloat(desc.lineSpacing);
    file.ReadUInt8(desc.textCase);
    if (version >= kHUDTemplateUVAndEncoding)
        file.ReadUInt8(desc.textEncoding);
    if (version >= kHUDTemplateDirectionAndFlags)
        file.ReadUInt8(desc.textDirection);
    file.ReadUInt8(desc.hAlignment).ReadUInt8(desc.vAlignment);
}

void HUDTemplateWriteTextBlock(File& file, const HUDTemplate::ElementDesc& desc)
{
    file.WriteString(desc.text);
    file.WriteFloat(desc.textHeight).WriteFloat(desc.letterSpacing).WriteFloat(desc.lineSpacing);
    file.WriteUInt8(desc.textCase).WriteUInt8(desc.textEncoding).WriteUInt8(desc.textDirection);
    file.WriteUInt8(desc.hAlignment).WriteUInt8(desc.vAlignment);
}

// Begins a section for reading; one that does not fit its parent is skipped
// whole (ended at once) and refused.
bool HUDTemplateBeginSection(File& file)
{
    // An overrun left by the section before would otherwise make this one look cut short.
    file.ClearOverrun();
    if (file.BeginReadSection())
        return true;
    file.EndReadSection();
    return false;
}

// Ends a section that HUDTemplateBeginSection accepted. The overrun state is taken while the
// section is still open; false means that a read went past what the section held.
bool HUDTemplateEndSection(File& file)
{
    const bool whole = !file.HasOverrun();
    file.EndReadSection();
    return whole;
}

} // namespace

// ---------------------------------------------------------------------------
// Load

bool HUDTemplate::Load()
{
    SetLocked(true);
    File file;
    uint8_t version = 0;
    if (!OpenFileForLockedLoad(file, version, kFileVersion))
        return false;
    // Each section stands alone: one that fails loses only what it held.
    bool whole = LoadHeader(file);
    // The &= calls every loader whatever the earlier ones returned. A short-circuiting && would
    // skip a section after a failure, and the next loader would then start at the wrong one.
    whole &= LoadElements(file, version);
    whole &= LoadActions(file, version);
    whole &= LoadTimers(file);
    // Damage inside the sections only warns: Load still returns true with whatever could be read.
    // Only a file that cannot be opened for loading makes it return false.
    if (!whole)
        WarnCorruptedFile();
    file.ClearOverrun();
    EndLockedLoad(file);
    SetModified(false);
    return true;
}

// Load adds to the tables and does not empty them, so they are cleared first. Otherwise an element
// "menu" still present would make the reloaded one "menu0", and reloaded actions and timers would
// be dropped in favour of the old ones. When Load fails, the template stays empty.
bool HUDTemplate::Reload()
{
    RemoveAllElementDescs();
    RemoveAllActionDescs();
    RemoveAllTimerDescs();
    m_initialActionTag.Empty();
    return Load() && OnReloaded();
}

bool HUDTemplate::LoadHeader(File& file)
{
    if (!HUDTemplateBeginSection(file))
        return false;
    String tag;
    file.ReadString(tag);
    // A tag cut short by the end of the section is not taken over; the earlier value stays.
    if (!file.HasOverrun())
        m_initialActionTag = tag;
    return HUDTemplateEndSection(file);
}

bool HUDTemplate::LoadElements(File& file, uint8_t version)
{
    if (!HUDTemplateBeginSection(file))
        return false;
    uint32_t count = 0;
    file.ReadUInt32(count);
    // Measured after the count has been read, so it covers only the records. With 570 bytes left
    // at most 10 elements of 57 bytes fit; a stored count of 1000 is cut to 10 and the section is
    // reported as damaged.
    const uint32_t fit = file.GetReadableSize() / kHUDTemplateMinElementBytes;
    bool whole = count <= fit;
    if (!whole)
        count = fit;
    for (uint32_t i = 0; i < count && !file.HasOverrun(); ++i)
        LoadElement(file, version);
    // HUDTemplateEndSection stands first so that the section is ended even when the count was
    // already found wrong.
    return HUDTemplateEndSection(file) && whole;
}

// Reads one name and tries to load its resource. The name is consumed from the file whatever
// happens next, so a resource that cannot be found does not disturb the fields after it. An empty
// name means that the slot is unused and gives no warning.
void HUDTemplate::LoadElementResource(File& file, ElementDesc& desc, uint8_t slot)
{
    String name;
    file.ReadString(name);
    if (name.IsEmpty() || file.HasOverrun())
        return;
    // The file stores names without the loading path, which is put in front here. When the load
    // fails, the bare name is what is kept, so GetResourceName gives a save the same text again.
    String path(Kernel::GetInstance()->GetResourceLoadingPath());
    path += name;
    ResourceFactory* factory = GetResourceFactory();
    const uint32_t type = GetSlotType(slot);
    Resource* resource = factory ? factory->GetResource(type, path, String(), false) : nullptr;
    if (!resource)
    {
        Log::WarningF(kLogCategoryLoadSave, HUDTemplateSlotWarning(type), name.GetBuffer());
        // Kept so that a save does not drop what the file named.
        desc.missingNames[slot] = name;
        return;
    }
    if (desc.resources[slot])
        desc.resources[slot]->Release();
    // The slot takes over the reference that came with GetResource, so there is no AddRef here,
    // unlike in SetResource. ReleaseResources gives it back later.
    desc.resources[slot] = resource;
}

void HUDTemplate::LoadElementTexture(File& file, ElementDesc& desc, uint8_t slot)
{
    LoadElementResource(file, desc, slot);
}

void HUDTemplate::LoadElementFont(File& file, ElementDesc& desc) { LoadElementResource(file, desc, kSlotFont); }

// Reads one element record: the fields common to all kinds, then a block that depends on the kind.
// A record does not store its length, so the reads must match SaveElements field by field; one
// read too many or too few would shift every record after it. Fields newer than the file keep a
// default set before the version test. The description joins the table only at the end, once the
// whole record has been read.
bool HUDTemplate::LoadElement(File& file, uint8_t version)
{
    String tag;
    uint8_t kind = 0;
    file.ReadString(tag).ReadUInt8(kind);
    ElementDesc* desc = Memory::New<ElementDesc>(kMemCategoryHUD);
    if (!desc)
        return false;
    ElementDesc& d = *desc;
    d.kind = kind;
    file.ReadString(d.parentTag).ReadUInt32(d.flags);
    if (version >= kHUDTemplateOrigin)
        file.ReadUInt8(d.origin);
    // A float that the format keeps between the rotation and the opacity. Its value is dropped,
    // and SaveElements writes 0 in its place.
    float reserved = 0.0f;
    file.ReadVector2(d.position).ReadVector2(d.size).ReadFloat(d.rotation).ReadFloat(reserved);
    file.ReadUInt8(d.opacity).ReadUInt8(d.fillMode);
    if (version >= kHUDTemplateBlendMode)
        file.ReadUInt8(d.blendMode);
    file.ReadUInt8(d.shapeType).ReadUInt8(d.zOrder);
    d.cornerRadius = 0.05f;
    if (version >= kHUDTemplateCornerRadius)
        file.ReadFloat(d.cornerRadius);
    file.ReadColor(d.backgroundColor).ReadColor(d.foregroundColor).ReadColor(d.borderColor);
    LoadElementTexture(file, d, kSlotBackgroundImage);
    // Set for files before version 11, which store no UV fields: a scale of 1 on both axes,
    // clamped addressing, and the offset left at its initial value. Newer files overwrite all of
    // it.
    d.uvScale = Vector2(1.0f, 1.0f);
    d.addressingU = d.addressingV = HUDElement::kAddressingModeClamp;
    if (version >= kHUDTemplateUVAndEncoding)
        file.ReadVector2(d.uvOffset).ReadVector2(d.uvScale).ReadUInt8(d.addressingU).ReadUInt8(d.addressingV);
    if (version >= kHUDTemplateEventActions)
        file.ReadString(d.onGainFocus).ReadString(d.onLoseFocus).ReadString(d.onMouseEnter).ReadString(d.onMouseLeave);

    // A kind without a case has no block of its own, so the next record is expected right after
    // the common fields. A new kind must be added both here and in SaveElements.
    switch (kind)
    {
    case HUDElement::kComponentTypeButton:
        HUDTemplateReadTextBlock(file, d, version);
        if (version >= kHUDTemplateFonts)
            LoadElementFont(file, d);
        // The on-click name came in version 3 but is stored before the older on-clicked name. A
        // version 2 button therefore holds font, on-clicked; a version 3 button holds font,
        // on-click, on-clicked.
        if (version >= kHUDTemplateButtonOnClick)
            file.ReadString(d.onClick);
        if (version >= kHUDTemplateFonts)
            file.ReadString(d.onClicked);
        break;
    case HUDElement::kComponentTypeList:
        file.ReadUInt8(d.listFlags).ReadFloat(d.textHeight).ReadFloat(d.letterSpacing);
        d.lineSpacing = kHUDTemplateDefaultSpacing;
        if (version >= kHUDTemplateLineSpacing)
            file.ReadFloat(d.lineSpacing);
        file.ReadUInt8(d.textCase);
        if (version >= kHUDTemplateUVAndEncoding)
            file.ReadUInt8(d.textEncoding);
        if (version >= kHUDTemplateDirectionAndFlags)
            file.ReadUInt8(d.textDirection);
        file.ReadFloat(d.leftMargin).ReadFloat(d.rightMargin);
        // A list's font is read at every version, unlike that of a button, label or edit, which
        // starts with version 1. The same holds for the check box below.
        LoadElementFont(file, d);
        file.ReadString(d.onSelectionChanged).ReadFloat(d.itemsHeight);
        // The look of lists from files before version 6, which store neither colors nor images.
        // Later files replace the colors just below, while the scroll bar sizes stay at their
        // default until version 10.
        d.listOddColor = d.listEvenColor = 0x444444CC;
        d.listSelectedColor = 0x444444FF;
        d.listSelectedTextColor = 0xFFFF00FF;
        d.scrollBackgroundColor = 0x000000FF;
        d.scrollThumbColor = 0x666666FF;
        d.scrollArrowColor = 0x555555FF;
        d.scrollBarWidth = d.scrollArrowHeight = kHUDTemplateDefaultSpacing;
        if (version >= kHUDTemplateListImages)
        {
            LoadElementTexture(file, d, kSlotListItemsImage);
            LoadElementTexture(file, d, kSlotListSelectedImage);
            file.ReadColor(d.listOddColor).ReadColor(d.listEvenColor).ReadColor(d.listSelectedColor);
            file.ReadColor(d.listSelectedTextColor).ReadColor(d.scrollBackgroundColor);
            file.ReadColor(d.scrollThumbColor).ReadColor(d.scrollArrowColor);
            // The slots set eight places aside for these images, so kScrollBarImageCount must not
            // exceed 8, and changing it would change the file layout.
            for (uint8_t i = 0; i < HUDElement::kScrollBarImageCount; ++i)
                LoadElementTexture(file, d, static_cast<uint8_t>(kSlotScrollBarImage0 + i));
            if (version >= kHUDTemplateScrollBarSizes)
                file.ReadFloat(d.scrollBarWidth).ReadFloat(d.scrollArrowHeight);
        }
        break;
    case HUDElement::kComponentTypeLabel:
        HUDTemplateReadTextBlock(file, d, version);
        if (version >= kHUDTemplateFonts)
            LoadElementFont(file, d);
        break;
    case HUDElement::kComponentTypeEdit:
        if (version >= kHUDTemplateDirectionAndFlags)
            file.ReadUInt8(d.editFlags);
        HUDTemplateReadTextBlock(file, d, version);
        if (version >= kHUDTemplateFonts)
        {
            LoadElementFont(file, d);
            file.ReadString(d.onChanged);
        }
        break;
    case HUDElement::kComponentTypeMovie:
        LoadElementResource(file, d, kSlotMovie);
        break;
    case HUDElement::kComponentTypeProgress:
        file.ReadUInt8(d.progressValue).ReadUInt8(d.progressType);
        break;
    case HUDElement::kComponentTypeSlider:
        // The slider's type shares progressType with the progress bar, but it comes first here,
        // while a progress bar stores its value before its type.
        file.ReadUInt8(d.progressType).ReadInt16(d.sliderMinimum).ReadInt16(d.sliderMaximum);
        file.ReadInt16(d.sliderValue).ReadString(d.onChanged);
        LoadElementTexture(file, d, kSlotSliderThumb);
        break;
    case HUDElement::kComponentTypeRenderMap:
        LoadElementResource(file, d, kSlotRenderMap);
        break;
    case HUDElement::kComponentTypePixelMap:
        LoadElementResource(file, d, kSlotPixelMap);
        break;
    case HUDElement::kComponentTypeCheck:
        if (version >= kHUDTemplateDirectionAndFlags)
            file.ReadUInt8(d.checkFlags);
        HUDTemplateReadTextBlock(file, d, version);
        LoadElementFont(file, d);
        file.ReadString(d.onChecked).ReadString(d.onUnchecked);
        LoadElementTexture(file, d, kSlotCheckedIcon);
        LoadElementTexture(file, d, kSlotUncheckedIcon);
        break;
    default:
        break;
    }

    // A record cut short is dropped whole.
    uint32_t index;
    // Element tags must be unique and not empty, so a '0' is appended until the tag is free: a
    // second "ok" becomes "ok0", a third "ok00", and an empty tag "0". AddElementDesc would refuse
    // such a tag and the element would be lost. Parent tags stay as read, so children naming "ok"
    // belong to the first one.
    while (!file.HasOverrun() && (tag.IsEmpty() || m_elements.SearchIndex(tag, index)))
        tag += '0';
    if (file.HasOverrun() || !m_elements.Add(tag, desc))
    {
        // The description never reached the table, so its resources and memory are given back
        // here; nothing else knows of it.
        desc->ReleaseResources();
        Memory::Delete(desc);
        return false;
    }
    return true;
}

bool HUDTemplate::LoadActions(File& file, uint8_t version)
{
    if (!HUDTemplateBeginSection(file))
        return false;
    uint16_t count = 0;
    file.ReadUInt16(count);
    // Unlike the element count, this one is not cut when it is too large; the overrun test in the
    // loop ends the reading. With 40 bytes left, a count above 10 marks the section as damaged.
    bool whole = count <= file.GetReadableSize() / kHUDTemplateMinActionBytes;
    for (uint32_t i = 0; i < count && !file.HasOverrun(); ++i)
    {
        String tag;
        uint16_t commandCount = 0;
        file.ReadString(tag);
        // An untagged action is not stored, and nothing after its tag is read.
        if (tag.IsEmpty() || file.HasOverrun())
            continue;
        file.ReadUInt16(commandCount);
        ActionDesc* desc = Memory::New<ActionDesc>(kMemCategoryHUD);
        if (!desc)
            break;
        for (uint32_t c = 0; c < commandCount && !file.HasOverrun(); ++c)
        {
            String command;
            file.ReadString(command);
            // Empty commands are left out, so the list may be shorter than the stored count. A
            // command that could not be added for lack of memory marks the section as damaged, but
            // the action keeps the others.
            if (!command.IsEmpty() && !file.HasOverrun() && desc->commands.Add(command) < 0)
                whole = false;
        }
        if (version >= kHUDTemplateActionExtra)
            file.ReadString(desc->extra);
        uint32_t index;
        // The first action with a tag wins; a later one is dropped without marking the section as
        // damaged, where an element would be renamed. The test comes after the whole record has
        // been read, so the next action still starts at the right place.
        if (file.HasOverrun() || m_actions.SearchIndex(tag, index) || !m_actions.Add(tag, desc))
            Memory::Delete(desc);
    }
    return HUDTemplateEndSection(file) && whole;
}

// Reads each timer completely before adding it, so one cut short by the end of the section leaves
// nothing behind. AddTimerDesc refuses an empty or used tag; such a timer is skipped and the loop
// goes on with the next record.
bool HUDTemplate::LoadTimers(File& file)
{
    if (!HUDTemplateBeginSection(file))
        return false;
    uint16_t count = 0;
    file.ReadUInt16(count);
    bool whole = count <= file.GetReadableSize() / kHUDTemplateMinTimerBytes;
    for (uint32_t i = 0; i < count && !file.HasOverrun(); ++i)
    {
        String tag, action;
        uint32_t milliseconds = 0;
        file.ReadString(tag).ReadUInt32(milliseconds).ReadString(action);
        if (file.HasOverrun())
            break;
        TimerDesc* desc = AddTimerDesc(tag);
        if (!desc)
            continue;
        desc->milliseconds = milliseconds;
        desc->onTickAction = action;
    }
    return HUDTemplateEndSection(file) && whole;
}

// ---------------------------------------------------------------------------
// Save

bool HUDTemplate::Save(const String& path)
{
    File file;
    if (!BeginSave(file, kFileVersion, path))
        return false;
    SaveHeader(file);
    SaveElements(file);
    // 16-bit counts: a template that outgrows them is written cut and the
    // save reports failure rather than losing descriptions silently.
    bool whole = SaveActions(file);
    whole &= SaveTimers(file);
    if (!whole)
        Log::WarningF(kLogCategoryLoadSave, "HUD template '%s' has too many actions or timers to save them all",
                      GetName().GetBuffer());
    // EndSave comes first so that the file is finished even when a count was cut; with the
    // operands swapped, a cut template would skip it.
    return EndSave(file) && whole;
}

void HUDTemplate::SaveHeader(File& file) const
{
    file.BeginWriteSection();
    file.WriteString(m_initialActionTag);
    file.EndWriteSection();
}

// Writes the version 12 layout that LoadElement reads, every versioned field included. The count
// has 32 bits, so no element is cut. Resources are written by name through GetResourceName, which
// gives back the name of one that failed to load, so saving on a machine without that resource
// keeps the link.
void HUDTemplate::SaveElements(File& file) const
{
    file.BeginWriteSection();
    file.WriteUInt32(m_elements.GetCount());
    for (uint32_t i = 0; i < m_elements.GetCount(); ++i)
    {
        const ElementDesc& d = *m_elements.GetValueAt(i);
        file.WriteString(m_elements.GetKeyAt(i)).WriteUInt8(d.kind).WriteString(d.parentTag).WriteUInt32(d.flags);
        file.WriteUInt8(d.origin).WriteVector2(d.position).WriteVector2(d.size).WriteFloat(d.rotation);
        file.WriteFloat(0.0f).WriteUInt8(d.opacity).WriteUInt8(d.fillMode).WriteUInt8(d.blendMode);
        file.WriteUInt8(d.shapeType).WriteUInt8(d.zOrder).WriteFloat(d.cornerRadius);
        file.WriteColor(d.backgroundColor).WriteColor(d.foregroundColor).WriteColor(d.borderColor);
        file.WriteString(d.GetResourceName(kSlotBackgroundImage));
        file.WriteVector2(d.uvOffset).WriteVector2(d.uvScale).WriteUInt8(d.addressingU).WriteUInt8(d.addressingV);
        file.WriteString(d.onGainFocus).WriteString(d.onLoseFocus).WriteString(d.onMouseEnter).WriteString(d.onMouseLeave);
        // Each case must write the same fields in the same order as its counterpart in
        // LoadElement, where the version tests all pass for a file written here.
        switch (d.kind)
        {
        case HUDElement::kComponentTypeButton:
            HUDTemplateWriteTextBlock(file, d);
            file.WriteString(d.GetResourceName(kSlotFont)).WriteString(d.onClick).WriteString(d.onClicked);
            break;
        case HUDElement::kComponentTypeList:
            file.WriteUInt8(d.listFlags).WriteFloat(d.textHeight).WriteFloat(d.letterSpacing);
            file.WriteFloat(d.lineSpacing).WriteUInt8(d.textCase).WriteUInt8(d.textEncoding);
            file.WriteUInt8(d.textDirection).WriteFloat(d.leftMargin).WriteFloat(d.rightMargin);
            file.WriteString(d.GetResourceName(kSlotFont)).WriteString(d.onSelectionChanged).WriteFloat(d.itemsHeight);
            file.WriteString(d.GetResourceName(kSlotListItemsImage));
            file.WriteString(d.GetResourceName(kSlotListSelectedImage));
            file.WriteColor(d.listOddColor).WriteColor(d.listEvenColor).WriteColor(d.listSelectedColor);
            file.WriteColor(d.listSelectedTextColor).WriteColor(d.scrollBackgroundColor);
            file.WriteColor(d.scrollThumbColor).WriteColor(d.scrollArrowColor);
            for (uint8_t s = 0; s < HUDElement::kScrollBarImageCount; ++s)
                file.WriteString(d.GetResourceName(static_cast<uint8_t>(kSlotScrollBarImage0 + s)));
            file.WriteFloat(d.scrollBarWidth).WriteFloat(d.scrollArrowHeight);
            break;
        case HUDElement::kComponentTypeLabel:
            HUDTemplateWriteTextBlock(file, d);
            file.WriteString(d.GetResourceName(kSlotFont));
            break;
        case HUDElement::kComponentTypeEdit:
            file.WriteUInt8(d.editFlags);
            HUDTemplateWriteTextBlock(file, d);
            file.WriteString(d.GetResourceName(kSlotFont)).WriteString(d.onChanged);
            break;
        case HUDElement::kComponentTypeMovie:
            file.WriteString(d.GetResourceName(kSlotMovie));
            break;
        case HUDElement::kComponentTypeProgress:
            file.WriteUInt8(d.progressValue).WriteUInt8(d.progressType);
            break;
        case HUDElement::kComponentTypeSlider:
            file.WriteUInt8(d.progressType).WriteInt16(d.sliderMinimum).WriteInt16(d.sliderMaximum);
            file.WriteInt16(d.sliderValue).WriteString(d.onChanged);
            file.WriteString(d.GetResourceName(kSlotSliderThumb));
            break;
        case HUDElement::kComponentTypeRenderMap:
            file.WriteString(d.GetResourceName(kSlotRenderMap));
            break;
        case HUDElement::kComponentTypePixelMap:
            file.WriteString(d.GetResourceName(kSlotPixelMap));
            break;
        case HUDElement::kComponentTypeCheck:
            file.WriteUInt8(d.checkFlags);
            HUDTemplateWriteTextBlock(file, d);
            file.WriteString(d.GetResourceName(kSlotFont)).WriteString(d.onChecked).WriteString(d.onUnchecked);
            file.WriteString(d.GetResourceName(kSlotCheckedIcon)).WriteString(d.GetResourceName(kSlotUncheckedIcon));
            break;
        default:
            break;
        }
    }
    file.EndWriteSection();
}

// Both the number of actions and each action's number of commands are held to 65535. With 70000
// actions, the count written is 65535, the first 65535 in table order follow, and the result is
// false. The written count and the loop use the same limited number, so a cut section still reads
// back correctly.
bool HUDTemplate::SaveActions(File& file) const
{
    file.BeginWriteSection();
    bool whole = m_actions.GetCount() <= 0xFFFF;
    const uint32_t count = m_actions.GetCount() < 0xFFFF ? m_actions.GetCount() : 0xFFFF;
    file.WriteUInt16(static_cast<uint16_t>(count));
    for (uint32_t i = 0; i < count; ++i)
    {
        const ActionDesc& d = *m_actions.GetValueAt(i);
        // One action with too many commands is enough to make the whole result false, though the
        // actions after it are still written.
        whole &= d.commands.GetCount() <= 0xFFFF;
        const uint32_t commands = d.commands.GetCount() < 0xFFFF ? d.commands.GetCount() : 0xFFFF;
        file.WriteString(m_actions.GetKeyAt(i)).WriteUInt16(static_cast<uint16_t>(commands));
        for (uint32_t c = 0; c < commands; ++c)
            file.WriteString(d.commands[c]);
        file.WriteString(d.extra);
    }
    file.EndWriteSection();
    return whole;
}

// Cuts the timers at 65535 as SaveActions does its actions; exactly 65535 timers are all written
// and still count as success.
bool HUDTemplate::SaveTimers(File& file) const
{
    file.BeginWriteSection();
    const uint32_t count = m_timers.GetCount() < 0xFFFF ? m_timers.GetCount() : 0xFFFF;
    file.WriteUInt16(static_cast<uint16_t>(count));
    for (uint32_t i = 0; i < count; ++i)
    {
        const TimerDesc& d = *m_timers.GetValueAt(i);
        file.WriteString(m_timers.GetKeyAt(i)).WriteUInt32(d.milliseconds).WriteString(d.onTickAction);
    }
    file.EndWriteSection();
    return m_timers.GetCount() <= 0xFFFF;
}

} // namespace EngineCore
} // namespace Orrery
