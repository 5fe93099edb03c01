#include "EngineCore/LowLevel/Video/VIDDevice.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "GLESFixture.h"
#include "Platform/Linux/Host/Media/VIDPlatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;
using Orrery::Platform::VIDPlatformCamera;

namespace {

// The camera frames of these tests are 8 x 4 unless a test installs another;
// the engine gets them turned, 4 wide and 8 tall.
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

// Pixel (x, y), R, G, B, A, of the turned Pattern frame of a width x height
// camera, as the map shows it (mirrored when flip).
std::vector<uint8_t> Turned(uint32_t x, uint32_t y, uint16_t width, uint16_t height, bool flip, uint8_t seed = 0)
{
    const uint32_t column = flip ? height - 1 - x : x;
    return {uint8_t(200 + seed), uint8_t(height - 1 - column), uint8_t(width - 1 - y), 255};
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
    // The size is the turned frames', not the one asked for, and known from
    // the first frame on.
    uint16_t width = 9, height = 9;
    EXPECT_FALSE(m_video->GetCaptureSize(width, height));
    EXPECT_EQ(width + height, 0);
    std::vector<uint8_t> copy(kFrameWidth * kFrameHeight * 4);
    EXPECT_FALSE(m_video->CopyFrame(copy.data(), uint32_t(copy.size()))) << "no frame yet";
    ASSERT_TRUE(VIDPlatformCamera::DeliverFrame(Pattern(kFrameWidth, kFrameHeight).data()));
    EXPECT_TRUE(m_video->GetCaptureSize(width, height));
    EXPECT_EQ(std::vector<int>({width, height}), std::vector<int>({kFrameHeight, kFrameWidth}));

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
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            EXPECT_EQ(At(map, x, y), x < kFrameHeight ? Turned(x, y, kFrameWidth, kFrameHeight, true)
                                                      : std::vector<uint8_t>({0x44, 0x33, 0x22, 0x11}))
                << "mirrored, turned frame at the left, the map beside it: " << x << "," << y;
    EXPECT_FALSE(map->IsLocked());

    m_video->SetCaptureHorizontalFlip(false);
    ASSERT_TRUE(VIDPlatformCamera::DeliverFrame(Pattern(kFrameWidth, kFrameHeight, 1).data()));
    m_now += 0.125;
    m_video->Update();
    EXPECT_EQ(At(map, 0, 0), Turned(0, 0, kFrameWidth, kFrameHeight, false, 1));
    EXPECT_EQ(At(map, 0, 0), (std::vector<uint8_t>{201, 3, 7, 255})) << "the camera's last row and column";
    EXPECT_EQ(At(map, 3, 5), Turned(3, 5, kFrameWidth, kFrameHeight, false, 1));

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
    EXPECT_EQ(At(map, 0, 0), (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11})) << "the turned frame is 16 tall";

    // A larger map takes the frame; a new target replaces the old one.
    GFXPixelMap* large = NewMap(16, 16);
    ASSERT_TRUE(m_video->StartCaptureToPixelMap(large));
    EXPECT_EQ(map->GetReferenceCount(), 1u);
    m_now += 1.0;
    m_video->Update();
    EXPECT_EQ(At(large, 0, 15), Turned(0, 15, 16, 4, true));
    EXPECT_EQ(At(large, 3, 0), (std::vector<uint8_t>{200, 3, 15, 255}));
}

// The device's copy writes no more than the caller's capacity, mirrored or
// not; only whole rows are mirrored.
TEST_F(VIDDeviceTest, TheFrameCopyStaysInsideTheBuffer)
{
    ASSERT_TRUE(m_video->StartCapture());
    ASSERT_TRUE(VIDPlatformCamera::DeliverFrame(Pattern(kFrameWidth, kFrameHeight).data()));
    for (const bool flip : {false, true})
    {
        m_video->SetCaptureHorizontalFlip(flip);
        const uint32_t capacity = 4 * 4 + 8; // one turned row and half of the next
        std::vector<uint8_t> buffer(capacity + 8, 0xAB);
        ASSERT_TRUE(m_video->CopyFrame(buffer.data(), capacity)) << flip;
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + capacity, buffer.end()), std::vector<uint8_t>(8, 0xAB));
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 4), Turned(0, 0, kFrameWidth, kFrameHeight, flip))
            << flip;
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 16, buffer.begin() + 20),
                  Turned(0, 1, kFrameWidth, kFrameHeight, false))
            << "a cut row stays as it came: " << flip;
    }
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
    } cases[] = {{320, 240, 256, 512}, {256, 256, 512, 512}, {8, 4, 8, 16}};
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
        // Turned: the camera's last row and column come first.
        EXPECT_EQ(at(0, 0), Turned(0, 0, c.frameWidth, c.frameHeight, false)) << c.frameWidth;
        EXPECT_EQ(at(c.frameHeight - 1, c.frameWidth - 1), (std::vector<uint8_t>{200, 0, 0, 255})) << c.frameWidth;
        EXPECT_EQ(at(c.frameHeight, 0), (std::vector<uint8_t>{0, 0, 0, 255})) << "opaque black beside the frame";
        device.RemoveTextureUser();
        EXPECT_FALSE(device.IsCaptureRunning());
    }
}

} // namespace

// Names sit in fixed 64-byte slots: a long one is cut at 63 bytes (never
// inside a UTF-8 character) and leaves its neighbours whole; the list holds
// 32 names.
TEST(VIDDeviceListTest, NamesAreCutToTheirSlots)
{
    VIDDevice::DeviceList list;
    std::memset(&list, 0x5A, sizeof(list));
    list.count = 0;
    const std::string accented = std::string(62, 'a') + "\xC3\xA9" + "z"; // the é straddles byte 63
    const struct
    {
        std::string name;
        std::string kept;
    } cases[] = {
        {"Back Camera", "Back Camera"},
        {std::string(100, 'x'), std::string(63, 'x')},
        {std::string(63, 'y'), std::string(63, 'y')},
        {accented, std::string(62, 'a')},
        {"", ""},
    };
    for (const auto& c : cases)
        ASSERT_TRUE(VIDDevice::AppendDeviceName(list, c.name.c_str()));
    ASSERT_EQ(list.count, 5);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(std::string(list.names[i]), cases[i].kept) << i;
    while (VIDDevice::AppendDeviceName(list, "More"))
        ;
    EXPECT_EQ(list.count, VIDDevice::kMaxDeviceCount);
    EXPECT_STREQ(list.names[31], "More");
}
