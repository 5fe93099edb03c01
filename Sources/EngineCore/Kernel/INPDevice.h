// The engine's input state: the pointer (mouse or single touch) with its
// buttons and wheel, eight touches, the keyboard, a virtual mouse the game
// drives, and eight joypads; the accelerometer is joypad 0's first motion
// vector. Kernel layer; owned by the Kernel, created at its initialisation and
// deleted at its shutdown. The host feeds it, the Kernel frame applies the
// queued pointer events, the HUD reads it. Main thread only, no lock.
#pragma once

#include "EngineCore/LowLevel/Core/Queue.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class INPDevice
{
public:
    enum : uint32_t
    {
        kTouchCount = 8,
        kJoypadCount = 8,
        kJoypadStickCount = 4,
        kJoypadMotionVectorCount = 4,
        kJoypadButtonCount = 32,
        kJoypadInfraredPointCount = 4,
        kPointerButtonCount = 8,
        kKeyCount = 256,
        kEventQueueCapacity = 64
    };

    enum PointerEventType : uint8_t
    {
        kPointerEventMove = 0,
        kPointerEventButtonDown = 1,
        kPointerEventButtonUp = 2,
        kPointerEventWheel = 3
    };

    // The two bytes are the host's and the HUD's agreement; stored as given.
    struct Touch
    {
        uint8_t first;
        uint8_t second;
        float x;
        float y;
    };

    // The character is 32 bits wide, so that one past 16 bits (an emoji)
    // still types.
    struct KeyboardEvent
    {
        uint32_t character;
        uint8_t keyCode;
        uint8_t down; // 1 down, 0 up
        // A held key's repeats (down, its key already down): how many arrived
        // since a frame last took them, each typing once; 0 for a press or a
        // release.
        uint16_t repeats;
    };

    // y holds the wheel value of a wheel event; x is then unused.
    struct PointerEvent
    {
        uint8_t type;
        uint8_t button;
        float x;
        float y;
    };

    struct Joypad
    {
        uint8_t type; // 0: none
        uint8_t battery; // 255: full
        uint8_t extensionAttached;
        Vector2 sticks[kJoypadStickCount];
        Vector3 motionVectors[kJoypadMotionVectorCount]; // (0, 0, 1) when idle
        float buttons[kJoypadButtonCount];               // 0: released
        Vector3 infraredPoints[kJoypadInfraredPointCount]; // (0, 0, -1): none
        Vector2 infraredCursor;
        uint8_t motionSensorsOn;
        uint8_t canVibrate;
        uint8_t vibrationPending;
        float vibrationMagnitude;
    };

    // What the platform does for a system vibration; null: no vibrator.
    typedef void (*VibrateFunction)();

    INPDevice();
    ~INPDevice();
    INPDevice(const INPDevice&) = delete;
    INPDevice& operator=(const INPDevice&) = delete;

    bool IsInitialized() const { return m_initialized != 0; }
    // The platform's start-up: initialised, with the one touch pointer the
    // screen offers. The constructor runs it; the client host runs it again
    // before a load when the device is not initialised.
    void InitPlatform();
    // The platform's three input set-ups after InitPlatform: the touch screen
    // is the mouse, the accelerometer is joypad 0, and there is no hardware
    // keyboard (the host's virtual keyboard types through the HUD).
    void InitPlatformInputs();
    uint32_t GetTouchPointerCount() const { return m_touchPointerCount; }
    // Stored only: the shell owns the window.
    void SetFullScreenMode(bool fullScreen) { m_fullScreenMode = fullScreen ? 1 : 0; }
    bool IsFullScreenMode() const { return m_fullScreenMode != 0; }

    // Host input. Positions are rotated by the rotation angle (degrees; 90,
    // -90 and 180 and their turns) before they are stored.
    void SetRotationAngle(int16_t degrees) { m_rotationAngle = degrees; }
    int16_t GetRotationAngle() const { return m_rotationAngle; }
    // Dropped, changing nothing, when the pointer queue is full. The queue
    // keeps a place for the release of every button held by a press it
    // took, so that no release is lost however many moves come first: a
    // move, a wheel turn or a press that would take such a place is dropped.
    void PushPointerMove(float x, float y);
    void PushPointerButton(uint8_t button, bool down);
    void PushPointerWheel(float value);
    // Slots from 8 up are ignored.
    void SetTouch(uint32_t slot, uint8_t first, uint8_t second, float x, float y);
    // Indexes out of range are ignored; z is stored unrotated.
    void SetJoypadMotionVector(uint32_t joypad, uint32_t vector, float x, float y, float z);
    // A press is dropped when the keyboard queue could then no longer take
    // the release of every key held; a release is dropped only when no
    // press it took holds its key. A repeat (repeats above 0, or a press of
    // a key held) is typing, no new press: dropped when no press holds its
    // key, and added to the repeats at the queue's tail when that is the
    // same key typing the same character (past the count's 16 bits, in an
    // event of its own), so that a slow frame types every repeat the
    // keyboard sent and the release still comes next.
    void PushKeyboardEvent(const KeyboardEvent& event);

    // The Kernel frame's step: wheel flags cleared, vibration, pointer events
    // applied up to the first button event, keys-changed bits cleared.
    void Update();

    // Out of range: an all-zero record.
    const Touch& GetTouch(uint32_t slot) const;
    bool IsMultiTouchEnabled() const { return m_multiTouchOn != 0; }
    bool IsMousePresent() const { return m_mousePresent != 0; }
    bool IsKeyboardPresent() const { return m_keyboardPresent != 0; }
    bool AreJoypadsPresent() const { return m_joypadsPresent != 0; }
    bool AreKeyboardEventsEnabled() const { return m_keyboardEventsOn != 0; }

    // With the virtual mouse on, the game's position and buttons replace the
    // host's, and the pointer counts as inside.
    bool IsVirtualMouseEnabled() const { return m_virtualMouseOn != 0; }
    bool IsPointerInside() const;
    Vector2 GetPointerPosition() const;
    // Buttons from 8 up are never down.
    bool IsButtonDown(uint32_t button) const;
    bool IsWheelUp() const { return m_wheelPresent && m_wheelUp; }
    bool IsWheelDown() const { return m_wheelPresent && m_wheelDown; }
    // False without a keyboard or for a code above 255.
    bool IsKeyDown(uint32_t keyCode) const;
    // The oldest keyboard event, applied to the key state; null when events
    // are off, none is queued, or its key already changed in this frame (it
    // then waits for the next frame). A repeat changes no key: it never
    // waits. Valid until the next call.
    const KeyboardEvent* PopKeyboardEvent();

    bool EnableVirtualMouse();
    void DisableVirtualMouse() { m_virtualMouseOn = 0; }
    // Stored as given, without rotation.
    void SetVirtualMousePosition(float x, float y) { m_virtualMousePosition = Vector2(x, y); }
    // Buttons from 8 up are ignored.
    void SetVirtualMouseButtonDown(uint32_t button, bool down);

    // Joypad queries answer their defaults without joypads or for an index
    // out of range.
    uint8_t GetJoypadType(uint32_t joypad) const;
    float GetJoypadBatteryLevel(uint32_t joypad) const;
    bool IsJoypadExtensionAttached(uint32_t joypad) const;
    Vector2 GetJoypadStick(uint32_t joypad, uint32_t stick) const;
    // (0, 0, 1) also while the joypad's motion sensors are off.
    Vector3 GetJoypadMotionVector(uint32_t joypad, uint32_t vector) const;
    // kind must be 0.
    Vector3 GetJoypadInfraredPoint(uint32_t joypad, uint32_t kind, uint32_t point) const;
    Vector2 GetJoypadInfraredCursor(uint32_t joypad, uint32_t kind) const;
    bool IsJoypadButtonDown(uint32_t joypad, uint32_t button) const;
    float GetJoypadButtonValue(uint32_t joypad, uint32_t button) const;
    // False when the joypad cannot vibrate; a changed magnitude is stored and
    // the vibration marked pending for the next frame.
    bool SetJoypadVibrationMagnitude(uint32_t joypad, float magnitude);
    // The magnitude last stored; 0 for an index out of range.
    float GetJoypadVibrationMagnitude(uint32_t joypad) const
    {
        return joypad < kJoypadCount ? m_joypads[joypad].vibrationMagnitude : 0.0f;
    }
    void SetJoypadLimit(uint32_t count) { m_joypadLimit = static_cast<uint8_t>(count < kJoypadCount ? count : kJoypadCount); }
    uint32_t GetJoypadLimit() const { return m_joypadLimit; }
    void SetHomeButtonMenuAllowed(bool allowed) { m_homeButtonMenuAllowed = allowed ? 1 : 0; }
    bool IsHomeButtonMenuAllowed() const { return m_homeButtonMenuAllowed != 0; }

    // The platform part: which devices exist and what they can do.
    void EnableMultiTouch() { m_multiTouchOn = 1; }
    void DisableMultiTouch() { m_multiTouchOn = 0; }
    void EnableKeyboardEvents(bool on) { m_keyboardEventsOn = on ? 1 : 0; }
    void SetKeyboardPresent(bool present) { m_keyboardPresent = present ? 1 : 0; }
    // A mouse also puts the pointer inside.
    void SetMousePresent(bool present);
    void SetWheelPresent(bool present) { m_wheelPresent = present ? 1 : 0; }
    // Joypads present make joypad 0 the device's own (type 3, the accelerometer).
    void SetJoypadsPresent(bool present);
    // The pointer position as the platform's cursor gives it, without rotation.
    void SetCursorPosition(float x, float y) { m_pointerPosition = Vector2(x, y); }
    void EnableJoypadMotionSensors(uint32_t joypad, bool on);
    // This platform has no infrared joypad sensors and no devices to scan
    // for: both do nothing.
    void EnableJoypadIRMotionSensors(uint32_t /*joypad*/, bool /*on*/) {}
    void ScanDevices() {}
    // Process-wide; installed by the platform layer.
    static void SetVibrateFunction(VibrateFunction function);

private:
    static void ResetJoypad(Joypad& joypad);
    Vector2 Rotate(float x, float y) const;
    const Joypad* FindJoypad(uint32_t joypad) const;
    void ApplyPointerEvents();
    // Whether the pointer queue takes one more event and still keeps the
    // places of the held buttons' releases (and of one more, with reserve).
    bool HasPointerRoom(uint32_t reserve) const;
    // A held key's repeat: typing only, never a press.
    void PushKeyboardRepeat(const KeyboardEvent& event);
    void ShutdownPlatform() {}
    void UpdatePlatformVibration();

    uint8_t m_initialized = 0;
    uint8_t m_mousePresent = 0;
    uint8_t m_keyboardPresent = 0;
    uint8_t m_keyboardEventsOn = 0;
    uint8_t m_joypadsPresent = 0;
    uint8_t m_multiTouchOn = 0;
    uint8_t m_virtualMouseOn = 0;
    uint8_t m_pointerInside = 0;
    uint8_t m_wheelPresent = 0;
    uint8_t m_wheelUp = 0;
    uint8_t m_wheelDown = 0;
    uint8_t m_joypadLimit = kJoypadCount;
    Touch m_touches[kTouchCount];
    Joypad m_joypads[kJoypadCount];
    uint32_t m_keysDown[kKeyCount / 32];
    uint32_t m_keysChanged[kKeyCount / 32];
    // The keys down once every queued event is taken, and how many.
    uint32_t m_keysHeld[kKeyCount / 32];
    uint32_t m_heldKeyCount = 0;
    KeyboardEvent m_lastKeyboardEvent;
    int16_t m_rotationAngle = 0;
    Vector2 m_pointerPosition;
    Vector2 m_virtualMousePosition;
    uint8_t m_pointerButtons = 0;
    // The buttons down once every queued pointer event is taken.
    uint8_t m_pointerButtonsHeld = 0;
    uint8_t m_virtualMouseButtons = 0;
    Queue<PointerEvent, kMemCategoryNone> m_pointerEvents;
    Queue<KeyboardEvent, kMemCategoryNone> m_keyboardEvents;
    uint8_t m_homeButtonMenuAllowed = 0;
    uint8_t m_fullScreenMode = 0;
    uint32_t m_touchPointerCount = 0;
};

// The per-frame joypad reads of the HUD input stay call-free.
inline const INPDevice::Joypad* INPDevice::FindJoypad(uint32_t joypad) const
{
    return (m_joypadsPresent && joypad < kJoypadCount) ? &m_joypads[joypad] : nullptr;
}

inline Vector2 INPDevice::GetJoypadStick(uint32_t joypad, uint32_t stick) const
{
    const Joypad* pad = FindJoypad(joypad);
    return (pad && stick < kJoypadStickCount) ? pad->sticks[stick] : Vector2();
}

inline Vector3 INPDevice::GetJoypadMotionVector(uint32_t joypad, uint32_t vector) const
{
    const Joypad* pad = FindJoypad(joypad);
    if (!pad || !pad->motionSensorsOn || vector >= kJoypadMotionVectorCount)
        return Vector3(0.0f, 0.0f, 1.0f);
    return pad->motionVectors[vector];
}

inline Vector3 INPDevice::GetJoypadInfraredPoint(uint32_t joypad, uint32_t kind, uint32_t point) const
{
    const Joypad* pad = FindJoypad(joypad);
    if (!pad || kind != 0 || point >= kJoypadInfraredPointCount)
        return Vector3(0.0f, 0.0f, -1.0f);
    return pad->infraredPoints[point];
}

inline Vector2 INPDevice::GetJoypadInfraredCursor(uint32_t joypad, uint32_t kind) const
{
    const Joypad* pad = FindJoypad(joypad);
    return (pad && kind == 0) ? pad->infraredCursor : Vector2();
}

inline float INPDevice::GetJoypadButtonValue(uint32_t joypad, uint32_t button) const
{
    const Joypad* pad = FindJoypad(joypad);
    return (pad && button < kJoypadButtonCount) ? pad->buttons[button] : 0.0f;
}

} // namespace EngineCore
} // namespace Orrery
