// A host that floods a player: what the player's connection holds unread
// stays under its bound while every message still arrives, in order, and
// control frames amid the flood are handled in their place.
#include "KVBINFixture.h"
#include "LogCapture.h"

#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>

using namespace KVBINFixture;

namespace {

std::string ModelName(const char* name) { return U32(static_cast<uint32_t>(strlen(name) + 1)) + name + std::string(1, '\0'); }

// A user message whose handler name carries its number, at a fixed place.
std::string Numbered(uint32_t target, uint32_t number)
{
    char handler[16];
    snprintf(handler, sizeof(handler), "n%08u", number);
    return Record(17, target, ModelName("Lobby") + std::string("\1\x09", 2) + ModelName(handler));
}

// The same, padded to about size bytes.
std::string Padded(uint32_t target, uint32_t number, size_t size)
{
    char handler[16];
    snprintf(handler, sizeof(handler), "n%08u", number);
    const std::string name = std::string(size > 40 ? size - 40 : 0, 'p') + handler;
    return Record(17, target, ModelName("Lobby") + std::string("\1\x09", 2) + ModelName(name.c_str()));
}

uint32_t NumberOf(const uint8_t* record, uint32_t size)
{
    // The handler's text ends with the record, before its terminator.
    const std::string text(reinterpret_cast<const char*>(record) + size - 9, 8);
    return static_cast<uint32_t>(strtoul(text.c_str(), nullptr, 10));
}

class KVBINBacklogTest : public KVBINFixture::Test
{
protected:
    // The player connects to a socket of the test's: the accepted end, or -1.
    int Host()
    {
        uint16_t port = 0;
        const int listening = ListenOnLoopback(port);
        if (listening < 0)
            return -1;
        m_peers.push_back(listening);
        m_manager->SetHost(String("127.0.0.1"), port);
        const int connection = WaitReadable(listening) ? accept(listening, nullptr, nullptr) : -1;
        if (connection >= 0)
            m_peers.push_back(connection);
        return connection;
    }

    // A connection the host accepted; its peer end, non-blocking, in peer.
    KVBINRequest* Accepted(int& peer)
    {
        KVBINRequest* request = PairedRequest(peer);
        request->SetClientSide(false);
        m_peers.push_back(peer);
        fcntl(peer, F_SETFL, fcntl(peer, F_GETFL) | O_NONBLOCK);
        return request;
    }

};

// The frames in bytes from at on, whole ones only; at moves past them.
std::vector<std::string> TakeFrames(const std::string& bytes, size_t& at)
{
    std::vector<std::string> frames;
    while (bytes.size() - at >= KVBINFrame::kHeaderSize)
    {
        const uint32_t length = KVBINFrame::ReadU32(reinterpret_cast<const uint8_t*>(bytes.data() + at) +
                                                    KVBINFrame::kOffsetLength);
        if (bytes.size() - at - KVBINFrame::kHeaderSize < length)
            break;
        frames.push_back(bytes.substr(at, KVBINFrame::kHeaderSize + length));
        at += KVBINFrame::kHeaderSize + length;
    }
    return frames;
}

// Everything the socket has now, appended.
void ReadAll(int socket, std::string& into)
{
    char bytes[65536];
    for (ssize_t got; (got = recv(socket, bytes, sizeof(bytes), MSG_DONTWAIT)) > 0;)
        into.append(bytes, static_cast<size_t>(got));
}

// The drain skipped while messages waited, but the network thread read the
// socket without limit: a host sending 1,024 messages an update grew what
// the player held from 1,024 to 33,280 in 60 updates, and its pings and
// other control frames waited for the flood to end.
TEST_F(KVBINBacklogTest, AFloodingHostIsReadNoFasterThanThePlayerTakesItsMessages)
{
    const int peer = Host();
    ASSERT_GE(peer, 0);
    const uint32_t local = m_local->GetID();
    const uint32_t kPerUpdate = 1024, kUpdates = 60, kTotal = kPerUpdate * kUpdates;
    // A user announced amid the flood, after message kMarkerAt - 1.
    const uint32_t kMarker = 4321, kMarkerAt = kTotal / 2 + 17, kHost = 1000;
    std::string frames;
    uint32_t pings = 0;
    for (uint32_t i = 0; i < kTotal; ++i)
    {
        if (i % kPerUpdate == 0)
        {
            frames += FrameBytes('Y', local, KVBINFrame::kCodePing, "");
            ++pings;
        }
        if (i == kMarkerAt)
            frames += FrameBytes('Y', kMarker, KVBINFrame::kCodeScene, U32(3));
        frames += FrameBytes('M', kHost, local, Numbered(local, i));
    }
    // The host writes as fast as the player reads, and reads its answers.
    std::atomic<bool> done{false};
    std::atomic<uint32_t> pongs{0};
    std::thread writer([&] { SendAll(peer, frames); });
    std::thread reader([&] {
        std::string answers;
        char bytes[4096];
        while (!done)
        {
            pollfd entry = {peer, POLLIN, 0};
            if (poll(&entry, 1, 50) != 1)
                continue;
            const ssize_t got = recv(peer, bytes, sizeof(bytes), 0);
            if (got <= 0)
                break;
            answers.append(bytes, static_cast<size_t>(got));
            size_t at = 0;
            while (answers.size() - at >= KVBINFrame::kHeaderSize)
            {
                const uint8_t* frame = reinterpret_cast<const uint8_t*>(answers.data() + at);
                const uint32_t length = KVBINFrame::ReadU32(frame + KVBINFrame::kOffsetLength);
                if (answers.size() - at - KVBINFrame::kHeaderSize < length)
                    break;
                if (KVBINFrame::ReadU32(frame + KVBINFrame::kOffsetSecondID) == KVBINFrame::kCodePong)
                    ++pongs;
                at += KVBINFrame::kHeaderSize + length;
            }
            answers.erase(0, at);
        }
    });
    KVBINRequest* channel = m_manager->GetMessageChannel();
    ASSERT_NE(channel, nullptr);
    uint32_t delivered = 0, outOfOrder = 0, mostHeld = 0, mostHeldBytes = 0, mostQueued = 0;
    int64_t deliveredBeforeMarker = -1;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    // Bounded by the clock only for a run that never ends.
    while ((delivered < kTotal || pongs < pings) && std::chrono::steady_clock::now() < limit)
    {
        const uint32_t before = delivered;
        m_manager->Update();
        if (deliveredBeforeMarker < 0 && m_game->FindPlayer(kMarker))
            deliveredBeforeMarker = before;
        CommandBuffer& immediate = m_messages->GetImmediateQueue();
        for (uint32_t at = 0; immediate.GetSize() - at >= 2;)
        {
            const uint32_t size = 2u + KVBINFrame::ReadU16(immediate.GetData() + at);
            if (NumberOf(immediate.GetData() + at, size) != delivered)
                ++outOfOrder;
            ++delivered;
            at += size;
        }
        m_messages->Reset();
        mostHeld = std::max(mostHeld, channel->GetUnreadMessages());
        mostHeldBytes = std::max(mostHeldBytes, channel->GetUnreadBytes());
        // What the game has not taken yet: from the read position on.
        const CommandBuffer& queued = channel->GetMessageQueue();
        const uint32_t from = queued.GetReadPosition();
        mostQueued = std::max(mostQueued, KVBINRequest::CountRecords(queued.GetData() + from, queued.GetSize() - from));
        if (delivered == before)
            usleep(200);
    }
    done = true;
    writer.join();
    reader.join();
    EXPECT_EQ(delivered, kTotal);
    EXPECT_EQ(outOfOrder, 0u);
    EXPECT_EQ(pongs.load(), pings);
    EXPECT_LE(mostHeld, static_cast<uint32_t>(KVBINRequest::kUnreadMessages));
    EXPECT_LE(mostQueued, static_cast<uint32_t>(KVBINRequest::kUnreadMessages));
    EXPECT_LE(mostHeldBytes, static_cast<uint32_t>(KVBINRequest::kUnreadBytes));
    // The announcement came in its place, before any message after it; it
    // is seen once per update, so the count is read where that update began.
    ASSERT_GE(deliveredBeforeMarker, 0);
    EXPECT_LE(deliveredBeforeMarker, static_cast<int64_t>(kMarkerAt));
    EXPECT_GE(deliveredBeforeMarker, static_cast<int64_t>(kMarkerAt) - KVBINRequest::kUnreadMessages);
}

// A read that held a user's messages and then its leave put the two in
// different queues, and the leave was handled first: the script heard the
// user leave, then messages from it. A control frame read after messages now
// waits until the game has taken them.
TEST_F(KVBINBacklogTest, AUsersLeaveIsHeardAfterTheMessagesItSentBeforeIt)
{
    using GameFixture::kTraceArguments;
    Orrery::EngineCore::AIModel* model = NewModel(
        "Lobby", {{"onUserEnterSession", 0}, {"onUserLeaveSession", 0}, {"onTick", 0}}, {}, nullptr, kTraceArguments);
    ASSERT_TRUE(m_local->GetAIController()->AddAIInstance(model));
    const uint32_t local = m_local->GetID(), kUser = 61;
    m_messages->PushMessageArgumentString("onTick");
    m_messages->PushMessageArgumentNumber(static_cast<float>(kUser));
    ASSERT_EQ(m_messages->SendAIMessage(m_local, "Lobby", Orrery::EngineCore::MessageRecord::kKindUserEvent), 1);
    const std::string tick = Bytes(m_messages->GetImmediateQueue());
    m_messages->Reset();
    const int peer = Host();
    ASSERT_GE(peer, 0);
    std::string frames = FrameBytes('Y', kUser, KVBINFrame::kCodeJoinSession, "") +
                         FrameBytes('Y', kUser, KVBINFrame::kCodeScene, U32(3));
    for (int i = 0; i < 3; ++i)
        frames += FrameBytes('M', kUser, local, tick);
    frames += FrameBytes('Y', kUser, KVBINFrame::kCodeLeave, "");
    ASSERT_EQ(send(peer, frames.data(), frames.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frames.size()));
    const std::string expected =
        "onUserEnterSession;[61]onTick;[61]onTick;[61]onTick;[61]onUserLeaveSession;[61]";
    std::string heard;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (heard.size() < expected.size() && std::chrono::steady_clock::now() < limit)
    {
        m_manager->Update();
        m_game->SendUserEnterSessionEvents();
        m_game->SendUserLeaveSessionEvents();
        m_messages->FlushMessages();
        heard += Trace();
        usleep(1000);
    }
    EXPECT_EQ(heard, expected);
}

// A host held the sender back once a receiver's send queue held 256 KiB, so
// one slow player slowed everyone who sent to it. Now the host queues toward
// the slow player within its bound and never holds the sender; control
// frames still reach it, and once it reads everything arrives in order.
// Driven pass by pass, judged by counts.
TEST_F(KVBINBacklogTest, AHostQueuesToAPlayerThatDoesNotReadWithinItsBoundWithoutHoldingTheSender)
{
    m_manager->SetServerMode(true);
    const uint32_t game = m_gameManager->GetGameID();
    const uint32_t kSender = 20, kSlow = 21, kLate = 22, kTotal = 20000;
    int senderPeer = -1, slowPeer = -1, latePeer = -1;
    KVBINRequest* sender = Accepted(senderPeer);
    KVBINRequest* slow = Accepted(slowPeer);
    const std::string join = U32(game) + ModelName("Default");
    for (const auto& member : {std::make_pair(sender, kSender), std::make_pair(slow, kSlow)})
    {
        GreetFirstLevel(member.first, member.second, game);
        Fill(member.first->GetControlQueue(), FrameBytes('S', member.second, KVBINFrame::kCodeJoinSession, join));
        member.first->ProcessControl();
    }
    ASSERT_EQ(m_manager->GetSessionMemberCount(String("Default")), 2u);
    // Messages to the slow player and broadcasts to the session, numbered.
    std::string flood;
    for (uint32_t i = 0; i < kTotal; ++i)
        flood += i % 3 ? FrameBytes('M', kSender, kSlow, Numbered(kSlow, i))
                       : FrameBytes('C', 0, 0, Numbered(kSlow, i));
    size_t written = 0;
    std::string lateReceived;
    auto pass = [&] {
        // The late member reads all it gets.
        if (latePeer >= 0)
            ReadAll(latePeer, lateReceived);
        lateReceived.clear();
        if (written < flood.size())
        {
            const ssize_t sent = send(senderPeer, flood.data() + written, flood.size() - written, MSG_NOSIGNAL);
            if (sent > 0)
                written += static_cast<size_t>(sent);
        }
        m_manager->ServeRequestsOnce();
        m_manager->Update();
    };
    uint32_t mostQueued = 0;
    bool held = false;
    for (int i = 0; i < 2000; ++i)
    {
        pass();
        held = held || sender->IsReadHeldBack();
        Orrery::EngineCore::MutexLock lock(slow->GetSendMutex());
        mostQueued = std::max(mostQueued, slow->GetSendQueue().GetSize());
    }
    // The whole flood went through the host, most of it waiting for the slow
    // player, which is kept while that stays under the bound.
    ASSERT_LT(flood.size(), static_cast<size_t>(KVBINRequest::kSendQueueBytes));
    EXPECT_GE(mostQueued, static_cast<uint32_t>(flood.size() / 2));
    EXPECT_EQ(written, flood.size());
    EXPECT_FALSE(held);
    EXPECT_FALSE(slow->IsDead());

    // A member joining meanwhile takes the broadcasts too; the slow player's
    // own ping is still answered.
    KVBINRequest* late = Accepted(latePeer);
    GreetFirstLevel(late, kLate, game);
    Fill(late->GetControlQueue(), FrameBytes('S', kLate, KVBINFrame::kCodeJoinSession, join));
    late->ProcessControl();
    const std::string ping = FrameBytes('S', kSlow, KVBINFrame::kCodePing, "");
    ASSERT_EQ(send(slowPeer, ping.data(), ping.size(), MSG_NOSIGNAL), static_cast<ssize_t>(ping.size()));
    for (int i = 0; i < 50; ++i)
        pass();

    // Once it reads, everything arrives, in order, and the pong with it.
    std::string received;
    size_t at = 0;
    uint32_t next = 0, outOfOrder = 0, pongs = 0;
    for (int i = 0; i < 200000 && next < kTotal; ++i)
    {
        pass();
        ReadAll(slowPeer, received);
        for (const std::string& frame : TakeFrames(received, at))
        {
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(frame.data());
            if (KVBINFrame::IsControlLetter(frame[KVBINFrame::kOffsetLetter]))
            {
                const uint32_t code = KVBINFrame::ReadU32(bytes + KVBINFrame::kOffsetSecondID);
                pongs += code == KVBINFrame::kCodePong;
                continue;
            }
            const uint32_t size = static_cast<uint32_t>(frame.size()) - KVBINFrame::kHeaderSize;
            outOfOrder += NumberOf(bytes + KVBINFrame::kHeaderSize, size) != next;
            ++next;
        }
    }
    EXPECT_EQ(written, flood.size());
    EXPECT_EQ(next, kTotal);
    EXPECT_EQ(outOfOrder, 0u);
    EXPECT_EQ(pongs, 1u);
}

// A host holding back a player said nothing to it meanwhile: the player's
// pings waited unread behind its own frames, so it missed its time-outs and
// left a live host (its first miss connects again). The host holds the player
// back because its own game has not taken the player's events yet (it takes
// none while held here; the relay to a slow receiver no longer holds anyone
// back). Both run pass by pass, with a time-out of a second. A host whose
// game froze (its network thread still serving) shows nothing and is still
// given up on.
TEST_F(KVBINBacklogTest, APlayerTheHostHoldsBackKeepsTheHostWhileItsGameRunsAndLeavesItOnceFrozen)
{
    const uint32_t kSender = 20, kTotal = 20000, kTimeOut = 1;
    const struct
    {
        const char* name;
        bool hostRuns;
    } cases[] = {{"the host's game runs", true}, {"the host's game froze", false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        LoopbackDevice host(m_kernel, 1, "Host");
        const uint32_t hostUser = host.game->GetLocalUserID();
        ASSERT_NE(host.game->FindPlayer(hostUser), nullptr);
        LoopbackDevice player(m_kernel, kSender, "Frame");
        host.network->SetSocketTimeout(kTimeOut);
        player.network->SetSocketTimeout(kTimeOut);
        host.manager->SetServerMode(true);

        // The player connects to a socket of the test's, handed to the host.
        uint16_t port = 0;
        const int listening = ListenOnLoopback(port, 4);
        ASSERT_GE(listening, 0);
        m_peers.push_back(listening);
        ASSERT_TRUE(player.manager->Reset());
        KVBINRequest* channel = player.manager->GetMessageChannel();
        ASSERT_NE(channel, nullptr);
        channel->SetHost(String("127.0.0.1"), port);
        int connection = -1;
        for (int i = 0; i < 1000 && (connection < 0 || !channel->IsConnected()); ++i)
        {
            player.manager->ServeRequestsOnce();
            pollfd entry = {listening, POLLIN, 0};
            if (connection < 0 && poll(&entry, 1, 10) == 1)
                connection = accept(listening, nullptr, nullptr);
        }
        ASSERT_GE(connection, 0);
        ASSERT_TRUE(channel->IsConnected());
        // Its greeting is not sent: the host takes it into the session here.
        channel->WritePostedControls();
        {
            Orrery::EngineCore::MutexLock lock(channel->GetSendMutex());
            channel->GetSendQueue().SetSize(0);
        }
        KVBINRequest* sender = host.manager->CreateRequest(connection);
        ASSERT_NE(sender, nullptr);
        sender->SetClientSide(false);
        const std::string join = U32(host.gameManager->GetGameID()) + ModelName("Default");
        GreetFirstLevel(sender, kSender, host.gameManager->GetGameID());
        Fill(sender->GetControlQueue(), FrameBytes('S', kSender, KVBINFrame::kCodeJoinSession, join));
        sender->ProcessControl();
        ASSERT_EQ(host.manager->GetSessionMemberCount(String("Default")), 1u);
        for (uint32_t i = 0; i < kTotal; ++i)
        {
            const std::string frame = FrameBytes('M', kSender, hostUser, Numbered(hostUser, i));
            channel->QueueMessageFrame(static_cast<uint32_t>(frame.size()), reinterpret_cast<const uint8_t*>(frame.data()));
        }

        // One pass of each side. The player's game writes its pings and takes
        // what is said to it; the host's writes what its network thread
        // posted (its signs of life) and, once it takes events, the rest of
        // its update.
        bool hostTakes = false;
        auto step = [&] {
            player.manager->ServeRequestsOnce();
            channel->WritePostedControls();
            channel->DrainIncoming();
            if (channel->GetLivenessQueue().GetSize())
                channel->ProcessLiveness();
            if (hostTakes)
                host.manager->Update();
            else if (c.hostRuns)
                sender->WritePostedControls();
            host.manager->ServeRequestsOnce();
            usleep(500);
        };
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!sender->IsReadHeldBack() && std::chrono::steady_clock::now() < limit)
            step();
        ASSERT_TRUE(sender->IsReadHeldBack());
        // Held for four of the player's time-outs, or until it gives up.
        const auto heldUntil = std::chrono::steady_clock::now() + std::chrono::seconds(4 * kTimeOut);
        bool heldThroughout = true, measured = false;
        while (std::chrono::steady_clock::now() < heldUntil && !channel->IsDead())
        {
            step();
            heldThroughout = heldThroughout && sender->IsReadHeldBack();
            measured = measured || player.manager->GetLastRoundTrip() >= 0.0f;
        }
        // A pong it did not ask for is no round trip.
        EXPECT_FALSE(measured);
        if (!c.hostRuns)
        {
            // A frozen host was given up on before it ended.
            while (!channel->IsDead() && std::chrono::steady_clock::now() < limit)
                step();
            EXPECT_TRUE(channel->IsDead());
            EXPECT_EQ(channel->GetMissedPings(), 3u);
            continue;
        }
        EXPECT_TRUE(heldThroughout);
        EXPECT_EQ(channel->GetMissedPings(), 0u);
        EXPECT_FALSE(channel->IsDead());

        // Once the host's game takes them, every message arrives, in order,
        // on the first connection.
        hostTakes = true;
        uint32_t next = 0, outOfOrder = 0;
        CommandBuffer& immediate = host.game->GetMessageManager()->GetImmediateQueue();
        while (next < kTotal && !channel->IsDead() && std::chrono::steady_clock::now() < limit)
        {
            step();
            for (uint32_t at = 0; immediate.GetSize() - at >= 2;)
            {
                const uint32_t size = 2u + KVBINFrame::ReadU16(immediate.GetData() + at);
                outOfOrder += NumberOf(immediate.GetData() + at, size) != next++;
                at += size;
            }
            host.game->GetMessageManager()->Reset();
        }
        EXPECT_EQ(next, kTotal);
        EXPECT_EQ(outOfOrder, 0u);
        EXPECT_FALSE(channel->IsDead());
        pollfd entry = {listening, POLLIN, 0};
        EXPECT_EQ(poll(&entry, 1, 0), 0);
    }
}

// A connection whose room ran out on the last whole frame it had was left
// polled for reading while it read nothing: the network thread spun on the
// readable socket until the game took messages.
TEST_F(KVBINBacklogTest, AConnectionWithNoRoomLeftIsHeldBackWhateverItsBufferHolds)
{
    int peer = -1;
    KVBINRequest* request = PairedRequest(peer);
    m_peers.push_back(peer);
    const uint32_t local = m_local->GetID();
    std::string bound, more;
    for (uint32_t i = 0; i < KVBINRequest::kUnreadMessages; ++i)
        bound += FrameBytes('M', 1000, local, Numbered(local, i));
    for (uint32_t i = 0; i < 8; ++i)
        more += FrameBytes('M', 1000, local, Numbered(local, KVBINRequest::kUnreadMessages + i));
    std::thread writer([&] { SendAll(peer, bound); });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (request->GetUnreadMessages() < KVBINRequest::kUnreadMessages && std::chrono::steady_clock::now() < limit)
    {
        if (WaitReadable(request->GetSocket()))
            request->ReceiveStep();
    }
    writer.join();
    ASSERT_EQ(request->GetUnreadMessages(), static_cast<uint32_t>(KVBINRequest::kUnreadMessages));
    // The frames after the bound wait in the socket, which must not be
    // asked for reading.
    ASSERT_EQ(send(peer, more.data(), more.size(), MSG_NOSIGNAL), static_cast<ssize_t>(more.size()));
    ASSERT_TRUE(WaitReadable(request->GetSocket()));
    EXPECT_EQ(request->ReceiveStep(), 1);
    EXPECT_EQ(request->GetUnreadMessages(), static_cast<uint32_t>(KVBINRequest::kUnreadMessages));
    EXPECT_TRUE(request->IsReadHeldBack());
    Destroy(request);
}

// A host that closed its connection while the player's bound held its last
// messages unread: the player's next frame to it (its greeting, a pong) was
// answered with a reset, which broke the stream at once, and everything
// still in the socket was lost, unsaid; a host that reset it lost them the
// same way. The player's game here takes nothing until the host is gone,
// then a step every few passes. What reached the player now reaches the
// game, in order, before the end is acted on (the host's leave after its
// last message; the connection closed only then, never judged silent); a
// frame the reset cut is counted and said.
TEST_F(KVBINBacklogTest, WhatAHostSentBeforeItWentReachesTheGameBeforeTheEnd)
{
    LogCapture::Install();
    m_manager->RefreshUserViews();
    m_network->SetSocketTimeout(1);
    const uint32_t kHost = 1000, kStepEvery = 40;
    const int kHeldInSocket = 4096;
    const struct
    {
        const char* name;
        bool reset;
    } cases[] = {{"closed", false}, {"reset", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Driven by hand: the thread never runs.
        KVBINRequest* channel = m_manager->CreateRequest(-1);
        ASSERT_NE(channel, nullptr);
        channel->SetRole(KVBINRequest::kRoleMessageChannel);
        uint16_t port = 0;
        const int listening = ListenOnLoopback(port);
        ASSERT_GE(listening, 0);
        m_peers.push_back(listening);
        channel->SetHost(String("127.0.0.1"), port);
        int peer = -1;
        for (int i = 0; i < 10000 && (peer < 0 || !channel->IsConnected()); ++i)
        {
            m_manager->ServeRequestsOnce();
            pollfd entry = {listening, POLLIN, 0};
            if (peer < 0 && poll(&entry, 1, 1) == 1)
                peer = accept(listening, nullptr, nullptr);
        }
        ASSERT_GE(peer, 0);
        ASSERT_TRUE(channel->IsConnected());

        // The host writes until the player's bound holds the socket unread
        // with frames waiting in it, then its last frame, and goes once every
        // byte reached the player's socket.
        const uint32_t local = m_local->GetID();
        std::string pending =
            FrameBytes('Y', kHost, KVBINFrame::kCodeJoinSession, "") + FrameBytes('Y', kHost, KVBINFrame::kCodeScene, U32(3));
        uint32_t total = 0;
        bool ended = false;
        auto inSocket = [&] {
            int waiting = 0;
            return ioctl(channel->GetSocket(), FIONREAD, &waiting) == 0 ? waiting : 0;
        };
        auto unsent = [&] {
            int queued = 0;
            return ioctl(peer, SIOCOUTQ, &queued) != 0 || queued > 0;
        };
        for (int i = 0; i < 60000 && (!ended || !pending.empty() || unsent()); ++i)
        {
            if (pending.empty() && !ended)
            {
                if (!channel->IsReadHeldBack() || inSocket() < kHeldInSocket)
                    pending = FrameBytes('M', kHost, local, Numbered(local, total++));
                else
                {
                    // Closed: the host's user leaves last. Reset: in the
                    // middle of a frame.
                    const std::string cut = FrameBytes('M', kHost, local, Numbered(local, total));
                    pending = c.reset ? cut.substr(0, cut.size() / 2) : FrameBytes('Y', kHost, KVBINFrame::kCodeLeave, "");
                    ended = true;
                }
            }
            const ssize_t sent = pending.empty() ? 0 : send(peer, pending.data(), pending.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (sent > 0)
                pending.erase(0, static_cast<size_t>(sent));
            else
                usleep(100);
            if (i % 16 == 0 || sent <= 0)
                m_manager->ServeRequestsOnce();
        }
        ASSERT_TRUE(ended && pending.empty());
        ASSERT_FALSE(unsent());
        ASSERT_TRUE(channel->IsReadHeldBack());
        ASSERT_GE(inSocket(), kHeldInSocket);
        ASSERT_GT(total, static_cast<uint32_t>(KVBINRequest::kUnreadMessages));
        if (c.reset)
        {
            const linger abort = {1, 0};
            setsockopt(peer, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
        }
        close(peer);
        const uint64_t undelivered = m_manager->GetUndeliveredMessageCount();
        LogCapture::Clear();

        // A connection given up on is destroyed by the update.
        auto listed = [&] {
            const KVBINConnectionManager::RequestList& requests = m_manager->GetRequests();
            return std::find(requests.GetItems(), requests.GetItems() + requests.GetCount(), channel) !=
                   requests.GetItems() + requests.GetCount();
        };
        uint32_t delivered = 0, outOfOrder = 0, pass = 0;
        bool joined = false, leftEarly = false, endedEarly = false;
        for (; pass < 200000 && listed() && (delivered < total || channel->IsConnected()); ++pass)
        {
            m_manager->ServeRequestsOnce();
            endedEarly = endedEarly || (delivered < total && !channel->IsConnected());
            if (pass % kStepEvery == 0)
            {
                m_manager->Update();
                CommandBuffer& immediate = m_messages->GetImmediateQueue();
                for (uint32_t at = 0; immediate.GetSize() - at >= 2;)
                {
                    const uint32_t size = 2u + KVBINFrame::ReadU16(immediate.GetData() + at);
                    outOfOrder += NumberOf(immediate.GetData() + at, size) != delivered;
                    ++delivered;
                    at += size;
                }
                m_messages->Reset();
                const bool present = m_game->FindPlayer(kHost) != nullptr;
                joined = joined || present;
                leftEarly = leftEarly || (joined && !present && delivered < total);
            }
            usleep(200);
        }
        EXPECT_EQ(delivered, total);
        EXPECT_EQ(outOfOrder, 0u);
        EXPECT_TRUE(listed());
        if (!listed())
            continue;
        EXPECT_FALSE(endedEarly);
        EXPECT_FALSE(channel->IsConnected());
        EXPECT_EQ(channel->GetMissedPings(), 0u);
        EXPECT_TRUE(joined);
        EXPECT_FALSE(leftEarly);
        EXPECT_EQ(m_game->FindPlayer(kHost) == nullptr, !c.reset);
        const std::string said = "KVBIN: 1 messages received from the host 127.0.0.1:" + std::to_string(port) +
                                 " were never delivered: the peer reset the connection in the middle of one";
        EXPECT_EQ(m_manager->GetUndeliveredMessageCount() - undelivered, c.reset ? 1u : 0u);
        EXPECT_EQ(LogCapture::Contains('W', said), c.reset);
        EXPECT_EQ(LogCapture::Contains('W', "were never delivered"), c.reset);
        m_gameManager->RemoveUser(kHost);
        Destroy(channel);
    }
}

// A connection that died with messages its game had not taken yet lost
// them, unsaid: the update destroyed it with its incoming sets. They are
// counted and said once, with the count.
TEST_F(KVBINBacklogTest, MessagesHeldByAConnectionThatDiesAreCountedAndSaid)
{
    LogCapture::Install();
    m_manager->RefreshUserViews();
    int peer = -1;
    KVBINRequest* request = Accepted(peer);
    const uint32_t local = m_local->GetID(), kHeld = 37;
    std::string frames;
    for (uint32_t i = 0; i < kHeld; ++i)
        frames += FrameBytes('M', 1000, local, Numbered(local, i));
    ASSERT_TRUE(SendAll(peer, frames));
    for (int i = 0; i < 10000 && request->GetUnreadMessages() < kHeld; ++i)
    {
        if (WaitReadable(request->GetSocket()))
            request->ReceiveStep();
    }
    ASSERT_EQ(request->GetUnreadMessages(), kHeld);
    const uint64_t undelivered = m_manager->GetUndeliveredMessageCount();
    LogCapture::Clear();
    // Given up on (its time-outs ran out) before the game took them.
    request->SetDead(true);
    m_manager->Update();
    EXPECT_EQ(m_manager->GetUndeliveredMessageCount() - undelivered, kHeld);
    EXPECT_EQ(LogCapture::Warnings(),
              std::vector<std::string>{"KVBIN: 37 messages received from a player were never delivered: the connection "
                                       "ended before the game took them"});
}

// A peer that closed while its messages waited for a game that was gone (one
// released for another pack that then failed to load) kept its connection,
// and its users, for ever: the stream's end waited for a game to take them,
// and its time-outs never ran. Once the stream ended they go, counted and
// said once, and the end is acted on. Driven by hand, pass by pass.
TEST_F(KVBINBacklogTest, APeerThatClosedWithNoGameToTakeItsMessagesIsStillEnded)
{
    LogCapture::Install();
    m_manager->RefreshUserViews();
    m_manager->SetServerMode(true);
    int peer = -1;
    KVBINRequest* request = Accepted(peer);
    const uint32_t local = m_local->GetID();
    const uint32_t kSent = KVBINRequest::kUnreadMessages + 1000;
    std::string frames;
    for (uint32_t i = 0; i < kSent; ++i)
        frames += FrameBytes('M', 1000, local, Numbered(local, i));
    // Read while the game is there, up to the bound; then the game goes and
    // the peer closes.
    size_t at = 0;
    for (int pass = 0; pass < 100000 && (at < frames.size() || !request->IsReadHeldBack()); ++pass)
    {
        const ssize_t sent = send(peer, frames.data() + at, frames.size() - at, MSG_DONTWAIT | MSG_NOSIGNAL);
        at += sent > 0 ? static_cast<size_t>(sent) : 0;
        m_manager->ServeRequestsOnce();
    }
    ASSERT_EQ(at, frames.size());
    ASSERT_TRUE(request->IsReadHeldBack());
    // Those still in the socket find no user to go to once the game is gone.
    const uint32_t held = request->GetUnreadMessages();
    ASSERT_GE(held, static_cast<uint32_t>(KVBINRequest::kUnreadMessages));
    m_gameManager->SetGame(nullptr, String());
    close(peer);
    m_peers.erase(std::find(m_peers.begin(), m_peers.end(), peer));
    const uint64_t undelivered = m_manager->GetUndeliveredMessageCount();
    LogCapture::Clear();
    auto listed = [&] {
        const KVBINConnectionManager::RequestList& requests = m_manager->GetRequests();
        return std::find(requests.GetItems(), requests.GetItems() + requests.GetCount(), request) !=
               requests.GetItems() + requests.GetCount();
    };
    for (int pass = 0; pass < 10000 && listed(); ++pass)
    {
        m_manager->ServeRequestsOnce();
        m_manager->Update();
    }
    m_gameManager->SetGame(m_game, String());
    EXPECT_FALSE(listed());
    EXPECT_EQ(m_manager->GetUndeliveredMessageCount() - undelivered, held);
    EXPECT_EQ(LogCapture::Warnings(),
              std::vector<std::string>{"KVBIN: " + std::to_string(held) +
                                       " messages received from a player were never delivered: the peer's stream "
                                       "ended with no game to take them"});
    if (listed())
        Destroy(request);
}

} // namespace

namespace {

// Bytes the socket has now, read and counted.
size_t Discard(int socket, size_t most = SIZE_MAX)
{
    char bytes[65536];
    size_t total = 0;
    while (total < most)
    {
        const ssize_t got = recv(socket, bytes, std::min(sizeof(bytes), most - total), MSG_DONTWAIT);
        if (got <= 0)
            break;
        total += static_cast<size_t>(got);
    }
    return total;
}

// Each frame a player queued copied the whole send queue into a block one
// frame larger (90 % of its frame in memmove), and each partial send, each
// delivery step and each step of control frames moved what was left to the
// front. The work beyond the items themselves is counted: it stays within the
// bytes queued, however long the queue grows.
TEST_F(KVBINBacklogTest, QueueingAndTakingCostTheItemNotWhatWaits)
{
    int peer = -1;
    KVBINRequest* request = Accepted(peer);
    const int small = 4096;
    setsockopt(request->GetSocket(), SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
    setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    const std::string frame = FrameBytes('M', 1000, 7, Padded(7, 0, 1000));
    const uint32_t kFrames = (KVBINRequest::kSendQueueBytes - 65536) / static_cast<uint32_t>(frame.size());
    const uint64_t queued = static_cast<uint64_t>(kFrames) * frame.size();
    const uint64_t allocations = Orrery::EngineCore::Memory::GetAllocationsMade();
    uint64_t moved = request->GetQueueBytesMoved();
    for (uint32_t i = 0; i < kFrames; ++i)
        request->QueueMessageFrame(static_cast<uint32_t>(frame.size()), reinterpret_cast<const uint8_t*>(frame.data()));
    EXPECT_LE(Orrery::EngineCore::Memory::GetAllocationsMade() - allocations, 64u);
    EXPECT_LE(request->GetQueueBytesMoved() - moved, 2 * queued);

    // Sent a few kilobytes at a time as the player reads.
    moved = request->GetQueueBytesMoved();
    uint64_t received = 0;
    for (uint32_t step = 0; step < 10 * kFrames && received < queued; ++step)
    {
        request->SendStep();
        received += Discard(peer);
    }
    EXPECT_EQ(received, queued);
    EXPECT_LE(request->GetQueueBytesMoved() - moved, queued);
    EXPECT_FALSE(request->HasPendingSend());

    // What the main thread takes from its own queues, a step at a time.
    const uint32_t local = m_local->GetID();
    std::string records, pongs;
    for (uint32_t i = 0; i < 20000; ++i)
        records += Numbered(local, i);
    for (uint32_t i = 0; i < 50000; ++i)
        pongs += FrameBytes('Y', UINT32_MAX, KVBINFrame::kCodePong, "");
    Fill(request->GetMessageQueue(), records);
    moved = request->GetQueueBytesMoved();
    uint32_t delivered = 0, outOfOrder = 0;
    for (int step = 0; step < 1000 && request->GetQueuedMessageBytes(); ++step)
    {
        request->DeliverMessages();
        CommandBuffer& immediate = m_messages->GetImmediateQueue();
        for (uint32_t at = 0; immediate.GetSize() - at >= 2;)
        {
            const uint32_t size = 2u + KVBINFrame::ReadU16(immediate.GetData() + at);
            outOfOrder += NumberOf(immediate.GetData() + at, size) != delivered++;
            at += size;
        }
        m_messages->Reset();
    }
    EXPECT_EQ(delivered, 20000u);
    EXPECT_EQ(outOfOrder, 0u);
    EXPECT_LE(request->GetQueueBytesMoved() - moved, records.size());
    Fill(request->GetControlQueue(), pongs);
    moved = request->GetQueueBytesMoved();
    uint32_t handled = 0;
    for (int step = 0; step < 1000 && request->GetControlQueue().GetSize(); ++step)
    {
        request->ProcessControl();
        handled += request->GetLastControlFrameCount();
    }
    EXPECT_EQ(handled, 50000u);
    EXPECT_LE(request->GetQueueBytesMoved() - moved, pongs.size());
}

// With one of four players frozen or slow, the host stopped reading every
// sender whose next event went to it: the healthy players' events to each
// other waited for it (4.7-7.1 s late) until it left at three time-outs. Now
// each event is queued toward its receiver at once, and the slow player,
// whose queue reaches its bound, is given up, said, and its leave told to
// the others. Driven pass by pass; lateness counted in passes.
TEST_F(KVBINBacklogTest, OneFrozenOrSlowPlayerOfFourNeverHoldsTheOthers)
{
    const struct
    {
        const char* name;
        size_t readPerPass;
    } cases[] = {{"frozen", 0}, {"slow", 4096}};
    const uint32_t kPerPass = 8, kPasses = 600, kLatePasses = 4, kSlow = 3;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture::Clear();
        LoopbackDevice host(m_kernel, 1, "Host");
        host.manager->SetServerMode(true);
        const std::string join = U32(host.gameManager->GetGameID()) + ModelName("Default");
        KVBINRequest* requests[4];
        int peers[4];
        const uint32_t users[4] = {30, 31, 32, 33};
        for (uint32_t i = 0; i < 4; ++i)
        {
            int ends[2] = {-1, -1};
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
            peers[i] = ends[1];
            m_peers.push_back(peers[i]);
            fcntl(peers[i], F_SETFL, fcntl(peers[i], F_GETFL) | O_NONBLOCK);
            requests[i] = host.manager->CreateRequest(ends[0]);
            ASSERT_NE(requests[i], nullptr);
            requests[i]->SetClientSide(false);
            GreetFirstLevel(requests[i], users[i], host.gameManager->GetGameID());
            Fill(requests[i]->GetControlQueue(), FrameBytes('S', users[i], KVBINFrame::kCodeJoinSession, join));
            requests[i]->ProcessControl();
        }
        ASSERT_EQ(host.manager->GetSessionMemberCount(String("Default")), 4u);
        const uint32_t requestCount = host.manager->GetRequests().GetCount();
        // Healthy players: what each still has to write, the pass each of its
        // batches was made in, what each read and the next number it expects
        // from each sender.
        std::string outgoing[3], inbox[3];
        std::vector<uint32_t> batchPass[3];
        size_t inboxAt[3] = {};
        uint32_t expected[3][3] = {}, outOfOrder = 0, lastLate = 0, leavesHeard = 0;
        bool held = false;
        for (uint32_t p = 0; p < kPasses; ++p)
        {
            for (uint32_t h = 0; h < 3; ++h)
            {
                // A batch of events to each other member once the last went.
                if (outgoing[h].empty())
                {
                    const uint32_t batch = static_cast<uint32_t>(batchPass[h].size());
                    batchPass[h].push_back(p);
                    for (uint32_t to = 0; to < 4; ++to)
                    {
                        for (uint32_t k = 0; to != h && k < kPerPass; ++k)
                            outgoing[h] += FrameBytes('M', users[h], users[to], Padded(users[to], batch * kPerPass + k, 1000));
                    }
                }
                const ssize_t sent = send(peers[h], outgoing[h].data(), outgoing[h].size(), MSG_NOSIGNAL);
                if (sent > 0)
                    outgoing[h].erase(0, static_cast<size_t>(sent));
            }
            host.manager->ServeRequestsOnce();
            host.manager->Update();
            host.manager->ServeRequestsOnce();
            for (uint32_t h = 0; h < 3; ++h)
                held = held || requests[h]->IsReadHeldBack();
            Discard(peers[kSlow], c.readPerPass);
            for (uint32_t r = 0; r < 3; ++r)
            {
                ReadAll(peers[r], inbox[r]);
                for (const std::string& frame : TakeFrames(inbox[r], inboxAt[r]))
                {
                    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(frame.data());
                    const uint32_t first = KVBINFrame::ReadU32(bytes + KVBINFrame::kOffsetFirstID);
                    if (KVBINFrame::IsControlLetter(frame[KVBINFrame::kOffsetLetter]))
                    {
                        leavesHeard += first == users[kSlow] &&
                                       KVBINFrame::ReadU32(bytes + KVBINFrame::kOffsetSecondID) == KVBINFrame::kCodeLeave;
                        continue;
                    }
                    const uint32_t from = first - users[0];
                    const uint32_t number = NumberOf(bytes + KVBINFrame::kHeaderSize,
                                                     static_cast<uint32_t>(frame.size()) - KVBINFrame::kHeaderSize);
                    if (from >= 3 || number != expected[r][from])
                        ++outOfOrder;
                    else
                        ++expected[r][from];
                }
            }
            // Every event between healthy players made kLatePasses passes ago
            // has arrived.
            for (uint32_t r = 0; r < 3; ++r)
            {
                for (uint32_t from = 0; from < 3; ++from)
                {
                    const uint32_t batch = expected[r][from] / kPerPass;
                    if (from != r && batch < batchPass[from].size() && batchPass[from][batch] + kLatePasses <= p)
                        lastLate = p;
                }
            }
        }
        EXPECT_FALSE(held);
        EXPECT_EQ(outOfOrder, 0u);
        EXPECT_EQ(lastLate, 0u) << "late events at pass " << lastLate;
        EXPECT_GE(batchPass[0].size(), kPasses - kLatePasses);
        // The slow player was given up on its bound, said, and left.
        EXPECT_TRUE(LogCapture::Contains('W', "the player of user 33 is too slow"));
        EXPECT_TRUE(LogCapture::Contains('W', "bound of 4194304 bytes"));
        EXPECT_EQ(leavesHeard, 3u);
        EXPECT_EQ(host.game->FindPlayer(users[kSlow]), nullptr);
        EXPECT_EQ(host.manager->GetSessionMemberCount(String("Default")), 3u);
        EXPECT_EQ(host.manager->GetRequests().GetCount(), requestCount - 1);
    }
}

// A host gives up a player that has not taken what was queued for it the
// delay before; one that takes what comes, even late, is kept however long it
// runs, and a player's own queue toward its host has the size bound alone.
// Judged on the test's clock.
TEST_F(KVBINBacklogTest, AHostGivesUpAPlayerThatLeavesWhatWasQueuedForItPastTheDelay)
{
    LogCapture::Clear();
    const std::string frame = FrameBytes('M', 1000, 7, Padded(7, 0, 100));
    const auto queue = [&](KVBINRequest* request) {
        request->QueueMessageFrame(static_cast<uint32_t>(frame.size()), reinterpret_cast<const uint8_t*>(frame.data()));
    };
    const auto start = std::chrono::steady_clock::now();
    const auto at = [&](double seconds) {
        return start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    };
    const double delay = KVBINRequest::kSendDelaySeconds;

    int lateReader = -1, clientPeer = -1, frozenPeer = -1;
    KVBINRequest* late = Accepted(lateReader);
    KVBINRequest* client = Accepted(clientPeer);
    client->SetClientSide(true);
    for (int second = 0; second <= 60; ++second)
    {
        queue(late);
        queue(client);
        // Takes everything every third second.
        if (second % 3 == 0)
        {
            late->SendStep();
            Discard(lateReader);
        }
        EXPECT_EQ(late->JudgePace(at(second)), KVBINRequest::kNotSlow) << second;
        EXPECT_EQ(client->JudgePace(at(second)), KVBINRequest::kNotSlow) << second;
    }
    EXPECT_TRUE(client->HasPendingSend());

    m_manager->SetServerMode(true);
    KVBINRequest* frozen = Accepted(frozenPeer);
    const uint32_t game = m_gameManager->GetGameID();
    GreetFirstLevel(frozen, 50, game);
    Fill(frozen->GetControlQueue(), FrameBytes('S', 50, KVBINFrame::kCodeJoinSession, U32(game) + ModelName("Default")));
    frozen->ProcessControl();
    {
        Orrery::EngineCore::MutexLock lock(frozen->GetSendMutex());
        frozen->GetSendQueue().SetSize(0);
    }
    for (int i = 0; i < 3; ++i)
        queue(frozen);
    EXPECT_EQ(frozen->JudgePace(at(0)), KVBINRequest::kNotSlow);
    queue(frozen);
    EXPECT_EQ(frozen->JudgePace(at(delay - 0.1)), KVBINRequest::kNotSlow);
    EXPECT_EQ(frozen->JudgePace(at(delay + 0.5)), KVBINRequest::kSlowDelay);
    m_manager->ServeRequestsOnce();
    EXPECT_TRUE(frozen->IsDead());
    EXPECT_FALSE(frozen->IsConnected());
    EXPECT_TRUE(LogCapture::Contains(
        'W', "the player of user 50 is too slow: what was queued for it 10.5 s ago is not taken yet (bound 10 s; "));
    EXPECT_TRUE(LogCapture::Contains('W', "4 messages to it dropped"));
    EXPECT_FALSE(late->IsDead());
    EXPECT_FALSE(client->IsDead());
}

// A player that closed while the host's game still had its last messages to
// take was judged too slow once what the host queued for it (never sent to a
// stream that is over) was the delay old: given up, said as too slow, and
// what it sent not yet taken lost. Now it is never judged slow, and what is
// sent to it is not queued, counted and said once as its stream ends, after
// its messages reached the game. Judged on the test's clock.
TEST_F(KVBINBacklogTest, APlayerWhoseStreamEndedIsNotJudgedSlowAndWhatIsSentToItIsCounted)
{
    LogCapture::Install();
    m_manager->RefreshUserViews();
    int peer = -1;
    KVBINRequest* request = Accepted(peer);
    const uint32_t local = m_local->GetID(), kSent = 5, kAfter = 3;
    const std::string out = FrameBytes('M', local, 50, Padded(50, 0, 100));
    const auto queue = [&] {
        request->QueueMessageFrame(static_cast<uint32_t>(out.size()), reinterpret_cast<const uint8_t*>(out.data()));
    };
    const auto start = std::chrono::steady_clock::now();
    queue();
    EXPECT_EQ(request->JudgePace(start), KVBINRequest::kNotSlow);
    std::string frames;
    for (uint32_t i = 0; i < kSent; ++i)
        frames += FrameBytes('M', 50, local, Numbered(local, i));
    ASSERT_TRUE(SendAll(peer, frames));
    shutdown(peer, SHUT_WR);
    for (int i = 0; i < 10000 && !request->IsStreamEnding(); ++i)
    {
        if (WaitReadable(request->GetSocket()))
            request->ReceiveStep();
    }
    ASSERT_TRUE(request->IsStreamEnding());
    ASSERT_EQ(request->GetUnreadMessages(), kSent);
    const uint64_t dropped = m_manager->GetDroppedMessageCount();
    LogCapture::Clear();
    for (uint32_t i = 0; i < kAfter; ++i)
        queue();
    EXPECT_EQ(request->JudgePace(start + std::chrono::seconds(KVBINRequest::kSendDelaySeconds + 1)),
              KVBINRequest::kNotSlow);
    EXPECT_TRUE(LogCapture::Warnings().empty());

    m_manager->Update();
    EXPECT_EQ(request->GetUnreadMessages(), 0u);
    request->ReceiveStep();
    EXPECT_TRUE(request->HasError());
    EXPECT_EQ(m_manager->GetDroppedMessageCount() - dropped, kAfter);
    EXPECT_EQ(LogCapture::Warnings(),
              std::vector<std::string>{"KVBIN: 3 messages to a player were dropped: its stream had ended"});
    Destroy(request);
}

// A player whose host never read queued what its script sent without bound.
// Now its queue stays within the bound, and the host is given up, said, with
// the messages dropped counted.
TEST_F(KVBINBacklogTest, APlayerWhoseHostNeverReadsQueuesWithinTheBoundAndGivesTheHostUp)
{
    LogCapture::Clear();
    const int peer = Host();
    ASSERT_GE(peer, 0);
    KVBINRequest* channel = m_manager->GetMessageChannel();
    ASSERT_NE(channel, nullptr);
    const std::string frame = FrameBytes('M', m_local->GetID(), 1000, Padded(1000, 0, 1000));
    const uint32_t kFrames = 64 * 1024 * 1024 / static_cast<uint32_t>(frame.size());
    uint32_t mostQueued = 0, queued = 0;
    for (; queued < kFrames && !channel->IsDead(); ++queued)
    {
        channel->QueueMessageFrame(static_cast<uint32_t>(frame.size()), reinterpret_cast<const uint8_t*>(frame.data()));
        if (queued % 64 == 0)
        {
            Orrery::EngineCore::MutexLock lock(channel->GetSendMutex());
            mostQueued = std::max(mostQueued, channel->GetSendQueue().GetSize());
        }
    }
    // The network thread judges it on its next pass.
    for (int i = 0; i < 60000 && !channel->IsDead(); ++i)
        usleep(1000);
    EXPECT_TRUE(channel->IsDead());
    EXPECT_LE(mostQueued, static_cast<uint32_t>(KVBINRequest::kSendQueueBytes));
    EXPECT_TRUE(LogCapture::Contains('W', "KVBIN: the host 127.0.0.1:"));
    EXPECT_TRUE(LogCapture::Contains('W', "is too slow:"));
    EXPECT_GT(m_manager->GetDroppedMessageCount(), 0u);
}

// A player whose host went queued what its script sent until the bound, and
// then gave the host up as too slow, before its time-outs could bring it back
// to a host at the same address. What is queued while the connection is lost
// would be dropped by the next one anyway: it is dropped now, counted, and
// the player stays to come back.
TEST_F(KVBINBacklogTest, APlayerWhoseHostWentDropsWhatItSendsMeanwhileAndStaysToComeBack)
{
    // No time-out while the test runs: the connection stays lost.
    m_network->SetSocketTimeout(NetworkManager::kDefaultSocketTimeout);
    const int peer = Host();
    ASSERT_GE(peer, 0);
    KVBINRequest* channel = m_manager->GetMessageChannel();
    ASSERT_NE(channel, nullptr);
    shutdown(peer, SHUT_RDWR);
    // Closed first, then marked as waiting for its comeback.
    for (int i = 0; i < 60000 && (channel->IsConnected() || !channel->IsPingPending()); ++i)
        usleep(1000);
    ASSERT_FALSE(channel->IsConnected());
    ASSERT_TRUE(channel->IsPingPending());
    const std::string frame = FrameBytes('M', m_local->GetID(), 1000, Padded(1000, 0, 1000));
    const uint32_t kFrames = 2 * KVBINRequest::kSendQueueBytes / static_cast<uint32_t>(frame.size());
    const uint64_t dropped = m_manager->GetDroppedMessageCount();
    for (uint32_t i = 0; i < kFrames; ++i)
        channel->QueueMessageFrame(static_cast<uint32_t>(frame.size()), reinterpret_cast<const uint8_t*>(frame.data()));
    EXPECT_EQ(channel->JudgePace(std::chrono::steady_clock::now()), KVBINRequest::kNotSlow);
    EXPECT_FALSE(channel->IsDead());
    EXPECT_EQ(m_manager->GetDroppedMessageCount() - dropped, kFrames);
    Orrery::EngineCore::MutexLock lock(channel->GetSendMutex());
    EXPECT_LT(channel->GetSendQueue().GetSize(), frame.size());
}

} // namespace
