/*
 * Runs one peer session at a time, as a host or as a searching client. StartSession gets a session
 * from the stored factory after tearing down any earlier one, and from then on the delegate
 * callbacks drive everything. A host turns each connected peer into a request of the manager; a
 * client connects to a host it finds and publishes it in NetworkInfos through RecordServer.
 * Received bytes go into a request's receive buffer and are handled by ReceiveStep, while outgoing
 * ones pass through SendData under m_sessionMutex.
 */
#include "BluetoothController.h"

#include "ClientCore/Network/KVBIN/KVBINConnectionManager.h"
#include "ClientCore/Network/KVBIN/KVBINRequest.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/ServerInfos.h"
#include "EngineCore/LowLevel/Core/CRC32.h"

namespace Orrery {
namespace ClientCore {

using namespace EngineCore;

namespace {
std::atomic<KVBINPeerSessionFactory> g_peerSessionFactory{nullptr};
} // namespace

void BluetoothController::SetSessionFactory(KVBINPeerSessionFactory factory) { g_peerSessionFactory = factory; }

// Availability is sampled once, here. A factory set later does not make an existing controller
// available, although StartSession loads the pointer afresh.
BluetoothController::BluetoothController() : m_available(g_peerSessionFactory.load() != nullptr) {}

BluetoothController::~BluetoothController()
{
    m_serverFound.Empty();
    TearDownSession();
}

// The mutex is held to the end, so a SendData in progress finishes before the session is
// destroyed, and a later one finds null. m_session is cleared first, which makes
// OnPeerStateChanged and OnConnectionRequest return at once if disconnecting calls back. The
// handlers are detached before Destroy, so the session no longer points at this controller.
void BluetoothController::TearDownSession()
{
    MutexLock lock(m_sessionMutex);
    KVBINPeerSession* session = m_session;
    m_session = nullptr;
    if (!session)
        return;
    session->DisconnectFromAllPeers();
    session->SetAvailable(false);
    session->SetDataReceiveHandler(nullptr);
    session->SetDelegate(nullptr);
    session->Destroy();
}

bool BluetoothController::StartSession(uint32_t mode)
{
    TearDownSession();
    KVBINPeerSessionFactory factory = g_peerSessionFactory.load();
    KVBINPeerSession* session = factory ? factory(mode) : nullptr;
    if (!session)
        return false;
    // The delegate is in place before the session becomes available, so the first peer event
    // already has a listener. The data handler waits until a peer is connected.
    session->SetDelegate(this);
    {
        MutexLock lock(m_sessionMutex);
        m_session = session;
    }
    session->SetAvailable(true);
    return true;
}

void BluetoothController::SetKVBINRequest(KVBINRequest* request)
{
    KVBINRequest* bound = m_request.load();
    if (bound == request)
        return;
    // Unbinding differs by side: a host drops just the peer of the bound request and keeps serving
    // the others, while a client has one host and ends the whole session. Binding another request
    // leaves the session alone.
    if (!request && m_session)
    {
        if (m_hosting)
        {
            if (bound)
                m_session->DisconnectPeerFromAllPeers(bound->GetPeerName());
        }
        else
        {
            m_serverFound.Empty();
            TearDownSession();
        }
    }
    m_request = request;
}

void BluetoothController::ForgetRequest(KVBINRequest* request)
{
    // The exchange clears the binding only if it still names this request. It works on a copy
    // because a failed exchange writes the current value into its first argument.
    KVBINRequest* bound = request;
    m_request.compare_exchange_strong(bound, nullptr);
}

int BluetoothController::CreateBluetoothServer(uint32_t)
{
    if (!m_available)
        return 0;
    m_hosting = true;
    return StartSession(KVBINPeerSession::kModeServer) ? 1 : 0;
}

int BluetoothController::SearchBluetoothServer(uint32_t)
{
    if (!m_available)
        return 0;
    TearDownSession();
    m_serverFound.Empty();
    return StartSession(KVBINPeerSession::kModeClient) ? 1 : 0;
}

int32_t BluetoothController::SendData(const Buffer& buffer, KVBINRequest* request)
{
    MutexLock lock(m_sessionMutex);
    if (!request || !m_session)
        return 0;
    const String peer = request->GetPeerName();
    if (peer.IsEmpty())
        return static_cast<int32_t>(buffer.GetSize());
    if (!m_session->SendData(buffer.GetData(), buffer.GetSize(), peer))
        return 0;
    return static_cast<int32_t>(buffer.GetSize());
}

// Servers are keyed by the CRC of the display name, so two hosts showing the same name share one
// key. The peer's own name is kept in url. The search counts as finished even when no entry could
// be added.
void BluetoothController::RecordServer(const String& peer)
{
    NetworkManager* network = m_manager ? m_manager->GetNetworkManager() : nullptr;
    NetworkInfos* infos = network ? network->GetNetworkInfos() : nullptr;
    if (!infos || !m_session)
        return;
    const String name = m_session->GetDisplayNameForPeer(peer);
    if (ServerInfos* server = infos->AddServer(ComputeCRC32OfString(name.GetBuffer(), 0)))
    {
        server->url = peer;
        server->name = name;
        server->port = 0;
        server->sessionText = String(KVBINConnectionManager::kDefaultSessionName);
    }
    infos->state = NetworkInfos::kStatusSearchFinished;
}

void BluetoothController::OnPeerStateChanged(const String& peer, uint32_t state)
{
    if (!m_manager || !m_session)
        return;
    if (m_hosting && state == KVBINPeerSession::kPeerDisconnected)
    {
        // An empty peer name is filtered out because FindRequestByPeerName would match it to a
        // request that has no peer, and that request would be destroyed.
        if (KVBINRequest* request = peer.IsEmpty() ? nullptr : m_manager->FindRequestByPeerName(peer))
            m_manager->DestroyRequest(request);
    }
    else if (m_hosting && state == KVBINPeerSession::kPeerConnected)
    {
        m_session->SetDataReceiveHandler(this);
        if (KVBINRequest* request = m_manager->CreateRequest(0))
        {
            request->SetPeerName(peer);
            request->SetClientSide(false);
        }
    }
    else if (!m_hosting && state == KVBINPeerSession::kPeerAvailable)
    {
        // A host found later overwrites this name, so a connection to an earlier one no longer
        // passes the comparison below and is not recorded.
        m_serverFound = peer;
        m_session->ConnectToPeer(peer, kConnectTimeoutSeconds);
    }
    else if (!m_hosting && state == KVBINPeerSession::kPeerConnected && peer == m_serverFound)
    {
        RecordServer(peer);
        m_session->SetDelegate(this);
        m_session->SetDataReceiveHandler(this);
        m_session->SetAvailable(true);
    }
}

void BluetoothController::OnConnectionRequest(const String& peer)
{
    if (!m_session)
        return;
    if (m_hosting)
        m_session->AcceptConnectionFromPeer(peer);
    else
        m_session->DenyConnectionFromPeer(peer);
}

// A pending search without a connected request just finishes, and the binding stays. In the other
// cases the state returns to none, and a connected request is also unbound.
void BluetoothController::Fail()
{
    m_serverFound.Empty();
    NetworkManager* network = m_manager ? m_manager->GetNetworkManager() : nullptr;
    NetworkInfos* infos = network ? network->GetNetworkInfos() : nullptr;
    KVBINRequest* bound = m_request.load();
    const bool connected = bound && bound->IsConnected();
    if (infos && infos->state == NetworkInfos::kStatusPending)
    {
        if (!connected)
        {
            infos->state = NetworkInfos::kStatusSearchFinished;
            return;
        }
        infos->state = NetworkInfos::kStatusNone;
    }
    else
    {
        if (infos)
            infos->state = NetworkInfos::kStatusNone;
        if (!connected)
            return;
    }
    // Reaching this point means connected was true, so bound is not null. The peer name is cleared
    // after unbinding because a hosting controller needs it to disconnect that peer.
    SetKVBINRequest(nullptr);
    bound->SetPeerName(String());
}

void BluetoothController::OnConnectionFailed(const String&) { Fail(); }

void BluetoothController::OnSessionFailed() { Fail(); }

void BluetoothController::OnDataReceived(const uint8_t* data, uint32_t size, const String& peer)
{
    // A host serves many peers and picks the request by the sender's name; a client has just the
    // bound one.
    KVBINRequest* request = m_hosting ? (m_manager ? m_manager->FindRequestByPeerName(peer) : nullptr) : m_request.load();
    if (!request || !size)
        return;
    if (!request->GetReceiveBuffer().AddData(size, data))
        return;
    request->ReceiveStep();
}

} // namespace ClientCore
} // namespace Orrery
