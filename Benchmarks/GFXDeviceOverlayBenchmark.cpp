// The 2D overlay on one ES 2.0 window of the host's surfaceless EGL: a HUD
// frame of 200 rectangles (half unrotated, drawn from the cached unit quad
// with no upload; half rotated, written into the 2D pool) against the same
// 200 quads issued as raw GL draws with a minimal program sampling the same
// texture (unrotated: the rotation moves no more pixels), run interleaved
// frame by frame so that machine load falls on both alike; and the time of
// a 100-character label and of a text over three glyph pages.
#include "BenchmarkDevice.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESCheck.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {
const uint32_t kHUDComponents = 200;
const uint16_t kWindowSize = 64;

const char kRawVertexText[] = "attribute highp vec4 aPosition;\n"
                              "attribute mediump vec2 aUV;\n"
                              "varying mediump vec2 vUV;\n"
                              "void main() { vUV = aUV; gl_Position = aPosition; }\n";
const char kRawFragmentText[] = "precision mediump float;\n"
                                "uniform sampler2D uTexture;\n"
                                "uniform lowp vec4 uColor;\n"
                                "varying mediump vec2 vUV;\n"
                                "void main() { gl_FragColor = texture2D(uTexture, vUV) * uColor; }\n";
const float kRawCoordinates[8] = {0, 0, 1, 0, 1, 1, 0, 1};

GLuint CompileRaw(GLenum kind, const char* text)
{
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    return shader;
}

struct OverlayBench
{
    Kernel* kernel = Kernel::GetInstance();
    GFXDevice* device = nullptr;
    GFXTexture* texture = nullptr;
    GFXFont* label = nullptr;
    GFXFont* paged = nullptr;
    GLuint program = 0;
    GLint colorLocation = -1;
    std::vector<float> quads;
    // GL calls of one raw frame, its closing finish left out as the device
    // side's is.
    uint64_t rawCalls = 0;

    OverlayBench()
    {
        GFXDevice* started = StartBenchmarkDevice(kernel, kWindowSize, kWindowSize);
        if (!started)
            return;
        texture = Memory::New<GFXTexture>(kMemCategoryTextures);
        if (!texture->CreateRGBA(16, 16, 1, 0, 0, 0, nullptr, 0, 1))
            return;
        label = Memory::New<GFXFont>(kMemCategoryTextures);
        label->SetBitmap(GFXFont::kKindBitmap, texture, nullptr, 1.0f);
        paged = Memory::New<GFXFont>(kMemCategoryTextures);
        paged->SetDynamic(GFXFont::kPageFormatAlpha, 1.0f);
        for (uint32_t page = 0; page < 3; ++page)
        {
            paged->AddGlyphPage(texture);
            for (uint32_t g = 0; g < 8; ++g)
                paged->SetDynamicGlyph('A' + page * 8 + g, static_cast<uint16_t>(page << 8 | g), 200, 0, 0, 255);
        }
        program = glCreateProgram();
        glAttachShader(program, CompileRaw(GL_VERTEX_SHADER, kRawVertexText));
        glAttachShader(program, CompileRaw(GL_FRAGMENT_SHADER, kRawFragmentText));
        glBindAttribLocation(program, 0, "aPosition");
        glBindAttribLocation(program, 1, "aUV");
        glLinkProgram(program);
        colorLocation = glGetUniformLocation(program, "uColor");
        for (uint32_t i = 0; i < kHUDComponents; ++i)
        {
            const float x = -1.0f + (i % 20) * 0.1f, y = -1.0f + (i / 20) * 0.2f;
            quads.insert(quads.end(), {x, y, 0, x + 0.08f, y, 0, x + 0.08f, y + 0.15f, 0, x, y + 0.15f, 0});
        }
        device = started;
    }
    ~OverlayBench()
    {
        if (program)
            glDeleteProgram(program);
        if (label)
            label->Release();
        if (paged)
            paged->Release();
        if (texture)
            texture->Release();
        kernel->Shutdown();
    }
    OverlayBench(const OverlayBench&) = delete;
    OverlayBench& operator=(const OverlayBench&) = delete;

    void HUDFrame()
    {
        device->BeginScene(false, false, false);
        device->BeginOverlayPass(false, 1.0f);
        for (uint32_t i = 0; i < kHUDComponents; ++i)
        {
            const float* q = &quads[i * 12];
            device->DrawRectangle2D(Vector2(q[0], q[1]), Vector2(q[6], q[7]), (i & 1) ? 0.3f : 0.0f, 1,
                                    MakeGFXColor(100, 60, 20, 200), 0, texture, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 4);
        }
        device->EndOverlayPass();
        device->EndScene();
        glFinish();
    }
    // Vertices one HUD frame writes into the 2D pool, counted from an empty
    // pool so that no restart at vertex 0 hides any.
    uint32_t UploadedVertices()
    {
        GFXDevice::DynamicPool& pool = device->GetInternalDatas().pools[GFXDevice::kPool2D];
        pool.first = pool.end = 0;
        HUDFrame();
        return pool.end;
    }
    std::vector<uint8_t> WindowPixels() const
    {
        std::vector<uint8_t> pixels(kWindowSize * kWindowSize * 4);
        glReadPixels(0, 0, kWindowSize, kWindowSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
    void RawFrame()
    {
        // The device's scene end leaves an empty viewport and scissor box.
        glViewport(0, 0, kWindowSize, kWindowSize);
        glDisable(GL_SCISSOR_TEST);
        glUseProgram(program);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindTexture(GL_TEXTURE_2D, texture->GetDeviceHandle());
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, kRawCoordinates);
        for (uint32_t i = 0; i < kHUDComponents; ++i)
        {
            glUniform4f(colorLocation, 0.8f, 0.5f, 0.2f, 0.8f);
            glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, &quads[i * 12]);
            glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
        }
        glDisableVertexAttribArray(1);
        glDisableVertexAttribArray(0);
        glUseProgram(0);
        rawCalls = 10 + 3 * kHUDComponents + 3;
        glFinish();
    }
    void TextFrame(GFXFont* font, const char* text)
    {
        device->BeginScene(false, false, false);
        device->BeginOverlayPass(false, 1.0f);
        device->DrawText2D(Vector2(-1, -1), Vector2(1, 1), 0, text, 0, 0, font, MakeGFXColor(128, 128, 128, 255), 0,
                           0.05f, 1, 0, 0, 0, 0, 0xFFFF, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0, 0, 0, 0, 0, nullptr);
        device->EndOverlayPass();
        device->EndScene();
        glFinish();
    }
};

void BM_HUD200Components(benchmark::State& state)
{
    OverlayBench b;
    if (!b.device)
        return state.SkipWithError("no OpenGL ES 2 window");
    const uint32_t uploaded = b.UploadedVertices();
    // Drawn after a device frame, as in the timed loop, the raw frame must
    // reach the window.
    const std::vector<uint8_t> deviceFrame = b.WindowPixels();
    b.RawFrame();
    if (b.WindowPixels() == deviceFrame)
        return state.SkipWithError("the raw frame draws nothing");
    const uint64_t glCallsBefore = g_glesCallCount;
    b.HUDFrame();
    const double glCalls = static_cast<double>(g_glesCallCount - glCallsBefore);
    AlternateRounds timing(2);
    const uint32_t callsBefore = b.device->GetFrameStatistics().drawCalls;
    for (auto _ : state)
    {
        state.SetIterationTime(timing.Time(kDeviceSide, [&] { b.HUDFrame(); }));
        timing.Time(kRawSide, [&] { b.RawFrame(); });
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["draw_calls_per_frame"] = (b.device->GetFrameStatistics().drawCalls - callsBefore) / frames;
    // Only the rotated half writes its four vertices into the pool.
    state.counters["vertices_uploaded_per_frame"] = uploaded;
    // Scene begin and end included.
    state.counters["gl_calls_per_draw"] = glCalls / kHUDComponents;
    state.counters["raw_gl_calls_per_draw"] = static_cast<double>(b.rawCalls) / kHUDComponents;
    state.counters["us_per_frame"] = timing.Median(kDeviceSide) * 1e6;
    state.counters["raw_us_per_frame"] = timing.Median(kRawSide) * 1e6;
    state.counters["ratio_to_raw_gl"] = timing.Ratio(kDeviceSide, kRawSide);
}
BENCHMARK(BM_HUD200Components)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_Label100Characters(benchmark::State& state)
{
    OverlayBench b;
    if (!b.device)
        return state.SkipWithError("no OpenGL ES 2 window");
    const std::string text(100, 'A');
    for (auto _ : state)
        b.TextFrame(b.label, text.c_str());
}
BENCHMARK(BM_Label100Characters)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_TextOverThreeGlyphPages(benchmark::State& state)
{
    OverlayBench b;
    if (!b.device)
        return state.SkipWithError("no OpenGL ES 2 window");
    const char* text = "ABCDEFGH IJKLMNOP QRSTUVWX ABCDEFGH IJKLMNOP QRSTUVWX";
    for (auto _ : state)
        b.TextFrame(b.paged, text);
}
BENCHMARK(BM_TextOverThreeGlyphPages)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
} // namespace
