// Lightmaps: reading one 256 x 256 RGB record of a lightmaps payload, which
// inflates its pixels and uploads them as the shape's texture on an ES 2.0
// window (bytes/s of pixels), against zlib's own uncompress of the same data,
// with their ratio from alternate rounds.
#include "BenchmarkDevice.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Scene/SceneLightmapManager.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// Builds one synthetic image, packs it with zlib and times two ways of unpacking it. The first
// benchmark wraps the packed bytes in a payload, written once into a File, and has a scene's
// lightmap manager load it again and again; the second calls uncompress alone. Both start from the
// same generated bytes and count unpacked bytes, so their rates can be compared directly.
const uint16_t kLightmapBenchSide = 256;
const uint32_t kLightmapBenchBytes = kLightmapBenchSide * kLightmapBenchSide * 3;
const int kLightmapRatioRounds = 30;

// Smooth gradients with some noise, as baked lighting compresses.
std::vector<uint8_t> LightmapBenchPixels()
{
    std::vector<uint8_t> pixels(kLightmapBenchBytes);
    uint32_t seed = 5;
    for (uint32_t i = 0; i < kLightmapBenchBytes; ++i)
    {
        // Unsigned overflow wraps, as the generator needs; its top three bits are used because the
        // low bits of such a sequence repeat quickly.
        seed = seed * 1664525u + 1013904223u;
        // Three consecutive bytes share a column, so each row ramps from 0 to 127 and the noise
        // adds 0 to 7; the largest sum, 134, fits a byte. For i = 600 the column is 200, giving
        // 100 plus noise.
        pixels[i] = static_cast<uint8_t>((i / 3) % kLightmapBenchSide / 2 + (seed >> 29));
    }
    return pixels;
}

std::vector<uint8_t> LightmapBenchCompressed()
{
    const std::vector<uint8_t> pixels = LightmapBenchPixels();
    // length goes in as the capacity of packed and comes back as the number of bytes written,
    // hence the resize afterwards.
    uLongf length = compressBound(kLightmapBenchBytes);
    std::vector<uint8_t> packed(length);
    compress(packed.data(), &length, pixels.data(), kLightmapBenchBytes);
    packed.resize(length);
    return packed;
}

void BM_SceneLightmapInflateAndUpload(benchmark::State& state)
{
    Kernel* kernel = Kernel::GetInstance();
    if (!StartBenchmarkDevice(kernel))
    {
        state.SkipWithError("no ES 2.0 window");
        kernel->Shutdown();
        return;
    }
    {
        // A scene of its own: the scene file benchmarks keep "Bench" alive
        // with other objects under the same ids.
        Scene* scene = kernel->GetSceneFactory()->GetScene(String("LightmapBench"), String());
        Object* shape = kernel->GetObjectFactory()->CreateObject(Object::kTypeShape, 1);
        GFXMesh* mesh = static_cast<GFXMesh*>(kernel->GetResourceFactory()->CreateTemporaryResource(kResourceTypeMesh));
        static_cast<ObjectShapeAttributes*>(shape->GetAttributes(Object::kTypeShape))->SetMesh(mesh);
        mesh->Release();
        scene->RegisterObject(shape, false);
        shape->Release();

        const std::vector<uint8_t> packed = LightmapBenchCompressed();
        File file;
        file.OpenForSave("/dev/null", true, 64);
        file.WriteUInt8(SceneLightmapManager::kPayloadVersion).WriteUInt32(1);
        file.WriteUInt32(1).WriteUInt8(SceneLightmapManager::kTypeRGB);
        file.WriteUInt16(kLightmapBenchSide).WriteUInt16(kLightmapBenchSide).WriteUInt32(kLightmapBenchBytes);
        file.WriteUInt32(static_cast<uint32_t>(packed.size()));
        file.WriteBytes(packed.data(), 1, static_cast<uint32_t>(packed.size()));
        SceneLightmapManager* lightmaps = scene->GetLightmapManager();
        auto load = [&] {
            // Load reads from the cursor onwards, so each pass must go back to the start of the
            // payload.
            file.SetCursor(0);
            lightmaps->Load(file);
        };
        for (auto _ : state)
            load();
        // Checked once after the loop: a load that makes nothing would otherwise pass for a very
        // fast one.
        if (lightmaps->GetLightmapCount() != 1)
            state.SkipWithError("the lightmap was not made");
        state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kLightmapBenchBytes));
        std::vector<uint8_t> pixels(kLightmapBenchBytes);
        state.counters["ratio_to_uncompress"] = AlternateRoundsRatio(kLightmapRatioRounds, load, [&] {
            // uncompress overwrites length with the size it produced, so the capacity is set anew
            // for each call.
            uLongf length = kLightmapBenchBytes;
            benchmark::DoNotOptimize(uncompress(pixels.data(), &length, packed.data(), packed.size()));
        });
        scene->Release();
    }
    // The inner block has ended by now, so file and the buffers are destroyed before the kernel
    // shuts down.
    kernel->Shutdown();
}
BENCHMARK(BM_SceneLightmapInflateAndUpload)->Unit(benchmark::kMicrosecond);

// The lower bound of the inflate half.
void BM_SceneLightmapZlibUncompress(benchmark::State& state)
{
    const std::vector<uint8_t> packed = LightmapBenchCompressed();
    std::vector<uint8_t> pixels(kLightmapBenchBytes);
    for (auto _ : state)
    {
        uLongf length = kLightmapBenchBytes;
        benchmark::DoNotOptimize(uncompress(pixels.data(), &length, packed.data(), packed.size()));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kLightmapBenchBytes));
}
BENCHMARK(BM_SceneLightmapZlibUncompress)->Unit(benchmark::kMicrosecond);

} // namespace
