// The call loop the script API benchmarks share: a chunk making many calls
// of one expression, with the handle under test as its argument h, run once
// an iteration until it fails.
#pragma once

#include "BenchmarkRatio.h"

#include <benchmark/benchmark.h>

#include <lauxlib.h>
#include <lua.h>

#include <cstdint>
#include <string>

// Loads "local h = ... <prelude>for i = 1, <calls> do <body> end" on top of the stack.
inline bool LoadCallChunk(lua_State* lua, int calls, const std::string& body, const std::string& prelude = "")
{
    const std::string source =
        "local h = ... " + prelude + "for i = 1, " + std::to_string(calls) + " do " + body + " end";
    return luaL_loadbuffer(lua, source.c_str(), source.size(), "bench") == 0;
}

// Runs the chunk on top of the stack once an iteration with the handle,
// then empties the stack; calls items count for each iteration.
inline void RunCallChunk(benchmark::State& state, lua_State* lua, int32_t handle, int calls)
{
    for (auto _ : state)
    {
        lua_pushvalue(lua, -1);
        lua_pushlightuserdata(lua, reinterpret_cast<void*>(static_cast<uintptr_t>(handle)));
        if (lua_pcall(lua, 1, 0, 0) != 0)
        {
            state.SkipWithError(lua_tostring(lua, -1));
            break;
        }
    }
    lua_settop(lua, 0);
    state.SetItemsProcessed(state.iterations() * calls);
}

// A loaded call chunk: its state, its absolute stack index and the handle it
// is run with.
struct CallChunk
{
    lua_State* lua;
    int index;
    int32_t handle;
};

// Runs the chunk the given times; false when a call fails (its error popped).
inline bool RunCallChunkTimes(const CallChunk& chunk, int times)
{
    for (int t = 0; t < times; ++t)
    {
        lua_pushvalue(chunk.lua, chunk.index);
        lua_pushlightuserdata(chunk.lua, reinterpret_cast<void*>(static_cast<uintptr_t>(chunk.handle)));
        if (lua_pcall(chunk.lua, 1, 0, 0) != 0)
        {
            lua_pop(chunk.lua, 1);
            return false;
        }
    }
    return true;
}

// Time of measured over time of reference, each run the given times a round
// in alternate rounds; 0 when a call fails.
inline double CallChunkRatio(const CallChunk& measured, const CallChunk& reference, int times, int rounds = 7)
{
    bool ok = true;
    const double ratio = AlternateRoundsRatio(
        rounds, [&] { ok = RunCallChunkTimes(measured, times) && ok; },
        [&] { ok = RunCallChunkTimes(reference, times) && ok; });
    return ok ? ratio : 0.0;
}

// Counter "ratio_to_bare": the chunk on top of the stack (the measured calls)
// against a chunk of the bare body loaded beside it; the stack is left as found.
inline void CountRatioToBare(benchmark::State& state, lua_State* lua, int32_t handle, int calls,
                             const std::string& body, int times, const std::string& prelude = "")
{
    const int measured = lua_gettop(lua);
    if (LoadCallChunk(lua, calls, body, prelude))
        state.counters["ratio_to_bare"] =
            CallChunkRatio({lua, measured, handle}, {lua, lua_gettop(lua), handle}, times);
    lua_settop(lua, measured);
}
