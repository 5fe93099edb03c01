#include "HostDisplayWatch.h"

#include "HostDisplayProbe.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace Orrery {
namespace Platform {

namespace {
// Written once, before s_watchCut is set.
char s_cutFailure[256] = "";
std::atomic<bool> s_watchCut{false};
// The main thread's progress marks.
std::atomic<unsigned> s_marks{0};
bool s_threadStarted = false;
// How often the watch looks at the marks (counted in its own sleeps, so
// that time the process was stopped is not the main thread's).
const std::chrono::milliseconds kWatchTick(250);
const unsigned kStuckTicks = HostDisplayWatch::kStuckMilliseconds / kWatchTick.count();

// What the watch is armed for, under s_lock: the display, its authority
// file (learnt on the main thread, which may set environment variables
// while the watch probes), the main thread, and the watch's duplicate of
// the window library's connection. Plain storage, never destroyed: the
// thread is left running to the process's end.
struct Armed
{
    bool on;
    char display[256];
    char authority[4096];
    pthread_t main;
    int connection;
};
Armed s_armed = {false, "", "", pthread_t(), -1};
std::mutex& Lock()
{
    static std::mutex* s_lock = new std::mutex;
    return *s_lock;
}

// The display went silent: its connection is shut, or, before the window
// library's connection was handed over, the main thread is signalled (each
// tick until the watch is stopped: a signal that came between two calls
// finds none to leave). False once there is nothing more to do.
bool Cut(const std::string& failure)
{
    std::lock_guard<std::mutex> hold(Lock());
    if (!s_armed.on)
        return false;
    if (!s_watchCut)
    {
        std::snprintf(s_cutFailure, sizeof(s_cutFailure), "%s", failure.c_str());
        s_watchCut = true;
    }
    if (s_armed.connection >= 0)
    {
        shutdown(s_armed.connection, SHUT_RDWR);
        return false;
    }
    pthread_kill(s_armed.main, HostDisplayWatch::GetCutSignal());
    return true;
}

// The display armed for and its authority file, when the watch is; empty
// otherwise.
std::string ArmedDisplay(std::string& authority)
{
    std::lock_guard<std::mutex> hold(Lock());
    authority = s_armed.authority;
    return s_armed.on ? s_armed.display : "";
}

void WatchMainThread()
{
    unsigned seen = 0, stuck = 0;
    bool cutting = false;
    for (;;)
    {
        std::this_thread::sleep_for(kWatchTick);
        if (cutting)
        {
            cutting = Cut(s_cutFailure);
            continue;
        }
        std::string authority;
        const std::string display = ArmedDisplay(authority);
        const unsigned marks = s_marks;
        stuck = !display.empty() && marks == seen ? stuck + 1 : 0;
        seen = marks;
        if (stuck < kStuckTicks)
            continue;
        stuck = 0;
        std::string failure;
        if (!s_watchCut && !HostDisplayProbe::DisplayAnswers(display, HostDisplayProbe::kAnswerSeconds, failure,
                                                             nullptr, authority.c_str()))
            cutting = Cut(failure);
    }
}

// Once a process: the thread takes none of the process's signals, and is
// left to the process's end.
void StartThread()
{
    s_threadStarted = true;
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    try
    {
        std::thread(&WatchMainThread).detach();
    }
    catch (const std::system_error&)
    {
        // No thread: the display goes unwatched, as before the watch.
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}
} // namespace

void HostDisplayWatch::Start(const char* display)
{
    if (!display || std::strlen(display) >= sizeof(s_armed.display))
        return;
    // A path longer than any the system opens: Xlib reads no cookie either.
    std::string authority = HostDisplayProbe::GetAuthorityFile();
    if (authority.size() >= sizeof(s_armed.authority))
        authority.clear();
    // Without the shell's handler, the signal's default would end the process.
    struct sigaction action = {};
    if (sigaction(GetCutSignal(), nullptr, &action) == 0 && action.sa_handler == SIG_DFL)
    {
        action.sa_handler = SIG_IGN;
        sigaction(GetCutSignal(), &action, nullptr);
    }
    {
        std::lock_guard<std::mutex> hold(Lock());
        s_armed.on = true;
        std::snprintf(s_armed.display, sizeof(s_armed.display), "%s", display);
        std::snprintf(s_armed.authority, sizeof(s_armed.authority), "%s", authority.c_str());
        s_armed.main = pthread_self();
    }
    Mark();
    if (!s_threadStarted)
        StartThread();
}

void HostDisplayWatch::Mark() { s_marks.fetch_add(1, std::memory_order_relaxed); }

void HostDisplayWatch::SetConnection(int descriptor)
{
    const int duplicate = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    std::lock_guard<std::mutex> hold(Lock());
    if (s_armed.connection >= 0)
        close(s_armed.connection);
    s_armed.connection = duplicate;
    // A display already cut is shut at once.
    if (s_watchCut && duplicate >= 0)
        shutdown(duplicate, SHUT_RDWR);
}

void HostDisplayWatch::Stop()
{
    std::lock_guard<std::mutex> hold(Lock());
    s_armed.on = false;
    if (s_armed.connection >= 0)
        close(s_armed.connection);
    s_armed.connection = -1;
}

int HostDisplayWatch::GetCutSignal() { return SIGRTMIN + 2; }

bool HostDisplayWatch::WasCut() { return s_watchCut; }

const char* HostDisplayWatch::GetCutFailure() { return s_watchCut ? s_cutFailure : ""; }

} // namespace Platform
} // namespace Orrery
