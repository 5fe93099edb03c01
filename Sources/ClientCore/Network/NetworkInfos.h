// The client's network configuration: game servers and services, with one
// record per HTTP host for its cookies. Client host layer, network; created
// and owned by the network manager. Main thread only. So far it holds the
// server tables and the service lookups the HTTP client needs; the
// configuration reader and the server and session states come with it.
#pragma once

#include "ServerInfos.h"

#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <cstdint>

namespace Orrery {
namespace ClientCore {

class NetworkInfos
{
public:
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

    ServerTable& GetServers() { return m_servers; }
    ServerTable& GetServices() { return m_services; }
    void RemoveAllServers() { Clear(m_servers); }
    void RemoveAllServices() { Clear(m_services); }

    // The domain of host: from its first "." on, the point included; "" when
    // it has none.
    static EngineCore::String GetDomain(const EngineCore::String& host);

private:
    static void Clear(ServerTable& table);

    ServerTable m_servers;
    ServerTable m_services;
};

} // namespace ClientCore
} // namespace Orrery
