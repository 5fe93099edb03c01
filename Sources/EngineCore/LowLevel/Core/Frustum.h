// View frustum of the culling code: six planes facing inwards, in the order
// right, left, bottom, top, far, near. Built from view and projection
// matrices, moved by placement matrices, and tested against boxes and
// capsules. A plain value type.
#pragma once

#include "Plane.h"

namespace Orrery {
namespace EngineCore {

class Box;
class Capsule;
class Matrix44;

class Frustum
{
public:
    enum PlaneIndex
    {
        kPlaneRight,
        kPlaneLeft,
        kPlaneBottom,
        kPlaneTop,
        kPlaneFar,
        kPlaneNear,
        kPlaneCount
    };

    Plane planes[kPlaneCount];

    // Planes of a view-projection matrix (row vectors, OpenGL array layout).
    static void ExtractPlanes(Frustum& frustum, const Matrix44& m);
    // ExtractPlanes of view x projection, view applied first.
    static void ComputeFromViewProjection(Frustum& frustum, const Matrix44& view, const Matrix44& projection);
    // Moves the planes by m; inverse is m's inverse when the caller has it,
    // else null and it is computed.
    static void Transform(Frustum& frustum, const Matrix44& m, const Matrix44* inverse);
    // 0 outside, 1 intersecting, 2 inside.
    static int ClassifyBox(const Frustum& frustum, const Box& box);
    static bool IntersectsBox(const Frustum& frustum, const Box& box);
    static bool IntersectsCapsule(const Frustum& frustum, const Capsule& capsule);

    // The planes lane by lane, for a frustum tested against many boxes:
    // planes 0 to 5, then 4 and 5 again (a repeated plane rejects what it
    // rejects once). Not kept up by the frustum: whoever changes the planes
    // computes the lanes again.
    struct Lanes
    {
        static const int kLaneCount = 8;
        alignas(16) float a[kLaneCount];
        alignas(16) float b[kLaneCount];
        alignas(16) float c[kLaneCount];
        alignas(16) float d[kLaneCount];
    };
    static void ComputeLanes(const Frustum& frustum, Lanes& lanes);
    // IntersectsBox with the frustum's lanes at hand: the same answer.
    static bool IntersectsBox(const Frustum& frustum, const Lanes& lanes, const Box& box);
};

} // namespace EngineCore
} // namespace Orrery
