#include "VIDPlatform.h"

#include "../Process/HostRunLoop.h"
#include "../Process/HostSystemLog.h"
#include "HostV4L2Capture.h"
#include "HostVideoIO.h"

#include "EngineCore/LowLevel/Video/VIDPlatform.h"

#include <cstring>
#include <memory>

namespace Orrery {
namespace Platform {

// Named, not anonymous: unity builds put host files into one.
namespace CameraSession {
struct Camera
{
    std::string name;
    // The machine's camera's video node; empty for a synthetic camera.
    std::string path;
    // 0 x 0: frames of the preset's size.
    uint16_t frameWidth = 0;
    uint16_t frameHeight = 0;
};

struct CaptureState
{
    bool installed = false;
    std::vector<Camera> installedCameras;
    VIDPlatformCamera::StartRequest lastStart;
    // The machine's cameras as last listed, so that an index the engine
    // read from its list names the same camera at the start.
    bool machineListed = false;
    std::vector<Camera> machineCameras;
    // The running session: its receiver, camera (and its capture when it is
    // the machine's), preset and frame timer.
    std::unique_ptr<HostCaptureReceiver> receiver;
    std::unique_ptr<HostV4L2Capture> capture;
    Camera camera;
    HostCapturePreset preset = {0, 0};
    uint32_t timer = 0;
    std::vector<uint8_t> pattern;
};

CaptureState& State()
{
    static CaptureState state;
    return state;
}

// The synthetic cameras, then the machine's (asked again when relist is set
// or they were never asked).
std::vector<Camera> ListCameras(bool relist)
{
    std::vector<Camera> cameras;
    if (!IsHostCaptureSupported())
        return cameras;
    CaptureState& state = State();
    if (relist || !state.machineListed)
    {
        state.machineCameras.clear();
        for (const HostV4L2Capture::Device& device : HostV4L2Capture::List(HostVideoIO::Get()))
        {
            Camera camera;
            camera.name = device.name;
            camera.path = device.path;
            state.machineCameras.push_back(camera);
        }
        state.machineListed = true;
    }
    for (const std::string& name : GetConfiguredCameraNames())
    {
        Camera camera;
        camera.name = name;
        cameras.push_back(camera);
    }
    cameras.insert(cameras.end(), state.installedCameras.begin(), state.installedCameras.end());
    cameras.insert(cameras.end(), state.machineCameras.begin(), state.machineCameras.end());
    return cameras;
}

uint16_t FrameWidth(const CaptureState& state)
{
    return state.camera.frameWidth ? state.camera.frameWidth : state.preset.width;
}

uint16_t FrameHeight(const CaptureState& state)
{
    return state.camera.frameWidth ? state.camera.frameHeight : state.preset.height;
}

void StopSession();

// A tick of the running capture: the machine's camera's latest frame, or
// the synthetic camera's, with rows padded as cameras pad them (its picture
// never changes within a session: it is drawn on the first tick). A camera
// that fails or goes away ends the session, as a stop would: the engine
// then sees no frame.
void OnFrameTick(void*)
{
    CaptureState& state = State();
    if (!state.receiver)
        return;
    if (state.capture)
    {
        if (state.capture->Poll(*state.receiver) == HostV4L2Capture::kPollFailed)
        {
            HostSystemLog::WarnF("Camera '%s' stopped: %s", state.camera.name.c_str(),
                                 state.capture->GetError().c_str());
            StopSession();
        }
        return;
    }
    const uint32_t width = FrameWidth(state), height = FrameHeight(state), bytesPerRow = width * 4 + 64;
    if (state.pattern.empty())
        FillHostCameraPattern(state.pattern, width, height, bytesPerRow);
    state.receiver->OnFrame({state.pattern.data(), width, height, bytesPerRow, kHostPixelFormatBGRA});
}

void StopSession()
{
    CaptureState& state = State();
    if (state.timer)
        HostRunLoop::GetMain()->RemoveTimer(state.timer);
    state.timer = 0;
    state.capture.reset();
    state.receiver.reset();
    state.camera = Camera();
    state.preset = {0, 0};
    state.pattern.clear();
}
} // namespace CameraSession

void VIDPlatformCamera::Install(const std::vector<std::string>& names, uint16_t frameWidth, uint16_t frameHeight)
{
    Uninstall();
    CameraSession::CaptureState& state = CameraSession::State();
    state.installed = true;
    for (const std::string& name : names)
    {
        CameraSession::Camera camera;
        camera.name = name;
        camera.frameWidth = frameWidth;
        camera.frameHeight = frameHeight;
        state.installedCameras.push_back(camera);
    }
}

void VIDPlatformCamera::Uninstall()
{
    CameraSession::StopSession();
    CameraSession::State() = CameraSession::CaptureState();
}

bool VIDPlatformCamera::IsInstalled() { return CameraSession::State().installed; }

bool VIDPlatformCamera::IsCapturing() { return CameraSession::State().receiver != nullptr; }

VIDPlatformCamera::StartRequest VIDPlatformCamera::GetLastStart() { return CameraSession::State().lastStart; }

HostCapturePreset VIDPlatformCamera::GetPreset() { return CameraSession::State().preset; }

uint32_t VIDPlatformCamera::GetFrameTimer() { return CameraSession::State().timer; }

bool VIDPlatformCamera::DeliverFrame(const uint8_t* bgra)
{
    const CameraSession::CaptureState& state = CameraSession::State();
    const uint32_t width = CameraSession::FrameWidth(state), height = CameraSession::FrameHeight(state);
    return DeliverFrame({bgra, width, height, width * 4, kHostPixelFormatBGRA});
}

bool VIDPlatformCamera::DeliverFrame(const HostCameraFrame& frame)
{
    CameraSession::CaptureState& state = CameraSession::State();
    if (!state.receiver)
        return false;
    state.receiver->OnFrame(frame);
    return true;
}

} // namespace Platform

namespace EngineCore {

bool VIDPlatformIsCameraSupported() { return Platform::IsHostCaptureSupported(); }

void VIDPlatformFillDeviceList(VIDDevice::DeviceList& list)
{
    std::memset(&list, 0, sizeof(list));
    for (const Platform::CameraSession::Camera& camera : Platform::CameraSession::ListCameras(true))
        if (!VIDDevice::AppendDeviceName(list, camera.name.c_str()))
            break;
}

bool VIDPlatformStartCapture(Mutex& captureMutex, uint8_t device, uint16_t width, uint16_t height, uint8_t rate)
{
    Platform::CameraSession::CaptureState& state = Platform::CameraSession::State();
    state.lastStart = {device, width, height, rate};
    const std::vector<Platform::CameraSession::Camera> cameras = Platform::CameraSession::ListCameras(false);
    if (device >= cameras.size())
        return false;
    Platform::CameraSession::StopSession();
    const Platform::CameraSession::Camera& camera = cameras[device];
    const Platform::HostCapturePreset preset =
        Platform::ChooseCapturePreset(width, height, Platform::GetHostSystemMajorVersion());
    if (!camera.path.empty())
    {
        std::unique_ptr<Platform::HostV4L2Capture> capture(
            new Platform::HostV4L2Capture(Platform::HostVideoIO::Get()));
        if (!capture->Start(camera.path, preset.width, preset.height, rate))
        {
            Platform::HostSystemLog::WarnF("Camera '%s' could not be started: %s", camera.name.c_str(),
                                           capture->GetError().c_str());
            return false;
        }
        state.capture = std::move(capture);
    }
    state.camera = camera;
    state.preset = preset;
    state.receiver.reset(new Platform::HostCaptureReceiver(&captureMutex));
    state.timer = Platform::HostRunLoop::GetMain()->AddTimer(1.0 / (rate ? rate : 1),
                                                             &Platform::CameraSession::OnFrameTick, nullptr);
    return true;
}

void VIDPlatformStopCapture() { Platform::CameraSession::StopSession(); }

bool VIDPlatformGetCaptureSize(uint16_t& width, uint16_t& height)
{
    const Platform::HostCaptureReceiver* receiver = Platform::CameraSession::State().receiver.get();
    // The frame is turned: the camera's height is its width.
    width = receiver ? receiver->GetFrameHeight() : 0;
    height = receiver ? receiver->GetFrameWidth() : 0;
    if (width == 0 || height == 0)
        width = height = 0;
    return width != 0;
}

bool VIDPlatformCopyFrame(uint8_t* buffer, uint32_t capacity)
{
    const Platform::HostCaptureReceiver* receiver = Platform::CameraSession::State().receiver.get();
    return receiver && receiver->CopyCurrentFrame(buffer, capacity) > 0;
}

} // namespace EngineCore
} // namespace Orrery
