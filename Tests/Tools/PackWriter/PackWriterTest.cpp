#include "PackWriter.h"

#include "EngineCore/LowLevel/Core/Compression.h"

#include <gtest/gtest.h>

#include <random>

using namespace Orrery::EngineCore;
using LumoPack::Bytes;

namespace {

Bytes Random(size_t size, uint32_t seed)
{
    std::mt19937 generator(seed);
    Bytes bytes(size);
    for (uint8_t& byte : bytes)
        byte = static_cast<uint8_t>(generator());
    return bytes;
}

Bytes Repetitive(size_t size)
{
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>("pack entry "[i % 11]);
    return bytes;
}

// The engine's decoder must give the content back from exactly the stored bytes.
void ExpectRoundTrip(const Bytes& content, const Bytes& stored)
{
    Bytes decoded(content.size() + 1);
    uint32_t length = static_cast<uint32_t>(decoded.size());
    ASSERT_TRUE(Compression::DecompressLZ(stored.data(), static_cast<uint32_t>(stored.size()), decoded.data(), length));
    ASSERT_EQ(length, content.size());
    decoded.resize(length);
    EXPECT_TRUE(decoded == content);
}

// Incompressible input of about 1.3 MB made the compressor write past its
// buffer (sized by the documented worst case): an abort, or an entry whose
// last bytes were zeros under a matching CRC.
TEST(PackWriterTest, EngineLZOverflowedItsBufferOnIncompressibleInput)
{
    for (size_t size : {size_t(1000), size_t(1300000), size_t(1500000)})
    {
        SCOPED_TRACE(size);
        Bytes content = Random(size, static_cast<uint32_t>(size));
        Bytes stored;
        std::string error;
        ASSERT_TRUE(LumoPack::Encode(2, LumoPack::kMethodZlib, content, stored, &error)) << error;
        ExpectRoundTrip(content, stored);
        // Never larger than the literals-only stored form, which is within the documented case.
        EXPECT_LE(stored.size(), size + (size + 49 + 7) / 8 + 1);
    }
}

TEST(PackWriterTest, EngineLZCompressesWhatShrinksAndStoresEmptyFiles)
{
    Bytes content = Repetitive(200000);
    Bytes stored;
    ASSERT_TRUE(LumoPack::Encode(0, LumoPack::kMethodZlib, content, stored));
    EXPECT_LT(stored.size(), content.size() / 10);
    ExpectRoundTrip(content, stored);

    ASSERT_TRUE(LumoPack::Encode(1, LumoPack::kMethodZlib, Bytes(), stored));
    ExpectRoundTrip(Bytes(), stored);
}

} // namespace
