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
    // A mix is seen at the earliest when it is done, never before, so every
    // gap seen between the monotonic clock and the device clock stands on or
    // above the line of the mixer on time: late mixes and late readers only
    // widen a gap, and move nothing. The smallest gap of each slice of time
    // is kept for the last kSlices slices. The line's slope is the device
    // clock's own rate against the monotonic one, whatever it is (outputs
    // with a clock of their own drift by far more than a crystal's
    // tolerance), and the line rests on the lowest of the kept gaps under
    // it. A device whose every gap stands well above the line for a window
    // fell behind for good (it lost sound), and one seen well below it
    // skipped ahead: either is followed at once.
    static const int64_t kSliceNanoseconds = 500000000;
    static const int kSlices = 64;
    static const int64_t kWindowNanoseconds = 2000000000;
    static const int64_t kFallNanoseconds = 20000000;
    // No output drifts this far; a steeper slope is noise.
    static constexpr double kMaxDrift = 0.02;
    // A reading runs past the device clock last seen by at most the mix
    // period (found from the last kSteps steps the device clock was seen to
    // take) and this margin, which a mixer a little late stays within: a
    // device that stalls holds there until it moves again, whatever the
    // line says. Steps closer than kStepNoiseNanoseconds are the same step
    // rounded.
    static constexpr int64_t kLeadMarginNanoseconds = 10000000;
    static constexpr int kSteps = 15;
    static constexpr int64_t kStepNoiseNanoseconds = 1000000;

    // The device clock (ns) read at monotonic time now (ns); now does not go
    // back between calls.
    void Observe(int64_t deviceClock, int64_t now);
    // The device clock at monotonic time now, as the mapping puts it, never
    // more than MaxLead() past the device clock last observed; false before
    // anything was observed. A refit may move it back by a few milliseconds:
    // a caller that must never go back keeps its own highest reading.
    bool DeviceTimeAt(int64_t now, int64_t& deviceTime) const;
    // How far (ns) a reading may run past the device clock last observed:
    // the mix period as seen, and kLeadMarginNanoseconds.
    int64_t MaxLead() const { return m_period + kLeadMarginNanoseconds; }
    void Reset();

private:
    struct Point
    {
        int64_t time;
        int64_t gap;
    };

    int64_t GapAt(int64_t now) const;
    void StartOver(const Point& point);
    void CloseSlice();
    void Refit();
    void NoteStep(int64_t deviceClock);

    // The smallest gap of each closed slice, oldest first, as a ring.
    Point m_slices[kSlices] = {};
    int m_first = 0;
    int m_count = 0;
    // The slice now running: its start and its smallest gap so far.
    int64_t m_sliceStart = 0;
    Point m_sliceLowest = {0, 0};
    // The line: a point on it and its slope (gap per monotonic time).
    Point m_anchor = {0, 0};
    double m_slope = 0.0;
    // Whether the gaps since the last one near the line all stood more than
    // kFallNanoseconds above it, and since when.
    bool m_off = false;
    int64_t m_offSince = 0;
    bool m_observed = false;
    // The device clock last observed, the last steps it took (a ring), and
    // the mix period found from them.
    int64_t m_lastDevice = 0;
    int64_t m_steps[kSteps] = {};
    int m_stepCount = 0;
    int m_nextStep = 0;
    int64_t m_period = 0;
};

} // namespace EngineCore
} // namespace Orrery
