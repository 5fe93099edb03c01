#include "EngineCore/LowLevel/Core/Curve3.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Orrery::EngineCore;

namespace {

void FillCurve3(Curve3& curve, uint8_t type, std::initializer_list<Vector3> points)
{
    curve.SetType(type);
    for (const Vector3& p : points)
        ASSERT_TRUE(curve.AddPoint(p));
}

TEST(Curve3, TwoPointsMeasureTheirDistanceWhateverTheType)
{
    for (uint8_t type = 0; type <= 3; ++type)
    {
        Curve3 curve;
        EXPECT_EQ(curve.GetLength(), 0.0f);
        FillCurve3(curve, type, {Vector3(1, 2, 3)});
        EXPECT_EQ(curve.GetLength(), 0.0f);
        ASSERT_TRUE(curve.AddPoint(Vector3(4, 6, 3)));
        EXPECT_NEAR(curve.GetLength(), 5.0f, 1e-5f) << int(type);
        // Only the curved types keep a table: 31 samples on the first point.
        EXPECT_EQ(curve.GetPoints()[0].subLengths.GetCount(), type ? 31u : 0u) << int(type);
        EXPECT_EQ(curve.GetPoints()[1].subLengths.GetCount(), 0u);
        const Vector3 half = curve.Evaluate(0.5f, true);
        EXPECT_NEAR(half.x, 2.5f, 1e-5f);
        EXPECT_NEAR(half.y, 4.0f, 1e-5f);
    }
}

TEST(Curve3, ChangesInvalidateTheLengthsAndTheNextQueryRecomputes)
{
    Curve3 curve;
    FillCurve3(curve, Curve3::kCurveTypePolyLine, {Vector3(0, 0, 0), Vector3(3, 0, 0), Vector3(3, 4, 0)});
    EXPECT_FLOAT_EQ(curve.GetLength(), 7.0f);
    EXPECT_TRUE(curve.HasValidLengths());
    curve.AddPoint(Vector3(3, 4, 2));
    EXPECT_FALSE(curve.HasValidLengths());
    EXPECT_FLOAT_EQ(curve.GetLength(), 9.0f);
    curve.SetPoint(3, Vector3(3, 4, 5));
    EXPECT_FLOAT_EQ(curve.GetLength(), 12.0f);
    curve.RemovePoint(0);
    EXPECT_FLOAT_EQ(curve.GetLength(), 9.0f);
    // A new type follows another path: lengths of the old one are stale.
    curve.SetType(Curve3::kCurveTypeBSpline);
    EXPECT_FALSE(curve.HasValidLengths());
    EXPECT_LT(curve.GetLength(), 9.0f);
    EXPECT_EQ(curve.GetPoints()[0].subLengths.GetCount(), 31u);
}

TEST(Curve3, ArcLengthEvaluationSpreadsPositionsEvenlyAlongTheCurve)
{
    // Points on a line, unevenly spaced, each type monotone along x: the
    // arc length from the start is the distance in x.
    for (uint8_t type = 0; type <= 3; ++type)
    {
        Curve3 curve;
        FillCurve3(curve, type, {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(3, 0, 0), Vector3(4, 0, 0),
                                 Vector3(6, 0, 0)});
        const float length = curve.GetLength();
        const float start = curve.Evaluate(0.0f, true).x;
        EXPECT_NEAR(start, 0.0f, 1e-5f);
        // The B-spline's end, (P(n-2) + 5 P(n-1)) / 6, lies back from where
        // its last segment arrives, so only the other types end at the length.
        if (type != Curve3::kCurveTypeBSpline)
        {
            EXPECT_NEAR(curve.Evaluate(1.0f, true).x - start, length, 1e-4f) << int(type);
        }
        for (float t : {0.1f, 0.2f, 0.35f, 0.45f})
        {
            const float at = curve.Evaluate(t, true).x - start;
            const float twice = curve.Evaluate(2.0f * t, true).x - start;
            EXPECT_NEAR(at, t * length, 0.01f * length) << int(type) << " t " << t;
            EXPECT_NEAR(twice / at, 2.0f, 0.02f) << int(type) << " t " << t;
        }
        // The uniform parameter is not spread evenly on this spacing.
        if (type == Curve3::kCurveTypePolyLine)
        {
            EXPECT_FLOAT_EQ(curve.Evaluate(0.25f).x, 1.0f);
        }
    }
}

TEST(Curve3, ABezierEndingOnAFullGroupEndsOnItsLastPoint)
{
    // At t = 1 the last group starts on the last point and spans no step:
    // dividing by that span gave no position and poisoned the lengths.
    Curve3 curve;
    FillCurve3(curve, Curve3::kCurveTypeBezier, {Vector3(0, 0, 0), Vector3(1, 2, 0), Vector3(3, 2, 0), Vector3(4, 0, 0)});
    EXPECT_EQ(curve.Evaluate(1.0f), Vector3(4, 0, 0));
    EXPECT_TRUE(std::isfinite(curve.GetLength()));
    EXPECT_GT(curve.GetLength(), 4.0f);
    EXPECT_EQ(curve.Evaluate(1.0f, true), Vector3(4, 0, 0));
}

// A NaN point made every arc length NaN, and the NaN segment parameter went
// through an integer conversion (undefined) to NaN positions.
TEST(Curve3, LengthsPoisonedByANaNPointEvaluateAtTheStart)
{
    for (uint8_t type = 0; type <= 3; ++type)
    {
        Curve3 curve;
        FillCurve3(curve, type, {Vector3(1, 2, 3), Vector3(2, 2, 3), Vector3(3, 2, 3), Vector3(4, 2, 3),
                                 Vector3(NAN, 0, 0)});
        EXPECT_TRUE(std::isnan(curve.GetLength())) << int(type);
        for (float t : {0.0f, 0.5f, 1.0f})
        {
            const Vector3 at = curve.Evaluate(t, true);
            EXPECT_NEAR(at.x, 1.0f, 1e-5f) << int(type) << " t " << t;
            EXPECT_NEAR(at.y, 2.0f, 1e-5f) << int(type) << " t " << t;
            EXPECT_NEAR(at.z, 3.0f, 1e-5f) << int(type) << " t " << t;
        }
    }
}

TEST(Curve3, ASubLengthTableThatCannotGrowIsDroppedNotLeftPartial)
{
    Curve3 intact, starved;
    for (Curve3* curve : {&intact, &starved})
        FillCurve3(*curve, Curve3::kCurveTypeBSpline, {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(3, 0, 0)});
    Memory::FailAllocationsAfter(0, 1);
    const float length = starved.GetLength();
    Memory::FailAllocationsAfter(-1);
    EXPECT_EQ(starved.GetPoints()[0].subLengths.GetCount(), 0u);
    EXPECT_EQ(starved.GetPoints()[1].subLengths.GetCount(), 31u);
    EXPECT_EQ(length, intact.GetLength());
    // Half the first segment's length maps to half its parameter range.
    const float half = 0.5f * starved.GetPoints()[1].length / length;
    EXPECT_NEAR(starved.Evaluate(half, true).x, intact.Evaluate(0.25f).x, 1e-5f);
}

} // namespace
