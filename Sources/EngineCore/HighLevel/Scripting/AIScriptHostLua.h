// Lua helpers shared by the script host's source files and the script API
// packages: table walks that use raw access only, so that nothing a script set
// up (a metatable on the global table) can raise an error outside a protected
// call, the message handler that names the model and function of a runtime
// error. Script layer. Values cross to Lua through AIScriptAPIValues.
#pragma once

#include <cstdint>
#include <string>

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

namespace Orrery {
namespace EngineCore {

namespace LuaHost {

// Pushes table[name] when it is a table; otherwise, with create, a new table
// stored there. False (nothing pushed) when there is none and create is false.
bool PushField(lua_State* state, int table, const char* name, bool create);
bool PushGlobalTable(lua_State* state, const char* name, bool create);
// Sets field name of the table on top.
void SetFunctionField(lua_State* state, const char* name, lua_CFunction function);
// The protected call's message handler.
int FormatError(lua_State* state);
// Where the script that called the running engine function stands, as
// FormatError names it ("[Handler] Model.onInit (line 3)"); false when no
// script line is running.
bool DescribeCaller(lua_State* state, std::string& place);

} // namespace LuaHost
} // namespace EngineCore
} // namespace Orrery
