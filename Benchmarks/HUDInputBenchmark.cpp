// The HUD's share of a game frame and the cost of picking.
//
// HUDInput_Frame500: one HUD frame, UpdateFromInput then Update, of a tree of
// 500 components (ten panels of buttons, check boxes, sliders and labels, loose
// labels and a 1,000-row finger-scrolled list) with 100 running position
// interpolations, while a virtual pointer hovers, clicks, presses sliders and
// drags the list. The goal is an absolute budget of 1 ms per frame:
// ratio_to_budget is the frame time over 1 ms, input_share the input pass's
// part of the frame. The tree has no user, so no script receives the events.
//
// HUDInput_Pick: PickElement at 64 points per iteration over N components,
// all roots (levels = 1) or spread evenly over nested containers, each
// level's container covering the points so that every component is tested
// once per pick. The floor is a plain loop over the same rectangles in the same order
// with the same edge-inclusive point test and z-order rule, descending into
// the same containers: ns_per_component against floor_ns_per_component.
#include "BenchmarkRatio.h"
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/Kernel/INPDevice.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Vector2.h"

#include "BenchmarkHUD.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// What a HUD frame may cost on this machine.
const double kHUDFrameBudgetSeconds = 1e-3;

double HUDInputBenchSeconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct HUDInputFrameBench
{
    static const int kPanels = 10;
    static const int kPanelColumns = 5;
    static const int kPanelRows = 8;
    static const int kLooseLabels = 89;
    static const int kListRows = 1000;
    static const int kMovers = 100;
    // Frames of one round of the pointer's script.
    static const uint32_t kRound = 240;

    HUDInputFrameBench()
    {
        Log::SetEnabled(0);
        kernel->Init(1);
        input = kernel->GetINPDevice();
        if (!input || !input->EnableVirtualMouse())
            return;
        tree = Memory::New<HUDTree>(kMemCategoryHUD, nullptr);
        tree->SetViewport(0.0f, 0.0f, 1.0f, 1.0f);
        std::mt19937 random(7);
        std::uniform_real_distribution<float> anywhere(-0.95f, 0.95f);

        std::vector<HUDElement*> labels;
        // Panels in five columns of two over the left part of the screen.
        const uint8_t kinds[4] = {HUDElement::kComponentTypeButton, HUDElement::kComponentTypeCheck,
                                  HUDElement::kComponentTypeSlider, HUDElement::kComponentTypeLabel};
        for (int p = 0; p < kPanels; ++p)
        {
            HUDElement* panel = Interactive(HUDElement::kComponentTypeContainer,
                                            Vector2(-0.85f + 0.24f * (p / 2), p % 2 ? -0.45f : 0.45f),
                                            Vector2(0.22f, 0.85f));
            panel->SetZOrder(static_cast<uint8_t>(10 + p));
            for (int c = 0; c < kPanelColumns * kPanelRows; ++c)
            {
                const uint8_t kind = kinds[c % 4];
                const Vector2 at(-0.8f + 0.4f * (c % kPanelColumns), -0.875f + 0.25f * (c / kPanelColumns));
                HUDElement* e = Interactive(kind, at, Vector2(0.35f, 0.2f));
                if (kind == HUDElement::kComponentTypeSlider)
                    e->SetSliderRange(0, 100);
                if (kind == HUDElement::kComponentTypeLabel)
                {
                    e->SetText(String("label"));
                    labels.push_back(e);
                }
                panel->AddChild(e);
            }
        }
        // Decoration over the whole screen, a third of it ignored by the mouse.
        for (int i = 0; i < kLooseLabels; ++i)
        {
            HUDElement* e = tree->CreateElement(HUDElement::kComponentTypeLabel);
            e->SetPosition(Vector2(anywhere(random), anywhere(random)));
            e->SetSize(Vector2(0.1f, 0.06f));
            e->SetFlag(HUDElement::kFlagIgnoredByMouse, i % 3 == 0);
            e->SetZOrder(static_cast<uint8_t>(random() % 10));
        }
        list = Interactive(HUDElement::kComponentTypeList, Vector2(0.6f, 0.0f), Vector2(0.7f, 1.8f));
        list->SetZOrder(20);
        list->SetListItemsHeight(0.05f);
        for (int i = 0; i < kListRows; ++i)
            list->AddListItem(String("row"), nullptr);
        list->EnableListFingerScrolling(true);

        for (int i = 0; i < kMovers && i < static_cast<int>(labels.size()); ++i)
            tree->StartAction(BenchmarkHUD::EndlessMove(tree, labels[i], labels[i]->GetPosition().x + 0.1f,
                                                          labels[i]->GetPosition().y - 0.1f));
    }
    ~HUDInputFrameBench()
    {
        if (tree)
            tree->Release();
        kernel->Shutdown();
    }
    HUDInputFrameBench(const HUDInputFrameBench&) = delete;
    HUDInputFrameBench& operator=(const HUDInputFrameBench&) = delete;

    HUDElement* Interactive(uint8_t kind, Vector2 position, Vector2 size)
    {
        HUDElement* e = tree->CreateElement(kind);
        e->SetPosition(position);
        e->SetSize(size);
        e->SetActive(true);
        e->SetFlag(HUDElement::kFlagFocusable, true);
        return e;
    }

    // Half a round over the panels, hovering and clicking every 12 frames;
    // half on the list: one drag, up or down by round, then hovering rows.
    // The button is up at both ends of each half, so the drag is a press.
    void MovePointer(uint32_t frame)
    {
        const uint32_t phase = frame % kRound;
        float x, y;
        bool down;
        if (phase < kRound / 2)
        {
            x = -0.95f + 1.0f * phase / (kRound / 2);
            y = 0.85f * std::sin(phase * 0.1f);
            down = phase % 12 >= 4 && phase % 12 < 8;
        }
        else
        {
            const uint32_t q = phase - kRound / 2;
            const float direction = (frame / kRound) % 2 ? -1.0f : 1.0f;
            x = 0.5f;
            down = q < 80;
            // Released where the drag ended, so that each round undoes the last.
            y = direction * (down ? -0.6f + 0.015f * q : 0.6f - 0.02f * (q - 80));
        }
        input->SetVirtualMousePosition(x, y);
        input->SetVirtualMouseButtonDown(0, down);
    }

    Kernel* kernel = Kernel::GetInstance();
    INPDevice* input = nullptr;
    HUDTree* tree = nullptr;
    HUDElement* list = nullptr;
};

void HUDInput_Frame500(benchmark::State& state)
{
    HUDInputFrameBench bench;
    if (!bench.tree)
    {
        state.SkipWithError("no input device");
        return;
    }
    if (bench.tree->GetElementCount() != 500 || bench.tree->GetRunningActionCount() != 100)
    {
        state.SkipWithError("the HUD is not the one described");
        return;
    }
    double inputSeconds = 0.0, updateSeconds = 0.0;
    uint32_t frame = 0, listPresses = 0, otherPresses = 0;
    for (auto _ : state)
    {
        bench.MovePointer(frame++);
        const auto start = std::chrono::steady_clock::now();
        bench.tree->UpdateFromInput(false);
        const auto middle = std::chrono::steady_clock::now();
        bench.tree->Update(1.0f / 60.0f);
        const auto end = std::chrono::steady_clock::now();
        inputSeconds += HUDInputBenchSeconds(middle - start);
        updateSeconds += HUDInputBenchSeconds(end - middle);
        if (const HUDElement* pressed = bench.tree->GetPressedElement())
            ++(pressed == bench.list ? listPresses : otherPresses);
    }
    if (bench.tree->GetRunningActionCount() < 100)
        state.SkipWithError("the interpolations ended while measured");
    else if (frame >= HUDInputFrameBench::kRound && (listPresses == 0 || otherPresses == 0))
        state.SkipWithError("the pointer missed the list or the panels");
    const double frames = static_cast<double>(frame);
    const double frameSeconds = (inputSeconds + updateSeconds) / frames;
    state.counters["input_us"] = inputSeconds / frames * 1e6;
    state.counters["update_us"] = updateSeconds / frames * 1e6;
    state.counters["frame_us"] = frameSeconds * 1e6;
    state.counters["ratio_to_budget"] = frameSeconds / kHUDFrameBudgetSeconds;
    state.counters["input_share"] = inputSeconds / (inputSeconds + updateSeconds);
}
BENCHMARK(HUDInput_Frame500)->Unit(benchmark::kMicrosecond);

// The floor's copy of one component: its rectangle, z-order and whether the
// pick descends into it.
struct HUDPickBenchRect
{
    float cx, cy, hx, hy;
    uint8_t z;
    const HUDElement* element;
    int32_t level; // the level it leads to, or -1
};

struct HUDPickBench
{
    // Picks per iteration; every iteration draws new points, so that the
    // branch predictor cannot learn one fixed walk.
    static const int kProbes = 64;

    HUDPickBench(int count, int levels)
    {
        tree = Memory::New<HUDTree>(kMemCategoryHUD, nullptr);
        random.seed(static_cast<uint32_t>(count * 31 + levels));
        std::uniform_real_distribution<float> anywhere(-0.9f, 0.9f);
        std::uniform_real_distribution<float> extent(0.05f, 0.3f);
        const int perLevel = count / levels;
        std::vector<HUDElement*> containers;
        HUDElement* parent = nullptr;
        for (int l = 0; l < levels; ++l)
        {
            const bool last = l == levels - 1;
            for (int i = 0; i < perLevel; ++i)
            {
                HUDElement* e;
                if (!last && i == perLevel / 2)
                {
                    // Covers every probe at every level, and wins there.
                    e = tree->CreateElement(HUDElement::kComponentTypeContainer);
                    e->SetPosition(Vector2(0.0f, 0.0f));
                    e->SetSize(Vector2(1.8f, 1.8f));
                    e->SetZOrder(255);
                    containers.push_back(e);
                }
                else
                {
                    e = tree->CreateElement(HUDElement::kComponentTypeButton);
                    e->SetPosition(Vector2(anywhere(random), anywhere(random)));
                    e->SetSize(Vector2(extent(random), extent(random)));
                    e->SetZOrder(static_cast<uint8_t>(random() % 255));
                }
                if (parent)
                    parent->AddChild(e);
            }
            if (!last)
                parent = containers.back();
        }
        // The floor takes each level in the tree's own order.
        floor.resize(levels);
        for (uint32_t i = 0; i < tree->GetRootCount(); ++i)
            Copy(tree->GetRootAt(i), 0, containers);
        for (int l = 0; l + 1 < levels; ++l)
        {
            Array<HUDElement*, kMemCategoryHUD>& children = containers[l]->GetChildren();
            for (uint32_t i = 0; i < children.GetCount(); ++i)
                Copy(children[i], l + 1, containers);
        }
        // Inside the first container, and within every deeper one once scaled.
        const float reach = levels > 1 ? 0.5f : 1.0f;
        probe = std::uniform_real_distribution<float>(-reach, reach);
    }
    ~HUDPickBench() { tree->Release(); }
    HUDPickBench(const HUDPickBench&) = delete;
    HUDPickBench& operator=(const HUDPickBench&) = delete;

    void Copy(HUDElement* e, int level, const std::vector<HUDElement*>& containers)
    {
        HUDPickBenchRect r;
        r.cx = e->GetPosition().x;
        r.cy = e->GetPosition().y;
        r.hx = e->GetSize().x * 0.5f;
        r.hy = e->GetSize().y * 0.5f;
        r.z = e->GetZOrder();
        r.element = e;
        r.level = -1;
        if (level < static_cast<int>(containers.size()) && containers[level] == e)
            r.level = level + 1;
        floor[level].push_back(r);
    }

    // Floor: the pick reads each component's size, position, origin and flags from its own HUDElement (reached through the list's pointers) and computes its frame per probe, and checks a hit's registration; the floor tests packed, precomputed rectangles.
    const HUDElement* FloorPick(Vector2 p) const
    {
        // A container with no child under the point is the result.
        const HUDPickBenchRect* found = nullptr;
        int level = 0;
        for (;;)
        {
            const HUDPickBenchRect* best = nullptr;
            for (const HUDPickBenchRect& r : floor[level])
            {
                if (r.cx - r.hx <= p.x && p.x <= r.cx + r.hx && r.cy - r.hy <= p.y && p.y <= r.cy + r.hy &&
                    (!best || r.z >= best->z))
                    best = &r;
            }
            if (!best)
                return found ? found->element : nullptr;
            found = best;
            if (found->level < 0)
                return found->element;
            p = Vector2((p.x - found->cx) / found->hx, (p.y - found->cy) / found->hy);
            level = found->level;
        }
    }

    HUDTree* tree;
    std::vector<std::vector<HUDPickBenchRect>> floor;
    std::mt19937 random;
    std::uniform_real_distribution<float> probe;
};

void HUDInput_Pick(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const int levels = static_cast<int>(state.range(1));
    HUDPickBench bench(count, levels);
    Vector2 probes[HUDPickBench::kProbes];
    const HUDElement* picked[HUDPickBench::kProbes];
    const HUDElement* floorPicked[HUDPickBench::kProbes];
    AlternateRounds timing(2);
    for (auto _ : state)
    {
        for (Vector2& p : probes)
            p = Vector2(bench.probe(bench.random), bench.probe(bench.random));
        timing.Time(0, [&] {
            for (int i = 0; i < HUDPickBench::kProbes; ++i)
                picked[i] = bench.tree->GetElementAtPoint(probes[i]);
        });
        timing.Time(1, [&] {
            for (int i = 0; i < HUDPickBench::kProbes; ++i)
                floorPicked[i] = bench.FloorPick(probes[i]);
        });
        if (!std::equal(picked, picked + HUDPickBench::kProbes, floorPicked))
        {
            state.SkipWithError("the pick and the floor disagree");
            break;
        }
    }
    const double tested = static_cast<double>(HUDPickBench::kProbes) * count;
    state.counters["ns_per_pick"] = timing.Median(0) * 1e9 / HUDPickBench::kProbes;
    state.counters["ns_per_component"] = timing.Median(0) * 1e9 / tested;
    state.counters["floor_ns_per_component"] = timing.Median(1) * 1e9 / tested;
    state.counters["ratio_to_floor"] = timing.Ratio(0, 1);
}
BENCHMARK(HUDInput_Pick)
    ->ArgNames({"components", "levels"})
    ->ArgsProduct({{100, 500, 2000}, {1, 4}})
    ->Unit(benchmark::kMicrosecond);

} // namespace
