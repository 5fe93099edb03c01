// Animation tracks: evaluating 60 channels (translation and rotation) at
// random cursors from baked tracks against raw ones (time per channel), and
// the cost of baking a 1000-frame, 60-channel clip (the time it adds to a
// load, with the key bytes before and after as counters).
#include "EngineCore/HighLevel/Animation/AnimChannel.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

using namespace Orrery::EngineCore;

namespace {
const uint32_t kChannels = 60;
const uint32_t kFrames = 1000;
const uint32_t kKeyStep = 5;

struct ChannelDeleter
{
    void operator()(AnimChannel* channel) const { Memory::Delete(channel); }
};
typedef std::vector<std::unique_ptr<AnimChannel, ChannelDeleter>> Channels;

// Keys every kKeyStep frames over kFrames, different per channel.
Channels MakeChannels(bool bake)
{
    std::mt19937 random(60);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    Channels channels;
    for (uint32_t c = 0; c < kChannels; ++c)
    {
        channels.emplace_back(Memory::New<AnimChannel>(kMemCategoryAnimations));
        AnimChannel& channel = *channels.back();
        channel.AddTrack(AnimTrack::kTrackTranslation);
        channel.AddTrack(AnimTrack::kTrackRotation);
        AnimTrack* translation = channel.GetTrack(AnimTrack::kTrackTranslation);
        AnimTrack* rotation = channel.GetTrack(AnimTrack::kTrackRotation);
        translation->SetType(AnimCurve::kValueVector3);
        rotation->SetType(AnimCurve::kValueRotation);
        translation->ReserveKeys(kFrames / kKeyStep + 1);
        rotation->ReserveKeys(kFrames / kKeyStep + 1);
        for (uint32_t frame = 0; frame <= kFrames; frame += kKeyStep)
        {
            translation->AddKey(frame, Vector3(value(random), value(random), value(random)));
            rotation->AddKey(frame, Quaternion(value(random), value(random), value(random), value(random)));
        }
        if (bake)
            channel.Bake();
    }
    return channels;
}

void Animation_Evaluate60Channels(benchmark::State& state)
{
    const bool baked = state.range(0) != 0;
    Channels channels = MakeChannels(baked);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> cursor(0.0f, static_cast<float>(kFrames));
    std::vector<float> cursors(4096);
    for (float& c : cursors)
        c = cursor(random);
    size_t next = 0;
    for (auto _ : state)
    {
        for (const auto& channel : channels)
        {
            float time = cursors[next++ & 4095];
            const AnimTrack* t = baked ? channel->GetBakedTrack(AnimTrack::kTrackTranslation)
                                       : channel->GetTrack(AnimTrack::kTrackTranslation);
            const AnimTrack* r = baked ? channel->GetBakedTrack(AnimTrack::kTrackRotation)
                                       : channel->GetTrack(AnimTrack::kTrackRotation);
            Vector3 v;
            Quaternion q;
            t->Evaluate(time, v);
            r->EvaluateRotation(time, q);
            benchmark::DoNotOptimize(v);
            benchmark::DoNotOptimize(q);
        }
    }
    state.SetLabel(baked ? "baked" : "raw");
    state.counters["per_channel"] =
        benchmark::Counter(kChannels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Animation_Bake1000Frames60Channels(benchmark::State& state)
{
    Channels channels = MakeChannels(false);
    uint32_t rawBytes = 0, bakedBytes = 0;
    for (const auto& channel : channels)
        rawBytes += channel->GetMemorySize();
    for (auto _ : state)
    {
        for (const auto& channel : channels)
            channel->Bake();
    }
    for (const auto& channel : channels)
        bakedBytes += channel->GetMemorySize();
    state.counters["raw_bytes"] = rawBytes;
    state.counters["baked_bytes"] = bakedBytes - rawBytes;
}
} // namespace

BENCHMARK(Animation_Evaluate60Channels)->Arg(0)->Arg(1);
BENCHMARK(Animation_Bake1000Frames60Channels)->Unit(benchmark::kMillisecond);
