/*
 * Checks the layer that moves values between Lua and the engine by calling it from small C
 * functions registered in a live Lua state. A script passes a value in, probe copies what the
 * readers made of slot 1 into a static record, and the test compares that record once the script
 * has run. Other tests follow a handle through its life: pushed between Begin and End, resolved by
 * kind, cleared when its target is destroyed, and dropped when the outermost call ends.
 */
#include "EngineCore/HighLevel/AI/API/AIScriptAPIBinding.h"

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "ScriptAPIFixture.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

using namespace Orrery::EngineCore;
using namespace Orrery::EngineCore::AIScriptAPIBinding;

namespace {

class AIScriptAPIBindingTest : public ScriptAPIFixture::Test
{
protected:
    void SetUp() override
    {
        ScriptAPIFixture::Test::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so without this
        // check the registrations could run on a host that was not set up.
        if (HasFatalFailure())
            return;
        lua_register(m_host->GetLuaState(), "probe", Probe);
        lua_register(m_host->GetLuaState(), "optional", Optional);
        lua_register(m_host->GetLuaState(), "isObject", IsObject);
    }

    struct Read
    {
        float number;
        int32_t integer;
        uint32_t index;
        std::string text;
        bool boolean;
        uint32_t handle;
    };
    // Lua calls a plain C function with no test object, hence the static record. Each probe call
    // overwrites it, so compare it before the next one.
    static Read s_read;

    // probe ( v ): every reader over slot 1.
    static int Probe(lua_State* state)
    {
        s_read = {ReadNumber(state, 1), ReadInteger(state, 1), ReadIndex(state, 1),
                  ReadText(state, 1),   ReadBoolean(state, 1), ReadHandle(state, 1)};
        return 0;
    }
    // optional ( [v] ): the optional readers with defaults 5, "d", true and 7.
    static int Optional(lua_State* state)
    {
        const float number = ReadOptionalNumber(state, 1, 5.0f);
        const std::string text = ReadOptionalText(state, 1, "d");
        const bool boolean = ReadOptionalBoolean(state, 1, true);
        const int32_t integer = ReadOptionalInteger(state, 1, 7);
        lua_pushnumber(state, number);
        lua_pushstring(state, text.c_str());
        lua_pushboolean(state, boolean);
        lua_pushnumber(state, integer);
        return 4;
    }
    // isObject ( h ): whether h resolves as an object handle.
    static int IsObject(lua_State* state)
    {
        lua_pushboolean(state, ResolveObject(state, 1) != nullptr);
        return 1;
    }
};

AIScriptAPIBindingTest::Read AIScriptAPIBindingTest::s_read;

TEST_F(AIScriptAPIBindingTest, ReadersTakeEveryLuaTypeWithoutFailing)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* lua;
        float number;
        int32_t integer;
        uint32_t index;
        const char* text;
        bool boolean;
    } cases[] = {
        {"'12'", 12.0f, 12, 12u, "12", true},
        {"12.9", 12.9f, 12, 12u, "12.9", true},
        {"-3.7", -3.7f, -3, 0u, "-3.7", true},
        {"{}", 0.0f, 0, 0u, "", true},
        {"-1", -1.0f, -1, 0u, "-1", true},
        {"2^32", 4294967296.0f, INT32_MAX, 4294967295u, "4294967296", true},
        {"-1e38", -1e38f, INT32_MIN, 0u, "-1e+38", true},
        {"1e300", inf, INT32_MAX, 4294967295u, "1e+300", true},
        // Within half a step above the largest float: rounds to it, as a cast does.
        {"3.4028235e38", FLT_MAX, INT32_MAX, 4294967295u, "3.4028235e+38", true},
        {"-3.4028235e38", -FLT_MAX, INT32_MIN, 0u, "-3.4028235e+38", true},
        {"3.4028236e38", inf, INT32_MAX, 4294967295u, "3.4028236e+38", true},
        {"0", 0.0f, 0, 0u, "0", true},
        {"''", 0.0f, 0, 0u, "", true},
        {"'x'", 0.0f, 0, 0u, "x", true},
        {"nil", 0.0f, 0, 0u, "", false},
        {"false", 0.0f, 0, 0u, "", false},
        {"print", 0.0f, 0, 0u, "", true},
    };
    // Integers truncate toward zero and stop at the ends of their type: -3.7 gives -3 as an
    // integer and 0 as an index, while 2^32 gives INT32_MAX and 4294967295.
    for (const Case& c : cases)
    {
        ASSERT_TRUE(m_host->RunString(String((std::string("probe(") + c.lua + ")").c_str()))) << c.lua;
        // EXPECT_FLOAT_EQ allows four steps in the last place, so on its own it would take
        // infinity for FLT_MAX.
        EXPECT_FLOAT_EQ(s_read.number, c.number) << c.lua;
        // FLT_MAX and infinity are one float step apart.
        EXPECT_EQ(std::isinf(s_read.number), std::isinf(c.number)) << c.lua;
        EXPECT_EQ(s_read.integer, c.integer) << c.lua;
        EXPECT_EQ(s_read.index, c.index) << c.lua;
        EXPECT_EQ(s_read.text, c.text) << c.lua;
        EXPECT_EQ(s_read.boolean, c.boolean) << c.lua;
        EXPECT_EQ(s_read.handle, 0u) << c.lua;
    }
    // NaN: no number, and 0 as any integer.
    ASSERT_TRUE(m_host->RunString(String("probe(0/0)")));
    EXPECT_TRUE(std::isnan(s_read.number));
    EXPECT_EQ(s_read.integer, 0);
    EXPECT_EQ(s_read.index, 0u);
    ASSERT_TRUE(m_host->RunString(String("probe(handle(3))")));
    // This test creates no handle, yet 3 comes back: ReadHandle gives the number as passed, and
    // whether it names anything is left to ResolveObject.
    EXPECT_EQ(s_read.handle, 3u);
}

TEST_F(AIScriptAPIBindingTest, AnAbsentOptionalTakesItsDefaultAndAnExplicitNilReadsAsNothing)
{
    // The default depends on whether slot 1 exists, not on its value: optional() leaves it empty,
    // while optional(nil) fills it.
    EXPECT_EQ(Results("optional()"), (std::vector<std::string>{"5", "d", "true", "7"}));
    EXPECT_EQ(Results("optional(nil)"), (std::vector<std::string>{"0", "", "false", "0"}));
    EXPECT_EQ(Results("optional(2)"), (std::vector<std::string>{"2", "2", "true", "2"}));
}

TEST_F(AIScriptAPIBindingTest, HandlesAreNewPerPushAndLiveUntilTheOutermostCallReturns)
{
    GamePlayer* user = NewUser(5, {});
    Begin();
    ASSERT_TRUE(m_host->RunString(String("first = ai.getLinkedObject() second = ai.getLinkedObject()")));
    EXPECT_EQ(Results("first, second"), (std::vector<std::string>{"h1", "h2"}));
    // Among the bad handles tried after these, 4294967297 is 2^32 + 1: cut to 32 bits it would be
    // 1 and name the live handle h1.
    EXPECT_EQ(Results("isObject(first), isObject(second)"), (std::vector<std::string>{"true", "true"}));
    // 0, one past the end, -1 as 32 bits, and a value wider than 32 bits.
    EXPECT_EQ(Results("isObject(handle(0)), isObject(handle(3)), isObject(handle(4294967295)), "
                      "isObject(handle(4294967297)), isObject(nil), isObject(1)"),
              (std::vector<std::string>{"false", "false", "false", "false", "false", "false"}));
    // A user handle given where an object is expected.
    m_host->CreateHandle(AIScriptHost::kHandleUser, user, false);
    // Handle 3 was one past the end a moment ago. Now it exists but is of the user kind, so a
    // number in range is not enough to resolve.
    EXPECT_EQ(Result("isObject(handle(3))"), "false");
    End();
    EXPECT_EQ(m_host->GetHandleCount(), 0u);
    EXPECT_EQ(Result("isObject(first)"), "false");
}

TEST_F(AIScriptAPIBindingTest, AHandleTheTableCannotHoldIsPushedAsMinusOneAndNeverResolves)
{
    Begin();
    lua_State* state = m_host->GetLuaState();
    const int top = lua_gettop(state);
    // Handles fill the room the table has; the first that needs more fails.
    Memory::FailAllocationsAfter(0);
    int32_t handle = 0;
    // The bound ends the loop if no allocation fails. Resetting the top before each push keeps
    // Lua's stack from growing with the number of handles.
    for (int i = 0; i < 100000 && handle != -1; ++i)
    {
        lua_settop(state, top);
        handle = PushHandle(state, AIScriptHost::kHandleObject, m_object);
    }
    // Must come before the ASSERT, which leaves the test on failure and would hand the failing
    // allocator to later tests.
    Memory::FailAllocationsAfter(-1);
    ASSERT_EQ(handle, -1);
    // The value is zero-extended from 32 bits: a sign-extended -1 would be 0xFFFFFFFFFFFFFFFF on a
    // 64-bit platform.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(lua_touserdata(state, -1)), 0xFFFFFFFFu);
    lua_setglobal(state, "lost");
    EXPECT_EQ(Result("isObject(lost)"), "false");
    End();
}

// Packages that destroy a thing (a HUD component, a list row) left its
// handles pointing at freed memory until the table was emptied.
TEST_F(AIScriptAPIBindingTest, HandlesToADestroyedThingStopResolvingWithinTheCall)
{
    Begin();
    auto* table = Memory::New<AIVariable::Table>(kMemCategoryAI);
    const int32_t owned = m_host->CreateHandle(AIScriptHost::kHandleTable, table, true);
    const int32_t shared = m_host->CreateHandle(AIScriptHost::kHandleTable, table, false);
    const int32_t other = m_host->CreateHandle(AIScriptHost::kHandleObject, m_object, false);
    Memory::Delete(table);
    // The table is already freed, so its address may serve only for comparison with the stored
    // pointers. The owning handle and the plain one must both lose it.
    m_host->ClearHandlesTo(table);
    EXPECT_EQ(m_host->GetHandle(owned)->pointer, nullptr);
    EXPECT_EQ(m_host->GetHandle(shared)->pointer, nullptr);
    // Entries are cleared in place rather than removed, so this one keeps its number 3, which the
    // script uses next.
    EXPECT_EQ(m_host->GetHandle(other)->pointer, m_object);
    EXPECT_EQ(Result("isObject(handle(3))"), "true");
    // Emptying the table must not free the table a second time.
    End();
    EXPECT_EQ(m_host->GetHandleCount(), 0u);
}

TEST_F(AIScriptAPIBindingTest, FullResourceNamesGoUnderTheModelsFolders)
{
    auto* filed = static_cast<AIModel*>(
        m_factory->CreateResource(kResourceTypeAIModel, String("Common/Player/Brain"), true));
    struct Case
    {
        const AIModel* model;
        const char* name;
        const char* full;
    } cases[] = {
        {filed, "Hero", "Common/Player/Hero"},
        {filed, "Shared/Hero", "Shared/Hero"},
        {filed, "Hero/", "Hero/"},
        {m_model, "Hero", "Hero"},
        {nullptr, "Hero", "Hero"},
    };
    // A name with a slash anywhere counts as full, even "Hero/". Others take the model's folders,
    // so "Hero" with the model "Common/Player/Brain" gives "Common/Player/Hero". Without a folder
    // or a model the name stays as it is.
    for (const Case& c : cases)
        EXPECT_STREQ(AIScriptAPIBuildFullResourceName(String(c.name), c.model).GetBuffer(), c.full) << c.name;
    filed->Release();
}

TEST_F(AIScriptAPIBindingTest, PushersGiveOneDefaultPerResult)
{
    lua_State* state = m_host->GetLuaState();
    const int top = lua_gettop(state);
    // One letter per result: n gives 0, s an empty string, b false, h and v nil. The return value
    // is the number of values pushed, which is what a Lua C function has to return.
    EXPECT_EQ(PushDefaults(state, "nsbhv"), 5);
    EXPECT_EQ(lua_tonumber(state, top + 1), 0.0);
    EXPECT_STREQ(lua_tostring(state, top + 2), "");
    EXPECT_TRUE(lua_isboolean(state, top + 3) && !lua_toboolean(state, top + 3));
    EXPECT_TRUE(lua_isnil(state, top + 4) && lua_isnil(state, top + 5));
    // The characters without the terminator.
    PushText(state, String("ab"));
    size_t length = 0;
    lua_tolstring(state, -1, &length);
    EXPECT_EQ(length, 2u);
    PushHandle(state, AIScriptHost::kHandleObject, nullptr);
    EXPECT_TRUE(lua_isnil(state, -1));
    lua_settop(state, top);
}

} // namespace
