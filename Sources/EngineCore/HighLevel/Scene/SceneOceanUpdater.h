// Background updater of the FFT oceans of scenes ("SceneOceanUpdaterThread"):
// a ring of at most four grid jobs under a mutex, each evaluated while it
// stays the oldest in the ring and dropped once done. Scene layer; owned by
// the Kernel, created at its initialisation and deleted at its shutdown. Its
// thread starts with the first ocean job, so a run without oceans starts none.
#pragma once

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Mutex.h"
#include "EngineCore/LowLevel/Core/Queue.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class Scene;

class SceneOceanUpdater : public Thread
{
public:
    enum : uint32_t { kJobCapacity = 4 };
    struct Job
    {
        Scene* scene;
        Vector3 position; // the camera's when queued; the evaluation does not use it
    };

    SceneOceanUpdater();
    // Stops the thread, waits until it has returned and empties the ring.
    ~SceneOceanUpdater() override;

    // Starts the thread when needed, sets the scene's grid job pending flag
    // and appends the job. False, the flag left as it was, when the thread
    // cannot be started or the ring is full. Main thread.
    bool PushJob(Scene* scene, const Vector3& position);
    // Takes the scene's jobs that have not started out of the ring. True
    // when one of its jobs is being evaluated now: its flag is cleared only
    // when that evaluation ends. Main thread.
    bool WithdrawJobs(const Scene* scene);
    // Whether the thread is evaluating the scene's grid now.
    bool IsEvaluating(const Scene* scene);
    uint32_t GetJobCount();

protected:
    int Run() override;

private:
    Mutex m_mutex;
    Queue<Job, kMemCategoryOcean> m_jobs;
    // The scene whose grid the thread is evaluating; null between jobs.
    // Changed under the mutex.
    const Scene* m_current = nullptr;
};

} // namespace EngineCore
} // namespace Orrery
