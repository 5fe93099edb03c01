// A native called through the native table against the direct C++ call of
// the same engine work and a Lua C function called through lua_call; and an
// empty outermost script call with a small and a large native string pool
// (the reset only empties the pool, so both should cost the same).
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Light.h"
#include "EngineCore/HighLevel/AI/NativeAPI/AINativeAPI.h"
#include "EngineCore/HighLevel/AI/NativeAPI/AINativeConventions.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"

#include "BenchmarkGame.h"

#include <benchmark/benchmark.h>

#include <lauxlib.h>
#include <lua.h>

using namespace Orrery::EngineCore;

namespace {
const int kCalls = 1000;

// A game with a light object and one open script call holding its handle.
struct NativeBench
{
    NativeBench()
    {
        host = game.game->GetScriptHost();
        light = game.kernel->GetObjectFactory()->CreateObject(Object::kTypeLight, 1);
        instance.SetModel(game.model);
        instance.BeginScriptCall();
        RegisterNativeAPI(&natives);
        argument.type = LumoX::AIVariable::kTypeHandle;
        argument.handle = static_cast<uint32_t>(host->CreateHandle(AIScriptHost::kHandleObject, light, false));
    }
    ~NativeBench()
    {
        AIInstance::EndScriptCall();
        light->Release();
    }

    BenchmarkGame game{nullptr};
    AIScriptHost* host = nullptr;
    Object* light = nullptr;
    AIInstance instance;
    AINativeAPI natives;
    LumoX::AIVariable argument = {};
};

void BM_NativeGetterThroughTheTable(benchmark::State& state)
{
    NativeBench bench;
    LumoX::AIFunctionCall isActive = bench.natives.GetSlot(kSlot_light_isActive);
    LumoX::AIVariable result = {};
    for (auto _ : state)
    {
        for (int i = 0; i < kCalls; ++i)
        {
            isActive(1, &bench.argument, &result);
            benchmark::DoNotOptimize(result);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_NativeGetterThroughTheTable);

// The same work with the handle resolved the same way, without the table.
void BM_NativeGetterDirect(benchmark::State& state)
{
    NativeBench bench;
    for (auto _ : state)
    {
        for (int i = 0; i < kCalls; ++i)
        {
            const AINativeArguments in(1, &bench.argument);
            bool active = LightAPI::GetFlag(in.AttributesAs<ObjectLightAttributes>(0, Object::kTypeLight),
                                            ObjectLightAttributes::kFlagActive);
            benchmark::DoNotOptimize(active);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_NativeGetterDirect);

int IsActiveInLua(lua_State* lua)
{
    lua_pushboolean(lua, lua_touserdata(lua, 1) != nullptr);
    return 1;
}

void BM_LuaCFunctionThroughLuaCall(benchmark::State& state)
{
    lua_State* lua = luaL_newstate();
    for (auto _ : state)
    {
        for (int i = 0; i < kCalls; ++i)
        {
            lua_pushcfunction(lua, IsActiveInLua);
            lua_pushlightuserdata(lua, reinterpret_cast<void*>(uintptr_t(1)));
            lua_call(lua, 1, 1);
            benchmark::DoNotOptimize(lua_toboolean(lua, -1));
            lua_pop(lua, 1);
        }
    }
    lua_close(lua);
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_LuaCFunctionThroughLuaCall);

// A setter with 3 arguments: one clip-mask bit (handle, bit, value) set.
void BM_NativeSetterWithThreeArguments(benchmark::State& state)
{
    NativeBench bench;
    LumoX::AIFunctionCall setBit = bench.natives.GetSlot(kSlot_light_setClipMaskBit);
    LumoX::AIVariable arguments[3] = {bench.argument, {}, {}};
    arguments[1].WriteNumber(3.0f);
    arguments[2].WriteBoolean(true);
    for (auto _ : state)
    {
        for (int i = 0; i < kCalls; ++i)
            setBit(3, arguments, nullptr);
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_NativeSetterWithThreeArguments);

// An empty outermost script call: the pool reset at its start must not
// depend on the pool's size.
void BM_EmptyOutermostScriptCall(benchmark::State& state)
{
    BenchmarkGame game(nullptr);
    game.game->GetScriptHost()->SetNativeStringPoolSize(static_cast<uint32_t>(state.range(0)) << 20);
    AIInstance instance;
    instance.SetModel(game.model);
    for (auto _ : state)
    {
        for (int i = 0; i < kCalls; ++i)
        {
            instance.BeginScriptCall();
            AIInstance::EndScriptCall();
        }
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_EmptyOutermostScriptCall)->Arg(1)->Arg(64);

} // namespace
