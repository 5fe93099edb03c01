/*
 * Feeds location and compass readings to the engine through a single manager state that the host's
 * entry points and the engine's delegate share. The feed calls only queue a reading and start a
 * zero-delay timer. On the run loop's turn the batch is handed out: headings are pushed into the
 * delegate, locations are kept here until the delegate asks for them. A reading counts only if its
 * kind is being updated at delivery, and only while a delegate is attached. The state has no lock,
 * so calls belong on the main run loop's thread.
 */
#include "HostLocationManager.h"

#include "HostCallRecord.h"
#include "HostRunLoop.h"
#include "HostShellConfig.h"

#include "EngineCore/Kernel/LocationManagerDelegate.h"

#include <vector>

namespace Orrery {
namespace Platform {

// Named, not anonymous: unity builds put the host's files into one.
namespace LocationManagerState {
struct Reading
{
    bool heading;
    // A heading uses the first two values (magnetic, true) and leaves the third at 0; a location
    // uses all three.
    double values[3];
};

struct State
{
    bool servicesEnabled = false;
    bool headingAvailable = false;
    EngineCore::LocationManagerDelegate* delegate = nullptr;
    bool updatingLocation = false;
    bool updatingHeading = false;
    bool hasLocation = false;
    double location[3] = {0.0, 0.0, 0.0};
    std::vector<Reading> pending;
    // 0 means that no delivery is scheduled; Queue relies on this to start one timer per batch.
    uint32_t deliveryTimer = 0;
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
    // Cleared before the readings go out, so that one queued during the delivery starts a timer of
    // its own.
    state.deliveryTimer = 0;
    std::vector<Reading> readings;
    // Swapping empties the queue first; the loop then walks a list that no new reading can grow.
    readings.swap(state.pending);
    for (const Reading& reading : readings)
    {
        if (!state.delegate)
            continue;
        // Judged now, not when the reading was fed: one fed before the start call still arrives if
        // updating is on by this turn, and one fed before a stop is dropped.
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
} // namespace LocationManagerState

using namespace LocationManagerState;

void HostLocationManager::Reset()
{
    State& state = Current();
    // The timer goes before the state is overwritten, since its id would be lost with it. Queued
    // readings are dropped, and both switches and both updating flags go back to off.
    if (state.deliveryTimer)
        HostRunLoop::GetMain()->RemoveTimer(state.deliveryTimer);
    EngineCore::LocationManagerDelegate* delegate = state.delegate;
    state = State();
    state.delegate = delegate; // still owned by its location state
}

void HostLocationManager::SetServicesEnabled(bool enabled) { Current().servicesEnabled = enabled; }

bool HostLocationManager::AreServicesEnabled()
{
    // Either source is enough: switching the flag off here does not turn services off while the
    // shell's configuration has them on.
    return Current().servicesEnabled || HostShellConfig::AreLocationServicesEnabled();
}

void HostLocationManager::SetHeadingAvailable(bool available) { Current().headingAvailable = available; }

bool HostLocationManager::IsHeadingAvailable()
{
    return Current().headingAvailable || HostShellConfig::AreLocationServicesEnabled();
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
    // A new delegate does not see a location delivered to the one before it.
    state.hasLocation = false;
}

void HostLocationManager::Detach(EngineCore::LocationManagerDelegate* delegate)
{
    State& state = Current();
    // A delegate that has already been replaced changes nothing: if B attaches after A, destroying
    // A leaves B attached and its updates running.
    if (state.delegate != delegate)
        return;
    state.delegate = nullptr;
    state.updatingLocation = false;
    state.updatingHeading = false;
    state.hasLocation = false;
}

void HostLocationManager::SetUpdatingLocation(bool on)
{
    Current().updatingLocation = on;
    // The format completes the recorded name, so true gives
    // "LocationManager.startUpdatingLocation()".
    HostCallRecord::AddF("LocationManager.%sUpdatingLocation()", on ? "start" : "stop");
}

void HostLocationManager::SetUpdatingHeading(bool on)
{
    Current().updatingHeading = on;
    HostCallRecord::AddF("LocationManager.%sUpdatingHeading()", on ? "start" : "stop");
}

bool HostLocationManager::GetLocation(double& latitude, double& longitude, double& altitude)
{
    const State& state = Current();
    // False until a location has been delivered, with the outputs left untouched. Stopping updates
    // does not clear the last location; Attach, Detach and Reset do.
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
    // Detached before the delete, so that a delivery still waiting on the run loop finds no
    // delegate instead of a freed one.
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
    // The host keeps doubles and the engine takes floats, hence the local copy; the caller's
    // values change only on success.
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
