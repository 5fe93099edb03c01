#include "HostClipboard.h"

#include "HostWindow.h"

#include <SDL2/SDL.h>

namespace Orrery {
namespace Platform {

namespace {
std::string s_text;

// Not merely SDL's video system: it outlives the windows (and a probe starts
// it on drivers without a clipboard of their own), so an in-process text set
// or cleared then would be lost in SDL's.
bool HasWindowSystem() { return SDL_WasInit(SDL_INIT_VIDEO) != 0 && HostWindow::HasOpenWindows(); }
} // namespace

void HostClipboard::SetText(const std::string& text)
{
    if (text.empty())
        return;
    if (HasWindowSystem() && SDL_SetClipboardText(text.c_str()) == 0)
        return;
    s_text = text;
}

std::string HostClipboard::GetText()
{
    if (!HasWindowSystem())
        return s_text;
    if (!SDL_HasClipboardText())
        return std::string();
    char* text = SDL_GetClipboardText();
    std::string result = text ? text : "";
    SDL_free(text);
    return result;
}

void HostClipboard::Clear() { s_text.clear(); }

} // namespace Platform
} // namespace Orrery
