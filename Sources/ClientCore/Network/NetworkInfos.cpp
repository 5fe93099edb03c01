/*
 * Holds two tables of heap records keyed by id, one for game servers and one for HTTP services,
 * and hands out pointers to those records. New records of both tables come from FindOrAdd;
 * services use the CRC-32 of their host text as id. A pointer handed out stays valid until its
 * table is cleared or this object is destroyed.
 */
#include "NetworkInfos.h"

#include "EngineCore/LowLevel/Core/CRC32.h"

namespace Orrery {
namespace ClientCore {

using namespace EngineCore;

NetworkInfos::~NetworkInfos()
{
    Clear(m_servers);
    Clear(m_services);
}

void NetworkInfos::Clear(ServerTable& table)
{
    // The table holds bare pointers, so the records go first and the emptied table follows.
    for (uint32_t i = 0; i < table.GetCount(); ++i)
        Memory::Delete(table.GetValueAt(i));
    table.RemoveAll();
}

ServerInfos* NetworkInfos::Find(const ServerTable& table, uint32_t id)
{
    uint32_t index = 0;
    return table.SearchIndex(id, index) ? table.GetValueAt(index) : nullptr;
}

ServerInfos* NetworkInfos::FindOrAdd(ServerTable& table, uint32_t id)
{
    if (ServerInfos* found = Find(table, id))
        return found;
    ServerInfos* record = Memory::New<ServerInfos>(kMemCategoryNetwork);
    if (!record)
        return nullptr;
    // When the table refuses the entry, nothing else owns the record, so it is deleted here.
    if (!table.Add(id, record))
    {
        Memory::Delete(record);
        return nullptr;
    }
    record->id = id;
    return record;
}

ServerInfos* NetworkInfos::FindServiceById(uint32_t id) const { return Find(m_services, id); }

ServerInfos* NetworkInfos::FindServer(uint32_t id) const { return Find(m_servers, id); }

ServerInfos* NetworkInfos::AddServer(uint32_t id) { return FindOrAdd(m_servers, id); }

ServerInfos* NetworkInfos::FindService(const String& host) const
{
    return FindServiceById(ComputeCRC32OfString(host.GetBuffer(), 0));
}

String NetworkInfos::GetDomain(const String& host)
{
    // "a.b.c" gives ".b.c"; "localhost" gives "".
    const int32_t dot = host.Find(".");
    return dot < 0 ? String() : String(host.GetBuffer() + dot);
}

ServerInfos* NetworkInfos::AddService(const String& host, const String& cookie)
{
    const uint32_t id = ComputeCRC32OfString(host.GetBuffer(), 0);
    // A known host is returned as it stands, and the cookie argument is ignored.
    if (ServerInfos* found = FindServiceById(id))
        return found;
    ServerInfos* record = FindOrAdd(m_services, id);
    if (!record)
        return nullptr;
    record->url = host;
    record->sessionText = cookie;
    const String domain = GetDomain(host);
    if (cookie.IsEmpty() && !domain.IsEmpty())
    {
        for (uint32_t i = 0; i < m_services.GetCount(); ++i)
        {
            const ServerInfos* other = m_services.GetValueAt(i);
            // The new record is already in the table, so it has to be skipped here.
            if (other != record && !other->sessionText.IsEmpty() && other->url.EndsWith(domain))
            {
                record->sessionText = other->sessionText;
                break;
            }
        }
    }
    return record;
}

} // namespace ClientCore
} // namespace Orrery
