/*
 * Checks SHA-1 and HMAC-SHA-1 against published vectors, a second computation by hand and the
 * sha1sum and openssl tools. The helpers wrap the String interface, where text ends at its first
 * zero byte; inputs that may contain zeros go through ComputeSHA1HexOfBytes or SHA1Context
 * instead. The context takes its message in pieces, gives a digest through Result and then refuses
 * further input until Reset.
 */
#include "EngineCore/LowLevel/Core/SHA1.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "CommandOracle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {
std::string SHA1Hex(const std::string& text)
{
    String out;
    ComputeSHA1Hex(out, String(text.c_str()));
    return out.GetBuffer();
}

std::string HMAC(const std::string& message, const std::string& key)
{
    String out;
    ComputeHMACSHA1Hex(out, String(message.c_str()), String(key.c_str()));
    return out.GetBuffer();
}

std::string Hex(const std::string& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    // The bytes are read as unsigned, since a negative char would give a negative index into the
    // digits.
    for (unsigned char b : bytes)
        hex += std::string{kDigits[b >> 4], kDigits[b & 15]};
    return hex;
}

// Random bytes without zeros: script strings end at their first zero.
std::string RandomText(std::mt19937& random, size_t length)
{
    std::string text(length, ' ');
    for (char& c : text)
        c = static_cast<char>(1 + random() % 255);
    return text;
}
} // namespace

TEST(SHA1Test, MatchesThePublishedVectors)
{
    EXPECT_EQ(SHA1Hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(SHA1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // 56 bytes long: the padding byte and the 8 length bytes make 65, which no longer fit one
    // block of 64, so a second block is needed.
    EXPECT_EQ(SHA1Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    EXPECT_EQ(SHA1Hex(std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    std::string repeated;
    // 80 pieces of 8 bytes are 640, exactly ten blocks, so the padding gets a block of its own.
    for (int i = 0; i < 80; ++i)
        repeated += "01234567";
    EXPECT_EQ(SHA1Hex(repeated), "dea356a2cddd90c7a7ecedc5ebb563934f460452");

    String out("stale");
    // Only the first 3 bytes count, which gives the digest of "abc", and the old text in out must
    // be replaced.
    ComputeSHA1HexOfBytes(out, 3, "abcdef");
    EXPECT_STREQ(out.GetBuffer(), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(SHA1Test, InputAfterTheResultCorruptsTheContext)
{
    SHA1Context context;
    context.Input("abc", 3);
    uint8_t first[20], second[20];
    ASSERT_TRUE(context.Result(first));
    ASSERT_TRUE(context.Result(second)); // asking again gives the same digest
    EXPECT_EQ(std::string(reinterpret_cast<char*>(first), 20), std::string(reinterpret_cast<char*>(second), 20));
    EXPECT_EQ(Hex(std::string(reinterpret_cast<char*>(first), 20)), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // Result has already padded the message, so no more bytes can belong to it. The context marks
    // itself corrupted and stays so until Reset.
    context.Input("d", 1);
    EXPECT_TRUE(context.IsCorrupted());
    EXPECT_FALSE(context.Result(second));
    context.Reset();
    EXPECT_TRUE(context.Result(second));
}

TEST(SHA1Test, HMACMatchesRFC2202)
{
    struct Case
    {
        std::string key, message, digest;
    };
    std::string numbered;
    // Bytes 1 to 25, none of them zero, so the key passes through String whole.
    for (int i = 1; i <= 25; ++i)
        numbered += static_cast<char>(i);
    // The members are in the order key, message, digest, whereas HMAC takes the message first. The
    // two keys of 80 bytes are longer than a block and have to be hashed before use.
    const Case cases[] = {
        {std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {std::string(20, '\xaa'), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {numbered, std::string(50, '\xcd'), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {std::string(20, '\x0c'), "Test With Truncation", "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HMAC(c.message, c.key), c.digest) << c.message;
}

// Messages were assembled in a fixed 4032-byte area, so longer ones could
// not be signed correctly.
TEST(SHA1Test, HMACOfMessagesLongerThanTheOldWorkingArea)
{
    std::mt19937 random(11);
    std::string key = RandomText(random, 16);
    std::string message = RandomText(random, 100000);
    // HMAC(K, m) = H((K ^ opad) || H((K ^ ipad) || m)), checked with the plain digest.
    std::string inner(64, '\0'), outer(64, '\0');
    for (size_t i = 0; i < 64; ++i)
    {
        // The 16-byte key is filled up with zeros to the block of 64, so the bytes from 16 on are
        // plain 0x36 and 0x5c.
        char k = i < key.size() ? key[i] : 0;
        inner[i] = static_cast<char>(k ^ 0x36);
        outer[i] = static_cast<char>(k ^ 0x5c);
    }
    std::string innerInput = inner + message;
    String innerHex;
    ComputeSHA1HexOfBytes(innerHex, static_cast<uint32_t>(innerInput.size()), innerInput.data());
    std::string innerDigest;
    for (size_t i = 0; i < 40; i += 2)
        innerDigest += static_cast<char>(std::stoi(std::string(innerHex.GetBuffer() + i, 2), nullptr, 16));
    std::string outerInput = outer + innerDigest;
    String expected;
    // Raw digest bytes may be zero, so the length is passed on and the text does not go through
    // String.
    ComputeSHA1HexOfBytes(expected, static_cast<uint32_t>(outerInput.size()), outerInput.data());
    EXPECT_EQ(HMAC(message, key), expected.GetBuffer());
    // One byte past 4032, to cover the first length beyond the limit; only the size of the result
    // is checked here.
    EXPECT_EQ(HMAC(message.substr(0, 4033), key).size(), 40u);
}

TEST(SHA1Test, MatchesSha1sumAndOpensslHMACOverRandomInputs)
{
    if (!CommandOracle::HasTool("sha1sum") || !CommandOracle::HasTool("openssl"))
        GTEST_SKIP() << "sha1sum or openssl missing";
    CommandOracle::ScratchFolder folder;
    ASSERT_TRUE(folder.IsValid());
    std::mt19937 random(3);
    std::string path = folder.File("in");
    for (int round = 0; round < 30; ++round)
    {
        // The first four rounds give 55, 59, 63 and 67 bytes. 55 is the longest message that
        // shares its block with the padding: 55 + 1 + 8 = 64.
        size_t length = round < 4 ? 55 + round * 4 : random() % 12000; // pad boundaries first
        std::string bytes(length, '\0');
        for (char& b : bytes)
            b = static_cast<char>(random());
        CommandOracle::WriteFile(path, bytes.data(), bytes.size());
        String ours;
        ComputeSHA1HexOfBytes(ours, static_cast<uint32_t>(length), bytes.data());
        // sha1sum prints the 40 digits first and the file name after them.
        ASSERT_EQ(ours.GetBuffer(), CommandOracle::Run("sha1sum " + path).substr(0, 40)) << "length " << length;

        std::string message = RandomText(random, random() % 9000);
        // 1 to 150 bytes, so keys fall on both sides of the 64-byte block.
        std::string key = RandomText(random, 1 + random() % 150);
        CommandOracle::WriteFile(path, message.data(), message.size());
        // The key goes over as hex digits, because its random bytes could hold quotes or spaces
        // that the command line would interpret.
        std::string openssl = CommandOracle::Run("openssl dgst -sha1 -mac HMAC -macopt hexkey:" + Hex(key) + " " + path);
        ASSERT_GE(openssl.size(), 41u) << openssl;
        // The digest stands at the end of the line, so the last 41 characters are its 40 digits
        // and the newline.
        EXPECT_EQ(HMAC(message, key), openssl.substr(openssl.size() - 41, 40))
            << "message " << message.size() << ", key " << key.size();
    }
}

// A long piece may hand the message to the crypto library after up to one
// block of buffered bytes; every way of feeding must give the digest that
// byte-by-byte feeding (never handed over) gives, and the corruption rules
// must hold on either path.
TEST(SHA1Test, LongPiecesAfterAnyPrefixGiveTheByteWiseDigest)
{
    std::mt19937 random(17);
    // The largest case, 128 + (70000 - 128), uses the buffer to its last byte.
    std::vector<uint8_t> bytes(70000);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(random());
    // These leave the buffer empty, barely filled, or one byte short of a block when the long
    // piece arrives; 64 and 128 end on a block boundary.
    for (uint32_t prefix : {0u, 1u, 55u, 63u, 64u, 65u, 128u})
    {
        for (uint32_t length : {1023u, 1024u, 5000u, 70000u - 128u})
        {
            SHA1Context byteWise;
            for (uint32_t i = 0; i < prefix + length; ++i)
                byteWise.Input(&bytes[i], 1);
            uint8_t expected[20], pieces[20];
            ASSERT_TRUE(byteWise.Result(expected));

            SHA1Context context;
            context.Input(bytes.data(), prefix);
            // Seven bytes are held back, so input continues after the long piece. For length 1024
            // the pieces are 1017 and 7.
            context.Input(bytes.data() + prefix, length - 7);
            context.Input(bytes.data() + prefix + length - 7, 7);
            ASSERT_TRUE(context.Result(pieces));
            EXPECT_EQ(0, std::memcmp(expected, pieces, 20)) << "prefix " << prefix << " length " << length;
            // The second Result must not pad or finish again, whichever way the bytes were
            // processed.
            ASSERT_TRUE(context.Result(pieces));
            EXPECT_EQ(0, std::memcmp(expected, pieces, 20)) << "asked again";
            context.Input("x", 1);
            EXPECT_FALSE(context.Result(pieces));
        }
    }
}
