// Segment of the core library's geometry tests, from an origin to an end
// point, with its tests against spheres, planes and axis-aligned boxes (script
// math functions, scene picking). Distances are squared distances from the
// origin along the segment; callers take the square root.
#pragma once

#include "Vector3.h"

namespace Orrery {
namespace EngineCore {

class Box;
class Plane;
class Sphere;

class Ray3
{
public:
    Vector3 origin, end;

    Ray3() {}
    Ray3(const Vector3& o, const Vector3& e) : origin(o), end(e) {}

    // True when the segment meets the sphere; an origin inside gives 0. A miss
    // sets the largest float, a hit beyond the end still sets its distance.
    static bool IntersectSphere(const Ray3& segment, const Sphere& sphere, float& outSquaredDistance);
    // False for a segment parallel to the plane, pointing away from it, or
    // (with cullBackFace) running the same way as its normal.
    static bool IntersectPlane(const Ray3& segment, const Plane& plane, float& outSquaredDistance,
                               bool cullBackFace);
    // Slab clipping; an origin inside the box gives 0.
    static bool IntersectBox(const Ray3& segment, const Box& box, float& outSquaredDistance);
};

} // namespace EngineCore
} // namespace Orrery
