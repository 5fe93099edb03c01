// The on-screen window of a windowed (not headless) run: an SDL2 window with
// an OpenGL ES 1.1 or 2.0 context made through EGL, whose default framebuffer
// plays the view layer's image. The view's context owns it; the process's
// screen saver follows the idle-timer setting while video is up. Platform
// layer, main thread only.
#pragma once

#include <cstdint>

namespace Orrery {
namespace Platform {

class HostWindow
{
public:
    // Null, after a logged warning, when no window can be had (no display).
    static HostWindow* Create(uint32_t apiVersion);
    static void Destroy(HostWindow* window);

    bool MakeCurrent();
    // The EGL context behind the window (an EGLContext).
    void* GetContext() const { return m_context; }
    void SetSize(uint16_t width, uint16_t height);
    // Shows the back buffer, then serves the window's events.
    void Swap();

    // True once a window was asked to close.
    static bool IsCloseRequested();
    // The screen saver is inhibited while disabled is set; nothing without video.
    static void SetScreenSaverDisabled(bool disabled);
    // Closes the video system (and what it opened, like the desktop bus)
    // once every window is gone; the shell calls it before it exits.
    static void ShutdownVideo();

    // Made through Create only.
    HostWindow() = default;

private:
    void* m_window = nullptr;
    void* m_context = nullptr;
};

} // namespace Platform
} // namespace Orrery
