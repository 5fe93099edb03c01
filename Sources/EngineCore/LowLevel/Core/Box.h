// Axis-aligned box of the core library's geometry tests, given by its minimum
// and maximum corners. A plain value type (bounding boxes, culling).
#pragma once

#include "Vector3.h"

#include <algorithm>

namespace Orrery {
namespace EngineCore {

class Box
{
public:
    Vector3 min, max;

    Box() {}
    Box(const Vector3& minCorner, const Vector3& maxCorner) : min(minCorner), max(maxCorner) {}

    // Grows to contain other (per axis the least minimum, the greatest maximum).
    void Extend(const Box& other)
    {
        min = Vector3(std::min(min.x, other.min.x), std::min(min.y, other.min.y), std::min(min.z, other.min.z));
        max = Vector3(std::max(max.x, other.max.x), std::max(max.y, other.max.y), std::max(max.z, other.max.z));
    }

    // Both corners at the origin: attributes report "no box" this way.
    bool IsAllZero() const
    {
        return min.x == 0.0f && min.y == 0.0f && min.z == 0.0f && max.x == 0.0f && max.y == 0.0f && max.z == 0.0f;
    }

    // Corner i takes x from max when bit 0 is set, y with bit 1, z with bit 2.
    Vector3 GetCorner(int i) const
    {
        return Vector3((i & 1) ? max.x : min.x, (i & 2) ? max.y : min.y, (i & 4) ? max.z : min.z);
    }
};

} // namespace EngineCore
} // namespace Orrery
