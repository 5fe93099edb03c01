// Axis-aligned box of the core library's geometry tests, given by its minimum
// and maximum corners. A plain value type (bounding boxes, culling).
#pragma once

#include "Vector3.h"

namespace Orrery {
namespace EngineCore {

class Box
{
public:
    Vector3 min, max;

    Box() {}
    Box(const Vector3& minCorner, const Vector3& maxCorner) : min(minCorner), max(maxCorner) {}

    // Corner i takes x from max when bit 0 is set, y with bit 1, z with bit 2.
    Vector3 GetCorner(int i) const
    {
        return Vector3((i & 1) ? max.x : min.x, (i & 2) ? max.y : min.y, (i & 4) ? max.z : min.z);
    }
};

} // namespace EngineCore
} // namespace Orrery
