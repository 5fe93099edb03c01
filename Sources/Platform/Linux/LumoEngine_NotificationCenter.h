// Holds back notifications posted while the application is still starting and
// posts them on the host's default notification centre once the frame timer
// has ticked twice; from then on posts go straight through. A later post of a
// queued name replaces the earlier one. One shared instance, created on first
// use and kept for the process; main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Orrery {
namespace Platform {

class LumoEngine_NotificationCenter
{
public:
    static LumoEngine_NotificationCenter* SharedInstance();

    // object is the poster's, passed through; null posts "no object".
    static void PostNotificationName(const char* name, void* object);
    // Called by every frame tick; flushes on the second call, once.
    static void FlushNotifications();
    void FlushNotificationName(const char* name, void* object);

    bool IsFlushed() const { return m_flushed; }
    int GetFrameCount() const { return m_frameCount; }
    size_t GetQueuedCount() const { return m_notificationQueue.size(); }
    // Back to a fresh, collecting queue: a new shell in the same process (tests).
    void Reset();

private:
    LumoEngine_NotificationCenter() = default;

    bool m_flushed = false;
    std::vector<std::string> m_notificationQueue;
    std::vector<void*> m_paramsQueue;
    int m_frameCount = 0;
};

} // namespace Platform
} // namespace Orrery
