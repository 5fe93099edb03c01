#include "GameFrameClock.h"

#include <cfloat>
#include <cmath>
#include <unistd.h>

namespace Orrery {
namespace EngineCore {

namespace {
const float kMinFrameTimeLimit = 0.0001f;
const float kMaxFrameTimeLimit = 1.0f;
const uint32_t kMinFrameTimeSamples = 3;
const uint32_t kMaxFrameTimeSamples = 64;
const uint32_t kResetFrameTimeSamples = 16;
// Keeps the sleep in microseconds within 32 bits whatever minimum a script sets.
const uint32_t kMaxSleepMilliseconds = UINT32_MAX / 1000;

// The mean of the samples without the first largest and the first smallest;
// the frame time when that leaves none.
float AverageWithoutExtremes(const Queue<float, kMemCategoryMisc>& samples, float frameTime)
{
    uint32_t count = samples.GetCount();
    int64_t largest = -1;
    int64_t smallest = -1;
    float high = FLT_MIN;
    float low = FLT_MAX;
    for (uint32_t i = 0; i < count; ++i)
    {
        float sample = samples.GetAt(i);
        if (sample > high)
        {
            high = sample;
            largest = i;
        }
        if (sample < low)
        {
            low = sample;
            smallest = i;
        }
    }
    float sum = 0.0f;
    uint32_t added = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (i == largest || i == smallest)
            continue;
        sum += samples.GetAt(i);
        ++added;
    }
    return added != 0 ? sum / static_cast<float>(added) : frameTime;
}
} // namespace

void GameFrameClock::Step()
{
    float elapsed = m_source.elapsed ? m_source.elapsed(m_source.userData) : m_timer.Update();
    float frameTime = elapsed * m_frameTimeFactor;
    if (frameTime < m_minFrameTime)
    {
        float milliseconds = (m_minFrameTime - frameTime) * 1000.0f;
        uint32_t whole = milliseconds < static_cast<float>(kMaxSleepMilliseconds)
                             ? static_cast<uint32_t>(milliseconds)
                             : kMaxSleepMilliseconds;
        // usleep(0) is no free yield: the kernel still waits out its timer
        // slack, 50 us and more, on every frame.
        if (m_source.sleep)
            m_source.sleep(whole * 1000, m_source.userData);
        else if (whole != 0)
            usleep(whole * 1000);
    }
    // Clamped as measured: the sleep does not count.
    frameTime = std::fmax(m_minFrameTime, std::fmin(m_maxFrameTime, frameTime));
    m_totalFrameTime += frameTime;
    m_timer.Reset();
    if (m_samples.GetCapacity() != 0)
    {
        float oldest;
        if (m_samples.IsFull())
            m_samples.Pop(oldest);
        m_samples.Push(frameTime);
    }
    m_averageFrameTime = AverageWithoutExtremes(m_samples, frameTime);
    m_frameTime = GetUseAverageFrameTime() ? m_averageFrameTime : frameTime;
}

void GameFrameClock::SetMinFrameTime(float seconds) { m_minFrameTime = std::fmax(seconds, kMinFrameTimeLimit); }

void GameFrameClock::SetMaxFrameTime(float seconds) { m_maxFrameTime = std::fmin(seconds, kMaxFrameTimeLimit); }

void GameFrameClock::ResetTotalFrameTime(float seconds) { m_totalFrameTime = std::fmax(seconds, 0.0f); }

void GameFrameClock::SetFrameTimeFactor(float factor) { m_frameTimeFactor = std::fmax(factor, 0.0f); }

void GameFrameClock::SetUseAverageFrameTime(bool use)
{
    m_flags = static_cast<uint8_t>(use ? (m_flags | kFlagUseAverage) : (m_flags & ~kFlagUseAverage));
}

void GameFrameClock::ResetAverageFrameTime(uint32_t sampleCount)
{
    uint32_t capacity = sampleCount < kMaxFrameTimeSamples ? sampleCount : kMaxFrameTimeSamples;
    if (capacity < kMinFrameTimeSamples)
        capacity = kMinFrameTimeSamples;
    // Empties the queue; a new size takes a new block, none when that fails.
    m_samples.SetCapacity(capacity);
}

void GameFrameClock::Restart()
{
    m_timer.Reset();
    SetUseAverageFrameTime(false);
    ResetAverageFrameTime(kResetFrameTimeSamples);
}

void GameFrameClock::ResetBounds()
{
    m_totalFrameTime = 0.0f;
    m_minFrameTime = kMinFrameTimeLimit;
    m_maxFrameTime = 0.1f;
    m_frameTimeFactor = 1.0f;
}

} // namespace EngineCore
} // namespace Orrery
