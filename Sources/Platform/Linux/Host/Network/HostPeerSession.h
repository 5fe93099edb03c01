// The Linux stand-in for the device's peer sessions: a loopback transport in
// which every session of this process is a nearby device. Client-mode
// sessions see the available server-mode ones; connecting, accepting,
// denying, disconnecting and data are queued and delivered to the delegates
// on the main thread (from the main run loop, or DeliverPending), in order.
// The transport owns its sessions' lifetime through Destroy; the registry is
// process-wide and never destroyed. SendData may be called from any thread.
#pragma once

#include "ClientCore/Network/KVBIN/KVBINPeerSession.h"

#include <cstdint>
#include <set>
#include <string>
#include <utility>

namespace Orrery {
namespace Platform {

class HostPeerSession : public ClientCore::KVBINPeerSession
{
public:
    // The session factory handed to the transport; null for an unknown mode.
    static ClientCore::KVBINPeerSession* Create(uint32_t mode);
    // Delivers the queued callbacks and fails connection attempts whose
    // time-out has passed; the number of callbacks made. Main thread.
    static uint32_t DeliverPending();
    // For tests: sessions alive in the process.
    static uint32_t GetSessionCount();

    const std::string& GetPeerID() const { return m_peerID; }

    void Destroy() override;
    void SetDelegate(ClientCore::KVBINPeerSessionDelegate* delegate) override;
    void SetDataReceiveHandler(ClientCore::KVBINPeerSessionDelegate* handler) override;
    void SetAvailable(bool available) override;
    void ConnectToPeer(const EngineCore::String& peer, float timeoutSeconds) override;
    bool AcceptConnectionFromPeer(const EngineCore::String& peer) override;
    void DenyConnectionFromPeer(const EngineCore::String& peer) override;
    void DisconnectFromAllPeers() override;
    void DisconnectPeerFromAllPeers(const EngineCore::String& peer) override;
    EngineCore::String GetDisplayNameForPeer(const EngineCore::String& peer) const override;
    bool SendData(const uint8_t* data, uint32_t size, const EngineCore::String& peer) override;

private:
    friend struct HostPeerAir;
    HostPeerSession(uint32_t id, uint32_t mode);
    ~HostPeerSession() override = default;

    uint32_t m_id;
    uint32_t m_mode;
    std::string m_peerID;
    std::string m_displayName;
    bool m_available = false;
    ClientCore::KVBINPeerSessionDelegate* m_delegate = nullptr;
    ClientCore::KVBINPeerSessionDelegate* m_handler = nullptr;
    // Peers by session id, under the registry's mutex.
    std::set<uint32_t> m_connected;
    std::set<uint32_t> m_requestsIn;
    // Attempts of this session: peer id → deadline in seconds.
    std::set<std::pair<uint32_t, double>> m_attempts;
};

} // namespace Platform
} // namespace Orrery
