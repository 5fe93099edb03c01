// The TCP transport of a KVBIN request: address resolution, connect (direct
// or through a SOCKS 4 proxy), reconnect, listen, send, receive and close.
#include "KVBINRequest.h"

#include "ClientCore/Network/KVBIN/KVBINConnectionManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Orrery {
namespace ClientCore {

using namespace EngineCore;

namespace {
const uint8_t kSocksVersion = 4;
const uint8_t kSocksConnect = 1;
const uint8_t kSocksGranted = 90;
const uint32_t kSocksRequestSize = 9;
const uint32_t kSocksReplyPiece = 512;
const useconds_t kSocksPollMicroseconds = 10000;

// How a connect under way stands: poll tells that it ended, SO_ERROR how.
enum ConnectState
{
    kConnectWaiting,
    kConnectDone,
    kConnectFailed
};

ConnectState PollConnect(int32_t socket)
{
    pollfd entry = {socket, POLLOUT, 0};
    const int ready = poll(&entry, 1, 0);
    if (ready == 0)
        return kConnectWaiting;
    int error = 0;
    socklen_t size = sizeof(error);
    if (ready < 0 || getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
        return kConnectFailed;
    return (entry.revents & POLLOUT) ? kConnectDone : kConnectFailed;
}

// Starts a connect that never waits for the peer; a loopback peer has
// mostly answered by the first look.
ConnectState StartConnect(int32_t socket, const sockaddr_in& address)
{
    const int flags = fcntl(socket, F_GETFL);
    if (flags < 0 || fcntl(socket, F_SETFL, flags | O_NONBLOCK) != 0)
        return kConnectFailed;
    if (connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0)
        return kConnectDone;
    return errno == EINPROGRESS ? PollConnect(socket) : kConnectFailed;
}

// The sockets' own limits: a blocking send waits up to the time-out, a
// receive never (the loops ask what is there first), and a plain close
// lingers to deliver what is queued. The connections themselves never wait:
// their connects and sends do not block (StartConnect, SendTCP) and
// ShutAndClose drops the linger.
void SetKVBINTimeouts(int32_t socket, int timeout)
{
    timeval sendTimeout = {timeout, 0};
    timeval receiveTimeout = {0, 1};
    linger lingerOn = {1, timeout};
    setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof(sendTimeout));
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &receiveTimeout, sizeof(receiveTimeout));
    setsockopt(socket, SOL_SOCKET, SO_LINGER, &lingerOn, sizeof(lingerOn));
}

// The close never waits for the peer to take what is queued (a lingering
// close on the main thread would wait out the time-out for a peer that is
// gone); the system still delivers it to a peer that is there.
void ShutAndClose(int32_t socket)
{
    const linger lingerOff = {0, 0};
    setsockopt(socket, SOL_SOCKET, SO_LINGER, &lingerOff, sizeof(lingerOff));
    shutdown(socket, SHUT_RDWR);
    close(socket);
}
} // namespace

HostNameLookUp::Result KVBINRequest::ResolveAddress(sockaddr_in& address, bool throughProxy) const
{
    if (m_host.IsEmpty() || m_port == 0)
        return HostNameLookUp::kNotFound;
    HostNameLookUp* name = &m_resolvedHost;
    const String* host = &m_host;
    uint16_t port = m_port;
    if (throughProxy && m_networkManager && !m_networkManager->GetProxyHost().IsEmpty())
    {
        name = &m_resolvedProxy;
        host = &m_networkManager->GetProxyHost();
        port = static_cast<uint16_t>(m_networkManager->GetProxyPort() & 0xFFFF);
    }
    const HostNameLookUp::Result result = name->Resolve(*host, GetTimeoutSeconds());
    if (result != HostNameLookUp::kFound)
        return result;
    memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = name->GetAddress();
    address.sin_port = htons(port);
    return HostNameLookUp::kFound;
}

int32_t KVBINRequest::CreateConfiguredSocket() const
{
    int32_t created = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (created < 0)
        return -1;
    const int on = 1;
    setsockopt(created, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    SetKVBINTimeouts(created, static_cast<int>(GetTimeoutSeconds()));
    return created;
}

bool KVBINRequest::ConnectTCP()
{
    // A connect under way is a connection only once it completed.
    const int32_t pending = m_connecting.load();
    if (pending >= 0)
    {
        const ConnectState state = PollConnect(pending);
        if (state == kConnectWaiting)
            return false;
        m_connecting = -1;
        const bool throughProxy = m_connectingThroughProxy;
        if (FinishConnect(pending, state == kConnectDone, throughProxy))
            return true;
        return throughProxy ? FailConnect() : ConnectThroughProxy();
    }
    sockaddr_in address;
    const HostNameLookUp::Result resolved = ResolveAddress(address, false);
    if (resolved == HostNameLookUp::kLooking)
        return false;
    if (resolved == HostNameLookUp::kFound)
    {
        const BeginResult begun = BeginConnect(address, false);
        if (begun != kBeginFailed)
            return begun == kBeginConnected;
    }
    else if (m_host.IsEmpty() || m_port == 0)
    {
        m_unreachable = true;
        return false;
    }
    return ConnectThroughProxy();
}

KVBINRequest::BeginResult KVBINRequest::BeginConnect(const sockaddr_in& address, bool throughProxy)
{
    const int32_t attempt = CreateConfiguredSocket();
    if (attempt < 0)
        return kBeginFailed;
    const ConnectState state = StartConnect(attempt, address);
    if (state == kConnectWaiting)
    {
        m_connectingThroughProxy = throughProxy;
        m_connecting = attempt;
        return kBeginWaiting;
    }
    return FinishConnect(attempt, state == kConnectDone, throughProxy) ? kBeginConnected : kBeginFailed;
}

bool KVBINRequest::FinishConnect(int32_t socket, bool completed, bool throughProxy)
{
    if (completed && (!throughProxy || ProxyHandshake(socket)))
    {
        StartStream(socket);
        return true;
    }
    ShutAndClose(socket);
    return false;
}

bool KVBINRequest::ConnectThroughProxy()
{
    CloseTCP();
    sockaddr_in address;
    if (m_networkManager && !m_networkManager->GetProxyHost().IsEmpty())
    {
        const HostNameLookUp::Result resolved = ResolveAddress(address, true);
        if (resolved == HostNameLookUp::kLooking)
            return false;
        const BeginResult begun = resolved == HostNameLookUp::kFound ? BeginConnect(address, true) : kBeginFailed;
        if (begun != kBeginFailed)
            return begun == kBeginConnected;
    }
    return FailConnect();
}

bool KVBINRequest::FailConnect()
{
    // A request whose wake-up succeeded may try again. The network thread
    // leaves the wake-up to the main thread, whose run loop it uses, and
    // goes by the last one's result.
    m_socket = -1;
    KVBINConnectionManager* manager = KVBINConnectionManager::IsNetworkThread() ? GetManager() : nullptr;
    if (manager)
    {
        manager->RequestWakeUp();
        m_unreachable = manager->HasWakeUpFailed();
    }
    else
        m_unreachable = m_networkManager ? !m_networkManager->WakeUp() : false;
    return false;
}

void KVBINRequest::StartStream(int32_t socket)
{
    {
        // A new connection starts a clean stream: the rest of a frame the
        // connection before had begun would open it with the middle of a
        // frame. And one made again reaches a session that gives IDs anew:
        // what was queued for users of the one before would reach whoever
        // holds their IDs now.
        MutexLock lock(m_sendMutex);
        const bool lost = m_reconnecting && m_clientSide;
        if (lost)
            m_sessionLost = true;
        m_greetingDue = false;
        const uint32_t dropped = lost ? DropQueuedMessagesLocked() : DropHalfSentFramesLocked();
        if (KVBINConnectionManager* manager = GetManager())
            manager->CountDroppedMessages(dropped, lost);
    }
    m_socket = socket;
    m_unreachable = false;
    m_error = false;
    ReportDroppedForEnded();
    m_streamEnding = false;
    m_readToEnd = false;
    m_streamReset = false;
    ReportUndelivered(CountReceivedFrames(), "the connection broke before the game took them");
    m_receiveBuffer.SetSize(0);
    m_roundTripPingOut = false;
}

bool KVBINRequest::ProxyHandshake(int32_t socket)
{
    in_addr destination;
    // The host's name as far as it is known: the handshake never waits for a
    // look-up.
    destination.s_addr =
        m_resolvedHost.Resolve(m_host, GetTimeoutSeconds()) == HostNameLookUp::kFound ? m_resolvedHost.GetAddress() : INADDR_NONE;
    uint8_t request[kSocksRequestSize] = {kSocksVersion, kSocksConnect, static_cast<uint8_t>(m_port >> 8),
                                          static_cast<uint8_t>(m_port & 0xFF)};
    memcpy(request + 4, &destination.s_addr, 4);
    request[8] = 0;
    // A would-block send is tried again on the same connection, twice at
    // most: connecting anew here would nest another handshake.
    for (int attempt = 0;; ++attempt)
    {
        ssize_t sent = send(socket, request, sizeof(request), MSG_NOSIGNAL);
        if (sent == static_cast<ssize_t>(sizeof(request)))
            break;
        if (sent >= 0 || errno != EAGAIN || attempt >= 2)
            return false;
        usleep(attempt == 0 ? 0 : kSocksPollMicroseconds);
    }
    uint8_t reply[8] = {};
    if (!WaitForProxyReply(socket, reply))
        return false;
    if (reply[1] == kSocksGranted)
        return true;
    if (m_networkManager)
        m_networkManager->SetLastError("Proxy NetworkRequest Denied");
    return false;
}

bool KVBINRequest::WaitForProxyReply(int32_t socket, uint8_t reply[8])
{
    // Pieces are gathered until the reply's first four bytes are in, within
    // the connection time-out.
    uint8_t piece[kSocksReplyPiece];
    uint32_t collected = 0;
    Timer waited;
    while (collected < 4)
    {
        ssize_t got = recv(socket, piece, sizeof(piece), 0);
        if (got > 0)
        {
            for (ssize_t i = 0; i < got && collected < 8; ++i)
                reply[collected++] = piece[i];
            continue;
        }
        if (got == 0 || (errno != EAGAIN && errno != ETIMEDOUT && errno != EINTR))
            return false;
        if (waited.Update() > static_cast<float>(GetTimeoutSeconds()))
            return false;
        // The main thread waits for the network thread to stop (another host
        // chosen, none, a reset): a silent proxy must not hold it.
        KVBINConnectionManager* manager = KVBINConnectionManager::IsNetworkThread() ? GetManager() : nullptr;
        if (manager && manager->IsStopRequested())
            return false;
        usleep(kSocksPollMicroseconds);
    }
    return true;
}

bool KVBINRequest::ReconnectTCP()
{
    // The old connection, and any attempt still under way, make room for a
    // new attempt; true only when it connected at once.
    CloseTCP();
    return ConnectTCP();
}

bool KVBINRequest::ListenTCP(uint16_t port)
{
    m_port = port;
    if (port == 0)
    {
        Log::Warning(kLogCategoryNetwork, "Cannot create listener  : invalid port.");
        return false;
    }
    CloseTCP();
    const int32_t listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    m_socket = listener;
    if (listener < 0)
    {
        Log::WarningF(kLogCategoryNetwork, "Cannot create listener (error code : %d).", errno);
        return false;
    }
    const int on = 1;
    if (setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0)
    {
        Log::WarningF(kLogCategoryNetwork, "Cannot setup listener (error code : %d).", errno);
        return false;
    }
    SetKVBINTimeouts(listener, static_cast<int>(GetTimeoutSeconds()));
    setsockopt(listener, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    sockaddr_in address;
    memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
    {
        Log::WarningF(kLogCategoryNetwork, "Cannot bind listener (error code : %d).", errno);
        return false;
    }
    if (listen(listener, kListenBacklog) != 0)
    {
        Log::WarningF(kLogCategoryNetwork, "Cannot create listener (error code : %d).", errno);
        return false;
    }
    m_host = NetworkManager::GetLocalHostName();
    Log::MessageF(kLogCategoryNetwork, "Server created on port %d (hostname: %s).", static_cast<int>(port),
                  m_host.GetBuffer());
    return true;
}

int32_t KVBINRequest::SendTCP(const uint8_t* bytes, uint32_t count)
{
    if (!count)
        return 0;
    const int32_t socket = m_socket;
    if (socket < 0)
    {
        m_error = true;
        return -1;
    }
    // Never waits: the network thread serves every connection in one pass,
    // and the main thread's last send goes to a peer that may be gone.
    ssize_t sent = send(socket, bytes, count, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0)
        return static_cast<int32_t>(sent);
    // A peer that closed or reset the connection is gone, but what it sent
    // before may still wait unread; any other failure breaks the stream.
    if (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN)
        m_streamEnding = true;
    else if (errno != EAGAIN && errno != EWOULDBLOCK)
        m_error = true;
    return -1;
}

int32_t KVBINRequest::ReceiveTCP(Buffer& buffer)
{
    const int32_t socket = m_socket;
    if (socket < 0)
    {
        m_error = true;
        return -1;
    }
    // The stream's end (a close or a reset) comes after every byte the peer
    // sent before it: those are still read, and the end is acted on once
    // the game has taken them.
    auto endOfStream = [this](bool reset) {
        m_readToEnd = true;
        m_streamReset = m_streamReset || reset;
        m_streamEnding = true;
        return -1;
    };
    int waiting = 0;
    if (ioctl(socket, FIONREAD, &waiting) != 0 || waiting <= 0)
    {
        // Nothing waiting may also mean the peer closed: a peek reads 0 bytes
        // then, and the stream is over.
        char probe;
        const ssize_t peeked = recv(socket, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        if (peeked == 0)
            return endOfStream(false);
        if (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return endOfStream(errno == ECONNRESET);
        return 0;
    }
    if (buffer.GetCapacity() == buffer.GetSize() &&
        !buffer.Reserve(buffer.GetCapacity() ? buffer.GetCapacity() * 2 : static_cast<uint32_t>(kReceiveReserve)))
        return 0;
    const uint32_t size = buffer.GetSize();
    // A bounded step: what the connection holds unread is judged between
    // reads.
    const uint32_t room = buffer.GetCapacity() - size;
    ssize_t got = recv(socket, buffer.GetData() + size, room < kReadChunk ? room : static_cast<uint32_t>(kReadChunk), 0);
    if (got < 0)
    {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ETIMEDOUT && errno != EINTR)
            return endOfStream(errno == ECONNRESET);
        return 0;
    }
    if (got == 0)
        return endOfStream(false);
    buffer.SetSize(size + static_cast<uint32_t>(got));
    if (buffer.GetSize() == buffer.GetCapacity() && buffer.GetCapacity() <= UINT32_MAX / 2)
        buffer.Reserve(buffer.GetCapacity() * 2);
    return static_cast<int32_t>(got);
}

void KVBINRequest::CloseTCP()
{
    for (std::atomic<int32_t>* held : {&m_socket, &m_connecting})
    {
        const int32_t socket = held->exchange(-1);
        if (socket >= 0)
            ShutAndClose(socket);
    }
}

} // namespace ClientCore
} // namespace Orrery
