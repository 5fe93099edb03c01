// A user's HUD of 500 components: creating them (each placed by z-order
// among the roots), re-sorting the roots after every z-order changed, and
// destroying the tree; and the registration check that guards every HUD
// operation, bisection in the tree's address table against std::set.
#include "BenchmarkRatio.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <benchmark/benchmark.h>

#include <random>
#include <set>
#include <vector>

using namespace Orrery::EngineCore;

namespace {
const int kComponentCount = 500;

std::vector<uint8_t> ZOrders()
{
    std::mt19937 random(1);
    std::vector<uint8_t> z(kComponentCount);
    for (uint8_t& value : z)
        value = static_cast<uint8_t>(random() % 256);
    return z;
}

void HUDTree_CreateAndDestroy500(benchmark::State& state)
{
    const std::vector<uint8_t> z = ZOrders();
    for (auto _ : state)
    {
        HUDTree* tree = Memory::New<HUDTree>(kMemCategoryHUD, nullptr);
        for (uint8_t value : z)
            tree->CreateElement(HUDElement::kComponentTypeLabel)->SetZOrder(value);
        benchmark::DoNotOptimize(tree->GetRootCount());
        tree->Release();
    }
}
BENCHMARK(HUDTree_CreateAndDestroy500)->Unit(benchmark::kMicrosecond);

void HUDTree_SortRoots500(benchmark::State& state)
{
    HUDTree* tree = Memory::New<HUDTree>(kMemCategoryHUD, nullptr);
    std::vector<HUDElement*> elements;
    for (int i = 0; i < kComponentCount; ++i)
        elements.push_back(tree->CreateElement(HUDElement::kComponentTypeLabel));
    std::vector<uint8_t> z = ZOrders();
    uint32_t round = 0;
    for (auto _ : state)
    {
        // Suspended so that only the full sort is measured.
        tree->SetZSortingSuspended(true);
        for (size_t i = 0; i < elements.size(); ++i)
            elements[i]->SetZOrder(static_cast<uint8_t>(z[i] + round));
        tree->SetZSortingSuspended(false);
        tree->SortRootElements(true);
        ++round;
    }
    tree->Release();
}
BENCHMARK(HUDTree_SortRoots500)->Unit(benchmark::kMicrosecond);

// One check of every element by each side.
uint32_t CountByBisection(const HUDTree* tree, const std::vector<HUDElement*>& elements)
{
    uint32_t found = 0;
    for (HUDElement* element : elements)
        found += tree->IsElementRegistered(element);
    return found;
}
uint32_t CountByStdSet(const std::set<const HUDElement*>& registered, const std::vector<HUDElement*>& elements)
{
    uint32_t found = 0;
    for (HUDElement* element : elements)
        found += registered.count(element) != 0;
    return found;
}

// The time column is one side's checks; the tree's run also reports its
// ratio to std::set from alternate rounds.
void RunRegistration(benchmark::State& state, bool bisection)
{
    HUDTree* tree = Memory::New<HUDTree>(kMemCategoryHUD, nullptr);
    std::vector<HUDElement*> elements;
    std::set<const HUDElement*> registered;
    for (int i = 0; i < kComponentCount; ++i)
    {
        elements.push_back(tree->CreateElement(HUDElement::kComponentTypeLabel));
        registered.insert(elements.back());
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(bisection ? CountByBisection(tree, elements) : CountByStdSet(registered, elements));
    if (bisection)
    {
        const int kChecksPerRound = 2000;
        // Floor: std::set descends by branches, which the processor's predictor learns because every pass repeats the same 500 checks in the same order; the bisection is branch-free by design, costing the same wherever a key lies, so it has nothing to learn (with checks in an order that never repeats, std::set takes 40-55 ns a check and the bisection 7-10 ns).
        state.counters["ratio_to_std_set"] = AlternateRoundsRatio(
            7,
            [&] {
                for (int c = 0; c < kChecksPerRound; ++c)
                    benchmark::DoNotOptimize(CountByBisection(tree, elements));
            },
            [&] {
                for (int c = 0; c < kChecksPerRound; ++c)
                    benchmark::DoNotOptimize(CountByStdSet(registered, elements));
            });
    }
    tree->Release();
}

void HUDTree_RegistrationByBisection(benchmark::State& state) { RunRegistration(state, true); }
BENCHMARK(HUDTree_RegistrationByBisection)->Unit(benchmark::kMicrosecond);

void HUDTree_RegistrationByStdSet(benchmark::State& state) { RunRegistration(state, false); }
BENCHMARK(HUDTree_RegistrationByStdSet)->Unit(benchmark::kMicrosecond);
} // namespace
