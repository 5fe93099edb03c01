// The native interface's string pool and the conversions of its values.
#include "EngineCore/LumoX/LumoX.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Orrery::EngineCore;
using StringPool = LumoX::AIVariable::StringPool;

namespace {

// The pool, the allocation failure switch and the log capture are static state shared by the whole
// process, so each test has to hand them back as it found them.
class StringPoolTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // gtest runs TearDown even when a fatal assertion ends a test early, so the cleanup sits
        // here and not at the end of each test. Otherwise the next test could inherit a pending
        // allocation failure or a filled pool.
        Memory::FailAllocationsAfter(-1);
        StringPool::Free();
        LogCapture::Uninstall();
        LogCapture::Clear();
    }
};

TEST_F(StringPoolTest, GrowsNeverShrinksAndEmptiesOnEachReservation)
{
    // Allocations are checked as a difference from this baseline, so memory held elsewhere doesn't
    // matter.
    const uint64_t bytes = Memory::GetAllocatedBytes();
    ASSERT_TRUE(StringPool::Reserve(16));
    EXPECT_EQ(Memory::GetAllocatedBytes(), bytes + 16);
    const char* text = StringPool::CopyString("abc");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(StringPool::GetUsed(), 4u);
    EXPECT_EQ(StringPool::CopyString("0123456789abc"), nullptr); // 13 and a terminator: only 12 left
    EXPECT_NE(StringPool::CopyString("0123456789a"), nullptr);   // exactly the 12 left
    EXPECT_EQ(StringPool::GetUsed(), 16u);
    // The 16-byte buffer already covers 8, so it stays, but its used count returns to 0. Texts
    // handed out before a reservation must not be used after it, as new copies start over in the
    // same bytes.
    ASSERT_TRUE(StringPool::Reserve(8));
    EXPECT_EQ(StringPool::GetSize(), 16u);
    EXPECT_EQ(StringPool::GetUsed(), 0u);
    ASSERT_TRUE(StringPool::Reserve(32));
    EXPECT_EQ(StringPool::GetSize(), 32u);
    // The sum is 32 and not 48 because growing gives the old 16-byte buffer back.
    EXPECT_EQ(Memory::GetAllocatedBytes(), bytes + 32);
}

// A failed reservation kept the old buffer and its used count, so texts of an
// earlier call stayed handed out; the pool is now empty until one succeeds.
TEST_F(StringPoolTest, AFailedReservationLeavesNoBuffer)
{
    const uint64_t bytes = Memory::GetAllocatedBytes();
    ASSERT_TRUE(StringPool::Reserve(16));
    ASSERT_NE(StringPool::CopyString("abc"), nullptr);
    // The request below must exceed the 16 bytes held, or the pool would keep its buffer and
    // allocate nothing. That one reservation uses the failure up: the later Reserve(8) succeeds
    // without a reset.
    Memory::FailAllocationsAfter(0, 1);
    EXPECT_FALSE(StringPool::Reserve(64));
    EXPECT_EQ(StringPool::GetSize(), 0u);
    EXPECT_EQ(StringPool::GetUsed(), 0u);
    // Even an empty text needs a byte for its terminator, so a pool of size 0 returns null.
    EXPECT_EQ(StringPool::CopyString(""), nullptr);
    EXPECT_EQ(Memory::GetAllocatedBytes(), bytes);

    ASSERT_TRUE(StringPool::Reserve(8));
    EXPECT_EQ(StringPool::GetSize(), 8u);
    EXPECT_STREQ(StringPool::CopyString("pool"), "pool");
}

// The count includes the terminator: 4 keeps three characters of "abcdef", and 1 leaves only the
// terminator.
TEST_F(StringPoolTest, CountedCopiesEndOnTheirLastByte)
{
    ASSERT_TRUE(StringPool::Reserve(16));
    EXPECT_STREQ(StringPool::CopyCountedString(4, "abcdef"), "abc");
    EXPECT_STREQ(StringPool::CopyCountedString(1, "x"), "");
    EXPECT_EQ(StringPool::CopyCountedString(0, "abc"), nullptr);
    EXPECT_EQ(StringPool::CopyCountedString(3, nullptr), nullptr);
    EXPECT_EQ(StringPool::CopyString(nullptr), nullptr);
    // The copies took 4 + 1 bytes; the three refused calls took none.
    EXPECT_EQ(StringPool::GetUsed(), 5u);
    // Results of one call do not overwrite each other.
    const char* first = StringPool::CopyString("one");
    const char* second = StringPool::CopyString("two");
    EXPECT_STREQ(first, "one");
    EXPECT_STREQ(second, "two");
}

TEST_F(StringPoolTest, OverflowIsLoggedAndGivesNull)
{
    LogCapture::Install();
    LogCapture::Clear();
    ASSERT_TRUE(StringPool::Reserve(8));
    ASSERT_NE(StringPool::Allocate(5), nullptr);
    EXPECT_EQ(StringPool::Allocate(4), nullptr);
    EXPECT_TRUE(LogCapture::LoggedIn('E', kLogCategoryDebug,
                                     "LumoX::AIVariable::StringPool overflow: 4 bytes requested, only 3 on 8 available"));
    EXPECT_NE(StringPool::Allocate(3), nullptr); // a failure takes nothing
    // A string result that the pool cannot hold is still a string.
    LumoX::AIVariable result;
    // The pool is full here, 5 + 3 of 8 bytes, so only the type can be set. Such a null string
    // reads back as "", as the Text(nullptr) case below shows.
    result.WriteString("long text");
    EXPECT_EQ(result.type, LumoX::AIVariable::kTypeString);
    EXPECT_EQ(result.string, nullptr);
}

LumoX::AIVariable Number(float value)
{
    LumoX::AIVariable v = {};
    v.type = LumoX::AIVariable::kTypeNumber;
    v.number = value;
    return v;
}

// Keeps the pointer without copying, so the text must outlive the value.
LumoX::AIVariable Text(const char* text)
{
    LumoX::AIVariable v = {};
    v.type = LumoX::AIVariable::kTypeString;
    v.string = text;
    return v;
}

// Sets the raw word, which allows payloads such as a boolean of 0xfe.
LumoX::AIVariable Of(uint8_t type, uint64_t word)
{
    LumoX::AIVariable v = {};
    v.type = type;
    v.handle = word;
    return v;
}

TEST_F(StringPoolTest, ArgumentConversions)
{
    ASSERT_TRUE(StringPool::Reserve(256));
    using V = LumoX::AIVariable;
    struct Case
    {
        V argument;
        float number;
        bool boolean;
        const char* text; // null: no string at all
    };
    // A text counts as a number only when nothing but white space surrounds it; otherwise it reads
    // as 0. Only nil and a boolean with bit 0 clear are false, so 0 and "" are true.
    const Case cases[] = {
        {Text("12"), 12.0f, true, "12"},
        {Text("  12"), 12.0f, true, "  12"},
        {Text("12\t "), 12.0f, true, "12\t "},
        {Text("12a"), 0.0f, true, "12a"},
        {Text(""), 0.0f, true, ""},
        {Text(" "), 0.0f, true, " "},
        {Text(nullptr), 0.0f, true, ""},
        {Text("-1.5e2\n"), -150.0f, true, "-1.5e2\n"},
        {Number(0.0f), 0.0f, true, "0"},
        {Number(2.5f), 2.5f, true, "2.5"},
        {Number(1e20f), 1e20f, true, "1e+20"},
        {Number(-3.0f), -3.0f, true, "-3"},
        {Of(V::kTypeBoolean, 0), 0.0f, false, nullptr},
        {Of(V::kTypeBoolean, 1), 0.0f, true, nullptr},
        {Of(V::kTypeBoolean, 0xfe), 0.0f, false, nullptr}, // bit 0 only
        {Of(V::kTypeHandle, 3), 0.0f, true, nullptr},
        {Of(V::kTypeNil, 0), 0.0f, false, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text ? c.text : "(none)");
        EXPECT_EQ(c.argument.ReadNumber(), c.number);
        EXPECT_EQ(c.argument.ReadBoolean(), c.boolean);
        if (c.text)
            EXPECT_STREQ(c.argument.ReadString(), c.text);
        else
            EXPECT_EQ(c.argument.ReadString(), nullptr);
    }
}

TEST_F(StringPoolTest, NumberTextsComeFromThePool)
{
    // A number's text takes 32 bytes of the pool however short it is, so 40 bytes hold one and
    // leave 8.
    ASSERT_TRUE(StringPool::Reserve(40));
    EXPECT_STREQ(Number(2.5f).ReadString(), "2.5");
    EXPECT_EQ(StringPool::GetUsed(), 32u);
    // With 8 bytes left the text cannot be had: the empty string.
    EXPECT_STREQ(Number(2.5f).ReadString(), "");
}

TEST(NativeValueTest, ResultsAreWrittenWholeAndShortArgumentsReadNil)
{
    LumoX::AIVariable v;
    // The fill exposes any byte of the value that a writer leaves untouched.
    std::memset(&v, 0xab, sizeof v);
    v.WriteBoolean(true);
    EXPECT_EQ(v.type, LumoX::AIVariable::kTypeBoolean);
    EXPECT_EQ(v.handle, 1u);
    v.WriteNumber(1.0f);
    // These are the bits of 1.0f: number and handle share storage, and the rest of the word must
    // be zero.
    EXPECT_EQ(v.handle, 0x3f800000u);
    v.WriteHandle(7);
    EXPECT_EQ(v.type, LumoX::AIVariable::kTypeHandle);
    EXPECT_EQ(v.handle, 7u);
    v.WriteNil();
    EXPECT_EQ(v.type, LumoX::AIVariable::kTypeNil);
    EXPECT_EQ(v.handle, 0u);

    const LumoX::AIVariable arguments[2] = {Number(1.0f), Number(2.0f)};
    EXPECT_EQ(LumoX::ArgumentAt(2, arguments, 1).ReadNumber(), 2.0f);
    // The count decides, not the array: index 1 is nil here although a second element exists.
    EXPECT_EQ(LumoX::ArgumentAt(1, arguments, 1).type, LumoX::AIVariable::kTypeNil);
    EXPECT_EQ(LumoX::ArgumentAt(0, nullptr, 0).type, LumoX::AIVariable::kTypeNil);
    EXPECT_EQ(LumoX::ArgumentAt(2, arguments, -1).type, LumoX::AIVariable::kTypeNil);
}

} // namespace
