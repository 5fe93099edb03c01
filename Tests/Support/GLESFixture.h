// An initialised Kernel whose graphics device runs an OpenGL ES driver type
// over a real offscreen surface (the host's provider on Mesa's surfaceless
// EGL, installed for each test), so that tests draw known pixels and read
// them back. Skips, with the reason, only when no EGL display exists at all.
// Surface gives a bare context of either version, with or without stencil,
// for tests of the device and its context without a Kernel. Tests only.
#pragma once

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESWindow.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "Platform/Linux/Host/Display/HostGLContext.h"
#include "ResourceFixture.h"

#include <GLES2/gl2.h>

#include <cstdint>
#include <vector>

namespace GLESFixture {

struct Rect
{
    int x, y, width, height;
    uint8_t r, g, b, a;
};

// Clears each rectangle with its colour, later ones over earlier ones; the
// first usually covers the surface. Calls that ES 1.1 and 2.0 share.
inline void Paint(const std::vector<Rect>& rects)
{
    glEnable(GL_SCISSOR_TEST);
    for (const Rect& rect : rects)
    {
        glScissor(rect.x, rect.y, rect.width, rect.height);
        glClearColor(rect.r / 255.0f, rect.g / 255.0f, rect.b / 255.0f, rect.a / 255.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
    glFinish();
}

// What Paint leaves: width x height RGBA pixels, rows from the bottom up.
inline std::vector<uint8_t> Expected(int width, int height, const std::vector<Rect>& rects)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4, 0);
    for (const Rect& rect : rects)
    {
        for (int y = rect.y; y < rect.y + rect.height && y < height; ++y)
        {
            for (int x = rect.x; x < rect.x + rect.width && x < width; ++x)
            {
                uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
                p[0] = rect.r, p[1] = rect.g, p[2] = rect.b, p[3] = rect.a;
            }
        }
    }
    return pixels;
}

class Test : public ::testing::Test, protected ResourceFixture::KernelHome
{
protected:
    void SetUp() override
    {
        Orrery::Platform::HostGLContext::Install();
        if (!Orrery::EngineCore::GLESWindow::IsAvailable())
            GTEST_SKIP() << "no EGL display can be created on this machine";
        StartKernel();
    }

    // The next test starts with no provider but the one it installs.
    void TearDown() override
    {
        StopKernel();
        Orrery::Platform::HostGLContext::Uninstall();
    }

    // The device runs the driver type and the Kernel's main render target is
    // a new window of the size, whose context is current.
    Orrery::EngineCore::GFXRenderTarget* MakeMainWindow(uint8_t driverType, uint16_t width, uint16_t height)
    {
        Orrery::EngineCore::GFXDevice* device = m_kernel->GetGFXDevice();
        device->SetDriverType(driverType);
        Orrery::EngineCore::GFXRenderTarget* target = device->CreateWindow(width, height);
        if (!target)
            return nullptr;
        m_kernel->SetMainRenderTarget(target);
        target->Release();
        return target;
    }
};

// A Test whose device runs the driver type over the Kernel's main window of
// the size, with its driver's infos logged, for the tests of the device's
// textures and maps. Subclasses that set more up return after SetUp when
// the test is skipped or has failed.
class DeviceTest : public Test
{
protected:
    explicit DeviceTest(uint8_t driverType = Orrery::EngineCore::GFXDevice::kDriverTypeGLES2, uint16_t width = 16,
                        uint16_t height = 16)
        : m_driverType(driverType), m_width(width), m_height(height)
    {
    }

    void SetUp() override
    {
        Test::SetUp();
        if (IsSkipped())
            return;
        m_window = MakeMainWindow(m_driverType, m_width, m_height);
        ASSERT_NE(m_window, nullptr);
        m_device = m_kernel->GetGFXDevice();
        ASSERT_TRUE(m_device->LogDriverInfos());
    }
    bool IsSetUp() { return !IsSkipped() && !HasFatalFailure(); }

    // Level 0 of texture as RGBA, read through a texture framebuffer over it
    // with depth (a fresh texture) as its depth buffer; empty when the
    // framebuffer cannot be made.
    std::vector<uint8_t> ReadTexturePixels(Orrery::EngineCore::GFXTexture* texture,
                                           Orrery::EngineCore::GFXTexture* depth)
    {
        using namespace Orrery::EngineCore;
        std::vector<uint8_t> pixels(static_cast<size_t>(texture->GetWidth()) * texture->GetHeight() * 4, 0xAB);
        uint32_t fbo = 0;
        if (!depth->CreateDepth16(texture->GetWidth(), texture->GetHeight(), 1, GFXTexture::kKindRenderbuffer, 0, 0,
                                  nullptr, 0, 1) ||
            !m_device->CreateTextureFBO(texture, depth, 0, fbo) || !m_device->BindTextureFBO(fbo))
            return {};
        glReadPixels(0, 0, texture->GetWidth(), texture->GetHeight(), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        m_device->UnbindTextureFBO();
        m_device->DestroyTextureFBO(fbo);
        return pixels;
    }

    Orrery::EngineCore::GFXRenderTarget* m_window = nullptr;
    Orrery::EngineCore::GFXDevice* m_device = nullptr;

private:
    uint8_t m_driverType;
    uint16_t m_width, m_height;
};

} // namespace GLESFixture

namespace GLESFixture {

// A pbuffer surface with its own OpenGL ES context (apiVersion 1 or 2),
// current while the object lives, without a Kernel: for tests of the device
// and its context on their own. Check IsValid (false when no EGL display or
// configuration exists) and skip.
class Surface
{
public:
    Surface(uint32_t apiVersion, uint16_t width, uint16_t height, bool stencil = true)
    {
        Orrery::Platform::HostGLContext::Install();
        m_provider = Orrery::EngineCore::GLESSurfaceProvider::GetInstalled();
        if (m_provider && m_provider->IsAvailable())
            m_handle = m_provider->CreateSurface(apiVersion, width, height, stencil);
    }
    ~Surface()
    {
        if (m_handle)
            m_provider->DestroySurface(m_handle);
        Orrery::Platform::HostGLContext::Uninstall();
    }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    bool IsValid() const { return m_handle != nullptr; }
    bool MakeCurrent() { return m_handle && m_provider->MakeCurrent(m_handle); }

private:
    Orrery::EngineCore::GLESSurfaceProvider* m_provider = nullptr;
    void* m_handle = nullptr;
};

} // namespace GLESFixture
