// The device's vibrator on Linux. A desktop has none, so a vibration the
// input device plays is logged and recorded (HostCallRecord) as the other
// device-only services' calls are. The shell installs it as the input
// device's vibrate function at start. Process-wide, main thread only.
#pragma once

namespace Orrery {
namespace Platform {

class HostVibrator
{
public:
    // Makes Vibrate the input device's vibrate function.
    static void Install();
    // Leaves the input device without a vibrate function.
    static void Uninstall();
    // What the device's vibration system sound does here: one message
    // (category 0) and the record line "Vibrator.Vibrate()".
    static void Vibrate();
};

} // namespace Platform
} // namespace Orrery
