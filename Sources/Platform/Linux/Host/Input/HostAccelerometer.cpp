/*
 * Keeps one delegate with its user data and calls it directly from Inject, before Inject returns;
 * the two setters also write a line to the call record, which Inject does not.
 */
#include "HostAccelerometer.h"

#include "../Process/HostCallRecord.h"

namespace Orrery {
namespace Platform {

HostAccelerometer* HostAccelerometer::GetShared()
{
    static HostAccelerometer s_shared;
    return &s_shared;
}

void HostAccelerometer::SetUpdateInterval(double seconds)
{
    m_updateInterval = seconds;
    HostCallRecord::AddF("Accelerometer.SetUpdateInterval(%g)", seconds);
}

void HostAccelerometer::SetDelegate(Delegate delegate, void* userData)
{
    m_delegate = delegate;
    m_userData = userData;
    HostCallRecord::Add(delegate ? "Accelerometer.SetDelegate(delegate)" : "Accelerometer.SetDelegate(null)");
}

void HostAccelerometer::Inject(double x, double y, double z)
{
    // With no delegate set the reading is dropped, not kept for a later one.
    if (m_delegate)
        m_delegate(x, y, z, m_userData);
}

} // namespace Platform
} // namespace Orrery
