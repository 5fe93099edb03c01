#include "EngineCore/LowLevel/Core/PrintableText.h"

#include <gtest/gtest.h>

#include <string>

using namespace Orrery::EngineCore;

namespace {

// Every byte at or above 0x80 was escaped: "Größe" read Gr\xC3\xB6\xC3\x9Fe
// and a cut text held a quarter of what an author wrote in their language;
// and the bidirectional controls (U+202E and the like) were not, so that a
// game's line could reorder what the terminal showed. Valid UTF-8 stays;
// control bytes and characters and invalid sequences are escaped byte by
// byte, the bytes after an invalid lead read afresh.
TEST(PrintableTextTest, UTF8StaysAsWrittenWhileControlBytesAndInvalidSequencesAreEscaped)
{
    const struct
    {
        const char* what;
        std::string text;
        std::string printable;
    } cases[] = {
        {"two bytes", "Gr\xC3\xB6\xC3\x9F" "e", "Gr\xC3\xB6\xC3\x9F" "e"},
        {"three bytes", "\xE2\x82\xAC 5", "\xE2\x82\xAC 5"},
        {"four bytes", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"the last code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"control bytes", std::string("a\0b\x1B[2J\x7F\n", 9), "a\\x00b\\x1B[2J\\x7F\\x0A"},
        {"a C1 control (CSI)", "\xC2\x9B" "2J", "\\xC2\\x9B2J"},
        {"overlong slash", "\xC0\xAF", "\\xC0\\xAF"},
        {"overlong three bytes", "\xE0\x80\xAF", "\\xE0\\x80\\xAF"},
        {"overlong four bytes", "\xF0\x80\x80\xAF", "\\xF0\\x80\\x80\\xAF"},
        {"a surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        {"a lead byte past F4", "\xF5\x80\x80\x80", "\\xF5\\x80\\x80\\x80"},
        {"a lone continuation", "a\x80" "b", "a\\x80b"},
        {"a sequence cut short by text", "\xE2\x82" "x", "\\xE2\\x82x"},
        {"a sequence cut short by the end", "ok\xF0\x9F\x98", "ok\\xF0\\x9F\\x98"},
        {"a lead byte before a valid one", "\xC3\xC3\xA9", "\\xC3\xC3\xA9"},
        {"bidirectional control U+061C", "\xD8\x9C", "\\xD8\\x9C"},
        {"bidirectional control U+200E", "\xE2\x80\x8E", "\\xE2\\x80\\x8E"},
        {"bidirectional control U+200F", "\xE2\x80\x8F", "\\xE2\\x80\\x8F"},
        {"bidirectional control U+202A", "\xE2\x80\xAA", "\\xE2\\x80\\xAA"},
        {"bidirectional control U+202E", "abc\xE2\x80\xAE" "def", "abc\\xE2\\x80\\xAE" "def"},
        {"bidirectional control U+2066", "\xE2\x81\xA6", "\\xE2\\x81\\xA6"},
        {"bidirectional control U+2069", "\xE2\x81\xA9", "\\xE2\\x81\\xA9"},
        {"a neighbour that stays: U+061B", "\xD8\x9B", "\xD8\x9B"},
        {"a neighbour that stays: U+200D", "\xE2\x80\x8D", "\xE2\x80\x8D"},
        {"a neighbour that stays: U+2010", "\xE2\x80\x90", "\xE2\x80\x90"},
        {"a neighbour that stays: U+202F", "\xE2\x80\xAF", "\xE2\x80\xAF"},
        {"a neighbour that stays: U+2065", "\xE2\x81\xA5", "\xE2\x81\xA5"},
        {"a neighbour that stays: U+206A", "\xE2\x81\xAA", "\xE2\x81\xAA"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Printable(c.text.data(), c.text.size()), c.printable) << c.what;
    }
}

// A cut falls between characters: a sequence that would pass the room is
// left out whole, as an escape is.
TEST(PrintableTextTest, ACutNeverSplitsASequence)
{
    const std::string text = "ab\xE2\x82\xAC" "cd";
    const struct
    {
        size_t capacity;
        std::string written;
        size_t taken;
    } cases[] = {
        {5, "ab", 2}, {6, "ab\xE2\x82\xAC", 5}, {7, "ab\xE2\x82\xAC" "c", 6}};
    for (const auto& c : cases)
    {
        char out[16];
        EXPECT_EQ(WritePrintable(out, c.capacity, text.data(), text.size()), c.taken) << c.capacity;
        EXPECT_EQ(std::string(out), c.written) << c.capacity;
    }
    // The logged form of a long text ends on a whole character before its
    // note.
    const std::string umlauts = std::string(kLoggedTextLength - 1, 'x') + "\xC3\xB6\xC3\xB6";
    char line[kLoggedTextCapacity];
    WriteLoggedText(line, umlauts.data(), umlauts.size());
    EXPECT_EQ(std::string(line), std::string(kLoggedTextLength - 1, 'x') + "... (cut; " +
                                     std::to_string(umlauts.size()) + " bytes in all)");
}

} // namespace
