/*
 * Tests the input script package at both ends: scripts make the calls, and the kernel's input
 * device is then read directly to see what reached it. The fixture supplies a local and a remote
 * user, so the tests can show that calls for the remote one leave the device unchanged. Other
 * tests pin the package's function and constant tables by position, and check which user's HUD
 * receives an event mapping.
 */
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Input.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/Kernel/INPDevice.h"
#include "ScriptAPIFixture.h"

#include <gtest/gtest.h>

#include <string>

using namespace Orrery::EngineCore;

namespace {

// Scripts reach u, a local user, and r, a user that is not local.
class AIScriptAPI_InputTest : public ScriptAPIFixture::Test
{
protected:
    void SetUp() override
    {
        ScriptAPIFixture::Test::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_Input::GetInstance()));
        m_device = m_kernel->GetINPDevice();
        ASSERT_NE(m_device, nullptr);
        OpenWithUser();
        m_remote = NewUser(2, {});
        ASSERT_NE(m_remote, nullptr);
        m_remote->SetLocal(false);
        SetHandle("r", AIScriptHost::kHandleUser, m_remote);
    }
    // Runs even when SetUp stopped at a failed ASSERT, so m_device may still be null. The device
    // comes from the kernel, so its switches and vibration are reset before the base class tears
    // down.
    void TearDown() override
    {
        if (m_device)
        {
            m_device->DisableMultiTouch();
            m_device->DisableVirtualMouse();
            m_device->SetJoypadVibrationMagnitude(0, 0.0f);
        }
        ScriptAPIFixture::Test::TearDown();
    }

    INPDevice* m_device = nullptr;
    GamePlayer* m_remote = nullptr;
};

TEST(AIScriptAPI_InputEntriesTest, EntriesAndConstantsInTheirOrder)
{
    const AIScriptAPI_Input& package = AIScriptAPI_Input::GetInstance();
    // Both counts are asserted first because the lookups below dereference entries up to function
    // 11 and constant 145.
    ASSERT_EQ(package.GetFunctionCount(), 12u);
    ASSERT_EQ(package.GetConstantCount(), 146u);
    EXPECT_STREQ(package.GetFunctionAt(0)->name, "setJoypadVibrationsMagnitude");
    EXPECT_STREQ(package.GetFunctionAt(0)->arguments, "hUser, nJoypad, nMagnitude");
    EXPECT_STREQ(package.GetFunctionAt(6)->returns, "bOK");
    EXPECT_STREQ(package.GetFunctionAt(10)->name, "scanDevices");
    EXPECT_STREQ(package.GetFunctionAt(10)->arguments, "");
    EXPECT_STREQ(package.GetFunctionAt(11)->arguments,
                 "hUser, kEventType, kEventFilter, kDstObjectOrUser, sDstAIModel");
    for (uint32_t i = 0; i < 12; ++i)
        EXPECT_EQ(package.GetFunctionAt(i)->flags, i == 11 ? 1u : 0u) << i;

    // Rows (0-based) that open each group, then the keys' own order.
    const struct
    {
        // Position and value are separate: kKeyA is row 97 with value 0 and kKeyZ row 122 with
        // value 25, but kKeyF1 at row 123 jumps to 44. Names may also share a value, as rows 3 and
        // 4 do with 3, so inserting a row shifts the later indices without changing their values.
        uint32_t index;
        const char* name;
        float value;
        uint32_t flags;
    } rows[] = {
        {0, "kJoypadTypeNone", 0, 0},           {3, "kJoypadTypeIPhone", 3, 1},
        {4, "kJoypadTypePhone", 3, 0},          {7, "kJoypadTypeXbox360", 6, 0},
        {8, "kJoypadButtonWiimoteA", 0, 0},     {20, "kJoypadButtonWiimoteC", 12, 0},
        {21, "kJoypadButtonPSPCross", 0, 0},    {26, "kJoypadButtonPSPR", 6, 0},
        {33, "kJoypadButtonPS3Cross", 0, 0},    {48, "kJoypadButtonPS3R3", 16, 0},
        {49, "kJoypadButtonXbox360A", 0, 0},    {64, "kJoypadButtonXbox360RThumb", 16, 0},
        {65, "kEventTypeOnMouseMove", 0, 1},    {68, "kEventTypeOnKeyboardKeyDown", 4, 1},
        {72, "kEventTypeOnJoypadButtonUp", 8, 1}, {73, "kCurrentUserMainCamera", 0, 1},
        {75, "kCurrentUser", 255, 1},           {76, "kKeyUp", 30, 0},
        {84, "kKeyLControl", 26, 0},            {88, "kKeyLAlt", 112, 0},
        {96, "kKeyBackspace", 76, 0},           {97, "kKeyA", 0, 0},
        {122, "kKeyZ", 25, 0},                  {123, "kKeyF1", 44, 0},
        {134, "kKeyF12", 55, 0},                {135, "kKey0", 56, 0},
        {144, "kKey9", 65, 0},                  {145, "kKeyMenu", 115, 0},
    };
    for (const auto& row : rows)
    {
        const ScriptAPIConstant* c = package.GetConstantAt(row.index);
        EXPECT_STREQ(c->name, row.name) << row.index;
        EXPECT_EQ(c->value.number, row.value) << row.name;
        EXPECT_EQ(c->flags, row.flags) << row.name;
    }
}

// Vibration is clamped to -1..1 and reaches only a joypad that vibrates.
TEST_F(AIScriptAPI_InputTest, VibrationIsClampedAndJoypadsOutOfRangeAnswerDefaults)
{
    // 0/0 is NaN in Lua and must be stored as 0. It follows 0.25, so the expected 0 has to be
    // written by that call and cannot be left over from the case before.
    const struct
    {
        const char* magnitude;
        float stored;
    } cases[] = {{"3", 1.0f}, {"-3", -1.0f}, {"0.25", 0.25f}, {"0/0", 0.0f}};
    for (const auto& c : cases)
    {
        Run(std::string("input.setJoypadVibrationsMagnitude(u, 0, ") + c.magnitude + ")");
        EXPECT_EQ(m_device->GetJoypadVibrationMagnitude(0), c.stored) << c.magnitude;
    }
    // Joypad 0 is at 0 after the last case, so a 0.5 that got through for the remote user, or from
    // index -8 landing on joypad 0, would show.
    Run("input.setJoypadVibrationsMagnitude(r, 0, 0.5) input.setJoypadVibrationsMagnitude(u, 1, 0.5) "
        "input.setJoypadVibrationsMagnitude(u, -8, 0.5)");
    EXPECT_EQ(m_device->GetJoypadVibrationMagnitude(0), 0.0f);
    EXPECT_EQ(m_device->GetJoypadVibrationMagnitude(1), 0.0f);

    // This platform's device has no joypads.
    EXPECT_EQ(Result("joined(input.getJoypadType(u, 0), input.getJoypadType(u, 8), input.getJoypadType(r, 0), "
                     "input.isJoypadExtensionAttached(u, 0), input.getJoypadBatteryLevel(u, 0), "
                     "input.getJoypadBatteryLevel(u, -1))"),
              "0,0,0,false,0,0");
    Run("input.enableJoypadMotionSensors(u, 0, true) input.enableJoypadIRMotionSensors(u, 0, true) "
        "input.scanDevices()");
}

// Only local users switch the device; the switches answer true for them.
TEST_F(AIScriptAPI_InputTest, SwitchesAnswerForLocalUsersOnly)
{
    EXPECT_EQ(Result("joined(input.enableMultiTouch(r, true), input.enableMultiTouch(handle(999), true))"),
              "false,false");
    EXPECT_FALSE(m_device->IsMultiTouchEnabled());
    // The answer tells whether the call was accepted, not the new state: switching off below
    // returns true as well.
    EXPECT_EQ(Result("input.enableMultiTouch(u, true)"), "true");
    EXPECT_TRUE(m_device->IsMultiTouchEnabled());
    EXPECT_EQ(Result("input.enableMultiTouch(u, false)"), "true");
    EXPECT_FALSE(m_device->IsMultiTouchEnabled());

    EXPECT_EQ(Result("joined(input.enableVirtualMouse(r, true), input.enableVirtualMouse(u, true))"), "false,true");
    EXPECT_TRUE(m_device->IsVirtualMouseEnabled());
    // The remote user's call comes second, so 9, 9 would replace the position if it were accepted.
    // The -2 shows that negative coordinates are stored as given.
    Run("input.setVirtualMousePosition(u, 0.25, -2) input.setVirtualMousePosition(r, 9, 9)");
    EXPECT_EQ(m_device->GetPointerPosition().x, 0.25f);
    EXPECT_EQ(m_device->GetPointerPosition().y, -2.0f);

    const struct
    {
        const char* button;
        // 99 means that no button goes down, since the loop over buttons 0 to 7 never reaches it.
        // A fraction is cut off, so 7.9 presses button 7, while 9 and -1 are out of range and
        // press nothing.
        uint32_t down;
    } cases[] = {{"0", 0}, {"7.9", 7}, {"9", 99}, {"-1", 99}};
    for (const auto& c : cases)
    {
        Run(std::string("input.setVirtualMouseButtonDown(u, ") + c.button + ", true)");
        for (uint32_t b = 0; b < 8; ++b)
            EXPECT_EQ(m_device->IsButtonDown(b), b == c.down) << c.button << " " << b;
        // Releasing the button also lets the next case start with all eight up.
        Run(std::string("input.setVirtualMouseButtonDown(u, ") + c.button + ", false)");
        for (uint32_t b = 0; b < 8; ++b)
            EXPECT_FALSE(m_device->IsButtonDown(b)) << c.button << " " << b;
    }
    EXPECT_EQ(Result("input.enableVirtualMouse(u, false)"), "true");
    EXPECT_FALSE(m_device->IsVirtualMouseEnabled());
}

// bindEvent adds a mapping to the current user's HUD, whatever user is given.
TEST_F(AIScriptAPI_InputTest, BindEventMapsOnTheCurrentUsersHUD)
{
    // This call comes before the player below exists. The count of 1 at the end therefore belongs
    // to the second call alone, which passes nil as the user and still adds its mapping.
    Run("input.bindEvent(u, input.kEventTypeOnKeyboardKeyDown, input.kKeyA, input.kCurrentUser, 'Hero')");
    GamePlayer* current = m_game->CreatePlayer(m_game->GetLocalUserID(), Game::kRuntimeObjectIDFlag,
                                               Game::kRuntimeObjectIDFlag);
    ASSERT_NE(current, nullptr);
    // The mapping is stored in the HUD tree, so the tree must exist before the second bindEvent.
    ASSERT_TRUE(current->CreateHUDTree());
    Run("input.bindEvent(nil, input.kEventTypeOnKeyboardKeyDown, input.kKeyA, input.kCurrentUser, 'Hero')");
    EXPECT_EQ(current->GetHUDTree()->GetInputEventMappingCount(), 1u);
    // m_user may have no HUD tree, which counts as zero mappings here.
    EXPECT_EQ(m_user->GetHUDTree() ? m_user->GetHUDTree()->GetInputEventMappingCount() : 0u, 0u);
}

} // namespace
