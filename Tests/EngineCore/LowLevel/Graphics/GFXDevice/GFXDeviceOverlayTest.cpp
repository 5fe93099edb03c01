/*
 * Draws overlay passes, full-screen fades and interleaved stencil masks through the device, then
 * checks the states requested of the context, the vertices left in the 2D pool and the pixels read
 * back. The fixture supplies the device, its context and the frame size; the helpers here add a
 * draw that makes the stencil visible as colour. A drawing test calls glFinish before ReadFrame,
 * so that the pixels are complete. Changes to the rotation, the target's size or the current
 * target are undone inside the test that made them.
 */
#include "OverlayFixture.h"

#include <cmath>
#include <cstdlib>

using namespace Orrery::EngineCore;

namespace {

typedef GFXDeviceContext Ctx;

class GFXDeviceOverlayTest : public OverlayFixture::Test
{
protected:
    static std::string Column(const std::vector<uint8_t>& frame)
    {
        std::string text;
        for (int y = 0; y < OverlayFixture::kHeight; ++y)
            text += std::to_string(Pixel(frame, 5, y)[0]) + " ";
        return text;
    }
    // Draws white over the whole frame where the stencil's bit 0 is set.
    void DrawWhereStencilIsSet()
    {
        ASSERT_TRUE(m_device->BeginOverlayPass(true, 1.0f));
        Context()->SetState(Ctx::kStencilTestEnable, 1);
        Context()->SetState(Ctx::kStencilFunction, Ctx::kCompareEqual);
        Context()->SetState(Ctx::kStencilReference, 1);
        // With reference and mask both 1 the test compares only bit 0: a stencil value of 3
        // passes, 2 fails.
        Context()->SetState(Ctx::kStencilFunctionMask, 1);
        // Half grey is enough for white: the colour is doubled on its way to the frame, as the
        // fade test's 127 read back as 254 shows.
        ASSERT_EQ(DrawPlain(-1, -1, 1, 1, MakeGFXColor(128, 128, 128, 255)), 1);
        m_device->EndOverlayPass();
        glFinish();
    }
};

TEST_P(GFXDeviceOverlayTest, PassBindsThe2DPoolWithItsStatesAndEndReleasesIt)
{
    if (!IsSetUp())
        return;
    GFXDevice::InputDatas& in = m_device->GetInputDatas();
    ASSERT_EQ(m_device->BeginOverlayPass(true, 1.0f), 1);
    ASSERT_NE(Pool().buffer, nullptr);
    EXPECT_GE(Pool().buffer->vertexCount, 4096u);
    EXPECT_EQ(in.vertexBuffer, Pool().buffer);
    EXPECT_EQ(in.overlayPass, 1);
    EXPECT_EQ(Context()->GetRequested(Ctx::kDepthTestEnable), 0u);
    EXPECT_EQ(Context()->GetRequested(Ctx::kBlendEnable), 1u);
    EXPECT_EQ(Context()->GetRequested(Ctx::kLineSmoothEnable), 1u);
    EXPECT_EQ(Context()->GetStage(0).words[Ctx::kStageWrapS], Ctx::kWrapClampToEdge);
    EXPECT_EQ(m_device->EndOverlayPass(), 1);
    EXPECT_EQ(in.vertexBuffer, nullptr);
    EXPECT_EQ(in.overlayPass, 0);
    EXPECT_EQ(Context()->GetRequested(Ctx::kLineSmoothEnable), 0u);
}

TEST_P(GFXDeviceOverlayTest, PassTurnsTheProjectionWithTheViewportUnlessAskedNot)
{
    if (!IsSetUp())
        return;
    m_device->SetRotationAngle(90);
    ASSERT_EQ(m_device->BeginOverlayPass(false, 1.0f), 1);
    // GetInputDatas returns a reference, so the matrix is copied before the next pass overwrites
    // it.
    const Matrix44 turned = m_device->GetInputDatas().projection;
    m_device->EndOverlayPass();
    ASSERT_EQ(m_device->BeginOverlayPass(true, 1.0f), 1);
    const Matrix44 plain = m_device->GetInputDatas().projection;
    m_device->EndOverlayPass();
    m_device->SetRotationAngle(0);
    Vector3 x;
    Matrix44::TransformPoint(x, turned, Vector3(1.0f, 0.0f, 0.0f));
    EXPECT_NEAR(x.x, 0.0f, 1e-6f);
    // Either turning direction passes: the x axis has to land on y with length 1, whatever its
    // sign.
    EXPECT_NEAR(std::fabs(x.y), 1.0f, 1e-6f);
    Matrix44::TransformPoint(x, plain, Vector3(1.0f, 0.0f, 0.0f));
    EXPECT_NEAR(x.x, 1.0f, 1e-6f);
}

// A -0 left in the projection's translation makes the unit quad's transform
// rows differ bit for bit from the pool draws' rows, so every switch between
// the two would send the same row again.
TEST_P(GFXDeviceOverlayTest, PassProjectionTranslationHasNoNegativeZero)
{
    if (!IsSetUp())
        return;
    for (int16_t angle : {0, 90, 180, -90})
    {
        m_device->SetRotationAngle(angle);
        ASSERT_EQ(m_device->BeginOverlayPass(false, 1.0f), 1);
        const Matrix44 projection = m_device->GetInputDatas().projection;
        m_device->EndOverlayPass();
        // Elements 12 to 14 are the translation for row vectors. -0 == 0 is true, so signbit is
        // needed to tell the two zeros apart.
        for (uint32_t k = 12; k < 15; ++k)
            EXPECT_FALSE(projection.m[k] == 0.0f && std::signbit(projection.m[k])) << "angle " << angle << " m" << k;
    }
    m_device->SetRotationAngle(0);
}

TEST_P(GFXDeviceOverlayTest, ScreenFadeHalvesTheColourAndTakesItsAlphaFromTheClampedOpacity)
{
    if (!IsSetUp())
        return;
    EXPECT_EQ(m_device->DrawFullScreenColor(MakeGFXColor(255, 128, 64, 0), 2.0f), 1);
    // 255, 128 and 64 halve to 127, 64 and 32. The colour's own alpha of 0 is ignored; opacity 2
    // is clamped to 1 and gives 255.
    EXPECT_EQ(Context()->GetRequested(Ctx::kEmissionColor), MakeGFXColor(127, 64, 32, 255));
    // Opaque: drawn with blending off.
    EXPECT_EQ(Context()->GetRequested(Ctx::kBlendEnable), 0u);
    glFinish();
    const std::vector<uint8_t> frame = ReadFrame();
    for (int y : {0, OverlayFixture::kHeight - 1})
    {
        for (int x : {0, OverlayFixture::kWidth - 1})
        {
            const uint8_t* p = Pixel(frame, x, y);
            EXPECT_NEAR(p[0], 254, 2) << x << "," << y;
            EXPECT_NEAR(p[1], 128, 2);
            EXPECT_NEAR(p[2], 64, 2);
        }
    }
    // A NaN opacity fades nothing in.
    EXPECT_EQ(m_device->DrawFullScreenColor(MakeGFXColor(0, 0, 0, 0), std::nanf("")), 1);
    // With alpha 0 the black fade leaves the frame as it was, so the pixel read below still shows
    // the first fade's 254.
    EXPECT_EQ(GFXColorAlpha(Context()->GetRequested(Ctx::kEmissionColor)), 0);
    glFinish();
    EXPECT_NEAR(Pixel(ReadFrame(), 3, 3)[0], 254, 2);
}

TEST_P(GFXDeviceOverlayTest, StencilMaskRowsInvertEveryOtherRowWithoutWritingColour)
{
    if (!IsSetUp())
        return;
    const std::vector<uint8_t> before = ReadFrame();
    ASSERT_TRUE(m_device->DrawInterleavedStencilMask(true));
    EXPECT_EQ(Pool().end - Pool().first, 10u) << "5 lines over an 11-pixel viewport";
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_EQ(PoolVertex(Pool().first + i)[1], static_cast<float>(i / 2 * 2));
    EXPECT_EQ(PoolVertex(Pool().first + 1)[0], static_cast<float>(OverlayFixture::kWidth));
    glFinish();
    EXPECT_EQ(ReadFrame(), before);
    EXPECT_EQ(m_device->GetInputDatas().vertexBuffer, nullptr);

    DrawWhereStencilIsSet();
    const std::vector<uint8_t> frame = ReadFrame();
    // The lines lie on row boundaries: this rasteriser lights the row below
    // each, and the one at 0 falls off the frame.
    int marked = 0;
    // The last line lies at y = 8, so with rows 1, 3, 5 and 7 marked, rows 8 to 10 are all plain.
    // Comparing 8 with 9 would fail, hence the stop at 7 against 8.
    for (int y = 0; y < 8; ++y)
    {
        const uint8_t row = Pixel(frame, 5, y)[0];
        EXPECT_NE(row, Pixel(frame, 5, y + 1)[0]) << "rows " << y << " and " << y + 1 << ": " << Column(frame);
        marked += row > 128;
    }
    EXPECT_GT(marked, 0);
}

TEST_P(GFXDeviceOverlayTest, StencilMaskColumnsAlternateAcrossTheFrame)
{
    if (!IsSetUp())
        return;
    ASSERT_TRUE(m_device->DrawInterleavedStencilMask(false));
    EXPECT_EQ(Pool().end - Pool().first, 16u);
    DrawWhereStencilIsSet();
    const std::vector<uint8_t> frame = ReadFrame();
    // Eight lines over 16 columns; the comparison runs from 1 against 2 up to 13 against 14 and
    // leaves out both edge columns.
    for (int x = 1; x < OverlayFixture::kWidth - 2; ++x)
        EXPECT_NE(Pixel(frame, x, 4)[0], Pixel(frame, x + 1, 4)[0]) << "columns " << x << " and " << x + 1;
}

// The pool was made for 4,096 vertices and the lines of a wider viewport
// were locked past its end.
TEST_P(GFXDeviceOverlayTest, StencilMaskWiderThanThePoolGrowsThePoolInsteadOfWritingPastIt)
{
    if (!IsSetUp())
        return;
    // 5001 / 2 gives 2500 lines and so 5000 vertices, 904 more than 4096.
    const uint16_t wide = 5001;
    m_device->GetCurrentRenderTarget()->SetSize(wide, OverlayFixture::kHeight);
    ASSERT_TRUE(m_device->DrawInterleavedStencilMask(false));
    m_device->GetCurrentRenderTarget()->SetSize(OverlayFixture::kWidth, OverlayFixture::kHeight);
    // An ASSERT, because reading vertex 4999 below is valid only in a pool this large.
    ASSERT_GE(Pool().buffer->vertexCount, 5000u);
    EXPECT_EQ(Pool().end - Pool().first, 5000u);
    EXPECT_EQ(PoolVertex(Pool().first + 4999)[0], 4998.0f);
}

TEST_P(GFXDeviceOverlayTest, StencilMaskNeedsAWindowContext)
{
    if (!IsSetUp())
        return;
    GFXRenderTarget* window = m_device->GetCurrentRenderTarget();
    // The added reference keeps the target alive while the device has none set; it is given back
    // once the target is current again.
    window->AddRef();
    m_device->SetCurrentRenderTarget(nullptr);
    EXPECT_FALSE(m_device->DrawInterleavedStencilMask(true));
    m_device->SetCurrentRenderTarget(window);
    window->Release();
}

INSTANTIATE_TEST_SUITE_P(Drivers, GFXDeviceOverlayTest, ::testing::Values(2u, 1u), OverlayFixture::DriverName);

} // namespace
