// A 3-D curve through control points: a polyline, a uniform cubic B-spline,
// cubic Bezier groups of three or a Catmull-Rom spline, with the box of its
// points and an arc-length table computed on demand. Core library; held by
// value by drawable curves and road layers.
#pragma once

#include "Array.h"
#include "Box.h"
#include "Memory.h"
#include "Vector3.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class Curve3
{
public:
    enum CurveType : uint8_t
    {
        kCurveTypePolyLine = 0,
        kCurveTypeBSpline = 1,
        kCurveTypeBezier = 2,
        kCurveTypeCatmullRom = 3
    };
    enum Flag : uint8_t
    {
        kFlagLengthsValid = 0x1
    };
    // Arc-length samples per segment of a curved type.
    enum : uint32_t { kSubLengthCount = 31 };

    struct Point
    {
        Vector3 position;
        // Arc length from the first point.
        float length = 0.0f;
        // For a curved type, the arc lengths from the first point at the
        // parameter steps 1/31 .. 31/31 of the segment starting here.
        Array<float, kMemCategoryObjects> subLengths;
    };

    Curve3() = default;
    Curve3(const Curve3&) = delete;
    Curve3& operator=(const Curve3&) = delete;

    // Any byte is kept; a type above 3 evaluates as a polyline.
    uint8_t GetType() const { return m_type; }
    void SetType(uint8_t type);

    uint32_t GetPointCount() const { return m_points.GetCount(); }
    const Point* GetPoints() const { return m_points.GetItems(); }
    const Vector3& GetPointAt(uint32_t index) const { return m_points[index].position; }
    // False, nothing changed, when the list cannot grow.
    bool AddPoint(const Vector3& position);
    // Out-of-range indices change nothing.
    void SetPoint(uint32_t index, const Vector3& position);
    void RemovePoint(uint32_t index);

    void ComputeLengths();
    bool HasValidLengths() const { return (m_flags & kFlagLengthsValid) != 0; }
    // The total arc length, computing the lengths when they are stale; 0
    // with fewer than two points.
    float GetLength();

    // The point at t (clamped to 0..1; NaN counts as 0) over the uniform
    // parameter: origin without points, the point itself for one, the
    // straight line for two, else the curve of the type.
    Vector3 Evaluate(float t) const;
    // With useArcLength, t is the fraction of the arc length (lengths are
    // computed when stale).
    Vector3 Evaluate(float t, bool useArcLength);

    // All zeros while the curve is empty.
    const Box& GetBox() const { return m_box; }
    void SetBox(const Box& box) { m_box = box; }

private:
    void UpdateBox();
    // Point k, clamped to the first and the last one.
    const Vector3& ClampedPoint(int64_t k) const;
    // The position at segment parameter f (0 .. n - 1), n >= 3.
    Vector3 EvaluateSegment(double f) const;
    // The segment parameter whose arc length is t of the total.
    double ArcLengthParameter(float t);

    uint8_t m_type = kCurveTypePolyLine;
    uint8_t m_flags = 0;
    Box m_box;
    Array<Point, kMemCategoryObjects> m_points;
};

} // namespace EngineCore
} // namespace Orrery
