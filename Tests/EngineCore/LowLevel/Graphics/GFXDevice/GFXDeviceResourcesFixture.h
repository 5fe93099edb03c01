// A Kernel whose device runs one OpenGL ES driver type (the parameter: 2 or
// 3) over a window, started and with a current device context, for tests of
// the device's buffers, framebuffers and internal resources. Tests only.
#pragma once

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "GLESFixture.h"

#include <GLES2/gl2.h>

#include <gtest/gtest.h>

#include <vector>

class GFXDeviceResourcesTest : public GLESFixture::DeviceTest, public ::testing::WithParamInterface<uint8_t>
{
protected:
    static constexpr uint16_t kWidth = 64, kHeight = 32;

    GFXDeviceResourcesTest() : DeviceTest(GetParam(), kWidth, kHeight) {}

    void SetUp() override
    {
        GLESFixture::DeviceTest::SetUp();
        if (!IsSetUp())
            return;
        using namespace Orrery::EngineCore;
        m_device->SetCurrentRenderTarget(m_window);
        m_context = Memory::New<GFXDeviceContext>(kMemCategoryNone, m_device, kWidth, kHeight);
        m_contextDriverType = GFXDeviceContext::GetDriverType();
        GFXDeviceContext::SetDriverType(GetParam());
        GFXDeviceContext::MakeCurrent(m_context, false);
    }
    void TearDown() override
    {
        using namespace Orrery::EngineCore;
        ReleaseTextures();
        if (m_context)
        {
            GFXDeviceContext::MakeCurrent(nullptr, false);
            GFXDeviceContext::SetDriverType(m_contextDriverType);
            Memory::Delete(m_context);
        }
        GLESFixture::Test::TearDown();
    }

    Orrery::EngineCore::GFXTexture* NewTexture()
    {
        auto* texture = Orrery::EngineCore::Memory::New<Orrery::EngineCore::GFXTexture>(
            Orrery::EngineCore::kMemCategoryNone);
        m_textures.push_back(texture);
        return texture;
    }
    // The framebuffers are gone before their textures.
    void ReleaseTextures()
    {
        for (auto* texture : m_textures)
            texture->Release();
        m_textures.clear();
    }

    // The texture's pixels, read through a texture framebuffer over it.
    std::vector<uint8_t> ReadTexture(Orrery::EngineCore::GFXTexture* texture)
    {
        return ReadTexturePixels(texture, NewTexture());
    }

    Orrery::EngineCore::GFXDeviceContext* m_context = nullptr;
    std::vector<Orrery::EngineCore::GFXTexture*> m_textures;
    uint8_t m_contextDriverType = 0;
};

inline std::string DriverName(const ::testing::TestParamInfo<uint8_t>& info)
{
    return info.param == Orrery::EngineCore::GFXDevice::kDriverTypeGLES2 ? "ES2" : "ES1";
}
