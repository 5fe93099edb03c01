// A user's HUD of 500 components: creating them (each placed by z-order
// among the roots), re-sorting the roots after every z-order changed, and
// destroying the tree; and the registration check that guards every HUD
// operation, bisection in the tree's address table against std::set.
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

void HUDTree_RegistrationByBisection(benchmark::State& state)
{
    HUDTree* tree = Memory::New<HUDTree>(kMemCategoryHUD, nullptr);
    std::vector<HUDElement*> elements;
    for (int i = 0; i < kComponentCount; ++i)
        elements.push_back(tree->CreateElement(HUDElement::kComponentTypeLabel));
    for (auto _ : state)
    {
        uint32_t found = 0;
        for (HUDElement* element : elements)
            found += tree->IsElementRegistered(element);
        benchmark::DoNotOptimize(found);
    }
    tree->Release();
}
BENCHMARK(HUDTree_RegistrationByBisection)->Unit(benchmark::kMicrosecond);

void HUDTree_RegistrationByStdSet(benchmark::State& state)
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
    {
        uint32_t found = 0;
        for (HUDElement* element : elements)
            found += registered.count(element) != 0;
        benchmark::DoNotOptimize(found);
    }
    tree->Release();
}
BENCHMARK(HUDTree_RegistrationByStdSet)->Unit(benchmark::kMicrosecond);
} // namespace
