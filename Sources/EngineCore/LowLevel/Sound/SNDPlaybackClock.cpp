#include "SNDPlaybackClock.h"

#include <algorithm>

namespace Orrery {
namespace EngineCore {

int64_t SNDPlaybackClock::GapAt(int64_t now) const
{
    return m_gap + static_cast<int64_t>(static_cast<double>(now - m_gapSeen) * kDrift);
}

void SNDPlaybackClock::Observe(int64_t deviceClock, int64_t now)
{
    const int64_t gap = now - deviceClock;
    if (!m_observed || gap <= GapAt(now))
    {
        m_gap = gap;
        m_gapSeen = now;
    }
    if (!m_observed || now - m_windowStart >= kWindowNanoseconds)
    {
        if (m_observed && m_windowGap > GapAt(now) + kFallNanoseconds)
        {
            m_gap = m_windowGap;
            m_gapSeen = now;
        }
        m_windowGap = gap;
        m_windowStart = now;
    }
    m_windowGap = std::min(m_windowGap, gap);
    m_observed = true;
}

bool SNDPlaybackClock::DeviceTimeAt(int64_t now, int64_t& deviceTime) const
{
    if (!m_observed)
        return false;
    deviceTime = now - GapAt(now);
    return true;
}

void SNDPlaybackClock::Reset() { *this = SNDPlaybackClock(); }

} // namespace EngineCore
} // namespace Orrery
