// The platform side of the LocationState: the receiver of the platform's
// location manager, which it owns, keeping the last heading it was told.
// Created by the LocationState when it probes and destroyed at its shutdown;
// the platform layer defines every operation. Main thread only: the manager
// calls back on the main run loop.
#pragma once

namespace Orrery {
namespace EngineCore {

class LocationManagerDelegate
{
public:
    // Whether the platform's location services are switched on, asked of the
    // location manager class.
    static bool AreLocationServicesEnabled();
    // A new delegate with its location manager; Destroy releases both (and
    // stops what the manager was updating).
    static LocationManagerDelegate* Create();
    static void Destroy(LocationManagerDelegate* delegate);

    bool HasLocationManager() const { return m_hasLocationManager; }
    // The manager's own services-enabled property (older system versions).
    bool IsManagerLocationServicesEnabled() const;
    // The device offers heading updates.
    bool IsHeadingAvailable() const { return m_headingAvailable; }
    // From the last heading update; 0 before the first.
    float GetLastKnownMagneticHeading() const { return m_lastKnownMagneticHeading; }
    float GetLastKnownTrueHeading() const { return m_lastKnownTrueHeading; }

    void StartUpdatingLocation();
    void StopUpdatingLocation();
    void StartUpdatingHeading();
    void StopUpdatingHeading();
    // The manager's location; false while it has none.
    bool GetManagerLocation(float& latitude, float& longitude, float& altitude) const;

    // The manager's heading callback.
    void OnHeadingUpdate(double magneticHeading, double trueHeading);

private:
    LocationManagerDelegate() = default;
    ~LocationManagerDelegate() = default;

    bool m_hasLocationManager = false;
    bool m_headingAvailable = false;
    float m_lastKnownMagneticHeading = 0.0f;
    float m_lastKnownTrueHeading = 0.0f;
};

} // namespace EngineCore
} // namespace Orrery
