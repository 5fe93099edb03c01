/*
 * Decides whether two oriented boxes overlap and finds where a polygon edge meets a plane. The box
 * test projects both boxes onto one candidate axis after another and stops at the first that
 * separates them, so a true result has passed through all three groups of axes. The crossing
 * serves ClipPolygonByPlane, which asks for it when two neighbouring corners are classed on
 * different sides.
 */
#include "Geometry.h"

#include <cmath>

namespace Orrery {
namespace EngineCore {

bool IntersectOrientedBoxes(const Vector3& extentsA, const Vector3& centerA, const float rotationA[9],
                            const Vector3& extentsB, const Vector3& centerB, const float rotationB[9])
{
    const float a[3] = {extentsA.x, extentsA.y, extentsA.z};
    const float b[3] = {extentsB.x, extentsB.y, extentsB.z};
    Vector3 axesA[3], axesB[3];
    for (int i = 0; i < 3; ++i)
    {
        axesA[i] = Vector3(rotationA[i * 3], rotationA[i * 3 + 1], rotationA[i * 3 + 2]);
        axesB[i] = Vector3(rotationB[i * 3], rotationB[i * 3 + 1], rotationB[i * 3 + 2]);
    }
    // The tests work in A's frame: t is the centre offset along A's axes and r[i][j] the cosine
    // between Ai and Bj, which needs unit-length rows. Extents are half sizes, as they are
    // compared with a distance between centres.
    float r[3][3], absR[3][3], t[3];
    Vector3 delta = centerB - centerA;
    for (int i = 0; i < 3; ++i)
    {
        t[i] = delta.Dot(axesA[i]);
        for (int j = 0; j < 3; ++j)
        {
            r[i][j] = axesA[i].Dot(axesB[j]);
            absR[i][j] = std::fabs(r[i][j]);
        }
    }
    // Axes of A, then axes of B.
    for (int i = 0; i < 3; ++i)
    {
        float rb = b[0] * absR[i][0] + b[1] * absR[i][1] + b[2] * absR[i][2];
        if (a[i] + rb < std::fabs(t[i]))
            return false;
    }
    for (int j = 0; j < 3; ++j)
    {
        float ra = a[0] * absR[0][j] + a[1] * absR[1][j] + a[2] * absR[2][j];
        // Column j of r is Bj in A's coordinates, like t, so this is the offset along Bj.
        float distance = t[0] * r[0][j] + t[1] * r[1][j] + t[2] * r[2][j];
        if (ra + b[j] < std::fabs(distance))
            return false;
    }
    // The nine cross products Ai x Bj.
    for (int i = 0; i < 3; ++i)
    {
        int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j)
        {
            int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            // The axis is not normalised: its length scales radii and distance alike. Ai and Bj
            // are perpendicular to it, so a[i] and b[j] drop out.
            float ra = a[i1] * absR[i2][j] + a[i2] * absR[i1][j];
            float rb = b[j1] * absR[i][j2] + b[j2] * absR[i][j1];
            float distance = t[i2] * r[i1][j] - t[i1] * r[i2][j];
            if (ra + rb < std::fabs(distance))
                return false;
        }
    }
    return true;
}

Vector3 ComputePlaneCrossing(const Plane& plane, const Vector3& p, const Vector3& v, float dv)
{
    Vector3 edge = v - p;
    float along = plane.GetNormal().Dot(edge);
    // The corners lie on opposite sides, so along is not 0 unless both
    // values are; keep v then rather than divide by zero.
    if (along == 0.0f)
        return v;
    // With plane values -1 at p and 3 at v, along is 4 and the point lies 3/4 of the edge back
    // from v. The ratio cancels the normal's length.
    return v - edge * (dv / along);
}

} // namespace EngineCore
} // namespace Orrery
