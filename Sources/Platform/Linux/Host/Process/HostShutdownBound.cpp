#include "HostShutdownBound.h"

#include <algorithm>

namespace Orrery {
namespace Platform {

namespace {
const long long kNanosecondsPerSecond = 1000000000ll;

// From the kernel's account: the look's time neither on a processor nor
// waiting for one went to waits of the thread's own. A look in which it
// never ran and does not sleep at its end was spent waiting for a
// processor, which the account shows only once it gets one.
bool BlockedForMost(const HostShutdownBound::Look& look, long long elapsed)
{
    if (elapsed <= 0 || (look.onProcessor == 0 && !(look.statusKnown && look.asleep)))
        return false;
    const unsigned long long accounted = look.onProcessor + look.queued;
    const unsigned long long length = static_cast<unsigned long long>(elapsed);
    const unsigned long long blocked = accounted < length ? length - accounted : 0;
    return blocked * 100 >= length * HostShutdownBound::kBlockedPercent;
}

// Without that account, the status: a wait of its own made in the look, or
// asleep at its end. A look in which it got a processor without waiting
// ends that; one in which it never got one (woken, then kept off a busy
// machine's processors) leaves it in the wait it woke from.
bool WaitingByStatus(const HostShutdownBound::Look& look, bool waiting)
{
    if (!look.statusKnown)
        return false;
    if (look.waited || look.asleep)
        return true;
    return waiting && look.ranKnown && look.ran == 0;
}
} // namespace

HostShutdownBound::HostShutdownBound(unsigned scale)
    : m_clockBound(kClockSeconds * kNanosecondsPerSecond * scale),
      m_waitBound(kWaitSeconds * kNanosecondsPerSecond * scale),
      m_ceiling(static_cast<unsigned long long>(kCeilingSeconds * kNanosecondsPerSecond) * scale)
{
}

HostShutdownBound::Verdict HostShutdownBound::Judge(const Look& look)
{
    if (look.paused)
        return kGoOn;
    const long long elapsed = std::max(look.elapsed, 0ll);
    // The stop's own length is unknown: the look counts as one of its usual length.
    const long long counted = look.stopped ? std::min(elapsed, kLookNanoseconds) : elapsed;
    m_clock += counted;
    if (look.ranKnown)
        m_worked += look.ran;
    // Blocked only while the kernel shows it; a stopped look tells nothing
    // new of it.
    if (!look.stopped)
        m_waiting = look.scheduleKnown ? BlockedForMost(look, elapsed) : WaitingByStatus(look, m_waiting);
    m_blocked = m_waiting ? m_blocked + counted : 0;
    const bool ends = m_clock >= m_clockBound || m_blocked >= m_waitBound || m_worked >= m_ceiling;
    return ends ? kEndNow : kGoOn;
}

} // namespace Platform
} // namespace Orrery
