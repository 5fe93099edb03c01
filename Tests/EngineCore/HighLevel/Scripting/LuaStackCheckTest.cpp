#include "EngineCore/HighLevel/Scripting/LuaStackCheck.h"

#include <gtest/gtest.h>

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

using namespace Orrery::EngineCore;

namespace {
// twice ( n ): returns n * 2.
int Balanced(lua_State* state)
{
    LuaStackCheck check(state);
    lua_pushnumber(state, lua_tonumber(state, 1) * 2);
    return check.Return(1);
}

// Pushes two values but returns one: the stray value is the fault.
int LeavesAValueBehind(lua_State* state)
{
    LuaStackCheck check(state);
    lua_pushnil(state);
    lua_pushnumber(state, 1);
    return check.Return(1);
}

// Raises a script error with values pushed: Lua owns the stack then.
int RaisesAnError(lua_State* state)
{
    LuaStackCheck check(state);
    lua_pushnil(state);
    lua_pushstring(state, "refused");
    lua_error(state);
    return check.Return(0);
}

} // namespace

class LuaStackCheckTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_state = luaL_newstate();
        ASSERT_NE(m_state, nullptr);
        lua_register(m_state, "balanced", Balanced);
        lua_register(m_state, "leavesAValueBehind", LeavesAValueBehind);
        lua_register(m_state, "raisesAnError", RaisesAnError);
    }
    void TearDown() override
    {
        if (m_state)
            lua_close(m_state);
    }

    // True when the chunk ran without a script error.
    bool Run(const char* code)
    {
        return luaL_loadstring(m_state, code) == 0 && lua_pcall(m_state, 0, 0, 0) == 0;
    }

    lua_State* m_state = nullptr;
};

TEST_F(LuaStackCheckTest, ABalancedBindingAndAScriptErrorPassTheCheck)
{
    EXPECT_TRUE(Run("result = balanced(21)"));
    lua_getglobal(m_state, "result");
    EXPECT_EQ(lua_tonumber(m_state, -1), 42.0);
    lua_pop(m_state, 1);
    EXPECT_FALSE(Run("raisesAnError()"));
    EXPECT_STREQ(lua_tostring(m_state, -1), "refused");
}

TEST_F(LuaStackCheckTest, AStrayValueStopsTheProcessInDebugBuilds)
{
    if (!LUMO_DEBUG_CHECKS_ENABLED)
    {
        // Release builds keep nothing of the check: Lua drops the stray value.
        EXPECT_TRUE(Run("leavesAValueBehind()"));
        return;
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(Run("leavesAValueBehind()"), "Assertion failed: m_results >= 0");
}
