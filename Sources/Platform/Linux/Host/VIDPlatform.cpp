#include "VIDPlatform.h"

#include "EngineCore/LowLevel/Video/VIDDeviceThread.h"
#include "EngineCore/LowLevel/Video/VIDPlatform.h"

#include <cstring>

namespace Orrery {
namespace Platform {

namespace {
struct Camera
{
    bool installed = false;
    std::vector<std::string> names;
    uint16_t frameWidth = 0;
    uint16_t frameHeight = 0;
    EngineCore::VIDDeviceThread* capture = nullptr;
    VIDPlatformCamera::StartRequest lastStart;
};

Camera& TheCamera()
{
    static Camera camera;
    return camera;
}
} // namespace

void VIDPlatformCamera::Install(const std::vector<std::string>& names, uint16_t frameWidth, uint16_t frameHeight)
{
    Camera& camera = TheCamera();
    camera = Camera();
    camera.installed = true;
    camera.names = names;
    camera.frameWidth = frameWidth;
    camera.frameHeight = frameHeight;
}

void VIDPlatformCamera::Uninstall() { TheCamera() = Camera(); }

bool VIDPlatformCamera::IsInstalled() { return TheCamera().installed; }

bool VIDPlatformCamera::IsCapturing() { return TheCamera().capture != nullptr; }

VIDPlatformCamera::StartRequest VIDPlatformCamera::GetLastStart() { return TheCamera().lastStart; }

bool VIDPlatformCamera::DeliverFrame(const uint8_t* bgra)
{
    Camera& camera = TheCamera();
    return camera.capture && camera.capture->StoreFrame(bgra, camera.frameWidth, camera.frameHeight);
}

} // namespace Platform

namespace EngineCore {

// The camera interface exists here; whether a camera does is the list's
// business.
bool VIDPlatformIsCameraSupported() { return true; }

void VIDPlatformFillDeviceList(VIDDevice::DeviceList& list)
{
    const Platform::Camera& camera = Platform::TheCamera();
    std::memset(&list, 0, sizeof(list));
    for (const std::string& name : camera.names)
    {
        // A name that would not come back whole is left out.
        if (list.count == VIDDevice::kMaxDeviceCount || name.size() >= VIDDevice::kDeviceNameSize)
            continue;
        std::memcpy(list.names[list.count++], name.c_str(), name.size() + 1);
    }
}

bool VIDPlatformStartCapture(VIDDeviceThread& thread, uint8_t device, uint16_t width, uint16_t height, uint8_t rate)
{
    Platform::Camera& camera = Platform::TheCamera();
    camera.lastStart = {device, width, height, rate};
    if (!camera.installed || device >= camera.names.size() || camera.frameWidth == 0 || camera.frameHeight == 0)
        return false;
    camera.capture = &thread;
    return true;
}

void VIDPlatformStopCapture() { Platform::TheCamera().capture = nullptr; }

bool VIDPlatformGetCaptureSize(uint16_t& width, uint16_t& height)
{
    const Platform::Camera& camera = Platform::TheCamera();
    width = camera.capture ? camera.frameWidth : 0;
    height = camera.capture ? camera.frameHeight : 0;
    return camera.capture != nullptr;
}

bool VIDPlatformCopyFrame(uint8_t* buffer, uint32_t capacity, bool flip)
{
    Platform::Camera& camera = Platform::TheCamera();
    return camera.capture && camera.capture->CopyFrame(buffer, capacity, flip);
}

} // namespace EngineCore
} // namespace Orrery
