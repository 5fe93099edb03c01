/*
 * Draws curves through a real device and checks what comes out, mostly by reading the generated
 * vertices back from the memory of the device's curve pool, and in one test by reading the
 * rendered frame. The fixture opens the curve pass before the test body and closes it afterwards,
 * so a test just fills a GFXCurve, calls DrawCurve and inspects the pool. Position, Colour and
 * Drawn look at the latest draw's range, so they must be read before the next draw moves it.
 * DrawCurve returns 1 even when it skips a curve, so skipped draws are detected through the
 * frame's draw call count.
 */
#include "OverlayFixture.h"

#include "EngineCore/LowLevel/Graphics/GFXCurve.h"

#include <cmath>

using namespace Orrery::EngineCore;

namespace {

typedef GFXDeviceContext Ctx;

class GFXDeviceCurvesTest : public OverlayFixture::Test
{
protected:
    void SetUp() override
    {
        OverlayFixture::Test::SetUp();
        // Returning here does not stop the test body from running, which is why each test repeats
        // the IsSetUp check.
        if (!IsSetUp())
            return;
        // With identity transforms a curve's coordinates are clip coordinates, so -1 to 1 spans
        // the view.
        SetIdentityTransforms();
        ASSERT_EQ(m_device->BeginCurves(), 1);
    }
    void TearDown() override
    {
        // A test may have closed the pass itself, as BadInputDrawsNothing does, and there may be
        // no device at all if set-up did not finish.
        if (m_device && m_device->GetInputDatas().curvePass)
            m_device->EndCurves();
        OverlayFixture::Test::TearDown();
    }
    GFXDevice::DynamicPool& Curves() { return m_device->GetInternalDatas().pools[GFXDevice::kPoolCurve]; }
    // Counts the vertices of the latest draw alone: after a 3-vertex line, a 25-vertex curve gives
    // 25, not 28.
    uint32_t Drawn() { return Curves().end - Curves().first; }
    uint32_t DrawCalls() { return m_device->GetFrameStatistics().drawCalls; }
    Vector3 Position(uint32_t i)
    {
        const GFXVertexBuffer* b = Curves().buffer;
        float p[3];
        // The index is relative to the start of the latest draw, and the vertices are interleaved,
        // hence the stride plus the attribute's offset.
        std::memcpy(p, b->memory + (Curves().first + i) * b->stride + b->positionOffset, sizeof(p));
        return Vector3(p[0], p[1], p[2]);
    }
    std::vector<int> Colour(uint32_t i)
    {
        const GFXVertexBuffer* b = Curves().buffer;
        const uint8_t* c = b->memory + (Curves().first + i) * b->stride + b->colorOffset;
        return {c[0], c[1], c[2], c[3]};
    }
    static void Fill(GFXCurve& curve, uint8_t type, uint32_t points, GFXColor start, GFXColor end)
    {
        curve.SetType(type);
        // x climbs by 0.5 from -0.8 while y cycles through -0.3, 0 and 0.3, so neighbouring points
        // never share a height. A failed assertion leaves this helper but not the calling test.
        for (uint32_t i = 0; i < points; ++i)
            ASSERT_TRUE(curve.AddPoint(Vector3(-0.8f + 0.5f * i, 0.3f * ((i * 7) % 3) - 0.3f, 0.0f)));
        curve.SetStartColor(start);
        curve.SetEndColor(end);
    }
};

const GFXColor kRed = MakeGFXColor(255, 0, 0, 255), kClearBlue = MakeGFXColor(0, 0, 255, 0);

TEST_P(GFXDeviceCurvesTest, PolylineStopsShortOfTheEndColourWhileSmoothCurvesReachIt)
{
    if (!IsSetUp())
        return;
    GFXCurve line;
    Fill(line, GFXCurve::kCurveTypePolyLine, 3, kRed, kClearBlue);
    ASSERT_EQ(m_device->DrawCurve(&line, 8, 1.0f), 1);
    ASSERT_EQ(Drawn(), 3u);
    EXPECT_EQ(m_device->GetInputDatas().primitiveType, 4u);
    for (uint32_t i = 0; i < 3; ++i)
    {
        // A polyline divides by the point count, not by the count less one: the last of three
        // vertices has t = 2/3 and a blue of 170.
        const double t = i / 3.0;
        const std::vector<int> c = Colour(i);
        EXPECT_NEAR(c[0], 255 * (1 - t), 1.01) << i; // truncated
        EXPECT_EQ(c[1], 0);
        EXPECT_NEAR(c[2], 255 * t, 1.01) << i;
        EXPECT_NEAR(c[3], 255 * (1 - t), 1.01) << i;
        EXPECT_FLOAT_EQ(Position(i).x, line.GetPointAt(i).x);
    }
    EXPECT_EQ(Colour(0), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_LT(Colour(2)[2], 255) << "never pure blue";

    // A 4-point Bezier with 8 subdivisions: 25 vertices from t = 0 to 1.
    GFXCurve bezier;
    Fill(bezier, GFXCurve::kCurveTypeBezier, 4, kRed, kClearBlue);
    ASSERT_EQ(m_device->DrawCurve(&bezier, 8, 1.0f), 1);
    ASSERT_EQ(Drawn(), 25u);
    for (uint32_t i = 0; i < 25; ++i)
    {
        const float s = i / 24.0f, r = 1 - s;
        const Vector3 p0 = bezier.GetPointAt(0), p1 = bezier.GetPointAt(1), p2 = bezier.GetPointAt(2),
                      p3 = bezier.GetPointAt(3);
        // The cubic Bernstein form, written out here so that the expected positions do not depend
        // on the curve's own Evaluate.
        const Vector3 want = p0 * (r * r * r) + p1 * (3 * r * r * s) + p2 * (3 * r * s * s) + p3 * (s * s * s);
        EXPECT_NEAR(Position(i).x, want.x, 1e-5f) << i;
        EXPECT_NEAR(Position(i).y, want.y, 1e-5f) << i;
    }
    EXPECT_EQ(Colour(24), (std::vector<int>{0, 0, 255, 0})) << "ends on the end colour";
}

TEST_P(GFXDeviceCurvesTest, OpacitiesDecideWhatIsDrawnAndScaleTheAlphaRamp)
{
    if (!IsSetUp())
        return;
    GFXCurve curve;
    Fill(curve, GFXCurve::kCurveTypeCatmullRom, 3, MakeGFXColor(255, 255, 255, 0), MakeGFXColor(255, 255, 255, 0));
    const uint32_t calls = DrawCalls();
    ASSERT_EQ(m_device->DrawCurve(&curve, 4, 1.0f), 1);
    EXPECT_EQ(DrawCalls(), calls) << "both opacities 0";
    curve.SetEndColor(MakeGFXColor(255, 255, 255, 255));
    ASSERT_EQ(m_device->DrawCurve(&curve, 4, 1.0f), 1);
    EXPECT_EQ(DrawCalls(), calls + 1);
    // Three points make two spans of 4 subdivisions, plus the closing vertex: 2 x 4 + 1 = 9.
    ASSERT_EQ(Drawn(), 9u);
    EXPECT_EQ(Colour(8)[3], 255);
    ASSERT_EQ(m_device->DrawCurve(&curve, 4, 0.5f), 1);
    EXPECT_EQ(Colour(0)[3], 0);
    EXPECT_EQ(Colour(8)[3], 127) << "halfway between start and end opacity";
    // Vertex 4 of 0 to 8 is at t = 0.5, so its alpha is 255 x 0.5 x 0.5 = 63.75, truncated to 63.
    EXPECT_EQ(Colour(4)[3], 63);
    EXPECT_EQ(Colour(8)[0], 255) << "colour channels are not scaled";
    // Vertex 8 held 127 after the previous draw, so reading 0 shows that a NaN opacity ends up as
    // zero alpha.
    ASSERT_EQ(m_device->DrawCurve(&curve, 4, NAN), 1);
    EXPECT_EQ(Colour(8)[3], 0);
}

TEST_P(GFXDeviceCurvesTest, BadInputDrawsNothing)
{
    if (!IsSetUp())
        return;
    const uint32_t calls = DrawCalls();
    GFXCurve smooth;
    Fill(smooth, GFXCurve::kCurveTypeBSpline, 4, kRed, kRed);
    ASSERT_EQ(m_device->DrawCurve(&smooth, 0, 1.0f), 1) << "one vertex, no 0 / 0";
    GFXCurve odd;
    Fill(odd, 9, 4, kRed, kRed);
    ASSERT_EQ(m_device->DrawCurve(&odd, 8, 1.0f), 1);
    GFXCurve single;
    Fill(single, GFXCurve::kCurveTypePolyLine, 1, kRed, kRed);
    ASSERT_EQ(m_device->DrawCurve(&single, 8, 1.0f), 1);
    ASSERT_EQ(m_device->DrawCurve(nullptr, 8, 1.0f), 1);
    // (40000 - 1) x 32 + 1 vertices, more than 2^20: refused rather than
    // grown into. (Points are added one by one, a block of 1024 at a time:
    // a million of them took minutes.)
    GFXCurve huge;
    Fill(huge, GFXCurve::kCurveTypeCatmullRom, 40000, kRed, kRed);
    // Taken before the oversized draw, so that an unchanged value proves the pool was not enlarged
    // for it.
    const uint32_t capacity = Curves().buffer->vertexCount;
    ASSERT_EQ(m_device->DrawCurve(&huge, 32, 1.0f), 1);
    EXPECT_EQ(Curves().buffer->vertexCount, capacity);
    EXPECT_EQ(DrawCalls(), calls);
    // 0xFFFFFFFF points have 0xFFFFFFFE spans; their product with the subdivisions needs 64 bits.
    EXPECT_EQ(GFXDevice::GetCurveVertexCount(1, 0xFFFFFFFFu, 0xFFFFFFFFu), 0xFFFFFFFEull * 0xFFFFFFFFull + 1)
        << "counted without wrapping";
    // Outside the pass nothing is drawn either.
    ASSERT_EQ(m_device->EndCurves(), 1);
    GFXCurve fine;
    Fill(fine, GFXCurve::kCurveTypePolyLine, 3, kRed, kRed);
    ASSERT_EQ(m_device->DrawCurve(&fine, 8, 1.0f), 1);
    EXPECT_EQ(DrawCalls(), calls);
}

TEST_P(GFXDeviceCurvesTest, PoolGrowsForALongCurveAndRestartsWhenFull)
{
    if (!IsSetUp())
        return;
    GFXCurve curve;
    Fill(curve, GFXCurve::kCurveTypeBSpline, 41, kRed, kRed);
    ASSERT_EQ(m_device->DrawCurve(&curve, 32, 1.0f), 1);
    EXPECT_EQ(Drawn(), 1281u);
    // 40 spans x 32 + 1 = 1281 vertices, rounded up to six steps of 256. That leaves 255 free, so
    // the second draw has to start again at 0.
    EXPECT_EQ(Curves().buffer->vertexCount, 1536u) << "grown in steps of 256";
    EXPECT_EQ(Curves().first, 0u);
    ASSERT_EQ(m_device->DrawCurve(&curve, 32, 1.0f), 1);
    EXPECT_EQ(Curves().first, 0u) << "1,281 more do not fit behind the first";
    EXPECT_NEAR(Position(0).x, curve.Evaluate(0.0f).x, 1e-5f);
    // Vertex 640 of 0 to 1280 is the exact middle, t = 0.5.
    EXPECT_NEAR(Position(640).y, curve.Evaluate(0.5f).y, 1e-5f);
    EXPECT_NEAR(Position(1280).x, curve.Evaluate(1.0f).x, 1e-5f);
}

TEST_P(GFXDeviceCurvesTest, DrawsItsPixels)
{
    if (!IsSetUp())
        return;
    GFXCurve curve;
    curve.SetType(GFXCurve::kCurveTypePolyLine);
    // On a view 11 pixels high, y = 0.05 lands at 1.05 / 2 x 11 = 5.775, inside row 5 and clear of
    // its edges.
    curve.AddPoint(Vector3(-1.0f, 0.05f, 0.0f));
    curve.AddPoint(Vector3(1.0f, 0.05f, 0.0f));
    curve.SetStartColor(MakeGFXColor(0, 255, 0, 255));
    curve.SetEndColor(MakeGFXColor(0, 255, 0, 255));
    ASSERT_EQ(m_device->DrawCurve(&curve, 8, 1.0f), 1);
    glFinish();
    const std::vector<uint8_t> frame = ReadFrame();
    int green = 0;
    for (int x = 0; x < OverlayFixture::kWidth; ++x)
        green += Pixel(frame, x, 5)[1] > 200;
    // The threshold is below the full width of the view, so a driver may leave out some pixels,
    // such as those at the line's ends.
    EXPECT_GE(green, 10) << "a horizontal line across the middle row";
    EXPECT_EQ(Pixel(frame, 3, 1)[1], 0);
}

INSTANTIATE_TEST_SUITE_P(Drivers, GFXDeviceCurvesTest, ::testing::Values(2u, 1u), OverlayFixture::DriverName);

} // namespace
