// The clipboard on Linux: the window system's through SDL2 while a window
// is open (a windowed run), else a text kept in this process
// (headless runs and tests). Process-wide, main thread only.
#pragma once

#include <string>

namespace Orrery {
namespace Platform {

class HostClipboard
{
public:
    // An empty text is never put: it would wipe what another program put.
    static void SetText(const std::string& text);
    // "" when the clipboard holds no text.
    static std::string GetText();
    // Empties the in-process clipboard (tests).
    static void Clear();
};

} // namespace Platform
} // namespace Orrery
