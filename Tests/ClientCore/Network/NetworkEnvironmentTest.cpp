/*
 * Checks how the network environment code reads and writes user variables in XML, handles the
 * configuration reply and peeks at binary event records. The reading tests go from a single
 * element up to a user's whole environment and then to a reply that also fills servers, options
 * and the local user. The fixture links one game user, a NetworkManager and a GameManager, and
 * Reply feeds text to the callback as if it had arrived over HTTP. The peek tests need no game:
 * UserEvent builds the bytes and At places them in a CommandBuffer. The writing tests compare
 * exact text, or read the text back through the same reader to show that nothing was lost.
 */
#include "ClientCore/Network/NetworkEnvironment.h"

#include "ClientCore/Engine/GameManager.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/Game/GameOption.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/KernelNetworkInfos.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/CRC32.h"
#include "EngineCore/LowLevel/Core/CommandBuffer.h"
#include "GameFixture.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orrery::ClientCore;
using namespace Orrery::EngineCore;

namespace {

// The first element of a parsed text.
class Element
{
public:
    // A constructor returns nothing, so gtest's ASSERT macros cannot be used here; a parse failure
    // is recorded and the test goes on.
    explicit Element(const char* text) { EXPECT_TRUE(m_document.ParseString(text)) << text; }
    // The node belongs to m_document, so an Element must outlive any pointer taken from it.
    const XMLNode* Get() const { return m_document.GetRootElement(); }

private:
    XMLObject m_document;
};

TEST(NetworkEnvironmentReadVariableTest, TypesNamesAndValuesFromEitherSpelling)
{
    // The expected value is kept as text so that one comparison serves numbers, strings and
    // booleans. The table also pins the case rule for booleans: "true" reads as 1, while "TRUE"
    // reads as 0.
    const struct
    {
        const char* xml;
        const char* name;
        uint8_t type;
        const char* value; // number as "%g", boolean 0/1, string as is
    } cases[] = {
        {"<V t=\"1\" n=\"x\">1.5</V>", "x", AIVariable::kTypeNumber, "1.5"},
        {"<Var type=\"NUMBER\" name=\"y\">-2</Var>", "y", AIVariable::kTypeNumber, "-2"},
        {"<V t=\"2\" n=\"s\">text</V>", "s", AIVariable::kTypeString, "text"},
        {"<V t=\"STRING\" n=\"e\"></V>", "e", AIVariable::kTypeString, ""},
        {"<V t=\"3\" n=\"b\">1</V>", "b", AIVariable::kTypeBoolean, "1"},
        {"<V t=\"BOOLEAN\" n=\"b\">true</V>", "b", AIVariable::kTypeBoolean, "1"},
        {"<V t=\"BOOLEAN\" n=\"b\">TRUE</V>", "b", AIVariable::kTypeBoolean, "0"},
        // No type, or one not read back: the value is left as it was.
        {"<V n=\"untyped\">3</V>", "untyped", AIVariable::kTypeNil, ""},
        {"<V t=\"4\" n=\"table\"><V t=\"2\">a</V></V>", "table", AIVariable::kTypeNil, ""},
        // No name, or another element: "".
        {"<V t=\"1\">4</V>", "", AIVariable::kTypeNumber, "4"},
        {"<X t=\"1\" n=\"x\">4</X>", "", AIVariable::kTypeNil, ""},
    };
    for (const auto& c : cases)
    {
        Element element(c.xml);
        // A fresh variable for each case starts as nil, which is how the untyped and table cases
        // show that the reader did not touch it.
        AIVariable value;
        String name = ReadVariable(value, element.Get());
        EXPECT_STREQ(name.GetBuffer(), c.name) << c.xml;
        // The getter used below is picked by the expected type, so the test stops here if the
        // variable holds another one.
        ASSERT_EQ(value.GetType(), c.type) << c.xml;
        std::string text;
        char number[32];
        // A nil case matches none of these branches, so text stays empty and equals the "" in its
        // row.
        if (c.type == AIVariable::kTypeNumber)
            snprintf(number, sizeof(number), "%g", value.GetNumberValue()), text = number;
        else if (c.type == AIVariable::kTypeBoolean)
            text = value.GetBooleanValue() ? "1" : "0";
        else if (c.type == AIVariable::kTypeString)
            text = value.GetStringValue().GetBuffer();
        EXPECT_EQ(text, c.value) << c.xml;
    }
    AIVariable untouched;
    EXPECT_STREQ(ReadVariable(untouched, nullptr).GetBuffer(), "");
}

// Adds user 3, a network manager and a game manager to the game fixture. The two managers point at
// each other because the reply callback is handed the network manager alone, yet its parsed
// document is found in the game manager.
class NetworkEnvironmentTest : public GameFixture::Test
{
protected:
    void SetUp() override
    {
        GameFixture::Test::SetUp();
        // A fatal failure in the base SetUp returns from that function only. Without this check
        // the lines below would run on a game that was not set up.
        if (HasFatalFailure())
            return;
        m_user = NewUser(3, {});
        m_network.Init(m_kernel, &m_manager);
        m_manager.SetNetworkManager(&m_network);
        LogCapture::Install();
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp: the log capture went in last and comes out first.
        LogCapture::Uninstall();
        GameFixture::Test::TearDown();
    }

    // Hands the body to the callback as one piece, with its size given both as the signed and as
    // the unsigned length. Passing complete as false stands for a reply of which more is still to
    // come.
    int32_t Reply(const std::string& body, bool complete = true)
    {
        return NetworkConfigurationCallback(reinterpret_cast<const uint8_t*>(body.data()),
                                            static_cast<int32_t>(body.size()), static_cast<uint32_t>(body.size()),
                                            complete ? 1 : 0, nullptr, nullptr, &m_network);
    }

    GamePlayer* m_user = nullptr;
    NetworkManager m_network;
    GameManager m_manager;
};

TEST_F(NetworkEnvironmentTest, EnvironmentGoesToTheUserItNamesReady)
{
    Element element("<VE userId=\"3\" name=\"Profile\"><V t=\"2\" n=\"who\">me</V><V n=\"skip\">1</V></VE>");
    // Starts from the loading state so that the ready state checked below must come from
    // ReadEnvironment.
    m_user->GetEnvironment().status = GamePlayer::kStatusLoading;
    ASSERT_TRUE(ReadEnvironment(element.Get(), m_game));
    EXPECT_STREQ(m_user->GetEnvironment().name.GetBuffer(), "Profile");
    EXPECT_EQ(m_user->GetEnvironment().status, uint32_t(GamePlayer::kStatusReady));
    EXPECT_EQ(m_user->GetEnvironment().variables.GetCount(), 1u) << "a variable without type is not stored";
    EXPECT_STREQ(m_user->GetOrCreateEnvironmentVariable(String("who"))->GetStringValue().GetBuffer(), "me");

    // Without variables the environment holds one nil placeholder.
    Element empty("<VE i=\"3\" n=\"Empty\"/>");
    // Cleared first, so that "who" from the earlier read cannot be the one variable counted below.
    m_user->ClearEnvironment();
    ASSERT_TRUE(ReadEnvironment(empty.Get(), m_game));
    ASSERT_EQ(m_user->GetEnvironment().variables.GetCount(), 1u);
    EXPECT_STREQ(m_user->GetEnvironment().variables.GetKeyAt(0).GetBuffer(), "__Dummy__");
}

// A malformed identifier read as 0 and handed the environment to user 0.
TEST_F(NetworkEnvironmentTest, MalformedUserIdentifierIsRefusedNotReadAsZero)
{
    // User 0 has to exist here. Without that user, an identifier wrongly read as 0 would find no
    // one and be refused anyway, and the test would prove nothing.
    GamePlayer* zero = NewUser(0, {});
    const char* refused[] = {"<VE i=\"abc\" n=\"X\"><V t=\"1\" n=\"v\">1</V></VE>",
                             "<VE n=\"X\"><V t=\"1\" n=\"v\">1</V></VE>",
                             "<VE i=\"99\" n=\"X\"><V t=\"1\" n=\"v\">1</V></VE>"};
    // The three are refused for different reasons: "abc" is not a number, the second has no
    // identifier, and 99 is well formed but names no user created here.
    for (const char* xml : refused)
    {
        Element element(xml);
        EXPECT_FALSE(ReadEnvironment(element.Get(), m_game)) << xml;
    }
    EXPECT_EQ(zero->GetEnvironment().variables.GetCount(), 0u);
    EXPECT_STRNE(zero->GetEnvironment().name.GetBuffer(), "X");
    EXPECT_FALSE(ReadEnvironment(nullptr, m_game));
}

TEST_F(NetworkEnvironmentTest, ConfigurationReplyIsParsedOnlyWhenWhole)
{
    // The spaces inside the VE tag are sent as %20. The text becomes an element with attributes
    // after URL decoding, so decoding has to come before parsing.
    std::string body = "<R><VE%20i=\"3\"%20n=\"Net\"><V t=\"1\" n=\"a\">2</V></VE></R>";
    // The text is already well formed, yet the callback asks for more and leaves the document
    // empty: the complete flag decides, not the content.
    EXPECT_EQ(Reply(body, false), kReplyKeepAccumulating);
    EXPECT_TRUE(m_manager.GetEnvironmentDocument().IsEmpty());
    EXPECT_EQ(Reply(body), kReplyFinished);
    EXPECT_FALSE(m_manager.GetEnvironmentDocument().IsEmpty());
    EXPECT_TRUE(LogCapture::LoggedIn('M', 102, "Network Environement"));
    EXPECT_TRUE(LogCapture::LoggedIn('M', 102, "<R><VE i=\"3\" n=\"Net\"><V t=\"1\" n=\"a\">2</V></VE></R>"))
        << "the body is URL-decoded";
    // A whole reply with no bytes also counts as finished.
    EXPECT_EQ(Reply(std::string()), kReplyFinished);
}

TEST_F(NetworkEnvironmentTest, BrokenOrAbandonedRepliesLeaveNothingPending)
{
    // An older document is put in place so that finding it empty afterwards shows that a failed
    // parse drops the old content too.
    ASSERT_TRUE(m_manager.GetEnvironmentDocument().ParseString("<Old/>"));
    std::string broken = "<R><VE i=\"3\">";
    // For text that does not parse, the callback returns the body's length, here 13, instead of
    // one of the reply codes.
    EXPECT_EQ(Reply(broken), int32_t(broken.size()));
    EXPECT_TRUE(m_manager.GetEnvironmentDocument().IsEmpty());
    ASSERT_EQ(LogCapture::Warnings().size(), 1u);
    // Calling rfind with position 0 can match at the very start only, so this tests the prefix and
    // leaves the rest of the message open.
    EXPECT_EQ(LogCapture::Warnings()[0].rfind("incomplete XML : ", 0), 0u);

    // An abandoned reply is signalled through the size argument, with no data. The pending state
    // must fall back to none, or the manager would go on waiting for an answer.
    m_network.SetState(NetworkManager::kStatePending);
    EXPECT_EQ(NetworkConfigurationCallback(nullptr, kReplyAbandoned, 0, 0, nullptr, nullptr, &m_network),
              kReplyAbandoned);
    EXPECT_EQ(m_network.GetState(), NetworkManager::kStateNone);
    // Without a network manager there is nowhere to put the result, so even a complete,
    // well-formed reply is reported as abandoned.
    EXPECT_EQ(NetworkConfigurationCallback(reinterpret_cast<const uint8_t*>("<R/>"), 4, 4, 1, nullptr, nullptr, nullptr), kReplyAbandoned);
}

// Builds an event record: a two-byte size, the kind, a four-byte target, the model name, two
// single bytes and the handler name. Both names carry a four-byte length that counts their closing
// zero. For "MainAI" and "onX" the record is 28 bytes long.
std::vector<uint8_t> UserEvent(uint8_t kind, uint32_t target, const std::string& model, const std::string& handler)
{
    std::vector<uint8_t> r = {0, 0, kind};
    // Writes the lowest byte first, so 5 becomes 05 00 00 00.
    auto word = [&r](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            r.push_back(uint8_t(v >> (8 * i)));
    };
    word(target);
    word(uint32_t(model.size() + 1));
    r.insert(r.end(), model.begin(), model.end());
    r.push_back(0);
    // This byte matches the count of 1 that the peek test expects back.
    r.push_back(1);
    r.push_back(9);
    word(uint32_t(handler.size() + 1));
    r.insert(r.end(), handler.begin(), handler.end());
    r.push_back(0);
    // The size can be filled in only once the record is complete, and it leaves out its own two
    // bytes: the 28-byte record above stores 26, that is 0x1A and 0x00.
    r[0] = uint8_t((r.size() - 2) & 0xFF);
    r[1] = uint8_t((r.size() - 2) >> 8);
    return r;
}

// Leaves the buffer holding prefix then record, with the read position on the record's first byte,
// as if the prefix had already been consumed.
void At(CommandBuffer& buffer, const std::vector<uint8_t>& prefix, const std::vector<uint8_t>& record)
{
    buffer.SetSize(0);
    buffer.AddData(uint32_t(prefix.size()), prefix.data());
    buffer.AddData(uint32_t(record.size()), record.data());
    buffer.SetReadPosition(uint32_t(prefix.size()));
}

TEST(NetworkEnvironmentPeekTest, TargetAndNameOfTheRecordAtTheReadPosition)
{
    CommandBuffer buffer;
    // The two bytes in front make a reader that starts at 0 instead of at the read position take
    // 0xEE for part of the size.
    At(buffer, {0xEE, 0xEE}, UserEvent(17, 5, "MainAI", "onX"));
    uint32_t user = 0, scene = 0;
    ASSERT_TRUE(GetMessageTarget(buffer, user, scene));
    EXPECT_EQ(user, 5u);
    String name;
    uint8_t count = 0;
    // The result is the length of the whole record with its size field: 30 bytes in the buffer
    // less the prefix of 2 gives 28.
    EXPECT_EQ(GetMessageName(buffer, name, count), buffer.GetSize() - 2);
    EXPECT_STREQ(name.GetBuffer(), "MainAIonX");
    EXPECT_EQ(count, 1);
    // Both calls only look ahead; the record can still be read normally afterwards.
    EXPECT_EQ(buffer.GetReadPosition(), 2u);

    CommandBuffer sceneEvent;
    // Kind 34 delivers its target through the scene argument, where kind 17 used the user
    // argument. It has no name to report, so GetMessageName gives 0. Kind 18, tried below, has no
    // target for this function at all.
    At(sceneEvent, {}, UserEvent(34, 8, "MainAI", "onX"));
    ASSERT_TRUE(GetMessageTarget(sceneEvent, user, scene));
    EXPECT_EQ(scene, 8u);
    EXPECT_EQ(GetMessageName(sceneEvent, name, count), 0u);
    CommandBuffer other;
    At(other, {}, UserEvent(18, 8, "MainAI", "onX"));
    EXPECT_FALSE(GetMessageTarget(other, user, scene));
}

// A peer's record whose lengths point past it was read beyond its bytes.
TEST(NetworkEnvironmentPeekTest, RecordsThatDoNotFitAreNotDecoded)
{
    // Offsets in the record: size at 0, kind at 2, target at 3, model length at 7. Setting byte 7
    // to 0xFF claims 255 bytes of name in a record of 28, and setting byte 1 to 0x40 claims a size
    // of 16410.
    std::vector<uint8_t> record = UserEvent(17, 5, "MainAI", "onX");
    std::vector<uint8_t> longName = record;
    longName[7] = 0xFF; // the model name's length runs past the record
    std::vector<uint8_t> longSize = record;
    longSize[1] = 0x40; // the size field runs past the buffer
    // The size promises five more bytes, but only the kind follows.
    std::vector<uint8_t> tooShort = {5, 0, 17};
    for (const auto& bad : {longName, longSize, tooShort})
    {
        CommandBuffer buffer;
        At(buffer, {}, bad);
        // Both outputs start with recognisable values, so the checks show that a refused record
        // leaves them alone and does not half fill them.
        String name("kept");
        uint8_t count = 9;
        EXPECT_EQ(GetMessageName(buffer, name, count), 0u);
        EXPECT_STREQ(name.GetBuffer(), "kept");
        EXPECT_EQ(count, 9);
    }
    // The target is tried with the two records whose size exceeds the buffer. In longName the
    // target lies in front of the damaged length.
    uint32_t user = 0, scene = 0;
    CommandBuffer cut;
    At(cut, {}, longSize);
    EXPECT_FALSE(GetMessageTarget(cut, user, scene));
    CommandBuffer shortOne;
    At(shortOne, {}, tooShort);
    EXPECT_FALSE(GetMessageTarget(shortOne, user, scene));
}

} // namespace

namespace {
// Takes the length from the buffer and does not look for a closing zero.
std::string Written(const Buffer& buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetSize());
}

TEST(NetworkEnvironmentWriteTest, VariablesAreWrittenInTheReadersForm)
{
    Buffer out;
    AIVariable number;
    number.SetNumberValue(1.5f);
    WriteVariable(number, String("x"), out);
    EXPECT_EQ(Written(out), "<V t=\"1\" n=\"x\" >1.500000</V>");

    // Items of a table are nested V elements with a type but no name. ReadVariable leaves a
    // table's value as it was, so this form is checked as text and not by reading it back.
    AIVariable::Table items;
    AIVariable a;
    a.SetStringValue("a");
    AIVariable b;
    b.SetStringValue("b");
    items.Add(a);
    items.Add(b);
    AIVariable table;
    table.SetTableValue(items);
    Buffer tableOut;
    WriteVariable(table, String("t"), tableOut);
    EXPECT_EQ(Written(tableOut), "<V t=\"4\" n=\"t\" ><V t=\"2\" >a</V><V t=\"2\" >b</V></V>");
}

// Texts were written as they are: a "<" or "&" made the element unreadable.
TEST(NetworkEnvironmentWriteTest, MarkupInTextsAndNamesReadsBackUnchanged)
{
    // The text already ends in "&amp;". If its "&" were not escaped again, the reader would turn
    // the ending into "d&" and the comparison would fail.
    const char* text = "a<b & \"c\" > d&amp;";
    AIVariable value;
    value.SetStringValue(text);
    Buffer out;
    // The quote matters in the name more than in the text, because the name is written inside a
    // quoted attribute that a bare quote would close.
    WriteVariable(value, String("n<&\""), out);
    Element element(Written(out).c_str());
    AIVariable back;
    EXPECT_STREQ(ReadVariable(back, element.Get()).GetBuffer(), "n<&\"");
    EXPECT_STREQ(back.GetStringValue().GetBuffer(), text);
}

TEST_F(NetworkEnvironmentTest, EnvironmentIsWrittenWholeOrFilteredAndReadBack)
{
    AIVariable value;
    // One variable object is reused for the three entries. "seen" is still written as true further
    // down, after this object has gone on to hold a string.
    value.SetNumberValue(2.0f);
    m_user->SetEnvironmentVariable(String("score"), value);
    value.SetBooleanValue(true);
    m_user->SetEnvironmentVariable(String("seen"), value);
    value.SetStringValue("x<y");
    m_user->SetEnvironmentVariable(String("other"), value);

    Buffer all;
    ASSERT_TRUE(WriteEnvironment(m_user, String("Save&1"), all));
    const std::string text = Written(all);
    EXPECT_EQ(text.rfind("<VE i=\"3\" n=\"Save&amp;1\">", 0), 0u) << text;
    // The environment is written as one bare element on a single line, with no XML declaration, so
    // it can be placed inside another document.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find("<?xml"), std::string::npos);

    Buffer some;
    // The pattern "s*" selects "score" and "seen" and drops "other". A pattern without a star, as
    // in the next call, picks the variable of exactly that name.
    ASSERT_TRUE(WriteEnvironmentFiltered(m_user, String("E"), String("s*"), some));
    EXPECT_EQ(Written(some).find("other"), std::string::npos);
    EXPECT_NE(Written(some).find("seen"), std::string::npos);
    Buffer one;
    ASSERT_TRUE(WriteEnvironmentFiltered(m_user, String("E"), String("seen"), one));
    EXPECT_EQ(Written(one), "<VE i=\"3\" n=\"E\"><V t=\"3\" n=\"seen\" >true</V></VE>");
    EXPECT_FALSE(WriteEnvironment(nullptr, String("E"), one));

    // Cleared before reading, so what is found below can come only from the text saved earlier.
    m_user->ClearEnvironment();
    Element element(text.c_str());
    ASSERT_TRUE(ReadEnvironment(element.Get(), m_game));
    EXPECT_STREQ(m_user->GetEnvironment().name.GetBuffer(), "Save&1");
    uint32_t index = 0;
    ASSERT_TRUE(m_user->GetEnvironment().variables.SearchIndex(String("other"), index));
    EXPECT_STREQ(m_user->GetEnvironment().variables.GetValueAt(index).GetStringValue().GetBuffer(), "x<y");
}

TEST_F(NetworkEnvironmentTest, ConfigurationFillsServersServicesAndTheLocalUser)
{
    // The reply sets a game option and the local user, so the manager needs a game before the
    // callback runs. It is taken away again at the end of the test.
    m_manager.SetGame(m_game, String());
    const uint32_t before = m_game->GetLocalUserID();
    m_network.SetState(NetworkManager::kStatePending);
    // Mixes short and long spellings of elements and attributes. Three servers are listed, but
    // "NoAddress" has no address and is not added, which leaves the two counted below.
    const std::string body = "<R><N>"
                             "<S n=\"Arena\" u=\"host:7000\" s=\"Room\"/>"
                             "<SS name=\"Plain\" url=\"plain\"/>"
                             "<S n=\"NoAddress\"/>"
                             "<ES u=\"http://env/x\" s=\"cookie=1\" m=\"post\"/>"
                             "<AS url=\"http://auth/\"/>"
                             "</N><U><L idu=\"77\"/></U></R>";
    ASSERT_EQ(Reply(body), kReplyFinished);
    NetworkInfos& infos = *m_network.GetNetworkInfos();
    EXPECT_EQ(infos.GetServers().GetCount(), 2u);
    ServerInfos* arena = infos.FindServer(ComputeCRC32OfString("Arena", 0));
    ASSERT_NE(arena, nullptr);
    // The address is split into "host" and 7000, while "plain" has no port and gets 5354.
    EXPECT_STREQ(arena->url.GetBuffer(), "host");
    EXPECT_EQ(arena->port, 7000);
    EXPECT_EQ(arena->sessions.GetCount(), 1u);
    EXPECT_EQ(infos.FindServer(ComputeCRC32OfString("Plain", 0))->port, 5354);
    ASSERT_NE(infos.GetEnvironmentServer(), nullptr);
    EXPECT_STREQ(infos.GetEnvironmentServer()->sessionText.GetBuffer(), "cookie=1");
    // The reply has no data server of its own, so the environment server takes that role as well.
    EXPECT_EQ(infos.dataServerId, infos.environmentServerId);
    EXPECT_STREQ(m_kernel->GetNetworkInfos()->environmentServerAddress.GetBuffer(), "http://env/x");
    EXPECT_STREQ(infos.GetAuthenticationServer()->url.GetBuffer(), "http://auth/");
    EXPECT_EQ(m_game->GetOption(kOptionDistantEnvironmentSendMethod), 1u);
    EXPECT_EQ(infos.state.load(), uint32_t(NetworkInfos::kStatusAuthenticated));
    EXPECT_TRUE(LogCapture::LoggedIn('M', 102, "Local User : 77"));
    EXPECT_EQ(m_game->GetLocalUserID(), before == 77 ? before : 77u);

    // The address "local", in either case, removes the server that the first reply had set. The
    // method "GET" puts the option back to 0, where "post" had made it 1.
    ASSERT_EQ(Reply("<R><N><ES u=\"local\" m=\"GET\"/><DS u=\"Local\"/></N></R>"), kReplyFinished);
    EXPECT_EQ(infos.GetEnvironmentServer(), nullptr);
    EXPECT_EQ(infos.GetDataServer(), nullptr);
    EXPECT_EQ(m_game->GetOption(kOptionDistantEnvironmentSendMethod), 0u);
    m_manager.SetGame(nullptr, String());
}

TEST_F(NetworkEnvironmentTest, ConfigurationWarnsOfMissingAddressesAndRefusedUsers)
{
    // Each element is present but lacks its address or identifier. The reply still counts as
    // finished; the gaps show up as warnings.
    const std::string body = "<R><Network><ES/><AuthServer/><DataServer/></Network>"
                             "<Users><Local/></Users></R>";
    ASSERT_EQ(Reply(body), kReplyFinished);
    for (const char* what : {"Environnement Server address missing", "Authenticate Server address missing",
                             "Data Server address missing", "User id missing"})
        EXPECT_TRUE(LogCapture::LoggedIn('W', 115, std::string("Malformed network configuration (") + what + ")."))
            << what;
    // 4294967295 is the largest 32-bit unsigned value and is refused just like the word INVALID in
    // either case.
    for (const char* user : {"INVALID", "invalid", "4294967295"})
    {
        // The previous round ended with the state at none, so pending is set again to make the
        // change visible.
        m_network.SetState(NetworkManager::kStatePending);
        ASSERT_EQ(Reply(std::string("<R><U><L userId=\"") + user + "\"/></U></R>"), kReplyFinished);
        EXPECT_EQ(m_network.GetState(), NetworkManager::kStateNone) << user;
    }
}

} // namespace
