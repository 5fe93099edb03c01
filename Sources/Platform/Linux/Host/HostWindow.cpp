#include "HostWindow.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <SDL2/SDL.h>

namespace Orrery {
namespace Platform {

using EngineCore::Log;
using EngineCore::Memory;

namespace {
const int kWindowColorBits = 8;
bool s_closeRequested = false;

SDL_Window* AsWindow(void* window) { return static_cast<SDL_Window*>(window); }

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
    return made;
}

void HostWindow::Destroy(HostWindow* window)
{
    if (!window)
        return;
    if (window->m_context)
        SDL_GL_DeleteContext(window->m_context);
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

bool HostWindow::IsCloseRequested() { return s_closeRequested; }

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
    if (SDL_WasInit(SDL_INIT_VIDEO))
        SDL_Quit();
}

} // namespace Platform
} // namespace Orrery
