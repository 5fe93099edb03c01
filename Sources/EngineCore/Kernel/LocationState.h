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

private:
    void ResetReadings();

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
};

} // namespace EngineCore
} // namespace Orrery
