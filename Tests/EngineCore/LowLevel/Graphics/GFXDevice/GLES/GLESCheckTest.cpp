#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESCheck.h"

#include "GLESFixture.h"

#include <string>

using namespace Orrery::EngineCore;

namespace {
class GLESCheckTest : public GLESFixture::Test
{
protected:
    void TearDown() override
    {
        GLESWindow::Destroy(m_window);
        GLESFixture::Test::TearDown();
    }

    GLESWindow* m_window = nullptr;
};

void BindWithAWrongTarget() { LUMO_GL_CALL(glBindTexture(0x1234, 0)); }
} // namespace

// Debug builds log the error with the call and its site and clear it; release
// builds make the bare call and leave the error to whoever reads it.
TEST_F(GLESCheckTest, AFailedCallIsLoggedWithItsSiteOnlyWhenChecksAreOn)
{
    m_window = GLESWindow::Create(2, 8, 8);
    ASSERT_NE(m_window, nullptr);
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i)
    {
    }
    LogCapture::Lines().clear();
    BindWithAWrongTarget();
    const std::string prefix = "OpenGL ES error 0x0500 (GL_INVALID_ENUM) after glBindTexture(0x1234, 0) at ";
    int logged = 0;
    for (const LogCapture::Line& line : LogCapture::Lines())
    {
        if (line.kind == 'E' && line.category == kLogCategoryRendering && line.text.rfind(prefix, 0) == 0)
        {
            ++logged;
            EXPECT_NE(line.text.find("GLESCheckTest.cpp:"), std::string::npos) << line.text;
        }
    }
    if (LUMO_DEBUG_CHECKS_ENABLED)
    {
        EXPECT_EQ(logged, 1);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    else
    {
        EXPECT_EQ(logged, 0);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
    }

    // A call that succeeds logs nothing in either build.
    LogCapture::Lines().clear();
    LUMO_GL_CALL(glBindTexture(GL_TEXTURE_2D, 0));
    EXPECT_TRUE(LogCapture::Lines().empty());
}
