// The natives of the script package "math": thin readers around the same
// routines as the Lua bindings.
#include "AINativeConventions.h"

#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Math.h"

namespace Orrery {
namespace EngineCore {

// Named, not anonymous: unity builds put packages into one file.
namespace MathNatives {

// Exposes scalar functions, curves, ray intersections and vector arithmetic to scripts. Scripts
// pass vectors as three numbers in a row, so argument positions are offsets into a flat list: a
// second vector starts at 3, and what follows it at 6. Small templates read the arguments, call
// the routine given as template parameter and write its result, so most slots need no function of
// their own. Natives with another argument or result layout are written out. kEntries joins each
// slot to its function or template instance.
typedef LumoX::AIVariable Value;

// F is a template parameter and not a runtime value because a table entry holds just a function
// pointer. Each routine thus gets its own native with the common signature.
template <float (*F)(float)>
int32_t Unary(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    out.Number(F(in.Number(0)));
    return out.Count();
}

// For routines where the order counts, such as Atan2, Pow and Mod, argument 0 is the first
// parameter and argument 1 the second.
template <float (*F)(float, float)>
int32_t Binary(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    out.Number(F(in.Number(0), in.Number(1)));
    return out.Count();
}

template <float (*F)(float, float, float)>
int32_t Ternary(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    out.Number(F(in.Number(0), in.Number(1), in.Number(2)));
    return out.Count();
}

// All five numbers reach F in the script's order, so the three curve routines must agree on that
// order among themselves.
template <float (*F)(float, float, float, float, float)>
int32_t Curve(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    out.Number(F(in.Number(0), in.Number(1), in.Number(2), in.Number(3), in.Number(4)));
    return out.Count();
}

// The seed is read as an integer, and nothing is returned to the script.
int32_t ResetRandomSeed(int32_t count, const Value* arguments, Value*)
{
    MathAPI::ResetRandomSeed(AINativeArguments(count, arguments).Integer(0));
    return 0;
}

int32_t Trunc(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // The second argument is read with Index and not as a float, which is why Binary does not fit
    // here.
    out.Number(MathAPI::Trunc(in.Number(0), in.Index(1)));
    return out.Count();
}

// A miss writes three nils and still counts three.
int32_t WriteHit(AINativeResults& out, bool hit, const Vector3& point)
{
    // point is looked at only after a hit, so an intersection routine may leave it unset on a
    // miss.
    if (hit)
        out.Vector(point);
    else
        out.Defaults("vvv");
    return out.Count();
}

// Takes eleven numbers: vectors at 0 to 2 and 3 to 5, a single number at 6, and the plane as four
// numbers at 7 to 10.
int32_t RayPlane(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    Vector3 point;
    const bool hit = MathAPI::IntersectRayPlane(in.ReadVector3(0), in.ReadVector3(3), in.Number(6), in.Number(7),
                                                in.Number(8), in.Number(9), in.Number(10), point);
    // The test has to run before this call, since it is what fills point.
    return WriteHit(out, hit, point);
}

// The first seven numbers are laid out as in RayPlane; then come a vector at 7 to 9 and a number
// at 10, again eleven in all.
int32_t RaySphere(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    Vector3 point;
    const bool hit = MathAPI::IntersectRaySphere(in.ReadVector3(0), in.ReadVector3(3), in.Number(6),
                                                 in.ReadVector3(7), in.Number(10), point);
    return WriteHit(out, hit, point);
}

// Same start as the other ray natives, but two vectors follow, at 7 to 9 and 10 to 12, so the call
// takes thirteen numbers.
int32_t RayBox(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    Vector3 point;
    const bool hit = MathAPI::IntersectRayBox(in.ReadVector3(0), in.ReadVector3(3), in.Number(6), in.ReadVector3(7),
                                              in.ReadVector3(10), point);
    return WriteHit(out, hit, point);
}

// Vector natives: V1 from 0, then V2 from 3 or one number at 3 (and the
// factor of vectorInterpolate at 6).
Vector3 Add(const AINativeArguments& in) { return in.ReadVector3(0) + in.ReadVector3(3); }
// The second vector is taken from the first: (5, 5, 5) and (1, 2, 3) give (4, 3, 2).
Vector3 Subtract(const AINativeArguments& in) { return in.ReadVector3(0) - in.ReadVector3(3); }
// Operand order matters, as swapping the two vectors flips the sign of the result.
Vector3 Cross(const AINativeArguments& in) { return in.ReadVector3(0).Cross(in.ReadVector3(3)); }
Vector3 Normalize(const AINativeArguments& in) { return MathAPI::Normalize(in.ReadVector3(0)); }
// Argument 3 is a single factor here, not the start of a vector: (1, 2, 3) with 2 gives (2, 4, 6).
Vector3 Scale(const AINativeArguments& in) { return in.ReadVector3(0) * in.Number(3); }
Vector3 Interpolate(const AINativeArguments& in)
{
    // The factor sits at 6 because the two vectors fill positions 0 to 5.
    return MathAPI::InterpolateVector(in.ReadVector3(0), in.ReadVector3(3), in.Number(6));
}
Vector3 Reflect(const AINativeArguments& in) { return MathAPI::Reflect(in.ReadVector3(0), in.ReadVector3(3)); }
// Reads the same four numbers as Scale, but the last one is the length asked for, not a factor.
Vector3 SetLength(const AINativeArguments& in) { return MathAPI::SetLength(in.ReadVector3(0), in.Number(3)); }

// Wraps the vector functions above, which only read arguments and return a Vector3. Writing the
// result and counting it stays in this one place, so those functions never touch the results
// array.
template <Vector3 (*F)(const AINativeArguments&)>
int32_t VectorResult(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    out.Vector(F(AINativeArguments(count, arguments)));
    return out.Count();
}

// The result is one number, so this cannot go through VectorResult. For example (1, 2, 3) and (4,
// 5, 6) give 4 + 10 + 18 = 32.
int32_t Dot(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    out.Number(in.ReadVector3(0).Dot(in.ReadVector3(3)));
    return out.Count();
}

// Reads one vector and gives one number, a shape that neither Unary nor VectorResult covers.
int32_t Length(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    out.Number(MathAPI::Length(AINativeArguments(count, arguments).ReadVector3(0)));
    return out.Count();
}

// The template in a row must match the routine's parameter count: Unary takes one float, Binary
// two, Ternary three and Curve five. A mismatch does not compile, but two routines of the same
// shape put in each other's rows would go unnoticed.
const AINativeEntry kEntries[] = {
    {kSlot_math_clamp, &Ternary<&MathAPI::Clamp>},
    {kSlot_math_interpolate, &Ternary<&MathAPI::Interpolate>},
    {kSlot_math_sin, &Unary<&MathAPI::Sin>},
    {kSlot_math_cos, &Unary<&MathAPI::Cos>},
    {kSlot_math_tan, &Unary<&MathAPI::Tan>},
    {kSlot_math_asin, &Unary<&MathAPI::Asin>},
    {kSlot_math_acos, &Unary<&MathAPI::Acos>},
    {kSlot_math_atan, &Unary<&MathAPI::Atan>},
    {kSlot_math_atan2, &Binary<&MathAPI::Atan2>},
    {kSlot_math_min, &Binary<&MathAPI::Min>},
    {kSlot_math_max, &Binary<&MathAPI::Max>},
    {kSlot_math_sqrt, &Unary<&MathAPI::Sqrt>},
    {kSlot_math_resetRandomSeed, &ResetRandomSeed},
    {kSlot_math_random, &Binary<&MathAPI::Random>},
    {kSlot_math_gaussianRandom, &Binary<&MathAPI::GaussianRandom>},
    {kSlot_math_pow, &Binary<&MathAPI::Pow>},
    {kSlot_math_floor, &Unary<&MathAPI::Floor>},
    {kSlot_math_trunc, &Trunc},
    {kSlot_math_roundToNearestInteger, &Unary<&MathAPI::RoundToNearestInteger>},
    {kSlot_math_roundToNearestPowerOfTwo, &Unary<&MathAPI::RoundToNearestPowerOfTwo>},
    {kSlot_math_ceil, &Unary<&MathAPI::Ceil>},
    {kSlot_math_abs, &Unary<&MathAPI::Abs>},
    {kSlot_math_mod, &Binary<&MathAPI::Mod>},
    {kSlot_math_log, &Unary<&MathAPI::Log>},
    {kSlot_math_log10, &Unary<&MathAPI::Log10>},
    {kSlot_math_evaluateBSpline, &Curve<&MathAPI::EvaluateBSpline>},
    {kSlot_math_evaluateBezier, &Curve<&MathAPI::EvaluateBezier>},
    {kSlot_math_evaluateCatmullRom, &Curve<&MathAPI::EvaluateCatmullRom>},
    {kSlot_math_computeRayPlaneIntersection, &RayPlane},
    {kSlot_math_computeRaySphereIntersection, &RaySphere},
    {kSlot_math_computeRayAABoxIntersection, &RayBox},
    {kSlot_math_vectorAdd, &VectorResult<&Add>},
    {kSlot_math_vectorSubtract, &VectorResult<&Subtract>},
    {kSlot_math_vectorDotProduct, &Dot},
    {kSlot_math_vectorCrossProduct, &VectorResult<&Cross>},
    {kSlot_math_vectorNormalize, &VectorResult<&Normalize>},
    {kSlot_math_vectorLength, &Length},
    {kSlot_math_vectorScale, &VectorResult<&Scale>},
    {kSlot_math_vectorInterpolate, &VectorResult<&Interpolate>},
    {kSlot_math_vectorReflect, &VectorResult<&Reflect>},
    {kSlot_math_vectorSetLength, &VectorResult<&SetLength>},
};

} // namespace MathNatives

// Stands outside MathNatives so that other code can reach the table, while short names such as Add
// and Length stay inside.
AINativeEntryList GetNativesMath() { return MakeNativeEntryList(MathNatives::kEntries); }

} // namespace EngineCore
} // namespace Orrery
