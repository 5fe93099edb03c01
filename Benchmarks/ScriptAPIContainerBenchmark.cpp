// The text and container packages from Lua against the script library doing
// the same work: string.format, string.replace and string.explode on a text
// of 1,000 pieces (10 kB, and 100 kB to show any quadratic growth) against
// the library's string.format and gsub in a plain Lua state; 10,000
// table.add then table.getAt, and 10,000 hashtable.add then hashtable.get,
// against a plain Lua table. Compare the pairs (goal: within a few times).
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_HashTable.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_String.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Table.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"

#include "BenchmarkGame.h"
#include "BenchmarkRatio.h"

#include <benchmark/benchmark.h>

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <string>

using namespace Orrery::EngineCore;

namespace {

// Defines the global text: 1,000 comma-ended pieces of 10 x scale bytes, and
// the format f holding one "%s" per piece with its arguments in a.
const char* const kPrelude =
    "local scale = ... local piece = string.rep('x', 10 * scale - 1) "
    "local parts, args = {}, {} for i = 1, 1000 do parts[i] = piece .. ',' args[i] = piece end "
    "text = '' for i = 1, 1000 do text = text .. parts[i] end "
    "f = '' for i = 1, 1000 do f = f .. '%s,' end a = args";

bool RunChunk(benchmark::State& state, lua_State* lua, const std::string& source, int scale)
{
    if (luaL_loadbuffer(lua, source.c_str(), source.size(), "bench") != 0)
    {
        state.SkipWithError(lua_tostring(lua, -1));
        return false;
    }
    lua_pushnumber(lua, scale);
    if (lua_pcall(lua, 1, 0, 0) != 0)
    {
        state.SkipWithError(lua_tostring(lua, -1));
        return false;
    }
    return true;
}

// A plain Lua state with the script library opened and the prelude run;
// null when the prelude fails.
lua_State* NewLibraryState(benchmark::State& state, int scale)
{
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    if (RunChunk(state, lua, kPrelude, scale))
        return lua;
    lua_close(lua);
    return nullptr;
}

const int kRatioRounds = 7;

// Runs the body in the engine's script host with the three packages; its
// ratio to the library's body comes from alternate rounds.
void RunEngine(benchmark::State& state, const std::string& body, const std::string& libraryBody)
{
    BenchmarkGame bench(nullptr);
    AIScriptHost* host = bench.game->GetScriptHost();
    lua_State* lua = host->GetLuaState();
    host->RegisterPackage(&AIScriptAPI_String::GetInstance());
    host->RegisterPackage(&AIScriptAPI_Table::GetInstance());
    host->RegisterPackage(&AIScriptAPI_HashTable::GetInstance());
    AIInstance instance;
    instance.SetModel(bench.model);
    const int scale = static_cast<int>(state.range(0));
    if (!instance.BeginScriptCall())
    {
        state.SkipWithError("no script call");
        return;
    }
    const bool ready = RunChunk(state, lua, kPrelude, scale);
    AIInstance::EndScriptCall();
    // One script call per run, so that the tables it makes are freed with it.
    for (auto _ : state)
    {
        if (!ready || !instance.BeginScriptCall())
            break;
        const bool ran = RunChunk(state, lua, body, scale);
        AIInstance::EndScriptCall();
        if (!ran)
            break;
    }
    lua_State* library = ready ? NewLibraryState(state, scale) : nullptr;
    if (!library)
        return;
    bool ran = true;
    state.counters["ratio_to_library"] = AlternateRoundsRatio(
        kRatioRounds,
        [&] {
            if (ran && instance.BeginScriptCall())
            {
                ran = RunChunk(state, lua, body, scale);
                AIInstance::EndScriptCall();
            }
        },
        [&] { ran = ran && RunChunk(state, library, libraryBody, scale); });
    lua_close(library);
}

// The same body in a plain Lua state with the script library opened.
void RunLibrary(benchmark::State& state, const std::string& body)
{
    lua_State* lua = NewLibraryState(state, static_cast<int>(state.range(0)));
    if (!lua)
        return;
    for (auto _ : state)
    {
        if (!RunChunk(state, lua, body, static_cast<int>(state.range(0))))
            break;
    }
    lua_close(lua);
}

const char* const kFormatBody = "local s = string.format(f, unpack(a))";
const char* const kGsubBody = "local s = string.gsub(text, ',', ';;')";
const char* const kGsubSplitBody = "local t = {} string.gsub(text, '([^,]*),', function(p) t[#t + 1] = p end)";

void BM_EngineFormat(benchmark::State& state) { RunEngine(state, kFormatBody, kFormatBody); }
void BM_LibraryFormat(benchmark::State& state) { RunLibrary(state, kFormatBody); }
void BM_EngineReplace(benchmark::State& state)
{
    RunEngine(state, "local s = string.replace(text, ',', ';;')", kGsubBody);
}
void BM_LibraryGsub(benchmark::State& state) { RunLibrary(state, kGsubBody); }
void BM_EngineExplode(benchmark::State& state)
{
    RunEngine(state, "local t = table.newInstance() string.explode(text, t, ',')", kGsubSplitBody);
}
void BM_LibraryGsubSplit(benchmark::State& state) { RunLibrary(state, kGsubSplitBody); }
BENCHMARK(BM_EngineFormat)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibraryFormat)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineReplace)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibraryGsub)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineExplode)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibraryGsubSplit)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

const char* const kTableBody = "local t = table.newInstance() for i = 1, 10000 do table.add(t, i) end "
                               "local s = 0 for i = 0, 9999 do s = s + table.getAt(t, i) end";
const char* const kHashBody = "local h = hashtable.newInstance() for i = 1, 10000 do hashtable.add(h, 'k' .. i, i) end "
                              "local s = 0 for i = 1, 10000 do s = s + hashtable.get(h, 'k' .. i) end";
// Floor: table.add and table.getAt are reached through the table package, resolve and kind-check the table handle and convert each value to and from an engine variable; the plain table indexes a Lua array.
const char* const kPlainTableBody = "local t = {} for i = 1, 10000 do t[#t + 1] = i end "
                                    "local s = 0 for i = 1, 10000 do s = s + t[i] end";
const char* const kPlainHashBody = "local h = {} for i = 1, 10000 do h['k' .. i] = i end "
                                   "local s = 0 for i = 1, 10000 do s = s + h['k' .. i] end";

void BM_TableAddGetAt(benchmark::State& state) { RunEngine(state, kTableBody, kPlainTableBody); }
void BM_PlainTableAddGet(benchmark::State& state) { RunLibrary(state, kPlainTableBody); }
void BM_HashTableAddGet(benchmark::State& state) { RunEngine(state, kHashBody, kPlainHashBody); }
void BM_PlainTableKeys(benchmark::State& state) { RunLibrary(state, kPlainHashBody); }
BENCHMARK(BM_TableAddGetAt)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainTableAddGet)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HashTableAddGet)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainTableKeys)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
