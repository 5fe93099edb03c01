// The HUD pass on one ES 2.0 window of the host's surfaceless EGL: a tree of
// 500 components (labels, textured pictures and one list of 200 rows) drawn
// by the HUD render manager, against the same number of textured quads
// drawn with a minimal GL program, run interleaved frame by frame so that
// machine load falls on both alike. Reports microseconds per component.
#include "BenchmarkDevice.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <vector>

using namespace Orrery::EngineCore;

namespace {
const uint32_t kHUDBenchComponents = 500;
const uint32_t kHUDBenchListRows = 200;

const char kHUDBenchVertexText[] = "attribute highp vec4 aPosition;\n"
                                   "varying mediump vec2 vUV;\n"
                                   "void main() { vUV = aPosition.xy * 0.5 + 0.5; gl_Position = aPosition; }\n";
const char kHUDBenchFragmentText[] = "precision mediump float;\n"
                                     "uniform sampler2D uTexture;\n"
                                     "varying mediump vec2 vUV;\n"
                                     "void main() { gl_FragColor = texture2D(uTexture, vUV); }\n";

GLuint CompileHUDBench(GLenum kind, const char* text)
{
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    return shader;
}

struct HUDBench
{
    Kernel* kernel = Kernel::GetInstance();
    GFXDevice* device = nullptr;
    Renderer* renderer = nullptr;
    HUDTree* tree = nullptr;
    GFXTexture* texture = nullptr;
    GFXFont* font = nullptr;
    GLuint program = 0;
    std::vector<float> quads;

    HUDBench()
    {
        GFXDevice* started = StartBenchmarkDevice(kernel);
        if (!started)
            return;
        texture = Memory::New<GFXTexture>(kMemCategoryTextures);
        if (!texture->CreateRGBA(16, 16, 1, 0, 0, 0, nullptr, 0, 1))
            return;
        font = Memory::New<GFXFont>(kMemCategoryTextures);
        font->SetBitmap(GFXFont::kKindBitmap, texture, nullptr, 1.0f);
        renderer = new Renderer(started);
        tree = Memory::New<HUDTree>(kMemCategoryHUD, nullptr);
        tree->SetDefaultFont(font);
        BuildTree();
        BuildRaw();
        device = started;
    }
    ~HUDBench()
    {
        if (program)
            glDeleteProgram(program);
        delete renderer;
        if (tree)
            tree->Release();
        if (font)
            font->Release();
        if (texture)
            texture->Release();
        kernel->Shutdown();
    }
    HUDBench(const HUDBench&) = delete;
    HUDBench& operator=(const HUDBench&) = delete;

    void BuildTree()
    {
        HUDElement* list = tree->CreateElement(HUDElement::kComponentTypeList);
        list->SetPosition(Vector2(0.6f, 0.0f));
        list->SetSize(Vector2(0.8f, 2.0f));
        for (uint32_t row = 0; row < kHUDBenchListRows; ++row)
            list->AddListItem(String("row"), nullptr);
        for (uint32_t i = 1; i < kHUDBenchComponents; ++i)
        {
            const bool label = (i & 1) != 0;
            HUDElement* e = tree->CreateElement(label ? HUDElement::kComponentTypeLabel
                                                      : HUDElement::kComponentTypePicture);
            e->SetPosition(Vector2(-0.95f + (i % 12) * 0.1f, -0.95f + (i / 12) * 0.045f));
            e->SetSize(Vector2(0.09f, 0.04f));
            if (!label)
                e->SetBackgroundImage(texture);
            else
            {
                e->SetKind(HUDElement::kComponentTypeEdit);
                e->SetEditText(String("Label"));
                e->SetKind(HUDElement::kComponentTypeLabel);
            }
        }
    }
    void BuildRaw()
    {
        program = glCreateProgram();
        glAttachShader(program, CompileHUDBench(GL_VERTEX_SHADER, kHUDBenchVertexText));
        glAttachShader(program, CompileHUDBench(GL_FRAGMENT_SHADER, kHUDBenchFragmentText));
        glBindAttribLocation(program, 0, "aPosition");
        glLinkProgram(program);
        for (uint32_t i = 0; i < kHUDBenchComponents; ++i)
        {
            const float x = -0.95f + (i % 12) * 0.1f, y = -0.95f + (i / 12) * 0.045f;
            quads.insert(quads.end(), {x, y, 0, x + 0.09f, y, 0, x + 0.09f, y + 0.04f, 0, x, y + 0.04f, 0});
        }
    }
    void DeviceBatch()
    {
        device->BeginScene(false, false, false);
        renderer->GetHUDManager().AddHUDTree(tree);
        renderer->GetHUDManager().RenderHUDTrees(true);
        device->EndScene();
        glFinish();
    }
    void RawBatch()
    {
        glUseProgram(program);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindTexture(GL_TEXTURE_2D, texture->GetDeviceHandle());
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnableVertexAttribArray(0);
        for (uint32_t i = 0; i < kHUDBenchComponents; ++i)
        {
            glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, &quads[i * 12]);
            glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
        }
        glDisableVertexAttribArray(0);
        glUseProgram(0);
        glFinish();
    }
};

void BM_HUD500Components(benchmark::State& state)
{
    HUDBench b;
    if (!b.device)
        return state.SkipWithError("no OpenGL ES 2 window");
    b.DeviceBatch();
    b.RawBatch();
    AlternateRounds timing(2);
    RunDeviceAgainstRawBatches(state, b, timing);
    state.counters["us_per_component"] = timing.Median(kDeviceSide) / kHUDBenchComponents * 1e6;
    state.counters["raw_us_per_quad"] = timing.Median(kRawSide) / kHUDBenchComponents * 1e6;
    state.counters["ratio_to_raw_gl"] = timing.Ratio(kDeviceSide, kRawSide);
}
BENCHMARK(BM_HUD500Components)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);
} // namespace
