// Runs a script test file of Tests/Data/Scripts inside the fixture's open
// script call. The file calls expect(what, got, wanted), which compares the
// two through tostring, and may call joined(...), its values as one text
// "a,b,c" with numbers rounded to 3 decimals; the result lists the failed
// checks. Tests only.
#pragma once

#include "ScriptAPIFixture.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace ScriptFileChecks {

struct Outcome
{
    int checks = 0;
    std::vector<std::string> failures;
};

inline Outcome Run(Orrery::EngineCore::AIScriptHost& host, const std::string& file)
{
    Outcome outcome;
    std::ifstream stream(std::string(LUMO_TEST_DATA_DIR "/Scripts/") + file);
    std::stringstream source;
    source << stream.rdbuf();
    const std::string prelude =
        "__checks = 0 __failures = {} "
        "function expect(what, got, wanted) __checks = __checks + 1 "
        "if tostring(got) ~= tostring(wanted) then "
        "__failures[#__failures + 1] = what .. ': ' .. tostring(got) .. ' instead of ' .. tostring(wanted) end end "
        "function joined(...) local text = '' for i = 1, select('#', ...) do local v = (select(i, ...)) "
        "if type(v) == 'number' then v = math.floor(v * 1000 + 0.5) / 1000 end "
        "text = text .. (i > 1 and ',' or '') .. tostring(v) end return text end ";
    if (source.str().empty() || !host.RunString(Orrery::EngineCore::String((prelude + source.str()).c_str())))
    {
        outcome.failures.push_back(file + " did not run");
        return outcome;
    }
    lua_State* state = host.GetLuaState();
    lua_getglobal(state, "__checks");
    outcome.checks = static_cast<int>(lua_tonumber(state, -1));
    lua_getglobal(state, "__failures");
    for (int i = 1; lua_istable(state, -1); ++i)
    {
        lua_rawgeti(state, -1, i);
        if (!lua_isstring(state, -1))
        {
            lua_pop(state, 1);
            break;
        }
        outcome.failures.push_back(lua_tostring(state, -1));
        lua_pop(state, 1);
    }
    lua_pop(state, 2);
    return outcome;
}

} // namespace ScriptFileChecks
