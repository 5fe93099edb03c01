/*
 * Rescales planes and intersects three of them; both methods test for degenerate input before
 * dividing.
 */
#include "Plane.h"

#include <cmath>

namespace Orrery {
namespace EngineCore {

Plane& Plane::Normalize()
{
    float lengthSquared = a * a + b * b + c * c;
    // The negated test sends NaN here as well.
    if (!(lengthSquared > 1e-10f))
    {
        *this = Plane();
        return *this;
    }
    if (std::fabs(lengthSquared - 1.0f) < 1e-6f)
        return *this;
    float inverse = 1.0f / std::sqrt(lengthSquared);
    a *= inverse;
    b *= inverse;
    c *= inverse;
    d *= inverse;
    return *this;
}

bool Plane::ComputeIntersectionPoint(const Plane& b, const Plane& c, Vector3& out) const
{
    Vector3 n1 = GetNormal(), n2 = b.GetNormal(), n3 = c.GetNormal();
    Vector3 n23 = n2.Cross(n3);
    float det = n1.Dot(n23);
    if (!(std::fabs(det) >= 1e-6f))
        return false;
    // Solves n.p = -d for all three planes by Cramer's rule: x = 1, y = 2, z = 3 have d = -1, -2,
    // -3 and det 1, giving (1, 2, 3).
    Vector3 p = n23 * -d + n3.Cross(n1) * -b.d + n1.Cross(n2) * -c.d;
    out = p * (1.0f / det);
    return true;
}

} // namespace EngineCore
} // namespace Orrery
