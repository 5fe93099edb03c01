/*
 * Binds the window library at run time, so the program can start without it and report why it is
 * missing. Load fills one shared table on its first call and publishes it through g_sdl only when
 * every function was found; later calls get the same table or the same reason. Probe runs the same
 * lookup on a table of its own and leaves the shared one alone.
 */
#include "HostSDLLibrary.h"

#include <dlfcn.h>

#include <mutex>
#include <type_traits>

namespace Orrery {
namespace Platform {

// Every SDL 2 release keeps this name.
const char* const HostSDLLibrary::kName = "libSDL2-2.0.so.0";

namespace {
// Stays null after a failed load, since the attempt is not repeated.
const HostSDLLibrary* g_sdl = nullptr;

// Fills table from the library named name; the reason when it or a function
// is missing, "" when all are there.
std::string LoadInto(const char* name, HostSDLLibrary& table)
{
    // RTLD_NOW resolves the library's own symbols here, so a broken one fails now and not at a
    // later call.
    void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!library)
    {
        const char* why = dlerror();
        return std::string("the window library cannot be loaded (") + (why ? why : name) + ")";
    }
    std::string missing;
    auto find = [&](const char* function, auto& slot) {
        // The cast takes its type from the slot, so nothing checks that the declared signature
        // fits the function.
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(library, function));
        // Only the first missing name is kept for the message; the search still goes on through
        // the rest.
        if (!slot && missing.empty())
            missing = function;
    };
    find("SDL_CreateWindow", table.CreateWindow);
    find("SDL_DestroyWindow", table.DestroyWindow);
    find("SDL_DisableScreenSaver", table.DisableScreenSaver);
    find("SDL_EnableScreenSaver", table.EnableScreenSaver);
    find("SDL_GL_CreateContext", table.GL_CreateContext);
    find("SDL_GL_DeleteContext", table.GL_DeleteContext);
    find("SDL_GL_MakeCurrent", table.GL_MakeCurrent);
    find("SDL_GL_SetAttribute", table.GL_SetAttribute);
    find("SDL_GL_SwapWindow", table.GL_SwapWindow);
    find("SDL_GetClipboardText", table.GetClipboardText);
    find("SDL_GetCurrentVideoDriver", table.GetCurrentVideoDriver);
    find("SDL_GetError", table.GetError);
    find("SDL_HasClipboardText", table.HasClipboardText);
    find("SDL_InitSubSystem", table.InitSubSystem);
    find("SDL_IsTextInputActive", table.IsTextInputActive);
    find("SDL_PollEvent", table.PollEvent);
    find("SDL_Quit", table.Quit);
    find("SDL_SetClipboardText", table.SetClipboardText);
    find("SDL_SetHint", table.SetHint);
    find("SDL_SetWindowSize", table.SetWindowSize);
    find("SDL_ShowWindow", table.ShowWindow);
    find("SDL_StartTextInput", table.StartTextInput);
    find("SDL_StopTextInput", table.StopTextInput);
    find("SDL_WasInit", table.WasInit);
    find("SDL_free", table.Free);
    return missing.empty() ? std::string() : std::string("the window library lacks ") + missing;
}
} // namespace

const HostSDLLibrary* HostSDLLibrary::Load(std::string& failure)
{
    static std::once_flag once;
    static HostSDLLibrary table;
    static std::string reason;
    // Callers on other threads wait here until the first is done, so both results are settled when
    // they are read below.
    std::call_once(once, [] {
        reason = LoadInto(kName, table);
        if (reason.empty())
            g_sdl = &table;
    });
    failure = reason;
    return g_sdl;
}

const HostSDLLibrary* HostSDLLibrary::GetLoaded() { return g_sdl; }

std::string HostSDLLibrary::Probe(const char* name)
{
    HostSDLLibrary table;
    return LoadInto(name, table);
}

} // namespace Platform
} // namespace Orrery
