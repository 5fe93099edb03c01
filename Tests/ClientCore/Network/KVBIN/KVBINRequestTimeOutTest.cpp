// What answers a connection's time-outs: only whole frames from its peer.
#include "KVBINFixture.h"

#include <functional>

using namespace KVBINFixture;

namespace {

class KVBINRequestTimeOutTest : public KVBINFixture::Test
{
};

// Bytes that hold no frame tag: no 'S' among them, so none can begin one.
std::string Noise(size_t count, uint32_t seed)
{
    std::string bytes;
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < count; ++i)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const char byte = static_cast<char>(state >> 24);
        bytes += byte == 'S' ? 's' : byte;
    }
    return bytes;
}

// Any byte from the peer cleared the missed time-outs, so a peer that sent
// bytes which never made a frame (a trickle, noise, an HTTP server's reply to
// each ping, a frame that never ends) kept its connection for ever. Each pass
// of the connection thread here is one time-out (a time-out of 0 s); the
// peer sends before each.
TEST_F(KVBINRequestTimeOutTest, APeerWhoseBytesMakeNoFrameIsDroppedAtTheThirdMissedTimeOut)
{
    m_network->SetSocketTimeout(0);
    const std::string http = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: keep-alive\r\n\r\n";
    const std::string endless = FrameBytes('S', 0, KVBINFrame::kCodePong, std::string(), "SMN3", 1000);
    const std::string pong = FrameBytes('S', 0, KVBINFrame::kCodePong, std::string());
    const struct
    {
        const char* name;
        std::function<std::string(int)> sent; // before the pass of that number
        bool kept;
    } cases[] = {
        {"a trickle", [](int) { return std::string("."); }, false},
        {"noise", [](int pass) { return Noise(64, static_cast<uint32_t>(pass)); }, false},
        {"an HTTP server", [&](int) { return http; }, false},
        {"a frame that never ends", [&](int pass) { return pass == 0 ? endless : std::string("."); }, false},
        {"a peer that answers", [&](int) { return pong; }, true},
    };
    const int kPasses = 6;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        int peer = -1;
        KVBINRequest* request = PairedRequest(peer);
        ASSERT_NE(request, nullptr);
        // Accepted: watched, and never connected again from this end.
        request->SetClientSide(false);
        int passes = 0;
        for (; passes < kPasses && !request->IsDead(); ++passes)
        {
            const std::string bytes = c.sent(passes);
            ASSERT_EQ(write(peer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
            ASSERT_TRUE(WaitReadable(request->GetSocket()));
            m_manager->ServeRequestsOnce();
        }
        if (c.kept)
        {
            EXPECT_FALSE(request->IsDead());
            EXPECT_EQ(request->GetMissedPings(), 0u);
        }
        else
        {
            EXPECT_TRUE(request->IsDead());
            EXPECT_EQ(passes, 3);
            EXPECT_EQ(request->GetMissedPings(), 3u);
        }
        Destroy(request);
        close(peer);
    }
}

// A whole frame of any kind is a sign of life (a host that streams voice
// is there), but only a control frame answers the time-outs already missed.
TEST_F(KVBINRequestTimeOutTest, AWholeFrameRestartsTheTimersAndOnlyAControlFrameClearsTheMissedCount)
{
    const std::string voice = FrameBytes('N', 0, 0, U32(2) + std::string("\x40\x1f\x01\x00", 4) + "vv");
    const struct
    {
        const char* name;
        std::string bytes;
        bool heard;
        uint32_t missed;
    } cases[] = {
        {"a byte", ".", false, 2},
        {"noise", Noise(64, 7), false, 2},
        {"a header without its payload", FrameBytes('S', 0, KVBINFrame::kCodePong, "abcd").substr(0, 19), false, 2},
        {"a voice frame", voice, true, 2},
        {"noise, then a pong", Noise(64, 9) + FrameBytes('S', 0, KVBINFrame::kCodePong, std::string()), true, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        int peer = -1;
        KVBINRequest* request = PairedRequest(peer);
        ASSERT_NE(request, nullptr);
        request->SetMissedPings(2);
        request->SetPingPending(true);
        ASSERT_EQ(write(peer, c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size()));
        ASSERT_TRUE(WaitReadable(request->GetSocket()));
        EXPECT_EQ(request->ReceiveStep(), 1);
        // Restarting the timers clears the ping pending.
        EXPECT_EQ(request->IsPingPending(), !c.heard);
        EXPECT_EQ(request->GetMissedPings(), c.missed);
        Destroy(request);
        close(peer);
    }
}

} // namespace
