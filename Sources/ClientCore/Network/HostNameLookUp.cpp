#include "HostNameLookUp.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>

#include <string>

namespace Orrery {
namespace ClientCore {

using namespace EngineCore;

namespace {
// The first IPv4 address of a name.
bool LookUpName(const char* host, uint32_t& address)
{
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found)
        return false;
    address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return true;
}

// Every IPv4 address of a name, in the system's order.
uint32_t LookUpAddresses(const char* host, uint32_t* addresses, uint32_t capacity)
{
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found)
        return 0;
    uint32_t count = 0;
    for (const addrinfo* entry = found; entry && count < capacity; entry = entry->ai_next)
    {
        if (entry->ai_family == AF_INET && entry->ai_addr)
            addresses[count++] = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr;
    }
    freeaddrinfo(found);
    return count;
}

// Trivially destroyed, so that a worker still waiting for its name server
// at the process's end never meets a destroyed resolver or count.
std::atomic<HostNameLookUp::Resolver> s_lookUpResolver{&LookUpName};
std::atomic<HostNameLookUp::AddressesResolver> s_addressesResolver{&LookUpAddresses};
std::atomic<uint32_t> s_runningLookUps{0};
} // namespace

// What a worker and the record that asked for it share. Held by the system
// allocator through shared pointers, not the engine's memory: an abandoned
// job may end after the engine, or during the process's exit.
struct HostNameLookUp::Job
{
    std::string host;
    Resolver resolver = nullptr;
    // Set instead of resolver when every address is asked for.
    AddressesResolver addressesResolver = nullptr;
    // Written before done is set, read after it is seen.
    uint32_t address = 0;
    uint32_t addresses[kMaxAddresses] = {};
    uint32_t count = 0;
    bool found = false;
    std::atomic<bool> done{false};

    static void* Run(void* shared)
    {
        std::shared_ptr<Job> job(std::move(*static_cast<std::shared_ptr<Job>*>(shared)));
        delete static_cast<std::shared_ptr<Job>*>(shared);
        uint32_t address = 0;
        if (job->addressesResolver)
        {
            const uint32_t count = job->addressesResolver(job->host.c_str(), job->addresses, kMaxAddresses);
            job->count = count < kMaxAddresses ? count : static_cast<uint32_t>(kMaxAddresses);
            job->found = job->count != 0;
            address = job->found ? job->addresses[0] : 0;
        }
        else
            job->found = job->resolver(job->host.c_str(), address);
        job->address = address;
        job->done.store(true, std::memory_order_release);
        // The job goes with the last owner: this worker, or the record.
        job.reset();
        s_runningLookUps.fetch_sub(1);
        return nullptr;
    }
};

HostNameLookUp::Resolver HostNameLookUp::SetResolver(Resolver resolver)
{
    return s_lookUpResolver.exchange(resolver ? resolver : &LookUpName);
}

HostNameLookUp::AddressesResolver HostNameLookUp::SetAddressesResolver(AddressesResolver resolver)
{
    return s_addressesResolver.exchange(resolver ? resolver : &LookUpAddresses);
}

uint32_t HostNameLookUp::GetRunningCount() { return s_runningLookUps.load(); }

void HostNameLookUp::Forget()
{
    m_looked = false;
    m_found = false;
    m_count = 0;
    m_job.reset();
    m_looking = false;
}

bool HostNameLookUp::StartJob()
{
    uint32_t running = s_runningLookUps.load();
    do
    {
        if (running >= kMaxRunning)
            return false;
    } while (!s_runningLookUps.compare_exchange_weak(running, running + 1));
    m_job = std::make_shared<Job>();
    m_job->host = m_name.GetBuffer();
    if (m_all)
        m_job->addressesResolver = s_addressesResolver.load();
    else
        m_job->resolver = s_lookUpResolver.load();
    auto* shared = new std::shared_ptr<Job>(m_job);
    pthread_attr_t attributes;
    bool started = pthread_attr_init(&attributes) == 0;
    if (started)
    {
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        pthread_t worker;
        started = pthread_create(&worker, &attributes, &Job::Run, shared) == 0;
        pthread_attr_destroy(&attributes);
    }
    if (!started)
    {
        // No thread for it: the look-up failed, and is tried again later.
        delete shared;
        s_runningLookUps.fetch_sub(1);
        m_job->done = true;
    }
    return true;
}

HostNameLookUp::Result HostNameLookUp::Resolve(const String& host, uint32_t retrySeconds)
{
    return Look(host, retrySeconds, false);
}

HostNameLookUp::Result HostNameLookUp::ResolveAll(const String& host, uint32_t retrySeconds)
{
    return Look(host, retrySeconds, true);
}

HostNameLookUp::Result HostNameLookUp::Look(const String& host, uint32_t retrySeconds, bool all)
{
    // A name found is kept; one not found (yet: a player may start before
    // the name is known) is asked again once retrySeconds have passed.
    if (!m_looked || m_name != host || m_all != all)
    {
        Forget();
        m_name = host;
        m_all = all;
        m_looked = true;
        in_addr dotted;
        if (inet_pton(AF_INET, host.GetBuffer(), &dotted) == 1)
        {
            m_address = dotted.s_addr;
            m_addresses[0] = m_address;
            m_count = 1;
            m_found = true;
            return kFound;
        }
        m_looking = true;
    }
    else if (m_found)
        return kFound;
    else if (!m_looking && m_failed.Update() >= static_cast<float>(retrySeconds))
        m_looking = true;
    if (!m_looking)
        return kNotFound;
    if (!m_job && !StartJob())
        return kLooking;
    if (!m_job->done.load(std::memory_order_acquire))
        return kLooking;
    m_found = m_job->found;
    m_address = m_job->address;
    m_count = !m_found ? 0 : all ? m_job->count : 1;
    for (uint32_t i = 0; i < m_count; ++i)
        m_addresses[i] = all ? m_job->addresses[i] : m_address;
    m_job.reset();
    m_looking = false;
    m_failed.Reset();
    return m_found ? kFound : kNotFound;
}

} // namespace ClientCore
} // namespace Orrery
