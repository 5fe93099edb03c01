#include "SNDPlaybackClock.h"

#include <algorithm>
#include <cmath>

namespace Orrery {
namespace EngineCore {

int64_t SNDPlaybackClock::GapAt(int64_t now) const
{
    return m_anchor.gap + std::llround(m_slope * static_cast<double>(now - m_anchor.time));
}

// Forgets the slices (not the slope) and opens one at the point.
void SNDPlaybackClock::StartOver(const Point& point)
{
    m_first = m_count = 0;
    m_sliceStart = point.time;
    m_sliceLowest = point;
    m_anchor = point;
    m_off = false;
}

// Keeps the running slice's smallest gap (the oldest kept goes when the ring
// is full), then takes the slope as the median of the slopes between every
// two kept slices at least a slice apart: a stall spoils a slice or two, and
// moves a median by little. With none yet, the slope there was stays.
void SNDPlaybackClock::CloseSlice()
{
    if (m_count == kSlices)
    {
        m_first = (m_first + 1) % kSlices;
        --m_count;
    }
    m_slices[(m_first + m_count) % kSlices] = m_sliceLowest;
    ++m_count;
    double slopes[kSlices * (kSlices - 1) / 2];
    int count = 0;
    for (int i = 0; i < m_count; ++i)
    {
        const Point& a = m_slices[(m_first + i) % kSlices];
        for (int j = i + 1; j < m_count; ++j)
        {
            const Point& b = m_slices[(m_first + j) % kSlices];
            if (b.time - a.time >= kSliceNanoseconds)
                slopes[count++] = static_cast<double>(b.gap - a.gap) / static_cast<double>(b.time - a.time);
        }
    }
    if (count > 0)
    {
        std::nth_element(slopes, slopes + count / 2, slopes + count);
        m_slope = std::min(std::max(slopes[count / 2], -kMaxDrift), kMaxDrift);
    }
}

// The line on the lowest point under the slope: the kept slices and the
// running one.
void SNDPlaybackClock::Refit()
{
    m_anchor = m_sliceLowest;
    for (int k = 0; k < m_count; ++k)
    {
        const Point& slice = m_slices[(m_first + k) % kSlices];
        if (static_cast<double>(slice.gap - m_anchor.gap) < m_slope * static_cast<double>(slice.time - m_anchor.time))
            m_anchor = slice;
    }
}

// A mixer moves its clock a period at a time, so every step seen is a
// whole number of periods: a reader faster than the mixer sees one at a
// time, a slower one several (a frame of 100 ms, four or five), and a
// stall's catch-up many. The median of the last steps is the period for a
// fast reader; the smallest difference between two of them is the period
// for a slow one, whose steps are all several periods long.
void SNDPlaybackClock::NoteStep(int64_t deviceClock)
{
    if (m_observed && deviceClock > m_lastDevice)
    {
        m_steps[m_nextStep] = deviceClock - m_lastDevice;
        m_nextStep = (m_nextStep + 1) % kSteps;
        m_stepCount = std::min(m_stepCount + 1, kSteps);
        // In order, by insertion: a handful of steps.
        int64_t steps[kSteps] = {};
        for (int i = 0; i < m_stepCount; ++i)
        {
            int j = i;
            for (; j > 0 && steps[j - 1] > m_steps[i]; --j)
                steps[j] = steps[j - 1];
            steps[j] = m_steps[i];
        }
        int64_t period = steps[m_stepCount / 2];
        for (int i = 1; i < m_stepCount; ++i)
        {
            if (steps[i] - steps[i - 1] >= kStepNoiseNanoseconds)
                period = std::min(period, steps[i] - steps[i - 1]);
        }
        m_period = period;
    }
    m_lastDevice = deviceClock;
}

void SNDPlaybackClock::Observe(int64_t deviceClock, int64_t now)
{
    const Point point = {now, now - deviceClock};
    NoteStep(deviceClock);
    if (!m_observed)
    {
        m_observed = true;
        StartOver(point);
        return;
    }
    const int64_t line = GapAt(now);
    if (point.gap < line - kFallNanoseconds)
    {
        // Seen ahead of the line: the mixer was there, whatever came before.
        StartOver(point);
        return;
    }
    if (point.gap <= line + kFallNanoseconds)
        m_off = false;
    else if (!m_off)
    {
        m_off = true;
        m_offSince = now;
    }
    else if (now - m_offSince >= kWindowNanoseconds)
    {
        // Fell behind: the slice that starts here finds the new line.
        StartOver(point);
        return;
    }
    if (now - m_sliceStart >= kSliceNanoseconds)
    {
        CloseSlice();
        m_sliceStart = now;
        m_sliceLowest = point;
    }
    else if (point.gap < m_sliceLowest.gap)
        m_sliceLowest = point;
    Refit();
}

bool SNDPlaybackClock::DeviceTimeAt(int64_t now, int64_t& deviceTime) const
{
    if (!m_observed)
        return false;
    // A device that stalls has played no further than it was seen: the line
    // alone would run on until the window found it behind.
    deviceTime = std::min(now - GapAt(now), m_lastDevice + MaxLead());
    return true;
}

void SNDPlaybackClock::Reset() { *this = SNDPlaybackClock(); }

} // namespace EngineCore
} // namespace Orrery
