// The camera capture on Linux. A desktop offers no camera to the engine
// here: without more the device list is empty and no capture starts. Tests
// install a camera of their own (device names and the size its frames
// really have, which need not be the size asked for) and deliver BGRA
// frames to a running capture, as the platform's capture delegate would on
// the main loop. Process-wide, main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Orrery {
namespace Platform {

class VIDPlatformCamera
{
public:
    struct StartRequest
    {
        uint8_t device = 0;
        uint16_t width = 0;
        uint16_t height = 0;
        uint8_t rate = 0;
    };

    // Before the Kernel starts: its video device reads the list once.
    static void Install(const std::vector<std::string>& names, uint16_t frameWidth, uint16_t frameHeight);
    // Stops a running capture and leaves the machine without a camera.
    static void Uninstall();
    static bool IsInstalled();
    static bool IsCapturing();
    // The arguments of the last capture start.
    static StartRequest GetLastStart();
    // One frame of frameWidth x frameHeight BGRA pixels into the running
    // capture; false when none runs.
    static bool DeliverFrame(const uint8_t* bgra);
};

} // namespace Platform
} // namespace Orrery
