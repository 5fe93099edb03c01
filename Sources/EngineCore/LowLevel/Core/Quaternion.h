// Rotation quaternion of the core library (x, y, z, w; identity 0, 0, 0, 1).
// A rotation r turns a vector v into r* (x) v (x) r with the Hamilton product,
// the rotation a row vector undergoes through the matrix built from r; a
// first and b second compose as a (x) b. A plain value type.
#pragma once

#include "Vector3.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class Quaternion
{
public:
    float x, y, z, w;

    Quaternion() : x(0.0f), y(0.0f), z(0.0f), w(1.0f) {}
    Quaternion(float qx, float qy, float qz, float qw) : x(qx), y(qy), z(qz), w(qw) {}

    // Hamilton product: *this first, then q.
    Quaternion operator*(const Quaternion& q) const
    {
        return Quaternion(w * q.x + x * q.w + y * q.z - z * q.y,
                          w * q.y - x * q.z + y * q.w + z * q.x,
                          w * q.z + x * q.y - y * q.x + z * q.w,
                          w * q.w - x * q.x - y * q.y - z * q.z);
    }
    Quaternion operator-() const { return Quaternion(-x, -y, -z, -w); }
    bool operator==(const Quaternion& q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }
    bool operator!=(const Quaternion& q) const { return !(*this == q); }

    Quaternion Conjugate() const { return Quaternion(-x, -y, -z, w); }
    float Dot(const Quaternion& q) const { return x * q.x + y * q.y + z * q.z + w * q.w; }
    float LengthSquared() const { return x * x + y * y + z * z + w * w; }
    // The short cuts of the math and transform code test this exactly.
    bool IsIdentity() const { return x == 0.0f && y == 0.0f && z == 0.0f && (w == 1.0f || w == -1.0f); }

    // r* (x) v (x) r, computed for q / |q| so that it agrees with the matrix of
    // Matrix44::CreateTranslationRotation; a zero quaternion leaves v as it is.
    Vector3 Rotate(const Vector3& v) const
    {
        float n = LengthSquared();
        if (n == 0.0f)
            return v;
        Vector3 u(x, y, z);
        Vector3 uv = u.Cross(v);
        Vector3 uuv = u.Cross(uv);
        return v + (uuv - uv * w) * (2.0f / n);
    }

    // Scales to unit length; a quaternion too short to scale (squared length
    // at most 1e-10, or not finite) becomes the identity.
    Quaternion& Normalize();

    // Rotation by angle (radians) about axis; the identity for an axis whose
    // squared length is at most 1e-6.
    static Quaternion& SetAxisAngle(Quaternion& q, const Vector3& axis, float angle);
    static Quaternion& SetEulerAngles(Quaternion& q, float a, float b, float c);
    // Angles (a, b, c) such that SetEulerAngles gives q back; always true.
    static bool GetEulerAngles(const Quaternion& q, Vector3& out);
    // Qz(roll) (x) Qx(pitch) (x) Qy(yaw); pitch and roll below 1e-6 are skipped.
    static Quaternion& SetYawPitchRoll(Quaternion& q, float yaw, float pitch, float roll);
    // The rotation whose matrix rows are the three unit axes. NaN axes give
    // the identity.
    static Quaternion& SetFromAxes(Quaternion& q, const Vector3& xAxis, const Vector3& yAxis,
                                   const Vector3& zAxis);

    // 16-bit packing of animation files. Mode 1 drops the largest component
    // and keeps its index in the low bits of out1 and out2; any other mode
    // keeps x, y and z of the quaternion turned to a non-negative w.
    static void Compress(const Quaternion& q, int16_t& out0, int16_t& out1, int16_t& out2, int mode);
    static Quaternion& Decompress(Quaternion& q, int16_t in0, int16_t in1, int16_t in2, int mode);
};

} // namespace EngineCore
} // namespace Orrery
