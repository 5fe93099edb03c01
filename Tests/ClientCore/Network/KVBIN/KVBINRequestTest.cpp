// One KVBIN connection: its queues, drains, steps and sockets.
#include "KVBINFixture.h"

#include "LogCapture.h"
#include "LoopbackPort.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/ioctl.h>

#include <atomic>
#include <thread>

using namespace KVBINFixture;

namespace {

class KVBINRequestTest : public KVBINFixture::Test
{
};

TEST_F(KVBINRequestTest, SetHostWithTheSameAddressKeepsTheConnectionButClearsItsFlags)
{
    KVBINRequest* request = m_manager->CreateRequest(-1);
    request->SetHost(String("127.0.0.1"), 5000);
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    request->AdoptSocket(ends[0]);
    const int socket = request->GetSocket();
    request->SetError(true);
    request->SetUnreachable(true);
    LogCapture::Clear();
    request->SetHost(String("127.0.0.1"), 5000);
    EXPECT_EQ(request->GetSocket(), socket);
    EXPECT_FALSE(request->HasError());
    EXPECT_FALSE(request->IsUnreachable());
    EXPECT_TRUE(LogCapture::LoggedIn('M', 0, "Connected ( true ) :SetHost 127.0.0.1:5000->127.0.0.1:5000"));
    Destroy(request);
    close(ends[1]);
}

TEST_F(KVBINRequestTest, RemoteHostNeedsAPortAndAHostOtherThanLocalHost)
{
    struct Case
    {
        const char* host;
        uint16_t port;
        bool remote;
    } cases[] = {{"LocalHost", 5000, false}, {"10.0.0.2", 0xFFFF, false}, {"10.0.0.2", 5000, true}};
    KVBINRequest* request = m_manager->CreateRequest(-1);
    EXPECT_FALSE(request->HasRemoteHost());
    for (const Case& c : cases)
    {
        request->SetHost(String(c.host), c.port);
        EXPECT_EQ(request->HasRemoteHost(), c.remote) << c.host << ":" << c.port;
    }
    Destroy(request);
}

// A server talks to its own users through its loopback channel: a control
// frame lands in that channel's own queue at once and is never sent.
TEST_F(KVBINRequestTest, LoopbackControlIsReadBackAtOnce)
{
    m_manager->SetServerMode(true);
    KVBINRequest* loopback = m_manager->CreateRequest(-1);
    ASSERT_TRUE(loopback->IsLoopback());
    loopback->SendControl(256, 0, 0, 0);
    EXPECT_EQ(ToHex(Bytes(loopback->GetControlQueue())), ToHex(FrameBytes('S', 0, 256, "")));
    EXPECT_EQ(loopback->GetSendQueue().GetSize(), 0u);
    Destroy(loopback);
}

TEST_F(KVBINRequestTest, BroadcastToAFirstLevelPeerNamesItsRegisteredUser)
{
    KVBINRequest* peer = m_manager->CreateRequest(-1);
    peer->SetClientSide(false);
    m_manager->RegisterMessageRoute(peer, 21);
    const std::string frame = FrameBytes('B', 3, 7, Record(34, 7, "x"));
    struct Case
    {
        uint8_t level;
        uint32_t second;
    } cases[] = {{1, 21}, {2, 7}};
    for (const Case& c : cases)
    {
        peer->GetSendQueue().SetSize(0);
        peer->SetClientLevel(c.level);
        peer->QueueBroadcastFrame(static_cast<uint32_t>(frame.size()), reinterpret_cast<const uint8_t*>(frame.data()));
        EXPECT_EQ(ToHex(Bytes(peer->GetSendQueue())), ToHex(FrameBytes('B', 3, c.second, Record(34, 7, "x"))))
            << int(c.level);
    }
    Destroy(peer);
}

// A send that takes only part of the queue leaves the rest, in order.
TEST_F(KVBINRequestTest, PartialSendKeepsTheUnsentTail)
{
    int peer = -1;
    KVBINRequest* request = PairedRequest(peer);
    fcntl(request->GetSocket(), F_SETFL, fcntl(request->GetSocket(), F_GETFL) | O_NONBLOCK);
    // Far more than a socket pair buffers, so that one send is partial.
    std::string queued(4 * 1024 * 1024, '\0');
    for (size_t i = 0; i < queued.size(); ++i)
        queued[i] = static_cast<char>(i * 7 + i / 251);
    Fill(request->GetSendQueue(), queued);
    ASSERT_EQ(request->SendStep(), 1);
    const uint32_t left = request->GetSendQueue().GetSize();
    ASSERT_GT(left, 0u);
    ASSERT_LT(left, queued.size());
    EXPECT_TRUE(Bytes(request->GetSendQueue()) == queued.substr(queued.size() - left));
    Destroy(request);
    close(peer);
}

// A refused stream drops what was received, and what the peer sends after
// it is left unread rather than piled up.
TEST_F(KVBINRequestTest, RefusedStreamIsDroppedAndNotReadFurther)
{
    int peer = -1;
    KVBINRequest* request = PairedRequest(peer);
    const std::string hostile = FrameBytes('M', 5, 0, "", "SMN3", 0xFFFFFFFFll);
    const std::string later = FrameBytes('S', 5, 256, "");
    for (const std::string& bytes : {hostile, later})
    {
        ASSERT_EQ(write(peer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ASSERT_TRUE(WaitReadable(request->GetSocket()));
        EXPECT_EQ(request->ReceiveStep(), 0);
        EXPECT_TRUE(request->HasError());
        EXPECT_EQ(request->GetReceiveBuffer().GetSize(), 0u);
    }
    request->DrainIncoming();
    request->DrainIncoming();
    EXPECT_EQ(request->GetControlQueue().GetSize(), 0u);
    Destroy(request);
    close(peer);
}

TEST_F(KVBINRequestTest, OneDrainTurnsToTheFullSetAndMovesItsFrame)
{
    KVBINRequest* request = m_manager->CreateRequest(-1);
    const std::string first = FrameBytes('S', 0, 256, "");
    const std::string second = FrameBytes('S', 0, 512, "");
    // The network thread filled set A; draining turns to it and empties it.
    Fill(request->GetIncomingControl(true), first);
    request->DrainIncoming();
    request->DrainIncoming();
    EXPECT_EQ(Bytes(request->GetControlQueue()), first);
    ASSERT_FALSE(request->GetIncomingSelector());
    EXPECT_EQ(request->GetIncomingControl(true).GetSize(), 0u);
    request->GetControlQueue().SetSize(0);
    // Now set A is the main thread's and empty, and set B holds a frame.
    Fill(request->GetIncomingControl(false), second);
    request->DrainIncoming();
    EXPECT_TRUE(request->GetIncomingSelector());
    EXPECT_EQ(Bytes(request->GetControlQueue()), second);
    EXPECT_EQ(request->GetIncomingControl(false).GetSize(), 0u);
    Destroy(request);
}

// The frame's update takes a set's control frames and messages in one
// step: a message never reaches the scripts ahead of the control frame (a
// join's answer, an ID change) the host sent before it.
TEST_F(KVBINRequestTest, OneDrainTakesControlFramesAndMessagesTogether)
{
    KVBINRequest* request = m_manager->CreateRequest(-1);
    const std::string control = FrameBytes('S', 0, 256, "");
    const std::string message = FrameBytes('S', 0, 512, "");
    for (bool owned : {false, true})
    {
        // Turned to a full set, or the network thread still filling the
        // set the main thread owns: either way both kinds move at once.
        const bool setA = owned ? !request->GetIncomingSelector() : request->GetIncomingSelector();
        Fill(request->GetIncomingControl(setA), control);
        Fill(request->GetIncomingMessages(setA), message);
        // A turn from set B to set A moves nothing until the next drain.
        request->DrainIncoming();
        request->DrainIncoming();
        EXPECT_EQ(Bytes(request->GetControlQueue()), control) << owned;
        EXPECT_EQ(Bytes(request->GetMessageQueue()), message) << owned;
        request->GetControlQueue().SetSize(0);
        request->GetMessageQueue().SetSize(0);
    }
    Destroy(request);
}

// Leaving speaks for this device's users only: a leave for a remote user
// would throw another device's user out of the session.
TEST_F(KVBINRequestTest, DisconnectSendsLeavesForLocalUsersOnlyAndCloses)
{
    RemoteUser(9, 0);
    int peer = -1;
    KVBINRequest* request = PairedRequest(peer);
    request->Disconnect();
    EXPECT_EQ(request->GetSocket(), -1);
    std::string got;
    char chunk[256];
    ssize_t n;
    while (WaitReadable(peer) && (n = read(peer, chunk, sizeof(chunk))) > 0)
        got.append(chunk, static_cast<size_t>(n));
    EXPECT_EQ(ToHex(got), ToHex(FrameBytes('S', 0, 2, "")));
    EXPECT_EQ(m_manager->GetRequests().GetCount(), 0u);
    Orrery::EngineCore::Memory::Delete(request);
    close(peer);
}

// Without a game there is no one to announce, but the socket still closes.
TEST_F(KVBINRequestTest, DisconnectWithoutAGameStillCloses)
{
    m_gameManager->SetGame(nullptr, String());
    int peer = -1;
    KVBINRequest* request = PairedRequest(peer);
    request->Disconnect();
    EXPECT_EQ(request->GetSocket(), -1);
    char byte;
    ASSERT_TRUE(WaitReadable(peer));
    EXPECT_EQ(read(peer, &byte, 1), 0);
    Destroy(request);
    close(peer);
}

// ---------------------------------------------------------------------------
// Sockets

TEST_F(KVBINRequestTest, ListenerRefusesPortZero)
{
    KVBINRequest* listener = m_manager->CreateRequest(-1);
    LogCapture::Clear();
    EXPECT_FALSE(listener->ListenTCP(0));
    EXPECT_EQ(listener->GetSocket(), -1);
    ASSERT_EQ(LogCapture::Warnings().size(), 1u);
    EXPECT_EQ(LogCapture::Warnings()[0], "Cannot create listener  : invalid port.");
    Destroy(listener);
}

TEST_F(KVBINRequestTest, PortZeroTurnsARequestIntoAPeerRequest)
{
    KVBINRequest* request = m_manager->CreateRequest(-1);
    request->SetHost(String("peer"), KVBINRequest::kPeerPort);
    EXPECT_FALSE(request->Connect());
    EXPECT_EQ(request->GetTransportKind(), kTransportBluetooth);
    EXPECT_TRUE(request->IsUnreachable());
    EXPECT_TRUE(request->IsDead());
    Destroy(request);
}

TEST_F(KVBINRequestTest, RefusedConnectionGoesThroughTheWakeUpStep)
{
    // A port nothing listens on, held so that no other process can take it.
    const LoopbackPort refusing(false);
    ASSERT_NE(refusing.GetPort(), 0);
    struct Waker
    {
        static int Fail(void*, void*) { return 0; }
    };
    KVBINRequest* request = m_manager->CreateRequest(-1);
    request->SetHost(String("127.0.0.1"), refusing.GetPort());
    EXPECT_FALSE(request->Connect());
    EXPECT_FALSE(request->IsUnreachable());
    m_network->SetWakeUpCallback(Waker::Fail, nullptr);
    EXPECT_FALSE(request->Connect());
    EXPECT_TRUE(request->IsUnreachable());
    m_network->SetWakeUpCallback(nullptr, nullptr);
    Destroy(request);
}

// A name lookup that counts its calls: every name but "gone.example" is
// this machine.
struct CountingResolver
{
    static bool Resolve(const char* host, uint32_t& address)
    {
        ++lookups;
        address = htonl(INADDR_LOOPBACK);
        return strcmp(host, "gone.example") != 0;
    }
    static inline std::atomic<int> lookups{0};
};

// Connects until the look-up of the request's name, which runs beside the
// caller, has ended, within a bound that only a look-up that never ends
// reaches; the last result.
bool ConnectPastTheLookUp(KVBINRequest* request)
{
    bool connected = request->Connect();
    for (int wait = 0; wait < 6000 && !connected && request->IsConnecting(); ++wait)
    {
        usleep(10000);
        connected = request->Connect();
    }
    EXPECT_FALSE(request->IsConnecting());
    return connected;
}

// A client connects again on every pass while its server refuses, and looked
// its host's name up each time: some fifty lookups a second, each a possible
// name-server query. A name is looked up once per host set, found or not.
TEST_F(KVBINRequestTest, AHostNameIsLookedUpOncePerHostSet)
{
    const LoopbackPort refusing(false);
    ASSERT_NE(refusing.GetPort(), 0);
    const HostNameLookUp::Resolver previous = HostNameLookUp::SetResolver(&CountingResolver::Resolve);
    KVBINRequest* request = m_manager->CreateRequest(-1);
    const struct
    {
        const char* host;
        int lookups;
    } cases[] = {{"game.example", 1}, {"127.0.0.1", 0}, {"gone.example", 1}, {"game.example", 1}};
    for (const auto& c : cases)
    {
        CountingResolver::lookups = 0;
        request->SetHost(String(c.host), refusing.GetPort());
        EXPECT_FALSE(ConnectPastTheLookUp(request)) << c.host;
        for (int pass = 0; pass < 50; ++pass)
            EXPECT_FALSE(request->Connect()) << c.host;
        EXPECT_EQ(CountingResolver::lookups.load(), c.lookups) << c.host;
    }
    HostNameLookUp::SetResolver(previous);
    Destroy(request);
}

// A connect that did not complete by its time-out (EINPROGRESS) was taken
// for a connection after blocking the network thread that long; queued
// frames were then sent into it, and the disconnect waited out the send
// time-out on the main thread. Here the socket time-out is a minute, so
// that any wait for the peer is seen. A connect is followed without waiting
// and counts only once it completed.
TEST_F(KVBINRequestTest, AConnectCountsOnlyOnceItCompletedAndNothingWaitsForIt)
{
    DroppingPort dropping;
    ASSERT_NE(dropping.GetPort(), 0);
    LoopbackPort accepting(true);
    ASSERT_NE(accepting.GetPort(), 0);
    LoopbackPort refusing(false);
    ASSERT_NE(refusing.GetPort(), 0);
    const struct
    {
        const char* name;
        uint16_t port;
        bool connected;
        bool connecting;
    } cases[] = {
        {"dropping", dropping.GetPort(), false, true},
        {"accepting", accepting.GetPort(), true, false},
        {"refusing", refusing.GetPort(), false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        KVBINRequest* request = m_manager->CreateRequest(-1);
        request->SetHost(String("127.0.0.1"), c.port);
        EXPECT_TRUE(ReturnsWithoutWaiting([&] {
            // A connect that completes does so on the first looks; one that
            // does not is still under way after them.
            bool connected = false;
            for (int look = 0; look < 200 && !connected; ++look)
            {
                connected = request->Connect();
                usleep(1000);
            }
            EXPECT_EQ(connected, c.connected);
            EXPECT_EQ(request->IsConnected(), c.connected);
            EXPECT_EQ(request->IsConnecting(), c.connecting);
            EXPECT_FALSE(request->IsUnreachable());
            Fill(request->GetSendQueue(), std::string(65536, 'x'));
            request->SendStep();
            request->Disconnect();
        }));
        EXPECT_FALSE(request->IsConnected());
        EXPECT_FALSE(request->IsConnecting());
        Destroy(request);
    }
}

// A name that did not resolve was never looked up again until the host was
// set anew: a player started before the name was known never connected.
// A failed name is asked again once a time-out has passed, and a name found
// is kept.
struct LateResolver
{
    static bool Resolve(const char*, uint32_t& address)
    {
        ++lookups;
        address = htonl(INADDR_LOOPBACK);
        return known.load();
    }
    static inline std::atomic<int> lookups{0};
    static inline std::atomic<bool> known{false};
};

TEST_F(KVBINRequestTest, AHostNameNotKnownYetIsLookedUpAgainAndKeptOnceFound)
{
    LoopbackPort accepting(true);
    ASSERT_NE(accepting.GetPort(), 0);
    m_network->SetSocketTimeout(1);
    const HostNameLookUp::Resolver previous = HostNameLookUp::SetResolver(&LateResolver::Resolve);
    LateResolver::lookups = 0;
    LateResolver::known = false;
    KVBINRequest* request = m_manager->CreateRequest(-1);
    request->SetHost(String("later.example"), accepting.GetPort());
    EXPECT_FALSE(ConnectPastTheLookUp(request));
    EXPECT_FALSE(request->Connect());
    EXPECT_EQ(LateResolver::lookups.load(), 1);

    LateResolver::known = true;
    bool connected = false;
    for (int look = 0; look < 30000 && !connected; ++look)
    {
        connected = request->Connect();
        usleep(1000);
    }
    EXPECT_TRUE(connected);
    const int lookups = LateResolver::lookups.load();
    EXPECT_GE(lookups, 2);

    // Found once, the address serves while the name server fails.
    LateResolver::known = false;
    request->Close();
    connected = false;
    for (int look = 0; look < 30000 && !connected; ++look)
        connected = request->Connect();
    EXPECT_TRUE(connected);
    EXPECT_EQ(LateResolver::lookups.load(), lookups);
    HostNameLookUp::SetResolver(previous);
    Destroy(request);
}

// The SOCKS 4 request names the destination; the reply may come in pieces,
// and only a grant lets the connection through. A proxy that hangs up fails
// the handshake at once instead of being waited for.
TEST_F(KVBINRequestTest, ProxyHandshakeGathersTheReplyAndNeedsAGrant)
{
    struct Case
    {
        const char* name;
        std::string first;
        std::string rest;
        bool granted;
    } cases[] = {
        {"granted in two pieces", std::string(1, '\0'), std::string("Z\0\0\0\0\0\0", 7), true},
        {"denied", std::string("\0[\0\0\0\0\0\0", 8), "", false},
        {"proxy hangs up", std::string(1, '\0'), "", false},
    };
    KVBINRequest* request = m_manager->CreateRequest(-1);
    request->SetHost(String("10.1.2.3"), 0x1234);
    for (const Case& c : cases)
    {
        m_network->SetLastError("");
        int ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        std::string asked(9, '\0');
        std::thread proxy([&] {
            size_t got = 0;
            ssize_t n = 1;
            while (got < asked.size() && (n = read(ends[1], &asked[got], asked.size() - got)) > 0)
                got += static_cast<size_t>(n);
            write(ends[1], c.first.data(), c.first.size());
            // The second piece only once the first was taken.
            int waiting = 1;
            while (ioctl(ends[0], FIONREAD, &waiting) == 0 && waiting > 0)
                std::this_thread::yield();
            if (c.rest.empty())
                shutdown(ends[1], SHUT_WR);
            else
                write(ends[1], c.rest.data(), c.rest.size());
        });
        EXPECT_EQ(request->ProxyHandshake(ends[0]), c.granted) << c.name;
        proxy.join();
        EXPECT_EQ(ToHex(asked), ToHex(std::string("\x04\x01\x12\x34\x0a\x01\x02\x03\x00", 9))) << c.name;
        const bool denied = std::string(m_network->TakeLastError().GetBuffer()) == "Proxy NetworkRequest Denied";
        EXPECT_EQ(denied, c.first.size() > 1) << c.name;
        close(ends[0]);
        close(ends[1]);
    }
    Destroy(request);
}

// A server's listener and a client's channel exchange frames over loopback
// TCP, byte for byte, in both directions.
TEST_F(KVBINRequestTest, ListenerAndClientExchangeFramesByteExact)
{
    LogCapture::Clear();
    KVBINRequest* listener = m_manager->CreateRequest(-1);
    uint16_t port = 0;
    for (int attempt = 0; attempt < 20 && !port; ++attempt)
    {
        int probe = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        socklen_t size = sizeof(address);
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
        close(probe);
        if (listener->ListenTCP(ntohs(address.sin_port)))
            port = ntohs(address.sin_port);
    }
    ASSERT_NE(port, 0);
    EXPECT_EQ(LogCapture::Texts('M').back().rfind("Server created on port " + std::to_string(port) + " (hostname: ", 0),
              0u);

    KVBINRequest* client = m_manager->CreateRequest(-1);
    client->SetHost(String("127.0.0.1"), port);
    ASSERT_TRUE(client->Connect());
    ASSERT_TRUE(WaitReadable(listener->GetSocket()));
    int accepted = accept(listener->GetSocket(), nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    KVBINRequest* server = m_manager->CreateRequest(accepted);
    server->SetClientSide(false);

    client->SendControl(4096, UINT32_MAX, 0, 0);
    const std::string hello = Bytes(client->GetSendQueue());
    const std::string message = FrameBytes('M', 0, 5, Record(17, 5, "payload"));
    client->QueueMessageFrame(static_cast<uint32_t>(message.size()), reinterpret_cast<const uint8_t*>(message.data()));
    ASSERT_EQ(client->SendStep(), 1);
    EXPECT_EQ(client->GetSendQueue().GetSize(), 0u);

    // The server holds no user 5 and relays nothing as a client would: only
    // the control frame reaches its queues.
    std::string received;
    while (received.size() < hello.size() && WaitReadable(server->GetSocket()))
    {
        ASSERT_EQ(server->ReceiveStep(), 1);
        server->DrainIncoming();
        server->DrainIncoming();
        received = Bytes(server->GetControlQueue());
    }
    EXPECT_EQ(ToHex(received), ToHex(hello));

    const std::string reply = FrameBytes('S', 0, 512, "");
    server->SendControl(512, 0, 0, 0);
    ASSERT_EQ(server->SendStep(), 1);
    std::string back;
    while (back.size() < reply.size() && WaitReadable(client->GetSocket()))
    {
        ASSERT_EQ(client->ReceiveStep(), 1);
        client->DrainIncoming();
        client->DrainIncoming();
        // Pongs are taken apart from the other control frames.
        back = Bytes(client->GetLivenessQueue());
    }
    EXPECT_EQ(ToHex(back), ToHex(reply));
    Destroy(client);
    Destroy(server);
    Destroy(listener);
}

// The network thread receiving and the main thread draining one request at
// the same time lose nothing and (under the thread sanitizer) race on
// nothing.
TEST_F(KVBINRequestTest, ReceivingAndDrainingThreadsShareARequest)
{
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    KVBINRequest* request = Orrery::EngineCore::Memory::New<KVBINRequest>(
        Orrery::EngineCore::kMemCategoryNetwork, nullptr, kTransportTCP);
    request->AdoptSocket(ends[0]);
    const int kFrames = 300;
    std::string all;
    for (int i = 0; i < kFrames; ++i)
        all += FrameBytes('S', static_cast<uint32_t>(i), 256, "");
    std::atomic<bool> done{false};
    std::thread network([&] {
        while (!done)
            request->ReceiveStep();
    });
    std::thread writer([&] {
        for (size_t at = 0; at < all.size();)
        {
            ssize_t n = write(ends[1], all.data() + at, std::min<size_t>(97, all.size() - at));
            if (n <= 0)
                break;
            at += static_cast<size_t>(n);
        }
    });
    // Pings: they are taken apart from the other control frames.
    while (request->GetLivenessQueue().GetSize() < all.size())
        request->DrainIncoming();
    done = true;
    network.join();
    writer.join();
    EXPECT_TRUE(Bytes(request->GetLivenessQueue()) == all);
    Orrery::EngineCore::Memory::Delete(request);
    close(ends[1]);
}

} // namespace
