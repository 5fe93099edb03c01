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

void LocationState::Probe()
{
    if (m_probed)
        return;
    m_probed = 1;
    m_locationSupported = m_injectedLocationSupport;
    m_headingSupported = m_injectedHeadingSupport;
}

bool LocationState::IsLocationSupported()
{
    Probe();
    return m_locationSupported != 0;
}

bool LocationState::IsHeadingSupported()
{
    Probe();
    return m_headingSupported != 0;
}

// The platform would answer whether its updates started; the injected
// service always starts.
bool LocationState::EnableLocationUpdates(bool enable)
{
    if (IsLocationSupported())
        m_locationUpdatesEnabled = enable ? 1 : 0;
    return m_locationUpdatesEnabled != 0;
}

bool LocationState::EnableHeadingUpdates(bool enable)
{
    if (IsHeadingSupported())
        m_headingUpdatesEnabled = enable ? 1 : 0;
    return m_headingUpdatesEnabled != 0;
}

void LocationState::GetLastLocation(float& latitude, float& longitude, float& altitude) const
{
    const bool on = m_locationUpdatesEnabled != 0;
    latitude = on ? m_latitude : 0.0f;
    longitude = on ? m_longitude : 0.0f;
    altitude = on ? m_altitude : 0.0f;
}

void LocationState::InjectSupport(bool location, bool heading)
{
    Shutdown();
    m_injectedLocationSupport = location ? 1 : 0;
    m_injectedHeadingSupport = heading ? 1 : 0;
}

void LocationState::InjectReadings(float latitude, float longitude, float altitude, float magneticHeading,
                                   float trueHeading)
{
    m_latitude = latitude;
    m_longitude = longitude;
    m_altitude = altitude;
    m_magneticHeading = magneticHeading;
    m_trueHeading = trueHeading;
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
