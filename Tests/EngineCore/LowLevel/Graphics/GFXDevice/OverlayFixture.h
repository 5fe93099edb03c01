// A Kernel device started with Initialize on the parameter's OpenGL ES
// version (1 or 2) over a 16 x 11 window (or the size a subclass passes), a
// scene begun on a black frame, for the tests of the 2D overlay: its pass,
// rectangles, text, the screen fade and the stencil mask. Tests only.
#pragma once

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "GLESFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace OverlayFixture {

const uint16_t kWidth = 16, kHeight = 11;

class Test : public GLESFixture::Test, public ::testing::WithParamInterface<uint32_t>
{
protected:
    explicit Test(uint16_t width = kWidth, uint16_t height = kHeight) : m_width(width), m_height(height) {}

    void SetUp() override
    {
        using namespace Orrery::EngineCore;
        GLESFixture::Test::SetUp();
        if (IsSkipped())
            return;
        m_device = m_kernel->GetGFXDevice();
        {
            GLESFixture::Surface screen(GetParam(), m_width, m_height);
            ASSERT_TRUE(screen.IsValid());
            Orrery::Platform::HostGLContext::Install();
            ASSERT_TRUE(m_device->Initialize(0, 0, m_width, m_height, 0, 1, 0, false, nullptr, false, false, false,
                                             false));
        }
        Orrery::Platform::HostGLContext::Install();
        ASSERT_TRUE(m_device->GetCurrentRenderTarget()->GetWindow()->MakeCurrent());
        m_device->GetInputDatas().clearColor = MakeGFXColor(0, 0, 0, 255);
        ASSERT_TRUE(m_device->BeginScene(true, true, true));
    }
    void TearDown() override
    {
        if (m_device && m_device->GetInputDatas().sceneBegun)
            m_device->EndScene();
        for (Orrery::EngineCore::GFXTexture* texture : m_textures)
            texture->Release();
        GLESFixture::Test::TearDown();
    }
    bool IsSetUp() { return !IsSkipped() && !HasFatalFailure(); }
    // Identity projection, view and model: positions are given in clip space.
    void SetIdentityTransforms()
    {
        Orrery::EngineCore::GFXDevice::InputDatas& in = m_device->GetInputDatas();
        in.projection.SetIdentity();
        in.view.SetIdentity();
        in.model.SetIdentity();
    }
    bool IsES2() const { return GetParam() == 2; }

    Orrery::EngineCore::GFXDeviceContext* Context() { return Orrery::EngineCore::GFXDeviceContext::GetCurrent(); }
    Orrery::EngineCore::GFXDevice::DynamicPool& Pool()
    {
        return m_device->GetInternalDatas().pools[Orrery::EngineCore::GFXDevice::kPool2D];
    }
    // Position (x, y) and first coordinates (u, v) of a pool vertex.
    std::vector<float> PoolVertex(uint32_t index)
    {
        const Orrery::EngineCore::GFXVertexBuffer* b = Pool().buffer;
        const uint8_t* v = b->memory + index * b->stride;
        float p[3], t[2];
        std::memcpy(p, v + b->positionOffset, sizeof(p));
        std::memcpy(t, v + b->uv0Offset, sizeof(t));
        return {p[0], p[1], t[0], t[1]};
    }
    std::vector<uint8_t> ReadFrame()
    {
        std::vector<uint8_t> pixels(static_cast<size_t>(m_width) * m_height * 4, 0xAB);
        glReadPixels(0, 0, m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
    // Of a frame of the default size.
    static const uint8_t* Pixel(const std::vector<uint8_t>& frame, int x, int y)
    {
        return &frame[(static_cast<size_t>(y) * kWidth + x) * 4];
    }
    // An RGBA (format 3) or RGB (format 1) texture of 4 x 4 texels of one
    // colour, held until the end of the test.
    Orrery::EngineCore::GFXTexture* NewTexture(bool alpha, uint8_t r = 255, uint8_t g = 255, uint8_t b = 255,
                                               uint8_t a = 255)
    {
        using namespace Orrery::EngineCore;
        GFXTexture* texture = Memory::New<GFXTexture>(kMemCategoryTextures);
        m_textures.push_back(texture);
        std::vector<uint8_t> texels;
        for (int i = 0; i < 16; ++i)
        {
            texels.insert(texels.end(), {r, g, b});
            if (alpha)
                texels.push_back(a);
        }
        const bool made = alpha ? texture->CreateRGBA(4, 4, 1, 0, 0, 0, texels.data(), GFXTexture::kFormatRGBA, 1)
                                : texture->CreateRGB(4, 4, 1, 0, 0, 0, texels.data(), GFXTexture::kFormatRGB, 1);
        EXPECT_TRUE(made);
        return texture;
    }
    // A plain colour rectangle as the callers pass it.
    int DrawPlain(float x0, float y0, float x1, float y1, Orrery::EngineCore::GFXColor color, int32_t filled = 1,
                  float rotation = 0.0f)
    {
        using namespace Orrery::EngineCore;
        return m_device->DrawRectangle2D(Vector2(x0, y0), Vector2(x1, y1), rotation, filled, color, 0, nullptr, 0,
                                         0, 0, 0, 0, 0, 1, 1, 1, 1, 4);
    }

    const uint16_t m_width, m_height;
    Orrery::EngineCore::GFXDevice* m_device = nullptr;
    std::vector<Orrery::EngineCore::GFXTexture*> m_textures;
};

// A test that draws inside an overlay pass begun for it.
class PassTest : public Test
{
protected:
    using Test::Test;
    void SetUp() override
    {
        Test::SetUp();
        if (IsSetUp())
        {
            ASSERT_EQ(m_device->BeginOverlayPass(true, 1.0f), 1);
        }
    }
    void TearDown() override
    {
        if (m_device && m_device->GetInputDatas().overlayPass)
            m_device->EndOverlayPass();
        Test::TearDown();
    }
};

inline std::string DriverName(const ::testing::TestParamInfo<uint32_t>& info)
{
    return "ES" + std::to_string(info.param);
}

} // namespace OverlayFixture
