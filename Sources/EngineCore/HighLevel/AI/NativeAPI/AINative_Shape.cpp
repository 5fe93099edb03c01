// The natives of the script package "shape" for the mesh and its skeleton,
// joints, masks, options and culling, and curves: thin readers around the
// same engine routines as the Lua bindings (ShapeAPI).
#include "AINativeConventions.h"

#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Shape.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {

// Named, not anonymous: unity builds put packages into one file.
namespace ShapeNatives {

// Arguments and results have the same type; const marks the arguments, so a native can't write to
// them through this parameter.
typedef LumoX::AIVariable Value;

// Hands out the object itself and not its attributes, unlike the helpers for sensors and effects.
// No type is checked here: ShapeAPI receives whatever ReadObject gives and finds the mesh,
// skeleton or curves from it.
Object* Target(const AINativeArguments& in) { return in.ReadObject(0); }

// For natives with exactly one result. Each Write function makes its own AINativeResults over the
// same array, so a native should call just one of them, once, and return its count.
int32_t WriteNumber(Value* results, float value)
{
    AINativeResults out(results);
    out.Number(value);
    return out.Count();
}

int32_t WriteText(Value* results, const String& text)
{
    AINativeResults out(results);
    // The text is written before the function returns, so a temporary String from the caller is
    // still alive when it is read.
    out.Text(text);
    return out.Count();
}

// Getters that end here have no nil result, so the script sees a plain true or false even where
// the target was missing.
int32_t WriteBoolean(Value* results, bool value)
{
    AINativeResults out(results);
    out.Boolean(value);
    return out.Count();
}

// Three numbers when found, three nils otherwise.
int32_t WriteVectorOrNils(Value* results, bool found, const Vector3& v)
{
    AINativeResults out(results);
    // The vector is read only when found is true, so callers may pass one that was never filled.
    if (found)
    {
        out.Vector(v);
    }
    else
    {
        // One nil for each coordinate: the script gets three results on both paths and can test
        // the first to see whether the joint was found.
        out.Nil();
        out.Nil();
        out.Nil();
    }
    return out.Count();
}

// ---------------------------------------------------------------------------
// Mesh and skeleton

int32_t SetMeshOpacity(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // An object has one mesh in this interface, so no index is needed and the value is argument 1.
    ShapeAPI::SetMeshOpacity(Target(in), in.Number(1));
    return 0;
}

int32_t GetMeshOpacity(int32_t count, const Value* arguments, Value* results)
{
    // The value goes out as a number in all cases, without a nil for an object that has no mesh.
    return WriteNumber(results, ShapeAPI::GetMeshOpacity(Target(AINativeArguments(count, arguments))));
}

int32_t GetMesh(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    // The tag marks the handle as a mesh. SetMesh reads its argument with the same tag, so the two
    // must be changed together.
    out.Handle(AIScriptHost::kHandleMesh, ShapeAPI::MeshOf(Target(AINativeArguments(count, arguments))));
    return out.Count();
}

int32_t GetMeshName(int32_t count, const Value* arguments, Value* results)
{
    // Gives the name as text, whereas GetMesh gives a handle; only the handle can be passed back
    // to SetMesh.
    return WriteText(results, ShapeAPI::GetMeshName(Target(AINativeArguments(count, arguments))));
}

int32_t GetMeshTriangleCount(int32_t count, const Value* arguments, Value* results)
{
    // WriteNumber takes a float, so the count is converted. A float holds whole numbers exactly up
    // to 16777216; above that, neighbours can merge, and 16777217 becomes 16777216.
    return WriteNumber(results,
                       static_cast<float>(ShapeAPI::GetMeshTriangleCount(Target(AINativeArguments(count, arguments)))));
}

int32_t GetMeshVertexCount(int32_t count, const Value* arguments, Value* results)
{
    // Converted to float like the triangle count, with the same limit on exact values.
    return WriteNumber(results,
                       static_cast<float>(ShapeAPI::GetMeshVertexCount(Target(AINativeArguments(count, arguments)))));
}

int32_t GetSkeletonName(int32_t count, const Value* arguments, Value* results)
{
    return WriteText(results, ShapeAPI::GetSkeletonName(Target(AINativeArguments(count, arguments))));
}

int32_t GetSkeletonJointCount(int32_t count, const Value* arguments, Value* results)
{
    // The conversion costs nothing at the size of a joint count; it is there because WriteNumber
    // is the shared way out.
    return WriteNumber(
        results, static_cast<float>(ShapeAPI::GetSkeletonJointCount(Target(AINativeArguments(count, arguments)))));
}

int32_t GetSkeletonJointNameAt(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    // This native addresses a joint by number. The joint natives further down address it by name,
    // so a script can turn an index into a name here and pass that name on.
    return WriteText(results, ShapeAPI::GetSkeletonJointNameAt(Target(in), in.Integer(1)));
}

// The handle carries the same tag as the one from GetMesh, so the script can give it to SetMesh.
int32_t CreateRuntimeMesh(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    // Only a second argument that is there can ask for a copy.
    AINativeResults out(results);
    out.Handle(AIScriptHost::kHandleMesh, ShapeAPI::CreateRuntimeMesh(Target(in), count >= 2 && in.Boolean(1)));
    return out.Count();
}

int32_t SetMesh(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    // The GFXMesh type and the mesh tag go together: the tag is what lets the handle be read as
    // that type. The boolean passes on the answer of ShapeAPI.
    return WriteBoolean(results, ShapeAPI::SetMesh(Target(in), in.HandleAs<GFXMesh>(1, AIScriptHost::kHandleMesh)));
}

int32_t AddSkeletonCloneModifier(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // Two objects are involved: argument 0 is the one that gets the modifier and argument 1 the
    // other one, both read in the same way.
    ShapeAPI::AddSkeletonCloneModifier(Target(in), in.ReadObject(1));
    return 0;
}

// ---------------------------------------------------------------------------
// Joints

// The joint named by argument 1 ("%g" for a number); no pose without it.
ShapeAPI::JointRef Joint(const AINativeArguments& in)
{
    // Starts as an empty reference. If FindJoint finds nothing it goes back to the caller like
    // that, so a missing joint is handled in the ShapeAPI routines and not in each native.
    ShapeAPI::JointRef joint;
    // strlen needs a real string, so this relies on Text giving one. CompareMeshSubsetMaterial,
    // which must tell missing text apart, uses TextOrNull and tests the result.
    const char* name = in.Text(1);
    // The length leaves out the terminating zero: "hip" is passed with 3. The joint is looked up
    // anew on every native call, and nothing is cached between calls.
    ShapeAPI::FindJoint(Target(in), name, static_cast<uint32_t>(std::strlen(name)), joint);
    return joint;
}

int32_t OverrideSkeletonJointTranslation(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // The name is argument 1, the vector 2 to 4, the space 5 and a last number 6. The rotation by
    // three numbers uses the same places.
    ShapeAPI::OverrideSkeletonJointTranslation(Joint(in), in.ReadVector3(2), in.ReadSpace(5), in.Number(6));
    return 0;
}

int32_t OverrideSkeletonJointRotation(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // The rotation comes as three numbers; the quaternion native below is the alternative, and its
    // later arguments sit one place further on.
    ShapeAPI::OverrideSkeletonJointRotation(Joint(in), in.ReadVector3(2), in.ReadSpace(5), in.Number(6));
    return 0;
}

int32_t OverrideSkeletonJointRotationQuaternion(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // Four components at 2 to 5 push the space to 6 and the last number to 7. They reach the
    // Quaternion constructor in the order in which the script gives them.
    ShapeAPI::OverrideSkeletonJointRotationQuaternion(
        Joint(in), Quaternion(in.Number(2), in.Number(3), in.Number(4), in.Number(5)), in.ReadSpace(6), in.Number(7));
    return 0;
}

int32_t SetSkeletonJointCustomScale(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // The scale has three components but neither a space nor a final number after them, unlike the
    // overrides.
    ShapeAPI::SetSkeletonJointCustomScale(Joint(in), in.ReadVector3(2));
    return 0;
}

int32_t SetSkeletonJointInheritsParentUniformScale(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // The flag is argument 2, because the joint name takes argument 1.
    ShapeAPI::SetSkeletonJointInheritsParentUniformScale(Joint(in), in.Boolean(2));
    return 0;
}

int32_t GetSkeletonJointTranslation(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    Vector3 translation;
    // The space is argument 2, as no vector is passed in. If there is no joint, found is false and
    // the script gets three nils, not a zero translation that would look real.
    const bool found = ShapeAPI::GetSkeletonJointTranslation(Joint(in), in.ReadSpace(2), translation);
    return WriteVectorOrNils(results, found, translation);
}

int32_t GetSkeletonJointRotation(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    Vector3 degrees;
    // Three angles come back, or three nils for a missing joint.
    const bool found = ShapeAPI::GetSkeletonJointRotation(Joint(in), in.ReadSpace(2), degrees);
    return WriteVectorOrNils(results, found, degrees);
}

// Axis is 0, 1 or 2 for the X, Y and Z entries of the table, so the script chooses by function and
// passes no axis number.
template <uint32_t Axis>
int32_t GetSkeletonJointAxis(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    Vector3 direction;
    // The axis number goes to ShapeAPI after the space; the result is one direction, written like
    // a translation.
    const bool found = ShapeAPI::GetSkeletonJointAxis(Joint(in), in.ReadSpace(2), Axis, direction);
    return WriteVectorOrNils(results, found, direction);
}

int32_t GetSkeletonJointParentJointName(int32_t count, const Value* arguments, Value* results)
{
    // The result is text in all cases, so a joint without a parent, or no joint at all, is not
    // reported as nil here.
    return WriteText(results, ShapeAPI::GetSkeletonJointParentJointName(Joint(AINativeArguments(count, arguments))));
}

// ---------------------------------------------------------------------------
// Masks, options, culling and material comparison

int32_t CompareMeshSubsetMaterial(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    // An argument that gives no text matches no named material.
    const char* name = in.TextOrNull(2);
    // The order matters: the test of name comes first, so no String is built from null and the
    // comparison is skipped, giving false. Argument 1 is the subset, argument 2 the material name.
    return WriteBoolean(results, name && ShapeAPI::CompareMeshSubsetMaterial(Target(in), in.Index(1), String(name)));
}

int32_t EnableMeshFrustumCulling(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // Applies to the whole mesh, so only a flag follows the object.
    ShapeAPI::EnableMeshFrustumCulling(Target(in), in.Boolean(1));
    return 0;
}

int32_t SetMeshOption(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // Argument 1 selects the option by number and is passed on without a range test here; argument
    // 2 is its new state.
    ShapeAPI::SetMeshOption(Target(in), in.Index(1), in.Boolean(2));
    return 0;
}

int32_t GetMeshOption(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    // Takes the same option number as SetMeshOption.
    return WriteBoolean(results, ShapeAPI::GetMeshOption(Target(in), in.Index(1)));
}

int32_t SetMeshLightMaskBit(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // The bit is passed as a number, unshifted, and one call changes one bit. To set bits 0 and 3,
    // a script calls this twice.
    ShapeAPI::SetMeshLightMaskBit(Target(in), in.Index(1), in.Boolean(2));
    return 0;
}

int32_t GetMeshLightMaskBit(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    // Reads a single bit; the script can't fetch the whole mask in one call.
    return WriteBoolean(results, ShapeAPI::GetMeshLightMaskBit(Target(in), in.Index(1)));
}

int32_t SetMeshProjectorMaskBit(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // The projector mask has natives of its own with the same layout as the light mask, so the
    // same bit number can be on in one and off in the other.
    ShapeAPI::SetMeshProjectorMaskBit(Target(in), in.Index(1), in.Boolean(2));
    return 0;
}

int32_t GetMeshProjectorMaskBit(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    return WriteBoolean(results, ShapeAPI::GetMeshProjectorMaskBit(Target(in), in.Index(1)));
}

// ---------------------------------------------------------------------------
// Curves

int32_t AddCurve(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    // The script gets a boolean and not the index of a new curve; GetCurveCount is the way to ask
    // how many there are.
    return WriteBoolean(results, ShapeAPI::AddCurve(Target(in), in.Index(1)));
}

int32_t RemoveCurve(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    ShapeAPI::RemoveCurve(Target(in), in.Index(1));
    return 0;
}

int32_t GetCurveCount(int32_t count, const Value* arguments, Value* results)
{
    return WriteNumber(results,
                       static_cast<float>(ShapeAPI::GetCurveCount(Target(AINativeArguments(count, arguments)))));
}

int32_t AddCurvePoint(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // The point follows the curve index at arguments 2 to 4. No space is read, so a script can't
    // name one for curve points.
    ShapeAPI::AddCurvePoint(Target(in), in.Index(1), in.ReadVector3(2));
    return 0;
}

int32_t RemoveCurvePoint(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // The curve index comes before the point index, as in the other natives for a single point.
    // Both are plain numbers, so a swap would go unnoticed.
    ShapeAPI::RemoveCurvePoint(Target(in), in.Index(1), in.Index(2));
    return 0;
}

int32_t GetCurvePointCount(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    // The count belongs to the one curve given by argument 1 and is converted because WriteNumber
    // takes a float.
    return WriteNumber(results, static_cast<float>(ShapeAPI::GetCurvePointCount(Target(in), in.Index(1))));
}

int32_t GetCurvePoint(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // Three numbers are written whatever the indices are. There is no found flag here, so unlike
    // the joint getters this one never gives nils.
    out.Vector(ShapeAPI::GetCurvePoint(Target(in), in.Index(1), in.Index(2)));
    return out.Count();
}

int32_t SetCurvePoint(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // The point index takes argument 2, so the coordinates start at 3, one later than in
    // AddCurvePoint: (object, 0, 2, 5, 6, 7) sets point 2 of curve 0 to (5, 6, 7).
    ShapeAPI::SetCurvePoint(Target(in), in.Index(1), in.Index(2), in.ReadVector3(3));
    return 0;
}

// Start is true for the start of the curve and false for its end, fixed for each table entry. The
// same convention holds for the opacity and for GetCurveColor.
template <bool Start>
int32_t SetCurveColor(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // Three color numbers at 2 to 4. Opacity is not among them and is set by SetCurveOpacity.
    ShapeAPI::SetCurveColor(Target(in), in.Index(1), Start, in.Number(2), in.Number(3), in.Number(4));
    return 0;
}

template <bool Start>
int32_t SetCurveOpacity(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // One number after the curve index. The table has setters for the opacity at both ends but no
    // getter for it.
    ShapeAPI::SetCurveOpacity(Target(in), in.Index(1), Start, in.Number(2));
    return 0;
}

template <bool Start>
int32_t GetCurveColor(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // Goes through UnitColor and not through three Number calls, so the conversion to script
    // values is made there. No nil marks a missing curve.
    out.UnitColor(ShapeAPI::GetCurveColor(Target(in), in.Index(1), Start), false);
    return out.Count();
}

int32_t EvaluateCurve(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    Vector3 point;
    // Zeros give the script defined color values even if EvaluateCurve leaves the array alone.
    float rgba[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Argument 2 says where on the curve to evaluate. The call returns nothing that is used here,
    // so the script can't tell from a flag whether the curve was there.
    ShapeAPI::EvaluateCurve(Target(in), in.Index(1), in.Number(2), point, rgba);
    AINativeResults out(results);
    out.Vector(point);
    // The four channels follow the three coordinates, which makes seven results: x, y, z and then
    // the channels in array order.
    for (float channel : rgba)
        out.Number(channel);
    return out.Count();
}

int32_t GetCurveLength(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    // Takes the curve index alone and gives a single number, already a float and so not converted.
    return WriteNumber(results, ShapeAPI::GetCurveLength(Target(in), in.Index(1)));
}

// Maps each script slot to its native. The order need not follow that of the functions above,
// since every entry names its own slot. All natives have one signature, so take care with the
// template entries: X, Y and Z differ only in 0, 1 and 2, and start and end only in true and
// false.
const AINativeEntry kEntries[] = {
    {kSlot_shape_setMeshOpacity, &SetMeshOpacity},
    {kSlot_shape_getMeshOpacity, &GetMeshOpacity},
    {kSlot_shape_compareMeshSubsetMaterial, &CompareMeshSubsetMaterial},
    {kSlot_shape_enableMeshFrustumCulling, &EnableMeshFrustumCulling},
    {kSlot_shape_getMesh, &GetMesh},
    {kSlot_shape_getMeshName, &GetMeshName},
    {kSlot_shape_getMeshTriangleCount, &GetMeshTriangleCount},
    {kSlot_shape_getMeshVertexCount, &GetMeshVertexCount},
    {kSlot_shape_getSkeletonName, &GetSkeletonName},
    {kSlot_shape_getSkeletonJointCount, &GetSkeletonJointCount},
    {kSlot_shape_getSkeletonJointNameAt, &GetSkeletonJointNameAt},
    {kSlot_shape_createRuntimeMesh, &CreateRuntimeMesh},
    {kSlot_shape_overrideSkeletonJointTranslation, &OverrideSkeletonJointTranslation},
    {kSlot_shape_overrideSkeletonJointRotation, &OverrideSkeletonJointRotation},
    {kSlot_shape_setSkeletonJointCustomScale, &SetSkeletonJointCustomScale},
    {kSlot_shape_getSkeletonJointTranslation, &GetSkeletonJointTranslation},
    {kSlot_shape_getSkeletonJointRotation, &GetSkeletonJointRotation},
    {kSlot_shape_getSkeletonJointXAxis, &GetSkeletonJointAxis<0>},
    {kSlot_shape_getSkeletonJointYAxis, &GetSkeletonJointAxis<1>},
    {kSlot_shape_getSkeletonJointZAxis, &GetSkeletonJointAxis<2>},
    {kSlot_shape_getSkeletonJointParentJointName, &GetSkeletonJointParentJointName},
    {kSlot_shape_addSkeletonCloneModifier, &AddSkeletonCloneModifier},
    {kSlot_shape_addCurve, &AddCurve},
    {kSlot_shape_removeCurve, &RemoveCurve},
    {kSlot_shape_getCurveCount, &GetCurveCount},
    {kSlot_shape_addCurvePoint, &AddCurvePoint},
    {kSlot_shape_removeCurvePoint, &RemoveCurvePoint},
    {kSlot_shape_getCurvePointCount, &GetCurvePointCount},
    {kSlot_shape_getCurvePoint, &GetCurvePoint},
    {kSlot_shape_setCurvePoint, &SetCurvePoint},
    {kSlot_shape_setCurveStartColor, &SetCurveColor<true>},
    {kSlot_shape_setCurveEndColor, &SetCurveColor<false>},
    {kSlot_shape_setCurveStartOpacity, &SetCurveOpacity<true>},
    {kSlot_shape_setCurveEndOpacity, &SetCurveOpacity<false>},
    {kSlot_shape_getCurveStartColor, &GetCurveColor<true>},
    {kSlot_shape_getCurveEndColor, &GetCurveColor<false>},
    {kSlot_shape_evaluateCurve, &EvaluateCurve},
    {kSlot_shape_getCurveLength, &GetCurveLength},
    {kSlot_shape_setMeshOption, &SetMeshOption},
    {kSlot_shape_getMeshOption, &GetMeshOption},
    {kSlot_shape_setSkeletonJointInheritsParentUniformScale, &SetSkeletonJointInheritsParentUniformScale},
    {kSlot_shape_setMeshLightMaskBit, &SetMeshLightMaskBit},
    {kSlot_shape_getMeshLightMaskBit, &GetMeshLightMaskBit},
    {kSlot_shape_setMeshProjectorMaskBit, &SetMeshProjectorMaskBit},
    {kSlot_shape_getMeshProjectorMaskBit, &GetMeshProjectorMaskBit},
    {kSlot_shape_overrideSkeletonJointRotationQuaternion, &OverrideSkeletonJointRotationQuaternion},
    {kSlot_shape_setMesh, &SetMesh},
};

} // namespace ShapeNatives

// Gives the host this package's table. A native that is written but not listed in kEntries is not
// reachable through this list.
AINativeEntryList GetNativesShape() { return MakeNativeEntryList(ShapeNatives::kEntries); }

} // namespace EngineCore
} // namespace Orrery
