#include "HostApplication.h"

#include "HostWindow.h"

#include <algorithm>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace Orrery {
namespace Platform {

namespace {
bool s_idleTimerDisabled = false;
HostApplication::UrlHandler s_urlHandler = nullptr;
HostApplication::ExitHook s_exitHook = nullptr;

std::vector<pid_t> s_openers;

// The desktop opener runs beside the game, which never waits for it; openers
// that have ended are reaped at the next spawn so that none stays a zombie.
bool SpawnOpener(const char* url)
{
    s_openers.erase(std::remove_if(s_openers.begin(), s_openers.end(),
                                   [](pid_t opener) { return waitpid(opener, nullptr, WNOHANG) != 0; }),
                    s_openers.end());
    pid_t child = 0;
    char program[] = "xdg-open";
    char* arguments[] = {program, const_cast<char*>(url), nullptr};
    if (posix_spawnp(&child, program, nullptr, nullptr, arguments, environ) != 0)
        return false;
    s_openers.push_back(child);
    return true;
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
