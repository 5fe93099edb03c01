// Checks that a Lua binding leaves the stack as it found it, plus the results
// it returns: made at the binding's entry, it records the top; the binding
// returns through Return(n), and in debug builds the check asserts the
// balance when it goes out of scope. Release builds keep nothing of it.
// Script layer; every script API package's bindings use it.
#pragma once

#include "EngineCore/LowLevel/Core/Assert.h"

#include <lua.h>

#include <exception>

namespace Orrery {
namespace EngineCore {

class LuaStackCheck
{
public:
#if LUMO_DEBUG_CHECKS_ENABLED
    explicit LuaStackCheck(lua_State* state)
        : m_state(state), m_top(lua_gettop(state)), m_exceptions(std::uncaught_exceptions())
    {
    }
    // A script error unwinding through the binding leaves the stack to Lua:
    // nothing is checked then.
    ~LuaStackCheck()
    {
        if (std::uncaught_exceptions() == m_exceptions)
            LUMO_ASSERT(m_results >= 0 && lua_gettop(m_state) == m_top + m_results);
    }
    int Return(int results)
    {
        m_results = results;
        return results;
    }
#else
    explicit LuaStackCheck(lua_State*) {}
    int Return(int results) { return results; }
#endif
    LuaStackCheck(const LuaStackCheck&) = delete;
    LuaStackCheck& operator=(const LuaStackCheck&) = delete;

#if LUMO_DEBUG_CHECKS_ENABLED
private:
    lua_State* m_state;
    int m_top;
    int m_exceptions;
    int m_results = -1;
#endif
};

} // namespace EngineCore
} // namespace Orrery
