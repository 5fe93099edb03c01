/*
 * Feeds the texture readers for TGA, DDS, DDZ, JPG, PVR, ETC and ATC with files built byte by
 * byte, and checks the order in which the factory searches for them. The builders return byte
 * vectors, the fixture writes these under the home folder, and a test then either goes through the
 * factory's search or calls one reader on a bare texture. Results are judged by format, size,
 * level count, logged warnings and, in some tests, pixels read back from the device. Device
 * capabilities have to be set before the load they affect. JPG loads finish later, so those tests
 * poll for completion before they look at the result.
 */
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Compression.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "GLESFixture.h"
#include "ImageFileBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

typedef std::vector<uint8_t> Bytes;

std::string AsString(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A raw 24-bit TGA of one colour, or a 32-bit one with alpha.
Bytes TGAFile(uint32_t width, uint32_t height, uint32_t bits = 24)
{
    // The TGA header is 18 bytes: image type at 2 (2 is uncompressed true colour), width at 12,
    // height at 14, bits per pixel at 16. The pixels follow directly, so a 16 x 16 image at 24
    // bits makes a file of 18 + 768 = 786 bytes.
    Bytes file(18, 0);
    file[2] = 2;
    PutLE16(file, 12, width);
    PutLE16(file, 14, height);
    file[16] = static_cast<uint8_t>(bits);
    file.resize(18 + static_cast<size_t>(width) * height * (bits / 8), 77);
    return file;
}

// Lays out the 4-byte magic and the 124-byte header, 128 bytes in all. The magic is a parameter
// because DDZ files share this header. The pixel format flags select what counts: 0x4 means the
// four-character code, 0x40 uncompressed colour, 0x41 the same with alpha. The colour masks stay
// zero, so 16-bit layouts differ here by flags and alpha mask alone.
Bytes DDSHeader(const char* magic, uint32_t width, uint32_t height, uint32_t mips, uint32_t flags, const char* code,
                uint32_t bits, uint32_t alphaMask = 0)
{
    Bytes file(128, 0);
    std::memcpy(&file[0], magic, 4);
    PutLE32(file, 4, 124);
    PutLE32(file, 12, height);
    PutLE32(file, 16, width);
    PutLE32(file, 28, mips);
    PutLE32(file, 80, flags);
    // Copies the characters without a terminator, because the field is four bytes wide and the bit
    // count comes right after it.
    std::memcpy(&file[84], code, std::strlen(code));
    PutLE32(file, 88, bits);
    PutLE32(file, 104, alphaMask);
    return file;
}

// The amount of data is given apart from the size and level count, so that a test can supply less
// than the header promises.
Bytes DDSFile(uint32_t width, uint32_t height, uint32_t mips, const char* code, size_t dataBytes)
{
    Bytes file = DDSHeader("DDS ", width, height, mips, 0x4, code, 0);
    file.resize(file.size() + dataBytes, 0x11);
    return file;
}

// Records every path a file open asks the host for.
std::vector<std::string>& OpenedPaths()
{
    // One list for the whole process, which is why a test that reads it clears it first.
    static std::vector<std::string> paths;
    return paths;
}

// Notes the path, leaves the outputs alone and returns 0. With that answer the search moves on to
// its next candidate, which is how a test gets to see the complete list.
int RecordOpen(String& path, Buffer&, float&, uint32_t&, uint32_t&, void*)
{
    OpenedPaths().push_back(path.GetBuffer());
    return 0;
}

// Textures are made on a real ES 2.0 device; the capabilities the readers
// ask for are then set as each test needs them.
class GFXTextureFilesTest : public GLESFixture::DeviceTest
{
protected:
    void SetUp() override
    {
        GLESFixture::DeviceTest::SetUp();
        // SetCaps goes through m_device, so it is left out when the base setup did not succeed.
        if (IsSetUp())
            SetCaps(2048);
    }
    void TearDown() override
    {
        // The callback is static state of File and would stay installed for the tests that follow.
        File::SetOpenFileCallback(nullptr, nullptr);
        GLESFixture::Test::TearDown();
    }

    void WriteTexture(const std::string& name, const Bytes& bytes)
    {
        WriteHomeFile("Resources/Textures/" + name, AsString(bytes));
    }
    std::string TexturePath(const std::string& name) { return m_home + "Resources/Textures/" + name; }

    // A texture loaded by the factory's search (one reference, released by the caller).
    GFXTexture* Fetch(const char* name)
    {
        return static_cast<GFXTexture*>(m_factory->GetResource(kResourceTypeTexture, String(name), String(""), 0));
    }

    // A texture made directly, for the single readers.
    GFXTexture* NewTexture() { return Memory::New<GFXTexture>(kMemCategoryTextures); }

    // Starts from the current capabilities so that other fields keep their values. The flags left
    // out are switched off, not kept: SetCaps(64) also turns PVRTC, ETC1 and ATC off.
    void SetCaps(uint32_t maxSize, bool pvrtc = false, bool etc1 = false, bool atc = false)
    {
        GFXDevice::TextureCaps caps = m_device->GetTextureCaps();
        caps.maxTextureSize = maxSize;
        caps.pvrtc = pvrtc;
        caps.etc1 = etc1;
        caps.atc = atc;
        m_device->SetTextureCaps(caps);
    }
};

TEST_F(GFXTextureFilesTest, SearchTriesTheNineExtensionsUnderTheNamesFolderInOrder)
{
    OpenedPaths().clear();
    File::SetOpenFileCallback(RecordOpen, nullptr);
    // With all three compressed formats on, no candidate is passed over for lack of a capability,
    // so the list below is the longest one for a single folder.
    SetCaps(2048, true, true, true);
    GFXTexture* texture = Fetch("Packs/Wood");
    ASSERT_NE(texture, nullptr) << "a texture no file gives still loads";
    EXPECT_EQ(texture->GetFormat(), GFXTexture::kFormatNone);
    texture->Release();
    // gxt and tpl have no reader here: never opened.
    std::vector<std::string> expected;
    // The folder part of the name goes in front of Resources: "Packs/Wood" is looked for as
    // Packs/Resources/Textures/Wood with each extension.
    for (const char* extension : {"pvr", "etc", "atc", "ddz", "dds", "jpg", "tga"})
        expected.push_back(m_home + "Packs/Resources/Textures/Wood." + extension);
    EXPECT_EQ(OpenedPaths(), expected);
}

TEST_F(GFXTextureFilesTest, SecondaryFolderComesFirstAndPVRFilesAreOpenedWithoutPVRTC)
{
    OpenedPaths().clear();
    File::SetOpenFileCallback(RecordOpen, nullptr);
    m_kernel->SetSecondaryDataDirectory(String("/second/"));
    GFXTexture* texture = Fetch("Stone");
    ASSERT_NE(texture, nullptr);
    texture->Release();
    // PVRTC is decoded in software; an ATC candidate is still opened, to name
    // a file nothing here can read.
    ASSERT_EQ(OpenedPaths().size(), 12u);
    // Each folder gives six candidates, the seven of the test above without .etc, as ETC1 is off
    // here. Entries 0 to 5 are the secondary folder's and 6 to 11 the home folder's.
    EXPECT_EQ(OpenedPaths()[0], "/second/Resources/Textures/Stone.pvr");
    EXPECT_EQ(OpenedPaths()[1], "/second/Resources/Textures/Stone.atc");
    EXPECT_EQ(OpenedPaths()[2], "/second/Resources/Textures/Stone.ddz");
    EXPECT_EQ(OpenedPaths()[6], m_home + "Resources/Textures/Stone.pvr");
    EXPECT_EQ(OpenedPaths()[7], m_home + "Resources/Textures/Stone.atc");
}

// All three files exist under one name. The .ddz is tried first and has a valid zlib start
// followed by junk; its failure must not end the search or log anything. DXT5 then proves that the
// .dds was taken, since the .tga would have given RGB.
TEST_F(GFXTextureFilesTest, DDSWinsOverTGAAndADamagedDDZFailsSilently)
{
    WriteTexture("Wall.tga", TGAFile(16, 16));
    WriteTexture("Wall.dds", DDSFile(16, 16, 1, "DXT5", 16 * 16));
    Bytes ddz = DDSHeader("DDZ ", 16, 16, 1, 0x4, "DXT1", 0);
    ddz.insert(ddz.end(), {0x78, 0x9C, 1, 2, 3, 4, 5});
    WriteTexture("Wall.ddz", ddz);
    GFXTexture* texture = Fetch("Wall");
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetFormat(), GFXTexture::kFormatDXT5);
    // The streamed [0] is evaluated only when the check fails, and in that case the list has an
    // entry.
    EXPECT_TRUE(LogCapture::Warnings().empty()) << LogCapture::Warnings()[0];
    texture->Release();
}

TEST_F(GFXTextureFilesTest, DDZInflatesToTheLevelsItHolds)
{
    // 8 x 8 DXT1 with 4 levels: 32 + 8 + 8 + 8 bytes.
    Bytes levels(56, 0x22);
    Bytes packed(256);
    // Goes in as the capacity of the output buffer and comes back as the number of bytes used,
    // which is why only that much of the buffer is copied into the file.
    uint32_t packedSize = static_cast<uint32_t>(packed.size());
    ASSERT_TRUE(Compression::CompressZlib(levels.data(), static_cast<uint32_t>(levels.size()), packed.data(),
                                          packedSize));
    // The header stays uncompressed; only the levels after it are packed.
    Bytes file = DDSHeader("DDZ ", 8, 8, 4, 0x4, "DXT1", 0);
    file.insert(file.end(), packed.begin(), packed.begin() + packedSize);
    WriteTexture("Tiles.ddz", file);
    // Calls the reader directly, because through the factory a refused .ddz would just send the
    // search to the next extension.
    GFXTexture* texture = NewTexture();
    ASSERT_TRUE(texture->LoadDDZ(String(TexturePath("Tiles.ddz").c_str())));
    EXPECT_EQ(texture->GetFormat(), GFXTexture::kFormatDXT1);
    EXPECT_EQ(texture->GetMipLevelCount(), 4);
    texture->Release();
}

// A 16 x 16 DXT1 level is 4 x 4 blocks of 8 bytes, 128 in all. So 160 bytes hold two levels, while
// 100 do not even hold the first. The two 16-bit cases have the same flags and data size, and only
// the alpha mask, 0x8000 or 0xF000, decides between refusal and A4R4G4B4.
TEST_F(GFXTextureFilesTest, DDSLayoutsSizesAndWarnings)
{
    struct Case
    {
        const char* name;
        Bytes file;
        bool loads;
        uint8_t format;
        uint8_t levels;
        const char* warning; // part of the expected warning, or ""
    } cases[] = {
        {"4 x 4 DXT1 warns and loads", DDSFile(4, 4, 1, "DXT1", 8), true, GFXTexture::kFormatDXT1, 1,
         "has a width and/or height smaller than 8, this may crash on some systems"},
        {"A1R5G5B5 refused", [] { Bytes f = DDSHeader("DDS ", 8, 8, 1, 0x41, "", 16, 0x8000); f.resize(256); return f; }(),
         false, 0, 0, "doesn't appear to be R5G6B5, R8G8B8, A8R8G8B8, A4R4G4B4, DXT1, DXT3, or DXT5 !"},
        {"A4R4G4B4 read", [] { Bytes f = DDSHeader("DDS ", 8, 8, 1, 0x41, "", 16, 0xF000); f.resize(256); return f; }(),
         true, GFXTexture::kFormatRGBA4444, 1, ""},
        {"bad magic", [] { Bytes f = DDSFile(8, 8, 1, "DXT1", 32); f[0] = 'X'; return f; }(), false, 0, 0,
         "doesn't appear to be a valid .dds file !"},
        // Nine levels asked, the data holds level 0 and 1 of 16 x 16 DXT1 (128 + 32):
        // a chain short of 1 x 1 that cannot be extended goes up as its first level.
        {"levels the data lacks are dropped", DDSFile(16, 16, 9, "DXT1", 160), true, GFXTexture::kFormatDXT1, 1, ""},
        // The whole 4 x 4 chain of DXT5 takes 3 blocks, not twice level 0.
        {"a small chain takes whole blocks", DDSFile(4, 4, 3, "DXT5", 48), true, GFXTexture::kFormatDXT5, 3,
         "smaller than 8"},
        {"level 0 not all there", DDSFile(16, 16, 1, "DXT1", 100), false, 0, 0, "Invalid size image file"},
        {"wider than the device allows", DDSFile(4096, 4, 1, "DXT1", 64), false, 0, 0, "Invalid size image file"},
        {"a size that wrapped the old count", DDSFile(0xFFFFFFFF, 0xFFFFFFFF, 2, "DXT1", 64), false, 0, 0,
         "Invalid size image file"},
        {"too short", Bytes(124, 0), false, 0, 0, ""},
    };
    // Each round rewrites the same file and starts with an empty log, so a warning found belongs
    // to the case at hand.
    for (const Case& c : cases)
    {
        LogCapture::Clear();
        WriteTexture("Case.dds", c.file);
        GFXTexture* texture = NewTexture();
        EXPECT_EQ(texture->LoadDDS(String(TexturePath("Case.dds").c_str())), c.loads) << c.name;
        EXPECT_EQ(texture->GetFormat(), c.format) << c.name;
        EXPECT_EQ(texture->GetMipLevelCount(), c.levels) << c.name;
        // A case without an expected warning is checked for silence only when its load fails. A
        // load that succeeds with unexpected warnings is not caught here.
        if (c.warning[0])
        {
            EXPECT_TRUE(LogCapture::Contains('W', c.warning)) << c.name;
        }
        else if (!c.loads)
        {
            EXPECT_TRUE(LogCapture::Warnings().empty()) << c.name;
        }
        texture->Release();
    }
}

// Sides become powers of two no larger than the device limit: 100 x 60 grows to 128 x 64, and 64 x
// 128 shrinks to 64 x 64 under a limit of 64. A full chain has one level per halving of the longer
// side plus one, so 128 gives 8 levels and 64 gives 7.
TEST_F(GFXTextureFilesTest, TGASizesFitTheDevice)
{
    struct Case
    {
        uint32_t width, height, maxSize;
        uint32_t textureWidth, textureHeight;
        uint8_t levels;
        bool resized;
    } cases[] = {
        {100, 60, 2048, 128, 64, 8, true},
        {64, 128, 64, 64, 64, 7, true},
        {64, 32, 2048, 64, 32, 7, false},
    };
    for (const Case& c : cases)
    {
        LogCapture::Clear();
        SetCaps(c.maxSize);
        WriteTexture("Big.tga", TGAFile(c.width, c.height));
        GFXTexture* texture = NewTexture();
        ASSERT_TRUE(texture->LoadTGA(String(TexturePath("Big.tga").c_str()))) << c.width;
        EXPECT_EQ(texture->GetFormat(), GFXTexture::kFormatRGB);
        EXPECT_EQ(texture->GetWidth(), c.textureWidth);
        EXPECT_EQ(texture->GetHeight(), c.textureHeight);
        EXPECT_EQ(texture->GetMipLevelCount(), c.levels) << "a full chain";
        // The message is built for the case that needs no resize too, where the check below
        // demands that it is absent.
        std::string resize = "Resizing texture '" + TexturePath("Big.tga") + "' from " + std::to_string(c.width) +
                             "x" + std::to_string(c.height) + " to " + std::to_string(c.textureWidth) + "x" +
                             std::to_string(c.textureHeight);
        EXPECT_EQ(LogCapture::LoggedIn('W', 3, resize), c.resized) << c.width;
        texture->Release();
    }
}

TEST_F(GFXTextureFilesTest, TGAHeaderChecksAndHostileFilesFailCleanly)
{
    // Changes header fields of an otherwise good 4 x 4 file, so the header alone can be the reason
    // for the refusal.
    auto withType = [](uint8_t type, uint8_t colorMap, uint8_t bits) {
        Bytes f = TGAFile(4, 4);
        f[1] = colorMap;
        f[2] = type;
        f[16] = bits;
        return f;
    };
    // One byte short of the 48 that 4 x 4 pixels of 3 bytes need.
    auto truncated = [] {
        Bytes f = TGAFile(4, 4);
        f.resize(f.size() - 1);
        return f;
    };
    // The header asks for 65535 x 65535 pixels of 3 bytes, nearly 12.9 GB, while the file holds a
    // single pixel.
    auto huge = [] {
        Bytes f = TGAFile(1, 1);
        PutLE16(f, 12, 65535);
        PutLE16(f, 14, 65535);
        return f;
    };
    // Type 10 is run-length coded true colour. A packet byte with its top bit set repeats the next
    // pixel, and its low seven bits hold the count less one: 0xFF is a run of 128 and 0x85 a run
    // of 6. The packets give 262 pixels where the header wants 300.
    auto shortRLE = [] {
        Bytes f(18, 0);
        f[2] = 10;
        PutLE16(f, 12, 300);
        PutLE16(f, 14, 1);
        f[16] = 24;
        f.insert(f.end(), {0xFF, 1, 2, 3, 0xFF, 1, 2, 3, 0x85, 1, 2, 3}); // 128 + 128 + 6 of 300
        return f;
    };
    struct Case
    {
        const char* name;
        Bytes file;
        std::string warning;
    } cases[] = {
        {"17 bytes", Bytes(17, 0), "Invalid size image file : '%'"},
        {"colour-mapped type", withType(1, 0, 24), "Unknown TGA image format (1) : '%'"},
        {"colour map present", withType(2, 1, 24), "Unknown TGA image format (1/24) : '%'"},
        {"16 bits", withType(10, 0, 16), "Unknown TGA image format (0/16) : '%'"},
        {"pixels cut short", truncated(), "Invalid size image file : '%'"},
        {"65535 x 65535 in a tiny file", huge(), "Invalid size image file : '%'"},
        {"run-length packets ending early", shortRLE(), "Invalid size image file : '%'"},
    };
    // The loop variable is not const because the path, known only at run time, is put into the
    // expected text in place of '%'. A new entry needs that character too, as replace throws when
    // find has returned npos.
    for (Case& c : cases)
    {
        LogCapture::Clear();
        WriteTexture("Bad.tga", c.file);
        size_t at = c.warning.find('%');
        c.warning.replace(at, 1, TexturePath("Bad.tga"));
        // Compared again after the load: a buffer sized from the header of the huge file could
        // well fail to allocate, and the count would show it.
        uint32_t failures = Memory::GetFailedAllocationCount();
        GFXTexture* texture = NewTexture();
        EXPECT_FALSE(texture->LoadTGA(String(TexturePath("Bad.tga").c_str()))) << c.name;
        EXPECT_TRUE(LogCapture::LoggedIn('W', 3, c.warning)) << c.name;
        EXPECT_EQ(Memory::GetFailedAllocationCount(), failures) << c.name << ": nothing huge was asked for";
        EXPECT_EQ(texture->GetFormat(), GFXTexture::kFormatNone);
        texture->Release();
    }
}

TEST_F(GFXTextureFilesTest, TGAOffsetWarnsAndAVolumeFooterFailsTheLoad)
{
    Bytes offset = TGAFile(8, 8);
    // Byte 8 is the low byte of the image's horizontal origin. A value other than zero costs a
    // warning and the load still succeeds.
    offset[8] = 3;
    WriteTexture("Offset.tga", offset);
    GFXTexture* texture = NewTexture();
    EXPECT_TRUE(texture->LoadTGA(String(TexturePath("Offset.tga").c_str())));
    EXPECT_TRUE(LogCapture::LoggedIn(
        'W', 3, "TGA internal offset not supported, image wil be incorrect : '" + TexturePath("Offset.tga") + "'"));

    // 32 x 128 with depth 4: a 32 x 32 x 4 volume, which this platform refuses.
    Bytes volume = TGAFile(32, 128, 32);
    // Taken before anything is appended, so it is the offset at which the extra block begins: 18 +
    // 32 x 128 x 4 = 16402. The footer points there.
    uint32_t area = static_cast<uint32_t>(volume.size());
    volume.insert(volume.end(), {'L', 'u', 'm', 'o', 'X', 0, 4, 0});
    // The TGA footer is the last 26 bytes of a file: two 4-byte offsets, the second for the
    // developer area, then an 18-byte signature. The string literal has 17 characters, and its
    // terminator is the final byte, hence the count of 18 in the copy.
    Bytes footer(26, 0);
    PutLE32(footer, 4, area);
    std::memcpy(&footer[8], "TRUEVISION-XFILE.", 18);
    volume.insert(volume.end(), footer.begin(), footer.end());
    WriteTexture("Volume.tga", volume);
    // Reuses the texture that the first load filled, so the empty format afterwards also shows
    // that a refused load does not leave the earlier image in place.
    EXPECT_FALSE(texture->LoadTGA(String(TexturePath("Volume.tga").c_str())));
    EXPECT_EQ(texture->GetFormat(), GFXTexture::kFormatNone);
    texture->Release();
}

Bytes EncodedJPG(uint32_t width, uint32_t height)
{
    Bytes pixels(static_cast<size_t>(width) * height * 3, 120);
    Buffer jpeg;
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that has a result.
    EXPECT_TRUE(ImageUtils::EncodeJPG(width, height, 3, pixels.data(), jpeg, 90));
    return Bytes(jpeg.GetData(), jpeg.GetData() + jpeg.GetSize());
}

TEST_F(GFXTextureFilesTest, JPGTextureIsEmptyUntilItsCompletion)
{
    WriteTexture("Photo.jpg", EncodedJPG(640, 480));
    GFXTexture* texture = Fetch("Photo");
    ASSERT_NE(texture, nullptr);
    // The factory holds it until the decode is finished.
    while (m_factory->GetAsyncLoadingResourceCount() != 0)
    {
        // Until completion the texture must look empty; once it has a format it must no longer
        // count as loading. The texture may pass from one state to the other in any round of this
        // loop.
        EXPECT_TRUE(texture->GetFormat() == GFXTexture::kFormatNone || !texture->IsLoadingAsynchronously());
        m_factory->UpdateAsyncLoadingResources();
        usleep(1000);
    }
    // The photo's 640 x 480 has been brought to powers of two, 1024 x 512, by the time completion
    // is over.
    EXPECT_EQ(texture->GetFormat(), GFXTexture::kFormatRGB);
    EXPECT_EQ(texture->GetWidth(), 1024);
    EXPECT_EQ(texture->GetHeight(), 512);
    texture->Release();
}

TEST_F(GFXTextureFilesTest, DestroyDuringADecodeWaitsForIt)
{
    WriteTexture("Wait.jpg", EncodedJPG(1024, 1024));
    GFXTexture* texture = NewTexture();
    // True means that the load was accepted, not that pixels are there. The large image makes it
    // likely that the decode is still running when Destroy is called on the next line.
    ASSERT_TRUE(texture->LoadJPG(String(TexturePath("Wait.jpg").c_str())));
    texture->Destroy();
    EXPECT_FALSE(texture->IsLoadingAsynchronously());
    EXPECT_EQ(texture->GetFormat(), GFXTexture::kFormatNone);
    // The factory's list still holds the texture; its completion is now immediate.
    while (m_factory->UpdateAsyncLoadingResources() != 0)
    {
    }
    texture->Release();
}

TEST_F(GFXTextureFilesTest, JPGFirstByteAndAFailedDecodeLeaveTheTextureEmpty)
{
    Bytes jpeg = EncodedJPG(64, 64);
    Bytes wrongStart = jpeg;
    // A JPEG file starts with 0xFF, so this one is turned down at once, before any decode is
    // started.
    wrongStart[0] = 0x00;
    WriteTexture("Wrong.jpg", wrongStart);
    GFXTexture* texture = NewTexture();
    EXPECT_FALSE(texture->LoadJPG(String(TexturePath("Wrong.jpg").c_str())));

    // The header reads, but the first component names a quantisation table the
    // file never defines: the decode itself fails.
    Bytes damaged = jpeg;
    // Starts behind the two-byte start marker and looks for 0xFF 0xC0, the baseline frame header.
    // From that marker, the length is at 2, the precision at 4, the sides at 5 and 7, the
    // component count at 9, and the first component at 10, with its quantisation table number at
    // 12.
    size_t frame = 2;
    while (frame + 1 < damaged.size() && !(damaged[frame] == 0xFF && damaged[frame + 1] == 0xC0))
        ++frame;
    ASSERT_LT(frame + 12, damaged.size());
    damaged[frame + 12] = 3;
    WriteTexture("Damaged.jpg", damaged);
    ASSERT_TRUE(texture->LoadJPG(String(TexturePath("Damaged.jpg").c_str())));
    // Polls the texture itself instead of the factory, so the result can be checked while the
    // factory's list has not been worked off. That is done by the loop further down, before the
    // test releases its reference.
    while (!texture->CompleteAsyncLoad())
        usleep(1000);
    EXPECT_EQ(texture->GetFormat(), GFXTexture::kFormatNone) << "the completion created it from an empty block";
    EXPECT_TRUE(LogCapture::LoggedIn('W', 3, "Could not decode image file : ''"));
    while (m_factory->UpdateAsyncLoadingResources() != 0)
    {
    }
    texture->Release();
}

// The zero bytes appended are not tied to the size or level count in the header, so a case can
// hold back levels. A caller that needs real blocks writes over the end of the file.
Bytes PVR3File(uint32_t format, uint32_t width, uint32_t height, uint32_t levels, uint32_t metadata, size_t dataBytes,
               bool swapped = false)
{
    Bytes file = PVR3Header(format, width, height, levels, metadata, swapped);
    file.resize(file.size() + dataBytes, 0);
    return file;
}

// The old 52-byte header: height at 4, width at 8, level count at 12, format in the low byte at
// 16, data size at 20, tag at 44. The count leaves out the base level, so 8 stands for nine
// levels. The alpha mask at 40 stays zero, which makes the image opaque unless a caller sets it.
Bytes PVRLegacyFile(uint8_t type, uint32_t width, uint32_t height, uint32_t mips, size_t dataBytes,
                    const char* tag = "PVR!")
{
    Bytes file(52, 0);
    PutLE32(file, 4, height);
    PutLE32(file, 8, width);
    PutLE32(file, 12, mips);
    file[16] = type;
    PutLE32(file, 20, static_cast<uint32_t>(dataBytes));
    std::memcpy(&file[44], tag, 4);
    file.resize(file.size() + dataBytes, 0);
    return file;
}

// The PVRTC 4 bpp chain of a 256 x 256 image down to 1 x 1: 32 KiB, 8, 2, then 5 x 32 bytes of minimum size... summed.
size_t PVRTC4Chain(uint32_t side, uint32_t levels)
{
    size_t total = 0;
    // The side stays at 1 once it gets there. A PVRTC level at 4 bpp takes at least 32 bytes, so
    // the nine levels from 256 come to 32768 + 8192 + 2048 + 512 + 128 + 4 x 32 = 43776 bytes.
    for (uint32_t i = 0; i < levels; ++i, side = side > 1 ? side / 2 : 1)
        total += static_cast<size_t>(ImageUtils::GetPVRTCLevelSize(side, side, false));
    return total;
}

TEST_F(GFXTextureFilesTest, PVRAndETCContainers)
{
    // PVRTC is switched on here and yet the expected formats are RGB and RGBA, as these files are
    // decoded to pixels either way. ETC1 needs its flag, since that data goes up compressed.
    SetCaps(2048, true, true, false);
    struct Case
    {
        const char* name;
        const char* file;
        Bytes bytes;
        bool loads;
        uint8_t format;
        uint8_t levels;
        const char* warning;
    } cases[] = {
        // Both are opaque formats (no alpha mask, RGB 4 bpp).
        {"legacy mip count 8", "a.pvr", PVRLegacyFile(0x19, 256, 256, 8, PVRTC4Chain(256, 9)), true,
         GFXTexture::kFormatRGB, 9, ""},
        {"version 3, other byte order", "b.pvr", PVR3File(2, 16, 16, 1, 12, 128, true), true, GFXTexture::kFormatRGB,
         1, ""},
        // The two levels held go up as decoded, the three it lacks resampled
        // from the second.
        {"levels the data lacks are dropped", "c.pvr", PVR3File(3, 16, 16, 5, 0, 128 + 32), true,
         GFXTexture::kFormatRGBA, 5, ""},
        // 24 x 16 at 4 bpp takes 8 x 4 blocks (sides rounded to powers of two),
        // more than 6 x 4 blocks of data.
        {"a side that is no power of two", "k.pvr", PVR3File(3, 24, 16, 1, 0, 6 * 4 * 8), false, 0, 0,
         "Invalid size image file"},
        {"not PVRTC", "d.pvr", PVR3File(7, 16, 16, 1, 0, 128), false, 0, 0,
         "doesn't appear to be compressed using PVRTC2 or PVRTC4 !"},
        {"legacy without tag", "e.pvr", PVRLegacyFile(0x19, 16, 16, 0, 128, "XXXX"), false, 0, 0,
         "doesn't appear to be a valid .pvr file !"},
        {"metadata past the end", "f.pvr", [] { Bytes f = PVR3File(2, 16, 16, 1, 0, 128); PutLE32(f, 48, 0xFFFFFFF0); return f; }(),
         false, 0, 0, "Invalid size image file"},
        {"ETC1, version 3", "g.etc", PVR3File(6, 16, 16, 5, 0, 128 + 32 + 8 + 8 + 8), true, GFXTexture::kFormatETC1, 5,
         ""},
        {"ETC1 legacy", "h.etc", PVRLegacyFile(0x36, 16, 16, 0, 128), true, GFXTexture::kFormatETC1, 1, ""},
        {"ETC wrong type", "i.etc", PVRLegacyFile(0x19, 16, 16, 0, 128), false, 0, 0,
         "doesn't appear to be compressed using ETC1 !"},
        {"ETC without tag", "j.etc", PVRLegacyFile(0x36, 16, 16, 0, 128, "XXXX"), false, 0, 0,
         "doesn't appear to be a valid .etc file !"},
    };
    for (const Case& c : cases)
    {
        LogCapture::Clear();
        WriteTexture(c.file, c.bytes);
        GFXTexture* texture = NewTexture();
        String path(TexturePath(c.file).c_str());
        // The file name decides which reader is called, so a case's extension has to suit its
        // contents.
        bool etc = std::string(c.file).find(".etc") != std::string::npos;
        EXPECT_EQ(etc ? texture->LoadETC(path) : texture->LoadPVR(path), c.loads) << c.name;
        EXPECT_EQ(texture->GetFormat(), c.format) << c.name;
        EXPECT_EQ(texture->GetMipLevelCount(), c.levels) << c.name;
        // An empty expectation checks nothing here; a case that logs an unexpected warning still
        // passes.
        if (c.warning[0])
        {
            EXPECT_TRUE(LogCapture::Contains('W', c.warning)) << c.name;
        }
        texture->Release();
    }
}

// A PVRTC chain from width x height down to 1 x 1, each level of its own
// pseudo-random bytes, so that a level read from another offset decodes to
// other pixels; levelBytes gets each level's size.
Bytes PVRTCChain(uint32_t width, uint32_t height, bool twoBits, std::vector<size_t>& levelBytes)
{
    Bytes chain;
    uint32_t seed = 12345;
    for (;;)
    {
        // Sizes are appended, so the caller passes an empty vector and gets one entry per level,
        // in the order in which the levels lie in the chain.
        levelBytes.push_back(static_cast<size_t>(ImageUtils::GetPVRTCLevelSize(width, height, twoBits)));
        for (size_t i = 0; i < levelBytes.back(); ++i)
        {
            // A fixed seed gives the same bytes in each run. The byte is taken from bits 16 to 23
            // because the lowest bits of such a generator repeat after a few steps.
            seed = seed * 1103515245u + 12345u;
            chain.push_back(static_cast<uint8_t>(seed >> 16));
        }
        // Tested after the level has been written and before the halving, so the 1 x 1 level is
        // included. Each side halves on its own and stays at 1: 32 x 8 leads through 4 x 1 and 2 x
        // 1 to 1 x 1.
        if (width == 1 && height == 1)
            return chain;
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
    }
}

// The RGBA pixels of one level of a device texture, read through a
// framebuffer over that level; empty when the driver cannot attach it.
Bytes ReadTextureLevel(const GFXTexture* texture, uint32_t level, uint32_t width, uint32_t height)
{
    // The current framebuffer is remembered and bound again at the end, so that reading back does
    // not disturb what the device has bound.
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture->GetDeviceHandle(),
                           static_cast<GLint>(level));
    Bytes pixels;
    // Plain OpenGL ES 2.0 accepts only level 0 here, so attaching a smaller level may raise an
    // error; the status is then not asked for. An error still pending from earlier calls would
    // also be picked up and give an empty result.
    if (glGetError() == GL_NO_ERROR && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
    {
        // Filled with a pattern first, so a read that writes nothing does not pass for black
        // pixels.
        pixels.assign(static_cast<size_t>(width) * height * 4, 0xAB);
        glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA, GL_UNSIGNED_BYTE,
                     pixels.data());
    }
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    glDeleteFramebuffers(1, &fbo);
    return pixels;
}

// A decoded chain went up with levels resampled from level 0 instead of the
// file's own; each level, past the small non-square ones, shows its own bytes.
TEST_F(GFXTextureFilesTest, DecodedPVRTCLevelsWereResampledFromTheFirstInsteadOfRead)
{
    for (bool twoBits : {false, true})
    {
        SCOPED_TRACE(twoBits ? "2 bpp" : "4 bpp");
        std::vector<size_t> levelBytes;
        const Bytes chain = PVRTCChain(32, 8, twoBits, levelBytes);
        ASSERT_EQ(levelBytes.size(), 6u) << "32 x 8, 16 x 4, 8 x 2, 4 x 1, 2 x 1, 1 x 1";
        WriteTexture("chain.pvr", [&] {
            // The version 3 format number is 1 for 2 bpp with alpha and 3 for 4 bpp with alpha,
            // and must agree with the bit depth the chain was built for.
            Bytes file = PVR3Header(twoBits ? 1 : 3, 32, 8, 6, 0);
            file.insert(file.end(), chain.begin(), chain.end());
            return file;
        }());
        GFXTexture* texture = NewTexture();
        ASSERT_TRUE(texture->LoadPVR(String(TexturePath("chain.pvr").c_str())));
        ASSERT_EQ(texture->GetMipLevelCount(), 6u);
        size_t offset = 0;
        for (uint32_t level = 0, w = 32, h = 8; level < 6; ++level, w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1)
        {
            // Cuts out exactly one level and decodes it by itself for comparison. A loader that
            // took a level from the wrong offset, or scaled it down from a larger one, would show
            // other pixels.
            const Bytes alone(chain.begin() + offset, chain.begin() + offset + levelBytes[level]);
            offset += levelBytes[level];
            Bytes expected(static_cast<size_t>(w) * h * 4);
            ASSERT_TRUE(ImageUtils::DecompressPVRTC(alone.data(), twoBits, w, h, expected.data()));
            const Bytes read = ReadTextureLevel(texture, level, w, h);
            if (read.empty())
            {
                // GTEST_SKIP returns from the test, so the texture has to be released before it.
                texture->Release();
                GTEST_SKIP() << "the driver attaches no level but the first to a framebuffer";
            }
            EXPECT_EQ(read, expected) << "level " << level << ", " << w << " x " << h;
        }
        texture->Release();
    }
}

// The RGB PVRTC formats were created as RGBA textures with the decoded
// alpha, so an opaque texture came out see-through wherever it was 0.
TEST_F(GFXTextureFilesTest, OpaquePVRTCKeptItsDecodedAlpha)
{
    // 8 x 8 at 4 bpp: 2 x 2 blocks whose colour A is translucent red with
    // alpha 0, and modulation 0, so every pixel decodes to (255, 0, 0, 0).
    Bytes blocks;
    // Each block is 4 bytes of modulation followed by two 16-bit colours stored low byte first,
    // here 0x0F00 twice. Four blocks make the 32 bytes that the cases reserve.
    for (int i = 0; i < 4; ++i)
        blocks.insert(blocks.end(), {0, 0, 0, 0, 0x00, 0x0F, 0x00, 0x0F});
    // The three files carry the same blocks and differ in their headers. The two opaque formats
    // must turn the decoded alpha of 0 into 255, while the RGBA one must keep it.
    struct Case
    {
        const char* name;
        Bytes file;
        uint8_t format;
        Bytes pixel;
    } cases[] = {
        {"version 3, 4 bpp RGB", PVR3File(2, 8, 8, 1, 0, 32), GFXTexture::kFormatRGB, Bytes{255, 0, 0, 255}},
        {"legacy without an alpha mask", PVRLegacyFile(0x19, 8, 8, 0, 32), GFXTexture::kFormatRGB,
         Bytes{255, 0, 0, 255}},
        {"version 3, 4 bpp RGBA", PVR3File(3, 8, 8, 1, 0, 32), GFXTexture::kFormatRGBA, Bytes{255, 0, 0, 0}},
    };
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Writes the blocks over the 32 zero bytes at the end of the file, which works for both
        // header kinds whatever their length.
        std::copy(blocks.begin(), blocks.end(), c.file.end() - 32);
        WriteTexture("o.pvr", c.file);
        GFXTexture* texture = NewTexture();
        ASSERT_TRUE(texture->LoadPVR(String(TexturePath("o.pvr").c_str())));
        EXPECT_EQ(texture->GetFormat(), c.format);
        // Read back where the driver can attach the texture to a framebuffer.
        const Bytes read = ReadTextureLevel(texture, 0, 1, 1);
        if (!read.empty())
        {
            EXPECT_EQ(read, c.pixel);
        }
        texture->Release();
    }
}

// A stored chain that stops short of 1 x 1 went up as it was under a
// mipmap filter, which OpenGL ES samples as an incomplete (black) texture.
// Pixels are completed down to 1 x 1; compressed data goes up as one level.
TEST_F(GFXTextureFilesTest, AShortStoredChainMadeAnIncompleteTexture)
{
    // 64 x 64 A8R8G8B8, 3 levels, every pixel stored B, G, R, A.
    Bytes argb = DDSHeader("DDS ", 64, 64, 3, 0x41, "", 32);
    for (uint32_t i = 0; i < 64 * 64 + 32 * 32 + 16 * 16; ++i)
        argb.insert(argb.end(), {0x10, 0x20, 0x30, 0xFF});
    // 16 x 16 PVRTC 4 bpp RGBA, 3 levels, all blocks one opaque red.
    Bytes pvr = PVR3Header(3, 16, 16, 3, 0);
    // At 4 bpp a block covers 4 x 4 pixels, so 16 x 16 takes 16 blocks and 8 x 8 takes 4. The 4 x
    // 4 level would fit in one but still takes the minimum of 2 x 2 blocks.
    for (uint32_t block = 0; block < 16 + 4 + 4; ++block)
    {
        // The second half holds the colour 0xFC00 twice, low byte first: top bit set for opaque,
        // then five bits of red at their maximum.
        const uint8_t red[8] = {0, 0, 0, 0, 0x00, 0xFC, 0x00, 0xFC};
        pvr.insert(pvr.end(), red, red + 8);
    }
    // 64 x 64 16-bit pixels, 3 levels, the smallest (16 x 16) a checker of
    // two colours (file bytes), the others all the first: the chain was cut
    // to one level, and field by field its 1 x 1 level is half of each.
    auto packed = [](uint32_t flags, uint32_t alphaMask, Bytes first, Bytes second) {
        Bytes file = DDSHeader("DDS ", 64, 64, 3, flags, "", 16, alphaMask);
        for (uint32_t i = 0; i < 64 * 64 + 32 * 32; ++i)
            file.insert(file.end(), first.begin(), first.end());
        // Half the pixels are of each colour, so a channel that is full in one and zero in the
        // other averages to half: 15.5 of 31 rounds to 16 and widens to 16 x 255 / 31, about 132;
        // 7.5 of 15 rounds to 8 and widens to 136.
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x)
                file.insert(file.end(), (x + y) % 2 ? second.begin() : first.begin(),
                            (x + y) % 2 ? second.end() : first.end());
        return file;
    };
    struct Case
    {
        const char* name;
        const char* file;
        Bytes bytes;
        uint8_t levels;
        Bytes last; // the 1 x 1 level, when the chain reaches it
        int tolerance; // for 16-bit channels widened by the driver
    } cases[] = {
        {"DDS A8R8G8B8 of 3 levels in 7", "a.dds", argb, 7, Bytes{0x30, 0x20, 0x10, 0xFF}, 0},
        {"PVRTC of 3 levels in 5", "p.pvr", pvr, 5, Bytes{255, 0, 0, 255}, 0},
        {"DDS DXT1 of 5 levels in 7", "d.dds", DDSFile(64, 64, 5, "DXT1", 2048 + 512 + 128 + 32 + 8), 1, Bytes(), 0},
        // Red 0xF800 and blue 0x001F: 16 of 31 in red and blue, no green.
        {"DDS R5G6B5 of 3 levels in 7", "r.dds", packed(0x40, 0, {0x00, 0xF8}, {0x1F, 0x00}), 7,
         Bytes{132, 0, 132, 255}, 3},
        // Opaque red and opaque green as A4R4G4B4: 8 of 15 in red and green.
        {"DDS A4R4G4B4 of 3 levels in 7", "f.dds", packed(0x41, 0xF000, {0x00, 0xFF}, {0xF0, 0xF0}), 7,
         Bytes{136, 136, 0, 255}, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WriteTexture(c.file, c.bytes);
        GFXTexture* texture = NewTexture();
        const String path(TexturePath(c.file).c_str());
        ASSERT_TRUE(std::string(c.file).find(".pvr") != std::string::npos ? texture->LoadPVR(path)
                                                                            : texture->LoadDDS(path));
        // Full chains have 7 levels from 64 and 5 from 16. The pixel formats must reach them
        // although their files stop at the third level.
        EXPECT_EQ(texture->GetMipLevelCount(), c.levels);
        if (!c.last.empty())
        {
            const Bytes read = ReadTextureLevel(texture, c.levels - 1u, 1, 1);
            // When the driver cannot attach the last level, the vector is empty and no channel is
            // compared; the level count above is then the sole check.
            for (size_t i = 0; i < read.size(); ++i)
                EXPECT_NEAR(read[i], c.last[i], c.tolerance) << "channel " << i;
        }
        texture->Release();
    }
}

// The header query gave a legacy file's stored count (levels below the
// base one) while the loader added the base level.
TEST_F(GFXTextureFilesTest, LegacyPVRLevelCountsDifferedBetweenTheHeaderQueryAndTheLoad)
{
    std::vector<size_t> levelBytes;
    const Bytes chain = PVRTCChain(32, 8, false, levelBytes);
    Bytes version3 = PVR3Header(3, 32, 8, 6, 0);
    version3.insert(version3.end(), chain.begin(), chain.end());
    // Stores 5 where the version 3 file stores 6 for the same chain. The builder is given no data
    // bytes because the chain is appended by hand, so the data size at 20 has to be filled in
    // afterwards.
    Bytes legacy = PVRLegacyFile(0x19, 32, 8, 5, 0);
    legacy.insert(legacy.end(), chain.begin(), chain.end());
    PutLE32(legacy, 20, static_cast<uint32_t>(chain.size()));
    // A non-zero alpha mask is what makes the old format count as RGBA; without it the file would
    // not match the format expected of both.
    PutLE32(legacy, 40, 0xFF);
    for (const auto& file : {std::make_pair("v3.pvr", version3), std::make_pair("legacy.pvr", legacy)})
    {
        SCOPED_TRACE(file.first);
        // Only the level count has a starting value. The others are read after the assertion that
        // the header was parsed.
        uint32_t width, height, bytesPerPixel, format, levels = 0;
        ASSERT_TRUE(ImageUtils::ParsePVRHeader(file.second.data(), static_cast<uint32_t>(file.second.size()), width,
                                               height, bytesPerPixel, format, levels));
        EXPECT_EQ(format, static_cast<uint32_t>(GFXTexture::kFormatPVRTC4RGBA));
        EXPECT_EQ(levels, 6u);
        WriteTexture(file.first, file.second);
        GFXTexture* texture = NewTexture();
        ASSERT_TRUE(texture->LoadPVR(String(TexturePath(file.first).c_str())));
        // The header query and the loader must agree on the number, whichever way the file counts
        // its levels.
        EXPECT_EQ(texture->GetMipLevelCount(), levels);
        texture->Release();
    }
}

Bytes KTXFile(uint32_t internalFormat, uint32_t side, uint32_t levels, uint32_t keyValueBytes,
              const std::vector<uint32_t>& levelBytes)
{
    Bytes file(64, 0);
    const uint8_t identifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
    std::memcpy(&file[0], identifier, 12);
    // The byte order mark, written low byte first like the other fields. The sides, level count
    // and key-value size follow at fixed offsets in the 64-byte header, and fields not set here
    // stay zero.
    PutLE32(file, 12, 0x04030201);
    PutLE32(file, 28, internalFormat);
    PutLE32(file, 36, side);
    PutLE32(file, 40, side);
    PutLE32(file, 56, levels);
    PutLE32(file, 60, keyValueBytes);
    file.resize(file.size() + keyValueBytes, 0x5A);
    // Each level is its own byte count in 4 bytes followed by that many bytes of data. No padding
    // is added.
    for (uint32_t count : levelBytes)
    {
        size_t at = file.size();
        file.resize(at + 4 + count, 0x33);
        PutLE32(file, at, count);
    }
    return file;
}

TEST_F(GFXTextureFilesTest, ATCLevelsAreCountedBlocksAfterTheKeyValueData)
{
    SetCaps(2048, false, false, true);
    // At 32 x 32 the RGB format takes 8 x 8 blocks of 8 bytes, 512 in all, and the RGBA format
    // twice that. In the whole chain, 4 x 4, 2 x 2 and 1 x 1 take one block of 8 bytes each.
    struct Case
    {
        const char* name;
        Bytes bytes;
        bool loads;
        uint8_t format, levels;
    } cases[] = {
        // Chains short of 1 x 1 go up as their first level (compressed data
        // cannot be extended); the full chain is checked on its own below.
        {"3 levels after 16 bytes of key-value data", KTXFile(0x8C92, 32, 3, 16, {512, 128, 32}), true,
         GFXTexture::kFormatATCRGB, 1},
        {"a level count past the data keeps the levels there", KTXFile(0x8C93, 32, 200, 0, {1024, 256}), true,
         GFXTexture::kFormatATCRGBA, 1},
        {"a byte count past the file", KTXFile(0x8C92, 32, 1, 0, {0}), false, 0, 0},
        {"a byte count past the reserved block", KTXFile(0x8C92, 4, 1, 0, {4 * 4 * 3 * 2 + 1}), false, 0, 0},
        {"key-value data past the end", KTXFile(0x8C92, 32, 1, 0, {512}), false, 0, 0},
        {"not ATC", KTXFile(0x8D64, 32, 1, 0, {512}), false, 0, 0},
        {"a whole chain", KTXFile(0x8C92, 4, 3, 0, {8, 8, 8}), true, GFXTexture::kFormatATCRGB, 3},
    };
    // These two values are patched in because the builder would otherwise try to append that many
    // bytes. Offset 64 is the first level's byte count, as this file has no key-value data; offset
    // 60 is the key-value size. The indices depend on the order of the table.
    PutLE32(cases[2].bytes, 64, 0xFFFFFFF0);
    PutLE32(cases[4].bytes, 60, 0x7FFFFFFF);
    for (const Case& c : cases)
    {
        WriteTexture("t.atc", c.bytes);
        GFXTexture* texture = NewTexture();
        EXPECT_EQ(texture->LoadATC(String(TexturePath("t.atc").c_str())), c.loads) << c.name;
        EXPECT_EQ(texture->GetFormat(), c.format) << c.name;
        EXPECT_EQ(texture->GetMipLevelCount(), c.levels) << c.name;
        texture->Release();
    }
    // The loop does not clear the log, so this searches the messages of all cases together.
    EXPECT_TRUE(LogCapture::Contains('W', "doesn't appear to be compressed using ATC !"));
}

TEST_F(GFXTextureFilesTest, ETCWithoutTheCapabilityFailsWithoutAMessageAndPVRTCIsDecodedAnyway)
{
    SetCaps(2048, false, false, false);
    WriteTexture("x.pvr", PVR3File(3, 16, 16, 1, 0, 128));
    // Format 2 is not the 6 that marks ETC1 in the container test, so the empty log shows that the
    // reader gives up over the missing capability before it judges the contents.
    WriteTexture("x.etc", PVR3File(2, 16, 16, 1, 0, 128));
    GFXTexture* texture = NewTexture();
    EXPECT_FALSE(texture->LoadETC(String(TexturePath("x.etc").c_str())));
    // Checked before the .pvr is loaded, so that the silence is that of the ETC reader alone.
    EXPECT_TRUE(LogCapture::Warnings().empty());
    ASSERT_TRUE(texture->LoadPVR(String(TexturePath("x.pvr").c_str()))) << "the GL here samples no PVRTC";
    EXPECT_EQ(texture->GetFormat(), GFXTexture::kFormatRGBA);
    texture->Release();
}

// ATC data was skipped without a word although nothing here can decode it.
TEST_F(GFXTextureFilesTest, AnATCFileWithoutTheCapabilityIsNamedAndTheSearchGoesOn)
{
    SetCaps(2048, false, false, false);
    // A hundred zero bytes are no valid ATC file. The warning expected below still calls it ATC,
    // so it has to rest on the extension and the missing capability, not on the contents.
    WriteTexture("Rock.atc", Bytes(100, 0));
    WriteTexture("Rock.tga", TGAFile(16, 16));
    GFXTexture* texture = Fetch("Rock");
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetFormat(), GFXTexture::kFormatRGB);
    std::vector<std::string> warnings = LogCapture::Warnings();
    // Exactly one warning: the .atc is named once, and the .tga, which comes last in the search,
    // loads without adding another.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0],
              "The file \"" + TexturePath("Rock.atc") + "\" is compressed using ATC, which this device cannot read !");
    texture->Release();
}

} // namespace
