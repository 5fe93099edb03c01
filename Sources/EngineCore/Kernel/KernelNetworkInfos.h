// The Kernel's network information: servers and sessions found by the network
// layer and the state of the current connection. Kernel layer; one record,
// created empty by Kernel::Init and deleted by Kernel::Shutdown. The network
// threads write its status, server, ping and session fields without a lock;
// scripts read them on the main thread.
#pragma once

#include "Kernel.h"

#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <atomic>
#include <cstdint>

namespace Orrery {
namespace EngineCore {

struct Kernel::SessionInfos
{
    String name;
    uint32_t userCount = 0;
};

struct Kernel::ServerInfos
{
    ServerInfos() = default;
    // Deep: the tables hold their records by value.
    ServerInfos(const ServerInfos& other) : name(other.name) { sessions.Copy(other.sessions); }
    ServerInfos& operator=(const ServerInfos&) = delete;

    String name;
    IntegerHashTable<SessionInfos, kMemCategoryNone> sessions; // by CRC-32 of the name
};

struct Kernel::NetworkInfos
{
    IntegerHashTable<ServerInfos, kMemCategoryNone> servers; // by CRC-32 of the name
    uint32_t status = 0;
    // Atomic: a connection thread that ends by itself clears the current
    // server and session words under the main thread.
    std::atomic<uint32_t> currentServer{0}; // 0: none
    std::atomic<uint32_t> currentServerStatus{0};
    float currentPingDelay = 0.0f;
    float averagePingDelay = 0.0f;
    std::atomic<uint32_t> currentSession{0}; // 0: none
    std::atomic<uint32_t> currentSessionStatus{0};
    String environmentServerAddress;
};

} // namespace EngineCore
} // namespace Orrery
