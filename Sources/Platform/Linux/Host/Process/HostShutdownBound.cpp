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

// Bytes moved, or other threads or children past an idle pace: the
// shutdown is working, whatever its main thread waits on. What cannot be
// told is taken to move.
bool Moved(const HostShutdownBound::Look& look, long long elapsed)
{
    if (!look.motionKnown || look.bytesMoved > 0)
        return true;
    return look.othersBusy * 100 >= static_cast<unsigned long long>(elapsed) * HostShutdownBound::kBusyPercent;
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
    // Nothing moves only while the kernel shows it, look after look; a
    // stopped look tells nothing new.
    if (!look.stopped)
        m_still = look.scheduleKnown && BlockedForMost(look, elapsed) && !Moved(look, elapsed);
    m_blocked = m_still ? m_blocked + counted : 0;
    const bool ends = m_clock >= m_clockBound || m_blocked >= m_waitBound || m_worked >= m_ceiling;
    return ends ? kEndNow : kGoOn;
}

} // namespace Platform
} // namespace Orrery
