// The state the camera shares with the platform capture: the frame mutex
// the platform keeps its latest frame under, and the flip flag. Video layer;
// embedded in the VIDDevice. Its body only idles; the engine never starts
// it.
#pragma once

#include "EngineCore/LowLevel/Core/Mutex.h"
#include "EngineCore/LowLevel/Core/Thread.h"

#include <atomic>

namespace Orrery {
namespace EngineCore {

class VIDDeviceThread : public Thread
{
public:
    VIDDeviceThread();

    // Held while the platform writes or copies the latest frame.
    Mutex& GetFrameMutex() { return m_frameMutex; }

    void SetFlip(bool flip) { m_flip.store(flip, std::memory_order_release); }
    bool GetFlip() const { return m_flip.load(std::memory_order_acquire); }

protected:
    int Run() override;

private:
    Mutex m_frameMutex;
    std::atomic<bool> m_flip{true};
};

} // namespace EngineCore
} // namespace Orrery
