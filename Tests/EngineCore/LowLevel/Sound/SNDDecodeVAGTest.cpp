#include "EngineCore/LowLevel/Sound/SNDDecodeVAG.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// A VAG image: the 64 skipped bytes, then the blocks given.
std::vector<uint8_t> Image(const std::vector<std::vector<uint8_t>>& blocks)
{
    std::vector<uint8_t> image(64, 0);
    std::memcpy(image.data(), "VAGp", 4);
    for (const std::vector<uint8_t>& block : blocks)
        image.insert(image.end(), block.begin(), block.end());
    return image;
}

std::vector<uint8_t> Block(uint8_t header, uint8_t flags, uint8_t fill)
{
    std::vector<uint8_t> block(16, fill);
    block[0] = header;
    block[1] = flags;
    return block;
}

std::vector<int16_t> Decode(const std::vector<uint8_t>& image, uint32_t capacity)
{
    std::vector<uint8_t> out(capacity + 16, 0xEE);
    uint32_t written = 12345;
    EXPECT_TRUE(SNDDecodeVAG(image.data(), static_cast<uint32_t>(image.size()), capacity, out.data(), written));
    EXPECT_LE(written, capacity);
    for (size_t i = written; i < out.size(); ++i)
        EXPECT_EQ(out[i], 0xEE) << "wrote past " << written;
    std::vector<int16_t> samples(written / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(out[2 * i] | (out[2 * i + 1] << 8));
    return samples;
}

} // namespace

TEST(SNDDecodeVAGTest, DecodesBlocksUntilTheEndFlag)
{
    // Shift 12, filter 0: each nibble v gives v exactly; 0x21 is 1 then 2.
    const std::vector<int16_t> samples =
        Decode(Image({Block(0x0C, 0, 0x21), Block(0x0C, 0, 0xF8), Block(0x0C, 7, 0x11)}), 1000);
    ASSERT_EQ(samples.size(), 56u);
    EXPECT_EQ(samples[0], 1);
    EXPECT_EQ(samples[1], 2);
    // Rounding adds one half and truncates: -8 gives -7, -1 gives 0.
    EXPECT_EQ(samples[28], -7);
    EXPECT_EQ(samples[29], 0);
    EXPECT_TRUE(Decode(Image({Block(0x00, 7, 0x77)}), 1000).empty()) << "a first block with the end flag";
}

TEST(SNDDecodeVAGTest, AForgedPredictorTakesTheFirstFilter)
{
    // Predictors above 4 indexed past the five filters.
    for (uint8_t predictor = 5; predictor < 16; ++predictor)
        EXPECT_EQ(Decode(Image({Block(static_cast<uint8_t>(predictor << 4 | 2), 0, 0x35)}), 1000),
                  Decode(Image({Block(0x02, 0, 0x35)}), 1000))
            << int(predictor);
}

TEST(SNDDecodeVAGTest, ABlockCutByTheEndOfTheImageIsNotRead)
{
    // A block was read when only its first two bytes lay in the image.
    std::vector<uint8_t> image = Image({Block(0x0C, 0, 0x11), Block(0x0C, 0, 0x11)});
    for (size_t cut = 1; cut < 16; ++cut)
    {
        std::vector<uint8_t> shorter(image.begin(), image.end() - static_cast<long>(cut));
        EXPECT_EQ(Decode(shorter, 1000).size(), 28u) << cut;
    }
    EXPECT_TRUE(Decode(std::vector<uint8_t>(64 + 15, 0), 1000).empty());
}

TEST(SNDDecodeVAGTest, OutputsSaturateInsteadOfWrapping)
{
    // Filter 4 with shift 0 drives the output past 16 bits, which wrapped.
    std::vector<std::vector<uint8_t>> blocks(6, Block(0x40, 0, 0x77));
    const std::vector<int16_t> high = Decode(Image(blocks), 10000);
    ASSERT_FALSE(high.empty());
    for (size_t i = 1; i < high.size(); ++i)
        EXPECT_GE(high[i], high[i - 1]) << i;
    EXPECT_EQ(high.back(), 32767);
    // A negative clip stores the bottom of the range.
    std::vector<std::vector<uint8_t>> low(6, Block(0x40, 0, 0x88));
    EXPECT_EQ(Decode(Image(low), 10000).back(), -32768);
}

// The history kept the clipped sample, so after a clip the filter went on
// from 32767 instead of from its own output.
TEST(SNDDecodeVAGTest, TheHistoryKeepsTheUnclippedOutput)
{
    // Filter 1 (60/64), shift 0, nibble 7: 28672 a sample, which soon passes
    // 16 bits; then filter 1 with zero input only decays the history.
    const std::vector<int16_t> high = Decode(Image({Block(0x10, 0, 0x77), Block(0x1C, 0, 0x00)}), 1000);
    ASSERT_EQ(high.size(), 56u);
    EXPECT_EQ(high[0], 28672);
    EXPECT_EQ(high[1], 32767) << "28672 + 28672 x 60/64 saturates";
    // The history after the first block is about 383000: 28 decays by 60/64
    // stay above 32767. From a clipped history the decay began at 30719.
    for (size_t i = 28; i < 56; ++i)
        EXPECT_EQ(high[i], 32767) << i;
    const std::vector<int16_t> low = Decode(Image({Block(0x10, 0, 0x88), Block(0x1C, 0, 0x00)}), 1000);
    ASSERT_EQ(low.size(), 56u);
    EXPECT_EQ(low[0], -32767) << "-32768 + 0.5 truncates toward zero";
    for (size_t i = 1; i < 56; ++i)
        EXPECT_EQ(low[i], -32768) << i;
}

TEST(SNDDecodeVAGTest, StopsAtTheCapacityEvenInsideABlock)
{
    const std::vector<uint8_t> image = Image({Block(0x0C, 0, 0x11), Block(0x0C, 0, 0x11)});
    for (uint32_t capacity : {0u, 1u, 7u, 56u, 57u, 100u})
        EXPECT_EQ(Decode(image, capacity).size(), capacity / 2) << capacity;
}

TEST(SNDDecodeVAGTest, TheOutputIsSizedFromWholeBlocksInSixtyFourBits)
{
    // The scratch was 8 x the image size in 32 bits, which wraps from 512 MiB.
    const struct
    {
        uint32_t size;
        uint64_t bytes;
    } cases[] = {{0, 0}, {64, 0}, {79, 0}, {80, 56}, {95, 56}, {96, 112}, {0xFFFFFFFFu, 268435451ull * 56}};
    for (const auto& c : cases)
        EXPECT_EQ(SNDVAGOutputBytes(c.size), c.bytes) << c.size;
}

TEST(SNDDecodeVAGTest, AnImageWithATrailingPieceFillsAnOutputOfItsWholeBlocksExactly)
{
    // Three whole blocks and 9 bytes of a fourth, decoded into exactly the
    // bytes the three need: under ASan a write past them would show.
    std::vector<uint8_t> image = Image({Block(0x0C, 0, 0x21), Block(0x1C, 0, 0x9F), Block(0x2B, 0, 0x34)});
    image.insert(image.end(), 9, 0x77);
    const uint64_t bytes = SNDVAGOutputBytes(static_cast<uint32_t>(image.size()));
    ASSERT_EQ(bytes, 3u * 56u);
    std::vector<uint8_t> out(bytes);
    uint32_t written = 0;
    EXPECT_TRUE(SNDDecodeVAG(image.data(), static_cast<uint32_t>(image.size()), static_cast<uint32_t>(bytes),
                             out.data(), written));
    EXPECT_EQ(written, bytes);
    const std::vector<int16_t> roomy = Decode(image, 1000);
    ASSERT_EQ(roomy.size(), 84u);
    for (size_t i = 0; i < roomy.size(); ++i)
        EXPECT_EQ(static_cast<int16_t>(out[2 * i] | out[2 * i + 1] << 8), roomy[i]) << i;
}
