#include "EngineCore/LowLevel/Video/VIDDevice.h"
#include "EngineCore/LowLevel/Video/VIDDeviceThread.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "GLESFixture.h"
#include "Platform/Linux/Host/VIDPlatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;
using Orrery::Platform::VIDPlatformCamera;

namespace {

// The camera frames of these tests are 8 x 4 unless a test installs another.
const uint16_t kFrameWidth = 8, kFrameHeight = 4;

// A BGRA frame whose pixel (x, y) is blue x, green y, red 200 + seed, alpha 255.
std::vector<uint8_t> Pattern(uint16_t width, uint16_t height, uint8_t seed = 0)
{
    std::vector<uint8_t> frame;
    for (uint16_t y = 0; y < height; ++y)
        for (uint16_t x = 0; x < width; ++x)
            frame.insert(frame.end(), {uint8_t(x), uint8_t(y), uint8_t(200 + seed), 255});
    return frame;
}

class VIDDeviceTest : public GLESFixture::DeviceTest
{
protected:
    void SetUp() override
    {
        VIDPlatformCamera::Install({"Back Camera", "Front Camera"}, kFrameWidth, kFrameHeight);
        VIDDevice::SetFrameClock(&Clock, &m_now);
        GLESFixture::DeviceTest::SetUp();
        if (!IsSetUp())
            return;
        m_video = m_kernel->GetVIDDevice();
        ASSERT_NE(m_video, nullptr);
    }
    void TearDown() override
    {
        for (GFXPixelMap* map : m_maps)
            map->Release();
        GLESFixture::DeviceTest::TearDown();
        VIDDevice::SetFrameClock(nullptr, nullptr);
        VIDPlatformCamera::Uninstall();
    }
    static double Clock(void* now) { return *static_cast<double*>(now); }

    // A map of the size whose pixels are all 0x11223344 (stored packing).
    GFXPixelMap* NewMap(uint32_t width, uint32_t height)
    {
        auto* map = static_cast<GFXPixelMap*>(m_factory->CreateResource(
            kResourceTypePixelMap, String(("Map" + std::to_string(m_maps.size())).c_str()), true));
        m_maps.push_back(map);
        EXPECT_TRUE(map->SetSize(width, height));
        EXPECT_TRUE(map->Lock());
        std::vector<uint32_t> pixels(size_t(width) * height, 0x11223344);
        map->SetPixels(reinterpret_cast<const uint8_t*>(pixels.data()));
        map->Unlock(true);
        return map;
    }
    // Pixel (x, y) of the map as bytes R, G, B, A.
    static std::vector<uint8_t> At(const GFXPixelMap* map, uint32_t x, uint32_t y)
    {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&map->GetPixels()[y * map->GetWidth() + x]);
        return {p[0], p[1], p[2], p[3]};
    }

    VIDDevice* m_video = nullptr;
    double m_now = 64.0;
    std::vector<GFXPixelMap*> m_maps;
};

TEST_F(VIDDeviceTest, SettingsDefaultsClampsAndReset)
{
    EXPECT_EQ(m_video->GetCaptureDeviceCount(), 2u);
    EXPECT_STREQ(m_video->GetCaptureDeviceNameAt(1), "Front Camera");
    EXPECT_EQ(m_video->GetCaptureDeviceNameAt(2), nullptr);
    EXPECT_EQ(m_video->GetCaptureRate(), 15);
    EXPECT_EQ(m_video->GetCaptureWidth(), 320);
    EXPECT_EQ(m_video->GetCaptureHeight(), 240);
    m_video->SetCaptureRate(0);
    EXPECT_EQ(m_video->GetCaptureRate(), 1) << "one update a second";

    // The start takes the settings; the device cannot change while capturing.
    m_video->SetActiveCaptureDevice(1);
    m_video->SetCaptureRate(30);
    m_video->SetCaptureWidth(640);
    m_video->SetCaptureHeight(480);
    ASSERT_TRUE(m_video->StartCapture());
    const VIDPlatformCamera::StartRequest start = VIDPlatformCamera::GetLastStart();
    EXPECT_EQ(std::vector<int>({start.device, start.width, start.height, start.rate}),
              std::vector<int>({1, 640, 480, 30}));
    m_video->SetActiveCaptureDevice(0);
    EXPECT_EQ(m_video->GetActiveCaptureDevice(), 1);
    // The size is the frames', not the one asked for.
    uint16_t width = 0, height = 0;
    EXPECT_TRUE(m_video->GetCaptureSize(width, height));
    EXPECT_EQ(std::vector<int>({width, height}), std::vector<int>({kFrameWidth, kFrameHeight}));

    m_video->StopCapture();
    EXPECT_FALSE(VIDPlatformCamera::IsCapturing());
    EXPECT_FALSE(m_video->GetCaptureSize(width, height));
    EXPECT_EQ(width + height, 0);
    m_video->SetActiveCaptureDevice(5);
    EXPECT_FALSE(m_video->StartCapture()) << "no fifth device";
    m_video->Reset();
    EXPECT_EQ(std::vector<int>({m_video->GetActiveCaptureDevice(), m_video->GetCaptureRate(),
                                m_video->GetCaptureWidth(), m_video->GetCaptureHeight()}),
              std::vector<int>({0, 15, 320, 240}));
}

TEST_F(VIDDeviceTest, AMachineWithoutCameraListsNothingAndNeverCaptures)
{
    VIDPlatformCamera::Uninstall();
    VIDDevice device;
    EXPECT_EQ(device.GetCaptureDeviceCount(), 0u);
    EXPECT_FALSE(device.StartCapture());
    EXPECT_FALSE(device.AddTextureUser());
    EXPECT_EQ(device.GetTextureUserCount(), 0u);
    EXPECT_FALSE(device.StartCaptureToPixelMap(NewMap(8, 8)));
    EXPECT_EQ(device.GetTargetPixelMap(), nullptr);
    EXPECT_EQ(device.GetCaptureTexture(), nullptr);
    EXPECT_TRUE(device.Update());
}

// Frames reach the target once 1 / rate seconds have passed, turned to the
// map's R, G, B, A order and mirrored unless the flip is off.
TEST_F(VIDDeviceTest, FramesReachThePixelMapAtTheRate)
{
    GFXPixelMap* map = NewMap(8, 8);
    m_video->SetCaptureRate(8);
    ASSERT_TRUE(m_video->StartCaptureToPixelMap(map));
    EXPECT_EQ(map->GetReferenceCount(), 2u);
    ASSERT_TRUE(VIDPlatformCamera::DeliverFrame(Pattern(kFrameWidth, kFrameHeight).data()));
    m_now += 0.0625;
    m_video->Update();
    EXPECT_EQ(At(map, 0, 0), (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11})) << "too early";
    m_now += 0.0625;
    m_video->Update();
    EXPECT_TRUE(m_video->GetCaptureHorizontalFlip());
    EXPECT_EQ(At(map, 0, 0), (std::vector<uint8_t>{200, 0, 7, 255})) << "mirrored: the frame's last column";
    EXPECT_EQ(At(map, 7, 3), (std::vector<uint8_t>{200, 3, 0, 255}));
    EXPECT_EQ(At(map, 0, 4), (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11})) << "below the frame";
    EXPECT_FALSE(map->IsLocked());

    m_video->SetCaptureHorizontalFlip(false);
    ASSERT_TRUE(VIDPlatformCamera::DeliverFrame(Pattern(kFrameWidth, kFrameHeight, 1).data()));
    m_now += 0.125;
    m_video->Update();
    EXPECT_EQ(At(map, 0, 0), (std::vector<uint8_t>{201, 0, 0, 255}));
    EXPECT_EQ(At(map, 5, 2), (std::vector<uint8_t>{201, 2, 5, 255}));

    m_video->StopCaptureToPixelMap();
    EXPECT_EQ(map->GetReferenceCount(), 1u);
    EXPECT_FALSE(m_video->IsCaptureRunning()) << "no texture user keeps it";
}

TEST_F(VIDDeviceTest, APixelMapSmallerThanTheFrameIsNotWritten)
{
    VIDPlatformCamera::Uninstall();
    VIDPlatformCamera::Install({"Wide"}, 16, 4);
    GFXPixelMap* map = NewMap(8, 8);
    ASSERT_TRUE(m_video->StartCaptureToPixelMap(map));
    ASSERT_TRUE(VIDPlatformCamera::DeliverFrame(Pattern(16, 4).data()));
    m_now += 1.0;
    m_video->Update();
    EXPECT_EQ(At(map, 0, 0), (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11}));

    // A larger map takes the frame; a new target replaces the old one.
    GFXPixelMap* large = NewMap(16, 16);
    ASSERT_TRUE(m_video->StartCaptureToPixelMap(large));
    EXPECT_EQ(map->GetReferenceCount(), 1u);
    m_now += 1.0;
    m_video->Update();
    EXPECT_EQ(At(large, 15, 3), (std::vector<uint8_t>{200, 3, 0, 255}));
}

// The capture runs while a texture user or a pixel-map target remains.
TEST_F(VIDDeviceTest, TextureUsersAndTheTargetKeepTheCaptureRunning)
{
    GFXPixelMap* map = NewMap(8, 8);
    ASSERT_TRUE(m_video->AddTextureUser());
    ASSERT_TRUE(m_video->StartCaptureToPixelMap(map));
    m_video->RemoveTextureUser();
    EXPECT_TRUE(m_video->IsCaptureRunning()) << "the pixel map still takes frames";
    EXPECT_EQ(m_video->GetCaptureTexture(), nullptr) << "no user, no texture";

    ASSERT_TRUE(m_video->AddTextureUser());
    m_video->StopCaptureToPixelMap();
    EXPECT_TRUE(m_video->IsCaptureRunning()) << "the texture user still shows frames";
    m_video->RemoveTextureUser();
    EXPECT_FALSE(m_video->IsCaptureRunning());
    EXPECT_FALSE(VIDPlatformCamera::IsCapturing());
    m_video->RemoveTextureUser();
    EXPECT_EQ(m_video->GetTextureUserCount(), 0u);

    // The game's reset ends a pixel-map capture and drops the target.
    ASSERT_TRUE(m_video->StartCaptureToPixelMap(map));
    m_video->Reset();
    EXPECT_FALSE(m_video->IsCaptureRunning());
    EXPECT_EQ(map->GetReferenceCount(), 1u);
}

// The texture's sides are the smallest powers of two above the frame's; the
// latest frame sits at its bottom left, in R, G, B, A.
TEST_F(VIDDeviceTest, TheCaptureTextureHoldsTheFrame)
{
    const struct
    {
        uint16_t frameWidth, frameHeight;
        uint32_t textureWidth, textureHeight;
    } cases[] = {{320, 240, 512, 256}, {256, 256, 512, 512}, {8, 4, 16, 8}};
    for (const auto& c : cases)
    {
        VIDPlatformCamera::Uninstall();
        VIDPlatformCamera::Install({"Camera"}, c.frameWidth, c.frameHeight);
        VIDDevice device;
        device.SetCaptureHorizontalFlip(false);
        EXPECT_EQ(device.GetCaptureTexture(), nullptr) << "not capturing";
        ASSERT_TRUE(device.AddTextureUser());
        ASSERT_TRUE(VIDPlatformCamera::DeliverFrame(Pattern(c.frameWidth, c.frameHeight).data()));
        GFXTexture* texture = device.GetCaptureTexture();
        ASSERT_NE(texture, nullptr) << c.frameWidth;
        EXPECT_EQ(texture->GetWidth(), c.textureWidth) << c.frameWidth;
        EXPECT_EQ(texture->GetHeight(), c.textureHeight) << c.frameWidth;
        EXPECT_EQ(device.GetCaptureTexture(), texture) << "kept while it fits";
        GFXTexture* depth = Memory::New<GFXTexture>(kMemCategoryTextures);
        const std::vector<uint8_t> pixels = ReadTexturePixels(texture, depth);
        depth->Release();
        ASSERT_EQ(pixels.size(), size_t(c.textureWidth) * c.textureHeight * 4);
        auto at = [&](uint32_t x, uint32_t y) {
            const uint8_t* p = &pixels[(size_t(y) * c.textureWidth + x) * 4];
            return std::vector<uint8_t>{p[0], p[1], p[2], p[3]};
        };
        const uint32_t x = c.frameWidth - 1, y = c.frameHeight - 1;
        EXPECT_EQ(at(x, y), (std::vector<uint8_t>{200, uint8_t(y), uint8_t(x), 255})) << c.frameWidth;
        EXPECT_EQ(at(c.frameWidth, 0), (std::vector<uint8_t>{0, 0, 0, 255})) << "opaque black beside the frame";
        device.RemoveTextureUser();
        EXPECT_FALSE(device.IsCaptureRunning());
    }
}

// The frame copy is bounded by the caller's capacity: a frame that does not
// fit is refused and nothing past the capacity is written, mirrored or not.
TEST(VIDDeviceThreadTest, CopyFrameNeverWritesPastTheCapacity)
{
    VIDDeviceThread thread;
    const std::vector<uint8_t> frame = Pattern(4, 2);
    const uint32_t size = 4 * 2 * 4;
    std::vector<uint8_t> buffer(size + 8, 0xAB);
    EXPECT_FALSE(thread.CopyFrame(buffer.data(), size, false)) << "no frame yet";
    ASSERT_TRUE(thread.StoreFrame(frame.data(), 4, 2));
    for (bool flip : {false, true})
    {
        EXPECT_FALSE(thread.CopyFrame(buffer.data(), size - 1, flip)) << flip;
        EXPECT_EQ(buffer, std::vector<uint8_t>(size + 8, 0xAB)) << "untouched when refused";
        ASSERT_TRUE(thread.CopyFrame(buffer.data(), size, flip)) << flip;
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + size, buffer.end()), std::vector<uint8_t>(8, 0xAB)) << flip;
        // Row 1's first pixel: the frame's own, or its last column when mirrored.
        EXPECT_EQ(buffer[16], flip ? 3 : 0) << flip;
        EXPECT_EQ(buffer[17], 1) << flip;
        std::fill(buffer.begin(), buffer.end(), 0xAB);
    }
    thread.ClearFrame();
    EXPECT_FALSE(thread.CopyFrame(buffer.data(), size, false)) << "cleared";
}

} // namespace
