// One HUD frame with 100 running position interpolations, and the scrolling
// step of a 1,000-row list with its first and last visible rows: µs per
// update against the HUD frame budget.
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include "BenchmarkHUD.h"

#include <benchmark/benchmark.h>

using namespace Orrery::EngineCore;

namespace {

void HUDAction_Update100Interpolations(benchmark::State& state)
{
    HUDTree* tree = Memory::New<HUDTree>(kMemCategoryHUD, nullptr);
    // Each label gets its own action, so one Update has 100 interpolations to step rather than one
    // shared by many labels.
    for (int i = 0; i < 100; ++i)
    {
        HUDElement* e = tree->CreateElement(HUDElement::kComponentTypeLabel);
        HUDAction* a = BenchmarkHUD::EndlessMove(tree, e, 100.0f, 100.0f);
        tree->StartAction(a);
    }
    // The tree and its actions are built once, outside the timing, and carry on from one iteration
    // to the next. The tiny step keeps their progress small: 10,000 iterations add up to one
    // second.
    for (auto _ : state)
        tree->Update(1e-4f);
    benchmark::DoNotOptimize(tree->GetRunningActionCount());
    tree->Release();
}
BENCHMARK(HUDAction_Update100Interpolations)->Unit(benchmark::kMicrosecond);

void HUDElement_Scroll1000RowList(benchmark::State& state)
{
    HUDTree* tree = Memory::New<HUDTree>(kMemCategoryHUD, nullptr);
    HUDElement* list = tree->CreateElement(HUDElement::kComponentTypeList);
    for (int i = 0; i < 1000; ++i)
        list->AddListItem("row", nullptr);
    list->EnableListSmoothScrolling(true);
    float target = 0.0f;
    for (auto _ : state)
    {
        // Climbs by 0.01 per iteration until it passes 0.9, then returns to 0, so every iteration
        // requests a different position from the last.
        target = target > 0.9f ? 0.0f : target + 0.01f;
        list->SetListVerticalScrollPos(target);
        list->AdvanceListScrolling(0.016f);
        float first, last;
        // Summing the two results gives both queries a use, so neither can be discarded as dead
        // code.
        benchmark::DoNotOptimize(list->GetListFirstVisibleItem(first) + list->GetListLastVisibleItem(last));
    }
    tree->Release();
}
BENCHMARK(HUDElement_Scroll1000RowList)->Unit(benchmark::kMicrosecond);

} // namespace
