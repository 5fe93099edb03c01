/*
 * Checks what System, and GFXDevice's choice of driver, answer on the Linux host, by changing the
 * state behind them and asking again. That state is the current GL context, the configured
 * version, the clipboard, the idle timer and SDL's video system. It belongs to the whole process,
 * so the tests save what they change, or clear it, for the tests that run after them.
 */
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/System.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "GLESFixture.h"
#include "Platform/Linux/Host/Process/HostApplication.h"
#include "Platform/Linux/Host/Display/HostSDLLibrary.h"
#include "Platform/Linux/Host/Process/HostShellConfig.h"
#include "Platform/Linux/Host/Display/HostWindow.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace Orrery::EngineCore;

namespace {

TEST(HostPlatformQueriesTest, ContextVersionAndDriverChoiceFollowTheCurrentContext)
{
    EXPECT_EQ(System::GetOSType(), 7);
    EXPECT_EQ(System::GetCurrentGLContextAPI(), 0) << "no context current";
    GFXDevice* device = Memory::New<GFXDevice>(kMemCategoryNone);
    // Each surface is gone before the next one is made. A version this machine cannot create is
    // passed over rather than ending the test, so the device is still deleted.
    for (uint32_t api : {1u, 2u})
    {
        GLESFixture::Surface surface(api, 4, 4);
        if (!surface.IsValid())
            continue;
        EXPECT_EQ(System::GetCurrentGLContextAPI(), static_cast<int>(api)) << "ES 2 requests may get a later ES";
        EXPECT_EQ(device->ChooseDriverType(0), api == 2 ? GFXDevice::kDriverTypeGLES2 : GFXDevice::kDriverTypeGLES);
    }
    EXPECT_EQ(System::GetCurrentGLContextAPI(), 0) << "the destroyed surface left none current";
    Memory::Delete(device);
}

TEST(HostPlatformQueriesTest, SurfacesHaveTheStencilAskedFor)
{
    for (bool stencil : {true, false})
    {
        GLESFixture::Surface surface(2, 4, 4, stencil);
        if (!surface.IsValid())
            GTEST_SKIP() << "no OpenGL ES 2 context on this machine";
        // Neither start value is an expected one, so a query that writes nothing cannot pass.
        GLint depth = 0, stencilBits = -1;
        glGetIntegerv(GL_DEPTH_BITS, &depth);
        glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
        EXPECT_EQ(depth, 24);
        EXPECT_EQ(stencilBits, stencil ? 8 : 0);
    }
}

// The version came from the kernel's release, which no game can test
// against: it is the configured text now.
TEST(HostPlatformQueriesTest, VersionDeviceNameClipboardAndWakeLock)
{
    const std::string savedVersion = Orrery::Platform::HostShellConfig::GetSystemVersion();
    const bool savedIdle = Orrery::Platform::HostApplication::IsIdleTimerDisabled();
    // "5.1" has no third number, which must read as 0: 5.1.0. "4.3.10" shows that a part may have
    // two digits.
    for (const char* version : {"5.1", "4.3.10"})
    {
        Orrery::Platform::HostShellConfig::SetSystemVersion(version);
        uint32_t major = 0, minor = 0, bugfix = 0;
        EXPECT_TRUE(System::GetOSVersion(major, minor, bugfix));
        EXPECT_EQ(std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(bugfix),
                  version == std::string("5.1") ? "5.1.0" : "4.3.10");
    }
    Orrery::Platform::HostShellConfig::SetSystemVersion(savedVersion);

    // gethostname need not terminate a name it cuts; the last byte, zeroed and held back, does.
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof(host) - 1), 0);
    EXPECT_STREQ(System::GetDeviceName(), host);

    // Headless: the clipboard of this process.
    System::ClearClipboard();
    // Starts filled, so that the failed read is seen to empty it.
    String text("x");
    EXPECT_FALSE(System::GetClipboardText(text));
    EXPECT_TRUE(text.IsEmpty());
    System::SetClipboardText(String("copied"));
    // This second call does not replace the text: "copied" is still read back.
    System::SetClipboardText(String(""));
    EXPECT_TRUE(System::GetClipboardText(text));
    EXPECT_STREQ(text.GetBuffer(), "copied");
    System::ClearClipboard();

    // Set through System, then read from both sides, which must agree.
    for (bool on : {true, false})
    {
        System::SetWakeLock(on);
        EXPECT_EQ(System::IsWakeLockSet(), on);
        EXPECT_EQ(Orrery::Platform::HostApplication::IsIdleTimerDisabled(), on);
    }
    Orrery::Platform::HostApplication::SetIdleTimerDisabled(savedIdle);
}

// The video system outlives its windows (a probe starts it too); without a
// window the clipboard is still this process's, so clearing it takes back
// what was set.
TEST(HostPlatformQueriesTest, ClipboardStaysInTheProcessWhileNoWindowIsOpen)
{
    using Orrery::Platform::HostWindow;
    using Orrery::Platform::HostSDLLibrary;
    // A library that is not loaded counts as video being down.
    const bool videoWasUp = HostSDLLibrary::GetLoaded() && HostSDLLibrary::GetLoaded()->WasInit(SDL_INIT_VIDEO) != 0;
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    // Copied, since setenv below may invalidate what getenv returned.
    const std::string savedDriver = driver ? driver : "";
    // Must come before video starts, when SDL picks its driver; the dummy one needs no display.
    if (!videoWasUp)
        setenv("SDL_VIDEODRIVER", "dummy", 1);
    // Called for its side effect of starting video; the answer does not matter here.
    HostWindow::CanOpenWindows();
    ASSERT_FALSE(HostWindow::HasOpenWindows());

    System::SetClipboardText(String("copied"));
    String text;
    EXPECT_TRUE(System::GetClipboardText(text));
    EXPECT_STREQ(text.GetBuffer(), "copied");
    System::ClearClipboard();
    EXPECT_FALSE(System::GetClipboardText(text));
    EXPECT_TRUE(text.IsEmpty());

    // Video that was already up is left running for whoever started it.
    if (!videoWasUp)
        HostWindow::ShutdownVideo();
    // The pointer only tells whether the variable was set; its text comes from the copy.
    if (driver)
        setenv("SDL_VIDEODRIVER", savedDriver.c_str(), 1);
    else
        unsetenv("SDL_VIDEODRIVER");
}

} // namespace
