/*
 * Draws round rectangles and ellipses through the device and checks the vertices it leaves in the
 * dynamic pool, the state it requests and, at the end, the pixels. The fixture's Round and Ellipse
 * fix the colour and texture window, Drawn and At read back the pool range of the last shape, and
 * the tests recompute each rim point from its angle. A full, unrotated, unclipped filled ellipse
 * goes through a cached disc instead and leaves the pool range as it was, so Drawn and At then
 * still describe an earlier shape.
 */
#include "OverlayFixture.h"

#include <cmath>

using namespace Orrery::EngineCore;

namespace {

typedef GFXDeviceContext Ctx;
const float kPi = 3.14159265358979f;

class GFXDeviceShapes2DTest : public OverlayFixture::PassTest
{
protected:
    // The texture window starts at (0.25, 0.5) and spans 0.5 by 0.25, so a point halfway along the
    // box has u = 0.25 + 0.5 * 0.5 = 0.5. Unequal starts and spans keep a swap of u and v from
    // going unnoticed. The result is 1 for a skipped shape as well, so tests check the draw count
    // separately.
    int Round(float x0, float y0, float x1, float y1, int32_t filled, float radius, float clipTop = 0,
              float rotation = 0)
    {
        return m_device->DrawRoundRectangle2D(Vector2(x0, y0), Vector2(x1, y1), rotation, filled,
                                              MakeGFXColor(128, 128, 128, 255), 0, nullptr, 0, 0, clipTop, 0, 0.25f,
                                              0.5f, 0.5f, 0.25f, 1, 1, 4, radius);
    }
    // Angles are in radians, counterclockwise from the right. The texture window is the same as in
    // Round, so the expected coordinates follow the same formulas.
    int Ellipse(float x0, float y0, float x1, float y1, int32_t filled, float minAngle, float maxAngle,
                float clipTop = 0, float rotation = 0)
    {
        return m_device->DrawEllipse2D(Vector2(x0, y0), Vector2(x1, y1), rotation, filled,
                                       MakeGFXColor(128, 128, 128, 255), 0, nullptr, 0, 0, clipTop, 0, 0.25f, 0.5f,
                                       0.5f, 0.25f, 1, 1, 4, minAngle, maxAngle);
    }
    // Vertices in the pool's current range, the centre of a filled shape included.
    uint32_t Drawn() { return Pool().end - Pool().first; }
    uint32_t DrawCalls() { return m_device->GetFrameStatistics().drawCalls; }
    // Vertex i of the last draw: x, y, u, v.
    std::vector<float> At(uint32_t i) { return PoolVertex(Pool().first + i); }
};

TEST(GFXDeviceShapes2D, ParabolicSineAndCosineStayNearTheLibrarys)
{
    float worst = 0.0f;
    // 4001 evenly spaced angles from -pi to pi, both ends included; the worst error of both
    // functions is kept.
    for (int i = -2000; i <= 2000; ++i)
    {
        const float x = kPi * static_cast<float>(i) / 2000.0f;
        worst = std::fmax(worst, std::fabs(GFXDevice::ParabolicSine(x) - std::sin(x)));
        worst = std::fmax(worst, std::fabs(GFXDevice::ParabolicCosine(x) - std::cos(x)));
    }
    EXPECT_LT(worst, 0.0011f);
    // Angles past pi come back into range: the corners run up to 2 pi.
    EXPECT_NEAR(GFXDevice::ParabolicSine(1.5f * kPi), -1.0f, 1e-5f);
    EXPECT_NEAR(GFXDevice::ParabolicCosine(2.0f * kPi), 1.0f, 1e-5f);
    // NaN has to come out as exactly 0, not as NaN, which would otherwise spread into the
    // vertices.
    EXPECT_EQ(GFXDevice::ParabolicSine(NAN), 0.0f);
    // A far angle used to loop for ever on subtractions that no longer move it.
    EXPECT_LE(std::fabs(GFXDevice::ParabolicSine(1e30f)), 1.0f);
    EXPECT_LE(std::fabs(GFXDevice::ParabolicCosine(-1e30f)), 1.0f);
    // 40 pi is twenty whole turns, so the result must be that of 0.5 within the same error as in
    // the basic range.
    EXPECT_NEAR(GFXDevice::ParabolicSine(0.5f + 40.0f * kPi), std::sin(0.5f), 0.0011f);
}

// Takes a snapshot of requested state, stage 0, dirty masks, model, pool range and draw count,
// submits shapes without width or height, and expects all of it unchanged while the calls still
// return 1.
TEST_P(GFXDeviceShapes2DTest, RoundRectangleWithoutWidthTouchesNoState)
{
    if (!IsSetUp())
        return;
    // A previous draw leaves its state; the degenerate one must not move it.
    ASSERT_EQ(Round(-0.5f, -0.5f, 0.5f, 0.5f, 1, 0.1f), 1);
    std::vector<uint32_t> before;
    for (uint32_t w = 0; w < Ctx::kStateWordCount; ++w)
        before.push_back(Context()->GetRequested(static_cast<Ctx::StateWord>(w)));
    // A copy, not a reference, so that it keeps the values from before the degenerate draws.
    const Ctx::Stage stage = Context()->GetStage(0);
    const uint32_t maskA = Context()->GetDirtyMaskA(), maskB = Context()->GetDirtyMaskB();
    const Matrix44 model = m_device->GetInputDatas().model;
    const uint32_t first = Pool().first, end = Pool().end, calls = DrawCalls();
    for (float radius : {0.0f, 0.2f})
    {
        // Translucent, modulated and rotated: everything that would write state.
        ASSERT_EQ(m_device->DrawRoundRectangle2D(Vector2(0.3f, -0.5f), Vector2(0.3f, 0.5f), 1.0f, 1,
                                                 MakeGFXColor(10, 20, 30, 40), 1, NewTexture(true), 0, 0, 0, 0, 0, 0,
                                                 1, 1, 0, 0, 3, radius),
                  1);
        ASSERT_EQ(Round(-0.5f, 0.2f, 0.5f, 0.2f, 0, radius), 1) << "no height either";
    }
    for (uint32_t w = 0; w < Ctx::kStateWordCount; ++w)
        EXPECT_EQ(Context()->GetRequested(static_cast<Ctx::StateWord>(w)), before[w]) << "state word " << w;
    EXPECT_EQ(Context()->GetDirtyMaskA(), maskA);
    EXPECT_EQ(Context()->GetDirtyMaskB(), maskB);
    EXPECT_EQ(Context()->GetStage(0).texture, stage.texture);
    EXPECT_EQ(std::memcmp(Context()->GetStage(0).words, stage.words, sizeof(stage.words)), 0);
    EXPECT_EQ(m_device->GetInputDatas().model, model);
    EXPECT_EQ(Pool().first, first);
    EXPECT_EQ(Pool().end, end);
    EXPECT_EQ(DrawCalls(), calls);
}

TEST_P(GFXDeviceShapes2DTest, RoundRectangleRadiiRimAndCounts)
{
    if (!IsSetUp())
        return;
    const float k = m_device->GetInputDatas().viewportAspect;
    ASSERT_GT(k, 0.0f);
    // w > h and w k >= h: a radius above h / 2 gives ry = h / 2, rx = ry k.
    const float x0 = -1.0f, y0 = -0.2f, x1 = 1.0f, y1 = 0.2f, h = y1 - y0, w = x1 - x0;
    // The radius formula below holds only while the box is wide enough for the height to be the
    // limit, so this is checked first. Here w = 2 and h = 0.4, which gives ry = 0.2.
    ASSERT_GE(w * k, h);
    ASSERT_EQ(Round(x0, y0, x1, y1, 1, 0.5f), 1);
    // One centre, nine points for each of four corners and one closing point: 1 + 36 + 1 = 38.
    ASSERT_EQ(Drawn(), 38u);
    const float ry = h / 2, rx = ry * k;
    // Counterclockwise from the upper right, the order in which the corners are written. The x
    // radius carries the aspect so that the corners look circular on the target.
    const float centres[4][2] = {{x1 - rx, y1 - ry}, {x0 + rx, y1 - ry}, {x0 + rx, y0 + ry}, {x1 - rx, y0 + ry}};
    EXPECT_NEAR(At(0)[0], 0.0f, 1e-6f);
    EXPECT_NEAR(At(0)[2], 0.25f + 0.5f * 0.5f, 1e-6f) << "the centre takes the middle of the texture";
    for (uint32_t corner = 0; corner < 4; ++corner)
    {
        for (uint32_t i = 0; i < 9; ++i)
        {
            // Each corner covers a quarter turn in eight steps of pi/16. Corner 1 starts at pi/2,
            // where corner 0 ended.
            const float a = corner * kPi / 2 + i * kPi / 16;
            const std::vector<float> p = At(1 + corner * 9 + i);
            // The expected points use the device's own parabolic functions, since the library's
            // sine differs by up to about 0.001, far more than the tolerance of 1e-5.
            const float x = centres[corner][0] + rx * GFXDevice::ParabolicCosine(a);
            const float y = centres[corner][1] + ry * GFXDevice::ParabolicSine(a);
            EXPECT_NEAR(p[0], std::fmin(std::fmax(x, x0), x1), 1e-5f) << corner << " " << i;
            EXPECT_NEAR(p[1], std::fmin(std::fmax(y, y0), y1), 1e-5f) << corner << " " << i;
            // Planar coordinates over the box.
            EXPECT_NEAR(p[2], 0.25f + 0.5f * (p[0] - x0) / w, 1e-4f);
            EXPECT_NEAR(p[3], 0.5f + 0.25f * (p[1] - y0) / h, 1e-4f);
        }
    }
    EXPECT_NEAR(At(9)[0], x1 - rx, 1e-5f) << "the top of the first corner";
    EXPECT_NEAR(At(9)[1], y1, 1e-5f);
    EXPECT_NEAR(At(37)[0], x1, 1e-6f) << "the closing point is the first again";
    EXPECT_NEAR(At(37)[1], y1 - ry, 1e-6f);
    EXPECT_EQ(m_device->GetInputDatas().primitiveType, 2u);

    ASSERT_EQ(Round(x0, y0, x1, y1, 0, 0.5f), 1);
    // The outline drops the centre, so its indices are one lower: 36 corner points and the closing
    // one.
    EXPECT_EQ(Drawn(), 37u);
    EXPECT_EQ(m_device->GetInputDatas().primitiveType, 4u);
    EXPECT_NEAR(At(0)[0], x1, 1e-6f) << "an outline has no centre";

    // Radius 0: nine coincident points at each corner.
    ASSERT_EQ(Round(x0, y0, x1, y1, 1, 0.0f), 1);
    // In the same order as the corner centres; with no radius the count stays at 38, and each
    // group of nine collapses onto its corner.
    const float corners[4][2] = {{x1, y1}, {x0, y1}, {x0, y0}, {x1, y0}};
    for (uint32_t corner = 0; corner < 4; ++corner)
    {
        for (uint32_t i = 0; i < 9; ++i)
        {
            EXPECT_FLOAT_EQ(At(1 + corner * 9 + i)[0], corners[corner][0]) << corner << " " << i;
            EXPECT_FLOAT_EQ(At(1 + corner * 9 + i)[1], corners[corner][1]) << corner << " " << i;
        }
    }
}

TEST_P(GFXDeviceShapes2DTest, ClippingSqueezesPointsAndCoordinatesOntoTheCut)
{
    if (!IsSetUp())
        return;
    // A top clip of 0.25 removes a quarter of the height: the cut lies at 0.5 - 0.25 = 0.25, and v
    // there is 0.5 + 0.25 * 0.75 = 0.6875.
    const float top = 0.5f - 0.25f * 1.0f, vTop = 0.5f + 0.25f * (1.0f - 0.25f);
    ASSERT_EQ(Ellipse(-0.5f, -0.5f, 0.5f, 0.5f, 1, 0, 2 * kPi, 0.25f), 1);
    ASSERT_EQ(Drawn(), 34u) << "a clipped ellipse is no cached disc";
    uint32_t squeezed = 0;
    for (uint32_t i = 1; i <= 33; ++i)
    {
        // Vertex 0 is the centre, so vertex 1 is angle 0 and vertex 33 closes the turn after 32
        // steps.
        const float a = (i - 1) * 2 * kPi / 32;
        const std::vector<float> p = At(i);
        // Points above the cut are moved down onto it, not removed, so the count stays at 34. The
        // small margin keeps a point lying on the cut from being judged by rounding. Here the
        // eleven points with a sine above 0.5 are squeezed.
        if (0.5f * std::sin(a) > top + 1e-5f)
        {
            ++squeezed;
            EXPECT_FLOAT_EQ(p[1], top) << i;
            EXPECT_FLOAT_EQ(p[3], vTop) << i;
        }
        else
            EXPECT_NEAR(p[1], 0.5f * std::sin(a), 1e-5f) << i;
        EXPECT_LE(p[1], top);
    }
    EXPECT_GT(squeezed, 5u);
    ASSERT_EQ(Round(-0.5f, -0.5f, 0.5f, 0.5f, 0, 0.2f, 0.25f), 1);
    for (uint32_t i = 0; i < 37; ++i)
        EXPECT_LE(At(i)[1], top) << i;
}

TEST_P(GFXDeviceShapes2DTest, EllipseRimsAndCounts)
{
    if (!IsSetUp())
        return;
    const float x0 = -0.6f, y0 = -0.4f, x1 = 0.2f, y1 = 0.8f, cx = -0.2f, cy = 0.2f, hw = 0.4f, hh = 0.6f;
    // 0 to pi filled: the centre, then from the right through the top to the left.
    ASSERT_EQ(Ellipse(x0, y0, x1, y1, 1, 0, kPi), 1);
    // The centre and 33 rim points, since 32 steps have both ends. The step is the angle span over
    // 32, whether that span is half a turn or a whole one.
    ASSERT_EQ(Drawn(), 34u);
    EXPECT_NEAR(At(0)[0], cx, 1e-6f);
    EXPECT_NEAR(At(0)[1], cy, 1e-6f);
    for (uint32_t i = 0; i <= 32; ++i)
    {
        const float a = i * kPi / 32;
        const std::vector<float> p = At(1 + i);
        EXPECT_NEAR(p[0], cx + hw * std::cos(a), 1e-5f) << i;
        EXPECT_NEAR(p[1], cy + hh * std::sin(a), 1e-5f) << i;
        EXPECT_NEAR(p[2], 0.25f + 0.5f * (0.5f + 0.5f * std::cos(a)), 1e-5f) << i;
        EXPECT_NEAR(p[3], 0.5f + 0.25f * (0.5f + 0.5f * std::sin(a)), 1e-5f) << i;
    }
    EXPECT_NEAR(At(1)[0], x1, 1e-5f);
    // Vertex 17 is rim point 16, halfway, at pi/2.
    EXPECT_NEAR(At(17)[1], y1, 1e-5f);
    EXPECT_NEAR(At(33)[0], x0, 1e-5f);

    // A full outline from 1.0 ends on the point at angle 0.
    ASSERT_EQ(Ellipse(x0, y0, x1, y1, 0, 1.0f, 1.0f + 2 * kPi), 1);
    // Rim points 0 to 32 go once round from angle 1.0 and back to it; a full outline then gets one
    // more point at angle 0, with u = 0.25 + 0.5 = 0.75 and v = 0.5 + 0.125 = 0.625.
    ASSERT_EQ(Drawn(), 34u);
    EXPECT_NEAR(At(0)[0], cx + hw * std::cos(1.0f), 1e-5f);
    EXPECT_NEAR(At(32)[0], cx + hw * std::cos(1.0f), 1e-5f);
    EXPECT_FLOAT_EQ(At(33)[0], x1);
    EXPECT_FLOAT_EQ(At(33)[1], cy);
    EXPECT_FLOAT_EQ(At(33)[2], 0.75f);
    EXPECT_FLOAT_EQ(At(33)[3], 0.625f);
    ASSERT_EQ(Ellipse(x0, y0, x1, y1, 0, 1.0f, 2.0f), 1);
    EXPECT_EQ(Drawn(), 33u) << "a partial outline does not close";

    // maxAngle below minAngle runs clockwise, nothing worse.
    ASSERT_EQ(Ellipse(x0, y0, x1, y1, 1, kPi, 0.0f), 1);
    ASSERT_EQ(Drawn(), 34u);
    EXPECT_NEAR(At(1)[0], x0, 1e-5f);
    EXPECT_NEAR(At(17)[1], y1, 1e-5f);
    EXPECT_NEAR(At(33)[0], x1, 1e-5f);
}

TEST_P(GFXDeviceShapes2DTest, FullUnrotatedFilledEllipseDrawsTheCachedDisc)
{
    if (!IsSetUp())
        return;
    // The disc has its own vertex buffer, so the draw count must rise by one while the end of the
    // pool does not move.
    const uint32_t end = Pool().end, calls = DrawCalls();
    ASSERT_EQ(Ellipse(-0.5f, -0.5f, 0.5f, 0.5f, 1, 0, 2 * kPi), 1);
    EXPECT_EQ(Pool().end, end) << "nothing uploaded";
    EXPECT_EQ(DrawCalls(), calls + 1);
    EXPECT_EQ(m_device->GetInputDatas().vertexBuffer, Pool().buffer) << "the pool is bound again";
    // The model fits the disc to the box: its x scale is the width, 1, and its x translation is
    // the left edge, -0.5. This is how one disc serves ellipses of any size.
    EXPECT_EQ(m_device->GetInputDatas().model.m[0], 1.0f);
    EXPECT_EQ(m_device->GetInputDatas().model.m[12], -0.5f);
    ASSERT_EQ(m_device->GetInternalDatas().discCache.GetCount(), 1u);
    EXPECT_EQ(m_device->GetInternalDatas().discCache.GetValueAt(0)->drawCount, 34u);
    // The same disc serves the next one; rotation or an outline writes the pool.
    ASSERT_EQ(Ellipse(0.1f, 0.1f, 0.9f, 0.3f, 1, 0, 2 * kPi), 1);
    EXPECT_EQ(m_device->GetInternalDatas().discCache.GetCount(), 1u);
    EXPECT_EQ(Pool().end, end);
    ASSERT_EQ(Ellipse(-0.5f, -0.5f, 0.5f, 0.5f, 1, 0, 2 * kPi, 0, 0.3f), 1);
    EXPECT_EQ(Drawn(), 34u);
    ASSERT_EQ(Ellipse(-0.5f, -0.5f, 0.5f, 0.5f, 0, 0, 2 * kPi), 1);
    EXPECT_EQ(Drawn(), 34u);

    // Without width an ellipse is still drawn; a NaN corner is skipped.
    const uint32_t before = DrawCalls();
    ASSERT_EQ(Ellipse(0.2f, -0.5f, 0.2f, 0.5f, 1, 0, kPi), 1);
    EXPECT_EQ(DrawCalls(), before + 1);
    // All rim points share x = 0.2 when the width is zero. Unlike a round rectangle, such an
    // ellipse is still submitted and counted.
    EXPECT_FLOAT_EQ(At(9)[0], 0.2f);
    // A NaN corner makes both shapes return 1 without a draw, which the unchanged count below
    // confirms.
    ASSERT_EQ(Ellipse(NAN, -0.5f, 0.2f, 0.5f, 1, 0, kPi), 1);
    ASSERT_EQ(Round(NAN, -0.5f, 0.2f, 0.5f, 1, 0.1f), 1);
    EXPECT_EQ(DrawCalls(), before + 1);
}

TEST_P(GFXDeviceShapes2DTest, DrawTheirPixels)
{
    if (!IsSetUp())
        return;
    // The round rectangle fills the left half of the target and the ellipse the right, so one
    // frame holds both.
    ASSERT_EQ(Round(-1, -1, 0, 1, 1, 0.5f), 1);
    ASSERT_EQ(Ellipse(0, -1, 1, 1, 1, 0, 2 * kPi), 1);
    glFinish();
    const std::vector<uint8_t> frame = ReadFrame();
    EXPECT_NEAR(Pixel(frame, 4, 5)[0], 255, 2) << "round rectangle's middle";
    EXPECT_NEAR(Pixel(frame, 0, 0)[0], 0, 2) << "its rounded corner";
    EXPECT_NEAR(Pixel(frame, 12, 5)[0], 255, 2) << "ellipse's middle";
    EXPECT_NEAR(Pixel(frame, 15, 10)[0], 0, 2) << "outside the ellipse";
    EXPECT_NEAR(Pixel(frame, 8, 0)[0], 0, 2);
}

// Both driver types must produce the same vertices, counts and pixels.
INSTANTIATE_TEST_SUITE_P(Drivers, GFXDeviceShapes2DTest, ::testing::Values(2u, 1u), OverlayFixture::DriverName);

} // namespace
