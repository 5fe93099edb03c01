#include "HostWindow.h"

#include "HostDisplayProbe.h"
#include "HostDisplayWatch.h"
#include "../Input/HostKeyboard.h"
#include "HostSDLLibrary.h"
#include "../Process/HostApplication.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <dlfcn.h>
#include <setjmp.h>
#include <signal.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace Orrery {
namespace Platform {

using EngineCore::Log;
using EngineCore::Memory;

namespace {
const int kWindowColorBits = 8;
bool s_closeRequested = false;
// Windows made by Create and not yet destroyed.
uint32_t s_openWindows = 0;
// Why the window can no longer be used; empty while it can.
char s_failure[256] = "";
// The keys held and the press waiting for its text, across pumps.
HostKeyboard s_keyboard;
// The desktop's pointers by shape, made on first use (SDL frees them when
// it quits); the shape and visibility last set, -1 before any.
const SDL_SystemCursor kSystemCursors[HostWindow::kCursorShapeCount] = {
    SDL_SYSTEM_CURSOR_ARROW, SDL_SYSTEM_CURSOR_HAND, SDL_SYSTEM_CURSOR_IBEAM, SDL_SYSTEM_CURSOR_CROSSHAIR,
    SDL_SYSTEM_CURSOR_WAIT};
SDL_Cursor* s_cursors[HostWindow::kCursorShapeCount] = {};
int s_cursorShown = -1;
bool s_cursorVisible = true;

SDL_Window* AsWindow(void* window) { return static_cast<SDL_Window*>(window); }

// Only a window's own calls use this: a window means SDL was loaded.
const HostSDLLibrary& Sdl() { return *HostSDLLibrary::GetLoaded(); }

// The video system's start was given up: its display went silent part-way,
// or failed the start once a stop came. Nothing more is asked of it, and
// the run goes on without it; why, in s_abandonedWhy.
bool s_abandoned = false;
std::string s_abandonedWhy;
// Once a stop came, no window's start begins: the run goes on headless, to
// the game's quit handler.
const char* const kStoppedBeforeWindow = "the run was stopped before its window opened";

// A stop signal came (or the run is otherwise ending): no window is wanted.
bool IsEnding() { return HostApplication::IsTerminateRequested(); }

// SDL's functions while its video system is up, else null (as when a run
// never asked for a window and so never loaded SDL).
const HostSDLLibrary* VideoUp()
{
    const HostSDLLibrary* sdl = HostSDLLibrary::GetLoaded();
    return sdl && !s_abandoned && sdl->WasInit(SDL_INIT_VIDEO) ? sdl : nullptr;
}

// The context version a probe sets up; each window sets its own again.
const uint32_t kWindowProbeAPI = 2;

// Xlib's error event as its ABI lays it out; the header itself stays out of
// the unity batches, whose other files its macros (None, Bool, Status) break.
struct XErrorRecord
{
    int type;
    void* display;
    unsigned long resourceid;
    unsigned long serial;
    unsigned char error_code;
    unsigned char request_code;
    unsigned char minor_code;
};
typedef int (*XErrorHandlerFunction)(void* display, XErrorRecord* event);
typedef int (*XGetErrorTextFunction)(void* display, int code, char* text, int length);
XGetErrorTextFunction s_getErrorText = nullptr;
typedef int (*XSyncFunction)(void* display, int discard);
XSyncFunction s_sync = nullptr;
// The display that reported the failure.
void* s_failedDisplay = nullptr;

// Xlib's own handler ends the process on any X error (a window destroyed
// by another client gives BadWindow on the next draw): the run ends through
// its shutdown instead, as when the window is closed. Called by Xlib inside
// its event handling, so it only records and makes no request.
int OnXError(void* display, XErrorRecord* event)
{
    if (s_failure[0])
        return 0;
    s_failedDisplay = display;
    char text[128] = "";
    if (s_getErrorText)
        s_getErrorText(display, event->error_code, text, sizeof(text));
    std::snprintf(s_failure, sizeof(s_failure), "X error %s (code %d, request %d) on resource 0x%lx",
                  text[0] ? text : "?", event->error_code, event->request_code, event->resourceid);
    return 0;
}

typedef void (*XIOErrorExitHandlerFunction)(void* display, void* data);
typedef void (*XSetIOErrorExitHandlerFunction)(void* display, XIOErrorExitHandlerFunction handler, void* data);
XSetIOErrorExitHandlerFunction s_setIOErrorExitHandler = nullptr;
typedef char* (*XDisplayStringFunction)(void* display);
XDisplayStringFunction s_displayString = nullptr;
// The connection to the X server broke: nothing more may be sent on it.
bool s_lost = false;
void* s_watchedDisplay = nullptr;
// The display whose exit handler keeps the process (the one watched, or
// watched once before its start was given up).
void* s_keptDisplay = nullptr;
// The window's X connection as xcb holds it, and xcb's test of it (no I/O).
void* s_xcbConnection = nullptr;
typedef int (*XCBConnectionHasErrorFunction)(void* connection);
XCBConnectionHasErrorFunction s_connectionHasError = nullptr;

void RecordLostDisplay(void* display)
{
    if (s_lost)
        return;
    s_lost = true;
    s_failedDisplay = nullptr;
    // The watch broke it: the display went silent.
    if (HostDisplayWatch::WasCut())
    {
        std::snprintf(s_failure, sizeof(s_failure), "%s", HostDisplayWatch::GetCutFailure());
        return;
    }
    const char* name = s_displayString && display ? s_displayString(display) : nullptr;
    std::snprintf(s_failure, sizeof(s_failure), "the connection to the X display %s broke",
                  name && name[0] ? name : "?");
}

// Where a call of SDL's on the display returns to when the connection
// breaks inside it: SDL would go on with what Xlib could not read (events
// never filled in, a request buffer that no longer empties) and crash.
// Both are the calling thread's own: Xlib's handler may run on any
// thread that uses the display, and only the one inside the call jumps.
// The signal mask is kept, since the watch's cut signal jumps too.
thread_local sigjmp_buf t_lostReturn;
thread_local volatile sig_atomic_t t_inDisplayCall = 0;

// Xlib's exit once the connection broke: the process is kept. Inside a call
// of SDL's (on its own thread), the call ends there; elsewhere Xlib returns
// and sends nothing more on the display.
void KeepProcessOnLostDisplay(void*, void*)
{
    if (t_inDisplayCall)
        siglongjmp(t_lostReturn, 1);
}

// The display watch found the display silent during the window library's
// start, before its connection was known: the start's call is left, and
// the start given up with what it held. The signal comes only once the
// main thread made no progress for a second and the display then said
// nothing for seconds: the call waits on the display. Between calls, nothing.
void LeaveCallOnCut(int)
{
    if (t_inDisplayCall)
        siglongjmp(t_lostReturn, 1);
}

// Runs call (SDL's work on the window's display) unless the display is
// lost or was cut; false when it was, or broke during the call. Each call's
// start and end are the main thread's progress for the display watch.
template <typename Call>
bool OnLiveDisplay(Call call)
{
    if (s_abandoned || HostDisplayWatch::WasCut() || HostWindow::IsLost())
        return false;
    HostDisplayWatch::Mark(true);
    if (sigsetjmp(t_lostReturn, 1) != 0)
    {
        t_inDisplayCall = 0;
        HostDisplayWatch::Mark();
        return false;
    }
    t_inDisplayCall = 1;
    call();
    t_inDisplayCall = 0;
    HostDisplayWatch::Mark();
    return !HostWindow::IsLost();
}

// The X server ended (or the connection to it broke): Xlib's own handler
// ends the process there, with no shutdown. Here the run ends through its
// shutdown instead, as when the window is closed (the display's exit handler,
// called next, returns). A display not watched yet (the video system's own
// start, before any window) still has Xlib's exit handler, which ends the
// process next: it says why first. Inside a call of the start on a display
// the watch cut, or once a stop came, or once the start was given up, the
// call is left instead, and the run goes on headless (to its quit handler,
// after a stop). A display given up after it was watched keeps the process.
int OnXIOError(void* display)
{
    // A display given up is no window lost: the run said why it has none.
    if (!s_abandoned)
        RecordLostDisplay(display);
    if (display == s_watchedDisplay)
        return 0;
    if (t_inDisplayCall && (HostDisplayWatch::WasCut() || IsEnding() || s_abandoned))
        siglongjmp(t_lostReturn, 1);
    if (display != s_keptDisplay)
        HostWindow::ReportLostBeforeOpening();
    return 0;
}

// Xlib, loaded before SDL loads it (SDL's own load finds this one, which
// stays); null without it.
void* Xlib()
{
    static void* s_xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    return s_xlib;
}

// SDL's record of a window's system side, as its ABI lays it out for X11.
struct SystemWindowRecord
{
    SDL_version version;
    int subsystem;
    union
    {
        struct
        {
            void* display;
            unsigned long window;
        } x11;
        uint8_t padding[64];
    } info;
};
const int kSystemWindowX11 = 2;

// The window's display keeps the process when its connection breaks, and
// its connection is watched: the driver's present on a broken one spins for
// many seconds, and the driver's own requests (through xcb) break without
// Xlib's knowing.
void WatchDisplay(void* window)
{
    if (!s_setIOErrorExitHandler || s_watchedDisplay)
        return;
    SystemWindowRecord record = {};
    Sdl().GetVersion(&record.version);
    if (Sdl().GetWindowWMInfo(AsWindow(window), &record) != SDL_TRUE || record.subsystem != kSystemWindowX11 ||
        !record.info.x11.display)
        return;
    s_watchedDisplay = record.info.x11.display;
    s_keptDisplay = s_watchedDisplay;
    s_setIOErrorExitHandler(s_watchedDisplay, &KeepProcessOnLostDisplay, nullptr);
    // The GL driver draws and presents through this connection too: the
    // watch cuts it when the display goes silent.
    typedef int (*XConnectionNumberFunction)(void* display);
    if (auto number = reinterpret_cast<XConnectionNumberFunction>(dlsym(Xlib(), "XConnectionNumber")))
        HostDisplayWatch::SetConnection(number(s_watchedDisplay));
    typedef void* (*GetXCBConnection)(void* display);
    void* xlibXcb = dlopen("libX11-xcb.so.1", RTLD_NOW | RTLD_NOLOAD);
    void* xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_NOLOAD);
    auto connection = xlibXcb ? reinterpret_cast<GetXCBConnection>(dlsym(xlibXcb, "XGetXCBConnection")) : nullptr;
    s_connectionHasError =
        xcb ? reinterpret_cast<XCBConnectionHasErrorFunction>(dlsym(xcb, "xcb_connection_has_error")) : nullptr;
    s_xcbConnection = connection ? connection(s_watchedDisplay) : nullptr;
    // Their loaders (Xlib, the driver) keep them loaded.
    if (xlibXcb)
        dlclose(xlibXcb);
    if (xcb)
        dlclose(xcb);
}

// Xlib's handler of a broken connection is process-wide: it is set before
// SDL opens its display, so that a connection breaking during the video
// system's start is already the shell's.
void CatchLostDisplay()
{
    if (!Xlib() || s_setIOErrorExitHandler)
        return;
    // Without the exit handler (Xlib before 1.7) a lost display still ends
    // the process in Xlib.
    typedef int (*XIOErrorHandlerFunction)(void* display);
    typedef XIOErrorHandlerFunction (*SetIOErrorHandler)(XIOErrorHandlerFunction);
    s_setIOErrorExitHandler =
        reinterpret_cast<XSetIOErrorExitHandlerFunction>(dlsym(Xlib(), "XSetIOErrorExitHandler"));
    s_displayString = reinterpret_cast<XDisplayStringFunction>(dlsym(Xlib(), "XDisplayString"));
    auto setIO = reinterpret_cast<SetIOErrorHandler>(dlsym(Xlib(), "XSetIOErrorHandler"));
    if (setIO && s_setIOErrorExitHandler)
        setIO(&OnXIOError);
    struct sigaction cut = {};
    sigemptyset(&cut.sa_mask);
    cut.sa_flags = SA_RESTART;
    cut.sa_handler = &LeaveCallOnCut;
    sigaction(HostDisplayWatch::GetCutSignal(), &cut, nullptr);
}

// The handler of X errors is set once SDL runs its X11 driver (SDL's own,
// set in its start, would end the process).
void HandleXErrors()
{
    const char* driver = Sdl().GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0 || !Xlib())
        return;
    typedef XErrorHandlerFunction (*SetErrorHandler)(XErrorHandlerFunction);
    s_getErrorText = reinterpret_cast<XGetErrorTextFunction>(dlsym(Xlib(), "XGetErrorText"));
    s_sync = reinterpret_cast<XSyncFunction>(dlsym(Xlib(), "XSync"));
    if (auto set = reinterpret_cast<SetErrorHandler>(dlsym(Xlib(), "XSetErrorHandler")))
        set(&OnXError);
}

// SDL's display is watched from the video system's start, through a hidden
// window made only to name it: a window that cannot be made, or a context
// that fails, is then told from a lost display.
void WatchVideoDisplay()
{
    const char* driver = Sdl().GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0)
        return;
    SDL_Window* namer = nullptr;
    OnLiveDisplay([&namer] {
        namer = Sdl().CreateWindow("Lumo", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1, 1, SDL_WINDOW_HIDDEN);
    });
    if (!namer)
        return;
    WatchDisplay(namer);
    OnLiveDisplay([namer] { Sdl().DestroyWindow(namer); });
}

// What the Wayland client library says goes to the log.
void LogWaylandClient(const char* format, va_list arguments)
{
    char text[256];
    std::vsnprintf(text, sizeof(text), format, arguments);
    const size_t length = std::strlen(text);
    if (length > 0 && text[length - 1] == '\n')
        text[length - 1] = '\0';
    Log::MessageF(EngineCore::kLogCategoryRendering, "The Wayland client library: %s", text);
}

// SDL tries Wayland when no X display answers, and the Wayland client
// library prints its complaints (XDG_RUNTIME_DIR unset) on standard error
// before lumo can say that no display answers: they go to the log instead.
// Loaded here first, so that SDL's own load finds it with the handler set,
// and kept; without the library there is nothing to quiet.
void QuietWaylandClient()
{
    static bool s_quieted = false;
    if (s_quieted)
        return;
    s_quieted = true;
    void* wayland = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
    typedef void (*LogFunction)(const char* format, va_list arguments);
    typedef void (*SetLogHandler)(LogFunction handler);
    if (!wayland)
        return;
    if (auto set = reinterpret_cast<SetLogHandler>(dlsym(wayland, "wl_log_set_handler_client")))
        set(&LogWaylandClient);
}

// The video system's start was cut by the watch (its display went silent
// part-way), or a stop came during it: it is given up, and the run goes on
// without a window (its caller says why, once, from failure): what the
// watch cut it for, else how the display failed, else the stop.
bool AbandonVideo(std::string& failure)
{
    if (!s_abandoned)
        s_abandonedWhy = HostDisplayWatch::WasCut() ? HostDisplayWatch::GetCutFailure()
                         : s_failure[0]             ? s_failure
                                                    : kStoppedBeforeWindow;
    HostDisplayWatch::Stop();
    s_abandoned = true;
    s_lost = false;
    s_failure[0] = '\0';
    s_failedDisplay = nullptr;
    s_watchedDisplay = nullptr;
    s_xcbConnection = nullptr;
    failure = s_abandonedWhy;
    return false;
}

// SDL's video system on its display: a display that answered the probe
// may still go silent part-way through the start (the watch ends it then).
// False with the reason in failure.
bool StartVideoSystem(const HostSDLLibrary& sdl, std::string& failure)
{
    // Xlib's open would wait for ever on a display that never answers.
    if (!HostDisplayProbe::Answers(failure))
        return false;
    if (IsEnding())
    {
        HostDisplayProbe::Release();
        failure = kStoppedBeforeWindow;
        return false;
    }
    QuietWaylandClient();
    CatchLostDisplay();
    // From here until the video system is shut down, the main thread is
    // watched for a display that goes silent.
    HostDisplayWatch::Start(HostDisplayProbe::GetDisplayName());
    int started = -1;
#if defined(__SANITIZE_ADDRESS__)
    // A start given up part-way (its display went silent) leaves what it
    // opened unreachable and never closed, by design: not a leak.
    __lsan_disable();
#endif
    OnLiveDisplay([&sdl, &started] { started = sdl.InitSubSystem(SDL_INIT_VIDEO); });
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
    HostDisplayProbe::Release();
    if (started == 0 && !HostDisplayWatch::WasCut())
    {
        HandleXErrors();
        WatchVideoDisplay();
        // Text input stays on: what a key types comes from it, for the
        // game's key events as for the keyboard's field.
        OnLiveDisplay([&sdl] { sdl.StartTextInput(); });
    }
    // A stop that came during the start gives it up, whatever it met: the
    // run goes on headless to its quit handler.
    if (HostDisplayWatch::WasCut() || IsEnding())
        return AbandonVideo(failure);
    if (started != 0)
    {
        HostDisplayWatch::Stop();
        failure = sdl.GetError();
        return false;
    }
    if (HostWindow::IsLost())
    {
        failure = HostWindow::GetFailure();
        return false;
    }
    return true;
}

// The context comes from EGL (Mesa's ES drivers), as headless ones do. False
// with the reason in failure when the video system cannot start.
bool StartVideo(uint32_t apiVersion, std::string& failure)
{
    const HostSDLLibrary* sdl = HostSDLLibrary::Load(failure);
    if (!sdl)
        return false;
    sdl->SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    sdl->SetHint(SDL_HINT_OPENGL_ES_DRIVER, "1");
    // A touch screen has no focus click: the press that focuses the window
    // is a touch like any other (SDL drops it otherwise).
    sdl->SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    if (s_abandoned)
        return AbandonVideo(failure);
    if (HostWindow::IsLost())
    {
        failure = HostWindow::GetFailure();
        return false;
    }
    // Once a stop came, no window opens, and a video system up is given up.
    if (IsEnding())
    {
        if (sdl->WasInit(SDL_INIT_VIDEO))
            return AbandonVideo(failure);
        failure = kStoppedBeforeWindow;
        return false;
    }
    if (!sdl->WasInit(SDL_INIT_VIDEO) && !StartVideoSystem(*sdl, failure))
        return false;
    sdl->GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    sdl->GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, static_cast<int>(apiVersion));
    sdl->GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, apiVersion == 1 ? 1 : 0);
    sdl->GL_SetAttribute(SDL_GL_RED_SIZE, kWindowColorBits);
    sdl->GL_SetAttribute(SDL_GL_GREEN_SIZE, kWindowColorBits);
    sdl->GL_SetAttribute(SDL_GL_BLUE_SIZE, kWindowColorBits);
    sdl->GL_SetAttribute(SDL_GL_ALPHA_SIZE, kWindowColorBits);
    sdl->GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    return true;
}

// Notches of a vertical turn; false for a turn along x only.
bool TranslateWheel(const SDL_MouseWheelEvent& wheel, HostWindowEvent& out)
{
    if (wheel.y == 0)
        return false;
    const int notches = wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -wheel.y : wheel.y;
    out.kind = HostWindowEvent::kWheel;
    out.y = notches > 0 ? 1.0f : -1.0f;
    return true;
}

// The left button is a touch (kMouseDown, kMouseUp); right, middle and the
// side buttons are buttons 1 to 4 of their own; false for any other. SDL
// gives the wheel as wheel events, never as buttons (X's 4 to 7).
bool TranslateButton(const SDL_MouseButtonEvent& button, HostWindowEvent& out)
{
    const bool down = button.state == SDL_PRESSED;
    switch (button.button)
    {
    case SDL_BUTTON_LEFT:
        out.kind = down ? HostWindowEvent::kMouseDown : HostWindowEvent::kMouseUp;
        break;
    case SDL_BUTTON_RIGHT:
        out.button = HostWindowEvent::kButtonRight;
        break;
    case SDL_BUTTON_MIDDLE:
        out.button = HostWindowEvent::kButtonMiddle;
        break;
    case SDL_BUTTON_X1:
        out.button = HostWindowEvent::kButtonX1;
        break;
    case SDL_BUTTON_X2:
        out.button = HostWindowEvent::kButtonX2;
        break;
    default:
        return false;
    }
    if (button.button != SDL_BUTTON_LEFT)
        out.kind = down ? HostWindowEvent::kButtonDown : HostWindowEvent::kButtonUp;
    out.x = static_cast<float>(button.x);
    out.y = static_cast<float>(button.y);
    return true;
}

// The events the shell serves; false for the others.
bool Translate(const SDL_Event& event, HostWindowEvent& out)
{
    switch (event.type)
    {
    case SDL_QUIT:
        out.kind = HostWindowEvent::kClose;
        return true;
    case SDL_WINDOWEVENT:
        if (event.window.event != SDL_WINDOWEVENT_FOCUS_GAINED && event.window.event != SDL_WINDOWEVENT_FOCUS_LOST)
            return false;
        out.kind = event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED ? HostWindowEvent::kFocusGained
                                                                       : HostWindowEvent::kFocusLost;
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        return TranslateButton(event.button, out);
    case SDL_MOUSEMOTION:
        // Held, the left button makes the move part of a touch.
        out.kind =
            (event.motion.state & SDL_BUTTON_LMASK) ? HostWindowEvent::kMouseMove : HostWindowEvent::kMouseHover;
        out.x = static_cast<float>(event.motion.x);
        out.y = static_cast<float>(event.motion.y);
        return true;
    case SDL_MOUSEWHEEL:
        return TranslateWheel(event.wheel, out);
    default:
        return false;
    }
}
} // namespace

HostWindow* HostWindow::Create(uint32_t apiVersion)
{
    std::string failure;
    if (!StartVideo(apiVersion, failure))
    {
        // A lost display is said once, by the run's own line; no window
        // after a stop is no failure: the run ends headless, as asked.
        if (IsEnding())
            Log::MessageF(EngineCore::kLogCategoryRendering, "No window opens: %s", failure.c_str());
        else if (!IsLost())
            Log::WarningF(EngineCore::kLogCategoryRendering, "Could not open a window: %s", failure.c_str());
        return nullptr;
    }
    HostWindow* made = Memory::New<HostWindow>(EngineCore::kMemCategoryNone);
    if (!made)
        return nullptr;
    const bool live = OnLiveDisplay([made] {
        made->m_window = Sdl().CreateWindow("Lumo", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1, 1,
                                            SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        made->m_context = made->m_window ? Sdl().GL_CreateContext(AsWindow(made->m_window)) : nullptr;
    });
    if (!live || !made->m_context)
    {
        // Once a stop came, a display that failed the window's making (cut
        // for the stop, silent, or gone) is given up: the run goes on
        // headless, to its quit handler.
        if (IsEnding())
        {
            AbandonVideo(failure);
            Log::MessageF(EngineCore::kLogCategoryRendering, "No window opens: %s", failure.c_str());
        }
        else if (!IsLost())
            Log::WarningF(EngineCore::kLogCategoryRendering, "Could not open an OpenGL ES %u window: %s", apiVersion,
                          Sdl().GetError());
        // Never counted open, and not to be closed on a display that failed.
        if (!live)
            made->m_context = nullptr;
        Destroy(made);
        return nullptr;
    }
    WatchDisplay(made->m_window);
    Log::MessageF(EngineCore::kLogCategoryRendering, "Opened an OpenGL ES %u window (video driver %s)", apiVersion,
                  Sdl().GetCurrentVideoDriver());
    ++s_openWindows;
    return made;
}

bool HostWindow::CanOpenWindows()
{
    std::string failure;
    if (!StartVideo(kWindowProbeAPI, failure))
    {
        // Without its library no display can answer: say why, once.
        static bool s_told = false;
        if (!HostSDLLibrary::GetLoaded() && !s_told)
            Log::WarningF(EngineCore::kLogCategoryRendering, "Could not open a window: %s", failure.c_str());
        else if (!s_told)
            Log::MessageF(EngineCore::kLogCategoryRendering, "No window opens: %s", failure.c_str());
        s_told = true;
        return false;
    }
    // Without a display SDL falls back to drivers whose windows nobody sees;
    // they count only when asked for by name.
    const char* driver = Sdl().GetCurrentVideoDriver();
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    bool unseen = driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
    return !unseen || (asked && std::strcmp(asked, driver) == 0);
}

void HostWindow::Destroy(HostWindow* window)
{
    if (!window)
        return;
    // Only a window with a context was counted as open.
    if (window->m_context)
        --s_openWindows;
    // On a lost display Xlib and the driver fail (or crash) on what they
    // would send to it: the process, which is ending, keeps them.
    if (window->m_context)
        OnLiveDisplay([window] { Sdl().GL_DeleteContext(window->m_context); });
    if (window->m_window)
        OnLiveDisplay([window] { Sdl().DestroyWindow(AsWindow(window->m_window)); });
    Memory::Delete(window);
}

bool HostWindow::MakeCurrent() { return Sdl().GL_MakeCurrent(AsWindow(m_window), m_context) == 0; }

void HostWindow::SetSize(uint16_t width, uint16_t height)
{
    const bool first = !m_shown;
    OnLiveDisplay([this, width, height, first] {
        SDL_Window* window = AsWindow(m_window);
        Sdl().SetWindowSize(window, width, height);
        // Made at one pixel before its size was known, and placed for that:
        // it opens centred at its own size instead, its top left on the
        // screen when it is larger (a window manager may place it itself).
        SDL_Rect screen;
        if (first && Sdl().GetDisplayBounds(Sdl().GetWindowDisplayIndex(window), &screen) == 0)
            Sdl().SetWindowPosition(window, screen.x + std::max(0, (screen.w - width) / 2),
                                    screen.y + std::max(0, (screen.h - height) / 2));
        Sdl().ShowWindow(window);
    });
    m_shown = true;
}

void HostWindow::Swap()
{
    OnLiveDisplay([this] { Sdl().GL_SwapWindow(AsWindow(m_window)); });
}

void HostWindow::PumpEvents(EventHandler handler, void* userData)
{
    const HostSDLLibrary* sdl = VideoUp();
    if (!sdl)
        return;
    SDL_Event event;
    // A connection that broke is found here too, before SDL's pump could
    // send on it (its screen saver's reset, for one): the window fails, and
    // nothing more is asked of the display.
    IsLost();
    if (s_failure[0] && !s_closeRequested)
    {
        Log::ErrorF(EngineCore::kLogCategoryRendering, "The window failed: %s", s_failure);
        s_closeRequested = true;
        HostWindowEvent lost;
        lost.kind = HostWindowEvent::kClose;
        if (handler)
            handler(lost, userData);
    }
    auto deliver = [handler, userData](const HostWindowEvent& out) {
        if (out.kind == HostWindowEvent::kClose)
            s_closeRequested = true;
        if (handler)
            handler(out, userData);
    };
    // A key's events may come from two of SDL's (a press and the text it
    // typed), or one of SDL's may give several (text without a press).
    std::vector<HostWindowEvent> keys;
    int polled = 0;
    while (OnLiveDisplay([sdl, &event, &polled] { polled = sdl->PollEvent(&event); }) && polled)
    {
        keys.clear();
        const bool keyboard = s_keyboard.Feed(event, keys);
        for (const HostWindowEvent& key : keys)
            deliver(key);
        HostWindowEvent out;
        if (!keyboard && Translate(event, out))
            deliver(out);
    }
    keys.clear();
    s_keyboard.Flush(keys);
    for (const HostWindowEvent& key : keys)
        deliver(key);
}

void HostWindow::SetTextInput(bool on) { s_keyboard.SetFieldInput(on); }

void HostWindow::SetCursor(CursorShape shape, bool visible)
{
    const HostSDLLibrary* sdl = VideoUp();
    if (!sdl || !HasOpenWindows() || shape < 0 || shape >= kCursorShapeCount)
        return;
    if (s_cursorShown == shape && s_cursorVisible == visible)
        return;
    OnLiveDisplay([sdl, shape, visible] {
        if (!s_cursors[shape])
            s_cursors[shape] = sdl->CreateSystemCursor(kSystemCursors[shape]);
        // A desktop without the shape keeps the pointer it has.
        if (s_cursors[shape])
            sdl->SetCursor(s_cursors[shape]);
        sdl->ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
    });
    s_cursorShown = shape;
    s_cursorVisible = visible;
}

bool HostWindow::HasOpenWindows() { return s_openWindows != 0; }

bool HostWindow::IsCloseRequested() { return s_closeRequested; }

const char* HostWindow::GetFailure() { return s_failure; }

void HostWindow::ReportLostBeforeOpening()
{
    std::fprintf(stderr, "lumo: no window could open: %s\n", s_failure);
    std::fflush(stderr);
}

bool HostWindow::IsLost()
{
    // A display the watch cut is lost, whether or not a call met the cut.
    if (!s_lost && !s_abandoned && HostDisplayWatch::WasCut())
        RecordLostDisplay(s_watchedDisplay);
    if (!s_lost && s_xcbConnection && s_connectionHasError && s_connectionHasError(s_xcbConnection))
        RecordLostDisplay(s_watchedDisplay);
    return s_lost;
}

void HostWindow::SetScreenSaverDisabled(bool disabled)
{
    const HostSDLLibrary* sdl = VideoUp();
    if (!sdl)
        return;
    OnLiveDisplay([sdl, disabled] {
        if (disabled)
            sdl->DisableScreenSaver();
        else
            sdl->EnableScreenSaver();
    });
}

void HostWindow::ShutdownVideo()
{
    const HostSDLLibrary* sdl = VideoUp();
    if (!sdl)
        return;
    // After a failure the window's destruction fails too; its error must
    // come while the handler is still ours (SDL restores Xlib's before it
    // closes the display).
    if (s_failedDisplay && s_sync)
        s_sync(s_failedDisplay, 0);
    s_keyboard.Reset();
    for (SDL_Cursor*& cursor : s_cursors)
        cursor = nullptr;
    s_cursorShown = -1;
    s_cursorVisible = true;
    OnLiveDisplay([sdl] {
        sdl->Quit();
        // The display is closed and its connection freed: the next start
        // watches the display it opens.
        s_watchedDisplay = nullptr;
        s_xcbConnection = nullptr;
    });
    HostDisplayWatch::Stop();
}

} // namespace Platform
} // namespace Orrery
