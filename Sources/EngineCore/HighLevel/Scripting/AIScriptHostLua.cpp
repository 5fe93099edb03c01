#include "AIScriptHostLua.h"

#include "AIScriptHost.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"

#include <cstdio>
#include <cstdlib>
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
// A chunk's own name from its source: a chunk compiled from a script
// resource carries the script's name ("Boss_Handler_onInit"); one compiled
// from a file by luac carries the file's name, whose extension goes.
std::string ChunkName(const char* source)
{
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

// The markers of a script's name ("Boss_Handler_onInit"), with the form
// its errors take.
const struct
{
    const char* marker;
    const char* form;
} kMarkers[] = {{"_Function_", "[Function] "}, {"_Handler_", "[Handler] "}, {"_State_", "[State] "}};

// The marker found first in a chunk's name, at is where; -1 when none.
int FindMarker(const std::string& name, size_t& at)
{
    at = std::string::npos;
    int which = -1;
    for (int i = 0; i < 3; ++i)
    {
        const size_t found = name.find(kMarkers[i].marker);
        if (found != std::string::npos && found < at)
        {
            at = found;
            which = i;
        }
    }
    return which;
}

// An error that left a coroutine (or was raised again with its message)
// still begins with the place it was raised at, "file.lua:18: ", in this
// chunk or another of the game's scripts: that place is the error's own,
// and takes the place of the line that passed it on. source and line
// become it. Any other text that looks like a place ("config.lua:12: ")
// is the game's own words.
void TakeInnerPlace(std::string& message, const lua_Debug& info, std::string& source, int& line)
{
    for (;;)
    {
        const size_t colon = message.find(':');
        if (colon == 0 || colon == std::string::npos)
            return;
        size_t end = colon + 1;
        while (end < message.size() && message[end] >= '0' && message[end] <= '9')
            ++end;
        if (end == colon + 1 || end - colon > 10 || message.compare(end, 2, ": ") != 0)
            return;
        const std::string file = message.substr(0, colon);
        size_t marker = 0;
        if (file == info.short_src)
            source = ChunkName(info.source ? info.source : "?");
        else if (file.size() > 4 && file.compare(file.size() - 4, 4, ".lua") == 0 &&
                 file.find_first_of(" \t\"'[]") == std::string::npos &&
                 FindMarker(ChunkName(("@" + file).c_str()), marker) >= 0 && marker > 0)
            source = ChunkName(("@" + file).c_str());
        else
            return;
        line = std::atoi(message.c_str() + colon + 1);
        message.erase(0, end + 2);
    }
}

// The script line at fault: the Lua function at level first, or the one that
// called the library function there (error, assert, an engine function).
bool FindScriptLine(lua_State* state, lua_Debug& info, int first)
{
    for (int level = first; level <= first + 1; ++level)
    {
        if (!lua_getstack(state, level, &info) || !lua_getinfo(state, "Sl", &info))
            return false;
        if (std::strcmp(info.what, "C") != 0)
            return info.currentline >= 0;
    }
    return false;
}

// "[Handler] Model.onInit (line 3)" for a chunk of a model's function,
// handler or state; "source (Line 3)" for any other chunk.
std::string PlaceOf(const std::string& source, int line)
{
    size_t best = std::string::npos;
    const int which = FindMarker(source, best);
    if (which < 0)
        return source + " (Line " + std::to_string(line) + ")";
    std::string model = source.substr(0, best);
    std::string function = source.substr(best + std::strlen(kMarkers[which].marker));
    return kMarkers[which].form + model + "." + function + " (line " + std::to_string(line) + ")";
}
} // namespace

int FormatError(lua_State* state)
{
    lua_Debug info;
    // Without a script line (an error of the engine's own code) the value
    // stays as it is.
    if (!FindScriptLine(state, info, 1))
        return 1;
    // All the message's bytes: a game's text may hold a zero byte.
    size_t length = 0;
    const char* raw = lua_isstring(state, 1) ? lua_tolstring(state, 1, &length) : nullptr;
    std::string message = raw ? PlainMessage(std::string(raw, length), info)
                              : std::string("(error object is a ") + luaL_typename(state, 1) + " value)";
    std::string source = ChunkName(info.source ? info.source : "?");
    int line = info.currentline;
    if (raw)
        TakeInnerPlace(message, info, source, line);
    const std::string text = PlaceOf(source, line) + ": " + message;
    lua_pushlstring(state, text.data(), text.size());
    return 1;
}

bool DescribeCaller(lua_State* state, std::string& place)
{
    lua_Debug info;
    if (!state || !FindScriptLine(state, info, 0))
        return false;
    place = PlaceOf(ChunkName(info.source ? info.source : "?"), info.currentline);
    return true;
}

} // namespace LuaHost
} // namespace EngineCore
} // namespace Orrery
