// Two-component float vector of the core library: texture coordinates and
// screen positions. A plain value type with no allocation; copied freely.
#pragma once

namespace Orrery {
namespace EngineCore {

class Vector2
{
public:
    float x, y;

    Vector2() : x(0.0f), y(0.0f) {}
    Vector2(float vx, float vy) : x(vx), y(vy) {}

    Vector2 operator+(const Vector2& v) const { return Vector2(x + v.x, y + v.y); }
    Vector2 operator-(const Vector2& v) const { return Vector2(x - v.x, y - v.y); }
    Vector2 operator*(float s) const { return Vector2(x * s, y * s); }
    bool operator==(const Vector2& v) const { return x == v.x && y == v.y; }
    bool operator!=(const Vector2& v) const { return !(*this == v); }

    float Dot(const Vector2& v) const { return x * v.x + y * v.y; }
};

} // namespace EngineCore
} // namespace Orrery
