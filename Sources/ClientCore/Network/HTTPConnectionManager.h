// The client's HTTP connection manager. Client host layer; created by the
// network manager's Init and deleted with it. So far it holds the source
// page that relative addresses are resolved against; connection threads,
// channels and requests come with the HTTP client. Main thread only.
#pragma once

#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Orrery {
namespace ClientCore {

class NetworkManager;

class HTTPConnectionManager
{
public:
    HTTPConnectionManager() = default;
    HTTPConnectionManager(const HTTPConnectionManager&) = delete;
    HTTPConnectionManager& operator=(const HTTPConnectionManager&) = delete;

    void SetNetworkManager(NetworkManager* manager) { m_networkManager = manager; }
    NetworkManager* GetNetworkManager() const { return m_networkManager; }

    // Empty until the client names the page its content came from.
    const EngineCore::String& GetSourcePage() const { return m_sourcePage; }
    void SetSourcePage(const EngineCore::String& page) { m_sourcePage = page; }

    // How many channels transfer at once (1..8), and whether network
    // streams open in the system browser; kept for the HTTP client.
    void SetChannelsInUse(int32_t count) { m_channelsInUse = count; }
    int32_t GetChannelsInUse() const { return m_channelsInUse; }
    void SetUseBrowser(bool use) { m_useBrowser = use; }
    bool GetUseBrowser() const { return m_useBrowser; }

    // Stops every transfer; there are none to stop yet.
    void Reset() {}
    // Cancels the requests whose user data is entry; there are none yet.
    void CancelRequestsFor(const void* entry) { (void)entry; }

private:
    NetworkManager* m_networkManager = nullptr;
    EngineCore::String m_sourcePage;
    int32_t m_channelsInUse = 1;
    bool m_useBrowser = false;
};

} // namespace ClientCore
} // namespace Orrery
