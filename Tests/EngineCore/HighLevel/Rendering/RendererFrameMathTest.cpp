/*
 * Checks the plain arithmetic behind a frame: the view for drawing into a render map, the split of
 * a view between two stereo eyes, the lens constants of each eye and the letterbox of a picture.
 * The functions take and return numbers only, so no device is needed. Expected values are worked
 * out by hand and compared with gtest's float tolerance.
 */
#include "EngineCore/HighLevel/Rendering/RendererFrameMath.h"

#include <gtest/gtest.h>

using namespace Orrery::EngineCore;
using namespace Orrery::EngineCore::RendererFrameMath;

namespace {

TEST(RendererFrameMathTest, RenderMapViewportAndAspectScaleByWayIn)
{
    // With framebuffer set, the whole viewport is used and the scale is the target's aspect over
    // the texture's: 1.333 / 2 = 0.667. Without it, the viewport is the map's share of the target,
    // 512 / 1024 by 256 / 768, and the scale is 256 / 512.
    struct Row
    {
        bool framebuffer;
        uint32_t textureWidth, textureHeight, targetWidth, targetHeight;
        float width, height, scale;
    } rows[] = {
        {true, 512, 256, 1024, 768, 1.0f, 1.0f, 1.0f * (1024.0f / 768.0f) / 2.0f},
        {false, 512, 256, 1024, 768, 0.5f, 256.0f / 768.0f, 0.5f},
        // A map larger than the target is clamped to the whole target.
        {false, 2048, 1024, 1024, 768, 1.0f, 1.0f, 0.5f},
        // An empty texture gives reciprocal 0, never a division by zero.
        {true, 512, 0, 1024, 768, 1.0f, 1.0f, 0.0f},
    };
    // The saved position of 0.25 and offset of 0.3 must not survive: each row is expected to come
    // out with both at 0.
    const RenderMapView saved{{0.25f, 0.25f, 0.5f, 0.5f}, 1.0f, 0.3f};
    for (const Row& row : rows)
    {
        const RenderMapView view = ComputeRenderMapView(saved, row.framebuffer, row.textureWidth, row.textureHeight,
                                                        row.targetWidth, row.targetHeight);
        SCOPED_TRACE(row.textureWidth * 10000 + row.textureHeight);
        EXPECT_FLOAT_EQ(view.viewport.x, 0.0f);
        EXPECT_FLOAT_EQ(view.viewport.y, 0.0f);
        EXPECT_FLOAT_EQ(view.viewport.width, row.width);
        EXPECT_FLOAT_EQ(view.viewport.height, row.height);
        EXPECT_FLOAT_EQ(view.aspectRatioScale, row.scale);
        EXPECT_FLOAT_EQ(view.projectionOffset, 0.0f);
    }
}

TEST(RendererFrameMathTest, StereoEyesSplitTheViewByMode)
{
    // An uneven view, so that modes 3 and 4 show it handed through unchanged. The other modes
    // ignore it and halve the whole target.
    const GFXRenderTarget::Viewport view{0.1f, 0.2f, 0.3f, 0.4f};
    // Modes 1 and 5 split side by side, 2 and 6 one above the other, and each pair shares its
    // viewports. They differ in the factor: 0.5 and 2 for modes 1 and 2, but 1 for 5 and 6.
    struct Row
    {
        uint8_t mode;
        GFXRenderTarget::Viewport left, right;
        float factor;
    } rows[] = {
        {1, {0, 0, 0.5f, 1}, {0.5f, 0, 0.5f, 1}, 0.5f}, {2, {0, 0.5f, 1, 0.5f}, {0, 0, 1, 0.5f}, 2.0f},
        {3, view, view, 1.0f},                         {4, view, view, 1.0f},
        {5, {0, 0, 0.5f, 1}, {0.5f, 0, 0.5f, 1}, 1.0f}, {6, {0, 0.5f, 1, 0.5f}, {0, 0, 1, 0.5f}, 1.0f},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.mode);
        EXPECT_FLOAT_EQ(StereoAspectFactor(row.mode), row.factor);
        for (uint8_t eye = 1; eye <= 2; ++eye)
        {
            const GFXRenderTarget::Viewport got = StereoEyeViewport(row.mode, eye, view);
            const GFXRenderTarget::Viewport& want = eye == 1 ? row.left : row.right;
            EXPECT_FLOAT_EQ(got.x, want.x);
            EXPECT_FLOAT_EQ(got.y, want.y);
            EXPECT_FLOAT_EQ(got.width, want.width);
            EXPECT_FLOAT_EQ(got.height, want.height);
        }
    }
}

TEST(RendererFrameMathTest, StereoLensCentresMirrorBetweenEyes)
{
    const float distortion[4] = {1.0f, 0.2f, 0.3f, 0.4f};
    const float offset[2] = {0.1f, 0.2f};
    const float scale[2] = {2.0f, 3.0f};
    float left[12], right[12];
    FillStereoLens(left, 1, distortion, offset, scale);
    FillStereoLens(right, 2, distortion, offset, scale);
    // The second four are the eye's centre and its lens centre. A quarter of the x offset and half
    // of the y offset are added for the left eye, 0.25 + 0.025 and 0.5 + 0.1, and taken away for
    // the right. The last pair matches the scale over 4 and 2: 2 / 4 and 3 / 2.
    const float wantLeft[12] = {1.0f, 0.2f, 0.3f, 0.4f, 0.25f, 0.5f, 0.275f, 0.6f, 4.0f, 2.0f, 0.5f, 1.5f};
    const float wantRight[12] = {1.0f, 0.2f, 0.3f, 0.4f, 0.75f, 0.5f, 0.725f, 0.4f, 4.0f, 2.0f, 0.5f, 1.5f};
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_FLOAT_EQ(left[i], wantLeft[i]) << i;
        EXPECT_FLOAT_EQ(right[i], wantRight[i]) << i;
    }
}

TEST(RendererFrameMathTest, LetterboxKeepsThePictureAspect)
{
    // The wider picture, 1.778 on 1.333, keeps its full width and takes 1.333 / 1.778 = 0.75 of
    // the height; the narrower one gives up width instead.
    struct Row
    {
        float picture, target, halfX, halfY;
    } rows[] = {
        {640.0f / 360.0f, 1024.0f / 768.0f, 1.0f, 0.75f},
        {4.0f / 3.0f, 16.0f / 9.0f, 0.75f, 1.0f},
        {1.5f, 1.5f, 1.0f, 1.0f},
        // A movie without size draws nothing rather than dividing by zero.
        {0.0f, 1.5f, 0.0f, 1.0f},
    };
    for (const Row& row : rows)
    {
        // No row expects -1, so an output left unwritten fails.
        float x = -1.0f, y = -1.0f;
        ComputeLetterbox(row.picture, row.target, 1.0f, x, y);
        EXPECT_FLOAT_EQ(x, row.halfX) << row.picture;
        EXPECT_FLOAT_EQ(y, row.halfY) << row.picture;
    }
}

} // namespace
