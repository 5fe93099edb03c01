/*
 * Turns one frame of device state into component behaviour, focus changes and started actions.
 * UpdateFromInput runs the step: it drops a focus that can no longer be held, has ReadInputDevice
 * compare the device with the stored m_input, then lets UpdateComponentsFromInput serve the
 * keyboard focus and the component under the cursor. A left button press, its hold and its release
 * go to UpdatePress, UpdateHeld and UpdateRelease, which share m_pressed, the pressed zone and
 * row, and dragValue across frames. Actions gather in m_actionQueue and are started once the
 * components are done. Focus events and the scripts' mapped events come last, so they see the
 * finished state.
 */
#include "HUDTree.h"

#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDKeyTable.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/Kernel/INPDevice.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/UTF8.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include <cmath>

namespace Orrery {
namespace EngineCore {

namespace {
// Magnitudes below this count as zero, in divisors as well as in joypad pressures and scroll
// speeds.
const float kHUDInputSmallest = 1e-6f;
const float kHUDInputRayLength = 100.0f;
const float kHUDInputRaySmallest = 1e-10f;
// Largest change, of cursor height or of scroll position, that still counts as holding still for a
// tap.
const float kHUDInputStillDistance = 0.01f;
// A slower finger scroll is stored as 0, so a release at that speed starts no coasting.
const float kHUDInputLeastFingerVelocity = 0.002f;
// Bit 0 of the button masks, so its press point is m_pressPoints[0].
const uint8_t kHUDInputLeftButton = 0x01;

// Keys with a fixed role.
enum HUDInputKey : uint32_t
{
    kHUDKeyShiftLeft = 28,
    kHUDKeyShiftRight = 29,
    // Up, down, right and left must stay consecutive and in this order: UpdateFocusFromKeyboard
    // reaches them as kHUDKeyUp + i.
    kHUDKeyUp = 30,
    kHUDKeyDown = 31,
    kHUDKeyRight = 32,
    kHUDKeyLeft = 33,
    kHUDKeyReturn = 35,
    kHUDKeySpace = 36,
    kHUDKeyHome = 39,
    kHUDKeyEnd = 40,
    kHUDKeyDelete = 42,
    kHUDKeyBackspace = 76
};

enum HUDCursorShape : uint8_t
{
    kHUDCursorDefault = 0,
    // As the forced shape this asks UpdateComponentsFromInput to choose a shape from the
    // component; any other forced value is passed on as it is.
    kHUDCursorAutomatic = 1,
    kHUDCursorHand = 2,
    kHUDCursorIBeam = 7
};

// The upper bits of the key choose the word and the low five the bit: key 70 is bit 6 of word 2.
// The key must lie within the set, since no range check is made.
void HUDSetBit(uint32_t (&set)[HUDInputState::kKeyWordCount], uint32_t key, bool on)
{
    if (on)
        set[key >> 5] |= 1u << (key & 31);
    else
        set[key >> 5] &= ~(1u << (key & 31));
}

float HUDInputClamp(float v) { return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v); }

// A divisor near zero gives 0 instead of infinity, so a viewport without width puts the cursor at
// x = -1.
float HUDInputReciprocal(float v) { return std::fabs(v) < kHUDInputSmallest ? 0.0f : 1.0f / v; }

// Keys that insert nothing into a UTF-8 edit even when their event carries a character.
bool HUDIsIgnoredUTF8Key(uint32_t key)
{
    return (key >= 26 && key <= 31) || key == 34 || key == 35 || key == 37 || key == 38 || key == 43 ||
           key == 112 || key == 113;
}

// A Unicode scalar value: what a UTF-8 text may hold.
bool HUDIsTypableCharacter(uint32_t character)
{
    // The surrogate range D800 to DFFF is excluded because its code points have no valid UTF-8
    // encoding.
    return character != 0 && character <= 0x10FFFF && (character < 0xD800 || character > 0xDFFF);
}

// The order keys that went down in one frame are typed in.
uint32_t HUDBuildTypingOrder(uint8_t (&order)[128])
{
    // Fills 89 of the 128 entries. A key left out of the list, such as Return, is not typed when
    // the edit is fed from key states.
    uint32_t n = 0;
    for (uint32_t k = 0; k <= 25; ++k)
        order[n++] = static_cast<uint8_t>(k);
    // Interleaves two runs of ten keys: 56, 66, 57, 67 and so on up to 65, 75.
    for (uint32_t d = 0; d < 10; ++d)
        order[n++] = static_cast<uint8_t>(56 + d), order[n++] = static_cast<uint8_t>(66 + d);
    order[n++] = kHUDKeySpace;
    for (uint32_t k = 77; k <= 97; ++k)
        order[n++] = static_cast<uint8_t>(k);
    for (uint32_t k = 99; k <= 106; ++k)
        order[n++] = static_cast<uint8_t>(k);
    order[n++] = 114;
    for (uint32_t k = 107; k <= 111; ++k)
        order[n++] = static_cast<uint8_t>(k);
    // The editing keys come last, so a letter and Backspace going down in the same frame insert
    // the letter and then delete it.
    const uint8_t tail[] = {98, kHUDKeyBackspace, kHUDKeyDelete, kHUDKeyLeft, kHUDKeyRight, kHUDKeyEnd, kHUDKeyHome};
    for (uint8_t k : tail)
        order[n++] = k;
    return n;
}

// A component's screen-space y of a point in its unit (0..1) frame.
float HUDScreenY(const HUDElement* e, const Vector2& unit, float r)
{
    // The unit frame is stretched to -1..1 first: 0 becomes -1, 0.5 becomes 0 and 1 stays 1.
    return e->ComputeScreenSpacePoint(Vector2(unit.x * 2.0f - 1.0f, unit.y * 2.0f - 1.0f), r).y;
}
} // namespace

int32_t HUDTree::GetUnderCursorListItem() const
{
    // Uses the pick of the last input step. The row counts only in the items zone, so a thumb or
    // an arrow gives -1.
    return (m_underCursor && m_underCursor->GetKind() == HUDElement::kComponentTypeList &&
            m_input.zone == kZoneListItems)
               ? m_input.row
               : -1;
}

void HUDTree::UpdateFromInput(bool suspended)
{
    Kernel* kernel = Kernel::GetInstance();
    if (kernel->IsStopRequested())
        return;
    INPDevice* input = kernel->GetINPDevice();
    if (!input || !input->IsInitialized())
    {
        Log::Warning(kLogCategoryDebug, "HUDTree::UpdateFromInput ( ) : input device not initialized");
        return;
    }
    // The focus is tested anew each frame, because the component or one of its ancestors may have
    // been hidden, deactivated, made fully transparent or shrunk since. A size of zero on one axis
    // alone does not drop it.
    if (!suspended && m_focused && m_focused->HasFlags(HUDElement::kFlagFocusable))
    {
        for (const HUDElement* e = m_focused; e; e = e->GetParent())
        {
            const Vector2& size = e->GetSize();
            if (!e->HasFlags(HUDElement::kFlagVisible | HUDElement::kFlagActive) ||
                (size.x == 0.0f && size.y == 0.0f) || e->GetOpacity() == 0)
            {
                SetFocus(nullptr);
                break;
            }
        }
    }
    else
        SetFocus(nullptr);
    m_input.cursorShape = kHUDCursorDefault;
    // Must be set before ReadInputDevice, which accepts new button presses only while the pointer
    // is present.
    m_input.pointerPresent = input->IsPointerInside() ? 1 : 0;
    ReadInputDevice(input);
    UpdateComponentsFromInput(suspended);
    // Compares the focus with that of the previous step, so however often it changed in between,
    // one loss and one gain are reported, the loss first. This also covers UpdatePress, which
    // writes m_focused directly.
    if (m_focused != m_previousFocus)
    {
        if (m_previousFocus)
            StartAction(m_previousFocus->GetEventAction(HUDElement::kEventTypeLooseFocus));
        if (m_focused)
            StartAction(m_focused->GetEventAction(HUDElement::kEventTypeGainFocus));
        m_previousFocus = m_focused;
    }
    SendMappedInputEvents();
}

// Held states are kept while a device is absent and compared when it returns: a key released in
// the meantime is reported as gone up on the first frame the keyboard is back.
void HUDTree::ReadInputDevice(INPDevice* input)
{
    HUDInputState& in = m_input;
    // Transitions belong to one frame: a device that went away reports none.
    in.cursorMoved = 0;
    in.buttonsWentDown = in.buttonsWentUp = 0;
    in.wheelDelta = 0;
    for (uint32_t w = 0; w < HUDInputState::kKeyWordCount; ++w)
        in.keysWentDown[w] = in.keysWentUp[w] = 0;
    in.touchBegin = in.touchChange = in.touchEnd = 0;
    for (HUDInputState::Joypad& pad : in.joypads)
    {
        pad.changes = 0;
        // Done for absent pads too, so that their current and previous values agree and no button
        // seems to change.
        pad.previousButtons = pad.buttons;
        for (uint32_t b = 0; b < HUDInputState::kJoypadButtonCount; ++b)
            pad.previousPressures[b] = pad.pressures[b];
    }

    in.keyboardAvailable = input->IsKeyboardPresent() ? 1 : 0;
    if (in.keyboardAvailable)
    {
        in.keyboardEvents.RemoveAll();
        if (input->AreKeyboardEventsEnabled())
        {
            while (const INPDevice::KeyboardEvent* event = input->PopKeyboardEvent())
            {
                if (in.keyboardEvents.Add(*event) < 0)
                    break;
            }
        }
        for (uint32_t key = 0; key < 256; ++key)
        {
            const bool now = input->IsKeyDown(key);
            // The stored bit still describes the previous frame here; both transitions follow from
            // it before it is replaced.
            const bool before = HUDInputState::TestKey(in.keysDown, key);
            HUDSetBit(in.keysWentDown, key, now && !before);
            HUDSetBit(in.keysWentUp, key, !now && before);
            HUDSetBit(in.keysDown, key, now);
        }
    }

    in.mouseAvailable = (input->IsMousePresent() || input->IsVirtualMouseEnabled()) ? 1 : 0;
    if (in.mouseAvailable)
    {
        // Saved before the new position is computed, since both cursorMoved and the stillness test
        // in UpdateHeld compare against it.
        m_previousCursorPosition = m_cursorPosition;
        const Vector2 p = input->GetPointerPosition();
        const float* v = m_viewport;
        // From the device's -1..1 to a fraction of the target, then to the viewport's own -1..1.
        // With a viewport starting at 0.5 and 0.5 wide, a device x of 0.5 is the fraction 0.75,
        // half way across the viewport, and gives 0.
        m_cursorPosition = Vector2(((p.x * 0.5f + 0.5f) - v[0]) * HUDInputReciprocal(v[2]) * 2.0f - 1.0f,
                                   ((p.y * 0.5f + 0.5f) - v[1]) * HUDInputReciprocal(v[3]) * 2.0f - 1.0f);
        // A jump made by a script does not count as a mouse move. The mark lasts for one reading
        // and is set at construction, so the first position read is no move either.
        in.cursorMoved = (m_cursorPosition != m_previousCursorPosition && !m_cursorSetByScript) ? 1 : 0;
        m_cursorSetByScript = 0;
        in.wheelDelta = input->IsWheelDown() ? -1 : (input->IsWheelUp() ? 1 : 0);
        for (uint32_t b = 0; b < kMousePressPointCount; ++b)
        {
            const uint8_t bit = static_cast<uint8_t>(1u << b);
            const bool before = (in.buttonsDown & bit) != 0;
            // A press can begin only with the pointer present, but a button already held stays
            // held after the pointer leaves, which lets a drag continue outside.
            const bool now = input->IsButtonDown(b) && (before || in.pointerPresent);
            if (now && !before)
            {
                in.buttonsWentDown |= bit;
                // Kept for the whole press; finger scrolling measures its distance from the point
                // of button 0.
                m_pressPoints[b] = m_cursorPosition;
            }
            if (!now && before)
                in.buttonsWentUp |= bit;
            in.buttonsDown = now ? (in.buttonsDown | bit) : (in.buttonsDown & ~bit);
        }
    }

    in.joypadsAvailable = input->AreJoypadsPresent() ? 1 : 0;
    if (in.joypadsAvailable)
    {
        for (uint32_t j = 0; j < HUDInputState::kJoypadCount; ++j)
        {
            HUDInputState::Joypad& pad = in.joypads[j];
            for (uint32_t s = 0; s < HUDInputState::kStickCount; ++s)
            {
                pad.previousSticks[s] = pad.sticks[s];
                pad.sticks[s] = input->GetJoypadStick(j, s);
                // The comparison is exact, without a dead zone, so the smallest drift of a stick
                // sets its bit.
                if (pad.sticks[s] != pad.previousSticks[s])
                    pad.changes |= static_cast<uint8_t>(HUDInputState::kChangeStick0 << s);
            }
            for (uint32_t m = 0; m < HUDInputState::kVectorCount; ++m)
            {
                pad.previousVectors[m] = pad.vectors[m];
                pad.vectors[m] = input->GetJoypadMotionVector(j, m);
                if (pad.vectors[m] != pad.previousVectors[m])
                    pad.changes |= static_cast<uint8_t>(HUDInputState::kChangeVector0 << m);
            }
            for (uint32_t d = 0; d < HUDInputState::kDotCount; ++d)
            {
                pad.previousDots[d] = pad.dots[d];
                pad.dots[d] = input->GetJoypadInfraredPoint(j, 0, d);
                // All dots share one change bit; which of them moved can be told only from the
                // previous values.
                if (pad.dots[d] != pad.previousDots[d])
                    pad.changes |= HUDInputState::kChangeDots;
            }
            pad.previousPointer = pad.pointer;
            pad.pointer = input->GetJoypadInfraredCursor(j, 0);
            // The pad's ray is recomputed only when its pointer moves and otherwise keeps its last
            // value.
            if (pad.pointer != pad.previousPointer)
            {
                pad.changes |= HUDInputState::kChangePointer;
                const Vector2 clamped(HUDInputClamp(pad.pointer.x), HUDInputClamp(pad.pointer.y));
                ComputeCursorRay(clamped, pad.rayStart, pad.rayEnd);
            }
            pad.buttons = 0;
            for (uint32_t b = 0; b < HUDInputState::kJoypadButtonCount; ++b)
            {
                pad.pressures[b] = input->GetJoypadButtonValue(j, b);
                // The button mask is rebuilt from the pressures, so the lightest measurable
                // pressure counts as held.
                if (pad.pressures[b] > kHUDInputSmallest)
                    pad.buttons |= 1u << b;
            }
        }
    }

    if (input->IsMultiTouchEnabled())
    {
        bool before = false, now = false, changed = false;
        for (uint32_t t = 0; t < HUDInputState::kTouchCount; ++t)
        {
            const INPDevice::Touch& touch = input->GetTouch(t);
            HUDInputState::Touch& cur = in.touches[t];
            cur.taps = touch.second;
            cur.x = touch.x;
            cur.y = touch.y;
            const HUDInputState::Touch& prev = in.previousTouches[t];
            before = before || prev.taps != 0;
            now = now || cur.taps != 0;
            changed = changed || cur.taps != prev.taps || cur.x != prev.x || cur.y != prev.y;
        }
        // Begin and end concern the touch sequence as a whole, not single fingers: a second finger
        // landing while the first stays down is only a change. The frames that begin or end a
        // sequence report a change too.
        in.touchBegin = (!before && now) ? 1 : 0;
        in.touchEnd = (before && !now) ? 1 : 0;
        in.touchChange = changed ? 1 : 0;
        // Copied after the comparison, ready for the next frame.
        for (uint32_t t = 0; t < HUDInputState::kTouchCount; ++t)
            in.previousTouches[t] = in.touches[t];
    }
}

// Builds a world-space ray from the camera through a viewport point. Without an owner, a camera or
// camera attributes it returns false and leaves start and end as they were.
bool HUDTree::ComputeCursorRay(const Vector2& point, Vector3& start, Vector3& end) const
{
    Object* camera = m_owner ? (m_owner->GetActiveCamera() ? m_owner->GetActiveCamera() : m_owner->GetMainCamera())
                             : nullptr;
    const auto* attributes =
        camera ? static_cast<const ObjectCameraAttributes*>(camera->GetAttributes(Object::kTypeCamera)) : nullptr;
    if (!attributes)
        return false;
    float x = HUDInputClamp(point.x), y = HUDInputClamp(point.y);
    GFXDevice* device = Kernel::GetInstance()->GetGFXDevice();
    const int16_t rotation = device ? device->GetRotationAngle() : 0;
    // Turns the point to match the device's rotation. At -90 the point (1, 0) becomes (0, 1), at
    // 90 it becomes (0, -1), and at 180 both signs flip.
    if (rotation == -90)
    {
        const float t = x;
        x = -y, y = t;
    }
    else if (rotation == 180)
        x = -x, y = -y;
    else if (rotation == 90)
    {
        const float t = x;
        x = y, y = -t;
    }
    const float nearDistance = attributes->GetNearDistance();
    Vector3 world;
    // The unprojected point serves only to give the direction from the camera position.
    Matrix44::TransformPointHomogeneous(world, attributes->GetInverseViewProjectionMatrix(),
                                        Vector3(x, y, -nearDistance));
    Vector3 position;
    camera->GetTransform().GetGlobalTranslation(position);
    Vector3 d = world - position;
    const float squared = d.LengthSquared();
    // A point that coincides with the camera has no direction; the zero vector then makes start
    // and end both the camera position.
    d = squared > kHUDInputRaySmallest ? d * (1.0f / std::sqrt(squared)) : Vector3();
    // The ray starts at the near distance, measured along its own direction, and runs 100 units on
    // from there.
    start = position + d * nearDistance;
    end = start + d * kHUDInputRayLength;
    return true;
}

bool HUDTree::IsInteractive(const HUDElement* element) const
{
    if (!element || !element->HasFlags(HUDElement::kFlagActive | HUDElement::kFlagFocusable))
        return false;
    const HUDElement* modal = GetModalElement();
    if (!modal)
        return true;
    // While a modal element is present, only that element and its descendants react; walking up
    // the parents finds out whether this is one of them.
    for (const HUDElement* e = element; e; e = e->GetParent())
    {
        if (e == modal)
            return true;
    }
    return false;
}

void HUDTree::QueueAction(HUDAction* action)
{
    // A queue that cannot grow drops the action.
    if (action)
        m_actionQueue.Add(action);
}

void HUDTree::QueueActionOnce(HUDAction* action)
{
    // For an event that two branches of the same step may report.
    if (action && IndexInList(m_actionQueue, action) < 0)
        m_actionQueue.Add(action);
}

// Forgets the press but leaves focus and hover alone, as callers set those themselves.
// UpdateRelease calls it on every frame with the button up, so it must be harmless without a
// press.
void HUDTree::EndPress()
{
    m_pressed = m_tracking = nullptr;
    m_input.pressedZone = kZoneNone;
    m_input.pressedRow = -1;
    m_input.framesSincePress = 0;
}

// Needs a focused element; the caller checks for one.
void HUDTree::UpdateFocusFromKeyboard()
{
    HUDInputState& in = m_input;
    HUDElement* focus = m_focused;
    // In the order of the key codes, so that entry i belongs to key kHUDKeyUp + i.
    const uint8_t eventTypes[] = {HUDElement::kEventTypeKeyUp, HUDElement::kEventTypeKeyDown,
                                  HUDElement::kEventTypeKeyRight, HUDElement::kEventTypeKeyLeft};
    for (uint32_t i = 0; i < 4; ++i)
    {
        if (HUDInputState::TestKey(in.keysWentDown, kHUDKeyUp + i))
            QueueAction(focus->GetEventAction(eventTypes[i]));
    }
    if (HUDInputState::TestKey(in.keysWentDown, kHUDKeyReturn) &&
        (focus->IsEdit() || focus->GetKind() == HUDElement::kComponentTypeButton))
        QueueAction(focus->GetKindAction(2));
    // The wheel scrolls the focused list, wherever the cursor is.
    if (focus->GetKind() == HUDElement::kComponentTypeList && (focus->GetKindFlags() & HUDElement::kListMouseWheel))
    {
        if (in.wheelDelta > 0)
            focus->ScrollListUp();
        else if (in.wheelDelta < 0)
            focus->ScrollListDown();
    }
    if (focus->IsEdit())
        TypeIntoEdit(focus);
}

void HUDTree::TypeKey(HUDElement* edit, uint32_t key, uint32_t character, bool utf8)
{
    // The editing keys act the same in every encoding, so they are handled before any character is
    // considered.
    switch (key)
    {
    case kHUDKeyRight: edit->EditMoveCursorRight(); return;
    case kHUDKeyLeft: edit->EditMoveCursorLeft(); return;
    case kHUDKeyHome: edit->SetEditCursorPosition(0, false); return;
    // The end position is a number of characters, not of bytes.
    case kHUDKeyEnd: edit->SetEditCursorPosition(edit->GetText().GetCharCount(), false); return;
    case kHUDKeyDelete: edit->EditDeleteAtCursor(); return;
    case kHUDKeyBackspace: edit->EditBackspace(); return;
    default: break;
    }
    if (utf8)
    {
        // Space is inserted by its key code, whatever character the event carries.
        if (key == kHUDKeySpace)
            edit->EditInsertCharacter(' ');
        else if (!HUDIsIgnoredUTF8Key(key) && HUDIsTypableCharacter(character))
        {
            // Four bytes hold the longest UTF-8 sequence. EncodeUTF8 fills them while the
            // arguments are evaluated, so they are ready when the edit receives the pointer.
            unsigned char bytes[4];
            edit->EditInsertText(reinterpret_cast<const char*>(bytes), EncodeUTF8(character, bytes));
        }
        return;
    }
    // Shift is read from the keys held in this frame, not from the moment of the event.
    const bool shift = HUDInputState::TestKey(m_input.keysDown, kHUDKeyShiftLeft) ||
                       HUDInputState::TestKey(m_input.keysDown, kHUDKeyShiftRight);
    const uint8_t byte = HUDKeyTable::GetASCIIByte(key, shift);
    // A zero byte means the key has no character in the table, and nothing is inserted.
    if (byte)
        edit->EditInsertCharacter(byte);
}

void HUDTree::TypeIntoEdit(HUDElement* edit)
{
    INPDevice* input = Kernel::GetInstance()->GetINPDevice();
    // Queued events are preferred because they keep the order of typing, the repeats and the
    // characters. The key states further down serve only when events are off.
    if (input && input->AreKeyboardEventsEnabled())
    {
        const bool utf8 = edit->GetTextEncoding() == HUDElement::kEncodingUTF8;
        for (uint32_t i = 0; i < m_input.keyboardEvents.GetCount(); ++i)
        {
            // A held key's repeats type too, each one the keyboard sent; the
            // scripts hear only the press that went down.
            const INPDevice::KeyboardEvent& event = m_input.keyboardEvents[i];
            // A release types nothing, a press without a repeat count types once, and a count of 3
            // types three times.
            const uint32_t times = event.down ? (event.repeats > 0 ? event.repeats : 1) : 0;
            for (uint32_t t = 0; t < times; ++t)
                TypeKey(edit, event.keyCode, event.character, utf8);
        }
        return;
    }
    uint8_t order[128];
    const uint32_t count = HUDBuildTypingOrder(order);
    for (uint32_t i = 0; i < count; ++i)
    {
        // Key states carry no character, so these keys go through the ASCII table whatever the
        // edit's encoding, and a held key types once.
        if (HUDInputState::TestKey(m_input.keysWentDown, order[i]))
            TypeKey(edit, order[i], 0, false);
    }
}

void HUDTree::FollowSliderPointer(HUDElement* slider)
{
    const uint8_t type = slider->GetSliderType();
    // Both this test and the one for across depend on the order of the slider types: horizontal
    // ones first, kTopToBottom last.
    if (type > HUDElement::kTopToBottom)
        return;
    float s = 1.0f;
    const Vector2 local = ComputeElementLocalPoint(m_cursorPosition, slider, s);
    // The thumb's ratio is in pixels, as the HUD drawing places it.
    const float r = s * m_inverseAspectRatio;
    const bool across = type <= HUDElement::kRightToLeft;
    // Pointer position along the slider, from 0 to 1.
    const float u = (across ? local.x : local.y) * 0.5f + 0.5f;
    const Vector2 low = slider->GetSliderThumbBottomLeft(r), high = slider->GetSliderThumbTopRight(r);
    // Half the thumb's length. The thumb's centre can travel only from t to 1 - t, which leaves
    // the span below.
    const float t = (across ? high.x - low.x : high.y - low.y) * 0.5f;
    const float minimum = slider->GetSliderMinimum(), maximum = slider->GetSliderMaximum();
    const float span = 1.0f - 2.0f * t;
    const float scale = std::fabs(span) < kHUDInputSmallest ? 0.0f : 1.0f / span;
    // Maps the centre's travel to the value range. From 0 to 100 with t = 0.1, a pointer at u =
    // 0.5 gives 100 * 0.4 / 0.8 = 50. Reversed sliders subtract this from the maximum.
    const float q = (maximum - minimum) * (u + m_input.dragValue - t) * scale;
    const float raw = (type == HUDElement::kLeftToRight || type == HUDElement::kBottomToTop) ? minimum + q : maximum - q;
    // Halfway rounds down.
    float value = std::ceil(raw - 0.5f);
    // Written as a negation so that a NaN also falls back to the minimum. The limits are applied
    // before the value is narrowed to 16 bits.
    if (!(value >= minimum))
        value = minimum;
    if (value > maximum)
        value = maximum;
    const int16_t next = static_cast<int16_t>(value);
    // Holding the thumb without changing the rounded value queues no action.
    if (next == slider->GetSliderValue())
        return;
    slider->SetSliderValue(next);
    QueueAction(slider->GetKindAction(2));
}

void HUDTree::FollowListThumbPointer(HUDElement* list)
{
    const float r = m_inverseAspectRatio;
    const float top = HUDScreenY(list, list->GetListPartCorner(HUDElement::kListPartTrack, HUDElement::kListCornerTopRight), r);
    const float bottom =
        HUDScreenY(list, list->GetListPartCorner(HUDElement::kListPartTrack, HUDElement::kListCornerBottomLeft), r);
    const float thumbTop =
        HUDScreenY(list, list->GetListPartCorner(HUDElement::kListPartThumb, HUDElement::kListCornerTopRight), r);
    const float thumbBottom =
        HUDScreenY(list, list->GetListPartCorner(HUDElement::kListPartThumb, HUDElement::kListCornerBottomLeft), r);
    // Half the thumb's height on screen. Taking it off both ends of the track leaves the range its
    // centre can reach.
    const float t = (thumbTop - thumbBottom) * 0.5f;
    const float track = top - t, end = bottom + t;
    const float span = track - end;
    // The cursor less dragValue is where the thumb's centre should be; its distance below the top
    // of the range sets the scroll. With a range from 0.6 to -0.6, a centre at 0 gives 0.6 / 1.2,
    // half the maximum.
    const float scroll = std::fabs(span) < kHUDInputSmallest
                             ? 0.0f
                             : list->GetListVerticalScrollMax() * ((track - m_cursorPosition.y) + m_input.dragValue) / span;
    list->SetListVerticalScrollPos(scroll);
}

// Scrolls the pressed list along with the pointer and records the speed a release would coast
// with. Lists with nothing to scroll are left alone.
void HUDTree::UpdateListFingerScrolling()
{
    HUDElement* list = m_pressed;
    if (!list || list->GetKind() != HUDElement::kComponentTypeList)
        return;
    const float m = list->GetListVerticalScrollMax();
    if (m <= kHUDInputSmallest)
        return;
    const float r = m_inverseAspectRatio;
    const float top = list->ComputeScreenSpacePoint(Vector2(1.0f, 1.0f), r).y;
    const float bottom = list->ComputeScreenSpacePoint(Vector2(-1.0f, -1.0f), r).y;
    const float extent = top - bottom;
    // Total height of the items less 1, the list's own height in that unit: 30 items of 0.1 leave
    // 2.
    const float content = list->GetListItemCount() * list->GetListItemsHeight() - 1.0f;
    const float moved = std::fabs(extent) < kHUDInputSmallest ? 0.0f : (m_cursorPosition.y - m_pressPoints[0].y) / extent;
    // Computed from the scroll position and cursor at the press rather than added up per frame, so
    // errors do not accumulate. With m = 1 and content = 2, moving up by half the list's height
    // adds 0.25.
    const float target = m_input.dragValue + (content == 0.0f ? 0.0f : m * moved / content);
    float change = target - list->GetListVerticalScrollTarget();
    // Speeds in the same direction are averaged to smooth them, 0.04 after 0.02 giving 0.03; a
    // change of direction takes effect at once.
    if (change * m_input.fingerVelocity > 0.0f)
        change = (change + m_input.fingerVelocity) * 0.5f;
    m_input.fingerVelocity = std::fabs(change) >= kHUDInputLeastFingerVelocity ? change : 0.0f;
    list->SetListVerticalScrollPos(target);
}

void HUDTree::UpdatePress(HUDElement* hit)
{
    HUDInputState& in = m_input;
    // Sets the focus without SetFocus; the caller has already found the element interactive, and
    // UpdateFromInput raises the focus events afterwards.
    m_focused = m_tracking = m_pressed = m_hovered = hit;
    in.pressedZone = in.zone;
    in.pressedRow = in.row;
    in.framesSincePress = 0;
    switch (hit->GetKind())
    {
    case HUDElement::kComponentTypeButton: QueueAction(hit->GetKindAction(1)); break;
    case HUDElement::kComponentTypeList:
    {
        const bool finger = (hit->GetKindFlags() & HUDElement::kListFingerScrolling) != 0;
        // Lists without finger scrolling select on the press. With it, the press may turn into a
        // scroll, so selection waits for the release.
        if (in.zone == kZoneListItems && !finger)
        {
            if (in.row >= 0 && hit->ToggleListItemSelectionAt(static_cast<uint32_t>(in.row)))
                QueueAction(hit->GetKindAction(1));
        }
        else if (in.zone == kZoneListItems)
        {
            // dragValue depends on what was pressed: here the scroll position at the press, for a
            // list thumb the pointer's offset from its centre, for a slider 0.
            in.dragValue = hit->GetListVerticalScrollPos();
            in.fingerVelocity = 0.0f;
            in.tap = 0;
            // A list still coasting takes the press as a stop, not a tap.
            if (hit->GetListFingerScrollVelocity() > kHUDInputSmallest)
                in.framesSincePress = 255;
        }
        else if (in.zone == kZoneListThumb)
        {
            const float r = m_inverseAspectRatio;
            const Vector2 low = hit->GetListPartCorner(HUDElement::kListPartThumb, HUDElement::kListCornerBottomLeft);
            const Vector2 high = hit->GetListPartCorner(HUDElement::kListPartThumb, HUDElement::kListCornerTopRight);
            // Keeps the grabbed spot of the thumb under the pointer, so it does not jump when the
            // drag starts.
            in.dragValue = m_cursorPosition.y - HUDScreenY(hit, (low + high) * 0.5f, r);
        }
        else if (in.zone == kZoneListArrowUp)
            hit->ScrollListUp();
        else if (in.zone == kZoneListArrowDown)
            hit->ScrollListDown();
        // Any press stops the coasting. This must come after the velocity was tested above.
        hit->SetListFingerScrollVelocity(0.0f);
        break;
    }
    case HUDElement::kComponentTypeEdit:
        hit->SetEditCursorPosition(hit->GetEditCursorPositionAtPoint(m_cursorPosition), true);
        break;
    case HUDElement::kComponentTypeSlider:
        in.dragValue = 0.0f;
        if (in.zone != kZoneSliderThumb)
        {
            // A press on the track takes the thumb there.
            in.pressedZone = in.zone = kZoneSliderThumb;
            in.pressedRow = -1;
            FollowSliderPointer(hit);
        }
        break;
    default: break;
    }
}

void HUDTree::UpdateHeld(HUDElement* hit)
{
    HUDInputState& in = m_input;
    // The focus stays with the pressed component wherever the pointer goes. It becomes null when
    // the press began on nothing interactive.
    m_focused = m_tracking = m_pressed;
    m_hovered = hit;
    HUDElement* pressed = m_pressed;
    if (!pressed)
        return;
    if (pressed->GetKind() == HUDElement::kComponentTypeList)
    {
        const uint8_t flags = pressed->GetKindFlags();
        if (in.pressedZone == kZoneListItems && (flags & HUDElement::kListFingerScrolling))
        {
            UpdateListFingerScrolling();
            if (!(flags & HUDElement::kListSelectionDisabled))
            {
                // Still means that the scroll speed, the distance scrolled since the press and the
                // cursor's vertical step are all negligible.
                const bool still = std::fabs(in.fingerVelocity) < kHUDInputSmallest &&
                                   std::fabs(in.dragValue - pressed->GetListVerticalScrollTarget()) < kHUDInputStillDistance &&
                                   std::fabs(m_cursorPosition.y - m_previousCursorPosition.y) < kHUDInputStillDistance;
                const bool onPressedRow = in.pressedRow >= 0 && in.row == in.pressedRow;
                if (!in.tap)
                {
                    // A tap can be recognised only on the first frame after the press, with the
                    // pointer at rest on the pressed row.
                    if (in.framesSincePress == 1 && still && onPressedRow)
                        in.tap = 1;
                }
                else if (!(in.framesSincePress < 2 || still) && onPressedRow)
                    in.tap = 0;
            }
        }
        else if (in.pressedZone == kZoneListThumb)
            FollowListThumbPointer(pressed);
    }
    else if (pressed->GetKind() == HUDElement::kComponentTypeSlider && in.pressedZone == kZoneSliderThumb)
        FollowSliderPointer(pressed);
}

// Runs on every frame with the left button up over an interactive component, not just on the
// release, hence the tests of buttonsWentUp.
void HUDTree::UpdateRelease(HUDElement* hit)
{
    HUDInputState& in = m_input;
    if ((in.buttonsWentUp & kHUDInputLeftButton) && m_pressed)
    {
        // The release counts as a click only over the component that was pressed.
        if (m_pressed == hit)
        {
            switch (hit->GetKind())
            {
            case HUDElement::kComponentTypeCheck:
            {
                const bool checked = !(hit->GetKindFlags() & HUDElement::kCheckChecked);
                hit->SetCheckState(checked);
                // Action 1 reports the box becoming checked, action 2 unchecked.
                QueueAction(hit->GetKindAction(checked ? 1 : 2));
                break;
            }
            case HUDElement::kComponentTypeButton: QueueAction(hit->GetKindAction(2)); break;
            case HUDElement::kComponentTypeList:
                if (in.zone == kZoneListItems && (hit->GetKindFlags() & HUDElement::kListFingerScrolling))
                {
                    // Takes in the last movement first, so the coasting speed below is current.
                    UpdateListFingerScrolling();
                    if (!in.tap)
                        hit->SetListFingerScrollVelocity(in.fingerVelocity);
                    else if (in.row >= 0 && hit->ToggleListItemSelectionAt(static_cast<uint32_t>(in.row)))
                        QueueAction(hit->GetKindAction(1));
                }
                break;
            default: break;
            }
        }
    }
    // Components entered during a hold get no enter event unless they are the pressed one, so the
    // component under the pointer gets it now.
    if ((in.buttonsWentUp & kHUDInputLeftButton) && m_pressed != hit)
        QueueAction(hit->GetEventAction(HUDElement::kEventTypeMouseEnter));
    EndPress();
    m_hovered = hit;
}

// The keyboard goes first and so acts on the focus from before this frame's click. The pointer
// part then picks a component and follows one of two paths, for nothing interactive or for an
// interactive hit.
void HUDTree::UpdateComponentsFromInput(bool suspended)
{
    HUDInputState& in = m_input;
    m_actionQueue.RemoveAll();
    if (in.keyboardAvailable && m_focused)
        UpdateFocusFromKeyboard();

    if (in.mouseAvailable)
    {
        ComputeCursorRay(m_cursorPosition, in.rayStart, in.rayEnd);
        HUDElement* previousUnder = m_underCursor;
        // PickElement leaves zone and row untouched for a container or an empty spot, so they need
        // these defaults.
        in.zone = kZoneNone;
        in.row = -1;
        HUDElement* hit = (!suspended && in.pointerPresent) ? PickElement(m_cursorPosition, in.zone, in.row) : nullptr;
        m_underCursor = hit;
        const bool interactive = hit && IsInteractive(hit);
        const bool leftDown = (in.buttonsDown & kHUDInputLeftButton) != 0;
        const bool leftWentDown = (in.buttonsWentDown & kHUDInputLeftButton) != 0;
        const bool leftWentUp = (in.buttonsWentUp & kHUDInputLeftButton) != 0;

        if (in.forcedCursorShape == kHUDCursorAutomatic)
        {
            // During a hold the pressed component decides the shape, even when the pointer is
            // elsewhere.
            const HUDElement* shaped = !leftDown ? (interactive ? hit : nullptr) : m_pressed;
            const int32_t zone = !leftDown ? in.zone : in.pressedZone;
            if (shaped)
            {
                const uint8_t kind = shaped->GetKind();
                if (kind == HUDElement::kComponentTypeList || kind == HUDElement::kComponentTypeSlider)
                {
                    // The empty space of a list below its rows shows no hand while the button is
                    // up.
                    const bool noRow = !leftDown && zone == kZoneListItems && in.row < 0;
                    in.cursorShape = (zone != kZoneNone && !noRow) ? kHUDCursorHand : kHUDCursorDefault;
                }
                else
                    in.cursorShape = kind == HUDElement::kComponentTypeEdit ? kHUDCursorIBeam : kHUDCursorHand;
            }
        }
        else
            in.cursorShape = in.forcedCursorShape;

        // UpdatePress sets the count to 0 later in this step, so the first held frame sees 1. At
        // 255 the count stops, which also keeps it from wrapping.
        if (m_pressed && in.framesSincePress != 255)
            ++in.framesSincePress;

        if (!interactive)
        {
            // With the button held, only the pressed component is told that the pointer left it.
            if (m_hovered && m_hovered != hit && !(leftDown && m_pressed != m_hovered))
                QueueAction(m_hovered->GetEventAction(HUDElement::kEventTypeMouseLeave));
            if (!leftDown)
            {
                // Letting go away from any interactive component ends the press without its click
                // action.
                EndPress();
                m_hovered = nullptr;
            }
            else if (leftWentDown)
            {
                // A click on nothing interactive takes the focus away.
                SetFocus(nullptr);
                EndPress();
                m_hovered = nullptr;
            }
            else if (m_pressed)
            {
                // Only thumb drags go on off the component.
                if (m_pressed->GetKind() == HUDElement::kComponentTypeList && in.pressedZone == kZoneListThumb)
                    FollowListThumbPointer(m_pressed);
                else if (m_pressed->GetKind() == HUDElement::kComponentTypeSlider &&
                         in.pressedZone == kZoneSliderThumb)
                    FollowSliderPointer(m_pressed);
            }
            // Depends only on where the pointer is now: a press begun on a component and released
            // here still queues the release default.
            if (leftWentDown)
                QueueAction(m_defaultOnClick);
            else if (leftWentUp)
                QueueAction(m_defaultOnClicked);
            // Cleared during a drag as well, so coming back to the pressed component counts as
            // entering it.
            m_hovered = nullptr;
        }
        else
        {
            if (m_hovered != hit)
            {
                // With the button up, the old component is left and the new one entered. With it
                // held, only the pressed component can be entered.
                if (!leftDown)
                {
                    if (m_hovered)
                        QueueAction(m_hovered->GetEventAction(HUDElement::kEventTypeMouseLeave));
                    QueueAction(hit->GetEventAction(HUDElement::kEventTypeMouseEnter));
                }
                else if (hit == m_pressed)
                    QueueAction(hit->GetEventAction(HUDElement::kEventTypeMouseEnter));
                else if (m_hovered)
                    QueueAction(m_hovered->GetEventAction(HUDElement::kEventTypeMouseLeave));
            }
            // Tested before leftDown, which is set on the frame of the press too.
            if (leftWentDown)
                UpdatePress(hit);
            else if (leftDown)
                UpdateHeld(hit);
            else
                UpdateRelease(hit);
        }

        if (previousUnder && !interactive && previousUnder->HasFlags(HUDElement::kFlagActive) && !leftDown)
            QueueActionOnce(previousUnder->GetEventAction(HUDElement::kEventTypeMouseLeave));
    }

    // Starting only rewinds the actions and appends them to the running list; their commands run
    // in RunActions. An action already running, or queued a second time, is refused by
    // StartAction.
    for (uint32_t i = 0; i < m_actionQueue.GetCount(); ++i)
        StartAction(m_actionQueue[i]);
    m_actionQueue.RemoveAll();
}

} // namespace EngineCore
} // namespace Orrery
