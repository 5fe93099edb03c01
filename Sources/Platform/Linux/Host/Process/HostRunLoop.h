// The main thread's run loop on Linux: repeating timers and descriptor
// sources, standing in for the device's run loop. The frame timer and the
// network wake-up's stream are its clients. RunFor serves descriptor sources
// only, so a frame tick that lets the loop run never fires the frame timer
// inside itself; timers fire from FireDueTimers (or Run, which calls it).
// The clock can be replaced so that tests drive timers by hand. One instance
// per process, never destroyed; main thread only.
#pragma once

#include <cstdint>
#include <vector>

namespace Orrery {
namespace Platform {

class HostRunLoop
{
public:
    typedef void (*TimerCallback)(void* userData);
    // events: the kEvent bits that were ready.
    typedef void (*SourceCallback)(int descriptor, uint32_t events, void* userData);
    typedef double (*Clock)();

    enum : uint32_t
    {
        kEventReadable = 1,
        kEventWritable = 2,
        kEventError = 4
    };

    static HostRunLoop* GetMain();

    // A repeating timer that first fires one interval from now; its id (never 0).
    uint32_t AddTimer(double interval, TimerCallback callback, void* userData);
    // Safe from inside any callback; unknown ids are ignored.
    void RemoveTimer(uint32_t id);
    uint32_t GetTimerCount() const { return static_cast<uint32_t>(m_timers.size()); }
    double GetTimerInterval(uint32_t id) const;

    // Watches descriptor for the kEvent bits in events; its id (never 0).
    uint32_t AddSource(int descriptor, uint32_t events, SourceCallback callback, void* userData);
    void RemoveSource(uint32_t id);
    uint32_t GetSourceCount() const { return static_cast<uint32_t>(m_sources.size()); }

    // Waits up to seconds for ready sources and serves each once; true when
    // it served one. Timers do not fire here.
    bool RunFor(double seconds);
    // Fires every timer whose time has come (each at most once) and
    // schedules its next time; the number fired.
    uint32_t FireDueTimers();
    // Serves sources and timers for seconds of the clock.
    void Run(double seconds);
    // One wait of at most seconds (less when a timer comes due first), then
    // the timers due: each timer fires at most once per call.
    void RunOnce(double seconds);

    // Null restores the monotonic clock. Seconds, any origin.
    void SetClock(Clock clock) { m_clock = clock; }
    double Now() const;

private:
    struct Timer
    {
        uint32_t id;
        double interval;
        double due;
        TimerCallback callback;
        void* userData;
    };
    struct Source
    {
        uint32_t id;
        int descriptor;
        uint32_t events;
        SourceCallback callback;
        void* userData;
    };

    HostRunLoop() = default;
    double NextDue() const;

    std::vector<Timer> m_timers;
    std::vector<Source> m_sources;
    uint32_t m_nextId = 1;
    Clock m_clock = nullptr;
};

} // namespace Platform
} // namespace Orrery
