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
        // The left button: press, move while held, release.
        kMouseDown,
        kMouseMove,
        kMouseUp,
        // The mouse moved without the left button.
        kMouseHover,
        // Another button of the mouse (button) went down or up: never a
        // touch. The wheel is kWheel alone, never a button.
        kButtonDown,
        kButtonUp,
        // The wheel turned: +1 a notch away from the user, -1 towards.
        kWheel,
        // A key with an engine key code went down or up: once each, however
        // long it is held (the server's repeats are no press), and once for
        // all the keys held under one code (the main and keypad minus).
        kKeyDown,
        kKeyUp,
        // The server repeated a held key, or a second key went down under a
        // code held: typing for a focused text field, with the code held and
        // the character it typed this time.
        kKeyRepeat,
        // What was typed, repeats included.
        kText,
        // While the keyboard's field takes the text: return and backspace,
        // repeats included (they also come as keys).
        kKeyReturn,
        kKeyBackspace
    };
    // The input device's numbers of the mouse's buttons: the left is the
    // touch screen's one, the others a desktop mouse adds.
    enum Button : uint8_t
    {
        kButtonLeft = 0,
        kButtonRight = 1,
        kButtonMiddle = 2,
        // The side buttons (back and forward).
        kButtonX1 = 3,
        kButtonX2 = 4
    };
    Kind kind = kClose;
    float x = 0.0f;
    // The wheel's value for kWheel.
    float y = 0.0f;
    // UTF-8, for kText.
    const char* text = nullptr;
    // For kKeyDown, kKeyRepeat and kKeyUp: the input device's key code, and
    // the character the press typed as the layout gave it (any Unicode
    // value, 0 for none); a release carries its press's.
    uint8_t key = 0;
    uint32_t character = 0;
    // For kButtonDown and kButtonUp (Button).
    uint8_t button = kButtonLeft;
};

class HostWindow
{
public:
    typedef void (*EventHandler)(const HostWindowEvent& event, void* userData);

    // The pointer's shapes, as the desktop draws them.
    enum CursorShape
    {
        kCursorArrow,
        kCursorHand,
        kCursorIBeam,
        kCursorCrosshair,
        kCursorWait,
        kCursorShapeCount
    };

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
    // The first size shows the window, centred on its screen.
    void SetSize(uint16_t width, uint16_t height);
    // Shows the back buffer.
    void Swap();

    // Hands the window's pending events to handler; nothing without video.
    // Keys without an engine key code that type nothing are left out.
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
    // The keyboard field takes the text: kKeyReturn and kKeyBackspace come.
    static void SetTextInput(bool on);
    // The pointer over the windows: the shape, or none while hidden. Asks
    // the display only for a change; nothing without a window.
    static void SetCursor(CursorShape shape, bool visible);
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
    bool m_shown = false;
};

} // namespace Platform
} // namespace Orrery
