// Four-component float vector of the core library: homogeneous points and
// plane-like quadruples passed through Matrix44. A plain value type.
#pragma once

namespace Orrery {
namespace EngineCore {

class Vector4
{
public:
    float x, y, z, w;

    Vector4() : x(0.0f), y(0.0f), z(0.0f), w(0.0f) {}
    Vector4(float vx, float vy, float vz, float vw) : x(vx), y(vy), z(vz), w(vw) {}

    bool operator==(const Vector4& v) const { return x == v.x && y == v.y && z == v.z && w == v.w; }
    bool operator!=(const Vector4& v) const { return !(*this == v); }
};

} // namespace EngineCore
} // namespace Orrery
