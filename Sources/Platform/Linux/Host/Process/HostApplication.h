// What the shell asks of "the application" on Linux: running the main run
// loop for an application delegate (launch, window focus as resign and
// become active, SIGTERM, SIGINT, SIGHUP or a closed window as termination),
// the idle-timer suppression (the screen saver of a windowed run), opening a
// URL with the desktop's handler, and ending the process. Tests replace the
// URL handler and the exit with hooks, so that a quit can be observed.
// Platform layer; process-wide, main thread only.
#pragma once

#include "../Display/HostWindow.h"

#include <cstdint>

namespace Orrery {
namespace Platform {

// The shell's side of the application's life cycle, called on the main thread.
class HostApplicationDelegate
{
public:
    virtual ~HostApplicationDelegate() = default;
    virtual bool DidFinishLaunching() = 0;
    virtual void WillResignActive() = 0;
    virtual void DidBecomeActive() = 0;
    virtual void WillTerminate() = 0;
    // The window's mouse and keyboard, in window pixels.
    virtual void HandleWindowEvent(const HostWindowEvent& event) = 0;
    // Asked after each pass of the run loop: true ends the run as a
    // termination would (lumo's frame limit).
    virtual bool ShouldTerminate() = 0;
};

class HostApplication
{
public:
    // lumo's exit statuses, also what the runtime's quit hands to Exit.
    enum ExitStatus : int
    {
        kExitSuccess = 0,
        // A data folder it cannot write, no view, the window failed, or the
        // screenshot could not be written.
        kExitFailure = 1,
        kExitBadArguments = 2,
        // A missing game folder, one without a main pack, or a pack the
        // client could not load.
        kExitGameNotLoaded = 3,
        // The run ended, but the game met content it could not read (pack
        // entries that failed their check, resources it could not load).
        kExitDamagedContent = 4
    };

    // The shutdown's bound: a shutdown (begun by a stop signal, the frame
    // limit, the window closed or failed, the game's quit, a failed launch)
    // ends, with a line naming what began it (by the signal that began it,
    // else with kExitFailure), as HostShutdownBound judges the process:
    // after 30 seconds on the clock whatever its main thread does, sooner
    // once that thread has sat 5 seconds blocked in waits of its own while
    // nothing else moved.
    // From now to the process's end, SIGTERM, SIGINT and SIGHUP ask for
    // termination (RequestTerminate) instead of ending the process, and every
    // shutdown is bounded by a watchdog thread that the first call starts;
    // the first signal or end starts the bound, and further ones change
    // nothing. The calling thread is the main thread. main calls it once,
    // before the run; without it nothing is bounded (tests).
    static void CatchStopSignals();
    // The shutdown is done (its last lines out): what is left is the C
    // library's exit, which the bound no longer covers.
    static void EndStopBound();
    // The shutdown is done (its saves, its last lines out and flushed) and
    // the run ends with this status: the bound goes on over the teardown and
    // the C library's exit (libraries join their threads there, which a
    // loaded machine can starve for minutes). Once the bound is met there,
    // the process ends at once with the same status, no line.
    static void BoundTheExit(int status);
    // The shell's own work after the run (the screenshot's read, encoding
    // and write, as long as its size makes it) is no part of the shutdown:
    // the bound's clock stops for it and then goes on.
    static void PauseStopBound();
    static void ResumeStopBound();
    // The game's own quit begins, on the main thread, before its quit
    // handlers: its shutdown is bounded from here. A quit that does not end
    // the run (a start-up game that launched the main one) lifts the bound
    // at the end of the run loop's pass.
    static void BeginGameQuit();
    // Launches the delegate, then serves the main run loop and the window's
    // events until termination is asked (a stop signal, the window closed,
    // or the delegate), and ends with WillTerminate. 1 when the launch
    // failed (WillTerminate is still sent), else 0.
    static int Run(HostApplicationDelegate& delegate);
    // What the run does with one of the window's events: focus lost and
    // gained become resign and become active (once each way), a close asks
    // for termination, the rest go to the delegate.
    static void DispatchWindowEvent(const HostWindowEvent& event, HostApplicationDelegate& delegate);
    // What a stop signal does: the run ends after the current pass.
    static void RequestTerminate();
    static bool IsTerminateRequested();
    // Active from the launch on; focus lost and gained switch it once each.
    static bool IsActive();
    // Back to the state before a run, and before CatchStopSignals (tests).
    static void ResetRunState();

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
