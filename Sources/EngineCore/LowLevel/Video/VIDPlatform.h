// The platform camera capture the VIDDevice stands on. Declared by the
// engine, defined by the host (Platform/Linux/Host/VIDPlatform.cpp). Main
// thread only, except that a capture may store frames into the thread it
// was started with from its own thread.
#pragma once

#include "EngineCore/LowLevel/Video/VIDDevice.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class VIDDeviceThread;

bool VIDPlatformIsCameraSupported();
// The count and the names of the capture devices.
void VIDPlatformFillDeviceList(VIDDevice::DeviceList& list);
// Starts the device's capture; frames then arrive in the thread's frame.
bool VIDPlatformStartCapture(VIDDeviceThread& thread, uint8_t device, uint16_t width, uint16_t height, uint8_t rate);
void VIDPlatformStopCapture();
// The size the running capture delivers, which may differ from the request.
bool VIDPlatformGetCaptureSize(uint16_t& width, uint16_t& height);
// The latest frame, BGRA, mirrored when flip; false without one that fits.
bool VIDPlatformCopyFrame(uint8_t* buffer, uint32_t capacity, bool flip);

} // namespace EngineCore
} // namespace Orrery
