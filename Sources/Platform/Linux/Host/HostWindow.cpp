#include "HostWindow.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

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

SDL_Window* AsWindow(void* window) { return static_cast<SDL_Window*>(window); }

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

// SDL loads Xlib itself, and only for its X11 driver: the handler goes to
// the copy SDL loaded, without a link of lumo's own to it.
void HandleXErrors()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0)
        return;
    void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    typedef XErrorHandlerFunction (*SetErrorHandler)(XErrorHandlerFunction);
    if (!xlib)
        return;
    s_getErrorText = reinterpret_cast<XGetErrorTextFunction>(dlsym(xlib, "XGetErrorText"));
    s_sync = reinterpret_cast<XSyncFunction>(dlsym(xlib, "XSync"));
    if (auto set = reinterpret_cast<SetErrorHandler>(dlsym(xlib, "XSetErrorHandler")))
        set(&OnXError);
    // SDL's own reference keeps the library loaded until SDL_Quit.
    dlclose(xlib);
}

// The context comes from EGL (Mesa's ES drivers), as headless ones do.
bool StartVideo(uint32_t apiVersion)
{
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    SDL_SetHint(SDL_HINT_OPENGL_ES_DRIVER, "1");
    // A touch screen has no focus click: the press that focuses the window
    // is a touch like any other (SDL drops it otherwise).
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    if (!SDL_WasInit(SDL_INIT_VIDEO))
    {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return false;
        // SDL starts with text input on; it belongs to the keyboard's field.
        SDL_StopTextInput();
        HandleXErrors();
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, static_cast<int>(apiVersion));
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, apiVersion == 1 ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, kWindowColorBits);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, kWindowColorBits);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, kWindowColorBits);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, kWindowColorBits);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    return true;
}
bool TranslateKey(const SDL_KeyboardEvent& key, HostWindowEvent& out)
{
    if (!SDL_IsTextInputActive())
        return false;
    if (key.keysym.sym == SDLK_RETURN || key.keysym.sym == SDLK_KP_ENTER)
        out.kind = HostWindowEvent::kKeyReturn;
    else if (key.keysym.sym == SDLK_BACKSPACE)
        out.kind = HostWindowEvent::kKeyBackspace;
    else
        return false;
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
        if (event.button.button != SDL_BUTTON_LEFT)
            return false;
        out.kind = event.type == SDL_MOUSEBUTTONDOWN ? HostWindowEvent::kMouseDown : HostWindowEvent::kMouseUp;
        out.x = static_cast<float>(event.button.x);
        out.y = static_cast<float>(event.button.y);
        return true;
    case SDL_MOUSEMOTION:
        if (!(event.motion.state & SDL_BUTTON_LMASK))
            return false;
        out.kind = HostWindowEvent::kMouseMove;
        out.x = static_cast<float>(event.motion.x);
        out.y = static_cast<float>(event.motion.y);
        return true;
    case SDL_TEXTINPUT:
        out.kind = HostWindowEvent::kText;
        out.text = event.text.text;
        return true;
    case SDL_KEYDOWN:
        return TranslateKey(event.key, out);
    default:
        return false;
    }
}
} // namespace

HostWindow* HostWindow::Create(uint32_t apiVersion)
{
    if (!StartVideo(apiVersion))
    {
        Log::WarningF(EngineCore::kLogCategoryRendering, "Could not open a window: %s", SDL_GetError());
        return nullptr;
    }
    HostWindow* made = Memory::New<HostWindow>(EngineCore::kMemCategoryNone);
    if (!made)
        return nullptr;
    made->m_window = SDL_CreateWindow("Lumo", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1, 1,
                                      SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    made->m_context = made->m_window ? SDL_GL_CreateContext(AsWindow(made->m_window)) : nullptr;
    if (!made->m_context)
    {
        Log::WarningF(EngineCore::kLogCategoryRendering, "Could not open an OpenGL ES %u window: %s", apiVersion,
                      SDL_GetError());
        Destroy(made);
        return nullptr;
    }
    Log::MessageF(EngineCore::kLogCategoryRendering, "Opened an OpenGL ES %u window (video driver %s)", apiVersion,
                  SDL_GetCurrentVideoDriver());
    ++s_openWindows;
    return made;
}

bool HostWindow::CanOpenWindows()
{
    if (!StartVideo(kWindowProbeAPI))
        return false;
    // Without a display SDL falls back to drivers whose windows nobody sees;
    // they count only when asked for by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    bool unseen = driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
    return !unseen || (asked && std::strcmp(asked, driver) == 0);
}

void HostWindow::Destroy(HostWindow* window)
{
    if (!window)
        return;
    // Only a window with a context was counted as open.
    if (window->m_context)
    {
        SDL_GL_DeleteContext(window->m_context);
        --s_openWindows;
    }
    if (window->m_window)
        SDL_DestroyWindow(AsWindow(window->m_window));
    Memory::Delete(window);
}

bool HostWindow::MakeCurrent() { return SDL_GL_MakeCurrent(AsWindow(m_window), m_context) == 0; }

void HostWindow::SetSize(uint16_t width, uint16_t height)
{
    SDL_SetWindowSize(AsWindow(m_window), width, height);
    SDL_ShowWindow(AsWindow(m_window));
}

void HostWindow::Swap()
{
    SDL_GL_SwapWindow(AsWindow(m_window));
}

void HostWindow::PumpEvents(EventHandler handler, void* userData)
{
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return;
    SDL_Event event;
    if (s_failure[0] && !s_closeRequested)
    {
        Log::ErrorF(EngineCore::kLogCategoryRendering, "The window failed: %s", s_failure);
        s_closeRequested = true;
        HostWindowEvent lost;
        lost.kind = HostWindowEvent::kClose;
        if (handler)
            handler(lost, userData);
    }
    while (SDL_PollEvent(&event))
    {
        HostWindowEvent out;
        if (!Translate(event, out))
            continue;
        if (out.kind == HostWindowEvent::kClose)
            s_closeRequested = true;
        if (handler)
            handler(out, userData);
    }
}

void HostWindow::SetTextInput(bool on)
{
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return;
    if (on)
        SDL_StartTextInput();
    else
        SDL_StopTextInput();
}

bool HostWindow::HasOpenWindows() { return s_openWindows != 0; }

bool HostWindow::IsCloseRequested() { return s_closeRequested; }

const char* HostWindow::GetFailure() { return s_failure; }

void HostWindow::SetScreenSaverDisabled(bool disabled)
{
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return;
    if (disabled)
        SDL_DisableScreenSaver();
    else
        SDL_EnableScreenSaver();
}

void HostWindow::ShutdownVideo()
{
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return;
    // After a failure the window's destruction fails too; its error must
    // come while the handler is still ours (SDL restores Xlib's before it
    // closes the display).
    if (s_failedDisplay && s_sync)
        s_sync(s_failedDisplay, 0);
    SDL_Quit();
}

} // namespace Platform
} // namespace Orrery
