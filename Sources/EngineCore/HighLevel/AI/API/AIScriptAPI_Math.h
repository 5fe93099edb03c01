// The script package "math": scalar functions with angles in degrees, the
// core library's uniform and bell random generators, rounding, curve
// evaluation, segment intersections and three-component vector arithmetic,
// all in 32-bit floats. Script API layer; one static instance listed by the
// AIScriptAPI. Touches no game state; no function fails. Main thread.
#pragma once

#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

// The package's engine work, shared by its Lua and native bindings. Angles
// are in degrees; the smaller or larger of a number and NaN is the number.
namespace MathAPI {
// The upper bound is applied last: with low > high the answer is high.
float Clamp(float value, float low, float high);
// The factor clamped to 0..1 (NaN as 0).
float Interpolate(float from, float to, float factor);
float Sin(float degrees);
float Cos(float degrees);
float Tan(float degrees);
float Asin(float value);
float Acos(float value);
float Atan(float value);
// The angle of the point (x, y), -180..180.
float Atan2(float y, float x);
float Min(float a, float b);
float Max(float a, float b);
float Sqrt(float value);
float Pow(float value, float power);
float Floor(float value);
float Ceil(float value);
float Abs(float value);
// Logarithms of max(value, 0): minus infinity for 0 and below.
float Log(float value);
float Log10(float value);
// Halves round down: 2.5 gives 2, -2.5 gives -3.
float RoundToNearestInteger(float value);
// Below 1 gives 2; above 2^31 gives 2^31.
float RoundToNearestPowerOfTwo(float value);
// Cut toward zero to that many decimals.
float Trunc(float value, uint32_t decimals);
// Truncated remainder; 0 for a divisor below 1e-6 in size (or NaN).
float Mod(float value, float divisor);
// Seeds the uniform generator only (0 is taken as 1).
void ResetRandomSeed(int32_t seed);
// In (low, high]; low without a draw when the bounds are closer than 1e-6.
float Random(float low, float high);
float GaussianRandom(float center, float radius);
// The three cubic curves at the factor clamped to 0..1.
float EvaluateBSpline(float p0, float p1, float p2, float p3, float factor);
float EvaluateBezier(float p0, float p1, float p2, float p3, float factor);
float EvaluateCatmullRom(float p0, float p1, float p2, float p3, float factor);
// The first point of the segment from origin to origin + direction * length
// on the shape; false on a miss. The plane is normalised first.
bool IntersectRayPlane(const Vector3& origin, const Vector3& direction, float length, float a, float b, float c,
                       float d, Vector3& hit);
// A start inside or on the sphere hits where it is.
bool IntersectRaySphere(const Vector3& origin, const Vector3& direction, float length, const Vector3& center,
                        float radius, Vector3& hit);
bool IntersectRayBox(const Vector3& origin, const Vector3& direction, float length, const Vector3& minimum,
                     const Vector3& maximum, Vector3& hit);
// A vector not longer than 1e-5 becomes the zero vector.
Vector3 Normalize(const Vector3& v);
Vector3 SetLength(const Vector3& v, float length);
float Length(const Vector3& v);
// The factor is not clamped.
Vector3 InterpolateVector(const Vector3& from, const Vector3& to, float factor);
// The normal is used as given (a true reflection for a unit normal).
Vector3 Reflect(const Vector3& v, const Vector3& normal);
} // namespace MathAPI

class AIScriptAPI_Math : public ScriptAPIPackage
{
public:
    static AIScriptAPI_Math& GetInstance();

    const char* GetName() const override { return "math"; }
    uint32_t GetFunctionCount() const override;
    uint32_t GetConstantCount() const override;
    // Null beyond the counts.
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override;
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override;

private:
    AIScriptAPI_Math() = default;
};

} // namespace EngineCore
} // namespace Orrery
