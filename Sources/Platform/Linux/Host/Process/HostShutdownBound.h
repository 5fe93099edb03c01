// The shutdown's bound, judged look by look from what the watchdog saw of
// the main thread. A shutdown ends once it has gone kClockSeconds on the
// clock, whatever the main thread does (work, a spin, a loop); sooner, at
// kWaitSeconds, once the kernel has shown the main thread blocked in waits
// of its own for most of every look that long; or once the main thread has had kCeilingSeconds of
// processor time, which no thread has in less time on the clock, so that
// the ceiling never cuts work the clock would not. Time the process was
// stopped, or the shell's own work, does not count. Nothing here reads the
// system: tests feed it looks. Platform layer; one owner (the watchdog).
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
        // From its status, when that could be read: it made a wait of its
        // own in the look (a voluntary switch), or sleeps now.
        bool statusKnown = false;
        bool waited = false;
        bool asleep = false;
        // From the kernel's account of its time, when that could be read at
        // both ends: nanoseconds on a processor, and runnable but kept off
        // one (counted only once it got one), in the look.
        bool scheduleKnown = false;
        unsigned long long onProcessor = 0;
        unsigned long long queued = 0;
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
    unsigned long long m_worked = 0;
    bool m_waiting = false;
};

} // namespace Platform
} // namespace Orrery
