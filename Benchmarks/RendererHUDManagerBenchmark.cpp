// The HUD pass on one ES 2.0 window of the host's surfaceless EGL: a tree of
// 500 components (labels, textured pictures and one list of 200 rows) drawn
// by the HUD render manager, against a minimal GL program issuing the draws
// that frame is made of (per component its outline, its background and its
// text's glyph triangles; the list's parts and its visible rows), with the
// texture and colour changes between them. Run interleaved frame by frame so
// that machine load falls on both alike. Reports microseconds per component.
#include "BenchmarkDevice.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESCheck.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <vector>

using namespace Orrery::EngineCore;

namespace {
// The count takes in the list, which is component 0. The other 499 alternate: odd indexes give 250
// labels and even ones 249 pictures.
const uint32_t kHUDBenchComponents = 500;
const uint32_t kHUDBenchListRows = 200;
const uint16_t kHUDBenchWindowSize = 64;

// What one frame of the tree draws: the list's frame parts, then per visible
// row its background and its three glyphs, then per other component its
// outline, its background and, for labels, five glyphs.
const uint32_t kHUDBenchListParts = 6;
const uint32_t kHUDBenchVisibleRows = 8;
const uint32_t kHUDBenchRowGlyphs = 3;
const uint32_t kHUDBenchLabelGlyphs = 5;
const uint32_t kHUDBenchGlyphVertices = 6;

const char kHUDBenchVertexText[] = "attribute highp vec4 aPosition;\n"
                                   "attribute mediump vec2 aUV;\n"
                                   "varying mediump vec2 vUV;\n"
                                   "void main() { vUV = aUV; gl_Position = aPosition; }\n";
const char kHUDBenchFragmentText[] = "precision mediump float;\n"
                                     "uniform sampler2D uTexture;\n"
                                     "uniform lowp vec4 uColor;\n"
                                     "varying mediump vec2 vUV;\n"
                                     "void main() { gl_FragColor = texture2D(uTexture, vUV) * uColor; }\n";

GLuint CompileHUDBench(GLenum kind, const char* text)
{
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    return shader;
}

// Holds both sides of the comparison. The constructor sets device last, so a null device means
// that setup stopped early. The batches may run only once it is set, while the destructor also
// copes with a half-built state.
struct HUDBench
{
    Kernel* kernel = Kernel::GetInstance();
    GFXDevice* device = nullptr;
    Renderer* renderer = nullptr;
    HUDTree* tree = nullptr;
    GFXTexture* texture = nullptr;
    GFXFont* font = nullptr;
    GLuint program = 0, white = 0;
    GLint colorLocation = -1;
    // Interleaved position (3) and coordinates (2).
    std::vector<float> vertices;
    // One recorded glDrawArrays call with the state it needs. The member first counts vertices,
    // not floats, so the draw's data begin at float first * 5.
    struct RawDraw
    {
        GLenum mode;
        GLint first;
        GLsizei count;
        GLuint texture;
        float color[4];
    };
    std::vector<RawDraw> draws;
    // GL calls of one raw batch, its closing finish left out as the device
    // side's is.
    uint64_t rawCalls = 0;

    HUDBench()
    {
        GFXDevice* started = StartBenchmarkDevice(kernel, kHUDBenchWindowSize, kHUDBenchWindowSize);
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
    // Shutdown comes last, so the GL names and the engine objects go while the context and the
    // kernel are still up.
    ~HUDBench()
    {
        if (program)
            glDeleteProgram(program);
        if (white)
            glDeleteTextures(1, &white);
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
            // Twelve columns 0.1 apart, with rows 0.045 apart. Index 30 falls in column 6 of row
            // 2, at x = -0.95 + 0.6 = -0.35 and y = -0.95 + 0.09 = -0.86. BuildRaw repeats the
            // formula, so the two must change together.
            e->SetPosition(Vector2(-0.95f + (i % 12) * 0.1f, -0.95f + (i / 12) * 0.045f));
            e->SetSize(Vector2(0.09f, 0.04f));
            if (!label)
                e->SetBackgroundImage(texture);
            else
            {
                // The text is set while the element is an edit field and the kind is then put
                // back, so that the element is drawn as a label that has text.
                e->SetKind(HUDElement::kComponentTypeEdit);
                e->SetEditText(String("Label"));
                e->SetKind(HUDElement::kComponentTypeLabel);
            }
        }
    }
    // Records the frame as 1270 draws: 6 list parts, 8 rows with 2 draws each, 499 components with
    // outline and background, and 250 label texts. The sequence matters as much as the number,
    // since it fixes how often RawBatch has to change textures.
    void BuildRaw()
    {
        program = glCreateProgram();
        glAttachShader(program, CompileHUDBench(GL_VERTEX_SHADER, kHUDBenchVertexText));
        glAttachShader(program, CompileHUDBench(GL_FRAGMENT_SHADER, kHUDBenchFragmentText));
        // Locations bound by hand take effect only at linking, so these calls precede
        // glLinkProgram. RawBatch relies on 0 for the position and 1 for the coordinates.
        glBindAttribLocation(program, 0, "aPosition");
        glBindAttribLocation(program, 1, "aUV");
        glLinkProgram(program);
        colorLocation = glGetUniformLocation(program, "uColor");
        // Sampling a white texel gives 1 in each channel, so the product in the fragment shader is
        // the uniform colour alone and plain shapes can share the textured program.
        const uint8_t whitePixel[4] = {255, 255, 255, 255};
        glGenTextures(1, &white);
        glBindTexture(GL_TEXTURE_2D, white);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, whitePixel);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        const GLuint glyphs = texture->GetDeviceHandle();
        for (uint32_t i = 0; i < kHUDBenchListParts; ++i)
            AddQuad(0.6f, -1.0f + i * 0.01f, 0.8f, 0.01f, white);
        for (uint32_t row = 0; row < kHUDBenchVisibleRows; ++row)
        {
            const float y = 0.9f - row * 0.1f;
            AddQuad(0.6f, y, 0.8f, 0.1f, white);
            AddGlyphs(0.6f, y, kHUDBenchRowGlyphs, glyphs);
        }
        for (uint32_t i = 1; i < kHUDBenchComponents; ++i)
        {
            const float x = -0.95f + (i % 12) * 0.1f, y = -0.95f + (i / 12) * 0.045f;
            const bool label = (i & 1) != 0;
            AddOutline(x, y, 0.09f, 0.04f);
            // A label's background takes the white texture, a picture's the shared one. Either way
            // the component ends on the shared texture and the next outline needs the white one
            // again, which makes two texture changes per component.
            AddQuad(x, y, 0.09f, 0.04f, label ? white : glyphs);
            if (label)
                AddGlyphs(x, y, kHUDBenchLabelGlyphs, glyphs);
        }
    }
    void AddVertex(float x, float y, float u, float v) { vertices.insert(vertices.end(), {x, y, 0.0f, u, v}); }
    void AddDraw(GLenum mode, GLint first, GLuint drawTexture, float alpha)
    {
        // Takes each vertex from first to the end of the array, so the caller must append all its
        // vertices before this call. For the text of row 0, first is 28 and the array then holds
        // 46 vertices, which gives 18, or 3 glyphs of 6.
        const GLsizei count = static_cast<GLsizei>(vertices.size() / 5) - first;
        draws.push_back(RawDraw{mode, first, count, drawTexture, {1.0f, 1.0f, 1.0f, alpha}});
    }
    GLint NextVertex() const { return static_cast<GLint>(vertices.size() / 5); }
    void AddQuad(float x, float y, float w, float h, GLuint quadTexture)
    {
        const GLint first = NextVertex();
        AddVertex(x, y, 0, 0);
        AddVertex(x + w, y, 1, 0);
        AddVertex(x + w, y + h, 1, 1);
        AddVertex(x, y + h, 0, 1);
        AddDraw(GL_TRIANGLE_FAN, first, quadTexture, 0.8f);
    }
    // A line strip doesn't close itself, so the first corner is given again as a fifth vertex. The
    // coordinates stay at zero because the white texture reads the same everywhere.
    void AddOutline(float x, float y, float w, float h)
    {
        const GLint first = NextVertex();
        AddVertex(x, y, 0, 0);
        AddVertex(x + w, y, 0, 0);
        AddVertex(x + w, y + h, 0, 0);
        AddVertex(x, y + h, 0, 0);
        AddVertex(x, y, 0, 0);
        AddDraw(GL_LINE_STRIP, first, white, 1.0f);
    }
    void AddGlyphs(float x, float y, uint32_t count, GLuint glyphTexture)
    {
        const GLint first = NextVertex();
        const float w = 0.015f, h = 0.03f;
        for (uint32_t g = 0; g < count; ++g)
        {
            // Each glyph covers an eighth of the texture's width: glyph 4 runs from u = 0.5 to
            // 0.625. Up to 8 glyphs stay within 0 to 1.
            const float left = x + g * w, u = g * 0.125f;
            const float corners[kHUDBenchGlyphVertices][4] = {
                {left, y, u, 0},         {left + w, y, u + 0.125f, 0}, {left + w, y + h, u + 0.125f, 1},
                {left, y, u, 0},         {left + w, y + h, u + 0.125f, 1}, {left, y + h, u, 1}};
            for (const float(&corner)[4] : corners)
                AddVertex(corner[0], corner[1], corner[2], corner[3]);
        }
        AddDraw(GL_TRIANGLES, first, glyphTexture, 1.0f);
    }
    void DeviceBatch()
    {
        device->BeginScene(false, false, false);
        renderer->GetHUDManager().AddHUDTree(tree);
        renderer->GetHUDManager().RenderHUDTrees(true);
        device->EndScene();
        // Waits until GL has done the work, so the measured time takes in the drawing and nothing
        // runs over into the other side's turn.
        glFinish();
    }
    void RawBatch()
    {
        // The device's scene end leaves an empty viewport and scissor box.
        glViewport(0, 0, kHUDBenchWindowSize, kHUDBenchWindowSize);
        glDisable(GL_SCISSOR_TEST);
        glUseProgram(program);
        // With no buffer bound, glVertexAttribPointer takes its last argument as an address in
        // client memory, which is needed here since the vertices lie in a std::vector.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        // No generated texture is named 0, so the first draw always binds.
        GLuint bound = 0;
        uint64_t calls = 8;
        for (const RawDraw& draw : draws)
        {
            if (draw.texture != bound)
            {
                glBindTexture(GL_TEXTURE_2D, draw.texture);
                bound = draw.texture;
                ++calls;
            }
            calls += 4;
            glUniform4fv(colorLocation, 1, draw.color);
            // The pointers already start at the draw's first vertex, so glDrawArrays below begins
            // at 0.
            const float* first = &vertices[static_cast<size_t>(draw.first) * 5];
            glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 5 * sizeof(float), first);
            glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 5 * sizeof(float), first + 3);
            glDrawArrays(draw.mode, 0, draw.count);
        }
        glDisableVertexAttribArray(1);
        glDisableVertexAttribArray(0);
        glUseProgram(0);
        // Adds the three calls that switch the attributes and the program off. With 1270 draws and
        // 1014 texture changes the sum is 8 + 1014 + 5080 + 3 = 6105.
        rawCalls = calls + 3;
        glFinish();
    }
};

void BM_HUD500Components(benchmark::State& state)
{
    HUDBench b;
    if (!b.device)
        return state.SkipWithError("no OpenGL ES 2 window");
    if (!FrameDrawsPixels(kHUDBenchWindowSize, kHUDBenchWindowSize, [&] { b.DeviceBatch(); }))
        return state.SkipWithError("the device batch draws nothing");
    // Run after a device frame, as in the timed loop.
    if (!FrameDrawsPixels(kHUDBenchWindowSize, kHUDBenchWindowSize, [&] { b.RawBatch(); }))
        return state.SkipWithError("the raw batch draws nothing");
    // The global counter's difference over one batch. The pixel check has already run a device
    // batch, so this isn't the first frame.
    const uint64_t glCallsBefore = g_glesCallCount;
    b.DeviceBatch();
    const double glCalls = static_cast<double>(g_glesCallCount - glCallsBefore);
    AlternateRounds timing(2);
    RunDeviceAgainstRawBatches(state, b, timing);
    state.counters["us_per_component"] = timing.Median(kDeviceSide) / kHUDBenchComponents * 1e6;
    state.counters["raw_us_per_component"] = timing.Median(kRawSide) / kHUDBenchComponents * 1e6;
    state.counters["raw_draws"] = static_cast<double>(b.draws.size());
    // Scene begin and end included.
    state.counters["gl_calls_per_raw_draw"] = glCalls / b.draws.size();
    state.counters["raw_gl_calls_per_draw"] = static_cast<double>(b.rawCalls) / b.draws.size();
    state.counters["ratio_to_raw_gl"] = timing.Ratio(kDeviceSide, kRawSide);
}
// Manual time means that the library reports the times handed to it by the run instead of timing
// the loop itself.
BENCHMARK(BM_HUD500Components)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);
} // namespace
