#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "GLESFixture.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Orrery::EngineCore;

namespace {

typedef GFXRenderTarget RT;

// A 32 x 32 ES 2.0 main window whose device reports every effect pass and
// frame copy into m_passes.
class GFXRenderTargetEffectsTest : public GLESFixture::DeviceTest
{
protected:
    GFXRenderTargetEffectsTest() : GLESFixture::DeviceTest(GFXDevice::kDriverTypeGLES2, 32, 32) {}

    void SetUp() override
    {
        GLESFixture::DeviceTest::SetUp();
        if (!IsSetUp())
            return;
        m_device->SetSpecialPassObserverForTests(&Record, this);
        m_window->DestroyEffectResources(true);
    }
    void TearDown() override
    {
        if (m_device)
            m_device->SetSpecialPassObserverForTests(nullptr, nullptr);
        for (GFXTexture* texture : m_textures)
            texture->Release();
        GLESFixture::DeviceTest::TearDown();
    }
    static void Record(void* user, const GFXDevice::SpecialPassRecord& record)
    {
        static_cast<GFXRenderTargetEffectsTest*>(user)->m_passes.push_back(record);
    }
    size_t Count(uint32_t kind) const
    {
        size_t count = 0;
        for (const GFXDevice::SpecialPassRecord& record : m_passes)
            count += record.kind == kind ? 1 : 0;
        return count;
    }
    GFXTexture* NewTexture()
    {
        m_textures.push_back(Memory::New<GFXTexture>(kMemCategoryTextures));
        return m_textures.back();
    }
    // The texture's pixel at (x, y), RGBA.
    std::vector<uint8_t> PixelOf(GFXTexture* texture, uint32_t x, uint32_t y)
    {
        std::vector<uint8_t> pixels = ReadTexturePixels(texture, NewTexture());
        if (pixels.empty())
            return {};
        const size_t at = (static_cast<size_t>(y) * texture->GetWidth() + x) * 4;
        return {pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
    }

    std::vector<GFXDevice::SpecialPassRecord> m_passes;
    std::vector<GFXTexture*> m_textures;
};

// On the window path the copy is made once until forced or the state
// clears; the window's depth cannot be copied.
TEST_F(GFXRenderTargetEffectsTest, TheWindowColourCopyIsMadeOnceUntilForced)
{
    if (!IsSetUp())
        return;
    GLESFixture::Paint({{0, 0, 32, 32, 200, 0, 0, 255}});
    GFXTexture* copy = m_window->GetColorCopy(false);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetWidth(), 32u);
    EXPECT_EQ(PixelOf(copy, 5, 5), (std::vector<uint8_t>{200, 0, 0, 255}));
    EXPECT_TRUE(m_window->GetEffectStateFlags() & RT::kStateColorCopyCurrent);

    GLESFixture::Paint({{0, 0, 32, 32, 0, 0, 200, 255}});
    EXPECT_EQ(m_window->GetColorCopy(false), copy);
    EXPECT_EQ(Count(RT::kPassFrameCopy), 1u) << "a current copy is not made again";
    EXPECT_EQ(PixelOf(copy, 5, 5), (std::vector<uint8_t>{200, 0, 0, 255}));
    EXPECT_EQ(m_window->GetColorCopy(true), copy);
    EXPECT_EQ(PixelOf(copy, 5, 5), (std::vector<uint8_t>{0, 0, 200, 255}));
    EXPECT_EQ(Count(RT::kPassFrameCopy), 2u);

    EXPECT_EQ(m_window->GetDepthCopy(false), nullptr) << "OpenGL ES cannot copy the window's depth";
}

// While the frame is drawn into a framebuffer, the colour copy is the other
// texture of the pair and the depth copy the framebuffer's own depth.
TEST_F(GFXRenderTargetEffectsTest, AFrameInAFramebufferCopiesIntoTheOtherTextureOfThePair)
{
    if (!IsSetUp())
        return;
    ASSERT_TRUE(m_window->EnableOffscreenRendering(true));
    m_window->PrepareEffects();
    ASSERT_TRUE(m_window->GetEffectStateFlags() & RT::kStateFrameInFramebuffer0);
    GLESFixture::Paint({{0, 0, 32, 32, 10, 200, 30, 255}});
    GFXTexture* copy = m_window->GetColorCopy(false);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(PixelOf(copy, 31, 31), (std::vector<uint8_t>{10, 200, 30, 255}));
    ASSERT_EQ(Count(RT::kPassFrameCopy), 1u);
    EXPECT_NE(m_passes[0].framebuffer, 0u) << "copied from the bound framebuffer";

    if (m_device->GetCapabilities().depthTextures)
    {
        GFXTexture* depth = m_window->GetDepthCopy(false);
        ASSERT_NE(depth, nullptr);
        EXPECT_EQ(depth->GetWidth(), 32u);
        EXPECT_TRUE(m_window->GetEffectStateFlags() & RT::kStateDepthCopyCurrent);
    }
    m_device->UnbindFBO();
}

} // namespace
