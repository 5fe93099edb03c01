// The KVBIN connection thread (TCP and peer loops, the loopback search) and
// the main-thread operations that start, stop and feed it.
#include "KVBINConnectionManager.h"

#include "ClientCore/Engine/GameManager.h"
#include "ClientCore/Network/KVBIN/KVBINBluetooth.h"
#include "ClientCore/Network/KVBIN/KVBINFrame.h"
#include "ClientCore/Network/KVBIN/KVBINRequest.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/ServerInfos.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelNetworkInfos.h"
#include "EngineCore/LowLevel/Core/CRC32.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cerrno>
#include <cstdio>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Orrery {
namespace ClientCore {

using namespace EngineCore;

namespace {
thread_local bool t_kvbinNetworkThread = false;
const uint32_t kKVBINStopStepMicroseconds = 10000;

void SleepMilliseconds(uint32_t milliseconds)
{
    if (milliseconds)
        usleep(milliseconds * 1000);
}
} // namespace

bool KVBINConnectionManager::IsNetworkThread() { return t_kvbinNetworkThread; }

// ---------------------------------------------------------------------------
// Thread control

void KVBINConnectionManager::StopAndWait()
{
    RequestStop();
    while (IsRunning())
        usleep(kKVBINStopStepMicroseconds);
}

bool KVBINConnectionManager::StartThread()
{
    if (IsRunning() && IsStopRequested())
        StopAndWait();
    RefreshUserViews();
    return Start();
}

int KVBINConnectionManager::Run()
{
    t_kvbinNetworkThread = true;
    int result = 0;
    switch (m_transportKind)
    {
    case kTransportTCP:
        result = RunTCPLoop();
        break;
    case kTransportBluetooth:
        result = RunBluetoothLoop();
        break;
    default:
        break;
    }
    if (m_resetOnStop)
        ClearServerState();
    return result;
}

// ---------------------------------------------------------------------------
// The game's users for the network thread

void KVBINConnectionManager::RefreshUserViews()
{
    GameManager* gameManager = m_networkManager ? m_networkManager->GetGameManager() : nullptr;
    Game* game = gameManager ? gameManager->GetGame() : nullptr;
    const uint64_t end = game ? game->GetUserChangeEnd() : 0;
    const bool sameGame = game == m_viewedGame;
    if (sameGame && (!game || end == m_viewedChanges))
        return;
    const bool noted = sameGame && game->CollectUserChanges(m_viewedChanges, m_viewChanges);
    m_viewedGame = game;
    m_viewedChanges = end;
    // What changed is read from the game before the lock, so that the
    // network thread waits only for the views' own update.
    m_viewRemovals.RemoveAll(false);
    m_viewAdditionIDs.RemoveAll(false);
    m_viewAdditions.RemoveAll(false);
    MutexLock lock(m_usersMutex);
    m_userViewWork += noted ? m_viewChanges.GetCount() : (game ? game->GetUserCount() : 0);
    if (!noted)
    {
        m_userViews.RemoveAll(false);
        for (uint32_t i = 0; game && i < game->GetUserCount(); ++i)
        {
            GamePlayer* user = game->GetUserAt(i);
            if (user)
                m_userViews.Add(user->GetID(), UserView{user->GetID(), user->GetSceneID(), user->IsLocal()});
        }
    }
    else
    {
        // Changed in place, or removed and added in one pass each.
        uint32_t index;
        for (uint32_t n = 0; n < m_viewChanges.GetCount(); ++n)
        {
            const uint32_t id = m_viewChanges[n];
            GamePlayer* user = game->FindPlayer(id);
            const bool viewed = m_userViews.SearchIndex(id, index);
            if (user && viewed)
                m_userViews.GetValueAt(index) = UserView{id, user->GetSceneID(), user->IsLocal()};
            else if (user)
            {
                m_viewAdditionIDs.Add(id);
                m_viewAdditions.Add(UserView{id, user->GetSceneID(), user->IsLocal()});
            }
            else if (viewed)
                m_viewRemovals.Add(id);
        }
        m_userViews.RemoveSorted(m_viewRemovals.GetItems(), m_viewRemovals.GetCount());
        if (!m_userViews.AddSorted(m_viewAdditionIDs.GetItems(), m_viewAdditions.GetItems(),
                                   m_viewAdditionIDs.GetCount()))
        {
            for (uint32_t n = 0; n < m_viewAdditions.GetCount(); ++n)
                m_userViews.Add(m_viewAdditionIDs[n], m_viewAdditions[n]);
        }
    }
    m_localUserViews.RemoveAll(false);
    for (uint32_t i = 0; game && i < game->GetLocalUserCount(); ++i)
    {
        GamePlayer* user = game->GetLocalUserAt(i);
        m_localUserViews.Add(UserView{user->GetID(), user->GetSceneID(), true});
    }
}

bool KVBINConnectionManager::FindUserView(uint32_t id, UserView& view)
{
    MutexLock lock(m_usersMutex);
    uint32_t index;
    if (!m_userViews.SearchIndex(id, index))
        return false;
    view = m_userViews.GetValueAt(index);
    return true;
}

void KVBINConnectionManager::CopyLocalUserViews(UserViewList& output)
{
    MutexLock lock(m_usersMutex);
    output.RemoveAll(false);
    output.Append(m_localUserViews);
}

uint32_t KVBINConnectionManager::GetUserViewCount()
{
    MutexLock lock(m_usersMutex);
    return m_userViews.GetCount();
}

// ---------------------------------------------------------------------------
// Server and session state

void KVBINConnectionManager::ClearServerState()
{
    if (NetworkInfos* infos = m_networkManager ? m_networkManager->GetNetworkInfos() : nullptr)
    {
        infos->serverStatus = NetworkInfos::kStatusNone;
        infos->sessionStatus = NetworkInfos::kStatusNone;
        infos->currentServerId = 0;
        infos->currentSessionId = 0;
    }
    Kernel* kernel = m_networkManager ? m_networkManager->GetKernel() : nullptr;
    if (Kernel::NetworkInfos* k = kernel ? kernel->GetNetworkInfos() : nullptr)
    {
        k->currentServerStatus = 0;
        k->currentSessionStatus = 0;
        k->currentServer = 0;
        k->currentSession = 0;
    }
}

void KVBINConnectionManager::RecordFoundServer(const String& name, const String& url, int32_t port)
{
    NetworkInfos* infos = m_networkManager ? m_networkManager->GetNetworkInfos() : nullptr;
    if (!infos)
        return;
    ServerInfos* server = infos->AddServer(ComputeCRC32OfString(name.GetBuffer(), 0));
    if (!server)
        return;
    server->url = url;
    server->name = name;
    server->port = port;
    server->sessionText = String(kDefaultSessionName);
}

// ---------------------------------------------------------------------------
// Requests and channels (main thread)

void KVBINConnectionManager::DestroyListener()
{
    KVBINRequest* listener;
    {
        // The thread may be accepting on it.
        MutexLock lock(m_listMutex);
        listener = m_listener;
        m_listener = nullptr;
    }
    Memory::Delete(listener);
}

void KVBINConnectionManager::DestroyAllRequests()
{
    // A connected request leaves the list as it disconnects; take each out
    // first so that the walk never depends on that.
    while (m_requests.GetCount())
    {
        KVBINRequest* request = m_requests[m_requests.GetCount() - 1];
        RemoveRequest(request);
        Memory::Delete(request);
    }
    // Channels that left the list by disconnecting.
    Memory::Delete(m_messageChannel);
    Memory::Delete(m_voiceChannel);
    m_messageChannel = m_voiceChannel = nullptr;
    {
        MutexLock lock(m_acceptMutex);
        for (uint32_t i = 0; i < m_acceptedSockets.GetCount(); ++i)
            close(m_acceptedSockets[i]);
        m_acceptedSockets.RemoveAll(false);
    }
}

void KVBINConnectionManager::ForgetRequest(KVBINRequest* request)
{
    {
        // The update destroys dead requests while the thread runs, and the
        // peer loop compares each request with the channels.
        MutexLock lock(m_listMutex);
        if (m_messageChannel == request)
            m_messageChannel = nullptr;
        if (m_voiceChannel == request)
            m_voiceChannel = nullptr;
        if (m_listener == request)
            m_listener = nullptr;
    }
    KVBINBluetoothForget(request);
}

void KVBINConnectionManager::CreateClientChannels()
{
    KVBINRequest* previous[2] = {m_messageChannel, m_voiceChannel};
    m_messageChannel = m_voiceChannel = nullptr;
    for (KVBINRequest* request : previous)
    {
        RemoveRequest(request);
        Memory::Delete(request);
    }
    m_messageChannel = CreateRequest(-1);
    m_voiceChannel = CreateRequest(-1);
    if (m_messageChannel)
    {
        m_messageChannel->SetRole(KVBINRequest::kRoleMessageChannel);
        m_messageChannel->SetClientSide(true);
    }
    if (m_voiceChannel)
    {
        m_voiceChannel->SetRole(KVBINRequest::kRoleVoiceChannel);
        m_voiceChannel->SetClientSide(true);
    }
}

void KVBINConnectionManager::DestroyRequest(KVBINRequest* request)
{
    if (!request)
        return;
    const bool ran = IsRunning() && !IsStopRequested();
    const bool reset = m_resetOnStop;
    m_resetOnStop = false;
    StopAndWait();
    m_resetOnStop = reset;
    RemoveRequest(request);
    Memory::Delete(request);
    if (ran)
        StartThread();
}

uint32_t KVBINConnectionManager::GetAcceptedSocketCount()
{
    MutexLock lock(m_acceptMutex);
    return m_acceptedSockets.GetCount();
}

bool KVBINConnectionManager::ServeRequestsOnce()
{
    MutexLock lock(m_listMutex);
    return ServeRequests(true);
}

// ---------------------------------------------------------------------------
// Main-thread operations

void KVBINConnectionManager::SetHost(const String& host, uint16_t port)
{
    m_resetOnStop = false;
    StopAndWait();
    m_resetOnStop = true;
    DestroyAllRequests();
    {
        MutexLock lock(m_listMutex);
        m_messageRoutes.RemoveAll();
        m_voiceRoutes.RemoveAll();
        ForgetSessionConnections();
    }
    CreateClientChannels();
    m_host = host;
    m_hostPort = port;
    if (m_messageChannel)
        m_messageChannel->SetHost(host, port);
    if (m_voiceChannel)
        m_voiceChannel->SetHost(host, port);
    if (host.IsEmpty() || port == 0xFFFF)
    {
        m_serverMode = false;
        DestroyListener();
        ClearServerState();
        RequestStop();
        return;
    }
    StartThread();
}

void KVBINConnectionManager::CreateServer(uint32_t port)
{
    if (m_transportKind == kTransportTCP && port == 0)
    {
        StopAndWait();
        if (m_bluetoothAvailable)
            m_transportKind = kTransportBluetooth;
    }
    if ((m_transportKind == kTransportTCP && port == 0) || port == 0xFFFF)
    {
        m_serverMode = false;
        DestroyListener();
        ClearServerState();
        return;
    }
    // The thread serves the listener: it stops while the listener changes.
    StopAndWait();
    if (m_listener)
        m_listener->Disconnect();
    else
        m_listener = Memory::New<KVBINRequest>(kMemCategoryNetwork, m_networkManager, m_transportKind);
    if (m_listener)
        m_listener->SetClientSide(false);
    if (!m_listener || !m_listener->Listen(static_cast<uint16_t>(port)))
    {
        // The previous server is gone with its listener: it no longer serves
        // nor counts as connected.
        m_serverMode = false;
        ClearServerState();
        return;
    }
    m_serverMode = true;

    char portText[16];
    snprintf(portText, sizeof(portText), "%u", port);
    String name(m_listener->GetHost());
    name += ":";
    name += portText;
    const uint32_t serverKey = ComputeCRC32OfString(name.GetBuffer(), 0);
    const uint32_t sessionKey = ComputeCRC32OfString(kDefaultSessionName, 0);
    if (NetworkInfos* infos = m_networkManager ? m_networkManager->GetNetworkInfos() : nullptr)
    {
        if (ServerInfos* server = infos->AddServer(serverKey))
        {
            server->name = name;
            server->sessionText = String(kDefaultSessionName);
            SessionInfos session;
            session.name = String(kDefaultSessionName);
            uint32_t index;
            if (!server->sessions.SearchIndex(sessionKey, index))
                server->sessions.Add(sessionKey, session);
        }
        infos->currentServerId = serverKey;
        infos->serverStatus = NetworkInfos::kStatusConnected;
        infos->currentSessionId = sessionKey;
        infos->sessionStatus = NetworkInfos::kStatusPending;
    }
    Kernel* kernel = m_networkManager ? m_networkManager->GetKernel() : nullptr;
    if (Kernel::NetworkInfos* k = kernel ? kernel->GetNetworkInfos() : nullptr)
    {
        uint32_t index;
        if (!k->servers.SearchIndex(serverKey, index) && k->servers.AddEmpty(serverKey))
            k->servers.SearchIndex(serverKey, index);
        if (k->servers.SearchIndex(serverKey, index))
        {
            Kernel::ServerInfos& server = k->servers.GetValueAt(index);
            server.name = name;
            uint32_t at;
            if (!server.sessions.SearchIndex(sessionKey, at) && server.sessions.AddEmpty(sessionKey) &&
                server.sessions.SearchIndex(sessionKey, at))
                server.sessions.GetValueAt(at).name = String(kDefaultSessionName);
        }
        k->currentServer = serverKey;
        k->currentServerStatus = NetworkInfos::kStatusConnected;
        k->currentSession = sessionKey;
        k->currentSessionStatus = NetworkInfos::kStatusPending;
    }

    if (!m_messageChannel || !m_voiceChannel)
        CreateClientChannels();
    for (KVBINRequest* channel : {m_messageChannel, m_voiceChannel})
    {
        if (!channel)
            continue;
        channel->SetServerLevel(KVBINFrame::kProtocolLevel);
        channel->SetClientLevel(KVBINFrame::kProtocolLevel);
    }
    GameManager* gameManager = m_networkManager ? m_networkManager->GetGameManager() : nullptr;
    Game* game = gameManager ? gameManager->GetGame() : nullptr;
    // The loopback reads the hello back at once: the server's own handshake.
    if (game && m_messageChannel)
        m_messageChannel->SendControl(KVBINFrame::kCodeHello, game->GetLocalUserID(), 0, 0);
    StartThread();
}

void KVBINConnectionManager::RestartSearch(uint32_t port)
{
    // Only the main thread changes the generation, so a load and a store do:
    // a step of the network thread that lands between them belonged to the
    // old search.
    const uint64_t previous = m_search.load();
    m_search.store(PackSearch(SearchGenerationOf(previous) + 1, port, kFirstProbe));
}

void KVBINConnectionManager::SearchServers(uint32_t port)
{
    const bool stop = port == kNoSearch || port == UINT32_MAX;
    RestartSearch(stop ? static_cast<uint32_t>(kNoSearch) : port);
    if (m_transportKind == kTransportTCP && port != 0)
    {
        if (!stop)
            StartThread();
        return;
    }
    if (m_transportKind == kTransportTCP)
    {
        StopAndWait();
        if (m_bluetoothAvailable)
            m_transportKind = kTransportBluetooth;
        else
        {
            StartThread();
            return;
        }
    }
    if (m_transportKind == kTransportBluetooth)
    {
        RestartSearch(kNoSearch);
        KVBINBluetoothSearch(this, port);
    }
}

bool KVBINConnectionManager::Reset()
{
    const bool ran = IsRunning() && !IsStopRequested();
    const bool reset = m_resetOnStop;
    m_resetOnStop = false;
    StopAndWait();
    m_resetOnStop = reset;
    DestroyListener();
    ClearServerState();
    m_serverMode = false;
    DestroyAllRequests();
    {
        MutexLock lock(m_listMutex);
        m_messageRoutes.RemoveAll();
        m_voiceRoutes.RemoveAll();
        ForgetSessionConnections();
    }
    CreateClientChannels();
    return ran ? StartThread() : true;
}

void KVBINConnectionManager::Update()
{
    if (m_wakeUpWanted.exchange(false) && m_networkManager)
        m_wakeUpFailed = !m_networkManager->WakeUp();
    if (!IsStopRequested())
    {
        RefreshUserViews();
        {
            MutexLock lock(m_acceptMutex, MutexLock::kTryOnly);
            if (lock.IsHeld() && m_acceptedSockets.GetCount())
            {
                for (uint32_t i = 0; i < m_acceptedSockets.GetCount(); ++i)
                {
                    KVBINRequest* request = CreateRequest(m_acceptedSockets[i]);
                    if (request)
                        request->SetClientSide(false);
                    else
                        close(m_acceptedSockets[i]);
                }
                m_acceptedSockets.RemoveAll(false);
            }
        }
        if (m_foundServerPending.exchange(false))
        {
            MutexLock lock(m_acceptMutex);
            RecordFoundServer(m_foundServerName, m_foundServerName, m_foundServerPort);
            if (NetworkInfos* infos = m_networkManager ? m_networkManager->GetNetworkInfos() : nullptr)
                infos->state = NetworkInfos::kStatusSearchFinished;
        }
        const uint32_t wanted = m_memberScratch.GetCount() + m_messageRoutes.GetCount();
        if (m_memberScratch.GetCapacity() < wanted)
            m_memberScratch.Grow(wanted - m_memberScratch.GetCapacity());
        // Processing may add or destroy requests: walk by index, and look
        // again at the index when the request there went.
        const Clock::time_point shareEnd = Clock::now() + std::chrono::milliseconds(kDeliveryShareMilliseconds);
        for (uint32_t i = 0; i < m_requests.GetCount();)
        {
            KVBINRequest* request = m_requests[i];
            // A client's channel whose death stopped the thread stays with
            // the thread until the stop ends it: its stop was asked before
            // it was marked dead, which may fall after the check above.
            if (request->IsDead() && IsStopRequested())
                break;
            if (request->IsDead())
            {
                RemoveRequest(request);
                ForgetRequest(request);
                Memory::Delete(request);
                continue;
            }
            request->WritePostedControls();
            request->DrainIncoming();
            if (request->GetLivenessQueue().GetSize())
                request->ProcessLiveness();
            if (request->GetControlQueue().GetSize())
                request->ProcessControl();
            if (m_disconnectRequested)
            {
                m_disconnectRequested = false;
                SetHost(String(), 0xFFFF);
                return;
            }
            if (i >= m_requests.GetCount() || m_requests[i] != request)
                continue;
            // What is left of the share goes evenly to the requests left.
            const Clock::time_point now = Clock::now();
            DeliverShare(request, now + (shareEnd > now ? (shareEnd - now) / (m_requests.GetCount() - i) : Clock::duration()));
            if (i >= m_requests.GetCount() || m_requests[i] != request)
                continue;
            request->PublishHeld();
            ++i;
        }
    }
    if (IsStopRequested() && m_messageRoutes.GetCount())
        Reset();
}

void KVBINConnectionManager::DeliverShare(KVBINRequest* request, Clock::time_point end)
{
    // A message or a voice frame waits for every control frame taken with
    // it: it may be addressed under an ID one of them gives, or relayed by
    // a diffusion list one of them changes.
    if (request->GetControlQueue().GetSize())
        return;
    // One step at least, so that every update moves; then more, and what
    // the network thread read meanwhile, while the share lasts: a peer the
    // game keeps up with never waits on a count.
    for (bool first = true; first || Clock::now() < end; first = false)
    {
        if (!request->GetMessageQueue().GetSize())
        {
            request->DrainIncoming();
            if (request->GetControlQueue().GetSize() || !request->GetMessageQueue().GetSize())
                break;
        }
        const uint32_t before = request->GetQueuedMessageBytes();
        request->DeliverMessages();
        // No game to take them: they wait for one.
        if (request->GetQueuedMessageBytes() == before)
            break;
    }
    if (request->GetVoiceQueue().GetSize() && !request->GetControlQueue().GetSize())
        request->ProcessStreams();
}

// ---------------------------------------------------------------------------
// The network thread

void KVBINConnectionManager::RaiseIdleWait()
{
    const uint32_t wait = m_idleWait.load() + 1;
    m_idleWait = wait < kMaxIdleWaitMilliseconds ? wait : static_cast<uint32_t>(kMaxIdleWaitMilliseconds);
}

// Outside server mode the connection to the server is gone: the thread ends.
void KVBINConnectionManager::MarkDead(KVBINRequest* request)
{
    // The stop first: an update between the two would destroy the channel
    // while the thread still runs for it.
    if (!m_serverMode)
        RequestStop();
    request->SetDead(true);
}

void KVBINConnectionManager::GiveUpSlowPeer(KVBINRequest* request)
{
    const uint32_t user = GetUserOfRequest(request, 0);
    char peer[96];
    if (request->IsClientSide())
        snprintf(peer, sizeof(peer), "the host %s:%u", request->GetHost().GetBuffer(),
                 static_cast<unsigned>(request->GetPort()));
    else if (user != UINT32_MAX)
        snprintf(peer, sizeof(peer), "the player of user %u", static_cast<unsigned>(user));
    else
        snprintf(peer, sizeof(peer), "a player with no user yet");
    const KVBINRequest::SlowReport report = request->GiveUpSlowPeer();
    if (report.reason == KVBINRequest::kSlowDelay)
        Log::WarningF(kLogCategoryNetwork,
                      "KVBIN: %s is too slow: what was queued for it %.1f s ago is not taken yet (bound %u s; "
                      "%u bytes waiting): given up, its connection closed, %u messages to it dropped",
                      peer, static_cast<double>(report.oldestSeconds),
                      static_cast<unsigned>(KVBINRequest::kSendDelaySeconds), static_cast<unsigned>(report.waitingBytes),
                      static_cast<unsigned>(report.droppedMessages));
    else
        Log::WarningF(kLogCategoryNetwork,
                      "KVBIN: %s is too slow: %u bytes wait for it and the next frame would pass the bound of %u "
                      "bytes: given up, its connection closed, %u messages to it dropped",
                      peer, static_cast<unsigned>(report.waitingBytes),
                      static_cast<unsigned>(KVBINRequest::kSendQueueBytes),
                      static_cast<unsigned>(report.droppedMessages));
    CountDroppedMessages(report.droppedMessages, false);
    MarkDead(request);
}

void KVBINConnectionManager::WatchRequest(KVBINRequest* request, float silence)
{
    const bool asked = !request->IsConnected() || request->IsPingPending();
    if (asked && request->UpdateReceiveTimer() < silence)
        return;
    // Every time-out without a word from the peer counts, whichever way it
    // fails (refused, silent, dropping its connects, gone): three end it.
    // A control frame from it (a pong among them) clears the count; bytes
    // that make no frame are no word.
    const uint32_t missed = request->GetMissedPings() + 1;
    request->SetMissedPings(missed);
    if (missed >= kMaxMissedPings)
    {
        MarkDead(request);
        return;
    }
    if (!asked)
    {
        request->ResetTimers();
        request->PostControls(KVBINRequest::kPostPing);
        request->SetPingPending(true);
        request->RestartTimers();
        return;
    }
    if (request->IsClientSide() && !m_serverMode)
    {
        // The connect never waits: one still under way when the next
        // time-out comes is replaced, and the pass greets once it completes,
        // anew when the request had a connection (its ping was pending).
        if (request->IsPingPending())
            request->SetReconnecting(true);
        if (request->Reconnect())
            GreetAnew(request);
    }
    request->RestartTimers();
}

void KVBINConnectionManager::GreetAnew(KVBINRequest* request)
{
    request->SetReconnecting(false);
    request->PostControls(KVBINRequest::kPostHello | KVBINRequest::kPostHandshake | KVBINRequest::kPostJoin |
                          KVBINRequest::kPostScene);
}

bool KVBINConnectionManager::ServeRequests(bool byHand)
{
    // Descriptors and their requests, in list order; poll has no fd_set
    // limit.
    m_pollRequests.RemoveAll(false);
    m_pollEntries.RemoveAll(false);
    const float timeout = static_cast<float>(m_networkManager ? m_networkManager->GetSocketTimeout()
                                                              : static_cast<uint32_t>(NetworkManager::kInitialSocketTimeout));
    const bool pingDue = m_threadPingTimer.Update() > static_cast<float>(kPingIntervalSeconds);
    bool pinged = false;
    bool anyHeld = false;
    for (uint32_t i = 0; i < m_requests.GetCount() && (byHand || !IsStopRequested()); ++i)
    {
        KVBINRequest* request = m_requests[i];
        if (!request || request->IsDead())
            continue;
        const bool clientSide = request->IsClientSide();
        if (clientSide)
        {
            if (!request->HasRemoteHost() || m_serverMode)
                continue;
            if ((request->GetRole() & KVBINRequest::kRoleVoice) && !request->IsConnected() && !request->HasPendingSend())
                continue;
            // A first connection is tried on every pass; after a loss only the
            // watch starts one, at each time-out, and the passes follow it.
            const bool trying = !request->IsPingPending() || request->IsConnecting();
            if (!request->IsConnected() && trying && request->Connect() &&
                (request->GetRole() & KVBINRequest::kRoleWatched))
            {
                if (request->IsReconnecting())
                    GreetAnew(request);
                else
                    request->PostControls(KVBINRequest::kPostHello | KVBINRequest::kPostHandshake);
            }
        }
        // Whether connected or not: what was refused for it is said.
        if (request->JudgePace(Clock::now()) != KVBINRequest::kNotSlow)
        {
            GiveUpSlowPeer(request);
            continue;
        }
        // A connection that never greets would otherwise hold its buffer for
        // ever: accepted connections are watched whatever their role.
        const bool watched = (request->GetRole() & KVBINRequest::kRoleWatched) || !clientSide;
        // A connection this side holds unread, or one whose peer ended its
        // stream while its last frames are still taken, is never judged
        // silent: its silence counts from when this side reads it again.
        if (watched && request->IsConnected() && (request->IsReadHeldBack() || request->IsStreamEnding()))
            request->RestartTimers();
        else if (watched && request->IsTimedOut())
            WatchRequest(request, timeout);
        if (request->IsDead() || !request->IsConnected())
            continue;
        // One round-trip ping outstanding at a time until the first pong,
        // then one every interval.
        if (clientSide && !m_serverMode && (request->GetRole() & KVBINRequest::kRoleWatched))
        {
            const bool measured = m_lastRoundTrip.load() >= 0.0f;
            if ((measured && pingDue) || (!measured && !request->IsRoundTripPingOut()))
            {
                request->PostControls(KVBINRequest::kPostPing);
                request->SetRoundTripPingOut(true);
                pinged = true;
            }
        }
        const int32_t socket = request->GetSocket();
        if (socket < 0)
            continue;
        // A socket is nearly always writable: asking for that with nothing to
        // send would report it on every pass and the loop would never rest.
        // A socket held unread stays readable: asking for that would spin
        // the loop while it waits for room. A peer's close is asked for
        // apart, since held unread it would come only behind the bytes
        // before it; a stream that ended is not polled while held, nor once
        // read to its end, as its close would be reported on every pass.
        const bool held = request->IsReadHeldBack();
        const bool ending = request->IsStreamEnding();
        anyHeld = anyHeld || held || ending;
        const short events = static_cast<short>((held ? POLLRDHUP : POLLIN | POLLRDHUP) |
                                                (!ending && request->HasPendingSend() ? POLLOUT : 0));
        m_pollRequests.Add(request);
        m_pollEntries.Add(pollfd{ending && (held || request->HasReadToEnd()) ? -1 : socket, events, 0});
    }
    if (pinged)
        m_threadPingTimer.Reset();
    if (!m_pollEntries.GetCount())
        return false;
    // 100 microseconds at most: poll counts in milliseconds, so look without
    // waiting; a pass that finds nothing rests longer, so idle open sockets
    // do not spin the loop.
    if (poll(m_pollEntries.GetItems(), m_pollEntries.GetCount(), 0) <= 0)
    {
        // Frames held for room are tried again on every pass, resting
        // between: the room comes from the main thread or another socket.
        for (uint32_t i = 0; anyHeld && i < m_pollRequests.GetCount(); ++i)
        {
            KVBINRequest* request = m_pollRequests[i];
            if (request->IsDead() || !request->IsConnected() ||
                !(request->IsReadHeldBack() || request->IsStreamEnding()))
                continue;
            request->ReceiveStep();
            if (request->HasError())
                BreakStream(request);
        }
        return false;
    }
    for (uint32_t i = 0; i < m_pollRequests.GetCount(); ++i)
    {
        KVBINRequest* request = m_pollRequests[i];
        if (request->IsDead() || !request->IsConnected())
        {
            RaiseIdleWait();
            continue;
        }
        m_idleWait = 0;
        const short revents = m_pollEntries[i].revents;
        if (revents & POLLNVAL)
        {
            BreakStream(request);
            continue;
        }
        // Closed or reset: what the peer sent before is still read, and the
        // error flag comes once the game has taken it.
        if (revents & (POLLERR | POLLHUP | POLLRDHUP))
            request->NoteStreamEnding();
        request->ReceiveStep();
        request->SendStep();
        // A closed or broken stream stays readable for ever: it is closed
        // now rather than polled until pings run out.
        if (request->HasError())
            BreakStream(request);
    }
    return true;
}

void KVBINConnectionManager::BreakStream(KVBINRequest* request)
{
    // A connection the server accepted cannot be made again from here.
    if (!request->IsClientSide() || m_serverMode)
    {
        MarkDead(request);
        return;
    }
    request->Close();
    // No answer can come on the broken stream: the time-outs count it as a
    // missed ping, reconnect and greet anew, three of them end it. A channel
    // that is not watched connects again once it has something to send.
    if (request->GetRole() & KVBINRequest::kRoleWatched)
        request->SetPingPending(true);
    request->SetError(false);
}

bool KVBINConnectionManager::AcceptFromListener()
{
    int accepted = -1;
    {
        // Serving may stop while the thread runs on for other connections:
        // the listener is destroyed under this mutex.
        MutexLock lock(m_listMutex);
        KVBINRequest* listener = m_listener;
        if (!listener)
            return true;
        const int32_t socket = listener->GetSocket();
        if (socket < 0)
            return false;
        pollfd entry = {socket, POLLIN, 0};
        if (poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN) && !(entry.revents & (POLLERR | POLLNVAL)))
            accepted = accept(socket, nullptr, nullptr);
    }
    // After the list mutex: the update takes the accept mutex first.
    if (accepted >= 0)
    {
        MutexLock lock(m_acceptMutex);
        if (m_acceptedSockets.Add(accepted) < 0)
            close(accepted);
    }
    return true;
}

int KVBINConnectionManager::RunTCPLoop()
{
    while (!IsStopRequested())
    {
        if (GetSearchPort() != kNoSearch)
        {
            ProbeLocalServer();
            if (IsStopRequested())
                break;
        }
        if (!AcceptFromListener())
        {
            RequestStop();
            break;
        }
        bool waiting;
        {
            MutexLock lock(m_acceptMutex);
            waiting = m_acceptedSockets.GetCount() != 0;
        }
        bool served = false;
        bool listEmpty;
        {
            MutexLock lock(m_listMutex);
            listEmpty = m_requests.GetCount() == 0;
            if (!waiting && !listEmpty)
                served = ServeRequests(false);
        }
        if (!served)
        {
            if (m_serverMode || GetSearchPort() != kNoSearch || !listEmpty)
                RaiseIdleWait();
            else
                RequestStop();
        }
        SleepMilliseconds(m_idleWait);
        CheckPause();
    }
    return 1;
}

int KVBINConnectionManager::RunBluetoothLoop()
{
    while (!IsStopRequested())
    {
        {
            // The main thread destroys peers' requests: walk under the list
            // mutex like the TCP loop.
            MutexLock lock(m_listMutex);
            const bool pingDue = m_threadPingTimer.Update() > static_cast<float>(kPeerPingIntervalSeconds);
            bool pinged = false;
            for (uint32_t i = 0; i < m_requests.GetCount() && !IsStopRequested(); ++i)
            {
                KVBINRequest* request = m_requests[i];
                if (!request || request->IsDead())
                    continue;
                if (request == m_messageChannel || request == m_voiceChannel)
                {
                    if (m_serverMode || !request->HasRemoteHost())
                        continue;
                    if (request == m_voiceChannel && !request->IsConnected() && !request->HasPendingSend())
                        continue;
                }
                if (!m_serverMode && !request->IsConnected())
                    request->Connect();
                if (request->IsConnected() && request->JudgePace(Clock::now()) != KVBINRequest::kNotSlow)
                {
                    GiveUpSlowPeer(request);
                    continue;
                }
                if ((request->GetRole() & KVBINRequest::kRoleWatched) && request->IsConnected() &&
                    request->IsTimedOut())
                    WatchRequest(request, static_cast<float>(kPeerSilenceSeconds));
                if (!request->IsDead() && request->IsConnected() && !m_serverMode && request->IsClientSide())
                {
                    const bool measured = m_lastRoundTrip.load() >= 0.0f;
                    if ((measured && pingDue) || (!measured && !request->IsRoundTripPingOut()))
                    {
                        request->PostControls(KVBINRequest::kPostPing);
                        request->SetRoundTripPingOut(true);
                        pinged = true;
                    }
                }
                if (request->IsConnected() && !request->SendStep())
                {
                    request->RestartTimers();
                    request->SetMissedPings(request->GetMissedPings() + 1);
                }
            }
            if (pinged)
                m_threadPingTimer.Reset();
        }
        SleepMilliseconds(1);
        CheckPause();
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Searching the loopback addresses

bool KVBINConnectionManager::AnswersPing(uint32_t address, uint32_t port)
{
    sockaddr_in target = {};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl(address);
    target.sin_port = htons(static_cast<uint16_t>(port));

    // Reachable at all: a non-blocking connect, waited for up to a second.
    int probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (probe < 0)
        return false;
    int on = 1;
    ioctl(probe, FIONBIO, &on);
    bool reachable = connect(probe, reinterpret_cast<sockaddr*>(&target), sizeof(target)) == 0;
    if (!reachable && (errno == EINPROGRESS || errno == EAGAIN))
    {
        pollfd entry = {probe, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof(error);
        reachable = poll(&entry, 1, 1000) == 1 && getsockopt(probe, SOL_SOCKET, SO_ERROR, &error, &size) == 0 &&
                    error == 0;
    }
    else if (!reachable && errno == EISCONN)
        reachable = true;
    close(probe);
    if (!reachable)
        return false;

    // Ask for a pong with a blocking socket.
    int asked = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (asked < 0)
        return false;
    const int timeout = static_cast<int>(m_networkManager ? m_networkManager->GetSocketTimeout()
                                                          : static_cast<uint32_t>(NetworkManager::kInitialSocketTimeout));
    timeval sendTimeout = {timeout, 0};
    setsockopt(asked, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof(sendTimeout));
    bool answered = false;
    if (connect(asked, reinterpret_cast<sockaddr*>(&target), sizeof(target)) == 0)
    {
        // One ping per local user, as the message channel would write it.
        m_probeScratch.SetSize(0);
        UserViewList& users = m_probeUsers;
        CopyLocalUserViews(users);
        for (uint32_t i = 0; i < users.GetCount(); ++i)
        {
            if (!users[i].local)
                continue;
            uint8_t header[KVBINFrame::kHeaderSize];
            memcpy(header, m_protocolTag.GetBuffer(), KVBINFrame::kTagSize);
            header[KVBINFrame::kOffsetLetter] = KVBINFrame::kLetterControl;
            KVBINFrame::WriteU32(header + KVBINFrame::kOffsetLength, 0);
            KVBINFrame::WriteU32(header + KVBINFrame::kOffsetFirstID, users[i].id);
            KVBINFrame::WriteU32(header + KVBINFrame::kOffsetSecondID, KVBINFrame::kCodePing);
            m_probeScratch.AddData(sizeof(header), header);
        }
        const uint32_t length = m_probeScratch.GetSize();
        if (length && send(asked, m_probeScratch.GetData(), length, MSG_NOSIGNAL) == static_cast<ssize_t>(length))
        {
            // The server answers on its next pass.
            pollfd entry = {asked, POLLIN, 0};
            if (poll(&entry, 1, m_probeAnswerWait.load()) == 1)
                answered = recv(asked, m_probeScratch.GetData(), length, 0) > 0;
        }
    }
    close(asked);
    return answered;
}

void KVBINConnectionManager::ProbeLocalServer()
{
    uint64_t search = m_search.load();
    const uint32_t generation = SearchGenerationOf(search);
    const uint32_t port = SearchPortOf(search);
    if (port == kNoSearch)
        return;
    NetworkInfos* infos = m_networkManager ? m_networkManager->GetNetworkInfos() : nullptr;
    if (!infos || infos->state != NetworkInfos::kStatusPending)
    {
        m_search.compare_exchange_strong(search, PackSearch(generation, kNoSearch, kFirstProbe));
        return;
    }
    const int32_t counter = ProbeCounterOf(search);
    if (counter >= kEndProbe)
    {
        if (m_search.compare_exchange_strong(search, PackSearch(generation, kNoSearch, counter)))
            infos->state = NetworkInfos::kStatusSearchFinished;
        return;
    }
    const int32_t probe = counter == kSkippedProbe ? static_cast<int32_t>(kSkippedProbe + 1) : counter;
    const uint32_t address = (127u << 24) | static_cast<uint32_t>(probe);
    m_lastProbed = address;
    const bool answered = AnswersPing(address, port);
    // A search restarted during the probe starts again from its first
    // address, and what this probe found belongs to the search it replaced.
    if (!m_search.compare_exchange_strong(search, PackSearch(generation, answered ? kNoSearch : port, probe + 1)) ||
        !answered)
        return;
    char name[INET_ADDRSTRLEN];
    in_addr raw;
    raw.s_addr = htonl(address);
    inet_ntop(AF_INET, &raw, name, sizeof(name));
    {
        MutexLock lock(m_acceptMutex);
        m_foundServerName = String(name);
        m_foundServerPort = static_cast<int32_t>(port);
    }
    // The main thread records it and finishes the search.
    m_foundServerPending = true;
}

} // namespace ClientCore
} // namespace Orrery
