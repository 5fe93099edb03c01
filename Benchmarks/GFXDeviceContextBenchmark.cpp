// Driver calls and time per GFXDeviceContext::ApplyStates on an ES 2.0 pbuffer
// (Mesa's surfaceless EGL): two typical draws' changes in turn, an unchanged
// block (no call expected), and the hand-written minimal GL sequence for the
// same changes. Calls are counted in the GL check macro; the "calls" counter
// is per apply. Then 10,000 whole draws (state churn, a constant register,
// the position stream, the draw) through the context against a
// hand-written loop issuing the same draws: "us" and "calls" per draw.
#include "BenchmarkDevice.h"

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESCheck.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES2/GLES2AttributeSlots.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES2/GLES2UniformIndices.h"
#include "Platform/Linux/Host/Display/HostGLContext.h"

#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <iterator>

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
        // A new surface's depth is undefined: cleared, the draws pass the test.
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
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

const uint32_t kDrawsPerRun = 10000;
// A one-pixel triangle (it covers the centre of the pixel above and right of
// the window's middle): the rasteriser's share stays small and equal.
const float kBenchTriangle[9] = {0.0f, 0.0f, 0.0f, 0.05f, 0.0f, 0.0f, 0.0f, 0.05f, 0.0f};
// The transform both loops send with every draw.
const float kBenchIdentity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

// One program and one vertex buffer for both draw loops.
struct DrawBench
{
    GLuint program = 0;
    GLuint buffer = 0;
    GLint mvp[4] = {-1, -1, -1, -1};
    GLint color = -1;
    int32_t vertexLocations[GFXDevice::kLinkedVertexUniforms];
    int32_t fragmentLocations[GFXDevice::kLinkedFragmentUniforms];
    int32_t samplers[GFXDevice::kLinkedSamplers];

    static GLuint Compile(GLenum kind, const char* text)
    {
        GLuint shader = glCreateShader(kind);
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        return shader;
    }
    DrawBench()
    {
        const char* vs = "attribute highp vec4 aPosition;\n"
                         "uniform highp vec4 uVPModelViewProjRow0, uVPModelViewProjRow1, uVPModelViewProjRow2,"
                         " uVPModelViewProjRow3;\n"
                         "uniform mediump vec4 uVPCustom0;\nvarying lowp vec4 vColor;\n"
                         "void main() { gl_Position = vec4(dot(uVPModelViewProjRow0, aPosition),"
                         " dot(uVPModelViewProjRow1, aPosition), dot(uVPModelViewProjRow2, aPosition),"
                         " dot(uVPModelViewProjRow3, aPosition)); vColor = uVPCustom0; }\n";
        const char* fs = "varying lowp vec4 vColor;\nvoid main() { gl_FragColor = vColor; }\n";
        program = glCreateProgram();
        glAttachShader(program, Compile(GL_VERTEX_SHADER, vs));
        glAttachShader(program, Compile(GL_FRAGMENT_SHADER, fs));
        glBindAttribLocation(program, kGLES2AttributePosition, "aPosition");
        glLinkProgram(program);
        std::fill(std::begin(vertexLocations), std::end(vertexLocations), -1);
        std::fill(std::begin(fragmentLocations), std::end(fragmentLocations), -1);
        std::fill(std::begin(samplers), std::end(samplers), -1);
        const char* rows[4] = {"uVPModelViewProjRow0", "uVPModelViewProjRow1", "uVPModelViewProjRow2",
                               "uVPModelViewProjRow3"};
        for (int i = 0; i < 4; ++i)
            vertexLocations[kGLES2UniformModelViewProjRow0 + i] = mvp[i] = glGetUniformLocation(program, rows[i]);
        vertexLocations[kGLES2UniformCustom0] = color = glGetUniformLocation(program, "uVPCustom0");
        glGenBuffers(1, &buffer);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glBufferData(GL_ARRAY_BUFFER, sizeof(kBenchTriangle), kBenchTriangle, GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
};

DrawBench& GetDrawBench()
{
    static DrawBench bench;
    return bench;
}

void ReportDraws(benchmark::State& state, uint64_t calls) { ReportPerDraw(state, calls, kDrawsPerRun); }

void BM_ContextDraws10k(benchmark::State& state)
{
    Bench& b = GetBench();
    if (!b.context)
        return state.SkipWithError("no OpenGL ES 2 context");
    DrawBench& d = GetDrawBench();
    Ctx& c = *b.context;
    c.SetLinkedProgram(d.program, d.vertexLocations, d.fragmentLocations, d.samplers);
    SetWholeSurface(c, 64, 64);
    auto run = [&]() {
        for (uint32_t i = 0; i < kDrawsPerRun; ++i)
        {
            const bool blended = (i & 1) != 0;
            RequestDraw(c, blended);
            const float color[4] = {blended ? 0.5f : 1.0f, 0.0f, 0.0f, 1.0f};
            c.WriteVertexConstant(0, kGLES2UniformCustom0, color);
            for (uint8_t row = 0; row < 4; ++row)
                c.WriteVertexConstant(1u + row, static_cast<uint8_t>(kGLES2UniformModelViewProjRow0 + row),
                                      kBenchIdentity[row]);
            c.SetVertexStream(Ctx::kStreamPosition, nullptr, d.buffer, 12, 0, false);
            c.ApplyStates();
            c.DrawArrays(GL_TRIANGLES, 0, 3);
        }
        glFinish();
    };
    // The driver compiles its variants of the program on the first draws.
    if (!FrameDrawsPixels(64, 64, run))
        return state.SkipWithError("the context's draws draw nothing");
    const uint64_t start = g_glesCallCount;
    for (auto _ : state)
        run();
    ReportDraws(state, g_glesCallCount - start);
    c.SetLinkedProgram(0, nullptr, nullptr, nullptr);
}
BENCHMARK(BM_ContextDraws10k)->Unit(benchmark::kMillisecond);

// The same draws as a renderer that knows its state would write them.
void BM_HandWrittenDraws10k(benchmark::State& state)
{
    Bench& b = GetBench();
    if (!b.context)
        return state.SkipWithError("no OpenGL ES 2 context");
    DrawBench& d = GetDrawBench();
    // The context's reset state: depth test with less-or-equal, and scissor
    // test on; the whole surface as viewport and scissor box.
    LUMO_GL_CALL(glViewport(0, 0, 64, 64));
    LUMO_GL_CALL(glEnable(GL_SCISSOR_TEST));
    LUMO_GL_CALL(glScissor(0, 0, 64, 64));
    LUMO_GL_CALL(glUseProgram(d.program));
    LUMO_GL_CALL(glEnable(GL_DEPTH_TEST));
    LUMO_GL_CALL(glDepthFunc(GL_LEQUAL));
    auto run = [&]() {
        for (uint32_t i = 0; i < kDrawsPerRun; ++i)
        {
            const bool blended = (i & 1) != 0;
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
            for (int row = 0; row < 4; ++row)
                LUMO_GL_CALL(glUniform4f(d.mvp[row], kBenchIdentity[row][0], kBenchIdentity[row][1],
                                         kBenchIdentity[row][2], kBenchIdentity[row][3]));
            const float color[4] = {blended ? 0.5f : 1.0f, 0.0f, 0.0f, 1.0f};
            LUMO_GL_CALL(glUniform4fv(d.color, 1, color));
            LUMO_GL_CALL(glBindBuffer(GL_ARRAY_BUFFER, d.buffer));
            LUMO_GL_CALL(glVertexAttribPointer(kGLES2AttributePosition, 3, GL_FLOAT, GL_FALSE, 12, nullptr));
            LUMO_GL_CALL(glEnableVertexAttribArray(kGLES2AttributePosition));
            LUMO_GL_CALL(glDrawArrays(GL_TRIANGLES, 0, 3));
            LUMO_GL_CALL(glDisableVertexAttribArray(kGLES2AttributePosition));
        }
        glFinish();
    };
    if (!FrameDrawsPixels(64, 64, run))
        return state.SkipWithError("the hand-written draws draw nothing");
    const uint64_t start = g_glesCallCount;
    for (auto _ : state)
        run();
    ReportDraws(state, g_glesCallCount - start);
}
BENCHMARK(BM_HandWrittenDraws10k)->Unit(benchmark::kMillisecond);
} // namespace
