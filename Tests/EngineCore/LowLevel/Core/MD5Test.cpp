/*
 * Checks MD5 digests against published values, the md5sum tool and the class's own byte-by-byte
 * result. ComputeMD5Hex is tested on whole strings; MD5Context is fed in pieces through Input and
 * finished by Result, and must give the same digest however the message was cut. Reset makes a
 * finished context ready for a new message.
 */
#include "EngineCore/LowLevel/Core/MD5.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "CommandOracle.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {
std::string MD5Hex(const std::string& text)
{
    String out;
    // The String is built from a C string, so a text with a null byte inside would be cut there;
    // the texts used here have none.
    ComputeMD5Hex(out, String(text.c_str()));
    return out.GetBuffer();
}

std::string HexOf(const uint8_t* digest, size_t count)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    // High four bits first: the byte 0xd4 becomes "d4".
    for (size_t i = 0; i < count; ++i)
        hex += std::string{kDigits[digest[i] >> 4], kDigits[digest[i] & 15]};
    return hex;
}
} // namespace

TEST(MD5Test, MatchesTheReferenceSuite)
{
    EXPECT_EQ(MD5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(MD5Hex("a"), "0cc175b9c0f1b6a831c399e269772661");
    EXPECT_EQ(MD5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(MD5Hex("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
    EXPECT_EQ(MD5Hex("abcdefghijklmnopqrstuvwxyz"), "c3fcd3d76192e4007dfb496cca67e13b");
    EXPECT_EQ(MD5Hex("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
              "d174ab98d277d9f5a5611c2c9f419d9f");
    // The replace covers all 80 characters, so the message is the literal of 50 + 30 digits.
    EXPECT_EQ(MD5Hex(std::string(80, '0').replace(0, 80, "12345678901234567890123456789012345678901234567890"
                                                          "123456789012345678901234567890")),
              "57edf4a22be3c955ac49da2e2107b67a");
}

TEST(MD5Test, MatchesMd5sumOverRandomLengthsAndSplits)
{
    // Without the tool there is nothing to compare with, so the test is skipped rather than
    // failed.
    if (!CommandOracle::HasTool("md5sum"))
        GTEST_SKIP() << "md5sum missing";
    CommandOracle::ScratchFolder folder;
    ASSERT_TRUE(folder.IsValid());
    std::mt19937 random(5);
    // MD5 pads with at least one byte and an 8-byte length to 64-byte blocks. 55 + 1 + 8 fills one
    // block exactly, while 56 needs a second; 119 and 120 are the same pair one block later. The
    // others lie at or beside a block edge.
    const size_t lengths[] = {55, 56, 63, 64, 65, 119, 120, 128};
    for (int round = 0; round < 30; ++round)
    {
        size_t length = round < 8 ? lengths[round] : random() % 20000;
        std::vector<uint8_t> bytes(length);
        for (uint8_t& b : bytes)
            b = static_cast<uint8_t>(random());
        std::string path = folder.File("in");
        CommandOracle::WriteFile(path, bytes.data(), bytes.size());
        // md5sum prints 32 hex digits and then the file name, which is cut off.
        std::string expected = CommandOracle::Run("md5sum " + path).substr(0, 32);

        // Fed in random pieces, as a streaming caller would.
        MD5Context context;
        size_t done = 0;
        while (done < length)
        {
            // The piece is between 1 byte and all that remain, so the loop always advances and
            // ends exactly at length.
            size_t piece = 1 + random() % (length - done);
            context.Input(bytes.data() + done, static_cast<uint32_t>(piece));
            done += piece;
        }
        uint8_t digest[16];
        context.Result(digest);
        ASSERT_EQ(HexOf(digest, 16), expected) << "length " << length;
    }
}

// A long first piece hands the message to the crypto library when less than
// a block came before it; the digest must be the byte-by-byte one.
TEST(MD5Test, LongPiecesAfterAnyPrefixGiveTheByteWiseDigest)
{
    std::mt19937 random(19);
    std::vector<uint8_t> bytes(100000);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(random());
    // 63 is the longest prefix that leaves the first block unfinished, 64 completes it, and 65
    // starts the next.
    for (uint32_t prefix : {0u, 1u, 55u, 63u, 64u, 65u})
    {
        // The longest length with the longest prefix comes to exactly 100000 bytes, the size of
        // the buffer.
        for (uint32_t length : {8191u, 8192u, 20000u, 100000u - 65u})
        {
            // Single bytes never make a long piece, so this digest comes from the ordinary path
            // and serves as the reference.
            MD5Context byteWise;
            for (uint32_t i = 0; i < prefix + length; ++i)
                byteWise.Input(&bytes[i], 1);
            uint8_t expected[16], pieces[16];
            byteWise.Result(expected);

            MD5Context context;
            context.Input(bytes.data(), prefix);
            context.Input(bytes.data() + prefix, length - 3);
            // Three bytes are held back, so that the context must also take further input
            // correctly after the long piece.
            context.Input(bytes.data() + prefix + length - 3, 3);
            context.Result(pieces);
            EXPECT_EQ(HexOf(pieces, 16), HexOf(expected, 16)) << "prefix " << prefix << " length " << length;
            // A reset context starts over on our own path.
            context.Reset();
            context.Input("abc", 3);
            context.Result(pieces);
            EXPECT_EQ(HexOf(pieces, 16), "900150983cd24fb0d6963f7d28e17f72");
        }
    }
}
