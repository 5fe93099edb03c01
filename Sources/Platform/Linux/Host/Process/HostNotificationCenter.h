// The default notification centre of the Linux host: observers register for a
// name and are called, in the order they registered, with each notification
// of that name posted here. Stands in for the device's default centre; the
// deferred notification queue posts into it. One instance per process,
// never destroyed; main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Orrery {
namespace Platform {

class HostNotificationCenter
{
public:
    // object is the poster's, passed through; null stands for "no object".
    typedef void (*Observer)(const char* name, void* object, void* userData);

    static HostNotificationCenter* GetDefault();

    // Its id (never 0), for RemoveObserver.
    uint32_t AddObserver(const char* name, Observer observer, void* userData);
    void RemoveObserver(uint32_t id);
    // Observers may add or remove observers while they are called.
    void Post(const char* name, void* object);

private:
    struct Entry
    {
        uint32_t id;
        std::string name;
        Observer observer;
        void* userData;
    };

    HostNotificationCenter() = default;

    std::vector<Entry> m_entries;
    uint32_t m_nextId = 1;
};

} // namespace Platform
} // namespace Orrery
