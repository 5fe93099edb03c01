// The per-draw set-up of the device on an ES 2.0 window of the host's
// surfaceless EGL: software skinning in ns per vertex (four influences, with
// normals) against a plain GLM loop doing the same products, interleaved
// pass by pass so that machine load falls on both alike; and the render
// states with the vertex streams in ns per draw, with the engine allocations
// per frame once the first frames have run (the target is 0).
#include "BenchmarkDevice.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXLightRecord.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <chrono>
#include <cstring>
#include <vector>

using namespace Orrery::EngineCore;

namespace {
// Two benchmarks build a mesh, bones, a light and a material, bind them to a started device and
// time the device's CPU work. In the first, the device and a GLM loop skin the same vertex bytes
// in turn, and each side reports its median. The second swaps in a rigid mesh and repeats the
// set-up calls for a frame's worth of draws, counting time and allocations. Both need the bindings
// made before any timed call, and undone before the Kernel shuts down.
const uint32_t kSkinVertices = 2048;
const uint32_t kSkinBones = 24;
const uint32_t kDrawsPerFrame = 200;
// Format 10: position, normal, two coordinate sets, weights and indices.
const uint8_t kSkinnedFormat = 10;
// Format 9: the same without weights and indices.
const uint8_t kRigidFormat = 9;

// Owns the Kernel's run for one benchmark. A null device after construction means the set-up
// failed, and callers must test it before using anything else here.
struct PerDrawBench
{
    Kernel* kernel = Kernel::GetInstance();
    GFXDevice* device = nullptr;
    GFXVertexBuffer* mesh = nullptr;
    GFXMaterial* material = nullptr;
    std::vector<Matrix44> bones;
    GFXLightRecord light;
    std::vector<glm::vec3> glmOut;

    PerDrawBench()
    {
        device = StartBenchmarkDevice(kernel);
        // The buffer is only asked for once the device has started. If it can't be made, device is
        // cleared too, so callers have one thing to check.
        if (!device || !GFXVertexBuffer::Create(kSkinnedFormat, GFXVertexBuffer::kUsageMemoryOnly, 0, kSkinVertices, mesh))
        {
            device = nullptr;
            return;
        }
        bones.resize(kSkinBones);
        // Element 12 is the x translation in the column-major order that make_mat4 reads, so bone
        // i shifts by i.
        for (uint32_t i = 0; i < kSkinBones; ++i)
            bones[i].m[12] = static_cast<float>(i);
        for (uint32_t v = 0; v < kSkinVertices; ++v)
        {
            uint8_t* at = mesh->memory + v * mesh->stride;
            const float position[3] = {v * 0.01f, 1.0f, -2.0f}, normal[3] = {0.0f, 1.0f, 0.0f};
            std::memcpy(at + mesh->positionOffset, position, sizeof(position));
            std::memcpy(at + mesh->normalOffset, normal, sizeof(normal));
            // The weights add up to 255, the full scale of a byte, and none is zero, so all four
            // influences are worked out for every vertex.
            const uint8_t weights[4] = {100, 80, 50, 25};
            // Offsets 0, 3, 7 and 11 modulo 24 give four different bones; vertex 23 takes 23, 2, 6
            // and 10.
            const uint8_t indices[4] = {static_cast<uint8_t>(v % kSkinBones), static_cast<uint8_t>((v + 3) % kSkinBones),
                                        static_cast<uint8_t>((v + 7) % kSkinBones),
                                        static_cast<uint8_t>((v + 11) % kSkinBones)};
            std::memcpy(at + mesh->skinWeightsOffset, weights, 4);
            std::memcpy(at + mesh->skinIndicesOffset, indices, 4);
        }
        mesh->influences = 4;
        device->SetVertexBuffer(mesh);
        GFXDevice::InputDatas& in = device->GetInputDatas();
        // Addresses of the vector's elements are handed over, so bones has its final size by now;
        // growing it later could move them.
        for (const Matrix44& bone : bones)
            in.jointMatrices.Add(&bone);
        light.type = GFXLightRecord::kTypeDirectional;
        light.color = 0xFFFFFFFF;
        in.passLights[0].Add(&light);
        in.vertexProgramPath = 0;
        material = static_cast<GFXMaterial*>(
            kernel->GetResourceFactory()->CreateResource(kResourceTypeMaterial, String("Bench"), false));
        device->SetMaterial(material);
        // Sized here so that no timed GLM pass allocates.
        glmOut.resize(2 * kSkinVertices);
    }
    ~PerDrawBench()
    {
        if (device)
        {
            // The list was given the address of this bench's own light, so it is emptied before
            // the input is released.
            device->GetInputDatas().passLights[0].RemoveAll(false);
            device->ReleaseInputDatas();
        }
        if (mesh)
            mesh->Release();
        if (material)
            material->Release();
        kernel->Shutdown();
    }
    PerDrawBench(const PerDrawBench&) = delete;
    PerDrawBench& operator=(const PerDrawBench&) = delete;

    // The descriptor is refilled on every pass, so its cost counts in the device's time per
    // vertex.
    void DeviceSkin()
    {
        device->FillVertexStateDescriptor();
        device->SkinVerticesInSoftware();
    }
    // The same products in GLM, straight from the vertex bytes.
    void GLMSkin()
    {
        for (uint32_t v = 0; v < kSkinVertices; ++v)
        {
            const uint8_t* at = mesh->memory + v * mesh->stride;
            glm::vec3 p, n, position(0.0f), normal(0.0f);
            std::memcpy(&p, at + mesh->positionOffset, sizeof(p));
            std::memcpy(&n, at + mesh->normalOffset, sizeof(n));
            const uint8_t* w = at + mesh->skinWeightsOffset;
            const uint8_t* j = at + mesh->skinIndicesOffset;
            // Stops at the first zero weight, so used influences must come first.
            for (int k = 0; k < 4 && w[k]; ++k)
            {
                const glm::mat4 m = glm::make_mat4(bones[j[k]].m);
                position += float(w[k]) * glm::vec3(m * glm::vec4(p, 1.0f));
                normal += float(w[k]) * (glm::mat3(m) * n);
            }
            // Dividing by 255 undoes the byte weights: for vertex 0 the bone translations add
            // (80*3 + 50*7 + 25*11) / 255, about 3.39, to x. The normal needs no such scale
            // because it is normalised.
            glmOut[2 * v] = position * (1.0f / 255.0f);
            glmOut[2 * v + 1] = glm::normalize(normal);
        }
        benchmark::DoNotOptimize(glmOut.data());
    }
};

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_SoftwareSkinningAgainstGLM(benchmark::State& state)
{
    PerDrawBench bench;
    if (!bench.device)
    {
        state.SkipWithError("no ES 2.0 device on this machine");
        return;
    }
    AlternateRounds timing(2);
    // Each iteration runs both sides, so the framework's own time covers the pair; the counters
    // separate them.
    for (auto _ : state)
    {
        timing.Time(0, [&] { bench.DeviceSkin(); });
        timing.Time(1, [&] { bench.GLMSkin(); });
    }
    // Seconds per pass become nanoseconds per vertex: a median of 20.48 µs over 2048 vertices is
    // 10 ns.
    state.counters["device_ns_per_vertex"] = timing.Median(0) * 1e9 / kSkinVertices;
    state.counters["glm_ns_per_vertex"] = timing.Median(1) * 1e9 / kSkinVertices;
    state.counters["ratio_to_glm"] = timing.Ratio(0, 1);
}
BENCHMARK(BM_SoftwareSkinningAgainstGLM)->Unit(benchmark::kMicrosecond);

void BM_RenderStatesAndStreamsPerDraw(benchmark::State& state)
{
    PerDrawBench bench;
    if (!bench.device)
    {
        state.SkipWithError("no ES 2.0 device on this machine");
        return;
    }
    GFXDevice* device = bench.device;
    GFXVertexBuffer* rigid = nullptr;
    if (!GFXVertexBuffer::Create(kRigidFormat, GFXVertexBuffer::kUsageMemoryOnly, 0, kSkinVertices, rigid))
    {
        state.SkipWithError("no vertex buffer");
        return;
    }
    device->SetVertexBuffer(rigid);
    rigid->Release(); // the input holds it now
    auto frame = [device]() {
        for (uint32_t draw = 0; draw < kDrawsPerFrame; ++draw)
        {
            // Alternates the opacity so that each draw differs from the one before. The count is
            // even, so a frame ends on 0.5 and the next one starts with a change as well.
            device->GetInputDatas().opacityMultiplier = (draw & 1) ? 0.5f : 1.0f;
            device->SetupRenderStates();
            device->FillVertexStateDescriptor();
            device->SetupSkinningAndStreams();
        }
    };
    // Untimed frames let first-use allocations happen before the counting starts.
    for (int warmUp = 0; warmUp < 3; ++warmUp)
        frame();
    uint64_t allocations = 0, frames = 0;
    double seconds = 0.0;
    for (auto _ : state)
    {
        // Both reads of the allocation count fall outside the clocked span.
        const uint64_t made = Memory::GetAllocationsMade();
        const auto start = std::chrono::steady_clock::now();
        frame();
        seconds += Seconds(std::chrono::steady_clock::now() - start);
        allocations += Memory::GetAllocationsMade() - made;
        ++frames;
    }
    // A mean over all frames, not a median: 1,000 frames in 0.1 s would be 500 ns per draw.
    state.counters["ns_per_draw"] = seconds * 1e9 / (static_cast<double>(frames) * kDrawsPerFrame);
    state.counters["allocations_per_frame"] = static_cast<double>(allocations) / static_cast<double>(frames);
}
BENCHMARK(BM_RenderStatesAndStreamsPerDraw)->Unit(benchmark::kMicrosecond);
} // namespace
