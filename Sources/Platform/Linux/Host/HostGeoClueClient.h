// The client of the machine's location service, GeoClue2 on the system
// D-Bus (the address in DBUS_SYSTEM_BUS_ADDRESS, else the system socket).
// Every bus call runs on the client's own thread with a bounded time-out,
// so that no frame waits on the bus; the main thread asks, commands and
// collects events, woken by a descriptor its run loop watches. Created and
// owned by the host's location manager (HostLocationManager.cpp).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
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
        kEventFailed  // it would not start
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
    // Stops the service's updates and the thread (joined).
    ~HostGeoClueClient();
    HostGeoClueClient(const HostGeoClueClient&) = delete;
    HostGeoClueClient& operator=(const HostGeoClueClient&) = delete;

    // Waits at most seconds for the thread's answer; false when the service
    // is not there or no answer came in time.
    bool WaitForPresence(double seconds);
    // Asks the service to start (or stop) sending positions; returns at once.
    void SetActive(bool active);
    // Readable while events wait; TakeEvents empties it.
    int GetWakeDescriptor() const { return m_wake; }
    std::vector<Event> TakeEvents();

private:
    void Run();
    void Post(const Event& event);

    std::string m_address;
    std::thread m_thread;
    int m_wake = -1;
    mutable std::mutex m_mutex;
    std::condition_variable m_answered;
    bool m_hasAnswer = false;
    bool m_present = false;
    bool m_stop = false;
    bool m_wantActive = false;
    uint32_t m_request = 0; // counts SetActive calls, so each is acted on once
    std::vector<Event> m_events;
};

} // namespace Platform
} // namespace Orrery
