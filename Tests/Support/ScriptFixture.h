// What script and AI model tests share: a small script API package standing
// in for the engine's packages, Lua chunks compiled through the Lua library,
// and the word rule of compiled-chunk scans as a std oracle. Tests only.
#pragma once

#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"

#include <gtest/gtest.h>

#include <lauxlib.h>
#include <lua.h>

#include <set>
#include <string>

namespace ScriptFixture {

inline int Binding(lua_State*) { return 0; }

// "object": three functions, a number, a text and a nameless constant.
class ObjectPackage : public Orrery::EngineCore::ScriptAPIPackage
{
public:
    const char* GetName() const override { return "object"; }
    uint32_t GetFunctionCount() const override { return 3; }
    uint32_t GetConstantCount() const override { return 3; }
    const Orrery::EngineCore::ScriptAPIFunction* GetFunctionAt(uint32_t index) const override
    {
        static const Orrery::EngineCore::ScriptAPIFunction kFunctions[] = {
            {"getTranslation", Binding, "nX, nY, nZ", "hObject, kSpace", "", 0},
            {"setTranslation", Binding, "", "hObject, nX, nY, nZ, kSpace", "", 0},
            {"getParent", Binding, "hParent", "hObject", "Deprecated : do not use", 1},
        };
        return index < 3 ? &kFunctions[index] : nullptr;
    }
    const Orrery::EngineCore::ScriptAPIConstant* GetConstantAt(uint32_t index) const override
    {
        static const Orrery::EngineCore::ScriptAPIConstant kConstants[] = {
            {"kGlobalSpace", 1, 0.0f, 0},
            {"kPlatformName", 2, "Linux", 1},
            {nullptr, 1, 2.0f, 0},
        };
        return index < 3 ? &kConstants[index] : nullptr;
    }
};

// "ai": functions only.
class AIPackage : public Orrery::EngineCore::ScriptAPIPackage
{
public:
    const char* GetName() const override { return "ai"; }
    uint32_t GetFunctionCount() const override { return 1; }
    uint32_t GetConstantCount() const override { return 0; }
    const Orrery::EngineCore::ScriptAPIFunction* GetFunctionAt(uint32_t index) const override
    {
        static const Orrery::EngineCore::ScriptAPIFunction kFunction = {"sendEvent", Binding, "", "sEvent, ...", "", 1};
        return index == 0 ? &kFunction : nullptr;
    }
    const Orrery::EngineCore::ScriptAPIConstant* GetConstantAt(uint32_t) const override { return nullptr; }
};

inline int AppendChunk(lua_State*, const void* bytes, size_t size, void* out)
{
    static_cast<std::string*>(out)->append(static_cast<const char*>(bytes), size);
    return 0;
}

// The compiled chunk of the source, as lua_dump writes it; empty when the
// source does not compile.
inline std::string CompileChunk(const std::string& source, const char* chunkName = "=test")
{
    std::string chunk;
    lua_State* state = luaL_newstate();
    if (luaL_loadbuffer(state, source.data(), source.size(), chunkName) == 0)
        lua_dump(state, AppendChunk, &chunk);
    lua_close(state);
    return chunk;
}

// The scan's rule over one string constant: letters and digits make a word
// (cut at maximum), a zero byte ends it, other bytes are skipped.
inline void AddWords(const std::string& text, size_t minimum, size_t maximum, std::set<std::string>& words)
{
    std::string word;
    std::string bytes = text + '\0';
    for (char c : bytes)
    {
        unsigned char u = static_cast<unsigned char>(c);
        bool letter = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
        if (letter && word.size() < maximum)
            word += c;
        else if (u == 0)
        {
            if (word.size() >= minimum)
                words.insert(word);
            word.clear();
        }
    }
}

// The text of tostring(expression) evaluated in the host's Lua state.
inline std::string EvaluateGlobal(Orrery::EngineCore::AIScriptHost* host, const char* expression)
{
    std::string line = std::string("__r=tostring(") + expression + ")";
    EXPECT_TRUE(host->RunString(Orrery::EngineCore::String(line.c_str())));
    lua_State* state = host->GetLuaState();
    lua_getglobal(state, "__r");
    std::string value = lua_tostring(state, -1) ? lua_tostring(state, -1) : "";
    lua_pop(state, 1);
    return value;
}

} // namespace ScriptFixture
