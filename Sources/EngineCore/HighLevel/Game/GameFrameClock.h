// The game's frame clock: measures each frame step, scales and clamps it,
// sleeps out frames shorter than the minimum and keeps the recent steps for
// an average without extremes. Game layer; owned by its Game as a member,
// stepped once per frame by Game::Update and reset with the game. Main
// thread only.
#pragma once

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Queue.h"
#include "EngineCore/LowLevel/Core/Timer.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class GameFrameClock
{
public:
    // Where the clock reads the elapsed time and sleeps: null functions use
    // the frame timer and usleep. Tests drive the clock through it.
    struct TimeSource
    {
        float (*elapsed)(void* userData) = nullptr;
        void (*sleep)(uint32_t microseconds, void* userData) = nullptr;
        void* userData = nullptr;
    };

    GameFrameClock() = default;
    GameFrameClock(const GameFrameClock&) = delete;
    GameFrameClock& operator=(const GameFrameClock&) = delete;

    // Seconds: the step of the current frame, the mean of the recent steps
    // without their extremes, and the sum since the last reset.
    float GetFrameTime() const { return m_frameTime; }
    float GetAverageFrameTime() const { return m_averageFrameTime; }
    float GetTotalFrameTime() const { return m_totalFrameTime; }
    float GetMinFrameTime() const { return m_minFrameTime; }
    float GetMaxFrameTime() const { return m_maxFrameTime; }
    float GetFrameTimeFactor() const { return m_frameTimeFactor; }
    bool GetUseAverageFrameTime() const { return (m_flags & kFlagUseAverage) != 0; }
    uint32_t GetSampleCapacity() const { return m_samples.GetCapacity(); }

    // The time since the last step, scaled by the factor and clamped to the
    // minimum and maximum; a frame shorter than the minimum sleeps the
    // difference first (whole milliseconds). Restarts the frame timer.
    void Step();
    // Not-a-number leaves the bound at its limit.
    void SetMinFrameTime(float seconds);     // at least 0.0001
    void SetMaxFrameTime(float seconds);     // at most 1
    void ResetTotalFrameTime(float seconds); // not below 0
    void SetFrameTimeFactor(float factor);   // not below 0
    // The frame time then is the average.
    void SetUseAverageFrameTime(bool use);
    // Empties the samples and keeps the most recent n from now on, n within
    // 3..64; the average keeps its value. No samples are kept when the block
    // cannot be had.
    void ResetAverageFrameTime(uint32_t sampleCount);
    void SetTimeSource(const TimeSource& source) { m_source = source; }

    // The two halves of a game reset. Restart: the timer starts again, the
    // frame time is the measured one and 16 samples are kept. ResetBounds:
    // the total goes back to 0, the bounds and the factor to their defaults;
    // the frame time and the average keep their last values.
    void Restart();
    void ResetBounds();

private:
    enum : uint8_t { kFlagUseAverage = 0x2 };
    Timer m_timer;
    float m_frameTime = 0.03f;
    float m_averageFrameTime = 0.03f;
    // No block until the first reset.
    Queue<float, kMemCategoryMisc> m_samples;
    float m_totalFrameTime = 0.0f;
    float m_minFrameTime = 0.0001f;
    float m_maxFrameTime = 0.1f;
    float m_frameTimeFactor = 1.0f;
    uint8_t m_flags = 0;
    TimeSource m_source;
};

} // namespace EngineCore
} // namespace Orrery
