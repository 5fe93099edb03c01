// The client's network layer: owner of the HTTP and KVBIN connection
// managers and of the client network configuration, which it keeps in step
// with the Kernel's network information (servers and sessions the scripts
// pick) and serves to the Kernel through its network delegates. Client host
// layer; created by the client engine at its initialisation and deleted at
// its shutdown. Main thread only, except the settings the socket layer
// reads (time-out, proxy, waker: set before transfers start) and the last
// error, which it writes. It also holds the page relative addresses are
// resolved against and the client's URL helpers.
#pragma once

#include "ClientCore/Network/HostNameLookUp.h"
#include "EngineCore/LowLevel/Core/Mutex.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <atomic>
#include <cstdint>

namespace Orrery {
namespace EngineCore {
class Kernel;
}

namespace ClientCore {

class GameManager;
class HTTPConnectionManager;
class KVBINConnectionManager;
class NetworkInfos;

class NetworkManager
{
public:
    // Called when a connection attempt fails, to wake the network link; its
    // answer decides whether the request is marked unreachable. The second
    // argument is the manager.
    typedef int (*WakeUpCallback)(void* userData, void* networkManager);

    // Port of a server named without one.
    enum : int32_t { kDefaultServerPort = 5354, kHTTPPort = 80, kHTTPSPort = 443 };
    // Seconds a socket waits when the game asks for 0, and until it asks.
    enum : uint32_t { kDefaultSocketTimeout = 60, kInitialSocketTimeout = 5 };
    enum : int32_t { kDefaultProxyPort = 1080 };

    NetworkManager();
    ~NetworkManager();
    NetworkManager(const NetworkManager&) = delete;
    NetworkManager& operator=(const NetworkManager&) = delete;

    // The state of the client's network configuration (NetworkInfos' state).
    enum State : int32_t
    {
        kStateNone = 0,
        kStatePending = 1,
        kStateAuthenticated = 2
    };

    // Stores both, creates the HTTP and KVBIN managers unless there are
    // some, and registers the Kernel's five network delegates; 1.
    int Init(EngineCore::Kernel* kernel, GameManager* gameManager);
    // Once per client frame: the KVBIN and HTTP updates, the Kernel's
    // network information, then the last connection error, logged once.
    void Update();
    // Forgets the configuration, the servers and their states (here and in
    // the Kernel) and stops every transfer; the manager keeps working only
    // with keepRunning. Returns the stopping flag.
    int32_t Reset(bool keepRunning);
    // The game manager's disconnection: Reset with the mode as keepRunning.
    void Disconnect(int32_t mode) { Reset(mode != 0); }
    // Brings the Kernel's network information and this configuration into
    // step: servers the scripts added, the environment server, sessions,
    // pings, and the server and session the scripts ask for.
    void SyncNetworkInfos();
    // Posts LOGIN and PWD to url (or to the known authentication server);
    // the reply is read as a network configuration.
    void Authenticate(const EngineCore::String& url, const EngineCore::String& login,
                      const EngineCore::String& password);

    // Non-zero enables per-host cookies and local URL opening.
    void SetStandaloneMode(int32_t mode) { m_standalone = mode; }
    int32_t GetStandaloneMode() const { return m_standalone; }
    void SetWakeUpCallback(WakeUpCallback callback, void* userData);
    WakeUpCallback GetWakeUpCallback() const { return m_wakeUpCallback; }
    // The waker's answer after a failed connection attempt; true without one.
    // Called on the connection threads.
    bool WakeUp();

    // SOCKS 4 proxy of plain connections; an empty host means none. The
    // connection threads read it without a lock: set it while no connection
    // is being made.
    void SetProxy(const EngineCore::String& host, int32_t port);
    const EngineCore::String& GetProxyHost() const { return m_proxyHost; }
    int32_t GetProxyPort() const { return m_proxyPort; }
    // Set by the socket layer on any thread; taken (and cleared) by Update.
    void SetLastError(const char* text);
    EngineCore::String TakeLastError();
    // Set while the manager shuts down or resets: every HTTP transfer ends
    // at the next update.
    bool IsStopping() const { return m_stopping != 0; }
    void SetStopping(bool stopping) { m_stopping = stopping ? 1 : 0; }
    // Null only when memory ran out at construction.
    NetworkInfos* GetNetworkInfos() const { return m_networkInfos; }

    EngineCore::Kernel* GetKernel() const { return m_kernel; }
    GameManager* GetGameManager() const { return m_gameManager; }
    // The game manager clears its link when it goes.
    void SetGameManager(GameManager* manager) { m_gameManager = manager; }
    int32_t GetState() const;
    void SetState(int32_t state);
    // Null before Init.
    HTTPConnectionManager* GetHTTPManager() const { return m_httpManager; }
    KVBINConnectionManager* GetKVBINManager() const { return m_kvbinManager; }

    // The machine's name, or the last private IPv4 address (10/8,
    // 172.16/12, 192.168/16) that name resolves to; "" when the name cannot
    // be read. Never waits for a name server: the hosts file's addresses for
    // the name when it lists some, else those the look-up an initialised
    // manager started has found; the name while it still runs.
    static EngineCore::String GetLocalHostName();
    // Where GetLocalHostName reads the hosts file, for tests (the caller
    // keeps the text); the previous path.
    static const char* SetHostsFilePath(const char* path);

    // A copy of a service of the network configuration, for the game
    // manager's saves.
    struct ServerRecord
    {
        bool present = false;
        EngineCore::String address;
        EngineCore::String cookie;
    };
    ServerRecord GetEnvironmentServer() const;
    // Names the environment server as a configuration reply would (the data
    // server too while none is named); a record not present forgets it.
    void SetEnvironmentServer(const ServerRecord& record);
    // The environment server when the configuration names no data server.
    ServerRecord GetDataServer() const;
    // Seconds of connection and transfer time-out; read by the socket layer.
    void SetSocketTimeout(uint32_t seconds) { m_socketTimeout.store(seconds); }
    uint32_t GetSocketTimeout() const { return m_socketTimeout.load(); }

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
    void RegisterDelegates(bool on);
    // Steps of SyncNetworkInfos.
    void SyncServers();
    void SyncEnvironmentServer();
    void SyncSessions();
    void SyncServerChoice();
    void SyncSessionChoice();
    void DisconnectHost();
    // Empties both server tables here and the Kernel's.
    void ClearServers(bool services);
    // Starts looking the machine's name up, so that the answer is in by the
    // time a game creates its server; the look-up of the last manager
    // started of those still there serves GetLocalHostName.
    void StartLocalNameLookUp();

    // Kernel delegates; userData is the manager.
    static void OpenURLDelegate(const char* url, const char* target, void* userData);
    static void CreateServerDelegate(uint32_t port, void* userData);
    static void SearchServersDelegate(uint32_t port, void* userData);
    static void AuthenticateDelegate(const EngineCore::String& url, const EngineCore::String& login,
                                     const EngineCore::String& password, void* userData);
    static void DisconnectDelegate(void* userData);

    EngineCore::Kernel* m_kernel = nullptr;
    HTTPConnectionManager* m_httpManager = nullptr;
    KVBINConnectionManager* m_kvbinManager = nullptr;
    GameManager* m_gameManager = nullptr;
    WakeUpCallback m_wakeUpCallback = nullptr;
    void* m_wakeUpUserData = nullptr;
    int32_t m_standalone = 0;
    EngineCore::String m_currentPage;
    std::atomic<uint32_t> m_socketTimeout{kInitialSocketTimeout};
    NetworkInfos* m_networkInfos = nullptr;
    EngineCore::String m_proxyHost;
    int32_t m_proxyPort = kDefaultProxyPort;
    int32_t m_stopping = 0;
    EngineCore::Mutex m_lastErrorMutex;
    EngineCore::String m_lastError;
    // The machine's own name; guarded by a process-wide lock, since
    // GetLocalHostName is static.
    HostNameLookUp m_localName;
    // The manager that started its look-up before this one (same lock).
    NetworkManager* m_olderNameOwner = nullptr;
    bool m_nameOwnerListed = false;
};

} // namespace ClientCore
} // namespace Orrery
