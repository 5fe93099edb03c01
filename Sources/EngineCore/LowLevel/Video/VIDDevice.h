// The camera front: the capture devices, the requested capture settings and
// the delivery of camera frames into a texture (for HUD camera views) and,
// at the capture rate, into a pixel map a script chose. Video layer; owned
// by the Kernel, created at its initialisation; the Kernel stops a running
// capture before it deletes it at shutdown. The platform capture behind it
// is the VIDPlatform functions. Main thread only.
#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Video/VIDDeviceThread.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class GFXPixelMap;
class GFXTexture;

class VIDDevice
{
public:
    enum : uint32_t
    {
        kMaxDeviceCount = 32,
        kDeviceNameSize = 64
    };
    // What the platform fills in: a count, then a 2048-byte name area of
    // fixed slots, each a NUL-terminated name of at most 63 bytes, so that
    // a long name never runs into the next one.
    struct DeviceList
    {
        uint8_t count;
        char names[kMaxDeviceCount][kDeviceNameSize];
    };
    // Cuts the name to fit a slot (at a UTF-8 character boundary) and
    // appends it; false when the list is full.
    static bool AppendDeviceName(DeviceList& list, const char* name);

    // Asks the platform for its devices when it supports cameras.
    VIDDevice();
    // Stops a running capture first.
    ~VIDDevice();
    VIDDevice(const VIDDevice&) = delete;
    VIDDevice& operator=(const VIDDevice&) = delete;

    const DeviceList& GetCaptureDeviceList() const { return m_deviceList; }
    uint32_t GetCaptureDeviceCount() const { return m_deviceList.count; }
    // Null past the count.
    const char* GetCaptureDeviceNameAt(uint32_t index) const;

    // Settings for the next capture start. The device cannot change while
    // capturing; a rate of 0 is kept as 1.
    void SetActiveCaptureDevice(uint8_t index);
    uint8_t GetActiveCaptureDevice() const { return m_activeDevice; }
    void SetCaptureWidth(uint16_t width) { m_captureWidth = width; }
    void SetCaptureHeight(uint16_t height) { m_captureHeight = height; }
    void SetCaptureRate(uint8_t rate) { m_captureRate = rate ? rate : 1; }
    uint16_t GetCaptureWidth() const { return m_captureWidth; }
    uint16_t GetCaptureHeight() const { return m_captureHeight; }
    uint8_t GetCaptureRate() const { return m_captureRate; }
    // Mirrors frames as they are copied.
    void SetCaptureHorizontalFlip(bool flip) { m_thread.SetFlip(flip); }
    bool GetCaptureHorizontalFlip() const { return m_thread.GetFlip(); }

    bool IsCaptureRunning() const { return m_capturing; }
    // Starts the platform capture when not running; true while capturing.
    bool StartCapture();
    // Ends the capture with its texture users and pixel-map target.
    void StopCapture();
    // The size of the frames the platform delivers while capturing (a
    // camera's image turned a quarter: its height is their width); else 0,
    // 0 and false, as before the first frame.
    bool GetCaptureSize(uint16_t& width, uint16_t& height) const;
    // The latest frame, RGBA, mirrored left to right when the flip is on; at
    // most capacity bytes of it are written. False while not capturing or
    // without a frame.
    bool CopyFrame(uint8_t* buffer, uint32_t capacity);
    // Held while the platform writes or copies the latest frame.
    Mutex& GetCaptureMutex() { return m_thread.GetFrameMutex(); }

    // Frames go into the pixel map at the capture rate (starting the
    // capture when needed); it replaces an earlier target.
    bool StartCaptureToPixelMap(GFXPixelMap* pixelMap);
    // Drops the target; the capture ends unless texture users remain.
    void StopCaptureToPixelMap();
    GFXPixelMap* GetTargetPixelMap() const { return m_targetPixelMap; }

    // A camera view counts as a user of the capture texture; the capture
    // runs while any user or a pixel-map target does. False, counting
    // nothing, when the capture cannot start.
    bool AddTextureUser();
    void RemoveTextureUser();
    uint32_t GetTextureUserCount() const { return m_textureUsers; }
    // The seam for tests: called with true for AddTextureUser (its answer is
    // AddTextureUser's) and false for RemoveTextureUser. Null restores the
    // device's own.
    typedef bool (*TextureUserCallRecorder)(bool add, void* data);
    static void SetTextureUserCallRecorder(TextureUserCallRecorder recorder, void* data);

    // The texture camera views draw, holding the latest frame at its bottom
    // left; its sides are powers of two larger than the frame's. Null while
    // not capturing, without users or before the frame size is known.
    GFXTexture* GetCaptureTexture();

    // The frame step: the latest frame into the target pixel map once
    // 1 / rate seconds have passed since the last one. False when the
    // device is not initialised.
    bool Update();
    // Ends the pixel-map capture and restores 15 frames per second at 320 x
    // 240 from device 0.
    void Reset();
    bool Shutdown();

    // Test seam for the frame step's clock: seconds on a monotonic scale.
    // Null restores the wall clock.
    typedef double (*FrameClock)(void* data);
    static void SetFrameClock(FrameClock clock, void* data);

private:
    void ReleaseCaptureTexture();
    void ReleaseTarget();
    void RestartFrameClock();
    double SecondsSinceFrame();

    DeviceList m_deviceList;
    bool m_initialised = false;
    bool m_capturing = false;
    VIDDeviceThread m_thread;
    uint32_t m_textureUsers = 0;
    Buffer m_textureBuffer;
    GFXTexture* m_captureTexture = nullptr;
    Buffer m_pixelMapBuffer;
    GFXPixelMap* m_targetPixelMap = nullptr;
    Timer m_frameTimer;
    double m_frameStart = 0.0;
    uint16_t m_captureWidth = 320;
    uint16_t m_captureHeight = 240;
    uint8_t m_captureRate = 15;
    uint8_t m_activeDevice = 0;
};

} // namespace EngineCore
} // namespace Orrery
