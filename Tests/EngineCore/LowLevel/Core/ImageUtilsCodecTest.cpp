/*
 * Tests the in-memory image codecs of ImageUtils for TGA, DDS, JPEG and PowerVR data. Small
 * builders put together files byte by byte, the tests hand them to the decoders with an explicit
 * byte count and destination size, and the pixels are compared with hand-worked values, with the
 * encoder's input or with djpeg's output. Many tests then repeat a call that works with one thing
 * changed, such as a byte less of data or of destination, and expect it to fail. The tests share
 * no state; each builds its own files and buffers.
 */
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "CommandOracle.h"
#include "ImageFileBytes.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

typedef std::vector<uint8_t> Bytes;

// An 18-byte TGA header.
Bytes TGAHeader(uint8_t type, uint32_t width, uint32_t height, uint32_t bits, uint8_t descriptor)
{
    // Fields not set below stay zero: no identification text and no colour map, so the pixel data
    // starts right at byte 18.
    Bytes header(18, 0);
    header[2] = type;
    PutLE16(header, 12, width);
    PutLE16(header, 14, height);
    header[16] = static_cast<uint8_t>(bits);
    // In the descriptor, bit 0x20 says that the first stored row is the top one; 0 means the
    // bottom row comes first.
    header[17] = descriptor;
    return header;
}

// A width x height RGB picture, rows from the bottom up, every pixel distinct.
Bytes Picture(uint32_t width, uint32_t height)
{
    // The cast comes first so that the product is computed in size_t and not in 32 bits.
    Bytes pixels(static_cast<size_t>(width) * height * 3);
    // Pixel k gets 22k, 22k + 7 and 22k + 14 modulo 256, so pixel 1 is 22, 29, 36. The pattern
    // repeats after 128 pixels.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i * 7 + i / 3);
    return pixels;
}

// Raw TGA pixels (B, G, R) of a bottom-up picture, stored bottom-first or
// top-first.
Bytes StoreRows(const Bytes& picture, uint32_t width, uint32_t height, bool topFirst)
{
    Bytes out;
    for (uint32_t r = 0; r < height; ++r)
    {
        // With height 3 and topFirst, r = 0 picks row 2, the last of the bottom-up picture and so
        // its top row.
        uint32_t row = topFirst ? height - 1 - r : r;
        for (uint32_t x = 0; x < width; ++x)
        {
            const uint8_t* p = &picture[(static_cast<size_t>(row) * width + x) * 3];
            out.insert(out.end(), {p[2], p[1], p[0]});
        }
    }
    return out;
}

TEST(ImageUtilsTGADecodeTest, BothOriginsDecodeToTheSameBottomUpPixels)
{
    // Width and height differ, so a decoder that mixed them up would not pass.
    const uint32_t width = 5, height = 3;
    Bytes picture = Picture(width, height);
    for (bool topFirst : {false, true})
    {
        Bytes file = TGAHeader(2, width, height, 24, topFirst ? 0x20 : 0);
        Bytes rows = StoreRows(picture, width, height, topFirst);
        file.insert(file.end(), rows.begin(), rows.end());
        Bytes out(picture.size());
        ASSERT_TRUE(ImageUtils::DecodeTGA(file.data(), static_cast<uint32_t>(file.size()), width, height, out.data(),
                                          static_cast<uint32_t>(out.size())));
        EXPECT_EQ(out, picture) << (topFirst ? "top origin" : "bottom origin");
    }
}

TEST(ImageUtilsTGADecodeTest, RawThirtyTwoBitPixelsKeepAlphaForBothOrigins)
{
    // 3 x 2, stored BGRA; the output is RGBA rows bottom-up.
    const Bytes stored = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    // The stored rows with blue and red exchanged and alpha left in place: 1, 2, 3, 4 becomes 3,
    // 2, 1, 4.
    const Bytes firstRow = {3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12};
    const Bytes secondRow = {15, 14, 13, 16, 19, 18, 17, 20, 23, 22, 21, 24};
    for (bool topFirst : {false, true})
    {
        Bytes file = TGAHeader(2, 3, 2, 32, topFirst ? 0x20 : 0);
        file.insert(file.end(), stored.begin(), stored.end());
        Bytes out(3 * 2 * 4);
        ASSERT_TRUE(ImageUtils::DecodeTGA(file.data(), static_cast<uint32_t>(file.size()), 3, 2, out.data(),
                                          static_cast<uint32_t>(out.size())));
        // The output starts with the bottom row. That is the first stored row for a bottom origin
        // and the second stored row for a top origin, so the same file bytes give two different
        // results.
        Bytes expected = topFirst ? secondRow : firstRow;
        const Bytes& upper = topFirst ? firstRow : secondRow;
        expected.insert(expected.end(), upper.begin(), upper.end());
        EXPECT_EQ(out, expected) << (topFirst ? "top origin" : "bottom origin");
    }
}

TEST(ImageUtilsTGADecodeTest, RunLengthPacketsCrossRowEnds)
{
    // 3 x 2 RGBA: one run of 4 pixels over both rows, then a literal of 2.
    Bytes file = TGAHeader(10, 3, 2, 32, 0);
    // The high bit of a packet byte marks a run and the low seven bits hold the count less one:
    // 0x83 is a run of 3 + 1 = 4 pixels, 0x01 a literal of 1 + 1 = 2. The run fills the three
    // pixels of the first row and one of the second, so the decoder has to carry a packet over the
    // row end.
    const Bytes packets = {0x83, 1, 2, 3, 4, 0x01, 10, 20, 30, 40, 50, 60, 70, 80};
    file.insert(file.end(), packets.begin(), packets.end());
    Bytes out(3 * 2 * 4);
    ASSERT_TRUE(ImageUtils::DecodeTGA(file.data(), static_cast<uint32_t>(file.size()), 3, 2, out.data(),
                                      static_cast<uint32_t>(out.size())));
    const Bytes expected = {3, 2, 1, 4, 3, 2, 1, 4, 3, 2, 1, 4, 3, 2, 1, 4, 30, 20, 10, 40, 70, 60, 50, 80};
    EXPECT_EQ(out, expected);
}

TEST(ImageUtilsTGADecodeTest, TruncatedOrMismatchedDataFailsWithoutReadingPastIt)
{
    Bytes full = TGAHeader(10, 4, 4, 24, 0);
    // The run is longer than the image, and decoding still succeeds: output has to stop after 16
    // pixels, or it would run past the 48-byte destination.
    full.insert(full.end(), {0xFF, 1, 2, 3}); // a run of 128 covers the 16 pixels
    Bytes out(4 * 4 * 3);
    const uint32_t outSize = static_cast<uint32_t>(out.size());
    EXPECT_TRUE(ImageUtils::DecodeTGA(full.data(), static_cast<uint32_t>(full.size()), 4, 4, out.data(), outSize));
    // Cut inside the packet's pixel: exact-size copies so ASan sees any overread.
    for (size_t cut = 18; cut < full.size(); ++cut)
    {
        Bytes part(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_FALSE(ImageUtils::DecodeTGA(part.data(), static_cast<uint32_t>(part.size()), 4, 4, out.data(), outSize))
            << cut;
    }
    Bytes raw = TGAHeader(2, 4, 4, 24, 0);
    // An uncompressed file one byte short: 65 bytes where 18 + 48 = 66 are needed.
    raw.resize(18 + 4 * 4 * 3 - 1);
    EXPECT_FALSE(ImageUtils::DecodeTGA(raw.data(), static_cast<uint32_t>(raw.size()), 4, 4, out.data(), outSize));
    // The destination is larger than a 4 x 2 image needs, so the differing height is the one
    // reason to fail.
    EXPECT_FALSE(ImageUtils::DecodeTGA(full.data(), static_cast<uint32_t>(full.size()), 4, 2, out.data(), outSize))
        << "another size than the header's";
    EXPECT_FALSE(ImageUtils::DecodeTGA(full.data(), static_cast<uint32_t>(full.size()), 4, 4, out.data(), outSize - 1))
        << "a destination too small";
}

TEST(ImageUtilsTGADecodeTest, VolumeFooterGivesTheDepthAndDepthZeroCountsAsOne)
{
    // Builds a 1 x 1 TGA followed by a developer area and the 26-byte footer. The area starts at
    // byte 18 + 3 = 21 and holds the tag with its closing zero, then the depth as two bytes, low
    // byte first.
    auto withFooter = [](uint16_t depth, const char* tag) {
        Bytes file = TGAHeader(2, 1, 1, 24, 0);
        file.insert(file.end(), {1, 2, 3});
        uint32_t area = static_cast<uint32_t>(file.size());
        file.insert(file.end(), tag, tag + std::strlen(tag) + 1);
        file.push_back(static_cast<uint8_t>(depth));
        file.push_back(static_cast<uint8_t>(depth >> 8));
        Bytes footer(26, 0);
        // The footer's second 32-bit field is the offset of the developer area. The first, for the
        // extension area, stays zero.
        PutLE32(footer, 4, area);
        // 17 characters and the closing zero fill bytes 8 to 25, the rest of the footer.
        std::memcpy(&footer[8], "TRUEVISION-XFILE.", 18);
        file.insert(file.end(), footer.begin(), footer.end());
        return file;
    };
    Bytes four = withFooter(4, "LumoX");
    EXPECT_EQ(ImageUtils::ReadTGAVolumeDepth(four.data(), static_cast<uint32_t>(four.size()), 18), 4u);
    Bytes zero = withFooter(0, "LumoX");
    EXPECT_EQ(ImageUtils::ReadTGAVolumeDepth(zero.data(), static_cast<uint32_t>(zero.size()), 18), 1u)
        << "a depth of 0 divided the height by zero";
    // With a foreign tag the depth of 4 is ignored and the file counts as a single slice.
    Bytes other = withFooter(4, "Other");
    EXPECT_EQ(ImageUtils::ReadTGAVolumeDepth(other.data(), static_cast<uint32_t>(other.size()), 18), 1u);
    // The last argument is the lowest offset an area may have: 21 passes against 18 above but not
    // against 22.
    EXPECT_EQ(ImageUtils::ReadTGAVolumeDepth(four.data(), static_cast<uint32_t>(four.size()), 22), 1u)
        << "an area before the pixels";
}

TEST(ImageUtilsTGAEncodeTest, PacketsOfTheTwoExamples)
{
    // 2 x 2 distinct pixels: per row a literal packet of two.
    const Bytes square = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    Bytes out(64);
    uint32_t size = static_cast<uint32_t>(out.size());
    // The size argument works both ways: it goes in as the room in the destination and comes back
    // as the number of bytes written.
    ASSERT_TRUE(ImageUtils::EncodeTGA(2, 2, 3, square.data(), out.data(), size, true, false));
    // 18 header bytes plus, for each of the two rows, one packet byte and two pixels of three
    // bytes: 18 + 2 * 7 = 32.
    EXPECT_EQ(size, 32u);
    // A literal packet stores its count less one, so two pixels give 1.
    EXPECT_EQ(out[18], 1);
    // 200 equal pixels: runs of 128 and 72.
    Bytes row(200 * 3, 9);
    Bytes encoded(ImageUtils::GetTGAEncodedBound(200, 1, 3));
    size = static_cast<uint32_t>(encoded.size());
    ASSERT_TRUE(ImageUtils::EncodeTGA(200, 1, 3, row.data(), encoded.data(), size, true, false));
    // Each run takes four bytes whatever its length: the packet byte and one pixel.
    ASSERT_EQ(size, 18u + 4 + 4);
    // 255 is 0x80 + 127, a run of 128, the longest a packet can hold. The second packet byte, at
    // 18 + 4 = 22, is 0x80 + 71 = 199 for the remaining 72 pixels.
    EXPECT_EQ(encoded[18], 255);
    EXPECT_EQ(encoded[22], 199);
    // What the encoder writes, the decoder reads back.
    Bytes back(row.size());
    ASSERT_TRUE(ImageUtils::DecodeTGA(encoded.data(), size, 200, 1, back.data(), static_cast<uint32_t>(back.size())));
    EXPECT_EQ(back, row);
}

// A DDS file of the given pixel layout and level-0 data.
Bytes DDSFile(uint32_t width, uint32_t height, uint32_t flags, const char* code, uint32_t bits, const Bytes& data)
{
    // The four magic bytes and the 124-byte header. Fields not set below, among them the channel
    // masks and the level count, stay zero.
    Bytes file(128, 0);
    std::memcpy(&file[0], "DDS ", 4);
    PutLE32(file, 4, 124);
    PutLE32(file, 12, height);
    PutLE32(file, 16, width);
    PutLE32(file, 80, flags);
    // Copies the letters without the closing zero. An empty code copies nothing, which is how the
    // uncompressed layouts are built.
    std::memcpy(&file[84], code, std::strlen(code));
    PutLE32(file, 88, bits);
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

TEST(ImageUtilsDDSDecodeTest, DXTBlocksDecodeAndChecksHoldTheSizes)
{
    // Equal colour words: colour 3 is black; indices 0, 1, 2, 3 in the first row.
    Bytes block = {0x00, 0xF8, 0x00, 0xF8, 0xE4, 0, 0, 0};
    Bytes file = DDSFile(4, 4, 0x4, "DXT1", 0, block);
    Bytes out(4 * 4 * 3);
    ASSERT_TRUE(ImageUtils::DecodeDDS(file.data(), static_cast<uint32_t>(file.size()), out.data(),
                                      static_cast<uint32_t>(out.size())));
    // Five-bit red 31 becomes 31 * 8 = 248, not 255: the decoder shifts the value up without
    // filling the low bits. Index 2, the mean of two equal colours, is the same red.
    const Bytes firstRow = {248, 0, 0, 248, 0, 0, 248, 0, 0, 0, 0, 0};
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 12), firstRow);
    // 135 of the 136 bytes, so the only block lacks its last byte.
    EXPECT_FALSE(ImageUtils::DecodeDDS(file.data(), static_cast<uint32_t>(file.size()) - 1, out.data(),
                                       static_cast<uint32_t>(out.size())))
        << "the block is not all there";
    EXPECT_FALSE(ImageUtils::DecodeDDS(file.data(), static_cast<uint32_t>(file.size()), out.data(),
                                       static_cast<uint32_t>(out.size()) - 1))
        << "the destination is too small";

    // A 6 x 6 DXT5 image (four blocks) writes only its 36 pixels.
    Bytes blocks(4 * 16, 0);
    Bytes dxt5 = DDSFile(6, 6, 0x4, "DXT5", 0, blocks);
    // The 16 extra bytes lie past the size given to the decoder. The blocks cover 8 x 8 pixels, so
    // any write outside the 6 x 6 image that reaches them would change the 0xAB filling.
    Bytes rgba(6 * 6 * 4 + 16, 0xAB);
    ASSERT_TRUE(ImageUtils::DecodeDDS(dxt5.data(), static_cast<uint32_t>(dxt5.size()), rgba.data(), 6 * 6 * 4));
    for (size_t i = 6 * 6 * 4; i < rgba.size(); ++i)
        EXPECT_EQ(rgba[i], 0xAB) << i;
}

TEST(ImageUtilsDDSDecodeTest, UncompressedLayoutsSwapToRGBOrder)
{
    // Flags 0x41 are the RGB flag 0x40 and the alpha flag 0x01. The stored order is B, G, R, A.
    Bytes file = DDSFile(1, 1, 0x41, "", 32, {10, 20, 30, 40});
    Bytes out(4);
    ASSERT_TRUE(ImageUtils::DecodeDDS(file.data(), static_cast<uint32_t>(file.size()), out.data(), 4));
    EXPECT_EQ(out, (Bytes{30, 20, 10, 40}));
}

// The header named 32-bit data ARGB while the decode wrote R, G, B, A: a red
// pixel converted by the reported format came out blue.
TEST(ImageUtilsDDSDecodeTest, ThirtyTwoBitDataWasReportedInAnotherChannelOrderThanDecoded)
{
    Bytes file = DDSFile(1, 1, 0x41, "", 32, {0, 0, 255, 255}); // B, G, R, A: opaque red
    uint32_t width, height, bytesPerPixel, format, levels;
    ASSERT_TRUE(ImageUtils::ParseDDSHeader(file.data(), static_cast<uint32_t>(file.size()), width, height,
                                           bytesPerPixel, format, levels));
    Bytes pixel(bytesPerPixel);
    ASSERT_TRUE(ImageUtils::DecodeDDS(file.data(), static_cast<uint32_t>(file.size()), pixel.data(), bytesPerPixel));
    Bytes rgb(3);
    // Uses the format that ParseDDSHeader reported, so the result is red only if that format names
    // the channel order DecodeDDS really writes.
    ASSERT_TRUE(ImageUtils::ConvertPixels(1, 1, pixel.data(), format, rgb.data(), ImageUtils::kImageFormatRGB));
    EXPECT_EQ(rgb, (Bytes{255, 0, 0})) << "format " << format;
}

// A baseline JPEG from the engine's own encoder.
Bytes EncodeJPG(uint32_t width, uint32_t height, const Bytes& pixels)
{
    Buffer jpeg;
    // EXPECT and not ASSERT, since a fatal assertion returns without a value and this helper has
    // to return one.
    EXPECT_TRUE(ImageUtils::EncodeJPG(width, height, 3, pixels.data(), jpeg, 90));
    // The bytes are copied out because the Buffer goes away when the helper returns.
    return Bytes(jpeg.GetData(), jpeg.GetData() + jpeg.GetSize());
}

TEST(ImageUtilsJPGDecodeTest, RowsMatchDjpegBottomUp)
{
    if (!CommandOracle::HasTool("djpeg"))
        GTEST_SKIP() << "libjpeg-turbo-progs missing";
    const uint32_t width = 24, height = 16;
    Bytes jpeg = EncodeJPG(width, height, Picture(width, height));
    CommandOracle::ScratchFolder scratch;
    ASSERT_TRUE(scratch.IsValid());
    CommandOracle::WriteFile(scratch.File("in.jpg"), jpeg.data(), jpeg.size());
    int status = -1;
    CommandOracle::Run("djpeg -pnm -outfile '" + scratch.File("out.ppm") + "' '" + scratch.File("in.jpg") + "'",
                       &status);
    ASSERT_EQ(status, 0);
    std::string ppm = CommandOracle::ReadFile(scratch.File("out.ppm"));
    ASSERT_GE(ppm.size(), width * height * 3u);
    // The pixels are the last width * height * 3 = 1152 bytes, so counting back from the end
    // avoids parsing the text header in front of them.
    const uint8_t* top = reinterpret_cast<const uint8_t*>(ppm.data() + ppm.size() - width * height * 3);
    Bytes out(width * height * 3);
    ASSERT_TRUE(ImageUtils::DecodeJPG(jpeg.data(), static_cast<uint32_t>(jpeg.size()), width, height, out.data(),
                                      static_cast<uint32_t>(out.size())));
    for (uint32_t y = 0; y < height; ++y)
        EXPECT_EQ(0, std::memcmp(&out[y * width * 3], top + (height - 1 - y) * width * 3, width * 3)) << "row " << y;
}

TEST(ImageUtilsJPGDecodeTest, LargeApplicationMarkersAreSkippedWhole)
{
    Bytes plain = EncodeJPG(8, 8, Picture(8, 8));
    // The first two bytes are the start-of-image marker, which has to stay in front of the
    // inserted segments.
    Bytes marked(plain.begin(), plain.begin() + 2);
    for (int i = 0; i < 3; ++i)
    {
        // Marker 0xFFE5 with the length 0xFFF0. The length counts its own two bytes, hence the
        // payload of 0xFFF0 - 2 bytes. The three segments together move the rest of the picture
        // back by 3 * 65522 = 196566 bytes, far more than a 16-bit offset can express.
        marked.insert(marked.end(), {0xFF, 0xE5, 0xFF, 0xF0});
        marked.insert(marked.end(), 0xFFF0 - 2, static_cast<uint8_t>(i));
    }
    marked.insert(marked.end(), plain.begin() + 2, plain.end());
    Bytes a(8 * 8 * 3), b(8 * 8 * 3);
    ASSERT_TRUE(ImageUtils::DecodeJPG(plain.data(), static_cast<uint32_t>(plain.size()), 8, 8, a.data(), 192));
    ASSERT_TRUE(ImageUtils::DecodeJPG(marked.data(), static_cast<uint32_t>(marked.size()), 8, 8, b.data(), 192));
    EXPECT_EQ(a, b);
}

TEST(ImageUtilsJPGDecodeTest, TruncatedDataEndsTheImageInsteadOfSpinning)
{
    Bytes jpeg = EncodeJPG(32, 32, Picture(32, 32));
    Bytes out(32 * 32 * 3);
    // Each cut has to stay within the encoded size, because begin() + cut may not go past the end.
    // Keep the picture large enough for the 700 if it is ever changed.
    for (size_t cut : {jpeg.size() / 2, jpeg.size() - 3, size_t(700), size_t(3)})
    {
        Bytes part(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(cut));
        // Either outcome is sound; returning at all is what is checked.
        ImageUtils::DecodeJPG(part.data(), static_cast<uint32_t>(part.size()), 32, 32, out.data(),
                              static_cast<uint32_t>(out.size()));
    }
    // Cut inside the image data: the picture ends early, and the log says so.
    LogCapture::Install();
    Bytes half(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2));
    EXPECT_TRUE(ImageUtils::DecodeJPG(half.data(), static_cast<uint32_t>(half.size()), 32, 32, out.data(),
                                      static_cast<uint32_t>(out.size())));
    std::vector<std::string> warnings = LogCapture::Warnings();
    LogCapture::Uninstall();
    ASSERT_EQ(warnings.size(), 1u);
    // rfind with position 0 looks for the prefix at the very start of the message only.
    EXPECT_EQ(warnings[0].rfind("JPEG data : ", 0), 0u) << warnings[0];
    // An APP marker whose length runs past the end.
    Bytes skip = {0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF, 1, 2};
    EXPECT_FALSE(ImageUtils::DecodeJPG(skip.data(), static_cast<uint32_t>(skip.size()), 32, 32, out.data(),
                                       static_cast<uint32_t>(out.size())));
}

TEST(ImageUtilsJPGDecodeTest, AnotherSizeIsResampledAndBadArgumentsFail)
{
    // Resampling a flat grey picture leaves it flat whatever the filter, so each output byte can
    // be checked against 200. The tolerance of 2 is for the losses of JPEG.
    Bytes pixels(16 * 16 * 3, 200);
    Bytes jpeg = EncodeJPG(16, 16, pixels);
    Bytes out(32 * 8 * 3);
    ASSERT_TRUE(ImageUtils::DecodeJPG(jpeg.data(), static_cast<uint32_t>(jpeg.size()), 32, 8, out.data(),
                                      static_cast<uint32_t>(out.size())));
    for (uint8_t value : out)
        EXPECT_NEAR(value, 200, 2);
    // The output needs 32 * 8 * 3 = 768 bytes, so a destination of 10 must be refused.
    EXPECT_FALSE(ImageUtils::DecodeJPG(jpeg.data(), static_cast<uint32_t>(jpeg.size()), 32, 8, out.data(), 10));
    EXPECT_FALSE(ImageUtils::DecodeJPG(nullptr, 10, 32, 8, out.data(), static_cast<uint32_t>(out.size())));
    Bytes text = {'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'};
    EXPECT_FALSE(ImageUtils::DecodeJPG(text.data(), static_cast<uint32_t>(text.size()), 32, 8, out.data(),
                                       static_cast<uint32_t>(out.size())));
}

TEST(ImageUtilsJPGDecodeTest, EncodingAnEightByEightImageSucceeds)
{
    Bytes jpeg = EncodeJPG(8, 8, Picture(8, 8));
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(ImageUtils::ReadJPGHeader(jpeg.data(), static_cast<uint32_t>(jpeg.size()), width, height));
    EXPECT_EQ(width, 8u);
    EXPECT_EQ(height, 8u);
}

TEST(ImageUtilsJPGDecompressorTest, RunsUnderItsNameAndDecodesItsSourceIntoItsOutput)
{
    Bytes jpeg = EncodeJPG(16, 16, Bytes(16 * 16 * 3, 90));
    ImageUtils::JPGDecompressor decoder;
    EXPECT_STREQ(decoder.GetName(), "JPGDecompressorThread");
    EXPECT_EQ(decoder.GetAffinity(), 4);
    uint8_t* source = static_cast<uint8_t*>(LUMO_ALLOC(static_cast<uint32_t>(jpeg.size()), kMemCategoryTextures));
    std::memcpy(source, jpeg.data(), jpeg.size());
    // Source and output buffer have to be in place before Start, because the decoding then runs on
    // the decoder's own thread.
    decoder.SetSource(source, static_cast<uint32_t>(jpeg.size()));
    ASSERT_TRUE(decoder.AllocateOutput(16, 16));
    ASSERT_TRUE(decoder.Start());
    // The result is read only after the thread has stopped; looking at the output earlier would
    // race with the decoding.
    while (decoder.IsRunning())
        usleep(1000);
    EXPECT_TRUE(decoder.HasDecoded());
    EXPECT_NEAR(decoder.GetOutput()[0], 90, 2);
}

// PowerVR container, version 3, with its metadata and level data.
Bytes PVR3(uint32_t format, uint32_t width, uint32_t height, uint32_t levels, uint32_t metadata, const Bytes& data,
           bool swapped = false)
{
    // Only the header is written in the other byte order. The level data is appended as it is.
    Bytes file = PVR3Header(format, width, height, levels, metadata, swapped);
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// Legacy PowerVR container.
Bytes PVRLegacy(uint8_t type, uint32_t width, uint32_t height, uint32_t mips, bool alpha, const Bytes& data)
{
    Bytes file(52, 0);
    PutLE32(file, 4, height);
    PutLE32(file, 8, width);
    // Counts the levels below the base level, so 0 means a single level.
    PutLE32(file, 12, mips);
    file[16] = type;
    PutLE32(file, 20, static_cast<uint32_t>(data.size()));
    // A nonzero alpha mask is what marks the format as having alpha; the type byte alone does not
    // tell.
    PutLE32(file, 40, alpha ? 0xFF : 0);
    std::memcpy(&file[44], "PVR!", 4);
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// A PVRTC block: modulation word, then colour A (low half, bit 0 the mode)
// and colour B (high half).
void PutBlock(Bytes& data, size_t index, uint32_t modulation, uint16_t colorA, uint16_t colorB)
{
    PutLE32(data, index * 8, modulation);
    // Written low byte first, colour A takes bytes 4 and 5 of the block and colour B bytes 6 and
    // 7.
    PutLE32(data, index * 8 + 4, static_cast<uint32_t>(colorA) | static_cast<uint32_t>(colorB) << 16);
}

TEST(ImageUtilsPVRTest, HeadersOfBothLayoutsAndByteOrders)
{
    // The expected values show two rules: four bytes per pixel with alpha and three without, and a
    // level count that version 3 states in full (9 stays 9) while the legacy layout leaves out the
    // base level (8 becomes 9, 0 becomes 1).
    struct Case
    {
        const char* name;
        Bytes file;
        uint32_t bytesPerPixel, format, levels;
    } cases[] = {
        {"version 3", PVR3(3, 16, 8, 9, 0, Bytes(8, 0)), 4, 21, 9},
        {"version 3, other byte order", PVR3(0, 16, 8, 2, 12, Bytes(8, 0), true), 3, 18, 2},
        {"legacy 2 bpp with alpha: 8 below the base level", PVRLegacy(0x18, 32, 32, 8, true, Bytes(8, 0)), 4, 20, 9},
        {"legacy 4 bpp", PVRLegacy(0x0D, 32, 32, 0, false, Bytes(8, 0)), 3, 19, 1},
    };
    for (const Case& c : cases)
    {
        uint32_t width, height, bytesPerPixel, format, levels;
        ASSERT_TRUE(ImageUtils::ParsePVRHeader(c.file.data(), static_cast<uint32_t>(c.file.size()), width, height,
                                               bytesPerPixel, format, levels))
            << c.name;
        EXPECT_EQ(bytesPerPixel, c.bytesPerPixel) << c.name;
        EXPECT_EQ(format, c.format) << c.name;
        EXPECT_EQ(levels, c.levels) << c.name;
    }
    ImageUtils::PVRContainer container;
    bool tag;
    Bytes meta = PVR3(0, 16, 8, 1, 12, Bytes(32, 0), true);
    ASSERT_TRUE(ImageUtils::ReadPVRContainer(meta.data(), static_cast<uint32_t>(meta.size()), container, tag));
    EXPECT_TRUE(container.version3);
    // The level data follows the 52-byte header and the 12 bytes of metadata: 52 + 12 = 64.
    EXPECT_EQ(container.dataOffset, 64u);
    EXPECT_EQ(container.dataSize, 32u);
    Bytes legacy = PVRLegacy(0x18, 32, 32, 8, true, Bytes(8, 0));
    ASSERT_TRUE(ImageUtils::ReadPVRContainer(legacy.data(), static_cast<uint32_t>(legacy.size()), container, tag));
    EXPECT_EQ(container.levels, 9u);
    // In 32 bits, 0xFFFFFFF0 + 52 wraps to 36, which is less than the 60-byte file. A check that
    // added the two that way would accept the size; the reader has to cut it to the 8 bytes
    // present.
    PutLE32(legacy, 20, 0xFFFFFFF0);
    ASSERT_TRUE(ImageUtils::ReadPVRContainer(legacy.data(), static_cast<uint32_t>(legacy.size()), container, tag));
    EXPECT_EQ(container.dataSize, 8u) << "a data size past the file's end";
}

TEST(ImageUtilsPVRTest, UniformBlocksDecodeToTheirColourAndModulationBlendsAToB)
{
    // 8 x 8 at 4 bpp: 2 x 2 blocks, colour A opaque red, colour B opaque blue.
    const uint16_t red = 0x8000 | 0x1F << 10; // A: R5 G5 B4, bit 0 mode 0
    const uint16_t blue = 0x8000 | 0x1F;      // B: R5 G5 B5
    // Each pixel has two modulation bits, so these words give all 16 pixels of a block index 0, 3
    // or 1.
    for (uint32_t modulation : {0x00000000u, 0xFFFFFFFFu, 0x55555555u})
    {
        Bytes data(4 * 8);
        for (size_t i = 0; i < 4; ++i)
            PutBlock(data, i, modulation, red, blue);
        Bytes out(8 * 8 * 4);
        ASSERT_TRUE(ImageUtils::DecompressPVRTC(data.data(), false, 8, 8, out.data()));
        // Index 0: all A; 3: all B; 1: 3/8 of the way.
        const Bytes expected = modulation == 0 ? Bytes{255, 0, 0, 255}
                               : modulation == 0xFFFFFFFFu ? Bytes{0, 0, 255, 255}
                                                           : Bytes{(255 * 5) / 8, 0, (255 * 3) / 8, 255};
        // Colours are interpolated between neighbouring blocks. As all four blocks are alike, the
        // interpolation changes nothing and each pixel has the same value.
        for (size_t p = 0; p < 64; ++p)
            ASSERT_EQ(Bytes(out.begin() + p * 4, out.begin() + p * 4 + 4), expected) << modulation << " pixel " << p;
    }
    // Punch-through: mode bit set, index 2 gives alpha 0.
    Bytes data(4 * 8);
    for (size_t i = 0; i < 4; ++i)
        PutBlock(data, i, 0xAAAAAAAAu, red | 1, blue);
    Bytes out(8 * 8 * 4);
    ASSERT_TRUE(ImageUtils::DecompressPVRTC(data.data(), false, 8, 8, out.data()));
    EXPECT_EQ(out[3], 0);
}

// 2 bpp with the mode bit: bit 20 was replaced by bit 21 in every block,
// while with both directions (bit 0 clear) it is the low bit of pixel (4, 2).
TEST(ImageUtilsPVRTest, TwoBitModulationBit20WasOverwrittenInTheBothDirectionsMode)
{
    const uint16_t red = 0x8000 | 0x1F << 10 | 1; // mode bit set
    const uint16_t blue = 0x8000 | 0x1F;
    struct Case
    {
        const char* name;
        uint32_t modulation;
        Bytes pixel42;
    } cases[] = {
        // Index 1 (bits 20, 21 = 1, 0): 3/8 of the way to B.
        {"both directions keeps bit 20", 1u << 20, Bytes{(255 * 5) / 8, 0, (255 * 3) / 8, 255}},
        // Vertical only: bit 20 chooses the mode, then takes bit 21 (0).
        {"vertical only", 1u | 1u << 20, Bytes{255, 0, 0, 255}},
        // Horizontal only: bit 20 takes bit 21 (1), so index 3.
        {"horizontal only", 1u | 1u << 21, Bytes{0, 0, 255, 255}},
    };
    for (const Case& c : cases)
    {
        // 16 x 8 at 2 bpp: 2 x 2 blocks of 8 x 4.
        Bytes data(4 * 8);
        for (size_t i = 0; i < 4; ++i)
            PutBlock(data, i, c.modulation, red, blue);
        Bytes out(16 * 8 * 4);
        ASSERT_TRUE(ImageUtils::DecompressPVRTC(data.data(), true, 16, 8, out.data()));
        // The pixel index of the first pixel of each block in the 16-pixel-wide image: (0, 0), (8,
        // 0), (0, 4) and (8, 4).
        for (size_t origin : {size_t(0), size_t(8), size_t(4 * 16), size_t(4 * 16 + 8)})
        {
            // Pixel (4, 2) inside the block. In this mode a block row stores every other pixel in
            // two bits, 8 bits a row, so row 2 starts at bit 16 and its third stored pixel, x = 4,
            // has bits 20 and 21. For the first block the byte offset is (0 + 32 + 4) * 4 = 144.
            const size_t at = (origin + 2 * 16 + 4) * 4;
            EXPECT_EQ(Bytes(out.begin() + at, out.begin() + at + 4), c.pixel42) << c.name << ", block at " << origin;
        }
    }
}

TEST(ImageUtilsPVRTest, ImagesSmallerThanTwoBlocksDecodeThroughAPaddedBlock)
{
    const uint16_t green = 0x8000 | 0x1F << 5;
    for (bool twoBits : {false, true})
    {
        Bytes data(static_cast<size_t>(ImageUtils::GetPVRTCLevelSize(2, 2, twoBits)));
        // Even a 2 x 2 image takes two blocks a side, 4 * 8 = 32 bytes, at either bit rate.
        ASSERT_EQ(data.size(), 32u);
        for (size_t i = 0; i < 4; ++i)
            PutBlock(data, i, 0, green, green);
        // 16 bytes of pixels and 8 guard bytes. The decoder works on whole blocks and must copy
        // out only the part that belongs to the image.
        Bytes out(2 * 2 * 4 + 8, 0xAB);
        ASSERT_TRUE(ImageUtils::DecompressPVRTC(data.data(), twoBits, 2, 2, out.data()));
        for (size_t p = 0; p < 4; ++p)
            EXPECT_EQ(Bytes(out.begin() + p * 4, out.begin() + p * 4 + 4), (Bytes{0, 255, 0, 255})) << p;
        EXPECT_EQ(out[16], 0xAB) << "nothing written past the 2 x 2 image";
    }
}

// The size the readers and the upload step through a chain by: at least two
// blocks a side, so a 16 x 4 level at 4 bpp (4 x 1 blocks) takes 64 bytes.
TEST(ImageUtilsPVRTest, LevelSizesCountAtLeastTwoBlocksASide)
{
    // A block is 4 x 4 pixels at 4 bpp and 8 x 4 at 2 bpp, always 8 bytes. An 8 x 32 level at 2
    // bpp has 1 x 8 blocks, counted as 2 x 8, which makes 16 * 8 = 128 bytes.
    struct Case
    {
        uint32_t width, height;
        bool twoBits;
        uint64_t bytes;
    } cases[] = {
        {8, 8, false, 32},   {16, 4, false, 64}, {32, 8, false, 128}, {4, 1, false, 32},  {1, 1, false, 32},
        {64, 64, false, 2048}, {16, 4, true, 32}, {32, 8, true, 64},   {64, 4, true, 128}, {8, 32, true, 128},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImageUtils::GetPVRTCLevelSize(c.width, c.height, c.twoBits), c.bytes)
            << c.width << " x " << c.height << (c.twoBits ? " at 2 bpp" : " at 4 bpp");
}

TEST(ImageUtilsPVRTest, DecodePVRChecksSizeDataAndDestination)
{
    // Bit 0 of colour A is the mode, so it is cleared to keep the plain blending. With modulation
    // 0 only colour A shows, and its remaining bits give full white.
    const uint16_t white = 0xFFFF & ~1;
    Bytes data(4 * 8);
    for (size_t i = 0; i < 4; ++i)
        PutBlock(data, i, 0, white, white);
    Bytes file = PVR3(2, 8, 8, 1, 0, data);
    Bytes out(8 * 8 * 3);
    ASSERT_TRUE(ImageUtils::DecodePVR(file.data(), static_cast<uint32_t>(file.size()), 8, 8, out.data(),
                                      static_cast<uint32_t>(out.size())));
    EXPECT_EQ(out[0], 255);
    // The width has to equal the header's 8; the data and the destination are those of the call
    // that worked.
    EXPECT_FALSE(ImageUtils::DecodePVR(file.data(), static_cast<uint32_t>(file.size()), 16, 8, out.data(),
                                       static_cast<uint32_t>(out.size())))
        << "another width";
    EXPECT_FALSE(ImageUtils::DecodePVR(file.data(), static_cast<uint32_t>(file.size()) - 1, 8, 8, out.data(),
                                       static_cast<uint32_t>(out.size())))
        << "the level is not all there";
    // 8 * 8 * 3 = 192 bytes are needed, so 100 are refused.
    EXPECT_FALSE(ImageUtils::DecodePVR(file.data(), static_cast<uint32_t>(file.size()), 8, 8, out.data(), 100))
        << "a destination too small";
}

} // namespace
