#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"

#include "EngineCore/LowLevel/Core/Matrix44Lanes.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESCheck.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES2/GLES2AttributeSlots.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES2/GLES2DriverState.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES2/GLES2UniformIndices.h"
#include "GLESFixture.h"

#include <GLES2/gl2.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

typedef GFXDeviceContext ES2Ctx;

const uint16_t kES2Width = 16;
const uint16_t kES2Height = 8;

// Colour from two custom registers (one per stage), a skin palette row
// picked by aMatrix so the whole palette stays in the program, and two
// samplers whose faint contribution keeps them in the program too.
const char* const kES2VertexText = "attribute highp vec4 aPosition;\n"
                                "attribute mediump vec4 aMatrix;\n"
                                "uniform highp vec4 uVPModelViewProjRow0;\n"
                                "uniform highp vec4 uVPModelViewProjRow1;\n"
                                "uniform highp vec4 uVPModelViewProjRow2;\n"
                                "uniform highp vec4 uVPModelViewProjRow3;\n"
                                "uniform mediump vec4 uVPCustom0;\n"
                                "uniform highp vec4 uVPSkinMatrices[54];\n"
                                "varying lowp vec4 vColor;\n"
                                "void main()\n"
                                "{\n"
                                "    gl_Position = vec4(dot(uVPModelViewProjRow0, aPosition),\n"
                                "                       dot(uVPModelViewProjRow1, aPosition),\n"
                                "                       dot(uVPModelViewProjRow2, aPosition),\n"
                                "                       dot(uVPModelViewProjRow3, aPosition));\n"
                                "    vColor = uVPCustom0 + uVPSkinMatrices[int(aMatrix.x)];\n"
                                "}\n";
const char* const kES2FragmentText = "varying lowp vec4 vColor;\n"
                                  "uniform mediump vec4 uFPCustom0;\n"
                                  "uniform lowp vec4 uFPAlphaParams;\n"
                                  "uniform sampler2D uFPTexture0;\n"
                                  "uniform sampler2D uFPTexture1;\n"
                                  "void main()\n"
                                  "{\n"
                                  "    gl_FragColor = vColor + uFPCustom0 + uFPAlphaParams + 0.0001 * (texture2D(uFPTexture0, vec2(0.5)) +\n"
                                  "                                               texture2D(uFPTexture1, vec2(0.5)));\n"
                                  "}\n";

const uint8_t kES2FragmentCustom0 = 5;
// A uniform index the register upload skips.
const uint8_t kES2SkippedIndex = 0xFE;

// A triangle that covers the whole viewport, and one that lies off it.
const float kES2CoveringTriangle[9] = {-1.0f, -1.0f, 0.0f, 3.0f, -1.0f, 0.0f, -1.0f, 3.0f, 0.0f};
const float kES2OffscreenTriangle[9] = {5.0f, 5.0f, 0.0f, 6.0f, 5.0f, 0.0f, 5.0f, 6.0f, 0.0f};

// A started ES 2.0 device with a current context over a surface with
// stencil, and the test program placed in the context's program fields.
class GFXDeviceContextGLES2Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_surface = new GLESFixture::Surface(2, kES2Width, kES2Height, true);
        if (!m_surface->IsValid())
            GTEST_SKIP() << "no OpenGL ES 2 context on this machine";
        m_device = Memory::New<GFXDevice>(kMemCategoryNone);
        m_device->SetDriverType(m_device->ChooseDriverType(0));
        ASSERT_EQ(m_device->GetDriverType(), GFXDevice::kDriverTypeGLES2);
        ASSERT_TRUE(m_device->LogDriverInfos());
        ES2Ctx::SetDriverType(m_device->GetDriverType());
        m_context = new ES2Ctx(m_device, kES2Width, kES2Height);
        ES2Ctx::MakeCurrent(m_context, true);
        SetRectangles();
        m_context->ApplyStates();
        BuildProgram();
    }
    void TearDown() override
    {
        if (m_program)
            glDeleteProgram(m_program);
        if (m_context)
            ES2Ctx::MakeCurrent(nullptr, false);
        ES2Ctx::SetDriverType(0);
        delete m_context;
        if (m_device)
            Memory::Delete(m_device);
        delete m_surface;
    }

    void SetRectangles()
    {
        m_context->SetState(ES2Ctx::kViewportWidth, kES2Width);
        m_context->SetState(ES2Ctx::kViewportHeight, kES2Height);
        m_context->SetState(ES2Ctx::kScissorWidth, kES2Width);
        m_context->SetState(ES2Ctx::kScissorHeight, kES2Height);
    }

    static GLuint Compile(GLenum kind, const char* text)
    {
        GLuint shader = glCreateShader(kind);
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        GLint compiled = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
        EXPECT_TRUE(compiled) << text;
        return shader;
    }

    // Links with the attribute slots of the back-end's table and fills the
    // three location tables as the program lookup would.
    void BuildProgram()
    {
        GLuint vs = Compile(GL_VERTEX_SHADER, kES2VertexText), fs = Compile(GL_FRAGMENT_SHADER, kES2FragmentText);
        m_program = glCreateProgram();
        glAttachShader(m_program, vs);
        glAttachShader(m_program, fs);
        for (const GLES2AttributeBinding& binding : kGLES2FixedAttributeBindings)
            glBindAttribLocation(m_program, binding.slot, binding.name);
        glLinkProgram(m_program);
        glDeleteShader(vs);
        glDeleteShader(fs);
        GLint linked = 0;
        glGetProgramiv(m_program, GL_LINK_STATUS, &linked);
        ASSERT_TRUE(linked);
        std::fill(std::begin(m_vertexLocations), std::end(m_vertexLocations), -1);
        std::fill(std::begin(m_fragmentLocations), std::end(m_fragmentLocations), -1);
        std::fill(std::begin(m_samplers), std::end(m_samplers), -1);
        for (int row = 0; row < 4; ++row)
            m_vertexLocations[kGLES2UniformModelViewProjRow0 + row] =
                Location(("uVPModelViewProjRow" + std::to_string(row)).c_str());
        m_vertexLocations[kGLES2UniformCustom0] = Location("uVPCustom0");
        m_vertexLocations[kGLES2UniformSkinMatrices] = Location("uVPSkinMatrices");
        m_fragmentLocations[kES2FragmentCustom0] = Location("uFPCustom0");
        m_fragmentLocations[kGLES2FragmentUniformAlphaParams] = Location("uFPAlphaParams");
        m_samplers[0] = Location("uFPTexture0");
        m_samplers[1] = Location("uFPTexture1");
        m_context->SetLinkedProgram(m_program, m_vertexLocations, m_fragmentLocations, m_samplers);
    }
    GLint Location(const char* name) const { return glGetUniformLocation(m_program, name); }

    struct NamedUniform
    {
        uint32_t index;
        const char* name;
    };
    // A program of the two texts with aPosition at its slot as the only
    // attribute bound.
    static GLuint LinkPositionOnly(const char* vertexText, const char* fragmentText)
    {
        GLuint vs = Compile(GL_VERTEX_SHADER, vertexText), fs = Compile(GL_FRAGMENT_SHADER, fragmentText);
        GLuint program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glBindAttribLocation(program, kGLES2AttributePosition, "aPosition");
        glLinkProgram(program);
        glDeleteShader(vs);
        glDeleteShader(fs);
        return program;
    }

    // A program whose colour sums the vertex uniforms, so none is dropped,
    // made the context's with a location table of those uniforms alone;
    // each starts at -9.
    GLuint LinkSumOf(const std::vector<NamedUniform>& uniforms)
    {
        std::string text = "attribute highp vec4 aPosition;\nvarying lowp vec4 vColor;\n";
        std::string sum = "vec4(0.0)";
        for (const NamedUniform& u : uniforms)
        {
            text += std::string("uniform highp vec4 ") + u.name + ";\n";
            sum += std::string(" + ") + u.name;
        }
        text += "void main() { gl_Position = aPosition; vColor = " + sum + "; }\n";
        GLuint program =
            LinkPositionOnly(text.c_str(), "varying lowp vec4 vColor;\nvoid main() { gl_FragColor = vColor; }\n");
        glUseProgram(program);
        std::fill(std::begin(m_vertexLocations), std::end(m_vertexLocations), -1);
        for (const NamedUniform& u : uniforms)
        {
            m_vertexLocations[u.index] = glGetUniformLocation(program, u.name);
            EXPECT_GE(m_vertexLocations[u.index], 0) << u.name;
            glUniform4f(m_vertexLocations[u.index], -9.0f, -9.0f, -9.0f, -9.0f);
        }
        m_context->SetLinkedProgram(program, m_vertexLocations, m_fragmentLocations, m_samplers);
        return program;
    }
    struct ExpectedUniform
    {
        const char* name;
        float expected[4];
    };
    static void ExpectUniforms(GLuint program, const std::vector<ExpectedUniform>& cases)
    {
        for (const ExpectedUniform& c : cases)
        {
            float value[4] = {};
            glGetUniformfv(program, glGetUniformLocation(program, c.name), value);
            for (int i = 0; i < 4; ++i)
                EXPECT_NEAR(value[i], c.expected[i], 1e-5f) << c.name << "[" << i << "]";
        }
    }

    // Draws the covering triangle from client memory.
    int DrawTriangle()
    {
        m_context->SetVertexStream(ES2Ctx::kStreamPosition, kES2CoveringTriangle, 0, 12, 0, false);
        m_context->ApplyStates();
        return m_context->DrawArrays(GL_TRIANGLES, 0, 3);
    }

    static std::vector<GLubyte> Pixel(int x, int y)
    {
        std::vector<GLubyte> pixel(4, 0);
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
        return pixel;
    }
    static GLint Integer(GLenum name)
    {
        GLint value = 0;
        glGetIntegerv(name, &value);
        return value;
    }
    static GLint AttribInteger(GLuint slot, GLenum name)
    {
        GLint value = 0;
        glGetVertexAttribiv(slot, name, &value);
        return value;
    }
    static const void* AttribPointer(GLuint slot)
    {
        void* pointer = nullptr;
        glGetVertexAttribPointerv(slot, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
        return pointer;
    }

    GLESFixture::Surface* m_surface = nullptr;
    GFXDevice* m_device = nullptr;
    ES2Ctx* m_context = nullptr;
    GLuint m_program = 0;
    int32_t m_vertexLocations[GFXDevice::kLinkedVertexUniforms];
    int32_t m_fragmentLocations[GFXDevice::kLinkedFragmentUniforms];
    int32_t m_samplers[GFXDevice::kLinkedSamplers];
};

TEST_F(GFXDeviceContextGLES2Test, RequestedStatesReachTheDriverMapped)
{
    const struct
    {
        ES2Ctx::StateWord word;
        uint32_t value;
        GLenum query;
        GLint expected;
    } cases[] = {
        {ES2Ctx::kBlendSourceFactor, ES2Ctx::kBlendSourceAlpha, GL_BLEND_SRC_RGB, GL_SRC_ALPHA},
        {ES2Ctx::kBlendDestinationFactor, ES2Ctx::kBlendOneMinusSourceAlpha, GL_BLEND_DST_RGB, GL_ONE_MINUS_SRC_ALPHA},
        {ES2Ctx::kBlendSourceFactor, ES2Ctx::kBlendDestinationColor, GL_BLEND_SRC_RGB, GL_DST_COLOR},
        {ES2Ctx::kBlendDestinationFactor, ES2Ctx::kBlendOneMinusSourceColor, GL_BLEND_DST_RGB, GL_ONE_MINUS_SRC_COLOR},
        {ES2Ctx::kBlendSourceFactor, GL_SRC_COLOR, GL_BLEND_SRC_RGB, GL_SRC_COLOR}, // a GL value passes as it is
        {ES2Ctx::kDepthFunction, ES2Ctx::kCompareLessEqual, GL_DEPTH_FUNC, GL_LEQUAL},
        {ES2Ctx::kDepthFunction, ES2Ctx::kCompareGreater, GL_DEPTH_FUNC, GL_GREATER},
        {ES2Ctx::kDepthFunction, ES2Ctx::kCompareAlways, GL_DEPTH_FUNC, GL_ALWAYS},
        {ES2Ctx::kStencilFunction, ES2Ctx::kCompareNotEqual, GL_STENCIL_FUNC, GL_NOTEQUAL},
        {ES2Ctx::kStencilReference, 3, GL_STENCIL_REF, 3},
        {ES2Ctx::kStencilFailOperation, ES2Ctx::kStencilInvert, GL_STENCIL_FAIL, GL_INVERT},
        {ES2Ctx::kStencilDepthFailOperation, ES2Ctx::kStencilDecrement, GL_STENCIL_PASS_DEPTH_FAIL, GL_DECR},
        {ES2Ctx::kStencilDepthPassOperation, ES2Ctx::kStencilIncrement, GL_STENCIL_PASS_DEPTH_PASS, GL_INCR},
        {ES2Ctx::kStencilWriteMask, 0x0F, GL_STENCIL_WRITEMASK, 0x0F},
        {ES2Ctx::kCullFace, ES2Ctx::kCullFront, GL_CULL_FACE_MODE, GL_FRONT},
        {ES2Ctx::kCullFace, 7, GL_CULL_FACE_MODE, GL_FRONT}, // no such face: the last one stays
        {ES2Ctx::kCullFace, ES2Ctx::kCullBack, GL_CULL_FACE_MODE, GL_BACK},
    };
    for (const auto& c : cases)
    {
        m_context->SetState(c.word, c.value);
        m_context->ApplyStates();
        EXPECT_EQ(Integer(c.query), c.expected) << "word " << int(c.word) << " value " << c.value;
    }
    m_context->SetStateFloat(ES2Ctx::kPolygonOffset, 2.5f);
    m_context->ApplyStates();
    GLfloat offset[2] = {};
    glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &offset[0]);
    glGetFloatv(GL_POLYGON_OFFSET_UNITS, &offset[1]);
    EXPECT_EQ(offset[0], 2.5f);
    EXPECT_EQ(offset[1], 2.5f);
}

TEST_F(GFXDeviceContextGLES2Test, AClearWithNothingToClearStillSetsViewportAndScissor)
{
    m_context->SetState(ES2Ctx::kViewportX, 1);
    m_context->SetState(ES2Ctx::kViewportY, 2);
    m_context->SetState(ES2Ctx::kScissorWidth, 3);
    // A new pbuffer's pixels are undefined: start from black.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(m_context->Clear(false, false, false, 0xFF0000FF, true, true, true, true), 1);
    GLint viewport[4] = {}, scissor[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_SCISSOR_BOX, scissor);
    EXPECT_EQ(viewport[0], 1);
    EXPECT_EQ(viewport[1], 2);
    EXPECT_EQ(scissor[2], 3);
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    EXPECT_EQ(m_context->GetDirtyMaskB(), 0u) << "the rectangles are sent";
    EXPECT_EQ(Pixel(0, 0), std::vector<GLubyte>({0, 0, 0, 0})) << "nothing was cleared";
}

TEST_F(GFXDeviceContextGLES2Test, TextureStagesSendSamplerWrapAndFiltersOnEveryApply)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    const GLubyte texel[4] = {255, 255, 255, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    m_context->SetStageTexture(0, texture, 0);
    const struct
    {
        uint32_t wrap, filter, mipmap;
        GLint wrapGL, magGL, minGL;
    } cases[] = {
        {ES2Ctx::kWrapRepeat, ES2Ctx::kFilterNearest, ES2Ctx::kMipmapNone, GL_REPEAT, GL_NEAREST, GL_NEAREST},
        {ES2Ctx::kWrapMirroredRepeat, ES2Ctx::kFilterNearest, ES2Ctx::kMipmapNearest, GL_MIRRORED_REPEAT, GL_NEAREST,
         GL_NEAREST_MIPMAP_NEAREST},
        {ES2Ctx::kWrapClamp, ES2Ctx::kFilterNearest, ES2Ctx::kMipmapLinear, GL_CLAMP_TO_EDGE, GL_NEAREST,
         GL_NEAREST_MIPMAP_LINEAR},
        {ES2Ctx::kWrapRepeat, ES2Ctx::kFilterLinear, ES2Ctx::kMipmapNone2, GL_REPEAT, GL_LINEAR, GL_LINEAR},
        {ES2Ctx::kWrapClampToEdge, ES2Ctx::kFilterLinear, ES2Ctx::kMipmapNearest2, GL_CLAMP_TO_EDGE, GL_LINEAR,
         GL_LINEAR_MIPMAP_NEAREST},
        {ES2Ctx::kWrapRepeat, ES2Ctx::kFilterLinear, ES2Ctx::kMipmapLinear2, GL_REPEAT, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR},
        // Codes outside their ranges send nothing: the previous row's values stay.
        {99, ES2Ctx::kFilterNearest, 99, GL_REPEAT, GL_NEAREST, GL_LINEAR_MIPMAP_LINEAR},
        {ES2Ctx::kWrapClamp, 99, ES2Ctx::kMipmapNone, GL_CLAMP_TO_EDGE, GL_NEAREST, GL_LINEAR_MIPMAP_LINEAR},
    };
    for (const auto& c : cases)
    {
        m_context->SetStageState(0, ES2Ctx::kStageWrapS, c.wrap);
        m_context->SetStageState(0, ES2Ctx::kStageWrapT, c.wrap);
        m_context->SetStageState(0, ES2Ctx::kStageFilter, c.filter);
        m_context->SetStageState(0, ES2Ctx::kStageMipmapMode, c.mipmap);
        // The driver's values are changed behind the context's back: the
        // next apply sends the stage again all the same.
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        m_context->ApplyStates();
        glBindTexture(GL_TEXTURE_2D, texture);
        GLint wrapS = 0, wrapT = 0, mag = 0, min = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrapS);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrapT);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min);
        const std::string row = std::to_string(c.wrap) + "/" + std::to_string(c.filter) + "/" +
                                std::to_string(c.mipmap);
        EXPECT_EQ(wrapS, c.wrapGL) << row;
        EXPECT_EQ(wrapT, c.wrapGL) << row;
        EXPECT_EQ(mag, c.magGL) << row;
        EXPECT_EQ(min, c.minGL) << row;
    }
    EXPECT_EQ(Integer(GL_CURRENT_PROGRAM), static_cast<GLint>(m_program));
    EXPECT_EQ(Integer(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
    glDeleteTextures(1, &texture);
}

TEST_F(GFXDeviceContextGLES2Test, AStageWithoutTextureUnbindsAndSetsOnlyItsSampler)
{
    m_context->SetStageState(1, ES2Ctx::kStageWrapS, ES2Ctx::kWrapClamp);
    m_context->SetStageState(1, ES2Ctx::kStageFilter, ES2Ctx::kFilterLinear);
    glActiveTexture(GL_TEXTURE1);
    GLuint stray = 0;
    glGenTextures(1, &stray);
    glBindTexture(GL_TEXTURE_2D, stray);
    glActiveTexture(GL_TEXTURE0);
    glUseProgram(m_program);
    glUniform1i(m_samplers[1], 5);
    m_context->ApplyStates();
    GLint sampler = -1;
    glGetUniformiv(m_program, m_samplers[1], &sampler);
    EXPECT_EQ(sampler, 1);
    glActiveTexture(GL_TEXTURE1);
    EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), 0) << "unit 1 unbound";
    GLint wrap = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(wrap, GL_REPEAT) << "no wrap reaches the default texture";
    glActiveTexture(GL_TEXTURE0);
    glDeleteTextures(1, &stray);
}

// A unit that the program does not sample keeps whatever it had bound; the
// next program that samples it must still read its stage's texture, whether
// the stage changed meanwhile or was emptied.
TEST_F(GFXDeviceContextGLES2Test, AProgramSamplingMoreUnitsReadsEachStagesTexture)
{
    auto link = [](const char* colour) {
        const std::string fragment = std::string("uniform sampler2D uFPTexture0;\nuniform sampler2D uFPTexture1;\n"
                                                 "void main() { gl_FragColor = ") +
                                     colour + "; }\n";
        return LinkPositionOnly("attribute highp vec4 aPosition;\nvoid main() { gl_Position = aPosition; }\n",
                                fragment.c_str());
    };
    const GLuint both = link("texture2D(uFPTexture0, vec2(0.5)) + texture2D(uFPTexture1, vec2(0.5))");
    const GLuint first = link("texture2D(uFPTexture0, vec2(0.5))");
    std::vector<int32_t> noLocations(GFXDevice::kLinkedFragmentUniforms, -1);
    std::vector<int32_t> bothSamplers(GFXDevice::kLinkedSamplers, -1), firstSamplers(GFXDevice::kLinkedSamplers, -1);
    bothSamplers[0] = glGetUniformLocation(both, "uFPTexture0");
    bothSamplers[1] = glGetUniformLocation(both, "uFPTexture1");
    firstSamplers[0] = glGetUniformLocation(first, "uFPTexture0");
    ASSERT_GE(bothSamplers[1], 0);
    ASSERT_EQ(glGetUniformLocation(first, "uFPTexture1"), -1) << "the first program samples unit 0 alone";
    auto texel = [this](GLubyte r, GLubyte g, GLubyte b) {
        const GLubyte pixel[4] = {r, g, b, 255};
        uint32_t texture = 0;
        EXPECT_TRUE(m_device->CreateTexture(texture, 3, 1, 1, 1, 0, 0, pixel, 3));
        return texture;
    };
    const uint32_t red = texel(255, 0, 0), green = texel(0, 255, 0), blue = texel(0, 0, 255);
    auto drawWith = [&](GLuint program, const std::vector<int32_t>& samplers, uint32_t unit1) {
        m_context->SetLinkedProgram(program, noLocations.data(), noLocations.data(), samplers.data());
        m_context->SetStageTexture(0, red, 0);
        m_context->SetStageTexture(1, unit1, 0);
        EXPECT_EQ(DrawTriangle(), 1);
        return Pixel(kES2Width / 2, kES2Height / 2);
    };
    const std::vector<GLubyte> yellow = {255, 255, 0, 255}, magenta = {255, 0, 255, 255}, redOnly = {255, 0, 0, 255};
    EXPECT_EQ(drawWith(both, bothSamplers, green), yellow);
    // Unit 1 keeps green while the first program draws.
    EXPECT_EQ(drawWith(first, firstSamplers, blue), redOnly);
    EXPECT_EQ(drawWith(both, bothSamplers, blue), magenta) << "the stage changed while no program sampled it";
    EXPECT_EQ(drawWith(first, firstSamplers, 0), redOnly);
    EXPECT_EQ(drawWith(both, bothSamplers, 0), redOnly) << "the stage was emptied while no program sampled it";
    m_context->SetLinkedProgram(0, nullptr, nullptr, nullptr);
    glDeleteProgram(both);
    glDeleteProgram(first);
    for (uint32_t texture : {red, green, blue})
    {
        uint32_t handle = texture;
        m_device->DestroyTexture(handle);
    }
}

// The driver state skips a unit binding or texture parameters it has sent;
// every way GL may change them behind it must make the next apply send again.
TEST_F(GFXDeviceContextGLES2Test, TextureBindingsAndParametersAreSentAgainWhateverHappenedSince)
{
    const std::vector<uint8_t> pixels(4 * 4 * 4, 255);
    uint32_t a = 0, b = 0;
    ASSERT_TRUE(m_device->CreateTexture(a, 3, 4, 4, 1, 0, 0, pixels.data(), 3));
    ASSERT_TRUE(m_device->CreateTexture(b, 3, 4, 4, 1, 0, 0, pixels.data(), 3));
    m_context->SetStageState(0, ES2Ctx::kStageWrapS, ES2Ctx::kWrapRepeat);
    m_context->SetStageState(0, ES2Ctx::kStageWrapT, ES2Ctx::kWrapRepeat);
    m_context->SetStageState(0, ES2Ctx::kStageFilter, ES2Ctx::kFilterLinear);
    m_context->SetStageState(0, ES2Ctx::kStageMipmapMode, ES2Ctx::kMipmapNone);
    auto apply = [this](uint32_t texture) {
        m_context->SetStageTexture(0, texture, 0);
        m_context->ApplyStates();
    };
    // What unit 0 has bound, and the filter and wrap of that texture.
    auto expectBound = [this](uint32_t texture, const char* after) {
        EXPECT_EQ(Integer(GL_ACTIVE_TEXTURE), GL_TEXTURE0) << after;
        EXPECT_EQ(static_cast<uint32_t>(Integer(GL_TEXTURE_BINDING_2D)), texture) << after;
        GLint mag = 0, wrap = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
        EXPECT_EQ(mag, GL_LINEAR) << after;
        EXPECT_EQ(wrap, GL_REPEAT) << after;
    };
    apply(a);
    apply(b);
    uint64_t before = g_glesCallCount;
    apply(a);
    EXPECT_EQ(g_glesCallCount - before, 1u) << "the binding alone: unit 0 is active, the rest is known";
    expectBound(a, "a rebound");
    m_context->SetStageTexture(1, b, 0);
    m_context->ApplyStates();
    m_context->SetStageTexture(1, 0, 0);
    m_context->ApplyStates();
    EXPECT_EQ(Integer(GL_ACTIVE_TEXTURE), GL_TEXTURE0) << "unit 1 was bound and unbound";
    glActiveTexture(GL_TEXTURE1);
    EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), 0);
    glActiveTexture(GL_TEXTURE0);

    // A texture made, filled or remade under a deleted name through the
    // device binds at unit 0 and sets parameters of its own.
    uint32_t c = 0;
    ASSERT_TRUE(m_device->CreateTexture(c, 3, 4, 4, 1, 0, 0, pixels.data(), 3));
    apply(a);
    expectBound(a, "after a create");
    ASSERT_TRUE(m_device->UpdateTexture(c, 0, 0, 0, 1, 1, 0, pixels.data(), 3));
    apply(a);
    expectBound(a, "after an update");
    const uint32_t name = a;
    m_device->DestroyTexture(a);
    EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), 0) << "GL unbinds a deleted texture";
    uint32_t remade = 0;
    ASSERT_TRUE(m_device->CreateTexture(remade, 3, 4, 4, 1, 0, 0, pixels.data(), 3));
    apply(remade);
    expectBound(remade, remade == name ? "remade under its old name" : "made anew");
    // Raw GL between passes, as the platform or a benchmark's raw side
    // draws: the pass's reset forgets everything.
    glBindTexture(GL_TEXTURE_2D, c);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, remade);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, c);
    m_context->Reset();
    SetRectangles();
    m_context->SetLinkedProgram(m_program, m_vertexLocations, m_fragmentLocations, m_samplers);
    m_context->SetStageState(0, ES2Ctx::kStageWrapS, ES2Ctx::kWrapRepeat);
    m_context->SetStageState(0, ES2Ctx::kStageFilter, ES2Ctx::kFilterLinear);
    apply(remade);
    expectBound(remade, "after a reset");
    glUseProgram(m_program);
    GLint sampler = -1;
    glGetUniformiv(m_program, m_samplers[0], &sampler);
    EXPECT_EQ(sampler, 0);
    m_device->DestroyTexture(remade);
    m_device->DestroyTexture(b);
    m_device->DestroyTexture(c);
}

TEST_F(GFXDeviceContextGLES2Test, ATriangleTakesItsColourFromBothRegisterFiles)
{
    m_context->SetLinkedProgram(0, nullptr, nullptr, nullptr);
    EXPECT_EQ(DrawTriangle(), 0) << "no program, no draw";
    BuildProgram();
    const float red[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    m_context->WriteVertexConstant(0, kGLES2UniformCustom0, red);
    m_context->WriteFragmentConstant(0, kES2FragmentCustom0, blue);
    EXPECT_EQ(DrawTriangle(), 1);
    EXPECT_EQ(Pixel(3, 5), std::vector<GLubyte>({255, 0, 255, 255}));
    EXPECT_EQ(m_context->GetVertexTracking().endSlot, 0) << "registers are sent once";
    EXPECT_EQ(m_context->GetCurrentDriverProgram(), m_program);
    EXPECT_FALSE(AttribInteger(kGLES2AttributePosition, GL_VERTEX_ATTRIB_ARRAY_ENABLED)) << "switched off after";
}

TEST_F(GFXDeviceContextGLES2Test, AStreamWithBufferAndPointerReadsTheBuffer)
{
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    // Two vertices of padding, then the triangle: the base offset skips them.
    std::vector<float> data(6, 0.0f);
    data.insert(data.end(), std::begin(kES2CoveringTriangle), std::end(kES2CoveringTriangle));
    glBufferData(GL_ARRAY_BUFFER, data.size() * sizeof(float), data.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    m_context->WriteVertexConstant(0, kGLES2UniformCustom0, green);
    m_context->SetVertexStream(ES2Ctx::kStreamPosition, kES2OffscreenTriangle, buffer, 12, 0, false);
    m_context->SetBaseVertexOffset(24);
    m_context->ApplyStates();
    EXPECT_EQ(m_context->DrawArrays(GL_TRIANGLES, 0, 3), 1);
    EXPECT_EQ(Pixel(8, 4), std::vector<GLubyte>({0, 255, 0, 255}));
    glDeleteBuffers(1, &buffer);
}

// With the arrays kept on, a repeated draw sends no attribute state; but a
// buffer deleted and made again under its old name is pointed at again, since
// the deletion dropped the array's binding.
TEST_F(GFXDeviceContextGLES2Test, ABufferRemadeUnderItsOldNameIsPointedAtAgain)
{
    m_context->KeepVertexArrays();
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    m_context->WriteVertexConstant(0, kGLES2UniformCustom0, green);
    auto drawFrom = [this](uint32_t buffer) {
        m_context->SetVertexStream(ES2Ctx::kStreamPosition, nullptr, buffer, 12, 0, false);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        EXPECT_EQ(m_context->DrawArrays(GL_TRIANGLES, 0, 3), 1);
    };
    uint32_t buffer = 0;
    ASSERT_TRUE(m_device->CreateVertexBuffer(buffer, 12, sizeof(kES2CoveringTriangle), 0));
    ASSERT_TRUE(m_device->UpdateVertexBuffer(buffer, 0, sizeof(kES2CoveringTriangle), kES2CoveringTriangle, 0));
    m_context->ApplyStates();
    drawFrom(buffer);
    const uint64_t before = g_glesCallCount;
    drawFrom(buffer);
    EXPECT_EQ(g_glesCallCount - before, 1u) << "nothing but the draw call";
    EXPECT_EQ(Pixel(8, 4), std::vector<GLubyte>({0, 255, 0, 255}));

    const uint32_t name = buffer;
    m_device->DestroyVertexBuffer(buffer);
    // ES 2.0 makes a buffer of any unused name on its first bind.
    glBindBuffer(GL_ARRAY_BUFFER, name);
    glBufferData(GL_ARRAY_BUFFER, sizeof(kES2CoveringTriangle), kES2CoveringTriangle, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    drawFrom(name);
    EXPECT_EQ(static_cast<uint32_t>(AttribInteger(kGLES2AttributePosition, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING)),
              name);
    EXPECT_EQ(Pixel(8, 4), std::vector<GLubyte>({0, 255, 0, 255}));
    GLuint remade = name;
    glDeleteBuffers(1, &remade);
}

// A new GL context starts with every array off and pointing nowhere: once the
// driver state is forgotten for one, a draw of the same streams sets them up
// again rather than trusting what the old context was sent.
TEST_F(GFXDeviceContextGLES2Test, AForgottenDriverStateSetsTheSameStreamsUpAgain)
{
    m_context->KeepVertexArrays();
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    m_context->WriteVertexConstant(0, kGLES2UniformCustom0, green);
    EXPECT_EQ(DrawTriangle(), 1);
    ASSERT_TRUE(AttribInteger(kGLES2AttributePosition, GL_VERTEX_ATTRIB_ARRAY_ENABLED));

    // What a fresh context holds, then what window creation tells the driver state.
    glDisableVertexAttribArray(kGLES2AttributePosition);
    glVertexAttribPointer(kGLES2AttributePosition, 3, GL_FLOAT, GL_FALSE, 12, kES2OffscreenTriangle);
    GLES2DriverState::ForgetAll();
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(DrawTriangle(), 1);
    EXPECT_TRUE(AttribInteger(kGLES2AttributePosition, GL_VERTEX_ATTRIB_ARRAY_ENABLED));
    EXPECT_EQ(AttribPointer(kGLES2AttributePosition), static_cast<const void*>(kES2CoveringTriangle));
    EXPECT_EQ(Pixel(8, 4), std::vector<GLubyte>({0, 255, 0, 255}));
}

TEST_F(GFXDeviceContextGLES2Test, StreamOffsetsPastFourGiBDoNotWrap)
{
    // Offset and base offset together reach 4 GiB, which lands back on the triangle.
    const uint64_t half = uint64_t(1) << 31;
    const void* memory =
        reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(kES2CoveringTriangle) - 2 * half);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    m_context->WriteVertexConstant(0, kGLES2UniformCustom0, green);
    m_context->SetVertexStream(ES2Ctx::kStreamPosition, memory, 0, 12, static_cast<uint32_t>(half), false);
    m_context->SetBaseVertexOffset(static_cast<uint32_t>(half));
    m_context->ApplyStates();
    EXPECT_EQ(m_context->DrawArrays(GL_TRIANGLES, 0, 3), 1);
    EXPECT_EQ(AttribPointer(kGLES2AttributePosition), static_cast<const void*>(kES2CoveringTriangle));
    EXPECT_EQ(Pixel(8, 4), std::vector<GLubyte>({0, 255, 0, 255}));
}

// With the arrays kept on, a draw of the streams the last one fed sends no
// attribute state; a change of any part of a stream, of the base offset, of
// which streams share it, or of which streams are set is set up again.
TEST_F(GFXDeviceContextGLES2Test, KeptArraysFollowEveryChangeOfTheStreams)
{
    m_context->KeepVertexArrays();
    // Large enough for three vertices at any stride and offset used here.
    static float positions[32], otherPositions[32], normals[32], texCoords[32];
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof(positions), positions, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    const auto at = [](const float* base, uint32_t bytes) {
        return static_cast<const void*>(reinterpret_cast<const uint8_t*>(base) + bytes);
    };
    // Position and normal from memory, 24 bytes of base offset (which the
    // position always takes and the normal only when shared).
    const auto baseline = [&] {
        m_context->ClearVertexStreams();
        m_context->SetVertexStream(ES2Ctx::kStreamPosition, positions, 0, 12, 0, false);
        m_context->SetVertexStream(ES2Ctx::kStreamNormal, normals, 0, 12, 0, false);
        m_context->SetBaseVertexOffset(24);
    };
    struct Case
    {
        const char* change;
        std::function<void()> apply;
        const void* position;
        GLint stride;
        GLuint positionBuffer;
        const void* normal; // null: the normal array is off
        const void* texCoord;
    };
    const Case cases[] = {
        {"nothing", [] {}, at(positions, 24), 12, 0, normals, nullptr},
        {"memory", [&] { m_context->SetVertexStream(ES2Ctx::kStreamPosition, otherPositions, 0, 12, 0, false); },
         at(otherPositions, 24), 12, 0, normals, nullptr},
        {"buffer", [&] { m_context->SetVertexStream(ES2Ctx::kStreamPosition, nullptr, buffer, 12, 0, false); },
         reinterpret_cast<const void*>(uintptr_t(24)), 12, buffer, normals, nullptr},
        {"stride", [&] { m_context->SetVertexStream(ES2Ctx::kStreamPosition, positions, 0, 16, 0, false); },
         at(positions, 24), 16, 0, normals, nullptr},
        {"offset", [&] { m_context->SetVertexStream(ES2Ctx::kStreamPosition, positions, 0, 12, 8, false); },
         at(positions, 32), 12, 0, normals, nullptr},
        {"base offset", [&] { m_context->SetBaseVertexOffset(12); }, at(positions, 12), 12, 0, normals, nullptr},
        {"shared", [&] { m_context->SetVertexStream(ES2Ctx::kStreamNormal, normals, 0, 12, 0, true); },
         at(positions, 24), 12, 0, at(normals, 24), nullptr},
        {"a stream added", [&] { m_context->SetVertexStream(ES2Ctx::kStreamTexCoord0, texCoords, 0, 8, 0, false); },
         at(positions, 24), 12, 0, normals, texCoords},
        {"a stream gone",
         [&] {
             m_context->ClearVertexStreams();
             m_context->SetVertexStream(ES2Ctx::kStreamPosition, positions, 0, 12, 0, false);
             m_context->SetBaseVertexOffset(24);
         },
         at(positions, 24), 12, 0, nullptr, nullptr},
    };
    m_context->ApplyStates();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.change);
        baseline();
        ASSERT_EQ(m_context->DrawArrays(GL_TRIANGLES, 0, 3), 1);
        const uint64_t before = g_glesCallCount;
        ASSERT_EQ(m_context->DrawArrays(GL_TRIANGLES, 0, 3), 1);
        EXPECT_EQ(g_glesCallCount - before, 1u) << "the same streams again: nothing but the draw call";
        baseline();
        c.apply();
        ASSERT_EQ(m_context->DrawArrays(GL_TRIANGLES, 0, 3), 1);
        EXPECT_EQ(AttribPointer(kGLES2AttributePosition), c.position);
        EXPECT_EQ(AttribInteger(kGLES2AttributePosition, GL_VERTEX_ATTRIB_ARRAY_STRIDE), c.stride);
        EXPECT_EQ(static_cast<GLuint>(AttribInteger(kGLES2AttributePosition, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING)),
                  c.positionBuffer);
        EXPECT_EQ(AttribInteger(kGLES2AttributeNormal, GL_VERTEX_ATTRIB_ARRAY_ENABLED) != 0, c.normal != nullptr);
        if (c.normal)
        {
            EXPECT_EQ(AttribPointer(kGLES2AttributeNormal), c.normal);
        }
        EXPECT_EQ(AttribInteger(kGLES2AttributeTexCoord0, GL_VERTEX_ATTRIB_ARRAY_ENABLED) != 0, c.texCoord != nullptr);
        if (c.texCoord)
        {
            EXPECT_EQ(AttribPointer(kGLES2AttributeTexCoord0), c.texCoord);
        }
    }
    m_context->ClearVertexStreams();
    glDeleteBuffers(1, &buffer);
    GLES2DriverState::BufferDeleted(buffer);
}

// On an 8-attribute device the weights take the shared slot; with more,
// the second coordinate set has its own and a skinned draw feeds both.
TEST_F(GFXDeviceContextGLES2Test, SkinnedDrawWithSecondCoordinatesFeedsBothAttributes)
{
    const float texCoords[6] = {};
    const uint8_t weights[12] = {};
    for (const uint32_t attributes : {16u, 8u})
    {
        SCOPED_TRACE(attributes);
        m_device->SetMaxVertexAttributes(attributes);
        glVertexAttribPointer(8, 1, GL_FLOAT, GL_FALSE, 0, nullptr);
        m_context->SetVertexStream(ES2Ctx::kStreamTexCoord1, texCoords, 0, 8, 0, false);
        m_context->SetVertexStream(ES2Ctx::kStreamWeights, weights, 0, 4, 0, false);
        EXPECT_EQ(DrawTriangle(), 1);
        EXPECT_EQ(AttribPointer(kGLES2AttributeWeight), weights);
        EXPECT_EQ(AttribInteger(kGLES2AttributeWeight, GL_VERTEX_ATTRIB_ARRAY_TYPE), GL_UNSIGNED_BYTE);
        EXPECT_EQ(AttribInteger(kGLES2AttributeWeight, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED), GL_TRUE);
        EXPECT_EQ(AttribPointer(kGLES2AttributeTexCoord1Own), attributes > 8 ? texCoords : nullptr);
        EXPECT_FALSE(AttribInteger(kGLES2AttributeTexCoord1Own, GL_VERTEX_ATTRIB_ARRAY_ENABLED));
        EXPECT_FALSE(AttribInteger(kGLES2AttributeWeight, GL_VERTEX_ATTRIB_ARRAY_ENABLED));
    }
}

// Once fragment register 0 feeds the alpha parameters, every draw sends the
// requested alpha reference there, written again or not.
TEST_F(GFXDeviceContextGLES2Test, TheAlphaReferenceRidesOnFragmentRegisterZero)
{
    const float params[4] = {0.9f, 0.0f, 0.0f, 0.0f};
    m_context->WriteFragmentConstant(0, kGLES2FragmentUniformAlphaParams, params);
    for (const float reference : {0.25f, 0.5f})
    {
        m_context->SetStateFloat(ES2Ctx::kAlphaReference, reference);
        ASSERT_EQ(DrawTriangle(), 1);
        float sent[4] = {};
        glGetUniformfv(m_program, m_fragmentLocations[kGLES2FragmentUniformAlphaParams], sent);
        EXPECT_EQ(sent[0], reference);
        EXPECT_EQ(m_context->GetFragmentTracking().endSlot, 0);
    }
}

// The palette runs from its register to the last register in use, bounded
// by the register file and the program's 54 rows.
TEST_F(GFXDeviceContextGLES2Test, SkinPaletteLengthFollowsTheRegistersInUse)
{
    const struct
    {
        uint32_t first, endInUse, sent;
    } cases[] = {{72, 100, 28}, {72, 72, 0}, {72, 200, 54}, {240, 256, 16}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.endInUse));
        glUseProgram(m_program);
        const std::vector<float> sentinel(54 * 4, -1.0f);
        glUniform4fv(m_vertexLocations[kGLES2UniformSkinMatrices], 54, sentinel.data());
        for (uint32_t r = c.first; r < c.endInUse; ++r)
        {
            const float value[4] = {float(r), float(r), float(r), float(r)};
            m_context->WriteVertexConstant(r, r == c.first ? uint8_t(kGLES2UniformSkinMatrices) : kES2SkippedIndex, value);
        }
        ASSERT_EQ(DrawTriangle(), 1);
        for (uint32_t k = 0; k < 54; ++k)
        {
            float row[4] = {};
            glGetUniformfv(m_program, Location(("uVPSkinMatrices[" + std::to_string(k) + "]").c_str()), row);
            EXPECT_EQ(row[0], k < c.sent ? float(c.first + k) : -1.0f) << "row " << k;
        }
    }
}

// Directions turn with the view but do not move with it; positions do. A
// point light's slot follows the directional ones, and its half vector is
// not sent; neither is a stage's generation while its mode is none.
TEST_F(GFXDeviceContextGLES2Test, LightsAndMaterialReachTheirUniformsInViewSpace)
{
    const GLuint program = LinkSumOf(
        {{kGLES2UniformLight0Dir, "uVPLight0Dir"},        {kGLES2UniformLight0Dir + 1, "uVPLight0Half"},
         {kGLES2UniformLight0Dir + 2, "uVPLight0Color"},  {kGLES2UniformLight0Dir + 4, "uVPLight1Dir"},
         {kGLES2UniformLight0Dir + 5, "uVPLight1Half"},   {kGLES2UniformLight0Dir + 11, "uVPLight2Pos"},
         {kGLES2UniformLight0Dir + 10, "uVPLight2Color"}, {kGLES2UniformLight0Dir + 9, "uVPLight2Half"},
         {kGLES2UniformEmissive, "uVPEmissive"},          {kGLES2UniformSpecular, "uVPSpecular"},
         {kGLES2UniformShininess, "uVPShininess"},        {kGLES2UniformTexGen0Row0 + 8, "uVPTexGen0Row2"},
         {kGLES2UniformTexGen0Row0 + 1, "uVPTexGen1Row0"}});

    // Scale 2 and a move along x.
    Matrix44& view = m_context->GetViewMatrix();
    view.m[0] = view.m[5] = view.m[10] = 2.0f;
    view.m[12] = 5.0f;
    m_context->SetState(ES2Ctx::kLightingEnable, 1);
    m_context->SetState(ES2Ctx::kDiffuseColor, 0x80FF00FF);
    m_context->SetState(ES2Ctx::kEmissionColor, 0x336699FF);
    m_context->SetState(ES2Ctx::kSpecularColor, 0xFF000000);
    m_context->SetState(ES2Ctx::kShininess, 64);
    m_context->AddDirLight(0xFF800000, Vector3(0.0f, 0.0f, -1.0f));
    m_context->AddDirLight(0xFFFFFF00, Vector3(0.0f, 0.0f, 0.0f));
    m_context->AddPntLight(0x00FF0000, Vector3(1.0f, 0.0f, 0.0f), 0.5f);
    const float rows[4][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
    m_context->SetStageTexGenRows(0, rows);
    m_context->SetStageState(0, ES2Ctx::kStageTexCoordMode, 0);
    m_context->SetStageTexGenRows(1, rows);
    ASSERT_EQ(DrawTriangle(), 1);

    const float half = 128.0f / 255.0f;
    ExpectUniforms(program, {{"uVPLight0Dir", {0, 0, 1, 0}},
                             {"uVPLight0Half", {0, 0, 1, 0}},
                             {"uVPLight0Color", {half, half, 0, 0}},
                             {"uVPLight1Dir", {0, 0, 0, 0}}, // too short to have a direction
                             {"uVPLight1Half", {0, 0, 1, 0}},
                             {"uVPLight2Pos", {7, 0, 0, 0.5f}},
                             {"uVPLight2Color", {0, 1, 0, 0.5f}},
                             {"uVPLight2Half", {-9, -9, -9, -9}},
                             {"uVPEmissive", {0.2f, 0.4f, 0.6f, 1.0f}},
                             {"uVPSpecular", {1, 0, 0, 64}},
                             {"uVPShininess", {64, 0, 0, 0}},
                             {"uVPTexGen0Row2", {9, 10, 11, 12}},
                             {"uVPTexGen1Row0", {-9, -9, -9, -9}}});
    m_context->SetLinkedProgram(0, nullptr, nullptr, nullptr);
    glDeleteProgram(program);
}

// A light's eye-space vectors are made again whenever the view or the
// light turned since the last draw, and back to the first values when both
// return, as if no draw had come before.
TEST_F(GFXDeviceContextGLES2Test, ALightsEyeSpaceVectorsFollowEachChangeOfViewOrDirection)
{
    const GLuint program = LinkSumOf({{kGLES2UniformLight0Dir, "uVPLight0Dir"},
                                      {kGLES2UniformLight0Dir + 1, "uVPLight0Half"}});
    m_context->SetState(ES2Ctx::kLightingEnable, 1);
    m_context->SetState(ES2Ctx::kDiffuseColor, 0xFFFFFFFF);
    const float r = 0.70710678f; // the square root of one half
    // A quarter turn about y takes the view's z axis to x.
    const Matrix44 identity;
    Matrix44 turned;
    turned.m[0] = turned.m[10] = 0.0f;
    turned.m[2] = -1.0f;
    turned.m[8] = 1.0f;
    struct Step
    {
        const Matrix44* view;
        Vector3 direction;
        float dir[4], half[4];
    };
    const Step steps[] = {
        {&identity, Vector3(0.0f, 0.0f, -1.0f), {0, 0, 1, 0}, {0, 0, 1, 0}},
        {&turned, Vector3(0.0f, 0.0f, -1.0f), {1, 0, 0, 0}, {r, 0, r, 0}},
        {&turned, Vector3(0.0f, -1.0f, 0.0f), {0, 1, 0, 0}, {0, r, r, 0}},
        {&identity, Vector3(0.0f, 0.0f, -1.0f), {0, 0, 1, 0}, {0, 0, 1, 0}},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(&step - steps);
        m_context->GetViewMatrix() = *step.view;
        m_context->ClearLights();
        m_context->AddDirLight(0xFFFFFF00, step.direction);
        ASSERT_EQ(DrawTriangle(), 1);
        ExpectUniforms(program, {{"uVPLight0Dir", {step.dir[0], step.dir[1], step.dir[2], step.dir[3]}},
                                 {"uVPLight0Half", {step.half[0], step.half[1], step.half[2], step.half[3]}}});
    }
    m_context->SetLinkedProgram(0, nullptr, nullptr, nullptr);
    glDeleteProgram(program);
}

// A draw that changes nothing but the view, or follows a program whose sent
// values were dropped (made again under its name), still sends what the
// view and the requests give.
TEST_F(GFXDeviceContextGLES2Test, ColoursAndLightsAreSentAgainForANewViewOrAForgottenProgram)
{
    const GLuint program =
        LinkSumOf({{kGLES2UniformLight0Dir, "uVPLight0Dir"}, {kGLES2UniformEmissive, "uVPEmissive"}});
    m_context->SetState(ES2Ctx::kLightingEnable, 1);
    m_context->SetState(ES2Ctx::kDiffuseColor, 0xFFFFFFFF);
    m_context->SetState(ES2Ctx::kEmissionColor, 0xFF0000FF);
    m_context->AddDirLight(0xFFFFFF00, Vector3(0.0f, 0.0f, -1.0f));
    ASSERT_EQ(DrawTriangle(), 1);
    ExpectUniforms(program, {{"uVPLight0Dir", {0, 0, 1, 0}}, {"uVPEmissive", {1, 0, 0, 1}}});
    // A quarter turn about y takes the view's z axis to x.
    Matrix44 turned;
    turned.m[0] = turned.m[10] = 0.0f;
    turned.m[2] = -1.0f;
    turned.m[8] = 1.0f;
    m_context->GetViewMatrix() = turned;
    ASSERT_EQ(DrawTriangle(), 1);
    ExpectUniforms(program, {{"uVPLight0Dir", {1, 0, 0, 0}}, {"uVPEmissive", {1, 0, 0, 1}}});
    glUseProgram(program);
    glUniform4f(glGetUniformLocation(program, "uVPEmissive"), -9.0f, -9.0f, -9.0f, -9.0f);
    GLES2DriverState::ForgetProgram(program);
    ASSERT_EQ(DrawTriangle(), 1);
    ExpectUniforms(program, {{"uVPLight0Dir", {1, 0, 0, 0}}, {"uVPEmissive", {1, 0, 0, 1}}});
    m_context->SetLinkedProgram(0, nullptr, nullptr, nullptr);
    glDeleteProgram(program);
}

// Two contexts that share a program, switched without a reset: the first
// context's colour was left out after the second had sent its own, since no
// request had changed and the program had stayed current.
TEST_F(GFXDeviceContextGLES2Test, ContextsSwitchedWithoutAResetEachSendTheirOwnColours)
{
    ES2Ctx* const first = m_context;
    ES2Ctx second(m_device, kES2Width, kES2Height);
    const GLuint program = LinkSumOf({{kGLES2UniformEmissive, "uVPEmissive"}});
    second.SetLinkedProgram(program, m_vertexLocations, m_fragmentLocations, m_samplers);
    second.SetState(ES2Ctx::kEmissionColor, 0x0000FFFF);
    second.SetVertexStream(ES2Ctx::kStreamPosition, kES2CoveringTriangle, 0, 12, 0, false);
    m_context = &second;
    SetRectangles();
    m_context = first;
    first->SetState(ES2Ctx::kEmissionColor, 0xFF0000FF);
    ASSERT_EQ(DrawTriangle(), 1);
    ExpectUniforms(program, {{"uVPEmissive", {1, 0, 0, 1}}});
    m_context = &second;
    ES2Ctx::MakeCurrent(&second, false);
    ASSERT_EQ(DrawTriangle(), 1);
    ExpectUniforms(program, {{"uVPEmissive", {0, 0, 1, 1}}});
    m_context = first;
    ES2Ctx::MakeCurrent(first, false);
    ASSERT_EQ(DrawTriangle(), 1);
    ExpectUniforms(program, {{"uVPEmissive", {1, 0, 0, 1}}});
    second.SetLinkedProgram(0, nullptr, nullptr, nullptr);
    first->SetLinkedProgram(0, nullptr, nullptr, nullptr);
    glDeleteProgram(program);
}

// A stage's generation rows and texture-matrix rows are sent exactly while
// its words ask for them, whichever way the words came to be so.
TEST_F(GFXDeviceContextGLES2Test, AStageSendsItsRowsWhileItsWordsAskForThem)
{
    const GLuint program = LinkSumOf(
        {{kGLES2UniformTexGen0Row0 + 2, "uVPTexGen2Row0"}, {kGLES2UniformTexMod0Row0 + 2, "uVPTexMod2Row0"}});
    struct Step
    {
        const char* what;
        std::function<void()> apply;
        bool texGen, texMod;
    };
    const auto mode = [&](uint32_t value) { m_context->SetStageState(2, ES2Ctx::kStageTexCoordMode, value); };
    const auto matrixOn = [&](uint32_t on) { m_context->SetStageState(2, ES2Ctx::kStageTextureMatrixEnable, on); };
    const Step steps[] = {
        {"planar coordinates", [&] { mode(ES2Ctx::kTexCoordModePlanar); }, true, false},
        {"matrix on too", [&] { matrixOn(1); }, true, true},
        {"matrix off", [&] { matrixOn(0); }, true, false},
        {"coordinates none", [&] { mode(ES2Ctx::kTexCoordModeNone); }, false, false},
        {"matrix on alone", [&] { matrixOn(1); }, false, true},
        {"matrix off again", [&] { matrixOn(0); }, false, false},
        {"planar coordinates again", [&] { mode(ES2Ctx::kTexCoordModePlanar); }, true, false},
        {"coordinates on, then a reset",
         [&] {
             m_context->SetStageState(2, ES2Ctx::kStageTexCoordMode, ES2Ctx::kTexCoordModeScreen);
             m_context->Reset();
             SetRectangles();
             m_context->SetLinkedProgram(program, m_vertexLocations, m_fragmentLocations, m_samplers);
         },
         false, false},
    };
    float texGen[4] = {-9, -9, -9, -9}, texMod[4] = {-9, -9, -9, -9};
    float step = 1.0f;
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.what);
        // New values each step: a row sent shows them, one not sent the last.
        const float rows[4][4] = {{step, step, step, step}};
        m_context->SetStageTexGenRows(2, rows);
        Matrix44 matrix;
        matrix.m[0] = matrix.m[4] = matrix.m[8] = matrix.m[12] = -step;
        m_context->SetStageTextureMatrix(2, matrix);
        s.apply();
        ASSERT_EQ(DrawTriangle(), 1);
        if (s.texGen)
            std::fill(std::begin(texGen), std::end(texGen), step);
        if (s.texMod)
            std::fill(std::begin(texMod), std::end(texMod), -step);
        ExpectUniforms(program, {{"uVPTexGen2Row0", {texGen[0], texGen[1], texGen[2], texGen[3]}},
                                 {"uVPTexMod2Row0", {texMod[0], texMod[1], texMod[2], texMod[3]}}});
        step += 1.0f;
    }
    m_context->SetLinkedProgram(0, nullptr, nullptr, nullptr);
    glDeleteProgram(program);
}

// A context without a device resets no stage, so its stages keep the words
// they were made with, whose coordinate mode is not "none": they send their
// generation rows though no setter ever asked for them.
TEST_F(GFXDeviceContextGLES2Test, AStageNoResetReachesSendsItsRowsAsMade)
{
    ES2Ctx* const started = m_context;
    ES2Ctx bare(nullptr, kES2Width, kES2Height);
    ES2Ctx::MakeCurrent(&bare, true);
    m_context = &bare;
    SetRectangles();
    const GLuint program = LinkSumOf({{kGLES2UniformTexGen0Row0 + 2, "uVPTexGen2Row0"}});
    const float rows[4][4] = {{3, 3, 3, 3}};
    bare.SetStageTexGenRows(2, rows);
    EXPECT_EQ(DrawTriangle(), 1);
    ExpectUniforms(program, {{"uVPTexGen2Row0", {3, 3, 3, 3}}});
    bare.SetLinkedProgram(0, nullptr, nullptr, nullptr);
    glDeleteProgram(program);
    m_context = started;
    ES2Ctx::MakeCurrent(started, true);
}

// Row vectors: the model moves first, then the view scales; each uniform
// row takes a column of the product, and the inverse gives its rows.
TEST_F(GFXDeviceContextGLES2Test, MatrixRowsAreColumnsOfTheProducts)
{
    GLuint program = LinkSumOf({{kGLES2UniformModelViewProjRow0 + 0, "uVPModelViewProjRow0"},
                                {kGLES2UniformModelViewProjRow0 + 3, "uVPModelViewProjRow3"},
                                {kGLES2UniformModelViewITRow0 + 0, "uVPModelViewITRow0"},
                                {kGLES2UniformModelViewITRow0 + 2, "uVPModelViewITRow2"},
                                {kGLES2UniformModelViewRow0 + 0, "uVPModelViewRow0"},
                                {kGLES2UniformModelViewRow2, "uVPModelViewRow2"}});
    Matrix44& model = m_context->GetModelMatrix();
    model.m[12] = 1.0f, model.m[13] = 2.0f, model.m[14] = 3.0f;
    Matrix44& view = m_context->GetViewMatrix();
    view.m[0] = view.m[5] = view.m[10] = 2.0f;
    // A projection that swaps x and y and carries z into w.
    Matrix44& projection = m_context->GetProjectionMatrix();
    projection.m[0] = 0.0f, projection.m[1] = 1.0f, projection.m[4] = 1.0f, projection.m[5] = 0.0f;
    projection.m[11] = 1.0f, projection.m[15] = 0.0f;
    ASSERT_EQ(DrawTriangle(), 1);
    // MV = rows (2,0,0,0), (0,2,0,0), (0,0,2,0), (2,4,6,1).
    ExpectUniforms(program, {{"uVPModelViewRow0", {2, 0, 0, 2}},
                             {"uVPModelViewRow2", {0, 0, 2, 6}},
                             {"uVPModelViewProjRow0", {0, 2, 0, 4}},
                             {"uVPModelViewProjRow3", {0, 0, 2, 6}},
                             {"uVPModelViewITRow0", {0.5f, 0, 0, 0}},
                             {"uVPModelViewITRow2", {0, 0, 0.5f, 0}}});
    m_context->SetLinkedProgram(0, nullptr, nullptr, nullptr);
    glDeleteProgram(program);

    // Without row 0, row 2 alone still gets its column.
    program = LinkSumOf({{kGLES2UniformModelViewRow2, "uVPModelViewRow2"}});
    ASSERT_EQ(DrawTriangle(), 1);
    ExpectUniforms(program, {{"uVPModelViewRow2", {0, 0, 2, 6}}});
    m_context->SetLinkedProgram(0, nullptr, nullptr, nullptr);
    glDeleteProgram(program);
}

// A draw sends again exactly the matrix rows whose numbers changed since the
// last, whichever of the four they are.
TEST_F(GFXDeviceContextGLES2Test, OnlyTheMatrixRowsThatChangedAreSentAgain)
{
    const GLuint program = LinkSumOf({{kGLES2UniformModelViewProjRow0 + 0, "uVPModelViewProjRow0"},
                                      {kGLES2UniformModelViewProjRow0 + 1, "uVPModelViewProjRow1"},
                                      {kGLES2UniformModelViewProjRow0 + 2, "uVPModelViewProjRow2"},
                                      {kGLES2UniformModelViewProjRow0 + 3, "uVPModelViewProjRow3"}});
    m_context->KeepVertexArrays();
    ASSERT_EQ(DrawTriangle(), 1);
    // With the identity view and projection, element k of the model's
    // column j is element k of row j.
    const struct
    {
        const char* change;
        uint32_t element;
        float value;
        uint64_t rowsSent;
    } cases[] = {{"nothing", 0, 1.0f, 0},        {"x translation", 12, 3.0f, 1}, {"y scale", 5, 2.0f, 1},
                 {"the same y scale", 5, 2.0f, 0}, {"w of z", 11, 0.5f, 1},       {"back to 1", 0, 1.0f, 0},
                 {"z translation", 14, -4.0f, 1}};
    Matrix44& model = m_context->GetModelMatrix();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.change);
        model.m[c.element] = c.value;
        const uint64_t before = g_glesCallCount;
        ASSERT_EQ(DrawTriangle(), 1);
        EXPECT_EQ(g_glesCallCount - before, c.rowsSent + 1) << "the rows and the draw call";
        const float* m = model.m;
        ExpectUniforms(program, {{"uVPModelViewProjRow0", {m[0], m[4], m[8], m[12]}},
                                 {"uVPModelViewProjRow1", {m[1], m[5], m[9], m[13]}},
                                 {"uVPModelViewProjRow2", {m[2], m[6], m[10], m[14]}},
                                 {"uVPModelViewProjRow3", {m[3], m[7], m[11], m[15]}}});
    }
    m_context->SetLinkedProgram(0, nullptr, nullptr, nullptr);
    glDeleteProgram(program);
}

// Objects that only move share the inverse's rows as numbers, but the
// inversion's rounding gives their zeros either sign; the shader cannot tell
// the two zeros apart, so a row that differs only there is not sent again.
TEST_F(GFXDeviceContextGLES2Test, InverseRowsDifferingOnlyInTheSignOfAZeroAreNotSentAgain)
{
    GLuint program = LinkSumOf({{kGLES2UniformModelViewITRow0 + 0, "uVPModelViewITRow0"},
                                {kGLES2UniformModelViewITRow0 + 1, "uVPModelViewITRow1"},
                                {kGLES2UniformModelViewITRow0 + 2, "uVPModelViewITRow2"}});
    m_context->KeepVertexArrays();
    // A camera pitched down and set back, as a view over a grid of boxes.
    Matrix44& view = m_context->GetViewMatrix();
    const float c = 0.894427f, s = 0.447214f;
    view.m[5] = c, view.m[6] = s, view.m[9] = -s, view.m[10] = c, view.m[13] = -3.0f, view.m[14] = -20.0f;
    auto inverseRows = [&view](float x, float z, float (&rows)[12]) {
        Matrix44 modelView;
        modelView.m[12] = x, modelView.m[14] = z;
        Matrix44::Multiply(modelView, view, modelView);
        Matrix44::Invert(modelView);
        std::memcpy(rows, modelView.m, sizeof(rows));
    };
    // Two places whose rows are equal numbers with different bits.
    float first[2] = {}, second[2] = {};
    bool found = false;
    for (int i = 0; i < 64 && !found; ++i)
    {
        for (int j = i + 1; j < 64 && !found; ++j)
        {
            float a[12], b[12];
            inverseRows(float(i % 8 - 4), float(i / 8 - 4), a);
            inverseRows(float(j % 8 - 4), float(j / 8 - 4), b);
            found = std::equal(a, a + 12, b) && std::memcmp(a, b, sizeof(a)) != 0;
            first[0] = float(i % 8 - 4), first[1] = float(i / 8 - 4);
            second[0] = float(j % 8 - 4), second[1] = float(j / 8 - 4);
        }
    }
    ASSERT_TRUE(found) << "no two places of the grid differ in the sign of a zero alone";
    Matrix44& model = m_context->GetModelMatrix();
    model.m[12] = first[0], model.m[14] = first[1];
    ASSERT_EQ(DrawTriangle(), 1);
    model.m[12] = second[0], model.m[14] = second[1];
    const uint64_t before = g_glesCallCount;
    ASSERT_EQ(DrawTriangle(), 1);
    EXPECT_EQ(g_glesCallCount - before, 1u) << "the draw call alone";
    float rows[12];
    inverseRows(second[0], second[1], rows);
    ExpectUniforms(program, {{"uVPModelViewITRow0", {rows[0], rows[1], rows[2], rows[3]}},
                             {"uVPModelViewITRow1", {rows[4], rows[5], rows[6], rows[7]}},
                             {"uVPModelViewITRow2", {rows[8], rows[9], rows[10], rows[11]}}});
    m_context->SetLinkedProgram(0, nullptr, nullptr, nullptr);
    glDeleteProgram(program);
}

// The inverse's rows are Matrix44::InvertFrom's, bit for bit but the sign of
// a zero, whichever way it inverts: the adjugate, elimination where the
// adjugate's det is not trusted, or the model-view itself where it is
// singular.
TEST_F(GFXDeviceContextGLES2Test, InverseRowsAreThoseOfInvertFromWhicheverWayItInverts)
{
    GLuint program = LinkSumOf({{kGLES2UniformModelViewITRow0 + 0, "uVPModelViewITRow0"},
                                {kGLES2UniformModelViewITRow0 + 1, "uVPModelViewITRow1"},
                                {kGLES2UniformModelViewITRow0 + 2, "uVPModelViewITRow2"}});
    Matrix44& view = m_context->GetViewMatrix();
    const float c = 0.894427f, s = 0.447214f;
    view.m[5] = c, view.m[6] = s, view.m[9] = -s, view.m[10] = c, view.m[13] = -3.0f, view.m[14] = -20.0f;
    // Each model's rows; whether the adjugate inverts it, and whether it
    // is invertible at all.
    struct Case
    {
        const char* name;
        float rows[16];
        bool adjugate;
        bool invertible;
    };
    const Case cases[] = {
        {"turned, scaled and moved",
         {0.0f, 0.0f, -2.0f, 0.0f, 0.0f, 3.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 7.0f, -1.0f, 4.0f, 1.0f},
         true,
         true},
        {"nearly singular",
         {1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.00001f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 2.0f, 0.0f, 5.0f, 1.0f},
         false,
         true},
        {"flat", {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 2.0f, 3.0f, 1.0f},
         false,
         false},
    };
    Matrix44& model = m_context->GetModelMatrix();
    for (const Case& k : cases)
    {
        std::memcpy(model.m, k.rows, sizeof(model.m));
        ASSERT_EQ(DrawTriangle(), 1) << k.name;
        Matrix44 modelView, inverse;
        Matrix44::Multiply(modelView, view, model);
        const FloatLanes rows[4] = {LoadLanes(modelView.m), LoadLanes(modelView.m + 4), LoadLanes(modelView.m + 8),
                                    LoadLanes(modelView.m + 12)};
        FloatLanes adjugate[4];
        EXPECT_EQ(Matrix44Lanes::InvertRows(rows, adjugate), k.adjugate) << k.name;
        EXPECT_EQ(Matrix44::InvertFrom(inverse, modelView), k.invertible) << k.name;
        for (int row = 0; row < 3; ++row)
        {
            const std::string name = "uVPModelViewITRow" + std::to_string(row);
            float value[4] = {};
            glGetUniformfv(program, glGetUniformLocation(program, name.c_str()), value);
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(value[i], inverse.m[4 * row + i]) << k.name << ", " << name << "[" << i << "]";
        }
    }
    m_context->SetLinkedProgram(0, nullptr, nullptr, nullptr);
    glDeleteProgram(program);
}

// GL keeps a program's uniforms while others are current, so a pass that
// goes back to a program sends only what changed since it last drew; but
// nothing is trusted for a program made again under a forgotten name, after
// a reset, or for one that takes over the record of a program used long ago.
TEST_F(GFXDeviceContextGLES2Test, EachProgramKeepsTheUniformsSentToIt)
{
    struct Program
    {
        GLuint name;
        std::vector<int32_t> vertex;
    };
    // Long enough for the fragment uniforms' table and the samplers'.
    const std::vector<int32_t> noLocations(GFXDevice::kLinkedFragmentUniforms, -1);
    auto link = [&]() {
        const GLuint name = LinkSumOf({{kGLES2UniformEmissive, "uVPEmissive"}});
        return Program{name, std::vector<int32_t>(std::begin(m_vertexLocations), std::end(m_vertexLocations))};
    };
    // The GL calls of a draw with p and the emission colour given.
    auto draw = [&](const Program& p, GFXColor emission) {
        m_context->SetLinkedProgram(p.name, p.vertex.data(), noLocations.data(), noLocations.data());
        m_context->SetState(ES2Ctx::kEmissionColor, emission);
        const uint64_t before = g_glesCallCount;
        EXPECT_EQ(DrawTriangle(), 1);
        return g_glesCallCount - before;
    };
    auto behindTheBack = [](const Program& p, const Program& current) {
        glUseProgram(p.name);
        glUniform4f(p.vertex[kGLES2UniformEmissive], -9.0f, -9.0f, -9.0f, -9.0f);
        glUseProgram(current.name);
    };
    const GFXColor red = 0xFF0000FF, blue = 0x0000FFFF;
    const Program a = link(), b = link();
    draw(a, red);
    draw(b, blue);
    const uint64_t kept = draw(a, red);
    draw(b, blue);
    EXPECT_EQ(draw(a, blue), kept + 1) << "a changed value is sent, an unchanged one is not";
    ExpectUniforms(a.name, {{"uVPEmissive", {0, 0, 1, 1}}});
    ExpectUniforms(b.name, {{"uVPEmissive", {0, 0, 1, 1}}});

    // Made again under its name: its uniforms are what GL starts it with.
    draw(b, blue);
    GLES2DriverState::ForgetProgram(a.name);
    behindTheBack(a, b);
    draw(a, blue);
    ExpectUniforms(a.name, {{"uVPEmissive", {0, 0, 1, 1}}});

    // A reset falls where other GL may have drawn.
    draw(b, blue);
    behindTheBack(a, b);
    m_context->Reset();
    SetRectangles();
    draw(a, blue);
    ExpectUniforms(a.name, {{"uVPEmissive", {0, 0, 1, 1}}});

    // More programs than are remembered, each new one starting at -9: a
    // record given up for one keeps nothing of its last program.
    std::vector<Program> more;
    for (int i = 0; i < 40; ++i)
    {
        more.push_back(link());
        draw(more.back(), blue);
    }
    for (const Program& p : more)
        ExpectUniforms(p.name, {{"uVPEmissive", {0, 0, 1, 1}}});
    draw(a, red);
    ExpectUniforms(a.name, {{"uVPEmissive", {1, 0, 0, 1}}});
    m_context->SetLinkedProgram(0, nullptr, nullptr, nullptr);
    for (const Program& p : more)
        glDeleteProgram(p.name);
    glDeleteProgram(a.name);
    glDeleteProgram(b.name);
}

TEST(GFXDeviceScreenTest, PixelsPerInchFollowTheScaleAndTheMachine)
{
    const struct
    {
        float scale;
        const char* machine;
        uint32_t ppi;
    } cases[] = {{2.0f, "iPhone5,2", 326}, {1.0f, "iPad2,5", 163}, {1.0f, "iPad2,7", 163},
                 {2.0f, "iPad3,4", 264},   {1.0f, "iPad2,1", 132}, {2.0f, nullptr, 320},
                 {1.0f, "x86_64", 163}};
    for (const auto& c : cases)
        EXPECT_EQ(GFXDevice::ComputeScreenPPI(c.scale, c.machine), c.ppi) << (c.machine ? c.machine : "unknown");
}

} // namespace
