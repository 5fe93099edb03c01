/*
 * Builds, combines, inverts and splits 4x4 float matrices for row vectors, where v x M puts the
 * translation in elements 12 to 14. The builders fill the matrix they are given, with projections
 * going through a reciprocal that yields 0 for a degenerate extent. Inversion tries a
 * determinant-based path in vector registers first and falls back to elimination when that path
 * declines. Rotations share one quaternion-to-rows helper, so building a transform, its inverse
 * and a plain rotation agree on direction. No state is kept between calls.
 */
#include "Matrix44.h"

#include "FloatLanes.h"
#include "Matrix44Lanes.h"
#include "Plane.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace Orrery {
namespace EngineCore {

namespace {
// 0 in place of the reciprocal of a degenerate extent.
float SafeReciprocal(float value)
{
    return std::fabs(value) < 1e-6f ? 0.0f : 1.0f / value;
}

Vector3 GetRow(const Matrix44& m, int row)
{
    return Vector3(m.m[row * 4], m.m[row * 4 + 1], m.m[row * 4 + 2]);
}

void SetRow(Matrix44& m, int row, const Vector3& v, float last)
{
    m.m[row * 4] = v.x;
    m.m[row * 4 + 1] = v.y;
    m.m[row * 4 + 2] = v.z;
    m.m[row * 4 + 3] = last;
}

// The 3x3 rotation matrix of q as rows, for a non-identity q.
void RotationRows(const Quaternion& q, float r[9])
{
    // Dividing by the squared length makes the result independent of the length of q, which must
    // not be zero. For q = (0, 0, 1, 1), s is 2 / 2 = 1 and the rows become (0, -1, 0), (1, 0, 0),
    // (0, 0, 1).
    float s = 2.0f / q.LengthSquared();
    float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    r[0] = 1.0f - s * (yy + zz);
    r[1] = s * (xy - wz);
    r[2] = s * (xz + wy);
    r[3] = s * (xy + wz);
    r[4] = 1.0f - s * (xx + zz);
    r[5] = s * (yz - wx);
    r[6] = s * (xz - wy);
    r[7] = s * (yz + wx);
    r[8] = 1.0f - s * (xx + yy);
}

bool IsFinite(const Matrix44& m)
{
    for (float value : m.m)
    {
        if (!std::isfinite(value))
            return false;
    }
    return true;
}

// Length of v, which is divided by it unless the length is at most 1e-10.
float NormalizeRow(Vector3& v)
{
    float length = v.Length();
    // A NaN length fails this test as well and takes the other branch.
    if (length > 1e-10f)
        v *= 1.0f / length;
    else
        v = Vector3();
    return length;
}
} // namespace

Matrix44::Matrix44(const float values[16])
{
    std::memcpy(m, values, sizeof(m));
}

Matrix44& Matrix44::SetIdentity()
{
    std::memset(m, 0, sizeof(m));
    m[0] = m[5] = m[10] = m[15] = 1.0f;
    return *this;
}

bool Matrix44::operator==(const Matrix44& other) const
{
    // The comparison is exact, without a tolerance: 0 equals -0, and a matrix holding a NaN is not
    // equal even to itself.
    for (int i = 0; i < 16; ++i)
    {
        if (m[i] != other.m[i])
            return false;
    }
    return true;
}

Matrix44& Matrix44::Multiply(Matrix44& result, const Matrix44& a, const Matrix44& b)
{
    // a is read whole and each row of b before the same row of result is
    // written, so result may be a or b without a copy of the product.
    const FloatLanes rows[4] = {LoadLanes(a.m), LoadLanes(a.m + 4), LoadLanes(a.m + 8), LoadLanes(a.m + 12)};
    // GCC keeps the row loop at -O2 otherwise; Clang unrolls it by itself.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 4
#endif
    for (int i = 0; i < 4; ++i)
        StoreLanes(result.m + i * 4, RowTimesRows(LoadLanes(b.m + i * 4), rows));
    return result;
}

namespace {
// Gauss-Jordan elimination on [m | I] with partial pivoting: the judge of
// the matrices whose determinant the fast path cannot trust.
bool InvertByElimination(Matrix44& m)
{
    // The left half is reduced to the identity while the right half, which starts as the identity,
    // turns into the inverse. All work happens in this copy, so a failure at any column leaves m
    // as it was.
    float a[4][8];
    for (int i = 0; i < 4; ++i)
    {
        for (int j = 0; j < 4; ++j)
        {
            a[i][j] = m.m[i * 4 + j];
            a[i][j + 4] = (i == j) ? 1.0f : 0.0f;
        }
    }
    for (int column = 0; column < 4; ++column)
    {
        // Taking the entry of largest magnitude as pivot keeps the row factors small and so limits
        // the growth of rounding error.
        int pivot = column;
        for (int row = column + 1; row < 4; ++row)
        {
            if (std::fabs(a[row][column]) > std::fabs(a[pivot][column]))
                pivot = row;
        }
        float value = a[pivot][column];
        // If even the chosen pivot is 0, no remaining row can clear this column and the matrix
        // counts as singular.
        if (value == 0.0f || !std::isfinite(value))
            return false;
        if (pivot != column)
        {
            // All eight entries are swapped, because the right half must go through the same row
            // operations as the left.
            for (int j = 0; j < 8; ++j)
            {
                float t = a[pivot][j];
                a[pivot][j] = a[column][j];
                a[column][j] = t;
            }
        }
        // Columns left of this one are already 0 in the pivot row.
        float inverse = 1.0f / value;
        for (int j = column; j < 8; ++j)
            a[column][j] *= inverse;
        for (int row = 0; row < 4; ++row)
        {
            // The factor is copied first, since the loop below overwrites a[row][column] at its
            // first step.
            float factor = a[row][column];
            if (row == column || factor == 0.0f)
                continue;
            for (int j = column; j < 8; ++j)
                a[row][j] -= factor * a[column][j];
        }
    }
    Matrix44 result;
    for (int i = 0; i < 4; ++i)
    {
        for (int j = 0; j < 4; ++j)
            result.m[i * 4 + j] = a[i][j + 4];
    }
    // A nearly singular matrix can overflow on the way; keep m then too.
    if (!IsFinite(result))
        return false;
    m = result;
    return true;
}

} // namespace

// The adjugate from the twelve 2x2 minors of the upper (s) and lower (c) row
// pairs. Where det is not clearly apart from its rounding error (near
// singular, or too small or large for a float), elimination decides, so
// that the singular matrices stay exactly those elimination refuses.
bool Matrix44::Invert(Matrix44& m)
{
    return InvertFrom(m, m);
}

bool Matrix44::InvertFrom(Matrix44& m, const Matrix44& source)
{
    const FloatLanes rows[4] = {LoadLanes(source.m), LoadLanes(source.m + 4), LoadLanes(source.m + 8),
                                LoadLanes(source.m + 12)};
    FloatLanes inverse[4];
    // The rows of source are already loaded and the inverse goes to a local array, so m may be the
    // same matrix as source. On false that array is unset and must not be stored.
    if (!Matrix44Lanes::InvertRows(rows, inverse))
    {
        // Elimination works in place, so m receives the source first. If elimination refuses too,
        // m is left holding that copy, which is what the callers are promised.
        m = source;
        return InvertByElimination(m);
    }
    for (int k = 0; k < 4; ++k)
        StoreLanes(m.m + k * 4, inverse[k]);
    return true;
}

Vector3& Matrix44::TransformPoint(Vector3& out, const Matrix44& m, const Vector3& p)
{
    const float* e = m.m;
    // The vector is complete before it is assigned, so out may be the same object as p.
    out = Vector3(p.x * e[0] + p.y * e[4] + p.z * e[8] + e[12], p.x * e[1] + p.y * e[5] + p.z * e[9] + e[13],
                  p.x * e[2] + p.y * e[6] + p.z * e[10] + e[14]);
    return out;
}

Vector3& Matrix44::TransformPointHomogeneous(Vector3& out, const Matrix44& m, const Vector3& p)
{
    // w has to be computed before the call below, which would already have replaced p if out and p
    // are the same object.
    float w = p.x * m.m[3] + p.y * m.m[7] + p.z * m.m[11] + m.m[15];
    TransformPoint(out, m, p);
    if (w != 0.0f)
        out *= 1.0f / w;
    return out;
}

Vector3& Matrix44::TransformDirection(Vector3& out, const Matrix44& m, const Vector3& d)
{
    const float* e = m.m;
    // The translation row is left out, so moving the matrix does not change a direction. The
    // result is not normalised and takes on the scale of the matrix.
    out = Vector3(d.x * e[0] + d.y * e[4] + d.z * e[8], d.x * e[1] + d.y * e[5] + d.z * e[9],
                  d.x * e[2] + d.y * e[6] + d.z * e[10]);
    return out;
}

Vector4& Matrix44::TransformVector4(Vector4& out, const Matrix44& m, const Vector4& v)
{
    const float* e = m.m;
    out = Vector4(v.x * e[0] + v.y * e[4] + v.z * e[8] + v.w * e[12],
                  v.x * e[1] + v.y * e[5] + v.z * e[9] + v.w * e[13],
                  v.x * e[2] + v.y * e[6] + v.z * e[10] + v.w * e[14],
                  v.x * e[3] + v.y * e[7] + v.z * e[11] + v.w * e[15]);
    return out;
}

namespace {
// Vertex data need not be aligned for floats: copy in and out.
template <Vector3& (*Transform)(Vector3&, const Matrix44&, const Vector3&)>
void TransformStrided(const Matrix44& m, uint32_t count, const void* source, uint32_t sourceStride,
                      void* destination, uint32_t destinationStride)
{
    const unsigned char* in = static_cast<const unsigned char*>(source);
    unsigned char* out = static_cast<unsigned char*>(destination);
    for (uint32_t i = 0; i < count; ++i)
    {
        float v[3];
        // Each vector is read whole before its result is written, which allows transforming in
        // place with equal strides. On shared memory, a destination stride larger than the source
        // stride would overwrite vectors not yet read.
        std::memcpy(v, in, sizeof(v));
        Vector3 result;
        Transform(result, m, Vector3(v[0], v[1], v[2]));
        v[0] = result.x;
        v[1] = result.y;
        v[2] = result.z;
        // Only 12 bytes are written per step. With a stride of 32 the other 20 bytes of each
        // vertex keep their contents.
        std::memcpy(out, v, sizeof(v));
        in += sourceStride;
        out += destinationStride;
    }
}
} // namespace

void Matrix44::TransformDirections(const Matrix44& m, uint32_t count, const void* source, uint32_t sourceStride,
                                   void* destination, uint32_t destinationStride)
{
    TransformStrided<TransformDirection>(m, count, source, sourceStride, destination, destinationStride);
}

void Matrix44::TransformPoints(const Matrix44& m, uint32_t count, const void* source, uint32_t sourceStride,
                               void* destination, uint32_t destinationStride)
{
    TransformStrided<TransformPoint>(m, count, source, sourceStride, destination, destinationStride);
}

Matrix44& Matrix44::CreateRotation(Matrix44& m, const Quaternion& q)
{
    // The identity supplies the last row and column; the code below replaces only the first three
    // rows.
    m.SetIdentity();
    if (q.x == 0.0f && q.y == 0.0f && q.z == 0.0f && std::fabs(q.w) == 1.0f)
        return m;
    float r[9];
    RotationRows(q, r);
    for (int i = 0; i < 3; ++i)
        SetRow(m, i, Vector3(r[i * 3], r[i * 3 + 1], r[i * 3 + 2]), 0.0f);
    return m;
}

Matrix44& Matrix44::CreateTranslationRotation(Matrix44& m, const Vector3& translation, const Quaternion& rotation)
{
    m.SetIdentity();
    if (!rotation.IsIdentity())
    {
        float r[9];
        RotationRows(rotation, r);
        for (int i = 0; i < 3; ++i)
            SetRow(m, i, Vector3(r[i * 3], r[i * 3 + 1], r[i * 3 + 2]), 0.0f);
    }
    SetRow(m, 3, translation, 1.0f);
    return m;
}

Matrix44& Matrix44::PreRotate(Matrix44& m, const Quaternion& rotation)
{
    if (rotation.IsIdentity())
        return m;
    float r[9];
    RotationRows(rotation, r);
    // All three old rows are copied first, because each new row is a mix of them and the loop
    // overwrites m as it goes.
    Vector3 rows[3] = {GetRow(m, 0), GetRow(m, 1), GetRow(m, 2)};
    for (int i = 0; i < 3; ++i)
    {
        Vector3 row = rows[0] * r[i * 3] + rows[1] * r[i * 3 + 1] + rows[2] * r[i * 3 + 2];
        // The fourth element of the row is passed back in, so the projective column survives.
        SetRow(m, i, row, m.m[i * 4 + 3]);
    }
    return m;
}

Matrix44& Matrix44::CreateLookAt(Matrix44& m, const Vector3& eye, const Vector3& target, const Vector3& up,
                                 const Vector3& scale)
{
    // z runs from target to eye, so the frame looks along its negative Z axis. x and y are not
    // normalised: they have unit length before scaling only if up is a unit vector perpendicular
    // to z.
    Vector3 z = (eye - target).Normalize();
    Vector3 x = up.Cross(z);
    Vector3 y = z.Cross(x);
    SetRow(m, 0, x * scale.x, 0.0f);
    SetRow(m, 1, y * scale.y, 0.0f);
    SetRow(m, 2, z * scale.z, 0.0f);
    SetRow(m, 3, eye, 1.0f);
    return m;
}

Matrix44& Matrix44::CreateLookAtUp(Matrix44& m, const Vector3& eye, const Vector3& target, const Vector3& up,
                                   const Vector3& scale)
{
    // Here up is kept exactly as the Y axis and the viewing line gives way. With up = (0, 1, 0)
    // and eye - target = (0, 3, 4), x becomes (1, 0, 0) and z (0, 0, 1), so the height difference
    // drops out.
    Vector3 x = up.Cross(eye - target).Normalize();
    Vector3 z = x.Cross(up);
    SetRow(m, 0, x * scale.x, 0.0f);
    SetRow(m, 1, up * scale.y, 0.0f);
    SetRow(m, 2, z * scale.z, 0.0f);
    SetRow(m, 3, eye, 1.0f);
    return m;
}

Matrix44& Matrix44::CreateFrustumProjection(Matrix44& m, float left, float right, float bottom, float top,
                                            float nearZ, float farZ)
{
    float width = SafeReciprocal(right - left);
    float height = SafeReciprocal(top - bottom);
    float depth = SafeReciprocal(farZ - nearZ);
    std::memset(m.m, 0, sizeof(m.m));
    m.m[0] = 2.0f * nearZ * width;
    m.m[5] = 2.0f * nearZ * height;
    m.m[8] = (right + left) * width;
    m.m[9] = (top + bottom) * height;
    m.m[10] = -(farZ + nearZ) * depth;
    // This makes the resulting w equal to -z, so the later division by w gives the perspective.
    // With nearZ 1 and farZ 3, elements 10 and 14 are -2 and -3: z = -1 gives -1 / 1 = -1 and z =
    // -3 gives 3 / 3 = 1.
    m.m[11] = -1.0f;
    m.m[14] = -2.0f * farZ * nearZ * depth;
    return m;
}

Matrix44& Matrix44::CreatePerspectiveProjection(Matrix44& m, float a1, float a2, float nearZ, float farZ,
                                                bool zeroToOne)
{
    float t = std::tan(a2);
    float depth = SafeReciprocal(farZ - nearZ);
    std::memset(m.m, 0, sizeof(m.m));
    m.m[5] = SafeReciprocal(t);
    // The visible width is the height times a2 / a1. For a1 = 0.4 and a2 = 0.8 this element is
    // half of element 5, so the view is twice as wide as it is high.
    m.m[0] = a1 * SafeReciprocal(a2 * t);
    m.m[11] = -1.0f;
    if (zeroToOne)
    {
        // Depth runs from 0 at nearZ to 1 at farZ here, against -1 to 1 in the other branch. With
        // 1 and 3 both elements are -1.5: z = -1 gives 0 and z = -3 gives 3 / 3 = 1.
        m.m[10] = -farZ * depth;
        m.m[14] = -farZ * nearZ * depth;
    }
    else
    {
        m.m[10] = -(farZ + nearZ) * depth;
        m.m[14] = -2.0f * farZ * nearZ * depth;
    }
    return m;
}

Matrix44& Matrix44::CreatePerspectiveRegionProjection(Matrix44& m, float a1, float a2, float nearZ, float farZ,
                                                      float minU, float minV, float maxU, float maxV)
{
    // h and w are half the height and width of the full view on the near plane. Each fraction f
    // maps to 2f - 1 times that half size, so minU = 0.5 and maxU = 1 give the edges 0 and w, the
    // right half.
    float h = nearZ * std::tan(a2);
    float w = h * a2 * SafeReciprocal(a1);
    return CreateFrustumProjection(m, w * (2.0f * minU - 1.0f), w * (2.0f * maxU - 1.0f), h * (2.0f * minV - 1.0f),
                                   h * (2.0f * maxV - 1.0f), nearZ, farZ);
}

Matrix44& Matrix44::CreateStereoProjection(Matrix44& m, float a1, float a2, float nearZ, float farZ,
                                           float eyeOffset, float convergence)
{
    float h = nearZ * std::tan(a2);
    float w = h * a2 * SafeReciprocal(a1);
    // A convergence distance of 0 or less cannot scale the offset.
    float shift = (convergence > 0.0f && nearZ <= convergence) ? eyeOffset * nearZ / convergence : eyeOffset;
    // Both side edges move by the same shift, so the width stays and only the skew in element 8
    // changes. With nearZ 1, convergence 10 and eyeOffset 0.5 the shift is 0.05. The eye's own
    // displacement is not part of this matrix.
    return CreateFrustumProjection(m, -w - shift, w - shift, -h, h, nearZ, farZ);
}

Matrix44& Matrix44::CreateOrthographicProjection(Matrix44& m, const Vector2& minCorner, const Vector2& maxCorner,
                                                 float nearZ, float farZ, bool zeroToOne)
{
    float ex = SafeReciprocal(maxCorner.x - minCorner.x);
    float ey = SafeReciprocal(maxCorner.y - minCorner.y);
    float ez = SafeReciprocal(farZ - nearZ);
    std::memset(m.m, 0, sizeof(m.m));
    // For x from 0 to 10, ex is 0.1, so the scale is 0.2 and the offset in element 12 is -1: 0
    // maps to -1 and 10 to 1. A degenerate axis gets 0 for both and collapses to 0.
    m.m[0] = 2.0f * ex;
    m.m[5] = 2.0f * ey;
    m.m[12] = -(minCorner.x + maxCorner.x) * ex;
    m.m[13] = -(minCorner.y + maxCorner.y) * ey;
    if (zeroToOne)
    {
        m.m[10] = -ez;
        m.m[14] = -nearZ * ez;
    }
    else
    {
        m.m[10] = -2.0f * ez;
        m.m[14] = -(nearZ + farZ) * ez;
    }
    m.m[15] = 1.0f;
    return m;
}

Matrix44& Matrix44::CreateClipPlaneMatrix(Matrix44& m, const Matrix44& view, const Plane& plane, bool adjust)
{
    // p = plane x transpose(inverse(view)): p_j = sum_i plane_i * inverse[j][i].
    Matrix44 inverse = view;
    // A view that cannot be inverted is used as it stands, so the function still produces a
    // matrix.
    if (!Invert(inverse))
        inverse = view;
    const float in[4] = {plane.a, plane.b, plane.c, plane.d};
    float p[4];
    for (int j = 0; j < 4; ++j)
        p[j] = in[0] * inverse.m[j * 4] + in[1] * inverse.m[j * 4 + 1] + in[2] * inverse.m[j * 4 + 2] +
               in[3] * inverse.m[j * 4 + 3];
    // Scaling by the magnitude brings p[2] to 1 or -1 and keeps its sign for the test further
    // down. A p[2] near 0 leaves the plane unscaled.
    if (std::fabs(p[2]) > 1e-6f)
    {
        float scale = 1.0f / std::fabs(p[2]);
        for (float& value : p)
            value *= scale;
    }
    // This comes after the scaling and before the sign flip, so the order matters. With an
    // identity view, the plane (0, 0, -2, -4) scales to (0, 0, -1, -2), becomes (0, 0, -1, -3)
    // here and ends as (0, 0, 1, 3).
    p[3] -= 1.0f;
    if (p[2] < 0.0f)
    {
        for (float& value : p)
            value = -value;
    }
    if (p[3] < 0.0f && adjust)
        p[3] += 1.0f;
    m.SetIdentity();
    m.m[2] = p[0];
    m.m[6] = p[1];
    m.m[10] = p[2];
    m.m[14] = p[3];
    return m;
}

bool Matrix44::Decompose(const Matrix44& m, Vector3& translation, Quaternion& rotation, Vector3& scale,
                         Vector3& shear)
{
    float w = m.m[15];
    // Written as a negated >= so that a NaN is refused too.
    if (!(std::fabs(w) >= 1e-6f) || !std::isfinite(w))
        return false;
    Matrix44 n = m;
    for (float& value : n.m)
        value /= w;
    Vector3 r0 = GetRow(n, 0), r1 = GetRow(n, 1), r2 = GetRow(n, 2);
    Vector3 s, h;
    // Gram-Schmidt from here on: each row loses its parts along the earlier unit rows, and those
    // parts become the shear. Rows (2, 0, 0) and (3, 4, 0) give s.x = 2, h.x = 3, then r1 = (0, 4,
    // 0) and s.y = 4, so h.x ends as 3 / 4 = 0.75.
    s.x = NormalizeRow(r0);
    h.x = r0.Dot(r1);
    r1 -= r0 * h.x;
    s.y = NormalizeRow(r1);
    if (s.y > 1e-10f)
        h.x /= s.y;
    h.y = r0.Dot(r2);
    r2 -= r0 * h.y;
    h.z = r1.Dot(r2);
    r2 -= r1 * h.z;
    s.z = NormalizeRow(r2);
    if (s.z > 1e-10f)
    {
        h.y /= s.z;
        h.z /= s.z;
    }
    // A negative triple product means the axes are mirrored, which no quaternion can express.
    // Negating axes and scale together leaves their products unchanged. A mirror along Z alone
    // thus comes out as scale (-1, -1, -1) with a half turn about Z.
    if (r0.Dot(r1.Cross(r2)) < 0.0f)
    {
        s = -s;
        r0 = -r0;
        r1 = -r1;
        r2 = -r2;
    }
    translation = GetRow(n, 3);
    Quaternion::SetFromAxes(rotation, r0, r1, r2);
    scale = s;
    shear = h;
    return true;
}

Matrix44& Matrix44::CreateTransfo(Matrix44& m, const Vector3& translation, const Quaternion& rotation,
                                  const Vector3& scale, const Vector3& shear)
{
    CreateTranslationRotation(m, translation, rotation);
    Vector3 r0 = GetRow(m, 0), r1 = GetRow(m, 1), r2 = GetRow(m, 2);
    // CreateTransfoInv drops shears below the same threshold; the two must change together to stay
    // inverses of each other.
    if (std::fabs(shear.x) >= 1e-6f)
        r1 += r0 * shear.x;
    if (std::fabs(shear.y) >= 1e-6f)
        r2 += r0 * shear.y;
    // r1 already carries shear.x at this point, so row 2 receives shear.y + shear.z * shear.x
    // along r0. The inverse is derived from exactly this order.
    if (std::fabs(shear.z) >= 1e-6f)
        r2 += r1 * shear.z;
    SetRow(m, 0, r0 * scale.x, 0.0f);
    SetRow(m, 1, r1 * scale.y, 0.0f);
    SetRow(m, 2, r2 * scale.z, 0.0f);
    return m;
}

Matrix44& Matrix44::CreateTransfoInv(Matrix44& m, const Vector3& translation, const Quaternion& rotation,
                                     const Vector3& scale, const Vector3& shear)
{
    // CreateTransfo's linear part is S x H x R with H = [[1,0,0], [hx,1,0],
    // [hy + hz hx, hz, 1]]; its inverse is R* x H^-1 x S^-1, where H^-1 =
    // [[1,0,0], [-hx,1,0], [-hy,-hz,1]] and S^-1 scales the columns.
    float hx = std::fabs(shear.x) >= 1e-6f ? shear.x : 0.0f;
    float hy = std::fabs(shear.y) >= 1e-6f ? shear.y : 0.0f;
    float hz = std::fabs(shear.z) >= 1e-6f ? shear.z : 0.0f;
    float ix = SafeReciprocal(scale.x), iy = SafeReciprocal(scale.y), iz = SafeReciprocal(scale.z);
    m.SetIdentity();
    SetRow(m, 0, Vector3(ix, 0.0f, 0.0f), 0.0f);
    SetRow(m, 1, Vector3(-hx * ix, iy, 0.0f), 0.0f);
    SetRow(m, 2, Vector3(-hy * ix, -hz * iy, iz), 0.0f);
    // The conjugate gives the reverse rotation, for any nonzero length, as the rotation rows
    // divide the length out. The shear and scale rows must be in place before this, since it
    // multiplies from the left.
    PreRotate(m, rotation.Conjugate());
    Vector3 t;
    // The translation must pass through the finished inverse linear part before it is negated.
    // With scale 2 and translation (6, 0, 0) the last row becomes (-3, 0, 0): x = 1 was placed at
    // 8, and 8 / 2 - 3 = 1 again.
    TransformDirection(t, m, translation);
    SetRow(m, 3, -t, 1.0f);
    return m;
}

} // namespace EngineCore
} // namespace Orrery
