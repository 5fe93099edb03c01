// The camera front: the capture devices, the requested capture settings and
// the delivery of camera frames into textures and pixel maps. Video layer;
// owned by the Kernel, created at its initialisation; the Kernel stops a
// running capture before it deletes it at shutdown.
#pragma once

namespace Orrery {
namespace EngineCore {

class VIDDevice
{
public:
    VIDDevice() = default;
    // Stops a running capture first.
    ~VIDDevice();
    VIDDevice(const VIDDevice&) = delete;
    VIDDevice& operator=(const VIDDevice&) = delete;

    bool IsCaptureRunning() const { return m_captureRunning; }
    void StopCapture();

private:
    bool m_captureRunning = false;
};

} // namespace EngineCore
} // namespace Orrery
