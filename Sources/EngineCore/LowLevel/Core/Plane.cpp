#include "Plane.h"

#include <cmath>

namespace Orrery {
namespace EngineCore {

Plane& Plane::Normalize()
{
    float lengthSquared = a * a + b * b + c * c;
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

} // namespace EngineCore
} // namespace Orrery
