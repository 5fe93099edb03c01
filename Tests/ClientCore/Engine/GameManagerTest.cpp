/*
 * Tests how a game manager attaches to a game, carries events to its handlers and hooks, and looks
 * after environments and users. SendEvent only posts a record; the manager's Update calls bring it
 * to the engine's immediate queue, and a Frame of the fixture then runs the handler, whose trace
 * text shows what arrived. Tests of the record's bytes stop before that Frame and read the queue
 * with a decoder written here, so they do not depend on the engine's own reader. Hooks copy what
 * they receive into a plain struct for checking.
 */
#include "ClientCore/Engine/GameManager.h"

#include "EngineCore/LowLevel/Core/CRC32.h"
#include "GameFixture.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Orrery::ClientCore;
using namespace Orrery::EngineCore;

namespace {

// One argument of a record, read by this test's own decoder.
struct Decoded
{
    // Tells which of the fields below was filled: 1 byte, 8 number, 9 text. The others keep their
    // empty values.
    uint8_t tag;
    std::string text;
    float number;
    uint8_t byte;
};

struct DecodedRecord
{
    // Read from the record; it leaves out its own two bytes.
    uint16_t size;
    uint8_t kind;
    uint32_t user;
    std::string model;
    uint8_t count;
    std::vector<Decoded> arguments;
    // Counted by the decoder as it walks the record, so it can be held against both the size field
    // and the length of the queue.
    uint32_t total;
};

// The highest byte is cast before its shift, because a value of 0x80 or more moved up by 24 bits
// does not fit a signed int. The bytes 55 4C 00 00 give 0x4C55.
uint32_t Word(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

// Little-endian: size, kind, user, model as length + text + 0, count, then
// tagged arguments (1 boolean byte, 8 float, 9 length + text + 0).
DecodedRecord DecodeUserEvent(const uint8_t* p)
{
    DecodedRecord r;
    r.size = uint16_t(p[0] | (p[1] << 8));
    r.kind = p[2];
    r.user = Word(p + 3);
    // Size, kind and user take 2 + 1 + 4 bytes, which puts the length at 7 and the text at 11. The
    // length includes the terminator: "MainAI" has 7, so its text ends before offset 18, where the
    // count stands.
    uint32_t length = Word(p + 7);
    r.model.assign(reinterpret_cast<const char*>(p + 11), length - 1);
    const uint8_t* q = p + 11 + length;
    r.count = *q++;
    for (uint32_t i = 0; i < r.count; ++i)
    {
        // Steps over the tag only; each branch steps over its own value. A tag without a branch
        // would leave the walk in the wrong place, and the total would no longer match.
        Decoded d{*q++, "", 0.0f, 0};
        if (d.tag == 1)
            d.byte = *q++;
        else if (d.tag == 8)
        {
            // Copied because the four bytes may stand at any alignment. This relies on the host
            // being little-endian, like the record.
            std::memcpy(&d.number, q, 4);
            q += 4;
        }
        else if (d.tag == 9)
        {
            uint32_t n = Word(q);
            d.text.assign(reinterpret_cast<const char*>(q + 4), n - 1);
            q += 4 + n;
        }
        r.arguments.push_back(d);
    }
    r.total = uint32_t(q - p);
    return r;
}

LumoX::AIVariable Number(float value)
{
    LumoX::AIVariable v{};
    v.type = LumoX::AIVariable::kTypeNumber;
    v.number = value;
    return v;
}

LumoX::AIVariable Text(const char* value)
{
    LumoX::AIVariable v{};
    v.type = LumoX::AIVariable::kTypeString;
    v.string = value;
    return v;
}

LumoX::AIVariable Boolean(bool value)
{
    LumoX::AIVariable v{};
    v.type = LumoX::AIVariable::kTypeBoolean;
    v.boolean = value ? 1 : 0;
    return v;
}

// What a hook saw, copied while its strings were valid.
struct HookCall
{
    uint32_t count = 0;
    std::vector<uint8_t> types;
    std::vector<std::string> texts;
    std::vector<float> numbers;
    // Grows with each call, while count holds the last call's value only and the lists keep
    // growing. Indexing the lists as the tests do is right only when the hook ran once.
    int calls = 0;
};

// Matches the hook signature; userData is the HookCall given to AddHook, which has to live until
// the last event was delivered.
void RecordHook(uint8_t count, const LumoX::AIVariable* arguments, void* userData)
{
    HookCall* call = static_cast<HookCall*>(userData);
    ++call->calls;
    call->count = count;
    for (uint32_t i = 0; i < count; ++i)
    {
        call->types.push_back(arguments[i].type);
        // Reads only the field that the type names. The fillers keep the three lists in step, so
        // index 1 is the same argument in each: 2.5 and "abc" give the texts "", "abc" and the
        // numbers 2.5, 0.
        call->texts.push_back(arguments[i].type == LumoX::AIVariable::kTypeString ? arguments[i].string : "");
        call->numbers.push_back(arguments[i].type == LumoX::AIVariable::kTypeNumber ? arguments[i].number : 0.0f);
    }
}

// A game manager over the fixture's game, attached and started; the local
// user 0 carries the model "MainAI" whose handler "onX" traces its arguments.
class GameManagerTest : public GameFixture::Test
{
protected:
    void SetUp() override
    {
        GameFixture::Test::SetUp();
        if (HasFatalFailure())
            return;
        m_manager.SetGame(m_game, String());
        // Starting leaves the Kernel without a current game; frames need it.
        m_kernel->SetCurrentGame(m_game);
        AIModel* model = NewModel("MainAI", {{"onX", 0}}, {}, nullptr, GameFixture::kTraceArguments);
        // The local user may already exist once the game has started; one is made only if it does
        // not.
        m_user = m_game->FindPlayer(m_game->GetLocalUserID());
        if (!m_user)
            m_user = NewUser(0, {});
        ASSERT_NE(m_user, nullptr);
        m_user->GetAIController()->AddAIInstance(model);
        // Reading the trace also empties it, so whatever was traced during set-up does not show up
        // in the tests.
        Trace();
    }
    void TearDown() override
    {
        // The manager lets go of the game before the base class destroys it.
        m_manager.SetGame(nullptr, String());
        GameFixture::Test::TearDown();
    }

    // Two client frames deliver what was posted before the first.
    void DeliverPosted()
    {
        m_manager.Update();
        m_manager.Update();
    }

    GameManager m_manager;
    GamePlayer* m_user = nullptr;
};

TEST_F(GameManagerTest, GameIdentifierNamesTheSaveFolder)
{
    // The constant names every save folder already written: it never changes.
    EXPECT_EQ(GameManager::kGameIdentifierMask, 0x4C55u);
    // A nonzero file ID is the identifier as it is. With 0 it comes from the name: the CRC32 of
    // "Demo" with the mask applied by XOR, 0x7670709E ^ 0x4C55 = 0x76703CCB. The text has eight
    // lower-case hex digits, padded with zeros.
    const struct
    {
        uint32_t fileID;
        const char* name;
        uint32_t expected;
        const char* text;
    } cases[] = {
        {0x12ab, "Any", 0x12ab, "000012ab"},
        // zlib.crc32(b"Demo") ^ 0x4C55
        {0, "Demo", 0x7670709Eu ^ 0x4C55u, nullptr},
    };
    m_kernel->SetHomeDirectory(String("/tmp/home/game/"));
    for (const auto& c : cases)
    {
        m_game->SetGameID(c.fileID);
        m_game->SetName(String(c.name));
        m_manager.SetGame(m_game, String("file:///x/Main.kvk"));
        EXPECT_EQ(m_manager.GetGameID(), c.expected) << c.name;
        char text[16];
        snprintf(text, sizeof(text), "%.8x", c.expected);
        EXPECT_STREQ(m_manager.GetGameIDText().GetBuffer(), c.text ? c.text : text);
        EXPECT_STREQ(m_manager.GetSaveFolder().GetBuffer(), "/tmp/home/game/Saves");
        // Attaching works out the folder's path but does not create the folder.
        EXPECT_FALSE(m_manager.IsSaveFolderCreated());
        EXPECT_TRUE(m_game->IsRunning()) << "attaching starts the game";
    }
    EXPECT_EQ(ComputeCRC32OfString("Demo", 0), 0x7670709Eu);
    m_manager.SetGame(nullptr, String());
    EXPECT_EQ(m_manager.GetGameID(), 0u);
    EXPECT_EQ(m_manager.GetGame(), nullptr);
}

TEST_F(GameManagerTest, EventIsAUserEventRecordWithTheHandlerFirst)
{
    const LumoX::AIVariable arguments[] = {Number(2.5f), Text("s"), Boolean(true)};
    ASSERT_TRUE(m_manager.SendEvent(7, "MainAI", "onX", 3, arguments));
    // No Frame follows, so the record stays in the immediate queue for the decoder. For the same
    // reason it does not matter that no user 7 was made.
    DeliverPosted();
    const CommandBuffer& queue = m_messages->GetImmediateQueue();
    ASSERT_GT(queue.GetSize(), 11u);
    DecodedRecord r = DecodeUserEvent(queue.GetData());
    EXPECT_EQ(r.kind, 17);
    EXPECT_EQ(r.user, 7u);
    EXPECT_EQ(r.model, "MainAI");
    // Three arguments were sent; the handler's name is counted as the first of four.
    EXPECT_EQ(r.count, 4);
    ASSERT_EQ(r.arguments.size(), 4u);
    EXPECT_EQ(r.arguments[0].tag, 9);
    EXPECT_EQ(r.arguments[0].text, "onX");
    EXPECT_EQ(r.arguments[1].tag, 8);
    EXPECT_EQ(r.arguments[1].number, 2.5f);
    EXPECT_EQ(r.arguments[2].tag, 9);
    EXPECT_EQ(r.arguments[2].text, "s");
    EXPECT_EQ(r.arguments[3].tag, 1);
    EXPECT_EQ(r.arguments[3].byte, 1);
    // The size field counts the record after itself: name + arguments + 11.
    EXPECT_EQ(r.size, r.total - 2);
    // The head up to the count takes 19 bytes and the arguments 9 + 5 + 7 + 2 = 23, so the total
    // is 42 and the size field says 40. Equal to the queue's size, it also shows that nothing else
    // was queued.
    EXPECT_EQ(r.total, queue.GetSize());
}

TEST_F(GameManagerTest, EventsOfOneFrameArriveInOrderAtMostAFrameLater)
{
    const LumoX::AIVariable one = Number(1), two = Number(2), three = Number(3);
    m_manager.SendEvent(0, "MainAI", "onX", 1, &one);
    m_manager.SendEvent(0, "MainAI", "onX", 1, &two);
    m_manager.Update();
    // Posted after a frame: the next frame takes the earlier ones, and the
    // frame after it this one.
    m_manager.SendEvent(0, "MainAI", "onX", 1, &three);
    m_manager.Update();
    Frame(0.0f);
    // Each delivery traces the handler's name and then every argument in brackets. The third event
    // is missing here, although it was posted before the last Update.
    EXPECT_EQ(Trace(), "onX;[1]onX;[2]");
    m_manager.Update();
    Frame(0.0f);
    EXPECT_EQ(Trace(), "onX;[3]");
    EXPECT_EQ(m_manager.GetPostedEventBytes(), 0u);
}

TEST_F(GameManagerTest, HookReceivesTheArgumentsWhileTheEventIsStillDelivered)
{
    HookCall call;
    ASSERT_TRUE(m_manager.AddHook("MainAI", "onX", RecordHook, &call));
    // The user data is null on purpose: had this second hook replaced the first, the recording
    // would fail instead of filling call.
    EXPECT_FALSE(m_manager.AddHook("MainAI", "onX", RecordHook, nullptr)) << "a key keeps its first hook";
    EXPECT_FALSE(m_manager.AddHook("MainAI", "onY", nullptr, nullptr));
    const LumoX::AIVariable arguments[] = {Number(2.5f), Text("abc"), Boolean(false)};
    m_manager.SendEvent(0, "MainAI", "onX", 3, arguments);
    // Same model, other handler: a hook is found by both names together, so this event must not
    // reach it.
    m_manager.SendEvent(0, "MainAI", "onOther", 0, nullptr);
    DeliverPosted();
    Frame(0.0f);
    EXPECT_EQ(call.calls, 1);
    // The handler's name, the first argument in the record, is not passed on to the hook.
    ASSERT_EQ(call.count, 3u);
    // These are the client's type numbers for number, string and boolean; the record uses the tags
    // 8, 9 and 1 for them.
    EXPECT_EQ(call.types, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(call.numbers[0], 2.5f);
    EXPECT_EQ(call.texts[1], "abc");
    // The hook listens without taking the event away. The other event leaves no trace, as the
    // model has no such handler.
    EXPECT_EQ(Trace(), "onX;[2.5][abc][false]");
}

// Not connected, a scene broadcast stays with the game's own delivery: the
// hooks, which take user events only, never see it.
TEST_F(GameManagerTest, SceneBroadcastWhileNotConnectedStaysLocal)
{
    HookCall call;
    ASSERT_TRUE(m_manager.AddHook("MainAI", "onX", RecordHook, &call));
    Scene* scene = NewScene("Level");
    scene->AddUser(m_user->GetID());
    // The handler's name is pushed first, in the same order that SendEvent uses for its records.
    m_messages->PushMessageArgumentString("onX");
    m_messages->PushMessageArgumentNumber(1.0f);
    ASSERT_TRUE(m_messages->SendAIMessage(scene, "MainAI", MessageRecord::kKindSceneEvent));
    LogCapture::Install();
    Frame(0.0f);
    EXPECT_EQ(call.calls, 0);
    EXPECT_TRUE(LogCapture::Warnings().empty());
    EXPECT_EQ(m_messages->GetImmediateQueue().GetSize(), 0u);
    LogCapture::Uninstall();
}

TEST_F(GameManagerTest, HookTakesAtMost64Arguments)
{
    HookCall call;
    ASSERT_TRUE(m_manager.AddHook("MainAI", "onX", RecordHook, &call));
    std::vector<LumoX::AIVariable> arguments;
    for (int i = 0; i < 70; ++i)
        arguments.push_back(Number(float(i)));
    // All 70 are accepted for sending; only the hook's share is cut, to the first 64. The last one
    // it sees is number 63, counted from 0.
    ASSERT_TRUE(m_manager.SendEvent(0, "MainAI", "onX", 70, arguments.data()));
    DeliverPosted();
    Frame(0.0f);
    ASSERT_EQ(call.count, 64u);
    EXPECT_EQ(call.numbers[63], 63.0f);
}

// The record's 16-bit size wrapped for a larger event, and every record
// behind it was read from the wrong place.
TEST_F(GameManagerTest, EventLargerThanItsSizeFieldIsRefusedNotWrapped)
{
    LogCapture::Install();
    // The record would need 70032 bytes after the size field, which holds at most 65535; wrapped,
    // it would say 4496.
    std::string large(70000, 'x');
    const LumoX::AIVariable big = Text(large.c_str());
    EXPECT_FALSE(m_manager.SendEvent(0, "MainAI", "onX", 1, &big));
    // The refusal comes before anything is posted, so no half-written record is left in front of
    // later events.
    EXPECT_EQ(m_manager.GetPostedEventBytes(), 0u);
    EXPECT_EQ(LogCapture::Warnings().size(), 1u);
    // Events after the refused one still arrive whole.
    const LumoX::AIVariable small = Number(5);
    EXPECT_TRUE(m_manager.SendEvent(0, "MainAI", "onX", 1, &small));
    DeliverPosted();
    Frame(0.0f);
    EXPECT_EQ(Trace(), "onX;[5]");
    LogCapture::Uninstall();
}

TEST_F(GameManagerTest, EventsWithArgumentsAMessageCannotCarryAreRefused)
{
    LogCapture::Install();
    // Zeroed, so its type is none of number, string and boolean, the three that an event can
    // carry.
    LumoX::AIVariable nil{};
    EXPECT_FALSE(m_manager.SendEvent(0, "MainAI", "onX", 1, &nil));
    // With the handler's name there would be 256 arguments, one more than the record's single
    // count byte can hold.
    std::vector<LumoX::AIVariable> many(255, Number(1));
    EXPECT_FALSE(m_manager.SendEvent(0, "MainAI", "onX", 255, many.data()));
    EXPECT_FALSE(m_manager.SendEvent(0, nullptr, "onX", 0, nullptr));
    EXPECT_EQ(m_manager.GetPostedEventBytes(), 0u);
    LogCapture::Uninstall();
}

TEST_F(GameManagerTest, EnvironmentDocumentGoesToItsUserThenEmpties)
{
    XMLObject& document = m_manager.GetEnvironmentDocument();
    // i is the user's ID and n the environment's name; each V holds one variable with its type,
    // name and value.
    ASSERT_TRUE(document.ParseString("<E><VE i=\"0\" n=\"Saved\"><V t=\"1\" n=\"a\">1.5</V></VE></E>"));
    // The update applies the document and empties it, so the next one does not apply it again.
    m_manager.Update();
    EXPECT_TRUE(document.IsEmpty());
    EXPECT_STREQ(m_user->GetEnvironment().name.GetBuffer(), "Saved");
    // Would also create a missing variable, so only the value checked below proves that the
    // document delivered it.
    AIVariable* a = m_user->GetOrCreateEnvironmentVariable(String("a"));
    EXPECT_EQ(a->GetNumberValue(), 1.5f);

    // Without a VE element the document is dropped without effect.
    ASSERT_TRUE(document.ParseString("<E><X i=\"0\" n=\"Other\"/></E>"));
    m_manager.Update();
    EXPECT_TRUE(document.IsEmpty());
    EXPECT_STREQ(m_user->GetEnvironment().name.GetBuffer(), "Saved");
}

TEST_F(GameManagerTest, RemoteUsersComeAndGoLocalOnesStay)
{
    m_manager.AddRemoteUser(42, 9);
    GamePlayer* remote = m_game->FindPlayer(42);
    ASSERT_NE(remote, nullptr);
    EXPECT_FALSE(remote->IsLocal());
    EXPECT_EQ(remote->GetSceneID(), 9u);
    // User 0 is local, so adding it as a remote user must change nothing, and removing it below
    // must not take it out.
    m_manager.AddRemoteUser(0, 5);
    EXPECT_EQ(m_user->GetSceneID(), 0u) << "a local user keeps its scene";
    m_manager.RemoveUser(0);
    EXPECT_NE(m_game->FindPlayer(0), nullptr);
    m_manager.ChangeUserID(42, 43);
    EXPECT_NE(m_game->FindPlayer(43), nullptr);
    // Takes out the remaining remote user, now under its new ID, and keeps the local one.
    m_manager.Disconnect(0);
    EXPECT_EQ(m_game->FindPlayer(43), nullptr);
    EXPECT_NE(m_game->FindPlayer(0), nullptr);
}

// Detaching leaves the hooks for the game's stop; removing them takes them
// all out.
TEST_F(GameManagerTest, RemovingTheHooksTakesThemOutOfTheGame)
{
    EXPECT_EQ(m_game->GetUserSceneChangedCallbackUserData(), &m_manager);
    m_manager.SetGame(nullptr, String());
    EXPECT_EQ(m_game->GetUserSceneChangedCallbackUserData(), &m_manager);
    m_manager.RemoveHooks(m_game);
    EXPECT_EQ(m_game->GetUserSceneChangedCallback(), nullptr);
    // The game's messages no longer pass through the manager.
    HookCall call;
    // The manager still accepts a hook, but with its callbacks out of the game no message gets to
    // it.
    m_manager.AddHook("MainAI", "onX", RecordHook, &call);
    m_messages->PushMessageArgumentString("onX");
    m_messages->SendAIMessage(m_user, "MainAI", MessageRecord::kKindUserEvent);
    Frame(0.0f);
    EXPECT_EQ(call.calls, 0);
    // The game delivers the message by itself: the handler ran, without arguments.
    EXPECT_EQ(Trace(), "onX;");
}

} // namespace
