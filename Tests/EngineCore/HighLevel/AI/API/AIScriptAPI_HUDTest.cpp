#include "EngineCore/HighLevel/AI/API/AIScriptAPI_HUD.h"

#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/HighLevel/HUD/HUDTimer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "HexText.h"
#include "ScriptAPIFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// User 1 (u) runs the model "Hero"; its HUD is m_tree.
class AIScriptAPI_HUDTest : public ScriptAPIFixture::Test
{
protected:
    void SetUp() override
    {
        ScriptAPIFixture::Test::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_HUD::GetInstance()));
        ASSERT_NO_FATAL_FAILURE(OpenWithUser());
        m_tree = m_user->GetHUDTree();
        ASSERT_NE(m_tree, nullptr);
        LogCapture::Clear();
    }

    HUDElement* Component(const char* global)
    {
        lua_State* state = m_host->GetLuaState();
        lua_getglobal(state, global);
        const AIScriptHost::Handle* handle =
            m_host->GetHandle(reinterpret_cast<uintptr_t>(lua_touserdata(state, -1)));
        lua_pop(state, 1);
        return handle ? static_cast<HUDElement*>(handle->pointer) : nullptr;
    }

    HUDTree* m_tree = nullptr;
};

typedef std::vector<std::string> Texts;

TEST_F(AIScriptAPI_HUDTest, ConstantsCarryTheirNumbers)
{
    const struct
    {
        const char* name;
        const char* value;
    } cases[] = {
        {"kComponentTypeContainer", "1"}, {"kComponentTypeCheck", "15"},   {"kOriginBottomRight", "8"},
        {"kEventTypeLooseFocus", "8"},    {"kAddressingModeRepeat", "0"},  {"kFilteringModeNearestNoMipmaps", "3"},
        {"kWaveTypeSinusNoise", "6"},     {"kCommandTypeSendEventToObject", "3"}, {"kCommandTypeFinishAction", "68"},
        {"kInterpolatorTypeSpring6", "13"}, {"kRuntimeValueRegister3", "17"}, {"kUnitTypePixels", "1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Result(std::string("hud.") + c.name), c.value) << c.name;
}

TEST_F(AIScriptAPI_HUDTest, UsersDecideWhichHUDIsBuilt)
{
    GamePlayer* current = NewUser(0, {});
    ASSERT_NE(current, nullptr);
    // No user handle: the game's current user (ID 0) gets the label.
    Run("label = hud.newComponent(nil, hud.kComponentTypeLabel, 'label')");
    EXPECT_EQ(current->GetHUDTree()->GetElementCount(), 1u);
    EXPECT_EQ(m_tree->GetElementCount(), 0u);
    EXPECT_EQ(Result("hud.getComponentType(label)"), "4");

    // "user" rows take no current user; a remote user counts as none.
    EXPECT_EQ(Results("hud.getComponentCount(nil), hud.getComponentCount(u)"), (Texts{"0", "0"}));
    m_user->SetLocal(false);
    EXPECT_EQ(Results("hud.newComponent(u, 1), hud.newAction(u), hud.getComponentCount(u), hud.checkValidity(u)"),
              (Texts{"nil", "nil", "0", "false"}));
    m_user->SetLocal(true);

    // The tag of newAction is read only with exactly two arguments.
    Run("a1 = hud.newAction(u, 'a', 1) a2 = hud.newAction(u, 'a') a3 = hud.newAction(u, 'a')");
    EXPECT_EQ(Results("hud.getActionTag(a1), hud.getActionTag(a2), a3, hud.getActionCount(u)"),
              (Texts{"nil", "a", "nil", "2"}));
    EXPECT_EQ(LogCapture::Warnings(), (Texts{"Could not create action : tag 'a' already in use"}));
    // The tag of newComponent is read from three arguments on; nil is the empty tag.
    Run("c = hud.newComponent(u, 1) e = hud.newComponent(u, 260, nil) t = hud.newTimer(u, 'tick')");
    EXPECT_EQ(Results("hud.getComponentTag(c), hud.getComponentTag(e), hud.getComponentType(e), hud.getTimerTag(t)"),
              (Texts{"nil", "", "4", "tick"}));
    EXPECT_EQ(Results("hud.getAction(u, 'a') ~= nil, hud.getTimer(nil, 'tick'), hud.getComponent(u, '') ~= nil"),
              (Texts{"true", "nil", "true"}));

    // Registry order, an unsigned index: -1 reads as 0, the count is past the end.
    EXPECT_EQ(Results("hud.getComponentCount(u), hud.getTimerCount(u)"), (Texts{"2", "1"}));
    HUDElement* first = m_tree->GetElementAt(0);
    Run("first = hud.getComponentAt(u, -1)");
    EXPECT_EQ(Component("first"), first);
    EXPECT_EQ(Results("hud.getComponentAt(u, 2), hud.getActionAt(u, 1) ~= nil, hud.getTimerAt(u, 1)"),
              (Texts{"nil", "true", "nil"}));
    EXPECT_EQ(Result("hud.checkValidity(u)"), "true");
}

TEST_F(AIScriptAPI_HUDTest, DefaultFontAndShadowColour)
{
    Named<GFXFont>(kResourceTypeFont, "Main");
    EXPECT_EQ(Results("hud.setDefaultFont(u, 'Main'), hud.getDefaultFontName(u)"), (Texts{"true", "Main"}));
    // An unknown font keeps the old one; the empty name clears.
    EXPECT_EQ(Results("hud.setDefaultFont(u, 'Missing'), hud.getDefaultFontName(u)"), (Texts{"false", "Main"}));
    EXPECT_EQ(Results("hud.setDefaultFont(u, ''), hud.getDefaultFontName(u)"), (Texts{"true", ""}));
    // The one row that serves a remote user.
    m_user->SetLocal(false);
    EXPECT_EQ(Result("hud.setDefaultFont(u, 'Main')"), "true");
    EXPECT_EQ(m_tree->GetDefaultFont()->GetName(), String("Main"));
    m_user->SetLocal(true);
    // No user at all (no current user either).
    EXPECT_EQ(Result("hud.setDefaultFont(nil, 'Main')"), "false");

    // Components pack without clamping: alpha 256 spills into blue.
    Run("hud.setDefaultTextShadowColor(u, 255, 0, 0, 256)");
    EXPECT_EQ(Results("hud.getDefaultTextShadowColor(u)"), (Texts{"255", "0", "1", "0"}));
    EXPECT_EQ(Results("hud.getDefaultTextShadowColor(nil)"), (Texts{"0", "0", "0", "0"}));
    // The retired defaults read nothing and return nothing.
    EXPECT_EQ(Results("hud.setDefaultFocusedBorderColor(u, 1, 2, 3, 4)"), Texts{});
}

TEST_F(AIScriptAPI_HUDTest, OffscreenOutputNamesFollowTheirRows)
{
    // A model filed under Common: the component's output is put under the
    // folder, the enabling row takes the name as given.
    End();
    AIModel* filed = NewModel("Common/Panel", {});
    Object* holder = NewObject(2, {filed});
    const String& loadingPath = Kernel::GetInstance()->GetResourceLoadingPath();
    Named<GFXRenderMap>(kResourceTypeRenderMap,
                        std::string(loadingPath.IsEmpty() ? "" : loadingPath.GetBuffer()) + "Common/Map");
    Begin(holder->GetAIController()->GetAIInstanceAt(0));
    SetHandle("u", AIScriptHost::kHandleUser, m_user);
    Run("c = hud.newComponent(u, 1) d = hud.newComponent(u, 1) k = hud.newComponent(u, 4) "
        "hud.setComponentContainer(k, d)");
    EXPECT_EQ(Results("hud.setComponentOffscreenOutput(c, 'Map'), hud.setComponentOffscreenOutput(k, 'Map')"),
              (Texts{"true", "false"}));
    ASSERT_NE(m_tree->GetOutput("Common/Map"), nullptr);
    EXPECT_EQ(Results("hud.enableOffscreenOutput(u, 'Map', false), hud.enableOffscreenOutput(u, 'Common/Map', false)"),
              (Texts{"false", "true"}));
    EXPECT_EQ(m_tree->GetRootCount(), 1u);
    EXPECT_EQ(Result("hud.setComponentOffscreenOutput(c, nil)"), "true");
    EXPECT_EQ(m_tree->GetRootCount(), 2u);
}

TEST_F(AIScriptAPI_HUDTest, PlacementAndHierarchy)
{
    Run("root = hud.newComponent(u, hud.kComponentTypeContainer) box = hud.newComponent(u, 1) "
        "list = hud.newComponent(u, hud.kComponentTypeList) c = hud.newComponent(u, 4) a = hud.newAction(u)");
    const struct
    {
        const char* run;
        const char* expressions;
        Texts expected;
    } cases[] = {
        {"", "hud.setComponentContainer(c, c), hud.setComponentContainer(c, list), hud.setComponentContainer(c, nil)",
         {"false", "false", "false"}},
        {"", "hud.setComponentContainer(c, box), hud.getContainerChildCount(box), hud.getComponentContainer(c) ~= nil",
         {"true", "1", "true"}},
        // A loop is refused by the engine: the container stays where it is.
        {"hud.setComponentContainer(box, root)", "hud.setComponentContainer(root, c), hud.getComponentContainer(root)",
         {"false", "nil"}},
        {"", "hud.setComponentContainer(c, nil), hud.getContainerChildCount(box), hud.getComponentContainer(c)",
         {"true", "0", "nil"}},
        {"hud.setComponentPosition(c, 50, 50)", "hud.getComponentPosition(c)", {"50", "50"}},
        {"", "hud.getComponentPosition(nil)", {"50", "50"}},
        {"hud.setComponentSize(c, 50, 25)", "hud.getComponentSize(c)", {"50", "25"}},
        {"hud.setComponentRotation(c, 720)", "hud.getComponentRotation(c)", {"0"}},
        {"hud.setComponentZOrder(c, -1) hud.setComponentOrigin(c, -3)",
         "hud.getComponentZOrder(c), hud.getComponentOrigin(c)",
         {"255", "0"}},
        {"", "hud.getComponentType(nil), hud.getComponentZOrder(nil), hud.getComponentOrigin(nil)",
         {"nil", "nil", "0"}},
        {"hud.setComponentAspectInvariant(c, true) hud.setComponentIgnoredByMouse(c, 1)",
         "hud.isComponentAspectInvariant(c), hud.isComponentIgnoredByMouse(c), hud.isComponentVisible(c), "
         "hud.isComponentActive(c)",
         {"true", "true", "true", "false"}},
        {"hud.setComponentVisible(c, false) hud.setComponentActive(c, true) hud.setComponentAspectInvariant(c, nil)",
         "hud.isComponentVisible(c), hud.isComponentActive(c), hud.isComponentAspectInvariant(c)",
         {"false", "true", "false"}},
        {"hud.setContainerClipChildren(box, true)",
         "hud.getContainerClipChildren(box), hud.getContainerClipChildren(nil)",
         {"true", "false"}},
        {"", "hud.getComponentScreenSpaceCenter(nil)", {"nil", "nil"}},
        {"", "hud.getContainerChildAt(root, 0) ~= nil, hud.getContainerChildAt(root, 1)", {"true", "nil"}},
    };
    for (const auto& c : cases)
    {
        Run(c.run);
        EXPECT_EQ(Results(c.expressions), c.expected) << c.run << " | " << c.expressions;
    }
    HUDElement* label = Component("c");
    EXPECT_EQ(label->GetPosition(), Vector2(0.0f, 0.0f));
    EXPECT_TRUE(label->HasFlags(HUDElement::kFlagIgnoredByMouse));
    Run("hud.setComponentAdjustedToNearestPixels(c, true)");
    EXPECT_TRUE(label->HasFlags(HUDElement::kFlagPixelAdjusted));
    Run("hud.setComponentRotation(c, -370)");
    EXPECT_NEAR(std::strtof(Result("hud.getComponentRotation(c)").c_str(), nullptr), -10.0f, 1e-3f);

    // Event slots: 1 to 8 only; nil clears.
    HUDAction* action = m_tree->GetActionAt(0);
    Run("hud.addComponentEventHandler(c, 0, a) hud.addComponentEventHandler(c, 9, a)");
    for (uint8_t type = 0; type <= 9; ++type)
        EXPECT_EQ(label->GetEventAction(type), nullptr) << int(type);
    Run("hud.addComponentEventHandler(c, hud.kEventTypeGainFocus, a) hud.addComponentEventHandler(c, 5, a)");
    EXPECT_EQ(label->GetEventAction(7), action);
    Run("hud.addComponentEventHandler(c, hud.kEventTypeGainFocus, nil) hud.removeComponentEventHandler(c, 9)");
    EXPECT_EQ(label->GetEventAction(7), nullptr);
    EXPECT_EQ(label->GetEventAction(5), action);
    Run("hud.removeComponentEventHandler(c, 5)");
    EXPECT_EQ(label->GetEventAction(5), nullptr);

    // Another user's container does not take the component: it would stay a
    // root of its own HUD while drawn in the other.
    SetHandle("other", AIScriptHost::kHandleUser, NewUser(2, {}));
    EXPECT_EQ(Results("hud.setComponentContainer(c, hud.newComponent(other, 1)), hud.getComponentContainer(c)"),
              (Texts{"false", "nil"}));
}

TEST_F(AIScriptAPI_HUDTest, ScreenSpaceCornersInPercent)
{
    m_tree->SetViewport(0.0f, 0.0f, 1.0f, 1.0f);
    Run("c = hud.newComponent(u, 4) hud.setComponentPosition(c, 25, 75) hud.setComponentSize(c, 20, 10) "
        "o = hud.newComponent(u, 4) hud.setComponentSize(o, 10, 10)");
    const std::vector<float> center = Numbers("hud.getComponentScreenSpaceCenter(c)");
    const std::vector<float> topRight = Numbers("hud.getComponentScreenSpaceTopRightCorner(c)");
    const std::vector<float> bottomLeft = Numbers("hud.getComponentScreenSpaceBottomLeftCorner(c)");
    ASSERT_EQ(center.size(), 2u);
    EXPECT_NEAR(center[0], 25.0f, 1e-3f);
    EXPECT_NEAR(center[1], 75.0f, 1e-3f);
    EXPECT_NEAR(topRight[0], 35.0f, 1e-3f);
    EXPECT_NEAR(topRight[1], 80.0f, 1e-3f);
    EXPECT_NEAR(bottomLeft[0], 15.0f, 1e-3f);
    EXPECT_NEAR(bottomLeft[1], 70.0f, 1e-3f);
    // Matching puts o's centre on c's.
    Run("hud.matchComponentScreenSpaceCenter(o, c)");
    const std::vector<float> matched = Numbers("hud.getComponentScreenSpaceCenter(o)");
    ASSERT_EQ(matched.size(), 2u);
    EXPECT_NEAR(matched[0], 25.0f, 1e-3f);
    EXPECT_NEAR(matched[1], 75.0f, 1e-3f);
}

TEST_F(AIScriptAPI_HUDTest, Appearance)
{
    Named<GFXTexture>(kResourceTypeTexture, "Panel");
    Run("c = hud.newComponent(u, 2)");
    const struct
    {
        const char* run;
        const char* expressions;
        Texts expected;
    } cases[] = {
        {"hud.setComponentShapeRoundRectangleCornerRadius(c, 80)", "hud.getComponentShapeRoundRectangleCornerRadius(c)",
         {"50"}},
        {"hud.setComponentShapeRoundRectangleCornerRadius(c, 12.7)",
         "hud.getComponentShapeRoundRectangleCornerRadius(c)",
         {"12"}},
        // Read unsigned: a negative radius is huge, so the greatest.
        {"hud.setComponentShapeRoundRectangleCornerRadius(c, -5)", "hud.getComponentShapeRoundRectangleCornerRadius(c)",
         {"50"}},
        {"hud.setComponentBackgroundColor(c, 255, 128, 0, 255)", "hud.getComponentBackgroundColor(c)",
         {"255", "128", "0", "255"}},
        {"hud.setComponentForegroundColor(c, 1, 2, 3, 4) hud.setComponentBorderColor(c, 5, 6, 7, 8)",
         "joined(hud.getComponentForegroundColor(c)), hud.getComponentBorderColor(c)", {"1,2,3,4", "5", "6", "7", "8"}},
        {"", "hud.getComponentBorderColor(nil)", {"0", "0", "0", "0"}},
        {"hud.setComponentFillMode(c, 2) hud.setComponentBlendMode(c, 257) hud.setComponentShapeType(c, -1)",
         "hud.getComponentFillMode(c), hud.getComponentBlendMode(c), hud.getComponentShapeType(c)", {"2", "1", "255"}},
        {"hud.setComponentShapeEllipseMinAngle(c, 400) hud.setComponentShapeEllipseMaxAngle(c, 90)",
         "hud.getComponentShapeEllipseMinAngle(c), hud.getComponentShapeEllipseMaxAngle(c)", {"400", "90"}},
        {"", "hud.getComponentShapeEllipseMinAngle(nil), hud.getComponentShapeEllipseMaxAngle(nil)", {"0", "360"}},
        {"hud.setComponentBackgroundImageUVOffset(c, 0.25, -2) hud.setComponentBackgroundImageUVScale(c, 3, 4)",
         "joined(hud.getComponentBackgroundImageUVOffset(c)), hud.getComponentBackgroundImageUVScale(c)",
         {"0.25,-2", "3", "4"}},
        {"", "joined(hud.getComponentBackgroundImageUVOffset(nil)), hud.getComponentBackgroundImageUVScale(nil)",
         {"1,1", "1", "1"}},
        {"hud.setComponentBackgroundImageAddressingMode(c, hud.kAddressingModeRepeat, 1) "
         "hud.setComponentBackgroundImageFilteringMode(c, hud.kFilteringModeNearestNoMipmaps)",
         "hud.getComponentBackgroundImageFilteringMode(c), hud.getComponentBackgroundImageAddressingMode(c)",
         {"3", "0", "1"}},
        {"", "hud.getComponentBackgroundImageFilteringMode(nil), hud.getComponentBackgroundImageAddressingMode(nil)",
         {"4", "1", "1"}},
        {"", "hud.setComponentBackgroundImage(c, 'Panel'), hud.getComponentBackgroundImageName(c)", {"true", "Panel"}},
        // nil removes the image.
        {"", "hud.setComponentBackgroundImage(c, nil), hud.getComponentBackgroundImageName(c)", {"true", ""}},
        {"", "hud.setComponentBackgroundImage(nil, 'Panel'), hud.getComponentBackgroundImageName(nil)", {"false", ""}},
        {"", "hud.getComponentOpacity(c), hud.getComponentOpacity(nil)", {"255", "0"}},
    };
    for (const auto& c : cases)
    {
        Run(c.run);
        EXPECT_EQ(Results(c.expressions), c.expected) << c.run << " | " << c.expressions;
    }

    Run("hud.setComponentOpacityWaveModifier(c, hud.kWaveTypeSinus, 0.5, 0.25, 0.1, 2)");
    const HUDElement::WaveModifier* wave = Component("c")->GetOpacityWaveModifier();
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->type, 1u);
    EXPECT_EQ(wave->frequency, 2.0f);

    // Only a script value of 0 drops the focus; 256 stores 0 and keeps it.
    HUDElement* button = Component("c");
    button->SetActive(true);
    button->SetFlag(HUDElement::kFlagFocusable, true);
    ASSERT_TRUE(m_tree->SetFocus(button));
    Run("hud.setComponentOpacity(c, 256)");
    EXPECT_EQ(button->GetOpacity(), 0);
    EXPECT_EQ(m_tree->GetFocusedElement(), button);
    Run("hud.setComponentOpacity(c, 0)");
    EXPECT_EQ(m_tree->GetFocusedElement(), nullptr);
}

TEST_F(AIScriptAPI_HUDTest, CommandBuffersHoldEveryArgumentKind)
{
    Run("a = hud.newAction(u) c = hud.newComponent(u, 4)");
    const HUDAction* action = m_tree->GetActionAt(0);
    const HUDElement* component = Component("c");
    // Before any begin the action is locked: the action says so, once.
    Run("hud.pushActionCommandArgument(a, 1)");
    EXPECT_EQ(LogCapture::Messages(), (Texts{"HUD : Trying to push an argument into a locked action..."}));
    EXPECT_FALSE(action->HasCommands());
    LogCapture::Clear();

    Run("hud.beginActionCommand(a, 263) "
        "hud.pushActionCommandArgument(a, true) hud.pushActionCommandArgument(a, 2.5) "
        "hud.pushActionCommandArgument(a, 'ab') hud.pushActionCommandArgument(a, '') "
        "hud.pushActionCommandArgument(a, c) hud.pushActionCommandArgument(a, o) hud.pushActionCommandArgument(a, u) "
        "hud.pushActionCommandArgument(a, nil) hud.pushActionCommandArgument(a, handle(999)) "
        "hud.pushActionCommandRuntimeArgument(a, hud.kRuntimeValueCallArgument2) "
        "hud.endActionCommand(a)");
    auto pointer = [](uint64_t value) {
        uint8_t bytes[sizeof(void*)];
        const uintptr_t word = static_cast<uintptr_t>(value);
        std::memcpy(bytes, &word, sizeof bytes);
        return "0a" + ToHex(bytes, sizeof bytes);
    };
    const std::string expected = "07"                               // 263's low byte
                                 "0101"                             // true
                                 "0800002040"                       // 2.5f
                                 "0903000000616200"                 // "ab" and its terminator
                                 "090100000000"                     // "" is one terminator
                                 + pointer(reinterpret_cast<uintptr_t>(component)) // a component: its pointer
                                 + pointer(m_object->GetSerialNumber())            // an object: its serial number
                                 + pointer(1)                                     // a user: its ID
                                 + pointer(0) + pointer(0) // nil, a handle that resolves to nothing
                                 + "0b09"                                         // runtime value 9
                                   "ff";
    EXPECT_EQ(ToHex(action->GetCommandBuffer().GetData(), action->GetCommandBuffer().GetSize()), expected);
    // Locked again after the end: refused, reported by the action alone.
    Run("hud.pushActionCommandRuntimeArgument(a, 1)");
    EXPECT_EQ(LogCapture::Messages(), (Texts{"HUD : Trying to push an argument into a locked action..."}));
    EXPECT_EQ(action->GetCommandBuffer().GetSize(), expected.size() / 2);
}

TEST_F(AIScriptAPI_HUDTest, CallingAndControllingActions)
{
    Run("a = hud.newAction(u, 'a') hud.beginActionCommand(a, hud.kCommandTypeSleep) "
        "hud.pushActionCommandArgument(a, 100000) hud.endActionCommand(a)");
    HUDAction* action = m_tree->GetActionAt(0);
    EXPECT_EQ(Result("hud.callAction(u, 'a', 'x', 2, true)"), "true");
    ASSERT_EQ(action->GetCallArgumentCount(), 3);
    EXPECT_STREQ(action->GetSlotString(0), "x");
    EXPECT_EQ(action->GetSlotNumber(1), 2.0f);
    EXPECT_TRUE(action->GetSlotBoolean(2));
    // Running: refused, the slots untouched.
    EXPECT_EQ(Result("hud.callAction(nil, 'a', 9)"), "false");
    EXPECT_EQ(Result("hud.callAction(u, 'a', 9)"), "false");
    EXPECT_EQ(action->GetCallArgumentCount(), 3);
    EXPECT_STREQ(action->GetSlotString(0), "x");
    EXPECT_EQ(Results("hud.isActionRunning(u, 'a'), hud.isActionPaused(u, 'a')"), (Texts{"true", "false"}));
    Run("hud.pauseAction(u, 'a')");
    EXPECT_EQ(Result("hud.isActionPaused(u, 'a')"), "true");
    Run("hud.resumeAction(u, 'a') hud.stopAction(u, 'a')");
    EXPECT_EQ(Results("hud.isActionRunning(u, 'a'), hud.isActionPaused(u, 'a')"), (Texts{"false", "false"}));
    // Not running: pausing changes nothing and says nothing.
    Run("hud.pauseAction(u, 'a')");
    EXPECT_FALSE(action->IsPaused());
    EXPECT_EQ(LogCapture::Warnings(), (Texts{"hud.callAction : action 'a' already running"}));
    LogCapture::Clear();

    // A table takes no slot; the slots of the last call are cleared.
    EXPECT_EQ(Result("hud.callAction(u, 'a', {}, 5)"), "true");
    EXPECT_EQ(action->GetCallArgumentCount(), 1);
    EXPECT_EQ(action->GetSlotNumber(0), 5.0f);
    EXPECT_EQ(action->GetSlotType(1), HUDAction::kValueTypeEmpty);
    Run("hud.stopAllActions(u)");
    // Four slots exist: the rest are dropped, with a warning of their own.
    EXPECT_EQ(Result("hud.callAction(u, 'a', 1, 2, 3, 4, 5, 6)"), "true");
    EXPECT_EQ(action->GetCallArgumentCount(), 4);
    EXPECT_EQ(action->GetSlotNumber(3), 4.0f);
    EXPECT_EQ(LogCapture::Warnings(),
              (Texts{"Unsupported argument type",
                     "hud.callAction : action 'a' takes at most 4 arguments, the others are dropped"}));
    LogCapture::Clear();

    Run("hud.pauseAllActions(u)");
    EXPECT_TRUE(action->IsPaused());
    Run("hud.resumeAllActions(u)");
    EXPECT_FALSE(action->IsPaused());
    Run("hud.finishAllActions(u)");
    EXPECT_FALSE(action->IsRunning());

    // Missing tags: one warning per call, the defaults.
    EXPECT_EQ(Results("hud.callAction(u, 'm'), hud.isActionRunning(u, 'm'), hud.isActionPaused(u, 'm')"),
              (Texts{"false", "false", "false"}));
    Run("hud.stopAction(u, 'm') hud.pauseAction(u, 'm') hud.resumeAction(u, 'm') hud.finishAction(u, 'm')");
    EXPECT_EQ(LogCapture::Warnings(),
              (Texts{"hud.callAction : action 'm' not found", "hud.isActionRunning : action 'm' not found",
                     "hud.isActionPaused : action 'm' not found", "hud.stopAction : action 'm' not found",
                     "hud.pauseAction : action 'm' not found", "hud.resumeAction : action 'm' not found",
                     "hud.finishAction : action 'm' not found"}));
    // Without a user the tests return no value at all, callAction false.
    m_user->SetLocal(false);
    EXPECT_EQ(Results("hud.isActionRunning(u, 'a')"), Texts{});
    EXPECT_EQ(Results("hud.isActionPaused(nil, 'a')"), Texts{});
    EXPECT_EQ(Results("hud.callAction(u, 'a')"), Texts{"false"});
}

TEST_F(AIScriptAPI_HUDTest, TimersAndTheirActions)
{
    Run("t = hud.newTimer(u) a = hud.newAction(u) hud.setTimerOnTickAction(t, a) hud.setTimerTickTime(t, 2.5) "
        "hud.setTimerOnTickAction(t, nil)");
    HUDTimer* timer = m_tree->GetTimerAt(0);
    EXPECT_EQ(timer->GetOnTickAction(), m_tree->GetActionAt(0));
    EXPECT_EQ(timer->GetTickTime(), 2.5f);
    Run("hud.startTimer(t)");
    timer->Update(1.0f);
    // A paused timer resumes where it stopped.
    timer->Pause();
    Run("hud.startTimer(t)");
    EXPECT_TRUE(timer->IsRunning());
    EXPECT_EQ(timer->GetElapsedTime(), 1.0f);
    // A stopped one keeps its time until started again, then counts from 0.
    Run("hud.stopTimer(t)");
    EXPECT_FALSE(timer->IsRunning());
    EXPECT_EQ(timer->GetElapsedTime(), 1.0f);
    Run("hud.startTimer(t)");
    EXPECT_EQ(timer->GetElapsedTime(), 0.0f);
}

TEST_F(AIScriptAPI_HUDTest, DestroyedThingsStopResolvingAtOnce)
{
    // Every handle to a destroyed thing, children and template parts
    // included, stops resolving within the same script call.
    const std::string results = Result(
        "(function() "
        "local box = hud.newComponent(u, 1) local child = hud.newComponent(u, 4) "
        "hud.setComponentContainer(child, box) local again = hud.getContainerChildAt(box, 0) "
        "local a = hud.newAction(u, 'a') local t = hud.newTimer(u, 't') local a2 = hud.getAction(u, 'a') "
        "hud.destroyComponent(box) hud.destroyAction(a) hud.destroyTimer(t) "
        "hud.setComponentPosition(again, 1, 1) hud.beginActionCommand(a2, 4) hud.startTimer(t) "
        "return joined(hud.getComponentType(box), hud.getComponentType(child), hud.getComponentType(again), "
        "hud.getActionTag(a2), hud.getTimerTag(t), hud.getComponentCount(u), hud.getActionCount(u)) end)()");
    EXPECT_EQ(results, "nil,nil,nil,nil,nil,0,0");
    EXPECT_EQ(Result("hud.checkValidity(u)"), "true");
}

TEST_F(AIScriptAPI_HUDTest, TemplateInstancesComeAndGoWithTheirHandles)
{
    HUDTemplate* menu = Named<HUDTemplate>(kResourceTypeHUDTemplate, "Menu");
    ASSERT_NE(menu->AddElementDesc(String("panel"), 1), nullptr);
    HUDTemplate::ElementDesc* label = menu->AddElementDesc(String("label"), 4);
    ASSERT_NE(label, nullptr);
    label->parentTag = String("panel");
    ASSERT_NE(menu->AddActionDesc(String("show")), nullptr);
    EXPECT_EQ(Results("hud.newTemplateInstance(u, 'Menu', 'm'), hud.newTemplateInstance(u, '', 'n'), "
                      "hud.newTemplateInstance(u, 'Missing', 'n'), hud.newTemplateInstance(nil, 'Menu', 'n')"),
              (Texts{"true", "false", "false", "false"}));
    EXPECT_EQ(Results("hud.getComponentCount(u), hud.getActionCount(u)"), (Texts{"2", "1"}));
    // Handles to the instance's parts stop resolving once it is destroyed.
    EXPECT_EQ(Result("(function() local p = hud.getComponent(u, 'm.panel') local l = hud.getComponent(u, 'm.label') "
                     "local s = hud.getAction(u, 'm.show') local before = joined(hud.getContainerChildCount(p), "
                     "hud.getComponentTag(l), hud.getActionTag(s)) hud.destroyTemplateInstance(u, 'm') "
                     "return before .. '|' .. joined(hud.getComponentType(p), hud.getComponentType(l), "
                     "hud.getActionTag(s), hud.getComponentCount(u)) end)()"),
              "1,m.label,m.show|nil,nil,nil,0");
}

TEST_F(AIScriptAPI_HUDTest, InitialAndDefaultClickActions)
{
    Run("a = hud.newAction(u) hud.beginActionCommand(a, hud.kCommandTypeSleep) hud.pushActionCommandArgument(a, 1000) "
        "hud.endActionCommand(a) b = hud.newAction(u)");
    HUDAction* a = m_tree->GetActionAt(0)->HasCommands() ? m_tree->GetActionAt(0) : m_tree->GetActionAt(1);
    HUDAction* b = a == m_tree->GetActionAt(0) ? m_tree->GetActionAt(1) : m_tree->GetActionAt(0);
    Run("hud.setInitialAction(u, nil) hud.setInitialAction(u, b)");
    EXPECT_EQ(m_tree->GetRunningActionCount(), 0u) << "nothing to start";
    Run("hud.setInitialAction(u, a)");
    EXPECT_TRUE(a->IsRunning());
    // The deprecated default click rows keep their action when given none.
    Run("hud.setDefaultOnClickAction(u, a) hud.setDefaultOnClickedAction(u, b) "
        "hud.setDefaultOnClickAction(u, nil) hud.setDefaultOnKeyUpAction(u, b)");
    EXPECT_EQ(m_tree->GetDefaultOnClickAction(), a);
    EXPECT_EQ(m_tree->GetDefaultOnClickedAction(), b);
}

} // namespace
