/*
 * Runs the renderer on a real ES 2.0 window of 16 by 8 pixels and checks it by the pixels read
 * back, by the device's input data and by return values. SetUp makes the window the current
 * target, creates the renderer and paints a known picture, so that a frame left alone can be told
 * from one that was cleared or drawn. The tests change the size and viewport of that one target,
 * so within a test the order of these changes and the render calls matters.
 */
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Vector4.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "GLESFixture.h"

#include <gtest/gtest.h>

using namespace Orrery::EngineCore;

namespace {

// The letterbox test relies on this 2:1 shape and on a width that divides by four.
const uint16_t kRendererWidth = 16, kRendererHeight = 8;
// One rectangle over the whole window, in a colour that is neither the black of a cleared view nor
// the white of the test texture.
const std::vector<GLESFixture::Rect> kRendererPicture = {{0, 0, kRendererWidth, kRendererHeight, 10, 200, 30, 255}};

// A Kernel whose device draws into a small ES 2.0 window painted with a
// known colour, and a renderer on that device.
class RendererTest : public GLESFixture::Test
{
protected:
    void SetUp() override
    {
        GLESFixture::Test::SetUp();
        // Without a window there is nothing to render to; the renderer stays null and TearDown can
        // still delete it.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_target = MakeMainWindow(GFXDevice::kDriverTypeGLES2, kRendererWidth, kRendererHeight);
        ASSERT_NE(m_target, nullptr);
        m_device = m_kernel->GetGFXDevice();
        m_device->SetCurrentRenderTarget(m_target);
        m_renderer = new Renderer(m_device);
        GLESFixture::Paint(kRendererPicture);
    }
    void TearDown() override
    {
        delete m_renderer;
        GLESFixture::Test::TearDown();
    }
    std::vector<uint8_t> ReadFrame()
    {
        // Four bytes for each pixel, 16 * 8 * 4 = 512. glReadPixels writes nothing when it fails,
        // and the 0xAB filling then matches none of the expected pictures.
        std::vector<uint8_t> pixels(kRendererWidth * kRendererHeight * 4, 0xAB);
        glReadPixels(0, 0, kRendererWidth, kRendererHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }

    GFXRenderTarget* m_target = nullptr;
    GFXDevice* m_device = nullptr;
    Renderer* m_renderer = nullptr;
};

TEST_F(RendererTest, AViewWithoutSceneIsClearedToOpaqueBlack)
{
    // White on purpose: the black expected below can then not come from a clear colour that was
    // already set.
    m_device->GetInputDatas().clearColor = 0xFFFFFFFF;
    EXPECT_TRUE(m_renderer->Render(nullptr, true));
    EXPECT_EQ(ReadFrame(), GLESFixture::Expected(kRendererWidth, kRendererHeight,
                                                 {{0, 0, kRendererWidth, kRendererHeight, 0, 0, 0, 255}}));
}

TEST_F(RendererTest, NothingStartsOnAStopRequestOrAnEmptyTarget)
{
    const std::vector<uint8_t> painted = GLESFixture::Expected(kRendererWidth, kRendererHeight, kRendererPicture);
    // One side of zero is enough for a refusal, even though the height is still valid.
    m_target->SetSize(0, kRendererHeight);
    EXPECT_FALSE(m_renderer->Render(nullptr, true));
    // The size is given back before the stop request, so that the second refusal has the stop as
    // its only cause.
    m_target->SetSize(kRendererWidth, kRendererHeight);
    EXPECT_EQ(ReadFrame(), painted);

    m_kernel->RequestStop();
    EXPECT_FALSE(m_renderer->Render(nullptr, true));
    EXPECT_EQ(ReadFrame(), painted);
}

TEST_F(RendererTest, InternalMaterialsAreSetUpAndTheOptionsKeepRawValues)
{
    GFXMaterial* substitute = m_renderer->GetInternalMaterial(Renderer::kMaterialSubstitute);
    ASSERT_NE(substitute, nullptr);
    EXPECT_EQ(substitute->GetColor(GFXMaterial::kColorEmissive), 0xFF00FFFFu);
    GFXMaterial* sky = m_renderer->GetInternalMaterial(Renderer::kMaterialSkyBox);
    ASSERT_NE(sky, nullptr);
    // Of the three masked flags only 0x80 may be set; the other bits are not looked at.
    EXPECT_EQ(sky->GetFlags() & (0x20u | 0x400u | 0x80u), 0x80u);
    EXPECT_EQ(sky->GetShadingMode(), 1);
    ASSERT_NE(m_renderer->GetSkyBoxMesh(), nullptr);
    EXPECT_EQ(m_renderer->GetSkyBoxMesh()->GetSubsetCount(), 6u);

    EXPECT_EQ(m_renderer->GetMaxLightsPerObject(), 128u);
    // Both ends of the range come back unchanged, so the setter neither clamps nor replaces a zero
    // by the default of 128.
    for (uint32_t value : {0u, 0xFFFFFFFFu})
    {
        m_renderer->SetMaxLightsPerObject(value);
        EXPECT_EQ(m_renderer->GetMaxLightsPerObject(), value);
    }
}

TEST_F(RendererTest, ACameraWithoutAttributesOrAViewportWithoutHeightIsRefused)
{
    // Type 0 makes an object without camera attributes, which RenderCamera has to refuse.
    Object* plain = m_kernel->GetObjectFactory()->CreateObject(0, 0);
    EXPECT_FALSE(m_renderer->RenderCamera(plain));
    plain->Release();

    Object* camera = m_kernel->GetObjectFactory()->CreateObject(Object::kTypeCamera, 0);
    m_target->SetViewport(GFXRenderTarget::Viewport{0.0f, 0.0f, 1.0f, 0.0f});
    EXPECT_FALSE(m_renderer->SetupCamera(camera, nullptr, nullptr));
    // The same camera is accepted once the viewport has a height, so the zero height alone caused
    // the refusal.
    m_target->SetViewport(GFXRenderTarget::Viewport{0.0f, 0.0f, 1.0f, 1.0f});
    EXPECT_TRUE(m_renderer->SetupCamera(camera, nullptr, nullptr));
    camera->Release();
}

TEST_F(RendererTest, AClipPlaneBecomesTheNearPlaneOfThePass)
{
    Object* camera = m_kernel->GetObjectFactory()->CreateObject(Object::kTypeCamera, 0);
    // The camera looks down -z from the origin; the plane z = -5 faces it.
    const Plane clip(0.0f, 0.0f, -1.0f, -5.0f);
    // A point lies on the plane when normal * point + d is 0: for z = -5 that is 5 - 5. Points
    // farther away give a positive value, so z = -10 gives 5.
    ASSERT_TRUE(m_renderer->SetupCamera(camera, &clip, nullptr));
    auto* attributes = static_cast<ObjectCameraAttributes*>(camera->GetAttributes(Object::kTypeCamera));
    // The projection is read from the device, where SetupCamera leaves the one fitted to the clip
    // plane; the camera's attributes supply the view only.
    Matrix44 viewProjection;
    // Multiply(out, a, b) applies b first.
    Matrix44::Multiply(viewProjection, m_device->GetInputDatas().projection, attributes->GetViewMatrix());
    // The second point lies off the view axis: the whole plane has to land on the near plane, not
    // just its centre.
    for (const Vector3& point : {Vector3(0.0f, 0.0f, -5.0f), Vector3(1.0f, -0.5f, -5.0f)})
    {
        Vector4 clipSpace;
        Matrix44::TransformVector4(clipSpace, viewProjection, Vector4(point.x, point.y, point.z, 1.0f));
        // In OpenGL clip space the near plane is where z / w is -1.
        EXPECT_NEAR(clipSpace.z / clipSpace.w, -1.0f, 1e-4f);
    }
    // The frustum has to take over the clip plane as well, not only the projection.
    const Plane& near = m_renderer->GetFrustum().planes[Frustum::kPlaneNear];
    EXPECT_FLOAT_EQ(near.d, -5.0f);
    camera->Release();
}

// A square picture on a target twice as wide as high keeps its aspect
// between black bars; without a texture the whole target is black.
TEST_F(RendererTest, FullScreenPicturesAreLetterboxedBetweenBlackBars)
{
    // Texture creation reads the driver's capabilities.
    ASSERT_TRUE(m_device->LogDriverInfos());
    GFXTexture* texture = Memory::New<GFXTexture>(kMemCategoryTextures);
    std::vector<uint8_t> texels(4 * 4 * 3, 255);
    ASSERT_TRUE(texture->CreateRGB(4, 4, 1, 0, 0, 0, texels.data(), GFXTexture::kFormatRGB, 1));
    // A viewport of half the size, to show that picture and bars still cover the whole target.
    m_target->SetViewport(GFXRenderTarget::Viewport{0.25f, 0.25f, 0.5f, 0.5f});
    m_renderer->RenderFullScreenTexture(texture);
    const std::vector<uint8_t> frame = ReadFrame();
    for (uint16_t x = 0; x < kRendererWidth; ++x)
    {
        // The 4 by 4 picture grows to the full height of 8 and is then 8 wide, which leaves bars
        // of 4: columns 4 to 11 show it.
        const bool picture = x >= kRendererWidth / 4 && x < kRendererWidth * 3 / 4;
        // Rows 0, 4 and 7: the picture has to reach both the lower and the upper edge.
        for (uint16_t y : {0, kRendererHeight / 2, kRendererHeight - 1})
        {
            const uint8_t red = frame[(y * kRendererWidth + x) * 4];
            if (picture)
                EXPECT_GE(red, 250) << x << "," << y;
            else
                EXPECT_EQ(red, 0) << x << "," << y;
        }
    }
    // The viewport the view had is given back.
    EXPECT_FLOAT_EQ(m_target->GetViewport().width, 0.5f);
    texture->Release();

    // Painted again, so that the black must come from the movie call and not from the bars of the
    // picture before.
    GLESFixture::Paint(kRendererPicture);
    m_renderer->RenderFullScreenMovie(nullptr);
    EXPECT_EQ(ReadFrame(), GLESFixture::Expected(kRendererWidth, kRendererHeight,
                                                 {{0, 0, kRendererWidth, kRendererHeight, 0, 0, 0, 255}}));
}

} // namespace
