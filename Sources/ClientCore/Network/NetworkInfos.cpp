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
    for (uint32_t i = 0; i < table.GetCount(); ++i)
        Memory::Delete(table.GetValueAt(i));
    table.RemoveAll();
}

ServerInfos* NetworkInfos::FindServiceById(uint32_t id) const
{
    uint32_t index = 0;
    return m_services.SearchIndex(id, index) ? m_services.GetValueAt(index) : nullptr;
}

ServerInfos* NetworkInfos::FindService(const String& host) const
{
    return FindServiceById(ComputeCRC32OfString(host.GetBuffer(), 0));
}

String NetworkInfos::GetDomain(const String& host)
{
    const int32_t dot = host.Find(".");
    return dot < 0 ? String() : String(host.GetBuffer() + dot);
}

ServerInfos* NetworkInfos::AddService(const String& host, const String& cookie)
{
    const uint32_t id = ComputeCRC32OfString(host.GetBuffer(), 0);
    if (ServerInfos* found = FindServiceById(id))
        return found;
    ServerInfos* record = Memory::New<ServerInfos>(kMemCategoryNetwork);
    if (!record)
        return nullptr;
    if (!m_services.Add(id, record))
    {
        Memory::Delete(record);
        return nullptr;
    }
    record->id = id;
    record->url = host;
    record->sessionText = cookie;
    const String domain = GetDomain(host);
    if (cookie.IsEmpty() && !domain.IsEmpty())
    {
        for (uint32_t i = 0; i < m_services.GetCount(); ++i)
        {
            const ServerInfos* other = m_services.GetValueAt(i);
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
