// Driver calls and time per GFXDeviceContext::ApplyStates on an ES 2.0 pbuffer
// (Mesa's surfaceless EGL): two typical draws' changes in turn, an unchanged
// block (no call expected), and the hand-written minimal GL sequence for the
// same changes. Calls are counted in the GL check macro; the "calls" counter
// is per apply.
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESCheck.h"
#include "Platform/Linux/Host/HostGLContext.h"

#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

using namespace Orrery::EngineCore;

namespace {
typedef GFXDeviceContext Ctx;

// One ES 2.0 surface, device and context for every benchmark of the file.
struct Bench
{
    GLESSurfaceProvider* provider = nullptr;
    void* surface = nullptr;
    GFXDevice* device = nullptr;
    Ctx* context = nullptr;

    Bench()
    {
        Orrery::Platform::HostGLContext::Install();
        provider = GLESSurfaceProvider::GetInstalled();
        if (!provider || !provider->IsAvailable())
            return;
        surface = provider->CreateSurface(2, 64, 64, true);
        device = Memory::New<GFXDevice>(kMemCategoryNone);
        device->SetDriverType(GFXDevice::kDriverTypeGLES2);
        if (!surface || !device->LogDriverInfos())
            return;
        Ctx::SetDriverType(GFXDevice::kDriverTypeGLES2);
        context = new Ctx(device, 64, 64);
        context->ApplyStates();
    }
};

Bench& GetBench()
{
    static Bench bench;
    return bench;
}

// An opaque draw, then a blended one without depth writes or culling.
void RequestDraw(Ctx& c, bool blended)
{
    c.SetState(Ctx::kBlendEnable, blended ? 1 : 0);
    c.SetState(Ctx::kBlendSourceFactor, blended ? Ctx::kBlendSourceAlpha : Ctx::kBlendOne);
    c.SetState(Ctx::kBlendDestinationFactor, blended ? Ctx::kBlendOneMinusSourceAlpha : Ctx::kBlendZero);
    c.SetState(Ctx::kDepthWriteEnable, blended ? 0 : 1);
    c.SetState(Ctx::kCullEnable, blended ? 0 : 1);
    c.SetState(Ctx::kDepthTestEnable, 1);
}

void BM_ApplyTypicalDraws(benchmark::State& state)
{
    Bench& b = GetBench();
    if (!b.context)
        return state.SkipWithError("no OpenGL ES 2 context");
    const uint64_t start = g_glesCallCount;
    bool blended = false;
    for (auto _ : state)
    {
        RequestDraw(*b.context, blended);
        b.context->ApplyStates();
        blended = !blended;
    }
    state.counters["calls"] = static_cast<double>(g_glesCallCount - start) / state.iterations();
}
BENCHMARK(BM_ApplyTypicalDraws);

void BM_ApplyUnchanged(benchmark::State& state)
{
    Bench& b = GetBench();
    if (!b.context)
        return state.SkipWithError("no OpenGL ES 2 context");
    RequestDraw(*b.context, false);
    b.context->ApplyStates();
    const uint64_t start = g_glesCallCount;
    for (auto _ : state)
    {
        RequestDraw(*b.context, false);
        b.context->ApplyStates();
    }
    state.counters["calls"] = static_cast<double>(g_glesCallCount - start) / state.iterations();
}
BENCHMARK(BM_ApplyUnchanged);

// What a hand-written renderer would send for the same two draws.
void BM_HandWrittenTypicalDraws(benchmark::State& state)
{
    Bench& b = GetBench();
    if (!b.context)
        return state.SkipWithError("no OpenGL ES 2 context");
    const uint64_t start = g_glesCallCount;
    bool blended = false;
    glEnable(GL_DEPTH_TEST);
    for (auto _ : state)
    {
        if (blended)
        {
            LUMO_GL_CALL(glEnable(GL_BLEND));
            LUMO_GL_CALL(glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA));
            LUMO_GL_CALL(glDepthMask(GL_FALSE));
            LUMO_GL_CALL(glDisable(GL_CULL_FACE));
        }
        else
        {
            LUMO_GL_CALL(glDisable(GL_BLEND));
            LUMO_GL_CALL(glBlendFunc(GL_ONE, GL_ZERO));
            LUMO_GL_CALL(glDepthMask(GL_TRUE));
            LUMO_GL_CALL(glEnable(GL_CULL_FACE));
        }
        blended = !blended;
    }
    state.counters["calls"] = static_cast<double>(g_glesCallCount - start) / state.iterations();
}
BENCHMARK(BM_HandWrittenTypicalDraws);
} // namespace
