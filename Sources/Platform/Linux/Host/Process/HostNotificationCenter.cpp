/*
 * Keeps the observers in one vector and calls the matching ones synchronously, inside Post, on the
 * poster's stack.
 */
#include "HostNotificationCenter.h"

#include <algorithm>

namespace Orrery {
namespace Platform {

HostNotificationCenter* HostNotificationCenter::GetDefault()
{
    static HostNotificationCenter s_default;
    return &s_default;
}

uint32_t HostNotificationCenter::AddObserver(const char* name, Observer observer, void* userData)
{
    if (!name || !observer)
        return 0;
    uint32_t id = m_nextId++;
    m_entries.push_back({id, name, observer, userData});
    return id;
}

void HostNotificationCenter::RemoveObserver(uint32_t id)
{
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(), [id](const Entry& e) { return e.id == id; }),
                    m_entries.end());
}

void HostNotificationCenter::Post(const char* name, void* object)
{
    if (!name)
        return;
    // An observer may grow or shrink m_entries, which would invalidate a loop over it, so a copy
    // is walked. An observer added during a post first hears the next one.
    std::vector<Entry> entries = m_entries;
    for (const Entry& entry : entries)
    {
        // Checked against the live list, so an entry removed by an earlier observer of this post
        // is skipped.
        bool stillThere = std::any_of(m_entries.begin(), m_entries.end(),
                                      [&](const Entry& e) { return e.id == entry.id; });
        if (stillThere && entry.name == name)
            entry.observer(name, object, entry.userData);
    }
}

} // namespace Platform
} // namespace Orrery
