#include "VIDDevice.h"

namespace Orrery {
namespace EngineCore {

VIDDevice::~VIDDevice() { StopCapture(); }

void VIDDevice::StopCapture() { m_captureRunning = false; }

void VIDDevice::SetCaptureSettings(uint32_t rate, uint16_t width, uint16_t height)
{
    m_captureRate = rate;
    m_captureWidth = width;
    m_captureHeight = height;
}

void VIDDevice::Reset()
{
    StopCapture();
    SetCaptureSettings(15, 320, 240);
}

} // namespace EngineCore
} // namespace Orrery
