// The input natives through the native table.
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/Kernel/INPDevice.h"
#include "NativeFixture.h"

#include <gtest/gtest.h>

#include <string>

using namespace Orrery::EngineCore;
using namespace NativeFixture;

namespace {

// Calls the input natives through the native table and checks their effect on the kernel's input
// device, read directly from m_device. SetUp makes one local and one remote user; the natives act
// for the local one and give defaults for the other. Since the tests change the state of that
// device, TearDown switches multi-touch, the virtual mouse and the vibration of joypad 0 off
// again.
class AINative_InputTest : public NativeFixture::Test
{
protected:
    void SetUp() override
    {
        NativeFixture::Test::SetUp();
        if (HasFatalFailure())
            return;
        m_device = m_kernel->GetINPDevice();
        ASSERT_NE(m_device, nullptr);
        m_local = NewUser(1, {});
        m_remote = NewUser(2, {});
        ASSERT_NE(m_remote, nullptr);
        // The remote user differs from the local one by this flag, so its handle is good and of
        // the right kind, and only distance can make a native refuse it.
        m_remote->SetLocal(false);
        Begin();
    }
    void TearDown() override
    {
        // gtest runs TearDown even after a fatal failure in SetUp, so the device may still be null
        // here.
        if (m_device)
        {
            m_device->DisableMultiTouch();
            m_device->DisableVirtualMouse();
            m_device->SetJoypadVibrationMagnitude(0, 0.0f);
        }
        NativeFixture::Test::TearDown();
    }
    Value Local() { return Handle(AIScriptHost::kHandleUser, m_local); }

    INPDevice* m_device = nullptr;
    GamePlayer* m_local = nullptr;
    GamePlayer* m_remote = nullptr;
};

// Magnitudes are held to -1..1, so 3 is stored as 1 and -2 as -1. A text that reads as a number is
// accepted, and joypad 0.9 is cut to 0.
TEST_F(AINative_InputTest, VibrationIsLimitedAndJoypadsTruncated)
{
    struct Case
    {
        Value joypad;
        Value magnitude;
        float expected;
    } cases[] = {
        {Number(0.0f), Number(3.0f), 1.0f},
        {Number(0.0f), Number(-2.0f), -1.0f},
        {Number(0.0f), Text("0.75"), 0.75f},
        {Number(0.9f), Number(0.25f), 0.25f},
    };
    for (const Case& c : cases)
    {
        // Each expected value differs from 0, so after this reset a call that stores nothing fails
        // the check.
        m_device->SetJoypadVibrationMagnitude(0, 0.0f);
        Call("input.setJoypadVibrationsMagnitude", {Local(), c.joypad, c.magnitude});
        EXPECT_EQ(m_device->GetJoypadVibrationMagnitude(0), c.expected) << Describe(c.magnitude);
    }
    // Joypads past the eight are none: nothing is stored anywhere.
    m_device->SetJoypadVibrationMagnitude(0, 0.0f);
    Call("input.setJoypadVibrationsMagnitude", {Local(), Number(9.0f), Number(1.0f)});
    Call("input.setJoypadVibrationsMagnitude", {Local(), Number(-1.0f), Number(1.0f)});
    // Joypad -1 is not pulled up to 0: otherwise its magnitude of 1 would show here.
    EXPECT_EQ(m_device->GetJoypadVibrationMagnitude(0), 0.0f);
    EXPECT_EQ(Call("input.getJoypadType", {Local(), Number(9.0f)}), "0");
}

TEST_F(AINative_InputTest, SwitchingOffAnswersTrueAndSwitchingOnTheDevicesAnswer)
{
    // Switched on directly first, so that the native has something to switch off.
    m_device->EnableMultiTouch();
    EXPECT_EQ(Call("input.enableMultiTouch", {Local(), Boolean(false)}), "true");
    EXPECT_FALSE(m_device->IsMultiTouchEnabled());
    EXPECT_EQ(Call("input.enableMultiTouch", {Local(), Boolean(true)}), "true");
    EXPECT_TRUE(m_device->IsMultiTouchEnabled());
    EXPECT_EQ(Call("input.enableVirtualMouse", {Local(), Boolean(true)}), "true");
    EXPECT_TRUE(m_device->IsVirtualMouseEnabled());
    Call("input.setVirtualMousePosition", {Local(), Number(0.25f), Number(-0.5f)});
    EXPECT_EQ(m_device->GetPointerPosition().x, 0.25f);
    EXPECT_EQ(m_device->GetPointerPosition().y, -0.5f);
    // Button 1.9 is cut to 1 and goes down, while button 8 is out of range and is ignored.
    Call("input.setVirtualMouseButtonDown", {Local(), Number(1.9f), Boolean(true)});
    Call("input.setVirtualMouseButtonDown", {Local(), Number(8.0f), Boolean(true)});
    EXPECT_TRUE(m_device->IsButtonDown(1));
    EXPECT_FALSE(m_device->IsButtonDown(8));
    EXPECT_EQ(Call("input.enableVirtualMouse", {Local(), Boolean(false)}), "true");
    EXPECT_FALSE(m_device->IsVirtualMouseEnabled());
    // This native takes no user and returns no result.
    EXPECT_EQ(Call("input.scanDevices", {}), "");
}

// Tries the natives with bad handles and with a good handle on the remote user; both must give the
// same defaults and leave the device alone.
TEST_F(AINative_InputTest, DistantUsersAndBadHandlesGiveTheDefaults)
{
    const Value distant = Handle(AIScriptHost::kHandleUser, m_remote);
    const struct
    {
        const char* name;
        std::string defaults;
    } getters[] = {
        {"input.getJoypadType", "0"},
        {"input.getJoypadBatteryLevel", "0"},
        {"input.isJoypadExtensionAttached", "false"},
        {"input.enableMultiTouch", "false"},
        {"input.enableVirtualMouse", "false"},
    };
    for (const auto& getter : getters)
    {
        // For the two enable natives, true asks to switch on. A call that got through would
        // therefore show in the device checks after the loop.
        ExpectBadHandlesGive(getter.name, {Local(), Boolean(true)}, 0, getter.defaults);
        EXPECT_EQ(Call(getter.name, {distant, Boolean(true)}), getter.defaults) << getter.name;
    }
    EXPECT_FALSE(m_device->IsMultiTouchEnabled());
    EXPECT_FALSE(m_device->IsVirtualMouseEnabled());
    Call("input.setJoypadVibrationsMagnitude", {distant, Number(0.0f), Number(1.0f)});
    ExpectBadHandlesGive("input.setJoypadVibrationsMagnitude", {Local(), Number(0.0f), Number(1.0f)}, 0, "");
    // Both refused calls asked for full vibration on joypad 0, so 0 means neither reached the
    // device.
    EXPECT_EQ(m_device->GetJoypadVibrationMagnitude(0), 0.0f);
}

} // namespace
