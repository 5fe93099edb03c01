/*
 * Runs queued particle steps on a background thread using two lists. AddParticleSystem appends to
 * the write list and wakes the thread; Run works through the read list without the mutex, then
 * empties it and swaps the indices under the mutex. Finished steps stay in the read list until
 * that swap, so a pending count of zero means that no step is still running, which is what
 * WaitForCompletion polls for.
 */
#include "GFXParticleSystemUpdater.h"

#include "GFXParticleSystemInstance.h"

#include <time.h>
#include <unistd.h>

namespace Orrery {
namespace EngineCore {

namespace {
const float kParticleUpdaterPriority = -0.1f;
const int kParticleUpdaterAffinity = 2;

uint64_t ParticleUpdaterMonotonicMicroseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}
} // namespace

GFXParticleSystemUpdater::GFXParticleSystemUpdater()
{
    SetName("GFXParticleSystemUpdaterThread");
    SetPriority(kParticleUpdaterPriority);
    SetAffinity(kParticleUpdaterAffinity);
    for (auto& list : m_lists)
        list.Grow(kInitialListCapacity);
}

GFXParticleSystemUpdater::~GFXParticleSystemUpdater()
{
    RequestStop();
    // Run reads its list without the mutex, so the lists may be emptied only after the thread has
    // returned.
    while (IsRunning())
        usleep(1000);
    MutexLock held(m_mutex);
    for (auto& list : m_lists)
        list.RemoveAll();
}

uint64_t GFXParticleSystemUpdater::Now() const
{
    Clock clock = m_clock.load(std::memory_order_acquire);
    return clock ? clock() : ParticleUpdaterMonotonicMicroseconds();
}

void GFXParticleSystemUpdater::SetClock(Clock clock) { m_clock.store(clock, std::memory_order_release); }

bool GFXParticleSystemUpdater::AddParticleSystem(GFXParticleSystemInstance* instance, float timeStep,
                                                 GFXParticleContext* context)
{
    if (!Start())
        return false;
    MutexLock held(m_mutex);
    if (m_lists[m_writeIndex].Add(ParticleSystemInfo{instance, context, timeStep}) < 0)
        return false;
    held.Unlock();
    // Comes after the step is in the list, so a woken thread finds it.
    if (IsPaused() || IsPauseRequested())
        Resume();
    return true;
}

uint32_t GFXParticleSystemUpdater::GetPendingCount()
{
    MutexLock held(m_mutex);
    return m_lists[0].GetCount() + m_lists[1].GetCount();
}

void GFXParticleSystemUpdater::WaitForCompletion()
{
    if (!IsRunning())
        return;
    // A paused thread would not drain the lists, and the loop below would not end.
    if (IsPaused() || IsPauseRequested())
        Resume();
    while (IsRunning() && GetPendingCount() != 0)
        usleep(1000);
}

int GFXParticleSystemUpdater::Run()
{
    uint64_t lastWork = Now();
    while (!IsStopRequested())
    {
        const Array<ParticleSystemInfo, kMemCategoryParticles>& work = m_lists[m_readIndex];
        for (uint32_t i = 0; i < work.GetCount(); ++i)
            work[i].instance->Update(work[i].timeStep, false, work[i].context);
        if (work.GetCount() == 0)
            usleep(1000);

        MutexLock held(m_mutex);
        // The list just emptied becomes the new write list, so the main thread starts on a clean
        // one.
        m_lists[m_readIndex].RemoveAll(false);
        m_readIndex = m_writeIndex;
        m_writeIndex = 1 - m_readIndex;
        const bool hasWork = m_lists[m_readIndex].GetCount() != 0;
        held.Unlock();

        // The idle time runs from the last swap that brought work, and queued work restarts it.
        if (hasWork)
            lastWork = Now();
        else if (Now() - lastWork > kIdlePauseMicroseconds)
        {
            RequestPause();
            // A step queued since the swap must not wait for the next one.
            if (GetPendingCount() != 0)
                Resume();
        }
        CheckPause();
        // Back from a pause, the idle time counts afresh.
        if (!hasWork && Now() - lastWork > kIdlePauseMicroseconds)
            lastWork = Now();
    }
    return 0;
}

} // namespace EngineCore
} // namespace Orrery
