/*
 * Waits on descriptors with poll and calls repeating timers once they are due. Run and RunOnce
 * join the two halves: NextDue bounds the wait, RunFor serves the ready sources, then
 * FireDueTimers calls the timers. Callbacks may change either list, so both halves look an id up
 * again before calling it.
 */
#include "HostRunLoop.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace Orrery {
namespace Platform {

namespace {
const double kMillisecondsPerSecond = 1000.0;
// Longest wait of one poll inside Run, so that a changed clock is seen soon.
const double kLongestWait = 0.1;

short ToPoll(uint32_t events)
{
    return static_cast<short>(((events & HostRunLoop::kEventReadable) ? POLLIN : 0) |
                              ((events & HostRunLoop::kEventWritable) ? POLLOUT : 0));
}

// poll reports errors, hang-ups and invalid descriptors unasked, so a source can be called with
// kEventError alone.
uint32_t FromPoll(short revents)
{
    return ((revents & POLLIN) ? HostRunLoop::kEventReadable : 0u) |
           ((revents & POLLOUT) ? HostRunLoop::kEventWritable : 0u) |
           ((revents & (POLLERR | POLLHUP | POLLNVAL)) ? HostRunLoop::kEventError : 0u);
}
} // namespace

HostRunLoop* HostRunLoop::GetMain()
{
    static HostRunLoop s_main;
    return &s_main;
}

double HostRunLoop::Now() const
{
    if (m_clock)
        return m_clock();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

uint32_t HostRunLoop::AddTimer(double interval, TimerCallback callback, void* userData)
{
    uint32_t id = m_nextId++;
    m_timers.push_back({id, interval, Now() + interval, callback, userData});
    return id;
}

void HostRunLoop::RemoveTimer(uint32_t id)
{
    m_timers.erase(std::remove_if(m_timers.begin(), m_timers.end(), [id](const Timer& t) { return t.id == id; }),
                   m_timers.end());
}

double HostRunLoop::GetTimerInterval(uint32_t id) const
{
    for (const Timer& timer : m_timers)
    {
        if (timer.id == id)
            return timer.interval;
    }
    // A timer added with interval 0 gives the same answer as an unknown id.
    return 0.0;
}

uint32_t HostRunLoop::AddSource(int descriptor, uint32_t events, SourceCallback callback, void* userData)
{
    uint32_t id = m_nextId++;
    m_sources.push_back({id, descriptor, events, callback, userData});
    return id;
}

void HostRunLoop::RemoveSource(uint32_t id)
{
    m_sources.erase(std::remove_if(m_sources.begin(), m_sources.end(), [id](const Source& s) { return s.id == id; }),
                    m_sources.end());
}

bool HostRunLoop::RunFor(double seconds)
{
    // Callbacks may add or remove sources: serve a copy, skipping the removed.
    std::vector<Source> sources = m_sources;
    std::vector<pollfd> polled;
    for (const Source& source : sources)
        polled.push_back({source.descriptor, ToPoll(source.events), 0});
    // Rounded up: 0.0004 s waits 1 ms, where truncation would give 0 and let Run spin until the
    // timer came due.
    int timeout = static_cast<int>(std::ceil(std::max(0.0, seconds) * kMillisecondsPerSecond));
    if (polled.empty())
    {
        // Without descriptors poll is a plain sleep, which still paces Run.
        poll(nullptr, 0, timeout);
        return false;
    }
    // Zero is a time-out, negative a failure such as an interrupting signal; either way nothing is
    // served and the wait may have been short.
    if (poll(polled.data(), polled.size(), timeout) <= 0)
        return false;
    bool served = false;
    for (size_t i = 0; i < sources.size(); ++i)
    {
        uint32_t ready = FromPoll(polled[i].revents);
        bool stillThere = std::any_of(m_sources.begin(), m_sources.end(),
                                      [&](const Source& s) { return s.id == sources[i].id; });
        if (!ready || !stillThere)
            continue;
        sources[i].callback(sources[i].descriptor, ready, sources[i].userData);
        served = true;
    }
    return served;
}

uint32_t HostRunLoop::FireDueTimers()
{
    double now = Now();
    // Ids are gathered before any callback runs, so a timer added by one waits for the next call
    // and a removed one is no longer found.
    std::vector<uint32_t> due;
    for (const Timer& timer : m_timers)
    {
        if (timer.due <= now)
            due.push_back(timer.id);
    }
    uint32_t fired = 0;
    for (uint32_t id : due)
    {
        auto timer = std::find_if(m_timers.begin(), m_timers.end(), [id](const Timer& t) { return t.id == id; });
        if (timer == m_timers.end())
            continue;
        // Missed periods are skipped rather than fired in a burst.
        if (timer->interval > 0.0)
            timer->due += timer->interval * std::max(1.0, std::floor((now - timer->due) / timer->interval) + 1.0);
        else
            timer->due = now;
        // The due time has already moved on: with interval 0.5, due 1.0 and now 2.25, three
        // periods are added, giving 2.5. Callback and userData are copied first because the call
        // may change m_timers and invalidate the iterator.
        TimerCallback callback = timer->callback;
        void* userData = timer->userData;
        callback(userData);
        ++fired;
    }
    return fired;
}

double HostRunLoop::NextDue() const
{
    // The result may lie in the past when a timer is overdue; callers clamp the wait to 0.
    double next = Now() + kLongestWait;
    for (const Timer& timer : m_timers)
        next = std::min(next, timer.due);
    return next;
}

void HostRunLoop::RunOnce(double seconds)
{
    // NextDue also caps this wait at kLongestWait, so RunOnce(5.0) may return after 0.1 s with
    // nothing done.
    RunFor(std::max(0.0, std::min(NextDue(), Now() + seconds) - Now()));
    FireDueTimers();
}

void HostRunLoop::Run(double seconds)
{
    // The end is measured on the loop's own clock, while poll sleeps in real time.
    double end = Now() + seconds;
    while (Now() < end)
    {
        RunFor(std::max(0.0, std::min(NextDue(), end) - Now()));
        FireDueTimers();
    }
}

} // namespace Platform
} // namespace Orrery
