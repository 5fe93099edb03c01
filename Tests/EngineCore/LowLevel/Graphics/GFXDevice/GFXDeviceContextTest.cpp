#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESCheck.h"
#include "GLESFixture.h"

#include <GLES/gl.h>
#include <GLES2/gl2.h>

#include <gtest/gtest.h>

#include <string>

using namespace Orrery::EngineCore;

namespace {

typedef GFXDeviceContext Ctx;

const uint16_t kWidth = 16;
const uint16_t kHeight = 8;

struct ContextCase
{
    uint32_t api;
    bool stencil;
};

// A started device and a current context over a surface of each case.
class GFXDeviceContextTest : public ::testing::TestWithParam<ContextCase>
{
protected:
    void SetUp() override
    {
        m_surface = new GLESFixture::Surface(GetParam().api, kWidth, kHeight, GetParam().stencil);
        if (!m_surface->IsValid())
            GTEST_SKIP() << "no OpenGL ES " << GetParam().api << " context on this machine";
        m_device = Memory::New<GFXDevice>(kMemCategoryNone);
        m_device->SetDriverType(m_device->ChooseDriverType(0));
        ASSERT_TRUE(m_device->LogDriverInfos());
        Ctx::SetDriverType(m_device->GetDriverType());
        m_context = new Ctx(m_device, kWidth, kHeight);
        SetRectangles();
    }
    void TearDown() override
    {
        if (m_context)
            Ctx::MakeCurrent(nullptr, false);
        Ctx::SetDriverType(0);
        delete m_context;
        Memory::Delete(m_device);
        delete m_surface;
    }
    bool IsES2() const { return GetParam().api == 2; }

    void SetRectangles()
    {
        m_context->SetState(Ctx::kViewportWidth, kWidth);
        m_context->SetState(Ctx::kViewportHeight, kHeight);
        m_context->SetState(Ctx::kScissorWidth, kWidth);
        m_context->SetState(Ctx::kScissorHeight, kHeight);
    }
    static GLint Integer(GLenum name)
    {
        GLint value = 0;
        glGetIntegerv(name, &value);
        return value;
    }
    static std::string ColorMask()
    {
        GLboolean mask[4] = {};
        glGetBooleanv(GL_COLOR_WRITEMASK, mask);
        return std::to_string(mask[0]) + std::to_string(mask[1]) + std::to_string(mask[2]) + std::to_string(mask[3]);
    }
    // The states of the reset block as the driver holds them.
    void ExpectResetStates(const char* when)
    {
        SCOPED_TRACE(when);
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
        EXPECT_EQ(Integer(IsES2() ? GL_BLEND_SRC_RGB : GL_BLEND_SRC), GL_SRC_ALPHA);
        EXPECT_EQ(Integer(IsES2() ? GL_BLEND_DST_RGB : GL_BLEND_DST), GL_ONE_MINUS_SRC_ALPHA);
        EXPECT_EQ(ColorMask(), "1111");
        EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
        EXPECT_EQ(Integer(GL_CULL_FACE_MODE), GL_BACK);
        EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
        EXPECT_EQ(Integer(GL_DEPTH_FUNC), GL_LEQUAL);
        EXPECT_EQ(Integer(GL_DEPTH_WRITEMASK), GL_FALSE);
        EXPECT_FALSE(glIsEnabled(GL_POLYGON_OFFSET_FILL));
        if (GetParam().stencil || !IsES2())
        {
            EXPECT_EQ(Integer(GL_STENCIL_FUNC), GL_ALWAYS);
            EXPECT_EQ(Integer(GL_STENCIL_FAIL), GL_KEEP);
        }
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[2], kWidth);
        if (!IsES2())
        {
            EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
            EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
            EXPECT_EQ(Integer(GL_SHADE_MODEL), GL_FLAT);
        }
    }
    // The opposite of every reset value, straight to the driver.
    void ScrambleDriver()
    {
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ZERO);
        glColorMask(GL_FALSE, GL_TRUE, GL_FALSE, GL_TRUE);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_GREATER);
        glDepthMask(GL_TRUE);
        glEnable(GL_POLYGON_OFFSET_FILL);
        glStencilFunc(GL_NEVER, 1, 1);
        glStencilOp(GL_ZERO, GL_ZERO, GL_ZERO);
        glViewport(0, 0, 1, 1);
        if (!IsES2())
        {
            glEnable(GL_ALPHA_TEST);
            glEnable(GL_LIGHTING);
            glShadeModel(GL_SMOOTH);
        }
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    GLESFixture::Surface* m_surface = nullptr;
    GFXDevice* m_device = nullptr;
    Ctx* m_context = nullptr;
};

TEST_P(GFXDeviceContextTest, ApplyAfterResetSendsEveryState)
{
    EXPECT_EQ(Ctx::MakeCurrent(m_context, true), 1);
    EXPECT_EQ(Ctx::GetCurrent(), m_context);
    for (const char* round : {"first apply", "same values again"})
    {
        ScrambleDriver();
        m_context->Reset();
        SetRectangles();
        EXPECT_EQ(m_context->GetDirtyMaskA(), 0xFFFFFFFFu);
        EXPECT_EQ(m_context->ApplyStates(), 1);
        ExpectResetStates(round);
        EXPECT_EQ(m_context->GetDirtyMaskA(), 0u);
        EXPECT_EQ(m_context->GetDirtyMaskB(), 0u);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_P(GFXDeviceContextTest, OnlyChangesFromTheAppliedValueAreDirty)
{
    m_context->ApplyStates();
    m_context->SetState(Ctx::kBlendEnable, 0);
    EXPECT_EQ(m_context->GetDirtyMaskA() & 0x1, 0u) << "the applied value";
    m_context->SetState(Ctx::kBlendEnable, 1);
    EXPECT_EQ(m_context->GetDirtyMaskA() & 0x1, 0x1u);
    m_context->SetState(Ctx::kBlendEnable, 0);
    EXPECT_EQ(m_context->GetDirtyMaskA() & 0x1, 0x1u) << "a set bit stays set";
    m_context->SetState(Ctx::kScissorX, 2);
    EXPECT_EQ(m_context->GetDirtyMaskB(), 0x20000u);
    m_context->SetState(Ctx::kDepthTestEnable, 1);
    m_context->ApplyStates();
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

TEST_P(GFXDeviceContextTest, RedOnlyClearMasksUntilTheNextApply)
{
    m_context->ApplyStates();
    EXPECT_EQ(m_context->Clear(true, true, false, 0xFF0000FF, true, false, false, false), 1);
    EXPECT_EQ(ColorMask(), "1000");
    EXPECT_EQ(Integer(GL_DEPTH_WRITEMASK), GL_TRUE);
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    m_context->ApplyStates();
    EXPECT_EQ(ColorMask(), "1111") << "the requested mask is restored";
    EXPECT_EQ(Integer(GL_DEPTH_WRITEMASK), GL_FALSE);
    GLubyte pixel[4] = {};
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[0], 255);
}

TEST_P(GFXDeviceContextTest, ScenesDoNotNest)
{
    EXPECT_FALSE(m_context->EndScene());
    EXPECT_TRUE(m_context->BeginScene());
    EXPECT_FALSE(m_context->BeginScene());
    EXPECT_TRUE(m_context->EndScene());
    EXPECT_FALSE(m_context->EndScene());
}

TEST_P(GFXDeviceContextTest, StencilStateReachesOnlySurfacesWithStencilOnES2)
{
    m_context->SetState(Ctx::kStencilTestEnable, 1);
    m_context->SetState(Ctx::kStencilFunction, Ctx::kCompareEqual);
    m_context->SetState(Ctx::kStencilFailOperation, Ctx::kStencilReplace);
    m_context->ApplyStates();
    const bool sent = GetParam().stencil || !IsES2();
    EXPECT_EQ(glIsEnabled(GL_STENCIL_TEST) != 0, sent);
    EXPECT_EQ(Integer(GL_STENCIL_FUNC), sent ? GL_EQUAL : GL_ALWAYS);
    EXPECT_EQ(Integer(GL_STENCIL_FAIL), sent ? GL_REPLACE : GL_KEEP);
}

TEST_P(GFXDeviceContextTest, OtherDriverTypesDoNothing)
{
    // A pbuffer starts undefined: paint it blue by hand.
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    m_context->SetState(Ctx::kBlendEnable, 1);
    const uint64_t calls = g_glesCallCount;
    for (uint8_t type : {uint8_t(0), uint8_t(12)})
    {
        Ctx::SetDriverType(type);
        EXPECT_EQ(m_context->ApplyStates(), 0);
        EXPECT_EQ(m_context->Clear(true, false, false, 0xFFFFFFFF, true, true, true, true), 0);
        EXPECT_FALSE(m_context->BeginScene());
        EXPECT_EQ(Ctx::MakeCurrent(m_context, true), 0);
        EXPECT_EQ(m_context->Flush(true), 0);
    }
    EXPECT_EQ(g_glesCallCount, calls) << "no driver call";
    EXPECT_FALSE(glIsEnabled(GL_BLEND)) << "nothing reached the driver";
    EXPECT_NE(m_context->GetDirtyMaskA(), 0u);
    GLubyte pixel[4] = {1, 1, 1, 1};
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[0], 0) << "no clear";
    EXPECT_EQ(pixel[2], 255) << "no clear";
}

// Lights are fixed-function state: ES 1.1 surfaces only.
class GFXDeviceContextGLESTest : public GFXDeviceContextTest
{
};

TEST_P(GFXDeviceContextGLESTest, FixedFunctionLightsTakeTheRequestedDiffuse)
{
    glEnable(GL_LIGHT5);
    m_context->SetState(Ctx::kLightingEnable, 1);
    m_context->SetState(Ctx::kDiffuseColor, MakeGFXColor(255, 128, 0, 255));
    ASSERT_TRUE(m_context->AddDirLight(MakeGFXColor(255, 255, 255, 255), Vector3(0.0f, 0.0f, 1.0f)));
    ASSERT_TRUE(m_context->AddPntLight(MakeGFXColor(51, 255, 255, 255), Vector3(1.0f, 2.0f, 3.0f), 0.5f));
    m_context->ApplyStates();
    const struct
    {
        GLenum light;
        float r, g, b, w, attenuation;
    } lights[] = {{GL_LIGHT0, 1.0f, 128 / 255.0f, 0.0f, 0.0f, 0.0f},
                  {GL_LIGHT1, 51 / 255.0f, 128 / 255.0f, 0.0f, 1.0f, 0.5f}};
    for (const auto& l : lights)
    {
        EXPECT_TRUE(glIsEnabled(l.light));
        GLfloat diffuse[4], position[4], linear = -1.0f;
        glGetLightfv(l.light, GL_DIFFUSE, diffuse);
        glGetLightfv(l.light, GL_POSITION, position);
        glGetLightfv(l.light, GL_LINEAR_ATTENUATION, &linear);
        EXPECT_NEAR(diffuse[0], l.r, 1.0f / 255);
        EXPECT_NEAR(diffuse[1], l.g, 1.0f / 255);
        EXPECT_NEAR(diffuse[2], l.b, 1.0f / 255);
        EXPECT_EQ(diffuse[3], 0.0f);
        EXPECT_EQ(position[3], l.w);
        EXPECT_FLOAT_EQ(linear, l.attenuation);
    }
    for (GLenum light = GL_LIGHT2; light <= GL_LIGHT7; ++light)
        EXPECT_FALSE(glIsEnabled(light)) << "light " << light - GL_LIGHT0 << " past the list";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

INSTANTIATE_TEST_SUITE_P(Surfaces, GFXDeviceContextTest,
                         ::testing::Values(ContextCase{1, true}, ContextCase{2, true}, ContextCase{1, false},
                                           ContextCase{2, false}),
                         [](const ::testing::TestParamInfo<ContextCase>& info) {
                             return std::string(info.param.api == 2 ? "GLES2" : "GLES") +
                                    (info.param.stencil ? "" : "NoStencil");
                         });

INSTANTIATE_TEST_SUITE_P(Surfaces, GFXDeviceContextGLESTest,
                         ::testing::Values(ContextCase{1, true}, ContextCase{1, false}),
                         [](const ::testing::TestParamInfo<ContextCase>& info) {
                             return std::string(info.param.stencil ? "GLES" : "GLESNoStencil");
                         });

} // namespace
