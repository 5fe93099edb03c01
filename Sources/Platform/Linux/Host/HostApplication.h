// What the shell asks of "the application" on Linux: the idle-timer
// suppression (the screen saver of a windowed run), opening a URL with the
// desktop's handler, and ending the process. Tests replace the URL handler
// and the exit with hooks, so that a quit can be observed. Platform layer;
// process-wide, main thread only.
#pragma once

namespace Orrery {
namespace Platform {

class HostApplication
{
public:
    typedef bool (*UrlHandler)(const char* url);
    typedef void (*ExitHook)(int status);

    // Inhibits the screen saver while set (no effect headless).
    static void SetIdleTimerDisabled(bool disabled);
    static bool IsIdleTimerDisabled();

    // True when the handler took the URL: by default `xdg-open` was started.
    static bool OpenURL(const char* url);
    static void SetUrlHandler(UrlHandler handler);

    // Ends the process with status, or calls the hook (which returns) when one is set.
    static void Exit(int status);
    static void SetExitHook(ExitHook hook);
};

} // namespace Platform
} // namespace Orrery
