#include "Vector3.h"

#include <cmath>

namespace Orrery {
namespace EngineCore {

Vector3& Vector3::Normalize()
{
    float lengthSquared = LengthSquared();
    // The negated test also catches a NaN length; an infinite one would turn
    // the components into NaNs.
    if (!(lengthSquared > 1e-10f) || !std::isfinite(lengthSquared))
    {
        x = y = z = 0.0f;
        return *this;
    }
    float inverse = 1.0f / std::sqrt(lengthSquared);
    x *= inverse;
    y *= inverse;
    z *= inverse;
    return *this;
}

} // namespace EngineCore
} // namespace Orrery
