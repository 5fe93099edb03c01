// The client's network layer: owner of the connection threads and the client
// network configuration. Client host layer; created by the client engine at
// its initialisation and deleted at its shutdown. So far it keeps what the
// engine hands it (Kernel, game manager, standalone mode, the host's network
// waker); the connection managers come with the network subsystem. Main
// thread only. It also holds the page relative addresses are resolved
// against and the client's URL helpers.
#pragma once

#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {
class Kernel;
}

namespace ClientCore {

class GameManager;
class HTTPConnectionManager;
class KVBINConnectionManager;

class NetworkManager
{
public:
    // Called when a connection attempt fails, to wake the network link; its
    // answer decides whether the request is marked unreachable. The second
    // argument is the manager.
    typedef int (*WakeUpCallback)(void* userData, void* networkManager);

    // Port of a server named without one.
    enum : int32_t { kDefaultServerPort = 5354, kHTTPPort = 80, kHTTPSPort = 443 };
    // Seconds a socket waits when the game asks for 0.
    enum : uint32_t { kDefaultSocketTimeout = 60 };

    NetworkManager();
    ~NetworkManager();
    NetworkManager(const NetworkManager&) = delete;
    NetworkManager& operator=(const NetworkManager&) = delete;

    // The state of the client's network configuration.
    enum State : int32_t
    {
        kStateNone = 0,
        kStatePending = 1,
        kStateAuthenticated = 2
    };

    // Stores both and creates the HTTP and KVBIN managers unless there are
    // some; 1.
    int Init(EngineCore::Kernel* kernel, GameManager* gameManager);
    // Once per client frame; nothing is transferred yet.
    void Update() {}
    // Resets the configuration state and stops every HTTP transfer; the
    // mode matters to the binary protocol's connections, which come later.
    void Disconnect(int32_t mode);

    // Non-zero enables per-host cookies and local URL opening.
    void SetStandaloneMode(int32_t mode) { m_standalone = mode; }
    int32_t GetStandaloneMode() const { return m_standalone; }
    void SetWakeUpCallback(WakeUpCallback callback, void* userData);
    WakeUpCallback GetWakeUpCallback() const { return m_wakeUpCallback; }

    EngineCore::Kernel* GetKernel() const { return m_kernel; }
    GameManager* GetGameManager() const { return m_gameManager; }
    // The game manager clears its link when it goes.
    void SetGameManager(GameManager* manager) { m_gameManager = manager; }
    int32_t GetState() const { return m_state; }
    void SetState(int32_t state) { m_state = state; }
    // Null before Init.
    HTTPConnectionManager* GetHTTPManager() const { return m_httpManager; }
    KVBINConnectionManager* GetKVBINManager() const { return m_kvbinManager; }

    // Socket-layer settings. The connection threads read them without a
    // lock; set them while no connection is being made.
    enum : int32_t { kDefaultProxyPort = 1080 };
    // An empty host means no proxy.
    void SetProxy(const EngineCore::String& host, int32_t port);
    const EngineCore::String& GetProxyHost() const { return m_proxyHost; }
    int32_t GetProxyPort() const { return m_proxyPort; }
    const EngineCore::String& GetLastError() const { return m_lastError; }
    void SetLastError(const char* text) { m_lastError = text; }
    // The wake-up callback's answer; true when there is none.
    bool WakeUp();
    // The machine's name, or the last private IPv4 address it resolves to
    // (10/8, 172.16/12, 192.168/16); "" when it cannot be read.
    static EngineCore::String GetLocalHostName();

    // A server record of the network configuration. Stand-in until the
    // configuration reader fills it: tests and the host set it directly.
    struct ServerRecord
    {
        bool present = false;
        EngineCore::String address;
        EngineCore::String cookie;
    };
    void SetEnvironmentServer(const ServerRecord& record) { m_environmentServer = record; }
    const ServerRecord& GetEnvironmentServer() const { return m_environmentServer; }
    void SetDataServer(const ServerRecord& record) { m_dataServer = record; }
    // The environment server when no data server is configured.
    const ServerRecord& GetDataServer() const { return m_dataServer.present ? m_dataServer : m_environmentServer; }
    // Seconds; kept for the socket layer.
    void SetSocketTimeout(uint32_t seconds) { m_socketTimeout = seconds; }
    uint32_t GetSocketTimeout() const { return m_socketTimeout; }

    // "localhost" until a source page is set; the referer of requests.
    const EngineCore::String& GetCurrentPage() const { return m_currentPage; }
    // Only the first "http://" page counts: it is kept up to its last "/".
    void SetSourcePage(const EngineCore::String& url);
    // url unchanged when it holds "://"; otherwise resolved against base, or
    // against the source page when base is empty, or unchanged without
    // either. A url beginning with "/" keeps only the base's scheme and host.
    EngineCore::String BuildURL(const EngineCore::String& url, const EngineCore::String& base) const;

    // "host:port"; without ":" the whole text and kDefaultServerPort.
    static void SplitHostPort(const EngineCore::String& text, EngineCore::String& host, int32_t& port);
    // Host, port (443 with TLS, 80 without, unless given) and TLS ("https"
    // in any case); true when the url has no path after its host.
    static bool ParseURL(const EngineCore::String& url, EngineCore::String& host, int32_t& port, bool& tls);

private:
    EngineCore::Kernel* m_kernel = nullptr;
    HTTPConnectionManager* m_httpManager = nullptr;
    KVBINConnectionManager* m_kvbinManager = nullptr;
    GameManager* m_gameManager = nullptr;
    WakeUpCallback m_wakeUpCallback = nullptr;
    void* m_wakeUpUserData = nullptr;
    int32_t m_standalone = 0;
    int32_t m_state = kStateNone;
    EngineCore::String m_currentPage;
    ServerRecord m_environmentServer;
    ServerRecord m_dataServer;
    uint32_t m_socketTimeout = kDefaultSocketTimeout;
    EngineCore::String m_proxyHost;
    int32_t m_proxyPort = kDefaultProxyPort;
    EngineCore::String m_lastError;
};

} // namespace ClientCore
} // namespace Orrery
