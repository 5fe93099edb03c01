// Sphere of the core library's geometry tests: centre and radius. A plain
// value type (bounding spheres, picking).
#pragma once

#include "Vector3.h"

namespace Orrery {
namespace EngineCore {

class Sphere
{
public:
    Vector3 center;
    float radius;

    Sphere() : radius(0.0f) {}
    Sphere(const Vector3& c, float r) : center(c), radius(r) {}
};

} // namespace EngineCore
} // namespace Orrery
