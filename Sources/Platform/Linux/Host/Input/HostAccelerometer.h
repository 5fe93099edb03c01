// The shared accelerometer on Linux. A desktop has none, so readings come
// only from Inject (tests); the update interval and the delegate are kept as
// the device's would be. One instance per process, never destroyed; main
// thread only.
#pragma once

namespace Orrery {
namespace Platform {

class HostAccelerometer
{
public:
    // Acceleration in g along the device's axes.
    typedef void (*Delegate)(double x, double y, double z, void* userData);

    static HostAccelerometer* GetShared();

    void SetUpdateInterval(double seconds);
    double GetUpdateInterval() const { return m_updateInterval; }
    // Null stops the readings.
    void SetDelegate(Delegate delegate, void* userData);

    // One reading handed to the delegate, as the device's would be.
    void Inject(double x, double y, double z);

private:
    HostAccelerometer() = default;

    double m_updateInterval = 0.0;
    Delegate m_delegate = nullptr;
    void* m_userData = nullptr;
};

} // namespace Platform
} // namespace Orrery
