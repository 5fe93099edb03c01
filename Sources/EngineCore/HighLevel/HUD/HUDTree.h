// A user's HUD: the registry and owner of its components, actions and
// timers, the root components in z-order, the keyboard focus, the modal
// stack, the cursor and the viewport. HUD layer; created by its user with one
// reference (memory category "HUD"), the last Release clears and frees it.
// Every operation that takes a component, action or timer from outside first
// checks that it is registered here, so a stale script handle reaches
// nothing. Offscreen outputs, sounds, action running and the input step come
// with their own subsystems.
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/PointerHashTable.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "EngineCore/LowLevel/Core/Vector2.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class GamePlayer;
class GFXFont;
class HUDAction;
class GFXRenderMap;
class HUDElement;
class HUDTemplate;
class HUDOutput;
class HUDTimer;

class HUDTree : public RefCounter
{
public:
    enum Flag : uint32_t
    {
        // Set while a template instance is built.
        kFlagZSortingSuspended = 0x01
    };

    explicit HUDTree(GamePlayer* owner);
    ~HUDTree() override;
    void Release() override;

    GamePlayer* GetOwnerUser() const { return m_owner; }

    // Null with the warning when the tag is in use or memory runs out; a tag
    // that cannot be recorded leaves the object untagged.
    HUDElement* CreateElement(uint8_t kind, const char* tag = nullptr);
    HUDAction* CreateAction(const char* tag = nullptr);
    HUDTimer* CreateTimer(const char* tag = nullptr);
    // Unregistered pointers are ignored. A container takes its subtree along.
    void DestroyElement(HUDElement* element);
    void DestroyAction(HUDAction* action);
    void DestroyTimer(HUDTimer* timer);
    // Destroys every element, action and timer and resets the focus, the
    // modal stack and the defaults.
    void Clear();

    // The tag; "" for an empty tag; null for an untagged or foreign object.
    const char* GetElementTag(const HUDElement* element) const;
    const char* GetActionTag(const HUDAction* action) const;
    const char* GetTimerTag(const HUDTimer* timer) const;
    // Null when no object holds the tag.
    HUDElement* GetElement(const char* tag) const;
    HUDAction* GetAction(const char* tag) const;
    HUDTimer* GetTimer(const char* tag) const;
    // In address order; null past the count.
    uint32_t GetElementCount() const { return m_elements.GetCount(); }
    HUDElement* GetElementAt(uint32_t index) const;
    uint32_t GetActionCount() const { return m_actions.GetCount(); }
    HUDAction* GetActionAt(uint32_t index) const;
    uint32_t GetTimerCount() const { return m_timers.GetCount(); }
    HUDTimer* GetTimerAt(uint32_t index) const;
    bool IsElementRegistered(const HUDElement* element) const;
    bool IsActionRegistered(const HUDAction* action) const;
    bool IsTimerRegistered(const HUDTimer* timer) const;
    // Logs a warning per stale reference; false when it logged any.
    bool CheckValidity() const;

    // Appends a registered action that is not running and has commands to
    // the running actions; false otherwise.
    bool StartAction(HUDAction* action);
    bool StartActionByTag(const char* tag);
    bool IsActionRunning(const HUDAction* action) const;

    // Creates the template's components, actions and timers tagged prefix +
    // "." + their tag, links them and starts the initial action; false
    // without a template or prefix. A tag already in use creates nothing (its
    // holder is linked as the instance's own).
    bool CreateTemplateInstance(const HUDTemplate* hudTemplate, const char* prefix);
    // Destroys every object whose tag begins with prefix + ".".
    void DestroyTemplateInstance(const char* prefix);

    // Roots in ascending z-order, drawn on screen.
    uint32_t GetRootCount() const { return m_roots.GetCount(); }
    HUDElement* GetRootAt(uint32_t index) const { return m_roots[index]; }
    // For an element that leaves or joins the roots: AddRoot appends it
    // unless present and places it by z-order.
    void RemoveRoot(HUDElement* element);
    void AddRoot(HUDElement* element);
    void SetZSortingSuspended(bool suspended);
    // Moves the element among its siblings by its z-order; equal ones keep
    // their order.
    void SortElementByZOrder(HUDElement* element);
    void SortRootElements(bool recurse);
    void SortChildElements(HUDElement* container, bool recurse);
    // Smaller z-order, then smaller sort index, then lower address first.
    static bool CompareElementsByZOrder(const HUDElement* a, const HUDElement* b);

    // Null clears the focus. Else the element must be registered, visible,
    // active and focusable, or nothing changes (false).
    bool SetFocus(HUDElement* element);
    HUDElement* GetFocusedElement() const { return m_focused; }
    HUDElement* GetHoveredElement() const { return m_hovered; }
    void SetHoveredElement(HUDElement* element) { m_hovered = element; }
    HUDElement* GetPressedElement() const { return m_pressed; }
    void SetPressedElement(HUDElement* element) { m_pressed = element; }
    // False for an unregistered element or one already on the stack.
    bool EnterModalMode(HUDElement* element);
    bool LeaveModalMode(HUDElement* element);
    uint32_t GetModalCount() const { return m_modalStack.GetCount(); }
    HUDElement* GetModalElement() const;

    // Moves the device's mouse too, marking the jump as the script's.
    void SetCursorPosition(const Vector2& position);
    const Vector2& GetCursorPosition() const { return m_cursorPosition; }
    bool IsCursorSetByScript() const { return m_cursorSetByScript != 0; }

    // Fractions of the render target; the aspect follows from the target
    // being drawn to (or the main one), the screen rotation and the pixel
    // aspect. Before any target exists the aspect is 0.
    void SetViewport(float x, float y, float width, float height);
    // The game frame's form: null keeps the previous rectangle (a user
    // without a viewport).
    void SetViewport(const float* rectangle);
    bool HasViewport() const { return m_hasViewport; }
    const float* GetViewport() const { return m_viewport; }
    // Width over height; 0 when the height is 0.
    float GetAspectRatio() const { return m_aspectRatio; }
    // Height over width; 0 when the aspect is 0.
    float GetInverseAspectRatio() const { return m_inverseAspectRatio; }
    // The frame's input step and update; there are no actions, timers or
    // input handlers yet.
    void UpdateFromInput(bool overlayMoviePlaying) { (void)overlayMoviePlaying; }
    void Update(float frameTime) { (void)frameTime; }

    // Holds a reference.
    void SetDefaultFont(GFXFont* font);
    GFXFont* GetDefaultFont() const { return m_defaultFont; }
    void SetDefaultTextShadowColor(uint32_t rgba) { m_defaultTextShadowColor = rgba; }
    uint32_t GetDefaultTextShadowColor() const { return m_defaultTextShadowColor; }
    void SetDefaultOnClickAction(HUDAction* action) { m_defaultOnClick = action; }
    void SetDefaultOnClickedAction(HUDAction* action) { m_defaultOnClicked = action; }

    // Offscreen outputs, in creation order; each draws its own components
    // into its render map. Null when memory runs out.
    HUDOutput* CreateOutput(GFXRenderMap* map);
    uint32_t GetOutputCount() const { return m_outputs.GetCount(); }
    HUDOutput* GetOutputAt(uint32_t index) const { return m_outputs[index]; }
    // Seconds handed to opacity waves; 0 after construction and clearing,
    // and nothing advances it yet.
    float GetWaveTime() const { return m_waveTime; }

    // The focused element is an edit box and the Kernel's first game asks
    // for the virtual keyboard to follow edit focus.
    bool IsEditFocusedForKeyboard() const;

private:
    Array<HUDElement*, kMemCategoryHUD>& SiblingsOf(HUDElement* element);
    void SortSiblings(Array<HUDElement*, kMemCategoryHUD>& siblings, bool recurse);
    void ForgetInteraction(const HUDElement* element);
    void DestroyAllRoots();
    bool CheckTags() const;
    bool CheckElements() const;
    bool CheckElementActions(const HUDElement* element) const;
    bool CheckTimers() const;

    uint32_t m_flags = 0;
    StringHashTable<HUDElement*, kMemCategoryHUD> m_elementTags;
    StringHashTable<HUDAction*, kMemCategoryHUD> m_actionTags;
    StringHashTable<HUDTimer*, kMemCategoryHUD> m_timerTags;
    PointerHashTable<HUDElement*, kMemCategoryHUD> m_elements;
    PointerHashTable<HUDAction*, kMemCategoryHUD> m_actions;
    PointerHashTable<HUDTimer*, kMemCategoryHUD> m_timers;
    Array<HUDElement*, kMemCategoryHUD> m_modalStack;
    Array<HUDElement*, kMemCategoryHUD> m_roots;
    Array<HUDAction*, kMemCategoryHUD> m_runningActions;
    Array<HUDOutput*, kMemCategoryHUD> m_outputs;
    float m_waveTime = 0.0f;
    Array<HUDAction*, kMemCategoryHUD> m_deferredStops;
    // The interaction record of the input step.
    HUDElement* m_hovered = nullptr;
    HUDElement* m_previousFocus = nullptr;
    HUDElement* m_focused = nullptr;
    HUDElement* m_tracking = nullptr;
    HUDElement* m_pressed = nullptr;
    HUDElement* m_underCursor = nullptr;
    Vector2 m_cursorPosition;
    Vector2 m_previousCursorPosition;
    uint8_t m_cursorSetByScript = 1;
    uint8_t m_mouseButtonsDown = 0;
    bool m_hasViewport = false;
    float m_viewport[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    float m_aspectRatio = 1.0f;
    float m_inverseAspectRatio = 1.0f;
    GFXFont* m_defaultFont = nullptr; // held
    uint32_t m_defaultTextShadowColor = 0;
    GamePlayer* m_owner;
    HUDAction* m_defaultOnClick = nullptr;
    HUDAction* m_defaultOnClicked = nullptr;
};

} // namespace EngineCore
} // namespace Orrery
