/*
 * Checks a string of fixed capacity that cuts text too long for it and takes no engine memory
 * block. Its search is held to the results of String::Find for the same arguments, so the two have
 * to change together.
 */
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/StaticString.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <gtest/gtest.h>

#include <string>

using namespace Orrery::EngineCore;

TEST(StaticStringTest, KeepsAtMostSizeMinusOneCharacters)
{
    StaticString<8, kMemCategoryMisc> text;
    EXPECT_EQ(text.GetLength(), 0u);
    EXPECT_STREQ(text.GetBuffer(), "");
    EXPECT_TRUE(text.Set("abc"));
    // GetLength counts the terminator, so "abc" gives 4, yet an empty text gives 0 and not 1.
    EXPECT_EQ(text.GetLength(), 4u);
    // False reports the cut: of ten characters, seven fit in 8 bytes beside the terminator.
    EXPECT_FALSE(text.Set("abcdefghij"));
    EXPECT_STREQ(text.GetBuffer(), "abcdefg");
    EXPECT_EQ(text.GetLength(), 8u);
    EXPECT_TRUE(text.Set(nullptr));
    EXPECT_TRUE(text.IsEmpty());

    uint32_t blocks = Memory::GetAllocationCount();
    StaticString<1024, kMemCategoryMisc> big(std::string(2000, 'x').c_str());
    EXPECT_EQ(big.GetCharCount(), 1023u);
    EXPECT_EQ(Memory::GetAllocationCount(), blocks);
}

TEST(StaticStringTest, FindFirstFollowsStringFind)
{
    struct Case
    {
        const char* text;
        const char* find;
        int32_t start, end;
        bool caseSensitive, wholeWord;
    };
    // No expected positions are listed, because String::Find supplies them. The rows cover ends
    // at, before and past the text's length, starts out of range, and empty texts.
    const Case cases[] = {
        {"hello", "lo", 0, -1, true, false},  {"hello", "lo", 0, 5, true, false},
        {"hello", "lo", 0, 4, true, false},   {"hello", "lo", 0, 6, true, false},
        {"hello", "LO", 0, -1, false, false}, {"hello", "LO", 0, -1, true, false},
        {"cat concat", "cat", 0, -1, true, true}, {"concat cat", "cat", 0, -1, true, true},
        {"concat", "cat", 0, -1, true, true}, {"hello", "h", 6, -1, true, false},
        {"hello", "h", -1, -1, true, false},  {"", "a", 0, -1, true, false},
        {"hello", "", 0, -1, true, false},    {"ab", "abc", 0, -1, true, false},
        {"a cat1", "cat", 0, 5, true, true},  {"\xE9t\xC9", "\xC9", 0, -1, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.text) + " / " + c.find);
        StaticString<64, kMemCategoryMisc> text(c.text);
        EXPECT_EQ(text.FindFirst(c.find, c.start, c.end, c.caseSensitive, c.wholeWord),
                  String(c.text).Find(c.find, c.start, c.end, c.caseSensitive, c.wholeWord));
    }
    StaticString<64, kMemCategoryMisc> text("hello");
    EXPECT_EQ(text.FindFirst("lo"), 3);
    EXPECT_EQ(text.FindFirst(nullptr), -1);
}
