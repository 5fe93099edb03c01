// Free geometry tests of the core library: the overlap of two oriented boxes
// (sensors) and the clipping of a convex polygon by a plane (the renderer's
// shadow and portal code). Stateless; single precision.
#pragma once

#include "Array.h"
#include "Plane.h"
#include "Vector3.h"

namespace Orrery {
namespace EngineCore {

// Separating-axis test over the 15 axes; rotations are nine floats whose rows
// are the box's X, Y and Z axes. Touching boxes overlap.
bool IntersectOrientedBoxes(const Vector3& extentsA, const Vector3& centerA, const float rotationA[9],
                            const Vector3& extentsB, const Vector3& centerB, const float rotationB[9]);

// Where the edge from p to v crosses plane (p and v on opposite sides).
Vector3 ComputePlaneCrossing(const Plane& plane, const Vector3& p, const Vector3& v, float dv);

// One Sutherland-Hodgman step: output (a different array from input) receives
// the part of the convex input on the inside of plane. True when the output is
// not empty. A corner that the output cannot grow to hold is skipped.
template <uint8_t InCategory, uint8_t OutCategory>
bool ClipPolygonByPlane(const Plane& plane, const Array<Vector3, InCategory>& input,
                        Array<Vector3, OutCategory>& output)
{
    output.RemoveAll(false);
    uint32_t count = input.GetCount();
    if (count == 0)
        return false;
    const Vector3* p = &input[count - 1];
    float dp = plane.Evaluate(*p);
    for (uint32_t i = 0; i < count; ++i)
    {
        const Vector3& v = input[i];
        float dv = plane.Evaluate(v);
        if ((dv > 0.0f) != (dp > 0.0f))
            output.Add(ComputePlaneCrossing(plane, *p, v, dv));
        if (dv > 0.0f)
            output.Add(v);
        p = &v;
        dp = dv;
    }
    return output.GetCount() != 0;
}

} // namespace EngineCore
} // namespace Orrery
