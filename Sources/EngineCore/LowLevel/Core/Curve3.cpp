/*
 * Evaluates a curve over a list of points as a polyline, B-spline, Bezier or Catmull-Rom, by plain
 * parameter or by arc length. Edits keep the box current but only clear the lengths-valid flag;
 * GetLength rebuilds the length tables when they are next needed. For three or more points both
 * Evaluate forms clamp t to [0, 1] and turn it into a position f in [0, n - 1], which
 * EvaluateSegment blends. The tables are sampled through the plain Evaluate, which must therefore
 * never depend on lengths itself.
 */
#include "Curve3.h"

#include <algorithm>
#include <cmath>

namespace Orrery {
namespace EngineCore {

namespace {
// Below this a length difference counts as none.
const float kCurveLengthEpsilon = 1e-6f;

float CurveClampUnit(double v) { return static_cast<float>(std::min(std::max(v, 0.0), 1.0)); }
} // namespace

void Curve3::SetType(uint8_t type)
{
    // Lengths sampled along another type's curve would be wrong.
    if (type != m_type)
        m_flags &= ~kFlagLengthsValid;
    m_type = type;
}

bool Curve3::AddPoint(const Vector3& position)
{
    const int32_t index = m_points.AddEmpty(1, true);
    if (index < 0)
        return false;
    m_points[static_cast<uint32_t>(index)].position = position;
    // The first point sets the box, later ones widen it.
    const Box one(position, position);
    if (m_points.GetCount() == 1)
        m_box = one;
    else
        m_box.Extend(one);
    m_flags &= ~kFlagLengthsValid;
    return true;
}

// Moving a point can shrink the box, which Extend cannot do, so the box is rebuilt from all
// points. An index out of range changes nothing.
void Curve3::SetPoint(uint32_t index, const Vector3& position)
{
    if (index >= m_points.GetCount())
        return;
    m_points[index].position = position;
    UpdateBox();
    m_flags &= ~kFlagLengthsValid;
}

void Curve3::RemovePoint(uint32_t index)
{
    if (index < m_points.GetCount())
        m_points.RemoveAt(index);
    UpdateBox();
    m_flags &= ~kFlagLengthsValid;
}

void Curve3::UpdateBox()
{
    const uint32_t count = m_points.GetCount();
    if (!count)
    {
        m_box = Box();
        return;
    }
    m_box = Box(m_points[0].position, m_points[0].position);
    for (uint32_t i = 1; i < count; ++i)
        m_box.Extend(Box(m_points[i].position, m_points[i].position));
}

// Stores in each point the distance along the curve from the first point, so the last one holds
// the total: a polyline at 0, 3 and 7 on one axis gets lengths 0, 3 and 7. Curved segments also
// get a table of running lengths at even parameter steps, held by the point that starts the
// segment.
void Curve3::ComputeLengths()
{
    const uint32_t n = m_points.GetCount();
    if (n)
    {
        m_points[0].length = 0.0f;
        m_points[0].subLengths.RemoveAll();
    }
    const bool curved = m_type != kCurveTypePolyLine;
    for (uint32_t i = 0; i + 1 < n; ++i)
    {
        Point& point = m_points[i];
        // Tables are emptied one point ahead, so the last point, which starts no segment, ends up
        // without one, and a polyline keeps none from an earlier type.
        m_points[i + 1].subLengths.RemoveAll();
        float segment = 0.0f;
        if (!curved)
            segment = (m_points[i + 1].position - point.position).Length();
        else
        {
            Vector3 previous = Evaluate(static_cast<float>(i) / static_cast<float>(n - 1));
            bool table = true;
            for (uint32_t j = 1; j <= kSubLengthCount; ++j)
            {
                const float t = (static_cast<float>(i) + static_cast<float>(j) / kSubLengthCount) /
                                static_cast<float>(n - 1);
                const Vector3 next = Evaluate(t);
                segment += (next - previous).Length();
                previous = next;
                // Entries count from the start of the curve, not of the segment, so a target
                // length compares with them directly.
                if (table && point.subLengths.Add(point.length + segment) < 0)
                {
                    // A partial table would misplace points: the segment falls
                    // back to linear interpolation.
                    point.subLengths.RemoveAll();
                    table = false;
                }
            }
        }
        m_points[i + 1].length = point.length + segment;
    }
    m_flags |= kFlagLengthsValid;
}

float Curve3::GetLength()
{
    const uint32_t n = m_points.GetCount();
    if (n < 2)
        return 0.0f;
    if (!HasValidLengths())
        ComputeLengths();
    return m_points[n - 1].length;
}

// Needs at least one point: with none, last is -1 and the index is invalid.
const Vector3& Curve3::ClampedPoint(int64_t k) const
{
    const int64_t last = static_cast<int64_t>(m_points.GetCount()) - 1;
    return m_points[static_cast<uint32_t>(k < 0 ? 0 : (k > last ? last : k))].position;
}

Vector3 Curve3::Evaluate(float t) const
{
    const uint32_t n = m_points.GetCount();
    if (!n)
        return Vector3();
    // Written so that a NaN fails the first comparison and becomes 0.
    t = t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;
    if (n == 1)
        return m_points[0].position;
    // Two points give a straight line whatever the type.
    if (n == 2)
        return m_points[0].position + (m_points[1].position - m_points[0].position) * t;
    return EvaluateSegment(static_cast<double>(t) * static_cast<double>(n - 1));
}

Vector3 Curve3::Evaluate(float t, bool useArcLength)
{
    const uint32_t n = m_points.GetCount();
    // On a line of two points the plain parameter is already proportional to length.
    if (!useArcLength || n <= 2)
        return Evaluate(t);
    t = t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;
    return EvaluateSegment(ArcLengthParameter(t));
}

// Turns a fraction of the total length into a position f: a search finds the segment, a second one
// the step in its table. With polyline lengths 0, 2 and 6, t = 0.5 gives target 3, segment 1 and f
// = 1 + (3 - 2) / 4 = 1.25.
double Curve3::ArcLengthParameter(float t)
{
    const float target = t * GetLength();
    const uint32_t n = m_points.GetCount();
    // The last point whose length is at most the target.
    uint32_t low = 0, high = n - 1;
    while (low < high)
    {
        // Rounding up makes low advance when only two candidates remain; rounding down would loop
        // forever.
        const uint32_t middle = (low + high + 1) / 2;
        if (m_points[middle].length <= target)
            low = middle;
        else
            high = middle - 1;
    }
    const uint32_t i = low;
    // No segment starts at the last point, so there is nothing to interpolate towards.
    if (i == n - 1)
        return static_cast<double>(i);
    const Point& point = m_points[i];
    const float span = m_points[i + 1].length - point.length;
    const uint32_t samples = point.subLengths.GetCount();
    // Polylines and segments whose table was dropped land here. The epsilon keeps coincident
    // points from dividing by zero.
    if (samples <= 2)
        return i + (span < kCurveLengthEpsilon ? 0.0 : (target - point.length) / span);
    // Sample 0 is the segment start, sample j the sub-length j - 1.
    auto sample = [&point](uint32_t j) { return j ? point.subLengths[j - 1] : point.length; };
    uint32_t a = 0, b = samples;
    while (a < b)
    {
        const uint32_t middle = (a + b + 1) / 2;
        if (sample(middle) <= target)
            a = middle;
        else
            b = middle - 1;
    }
    // No sample follows the last one; reading a + 1 would run past the table.
    if (a >= samples)
        return i + 1.0;
    const float step = sample(a + 1) - sample(a);
    const double within = step < kCurveLengthEpsilon ? 0.0 : (target - sample(a)) / step;
    // With segment 2 starting at 10, sub-lengths 11, 13, 14, 16 and target 12, a is 1 and within
    // 0.5, so f = 2 + 1.5 / 4 = 2.375.
    return i + (a + within) / samples;
}

Vector3 Curve3::EvaluateSegment(double f) const
{
    const int64_t last = static_cast<int64_t>(m_points.GetCount()) - 1;
    // Lengths poisoned by a NaN or infinite point give a NaN parameter,
    // which no integer conversion may see: it evaluates at the start.
    f = f >= 0.0 ? std::min(f, static_cast<double>(last)) : 0.0;
    // One case per curve type.
    switch (m_type)
    {
    case kCurveTypeBSpline:
    {
        const int64_t d = static_cast<int64_t>(std::floor(f));
        const Vector3& p1 = ClampedPoint(d);
        const Vector3& p2 = ClampedPoint(d + 1);
        // Mirrored end points make the curve start on its first point.
        const Vector3 p0 = d >= 1 ? ClampedPoint(d - 1) : p1 * 2.0f - p2;
        const Vector3 p3 = d + 2 <= last ? ClampedPoint(d + 2) : p2 * 2.0f - p1;
        const float s = CurveClampUnit(f - static_cast<double>(d));
        // The uniform cubic basis grouped by powers of s. At s = 0 it gives (p0 + 4 p1 + p2) / 6,
        // so inner points generally attract the curve without lying on it.
        return (p0 + p1 * 4.0f + p2) * (1.0f / 6.0f) + (p2 * 3.0f - p0 * 3.0f) * (s / 6.0f) +
               (p0 * 3.0f - p1 * 6.0f + p2 * 3.0f) * (s * s / 6.0f) +
               (p3 + p1 * 3.0f - p0 - p2 * 3.0f) * (s * s * s / 6.0f);
    }
    case kCurveTypeBezier:
    {
        // Segments share end points, so each starts at a multiple of 3: f = 4.5 of seven points
        // gives e = 3 and s = 1.5 / 3 = 0.5.
        const int64_t e = 3 * static_cast<int64_t>(std::floor(f / 3.0));
        // Missing control points repeat the one before them.
        const Vector3& p0 = ClampedPoint(e);
        const Vector3& p1 = ClampedPoint(e + 1);
        const Vector3& p2 = ClampedPoint(e + 2);
        const Vector3& p3 = ClampedPoint(e + 3);
        // A short last group is stretched over the points it has; with five points, e = 3 spans 1.
        // The span is 0 when f stands on a final point that would start a group.
        const int64_t span = std::min<int64_t>(3, last - e);
        const float s = span > 0 ? CurveClampUnit((f - static_cast<double>(e)) / static_cast<double>(span)) : 1.0f;
        const float r = 1.0f - s;
        return p0 * (r * r * r) + p1 * (3.0f * r * r * s) + p2 * (3.0f * r * s * s) + p3 * (s * s * s);
    }
    case kCurveTypeCatmullRom:
    {
        const int64_t c = static_cast<int64_t>(std::floor(f));
        if (c >= last)
            return ClampedPoint(last);
        const Vector3& p1 = ClampedPoint(c);
        const Vector3& p2 = ClampedPoint(c + 1);
        // At either end the missing neighbour repeats the end point. The curve passes through p1
        // at s = 0 and p2 at s = 1.
        const Vector3& p0 = c >= 1 ? ClampedPoint(c - 1) : p1;
        const Vector3& p3 = c + 2 <= last ? ClampedPoint(c + 2) : p2;
        const float s = CurveClampUnit(f - static_cast<double>(c));
        return (p1 * 2.0f + (p2 - p0) * s + (p0 * 2.0f - p1 * 5.0f + p2 * 4.0f - p3) * (s * s) +
                (p1 * 3.0f - p0 - p2 * 3.0f + p3) * (s * s * s)) *
               0.5f;
    }
    // Straight lines between neighbours, for polylines and any type without a case above.
    default:
    {
        const int64_t c = static_cast<int64_t>(std::floor(f));
        if (c >= last)
            return ClampedPoint(last);
        const float s = static_cast<float>(f - static_cast<double>(c));
        const Vector3& a = ClampedPoint(c);
        return a + (ClampedPoint(c + 1) - a) * s;
    }
    }
}

} // namespace EngineCore
} // namespace Orrery
