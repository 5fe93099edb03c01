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

namespace MathAPI {

namespace {
// Below this a range, divisor or difference counts as zero.
const float kEpsilon = 0.000001f;
// Vectors whose squared length is not above this have no direction.
const float kZeroLengthSquared = 1e-10f;
const float kSixth = 0.16666667f;
// The largest power of two an unsigned 32-bit result may round to.
const uint64_t kLargestPowerOfTwo = 2147483648u;

// Toward zero; the sign test is on the unscaled value.
float Cut(float scaled, float value) { return value >= 0.0f ? std::floor(scaled) : std::ceil(scaled); }

// The point at the squared distance along the segment.
Vector3 HitPoint(const Ray3& segment, float squaredDistance)
{
    return segment.origin + Normalize(segment.end - segment.origin) * std::sqrt(squaredDistance);
}

Ray3 Segment(const Vector3& origin, const Vector3& direction, float length)
{
    return Ray3(origin, origin + direction * length);
}
} // namespace

float Clamp(float value, float low, float high) { return Min(Max(value, low), high); }
float Interpolate(float from, float to, float factor) { return from + (to - from) * Clamp(factor, 0.0f, 1.0f); }
float Sin(float degrees) { return std::sin(degrees * kDegreesToRadians); }
float Cos(float degrees) { return std::cos(degrees * kDegreesToRadians); }
float Tan(float degrees) { return std::tan(degrees * kDegreesToRadians); }
float Asin(float value) { return std::asin(value) * kRadiansToDegrees; }
float Acos(float value) { return std::acos(value) * kRadiansToDegrees; }
float Atan(float value) { return std::atan(value) * kRadiansToDegrees; }
float Atan2(float y, float x) { return std::atan2(y, x) * kRadiansToDegrees; }
float Min(float a, float b) { return std::fmin(a, b); }
float Max(float a, float b) { return std::fmax(a, b); }
float Sqrt(float value) { return std::sqrt(value); }
float Pow(float value, float power) { return std::pow(value, power); }
float Floor(float value) { return std::floor(value); }
float Ceil(float value) { return std::ceil(value); }
float Abs(float value) { return std::fabs(value); }
// NaN stays NaN: max(NaN, 0) would give 0.
float Log(float value) { return std::log(value < 0.0f ? 0.0f : value); }
float Log10(float value) { return std::log10(value < 0.0f ? 0.0f : value); }

float RoundToNearestInteger(float value)
{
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

float Trunc(float value, uint32_t decimals)
{
    if (decimals == 0)
        return Cut(value, value);
    // A scale or a product past the float range would give inf / inf: a
    // number that large has no digits at those decimals to cut anyway.
    const float scale = std::pow(10.0f, static_cast<float>(decimals));
    if (!std::isfinite(scale) || !std::isfinite(value * scale))
        return value;
    return Cut(value * scale, value) / scale;
}

float Mod(float value, float divisor) { return std::fabs(divisor) >= kEpsilon ? std::fmod(value, divisor) : 0.0f; }

void ResetRandomSeed(int32_t seed) { Math::SetRandomSeed(seed); }

float Random(float low, float high)
{
    const float range = high - low;
    // A NaN range draws nothing either.
    return std::fabs(range) >= kEpsilon ? low + range * Math::RandomFloat() : low;
}

float GaussianRandom(float center, float radius) { return Math::RandomBell(center, radius); }

float EvaluateBSpline(float p0, float p1, float p2, float p3, float factor)
{
    const float t = Clamp(factor, 0.0f, 1.0f);
    const float c0 = (p0 + 4.0f * p1 + p2) * kSixth;
    const float c1 = (3.0f * p2 - 3.0f * p0) * kSixth;
    const float c2 = (3.0f * p0 - 6.0f * p1 + 3.0f * p2) * kSixth;
    const float c3 = (3.0f * p1 - p0 - 3.0f * p2 + p3) * kSixth;
    return c0 + t * (c1 + t * (c2 + t * c3));
}

float EvaluateBezier(float p0, float p1, float p2, float p3, float factor)
{
    const float t = Clamp(factor, 0.0f, 1.0f);
    const float c1 = 3.0f * p1 - 3.0f * p0;
    const float c2 = 3.0f * p0 - 6.0f * p1 + 3.0f * p2;
    const float c3 = 3.0f * p1 - p0 - 3.0f * p2 + p3;
    return p0 + t * (c1 + t * (c2 + t * c3));
}

float EvaluateCatmullRom(float p0, float p1, float p2, float p3, float factor)
{
    const float t = Clamp(factor, 0.0f, 1.0f);
    return 0.5f *
           (2.0f * p1 + t * (p2 - p0 + t * (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3 + t * (p3 + 3.0f * p1 - p0 - 3.0f * p2))));
}

bool IntersectRayPlane(const Vector3& origin, const Vector3& direction, float length, float a, float b, float c,
                       float d, Vector3& hit)
{
    const Ray3 segment = Segment(origin, direction, length);
    Plane plane(a, b, c, d);
    plane.Normalize();
    float squaredDistance = 0.0f;
    if (!Ray3::IntersectPlane(segment, plane, squaredDistance, false))
        return false;
    hit = HitPoint(segment, squaredDistance);
    return true;
}

bool IntersectRaySphere(const Vector3& origin, const Vector3& direction, float length, const Vector3& center,
                        float radius, Vector3& hit)
{
    const Ray3 segment = Segment(origin, direction, length);
    const Sphere sphere(center, radius);
    // A start on the sphere hits where it is, whichever way the ray runs.
    if ((center - origin).LengthSquared() <= radius * radius)
    {
        hit = origin;
        return true;
    }
    float squaredDistance = 0.0f;
    if (!Ray3::IntersectSphere(segment, sphere, squaredDistance))
        return false;
    hit = HitPoint(segment, squaredDistance);
    return true;
}

bool IntersectRayBox(const Vector3& origin, const Vector3& direction, float length, const Vector3& minimum,
                     const Vector3& maximum, Vector3& hit)
{
    const Ray3 segment = Segment(origin, direction, length);
    float squaredDistance = 0.0f;
    if (!Ray3::IntersectBox(segment, Box(minimum, maximum), squaredDistance))
        return false;
    hit = HitPoint(segment, squaredDistance);
    return true;
}

Vector3 Normalize(const Vector3& v)
{
    const float lengthSquared = v.LengthSquared();
    return lengthSquared > kZeroLengthSquared ? v * (1.0f / std::sqrt(lengthSquared)) : Vector3();
}

Vector3 SetLength(const Vector3& v, float length) { return Normalize(v) * length; }
float Length(const Vector3& v) { return std::sqrt(v.LengthSquared()); }
Vector3 InterpolateVector(const Vector3& from, const Vector3& to, float factor) { return from + (to - from) * factor; }
Vector3 Reflect(const Vector3& v, const Vector3& normal) { return v - normal * (2.0f * v.Dot(normal)); }

} // namespace MathAPI

// Named, not anonymous: unity builds put packages into one file.
namespace MathPackage {

using namespace MathAPI;
// Not the logging class of the same name.
using MathAPI::Log;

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

// A curve of the numbers in slots 1 to 5.
template <float (*F)(float, float, float, float, float)>
int Curve(lua_State* state)
{
    LuaStackCheck check(state);
    Arguments a{state};
    return check.Return(Push1(state, F(a[1], a[2], a[3], a[4], a[5])));
}

// math.sin ( nAngle ), math.cos ( nAngle ), math.tan ( nAngle ), math.asin ( nValue ), math.acos ( nValue ),
// math.atan ( nValue ), math.sqrt ( nValue ), math.floor ( nValue ), math.ceil ( nValue ), math.abs ( nValue ),
// math.log ( nValue ), math.log10 ( nValue ), math.roundToNearestInteger ( nValue ),
// math.roundToNearestPowerOfTwo ( nValue ): the Unary instances in the table below.

// math.clamp ( nNumber, nMin, nMax )
int ClampNumber(lua_State* state)
{
    LuaStackCheck check(state);
    Arguments a{state};
    return check.Return(Push1(state, Clamp(a[1], a[2], a[3])));
}

// math.interpolate ( nSrc, nDst, nFactor ): the factor clamped to 0..1.
int Interpolate(lua_State* state)
{
    LuaStackCheck check(state);
    Arguments a{state};
    return check.Return(Push1(state, MathAPI::Interpolate(a[1], a[2], a[3])));
}

// math.atan2 ( nValue1, nValue2 ): nValue1 is the y part.
int Atan2(lua_State* state) { return Binary<&MathAPI::Atan2>(state); }

// math.min ( nValue1, nValue2 )
int Min(lua_State* state) { return Binary<&MathAPI::Min>(state); }

// math.max ( nValue1, nValue2 )
int Max(lua_State* state) { return Binary<&MathAPI::Max>(state); }

// math.resetRandomSeed ( nValue ): reseeds the uniform generator.
int ResetRandomSeed(lua_State* state)
{
    LuaStackCheck check(state);
    MathAPI::ResetRandomSeed(ReadInteger(state, 1));
    return check.Return(0);
}

// math.random ( nMin, nMax ): equal bounds give nMin without drawing.
int Random(lua_State* state) { return Binary<&MathAPI::Random>(state); }

// math.gaussianRandom ( nCenter, nRadius )
int GaussianRandom(lua_State* state) { return Binary<&MathAPI::GaussianRandom>(state); }

// math.pow ( nValue, nPower )
int Pow(lua_State* state) { return Binary<&MathAPI::Pow>(state); }

// math.trunc ( nValue, nDecimals ): cut toward zero to nDecimals decimals.
int Trunc(lua_State* state)
{
    LuaStackCheck check(state);
    return check.Return(Push1(state, MathAPI::Trunc(ReadNumber(state, 1), ReadIndex(state, 2))));
}

// math.mod ( nValue1, nValue2 ): 0 for a divisor of about 0.
int Mod(lua_State* state) { return Binary<&MathAPI::Mod>(state); }

// math.evaluateBSpline ( nValue1, nValue2, nValue3, nValue4, nFactor )
int EvaluateBSpline(lua_State* state) { return Curve<&MathAPI::EvaluateBSpline>(state); }

// math.evaluateBezier ( nValue1, nValue2, nValue3, nValue4, nFactor )
int EvaluateBezier(lua_State* state) { return Curve<&MathAPI::EvaluateBezier>(state); }

// math.evaluateCatmullRom ( nValue1, nValue2, nValue3, nValue4, nFactor ): between nValue2 and nValue3.
int EvaluateCatmullRom(lua_State* state) { return Curve<&MathAPI::EvaluateCatmullRom>(state); }

// The hit, or three nils.
int PushHit(lua_State* state, bool hit, const Vector3& point)
{
    return hit ? PushVector3(state, point) : PushDefaults(state, "vvv");
}

// math.computeRayPlaneIntersection ( nRayPntX, nRayPntY, nRayPntZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength, nPlaneA, nPlaneB, nPlaneC, nPlaneD )
int ComputeRayPlaneIntersection(lua_State* state)
{
    LuaStackCheck check(state);
    Arguments a{state};
    Vector3 point;
    const bool hit = IntersectRayPlane(a.Vector(1), a.Vector(4), a[7], a[8], a[9], a[10], a[11], point);
    return check.Return(PushHit(state, hit, point));
}

// math.computeRaySphereIntersection ( nRayPntX, nRayPntY, nRayPntZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength, nSphereX, nSphereY, nSphereZ, nSphereR )
int ComputeRaySphereIntersection(lua_State* state)
{
    LuaStackCheck check(state);
    Arguments a{state};
    Vector3 point;
    const bool hit = IntersectRaySphere(a.Vector(1), a.Vector(4), a[7], a.Vector(8), a[11], point);
    return check.Return(PushHit(state, hit, point));
}

// math.computeRayAABoxIntersection ( nRayPntX, nRayPntY, nRayPntZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength, nBoxMinX, nBoxMinY, nBoxMinZ, nBoxMaxX, nBoxMaxY, nBoxMaxZ )
int ComputeRayAABoxIntersection(lua_State* state)
{
    LuaStackCheck check(state);
    Arguments a{state};
    Vector3 point;
    const bool hit = IntersectRayBox(a.Vector(1), a.Vector(4), a[7], a.Vector(8), a.Vector(11), point);
    return check.Return(PushHit(state, hit, point));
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
    return check.Return(Push1(state, Length(a.Vector(1))));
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
    return check.Return(PushVector3(state, InterpolateVector(a.Vector(1), a.Vector(4), a[7])));
}

// math.vectorReflect ( nV1x, nV1y, nV1z, nV2x, nV2y, nV2z ): V2 is taken as a unit normal.
int VectorReflect(lua_State* state)
{
    LuaStackCheck check(state);
    Arguments a{state};
    return check.Return(PushVector3(state, Reflect(a.Vector(1), a.Vector(4))));
}

// math.vectorSetLength ( nV1x, nV1y, nV1z, nLength )
int VectorSetLength(lua_State* state)
{
    LuaStackCheck check(state);
    Arguments a{state};
    return check.Return(PushVector3(state, SetLength(a.Vector(1), a[4])));
}

} // namespace MathPackage

#include "Generated/AIScriptAPI_MathTable.inc"

} // namespace EngineCore
} // namespace Orrery
