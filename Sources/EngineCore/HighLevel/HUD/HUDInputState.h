// What a HUD tree keeps of the input device from frame to frame: the
// keyboard, the pointer and its buttons, the joypads, the touches and the
// picking rays, in viewport space (-1 to 1 across the user's viewport, y up).
// HUD layer; a member of HUDTree, rebuilt by its input step each frame.
#pragma once

#include "EngineCore/Kernel/INPDevice.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

struct HUDInputState
{
    enum : uint32_t
    {
        kJoypadCount = 8,
        kStickCount = 3,
        kVectorCount = 2,
        kDotCount = 4,
        kJoypadButtonCount = 32,
        kTouchCount = 8,
        kKeyWordCount = 8
    };
    // Change flags of one joypad.
    enum JoypadChange : uint8_t
    {
        kChangeStick0 = 0x01,
        kChangeStick1 = 0x02,
        kChangeStick2 = 0x04,
        kChangeVector0 = 0x08,
        kChangeVector1 = 0x10,
        kChangeDots = 0x20,
        kChangePointer = 0x40
    };
    struct Joypad
    {
        Vector2 sticks[kStickCount], previousSticks[kStickCount];
        Vector3 vectors[kVectorCount], previousVectors[kVectorCount];
        Vector3 dots[kDotCount], previousDots[kDotCount];
        Vector2 pointer, previousPointer;
        uint32_t buttons = 0, previousButtons = 0;
        float pressures[kJoypadButtonCount] = {}, previousPressures[kJoypadButtonCount] = {};
        uint8_t changes = 0;
        Vector3 rayStart, rayEnd;
    };
    struct Touch
    {
        uint8_t taps = 0;
        float x = 0.0f, y = 0.0f;
    };

    static bool TestKey(const uint32_t (&set)[kKeyWordCount], uint32_t key)
    {
        return key < 256 && (set[key >> 5] & (1u << (key & 31))) != 0;
    }

    uint8_t keyboardAvailable = 0;
    uint8_t mouseAvailable = 0;
    uint8_t joypadsAvailable = 0;
    uint8_t pointerPresent = 0;
    uint8_t cursorMoved = 0;
    uint8_t buttonsDown = 0, buttonsWentDown = 0, buttonsWentUp = 0;
    int8_t wheelDelta = 0;
    uint32_t keysDown[kKeyWordCount] = {}, keysWentDown[kKeyWordCount] = {}, keysWentUp[kKeyWordCount] = {};
    Array<INPDevice::KeyboardEvent, kMemCategoryHUD> keyboardEvents;
    Joypad joypads[kJoypadCount];
    Touch touches[kTouchCount], previousTouches[kTouchCount];
    uint8_t touchBegin = 0, touchChange = 0, touchEnd = 0;
    Vector3 rayStart, rayEnd;
    // Grab offset or scroll start of the press.
    float dragValue = 0.0f;
    float fingerVelocity = 0.0f;
    int32_t pressedZone = 0, pressedRow = -1;
    int32_t zone = 0, row = -1;
    uint8_t framesSincePress = 0;
    uint8_t tap = 0;
    // kCursorShape numbers; a forced shape of 1 means automatic.
    uint8_t cursorShape = 0;
    uint8_t forcedCursorShape = 1;
};

} // namespace EngineCore
} // namespace Orrery
