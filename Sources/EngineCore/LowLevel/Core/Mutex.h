// A system mutex with default attributes (not recursive). Core library:
// guards of threads' flags, shared queues, files and buffers; owned by
// whoever shares the data.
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

} // namespace EngineCore
} // namespace Orrery
