#include "LocationState.h"

#include "LocationManagerDelegate.h"

#include "EngineCore/LowLevel/Core/System.h"

namespace Orrery {
namespace EngineCore {

namespace {
// From this system version on, the manager's class answers whether the
// services are on; before it, a manager has to be made and asked.
const uint32_t kFirstVersionWithClassServicesQuery = 4;
} // namespace

LocationState::~LocationState() { Shutdown(); }

bool LocationState::HasManager() const { return m_delegate && m_delegate->HasLocationManager(); }

void LocationState::Update()
{
    if (!m_probed)
        return;
    if (!m_locationUpdatesEnabled && !m_headingUpdatesEnabled)
    {
        ResetReadings();
        return;
    }
    if (!HasManager())
        return;
    // A manager without a location yet leaves the last one as it was.
    float latitude = 0.0f, longitude = 0.0f, altitude = 0.0f;
    if (m_delegate->GetManagerLocation(latitude, longitude, altitude))
    {
        m_latitude = latitude;
        m_longitude = longitude;
        m_altitude = altitude;
    }
    if (m_delegate->IsHeadingAvailable())
    {
        m_magneticHeading = m_delegate->GetLastKnownMagneticHeading();
        m_trueHeading = m_delegate->GetLastKnownTrueHeading();
    }
}

// The delegate goes whether or not updates ran: a later probe makes a new
// one, and only one may exist.
void LocationState::Shutdown()
{
    if (m_probed && (m_locationUpdatesEnabled || m_headingUpdatesEnabled) && HasManager())
    {
        m_delegate->StopUpdatingLocation();
        if (m_delegate->IsHeadingAvailable())
            m_delegate->StopUpdatingHeading();
    }
    LocationManagerDelegate::Destroy(m_delegate);
    m_delegate = nullptr;
    m_locationSupported = 0;
    m_headingSupported = 0;
    m_locationUpdatesEnabled = 0;
    m_headingUpdatesEnabled = 0;
    m_probed = 0;
}

void LocationState::Probe()
{
    if (m_probed)
        return;
    m_probed = 1;
    m_locationSupported = 0;
    m_headingSupported = 0;
    uint32_t major = 0, minor = 0, bugfix = 0;
    System::GetOSVersion(major, minor, bugfix);
    if (major >= kFirstVersionWithClassServicesQuery)
    {
        // The class knows whether the services are on: no delegate without.
        if (LocationManagerDelegate::AreLocationServicesEnabled())
            m_delegate = LocationManagerDelegate::Create();
    }
    else
    {
        m_delegate = LocationManagerDelegate::Create();
        if (HasManager() && !m_delegate->IsManagerLocationServicesEnabled())
        {
            LocationManagerDelegate::Destroy(m_delegate);
            m_delegate = nullptr;
        }
    }
    if (HasManager())
    {
        m_locationSupported = 1;
        m_headingSupported = m_delegate->IsHeadingAvailable() ? 1 : 0;
    }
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

// Unsupported: the flag as it was. A manager lost since the probe (or a
// compass it no longer offers) turns the updates off and answers false.
bool LocationState::EnableUpdates(bool enable, bool heading)
{
    Probe();
    uint8_t& enabled = heading ? m_headingUpdatesEnabled : m_locationUpdatesEnabled;
    if (!(heading ? m_headingSupported : m_locationSupported))
        return enabled != 0;
    if (!HasManager() || (heading && !m_delegate->IsHeadingAvailable()))
    {
        enabled = 0;
        return false;
    }
    if (heading && enable)
        m_delegate->StartUpdatingHeading();
    else if (heading)
        m_delegate->StopUpdatingHeading();
    else if (enable)
        m_delegate->StartUpdatingLocation();
    else
        m_delegate->StopUpdatingLocation();
    enabled = enable ? 1 : 0;
    return true;
}

bool LocationState::EnableLocationUpdates(bool enable) { return EnableUpdates(enable, false); }

bool LocationState::EnableHeadingUpdates(bool enable) { return EnableUpdates(enable, true); }

void LocationState::GetLastLocation(float& latitude, float& longitude, float& altitude) const
{
    const bool on = m_locationUpdatesEnabled != 0;
    latitude = on ? m_latitude : 0.0f;
    longitude = on ? m_longitude : 0.0f;
    altitude = on ? m_altitude : 0.0f;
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
