/*
 * Runs the OpenGL ES 2.0 side of the graphics device and checks what it returns, logs and stores.
 * One test swaps in a surface provider whose contexts never become current; the others open a
 * small GLESFixture::Surface and skip when the machine offers no ES 2.0 context. The start-up and
 * texture tests build their own device, let it choose a driver from the current context and run
 * LogDriverInfos before they read its capabilities. Expected values come from direct GL queries on
 * that same context, so the surface has to outlive the checks.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESSurfaceProvider.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "GLESFixture.h"
#include "LogCapture.h"

#include <GLES2/gl2.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// Makes surfaces whose context can never be made current, and says so as
// the host does.
class UnbindableSurfaces : public GLESSurfaceProvider
{
public:
    bool IsAvailable() override { return true; }
    void* CreateSurface(uint32_t, uint16_t, uint16_t, bool) override
    {
        // Calling the failing MakeCurrent from here puts its warning in the log while the surface
        // is being made. The address returned is non-null, so creation itself counts as a success
        // and only the binding fails.
        MakeCurrent(&m_surface);
        return &m_surface;
    }
    bool MakeCurrent(void*) override
    {
        Log::Warning(kLogCategoryRendering, "eglMakeCurrent failed");
        return false;
    }
    // Nothing to free: the surface handed out is the address of a member and lives as long as the
    // provider.
    void DestroySurface(void*) override {}

private:
    int m_surface = 0;
};

class GFXDeviceGLES2WindowTest : public GLESFixture::Test
{
protected:
    // An ASSERT leaves the test body early, so the log capture and the static driver type are
    // reset here, where they cannot leak into the next test, and before the base fixture takes its
    // own state down.
    void TearDown() override
    {
        LogCapture::Uninstall();
        GFXDeviceContext::SetDriverType(0);
        GLESFixture::Test::TearDown();
    }
};

TEST_F(GFXDeviceGLES2WindowTest, AContextThatCannotBeMadeCurrentStillGivesTheWindow)
{
    UnbindableSurfaces provider;
    GLESSurfaceProvider::Install(&provider);
    GFXDevice* device = m_kernel->GetGFXDevice();
    device->SetDriverType(GFXDevice::kDriverTypeGLES2);
    // Installed after the driver type is set, so that the captured messages start with the
    // window's creation.
    LogCapture::Install();
    GFXRenderTarget* window = device->CreateWindow_GLES2(0, 0, 32, 16, 0, 1);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(GFXDeviceContext::GetDriverType(), GFXDevice::kDriverTypeGLES2);
    // Fatal check, because the next lines call through this pointer.
    ASSERT_NE(window->GetWindowContext(), nullptr);
    EXPECT_EQ(window->GetWindowContext()->GetSurfaceWidth(), 32);
    EXPECT_TRUE(LogCapture::LoggedIn('W', kLogCategoryRendering, "eglMakeCurrent failed"));
    EXPECT_EQ(LogCapture::Messages().back(), "Window created : 32x16");
    // The context is reached through the window, so it is forgotten before the window's reference
    // is given up.
    GFXDeviceContext::Forget(window->GetWindowContext());
    window->Release();
    // The provider is a local of this test; the installed pointer is withdrawn before it goes out
    // of scope.
    GLESSurfaceProvider::Install(nullptr);
}

// Names are matched whole against the context's own list.
TEST(GFXDeviceExtensionTest, ANameInsideALongerOneIsNotSupported)
{
    GLESFixture::Surface surface(2, 4, 4);
    if (!surface.IsValid())
        GTEST_SKIP() << "no OpenGL ES 2 context on this machine";
    // GL returns the extensions as one string separated by spaces, which the stream extraction
    // splits into whole names.
    std::istringstream names(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)));
    std::vector<std::string> listed;
    for (std::string name; names >> name;)
        listed.push_back(name);
    // An empty list would let the loop below pass without checking a name.
    ASSERT_FALSE(listed.empty());
    auto isListed = [&](const std::string& name) {
        return std::find(listed.begin(), listed.end(), name) != listed.end();
    };
    uint32_t checkedParts = 0;
    for (const std::string& name : listed)
    {
        EXPECT_TRUE(GFXDevice::IsExtensionSupported_GLES2(name.c_str())) << name;
        // "GL_OES_depth_texture" must not be found in "GL_OES_depth_texture_cube_map" alone.
        const std::string head = name.substr(0, name.size() - 1), tail = name.substr(1);
        // Each name is tried without its last and without its first character: "GL_ABC" gives
        // "GL_AB" and "L_ABC". A plain substring search would find both, at the start and at the
        // end of a longer name.
        for (const std::string& part : {head, tail})
        {
            // A shortened name can itself be a listed extension, and then the right answer is
            // true, so it is left out.
            if (isListed(part))
                continue;
            EXPECT_FALSE(GFXDevice::IsExtensionSupported_GLES2(part.c_str())) << part;
            ++checkedParts;
        }
    }
    // Proves that at least one shortened name really went through the negative check.
    EXPECT_GT(checkedParts, 0u);
    // An empty name is a substring of any text, so it needs its own refusal, as does a null
    // pointer.
    EXPECT_FALSE(GFXDevice::IsExtensionSupported_GLES2(""));
    EXPECT_FALSE(GFXDevice::IsExtensionSupported_GLES2(nullptr));
}

GLint ES2Integer(GLenum name)
{
    // A query that GL refuses leaves the variable as it was, so it starts at 0 rather than at an
    // undefined value.
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

std::string ES2String(GLenum name)
{
    const GLubyte* text = glGetString(name);
    // glGetString returns null on an error, and a std::string must not be built from null.
    return text ? reinterpret_cast<const char*>(text) : "";
}

// The format must hold exactly one conversion for a double. snprintf cuts the text to fit the 128
// bytes and still terminates it.
std::string ES2Format(const char* format, double value)
{
    char line[128];
    std::snprintf(line, sizeof(line), format, value);
    return line;
}

// Every line of the ES 2.0 start-up, in order, from Mesa's own answers.
TEST(GFXDeviceDriverInfoTest, TheES2StartUpLogsItsLinesInOrder)
{
    GLESFixture::Surface surface(2, 4, 4);
    if (!surface.IsValid())
        GTEST_SKIP() << "no OpenGL ES 2 context on this machine";
    GFXDevice* device = Memory::New<GFXDevice>(kMemCategoryNone);
    // ChooseDriverType looks at the context that is current, so the surface above has to exist
    // first.
    device->SetDriverType(device->ChooseDriverType(0));
    ASSERT_EQ(device->GetDriverType(), GFXDevice::kDriverTypeGLES2);
    LogCapture::Install();
    ASSERT_TRUE(device->LogDriverInfos());
    // Capture ends before the test's own queries; the lines already taken stay readable for the
    // comparisons below.
    LogCapture::Uninstall();
    const std::string sep = "--------------------------------------------";
    GLfloat point[2] = {}, line[2] = {};
    glGetFloatv(GL_ALIASED_POINT_SIZE_RANGE, point);
    glGetFloatv(GL_ALIASED_LINE_WIDTH_RANGE, line);
    // The device is expected to report at most 8 units: a driver that answers 16 gives 8, one that
    // answers 4 gives 4.
    const int units = std::min(ES2Integer(GL_MAX_TEXTURE_IMAGE_UNITS), 8);
    // The renderer and version texts are expected cut to 63 characters, the vendor and language
    // texts whole. The point size is the upper end of its range with the fraction dropped, so
    // 255.9 would be logged as 255, while both line widths keep two decimals.
    std::vector<std::string> expected = {
        "Surface R bits : 8", "Surface G bits : 8", "Surface B bits : 8", "Surface A bits : 8",
        "Surface Z bits : 24", "Surface S bits : 8", sep,
        "GPU Vendor : " + ES2String(GL_VENDOR), "GPU Device : " + ES2String(GL_RENDERER).substr(0, 63),
        "GPU Driver : " + ES2String(GL_VERSION).substr(0, 63),
        "GPU Language : " + ES2String(GL_SHADING_LANGUAGE_VERSION), sep,
        "GPU Max Texture Units............... : " + std::to_string(units),
        "GPU Max Texture Size................ : " + std::to_string(ES2Integer(GL_MAX_TEXTURE_SIZE)),
        "GPU Max Texture Anisotropy.......... : " + std::to_string(device->GetCapabilities().maxAnisotropy),
        "GPU Max Point Size.................. : " + std::to_string(static_cast<uint32_t>(point[1])),
        ES2Format("GPU Min Line Width.................. : %.2f", line[0]),
        ES2Format("GPU Max Line Width.................. : %.2f", line[1]), sep,
        "GPU Max Vertex Shader Uniforms...... : " + std::to_string(ES2Integer(GL_MAX_VERTEX_UNIFORM_VECTORS)),
        "GPU Max Vertex Shader Attributes.... : " + std::to_string(ES2Integer(GL_MAX_VERTEX_ATTRIBS)),
        "GPU Max Fragment Shader Uniforms.... : " + std::to_string(ES2Integer(GL_MAX_FRAGMENT_UNIFORM_VECTORS)),
        "GPU Max Shader Varying Vectors...... : " + std::to_string(ES2Integer(GL_MAX_VARYING_VECTORS)), sep,
        "GLES2 Extensions :"};
    // The extensions follow in the driver's own order, one a line and indented by four spaces.
    std::istringstream names(ES2String(GL_EXTENSIONS));
    for (std::string name; names >> name;)
        expected.push_back("    " + name);
    expected.push_back(sep);
    // Comparing the whole list catches a missing, extra or misplaced line as well as a wrong
    // value.
    EXPECT_EQ(LogCapture::Messages(), expected);
    for (const LogCapture::Line& logged : LogCapture::Lines())
        EXPECT_EQ(logged.category, kLogCategoryRendering) << logged.text;
    // The capped number must be what the device stores, not just what it logs.
    EXPECT_EQ(device->GetCapabilities().textureUnits, static_cast<uint32_t>(units));
    Memory::Delete(device);
}

TEST(GFXDeviceTextureLevelsTest, CompressedLevelsFollowEachOtherWithTheirOwnSizes)
{
    GLESFixture::Surface surface(2, 4, 4);
    if (!surface.IsValid())
        GTEST_SKIP() << "no OpenGL ES 2 context on this machine";
    GFXDevice* device = Memory::New<GFXDevice>(kMemCategoryNone);
    device->SetDriverType(device->ChooseDriverType(0));
    // The S3TC capability is read only after this call has asked the driver.
    ASSERT_TRUE(device->LogDriverInfos());
    if (!device->GetCapabilities().compressionS3TC)
    {
        // GTEST_SKIP returns from the test, so the device has to be deleted before it.
        Memory::Delete(device);
        GTEST_SKIP() << "the context lists no S3TC compression";
    }
    // 256 x 128 down to 1 x 1: 16384 bytes first, 8 bytes a level from 4 x 4 on.
    const uint32_t sizes[9] = {16384, 4096, 1024, 256, 64, 16, 8, 8, 8};
    // The nine sizes add up to 21864 bytes. The first is 64 x 32 blocks of 4 x 4 pixels at 8 bytes
    // each, 16384; a level smaller than a block still takes a whole one.
    uint32_t total = 0;
    for (uint32_t size : sizes)
        total += size;
    // Exactly as long as the levels together, so a level that starts or ends at a wrong offset
    // would run past the end.
    std::vector<uint8_t> pixels(total, 0);
    LogCapture::Install();
    uint32_t handle = 0;
    EXPECT_TRUE(device->CreateTexture(handle, 11, 256, 128, 9, 0, 0, pixels.data(), 11));
    EXPECT_NE(handle, 0u);
    // The streamed front() is evaluated only when the check fails, so it never runs on an empty
    // list.
    EXPECT_TRUE(LogCapture::Texts('E').empty()) << LogCapture::Texts('E').front();
    // Debug checks log a refused level; in release its error is still pending.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    LogCapture::Uninstall();
    device->DestroyTexture(handle);
    Memory::Delete(device);
}

} // namespace
