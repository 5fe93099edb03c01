// The command stream's builders: the bytes each push appends, and pushes
// outside a BeginCommand/EndCommand bracket refused with the message.
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <string>

using namespace Orrery::EngineCore;

namespace {

std::string Bytes(const HUDAction& action)
{
    const Buffer& b = action.GetCommandBuffer();
    return std::string(reinterpret_cast<const char*>(b.GetData()), b.GetSize());
}

TEST(HUDActionTest, PushesAppendTaggedArgumentsOnlyInsideACommand)
{
    LogCapture::Install();
    HUDAction action;
    HUDAction::Argument text, none, flag, number;
    text.type = none.type = HUDAction::kValueTypeString;
    text.string = "ab";
    flag.type = HUDAction::kValueTypeBoolean;
    flag.boolean = true;
    number.type = HUDAction::kValueTypeNumber;
    number.number = 1.0f;

    EXPECT_FALSE(action.Restart());
    ASSERT_TRUE(action.BeginCommand(7));
    EXPECT_TRUE(action.PushCommandArgument(text));
    EXPECT_TRUE(action.PushCommandArgument(none));
    EXPECT_TRUE(action.PushCommandArgument(flag));
    EXPECT_TRUE(action.PushCommandArgument(number));
    EXPECT_TRUE(action.PushCommandRuntimeArgument(14));
    HUDAction::Argument other;
    other.type = 9;
    EXPECT_TRUE(action.PushCommandArgument(other)); // appends nothing
    action.EndCommand();
    EXPECT_EQ(Bytes(action), std::string("\x07"
                                         "\x09\x03\x00\x00\x00"
                                         "ab\x00"
                                         "\x09\x00\x00\x00\x00"
                                         "\x01\x01"
                                         "\x08\x00\x00\x80\x3f"
                                         "\x0b\x0e"
                                         "\xff",
                                         24));

    LogCapture::Clear();
    EXPECT_FALSE(action.PushCommandArgument(flag));
    EXPECT_FALSE(action.PushCommandRuntimeArgument(3));
    EXPECT_EQ(action.GetCommandBuffer().GetSize(), 24u);
    EXPECT_TRUE(LogCapture::LoggedIn('M', 5, "HUD : Trying to push an argument into a locked action..."));
    EXPECT_TRUE(action.Restart());
    LogCapture::Uninstall();
}

} // namespace
