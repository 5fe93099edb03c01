#include "Platform/Linux/Host/Process/HostShutdownBound.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using Orrery::Platform::HostShutdownBound;
typedef HostShutdownBound::Look Look;

const long long kLook = HostShutdownBound::kLookNanoseconds;
// Looks to each figure, at the usual look's length.
const unsigned kClockLooks = HostShutdownBound::kClockSeconds * 10;
const unsigned kWaitLooks = HostShutdownBound::kWaitSeconds * 10;

// What the watchdog sees of a main thread that...
// ...spent the look so: on a processor, waiting for one (as the kernel
// counts it: once it got one), the rest in waits of its own, while the
// rest of the process moved nothing;
Look Accounted(unsigned long long onProcessor, unsigned long long queued, bool asleep = false)
{
    Look look;
    look.elapsed = kLook;
    look.ranKnown = true;
    look.ran = onProcessor;
    look.statusKnown = true;
    look.asleep = asleep;
    look.scheduleKnown = true;
    look.onProcessor = onProcessor;
    look.queued = queued;
    look.motionKnown = true;
    return look;
}
// ...got a processor for this long, the rest kept off it, and made no
// wait (work, a spin, a loop on a flag: they look alike);
Look Running(unsigned long long ran = kLook)
{
    return Accounted(ran, ran < kLook ? kLook - ran : 0);
}
// ...never got a processor, waiting for one;
Look Starved() { return Accounted(0, 0); }
// ...slept all along;
Look Asleep() { return Accounted(0, 0, true); }
// ...woke, worked a little and made a wait of its own again;
Look WokeToWaitAgain() { return Accounted(kLook / 100, 0); }
// ...while the process's threads or children moved these bytes, or were
// runnable this long besides the main thread, or the look could not tell;
Look Moving(Look look, unsigned long long bytes)
{
    look.bytesMoved = bytes;
    return look;
}
Look OthersBusy(Look look, unsigned long long busy)
{
    look.othersBusy = busy;
    return look;
}
Look MotionUnread(Look look)
{
    look.motionKnown = false;
    return look;
}
// ...of which the kernel's account of its time could not be read;
Look StatusOnly(Look look)
{
    look.scheduleKnown = false;
    look.onProcessor = look.queued = 0;
    return look;
}
// ...of which its status, or its processor clock, could not be read;
Look StatusUnread(Look look)
{
    look.statusKnown = false;
    return look;
}
Look ClockUnread(Look look)
{
    look.ranKnown = false;
    look.ran = 0;
    return look;
}
// ...in a look the process was stopped in for this long;
Look Stopped(Look look, long long elapsed)
{
    look.stopped = true;
    look.elapsed = elapsed;
    return look;
}
// ...while the shell did its own work.
Look Paused(Look look)
{
    look.paused = true;
    return look;
}

// The looks in order: each so many times.
typedef std::vector<std::pair<Look, unsigned>> Looks;

Looks Alternating(const Look& one, const Look& other, unsigned times)
{
    Looks looks;
    for (unsigned time = 0; time < times; ++time)
    {
        looks.push_back({one, 1});
        looks.push_back({other, 1});
    }
    return looks;
}

// Still for nine looks, the tenth as given, so many times.
Looks EveryTenth(const Look& still, const Look& tenth, unsigned times)
{
    Looks looks;
    for (unsigned time = 0; time < times; ++time)
    {
        looks.push_back({still, 9});
        looks.push_back({tenth, 1});
    }
    return looks;
}

// Starved for good: a look in which it got a processor after waiting for
// one through the looks before, each so many looks.
Looks StarvedButRunningEvery(unsigned looks, unsigned times)
{
    Looks starved;
    for (unsigned time = 0; time < times; ++time)
    {
        starved.push_back({Starved(), looks - 1});
        starved.push_back({Accounted(kLook / 100, looks * kLook), 1});
    }
    return starved;
}

struct BoundCase
{
    const char* what;
    Looks looks;
    // The look the bound ends at (counted from 1), or 0: not within them.
    unsigned endsAt;
    unsigned scale = 1;
};

// The look the bound ended at, or 0.
unsigned EndsAt(const BoundCase& c)
{
    HostShutdownBound bound(c.scale);
    unsigned fed = 0;
    for (const auto& looks : c.looks)
    {
        for (unsigned count = 0; count < looks.second; ++count)
        {
            ++fed;
            if (bound.Judge(looks.first) == HostShutdownBound::kEndNow)
                return fed;
        }
    }
    return 0;
}

TEST(HostShutdownBoundTest, EndsByTheClockWhateverTheMainThreadDoesAndSoonerOnlyWhenItSitsInItsOwnWaits)
{
    const long long kLongStop = 10 * 1000000000ll;
    const BoundCase cases[] = {
        // Work, however its slices are cut, and spins go on to the clock's bound.
        {"working on a processor of its own", {{Running(), 2 * kClockLooks}}, kClockLooks},
        {"working in slices of a busy machine", {{Running(kLook / 30), 2 * kClockLooks}}, kClockLooks},
        {"starved after it worked", {{Running(), 1}, {Starved(), 2 * kClockLooks}}, kClockLooks},
        {"waiting between its work", Alternating(WokeToWaitAgain(), Running(), kClockLooks), kClockLooks},
        // Blocked in its own waits: the shorter bound.
        {"asleep", {{Asleep(), 2 * kClockLooks}}, kWaitLooks},
        {"waking only to wait again", {{WokeToWaitAgain(), 2 * kClockLooks}}, kWaitLooks},
        // Work that waits briefly and often (a flush, a contended lock, a
        // pipe) spends most of each look working; a wait for a processor is
        // not one of its own.
        {"working, waiting a fifth of every look", {{Accounted(kLook * 4 / 5, 0), 2 * kClockLooks}}, kClockLooks},
        {"the same, asleep at the end of every look",
         {{Accounted(kLook * 4 / 5, 0, true), 2 * kClockLooks}},
         kClockLooks},
        {"the same, on a busy machine", {{Accounted(kLook / 5, kLook * 3 / 5), 2 * kClockLooks}}, kClockLooks},
        {"waiting just under half of every look", {{Accounted(kLook / 2 + 1, 0), 2 * kClockLooks}}, kClockLooks},
        {"woken once, then kept off the processors",
         {{WokeToWaitAgain(), 1}, {Starved(), 2 * kClockLooks}},
         kClockLooks},
        {"starved, running once in ten looks", StarvedButRunningEvery(10, kClockLooks), kClockLooks},
        {"waiting half of every look", {{Accounted(kLook / 2, 0), 2 * kClockLooks}}, kWaitLooks},
        {"waiting most of every look, its status unread",
         {{StatusUnread(Accounted(kLook / 10, 0)), 2 * kClockLooks}},
         kWaitLooks},
        // Without the kernel's account of its time (unread, or all zeros
        // read as none), nothing shows that nothing moves: only the clock
        // ends it. A save that works 80 ms and flushes 20 ms in each tenth
        // was cut at 5 s there.
        {"working, waiting a fifth of every look, its account unread",
         {{StatusOnly(Accounted(kLook * 4 / 5, 0)), 2 * kClockLooks}},
         kClockLooks},
        {"woken once, then kept off the processors, its account unread",
         {{StatusOnly(WokeToWaitAgain()), 1}, {StatusOnly(Starved()), 2 * kClockLooks}},
         kClockLooks},
        {"asleep, its account unread", {{StatusOnly(Asleep()), 2 * kClockLooks}}, kClockLooks},
        {"working, its account unread", {{StatusOnly(Running(kLook / 30)), 2 * kClockLooks}}, kClockLooks},
        {"asleep, after working nearly to the clock's bound",
         {{Running(), kClockLooks - 2 * kWaitLooks}, {Asleep(), 2 * kClockLooks}},
         kClockLooks - kWaitLooks},
        {"asleep, then working", {{Asleep(), kWaitLooks - 1}, {Running(), 1}, {Asleep(), kWaitLooks - 1}}, 0},
        {"asleep, its clock unread", {{ClockUnread(Asleep()), 2 * kClockLooks}}, kWaitLooks},
        // No status, and never on a processor: nothing shows a wait, so
        // only the clock ends it.
        {"its status unread", {{StatusUnread(Asleep()), 2 * kClockLooks}}, kClockLooks},
        // Time stopped counts a look's length at most.
        {"working, stopped in every look", {{Stopped(Running(), kLongStop), 2 * kClockLooks}}, kClockLooks},
        {"asleep, then stopped in every look",
         {{Asleep(), 1}, {Stopped(Asleep(), kLongStop), 2 * kClockLooks}},
         kWaitLooks},
        // The shell's own work does not count.
        {"paused, then working", {{Paused(Running()), 2 * kClockLooks}, {Running(), 2 * kClockLooks}},
         3 * kClockLooks},
        {"asleep, paused for a screenshot, asleep again",
         {{Asleep(), kWaitLooks - 1}, {Paused(Asleep()), 2 * kClockLooks}, {Asleep(), 2}},
         kWaitLooks + 2 * kClockLooks},
        // Looks taken for stops (a busy watchdog's) hide the clock: the
        // processor ceiling ends a loop there, at the clock's figure.
        {"a loop in looks taken for stops",
         {{Stopped(Running(20 * kLook), 20 * kLook), 2 * kClockLooks}},
         HostShutdownBound::kCeilingSeconds / 2},
        // Under valgrind every figure is scaled.
        {"working, under valgrind",
         {{Running(), 2 * HostShutdownBound::kValgrindScale * kClockLooks}},
         HostShutdownBound::kValgrindScale * kClockLooks,
         HostShutdownBound::kValgrindScale},
        {"asleep, under valgrind",
         {{Asleep(), 2 * HostShutdownBound::kValgrindScale * kClockLooks}},
         HostShutdownBound::kValgrindScale * kWaitLooks,
         HostShutdownBound::kValgrindScale},
    };
    for (const BoundCase& c : cases)
        EXPECT_EQ(EndsAt(c), c.endsAt) << c.what;
}

// A quit handler's save that waited on a device or a peer that made
// progress (an upload to a slow reader, throttled writes, a pipe fed
// slowly, a working child, a lock a working thread held) was cut at 5 s:
// the main thread was blocked for most of each look, and nothing asked
// whether anything moved. While bytes move or other threads or children
// work, only the clock ends it; when nothing moves, the shorter bound still
// does.
TEST(HostShutdownBoundTest, EndsSoonerOnlyWhenNothingMoves)
{
    const unsigned long long k64KBInALook = 64 * 1024 / 10;
    const BoundCase cases[] = {
        {"blocked on a TCP upload to a reader of 64 KB a second", {{Moving(Asleep(), k64KBInALook), 2 * kClockLooks}},
         kClockLooks},
        // A reader that takes its second's worth at once: nine still looks
        // in ten.
        {"blocked on an upload read once a second",
         EveryTenth(Asleep(), Moving(Asleep(), 10 * k64KBInALook), 2 * kClockLooks / 10),
         kClockLooks},
        {"writes flushed to a device that takes 15 a second",
         {{Moving(Accounted(kLook / 20, 0, true), 6 * 4096), 2 * kClockLooks}},
         kClockLooks},
        {"reading a pipe fed 1 KB every 20 ms", {{Moving(WokeToWaitAgain(), 5 * 1024), 2 * kClockLooks}},
         kClockLooks},
        {"waiting for a child that works", {{OthersBusy(Asleep(), kLook), 2 * kClockLooks}}, kClockLooks},
        {"on a lock a worker holds, working 95 % of the time",
         {{OthersBusy(Accounted(kLook / 50, 0, true), kLook * 95 / 100), 2 * kClockLooks}},
         kClockLooks},
        {"on a lock a starved worker holds, runnable all along",
         {{OthersBusy(Asleep(), kLook / 10 + kLook * 9 / 10), 2 * kClockLooks}},
         kClockLooks},
        {"the same while the account cannot tell", {{MotionUnread(Asleep()), 2 * kClockLooks}}, kClockLooks},
        // Nothing moves: a peer that never answers, the service threads at
        // their idle pace.
        {"on a peer that never answers", {{Asleep(), 2 * kClockLooks}}, kWaitLooks},
        {"on a peer that never answers, the mixer at its pace",
         {{OthersBusy(Asleep(), kLook * HostShutdownBound::kBusyPercent / 200), 2 * kClockLooks}},
         kWaitLooks},
        {"a byte, then nothing", {{Asleep(), kWaitLooks - 1}, {Moving(Asleep(), 1), 1}, {Asleep(), 2 * kClockLooks}},
         2 * kWaitLooks},
    };
    for (const BoundCase& c : cases)
        EXPECT_EQ(EndsAt(c), c.endsAt) << c.what;
}

} // namespace
