// The cost of a script API call: a million calls from Lua of math.vectorAdd
// and of a getter that resolves an object handle through the shared helpers,
// against a bare lua_CFunction returning three numbers in the same Lua state,
// with no arguments and with six (goal: within 2x); and one script call that creates many handles (time,
// engine memory, and the table empty afterwards).
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPIBinding.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Math.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/HighLevel/Scripting/LuaStackCheck.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include "BenchmarkGame.h"
#include "BenchmarkScriptCalls.h"

#include <benchmark/benchmark.h>

#include <lauxlib.h>
#include <lua.h>

#include <algorithm>
#include <cstdint>
#include <string>

using namespace Orrery::EngineCore;

namespace {
const int kCallsPerChunk = 1000;
// A million calls in all.
const int kChunks = 1000;
const int kHandles = 100000;

// bare ( ): three numbers, the least a three-result binding can do.
int Bare(lua_State* state)
{
    lua_pushnumber(state, 1.0);
    lua_pushnumber(state, 2.0);
    lua_pushnumber(state, 3.0);
    return 3;
}

// getTranslation ( hObject ): the object's translation; 0, 0, 0 for an invalid handle.
int GetTranslation(lua_State* state)
{
    LuaStackCheck check(state);
    const Object* object = AIScriptAPIBinding::ResolveObject(state, 1);
    if (!object)
        return check.Return(AIScriptAPIBinding::PushDefaults(state, "nnn"));
    const Vector3& t = object->GetTransform().GetTranslation();
    AIScriptAPIBinding::PushNumber(state, t.x);
    AIScriptAPIBinding::PushNumber(state, t.y);
    AIScriptAPIBinding::PushNumber(state, t.z);
    return check.Return(3);
}

// A game whose script host knows math, bare and getTranslation, inside an
// open script call so that handles live as in a handler.
struct ScriptAPIGame
{
    ScriptAPIGame() : bench(nullptr)
    {
        host = bench.game->GetScriptHost();
        host->RegisterPackage(&AIScriptAPI_Math::GetInstance());
        lua_register(host->GetLuaState(), "bare", Bare);
        lua_register(host->GetLuaState(), "getTranslation", GetTranslation);
        object = bench.kernel->GetObjectFactory()->CreateObject(0, 1);
        instance.SetModel(bench.model);
        open = instance.BeginScriptCall();
    }
    ~ScriptAPIGame()
    {
        if (open)
            AIInstance::EndScriptCall();
        object->Release();
    }
    ScriptAPIGame(const ScriptAPIGame&) = delete;
    ScriptAPIGame& operator=(const ScriptAPIGame&) = delete;

    // A chunk that makes kCallsPerChunk calls of the expression.
    bool Load(const std::string& call) { return LoadCallChunk(host->GetLuaState(), kCallsPerChunk, call); }

    BenchmarkGame bench;
    AIScriptHost* host = nullptr;
    Object* object = nullptr;
    AIInstance instance;
    bool open = false;
};

// With a bare call, also the ratio to it from alternate rounds.
void RunCalls(benchmark::State& state, const char* call, const char* bare = nullptr)
{
    ScriptAPIGame game;
    lua_State* lua = game.host->GetLuaState();
    const int32_t handle = game.host->CreateHandle(AIScriptHost::kHandleObject, game.object, false);
    if (!game.open || handle <= 0 || !game.Load(call))
    {
        state.SkipWithError("set-up failed");
        return;
    }
    if (bare)
    {
        const int measured = lua_gettop(lua);
        if (game.Load(bare))
            state.counters["ratio_to_bare"] = CallChunkRatio({lua, measured, handle}, {lua, lua_gettop(lua), handle},
                                                             kChunks / 10);
        lua_settop(lua, measured);
    }
    RunCallChunk(state, lua, handle, kCallsPerChunk);
}

// Floor: math.vectorAdd is reached through the math table and checks, reads and narrows six arguments to floats; getTranslation resolves and kind-checks the handle through the script host. bare pushes three constants.
const char kBareThree[] = "local x, y, z = bare()";
const char kBareSix[] = "local x, y, z = bare(1, 2, 3, 4, 5, 6)";

void BM_BareThreeResults(benchmark::State& state) { RunCalls(state, kBareThree); }
BENCHMARK(BM_BareThreeResults)->Iterations(kChunks)->Unit(benchmark::kMicrosecond);

void BM_BareSixArguments(benchmark::State& state) { RunCalls(state, kBareSix); }
BENCHMARK(BM_BareSixArguments)->Iterations(kChunks)->Unit(benchmark::kMicrosecond);

void BM_MathVectorAdd(benchmark::State& state) { RunCalls(state, "local x, y, z = math.vectorAdd(1, 2, 3, 4, 5, 6)", kBareSix); }
BENCHMARK(BM_MathVectorAdd)->Iterations(kChunks)->Unit(benchmark::kMicrosecond);

void BM_HandleGetter(benchmark::State& state) { RunCalls(state, "local x, y, z = getTranslation(h)", kBareThree); }
BENCHMARK(BM_HandleGetter)->Iterations(kChunks)->Unit(benchmark::kMicrosecond);

// One outermost call handing out kHandles handles to one object.
void BM_OneCallCreatesManyHandles(benchmark::State& state)
{
    BenchmarkGame bench(nullptr);
    AIScriptHost* host = bench.game->GetScriptHost();
    Object* object = bench.kernel->GetObjectFactory()->CreateObject(0, 1);
    AIInstance instance;
    instance.SetModel(bench.model);
    uint64_t bytes = 0;
    uint32_t leftOver = 0;
    for (auto _ : state)
    {
        if (!instance.BeginScriptCall())
        {
            state.SkipWithError("no script call");
            break;
        }
        const uint64_t before = Memory::GetAllocatedBytes();
        for (int i = 0; i < kHandles; ++i)
            host->CreateHandle(AIScriptHost::kHandleObject, object, false);
        // The table keeps its storage between calls: the first call shows it.
        bytes = std::max(bytes, Memory::GetAllocatedBytes() - before);
        AIInstance::EndScriptCall();
        leftOver += host->GetHandleCount();
    }
    object->Release();
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["left_over"] = leftOver;
}
BENCHMARK(BM_OneCallCreatesManyHandles)->Unit(benchmark::kMillisecond);
} // namespace
