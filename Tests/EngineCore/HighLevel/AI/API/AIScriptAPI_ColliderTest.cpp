/*
 * Drives the collider script package through Lua calls and checks the outcome on the C++ side, so
 * a binding that reports success without acting is caught. SetUp registers the package first, then
 * places an object in a scene, opens the script state and binds that object to a script name. The
 * tests share this one object and read its collider through two small helpers: presence and the
 * geometry state. No collider exists until a script creates one, so a test that needs one starts
 * with that call.
 */
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Collider.h"

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectColliderAttributes.h"
#include "ScriptAPIFixture.h"
#include "ScriptFileChecks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// Scripts reach: c, an object in a scene, without a collider at first; o,
// the fixture's object (no collider, never given one).
class AIScriptAPI_ColliderTest : public ScriptAPIFixture::Test
{
protected:
    void SetUp() override
    {
        ScriptAPIFixture::Test::SetUp();
        // A fatal failure inside the base SetUp returns from that function alone, so without this
        // check the lines below would run on a fixture that is half built.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_Collider::GetInstance()));
        m_placed = NewObject(70, {}, NewScene("Yard"));
        OpenWithUser();
        SetHandle("c", AIScriptHost::kHandleObject, m_placed);
    }
    const ObjectColliderAttributes* Collider() const
    {
        // Looked up anew at each call, because a script may destroy or replace the collider
        // between two checks.
        return static_cast<const ObjectColliderAttributes*>(m_placed->GetAttributes(Object::kTypeCollider));
    }
    bool GeometryEnabled() const
    {
        // A missing collider counts as not enabled; the null test must come first.
        return Collider() && (Collider()->GetGeometryState() & ObjectColliderAttributes::kGeometryEnabled) != 0;
    }

    Object* m_placed = nullptr;
};

TEST_F(AIScriptAPI_ColliderTest, CreateOnlyWhereThereIsNoneAndDestroyMakesRoomAgain)
{
    EXPECT_EQ(Result("collider.create(c)"), "true");
    ASSERT_NE(Collider(), nullptr);
    EXPECT_EQ(Result("collider.create(c)"), "false");
    // Sets a flag before the collider goes, so the last check can tell a fresh collider from one
    // that kept its old state.
    Run("collider.setAlwaysDisabled(c, true)");
    Run("collider.destroy(c)");
    EXPECT_EQ(Collider(), nullptr);
    // With no collider left, false is the answer for a missing one, not a flag that was read.
    EXPECT_EQ(Result("collider.isAlwaysDisabled(c)"), "false");
    EXPECT_EQ(Result("collider.create(c)"), "true");
    EXPECT_EQ(Result("collider.isAlwaysDisabled(c)"), "false") << "a new collider starts with clear flags";
}

// The geometry state of an object in a scene follows the two switches, the
// always-disabled one winning; the flags read back as set.
TEST_F(AIScriptAPI_ColliderTest, TheSwitchesSetTheFlagsAndTheGeometryState)
{
    ASSERT_EQ(Result("collider.create(c)"), "true");
    EXPECT_TRUE(GeometryEnabled());
    // The rows build on each other and must stay in order: the fourth clears the always switch but
    // still expects the inactive one set by the third.
    const struct
    {
        const char* calls;
        const char* always;
        const char* inactive;
        bool enabled;
    } steps[] = {
        {"collider.setAlwaysDisabled(c, true)", "true", "false", false},
        {"collider.setDisabledWhenObjectInactive(c, false)", "true", "false", false},
        {"collider.setDisabledWhenObjectInactive(c, true)", "true", "true", false},
        {"collider.setAlwaysDisabled(c, false)", "false", "true", true}, // the object is active
        {"collider.setAlwaysDisabled(c, 0)", "true", "true", false},     // 0 is true to Lua
        {"collider.setAlwaysDisabled(c, nil) collider.setDisabledWhenObjectInactive(c)", "false", "false", true},
    };
    for (const auto& step : steps)
    {
        Run(step.calls);
        EXPECT_EQ(Result("collider.isAlwaysDisabled(c)"), step.always) << step.calls;
        EXPECT_EQ(Result("collider.isDisabledWhenObjectInactive(c)"), step.inactive) << step.calls;
        EXPECT_EQ(GeometryEnabled(), step.enabled) << step.calls;
    }
}

TEST_F(AIScriptAPI_ColliderTest, BadHandlesAndObjectsWithoutColliderGiveFalseAndChangeNothing)
{
    // Nothing in this test gives c a collider, so it stands for a valid object in a scene that
    // simply lacks one.
    for (const char* h : {"o", "nil", "u", "handle(999)", "c"})
    {
        const std::string args = std::string("(") + h;
        Run("collider.setAlwaysDisabled" + args + ", true)");
        Run("collider.setDisabledWhenObjectInactive" + args + ", true)");
        Run("collider.destroy" + args + ")");
        EXPECT_EQ(Results("collider.isAlwaysDisabled" + args + "), collider.isDisabledWhenObjectInactive" + args + ")"),
                  (std::vector<std::string>{"false", "false"}))
            << h;
    }
    // Creation stays out of the loop because it would succeed on c.
    EXPECT_EQ(Results("collider.create(nil), collider.create(u)"), (std::vector<std::string>{"false", "false"}));
    EXPECT_EQ(m_object->GetTypeMask() & Object::kTypeCollider, 0u);
}

TEST_F(AIScriptAPI_ColliderTest, ScriptedColliderPackage)
{
    const ScriptFileChecks::Outcome outcome = ScriptFileChecks::Run(*m_host, "AIScriptAPICollider.lua");
    // An empty failure list proves little if the script ran hardly any checks, hence the lower
    // bound.
    EXPECT_GT(outcome.checks, 5);
    EXPECT_EQ(outcome.failures, std::vector<std::string>{});
}

} // namespace
