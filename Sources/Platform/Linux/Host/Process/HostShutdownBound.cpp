#include "HostShutdownBound.h"

#include <algorithm>

namespace Orrery {
namespace Platform {

namespace {
const long long kNanosecondsPerSecond = 1000000000ll;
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
    // Blocked only while the kernel shows it: a wait of its own, or asleep.
    // A look in which it got a processor without waiting ends that; one in
    // which it never got one (woken, then kept off a busy machine's
    // processors) leaves it in the wait it woke from; a stopped one tells
    // nothing new of it. Without its status nothing shows a wait.
    if (!look.stopped)
    {
        if (!look.statusKnown)
            m_waiting = false;
        else if (look.waited || look.asleep)
            m_waiting = true;
        else if (!look.ranKnown || look.ran > 0)
            m_waiting = false;
    }
    m_blocked = m_waiting ? m_blocked + counted : 0;
    const bool ends = m_clock >= m_clockBound || m_blocked >= m_waitBound || m_worked >= m_ceiling;
    return ends ? kEndNow : kGoOn;
}

} // namespace Platform
} // namespace Orrery
