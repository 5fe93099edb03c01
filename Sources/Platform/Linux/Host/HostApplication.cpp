#include "HostApplication.h"

#include "HostWindow.h"

#include "HostCallRecord.h"
#include "HostRunLoop.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <semaphore.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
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
    kCauseSighup,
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
    "lumo: the shutdown after SIGHUP did not end within its bound: the process ends now\n",
    "lumo: the shutdown after the last frame did not end within its bound: the process ends now\n",
    "lumo: the shutdown after the window closed did not end within its bound: the process ends now\n",
    "lumo: the shutdown after the window failed did not end within its bound: the process ends now\n",
    "lumo: the shutdown after the game quit did not end within its bound: the process ends now\n",
    "lumo: the shutdown after a failed launch did not end within its bound: the process ends now\n"};
static_assert(sizeof(kBoundLines) / sizeof(kBoundLines[0]) == kCauseCount, "a line for each cause");
std::atomic<int> s_shutdownCause{kCauseNone};
// Each shutdown begun is a new one for the watchdog (a game's quit that did
// not end the run was lifted).
std::atomic<unsigned> s_shutdownNumber{0};
std::atomic<bool> s_boundPaused{false};
std::atomic<bool> s_boundEnded{false};
std::atomic<bool> s_quitHandlersRunning{false};
// The bound's watchdog runs (CatchStopSignals was called); the first
// cause of a shutdown posts s_boundBegins to wake it.
volatile std::sig_atomic_t s_boundCaught = 0;
sem_t s_boundBegins;
// The main thread's clock, set once before the watchdog starts: its work
// is progress however little of a processor a loaded machine gives it.
clockid_t s_mainClock;
bool s_mainClockKnown = false;

// The watchdog counts ticks of its own sleep, not the clock: a process
// stopped for a while counts one tick for it.
const long kTickNanoseconds = 100000000;
const unsigned kTicksPerSecond = 10;
// A tick in which the main thread ran this long is one of progress; waits
// (a join, a service call, a poll) take next to nothing. Small, so that a
// main thread that a loaded machine lets run only now and then still counts.
const unsigned long long kWorkingNanoseconds = kTickNanoseconds / 100;
// A tick in which the process's threads (the watchdog's own time left out)
// ran this long in all is one of progress too: a shutdown whose work is in
// another thread (the main thread joining it, or waiting its turn under a
// profiler that runs one thread at a time). Several times what the engine's
// idle threads spend polling, so that a shutdown stuck on a wait still ends.
const unsigned long long kProcessWorkingNanoseconds = kTickNanoseconds / 20;
// Small: the watchdog reads a clock and allocates nothing.
const size_t kWatchdogStack = size_t(256) << 10;

// The process ends, after a line: the shutdown did not end within its
// bound. One a signal began ends by that signal, the others as a failed run.
[[noreturn]] void EndByBound(int cause)
{
    const char* line = kBoundLines[cause];
    if (write(STDERR_FILENO, line, std::strlen(line)) < 0)
    {
        // Nothing else can be said from here.
    }
    if (cause == kCauseSigterm || cause == kCauseSigint || cause == kCauseSighup)
    {
        // Raised in this thread, which blocks every signal but this one.
        const int signal = cause == kCauseSigint ? SIGINT : cause == kCauseSighup ? SIGHUP : SIGTERM;
        std::signal(signal, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
        std::raise(signal);
    }
    _exit(HostApplication::kExitFailure);
}

unsigned long long Nanoseconds(const timespec& time)
{
    return static_cast<unsigned long long>(time.tv_sec) * 1000000000ull + static_cast<unsigned long long>(time.tv_nsec);
}

// The work done so far, in nanoseconds on a processor, from clocks (no file
// to read, so it holds without /proc): the main thread's, and the process's
// without the calling watchdog's own. False when a clock cannot be read
// (then no tick is one of progress).
struct Work
{
    unsigned long long main = 0;
    unsigned long long process = 0;
};
bool ReadWork(Work& work)
{
    timespec main = {}, process = {}, own = {};
    if (!s_mainClockKnown || clock_gettime(s_mainClock, &main) != 0 ||
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &process) != 0 || clock_gettime(CLOCK_THREAD_CPUTIME_ID, &own) != 0)
        return false;
    work.main = Nanoseconds(main);
    work.process = Nanoseconds(process) - std::min(Nanoseconds(process), Nanoseconds(own));
    return true;
}

// Whether the shutdown numbered so is still to be bounded.
bool IsBounding(unsigned number)
{
    return s_shutdownNumber == number && s_shutdownCause != kCauseNone && !s_boundEnded;
}

// However little the process works, a shutdown whose threads poll enough to
// count as progress still ends after this many unpaused ticks.
const unsigned kOuterCeilingTicks = 3 * HostApplication::kStopCeilingSeconds * kTicksPerSecond;

// One shutdown, tick by tick, until it ends or is lifted: it ends by the
// bound after kStopBoundSeconds of ticks without progress (every tick in
// the quit handlers, and while the whole process waits), or once the
// process has worked kStopCeilingSeconds on it: work, not time, so that a
// correct shutdown slowed by a profiler on a loaded machine is not cut; or,
// at the latest, after kOuterCeilingTicks. Paused ticks do not count.
void BoundShutdown(unsigned number)
{
    Work work;
    bool known = ReadWork(work);
    unsigned still = 0, all = 0;
    unsigned long long spent = 0;
    while (IsBounding(number))
    {
        const timespec tick = {0, kTickNanoseconds};
        nanosleep(&tick, nullptr);
        Work now;
        const bool read = ReadWork(now);
        // The two clocks of the process's work are read one after the
        // other: what it did is a little uncertain, and may come out below 0.
        const bool worked = now.main - work.main >= kWorkingNanoseconds ||
                            (now.process > work.process && now.process - work.process >= kProcessWorkingNanoseconds);
        const bool working = known && read && worked && !s_quitHandlersRunning;
        const unsigned long long done = known && read && now.process > work.process ? now.process - work.process : 0;
        work = now;
        known = read;
        if (s_boundPaused)
            continue;
        still = working ? 0 : still + 1;
        ++all;
        spent += done;
        const int cause = s_shutdownCause;
        if (IsBounding(number) && (still >= HostApplication::kStopBoundSeconds * kTicksPerSecond ||
                                   spent >= HostApplication::kStopCeilingSeconds * 1000000000ull ||
                                   all >= kOuterCeilingTicks))
            EndByBound(cause);
    }
}

// The watchdog: it sleeps until a shutdown begins, then bounds it.
void* WatchShutdowns(void*)
{
    for (;;)
    {
        if (sem_wait(&s_boundBegins) == 0)
            BoundShutdown(s_shutdownNumber);
    }
    return nullptr;
}

// Once a process: the watchdog thread, which takes none of the process's
// signals. False when it could not start.
bool StartWatchdog()
{
    static bool s_started = false;
    if (s_started)
        return true;
    if (sem_init(&s_boundBegins, 0, 0) != 0)
        return false;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kWatchdogStack);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    pthread_t watchdog;
    s_started = pthread_create(&watchdog, &attributes, &WatchShutdowns, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    pthread_attr_destroy(&attributes);
    if (!s_started)
        sem_destroy(&s_boundBegins);
    return s_started;
}

// The first cause of a shutdown starts its bound; later ones (a stop signal
// while the quit handler runs) change nothing. Called from signal handlers.
void BeginShutdown(ShutdownCause cause)
{
    int none = kCauseNone;
    if (!s_shutdownCause.compare_exchange_strong(none, cause))
        return;
    ++s_shutdownNumber;
    if (s_boundCaught)
        sem_post(&s_boundBegins);
}

// SIGTERM, SIGINT and SIGHUP (the terminal closed) end the run after the
// current pass, through its shutdown. Only a first signal starts the bound
// on that shutdown: a further one (`timeout` signals the child, then its
// group) changes nothing.
void OnStopSignal(int signal)
{
    s_terminateRequested = 1;
    BeginShutdown(signal == SIGINT ? kCauseSigint : signal == SIGHUP ? kCauseSighup : kCauseSigterm);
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
    if (!s_mainClockKnown)
        s_mainClockKnown = pthread_getcpuclockid(pthread_self(), &s_mainClock) == 0;
    s_boundCaught = StartWatchdog();
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    action.sa_handler = &OnStopSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // A run started under nohup keeps playing when its terminal closes.
    struct sigaction hangUp = {};
    if (sigaction(SIGHUP, nullptr, &hangUp) == 0 && hangUp.sa_handler != SIG_IGN)
        sigaction(SIGHUP, &action, nullptr);
}

void HostApplication::EndStopBound() { s_boundEnded = true; }

void HostApplication::PauseStopBound() { s_boundPaused = true; }

void HostApplication::ResumeStopBound() { s_boundPaused = false; }

void HostApplication::BeginGameQuit() { BeginShutdown(kCauseQuit); }

void HostApplication::SetQuitHandlersRunning(bool running) { s_quitHandlersRunning = running; }

int HostApplication::Run(HostApplicationDelegate& delegate)
{
    s_active = true;
    int status = delegate.DidFinishLaunching() ? 0 : 1;
    while (status == 0 && !s_terminateRequested && !delegate.ShouldTerminate())
    {
        HostRunLoop::GetMain()->RunOnce(kRunSlice);
        HostWindow::PumpEvents(&OnWindowEvent, &delegate);
        // A game's quit that did not end the run (a start-up game that
        // launched the main one) leaves no shutdown to bound.
        int quit = kCauseQuit;
        if (!s_terminateRequested)
            s_shutdownCause.compare_exchange_strong(quit, kCauseNone);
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
    s_boundPaused = false;
    s_boundEnded = false;
    s_quitHandlersRunning = false;
    // The bound is the shell's only while main has caught the signals.
    s_boundCaught = 0;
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
