// The mapping of a mixer's device clock onto the monotonic clock, fed by a
// mixer made up here, with a fixed seed: its mixes fall due every 1,024
// samples and each is done late by a random amount, sometimes after a stall
// in which the mixer owed several; a reader looks at 120 frames a second,
// late by a random amount too.
#include "EngineCore/LowLevel/Sound/SNDPlaybackClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

using namespace Orrery::EngineCore;

namespace {

const int64_t kMillisecond = 1000000;
const int64_t kUpdate = 1024LL * 1000000000LL / 44100;

struct Mixer
{
    // Milliseconds each mix may be late by, and every how many mixes the
    // mixer stalls for how long (0: never).
    double lateness;
    int stallEvery;
    int64_t stall;
    // The device clock's rate against the monotonic one, and a moment at
    // which it falls behind for good by some amount (a device that lost
    // sound), both on the device's own time line.
    double rate;
    int64_t fallAt;
    int64_t fall;
};

// Where the device clock truly stands at monotonic time t: it stands still
// while the device falls behind.
int64_t TrueDeviceTime(const Mixer& mixer, int64_t t)
{
    if (mixer.fall != 0 && t >= mixer.fallAt)
        t = t < mixer.fallAt + mixer.fall ? mixer.fallAt : t - mixer.fall;
    return static_cast<int64_t>(static_cast<double>(t) * mixer.rate);
}

// The monotonic time at which the device clock reaches d: when the mix that
// ends there falls due.
int64_t DueAt(const Mixer& mixer, int64_t d)
{
    const int64_t t = static_cast<int64_t>(std::ceil(static_cast<double>(d) / mixer.rate));
    return mixer.fall != 0 && t >= mixer.fallAt ? t + mixer.fall : t;
}

// Runs the mixer against a mapping read at fps frames a second and hands
// each reading to look(now, deviceTime, stalling), all in ns; stalling is
// set while a mix the mixer stalls on is overdue.
template <typename Look>
void ReadMapping(const Mixer& mixer, int64_t end, Look look, int64_t fps = 120)
{
    std::mt19937 random(12345);
    std::uniform_real_distribution<double> late(0.0, mixer.lateness * kMillisecond);
    std::uniform_real_distribution<double> readerLate(0.0, 8.0 * kMillisecond);
    SNDPlaybackClock clock;
    int64_t mixed = 0; // the device clock after the last mix done
    int mixes = 0;
    int64_t nextDone = DueAt(mixer, kUpdate) + static_cast<int64_t>(late(random));
    int64_t stallFrom = INT64_MAX; // when the overdue mix would have been done
    for (int64_t frame = 0; frame * 1000000000LL / fps < end; ++frame)
    {
        const int64_t now = frame * 1000000000LL / fps + static_cast<int64_t>(readerLate(random));
        // The mixes done by now; a stall delays one mix and all that fall
        // due behind it, which are then done at once.
        while (nextDone <= now)
        {
            mixed += kUpdate;
            ++mixes;
            const bool stalls = mixer.stallEvery != 0 && mixes % mixer.stallEvery == 0;
            const int64_t due = DueAt(mixer, mixed + kUpdate) + static_cast<int64_t>(late(random));
            stallFrom = stalls ? std::max(nextDone, due) : INT64_MAX;
            nextDone = std::max(nextDone, due + (stalls ? mixer.stall : 0));
        }
        clock.Observe(mixed, now);
        int64_t deviceTime = 0;
        EXPECT_TRUE(clock.DeviceTimeAt(now, deviceTime));
        look(now, deviceTime, now >= stallFrom);
    }
}

// The largest error (ms) of the mapping against where the device clock
// truly stands, over the reads made from settled on (after a fall: that
// long after it) to the end, all in monotonic ns. A stalling mixer has
// played nothing past its last mix until it renders what it owes: the
// readings while it stalls are the stall test's.
double WorstError(const Mixer& mixer, int64_t end, int64_t settled)
{
    double worst = 0.0;
    ReadMapping(mixer, end, [&](int64_t now, int64_t deviceTime, bool stalling) {
        const int64_t settledAt = mixer.fall != 0 && now >= mixer.fallAt ? mixer.fallAt + settled : settled;
        if (now >= settledAt && !stalling)
            worst = std::max(worst,
                             std::fabs(static_cast<double>(deviceTime - TrueDeviceTime(mixer, now))) / kMillisecond);
    });
    return worst;
}

} // namespace

// Each case reads for 20 s. Once the mapping has seen a few seconds (and,
// after a fall, a whole window of it), it puts the device clock within 4 ms
// of where it stands, whether the mixer is punctual, late by up to 12 ms, or
// stalls for 300 ms and then renders what it owes at once; whether the
// device clock drifts either way, or falls behind for good. A late mix or a
// late reader only makes a gap wider, and the smallest gap wins: what is
// left is how soon after falling due the most punctual mix was seen.
TEST(SNDPlaybackClockTest, LateMixesAndLateReadersDoNotMoveTheMapping)
{
    const struct
    {
        const char* what;
        Mixer mixer;
    } cases[] = {
        {"punctual", {0.0, 0, 0, 1.0, 0, 0}},
        {"late by up to 12 ms", {12.0, 0, 0, 1.0, 0, 0}},
        {"stalling 300 ms every 2 s", {12.0, 86, 300 * kMillisecond, 1.0, 0, 0}},
        {"drifting 100 ppm slow", {12.0, 0, 0, 0.9999, 0, 0}},
        {"drifting 100 ppm fast", {12.0, 0, 0, 1.0001, 0, 0}},
        {"falling 200 ms behind at 8 s", {12.0, 0, 0, 1.0, 8000 * kMillisecond, 200 * kMillisecond}},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.what);
        const int64_t settled = item.mixer.fall != 0 ? 4200 * kMillisecond : 3000 * kMillisecond;
        EXPECT_LE(WorstError(item.mixer, 20000 * kMillisecond, settled), 4.0);
    }
}

// The mapping used to age its smallest gap by a fixed 200 ppm, so a device
// clock running slower than that ran ahead of the mapping until a window
// caught it: a saw-tooth 18 ms high at -300 ppm and 59 ms at -1 %. Outputs
// with a clock of their own (USB, Bluetooth, a resampled sink) drift that
// far. Each rate plays 10 minutes with late mixes and a stalling mixer, and
// after a few seconds the mapping keeps within 5 ms of the device.
TEST(SNDPlaybackClockTest, ADeviceClockOffTheSystemsIsFollowedAtItsOwnRate)
{
    const double rates[] = {0.99, 0.995, 0.999, 0.9997, 1.0, 1.0003, 1.001, 1.005, 1.01};
    for (double rate : rates)
    {
        SCOPED_TRACE(testing::Message() << "device clock rate " << rate);
        EXPECT_LE(WorstError({12.0, 86, 300 * kMillisecond, rate, 0, 0}, 600000 * kMillisecond, 5000 * kMillisecond),
                  5.0);
    }
}

// A device that stalls (its mixer starved or stopped) stands still, then
// goes on from where it stood. The mapping went on along its line through
// the stall, as far ahead of what the device had played as the stall was
// long (2 s for a 3 s stall), until its window found the device behind;
// the music's position, which never goes back, then stood still as long.
// Now a reading holds within a mix period and the margin of what was
// played, during the stall and after, and follows the device once it goes
// on; a game that looks at 30 or 10 frames a second sees each step of the
// device clock as several periods, and is held as close.
TEST(SNDPlaybackClockTest, AStalledDeviceIsNotRunAheadOf)
{
    const int64_t stalls[] = {100 * kMillisecond, 300 * kMillisecond, 1000 * kMillisecond, 3000 * kMillisecond};
    const int64_t readers[] = {120, 30, 10};
    const int64_t stallAt = 6000 * kMillisecond;
    for (int64_t fps : readers)
    for (int64_t stall : stalls)
    {
        SCOPED_TRACE(testing::Message() << "a stall of " << stall / kMillisecond << " ms, read at " << fps
                                        << " frames a second");
        const Mixer mixer = {2.0, 0, 0, 1.0, stallAt, stall};
        int64_t worstLead = INT64_MIN, worstLag = INT64_MIN, heldFrom = -1, heldTo = -1;
        ReadMapping(mixer, stallAt + stall + 6000 * kMillisecond, [&](int64_t now, int64_t deviceTime, bool) {
            if (now < 3000 * kMillisecond)
                return;
            const int64_t played = TrueDeviceTime(mixer, now);
            worstLead = std::max(worstLead, deviceTime - played);
            // Once the device goes on, its next mix is seen within a period.
            if (now >= stallAt + stall + kUpdate + 2 * kMillisecond)
                worstLag = std::max(worstLag, played - deviceTime);
            if (now >= stallAt + kUpdate && now < stallAt + stall)
            {
                heldFrom = heldFrom < 0 ? deviceTime : heldFrom;
                heldTo = deviceTime;
            }
        }, fps);
        EXPECT_LE(worstLead, kUpdate + SNDPlaybackClock::kLeadMarginNanoseconds);
        // A mapping that starts over on the device's new line rests on what
        // it has seen of it: at worst a mix just due (a period, and this
        // mixer's 2 ms of lateness) until the next mix is seen.
        EXPECT_LE(worstLag, kUpdate + 2 * kMillisecond);
        EXPECT_LE(heldTo - heldFrom, 0) << "the reading holds while the device stalls";
    }
}

TEST(SNDPlaybackClockTest, NothingIsMappedBeforeTheFirstLook)
{
    SNDPlaybackClock clock;
    int64_t deviceTime = -1;
    EXPECT_FALSE(clock.DeviceTimeAt(1000, deviceTime));
    clock.Observe(400, 1000);
    ASSERT_TRUE(clock.DeviceTimeAt(1500, deviceTime));
    EXPECT_EQ(deviceTime, 900);
    clock.Reset();
    EXPECT_FALSE(clock.DeviceTimeAt(1500, deviceTime));
}
