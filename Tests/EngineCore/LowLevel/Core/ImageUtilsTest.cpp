/*
 * Tests how ImageUtils reads size and format from image headers, mostly through files on disk.
 * Each test writes its files into a scratch folder, either with PIL or from bytes built here, then
 * calls the matching function and compares the reported values. Log messages are captured during
 * each test, so some tests also check which warnings appear. Tests that need PIL are skipped where
 * it is missing.
 */
#include "EngineCore/LowLevel/Core/ImageUtils.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "ImageOracle.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {


// Gives each test a scratch folder of its own and captures the log for as long as the test runs.
// Path turns a file name into the engine's String, while Put writes raw bytes, zero bytes
// included.
class ImageUtilsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test works with an unusable
        // folder. TearDown is still called in that case.
        ASSERT_TRUE(m_scratch.IsValid());
        LogCapture::Install();
    }
    void TearDown() override { LogCapture::Uninstall(); }

    String Path(const std::string& name) { return String(m_scratch.File(name).c_str()); }
    void Put(const std::string& name, const std::string& bytes)
    {
        CommandOracle::WriteFile(m_scratch.File(name), bytes.data(), bytes.size());
    }

    CommandOracle::ScratchFolder m_scratch;
};

// A DDS file of 128 bytes with the given pixel-format flags, code (up to
// four letters) and bits.
std::string DDS(uint32_t flags, const char* code, uint32_t bits, uint32_t mips = 0)
{
    std::string bytes(128, '\0');
    // Writes a 32-bit value low byte first, whatever the byte order of the machine: 300 becomes
    // 0x2C, 0x01, 0, 0.
    auto put = [&bytes](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<char>(value >> (8 * i));
    };
    std::memcpy(&bytes[0], "DDS ", 4);
    put(4, 124);
    put(12, 48);  // height
    put(16, 300); // width
    put(28, mips);
    put(80, flags);
    std::memcpy(&bytes[84], code, std::strlen(code));
    put(88, bits);
    return bytes;
}

TEST_F(ImageUtilsTest, TGAAndJPEGSizesMatchWhatPILWrote)
{
    if (!ImageOracle::HasPIL())
        GTEST_SKIP() << "python3-pil missing";
    // A bytesPerPixel of 0 selects the JPEG function and is also the expected result, as that
    // function does not report one. The widths 300 and 1030 do not fit in one byte, so both bytes
    // of the stored size count.
    struct Case
    {
        const char* name;
        const char* mode;
        int width, height;
        const char* options;
        uint32_t bytesPerPixel; // 0: JPEG
    } cases[] = {
        {"plain.tga", "RGB", 37, 21, "", 3},
        {"alpha.tga", "RGBA", 300, 2, "compression='tga_rle'", 4},
        {"photo.jpg", "RGB", 45, 17, "quality=90", 0},
        {"wide.jpg", "RGB", 1030, 3, "", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ImageOracle::Write(m_scratch.File(c.name), c.mode, c.width, c.height, c.options));
        uint32_t width = 0, height = 0, bytesPerPixel = 0;
        bool read = c.bytesPerPixel ? ImageUtils::GetTGAFileInfo(Path(c.name), width, height, bytesPerPixel)
                                    : ImageUtils::GetJPGFileInfo(Path(c.name), width, height);
        ASSERT_TRUE(read);
        EXPECT_EQ(width, static_cast<uint32_t>(c.width));
        EXPECT_EQ(height, static_cast<uint32_t>(c.height));
        EXPECT_EQ(bytesPerPixel, c.bytesPerPixel);
    }
    // Reading well-formed files must not leave a warning behind.
    EXPECT_TRUE(LogCapture::Warnings().empty());
}

TEST_F(ImageUtilsTest, AGreyscaleOrDamagedJPEGHasNoSize)
{
    if (!ImageOracle::HasPIL())
        GTEST_SKIP() << "python3-pil missing";
    // Mode "L" writes a JPEG with one component. The file is intact, but only colour pictures are
    // accepted.
    ASSERT_TRUE(ImageOracle::Write(m_scratch.File("grey.jpg"), "L", 8, 8));
    uint32_t width = 0, height = 0;
    EXPECT_FALSE(ImageUtils::GetJPGFileInfo(Path("grey.jpg"), width, height));

    std::string photo;
    ASSERT_TRUE(ImageOracle::Write(m_scratch.File("cut.jpg"), "RGB", 64, 64));
    photo = CommandOracle::ReadFile(m_scratch.File("cut.jpg"));
    // Twenty bytes end before the frame header, which is where a JPEG stores its size.
    Put("cut.jpg", photo.substr(0, 20));
    EXPECT_FALSE(ImageUtils::GetJPGFileInfo(Path("cut.jpg"), width, height));
    Put("text.jpg", "not a picture at all");
    EXPECT_FALSE(ImageUtils::GetJPGFileInfo(Path("text.jpg"), width, height));
}

TEST_F(ImageUtilsTest, DDSHeadersGiveSizeAndFormatOfTheLayoutsRead)
{
    // Rows with read set to false must be refused, and their last two values are unused. The RGB
    // flag 0x40 is looked at before the code flag 0x4: with both set and 16 bits, the DXT1 code
    // does not save the file. The 124-byte row lacks only the last four bytes of the header.
    struct Case
    {
        const char* what;
        std::string bytes;
        bool read;
        uint32_t bytesPerPixel, format;
    } cases[] = {
        {"24-bit RGB", DDS(0x40, "", 24), true, 3, ImageUtils::kDDSFormatRGB},
        {"32-bit RGBA", DDS(0x41, "", 32), true, 4, ImageUtils::kDDSFormatRGBA},
        {"DXT1", DDS(0x4, "DXT1", 0), true, 3, ImageUtils::kDDSFormatDXT1},
        {"DXT3", DDS(0x4, "DXT3", 0), true, 4, ImageUtils::kDDSFormatDXT3},
        {"DXT5", DDS(0x4, "DXT5", 0, 9), true, 4, ImageUtils::kDDSFormatDXT5},
        {"RGB flag wins over the code", DDS(0x44, "DXT1", 16), false, 0, 0},
        {"16-bit RGB", DDS(0x40, "", 16), false, 0, 0},
        {"32-bit RGB without alpha", DDS(0x40, "", 32), false, 0, 0},
        {"DXT2", DDS(0x4, "DXT2", 0), false, 0, 0},
        {"wrong magic", "XDS " + DDS(0x4, "DXT1", 0).substr(4), false, 0, 0},
        {"cut short", DDS(0x4, "DXT1", 0).substr(0, 124), false, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        uint32_t width = 0, height = 0, bytesPerPixel = 0, format = 0, mips = 0;
        const uint8_t* data = reinterpret_cast<const uint8_t*>(c.bytes.data());
        ASSERT_EQ(ImageUtils::ParseDDSHeader(data, static_cast<uint32_t>(c.bytes.size()), width, height, bytesPerPixel,
                                             format, mips),
                  c.read);
        if (!c.read)
            continue;
        EXPECT_EQ(width, 300u);
        EXPECT_EQ(height, 48u);
        EXPECT_EQ(bytesPerPixel, c.bytesPerPixel);
        EXPECT_EQ(format, c.format);
        // A stored level count of 0 is reported as 1, the base level alone. Only the DXT5 row
        // stores a count, 9, which comes back unchanged.
        EXPECT_EQ(mips, c.format == ImageUtils::kDDSFormatDXT5 ? 9u : 1u);
    }

    Put("a.dds", DDS(0x4, "DXT5", 0));
    uint32_t width = 0, height = 0, bytesPerPixel = 0;
    ASSERT_TRUE(ImageUtils::GetDDSFileInfo(Path("a.dds"), width, height, bytesPerPixel));
    EXPECT_EQ(width, 300u);
    EXPECT_EQ(height, 48u);
}

TEST_F(ImageUtilsTest, ShortAndEmptyFilesAreRefusedBeforeTheyAreRead)
{
    // The 7s are markers: after all the refused calls, width and height must still hold them, so a
    // failed read leaves both untouched.
    uint32_t width = 7, height = 7, bytesPerPixel = 7;
    Put("empty.tga", "");
    // Two bytes fewer than the 18 of a TGA header.
    Put("short.tga", std::string(16, '\x01'));
    // The literal is converted to a std::string up to its first zero byte, so the file holds just
    // five bytes.
    Put("short.ddz", "DDZ \x7c\0\0\0");
    // This file is 20 bytes long, as long as the accepted one below, so it is refused for its
    // first four bytes.
    Put("wrong.ddz", std::string("DDS ") + std::string(16, '\x01'));
    // The file layer refuses a file with nothing in it: no size to report.
    EXPECT_FALSE(ImageUtils::GetTGAFileInfo(Path("empty.tga"), width, height, bytesPerPixel));
    EXPECT_FALSE(ImageUtils::GetTGAFileInfo(Path("short.tga"), width, height, bytesPerPixel));
    EXPECT_FALSE(ImageUtils::GetDDZFileInfo(Path("short.ddz"), width, height));
    EXPECT_FALSE(ImageUtils::GetDDZFileInfo(Path("wrong.ddz"), width, height));
    EXPECT_FALSE(ImageUtils::GetTGAFileInfo(Path("missing.tga"), width, height, bytesPerPixel));
    EXPECT_EQ(width, 7u);
    EXPECT_EQ(height, 7u);
    // The warnings are compared as a whole and in call order, so the list also shows that the
    // empty and the missing TGA file add none here.
    const std::vector<std::string> expected = {
        "Invalid size image file : '" + m_scratch.File("short.tga") + "'",
        "The file \"" + m_scratch.File("short.ddz") + "\" doesn't appear to be a valid .ddz file !",
        "The file \"" + m_scratch.File("wrong.ddz") + "\" doesn't appear to be a valid .ddz file !",
    };
    EXPECT_EQ(LogCapture::Warnings(), expected);

    std::string ddz = std::string("DDZ ") + std::string(16, '\0');
    // Only the low byte of each little-endian field is set; the zero filling supplies the others.
    ddz[12] = 64; // height
    ddz[16] = 16; // width
    Put("ok.ddz", ddz);
    ASSERT_TRUE(ImageUtils::GetDDZFileInfo(Path("ok.ddz"), width, height));
    EXPECT_EQ(width, 16u);
    EXPECT_EQ(height, 64u);
}

} // namespace
