/*
 * Drives the HUD script package from Lua and checks both the values a script gets back and the C++
 * HUD tree behind them. SetUp registers the package, opens the host with user 1 and keeps that
 * user's tree in m_tree. The tests build components, actions and timers as Lua globals with Run,
 * read them with Result, Results or Numbers, and reach the engine object behind a global through
 * Pointer or Component. Many tests are tables whose rows share these globals and run in order, so
 * a row can depend on an earlier one. Commands recorded in an action need a tree update to run,
 * and events sent to a model are looked for after a further Frame.
 */
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_HUD.h"

#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDSoundPlayer.h"
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/HighLevel/HUD/HUDTimer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/Kernel/INPDevice.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"
#include "HUDSoundRecorder.h"
#include "HexText.h"
#include "ScriptAPIFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// User 1 (u) runs the model "Hero"; its HUD is m_tree.
class AIScriptAPI_HUDTest : public ScriptAPIFixture::Test
{
protected:
    // Registers the package before the state is opened, takes the user's tree and defines the Lua
    // helper rounded, which the tests use for values that pass through a float.
    void SetUp() override
    {
        ScriptAPIFixture::Test::SetUp();
        // A failed ASSERT in the base SetUp leaves that function alone, so without this test the
        // lines below would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_HUD::GetInstance()));
        ASSERT_NO_FATAL_FAILURE(OpenWithUser());
        m_tree = m_user->GetHUDTree();
        ASSERT_NE(m_tree, nullptr);
        // Percent read back through a float: numbers rounded to 4 decimals.
        Run("function rounded(...) local t = {...} for i = 1, select('#', ...) do "
            "if type(t[i]) == 'number' then t[i] = math.floor(t[i] * 10000 + 0.5) / 10000 end end "
            "return unpack(t, 1, select('#', ...)) end");
        // Tests compare the whole list of captured messages, so whatever was logged during set-up
        // has to be gone before they start.
        LogCapture::Clear();
    }

    // What the handle in a Lua global stands for; null when it resolves to nothing.
    void* Pointer(const char* global)
    {
        // The global holds the handle number in the form of a pointer. It is read from the Lua
        // stack, cast back to an integer and looked up in the host, and the stack is left as it
        // was found.
        lua_State* state = m_host->GetLuaState();
        lua_getglobal(state, global);
        const AIScriptHost::Handle* handle =
            m_host->GetHandle(reinterpret_cast<uintptr_t>(lua_touserdata(state, -1)));
        lua_pop(state, 1);
        return handle ? handle->pointer : nullptr;
    }
    // The cast is unchecked, so the global has to hold a component. A handle that no longer
    // resolves gives null, which lets a test ask whether a component is gone.
    HUDElement* Component(const char* global) { return static_cast<HUDElement*>(Pointer(global)); }

    // Borrowed from m_user and not deleted here. Tests that create further users reach those trees
    // through the user in question.
    HUDTree* m_tree = nullptr;
};

// One text for each returned value, in order. An empty list means that a call returned nothing,
// while a list with "nil" means that it returned one nil.
typedef std::vector<std::string> Texts;

// Samples constants from several families by the number a script sees. Other tests here write some
// of these numbers as literals, such as 1 for a container and 4 for a label, so renumbering the
// component types would break them too.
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
    // The constant is read as a field of the hud table and compared as text; the name is added to
    // the message so that a failure says which one is off.
    for (const auto& c : cases)
        EXPECT_EQ(Result(std::string("hud.") + c.name), c.value) << c.name;
}

// Works with two users: user 1 behind u, and user 0, which becomes the current user once it is
// created. Counting the elements in both trees shows which of them a call without a user handle
// has reached.
TEST_F(AIScriptAPI_HUDTest, UsersDecideWhichHUDIsBuilt)
{
    GamePlayer* current = NewUser(0, {});
    ASSERT_NE(current, nullptr);
    // No user handle: the game's current user (ID 0) gets the label.
    Run("label = hud.newComponent(nil, hud.kComponentTypeLabel, 'label')");
    // The label must be in user 0's tree and not in user 1's. The next count through nil then
    // reads 0 although user 0 has one component, which shows that this function does not fall back
    // to the current user.
    EXPECT_EQ(current->GetHUDTree()->GetElementCount(), 1u);
    EXPECT_EQ(m_tree->GetElementCount(), 0u);
    EXPECT_EQ(Result("hud.getComponentType(label)"), "4");

    // "user" rows take no current user; a remote user counts as none.
    EXPECT_EQ(Results("hud.getComponentCount(nil), hud.getComponentCount(u)"), (Texts{"0", "0"}));
    // User 1 is made remote for one group of calls. Creating gives nil, counting gives 0 and the
    // validity check fails. The flag is put back because the rest of the test goes on building in
    // the same tree.
    m_user->SetLocal(false);
    EXPECT_EQ(Results("hud.newComponent(u, 1), hud.newAction(u), hud.getComponentCount(u), hud.checkValidity(u)"),
              (Texts{"nil", "nil", "0", "false"}));
    m_user->SetLocal(true);

    // The tag of newAction is read only with exactly two arguments.
    Run("a1 = hud.newAction(u, 'a', 1) a2 = hud.newAction(u, 'a') a3 = hud.newAction(u, 'a')");
    // a1 was made with three arguments, so its 'a' was not read as a tag. That leaves the tag free
    // for a2, while a3 asks for it again and gets nil. Two actions remain.
    EXPECT_EQ(Results("hud.getActionTag(a1), hud.getActionTag(a2), a3, hud.getActionCount(u)"),
              (Texts{"nil", "a", "nil", "2"}));
    // The one refused duplicate must give exactly one warning; the failed calls for the remote
    // user above gave none.
    EXPECT_EQ(LogCapture::Warnings(), (Texts{"Could not create action : tag 'a' already in use"}));
    // The tag of newComponent is read from three arguments on; nil is the empty tag.
    Run("c = hud.newComponent(u, 1) e = hud.newComponent(u, 260, nil) t = hud.newTimer(u, 'tick')");
    // The component type keeps its low byte: 260 - 256 = 4, a label. c was created without a tag
    // argument and reads nil, whereas the explicit nil of e reads as an empty text.
    EXPECT_EQ(Results("hud.getComponentTag(c), hud.getComponentTag(e), hud.getComponentType(e), hud.getTimerTag(t)"),
              (Texts{"nil", "", "4", "tick"}));
    // The empty tag is a real tag, so a lookup with '' finds e.
    EXPECT_EQ(Results("hud.getAction(u, 'a') ~= nil, hud.getTimer(nil, 'tick'), hud.getComponent(u, '') ~= nil"),
              (Texts{"true", "nil", "true"}));

    // Registry order, an unsigned index: -1 reads as 0, the count is past the end.
    EXPECT_EQ(Results("hud.getComponentCount(u), hud.getTimerCount(u)"), (Texts{"2", "1"}));
    // Taken from the tree itself, so that the script's answer for index -1 can be compared with
    // the element at index 0.
    HUDElement* first = m_tree->GetElementAt(0);
    Run("first = hud.getComponentAt(u, -1)");
    EXPECT_EQ(Component("first"), first);
    EXPECT_EQ(Results("hud.getComponentAt(u, 2), hud.getActionAt(u, 1) ~= nil, hud.getTimerAt(u, 1)"),
              (Texts{"nil", "true", "nil"}));
    EXPECT_EQ(Result("hud.checkValidity(u)"), "true");
}

// Walks the default font through set, failed set and clear, and then checks how a colour is packed
// from four numbers and unpacked again.
TEST_F(AIScriptAPI_HUDTest, DefaultFontAndShadowColour)
{
    // The font has to exist under this name before a script can select it.
    Named<GFXFont>(kResourceTypeFont, "Main");
    EXPECT_EQ(Results("hud.setDefaultFont(u, 'Main'), hud.getDefaultFontName(u)"), (Texts{"true", "Main"}));
    // An unknown font keeps the old one; the empty name clears.
    EXPECT_EQ(Results("hud.setDefaultFont(u, 'Missing'), hud.getDefaultFontName(u)"), (Texts{"false", "Main"}));
    EXPECT_EQ(Results("hud.setDefaultFont(u, ''), hud.getDefaultFontName(u)"), (Texts{"true", ""}));
    // The one row that serves a remote user.
    m_user->SetLocal(false);
    // Sets the font again after the clear above, this time for a user marked as remote. The result
    // is read from the tree, so that the check does not depend on a getter serving remote users.
    EXPECT_EQ(Result("hud.setDefaultFont(u, 'Main')"), "true");
    EXPECT_EQ(m_tree->GetDefaultFont()->GetName(), String("Main"));
    m_user->SetLocal(true);
    // No user at all (no current user either).
    EXPECT_EQ(Result("hud.setDefaultFont(nil, 'Main')"), "false");

    // Components pack without clamping: alpha 256 spills into blue.
    Run("hud.setDefaultTextShadowColor(u, 255, 0, 0, 256)");
    // 256 is 0x100: its low byte leaves alpha at 0 and its ninth bit lands as 1 in blue, the
    // channel above. So 255, 0, 0, 256 reads back as 255, 0, 1, 0.
    EXPECT_EQ(Results("hud.getDefaultTextShadowColor(u)"), (Texts{"255", "0", "1", "0"}));
    EXPECT_EQ(Results("hud.getDefaultTextShadowColor(nil)"), (Texts{"0", "0", "0", "0"}));
    // The retired defaults let their arguments go and return nothing; missing
    // or wrong-kind arguments raise no error.
    EXPECT_EQ(Results("hud.setDefaultFocusedBorderColor(u, 1, 2, 3, 4)"), Texts{});
    EXPECT_EQ(Results("hud.setDefaultClickedBackgroundColor({}, 'red', {}, nil, u)"), Texts{});
    EXPECT_EQ(Results("hud.setDefaultHilightedForegroundColor()"), Texts{});
}

// Needs a script that runs inside a model with a folder in its name, so the test replaces the
// instance that the fixture began with one of its own.
TEST_F(AIScriptAPI_HUDTest, OffscreenOutputNamesFollowTheirRows)
{
    // A model filed under Common: the component's output is put under the
    // folder, the enabling row takes the name as given.
    End();
    AIModel* filed = NewModel("Common/Panel", {});
    Object* holder = NewObject(2, {filed});
    // The render map is filed under the resource loading path followed by Common/Map. An empty
    // path adds nothing in front.
    const String& loadingPath = Kernel::GetInstance()->GetResourceLoadingPath();
    Named<GFXRenderMap>(kResourceTypeRenderMap,
                        std::string(loadingPath.IsEmpty() ? "" : loadingPath.GetBuffer()) + "Common/Map");
    Begin(holder->GetAIController()->GetAIInstanceAt(0));
    // u is published again after Begin, because the calls below name the user through it.
    SetHandle("u", AIScriptHost::kHandleUser, m_user);
    Run("c = hud.newComponent(u, 1) d = hud.newComponent(u, 1) k = hud.newComponent(u, 4) "
        "hud.setComponentContainer(k, d)");
    // c is a root component and gets the output. k was put into d just before, and the same
    // request is refused for it.
    EXPECT_EQ(Results("hud.setComponentOffscreenOutput(c, 'Map'), hud.setComponentOffscreenOutput(k, 'Map')"),
              (Texts{"true", "false"}));
    // The script said only 'Map'; the tree knows the output under the name with the folder in
    // front.
    ASSERT_NE(m_tree->GetOutput("Common/Map"), nullptr);
    EXPECT_EQ(Results("hud.enableOffscreenOutput(u, 'Map', false), hud.enableOffscreenOutput(u, 'Common/Map', false)"),
              (Texts{"false", "true"}));
    // c has moved from the roots to the output and k is a child of d, so d is the one root left.
    // Clearing the output with nil makes c a root again, hence 2 further down.
    EXPECT_EQ(m_tree->GetRootCount(), 1u);
    EXPECT_EQ(Result("hud.setComponentOffscreenOutput(c, nil)"), "true");
    EXPECT_EQ(m_tree->GetRootCount(), 2u);
}

// Covers containers, position, size, rotation, order and flags in one table, then event slots and
// containers of another user. The globals are two containers, root and box, a list, a label c and
// an action a.
TEST_F(AIScriptAPI_HUDTest, PlacementAndHierarchy)
{
    Run("root = hud.newComponent(u, hud.kComponentTypeContainer) box = hud.newComponent(u, 1) "
        "list = hud.newComponent(u, hud.kComponentTypeList) c = hud.newComponent(u, 4) a = hud.newAction(u)");
    // Expressions in a row are evaluated from left to right, so a later one sees what an earlier
    // one did. Taking c out of its container with nil answers false while it has none and true
    // once it is in box. Bytes show in the results: a z order of -1 reads 255. An unknown origin
    // such as -3 falls back to 0, and a rotation of 720 reads 0.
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
    // The run text changes the state and the expressions read it. An empty run text is a valid
    // chunk that does nothing.
    for (const auto& c : cases)
    {
        Run(c.run);
        EXPECT_EQ(Results(c.expressions), c.expected) << c.run << " | " << c.expressions;
    }
    HUDElement* label = Component("c");
    // Scripts place components in percent while the engine counts from -1 to 1, so the 50, 50 set
    // in the table is the middle, stored as 0, 0.
    EXPECT_EQ(label->GetPosition(), Vector2(0.0f, 0.0f));
    // The table set this flag with the number 1 instead of true, and it must have reached the
    // element.
    EXPECT_TRUE(label->HasFlags(HUDElement::kFlagIgnoredByMouse));
    Run("hud.setComponentAdjustedToNearestPixels(c, true)");
    EXPECT_TRUE(label->HasFlags(HUDElement::kFlagPixelAdjusted));
    Run("hud.setComponentRotation(c, -370)");
    // The angle is brought within one turn and keeps its sign: -370 reads about -10, not 350. The
    // text is parsed and compared with a tolerance because the value passes through floats.
    EXPECT_NEAR(std::strtof(Result("hud.getComponentRotation(c)").c_str(), nullptr), -10.0f, 1e-3f);

    // Event slots: 1 to 8 only; nil clears.
    HUDAction* action = m_tree->GetActionAt(0);
    Run("hud.addComponentEventHandler(c, 0, a) hud.addComponentEventHandler(c, 9, a)");
    // Runs from 0 to 9, one past the valid slots on either side, so the reader is also asked for
    // the two types that the setter has just refused.
    for (uint8_t type = 0; type <= 9; ++type)
        EXPECT_EQ(label->GetEventAction(type), nullptr) << int(type);
    // The same action goes into two slots, so that clearing the focus slot, number 7, can be shown
    // to leave slot 5 alone.
    Run("hud.addComponentEventHandler(c, hud.kEventTypeGainFocus, a) hud.addComponentEventHandler(c, 5, a)");
    EXPECT_EQ(label->GetEventAction(7), action);
    // Two ways to empty a slot meet here: adding nil to slot 7 clears it, and removing slot 9 is
    // out of range and must not disturb the others.
    Run("hud.addComponentEventHandler(c, hud.kEventTypeGainFocus, nil) hud.removeComponentEventHandler(c, 9)");
    EXPECT_EQ(label->GetEventAction(7), nullptr);
    EXPECT_EQ(label->GetEventAction(5), action);
    Run("hud.removeComponentEventHandler(c, 5)");
    EXPECT_EQ(label->GetEventAction(5), nullptr);

    // Another user's container does not take the component: it would stay a
    // root of its own HUD while drawn in the other.
    SetHandle("other", AIScriptHost::kHandleUser, NewUser(2, {}));
    // The inner call creates a container in user 2's tree and hands it straight on. c must refuse
    // it and still have no container afterwards.
    EXPECT_EQ(Results("hud.setComponentContainer(c, hud.newComponent(other, 1)), hud.getComponentContainer(c)"),
              (Texts{"false", "nil"}));
}

// Positions are given and read in percent of the screen, with y growing upwards, so the top right
// corner has the larger numbers.
TEST_F(AIScriptAPI_HUDTest, ScreenSpaceCornersInPercent)
{
    // A fixed viewport, so that the expected percentages do not depend on the fixture's window.
    m_tree->SetViewport(0.0f, 0.0f, 1.0f, 1.0f);
    // c is centred on 25, 75 and measures 20 by 10, so its edges lie 10 to the sides and 5 above
    // and below: the top right corner is 35, 80 and the bottom left 15, 70.
    Run("c = hud.newComponent(u, 4) hud.setComponentPosition(c, 25, 75) hud.setComponentSize(c, 20, 10) "
        "o = hud.newComponent(u, 4) hud.setComponentSize(o, 10, 10)");
    const std::vector<float> center = Numbers("hud.getComponentScreenSpaceCenter(c)");
    const std::vector<float> topRight = Numbers("hud.getComponentScreenSpaceTopRightCorner(c)");
    const std::vector<float> bottomLeft = Numbers("hud.getComponentScreenSpaceBottomLeftCorner(c)");
    // Checked with ASSERT, since the next lines index into the vector.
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

// Sets each visual property of one button and reads it back, with the answers for a nil component
// in between. Wave modifier and focus follow the table because they are checked on the element and
// the tree.
TEST_F(AIScriptAPI_HUDTest, Appearance)
{
    Named<GFXTexture>(kResourceTypeTexture, "Panel");
    Run("c = hud.newComponent(u, 2)");
    // Numbers are narrowed in different ways. The corner radius is cut to a whole number and
    // capped at 50, a blend mode of 257 keeps its low byte 1, a shape type of -1 becomes 255, and
    // ellipse angles are kept as given, so 400 stays 400. A nil component reads fixed defaults
    // that are not always 0, such as 360 for the greatest angle and 1 for both UV scales.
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
    // Only the first and the last argument are compared: the wave type, which is 1 for
    // kWaveTypeSinus, and the frequency, 2.
    const HUDElement::WaveModifier* wave = Component("c")->GetOpacityWaveModifier();
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->type, 1u);
    EXPECT_EQ(wave->frequency, 2.0f);

    // Only a script value of 0 drops the focus; 256 stores 0 and keeps it.
    HUDElement* button = Component("c");
    // The button is made active and focusable before it asks for the focus. SetFocus is asserted,
    // because the checks below would prove nothing if the button had never held it.
    button->SetActive(true);
    button->SetFlag(HUDElement::kFlagFocusable, true);
    ASSERT_TRUE(m_tree->SetFocus(button));
    Run("hud.setComponentOpacity(c, 256)");
    EXPECT_EQ(button->GetOpacity(), 0);
    EXPECT_EQ(m_tree->GetFocusedElement(), button);
    // The stored opacity is 0 already from the 256 above. That the focus goes now shows that the
    // setter looks at the number the script passed and not at the stored byte.
    Run("hud.setComponentOpacity(c, 0)");
    EXPECT_EQ(m_tree->GetFocusedElement(), nullptr);
}

// A corner radius set as a whole percent read back a hair off it (30 as
// 29.999998), so that a script's "== 30" failed. Every whole percent the
// setter keeps, and the clamp's 50, read back exactly, compared in Lua.
TEST_F(AIScriptAPI_HUDTest, CornerRadiusReadsBackTheWholePercentSet)
{
    // off gathers one entry for each radius that misses, such as ' 30 reads 29.999998', so a
    // failure names all wrong values at once. The inputs 51 to 60 have to read 50.
    Run("c = hud.newComponent(u, 2) off = '' "
        "for i = 0, 60 do "
        "  hud.setComponentShapeRoundRectangleCornerRadius(c, i) "
        "  local r = hud.getComponentShapeRoundRectangleCornerRadius(c) "
        "  if r ~= math.min(i, 50) then off = off .. ' ' .. i .. ' reads ' .. tostring(r) end "
        "end");
    EXPECT_EQ(Result("off"), "");
}

// The local user (id 0) pushed as a handle was stored as 0, which the
// action read as no user: "Could not send message to ai", the event lost.
// Hosting or joining then changes the user's ID: an action built before
// kept the old ID and lost every event sent with it from then on.
TEST_F(AIScriptAPI_HUDTest, ActionsSendEventsToTheUserNumberedZeroAndToObjects)
{
    // User 0 gets the model too, because an event can only show in the trace if its target runs
    // "Hero".
    GamePlayer* local = NewUser(0, {m_model});
    ASSERT_NE(local, nullptr);
    SetHandle("u0", AIScriptHost::kHandleUser, local);
    // Each command takes its target first, then the model's name, the event's name and the event's
    // arguments. The first goes to user 0 with 7, the second to the object o with 8, and the third
    // has nil as its target and must reach nobody.
    Run("a = hud.newAction(u, 'Send') "
        "hud.beginActionCommand(a, hud.kCommandTypeSendEventToUser) hud.pushActionCommandArgument(a, u0) "
        "hud.pushActionCommandArgument(a, 'Hero') hud.pushActionCommandArgument(a, 'onEvent') "
        "hud.pushActionCommandArgument(a, 7) hud.endActionCommand(a) "
        "hud.beginActionCommand(a, hud.kCommandTypeSendEventToObject) hud.pushActionCommandArgument(a, o) "
        "hud.pushActionCommandArgument(a, 'Hero') hud.pushActionCommandArgument(a, 'onEvent') "
        "hud.pushActionCommandArgument(a, 8) hud.endActionCommand(a) "
        "hud.beginActionCommand(a, hud.kCommandTypeSendEventToUser) hud.pushActionCommandArgument(a, nil) "
        "hud.pushActionCommandArgument(a, 'Hero') hud.pushActionCommandArgument(a, 'onEvent') "
        "hud.endActionCommand(a) "
        "hud.callAction(u, 'Send')");
    // The update runs the commands of the called action and Frame gives the events their turn, so
    // the trace is read after both.
    m_tree->Update(0.1f);
    Frame(0.0f);
    EXPECT_EQ(Trace(), "onEvent;[7]onEvent;[8]");
    // None stays none.
    EXPECT_EQ(LogCapture::Texts('W'), Texts{"Could not send message to ai : \"Hero\""});

    LogCapture::Clear();
    // The action is not rebuilt after the change. It stores the user's serial number and not the
    // ID, so it must still find the same user under the new ID 5, and both trace and warning must
    // repeat.
    ASSERT_TRUE(m_game->ChangeUserID(0, 5));
    Run("hud.callAction(u, 'Send')");
    m_tree->Update(0.1f);
    Frame(0.0f);
    EXPECT_EQ(Trace(), "onEvent;[7]onEvent;[8]");
    EXPECT_EQ(LogCapture::Texts('W'), Texts{"Could not send message to ai : \"Hero\""});
}

// Users and objects were stored as bare numbers of one kind, so a user whose
// id equals an object's serial number stood for that object and the other
// way round: an event meant for one reached the other.
TEST_F(AIScriptAPI_HUDTest, AUserNeverStandsForTheObjectOfItsNumberNorTheOtherWayRound)
{
    // The object's serial number serves as the ID of a user, which gives one number that stands
    // for two different things.
    const uint32_t serial = m_object->GetSerialNumber();
    // If user 1 happens to have that number already, it is the twin; otherwise a new user is
    // created with it. Either way the twin runs "Hero" and could receive a misdirected event.
    GamePlayer* twin = serial == m_user->GetID() ? m_user : NewUser(serial, {m_model});
    ASSERT_NE(twin, nullptr);
    SetHandle("twin", AIScriptHost::kHandleUser, twin);
    // The first command names a user where an object is wanted, and the second an object where a
    // user is wanted. The third is a correct one to the twin, with the number 3 and the twin
    // itself as event arguments.
    Run("a = hud.newAction(u, 'Send') "
        "hud.beginActionCommand(a, hud.kCommandTypeSendEventToObject) hud.pushActionCommandArgument(a, twin) "
        "hud.pushActionCommandArgument(a, 'Hero') hud.pushActionCommandArgument(a, 'onEvent') "
        "hud.pushActionCommandArgument(a, 1) hud.endActionCommand(a) "
        "hud.beginActionCommand(a, hud.kCommandTypeSendEventToUser) hud.pushActionCommandArgument(a, o) "
        "hud.pushActionCommandArgument(a, 'Hero') hud.pushActionCommandArgument(a, 'onEvent') "
        "hud.pushActionCommandArgument(a, 2) hud.endActionCommand(a) "
        "hud.beginActionCommand(a, hud.kCommandTypeSendEventToUser) hud.pushActionCommandArgument(a, twin) "
        "hud.pushActionCommandArgument(a, 'Hero') hud.pushActionCommandArgument(a, 'onEvent') "
        "hud.pushActionCommandArgument(a, 3) hud.pushActionCommandArgument(a, twin) hud.endActionCommand(a) "
        "hud.callAction(u, 'Send')");
    // The commands run in the update and the events are looked for after the frame, as in the test
    // before.
    m_tree->Update(0.1f);
    Frame(0.0f);
    // Only the user's own event arrives, and a user as an event argument is
    // no object.
    EXPECT_EQ(Trace(), "onEvent;[3][nil]");
    // One warning for each of the two mismatched commands; the third one gives none.
    EXPECT_EQ(LogCapture::Texts('W'),
              (Texts{"Could not send message to ai : \"Hero\"", "Could not send message to ai : \"Hero\""}));
}

// Compares the recorded bytes of one command with a text of hex digits built by hand. This fixes
// the layout of a command buffer: the command's byte, then for each argument a byte for its kind
// and the value, then a closing byte.
TEST_F(AIScriptAPI_HUDTest, CommandBuffersHoldEveryArgumentKind)
{
    Run("a = hud.newAction(u) c = hud.newComponent(u, 4)");
    const HUDAction* action = m_tree->GetActionAt(0);
    const HUDElement* component = Component("c");
    // Before any begin the action is locked: the action says so, once.
    Run("hud.pushActionCommandArgument(a, 1)");
    EXPECT_EQ(LogCapture::Messages(), (Texts{"HUD : Trying to push an argument into a locked action..."}));
    // The refused push must not have left a byte in the buffer, or the comparison further down
    // would start with it.
    EXPECT_FALSE(action->HasCommands());
    LogCapture::Clear();

    // Pushes one argument of each kind in a fixed order, and the expected text below lists them in
    // that same order. Changing one means changing the other.
    Run("hud.beginActionCommand(a, 263) "
        "hud.pushActionCommandArgument(a, true) hud.pushActionCommandArgument(a, 2.5) "
        "hud.pushActionCommandArgument(a, 'ab') hud.pushActionCommandArgument(a, '') "
        "hud.pushActionCommandArgument(a, c) hud.pushActionCommandArgument(a, o) hud.pushActionCommandArgument(a, u) "
        "hud.pushActionCommandArgument(a, nil) hud.pushActionCommandArgument(a, handle(999)) "
        "hud.pushActionCommandRuntimeArgument(a, hud.kRuntimeValueCallArgument2) "
        "hud.endActionCommand(a)");
    // Builds the text for a pointer-sized argument. The word is copied byte by byte from memory,
    // so that the expected digits follow the width and byte order of the machine the test runs on.
    auto pointer = [](uint64_t value) {
        uint8_t bytes[sizeof(void*)];
        const uintptr_t word = static_cast<uintptr_t>(value);
        std::memcpy(bytes, &word, sizeof bytes);
        return "0a" + ToHex(bytes, sizeof bytes);
    };
    // A text argument stores its length with the terminator counted, so "ab" has length 3 and the
    // empty text length 1. Users and objects are not stored as pointers but as marked serial
    // numbers, which is why an action can outlive a change of ID and why the two kinds do not mix.
    // The nil and the dead handle both become a null word.
    const std::string expected = "07"                               // 263's low byte
                                 "0101"                             // true
                                 "0800002040"                       // 2.5f
                                 "0903000000616200"                 // "ab" and its terminator
                                 "090100000000"                     // "" is one terminator
                                 + pointer(reinterpret_cast<uintptr_t>(component)) // a component: its pointer
                                 + pointer(reinterpret_cast<uintptr_t>(           // an object: its serial number
                                       HUDAction::MakeStoredReference(HUDAction::kStoredObject, m_object->GetSerialNumber())))
                                 + pointer(reinterpret_cast<uintptr_t>( // a user: its serial number
                                       HUDAction::MakeStoredReference(HUDAction::kStoredUser, m_user->GetSerialNumber())))
                                 + pointer(0) + pointer(0) // nil, a handle that resolves to nothing
                                 + "0b09"                                         // runtime value 9
                                   "ff";
    // Buffer and expectation are compared as hex text, so that a failure shows the first differing
    // byte in readable form.
    EXPECT_EQ(ToHex(action->GetCommandBuffer().GetData(), action->GetCommandBuffer().GetSize()), expected);
    // Locked again after the end: refused, reported by the action alone.
    Run("hud.pushActionCommandRuntimeArgument(a, 1)");
    EXPECT_EQ(LogCapture::Messages(), (Texts{"HUD : Trying to push an argument into a locked action..."}));
    // Two hex digits stand for one byte, so half the text's length is the size the buffer must
    // still have.
    EXPECT_EQ(action->GetCommandBuffer().GetSize(), expected.size() / 2);
}

// A script's colour commands read each channel as a byte: 256 lost its
// ninth bit, which the direct setters spill into the channel above.
TEST_F(AIScriptAPI_HUDTest, ActionColorCommandsSpillAsTheDirectSettersDo)
{
    // One action records three colour commands, each with the component and the channels 255, 0, 0
    // and 256. The loops run in Lua, and the constants are the command numbers for background,
    // foreground and border.
    Run("a = hud.newAction(u, 'k') c = hud.newComponent(u, 4) "
        "for _, k in ipairs({hud.kCommandTypeSetBackgroundColor, hud.kCommandTypeSetForegroundColor, "
        "hud.kCommandTypeSetBorderColor}) do hud.beginActionCommand(a, k) hud.pushActionCommandArgument(a, c) "
        "for _, v in ipairs({255, 0, 0, 256}) do hud.pushActionCommandArgument(a, v) end "
        "hud.endActionCommand(a) end");
    EXPECT_EQ(Result("hud.callAction(u, 'k')"), "true");
    // callAction has only started the action; its commands are carried out in this update, and the
    // colours can be read afterwards.
    m_tree->Update(0.1f);
    // All three getters must show the 256 spilled into blue: alpha reads 0 and blue reads 1.
    for (const char* color : {"Background", "Foreground", "Border"})
        EXPECT_EQ(Results(std::string("hud.getComponent") + color + "Color(c)"), (Texts{"255", "0", "1", "0"})) << color;
    // The same numbers through the direct setter, so that the two ways are held to one result.
    Run("hud.setComponentBorderColor(c, 255, 0, 0, 256)");
    EXPECT_EQ(Results("hud.getComponentBorderColor(c)"), (Texts{"255", "0", "1", "0"})) << "the direct setter";
}

// Covers starting an action with arguments, the refusal while it runs, pausing, resuming,
// stopping, finishing, unknown tags and a missing user, together with the warnings that belong to
// each.
TEST_F(AIScriptAPI_HUDTest, CallingAndControllingActions)
{
    // The long sleep keeps the action running until a later line stops it. Without a command there
    // would be nothing to run and the running state could not be tested.
    Run("a = hud.newAction(u, 'a') hud.beginActionCommand(a, hud.kCommandTypeSleep) "
        "hud.pushActionCommandArgument(a, 100000) hud.endActionCommand(a)");
    HUDAction* action = m_tree->GetActionAt(0);
    EXPECT_EQ(Result("hud.callAction(u, 'a', 'x', 2, true)"), "true");
    // What follows the tag goes into the action's slots in order: the text to slot 0, the number
    // to slot 1 and the boolean to slot 2. The count is asserted before the slots are read.
    ASSERT_EQ(action->GetCallArgumentCount(), 3);
    EXPECT_STREQ(action->GetSlotString(0), "x");
    EXPECT_EQ(action->GetSlotNumber(1), 2.0f);
    EXPECT_TRUE(action->GetSlotBoolean(2));
    // Running: refused, the slots untouched.
    EXPECT_EQ(Result("hud.callAction(nil, 'a', 9)"), "false");
    EXPECT_EQ(Result("hud.callAction(u, 'a', 9)"), "false");
    // Still 3 arguments and the first one still "x": the refused call with 9 must not have
    // overwritten the slots of the run in progress.
    EXPECT_EQ(action->GetCallArgumentCount(), 3);
    EXPECT_STREQ(action->GetSlotString(0), "x");
    EXPECT_EQ(Results("hud.isActionRunning(u, 'a'), hud.isActionPaused(u, 'a')"), (Texts{"true", "false"}));
    Run("hud.pauseAction(u, 'a')");
    EXPECT_EQ(Result("hud.isActionPaused(u, 'a')"), "true");
    Run("hud.resumeAction(u, 'a') hud.stopAction(u, 'a')");
    // Stopping leaves the action neither running nor paused, so the pause below meets an action at
    // rest.
    EXPECT_EQ(Results("hud.isActionRunning(u, 'a'), hud.isActionPaused(u, 'a')"), (Texts{"false", "false"}));
    // Not running: pausing changes nothing and says nothing.
    Run("hud.pauseAction(u, 'a')");
    EXPECT_FALSE(action->IsPaused());
    // One warning in all: the call for u found the action running. The call without a user
    // answered false silently, and pausing the stopped action was silent too.
    EXPECT_EQ(LogCapture::Warnings(), (Texts{"hud.callAction : action 'a' already running"}));
    LogCapture::Clear();

    // A table takes no slot; the slots of the last call are cleared.
    EXPECT_EQ(Result("hud.callAction(u, 'a', {}, 5)"), "true");
    // The table was skipped and 5 moved up into slot 0, so one argument is counted. Slot 1 held
    // the number 2 from the first call and has to be empty now.
    EXPECT_EQ(action->GetCallArgumentCount(), 1);
    EXPECT_EQ(action->GetSlotNumber(0), 5.0f);
    EXPECT_EQ(action->GetSlotType(1), HUDAction::kValueTypeEmpty);
    // The action has to be at rest here, because a running one would refuse the next call.
    Run("hud.stopAllActions(u)");
    // Four slots exist: the rest are dropped, with a warning of their own.
    EXPECT_EQ(Result("hud.callAction(u, 'a', 1, 2, 3, 4, 5, 6)"), "true");
    // Of the six numbers the first four are kept, so the last slot holds 4.
    EXPECT_EQ(action->GetCallArgumentCount(), 4);
    EXPECT_EQ(action->GetSlotNumber(3), 4.0f);
    // The first warning comes from the table in the call before, the second from the six
    // arguments, since the log was last cleared before both calls.
    EXPECT_EQ(LogCapture::Warnings(),
              (Texts{"Unsupported argument type",
                     "hud.callAction : action 'a' takes at most 4 arguments, the others are dropped"}));
    LogCapture::Clear();

    Run("hud.pauseAllActions(u)");
    EXPECT_TRUE(action->IsPaused());
    Run("hud.resumeAllActions(u)");
    EXPECT_FALSE(action->IsPaused());
    Run("hud.finishAllActions(u)");
    // Finishing ends the run although most of the sleep is still to come.
    EXPECT_FALSE(action->IsRunning());

    // Missing tags: one warning per call, the defaults.
    EXPECT_EQ(Results("hud.callAction(u, 'm'), hud.isActionRunning(u, 'm'), hud.isActionPaused(u, 'm')"),
              (Texts{"false", "false", "false"}));
    // None of these finds the tag 'm'. Each warning below starts with the name of the script
    // function that was called, so the list also fixes the order of the calls.
    Run("hud.stopAction(u, 'm') hud.pauseAction(u, 'm') hud.resumeAction(u, 'm') hud.finishAction(u, 'm')");
    EXPECT_EQ(LogCapture::Warnings(),
              (Texts{"hud.callAction : action 'm' not found", "hud.isActionRunning : action 'm' not found",
                     "hud.isActionPaused : action 'm' not found", "hud.stopAction : action 'm' not found",
                     "hud.pauseAction : action 'm' not found", "hud.resumeAction : action 'm' not found",
                     "hud.finishAction : action 'm' not found"}));
    // Without a user the tests return no value at all, callAction false.
    m_user->SetLocal(false);
    // No value at all, where a stopped action would have given false. A script that stores the
    // answer in a variable gets nil in this case.
    EXPECT_EQ(Results("hud.isActionRunning(u, 'a')"), Texts{});
    EXPECT_EQ(Results("hud.isActionPaused(nil, 'a')"), Texts{});
    EXPECT_EQ(Results("hud.callAction(u, 'a')"), Texts{"false"});
}

// Sets a timer up from the script and then mixes script calls with direct calls on the timer,
// since time only passes when Update is called.
TEST_F(AIScriptAPI_HUDTest, TimersAndTheirActions)
{
    // The last call passes nil as the tick action. It must leave the stored action in place,
    // unlike the component event handlers, where nil clears the slot.
    Run("t = hud.newTimer(u) a = hud.newAction(u) hud.setTimerOnTickAction(t, a) hud.setTimerTickTime(t, 2.5) "
        "hud.setTimerOnTickAction(t, nil)");
    HUDTimer* timer = m_tree->GetTimerAt(0);
    EXPECT_EQ(timer->GetOnTickAction(), m_tree->GetActionAt(0));
    EXPECT_EQ(timer->GetTickTime(), 2.5f);
    Run("hud.startTimer(t)");
    // One second of a tick time of 2.5, so the timer is under way but has not reached its first
    // tick.
    timer->Update(1.0f);
    // A paused timer resumes where it stopped.
    timer->Pause();
    Run("hud.startTimer(t)");
    EXPECT_TRUE(timer->IsRunning());
    // Starting after a pause must keep the second that has passed. The same call after a stop sets
    // it back to 0, as the last line of the test shows.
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
    // The first three are the box, its child and a second handle to that child; the child went
    // with its container. The calls on the dead handles in between have to do nothing, and both
    // counts are back to 0.
    EXPECT_EQ(results, "nil,nil,nil,nil,nil,0,0");
    // Destroying things in the middle of a script must leave the tree in a state that passes its
    // own check.
    EXPECT_EQ(Result("hud.checkValidity(u)"), "true");
}

// Builds a small template in C++, creates an instance of it from a script and follows the
// instance's parts until they are destroyed.
TEST_F(AIScriptAPI_HUDTest, TemplateInstancesComeAndGoWithTheirHandles)
{
    // The template holds a container "panel", a label and an action. The two elements are given by
    // their type numbers, 1 and 4.
    HUDTemplate* menu = Named<HUDTemplate>(kResourceTypeHUDTemplate, "Menu");
    ASSERT_NE(menu->AddElementDesc(String("panel"), 1), nullptr);
    HUDTemplate::ElementDesc* label = menu->AddElementDesc(String("label"), 4);
    ASSERT_NE(label, nullptr);
    // Names the parent by tag, so that an instance puts its label into its own panel. The child
    // count of 1 read below depends on this line.
    label->parentTag = String("panel");
    ASSERT_NE(menu->AddActionDesc(String("show")), nullptr);
    // Only the first call has a user, a known template and a tag. The others fail on an empty
    // template name, an unknown one and a missing user.
    EXPECT_EQ(Results("hud.newTemplateInstance(u, 'Menu', 'm'), hud.newTemplateInstance(u, '', 'n'), "
                      "hud.newTemplateInstance(u, 'Missing', 'n'), hud.newTemplateInstance(nil, 'Menu', 'n')"),
              (Texts{"true", "false", "false", "false"}));
    // Two components and one action, all from the one instance that was created; the failed calls
    // left nothing behind. The parts carry the instance's tag in front of their own, as in
    // m.panel.
    EXPECT_EQ(Results("hud.getComponentCount(u), hud.getActionCount(u)"), (Texts{"2", "1"}));
    // Handles to the instance's parts stop resolving once it is destroyed.
    EXPECT_EQ(Result("(function() local p = hud.getComponent(u, 'm.panel') local l = hud.getComponent(u, 'm.label') "
                     "local s = hud.getAction(u, 'm.show') local before = joined(hud.getContainerChildCount(p), "
                     "hud.getComponentTag(l), hud.getActionTag(s)) hud.destroyTemplateInstance(u, 'm') "
                     "return before .. '|' .. joined(hud.getComponentType(p), hud.getComponentType(l), "
                     "hud.getActionTag(s), hud.getComponentCount(u)) end)()"),
              "1,m.label,m.show|nil,nil,nil,0");
}

// An initial action is started when it is set, provided it has commands. The default click actions
// are only stored, so the test compares pointers for them.
TEST_F(AIScriptAPI_HUDTest, InitialAndDefaultClickActions)
{
    // a has a sleep to run and b is left empty.
    Run("a = hud.newAction(u) hud.beginActionCommand(a, hud.kCommandTypeSleep) hud.pushActionCommandArgument(a, 1000) "
        "hud.endActionCommand(a) b = hud.newAction(u)");
    // The test does not rely on the order in which the tree lists its actions; it tells a from b
    // by asking which one has commands.
    HUDAction* a = m_tree->GetActionAt(0)->HasCommands() ? m_tree->GetActionAt(0) : m_tree->GetActionAt(1);
    HUDAction* b = a == m_tree->GetActionAt(0) ? m_tree->GetActionAt(1) : m_tree->GetActionAt(0);
    Run("hud.setInitialAction(u, nil) hud.setInitialAction(u, b)");
    EXPECT_EQ(m_tree->GetRunningActionCount(), 0u) << "nothing to start";
    Run("hud.setInitialAction(u, a)");
    // Setting a as the initial action starts it at once, without a tree update in between.
    EXPECT_TRUE(a->IsRunning());
    // The deprecated default click rows keep their action when given none.
    Run("hud.setDefaultOnClickAction(u, a) hud.setDefaultOnClickedAction(u, b) "
        "hud.setDefaultOnClickAction(u, nil) hud.setDefaultOnKeyUpAction(u, b)");
    // The nil left a in place, and the key-up row with b changed neither of the two click actions.
    EXPECT_EQ(m_tree->GetDefaultOnClickAction(), a);
    EXPECT_EQ(m_tree->GetDefaultOnClickedAction(), b);
}

// The text family: every property of every kind, set on a component of
// another kind (none tests it) and read back; a bad handle reads the
// defaults; a change makes the layout stale, the same value again does not.
TEST_F(AIScriptAPI_HUDTest, TheTextFamilyIsOneTableOverFourKinds)
{
    // The last row of the family selects this font by name, so it has to exist before the loop
    // starts.
    Named<GFXFont>(kResourceTypeFont, "Main");
    // The names are spliced into the script functions' names; the numbers in the array below are
    // the component types in the same order.
    const char* const kinds[] = {"Label", "Edit", "Check", "Button"};
    const int kindNumbers[] = {4, 6, 15, 2};
    const struct
    {
        const char* property; // set<Kind><property> and get<Kind><property>
        const char* getter;   // when the getter's name differs
        // The text of the arguments after the component, pasted into the call as it stands. It can
        // hold two values, as for alignment and display range.
        const char* value;
        // Empty for a setter that returns nothing; the font setter is the one in the table that
        // answers true.
        Texts setResults;
        Texts read;
        // What the getter gives for a nil component. This need not be 0: the display range reads
        // up to 65535.
        Texts byDefault;
        // False for the font, whose setter leaves the layout valid even when the font changes.
        bool marksLayout;
        int kindCount; // the display range exists for labels and edits only
    } family[] = {
        {"Text", nullptr, "'OK'", {}, {"OK"}, {""}, true, 4},
        {"TextHeight", nullptr, "5", {}, {"5"}, {"0"}, true, 4},
        {"TextLetterSpacing", nullptr, "7", {}, {"7"}, {"0"}, true, 4},
        {"TextLineSpacing", nullptr, "12", {}, {"12"}, {"0"}, true, 4},
        {"TextAlignment", nullptr, "hud.kAlignRight, hud.kAlignTop", {}, {"2", "4"}, {"0", "0"}, true, 4},
        {"TextCase", nullptr, "hud.kCaseFixed", {}, {"1"}, {"0"}, true, 4},
        {"TextEncoding", nullptr, "hud.kEncodingUTF8", {}, {"1"}, {"0"}, true, 4},
        {"TextDirection", nullptr, "hud.kDirectionRightToLeft", {}, {"1"}, {"0"}, true, 4},
        // 16 bits: 70000 keeps 4464.
        {"TextDisplayRange", nullptr, "0, 70000", {}, {"0", "4464"}, {"0", "65535"}, true, 2},
        {"Font", "FontName", "'Main'", {"true"}, {"Main"}, {""}, false, 4},
    };
    for (int k = 0; k < 4; ++k)
    {
        // The functions of one kind are used on a component of the next: label functions on an
        // edit, edit functions on a check, check functions on a button and button functions on a
        // label.
        const std::string kind = kinds[k];
        // A component of the next kind in the list.
        Run("c = hud.newComponent(u, " + std::to_string(kindNumbers[(k + 1) % 4]) + ")");
        HUDElement* element = Component("c");
        for (const auto& m : family)
        {
            // Display ranges exist for the first two kinds in the list, so checks and buttons skip
            // that row.
            if (k >= m.kindCount)
                continue;
            const std::string set = "hud.set" + kind + m.property + "(c, " + m.value + ")";
            const std::string get = "hud.get" + kind + (m.getter ? m.getter : m.property);
            // Marked valid just before the set, so that a stale layout afterwards can only come
            // from this call.
            element->SetLayoutValid();
            EXPECT_EQ(Results(set), m.setResults) << set;
            // Percent values are stored as fractions in floats, so they are rounded to 4 decimals
            // before they are compared as text.
            EXPECT_EQ(Results("rounded(" + get + "(c))"), m.read) << get;
            EXPECT_EQ(Results(get + "(nil)"), m.byDefault) << get;
            EXPECT_EQ(element->IsLayoutValid(), !m.marksLayout) << set;
            // The second round sets the value that is already stored, and the layout has to stay
            // valid.
            element->SetLayoutValid();
            Run(set);
            EXPECT_TRUE(element->IsLayoutValid()) << "the same again: " << set;
        }
        EXPECT_EQ(element->GetText(), String("OK")) << kind;
        // A script's height of 5 is a percentage and is stored as 0.05.
        EXPECT_FLOAT_EQ(element->GetTextHeight(), 0.05f) << kind;
        // One function under each kind's name (and the list's).
        EXPECT_EQ(Results("hud.is" + kind + "TextAntialiasingEnabled(c)"), Texts{"false"});
        // Switched on through the kind's own name and read through the list's name, which shows
        // that both reach the same state of the element.
        Run("hud.enable" + kind + "TextAntialiasing(c, true)");
        EXPECT_EQ(Results("hud.isListTextAntialiasingEnabled(c), hud.get" + kind + "TextTotalLineCount(c)"),
                  (Texts{"true", "0"}));
    }

    // Unsigned bytes: -1 reads as 0. The empty font name clears and succeeds.
    Run("l = hud.newComponent(u, hud.kComponentTypeLabel) hud.setLabelTextAlignment(l, -1, 0)");
    EXPECT_EQ(Results("hud.getLabelTextAlignment(l)"), (Texts{"0", "0"}));
    // The unknown font answers false and leaves Main in place.
    EXPECT_EQ(Results("hud.setLabelFont(l, 'Main'), hud.setLabelFont(l, 'Missing'), hud.getLabelFontName(l)"),
              (Texts{"true", "false", "Main"}));
    EXPECT_EQ(Results("hud.setLabelFont(l, ''), hud.getLabelFontName(l), hud.getLabelTextTotalLineCount(l)"),
              (Texts{"true", "", "0"}));
    // Texts compare by length and bytes, zero bytes included.
    Run("hud.setLabelText(l, 'a\\0b') hud.setLabelText(l, 'a\\0c')");
    // The doubled backslash hands Lua its own escape, which puts a zero byte into the text. A
    // comparison that stopped at that byte would take 'a\0b' and 'a\0c' for equal and keep the
    // first one.
    EXPECT_EQ(Results("hud.getLabelText(l) == 'a\\0c', #hud.getLabelText(l)"), (Texts{"true", "3"}));
    EXPECT_EQ(Results("hud.setButtonFont(nil, ''), hud.getCheckTextTotalLineCount(nil), "
                      "hud.isEditTextAntialiasingEnabled(nil)"),
              (Texts{"false", "0", "false"}));
}

// The registry: the hud entries as built, their shared bindings and the texts
// that differ from their neighbours'.
TEST_F(AIScriptAPI_HUDTest, TheRegistryListsEveryEntryWithItsTexts)
{
    const AIScriptAPI_HUD& hud = AIScriptAPI_HUD::GetInstance();
    // The number of entries is fixed here and in the counts of distinct functions below. Adding or
    // removing a script function or a constant means changing these figures with it.
    ASSERT_EQ(hud.GetFunctionCount(), 365u);
    EXPECT_EQ(hud.GetConstantCount(), 181u);
    // byName finds an entry by its script name. names counts under how many script names each C
    // function is registered.
    std::map<std::string, const ScriptAPIFunction*> byName;
    std::map<lua_CFunction, int> names;
    uint32_t empty = 0;
    for (uint32_t i = 0; i < hud.GetFunctionCount(); ++i)
    {
        const ScriptAPIFunction* f = hud.GetFunctionAt(i);
        if (!f->name)
        {
            // Nameless entries are counted and left out of both maps; the count has to be 0.
            ++empty;
            continue;
        }
        byName[f->name] = f;
        ++names[f->function];
    }
    EXPECT_EQ(empty, 0u);
    EXPECT_EQ(byName.count("setMovieClip"), 1u);
    // 365 names lead to 345 functions. The five shared functions take 2, 4, 5, 5 and 9 names, 25
    // together, which is 20 more than the 5 functions themselves, and 345 + 20 = 365.
    EXPECT_EQ(names.size(), 345u);
    std::multiset<int> shared;
    for (const auto& n : names)
        if (n.second > 1)
            shared.insert(n.second);
    EXPECT_EQ(shared, (std::multiset<int>{2, 4, 5, 5, 9}));
    // Antialiasing and line counts are one function under several names, whereas the text setters
    // of label and button are separate functions.
    EXPECT_EQ(byName["enableListTextAntialiasing"]->function, byName["enableLabelTextAntialiasing"]->function);
    EXPECT_EQ(byName["getButtonTextTotalLineCount"]->function, byName["getEditTextTotalLineCount"]->function);
    EXPECT_NE(byName["setLabelText"]->function, byName["setButtonText"]->function);

    // A sample of rows whose texts are easily confused, such as nHeight for edits and nTextHeight
    // for checks. The texts are compared letter by letter.
    const struct
    {
        const char* name;
        const char* returns;
        const char* arguments;
        uint32_t flags;
    } rows[] = {
        {"setEditTextHeight", "", "hComponent, nHeight", 0},
        {"setCheckTextHeight", "", "hComponent, nTextHeight", 0},
        {"getButtonTextAlignment", "kHAlignment, kVAlignment", "hComponent", 0},
        {"getEditTextDisplayRange", "nRangeMin, nRangeMax", "hComponent", 0},
        {"setCheckFont", "bOK", "hComponent, sFontName", 0},
        {"isListTextAntialiasingEnabled", "bEnabled", "hComponent", 0},
        {"getLabelTextTotalLineCount", "nCount", "hComponent", 0},
        {"setLabelIcon", "bOK", "hComponent, sIconName", 1},
        {"setCheckIcons", "bOK", "hComponent, sCheckedIconName, sUncheckedIconName", 0},
        {"getListItemChildAt", "", "hComponent, nItem, nColumn", 1},
        {"removeListColumnAt", "", "hComponent, nColumn", 1},
        {"setListColumnTextAlignmentAt", "", "hComponent, nColumn, kHAlignment, kVAlignment", 0},
        {"getListSelectedItemAt", "nItem", "hComponent, nIndex", 0},
        {"setListItemsBackgroundImage", "", "hComponent, sImage", 0},
        {"getListItemsForegroundColorSelected", "nRed, nGreen, nBlue, nAlpha", "hComponent", 0},
        {"setListTextFont", "bOK", "hComponent, sFont", 0},
        {"setListIconsHeight", "", "hComponent, nHeight", 1},
        {"setListScrollBarArrowImages", "bOK", "hComponent, sTop, sBottom", 0},
        {"killFocus", "bOK", "hUser", 0},
        {"getComponentAtPoint", "hComponent", "hUser, nPointX, nPointY", 0},
        {"playSound", "", "hUser, nSoundIndex, nVolume, bLoop, nFadeTime = 0", 0},
        {"stopAllSounds", "", "hUser, nFadeTime = 0", 0},
        {"getSoundPlaybackProgress", "nProgress", "hUser, nSoundIndex", 0},
        {"getSoundName", "sName", "hUser, nSoundIndex", 0},
        {"setMovieOnStopAction", "", "hComponent, hAction", 1},
        {"setMovieTransparentColor", "", "hComponent, nRed, nGreen, nBlue, nTolerance", 0},
        {"setRenderMap", "", "hComponent, sRenderMap", 0},
        {"getPixelMap", "hPixelMap", "hComponent", 0},
        {"getSliderRange", "nRangeMin, nRangeMax", "hComponent", 0},
        {"setSliderOnChangedAction", "", "hComponent, hAction", 0},
    };
    for (const auto& row : rows)
    {
        // Looking up an unknown name in the map gives a null pointer, which the ASSERT turns into
        // a readable failure before the entry is used.
        const ScriptAPIFunction* f = byName[row.name];
        ASSERT_NE(f, nullptr) << row.name;
        EXPECT_STREQ(f->returns, row.returns) << row.name;
        EXPECT_STREQ(f->arguments, row.arguments) << row.name;
        EXPECT_STREQ(f->remark, "") << row.name;
        EXPECT_EQ(f->flags, row.flags) << row.name;
    }
}

// Checks text editing, the shared secure and checked bit, icons and the two action slots that
// edits, checks and buttons have in common.
TEST_F(AIScriptAPI_HUDTest, EditsChecksButtonsAndIcons)
{
    Named<GFXTexture>(kResourceTypeTexture, "On");
    Named<GFXTexture>(kResourceTypeTexture, "Off");
    // Two actions are needed, so that the slots can be told apart when one setter overwrites what
    // another one stored.
    Run("e = hud.newComponent(u, hud.kComponentTypeEdit) l = hud.newComponent(u, hud.kComponentTypeLabel) "
        "b = hud.newComponent(u, hud.kComponentTypeButton) a = hud.newAction(u) z = hud.newAction(u)");
    // The rows build on each other. The limit of 3 leaves the stored 'abcdef' alone, setting the
    // same text again returns early, and 'xyzabc' is then cut to 'xyz' with the cursor at its end.
    // A limit of 65537 keeps 16 bits and reads 1. The two-byte letter is split from the digit 1 in
    // the source because the hex escape would otherwise swallow the digit.
    const struct
    {
        const char* run;
        const char* expressions;
        Texts expected;
    } cases[] = {
        // é (two bytes) then 1: the cursor counts characters.
        {"hud.setEditTextEncoding(e, hud.kEncodingUTF8) hud.setEditText(e, '\xC3\xA9"
         "1') hud.setEditCursorPosition(e, 1)",
         "hud.getEditCursorPosition(e), hud.getEditTextAfterCursor(e), hud.getEditTextBeforeCursor(e)",
         {"1", "1", "\xC3\xA9"}},
        {"hud.setEditCursorPosition(e, 99)", "hud.getEditCursorPosition(e), hud.getEditTextAfterCursor(e)", {"2", ""}},
        // The maximum length cuts later texts only; an equal text changes nothing.
        {"hud.setEditTextEncoding(e, 0) hud.setEditText(e, 'abcdef') hud.setEditTextMaxLength(e, 3)",
         "hud.getEditText(e), hud.getEditTextMaxLength(e)",
         {"abcdef", "3"}},
        {"hud.setEditText(e, 'abcdef')", "hud.getEditText(e)", {"abcdef"}},
        {"hud.setEditText(e, 'xyzabc')", "hud.getEditText(e), hud.getEditCursorPosition(e)", {"xyz", "3"}},
        {"hud.setEditTextMaxLength(e, 65537)",
         "hud.getEditTextMaxLength(e), hud.getEditTextMaxLength(nil)",
         {"1", "0"}},
        // Cursor functions test the kind: a label has none.
        {"hud.setLabelText(l, 'abc') hud.setEditCursorPosition(l, 3)",
         "hud.getEditCursorPosition(l), hud.getEditTextBeforeCursor(l), hud.getEditTextAfterCursor(l)",
         {"0", "", ""}},
        // Secure and checked are one bit.
        {"hud.setCheckState(l, true)",
         "hud.isEditSecure(l), hud.getCheckState(l), hud.isEditSecure(nil)",
         {"true", "true", "false"}},
        {"hud.setEditSecure(l, false)", "hud.getCheckState(l), hud.getCheckState(nil)", {"false", "false"}},
        {"", "hud.setCheckIcons(l, 'On', 'Off'), hud.setCheckIcons(nil, 'On', 'Off')", {"true", "false"}},
        // Clearing does not count as success.
        {"",
         "hud.setCheckIcons(l, '', nil), hud.setLabelIcon(l, 'On'), hud.setLabelIcon(nil, '')",
         {"false", "true", "false"}},
        // Both action slots are shared across kinds; nil keeps the stored one.
        {"hud.setButtonOnClickedAction(b, a) hud.setButtonOnClickAction(b, z) hud.setButtonOnClickAction(b, nil)",
         "hud.getButtonOnClickedAction(b) ~= nil, hud.getButtonOnClickAction(b) ~= nil, "
         "hud.getButtonOnClickAction(nil)",
         {"true", "true", "nil"}},
        {"hud.setCheckOnUncheckedAction(b, z) hud.setEditOnChangedAction(l, a)",
         "hud.getButtonOnClickAction(l), hud.getButtonOnClickedAction(l) ~= nil",
         {"nil", "true"}},
    };
    for (const auto& c : cases)
    {
        Run(c.run);
        EXPECT_EQ(Results(c.expressions), c.expected) << c.run << " | " << c.expressions;
    }
    HUDElement* label = Component("l");
    HUDElement* button = Component("b");
    // The unchecked action took the button's on-clicked slot.
    EXPECT_EQ(button->GetKindAction(2), static_cast<HUDAction*>(Pointer("z")));
    // Slot 1 got z from the on-click setter, and the nil that followed kept it. Slot 2 first held
    // a and was then overwritten through the check's setter.
    EXPECT_EQ(button->GetKindAction(1), static_cast<HUDAction*>(Pointer("z")));
    EXPECT_EQ(label->GetKindAction(2), static_cast<HUDAction*>(Pointer("a")));
    // One name set, the other cleared: true. The checked icon is the label icon.
    Run("hud.setCheckIcons(l, 'On', 'Off')");
    // One icon set is enough for true. In the table, the call that cleared both answered false.
    EXPECT_EQ(Result("hud.setCheckIcons(l, 'On', nil)"), "true");
    ASSERT_NE(label->GetIcon(), nullptr);
    EXPECT_EQ(label->GetIcon()->GetName(), String("On"));
    EXPECT_EQ(label->GetSecondIcon(), nullptr);

    // Secure marks the layout, the same again does not.
    label->SetLayoutValid();
    // The table left the secure bit off, so this sets the value that is already there; the call
    // after it is the one that changes something.
    Run("hud.setEditSecure(l, false)");
    EXPECT_TRUE(label->IsLayoutValid());
    Run("hud.setEditSecure(l, true)");
    EXPECT_FALSE(label->IsLayoutValid());
}

// Works on one list with four rows, row0 to row3, and a label k that serves as the child of a
// cell. Rows, cells, columns and selection are changed step by step in one table.
TEST_F(AIScriptAPI_HUDTest, ListRowsCellsColumnsAndSelection)
{
    Named<GFXTexture>(kResourceTypeTexture, "Star");
    Run("l = hud.newComponent(u, hud.kComponentTypeList) k = hud.newComponent(u, 4) a = hud.newAction(u) "
        "for i = 0, 3 do hud.addListItem(l, 'row' .. i) end");
    // Indices are read unsigned, so -1 means row or column 0, except in the selection, where -1
    // selects nothing. After row0 is gone and row4 is added, the list holds row1 to row4.
    // Selecting 3 and then 1 reads back as 1 and 3, because the selection is listed in row order.
    // A width read past the last column is 0, and setting one there changes nothing.
    const struct
    {
        const char* run;
        const char* expressions;
        Texts expected;
    } cases[] = {
        {"", "hud.getListItemCount(l), hud.addListItem(nil, 'x'), hud.getListItemCount(nil)", {"4", "nil", "0"}},
        // -1 selects nothing, but removes row 0 (read unsigned).
        {"hud.selectListItemAt(l, -1, true)",
         "hud.getListSelectedItemCount(l), hud.getListSelectedItemAt(l, 0)",
         {"0", "-1"}},
        {"hud.removeListItemAt(l, -1)", "hud.getListItemCount(l), hud.getListItemTextAt(l, 0, 0)", {"3", "row1"}},
        {"hud.addListItem(l, 'row4')", "hud.getListItemCount(l), hud.getListSelectedItemAt(nil, 0)", {"4", "0"}},
        // A text at column 3 of a one-cell row makes four cells, the middle ones empty.
        {"hud.setListItemTextAt(l, 0, 3, 'x')",
         "hud.getListItemTextAt(l, 0, 3), hud.getListItemTextAt(l, 0, 2), hud.getListItemTextAt(l, 0, 4), "
         "hud.getListItemTextAt(l, 9, 0)",
         {"x", "", "", ""}},
        {"",
         "hud.setListItemIconAt(l, 1, 2, 'Star'), hud.getListItemIconAt(l, 1, 2), hud.getListItemIconAt(l, 1, 1)",
         {"true", "Star", ""}},
        {"",
         "hud.setListItemIconAt(l, 1, 2, ''), hud.getListItemIconAt(l, 1, 2), hud.setListItemIconAt(l, 9, 0, 'Star'), "
         "hud.setListItemIconAt(nil, 0, 0, 'Star')",
         {"false", "", "false", "false"}},
        {"", "hud.setListItemChildAt(l, 2, 1, k), hud.getListItemChildAt(l, 2, 1)", {"true"}},
        // The list itself never goes into one of its cells.
        {"",
         "hud.setListItemChildAt(l, 2, 0, l), hud.setListItemChildAt(l, 2, 1, nil), hud.setListItemChildAt(l, 9, 0, k)",
         {"false", "true", "false"}},
        // A list starts with one column.
        {"",
         "hud.getListColumnCount(l), hud.addListColumn(l), hud.addListColumn(l), hud.addListColumn(nil)",
         {"1", "1", "2", "4294967296"}},
        {"hud.setListColumnWidthAt(l, 1, 40) hud.setListColumnWidthAt(l, 5, 40)",
         "rounded(hud.getListColumnWidthAt(l, 0), hud.getListColumnWidthAt(l, 1), hud.getListColumnWidthAt(l, 3), "
         "hud.getListColumnWidthAt(l, -1), hud.getListColumnWidthAt(nil, 0))",
         {"100", "40", "0", "100", "0"}},
        {"hud.removeListColumnAt(l, 0) hud.removeListColumnAt(nil, 0)", "hud.getListColumnCount(l)", {"3"}},
        // Multiple selection in row order; disabling a selected row deselects it.
        {"hud.selectListItemAt(l, 3, true) hud.selectListItemAt(l, 1, true)",
         "hud.getListSelectedItemCount(l), hud.getListSelectedItemAt(l, 0), hud.getListSelectedItemAt(l, 1), "
         "hud.getListSelectedItemAt(l, 2)",
         {"2", "1", "3", "-1"}},
        {"hud.enableListItemSelectionAt(l, 3, false)", "hud.getListSelectedItemCount(l)", {"1"}},
        {"hud.enableListSingleSelection(l, true) hud.enableListItemSelectionAt(l, 3, true) "
         "hud.selectListAllItems(l, true)",
         "hud.getListSelectedItemCount(l), hud.getListSelectedItemAt(l, 0)",
         {"1", "3"}},
        // Toggling off refuses to deselect the single selection.
        {"hud.enableListSingleSelectionToggling(l, false) hud.selectListItemAt(l, 3, false)",
         "hud.getListSelectedItemCount(l)",
         {"1"}},
        {"hud.enableListSingleSelectionToggling(l, true) hud.enableListSelection(l, false)",
         "hud.getListSelectedItemCount(l)",
         {"0"}},
        {"hud.removeListAllItems(l)", "hud.getListItemCount(l), hud.getListItemTextAt(l, 0, 0)", {"0", ""}},
    };
    // The order of the rows must not be changed: selection, columns and cell contents all carry
    // over to the rows that follow.
    for (const auto& c : cases)
    {
        Run(c.run);
        EXPECT_EQ(Results(c.expressions), c.expected) << c.run << " | " << c.expressions;
    }
    EXPECT_EQ(LogCapture::Texts('E'), Texts{"TODO"});
    HUDElement* list = Component("l");
    // The vertical alignment keeps its low byte: 260 - 256 = 4. Column 7 does not exist, so the
    // second call must leave the list as it is.
    Run("hud.setListColumnTextAlignmentAt(l, 1, hud.kAlignRight, 260) hud.setListColumnTextAlignmentAt(l, 7, 1, 1)");
    EXPECT_EQ(list->GetListColumnAt(1).hAlignment, 2);
    EXPECT_EQ(list->GetListColumnAt(1).vAlignment, 4);
    // nil clears the selection-changed action.
    Run("hud.setListOnSelectionChangedAction(l, a)");
    // The handler sits in kind slot 1. Here nil clears it, while the button's on-click setter
    // keeps its action when it is given nil.
    EXPECT_EQ(list->GetKindAction(1), static_cast<HUDAction*>(Pointer("a")));
    Run("hud.setListOnSelectionChangedAction(l, nil)");
    EXPECT_EQ(list->GetKindAction(1), nullptr);
}

// Columns come from scripts as any number: a cell past the bound changes
// nothing, and the last 32-bit column no longer wraps the count to 0.
TEST_F(AIScriptAPI_HUDTest, HugeColumnsChangeNothing)
{
    // A list with a single one-cell row, and a label that must never end up in one of the cells
    // tried below.
    Run("l = hud.newComponent(u, hud.kComponentTypeList) k = hud.newComponent(u, 4) hud.addListItem(l, 'a')");
    // The values are the greatest 32-bit number, a large one that still fits, one beyond any
    // integer type, and 4096, the first column that is refused.
    for (const char* column : {"4294967295", "4e9", "1e300", "4096"})
    {
        const std::string c = column;
        EXPECT_EQ(Results("hud.setListItemIconAt(l, 0, " + c + ", 'x'), hud.setListItemChildAt(l, 0, " + c + ", k)"),
                  (Texts{"false", "false"}))
            << column;
        Run("hud.setListItemTextAt(l, 0, " + c + ", 'x')");
        // The far column reads empty, and so does column 1: the refused set has not stored its
        // text anywhere near.
        EXPECT_EQ(Results("hud.getListItemTextAt(l, 0, " + c + "), hud.getListItemTextAt(l, 0, 1)"), (Texts{"", ""}));
    }
    // None of the refused calls may have taken k into the list.
    EXPECT_EQ(Result("hud.getComponentContainer(k)"), "nil");
    // Column 4095 is the last one that works, so a row can have 4096 cells.
    Run("hud.setListItemTextAt(l, 0, 4095, 'last')");
    EXPECT_EQ(Result("hud.getListItemTextAt(l, 0, 4095)"), "last");
}

// Checks the list's look and its scrolling in one table, then reads on the elements themselves
// what has no script getter in the table.
TEST_F(AIScriptAPI_HUDTest, ListAppearanceAndScrolling)
{
    Named<GFXTexture>(kResourceTypeTexture, "Bar");
    Named<GFXFont>(kResourceTypeFont, "Main");
    // Four rows of 50 percent each do not fit into the list together, so there is something to
    // scroll. k is a label used to try the list's text setters on another kind.
    Run("l = hud.newComponent(u, hud.kComponentTypeList) for i = 1, 4 do hud.addListItem(l, 'r') end "
        "hud.setListItemsHeight(l, 50) k = hud.newComponent(u, hud.kComponentTypeLabel)");
    // A call that returns nothing adds no value when it comes last in the expressions, but shows
    // as "nil" when another expression follows. That is why the same setter is expected as an
    // empty list in one row and as "nil" in the next. Inertia is held between 0 and 9999, and a
    // text encoding of 257 keeps its low byte 1.
    const struct
    {
        const char* run;
        const char* expressions;
        Texts expected;
    } cases[] = {
        // 4 rows of 0.5: the maximum is 0.5; 100 % reads back 100.
        {"hud.setListVerticalScrollPos(l, 100)",
         "hud.getListItemsHeight(l), hud.getListVerticalScrollPos(l)",
         {"50", "100"}},
        {"hud.setListVerticalScrollPos(l, 50)",
         "hud.getListVerticalScrollPos(l), hud.getListVerticalScrollPos(nil)",
         {"50", "0"}},
        // 2 rows of 0.25 fit: the maximum is 0, read as 0.
        {"hud.removeListItemAt(l, 0) hud.removeListItemAt(l, 0) hud.setListItemsHeight(l, 25) "
         "hud.setListVerticalScrollPos(l, 50)",
         "hud.getListVerticalScrollPos(l)",
         {"0"}},
        {"hud.setListFingerScrollingInertia(l, 20000)",
         "hud.getListFingerScrollingInertia(l), hud.getListFingerScrollingInertia(nil)",
         {"9999", "0"}},
        {"hud.setListFingerScrollingInertia(l, -3)", "hud.getListFingerScrollingInertia(l)", {"0"}},
        // The row images answer nothing; a missing one keeps the old.
        {"", "hud.setListItemsBackgroundImage(l, 'Bar')", {}},
        {"", "hud.setListItemsBackgroundImage(l, nil), hud.getListItemsBackgroundImageName(l)", {"nil", ""}},
        {"hud.setListItemsBackgroundImage(l, 'Bar')", "hud.getListItemsBackgroundImageName(nil)", {""}},
        {"",
         "hud.setListItemsBackgroundImageSelected(l, 'Bar'), hud.getListItemsBackgroundImageSelectedName(l)",
         {"nil", "Bar"}},
        {"hud.setListItemsBackgroundColor(l, 1, 2, 3, 4) hud.setListItemsBackgroundColorEven(l, 5, 6, 7, 8)",
         "joined(hud.getListItemsBackgroundColorOdd(l)), joined(hud.getListItemsBackgroundColorEven(l)), "
         "joined(hud.getListItemsBackgroundColorSelected(nil))",
         {"1,2,3,4", "5,6,7,8", "0,0,0,0"}},
        {"hud.setListItemsBackgroundColorSelected(l, 9, 9, 9, 9) hud.setListItemsForegroundColorSelected(l, 1, 1, 1, "
         "1)",
         "joined(hud.getListItemsBackgroundColorSelected(l)), joined(hud.getListItemsForegroundColorSelected(l))",
         {"9,9,9,9", "1,1,1,1"}},
        {"hud.setListTextLeftMargin(l, 10) hud.setListTextRightMargin(l, 20) hud.setListTextLetterSpacing(l, 3) "
         "hud.setListTextLineSpacing(l, 4) hud.setListTextCase(l, 1) hud.setListTextEncoding(l, 257) "
         "hud.setListTextDirection(l, 1)",
         "rounded(hud.getListTextLeftMargin(l), hud.getListTextRightMargin(l), hud.getListTextLetterSpacing(l), "
         "hud.getListTextLineSpacing(l), hud.getListTextCase(l), hud.getListTextEncoding(l), "
         "hud.getListTextDirection(l))",
         {"10", "20", "3", "4", "1", "1", "1"}},
        {"",
         "hud.setListTextFont(l, 'Main'), hud.getListTextFontName(l), hud.setListTextFont(nil, 'Main')",
         {"true", "Main", "false"}},
        // Scroll bar images: true when one was set or cleared.
        {"",
         "hud.setListScrollBarArrowImages(l, 'Bar', ''), hud.setListScrollBarArrowImages(nil, '', ''), "
         "hud.setListScrollBarBackgroundImages(l, 'Bar', nil, 'Bar'), hud.setListScrollBarForegroundImages(l, '', '', "
         "'')",
         {"true", "false", "true", "true"}},
    };
    // Rows run in order; the scrolling rows in particular rely on how many items are left and how
    // high they are.
    for (const auto& c : cases)
    {
        Run(c.run);
        EXPECT_EQ(Results(c.expressions), c.expected) << c.run << " | " << c.expressions;
    }
    // The list setters write the shared text fields without marking the layout.
    HUDElement* label = Component("k");
    // Marked valid first, so that the check after the setter shows whether the list's function
    // touched the layout state.
    label->SetLayoutValid();
    Run("hud.setListTextHeight(k, 10)");
    EXPECT_EQ(Results("rounded(hud.getLabelTextHeight(k), hud.getListTextHeight(k))"), (Texts{"10", "10"}));
    EXPECT_TRUE(label->IsLayoutValid());

    HUDElement* list = Component("l");
    // The switches are turned on from the script and read from the element's flags below.
    Run("hud.setListIconsHeight(l, 30) hud.setListVerticalScrollBarWidth(l, 8) "
        "hud.enableListSmoothScrolling(l, true) hud.enableListFingerScrolling(l, true) "
        "hud.enableListMouseWheelHandling(l, true) hud.setListScrollBarArrowColor(l, 1, 2, 3, 4)");
    EXPECT_EQ(list->GetListVerticalScrollBarWidth(), 0.08f);
    const uint8_t scrolling =
        HUDElement::kListSmoothScrolling | HUDElement::kListFingerScrolling | HUDElement::kListMouseWheel;
    // Masked with the three scrolling bits, so that other flags of the list do not matter, and
    // compared with the mask so that all three have to be set.
    EXPECT_EQ(list->GetKindFlags() & scrolling, scrolling);
    // A row of the table removed the image with nil and a later one set it again, so "Bar" is what
    // must be left.
    EXPECT_EQ(list->GetListItemsBackgroundImage()->GetName(), String("Bar"));
}

// Goes from focus and modal mode, which a script sets directly, to picking, where the tree finds
// the component under a point or under the mouse.
TEST_F(AIScriptAPI_HUDTest, FocusModalModeCursorAndPicking)
{
    // A fixed viewport, so that the percentages used for cursor and points can be worked out by
    // hand.
    m_tree->SetViewport(0.0f, 0.0f, 1.0f, 1.0f);
    Run("b = hud.newComponent(u, hud.kComponentTypeButton) hud.setComponentActive(b, true) "
        "l = hud.newComponent(u, hud.kComponentTypeLabel) hud.setComponentActive(l, true)");
    // Button and label are both active, but only the button gets the focusable flag, which is what
    // the refused focus on the label depends on.
    Component("b")->SetFlag(HUDElement::kFlagFocusable, true);
    // Entering modal mode a second time with the same component answers false. The next row leaves
    // it and enters again, so one modal component remains when the table is done.
    const struct
    {
        const char* run;
        const char* expressions;
        Texts expected;
    } cases[] = {
        {"", "hud.setFocus(b), hud.getFocusedComponent(u) ~= nil", {"true", "true"}},
        // A label is not focusable: the focus stays on the button.
        {"", "hud.setFocus(l), hud.getFocusedComponent(u) ~= nil, hud.setFocus(nil)", {"false", "true", "false"}},
        {"", "hud.killFocus(u), hud.getFocusedComponent(u), hud.killFocus(nil)", {"true", "nil", "false"}},
        {"", "hud.enterModalMode(l), hud.enterModalMode(l), hud.enterModalMode(nil)", {"true", "false", "false"}},
        {"hud.leaveModalMode(l)", "hud.enterModalMode(l)", {"true"}},
        {"hud.setCursorPosition(u, 0, 100)", "hud.getCursorPosition(u)", {"0", "100"}},
        {"", "hud.getCursorPosition(nil)", {"50", "50"}},
        {"", "hud.getUnderCursorComponent(u), hud.getUnderCursorListItem(u), hud.getUnderCursorListItem(nil)",
         {"nil", "nil", "nil"}},
    };
    for (const auto& c : cases)
    {
        Run(c.run);
        EXPECT_EQ(Results(c.expressions), c.expected) << c.run << " | " << c.expressions;
    }
    // The cursor was set to 0, 100 percent, the upper left corner, and the engine keeps it as -1,
    // 1.
    EXPECT_EQ(m_tree->GetCursorPosition(), Vector2(-1.0f, 1.0f));
    EXPECT_EQ(m_tree->GetModalCount(), 1u);
    Run("hud.setCursorVisible(u, false) hud.forceCursorShape(u, hud.kCursorShapeIBeam)");
    EXPECT_FALSE(m_tree->IsCursorVisible());
    // The forced shape is read as its number, 7 for the I-beam.
    EXPECT_EQ(m_tree->GetInputState().forcedCursorShape, 7);

    // A list at the centre, two rows of half its height; the label elsewhere.
    Run("hud.leaveModalMode(l) hud.setComponentPosition(l, 10, 10) hud.setComponentSize(l, 10, 10) "
        "list = hud.newComponent(u, hud.kComponentTypeList) hud.setComponentActive(list, true) "
        "hud.setComponentSize(list, 40, 40) hud.addListItem(list, 'top') hud.addListItem(list, 'bottom') "
        "hud.setListItemsHeight(list, 50)");
    // The list covers 30 to 70 percent on both axes, so 45, 45 lies inside. The label is centred
    // on 10, 10, and nothing lies at 90, 10.
    EXPECT_EQ(Results("hud.getComponentAtPoint(u, 45, 45) ~= nil, hud.getComponentAtPoint(u, 10, 10) ~= nil, "
                      "hud.getComponentAtPoint(u, 90, 10), hud.getComponentAtPoint(nil, 45, 45)"),
              (Texts{"true", "true", "nil", "nil"}));
    // The same point in engine coordinates: 45 percent is 45 / 50 - 1 = -0.1.
    EXPECT_EQ(Component("list"), m_tree->GetElementAtPoint(Vector2(-0.1f, -0.1f)));
    INPDevice* input = m_kernel->GetINPDevice();
    ASSERT_TRUE(input->EnableVirtualMouse());
    // Slightly below the middle of the list. Its two rows each take half its height, so this is
    // the second one, index 1.
    input->SetVirtualMousePosition(0.0f, -0.1f);
    // Moving the virtual mouse does not change what the script sees; the tree has to read the
    // input before it knows what is under the cursor.
    m_tree->UpdateFromInput(false);
    Run("under = hud.getUnderCursorComponent(u)");
    EXPECT_EQ(Component("under"), Component("list"));
    EXPECT_EQ(Result("hud.getUnderCursorListItem(u)"), "1");
    // Over the label the recorded row does not count.
    input->SetVirtualMousePosition(-0.8f, -0.8f);
    m_tree->UpdateFromInput(false);
    Run("under = hud.getUnderCursorComponent(u)");
    // -0.8 is 10 percent on both axes, where the label was placed.
    EXPECT_EQ(Component("under"), Component("l"));
    EXPECT_EQ(Result("hud.getUnderCursorListItem(u)"), "nil");
}

// HUD sounds through the tree's player: the bank's own contents, the
// device calls recorded.
TEST_F(AIScriptAPI_HUDTest, HUDSoundsPlayTheBanksSoundsByIndex)
{
    // Declared before the attachment, so that it is destroyed after it: the tree must not keep a
    // player that is gone.
    HUDSoundRecorder::Player player;
    const HUDSoundRecorder::Attached attached(m_tree, &player);
    SoundBank* bank = Named<SoundBank>(kResourceTypeSoundBank, "Bells");
    SNDSound* beep = Named<SNDSound>(kResourceTypeSound, "Beep");
    SNDSound* gong = Named<SNDSound>(kResourceTypeSound, "Gong");
    // Index 1 is left empty on purpose. Playing it, asking whether it plays and reading its name
    // are all tried below.
    ASSERT_TRUE(bank->SetSound(0, beep));
    ASSERT_TRUE(bank->SetSound(2, gong));

    EXPECT_EQ(Results("hud.setSoundBank(u, 'Missing'), hud.setSoundBank(u, 'Bells'), hud.getSoundBankName(u)"),
              (Texts{"false", "true", "Bells"}));
    // The volume clamps to 1; no fade given: at once.
    Run("hud.playSound(u, 2, 510, true) hud.playSound(u, 1, 100, false) hud.playSound(u, 0, 255, false, 1000)");
    // Three calls but two sounds played: the empty index 1 reached no device.
    ASSERT_EQ(player.played.size(), 2u);
    EXPECT_EQ(player.played[0].sound, gong);
    // Scripts give volumes up to 255; 510 would be 2.0 and is held at 1.
    EXPECT_EQ(player.played[0].volume, 1.0f);
    EXPECT_TRUE(player.played[0].loop);
    // A fade in starts silent and takes the milliseconds given.
    EXPECT_EQ(player.played[1].sound, beep);
    EXPECT_EQ(player.played[1].volume, 0.0f);
    // The fade in was given as 1000 milliseconds, so the volume rises by 1 per second.
    EXPECT_FLOAT_EQ(m_tree->GetSoundInfo(0).fadeSpeed, 1.0f);
    EXPECT_EQ(Results("hud.isSoundPlaying(u, 2), hud.isSoundPlaying(u, 1), hud.isSoundPaused(u, 2), "
                      "hud.getSoundPlaybackProgress(u, 2), hud.getSoundPlaybackProgress(nil, 2)"),
              (Texts{"true", "false", "false", "127.5", "0"}));
    // The index is read unsigned, so -1 names the sound at 0. An empty place in the bank and a
    // missing user both give an empty name.
    EXPECT_EQ(Results("hud.getSoundName(u, -1), hud.getSoundName(u, 2), hud.getSoundName(u, 1), "
                      "hud.getSoundName(nil, 0)"),
              (Texts{"Beep", "Gong", "", ""}));
    // The volume's fade is read and does not reach the tree.
    Run("hud.setSoundVolume(u, 2, 51, 500)");
    // 51 / 255 = 0.2, reached at once although a fade of 500 was passed.
    EXPECT_FLOAT_EQ(m_tree->GetSoundInfo(2).volume, 0.2f);
    Run("hud.stopAllSounds(u)");
    EXPECT_EQ(Result("hud.isSoundPlaying(u, 2)"), "false");
    // nil falls back to the current user: none yet, then user 0.
    EXPECT_EQ(Result("hud.setSoundBank(nil, '')"), "false");
    // This creates user 0, which from now on is the user that nil stands for.
    SetHandle("c", AIScriptHost::kHandleUser, NewUser(0, {}));
    // The first call gives user 0 a bank and the second takes it away through nil, so the name
    // read last is empty.
    EXPECT_EQ(Results("hud.setSoundBank(c, 'Bells'), hud.setSoundBank(nil, ''), hud.getSoundBankName(c)"),
              (Texts{"true", "true", ""}));
    // The tree lets go of the bank while the recording player is still attached, since both locals
    // end with the test.
    m_tree->SetSoundBank(nullptr);
}

// Hostile input: texts past the 16-bit cursor, invalid UTF-8, huge rows,
// columns and lengths change nothing they must not and never read past a
// text (run under ASan too).
TEST_F(AIScriptAPI_HUDTest, HostileInputStaysInsideItsTexts)
{
    // 40000 letters of two bytes each make 80000 bytes, more than a 16-bit position can count.
    std::string twoByteLetters;
    for (int i = 0; i < 40000; ++i)
        twoByteLetters += "\xC3\xA9";
    lua_State* state = m_host->GetLuaState();
    // Pushed with its length through the Lua interface, so that the text need not be written into
    // a script.
    lua_pushlstring(state, twoByteLetters.data(), twoByteLetters.size());
    lua_setglobal(state, "long");
    Run("e = hud.newComponent(u, hud.kComponentTypeEdit) hud.setEditTextEncoding(e, hud.kEncodingUTF8)");
    // Through the label setter an edit may hold more than its cursor can count.
    Run("hud.setLabelText(e, long) hud.setEditCursorPosition(e, 4e9)");
    // The cursor stops at the last whole letter within 65535 bytes: 32767 letters take 65534
    // bytes, and 80000 - 65534 = 14466 bytes follow it.
    EXPECT_EQ(Results("hud.getEditCursorPosition(e), #hud.getEditTextAfterCursor(e), #hud.getEditTextBeforeCursor(e)"),
              (Texts{"32767", "14466", "65534"}));
    // With encoding 0 the cursor counts bytes, so the same place now reads 65534. The -1 has not
    // moved it.
    Run("hud.setEditTextEncoding(e, 0) hud.setEditCursorPosition(e, -1)");
    EXPECT_EQ(Results("hud.getEditCursorPosition(e), #hud.getEditTextAfterCursor(e)"), (Texts{"65534", "14466"}));
    // The edit setter keeps at most the maximum length, whole characters only.
    Run("hud.setEditTextEncoding(e, hud.kEncodingUTF8) hud.setEditTextMaxLength(e, 65535) hud.setEditText(e, '') "
        "hud.setEditText(e, long)");
    // 65535 bytes would end in the middle of a letter, so 65534 are kept. The text was emptied
    // first because setting a text equal to the stored one changes nothing, and the long text
    // would have stayed uncut.
    EXPECT_EQ(Result("#hud.getEditText(e)"), "65534");
    // Invalid UTF-8: a lone continuation byte and a sequence cut short.
    for (const char* text : {"\x80\x80x", "a\xF4", "\xFF", "\xC3"})
    {
        // The bytes are pasted into the script as they are, which works because none of them is a
        // quote, a backslash or a line break. The position 10 lies past the end of each text.
        Run(std::string("hud.setEditText(e, '") + text + "') hud.setEditCursorPosition(e, 10)");
        // The cursor is a byte offset into the text, so it may reach the text's length but not
        // pass it.
        EXPECT_LE(Component("e")->GetEditCursor(), std::strlen(text)) << text;
        // The parts before and after the cursor must join to the full text, with no byte lost or
        // doubled even where the text does not decode.
        EXPECT_EQ(Results("hud.getEditTextBeforeCursor(e) .. hud.getEditTextAfterCursor(e) == hud.getEditText(e)"),
                  Texts{"true"})
            << text;
    }
    // The row takes the long text whole; the last check of the test reads its length again.
    Run("l = hud.newComponent(u, hud.kComponentTypeList) hud.addListItem(l, long)");
    // Out-of-range reads answer as for anything that is not there: empty texts, a width of 0 and
    // -1 for the selection. The -1 and the 1e300 cover numbers outside the range of an unsigned
    // index on either side.
    EXPECT_EQ(Results("hud.getListItemTextAt(l, 4e9, 4e9), hud.getListItemIconAt(l, -1, 1e300), "
                      "hud.getListColumnWidthAt(l, 4e9), hud.getListSelectedItemAt(l, 4e9)"),
              (Texts{"", "", "0", "-1"}));
    Run("hud.removeListItemAt(l, 4e9) hud.selectListItemAt(l, 4e9, true) hud.enableListItemSelectionAt(l, 1e300, "
        "false) "
        "hud.setListColumnWidthAt(l, 4e9, 5) hud.setListColumnTextAlignmentAt(l, 4e9, 1, 1) "
        "hud.setLabelTextDisplayRange(l, -1e300, 1e300)");
    // After all these calls the one row is still there with its 80000 bytes.
    EXPECT_EQ(Results("#hud.getListItemTextAt(l, 0, 0), hud.getListItemCount(l)"), (Texts{"80000", "1"}));
}

} // namespace
