#include "VIDDevice.h"

namespace Orrery {
namespace EngineCore {

VIDDevice::~VIDDevice() { StopCapture(); }

namespace {
VIDDevice::UserCallRecorder s_userCallRecorder = nullptr;
void* s_userCallRecorderData = nullptr;
} // namespace

void VIDDevice::StopCapture() { m_captureRunning = false; }

void VIDDevice::SetUserCallRecorder(UserCallRecorder recorder, void* data)
{
    s_userCallRecorder = recorder;
    s_userCallRecorderData = data;
}

bool VIDDevice::AddUser()
{
    // Without a camera back-end nothing can start capturing.
    const bool started = s_userCallRecorder ? s_userCallRecorder(true, s_userCallRecorderData) : false;
    if (started)
    {
        m_captureRunning = true;
        ++m_userCount;
    }
    return started;
}

void VIDDevice::RemoveUser()
{
    if (s_userCallRecorder)
        s_userCallRecorder(false, s_userCallRecorderData);
    if (m_userCount == 0)
        return;
    if (--m_userCount == 0)
        StopCapture();
}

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
