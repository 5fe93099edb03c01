#include "HostApplication.h"

#include "HostWindow.h"

#include "HostCallRecord.h"
#include "HostRunLoop.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace Orrery {
namespace Platform {

namespace {
bool s_idleTimerDisabled = false;
HostApplication::UrlHandler s_urlHandler = nullptr;
HostApplication::ExitHook s_exitHook = nullptr;

std::vector<pid_t> s_openers;

// The longest wait of one pass of the run loop: short, so that the window's
// mouse and keys are served soon after they happen. Each pass fires the frame
// timer at most once, so the frame limit is checked after every frame.
const double kRunSlice = 0.004;
volatile std::sig_atomic_t s_terminateRequested = 0;
bool s_active = false;

// What began the shutdown, which the bound's line names; each has its line.
enum ShutdownCause : int
{
    kCauseNone,
    kCauseSigterm,
    kCauseSigint,
    kCauseLastFrame,
    kCauseWindowClosed,
    kCauseWindowFailed,
    kCauseQuit,
    kCauseFailedLaunch,
    kCauseCount
};
const char* const kBoundLines[] = {
    "",
    "lumo: the shutdown after SIGTERM did not end within its bound: the process ends now\n",
    "lumo: the shutdown after SIGINT did not end within its bound: the process ends now\n",
    "lumo: the shutdown after the last frame did not end within its bound: the process ends now\n",
    "lumo: the shutdown after the window closed did not end within its bound: the process ends now\n",
    "lumo: the shutdown after the window failed did not end within its bound: the process ends now\n",
    "lumo: the shutdown after the game quit did not end within its bound: the process ends now\n",
    "lumo: the shutdown after a failed launch did not end within its bound: the process ends now\n"};
static_assert(sizeof(kBoundLines) / sizeof(kBoundLines[0]) == kCauseCount, "a line for each cause");
volatile std::sig_atomic_t s_shutdownCause = kCauseNone;
// The bound's alarm is the shell's (CatchStopSignals was called).
bool s_boundCaught = false;

// The process ends, after a line: the shutdown did not end within its
// bound. One a signal began ends by that signal, the others as a failed run.
void OnStopBound(int)
{
    const int cause = s_shutdownCause ? static_cast<int>(s_shutdownCause) : kCauseSigterm;
    const char* line = kBoundLines[cause];
    if (write(STDERR_FILENO, line, std::strlen(line)) < 0)
    {
        // Nothing else can be said from here.
    }
    if (cause != kCauseSigterm && cause != kCauseSigint)
        _exit(HostApplication::kExitFailure);
    const int signal = cause == kCauseSigint ? SIGINT : SIGTERM;
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// The first cause of a shutdown starts its bound; later ones (a stop signal
// while the quit handler runs) change nothing.
void BeginShutdown(ShutdownCause cause)
{
    if (s_shutdownCause)
        return;
    s_shutdownCause = cause;
    if (s_boundCaught)
        alarm(HostApplication::kStopBoundSeconds);
}

// SIGTERM and SIGINT end the run after the current pass, through its
// shutdown. Only a first signal starts the bound on that shutdown: a further
// one (`timeout` signals the child, then its group) changes nothing.
void OnStopSignal(int signal)
{
    s_terminateRequested = 1;
    BeginShutdown(signal == SIGINT ? kCauseSigint : kCauseSigterm);
}

void OnWindowEvent(const HostWindowEvent& event, void* userData)
{
    HostApplication::DispatchWindowEvent(event, *static_cast<HostApplicationDelegate*>(userData));
}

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

void HostApplication::CatchStopSignals()
{
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    action.sa_handler = &OnStopBound;
    sigaction(SIGALRM, &action, nullptr);
    s_boundCaught = true;
    action.sa_handler = &OnStopSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

void HostApplication::EndStopBound() { alarm(0); }

unsigned HostApplication::PauseStopBound() { return s_boundCaught ? alarm(0) : 0; }

void HostApplication::ResumeStopBound(unsigned seconds)
{
    if (seconds > 0)
        alarm(seconds);
}

int HostApplication::Run(HostApplicationDelegate& delegate)
{
    s_active = true;
    int status = delegate.DidFinishLaunching() ? 0 : 1;
    while (status == 0 && !s_terminateRequested && !delegate.ShouldTerminate())
    {
        HostRunLoop::GetMain()->RunOnce(kRunSlice);
        HostWindow::PumpEvents(&OnWindowEvent, &delegate);
    }
    // Whatever ended the run, its shutdown has the same bound.
    BeginShutdown(status != 0 ? kCauseFailedLaunch : s_terminateRequested ? kCauseQuit : kCauseLastFrame);
    delegate.WillTerminate();
    return status;
}

void HostApplication::DispatchWindowEvent(const HostWindowEvent& event, HostApplicationDelegate& delegate)
{
    if (event.kind == HostWindowEvent::kFocusLost)
    {
        if (s_active)
        {
            s_active = false;
            delegate.WillResignActive();
        }
    }
    else if (event.kind == HostWindowEvent::kFocusGained)
    {
        if (!s_active)
        {
            s_active = true;
            delegate.DidBecomeActive();
        }
    }
    else if (event.kind == HostWindowEvent::kClose)
    {
        s_terminateRequested = 1;
        BeginShutdown(HostWindow::GetFailure()[0] ? kCauseWindowFailed : kCauseWindowClosed);
    }
    else
        delegate.HandleWindowEvent(event);
}

void HostApplication::RequestTerminate() { s_terminateRequested = 1; }

bool HostApplication::IsTerminateRequested() { return s_terminateRequested != 0; }

bool HostApplication::IsActive() { return s_active; }

void HostApplication::ResetRunState()
{
    s_terminateRequested = 0;
    s_shutdownCause = kCauseNone;
    // The bound is the shell's only while main has caught the signals.
    if (s_boundCaught)
        alarm(0);
    s_boundCaught = false;
    s_active = false;
}

void HostApplication::SetIdleTimerDisabled(bool disabled)
{
    s_idleTimerDisabled = disabled;
    HostCallRecord::AddF("Application.SetIdleTimerDisabled(%d)", disabled ? 1 : 0);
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
