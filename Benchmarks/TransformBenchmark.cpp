// Transform hierarchy update: 13 roots with five children per transform, five
// levels deep (10,153 transforms). Each iteration moves the roots, which
// invalidates every subtree, then updates every transform parents first, as
// the scene update does.
#include "EngineCore/LowLevel/Core/Transform.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace Orrery::EngineCore;

namespace {
const int kRoots = 13;
const int kBranching = 5;
const int kDepth = 5;

struct Hierarchy
{
    std::vector<std::unique_ptr<Transform>> transforms; // parents before children
    std::vector<Transform*> roots;

    explicit Hierarchy(uint32_t inheritance)
    {
        std::vector<Transform*> level;
        for (int i = 0; i < kRoots; ++i)
            level.push_back(Add(nullptr, inheritance, i));
        roots = level;
        for (int depth = 1; depth < kDepth; ++depth)
        {
            std::vector<Transform*> next;
            for (Transform* parent : level)
                for (int i = 0; i < kBranching; ++i)
                    next.push_back(Add(parent, inheritance, i));
            level.swap(next);
        }
    }

    Transform* Add(Transform* parent, uint32_t inheritance, int index)
    {
        transforms.emplace_back(new Transform);
        Transform* t = transforms.back().get();
        Quaternion q;
        t->SetInheritanceFlags(inheritance);
        t->SetTranslation(Vector3(1.0f + index, 0.5f, -0.25f * index), kSpaceParent);
        t->SetRotation(Quaternion::SetAxisAngle(q, Vector3(0.2f, 1.0f, 0.1f * index), 0.3f + index), kSpaceParent);
        t->SetScale(Vector3(1.1f, 0.9f, 1.0f));
        t->SetParent(parent, false);
        return t;
    }
};

void UpdateAfterMovingRoots(benchmark::State& state, uint32_t inheritance)
{
    Hierarchy hierarchy(inheritance);
    for (auto& t : hierarchy.transforms)
        t->Update();
    for (auto _ : state)
    {
        for (Transform* root : hierarchy.roots)
            root->Translate(Vector3(0.01f, 0.0f, 0.0f), kSpaceParent);
        for (auto& t : hierarchy.transforms)
        {
            if (t->GetFlags() & Transform::kFlagDirty)
                t->Update();
        }
        benchmark::DoNotOptimize(hierarchy.transforms.back()->GetGlobalMatrix());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(hierarchy.transforms.size()));
}

// Objects start with every inheritance option on.
void BM_TransformUpdateInheritAll(benchmark::State& state)
{
    UpdateAfterMovingRoots(state, Transform::kFlagInheritanceMask);
}

// Translation turned by the parent but not scaled: the position goes through
// the point conversions instead of one matrix product.
void BM_TransformUpdateTranslationRotation(benchmark::State& state)
{
    UpdateAfterMovingRoots(state, Transform::kFlagInheritTranslation | Transform::kFlagInheritRotation |
                                      Transform::kFlagTranslationRotatedByParent);
}
} // namespace

BENCHMARK(BM_TransformUpdateInheritAll);
BENCHMARK(BM_TransformUpdateTranslationRotation);
