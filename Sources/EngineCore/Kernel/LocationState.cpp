#include "LocationState.h"

namespace Orrery {
namespace EngineCore {

LocationState::~LocationState() { Shutdown(); }

void LocationState::Update()
{
    if (!m_probed)
        return;
    // Readings arrive only while updates run; this platform has no location
    // service that could start them, so they stay as the last reset left them.
    if (m_locationUpdatesEnabled || m_headingUpdatesEnabled)
        return;
    ResetReadings();
}

void LocationState::Shutdown()
{
    if (m_probed && (m_locationUpdatesEnabled || m_headingUpdatesEnabled))
    {
        m_locationSupported = 0;
        m_headingSupported = 0;
        m_locationUpdatesEnabled = 0;
        m_headingUpdatesEnabled = 0;
    }
    m_probed = 0;
}

void LocationState::ResetReadings()
{
    m_latitude = 0.0f;
    m_longitude = 0.0f;
    m_altitude = 0.0f;
    m_magneticHeading = -1.0f;
    m_trueHeading = -1.0f;
}

} // namespace EngineCore
} // namespace Orrery
