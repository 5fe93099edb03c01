/*
 * Checks reading pixels back from window render targets and copying frames to textures, against
 * pictures painted with known rectangles. A test makes a window, paints into the framebuffer that
 * is then bound, reads or copies through the target, and compares bytes, row 0 being the bottom
 * row. The first fixture leaves the choice of driver type and window size to each test; the second
 * starts with one painted 480 x 320 window. Both keep lists of the objects they create and release
 * them before the base fixture is torn down. Buffers are often prefilled with 0xAB so that
 * untouched bytes can be told from written ones.
 */
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESWindow.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "GLESFixture.h"
#include "Platform/Linux/Host/Display/HostGLContext.h"

#include <GLES3/gl3.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// Base for tests that pick their own driver type and window size. Buffers made through NewBuffer
// stay alive until TearDown, so a test body never releases them, even when an ASSERT leaves it
// early.
class GFXRenderTargetTest : public GLESFixture::Test
{
protected:
    // A pixel buffer of the format and pixel count, owned by the test.
    GFXPixelBuffer* NewBuffer(uint32_t pixels, uint32_t format = GFXPixelBuffer::kPixelFormatRGBA)
    {
        GFXPixelBuffer* buffer = nullptr;
        // EXPECT rather than ASSERT, because a fatal GoogleTest assertion returns void and cannot
        // be used in a function that returns a value.
        EXPECT_TRUE(GFXPixelBuffer::Create(pixels, format, buffer));
        m_buffers.push_back(buffer);
        return buffer;
    }
    void TearDown() override
    {
        // The buffers go first, while the base fixture still has its engine objects up.
        for (GFXPixelBuffer* buffer : m_buffers)
            buffer->Release();
        GLESFixture::Test::TearDown();
    }

    // Copies the buffer's bytes out under a read lock. The copy has to be complete before Unlock,
    // because the locked pointer is null afterwards. The length follows the buffer's own format:
    // 35 RGBA pixels give 140 bytes.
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
    // The same picture must come back byte for byte from either back-end, so a difference in row
    // order or channel order between them fails here.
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
        // Contents has locked and unlocked the buffer by now, so no data pointer may remain
        // exposed.
        EXPECT_EQ(buffer->GetLockedData(), nullptr);
    }
}

// The window of a multisampled run cannot be read as it is (the read once
// failed with GL_INVALID_OPERATION): its resolved copy is read, and the
// frame stays bound.
TEST_F(GFXRenderTargetTest, AMultisampledFrameIsReadThroughItsResolvedCopy)
{
    GFXRenderTarget* target = MakeMainWindow(GFXDevice::kDriverTypeGLES2, 7, 5);
    ASSERT_NE(target, nullptr);
    GLuint framebuffer = 0, renderbuffer = 0;
    glGenRenderbuffers(1, &renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    // The storage has the window's 7 x 5 size with four samples per pixel, so the later read
    // covers the same rectangle as a read of the window would.
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, 4, GL_RGBA8, 7, 5);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    GLint sampleBuffers = 0;
    glGetIntegerv(GL_SAMPLE_BUFFERS, &sampleBuffers);
    // Guards the premise: with a single-sampled framebuffer the plain read would succeed and the
    // resolve path would go unchecked.
    ASSERT_EQ(sampleBuffers, 1);
    // Lands in the multisampled framebuffer bound above, not in the window's own surface.
    GLESFixture::Paint(kPicture);

    GFXPixelBuffer* buffer = NewBuffer(7 * 5);
    EXPECT_EQ(target->ReadPixels(buffer, 0, 0, 7, 5), 1);
    EXPECT_EQ(Contents(buffer), GLESFixture::Expected(7, 5, kPicture));
    GLint read = 0, draw = 0;
    // OpenGL ES 3 keeps separate read and draw bindings, and resolving needs the two to differ for
    // a while. Both are queried, since restoring just one would send later drawing or reading to
    // the wrong framebuffer.
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    EXPECT_EQ(read, GLint(framebuffer));
    EXPECT_EQ(draw, GLint(framebuffer));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteRenderbuffers(1, &renderbuffer);
}

// Reads the 3 x 2 rectangle at (4, 3), which touches the grey block in column 4, the background,
// and the blue corner at (6, 4). A wrong origin or a swapped axis therefore changes the bytes.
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

// Each refused read differs from a valid one in its format, origin, buffer size, buffer pointer or
// driver type. The shared RGBA buffer is compared at the end, so a read that writes first and
// fails later is caught too.
TEST_F(GFXRenderTargetTest, ReadsThatCannotBeServedReturnZeroAndLeaveTheBuffer)
{
    GFXRenderTarget* target = MakeMainWindow(GFXDevice::kDriverTypeGLES2, 7, 5);
    ASSERT_NE(target, nullptr);
    GLESFixture::Paint(kPicture);
    GFXPixelBuffer* rgba = NewBuffer(7 * 5);
    ASSERT_TRUE(rgba->Lock(GFXPixelBuffer::kLockWrite));
    // 0xAB (171) occurs in no channel of kPicture, so a single stray pixel would show up in the
    // final comparison.
    std::memset(rgba->GetLockedData(), 0xAB, 7 * 5 * 4);
    rgba->Unlock();
    std::vector<uint8_t> untouched = Contents(rgba);

    EXPECT_EQ(target->ReadPixels(NewBuffer(7 * 5, GFXPixelBuffer::kPixelFormatBGR), 0, 0, 7, 5), 0)
        << "BGR is no kind a read fills";
    // Valid columns run from 0 to 6 and valid rows from 0 to 4, so 7 and 5 are the first origins
    // outside. The buffer is large enough for these reads, which leaves the origin as the reason
    // for the refusal.
    EXPECT_EQ(target->ReadPixels(rgba, 7, 0, 1, 1), 0) << "origin on the right edge";
    EXPECT_EQ(target->ReadPixels(rgba, 0, 5, 1, 1), 0) << "origin on the top edge";
    EXPECT_EQ(target->ReadPixels(rgba, 60000, 60000, 1, 1), 0);
    EXPECT_EQ(target->ReadPixels(NewBuffer(7 * 5 - 1), 0, 0, 7, 5), 0) << "a buffer one pixel short";
    EXPECT_EQ(target->ReadPixels(nullptr, 0, 0, 7, 5), 0);
    // Has to come last, since it changes the device for every read after it and would hide the
    // reasons checked above.
    m_kernel->GetGFXDevice()->SetDriverType(GFXDevice::kDriverTypeNone);
    EXPECT_EQ(target->ReadPixels(rgba, 0, 0, 7, 5), 0) << "no OpenGL ES back-end";
    EXPECT_EQ(Contents(rgba), untouched);
}

TEST_F(GFXRenderTargetTest, ATargetWithoutASurfaceHasNothingToRead)
{
    GFXRenderTarget* target = MakeMainWindow(GFXDevice::kDriverTypeGLES2, 4, 4);
    ASSERT_NE(target, nullptr);
    // Made directly instead of through the device, so it has a size but no window surface. The
    // main window's context exists at the same time, and its pixels must not be served in place of
    // the missing ones. The 16-pixel buffer fits 4 x 4 exactly, so its size is not what refuses
    // the read.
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
    // Back to a type that can make windows, so that the two null results below come from the zero
    // width and the zero height alone.
    device->SetDriverType(GFXDevice::kDriverTypeGLES2);
    EXPECT_EQ(device->CreateWindow(0, 4), nullptr);
    EXPECT_EQ(device->CreateWindow(4, 0), nullptr);
}

// The engine has no surfaces of its own: without the platform's provider a
// window is refused with a warning, and windows made before keep theirs.
TEST_F(GFXRenderTargetTest, WithoutAnInstalledProviderNoWindowIsMade)
{
    // Has to be created while the provider is still installed; the end of the test reads from it
    // after the provider is gone.
    GFXRenderTarget* target = MakeMainWindow(GFXDevice::kDriverTypeGLES2, 7, 5);
    ASSERT_NE(target, nullptr);
    Orrery::Platform::HostGLContext::Uninstall();
    EXPECT_FALSE(GLESWindow::IsAvailable());
    // Taken right before the refused call, so an object allocated and then left behind on the
    // failure path shows as a higher count.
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

// Red goes to the first window and blue to the second, each painted while its window is the
// newest. Reading the first after the second was made shows that ReadPixels selects its target's
// own surface instead of using whichever is current.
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
    // Byte 0 is the red channel of the pixel at the origin. After the second read byte 2, blue,
    // must be 255; the red window leaves 0 there, so a stale or wrong surface cannot pass.
    EXPECT_EQ(Contents(buffer)[0], 255);
    ASSERT_EQ(second->ReadPixels(buffer, 0, 0, 1, 1), 1);
    EXPECT_EQ(Contents(buffer)[2], 255);
    // These windows come straight from CreateWindow, so the test gives up their references itself.
    first->Release();
    second->Release();
}

// Covers the two ways a target finds its context: a window target answers only to index 0 of the
// two tried, while a target without a window looks in the slot that SetIndexedContext filled.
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
    // Slot 0 was never filled, and kContextSlots is one past the last valid index. Both must fail
    // without a context being made current.
    EXPECT_FALSE(bare->MakeContextCurrent(0, false));
    EXPECT_FALSE(bare->MakeContextCurrent(GFXRenderTarget::kContextSlots, false));
    EXPECT_TRUE(bare->MakeContextCurrent(1, false));
    EXPECT_EQ(bare->GetCurrentContext(), context);
    // Makes the window's context current again before the slot's context is deleted, so the
    // deleted one is not the current one at that moment.
    EXPECT_TRUE(target->MakeContextCurrent(0, false));
    bare->Release();
    // Releasing the target leaves the slot's context alive. The test deletes it, and only after
    // the target that refers to it has been released.
    Memory::Delete(context);
}

TEST_F(GFXRenderTargetTest, WindowAndOffscreenSizesChangeOnlyWhenTheyDiffer)
{
    GFXRenderTarget* target = MakeMainWindow(GFXDevice::kDriverTypeGLES2, 7, 5);
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(m_kernel->GetGFXDevice()->LogDriverInfos()) << "offscreen rendering needs the device's capabilities";
    target->SetBloomEnabled(true);
    // False means that nothing changed, not that the call failed; the resize to 8 x 6 below
    // returns true.
    EXPECT_FALSE(target->SetWindowSize(7, 5));
    EXPECT_TRUE(target->IsBloomEnabled()) << "the same size keeps the effect state";
    EXPECT_TRUE(target->SetWindowSize(8, 6));
    EXPECT_EQ(target->GetWindowContext()->GetSurfaceWidth(), 8u);
    EXPECT_EQ(target->GetWindowContext()->GetSurfaceHeight(), 6u);
    EXPECT_TRUE(target->IsBloomEnabled()) << "a resize frees effect buffers, not the game's settings";

    // The call returns true although no size is taken over while offscreen rendering is off. The
    // return value alone therefore does not tell whether the size was stored; the same call after
    // enabling stores 32 x 16.
    EXPECT_TRUE(target->SetOffscreenSize(32, 16));
    EXPECT_EQ(target->GetOffscreenWidth(), 0u) << "offscreen rendering is off";
    target->EnableOffscreenRendering(true);
    EXPECT_TRUE(target->SetOffscreenSize(32, 16));
    EXPECT_EQ(target->GetOffscreenWidth(), 32u);
    EXPECT_EQ(target->GetOffscreenHeight(), 16u);
}

// Copies a 7 x 5 window into a 4 x 4 texture, then attaches the texture to a framebuffer to read
// it back, as OpenGL ES has no call that fetches texture pixels directly.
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
    // Prefilled so that a glReadPixels that fails and writes nothing cannot look like a correct
    // copy.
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
    EXPECT_EQ(target->CopyToTexture(large), 1) << "larger than the window: updated over the window's size";
    EXPECT_EQ(target->CopyToTexture(nullptr), 0);
    large->Release();
    depth->Release();
    texture->Release();
}

// A 480 x 320 window on an ES 1.1 device: a wide red ground, a green block
// in the top-right corner and a half-transparent blue one bottom-left.
class GFXRenderTargetFrameCopyTest : public GLESFixture::DeviceTest
{
protected:
    GFXRenderTargetFrameCopyTest() : GLESFixture::DeviceTest(GFXDevice::kDriverTypeGLES, 480, 320) {}
    void SetUp() override
    {
        GLESFixture::DeviceTest::SetUp();
        // Painting needs the window's context, so it is left out when the base fixture did not
        // come up. The test bodies make the same check before they use m_window or m_device.
        if (IsSetUp())
            GLESFixture::Paint(kFrame);
    }
    void TearDown() override
    {
        // Textures and buffers are dropped while the device still exists; the base TearDown
        // follows.
        for (RefCounter* object : m_objects)
            object->Release();
        GLESFixture::DeviceTest::TearDown();
    }
    // Returns a texture without device storage. It gets some from one of the Create calls, and one
    // test passes it on empty to see the copy refused.
    GFXTexture* NewTexture()
    {
        m_objects.push_back(Memory::New<GFXTexture>(kMemCategoryTextures));
        return static_cast<GFXTexture*>(m_objects.back());
    }
    GFXPixelBuffer* NewBuffer(uint32_t pixels, uint32_t format)
    {
        GFXPixelBuffer* buffer = nullptr;
        EXPECT_TRUE(GFXPixelBuffer::Create(pixels, format, buffer));
        m_objects.push_back(buffer);
        return buffer;
    }
    // Picks one four-byte pixel out of tightly packed rows. The width is that of the pixel array,
    // not of the frame: (0, 1) in a 100-wide buffer is byte 400. Three-byte formats do not fit
    // this indexing.
    static std::vector<uint8_t> At(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t x, uint32_t y)
    {
        const size_t at = (static_cast<size_t>(y) * width + x) * 4;
        return {pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
    }

    // The green block covers x 400 to 479 and y 300 to 319, so (479, 319) is the last pixel of the
    // frame. The blue block covers 0 to 7 both ways.
    const std::vector<GLESFixture::Rect> kFrame = {
        {0, 0, 480, 320, 200, 10, 10, 255}, {400, 300, 80, 20, 10, 220, 30, 255}, {0, 0, 8, 8, 20, 40, 250, 128}};
    // Held through the common RefCounter base so that one list can release textures and pixel
    // buffers alike.
    std::vector<RefCounter*> m_objects;
};

// A texture of another size is updated over the smaller of the two sizes
// and keeps the rest; one of the frame's size is re-specified whole, its
// format deciding whether alpha is kept.
TEST_F(GFXRenderTargetFrameCopyTest, CopiesUpdateInPlaceOrRespecifyAtTheFrameSize)
{
    if (!IsSetUp())
        return;
    GFXTexture* large = NewTexture();
    ASSERT_TRUE(large->CreateRGB24(512, 512, 1, GFXTexture::kKindOrdinary, 0, 0, nullptr, 0, 1)) << "opaque white";
    ASSERT_EQ(m_window->CopyToTexture(large), 1);
    std::vector<uint8_t> pixels = ReadTexturePixels(large, NewTexture());
    ASSERT_FALSE(pixels.empty());
    // The last pixel of the frame must have arrived, while x = 480 and y = 320 below are the first
    // column and row past it and must still be white.
    EXPECT_EQ(At(pixels, 512, 479, 319), (std::vector<uint8_t>{10, 220, 30, 255}));
    EXPECT_EQ(At(pixels, 512, 100, 100), (std::vector<uint8_t>{200, 10, 10, 255}));
    EXPECT_EQ(At(pixels, 512, 480, 10), (std::vector<uint8_t>{255, 255, 255, 255})) << "right of the frame";
    EXPECT_EQ(At(pixels, 512, 10, 320), (std::vector<uint8_t>{255, 255, 255, 255})) << "above the frame";

    // 480 and 320 are not powers of two, so the exact-size cases need this support. The checks on
    // the 512 x 512 texture have already run by this point.
    if (!m_device->GetCapabilities().npotTextures)
        GTEST_SKIP() << "the ES 1.1 context offers no non-power-of-two textures";
    struct Case
    {
        bool alpha;
        uint8_t expectedAlpha;
    };
    // The pixel at (2, 2) lies in the blue block with alpha 128. An RGBA texture keeps that value;
    // an RGB24 one has no alpha to store and reads back as 255.
    for (const Case& c : {Case{true, 128}, Case{false, 255}})
    {
        GFXTexture* exact = NewTexture();
        ASSERT_TRUE(c.alpha ? exact->CreateRGBA(480, 320, 1, GFXTexture::kKindAttachment, 0, 0, nullptr, 0, 1)
                            : exact->CreateRGB24(480, 320, 1, GFXTexture::kKindAttachment, 0, 0, nullptr, 0, 1));
        ASSERT_EQ(m_window->CopyToTexture(exact), 1);
        std::vector<uint8_t> copied = ReadTexturePixels(exact, NewTexture());
        ASSERT_FALSE(copied.empty());
        EXPECT_EQ(At(copied, 480, 2, 2), (std::vector<uint8_t>{20, 40, 250, c.expectedAlpha})) << c.alpha;
        EXPECT_EQ(At(copied, 480, 479, 319), (std::vector<uint8_t>{10, 220, 30, 255}));
    }
}

TEST_F(GFXRenderTargetFrameCopyTest, CopiesTheDeviceCannotTakeAreRefused)
{
    if (!IsSetUp())
        return;
    GFXTexture* depth = NewTexture();
    ASSERT_TRUE(depth->CreateDepth16(64, 64, 1, GFXTexture::kKindRenderbuffer, 0, 0, nullptr, 0, 1));
    EXPECT_EQ(m_window->CopyToTexture(depth), 0);
    EXPECT_EQ(m_window->CopyToTexture(NewTexture()), 0) << "no device storage";
    EXPECT_EQ(m_window->CopyToTexture(nullptr), 0);

    // Without non-power-of-two support nothing would be copied: refused,
    // not reported done.
    GFXTexture* npot = NewTexture();
    // Support is switched on just to create the 48 x 32 texture and off again before the copy. The
    // texture thus has storage, and the missing support is what remains to refuse it.
    m_device->OverrideFramebufferCapabilities(true, true);
    ASSERT_TRUE(npot->CreateRGBA(48, 32, 1, GFXTexture::kKindAttachment, 0, 0, nullptr, 0, 1));
    m_device->OverrideFramebufferCapabilities(true, false);
    EXPECT_EQ(m_window->CopyToTexture(npot), 0);
}

// Binding the texture for the copy leaves the device's texture unit 0 as
// its state cache believes it is.
TEST_F(GFXRenderTargetFrameCopyTest, ACopyRestoresTheBindingOfTextureUnitZero)
{
    if (!IsSetUp())
        return;
    // Two textures are needed: if the copy left its own target bound, the handle found afterwards
    // would differ from this one.
    GFXTexture* bound = NewTexture();
    GFXTexture* target = NewTexture();
    ASSERT_TRUE(bound->CreateRGBA(64, 64, 1, GFXTexture::kKindAttachment, 0, 0, nullptr, 0, 1));
    ASSERT_TRUE(target->CreateRGBA(64, 64, 1, GFXTexture::kKindAttachment, 0, 0, nullptr, 0, 1));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, bound->GetDeviceHandle());
    ASSERT_EQ(m_window->CopyToTexture(target), 1);
    GLint binding = 0;
    // The query answers for the active texture unit, which was set to unit 0 before the copy.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &binding);
    EXPECT_EQ(static_cast<uint32_t>(binding), bound->GetDeviceHandle());
}

// A rectangle past the frame is clipped to it, and the clipped rows keep
// the requested width's stride.
TEST_F(GFXRenderTargetFrameCopyTest, ReadsClipToTheFrameAndKeepTheCallersRowStride)
{
    if (!IsSetUp())
        return;
    GFXPixelBuffer* buffer = NewBuffer(100 * 100, GFXPixelBuffer::kPixelFormatRGBA);
    ASSERT_TRUE(buffer->Lock(GFXPixelBuffer::kLockWrite));
    std::memset(buffer->GetLockedData(), 0xAB, 100 * 100 * 4);
    buffer->Unlock();
    // The frame ends at 480 x 320, so of the 100 x 100 requested from (400, 300) only 80 x 20
    // exist. The call still reports success, and the remainder of the buffer keeps its marker.
    ASSERT_EQ(m_window->ReadPixels(buffer, 400, 300, 100, 100), 1);
    ASSERT_TRUE(buffer->Lock(GFXPixelBuffer::kLockRead));
    std::vector<uint8_t> bytes(buffer->GetLockedData(), buffer->GetLockedData() + 100 * 100 * 4);
    buffer->Unlock();
    const std::vector<uint8_t> green{10, 220, 30, 255}, untouched{0xAB, 0xAB, 0xAB, 0xAB};
    EXPECT_EQ(At(bytes, 100, 0, 0), green);
    // Rows packed 80 wide would fill pixels 0 to 1599 of the buffer. This one is pixel 19 * 100 +
    // 79 = 1979 and would still hold the marker, while pixel 80, checked below, would have been
    // overwritten.
    EXPECT_EQ(At(bytes, 100, 79, 19), green) << "80 x 20 are read";
    EXPECT_EQ(At(bytes, 100, 0, 1), green) << "the second row starts 100 pixels on";
    EXPECT_EQ(At(bytes, 100, 80, 0), untouched);
    EXPECT_EQ(At(bytes, 100, 0, 20), untouched);
}

// Kinds 1, 2 and 4 lay the same pixel out as RGB, RGBA and BGRA.
TEST_F(GFXRenderTargetFrameCopyTest, EachBufferKindGetsItsChannelOrder)
{
    if (!IsSetUp())
        return;
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    // Only prints a note and carries on, since the expected BGRA bytes are the same either way.
    // The null check comes first because glGetString can return null.
    if (!extensions || !std::strstr(extensions, "GL_EXT_read_format_bgra"))
        std::printf("[ NOTE ] no GL_EXT_read_format_bgra: BGRA comes from a swizzled RGBA read\n");
    struct Case
    {
        uint32_t kind;
        std::vector<uint8_t> expected;
    };
    // The painted pixel is red 20, green 40, blue 250, alpha 128. The length of each expected list
    // also serves as the bytes per pixel further down.
    const Case kCases[] = {{GFXPixelBuffer::kPixelFormatRGB, {20, 40, 250}},
                           {GFXPixelBuffer::kPixelFormatRGBA, {20, 40, 250, 128}},
                           {GFXPixelBuffer::kPixelFormatBGRA, {250, 40, 20, 128}}};
    for (const Case& c : kCases)
    {
        GFXPixelBuffer* buffer = NewBuffer(2, c.kind);
        ASSERT_EQ(m_window->ReadPixels(buffer, 3, 3, 2, 1), 1) << c.kind;
        ASSERT_TRUE(buffer->Lock(GFXPixelBuffer::kLockRead));
        // Compares the second of the two pixels, at bytes 3 to 5 for RGB and 4 to 7 for the
        // four-byte kinds. A wrong pixel size would shift it, which the first pixel could not
        // reveal.
        std::vector<uint8_t> second(buffer->GetLockedData() + c.expected.size(),
                                    buffer->GetLockedData() + 2 * c.expected.size());
        buffer->Unlock();
        EXPECT_EQ(second, c.expected) << c.kind;
    }
}

} // namespace
