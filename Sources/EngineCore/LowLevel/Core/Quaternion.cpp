/*
 * Builds rotations from an axis and angle, from Euler angles, from yaw, pitch and roll or from
 * three axes, and packs them into three 16-bit integers and back. The builders write into the q
 * they are given and return it, so that a call can stand inside a larger product. The packed form
 * does not record its mode, so Compress and Decompress must be given the same one.
 */
#include "Quaternion.h"

#include <cmath>

namespace Orrery {
namespace EngineCore {

namespace {
// Compress scales by kSqrt2 * 32767 and Decompress by the inverse, so this constant and the next
// must change together.
const float kSqrt2 = 1.41421f;
const float kCompressedToFloat = 2.15799e-5f; // 1 / (32767 * 1.41421)
const float kShortToFloat = 3.0518509e-5f;    // 1 / 32767

// Truncates towards zero into int16, saturating instead of overflowing for
// values that a non-unit quaternion could produce.
int16_t TruncateToShort(float value)
{
    if (!(value > -32768.0f))
        return value != value ? 0 : -32768;
    if (value > 32767.0f)
        return 32767;
    return static_cast<int16_t>(value);
}

// NaN fails both comparisons and passes through; TruncateToShort then stores it as 0.
float Clamp1(float value)
{
    return value < -1.0f ? -1.0f : (value > 1.0f ? 1.0f : value);
}

// sqrt of the remainder when it is large enough, else the remainder itself.
float RecoverComponent(float remainder)
{
    // Rounding can leave the remainder a little below zero, where sqrt would give NaN.
    return remainder > 1e-6f ? std::sqrt(remainder) : remainder;
}
} // namespace

Quaternion& Quaternion::Normalize()
{
    float n = LengthSquared();
    // The negated comparison also catches NaN. An infinite n, as from a component of 1e20, would
    // scale finite components to zero, hence the second test.
    if (!(n > 1e-10f) || !std::isfinite(n))
    {
        *this = Quaternion();
        return *this;
    }
    float inverse = 1.0f / std::sqrt(n);
    x *= inverse;
    y *= inverse;
    z *= inverse;
    w *= inverse;
    return *this;
}

Quaternion& Quaternion::SetAxisAngle(Quaternion& q, const Vector3& axis, float angle)
{
    float lengthSquared = axis.LengthSquared();
    if (!(lengthSquared > 1e-6f))
    {
        q = Quaternion();
        return q;
    }
    // For the axis (0, 0, 2) and a half turn, s is 1, then 0.5 after the division by the length 2,
    // which gives z = 1 and w close to 0.
    float s = std::sin(angle * 0.5f);
    if (std::fabs(lengthSquared - 1.0f) >= 1e-6f)
        s /= std::sqrt(lengthSquared);
    q = Quaternion(axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f));
    return q;
}

// Equals Qy(b) (x) Qz(c) (x) Qx(a): the turn about y comes first and the one about x last.
Quaternion& Quaternion::SetEulerAngles(Quaternion& q, float a, float b, float c)
{
    float sa = std::sin(a * 0.5f), ca = std::cos(a * 0.5f);
    float sb = std::sin(b * 0.5f), cb = std::cos(b * 0.5f);
    float sc = std::sin(c * 0.5f), cc = std::cos(c * 0.5f);
    q.x = ca * sb * sc + sa * cb * cc;
    q.y = sa * sc * cb + cc * sb * ca;
    q.z = ca * sc * cb - sa * cc * sb;
    q.w = ca * cb * cc - sa * sc * sb;
    return q;
}

bool Quaternion::GetEulerAngles(const Quaternion& q, Vector3& out)
{
    const float halfPi = 1.5707963f;
    // For a unit q this is half the sine of c. Comparing it with multiples of n lets q have
    // another length.
    float t = q.x * q.y + q.z * q.w;
    float n = q.LengthSquared();
    if (!(n > 0.0f))
    {
        out = Vector3();
        return true;
    }
    // Within about 0.36 degrees of c = 90 degrees, a and b can no longer be told apart: x and w
    // hold only their sum. So a becomes 0 and b takes the whole turn; near -90 degrees the same is
    // done with b - a.
    if (t > 0.49999f * n)
    {
        out = Vector3(0.0f, 2.0f * std::atan2(q.x, q.w), halfPi);
        return true;
    }
    if (t < -0.49999f * n)
    {
        out = Vector3(0.0f, -2.0f * std::atan2(q.x, q.w), -halfPi);
        return true;
    }
    // Both arguments of each atan2 grow with n, which cancels out; only the asin below needs the
    // division.
    float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z, ww = q.w * q.w;
    out.x = std::atan2(2.0f * (q.x * q.w - q.y * q.z), ww + yy - xx - zz);
    out.y = std::atan2(2.0f * (q.y * q.w - q.x * q.z), ww + xx - yy - zz);
    out.z = std::asin(Clamp1(2.0f * t / n));
    return true;
}

Quaternion& Quaternion::SetYawPitchRoll(Quaternion& q, float yaw, float pitch, float roll)
{
    Quaternion result;
    if (std::fabs(roll) >= 1e-6f)
        SetAxisAngle(result, Vector3(0.0f, 0.0f, 1.0f), roll);
    if (std::fabs(pitch) >= 1e-6f)
    {
        Quaternion turn;
        result = result * SetAxisAngle(turn, Vector3(1.0f, 0.0f, 0.0f), pitch);
    }
    Quaternion turn;
    q = result * SetAxisAngle(turn, Vector3(0.0f, 1.0f, 0.0f), yaw);
    return q;
}

Quaternion& Quaternion::SetFromAxes(Quaternion& q, const Vector3& xAxis, const Vector3& yAxis,
                                    const Vector3& zAxis)
{
    const float m[3][3] = {{xAxis.x, xAxis.y, xAxis.z}, {yAxis.x, yAxis.y, yAxis.z}, {zAxis.x, zAxis.y, zAxis.z}};
    float trace = m[0][0] + m[1][1] + m[2][2];
    if (trace > 0.0f)
    {
        // For unit axes the trace is 4w^2 - 1, so s is 2w and h is 1 / (4w). The rows (0, -1, 0),
        // (1, 0, 0), (0, 0, 1) have trace 1, which gives z = w = 0.7071.
        float s = std::sqrt(trace + 1.0f);
        float h = 0.5f / s;
        q = Quaternion((m[2][1] - m[1][2]) * h, (m[0][2] - m[2][0]) * h, (m[1][0] - m[0][1]) * h, s * 0.5f);
        return q;
    }
    // With a trace of 0 or less w is small and a poor divisor, so the largest of x, y and z is
    // found first. A half turn about x has the diagonal 1, -1, -1: i is 0, root is 4 and x is 1.
    int i = (m[0][0] < m[1][1]) ? 1 : 0;
    if (m[2][2] > m[i][i])
        i = 2;
    // j and k follow i in cyclic order, which keeps the sign of w below in step with the
    // differences of the trace branch.
    int j = (i + 1) % 3;
    int k = (j + 1) % 3;
    float root = m[i][i] - (m[j][j] + m[k][k]) + 1.0f;
    // With the largest diagonal element chosen this is at least 1 for any
    // finite axes; NaN axes fall here.
    if (!(root > 0.0f))
    {
        q = Quaternion();
        return q;
    }
    float s = std::sqrt(root);
    float h = 0.5f / s;
    float v[3];
    v[i] = s * 0.5f;
    v[j] = (m[j][i] + m[i][j]) * h;
    v[k] = (m[k][i] + m[i][k]) * h;
    q = Quaternion(v[0], v[1], v[2], (m[k][j] - m[j][k]) * h);
    return q;
}

void Quaternion::Compress(const Quaternion& q, int16_t& out0, int16_t& out1, int16_t& out2, int mode)
{
    if (mode != 1)
    {
        float sign = q.w < 0.0f ? -1.0f : 1.0f;
        out0 = TruncateToShort(q.x * sign * 32767.0f);
        out1 = TruncateToShort(q.y * sign * 32767.0f);
        out2 = TruncateToShort(q.z * sign * 32767.0f);
        return;
    }
    const float c[4] = {q.x, q.y, q.z, q.w};
    int dropped = 0;
    for (int i = 1; i < 4; ++i)
    {
        if (std::fabs(c[i]) > std::fabs(c[dropped]))
            dropped = i;
    }
    // q and -q are the same rotation, so the sign is turned to make the dropped component
    // non-negative, as the square root in Decompress returns it.
    float sign = c[dropped] < 0.0f ? -1.0f : 1.0f;
    int16_t kept[3];
    for (int i = 0, n = 0; i < 4; ++i)
    {
        // Beside a larger component, none of a unit quaternion exceeds 1 / sqrt(2), so the factor
        // kSqrt2 spreads the kept ones over the whole 16-bit range.
        if (i != dropped)
            kept[n++] = TruncateToShort(Clamp1(c[i] * sign * kSqrt2) * 32767.0f);
    }
    out0 = kept[0];
    // The index takes the lowest bit of two values, at the cost of one step of precision. The
    // identity drops w, index 3, and is stored as 0, 1, 1.
    out1 = static_cast<int16_t>((kept[1] & ~1) | ((dropped >> 1) & 1));
    out2 = static_cast<int16_t>((kept[2] & ~1) | (dropped & 1));
}

Quaternion& Quaternion::Decompress(Quaternion& q, int16_t in0, int16_t in1, int16_t in2, int mode)
{
    if (mode != 1)
    {
        q.x = in0 * kShortToFloat;
        q.y = in1 * kShortToFloat;
        q.z = in2 * kShortToFloat;
        q.w = RecoverComponent(1.0f - q.x * q.x - q.y * q.y - q.z * q.z);
        return q;
    }
    // For 0, 1, 1 this gives 3; the three kept values are 0 once the index bits are masked off,
    // and w comes back as 1.
    int dropped = ((in1 & 1) << 1) | (in2 & 1);
    const float kept[3] = {in0 * kCompressedToFloat, (in1 & ~1) * kCompressedToFloat,
                           (in2 & ~1) * kCompressedToFloat};
    float c[4];
    for (int i = 0, n = 0; i < 4; ++i)
    {
        if (i != dropped)
            c[i] = kept[n++];
    }
    c[dropped] = RecoverComponent(1.0f - kept[0] * kept[0] - kept[1] * kept[1] - kept[2] * kept[2]);
    q = Quaternion(c[0], c[1], c[2], c[3]);
    return q;
}

} // namespace EngineCore
} // namespace Orrery
