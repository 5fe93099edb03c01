// Filling a list from Lua: hud.setListItemTextAt over every cell of a
// 1,000-row, 4-column list, each pass writing texts other than the last
// pass's (so every call stores); reported per cell.
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_HUD.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"

#include "BenchmarkGame.h"
#include "BenchmarkScriptCalls.h"

#include <benchmark/benchmark.h>

#include <lua.h>

#include <cstdint>
#include <string>

using namespace Orrery::EngineCore;

namespace {
const int kRows = 1000;
const int kColumns = 4;

void BM_HUDListFillFromLua(benchmark::State& state)
{
    BenchmarkGame bench(nullptr);
    AIScriptHost* host = bench.game->GetScriptHost();
    lua_State* lua = host->GetLuaState();
    host->RegisterPackage(&AIScriptAPI_HUD::GetInstance());
    GamePlayer* user = bench.game->CreatePlayer(1, Game::kRuntimeObjectIDFlag, Game::kRuntimeObjectIDFlag);
    HUDElement* list = user && user->GetHUDTree()
                           ? user->GetHUDTree()->CreateElement(HUDElement::kComponentTypeList)
                           : nullptr;
    for (int row = 0; list && row < kRows; ++row)
        list->AddListItem(String(), nullptr);
    AIInstance instance;
    instance.SetModel(bench.model);
    const bool open = instance.BeginScriptCall();
    const int32_t handle = open && list ? host->CreateHandle(AIScriptHost::kHandleHUDComponent, list, false) : 0;
    // One pass of the chunk is the whole list; the texts alternate by pass.
    const std::string body = "pass = pass + 1 local texts = sets[pass % 2 + 1] "
                             "for r = 0, " + std::to_string(kRows - 1) + " do for c = 0, " +
                             std::to_string(kColumns - 1) + " do hud.setListItemTextAt(h, r, c, texts[c + 1]) end end";
    const std::string prelude = "pass = pass or 0 sets = {{'a', 'b', 'c', 'd'}, {'w', 'x', 'y', 'z'}} ";
    if (handle <= 0 || !LoadCallChunk(lua, 1, body, prelude))
    {
        state.SkipWithError("set-up failed");
        return;
    }
    RunCallChunk(state, lua, handle, kRows * kColumns);
    // Seconds per cell, shown in the benchmark's unit.
    state.counters["per_cell"] =
        benchmark::Counter(static_cast<double>(kRows * kColumns),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    AIInstance::EndScriptCall();
}
BENCHMARK(BM_HUDListFillFromLua)->Iterations(50)->Unit(benchmark::kMicrosecond);
} // namespace
