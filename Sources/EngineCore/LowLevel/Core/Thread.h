// Base class of every engine thread: a detached system thread running Run(),
// with cooperative pause, resume and stop requests under one mutex and
// condition. Core library; each owner (file manager, updaters, decoders,
// network) creates its thread, starts it on demand, and in its destructor
// requests a stop and waits until IsRunning() is false before deleting it.
#pragma once

#include "Mutex.h"

#include <atomic>
#include <cstdint>

namespace Orrery {
namespace EngineCore {

class Thread
{
public:
    enum : uint32_t { kMaxNameLength = 63 };

    Thread();
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // True when the thread runs (already running: true at once, nothing new
    // starts); false when the system would not create a thread.
    bool Start();

    // Called by the body at the end of each pass: takes a requested pause and
    // waits there until resumed or asked to stop.
    void CheckPause();
    // Ignored while paused or while a stop is requested.
    void RequestPause();
    void Resume();
    // Wakes a paused body so that it can return.
    void RequestStop();

    // Polled without the mutex.
    bool IsRunning() const { return m_running.load(std::memory_order_acquire); }
    bool IsPaused() const { return m_paused.load(std::memory_order_acquire); }
    bool IsPauseRequested() const { return m_pauseRequested.load(std::memory_order_acquire); }
    bool IsStopRequested() const { return m_stopRequested.load(std::memory_order_acquire); }

    // Bodies running now, process-wide.
    static uint32_t GetRunningThreadCount();
    static uint64_t GetCurrentThreadID();

    // Keeps at most 63 bytes; the system thread, whose names are limited to
    // 15 bytes, gets a cut copy when it starts.
    void SetName(const char* name);
    const char* GetName() const { return m_name; }
    // Clamped to [-1, 1]; stored only.
    void SetPriority(float priority);
    float GetPriority() const { return m_priority; }
    // Stored only.
    void SetAffinity(int affinity) { m_affinity = affinity; }
    int GetAffinity() const { return m_affinity; }

protected:
    // The thread's body; returns at once when a stop is already requested.
    virtual int Run() = 0;

private:
    static void* ThreadEntry(void* thread);
    bool StartThread();
    void ApplySystemName() const;

    std::atomic<bool> m_running{false};
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_pauseRequested{false};
    std::atomic<bool> m_stopRequested{false};
    Mutex m_mutex;
    pthread_cond_t m_condition;
    float m_priority = 0.0f;
    char m_name[kMaxNameLength + 1];
    int m_affinity = 0;
};

} // namespace EngineCore
} // namespace Orrery
