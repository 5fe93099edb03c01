/*
 * Checks HostPNG::Decode on files the tests write themselves. Small functions of (x, y) give both
 * the raw bytes handed to PNGOracle::Write and the RGBA8 that must come back, so no reference
 * image is kept. Damaged files are cut or altered from a good one, or built chunk by chunk with
 * correct checksums, so that a bad size or stream is met rather than a bad checksum. The fixture
 * captures the log around each test: a decode that works must log no warning, and a refused one
 * exactly one, leaving the image empty.
 */
#include "Platform/Linux/Host/Media/HostPNG.h"

#include "CommandOracle.h"
#include "ImageOracle.h"
#include "LogCapture.h"
#include "PNGOracle.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace Orrery::Platform;

namespace {

// Odd sides, so that every Adam7 pass of the interlaced file is partial.
const int kWidth = 11;
const int kHeight = 9;

// The source pixel at (x, y): RGBA, none two alike.
void SourcePixel(int x, int y, uint8_t rgba[4])
{
    // Red depends on the column alone (10 to 240) and green on the row alone (5 to 221), so
    // swapped axes or channels show up at once.
    rgba[0] = static_cast<uint8_t>(10 + x * 23);
    rgba[1] = static_cast<uint8_t>(5 + y * 27);
    // Wraps past 255: at (10, 8) it is (70 + 104) * 3 = 522, stored as 10.
    rgba[2] = static_cast<uint8_t>((x * 7 + y * 13) * 3);
    // Runs from 255 at (0, 0) down to 105 at (10, 8), so only the first pixel is opaque and a lost
    // alpha channel is noticed.
    rgba[3] = static_cast<uint8_t>(255 - x * 11 - y * 5);
}

// A grey level per pixel, and the 16-bit sample written for it: off the
// exact 8-bit value by less than half a step, so that scaling and cutting
// the low byte give different results.
uint8_t Grey(int x, int y) { return static_cast<uint8_t>((x * 19 + y * 29) % 256); }
// At (9, 1) the grey is 200 and the sample 51500: scaled, 51500 / 257 rounds to 200, but its high
// byte is 201. Only greys from 156 up tell the two apart. A grey of 255 would give 65635, too big
// for 16 bits; none occurs at these sides, so check that again when changing them or the formula.
uint16_t Grey16(int x, int y) { return static_cast<uint16_t>(Grey(x, y) * 257 + 100); }
uint8_t PaletteIndex(int x, int y) { return static_cast<uint8_t>((x + 2 * y) % 6); }

// One colour type to test. Both functions take the same (x, y), so the input and the wanted output
// cannot drift apart.
struct Case
{
    const char* name;
    const char* mode;
    PNGOracle::Kind kind;
    // The bytes of the mode for (x, y), and the RGBA8 that must come out.
    void (*raw)(int x, int y, std::vector<uint8_t>& out);
    // Writes all four bytes, also for modes that store fewer: the channels a mode lacks are what
    // the decoder has to fill in.
    void (*expected)(int x, int y, uint8_t rgba[4]);
};

void RawRGBA(int x, int y, std::vector<uint8_t>& out)
{
    uint8_t p[4];
    SourcePixel(x, y, p);
    out.insert(out.end(), p, p + 4);
}

// Drops the alpha, which ExpectOpaqueSource then wants back as 255.
void RawRGB(int x, int y, std::vector<uint8_t>& out)
{
    uint8_t p[4];
    SourcePixel(x, y, p);
    out.insert(out.end(), p, p + 3);
}

void RawGrey(int x, int y, std::vector<uint8_t>& out) { out.push_back(Grey(x, y)); }

void RawGreyAlpha(int x, int y, std::vector<uint8_t>& out)
{
    uint8_t p[4];
    SourcePixel(x, y, p);
    out.push_back(Grey(x, y));
    out.push_back(p[3]);
}

// PIL's "I;16" takes little-endian samples.
void RawGrey16(int x, int y, std::vector<uint8_t>& out)
{
    // For the grey 200 the sample is 0xC92C, pushed as 0x2C and then 0xC9.
    uint16_t v = Grey16(x, y);
    out.push_back(static_cast<uint8_t>(v & 0xff));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void RawPalette(int x, int y, std::vector<uint8_t>& out) { out.push_back(PaletteIndex(x, y)); }

void ExpectSource(int x, int y, uint8_t rgba[4]) { SourcePixel(x, y, rgba); }

void ExpectOpaqueSource(int x, int y, uint8_t rgba[4])
{
    SourcePixel(x, y, rgba);
    rgba[3] = 255;
}

// Serves the 8-bit and the 16-bit grey files alike: both must come out at the same 8-bit level.
void ExpectGrey(int x, int y, uint8_t rgba[4])
{
    rgba[0] = rgba[1] = rgba[2] = Grey(x, y);
    rgba[3] = 255;
}

void ExpectGreyAlpha(int x, int y, uint8_t rgba[4])
{
    uint8_t p[4];
    SourcePixel(x, y, p);
    rgba[0] = rgba[1] = rgba[2] = Grey(x, y);
    rgba[3] = p[3];
}

// The raw bytes are indices only, so the colours, alpha included, are asked of PNGOracle.
void ExpectPalette(int x, int y, uint8_t rgba[4]) { PNGOracle::PaletteColor(PaletteIndex(x, y), rgba); }


std::string BigEndian(uint32_t value)
{
    std::string bytes;
    // Highest byte first, as PNG stores its integers: 11 becomes 00 00 00 0b.
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes += static_cast<char>((value >> shift) & 0xff);
    return bytes;
}

// Length, tag, body and checksum. The length counts the body alone while the checksum covers tag
// and body, so a chunk is always 12 bytes longer than its body.
std::string Chunk(const std::string& tag, const std::string& body)
{
    std::string typed = tag + body;
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
    return BigEndian(static_cast<uint32_t>(body.size())) + typed + BigEndian(static_cast<uint32_t>(crc));
}

// A file whose header claims width x height RGBA pixels, with one small IDAT.
std::string ClaimedSizeFile(uint32_t width, uint32_t height)
{
    // The explicit length keeps the zero bytes, at which a plain C string would end.
    std::string header = BigEndian(width) + BigEndian(height) + std::string("\x08\x06\x00\x00\x00", 5);
    const std::string emptyStream("\x78\x9c\x03\x00\x00\x00\x00\x01", 8);
    return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", header) + Chunk("IDAT", emptyStream) +
           Chunk("IEND", "");
}

// Offset of the first IDAT chunk's data.
size_t IdatData(const std::string& file)
{
    // The tag follows the chunk's 4-byte length, and the data follows the tag. A found offset is
    // at least 4, which leaves 0 free to mean that there is no such chunk.
    size_t tag = file.find("IDAT");
    return tag == std::string::npos ? 0 : tag + 4;
}

} // namespace

class HostPNGTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!ImageOracle::HasPIL())
            GTEST_SKIP() << "python3-pil is missing";
        ASSERT_TRUE(m_scratch.IsValid());
        LogCapture::Install();
    }

    // googletest calls this even when SetUp skipped or failed, so it can run without an Install
    // before it.
    void TearDown() override { LogCapture::Uninstall(); }

    // A plain RGBA file's bytes, the base of the damaged ones.
    std::string GoodFileBytes()
    {
        std::vector<uint8_t> raw;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                RawRGBA(x, y, raw);
        std::string path = m_scratch.File("good.png");
        // An ASSERT needs a function returning void. A failed write is therefore only recorded
        // here, and the read below still runs.
        EXPECT_TRUE(PNGOracle::Write(path, "RGBA", kWidth, kHeight, raw));
        return CommandOracle::ReadFile(path);
    }

    CommandOracle::ScratchFolder m_scratch;
};

TEST_F(HostPNGTest, EveryColourTypeComesOutAsRGBA8)
{
    const Case cases[] = {
        {"RGBA", "RGBA", PNGOracle::Kind::kPlain, &RawRGBA, &ExpectSource},
        {"RGB", "RGB", PNGOracle::Kind::kPlain, &RawRGB, &ExpectOpaqueSource},
        {"palette with a transparent entry", "P", PNGOracle::Kind::kPlain, &RawPalette, &ExpectPalette},
        {"grey 8-bit", "L", PNGOracle::Kind::kPlain, &RawGrey, &ExpectGrey},
        {"grey and alpha", "LA", PNGOracle::Kind::kPlain, &RawGreyAlpha, &ExpectGreyAlpha},
        {"grey 16-bit, scaled not cut", "I;16", PNGOracle::Kind::kPlain, &RawGrey16, &ExpectGrey},
        {"interlaced RGBA", "RGBA", PNGOracle::Kind::kInterlaced, &RawRGBA, &ExpectSource},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> raw;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                c.raw(x, y, raw);
        std::string path = m_scratch.File("image.png");
        ASSERT_TRUE(PNGOracle::Write(path, c.mode, kWidth, kHeight, raw, c.kind));
        // A new image for each case, so no pixels of the case before can pass for this one's.
        HostImage image;
        ASSERT_TRUE(HostPNG::Decode(path.c_str(), image));
        ASSERT_EQ(image.width, static_cast<uint32_t>(kWidth));
        ASSERT_EQ(image.height, static_cast<uint32_t>(kHeight));
        ASSERT_EQ(image.rgba.size(), static_cast<size_t>(kWidth * kHeight * 4));
        EXPECT_NE(image.serial, 0u);
        int wrong = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
            {
                uint8_t want[4];
                c.expected(x, y, want);
                // Rows lie top to bottom without padding: (3, 2) starts at byte (2 * 11 + 3) * 4 =
                // 100.
                const uint8_t* got = &image.rgba[(static_cast<size_t>(y) * kWidth + x) * 4];
                // The count goes up only for a wrong pixel, as && stops early on a right one. The
                // first three are printed, yet all are counted.
                if (std::vector<uint8_t>(got, got + 4) != std::vector<uint8_t>(want, want + 4) && wrong++ < 3)
                    ADD_FAILURE() << "pixel (" << x << "," << y << "): got " << int(got[0]) << "," << int(got[1])
                                  << "," << int(got[2]) << "," << int(got[3]) << " want " << int(want[0]) << ","
                                  << int(want[1]) << "," << int(want[2]) << "," << int(want[3]);
            }
        EXPECT_EQ(wrong, 0);
    }
    EXPECT_TRUE(LogCapture::Warnings().empty());
}

// Equal pixels from the same path still get different serials, so a serial tells decodes apart,
// not contents.
TEST_F(HostPNGTest, EachDecodeGetsItsOwnSerial)
{
    std::string bytes = GoodFileBytes();
    std::string path = m_scratch.File("same.png");
    CommandOracle::WriteFile(path, bytes.data(), bytes.size());
    HostImage first;
    HostImage second;
    ASSERT_TRUE(HostPNG::Decode(path.c_str(), first));
    ASSERT_TRUE(HostPNG::Decode(path.c_str(), second));
    EXPECT_EQ(first.rgba, second.rgba);
    EXPECT_NE(first.serial, second.serial);
}

TEST_F(HostPNGTest, BrokenFilesAreRefusedWithOneLine)
{
    const std::string good = GoodFileBytes();
    ASSERT_GT(good.size(), 100u);
    const size_t idat = IdatData(good);
    ASSERT_GT(idat, 0u);
    std::string flipped = good;
    // The XOR always changes the byte, while the chunk's stored checksum stays as it was.
    flipped[idat + 5] = static_cast<char>(flipped[idat + 5] ^ 0x5a);
    // Compressed data that is not a zlib stream, under a correct checksum.
    std::string badStream = std::string("\x89PNG\r\n\x1a\n", 8) + good.substr(8, 25) +
                            Chunk("IDAT", std::string(40, '\x55')) + Chunk("IEND", "");
    // The cuts follow the PNG layout. The first 8 bytes are the signature and the next 25 the
    // whole header chunk, 13 of them its body, so a cut at 20 ends just after the width. The last
    // 12 are the end chunk, which has no body. Sides of 0x10000 multiply to 2^32, which is 0 in 32
    // bits and would slip past a check of the wrapped product.
    struct Broken
    {
        const char* name;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"empty", "", "not a PNG file"},
        {"not a PNG", "GIF89a and then some bytes", "not a PNG file"},
        {"signature only", good.substr(0, 8), ""},
        {"cut inside the header chunk", good.substr(0, 20), ""},
        {"cut inside the image data", good.substr(0, idat + 10), ""},
        {"cut before the end chunk", good.substr(0, good.size() - 12), ""},
        {"image data with a wrong checksum", flipped, ""},
        {"image data that does not inflate", badStream, ""},
        {"zero width", ClaimedSizeFile(0, 16), ""},
        {"wider than the limit", ClaimedSizeFile(HostPNG::kMaxSide + 1, 1), ""},
        {"taller than the limit", ClaimedSizeFile(1, HostPNG::kMaxSide + 1), ""},
        {"sides whose product overflows 32 bits", ClaimedSizeFile(0x10000, 0x10000), ""},
        {"sides at the format's maximum", ClaimedSizeFile(0x7fffffff, 0x7fffffff), ""},
    };
    for (const Broken& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string path = m_scratch.File("broken.png");
        CommandOracle::WriteFile(path, c.bytes.data(), c.bytes.size());
        // The path is reused and the log emptied, so the count below belongs to this case alone.
        LogCapture::Clear();
        HostImage image;
        // Left over on purpose, three pixels' worth: the checks below pass only if a failed decode
        // clears what the caller had.
        image.width = 3;
        image.rgba.assign(12, 1);
        EXPECT_FALSE(HostPNG::Decode(path.c_str(), image));
        EXPECT_TRUE(image.IsEmpty());
        EXPECT_EQ(image.width, 0u);
        EXPECT_EQ(image.height, 0u);
        std::vector<std::string> warnings = LogCapture::Warnings();
        // Fatal, because the lines below index the first warning.
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find("Could not decode the PNG image '" + path + "': "), std::string::npos)
            << warnings[0];
        EXPECT_NE(warnings[0].find(c.reason), std::string::npos) << warnings[0];
    }
}

TEST_F(HostPNGTest, AMissingFileOrNoPathIsRefusedWithOneLine)
{
    std::string missing = m_scratch.File("missing.png");
    HostImage image;
    EXPECT_FALSE(HostPNG::Decode(missing.c_str(), image));
    EXPECT_FALSE(HostPNG::Decode(nullptr, image));
    EXPECT_TRUE(image.IsEmpty());
    // Compares the whole list, so an extra line or another order fails too. A null path is named
    // as an empty one.
    EXPECT_EQ(LogCapture::Warnings(),
              (std::vector<std::string>{"Could not decode the PNG image '" + missing + "': No such file or directory",
                                        "Could not decode the PNG image '': no path"}));
}
