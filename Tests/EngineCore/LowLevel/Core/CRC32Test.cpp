/*
 * Checks a chainable CRC-32 against the standard check value, against zlib and against its own
 * key-term function. The running value passed as the last argument is the finished checksum of the
 * bytes before, so a buffer can be summed in pieces. Random data comes from generators with fixed
 * seeds, so a failure repeats on the next run.
 */
#include "EngineCore/LowLevel/Core/CRC32.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>
#include <zlib.h>

using namespace Orrery::EngineCore;

TEST(CRC32Test, CheckValueAndChaining)
{
    InitCRC32Table();
    const char* text = "123456789";
    EXPECT_EQ(ComputeCRC32(9, text), 0xCBF43926u);
    EXPECT_EQ(ComputeCRC32OfString(text), 0xCBF43926u);
    // Sums "1234" first, then "56789" with that result as the running value; both must land on the
    // checksum of the whole string.
    EXPECT_EQ(ComputeCRC32(5, text + 4, ComputeCRC32(4, text)), 0xCBF43926u);
    EXPECT_EQ(ComputeCRC32OfString(text + 3, ComputeCRC32OfString("123")), 0xCBF43926u);
    // Zero bytes, a null pointer or an empty string hand the running value back unchanged; without
    // one it starts at 0.
    EXPECT_EQ(ComputeCRC32(0, text, 0x12345678u), 0x12345678u);
    EXPECT_EQ(ComputeCRC32(9, nullptr, 0x12345678u), 0x12345678u);
    EXPECT_EQ(ComputeCRC32OfString(nullptr, 7u), 7u);
    EXPECT_EQ(ComputeCRC32OfString("", 7u), 7u);
    EXPECT_EQ(ComputeCRC32(0, text), 0u);
}

TEST(CRC32Test, MatchesZlibOverRandomBuffersAndSplits)
{
    std::mt19937 random(42);
    for (int round = 0; round < 300; ++round)
    {
        std::vector<unsigned char> bytes(random() % 5000);
        for (unsigned char& b : bytes)
            b = static_cast<unsigned char>(random());
        uint32_t size = static_cast<uint32_t>(bytes.size());
        uLong expected = crc32(0L, bytes.data(), size);
        ASSERT_EQ(ComputeCRC32(size, bytes.data()), expected);

        // Chained over random split points.
        uint32_t crc = 0, done = 0;
        while (done < size)
        {
            // A piece is 1 to size - done bytes long, so the loop always advances and ends exactly
            // on size.
            uint32_t piece = 1 + random() % (size - done);
            crc = ComputeCRC32(piece, bytes.data() + done, crc);
            done += piece;
        }
        ASSERT_EQ(crc, expected) << "round " << round;
    }
}

// The key term must predict the checksum of keyed bytes for every length
// (whole periods and leftovers), phase and running value.
TEST(CRC32Test, KeyTermPredictsTheChecksumOfKeyedBytes)
{
    const uint8_t key[4] = {0x9E, 0x37, 0x79, 0xB9};
    std::mt19937 random(5);
    const uint32_t sizes[] = {0, 1, 3, 4, 5, 7, 8, 63, 4096, 4099, 70001};
    for (uint32_t size : sizes)
    {
        for (uint64_t phase = 0; phase < 5; ++phase)
        {
            std::vector<uint8_t> plain(size), keyed(size);
            for (uint32_t i = 0; i < size; ++i)
            {
                plain[i] = static_cast<uint8_t>(random());
                keyed[i] = plain[i] ^ key[(phase + i) & 3];
            }
            uint32_t start = static_cast<uint32_t>(random());
            // CRC is linear over XOR, so the key's contribution depends on key, phase and length
            // but not on the data or the start value.
            EXPECT_EQ(ComputeCRC32(size, keyed.data(), start),
                      ComputeCRC32(size, plain.data(), start) ^ ComputeCRC32KeyTerm(key, phase, size))
                << "size " << size << " phase " << phase;
        }
    }
}
