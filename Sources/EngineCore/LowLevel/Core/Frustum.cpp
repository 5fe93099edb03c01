#include "Frustum.h"

#include "Box.h"
#include "Capsule.h"
#include "Matrix44.h"

#include <cmath>

namespace Orrery {
namespace EngineCore {

void Frustum::ExtractPlanes(Frustum& frustum, const Matrix44& m)
{
    const float* e = m.m;
    const float c0[4] = {e[0], e[4], e[8], e[12]};
    const float c1[4] = {e[1], e[5], e[9], e[13]};
    const float c2[4] = {e[2], e[6], e[10], e[14]};
    const float c3[4] = {e[3], e[7], e[11], e[15]};
    // Sign of each column added to c3, per plane in frustum order.
    const float* columns[kPlaneCount] = {c0, c0, c1, c1, c2, c2};
    const float signs[kPlaneCount] = {-1.0f, 1.0f, 1.0f, -1.0f, -1.0f, 1.0f};
    for (int i = 0; i < kPlaneCount; ++i)
    {
        const float* c = columns[i];
        float s = signs[i];
        frustum.planes[i] = Plane(c3[0] + s * c[0], c3[1] + s * c[1], c3[2] + s * c[2], c3[3] + s * c[3]);
        frustum.planes[i].Normalize();
    }
}

void Frustum::ComputeFromViewProjection(Frustum& frustum, const Matrix44& view, const Matrix44& projection)
{
    Matrix44 viewProjection;
    Matrix44::Multiply(viewProjection, projection, view);
    ExtractPlanes(frustum, viewProjection);
}

void Frustum::Transform(Frustum& frustum, const Matrix44& m, const Matrix44* inverse)
{
    // Normals move by the inverse transpose; without an inverse, the
    // transpose of m itself stands in.
    Matrix44 computed = m;
    if (!inverse)
    {
        Matrix44::Invert(computed);
        inverse = &computed;
    }
    const float* t = inverse->m;
    for (Plane& plane : frustum.planes)
    {
        Vector3 n = plane.GetNormal();
        Vector3 point = n * -plane.d;
        Vector3 normal(n.x * t[0] + n.y * t[1] + n.z * t[2], n.x * t[4] + n.y * t[5] + n.z * t[6],
                       n.x * t[8] + n.y * t[9] + n.z * t[10]);
        normal.Normalize();
        Matrix44::TransformPointHomogeneous(point, m, point);
        plane = Plane(normal.x, normal.y, normal.z, -normal.Dot(point));
    }
}

int Frustum::ClassifyBox(const Frustum& frustum, const Box& box)
{
    int planesInside = 0;
    for (const Plane& plane : frustum.planes)
    {
        int cornersInside = 0;
        for (int i = 0; i < 8; ++i)
        {
            if (plane.Evaluate(box.GetCorner(i)) > 0.0f)
                ++cornersInside;
        }
        if (cornersInside == 0)
            return 0;
        if (cornersInside == 8)
            ++planesInside;
    }
    return planesInside == kPlaneCount ? 2 : 1;
}

bool Frustum::IntersectsBox(const Frustum& frustum, const Box& box)
{
    for (const Plane& plane : frustum.planes)
    {
        int i = 0;
        while (i < 8 && !(plane.Evaluate(box.GetCorner(i)) > 0.0f))
            ++i;
        if (i == 8)
            return false;
    }
    return true;
}

bool Frustum::IntersectsCapsule(const Frustum& frustum, const Capsule& capsule)
{
    float r = capsule.radius;
    for (const Plane& plane : frustum.planes)
    {
        float e0 = plane.Evaluate(capsule.start);
        float e1 = plane.Evaluate(capsule.end);
        if (r * r < e0 * e1)
        {
            float nearer = std::fabs(e0) < std::fabs(e1) ? e0 : e1;
            // Also false for a NaN, which compares unordered.
            if (!(nearer >= -r))
                return false;
        }
    }
    return true;
}

} // namespace EngineCore
} // namespace Orrery
