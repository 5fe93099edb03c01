// Lit draws on one ES 2.0 window of the host's surfaceless EGL: N meshes
// with 1, 4 and 8 point lights through DrawLitGeometry (passes, draw calls
// and time per draw), against a hand-written GLES2 loop issuing the same
// passes: programs linked from the device's own per-pass programs, and per
// pass only what changes from the pass before (program, blend and depth-bias
// switches, the uniforms that differ), run interleaved batch by batch so
// that machine load falls on both alike. Both sides' GL calls are counted.
#include "BenchmarkDevice.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESCheck.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace Orrery::EngineCore;

namespace {
const uint32_t kMeshesPerBatch = 200;
const uint8_t kFormatPositionNormalUV = 1;
const uint32_t kPrimitiveFan = 2;
const uint16_t kWindowSide = 64;

// The switches that may differ between two passes.
const GLenum kCapabilities[] = {GL_BLEND, GL_POLYGON_OFFSET_FILL, GL_DEPTH_TEST, GL_CULL_FACE, GL_SCISSOR_TEST};
const size_t kCapabilityCount = sizeof(kCapabilities) / sizeof(kCapabilities[0]);

// One uniform (a whole array) of a pass's program as GL held it at the draw.
struct UniformValue
{
    std::string name;
    GLenum type = 0;
    GLint size = 0;
    GLint location = -1; // in the raw program
    std::vector<float> floats;
    std::vector<GLint> ints;
    bool operator==(const UniformValue& other) const
    {
        return type == other.type && size == other.size && floats == other.floats && ints == other.ints;
    }
};

// The GL state of one of the device's passes, read back after its draw.
struct PassState
{
    GLuint deviceProgram = 0;
    GLboolean capabilities[kCapabilityCount] = {};
    GLint blend[4] = {}; // source and destination, colour then alpha
    GLfloat offset[2] = {}; // factor, units
    GLboolean depthMask = GL_TRUE;
    GLint depthFunction = GL_LESS;
    std::vector<UniformValue> uniforms;
};

// What the loop sends before a pass's draw: only what differs from the
// pass before it (the last pass of a mesh precedes the first of the next).
struct PassStep
{
    GLuint program = 0; // 0: no switch
    std::vector<std::pair<GLenum, GLboolean>> switches;
    bool blendFunction = false, offset = false, depthMask = false, depthFunction = false;
    const PassState* state = nullptr;
    std::vector<const UniformValue*> uniforms;
};

PassState ReadPassState()
{
    PassState pass;
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    pass.deviceProgram = static_cast<GLuint>(program);
    for (size_t k = 0; k < kCapabilityCount; ++k)
        pass.capabilities[k] = glIsEnabled(kCapabilities[k]);
    glGetIntegerv(GL_BLEND_SRC_RGB, &pass.blend[0]);
    glGetIntegerv(GL_BLEND_DST_RGB, &pass.blend[1]);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &pass.blend[2]);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &pass.blend[3]);
    glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &pass.offset[0]);
    glGetFloatv(GL_POLYGON_OFFSET_UNITS, &pass.offset[1]);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &pass.depthMask);
    glGetIntegerv(GL_DEPTH_FUNC, &pass.depthFunction);
    GLint active = 0;
    glGetProgramiv(pass.deviceProgram, GL_ACTIVE_UNIFORMS, &active);
    char name[128];
    for (GLint u = 0; u < active; ++u)
    {
        UniformValue value;
        glGetActiveUniform(pass.deviceProgram, static_cast<GLuint>(u), sizeof(name), nullptr, &value.size,
                           &value.type, name);
        if (char* bracket = std::strchr(name, '['))
            *bracket = '\0';
        value.name = name;
        for (GLint e = 0; e < value.size; ++e)
        {
            const std::string element = value.size > 1 ? value.name + "[" + std::to_string(e) + "]" : value.name;
            const GLint from = glGetUniformLocation(pass.deviceProgram, element.c_str());
            if (value.type == GL_SAMPLER_2D || value.type == GL_INT || value.type == GL_BOOL)
            {
                GLint v = 0;
                glGetUniformiv(pass.deviceProgram, from, &v);
                value.ints.push_back(v);
                continue;
            }
            float v[16] = {};
            glGetUniformfv(pass.deviceProgram, from, v);
            const size_t components = value.type == GL_FLOAT        ? 1
                                      : value.type == GL_FLOAT_VEC2 ? 2
                                      : value.type == GL_FLOAT_VEC3 ? 3
                                      : value.type == GL_FLOAT_VEC4 ? 4
                                      : value.type == GL_FLOAT_MAT4 ? 16
                                                                    : 0;
            value.floats.insert(value.floats.end(), v, v + components);
        }
        pass.uniforms.push_back(std::move(value));
    }
    return pass;
}

void SendUniform(const UniformValue& value)
{
    const float* f = value.floats.data();
    switch (value.type)
    {
    case GL_FLOAT:
        LUMO_GL_CALL(glUniform1fv(value.location, value.size, f));
        break;
    case GL_FLOAT_VEC2:
        LUMO_GL_CALL(glUniform2fv(value.location, value.size, f));
        break;
    case GL_FLOAT_VEC3:
        LUMO_GL_CALL(glUniform3fv(value.location, value.size, f));
        break;
    case GL_FLOAT_VEC4:
        LUMO_GL_CALL(glUniform4fv(value.location, value.size, f));
        break;
    case GL_FLOAT_MAT4:
        LUMO_GL_CALL(glUniformMatrix4fv(value.location, value.size, GL_FALSE, f));
        break;
    default:
        LUMO_GL_CALL(glUniform1iv(value.location, value.size, value.ints.data()));
        break;
    }
}

// The window's pixels after one frame of draw() on a cleared window.
template <typename Draw>
std::vector<uint8_t> FramePixels(Draw draw)
{
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw();
    std::vector<uint8_t> pixels(static_cast<size_t>(kWindowSide) * kWindowSide * 4);
    glReadPixels(0, 0, kWindowSide, kWindowSide, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

struct LitBench
{
    Kernel* kernel = Kernel::GetInstance();
    GFXDevice* device = nullptr;
    GFXMaterial* material = nullptr;
    GFXVertexBuffer* quad = nullptr;
    std::vector<GFXLightRecord> lights;
    std::vector<PassState> passes;                   // one mesh's passes, in order
    std::vector<std::pair<GLuint, GLuint>> programs; // device program, raw copy
    std::vector<std::pair<GLint, GLint>> attributes; // slot, offset in a vertex
    std::vector<PassStep> steps;

    explicit LitBench(uint32_t lightCount) : lights(lightCount)
    {
        GFXDevice* started = StartBenchmarkDevice(kernel, kWindowSide, kWindowSide);
        if (!started)
            return;
        // The loop copies the programs' shaders, which a program loaded
        // from the binary cache does not have.
        started->SetProgramBinaryCapability(false);
        started->SetProgramBinaryEntryPoints(nullptr, nullptr);
        started->DestroyLinkedPrograms();
        material = static_cast<GFXMaterial*>(
            kernel->GetResourceFactory()->CreateTemporaryResource(kResourceTypeMaterial));
        if (!material || !GFXVertexBuffer::Create(kFormatPositionNormalUV, GFXVertexBuffer::kUsageStatic, 0, 4, quad) ||
            !quad->Lock(GFXVertexBuffer::kLockWrite, 0, 0, GFXVertexBuffer::kLockDiscard))
            return;
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (uint32_t i = 0; i < 4; ++i)
        {
            const float vertex[8] = {corners[i][0], corners[i][1], 0, 0, 0, 1, 0, 0};
            std::memcpy(quad->locked + i * quad->stride, vertex, sizeof(vertex));
        }
        quad->Unlock();
        for (uint32_t i = 0; i < lightCount; ++i)
        {
            // Each light its own colour and place, so that a pass drawn with
            // another pass's lights shows in the pixels.
            lights[i].color = MakeGFXColor(i % 3 == 0 ? 120 : 20, i % 3 == 1 ? 120 : 20, i % 3 == 2 ? 120 : 20, 255);
            lights[i].vector = Vector3(-0.8f + 0.2f * i, 0.7f - 0.2f * i, 0.5f);
            lights[i].inverseRange = 0.5f;
        }
        if (quad->deviceHandle)
            device = started;
    }
    ~LitBench()
    {
        for (const auto& program : programs)
            glDeleteProgram(program.second);
        if (quad)
            quad->Release();
        if (material)
            material->Release();
        kernel->Shutdown();
    }
    LitBench(const LitBench&) = delete;
    LitBench& operator=(const LitBench&) = delete;

    void Begin()
    {
        device->BeginScene(false, false, false);
        GFXDevice::InputDatas& in = device->GetInputDatas();
        in.projection.SetIdentity();
        in.view.SetIdentity();
        in.model.SetIdentity();
        in.primitiveType = kPrimitiveFan;
        for (const GFXLightRecord& light : lights)
            device->AddLight(light);
    }
    void End()
    {
        device->EndScene();
        device->Present();
    }
    void DrawMesh()
    {
        device->SetVertexBuffer(quad);
        device->SetMaterial(material);
        device->DrawLitGeometry(false, false, false, 1.0f, 0.0f, 1.0f);
    }
    void DeviceBatch()
    {
        for (uint32_t i = 0; i < kMeshesPerBatch; ++i)
            DrawMesh();
        glFinish();
    }

    // The device's states reach GL at its draw: a pass's full state is what
    // GL holds when the next pass starts (or the mesh ends).
    static void ObservePass(void* user, const GFXDevice::InputDatas&)
    {
        LitBench& bench = *static_cast<LitBench*>(user);
        if (bench.observed++)
            bench.passes.push_back(ReadPassState());
    }
    uint32_t observed = 0;

    // Reads one mesh's passes from the device, links a raw copy of each of
    // their programs and plans the loop's steps. False when a step fails.
    bool RecordDevicePasses()
    {
        passes.clear();
        observed = 0;
        device->SetPassObserverForTests(&LitBench::ObservePass, this);
        DrawMesh();
        device->SetPassObserverForTests(nullptr, nullptr);
        if (!observed)
            return false;
        passes.push_back(ReadPassState());
        for (PassState& pass : passes)
        {
            GLuint raw = 0;
            for (const auto& program : programs)
                raw = program.first == pass.deviceProgram ? program.second : raw;
            if (!raw)
            {
                std::vector<std::pair<GLint, GLint>> slots;
                raw = LinkRawProgramFromDevice(pass.deviceProgram, *quad, slots);
                if (!raw)
                    return false;
                programs.emplace_back(pass.deviceProgram, raw);
                // Every program reads the arrays at the same slots, so they
                // are set once a batch.
                for (const auto& slot : slots)
                {
                    bool known = false;
                    for (const auto& attribute : attributes)
                        known = known || attribute == slot;
                    if (!known)
                        attributes.push_back(slot);
                }
            }
            for (UniformValue& value : pass.uniforms)
                value.location = glGetUniformLocation(raw, value.name.c_str());
        }
        // Each raw program starts as its last pass of a mesh leaves it; the
        // device never touches them, so this holds from batch to batch.
        for (const PassState& pass : passes)
        {
            glUseProgram(RawProgramOf(pass));
            for (const UniformValue& value : pass.uniforms)
                if (value.location >= 0)
                    SendUniform(value);
        }
        glUseProgram(0);
        PlanSteps();
        return true;
    }
    GLuint RawProgramOf(const PassState& pass) const
    {
        for (const auto& program : programs)
            if (program.first == pass.deviceProgram)
                return program.second;
        return 0;
    }
    void PlanSteps()
    {
        steps.assign(passes.size(), PassStep());
        for (size_t p = 0; p < passes.size(); ++p)
        {
            const PassState& pass = passes[p];
            const PassState& before = passes[(p + passes.size() - 1) % passes.size()];
            PassStep& step = steps[p];
            step.state = &pass;
            if (pass.deviceProgram != before.deviceProgram)
                step.program = RawProgramOf(pass);
            for (size_t k = 0; k < kCapabilityCount; ++k)
                if (pass.capabilities[k] != before.capabilities[k])
                    step.switches.emplace_back(kCapabilities[k], pass.capabilities[k]);
            step.blendFunction = std::memcmp(pass.blend, before.blend, sizeof(pass.blend)) != 0;
            step.offset = std::memcmp(pass.offset, before.offset, sizeof(pass.offset)) != 0;
            step.depthMask = pass.depthMask != before.depthMask;
            step.depthFunction = pass.depthFunction != before.depthFunction;
            // The program's values as its last use before this pass left them.
            const PassState* last = nullptr;
            for (size_t back = 1; back <= passes.size() && !last; ++back)
            {
                const PassState& candidate = passes[(p + passes.size() - back) % passes.size()];
                last = candidate.deviceProgram == pass.deviceProgram ? &candidate : nullptr;
            }
            for (size_t u = 0; u < pass.uniforms.size(); ++u)
                if (pass.uniforms[u].location >= 0 && !(pass.uniforms[u] == last->uniforms[u]))
                    step.uniforms.push_back(&pass.uniforms[u]);
        }
    }

    // What a hand-written loop sends: the states and program of the mesh's
    // last pass and the arrays once a batch, then per pass only
    // what differs from the pass before and the draw.
    void RawBatch()
    {
        const PassState& last = passes.back();
        for (size_t k = 0; k < kCapabilityCount; ++k)
        {
            if (last.capabilities[k])
                LUMO_GL_CALL(glEnable(kCapabilities[k]));
            else
                LUMO_GL_CALL(glDisable(kCapabilities[k]));
        }
        LUMO_GL_CALL(glBlendFuncSeparate(static_cast<GLenum>(last.blend[0]), static_cast<GLenum>(last.blend[1]),
                                         static_cast<GLenum>(last.blend[2]), static_cast<GLenum>(last.blend[3])));
        LUMO_GL_CALL(glPolygonOffset(last.offset[0], last.offset[1]));
        LUMO_GL_CALL(glDepthMask(last.depthMask));
        LUMO_GL_CALL(glDepthFunc(static_cast<GLenum>(last.depthFunction)));
        LUMO_GL_CALL(glUseProgram(RawProgramOf(last)));
        LUMO_GL_CALL(glBindBuffer(GL_ARRAY_BUFFER, quad->deviceHandle));
        for (const auto& attribute : attributes)
        {
            const GLuint slot = static_cast<GLuint>(attribute.first);
            LUMO_GL_CALL(glEnableVertexAttribArray(slot));
            LUMO_GL_CALL(glVertexAttribPointer(slot, attribute.second == quad->uv0Offset ? 2 : 3, GL_FLOAT, GL_FALSE,
                                               quad->stride,
                                               reinterpret_cast<const void*>(static_cast<uintptr_t>(attribute.second))));
        }
        for (uint32_t i = 0; i < kMeshesPerBatch; ++i)
        {
            for (const PassStep& step : steps)
            {
                if (step.program)
                    LUMO_GL_CALL(glUseProgram(step.program));
                for (const auto& change : step.switches)
                {
                    if (change.second)
                        LUMO_GL_CALL(glEnable(change.first));
                    else
                        LUMO_GL_CALL(glDisable(change.first));
                }
                const PassState& s = *step.state;
                if (step.blendFunction)
                    LUMO_GL_CALL(glBlendFuncSeparate(static_cast<GLenum>(s.blend[0]), static_cast<GLenum>(s.blend[1]),
                                                     static_cast<GLenum>(s.blend[2]), static_cast<GLenum>(s.blend[3])));
                if (step.offset)
                    LUMO_GL_CALL(glPolygonOffset(s.offset[0], s.offset[1]));
                if (step.depthMask)
                    LUMO_GL_CALL(glDepthMask(s.depthMask));
                if (step.depthFunction)
                    LUMO_GL_CALL(glDepthFunc(static_cast<GLenum>(s.depthFunction)));
                for (const UniformValue* value : step.uniforms)
                    SendUniform(*value);
                LUMO_GL_CALL(glDrawArrays(GL_TRIANGLE_FAN, 0, 4));
            }
        }
        for (const auto& attribute : attributes)
            LUMO_GL_CALL(glDisableVertexAttribArray(static_cast<GLuint>(attribute.first)));
        LUMO_GL_CALL(glBindBuffer(GL_ARRAY_BUFFER, 0));
        glFinish();
    }
    // The loop's GL went behind the device's back: its context forgets what
    // it sent, so the next device draw starts from what GL really has.
    // Untimed, between the two sides.
    void AfterRawBatch()
    {
        if (GFXDeviceContext* context = GFXDeviceContext::GetCurrent())
        {
            context->Reset();
            context->ApplyStates();
        }
    }
    // How many of the window's bytes differ between a device frame and a
    // loop frame of one batch each.
    size_t PixelDifferences()
    {
        const std::vector<uint8_t> drawn = FramePixels([&] {
            AfterRawBatch(); // the clear went behind the device's back too
            DeviceBatch();
        });
        const std::vector<uint8_t> copied = FramePixels([&] { RawBatch(); });
        AfterRawBatch();
        size_t differences = 0;
        for (size_t i = 0; i < drawn.size(); ++i)
            differences += drawn[i] != copied[i] ? 1 : 0;
        return differences;
    }
};

void BM_LitGeometryAgainstRawGL(benchmark::State& state)
{
    LitBench b(static_cast<uint32_t>(state.range(0)));
    if (!b.device)
        return state.SkipWithError("no OpenGL ES 2 window");
    b.Begin();
    b.DeviceBatch(); // programs are built on the first draws
    if (!b.RecordDevicePasses())
        return state.SkipWithError("the device's lit programs could not be copied");
    b.AfterRawBatch();
    if (const size_t differences = b.PixelDifferences())
        return state.SkipWithError(("the loop's frame differs from the device's in " +
                                    std::to_string(differences) + " bytes").c_str());
    // GL calls per pass on each side, counted alike (each side's batch
    // whole, its finish left out).
    const double passesPerBatch = static_cast<double>(kMeshesPerBatch) * b.passes.size();
    uint64_t callsBefore = g_glesCallCount;
    b.DeviceBatch();
    state.counters["gl_calls_per_pass"] = static_cast<double>(g_glesCallCount - callsBefore) / passesPerBatch;
    callsBefore = g_glesCallCount;
    b.RawBatch();
    state.counters["raw_gl_calls_per_pass"] = static_cast<double>(g_glesCallCount - callsBefore) / passesPerBatch;
    b.AfterRawBatch();
    const uint32_t drawsBefore = b.device->GetFrameStatistics().drawCalls;
    AlternateRounds timing(2);
    for (auto _ : state)
    {
        state.SetIterationTime(timing.Time(kDeviceSide, [&] { b.DeviceBatch(); }));
        timing.Time(kRawSide, [&] { b.RawBatch(); });
        b.AfterRawBatch();
    }
    const double meshes = static_cast<double>(state.iterations()) * kMeshesPerBatch;
    state.counters["passes_per_mesh"] = (b.device->GetFrameStatistics().drawCalls - drawsBefore) / meshes;
    b.End();
    state.counters["us_per_mesh"] = timing.Median(kDeviceSide) / kMeshesPerBatch * 1e6;
    state.counters["raw_us_per_mesh"] = timing.Median(kRawSide) / kMeshesPerBatch * 1e6;
    state.counters["ratio_to_raw_gl"] = timing.Ratio(kDeviceSide, kRawSide);
}
BENCHMARK(BM_LitGeometryAgainstRawGL)->Arg(1)->Arg(4)->Arg(8)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);
} // namespace
