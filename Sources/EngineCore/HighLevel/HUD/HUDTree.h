// A user's HUD: the registry and owner of its components, actions, timers
// and offscreen outputs, the root components in z-order, the running
// actions, the keyboard focus, the modal stack, the cursor, the viewport and
// the interface sounds. HUD layer; created by its user with one
// reference (memory category "HUD"), the last Release clears and frees it.
// Every operation that takes a component, action or timer from outside first
// checks that it is registered here, so a stale script handle reaches
// nothing. Running the actions' commands and the input step come with their
// own subsystems.
#pragma once

#include "EngineCore/HighLevel/HUD/HUDInputState.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/PointerHashTable.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/String.h"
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
class HUDSoundPlayer;
class HUDTimer;
class INPDevice;
class SoundBank;

class HUDTree : public RefCounter
{
public:
    enum Flag : uint32_t
    {
        // Set while a template instance is built.
        kFlagZSortingSuspended = 0x01
    };
    // Fade state of one sound index of the bank.
    struct SoundInfo
    {
        enum Flag : uint32_t
        {
            kFlagPauseWhenFaded = 0x01,
            kFlagStopWhenFaded = 0x02
        };
        int32_t channel = -1;
        uint32_t flags = 0;
        // The volume last asked for.
        float volume = 1.0f;
        float currentVolume = 1.0f;
        float targetVolume = 1.0f;
        // Volume per second, signed.
        float fadeSpeed = 0.0f;
    };
    enum : uint32_t { kMousePressPointCount = 8 };
    // Zones of a list or slider under a point.
    enum Zone : int32_t
    {
        kZoneNone = 0,
        kZoneListItems = 1,
        kZoneListThumb = 2,
        kZoneListArrowUp = 3,
        kZoneListArrowDown = 4,
        kZoneSliderThumb = 5
    };
    // A script's binding of one input event to one destination.
    struct InputEventMapping
    {
        // Event kind in the top 8 bits, filter in the low 24.
        uint32_t kindAndFilter;
        // 255 the user, 1 its main object, 0 its main camera.
        uint32_t destination;
        String model;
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
    // Inline: picking, actions and the tree's own operations check each element they are given.
    bool IsElementRegistered(const HUDElement* element) const
    {
        uint32_t index;
        return element && m_elements.SearchIndex(element, index);
    }
    bool IsActionRegistered(const HUDAction* action) const;
    bool IsTimerRegistered(const HUDTimer* timer) const;
    // Logs a warning per stale reference; false when it logged any.
    bool CheckValidity() const;

    // Appends a registered action that is not running and has commands to
    // the running actions, rewound; false otherwise.
    bool StartAction(HUDAction* action);
    bool StartActionByTag(const char* tag);
    bool SetInitialAction(HUDAction* action) { return StartAction(action); }
    // Deferred: the action leaves at the end of the next action step.
    // Unregistered actions are ignored.
    void StopAction(HUDAction* action, bool deferred);
    void StopAllActions(bool deferred);
    // Runs the action (each running action) to its end at once, then stops
    // it as StopAction does.
    void FinishAction(HUDAction* action, bool deferred);
    void FinishAllActions(bool deferred);
    // Set or clear the paused flag of every running action.
    void PauseAllActions();
    void ResumeAllActions();
    // In start order.
    uint32_t GetRunningActionCount() const { return m_runningActions.GetCount(); }
    HUDAction* GetRunningActionAt(uint32_t index) const { return m_runningActions[index]; }
    uint32_t GetDeferredStopCount() const { return m_deferredStops.GetCount(); }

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
    bool IsCursorVisible() const { return m_cursorVisible; }
    void SetCursorVisible(bool visible) { m_cursorVisible = visible; }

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
    // The frame's input step: reads the device, drives the components under
    // the pointer and the focus, then sends the input events to the scripts.
    // Suspended input clears the focus and picks nothing.
    void UpdateFromInput(bool suspended);
    void ReadInputDevice(INPDevice* input);
    void UpdateComponentsFromInput(bool suspended);
    void UpdateListFingerScrolling();
    const HUDInputState& GetInputState() const { return m_input; }
    HUDElement* GetUnderCursorElement() const { return m_underCursor; }
    // The row under the cursor when a list's items lie there, else -1.
    int32_t GetUnderCursorListItem() const;
    uint8_t GetRequestedCursorShape() const { return m_input.cursorShape; }
    void SetForcedCursorShape(uint8_t shape) { m_input.forcedCursorShape = shape; }

    // The component under a viewport point; zone and row are preset by the
    // caller and stay for a container or nothing.
    HUDElement* PickElement(const Vector2& point, int32_t& zone, int32_t& row) const;
    HUDElement* GetElementAtPoint(const Vector2& point) const;
    // The row of a list under a point of its parent's frame, or -1.
    int32_t GetListItemAtPoint(const Vector2& point, const HUDElement* list) const;
    // A viewport point in the element's own -1..1 frame; aspectScale starts
    // at 1 and leaves as the element's height over width in viewport units.
    Vector2 ComputeElementLocalPoint(const Vector2& point, const HUDElement* element, float& aspectScale) const;

    // Input events bound by the scripts; once one exists, only bound events
    // are sent.
    bool AddInputEventMapping(uint32_t kind, uint32_t filter, uint32_t destination, const char* model);
    uint32_t GetInputEventMappingCount() const { return m_inputMappings.GetCount(); }
    void SendMappedInputEvents();
    void SendInputEventsToUser();
    // Once per frame (seconds): sound fades, timers, the running actions,
    // then the deferred stops. False, doing nothing, while the Kernel is asked to stop.
    bool Update(float frameTime);
    // The input state's press point of mouse button n (viewport space) and
    // the cursor of the previous input frame.
    const Vector2& GetMousePressPoint(uint32_t button) const { return m_pressPoints[button % kMousePressPointCount]; }
    void SetMousePressPoint(uint32_t button, const Vector2& point) { m_pressPoints[button % kMousePressPointCount] = point; }
    const Vector2& GetPreviousCursorPosition() const { return m_previousCursorPosition; }

    // Holds a reference.
    void SetDefaultFont(GFXFont* font);
    GFXFont* GetDefaultFont() const { return m_defaultFont; }
    void SetDefaultTextShadowColor(uint32_t rgba) { m_defaultTextShadowColor = rgba; }
    uint32_t GetDefaultTextShadowColor() const { return m_defaultTextShadowColor; }
    // Started by the input step when the left button goes down or up over
    // nothing interactive; null for none.
    void SetDefaultOnClickAction(HUDAction* action) { m_defaultOnClick = action; }
    void SetDefaultOnClickedAction(HUDAction* action) { m_defaultOnClicked = action; }
    HUDAction* GetDefaultOnClickAction() const { return m_defaultOnClick; }
    HUDAction* GetDefaultOnClickedAction() const { return m_defaultOnClicked; }

    // Offscreen outputs by render map name; each draws its own components
    // into its render map. The output stored under name, else a new enabled
    // one over the render map of that name under the resource loading path;
    // null when the map cannot be had.
    HUDOutput* GetOrCreateOutput(const char* name);
    // An output over a map already at hand, stored under the map's name;
    // null when memory runs out or the name holds one.
    HUDOutput* CreateOutput(GFXRenderMap* map);
    // False when no output has the name.
    bool EnableOutput(const char* name, bool enabled);
    // A named output takes a root off the screen; an empty name gives it
    // back, appended at the end of the roots, and destroys the output it
    // leaves empty. False for an element with a parent, an unregistered
    // one, a map that cannot be had or, when giving back, one in no output.
    bool SetElementOutput(HUDElement* element, const char* name);
    // Its components go back to the end of the roots first.
    void DestroyOutput(uint32_t index);
    uint32_t GetOutputCount() const { return m_outputs.GetCount(); }
    HUDOutput* GetOutputAt(uint32_t index) const { return m_outputs.GetValueAt(index); }
    HUDOutput* GetOutput(const char* name) const;

    // Interface sounds by index in the bank. Changing the bank stops the
    // old one's sounds at once; the bank is held. Fade times in seconds
    // (below 1e-6: none); an index past the bank's sounds does nothing.
    void SetSoundBank(SoundBank* bank);
    SoundBank* GetSoundBank() const { return m_soundBank; }
    void PlaySound(uint32_t index, float volume, bool loop, float fadeTime);
    void PauseSound(uint32_t index, float fadeTime);
    void ResumeSound(uint32_t index, float fadeTime);
    void StopSound(uint32_t index, float fadeTime);
    // Nothing while the device is suspended. Without a fade the table is
    // emptied.
    void StopAllSounds(float fadeTime);
    // A running fade goes on towards its target.
    void SetSoundVolume(uint32_t index, float volume);
    float GetSoundPlaybackProgress(uint32_t index) const;
    bool IsSoundPlaying(uint32_t index) const;
    bool IsSoundPaused(uint32_t index) const;
    uint32_t GetSoundInfoCount() const { return m_sounds.GetCount(); }
    const SoundInfo& GetSoundInfo(uint32_t index) const { return m_sounds[index]; }
    // Null restores the shipped player; the player is not owned.
    void SetSoundPlayer(HUDSoundPlayer* player);
    // Seconds handed to opacity waves; 0 after construction and clearing,
    // and nothing advances it yet.
    float GetWaveTime() const { return m_waveTime; }

    // The focused element is an edit box and the Kernel's first game asks
    // for the virtual keyboard to follow edit focus.
    bool IsEditFocusedForKeyboard() const;

private:
    // Position of an entry in one of the tree's lists, or -1.
    template <typename T>
    static int32_t IndexInList(const Array<T*, kMemCategoryHUD>& list, const T* value)
    {
        for (uint32_t i = 0; i < list.GetCount(); ++i)
        {
            if (list[i] == value)
                return static_cast<int32_t>(i);
        }
        return -1;
    }
    // Its first occurrence, if any.
    template <typename T>
    static void RemoveFromList(Array<T*, kMemCategoryHUD>& list, const T* value)
    {
        const int32_t index = IndexInList(list, value);
        if (index >= 0)
            list.RemoveAt(static_cast<uint32_t>(index));
    }

    Array<HUDElement*, kMemCategoryHUD>& SiblingsOf(HUDElement* element);
    void SortSiblings(Array<HUDElement*, kMemCategoryHUD>& siblings, bool recurse);
    void ForgetInteraction(const HUDElement* element);
    void DestroyAllRoots();
    bool CheckTags() const;
    bool CheckElements() const;
    bool CheckElementActions(const HUDElement* element) const;
    bool CheckTimers() const;
    HUDOutput* CreateOutput(const String& name, GFXRenderMap* map);
    void DestroyOutputAt(uint32_t index, bool returnElements);
    void UpdateTimers(float dt);
    void RunActions(float dt);
    void ApplyDeferredStops();
    void UpdateSoundFades(float dt);
    // The entry of a sound the bank has, grown into the table; null when
    // there is no bank, the index is past its sounds or memory runs out.
    SoundInfo* SoundEntry(uint32_t index);
    // The entry of a known index whatever the bank, or null.
    SoundInfo* KnownSoundEntry(uint32_t index);
    const SoundInfo* KnownSoundEntry(uint32_t index) const;
    void StopSoundEntry(SoundInfo& entry, float fadeTime);
    HUDSoundPlayer& Sounds() const;
    // Input step helpers.
    struct PickFrame
    {
        Vector2 centre;
        float width, height;
    };
    void ComputePickFrame(const HUDElement* element, float aspectScale, PickFrame& frame) const;
    bool HitTest(const HUDElement* element, const Vector2& point, const PickFrame& frame) const;
    HUDElement* PickAmong(const Array<HUDElement*, kMemCategoryHUD>& list, const Vector2& point, float aspectScale,
                          PickFrame& frame) const;
    int32_t ComputeZone(const HUDElement* element, const Vector2& point, const PickFrame& frame,
                        float aspectScale) const;
    bool ComputeCursorRay(const Vector2& point, Vector3& start, Vector3& end) const;
    bool IsInteractive(const HUDElement* element) const;
    void QueueAction(HUDAction* action);
    void QueueActionOnce(HUDAction* action);
    void EndPress();
    void UpdateFocusFromKeyboard();
    void TypeIntoEdit(HUDElement* edit);
    void TypeKey(HUDElement* edit, uint32_t key, uint32_t character, bool utf8);
    void UpdatePress(HUDElement* hit);
    void UpdateHeld(HUDElement* hit);
    void UpdateRelease(HUDElement* hit);
    void FollowSliderPointer(HUDElement* slider);
    void FollowListThumbPointer(HUDElement* list);
    void SendToUser(const char* handler, uint32_t count, const float* numbers);
    void SendOnMouseMove();
    void SendOnMouseButtonDown(uint32_t button);
    void SendOnMouseButtonUp(uint32_t button);
    void SendOnMouseWheel();
    void SendOnKeyboardKeyDown(uint32_t key);
    void SendOnKeyboardKeyUp(uint32_t key);
    void SendOnJoypadStickMove(uint32_t joypad, uint32_t stick);
    void SendOnJoypadMove(uint32_t joypad, uint32_t vector);
    void SendOnJoypadIRMove(uint32_t joypad);
    void SendOnJoypadIRPointerMove(uint32_t joypad);
    void SendOnJoypadButtonDown(uint32_t joypad, uint32_t button);
    void SendOnJoypadButtonUp(uint32_t joypad, uint32_t button);
    void SendOnJoypadButtonPressureChange(uint32_t joypad, uint32_t button);
    void SendOnTouchSequenceBegin();
    void SendOnTouchSequenceChange();
    void SendOnTouchSequenceEnd();
    void SendMappedEvent(const InputEventMapping& mapping);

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
    StringHashTable<HUDOutput*, kMemCategoryHUD> m_outputs;
    float m_waveTime = 0.0f;
    Array<HUDAction*, kMemCategoryHUD> m_deferredStops;
    // The interaction record of the input step.
    HUDElement* m_hovered = nullptr;
    HUDElement* m_previousFocus = nullptr;
    HUDElement* m_focused = nullptr;
    HUDElement* m_tracking = nullptr;
    HUDElement* m_pressed = nullptr;
    HUDElement* m_underCursor = nullptr;
    Vector2 m_pressPoints[kMousePressPointCount];
    Vector2 m_cursorPosition;
    Vector2 m_previousCursorPosition;
    uint8_t m_cursorSetByScript = 1;
    bool m_cursorVisible = true;
    bool m_hasViewport = false;
    float m_viewport[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    float m_aspectRatio = 1.0f;
    float m_inverseAspectRatio = 1.0f;
    GFXFont* m_defaultFont = nullptr; // held
    uint32_t m_defaultTextShadowColor = 0;
    SoundBank* m_soundBank = nullptr; // held
    Array<SoundInfo, kMemCategoryHUD> m_sounds;
    HUDSoundPlayer* m_soundPlayer = nullptr; // not owned; null: the shipped one
    GamePlayer* m_owner;
    HUDAction* m_defaultOnClick = nullptr;
    HUDAction* m_defaultOnClicked = nullptr;
    HUDInputState m_input;
    Array<HUDAction*, kMemCategoryHUD> m_actionQueue;
    Array<InputEventMapping, kMemCategoryHUD> m_inputMappings;
};

} // namespace EngineCore
} // namespace Orrery
