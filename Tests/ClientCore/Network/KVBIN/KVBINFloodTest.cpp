// Floods held for a minute over real sockets: two players sending a host
// 1,000 messages a frame each, and a host sending a player 1,024 messages an
// update. What each side holds, its memory and the round trips stay flat,
// and every message arrives, in order. Long tests (`ctest -L long`).
#include "KVBINFixture.h"
#include "LoopbackPort.h"

#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/AI/MessageRecord.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include <arpa/inet.h>

using namespace KVBINFixture;

// Named: the folder's tests build as one unit.
namespace KVBINFlood {

using Clock = std::chrono::steady_clock;

const auto kRun = std::chrono::seconds(60);
const auto kFrame = std::chrono::milliseconds(16);
// What a run that fails may take after the flood, before the test gives up.
const auto kPatience = std::chrono::minutes(3);
// The window at each end of the run that the flatness is judged on.
const double kWindowSeconds = 10.0;

std::string ModelName(const char* name) { return U32(static_cast<uint32_t>(strlen(name) + 1)) + name + std::string(1, '\0'); }

// A user event whose handler names its series (one letter) and its number,
// at a fixed place at the record's end.
std::string Numbered(uint32_t target, char series, uint32_t number)
{
    char handler[16];
    snprintf(handler, sizeof(handler), "%c%08u", series, number);
    return Record(Orrery::EngineCore::MessageRecord::kKindUserEvent, target,
                  ModelName("Lobby") + std::string("\1\x09", 2) + ModelName(handler));
}

struct Tag
{
    char series;
    uint32_t number;
};

Tag TagOf(const uint8_t* record, uint32_t size)
{
    const char* text = reinterpret_cast<const char*>(record) + size - 10;
    return {text[0], static_cast<uint32_t>(strtoul(std::string(text + 1, 8).c_str(), nullptr, 10))};
}

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The process's resident size in MB.
double ResidentMB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Samples taken over the run: when, and what.
struct Series
{
    void Add(double at, double value)
    {
        std::lock_guard<std::mutex> lock(mutex);
        samples.emplace_back(at, value);
    }
    // The median of the values taken in [from, to).
    double Median(double from, double to) const
    {
        std::vector<double> values;
        for (const auto& sample : samples)
            if (sample.first >= from && sample.first < to)
                values.push_back(sample.second);
        if (values.empty())
            return -1;
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        return values[values.size() / 2];
    }
    double Most(double from, double to) const
    {
        double most = -1;
        for (const auto& sample : samples)
            if (sample.first >= from && sample.first < to)
                most = std::max(most, sample.second);
        return most;
    }
    std::mutex mutex;
    std::vector<std::pair<double, double>> samples;
};

// The frames in bytes from at on, whole ones only; at moves past them.
template <typename Take> void TakeFrames(std::string& bytes, Take take)
{
    size_t at = 0;
    while (bytes.size() - at >= KVBINFrame::kHeaderSize)
    {
        const uint8_t* frame = reinterpret_cast<const uint8_t*>(bytes.data() + at);
        const uint32_t length = KVBINFrame::ReadU32(frame + KVBINFrame::kOffsetLength);
        if (bytes.size() - at - KVBINFrame::kHeaderSize < length)
            break;
        take(frame, length);
        at += KVBINFrame::kHeaderSize + length;
    }
    bytes.erase(0, at);
}

int Connect(uint16_t port)
{
    const int peer = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (peer >= 0 && connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
    {
        close(peer);
        return -1;
    }
    return peer;
}

class KVBINFloodTest : public KVBINFixture::Test
{
};

// A player on a socket of the test's: each frame it sends the host 1,000
// numbered messages (every fourth to the other player, relayed) and one the
// host echoes; it reads all it gets, checks the other's series is whole and
// in order, and times the echoes.
struct FloodingPlayer
{
    static const uint32_t kPerFrame = 1000;

    uint32_t id = 0, other = 0, host = 0;
    char series = 0, otherSeries = 0, echoSeries = 0;
    int socket = -1;
    std::atomic<bool> sending{true}, reading{true}, sent{false};
    std::atomic<uint32_t> toHost{0}, toOther{0}, echoesSent{0}, echoesBack{0}, relayedIn{0}, outOfOrder{0};
    std::vector<Clock::time_point> echoSentAt;
    std::mutex echoMutex;
    Series* roundTrips = nullptr;
    Clock::time_point start;

    void Send()
    {
        auto next = Clock::now();
        while (sending)
        {
            std::string bytes;
            for (uint32_t i = 0; i < kPerFrame; ++i)
                bytes += i % 4 == 3 ? FrameBytes('M', id, other, Numbered(other, series, toOther++))
                                    : FrameBytes('M', id, host, Numbered(host, series, toHost++));
            {
                std::lock_guard<std::mutex> lock(echoMutex);
                echoSentAt.push_back(Clock::now());
            }
            bytes += FrameBytes('M', id, host, Numbered(host, echoSeries, echoesSent++));
            // A host that does not keep up pushes back here.
            if (!SendAll(socket, bytes))
                break;
            next += kFrame;
            std::this_thread::sleep_until(next);
            if (Clock::now() > next)
                next = Clock::now();
        }
        sent = true;
    }
    void Read()
    {
        std::string received;
        char chunk[65536];
        while (reading)
        {
            pollfd entry = {socket, POLLIN, 0};
            if (poll(&entry, 1, 50) != 1)
                continue;
            const ssize_t got = recv(socket, chunk, sizeof(chunk), 0);
            if (got <= 0)
                break;
            received.append(chunk, static_cast<size_t>(got));
            TakeFrames(received, [&](const uint8_t* frame, uint32_t length) {
                if (KVBINFrame::IsControlLetter(static_cast<char>(frame[KVBINFrame::kOffsetLetter])) ||
                    length < 10)
                    return;
                const Tag tag = TagOf(frame + KVBINFrame::kHeaderSize, length);
                if (tag.series == echoSeries)
                {
                    std::lock_guard<std::mutex> lock(echoMutex);
                    outOfOrder += tag.number != echoesBack;
                    if (tag.number < echoSentAt.size())
                        roundTrips->Add(SecondsSince(start),
                                        std::chrono::duration<double>(Clock::now() - echoSentAt[tag.number]).count());
                    ++echoesBack;
                }
                else if (tag.series == otherSeries)
                    outOfOrder += tag.number != relayedIn++;
                else
                    ++outOfOrder;
            });
        }
    }
};

// Two players each sending a host 1,000 messages a frame: the host fell
// behind and read on without limit; its round trips grew from 4.7 to 20.7 s
// and its memory from 183 to 684 MB until it died.
TEST_F(KVBINFloodTest, DISABLED_TwoPlayersFloodingAHostForAMinuteKeepTheirRoundTripsAndItsMemoryFlat)
{
    const uint16_t port = Serve();
    ASSERT_NE(port, 0);
    const uint32_t game = m_gameManager->GetGameID();
    Series roundTrips, memory, held;
    FloodingPlayer players[2];
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < 2; ++i)
    {
        FloodingPlayer& player = players[i];
        player.id = 20 + i;
        player.other = 21 - i;
        player.series = i ? 'b' : 'a';
        player.otherSeries = i ? 'a' : 'b';
        player.echoSeries = i ? 'y' : 'x';
        player.roundTrips = &roundTrips;
        player.start = start;
        player.socket = Connect(port);
        ASSERT_GE(player.socket, 0);
        m_peers.push_back(player.socket);
        // A first-level greeting (the player keeps its ID), then the join.
        ASSERT_TRUE(SendAll(player.socket, FrameBytes('S', player.id, KVBINFrame::kCodeHandshake, U32(game)) +
                                               FrameBytes('S', player.id, KVBINFrame::kCodeJoinSession,
                                                          U32(game) + ModelName("Default"))));
    }
    // Both in the session before either floods, and the host's user too:
    // an update after serving gives it the ID the players address.
    const auto joinLimit = Clock::now() + std::chrono::seconds(60);
    auto joined = [&] {
        const KVBINRequest* own = m_manager->GetRouteOf(m_game->GetLocalUserID());
        return own && own->IsLoopback() && m_manager->GetRouteOf(players[0].id) &&
               m_manager->GetRouteOf(players[1].id);
    };
    while (!joined() && Clock::now() < joinLimit)
    {
        m_manager->Update();
        usleep(1000);
    }
    ASSERT_TRUE(joined());
    const uint32_t hostUser = m_game->GetLocalUserID();
    for (FloodingPlayer& player : players)
        player.host = hostUser;
    std::vector<std::thread> threads;
    for (FloodingPlayer& player : players)
    {
        threads.emplace_back([&player] { player.Read(); });
        threads.emplace_back([&player] { player.Send(); });
    }

    // The host's frames: it takes what the drain hands over, checks each
    // player's series and echoes the echo messages to their sender.
    uint32_t received[2] = {0, 0}, outOfOrder = 0, mostUnread = 0, mostQueued = 0;
    Orrery::EngineCore::MessageManager* messages = m_game->GetMessageManager();
    bool flooding = true;
    const auto limit = start + kRun + kPatience;
    auto next = Clock::now();
    double nextSample = 0;
    auto allIn = [&] {
        for (int i = 0; i < 2; ++i)
            if (!players[i].sent || received[i] < players[i].toHost || players[i].echoesBack < players[i].echoesSent ||
                players[1 - i].relayedIn < players[i].toOther)
                return false;
        return true;
    };
    while (Clock::now() < limit && (flooding || !allIn()))
    {
        if (flooding && Clock::now() - start >= kRun)
        {
            flooding = false;
            for (FloodingPlayer& player : players)
                player.sending = false;
        }
        m_manager->Update();
        std::vector<Tag> echoes;
        const CommandBuffer& immediate = messages->GetImmediateQueue();
        for (uint32_t at = 0; immediate.GetSize() - at >= 2;)
        {
            const uint32_t size = 2u + KVBINFrame::ReadU16(immediate.GetData() + at);
            const Tag tag = TagOf(immediate.GetData() + at, size);
            if (tag.series == 'a' || tag.series == 'b')
            {
                const int from = tag.series - 'a';
                outOfOrder += tag.number != received[from]++;
            }
            else
                echoes.push_back(tag);
            at += size;
        }
        messages->Reset();
        // Each player's echoes are a series of their own, sent back to it.
        for (const Tag& echo : echoes)
        {
            const FloodingPlayer& player = players[echo.series == 'x' ? 0 : 1];
            Buffer bytes;
            Fill(bytes, Numbered(player.id, echo.series, echo.number));
            messages->PushMessages(bytes);
            messages->FlushMessages();
        }
        for (const FloodingPlayer& player : players)
            if (KVBINRequest* route = m_manager->GetRouteOf(player.id))
            {
                mostUnread = std::max(mostUnread, route->GetUnreadMessages());
                const CommandBuffer& queued = route->GetMessageQueue();
                const uint32_t from = queued.GetReadPosition();
                const uint32_t records = KVBINRequest::CountRecords(queued.GetData() + from, queued.GetSize() - from);
                mostQueued = std::max(mostQueued, records);
                held.Add(SecondsSince(start), route->GetUnreadMessages());
            }
        if (SecondsSince(start) >= nextSample)
        {
            memory.Add(SecondsSince(start), ResidentMB());
            nextSample += 1;
        }
        next += kFrame;
        std::this_thread::sleep_until(next);
        if (Clock::now() > next)
            next = Clock::now();
    }
    for (FloodingPlayer& player : players)
        player.sending = false;
    // The senders may be held in a send the host no longer reads: their
    // sockets' writing ends go first, then the readers stop.
    for (FloodingPlayer& player : players)
        shutdown(player.socket, SHUT_WR);
    for (FloodingPlayer& player : players)
        player.reading = false;
    for (std::thread& thread : threads)
        thread.join();

    const double run = std::chrono::duration<double>(kRun).count();
    const double firstTrip = roundTrips.Median(0, kWindowSeconds);
    const double lastTrip = roundTrips.Median(run - kWindowSeconds, run);
    const double firstMemory = memory.Median(kWindowSeconds / 2, kWindowSeconds);
    const double lastMemory = memory.Most(run - kWindowSeconds, run);
    printf("round trips %.3f -> %.3f s; resident %.1f -> %.1f MB; unread at most %u, queued %u; "
           "held median %.0f -> %.0f; sent %u + %u messages\n",
           firstTrip, lastTrip, firstMemory, lastMemory, mostUnread, mostQueued, held.Median(0, kWindowSeconds),
           held.Median(run - kWindowSeconds, run), players[0].toHost + players[0].toOther + players[0].echoesSent,
           players[1].toHost + players[1].toOther + players[1].echoesSent);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(received[i], players[i].toHost.load()) << "player " << i;
        EXPECT_EQ(players[1 - i].relayedIn.load(), players[i].toOther.load()) << "player " << i;
        EXPECT_EQ(players[i].echoesBack.load(), players[i].echoesSent.load()) << "player " << i;
        EXPECT_EQ(players[i].outOfOrder.load(), 0u) << "player " << i;
        // Kept up with at least a good part of the offered rate.
        EXPECT_GT(players[i].toHost + players[i].toOther, 100000u) << "player " << i;
    }
    EXPECT_EQ(outOfOrder, 0u);
    EXPECT_LE(mostUnread, static_cast<uint32_t>(KVBINRequest::kUnreadMessages));
    EXPECT_LE(mostQueued, static_cast<uint32_t>(KVBINRequest::kUnreadMessages));
    ASSERT_GE(firstTrip, 0);
    ASSERT_GE(lastTrip, 0);
    // Generous for a loaded machine; the fault grew them by seconds.
    EXPECT_LE(lastTrip, 2 * firstTrip + 0.5);
    EXPECT_LE(held.Median(run - kWindowSeconds, run), 2 * held.Median(0, kWindowSeconds) + 1024);
    EXPECT_LE(lastMemory - firstMemory, 64.0);
}

// A host sending a player 1,024 messages an update: the player read its
// socket without limit while its game took them, and what it held grew
// from 1,024 to 33,280 in 60 updates.
TEST_F(KVBINFloodTest, DISABLED_AHostSendingAPlayer1024MessagesAnUpdateForAMinuteKeepsWhatThePlayerHoldsFlat)
{
    const int listening = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listening, 0);
    m_peers.push_back(listening);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(listening, 1), 0);
    ASSERT_EQ(getsockname(listening, reinterpret_cast<sockaddr*>(&address), &size), 0);
    m_manager->SetHost(String("127.0.0.1"), ntohs(address.sin_port));
    ASSERT_TRUE(WaitReadable(listening));
    const int host = accept(listening, nullptr, nullptr);
    ASSERT_GE(host, 0);
    m_peers.push_back(host);
    const uint32_t local = m_local->GetID(), kHostUser = 1000, kPerUpdate = 1024;
    KVBINRequest* channel = m_manager->GetMessageChannel();
    ASSERT_NE(channel, nullptr);

    std::atomic<bool> sending{true};
    std::atomic<uint32_t> sent{0};
    std::atomic<bool> written{false};
    std::thread writer([&] {
        auto next = Clock::now();
        while (sending)
        {
            std::string bytes;
            for (uint32_t i = 0; i < kPerUpdate; ++i)
                bytes += FrameBytes('M', kHostUser, local, Numbered(local, 'n', sent + i));
            if (!SendAll(host, bytes))
                break;
            sent += kPerUpdate;
            next += kFrame;
            std::this_thread::sleep_until(next);
            if (Clock::now() > next)
                next = Clock::now();
        }
        written = true;
    });
    // What the player answers is read and dropped.
    std::atomic<bool> reading{true};
    std::thread reader([&] {
        char chunk[4096];
        while (reading)
        {
            pollfd entry = {host, POLLIN, 0};
            if (poll(&entry, 1, 50) == 1 && recv(host, chunk, sizeof(chunk), 0) <= 0)
                break;
        }
    });

    Series held;
    uint32_t delivered = 0, outOfOrder = 0, mostHeld = 0;
    const Clock::time_point start = Clock::now();
    const auto limit = start + kRun + kPatience;
    auto next = Clock::now();
    bool flooding = true;
    while (Clock::now() < limit && (flooding || !written || delivered < sent))
    {
        if (flooding && Clock::now() - start >= kRun)
        {
            flooding = false;
            sending = false;
        }
        m_manager->Update();
        CommandBuffer& immediate = m_messages->GetImmediateQueue();
        for (uint32_t at = 0; immediate.GetSize() - at >= 2;)
        {
            const uint32_t record = 2u + KVBINFrame::ReadU16(immediate.GetData() + at);
            outOfOrder += TagOf(immediate.GetData() + at, record).number != delivered++;
            at += record;
        }
        m_messages->Reset();
        const CommandBuffer& queued = channel->GetMessageQueue();
        const uint32_t from = queued.GetReadPosition();
        const uint32_t now = std::max(channel->GetUnreadMessages(),
                                      KVBINRequest::CountRecords(queued.GetData() + from, queued.GetSize() - from));
        mostHeld = std::max(mostHeld, now);
        held.Add(SecondsSince(start), now);
        next += kFrame;
        std::this_thread::sleep_until(next);
        if (Clock::now() > next)
            next = Clock::now();
    }
    // A writer still held in a send (a run that failed) is let go.
    sending = false;
    shutdown(host, SHUT_RDWR);
    writer.join();
    reading = false;
    reader.join();

    const double run = std::chrono::duration<double>(kRun).count();
    printf("held median %.0f -> %.0f, at most %u (second half %.0f); sent %u, delivered %u\n",
           held.Median(0, kWindowSeconds), held.Median(run - kWindowSeconds, run), mostHeld,
           held.Most(run / 2, run), sent.load(), delivered);
    EXPECT_EQ(delivered, sent.load());
    EXPECT_EQ(outOfOrder, 0u);
    EXPECT_GT(sent.load(), 100000u);
    EXPECT_LE(mostHeld, static_cast<uint32_t>(KVBINRequest::kUnreadMessages));
    EXPECT_LE(held.Median(run - kWindowSeconds, run), 2 * held.Median(0, kWindowSeconds) + kPerUpdate);
}

} // namespace KVBINFlood
