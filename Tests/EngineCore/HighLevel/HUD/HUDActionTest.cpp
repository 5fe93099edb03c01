// The command stream: the bytes each push appends, pushes outside a
// BeginCommand/EndCommand bracket refused with the message, the readers of
// every tag, runtime values and the argument kinds of variable lists.
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// Checks the byte format of an action's command stream from both ends: what pushes append and what
// the readers make of it. An argument is a tag byte followed by its payload, and a command is a
// type byte, its arguments and an end byte. Some tests build streams through the push methods;
// others write raw bytes, to cover tags and damaged data the builders do not produce. Reading goes
// through one position stored in the action, so tests place it first and then read the arguments
// in order. Runtime arguments hold just an identifier, which is resolved against the tree or the
// action's slots when read.
std::string Bytes(const HUDAction& action)
{
    const Buffer& b = action.GetCommandBuffer();
    return std::string(reinterpret_cast<const char*>(b.GetData()), b.GetSize());
}

TEST(HUDActionTest, PushesAppendTaggedArgumentsOnlyInsideACommand)
{
    LogCapture::Install();
    HUDAction action;
    HUDAction::Argument text, none, flag, number;
    text.type = none.type = HUDAction::kValueTypeString;
    text.string = "ab";
    flag.type = HUDAction::kValueTypeBoolean;
    flag.boolean = true;
    number.type = HUDAction::kValueTypeNumber;
    number.number = 1.0f;

    // An action with an empty stream cannot be restarted; the same call at the end of the test
    // succeeds, once a command has been written.
    EXPECT_FALSE(action.Restart());
    ASSERT_TRUE(action.BeginCommand(7));
    EXPECT_TRUE(action.PushCommandArgument(text));
    EXPECT_TRUE(action.PushCommandArgument(none));
    EXPECT_TRUE(action.PushCommandArgument(flag));
    EXPECT_TRUE(action.PushCommandArgument(number));
    EXPECT_TRUE(action.PushCommandRuntimeArgument(14));
    HUDAction::Argument other;
    other.type = 9;
    EXPECT_TRUE(action.PushCommandArgument(other)); // appends nothing
    action.EndCommand();
    // The string's length of 3 counts its terminator, and the null string is stored as length 0
    // with no characters. The number is 1.0f in little-endian order. The literal is split around
    // ab because a hex escape would otherwise swallow those letters as digits, and the size of 24
    // is passed because of the embedded zeros.
    EXPECT_EQ(Bytes(action), std::string("\x07"
                                         "\x09\x03\x00\x00\x00"
                                         "ab\x00"
                                         "\x09\x00\x00\x00\x00"
                                         "\x01\x01"
                                         "\x08\x00\x00\x80\x3f"
                                         "\x0b\x0e"
                                         "\xff",
                                         24));

    LogCapture::Clear();
    EXPECT_FALSE(action.PushCommandArgument(flag));
    EXPECT_FALSE(action.PushCommandRuntimeArgument(3));
    // The refused pushes must leave the stream as it was: still 24 bytes, with nothing appended
    // behind the end byte.
    EXPECT_EQ(action.GetCommandBuffer().GetSize(), 24u);
    EXPECT_TRUE(LogCapture::LoggedIn('M', 5, "HUD : Trying to push an argument into a locked action..."));
    EXPECT_TRUE(action.Restart());
    LogCapture::Uninstall();
}

// Raw stream bytes, for tags the builders never write: each BeginCommand
// appends one byte.
void Raw(HUDAction& action, const std::vector<uint8_t>& bytes)
{
    for (uint8_t b : bytes)
        action.BeginCommand(b);
}

std::vector<uint8_t> Float(uint8_t tag, float value)
{
    // Reserves the tag and four payload bytes, then copies the float's own bit pattern over the
    // zeros, so the value gets no rounding on its way into the stream.
    std::vector<uint8_t> bytes{tag, 0, 0, 0, 0};
    std::memcpy(&bytes[1], &value, 4);
    return bytes;
}

TEST(HUDActionTest, APointerPushKeepsThePointersFullWidth)
{
    HUDAction action;
    HUDAction::Argument pointer;
    pointer.type = HUDAction::kValueTypePointer;
    pointer.pointer = &action;
    ASSERT_TRUE(action.BeginCommand(2));
    ASSERT_TRUE(action.PushCommandArgument(pointer));
    action.EndCommand();
    // The type byte, the tag, the address and the end byte: 1 + 1 + 8 + 1 = 11 where pointers have
    // 8 bytes. A payload cut to 32 bits would fail here.
    ASSERT_EQ(action.GetCommandBuffer().GetSize(), 2u + sizeof(void*) + 1u);
    // Position 0 is the command's type byte, so its first argument starts at 1.
    action.SetReadPosition(1);
    EXPECT_EQ(action.CommandRead_Pointer(), &action);
    EXPECT_EQ(action.PeekArgumentKind(), HUDAction::kArgumentKindEnd);
}

// Objects and users were stored as their bare numbers, so the local user (0)
// was the null of "no reference", and a user read as the object of its
// number. Every number reads back as its own kind only, none is null, and
// addresses and bare numbers are no reference.
TEST(HUDActionTest, StoredReferencesKeepNumberZeroApartFromNoneAndEachKindApart)
{
    const HUDAction::StoredReferenceKind kinds[] = {HUDAction::kStoredObject, HUDAction::kStoredUser};
    for (HUDAction::StoredReferenceKind kind : kinds)
    {
        const HUDAction::StoredReferenceKind other =
            kind == HUDAction::kStoredObject ? HUDAction::kStoredUser : HUDAction::kStoredObject;
        // Covers zero, a small number, one with the top bit set and the largest value, so neither
        // a null check nor a sign extension can hide a lost bit.
        for (uint32_t number : {0u, 1u, 0x80000008u, 0xFFFFFFFFu})
        {
            const void* reference = HUDAction::MakeStoredReference(kind, number);
            EXPECT_NE(reference, nullptr) << number;
            // Starts from a value none of the cases use, so the checks show that a successful read
            // fills it and a refused one resets it to 0.
            uint32_t read = 12345;
            EXPECT_TRUE(HUDAction::ReadStoredReference(reference, kind, read)) << number;
            EXPECT_EQ(read, number);
            EXPECT_FALSE(HUDAction::ReadStoredReference(reference, other, read)) << kind << " " << number;
            EXPECT_EQ(read, 0u);
        }
        const int onStack = 0;
        std::vector<int> onHeap(1);
        // Besides null and small numbers, the list has real stack and heap addresses and the
        // all-ones pattern. A reference must be told apart from each of them by its bits alone,
        // without being dereferenced.
        const void* others[] = {nullptr, reinterpret_cast<const void*>(uintptr_t(1)),
                                reinterpret_cast<const void*>(uintptr_t(0xFFFFFFFFu)), &onStack, onHeap.data(),
                                reinterpret_cast<const void*>(~uintptr_t(0))};
        for (const void* value : others)
        {
            uint32_t read = 12345;
            EXPECT_FALSE(HUDAction::ReadStoredReference(value, kind, read)) << value;
            EXPECT_EQ(read, 0u);
        }
    }
}

TEST(HUDActionTest, NumberBooleanAndSkipReadersDecodeEveryTag)
{
    enum Reader { kNumber, kBoolean, kUnknown };
    struct Case
    {
        std::vector<uint8_t> bytes;
        Reader reader;
        float number; // the boolean as 0 or 1
        uint32_t consumed;
    };
    // Expected value and bytes consumed are checked together, since a wrong width would misread
    // whatever follows. Tags 2 to 7 are signed and unsigned integers of 1, 2 and 4 bytes, so {4,
    // 0xFE, 0xFF} is -2 and takes 3 bytes. Tags without a known payload, such as 12 or 200, take
    // just their own byte. As a boolean, a positive float or a non-zero unsigned value is true,
    // while the signed rows holding 1 read as false.
    const Case cases[] = {
        {{1, 1}, kNumber, 1, 2},
        {{2, 0xFF}, kNumber, -1, 2},
        {{3, 0xFF}, kNumber, 255, 2},
        {{4, 0xFE, 0xFF}, kNumber, -2, 3},
        {{5, 0xFE, 0xFF}, kNumber, 65534, 3},
        {{6, 0xFF, 0xFF, 0xFF, 0xFF}, kNumber, -1, 5},
        {{7, 0, 0, 0, 0x80}, kNumber, 2147483648.0f, 5},
        {Float(8, -1.5f), kNumber, -1.5f, 5},
        {{9, 2, 0, 0, 0, 'a', 0}, kNumber, 0, 7},
        {{10, 1, 2, 3, 4, 5, 6, 7, 8}, kNumber, 0, 1 + sizeof(void*)},
        {{12, 7}, kNumber, 0, 1},
        {{0, 7}, kNumber, 0, 1},
        {Float(8, -1.0f), kBoolean, 0, 5},
        {Float(8, 0.5f), kBoolean, 1, 5},
        {{4, 1, 0}, kBoolean, 0, 3},
        {{5, 0, 1}, kBoolean, 1, 3},
        {{7, 0, 0, 0, 1}, kBoolean, 1, 5},
        {{2, 1}, kBoolean, 0, 2},
        {{3, 2}, kBoolean, 1, 2},
        {{9, 0, 0, 0, 0}, kBoolean, 0, 5},
        {{200, 1}, kBoolean, 0, 1},
        {{1, 1}, kUnknown, 0, 2},
        {{5, 1, 1}, kUnknown, 0, 3},
        {{6, 1, 1, 1, 1}, kUnknown, 0, 5},
        {{9, 3, 0, 0, 0, 'a', 'b', 0}, kUnknown, 0, 8},
        {{11, 3}, kUnknown, 0, 2},
        {{13, 1}, kUnknown, 0, 1},
    };
    for (const Case& c : cases)
    {
        HUDAction action;
        Raw(action, c.bytes);
        // Puts an end byte behind the argument. There is no command type in front of it, so
        // reading starts at 0 and the final position equals the bytes consumed.
        Raw(action, {HUDAction::kCommandEnd});
        float got = 0;
        if (c.reader == kNumber)
            got = action.CommandRead_Number();
        else if (c.reader == kBoolean)
            got = action.CommandRead_Boolean() ? 1.0f : 0.0f;
        else
            action.CommandRead_Unknown();
        EXPECT_EQ(got, c.number) << "tag " << int(c.bytes[0]) << " reader " << c.reader;
        EXPECT_EQ(action.GetReadPosition(), c.consumed) << "tag " << int(c.bytes[0]) << " reader " << c.reader;
    }
}

TEST(HUDActionTest, StringReaderYieldsTextOnlyForWellFormedStrings)
{
    HUDAction action;
    HUDAction::Argument text, none, number, pointer;
    text.type = none.type = HUDAction::kValueTypeString;
    text.string = "ab";
    number.type = HUDAction::kValueTypeNumber;
    number.number = 7.0f;
    pointer.type = HUDAction::kValueTypePointer;
    pointer.pointer = "not text";
    action.BeginCommand(2);
    // Numbers are placed behind the null string and behind the pointer, so that reading 7
    // afterwards proves the failed string read consumed its own argument and nothing more.
    for (const HUDAction::Argument* a : {&text, &none, &number, &pointer, &number})
        action.PushCommandArgument(*a);
    action.EndCommand();

    action.SetReadPosition(1);
    EXPECT_STREQ(action.CommandRead_String(), "ab");
    // A null string has no characters: the next argument is not its text.
    EXPECT_EQ(action.CommandRead_String(), nullptr);
    EXPECT_EQ(action.CommandRead_Number(), 7.0f);
    // An object is never read as text.
    EXPECT_EQ(action.CommandRead_String(), nullptr);
    EXPECT_EQ(action.CommandRead_Number(), 7.0f);
    EXPECT_EQ(action.PeekArgumentKind(), HUDAction::kArgumentKindEnd);

    // A length past the stream yields nothing and cannot wrap the position.
    HUDAction broken;
    // The length is 0xFFFFFFFE. Added to position 5 in 32 bits it would wrap round to 3, inside
    // the stream; instead the reader gives up and moves to the end.
    Raw(broken, {9, 0xFE, 0xFF, 0xFF, 0xFF, 'a', 0});
    EXPECT_EQ(broken.CommandRead_String(), nullptr);
    EXPECT_EQ(broken.GetReadPosition(), broken.GetCommandBuffer().GetSize());
    // Characters without their terminator are no text either.
    HUDAction open;
    // Both characters are there, but the last byte within the length is b and not zero. The reader
    // still steps over the declared length, 1 + 4 + 2 = 7, and leaves the 0xFF unread.
    Raw(open, {9, 2, 0, 0, 0, 'a', 'b', 0xFF});
    EXPECT_EQ(open.CommandRead_String(), nullptr);
    EXPECT_EQ(open.GetReadPosition(), 7u);
}

class HUDActionRuntimeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_tree = Memory::New<HUDTree>(kMemCategoryHUD, nullptr);
        ASSERT_NE(m_tree, nullptr);
        m_action = m_tree->CreateAction();
        ASSERT_NE(m_action, nullptr);
    }
    // Only the tree is released. The action was created through it and must not be used after
    // this.
    void TearDown() override { m_tree->Release(); }
    // One command of runtime arguments, read from its first argument.
    void Runtime(const std::vector<uint8_t>& identifiers)
    {
        m_action->BeginCommand(2);
        for (uint8_t id : identifiers)
            m_action->PushCommandRuntimeArgument(id);
        m_action->EndCommand();
        // Steps back from the end over the end byte and two bytes for each identifier. Thirteen
        // identifiers make 1 + 26 + 1 = 28 bytes, so reading starts at 28 - 1 - 26 = 1. Counting
        // from the end also works when earlier commands are in the stream.
        m_action->SetReadPosition(m_action->GetCommandBuffer().GetSize() - 1 - 2 * identifiers.size());
    }

    HUDTree* m_tree = nullptr;
    HUDAction* m_action = nullptr;
};

TEST_F(HUDActionRuntimeTest, RuntimeValuesResolveAgainstTheTreeAndTheSlots)
{
    // The press point is read back in thousandths, 0.25 as 250 and -0.5 as -500, while the cursor
    // position further down comes back unscaled.
    m_tree->SetMousePressPoint(0, Vector2(0.25f, -0.5f));
    m_tree->SetCursorPosition(Vector2(0.75f, 0.125f));
    HUDAction::Argument text, flag, number;
    text.type = HUDAction::kValueTypeString;
    text.string = "hi";
    flag.type = HUDAction::kValueTypeBoolean;
    flag.boolean = true;
    number.type = HUDAction::kValueTypeNumber;
    number.number = 3.0f;
    ASSERT_TRUE(m_action->WriteSlot(1, text));            // call argument 1
    ASSERT_TRUE(m_action->WriteSlot(4, flag));            // register 0
    ASSERT_TRUE(m_action->WriteSlot(7, number));          // register 3
    // Slots 0 to 3 are call arguments and 4 to 7 registers, so 8 is the first index past the end
    // and is refused.
    EXPECT_FALSE(m_action->WriteSlot(8, number));

    // Some identifiers appear twice so that one slot can be read as two different types. Each read
    // consumes one entry whatever it returns, so the reads below must keep this order.
    Runtime({3, 4, 11, 12, 8, 8, 14, 14, 17, 1, 13, 5, 99});
    EXPECT_FLOAT_EQ(m_action->CommandRead_Number(), 250.0f);
    EXPECT_FLOAT_EQ(m_action->CommandRead_Number(), -500.0f);
    EXPECT_FLOAT_EQ(m_action->CommandRead_Number(), 0.75f);
    EXPECT_FLOAT_EQ(m_action->CommandRead_Number(), 0.125f);
    // A string call argument read as a number is 0; read as text it is.
    EXPECT_EQ(m_action->CommandRead_Number(), 0.0f);
    EXPECT_STREQ(m_action->CommandRead_String(), "hi");
    EXPECT_TRUE(m_action->CommandRead_Boolean());
    // Register 0 holds a boolean, and asking for it as text gives null instead of converting it.
    EXPECT_EQ(m_action->CommandRead_String(), nullptr);
    EXPECT_FLOAT_EQ(m_action->CommandRead_Number(), 3.0f);
    EXPECT_EQ(m_action->CommandRead_Number(), 0.0f);    // last clicked zone object: nothing
    EXPECT_EQ(m_action->CommandRead_Pointer(), nullptr); // no user
    EXPECT_EQ(m_action->CommandRead_Pointer(), nullptr);
    EXPECT_EQ(m_action->CommandRead_Number(), 0.0f);
    EXPECT_EQ(m_action->PeekArgumentKind(), HUDAction::kArgumentKindEnd);
}

TEST_F(HUDActionRuntimeTest, ArgumentKindsFollowTagsAndTheSlotsARuntimeValueNames)
{
    HUDAction::Argument text;
    text.type = HUDAction::kValueTypeString;
    text.string = "x";
    m_action->WriteSlot(5, text); // register 1
    Raw(*m_action, {1, 1, 2, 9, 7, 0, 0, 0, 0});
    Raw(*m_action, Float(8, 1.0f));
    // In the pairs starting with 11 the second byte names the runtime value. Here 15 is register
    // 1, which holds the string set above, and 16 is register 2, which is empty and so reports
    // kind 0. The 0 and 12 are tags without a known kind, and 255 is the end.
    Raw(*m_action, {9, 0, 0, 0, 0, 11, 13, 11, 15, 11, 16, 11, 3, 0, 12, 255});
    const uint8_t expected[] = {1, 2, 2, 2, 3, 4, 3, 0, 2, 0, 0, HUDAction::kArgumentKindEnd};
    for (uint8_t kind : expected)
    {
        const uint32_t before = m_action->GetReadPosition();
        EXPECT_EQ(m_action->PeekArgumentKind(), kind) << "at " << before;
        // Peeking must not move the position, since a caller looks at the kind first and then
        // picks a reader. The skip below does the moving, so a wrong width there would also upset
        // the kinds that follow.
        EXPECT_EQ(m_action->GetReadPosition(), before);
        m_action->CommandRead_Unknown();
    }
}

} // namespace
