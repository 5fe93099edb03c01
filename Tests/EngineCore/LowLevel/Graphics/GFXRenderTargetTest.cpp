#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESWindow.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "GLESFixture.h"
#include "Platform/Linux/Host/HostGLContext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

class GFXRenderTargetTest : public GLESFixture::Test
{
protected:
    // A pixel buffer of the format and pixel count, owned by the test.
    GFXPixelBuffer* NewBuffer(uint32_t pixels, uint32_t format = GFXPixelBuffer::kPixelFormatRGBA)
    {
        GFXPixelBuffer* buffer = nullptr;
        EXPECT_TRUE(GFXPixelBuffer::Create(pixels, format, buffer));
        m_buffers.push_back(buffer);
        return buffer;
    }
    void TearDown() override
    {
        for (GFXPixelBuffer* buffer : m_buffers)
            buffer->Release();
        GLESFixture::Test::TearDown();
    }

    static std::vector<uint8_t> Contents(GFXPixelBuffer* buffer)
    {
        EXPECT_TRUE(buffer->Lock(GFXPixelBuffer::kLockRead));
        std::vector<uint8_t> bytes(buffer->GetLockedData(),
                                   buffer->GetLockedData() + buffer->GetPixelCount() * buffer->GetBytesPerPixel());
        buffer->Unlock();
        return bytes;
    }

    std::vector<GFXPixelBuffer*> m_buffers;
};

// Asymmetric on purpose: a flipped or transposed read cannot match.
const std::vector<GLESFixture::Rect> kPicture = {
    {0, 0, 7, 5, 200, 10, 10, 255},  // background
    {0, 0, 2, 1, 10, 220, 30, 255},  // bottom-left, two wide
    {6, 4, 1, 1, 20, 40, 250, 255},  // top-right corner
    {3, 2, 2, 3, 90, 90, 90, 128},   // a block reaching the top row
};

TEST_F(GFXRenderTargetTest, BothOpenGLESBackEndsReadTheRenderedPixelsBottomRowFirst)
{
    for (uint8_t driverType : {GFXDevice::kDriverTypeGLES, GFXDevice::kDriverTypeGLES2})
    {
        SCOPED_TRACE(static_cast<int>(driverType));
        GFXRenderTarget* target = MakeMainWindow(driverType, 7, 5);
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(target->GetWidth(), 7);
        EXPECT_EQ(target->GetHeight(), 5);
        GLESFixture::Paint(kPicture);
        GFXPixelBuffer* buffer = NewBuffer(7 * 5);
        ASSERT_EQ(target->ReadPixels(buffer, 0, 0, 7, 5), 1);
        EXPECT_EQ(Contents(buffer), GLESFixture::Expected(7, 5, kPicture));
        EXPECT_EQ(buffer->GetLockedData(), nullptr);
    }
}

TEST_F(GFXRenderTargetTest, ASubRectangleReadsFromItsOrigin)
{
    GFXRenderTarget* target = MakeMainWindow(GFXDevice::kDriverTypeGLES2, 7, 5);
    ASSERT_NE(target, nullptr);
    GLESFixture::Paint(kPicture);
    GFXPixelBuffer* buffer = NewBuffer(3 * 2);
    ASSERT_EQ(target->ReadPixels(buffer, 4, 3, 3, 2), 1);
    std::vector<uint8_t> whole = GLESFixture::Expected(7, 5, kPicture);
    std::vector<uint8_t> expected;
    for (int y = 3; y < 5; ++y)
        expected.insert(expected.end(), whole.begin() + (y * 7 + 4) * 4, whole.begin() + (y * 7 + 7) * 4);
    EXPECT_EQ(Contents(buffer), expected);
}

TEST_F(GFXRenderTargetTest, ReadsThatCannotBeServedReturnZeroAndLeaveTheBuffer)
{
    GFXRenderTarget* target = MakeMainWindow(GFXDevice::kDriverTypeGLES2, 7, 5);
    ASSERT_NE(target, nullptr);
    GLESFixture::Paint(kPicture);
    GFXPixelBuffer* rgba = NewBuffer(7 * 5);
    ASSERT_TRUE(rgba->Lock(GFXPixelBuffer::kLockWrite));
    std::memset(rgba->GetLockedData(), 0xAB, 7 * 5 * 4);
    rgba->Unlock();
    std::vector<uint8_t> untouched = Contents(rgba);

    EXPECT_EQ(target->ReadPixels(NewBuffer(7 * 5, GFXPixelBuffer::kPixelFormatRGB), 0, 0, 7, 5), 0);
    EXPECT_EQ(target->ReadPixels(rgba, 0, 0, 8, 5), 0) << "wider than the target";
    EXPECT_EQ(target->ReadPixels(rgba, 1, 1, 7, 5), 0) << "past the top-right corner";
    EXPECT_EQ(target->ReadPixels(NewBuffer(7 * 5 - 1), 0, 0, 7, 5), 0) << "a buffer one pixel short";
    EXPECT_EQ(target->ReadPixels(nullptr, 0, 0, 7, 5), 0);
    m_kernel->GetGFXDevice()->SetDriverType(GFXDevice::kDriverTypeNone);
    EXPECT_EQ(target->ReadPixels(rgba, 0, 0, 7, 5), 0) << "no OpenGL ES back-end";
    EXPECT_EQ(Contents(rgba), untouched);
}

TEST_F(GFXRenderTargetTest, ATargetWithoutASurfaceHasNothingToRead)
{
    GFXRenderTarget* target = MakeMainWindow(GFXDevice::kDriverTypeGLES2, 4, 4);
    ASSERT_NE(target, nullptr);
    GFXRenderTarget* bare = Memory::New<GFXRenderTarget>(kMemCategoryNone);
    bare->SetSize(4, 4);
    EXPECT_EQ(bare->ReadPixels(NewBuffer(16), 0, 0, 4, 4), 0);
    bare->Release();
}

TEST_F(GFXRenderTargetTest, OnlyOpenGLESDriverTypesAndNonZeroSizesMakeWindows)
{
    GFXDevice* device = m_kernel->GetGFXDevice();
    for (uint8_t type : {0, 1, 4, 12})
    {
        device->SetDriverType(type);
        EXPECT_EQ(device->CreateWindow(4, 4), nullptr) << static_cast<int>(type);
    }
    device->SetDriverType(GFXDevice::kDriverTypeGLES2);
    EXPECT_EQ(device->CreateWindow(0, 4), nullptr);
    EXPECT_EQ(device->CreateWindow(4, 0), nullptr);
}

// The engine has no surfaces of its own: without the platform's provider a
// window is refused with a warning, and windows made before keep theirs.
TEST_F(GFXRenderTargetTest, WithoutAnInstalledProviderNoWindowIsMade)
{
    GFXRenderTarget* target = MakeMainWindow(GFXDevice::kDriverTypeGLES2, 7, 5);
    ASSERT_NE(target, nullptr);
    Orrery::Platform::HostGLContext::Uninstall();
    EXPECT_FALSE(GLESWindow::IsAvailable());
    uint32_t blocks = Memory::GetAllocationCount();
    EXPECT_EQ(m_kernel->GetGFXDevice()->CreateWindow(4, 4), nullptr);
    EXPECT_EQ(Memory::GetAllocationCount(), blocks);
    EXPECT_TRUE(LoggedIn('W', kLogCategoryRendering,
                         "Could not create an OpenGL ES window: no surface provider is installed"));
    GLESFixture::Paint(kPicture);
    GFXPixelBuffer* buffer = NewBuffer(7 * 5);
    ASSERT_EQ(target->ReadPixels(buffer, 0, 0, 7, 5), 1);
    EXPECT_EQ(Contents(buffer), GLESFixture::Expected(7, 5, kPicture));
}

TEST_F(GFXRenderTargetTest, EachWindowReadsItsOwnSurface)
{
    GFXDevice* device = m_kernel->GetGFXDevice();
    device->SetDriverType(GFXDevice::kDriverTypeGLES2);
    GFXRenderTarget* first = device->CreateWindow(2, 2);
    ASSERT_NE(first, nullptr);
    GLESFixture::Paint({{0, 0, 2, 2, 255, 0, 0, 255}});
    GFXRenderTarget* second = device->CreateWindow(2, 2);
    ASSERT_NE(second, nullptr);
    GLESFixture::Paint({{0, 0, 2, 2, 0, 0, 255, 255}});
    GFXPixelBuffer* buffer = NewBuffer(4);
    ASSERT_EQ(first->ReadPixels(buffer, 0, 0, 1, 1), 1);
    EXPECT_EQ(Contents(buffer)[0], 255);
    ASSERT_EQ(second->ReadPixels(buffer, 0, 0, 1, 1), 1);
    EXPECT_EQ(Contents(buffer)[2], 255);
    first->Release();
    second->Release();
}

TEST_F(GFXRenderTargetTest, AWindowTargetHasOneContextAndAnIndexedTargetItsSlots)
{
    GFXRenderTarget* target = MakeMainWindow(GFXDevice::kDriverTypeGLES2, 4, 4);
    ASSERT_NE(target, nullptr);
    EXPECT_FALSE(target->MakeContextCurrent(1, false)) << "index 1 of a window target is no context";
    EXPECT_TRUE(target->MakeContextCurrent(0, false));
    EXPECT_EQ(GFXDeviceContext::GetCurrent(), target->GetWindowContext());

    GFXRenderTarget* bare = Memory::New<GFXRenderTarget>(kMemCategoryNone);
    GFXDeviceContext* context = Memory::New<GFXDeviceContext>(kMemCategoryNone, m_kernel->GetGFXDevice(), 4, 4);
    bare->SetIndexedContext(1, context);
    EXPECT_FALSE(bare->MakeContextCurrent(0, false));
    EXPECT_FALSE(bare->MakeContextCurrent(GFXRenderTarget::kContextSlots, false));
    EXPECT_TRUE(bare->MakeContextCurrent(1, false));
    EXPECT_EQ(bare->GetCurrentContext(), context);
    EXPECT_TRUE(target->MakeContextCurrent(0, false));
    bare->Release();
    Memory::Delete(context);
}

TEST_F(GFXRenderTargetTest, WindowAndOffscreenSizesChangeOnlyWhenTheyDiffer)
{
    GFXRenderTarget* target = MakeMainWindow(GFXDevice::kDriverTypeGLES2, 7, 5);
    ASSERT_NE(target, nullptr);
    target->SetBloomEnabled(true);
    EXPECT_FALSE(target->SetWindowSize(7, 5));
    EXPECT_TRUE(target->IsBloomEnabled()) << "the same size keeps the effect state";
    EXPECT_TRUE(target->SetWindowSize(8, 6));
    EXPECT_EQ(target->GetWindowContext()->GetSurfaceWidth(), 8u);
    EXPECT_EQ(target->GetWindowContext()->GetSurfaceHeight(), 6u);
    EXPECT_TRUE(target->IsBloomEnabled()) << "a resize frees effect buffers, not the game's settings";

    EXPECT_TRUE(target->SetOffscreenSize(32, 16));
    EXPECT_EQ(target->GetOffscreenWidth(), 0u) << "offscreen rendering is off";
    target->EnableOffscreenRendering(true);
    EXPECT_TRUE(target->SetOffscreenSize(32, 16));
    EXPECT_EQ(target->GetOffscreenWidth(), 32u);
    EXPECT_EQ(target->GetOffscreenHeight(), 16u);
}

TEST_F(GFXRenderTargetTest, CopyToTextureTakesTheLowerLeftPixels)
{
    GFXRenderTarget* target = MakeMainWindow(GFXDevice::kDriverTypeGLES2, 7, 5);
    ASSERT_NE(target, nullptr);
    GFXDevice* device = m_kernel->GetGFXDevice();
    ASSERT_TRUE(device->LogDriverInfos());
    GFXTexture* texture = Memory::New<GFXTexture>(kMemCategoryTextures);
    GFXTexture* depth = Memory::New<GFXTexture>(kMemCategoryTextures);
    ASSERT_TRUE(texture->CreateRGBA(4, 4, 1, GFXTexture::kKindAttachment, 0, 0, nullptr, 0, 1));
    ASSERT_TRUE(depth->CreateDepth16(4, 4, 1, GFXTexture::kKindRenderbuffer, 0, 0, nullptr, 0, 1));
    GLESFixture::Paint(kPicture);
    ASSERT_TRUE(target->CopyToTexture(texture));

    uint32_t fbo = 0;
    ASSERT_TRUE(device->CreateTextureFBO(texture, depth, 0, fbo));
    ASSERT_TRUE(device->BindTextureFBO(fbo));
    std::vector<uint8_t> copied(4 * 4 * 4, 0xAB);
    glReadPixels(0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, copied.data());
    device->UnbindTextureFBO();
    device->DestroyTextureFBO(fbo);
    std::vector<uint8_t> whole = GLESFixture::Expected(7, 5, kPicture), expected;
    for (int y = 0; y < 4; ++y)
        expected.insert(expected.end(), whole.begin() + y * 7 * 4, whole.begin() + (y * 7 + 4) * 4);
    EXPECT_EQ(copied, expected);

    GFXTexture* large = Memory::New<GFXTexture>(kMemCategoryTextures);
    ASSERT_TRUE(large->CreateRGBA(8, 8, 1, GFXTexture::kKindAttachment, 0, 0, nullptr, 0, 1));
    EXPECT_FALSE(target->CopyToTexture(large)) << "larger than the window";
    EXPECT_FALSE(target->CopyToTexture(nullptr));
    large->Release();
    depth->Release();
    texture->Release();
}

} // namespace
