// A curve drawn with an object's shape: its control points, curve type and
// start and end colours (opacity in the alpha bytes). Held by value in the
// shape's curve list, constructed in place and destroyed through its
// virtual destructor. Graphics resource layer; owned by the shape
// attributes. Arc-length parametrisation is not kept yet: Evaluate runs
// over the uniform parameter.
#pragma once

#include "GFXDevice/GFXColor.h"

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class GFXCurve
{
public:
    enum CurveType : uint8_t
    {
        kCurveTypePolyLine = 0,
        kCurveTypeBSpline = 1,
        kCurveTypeBezier = 2,
        kCurveTypeCatmullRom = 3
    };
    // One control point; the position comes first.
    struct Point
    {
        Vector3 position;
    };

    GFXCurve() = default;
    virtual ~GFXCurve();

    // Any byte is kept; a type above 3 draws nothing and evaluates as a
    // polyline.
    uint8_t GetType() const { return m_type; }
    void SetType(uint8_t type) { m_type = type; }

    uint32_t GetPointCount() const { return m_points.GetCount(); }
    const Point* GetPoints() const { return m_points.GetItems(); }
    const Vector3& GetPointAt(uint32_t index) const { return m_points[index].position; }
    // False, nothing changed, when the list cannot grow.
    bool AddPoint(const Vector3& position);
    // Out-of-range indices change nothing.
    void SetPoint(uint32_t index, const Vector3& position);
    void RemovePoint(uint32_t index);

    GFXColor GetStartColor() const { return m_startColor; }
    GFXColor GetEndColor() const { return m_endColor; }
    void SetStartColor(GFXColor color) { m_startColor = color; }
    void SetEndColor(GFXColor color) { m_endColor = color; }

    // The point at t (clamped to 0..1; NaN counts as 0): origin without
    // points, the point itself for one, the straight line for two, else the
    // curve of the type.
    Vector3 Evaluate(float t) const;

    // Local space of the shape's object; all zeros while the curve is empty.
    const Box& GetBox() const { return m_box; }
    void SetBox(const Box& box) { m_box = box; }

private:
    void UpdateBox();
    // Point k, clamped to the last one.
    const Vector3& ClampedPoint(int64_t k) const;

    uint8_t m_type = kCurveTypePolyLine;
    Array<Point, kMemCategoryObjects> m_points;
    GFXColor m_startColor = 0xFFFFFFFFu;
    GFXColor m_endColor = 0xFFFFFFFFu;
    Box m_box;
};

} // namespace EngineCore
} // namespace Orrery
