#include "AIScriptHostLua.h"

#include "AIScriptHost.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace Orrery {
namespace EngineCore {
namespace LuaHost {

bool PushField(lua_State* state, int table, const char* name, bool create)
{
    table = table < 0 && table > LUA_REGISTRYINDEX ? lua_gettop(state) + table + 1 : table;
    lua_pushstring(state, name);
    lua_rawget(state, table);
    if (lua_istable(state, -1))
        return true;
    lua_pop(state, 1);
    if (!create)
        return false;
    lua_newtable(state);
    lua_pushstring(state, name);
    lua_pushvalue(state, -2);
    lua_rawset(state, table);
    return true;
}

bool PushGlobalTable(lua_State* state, const char* name, bool create)
{
    return PushField(state, LUA_GLOBALSINDEX, name, create);
}

void SetFunctionField(lua_State* state, const char* name, lua_CFunction function)
{
    lua_pushstring(state, name);
    lua_pushcfunction(state, function);
    lua_rawset(state, -3);
}

namespace {
// The chunk's own name: a chunk compiled from a script resource carries the
// script's name ("Boss_Handler_onInit"); one compiled from a file by luac
// carries the file's name, whose extension goes.
std::string SourceName(const lua_Debug& info)
{
    const char* source = info.source ? info.source : "?";
    if (*source == '=')
        ++source;
    else if (*source == '@')
    {
        std::string file(source + 1);
        if (file.size() >= 4 && file.compare(file.size() - 4, 4, ".lua") == 0)
            file.erase(file.size() - 4);
        return file;
    }
    return source;
}

// Lua put "short_src:line: " before its text; the formatted message replaces it.
std::string PlainMessage(const std::string& message, const lua_Debug& info)
{
    char prefix[LUA_IDSIZE + 32];
    std::snprintf(prefix, sizeof prefix, "%s:%d: ", info.short_src, info.currentline);
    size_t length = std::strlen(prefix);
    return message.compare(0, length, prefix) == 0 ? message.substr(length) : message;
}

// The script line at fault: the Lua function that raised the error, or the
// one that called the library function that raised it (error, assert).
bool FindScriptLine(lua_State* state, lua_Debug& info)
{
    for (int level = 1; level <= 2; ++level)
    {
        if (!lua_getstack(state, level, &info) || !lua_getinfo(state, "Sl", &info))
            return false;
        if (std::strcmp(info.what, "C") != 0)
            return info.currentline >= 0;
    }
    return false;
}
} // namespace

int FormatError(lua_State* state)
{
    lua_Debug info;
    // Without a script line (an error of the engine's own code) the value
    // stays as it is.
    if (!FindScriptLine(state, info))
        return 1;
    std::string message = lua_isstring(state, 1)
                              ? PlainMessage(lua_tostring(state, 1), info)
                              : std::string("(error object is a ") + luaL_typename(state, 1) + " value)";
    std::string source = SourceName(info);
    static const struct
    {
        const char* marker;
        const char* form;
    } kMarkers[] = {{"_Function_", "[Function] "}, {"_Handler_", "[Handler] "}, {"_State_", "[State] "}};
    size_t best = std::string::npos;
    int which = -1;
    for (int i = 0; i < 3; ++i)
    {
        size_t at = source.find(kMarkers[i].marker);
        if (at != std::string::npos && at < best)
        {
            best = at;
            which = i;
        }
    }
    std::string text;
    if (which < 0)
        text = source + " (Line " + std::to_string(info.currentline) + "): " + message;
    else
    {
        std::string model = source.substr(0, best);
        std::string function = source.substr(best + std::strlen(kMarkers[which].marker));
        text = kMarkers[which].form + model + "." + function + " (line " + std::to_string(info.currentline) +
               "): " + message;
    }
    lua_pushlstring(state, text.data(), text.size());
    return 1;
}

} // namespace LuaHost
} // namespace EngineCore
} // namespace Orrery
