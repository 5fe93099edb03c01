// A system mutex with default attributes (not recursive), and MutexLock, the
// scoped hold through which it is taken. Core library: guards of threads'
// flags, shared queues, files and buffers; owned by whoever shares the data.
#pragma once

#include <pthread.h>

namespace Orrery {
namespace EngineCore {

class Mutex
{
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Lock();
    void Unlock();
    // False only when the mutex is busy; any other outcome counts as taken.
    bool TryLock();

    pthread_mutex_t* GetSystemMutex() { return &m_mutex; }

private:
    pthread_mutex_t m_mutex;
};

// Holds a mutex until the end of its scope. A script error unwinds C++
// frames, so a mutex taken by hand could stay held: take it through this.
class MutexLock
{
public:
    enum TryOnly { kTryOnly };

    explicit MutexLock(Mutex& mutex) : m_mutex(&mutex) { mutex.Lock(); }
    // Null holds nothing, for a lock that a case does not need.
    explicit MutexLock(Mutex* mutex) : m_mutex(mutex)
    {
        if (mutex)
            mutex->Lock();
    }
    // Takes the mutex only when it is free; IsHeld tells.
    MutexLock(Mutex& mutex, TryOnly) : m_mutex(mutex.TryLock() ? &mutex : nullptr) {}
    ~MutexLock() { Unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    bool IsHeld() const { return m_mutex != nullptr; }
    // Lets go before the scope ends; nothing when not held.
    void Unlock()
    {
        if (m_mutex)
            m_mutex->Unlock();
        m_mutex = nullptr;
    }

private:
    Mutex* m_mutex;
};

} // namespace EngineCore
} // namespace Orrery
