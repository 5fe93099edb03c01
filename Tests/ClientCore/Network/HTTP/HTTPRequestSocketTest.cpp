// The socket layer of HTTPRequest against peers made in the test: TLS servers
// with certificates generated here, a peer answering garbage, and SOCKS 4
// proxies that grant, deny or never answer.
#include "ClientCore/Network/HTTP/HTTPRequest.h"

#include "ClientCore/Network/NetworkManager.h"
#include "LogCapture.h"
#include "LoopbackPort.h"
#include "LoopbackServer.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

using namespace Orrery::ClientCore;
using namespace LoopbackHTTP;
using Orrery::EngineCore::String;

namespace {

// One deleter serves both OpenSSL types; the overload is picked by the pointer type that the
// unique_ptr holds.
struct KeyDeleter
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    void operator()(X509* certificate) const { X509_free(certificate); }
};
typedef std::unique_ptr<EVP_PKEY, KeyDeleter> Key;
typedef std::unique_ptr<X509, KeyDeleter> Certificate;

// Call this before the certificate is signed, since the signature covers the extensions.
// X509_add_ext stores a copy, so the extension made here is freed here; position -1 appends it.
void AddExtension(X509* certificate, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate for key: an authority's, or a server's for 127.0.0.1, signed
// by the issuer (itself when none).
Certificate MakeCertificate(EVP_PKEY* key, const char* commonName, bool authority, X509* issuer, EVP_PKEY* issuerKey)
{
    // Gives each certificate of the run its own serial number.
    static long serial = 1;
    X509* certificate = X509_new();
    // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial++);
    // Valid from an hour ago until a day from now, so a freshly made certificate is already in
    // force.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
    X509_set_pubkey(certificate, key);
    // This points at the name inside the certificate, so adding the entry edits the certificate
    // itself. It must be filled before the issuer name is set, because a self-signed certificate
    // copies it from here.
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509_set_issuer_name(certificate, issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : certificate;
    // An authority needs CA:TRUE and the right to sign certificates for a chain through it to
    // verify. A server gets just the IP entry that the client's address is matched against.
    if (authority)
    {
        AddExtension(certificate, signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(certificate, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    else
        AddExtension(certificate, signer, NID_subject_alt_name, "IP:127.0.0.1");
    // Signing comes last, as any later change would invalidate the signature. Without an issuer
    // key the certificate's own key signs.
    X509_sign(certificate, issuerKey ? issuerKey : key, EVP_sha256());
    return Certificate(certificate);
}

std::string ToPEM(X509* certificate)
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, certificate);
    char* data = nullptr;
    // data points into the BIO's own memory, so the text is copied out before BIO_free.
    long size = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<size_t>(size));
    BIO_free(bio);
    return pem;
}

// Serves one HTTPS reply per connection with the certificate and key; with
// closeAlert false the server drops the connection without a close alert.
Server::Handler TLSHandler(X509* certificate, EVP_PKEY* key, const std::string& reply, bool closeAlert = true)
{
    // The certificate and key are captured as plain pointers, so their owners must outlive the
    // Server; the tests declare them first. The reply is copied into the handler.
    return [certificate, key, reply, closeAlert](int fd, const std::string&, int) {
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(context, certificate);
        SSL_CTX_use_PrivateKey(context, key);
        SSL* session = SSL_new(context);
        SSL_set_fd(session, fd);
        if (SSL_accept(session) == 1)
        {
            std::string request;
            char piece[4096];
            int n;
            // Reads until the blank line that ends the request headers, or until the client closes
            // or the read fails.
            while (request.find("\r\n\r\n") == std::string::npos && (n = SSL_read(session, piece, sizeof(piece))) > 0)
                request.append(piece, static_cast<size_t>(n));
            // A client that turns the certificate down may finish the handshake and leave without
            // a request; then nothing is sent.
            if (!request.empty())
                SSL_write(session, reply.data(), static_cast<int>(reply.size()));
            if (closeAlert)
                SSL_shutdown(session);
        }
        // SSL_set_fd does not hand over the descriptor, so freeing the session leaves fd open.
        SSL_free(session);
        SSL_CTX_free(context);
    };
}

// Gives each test its own NetworkManager, captured logs and a counter of wake-up calls. Requests
// advance only while Fetch pumps the manager.
class HTTPRequestSocketTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LogCapture::Install();
        m_network.Init(nullptr, nullptr);
        GivePeersTime(m_network);
        m_network.SetWakeUpCallback(&HTTPRequestSocketTest::Wake, &m_wakeUps);
    }
    void TearDown() override
    {
        m_network.GetHTTPManager()->Reset();
        // The extra certificate is set on the class, not on one request, so it is cleared here to
        // keep later tests from trusting it.
        HTTPRequest::SetExtraTrustedCertificate(nullptr);
        LogCapture::Uninstall();
    }
    // The link never comes back: a failed connect fails the request.
    static int Wake(void* calls, void*)
    {
        // calls is the address of m_wakeUps, registered in SetUp.
        ++*static_cast<int*>(calls);
        return 0;
    }
    // True means that the request started and finished, not that it succeeded. Tests assert on
    // this first and then read failed, complete or body from the recorder.
    bool Fetch(const std::string& url, Recorder& recorder)
    {
        return Get(m_network, url, recorder) && PumpUntil(m_network, [&] { return recorder.done; });
    }

    NetworkManager m_network;
    int m_wakeUps = 0;
};

TEST_F(HTTPRequestSocketTest, TLSVerifiesChainAndHostName)
{
    Key authorityKey(EVP_EC_gen("P-256"));
    Certificate authority = MakeCertificate(authorityKey.get(), "Test Authority", true, nullptr, nullptr);
    Key serverKey(EVP_EC_gen("P-256"));
    Certificate signedByAuthority =
        MakeCertificate(serverKey.get(), "server", false, authority.get(), authorityKey.get());
    // Uses the same key as the signed certificate, so the two differ in who vouches for them and
    // not in the key.
    Certificate selfSigned = MakeCertificate(serverKey.get(), "self", false, nullptr, nullptr);
    const std::string reply = Reply("200 OK", "secret");

    {
        // Not trusted: the certificate is its own issuer.
        Server server(TLSHandler(selfSigned.get(), serverKey.get(), reply), false);
        Recorder recorder;
        ASSERT_TRUE(Fetch("https://127.0.0.1:" + std::to_string(server.Port()) + "/s", recorder));
        EXPECT_TRUE(recorder.failed);
        // None of the reply may reach the caller when verification fails.
        EXPECT_TRUE(recorder.body.empty());
        // 18 is OpenSSL's code for a self-signed server certificate; 62, expected further down, is
        // its code for a host name mismatch.
        EXPECT_TRUE(LogCapture::Logged('W', "SSL connection : Certificate can't be verified (error code : 18)."));
    }
    // From here on chains ending at the test authority verify, which leaves the host name as the
    // only reason for the later refusal.
    HTTPRequest::SetExtraTrustedCertificate(ToPEM(authority.get()).c_str());
    {
        Server server(TLSHandler(signedByAuthority.get(), serverKey.get(), reply), false);
        Recorder recorder;
        ASSERT_TRUE(Fetch("https://127.0.0.1:" + std::to_string(server.Port()) + "/s", recorder));
        EXPECT_TRUE(recorder.complete);
        EXPECT_EQ(recorder.body, "secret");
        // The same certificate names 127.0.0.1 only.
        Recorder wrongName;
        // Same server and trusted chain, but neither the IP entry nor the common name "server"
        // matches "localhost".
        ASSERT_TRUE(Fetch("https://localhost:" + std::to_string(server.Port()) + "/s", wrongName));
        EXPECT_TRUE(wrongName.failed);
        EXPECT_TRUE(LogCapture::Logged('W', "SSL connection : Certificate can't be verified (error code : 62)."));
    }
    {
        // A reply without Content-Length ends at the close, with or without
        // the server's close alert.
        Server server(TLSHandler(signedByAuthority.get(), serverKey.get(), "HTTP/1.0 200 OK\r\n\r\nto the end", false),
                      false);
        Recorder recorder;
        ASSERT_TRUE(Fetch("https://127.0.0.1:" + std::to_string(server.Port()) + "/e", recorder));
        EXPECT_TRUE(recorder.complete);
        EXPECT_EQ(recorder.body, "to the end");
    }
    EXPECT_EQ(m_wakeUps, 0) << "a peer that was reached needs no waking of the link";
}

// The peer accepts the connection and answers in plain text, so the failure arises in the
// handshake, before there is a certificate to judge, and is logged with a different message.
TEST_F(HTTPRequestSocketTest, GarbagePeerFailsTheConnect)
{
    Server server(
        [](int fd, const std::string&, int) {
            WriteAll(fd, "this is no TLS at all\r\n\r\n");
            WaitForClose(fd);
        },
        false);
    Recorder recorder;
    ASSERT_TRUE(Fetch("https://127.0.0.1:" + std::to_string(server.Port()) + "/g", recorder));
    EXPECT_TRUE(recorder.failed);
    EXPECT_TRUE(LogCapture::Logged('W', "Failed to create SSL socket : Handshake failure"));
}

// A SOCKS 4 proxy: reads the 9-byte request, answers with code, and when it
// grants, serves the HTTP reply on the same connection.
Server::Handler Proxy(uint8_t code, std::vector<std::string>* seen)
{
    // The handler writes to seen through a pointer from the server's side, so the vector must
    // outlive the Server and is read after the Server's scope has ended.
    return [code, seen](int fd, const std::string&, int) {
        std::string request;
        char byte;
        // Reads byte by byte and stops at 9, so no part of a following HTTP request is swallowed.
        // The 9 bytes are version, command, two of port, four of address and the NUL that ends an
        // empty user id.
        while (request.size() < 9 && recv(fd, &byte, 1, 0) == 1)
            request += byte;
        seen->push_back(request);
        // A SOCKS 4 answer has 8 bytes: a zero, the result code and six bytes left at zero here.
        // The explicit length below is needed because the answer contains NULs.
        const char answer[8] = {0, static_cast<char>(code), 0, 0, 0, 0, 0, 0};
        WriteAll(fd, std::string(answer, 8));
        // 90 is the SOCKS 4 code for a granted request; the tunnel then carries plain HTTP. The
        // denial test uses 91.
        if (code == 90)
        {
            ReadRequest(fd);
            WriteAll(fd, Reply("200 OK", "via proxy"));
        }
        else
            WaitForClose(fd);
    };
}

TEST_F(HTTPRequestSocketTest, SocksProxyGrantsOrDenies)
{
    std::vector<std::string> seen;
    {
        Server proxy(Proxy(90, &seen), false);
        m_network.SetProxy(String("127.0.0.1"), proxy.Port());
        Recorder recorder;
        // The name can't be resolved locally, so the request can succeed only through the proxy.
        ASSERT_TRUE(Fetch(std::string("http://") + kUnresolvableHostName + ":8080/x", recorder));
        EXPECT_EQ(recorder.body, "via proxy");
    }
    // Read once the proxy's thread has ended. Version 4, connect, port 8080,
    // and no address for the name: 255.255.255.255.
    ASSERT_EQ(seen.size(), 1u);
    // The length 9 is spelled out because the literal ends in a NUL that belongs to the request;
    // without it the string would stop after 8 bytes.
    EXPECT_EQ(seen[0], std::string("\x04\x01\x1f\x90\xff\xff\xff\xff\x00", 9));
    // The direct connection is refused, so the proxy is asked.
    const LoopbackPort refusing(false);
    const uint16_t port = refusing.GetPort();
    // A port of 0 would mean that there is no refusing port to test against.
    ASSERT_NE(port, 0);
    {
        Server proxy(Proxy(91, &seen), false);
        m_network.SetProxy(String("127.0.0.1"), proxy.Port());
        Recorder recorder;
        ASSERT_TRUE(Fetch("http://127.0.0.1:" + std::to_string(port) + "/x", recorder));
        EXPECT_TRUE(recorder.failed);
        EXPECT_EQ(m_wakeUps, 1);
        m_network.Update();
        EXPECT_TRUE(LogCapture::LoggedIn('W', 116, "Proxy NetworkRequest Denied"));
    }
    // SOCKS sends the port high byte first: 8080 is 0x1F90 and goes out as 1f 90.
    const std::string portBytes = {static_cast<char>(port >> 8), static_cast<char>(port & 0xFF)};
    EXPECT_EQ(seen.at(1), std::string("\x04\x01", 2) + portBytes + std::string("\x7f\x00\x00\x01\x00", 5));
}

// The proxy accepts the connection but never answers the SOCKS request, so only the time-out can
// end the wait.
TEST_F(HTTPRequestSocketTest, SilentSocksProxyIsGivenUpAfterTheTimeOut)
{
    m_network.SetSocketTimeout(1);
    Server proxy(
        [](int fd, const std::string&, int) { WaitForClose(fd); }, false);
    m_network.SetProxy(String("127.0.0.1"), proxy.Port());
    // The direct connection is refused, so the proxy is asked.
    const LoopbackPort refusing(false);
    ASSERT_NE(refusing.GetPort(), 0);
    Recorder recorder;
    ASSERT_TRUE(Fetch("http://127.0.0.1:" + std::to_string(refusing.GetPort()) + "/x", recorder));
    EXPECT_TRUE(recorder.failed);
    // The refused direct connection and the silent proxy together cost a single wake-up call, just
    // as with a proxy that denies.
    EXPECT_EQ(m_wakeUps, 1);
}

} // namespace
