// Software skinning and the pose resolve at game sizes. Skinned vertices per
// second (format 2 sources with four influences into format 1) against a
// memcpy of two strides per vertex, the memory-bandwidth limit of any
// kernel that reads the source and writes the destination; and joints
// resolved per frame for 50 characters of 64 joints each.
// First measured on a shared machine: 53M skinned vertices/s against 174M
// for the bandwidth limit; 50 characters resolve in 0.17 ms (19M joints/s).
// The ratio to the limit comes from the two in alternate rounds.
#include "BenchmarkRatio.h"
#include "EngineCore/LowLevel/Core/CRC32.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderable.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

const uint32_t kVertices = 65536;
const uint32_t kJoints = 64;
const uint32_t kCharacters = 50;
const uint32_t kSourceStride = 40;      // format 2
const uint32_t kDestinationStride = 32; // format 1
const int kSkinRatioRounds = 30;

// The limit: two strides per vertex copied.
struct SkinningBandwidth
{
    std::vector<uint8_t> from = std::vector<uint8_t>(kVertices * kSourceStride * 2);
    std::vector<uint8_t> to = std::vector<uint8_t>(from.size());
    void operator()()
    {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
    }
};

struct SkinningInputs
{
    std::vector<uint8_t> source = std::vector<uint8_t>(kVertices * kSourceStride);
    std::vector<uint8_t> destination = std::vector<uint8_t>(kVertices * kDestinationStride);
    std::vector<Matrix44> matrices = std::vector<Matrix44>(kJoints);
    std::vector<const Matrix44*> pointers;

    SkinningInputs()
    {
        for (uint32_t j = 0; j < kJoints; ++j)
        {
            matrices[j][12] = static_cast<float>(j);
            pointers.push_back(&matrices[j]);
        }
        for (uint32_t v = 0; v < kVertices; ++v)
        {
            uint8_t* vertex = &source[v * kSourceStride];
            const float values[8] = {1.0f, 2.0f, 3.0f, 0.0f, 1.0f, 0.0f, 0.5f, 0.5f};
            std::memcpy(vertex, values, sizeof(values));
            const uint8_t weights[4] = {100, 80, 50, 25}, indices[4] = {uint8_t(v % kJoints), uint8_t((v + 1) % kJoints),
                                                                      uint8_t((v + 2) % kJoints), uint8_t((v + 3) % kJoints)};
            std::memcpy(vertex + 32, weights, 4);
            std::memcpy(vertex + 36, indices, 4);
        }
    }
};

void BM_SkinVertexPositionsAndNormals(benchmark::State& state)
{
    SkinningInputs in;
    auto skin = [&] {
        SkinVertexPositionsAndNormals(kVertices, 4, in.pointers.data(), kJoints, kSourceStride, in.source.data(), 12,
                                      36, 32, 24, kDestinationStride, in.destination.data(), 12, 24);
        benchmark::DoNotOptimize(in.destination.data());
    };
    for (auto _ : state)
        skin();
    state.SetItemsProcessed(state.iterations() * kVertices);
    // Floor: each vertex blends four 4 x 3 matrix products for its position and normal and renormalises the normal.
    state.counters["ratio_to_bandwidth"] = AlternateRoundsRatio(kSkinRatioRounds, skin, SkinningBandwidth());
}
BENCHMARK(BM_SkinVertexPositionsAndNormals);

void BM_SkinningBandwidthLimit(benchmark::State& state)
{
    SkinningBandwidth copy;
    for (auto _ : state)
        copy();
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_SkinningBandwidthLimit);

void BM_ResolveCharacters(benchmark::State& state)
{
    GFXSkeleton* skeleton = Memory::New<GFXSkeleton>(kMemCategoryResources);
    for (uint32_t j = 0; j < kJoints; ++j)
    {
        GFXSkeleton::Joint joint;
        joint.bindPosition = Vector3(0, 0.1f, 0);
        const std::string parent = j ? "joint" + std::to_string((j - 1) / 2) : "";
        joint.parentKey = j ? ComputeCRC32OfString(parent.c_str()) : 0;
        skeleton->AddJoint(("joint" + std::to_string(j)).c_str(), joint);
    }
    skeleton->ComputeGlobalBindPose();
    std::vector<GFXSkinningData*> characters;
    for (uint32_t c = 0; c < kCharacters; ++c)
    {
        characters.push_back(Memory::New<GFXSkinningData>(kMemCategoryMeshes));
        characters.back()->SetSkeleton(skeleton);
    }
    float angle = 0.0f;
    for (auto _ : state)
    {
        angle += 0.01f;
        for (GFXSkinningData* data : characters)
        {
            data->Lock(GFXSkinningData::kLockModeWrite);
            for (uint32_t j = 0; j < data->GetJointCount(); ++j)
                Quaternion::SetAxisAngle(data->GetPoseRecord(j).animRotation, Vector3(0, 0, 1), angle);
            data->MarkPoseChanged();
            data->Unlock();
        }
    }
    state.SetItemsProcessed(state.iterations() * kCharacters * kJoints);
    for (GFXSkinningData* data : characters)
        data->Release();
    skeleton->Release();
}
BENCHMARK(BM_ResolveCharacters);

} // namespace
