// Three-component float vector of the core library: points, directions,
// scales and shears of the math, transform and geometry code. A plain value
// type with no allocation; the arithmetic and the length are inline,
// normalisation is out of line.
#pragma once

#include <cmath>

namespace Orrery {
namespace EngineCore {

class Vector3
{
public:
    float x, y, z;

    Vector3() : x(0.0f), y(0.0f), z(0.0f) {}
    Vector3(float vx, float vy, float vz) : x(vx), y(vy), z(vz) {}

    Vector3 operator+(const Vector3& v) const { return Vector3(x + v.x, y + v.y, z + v.z); }
    Vector3 operator-(const Vector3& v) const { return Vector3(x - v.x, y - v.y, z - v.z); }
    Vector3 operator-() const { return Vector3(-x, -y, -z); }
    Vector3 operator*(float s) const { return Vector3(x * s, y * s, z * s); }
    Vector3& operator+=(const Vector3& v) { x += v.x; y += v.y; z += v.z; return *this; }
    Vector3& operator-=(const Vector3& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
    Vector3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    bool operator==(const Vector3& v) const { return x == v.x && y == v.y && z == v.z; }
    bool operator!=(const Vector3& v) const { return !(*this == v); }

    // Component-wise product.
    Vector3 Scaled(const Vector3& v) const { return Vector3(x * v.x, y * v.y, z * v.z); }
    float Dot(const Vector3& v) const { return x * v.x + y * v.y + z * v.z; }
    Vector3 Cross(const Vector3& v) const
    {
        return Vector3(y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x);
    }
    float LengthSquared() const { return x * x + y * y + z * z; }
    float Length() const { return std::sqrt(LengthSquared()); }
    // True for (0, 0, 0), whatever the signs of the zeros.
    bool IsZero() const { return x == 0.0f && y == 0.0f && z == 0.0f; }

    // Scales to unit length; a vector whose squared length is at most 1e-10
    // (or is not finite) becomes the zero vector rather than spreading NaNs.
    Vector3& Normalize();
    Vector3 Normalized() const { Vector3 v(*this); return v.Normalize(); }
};

} // namespace EngineCore
} // namespace Orrery
