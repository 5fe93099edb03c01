// One host name's look-up, for the connections of the KVBIN and HTTP
// managers and for the machine's own name: it never waits for the name
// server. Client host layer, network; held by value by each request, one per
// name it connects to (host, proxy), and used by the thread that connects it.
#pragma once

#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Timer.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace Orrery {
namespace ClientCore {

class HostNameLookUp
{
public:
    // Looks a host name up (not a dotted address); true with the IPv4
    // address in network order.
    typedef bool (*Resolver)(const char* host, uint32_t& address);
    // Replaces the system's look-up, for tests; the previous one. A look-up
    // keeps the resolver it started with.
    static Resolver SetResolver(Resolver resolver);
    // Every IPv4 address of a name (network order), in the system's order,
    // at most capacity of them; how many, 0 when none.
    enum : uint32_t { kMaxAddresses = 16 };
    typedef uint32_t (*AddressesResolver)(const char* host, uint32_t* addresses, uint32_t capacity);
    // Replaces the system's look-up of every address, for tests; the
    // previous one.
    static AddressesResolver SetAddressesResolver(AddressesResolver resolver);
    // Look-ups whose workers have not ended yet, abandoned ones included
    // (process-wide).
    static uint32_t GetRunningCount();
    // At most this many look-ups run at once, process-wide: a name asked for
    // while they all wait for their name servers is looked up once one ends.
    enum : uint32_t { kMaxRunning = 8 };
    enum Result
    {
        kFound,
        // The look-up runs: ask again on a later call.
        kLooking,
        kNotFound
    };

    HostNameLookUp() = default;
    HostNameLookUp(const HostNameLookUp&) = delete;
    HostNameLookUp& operator=(const HostNameLookUp&) = delete;

    // Never waits. A dotted address is taken as it is; a name found is kept
    // until the name changes; a name not found is looked up again once
    // retrySeconds have passed. The address (network order) with kFound.
    Result Resolve(const EngineCore::String& host, uint32_t retrySeconds);
    uint32_t GetAddress() const { return m_address; }
    // The same, for every address of the name (GetAddress is the first):
    // for a caller that chooses among them.
    Result ResolveAll(const EngineCore::String& host, uint32_t retrySeconds);
    uint32_t GetAddressCount() const { return m_count; }
    // Network order; index below GetAddressCount.
    uint32_t GetAddressAt(uint32_t index) const { return m_addresses[index]; }
    // The system's look-up may take half a minute: it runs on a detached
    // worker that shares the job with this record. Forgetting the name (or
    // destroying the record) abandons the job, which the worker frees when
    // it ends; nothing waits for it.
    void Forget();
    // A look-up runs, or waits for a free worker; read by any thread.
    bool IsLooking() const { return m_looking.load(); }

    struct Job;

private:
    // False when every worker is busy: a later call starts it.
    bool StartJob();
    Result Look(const EngineCore::String& host, uint32_t retrySeconds, bool all);

    EngineCore::String m_name;
    uint32_t m_address = 0;
    uint32_t m_addresses[kMaxAddresses] = {};
    uint32_t m_count = 0;
    // The look-up asks for every address.
    bool m_all = false;
    bool m_looked = false;
    bool m_found = false;
    EngineCore::Timer m_failed;
    std::shared_ptr<Job> m_job;
    std::atomic<bool> m_looking{false};
};

} // namespace ClientCore
} // namespace Orrery
