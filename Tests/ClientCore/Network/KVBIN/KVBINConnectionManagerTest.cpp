// The KVBIN connection manager: message and voice frame writers, routes and
// sessions.
#include "KVBINFixture.h"

#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/AI/MessageRecord.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"

#include <functional>

using namespace KVBINFixture;

namespace {

// Drives the fixture's connection manager over a live game and checks the bytes it writes and the
// tables it keeps. The frame tests pass in command and voice buffers and compare the whole output
// with expected bytes. The route and session tests create requests on socket -1, so what is meant
// for a peer can be read back from the request's send queue. Routes, sessions, game users and the
// network thread's views are tied together by user ID, so removing a request must update them
// together. The two large tests compare work counters before and after a call, not elapsed time.
class KVBINConnectionManagerTest : public KVBINFixture::Test
{
};

// Golden frames, written out by hand and checked with xxd.
TEST_F(KVBINConnectionManagerTest, MessageFramesByteForByte)
{
    struct Case
    {
        const char* name;
        uint8_t kind;
        // The writer's return value: 1 when the record was consumed, 0 when it stays in the
        // stream. A frame is written to the output in both cases.
        int result;
        // Tag, letter, payload length, the two IDs, then the record, with integers low byte first.
        // The record "ab" has size 1 + 4 + 2 = 7, and its own two size bytes make the payload 9,
        // hence 09000000 after the letter (4d or 42).
        const char* hex;
    } cases[] = {
        {"user message", 17, 1, "534d4e334d09000000030000000900000007001109000000" "6162"},
        // Stays at the record: the game still delivers it on this device.
        {"scene broadcast", 34, 0, "534d4e334209000000030000000900000007002209000000" "6162"},
    };
    for (const Case& c : cases)
    {
        CommandBuffer stream;
        // Two stray bytes go before the record, so a writer that started at offset 0 instead of
        // the read position would take "zz" for the record size.
        Fill(stream, "zz" + Record(c.kind, 9, "ab"));
        stream.SetReadPosition(2);
        Buffer output;
        EXPECT_EQ(m_manager->WriteMessageFrame(&stream, 3, 9, &output), c.result) << c.name;
        EXPECT_EQ(ToHex(Bytes(output)), c.hex) << c.name;
        // The stream holds 2 + 9 = 11 bytes: a result of 1 leaves the position at 11, a result of
        // 0 leaves it at 2, where the record can be read again.
        EXPECT_EQ(stream.GetReadPosition(), c.result ? stream.GetSize() : 2u) << c.name;
    }
}

TEST_F(KVBINConnectionManagerTest, MessageWriterConsumesWhatItCannotFrame)
{
    // The cut record is 6 of 9 bytes: its size field still says 7, but only 4 bytes follow. The
    // one-byte stream cannot even hold the 16-bit size.
    struct Case
    {
        const char* name;
        std::string bytes;
        // False passes a null output pointer; the record itself is then well formed.
        bool output;
    } cases[] = {
        {"no output", Record(17, 9, "ab"), false},
        {"other kind", Record(1, 9, "ab"), true},
        {"size past the stream", Record(17, 9, "ab").substr(0, 6), true},
        {"one byte", "\x01", true},
    };
    for (const Case& c : cases)
    {
        CommandBuffer stream;
        Fill(stream, c.bytes);
        Buffer output;
        EXPECT_EQ(m_manager->WriteMessageFrame(&stream, 3, 9, c.output ? &output : nullptr), 1) << c.name;
        EXPECT_EQ(output.GetSize(), 0u) << c.name;
        // Bad input must still move the position to the end; a caller looping until the stream is
        // used up would otherwise meet the same bytes again.
        EXPECT_EQ(stream.GetReadPosition(), stream.GetSize()) << c.name;
    }
    // A null stream gives the same result as a consumed one, even with no output either.
    EXPECT_EQ(m_manager->WriteMessageFrame(nullptr, 3, 9, nullptr), 1);
}

TEST_F(KVBINConnectionManagerTest, VoiceFrameInPlace)
{
    Buffer voice;
    // The ramp repeats every 256 bytes, so samples moved by a wrong distance or overwritten during
    // the move show up in the comparison.
    std::string samples(1280, '\0');
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<char>(i);
    Fill(voice, samples);
    // The same buffer in and out.
    EXPECT_EQ(m_manager->WriteStreamFrame(voice, 4, 0, (1u << 16) | 8000u, voice), 1);
    // The payload opens with the sample byte count and the format word: 8000 is 0x1F40, so (1 <<
    // 16) | 8000 is stored as 40 1f 01 00. The explicit length of 4 keeps the final zero byte in
    // the string.
    const std::string expected = FrameBytes('N', 4, 0, U32(1280) + std::string("\x40\x1f\x01\x00", 4) + samples);
    // 4 + 4 + 1280 = 1288: the length field counts the two leading words but not the 17-byte frame
    // header.
    EXPECT_EQ(KVBINFrame::ReadU32(voice.GetData() + KVBINFrame::kOffsetLength), 1288u);
    EXPECT_TRUE(Bytes(voice) == expected);
}

TEST_F(KVBINConnectionManagerTest, ProtocolTagIsFourCharacters)
{
    EXPECT_EQ(std::string(m_manager->GetProtocolTag().GetBuffer()), "SMN3");
    // Three characters are refused; the next call shows that a refusal does not block a later
    // valid tag.
    EXPECT_FALSE(m_manager->SetProtocolTag(String("SMS")));
    EXPECT_TRUE(m_manager->SetProtocolTag(String("SMS3")));
    EXPECT_EQ(std::string(m_manager->GetProtocolTag().GetBuffer()), "SMS3");
}

TEST_F(KVBINConnectionManagerTest, OnlyTheDefaultSessionHoldsEachUserOnceUntilEmpty)
{
    const String name("Default");
    EXPECT_EQ(m_manager->AddUserToSession(String("Lobby"), 3), 0);
    // The refused name must not leave an empty session behind.
    EXPECT_EQ(m_manager->GetSessionCount(), 0u);
    EXPECT_EQ(m_manager->AddUserToSession(name, 3), 1);
    // Adding a member again reports success but adds no second entry, as the count of 2 below
    // shows.
    EXPECT_EQ(m_manager->AddUserToSession(name, 3), 1);
    EXPECT_EQ(m_manager->AddUserToSession(name, 4), 1);
    KVBINConnectionManager::UserList members;
    ASSERT_EQ(m_manager->GetSessionMembers(name, members), 1);
    ASSERT_EQ(members.GetCount(), 2u);
    EXPECT_EQ(members[0], 3u);
    EXPECT_EQ(members[1], 4u);
    EXPECT_EQ(std::string(m_manager->GetSessionOfUser(4).GetBuffer()), "Default");
    EXPECT_EQ(m_manager->RemoveUserFromSession(String("Lobby"), 3), 0);
    EXPECT_EQ(m_manager->RemoveUserFromSession(name, 3), 1);
    EXPECT_EQ(m_manager->GetSessionMemberCount(name), 1u);
    // Taking out the last member ends the session itself, so later lookups and removals return 0.
    EXPECT_EQ(m_manager->RemoveUserFromSession(name, 4), 1);
    EXPECT_EQ(m_manager->GetSessionCount(), 0u);
    EXPECT_EQ(m_manager->GetSessionMembers(name, members), 0);
    EXPECT_TRUE(m_manager->GetSessionOfUser(4).IsEmpty());
    EXPECT_EQ(m_manager->RemoveUserFromSession(name, 4), 0);
}

TEST_F(KVBINConnectionManagerTest, RoutesFindRequestsAndUsers)
{
    KVBINRequest* first = m_manager->CreateRequest(-1);
    KVBINRequest* second = m_manager->CreateRequest(-1);
    m_manager->RegisterMessageRoute(first, 8);
    m_manager->RegisterMessageRoute(first, 2);
    m_manager->RegisterMessageRoute(nullptr, 5);
    // User 8 now has a message route to one request and a voice route to the other; the two tables
    // are independent.
    m_manager->RegisterVoiceRoute(second, 8);
    EXPECT_EQ(first->GetRole(), KVBINRequest::kRoleMessageChannel);
    EXPECT_EQ(second->GetRole(), KVBINRequest::kRoleVoiceRegistering);
    EXPECT_EQ(m_manager->GetMessageRequest(8), first);
    EXPECT_EQ(m_manager->GetVoiceRequest(8), second);
    // A route to nowhere counts as a route but reaches no request.
    EXPECT_TRUE(m_manager->HasMessageRoute(5));
    EXPECT_EQ(m_manager->GetMessageRequest(5), nullptr);
    // Table order: by user ID.
    EXPECT_EQ(m_manager->GetUserOfRequest(first, 0), 2u);
    EXPECT_EQ(m_manager->GetUserOfRequest(first, 1), 8u);
    EXPECT_EQ(m_manager->GetUserOfRequest(first, 2), UINT32_MAX);
    first->SetDead(true);
    // A dead request is withheld from the lookup even though its route has not been unregistered
    // yet.
    EXPECT_EQ(m_manager->GetMessageRequest(8), nullptr);
    // One call clears the user from both the message and the voice table.
    m_manager->UnregisterUser(8);
    EXPECT_FALSE(m_manager->HasMessageRoute(8));
    EXPECT_EQ(m_manager->GetVoiceRequest(8), nullptr);

    second->SetPeerName(String("Pad"));
    EXPECT_EQ(m_manager->FindRequestByPeerName(String("Pad")), second);
    // The first request is dead by now, but the lookup by name still returns it.
    EXPECT_EQ(m_manager->FindRequestByPeerName(String("")), first);
    EXPECT_EQ(m_manager->FindRequestByPeerName(String("Other")), nullptr);
    Destroy(first);
    Destroy(second);
}

// Removing a request forgets its users: routes, session entries, and the
// remote users that stood for them; the session's other members are told.
TEST_F(KVBINConnectionManagerTest, RemovingARequestDropsItsUsersAndTellsTheSession)
{
    m_manager->SetServerMode(true);
    RemoteUser(6, 0);
    RemoteUser(7, 0);
    KVBINRequest* leaving = m_manager->CreateRequest(-1);
    KVBINRequest* staying = m_manager->CreateRequest(-1);
    leaving->SetClientSide(false);
    staying->SetClientSide(false);
    m_manager->RegisterMessageRoute(leaving, 6);
    m_manager->RegisterMessageRoute(staying, 7);
    m_manager->RegisterVoiceRoute(leaving, 6);
    m_manager->AddUserToSession(String("Default"), 6);
    m_manager->AddUserToSession(String("Default"), 7);

    m_manager->RemoveRequest(leaving);
    EXPECT_FALSE(m_manager->HasMessageRoute(6));
    EXPECT_EQ(m_manager->GetVoiceRequest(6), nullptr);
    EXPECT_EQ(m_game->FindPlayer(6), nullptr);
    EXPECT_NE(m_game->FindPlayer(7), nullptr);
    EXPECT_EQ(m_manager->GetSessionMemberCount(String("Default")), 1u);
    ASSERT_EQ(m_manager->GetRequests().GetCount(), 1u);
    EXPECT_EQ(m_manager->GetRequests()[0], staying);
    // The staying member heard of the leave, followed by the session list
    // as it stood when the leave was told.
    const std::string list = U32(1) + U32(8) + std::string("Default", 8) + U32(2);
    EXPECT_EQ(ToHex(Bytes(staying->GetSendQueue())), ToHex(FrameBytes('S', 6, 2, "") + FrameBytes('S', 6, 4, list)));
    // Deleted directly because it has already been removed from the manager; Destroy would remove
    // it a second time.
    Orrery::EngineCore::Memory::Delete(leaving);
    Destroy(staying);
}

TEST_F(KVBINConnectionManagerTest, NetworkManagerChoosesTheTagByKernelMode)
{
    EXPECT_EQ(std::string(m_manager->GetProtocolTag().GetBuffer()), KVBINConnectionManager::kClientTag);
    EXPECT_EQ(m_manager->GetNetworkManager(), m_network);
}

// The network thread's view of each user agrees with the game.
::testing::AssertionResult ViewsMatchTheGame(KVBINConnectionManager& manager, Orrery::EngineCore::Game& game)
{
    // Equal counts matter as well as the loop below: the loop finds missing or outdated views, but
    // only the count reveals one left over for a user who is gone.
    if (manager.GetUserViewCount() != game.GetUserCount())
        return ::testing::AssertionFailure() << manager.GetUserViewCount() << " views, " << game.GetUserCount()
                                             << " users";
    for (uint32_t i = 0; i < game.GetUserCount(); ++i)
    {
        Orrery::EngineCore::GamePlayer* user = game.GetUserAt(i);
        KVBINConnectionManager::UserView view;
        // The lookup comes first in the condition, so the view's fields are read only once it has
        // been filled.
        if (!manager.FindUserView(user->GetID(), view) || view.scene != user->GetSceneID() ||
            view.local != user->IsLocal())
            return ::testing::AssertionFailure() << "user " << user->GetID();
    }
    return ::testing::AssertionSuccess();
}

// The manager copied every user for the network thread each update: with
// 100,000 distant users, every frame walked them all. The copy now follows
// what changed, and an update in which nothing did looks at no user.
TEST_F(KVBINConnectionManagerTest, TheUsersViewForTheNetworkThreadFollowsOnlyWhatChanged)
{
    const uint32_t kDistant = 3000;
    for (uint32_t id = 10; id < 10 + kDistant; ++id)
        RemoteUser(id, id % 3);
    m_manager->RefreshUserViews();
    EXPECT_TRUE(ViewsMatchTheGame(*m_manager, *m_game));
    // The first refresh took in the 3000 new users; from here the counter must stand still while
    // nothing changes.
    const uint64_t idle = m_manager->GetUserViewWork();
    for (int i = 0; i < 3; ++i)
        m_manager->RefreshUserViews();
    EXPECT_EQ(m_manager->GetUserViewWork(), idle);

    // The changes run in order on the same game and are not undone, so each uses a user that the
    // earlier ones left in place.
    const struct
    {
        const char* change;
        std::function<void()> make;
    } changes[] = {
        {"scene", [&] { m_game->FindPlayer(20)->SetSceneID(77); }},
        {"locality", [&] { m_game->FindPlayer(21)->SetLocal(true); }},
        {"ID", [&] { m_game->ChangeUserID(22, 90000); }},
        {"arrival", [&] { RemoteUser(5, 1); }},
        {"departure", [&] { m_game->DestroyPlayer(23); }},
        {"local user's scene", [&] { m_local->SetSceneID(4); }},
    };
    for (const auto& c : changes)
    {
        SCOPED_TRACE(c.change);
        const uint64_t before = m_manager->GetUserViewWork();
        c.make();
        m_manager->RefreshUserViews();
        EXPECT_TRUE(ViewsMatchTheGame(*m_manager, *m_game));
        // At most two users looked at per change, out of some 3000; that leaves room for an ID
        // change to touch both the old ID and the new one.
        EXPECT_LE(m_manager->GetUserViewWork() - before, 2u);
    }
    KVBINConnectionManager::UserViewList locals;
    m_manager->CopyLocalUserViews(locals);
    // User 21 became local above, so this list must have followed that change too.
    ASSERT_EQ(locals.GetCount(), m_game->GetLocalUserCount());
    for (uint32_t i = 0; i < locals.GetCount(); ++i)
    {
        EXPECT_EQ(locals[i].id, m_game->GetLocalUserAt(i)->GetID());
        EXPECT_EQ(locals[i].scene, m_game->GetLocalUserAt(i)->GetSceneID());
    }
}

// A connection that carried a host's users went: each user left alone, a
// walk of the message queues and of the departures apiece. They now leave
// together, in one walk, and the routes of the others stay.
TEST_F(KVBINConnectionManagerTest, AConnectionThatCarriedManyUsersTakesThemAllOutTogether)
{
    KVBINRequest* leaving = m_manager->CreateRequest(-1);
    KVBINRequest* staying = m_manager->CreateRequest(-1);
    const uint32_t kCarried = 5000;
    for (uint32_t id = 10; id < 10 + 2 * kCarried; ++id)
    {
        RemoteUser(id, 0);
        // IDs run from 10 to 10009: the 5000 even ones go to the leaving request, the 5000 odd
        // ones to the staying one.
        m_manager->RegisterMessageRoute(id % 2 ? staying : leaving, id);
    }
    m_messages->PushMessageArgumentString("onX");
    // Queues a message for user 10, one of those about to leave, so the message queues are not
    // empty when they are walked.
    m_messages->SendAIMessage(m_game->FindPlayer(10), "Lobby", Orrery::EngineCore::MessageRecord::kKindUserEvent);
    const uint64_t walks = m_messages->GetReaddressWalkCount();
    m_manager->RemoveRequest(leaving);
    EXPECT_EQ(m_messages->GetReaddressWalkCount(), walks + 1);
    // The 5000 users of the staying request plus the local user.
    EXPECT_EQ(m_game->GetUserCount(), kCarried + 1);
    for (uint32_t id = 10; id < 10 + 2 * kCarried; ++id)
    {
        ASSERT_EQ(m_game->FindPlayer(id) != nullptr, id % 2 == 1) << id;
        ASSERT_EQ(m_manager->HasMessageRoute(id), id % 2 == 1) << id;
    }
    m_manager->RefreshUserViews();
    EXPECT_TRUE(ViewsMatchTheGame(*m_manager, *m_game));
    m_messages->Reset();
    Orrery::EngineCore::Memory::Delete(leaving);
    Destroy(staying);
}

} // namespace
