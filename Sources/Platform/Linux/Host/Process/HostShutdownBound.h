// The shutdown's bound, judged look by look from what the watchdog saw of
// the process. A shutdown ends once it has gone kClockSeconds on the clock,
// whatever the main thread does (work, a spin, a loop); sooner, at
// kWaitSeconds, only once nothing has moved that long: the kernel has shown
// the main thread blocked in waits of its own for most of every look, while
// the process moved no byte and its other threads and children stayed at
// an idle pace. Where the kernel's account cannot tell, only the clock
// ends it. Or once the main thread has had kCeilingSeconds of processor
// time, which no thread has in less time on the clock, so that the ceiling
// never cuts work the clock would not. Time the process was stopped, or
// the shell's own work, does not count. Nothing here reads the system:
// tests feed it looks. Platform layer; one owner (the watchdog).
#pragma once

namespace Orrery {
namespace Platform {

class HostShutdownBound
{
public:
    static constexpr unsigned kClockSeconds = 30;
    static constexpr unsigned kWaitSeconds = 5;
    static constexpr unsigned kCeilingSeconds = kClockSeconds;
    // Valgrind runs a process some tens of times slower: every figure is
    // this many times as long there.
    static constexpr unsigned kValgrindScale = 50;
    // The watchdog looks this often; a look in which the process was
    // stopped counts this long at most.
    static constexpr long long kLookNanoseconds = 100000000;
    // A look counts as blocked when the main thread spent at least this
    // share of it in waits of its own: work that waits briefly and often
    // (a flush, a contended lock) spends most of it working.
    static constexpr unsigned kBlockedPercent = 50;
    // The other threads and the children work when they were on a
    // processor or waiting for one at least this share of a look, all
    // together: the runtime's service threads (a mixer, a watch) stay far
    // under it when idle.
    static constexpr unsigned kBusyPercent = 20;

    // What one look found, since the one before.
    struct Look
    {
        // Nanoseconds on the monotonic clock.
        long long elapsed = 0;
        // The process was stopped (SIGSTOP, a debugger) in it.
        bool stopped = false;
        // The shell's own work after the run (the screenshot): none of the
        // look counts.
        bool paused = false;
        // The main thread's processor time in it, in nanoseconds, when its
        // clock could be read.
        bool ranKnown = false;
        unsigned long long ran = 0;
        // From its status, when that could be read: it sleeps now.
        bool statusKnown = false;
        bool asleep = false;
        // From the kernel's account of its time, when that could be read at
        // both ends (all zeros is none): nanoseconds on a processor, and
        // runnable but kept off one (counted only once it got one), in the
        // look.
        bool scheduleKnown = false;
        unsigned long long onProcessor = 0;
        unsigned long long queued = 0;
        // What the rest of the process did in it, when that could be told:
        // bytes its threads and children read, wrote, sent or received, and
        // nanoseconds its other threads and children were runnable.
        bool motionKnown = false;
        unsigned long long bytesMoved = 0;
        unsigned long long othersBusy = 0;
    };

    enum Verdict
    {
        kGoOn,
        kEndNow
    };

    // scale: kValgrindScale under valgrind, else 1.
    explicit HostShutdownBound(unsigned scale = 1);
    Verdict Judge(const Look& look);

private:
    long long m_clockBound;
    long long m_waitBound;
    unsigned long long m_ceiling;
    long long m_clock = 0;
    long long m_blocked = 0;
    bool m_still = false;
    unsigned long long m_worked = 0;
};

} // namespace Platform
} // namespace Orrery
