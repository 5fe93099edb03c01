#include "EngineCore/Kernel/INPDevice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {
int g_vibrations = 0;
void CountVibration() { ++g_vibrations; }

void ExpectVector(const Vector2& v, float x, float y) { EXPECT_EQ(v, Vector2(x, y)) << v.x << ", " << v.y; }
void ExpectVector(const Vector3& v, float x, float y, float z)
{
    EXPECT_EQ(v, Vector3(x, y, z)) << v.x << ", " << v.y << ", " << v.z;
}
} // namespace

TEST(INPDeviceTest, StartsInitialisedWithIdleJoypadsAndEmptyState)
{
    INPDevice device;
    EXPECT_TRUE(device.IsInitialized());
    EXPECT_EQ(device.GetJoypadLimit(), 8u);
    EXPECT_FALSE(device.IsPointerInside());
    EXPECT_FALSE(device.IsMultiTouchEnabled());
    EXPECT_FALSE(device.IsHomeButtonMenuAllowed());
    device.SetJoypadsPresent(true);
    device.EnableJoypadMotionSensors(1, true);
    ExpectVector(device.GetJoypadMotionVector(1, 3), 0.0f, 0.0f, 1.0f);
    ExpectVector(device.GetJoypadInfraredPoint(1, 0, 3), 0.0f, 0.0f, -1.0f);
    EXPECT_EQ(device.GetJoypadType(1), 0);
    EXPECT_EQ(device.GetJoypadBatteryLevel(1), 0.0f); // no joypad there
    EXPECT_EQ(device.GetJoypadBatteryLevel(0), 1.0f); // the device's own, full
}

TEST(INPDeviceTest, RotationAppliesToHostPositionsButNotToTheVirtualMouse)
{
    struct Case
    {
        int16_t angle;
        float x, y;
    };
    // (0.5, 0.25) seen in the game's orientation.
    const Case cases[] = {
        {90, -0.25f, 0.5f},  {450, -0.25f, 0.5f},   {-270, -0.25f, 0.5f}, {180, -0.5f, -0.25f},
        {540, -0.5f, -0.25f}, {-180, -0.5f, -0.25f}, {270, 0.25f, -0.5f},  {-90, 0.25f, -0.5f},
        {-450, 0.25f, -0.5f}, {0, 0.5f, 0.25f},      {45, 0.5f, 0.25f},    {360, 0.5f, 0.25f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.angle);
        INPDevice device;
        device.SetJoypadsPresent(true);
        device.EnableJoypadMotionSensors(0, true);
        device.SetRotationAngle(c.angle);

        device.PushPointerMove(0.5f, 0.25f);
        device.Update();
        ExpectVector(device.GetPointerPosition(), c.x, c.y);

        device.SetTouch(4, 7, 9, 0.5f, 0.25f);
        const INPDevice::Touch& touch = device.GetTouch(4);
        EXPECT_EQ(touch.first, 7);
        EXPECT_EQ(touch.second, 9);
        EXPECT_EQ(touch.x, c.x);
        EXPECT_EQ(touch.y, c.y);

        device.SetJoypadMotionVector(0, 0, 0.5f, 0.25f, -0.75f);
        ExpectVector(device.GetJoypadMotionVector(0, 0), c.x, c.y, -0.75f);

        device.EnableVirtualMouse();
        device.SetVirtualMousePosition(0.5f, 0.25f);
        ExpectVector(device.GetPointerPosition(), 0.5f, 0.25f);
    }
}

TEST(INPDeviceTest, PointerInsideFollowsTheLastMove)
{
    INPDevice device;
    device.PushPointerMove(1.5f, 0.0f);
    EXPECT_FALSE(device.IsPointerInside());
    device.PushPointerMove(0.5f, 0.0f);
    EXPECT_TRUE(device.IsPointerInside());
    // A quarter turn swaps the axes: (0, 1.5) becomes (-1.5, 0), outside.
    device.SetRotationAngle(90);
    device.PushPointerMove(0.0f, 1.5f);
    EXPECT_FALSE(device.IsPointerInside());
}

TEST(INPDeviceTest, SixtyFiveMovesInOneFrameKeepTheFirst64AndApplyThemAll)
{
    INPDevice device;
    for (int i = 0; i < 64; ++i)
        device.PushPointerMove(i / 100.0f, 0.0f);
    // Dropped whole: it neither queues nor moves the pointer outside.
    device.PushPointerMove(5.0f, 5.0f);
    EXPECT_TRUE(device.IsPointerInside());
    device.Update();
    ExpectVector(device.GetPointerPosition(), 0.63f, 0.0f);
    // Nothing was left behind for the next frame.
    device.Update();
    ExpectVector(device.GetPointerPosition(), 0.63f, 0.0f);
}

TEST(INPDeviceTest, ButtonDownAndUpInOneFrameAreSeenOverTwoFrames)
{
    INPDevice device;
    device.PushPointerMove(0.1f, 0.1f);
    device.PushPointerButton(0, true);
    device.PushPointerMove(0.2f, 0.2f);
    device.PushPointerButton(0, false);
    device.Update();
    EXPECT_TRUE(device.IsButtonDown(0));
    ExpectVector(device.GetPointerPosition(), 0.1f, 0.1f);
    device.Update();
    EXPECT_FALSE(device.IsButtonDown(0));
    ExpectVector(device.GetPointerPosition(), 0.2f, 0.2f);
}

// A slow frame filled the pointer queue with moves, and the release of a
// button held (a right-button drag) was dropped: the button stayed down.
// Each held button keeps a place for its release; a press without room for
// its release is dropped whole.
TEST(INPDeviceTest, AFullPointerQueueNeverDropsTheReleaseOfAHeldButton)
{
    INPDevice device;
    device.SetWheelPresent(true);
    device.PushPointerButton(1, true);
    device.PushPointerButton(2, true);
    for (int i = 0; i < 100; ++i)
    {
        device.PushPointerMove(i / 200.0f, 0.0f);
        device.PushPointerWheel(1.0f);
    }
    device.PushPointerButton(3, true);
    device.PushPointerButton(3, false);
    device.PushPointerButton(1, false);
    device.PushPointerButton(2, false);
    const struct
    {
        bool one, two;
    } frames[] = {{true, false}, {true, true}, {false, true}, {false, false}, {false, false}};
    for (const auto& frame : frames)
    {
        device.Update();
        EXPECT_EQ(device.IsButtonDown(1), frame.one);
        EXPECT_EQ(device.IsButtonDown(2), frame.two);
        EXPECT_FALSE(device.IsButtonDown(3));
    }
}

TEST(INPDeviceTest, TheLastWheelEventOfAFrameDecidesAndTheNextFrameClearsIt)
{
    INPDevice device;
    device.PushPointerWheel(1.0f);
    device.Update();
    EXPECT_FALSE(device.IsWheelUp()); // no wheel on this device

    device.SetWheelPresent(true);
    device.PushPointerWheel(1.0f);
    device.PushPointerWheel(-2.0f);
    device.Update();
    EXPECT_FALSE(device.IsWheelUp());
    EXPECT_TRUE(device.IsWheelDown());
    device.Update();
    EXPECT_FALSE(device.IsWheelDown());
}

TEST(INPDeviceTest, OnlyJoypadZeroVibratesAndOnlyAboveHalfMagnitude)
{
    INPDevice::SetVibrateFunction(CountVibration);
    g_vibrations = 0;
    INPDevice device;
    EXPECT_FALSE(device.SetJoypadVibrationMagnitude(1, 0.9f));
    EXPECT_FALSE(device.SetJoypadVibrationMagnitude(8, 0.9f));

    EXPECT_TRUE(device.SetJoypadVibrationMagnitude(0, 0.7f));
    device.Update();
    EXPECT_EQ(g_vibrations, 1);
    device.Update();
    EXPECT_EQ(g_vibrations, 1);

    EXPECT_TRUE(device.SetJoypadVibrationMagnitude(0, -0.8f));
    device.Update();
    EXPECT_EQ(g_vibrations, 2);

    EXPECT_TRUE(device.SetJoypadVibrationMagnitude(0, 0.3f));
    device.Update();
    EXPECT_EQ(g_vibrations, 2);

    // The same magnitude again is not a new vibration.
    EXPECT_TRUE(device.SetJoypadVibrationMagnitude(0, 0.3f));
    EXPECT_TRUE(device.SetJoypadVibrationMagnitude(0, 0.3f));
    device.Update();
    EXPECT_EQ(g_vibrations, 2);
    INPDevice::SetVibrateFunction(nullptr);
}

TEST(INPDeviceTest, TheVirtualMouseOverridesThePointer)
{
    INPDevice device;
    device.PushPointerMove(0.4f, 0.4f);
    device.PushPointerButton(1, true);
    device.Update();

    EXPECT_TRUE(device.EnableVirtualMouse());
    device.SetVirtualMousePosition(-0.5f, 0.75f);
    device.SetVirtualMouseButtonDown(2, true);
    device.PushPointerMove(3.0f, 3.0f);
    device.Update();
    EXPECT_TRUE(device.IsPointerInside());
    ExpectVector(device.GetPointerPosition(), -0.5f, 0.75f);
    EXPECT_TRUE(device.IsButtonDown(2));
    EXPECT_FALSE(device.IsButtonDown(1));

    device.DisableVirtualMouse();
    EXPECT_FALSE(device.IsPointerInside());
    ExpectVector(device.GetPointerPosition(), 3.0f, 3.0f);
    EXPECT_TRUE(device.IsButtonDown(1));
    EXPECT_FALSE(device.IsButtonDown(2));
}

TEST(INPDeviceTest, MotionVectorsShowOnlyOnceJoypadsAndTheirSensorsAreOn)
{
    INPDevice device;
    device.SetJoypadMotionVector(0, 0, 0.1f, 0.2f, -0.9f); // the accelerometer
    ExpectVector(device.GetJoypadMotionVector(0, 0), 0.0f, 0.0f, 1.0f);
    device.SetJoypadsPresent(true);
    EXPECT_EQ(device.GetJoypadType(0), 3);
    ExpectVector(device.GetJoypadMotionVector(0, 0), 0.0f, 0.0f, 1.0f);
    device.EnableJoypadMotionSensors(0, true);
    ExpectVector(device.GetJoypadMotionVector(0, 0), 0.1f, 0.2f, -0.9f);
    device.EnableJoypadMotionSensors(0, false);
    ExpectVector(device.GetJoypadMotionVector(0, 0), 0.0f, 0.0f, 1.0f);
}

TEST(INPDeviceTest, AKeyChangedTwiceInOneFrameWaitsForTheNextFrame)
{
    INPDevice device;
    device.PushKeyboardEvent({'a', 65, 1, 0});
    EXPECT_EQ(device.PopKeyboardEvent(), nullptr); // events off

    device.SetKeyboardPresent(true);
    device.EnableKeyboardEvents(true);
    device.PushKeyboardEvent({'a', 65, 0, 0});
    device.PushKeyboardEvent({'b', 66, 1, 0});

    const INPDevice::KeyboardEvent* event = device.PopKeyboardEvent();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->character, 'a');
    EXPECT_EQ(event->down, 1);
    EXPECT_TRUE(device.IsKeyDown(65));
    EXPECT_EQ(device.PopKeyboardEvent(), nullptr);
    EXPECT_EQ(device.PopKeyboardEvent(), nullptr);

    device.Update();
    event = device.PopKeyboardEvent();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->keyCode, 65);
    EXPECT_EQ(event->down, 0);
    EXPECT_FALSE(device.IsKeyDown(65));
    event = device.PopKeyboardEvent();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->keyCode, 66);
    EXPECT_TRUE(device.IsKeyDown(66));
    EXPECT_EQ(device.PopKeyboardEvent(), nullptr);

    device.SetKeyboardPresent(false);
    EXPECT_FALSE(device.IsKeyDown(66));
}

// A full queue dropped whatever came, releases too: a key let go while the
// queue was full (a hundred keys let go at once, or one key's press pushed
// again and again before a slow frame) stayed down for good.
TEST(INPDeviceTest, AFullQueueNeverDropsARelease)
{
    std::vector<INPDevice::KeyboardEvent> many, again;
    for (uint8_t key = 0; key < 100; ++key)
        many.push_back({'x', key, 1, 0});
    for (uint8_t key = 0; key < 100; ++key)
        many.push_back({'x', key, 0, 0});
    for (int i = 0; i < 200; ++i)
        again.push_back({'u', 30, 1, 0});
    again.push_back({'u', 30, 0, 0});
    const struct
    {
        const char* what;
        const std::vector<INPDevice::KeyboardEvent>& pushed;
    } cases[] = {{"a hundred keys down, then up", many}, {"one key pressed two hundred times, then up", again}};
    for (const auto& c : cases)
    {
        INPDevice device;
        device.SetKeyboardPresent(true);
        device.EnableKeyboardEvents(true);
        for (const INPDevice::KeyboardEvent& event : c.pushed)
            device.PushKeyboardEvent(event);
        // Frames take what was queued, one change of a key each.
        uint32_t downs = 0, ups = 0;
        for (int frame = 0; frame < 200; ++frame)
        {
            while (const INPDevice::KeyboardEvent* event = device.PopKeyboardEvent())
                ++(event->down ? downs : ups);
            device.Update();
        }
        EXPECT_GT(downs, 0u) << c.what;
        EXPECT_GT(ups, 0u) << c.what;
        for (uint32_t key = 0; key < INPDevice::kKeyCount; ++key)
            EXPECT_FALSE(device.IsKeyDown(key)) << c.what << ": key " << key;
        // Once up, a key's release alone (its press was dropped) is no event.
        device.PushKeyboardEvent({'x', 99, 0, 0});
        EXPECT_EQ(device.PopKeyboardEvent(), nullptr) << c.what;
    }
}

// A held key's repeats met a slow frame one at a time: while one waited,
// more were dropped, so a key held through slow frames typed a few
// characters where the desktop typed dozens. Every repeat types now, in the
// frame of its press or the next, and the release still comes next.
TEST(INPDeviceTest, EveryRepeatTypesAndTheReleaseComesNext)
{
    INPDevice device;
    device.SetKeyboardPresent(true);
    device.EnableKeyboardEvents(true);
    // Each frame's events, "|" after each frame.
    auto frames = [&](int count) {
        std::vector<std::string> seen;
        for (int frame = 0; frame < count; ++frame)
        {
            while (const INPDevice::KeyboardEvent* event = device.PopKeyboardEvent())
                seen.push_back(event->repeats ? "repeat " + std::to_string(event->repeats) + " " +
                                                    std::string(1, static_cast<char>(event->character))
                                              : event->down ? "down" : "up");
            seen.push_back("|");
            device.Update();
        }
        return seen;
    };
    // A repeat of a key no press holds is no press.
    device.PushKeyboardEvent({'x', 23, 1, 1});
    EXPECT_EQ(frames(1), (std::vector<std::string>{"|"}));
    EXPECT_FALSE(device.IsKeyDown(23));

    // Fifty repeats before one frame, then the release: all fifty type.
    device.PushKeyboardEvent({'x', 23, 1, 0});
    for (int i = 0; i < 50; ++i)
        device.PushKeyboardEvent({'x', 23, 1, 1});
    device.PushKeyboardEvent({'x', 23, 0, 0});
    EXPECT_EQ(frames(3), (std::vector<std::string>{"down", "repeat 50 x", "|", "up", "|", "|"}));
    EXPECT_FALSE(device.IsKeyDown(23));

    // Repeats of another character keep their place among the others; a
    // thousand fill no queue.
    device.PushKeyboardEvent({'x', 23, 1, 0});
    device.PushKeyboardEvent({'x', 23, 1, 2});
    device.PushKeyboardEvent({'X', 23, 1, 1});
    for (int i = 0; i < 1000; ++i)
        device.PushKeyboardEvent({'x', 23, 1, 1});
    EXPECT_EQ(frames(1), (std::vector<std::string>{"down", "repeat 2 x", "repeat 1 X", "repeat 1000 x", "|"}));
    device.PushKeyboardEvent({'x', 23, 0, 0});
    EXPECT_EQ(frames(1), (std::vector<std::string>{"up", "|"}));

    // A count past one event's 16 bits stopped there: the rest were lost.
    device.PushKeyboardEvent({'x', 23, 1, 0});
    device.PushKeyboardEvent({'x', 23, 1, 65000});
    device.PushKeyboardEvent({'x', 23, 1, 1000});
    device.PushKeyboardEvent({'x', 23, 0, 0});
    EXPECT_EQ(frames(2), (std::vector<std::string>{"down", "repeat 65535 x", "repeat 465 x", "|", "up", "|"}));
}

// Keys without a code of their own share 255: 'ö' pressed while the press
// of 'ä' still waited was taken for 'ä's repeat and typed nothing.
TEST(INPDeviceTest, AnotherCharacterOfAHeldCodeIsTyped)
{
    INPDevice device;
    device.SetKeyboardPresent(true);
    device.EnableKeyboardEvents(true);
    const uint32_t aUmlaut = 0xE4, oUmlaut = 0xF6;
    device.PushKeyboardEvent({aUmlaut, 255, 1, 0});
    device.PushKeyboardEvent({oUmlaut, 255, 1, 0});
    device.PushKeyboardEvent({oUmlaut, 255, 1, 0});
    std::vector<uint32_t> typed;
    for (int frame = 0; frame < 3; ++frame)
    {
        while (const INPDevice::KeyboardEvent* event = device.PopKeyboardEvent())
            typed.push_back(event->character);
        device.Update();
    }
    EXPECT_EQ(typed, (std::vector<uint32_t>{aUmlaut, oUmlaut}));
}

TEST(INPDeviceTest, OutOfRangeIndexesAreIgnoredOrAnswerDefaults)
{
    INPDevice device;
    device.SetJoypadsPresent(true);
    device.EnableJoypadMotionSensors(0, true);
    device.SetKeyboardPresent(true);

    device.SetTouch(8, 1, 1, 0.5f, 0.5f);
    device.SetTouch(0xFFFFFFFFu, 1, 1, 0.5f, 0.5f);
    EXPECT_EQ(device.GetTouch(8).first, 0);
    EXPECT_EQ(device.GetTouch(1000).x, 0.0f);
    device.SetJoypadMotionVector(8, 0, 1.0f, 1.0f, 1.0f);
    device.SetJoypadMotionVector(0, 4, 1.0f, 1.0f, 1.0f);
    device.EnableJoypadMotionSensors(9, true);
    ExpectVector(device.GetJoypadMotionVector(0, 4), 0.0f, 0.0f, 1.0f);
    ExpectVector(device.GetJoypadMotionVector(8, 0), 0.0f, 0.0f, 1.0f);

    EXPECT_FALSE(device.IsKeyDown(256));
    EXPECT_FALSE(device.IsKeyDown(0xFFFFFFFFu));
    EXPECT_FALSE(device.IsButtonDown(8));
    EXPECT_FALSE(device.IsButtonDown(200));
    device.PushPointerButton(200, true); // consumes the frame's button change, sets nothing
    device.Update();
    EXPECT_FALSE(device.IsButtonDown(200));
    device.EnableVirtualMouse();
    device.SetVirtualMouseButtonDown(9, true);
    EXPECT_FALSE(device.IsButtonDown(9));

    EXPECT_EQ(device.GetJoypadType(8), 0);
    EXPECT_FALSE(device.IsJoypadExtensionAttached(8));
    ExpectVector(device.GetJoypadStick(0, 4), 0.0f, 0.0f);
    ExpectVector(device.GetJoypadStick(8, 0), 0.0f, 0.0f);
    EXPECT_FALSE(device.IsJoypadButtonDown(0, 32));
    EXPECT_EQ(device.GetJoypadButtonValue(8, 0), 0.0f);
    ExpectVector(device.GetJoypadInfraredPoint(0, 1, 0), 0.0f, 0.0f, -1.0f);
    ExpectVector(device.GetJoypadInfraredPoint(0, 0, 4), 0.0f, 0.0f, -1.0f);
    ExpectVector(device.GetJoypadInfraredCursor(0, 1), 0.0f, 0.0f);
    device.SetJoypadLimit(20);
    EXPECT_EQ(device.GetJoypadLimit(), 8u);
    device.SetJoypadLimit(2);
    EXPECT_EQ(device.GetJoypadLimit(), 2u);
}
