// The on-screen window of a windowed (not headless) run: an SDL2 window with
// an OpenGL ES 1.1 or 2.0 context made through EGL, whose default framebuffer
// plays the view layer's image. The view's context owns it; the process's
// screen saver follows the idle-timer setting while video is up. Platform
// layer, main thread only.
#pragma once

#include <cstdint>

namespace Orrery {
namespace Platform {

// What the window's user did, in window pixels for the mouse.
struct HostWindowEvent
{
    enum Kind
    {
        kClose,
        kFocusGained,
        kFocusLost,
        kMouseDown,
        kMouseMove,
        kMouseUp,
        kText,
        kKeyReturn,
        kKeyBackspace
    };
    Kind kind = kClose;
    float x = 0.0f;
    float y = 0.0f;
    // UTF-8, for kText.
    const char* text = nullptr;
};

class HostWindow
{
public:
    typedef void (*EventHandler)(const HostWindowEvent& event, void* userData);

    // Null, after a logged warning, when no window can be had (no display).
    static HostWindow* Create(uint32_t apiVersion);
    // The video system starts on a display that shows its windows (SDL's
    // offscreen and dummy drivers only when SDL_VIDEODRIVER names them). The
    // video system stays up for the windows until ShutdownVideo.
    static bool CanOpenWindows();
    static void Destroy(HostWindow* window);
    // Some window made by Create is not destroyed yet (the video system can
    // run without any: it stays up until ShutdownVideo).
    static bool HasOpenWindows();

    bool MakeCurrent();
    // The EGL context behind the window (an EGLContext).
    void* GetContext() const { return m_context; }
    void SetSize(uint16_t width, uint16_t height);
    // Shows the back buffer.
    void Swap();

    // Hands the window's pending events to handler; nothing without video.
    // The mouse moves only while its left button is down (it stands in for
    // a touch); keys reach it only while text input is on.
    static void PumpEvents(EventHandler handler, void* userData);
    // True once a window was asked to close. A window the display failed
    // (an X error, such as one destroyed by another client) comes to the
    // handler as closed, once.
    static bool IsCloseRequested();
    // Why the display failed the window; empty when it did not.
    static const char* GetFailure();
    // True once the connection to the display broke (the X server ended):
    // the window cannot be drawn to, and nothing more is sent to it. A
    // window asked for from then on is not made.
    static bool IsLost();
    // The run's line for a display lost before its window opened, naming it.
    static void ReportLostBeforeOpening();
    // Text input of the keyboard field; nothing without video.
    static void SetTextInput(bool on);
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
