/*
 * Carries one HTTP exchange from the building of its text to the delivery of its reply. A builder
 * fills the URL, headers and body, and the request text goes into m_wire; SendStep drains that
 * buffer, after which ReceiveStep uses the same buffer for incoming bytes. Once the header block
 * is whole, body bytes move to m_responseBody, where Deliver offers them to the owner's callback
 * and acts on its answer. A pause closes the connection and prepares a fresh request that resumes
 * after the bytes already delivered. The steps share the completion, error and activity state, so
 * their order matters: nothing is received while m_sendPending is set.
 */
#include "HTTPRequest.h"

#include "ClientCore/Engine/ClientLogCategories.h"
#include "ClientCore/Network/HTTP/HTTPMessage.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Orrery {
namespace ClientCore {

using namespace EngineCore;

HTTPRequest::HTTPRequest() { m_wire.Reserve(kWireReserve); }

HTTPRequest::~HTTPRequest() { Close(); }

// Fills what all kinds share. ParseURL supplies the Host header name, port and TLS flag, but
// m_host stays untouched: SetDestination sets it.
bool HTTPRequest::BuildCommon(uint32_t kind, const String& url, NetworkManager* manager)
{
    if (!manager)
        return false;
    m_kind = kind;
    m_url = url;
    m_networkManager = manager;
    int32_t port = 0;
    bool tls = false;
    NetworkManager::ParseURL(url, m_hostHeader, port, tls);
    m_port = port;
    m_tls = tls ? 1 : 0;
    return true;
}

bool HTTPRequest::BuildGet(const String& url, const String& cookie, NetworkManager* manager)
{
    if (!BuildCommon(kKindGet, url, manager))
        return false;
    m_extraHeaders = HTTPMessage::BuildFormHeaders(cookie, manager->GetCurrentPage());
    RebuildWire();
    return true;
}

bool HTTPRequest::BuildPost(const String& url, const String& cookie, const Buffer& body, NetworkManager* manager)
{
    if (!BuildCommon(kKindPost, url, manager))
        return false;
    // BuildPostHeaders appends to the buffer, so a body left from an earlier build would be sent
    // in front of the new one.
    m_body.SetSize(0);
    m_extraHeaders = HTTPMessage::BuildPostHeaders(cookie, manager->GetCurrentPage(), body, m_body);
    RebuildWire();
    return true;
}

bool HTTPRequest::BuildFilePost(const String& url, const String& cookie, const Buffer& file, const String& fileName,
                                NetworkManager* manager)
{
    if (!BuildCommon(kKindFilePost, url, manager))
        return false;
    m_fileName = fileName;
    m_body.SetSize(0);
    m_extraHeaders = HTTPMessage::BuildMultipartBody(cookie, manager->GetCurrentPage(), file, fileName, m_body);
    RebuildWire();
    return true;
}

// The Host header, port and TLS flag come from the new url, the extra headers and body from the
// old request. The range line is not taken over. RebuildWire must come last because it reads the
// copied fields.
bool HTTPRequest::BuildRedirect(const HTTPRequest& from, const String& url)
{
    if (!BuildCommon(from.m_kind, url, from.m_networkManager))
        return false;
    m_extraHeaders = from.m_extraHeaders;
    m_body = from.m_body;
    m_fileName = from.m_fileName;
    m_transport = from.m_transport;
    m_serverId = from.m_serverId;
    m_redirectCount = from.m_redirectCount + 1;
    CopyCallbacksFrom(from);
    SetDestination(m_hostHeader, m_port, m_tls != 0);
    RebuildWire();
    return true;
}

// Starts the text again from byte 0, so it also discards reply bytes still held in the wire. The
// range line follows the extra headers and adds nothing while it is empty.
void HTTPRequest::RebuildWire()
{
    m_wire.SetSize(0);
    m_sendOffset = 0;
    String headers = m_extraHeaders;
    headers += m_rangeHeader;
    if (m_kind == kKindGet)
        HTTPMessage::BuildGetText(m_url, m_hostHeader, headers, &m_wire);
    else
        HTTPMessage::BuildPostText(m_url, m_hostHeader, headers, m_body, &m_wire);
    m_sendPending = 1;
}

// m_host is kept apart from m_hostHeader, the name written in the request text. A new destination
// also clears the unreachable mark, so IsFinished no longer holds the request back on that
// account.
void HTTPRequest::SetDestination(const String& host, int32_t port, bool tls)
{
    m_host = host;
    m_port = port;
    m_tls = tls ? 1 : 0;
    m_unreachable = 0;
}

void HTTPRequest::SetCallbacks(HTTPDataCallback data, void* userData1, void* userData2, HTTPPausedQuery paused,
                               void* pausedArg1, void* pausedArg2, HTTPRemovedQuery removed, void* removedArg1,
                               void* removedArg2)
{
    m_dataCallback = data;
    m_userData1 = userData1;
    m_userData2 = userData2;
    m_pausedQuery = paused;
    m_pausedArg1 = pausedArg1;
    m_pausedArg2 = pausedArg2;
    m_removedQuery = removed;
    m_removedArg1 = removedArg1;
    m_removedArg2 = removedArg2;
}

void HTTPRequest::CopyCallbacksFrom(const HTTPRequest& other)
{
    SetCallbacks(other.m_dataCallback, other.m_userData1, other.m_userData2, other.m_pausedQuery, other.m_pausedArg1,
                 other.m_pausedArg2, other.m_removedQuery, other.m_removedArg1, other.m_removedArg2);
}

int32_t HTTPRequest::SendStep()
{
    if (m_socket == -1)
    {
        Connect();
        if (m_socket == -1)
            return 0;
    }
    if (!m_sendPending)
        return 0;
    // An offset rather than moving the rest forward after each piece: a large
    // upload leaves in many small sends.
    const uint32_t left = m_wire.GetSize() - m_sendOffset;
    // With 1300 bytes and at most 512 a send, the offset goes 512, 1024, and the third send of 276
    // equals what is left, which empties the wire for the reply. A result of -1 without m_error
    // means the socket would block: the offset stays and a later step tries the same bytes.
    const int32_t sent = Send(m_wire.GetData() + m_sendOffset, left);
    if (m_error)
    {
        FailExchange();
        return 0;
    }
    if (sent > 0)
    {
        if (static_cast<uint32_t>(sent) < left)
            m_sendOffset += static_cast<uint32_t>(sent);
        else
        {
            m_wire.SetSize(0);
            m_sendOffset = 0;
            m_sendPending = 0;
        }
        // Request bytes count here only until the reply's header block is whole; ReceiveStep then
        // sets the counter to the body bytes alone.
        m_transferred += static_cast<uint32_t>(sent);
        // Only progress restarts the clock: a send that timed out is no sign of life.
        m_activity.Reset();
    }
    return 1;
}

// With a length of 1000, 999 body bytes leave the reply incomplete and 1000 complete it; a length
// of 0 completes it as soon as the headers are in.
void HTTPRequest::UpdateCompletion()
{
    if (m_responseHeaders.IsEmpty())
        m_complete = 0;
    else if (m_noContentLength)
        m_complete = m_peerClosed;
    else
        m_complete = m_transferred >= m_contentLength ? 1 : 0;
}

// Does nothing for a complete reply, so a connection that breaks after the last byte costs
// nothing, and the warning is logged once.
void HTTPRequest::FailExchange()
{
    if (m_complete || m_unreachable)
        return;
    Log::WarningF(kLogCategoryTransfers, "%s: the connection ended before the reply was complete", m_url.GetBuffer());
    m_unreachable = 1;
}

int32_t HTTPRequest::ReceiveStep()
{
    if (m_socket == -1)
    {
        Connect();
        if (m_socket == -1)
            return 0;
    }
    // The wire still holds request bytes: the reply comes after them.
    if (m_sendPending)
        return 0;
    const int32_t received = Receive(m_wire);
    if (received <= 0)
    {
        if (m_error)
        {
            FailExchange();
            return 0;
        }
        if (!m_responseHeaders.IsEmpty())
            HTTPMessage::GetResponseStatus(m_responseHeaders, &m_statusOK);
        UpdateCompletion();
        // A close completes a reply without a length, so this catches a body shorter than
        // announced or a close before the headers ended.
        if (m_peerClosed && !m_complete)
            FailExchange();
        return m_complete;
    }
    m_hadData = 1;
    if (!m_responseHeaders.IsEmpty())
    {
        m_responseBody.AddData(m_wire.GetSize(), m_wire.GetData());
        m_transferred += m_wire.GetSize();
    }
    else
    {
        // Header bytes stay in the wire until the block has ended.
        const int32_t end = HTTPMessage::FindHeaderEnd(m_wire);
        // Only the header block is measured once its end is known: a block ending at 300 passes
        // even if 70000 bytes arrived with it, while 65537 bytes without an end fail.
        if (end < 0 ? m_wire.GetSize() > kMaxHeaderBlock : static_cast<uint32_t>(end) > kMaxHeaderBlock)
        {
            Log::WarningF(kLogCategoryTransfers, "%s: reply headers longer than %u bytes", m_url.GetBuffer(),
                          static_cast<unsigned>(kMaxHeaderBlock));
            m_wire.SetSize(0);
            m_unreachable = 1;
            return 1;
        }
        if (end < 0)
        {
            m_activity.Reset();
            return 0;
        }
        HTTPMessage::SplitResponse(m_wire, m_responseHeaders, m_responseBody);
        HTTPMessage::GetResponseStatus(m_responseHeaders, &m_statusOK);
        uint32_t length = 0;
        // A Content-Length that is missing or unreadable is treated alike: the reply then lasts
        // until the peer closes.
        m_noContentLength = HTTPMessage::GetResponseContentLength(m_responseHeaders, &length) ? 0 : 1;
        m_contentLength = m_noContentLength ? 0 : length;
        m_transferred = m_responseBody.GetSize();
    }
    // The body bytes have been copied by now; left here, they would be added again with the next
    // receive.
    m_wire.SetSize(0);
    UpdateCompletion();
    m_activity.Reset();
    // A status that is not accepted ends the wait at once, even though m_complete may still be 0.
    return m_statusOK ? m_complete : 1;
}

void HTTPRequest::TakeCookies()
{
    // GetResponseCookies appends, and leaves the string alone when it finds no cookie line.
    m_cookies.Empty();
    HTTPMessage::GetResponseCookies(m_responseHeaders, &m_cookies);
}

// Without a callback the body is thrown away and the request counts as finished once headers
// exist, without waiting for the rest. With one, the answer decides whether the body is dropped
// and counted in m_delivered or kept and offered again.
int32_t HTTPRequest::Deliver()
{
    if (!m_dataCallback)
    {
        m_lastResult = 0;
        if (!m_responseHeaders.IsEmpty())
            m_responseBody.SetSize(0);
        TakeCookies();
        return m_responseHeaders.IsEmpty() ? 0 : 1;
    }
    const uint32_t size = m_responseBody.GetSize();
    const int32_t previous = m_lastResult;
    m_lastResult = m_dataCallback(size ? m_responseBody.GetData() : nullptr,
                                  m_statusOK ? static_cast<int32_t>(size) : kHTTPFailed, m_contentLength, m_complete,
                                  m_responseHeaders.GetBuffer(), m_userData1, m_userData2);
    // One case per answer of the callback.
    switch (m_lastResult)
    {
    case kHTTPFinished:
        m_complete = 1;
        m_delivered += size;
        TakeCookies();
        m_responseBody.SetSize(0);
        return 1;
    case kHTTPFailed:
        Log::WarningF(kLogCategoryTransfers, "%s cannot be processed.", m_url.GetBuffer());
        m_delivered += size;
        m_responseBody.SetSize(0);
        return 1;
    // The body just offered is not added to m_delivered, so the range of the resumed request
    // covers it again.
    case kHTTPPause: SetPaused(true); return 0;
    // Each such answer restarts the clock, but only when the reply has a length; otherwise the
    // time-out keeps running.
    case kHTTPRetryLater:
        if (!m_noContentLength)
            m_activity.Reset();
        return 0;
    // Only the first of several equal answers restarts the clock, so an owner that keeps waiting
    // without new data still runs into the time-out.
    case kHTTPKeepWaiting:
        if (m_lastResult != previous)
            m_activity.Reset();
        return 0;
    default:
        m_delivered += size;
        m_responseBody.SetSize(0);
        if (m_lastResult != previous)
            m_activity.Reset();
        return 0;
    }
}

// A time-out of 30 allows 60 until the headers are in. Without a manager the limit is 0, so any
// elapsed time exceeds it.
bool HTTPRequest::IsTimedOut()
{
    const float elapsed = m_activity.Update();
    float limit = m_networkManager ? static_cast<float>(m_networkManager->GetSocketTimeout()) : 0.0f;
    if (m_responseHeaders.IsEmpty())
        limit *= 2.0f;
    return elapsed > limit;
}

// Without a query the answer is 0, which resumes a paused request.
bool HTTPRequest::UpdatePause()
{
    const int32_t answer = m_pausedQuery ? m_pausedQuery(m_pausedArg1, m_pausedArg2) : 0;
    SetPaused(answer == 1);
    return !m_paused;
}

bool HTTPRequest::IsRemoved() const
{
    return m_removedQuery && m_removedQuery(m_removedArg1, m_removedArg2) == 1;
}

// An unchanged state returns early; otherwise every poll through UpdatePause would close the
// connection. The new request text is made on pausing, so resuming only needs to close, restart
// the clock and let SendStep connect again.
void HTTPRequest::SetPaused(bool on)
{
    if ((m_paused != 0) == on)
        return;
    m_paused = on ? 1 : 0;
    Close();
    m_activity.Reset();
    m_closed = 0;
    if (!on)
        return;
    // Ready to start again where the owner stopped taking data: bytes
    // received but not delivered are dropped and asked for again.
    m_responseHeaders.Empty();
    m_responseBody.SetSize(0);
    m_complete = 0;
    m_statusOK = 1;
    m_noContentLength = 0;
    m_redirectExamined = 0;
    m_peerClosed = 0;
    m_error = 0;
    m_connectTried = 0;
    // With 5000 bytes delivered the line reads "Range: bytes=5000-". The Content-Length of a
    // partial reply covers just that remainder, and m_transferred restarts with the new headers,
    // so UpdateCompletion still compares like with like.
    if (m_transferred)
    {
        m_rangeHeader = "Range: bytes=";
        m_rangeHeader += String(m_delivered, 10);
        m_rangeHeader += "-\n";
    }
    RebuildWire();
}

void HTTPRequest::CopyFrom(HTTPRequest& other)
{
    if (&other == this)
        return;
    // Must run before the fields are overwritten: it needs this object's own transport, socket and
    // TLS session, which would otherwise be lost unclosed. The self check above keeps a request
    // from closing its own connection here.
    Close();
    m_kind = other.m_kind;
    m_url = other.m_url;
    m_hostHeader = other.m_hostHeader;
    m_extraHeaders = other.m_extraHeaders;
    m_rangeHeader = other.m_rangeHeader;
    m_body = other.m_body;
    m_fileName = other.m_fileName;
    CopyCallbacksFrom(other);
    m_responseHeaders = other.m_responseHeaders;
    m_responseBody = other.m_responseBody;
    m_contentLength = other.m_contentLength;
    m_cookies = other.m_cookies;
    m_noContentLength = other.m_noContentLength;
    m_complete = other.m_complete;
    m_paused = other.m_paused;
    m_statusOK = other.m_statusOK;
    m_hadData = other.m_hadData;
    m_redirectExamined = other.m_redirectExamined;
    m_peerClosed = other.m_peerClosed;
    m_connectTried = other.m_connectTried;
    m_transferred = other.m_transferred;
    m_delivered = other.m_delivered;
    m_lastResult = other.m_lastResult;
    m_channel = other.m_channel;
    m_serverId = other.m_serverId;
    m_redirectCount = other.m_redirectCount;
    m_sendPending = other.m_sendPending;
    m_wire = other.m_wire;
    m_sendOffset = other.m_sendOffset;
    m_networkManager = other.m_networkManager;
    m_host = other.m_host;
    m_port = other.m_port;
    m_transport = other.m_transport;
    m_tls = other.m_tls;
    m_error = other.m_error;
    m_closed = other.m_closed;
    m_unreachable = other.m_unreachable;
    // The connection moves: only one of the two may close it.
    m_socket = other.m_socket;
    m_tlsSession = other.m_tlsSession;
    m_tlsContext = other.m_tlsContext;
    other.m_socket = -1;
    other.m_tlsSession = nullptr;
    other.m_tlsContext = nullptr;
    // The two name look-ups are not taken over; each request keeps its own.
    m_activity.Reset();
}

bool HTTPRequest::Connect() { return m_transport == kTransportTCP ? ConnectSocket() : false; }

int32_t HTTPRequest::Send(const uint8_t* bytes, uint32_t count)
{
    return m_transport == kTransportTCP ? SendSocket(bytes, count) : 0;
}

int32_t HTTPRequest::Receive(Buffer& buffer) { return m_transport == kTransportTCP ? ReceiveSocket(buffer) : 0; }

void HTTPRequest::Close()
{
    if (m_transport == kTransportTCP)
        CloseSocket();
}

} // namespace ClientCore
} // namespace Orrery
