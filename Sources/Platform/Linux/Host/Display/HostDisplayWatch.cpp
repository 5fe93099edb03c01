#include "HostDisplayWatch.h"

#include "HostDisplayProbe.h"

#include "HostSocketPeer.h"
#include "../Process/HostProcessMotion.h"
#include "../Process/HostTaskState.h"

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
#include <cerrno>
#include <climits>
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
// The main thread's progress marks, and whether it is inside a call on
// the display.
std::atomic<unsigned> s_marks{0};
std::atomic<bool> s_inCall{false};
bool s_threadStarted = false;
// How often the watch looks at the marks (counted in its own sleeps, so
// that time the process was stopped is not the main thread's).
const std::chrono::milliseconds kWatchTick(250);
const unsigned kStuckTicks = HostDisplayWatch::kStuckMilliseconds / kWatchTick.count();
// The display's connection is cut once it moved nothing for this many
// seconds (set when armed) with its server asleep or stopped, or
// kBusyAnswerFactor times as long whatever its server did.
std::atomic<unsigned> s_silenceSeconds{HostDisplayProbe::kAnswerSeconds};
// A stop signal came: the run is to end, whatever its display does.
std::atomic<bool> s_stopAsked{false};
// When the first stop signal came, on the monotonic clock (nanoseconds).
std::atomic<long long> s_stopAskedAt{0};
static_assert(std::atomic<long long>::is_always_lock_free, "set in a signal handler");
// The main thread's own measure of its time in calls on the display since
// the stop (nanoseconds), and when its call under way began if it began
// after the stop (0 before it; -1 with no call under way). Main thread.
long long s_onDisplayAfterStop = 0;
long long s_callBegan = -1;

long long MonotonicNanoseconds()
{
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Once a stop signal came, the main thread is left this many of the watch's
// looks inside calls on the display, in all, before the display is shut;
// sooner, this many in a row that find it blocked in one call on a display
// that says nothing to it.
const unsigned kStopTicks = HostDisplayWatch::kStopMilliseconds / kWatchTick.count();
const unsigned kStopBlockedTicks = 2;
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
    // During the window library's start, a duplicate of the display's
    // connection the main thread was last seen waiting on, the number it
    // had there and its socket: judged, never shut (it is not the watch's
    // to shut).
    int starting;
    int startingNumber;
    ino_t startingSocket;
    // The socket the connection's traffic is asked about at each look,
    // opened when armed and closed when stopped.
    int diagnostics;
};
Armed s_armed = {false, "", "", pthread_t(), 0, clockid_t(), false, -1, -1, -1, 0, -1};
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

// The socket this process's descriptor numbered so is, read from its link
// in /proc without using the number (which the main thread may close and
// reuse meanwhile: a stale answer names another file); 0 for none.
ino_t SocketAt(int descriptor)
{
    char path[64], target[64];
    std::snprintf(path, sizeof(path), "/proc/self/fd/%d", descriptor);
    const ssize_t size = descriptor >= 0 ? readlink(path, target, sizeof(target) - 1) : -1;
    if (size <= 0)
        return 0;
    target[size] = '\0';
    unsigned long long socket = 0;
    return std::sscanf(target, "socket:[%llu]", &socket) == 1 ? static_cast<ino_t>(socket) : 0;
}

// The socket a descriptor of the watch's own is.
ino_t SocketOf(int descriptor)
{
    struct stat socket;
    return descriptor >= 0 && fstat(descriptor, &socket) == 0 && S_ISSOCK(socket.st_mode) ? socket.st_ino : 0;
}

// A duplicate of the process's descriptor numbered so, taken without using
// the number as a descriptor where the system can (a reused number then
// gives another file, which the caller's checks refuse).
int DuplicateNumber(int descriptor)
{
#if defined(SYS_pidfd_open) && defined(SYS_pidfd_getfd)
    const int self = static_cast<int>(syscall(SYS_pidfd_open, getpid(), 0));
    const int duplicate = self >= 0 ? static_cast<int>(syscall(SYS_pidfd_getfd, self, descriptor, 0)) : -1;
    const int error = errno;
    if (self >= 0)
        close(self);
    // Taken (closed on exec), or the number closed already; otherwise the
    // system lacks the call or refuses it here.
    if (duplicate >= 0 || (self >= 0 && error == EBADF))
        return duplicate;
#endif
    return fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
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
    bool inCall = false;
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
    s_armed.startingNumber = -1;
    s_armed.startingSocket = 0;
}

// During the window library's start, the display's connection the main
// thread waits on (its own, whatever fresh ones get) is kept to be judged;
// under s_lock. A number read from the main thread's wait may have been
// closed and reused since: its duplicate is kept only when it is the socket
// the number named when it was read, and leads to the display.
void AdoptStartConnection(const std::vector<int>& waited)
{
    for (int descriptor : waited)
    {
        const ino_t socket = SocketAt(descriptor);
        if (socket == 0)
            continue;
        if (socket == s_armed.startingSocket)
        {
            s_armed.startingNumber = descriptor;
            return;
        }
        const int duplicate = DuplicateNumber(descriptor);
        if (duplicate < 0)
            continue;
        if (SocketOf(duplicate) != socket || !HostDisplayProbe::IsDisplayConnection(s_armed.display, duplicate))
        {
            close(duplicate);
            continue;
        }
        ForgetStartConnection();
        s_armed.starting = duplicate;
        s_armed.startingNumber = descriptor;
        s_armed.startingSocket = socket;
        return;
    }
}

Look LookNow()
{
    Look look;
    look.inCall = s_inCall;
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
    // The start's connection, once the main thread no longer holds it where
    // it was seen, is no longer the one it waits on.
    if (!look.handed && s_armed.starting >= 0 && SocketAt(s_armed.startingNumber) != s_armed.startingSocket)
        ForgetStartConnection();
    const int connection = look.handed ? s_armed.connection : s_armed.starting;
    look.socket = SocketOf(connection);
    if (look.socket == 0)
        return look;
    look.connected = ioctl(connection, SIOCOUTQ, &look.unsent) == 0 && ioctl(connection, SIOCINQ, &look.unread) == 0;
    // The system's own count of bytes sent moves only once the peer read a
    // whole buffer of them: a display that reads a few bytes at a time
    // moves, and is told by the peer's count where it can be had.
    const long unsent = HostSocketPeer::CountUnread(connection, s_armed.diagnostics);
    if (look.connected && unsent >= 0)
        look.unsent = static_cast<int>(std::min<long>(unsent, INT_MAX));
    for (int descriptor : waited)
        look.waits = look.waits || SocketAt(descriptor) == look.socket;
    look.mainRuns = HostTaskState::IsRunning("/proc/self/task/" + std::to_string(s_armed.task));
    return look;
}

// The server of the connection the look judged is busy (it runs, or waits
// only for a processor, or on a child of its own that does), the server
// being whoever holds the connection's other end now. Only asked of a
// connection already silent. Judged on a duplicate, outside the lock that
// the main thread's marks of the connection take.
bool IsServerBusy(const Look& look)
{
    int duplicate = -1;
    {
        std::lock_guard<std::mutex> hold(Lock());
        const int connection = look.handed ? s_armed.connection : s_armed.starting;
        if (s_armed.on && connection >= 0 && SocketOf(connection) == look.socket)
            duplicate = fcntl(connection, F_DUPFD_CLOEXEC, 0);
    }
    if (duplicate < 0)
        return false;
    const bool busy = HostDisplayProbe::IsServerBusy(duplicate);
    close(duplicate);
    return busy;
}

std::string SilenceFailure(const std::string& display, unsigned seconds)
{
    return "the X display '" + display + "' did not answer within " + std::to_string(seconds) + " seconds";
}

void WatchMainThread()
{
    // Its reads of /proc each tick are no work of the run's.
    HostProcessMotion::IgnoreCallingThread();
    unsigned stuck = 0, quietTicks = 0, silentTicks = 0, stopTicks = 0, stopBlockedTicks = 0;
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
        const unsigned seconds = s_silenceSeconds;
        const unsigned quietBound = seconds * 1000 / kWatchTick.count();
        const unsigned silentBound = quietBound * HostDisplayProbe::kBusyAnswerFactor;
        const Look look = LookNow();
        const bool progressed = look.marks != last.marks || !look.armed || look.display.empty();
        // The display's connection the main thread waits on is judged by
        // its own traffic (a fresh connection may be served while this one
        // is not): a wait that sees the connection move is not silent. A
        // silent look counts toward the longest bound whatever the server
        // does, and toward the plain one when its server is neither running
        // nor waiting for a processor (nor on a child that is); the server
        // is looked at only then. A server that wakes only to sleep again
        // is not kept alive by the looks that find it awake.
        const bool quiet = look.IsSilent() && look.IsStill(last);
        silentTicks = quiet ? silentTicks + 1 : 0;
        quietTicks = !quiet ? 0 : IsServerBusy(look) ? quietTicks : quietTicks + 1;
        stuck = progressed || look.handed || look.waits ? 0 : stuck + 1;
        // Once a stop signal came, each look that finds the main thread in a
        // call on the display, or blocked on its connection, counts, whether
        // or not bytes move (a slow display wakes it at each byte it takes):
        // the run is not held by the display past the bound, and ends as on
        // a lost display; sooner when it is held in one call on a display
        // that says nothing to it. Bytes a slow display has yet to take,
        // while the main thread sleeps elsewhere (its quit handler on a
        // disk), hold nothing.
        if (s_stopAsked && look.armed && (look.inCall || look.waits))
            ++stopTicks;
        const bool blocked = look.IsSilent() && (look.waits || look.inCall) && look.marks == last.marks &&
                             last.IsSilent();
        stopBlockedTicks = s_stopAsked && blocked ? stopBlockedTicks + 1 : 0;
        last = look;
        if (s_watchCut)
            continue;
        if (stopTicks >= kStopTicks || stopBlockedTicks >= kStopBlockedTicks)
            cutting = Cut("the X display '" + look.display + "' was still waited on when the run was stopped");
        else if (quietTicks >= quietBound)
            cutting = Cut(SilenceFailure(look.display, seconds));
        else if (silentTicks >= silentBound)
            cutting = Cut(SilenceFailure(look.display, seconds * HostDisplayProbe::kBusyAnswerFactor));
        if (cutting || stuck < kStuckTicks)
            continue;
        // Before the connection is handed over (the window library's start),
        // a main thread stuck elsewhere (a connect, say) has the display
        // asked on a connection of the watch's own.
        stuck = 0;
        std::string failure;
        if (!HostDisplayProbe::DisplayAnswers(look.display, seconds, failure, nullptr, look.authority.c_str()))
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

void HostDisplayWatch::Start(const char* display, unsigned silenceSeconds)
{
    if (!display || std::strlen(display) >= sizeof(s_armed.display))
        return;
    s_silenceSeconds = std::max(1u, silenceSeconds);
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
        if (s_armed.diagnostics < 0)
            s_armed.diagnostics = HostSocketPeer::OpenDiagnostics();
    }
    Mark();
    if (!s_threadStarted)
        StartThread();
}

void HostDisplayWatch::Mark(bool inCall)
{
    // The clock is read only once a stop came: a call begun before it
    // counts from the stop.
    if (inCall)
        s_callBegan = s_stopAsked ? MonotonicNanoseconds() : 0;
    else if (s_callBegan >= 0)
    {
        if (s_stopAsked)
        {
            const long long now = MonotonicNanoseconds();
            const long long from = std::max(s_callBegan, s_stopAskedAt.load());
            s_onDisplayAfterStop += std::max(0LL, now - from);
        }
        s_callBegan = -1;
    }
    s_inCall.store(inCall, std::memory_order_relaxed);
    s_marks.fetch_add(1, std::memory_order_relaxed);
}

void HostDisplayWatch::SetConnection(int descriptor)
{
    const int duplicate = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    std::lock_guard<std::mutex> hold(Lock());
    if (s_armed.connection >= 0)
        close(s_armed.connection);
    s_armed.connection = duplicate;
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
    ForgetStartConnection();
    if (s_armed.diagnostics >= 0)
        close(s_armed.diagnostics);
    s_armed.diagnostics = -1;
}

void HostDisplayWatch::AskStop()
{
    // The first signal's time: the clock is safe in a signal handler.
    long long none = 0;
    s_stopAskedAt.compare_exchange_strong(none, MonotonicNanoseconds());
    s_stopAsked.store(true);
}

double HostDisplayWatch::GetSecondsOnDisplayAfterStop() { return s_onDisplayAfterStop / 1e9; }

void HostDisplayWatch::CountProbeWaitAfterStop(double seconds)
{
    s_onDisplayAfterStop += static_cast<long long>(seconds * 1e9);
}

bool HostDisplayWatch::IsStopAsked() { return s_stopAsked.load(std::memory_order_relaxed); }

int HostDisplayWatch::GetCutSignal() { return SIGRTMIN + 2; }

bool HostDisplayWatch::WasCut() { return s_watchCut; }

const char* HostDisplayWatch::GetCutFailure() { return s_watchCut ? s_cutFailure : ""; }

} // namespace Platform
} // namespace Orrery
