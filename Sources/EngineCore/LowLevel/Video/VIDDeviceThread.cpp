#include "VIDDeviceThread.h"

#include <unistd.h>

#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
const useconds_t kIdleStep = 100000;
} // namespace

VIDDeviceThread::VIDDeviceThread() { SetName("VIDDeviceThread"); }

int VIDDeviceThread::Run()
{
    while (!IsStopRequested())
    {
        usleep(kIdleStep);
        CheckPause();
    }
    return 0;
}

bool VIDDeviceThread::StoreFrame(const uint8_t* bgra, uint16_t width, uint16_t height)
{
    const uint32_t size = static_cast<uint32_t>(width) * height * 4;
    if (!bgra || size == 0)
        return false;
    MutexLock lock(m_frameMutex);
    if (!m_frame.Reserve(size) || !m_frame.SetSize(size))
        return false;
    std::memcpy(m_frame.GetData(), bgra, size);
    m_frameWidth = width;
    m_frameHeight = height;
    return true;
}

bool VIDDeviceThread::CopyFrame(uint8_t* buffer, uint32_t capacity, bool flip)
{
    MutexLock lock(m_frameMutex);
    const uint32_t size = static_cast<uint32_t>(m_frameWidth) * m_frameHeight * 4;
    if (!buffer || size == 0 || size > capacity || m_frame.GetSize() < size)
        return false;
    if (!flip)
    {
        std::memcpy(buffer, m_frame.GetData(), size);
        return true;
    }
    const uint8_t* source = m_frame.GetData();
    for (uint32_t y = 0; y < m_frameHeight; ++y)
    {
        const uint8_t* row = source + static_cast<size_t>(y) * m_frameWidth * 4;
        uint8_t* out = buffer + static_cast<size_t>(y) * m_frameWidth * 4;
        for (uint32_t x = 0; x < m_frameWidth; ++x)
            std::memcpy(out + x * 4, row + (m_frameWidth - 1 - x) * 4, 4);
    }
    return true;
}

void VIDDeviceThread::ClearFrame()
{
    MutexLock lock(m_frameMutex);
    m_frame.SetSize(0);
    m_frameWidth = 0;
    m_frameHeight = 0;
}

} // namespace EngineCore
} // namespace Orrery
