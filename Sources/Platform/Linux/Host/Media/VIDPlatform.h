// The camera capture on Linux. The cameras are the synthetic ones, named by
// lumo's --cameras (their frames have the size of the capture preset) and
// installed by tests (frames of a fixed size, which need not be the size
// asked for), followed by the machine's video capture nodes
// (HostV4L2Capture). A running capture takes a frame at the requested rate
// from a timer of the main run loop: the camera's latest, converted to
// BGRA, or the synthetic test pattern; tests also hand frames in
// themselves, as the platform's capture delegate would on the main loop.
// Frames reach the engine turned a quarter and in RGBA (HostCamera.h).
// Process-wide, main thread only.
#pragma once

#include "HostCamera.h"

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

    // Before the Kernel starts: its video device reads the list once. The
    // installed cameras follow the configured ones.
    static void Install(const std::vector<std::string>& names, uint16_t frameWidth, uint16_t frameHeight);
    // Stops a running capture and removes the installed cameras.
    static void Uninstall();
    static bool IsInstalled();
    static bool IsCapturing();
    // The arguments of the last capture start.
    static StartRequest GetLastStart();
    // The preset of the running capture; 0 x 0 while none runs.
    static HostCapturePreset GetPreset();
    // The id of the running capture's frame timer in the main run loop; 0
    // while none runs.
    static uint32_t GetFrameTimer();
    // One frame of the installed size, BGRA with unpadded rows, into the
    // running capture; false when none runs.
    static bool DeliverFrame(const uint8_t* bgra);
    // Any frame into the running capture; false when none runs.
    static bool DeliverFrame(const HostCameraFrame& frame);
};

} // namespace Platform
} // namespace Orrery
