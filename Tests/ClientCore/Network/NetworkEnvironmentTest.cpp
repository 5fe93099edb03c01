#include "ClientCore/Network/NetworkEnvironment.h"

#include "ClientCore/Engine/GameManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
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
    explicit Element(const char* text) { EXPECT_TRUE(m_document.ParseString(text)) << text; }
    const XMLNode* Get() const { return m_document.GetRootElement(); }

private:
    XMLObject m_document;
};

TEST(NetworkEnvironmentReadVariableTest, TypesNamesAndValuesFromEitherSpelling)
{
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
        AIVariable value;
        String name = ReadVariable(value, element.Get());
        EXPECT_STREQ(name.GetBuffer(), c.name) << c.xml;
        ASSERT_EQ(value.GetType(), c.type) << c.xml;
        std::string text;
        char number[32];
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

class NetworkEnvironmentTest : public GameFixture::Test
{
protected:
    void SetUp() override
    {
        GameFixture::Test::SetUp();
        if (HasFatalFailure())
            return;
        m_user = NewUser(3, {});
        m_network.Init(m_kernel, &m_manager);
        m_manager.SetNetworkManager(&m_network);
        LogCapture::Install();
    }
    void TearDown() override
    {
        LogCapture::Uninstall();
        GameFixture::Test::TearDown();
    }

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
    m_user->GetEnvironment().status = GamePlayer::kStatusLoading;
    ASSERT_TRUE(ReadEnvironment(element.Get(), m_game));
    EXPECT_STREQ(m_user->GetEnvironment().name.GetBuffer(), "Profile");
    EXPECT_EQ(m_user->GetEnvironment().status, uint32_t(GamePlayer::kStatusReady));
    EXPECT_EQ(m_user->GetEnvironment().variables.GetCount(), 1u) << "a variable without type is not stored";
    EXPECT_STREQ(m_user->GetOrCreateEnvironmentVariable(String("who"))->GetStringValue().GetBuffer(), "me");

    // Without variables the environment holds one nil placeholder.
    Element empty("<VE i=\"3\" n=\"Empty\"/>");
    m_user->ClearEnvironment();
    ASSERT_TRUE(ReadEnvironment(empty.Get(), m_game));
    ASSERT_EQ(m_user->GetEnvironment().variables.GetCount(), 1u);
    EXPECT_STREQ(m_user->GetEnvironment().variables.GetKeyAt(0).GetBuffer(), "__Dummy__");
}

// A malformed identifier read as 0 and handed the environment to user 0.
TEST_F(NetworkEnvironmentTest, MalformedUserIdentifierIsRefusedNotReadAsZero)
{
    GamePlayer* zero = NewUser(0, {});
    const char* refused[] = {"<VE i=\"abc\" n=\"X\"><V t=\"1\" n=\"v\">1</V></VE>",
                             "<VE n=\"X\"><V t=\"1\" n=\"v\">1</V></VE>",
                             "<VE i=\"99\" n=\"X\"><V t=\"1\" n=\"v\">1</V></VE>"};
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
    std::string body = "<R><VE%20i=\"3\"%20n=\"Net\"><V t=\"1\" n=\"a\">2</V></VE></R>";
    EXPECT_EQ(Reply(body, false), kReplyKeepAccumulating);
    EXPECT_TRUE(m_manager.GetEnvironmentDocument().IsEmpty());
    EXPECT_EQ(Reply(body), kReplyFinished);
    EXPECT_FALSE(m_manager.GetEnvironmentDocument().IsEmpty());
    EXPECT_TRUE(LogCapture::LoggedIn('M', 102, "Network Environement"));
    EXPECT_TRUE(LogCapture::LoggedIn('M', 102, "<R><VE i=\"3\" n=\"Net\"><V t=\"1\" n=\"a\">2</V></VE></R>"))
        << "the body is URL-decoded";
    EXPECT_EQ(Reply(std::string()), kReplyFinished);
}

TEST_F(NetworkEnvironmentTest, BrokenOrAbandonedRepliesLeaveNothingPending)
{
    ASSERT_TRUE(m_manager.GetEnvironmentDocument().ParseString("<Old/>"));
    std::string broken = "<R><VE i=\"3\">";
    EXPECT_EQ(Reply(broken), int32_t(broken.size()));
    EXPECT_TRUE(m_manager.GetEnvironmentDocument().IsEmpty());
    ASSERT_EQ(LogCapture::Warnings().size(), 1u);
    EXPECT_EQ(LogCapture::Warnings()[0].rfind("incomplete XML : ", 0), 0u);

    m_network.SetState(NetworkManager::kStatePending);
    EXPECT_EQ(NetworkConfigurationCallback(nullptr, kReplyAbandoned, 0, 0, nullptr, nullptr, &m_network),
              kReplyAbandoned);
    EXPECT_EQ(m_network.GetState(), NetworkManager::kStateNone);
    EXPECT_EQ(NetworkConfigurationCallback(reinterpret_cast<const uint8_t*>("<R/>"), 4, 4, 1, nullptr, nullptr, nullptr), kReplyAbandoned);
}

std::vector<uint8_t> UserEvent(uint8_t kind, uint32_t target, const std::string& model, const std::string& handler)
{
    std::vector<uint8_t> r = {0, 0, kind};
    auto word = [&r](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            r.push_back(uint8_t(v >> (8 * i)));
    };
    word(target);
    word(uint32_t(model.size() + 1));
    r.insert(r.end(), model.begin(), model.end());
    r.push_back(0);
    r.push_back(1);
    r.push_back(9);
    word(uint32_t(handler.size() + 1));
    r.insert(r.end(), handler.begin(), handler.end());
    r.push_back(0);
    r[0] = uint8_t((r.size() - 2) & 0xFF);
    r[1] = uint8_t((r.size() - 2) >> 8);
    return r;
}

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
    At(buffer, {0xEE, 0xEE}, UserEvent(17, 5, "MainAI", "onX"));
    uint32_t user = 0, scene = 0;
    ASSERT_TRUE(GetMessageTarget(buffer, user, scene));
    EXPECT_EQ(user, 5u);
    String name;
    uint8_t count = 0;
    EXPECT_EQ(GetMessageName(buffer, name, count), buffer.GetSize() - 2);
    EXPECT_STREQ(name.GetBuffer(), "MainAIonX");
    EXPECT_EQ(count, 1);
    EXPECT_EQ(buffer.GetReadPosition(), 2u);

    CommandBuffer sceneEvent;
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
    std::vector<uint8_t> record = UserEvent(17, 5, "MainAI", "onX");
    std::vector<uint8_t> longName = record;
    longName[7] = 0xFF; // the model name's length runs past the record
    std::vector<uint8_t> longSize = record;
    longSize[1] = 0x40; // the size field runs past the buffer
    std::vector<uint8_t> tooShort = {5, 0, 17};
    for (const auto& bad : {longName, longSize, tooShort})
    {
        CommandBuffer buffer;
        At(buffer, {}, bad);
        String name("kept");
        uint8_t count = 9;
        EXPECT_EQ(GetMessageName(buffer, name, count), 0u);
        EXPECT_STREQ(name.GetBuffer(), "kept");
        EXPECT_EQ(count, 9);
    }
    uint32_t user = 0, scene = 0;
    CommandBuffer cut;
    At(cut, {}, longSize);
    EXPECT_FALSE(GetMessageTarget(cut, user, scene));
    CommandBuffer shortOne;
    At(shortOne, {}, tooShort);
    EXPECT_FALSE(GetMessageTarget(shortOne, user, scene));
}

} // namespace
