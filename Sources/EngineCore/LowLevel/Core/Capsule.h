// Capsule of the frustum visibility test: two end points and a radius. A
// plain value type.
#pragma once

#include "Vector3.h"

namespace Orrery {
namespace EngineCore {

class Capsule
{
public:
    Vector3 start, end;
    float radius;

    Capsule() : radius(0.0f) {}
    Capsule(const Vector3& a, const Vector3& b, float r) : start(a), end(b), radius(r) {}
};

} // namespace EngineCore
} // namespace Orrery
