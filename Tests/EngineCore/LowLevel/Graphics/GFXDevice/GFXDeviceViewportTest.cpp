/*
 * Checks how SetupViewport turns the render target's size, its relative viewport, the rotation
 * angle, an aspect factor and an optional clip rectangle into pixel viewport, scissor and aspect
 * values. The fixture joins a device, a target and a context by hand; each test changes the target
 * or device, calls SetupViewport and compares the device's input data and, in two of the tests,
 * the states requested from the context. Device and target live through a whole test, so
 * consecutive rows also check that values of an earlier call do not linger.
 */
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"

#include <gtest/gtest.h>

using namespace Orrery::EngineCore;

namespace {

// SetupViewport writes requested states only: no driver is needed.
class GFXDeviceViewportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_device = Memory::New<GFXDevice>(kMemCategoryNone);
        m_target = Memory::New<GFXRenderTarget>(kMemCategoryNone);
        m_device->SetCurrentRenderTarget(m_target);
        m_context = Memory::New<GFXDeviceContext>(kMemCategoryNone, nullptr, 1, 1);
        // The driver type is static and outlives the test, so the old value is kept here and put
        // back in TearDown.
        m_driverType = GFXDeviceContext::GetDriverType();
        GFXDeviceContext::SetDriverType(GFXDevice::kDriverTypeGLES2);
        GFXDeviceContext::MakeCurrent(m_context, false);
    }
    void TearDown() override
    {
        // The context is detached before it is deleted, so that the static current context does
        // not point at freed memory.
        GFXDeviceContext::MakeCurrent(nullptr, false);
        GFXDeviceContext::SetDriverType(m_driverType);
        Memory::Delete(m_context);
        Memory::Delete(m_device);
        // The test gives up its own reference to the target last, after the device that was using
        // it is gone.
        m_target->Release();
    }
    uint32_t Requested(GFXDeviceContext::StateWord word) const { return m_context->GetRequested(word); }

    GFXDevice* m_device = nullptr;
    GFXRenderTarget* m_target = nullptr;
    GFXDeviceContext* m_context = nullptr;
    uint8_t m_driverType = 0;
};

TEST_F(GFXDeviceViewportTest, ViewportScissorAndAspectFollowTheSurface)
{
    // The aspect is height over width, inverted at 90 and -90 degrees: 480 / 320 = 1.5 upright and
    // 1 / 1.5 turned. It falls back to 1 for an empty surface and for 5 / 1000 = 0.005, which is
    // below the limit. An empty surface also gives an inverse width of 0 instead of a division by
    // zero.
    const struct
    {
        uint16_t width, height;
        GFXRenderTarget::Viewport relative;
        int16_t rotation;
        bool clipped;
        // Left, bottom, right and top from -1 to 1 across the viewport, cut off at its edges. In
        // the 200 x 100 row the viewport starts at (100, 50) and measures 100 x 50; the clip {-1,
        // 0, 0, 1} keeps its left half and upper half, giving the scissor {100, 75, 50, 25}.
        float clip[4];
        uint32_t viewport[4], scissor[4];
        float aspect, inverseWidth;
    } cases[] = {
        {320, 480, {0, 0, 1, 1}, 0, false, {}, {0, 0, 320, 480}, {0, 0, 320, 480}, 1.5f, 1.0f / 320},
        {320, 480, {0, 0, 1, 1}, 90, false, {}, {0, 0, 320, 480}, {0, 0, 320, 480}, 1.0f / 1.5f, 1.0f / 320},
        {320, 480, {0, 0, 1, 1}, -90, false, {}, {0, 0, 320, 480}, {0, 0, 320, 480}, 1.0f / 1.5f, 1.0f / 320},
        {320, 480, {0, 0, 1, 1}, 0, true, {-2, -2, 2, 2}, {0, 0, 320, 480}, {0, 0, 320, 480}, 1.5f, 1.0f / 320},
        {200, 100, {0.5f, 0.5f, 0.5f, 0.5f}, 0, true, {-1, 0, 0, 1}, {100, 50, 100, 50}, {100, 75, 50, 25}, 0.5f,
         0.01f},
        {0, 0, {0, 0, 1, 1}, 0, false, {}, {0, 0, 0, 0}, {0, 0, 0, 0}, 1.0f, 0.0f},
        {1000, 5, {0, 0, 1, 1}, 0, false, {}, {0, 0, 1000, 5}, {0, 0, 1000, 5}, 1.0f, 0.001f}, // aspect below 0.01
        // One side of the surface changed alone.
        {1000, 500, {0, 0, 1, 1}, 0, false, {}, {0, 0, 1000, 500}, {0, 0, 1000, 500}, 0.5f, 0.001f},
        {500, 500, {0, 0, 1, 1}, 0, false, {}, {0, 0, 500, 500}, {0, 0, 500, 500}, 1.0f, 0.002f},
    };
    // The order of the rows matters: the last two each differ from the row before in just the
    // height or just the width.
    for (const auto& c : cases)
    {
        m_target->SetSize(c.width, c.height);
        m_target->SetViewport(c.relative);
        m_device->SetRotationAngle(c.rotation);
        // A null clip makes the scissor equal to the whole viewport.
        m_device->SetupViewport(1.0f, c.clipped ? c.clip : nullptr);
        const GFXDevice::InputDatas& in = m_device->GetInputDatas();
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " rotation " << c.rotation);
        EXPECT_EQ(in.framebufferWidth, c.width);
        EXPECT_EQ(in.framebufferHeight, c.height);
        const GFXDeviceContext::StateWord viewport[4] = {GFXDeviceContext::kViewportX, GFXDeviceContext::kViewportY,
                                                         GFXDeviceContext::kViewportWidth,
                                                         GFXDeviceContext::kViewportHeight};
        const GFXDeviceContext::StateWord scissor[4] = {GFXDeviceContext::kScissorX, GFXDeviceContext::kScissorY,
                                                        GFXDeviceContext::kScissorWidth,
                                                        GFXDeviceContext::kScissorHeight};
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(Requested(viewport[i]), c.viewport[i]) << i;
            EXPECT_EQ(Requested(scissor[i]), c.scissor[i]) << i;
        }
        EXPECT_FLOAT_EQ(in.viewportAspect, c.aspect);
        EXPECT_FLOAT_EQ(in.inverseViewportWidth, c.inverseWidth);
        EXPECT_EQ(in.viewportWidthFloat, static_cast<float>(c.viewport[2]));
    }
}

// Consecutive calls on one surface: each takes its own factor, and a change
// of the target's relative viewport alone moves the pixels.
TEST_F(GFXDeviceViewportTest, RepeatedCallsFollowTheFactorAndTheRelativeViewport)
{
    m_target->SetSize(200, 100);
    // Each call changes either the factor or the relative viewport, not both. Half the width gives
    // 100 / 100 = 1, which a factor of 2 turns into an aspect of 2. The last call repeats the
    // first and must return to its values.
    const struct
    {
        float factor;
        GFXRenderTarget::Viewport relative;
        float aspect;
        uint32_t x, width;
    } calls[] = {
        {1.0f, {0, 0, 1, 1}, 0.5f, 0, 200},     {2.0f, {0, 0, 1, 1}, 1.0f, 0, 200},
        {2.0f, {0.5f, 0, 0.5f, 1}, 2.0f, 100, 100}, {1.0f, {0.5f, 0, 0.5f, 1}, 1.0f, 100, 100},
        {1.0f, {0, 0, 1, 1}, 0.5f, 0, 200},
    };
    for (const auto& c : calls)
    {
        m_target->SetViewport(c.relative);
        m_device->SetupViewport(c.factor, nullptr);
        const GFXDevice::InputDatas& in = m_device->GetInputDatas();
        SCOPED_TRACE(testing::Message() << "factor " << c.factor << " x " << c.relative.x);
        EXPECT_FLOAT_EQ(in.viewportAspect, c.aspect);
        EXPECT_EQ(in.viewportX, c.x);
        EXPECT_EQ(in.viewportWidth, c.width);
        EXPECT_FLOAT_EQ(in.inverseViewportWidth, 1.0f / c.width);
        EXPECT_EQ(Requested(GFXDeviceContext::kViewportWidth), c.width);
    }
}

TEST_F(GFXDeviceViewportTest, NoRenderTargetGivesAnEmptyViewport)
{
    m_device->SetCurrentRenderTarget(nullptr);
    // The factor of 2 must not scale the fallback aspect, which stays 1 without a target.
    m_device->SetupViewport(2.0f, nullptr);
    const GFXDevice::InputDatas& in = m_device->GetInputDatas();
    EXPECT_EQ(in.viewportWidth, 0);
    EXPECT_EQ(in.inverseViewportHeight, 0.0f);
    EXPECT_EQ(in.viewportAspect, 1.0f);
}

} // namespace
