#include "EngineCore/HighLevel/AI/MessageRecord.h"

#include "EngineCore/LowLevel/Core/Memory.h"
#include "GameFixture.h"
#include "HexText.h"
#include "MessageRecordOracle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

using namespace Orrery::EngineCore;
using MessageRecordOracle::Decode;

namespace {

std::string UInt32Bytes(uint32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); }

std::string TextArgument(const std::string& value)
{
    return std::string(1, '\x09') + UInt32Bytes(static_cast<uint32_t>(value.size() + 1)) + value + '\0';
}

// A user event record for the model "Player" of user 7.
std::string UserEvent(const std::vector<std::string>& arguments)
{
    std::string body = std::string(1, '\x11') + UInt32Bytes(7) + UInt32Bytes(7) + "Player" + '\0' +
                       static_cast<char>(arguments.size());
    for (const std::string& argument : arguments)
        body += argument;
    const uint16_t size = static_cast<uint16_t>(body.size());
    return std::string(reinterpret_cast<const char*>(&size), 2) + body;
}

class MessageRecordTest : public GameFixture::Test
{
protected:
    void SetUp() override
    {
        GameFixture::Test::SetUp();
        m_scene = NewScene("Level");
        m_scene->SetID(0x11223344);
        m_object = NewObject(0x80000010, {}, m_scene);
        m_user = NewUser(7, {});
    }
    Scene* m_scene = nullptr;
    Object* m_object = nullptr;
    GamePlayer* m_user = nullptr;
};

// Golden records: the bytes a peer or the client's filter reads, one per kind.
TEST_F(MessageRecordTest, EveryKindIsWrittenToTheByte)
{
    struct Case
    {
        uint8_t kind;
        const char* golden;
        std::vector<uint32_t> target;
        const char* model;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {MessageRecord::kKindObjectEvent,
         "340001443322111000008006000000456e656d79000609060000006f6e48697400080000c03f01010903000000616200000a00000000",
         {0x11223344, 0x80000010},
         "Enemy",
         {"9:onHit", "8:1.500000", "1:1", "9:ab", "0:", "10:0"}},
        {MessageRecord::kKindObjectStateChange,
         "1d0002443322111000008006000000456e656d790001090400000052756e00",
         {0x11223344, 0x80000010},
         "Enemy",
         {"9:Run"}},
        {MessageRecord::kKindObjectVariableSet,
         "210004443322111000008006000000456e656d79000209030000006870000800002842",
         {0x11223344, 0x80000010},
         "Enemy",
         {"9:hp", "8:42.000000"}},
        {MessageRecord::kKindUserEvent,
         "2300110700000007000000506c61796572000209080000006f6e546f756368000800004040",
         {7},
         "Player",
         {"9:onTouch", "8:3.000000"}},
        {MessageRecord::kKindUserStateChange,
         "1b00120700000007000000506c617965720001090500000049646c6500",
         {7},
         "Player",
         {"9:Idle"}},
        {MessageRecord::kKindUserVariableSet,
         "2600140700000007000000506c617965720002090600000073636f72650009050000006869676800",
         {7},
         "Player",
         {"9:score", "9:high"}},
        {MessageRecord::kKindSceneEvent,
         "1e00224433221107000000506c61796572000209060000006f6e416c6c000100",
         {0x11223344},
         "Player",
         {"9:onAll", "1:0"}},
    };
    for (const Case& c : cases)
    {
        // The golden bytes say what the layout says.
        MessageRecordOracle::Decoded decoded = Decode(FromHex(c.golden));
        EXPECT_TRUE(decoded.ok) << int(c.kind);
        EXPECT_EQ(decoded.kind, c.kind);
        EXPECT_EQ(decoded.target, c.target) << int(c.kind);
        EXPECT_EQ(decoded.model, c.model);
        EXPECT_EQ(decoded.arguments, c.arguments) << int(c.kind);

        // And the manager writes exactly them.
        m_messages->Reset();
        switch (c.kind)
        {
        case MessageRecord::kKindObjectEvent:
            m_messages->PushMessageArgumentString("onHit");
            m_messages->PushMessageArgumentNumber(1.5f);
            m_messages->PushMessageArgumentBoolean(true);
            m_messages->PushMessageArgumentString("ab");
            m_messages->PushMessageArgumentNil();
            m_messages->PushMessageArgumentObject(nullptr);
            m_messages->SendAIMessage(m_object, "Folder/Enemy", MessageRecord::kKindObjectEvent);
            break;
        case MessageRecord::kKindObjectStateChange:
            m_messages->PushMessageArgumentString("Run");
            m_messages->SendAIMessage(m_object, "Enemy", MessageRecord::kKindObjectStateChange);
            break;
        case MessageRecord::kKindObjectVariableSet:
            m_messages->PushMessageArgumentString("hp");
            m_messages->PushMessageArgumentNumber(42.0f);
            m_messages->SendAIMessage(m_object, "A/B/Enemy", MessageRecord::kKindObjectVariableSet);
            break;
        case MessageRecord::kKindUserEvent:
            m_messages->PushMessageArgumentString("onTouch");
            m_messages->PushMessageArgumentNumber(3.0f);
            m_messages->SendAIMessage(m_user, "Player", MessageRecord::kKindUserEvent);
            break;
        case MessageRecord::kKindUserStateChange:
            m_messages->PushMessageArgumentString("Idle");
            m_messages->SendAIMessage(m_user, "Player", MessageRecord::kKindUserStateChange);
            break;
        case MessageRecord::kKindUserVariableSet:
            m_messages->PushMessageArgumentString("score");
            m_messages->PushMessageArgumentString("high");
            m_messages->SendAIMessage(m_user, "Player", MessageRecord::kKindUserVariableSet);
            break;
        case MessageRecord::kKindSceneEvent:
            m_messages->PushMessageArgumentString("onAll");
            m_messages->PushMessageArgumentBoolean(false);
            m_messages->SendAIMessage(m_scene, "Player", MessageRecord::kKindSceneEvent);
            break;
        }
        EXPECT_EQ(Queue(m_messages->GetImmediateQueue()), c.golden) << int(c.kind);
        EXPECT_EQ(m_messages->GetPendingArgumentCount(), 0u);
    }
}

TEST_F(MessageRecordTest, APostedEntryIsItsDelayThenTheRecord)
{
    m_messages->PushMessageArgumentString("onLater");
    m_messages->PostAIMessage(m_user, "Player", MessageRecord::kKindUserEvent, 0.25f);
    EXPECT_EQ(Queue(m_messages->GetDelayedQueue()),
              "0000803e1e00110700000007000000506c61796572000109080000006f6e4c6174657200");
    EXPECT_EQ(m_messages->GetImmediateQueue().GetSize(), 0u);
}

TEST_F(MessageRecordTest, AnObjectArgumentIsTheObjectsSerialNumber)
{
    m_messages->PushMessageArgumentString("onHit");
    m_messages->PushMessageArgumentObject(m_object);
    m_messages->SendAIMessage(m_object, "Enemy", MessageRecord::kKindObjectEvent);
    const CommandBuffer& queue = m_messages->GetImmediateQueue();
    MessageRecordOracle::Decoded decoded = Decode(std::string(reinterpret_cast<const char*>(queue.GetData()), queue.GetSize()));
    ASSERT_EQ(decoded.arguments.size(), 2u);
    EXPECT_EQ(decoded.arguments[1], "10:" + std::to_string(m_object->GetSerialNumber()));
    EXPECT_NE(m_object->GetSerialNumber(), 0u);
    EXPECT_EQ(Object::FindBySerialNumber(m_object->GetSerialNumber()), m_object);
    EXPECT_EQ(Object::FindBySerialNumber(0), nullptr);
}

TEST_F(MessageRecordTest, MessagesThatCouldNotBeDeliveredAreRefusedWhenClosed)
{
    // No name argument; a name longer than a name buffer; kinds for another target.
    m_messages->SendAIMessage(m_user, "Player", MessageRecord::kKindUserEvent);
    m_messages->PushMessageArgumentString(std::string(255, 'x').c_str());
    m_messages->SendAIMessage(m_user, "Player", MessageRecord::kKindUserEvent);
    struct
    {
        int target; // 0 the object, 1 the user, 2 the scene
        uint8_t kind;
    } misfits[] = {{0, MessageRecord::kKindUserEvent}, {0, MessageRecord::kKindSceneEvent},
                   {1, MessageRecord::kKindObjectEvent}, {1, 19}, {1, MessageRecord::kKindSceneEvent},
                   {2, MessageRecord::kKindObjectEvent}, {2, MessageRecord::kKindUserEvent}, {2, 35}};
    for (const auto& misfit : misfits)
    {
        for (int post = 0; post < 2; ++post)
        {
            m_messages->PushMessageArgumentString("onHit");
            int result;
            if (misfit.target == 0)
                result = post ? m_messages->PostAIMessage(m_object, "M", misfit.kind, 0.5f)
                              : m_messages->SendAIMessage(m_object, "M", misfit.kind);
            else if (misfit.target == 1)
                result = post ? m_messages->PostAIMessage(m_user, "M", misfit.kind, 0.5f)
                              : m_messages->SendAIMessage(m_user, "M", misfit.kind);
            else
                result = post ? m_messages->PostAIMessage(m_scene, "M", misfit.kind, 0.5f)
                              : m_messages->SendAIMessage(m_scene, "M", misfit.kind);
            EXPECT_EQ(result, 0) << misfit.target << " kind " << int(misfit.kind) << " post " << post;
        }
    }
    EXPECT_TRUE(LoggedIn('W', kLogCategoryScripting, "Refused AI message of kind 19: wrong kind of target"));
    EXPECT_EQ(m_messages->GetDelayedQueue().GetSize(), 0u);
    // 254 bytes still fit.
    m_messages->Reset();
    m_messages->PushMessageArgumentString(std::string(254, 'x').c_str());
    EXPECT_EQ(m_messages->SendAIMessage(m_user, "Player", MessageRecord::kKindUserEvent), 1);
}

// A text argument of 65,535 bytes or more was replaced by "" and the message
// still sent, so its handler received altered data.
TEST_F(MessageRecordTest, AnOverLongTextArgumentWasSentAsAnEmptyText)
{
    for (int post = 0; post < 2; ++post)
    {
        for (size_t length : {65535u, 70000u})
        {
            m_messages->PushMessageArgumentString("onTouch");
            m_messages->PushMessageArgumentString(std::string(length, 'y').c_str());
            m_messages->PushMessageArgumentNumber(1.0f);
            EXPECT_EQ(post ? m_messages->PostAIMessage(m_user, "Player", 17, 0.5f)
                           : m_messages->SendAIMessage(m_user, "Player", 17),
                      0)
                << length;
            EXPECT_TRUE(LoggedIn('W', kLogCategoryScripting,
                                 "Message argument text too long (" + std::to_string(length) +
                                     " bytes), message refused"));
            EXPECT_EQ(m_messages->GetPendingArgumentCount(), 0u);
        }
        // Texts that each fit but together do not are refused the same way.
        m_messages->PushMessageArgumentString("onTouch");
        m_messages->PushMessageArgumentString(std::string(40000, 'y').c_str());
        m_messages->PushMessageArgumentString(std::string(40000, 'z').c_str());
        EXPECT_EQ(post ? m_messages->PostAIMessage(m_user, "Player", 17, 0.5f)
                       : m_messages->SendAIMessage(m_user, "Player", 17),
                  0);
        EXPECT_TRUE(LoggedIn('W', kLogCategoryScripting,
                             "Refused AI message for 'Player': 80042 bytes, more than a record holds"));
    }
    EXPECT_EQ(m_messages->GetImmediateQueue().GetSize(), 0u);
    EXPECT_EQ(m_messages->GetDelayedQueue().GetSize(), 0u);
    // The refusal ends with its message.
    m_messages->PushMessageArgumentString("onTouch");
    m_messages->PushMessageArgumentString(std::string(100, 'y').c_str());
    EXPECT_EQ(m_messages->SendAIMessage(m_user, "Player", 17), 1);
}

// An argument that found no memory was left out and the message sent
// without it, so its handler received altered data.
TEST_F(MessageRecordTest, AnArgumentWithoutMemoryWasLeftOutOfItsMessage)
{
    const std::string refused = "Could not store an AI message argument: out of memory, message refused";
    for (int post = 0; post < 2; ++post)
    {
        ResourceFixture::Lines().clear();
        m_messages->PushMessageArgumentString("onTouch");
        // Past the scratch buffer's first reserve, so the push must grow it.
        Memory::FailAllocationsAfter(0, 1);
        m_messages->PushMessageArgumentString(std::string(1000, 'y').c_str());
        Memory::FailAllocationsAfter(-1);
        m_messages->PushMessageArgumentString(std::string(1000, 'z').c_str());
        m_messages->PushMessageArgumentNumber(1.0f);
        EXPECT_EQ(post ? m_messages->PostAIMessage(m_user, "Player", 17, 0.5f)
                       : m_messages->SendAIMessage(m_user, "Player", 17),
                  0);
        size_t errors = 0;
        for (const LogCapture::Line& line : ResourceFixture::Lines())
            errors += line.kind == 'E' && line.text == refused;
        EXPECT_EQ(errors, 1u) << "one error for the message";
        EXPECT_EQ(m_messages->GetPendingArgumentCount(), 0u);
    }
    EXPECT_EQ(m_messages->GetImmediateQueue().GetSize(), 0u);
    EXPECT_EQ(m_messages->GetDelayedQueue().GetSize(), 0u);
    m_messages->PushMessageArgumentString("onTouch");
    m_messages->PushMessageArgumentString(std::string(1000, 'y').c_str());
    EXPECT_EQ(m_messages->SendAIMessage(m_user, "Player", 17), 1);
}

// A sound record from a peer that the queue had no memory for vanished
// without a word.
TEST_F(MessageRecordTest, APushedRecordWithoutMemoryWasDroppedSilently)
{
    const std::string small = UserEvent({TextArgument("onTouch")});
    // Larger than the queue's first reserve, so taking it must grow the queue.
    const std::string large = UserEvent({TextArgument("onHit"), TextArgument(std::string(9000, 'x'))});
    ASSERT_GT(large.size(), static_cast<size_t>(MessageManager::kQueueReserve));
    Buffer network;
    for (const std::string& part : {small, large, small})
        network.AddData(static_cast<uint32_t>(part.size()), part.data());
    m_messages->Reset();
    ResourceFixture::Lines().clear();
    Memory::FailAllocationsAfter(0, 1);
    EXPECT_EQ(m_messages->PushMessages(network), 1);
    Memory::FailAllocationsAfter(-1);
    EXPECT_TRUE(Logged('E', "Dropped the AI message record at offset " + std::to_string(small.size()) + " of " +
                                std::to_string(2 * small.size() + large.size()) + " bytes: out of memory"));
    const std::string kept = small + small;
    EXPECT_EQ(Queue(m_messages->GetImmediateQueue()),
              ToHex(reinterpret_cast<const uint8_t*>(kept.data()), static_cast<uint32_t>(kept.size())));
}

TEST_F(MessageRecordTest, TheTwoHundredAndFiftySixthArgumentIsRefused)
{
    m_messages->PushMessageArgumentString("onMany");
    for (int i = 0; i < 255; ++i)
        m_messages->PushMessageArgumentNumber(static_cast<float>(i));
    EXPECT_EQ(m_messages->GetPendingArgumentCount(), 255u);
    EXPECT_TRUE(LoggedIn('W', kLogCategoryScripting, "Too many message arguments (max 255)"));
    m_messages->SendAIMessage(m_user, "Player", MessageRecord::kKindUserEvent);
    MessageRecord record;
    const CommandBuffer& queue = m_messages->GetImmediateQueue();
    ASSERT_TRUE(record.Parse(queue.GetData(), queue.GetSize()));
    EXPECT_EQ(record.GetArgumentCount(), 255u);
}

// Each case mutates a valid event record; every one must be refused.
TEST_F(MessageRecordTest, MalformedRecordsAreRefused)
{
    const std::string good = FromHex("2300110700000007000000506c61796572000209080000006f6e546f756368000800004040");
    MessageRecord record;
    ASSERT_TRUE(record.Parse(reinterpret_cast<const uint8_t*>(good.data()), good.size()));
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    auto with = [&](size_t at, std::string replacement) {
        std::string bytes = good;
        bytes.replace(at, replacement.size(), replacement);
        return bytes;
    };
    const Case cases[] = {
        {"empty", ""},
        {"size field only", good.substr(0, 2)},
        {"size past the bytes", good.substr(0, good.size() - 1)},
        {"size shorter than the head", FromHex("04001107000000")},
        {"model name past the record", with(7, FromHex("ff000000"))},
        {"model name of length 0", with(7, FromHex("00000000"))},
        {"model name not terminated", with(17, "X")},
        {"more arguments than present", with(18, FromHex("03"))},
        {"unknown argument type", with(32, FromHex("0b"))},
        {"string length past the record", with(20, FromHex("ffffff7f"))},
        {"string not terminated", with(31, "X")},
        {"name argument not a string", with(19, FromHex("08"))},
        {"no argument for an event", FromHex("1100110700000007000000506c617965720000")},
        {"trailing bytes", with(0, FromHex("2400")) + "Z"},
        {"null name argument", FromHex("1b00110700000007000000506c61796572000209000000000800004040")},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(record.Parse(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size())) << c.what;
    // A name of 255 bytes with its terminator is the longest accepted; 256 is not.
    for (uint32_t length : {254u, 255u})
    {
        std::string name(length, 'n');
        std::string body = std::string("\x11\x07\x00\x00\x00\x01\x00\x00\x00\x00\x01\x09", 12);
        uint32_t size = length + 1;
        body += std::string(reinterpret_cast<const char*>(&size), 4) + name + std::string(1, '\0');
        uint16_t total = static_cast<uint16_t>(body.size());
        std::string bytes = std::string(reinterpret_cast<const char*>(&total), 2) + body;
        EXPECT_EQ(record.Parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), length == 254) << length;
    }
}

TEST_F(MessageRecordTest, PushedRecordsAreTakenUpToTheFirstBadOneAndForeignObjectsNameNothing)
{
    const std::string good = FromHex("2300110700000007000000506c61796572000209080000006f6e546f756368000800004040");
    // An event whose second argument names an object by a local serial number.
    std::string withObject = FromHex("1e00110700000007000000506c61796572000209030000006f6e00") + "\x0a";
    const uint32_t serial = m_object->GetSerialNumber();
    withObject += std::string(reinterpret_cast<const char*>(&serial), 4);
    std::string badType = good;
    badType[32] = 0x0b; // unknown argument type, size field sound
    std::string lying = FromHex("ff00") + "abc"; // size past the buffer
    struct Case
    {
        const char* what;
        std::vector<std::string> parts;
        uint32_t badOffset;
        std::string kept;
    };
    const std::string scrubbed = withObject.substr(0, withObject.size() - 4) + std::string(4, '\0');
    const Case cases[] = {
        {"a bad type", {good, withObject, badType, good}, 69, good + scrubbed},
        {"a size past the buffer", {good, lying, good}, 37, good},
        {"a bad first record", {badType, good, withObject}, 0, ""},
    };
    for (const Case& c : cases)
    {
        m_messages->Reset();
        ResourceFixture::Lines().clear();
        Buffer network;
        uint32_t total = 0;
        for (const std::string& part : c.parts)
        {
            network.AddData(static_cast<uint32_t>(part.size()), part.data());
            total += static_cast<uint32_t>(part.size());
        }
        EXPECT_EQ(m_messages->PushMessages(network), 1) << c.what;
        EXPECT_EQ(network.GetSize(), 0u) << c.what;
        EXPECT_EQ(ResourceFixture::Lines().size(), 1u) << c.what << ": one warning for the run";
        EXPECT_TRUE(Logged('W', "Dropped malformed AI message records from offset " + std::to_string(c.badOffset) +
                                    " of " + std::to_string(total) + " bytes"))
            << c.what;
        EXPECT_EQ(Queue(m_messages->GetImmediateQueue()),
                  ToHex(reinterpret_cast<const uint8_t*>(c.kept.data()), static_cast<uint32_t>(c.kept.size())))
            << c.what;
    }
}

// A record whose size field was cut short to end inside its own text
// argument was stepped over, and the record hidden in that text delivered.
TEST_F(MessageRecordTest, ARecordCutShortDeliveredTheRecordHiddenInItsText)
{
    const std::string first = UserEvent({TextArgument("onTouch")});
    const std::string hidden = UserEvent({TextArgument("onHit"), TextArgument("smuggled")});
    std::string carrier = UserEvent({TextArgument("onTouch"), TextArgument(hidden)});
    const size_t at = carrier.find(hidden);
    ASSERT_NE(at, std::string::npos);
    const uint16_t cut = static_cast<uint16_t>(at - 2);
    std::memcpy(&carrier[0], &cut, 2);

    Buffer network;
    for (const std::string& part : {first, carrier})
        network.AddData(static_cast<uint32_t>(part.size()), part.data());
    m_messages->PushMessages(network);
    EXPECT_EQ(Queue(m_messages->GetImmediateQueue()),
              ToHex(reinterpret_cast<const uint8_t*>(first.data()), static_cast<uint32_t>(first.size())));
    EXPECT_TRUE(Logged('W', "Dropped malformed AI message records from offset " + std::to_string(first.size()) +
                                " of " + std::to_string(first.size() + carrier.size()) + " bytes"));
}

// The golden seed records of the record fuzzer, damaged in a fixed random
// way (bytes changed, cut, doubled): whatever the queue takes from a peer
// reads back whole, and no record it keeps names a local object.
TEST_F(MessageRecordTest, AFuzzedCorpusOfPeerRecordsLeavesOnlyWholeRecordsQueued)
{
    const std::filesystem::path seeds = std::filesystem::path(LUMO_TEST_DATA_DIR) / "../../Tools/Fuzz/Seeds/MessageRecord";
    std::vector<std::string> corpus;
    for (const auto& entry : std::filesystem::directory_iterator(seeds))
    {
        std::ifstream in(entry.path(), std::ios::binary);
        corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_GE(corpus.size(), 8u);
    std::mt19937 random(20261212);
    uint32_t taken = 0;
    for (int round = 0; round < 3000; ++round)
    {
        std::string bytes = corpus[random() % corpus.size()];
        for (int edits = 1 + static_cast<int>(random() % 4); edits > 0 && !bytes.empty(); --edits)
        {
            size_t at = random() % bytes.size();
            switch (random() % 4)
            {
            case 0: bytes[at] = static_cast<char>(random()); break;
            case 1: bytes.resize(at); break;
            case 2: bytes.insert(at, bytes.substr(at, random() % 8)); break;
            default: bytes += corpus[random() % corpus.size()]; break;
            }
        }
        m_messages->Reset();
        Buffer network;
        network.AddData(static_cast<uint32_t>(bytes.size()), bytes.data());
        m_messages->PushMessages(network);
        const Buffer& queue = m_messages->GetImmediateQueue();
        for (uint32_t offset = 0; offset < queue.GetSize();)
        {
            MessageRecord record;
            ASSERT_TRUE(record.Parse(queue.GetData() + offset, queue.GetSize() - offset)) << "round " << round;
            uint32_t argument = record.GetFirstArgumentOffset();
            for (uint32_t i = 0; i < record.GetArgumentCount(); ++i)
            {
                MessageRecord::Argument value;
                record.ReadArgument(argument, value);
                if (value.type == MessageRecord::kArgumentObject)
                {
                    ASSERT_EQ(value.serial, 0u) << "round " << round;
                }
            }
            ASSERT_EQ(argument, record.GetTotalSize()) << "round " << round;
            offset += record.GetTotalSize();
            ++taken;
        }
    }
    EXPECT_GT(taken, 0u) << "the whole records of damaged runs are still taken";
}

} // namespace
