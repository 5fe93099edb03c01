// Plane of the core library's geometry tests: a x + b y + c z + d, with the
// inside where that value is positive. A plain value type; frustums hold six.
#pragma once

#include "Vector3.h"

namespace Orrery {
namespace EngineCore {

class Plane
{
public:
    float a, b, c, d;

    Plane() : a(0.0f), b(0.0f), c(0.0f), d(0.0f) {}
    Plane(float pa, float pb, float pc, float pd) : a(pa), b(pb), c(pc), d(pd) {}

    Vector3 GetNormal() const { return Vector3(a, b, c); }
    // Positive on the inside.
    float Evaluate(const Vector3& p) const { return a * p.x + b * p.y + c * p.z + d; }

    // Divides all four values by |(a, b, c)|, unless that squared length is
    // already within 1e-6 of 1; a squared length of at most 1e-10 gives the
    // zero plane.
    Plane& Normalize();

    // The point where this plane and b and c meet; false, with out untouched,
    // when the determinant of the three normals is below 1e-6 in magnitude
    // (two of them parallel, or no single point).
    bool ComputeIntersectionPoint(const Plane& b, const Plane& c, Vector3& out) const;
};

} // namespace EngineCore
} // namespace Orrery
