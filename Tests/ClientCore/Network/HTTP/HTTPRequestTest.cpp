/*
 * Exercises one HTTPRequest by hand over a local socket pair, with no server thread: the test
 * itself writes the raw reply bytes and calls each step. An exchange is built first, then given a
 * socket, then sent with SendStep until nothing is pending; only after that do ReceiveStep and
 * Deliver have a reply to work on. Replies are cut at awkward places to check what the request
 * holds back, reports as done or gives up on. The last test leaves the sockets aside and checks
 * host name resolution.
 */
#include "ClientCore/Network/HTTP/HTTPRequest.h"

#include "ClientCore/Network/NetworkManager.h"
#include "EngineText.h"
#include "LogCapture.h"
#include "LoopbackPort.h"
#include "LoopbackServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Orrery::ClientCore;
using Orrery::EngineCore::Buffer;
using Orrery::EngineCore::String;

namespace {

// A request wired to one end of a socket pair; the test plays the server on
// the other end.
class HTTPRequestTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LogCapture::Install();
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, m_pair), 0);
    }
    void TearDown() override
    {
        // Closes the server's end alone; the end given to a request through SetSocket is not
        // closed here.
        close(m_pair[1]);
        LogCapture::Uninstall();
    }

    // A GET whose request text has gone out.
    void StartGet(HTTPRequest& request)
    {
        // A failed ASSERT in this helper returns from StartGet only, so the calling test still
        // runs on.
        ASSERT_TRUE(request.BuildGet(String("http://h/p"), String(), &m_network));
        request.SetSocket(m_pair[0]);
        // One SendStep may send just part of the text, so it is repeated until nothing is pending.
        while (request.IsSendPending())
            ASSERT_EQ(request.SendStep(), 1);
        m_sent = ReadPeer();
    }
    void Peer(const std::string& bytes) { LoopbackHTTP::WriteAll(m_pair[1], bytes); }
    std::string ReadPeer()
    {
        // MSG_DONTWAIT ends the loop as soon as the socket is empty. A blocking recv would hang,
        // since the same thread plays both sides.
        std::string text;
        char piece[4096];
        ssize_t n;
        while ((n = recv(m_pair[1], piece, sizeof(piece), MSG_DONTWAIT)) > 0)
            text.append(piece, static_cast<size_t>(n));
        return text;
    }

    NetworkManager m_network;
    // Index 0 is the request's end, index 1 the server's.
    int m_pair[2] = {-1, -1};
    std::string m_sent;
};

TEST_F(HTTPRequestTest, PlainSendsLeaveInPiecesOf512Bytes)
{
    HTTPRequest request;
    Buffer body;
    ASSERT_TRUE(request.BuildPost(String("http://h/up"), String(), body, &m_network));
    Buffer& wire = request.GetWire();
    // The built POST text is thrown away so that the piece sizes depend on the 2000 byte payload
    // alone.
    wire.SetSize(0);
    const std::string payload(2000, 'x');
    wire.AddData(2000, payload.data());
    request.SetSendPending();
    request.SetSocket(m_pair[0]);
    std::vector<size_t> pieces;
    while (request.IsSendPending())
    {
        ASSERT_EQ(request.SendStep(), 1);
        // Reading after each step keeps the pieces apart; a stream socket would otherwise merge
        // them into one run of bytes.
        pieces.push_back(ReadPeer().size());
    }
    // Three full pieces make 1536 bytes, which leaves 464 for the last.
    EXPECT_EQ(pieces, (std::vector<size_t>{512, 512, 512, 464}));
    EXPECT_EQ(request.GetTransferred(), 2000u);
    EXPECT_EQ(request.GetWire().GetSize(), 0u);
}

TEST_F(HTTPRequestTest, HeadersSplitAcrossTwoWritesComplete)
{
    HTTPRequest request;
    StartGet(request);
    EXPECT_EQ(m_sent.rfind("GET /p HTTP/1.0\r\nHost: h\r\n", 0), 0u);
    // The cut falls inside a header name. Until the blank line arrives the step answers 0 and no
    // headers are exposed.
    Peer("HTTP/1.0 200 OK\r\nContent-Le");
    EXPECT_EQ(request.ReceiveStep(), 0);
    EXPECT_TRUE(request.GetResponseHeaders().IsEmpty());
    // Completes the header block and brings 2 of the 4 announced body bytes, so the exchange is
    // still unfinished.
    Peer("ngth: 4\r\n\r\nbo");
    EXPECT_EQ(request.ReceiveStep(), 0);
    EXPECT_EQ(Text(request.GetResponseHeaders()), "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\n");
    Peer("dy");
    EXPECT_EQ(request.ReceiveStep(), 1);
    EXPECT_TRUE(request.IsComplete());
    EXPECT_EQ(Text(request.GetResponseBody()), "body");
    EXPECT_FALSE(request.IsUnreachable());
}

TEST_F(HTTPRequestTest, ReplyWithoutLengthCompletesOnlyWhenThePeerCloses)
{
    HTTPRequest request;
    StartGet(request);
    Peer("HTTP/1.0 200 OK\r\n\r\nabc");
    EXPECT_EQ(request.ReceiveStep(), 0);
    EXPECT_FALSE(request.IsComplete());
    // Shuts down only the writing side: the request sees the end of the stream, while the
    // descriptor stays open for TearDown to close.
    shutdown(m_pair[1], SHUT_WR);
    EXPECT_EQ(request.ReceiveStep(), 1);
    EXPECT_TRUE(request.IsComplete());
    EXPECT_EQ(Text(request.GetResponseBody()), "abc");
}

// A close mid-body used to leave the request waiting for its time-out, which
// then handed the truncated body on as complete.
TEST_F(HTTPRequestTest, CloseMidBodyFailsTheExchangeAtOnce)
{
    HTTPRequest request;
    StartGet(request);
    // Announces 10 body bytes but sends 3, so the end of the stream comes 7 bytes short.
    Peer("HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabc");
    EXPECT_EQ(request.ReceiveStep(), 0);
    shutdown(m_pair[1], SHUT_WR);
    request.ReceiveStep();
    EXPECT_FALSE(request.IsComplete());
    EXPECT_TRUE(request.IsUnreachable());
}

// Header bytes used to be dropped when the block had not ended; now they wait,
// but only up to 64 KiB.
TEST_F(HTTPRequestTest, EndlessHeaderBlockFails)
{
    HTTPRequest request;
    StartGet(request);
    // 17 bytes of status line and 70000 of filler pass the 65536 limit without a blank line ever
    // ending the block.
    Peer("HTTP/1.0 200 OK\r\n" + std::string(70000, 'h'));
    // The count of 8 only stops a run in which the request never gives up.
    for (int i = 0; i < 8 && !request.IsUnreachable(); ++i)
        request.ReceiveStep();
    EXPECT_TRUE(request.IsUnreachable());
    EXPECT_TRUE(request.GetResponseHeaders().IsEmpty());
    EXPECT_TRUE(LogCapture::Contains('W', "reply headers longer than 65536 bytes"));
}

TEST_F(HTTPRequestTest, PauseRebuildsTheRequestWithARange)
{
    HTTPRequest request;
    LoopbackHTTP::Recorder recorder;
    // The recorder stores the count before asking for an answer, so size 1 means the first
    // delivery: that one is consumed, the next one pauses.
    recorder.answer = [](LoopbackHTTP::Recorder& self, int32_t) -> int32_t {
        return self.counts.size() == 1 ? 1 : kHTTPPause;
    };
    StartGet(request);
    request.SetCallbacks(&LoopbackHTTP::Recorder::Callback, &recorder, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr);
    Peer("HTTP/1.0 200 OK\r\nContent-Length: 2000\r\n\r\n" + std::string(1000, 'a'));
    while (request.GetTransferred() < 1000)
        request.ReceiveStep();
    EXPECT_EQ(request.Deliver(), 0);
    EXPECT_EQ(request.GetDelivered(), 1000u);
    // No new bytes came in between, yet the callback is asked again, and its pause drops the
    // socket and rebuilds the request.
    EXPECT_EQ(request.Deliver(), 0);
    EXPECT_TRUE(request.IsPaused());
    EXPECT_EQ(request.GetSocket(), -1);
    const std::string wire = Text(request.GetWire());
    // Bytes 0 to 999 were delivered, so the resumed request asks from offset 1000 on.
    const std::string tail = "Referer: localhost\r\nRange: bytes=1000-\n\r\n";
    EXPECT_EQ(wire.substr(wire.size() - tail.size()), tail);
    EXPECT_TRUE(request.IsSendPending());
    EXPECT_TRUE(request.GetResponseHeaders().IsEmpty());
}

TEST_F(HTTPRequestTest, RejectedStatusGivesFailedCountOnEveryDelivery)
{
    HTTPRequest request;
    LoopbackHTTP::Recorder recorder;
    recorder.answer = [](LoopbackHTTP::Recorder&, int32_t) { return 1; };
    StartGet(request);
    request.SetCallbacks(&LoopbackHTTP::Recorder::Callback, &recorder, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr);
    Peer("HTTP/1.0 404 Not Found\r\nContent-Length: 6\r\n\r\nmis");
    // Only 3 of the 6 body bytes are here, but the 404 status already makes the step answer 1.
    EXPECT_EQ(request.ReceiveStep(), 1) << "a rejected reply reports itself done";
    request.Deliver();
    Peer("sed");
    request.ReceiveStep();
    request.Deliver();
    // The callback gets the failure code instead of a byte count both times, even though it
    // answered 1 to the first.
    EXPECT_EQ(recorder.counts, (std::vector<int32_t>{kHTTPFailed, kHTTPFailed}));
    EXPECT_TRUE(request.IsComplete());
}

TEST_F(HTTPRequestTest, DeliverAnswers)
{
    // Each row gives the callback's answer, then what Deliver returns, the bytes counted as
    // delivered and those left in the body. An answer of 5 for 4 offered bytes still counts as 4.
    struct Case
    {
        int32_t answer;
        int32_t finished;
        uint32_t delivered;
        uint32_t bodyLeft;
    } cases[] = {
        {kHTTPFinished, 1, 4, 0}, {kHTTPFailed, 1, 4, 0},  {kHTTPRetryLater, 0, 0, 4},
        {kHTTPKeepWaiting, 0, 0, 4}, {5, 0, 4, 0},
    };
    for (const Case& c : cases)
    {
        HTTPRequest request;
        LoopbackHTTP::Recorder recorder;
        const int32_t answer = c.answer;
        recorder.answer = [answer](LoopbackHTTP::Recorder&, int32_t) { return answer; };
        // Each case has its own pair, because every request needs a fresh connection.
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        ASSERT_TRUE(request.BuildGet(String("http://h/p"), String(), &m_network));
        request.SetSocket(pair[0]);
        while (request.IsSendPending())
            request.SendStep();
        request.SetCallbacks(&LoopbackHTTP::Recorder::Callback, &recorder, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr);
        // Half of the announced 8 bytes are sent, so a 1 from Deliver stems from the callback's
        // answer and not from a complete reply.
        LoopbackHTTP::WriteAll(pair[1], "HTTP/1.0 200 OK\r\nContent-Length: 8\r\n\r\nbody");
        request.ReceiveStep();
        EXPECT_EQ(request.Deliver(), c.finished) << c.answer;
        EXPECT_EQ(request.GetDelivered(), c.delivered) << c.answer;
        EXPECT_EQ(request.GetResponseBody().GetSize(), c.bodyLeft) << c.answer;
        EXPECT_EQ(request.GetLastResult(), c.answer);
        close(pair[1]);
    }
    // Looked up once after all cases, so it does not tie the warning to a particular answer.
    EXPECT_TRUE(LogCapture::Logged('W', "http://h/p cannot be processed."));
}

TEST_F(HTTPRequestTest, CopyFromMovesTheConnection)
{
    HTTPRequest request;
    StartGet(request);
    HTTPRequest copy;
    copy.CopyFrom(request);
    EXPECT_EQ(copy.GetSocket(), m_pair[0]);
    // The source gives up the descriptor, so only one of the two requests refers to it.
    EXPECT_EQ(request.GetSocket(), -1);
    EXPECT_EQ(Text(copy.GetURL()), "http://h/p");
    EXPECT_EQ(Text(copy.GetExtraHeaders()), Text(request.GetExtraHeaders()));
}

TEST_F(HTTPRequestTest, ResolveAddressTakesDottedHostsAsTheyAre)
{
    // Port 0 fails even with a valid address. The address column is not read for rows that fail.
    struct Case
    {
        const char* host;
        int32_t port;
        bool resolved;
        const char* address;
    } cases[] = {
        {"127.0.0.1", 8080, true, "127.0.0.1"}, {"localhost", 80, true, "127.0.0.1"},
        {kUnresolvableHostName, 80, false, ""}, {"", 80, false, ""},
        {"127.0.0.1", 0, false, ""},
    };
    for (const Case& c : cases)
    {
        HTTPRequest request;
        ASSERT_TRUE(request.BuildGet(String("http://h/"), String(), &m_network));
        // Replaces the host and port that came from the built URL.
        request.SetDestination(String(c.host), c.port, false);
        sockaddr_in address = {};
        // A name is looked up beside the caller: asked again until it ends,
        // within a bound only a look-up that never ends reaches.
        HostNameLookUp::Result result = request.ResolveAddress(address, false);
        // 6000 waits of 10 ms allow a look-up about a minute.
        for (int wait = 0; wait < 6000 && result == HostNameLookUp::kLooking; ++wait)
        {
            usleep(10000);
            result = request.ResolveAddress(address, false);
        }
        // A look-up still running at the bound counts as not found, just like a failed one.
        EXPECT_EQ(result == HostNameLookUp::kFound, c.resolved) << c.host;
        if (!c.resolved)
            continue;
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &address.sin_addr, text, sizeof(text));
        EXPECT_STREQ(text, c.address);
        // The port is stored in network byte order, hence the conversion before comparing.
        EXPECT_EQ(ntohs(address.sin_port), c.port);
    }
}

} // namespace
