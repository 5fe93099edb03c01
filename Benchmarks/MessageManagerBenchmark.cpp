// One frame of AI messages: N user events of three arguments posted with no
// delay, aged and flushed, per iteration. The per-message counter reads the
// cost of one message; the complexity fit over N = 1k, 10k and 100k shows
// whether a burst stays linear (the queues double ahead of the Buffer's
// exact growth). "Queue" targets a model without the handler, so only the
// records are built, moved and decoded; "Handler" runs an empty Lua handler;
// "Burst" starts each frame with a new manager, so that its queues grow
// during the frame, as in the first frame of a burst larger than any before.
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <benchmark/benchmark.h>

#include <new>

using namespace Orrery::EngineCore;

namespace {

enum Mode
{
    kQueue,
    kHandler,
    kBurst
};

void RunFrames(benchmark::State& state, Mode mode)
{
    Log::SetEnabled(0);
    Kernel* kernel = Kernel::GetInstance();
    kernel->Init(1);
    Game* game = new (LUMO_ALLOC(sizeof(Game), kMemCategoryNone)) Game();
    kernel->SetCurrentGame(game);
    AIModel* model = static_cast<AIModel*>(
        kernel->GetResourceFactory()->CreateResource(kResourceTypeAIModel, String("Bench"), false));
    if (mode == kHandler)
    {
        Script* script = static_cast<Script*>(
            kernel->GetResourceFactory()->CreateResource(kResourceTypeScript, String("Bench_Handler_onEvent"), false));
        script->SetSource(String("function Bench.onEvent(n, s, b) end"));
        model->AddHandler(String("onEvent"), script, AIHandler::kFlagCustomEvent);
        script->Release();
    }
    GamePlayer* user = game->CreatePlayer(1, Game::kRuntimeObjectIDFlag, Game::kRuntimeObjectIDFlag);
    user->GetAIController()->AddAIInstance(model);
    MessageManager* messages = game->GetMessageManager();
    void* fresh = LUMO_ALLOC(sizeof(MessageManager), kMemCategoryMessages);
    const int64_t count = state.range(0);
    for (auto _ : state)
    {
        if (mode == kBurst)
        {
            state.PauseTiming();
            messages = new (fresh) MessageManager();
            state.ResumeTiming();
        }
        for (int64_t i = 0; i < count; ++i)
        {
            messages->PushMessageArgumentString("onEvent");
            messages->PushMessageArgumentNumber(static_cast<float>(i));
            messages->PushMessageArgumentString("abc");
            messages->PushMessageArgumentBoolean(true);
            messages->PostAIMessage(user, "Bench", MessageRecord::kKindUserEvent, 0.0f);
        }
        messages->UpdateDelayedMessages(0.016f);
        messages->FlushMessages();
        if (mode == kBurst)
        {
            state.PauseTiming();
            messages->~MessageManager();
            state.ResumeTiming();
        }
    }
    Memory::Free(fresh, sizeof(MessageManager));
    state.SetComplexityN(count);
    state.counters["per_message"] = benchmark::Counter(static_cast<double>(state.iterations() * count),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    model->Release();
    kernel->SetCurrentGame(nullptr);
    game->Release();
    kernel->Shutdown();
}

void BM_MessageFrameQueue(benchmark::State& state) { RunFrames(state, kQueue); }
void BM_MessageFrameHandler(benchmark::State& state) { RunFrames(state, kHandler); }
void BM_MessageFrameBurst(benchmark::State& state) { RunFrames(state, kBurst); }

BENCHMARK(BM_MessageFrameQueue)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MessageFrameHandler)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MessageFrameBurst)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMicrosecond);

} // namespace
