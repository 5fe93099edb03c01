// The location manager on Linux. The services are on where the machine's
// location service (GeoClue2 on the system bus, HostGeoClueClient) answers
// the first probe, and where a test or the --location-services flag switches
// them on (a device with or without a compass, without the bus). Readings,
// the service's fixes and those fed in, arrive on the main run loop (its
// next due timers), as a device's do; without the service a line says so
// once. One manager per LocationManagerDelegate, process-wide state; main
// thread only.
#pragma once

namespace Orrery {
namespace EngineCore {
class LocationManagerDelegate;
}
namespace Platform {

class HostLocationManager
{
public:
    // Services off, no compass, no location, nothing pending, no manager's
    // updates running, the location service's client closed and asked
    // again at the next probe (tests, in their tear-down).
    static void Reset();
    // The services' switch; also on with the shell's --location-services.
    static void SetServicesEnabled(bool enabled);
    static bool AreServicesEnabled();
    static void SetHeadingAvailable(bool available);
    static bool IsHeadingAvailable();
    // Tests: how long the first probe waits for the location service's
    // answer (until Reset).
    static void SetServicePresenceWait(double seconds);

    // Queue a reading for the run loop: a location reaches the manager while
    // it updates locations, a heading reaches the delegate while it updates
    // headings; others are dropped, as a device drops them.
    static void FeedLocation(double latitude, double longitude, double altitude);
    static void FeedHeading(double magneticHeading, double trueHeading);

    static bool IsUpdatingLocation();
    static bool IsUpdatingHeading();
    // Live managers (at most one, a delegate's).
    static int GetManagerCount();

    // The delegate's side.
    static void Attach(EngineCore::LocationManagerDelegate* delegate);
    static void Detach(EngineCore::LocationManagerDelegate* delegate);
    static void SetUpdatingLocation(bool on);
    static void SetUpdatingHeading(bool on);
    static bool GetLocation(double& latitude, double& longitude, double& altitude);
};

} // namespace Platform
} // namespace Orrery
