// Background updater of particle instances ("GFXParticleSystemUpdaterThread"):
// the main thread queues instance steps on the write list while the thread
// works through the read list; the two swap under the mutex. Graphics
// resource layer; owned by the Kernel, created at its initialisation and
// deleted at its shutdown. Its thread starts with the first queued step and
// pauses itself after 10 s without work.
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Mutex.h"
#include "EngineCore/LowLevel/Core/Thread.h"

#include <atomic>
#include <cstdint>

namespace Orrery {
namespace EngineCore {

class GFXParticleContext;
class GFXParticleSystemInstance;

class GFXParticleSystemUpdater : public Thread
{
public:
    struct ParticleSystemInfo
    {
        GFXParticleSystemInstance* instance;
        GFXParticleContext* context;
        float timeStep;
    };
    enum : uint32_t { kInitialListCapacity = 512 };
    // Microseconds without work after which the thread pauses itself.
    enum : uint64_t { kIdlePauseMicroseconds = 10000000 };
    // Monotonic microseconds; tests inject their own.
    typedef uint64_t (*Clock)();

    GFXParticleSystemUpdater();
    // Stops the thread and waits until it has returned.
    ~GFXParticleSystemUpdater() override;

    // Queues one step of the instance. False when the thread cannot run or
    // the list cannot grow; the caller then steps later. Main thread.
    bool AddParticleSystem(GFXParticleSystemInstance* instance, float timeStep, GFXParticleContext* context);
    // Returns once every queued step has run. Main thread.
    void WaitForCompletion();
    // Steps queued or running, both lists together.
    uint32_t GetPendingCount();

    // Null restores the system's monotonic clock.
    void SetClock(Clock clock);

protected:
    int Run() override;

private:
    uint64_t Now() const;

    Mutex m_mutex;
    Array<ParticleSystemInfo, kMemCategoryParticles> m_lists[2];
    // The thread reads m_lists[m_readIndex] without the mutex: only it uses
    // that list, and only it changes the indices, under the mutex.
    uint32_t m_readIndex = 0;
    uint32_t m_writeIndex = 1;
    std::atomic<Clock> m_clock{nullptr};
};

} // namespace EngineCore
} // namespace Orrery
