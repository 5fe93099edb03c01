// The Kernel's record of the device's location and compass heading, read by
// the script API's location functions. Kernel layer; owned by the Kernel,
// created at its initialisation, updated every Kernel frame, stopped and
// deleted at its shutdown. Main thread only.
#pragma once

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class LocationState
{
public:
    LocationState() = default;
    // Stops the updates first.
    ~LocationState();
    LocationState(const LocationState&) = delete;
    LocationState& operator=(const LocationState&) = delete;

    // Nothing until the location services were probed; while no updates run,
    // resets the readings (headings -1: unknown).
    void Update();
    // Ends location and heading updates and forgets the probe.
    void Shutdown();

    // Probe the platform on first use; this platform has no location or
    // heading service, so both answer false unless a test injected support.
    bool IsLocationSupported();
    bool IsHeadingSupported();
    bool AreLocationUpdatesEnabled() const { return m_locationUpdatesEnabled != 0; }
    bool AreHeadingUpdatesEnabled() const { return m_headingUpdatesEnabled != 0; }
    // Unsupported: nothing changes and the current flag is returned.
    // Otherwise the updates start or stop and the new flag is returned.
    bool EnableLocationUpdates(bool enable);
    bool EnableHeadingUpdates(bool enable);
    // The last readings: degrees and altitude (0 while off), headings in
    // degrees (-1 while off).
    void GetLastLocation(float& latitude, float& longitude, float& altitude) const;
    float GetLastMagneticHeading() const { return m_headingUpdatesEnabled ? m_magneticHeading : -1.0f; }
    float GetLastTrueHeading() const { return m_headingUpdatesEnabled ? m_trueHeading : -1.0f; }

    // For tests: what the platform probe answers from now on (the probe is
    // forgotten), and readings as if the platform had delivered them.
    void InjectSupport(bool location, bool heading);
    void InjectReadings(float latitude, float longitude, float altitude, float magneticHeading, float trueHeading);

private:
    void ResetReadings();
    void Probe();

    float m_latitude = 0.0f;
    float m_longitude = 0.0f;
    float m_altitude = 0.0f;
    float m_magneticHeading = -1.0f;
    float m_trueHeading = -1.0f;
    uint8_t m_probed = 0;
    uint8_t m_locationSupported = 0;
    uint8_t m_headingSupported = 0;
    uint8_t m_locationUpdatesEnabled = 0;
    uint8_t m_headingUpdatesEnabled = 0;
    uint8_t m_injectedLocationSupport = 0;
    uint8_t m_injectedHeadingSupport = 0;
};

} // namespace EngineCore
} // namespace Orrery
