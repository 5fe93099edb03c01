// The 2D overlay on one ES 2.0 window of the host's surfaceless EGL: a HUD
// frame of 200 rectangles (half unrotated, drawn from the cached unit quad
// with no upload; half rotated, written into the 2D pool) against two
// hand-written GL frames, run interleaved frame by frame so that machine
// load falls on all alike: the same 200 quads as minimal draws of a minimal
// program sampling the same texture (unrotated: the rotation moves no more
// pixels), and the same draws the device issues (its program, the unit quad
// buffer under a transform for the unrotated half, pool vertices for the
// rotated half); and the time of a 100-character label and of a text over
// three glyph pages.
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
#include <cmath>
#include <cstring>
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

// The colour the HUD frame draws with, and the turn of its rotated half.
const uint8_t kHUDColor[4] = {100, 60, 20, 200};
const float kHUDTurn = 0.3f;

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

    // The same-draws reference: a copy of the program the device draws the
    // frame with, its own unit quad buffer, and a pool laid out as the
    // device's 2D pool (client memory, or a streamed buffer where the device
    // gives its pool one).
    GLuint sameProgram = 0;
    GLint sameRows[4] = {-1, -1, -1, -1};
    GLint sameEmissive = -1, sameCustom0 = -1, sameCustom1 = -1, sameSampler = -1;
    GLuint sameQuad = 0, samePoolBuffer = 0;
    std::vector<uint8_t> samePool;
    uint32_t sameStride = 0, samePositionOffset = 0, sameUVOffset = 0, samePoolVertices = 0, samePoolEnd = 0;
    uint64_t sameCalls = 0;

    OverlayBench()
    {
        GFXDevice* started = StartBenchmarkDevice(kernel, kWindowSize, kWindowSize);
        if (!started)
            return;
        // The same-draws frame copies the overlay program's shaders, which a
        // program loaded from the binary cache (of an earlier run, or saved
        // there by an earlier benchmark of this process) does not have.
        started->SetProgramBinaryCapability(false);
        started->SetProgramBinaryEntryPoints(nullptr, nullptr);
        started->DestroyLinkedPrograms();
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
        if (sameProgram)
            glDeleteProgram(sameProgram);
        if (sameQuad)
            glDeleteBuffers(1, &sameQuad);
        if (samePoolBuffer)
            glDeleteBuffers(1, &samePoolBuffer);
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
            device->DrawRectangle2D(Vector2(q[0], q[1]), Vector2(q[6], q[7]), (i & 1) ? kHUDTurn : 0.0f, 1,
                                    MakeGFXColor(kHUDColor[0], kHUDColor[1], kHUDColor[2], kHUDColor[3]), 0,
                                    texture, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 4);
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
    // Takes the program the device drew its last rectangle with and the
    // layout of its 2D pool; false when either cannot be copied.
    bool SetUpSameDraws()
    {
        GLint current = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &current);
        const std::string vertexText = AttachedShaderText(static_cast<GLuint>(current), GL_VERTEX_SHADER);
        const std::string fragmentText = AttachedShaderText(static_cast<GLuint>(current), GL_FRAGMENT_SHADER);
        if (vertexText.empty() || fragmentText.empty())
            return false;
        sameProgram = LinkRawProgram(vertexText.c_str(), fragmentText.c_str(), {"aPosition", "aTexCoord0"});
        if (!sameProgram)
            return false;
        const char* rows[4] = {"uVPModelViewProjRow0", "uVPModelViewProjRow1", "uVPModelViewProjRow2",
                               "uVPModelViewProjRow3"};
        for (uint32_t k = 0; k < 4; ++k)
            sameRows[k] = glGetUniformLocation(sameProgram, rows[k]);
        sameEmissive = glGetUniformLocation(sameProgram, "uVPEmissive");
        sameCustom0 = glGetUniformLocation(sameProgram, "uVPCustom0");
        sameCustom1 = glGetUniformLocation(sameProgram, "uVPCustom1");
        sameSampler = glGetUniformLocation(sameProgram, "uFPTexture0");

        const GFXVertexBuffer* pool = device->GetInternalDatas().pools[GFXDevice::kPool2D].buffer;
        if (!pool || pool->positionOffset == GFXVertexBuffer::kAttributeAbsent ||
            pool->uv0Offset == GFXVertexBuffer::kAttributeAbsent)
            return false;
        sameStride = pool->stride;
        samePositionOffset = pool->positionOffset;
        sameUVOffset = pool->uv0Offset;
        samePoolVertices = pool->vertexCount;
        samePool.assign(static_cast<size_t>(samePoolVertices) * sameStride, 0);
        if (pool->deviceHandle)
        {
            glGenBuffers(1, &samePoolBuffer);
            glBindBuffer(GL_ARRAY_BUFFER, samePoolBuffer);
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(samePool.size()), nullptr, GL_STREAM_DRAW);
        }

        // The unit quad of the texture rectangle 0..1, closed for outlines.
        const float corners[5][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
        std::vector<uint8_t> quad(5 * sameStride, 0);
        for (uint32_t v = 0; v < 5; ++v)
            WriteVertex(&quad[v * sameStride], corners[v][0], corners[v][1], corners[v]);
        glGenBuffers(1, &sameQuad);
        glBindBuffer(GL_ARRAY_BUFFER, sameQuad);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(quad.size()), quad.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        return true;
    }
    void WriteVertex(uint8_t* vertex, float x, float y, const float* uv) const
    {
        const float position[3] = {x, y, 0.0f};
        std::memcpy(vertex + samePositionOffset, position, sizeof(position));
        std::memcpy(vertex + sameUVOffset, uv, 2 * sizeof(float));
    }
    // Both streams from base: an offset into the bound buffer, or client memory.
    void PointSameStreams(uintptr_t base)
    {
        const GLsizei stride = static_cast<GLsizei>(sameStride);
        const void* position = reinterpret_cast<const void*>(base + samePositionOffset);
        const void* uv = reinterpret_cast<const void*>(base + sameUVOffset);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, position);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, uv);
    }
    // The draws of HUDFrame as the device issues them on this driver: per
    // rectangle the vertex source switches (unit quad buffer, then the pool)
    // with both its streams, the two transform rows that move are sent, and
    // the rectangle is drawn; the rotated half first writes its four corners
    // into the pool. The window is square, so the rotation needs no aspect
    // correction.
    void SameDrawsFrame()
    {
        const float colour[4] = {kHUDColor[0] / 255.0f, kHUDColor[1] / 255.0f, kHUDColor[2] / 255.0f,
                                 kHUDColor[3] / 255.0f};
        // The device's scene end leaves an empty viewport and scissor box.
        glViewport(0, 0, kWindowSize, kWindowSize);
        glDisable(GL_SCISSOR_TEST);
        glUseProgram(sameProgram);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture->GetDeviceHandle());
        glUniform1i(sameSampler, 0);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glUniform4f(sameRows[2], 0, 0, -1, 0);
        glUniform4f(sameRows[3], 0, 0, 0, 1);
        glUniform4f(sameEmissive, colour[0], colour[1], colour[2], colour[3]);
        glUniform4f(sameCustom0, 0, 0, 0, 0);
        glUniform4f(sameCustom1, 1, 1, 1, 1);
        uint64_t calls = 15;
        const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        const float c = std::cos(kHUDTurn), s = std::sin(kHUDTurn);
        for (uint32_t i = 0; i < kHUDComponents; ++i)
        {
            const float* q = &quads[i * 12];
            const float left = q[0], bottom = q[1], right = q[6], top = q[7];
            if (!(i & 1))
            {
                glBindBuffer(GL_ARRAY_BUFFER, sameQuad);
                PointSameStreams(0);
                glUniform4f(sameRows[0], right - left, 0, 0, left);
                glUniform4f(sameRows[1], 0, top - bottom, 0, bottom);
                glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
                calls += 6;
                continue;
            }
            const uint32_t first = samePoolEnd + 4 < samePoolVertices ? samePoolEnd : 0;
            uint8_t* written = &samePool[first * sameStride];
            WriteVertex(written, left, bottom, uv[0]);
            WriteVertex(written + sameStride, right, bottom, uv[1]);
            WriteVertex(written + 2 * sameStride, right, top, uv[2]);
            WriteVertex(written + 3 * sameStride, left, top, uv[3]);
            samePoolEnd = first + 4;
            if (samePoolBuffer)
            {
                glBindBuffer(GL_ARRAY_BUFFER, samePoolBuffer);
                glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(first * sameStride), 4 * sameStride, written);
                PointSameStreams(0);
                calls += 1;
            }
            else
            {
                glBindBuffer(GL_ARRAY_BUFFER, 0);
                PointSameStreams(reinterpret_cast<uintptr_t>(samePool.data()));
            }
            // A turn about the centre, as row vectors: x' = x c + y s, y' = -x s + y c.
            const float cx = (left + right) * 0.5f, cy = (bottom + top) * 0.5f;
            glUniform4f(sameRows[0], c, s, 0, cx - (cx * c + cy * s));
            glUniform4f(sameRows[1], -s, c, 0, cy - (cx * -s + cy * c));
            glDrawArrays(GL_TRIANGLE_FAN, static_cast<GLint>(first), 4);
            calls += 6;
        }
        glDisableVertexAttribArray(1);
        glDisableVertexAttribArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glUseProgram(0);
        sameCalls = calls + 4;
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
    if (!b.SetUpSameDraws())
        return state.SkipWithError("the device's overlay program cannot be copied");
    // The same draws must give the device's pixels, and those must not be none.
    if (const char* failed =
            ReferenceGivesDevicePixels(kWindowSize, kWindowSize, [&] { b.HUDFrame(); }, [&] { b.SameDrawsFrame(); }))
        return state.SkipWithError(failed);
    // Drawn after a device frame, as in the timed loop, the raw frame must
    // reach the window.
    b.HUDFrame();
    if (!FrameDrawsPixels(kWindowSize, kWindowSize, [&] { b.RawFrame(); }))
        return state.SkipWithError("the raw frame draws nothing");
    const uint64_t glCallsBefore = g_glesCallCount;
    b.HUDFrame();
    const double glCalls = static_cast<double>(g_glesCallCount - glCallsBefore);
    const size_t kSameDrawsSide = 2;
    AlternateRounds timing(3);
    const uint32_t callsBefore = b.device->GetFrameStatistics().drawCalls;
    for (auto _ : state)
    {
        state.SetIterationTime(timing.Time(kDeviceSide, [&] { b.HUDFrame(); }));
        timing.Time(kRawSide, [&] { b.RawFrame(); });
        timing.Time(kSameDrawsSide, [&] { b.SameDrawsFrame(); });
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
    // Its frame's set-up included.
    state.counters["same_draws_gl_calls_per_draw"] = static_cast<double>(b.sameCalls) / kHUDComponents;
    state.counters["same_draws_us_per_frame"] = timing.Median(kSameDrawsSide) * 1e6;
    state.counters["ratio_to_same_draws"] = timing.Ratio(kDeviceSide, kSameDrawsSide);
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
