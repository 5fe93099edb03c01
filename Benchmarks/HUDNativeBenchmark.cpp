// 10,000 hud.getComponentAt calls through the native table in one script
// call, each a new entry of the handle table, against std::vector::push_back
// of as many entries of the same size; and the end of that script call, which
// clears the table in one pass, against clearing the vector.
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/NativeAPI/AINativeAPI.h"
#include "EngineCore/HighLevel/AI/NativeAPI/AINativeConventions.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"

#include "BenchmarkGame.h"
#include "BenchmarkRatio.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace Orrery::EngineCore;

namespace {
const int kLookups = 10000;
const int kComponents = 16;

// A local user whose HUD holds a few components.
struct HUDNativeBench
{
    HUDNativeBench()
    {
        host = game.game->GetScriptHost();
        user = game.game->CreatePlayer(1, Game::kRuntimeObjectIDFlag, Game::kRuntimeObjectIDFlag);
        for (int i = 0; i < kComponents; ++i)
            user->GetHUDTree()->CreateElement(HUDElement::kComponentTypeLabel);
        instance.SetModel(game.model);
        RegisterNativeAPI(&natives);
        getComponentAt = natives.GetSlot(kSlot_hud_getComponentAt);
    }

    // Opens a script call and fills its handle table with the lookups; false
    // when the last one found no component.
    bool LookUpAll()
    {
        instance.BeginScriptCall();
        LumoX::AIVariable arguments[2] = {};
        arguments[0].type = LumoX::AIVariable::kTypeHandle;
        arguments[0].handle = static_cast<uint32_t>(host->CreateHandle(AIScriptHost::kHandleUser, user, false));
        LumoX::AIVariable result = {};
        for (int i = 0; i < kLookups; ++i)
        {
            arguments[1].WriteNumber(static_cast<float>(i % kComponents));
            getComponentAt(2, arguments, &result);
            benchmark::DoNotOptimize(result);
        }
        return result.type == LumoX::AIVariable::kTypeHandle;
    }

    BenchmarkGame game{nullptr};
    AIScriptHost* host = nullptr;
    GamePlayer* user = nullptr;
    AIInstance instance;
    AINativeAPI natives;
    LumoX::AIFunctionCall getComponentAt = nullptr;
};

// Floor: each lookup also reads its arguments, resolves and kind-checks the user handle, finds the component at the index in the user's HUD tree and writes the result variable before the handle entry that push_back alone stands for.
// The reference's entries: pushed back one by one, or cleared at once.
void PushBackEntries(std::vector<AIScriptHost::Handle>& entries, void* thing)
{
    for (int i = 0; i < kLookups; ++i)
        entries.push_back({AIScriptHost::kHandleHUDComponent, thing});
    benchmark::DoNotOptimize(entries.data());
}

// Floor: the call's end also pops the running-instance stack, empties the Lua stack and resets the host's current instance before it clears the handle table; clear() of trivial entries only resets the size.
void ClearEntries(std::vector<AIScriptHost::Handle>& entries)
{
    entries.clear();
    benchmark::DoNotOptimize(entries.data());
}

const int kRatioRounds = 50;

// The time column is the lookups; the ratio to push_back comes from
// alternate rounds, with the same parts left out of the timing.
void BM_HUDNativeGetComponentAtInOneScriptCall(benchmark::State& state)
{
    HUDNativeBench bench;
    for (auto _ : state)
    {
        const bool found = bench.LookUpAll();
        state.PauseTiming();
        AIInstance::EndScriptCall();
        if (!found)
            state.SkipWithError("hud.getComponentAt found no component");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
    AlternateRounds timing(2);
    for (int round = 0; round < kRatioRounds; ++round)
    {
        timing.Time(0, [&] { bench.LookUpAll(); });
        AIInstance::EndScriptCall();
        std::vector<AIScriptHost::Handle> entries;
        timing.Time(1, [&] { PushBackEntries(entries, &state); });
    }
    state.counters["ratio_to_push_back"] = timing.Ratio(0, 1);
}
BENCHMARK(BM_HUDNativeGetComponentAtInOneScriptCall);

void BM_VectorPushBackOfAsManyHandleEntries(benchmark::State& state)
{
    void* thing = &state;
    for (auto _ : state)
    {
        std::vector<AIScriptHost::Handle> entries;
        PushBackEntries(entries, thing);
        state.PauseTiming();
        entries = std::vector<AIScriptHost::Handle>();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_VectorPushBackOfAsManyHandleEntries);

// Only the end of the script call: the table of 10,000 entries emptied.
void BM_HUDNativeScriptCallEndClearsTheLookups(benchmark::State& state)
{
    HUDNativeBench bench;
    for (auto _ : state)
    {
        state.PauseTiming();
        bench.LookUpAll();
        state.ResumeTiming();
        AIInstance::EndScriptCall();
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
    // Each side takes tens of nanoseconds: a round sums a hundred of them,
    // each timed alone, so that the clock's grain weighs little.
    const int kEndsPerRound = 100;
    AlternateRounds timing(2);
    for (int round = 0; round < kRatioRounds / 5; ++round)
    {
        AlternateRounds ends(2);
        for (int end = 0; end < kEndsPerRound; ++end)
        {
            bench.LookUpAll();
            ends.Time(0, [] { AIInstance::EndScriptCall(); });
            std::vector<AIScriptHost::Handle> entries(kLookups,
                                                      AIScriptHost::Handle{AIScriptHost::kHandleHUDComponent, &state});
            ends.Time(1, [&] { ClearEntries(entries); });
        }
        timing.Record(0, ends.Total(0));
        timing.Record(1, ends.Total(1));
    }
    state.counters["ratio_to_vector_clear"] = timing.Ratio(0, 1);
}
BENCHMARK(BM_HUDNativeScriptCallEndClearsTheLookups);

void BM_VectorClearOfAsManyHandleEntries(benchmark::State& state)
{
    void* thing = &state;
    for (auto _ : state)
    {
        state.PauseTiming();
        std::vector<AIScriptHost::Handle> entries(kLookups, AIScriptHost::Handle{AIScriptHost::kHandleHUDComponent, thing});
        state.ResumeTiming();
        ClearEntries(entries);
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_VectorClearOfAsManyHandleEntries);

} // namespace
