// The request's frame reader and control frame writer.
#include "KVBINFixture.h"

#include "EngineCore/Kernel/KernelNetworkInfos.h"
#include "EngineCore/LowLevel/Core/CRC32.h"
#include "LogCapture.h"

#include <random>

using namespace KVBINFixture;
using Orrery::EngineCore::ComputeCRC32OfString;
using Orrery::EngineCore::Kernel;

namespace {

// Holds one request and the four buffers a read works on, so a test states bytes in and compares
// what comes out of each. Read does not empty the three output buffers, so a test that compares
// one over several cases sets its size to 0 before each.
class KVBINFramesTest : public KVBINFixture::Test
{
protected:
    void SetUp() override
    {
        KVBINFixture::Test::SetUp();
        // An ASSERT that fails in the base SetUp returns from that function alone, so without this
        // check the code below would go on with a manager that may not have been set up.
        if (HasFatalFailure())
            return;
        m_request = m_manager->CreateRequest(-1);
        ASSERT_NE(m_request, nullptr);
    }

    // Returns how many bytes from the front of m_received the caller may now discard. ReadFrames
    // leaves removing them to its caller, so the buffer still has its full size afterwards.
    uint32_t Read(const std::string& bytes)
    {
        Fill(m_received, bytes);
        return m_request->ReadFrames(m_received, m_messages, m_control, &m_voice);
    }

    KVBINRequest* m_request = nullptr;
    Buffer m_received;
    CommandBuffer m_messages;
    CommandBuffer m_control;
    Buffer m_voice;
};

// A result of 0 tells the caller to keep everything and call again once more bytes have arrived.
// Otherwise the result covers whole frames and any garbage before them: "xyz" and a message give 3
// plus the size of the message, while a partial frame at the end is left out of the count.
TEST_F(KVBINFramesTest, ReaderSplitsFramesAndKeepsWhatIsIncomplete)
{
    const std::string record = Record(17, 0, "hello");
    const std::string message = FrameBytes('M', 5, 0, record);
    const std::string ping = FrameBytes('S', 5, 256, "");
    // Cut at 30 bytes, the frame has its header but not all 20 payload bytes, so its length is
    // known and cannot be met yet.
    std::string incomplete = FrameBytes('M', 5, 0, std::string(20, 'x'), "SMS3").substr(0, 30);
    struct Case
    {
        const char* name;
        std::string bytes;
        uint32_t result;
        // The two outputs differ in form: a message frame hands over its bare record, a control
        // frame is copied whole with its header. That is why the cases expect record here but
        // ping, a complete frame, in control.
        std::string messages;
        std::string control;
    } cases[] = {
        {"header and part of a payload", incomplete, 0, "", ""},
        {"two frames", message + ping, static_cast<uint32_t>(message.size() + ping.size()), record, ping},
        {"garbage before a tag", "xyz" + message, static_cast<uint32_t>(3 + message.size()), record, ""},
        // Both tags are accepted wherever they come, the server's first.
        {"server tag before own tag", FrameBytes('S', 5, 256, "", "SMS3") + message,
         static_cast<uint32_t>(ping.size() + message.size()), record, FrameBytes('S', 5, 256, "", "SMS3")},
        {"complete frame then a partial one", message + incomplete, static_cast<uint32_t>(message.size()), record, ""},
    };
    for (const Case& c : cases)
    {
        m_messages.SetSize(0);
        m_control.SetSize(0);
        EXPECT_EQ(Read(c.bytes), c.result) << c.name;
        // Guards the split of work with the caller: a reader that removed bytes itself would make
        // the caller, which removes the returned count, drop them twice.
        EXPECT_EQ(m_received.GetSize(), c.bytes.size()) << c.name;
        EXPECT_EQ(ToHex(Bytes(m_messages)), ToHex(c.messages)) << c.name;
        EXPECT_EQ(ToHex(Bytes(m_control)), ToHex(c.control)) << c.name;
        EXPECT_FALSE(m_request->HasError()) << c.name;
    }
}

// A scene broadcast reaches this device's users: at server level 2 those in
// the scene, below it all of them; remote users never (their devices get
// the broadcast themselves).
TEST_F(KVBINFramesTest, SceneBroadcastReachesLocalUsersByLevel)
{
    // Local user 0 is in scene 7, local user 1 in scene 8 and remote user 9 in scene 7. At level 2
    // the scene number decides, so user 0 alone gets the message; at level 1 both local users do.
    m_local->SetSceneID(7);
    NewUser(1, {})->SetSceneID(8);
    RemoteUser(9, 7);
    // The broadcast carries a record of kind 34 for scene 7. The reader turns it into one record
    // of kind 17 for each receiving user, with that user's number in place of the scene's.
    const std::string frame = FrameBytes('B', 9, 7, Record(34, 7, "go"));
    struct Case
    {
        uint8_t level;
        std::string expected;
    } cases[] = {
        {2, Record(17, 0, "go")},
        {1, Record(17, 0, "go") + Record(17, 1, "go")},
    };
    for (const Case& c : cases)
    {
        m_request->SetServerLevel(c.level);
        m_messages.SetSize(0);
        EXPECT_EQ(Read(frame), frame.size());
        EXPECT_EQ(ToHex(Bytes(m_messages)), ToHex(c.expected)) << int(c.level);
    }
}

// On a server a frame goes on to the connections of the users it names:
// never back to its sender, to this device's users (delivered here) or the
// loopback channel, and once per connection; a client drops what is not
// for its own users.
TEST_F(KVBINFramesTest, ServerRelaysFramesToOtherConnections)
{
    // The three connections are put on the server's side, while loopback stays as it was created.
    // Differing client levels on the two peers show that each peer's level, not just the sender's,
    // shapes the frame it is sent.
    m_request->SetClientSide(false);
    KVBINRequest* twoUsers = m_manager->CreateRequest(-1);
    KVBINRequest* firstLevel = m_manager->CreateRequest(-1);
    KVBINRequest* loopback = m_manager->CreateRequest(-1);
    twoUsers->SetClientSide(false);
    firstLevel->SetClientSide(false);
    twoUsers->SetClientLevel(2);
    firstLevel->SetClientLevel(1);
    m_local->SetSceneID(7);
    RemoteUser(9, 7);
    RemoteUser(10, 7);
    RemoteUser(11, 8);
    // User 5 is the sender. Users 9 and 10 share a connection, so a relay made per user instead of
    // per connection would show up as a doubled frame. User 11 is in scene 8, outside the scene
    // broadcast. On the loopback, user 0 exists in the game and user 12 does not.
    const struct
    {
        KVBINRequest* route;
        uint32_t user;
    } routes[] = {{m_request, 5}, {twoUsers, 9}, {twoUsers, 10}, {firstLevel, 11}, {loopback, 0}, {loopback, 12}};
    for (const auto& r : routes)
    {
        m_manager->RegisterMessageRoute(r.route, r.user);
        m_manager->AddUserToSession(String("Default"), r.user);
    }
    const std::string broadcast = Record(34, 7, "b");
    const std::string toAll = Record(34, 7, "c");
    // The two strings named after connections are what must stand in their send queues, headers
    // included; delivered is the bare record for this device's own user. An empty string means
    // that nothing may be written there.
    struct Case
    {
        const char* name;
        bool serving;
        uint8_t serverLevel;
        std::string frame;
        std::string twoUsers;
        std::string firstLevel;
        std::string delivered;
    } cases[] = {
        {"scene broadcast, second level", true, 2, FrameBytes('B', 5, 7, broadcast), FrameBytes('B', 5, 7, broadcast),
         "", Record(17, 0, "b")},
        // The first-level peer learns its own user as the target.
        {"scene broadcast, first level", true, 1, FrameBytes('B', 5, 7, broadcast), FrameBytes('B', 5, 7, broadcast),
         FrameBytes('B', 5, 11, broadcast), Record(17, 0, "b")},
        {"broadcast to all", true, 2, FrameBytes('C', 5, 0, toAll), FrameBytes('C', 5, 0, toAll),
         FrameBytes('C', 5, 11, toAll), Record(17, 0, "c")},
        {"message to a remote user", true, 2, FrameBytes('M', 5, 11, Record(17, 11, "m")), "",
         FrameBytes('M', 5, 11, Record(17, 11, "m")), ""},
        {"message to a local user", true, 2, FrameBytes('M', 5, 0, Record(17, 0, "m")), "", "", Record(17, 0, "m")},
        {"message to a loopback user the game lacks", true, 2, FrameBytes('M', 5, 12, Record(17, 12, "m")), "", "",
         ""},
        {"message to a remote user on a client", false, 2, FrameBytes('M', 5, 11, Record(17, 11, "m")), "", "", ""},
    };
    // With server level 2 the broadcast for scene 7 skips user 11 in scene 8. With level 1 the
    // scene no longer limits it, so firstLevel gets it too, with the target 7 in the header
    // rewritten to 11 and the record inside unchanged.
    for (const Case& c : cases)
    {
        m_manager->SetServerMode(c.serving);
        m_request->SetServerLevel(c.serverLevel);
        m_messages.SetSize(0);
        // The loopback queue is not emptied here, so its check at the end of a case also covers
        // the cases before it.
        for (KVBINRequest* request : {m_request, twoUsers, firstLevel})
            request->GetSendQueue().SetSize(0);
        EXPECT_EQ(Read(c.frame), c.frame.size()) << c.name;
        EXPECT_EQ(ToHex(Bytes(twoUsers->GetSendQueue())), ToHex(c.twoUsers)) << c.name;
        EXPECT_EQ(ToHex(Bytes(firstLevel->GetSendQueue())), ToHex(c.firstLevel)) << c.name;
        EXPECT_EQ(ToHex(Bytes(m_messages)), ToHex(c.delivered)) << c.name;
        EXPECT_EQ(m_request->GetSendQueue().GetSize(), 0u) << c.name;
        EXPECT_EQ(loopback->GetMessageQueue().GetSize(), 0u) << c.name;
    }
    // A voice frame goes whole, header included, into its own buffer. The last case left server
    // mode off, so this one is read as on a client.
    const std::string voice = FrameBytes('N', 9, 0, U32(2) + std::string("\x40\x1f\x01\x00", 4) + "vv");
    EXPECT_EQ(Read(voice), voice.size());
    EXPECT_EQ(Bytes(m_voice), voice);
    Destroy(twoUsers);
    Destroy(firstLevel);
    Destroy(loopback);
}

// A peer's length decides how long bytes are kept: a frame larger than its
// letter allows, or a flood without a tag, drops the connection instead of
// growing the buffer; a record that does not fill its frame exactly is
// skipped, since rewriting or queueing it would write past it or
// desynchronise the message queue.
TEST_F(KVBINFramesTest, HostileFramesAreRefusedOrSkipped)
{
    // Drops warnings logged earlier, which would otherwise satisfy the check at the end of the
    // test.
    LogCapture::Clear();
    // Follows each skipped frame as a probe: it reaches m_control only if the reader moved on by
    // exactly the length of the bad frame.
    const std::string next = FrameBytes('S', 5, 256, "");
    // The last argument of FrameBytes puts a false length in a header that has no payload behind
    // it. The refusal must therefore come from the header alone, before the announced bytes are
    // waited for. The short records, in contrast, agree with their own size field (4 + 2 = 6
    // bytes, 1 + 2 = 3), so being too short for a record's 7-byte head is what rules them out.
    struct Case
    {
        const char* name;
        std::string bytes;
        bool error;
    } cases[] = {
        {"length 0xFFFFFFFF", FrameBytes('M', 5, 0, "", "SMN3", 0xFFFFFFFFll), true},
        {"control over 1 MiB", FrameBytes('S', 5, 4, "", "SMN3", 1024 * 1024 + 1), true},
        {"message over one record", FrameBytes('C', 5, 0, "", "SMN3", 0xFFFF + 3), true},
        {"unknown letter over 1 MiB", FrameBytes('Q', 5, 0, "", "SMN3", 1024 * 1024 + 1), true},
        {"no tag in over 1 MiB", std::string(1024 * 1024 + 64, 'z'), true},
        {"message under 7 bytes", FrameBytes('M', 5, 0, std::string("\x04\x00\x11\x00\x00\x00", 6)) + next, false},
        {"size differs from payload", FrameBytes('M', 5, 0, Record(17, 0, "abc") + "!") + next, false},
        {"3-byte broadcast", FrameBytes('B', 5, 0, std::string("\x01\x00\x22", 3)) + next, false},
        {"3-byte broadcast to all", FrameBytes('C', 5, 0, std::string("\x01\x00\x22", 3)) + next, false},
    };
    for (const Case& c : cases)
    {
        // The cases share one request, so an error raised by one would otherwise be taken for the
        // result of the next.
        m_request->SetError(false);
        m_messages.SetSize(0);
        m_control.SetSize(0);
        uint32_t result = Read(c.bytes);
        EXPECT_EQ(m_request->HasError(), c.error) << c.name;
        // Holds for both outcomes: after an error the whole buffer counts as handled, so nothing
        // of it is kept, and after a skip both the bad frame and the one behind it have been
        // consumed.
        EXPECT_EQ(result, c.bytes.size()) << c.name;
        EXPECT_EQ(m_messages.GetSize(), 0u) << c.name;
        // The frame after a skipped one is still read.
        EXPECT_EQ(Bytes(m_control), c.error ? std::string() : next) << c.name;
    }
    EXPECT_FALSE(LogCapture::Warnings().empty());
}

// A message frame was delivered, or relayed, whatever record it carried: a
// peer could post object events, or messages for users the frame did not name.
TEST_F(KVBINFramesTest, MessageFramesCarryingRecordsNoSenderWritesWereDelivered)
{
    // In server mode, with user 11 routed to peer, a frame for user 11 has a way out. Without that
    // route the empty send queue checked below would prove nothing about the record being refused.
    m_manager->SetServerMode(true);
    m_request->SetClientSide(false);
    RemoteUser(11, 0);
    KVBINRequest* peer = m_manager->CreateRequest(-1);
    peer->SetClientSide(false);
    m_manager->RegisterMessageRoute(peer, 11);
    LogCapture::Clear();
    const std::string next = FrameBytes('S', 5, 256, "");
    // Kind 1 for number 3 is also what the warning text checked further down must name, since the
    // first case is the one that gets logged.
    const std::string objectEvent = Record(1, 3, U32(8) + "x");
    struct Case
    {
        const char* name;
        std::string frame;
    } cases[] = {
        {"object event for a local user", FrameBytes('M', 5, 0, objectEvent)},
        {"object event for a remote user", FrameBytes('M', 5, 11, objectEvent)},
        {"record for user 7 in a frame for a local user", FrameBytes('M', 5, 0, Record(17, 7, "m"))},
        {"record for a local user in a frame for a remote user", FrameBytes('M', 5, 11, Record(17, 0, "m"))},
        {"scene event", FrameBytes('M', 5, 0, Record(34, 0, "m"))},
        {"user state change", FrameBytes('M', 5, 0, Record(18, 0, "m"))},
    };
    for (const Case& c : cases)
    {
        m_messages.SetSize(0);
        m_control.SetSize(0);
        peer->GetSendQueue().SetSize(0);
        EXPECT_EQ(Read(c.frame + next), c.frame.size() + next.size()) << c.name;
        EXPECT_EQ(m_messages.GetSize(), 0u) << c.name;
        EXPECT_EQ(peer->GetSendQueue().GetSize(), 0u) << c.name;
        // Skipped by its length: the frame after it is still read.
        EXPECT_EQ(Bytes(m_control), next) << c.name;
        // A wrong record costs the sender that frame alone, unlike an oversized length, which ends
        // the connection.
        EXPECT_FALSE(m_request->HasError()) << c.name;
    }
    // Said once for the connection, not once per frame a peer can repeat.
    EXPECT_EQ(LogCapture::Warnings().size(), 1u);
    // Six cases were skipped and one warning was written, so it must be the one for the first
    // case, whose record is Record(1, 3).
    EXPECT_TRUE(LogCapture::Contains('W', "kind 1 for 3 skipped"));

    // What senders write still goes through, here and on to the peer.
    m_messages.SetSize(0);
    const std::string toRemote = FrameBytes('M', 5, 11, Record(17, 11, "m"));
    // Both frames have a one-letter payload and differ only in the user they name, so they are
    // equally long and twice the size of one is the sum.
    EXPECT_EQ(Read(FrameBytes('M', 5, 0, Record(17, 0, "m")) + toRemote), 2 * toRemote.size());
    EXPECT_EQ(Bytes(m_messages), Record(17, 0, "m"));
    EXPECT_EQ(Bytes(peer->GetSendQueue()), toRemote);
    Destroy(peer);
}

// Bytes without a tag are kept up to the limit and no further: the limit
// counted only the places where a whole tag could still begin, so the
// connection was dropped three bytes late.
TEST_F(KVBINFramesTest, BytesWithoutATagWereKeptThreeBytesPastTheLimit)
{
    // Taken from the reader's own constant, so the cases stay exactly at the edge if the limit is
    // changed.
    const size_t limit = KVBINFrame::kMaxBytesBeforeTag;
    const std::string ping = FrameBytes('S', 5, 256, "");
    // The count that matters is of bytes that cannot belong to a tag. With "SMN" at the end, limit
    // + 3 bytes are held but only limit of them are certain garbage, so the connection stays and
    // the result is 0. With limit + 1 bytes of 'z' before a complete frame it is dropped, and that
    // frame is not delivered.
    struct Case
    {
        const char* name;
        std::string bytes;
        bool dropped;
        uint32_t result;
        std::string control;
    } cases[] = {
        {"the limit", std::string(limit, 'z'), false, 0, ""},
        {"one past the limit", std::string(limit + 1, 'z'), true, static_cast<uint32_t>(limit + 1), ""},
        {"three past the limit", std::string(limit + 3, 'z'), true, static_cast<uint32_t>(limit + 3), ""},
        // The start of a tag at the end may be the next frame's.
        {"the limit and a tag's first bytes", std::string(limit, 'z') + "SMN", false, 0, ""},
        {"the limit and a frame", std::string(limit, 'z') + ping, false,
         static_cast<uint32_t>(limit + ping.size()), ping},
        {"one past the limit and a frame", std::string(limit + 1, 'z') + ping, true,
         static_cast<uint32_t>(limit + 1 + ping.size()), ""},
    };
    for (const Case& c : cases)
    {
        m_request->SetError(false);
        m_control.SetSize(0);
        EXPECT_EQ(Read(c.bytes), c.result) << c.name;
        EXPECT_EQ(m_request->HasError(), c.dropped) << c.name;
        EXPECT_EQ(Bytes(m_control), c.control) << c.name;
    }
}

// Random streams, fed in random pieces the way the receive step feeds them,
// never read outside the bytes received and never return past them.
TEST_F(KVBINFramesTest, SeededRandomStreamsAreReadSafely)
{
    // The streams name users 0 to 11. These lines make 0 a local user and 9 a remote one with a
    // route, both in a session, so the random numbers meet known users as well as unknown ones.
    m_manager->SetServerMode(true);
    RemoteUser(9, 7);
    m_manager->RegisterMessageRoute(m_request, 9);
    m_manager->AddUserToSession(String("Default"), 9);
    m_manager->AddUserToSession(String("Default"), 0);
    // Q is a letter the reader does not know, mixed in so that unknown frames are passed over in
    // the middle of a stream too.
    const char* letters = "MBCNSTYQ";
    // The fixed seed gives the same streams on each run of the same build, so a failure can be
    // repeated.
    std::mt19937 random(20240611);
    for (int round = 0; round < 200; ++round)
    {
        std::string stream;
        while (stream.size() < 4096)
        {
            // One pick in four is a run of 0 to 8 equal bytes without a header, which makes the
            // reader search for the next tag.
            uint32_t pick = random() % 4;
            if (pick == 0)
                stream += std::string(random() % 9, static_cast<char>(random()));
            else
            {
                std::string payload(random() % 40, '\0');
                for (char& c : payload)
                    c = static_cast<char>(random());
                // Purely random payloads would hardly ever pass the record checks. One pick in
                // four therefore gets a well-formed record, if the payload has the 7 bytes that
                // the head replaces, so the code behind those checks is reached as well.
                if (pick == 1 && payload.size() >= 7)
                    payload = Record(random() % 2 ? 17 : 34, random() % 12, payload.substr(7));
                // About one frame in eight lies about its length. The 64-bit type keeps -1 apart
                // from every 32-bit length, 0xFFFFFFFF included.
                int64_t length = random() % 8 == 0 ? static_cast<int64_t>(random()) : -1;
                stream += FrameBytes(letters[random() % 8], random() % 12, random() % 12, payload,
                                random() % 2 ? "SMN3" : "SMS3", length);
            }
        }
        Buffer& received = m_received;
        // A round may end with a partial frame or an error, and bytes left from it would run into
        // the new stream.
        received.SetSize(0);
        m_request->SetError(false);
        // An error ends the round, as a connection in that state is given up; the rest of the
        // stream is not fed.
        for (size_t at = 0; at < stream.size() && !m_request->HasError();)
        {
            size_t piece = 1 + random() % 300;
            piece = std::min(piece, stream.size() - at);
            received.AddData(static_cast<uint32_t>(piece), stream.data() + at);
            at += piece;
            uint32_t handled = m_request->ReadFrames(received, m_messages, m_control, &m_voice);
            // Must come before the removal, and as an ASSERT, because RemoveLeft would otherwise
            // be asked for more bytes than the buffer holds.
            ASSERT_LE(handled, received.GetSize());
            // What was not handled stays at the front and the next piece is added behind it, so a
            // frame cut into several pieces is put together again.
            received.RemoveLeft(handled);
        }
        m_messages.SetSize(0);
        m_control.SetSize(0);
        m_voice.SetSize(0);
        m_request->GetSendQueue().SetSize(0);
    }
}

// ---------------------------------------------------------------------------
// Control frames

// A server whose current session is "Default".
class KVBINControlTest : public KVBINFramesTest
{
protected:
    void SetUp() override
    {
        KVBINFramesTest::SetUp();
        if (HasFatalFailure())
            return;
        Kernel::NetworkInfos* infos = m_kernel->GetNetworkInfos();
        ASSERT_NE(infos, nullptr);
        // Servers and sessions are stored under the CRC32 of their names, and currentServer and
        // currentSession hold those same keys. All four have to agree for the session name
        // "Default" to be found when a join frame is written.
        const uint32_t server = ComputeCRC32OfString("127.0.0.1:5354", 0);
        const uint32_t session = ComputeCRC32OfString("Default", 0);
        Kernel::ServerInfos record;
        record.name = "127.0.0.1:5354";
        Kernel::SessionInfos entry;
        entry.name = "Default";
        record.sessions.Add(session, entry);
        infos->servers.Add(server, record);
        infos->currentServer = server;
        infos->currentSession = session;
    }
    void TearDown() override
    {
        // The infos belong to the kernel, not to this test, so the entries are taken out and the
        // current keys set back to 0 before the base class tears down.
        Kernel::NetworkInfos* infos = m_kernel->GetNetworkInfos();
        infos->servers.RemoveAll();
        infos->currentServer = infos->currentSession = 0;
        KVBINFramesTest::TearDown();
    }

    // A fresh buffer for each call makes the returned string exactly what this one call wrote,
    // which may be several frames or none. In the cases below mode 0 is used for what a client
    // sends of its own accord and mode 1 for a server's replies.
    std::string Write(uint32_t code, uint32_t user, uint32_t extra, int mode)
    {
        Buffer output;
        m_request->WriteControlFrame(code, user, extra, output, mode);
        return Bytes(output);
    }
};

// User 4 is routed to the request under test and user 6 to another one. The ID, "U" and the
// number, is added only for a first-level client and its own user; a second-level client gets a
// 'Y' frame without it, and news of user 6 goes out as a plain 'S' frame.
TEST_F(KVBINControlTest, HandshakeReplyCarriesTheIDOnlyToItsOwnFirstLevelConnection)
{
    m_manager->SetServerMode(true);
    m_request->SetClientSide(false);
    m_manager->AddUserToSession(String("Default"), 4);
    KVBINRequest* other = m_manager->CreateRequest(-1);
    m_manager->RegisterMessageRoute(m_request, 4);
    m_manager->RegisterMessageRoute(other, 6);
    // One session, then the name's length and the name. The 8 counts the terminating zero of
    // "Default", which the explicit length also copies into the string.
    const std::string list = U32(1) + U32(8) + std::string("Default", 8) + U32(1);
    struct Case
    {
        const char* name;
        uint8_t clientLevel;
        uint32_t user;
        std::string expected;
    } cases[] = {
        {"second-level client", 2, 4, FrameBytes('Y', 4, 4, list)},
        {"first-level client, its own user", 1, 4, FrameBytes('S', 4, 4, list + "U" + U32(4))},
        // A notice about another connection's user must not rename this one.
        {"first-level client, another user", 1, 6, FrameBytes('S', 6, 4, list)},
    };
    for (const Case& c : cases)
    {
        m_request->SetClientLevel(c.clientLevel);
        EXPECT_EQ(ToHex(Write(4, c.user, 0, 1)), ToHex(c.expected)) << c.name;
    }
    Destroy(other);
}

// Compares whole frames, so any change in field order, width or terminating zero fails here before
// it can break the exchange with a peer. The diffusion list, for example, is the user 0, the count
// 2 and then the entries 3 and 8.
TEST_F(KVBINControlTest, ControlFramesByteForByte)
{
    const uint32_t game = m_gameManager->GetGameID();
    m_local->AddUserToDiffusionList(3);
    m_local->AddUserToDiffusionList(8);
    m_local->SetSceneID(12);
    // The client hello depends on this level: at 2 it is written, and the end of the test shows
    // that at 1 it is not.
    m_request->SetServerLevel(2);
    struct Case
    {
        const char* name;
        // Write is called with user 0 in each case. The server hello nevertheless names 77 in both
        // header and payload, because there the number comes from extra.
        uint32_t code;
        uint32_t extra;
        int mode;
        bool serving;
        std::string expected;
    } cases[] = {
        {"join", 1, 0, 0, false, FrameBytes('T', 0, 1, U32(game) + U32(8) + std::string("Default", 8))},
        {"client handshake", 4, 0, 0, false, FrameBytes('T', 0, 4, U32(game))},
        {"scene", 16, 0, 0, false, FrameBytes('T', 0, 16, U32(12))},
        {"diffusion list", 64, 0, 0, false, FrameBytes('T', 0, 64, U32(0) + U32(2) + U32(3) + U32(8))},
        {"client hello", 4096, 0, 0, false, FrameBytes('T', 0, 4096, std::string("\x02", 1) + U32(game))},
        {"server hello", 4096, 77, 1, true, FrameBytes('Y', 77, 4096, std::string("\x02U", 2) + U32(77) + U32(0))},
        // A server's answer to a leave is followed by the session list.
        {"leave reply", 2, 0, 1, true, FrameBytes('Y', 0, 2, "") + FrameBytes('Y', 0, 4, U32(0))},
    };
    for (const Case& c : cases)
    {
        m_manager->SetServerMode(c.serving);
        m_request->SetClientLevel(2);
        EXPECT_EQ(ToHex(Write(c.code, 0, c.extra, c.mode)), ToHex(c.expected)) << c.name;
    }
    // A first-level server gets no hello; a user the game lacks no scene.
    m_manager->SetServerMode(false);
    m_request->SetServerLevel(1);
    EXPECT_EQ(Write(4096, 0, 0, 0), "");
    EXPECT_EQ(Write(16, 42, 0, 0), "");
}

// UINT32_MAX is -1 as an unsigned number. In mode 0 it yields one frame each for local users 0 and
// 1 and none for remote user 9; in mode 1 it stands for local user 0 alone.
TEST_F(KVBINControlTest, UserMinusOneMeansEveryLocalUserOrTheLocalUser)
{
    NewUser(1, {});
    RemoteUser(9, 0);
    EXPECT_EQ(ToHex(Write(256, UINT32_MAX, 0, 0)), ToHex(FrameBytes('S', 0, 256, "") + FrameBytes('S', 1, 256, "")));
    EXPECT_EQ(ToHex(Write(256, UINT32_MAX, 0, 1)), ToHex(FrameBytes('S', 0, 256, "")));
}

TEST_F(KVBINControlTest, NothingIsWrittenWithoutAGameManager)
{
    m_network->SetGameManager(nullptr);
    EXPECT_EQ(Write(256, 0, 0, 0), "");
    // Put back so that the teardown finds the fixture as it was set up. The check above is an
    // EXPECT, which does not leave the test when it fails, so this line is still reached.
    m_network->SetGameManager(m_gameManager);
}

} // namespace
