#include "AIScriptAPI_Math.h"

#include "AIScriptAPIBinding.h"

#include "EngineCore/HighLevel/Scripting/LuaStackCheck.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Plane.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <lua.h>

#include <algorithm>
#include <cmath>

namespace Orrery {
namespace EngineCore {

using namespace AIScriptAPIBinding;

// Named, not anonymous: unity builds put packages into one file.
namespace MathPackage {
// Below this a range, divisor or difference counts as zero.
const float kEpsilon = 0.000001f;
// Vectors whose squared length is not above this have no direction.
const float kZeroLengthSquared = 1e-10f;
const float kSixth = 0.16666667f;
// The largest power of two an unsigned 32-bit result may round to.
const uint64_t kLargestPowerOfTwo = 2147483648u;

// The arguments of a math binding: every one a 32-bit float, absent ones 0.
struct Arguments
{
    lua_State* state;
    float operator[](int slot) const { return ReadNumber(state, slot); }
    Vector3 Vector(int first) const { return Vector3((*this)[first], (*this)[first + 1], (*this)[first + 2]); }
};

int Push1(lua_State* state, float value)
{
    PushNumber(state, value);
    return 1;
}

float Clamp01(float value) { return std::min(std::max(value, 0.0f), 1.0f); }

Vector3 Normalize(const Vector3& v)
{
    const float lengthSquared = v.LengthSquared();
    return lengthSquared > kZeroLengthSquared ? v * (1.0f / std::sqrt(lengthSquared)) : Vector3();
}

// A one-argument function of the number in slot 1.
template <float (*F)(float)>
int Unary(lua_State* state)
{
    LuaStackCheck check(state);
    return check.Return(Push1(state, F(ReadNumber(state, 1))));
}

// A two-argument function of the numbers in slots 1 and 2.
template <float (*F)(float, float)>
int Binary(lua_State* state)
{
    LuaStackCheck check(state);
    Arguments a{state};
    return check.Return(Push1(state, F(a[1], a[2])));
}

float MinOf(float a, float b) { return std::min(a, b); }
float MaxOf(float a, float b) { return std::max(a, b); }
float PowOf(float value, float power) { return std::pow(value, power); }
float Atan2Of(float y, float x) { return std::atan2(y, x) * kRadiansToDegrees; }

float Sin(float degrees) { return std::sin(degrees * kDegreesToRadians); }
float Cos(float degrees) { return std::cos(degrees * kDegreesToRadians); }
float Tan(float degrees) { return std::tan(degrees * kDegreesToRadians); }
float Asin(float value) { return std::asin(value) * kRadiansToDegrees; }
float Acos(float value) { return std::acos(value) * kRadiansToDegrees; }
float Atan(float value) { return std::atan(value) * kRadiansToDegrees; }
float Sqrt(float value) { return std::sqrt(value); }
float Floor(float value) { return std::floor(value); }
float Ceil(float value) { return std::ceil(value); }
float Abs(float value) { return std::fabs(value); }
// Logarithms of max(value, 0): minus infinity for 0 and below.
float Log(float value) { return std::log(std::max(value, 0.0f)); }
float Log10(float value) { return std::log10(std::max(value, 0.0f)); }

float RoundToNearestInteger(float value)
{
    // Halves round down: 2.5 gives 2, -2.5 gives -3.
    const float lower = std::floor(value);
    return value - lower > 0.5f ? lower + 1.0f : lower;
}

float RoundToNearestPowerOfTwo(float value)
{
    const uint64_t n = Math::SaturateToInteger<uint32_t>(value);
    if (n == 0)
        return 2.0f;
    if ((n & (n - 1)) == 0)
        return static_cast<float>(n);
    uint64_t above = 2;
    while (above <= n)
        above <<= 1;
    if (above > kLargestPowerOfTwo)
        return static_cast<float>(kLargestPowerOfTwo);
    const uint64_t below = above / 2;
    return static_cast<float>(n - below <= above - n ? below : above);
}

// Toward zero; the sign test is on the unscaled value.
float Cut(float scaled, float value) { return value >= 0.0f ? std::floor(scaled) : std::ceil(scaled); }

// math.sin ( nAngle ), math.cos ( nAngle ), math.tan ( nAngle ), math.asin ( nValue ), math.acos ( nValue ),
// math.atan ( nValue ), math.sqrt ( nValue ), math.floor ( nValue ), math.ceil ( nValue ), math.abs ( nValue ),
// math.log ( nValue ), math.log10 ( nValue ), math.roundToNearestInteger ( nValue ),
// math.roundToNearestPowerOfTwo ( nValue ): the Unary instances in the table below.

// math.clamp ( nNumber, nMin, nMax )
int ClampNumber(lua_State* state)
{
    LuaStackCheck check(state);
    Arguments a{state};
    return check.Return(Push1(state, std::min(std::max(a[1], a[2]), a[3])));
}

// math.interpolate ( nSrc, nDst, nFactor ): the factor clamped to 0..1.
int Interpolate(lua_State* state)
{
    LuaStackCheck check(state);
    Arguments a{state};
    return check.Return(Push1(state, a[1] + (a[2] - a[1]) * Clamp01(a[3])));
}

// math.atan2 ( nValue1, nValue2 ): nValue1 is the y part.
int Atan2(lua_State* state) { return Binary<&Atan2Of>(state); }

// math.min ( nValue1, nValue2 )
int Min(lua_State* state) { return Binary<&MinOf>(state); }

// math.max ( nValue1, nValue2 )
int Max(lua_State* state) { return Binary<&MaxOf>(state); }

// math.resetRandomSeed ( nValue ): reseeds the uniform generator.
int ResetRandomSeed(lua_State* state)
{
    LuaStackCheck check(state);
    Math::SetRandomSeed(ReadInteger(state, 1));
    return check.Return(0);
}

// math.random ( nMin, nMax ): equal bounds give nMin without drawing.
int Random(lua_State* state)
{
    LuaStackCheck check(state);
    Arguments a{state};
    const float range = a[2] - a[1];
    const float value = std::fabs(range) < kEpsilon ? a[1] : a[1] + range * Math::RandomFloat();
    return check.Return(Push1(state, value));
}

// math.gaussianRandom ( nCenter, nRadius )
int GaussianRandom(lua_State* state) { return Binary<&Math::RandomBell>(state); }

// math.pow ( nValue, nPower )
int Pow(lua_State* state) { return Binary<&PowOf>(state); }

// math.trunc ( nValue, nDecimals ): cut toward zero to nDecimals decimals.
int Trunc(lua_State* state)
{
    LuaStackCheck check(state);
    const float value = ReadNumber(state, 1);
    const uint32_t decimals = ReadIndex(state, 2);
    if (decimals == 0)
        return check.Return(Push1(state, Cut(value, value)));
    // A scale or a product past the float range would give inf / inf: a
    // number that large has no digits at those decimals to cut anyway.
    const float scale = std::pow(10.0f, static_cast<float>(decimals));
    if (!std::isfinite(scale) || !std::isfinite(value * scale))
        return check.Return(Push1(state, value));
    return check.Return(Push1(state, Cut(value * scale, value) / scale));
}

// math.mod ( nValue1, nValue2 ): 0 for a divisor of about 0.
int Mod(lua_State* state)
{
    LuaStackCheck check(state);
    Arguments a{state};
    return check.Return(Push1(state, std::fabs(a[2]) < kEpsilon ? 0.0f : std::fmod(a[1], a[2])));
}

// math.evaluateBSpline ( nValue1, nValue2, nValue3, nValue4, nFactor )
int EvaluateBSpline(lua_State* state)
{
    LuaStackCheck check(state);
    Arguments a{state};
    const float p0 = a[1], p1 = a[2], p2 = a[3], p3 = a[4], t = Clamp01(a[5]);
    const float c0 = (p0 + 4.0f * p1 + p2) * kSixth;
    const float c1 = (3.0f * p2 - 3.0f * p0) * kSixth;
    const float c2 = (3.0f * p0 - 6.0f * p1 + 3.0f * p2) * kSixth;
    const float c3 = (3.0f * p1 - p0 - 3.0f * p2 + p3) * kSixth;
    return check.Return(Push1(state, c0 + t * (c1 + t * (c2 + t * c3))));
}

// math.evaluateBezier ( nValue1, nValue2, nValue3, nValue4, nFactor )
int EvaluateBezier(lua_State* state)
{
    LuaStackCheck check(state);
    Arguments a{state};
    const float p0 = a[1], p1 = a[2], p2 = a[3], p3 = a[4], t = Clamp01(a[5]);
    const float value = p0 + t * (3.0f * p1 - 3.0f * p0) + t * t * (3.0f * p0 - 6.0f * p1 + 3.0f * p2) +
                        t * t * t * (3.0f * p1 - p0 - 3.0f * p2 + p3);
    return check.Return(Push1(state, value));
}

// math.evaluateCatmullRom ( nValue1, nValue2, nValue3, nValue4, nFactor ): between nValue2 and nValue3.
int EvaluateCatmullRom(lua_State* state)
{
    LuaStackCheck check(state);
    Arguments a{state};
    const float p0 = a[1], p1 = a[2], p2 = a[3], p3 = a[4], t = Clamp01(a[5]);
    const float value =
        0.5f * (2.0f * p1 +
                t * (p2 - p0 + t * (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3 + t * (p3 + 3.0f * p1 - p0 - 3.0f * p2))));
    return check.Return(Push1(state, value));
}

// The segment of a ray argument list: from P (slots 1-3) along D (4-6) times the length (7).
Ray3 ReadSegment(const Arguments& a)
{
    const Vector3 origin = a.Vector(1);
    return Ray3(origin, origin + a.Vector(4) * a[7]);
}

// The hit at the squared distance along the segment, or three nils.
int PushHit(lua_State* state, const Ray3& segment, bool hit, float squaredDistance)
{
    if (!hit)
        return PushDefaults(state, "vvv");
    const Vector3 u = Normalize(segment.end - segment.origin);
    return PushVector3(state, segment.origin + u * std::sqrt(squaredDistance));
}

// math.computeRayPlaneIntersection ( nRayPntX, nRayPntY, nRayPntZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength, nPlaneA, nPlaneB, nPlaneC, nPlaneD )
int ComputeRayPlaneIntersection(lua_State* state)
{
    LuaStackCheck check(state);
    Arguments a{state};
    const Ray3 segment = ReadSegment(a);
    Plane plane(a[8], a[9], a[10], a[11]);
    plane.Normalize();
    float squaredDistance = 0.0f;
    const bool hit = Ray3::IntersectPlane(segment, plane, squaredDistance, false);
    return check.Return(PushHit(state, segment, hit, squaredDistance));
}

// math.computeRaySphereIntersection ( nRayPntX, nRayPntY, nRayPntZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength, nSphereX, nSphereY, nSphereZ, nSphereR )
int ComputeRaySphereIntersection(lua_State* state)
{
    LuaStackCheck check(state);
    Arguments a{state};
    const Ray3 segment = ReadSegment(a);
    const Sphere sphere(a.Vector(8), a[11]);
    float squaredDistance = 0.0f;
    // A start on the sphere hits where it is, whichever way the ray runs.
    const bool inside = (sphere.center - segment.origin).LengthSquared() <= sphere.radius * sphere.radius;
    const bool hit = inside || Ray3::IntersectSphere(segment, sphere, squaredDistance);
    return check.Return(PushHit(state, segment, hit, inside ? 0.0f : squaredDistance));
}

// math.computeRayAABoxIntersection ( nRayPntX, nRayPntY, nRayPntZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength, nBoxMinX, nBoxMinY, nBoxMinZ, nBoxMaxX, nBoxMaxY, nBoxMaxZ )
int ComputeRayAABoxIntersection(lua_State* state)
{
    LuaStackCheck check(state);
    Arguments a{state};
    const Ray3 segment = ReadSegment(a);
    const Box box(a.Vector(8), a.Vector(11));
    float squaredDistance = 0.0f;
    const bool hit = Ray3::IntersectBox(segment, box, squaredDistance);
    return check.Return(PushHit(state, segment, hit, squaredDistance));
}

// math.vectorAdd ( nV1x, nV1y, nV1z, nV2x, nV2y, nV2z )
int VectorAdd(lua_State* state)
{
    LuaStackCheck check(state);
    Arguments a{state};
    return check.Return(PushVector3(state, a.Vector(1) + a.Vector(4)));
}

// math.vectorSubtract ( nV1x, nV1y, nV1z, nV2x, nV2y, nV2z )
int VectorSubtract(lua_State* state)
{
    LuaStackCheck check(state);
    Arguments a{state};
    return check.Return(PushVector3(state, a.Vector(1) - a.Vector(4)));
}

// math.vectorDotProduct ( nV1x, nV1y, nV1z, nV2x, nV2y, nV2z )
int VectorDotProduct(lua_State* state)
{
    LuaStackCheck check(state);
    Arguments a{state};
    return check.Return(Push1(state, a.Vector(1).Dot(a.Vector(4))));
}

// math.vectorCrossProduct ( nV1x, nV1y, nV1z, nV2x, nV2y, nV2z )
int VectorCrossProduct(lua_State* state)
{
    LuaStackCheck check(state);
    Arguments a{state};
    return check.Return(PushVector3(state, a.Vector(1).Cross(a.Vector(4))));
}

// math.vectorNormalize ( nV1x, nV1y, nV1z ): the zero vector stays zero.
int VectorNormalize(lua_State* state)
{
    LuaStackCheck check(state);
    Arguments a{state};
    return check.Return(PushVector3(state, Normalize(a.Vector(1))));
}

// math.vectorLength ( nV1x, nV1y, nV1z )
int VectorLength(lua_State* state)
{
    LuaStackCheck check(state);
    Arguments a{state};
    return check.Return(Push1(state, std::sqrt(a.Vector(1).LengthSquared())));
}

// math.vectorScale ( nV1x, nV1y, nV1z, nScale )
int VectorScale(lua_State* state)
{
    LuaStackCheck check(state);
    Arguments a{state};
    return check.Return(PushVector3(state, a.Vector(1) * a[4]));
}

// math.vectorInterpolate ( nV1x, nV1y, nV1z, nV2x, nV2y, nV2z, nFactor ): the factor is not clamped.
int VectorInterpolate(lua_State* state)
{
    LuaStackCheck check(state);
    Arguments a{state};
    const Vector3 from = a.Vector(1);
    return check.Return(PushVector3(state, from + (a.Vector(4) - from) * a[7]));
}

// math.vectorReflect ( nV1x, nV1y, nV1z, nV2x, nV2y, nV2z ): V2 is taken as a unit normal.
int VectorReflect(lua_State* state)
{
    LuaStackCheck check(state);
    Arguments a{state};
    const Vector3 v = a.Vector(1), n = a.Vector(4);
    return check.Return(PushVector3(state, v - n * (2.0f * v.Dot(n))));
}

// math.vectorSetLength ( nV1x, nV1y, nV1z, nLength )
int VectorSetLength(lua_State* state)
{
    LuaStackCheck check(state);
    Arguments a{state};
    return check.Return(PushVector3(state, Normalize(a.Vector(1)) * a[4]));
}

} // namespace MathPackage

#include "Generated/AIScriptAPI_MathTable.inc"

} // namespace EngineCore
} // namespace Orrery
