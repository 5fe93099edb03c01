#include "HostDisplayWatch.h"

#include "HostDisplayProbe.h"

#include "../HostTaskState.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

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
// The window library's connection is cut once it moved nothing this long.
const unsigned kSilentTicks = HostDisplayProbe::kAnswerSeconds * 1000 / kWatchTick.count();
// The most descriptors of one poll of the main thread's that are looked at.
const size_t kMostPolled = 64;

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
    // The main thread's task (its /proc entry) and processor-time clock.
    long task;
    clockid_t clock;
    bool clocked;
    int connection;
    // The process serving the connection when it is local (0: unknown).
    int peer;
    // During the window library's start, a duplicate of the display's
    // connection the main thread was last seen waiting on, and its server:
    // judged, never shut (it is not the watch's to shut).
    int starting;
    int startingPeer;
};
Armed s_armed = {false, "", "", pthread_t(), 0, clockid_t(), false, -1, 0, -1, 0};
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

// The two descriptors name the same socket.
bool SameSocket(int one, int other)
{
    struct stat first, second;
    return fstat(one, &first) == 0 && fstat(other, &second) == 0 && S_ISSOCK(first.st_mode) &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The descriptors the main thread's blocked call waits on: a poll's, or
// the one it reads or writes. None while it runs, or in another call.
std::vector<int> WaitedDescriptors(long task)
{
    std::vector<int> waited;
    HostTaskState::Call blocked;
    if (!HostTaskState::ReadCall(task, blocked))
        return waited;
    const long call = blocked.number;
    const unsigned long first = blocked.arguments[0], second = blocked.arguments[1];
#ifdef SYS_poll
    const bool polls = call == SYS_poll || call == SYS_ppoll;
#else
    const bool polls = call == SYS_ppoll;
#endif
    if (polls)
    {
        // Copied out of the main thread's frame, which may change meanwhile:
        // a stale copy only names descriptors that are compared, never used.
        pollfd polled[kMostPolled];
        const size_t count = std::min<size_t>(second, kMostPolled);
        iovec to = {polled, count * sizeof(pollfd)};
        iovec from = {reinterpret_cast<void*>(first), count * sizeof(pollfd)};
        const ssize_t copied = process_vm_readv(getpid(), &to, 1, &from, 1, 0);
        for (size_t i = 0; copied > 0 && i < static_cast<size_t>(copied) / sizeof(pollfd); ++i)
            waited.push_back(polled[i].fd);
        return waited;
    }
    for (long io : {long(SYS_read), long(SYS_readv), long(SYS_recvfrom), long(SYS_recvmsg), long(SYS_write),
                    long(SYS_writev), long(SYS_sendto), long(SYS_sendmsg)})
    {
        if (call == io)
            waited.push_back(static_cast<int>(first));
    }
    return waited;
}

// What the watch sees at one look: the main thread's progress and, once
// the window library's connection is handed over, that connection's traffic.
struct Look
{
    bool armed = false;
    std::string display, authority;
    unsigned marks = 0;
    // The main thread's processor time, in nanoseconds.
    long long worked = -1;
    bool connected = false;
    // The connection was handed over (else it is the start's).
    bool handed = false;
    // Which socket the connection is.
    ino_t socket = 0;
    // Bytes sent on the connection that the peer has not taken, and bytes
    // arrived that the main thread has not read.
    int unsent = -1, unread = -1;
    // The main thread is blocked in a call on the connection, or runs (or
    // waits only for a processor).
    bool waits = false;
    bool mainRuns = false;
    // The local server's process runs, or waits only for a processor.
    bool peerRuns = false;

    // Nothing moved since the last look: no progress of the main thread, no
    // byte taken or arrived on the connection.
    bool IsStill(const Look& last) const
    {
        return last.connected && socket == last.socket && marks == last.marks && worked == last.worked &&
               unsent == last.unsent && unread == last.unread;
    }
    // The main thread waits on the connection, and the connection's peer
    // says nothing: bytes sent stay untaken, or no answer comes to the wait.
    // Bytes arrived and unread are an answer the main thread has yet to take.
    bool IsSilent() const { return connected && unread == 0 && (waits || (unsent > 0 && !mainRuns)); }
};

void ForgetStartConnection()
{
    if (s_armed.starting >= 0)
        close(s_armed.starting);
    s_armed.starting = -1;
    s_armed.startingPeer = 0;
}

// During the window library's start, the display's connection the main
// thread waits on (its own, whatever fresh ones get) is kept to be judged;
// under s_lock.
void AdoptStartConnection(const std::vector<int>& waited)
{
    for (int descriptor : waited)
    {
        if (s_armed.starting >= 0 && SameSocket(descriptor, s_armed.starting))
            return;
        // Held by a duplicate before it is looked at: the number may be
        // closed and reused meanwhile, the duplicate's socket stays.
        const int duplicate = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
        if (duplicate < 0)
            continue;
        if (!HostDisplayProbe::IsDisplayConnection(s_armed.display, duplicate))
        {
            close(duplicate);
            continue;
        }
        ForgetStartConnection();
        s_armed.starting = duplicate;
        s_armed.startingPeer = HostDisplayProbe::GetPeerProcess(duplicate);
        return;
    }
}

Look LookNow()
{
    Look look;
    look.marks = s_marks;
    std::lock_guard<std::mutex> hold(Lock());
    look.armed = s_armed.on;
    look.display = s_armed.display;
    look.authority = s_armed.authority;
    timespec worked;
    if (s_armed.clocked && clock_gettime(s_armed.clock, &worked) == 0)
        look.worked = static_cast<long long>(worked.tv_sec) * 1000000000LL + worked.tv_nsec;
    if (!look.armed)
        return look;
    const std::vector<int> waited = WaitedDescriptors(s_armed.task);
    look.handed = s_armed.connection >= 0;
    if (!look.handed)
        AdoptStartConnection(waited);
    const int connection = look.handed ? s_armed.connection : s_armed.starting;
    const int peer = look.handed ? s_armed.peer : s_armed.startingPeer;
    struct stat socket;
    if (connection < 0 || fstat(connection, &socket) != 0)
        return look;
    look.socket = socket.st_ino;
    look.connected = ioctl(connection, SIOCOUTQ, &look.unsent) == 0 && ioctl(connection, SIOCINQ, &look.unread) == 0;
    for (int descriptor : waited)
        look.waits = look.waits || SameSocket(descriptor, connection);
    look.mainRuns = HostTaskState::IsRunning("/proc/self/task/" + std::to_string(s_armed.task));
    look.peerRuns = peer > 0 && HostDisplayProbe::IsRunning(peer);
    return look;
}

std::string SilenceFailure(const std::string& display)
{
    return "the X display '" + display + "' did not answer within " + std::to_string(HostDisplayProbe::kAnswerSeconds) +
           " seconds";
}

void WatchMainThread()
{
    unsigned stuck = 0, silent = 0;
    bool cutting = false;
    Look last;
    for (;;)
    {
        std::this_thread::sleep_for(kWatchTick);
        if (cutting)
        {
            cutting = Cut(s_cutFailure);
            continue;
        }
        const Look look = LookNow();
        const bool progressed = look.marks != last.marks || !look.armed || look.display.empty();
        // The display's connection the main thread waits on is judged by
        // its own traffic (a fresh connection may be served while this one
        // is not): a wait that sees the connection move is not silent, and a
        // look that finds its server running (or waiting for a processor)
        // counts no silence. A server that wakes only to sleep again is not
        // kept alive by the looks that find it awake.
        const bool quiet = look.IsSilent() && look.IsStill(last);
        silent = !quiet ? 0 : look.peerRuns ? silent : silent + 1;
        stuck = progressed || look.handed || look.waits ? 0 : stuck + 1;
        last = look;
        if (silent >= kSilentTicks && !s_watchCut)
            cutting = Cut(SilenceFailure(look.display));
        if (stuck < kStuckTicks)
            continue;
        // Before the connection is handed over (the window library's start),
        // a main thread stuck elsewhere (a connect, say) has the display
        // asked on a connection of the watch's own.
        stuck = 0;
        std::string failure;
        if (!s_watchCut && !HostDisplayProbe::DisplayAnswers(look.display, HostDisplayProbe::kAnswerSeconds, failure,
                                                             nullptr, look.authority.c_str()))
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
        s_armed.task = static_cast<long>(syscall(SYS_gettid));
        s_armed.clocked = pthread_getcpuclockid(s_armed.main, &s_armed.clock) == 0;
    }
    Mark();
    if (!s_threadStarted)
        StartThread();
}

void HostDisplayWatch::Mark() { s_marks.fetch_add(1, std::memory_order_relaxed); }

void HostDisplayWatch::SetConnection(int descriptor)
{
    const int duplicate = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    const int peer = duplicate >= 0 ? HostDisplayProbe::GetPeerProcess(duplicate) : 0;
    std::lock_guard<std::mutex> hold(Lock());
    if (s_armed.connection >= 0)
        close(s_armed.connection);
    s_armed.connection = duplicate;
    s_armed.peer = peer;
    ForgetStartConnection();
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
    s_armed.peer = 0;
    ForgetStartConnection();
}

int HostDisplayWatch::GetCutSignal() { return SIGRTMIN + 2; }

bool HostDisplayWatch::WasCut() { return s_watchCut; }

const char* HostDisplayWatch::GetCutFailure() { return s_watchCut ? s_cutFailure : ""; }

} // namespace Platform
} // namespace Orrery
