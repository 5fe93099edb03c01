// 4x4 float matrix of the core library: sixteen floats in memory order, row
// vectors multiplied on the left (v x M), rows 0-2 of the linear part the
// images of the X, Y and Z axes, translation in m[12..14]. Projections have
// the memory layout of the OpenGL array of the same projection. Operations
// write their result to the first argument and return it.
#pragma once

#include "Quaternion.h"
#include "Vector2.h"
#include "Vector3.h"
#include "Vector4.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class Plane;

class Matrix44
{
public:
    float m[16];

    Matrix44() { SetIdentity(); }
    // For a matrix about to be written whole: its values are left undefined.
    enum Uninitialised { kUninitialised };
    explicit Matrix44(Uninitialised) {}
    explicit Matrix44(const float values[16]);

    Matrix44& SetIdentity();
    float& operator[](int index) { return m[index]; }
    float operator[](int index) const { return m[index]; }
    bool operator==(const Matrix44& other) const;
    bool operator!=(const Matrix44& other) const { return !(*this == other); }

    // result = b x a: for row vectors b applies first, then a. result may be
    // a or b.
    static Matrix44& Multiply(Matrix44& result, const Matrix44& a, const Matrix44& b);
    // False, with m unchanged, when m is singular or its inverse would not be
    // finite.
    static bool Invert(Matrix44& m);
    // The inverse of source into m (m may be source); when false, m holds a
    // copy of source, as Invert leaves it.
    static bool InvertFrom(Matrix44& m, const Matrix44& source);

    // (p, 1) x m without the projective column.
    static Vector3& TransformPoint(Vector3& out, const Matrix44& m, const Vector3& p);
    // (p, 1) x m divided by its w, or undivided when w is 0.
    static Vector3& TransformPointHomogeneous(Vector3& out, const Matrix44& m, const Vector3& p);
    static Vector3& TransformDirection(Vector3& out, const Matrix44& m, const Vector3& d);
    static Vector4& TransformVector4(Vector4& out, const Matrix44& m, const Vector4& v);
    // Over count three-float vectors at byte strides (interleaved vertex
    // data); source and destination may be the same memory.
    static void TransformDirections(const Matrix44& m, uint32_t count, const void* source, uint32_t sourceStride,
                                    void* destination, uint32_t destinationStride);
    static void TransformPoints(const Matrix44& m, uint32_t count, const void* source, uint32_t sourceStride,
                                void* destination, uint32_t destinationStride);

    // Rotation matrix of q (need not be unit length); the identity for
    // (0, 0, 0, +-1).
    static Matrix44& CreateRotation(Matrix44& m, const Quaternion& q);
    static Matrix44& CreateTranslationRotation(Matrix44& m, const Vector3& translation, const Quaternion& rotation);
    // Linear part becomes R x linear part; the translation row is untouched.
    static Matrix44& PreRotate(Matrix44& m, const Quaternion& rotation);
    static Matrix44& CreateLookAt(Matrix44& m, const Vector3& eye, const Vector3& target, const Vector3& up,
                                  const Vector3& scale);
    static Matrix44& CreateLookAtUp(Matrix44& m, const Vector3& eye, const Vector3& target, const Vector3& up,
                                    const Vector3& scale);

    // Projections. A degenerate extent (below 1e-6) gives 0 in place of its
    // reciprocal, so no infinity reaches the matrix.
    static Matrix44& CreateFrustumProjection(Matrix44& m, float left, float right, float bottom, float top,
                                             float nearZ, float farZ);
    // a2 is the vertical half angle; a1 / a2 scales the width.
    static Matrix44& CreatePerspectiveProjection(Matrix44& m, float a1, float a2, float nearZ, float farZ,
                                                 bool zeroToOne);
    // The part (minU, minV)-(maxU, maxV) of a perspective view, in fractions 0..1.
    static Matrix44& CreatePerspectiveRegionProjection(Matrix44& m, float a1, float a2, float nearZ, float farZ,
                                                       float minU, float minV, float maxU, float maxV);
    static Matrix44& CreateStereoProjection(Matrix44& m, float a1, float a2, float nearZ, float farZ,
                                            float eyeOffset, float convergence);
    static Matrix44& CreateOrthographicProjection(Matrix44& m, const Vector2& minCorner, const Vector2& maxCorner,
                                                  float nearZ, float farZ, bool zeroToOne);
    // The identity with its third column replaced by plane brought through
    // the inverse transpose of view (oblique near-plane clipping).
    static Matrix44& CreateClipPlaneMatrix(Matrix44& m, const Matrix44& view, const Plane& plane, bool adjust);

    // Splits an affine matrix into translation, rotation, scale and shear
    // (xy, xz, yz). False, outputs untouched, when |m15| < 1e-6 or m15 is not
    // finite.
    static bool Decompose(const Matrix44& m, Vector3& translation, Quaternion& rotation, Vector3& scale,
                          Vector3& shear);

    // Placement of a transform: scale, then shear, then rotation, then
    // translation. CreateTransfoInv builds its exact inverse (a scale
    // component below 1e-6 inverts to 0).
    static Matrix44& CreateTransfo(Matrix44& m, const Vector3& translation, const Quaternion& rotation,
                                   const Vector3& scale, const Vector3& shear);
    static Matrix44& CreateTransfoInv(Matrix44& m, const Vector3& translation, const Quaternion& rotation,
                                      const Vector3& scale, const Vector3& shear);
};

} // namespace EngineCore
} // namespace Orrery
