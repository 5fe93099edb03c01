/*
 * Runs at most one camera session for the engine, kept in a single process-wide state that both
 * the test interface and the engine's functions work on. A start picks a camera by its index in
 * the device list, chooses a preset, creates a receiver and adds a main-loop timer that feeds it a
 * synthetic picture. Tests can push frames of their own into the same receiver, from which the
 * engine then reads the size and the pixels. A non-null receiver is what marks a session as
 * running, and stopping clears the session but keeps the installed cameras.
 */
#include "VIDPlatform.h"

#include "HostRunLoop.h"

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
    // 0 x 0: frames of the preset's size.
    uint16_t frameWidth = 0;
    uint16_t frameHeight = 0;
};

struct CaptureState
{
    bool installed = false;
    std::vector<Camera> installedCameras;
    VIDPlatformCamera::StartRequest lastStart;
    // The running session: its receiver, camera, preset and frame timer.
    std::unique_ptr<HostCaptureReceiver> receiver;
    Camera camera;
    HostCapturePreset preset = {0, 0};
    uint32_t timer = 0;
    std::vector<uint8_t> pattern;
};

// Built on first use, so callers do not depend on the order in which statics are initialised.
CaptureState& State()
{
    static CaptureState state;
    return state;
}

// Configured cameras come first, then installed ones. A device number is an index into this order,
// so the list shown to the engine and the lookup at a start must both come from here. Without
// capture support even installed cameras are left out.
std::vector<Camera> ListCameras()
{
    std::vector<Camera> cameras;
    if (!IsHostCaptureSupported())
        return cameras;
    for (const std::string& name : GetConfiguredCameraNames())
    {
        Camera camera;
        camera.name = name;
        cameras.push_back(camera);
    }
    const CaptureState& state = State();
    cameras.insert(cameras.end(), state.installedCameras.begin(), state.installedCameras.end());
    return cameras;
}

uint16_t FrameWidth(const CaptureState& state)
{
    return state.camera.frameWidth ? state.camera.frameWidth : state.preset.width;
}

// Tests the width, not the height, so that both dimensions come from the same source: the camera's
// own size or the preset's.
uint16_t FrameHeight(const CaptureState& state)
{
    return state.camera.frameWidth ? state.camera.frameHeight : state.preset.height;
}

// The synthetic camera's frame, with rows padded as cameras pad them. The
// picture never changes within a session: it is drawn on the first tick.
void DeliverPattern(void*)
{
    CaptureState& state = State();
    if (!state.receiver)
        return;
    // A row 640 pixels wide takes 640 * 4 + 64 = 2624 bytes, so a reader has to step by
    // bytesPerRow and not by the width.
    const uint32_t width = FrameWidth(state), height = FrameHeight(state), bytesPerRow = width * 4 + 64;
    if (state.pattern.empty())
        FillHostCameraPattern(state.pattern, width, height, bytesPerRow);
    state.receiver->OnFrame({state.pattern.data(), width, height, bytesPerRow, kHostPixelFormatBGRA});
}

void StopSession()
{
    CaptureState& state = State();
    // A timer number of 0 means that none was added.
    if (state.timer)
        HostRunLoop::GetMain()->RemoveTimer(state.timer);
    state.timer = 0;
    state.receiver.reset();
    state.camera = Camera();
    state.preset = {0, 0};
    // The pattern is drawn only when empty: left filled, it would reach a next session of another
    // size with the old dimensions.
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
    // The timer has to go first: overwriting the state loses its number, and it would keep firing
    // on the run loop.
    CameraSession::StopSession();
    CameraSession::State() = CameraSession::CaptureState();
}

bool VIDPlatformCamera::IsInstalled() { return CameraSession::State().installed; }

bool VIDPlatformCamera::IsCapturing() { return CameraSession::State().receiver != nullptr; }

VIDPlatformCamera::StartRequest VIDPlatformCamera::GetLastStart() { return CameraSession::State().lastStart; }

HostCapturePreset VIDPlatformCamera::GetPreset() { return CameraSession::State().preset; }

uint32_t VIDPlatformCamera::GetFrameTimer() { return CameraSession::State().timer; }

// Rows must be packed without padding, 2560 bytes for 640 pixels. With no session the overload
// returns false before the pixels are used.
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
    // Ends at the first name that is refused instead of skipping it, so the positions in the list
    // still match the indices a start uses.
    for (const Platform::CameraSession::Camera& camera : Platform::CameraSession::ListCameras())
        if (!VIDDevice::AppendDeviceName(list, camera.name.c_str()))
            break;
}

bool VIDPlatformStartCapture(Mutex& captureMutex, uint8_t device, uint16_t width, uint16_t height, uint8_t rate)
{
    Platform::CameraSession::CaptureState& state = Platform::CameraSession::State();
    // Recorded before the device is checked, so a refused start shows up in GetLastStart too.
    state.lastStart = {device, width, height, rate};
    const std::vector<Platform::CameraSession::Camera> cameras = Platform::CameraSession::ListCameras();
    // A bad index returns before the stop below, so a running session carries on.
    if (device >= cameras.size())
        return false;
    // Must precede the assignments, since it clears the camera and the preset.
    Platform::CameraSession::StopSession();
    state.camera = cameras[device];
    state.preset = Platform::ChooseCapturePreset(width, height, Platform::GetHostSystemMajorVersion());
    state.receiver.reset(new Platform::HostCaptureReceiver(&captureMutex));
    // A rate of 25 gives an interval of 0.04; a rate of 0 counts as 1, which avoids a division by
    // zero.
    state.timer = Platform::HostRunLoop::GetMain()->AddTimer(1.0 / (rate ? rate : 1),
                                                             &Platform::CameraSession::DeliverPattern, nullptr);
    return true;
}

void VIDPlatformStopCapture() { Platform::CameraSession::StopSession(); }

bool VIDPlatformGetCaptureSize(uint16_t& width, uint16_t& height)
{
    const Platform::HostCaptureReceiver* receiver = Platform::CameraSession::State().receiver.get();
    // The frame is turned: the camera's height is its width.
    width = receiver ? receiver->GetFrameHeight() : 0;
    height = receiver ? receiver->GetFrameWidth() : 0;
    // A size with one side zero is reported as 0 x 0 and false, never half filled.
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
