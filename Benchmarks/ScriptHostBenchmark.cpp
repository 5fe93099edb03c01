// The script call bracket against a bare lua_pcall of the same empty function.
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include "BenchmarkGame.h"
#include "BenchmarkRatio.h"

#include <benchmark/benchmark.h>

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <new>

using namespace Orrery::EngineCore;

namespace {
const int kInstances = 1000;

void HostFrame(AIInstance* instances)
{
    for (int i = 0; i < kInstances; ++i)
        instances[i].CallHandler("onLoop", 0, nullptr);
}

// Floor: each bracket call finds the handler by name in the model's handler table, opens and closes a script call (current instance, handle table) and passes the instance as self; the bare frame only fetches and calls the function.
lua_State* NewBareLua()
{
    lua_State* lua = luaL_newstate();
    luaL_dostring(lua, "Bench = {} function Bench.onLoop() end");
    return lua;
}

void BareLuaFrame(lua_State* lua)
{
    for (int i = 0; i < kInstances; ++i)
    {
        lua_getglobal(lua, "Bench");
        lua_getfield(lua, -1, "onLoop");
        lua_pcall(lua, 0, 0, 0);
        lua_pop(lua, 1);
    }
}

const int kFramesPerRound = 20;

// The bracket's ratio to the bare frame comes from alternate rounds.
void BM_HostBracketFrame(benchmark::State& state)
{
    BenchmarkGame bench("onLoop");
    AIModel* model = bench.model;
    AIInstance* instances = new AIInstance[kInstances];
    for (int i = 0; i < kInstances; ++i)
        instances[i].SetModel(model);
    for (auto _ : state)
        HostFrame(instances);
    lua_State* lua = NewBareLua();
    state.counters["ratio_to_bare_lua"] = AlternateRoundsRatio(
        7,
        [&] {
            for (int f = 0; f < kFramesPerRound; ++f)
                HostFrame(instances);
        },
        [&] {
            for (int f = 0; f < kFramesPerRound; ++f)
                BareLuaFrame(lua);
        });
    lua_close(lua);
    delete[] instances;
}
BENCHMARK(BM_HostBracketFrame)->Unit(benchmark::kMicrosecond);

void BM_BareLuaFrame(benchmark::State& state)
{
    lua_State* lua = NewBareLua();
    for (auto _ : state)
        BareLuaFrame(lua);
    lua_close(lua);
}
BENCHMARK(BM_BareLuaFrame)->Unit(benchmark::kMicrosecond);
} // namespace
