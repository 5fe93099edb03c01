#include "Platform/Linux/Host/Display/HostWindow.h"
#include "XvfbServer.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using Orrery::Platform::HostWindow;

// A window opens and closes on its display, the video system is quit, and
// only then does that display end.
void OpenAndQuitOn(XvfbServer& server)
{
    setenv("DISPLAY", server.GetDisplay().c_str(), 1);
    HostWindow* window = HostWindow::Create(2);
    ASSERT_NE(window, nullptr) << HostWindow::GetFailure();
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
