/*
 * Tests a segment against a sphere, a plane or a box by finding how far along it the contact lies
 * and then rejecting contacts beyond its end. The sphere test measures in units of length, the
 * other two in fractions of the segment, where 1 is the end point. The plane and box tests leave
 * the distance unwritten when they return early.
 */
#include "Ray3.h"

#include "Box.h"
#include "Plane.h"
#include "Sphere.h"

#include <cfloat>
#include <cmath>

namespace Orrery {
namespace EngineCore {

bool Ray3::IntersectSphere(const Ray3& segment, const Sphere& sphere, float& outSquaredDistance)
{
    Vector3 direction = segment.end - segment.origin;
    Vector3 u = direction.Normalized();
    Vector3 l = sphere.center - segment.origin;
    float radiusSquared = sphere.radius * sphere.radius;
    float lengthSquared = l.LengthSquared();
    if (lengthSquared < radiusSquared)
    {
        outSquaredDistance = 0.0f;
        return true;
    }
    // m is how far along the ray the centre lies and k the square of half the chord. From 0 to
    // (10, 0, 0) with a sphere of radius 1 at (5, 0, 0), m is 5, k is 1, t is 4 and the result 16.
    float m = l.Dot(u);
    float k = radiusSquared - lengthSquared + m * m;
    if (m >= 0.0f && k > 0.0f)
    {
        float t = m - std::sqrt(k);
        outSquaredDistance = t * t;
        return outSquaredDistance <= direction.LengthSquared();
    }
    outSquaredDistance = FLT_MAX;
    return false;
}

bool Ray3::IntersectPlane(const Ray3& segment, const Plane& plane, float& outSquaredDistance, bool cullBackFace)
{
    Vector3 n = plane.GetNormal();
    Vector3 direction = segment.end - segment.origin;
    float g = n.Dot(direction);
    if (g > 1e-10f && cullBackFace)
        return false;
    if (std::fabs(g) < 1e-10f)
        return false;
    float t = -(plane.d + n.Dot(segment.origin)) / g;
    // The small tolerance keeps an origin lying on the plane as a hit despite rounding.
    if (t <= -1e-10f)
        return false;
    outSquaredDistance = (direction * t).LengthSquared();
    return outSquaredDistance <= direction.LengthSquared();
}

namespace {
// One Liang-Barsky step: false when the segment lies outside this slab side.
bool Clip(float p, float q, float& tEnter, float& tExit)
{
    // The inside of a side is where p * t >= q. A positive p therefore raises tEnter and a
    // negative one lowers tExit; at p = 0 the segment runs parallel and q alone decides.
    if (p > 0.0f)
    {
        if (q > p * tExit)
            return false;
        if (q > p * tEnter)
            tEnter = q / p;
    }
    else if (p < 0.0f)
    {
        if (q > p * tEnter)
            return false;
        if (q > p * tExit)
            tExit = q / p;
    }
    else if (q > 0.0f)
    {
        return false;
    }
    return true;
}
} // namespace

bool Ray3::IntersectBox(const Ray3& segment, const Box& box, float& outSquaredDistance)
{
    Vector3 delta = segment.end - segment.origin;
    float length = delta.Length();
    Vector3 d = delta.Normalized() * length;
    Vector3 center = (box.min + box.max) * 0.5f;
    Vector3 h = box.max - box.min;
    // The absolute value lets a box with min and max swapped work too.
    h = Vector3(std::fabs(h.x), std::fabs(h.y), std::fabs(h.z)) * 0.5f;
    Vector3 o = segment.origin - center;
    float tEnter = 0.0f, tExit = FLT_MAX;
    const float ds[3] = {d.x, d.y, d.z}, os[3] = {o.x, o.y, o.z}, hs[3] = {h.x, h.y, h.z};
    for (int axis = 0; axis < 3; ++axis)
    {
        if (!Clip(ds[axis], -os[axis] - hs[axis], tEnter, tExit) ||
            !Clip(-ds[axis], os[axis] - hs[axis], tEnter, tExit))
            return false;
    }
    // Neither bound has moved, as happens when the direction is zero on all axes, so a segment
    // without length counts as a miss.
    if (tEnter == 0.0f && tExit == FLT_MAX)
        return false;
    outSquaredDistance = tEnter * tEnter * length * length;
    return tEnter <= 1.0f;
}

} // namespace EngineCore
} // namespace Orrery
