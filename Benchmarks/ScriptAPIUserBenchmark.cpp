// The cost of package user from Lua: a million calls of user.isLocal against
// a bare lua_CFunction answering one boolean in the same Lua state (the
// floor; goal: within 2x) and a Lua closure doing the same; and a game's
// script host rebuilding its Lua state and registering every package of the
// registry in full (goal: well under 1 ms).
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_User.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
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

// bare ( h ): true, the least a one-result binding can do.
int Bare(lua_State* state)
{
    lua_pushboolean(state, 1);
    return 1;
}

// Floor: user.isLocal is reached through the user table, finds the script host and resolves and kind-checks the handle before it answers; bare pushes true.
const char kBareCall[] = "bare(h)";
const char kClosurePrelude[] = "local closure = function(x) return x ~= nil end ";

// Bindings also report their ratio to the bare call from alternate rounds.
void RunUserCalls(benchmark::State& state, const char* call, bool binding = true)
{
    BenchmarkGame bench(nullptr);
    AIScriptHost* host = bench.game->GetScriptHost();
    lua_State* lua = host->GetLuaState();
    host->RegisterPackage(&AIScriptAPI_User::GetInstance());
    lua_register(lua, "bare", Bare);
    GamePlayer* user = bench.game->CreatePlayer(1, Game::kRuntimeObjectIDFlag, Game::kRuntimeObjectIDFlag);
    AIInstance instance;
    instance.SetModel(bench.model);
    const bool open = instance.BeginScriptCall();
    const int32_t handle = open && user ? host->CreateHandle(AIScriptHost::kHandleUser, user, false) : 0;
    if (handle <= 0 ||
        !LoadCallChunk(lua, kCallsPerChunk, std::string("local b = ") + call,
                       kClosurePrelude))
    {
        state.SkipWithError("set-up failed");
        return;
    }
    if (binding)
        CountRatioToBare(state, lua, handle, kCallsPerChunk, std::string("local b = ") + kBareCall, kChunks / 10, kClosurePrelude);
    RunCallChunk(state, lua, handle, kCallsPerChunk);
    AIInstance::EndScriptCall();
}

void BM_UserBareBoolean(benchmark::State& state) { RunUserCalls(state, kBareCall, false); }
BENCHMARK(BM_UserBareBoolean)->Iterations(kChunks)->Unit(benchmark::kMicrosecond);

void BM_UserLuaClosure(benchmark::State& state) { RunUserCalls(state, "closure(h)", false); }
BENCHMARK(BM_UserLuaClosure)->Iterations(kChunks)->Unit(benchmark::kMicrosecond);

void BM_UserIsLocal(benchmark::State& state) { RunUserCalls(state, "user.isLocal(h)"); }
BENCHMARK(BM_UserIsLocal)->Iterations(kChunks)->Unit(benchmark::kMicrosecond);

// A fresh Lua state of the game's host (ai registered), then every other
// package registered in full through the host, as a game start would.
void BM_RegisterEveryPackageIntoAFreshState(benchmark::State& state)
{
    BenchmarkGame bench(nullptr);
    AIScriptHost* host = bench.game->GetScriptHost();
    const AIScriptAPI* api = bench.kernel->GetScriptAPI();
    for (auto _ : state)
    {
        bool ok = host->Reinitialize();
        for (uint32_t p = 1; ok && p < api->GetPackageCount(); ++p)
            ok = host->RegisterPackage(api->GetPackageAt(p));
        if (!ok)
        {
            state.SkipWithError("registration failed");
            break;
        }
    }
}
BENCHMARK(BM_RegisterEveryPackageIntoAFreshState)->Unit(benchmark::kMicrosecond);
} // namespace
