// The platform camera capture the VIDDevice stands on. Declared by the
// engine, defined by the host (Platform/Linux/Host/Media/VIDPlatform.cpp). Frames
// arrive on the main loop turned a quarter (a camera's width becomes the
// frame's height) in RGBA. Main thread only.
#pragma once

#include "EngineCore/LowLevel/Video/VIDDevice.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class Mutex;

bool VIDPlatformIsCameraSupported();
// Clears the whole list, then names the cameras when capture is supported.
void VIDPlatformFillDeviceList(VIDDevice::DeviceList& list);
// Starts the device's capture with the preset the size gets; frames are
// then kept under the capture mutex. False for a device past the list.
bool VIDPlatformStartCapture(Mutex& captureMutex, uint8_t device, uint16_t width, uint16_t height, uint8_t rate);
void VIDPlatformStopCapture();
// The turned frame's size; 0, 0 and false before the first frame.
bool VIDPlatformGetCaptureSize(uint16_t& width, uint16_t& height);
// The latest frame, at most capacity bytes of it, under the capture mutex;
// false without a frame.
bool VIDPlatformCopyFrame(uint8_t* buffer, uint32_t capacity);

} // namespace EngineCore
} // namespace Orrery
