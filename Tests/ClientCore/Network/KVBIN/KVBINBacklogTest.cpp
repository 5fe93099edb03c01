// A host that floods a player: what the player's connection holds unread
// stays under its bound while every message still arrives, in order, and
// control frames amid the flood are handled in their place.
#include "KVBINFixture.h"

#include "EngineCore/HighLevel/AI/MessageManager.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include <arpa/inet.h>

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

uint32_t NumberOf(const uint8_t* record, uint32_t size)
{
    // The handler's text ends with the record, before its terminator.
    const std::string text(reinterpret_cast<const char*>(record) + size - 9, 8);
    return static_cast<uint32_t>(strtoul(text.c_str(), nullptr, 10));
}

class KVBINBacklogTest : public KVBINFixture::Test
{
protected:
    void TearDown() override
    {
        for (int peer : m_peers)
            close(peer);
        KVBINFixture::Test::TearDown();
    }

    // The player connects to a socket of the test's: the accepted end, or -1.
    int Host()
    {
        const int listening = socket(AF_INET, SOCK_STREAM, 0);
        m_peers.push_back(listening);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(address);
        if (bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            listen(listening, 1) != 0 || getsockname(listening, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return -1;
        m_manager->SetHost(String("127.0.0.1"), ntohs(address.sin_port));
        const int connection = WaitReadable(listening) ? accept(listening, nullptr, nullptr) : -1;
        if (connection >= 0)
            m_peers.push_back(connection);
        return connection;
    }

    std::vector<int> m_peers;
};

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
    std::thread writer([&] {
        for (size_t at = 0; at < frames.size();)
        {
            const ssize_t sent = send(peer, frames.data() + at, frames.size() - at, MSG_NOSIGNAL);
            if (sent <= 0)
                break;
            at += static_cast<size_t>(sent);
        }
    });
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
        const CommandBuffer& queued = channel->GetMessageQueue();
        mostQueued = std::max(mostQueued, KVBINRequest::CountRecords(queued.GetData(), queued.GetSize()));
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
    // The announcement came in its place: after the messages before it (but
    // those read with it), before any message after it.
    ASSERT_GE(deliveredBeforeMarker, 0);
    EXPECT_LE(deliveredBeforeMarker, static_cast<int64_t>(kMarkerAt));
    EXPECT_GE(deliveredBeforeMarker, static_cast<int64_t>(kMarkerAt) - KVBINRequest::kUnreadMessages);
}

} // namespace
