// Special passes at 1280 x 720 on one ES 2.0 window of the host's
// surfaceless EGL: each pass (begin, the pass, end, finish) against a bare
// full-screen textured quad drawn by a minimal GLES2 program, interleaved
// so that machine load falls on both alike; the ratio is the engine's cost
// over the fill cost. Also the bloom chain with two blur rounds, and the GL
// calls each pass makes.
#include "BenchmarkDevice.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESCheck.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

using namespace Orrery::EngineCore;

namespace {
const uint16_t kPassWidth = 1280, kPassHeight = 720;

const char kQuadVertexText[] = "attribute highp vec4 aPosition;\n"
                               "attribute highp vec2 aTexCoord0;\n"
                               "varying highp vec2 vTexCoord0;\n"
                               "void main() { gl_Position = aPosition; vTexCoord0 = aTexCoord0; }\n";
const char kQuadFragmentText[] = "precision mediump float;\n"
                                 "uniform lowp sampler2D uTexture;\n"
                                 "varying highp vec2 vTexCoord0;\n"
                                 "void main() { gl_FragColor = texture2D(uTexture, vTexCoord0); }\n";
const float kQuadVertices[] = {-1, -1, 0, 0, 1, -1, 1, 0, 1, 1, 1, 1, -1, 1, 0, 1};

enum PassKind
{
    kPassCopy, kPassGamma, kPassBlur, kPassDownsample, kPassCombine, kPassDepthOfField, kPassDepthEdge,
    kPassDistortion, kPassLens, kPassBloomChain, kPassKindCount
};
const char* const kPassNames[kPassKindCount] = {"copy",       "gamma",       "horizontal blur", "downsample",
                                                "bloom combine", "depth of field", "depth edge", "distortion",
                                                "lens distortion", "bloom chain n=2"};

struct SpecialPassBench
{
    Kernel* kernel = Kernel::GetInstance();
    GFXDevice* device = nullptr;
    GFXTexture* scene = nullptr;
    GFXTexture* depth = nullptr;
    GFXTexture* half = nullptr;
    GLuint program = 0, texture = 0;

    SpecialPassBench()
    {
        GFXDevice* started = StartBenchmarkDevice(kernel, kPassWidth, kPassHeight);
        if (!started)
            return;
        std::vector<uint8_t> pixels(size_t(kPassWidth) * kPassHeight * 4);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<uint8_t>(i * 7 + i / 4096);
        scene = NewTexture(kPassWidth, kPassHeight, pixels.data());
        depth = NewTexture(kPassWidth, kPassHeight, pixels.data());
        half = NewTexture(kPassWidth / 2, kPassHeight / 2, pixels.data());
        if (!scene || !depth || !half)
            return;
        texture = scene->GetDeviceHandle();
        program = LinkRawProgram(kQuadVertexText, kQuadFragmentText, {"aPosition", "aTexCoord0"});
        if (program)
            device = started;
    }
    ~SpecialPassBench()
    {
        if (program)
            glDeleteProgram(program);
        for (GFXTexture* t : {scene, depth, half})
        {
            if (t)
                t->Release();
        }
        kernel->Shutdown();
    }
    SpecialPassBench(const SpecialPassBench&) = delete;
    SpecialPassBench& operator=(const SpecialPassBench&) = delete;

    static GFXTexture* NewTexture(uint32_t width, uint32_t height, const uint8_t* pixels)
    {
        GFXTexture* t = Memory::New<GFXTexture>(kMemCategoryTextures);
        if (t && !t->CreateRGBA(width, height, 1, 0, 0, 0, pixels, GFXTexture::kFormatRGBA, 1))
        {
            t->Release();
            t = nullptr;
        }
        return t;
    }

    // The passes one iteration draws; 1 when every one of them drew.
    int Passes(PassKind kind)
    {
        const float lens[2] = {0.5f, 0.5f}, one[2] = {1.0f, 1.0f}, k[4] = {1.0f, 0.22f, 0.24f, 0.0f};
        switch (kind)
        {
        case kPassCopy: return device->DrawCopyPass(scene, 0);
        case kPassGamma: return device->DrawGammaPass(scene, 2.2f);
        case kPassBlur: return device->DrawHorizontalBlurPass(scene, 0, 1.0f, 1.0f);
        case kPassDownsample: return device->DrawDownsamplePass(scene);
        case kPassCombine: return device->DrawBloomCombinePass(scene, 0, 1.0f, half, 0.8f);
        case kPassDepthOfField: return device->DrawDepthOfFieldPass(scene, 1, 0.9f, depth, 1.0f, 500.0f, 0.1f, 0.4f);
        case kPassDepthEdge:
            return device->DrawDepthEdgePass(MakeGFXColor(0, 0, 0, 255), 1, 0.9f, 0.1f, 1.0f, 0.0f, 100.0f, depth,
                                             1.0f, 500.0f);
        case kPassDistortion: return device->DrawDistortionPass(scene, 0, 1.0f, 0.05f, 2.0f, 4.0f);
        case kPassLens: return device->DrawLensDistortionPass(scene, lens, lens, one, one, k);
        case kPassBloomChain:
        {
            // The chain's steps drawn into the one target: the fill is the
            // same, only the framebuffer switches are left out.
            int drawn = device->DrawDownsampleBrightPass(scene, 0, 1.0f, 0.6f, 0.5f);
            for (int n = 0; n < 2; ++n)
            {
                drawn &= device->DrawHorizontalBlurPass(half, 0, 1.0f, 1.0f);
                drawn &= device->DrawVerticalBlurPass(half, 0, 1.0f, 1.0f);
            }
            drawn &= device->DrawTexturePass(half, 4, 0.5f);
            return drawn & device->DrawBloomCombinePass(scene, 0, 1.0f, half, 0.8f);
        }
        default: return 0;
        }
    }
    bool DeviceBatch(PassKind kind)
    {
        device->BeginScene(false, false, false);
        int drawn = device->BeginSpecialPass();
        if (drawn)
        {
            drawn = Passes(kind);
            device->EndSpecialPass();
        }
        device->EndScene();
        glFinish();
        return drawn == 1;
    }
    // The bare quad: as many as the device draws for the kind.
    void RawBatch(int quads)
    {
        // The whole target, whatever the device left set.
        glViewport(0, 0, kPassWidth, kPassHeight);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_STENCIL_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glUseProgram(program);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glDisable(GL_BLEND);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture);
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), kQuadVertices);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), kQuadVertices + 2);
        for (int i = 0; i < quads; ++i)
            glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
        glDisableVertexAttribArray(0);
        glDisableVertexAttribArray(1);
        glUseProgram(0);
        glFinish();
    }
};

struct SpecialPassRun
{
    SpecialPassBench& bench;
    PassKind kind;
    int quads;
    bool drew = true;
    uint64_t calls = 0;
    void DeviceBatch()
    {
        const uint64_t before = g_glesCallCount;
        drew &= bench.DeviceBatch(kind);
        calls += g_glesCallCount - before;
    }
    void RawBatch() { bench.RawBatch(quads); }
};

void BM_SpecialPass1280x720(benchmark::State& state)
{
    SpecialPassBench b;
    if (!b.device)
        return state.SkipWithError("no OpenGL ES 2 window");
    const PassKind kind = static_cast<PassKind>(state.range(0));
    state.SetLabel(kPassNames[kind]);
    // Programs are made on the first draw, outside the timing.
    if (!b.DeviceBatch(kind))
        return state.SkipWithError("the pass drew nothing");
    SpecialPassRun run{b, kind, kind == kPassBloomChain ? 7 : 1};
    // Run after a device batch, as in the timed loop.
    if (!FrameDrawsPixels(kPassWidth, kPassHeight, [&] { run.RawBatch(); }))
        return state.SkipWithError("the bare quad draws nothing");
    AlternateRounds timing(2);
    RunDeviceAgainstRawBatches(state, run, timing);
    if (!run.drew)
        return state.SkipWithError("a pass stopped drawing");
    const double iterations = static_cast<double>(state.iterations());
    state.counters["ms_per_pass"] = timing.Median(kDeviceSide) * 1e3;
    state.counters["raw_quad_ms"] = timing.Median(kRawSide) * 1e3;
    // Floor: past the copy, each pass's program reads more texels or does more arithmetic per pixel than one copy.
    state.counters["ratio_to_bare_quad"] = timing.Ratio(kDeviceSide, kRawSide);
    // Begin, the pass and end, with the scene bracket's own calls.
    state.counters["gl_calls_per_pass"] = static_cast<double>(run.calls) / iterations;
}
BENCHMARK(BM_SpecialPass1280x720)
    ->DenseRange(0, kPassKindCount - 1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

} // namespace
