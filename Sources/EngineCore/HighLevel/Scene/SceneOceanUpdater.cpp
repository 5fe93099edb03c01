/*
 * Computes the FFT grids of ocean scenes on a background thread, so that the caller only queues
 * work. PushJob adds to a ring, and Run peeks at its front, computes that grid with the mutex
 * released, then pops the entry. The mutex guards both the ring and m_current, which tells the
 * other methods what is under way. A job leaves the ring after its evaluation, so a running job
 * still takes up a slot.
 */
#include "SceneOceanUpdater.h"

#include "Scene.h"

#include <unistd.h>

namespace Orrery {
namespace EngineCore {

namespace {
const float kOceanUpdaterPriority = -0.3f;
const int kOceanUpdaterAffinity = 3;
const useconds_t kOceanUpdaterIdleMicroseconds = 1000;
} // namespace

SceneOceanUpdater::SceneOceanUpdater() : m_jobs(kJobCapacity)
{
    SetName("SceneOceanUpdaterThread");
    SetPriority(kOceanUpdaterPriority);
    SetAffinity(kOceanUpdaterAffinity);
}

SceneOceanUpdater::~SceneOceanUpdater()
{
    RequestStop();
    // Waits without the mutex: Run needs it to pop its last job, so holding it here would
    // deadlock.
    while (IsRunning())
        usleep(1000);
    MutexLock held(m_mutex);
    m_jobs.SetCapacity(0);
}

bool SceneOceanUpdater::PushJob(Scene* scene, const Vector3& position)
{
    if (!Start())
        return false;
    MutexLock held(m_mutex);
    if (m_jobs.IsFull())
        return false;
    // Set before the job can be seen: the thread clears it when done.
    scene->SetOceanGridJobPending(true);
    m_jobs.Push(Job{scene, position});
    return true;
}

bool SceneOceanUpdater::WithdrawJobs(const Scene* scene)
{
    MutexLock held(m_mutex);
    // Only the oldest job can be under evaluation.
    const bool running = m_current == scene;
    const uint32_t kept = running ? 1 : 0;
    const uint32_t count = m_jobs.GetCount();
    Job jobs[kJobCapacity];
    // The ring is emptied and refilled in order. With jobs A, B, A and the first A running, A and
    // B remain.
    for (uint32_t i = 0; i < count; ++i)
        m_jobs.Pop(jobs[i]);
    for (uint32_t i = 0; i < count; ++i)
    {
        if (i < kept || jobs[i].scene != scene)
            m_jobs.Push(jobs[i]);
    }
    return running;
}

bool SceneOceanUpdater::IsEvaluating(const Scene* scene)
{
    MutexLock held(m_mutex);
    return m_current == scene;
}

uint32_t SceneOceanUpdater::GetJobCount()
{
    MutexLock held(m_mutex);
    return m_jobs.GetCount();
}

int SceneOceanUpdater::Run()
{
    while (!IsStopRequested())
    {
        MutexLock held(m_mutex);
        Scene* scene = m_jobs.IsEmpty() ? nullptr : m_jobs.GetAt(0).scene;
        // Set under the same lock as the peek, so WithdrawJobs cannot remove the job in between.
        m_current = scene;
        held.Unlock();
        if (scene)
        {
            scene->ComputeOceanGrid();
            MutexLock done(m_mutex);
            Job finished;
            m_jobs.Pop(finished);
            m_current = nullptr;
            done.Unlock();
            usleep(0);
        }
        else
        {
            usleep(kOceanUpdaterIdleMicroseconds);
        }
        CheckPause();
    }
    return 0;
}

} // namespace EngineCore
} // namespace Orrery
