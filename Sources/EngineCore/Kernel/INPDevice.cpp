/*
 * Gathers pointer, keyboard, touch and joypad input and answers questions about its current state.
 * Pointer and keyboard events wait in two fixed-size queues: Update drains the pointer queue into
 * the state, while keyboard events change the key state only as PopKeyboardEvent hands them out.
 * Touches and joypad values skip the queues and are written in place. Each queue has its own
 * record of what is held on the pushing side, used to keep room for the releases still to come.
 */
#include "INPDevice.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

namespace Orrery {
namespace EngineCore {

namespace {
const float kButtonPressedThreshold = 0.000001f;
const float kVibrationThreshold = 0.5f;
const uint8_t kDeviceJoypadType = 3;
// The repeats one queued event counts, at most (its field's range).
const uint32_t kMostRepeats = std::numeric_limits<decltype(INPDevice::KeyboardEvent::repeats)>::max();

std::atomic<INPDevice::VibrateFunction> s_vibrate{nullptr};

const INPDevice::Touch kNoTouch = {0, 0, 0.0f, 0.0f};

// The upper bits of the index pick the 32-bit word, the lower five the bit: index 70 is bit 6 of
// word 2.
bool TestBit(const uint32_t* bits, uint32_t index) { return (bits[index >> 5] >> (index & 31)) & 1; }

void SetBit(uint32_t* bits, uint32_t index, bool on)
{
    uint32_t mask = 1u << (index & 31);
    bits[index >> 5] = on ? (bits[index >> 5] | mask) : (bits[index >> 5] & ~mask);
}
} // namespace

INPDevice::INPDevice()
    : m_pointerEvents(kEventQueueCapacity), m_keyboardEvents(kEventQueueCapacity)
{
    std::memset(m_touches, 0, sizeof(m_touches));
    for (Joypad& joypad : m_joypads)
        ResetJoypad(joypad);
    std::memset(m_keysDown, 0, sizeof(m_keysDown));
    std::memset(m_keysChanged, 0, sizeof(m_keysChanged));
    std::memset(m_keysHeld, 0, sizeof(m_keysHeld));
    std::memset(&m_lastKeyboardEvent, 0, sizeof(m_lastKeyboardEvent));
    // Comes last because it sets canVibrate on joypad 0, which ResetJoypad would clear again.
    InitPlatform();
}

INPDevice::~INPDevice()
{
    if (m_initialized)
        ShutdownPlatform();
}

void INPDevice::ResetJoypad(Joypad& joypad)
{
    std::memset(static_cast<void*>(&joypad), 0, sizeof(joypad));
    // A full battery: GetJoypadBatteryLevel divides by 255, so this reads as 1.0 once the joypad
    // has a type.
    joypad.battery = 255;
    for (Vector3& vector : joypad.motionVectors)
        vector = Vector3(0.0f, 0.0f, 1.0f);
    for (Vector3& point : joypad.infraredPoints)
        point = Vector3(0.0f, 0.0f, -1.0f);
}

// Turns a point by quarter turns, with the equivalent angles listed together: at 90, (1, 0)
// becomes (0, 1). An angle not listed, 0 and 360 among them, leaves the point as it is.
Vector2 INPDevice::Rotate(float x, float y) const
{
    switch (m_rotationAngle)
    {
    case 90:
    case 450:
    case -270:
        return Vector2(-y, x);
    case 180:
    case 540:
    case -180:
        return Vector2(-x, -y);
    case 270:
    case -90:
    case -450:
        return Vector2(y, -x);
    default:
        return Vector2(x, y);
    }
}

// True when the free places exceed the releases still owed to held buttons plus the reserve. With
// two buttons held and a reserve of 1, four places must be free: one for the event itself, one for
// its own release and two for the held buttons.
bool INPDevice::HasPointerRoom(uint32_t reserve) const
{
    uint32_t held = 0;
    // Each pass clears the lowest set bit, so the loop runs once per held button.
    for (uint8_t bits = m_pointerButtonsHeld; bits; bits &= static_cast<uint8_t>(bits - 1))
        ++held;
    return m_pointerEvents.GetCapacity() - m_pointerEvents.GetCount() > held + reserve;
}

void INPDevice::PushPointerMove(float x, float y)
{
    if (!HasPointerRoom(0))
        return;
    Vector2 rotated = Rotate(x, y);
    // Judged after the rotation and at the time of queuing, so it can change before Update applies
    // the position.
    m_pointerInside = (std::fabs(rotated.x) <= 1.0f && std::fabs(rotated.y) <= 1.0f) ? 1 : 0;
    m_pointerEvents.Push(PointerEvent{kPointerEventMove, 0, rotated.x, rotated.y});
}

void INPDevice::PushPointerButton(uint8_t button, bool down)
{
    // A button out of range gets an empty mask: it never counts as held and reserves no place for
    // a release.
    const uint8_t mask = button < kPointerButtonCount ? static_cast<uint8_t>(1u << button) : 0;
    const bool held = (m_pointerButtonsHeld & mask) != 0;
    // A held button's release has its place; a new press needs one for its
    // own release too.
    if (!(held && !down) && !HasPointerRoom(down && mask && !held ? 1 : 0))
        return;
    m_pointerEvents.Push(PointerEvent{down ? kPointerEventButtonDown : kPointerEventButtonUp, button, 0.0f, 0.0f});
    // Follows what was queued, not what was applied; m_pointerButtons changes later, in
    // ApplyPointerEvents.
    m_pointerButtonsHeld = down ? (m_pointerButtonsHeld | mask) : (m_pointerButtonsHeld & static_cast<uint8_t>(~mask));
}

void INPDevice::PushPointerWheel(float value)
{
    if (HasPointerRoom(0))
        m_pointerEvents.Push(PointerEvent{kPointerEventWheel, 0, 0.0f, value});
}

void INPDevice::SetTouch(uint32_t slot, uint8_t first, uint8_t second, float x, float y)
{
    if (slot >= kTouchCount)
        return;
    Vector2 rotated = Rotate(x, y);
    m_touches[slot] = Touch{first, second, rotated.x, rotated.y};
}

void INPDevice::SetJoypadMotionVector(uint32_t joypad, uint32_t vector, float x, float y, float z)
{
    if (joypad >= kJoypadCount || vector >= kJoypadMotionVectorCount)
        return;
    Vector2 rotated = Rotate(x, y);
    m_joypads[joypad].motionVectors[vector] = Vector3(rotated.x, rotated.y, z);
}

void INPDevice::PushKeyboardEvent(const KeyboardEvent& event)
{
    // A release is never dropped, or its key would stay down: the queue
    // keeps a place for the release of every key held by a press it took,
    // and takes a press only while those places stay free. A release of a
    // key no press holds changes nothing (its press was dropped) and goes.
    const bool held = TestBit(m_keysHeld, event.keyCode);
    // A press of a key already held is a repeat, even when the event itself counts none.
    if (event.down && (held || event.repeats > 0))
    {
        PushKeyboardRepeat(event);
        return;
    }
    if (!event.down && !held)
        return;
    // A press needs a place for itself and one for each release then owed: with two keys held, a
    // third press needs four free places.
    const uint32_t heldAfter = m_heldKeyCount + (event.down ? 1 : 0);
    const uint32_t free = m_keyboardEvents.GetCapacity() - m_keyboardEvents.GetCount();
    if (event.down && free < heldAfter + 1)
        return;
    KeyboardEvent queued = event;
    // Zero marks a real change of the key; PopKeyboardEvent and the merging of repeats tell the
    // two kinds apart by it.
    queued.repeats = 0;
    if (!m_keyboardEvents.Push(queued))
        return;
    // Recorded only after the push succeeded, so the held bits and their count match the events
    // the queue took.
    SetBit(m_keysHeld, event.keyCode, event.down != 0);
    m_heldKeyCount = event.down ? heldAfter : m_heldKeyCount - 1;
}

// Adds repeats to the newest queued event when that is a repeat of the same key and character, and
// otherwise queues a new one. Only the tail is merged into, which keeps the order among different
// keys. Repeats that find no room are dropped, as no key state depends on them.
void INPDevice::PushKeyboardRepeat(const KeyboardEvent& event)
{
    if (!TestBit(m_keysHeld, event.keyCode))
        return;
    uint32_t repeats = event.repeats > 0 ? event.repeats : 1;
    const uint32_t count = m_keyboardEvents.GetCount();
    if (count > 0)
    {
        KeyboardEvent& tail = m_keyboardEvents.GetAt(count - 1);
        if (tail.repeats > 0 && tail.keyCode == event.keyCode && tail.character == event.character)
        {
            // What the tail cannot count goes on in an event of its own.
            const uint32_t added = repeats < kMostRepeats - tail.repeats ? repeats : kMostRepeats - tail.repeats;
            // If the tail is 3 short of kMostRepeats and 5 arrive, it takes 3 and the other 2 go
            // on below.
            tail.repeats = static_cast<uint16_t>(tail.repeats + added);
            repeats -= added;
            if (repeats == 0)
                return;
        }
    }
    // The places kept for the releases stay free.
    if (m_keyboardEvents.GetCapacity() - count < m_heldKeyCount + 1)
        return;
    KeyboardEvent queued = event;
    queued.down = 1;
    queued.repeats = static_cast<uint16_t>(repeats);
    m_keyboardEvents.Push(queued);
}

// Run once per frame. The wheel flags are cleared before the queue is drained, so a turn shows for
// one frame; clearing m_keysChanged lets PopKeyboardEvent pass one more change of each key.
void INPDevice::Update()
{
    m_wheelUp = 0;
    m_wheelDown = 0;
    UpdatePlatformVibration();
    ApplyPointerEvents();
    std::memset(m_keysChanged, 0, sizeof(m_keysChanged));
}

void INPDevice::ApplyPointerEvents()
{
    // Moves and wheel turns are taken in a run; the first event of any other
    // kind ends the frame's draining, so a press and a release queued in one
    // frame are seen in two.
    PointerEvent event;
    while (m_pointerEvents.Pop(event))
    {
        if (event.type == kPointerEventMove)
        {
            m_pointerPosition = Vector2(event.x, event.y);
            continue;
        }
        if (event.type == kPointerEventWheel)
        {
            // Only the sign is kept, and a later wheel event in the same run replaces an earlier
            // one.
            m_wheelUp = event.y > 0.0f ? 1 : 0;
            m_wheelDown = event.y < 0.0f ? 1 : 0;
            continue;
        }
        // A button out of range changes no state but still ends the draining.
        if (event.button < kPointerButtonCount)
        {
            uint8_t mask = static_cast<uint8_t>(1u << event.button);
            if (event.type == kPointerEventButtonDown)
                m_pointerButtons |= mask;
            else if (event.type == kPointerEventButtonUp)
                m_pointerButtons &= static_cast<uint8_t>(~mask);
        }
        break;
    }
}

const INPDevice::Touch& INPDevice::GetTouch(uint32_t slot) const
{
    return slot < kTouchCount ? m_touches[slot] : kNoTouch;
}

bool INPDevice::IsPointerInside() const { return m_virtualMouseOn || m_pointerInside; }

Vector2 INPDevice::GetPointerPosition() const
{
    return m_virtualMouseOn ? m_virtualMousePosition : m_pointerPosition;
}

bool INPDevice::IsButtonDown(uint32_t button) const
{
    if (button >= kPointerButtonCount)
        return false;
    uint8_t buttons = m_virtualMouseOn ? m_virtualMouseButtons : m_pointerButtons;
    return (buttons >> button) & 1;
}

// Reflects the events already taken with PopKeyboardEvent; a press still in the queue does not
// show.
bool INPDevice::IsKeyDown(uint32_t keyCode) const
{
    return m_keyboardPresent && keyCode < kKeyCount && TestBit(m_keysDown, keyCode);
}

// Hands out the next event and applies it to the key state. Null means that events are off, the
// queue is empty or the next event must wait for another frame. The pointer refers to one member
// that the next successful call overwrites.
const INPDevice::KeyboardEvent* INPDevice::PopKeyboardEvent()
{
    KeyboardEvent event;
    if (!m_keyboardEventsOn || !m_keyboardEvents.Pop(event))
        return nullptr;
    if (TestBit(m_keysChanged, event.keyCode) && event.repeats == 0)
    {
        // A second change of one key in one frame would hide the first from
        // the HUD: the event waits for the next frame at the head of the ring.
        // The ring has no peek, so it goes back at the tail and the events
        // behind it are rotated round it.
        uint32_t later = m_keyboardEvents.GetCount();
        // The Pop above freed the place this takes. With A popped and B, C behind it, the ring
        // becomes B, C, A, and two turns of the loop restore A, B, C.
        m_keyboardEvents.Push(event);
        for (uint32_t i = 0; i < later; ++i)
        {
            KeyboardEvent next;
            m_keyboardEvents.Pop(next);
            m_keyboardEvents.Push(next);
        }
        return nullptr;
    }
    // Repeats leave the key bits alone, so they can follow a change of their key within the same
    // frame.
    if (event.repeats == 0)
    {
        SetBit(m_keysDown, event.keyCode, event.down != 0);
        SetBit(m_keysChanged, event.keyCode, true);
    }
    m_lastKeyboardEvent = event;
    return &m_lastKeyboardEvent;
}

bool INPDevice::EnableVirtualMouse()
{
    // From here the position, button and inside queries answer for the virtual mouse; real pointer
    // events are still applied underneath.
    m_virtualMouseOn = 1;
    return true;
}

void INPDevice::SetVirtualMouseButtonDown(uint32_t button, bool down)
{
    if (button >= kPointerButtonCount)
        return;
    uint8_t mask = static_cast<uint8_t>(1u << button);
    m_virtualMouseButtons = down ? (m_virtualMouseButtons | mask) : (m_virtualMouseButtons & static_cast<uint8_t>(~mask));
}

uint8_t INPDevice::GetJoypadType(uint32_t joypad) const
{
    const Joypad* pad = FindJoypad(joypad);
    return pad ? pad->type : 0;
}

float INPDevice::GetJoypadBatteryLevel(uint32_t joypad) const
{
    const Joypad* pad = FindJoypad(joypad);
    return (pad && pad->type != 0) ? pad->battery / 255.0f : 0.0f;
}

bool INPDevice::IsJoypadExtensionAttached(uint32_t joypad) const
{
    const Joypad* pad = FindJoypad(joypad);
    return pad && pad->extensionAttached;
}

bool INPDevice::IsJoypadButtonDown(uint32_t joypad, uint32_t button) const
{
    return GetJoypadButtonValue(joypad, button) > kButtonPressedThreshold;
}

bool INPDevice::SetJoypadVibrationMagnitude(uint32_t joypad, float magnitude)
{
    if (joypad >= kJoypadCount || !m_joypads[joypad].canVibrate)
        return false;
    Joypad& pad = m_joypads[joypad];
    // Only a changed magnitude is marked for the next Update, so setting the same value again does
    // not start another vibration.
    if (magnitude != pad.vibrationMagnitude)
    {
        pad.vibrationMagnitude = magnitude;
        pad.vibrationPending = 1;
    }
    return true;
}

void INPDevice::SetMousePresent(bool present)
{
    m_mousePresent = present ? 1 : 0;
    // Counts the pointer as inside until a queued move says otherwise.
    if (present)
        m_pointerInside = 1;
}

void INPDevice::SetJoypadsPresent(bool present)
{
    m_joypadsPresent = present ? 1 : 0;
    if (present)
        m_joypads[0].type = kDeviceJoypadType;
}

void INPDevice::EnableJoypadMotionSensors(uint32_t joypad, bool on)
{
    if (joypad < kJoypadCount)
        m_joypads[joypad].motionSensorsOn = on ? 1 : 0;
}

// The release store pairs with the acquire load in UpdatePlatformVibration, so the function may be
// set from another thread; null turns the calls off.
void INPDevice::SetVibrateFunction(VibrateFunction function) { s_vibrate.store(function, std::memory_order_release); }

void INPDevice::InitPlatform()
{
    // The device's own joypad (0) is the only one that can vibrate.
    m_initialized = 1;
    m_touchPointerCount = 1;
    m_joypads[0].canVibrate = 1;
}

void INPDevice::InitPlatformInputs()
{
    SetMousePresent(true);
    SetKeyboardPresent(false);
    SetJoypadsPresent(true);
}

// Calls the function once per changed magnitude above the threshold, without passing a strength:
// 0.6 calls it, 0.5 does not.
void INPDevice::UpdatePlatformVibration()
{
    Joypad& pad = m_joypads[0];
    if (!pad.vibrationPending)
        return;
    if (std::fabs(pad.vibrationMagnitude) > kVibrationThreshold)
    {
        if (VibrateFunction vibrate = s_vibrate.load(std::memory_order_acquire))
            vibrate();
    }
    // Cleared even when nothing was called, so a weak magnitude or a function not yet set leaves
    // no call for later.
    pad.vibrationPending = 0;
}

} // namespace EngineCore
} // namespace Orrery
