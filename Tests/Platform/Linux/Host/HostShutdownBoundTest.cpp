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
// ...got a processor for this long and made no wait (work, a spin, a loop
// on a flag: they look alike);
Look Running(unsigned long long ran = kLook)
{
    Look look;
    look.elapsed = kLook;
    look.ranKnown = true;
    look.ran = ran;
    look.statusKnown = true;
    return look;
}
// ...never got a processor, waiting for one;
Look Starved() { return Running(0); }
// ...slept all along;
Look Asleep()
{
    Look look = Running(0);
    look.asleep = true;
    return look;
}
// ...woke, worked a little and made a wait of its own again;
Look WokeToWaitAgain()
{
    Look look = Running(kLook / 100);
    look.waited = true;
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

struct BoundCase
{
    const char* what;
    Looks looks;
    // The look the bound ends at (counted from 1), or 0: not within them.
    unsigned endsAt;
    unsigned scale = 1;
};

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
        {"woken once, then kept off the processors",
         {{WokeToWaitAgain(), 1}, {Starved(), 2 * kClockLooks}},
         kWaitLooks},
        {"asleep, after working nearly to the clock's bound",
         {{Running(), kClockLooks - 2 * kWaitLooks}, {Asleep(), 2 * kClockLooks}},
         kClockLooks - kWaitLooks},
        {"asleep, then working", {{Asleep(), kWaitLooks - 1}, {Running(), 1}, {Asleep(), kWaitLooks - 1}}, 0},
        {"asleep, its clock unread", {{ClockUnread(Asleep()), 2 * kClockLooks}}, kWaitLooks},
        // No status: no wait shows, so only the clock ends it.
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
    {
        HostShutdownBound bound(c.scale);
        unsigned fed = 0, endedAt = 0;
        for (const auto& looks : c.looks)
        {
            for (unsigned count = 0; count < looks.second && endedAt == 0; ++count)
            {
                ++fed;
                if (bound.Judge(looks.first) == HostShutdownBound::kEndNow)
                    endedAt = fed;
            }
        }
        EXPECT_EQ(endedAt, c.endsAt) << c.what;
    }
}

} // namespace
