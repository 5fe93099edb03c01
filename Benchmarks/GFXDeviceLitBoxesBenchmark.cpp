// A frame of N lit boxes, one draw each, on one ES 2.0 window of the host's
// surfaceless EGL: the device's scene (the renderer's per-object calls and
// DrawLitGeometry) against a hand-written GLES2 loop in the same process
// issuing the same draws: a program linked from the device's own shader
// texts with its uniforms copied over and the device's render states, then
// per box only the matrices that change and glDrawElements. Timed in alternate rounds; the GL calls per draw
// of the device are counted by the check macro.
#include "BenchmarkDevice.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESCheck.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {
const uint8_t kBoxFormatPositionNormalUV = 1;
const uint32_t kBoxVertices = 24;
const uint32_t kBoxIndices = 36;
const uint32_t kPrimitiveTriangles = 0;
const float kBoxSize = 0.01f;
const uint16_t kWindowSize = 64;

// The per-draw uniforms of the device's lit program, in the order it sends
// them (model-view-projection rows, inverse-transpose rows, model-view rows).
const char* const kPerDrawUniforms[] = {
    "uVPModelViewProjRow0", "uVPModelViewProjRow1", "uVPModelViewProjRow2", "uVPModelViewProjRow3",
    "uVPModelViewITRow0",   "uVPModelViewITRow1",   "uVPModelViewITRow2",   "uVPModelViewRow0",
    "uVPModelViewRow1",     "uVPModelViewRow2",     "uVPModelViewRow3",
};
const uint32_t kPerDrawUniformCount = sizeof(kPerDrawUniforms) / sizeof(kPerDrawUniforms[0]);

// The six faces of a unit box: position, normal, texture coordinates.
void FillBox(uint8_t* vertices, uint32_t stride, uint16_t* indices)
{
    static const float kNormals[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    // Two axes across each face.
    static const float kAcross[3][2][3] = {{{0, 1, 0}, {0, 0, 1}}, {{0, 0, 1}, {1, 0, 0}}, {{1, 0, 0}, {0, 1, 0}}};
    for (uint32_t face = 0; face < 6; ++face)
    {
        const float* n = kNormals[face];
        const float* u = kAcross[face / 2][0];
        const float* v = kAcross[face / 2][1];
        for (uint32_t corner = 0; corner < 4; ++corner)
        {
            const float su = (corner == 1 || corner == 2) ? 0.5f : -0.5f;
            const float sv = corner >= 2 ? 0.5f : -0.5f;
            float vertex[8];
            for (int k = 0; k < 3; ++k)
                vertex[k] = 0.5f * n[k] + su * u[k] + sv * v[k];
            std::memcpy(vertex + 3, n, sizeof(float) * 3);
            vertex[6] = su + 0.5f;
            vertex[7] = sv + 0.5f;
            std::memcpy(vertices + (face * 4 + corner) * stride, vertex, sizeof(vertex));
        }
        const uint16_t base = static_cast<uint16_t>(face * 4);
        const uint16_t quad[6] = {base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2),
                                  base, static_cast<uint16_t>(base + 2), static_cast<uint16_t>(base + 3)};
        std::memcpy(indices + face * 6, quad, sizeof(quad));
    }
}

// The centre of the window's pixel under x (-1..1): a box smaller than a
// pixel covers a pixel only where it covers that pixel's centre.
float PixelCentre(float x)
{
    const float half = 0.5f * kWindowSize;
    return (std::floor((x + 1.0f) * half) + 0.5f) / half - 1.0f;
}

struct LitBoxesBench
{
    Kernel* kernel = Kernel::GetInstance();
    GFXDevice* device = nullptr;
    GFXMaterial* material = nullptr;
    GFXVertexBuffer* box = nullptr;
    GFXIndexBuffer* indices = nullptr;
    GFXLightRecord light;
    std::vector<Matrix44> models;
    Matrix44 projection, view;
    GLuint deviceProgram = 0;
    GLuint program = 0;
    GLint locations[kPerDrawUniformCount] = {};
    std::vector<std::pair<GLint, GLint>> attributes; // location, offset in the vertex
    uint64_t rawCalls = 0;
    // The render states of the device's box draws, read back from GL.
    GLboolean depthTest = GL_FALSE, cull = GL_FALSE, blend = GL_FALSE, depthMask = GL_TRUE;
    GLint depthFunction = GL_LESS, cullFace = GL_BACK;
    GLboolean scissor = GL_FALSE;
    GLint viewport[4] = {}, scissorBox[4] = {};

    explicit LitBoxesBench(uint32_t count)
    {
        GFXDevice* started = StartBenchmarkDevice(kernel, kWindowSize, kWindowSize);
        if (!started)
            return;
        // The raw side copies the lit program's shaders, which a program
        // loaded from the binary cache (of an earlier run, or saved there by
        // an earlier benchmark of this process) does not have.
        started->SetProgramBinaryCapability(false);
        started->SetProgramBinaryEntryPoints(nullptr, nullptr);
        started->DestroyLinkedPrograms();
        material = static_cast<GFXMaterial*>(
            kernel->GetResourceFactory()->CreateTemporaryResource(kResourceTypeMaterial));
        if (!material || !GFXVertexBuffer::Create(kBoxFormatPositionNormalUV, GFXVertexBuffer::kUsageStatic, 0,
                                                  kBoxVertices, box) ||
            !GFXIndexBuffer::Create(2, GFXIndexBuffer::kUsageStatic, 0, kBoxIndices, indices) ||
            !box->Lock(GFXVertexBuffer::kLockWrite, 0, 0, GFXVertexBuffer::kLockDiscard))
            return;
        std::vector<uint16_t> boxIndices(kBoxIndices);
        FillBox(box->locked, box->stride, boxIndices.data());
        box->Unlock();
        if (!indices->Lock(GFXIndexBuffer::kLockWrite, 0, 0, 0))
            return;
        std::memcpy(indices->locked, boxIndices.data(), kBoxIndices * sizeof(uint16_t));
        indices->Unlock();
        material->SetColor(GFXMaterial::kColorDiffuse, MakeGFXColor(200, 120, 60, 255));
        material->SetColor(GFXMaterial::kColorAmbient, MakeGFXColor(40, 40, 40, 255));
        light.type = GFXLightRecord::kTypeDirectional;
        light.color = MakeGFXColor(255, 255, 255, 255);
        light.vector = Vector3(0.3f, -0.5f, -0.8f);
        // A grid across the window, each box turned its own way, so that
        // every matrix uniform changes from one draw to the next.
        const uint32_t side = static_cast<uint32_t>(std::sqrt(static_cast<double>(count))) + 1;
        for (uint32_t i = 0; i < count; ++i)
        {
            const float angle = 0.1f * static_cast<float>(i % 31), c = std::cos(angle), s = std::sin(angle);
            Matrix44 m;
            m.SetIdentity();
            m.m[0] = m.m[5] = kBoxSize * c;
            m.m[1] = kBoxSize * s;
            m.m[4] = -kBoxSize * s;
            m.m[10] = kBoxSize;
            m.m[6] = kBoxSize * 0.2f * s;
            m.m[12] = PixelCentre(-0.9f + 1.8f * static_cast<float>(i % side) / side);
            m.m[13] = PixelCentre(-0.9f + 1.8f * static_cast<float>(i / side) / side);
            models.push_back(m);
        }
        projection.SetIdentity();
        view.SetIdentity();
        if (box->deviceHandle && indices->deviceHandle)
            device = started;
    }
    ~LitBoxesBench()
    {
        if (program)
            glDeleteProgram(program);
        if (indices)
            indices->Release();
        if (box)
            box->Release();
        if (material)
            material->Release();
        kernel->Shutdown();
    }
    LitBoxesBench(const LitBoxesBench&) = delete;
    LitBoxesBench& operator=(const LitBoxesBench&) = delete;

    // The renderer's calls for each box of one frame.
    void DeviceFrame()
    {
        device->BeginScene(false, false, false);
        GFXDevice::InputDatas& in = device->GetInputDatas();
        in.projection = projection;
        device->SetCamera(view, nullptr);
        device->AddLight(light);
        for (const Matrix44& model : models)
        {
            device->SetModelMatrix(model, nullptr);
            device->ResetMaterialOverrides();
            in.primitiveType = kPrimitiveTriangles;
            device->SetMaterial(material);
            device->SetVertexBuffer(box);
            device->SetIndexBuffer(indices);
            device->DrawLitGeometry(false, false, false, 1.0f, 0.0f, 1.0f);
            if (!deviceProgram)
                ReadDeviceStates();
        }
        device->EndScene();
        glFinish();
    }

    void ReadDeviceStates()
    {
        deviceProgram = GFXDeviceContext::GetCurrent()->GetLinkedProgram();
        depthTest = glIsEnabled(GL_DEPTH_TEST);
        cull = glIsEnabled(GL_CULL_FACE);
        blend = glIsEnabled(GL_BLEND);
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
        glGetIntegerv(GL_DEPTH_FUNC, &depthFunction);
        glGetIntegerv(GL_CULL_FACE_MODE, &cullFace);
        scissor = glIsEnabled(GL_SCISSOR_TEST);
        glGetIntegerv(GL_VIEWPORT, viewport);
        glGetIntegerv(GL_SCISSOR_BOX, scissorBox);
    }
    static void Enable(GLenum capability, GLboolean on)
    {
        if (on)
            glEnable(capability);
        else
            glDisable(capability);
    }

    // The raw program: the device program's shader texts, attribute slots
    // and uniform values. False when any step fails.
    bool LinkRawFromDevice()
    {
        program = LinkRawProgramFromDevice(deviceProgram, *box, attributes);
        if (!program)
            return false;
        for (uint32_t k = 0; k < kPerDrawUniformCount; ++k)
            locations[k] = glGetUniformLocation(program, kPerDrawUniforms[k]);
        return locations[0] >= 0;
    }

    // What a hand-written loop sends: the program, the box's arrays and the
    // device's render states once, then per box the changing matrices.
    void RawFrame()
    {
        Enable(GL_DEPTH_TEST, depthTest);
        Enable(GL_CULL_FACE, cull);
        Enable(GL_BLEND, blend);
        glDepthMask(depthMask);
        glDepthFunc(static_cast<GLenum>(depthFunction));
        glCullFace(static_cast<GLenum>(cullFace));
        Enable(GL_SCISSOR_TEST, scissor);
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        glScissor(scissorBox[0], scissorBox[1], scissorBox[2], scissorBox[3]);
        glUseProgram(program);
        glBindBuffer(GL_ARRAY_BUFFER, box->deviceHandle);
        for (const auto& attribute : attributes)
        {
            glEnableVertexAttribArray(static_cast<GLuint>(attribute.first));
            const GLint components = attribute.second == box->uv0Offset ? 2 : 3;
            glVertexAttribPointer(static_cast<GLuint>(attribute.first), components, GL_FLOAT, GL_FALSE, box->stride,
                                  reinterpret_cast<const void*>(static_cast<uintptr_t>(attribute.second)));
        }
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices->deviceHandle);
        uint64_t calls = 0;
        for (const Matrix44& model : models)
        {
            Matrix44 modelView, mvp, inverse;
            Matrix44::Multiply(modelView, view, model);
            Matrix44::Multiply(mvp, projection, modelView);
            inverse = modelView;
            Matrix44::Invert(inverse);
            for (uint32_t k = 0; k < 4; ++k)
                glUniform4f(locations[k], mvp.m[k], mvp.m[k + 4], mvp.m[k + 8], mvp.m[k + 12]);
            calls += 4;
            for (uint32_t k = 0; k < 3 && locations[4 + k] >= 0; ++k, ++calls)
                glUniform4fv(locations[4 + k], 1, &inverse.m[k * 4]);
            for (uint32_t k = 0; k < 4 && locations[7 + k] >= 0; ++k, ++calls)
                glUniform4f(locations[7 + k], modelView.m[k], modelView.m[k + 4], modelView.m[k + 8],
                            modelView.m[k + 12]);
            glDrawElements(GL_TRIANGLES, kBoxIndices, GL_UNSIGNED_SHORT, nullptr);
            ++calls;
        }
        for (const auto& attribute : attributes)
            glDisableVertexAttribArray(static_cast<GLuint>(attribute.first));
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glUseProgram(0);
        glFinish();
        rawCalls = calls;
    }
};

void BM_LitBoxesFrameAgainstRawGL(benchmark::State& state)
{
    const uint32_t count = static_cast<uint32_t>(state.range(0));
    LitBoxesBench b(count);
    if (!b.device)
        return state.SkipWithError("no OpenGL ES 2 window");
    b.DeviceFrame(); // programs are built on the first draws
    if (!b.deviceProgram || !b.LinkRawFromDevice())
        return state.SkipWithError("the device's lit program could not be copied");
    // Each run after a device frame, as in the timed loop: the raw frame
    // must give the device's pixels, and those must not be none.
    if (const char* failed =
            ReferenceGivesDevicePixels(kWindowSize, kWindowSize, [&] { b.DeviceFrame(); }, [&] { b.RawFrame(); }))
        return state.SkipWithError(failed);
    const uint64_t callsBefore = g_glesCallCount;
    b.DeviceFrame();
    const double calls = static_cast<double>(g_glesCallCount - callsBefore);
    AlternateRounds timing(2);
    for (auto _ : state)
    {
        state.SetIterationTime(timing.Time(kDeviceSide, [&] { b.DeviceFrame(); }));
        timing.Time(kRawSide, [&] { b.RawFrame(); });
    }
    // The frame's own calls (scene begin and end, the final finish) included.
    state.counters["gl_calls_per_draw"] = calls / count;
    state.counters["raw_gl_calls_per_draw"] = static_cast<double>(b.rawCalls) / count;
    state.counters["us_per_frame"] = timing.Median(kDeviceSide) * 1e6;
    state.counters["raw_us_per_frame"] = timing.Median(kRawSide) * 1e6;
    state.counters["ratio_to_raw_gl"] = timing.Ratio(kDeviceSide, kRawSide);
}
BENCHMARK(BM_LitBoxesFrameAgainstRawGL)
    ->Arg(4)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0);
} // namespace
