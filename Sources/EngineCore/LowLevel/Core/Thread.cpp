#include "Thread.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
// The system's limit on thread names, without the terminating zero.
enum : uint32_t { kSystemNameLength = 15 };

// Atomic rather than guarded by a global mutex: it is polled from other
// threads, and a detached body may end after static destruction began.
std::atomic<uint32_t> s_runningThreadCount{0};
} // namespace

Thread::Thread() { m_name[0] = 0; }

Thread::~Thread() = default;

bool Thread::Start()
{
    if (IsRunning())
        return true;
    return StartThread();
}

bool Thread::StartThread()
{
    m_paused.store(false);
    m_pauseRequested.store(false);
    m_stopRequested.store(false);
    pthread_cond_init(&m_condition, nullptr);
    m_running.store(true, std::memory_order_release);

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    int result = pthread_create(&thread, &attributes, &Thread::ThreadEntry, this);
    pthread_attr_destroy(&attributes);
    if (result != 0)
    {
        // Left set, the running flag would make the owner's shutdown wait for ever.
        pthread_cond_destroy(&m_condition);
        m_running.store(false, std::memory_order_release);
        return false;
    }
    // A short Run may be over already: started is what counts.
    return true;
}

void* Thread::ThreadEntry(void* argument)
{
    Thread* thread = static_cast<Thread*>(argument);
    thread->ApplySystemName();
    s_runningThreadCount.fetch_add(1);
    int result = thread->Run();
    s_runningThreadCount.fetch_sub(1);
    if (thread->IsRunning())
    {
        MutexLock held(thread->m_mutex);
        pthread_cond_destroy(&thread->m_condition);
        thread->m_paused.store(false);
        thread->m_pauseRequested.store(false);
        thread->m_stopRequested.store(false);
        held.Unlock();
        // Last touch of the object: its owner may delete it as soon as this lands.
        thread->m_running.store(false, std::memory_order_release);
    }
    return reinterpret_cast<void*>(static_cast<intptr_t>(result));
}

void Thread::ApplySystemName() const
{
    if (!m_name[0])
        return;
    char name[kSystemNameLength + 1];
    size_t n = strnlen(m_name, kSystemNameLength);
    // Do not leave half a UTF-8 sequence at the cut.
    if (m_name[n] != 0)
    {
        while (n > 0 && (static_cast<unsigned char>(m_name[n]) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(name, m_name, n);
    name[n] = 0;
    pthread_setname_np(pthread_self(), name);
}

void Thread::CheckPause()
{
    MutexLock held(m_mutex);
    if (!m_stopRequested.load() && m_pauseRequested.load() && !m_paused.load())
    {
        m_paused.store(true);
        m_pauseRequested.store(false);
        while (m_paused.load())
            pthread_cond_wait(&m_condition, m_mutex.GetSystemMutex());
    }
}

void Thread::RequestPause()
{
    MutexLock held(m_mutex);
    if (!m_paused.load() && !m_stopRequested.load())
        m_pauseRequested.store(true);
}

void Thread::Resume()
{
    MutexLock held(m_mutex);
    m_pauseRequested.store(false);
    if (m_paused.load())
    {
        m_paused.store(false);
        pthread_cond_signal(&m_condition);
    }
}

void Thread::RequestStop()
{
    MutexLock held(m_mutex);
    m_stopRequested.store(true);
    m_pauseRequested.store(false);
    held.Unlock();
    if (IsPaused())
        Resume();
}

uint32_t Thread::GetRunningThreadCount() { return s_runningThreadCount.load(); }

uint64_t Thread::GetCurrentThreadID() { return static_cast<uint64_t>(pthread_self()); }

void Thread::SetName(const char* name)
{
    size_t n = name ? strnlen(name, kMaxNameLength) : 0;
    std::memcpy(m_name, name ? name : "", n);
    m_name[n] = 0;
}

void Thread::SetPriority(float priority)
{
    if (priority != priority)
        priority = 0.0f; // NaN
    m_priority = priority < -1.0f ? -1.0f : (priority > 1.0f ? 1.0f : priority);
}

} // namespace EngineCore
} // namespace Orrery
