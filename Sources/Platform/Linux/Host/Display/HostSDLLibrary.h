// The SDL2 functions the window, its pointer and the clipboard call, loaded with the
// library on the first window (or probe for one) rather than linked: SDL and
// the thirty or so libraries it pulls in would otherwise load, and cost
// start-up time, on every headless run too. Platform layer, main thread only;
// the library stays loaded to the process's end.
#pragma once

#include <SDL2/SDL.h>

#include <string>

namespace Orrery {
namespace Platform {

struct HostSDLLibrary
{
    decltype(&::SDL_CreateSystemCursor) CreateSystemCursor = nullptr;
    decltype(&::SDL_CreateWindow) CreateWindow = nullptr;
    decltype(&::SDL_DestroyWindow) DestroyWindow = nullptr;
    decltype(&::SDL_DisableScreenSaver) DisableScreenSaver = nullptr;
    decltype(&::SDL_EnableScreenSaver) EnableScreenSaver = nullptr;
    decltype(&::SDL_GL_CreateContext) GL_CreateContext = nullptr;
    decltype(&::SDL_GL_DeleteContext) GL_DeleteContext = nullptr;
    decltype(&::SDL_GL_MakeCurrent) GL_MakeCurrent = nullptr;
    decltype(&::SDL_GL_SetAttribute) GL_SetAttribute = nullptr;
    decltype(&::SDL_GL_SwapWindow) GL_SwapWindow = nullptr;
    decltype(&::SDL_GetClipboardText) GetClipboardText = nullptr;
    decltype(&::SDL_GetCurrentVideoDriver) GetCurrentVideoDriver = nullptr;
    decltype(&::SDL_GetDisplayBounds) GetDisplayBounds = nullptr;
    decltype(&::SDL_GetError) GetError = nullptr;
    decltype(&::SDL_GetVersion) GetVersion = nullptr;
    decltype(&::SDL_GetWindowDisplayIndex) GetWindowDisplayIndex = nullptr;
    // SDL_GetWindowWMInfo: its header brings Xlib's macros, so the window's
    // record is laid out by its one reader (HostWindow).
    SDL_bool (*GetWindowWMInfo)(SDL_Window* window, void* info) = nullptr;
    decltype(&::SDL_HasClipboardText) HasClipboardText = nullptr;
    decltype(&::SDL_InitSubSystem) InitSubSystem = nullptr;
    decltype(&::SDL_PollEvent) PollEvent = nullptr;
    decltype(&::SDL_Quit) Quit = nullptr;
    decltype(&::SDL_SetClipboardText) SetClipboardText = nullptr;
    decltype(&::SDL_SetCursor) SetCursor = nullptr;
    decltype(&::SDL_SetHint) SetHint = nullptr;
    decltype(&::SDL_SetWindowPosition) SetWindowPosition = nullptr;
    decltype(&::SDL_SetWindowSize) SetWindowSize = nullptr;
    decltype(&::SDL_ShowCursor) ShowCursor = nullptr;
    decltype(&::SDL_ShowWindow) ShowWindow = nullptr;
    decltype(&::SDL_StartTextInput) StartTextInput = nullptr;
    decltype(&::SDL_WasInit) WasInit = nullptr;
    decltype(&::SDL_free) Free = nullptr;

    // The library's name as the loader finds it.
    static const char* const kName;

    // Loads the library and its functions on the first call; null, with
    // the reason in failure, when it or one of them is missing (every call
    // gives the same answer).
    static const HostSDLLibrary* Load(std::string& failure);
    // The functions once Load has succeeded, else null: nothing of SDL runs
    // before a window was asked for.
    static const HostSDLLibrary* GetLoaded();
    // The reason a library named name cannot serve; "" when it can. Loads
    // nothing into the table (a missing library is named in the reason).
    static std::string Probe(const char* name);
};

} // namespace Platform
} // namespace Orrery
