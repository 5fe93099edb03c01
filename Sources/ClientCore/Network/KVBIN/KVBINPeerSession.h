// The peer-session service as the KVBIN peer transport uses it: sessions in
// server or client mode that find each other, connect with a time-out,
// accept or deny, disconnect, and carry data reliably. Client host layer; the
// platform layer implements it and hands its factory down at start-up
// (KVBINBluetoothSetSessionFactory). Callbacks reach the delegate on the
// main thread; SendData may be called from any thread.
#pragma once

#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Orrery {
namespace ClientCore {

class KVBINPeerSessionDelegate
{
public:
    virtual ~KVBINPeerSessionDelegate() = default;
    // state: a KVBINPeerSession::PeerState.
    virtual void OnPeerStateChanged(const EngineCore::String& peer, uint32_t state) = 0;
    virtual void OnConnectionRequest(const EngineCore::String& peer) = 0;
    // A connection asked for with ConnectToPeer failed, was denied or timed out.
    virtual void OnConnectionFailed(const EngineCore::String& peer) = 0;
    virtual void OnSessionFailed() = 0;
    // Data from a connected peer; the bytes live for the call only.
    virtual void OnDataReceived(const uint8_t* data, uint32_t size, const EngineCore::String& peer) = 0;
};

class KVBINPeerSession
{
public:
    enum Mode : uint32_t
    {
        kModeServer = 0,
        kModeClient = 1
    };
    enum PeerState : uint32_t
    {
        kPeerAvailable = 0,
        kPeerUnavailable = 1,
        kPeerConnected = 2,
        kPeerDisconnected = 3,
        kPeerConnecting = 4
    };

    // Ends the session: its peers are told it disconnected.
    virtual void Destroy() = 0;
    // The delegate hears state changes and requests, the handler data; null
    // for none.
    virtual void SetDelegate(KVBINPeerSessionDelegate* delegate) = 0;
    virtual void SetDataReceiveHandler(KVBINPeerSessionDelegate* handler) = 0;
    // Whether other sessions can see this one.
    virtual void SetAvailable(bool available) = 0;
    virtual void ConnectToPeer(const EngineCore::String& peer, float timeoutSeconds) = 0;
    // False when the peer asked for nothing.
    virtual bool AcceptConnectionFromPeer(const EngineCore::String& peer) = 0;
    virtual void DenyConnectionFromPeer(const EngineCore::String& peer) = 0;
    virtual void DisconnectFromAllPeers() = 0;
    virtual void DisconnectPeerFromAllPeers(const EngineCore::String& peer) = 0;
    // "" for a peer the service does not know.
    virtual EngineCore::String GetDisplayNameForPeer(const EngineCore::String& peer) const = 0;
    // Reliable and in order; false when the peer is not connected.
    virtual bool SendData(const uint8_t* data, uint32_t size, const EngineCore::String& peer) = 0;

protected:
    virtual ~KVBINPeerSession() = default;
};

// Makes a session in the mode; null when the device has none.
typedef KVBINPeerSession* (*KVBINPeerSessionFactory)(uint32_t mode);

} // namespace ClientCore
} // namespace Orrery
