/*
 * Resolves SDL's functions by name at run time into a table of function pointers. Fill holds the
 * single list of names, used both by Load, whose table is kept for the process, and by Probe,
 * whose table is dropped on return. The kept table is reached through one static pointer, which
 * stays null until a load succeeds, so users of GetLoaded have to allow for null.
 */
#include "HostSDLLibrary.h"

#include "EngineCore/LowLevel/Core/OptionalLibrary.h"

namespace Orrery {
namespace Platform {

// Every SDL 2 release keeps this name.
const char* const HostSDLLibrary::kName = "libSDL2-2.0.so.0";

namespace {
// Set through LoadOnce, which Load passes it to; Load and GetLoaded then only read it.
const HostSDLLibrary* g_sdl = nullptr;

// Fills table from the library.
void Fill(EngineCore::OptionalLibrary& library, HostSDLLibrary& table)
{
    // The names are plain strings the compiler cannot check against SDL. A function pointer added
    // to the struct needs its line here too, or it stays null after a load.
    library.Find("SDL_CreateSystemCursor", table.CreateSystemCursor);
    library.Find("SDL_CreateWindow", table.CreateWindow);
    library.Find("SDL_DestroyWindow", table.DestroyWindow);
    library.Find("SDL_DisableScreenSaver", table.DisableScreenSaver);
    library.Find("SDL_EnableScreenSaver", table.EnableScreenSaver);
    library.Find("SDL_GL_CreateContext", table.GL_CreateContext);
    library.Find("SDL_GL_DeleteContext", table.GL_DeleteContext);
    library.Find("SDL_GL_MakeCurrent", table.GL_MakeCurrent);
    library.Find("SDL_GL_SetAttribute", table.GL_SetAttribute);
    library.Find("SDL_GL_SwapWindow", table.GL_SwapWindow);
    library.Find("SDL_GetClipboardText", table.GetClipboardText);
    library.Find("SDL_GetCurrentVideoDriver", table.GetCurrentVideoDriver);
    library.Find("SDL_GetDisplayBounds", table.GetDisplayBounds);
    library.Find("SDL_GetError", table.GetError);
    library.Find("SDL_GetVersion", table.GetVersion);
    library.Find("SDL_GetWindowDisplayIndex", table.GetWindowDisplayIndex);
    // This member is declared by hand with a void pointer, so its signature does not follow SDL's
    // header as the decltype members do.
    library.Find("SDL_GetWindowWMInfo", table.GetWindowWMInfo);
    library.Find("SDL_HasClipboardText", table.HasClipboardText);
    library.Find("SDL_InitSubSystem", table.InitSubSystem);
    library.Find("SDL_PollEvent", table.PollEvent);
    library.Find("SDL_Quit", table.Quit);
    library.Find("SDL_SetClipboardText", table.SetClipboardText);
    library.Find("SDL_SetCursor", table.SetCursor);
    library.Find("SDL_SetHint", table.SetHint);
    library.Find("SDL_SetWindowPosition", table.SetWindowPosition);
    library.Find("SDL_SetWindowSize", table.SetWindowSize);
    library.Find("SDL_ShowCursor", table.ShowCursor);
    library.Find("SDL_ShowWindow", table.ShowWindow);
    library.Find("SDL_StartTextInput", table.StartTextInput);
    library.Find("SDL_WasInit", table.WasInit);
    // Text returned by SDL_GetClipboardText has to be released with this function, not with the
    // program's own free.
    library.Find("SDL_free", table.Free);
}
} // namespace

const HostSDLLibrary* HostSDLLibrary::Load(std::string& failure)
{
    // The result is assigned on each call, so any text the caller had in failure is replaced.
    failure = EngineCore::OptionalLibrary::LoadOnce(
        kName, "the window library", g_sdl,
        [](EngineCore::OptionalLibrary& library, HostSDLLibrary& table) { Fill(library, table); });
    return g_sdl;
}

const HostSDLLibrary* HostSDLLibrary::GetLoaded() { return g_sdl; }

std::string HostSDLLibrary::Probe(const char* name)
{
    // A table of its own keeps the probe away from g_sdl: GetLoaded answers the same before and
    // after.
    HostSDLLibrary table;
    EngineCore::OptionalLibrary library(name, "the window library");
    Fill(library, table);
    // Read after Fill, so the lookups have been made by the time the reason is taken.
    return library.GetFailure();
}

} // namespace Platform
} // namespace Orrery
