// One server record of the client's network configuration: a game server, a
// service (environment, authentication, data server), or an HTTP host whose
// cookies the client keeps. Client host layer, network; owned by
// NetworkInfos, main thread only.
#pragma once

#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Orrery {
namespace ClientCore {

// A session of a game server, keyed by the CRC-32 of its name.
class SessionInfos
{
public:
    EngineCore::String name;
    uint32_t memberCount = 0;
};

class ServerInfos
{
public:
    ServerInfos() = default;
    ServerInfos(const ServerInfos&) = delete;
    ServerInfos& operator=(const ServerInfos&) = delete;

    // The record's key in its table.
    uint32_t id = 0;
    // URL, host or peer identifier.
    EngineCore::String url;
    int32_t port = -1;
    // The session list text of game and service records; the cookie text
    // ("name=value; " pairs) of HTTP host records.
    EngineCore::String sessionText;
    EngineCore::String name;
    EngineCore::IntegerHashTable<SessionInfos, EngineCore::kMemCategoryNetwork> sessions;
    float latestPing = 0.0f;
    float averagePing = 0.0f;
};

} // namespace ClientCore
} // namespace Orrery
