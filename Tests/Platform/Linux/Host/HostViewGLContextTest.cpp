/*
 * Checks that a window the engine creates takes over the GL context the shell's view has made
 * current. For API versions 1 and 2 in turn, a view context is made current, a window is created
 * on it, and a second context is put in between to see the window bring the first one back. The
 * view stays the owner: its context and framebuffer outlive the window and are released last.
 */
#include "HeadlessShellGLTest.h"
#include "Platform/Linux/Host/Display/HostEAGLContext.h"
#include "Platform/Linux/Host/Display/HostGLContext.h"
#include "Platform/Linux/Host/Process/HostShellConfig.h"
#include "Platform/Linux/Host/Display/HostViewGLContext.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESWindow.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

using Orrery::EngineCore::GLESWindow;
using namespace Orrery::Platform;

namespace {

class HostViewGLContextTest : public HeadlessShellGLTest
{
protected:
    void SetUp() override
    {
        HeadlessShellGLTest::SetUp();
        // The base SetUp may skip the test; nothing is installed then.
        if (!IsSkipped())
            HostViewGLContext::Install();
    }

    void TearDown() override
    {
        HostViewGLContext::Uninstall();
        HeadlessShellGLTest::TearDown();
    }

    static GLint BoundFramebuffer()
    {
        // Starts at -1, which is no framebuffer name, so a query that writes nothing cannot pass
        // for a binding.
        GLint binding = -1;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &binding);
        return binding;
    }
};

TEST_F(HostViewGLContextTest, TheEngineWindowIsTheCurrentViewContextAndKeepsTheViewsFramebuffer)
{
    for (uint32_t api : {1u, 2u})
    {
        HostEAGLContext* view = HostEAGLContext::Create(api);
        HostEAGLContext* other = HostEAGLContext::Create(api);
        ASSERT_NE(view, nullptr) << api;
        ASSERT_NE(other, nullptr) << api;
        EXPECT_EQ(GLESWindow::Create(api, 8, 6), nullptr) << "no view context is current";

        ASSERT_TRUE(HostEAGLContext::SetCurrent(view));
        EXPECT_EQ(GLESWindow::Create(api == 1 ? 2 : 1, 8, 6), nullptr) << "the view's context is of another version";
        // Bound before the window exists, so the later check shows that neither creating the
        // window nor switching contexts lost it.
        const uint32_t framebuffer = view->GenFramebuffer();
        view->BindFramebuffer(framebuffer);
        GLESWindow* window = GLESWindow::Create(api, 8, 6);
        ASSERT_NE(window, nullptr) << api;
        EXPECT_EQ(HostEAGLContext::GetCurrent(), view);
        EXPECT_EQ(HostGLContext::GetScreenWidth(), 8u);
        EXPECT_EQ(HostGLContext::GetScreenHeight(), 6u);

        // Another context in between: the engine's window brings the view's
        // back with the framebuffer the view bound.
        ASSERT_TRUE(HostEAGLContext::SetCurrent(other));
        EXPECT_TRUE(window->MakeCurrent());
        EXPECT_EQ(HostEAGLContext::GetCurrent(), view);
        EXPECT_EQ(BoundFramebuffer(), static_cast<GLint>(framebuffer)) << api;

        // The view keeps its context, current, when the engine lets go.
        GLESWindow::Destroy(window);
        EXPECT_EQ(HostEAGLContext::GetCurrent(), view);
        // Needs the view's context current, which the line above has just shown.
        view->DeleteFramebuffer(framebuffer);
        HostEAGLContext::Destroy(other);
        HostEAGLContext::Destroy(view);
    }
}

} // namespace
