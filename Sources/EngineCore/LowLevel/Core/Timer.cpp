#include "Timer.h"

#include <atomic>
#include <sys/time.h>

namespace Orrery {
namespace EngineCore {

namespace {
// Timers are built on worker threads too.
std::atomic<bool> s_systemInitialised{false};
const float kMinimumElapsed = 1e-10f;
} // namespace

Timer::Timer()
{
    if (!s_systemInitialised.load(std::memory_order_relaxed))
        InitSystem();
    Reset();
}

void Timer::InitSystem() { s_systemInitialised.store(true, std::memory_order_relaxed); }

void Timer::Reset()
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    m_startSeconds = static_cast<uint32_t>(now.tv_sec);
    m_startMicroseconds = static_cast<uint32_t>(now.tv_usec);
    m_elapsed = 0.0f;
}

float Timer::Update()
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    // Differences first: whole epoch seconds in a double would blur the microseconds.
    double seconds = static_cast<double>(static_cast<int64_t>(static_cast<uint32_t>(now.tv_sec)) - m_startSeconds) +
                     (static_cast<double>(now.tv_usec) - m_startMicroseconds) * 1e-6;
    float elapsed = static_cast<float>(seconds);
    m_elapsed = elapsed > kMinimumElapsed ? elapsed : kMinimumElapsed;
    return m_elapsed;
}

} // namespace EngineCore
} // namespace Orrery
