// Starts the Kernel with its device on ES 2.0 and a window (small by default) made current,
// for the benchmarks that need a real GL device. Null when the machine has no
// GL window or a step fails; the caller shuts the Kernel down either way.
#pragma once

#include "BenchmarkRatio.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESWindow.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "Platform/Linux/Host/Display/HostGLContext.h"

#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

inline Orrery::EngineCore::GFXDevice* StartBenchmarkDevice(Orrery::EngineCore::Kernel* kernel, uint16_t width = 64,
                                                           uint16_t height = 64)
{
    using namespace Orrery::EngineCore;
    Orrery::Platform::HostGLContext::Install();
    if (!GLESWindow::IsAvailable())
        return nullptr;
    Log::SetEnabled(0);
    if (!kernel->Init(1))
        return nullptr;
    GFXDevice* device = kernel->GetGFXDevice();
    device->SetDriverType(GFXDevice::kDriverTypeGLES2);
    GFXRenderTarget* target = device->CreateWindow(width, height);
    if (!target)
        return nullptr;
    kernel->SetMainRenderTarget(target);
    target->Release();
    device->SetCurrentRenderTarget(target);
    return device->LogDriverInfos() ? device : nullptr;
}

// A raw program of the baseline draws, its attributes bound to the slots
// given in order (slot 0 first); 0 when either stage does not compile.
inline GLuint LinkRawProgram(const char* vertexText, const char* fragmentText,
                             std::initializer_list<const char*> attributes)
{
    GLuint program = glCreateProgram();
    for (GLenum kind : {GLenum(GL_VERTEX_SHADER), GLenum(GL_FRAGMENT_SHADER)})
    {
        const char* text = kind == GL_VERTEX_SHADER ? vertexText : fragmentText;
        GLuint shader = glCreateShader(kind);
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        glAttachShader(program, shader);
        glDeleteShader(shader);
    }
    GLuint slot = 0;
    for (const char* name : attributes)
        glBindAttribLocation(program, slot++, name);
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked)
        return program;
    glDeleteProgram(program);
    return 0;
}

// The whole width x height surface as context's viewport and scissor box: a
// context made without a device scene keeps both empty.
inline void SetWholeSurface(Orrery::EngineCore::GFXDeviceContext& context, uint32_t width, uint32_t height)
{
    using Ctx = Orrery::EngineCore::GFXDeviceContext;
    const Ctx::StateWord words[8] = {Ctx::kViewportX, Ctx::kViewportY, Ctx::kViewportWidth, Ctx::kViewportHeight,
                                     Ctx::kScissorX,  Ctx::kScissorY,  Ctx::kScissorWidth,  Ctx::kScissorHeight};
    const uint32_t values[4] = {0, 0, width, height};
    for (uint32_t k = 0; k < 8; ++k)
        context.SetState(words[k], values[k % 4]);
}

// The source of program's stage of the kind given; empty when it has none
// (a program loaded from a binary).
inline std::string AttachedShaderText(GLuint program, GLenum kind)
{
    GLuint shaders[4] = {};
    GLsizei count = 0;
    glGetAttachedShaders(program, 4, &count, shaders);
    for (GLsizei i = 0; i < count; ++i)
    {
        GLint type = 0, length = 0;
        glGetShaderiv(shaders[i], GL_SHADER_TYPE, &type);
        glGetShaderiv(shaders[i], GL_SHADER_SOURCE_LENGTH, &length);
        if (static_cast<GLenum>(type) != kind || length <= 1)
            continue;
        std::string text(static_cast<size_t>(length), '\0');
        glGetShaderSource(shaders[i], length, nullptr, &text[0]);
        text.resize(static_cast<size_t>(length - 1));
        return text;
    }
    return std::string();
}

// Copies the values the device program holds into the raw program (bound
// on return: none).
inline void CopyDeviceUniforms(GLuint deviceProgram, GLuint program)
{
    glUseProgram(program);
    GLint active = 0;
    glGetProgramiv(deviceProgram, GL_ACTIVE_UNIFORMS, &active);
    char name[128];
    for (GLint u = 0; u < active; ++u)
    {
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(deviceProgram, static_cast<GLuint>(u), sizeof(name), nullptr, &size, &type, name);
        if (char* bracket = std::strchr(name, '['))
            *bracket = '\0';
        for (GLint e = 0; e < size; ++e)
        {
            const std::string element = size > 1 ? std::string(name) + "[" + std::to_string(e) + "]" : name;
            const GLint from = glGetUniformLocation(deviceProgram, element.c_str());
            const GLint to = glGetUniformLocation(program, element.c_str());
            if (type == GL_SAMPLER_2D || type == GL_INT)
            {
                GLint value = 0;
                glGetUniformiv(deviceProgram, from, &value);
                glUniform1i(to, value);
                continue;
            }
            float v[16] = {};
            glGetUniformfv(deviceProgram, from, v);
            if (type == GL_FLOAT)
                glUniform1f(to, v[0]);
            else if (type == GL_FLOAT_VEC2)
                glUniform2fv(to, 1, v);
            else if (type == GL_FLOAT_VEC3)
                glUniform3fv(to, 1, v);
            else if (type == GL_FLOAT_VEC4)
                glUniform4fv(to, 1, v);
            else if (type == GL_FLOAT_MAT4)
                glUniformMatrix4fv(to, 1, GL_FALSE, v);
        }
    }
    glUseProgram(0);
}

// A raw program linked from the device program's own shader texts (so both
// sides shade alike), each attribute bound to the device's slot and the
// device's uniform values copied over. attributes receives (slot, offset in
// a vertex of vertices) for each. 0 when a step fails or an attribute is
// not one the vertices hold. Needs the device's program binary cache off:
// a program loaded from a binary has no shaders attached.
inline GLuint LinkRawProgramFromDevice(GLuint deviceProgram, const Orrery::EngineCore::GFXVertexBuffer& vertices,
                                       std::vector<std::pair<GLint, GLint>>& attributes)
{
    const std::string texts[2] = {AttachedShaderText(deviceProgram, GL_VERTEX_SHADER),
                                  AttachedShaderText(deviceProgram, GL_FRAGMENT_SHADER)};
    if (texts[0].empty() || texts[1].empty())
        return 0;
    GLuint program = glCreateProgram();
    const GLenum kinds[2] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER};
    for (int k = 0; k < 2; ++k)
    {
        const char* source = texts[k].c_str();
        GLuint shader = glCreateShader(kinds[k]);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        glAttachShader(program, shader);
        glDeleteShader(shader);
    }
    attributes.clear();
    GLint active = 0;
    glGetProgramiv(deviceProgram, GL_ACTIVE_ATTRIBUTES, &active);
    char name[128];
    for (GLint a = 0; a < active; ++a)
    {
        GLint size = 0;
        GLenum type = 0;
        glGetActiveAttrib(deviceProgram, static_cast<GLuint>(a), sizeof(name), nullptr, &size, &type, name);
        const GLint location = glGetAttribLocation(deviceProgram, name);
        glBindAttribLocation(program, static_cast<GLuint>(location), name);
        const GLint offset = !std::strcmp(name, "aPosition")    ? vertices.positionOffset
                             : !std::strcmp(name, "aNormal")    ? vertices.normalOffset
                             : !std::strcmp(name, "aTexCoord0") ? vertices.uv0Offset
                                                                : -1;
        if (offset < 0)
        {
            glDeleteProgram(program);
            return 0;
        }
        attributes.emplace_back(location, offset);
    }
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked)
    {
        glDeleteProgram(program);
        return 0;
    }
    CopyDeviceUniforms(deviceProgram, program);
    return program;
}

// The loop of the device-against-raw-GL benchmarks: each iteration times the
// device batch (the iteration's manual time), then the raw batch, so that
// machine load falls on both alike. Side 0 of timing is the device, side 1 raw.
const size_t kDeviceSide = 0, kRawSide = 1;
template <typename Bench>
void RunDeviceAgainstRawBatches(benchmark::State& state, Bench& bench, AlternateRounds& timing)
{
    for (auto _ : state)
    {
        state.SetIterationTime(timing.Time(kDeviceSide, [&] { bench.DeviceBatch(); }));
        timing.Time(kRawSide, [&] { bench.RawBatch(); });
    }
}

// "calls" (GL calls counted by the check macro) and "us" (processor
// microseconds) per draw, for runs of drawsPerRun draws each.
inline void ReportPerDraw(benchmark::State& state, uint64_t calls, uint32_t drawsPerRun)
{
    const double draws = static_cast<double>(state.iterations()) * drawsPerRun;
    state.counters["calls"] = static_cast<double>(calls) / draws;
    state.counters["us"] = benchmark::Counter(draws * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The window's width x height corner after frame has drawn over a cleared
// window, frame run on the GL state as the caller left it (after a device
// frame, as in the timed loop): only the clear's own state is restored around it.
template <typename Frame>
std::vector<uint8_t> ClearedWindowPixels(GLsizei width, GLsizei height, Frame&& frame)
{
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    GLboolean mask[4] = {};
    GLfloat clear[4] = {};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0.25f, 0.25f, 0.25f, 0.25f);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    glColorMask(mask[0], mask[1], mask[2], mask[3]);
    if (scissor)
        glEnable(GL_SCISSOR_TEST);
    frame();
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// Whether frame changes any pixel of the cleared window: a reference that
// draws nothing times no work.
template <typename Frame>
bool FrameDrawsPixels(GLsizei width, GLsizei height, Frame&& frame)
{
    const std::vector<uint8_t> cleared = ClearedWindowPixels(width, height, [] {});
    return ClearedWindowPixels(width, height, frame) != cleared;
}

// Null when the device frame draws something and the reference frame gives
// exactly its pixels, else what failed: checked untimed before a reference
// that copies the device's programs is timed against it.
template <typename Device, typename Reference>
const char* ReferenceGivesDevicePixels(GLsizei width, GLsizei height, Device&& device, Reference&& reference)
{
    if (!FrameDrawsPixels(width, height, device))
        return "the device frame draws nothing";
    const std::vector<uint8_t> devicePixels = ClearedWindowPixels(width, height, device);
    if (ClearedWindowPixels(width, height, reference) != devicePixels)
        return "the reference frame does not give the device's pixels";
    return nullptr;
}
