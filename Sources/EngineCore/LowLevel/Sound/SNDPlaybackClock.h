// Where a sound device's mixer stands between its mixes. A mixer moves its
// device clock (and every source's offset) once per update, tens of
// milliseconds at a time; this maps the device clock onto the monotonic clock
// so that a position read at any moment moves on from the last mix. Sound
// layer, no audio library calls: the OpenAL back-end owns one for its device
// and feeds it what it reads. Main thread only.
#pragma once

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class SNDPlaybackClock
{
public:
    // A mix is seen at the earliest when it is done, never before, so the
    // smallest gap seen between the monotonic clock and the device clock is
    // the mixer on time: late mixes and late readers only widen the gap, and
    // move nothing. The gap kept ages by a device clock's largest drift from
    // the monotonic one, so a slower device is followed; a window whose
    // every gap stands well above it is a device that fell behind for good
    // (it lost sound), and is followed at once.
    static const int64_t kWindowNanoseconds = 2000000000;
    static const int64_t kFallNanoseconds = 20000000;
    static constexpr double kDrift = 200e-6;

    // The device clock (ns) read at monotonic time now (ns).
    void Observe(int64_t deviceClock, int64_t now);
    // The device clock at monotonic time now, as the mapping puts it; false
    // before anything was observed.
    bool DeviceTimeAt(int64_t now, int64_t& deviceTime) const;
    void Reset();

private:
    int64_t GapAt(int64_t now) const;

    // The smallest gap, and when it was seen.
    int64_t m_gap = 0;
    int64_t m_gapSeen = 0;
    // The smallest gap of the window now running, and its start.
    int64_t m_windowGap = 0;
    int64_t m_windowStart = 0;
    bool m_observed = false;
};

} // namespace EngineCore
} // namespace Orrery
