/*
 * Checks the image helpers on small pictures: resampling, quarter turns, dropping alpha, and the
 * TGA and JPEG encoders. The first three are compared with bytes worked out by hand or by a plain
 * loop. Encoder output goes through ImageDecodeOracle, and ExpectDecodedAs then compares the
 * decoded pixels with the source. Source rows run bottom to top while decoded rows run top to
 * bottom, so the comparison flips them. No state is shared between tests; within a test, size
 * arguments and in-place buffers carry results from one call to the next and are reset where
 * needed.
 */
#include "EngineCore/LowLevel/Core/ImageUtils.h"

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "ImageDecodeOracle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

typedef std::vector<uint8_t> Bytes;

// Bottom-up source rows compared with PIL's top-down decode, channel by
// channel within the tolerance.
void ExpectDecodedAs(const ImageDecodeOracle::Image& image, const Bytes& source, int width, int height,
                     int bytesPerPixel, int tolerance)
{
    // A size mismatch ends this helper before any pixel is indexed, but the calling test carries
    // on after it.
    ASSERT_EQ(image.width, width);
    ASSERT_EQ(image.height, height);
    int worst = 0;
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            // With height 4, decoded row 0 is compared with source row 3. The cast to size_t comes
            // first, so the offset is computed in that type.
            const uint8_t* expected = &source[(static_cast<size_t>(height - 1 - y) * width + x) * bytesPerPixel];
            const uint8_t* decoded = image.Pixel(x, y);
            for (int c = 0; c < bytesPerPixel; ++c)
                worst = std::max(worst, std::abs(expected[c] - decoded[c]));
        }
    }
    // One check on the worst difference gives a single failure message instead of one for each
    // byte.
    EXPECT_LE(worst, tolerance);
}

// ---------------------------------------------------------------------------
// Resampling, quarter turns, conversion

TEST(ImageUtilsResampleTest, CasesOfHalvingEnlargingAndUnevenSizes)
{
    const struct
    {
        const char* name;
        uint32_t width, height;
        Bytes source;
        uint32_t newWidth, newHeight;
        Bytes expected;
        // Counted in pixels, with 0 for rows that follow each other directly. In the last case 3
        // steps over each 77, so 4 + 8 + 12 + 16 = 40 gives 10; reading the rows as packed would
        // take 4, 8, 77 and 12 and give 25.
        uint32_t rowLength;
    } kCases[] = {
        // An exact half averages each 2 x 2 square by truncation: 1 2 3 4 -> 2.
        {"half", 4, 4, {1, 2, 9, 9, 3, 4, 9, 9, 0, 0, 255, 255, 0, 1, 255, 254}, 2, 2, {2, 9, 0, 254}, 0},
        // 3 x 3 to 2 x 2: sx = 1.5, so (1, 1) averages columns 1, 2 and rows 1, 2.
        {"uneven", 3, 3, {0, 0, 0, 0, 10, 20, 0, 30, 40}, 2, 2, {2, 7, 10, 25}, 0},
        // Enlarging repeats 2 x 2 averages, the last column and row clamped.
        {"double", 2, 1, {0, 100}, 4, 2, {50, 50, 100, 100, 50, 50, 100, 100}, 0},
        // Rows of a wider source are the row length apart.
        {"row length", 2, 2, {4, 8, 77, 12, 16, 77}, 1, 1, {10}, 3},
    };
    for (const auto& c : kCases)
    {
        // The fill value 0xEE occurs in none of the expected results, so a byte left unwritten
        // fails the comparison.
        Bytes out(c.expected.size(), 0xEE);
        ImageUtils::Resample(c.width, c.height, 1, c.source.data(), c.newWidth, c.newHeight, out.data(), c.rowLength);
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

TEST(ImageUtilsResampleTest, EveryChannelOfAPixelIsAveragedApart)
{
    // The four pixels step by 2 and their channels by 10: the first channel gives (10 + 12 + 14 +
    // 16) / 4 = 13, and mixing in a neighbouring channel would shift the result.
    const Bytes source = {10, 20, 30, 40, 12, 22, 32, 42, 14, 24, 34, 44, 16, 26, 36, 46};
    Bytes out(4);
    ImageUtils::Resample(2, 2, 4, source.data(), 1, 1, out.data(), 0);
    EXPECT_EQ(out, (Bytes{13, 23, 33, 43}));
}

// Exact halvings of several pixels per row, for each channel count and with
// rows a row length apart: every output byte is its 2 x 2 square's
// truncated mean.
TEST(ImageUtilsResampleTest, HalvingAveragesEachSquareForEveryChannelCount)
{
    // The row length is one pixel more than the width, so each row ends in a padding pixel that
    // must stay out of the means.
    const uint32_t width = 6, height = 4, rowLength = 7;
    for (uint32_t channels = 1; channels <= 4; ++channels)
    {
        const size_t stride = size_t(rowLength) * channels;
        Bytes source(stride * height);
        // The i / 5 term breaks up the even step of 37, and the cast wraps the sum into a byte.
        for (size_t i = 0; i < source.size(); ++i)
            source[i] = static_cast<uint8_t>(i * 37 + i / 5);
        // One byte more than the result needs, as a guard against writing past the end.
        Bytes out(size_t(width / 2) * (height / 2) * channels + 1, 0xEE);
        ImageUtils::Resample(width, height, channels, source.data(), width / 2, height / 2, out.data(), rowLength);
        Bytes expected;
        for (uint32_t y = 0; y < height / 2; ++y)
            for (uint32_t x = 0; x < width / 2; ++x)
                for (uint32_t c = 0; c < channels; ++c)
                {
                    // The first byte of the square for this channel. With 3 channels the stride is
                    // 21, so y = 1, x = 2, c = 1 gives 42 + 12 + 1 = 55, and the other three bytes
                    // are at 58, 76 and 79.
                    const size_t p = 2 * y * stride + size_t(2 * x) * channels + c;
                    expected.push_back(static_cast<uint8_t>(
                        (source[p] + source[p + channels] + source[p + stride] + source[p + stride + channels]) >> 2));
                }
        // The guard byte must still hold its fill value.
        expected.push_back(0xEE);
        EXPECT_EQ(out, expected) << channels << " channels";
    }
}

TEST(ImageUtilsRotateTest, TheTwoDirectionsTurnOppositeWaysAndTwoTurnsMakeAHalfTurn)
{
    // Bottom row a b c, top row d e f.
    const Bytes image = {'a', 'b', 'c', 'd', 'e', 'f'};
    // Rotate works in place, so the turns act on a copy. Direction 0 turns the picture
    // counterclockwise: its left column, d over a, becomes the bottom row "da".
    Bytes turned = image;
    ASSERT_TRUE(ImageUtils::Rotate(3, 2, 1, turned.data(), 0));
    EXPECT_EQ(std::string(turned.begin(), turned.end()), "daebfc");
    // The first turn left a picture 2 wide and 3 high, so the second call has to pass the swapped
    // sizes.
    ASSERT_TRUE(ImageUtils::Rotate(2, 3, 1, turned.data(), 0));
    EXPECT_EQ(std::string(turned.begin(), turned.end()), "fedcba");

    turned = image;
    ASSERT_TRUE(ImageUtils::Rotate(3, 2, 1, turned.data(), 1));
    EXPECT_EQ(std::string(turned.begin(), turned.end()), "cfbead");
    ASSERT_TRUE(ImageUtils::Rotate(2, 3, 1, turned.data(), 0));
    EXPECT_EQ(turned, image) << "a turn one way and back restores the image";
}

TEST(ImageUtilsRotateTest, PixelsMoveWhole)
{
    Bytes image = {1, 2, 3, 4, 5, 6, 7, 8}; // 2 x 1 pixels of 4 bytes
    ASSERT_TRUE(ImageUtils::Rotate(2, 1, 4, image.data(), 1));
    // A clockwise turn puts the left pixel on top, and the bottom row is stored first, so the
    // right pixel now leads.
    EXPECT_EQ(image, (Bytes{5, 6, 7, 8, 1, 2, 3, 4}));
}

TEST(ImageUtilsConvertPixelsTest, RGBAToRGBDropsAlphaEvenInPlace)
{
    // In place, pixel i moves from offset 4i to 3i, so a pass from front to back overwrites only
    // bytes it has already read.
    Bytes pixels = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    ASSERT_TRUE(ImageUtils::ConvertPixels(3, 1, pixels.data(), ImageUtils::kImageFormatRGBA, pixels.data(),
                                          ImageUtils::kImageFormatRGB));
    // Three pixels of 3 bytes fill the first nine; what the last three bytes hold is left open.
    EXPECT_EQ(Bytes(pixels.begin(), pixels.begin() + 9), (Bytes{10, 20, 30, 50, 60, 70, 90, 100, 110}));
    Bytes out(3);
    EXPECT_FALSE(ImageUtils::ConvertPixels(1, 1, pixels.data(), 4, out.data(), ImageUtils::kImageFormatRGB))
        << "RGBX has no conversion of its own";
    EXPECT_FALSE(ImageUtils::ConvertPixels(1, 1, nullptr, ImageUtils::kImageFormatRGBA, out.data(),
                                           ImageUtils::kImageFormatRGB));
}

// ---------------------------------------------------------------------------
// TGA

TEST(ImageUtilsEncodeTGATest, RowsBecomeRunAndLiteralPacketsOfBlueGreenRed)
{
    // One row: three A, then B and C, then two D (red, green, blue pixels).
    const Bytes row = {1, 2, 3, 1, 2, 3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 10, 11, 12};
    // The size argument carries the capacity in and the number of bytes written out.
    Bytes out(256);
    uint32_t size = static_cast<uint32_t>(out.size());
    ASSERT_TRUE(ImageUtils::EncodeTGA(7, 1, 3, row.data(), out.data(), size, true, false));
    const Bytes header = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 1, 0, 24, 0};
    // A packet's first byte is its pixel count less one, with 0x80 added for a run: 0x82 repeats
    // one pixel three times, 0x01 precedes two literal pixels, 0x81 repeats one twice. That makes
    // 15 bytes in place of 21.
    const Bytes packets = {0x82, 3, 2, 1, 0x01, 6, 5, 4, 9, 8, 7, 0x81, 12, 11, 10};
    Bytes expected = header;
    expected.insert(expected.end(), packets.begin(), packets.end());
    EXPECT_EQ(Bytes(out.begin(), out.begin() + size), expected);

    // The first call left its output size here, so the capacity must be set again.
    size = static_cast<uint32_t>(out.size());
    ASSERT_TRUE(ImageUtils::EncodeTGA(7, 1, 3, row.data(), out.data(), size, false, true));
    EXPECT_EQ(size, 18u + 21u);
    EXPECT_EQ(out[2], 2) << "uncompressed true colour";
    EXPECT_EQ(Bytes(out.begin() + 18, out.begin() + size), row) << "already blue first: copied";
}

// Rows of 300 pixels: runs and literals longer than one packet, a packet
// boundary inside a run, and rows that differ.
Bytes TGAPicture(int width, int height, int bytesPerPixel)
{
    Bytes pixels(static_cast<size_t>(width) * height * bytesPerPixel);
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * bytesPerPixel];
            // Row 0 is a run of 130 pixels, 140 literals and a run of 30; row 2 is a single run of
            // 300. A packet holds at most 128 pixels, so the long stretches must be split.
            bool flat = y == 0 ? (x < 130 || x >= 270) : y == 2;
            // Neighbours outside the flat parts differ by 37 modulo 251, so no two in a row are
            // equal and no run can form there.
            int v = flat ? 7 : (x * 37 + y * 11) % 251;
            p[0] = static_cast<uint8_t>(v);
            p[1] = static_cast<uint8_t>(255 - v);
            p[2] = static_cast<uint8_t>(flat ? 9 : x + y);
            if (bytesPerPixel == 4)
                p[3] = static_cast<uint8_t>(flat ? 255 : v ^ 0x5A);
        }
    }
    return pixels;
}

TEST(ImageUtilsEncodeTGATest, PILDecodesEveryVariantToTheSourcePixels)
{
    const int width = 300, height = 4;
    for (int bytesPerPixel : {3, 4})
    {
        for (bool runLength : {true, false})
        {
            SCOPED_TRACE(std::to_string(bytesPerPixel) + (runLength ? " run-length" : " raw"));
            Bytes pixels = TGAPicture(width, height, bytesPerPixel);
            uint64_t bound = ImageUtils::GetTGAEncodedBound(width, height, bytesPerPixel);
            Bytes out(static_cast<size_t>(bound));
            uint32_t size = static_cast<uint32_t>(bound);
            ASSERT_TRUE(ImageUtils::EncodeTGA(width, height, bytesPerPixel, pixels.data(), out.data(), size,
                                              runLength, false));
            if (runLength)
            {
                // A flat row of 300 pixels fits in three run packets, 12 bytes instead of 900 at 3
                // bytes per pixel, which far outweighs the packet bytes added to the literal rows.
                EXPECT_LT(size, 18u + width * height * bytesPerPixel) << "the flat rows must shrink";
            }
            ImageDecodeOracle::Image image;
            ASSERT_TRUE(ImageDecodeOracle::Decode(out.data(), size, image));
            EXPECT_EQ(image.format, "TGA");
            // TGA loses nothing, so the tolerance is 0, and with 4 bytes per pixel alpha is
            // compared too.
            ExpectDecodedAs(image, pixels, width, height, bytesPerPixel, 0);
        }
    }
}

TEST(ImageUtilsEncodeTGATest, RefusesWhatItCannotWriteWithoutTouchingPastTheCapacity)
{
    // All pixels are equal, so run packets for four rows would need only 18 + 4 x 5 = 38 bytes.
    // The refusal at a capacity of 40 therefore goes by the worst case, not by the real output.
    Bytes pixels(4 * 4 * 4, 9);
    Bytes out(64, 0xEE);
    uint32_t size = 40; // the header and less than the worst case of 16 pixels
    EXPECT_FALSE(ImageUtils::EncodeTGA(4, 4, 4, pixels.data(), out.data(), size, true, false));
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(out[0], 0xEE);
    // The refusal set the size to 0, so each later call needs its capacity again.
    size = 64;
    EXPECT_FALSE(ImageUtils::EncodeTGA(2, 2, 2, pixels.data(), out.data(), size, true, false));
    size = 64;
    // The source holds only 16 pixels, so this width must be refused before any pixel is read.
    EXPECT_FALSE(ImageUtils::EncodeTGA(70000, 1, 4, pixels.data(), out.data(), size, true, false))
        << "the header holds 16-bit sizes";
    size = 64;
    EXPECT_FALSE(ImageUtils::EncodeTGA(2, 2, 4, nullptr, out.data(), size, true, false));
}

// ---------------------------------------------------------------------------
// JPEG

TEST(ImageUtilsEncodeJPGTest, PILDecodesTheImageUpright)
{
    // 16 x 32, bottom half (source rows 0 to 15) one colour, top half another
    // of the same chroma, so that chroma filtering across the halves' border
    // changes nothing; red > green > blue shows any swap of channels.
    const int width = 16, height = 32;
    Bytes pixels(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 3];
            // The top half adds 100 to each channel, which moves the brightness alone and leaves
            // the chroma as it was.
            p[0] = y < 16 ? 130 : 230;
            p[1] = y < 16 ? 50 : 150;
            p[2] = y < 16 ? 0 : 100;
        }
    }
    Buffer jpeg;
    ASSERT_TRUE(ImageUtils::EncodeJPG(width, height, 3, pixels.data(), jpeg, 90));
    ImageDecodeOracle::Image image;
    ASSERT_TRUE(ImageDecodeOracle::Decode(jpeg.GetData(), jpeg.GetSize(), image));
    EXPECT_EQ(image.format, "JPEG");
    ExpectDecodedAs(image, pixels, width, height, 3, 6);
    // Red is 230 in the top half and 130 in the bottom, so 200 tells an upright picture from a
    // flipped one.
    EXPECT_GT(image.Pixel(0, 0)[0], 200) << "the last source row is the top of the picture";
}

// The destination used to be reserved at width x height x 3 bytes, less than
// the headers of a small image, and the encoder could not grow it.
TEST(ImageUtilsEncodeJPGTest, SmallImagesGrowTheirDestinationPastItsReserve)
{
    for (int side : {1, 2, 5})
    {
        Bytes pixels(static_cast<size_t>(side) * side * 3);
        // A single flat colour keeps the JPEG loss small enough for the tolerance of 6.
        for (size_t i = 0; i < pixels.size(); i += 3)
            pixels[i] = 250, pixels[i + 1] = 128, pixels[i + 2] = 5;
        Buffer jpeg;
        // Reserves just the raw pixel size, 3, 12 or 75 bytes, so that encoding has to outgrow it.
        ASSERT_TRUE(jpeg.Reserve(side * side * 3));
        ASSERT_TRUE(ImageUtils::EncodeJPG(side, side, 3, pixels.data(), jpeg, 90)) << side;
        EXPECT_GT(jpeg.GetSize(), static_cast<uint32_t>(side * side * 3));
        ImageDecodeOracle::Image image;
        ASSERT_TRUE(ImageDecodeOracle::Decode(jpeg.GetData(), jpeg.GetSize(), image)) << side;
        ExpectDecodedAs(image, pixels, side, side, 3, 6);
    }
}

TEST(ImageUtilsEncodeJPGTest, ALargeImageEncodesThroughSeveralGrowths)
{
    // Noise compresses badly: the output passes the first capacity many times.
    const int width = 256, height = 192;
    Bytes pixels(static_cast<size_t>(width) * height * 3);
    uint32_t state = 12345;
    for (uint8_t& byte : pixels)
    {
        // The unsigned product wraps, and the fixed start value gives the same noise on each run.
        // The top byte is used because the low bits of such a generator repeat in short cycles.
        state = state * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(state >> 24);
    }
    Buffer jpeg;
    ASSERT_TRUE(ImageUtils::EncodeJPG(width, height, 3, pixels.data(), jpeg, 90));
    EXPECT_GT(jpeg.GetSize(), 4u * 4096u);
    ImageDecodeOracle::Image image;
    ASSERT_TRUE(ImageDecodeOracle::Decode(jpeg.GetData(), jpeg.GetSize(), image));
    // Noise need not survive JPEG closely, so only the size is compared, not the pixels.
    EXPECT_EQ(image.width, width);
    EXPECT_EQ(image.height, height);
}

TEST(ImageUtilsEncodeJPGTest, RefusesOtherComponentCountsMissingPixelsAndEmptyImages)
{
    // Enough bytes for 4 x 4 pixels of 4 components, so the refusals of 4 and 1 components are not
    // for lack of data.
    Bytes pixels(4 * 4 * 4, 1);
    Buffer jpeg;
    EXPECT_FALSE(ImageUtils::EncodeJPG(4, 4, 4, pixels.data(), jpeg, 90));
    EXPECT_FALSE(ImageUtils::EncodeJPG(4, 4, 1, pixels.data(), jpeg, 90));
    EXPECT_FALSE(ImageUtils::EncodeJPG(4, 4, 3, nullptr, jpeg, 90));
    EXPECT_FALSE(ImageUtils::EncodeJPG(0, 4, 3, pixels.data(), jpeg, 90));
    EXPECT_FALSE(ImageUtils::EncodeJPG(70000, 1, 3, pixels.data(), jpeg, 90)) << "past the format's limit";
    // The same buffer went through all the refusals, so none of them may have left output in it.
    EXPECT_EQ(jpeg.GetSize(), 0u);
}

} // namespace
