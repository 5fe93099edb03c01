/*
 * Checks the UTF-8 encoder and decoder against fixed byte tables and against each other. Encoded
 * bytes are compared exactly, then decoded again over the whole four-byte range, and hand-written
 * sequences cover long, overlong and broken input. A count of 0 from the decoder means that it
 * refused the sequence.
 */
#include "EngineCore/LowLevel/Core/UTF8.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Orrery::EngineCore;

namespace {
std::vector<unsigned char> Encode(uint32_t codePoint)
{
    unsigned char out[8] = {};
    int count = EncodeUTF8(codePoint, out);
    // Keeps only the bytes reported as written, so one comparison checks both count and content.
    return std::vector<unsigned char>(out, out + count);
}
} // namespace

TEST(UTF8, EncodesEachLengthClass)
{
    struct Case
    {
        uint32_t codePoint;
        std::vector<unsigned char> bytes;
    };
    const Case cases[] = {
        {0x00, {0x00}},
        {0x7F, {0x7F}},
        {0x80, {0xC2, 0x80}},
        {0xE9, {0xC3, 0xA9}},
        {0x7FF, {0xDF, 0xBF}},
        {0x800, {0xE0, 0xA0, 0x80}},
        {0x20AC, {0xE2, 0x82, 0xAC}},
        {0xD800, {0xED, 0xA0, 0x80}}, // surrogates are not refused
        {0xFFFF, {0xEF, 0xBF, 0xBF}},
        {0x10000, {0xF0, 0x90, 0x80, 0x80}},
        {0x10FFFF, {0xF4, 0x8F, 0xBF, 0xBF}},
        {0x200000, {0xF8, 0x80, 0x80, 0x80}}, // no range check: an invalid lead byte
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.codePoint);
        EXPECT_EQ(c.bytes, Encode(c.codePoint));
    }
}

TEST(UTF8, DecodeReversesEncodeOverEveryCodePoint)
{
    // 0x1FFFFF is the last value that fits the 21 payload bits of four bytes. One more, 0x200000,
    // encodes with lead 0xF8, which the decoder takes for a five-byte form. Starting at 0 also
    // requires a zero byte to decode with count 1, not as a refusal.
    for (uint32_t codePoint = 0; codePoint <= 0x1FFFFF; ++codePoint)
    {
        unsigned char bytes[8] = {};
        int count = EncodeUTF8(codePoint, bytes);
        uint32_t decoded = 0xDEAD;
        ASSERT_EQ(count, DecodeUTF8(bytes, &decoded)) << codePoint;
        ASSERT_EQ(codePoint, decoded);
    }
}

TEST(UTF8, DecodesLongFormsAndRefusesBrokenSequences)
{
    struct Case
    {
        std::vector<unsigned char> bytes; // a zero is appended, as in a text
        int count;
        uint32_t codePoint;
    };
    const Case cases[] = {
        {{0xC3, 0xA9}, 2, 0xE9},
        {{0x41, 0x80}, 1, 0x41},
        {{0xC0, 0x80}, 2, 0},                               // overlong forms are kept as decoded
        {{0xF4, 0x90, 0x80, 0x80}, 4, 0x110000},            // above the Unicode range
        {{0xF8, 0x88, 0x80, 0x80, 0x80}, 5, 0x200000},      // five-byte form
        {{0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}, 6, 0x7FFFFFFF}, // six-byte form
        {{0x80}, 0, 0},                                     // lone continuation byte
        {{0xC3, 0x41}, 0, 0},                               // lead followed by ASCII
        {{0xE2, 0x82}, 0, 0},                               // cut short by the terminator
        {{0xFE, 0x80}, 0, 0},
        {{0xFF}, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        std::vector<unsigned char> text = c.bytes;
        text.push_back(0);
        uint32_t codePoint = 0xDEAD;
        EXPECT_EQ(c.count, DecodeUTF8(text.data(), &codePoint));
        // Refused sequences must write 0 to the result; the 0xDEAD preset exposes a decoder that
        // leaves it untouched.
        EXPECT_EQ(c.codePoint, codePoint);
    }
}
