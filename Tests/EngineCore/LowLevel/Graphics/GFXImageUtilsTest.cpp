/*
 * Checks pixel conversion, resampling, flipping and S3TC block decoding on tiny images held in
 * memory. Most tests compare the output with bytes worked out by hand, and several fill the target
 * with a marker value first so that a stray write shows up. Images are plain byte vectors, and
 * pixel layouts are passed as numeric codes. The last test instead decodes random blocks wrapped
 * in a DDS file and compares them with PIL's result, within a tolerance for each channel.
 */
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "ImageDecodeOracle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

typedef std::vector<uint8_t> Bytes;

// One pixel through ConvertPixels into a separate block with guard bytes.
struct ConvertCase
{
    const char* name;
    uint32_t from;
    Bytes source;
    uint32_t to;
    Bytes expected; // empty: the pair is refused
};

TEST(GFXImageUtilsTest, ConvertPixelsFollowsTheLayoutTable)
{
    // The channels hold different values, so a swapped pair cannot pass unnoticed. A source
    // without alpha yields 255, while the pad byte of XRGB is carried over as alpha: 40 stays 40
    // in the ABGR row.
    const ConvertCase cases[] = {
        {"RGB to RGBA", 1, {10, 20, 30}, 3, {10, 20, 30, 255}},
        {"RGB to RGBX fills the pad byte", 1, {10, 20, 30}, 4, {10, 20, 30, 255}},
        {"RGB to BGRA", 1, {10, 20, 30}, 5, {30, 20, 10, 255}},
        {"RGB to ARGB", 1, {10, 20, 30}, 7, {255, 10, 20, 30}},
        {"RGB to ABGR", 1, {10, 20, 30}, 9, {255, 30, 20, 10}},
        {"BGR to RGB", 2, {30, 20, 10}, 1, {10, 20, 30}},
        {"BGR to BGRX", 2, {30, 20, 10}, 6, {30, 20, 10, 255}},
        {"RGBA to ARGB", 3, {10, 20, 30, 40}, 7, {40, 10, 20, 30}},
        {"ARGB back to RGBA", 7, {40, 10, 20, 30}, 3, {10, 20, 30, 40}},
        {"RGBA to BGR", 3, {10, 20, 30, 40}, 2, {30, 20, 10}},
        {"RGBA to BGRA keeps alpha", 3, {10, 20, 30, 40}, 5, {30, 20, 10, 40}},
        {"XRGB as ARGB to ABGR", 8, {40, 10, 20, 30}, 9, {40, 30, 20, 10}},
        {"ABGR to RGB", 9, {40, 30, 20, 10}, 1, {10, 20, 30}},
        {"ABGR to ARGB", 10, {40, 30, 20, 10}, 7, {40, 10, 20, 30}},
        {"luminance to RGB", 32, {77}, 1, {77, 77, 77}},
        {"luminance to BGRA", 32, {77}, 5, {77, 77, 77, 255}},
        {"luminance to itself", 32, {77}, 32, {77}},
        {"ARGB to BGRA has no path", 7, {1, 2, 3, 4}, 5, {}},
        {"RGBX is no source", 4, {1, 2, 3, 4}, 1, {}},
        {"BGRA is no source", 5, {1, 2, 3, 4}, 3, {}},
        {"5-6-5 is no source", 22, {1, 2}, 1, {}},
        {"RGB to a compressed code", 1, {1, 2, 3}, 11, {}},
        {"luminance to ARGB", 32, {1}, 7, {}},
    };
    for (const ConvertCase& c : cases)
    {
        // Eight bytes are twice the largest pixel here, so a write past the pixel lands on a 0xEE
        // guard byte.
        Bytes out(8, 0xEE);
        const bool converted = ImageUtils::ConvertPixels(1, 1, c.source.data(), c.from, out.data(), c.to);
        EXPECT_EQ(converted, !c.expected.empty()) << c.name;
        Bytes want = c.expected;
        // Padding the expected pixel with the same guard value lets one comparison check both
        // pixel and guards. For a refused pair it becomes eight guard bytes.
        want.resize(8, 0xEE);
        EXPECT_EQ(out, want) << c.name << (c.expected.empty() ? ": a refused pair writes nothing" : "");
    }
}

TEST(GFXImageUtilsTest, LuminanceTo565PacksTheTopBitsOfEachChannel)
{
    const Bytes luminance = {255, 128, 0};
    uint16_t words[3] = {};
    // Each grey level goes into 5, 6 and 5 bits: 128 gives 16, 32 and 16, and 16 << 11 | 32 << 5 |
    // 16 is 0x8410.
    ASSERT_TRUE(ImageUtils::ConvertPixels(3, 1, luminance.data(), 32, reinterpret_cast<uint8_t*>(words), 22));
    EXPECT_EQ(words[0], 0xFFFF);
    EXPECT_EQ(words[1], 0x8410);
    EXPECT_EQ(words[2], 0x0000);
}

TEST(GFXImageUtilsTest, InPlaceConversionsWidenBackwardsAndShrinkForwards)
{
    // Two RGB pixels widened in their own block.
    Bytes block = {10, 20, 30, 40, 50, 60, 0, 0};
    // The first widened pixel covers bytes 0 to 3, but byte 3 still holds the second pixel's red,
    // 40. Working from the last pixel down reads it before 255 is written there.
    ASSERT_TRUE(ImageUtils::ConvertPixels(2, 1, block.data(), 1, block.data(), 3));
    EXPECT_EQ(block, (Bytes{10, 20, 30, 255, 40, 50, 60, 255}));
    // Only six bytes are compared afterwards, because two BGR pixels end there and the tail keeps
    // leftovers of the wider layout.
    ASSERT_TRUE(ImageUtils::ConvertPixels(1, 2, block.data(), 3, block.data(), 2));
    EXPECT_EQ(Bytes(block.begin(), block.begin() + 6), (Bytes{30, 20, 10, 60, 50, 40}));
    // BGR to RGBA in place too: the reads of each pixel come before its writes.
    Bytes bgr = {30, 20, 10, 60, 50, 40, 0, 0};
    ASSERT_TRUE(ImageUtils::ConvertPixels(2, 1, bgr.data(), 2, bgr.data(), 3));
    EXPECT_EQ(bgr, (Bytes{10, 20, 30, 255, 40, 50, 60, 255}));
    // A width of 0 is refused rather than treated as an empty success.
    EXPECT_FALSE(ImageUtils::ConvertPixels(0, 1, bgr.data(), 2, bgr.data(), 3));
}

TEST(GFXImageUtilsTest, ResampleAveragesSquaresOrFourClampedSamples)
{
    // 4 x 4 to 2 x 2: the square (1, 2, 3, 4) truncates to 2.
    const Bytes square = {1, 2, 9, 9, 3, 4, 9, 9, 0, 0, 0, 0, 0, 0, 0, 0};
    Bytes half(4, 0xEE);
    // The sum 1 + 2 + 3 + 4 is 10, and 10 / 4 is cut to 2, not rounded to 3.
    ImageUtils::Resample(4, 4, 1, square.data(), 2, 2, half.data(), 0);
    EXPECT_EQ(half, (Bytes{2, 9, 0, 0}));
    // 3 x 3 to 2 x 2: pixel (1, 1) reads columns and rows 1 and 2 (2.5 clamped).
    const Bytes grid = {0, 0, 0, 0, 10, 20, 0, 30, 40};
    Bytes out(4, 0xEE);
    // The step is 3 / 2 = 1.5 source pixels, so a plain 2 x 2 square does not fit. The four
    // samples 10, 20, 30 and 40 add up to 100 and give 25.
    ImageUtils::Resample(3, 3, 1, grid.data(), 2, 2, out.data(), 0);
    EXPECT_EQ(out[3], (10 + 20 + 30 + 40) >> 2);
}

TEST(GFXImageUtilsTest, FlipMirrorsRowsOrColumnsOfWholePixels)
{
    // 3 x 2 pixels of two bytes, bottom row first.
    const Bytes image = {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6};
    Bytes vertical = image;
    ASSERT_TRUE(ImageUtils::Flip(3, 2, 2, vertical.data(), true));
    EXPECT_EQ(vertical, (Bytes{4, 4, 5, 5, 6, 6, 1, 1, 2, 2, 3, 3}));
    Bytes horizontal = image;
    // With an odd width the middle pixel of each row stays where it is, and the two bytes of a
    // pixel move together.
    ASSERT_TRUE(ImageUtils::Flip(3, 2, 2, horizontal.data(), false));
    EXPECT_EQ(horizontal, (Bytes{3, 3, 2, 2, 1, 1, 6, 6, 5, 5, 4, 4}));
}

TEST(GFXImageUtilsTest, RGB565WidensByShiftingAndStepsOverTheFourthByte)
{
    const uint16_t words[2] = {0xFFFF, 0x8410};
    Bytes rgba(8, 0x77);
    // The third argument is the distance between target pixels, so byte 3 of each keeps its 0x77.
    // Shifting alone leaves the low bits 0: 31 << 3 is 0xF8 and 63 << 2 is 0xFC, not 255.
    ImageUtils::ConvertRGB565ToRGB888(2, 1, 4, words, rgba.data());
    EXPECT_EQ(rgba, (Bytes{0xF8, 0xFC, 0xF8, 0x77, 0x80, 0x80, 0x80, 0x77}));
}

// An 8-byte DXT1 colour block: two 5-6-5 words and 2-bit indices.
Bytes DXT1Block(uint16_t c0, uint16_t c1, uint32_t indices)
{
    // The bytes are stored one by one, low byte first, so the block does not depend on the byte
    // order of the host. Pixel 0's index ends up in the lowest two bits of byte 4.
    Bytes block(8);
    block[0] = static_cast<uint8_t>(c0), block[1] = static_cast<uint8_t>(c0 >> 8);
    block[2] = static_cast<uint8_t>(c1), block[3] = static_cast<uint8_t>(c1 >> 8);
    for (int i = 0; i < 4; ++i)
        block[4 + i] = static_cast<uint8_t>(indices >> (8 * i));
    return block;
}

TEST(GFXImageUtilsTest, DXT1ColoursRoundThirdsOrTakeTheMeanAndBlack)
{
    // Pixel i reads index i % 4.
    const uint32_t indices = 0xE4E4E4E4;
    Bytes four(16 * 3);
    // The first word is the larger, which selects two interpolated colours. With 0xF8 = 248,
    // colour 2 has red (496 + 1) / 3 = 165 and blue 249 / 3 = 83, and colour 3 has them the other
    // way round.
    ASSERT_TRUE(ImageUtils::DecodeDXT1(4, 4, DXT1Block(0xF800, 0x001F, indices).data(), four.data(), 1));
    EXPECT_EQ(Bytes(four.begin(), four.begin() + 12),
              (Bytes{0xF8, 0, 0, 0, 0, 0xF8, (2 * 0xF8 + 1) / 3, 0, (0xF8 + 1) / 3, (0xF8 + 1) / 3, 0,
                     (2 * 0xF8 + 1) / 3}));
    Bytes equal(16 * 4);
    // A first word that is not larger than the second selects the mode with a mean and black, so
    // equal words test its boundary.
    ASSERT_TRUE(ImageUtils::DecodeDXT1(4, 4, DXT1Block(0x07E0, 0x07E0, indices).data(), equal.data(), 3));
    EXPECT_EQ(Bytes(equal.begin() + 8, equal.begin() + 16), (Bytes{0, 0xFC, 0, 255, 0, 0, 0, 255}))
        << "equal words: colour 2 the mean, colour 3 black, alpha 255";
    EXPECT_FALSE(ImageUtils::DecodeDXT1(4, 4, DXT1Block(0, 0, 0).data(), equal.data(), 11));
}

TEST(GFXImageUtilsTest, DXT3AndDXT5AlphaModes)
{
    // DXT3: 4-bit alpha v becomes v | v << 4.
    Bytes dxt3(16, 0);
    // The low nibble belongs to the first pixel: A widens to 0xAA for pixel 0 and 5 to 0x55 for
    // pixel 1.
    dxt3[0] = 0x5A;
    Bytes out(16 * 4);
    ASSERT_TRUE(ImageUtils::DecodeDXT3(4, 4, dxt3.data(), out.data(), 3));
    EXPECT_EQ(out[3], 0xAA);
    EXPECT_EQ(out[7], 0x55);
    // DXT5 with a0 <= a1: indices 6 and 7 are 0 and 255; with a0 > a1, sevenths.
    Bytes dxt5(16, 0);
    dxt5[0] = 10, dxt5[1] = 20;
    // Alpha indices take 3 bits each, so pixel 2 straddles two bytes. Its index 2 has its top bit
    // in the next byte, which is 0.
    dxt5[2] = 6 | 7 << 3 | (2 << 6); // pixels 0, 1 and the low bits of 2
    ASSERT_TRUE(ImageUtils::DecodeDXT5(4, 4, dxt5.data(), out.data(), 3));
    EXPECT_EQ(out[3], 0);
    EXPECT_EQ(out[7], 255);
    EXPECT_EQ(out[11], (4 * 10 + 1 * 20 + 2) / 5);
    dxt5[0] = 200, dxt5[1] = 100;
    dxt5[2] = 2;
    ASSERT_TRUE(ImageUtils::DecodeDXT5(4, 4, dxt5.data(), out.data(), 3));
    // Adding 3 before dividing by 7 rounds to the nearest value: 1303 / 7 gives 186, where 1300 /
    // 7 would be cut to 185.
    EXPECT_EQ(out[3], (6 * 200 + 1 * 100 + 3) / 7);
}

TEST(GFXImageUtilsTest, EdgeBlocksWriteOnlyThePixelsInsideTheImage)
{
    // 6 x 6 DXT5: four blocks, 36 pixels, then guard bytes.
    Bytes blocks(4 * 16, 0xFF);
    const size_t inside = 6 * 6 * 4;
    Bytes out(inside + 64, 0xEE);
    ASSERT_TRUE(ImageUtils::DecodeDXT5(6, 6, blocks.data(), out.data(), 3));
    EXPECT_EQ(Bytes(out.begin() + inside, out.end()), Bytes(64, 0xEE));
    // The last byte inside is the final pixel's alpha. Equal end points with index 7 make it 255,
    // which proves that the corner pixel was written.
    EXPECT_NE(out[inside - 1], 0xEE);
    EXPECT_TRUE(ImageUtils::DecodeDXT5(6, 0, blocks.data(), out.data(), 3)) << "a height of 0 writes nothing";
}

// A DDS file of random S3TC blocks, for PIL's decoder.
Bytes RandomDDS(const char* fourCC, uint32_t side, uint32_t blockBytes, uint32_t seed)
{
    // The DDS header takes 128 bytes: the 4-byte magic and a 124-byte structure with little-endian
    // fields. Fields not set below stay 0.
    Bytes file(128, 0);
    auto put = [&file](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            file[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    std::memcpy(&file[0], "DDS ", 4);
    put(4, 124);
    put(8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000);
    put(12, side);
    put(16, side);
    put(20, (side / 4) * (side / 4) * blockBytes);
    put(76, 32);
    put(80, 0x4);
    std::memcpy(&file[84], fourCC, 4);
    put(108, 0x1000);
    // The generator's sequence is fixed by its seed, so a mismatch can be reproduced.
    std::mt19937 random(seed);
    for (uint32_t i = 0; i < (side / 4) * (side / 4) * blockBytes; ++i)
        file.push_back(static_cast<uint8_t>(random()));
    return file;
}

// PIL widens 5-6-5 by bit replication where we shift only, and rounds the
// interpolations its own way: colours agree within the dropped low bits.
TEST(GFXImageUtilsTest, DXTDecodingAgreesWithPILWithinTheDroppedBits)
{
    const struct
    {
        const char* fourCC;
        uint32_t blockBytes;
        int alphaTolerance; // -1: PIL's one-bit alpha is not ours
    } kinds[] = {{"DXT1", 8, -1}, {"DXT3", 16, 0}, {"DXT5", 16, 1}};
    const uint32_t side = 16;
    for (const auto& kind : kinds)
    {
        SCOPED_TRACE(kind.fourCC);
        const Bytes file = RandomDDS(kind.fourCC, side, kind.blockBytes, 5);
        ImageDecodeOracle::Image oracle;
        // The skip returns from the whole test, so the remaining formats are not tried either.
        if (!ImageDecodeOracle::Decode(file.data(), file.size(), oracle))
            GTEST_SKIP() << "PIL is not available";
        ASSERT_EQ(oracle.width, static_cast<int>(side));
        Bytes ours(side * side * 4);
        // Both decoders get the same blocks; ours takes no header and so starts after it.
        const uint8_t* blocks = file.data() + 128;
        if (kind.fourCC[3] == '1')
            ASSERT_TRUE(ImageUtils::DecodeDXT1(side, side, blocks, ours.data(), 3));
        else if (kind.fourCC[3] == '3')
            ASSERT_TRUE(ImageUtils::DecodeDXT3(side, side, blocks, ours.data(), 3));
        else
            ASSERT_TRUE(ImageUtils::DecodeDXT5(side, side, blocks, ours.data(), 3));
        // Both put the first row of blocks first.
        for (size_t i = 0; i < ours.size(); ++i)
        {
            const int channel = static_cast<int>(i % 4);
            // Red and blue drop 3 bits, so replication adds at most 7 (248 against 255); green
            // drops 2 and differs by at most 3. The limits of 8 and 4 leave one step for rounding.
            const int tolerance = channel == 3 ? kind.alphaTolerance : channel == 1 ? 4 : 8;
            if (tolerance < 0)
                continue;
            ASSERT_LE(std::abs(ours[i] - oracle.rgba[i]), tolerance) << "byte " << i;
        }
    }
}

} // namespace
