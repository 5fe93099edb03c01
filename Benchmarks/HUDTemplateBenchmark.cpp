// Instancing a HUD template of 200 components (50 containers of three
// children) and 50 actions, then destroying the instance, against creating
// and destroying the same objects through the tree directly: the cost of
// copying descriptions, parsing command strings and resolving tags.
#include "BenchmarkRatio.h"
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace Orrery::EngineCore;

namespace {
// Each group is one container, three labels and one action, so 50 groups give 50 * (1 + 3) = 200
// components and 50 actions. The group index is also cast to uint8_t as the container's z-order,
// so beyond 256 groups the values would wrap and repeat.
const int kHUDGroups = 50;

std::string GroupTag(int group) { return "panel" + std::to_string(group); }
// The underscore keeps tags distinct: group 1, child 11 would otherwise read the same as group 11,
// child 1. Group 3, child 1 gives "item3_1".
std::string ChildTag(int group, int child) { return "item" + std::to_string(group) + "_" + std::to_string(child); }

// The caller owns the returned template and must release it after the last instance is destroyed.
HUDTemplate* MakeTemplate()
{
    HUDTemplate* t = nullptr;
    HUDTemplate::Create(t);
    for (int g = 0; g < kHUDGroups; ++g)
    {
        t->AddElementDesc(String(GroupTag(g).c_str()), HUDElement::kComponentTypeContainer)->zOrder = uint8_t(g);
        for (int c = 0; c < 3; ++c)
        {
            HUDTemplate::ElementDesc* d =
                t->AddElementDesc(String(ChildTag(g, c).c_str()), HUDElement::kComponentTypeLabel);
            d->parentTag = GroupTag(g).c_str();
            d->text = "label";
            // The label names its action by tag, and that action is added to the template only
            // after the three labels, so the two strings built from g must stay equal.
            d->onMouseEnter = ("show" + std::to_string(g)).c_str();
        }
        HUDTemplate::ActionDesc* a = t->AddActionDesc(String(("show" + std::to_string(g)).c_str()));
        const std::string panel = GroupTag(g);
        // Each argument is written as its type number and text length, then its text. For group 12
        // this gives <7><4,7>panel12<1,2>50<1,2>25, since "panel12" has seven characters. A
        // changed value needs its length changed too, as in <1,3>100 below.
        a->commands.Add(String(("<7><4," + std::to_string(panel.size()) + ">" + panel + "<1,2>50<1,2>25").c_str()));
        a->commands.Add(String(("<9><4," + std::to_string(panel.size()) + ">" + panel + "<1,3>100").c_str()));
    }
    return t;
}

void InstanceAndDestroy(HUDTree* tree, HUDTemplate* t)
{
    // Creation and destruction must use the same instance name, so that each pass leaves the tree
    // ready for the next one to use that name again.
    tree->CreateTemplateInstance(t, "bench");
    benchmark::DoNotOptimize(tree->GetElementCount());
    tree->DestroyTemplateInstance("bench");
}

// The same objects, tags, parents and actions made through the tree.
// Floor: the instance copies each description, prefixes and resolves every tag and parses the actions' command strings into arguments, which the direct build is handed ready-made.
void DirectCreateAndDestroy(HUDTree* tree)
{
    for (int g = 0; g < kHUDGroups; ++g)
    {
        HUDElement* panel =
            tree->CreateElement(HUDElement::kComponentTypeContainer, ("bench." + GroupTag(g)).c_str());
        panel->SetZOrder(uint8_t(g));
        // The action is made after the panel, which its commands take as an argument, and before
        // the labels, which are given its pointer.
        HUDAction* action = tree->CreateAction(("bench.show" + std::to_string(g)).c_str());
        HUDAction::Argument arg;
        arg.type = HUDAction::kValueTypePointer;
        arg.pointer = panel;
        // Commands 7 and 9 carry the same arguments as the template's strings: the panel with 50
        // and 25, then the panel with 100. Change both places together, or the ratio compares
        // different work.
        action->BeginCommand(7);
        action->PushCommandArgument(arg);
        arg.type = HUDAction::kValueTypeNumber;
        arg.number = 50.0f;
        action->PushCommandArgument(arg);
        arg.number = 25.0f;
        action->PushCommandArgument(arg);
        action->EndCommand();
        action->BeginCommand(9);
        arg.type = HUDAction::kValueTypePointer;
        action->PushCommandArgument(arg);
        arg.type = HUDAction::kValueTypeNumber;
        arg.number = 100.0f;
        action->PushCommandArgument(arg);
        action->EndCommand();
        for (int c = 0; c < 3; ++c)
        {
            HUDElement* child =
                tree->CreateElement(HUDElement::kComponentTypeLabel, ("bench." + ChildTag(g, c)).c_str());
            child->SetText(String("label"));
            child->SetEventAction(HUDElement::kEventTypeMouseEnter, action);
            panel->AddChild(child);
        }
    }
    benchmark::DoNotOptimize(tree->GetElementCount());
    // Emptying the tree lets the next call create the same tags again, and keeps destruction
    // inside the measured time.
    tree->Clear();
}

// The instance's ratio to the direct build comes from alternate rounds.
void HUDTemplate_InstanceAndDestroy200(benchmark::State& state)
{
    HUDTemplate* t = MakeTemplate();
    HUDTree* tree = Memory::New<HUDTree>(kMemCategoryHUD, nullptr);
    for (auto _ : state)
        InstanceAndDestroy(tree, t);
    // The direct build gets its own tree, so neither side works in one the other has used.
    HUDTree* direct = Memory::New<HUDTree>(kMemCategoryHUD, nullptr);
    // One round covers 20 builds, or 4,000 components made and destroyed on each side.
    const int kBuildsPerRound = 20;
    state.counters["ratio_to_direct"] = AlternateRoundsRatio(
        7,
        [&] {
            for (int b = 0; b < kBuildsPerRound; ++b)
                InstanceAndDestroy(tree, t);
        },
        [&] {
            for (int b = 0; b < kBuildsPerRound; ++b)
                DirectCreateAndDestroy(direct);
        });
    direct->Release();
    tree->Release();
    t->Release();
}
BENCHMARK(HUDTemplate_InstanceAndDestroy200)->Unit(benchmark::kMillisecond);

void HUDTemplate_DirectCreateAndDestroy200(benchmark::State& state)
{
    // The tree is made once outside the loop, as in the template's run, so its own construction
    // stays out of both time columns.
    HUDTree* tree = Memory::New<HUDTree>(kMemCategoryHUD, nullptr);
    for (auto _ : state)
        DirectCreateAndDestroy(tree);
    tree->Release();
}
BENCHMARK(HUDTemplate_DirectCreateAndDestroy200)->Unit(benchmark::kMillisecond);

} // namespace
