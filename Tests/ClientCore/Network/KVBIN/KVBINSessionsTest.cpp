// The KVBIN session protocol and voice as a server and a client process what
// they receive, and the connection thread's start and stop.
#include "CaptureFeed.h"
#include "KVBINFixture.h"
#include "EngineText.h"
#include "LogCapture.h"
#include "LoopbackPort.h"
#include "SoundFixture.h"

#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/ServerInfos.h"
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/AI/MessageRecord.h"
#include "EngineCore/Kernel/KernelNetworkInfos.h"
#include "EngineCore/LowLevel/Core/CRC32.h"
#include "EngineCore/LowLevel/Sound/SNDStream.h"

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>

using namespace KVBINFixture;

namespace {

// How many 1 ms waits a test gives the network thread to reach a state: only a
// bound for a run that fails, so it is generous for loaded machines.
const int kPatienceSteps = 30000;

struct Control
{
    char letter;
    uint32_t user;
    uint32_t code;
    std::string payload;
};

// The control frames in bytes, in order.
std::vector<Control> Controls(const std::string& bytes)
{
    std::vector<Control> controls;
    size_t at = 0;
    while (bytes.size() - at >= KVBINFrame::kHeaderSize)
    {
        const uint8_t* frame = reinterpret_cast<const uint8_t*>(bytes.data() + at);
        const uint32_t length = KVBINFrame::ReadU32(frame + KVBINFrame::kOffsetLength);
        controls.push_back({static_cast<char>(frame[4]), KVBINFrame::ReadU32(frame + 9),
                            KVBINFrame::ReadU32(frame + 13), bytes.substr(at + 17, length)});
        at += 17 + length;
    }
    return controls;
}

std::string Name(const char* name) { return U32(static_cast<uint32_t>(strlen(name) + 1)) + name + std::string(1, '\0'); }

class KVBINSessionsTest : public KVBINFixture::Test
{
protected:
    // A socket listening on a free loopback port, closed with the peers; -1
    // when none could be made.
    int ListeningSocket(uint16_t& port)
    {
        const int listening = ListenOnLoopback(port);
        if (listening >= 0)
            m_peers.push_back(listening);
        return listening;
    }

    // Connects the channel to the listening server: the end the server
    // accepted, closed with the peers, or -1.
    int ConnectAccepted(KVBINRequest* channel, int server)
    {
        for (int i = 0; i < kPatienceSteps && !channel->Connect(); ++i)
            usleep(1000);
        const int accepted = WaitReadable(server) ? accept(server, nullptr, nullptr) : -1;
        if (accepted >= 0)
            m_peers.push_back(accepted);
        return accepted;
    }

    // A connection the server accepted.
    KVBINRequest* Accepted()
    {
        int peer = -1;
        KVBINRequest* request = PairedRequest(peer);
        request->SetClientSide(false);
        m_peers.push_back(peer);
        return request;
    }

    void Receive(KVBINRequest* request, const std::string& frames)
    {
        Fill(request->GetControlQueue(), frames);
        request->ProcessControl();
    }

    std::string TakeSent(KVBINRequest* request)
    {
        std::string sent = Bytes(request->GetSendQueue());
        request->GetSendQueue().SetSize(0);
        return sent;
    }

    // Connects the client to a server socket of the test's: the accepted
    // connection of the message channel (the voice channel connects only to
    // send), or -1.
    int ScriptedServer()
    {
        uint16_t port = 0;
        const int server = ListeningSocket(port);
        if (server < 0)
            return -1;
        m_manager->SetHost(String("127.0.0.1"), port);
        const int connection = WaitReadable(server) ? accept(server, nullptr, nullptr) : -1;
        if (connection >= 0)
            m_peers.push_back(connection);
        return connection;
    }

    // Server 7 connected and session 9 asked for, then ScriptedServer.
    int ScriptedServerJoiningSession()
    {
        NetworkInfos& infos = *m_network->GetNetworkInfos();
        infos.currentServerId = 7;
        infos.serverStatus = NetworkInfos::kStatusConnected;
        infos.currentSessionId = 9;
        infos.sessionStatus = NetworkInfos::kStatusPending;
        return ScriptedServer();
    }

    // Sends the frames, then a scene of the marker user, and updates until
    // the marker user exists: every frame before it has been handled.
    bool Handle(int peer, const std::string& frames, uint32_t marker)
    {
        const std::string sent = frames + FrameBytes('Y', marker, KVBINFrame::kCodeScene, U32(3));
        if (send(peer, sent.data(), sent.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(sent.size()))
            return false;
        for (int i = 0; i < kPatienceSteps; ++i)
        {
            m_manager->Update();
            if (m_game->FindPlayer(marker))
                return true;
            usleep(1000);
        }
        return false;
    }

    // The kernel's current server and session, "Default": what a join names.
    void ChooseDefaultSession(uint32_t serverKey, uint32_t sessionKey)
    {
        Orrery::EngineCore::Kernel::NetworkInfos& k = *m_kernel->GetNetworkInfos();
        ASSERT_TRUE(k.servers.AddEmpty(serverKey));
        uint32_t at = 0;
        ASSERT_TRUE(k.servers.SearchIndex(serverKey, at));
        ASSERT_TRUE(k.servers.GetValueAt(at).sessions.AddEmpty(sessionKey));
        uint32_t sessionAt = 0;
        ASSERT_TRUE(k.servers.GetValueAt(at).sessions.SearchIndex(sessionKey, sessionAt));
        k.servers.GetValueAt(at).sessions.GetValueAt(sessionAt).name = String("Default");
        k.currentServer = serverKey;
        k.currentSession = sessionKey;
    }

    // The main-thread calls that stop the thread: another host chosen, and
    // none.
    struct MainThreadCall
    {
        const char* name;
        std::function<void()> call;
    };
    std::vector<MainThreadCall> HostChanges()
    {
        return {{"another host chosen", [this] { m_manager->SetHost(String("127.0.0.1"), m_refusing.GetPort()); }},
                {"disconnected", [this] { m_manager->SetHost(String(), 0xFFFF); }}};
    }

    // Where a channel that only needs the thread running connects: refused
    // at once, and held so that no other process can answer there.
    const LoopbackPort m_refusing{false};
};

TEST_F(KVBINSessionsTest, ServerAssignsIDsByLevel)
{
    m_manager->SetServerMode(true);
    const uint32_t game = m_gameManager->GetGameID();

    // Second level: a 'T' hello gets a 'Y' hello with the former and new ID.
    KVBINRequest* second = Accepted();
    Receive(second, FrameBytes('T', 0, KVBINFrame::kCodeHello, std::string(1, '\2') + U32(game)));
    std::vector<Control> sent = Controls(TakeSent(second));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].letter, 'Y');
    EXPECT_EQ(sent[0].payload.substr(0, 6), std::string("\2U", 2) + U32(0));
    const uint32_t assigned = KVBINFrame::ReadU32(reinterpret_cast<const uint8_t*>(sent[0].payload.data() + 6));
    EXPECT_EQ(m_manager->GetRouteOf(assigned), second);
    EXPECT_EQ(second->GetServerLevel(), 2);
    EXPECT_EQ(second->GetClientLevel(), 2);

    struct Case
    {
        uint32_t user;
        bool renamed;
    } cases[] = {{3, true}, {7, false}};
    for (const Case& c : cases)
    {
        KVBINRequest* first = Accepted();
        Receive(first, FrameBytes('S', c.user, KVBINFrame::kCodeHandshake, U32(game)));
        sent = Controls(TakeSent(first));
        ASSERT_EQ(sent.size(), 1u) << c.user;
        EXPECT_EQ(first->GetClientLevel(), 1) << c.user;
        const std::string& list = sent[0].payload;
        EXPECT_EQ(list.size() > 5 && list[list.size() - 5] == 'U', c.renamed) << c.user;
        if (c.renamed)
            EXPECT_EQ(m_manager->GetRouteOf(sent[0].user), first);
        else
            EXPECT_EQ(sent[0].user, 7u);
    }

    // Another game is refused.
    KVBINRequest* stranger = Accepted();
    Receive(stranger, FrameBytes('S', 3, KVBINFrame::kCodeHandshake, U32(game ^ 1)));
    sent = Controls(TakeSent(stranger));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, static_cast<uint32_t>(KVBINFrame::kCodeRefused));
}

TEST_F(KVBINSessionsTest, WildcardIsPinned) { EXPECT_EQ(KVBINConnectionManager::kGameIdentifierWildcard, 0x4C554D4Fu); }

TEST_F(KVBINSessionsTest, SessionsJoinLeaveAndOnlyOwnUsers)
{
    m_manager->SetServerMode(true);
    const uint32_t game = m_gameManager->GetGameID();
    KVBINRequest* a = Accepted();
    KVBINRequest* b = Accepted();
    GreetFirstLevel(a, 20, game);
    GreetFirstLevel(b, 21, game);
    Receive(a, FrameBytes('S', 20, 1, U32(game) + Name("Default")));
    Receive(b, FrameBytes('S', 21, 1, U32(game) + Name("Default")));
    EXPECT_EQ(m_manager->GetSessionMemberCount(String("Default")), 2u);
    TakeSent(a);
    TakeSent(b);

    // Another session name is refused with a leave.
    KVBINRequest* c = Accepted();
    GreetFirstLevel(c, 22, game);
    Receive(c, FrameBytes('S', 22, 1, U32(game) + Name("Lobby")));
    std::vector<Control> sent = Controls(TakeSent(c));
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].code, 2u);

    // A client cannot speak for a user of another connection, nor send replies.
    Receive(b, FrameBytes('S', 20, 2, ""));
    Receive(a, FrameBytes('Y', 20, 4, U32(0)));
    EXPECT_EQ(m_manager->GetSessionMemberCount(String("Default")), 2u);
    EXPECT_NE(m_game->FindPlayer(20), nullptr);
    // Nor for this device's own user when it has no route: a join would
    // route it to the client, a leave take it out of its session.
    const uint32_t local = m_local->GetID();
    Receive(a, FrameBytes('S', local, 1, U32(game) + Name("Default")));
    EXPECT_EQ(m_manager->GetRouteOf(local), nullptr);
    EXPECT_EQ(m_manager->GetSessionMemberCount(String("Default")), 2u);
    ASSERT_EQ(m_manager->AddUserToSession(String("Default"), local), 1);
    Receive(a, FrameBytes('S', local, 2, ""));
    EXPECT_EQ(Text(m_manager->GetSessionOfUser(local)), "Default");
    m_manager->RemoveUserFromSession(String("Default"), local);
    TakeSent(a);
    TakeSent(b);

    // A leave reaches the members the session had.
    Receive(a, FrameBytes('S', 20, 2, ""));
    EXPECT_EQ(m_manager->GetSessionMemberCount(String("Default")), 1u);
    EXPECT_EQ(m_game->FindPlayer(20), nullptr);
    // The leave, then the session list, which renames no one.
    sent = Controls(TakeSent(b));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].user, 20u);
    EXPECT_EQ(sent[0].code, 2u);
    EXPECT_EQ(sent[1].code, 4u);
    EXPECT_EQ(sent[1].payload.find('U'), std::string::npos);
}

TEST_F(KVBINSessionsTest, ShortControlPayloadsAreSkipped)
{
    m_manager->SetServerMode(true);
    KVBINRequest* a = Accepted();
    const std::string frames[] = {
        FrameBytes('S', 20, 1, U32(0) + U32(200) + "Default"), FrameBytes('S', 20, 1, U32(0)),
        FrameBytes('S', 20, 16, "ab"), FrameBytes('S', 3, 4, ""), FrameBytes('T', 3, 4096, "\2"),
        FrameBytes('S', 20, 64, U32(0) + U32(1000000)),
    };
    std::string all;
    for (const std::string& frame : frames)
        all += frame;
    Receive(a, all);
    EXPECT_EQ(m_manager->GetSessionCount(), 0u);
    EXPECT_EQ(TakeSent(a), "");
    EXPECT_EQ(a->GetControlQueue().GetSize(), 0u);
    // A frame cut short (the queue only ever takes whole ones) is dropped
    // unread rather than holding back the queue for good.
    Receive(a, FrameBytes('S', 20, 1, U32(0), "SMN3", 1000));
    EXPECT_EQ(TakeSent(a), "");
    EXPECT_EQ(a->GetControlQueue().GetSize(), 0u);
}

TEST_F(KVBINSessionsTest, ClientTakesItsIDAndPongsAverage)
{
    KVBINRequest* channel = Accepted();
    channel->SetClientSide(true);
    NetworkInfos& infos = *m_network->GetNetworkInfos();
    ServerInfos* server = infos.AddServer(77);
    infos.currentServerId = 77;
    server->averagePing = 4.0f;
    const uint32_t local = m_game->GetLocalUserID();
    Receive(channel, FrameBytes('Y', local, 4096, std::string("\2U", 2) + U32(local) + U32(42)) +
                         FrameBytes('Y', 42, 4, U32(1) + Name("Default") + U32(3)) + FrameBytes('Y', 42, 512, ""));
    EXPECT_EQ(m_game->GetLocalUserID(), 42u);
    EXPECT_EQ(m_manager->GetRouteOf(42), channel);
    EXPECT_EQ(channel->GetServerLevel(), 2);
    ASSERT_EQ(server->sessions.GetCount(), 1u);
    EXPECT_EQ(server->sessions.GetValueAt(0).memberCount, 3u);
    EXPECT_GE(m_manager->GetLastRoundTrip(), 0.0f);
    EXPECT_FLOAT_EQ(server->averagePing, (4.0f + server->latestPing) / 2.0f);
}

// A client that connected again greets and joins under the ID an earlier
// host gave it. The server took that join as a user of its own (or, when
// it had given the ID to another client, dropped it), and the client, given
// a new ID, never joined under it: it looked connected and was in no
// session. The server now drops what a greeted client says for IDs it was
// not given, and the client joins again under its new ID.
TEST_F(KVBINSessionsTest, AClientGreetingAgainIsInTheSessionOnlyUnderTheIDItIsGiven)
{
    m_manager->SetServerMode(true);
    const uint32_t game = m_gameManager->GetGameID();
    KVBINRequest* back = Accepted();
    const std::string greeting = FrameBytes('T', 60, KVBINFrame::kCodeHello, std::string(1, '\2') + U32(game)) +
                                 FrameBytes('T', 60, KVBINFrame::kCodeJoinSession, U32(game) + Name("Default")) +
                                 FrameBytes('T', 60, KVBINFrame::kCodeScene, U32(3));
    Receive(back, greeting);
    std::vector<Control> sent = Controls(TakeSent(back));
    ASSERT_FALSE(sent.empty());
    ASSERT_EQ(sent[0].payload.size(), 10u);
    const uint32_t given = KVBINFrame::ReadU32(reinterpret_cast<const uint8_t*>(sent[0].payload.data() + 6));
    EXPECT_NE(given, 60u);
    EXPECT_EQ(m_game->FindPlayer(60), nullptr);
    EXPECT_EQ(m_manager->GetRouteOf(60), nullptr);
    EXPECT_EQ(m_manager->GetSessionCount(), 0u);
    Receive(back, FrameBytes('T', given, KVBINFrame::kCodeJoinSession, U32(game) + Name("Default")));
    EXPECT_EQ(Text(m_manager->GetSessionOfUser(given)), "Default");
    EXPECT_EQ(m_manager->GetSessionMemberCount(String("Default")), 1u);
    m_manager->SetServerMode(false);

    // The client's side: a hello answered with another ID joins again when
    // a session was joined or asked for; the same ID was joined by the
    // greeting already; a reply for an ID this game does not hold as its
    // own renames no one.
    ASSERT_NO_FATAL_FAILURE(ChooseDefaultSession(7, 9));
    NetworkInfos& infos = *m_network->GetNetworkInfos();
    const uint32_t local = m_game->GetLocalUserID();
    const uint32_t none = NetworkInfos::kStatusNone, pending = NetworkInfos::kStatusPending,
                   connected = NetworkInfos::kStatusConnected;
    const struct
    {
        const char* name;
        uint32_t session, former, given;
        bool joins;
        uint32_t id; // the local user's, after
    } cases[] = {
        {"joined, given another", connected, local, 42, true, 42},
        {"joined, given its own", connected, local, local, false, local},
        {"asked, given its own", pending, local, local, true, local},
        {"none, given another", none, local, 42, false, 42},
        {"not its own", connected, 77, 42, false, local},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        KVBINRequest* channel = Accepted();
        channel->SetClientSide(true);
        infos.currentSessionId = c.session == none ? 0 : 9;
        infos.sessionStatus = c.session;
        Receive(channel, FrameBytes('Y', c.former, KVBINFrame::kCodeHello,
                                    std::string("\2U", 2) + U32(c.former) + U32(c.given)));
        EXPECT_EQ(m_game->GetLocalUserID(), c.id);
        EXPECT_EQ(m_game->FindPlayer(c.id), m_local);
        bool joined = false;
        for (const Control& control : Controls(TakeSent(channel)))
            joined = joined || (control.code == KVBINFrame::kCodeJoinSession && control.user == c.given);
        EXPECT_EQ(joined, c.joins);
        ASSERT_TRUE(m_gameManager->ChangeUserID(m_game->GetLocalUserID(), local));
    }
}

// A player given a new ID by a host's answer to its hello joined under it
// at once, while the network thread, which keeps a message only for a user
// it sees as this device's, saw the ID as no local user's (or as the
// distant user of a host before that held it) until the next update: the
// host's greeting, sent as the join came, was dropped when it was read
// before then. The network thread sees the new ID as the game does as soon
// as the user takes it.
TEST_F(KVBINSessionsTest, TheNetworkThreadSeesTheIDAHostGivesAsTheLocalUsersBeforeTheJoinGoes)
{
    ASSERT_NO_FATAL_FAILURE(ChooseDefaultSession(7, 9));
    NetworkInfos& infos = *m_network->GetNetworkInfos();
    infos.currentSessionId = 9;
    infos.sessionStatus = NetworkInfos::kStatusConnected;
    const uint32_t local = m_game->GetLocalUserID();
    const struct
    {
        const char* name;
        bool heldByADistantUser;
    } cases[] = {{"a free ID", false}, {"an ID a distant user of the host before holds", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const uint32_t given = 42;
        if (c.heldByADistantUser)
            RemoteUser(given, 0);
        m_manager->RefreshUserViews();
        KVBINRequest* channel = Accepted();
        channel->SetClientSide(true);
        Receive(channel, FrameBytes('Y', local, KVBINFrame::kCodeHello,
                                    std::string("\2U", 2) + U32(local) + U32(given)));
        ASSERT_EQ(m_game->GetLocalUserID(), given);
        bool joined = false;
        for (const Control& control : Controls(TakeSent(channel)))
            joined = joined || (control.code == KVBINFrame::kCodeJoinSession && control.user == given);
        EXPECT_TRUE(joined);
        // No update between: what the host answers the join with may be
        // read now.
        KVBINConnectionManager::UserView view;
        EXPECT_TRUE(m_manager->FindUserView(given, view) && view.local);
        EXPECT_FALSE(m_manager->FindUserView(local, view));
        ASSERT_TRUE(m_gameManager->ChangeUserID(given, local));
    }
}

// A host took a frame naming a user from a connection before its hello: the
// ID had no route yet, so the frame passed, and a scene left from a player's
// session before (its old ID) created a user nobody was, announced to the
// session and routed to that player. A host takes frames about users only
// from a connection that greeted, and only about the users it carries (nor
// a refusal naming the host's own user); the rest is refused, counted, and
// said once per connection.
TEST_F(KVBINSessionsTest, AHostTakesFramesAboutUsersOnlyFromTheConnectionThatCarriesThemOnceItGreeted)
{
    LogCapture::Install();
    m_manager->SetServerMode(true);
    const uint32_t game = m_gameManager->GetGameID(), kOld = 7;
    const std::string join = U32(game) + Name("Default");
    const struct
    {
        const char* name;
        std::string frame;
    } cases[] = {
        {"scene", FrameBytes('T', kOld, KVBINFrame::kCodeScene, U32(3))},
        {"left its scene", FrameBytes('T', kOld, KVBINFrame::kCodeLeftScene, "")},
        {"join", FrameBytes('T', kOld, KVBINFrame::kCodeJoinSession, join)},
        {"first-level join", FrameBytes('S', kOld, KVBINFrame::kCodeJoinSession, join)},
        {"leave", FrameBytes('T', kOld, KVBINFrame::kCodeLeave, "")},
        {"diffusion list", FrameBytes('T', kOld, KVBINFrame::kCodeDiffusionList, U32(0) + U32(1) + U32(5))},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        KVBINRequest* request = Accepted();
        const uint64_t refused = m_manager->GetRefusedControlCount();
        LogCapture::Clear();
        Receive(request, c.frame + c.frame);
        EXPECT_EQ(m_game->FindPlayer(kOld), nullptr);
        EXPECT_FALSE(m_manager->HasMessageRoute(kOld));
        EXPECT_EQ(m_manager->GetSessionCount(), 0u);
        EXPECT_EQ(TakeSent(request), "");
        EXPECT_EQ(m_manager->GetRefusedControlCount() - refused, 2u);
        EXPECT_EQ(LogCapture::Warnings().size(), 1u);
        EXPECT_TRUE(LogCapture::Contains('W', "a player spoke for user 7, which its connection does not carry"));
    }

    // Once greeted: its own user's frames are taken, others' refused.
    KVBINRequest* greeted = Accepted();
    Receive(greeted, FrameBytes('T', kOld, KVBINFrame::kCodeHello, std::string(1, '\2') + U32(game)));
    const std::vector<Control> answer = Controls(TakeSent(greeted));
    ASSERT_EQ(answer.size(), 1u);
    ASSERT_EQ(answer[0].payload.size(), 10u);
    const uint32_t given = KVBINFrame::ReadU32(reinterpret_cast<const uint8_t*>(answer[0].payload.data() + 6));
    ASSERT_NE(given, kOld);
    const uint64_t refused = m_manager->GetRefusedControlCount();
    Receive(greeted, FrameBytes('T', kOld, KVBINFrame::kCodeScene, U32(3)) +
                         FrameBytes('T', given, KVBINFrame::kCodeJoinSession, join) +
                         FrameBytes('T', given, KVBINFrame::kCodeScene, U32(3)));
    EXPECT_EQ(m_game->FindPlayer(kOld), nullptr);
    ASSERT_NE(m_game->FindPlayer(given), nullptr);
    EXPECT_EQ(m_game->FindPlayer(given)->GetSceneID(), 3u);
    EXPECT_EQ(m_manager->GetRouteOf(given), greeted);
    EXPECT_EQ(m_manager->GetSessionMemberCount(String("Default")), 1u);
    EXPECT_EQ(m_manager->GetRefusedControlCount() - refused, 1u);
    // A refusal naming the host's own user does not end its serving.
    Receive(greeted, FrameBytes('T', m_local->GetID(), KVBINFrame::kCodeRefused, ""));
    m_manager->Update();
    EXPECT_TRUE(m_manager->IsServerMode());
    EXPECT_EQ(m_manager->GetRefusedControlCount() - refused, 2u);
}

// A host gave out the next number of its count even when a user held it (a
// user a host before had given it, or one a greeted connection was given
// and that has not joined yet): the new player's join was no news, it was
// never announced, and its route replaced the holder's.
TEST_F(KVBINSessionsTest, AHostGivesOutNoIDAUserOrARouteHolds)
{
    m_manager->SetServerMode(true);
    RemoteUser(5, 0);
    RemoteUser(6, 0);
    m_manager->RegisterMessageRoute(Accepted(), 8);
    EXPECT_EQ(m_gameManager->TakeNextUserID(), 7u);
    EXPECT_EQ(m_gameManager->TakeNextUserID(), 9u);
    // As a hello takes it.
    KVBINRequest* newcomer = Accepted();
    RemoteUser(10, 0);
    Receive(newcomer, FrameBytes('T', 0, KVBINFrame::kCodeHello, std::string(1, '\2') + U32(m_gameManager->GetGameID())));
    const std::vector<Control> answer = Controls(TakeSent(newcomer));
    ASSERT_EQ(answer.size(), 1u);
    ASSERT_EQ(answer[0].payload.size(), 10u);
    EXPECT_EQ(KVBINFrame::ReadU32(reinterpret_cast<const uint8_t*>(answer[0].payload.data() + 6)), 11u);
    EXPECT_EQ(m_manager->GetRouteOf(11), newcomer);
}

// A player whose host went away changed scene meanwhile: that scene frame,
// under the ID the host before had given, stayed queued (control frames
// were kept) and opened the stream to the next host, before the hello,
// with stale pings and lists. A connection made again carries nothing of
// the session before: its first frame is its hello, and what is written
// before it goes.
TEST_F(KVBINSessionsTest, AConnectionMadeAgainOpensWithItsHelloAndCarriesNothingOfTheSessionBefore)
{
    uint16_t port = 0;
    const int server = ListeningSocket(port);
    ASSERT_GE(server, 0);
    ASSERT_NO_FATAL_FAILURE(ChooseDefaultSession(7, 9));
    NetworkInfos& infos = *m_network->GetNetworkInfos();
    infos.currentSessionId = 9;
    infos.sessionStatus = NetworkInfos::kStatusConnected;
    m_local->SetSceneID(3);
    m_local->AddUserToDiffusionList(40);
    const uint32_t local = m_local->GetID();
    KVBINRequest* channel = m_manager->CreateRequest(-1);
    ASSERT_NE(channel, nullptr);
    channel->SetRole(KVBINRequest::kRoleMessageChannel);
    channel->SetServerLevel(KVBINFrame::kProtocolLevel);
    channel->SetClientLevel(KVBINFrame::kProtocolLevel);
    channel->SetHost(String("127.0.0.1"), port);
    ASSERT_GE(ConnectAccepted(channel, server), 0);

    // Lost; while no host is there the user changes scene and its list, and
    // a ping is written.
    channel->Close();
    channel->SendControl(KVBINFrame::kCodeScene, local, 0, 0);
    channel->SendControl(KVBINFrame::kCodeDiffusionList, local, 0, 0);
    channel->SendPing();
    channel->SetReconnecting(true);
    ASSERT_GE(ConnectAccepted(channel, server), 0);
    EXPECT_EQ(ToHex(TakeSent(channel)), "");
    // Written before the greeting: gone.
    channel->SendControl(KVBINFrame::kCodeScene, local, 0, 0);
    channel->SendAlive();
    EXPECT_EQ(ToHex(TakeSent(channel)), "");
    // The greeting the watch posts, then what follows it.
    channel->PostControls(KVBINRequest::kPostHello | KVBINRequest::kPostHandshake | KVBINRequest::kPostJoin |
                          KVBINRequest::kPostScene);
    channel->WritePostedControls();
    channel->SendPing();
    std::vector<uint32_t> codes;
    for (const Control& control : Controls(TakeSent(channel)))
        codes.push_back(control.code);
    EXPECT_EQ(codes, (std::vector<uint32_t>{KVBINFrame::kCodeHello, KVBINFrame::kCodeHandshake,
                                            KVBINFrame::kCodeJoinSession, KVBINFrame::kCodeScene,
                                            KVBINFrame::kCodePing}));
    Destroy(channel);
}

// Host A; players p1 and p2 join it (IDs 6 and 7); p1 quits; A goes and
// host B takes its port; p2 changes scene while no host is there, then comes
// back. The scene frame left from A's session opened p2's new stream before
// its hello, and B made a user of p2's old ID 7: announced to the session
// and routed to p2, beside p2 under the ID B gave it. A third player B then
// gave ID 7 was never announced. The hosts serve on their threads; the
// players are driven pass by pass.
TEST_F(KVBINSessionsTest, APlayerBackAtANewHostBringsNoUserOfTheSessionBefore)
{
    ASSERT_NO_FATAL_FAILURE(ChooseDefaultSession(7, 9));
    m_kernel->GetNetworkInfos()->currentServerStatus = NetworkInfos::kStatusConnected;
    struct Player
    {
        std::unique_ptr<LoopbackDevice> device;
        KVBINRequest* channel;
        uint32_t ID() const { return device->game->GetLocalUserID(); }
    };
    std::vector<std::unique_ptr<LoopbackDevice>> hosts;
    std::vector<Player> players;
    auto step = [&] {
        for (auto& host : hosts)
            host->manager->Update();
        for (Player& player : players)
        {
            player.device->manager->ServeRequestsOnce();
            player.device->manager->Update();
        }
        usleep(1000);
    };
    auto until = [&](const std::function<bool()>& done) {
        for (int i = 0; i < kPatienceSteps && !done(); ++i)
            step();
        return done();
    };
    auto serve = [&](uint16_t port) {
        hosts.emplace_back(new LoopbackDevice(m_kernel, 0, "Game"));
        hosts.back()->manager->CreateServer(port);
        return hosts.back()->manager->IsServerMode();
    };
    uint16_t port = 0;
    for (int attempt = 0; attempt < 20 && !port; ++attempt)
    {
        const uint16_t free = LoopbackPort(false).GetPort();
        if (serve(free))
            port = free;
        else
            hosts.pop_back();
    }
    ASSERT_NE(port, 0);
    // A player joins once the one before has its ID.
    auto join = [&](uint32_t timeOut) {
        Player player{std::unique_ptr<LoopbackDevice>(new LoopbackDevice(m_kernel, 0, "Game")), nullptr};
        player.device->network->SetSocketTimeout(timeOut);
        NetworkInfos& infos = *player.device->network->GetNetworkInfos();
        infos.currentServerId = 7;
        infos.currentSessionId = 9;
        infos.sessionStatus = NetworkInfos::kStatusPending;
        player.channel = player.device->manager->CreateRequest(-1);
        player.channel->SetRole(KVBINRequest::kRoleMessageChannel);
        player.channel->SetHost(String("127.0.0.1"), port);
        players.push_back(std::move(player));
        Player& joined = players.back();
        return until([&] { return infos.sessionStatus == NetworkInfos::kStatusConnected && joined.ID() != 0; });
    };
    ASSERT_TRUE(join(NetworkManager::kDefaultSocketTimeout));
    ASSERT_TRUE(join(1));
    ASSERT_EQ(players[0].ID(), 6u);
    ASSERT_EQ(players[1].ID(), 7u);

    // p1 quits; A goes.
    LoopbackDevice& a = *hosts[0];
    Destroy(players[0].channel);
    players.erase(players.begin());
    ASSERT_TRUE(until([&] { return a.game->FindPlayer(6) == nullptr; }));
    hosts.clear();
    Player& p2 = players[0];
    ASSERT_TRUE(until([&] { return !p2.channel->IsConnected(); }));
    Orrery::EngineCore::GamePlayer* user = p2.device->game->FindPlayer(7);
    ASSERT_NE(user, nullptr);
    user->SetSceneID(4);
    p2.device->game->GetUserSceneChangedCallback()(user, p2.device->game->GetUserSceneChangedCallbackUserData());

    // B takes the port; p2 comes back on its next time-out.
    ASSERT_TRUE(serve(port));
    LoopbackDevice& b = *hosts[0];
    // Every distant user B ever had.
    std::set<uint32_t> heard;
    auto back = [&] {
        for (uint32_t i = 0; i < b.game->GetUserCount(); ++i)
        {
            if (!b.game->GetUserAt(i)->IsLocal())
                heard.insert(b.game->GetUserAt(i)->GetID());
        }
        Orrery::EngineCore::GamePlayer* p2User = b.game->FindPlayer(p2.ID());
        return p2.ID() != 7 && p2User && !p2User->IsLocal() && p2User->GetSceneID() == 4;
    };
    ASSERT_TRUE(until(back));
    EXPECT_EQ(p2.ID(), 6u);
    EXPECT_EQ(heard, std::set<uint32_t>{p2.ID()});
    EXPECT_EQ(b.game->GetUserCount(), 2u);
    EXPECT_EQ(b.game->GetLocalUserID(), 5u);

    // A third player gets a free ID, is announced, and is routed to its own
    // connection.
    ASSERT_TRUE(join(NetworkManager::kDefaultSocketTimeout));
    const uint32_t third = players[1].ID();
    EXPECT_EQ(third, 7u);
    ASSERT_TRUE(until([&] { return p2.device->game->FindPlayer(third) != nullptr; }));
    EXPECT_FALSE(p2.device->game->FindPlayer(third)->IsLocal());
    EXPECT_EQ(b.game->GetUserCount(), 3u);
    ASSERT_NE(b.manager->GetRouteOf(third), nullptr);
    EXPECT_NE(b.manager->GetRouteOf(third), b.manager->GetRouteOf(p2.ID()));
    for (Player& player : players)
        Destroy(player.channel);
}

// A player whose connection to a host that came back was made again before
// the host answered its hello greeted twice under one ID; the answer to the
// first greeting moved its user, and the answer to the second, naming the
// ID the user had, was refused: the player kept an ID the host had given a
// connection that was gone, and its join under it was refused, out of the
// session for good while another player might hold the same ID. The last
// greeting's answer now moves the user, and the session is joined under it.
TEST_F(KVBINSessionsTest, TheAnswerToTheLastGreetingMovesTheUserAfterAnAnswerToAnOlderOne)
{
    ASSERT_NO_FATAL_FAILURE(ChooseDefaultSession(7, 9));
    NetworkInfos& infos = *m_network->GetNetworkInfos();
    infos.currentSessionId = 9;
    infos.sessionStatus = NetworkInfos::kStatusConnected;
    const uint32_t local = m_local->GetID();
    KVBINRequest* channel = Accepted();
    channel->SetClientSide(true);
    channel->SetServerLevel(KVBINFrame::kProtocolLevel);
    channel->SetClientLevel(KVBINFrame::kProtocolLevel);
    auto answer = [&](uint32_t former, uint32_t given) {
        Receive(channel, FrameBytes('Y', former, KVBINFrame::kCodeHello,
                                    std::string("\2U", 2) + U32(former) + U32(given)));
    };
    // Both greetings went out under the local user's ID.
    channel->SendControl(KVBINFrame::kCodeHello, UINT32_MAX, 0, 0);
    channel->SendControl(KVBINFrame::kCodeHello, UINT32_MAX, 0, 0);
    TakeSent(channel);
    answer(local, 6);
    EXPECT_EQ(m_game->GetLocalUserID(), 6u);
    TakeSent(channel);
    answer(local, 7);
    EXPECT_EQ(m_game->GetLocalUserID(), 7u);
    EXPECT_EQ(m_game->FindPlayer(7), m_local);
    EXPECT_EQ(m_manager->GetRouteOf(7), channel);
    EXPECT_FALSE(m_manager->HasMessageRoute(6));
    bool joined = false;
    for (const Control& control : Controls(TakeSent(channel)))
        joined = joined || (control.code == KVBINFrame::kCodeJoinSession && control.user == 7);
    EXPECT_TRUE(joined);
    // An answer for an ID never greeted still renames no one.
    answer(77, 8);
    EXPECT_EQ(m_game->GetLocalUserID(), 7u);
    ASSERT_TRUE(m_gameManager->ChangeUserID(7, local));
}

// A player whose host came back kept every user of the host before: one
// the new host's session does not have (its player now hosts on its own)
// stayed for good under its old ID, and the scripts, never told it left,
// could meet its player again under another. A member the new host gives
// an ID of the session before (61 here) was no news, so the scripts kept
// the old player under it. The host that came back is a new session: every
// user of the one before leaves, then its members enter, each once; a user
// whose ID the player is given leaves before the change is told.
TEST_F(KVBINSessionsTest, APlayerBackAtAHostThatCameBackHoldsOnlyTheUsersOfItsSession)
{
    using GameFixture::kTraceArguments;
    Orrery::EngineCore::AIModel* model = NewModel(
        "Lobby", {{"onUserEnterSession", 0}, {"onUserLeaveSession", 0}, {"onUserIDChange", 0}}, {}, nullptr,
        kTraceArguments);
    ASSERT_TRUE(m_local->GetAIController()->AddAIInstance(model));
    ASSERT_NO_FATAL_FAILURE(ChooseDefaultSession(7, 9));
    NetworkInfos& infos = *m_network->GetNetworkInfos();
    const uint32_t local = m_local->GetID();
    auto events = [&] {
        m_game->SendUserEnterSessionEvents();
        m_game->SendUserLeaveSessionEvents();
        m_messages->FlushMessages();
        return Trace();
    };
    // Of the host before: its own user 50, another player 60 and a player 61
    // who comes back too. The new host's user is 70.
    const uint32_t before[] = {50, 60, 61};
    const struct
    {
        const char* name;
        uint32_t given;
        const char* heard;
    } cases[] = {
        {"given its own ID", local,
         "onUserLeaveSession;[50]onUserLeaveSession;[60]onUserLeaveSession;[61]onUserEnterSession;[61]"
         "onUserEnterSession;[70]"},
        {"given another's", 60,
         "onUserLeaveSession;[60]onUserIDChange;[0][60]onUserLeaveSession;[50]onUserLeaveSession;[61]"
         "onUserEnterSession;[61]onUserEnterSession;[70]"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (uint32_t id : before)
            m_gameManager->AddRemoteUser(id, 3);
        infos.currentSessionId = 9;
        infos.sessionStatus = NetworkInfos::kStatusConnected;
        events();

        // A script's tick for a player of the session before is dropped
        // and counted.
        m_messages->PushMessageArgumentString("onTick");
        m_messages->SendAIMessage(m_game->FindPlayer(50), "Lobby", Orrery::EngineCore::MessageRecord::kKindUserEvent);
        const uint64_t dropped = m_manager->GetDroppedMessageCount();

        KVBINRequest* channel = Accepted();
        channel->SetClientSide(true);
        Receive(channel, FrameBytes('Y', local, KVBINFrame::kCodeHello,
                                    std::string("\2U", 2) + U32(local) + U32(c.given)));
        Receive(channel, FrameBytes('Y', c.given, KVBINFrame::kCodeJoinSession, "") +
                             FrameBytes('Y', 70, KVBINFrame::kCodeJoinSession, "") +
                             FrameBytes('Y', 70, KVBINFrame::kCodeScene, U32(3)) +
                             FrameBytes('Y', 61, KVBINFrame::kCodeJoinSession, "") +
                             FrameBytes('Y', 61, KVBINFrame::kCodeScene, U32(3)));
        EXPECT_EQ(infos.sessionStatus.load(), NetworkInfos::kStatusConnected);
        EXPECT_EQ(m_game->FindPlayer(c.given), m_local);
        EXPECT_EQ(m_game->FindPlayer(50), nullptr);
        EXPECT_TRUE(c.given == 60 || m_game->FindPlayer(60) == nullptr);
        ASSERT_NE(m_game->FindPlayer(61), nullptr);
        EXPECT_FALSE(m_game->FindPlayer(61)->IsLocal());
        EXPECT_NE(m_game->FindPlayer(70), nullptr);
        EXPECT_EQ(m_game->GetUserCount(), 3u);
        EXPECT_EQ(m_manager->GetDroppedMessageCount() - dropped, 1u);
        EXPECT_EQ(events(), c.heard);

        for (uint32_t id : {61u, 70u})
            m_gameManager->RemoveUser(id);
        ASSERT_TRUE(m_gameManager->ChangeUserID(m_game->GetLocalUserID(), local));
        m_game->ClearSessionUserIDs();
        events();
    }
}

// A player whose ID went to another heard the new holder's tick before
// its arrival: the host's frames came in one update (the old holder's
// leave, the new holder's join, then its tick), the tick was queued as it
// was taken, and the arrival only at the frame's session events, behind
// it. A script hears a user's arrival before anything that user sent, and
// a departure before the arrival of the ID's next holder.
TEST_F(KVBINSessionsTest, ATickFromTheNewHolderOfAnIDIsHeardAfterItsArrival)
{
    using GameFixture::kTraceArguments;
    Orrery::EngineCore::AIModel* model = NewModel(
        "Lobby", {{"onUserEnterSession", 0}, {"onUserLeaveSession", 0}, {"onTick", 0}}, {}, nullptr, kTraceArguments);
    ASSERT_TRUE(m_local->GetAIController()->AddAIInstance(model));
    NetworkInfos& infos = *m_network->GetNetworkInfos();
    infos.currentSessionId = 9;
    infos.sessionStatus = NetworkInfos::kStatusConnected;
    auto frameEvents = [&] {
        m_game->SendUserEnterSessionEvents();
        m_game->SendUserLeaveSessionEvents();
        m_messages->FlushMessages();
        return Trace();
    };
    // The tick a player of ID 61 sends to this device's user.
    m_messages->PushMessageArgumentString("onTick");
    m_messages->PushMessageArgumentNumber(61.0f);
    ASSERT_EQ(m_messages->SendAIMessage(m_local, "Lobby", Orrery::EngineCore::MessageRecord::kKindUserEvent), 1);
    const std::string tick = Bytes(m_messages->GetImmediateQueue());
    m_messages->Reset();
    const std::string join =
        FrameBytes('Y', 61, KVBINFrame::kCodeJoinSession, "") + FrameBytes('Y', 61, KVBINFrame::kCodeScene, U32(3));

    KVBINRequest* channel = Accepted();
    channel->SetClientSide(true);
    Receive(channel, join);
    ASSERT_NE(m_game->FindPlayer(61), nullptr);
    EXPECT_EQ(frameEvents(), "onUserEnterSession;[61]");
    const struct
    {
        const char* name;
        std::string controls;
        const char* heard;
    } cases[] = {
        {"a new holder", FrameBytes('Y', 61, KVBINFrame::kCodeLeave, "") + join,
         "onUserLeaveSession;[61]onUserEnterSession;[61]onTick;[61]"},
        {"the same holder", "", "onTick;[61]"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // One update's frames: the controls first, then the tick they came with.
        if (!c.controls.empty())
            Receive(channel, c.controls);
        Fill(channel->GetMessageQueue(), tick);
        channel->DeliverMessages();
        EXPECT_EQ(frameEvents(), c.heard);
    }
}

// A member that joined another session was told it left but stayed in the
// old session's tables, also when the new name was refused.
TEST_F(KVBINSessionsTest, AMemberMovingSessionsLeavesTheOldOneFirst)
{
    m_manager->SetServerMode(true);
    const uint32_t game = m_gameManager->GetGameID();
    KVBINRequest* mover = Accepted();
    KVBINRequest* other = Accepted();
    GreetFirstLevel(mover, 20, game);
    GreetFirstLevel(other, 21, game);
    Receive(mover, FrameBytes('S', 20, 1, U32(game) + Name("Default")));
    Receive(other, FrameBytes('S', 21, 1, U32(game) + Name("Default")));
    TakeSent(mover);
    TakeSent(other);

    struct Case
    {
        const char* session;
        bool taken;
    } cases[] = {{"Default", true}, {"Lobby", false}};
    for (const Case& c : cases)
    {
        Receive(mover, FrameBytes('S', 20, 1, U32(game) + Name(c.session)));
        // The mover and the member it leaves behind both hear the leave first.
        for (KVBINRequest* told : {mover, other})
        {
            std::vector<Control> sent = Controls(TakeSent(told));
            ASSERT_FALSE(sent.empty()) << c.session;
            EXPECT_EQ(sent[0].code, 2u) << c.session;
            EXPECT_EQ(sent[0].user, 20u) << c.session;
        }
        EXPECT_EQ(m_manager->GetSessionOfUser(20) == String("Default"), c.taken) << c.session;
        KVBINConnectionManager::UserList members;
        ASSERT_EQ(m_manager->GetSessionMembers(String("Default"), members), 1);
        uint32_t listed = 0;
        for (uint32_t i = 0; i < members.GetCount(); ++i)
            listed += members[i] == 20 ? 1 : 0;
        EXPECT_EQ(listed, c.taken ? 1u : 0u) << c.session;
        EXPECT_EQ(members.GetCount(), c.taken ? 2u : 1u) << c.session;
    }
}

// Until the first pong the loop sent a ping on every pass, every few
// milliseconds: one stays outstanding until its pong.
TEST_F(KVBINSessionsTest, OnePingIsOutstandingUntilItsPong)
{
    // A server that accepts and never answers.
    uint16_t port = 0;
    ASSERT_GE(ListeningSocket(port), 0);

    // The loop's passes, driven here while the thread is stopped.
    ASSERT_TRUE(m_manager->Reset());
    KVBINRequest* channel = m_manager->GetMessageChannel();
    ASSERT_NE(channel, nullptr);
    channel->SetHost(String("127.0.0.1"), port);
    int pings = 0;
    for (int pass = 0; pass < 50; ++pass)
    {
        m_manager->ServeRequestsOnce();
        pings += (channel->GetPostedControls() & KVBINRequest::kPostPing) ? 1 : 0;
        channel->WritePostedControls();
    }
    EXPECT_TRUE(channel->IsConnected());
    EXPECT_EQ(pings, 1);
    EXPECT_TRUE(channel->IsRoundTripPingOut());

    Receive(channel, FrameBytes('Y', m_game->GetLocalUserID(), KVBINFrame::kCodePong, ""));
    EXPECT_FALSE(channel->IsRoundTripPingOut());
    EXPECT_GE(m_manager->GetLastRoundTrip(), 0.0f);
}

std::string Voice(uint32_t speaker, uint16_t rate, const std::string& samples, int64_t dataLength = -1,
                  char channels = 1)
{
    std::string payload = U32(dataLength < 0 ? static_cast<uint32_t>(samples.size()) : static_cast<uint32_t>(dataLength));
    payload += static_cast<char>(rate & 0xFF);
    payload += static_cast<char>(rate >> 8);
    payload += std::string(1, channels) + std::string(1, '\0') + samples;
    return FrameBytes('N', speaker, 0, payload);
}

// A stream without a rate or a channel count never decoded, so every frame
// a peer sent for it piled up in its input.
TEST_F(KVBINSessionsTest, VoiceWithoutARateOrChannelsMakesNoStream)
{
    RemoteUser(30, 0);
    KVBINRequest* channel = Accepted();
    channel->SetClientSide(true);
    channel->SetRole(KVBINRequest::kRoleMessageChannel);
    for (int frame = 0; frame < 3; ++frame)
    {
        Fill(channel->GetVoiceQueue(), Voice(30, 0, "abcd") + Voice(30, 8000, "efgh", -1, 0));
        channel->ProcessStreams();
        EXPECT_EQ(channel->GetVoiceStream(), nullptr);
    }
}

TEST_F(KVBINSessionsTest, VoiceRestartsOnRateAndSkipsBrokenChunks)
{
    RemoteUser(30, 0);
    KVBINRequest* channel = Accepted();
    channel->SetClientSide(true);
    channel->SetRole(KVBINRequest::kRoleMessageChannel);
    Fill(channel->GetVoiceQueue(), Voice(30, 8000, "abcd") + Voice(30, 8000, "xy", 100000) +
                                       FrameBytes('N', 30, 0, "abc") + Voice(30, 16000, "efgh"));
    channel->ProcessStreams();
    Orrery::EngineCore::SNDStream* stream = channel->GetVoiceStream();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->GetRate(), 16000u);
    EXPECT_EQ(stream->GetChannelCount(), 1u);
    EXPECT_EQ(stream->GetRoleFlags() & Orrery::EngineCore::SNDStream::kRoleDecode, 2u);
    stream->LockInput();
    EXPECT_EQ(Bytes(stream->GetInput()), "efgh") << "the stream of the first rate was replaced";
    stream->UnlockInput();
    EXPECT_EQ(channel->GetVoiceQueue().GetSize(), 0u);
    EXPECT_EQ(channel->GetRole() & KVBINRequest::kRoleMessageChannel, KVBINRequest::kRoleMessageChannel);
    EXPECT_EQ(m_manager->GetVoiceRequest(30), channel);
}

// Voice received faster than it plays (a backlog let go, a peer ahead of
// real time) grew the player 105 -> 173 MB with frames near 0.9 s: each
// chunk copied the whole input it joined (grown to the exact size), and
// dropping what was decoded moved the rest. A minute of 8 kHz voice at once
// now waits at most a second (4,064 bytes of ADPCM), and what the chunks
// move, in all, is at most twice what they bring.
TEST_F(KVBINSessionsTest, VoiceFasterThanItPlaysWaitsASecondAndCostsItsChunk)
{
    RemoteUser(30, 0);
    KVBINRequest* channel = Accepted();
    channel->SetClientSide(true);
    channel->SetRole(KVBINRequest::kRoleMessageChannel);
    const std::string chunk(400, '\x31');
    uint64_t brought = 0, moved = 0;
    uint32_t worstWaiting = 0;
    for (int frame = 0; frame < 600; ++frame)
    {
        Orrery::EngineCore::SNDStream* stream = channel->GetVoiceStream();
        uint32_t size = 0, consumed = 0, capacity = 0;
        if (stream)
        {
            stream->LockInput();
            size = stream->GetInput().GetSize();
            capacity = stream->GetInput().GetCapacity();
            consumed = stream->GetConsumedInput();
            stream->UnlockInput();
        }
        Fill(channel->GetVoiceQueue(), Voice(30, 8000, chunk));
        channel->ProcessStreams();
        ASSERT_EQ(channel->GetVoiceStream(), stream ? stream : channel->GetVoiceStream());
        stream = channel->GetVoiceStream();
        brought += chunk.size();
        stream->LockInput();
        // Seen from outside: bringing what waits to the front moves it, a
        // new block copies what was held.
        const bool cut = stream->GetInput().GetSize() < size + chunk.size();
        moved += cut ? size - consumed : 0;
        if (stream->GetInput().GetCapacity() != capacity)
            moved += cut ? size - consumed : size;
        worstWaiting = std::max(worstWaiting, stream->GetInput().GetSize() - stream->GetConsumedInput());
        stream->UnlockInput();
    }
    EXPECT_LE(worstWaiting, 4064u);
    EXPECT_LE(moved, 2 * brought);
}

// Receiving voice adds the voice bit to the role a connection had: a message
// connection keeps its message bits, and a client's voice channel is not
// made a watched message channel (it would greet and ping on reconnects).
TEST_F(KVBINSessionsTest, ReceivedVoiceAddsTheVoiceBitToTheRole)
{
    RemoteUser(30, 0);
    const struct
    {
        uint8_t before;
        uint8_t after;
    } cases[] = {{KVBINRequest::kRoleMessageChannel, KVBINRequest::kRoleVoiceRegistering},
                 {KVBINRequest::kRoleVoiceChannel, KVBINRequest::kRoleVoiceChannel},
                 {0, KVBINRequest::kRoleVoice}};
    for (const auto& c : cases)
    {
        KVBINRequest* channel = Accepted();
        channel->SetClientSide(true);
        channel->SetRole(c.before);
        Fill(channel->GetVoiceQueue(), Voice(30, 8000, "abcd"));
        channel->ProcessStreams();
        EXPECT_EQ(channel->GetRole(), c.after) << "role " << int(c.before);
        EXPECT_EQ(m_manager->GetVoiceRequest(30), channel);
    }
}

TEST_F(KVBINSessionsTest, ServerRelaysVoiceItDoesNotHear)
{
    m_manager->SetServerMode(true);
    Orrery::EngineCore::GamePlayer* speaker = RemoteUser(30, 0);
    RemoteUser(31, 0);
    speaker->AddUserToDiffusionList(31);
    KVBINRequest* from = Accepted();
    KVBINRequest* to = Accepted();
    m_manager->RegisterMessageRoute(to, 31);
    Fill(from->GetVoiceQueue(), Voice(30, 8000, "abcd"));
    from->ProcessStreams();
    EXPECT_EQ(from->GetVoiceStream(), nullptr);
    EXPECT_EQ(Bytes(to->GetVoiceSendQueue()), Voice(30, 8000, "abcd"));
}

// A speaker's voice was relayed while control frames it sent before it still
// waited for a later update: a host told of a new diffusion list behind a
// busy connection's controls sent the voice after it to the listeners of the
// list before. Voice waits for the controls taken with it, as messages do.
TEST_F(KVBINSessionsTest, VoiceWaitsForTheControlsSentBeforeIt)
{
    m_manager->SetServerMode(true);
    Orrery::EngineCore::GamePlayer* speaker = RemoteUser(30, 0);
    RemoteUser(31, 0);
    RemoteUser(32, 0);
    speaker->AddUserToDiffusionList(32);
    KVBINRequest* from = Accepted();
    KVBINRequest* before = Accepted();
    KVBINRequest* after = Accepted();
    // The speaker's connection greeted and was given its ID.
    m_manager->RegisterMessageRoute(from, 30);
    from->SetClientLevel(KVBINFrame::kProtocolLevel);
    m_manager->RegisterMessageRoute(before, 32);
    m_manager->RegisterMessageRoute(after, 31);
    std::string controls;
    for (uint32_t i = 0; i < KVBINRequest::kControlFramesPerUpdate; ++i)
        controls += FrameBytes('T', 30, KVBINFrame::kCodePing, "");
    controls += FrameBytes('T', 30, KVBINFrame::kCodeDiffusionList, U32(0) + U32(1) + U32(31));
    Fill(from->GetControlQueue(), controls);
    Fill(from->GetVoiceQueue(), Voice(30, 8000, "abcd"));
    for (int update = 0; update < 4 && from->GetVoiceQueue().GetSize(); ++update)
    {
        m_manager->Update();
        EXPECT_EQ(before->GetVoiceSendQueue().GetSize(), 0u) << "update " << update;
    }
    EXPECT_EQ(Bytes(after->GetVoiceSendQueue()), Voice(30, 8000, "abcd"));
}

TEST_F(KVBINSessionsTest, MissedPingsKillAnAcceptedConnectionThatNeverGreets)
{
    m_network->SetSocketTimeout(0);
    m_manager->SetServerMode(true);
    KVBINRequest* silent = Accepted();
    RemoteUser(40, 0);
    m_manager->RegisterMessageRoute(silent, 40);
    silent->SetRole(0);
    m_manager->SetHost(String("127.0.0.1"), m_refusing.GetPort()); // starts the thread
    m_manager->SetServerMode(true);
    silent = Accepted();
    m_manager->RegisterMessageRoute(silent, 40);
    silent->SetRole(0);
    // The thread pings it, then counts the missing pongs.
    for (int i = 0; i < kPatienceSteps && !silent->IsDead(); ++i)
        usleep(1000);
    EXPECT_TRUE(silent->IsDead());
    m_manager->Update();
    EXPECT_EQ(m_game->FindPlayer(40), nullptr);
    EXPECT_EQ(m_manager->GetRouteOf(40), nullptr);
}

// The loop rested only while no socket was open, and a peer that closed left
// its socket readable with nothing to read until pings ran out.
TEST_F(KVBINSessionsTest, IdleSocketsRestAndAClosedPeerEndsItsConnection)
{
    m_manager->SetHost(String("127.0.0.1"), m_refusing.GetPort()); // starts the thread
    m_manager->SetServerMode(true);
    KVBINRequest* request = Accepted();
    RemoteUser(41, 0);
    m_manager->RegisterMessageRoute(request, 41);
    const uint32_t rested = KVBINConnectionManager::kMaxIdleWaitMilliseconds;
    for (int i = 0; i < kPatienceSteps && m_manager->GetIdleWait() != rested; ++i)
        usleep(1000);
    EXPECT_EQ(m_manager->GetIdleWait(), rested);

    close(m_peers.back());
    m_peers.pop_back();
    for (int i = 0; i < kPatienceSteps && !request->IsDead(); ++i)
        usleep(1000);
    ASSERT_TRUE(request->IsDead());
    EXPECT_TRUE(request->HasError());
    m_manager->Update();
    EXPECT_EQ(m_game->FindPlayer(41), nullptr);
    EXPECT_EQ(m_manager->GetRouteOf(41), nullptr);
}

TEST_F(KVBINSessionsTest, DisconnectingStopsTheThreadAndLeavesFreshChannels)
{
    m_manager->SetHost(String("127.0.0.1"), m_refusing.GetPort());
    EXPECT_TRUE(m_manager->IsRunning());
    m_manager->SetHost(String(), 0xFFFF);
    m_manager->StopAndWait();
    EXPECT_FALSE(m_manager->IsRunning());
    ASSERT_NE(m_manager->GetMessageChannel(), nullptr);
    EXPECT_FALSE(m_manager->GetMessageChannel()->HasRemoteHost());
    EXPECT_FALSE(m_manager->GetVoiceChannel()->HasRemoteHost());
    EXPECT_EQ(m_manager->GetRequests().GetCount(), 2u);
}

// A thread that ended by itself cleared the current server and session with
// plain writes, racing the main thread that reads them every frame.
TEST_F(KVBINSessionsTest, ClearingTheServerStateAsTheThreadEndsRacedTheMainThread)
{
    uint16_t port = 0;
    const int server = ListeningSocket(port);
    ASSERT_GE(server, 0);

    NetworkInfos& infos = *m_network->GetNetworkInfos();
    Orrery::EngineCore::Kernel::NetworkInfos& k = *m_kernel->GetNetworkInfos();
    const uint32_t connected = NetworkInfos::kStatusConnected;
    infos.serverStatus = infos.sessionStatus = connected;
    infos.currentServerId = infos.currentSessionId = 7;
    k.currentServerStatus = k.currentSessionStatus = connected;
    k.currentServer = k.currentSession = 7;
    m_manager->SetHost(String("127.0.0.1"), port);

    // The server hangs up and is gone: outside server mode the thread ends
    // by itself once its reconnects are refused.
    m_network->SetSocketTimeout(0);
    ASSERT_TRUE(WaitReadable(server));
    const int accepted = accept(server, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    close(accepted);
    shutdown(server, SHUT_RDWR);
    // Read as a frame loop would: waiting for the thread to end would order
    // its writes before these reads.
    auto cleared = [&] {
        return infos.serverStatus == 0 && infos.sessionStatus == 0 && infos.currentServerId == 0 &&
               infos.currentSessionId == 0 && k.currentServerStatus == 0 && k.currentSessionStatus == 0 &&
               k.currentServer == 0 && k.currentSession == 0;
    };
    for (int i = 0; i < kPatienceSteps && !cleared(); ++i)
        usleep(1000);
    EXPECT_TRUE(cleared());
}

// A network wake-up that fails after a refused connect, as the platform's
// does when nothing answers its query.
int FailingWakeUp(void*, void*) { return 0; }

// A refused connect whose wake-up failed marked the client's channel
// unreachable, and the next frame destroyed it: a server that came up later
// was never reached.
TEST_F(KVBINSessionsTest, AClientWhoseFirstConnectIsRefusedReachesAServerThatListensLater)
{
    m_network->SetWakeUpCallback(&FailingWakeUp, nullptr);
    LoopbackPort later(false);
    ASSERT_NE(later.GetPort(), 0);
    m_manager->SetHost(String("127.0.0.1"), later.GetPort());
    KVBINRequest* channel = m_manager->GetMessageChannel();
    // The wake-up runs in the update.
    for (int i = 0; i < kPatienceSteps && !channel->IsUnreachable(); ++i)
    {
        m_manager->Update();
        usleep(1000);
    }
    ASSERT_TRUE(channel->IsUnreachable());
    m_manager->Update();

    ASSERT_EQ(listen(later.GetSocket(), 4), 0);
    for (int i = 0; i < kPatienceSteps && !later.WasConnected(); ++i)
    {
        m_manager->Update();
        usleep(1000);
    }
    EXPECT_TRUE(later.WasConnected());
    EXPECT_TRUE(m_manager->IsRunning());
    m_network->SetWakeUpCallback(nullptr, nullptr);
}

// With its wake-up failing, the channel to a server that never came was
// skipped as dead and the thread ran on without it: the server read as
// pending for ever instead of ending after three missed time-outs.
TEST_F(KVBINSessionsTest, AClientThatNeverReachesItsServerGivesUpAfterThreeMissedTimeOuts)
{
    m_network->SetWakeUpCallback(&FailingWakeUp, nullptr);
    m_network->SetSocketTimeout(0);
    NetworkInfos& infos = *m_network->GetNetworkInfos();
    Orrery::EngineCore::Kernel::NetworkInfos& k = *m_kernel->GetNetworkInfos();
    infos.serverStatus = k.currentServerStatus = NetworkInfos::kStatusPending;
    infos.currentServerId = k.currentServer = 7;
    m_manager->SetHost(String("127.0.0.1"), m_refusing.GetPort());
    KVBINRequest* channel = m_manager->GetMessageChannel();
    // Updated as the frames would, which destroyed the unreachable channel.
    for (int i = 0; i < kPatienceSteps && m_manager->IsRunning(); ++i)
    {
        m_manager->Update();
        usleep(1000);
    }
    EXPECT_FALSE(m_manager->IsRunning());
    EXPECT_EQ(infos.serverStatus, 0u);
    EXPECT_EQ(infos.currentServerId, 0u);
    EXPECT_EQ(k.currentServerStatus, 0u);
    EXPECT_EQ(k.currentServer, 0u);
    ASSERT_EQ(m_manager->GetMessageChannel(), channel);
    EXPECT_EQ(channel->GetMissedPings(), 3u);
    m_network->SetWakeUpCallback(nullptr, nullptr);
}

// Whether wanted stands in codes in its order (others may come between).
bool InOrder(const std::vector<uint32_t>& codes, const std::vector<uint32_t>& wanted)
{
    size_t next = 0;
    for (uint32_t code : codes)
        next += next < wanted.size() && code == wanted[next];
    return next == wanted.size();
}

// The codes of the control frames read from the connection until wanted
// stands in them in order (or it closed, or a minute passed), updating the
// manager meanwhile so that the controls the thread posted are written.
std::vector<uint32_t> ReadCodes(KVBINConnectionManager* manager, int connection, const std::vector<uint32_t>& wanted)
{
    std::string bytes;
    std::vector<uint32_t> codes;
    for (int i = 0; i < kPatienceSteps && !InOrder(codes, wanted); ++i)
    {
        manager->Update();
        pollfd entry = {connection, POLLIN, 0};
        if (poll(&entry, 1, 1) == 1)
        {
            char piece[4096];
            const ssize_t got = recv(connection, piece, sizeof(piece), 0);
            if (got <= 0)
                break;
            bytes.append(piece, static_cast<size_t>(got));
            codes.clear();
            for (const Control& control : Controls(bytes))
                codes.push_back(control.code);
        }
    }
    return codes;
}

// A server that went away (it closed its end, as a killed host's system
// does) dropped its client at once and for good: the stream's error marked
// the channel dead and the thread ended. The client now connects again and
// greets as it would a new server (hello, handshake, join, scene), its
// server still current.
TEST_F(KVBINSessionsTest, AClientWhoseServerGoesAwayConnectsAgainAndGreetsAnew)
{
    m_network->SetSocketTimeout(1);
    const uint32_t serverKey = 7, sessionKey = 9;
    ASSERT_NO_FATAL_FAILURE(ChooseDefaultSession(serverKey, sessionKey));
    NetworkInfos& infos = *m_network->GetNetworkInfos();
    infos.currentServerId = serverKey;
    infos.serverStatus = NetworkInfos::kStatusConnected;

    uint16_t port = 0;
    const int server = ListeningSocket(port);
    ASSERT_GE(server, 0);
    m_manager->SetHost(String("127.0.0.1"), port);
    ASSERT_TRUE(WaitReadable(server));
    const int first = accept(server, nullptr, nullptr);
    ASSERT_GE(first, 0);
    const std::vector<uint32_t> greeting = {KVBINFrame::kCodeHello, KVBINFrame::kCodeHandshake};
    ASSERT_TRUE(InOrder(ReadCodes(m_manager, first, greeting), greeting));
    close(first);

    ASSERT_TRUE(WaitReadable(server));
    const int second = accept(server, nullptr, nullptr);
    ASSERT_GE(second, 0);
    m_peers.push_back(second);
    const std::vector<uint32_t> anew = {KVBINFrame::kCodeHello, KVBINFrame::kCodeHandshake,
                                        KVBINFrame::kCodeJoinSession, KVBINFrame::kCodeScene};
    EXPECT_TRUE(InOrder(ReadCodes(m_manager, second, anew), anew));
    EXPECT_TRUE(m_manager->IsRunning());
    EXPECT_EQ(infos.currentServerId, serverKey);
    EXPECT_EQ(infos.serverStatus, uint32_t(NetworkInfos::kStatusConnected));
}

// A server that accepts and never answers kept its client pending for ever:
// sending the ping counted as an answer. Unanswered pings now end it after
// three time-outs, each followed by a new connection until then.
TEST_F(KVBINSessionsTest, AClientWhoseServerNeverAnswersGivesUpAfterThreeMissedPings)
{
    m_network->SetSocketTimeout(1);
    NetworkInfos& infos = *m_network->GetNetworkInfos();
    infos.serverStatus = NetworkInfos::kStatusPending;
    infos.currentServerId = 7;
    uint16_t port = 0;
    const int server = ListeningSocket(port);
    ASSERT_GE(server, 0);
    m_manager->SetHost(String("127.0.0.1"), port);
    KVBINRequest* channel = m_manager->GetMessageChannel();
    int connections = 0;
    for (int i = 0; i < kPatienceSteps && m_manager->IsRunning(); ++i)
    {
        m_manager->Update();
        pollfd entry = {server, POLLIN, 0};
        if (poll(&entry, 1, 1) == 1)
        {
            const int accepted = accept(server, nullptr, nullptr);
            if (accepted >= 0)
            {
                m_peers.push_back(accepted);
                ++connections;
            }
        }
    }
    EXPECT_FALSE(m_manager->IsRunning());
    EXPECT_EQ(infos.serverStatus, 0u);
    EXPECT_EQ(infos.currentServerId, 0u);
    EXPECT_GE(connections, 2);
    ASSERT_EQ(m_manager->GetMessageChannel(), channel);
    EXPECT_EQ(channel->GetMissedPings(), 3u);
}

// A host that drops the client's connects (its queue full, or a network
// that loses them) froze the game: the thread's connect blocked a whole
// socket time-out and then counted as connected, so choosing another host
// waited for it and then for the send of what was queued, and giving up
// sent into the socket that never connected. The time-out here is a minute,
// so that any wait for the peer is seen.
TEST_F(KVBINSessionsTest, NoMainThreadCallWaitsForAHostThatDropsItsConnects)
{
    const uint32_t local = m_local->GetID();
    std::vector<MainThreadCall> cases = HostChanges();
    cases.push_back(
        {"given up",
         [&] {
             // Every pass is a time-out now: three of them end the client.
             m_network->SetSocketTimeout(0);
             for (int i = 0; i < kPatienceSteps && (m_manager->IsRunning() || m_manager->HasMessageRoute(local)); ++i)
             {
                 m_manager->Update();
                 usleep(1000);
             }
             EXPECT_FALSE(m_manager->IsRunning());
             EXPECT_FALSE(m_manager->HasMessageRoute(local));
         }});
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        DroppingPort dropping;
        ASSERT_NE(dropping.GetPort(), 0);
        m_network->SetSocketTimeout(NetworkManager::kDefaultSocketTimeout);
        m_manager->SetHost(String("127.0.0.1"), dropping.GetPort());
        KVBINRequest* channel = m_manager->GetMessageChannel();
        ASSERT_NE(channel, nullptr);
        // As after a greeting: the local user is routed to the host, and the
        // game has sent a good deal.
        m_manager->RegisterMessageRoute(channel, local);
        const std::string sent = FrameBytes('M', local, 5, std::string(65536, 'x'));
        channel->QueueMessageFrame(static_cast<uint32_t>(sent.size()), reinterpret_cast<const uint8_t*>(sent.data()));
        for (int i = 0; i < kPatienceSteps && !channel->IsConnecting(); ++i)
            usleep(1000);
        ASSERT_TRUE(channel->IsConnecting());
        EXPECT_FALSE(channel->IsConnected());
        EXPECT_TRUE(ReturnsWithoutWaiting(c.call));
        m_manager->SetHost(String(), 0xFFFF);
    }
}

// A host reached through a proxy that takes the connection and never
// answers: the thread waited out the socket time-out for the proxy's reply,
// and choosing another host (or none) waited for the thread that long. The
// time-out here is a minute, so that any wait for the proxy is seen.
TEST_F(KVBINSessionsTest, NoMainThreadCallWaitsForASilentProxy)
{
    for (const MainThreadCall& c : HostChanges())
    {
        SCOPED_TRACE(c.name);
        const LoopbackPort proxy(true);
        ASSERT_NE(proxy.GetPort(), 0);
        m_network->SetSocketTimeout(NetworkManager::kDefaultSocketTimeout);
        m_network->SetProxy(String("127.0.0.1"), proxy.GetPort());
        // The host refuses: the channel goes through the proxy, which takes
        // the connection and the request and says nothing.
        m_manager->SetHost(String("127.0.0.1"), m_refusing.GetPort());
        ASSERT_TRUE(WaitReadable(proxy.GetSocket()));
        const int connection = accept(proxy.GetSocket(), nullptr, nullptr);
        ASSERT_GE(connection, 0);
        m_peers.push_back(connection);
        ASSERT_TRUE(WaitReadable(connection));
        EXPECT_TRUE(ReturnsWithoutWaiting(c.call));
        m_manager->SetHost(String(), 0xFFFF);
        m_network->SetProxy(String(), NetworkManager::kDefaultProxyPort);
    }
}

// A connect that failed on the network thread called the platform's
// wake-up there, which opens a stream on the main thread's run loop: the two
// threads changed its sources at once, and a client whose host had gone
// crashed. The wake-up now runs on the main thread only.
struct WakeUpRecorder
{
    static int Record(void*, void*)
    {
        ++(KVBINConnectionManager::IsNetworkThread() ? onNetworkThread : onMainThread);
        return 1;
    }
    static inline std::atomic<int> onNetworkThread{0};
    static inline std::atomic<int> onMainThread{0};
};

TEST_F(KVBINSessionsTest, AFailedConnectWakesTheNetworkUpOnTheMainThreadOnly)
{
    WakeUpRecorder::onNetworkThread = 0;
    WakeUpRecorder::onMainThread = 0;
    m_network->SetSocketTimeout(NetworkManager::kDefaultSocketTimeout);
    m_network->SetWakeUpCallback(&WakeUpRecorder::Record, nullptr);
    m_manager->SetHost(String("127.0.0.1"), m_refusing.GetPort());
    for (int i = 0; i < kPatienceSteps && WakeUpRecorder::onMainThread < 2; ++i)
    {
        m_manager->Update();
        usleep(1000);
    }
    // Still trying: a refused connect alone never ends the client.
    EXPECT_TRUE(m_manager->IsRunning());
    m_manager->SetHost(String(), 0xFFFF);
    m_network->SetWakeUpCallback(nullptr, nullptr);
    EXPECT_GE(WakeUpRecorder::onMainThread.load(), 2);
    EXPECT_EQ(WakeUpRecorder::onNetworkThread.load(), 0);
}

// Whichever way a host fails, its client gives up after three time-outs
// without a word from it. A connect to a host dropping them blocked a
// time-out before it counted as connected, so each reconnect took two (six
// in all); a silent host's first time-out went uncounted (four, and a third
// connection). Five clients at once, one per way, each with its host:
// refused, silent (it takes connections and never answers), dropping, and
// gone (it takes the first connection and closes it) with its port then
// refusing or dropping. Counted, not timed: each time-out adds one missed,
// and a connect to a dropping host is seen under way, never waited out.
TEST_F(KVBINSessionsTest, AClientGivesUpAfterThreeTimeOutsWhicheverWayItsHostFails)
{
    const uint32_t timeout = 2;
    struct Way
    {
        const char* name;
        std::unique_ptr<LoopbackPort> port;
        std::unique_ptr<DroppingPort> dropping;
        std::unique_ptr<LoopbackDevice> device;
        bool gone = false;
        int connections = 0;
        std::chrono::steady_clock::time_point start;
        double seconds = -1;
        int missed = -1;
        // The missed time-outs as they were seen, one digit per change.
        std::string counts = "0";
        bool sawConnecting = false;
    };
    std::vector<Way> ways(5);
    ways[0].name = "refused";
    ways[0].port.reset(new LoopbackPort(false));
    ways[1].name = "silent";
    ways[1].port.reset(new LoopbackPort(true));
    ways[2].name = "dropping";
    ways[2].dropping.reset(new DroppingPort());
    ways[3].name = "gone, then refused";
    ways[3].port.reset(new LoopbackPort(true));
    ways[4].name = "gone, then dropping";
    ways[4].dropping.reset(new DroppingPort());
    // Room in its queue for the client's first connection, which it takes.
    const int filler = accept(ways[4].dropping->GetSocket(), nullptr, nullptr);
    ASSERT_GE(filler, 0);
    m_peers.push_back(filler);
    for (Way& way : ways)
    {
        const uint16_t port = way.port ? way.port->GetPort() : way.dropping->GetPort();
        ASSERT_NE(port, 0) << way.name;
        way.device.reset(new LoopbackDevice(m_kernel, 0, "Frame"));
        way.device->network->SetSocketTimeout(timeout);
        way.start = std::chrono::steady_clock::now();
        way.device->manager->SetHost(String("127.0.0.1"), port);
    }
    auto served = [](int listening) {
        pollfd entry = {listening, POLLIN, 0};
        return poll(&entry, 1, 0) == 1 ? accept(listening, nullptr, nullptr) : -1;
    };
    for (int i = 0; i < kPatienceSteps; ++i)
    {
        bool running = false;
        for (size_t w = 0; w < ways.size(); ++w)
        {
            Way& way = ways[w];
            if (way.seconds >= 0)
                continue;
            if (!way.device->manager->IsRunning())
            {
                KVBINRequest* channel = way.device->manager->GetMessageChannel();
                way.missed = channel ? static_cast<int>(channel->GetMissedPings()) : -1;
                way.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - way.start).count();
                continue;
            }
            running = true;
            if (KVBINRequest* channel = way.device->manager->GetMessageChannel())
            {
                const char count = static_cast<char>('0' + std::min<uint32_t>(channel->GetMissedPings(), 9));
                if (count != way.counts.back())
                    way.counts += count;
                way.sawConnecting = way.sawConnecting || channel->IsConnecting();
            }
            way.device->manager->Update();
            const int connection = way.port && way.port->GetSocket() >= 0 ? served(way.port->GetSocket()) : -1;
            if (connection >= 0)
            {
                ++way.connections;
                m_peers.push_back(connection);
            }
            if (w == 3 && connection >= 0 && !way.gone)
            {
                way.gone = true;
                way.port.reset();
                shutdown(connection, SHUT_RDWR);
            }
            if (w == 4 && !way.gone)
            {
                pollfd entry = {way.dropping->GetSocket(), POLLIN, 0};
                if (poll(&entry, 1, 0) == 1)
                {
                    const int first = accept(way.dropping->GetSocket(), nullptr, nullptr);
                    ASSERT_GE(first, 0);
                    ASSERT_TRUE(way.dropping->Fill());
                    way.gone = true;
                    close(first);
                }
            }
        }
        if (!running)
            break;
        usleep(1000);
    }
    for (Way& way : ways)
    {
        SCOPED_TRACE(way.name);
        EXPECT_EQ(way.missed, 3);
        // The last change may end the thread before it is seen.
        EXPECT_TRUE(way.counts == "0123" || way.counts == "012") << way.counts;
        // Not before three time-outs (a loaded machine only adds to it).
        EXPECT_GE(way.seconds, 3.0 * timeout * 0.99);
    }
    // A connect that waited out its time-out would never be seen under way.
    for (const size_t dropping : {2, 4})
        EXPECT_TRUE(ways[dropping].sawConnecting) << ways[dropping].name;
    EXPECT_EQ(ways[1].connections, 2);
    EXPECT_TRUE(ways[3].gone);
    EXPECT_TRUE(ways[4].gone);
}

// A server scripted frame by frame on a loopback socket, answering the
// client's join. The join was refused yet read as connected once the
// session list came; and an ID the server had given a remote member moved
// the game's local user ID onto that member, the local user keeping its
// own. A move from one session to another (out of the old, into the new) is
// no refusal. The ID the server gives is the local user's, both moving
// together; the member that held it is one the server no longer has.
TEST_F(KVBINSessionsTest, AServersAnswerToAJoinConnectsOnlyWhenConfirmedAndAGivenIDMovesTheLocalUser)
{
    const uint32_t local = m_local->GetID();
    auto reply = [](uint32_t user, uint32_t code, const std::string& payload = "") {
        return FrameBytes('Y', user, code, payload);
    };
    const std::string list = reply(local, KVBINFrame::kCodeHandshake, U32(1) + Name("Default") + U32(2));
    const std::string joined = reply(local, KVBINFrame::kCodeJoinSession) + reply(5, KVBINFrame::kCodeJoinSession);
    const uint32_t none = NetworkInfos::kStatusNone, connected = NetworkInfos::kStatusConnected;
    const struct
    {
        const char* name;
        std::string before; // handled before the join is asked
        std::string frames;
        uint32_t status;
        int member; // remote user 5: 1 stays, 0 gone, -1 not looked at
        uint32_t id; // the local user's, after
    } cases[] = {
        {"refused", "", reply(local, KVBINFrame::kCodeLeave) + list, none, 0, local},
        {"confirmed", "", joined + list, connected, 1, local},
        {"member's ID in the list", "",
         joined + reply(local, KVBINFrame::kCodeHandshake, U32(0) + "U" + U32(5)), connected, 0, 5},
        {"member's ID in a hello", "", joined + reply(local, KVBINFrame::kCodeHello, "\x02U" + U32(local) + U32(5)),
         connected, 0, 5},
        // The old session's members go when the new one takes the user.
        {"moved", joined + list,
         reply(local, KVBINFrame::kCodeLeave) + list + reply(local, KVBINFrame::kCodeJoinSession) + list, connected,
         0, local},
        {"moved, then refused", joined + list,
         reply(local, KVBINFrame::kCodeLeave) + list + reply(local, KVBINFrame::kCodeLeave) + list, none, -1, local},
    };
    NetworkInfos& infos = *m_network->GetNetworkInfos();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int peer = ScriptedServerJoiningSession();
        ASSERT_GE(peer, 0);
        if (!c.before.empty())
        {
            ASSERT_TRUE(Handle(peer, c.before, 78));
            ASSERT_EQ(infos.sessionStatus.load(), connected);
            // Another session asked for, as the session choice does.
            infos.sessionStatus = NetworkInfos::kStatusPending;
        }
        LogCapture::Clear();
        ASSERT_TRUE(Handle(peer, c.frames, 77));

        EXPECT_EQ(infos.sessionStatus.load(), c.status);
        EXPECT_EQ(LogCapture::Contains('W', "The server refused user 0 into the session"), c.status == none);
        EXPECT_EQ(m_game->GetLocalUserID(), c.id);
        EXPECT_EQ(m_game->FindPlayer(c.id), m_local);
        EXPECT_EQ(m_local->GetID(), c.id);
        EXPECT_TRUE(m_local->IsLocal());
        Orrery::EngineCore::GamePlayer* member = c.id == 5 ? nullptr : m_game->FindPlayer(5);
        if (c.member >= 0 && c.id != 5)
        {
            ASSERT_EQ(member != nullptr, c.member == 1);
        }
        if (member)
        {
            EXPECT_FALSE(member->IsLocal());
            EXPECT_EQ(m_manager->GetRouteOf(5), m_manager->GetMessageChannel());
        }
        if (c.id != local)
        {
            EXPECT_EQ(m_manager->GetRouteOf(c.id), m_manager->GetMessageChannel());
        }
        EXPECT_FALSE(LogCapture::Contains('W', "the ID is taken"));
        for (uint32_t remote : {5, 77, 78})
            m_gameManager->RemoveUser(remote);
        ASSERT_TRUE(m_gameManager->ChangeUserID(c.id, local));
    }
}

// The game's side of the protocol: what its messages, scene changes and
// further local users send while a server is connected.
class KVBINGameRoutingTest : public KVBINSessionsTest
{
protected:
    void SetUp() override
    {
        KVBINSessionsTest::SetUp();
        m_manager->Reset(); // fresh client channels, thread not started
        m_channel = m_manager->GetMessageChannel();
        ASSERT_NE(m_channel, nullptr);
        m_channel->SetClientLevel(KVBINFrame::kProtocolLevel);
    }

    void SetConnected(bool connected)
    {
        m_kernel->GetNetworkInfos()->currentServerStatus = connected ? static_cast<uint32_t>(NetworkInfos::kStatusConnected) : 0u;
    }

    // A user event for the model "MainAI" with handler "onX", or a scene
    // broadcast of the same body.
    static std::string EventRecord(uint8_t kind, uint32_t target)
    {
        return Record(kind, target, Name("MainAI") + std::string("\1\x09", 2) + Name("onX"));
    }

    void Post(const std::string& record)
    {
        Orrery::EngineCore::MessageManager* messages = m_game->GetMessageManager();
        Buffer bytes;
        Fill(bytes, record);
        messages->PushMessages(bytes);
        messages->FlushMessages();
    }

    void ChangeScene(Orrery::EngineCore::GamePlayer* user, uint32_t scene)
    {
        user->SetSceneID(scene);
        m_game->GetUserSceneChangedCallback()(user, m_game->GetUserSceneChangedCallbackUserData());
    }

    KVBINRequest* m_channel = nullptr;
};

TEST_F(KVBINGameRoutingTest, EventsForRemoteUsersAndSceneBroadcastsLeaveWhileConnected)
{
    const uint32_t local = m_local->GetID();
    RemoteUser(30, 5);
    KVBINRequest* peer = Accepted();
    m_manager->RegisterMessageRoute(peer, 30);
    const std::string toRemote = EventRecord(Orrery::EngineCore::MessageRecord::kKindUserEvent, 30);
    const std::string toLocal = EventRecord(Orrery::EngineCore::MessageRecord::kKindUserEvent, local);
    const std::string broadcast = EventRecord(KVBINFrame::kRecordKindScene, 5);
    const struct
    {
        bool connected;
        const std::string* record;
        std::string toPeer;
        std::string onChannel;
    } cases[] = {{false, &toRemote, "", ""},
                 {false, &broadcast, "", ""},
                 {true, &toRemote, FrameBytes('M', local, 30, toRemote), ""},
                 {true, &toLocal, "", ""},
                 {true, &broadcast, "", FrameBytes('B', local, 5, broadcast)}};
    int index = 0;
    for (const auto& c : cases)
    {
        SetConnected(c.connected);
        Post(*c.record);
        EXPECT_EQ(TakeSent(peer), c.toPeer) << "case " << index;
        EXPECT_EQ(TakeSent(m_channel), c.onChannel) << "case " << index;
        ++index;
    }
}

TEST_F(KVBINGameRoutingTest, SceneChangesOfLocalUsersAreToldToTheServer)
{
    KVBINRequest* route = Accepted();
    m_manager->RegisterMessageRoute(route, m_local->GetID());
    SetConnected(false);
    ChangeScene(m_local, 7);
    EXPECT_EQ(TakeSent(route), "");

    SetConnected(true);
    ChangeScene(m_local, 7);
    std::vector<Control> sent = Controls(TakeSent(route));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, KVBINFrame::kCodeScene);
    EXPECT_EQ(sent[0].user, m_local->GetID());
    EXPECT_EQ(sent[0].payload, U32(7));
    ChangeScene(m_local, 0);
    sent = Controls(TakeSent(route));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, KVBINFrame::kCodeLeftScene);

    // A remote user's scene is its own device's to tell.
    Orrery::EngineCore::GamePlayer* remote = RemoteUser(30, 0);
    m_manager->RegisterMessageRoute(route, 30);
    ChangeScene(remote, 4);
    EXPECT_EQ(TakeSent(route), "");
}

TEST_F(KVBINGameRoutingTest, FurtherLocalUsersGreetOnceAtTheSecondLevel)
{
    NewUser(50, {});
    RemoteUser(30, 0);
    SetConnected(true);
    m_channel->SetServerLevel(1);
    m_gameManager->Update();
    EXPECT_EQ(TakeSent(m_channel), "");
    EXPECT_FALSE(m_manager->HasMessageRoute(50));

    m_channel->SetServerLevel(KVBINFrame::kProtocolLevel);
    m_gameManager->Update();
    std::vector<Control> sent = Controls(TakeSent(m_channel));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].letter, 'T');
    EXPECT_EQ(sent[0].user, 50u);
    EXPECT_EQ(sent[0].code, KVBINFrame::kCodeAdditionalHello);
    EXPECT_EQ(m_manager->GetRouteOf(50), m_channel);
    EXPECT_FALSE(m_manager->HasMessageRoute(30));
    m_gameManager->Update();
    EXPECT_EQ(TakeSent(m_channel), "");
}

// A client's voice goes to its server on the speaker's own route, after the
// diffusion list it changed; nothing leaves for a user who diffuses to no one.
TEST_F(KVBINGameRoutingTest, ADiffusedVoiceLeavesOnTheSpeakersRouteAfterItsList)
{
    SoundFixture::CaptureFeed microphone;
    Orrery::EngineCore::SNDDevice* sound = m_kernel->GetSNDDevice();
    ASSERT_TRUE(SoundFixture::InitOnNullDriver(sound));
    sound->GetConverterThread().SetAutoStart(false);
    ASSERT_TRUE(sound->EnableCapture(true));
    ASSERT_TRUE(sound->StartDiffusion());
    const uint32_t local = m_local->GetID();
    KVBINRequest* route = Accepted();
    m_manager->RegisterMessageRoute(route, local);
    const std::vector<int16_t> tone = SoundFixture::Tone(2048, 1, sound->GetCaptureRate(), 440.0, 0.5);
    const std::string format = U32(sound->GetCaptureRate() | 1u << 16);

    ASSERT_FALSE(microphone.Diffuse(*sound, tone).empty());
    m_gameManager->Update();
    EXPECT_EQ(TakeSent(route), "");
    EXPECT_EQ(route->GetVoiceSendQueue().GetSize(), 0u);

    m_local->AddUserToDiffusionList(30);
    for (int frame = 0; frame < 2; ++frame)
    {
        const std::string said = microphone.Diffuse(*sound, tone);
        ASSERT_FALSE(said.empty());
        m_gameManager->Update();
        const std::vector<Control> sent = Controls(TakeSent(route));
        ASSERT_EQ(sent.size(), frame == 0 ? 1u : 0u) << "the list is told once";
        if (frame == 0)
        {
            EXPECT_EQ(sent[0].code, KVBINFrame::kCodeDiffusionList);
            EXPECT_EQ(sent[0].payload, U32(0) + U32(1) + U32(30));
        }
        EXPECT_EQ(ToHex(Bytes(route->GetVoiceSendQueue())),
                  ToHex(FrameBytes('N', local, 0, U32(static_cast<uint32_t>(said.size())) + format + said)));
        route->GetVoiceSendQueue().SetSize(0);
        sound->LockCaptureOutput();
        EXPECT_EQ(sound->GetCaptureOutput().GetSize(), 0u) << "taken once";
        sound->UnlockCaptureOutput();
    }
    sound->StopRecording();
}


// A host that announced many users stopped its player's frame: every
// control frame it had sent was handled in one update, and each user's
// arrival walked every user before it (100,000 users: no frame after 5 s).
// An update now handles a bounded share of the frames and each arrival
// costs a bounded walk; a message sent after the announcements waits for
// all of them, since it may be addressed under an ID one of them gives.
TEST_F(KVBINSessionsTest, AHostAnnouncingManyUsersTakesBoundedWorkPerFrame)
{
    ASSERT_NO_FATAL_FAILURE(ChooseDefaultSession(7, 9));
    const int peer = ScriptedServerJoiningSession();
    ASSERT_GE(peer, 0);
    const uint32_t local = m_local->GetID();
    const uint32_t kUsers = 100000, kFirst = 1000;
    std::string frames = FrameBytes('Y', local, KVBINFrame::kCodeJoinSession, "");
    for (uint32_t id = kFirst; id < kFirst + kUsers; ++id)
        frames += FrameBytes('Y', id, KVBINFrame::kCodeJoinSession, "") +
                  FrameBytes('Y', id, KVBINFrame::kCodeScene, U32(3));
    // Then many messages, as a host relaying a busy session sends them.
    const std::string record = Record(17, local, Name("Lobby") + std::string("\1\x09", 2) + Name("onX"));
    const uint32_t kMessages = 3000;
    for (uint32_t i = 0; i < kMessages; ++i)
        frames += FrameBytes('M', kFirst, local, record);
    // The host writes as fast as the player reads; the test's thread updates.
    std::thread host([&] { SendAll(peer, frames); });
    KVBINRequest* channel = m_manager->GetMessageChannel();
    ASSERT_NE(channel, nullptr);
    const uint32_t kPerUpdate = KVBINRequest::kControlFramesPerUpdate;
    uint32_t most = 0, updates = 0, delivered = 0;
    uint64_t mostWork = 0;
    bool deliveredEarly = false;
    const uint32_t last = kFirst + kUsers - 1;
    // Bounded: a run that never takes them all in reaches the bound.
    for (int step = 0; step < 1000000 && delivered < kMessages; ++step)
    {
        const uint64_t work = m_game->GetUserListWork();
        // Nothing flushes the game's queue here: what grew it is what the
        // updates delivered.
        m_manager->Update();
        delivered = m_messages->GetImmediateQueue().GetSize() / static_cast<uint32_t>(record.size());
        ++updates;
        most = std::max(most, channel->GetLastControlFrameCount());
        mostWork = std::max<uint64_t>(mostWork, m_game->GetUserListWork() - work);
        if (delivered && !m_game->FindPlayer(last))
            deliveredEarly = true;
        if (!channel->GetControlQueue().GetSize() && !channel->GetMessageQueue().GetSize())
            usleep(200);
    }
    host.join();
    EXPECT_NE(m_game->FindPlayer(last), nullptr);
    EXPECT_EQ(m_game->GetUserCount(), kUsers + 1);
    EXPECT_FALSE(deliveredEarly);
    EXPECT_LE(most, kPerUpdate);
    EXPECT_EQ(delivered, kMessages);
    // Each of the frame's arrivals walks the local users only.
    EXPECT_LE(mostWork, 4u * kPerUpdate);
    EXPECT_GE(updates, 2 * kUsers / kPerUpdate);
    // Delivered to no one here: each user that goes would look through them.
    m_messages->Reset();
}

// Messages a player's scripts sent to a user of the session before a
// connection was made again reached whoever the host that came back gave
// that ID: every tick queued for C while the host was down reached A. A
// connection made again drops what was queued for the session before (its
// control frames too) and what is addressed until the host answers the
// join, the messages counted and said once.
TEST_F(KVBINSessionsTest, AConnectionMadeAgainDropsWhatWasAddressedUnderTheSessionBefore)
{
    uint16_t port = 0;
    const int server = ListeningSocket(port);
    ASSERT_GE(server, 0);
    ASSERT_NO_FATAL_FAILURE(ChooseDefaultSession(7, 9));
    NetworkInfos& infos = *m_network->GetNetworkInfos();
    infos.currentSessionId = 9;
    infos.sessionStatus = NetworkInfos::kStatusConnected;
    const uint32_t local = m_local->GetID();
    KVBINRequest* channel = m_manager->CreateRequest(-1);
    ASSERT_NE(channel, nullptr);
    channel->SetRole(KVBINRequest::kRoleMessageChannel);
    channel->SetServerLevel(KVBINFrame::kProtocolLevel);
    channel->SetClientLevel(KVBINFrame::kProtocolLevel);
    channel->SetHost(String("127.0.0.1"), port);
    const std::string message = FrameBytes('M', local, 8, Record(17, 8, "tick"));
    auto queue = [&] {
        channel->QueueMessageFrame(static_cast<uint32_t>(message.size()), reinterpret_cast<const uint8_t*>(message.data()));
    };
    auto connect = [&] { return ConnectAccepted(channel, server) >= 0 && channel->IsConnected(); };
    // A first connection sends what was queued before it.
    queue();
    ASSERT_TRUE(connect());
    EXPECT_EQ(Bytes(channel->GetSendQueue()), message);
    EXPECT_FALSE(channel->IsSessionLost());
    const uint64_t before = m_manager->GetDroppedMessageCount();

    // Lost with two ticks and a ping queued; made again.
    channel->Close();
    queue();
    channel->SendControl(KVBINFrame::kCodePing, local, 0, 0);
    channel->SetReconnecting(true);
    ASSERT_TRUE(connect());
    EXPECT_TRUE(channel->IsSessionLost());
    EXPECT_EQ(ToHex(Bytes(channel->GetSendQueue())), "");
    EXPECT_EQ(m_manager->GetDroppedMessageCount() - before, 2u);
    // Until the host answers the join, ticks for the session before go.
    queue();
    EXPECT_EQ(ToHex(Bytes(channel->GetSendQueue())), "");
    EXPECT_EQ(m_manager->GetDroppedMessageCount() - before, 3u);
    LogCapture::Clear();
    Fill(channel->GetControlQueue(), FrameBytes('Y', local, KVBINFrame::kCodeJoinSession, ""));
    channel->ProcessControl();
    EXPECT_FALSE(channel->IsSessionLost());
    EXPECT_TRUE(LogCapture::Contains(
        'W', "KVBIN: 3 messages addressed to users of the session before the connection was made again were dropped"));
    channel->GetSendQueue().SetSize(0);
    queue();
    EXPECT_EQ(Bytes(channel->GetSendQueue()), message);
    Destroy(channel);
}

// A connection that died with a frame half sent left the frame's rest at
// the front of the send queue: connecting again read that rest as a frame,
// stopped at once and kept the whole queue, so the session before's ticks
// reached the new host (which gives their IDs to others), behind the rest
// of the frame as the new stream's first bytes. A new connection starts a
// clean stream: the half-sent frame goes with its connection, and one made
// again drops every frame of the session before, its messages counted.
TEST_F(KVBINSessionsTest, ANewConnectionAfterAFrameHalfSentStartsACleanStream)
{
    uint16_t port = 0;
    const int server = ListeningSocket(port);
    ASSERT_GE(server, 0);
    const uint32_t local = m_local->GetID();
    const std::string message = FrameBytes('M', local, 8, Record(17, 8, std::string(60000, 't')));
    const std::string ping = FrameBytes('T', local, KVBINFrame::kCodePing, "");
    const uint32_t frame = static_cast<uint32_t>(message.size());
    const struct
    {
        const char* name;
        bool again; // made again after a loss, not a first connection
    } cases[] = {{"made again", true}, {"a channel that connects when it sends", false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        KVBINRequest* channel = m_manager->CreateRequest(-1);
        ASSERT_NE(channel, nullptr);
        channel->SetRole(c.again ? KVBINRequest::kRoleMessageChannel : KVBINRequest::kRoleVoiceChannel);
        channel->SetServerLevel(KVBINFrame::kProtocolLevel);
        channel->SetClientLevel(KVBINFrame::kProtocolLevel);
        channel->SetHost(String("127.0.0.1"), port);
        auto connect = [&] { return ConnectAccepted(channel, server); };
        const int first = connect();
        ASSERT_GE(first, 0);
        const int socket = channel->GetSocket();
        ASSERT_EQ(fcntl(socket, F_SETFL, fcntl(socket, F_GETFL) | O_NONBLOCK), 0);
        // Ticks queued and sent until the host, which reads slowly, holds
        // part of one of them.
        uint64_t queued = 0;
        char drained[4096];
        for (int i = 0; i < 1000; ++i)
        {
            const uint64_t sent = queued - channel->GetSendQueue().GetSize();
            if (sent && sent % frame)
                break;
            channel->QueueMessageFrame(frame, reinterpret_cast<const uint8_t*>(message.data()));
            queued += frame;
            channel->SendStep();
            if (i % 8 == 7)
                recv(first, drained, sizeof(drained), MSG_DONTWAIT);
        }
        const uint32_t left = channel->GetSendQueue().GetSize();
        ASSERT_NE((queued - left) % frame, 0u);
        const uint32_t unsent = (left + frame - 1) / frame;
        const uint64_t before = m_manager->GetDroppedMessageCount();

        // Lost with the frame half sent and a ping queued; connected anew.
        channel->Close();
        channel->SendControl(KVBINFrame::kCodePing, local, 0, 0);
        channel->SetReconnecting(c.again);
        const int second = connect();
        ASSERT_GE(second, 0);
        std::string expected;
        if (!c.again)
        {
            for (uint32_t n = 0; n + 1 < unsent; ++n)
                expected += message;
            expected += ping;
        }
        EXPECT_EQ(channel->GetSendQueue().GetSize(), expected.size());
        EXPECT_TRUE(Bytes(channel->GetSendQueue()) == expected);
        EXPECT_EQ(m_manager->GetDroppedMessageCount() - before, c.again ? unsent : 1u);
        // The new stream begins with a whole frame.
        ASSERT_EQ(fcntl(channel->GetSocket(), F_SETFL, fcntl(channel->GetSocket(), F_GETFL) | O_NONBLOCK), 0);
        std::string heard;
        for (int i = 0; i < kPatienceSteps && heard.size() < expected.size(); ++i)
        {
            channel->SendStep();
            const ssize_t got = recv(second, drained, sizeof(drained), MSG_DONTWAIT);
            if (got > 0)
                heard.append(drained, static_cast<size_t>(got));
            else
                usleep(1000);
        }
        EXPECT_TRUE(heard == expected) << ToHex(heard.substr(0, 32));
        Destroy(channel);
    }
}

// The user IDs of the leave controls among the frames, in order.
std::vector<uint32_t> LeavesIn(const std::string& frames)
{
    std::vector<uint32_t> leaves;
    for (const Control& control : Controls(frames))
    {
        if (control.code == KVBINFrame::kCodeLeave)
            leaves.push_back(control.user);
    }
    return leaves;
}

// A host's session kept its members in a list that each leave walked, and
// each notice of it copied and walked again: a client carrying thousands
// of users that went cost time growing with their square, and a connection
// carrying several members heard every leave once per member. Whichever
// way they go, a leave now costs a look at each connection and a step, and
// each other connection hears each leave once, in order.
TEST_F(KVBINSessionsTest, ManyMembersLeavingAHostCostBoundedWorkEachAndEachLeaveIsToldOnce)
{
    m_manager->SetServerMode(true);
    const String session("Default");
    const uint32_t local = m_local->GetID();
    const uint32_t kMany = 3000, kFirst = 100;
    enum Way { kConnectionLost, kALeaveFrameEach };
    for (Way way : {kConnectionLost, kALeaveFrameEach})
    {
        SCOPED_TRACE(way == kConnectionLost ? "connection lost" : "a leave frame each");
        KVBINRequest* leaving = Accepted();
        KVBINRequest* watcher = Accepted();
        KVBINRequest* other = Accepted();
        GreetFirstLevel(leaving, kFirst, m_gameManager->GetGameID());
        auto join = [&](KVBINRequest* route, uint32_t id) {
            m_gameManager->AddRemoteUser(id, 0);
            m_manager->RegisterMessageRoute(route, id);
            return m_manager->AddUserToSession(session, id) == 1;
        };
        // This device's own user on its loopback channel, and a watcher
        // carrying two members, one joined amid the leaving ones.
        m_manager->RegisterMessageRoute(m_manager->GetMessageChannel(), local);
        ASSERT_EQ(m_manager->AddUserToSession(session, local), 1);
        ASSERT_TRUE(join(watcher, 20));
        for (uint32_t id = kFirst; id < kFirst + kMany; ++id)
        {
            ASSERT_TRUE(join(leaving, id));
            if (id == kFirst + kMany / 2)
            {
                ASSERT_TRUE(join(other, 22));
            }
        }
        ASSERT_TRUE(join(watcher, 21));
        ASSERT_TRUE(m_manager->CheckSessionInvariants());
        m_messages->PushMessageArgumentString("onX");
        m_messages->SendAIMessage(m_game->FindPlayer(kFirst), "Lobby",
                                  Orrery::EngineCore::MessageRecord::kKindUserEvent);
        const uint64_t work = m_manager->GetSessionWork();
        const uint64_t walks = m_messages->GetReaddressWalkCount();
        std::vector<uint32_t> told;
        if (way == kConnectionLost)
        {
            leaving->SetDead(true);
            m_manager->Update();
            EXPECT_EQ(m_messages->GetReaddressWalkCount(), walks + 1);
            for (uint32_t id = kFirst + kMany; id-- > kFirst;)
                told.push_back(id);
        }
        else
        {
            std::string frames;
            for (uint32_t id = kFirst; id < kFirst + kMany; ++id)
            {
                frames += FrameBytes('S', id, KVBINFrame::kCodeLeave, "");
                told.push_back(id);
            }
            Fill(leaving->GetControlQueue(), frames);
            for (int i = 0; i < 1000 && leaving->GetControlQueue().GetSize(); ++i)
                leaving->ProcessControl();
            EXPECT_LE(m_messages->GetReaddressWalkCount() - walks, kMany);
        }
        // Four connections looked at per leave and a step or two each,
        // where a walk of the members would be millions.
        EXPECT_LE(m_manager->GetSessionWork() - work, 6u * kMany);
        EXPECT_EQ(LeavesIn(TakeSent(watcher)), told);
        EXPECT_EQ(LeavesIn(TakeSent(other)), told);
        KVBINConnectionManager::UserList members;
        ASSERT_EQ(m_manager->GetSessionMembers(session, members), 1);
        EXPECT_EQ(std::vector<uint32_t>(members.GetItems(), members.GetItems() + members.GetCount()),
                  (std::vector<uint32_t>{local, 20, 22, 21}));
        EXPECT_TRUE(m_manager->CheckSessionInvariants());
        EXPECT_EQ(m_game->GetUserCount(), 4u);
        EXPECT_EQ(m_game->FindPlayer(kFirst), nullptr);

        if (way != kConnectionLost)
            Destroy(leaving);
        Destroy(watcher);
        Destroy(other);
        m_manager->RemoveUserFromSession(session, local);
        EXPECT_EQ(m_manager->GetSessionCount(), 0u);
        EXPECT_EQ(m_game->GetUserCount(), 1u);
        m_messages->Reset();
    }
}

// A player removing the users of a host: each way they go costs at most
// one walk of the message queues per user (one for them all where they go
// together, whatever their number), and the scripts hear each departure
// once, in ID order.
TEST_F(KVBINSessionsTest, TheUsersOfAHostLeaveAPlayerInBoundedWorkWhicheverWayTheyGo)
{
    using GameFixture::kTraceArguments;
    Orrery::EngineCore::AIModel* model =
        NewModel("Lobby", {{"onUserEnterSession", 0}, {"onUserLeaveSession", 0}}, {}, nullptr, kTraceArguments);
    ASSERT_TRUE(m_local->GetAIController()->AddAIInstance(model));
    NetworkInfos& infos = *m_network->GetNetworkInfos();
    const uint32_t local = m_local->GetID();
    const uint32_t kMany = 3000, kFirst = 100, kOne = kFirst + 7;
    auto events = [&] {
        m_game->SendUserEnterSessionEvents();
        m_game->SendUserLeaveSessionEvents();
        m_messages->FlushMessages();
        return Trace();
    };
    const struct
    {
        const char* way;
        // Walks of the queues it may take; 0: one per user.
        uint64_t walks;
        bool all;
        std::function<void(KVBINRequest*)> leave;
    } ways[] = {
        {"connection lost", 1, true,
         [&](KVBINRequest* channel) {
             channel->SetDead(true);
             m_manager->Update();
         }},
        {"the host quit: a leave each", 0, true,
         [&](KVBINRequest* channel) {
             std::string frames;
             for (uint32_t id = kFirst; id < kFirst + kMany; ++id)
                 frames += FrameBytes('Y', id, KVBINFrame::kCodeLeave, "");
             Fill(channel->GetControlQueue(), frames);
             for (int i = 0; i < 1000 && channel->GetControlQueue().GetSize(); ++i)
                 channel->ProcessControl();
         }},
        {"the host came back", 1, true,
         [&](KVBINRequest* channel) {
             infos.sessionStatus = NetworkInfos::kStatusPending;
             Receive(channel, FrameBytes('Y', local, KVBINFrame::kCodeJoinSession, ""));
         }},
        {"one removed", 1, false,
         [&](KVBINRequest* channel) { Receive(channel, FrameBytes('Y', kOne, KVBINFrame::kCodeLeave, "")); }},
    };
    for (const auto& w : ways)
    {
        SCOPED_TRACE(w.way);
        KVBINRequest* channel = Accepted();
        channel->SetClientSide(true);
        for (uint32_t id = kFirst; id < kFirst + kMany; ++id)
        {
            m_gameManager->AddRemoteUser(id, 3);
            m_manager->RegisterMessageRoute(channel, id);
        }
        infos.sessionStatus = NetworkInfos::kStatusConnected;
        events();
        m_messages->PushMessageArgumentString("onX");
        m_messages->SendAIMessage(m_game->FindPlayer(kFirst), "Lobby",
                                  Orrery::EngineCore::MessageRecord::kKindUserEvent);
        const uint64_t walks = m_messages->GetReaddressWalkCount();
        const uint64_t listWork = m_game->GetUserListWork();
        w.leave(channel);
        EXPECT_LE(m_messages->GetReaddressWalkCount() - walks, w.walks ? w.walks : kMany);
        // The local users' lists never walk the distant ones.
        EXPECT_LE(m_game->GetUserListWork() - listWork, 4u);
        std::string heard;
        for (uint32_t id = kFirst; id < kFirst + kMany; ++id)
        {
            if (w.all || id == kOne)
                heard += "onUserLeaveSession;[" + std::to_string(id) + "]";
        }
        EXPECT_EQ(events(), heard);
        EXPECT_EQ(m_game->GetUserCount(), w.all ? 1u : kMany);
        EXPECT_EQ(infos.sessionStatus.load(), NetworkInfos::kStatusConnected);
        if (std::string(w.way) != "connection lost")
            Destroy(channel);
        events();
        EXPECT_EQ(m_game->GetUserCount(), 1u);
        m_messages->Reset();
    }
}

} // namespace
