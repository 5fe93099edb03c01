/*
 * Creates textures through the engine on an ES 2.0 device and checks what comes of it: format,
 * level count, counted bytes, live device textures and the pixels read back. Tests first force the
 * capabilities that decide whether data goes up as given, is converted or decoded, or is refused,
 * then create, update or destroy. The device's capabilities, the allocation failure switch and the
 * log are shared state, so a baseline or a cleared log has to come before the call under test.
 * Refused calls are checked for leaving nothing behind.
 */
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "GLESFixture.h"
#include "LogCapture.h"

#include <GLES2/gl2.h>

#include <gtest/gtest.h>

#include <vector>

using namespace Orrery::EngineCore;

namespace {

typedef std::vector<uint8_t> Bytes;

// Textures on a real ES 2.0 device; each test sets the capabilities it
// needs over those the driver reported.
class GFXTextureTest : public GLESFixture::DeviceTest
{
protected:
    void SetUp() override
    {
        GLESFixture::DeviceTest::SetUp();
        // The capabilities are read only after a successful base set-up, since m_device is used
        // here.
        if (IsSetUp())
            m_driverCaps = m_device->GetTextureCaps();
    }
    void TearDown() override
    {
        // Comes first, so that a test cut short by an ASSERT cannot leave allocations failing
        // during tear-down or in the next test.
        Memory::FailAllocationsAfter(-1);
        for (GFXTexture* texture : m_textures)
            texture->Release();
        GLESFixture::Test::TearDown();
    }

    // The fixture keeps the reference and releases it in TearDown, so a test must not release the
    // result itself. ReadLevel0 takes a further texture from here for every read.
    GFXTexture* NewTexture()
    {
        m_textures.push_back(Memory::New<GFXTexture>(kMemCategoryTextures));
        return m_textures.back();
    }
    // Starts from the driver's capabilities, not the device's current ones, so a call also undoes
    // other changes made earlier, such as a preferred format.
    void SetCaps(bool nonPowerOfTwo, bool dxt)
    {
        GFXDevice::TextureCaps caps = m_driverCaps;
        caps.nonPowerOfTwo = nonPowerOfTwo;
        caps.dxt = dxt;
        m_device->SetTextureCaps(caps);
    }
    uint32_t LiveTextures() const { return m_device->GetInternalDatas().liveTextures.GetCount(); }

    // Level 0 as RGBA, read through a texture framebuffer over it.
    Bytes ReadLevel0(GFXTexture* texture) { return ReadTexturePixels(texture, NewTexture()); }

    GFXDevice::TextureCaps m_driverCaps;
    std::vector<GFXTexture*> m_textures;
};

TEST_F(GFXTextureTest, SizesAgainstTheNonPowerOfTwoSupport)
{
    SetCaps(false, m_driverCaps.dxt);
    GFXTexture* texture = NewTexture();
    // Cleared so that the warning matched below can only come from the next call.
    LogCapture::Clear();
    EXPECT_FALSE(texture->CreateRGBA(0, 0, 1, 0, 0, 0, nullptr, 0, 1)) << "0 x 0 is no power of two";
    EXPECT_TRUE(LogCapture::Logged('W', "Graphic device does not support non power of two textures"));
    EXPECT_EQ(texture->GetFormat(), GFXTexture::kFormatNone);

    SetCaps(true, m_driverCaps.dxt);
    Bytes pixels(300 * 300 * 4 * 2, 0x40);
    // A level count of 0 asks for the full chain, but 300 is no power of two, so one level is
    // expected.
    ASSERT_TRUE(texture->Create(GFXTexture::kFormatRGBA, 0, 0, 300, 300, 1, pixels.data(), 0, 0));
    EXPECT_EQ(texture->GetMipLevelCount(), 1u) << "the full chain asked, one level given";
    ASSERT_TRUE(texture->Create(GFXTexture::kFormatRGBA, 0, 0, 16, 8, 1, pixels.data(), 0, 0));
    // 16 x 8, 8 x 4, 4 x 2, 2 x 1 and 1 x 1 make five levels.
    EXPECT_EQ(texture->GetMipLevelCount(), 5u);
    EXPECT_FALSE(texture->Create(GFXTexture::kFormatRGBA, 0, 0, 8, 8, 2, pixels.data(), 1, 0))
        << "volume textures are refused here";
    // The same object held a valid 16 x 8 texture before, so a refused creation also drops the
    // earlier contents.
    EXPECT_EQ(texture->GetFormat(), GFXTexture::kFormatNone);
}

TEST_F(GFXTextureTest, RGBWithThePreferredFormatGoesUpUnconvertedAndOtherFormatsAreConverted)
{
    SetCaps(true, false);
    // Rows are 6 bytes, not a multiple of 4. Under GL's default unpack alignment the second row
    // would start at byte 8, with 90 instead of 70, so the readback also proves that rows are
    // taken as tightly packed.
    const Bytes rgb = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    GFXTexture* texture = NewTexture();
    ASSERT_TRUE(texture->Create(GFXTexture::kFormatRGB, 0, 0, 2, 2, 1, rgb.data(), 1, 0));
    EXPECT_EQ(texture->GetFormat(), GFXTexture::kFormatRGB);
    EXPECT_EQ(ReadLevel0(texture), (Bytes{10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 100, 110, 120, 255}));

    // A device preferring RGBA for RGB data gets it converted.
    GFXDevice::TextureCaps caps = m_device->GetTextureCaps();
    // Changes the device's current capabilities rather than m_driverCaps, which keeps what SetCaps
    // set above.
    caps.preferredRGBFormat = GFXTexture::kFormatRGBA;
    m_device->SetTextureCaps(caps);
    ASSERT_TRUE(texture->Create(GFXTexture::kFormatRGB, 0, 0, 2, 2, 1, rgb.data(), 1, 0));
    EXPECT_EQ(texture->GetFormat(), GFXTexture::kFormatRGBA);
    EXPECT_EQ(ReadLevel0(texture), (Bytes{10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 100, 110, 120, 255}));
}

// Levels past 1 x 1 were resampled beyond the block of twice level 0.
TEST_F(GFXTextureTest, ALevelCountBeyondTheFullChainStopsAtOnePixel)
{
    SetCaps(true, false);
    const Bytes pixels(2 * 2 * 4, 0x60);
    GFXTexture* texture = NewTexture();
    // Twelve levels are asked of a 2 x 2 texture, whose chain is just 2 x 2 and 1 x 1. The input
    // holds level 0 alone.
    ASSERT_TRUE(texture->Create(GFXTexture::kFormatRGBA, 0, 0, 2, 2, 1, pixels.data(), 12, 0));
    EXPECT_EQ(texture->GetMipLevelCount(), 2u);
    EXPECT_EQ(ReadLevel0(texture), pixels);
}

TEST_F(GFXTextureTest, TexturesAreOnTheKernelsListWhileTheyLive)
{
    const auto& live = m_kernel->GetTextures();
    const uint32_t before = live.GetCount();
    // Made without NewTexture because the test releases both itself; TearDown would otherwise
    // release them a second time.
    GFXTexture* first = Memory::New<GFXTexture>(kMemCategoryTextures);
    GFXTexture* second = Memory::New<GFXTexture>(kMemCategoryTextures);
    ASSERT_EQ(live.GetCount(), before + 2);
    EXPECT_EQ(live[before], first);
    first->Release();
    ASSERT_EQ(live.GetCount(), before + 1);
    EXPECT_EQ(live[before], second) << "later entries move down";
    second->Release();
    EXPECT_EQ(live.GetCount(), before);
}

TEST_F(GFXTextureTest, DXT5WithoutDXTIsDecodedAndItsLevelsBuiltInSoftware)
{
    SetCaps(true, false);
    // 8 x 8: four blocks, each a flat colour with alpha 255.
    Bytes blocks(4 * 16, 0);
    // Red, green, blue and white as RGB565.
    const uint16_t colors[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    for (int i = 0; i < 4; ++i)
    {
        // Bytes 0 and 1 are the block's alpha end points, 8 to 11 its two colours, low byte first.
        // Each pair is equal and the index bits stay 0, so all 16 pixels of a block come out
        // alike.
        blocks[i * 16] = blocks[i * 16 + 1] = 255;
        blocks[i * 16 + 8] = blocks[i * 16 + 10] = static_cast<uint8_t>(colors[i]);
        blocks[i * 16 + 9] = blocks[i * 16 + 11] = static_cast<uint8_t>(colors[i] >> 8);
    }
    const uint32_t graphicBefore = Memory::GetGraphicMemoryBytes();
    GFXTexture* texture = NewTexture();
    ASSERT_TRUE(texture->Create(GFXTexture::kFormatDXT5, 0, 0, 8, 8, 1, blocks.data(), 0, 0));
    EXPECT_EQ(texture->GetFormat(), GFXTexture::kFormatRGBA);
    EXPECT_EQ(texture->GetMipLevelCount(), 4u);
    // RGBA levels of 8 x 8, 4 x 4, 2 x 2 and 1 x 1 pixels at 4 bytes each, 340 in total.
    EXPECT_EQ(Memory::GetGraphicMemoryBytes() - graphicBefore, 256u + 64 + 16 + 4);
    texture->Destroy();
    EXPECT_EQ(Memory::GetGraphicMemoryBytes(), graphicBefore);
    // Destroy leaves the object usable, so it can be created again.
    ASSERT_TRUE(texture->Create(GFXTexture::kFormatDXT5, 0, 0, 8, 8, 1, blocks.data(), 0, 0));
    Bytes decoded(8 * 8 * 4);
    ASSERT_TRUE(ImageUtils::DecodeDXT5(8, 8, blocks.data(), decoded.data(), 3));
    EXPECT_EQ(ReadLevel0(texture), decoded);
}

TEST_F(GFXTextureTest, CompressedDXT1CountsItsChainAndDestroyReturnsIt)
{
    // Forcing the capability on would not help here, as the compressed data really goes to the
    // driver.
    if (!m_driverCaps.dxt)
        GTEST_SKIP() << "the driver takes no S3TC textures";
    SetCaps(true, true);
    Bytes chain(ImageUtils::GetBlockLevelSize(256, 256, 4, 4, 8, 1) * 2, 0x33);
    const uint32_t graphicBefore = Memory::GetGraphicMemoryBytes();
    GFXTexture* texture = NewTexture();
    ASSERT_TRUE(texture->Create(GFXTexture::kFormatDXT1, 0, 0, 256, 256, 1, chain.data(), 9, 0));
    EXPECT_EQ(texture->GetFormat(), GFXTexture::kFormatDXT1);
    uint32_t expected = 0;
    for (uint32_t level = 24576, i = 0; i < 9; ++i, level /= 4)
        expected += level;
    EXPECT_EQ(texture->GetDataSize(), expected);
    EXPECT_EQ(Memory::GetGraphicMemoryBytes() - graphicBefore, expected);
    texture->Destroy();
    EXPECT_EQ(Memory::GetGraphicMemoryBytes(), graphicBefore);
}

// The compressed data, a quarter of the decoded size, reached the device as
// decoded pixels when the decode block could not be had.
TEST_F(GFXTextureTest, AFailedDecodeBlockFailsTheCreationAndTheDeviceGetsNothing)
{
    SetCaps(true, false);
    Bytes blocks(4 * 16, 0);
    GFXTexture* texture = NewTexture();
    const uint32_t live = LiveTextures();
    // Set only after the texture object exists and the count is taken, so the failure falls inside
    // Create.
    Memory::FailAllocationsAfter(0, 1);
    EXPECT_FALSE(texture->Create(GFXTexture::kFormatDXT5, 0, 0, 8, 8, 1, blocks.data(), 1, 0));
    Memory::FailAllocationsAfter(-1);
    EXPECT_EQ(LiveTextures(), live);
    EXPECT_EQ(texture->GetFormat(), GFXTexture::kFormatNone);
}

// Byte counts wrapped 32 bits: a 32768 x 32768 conversion to RGBA asked for 0 bytes.
TEST_F(GFXTextureTest, ByteCountsPast32BitsAreRefused)
{
    GFXDevice::TextureCaps caps = m_driverCaps;
    // Raised so that the size limit does not refuse 32768 first and the byte count is what
    // decides.
    caps.maxTextureSize = 0xFFFF;
    caps.dxt = false;
    caps.preferredRGBFormat = GFXTexture::kFormatRGBA;
    m_device->SetTextureCaps(caps);
    // Far smaller than the sizes claimed, so the refusal has to come before pixels are read.
    Bytes small(64, 0);
    GFXTexture* texture = NewTexture();
    const uint32_t live = LiveTextures();
    // The RGB source, 3 x 2^30 bytes, still fits 32 bits; at 4 bytes a pixel the result is 2^32,
    // which wraps to 0. The DXT5 case below reaches the same size once decoded.
    EXPECT_FALSE(texture->Create(GFXTexture::kFormatRGB, 0, 0, 32768, 32768, 1, small.data(), 1, 0));
    EXPECT_FALSE(texture->Create(GFXTexture::kFormatDXT5, 0, 0, 32768, 32768, 1, small.data(), 1, 0));
    EXPECT_EQ(LiveTextures(), live);
}

TEST_F(GFXTextureTest, UpdateDataReplacesOneLevelsRectangleOrWholeLevels)
{
    SetCaps(true, false);
    GFXTexture* white = NewTexture();
    ASSERT_TRUE(white->CreateRGBA(2, 2, 1, 0, 0, 0, nullptr, 0, 1));
    EXPECT_EQ(ReadLevel0(white), Bytes(16, 0xFF)) << "kind 0 without pixels is opaque white";

    const Bytes red = {255, 0, 0, 255};
    EXPECT_TRUE(white->UpdateData(red.data(), 1, 1, 1, 1, 1));
    Bytes expected(16, 0xFF);
    // Pixel (1, 1) starts at byte (1 * 2 + 1) * 4 = 12. Red and alpha stay 255, so only green and
    // blue change.
    expected[13] = expected[14] = 0;
    EXPECT_EQ(ReadLevel0(white), expected);
    EXPECT_FALSE(white->UpdateData(red.data(), 2, 0, 1, 1, 1)) << "a rectangle outside the texture";
    // A width of 0 stands for the full width, which fits only from column 0.
    EXPECT_FALSE(white->UpdateData(red.data(), 1, 0, 0, 1, 1)) << "the full width from column 1";

    Bytes chain((4 * 4 + 2 * 2 + 1) * 4, 0x80);
    GFXTexture* levels = NewTexture();
    ASSERT_TRUE(levels->Create(GFXTexture::kFormatRGBA, 0, 0, 4, 4, 1, chain.data(), 3, 0));
    EXPECT_FALSE(levels->UpdateData(red.data(), 1, 1, 1, 1, 2)) << "a rectangle of several levels";
    // All zeros replace every level whole, so the data must hold the complete chain of 21 pixels,
    // 84 bytes.
    EXPECT_TRUE(levels->UpdateData(chain.data(), 0, 0, 0, 0, 0));

    GFXTexture* depth = NewTexture();
    ASSERT_TRUE(depth->CreateDepth16(4, 4, 1, GFXTexture::kKindRenderbuffer, 0, 0, nullptr, 0, 1));
    EXPECT_FALSE(depth->UpdateData(red.data(), 0, 0, 1, 1, 1));
    if (m_driverCaps.dxt)
    {
        SetCaps(true, true);
        GFXTexture* dxt = NewTexture();
        ASSERT_TRUE(dxt->Create(GFXTexture::kFormatDXT1, 0, 0, 4, 4, 1, chain.data(), 1, 0));
        // Even a whole-level update is refused for compressed data.
        EXPECT_FALSE(dxt->UpdateData(chain.data(), 0, 0, 0, 0, 1));
    }
}

TEST_F(GFXTextureTest, ShortcutsChooseTheirFormatByKind)
{
    // One object goes through all the shortcuts, so each successful creation also has to replace
    // the storage of the one before.
    GFXTexture* texture = NewTexture();
    ASSERT_TRUE(texture->CreateRGBA(8, 8, 1, GFXTexture::kKindAttachment, 0, 0, nullptr, 0, 1));
    EXPECT_EQ(texture->GetFormat(), m_driverCaps.preferredRGBAFormat);
    EXPECT_EQ(texture->GetKind(), GFXTexture::kKindAttachment);
    ASSERT_TRUE(texture->CreateLuminance(8, 8, 1, 0, 0, 0, nullptr, 0, 1));
    EXPECT_EQ(texture->GetFormat(), GFXTexture::kFormatLuminance);
    EXPECT_EQ(texture->GetBytesPerPixel(), 1u);
    ASSERT_TRUE(texture->CreateDepth24(8, 8, 1, GFXTexture::kKindRenderbuffer, 0, 0, nullptr, 0, 1));
    EXPECT_EQ(texture->GetStorageKind(), GFXTexture::kKindRenderbuffer);
    EXPECT_FALSE(texture->CreateRGBA(8, 8, 1, GFXTexture::kKindRenderbuffer, 0, 0, nullptr, 0, 1))
        << "no colour renderbuffer";
    EXPECT_FALSE(texture->CreateAlpha(8, 8, 1, 4, 0, 0, nullptr, 0, 1));
}

TEST_F(GFXTextureTest, WithoutAnInitialisedDeviceNothingIsMade)
{
    m_device->SetInitialized(false);
    GFXTexture* texture = NewTexture();
    LogCapture::Clear();
    EXPECT_FALSE(texture->CreateRGBA(8, 8, 1, 0, 0, 0, nullptr, 0, 1));
    EXPECT_TRUE(LogCapture::Logged('W', "Graphic device not initialized"));
    // Restored before tear-down uses the device. The checks above are EXPECTs, so a failing one
    // still gets here.
    m_device->SetInitialized(true);
}

} // namespace
