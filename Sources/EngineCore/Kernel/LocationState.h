// The Kernel's record of the device's location and compass heading, read by
// the script API's location functions. Kernel layer; owned by the Kernel,
// created at its initialisation, updated every Kernel frame, stopped and
// deleted at its shutdown. Main thread only.
#pragma once

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class LocationManagerDelegate;

class LocationState
{
public:
    LocationState() = default;
    // Stops the updates first.
    ~LocationState();
    LocationState(const LocationState&) = delete;
    LocationState& operator=(const LocationState&) = delete;

    // Nothing until the location services were probed; while updates run,
    // copies the platform's last location and heading; otherwise resets the
    // readings (headings -1: unknown).
    void Update();
    // Ends location and heading updates, releases the platform's delegate
    // and forgets the probe.
    void Shutdown();

    // Asks the platform once (until shutdown) whether its location services
    // and compass can be used.
    void Probe();
    bool IsLocationSupported();
    bool IsHeadingSupported();
    bool AreLocationUpdatesEnabled() const { return m_locationUpdatesEnabled != 0; }
    bool AreHeadingUpdatesEnabled() const { return m_headingUpdatesEnabled != 0; }
    // Unsupported: nothing changes and the current flag is returned.
    // Otherwise the updates start or stop and the answer is true; false
    // (updates off) when the platform lost its location manager.
    bool EnableLocationUpdates(bool enable);
    bool EnableHeadingUpdates(bool enable);
    // The last readings: degrees and altitude (0 while off), headings in
    // degrees (-1 while off).
    void GetLastLocation(float& latitude, float& longitude, float& altitude) const;
    float GetLastMagneticHeading() const { return m_headingUpdatesEnabled ? m_magneticHeading : -1.0f; }
    float GetLastTrueHeading() const { return m_headingUpdatesEnabled ? m_trueHeading : -1.0f; }
    bool IsProbed() const { return m_probed != 0; }

private:
    void ResetReadings();
    bool HasManager() const;
    bool EnableUpdates(bool enable, bool heading);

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
    LocationManagerDelegate* m_delegate = nullptr;
};

} // namespace EngineCore
} // namespace Orrery
