// Animation tracks: evaluating 60 channels (translation and rotation) at
// random cursors from baked tracks against raw ones (time per channel), and
// the cost of baking a 1000-frame, 60-channel clip (the time it adds to a
// load, with the key bytes before and after as counters).
#include "BenchmarkRatio.h"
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
// Measures animation playback at two levels, each time with baked tracks against raw ones. The
// first two benchmarks work directly on channels built in memory; the last writes a clip to disk,
// reloads it with bake-on-load on or off and advances a crowd of skinned objects through their
// controllers. Random keys come from fixed seeds, so the raw and baked variants hold the same
// animation and differ only in how it is stored. The crowd's objects, clip files and screen-size
// hook share static engine state, so their set-up and teardown order matters.
const uint32_t kChannels = 60;
const uint32_t kFrames = 1000;
const uint32_t kKeyStep = 5;

// Channels come from Memory::New, so they must go back through Memory::Delete; the default deleter
// of unique_ptr would use plain delete instead.
struct ChannelDeleter
{
    void operator()(AnimChannel* channel) const { Memory::Delete(channel); }
};
typedef std::vector<std::unique_ptr<AnimChannel, ChannelDeleter>> Channels;

// Keys every kKeyStep frames over kFrames, different per channel.
Channels MakeChannels(bool bake)
{
    // The seed is fixed, so the raw and the baked call produce identical keys and their times can
    // be compared.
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
        // With keys at 0, 5, ..., 1000 there are 1000 / 5 + 1 = 201 of them. The + 1 covers the
        // key at frame 0, so the reservation matches what the loop adds.
        translation->ReserveKeys(kFrames / kKeyStep + 1);
        rotation->ReserveKeys(kFrames / kKeyStep + 1);
        // The end is inclusive so that a key sits on frame 1000 itself; cursors drawn up to
        // kFrames then fall between two keys.
        for (uint32_t frame = 0; frame <= kFrames; frame += kKeyStep)
        {
            translation->AddKey(frame, Vector3(value(random), value(random), value(random)));
            rotation->AddKey(frame, Quaternion(value(random), value(random), value(random), value(random)));
        }
        // Baking works from the raw keys, so it has to wait until both tracks are filled.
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
    // Cursors are drawn before the timed loop to keep the random generator out of the measurement.
    // The count is a power of two so that the index can wrap with a mask.
    std::vector<float> cursors(4096);
    for (float& c : cursors)
        c = cursor(random);
    size_t next = 0;
    for (auto _ : state)
    {
        for (const auto& channel : channels)
        {
            // 4096 is not a multiple of 60, so passes start at shifting places in the table: the
            // first 68 passes use 4080 cursors, and the 69th takes the last 16 before wrapping to
            // index 0.
            float time = cursors[next++ & 4095];
            const AnimTrack* t = baked ? channel->GetBakedTrack(AnimTrack::kTrackTranslation)
                                       : channel->GetTrack(AnimTrack::kTrackTranslation);
            const AnimTrack* r = baked ? channel->GetBakedTrack(AnimTrack::kTrackRotation)
                                       : channel->GetTrack(AnimTrack::kTrackRotation);
            Vector3 v;
            Quaternion q;
            t->Evaluate(time, v);
            r->EvaluateRotation(time, q);
            // The results are otherwise unused, and without this the compiler could drop the
            // evaluations being timed.
            benchmark::DoNotOptimize(v);
            benchmark::DoNotOptimize(q);
        }
    }
    state.SetLabel(baked ? "baked" : "raw");
    // The rate is 60 channels times the iterations per second, and kInvert turns it into time per
    // channel: an iteration of 600 ns reports 10 ns.
    state.counters["per_channel"] =
        benchmark::Counter(kChannels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Animation_Bake1000Frames60Channels(benchmark::State& state)
{
    Channels channels = MakeChannels(false);
    uint32_t rawBytes = 0, bakedBytes = 0;
    // The raw total must be read before the loop, because baking changes what GetMemorySize
    // returns for the same channels.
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
    // Reports only what baking added: 100 bytes before and 130 after would give 30.
    state.counters["baked_bytes"] = bakedBytes - rawBytes;
}
} // namespace

BENCHMARK(Animation_Evaluate60Channels)->Arg(0)->Arg(1);
BENCHMARK(Animation_Bake1000Frames60Channels)->Unit(benchmark::kMillisecond);

// 100 skinned objects (60 joints each) driven by their AnimController: one
// Update per object and frame, clips loaded with bake-on-load on against off,
// at full rate and with the screen-size level of detail (sizes spread over
// the objects, update intervals 0 to 0.1 s). Reported per object-frame; the
// baked runs also time the raw clip on the same objects and report the ratio.
#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/CRC32.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {
const uint32_t kSkinnedObjects = 100;
const uint32_t kSkinnedJoints = 60;
const uint32_t kSkinnedFrames = 1000;
const float kSkinnedFrameTime = 1.0f / 60.0f;

// Object i of each frame sees the i-th size, from well under the lowest-rate
// size to above the full-rate one.
uint32_t s_skinnedQueries = 0;
float SkinnedScreenSize(const Object*, const Box&)
{
    const uint32_t i = s_skinnedQueries++ % kSkinnedObjects;
    return 0.02f + 0.6f * static_cast<float>(i) / (kSkinnedObjects - 1);
}

// Clip channels take the CRC32 of this name as their id and skeleton joints are added under the
// same name, so both sides must use this function to match.
std::string SkinnedJointName(uint32_t j) { return "joint" + std::to_string(j); }

// A clip saved once into a scratch home and loaded back through the resource
// factory, so that bake-on-load decides whether it is baked.
class SkinnedClipFiles
{
public:
    // The order matters: the factory is fetched after Init, the old home directory is read before
    // it is replaced, and the clip folder exists before SaveClip writes into it.
    SkinnedClipFiles()
    {
        Log::SetEnabled(0);
        m_kernel->Init(1);
        m_factory = m_kernel->GetResourceFactory();
        m_previousHome = m_kernel->GetHomeDirectory();
        // The process id keeps simultaneous runs out of each other's folder. The closing slash is
        // needed because subpaths are appended as plain text.
        m_home = (std::filesystem::temp_directory_path() / ("lumo_skinned_bench_" + std::to_string(::getpid())))
                     .string() + "/";
        std::filesystem::create_directories(m_home + "Resources/AnimClips");
        m_kernel->SetHomeDirectory(String(m_home.c_str()));
        SaveClip();
    }
    ~SkinnedClipFiles()
    {
        m_kernel->SetHomeDirectory(m_previousHome);
        // The error_code overload reports failure without throwing, which a destructor must not
        // do; a folder that cannot be removed is simply left behind.
        std::error_code ignored;
        std::filesystem::remove_all(m_home, ignored);
    }
    // Returns a clip whose reference the caller must release, or null when creation or loading
    // fails. Bake-on-load is a static setting, so it is changed only around the load and put back
    // on both outcomes.
    AnimClip* Load(bool bake) const
    {
        const bool previous = AnimClip::GetBakeOnLoad();
        AnimClip::SetBakeOnLoad(bake);
        auto* clip = static_cast<AnimClip*>(m_factory->CreateResource(kResourceTypeAnimClip, String("skinned"), false));
        const bool loaded = clip && clip->Load();
        AnimClip::SetBakeOnLoad(previous);
        if (!loaded && clip)
        {
            clip->Release();
            return nullptr;
        }
        return clip;
    }
    ResourceFactory* Factory() const { return m_factory; }

private:
    // Translation and rotation keys every 5 frames over 1000, per joint.
    void SaveClip()
    {
        std::mt19937 random(30);
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        auto* clip = static_cast<AnimClip*>(m_factory->CreateTemporaryResource(kResourceTypeAnimClip));
        for (uint32_t j = 0; j < kSkinnedJoints; ++j)
        {
            const std::string name = SkinnedJointName(j);
            const uint32_t id = ComputeCRC32OfString(name.c_str());
            clip->AddChannel(id, String(name.c_str()));
            AnimChannel* channel = clip->GetChannel(id);
            channel->AddTrack(AnimTrack::kTrackTranslation);
            channel->AddTrack(AnimTrack::kTrackRotation);
            AnimTrack* translation = channel->GetTrack(AnimTrack::kTrackTranslation);
            AnimTrack* rotation = channel->GetTrack(AnimTrack::kTrackRotation);
            translation->SetType(AnimCurve::kValueVector3);
            rotation->SetType(AnimCurve::kValueRotation);
            for (uint32_t frame = 0; frame <= kSkinnedFrames; frame += kKeyStep)
            {
                translation->AddKey(frame, Vector3(value(random), value(random), value(random)));
                rotation->AddKey(frame, Quaternion(value(random), value(random), value(random), value(random)));
            }
            // The constant flags and the key frame range are derived from the keys, so they are
            // updated after the last key is added and before the clip is saved.
            translation->UpdateConstantFlag();
            rotation->UpdateConstantFlag();
        }
        clip->ComputeKeyFrameRange();
        // The file name has to agree with the resource name "skinned" that Load asks for.
        clip->Save(String((m_home + "Resources/AnimClips/skinned.ani").c_str()));
        clip->Release();
    }

    Kernel* m_kernel = Kernel::GetInstance();
    ResourceFactory* m_factory = nullptr;
    String m_previousHome;
    std::string m_home;
};

// The objects, each with a controller over one bank holding the clip and a
// shape whose mesh instance skins a skeleton of the clip's joints.
class SkinnedCrowd
{
public:
    // When the clip cannot be loaded this returns early, leaving m_controllers empty so that
    // Ready() is false and the pointers not yet set null for the destructor.
    SkinnedCrowd(const SkinnedClipFiles& files, bool baked, bool levelOfDetail)
    {
        ResourceFactory* factory = files.Factory();
        m_bank = static_cast<AnimBank*>(factory->CreateTemporaryResource(kResourceTypeAnimBank));
        AnimClip* clip = files.Load(baked);
        if (!clip)
            return;
        // Records what the load really produced, read from the first channel, so that the
        // benchmark can compare it with what was requested.
        m_baked = clip->GetChannelAt(0)->GetBakedTrackMask() != 0;
        m_bank->SetClip(0, clip);
        // Gives up the reference from Load; from here on the clip is held through the bank.
        clip->Release();
        m_skeleton = static_cast<GFXSkeleton*>(factory->CreateTemporaryResource(kResourceTypeSkeleton));
        GFXSkeleton::Joint joint; // identity rotation, scale 1
        joint.bindPosition = Vector3(0, 1, 0);
        for (uint32_t j = 0; j < kSkinnedJoints; ++j)
            m_skeleton->AddJoint(SkinnedJointName(j).c_str(), joint);
        m_mesh = static_cast<GFXMesh*>(factory->CreateTemporaryResource(kResourceTypeMesh));
        ObjectFactory* objects = Kernel::GetInstance()->GetObjectFactory();
        // Only the level-of-detail runs have a camera. At full rate m_camera stays null and is
        // passed to Update that way.
        if (levelOfDetail)
            m_camera = objects->CreateObject(0, 0);
        for (uint32_t i = 0; i < kSkinnedObjects; ++i)
        {
            Object* object = objects->CreateObject(0, 0);
            m_objects.push_back(object);
            object->CreateAnimController();
            object->CreateAttributes(Object::kTypeShape, false);
            auto* shape = static_cast<ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape));
            shape->CreateMeshInstance();
            GFXMeshInstance* instance = shape->GetMeshInstance();
            instance->SetMesh(m_mesh);
            instance->CreateSkinningData(m_skeleton);
            AnimController* controller = object->GetAnimController();
            controller->SetAnimBank(m_bank);
            // Spreads the starting frames so that objects read different parts of the clip: 0, 37,
            // 74, ..., 999 for i = 27, then 36 for i = 28. As 37 and 1000 share no factor, all 100
            // starts differ.
            controller->SetPlaybackCursor(0, static_cast<float>((i * 37) % kSkinnedFrames));
            if (levelOfDetail)
            {
                // Against the sizes of SkinnedScreenSize, objects 80 to 99 lie above 0.5 and
                // objects 0 to 13 below 0.1, with the rest in between. The longest interval, 0.1
                // s, is about six frames of 1/60 s.
                controller->SetUpdateIntervals(0.0f, 0.1f);
                controller->SetUpdateScreenSizes(0.5f, 0.1f);
            }
            else
            {
                controller->SetUpdateIntervals(0.0f, 0.0f);
            }
            m_controllers.push_back(controller);
        }
        // The hook and its counter are set before the first frame, so that object 0 starts on the
        // first size. Both are shared by all crowds.
        AnimController::SetScreenSizeQuery(SkinnedScreenSize);
        s_skinnedQueries = 0;
        Frame(); // the first update is forced for every object
    }
    ~SkinnedCrowd()
    {
        // This clears the hook for every crowd, so no level-of-detail crowd should run further
        // frames once another has been destroyed.
        AnimController::SetScreenSizeQuery(nullptr);
        // Objects go before the mesh, skeleton and bank they use. Controllers are not released
        // here, since they were obtained from their objects.
        for (Object* object : m_objects)
            object->Release();
        if (m_camera)
            m_camera->Release();
        for (Resource* r : {static_cast<Resource*>(m_mesh), static_cast<Resource*>(m_skeleton),
                            static_cast<Resource*>(m_bank)})
            if (r)
                r->Release();
    }
    // A copy would hold the same raw pointers and release them a second time.
    SkinnedCrowd(const SkinnedCrowd&) = delete;
    SkinnedCrowd& operator=(const SkinnedCrowd&) = delete;

    void Frame()
    {
        for (AnimController* controller : m_controllers)
            controller->Update(kSkinnedFrameTime, m_camera, false);
    }
    // Nanoseconds per object-frame over that many frames.
    double TimeFrames(int frames)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int f = 0; f < frames; ++f)
            Frame();
        const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        // Sixty frames of 100 objects are 6000 object-frames, so 3 ms in total gives 500 ns.
        return ns / (static_cast<double>(frames) * kSkinnedObjects);
    }
    bool Ready() const { return m_controllers.size() == kSkinnedObjects; }
    bool Baked() const { return m_baked; }

private:
    AnimBank* m_bank = nullptr;
    GFXSkeleton* m_skeleton = nullptr;
    GFXMesh* m_mesh = nullptr;
    Object* m_camera = nullptr;
    std::vector<Object*> m_objects;
    std::vector<AnimController*> m_controllers;
    bool m_baked = false;
};

// Arguments: baked (bake-on-load), level of detail.
void Animation_Update100SkinnedObjects(benchmark::State& state)
{
    const bool baked = state.range(0) != 0;
    const bool levelOfDetail = state.range(1) != 0;
    // Declared before the crowds so that it is destroyed after them, restoring the home directory
    // and deleting the files last.
    SkinnedClipFiles files;
    SkinnedCrowd crowd(files, baked, levelOfDetail);
    // Also stops when the clip's baked state differs from the argument, as the times would then
    // appear under the wrong label.
    if (!crowd.Ready() || crowd.Baked() != baked)
    {
        state.SkipWithError("the skinned crowd could not be set up");
        return;
    }
    for (auto _ : state)
        crowd.Frame();
    state.SetLabel(std::string(baked ? "baked" : "raw") + (levelOfDetail ? ", level of detail" : ", full rate"));
    state.counters["per_object_frame"] = benchmark::Counter(
        kSkinnedObjects, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    if (!baked)
        return;
    // Objects set up alike over the raw clip, timed alternately with these
    // (three rounds) for the ratio.
    SkinnedCrowd raw(files, false, levelOfDetail);
    if (!raw.Ready())
        return;
    // The values returned by TimeFrames are dropped here; the lambdas only supply the work of each
    // side. Sixty frames are one second of animation, long enough for even the slowest update
    // interval to come round several times.
    state.counters["ratio_to_raw"] =
        AlternateRoundsRatio(3, [&] { crowd.TimeFrames(60); }, [&] { raw.TimeFrames(60); });
}
} // namespace

BENCHMARK(Animation_Update100SkinnedObjects)
    ->ArgNames({"baked", "lod"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond);
