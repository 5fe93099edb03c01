// One HTTP/1.0 exchange: its URL and destination, the bytes to send, the
// reply as it arrives, progress counters and flags, and the callbacks through
// which its owner receives the data or pauses or abandons it. Client host
// layer, network. Made, queued, started and destroyed by the
// HTTPConnectionManager on the main thread; its connection thread runs the
// send and receive steps, and the main thread delivers, both under the
// manager's mutex. One socket of its own per exchange ("Connection: close").
#pragma once

#include "ClientCore/Network/HostNameLookUp.h"
#include "ClientCore/Network/TransportKind.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Timer.h"

#include <cstdint>

struct sockaddr_in;
struct ssl_st;
struct ssl_ctx_st;

namespace Orrery {
namespace ClientCore {

class NetworkManager;

// Data callback: (data or null, count, content length, complete, response
// headers, user data 1, user data 2). Count is the number of body bytes in
// data, or kHTTPFailed when the reply's status is not accepted or the
// transfer failed. Its answer is one of HTTPDataResult, or any other value
// for "consumed, go on".
typedef int32_t (*HTTPDataCallback)(const uint8_t* data, int32_t count, uint32_t contentLength, uint8_t complete,
                                    const char* headers, void* userData1, void* userData2);
// 1 while the transfer must stay paused.
typedef int32_t (*HTTPPausedQuery)(void* argument1, void* argument2);
// 1 when the transfer is to be abandoned.
typedef int32_t (*HTTPRemovedQuery)(void* argument1, void* argument2);

enum HTTPDataResult : int32_t
{
    kHTTPFinished = 0,
    // As a count: the reply failed; as an answer: cannot be processed.
    kHTTPFailed = -2,
    // Keep the data and offer it again (no memory now).
    kHTTPRetryLater = -16,
    kHTTPPause = -256,
    kHTTPKeepWaiting = -1
};

class HTTPRequest
{
public:
    enum Kind : uint32_t
    {
        kKindGet = 1,
        kKindPost = 2,
        kKindFilePost = 3
    };
    // Bytes reserved for the request text and, once sent, the reply.
    enum : uint32_t { kWireReserve = 1048576 };
    // Most bytes a plain send hands to the socket at a time.
    enum : uint32_t { kPlainSendLimit = 512 };
    // A reply whose header block has not ended within this many bytes fails.
    enum : uint32_t { kMaxHeaderBlock = 65536 };
    // Redirects followed in a row before the reply fails.
    enum : uint32_t { kMaxRedirects = 10 };

    HTTPRequest();
    ~HTTPRequest();
    HTTPRequest(const HTTPRequest&) = delete;
    HTTPRequest& operator=(const HTTPRequest&) = delete;

    // Builders: the request text goes into wire, ready to send. False without
    // a network manager.
    bool BuildGet(const EngineCore::String& url, const EngineCore::String& cookie, NetworkManager* manager);
    bool BuildPost(const EngineCore::String& url, const EngineCore::String& cookie, const EngineCore::Buffer& body,
                   NetworkManager* manager);
    bool BuildFilePost(const EngineCore::String& url, const EngineCore::String& cookie,
                       const EngineCore::Buffer& file, const EngineCore::String& fileName, NetworkManager* manager);
    // A request following a redirect of from to the absolute url: same kind,
    // extra headers, body, transport, server record and callbacks, one more
    // redirect in the count.
    bool BuildRedirect(const HTTPRequest& from, const EngineCore::String& url);
    // Rebuilds the request text into wire (after a redirect or a pause),
    // with the range line when resuming.
    void RebuildWire();

    void SetDestination(const EngineCore::String& host, int32_t port, bool tls);
    void SetCallbacks(HTTPDataCallback data, void* userData1, void* userData2, HTTPPausedQuery paused,
                      void* pausedArg1, void* pausedArg2, HTTPRemovedQuery removed, void* removedArg1,
                      void* removedArg2);
    // Copies other's callbacks (a redirect's new request keeps them).
    void CopyCallbacksFrom(const HTTPRequest& other);

    // Connection thread, under the manager's mutex. 1 when a send ran.
    int32_t SendStep();
    // Whether the reply is complete (1 for a reply whose status is not
    // accepted).
    int32_t ReceiveStep();

    // Main thread, under the manager's mutex: hands the body received so far
    // to the data callback. 1 when the request is finished for its owner.
    int32_t Deliver();
    // Refreshes the activity timer: true when no progress was made for the
    // network manager's time-out (twice that while no headers arrived).
    bool IsTimedOut();
    // Asks the pause query and applies its answer; true when not paused.
    bool UpdatePause();
    void SetPaused(bool on);
    bool IsPaused() const { return m_paused != 0; }
    bool IsRemoved() const;
    // Closed or unreachable: the socket loop leaves it alone.
    bool IsFinished() const { return m_closed || m_unreachable; }
    // Every field, the socket and TLS session moving from other (which is
    // left without them); the activity timer restarts.
    void CopyFrom(HTTPRequest& other);

    // Transport dispatch: kind 1 uses the sockets, the others do nothing.
    bool Connect();
    int32_t Send(const uint8_t* bytes, uint32_t count);
    int32_t Receive(EngineCore::Buffer& buffer);
    void Close();

    // Socket layer (kind 1).
    // Never waits for the name server: kLooking while the name is looked up
    // beside the caller (the connect is tried again on a later pass). A name
    // not found is looked up again at most once a time-out.
    HostNameLookUp::Result ResolveAddress(sockaddr_in& address, bool throughProxy);
    // A look-up of its host's (or proxy's) name runs for it.
    bool IsLookingUp() const { return m_hostLookUp.IsLooking() || m_proxyLookUp.IsLooking(); }
    bool ConnectSocket();
    bool ProxyHandshake();
    // Bytes sent (at most kPlainSendLimit without TLS), 0 for nothing to
    // send, -1 on failure or when the socket would block.
    int32_t SendSocket(const uint8_t* bytes, uint32_t count);
    int32_t ReceiveSocket(EngineCore::Buffer& buffer);
    void CloseSocket();
    // True when received bytes wait in the TLS session (the socket itself
    // may show nothing).
    bool HasPendingInput() const;

    // Test hook: a PEM certificate trusted beside the system's store by every
    // TLS connection made afterwards ("" or null: none).
    static void SetExtraTrustedCertificate(const char* pem);

    // Accessors.
    uint32_t GetKind() const { return m_kind; }
    const EngineCore::String& GetURL() const { return m_url; }
    const EngineCore::String& GetHostHeader() const { return m_hostHeader; }
    const EngineCore::String& GetExtraHeaders() const { return m_extraHeaders; }
    const EngineCore::String& GetRangeHeader() const { return m_rangeHeader; }
    const EngineCore::Buffer& GetBody() const { return m_body; }
    const EngineCore::String& GetResponseHeaders() const { return m_responseHeaders; }
    const EngineCore::Buffer& GetResponseBody() const { return m_responseBody; }
    const EngineCore::String& GetCookies() const { return m_cookies; }
    void SetCookies(const EngineCore::String& cookies) { m_cookies = cookies; }
    // cookies = the reply's Set-Cookie values.
    void TakeCookies();
    EngineCore::Buffer& GetWire() { return m_wire; }
    // Request bytes not yet sent.
    uint32_t GetUnsentSize() const { return m_sendPending ? m_wire.GetSize() - m_sendOffset : 0; }
    uint32_t GetContentLength() const { return m_contentLength; }
    void SetContentLength(uint32_t length) { m_contentLength = length; }
    bool HasContentLength() const { return !m_noContentLength; }
    bool IsComplete() const { return m_complete != 0; }
    void SetComplete(bool complete) { m_complete = complete ? 1 : 0; }
    bool IsStatusOK() const { return m_statusOK != 0; }
    void SetStatusOK(bool ok) { m_statusOK = ok ? 1 : 0; }
    bool IsRedirectExamined() const { return m_redirectExamined != 0; }
    void SetRedirectExamined() { m_redirectExamined = 1; }
    uint32_t GetRedirectCount() const { return m_redirectCount; }
    void SetRedirectCount(uint32_t count) { m_redirectCount = count; }
    uint32_t GetTransferred() const { return m_transferred; }
    uint32_t GetDelivered() const { return m_delivered; }
    int32_t GetLastResult() const { return m_lastResult; }
    void* GetUserData1() const { return m_userData1; }
    bool HasDataCallback() const { return m_dataCallback != nullptr; }
    int32_t GetChannel() const { return m_channel; }
    void SetChannel(int32_t channel) { m_channel = channel; }
    uint32_t GetServerId() const { return m_serverId; }
    void SetServerId(uint32_t id) { m_serverId = id; }
    bool IsSendPending() const { return m_sendPending != 0; }
    void SetSendPending() { m_sendPending = 1; }
    NetworkManager* GetNetworkManager() const { return m_networkManager; }
    const EngineCore::String& GetHost() const { return m_host; }
    int32_t GetPort() const { return m_port; }
    bool IsTLS() const { return m_tls != 0; }
    TransportKind GetTransport() const { return m_transport; }
    void SetTransport(TransportKind transport) { m_transport = transport; }
    int GetSocket() const { return m_socket; }
    void SetSocket(int socket) { m_socket = socket; }
    bool HasError() const { return m_error != 0; }
    bool IsClosed() const { return m_closed != 0; }
    void SetClosed() { m_closed = 1; }
    bool IsUnreachable() const { return m_unreachable != 0; }
    void SetUnreachable(bool unreachable) { m_unreachable = unreachable ? 1 : 0; }
    bool HasPeerClosed() const { return m_peerClosed != 0; }
    bool WasConnectTried() const { return m_connectTried != 0; }
    void RestartActivity() { m_activity.Reset(); }

private:
    bool BuildCommon(uint32_t kind, const EngineCore::String& url, NetworkManager* manager);
    // The exchange broke before the reply was complete: fail it now.
    void FailExchange();
    void UpdateCompletion();
    bool OpenSocket(const sockaddr_in& address);
    bool SetUpTLS();
    void ReleaseTLS();
    bool ReconnectToProxy(sockaddr_in& proxy);
    bool ReadProxyReply(uint8_t* reply, uint32_t& count);

    uint32_t m_kind = kKindGet;
    EngineCore::String m_url;
    EngineCore::String m_hostHeader;
    EngineCore::String m_extraHeaders;
    EngineCore::String m_rangeHeader;
    EngineCore::Buffer m_body;
    EngineCore::String m_fileName;
    HTTPDataCallback m_dataCallback = nullptr;
    void* m_userData1 = nullptr;
    void* m_userData2 = nullptr;
    HTTPPausedQuery m_pausedQuery = nullptr;
    void* m_pausedArg1 = nullptr;
    void* m_pausedArg2 = nullptr;
    HTTPRemovedQuery m_removedQuery = nullptr;
    void* m_removedArg1 = nullptr;
    void* m_removedArg2 = nullptr;
    EngineCore::String m_responseHeaders;
    EngineCore::Buffer m_responseBody;
    uint32_t m_contentLength = 0;
    EngineCore::String m_cookies;
    uint8_t m_noContentLength = 0;
    uint8_t m_complete = 0;
    uint8_t m_paused = 0;
    uint8_t m_statusOK = 1;
    uint8_t m_hadData = 0;
    uint8_t m_redirectExamined = 0;
    // Set when the peer ended the stream; a reply without Content-Length is
    // complete only then.
    uint8_t m_peerClosed = 0;
    uint8_t m_connectTried = 0;
    uint32_t m_transferred = 0;
    uint32_t m_delivered = 0;
    EngineCore::Timer m_activity;
    int32_t m_lastResult = 0;
    int32_t m_channel = -1;
    uint32_t m_serverId = 0;
    uint32_t m_redirectCount = 0;
    uint8_t m_sendPending = 0;
    // Request bytes, sent from m_sendOffset on; once sent, the receive buffer.
    EngineCore::Buffer m_wire;
    uint32_t m_sendOffset = 0;
    NetworkManager* m_networkManager = nullptr;
    EngineCore::String m_host;
    int32_t m_port = 80;
    TransportKind m_transport = kTransportTCP;
    uint8_t m_tls = 0;
    int m_socket = -1;
    uint8_t m_error = 0;
    uint8_t m_closed = 0;
    uint8_t m_unreachable = 0;
    ssl_st* m_tlsSession = nullptr;
    ssl_ctx_st* m_tlsContext = nullptr;
    HostNameLookUp m_hostLookUp;
    HostNameLookUp m_proxyLookUp;
};

} // namespace ClientCore
} // namespace Orrery
