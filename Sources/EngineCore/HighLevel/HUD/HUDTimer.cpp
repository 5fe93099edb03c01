/*
 * Adds up the time a running timer is given and reports a tick once the tick time is reached.
 */
#include "HUDTimer.h"

namespace Orrery {
namespace EngineCore {

void HUDTimer::Start()
{
    // Starting a timer that is already running also restarts its count.
    if (!IsPaused())
        m_elapsedTime = 0.0f;
    m_flags = (m_flags | kFlagRunning) & ~kFlagPaused;
}

void HUDTimer::Pause() { m_flags = (m_flags | kFlagPaused) & ~kFlagRunning; }

void HUDTimer::Stop() { m_flags &= ~(kFlagRunning | kFlagPaused); }

bool HUDTimer::Update(float dt)
{
    if (!IsRunning())
        return false;
    m_elapsedTime += dt;
    if (m_elapsedTime < m_tickTime)
        return false;
    m_elapsedTime = 0.0f;
    return true;
}

} // namespace EngineCore
} // namespace Orrery
