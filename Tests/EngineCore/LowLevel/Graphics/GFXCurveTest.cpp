/*
 * Checks GFXCurve by evaluating small curves whose results can be worked out by hand. A curve is
 * given a type and points, then sampled with t from 0 to 1 over the whole curve, so n points make
 * n - 1 equal steps. The expected values are written out from each type's basis weights rather
 * than taken from the class. Further tests follow the bounding box through edits of the points and
 * the colour blend, which needs no points.
 */
#include "EngineCore/LowLevel/Graphics/GFXCurve.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Orrery::EngineCore;

namespace {

void ExpectCurveNear(const Vector3& got, const Vector3& want, const char* what)
{
    EXPECT_NEAR(got.x, want.x, 1e-5f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-5f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-5f) << what;
}

// The ASSERT in here ends only this helper when a point is refused; the calling test runs on with
// a shorter curve.
void FillCurve(GFXCurve& curve, uint8_t type, std::initializer_list<Vector3> points)
{
    curve.SetType(type);
    for (const Vector3& p : points)
        ASSERT_TRUE(curve.AddPoint(p));
}

TEST(GFXCurve, FewPointsAreOriginPointOrStraightLineWhateverTheType)
{
    for (uint8_t type = 0; type <= 4; ++type)
    {
        GFXCurve curve;
        curve.SetType(type);
        ExpectCurveNear(curve.Evaluate(0.5f), Vector3(), "empty");
        curve.AddPoint(Vector3(1, 2, 3));
        ExpectCurveNear(curve.Evaluate(0.7f), Vector3(1, 2, 3), "one point");
        curve.AddPoint(Vector3(3, 2, -1));
        // A quarter of the way: x = 1 + 0.25 * 2 = 1.5 and z = 3 - 0.25 * 4 = 2.
        ExpectCurveNear(curve.Evaluate(0.25f), Vector3(1.5f, 2, 2), "two points");
        ExpectCurveNear(curve.Evaluate(-1.0f), Vector3(1, 2, 3), "t below 0");
        // NaN fails every ordered comparison, so a clamp has to be written to catch it; the curve
        // must give its first point.
        ExpectCurveNear(curve.Evaluate(NAN), Vector3(1, 2, 3), "NaN");
        ExpectCurveNear(curve.Evaluate(2.0f), Vector3(3, 2, -1), "t above 1");
    }
}

TEST(GFXCurve, EachTypeFollowsItsCurve)
{
    const Vector3 p0(0, 0, 0), p1(1, 2, 0), p2(3, 2, 1), p3(4, 0, 1), p4(6, 1, 0);
    GFXCurve line;
    FillCurve(line, GFXCurve::kCurveTypePolyLine, {p0, p1, p2});
    // Two segments: 0.75 * 2 = 1.5, the middle of the second one.
    ExpectCurveNear(line.Evaluate(0.75f), (p1 + p2) * 0.5f, "polyline");
    ExpectCurveNear(line.Evaluate(1.0f), p2, "polyline end");

    // The mirrored end points put a B-spline's ends on its points.
    GFXCurve spline;
    FillCurve(spline, GFXCurve::kCurveTypeBSpline, {p0, p1, p2, p3});
    ExpectCurveNear(spline.Evaluate(0.0f), p0, "B-spline start");
    // At the last point the mirrored P(n) equals it: (P(n-2) + 5 P(n-1)) / 6.
    ExpectCurveNear(spline.Evaluate(1.0f), (p2 + p3 * 5.0f) * (1.0f / 6.0f), "B-spline end");
    // Three segments put t = 1/3 exactly on p1, where the weights are 1/6, 4/6 and 1/6.
    ExpectCurveNear(spline.Evaluate(1.0f / 3.0f), (p0 + p1 * 4.0f + p2) * (1.0f / 6.0f), "B-spline knot");

    // Catmull-Rom passes through every point.
    GFXCurve rom;
    FillCurve(rom, GFXCurve::kCurveTypeCatmullRom, {p0, p1, p2, p3});
    ExpectCurveNear(rom.Evaluate(1.0f / 3.0f), p1, "Catmull-Rom point 1");
    ExpectCurveNear(rom.Evaluate(2.0f / 3.0f), p2, "Catmull-Rom point 2");
    // 0.5 * 3 = 1.5, so this is the p1 to p2 segment at u = 0.5, with 0.25 and 0.125 as u squared
    // and cubed.
    ExpectCurveNear(rom.Evaluate(0.5f), (p1 * 2.0f + (p2 - p0) * 0.5f + (p0 * 2.0f - p1 * 5.0f + p2 * 4.0f - p3) * 0.25f +
                                    (p1 * 3.0f - p0 - p2 * 3.0f + p3) * 0.125f) *
                                       0.5f,
               "Catmull-Rom middle");

    // Five Bezier points: the second group (3 and 4) spans one step and
    // repeats point 4 for its missing controls.
    GFXCurve bezier;
    FillCurve(bezier, GFXCurve::kCurveTypeBezier, {p0, p1, p2, p3, p4});
    // 0.375 * 4 = 1.5 steps, half of the first group's three, which gives the weights 1, 3, 3, 1
    // over 8.
    ExpectCurveNear(bezier.Evaluate(0.375f), (p0 * 1.0f + p1 * 3.0f + p2 * 3.0f + p3) * 0.125f, "first group middle");
    ExpectCurveNear(bezier.Evaluate(0.75f), p3, "second group start");
    const float s = 0.5f, r = 0.5f;
    // 0.875 * 4 = 3.5, half way from p3 to p4. The three weights of the repeated p4 add up to
    // 0.875, leaving 0.125 for p3.
    ExpectCurveNear(bezier.Evaluate(0.875f), p3 * (r * r * r) + p4 * (3 * r * r * s + 3 * r * s * s + s * s * s),
               "second group");
    ExpectCurveNear(bezier.Evaluate(1.0f), p4, "end");
}

TEST(GFXCurve, PointsKeepTheBoxAndColoursDefaultToWhite)
{
    GFXCurve curve;
    EXPECT_EQ(curve.GetStartColor(), 0xFFFFFFFFu);
    EXPECT_EQ(curve.GetEndColor(), 0xFFFFFFFFu);
    EXPECT_TRUE(curve.GetBox().IsAllZero());
    curve.AddPoint(Vector3(1, -2, 3));
    curve.AddPoint(Vector3(-1, 4, 0));
    ExpectCurveNear(curve.GetBox().min, Vector3(-1, -2, 0), "min");
    ExpectCurveNear(curve.GetBox().max, Vector3(1, 4, 3), "max");
    // The largest y drops from 4 to 0, so the box has to be made again from the points, not merely
    // grown. Index 7 does not exist and must change nothing.
    curve.SetPoint(1, Vector3(2, 0, 3));
    curve.SetPoint(7, Vector3(100, 100, 100));
    ExpectCurveNear(curve.GetBox().max, Vector3(2, 0, 3), "after SetPoint");
    curve.RemovePoint(0);
    curve.RemovePoint(5);
    EXPECT_EQ(curve.GetPointCount(), 1u);
    ExpectCurveNear(curve.GetBox().min, Vector3(2, 0, 3), "after RemovePoint");
    curve.RemovePoint(0);
    EXPECT_TRUE(curve.GetBox().IsAllZero());
}

TEST(GFXCurve, ColourRunsPerChannelFromStartToEnd)
{
    GFXCurve curve;
    curve.SetStartColor(0xFF0080FFu);
    curve.SetEndColor(0x00FF8000u);
    float rgba[4];
    // Red is the top byte and alpha the lowest. Red falls from 1 to 0 and gives 0.75, green rises
    // to 0.25, and blue is 0x80 at both ends.
    curve.EvaluateColor(0.25f, rgba);
    EXPECT_FLOAT_EQ(rgba[0], 0.75f);
    EXPECT_FLOAT_EQ(rgba[1], 0.25f);
    EXPECT_FLOAT_EQ(rgba[2], 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(rgba[3], 0.75f);
    // t is clamped to 1, so green stops at its end value.
    curve.EvaluateColor(2.0f, rgba);
    EXPECT_FLOAT_EQ(rgba[1], 1.0f);
    EXPECT_EQ(curve.GetRendererByte(0), 0u);
    EXPECT_EQ(curve.GetRendererByte(1), 0u);
}

} // namespace
