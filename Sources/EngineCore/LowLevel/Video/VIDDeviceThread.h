// The state the camera shares with the platform capture: the latest BGRA
// frame under its mutex and the flip flag. Video layer; embedded in the
// VIDDevice. Its body only idles; the engine never starts it. The platform
// capture stores frames from its own thread or the main loop; the device
// copies them on the main thread.
#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Mutex.h"
#include "EngineCore/LowLevel/Core/Thread.h"

#include <atomic>
#include <cstdint>

namespace Orrery {
namespace EngineCore {

class VIDDeviceThread : public Thread
{
public:
    VIDDeviceThread();

    // Replaces the latest frame by width x height BGRA pixels.
    bool StoreFrame(const uint8_t* bgra, uint16_t width, uint16_t height);
    // The latest frame into buffer, mirrored left to right when flip; false
    // without a frame or when it would not fit in capacity bytes.
    bool CopyFrame(uint8_t* buffer, uint32_t capacity, bool flip);
    void ClearFrame();

    void SetFlip(bool flip) { m_flip.store(flip, std::memory_order_release); }
    bool GetFlip() const { return m_flip.load(std::memory_order_acquire); }

protected:
    int Run() override;

private:
    Mutex m_frameMutex;
    Buffer m_frame;
    uint16_t m_frameWidth = 0;
    uint16_t m_frameHeight = 0;
    std::atomic<bool> m_flip{true};
};

} // namespace EngineCore
} // namespace Orrery
