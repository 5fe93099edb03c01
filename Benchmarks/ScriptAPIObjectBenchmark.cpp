// The cost of the transform bindings most games call every frame: a million
// calls each of object.getTranslation (global space) and object.setTranslation
// from Lua, against a bare lua_CFunction pushing three numbers in the same
// Lua state (the floor).
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Object.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/Kernel/Kernel.h"

#include "BenchmarkGame.h"
#include "BenchmarkScriptCalls.h"

#include <benchmark/benchmark.h>

#include <lauxlib.h>
#include <lua.h>

#include <cstdint>
#include <string>

using namespace Orrery::EngineCore;

namespace {
const int kCallsPerChunk = 1000;
// A million calls in all.
const int kChunks = 1000;

// bare ( h ): three numbers, the least a three-result binding can do.
int BareThree(lua_State* state)
{
    lua_pushnumber(state, 1.0);
    lua_pushnumber(state, 2.0);
    lua_pushnumber(state, 3.0);
    return 3;
}

// Floor: a binding call also reads object.kGlobalSpace from the package table, finds the script host, resolves and kind-checks the handle and converts the transform to the space; bare(h) only pushes three numbers.
const char kBareCall[] = "local x, y, z = bare(h)";

// Bindings also report their ratio to the bare call from alternate rounds.
void RunObjectCalls(benchmark::State& state, const char* call, bool binding = true)
{
    BenchmarkGame bench(nullptr);
    AIScriptHost* host = bench.game->GetScriptHost();
    lua_State* lua = host->GetLuaState();
    host->RegisterPackage(&AIScriptAPI_Object::GetInstance());
    lua_register(lua, "bare", BareThree);
    Object* object = bench.kernel->GetObjectFactory()->CreateObject(0, 1);
    AIInstance instance;
    instance.SetModel(bench.model);
    const bool open = instance.BeginScriptCall();
    const int32_t handle = open && object ? host->CreateHandle(AIScriptHost::kHandleObject, object, false) : 0;
    if (handle <= 0 || !LoadCallChunk(lua, kCallsPerChunk, call))
    {
        state.SkipWithError("set-up failed");
        if (open)
            AIInstance::EndScriptCall();
        if (object)
            object->Release();
        return;
    }
    if (binding)
        CountRatioToBare(state, lua, handle, kCallsPerChunk, kBareCall, kChunks / 10);
    RunCallChunk(state, lua, handle, kCallsPerChunk);
    AIInstance::EndScriptCall();
    object->Release();
}

void BM_ObjectBareThreeNumbers(benchmark::State& state) { RunObjectCalls(state, kBareCall, false); }
BENCHMARK(BM_ObjectBareThreeNumbers)->Iterations(kChunks)->Unit(benchmark::kMicrosecond);

void BM_ObjectGetTranslation(benchmark::State& state)
{
    RunObjectCalls(state, "local x, y, z = object.getTranslation(h, object.kGlobalSpace)");
}
BENCHMARK(BM_ObjectGetTranslation)->Iterations(kChunks)->Unit(benchmark::kMicrosecond);

void BM_ObjectSetTranslation(benchmark::State& state)
{
    RunObjectCalls(state, "object.setTranslation(h, i, 2, 3, object.kGlobalSpace)");
}
BENCHMARK(BM_ObjectSetTranslation)->Iterations(kChunks)->Unit(benchmark::kMicrosecond);
} // namespace
