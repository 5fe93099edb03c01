// The client's network configuration: game servers and services, with one
// record per HTTP host for its cookies, and the states of the configuration,
// the current server and the current session. Client host layer, network;
// created and owned by the network manager. Main thread only, except the
// state words and the current ids, which the connection threads write
// (single words).
#pragma once

#include "ServerInfos.h"

#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <atomic>
#include <cstdint>

namespace Orrery {
namespace ClientCore {

class NetworkInfos
{
public:
    // Values of state.
    enum : uint32_t
    {
        kStatusNone = 0,
        kStatusPending = 1,
        kStatusAuthenticated = 2,
        kStatusSearchFinished = 3
    };
    // Values of serverStatus and sessionStatus (kStatusNone, kStatusPending).
    enum : uint32_t { kStatusConnected = 2 };

    // Records are owned through pointers, so that a table's growth never
    // moves a record a caller holds.
    typedef EngineCore::IntegerHashTable<ServerInfos*, EngineCore::kMemCategoryNetwork> ServerTable;

    NetworkInfos() = default;
    ~NetworkInfos();
    NetworkInfos(const NetworkInfos&) = delete;
    NetworkInfos& operator=(const NetworkInfos&) = delete;

    // The services record keyed by the CRC-32 of host, or null.
    ServerInfos* FindService(const EngineCore::String& host) const;
    ServerInfos* FindServiceById(uint32_t id) const;
    uint32_t GetServiceCount() const { return m_services.GetCount(); }
    ServerInfos* GetServiceAt(uint32_t index) const { return m_services.GetValueAt(index); }
    // The record of host, added when missing with url = host and the cookie
    // text; a new record with no cookie text takes the first non-empty one
    // of another record whose url ends with host's domain (from its first
    // "."). Null when memory runs out.
    ServerInfos* AddService(const EngineCore::String& host, const EngineCore::String& cookie);
    // Null while the matching key is 0; otherwise its services record,
    // added with that id when missing (null only when memory runs out).
    ServerInfos* GetEnvironmentServer() { return ServiceOfId(environmentServerId); }
    ServerInfos* GetAuthenticationServer() { return ServiceOfId(authenticationServerId); }
    ServerInfos* GetDataServer() { return ServiceOfId(dataServerId); }
    // The game server of key id, or null.
    ServerInfos* FindServer(uint32_t id) const;
    // The game server of key id, added with that id when missing.
    ServerInfos* AddServer(uint32_t id);

    ServerTable& GetServers() { return m_servers; }
    ServerTable& GetServices() { return m_services; }
    void RemoveAllServers() { Clear(m_servers); }
    void RemoveAllServices() { Clear(m_services); }

    // The domain of host: from its first "." on, the point included; "" when
    // it has none.
    static EngineCore::String GetDomain(const EngineCore::String& host);

    uint32_t environmentServerId = 0;
    uint32_t authenticationServerId = 0;
    uint32_t dataServerId = 0;
    std::atomic<uint32_t> state{kStatusNone};
    std::atomic<uint32_t> currentServerId{0};
    std::atomic<uint32_t> serverStatus{kStatusNone};
    std::atomic<uint32_t> currentSessionId{0};
    std::atomic<uint32_t> sessionStatus{kStatusNone};

private:
    static void Clear(ServerTable& table);
    static ServerInfos* Find(const ServerTable& table, uint32_t id);
    static ServerInfos* FindOrAdd(ServerTable& table, uint32_t id);
    ServerInfos* ServiceOfId(uint32_t id) { return id ? FindOrAdd(m_services, id) : nullptr; }

    ServerTable m_servers;
    ServerTable m_services;
};

} // namespace ClientCore
} // namespace Orrery
