#include "HostLocationManager.h"

#include "../Process/HostCallRecord.h"
#include "HostGeoClueClient.h"
#include "../Process/HostRunLoop.h"
#include "../Process/HostShellConfig.h"
#include "../Process/HostSystemLog.h"

#include "EngineCore/Kernel/LocationManagerDelegate.h"

#include <memory>
#include <vector>

namespace Orrery {
namespace Platform {

// Named, not anonymous: unity builds put the host's files into one.
namespace LocationManagerState {
struct Reading
{
    bool heading;
    double values[3];
};

// The probe waits this long at most for the service's thread to say
// whether the service is there (the bus daemon answers at once).
const double kServicePresenceWait = 5.0;

struct State
{
    bool servicesEnabled = false;
    double servicePresenceWait = kServicePresenceWait;
    bool headingAvailable = false;
    EngineCore::LocationManagerDelegate* delegate = nullptr;
    bool updatingLocation = false;
    bool updatingHeading = false;
    bool hasLocation = false;
    double location[3] = {0.0, 0.0, 0.0};
    std::vector<Reading> pending;
    uint32_t deliveryTimer = 0;
    // The machine's location service: asked at the first probe, its client
    // kept while a delegate may use it; its events reach the run loop.
    bool serviceAsked = false;
    bool absenceLogged = false;
    std::unique_ptr<HostGeoClueClient> service;
    uint32_t serviceSource = 0;
};

State& Current()
{
    static State s_state;
    return s_state;
}

// The run loop's turn: every reading queued so far, in order.
void Deliver(void*)
{
    State& state = Current();
    HostRunLoop::GetMain()->RemoveTimer(state.deliveryTimer);
    state.deliveryTimer = 0;
    std::vector<Reading> readings;
    readings.swap(state.pending);
    for (const Reading& reading : readings)
    {
        if (!state.delegate)
            continue;
        if (reading.heading && state.updatingHeading)
            state.delegate->OnHeadingUpdate(reading.values[0], reading.values[1]);
        else if (!reading.heading && state.updatingLocation)
        {
            state.hasLocation = true;
            for (int i = 0; i < 3; ++i)
                state.location[i] = reading.values[i];
        }
    }
}

void Queue(const Reading& reading)
{
    State& state = Current();
    state.pending.push_back(reading);
    if (!state.deliveryTimer)
        state.deliveryTimer = HostRunLoop::GetMain()->AddTimer(0.0, &Deliver, nullptr);
}

// The service's fixes become readings as fed ones do. Its heading is the
// direction of travel from true north; without a magnetic model it stands
// for both headings. A service that fails or leaves, does not answer, or
// sends a fix that is not made of finite numbers within its ranges, changes
// nothing: the last readings stay, as they do when a device's manager fails.
void OnServiceEvents(int, uint32_t, void*)
{
    State& state = Current();
    if (!state.service)
        return;
    for (const HostGeoClueClient::Event& event : state.service->TakeEvents())
    {
        if (event.kind == HostGeoClueClient::kEventFix)
        {
            Queue({false, {event.fix.latitude, event.fix.longitude, event.fix.altitude}});
            if (event.fix.heading >= 0.0)
                Queue({true, {event.fix.heading, event.fix.heading, 0.0}});
        }
        else if (event.kind == HostGeoClueClient::kEventLost)
            HostSystemLog::WarnF("Location service lost (%s): the last location stays", event.reason.c_str());
        else if (event.kind == HostGeoClueClient::kEventRefused)
            HostSystemLog::WarnF("Location service sent a fix whose %s: such fixes are ignored, the last location "
                                 "stays",
                                 event.reason.c_str());
        else if (event.kind == HostGeoClueClient::kEventUnanswered)
            HostSystemLog::WarnF("Location service does not answer (%s): the last location stays",
                                 event.reason.c_str());
        else
            HostSystemLog::WarnF("Location service could not be started: %s", event.reason.c_str());
    }
}

// Whether the machine's location service is there; asked once until the
// service is closed.
bool IsServicePresent()
{
    State& state = Current();
    if (state.serviceAsked)
        return state.service != nullptr;
    state.serviceAsked = true;
    std::unique_ptr<HostGeoClueClient> client(new HostGeoClueClient());
    if (client->WaitForPresence(state.servicePresenceWait))
    {
        state.serviceSource = HostRunLoop::GetMain()->AddSource(client->GetWakeDescriptor(),
                                                                HostRunLoop::kEventReadable, &OnServiceEvents, nullptr);
        state.service = std::move(client);
        return true;
    }
    client.reset();
    if (!state.absenceLogged)
        HostSystemLog::Write("No location service is present (GeoClue2 does not answer on the system bus): "
                             "location updates are not supported");
    state.absenceLogged = true;
    return false;
}

void CloseService()
{
    State& state = Current();
    if (state.serviceSource)
        HostRunLoop::GetMain()->RemoveSource(state.serviceSource);
    state.service.reset();
    state.serviceSource = 0;
    state.serviceAsked = false;
}

// The service runs while either kind of update does.
void UpdateServiceActivity()
{
    const State& state = Current();
    if (state.service)
        state.service->SetActive(state.updatingLocation || state.updatingHeading);
}
} // namespace LocationManagerState

using namespace LocationManagerState;

void HostLocationManager::Reset()
{
    State& state = Current();
    if (state.deliveryTimer)
        HostRunLoop::GetMain()->RemoveTimer(state.deliveryTimer);
    CloseService();
    EngineCore::LocationManagerDelegate* delegate = state.delegate;
    state = State();
    state.delegate = delegate; // still owned by its location state
}

void HostLocationManager::SetServicesEnabled(bool enabled) { Current().servicesEnabled = enabled; }

void HostLocationManager::SetServicePresenceWait(double seconds) { Current().servicePresenceWait = seconds; }

bool HostLocationManager::AreServicesEnabled()
{
    // The switches stand for a device's services without asking the bus.
    return Current().servicesEnabled || HostShellConfig::AreLocationServicesEnabled() || IsServicePresent();
}

void HostLocationManager::SetHeadingAvailable(bool available) { Current().headingAvailable = available; }

bool HostLocationManager::IsHeadingAvailable()
{
    // The service reports a heading with the fixes that have one.
    return Current().headingAvailable || HostShellConfig::AreLocationServicesEnabled() || Current().service;
}

void HostLocationManager::FeedLocation(double latitude, double longitude, double altitude)
{
    Queue({false, {latitude, longitude, altitude}});
}

void HostLocationManager::FeedHeading(double magneticHeading, double trueHeading)
{
    Queue({true, {magneticHeading, trueHeading, 0.0}});
}

bool HostLocationManager::IsUpdatingLocation() { return Current().updatingLocation; }

bool HostLocationManager::IsUpdatingHeading() { return Current().updatingHeading; }

int HostLocationManager::GetManagerCount() { return Current().delegate ? 1 : 0; }

void HostLocationManager::Attach(EngineCore::LocationManagerDelegate* delegate)
{
    State& state = Current();
    state.delegate = delegate;
    state.hasLocation = false;
}

void HostLocationManager::Detach(EngineCore::LocationManagerDelegate* delegate)
{
    State& state = Current();
    if (state.delegate != delegate)
        return;
    state.delegate = nullptr;
    state.updatingLocation = false;
    state.updatingHeading = false;
    state.hasLocation = false;
    CloseService();
}

void HostLocationManager::SetUpdatingLocation(bool on)
{
    Current().updatingLocation = on;
    UpdateServiceActivity();
    HostCallRecord::AddF("LocationManager.%sUpdatingLocation()", on ? "start" : "stop");
}

void HostLocationManager::SetUpdatingHeading(bool on)
{
    Current().updatingHeading = on;
    UpdateServiceActivity();
    HostCallRecord::AddF("LocationManager.%sUpdatingHeading()", on ? "start" : "stop");
}

bool HostLocationManager::GetLocation(double& latitude, double& longitude, double& altitude)
{
    const State& state = Current();
    if (!state.hasLocation)
        return false;
    latitude = state.location[0];
    longitude = state.location[1];
    altitude = state.location[2];
    return true;
}

} // namespace Platform

// The delegate's operations on this platform: one location manager, the
// host's.
namespace EngineCore {

bool LocationManagerDelegate::AreLocationServicesEnabled() { return Platform::HostLocationManager::AreServicesEnabled(); }

LocationManagerDelegate* LocationManagerDelegate::Create()
{
    LocationManagerDelegate* delegate = new LocationManagerDelegate();
    delegate->m_hasLocationManager = true;
    Platform::HostLocationManager::Attach(delegate);
    // Whether the manager or its class is asked (by system version), the
    // answer here is the host's one compass switch.
    delegate->m_headingAvailable = Platform::HostLocationManager::IsHeadingAvailable();
    return delegate;
}

void LocationManagerDelegate::Destroy(LocationManagerDelegate* delegate)
{
    if (!delegate)
        return;
    Platform::HostLocationManager::Detach(delegate);
    delete delegate;
}

bool LocationManagerDelegate::IsManagerLocationServicesEnabled() const
{
    return Platform::HostLocationManager::AreServicesEnabled();
}

void LocationManagerDelegate::StartUpdatingLocation() { Platform::HostLocationManager::SetUpdatingLocation(true); }

void LocationManagerDelegate::StopUpdatingLocation() { Platform::HostLocationManager::SetUpdatingLocation(false); }

void LocationManagerDelegate::StartUpdatingHeading() { Platform::HostLocationManager::SetUpdatingHeading(true); }

void LocationManagerDelegate::StopUpdatingHeading() { Platform::HostLocationManager::SetUpdatingHeading(false); }

bool LocationManagerDelegate::GetManagerLocation(float& latitude, float& longitude, float& altitude) const
{
    double values[3];
    if (!Platform::HostLocationManager::GetLocation(values[0], values[1], values[2]))
        return false;
    latitude = static_cast<float>(values[0]);
    longitude = static_cast<float>(values[1]);
    altitude = static_cast<float>(values[2]);
    return true;
}

void LocationManagerDelegate::OnHeadingUpdate(double magneticHeading, double trueHeading)
{
    m_lastKnownMagneticHeading = static_cast<float>(magneticHeading);
    m_lastKnownTrueHeading = static_cast<float>(trueHeading);
}

} // namespace EngineCore
} // namespace Orrery
