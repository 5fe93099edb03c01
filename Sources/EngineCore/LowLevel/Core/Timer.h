// Wall-clock stopwatch: seconds elapsed since the last Reset, never below
// 1e-10 so that callers may divide by it. Core library; frame timing, load
// timing and timeouts. Owned by value by whoever measures.
#pragma once

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class Timer
{
public:
    Timer();

    void Reset();
    // Elapsed seconds since the last Reset; the start is not moved.
    float Update();
    float GetElapsed() const { return m_elapsed; }

    static void InitSystem();

private:
    float m_elapsed = 0.0f;
    uint32_t m_startSeconds = 0;
    uint32_t m_startMicroseconds = 0;
};

} // namespace EngineCore
} // namespace Orrery
