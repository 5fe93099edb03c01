/*
 * Steps a mutex-guarded list of movies from a thread that lives only while the list has entries.
 * AddMovie inserts and starts the body; Run measures the time between passes and hands it to
 * UpdateMovies, which advances the entries and announces the end through m_ending once the list is
 * empty.
 */
#include "MOVPlayerThread.h"

#include "MOVMovie.h"

#include <chrono>
#include <thread>

namespace Orrery {
namespace EngineCore {

MOVPlayerThread::MOVPlayerThread()
{
    SetName("MOVPlayerThread");
    SetAffinity(4);
    m_movies.Grow(32);
}

MOVPlayerThread::~MOVPlayerThread() { StopAndWait(); }

// Polls until the body has returned. Call it without m_listMutex held, since the body needs that
// lock to finish its pass, and not from the player thread, which would wait for itself.
void MOVPlayerThread::StopAndWait()
{
    if (!IsRunning())
        return;
    RequestStop();
    while (IsRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void MOVPlayerThread::AddMovie(MOVMovie* movie)
{
    if (!movie)
        return;
    bool ending = false;
    {
        MutexLock lock(m_listMutex);
        for (uint32_t i = 0; i < m_movies.GetCount(); ++i)
        {
            if (m_movies[i] == movie)
                return;
        }
        m_movies.Add(movie);
        // Read under the same lock as the insertion: either the body's next pass finds the new
        // movie, or its decision to end is already visible here.
        ending = m_ending;
    }
    if (m_held)
        return;
    // A body that found the list empty is on its way out: let it end first.
    // Its own flag, not the stop request, which the thread clears on its way
    // out while it still counts as running.
    if (ending)
        StopAndWait();
    {
        MutexLock lock(m_listMutex);
        m_ending = false;
    }
    Start();
}

void MOVPlayerThread::RemoveMovie(MOVMovie* movie)
{
    // UpdateMovies holds this lock for its whole pass, so a removal waits for a running pass to
    // finish.
    MutexLock lock(m_listMutex);
    for (uint32_t i = 0; i < m_movies.GetCount(); ++i)
    {
        if (m_movies[i] == movie)
        {
            m_movies.RemoveAt(i);
            return;
        }
    }
}

uint32_t MOVPlayerThread::GetMovieCount()
{
    MutexLock lock(m_listMutex);
    return m_movies.GetCount();
}

bool MOVPlayerThread::HasMovie(MOVMovie* movie)
{
    MutexLock lock(m_listMutex);
    for (uint32_t i = 0; i < m_movies.GetCount(); ++i)
    {
        if (m_movies[i] == movie)
            return true;
    }
    return false;
}

bool MOVPlayerThread::UpdateMovies(float elapsed)
{
    MutexLock lock(m_listMutex);
    for (uint32_t i = 0; i < m_movies.GetCount(); ++i)
        m_movies[i]->AdvancePlayback(elapsed);
    if (m_movies.GetCount() == 0)
    {
        // Under the list mutex, so that a registration sees the stop.
        m_ending = true;
        RequestStop();
        return false;
    }
    return true;
}

int MOVPlayerThread::Run()
{
    auto previous = std::chrono::steady_clock::now();
    while (!IsStopRequested())
    {
        const auto now = std::chrono::steady_clock::now();
        // Real time, not the nominal millisecond: a 3 ms pass plus a 1 ms sleep gives about 0.004
        // s.
        const float elapsed = std::chrono::duration<float>(now - previous).count();
        previous = now;
        bool more = false;
        try
        {
            more = UpdateMovies(elapsed);
        }
        catch (...)
        {
            // Unwinding has already released the lock UpdateMovies took, so it can be taken again.
            // The movies stay listed.
            MutexLock lock(m_listMutex);
            m_ending = true;
            more = false;
        }
        if (!more)
        {
            RequestStop();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        CheckPause();
    }
    return 0;
}

} // namespace EngineCore
} // namespace Orrery
