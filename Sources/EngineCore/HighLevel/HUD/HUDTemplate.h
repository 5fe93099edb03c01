// HUD template resources (type 19, "hud" files in "HUD/"): descriptions of
// components, actions and timers by tag, which a user's HUD instantiates
// under a prefix (HUDTree::CreateTemplateInstance). HUD layer; created by the
// ResourceFactory, destroyed by its last Release. The template owns its
// descriptions; each description holds one reference on every resource it
// names, and keeps the name of one that could not be loaded so that a save
// writes it back.
#pragma once

#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "EngineCore/LowLevel/Core/Vector2.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class File;
class GFXFont;
class GFXPixelMap;
class GFXRenderMap;
class GFXTexture;
class HUDAction;
class HUDTree;
class MOVMovie;

class HUDTemplate : public Resource
{
public:
    // The newest file version this class reads, and the one it writes.
    enum : uint8_t { kFileVersion = 12 };

    // The resources an element description may name, each of one type.
    enum ResourceSlot : uint8_t
    {
        kSlotBackgroundImage,
        kSlotFont,
        kSlotCheckedIcon,
        kSlotUncheckedIcon,
        kSlotSliderThumb,
        kSlotMovie,
        kSlotRenderMap,
        kSlotPixelMap,
        kSlotListItemsImage,
        kSlotListSelectedImage,
        kSlotScrollBarImage0, // eight, in HUDElement::ScrollBarImage order
        kSlotCount = kSlotScrollBarImage0 + 8
    };

    // Bits of a description's list flags and edit flags as the file stores
    // them (the component keeps its own layout).
    enum ListFlag : uint8_t
    {
        kListFlagSingleSelection = 0x01,
        kListFlagSmoothScrolling = 0x02,
        kListFlagSelectionDisabled = 0x04,
        kListFlagMouseWheel = 0x08,
        kListFlagToggleDisabled = 0x10,
        kListFlagFingerScrolling = 0x20
    };
    enum : uint8_t { kEditFlagSecure = 0x01 };

    struct ElementDesc
    {
        String parentTag;
        uint8_t kind = 0;
        uint32_t flags = 0;
        uint8_t origin = 0;
        Vector2 position;
        Vector2 size;
        float rotation = 0.0f;
        uint8_t opacity = 0;
        uint8_t fillMode = 0;
        uint8_t blendMode = 0;
        uint8_t shapeType = 0;
        uint8_t zOrder = 0;
        float cornerRadius = 0.0f;
        uint32_t backgroundColor = 0;
        uint32_t foregroundColor = 0;
        uint32_t borderColor = 0;
        Vector2 uvOffset;
        Vector2 uvScale;
        uint8_t addressingU = 0;
        uint8_t addressingV = 0;
        String onGainFocus, onLoseFocus, onMouseEnter, onMouseLeave;
        // Text block of buttons, labels, edits, check boxes and (in part) lists.
        String text;
        float textHeight = 0.0f;
        float letterSpacing = 0.0f;
        float lineSpacing = 0.0f;
        uint8_t textCase = 0;
        uint8_t textEncoding = 0;
        uint8_t textDirection = 0;
        uint8_t hAlignment = 0;
        uint8_t vAlignment = 0;
        // Button on-click and on-clicked; edit and slider on-changed; check
        // box on-checked and on-unchecked; list on-selection-changed.
        String onClick, onClicked, onChanged, onChecked, onUnchecked, onSelectionChanged;
        uint8_t editFlags = 0;  // bit 0 secure
        uint8_t checkFlags = 0; // kept, not applied
        uint8_t listFlags = 0;
        float leftMargin = 0.0f;
        float rightMargin = 0.0f;
        float itemsHeight = 0.0f;
        uint32_t listOddColor = 0, listEvenColor = 0, listSelectedColor = 0, listSelectedTextColor = 0;
        uint32_t scrollBackgroundColor = 0, scrollThumbColor = 0, scrollArrowColor = 0;
        float scrollBarWidth = 0.0f;
        float scrollArrowHeight = 0.0f;
        uint8_t progressValue = 0;
        uint8_t progressType = 0; // also the slider type
        int16_t sliderMinimum = 0, sliderMaximum = 0, sliderValue = 0;
        // Held resources; a name read but not loaded stays in missingNames.
        Resource* resources[kSlotCount] = {};
        String missingNames[kSlotCount];

        GFXTexture* GetTexture(uint8_t slot) const;
        GFXFont* GetFont() const;
        MOVMovie* GetMovie() const;
        GFXRenderMap* GetRenderMap() const;
        GFXPixelMap* GetPixelMap() const;
        // Holds a reference on the new resource and drops the old one and
        // any missing name.
        void SetResource(uint8_t slot, Resource* resource);
        // The resource's name, else the name that could not be loaded.
        String GetResourceName(uint8_t slot) const;
        void ReleaseResources();
    };

    struct ActionDesc
    {
        Array<String, kMemCategoryHUD> commands;
        String extra; // read and written, no other use
    };

    struct TimerDesc
    {
        uint32_t milliseconds = 0;
        String onTickAction;
    };

    typedef StringHashTable<ElementDesc*, kMemCategoryHUD> ElementTable;
    typedef StringHashTable<ActionDesc*, kMemCategoryHUD> ActionTable;
    typedef StringHashTable<TimerDesc*, kMemCategoryHUD> TimerTable;

    // The type a slot holds.
    static uint32_t GetSlotType(uint8_t slot);

    HUDTemplate();
    ~HUDTemplate() override;
    // Null with the error "Not enough memory to allocate hud template".
    static bool Create(HUDTemplate*& out);
    void Release() override;

    // The new zeroed description (the element's kind stored); null when the
    // tag is empty or used, or memory runs out.
    ElementDesc* AddElementDesc(const String& tag, uint8_t kind);
    ActionDesc* AddActionDesc(const String& tag);
    TimerDesc* AddTimerDesc(const String& tag);
    // Removes the descriptions whose parent is this tag first, recursively.
    void RemoveElementDesc(const String& tag);
    void RemoveActionDesc(const String& tag);
    void RemoveTimerDesc(const String& tag);
    void RemoveAllElementDescs();
    void RemoveAllActionDescs();
    void RemoveAllTimerDescs();

    const ElementTable& GetElementDescs() const { return m_elements; }
    const ActionTable& GetActionDescs() const { return m_actions; }
    const TimerTable& GetTimerDescs() const { return m_timers; }
    ElementDesc* GetElementDesc(const String& tag) const;
    ActionDesc* GetActionDesc(const String& tag) const;
    TimerDesc* GetTimerDesc(const String& tag) const;
    const String& GetInitialActionTag() const { return m_initialActionTag; }
    void SetInitialActionTag(const String& tag) { m_initialActionTag = tag; }

    bool GetReferencedResources(uint32_t typeFilter, ResourceRefList& list, bool modifiedOnly) const override;
    // A missing or corrupted file fails; a section that does not begin
    // correctly loses only itself.
    bool Load() override;
    bool Reload() override;
    // Always at the newest version.
    bool Save(const String& path) override;

    // Builds the command string's command into the action: its arguments'
    // references resolve to the objects of tree tagged prefix + "." + name.
    // False when the header is missing or unreadable or the command could
    // not be begun; a malformed argument ends the command there.
    static bool BuildCommand(const char* command, uint32_t length, HUDAction& action, const HUDTree& tree,
                             const char* prefix);
    // prefix + "." + name, within the 1024-byte limit of instance tags;
    // false (with a warning) when it would not fit.
    static bool JoinInstanceTag(const char* prefix, const char* name, uint32_t nameLength, String& out);
    static bool JoinInstanceTag(const char* prefix, const String& name, String& out)
    {
        return JoinInstanceTag(prefix, name.GetBuffer(), name.GetCharCount(), out);
    }

private:
    bool LoadHeader(File& file);
    bool LoadElements(File& file, uint8_t version);
    bool LoadElement(File& file, uint8_t version);
    bool LoadActions(File& file, uint8_t version);
    bool LoadTimers(File& file);
    void SaveHeader(File& file) const;
    void SaveElements(File& file) const;
    bool SaveActions(File& file) const;
    bool SaveTimers(File& file) const;
    // Reads a name and fetches the resource into the slot.
    void LoadElementTexture(File& file, ElementDesc& desc, uint8_t slot);
    void LoadElementFont(File& file, ElementDesc& desc);
    void LoadElementResource(File& file, ElementDesc& desc, uint8_t slot);

    ElementTable m_elements;
    ActionTable m_actions;
    TimerTable m_timers;
    String m_initialActionTag;
};

} // namespace EngineCore
} // namespace Orrery
