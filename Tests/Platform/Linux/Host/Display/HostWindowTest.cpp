#include "Platform/Linux/Host/Display/HostWindow.h"
#include "XvfbServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <string>

namespace {

using Orrery::Platform::HostWindow;

// Keeps the GL driver's loaded libraries mapped for the rest of the
// process. The video system's quit unloads the driver, whose block of a
// few bytes then reads as a leak to the sanitizer's leak checker: nothing
// points at it from a library that is gone.
void KeepTheGLDriverLoaded()
{
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            const std::string suffix = "_dri.so";
            if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

// A window opens and closes on its display, the video system is quit, and
// only then does that display end.
void OpenAndQuitOn(XvfbServer& server)
{
    setenv("DISPLAY", server.GetDisplay().c_str(), 1);
    HostWindow* window = HostWindow::Create(2);
    ASSERT_NE(window, nullptr) << HostWindow::GetFailure();
    KeepTheGLDriverLoaded();
    HostWindow::Destroy(window);
    HostWindow::ShutdownVideo();
    server.Stop();
}

// The quit video system's display stayed watched: its freed connection read
// as broken, and no window opened again on any display.
TEST(HostWindowTest, AWindowOpensOnANewDisplayAfterTheVideoSystemQuitOnTheLastOne)
{
    XvfbServer first;
    XvfbServer second;
    if (!first.Start() || !second.Start())
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    unsetenv("SDL_VIDEODRIVER");
    ASSERT_NO_FATAL_FAILURE(OpenAndQuitOn(first));
    EXPECT_FALSE(HostWindow::IsLost());
    ASSERT_NO_FATAL_FAILURE(OpenAndQuitOn(second));
    EXPECT_FALSE(HostWindow::IsLost());
    unsetenv("DISPLAY");
}

} // namespace
