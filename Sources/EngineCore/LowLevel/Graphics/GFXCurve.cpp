#include "GFXCurve.h"

#include <algorithm>
#include <cmath>

namespace Orrery {
namespace EngineCore {

GFXCurve::~GFXCurve() = default;

bool GFXCurve::AddPoint(const Vector3& position)
{
    Point point;
    point.position = position;
    if (m_points.Add(point) < 0)
        return false;
    // The first point sets the box, later ones widen it.
    const Box one(position, position);
    if (m_points.GetCount() == 1)
        m_box = one;
    else
        m_box.Extend(one);
    return true;
}

void GFXCurve::SetPoint(uint32_t index, const Vector3& position)
{
    if (index >= m_points.GetCount())
        return;
    m_points[index].position = position;
    UpdateBox();
}

void GFXCurve::RemovePoint(uint32_t index)
{
    if (index < m_points.GetCount())
        m_points.RemoveAt(index);
    UpdateBox();
}

void GFXCurve::UpdateBox()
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

const Vector3& GFXCurve::ClampedPoint(int64_t k) const
{
    const int64_t last = static_cast<int64_t>(m_points.GetCount()) - 1;
    return m_points[static_cast<uint32_t>(k < 0 ? 0 : (k > last ? last : k))].position;
}

Vector3 GFXCurve::Evaluate(float t) const
{
    const uint32_t n = m_points.GetCount();
    if (!n)
        return Vector3();
    t = t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;
    if (n == 1)
        return m_points[0].position;
    if (n == 2)
        return m_points[0].position + (m_points[1].position - m_points[0].position) * t;
    const int64_t last = static_cast<int64_t>(n) - 1;
    const double f = static_cast<double>(t) * static_cast<double>(last);
    switch (m_type)
    {
    case kCurveTypeBSpline:
    {
        const int64_t d = static_cast<int64_t>(std::floor(f));
        const Vector3& p1 = ClampedPoint(d);
        const Vector3& p2 = ClampedPoint(d + 1);
        // Mirrored end points make the curve start and end on its points.
        const Vector3 p0 = d >= 1 ? ClampedPoint(d - 1) : p1 * 2.0f - p2;
        const Vector3 p3 = d + 2 <= last ? ClampedPoint(d + 2) : p2 * 2.0f - p1;
        const float s = static_cast<float>(std::min(std::max(f - static_cast<double>(d), 0.0), 1.0));
        return (p0 + p1 * 4.0f + p2) * (1.0f / 6.0f) + (p2 * 3.0f - p0 * 3.0f) * (s / 6.0f) +
               (p0 * 3.0f - p1 * 6.0f + p2 * 3.0f) * (s * s / 6.0f) +
               (p3 + p1 * 3.0f - p0 - p2 * 3.0f) * (s * s * s / 6.0f);
    }
    case kCurveTypeBezier:
    {
        const int64_t e = 3 * static_cast<int64_t>(std::floor(f / 3.0));
        // Missing control points repeat the one before them.
        const Vector3& p0 = ClampedPoint(e);
        const Vector3& p1 = ClampedPoint(e + 1);
        const Vector3& p2 = ClampedPoint(e + 2);
        const Vector3& p3 = ClampedPoint(e + 3);
        const int64_t span = std::min<int64_t>(3, last - e);
        const float s = span > 0 ? static_cast<float>(std::min(std::max((f - static_cast<double>(e)) / span, 0.0), 1.0))
                                 : 1.0f;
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
        const Vector3& p0 = c >= 1 ? ClampedPoint(c - 1) : p1;
        const Vector3& p3 = c + 2 <= last ? ClampedPoint(c + 2) : p2;
        const float s = static_cast<float>(std::min(std::max(f - static_cast<double>(c), 0.0), 1.0));
        return (p1 * 2.0f + (p2 - p0) * s + (p0 * 2.0f - p1 * 5.0f + p2 * 4.0f - p3) * (s * s) +
                (p1 * 3.0f - p0 - p2 * 3.0f + p3) * (s * s * s)) *
               0.5f;
    }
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
