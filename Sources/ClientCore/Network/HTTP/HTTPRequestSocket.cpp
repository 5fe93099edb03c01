// The socket half of HTTPRequest: address resolution, TCP connect through an
// optional SOCKS 4 proxy, TLS, sends, receives and close. Runs on the HTTP
// connection thread under the manager's mutex (close also on the main thread).
#include "HTTPRequest.h"

#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/OptionalLibrary.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace Orrery {
namespace ClientCore {

using namespace EngineCore;

namespace {
const uint8_t kHTTPSocksVersion = 4;
// In SOCKS 4, command 1 asks the proxy for an outgoing connection, and a reply code of 90 means
// the proxy granted it.
const uint8_t kHTTPSocksConnect = 1;
const uint8_t kHTTPSocksGranted = 90;
// Eight fixed bytes (version, command, two of port, four of address) and the zero that ends an
// empty user id.
const uint32_t kHTTPSocksRequestSize = 9;
const uint32_t kHTTPSocksReplySize = 8;
// ProxyHandshake judges only the second byte of the reply, so a reply cut short after four bytes
// can still be decided.
const uint32_t kHTTPSocksMinimumReply = 4;
// Sends of the SOCKS request that may meet a full socket before giving up.
const int kHTTPSocksSendAttempts = 3;
// Indexed by the number of the failed attempt. With three attempts only 0 and 1 are followed by a
// wait, so two entries are enough; raising kHTTPSocksSendAttempts needs another entry for each
// added attempt.
const int kHTTPSocksRetryWaitMicroseconds[] = {0, 10000};

// A function-local static is built on first use, so the lock is ready even when another file's
// static initialiser sets the certificate.
std::mutex& HTTPExtraTrustLock()
{
    static std::mutex lock;
    return lock;
}

// To be read or written only with HTTPExtraTrustLock held: the caller gets a reference to the
// shared string, not a copy.
std::string& HTTPExtraTrustedPEM()
{
    static std::string pem;
    return pem;
}

// The TLS functions the socket calls, loaded with their library on the first
// secure connection rather than linked: most runs never make one, and the
// library's load-time symbol resolution would cost every run's start-up.
// The crypto library they sit on stays linked (digests, certificates).
struct TLSLibrary
{
    // decltype does not evaluate its operand, so each member takes the function's exact type from
    // the OpenSSL header without leaving a symbol for the linker to resolve.
    decltype(&::OPENSSL_init_ssl) init = nullptr;
    decltype(&::TLS_client_method) client_method = nullptr;
    decltype(&::SSL_CTX_new) ctx_new = nullptr;
    decltype(&::SSL_CTX_free) ctx_free = nullptr;
    decltype(&::SSL_CTX_set_verify) ctx_set_verify = nullptr;
    decltype(&::SSL_CTX_set_default_verify_paths) ctx_set_default_verify_paths = nullptr;
    decltype(&::SSL_CTX_get_cert_store) ctx_get_cert_store = nullptr;
    decltype(&::SSL_new) session_new = nullptr;
    decltype(&::SSL_free) session_free = nullptr;
    decltype(&::SSL_set_bio) set_bio = nullptr;
    decltype(&::SSL_get0_param) get0_param = nullptr;
    // Setting the server name and clearing a mode are macros over SSL_ctrl in OpenSSL's headers,
    // with no symbols of their own to load; SetUpTLS therefore calls this one with the command
    // constants.
    decltype(&::SSL_ctrl) ctrl = nullptr;
    decltype(&::SSL_set1_host) set1_host = nullptr;
    decltype(&::SSL_connect) connect = nullptr;
    decltype(&::SSL_get_error) get_error = nullptr;
    decltype(&::SSL_get1_peer_certificate) get1_peer_certificate = nullptr;
    decltype(&::SSL_get_verify_result) get_verify_result = nullptr;
    decltype(&::SSL_set_quiet_shutdown) set_quiet_shutdown = nullptr;
    decltype(&::SSL_shutdown) shutdown = nullptr;
    decltype(&::SSL_write) write = nullptr;
    decltype(&::SSL_read) read = nullptr;
    decltype(&::SSL_pending) pending = nullptr;
};
const char* const kTLSLibrary = "libssl.so.3";

// The table once loaded; the library stays loaded to the process's end.
const TLSLibrary* g_tls = nullptr;

// Loads the library and the functions on the first call; the reason when
// one is missing, "" when all are there.
const std::string& LoadTLS()
{
    return OptionalLibrary::LoadOnce(
        kTLSLibrary, "the TLS library", g_tls, [](OptionalLibrary& library, TLSLibrary& table) {
            // The string and the member must stay a matching pair: the symbol is found by its
            // text, while calls go through the type the member was declared with.
            library.Find("OPENSSL_init_ssl", table.init);
            library.Find("TLS_client_method", table.client_method);
            library.Find("SSL_CTX_new", table.ctx_new);
            library.Find("SSL_CTX_free", table.ctx_free);
            library.Find("SSL_CTX_set_verify", table.ctx_set_verify);
            library.Find("SSL_CTX_set_default_verify_paths", table.ctx_set_default_verify_paths);
            library.Find("SSL_CTX_get_cert_store", table.ctx_get_cert_store);
            library.Find("SSL_new", table.session_new);
            library.Find("SSL_free", table.session_free);
            library.Find("SSL_set_bio", table.set_bio);
            library.Find("SSL_get0_param", table.get0_param);
            library.Find("SSL_ctrl", table.ctrl);
            library.Find("SSL_set1_host", table.set1_host);
            library.Find("SSL_connect", table.connect);
            library.Find("SSL_get_error", table.get_error);
            library.Find("SSL_get1_peer_certificate", table.get1_peer_certificate);
            library.Find("SSL_get_verify_result", table.get_verify_result);
            library.Find("SSL_set_quiet_shutdown", table.set_quiet_shutdown);
            library.Find("SSL_shutdown", table.shutdown);
            library.Find("SSL_write", table.write);
            library.Find("SSL_read", table.read);
            library.Find("SSL_pending", table.pending);
        });
}

// The sockets here are blocking with timeouts, so EAGAIN also reports a send or receive whose
// timeout ran out. An interrupted call counts as one to repeat, not as a broken connection.
bool HTTPIsWouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

int CreateHTTPSocket(int32_t timeoutSeconds)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0)
        return -1;
    const int on = 1;
    // Small writes leave at once instead of being held back to be joined with later ones.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    timeval wait;
    wait.tv_sec = timeoutSeconds;
    wait.tv_usec = 0;
    // The send timeout also bounds connect on Linux. A value of 0, which OpenSocket passes when
    // there is no manager, means no time limit at all.
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof(wait));
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    linger hold;
    hold.l_onoff = 1;
    hold.l_linger = timeoutSeconds;
    // With unsent data, close may block its thread for up to this many seconds. With 0 seconds it
    // drops the unsent data and resets the connection.
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &hold, sizeof(hold));
    return fd;
}

// Takes the descriptor by reference and leaves it at -1, so a second call does nothing and cannot
// close a number the system has since given to another file.
void HTTPCloseDescriptor(int& fd)
{
    if (fd < 0)
        return;
    shutdown(fd, SHUT_RDWR);
    close(fd);
    fd = -1;
}

int64_t HTTPNowMilliseconds()
{
    // The monotonic clock keeps deadlines right when the wall clock is set. For example, 5 s and
    // 250,000,000 ns give 5250.
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void HTTPAddExtraTrust(SSL_CTX* context)
{
    // Held until the function returns, because the memory BIO reads the shared string in place and
    // a concurrent SetExtraTrustedCertificate would change it underneath.
    std::lock_guard<std::mutex> lock(HTTPExtraTrustLock());
    const std::string& pem = HTTPExtraTrustedPEM();
    if (pem.empty())
        return;
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (!bio)
        return;
    // The store belongs to the context and must not be freed here.
    X509_STORE* store = g_tls->ctx_get_cert_store(context);
    // Takes one certificate after another from the text, and ends where no further one can be
    // read.
    while (X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr))
    {
        // The store takes its own reference, so the one from the read is released right after.
        X509_STORE_add_cert(store, certificate);
        X509_free(certificate);
    }
    // The read that ends the loop leaves an error in this thread's OpenSSL queue. Left there, it
    // could make a later SSL_get_error report a failure for a call that went well.
    ERR_clear_error();
    BIO_free(bio);
}
} // namespace

void HTTPRequest::SetExtraTrustedCertificate(const char* pem)
{
    std::lock_guard<std::mutex> lock(HTTPExtraTrustLock());
    // Replaces the whole earlier text; null clears it. Contexts are built for each connection, so
    // only connections set up afterwards see the change.
    HTTPExtraTrustedPEM() = pem ? pem : "";
}

// Fills address only when the result is kFound. With throughProxy set but no proxy host configured
// it resolves the host itself, so ConnectSocket checks for a proxy before asking.
HostNameLookUp::Result HTTPRequest::ResolveAddress(sockaddr_in& address, bool throughProxy)
{
    if (m_host.IsEmpty() || m_port <= 0)
        return HostNameLookUp::kNotFound;
    HostNameLookUp* lookUp = &m_hostLookUp;
    const String* host = &m_host;
    int32_t port = m_port;
    if (throughProxy && m_networkManager && !m_networkManager->GetProxyHost().IsEmpty())
    {
        // The proxy has a look-up of its own, so that asking for it does not make m_hostLookUp
        // forget the host's result.
        lookUp = &m_proxyLookUp;
        host = &m_networkManager->GetProxyHost();
        // Keeps the low 16 bits: 65616 becomes 80.
        port = m_networkManager->GetProxyPort() & 0xFFFF;
    }
    const uint32_t retrySeconds = m_networkManager ? m_networkManager->GetSocketTimeout() : 0;
    const HostNameLookUp::Result result = lookUp->Resolve(*host, retrySeconds);
    if (result != HostNameLookUp::kFound)
        return result;
    std::memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    // Already in network order, unlike the port, which still needs htons.
    address.sin_addr.s_addr = lookUp->GetAddress();
    address.sin_port = htons(static_cast<uint16_t>(port));
    return HostNameLookUp::kFound;
}

// When connect fails the descriptor stays in m_socket, and ConnectSocket closes it before going
// on.
bool HTTPRequest::OpenSocket(const sockaddr_in& address)
{
    const int32_t timeout = m_networkManager ? static_cast<int32_t>(m_networkManager->GetSocketTimeout()) : 0;
    m_socket = CreateHTTPSocket(timeout);
    if (m_socket < 0)
        return false;
    return connect(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
}

// Tries the host directly, then, for plain connections only, through the proxy. A false result
// with m_unreachable untouched means a look-up is still running: the next call starts again from
// the direct attempt.
bool HTTPRequest::ConnectSocket()
{
    m_connectTried = 1;
    sockaddr_in address;
    const HostNameLookUp::Result resolved = ResolveAddress(address, false);
    if (resolved == HostNameLookUp::kLooking)
        return false;
    if (resolved == HostNameLookUp::kFound)
    {
        if (OpenSocket(address))
        {
            if (!m_tls || SetUpTLS())
            {
                m_unreachable = 0;
                return true;
            }
            // A peer that fails the handshake or the certificate check will
            // not do better next time: the request fails now.
            CloseSocket();
            m_unreachable = 1;
            return false;
        }
        CloseSocket();
    }
    if (m_host.IsEmpty() || m_port <= 0)
    {
        m_unreachable = 1;
        return false;
    }
    CloseSocket();
    if (!m_tls && m_networkManager && !m_networkManager->GetProxyHost().IsEmpty())
    {
        const HostNameLookUp::Result proxied = ResolveAddress(address, true);
        if (proxied == HostNameLookUp::kLooking)
            return false;
        // The order matters: the handshake sends on m_socket, which OpenSocket has to connect
        // first.
        if (proxied == HostNameLookUp::kFound && OpenSocket(address) && ProxyHandshake())
        {
            m_unreachable = 0;
            return true;
        }
        CloseSocket();
    }
    m_socket = -1;
    // Both routes have failed. The host is marked unreachable only when there is a manager and its
    // WakeUp returns false.
    m_unreachable = m_networkManager && !m_networkManager->WakeUp() ? 1 : 0;
    return false;
}

bool HTTPRequest::ReconnectToProxy(sockaddr_in& proxy)
{
    CloseSocket();
    return ResolveAddress(proxy, true) == HostNameLookUp::kFound && OpenSocket(proxy);
}

bool HTTPRequest::ReadProxyReply(uint8_t* reply, uint32_t& count)
{
    // One deadline covers the whole reply, however many pieces it comes in. Without a manager it
    // is 0, so the loop ends before its first read and the handshake fails.
    const int64_t timeout = m_networkManager ? static_cast<int64_t>(m_networkManager->GetSocketTimeout()) * 1000 : 0;
    const int64_t deadline = HTTPNowMilliseconds() + timeout;
    count = 0;
    while (count < kHTTPSocksReplySize)
    {
        const int64_t left = deadline - HTTPNowMilliseconds();
        if (left <= 0)
            break;
        pollfd waiting = {m_socket, POLLIN, 0};
        const int ready = poll(&waiting, 1, static_cast<int>(left));
        // The time left is worked out again on each pass, so signals do not lengthen the wait.
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        // Asks for no more than the rest of the reply, since bytes after it belong to the HTTP
        // stream. MSG_DONTWAIT keeps the socket's own timeout from outlasting the deadline.
        const ssize_t got = recv(m_socket, reply + count, kHTTPSocksReplySize - count, MSG_DONTWAIT);
        if (got == 0)
            break;
        if (got < 0)
        {
            if (HTTPIsWouldBlock(errno))
                continue;
            return false;
        }
        count += static_cast<uint32_t>(got);
    }
    // A close or the deadline after 5 bytes still gives a usable reply; after 3 it does not.
    return count >= kHTTPSocksMinimumReply;
}

bool HTTPRequest::ProxyHandshake()
{
    // The host's address as far as it is known: the handshake never waits
    // for a look-up.
    in_addr destination;
    const uint32_t retrySeconds = m_networkManager ? m_networkManager->GetSocketTimeout() : 0;
    destination.s_addr = m_hostLookUp.Resolve(m_host, retrySeconds) == HostNameLookUp::kFound
                             ? m_hostLookUp.GetAddress()
                             : INADDR_NONE;
    // The port goes high byte first: 8080 (0x1F90) is sent as 31, 144.
    uint8_t request[kHTTPSocksRequestSize] = {kHTTPSocksVersion, kHTTPSocksConnect, static_cast<uint8_t>((m_port >> 8) & 0xFF),
                                          static_cast<uint8_t>(m_port & 0xFF)};
    // Copied as it stands, being in network order already; an unknown host goes out as
    // INADDR_NONE, all bits set.
    std::memcpy(request + 4, &destination.s_addr, 4);
    request[8] = 0;

    // A full socket is met by a fresh connection to the proxy and one more
    // send; the handshake itself is never started again from inside.
    for (int attempt = 0;; ++attempt)
    {
        const ssize_t sent = send(m_socket, request, kHTTPSocksRequestSize, MSG_NOSIGNAL);
        if (sent == static_cast<ssize_t>(kHTTPSocksRequestSize))
            break;
        // A partial send fails at once. For a full socket, attempt 0 reconnects without a pause,
        // attempt 1 after 10 ms, and attempt 2 gives up.
        if (sent >= 0 || !HTTPIsWouldBlock(errno) || attempt + 1 >= kHTTPSocksSendAttempts)
            return false;
        usleep(static_cast<useconds_t>(kHTTPSocksRetryWaitMicroseconds[attempt]));
        sockaddr_in proxy;
        if (!ReconnectToProxy(proxy))
            return false;
    }

    uint8_t reply[kHTTPSocksReplySize] = {};
    uint32_t count = 0;
    if (!ReadProxyReply(reply, count))
        return false;
    if (reply[1] == kHTTPSocksGranted)
        return true;
    // Recorded only when the proxy answered with another code; a lost connection or a missing
    // reply sets no message.
    if (m_networkManager)
        m_networkManager->SetLastError("Proxy NetworkRequest Denied");
    return false;
}

// Needs m_socket connected. A failed handshake or certificate check leaves the session and context
// in place, and ConnectSocket's CloseSocket releases them.
bool HTTPRequest::SetUpTLS()
{
    const std::string& failure = LoadTLS();
    if (!failure.empty())
    {
        Log::WarningF(kLogCategoryNetwork, "Failed to create SSL socket : %s", failure.c_str());
        return false;
    }
    const TLSLibrary& tls = *g_tls;
    tls.init(0, nullptr);
    // Frees what an earlier connection left before the pointers are overwritten; it comes after
    // LoadTLS because releasing goes through g_tls.
    ReleaseTLS();
    m_tlsContext = tls.ctx_new(tls.client_method());
    if (!m_tlsContext)
        return false;
    // The chain is checked after the handshake, so that a failure is logged
    // with its verification code.
    tls.ctx_set_verify(m_tlsContext, SSL_VERIFY_NONE, nullptr);
    tls.ctx_set_default_verify_paths(m_tlsContext);
    HTTPAddExtraTrust(m_tlsContext);
    m_tlsSession = tls.session_new(m_tlsContext);
    // BIO_NOCLOSE leaves the descriptor to m_socket; otherwise freeing the session would close it,
    // and HTTPCloseDescriptor would close it again.
    BIO* bio = m_tlsSession ? BIO_new_socket(m_socket, BIO_NOCLOSE) : nullptr;
    if (!bio)
    {
        ReleaseTLS();
        return false;
    }
    // The session now owns the BIO, and session_free frees it too.
    tls.set_bio(m_tlsSession, bio, bio);
    in_addr literal;
    // A dotted address is matched against the certificate's IP entries, and no server name is
    // sent, as that extension carries only DNS names. Either form must be set before the
    // handshake, during which the chain and the name are checked.
    if (inet_pton(AF_INET, m_host.GetBuffer(), &literal) == 1)
        X509_VERIFY_PARAM_set1_ip_asc(tls.get0_param(m_tlsSession), m_host.GetBuffer());
    else
    {
        tls.ctrl(m_tlsSession, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                 const_cast<char*>(m_host.GetBuffer()));
        tls.set1_host(m_tlsSession, m_host.GetBuffer());
    }

    const int result = tls.connect(m_tlsSession);
    if (result <= 0)
    {
        // Read straight after the call, since the result depends on this thread's error queue and
        // errno.
        const int code = tls.get_error(m_tlsSession, result);
        if (code == SSL_ERROR_SSL)
            Log::Warning(kLogCategoryNetwork, "Failed to create SSL socket : Handshake failure");
        else if (code != SSL_ERROR_NONE && code != SSL_ERROR_ZERO_RETURN)
            Log::WarningF(kLogCategoryNetwork, "Failed to create SSL socket (SSL error code : %d, error code : %d).",
                          code, errno);
        ERR_clear_error();
        return false;
    }
    X509* certificate = tls.get1_peer_certificate(m_tlsSession);
    // With SSL_VERIFY_NONE the handshake succeeds even for a bad chain or a wrong name, so this
    // result is what turns such a peer away. It is also X509_V_OK when the peer sent no
    // certificate, hence the extra test.
    long verified = tls.get_verify_result(m_tlsSession);
    if (!certificate && verified == X509_V_OK)
        verified = X509_V_ERR_APPLICATION_VERIFICATION;
    X509_free(certificate);
    if (verified != X509_V_OK)
    {
        Log::WarningF(kLogCategoryNetwork, "SSL connection : Certificate can't be verified (error code : %d).",
                      static_cast<int>(verified));
        return false;
    }
    // Records that carry no data (session tickets) end a read instead of
    // waiting on the socket for the next one.
    tls.ctrl(m_tlsSession, SSL_CTRL_CLEAR_MODE, SSL_MODE_AUTO_RETRY, nullptr);
    return true;
}

void HTTPRequest::ReleaseTLS()
{
    if (m_tlsSession)
    {
        // No close alert: the peer may be gone, and writing to it could raise
        // a broken-pipe signal on whichever thread closes.
        g_tls->set_quiet_shutdown(m_tlsSession, 1);
        g_tls->shutdown(m_tlsSession);
        g_tls->session_free(m_tlsSession);
        m_tlsSession = nullptr;
    }
    if (m_tlsContext)
    {
        g_tls->ctx_free(m_tlsContext);
        m_tlsContext = nullptr;
    }
}

// Returns how many bytes were taken, which may be fewer than count. On -1, m_error tells a broken
// connection (1) from a send to be repeated later.
int32_t HTTPRequest::SendSocket(const uint8_t* bytes, uint32_t count)
{
    if (!count)
        return 0;
    if (m_socket == -1)
    {
        m_error = 1;
        return -1;
    }
    if (m_tls && m_tlsSession)
    {
        // After a want-read or want-write result OpenSSL expects the same bytes from the same
        // buffer again, so the caller must not move or change them before the retry.
        const int sent = g_tls->write(m_tlsSession, bytes, static_cast<int>(count));
        const int code = g_tls->get_error(m_tlsSession, sent);
        if (code == SSL_ERROR_NONE)
            return sent;
        if (code != SSL_ERROR_WANT_WRITE && code != SSL_ERROR_WANT_READ)
            m_error = 1;
        ERR_clear_error();
        return -1;
    }
    const size_t piece = count < kPlainSendLimit ? count : kPlainSendLimit;
    const ssize_t sent = send(m_socket, bytes, piece, MSG_NOSIGNAL);
    if (sent < 0)
    {
        if (!HTTPIsWouldBlock(errno))
            m_error = 1;
        return -1;
    }
    return static_cast<int32_t>(sent);
}

// Decrypted bytes held inside the session do not show on the socket, so waiting on the descriptor
// alone could leave them unread.
bool HTTPRequest::HasPendingInput() const { return m_tlsSession && g_tls->pending(m_tlsSession) > 0; }

// Appends what one read yields and returns its size. 0 means nothing was added, with m_peerClosed
// set if the stream has ended; -1 with m_error at 0 means try again.
int32_t HTTPRequest::ReceiveSocket(Buffer& buffer)
{
    if (m_socket == -1)
    {
        m_error = 1;
        return -1;
    }
    int waiting = 0;
    if (ioctl(m_socket, FIONREAD, &waiting) != 0)
        waiting = 0;
    if (waiting <= 0 && !HasPendingInput())
    {
        // Readable with nothing waiting: the peer has ended the stream.
        uint8_t probe = 0;
        // Peeking leaves any byte that has just arrived for the next call. Only 0 means the end;
        // -1 with nothing to read leaves the connection open.
        if (recv(m_socket, &probe, 1, MSG_PEEK | MSG_DONTWAIT) == 0)
            m_peerClosed = 1;
        return 0;
    }
    // If the buffer cannot grow, the bytes stay in the socket or session for a later call.
    if (buffer.GetSize() >= buffer.GetCapacity() && !buffer.Reserve(buffer.GetCapacity() ? buffer.GetCapacity() * 2 : kWireReserve))
        return 0;
    uint8_t* free = buffer.GetData() + buffer.GetSize();
    const uint32_t room = buffer.GetCapacity() - buffer.GetSize();
    int32_t got = 0;
    if (m_tls && m_tlsSession)
    {
        const int read = g_tls->read(m_tlsSession, free, static_cast<int>(room));
        const int code = g_tls->get_error(m_tlsSession, read);
        if (code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE)
            return 0;
        // The peer's close alert, or a stream that ends without one, counts as the end of input
        // rather than an error.
        if (code == SSL_ERROR_ZERO_RETURN || (code == SSL_ERROR_SYSCALL && read == 0))
        {
            ERR_clear_error();
            m_peerClosed = 1;
            return 0;
        }
        if (code != SSL_ERROR_NONE)
        {
            ERR_clear_error();
            m_error = 1;
            return -1;
        }
        got = read;
    }
    else
    {
        const ssize_t read = recv(m_socket, free, room, 0);
        if (read < 0)
        {
            // Unlike SendSocket, this also sets m_error back to 0 when the read merely has to be
            // repeated.
            m_error = HTTPIsWouldBlock(errno) ? 0 : 1;
            return -1;
        }
        if (read == 0)
        {
            m_peerClosed = 1;
            return 0;
        }
        got = static_cast<int32_t>(read);
    }
    buffer.SetSize(buffer.GetSize() + static_cast<uint32_t>(got));
    // Makes room for the next read in advance. The result can be ignored, because the check before
    // the next read tries again.
    if (buffer.GetSize() == buffer.GetCapacity())
        buffer.Reserve(buffer.GetCapacity() * 2);
    return got;
}

void HTTPRequest::CloseSocket()
{
    if (m_socket == -1)
        return;
    // Must precede closing the descriptor: the session's BIO still holds its number, which the
    // system may reuse once it is closed.
    ReleaseTLS();
    HTTPCloseDescriptor(m_socket);
}

} // namespace ClientCore
} // namespace Orrery
