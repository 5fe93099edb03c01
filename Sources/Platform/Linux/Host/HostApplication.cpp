#include "HostApplication.h"

#include "HostWindow.h"

#include <cstdlib>
#include <spawn.h>

extern char** environ;

namespace Orrery {
namespace Platform {

namespace {
bool s_idleTimerDisabled = false;
HostApplication::UrlHandler s_urlHandler = nullptr;
HostApplication::ExitHook s_exitHook = nullptr;

// The desktop opener runs detached from the game: its exit status is not
// waited for beyond the spawn itself.
bool SpawnOpener(const char* url)
{
    pid_t child = 0;
    char program[] = "xdg-open";
    char* arguments[] = {program, const_cast<char*>(url), nullptr};
    return posix_spawnp(&child, program, nullptr, nullptr, arguments, environ) == 0;
}
} // namespace

void HostApplication::SetIdleTimerDisabled(bool disabled)
{
    s_idleTimerDisabled = disabled;
    HostWindow::SetScreenSaverDisabled(disabled);
}

bool HostApplication::IsIdleTimerDisabled() { return s_idleTimerDisabled; }

bool HostApplication::OpenURL(const char* url)
{
    if (!url || !url[0])
        return false;
    return s_urlHandler ? s_urlHandler(url) : SpawnOpener(url);
}

void HostApplication::SetUrlHandler(UrlHandler handler) { s_urlHandler = handler; }

void HostApplication::Exit(int status)
{
    if (s_exitHook)
    {
        s_exitHook(status);
        return;
    }
    std::exit(status);
}

void HostApplication::SetExitHook(ExitHook hook) { s_exitHook = hook; }

} // namespace Platform
} // namespace Orrery
