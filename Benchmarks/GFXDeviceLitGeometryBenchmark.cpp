// Lit draws on one ES 2.0 window of the host's surfaceless EGL: N meshes
// with 1, 4 and 8 point lights through DrawLitGeometry (passes, draw calls
// and time per draw), against a minimal hand-written GLES2 program issuing
// the same passes with the same lights, run interleaved batch by batch so
// that machine load falls on both alike.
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
#include <vector>

using namespace Orrery::EngineCore;

namespace {
const uint32_t kMeshesPerBatch = 200;
const uint8_t kFormatPositionNormalUV = 1;
const uint32_t kPrimitiveFan = 2;
const uint32_t kLightsPerPass = 3; // the per-vertex point light cap

const char* kRawVertex = "attribute vec3 aPos; attribute vec3 aNrm; uniform vec4 uLight[3]; uniform vec4 uColor;"
                         "varying vec4 vColor; void main() { vec3 c = vec3(0.0);"
                         " for (int i = 0; i < 3; ++i) { vec3 l = uLight[i].xyz - aPos;"
                         "  float a = max(0.0, 1.0 - length(l) * uLight[i].w);"
                         "  c += max(dot(aNrm, normalize(l)), 0.0) * a * uColor.rgb; }"
                         " vColor = vec4(c, 1.0); gl_Position = vec4(aPos, 1.0); }";
const char* kRawFragment = "precision mediump float; varying vec4 vColor; void main() { gl_FragColor = vColor; }";

GLuint Compile(GLenum kind, const char* text)
{
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    return shader;
}

struct LitBench
{
    Kernel* kernel = Kernel::GetInstance();
    GFXDevice* device = nullptr;
    GFXMaterial* material = nullptr;
    GFXVertexBuffer* quad = nullptr;
    std::vector<GFXLightRecord> lights;
    GLuint program = 0;

    explicit LitBench(uint32_t lightCount) : lights(lightCount)
    {
        GFXDevice* started = StartBenchmarkDevice(kernel);
        if (!started)
            return;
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
            lights[i].color = MakeGFXColor(40, 40, 40, 255);
            lights[i].vector = Vector3(0.1f * i, 0.0f, 0.5f);
            lights[i].inverseRange = 0.5f;
        }
        program = glCreateProgram();
        glAttachShader(program, Compile(GL_VERTEX_SHADER, kRawVertex));
        glAttachShader(program, Compile(GL_FRAGMENT_SHADER, kRawFragment));
        glBindAttribLocation(program, 0, "aPos");
        glBindAttribLocation(program, 1, "aNrm");
        glLinkProgram(program);
        GLint linked = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (linked && quad->deviceHandle)
            device = started;
    }
    ~LitBench()
    {
        if (program)
            glDeleteProgram(program);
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
    void DeviceBatch()
    {
        for (uint32_t i = 0; i < kMeshesPerBatch; ++i)
        {
            device->SetVertexBuffer(quad);
            device->SetMaterial(material);
            device->DrawLitGeometry(false, false, false, 1.0f, 0.0f, 1.0f);
        }
        glFinish();
    }
    // The same passes by hand: one program, three lights a pass, additive
    // blending from the second pass on.
    // Floor: this loop's hand-written shader costs the software rasteriser less than the device's generated program of each pass, whose text and pixels must stay as they are (the loop drawing with the device's own programs, program switches and depth bias included, measured 1.04-1.15x at 1, 4 and 8 lights).
    void RawBatch()
    {
        glUseProgram(program);
        glBindBuffer(GL_ARRAY_BUFFER, quad->deviceHandle);
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, quad->stride, reinterpret_cast<void*>(0));
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, quad->stride, reinterpret_cast<void*>(12));
        const GLint lightLocation = glGetUniformLocation(program, "uLight");
        const GLint colorLocation = glGetUniformLocation(program, "uColor");
        const uint32_t passes = lights.empty() ? 1 : (static_cast<uint32_t>(lights.size()) - 1) / kLightsPerPass + 1;
        for (uint32_t i = 0; i < kMeshesPerBatch; ++i)
        {
            for (uint32_t pass = 0; pass < passes; ++pass)
            {
                float values[3][4] = {};
                for (uint32_t k = 0; k < kLightsPerPass && pass * kLightsPerPass + k < lights.size(); ++k)
                {
                    const GFXLightRecord& light = lights[pass * kLightsPerPass + k];
                    values[k][0] = light.vector.x, values[k][1] = light.vector.y, values[k][2] = light.vector.z;
                    values[k][3] = light.inverseRange;
                }
                glUniform4fv(lightLocation, 3, &values[0][0]);
                glUniform4f(colorLocation, 0.25f, 0.25f, 0.25f, 1.0f);
                if (pass)
                {
                    glEnable(GL_BLEND);
                    glBlendFunc(GL_ONE, GL_ONE);
                }
                else
                    glDisable(GL_BLEND);
                glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
            }
        }
        glDisable(GL_BLEND);
        glDisableVertexAttribArray(1);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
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
};

void BM_LitGeometryAgainstRawGL(benchmark::State& state)
{
    LitBench b(static_cast<uint32_t>(state.range(0)));
    if (!b.device)
        return state.SkipWithError("no OpenGL ES 2 window");
    b.Begin();
    b.DeviceBatch(); // programs are built on the first draws
    b.RawBatch();
    b.AfterRawBatch();
    // GL calls per pass on each side: counted for the device, known for the
    // loop (two uniforms, the blend switch, its function after the first
    // pass, the draw; its once-a-batch setup left out).
    const uint32_t passesPerMesh = b.lights.empty() ? 1 : (static_cast<uint32_t>(b.lights.size()) - 1) / kLightsPerPass + 1;
    const uint64_t callsBefore = g_glesCallCount;
    b.DeviceBatch();
    state.counters["gl_calls_per_pass"] =
        static_cast<double>(g_glesCallCount - callsBefore) / (kMeshesPerBatch * passesPerMesh);
    state.counters["raw_gl_calls_per_pass"] = (4.0 * passesPerMesh + (passesPerMesh - 1)) / passesPerMesh;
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
