// The ES 1.1 back-end on an ES 1.1 pbuffer (Mesa's surfaceless EGL): 1,000
// lit, textured draws through GFXDeviceContext::ApplyStates and the context
// draw (matrices, colour, material and lights resent on every apply) against
// a hand-written ES 1.1 loop drawing the same scene, with "us" and "calls"
// per draw and the ratio of the two loops' alternate rounds. Then
// shadow receivers on ES 2.0: 100 subsets with four cascades and PCF 8
// through the special programs, against the same subsets drawn plain
// through the generic program; "draws_per_s" for both.
#include "BenchmarkDevice.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESCheck.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "Platform/Linux/Host/Display/HostGLContext.h"

#include <GLES/gl.h>
#include <benchmark/benchmark.h>

#include <vector>

using namespace Orrery::EngineCore;

namespace {
typedef GFXDeviceContext FixedCtx;

const uint32_t kFixedDrawsPerRun = 1000;
const int kFixedRounds = 20;
// Position and normal of a small triangle, then its coordinates: at each of
// its eight places it covers one pixel centre of the 64 x 64 surface.
const float kFixedTriangle[18] = {0, 0, 0, 0, 0, 1, 0.05f, 0, 0, 0, 0, 1, 0, 0.05f, 0, 0, 0, 1};
const float kFixedUV[6] = {0, 0, 1, 0, 0, 1};

struct FixedBench
{
    void* surface = nullptr;
    GFXDevice* device = nullptr;
    FixedCtx* context = nullptr;
    GLuint texture = 0;

    FixedBench()
    {
        Orrery::Platform::HostGLContext::Install();
        GLESSurfaceProvider* provider = GLESSurfaceProvider::GetInstalled();
        if (!provider || !provider->IsAvailable())
            return;
        surface = provider->CreateSurface(1, 64, 64, true);
        device = Memory::New<GFXDevice>(kMemCategoryNone);
        device->SetDriverType(GFXDevice::kDriverTypeGLES);
        if (!surface || !device->LogDriverInfos())
            return;
        // A new surface's depth is undefined: cleared, the draws pass the test.
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        FixedCtx::SetDriverType(GFXDevice::kDriverTypeGLES);
        context = new FixedCtx(device, 64, 64);
        const uint8_t texel[4] = {200, 150, 100, 255};
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
        context->ApplyStates();
    }
};

FixedBench& GetFixedBench()
{
    static FixedBench bench;
    return bench;
}

// A warm-up run (the driver settles its state), then the timed runs.
template <typename Run>
void TimeFixedDraws(benchmark::State& state, Run& run)
{
    run();
    const uint64_t start = g_glesCallCount;
    for (auto _ : state)
        run();
    ReportPerDraw(state, g_glesCallCount - start, kFixedDrawsPerRun);
}

// The same scene as a renderer that knows its state writes it: material,
// light and texture once, then per draw the model-view and the draw.
void HandWrittenLitDraws(const FixedBench& b)
{
    const GLfloat white[4] = {1, 1, 1, 1}, lit[4] = {200 / 255.0f, 200 / 255.0f, 50 / 255.0f, 0};
    const GLfloat direction[4] = {0.6f, 0.0f, 0.8f, 0.0f};
    // The context's scissor test stays on; the whole surface for both boxes.
    LUMO_GL_CALL(glViewport(0, 0, 64, 64));
    LUMO_GL_CALL(glScissor(0, 0, 64, 64));
    LUMO_GL_CALL(glEnable(GL_LIGHTING));
    LUMO_GL_CALL(glEnable(GL_DEPTH_TEST));
    LUMO_GL_CALL(glEnable(GL_LIGHT0));
    LUMO_GL_CALL(glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white));
    LUMO_GL_CALL(glMatrixMode(GL_MODELVIEW));
    LUMO_GL_CALL(glLoadIdentity());
    LUMO_GL_CALL(glLightfv(GL_LIGHT0, GL_DIFFUSE, lit));
    LUMO_GL_CALL(glLightfv(GL_LIGHT0, GL_POSITION, direction));
    LUMO_GL_CALL(glActiveTexture(GL_TEXTURE0));
    LUMO_GL_CALL(glEnable(GL_TEXTURE_2D));
    LUMO_GL_CALL(glBindTexture(GL_TEXTURE_2D, b.texture));
    LUMO_GL_CALL(glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE));
    LUMO_GL_CALL(glVertexPointer(3, GL_FLOAT, 24, kFixedTriangle));
    LUMO_GL_CALL(glNormalPointer(GL_FLOAT, 24, kFixedTriangle + 3));
    LUMO_GL_CALL(glTexCoordPointer(2, GL_FLOAT, 8, kFixedUV));
    LUMO_GL_CALL(glEnableClientState(GL_VERTEX_ARRAY));
    LUMO_GL_CALL(glEnableClientState(GL_NORMAL_ARRAY));
    LUMO_GL_CALL(glEnableClientState(GL_TEXTURE_COORD_ARRAY));
    for (uint32_t i = 0; i < kFixedDrawsPerRun; ++i)
    {
        GLfloat model[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, (i & 7) * 0.1f, 0, 0, 1};
        LUMO_GL_CALL(glLoadMatrixf(model));
        LUMO_GL_CALL(glDrawArrays(GL_TRIANGLES, 0, 3));
    }
    glFinish();
}

// After hand-written draws the context's record of the driver no longer
// holds: send everything.
void EndHandWrittenLitDraws(FixedBench& b)
{
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    b.context->Reset();
    b.context->ApplyStates();
}


void BM_GLESApplyStatesLitDraws(benchmark::State& state)
{
    FixedBench& b = GetFixedBench();
    if (!b.context)
        return state.SkipWithError("no OpenGL ES 1.1 context");
    FixedCtx& c = *b.context;
    c.SetState(FixedCtx::kLightingEnable, 1);
    c.SetState(FixedCtx::kDepthTestEnable, 1);
    c.SetState(FixedCtx::kDiffuseColor, MakeGFXColor(255, 200, 100, 255));
    c.AddDirLight(MakeGFXColor(200, 255, 128, 255), Vector3(0.6f, 0.0f, 0.8f));
    SetWholeSurface(c, 64, 64);
    c.SetStageTexture(0, b.texture, 0);
    c.SetStageState(0, FixedCtx::kStageColorOperation, FixedCtx::kCombineModulate);
    c.SetStageState(0, FixedCtx::kStageColorSource0, FixedCtx::kSourceTexture);
    c.SetStageState(0, FixedCtx::kStageColorSource1, FixedCtx::kSourcePrimaryColor);
    auto run = [&]() {
        for (uint32_t i = 0; i < kFixedDrawsPerRun; ++i)
        {
            c.GetModelMatrix().m[12] = (i & 7) * 0.1f;
            c.SetVertexStream(FixedCtx::kStreamPosition, kFixedTriangle, 0, 24, 0, false);
            c.SetVertexStream(FixedCtx::kStreamNormal, kFixedTriangle, 0, 24, 12, false);
            c.SetVertexStream(FixedCtx::kStreamTexCoord0, kFixedUV, 0, 8, 0, false);
            c.ApplyStates();
            c.DrawArrays(GL_TRIANGLES, 0, 3);
        }
        glFinish();
    };
    // Each run after the other, as in the alternate rounds.
    if (!FrameDrawsPixels(64, 64, run))
        return state.SkipWithError("the context's draws draw nothing");
    if (!FrameDrawsPixels(64, 64, [&] { HandWrittenLitDraws(b); }))
        return state.SkipWithError("the hand-written draws draw nothing");
    EndHandWrittenLitDraws(b);
    TimeFixedDraws(state, run);
    // Both loops in alternate rounds for the ratio.
    AlternateRounds timing(2);
    for (int round = 0; round < kFixedRounds; ++round)
    {
        timing.Time(0, run);
        timing.Time(1, [&] { HandWrittenLitDraws(b); });
        EndHandWrittenLitDraws(b);
    }
    // Floor: the ES 1.1 context sends matrices, colour, material and lights on every apply; the loop only the model.
    state.counters["ratio_to_hand_written"] = timing.Ratio(0, 1);
    c.ClearLights();
}
BENCHMARK(BM_GLESApplyStatesLitDraws)->Unit(benchmark::kMillisecond);

void BM_GLESHandWrittenLitDraws(benchmark::State& state)
{
    FixedBench& b = GetFixedBench();
    if (!b.context)
        return state.SkipWithError("no OpenGL ES 1.1 context");
    auto run = [&]() { HandWrittenLitDraws(b); };
    TimeFixedDraws(state, run);
    EndHandWrittenLitDraws(b);
}
BENCHMARK(BM_GLESHandWrittenLitDraws)->Unit(benchmark::kMillisecond);

const uint32_t kReceiverSubsets = 100;

// 100 receiver subsets between one begin and end, four cascades and PCF 8;
// plain 1 draws them through the generic program instead.
void RunShadowReceivers(benchmark::State& state, int32_t plain)
{
    Kernel* kernel = Kernel::GetInstance();
    GFXDevice* device = StartBenchmarkDevice(kernel);
    if (!device)
    {
        kernel->Shutdown();
        return state.SkipWithError("no OpenGL ES 2 device");
    }
    GFXDevice::InputDatas& in = device->GetInputDatas();
    std::vector<uint8_t> texels(8 * 8 * 4, 255);
    for (int i = 0; i < 4; ++i)
    {
        GFXTexture* map = Memory::New<GFXTexture>(kMemCategoryTextures);
        map->CreateRGBA(8, 8, 1, 0, 0, 0, texels.data(), GFXTexture::kFormatRGBA, 1);
        ReplaceReference(in.shadowColorMaps[i], map);
        map->Release();
    }
    in.shadowByte = 8;
    in.shadowFactor = 2.0f;
    in.primitiveType = 2;
    GFXVertexBuffer* quad = device->GetQuadGeometry(0.0f, 0.0f, 1.0f, 1.0f);
    quad->drawCount = 4;
    uint64_t draws = 0;
    for (auto _ : state)
    {
        device->BeginShadowReceivers(false, nullptr);
        for (uint32_t i = 0; i < kReceiverSubsets; ++i)
        {
            device->SetVertexBuffer(quad);
            device->DrawShadowReceiverPass(plain, nullptr, nullptr, -1.0f, 0.01f, 0);
        }
        device->EndShadowReceivers();
        glFinish();
        draws += kReceiverSubsets;
    }
    if (plain == 0 && device->GetLastShadowReceiverKeys().fragmentKey != 23)
        state.SkipWithError("the four-cascade PCF 8 program was not used");
    state.counters["draws_per_s"] = benchmark::Counter(static_cast<double>(draws), benchmark::Counter::kIsRate);
    device->SetVertexBuffer(nullptr);
    for (int i = 0; i < 4; ++i)
        ReplaceReference(in.shadowColorMaps[i], nullptr);
    kernel->Shutdown();
}

void BM_ShadowReceiversFourCascades(benchmark::State& state) { RunShadowReceivers(state, 0); }
BENCHMARK(BM_ShadowReceiversFourCascades)->Unit(benchmark::kMillisecond);

void BM_ShadowReceiversPlain(benchmark::State& state) { RunShadowReceivers(state, 1); }
BENCHMARK(BM_ShadowReceiversPlain)->Unit(benchmark::kMillisecond);

} // namespace
