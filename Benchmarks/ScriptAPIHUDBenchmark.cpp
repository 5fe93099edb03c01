// The cost of package hud from Lua: a million calls of
// hud.setComponentPosition against a bare lua_CFunction taking the same
// three arguments in the same Lua state (the floor; goal: within 2x).
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_HUD.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"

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

// bare ( h, x, y ): reads what the binding reads and stores nothing.
int Bare(lua_State* state)
{
    benchmark::DoNotOptimize(lua_touserdata(state, 1));
    benchmark::DoNotOptimize(lua_tonumber(state, 2));
    benchmark::DoNotOptimize(lua_tonumber(state, 3));
    return 0;
}

// Floor: the binding is reached through the hud table, resolves and kind-checks the handle, checks and narrows both numbers and turns the percentages into a position it stores in the component; bare only reads its arguments.
const char kBareCall[] = "bare(h, 25, 75)";

// Bindings also report their ratio to the bare call from alternate rounds.
void RunHUDCalls(benchmark::State& state, const char* call, bool binding = true)
{
    BenchmarkGame bench(nullptr);
    AIScriptHost* host = bench.game->GetScriptHost();
    lua_State* lua = host->GetLuaState();
    host->RegisterPackage(&AIScriptAPI_HUD::GetInstance());
    lua_register(lua, "bare", Bare);
    GamePlayer* user = bench.game->CreatePlayer(1, Game::kRuntimeObjectIDFlag, Game::kRuntimeObjectIDFlag);
    HUDElement* component = user && user->GetHUDTree() ? user->GetHUDTree()->CreateElement(4) : nullptr;
    AIInstance instance;
    instance.SetModel(bench.model);
    const bool open = instance.BeginScriptCall();
    const int32_t handle =
        open && component ? host->CreateHandle(AIScriptHost::kHandleHUDComponent, component, false) : 0;
    if (handle <= 0 || !LoadCallChunk(lua, kCallsPerChunk, call))
    {
        state.SkipWithError("set-up failed");
        return;
    }
    if (binding)
        CountRatioToBare(state, lua, handle, kCallsPerChunk, kBareCall, kChunks / 10);
    RunCallChunk(state, lua, handle, kCallsPerChunk);
    AIInstance::EndScriptCall();
}

void BM_HUDBareThreeArguments(benchmark::State& state) { RunHUDCalls(state, kBareCall, false); }
BENCHMARK(BM_HUDBareThreeArguments)->Iterations(kChunks)->Unit(benchmark::kMicrosecond);

void BM_HUDSetComponentPosition(benchmark::State& state) { RunHUDCalls(state, "hud.setComponentPosition(h, 25, 75)"); }
BENCHMARK(BM_HUDSetComponentPosition)->Iterations(kChunks)->Unit(benchmark::kMicrosecond);
} // namespace
