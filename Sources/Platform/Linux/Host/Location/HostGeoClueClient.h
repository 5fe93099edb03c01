// The client of the machine's location service, GeoClue2 on the system
// D-Bus (the address in DBUS_SYSTEM_BUS_ADDRESS, else the system socket).
// Every bus call runs on the client's own thread with a bounded time-out,
// so that no frame waits on the bus; the main thread asks, commands and
// collects events, woken by a descriptor its run loop watches. A service
// that announces fixes faster than they can be read is read at its latest
// fix only, and closing the client waits at most half a second, whatever
// the service does. Created and owned by the host's location manager
// (HostLocationManager.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace Orrery {
namespace Platform {

class HostGeoClueClient
{
public:
    // One position: degrees, metres; the altitude is 0 where the service
    // does not know it, the heading (degrees from true north) below 0.
    struct Fix
    {
        double latitude;
        double longitude;
        double altitude;
        double accuracy;
        double heading;
    };

    enum EventKind
    {
        kEventFix,
        kEventLost,   // the service left the bus while it was running
        kEventFailed, // it would not start
        kEventRefused,   // a fix with a number that is not finite or out of range (said once)
        kEventUnanswered // a read of a fix had no reply in time (said once)
    };

    struct Event
    {
        EventKind kind;
        Fix fix;
        std::string reason;
    };

    // Starts the client's thread, which connects and asks whether the
    // service is on the bus (running or startable).
    HostGeoClueClient();
    // Stops the service's updates and the thread: joined once it has ended,
    // which it does within half a second unless a bus or a service holds it
    // in a call; one so held is left to end by itself, so that no caller
    // waits on it.
    ~HostGeoClueClient();
    HostGeoClueClient(const HostGeoClueClient&) = delete;
    HostGeoClueClient& operator=(const HostGeoClueClient&) = delete;

    // Waits at most seconds for the thread's answer; false when the service
    // is not there or no answer came in time.
    bool WaitForPresence(double seconds);
    // Asks the service to start (or stop) sending positions; returns at once.
    void SetActive(bool active);
    // Readable while events wait; TakeEvents empties it.
    int GetWakeDescriptor() const;
    std::vector<Event> TakeEvents();

private:
    // What the thread uses; it keeps its own reference, so that it may
    // outlive the client.
    struct Shared;
    static void Run(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};

} // namespace Platform
} // namespace Orrery
