/*
 * Pins down how a command stream behaves when reads go beyond its data. A read always advances the
 * position and fills the whole output, and one that the data cannot supply sets an overrun flag
 * that only ClearOverrun resets.
 */
#include "EngineCore/LowLevel/Core/CommandBuffer.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Orrery::EngineCore;

TEST(CommandBufferTest, ReadsAdvanceAndWrapToTheStartPastTheEnd)
{
    CommandBuffer stream;
    EXPECT_EQ(stream.GetReadPosition(), 0u);
    ASSERT_TRUE(stream.AddData(8, "ABCDEFGH"));

    char out[5] = {};
    stream.Read(4, out);
    EXPECT_STREQ(out, "ABCD");
    stream.Read(4, out);
    EXPECT_STREQ(out, "EFGH");
    EXPECT_EQ(stream.GetReadPosition(), 8u);
    EXPECT_FALSE(stream.HasOverrun());

    // At the end: bytes from offset 0, the position still advances, the flag sticks.
    stream.Read(4, out);
    EXPECT_STREQ(out, "ABCD");
    EXPECT_EQ(stream.GetReadPosition(), 12u);
    EXPECT_TRUE(stream.HasOverrun());
    stream.SetReadPosition(0);
    stream.Read(2, out);
    EXPECT_TRUE(stream.HasOverrun());
    stream.ClearOverrun();
    EXPECT_FALSE(stream.HasOverrun());
}

TEST(CommandBufferTest, ReadsTheDataCannotSupplyGiveZeros)
{
    struct Case
    {
        const char* what;
        uint32_t size, position, count;
        const char* expected; // count bytes
    };
    // A read that begins inside the data does not wrap: from position 2 of 4 it gets "CD" and two
    // zeros. One that begins past the end restarts at offset 0, so position 9 gives "ABCD" and
    // then zeros.
    const Case cases[] = {
        {"straddles the end", 4, 2, 4, "CD\0\0"},
        {"past the end, longer than the data", 4, 9, 6, "ABCD\0\0"},
        {"empty stream", 0, 0, 3, "\0\0\0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CommandBuffer stream;
        stream.AddData(c.size, "ABCD");
        stream.SetReadPosition(c.position);
        char out[8];
        // The 0x55 fill shows that the zeros were written by Read.
        memset(out, 0x55, sizeof(out));
        stream.Read(c.count, out);
        EXPECT_EQ(memcmp(out, c.expected, c.count), 0);
        EXPECT_TRUE(stream.HasOverrun());
        EXPECT_EQ(stream.GetReadPosition(), c.position + c.count);
    }
    CommandBuffer stream;
    // The position saturates: 0xFFFFFFFE + 4 would wrap round to 2, but it stops at 0xFFFFFFFF.
    stream.SetReadPosition(0xFFFFFFFEu);
    char out[4];
    stream.Read(4, out);
    EXPECT_EQ(stream.GetReadPosition(), 0xFFFFFFFFu);
}
