// The camera front: the capture devices, the requested capture settings and
// the delivery of camera frames into textures and pixel maps. Video layer;
// owned by the Kernel, created at its initialisation; the Kernel stops a
// running capture before it deletes it at shutdown.
#pragma once

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class GFXTexture;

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

    // A camera view counts as a user of the capture, which runs while any
    // user does. There is no camera on this platform: AddUser answers false
    // and counts nothing, unless a test's recording double answers in its
    // place.
    bool AddUser();
    // One user less; the last one stops the capture.
    void RemoveUser();
    uint32_t GetUserCount() const { return m_userCount; }
    // The seam for tests: called with true for AddUser (its answer is
    // AddUser's) and false for RemoveUser. Null restores the device's own.
    typedef bool (*UserCallRecorder)(bool add, void* data);
    static void SetUserCallRecorder(UserCallRecorder recorder, void* data);

    // The capture the camera functions ask for: frames per second and size.
    void SetCaptureSettings(uint32_t rate, uint16_t width, uint16_t height);
    uint32_t GetCaptureRate() const { return m_captureRate; }
    uint16_t GetCaptureWidth() const { return m_captureWidth; }
    uint16_t GetCaptureHeight() const { return m_captureHeight; }
    // The frame step: delivers camera frames into their textures at the
    // capture rate. No camera back-end captures on this platform yet, so
    // there is never a frame to deliver.
    void Update() {}
    // The texture camera views draw, brought up to date with the latest
    // frame; null while no frame is captured, which is always so here.
    GFXTexture* GetCaptureTexture() { return nullptr; }
    // The actual frame size while capturing; else 0, 0 and false.
    bool GetCaptureSize(uint16_t& width, uint16_t& height) const
    {
        width = height = 0;
        return false;
    }
    // Stops capture and restores 15 frames per second at 320 x 240.
    void Reset();

private:
    bool m_captureRunning = false;
    uint32_t m_userCount = 0;
    uint32_t m_captureRate = 15;
    uint16_t m_captureWidth = 320;
    uint16_t m_captureHeight = 240;
};

} // namespace EngineCore
} // namespace Orrery
