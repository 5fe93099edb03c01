/*
 * Exercises an offscreen map made of a colour texture, a depth texture and a framebuffer: the size
 * it picks, when it remakes its textures, whether it can be drawn into and what its file holds.
 * NewMap builds a map with a desired size, which then bounds what Resize makes. Log lines serve as
 * the evidence that textures were remade.
 */
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"

#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "GLESFixture.h"
#include "LogCapture.h"

#include <GLES2/gl2.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

class GFXRenderMapTest : public GLESFixture::DeviceTest
{
protected:
    void TearDown() override
    {
        // Maps go before the base teardown because they hold textures and framebuffers made on its
        // device.
        for (GFXRenderMap* map : m_maps)
            map->Release();
        GLESFixture::Test::TearDown();
    }
    GFXRenderMap* NewMap(uint16_t desiredWidth, uint16_t desiredHeight)
    {
        GFXRenderMap* map = Memory::New<GFXRenderMap>(kMemCategoryTextures);
        map->SetDesiredWidth(desiredWidth);
        map->SetDesiredHeight(desiredHeight);
        // The list holds the reference that TearDown releases, so a test must not release a map it
        // got from here.
        m_maps.push_back(map);
        return map;
    }
    static size_t CountResizeMessages()
    {
        size_t count = 0;
        for (const std::string& line : LogCapture::Messages())
            count += line.find("Resized RenderMap") != std::string::npos ? 1 : 0;
        return count;
    }

    std::vector<GFXRenderMap*> m_maps;
};

TEST_F(GFXRenderMapTest, SizesRoundDownToPowersOfTwoWithinTheDesiredSize)
{
    // The request is rounded down first and bounded second. 200 x 100 becomes 128 x 64, and 0 is
    // raised to 1. 1024 is a power of two already and is then cut to 300; bounding first would
    // have given 256 in the last row.
    const struct
    {
        uint16_t desiredWidth, desiredHeight;
        uint32_t width, height;
        uint32_t expectedWidth, expectedHeight;
    } cases[] = {
        {256, 256, 800, 600, 256, 256},
        {256, 256, 200, 100, 128, 64},
        {256, 256, 0, 1, 1, 1},
        {300, 300, 1024, 1024, 300, 300},
    };
    for (const auto& c : cases)
    {
        GFXRenderMap* map = NewMap(c.desiredWidth, c.desiredHeight);
        ASSERT_TRUE(map->Resize(c.width, c.height)) << c.width << "x" << c.height;
        EXPECT_EQ(map->GetColorTexture()->GetWidth(), c.expectedWidth) << c.width << "x" << c.height;
        EXPECT_EQ(map->GetColorTexture()->GetHeight(), c.expectedHeight) << c.width << "x" << c.height;
        EXPECT_EQ(map->GetColorTexture()->GetKind(), GFXTexture::kKindAttachment);
        EXPECT_NE(map->GetFramebuffer(), 0u);
    }
}

TEST_F(GFXRenderMapTest, TheSameSizeTwiceLogsOnceAndANewSizeRemakesTheTextures)
{
    GFXRenderMap* map = NewMap(256, 256);
    LogCapture::Clear();
    ASSERT_TRUE(map->Resize(200, 100));
    ASSERT_TRUE(map->Resize(200, 100));
    EXPECT_EQ(CountResizeMessages(), 1u);
    EXPECT_TRUE(LogCapture::Contains('M', " : 128x64 (desired : 256x256)"));
    // The desired 256 x 256 differs from the current 128 x 64, so this remakes the textures and
    // logs a second line.
    ASSERT_TRUE(map->ResizeToDesired());
    EXPECT_EQ(CountResizeMessages(), 2u);
    EXPECT_EQ(map->GetDepthTexture()->GetWidth(), 256u);
}

TEST_F(GFXRenderMapTest, WithoutNonPowerOfTwoSupportANonPowerOfTwoBoundFails)
{
    GFXDevice::TextureCaps caps = m_device->GetTextureCaps();
    caps.nonPowerOfTwo = false;
    m_device->SetTextureCaps(caps);
    GFXRenderMap* map = NewMap(300, 300);
    // 1024 is bounded to 300, which is not a power of two. The map refuses it rather than dropping
    // to 256.
    EXPECT_FALSE(map->Resize(1024, 1024));
    EXPECT_TRUE(map->Resize(200, 200)) << "128 x 128 lies within the bound";
}

TEST_F(GFXRenderMapTest, TheMapIsDrawable)
{
    GFXRenderMap* map = NewMap(256, 256);
    ASSERT_TRUE(map->Resize(8, 4));
    ASSERT_TRUE(m_device->BindTextureFBO(map->GetFramebuffer()));
    // Scissor and colour mask both limit glClear, so state left by earlier drawing could keep
    // pixels from turning green.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glViewport(0, 0, 8, 4);
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // The filler 0xAB differs from the expected 0 and 255, so a read that writes nothing fails the
    // comparison.
    std::vector<uint8_t> pixels(8 * 4 * 4, 0xAB);
    glReadPixels(0, 0, 8, 4, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // Unbound before the checks, since a failing ASSERT leaves the test at once.
    m_device->UnbindTextureFBO();
    for (size_t i = 0; i < pixels.size(); i += 4)
        ASSERT_EQ((std::vector<uint8_t>(pixels.begin() + i, pixels.begin() + i + 4)),
                  (std::vector<uint8_t>{0, 255, 0, 255}))
            << "pixel " << i / 4;
}

TEST_F(GFXRenderMapTest, TheFileKeepsTheWordAndTheDesiredSize)
{
    GFXRenderMap* map = static_cast<GFXRenderMap*>(
        m_factory->CreateResource(kResourceTypeRenderMap, Orrery::EngineCore::String("mirror"), true));
    ASSERT_NE(map, nullptr);
    WriteHomeFile("Resources/RenderMaps/mirror.rmp", "");
    map->SetFileWord(0xA1B2C3D4);
    map->SetDesiredWidth(512);
    map->SetDesiredHeight(128);
    ASSERT_TRUE(map->Save(Orrery::EngineCore::String()));
    // Changed in memory after the save, so the checks pass only if Reload brings back the values
    // from the file.
    map->SetDesiredWidth(1);
    map->SetFileWord(0);
    ASSERT_TRUE(map->Reload());
    EXPECT_EQ(map->GetFileWord(), 0xA1B2C3D4u);
    EXPECT_EQ(map->GetDesiredWidth(), 512u);
    EXPECT_EQ(map->GetDesiredHeight(), 128u);
    map->Release();

    // Cut short: refused, the values kept.
    GFXRenderMap* fresh = NewMap(256, 256);
    // NewMap bypasses the factory and gives no name, and the name leads Load to the file.
    fresh->SetName(Orrery::EngineCore::String("short"));
    WriteHomeFile("Resources/RenderMaps/short.rmp", ResourceFixture::Header("RkI", 1) + "\x01\x02");
    EXPECT_FALSE(fresh->Load());
    EXPECT_EQ(fresh->GetDesiredWidth(), 256u);
}

} // namespace
