/*
 * Waiting posts sit in two parallel vectors, one of names and one of objects; an index means the
 * same post in both, so each insertion and removal must touch both. PostNotificationName fills
 * them until m_flushed is set, and FlushNotifications sets that flag and drains them oldest first
 * through FlushNotificationName.
 */
#include "LumoEngine_NotificationCenter.h"

#include "Host/Process/HostNotificationCenter.h"
#include "Host/Process/HostSystemLog.h"

namespace Orrery {
namespace Platform {

namespace {
// The first flush is the tick at the end of the view's creation, the second
// the first timer tick.
const int kFlushOnCall = 2;
} // namespace

LumoEngine_NotificationCenter* LumoEngine_NotificationCenter::SharedInstance()
{
    static LumoEngine_NotificationCenter s_shared;
    return &s_shared;
}

void LumoEngine_NotificationCenter::PostNotificationName(const char* name, void* object)
{
    if (!name)
        return;
    LumoEngine_NotificationCenter* center = SharedInstance();
    if (center->m_flushed)
    {
        center->FlushNotificationName(name, object);
        return;
    }
    // A repeated name moves to the back: A, B, then A again leaves B, A with the newer object.
    // Names are therefore unique in the queue, and the search can stop at its first match.
    for (size_t i = 0; i < center->m_notificationQueue.size(); ++i)
    {
        if (center->m_notificationQueue[i] == name)
        {
            center->m_notificationQueue.erase(center->m_notificationQueue.begin() + i);
            center->m_paramsQueue.erase(center->m_paramsQueue.begin() + i);
            break;
        }
    }
    center->m_notificationQueue.push_back(name);
    center->m_paramsQueue.push_back(object);
}

void LumoEngine_NotificationCenter::FlushNotifications()
{
    LumoEngine_NotificationCenter* center = SharedInstance();
    if (center->m_flushed)
        return;
    if (++center->m_frameCount < kFlushOnCall)
        return;
    HostSystemLog::Write("LumoEngine_NotificationCenter flushNotifications");
    center->m_flushed = true;
    // Observers that post from here go straight through: the queue is flushed.
    while (!center->m_notificationQueue.empty())
    {
        // The name is copied and the entry erased before the post, so the string outlives its slot
        // and observers find the queue already without it.
        std::string name = center->m_notificationQueue.front();
        void* object = center->m_paramsQueue.front();
        center->m_notificationQueue.erase(center->m_notificationQueue.begin());
        center->m_paramsQueue.erase(center->m_paramsQueue.begin());
        center->FlushNotificationName(name.c_str(), object);
    }
}

void LumoEngine_NotificationCenter::FlushNotificationName(const char* name, void* object)
{
    HostNotificationCenter::GetDefault()->Post(name, object);
}

void LumoEngine_NotificationCenter::Reset()
{
    // Posts still waiting are dropped, not delivered.
    m_flushed = false;
    m_notificationQueue.clear();
    m_paramsQueue.clear();
    m_frameCount = 0;
}

} // namespace Platform
} // namespace Orrery
