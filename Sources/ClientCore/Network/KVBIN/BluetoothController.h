// Owns the peer session of the KVBIN peer transport, hears its callbacks and
// ties it to the KVBIN connection manager and to the one request it serves
// as a client. Client host layer; one per connection manager, created by
// KVBINBluetoothIsAvailable and released with the manager. Callbacks,
// binding, hosting and searching run on the main thread; SendData runs on
// the network thread, so the session pointer is guarded while it sends.
#pragma once

#include "ClientCore/Network/KVBIN/KVBINPeerSession.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Mutex.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <atomic>
#include <cstdint>

namespace Orrery {
namespace ClientCore {

class KVBINConnectionManager;
class KVBINRequest;

class BluetoothController : public KVBINPeerSessionDelegate
{
public:
    // Seconds a searching device waits for the host it found.
    static constexpr float kConnectTimeoutSeconds = 10.0f;
    static constexpr const char* kHostPeerName = "LocalHost";

    // Available when the platform handed down a session factory.
    BluetoothController();
    ~BluetoothController() override;
    BluetoothController(const BluetoothController&) = delete;
    BluetoothController& operator=(const BluetoothController&) = delete;

    // The platform's sessions; null leaves devices without peer sessions.
    static void SetSessionFactory(KVBINPeerSessionFactory factory);

    bool IsBluetoothAvailable() const { return m_available; }
    void SetKVBINConnectionManager(KVBINConnectionManager* manager) { m_manager = manager; }
    // Binds the request; null unbinds (dropping the host's peer of the bound
    // request, or ending a client's session).
    void SetKVBINRequest(KVBINRequest* request);
    KVBINRequest* GetKVBINRequest() const { return m_request.load(); }
    // The request is being destroyed: it is unbound without other effect.
    void ForgetRequest(KVBINRequest* request);
    // 1 when hosting or searching started, 0 without peer sessions.
    int CreateBluetoothServer(uint32_t port);
    int SearchBluetoothServer(uint32_t port);
    // Bytes sent: the buffer's size, also for a request without a peer; 0
    // without a session or when it refuses.
    int32_t SendData(const EngineCore::Buffer& buffer, KVBINRequest* request);
    bool IsHosting() const { return m_hosting; }
    const EngineCore::String& GetServerFound() const { return m_serverFound; }
    bool HasSession() const { return m_session != nullptr; }

    void OnPeerStateChanged(const EngineCore::String& peer, uint32_t state) override;
    void OnConnectionRequest(const EngineCore::String& peer) override;
    void OnConnectionFailed(const EngineCore::String& peer) override;
    void OnSessionFailed() override;
    void OnDataReceived(const uint8_t* data, uint32_t size, const EngineCore::String& peer) override;

private:
    bool StartSession(uint32_t mode);
    void TearDownSession();
    void RecordServer(const EngineCore::String& peer);
    // Both failure callbacks: the search ends or the request is unbound.
    void Fail();

    KVBINPeerSession* m_session = nullptr;
    EngineCore::Mutex m_sessionMutex;
    KVBINConnectionManager* m_manager = nullptr;
    std::atomic<KVBINRequest*> m_request{nullptr};
    bool m_hosting = false;
    bool m_available = false;
    EngineCore::String m_serverFound;
};

} // namespace ClientCore
} // namespace Orrery
