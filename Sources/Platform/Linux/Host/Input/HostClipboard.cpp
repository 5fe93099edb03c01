#include "HostClipboard.h"

#include "../Display/HostSDLLibrary.h"
#include "../Display/HostWindow.h"

namespace Orrery {
namespace Platform {

namespace {
std::string s_text;

// Not merely SDL's video system: it outlives the windows (and a probe starts
// it on drivers without a clipboard of their own), so an in-process text set
// or cleared then would be lost in SDL's. SDL's functions, else null.
const HostSDLLibrary* WindowSystem()
{
    const HostSDLLibrary* sdl = HostSDLLibrary::GetLoaded();
    return sdl && sdl->WasInit(SDL_INIT_VIDEO) != 0 && HostWindow::HasOpenWindows() ? sdl : nullptr;
}
} // namespace

void HostClipboard::SetText(const std::string& text)
{
    if (text.empty())
        return;
    const HostSDLLibrary* sdl = WindowSystem();
    if (sdl && sdl->SetClipboardText(text.c_str()) == 0)
        return;
    s_text = text;
}

std::string HostClipboard::GetText()
{
    const HostSDLLibrary* sdl = WindowSystem();
    if (!sdl)
        return s_text;
    if (!sdl->HasClipboardText())
        return std::string();
    char* text = sdl->GetClipboardText();
    std::string result = text ? text : "";
    sdl->Free(text);
    return result;
}

void HostClipboard::Clear() { s_text.clear(); }

} // namespace Platform
} // namespace Orrery
