#include "HostApplication.h"

#include "../Display/HostDisplayWatch.h"
#include "../Display/HostWindow.h"

#include "HostCallRecord.h"
#include "HostProcessMotion.h"
#include "HostRunLoop.h"
#include "HostShutdownBound.h"
#include "HostTaskState.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <spawn.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define LUMO_UNDER_VALGRIND() (RUNNING_ON_VALGRIND != 0)
#else
#define LUMO_UNDER_VALGRIND() false
#endif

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
// The run's status once only the C library's exit is left; -1 before.
std::atomic<int> s_exitStatus{-1};
// The bound's watchdog runs (CatchStopSignals was called); the first
// cause of a shutdown posts s_boundBegins to wake it.
volatile std::sig_atomic_t s_boundCaught = 0;
sem_t s_boundBegins;
// The main thread's own accounts, set once before the watchdog starts: its
// processor clock, its task's status, which says whether it sleeps, and
// the kernel's account of its time on and waiting for a processor.
clockid_t s_mainClock;
bool s_mainClockKnown = false;
int s_mainStatus = -1;
int s_mainSchedule = -1;
long s_mainTask = 0;
unsigned s_boundScale = 1;

// The watchdog's own status, for its own waits: a look sleeps once, and
// one in which the watchdog waited again was stopped with the whole
// process (SIGSTOP, a debugger).
int s_watchdogStatus = -1;
// Small: the watchdog reads its accounts and allocates nothing.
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

// What one look finds of the main thread: its processor time, whether it
// sleeps now, and where the kernel says its time went.
struct MainLook
{
    unsigned long long ran = 0;
    bool ranKnown = false;
    bool statusKnown = false;
    bool asleep = false;
    bool scheduleKnown = false;
    HostTaskState::Schedule schedule;
};

// The main thread's processor time so far, in nanoseconds; false when its
// clock cannot be read.
bool ReadMainRan(unsigned long long& ran)
{
    timespec time = {};
    if (!s_mainClockKnown || clock_gettime(s_mainClock, &time) != 0)
        return false;
    ran = static_cast<unsigned long long>(time.tv_sec) * 1000000000ull + static_cast<unsigned long long>(time.tv_nsec);
    return true;
}

// A thread's count of waits and whether it sleeps, from its task's status.
bool ReadTaskStatus(int status, unsigned long long& waits, bool& asleep)
{
    HostTaskState::Status read;
    if (!HostTaskState::ReadStatus(status, read))
        return false;
    waits = read.waits;
    asleep = !read.IsRunnable();
    return true;
}

MainLook LookAtMain()
{
    MainLook look;
    look.ranKnown = ReadMainRan(look.ran);
    unsigned long long waits = 0;
    look.statusKnown = ReadTaskStatus(s_mainStatus, waits, look.asleep);
    look.scheduleKnown = HostTaskState::ReadSchedule(s_mainSchedule, look.schedule);
    return look;
}

// What a count that only grows grew by (nothing, should it read less).
unsigned long long Since(unsigned long long before, unsigned long long now) { return now > before ? now - before : 0; }

// The time on the monotonic clock, in nanoseconds.
long long MonotonicNow()
{
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000ll + now.tv_nsec;
}

// Valgrind answers this request; a process run natively answers 0.
bool UnderValgrind() { return LUMO_UNDER_VALGRIND(); }

// Whether the shutdown numbered so is still to be bounded.
bool IsBounding(unsigned number)
{
    return s_shutdownNumber == number && s_shutdownCause != kCauseNone && !s_boundEnded;
}

// One shutdown, look by look, until it ends by its bound or is lifted.
void BoundShutdown(unsigned number)
{
    HostShutdownBound bound(s_boundScale);
    HostProcessMotion motion(s_mainTask);
    motion.Look();
    MainLook last = LookAtMain();
    long long then = MonotonicNow();
    unsigned long long ownWaits = 0;
    bool ownAsleep = false;
    bool ownKnown = ReadTaskStatus(s_watchdogStatus, ownWaits, ownAsleep);
    while (IsBounding(number))
    {
        const timespec pause = {0, HostShutdownBound::kLookNanoseconds};
        nanosleep(&pause, nullptr);
        const MainLook look = LookAtMain();
        const long long now = MonotonicNow();
        const unsigned long long ownBefore = ownWaits;
        const bool ownRead = ReadTaskStatus(s_watchdogStatus, ownWaits, ownAsleep);
        HostShutdownBound::Look seen;
        seen.elapsed = now - then;
        // Without its status, a look of more than a second was a stop.
        seen.stopped = ownKnown && ownRead ? ownWaits > ownBefore + 1
                                           : seen.elapsed > 10 * HostShutdownBound::kLookNanoseconds;
        seen.paused = s_boundPaused;
        seen.ranKnown = last.ranKnown && look.ranKnown;
        seen.ran = seen.ranKnown && look.ran > last.ran ? look.ran - last.ran : 0;
        seen.statusKnown = last.statusKnown && look.statusKnown;
        seen.asleep = look.statusKnown && look.asleep;
        seen.scheduleKnown = last.scheduleKnown && look.scheduleKnown;
        seen.onProcessor = seen.scheduleKnown ? Since(last.schedule.ran, look.schedule.ran) : 0;
        seen.queued = seen.scheduleKnown ? Since(last.schedule.queued, look.schedule.queued) : 0;
        const HostProcessMotion::Moved moved = motion.Look();
        seen.motionKnown = moved.known;
        seen.bytesMoved = moved.bytes;
        seen.othersBusy = moved.busy;
        // The reading's own waits (a lock in the kernel) are no stop.
        ownKnown = ownRead && ReadTaskStatus(s_watchdogStatus, ownWaits, ownAsleep);
        then = now;
        last = look;
        const int cause = s_shutdownCause;
        if (bound.Judge(seen) == HostShutdownBound::kEndNow && IsBounding(number))
        {
            // Stuck in the exit: all that matters is out already.
            const int exitStatus = s_exitStatus;
            if (exitStatus >= 0)
                _exit(exitStatus);
            EndByBound(cause);
        }
    }
}

// The watchdog: it sleeps until a shutdown begins, then bounds it.
void* WatchShutdowns(void*)
{
    s_watchdogStatus = open("/proc/thread-self/status", O_RDONLY | O_CLOEXEC);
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
    // A main thread blocked on a slow display would not reach the shutdown.
    HostDisplayWatch::AskStop();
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
    {
        s_mainClockKnown = pthread_getcpuclockid(pthread_self(), &s_mainClock) == 0;
        s_mainTask = static_cast<long>(syscall(SYS_gettid));
        char path[64];
        std::snprintf(path, sizeof(path), "/proc/self/task/%ld", s_mainTask);
        s_mainStatus = open((std::string(path) + "/status").c_str(), O_RDONLY | O_CLOEXEC);
        s_mainSchedule = open((std::string(path) + "/schedstat").c_str(), O_RDONLY | O_CLOEXEC);
        s_boundScale = UnderValgrind() ? HostShutdownBound::kValgrindScale : 1;
    }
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

void HostApplication::BoundTheExit(int status) { s_exitStatus = status; }

void HostApplication::PauseStopBound() { s_boundPaused = true; }

void HostApplication::ResumeStopBound() { s_boundPaused = false; }

void HostApplication::BeginGameQuit() { BeginShutdown(kCauseQuit); }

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
    s_exitStatus = -1;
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
