// The natives of the script package "object" for placement, identity,
// hierarchy, switches, bounds and counted references: thin readers around
// the same engine routines as the Lua bindings (ObjectAPI).
#include "AINativeConventions.h"

#include "AINativeValues.h"

#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Object.h"
#include "EngineCore/HighLevel/Object/Object.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {

// Named, not anonymous: unity builds put packages into one file.
namespace ObjectNatives {

// Lets AI scripts read and change engine objects through natives that share one signature: an
// argument count, an array of arguments and an array for results, with the number of results
// written as the return value. A native wraps its arguments in AINativeArguments, reads them by
// fixed position, calls an ObjectAPI routine or an Object method, and writes the answer through
// AINativeResults or a Write helper. Positions count single values, so a vector at 1 fills 1 to 3
// and the next argument sits at 4. The natives keep no state of their own between calls. The table
// at the end ties them to their script slots, and GetNativesObject hands that table out.
typedef LumoX::AIVariable Value;

// The count returned comes from the writer rather than from a constant, so it stays in step with
// what was put into results. Callers return it unchanged as their own result count.
int32_t WriteVector(Value* results, const Vector3& v)
{
    AINativeResults out(results);
    out.Vector(v);
    return out.Count();
}

int32_t WriteBoolean(Value* results, bool value)
{
    AINativeResults out(results);
    out.Boolean(value);
    return out.Count();
}

// A handle result made even for no thing: the handle then resolves to nothing.
int32_t WriteAnyHandle(Value* results, uint32_t kind, void* thing)
{
    // Writes straight into the first result slot instead of going through AINativeResults, which
    // is why the count below is a fixed 1.
    AINativeValues::WriteHandle(results[0], kind, thing, false);
    return 1;
}

// ---------------------------------------------------------------------------
// Identity and hierarchy

int32_t GetHashCode(int32_t count, const Value* arguments, Value* results)
{
    // This size has to agree with what FormatHashCode writes, terminator included; change the two
    // together.
    char text[9];
    ObjectAPI::FormatHashCode(AINativeArguments(count, arguments).ReadObject(0), text);
    AINativeResults out(results);
    out.Text(text);
    return out.Count();
}

int32_t IsEqualTo(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    // Compares the resolved pointers, not the handle values. Two arguments that both resolve to no
    // object therefore compare as equal.
    return WriteBoolean(results, in.ReadObject(0) == in.ReadObject(1));
}

int32_t IsKindOf(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    return WriteBoolean(results, ObjectAPI::IsKindOf(in.ReadObject(0), in.Index(1)));
}

int32_t HasController(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    return WriteBoolean(results, ObjectAPI::HasController(in.ReadObject(0), in.Index(1)));
}

int32_t GetScene(int32_t count, const Value* arguments, Value* results)
{
    const Object* object = AINativeArguments(count, arguments).ReadObject(0);
    // No object gives nil, while an object whose scene is null still gives a handle through
    // WriteAnyHandle. A script can thus get a non-nil result here that resolves to nothing.
    if (!object)
    {
        AINativeResults out(results);
        out.Nil();
        return out.Count();
    }
    return WriteAnyHandle(results, AIScriptHost::kHandleScene, object->GetScene());
}

int32_t GetParent(int32_t count, const Value* arguments, Value* results)
{
    const Object* object = AINativeArguments(count, arguments).ReadObject(0);
    AINativeResults out(results);
    // The null test guards the call to GetParent; a missing object and an object without a parent
    // both reach the writer as the same null pointer.
    out.Handle(AIScriptHost::kHandleObject, object ? object->GetParent() : nullptr);
    return out.Count();
}

int32_t SetParent(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // A second argument that resolves to no object is passed on as a null parent, not refused
    // here. The switch at position 2 goes to ObjectAPI unread.
    ObjectAPI::SetParent(in.ReadObject(0), in.ReadObject(1), in.Boolean(2));
    return 0;
}

int32_t GetModelName(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    out.Text(ObjectAPI::GetModelName(AINativeArguments(count, arguments).ReadObject(0)));
    return out.Count();
}

int32_t GetChildCount(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    out.Unsigned(ObjectAPI::GetChildCount(AINativeArguments(count, arguments).ReadObject(0)));
    return out.Count();
}

int32_t GetChildAt(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // The index goes to ObjectAPI::GetChildAt without a range check in this function, and whatever
    // pointer comes back is what the handle writer gets.
    out.Handle(AIScriptHost::kHandleObject, ObjectAPI::GetChildAt(in.ReadObject(0), in.Index(1)));
    return out.Count();
}

int32_t SetTransformOption(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    return WriteBoolean(results, ObjectAPI::SetTransformOption(in.ReadObject(0), in.Index(1), in.Boolean(2)));
}

int32_t GetTransformOption(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    return WriteBoolean(results, ObjectAPI::GetTransformOption(in.ReadObject(0), in.Index(1)));
}

int32_t BindTransformToParentSkeletonJoint(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    // strlen below cannot take null, so this depends on Text giving a string in every case. A
    // reader that can return null, as TextOrNull can, would need a test first.
    const char* name = in.Text(1);
    return WriteBoolean(results, ObjectAPI::BindToParentSkeletonJoint(in.ReadObject(0), name,
                                                                      static_cast<uint32_t>(std::strlen(name))));
}

int32_t UnbindTransformFromParentSkeletonJoint(int32_t count, const Value* arguments, Value*)
{
    ObjectAPI::UnbindFromParentSkeletonJoint(AINativeArguments(count, arguments).ReadObject(0));
    return 0;
}

// ---------------------------------------------------------------------------
// Switches

template <uint32_t Flag, bool Inverted>
int32_t SetFlag(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // Comparing with Inverted flips the script's switch when the stored bit is a prohibition. For
    // setCanBeReflected with true, Inverted is true, so true != true gives false and
    // kFlagCannotBeReflected is cleared; passing false sets it. For setVisible, Inverted is false
    // and the value passes through as it is.
    ObjectAPI::SetFlag(in.ReadObject(0), Flag, in.Boolean(1) != Inverted);
    return 0;
}

int32_t GetReceivesCustomAIEventsWhenInactive(int32_t count, const Value* arguments, Value* results)
{
    // Reads the same bit that the matching setter writes without inversion, so the answer needs no
    // negation.
    return WriteBoolean(results, ObjectAPI::HasFlag(AINativeArguments(count, arguments).ReadObject(0),
                                                    Object::kFlagReceivesEventsWhenInactive));
}

// Serves canBeReflected and canBeRefracted. The bits are prohibitions, so finding none is already
// the true answer and the result is not negated again.
template <uint32_t Flag>
int32_t NoAncestorHas(int32_t count, const Value* arguments, Value* results)
{
    return WriteBoolean(results, ObjectAPI::NoAncestorHas(AINativeArguments(count, arguments).ReadObject(0), Flag));
}

int32_t CanBeOccluded(int32_t count, const Value* arguments, Value* results)
{
    const Object* object = AINativeArguments(count, arguments).ReadObject(0);
    // The object test has to come first: HasFlag is negated here, so a false answer for a missing
    // object would otherwise reach the script as true.
    return WriteBoolean(results, object && !ObjectAPI::HasFlag(object, Object::kFlagCannotBeOccluded));
}

int32_t IsVisible(int32_t count, const Value* arguments, Value* results)
{
    // The answer comes from ObjectAPI::IsVisible, not from a direct HasFlag on the kFlagVisible
    // bit that setVisible writes. Don't replace one with the other.
    return WriteBoolean(results, ObjectAPI::IsVisible(AINativeArguments(count, arguments).ReadObject(0)));
}

int32_t IsActive(int32_t count, const Value* arguments, Value* results)
{
    return WriteBoolean(results, ObjectAPI::IsActive(AINativeArguments(count, arguments).ReadObject(0)));
}

// Only stores the two distances. The clipping switch is a separate bit, set through
// enableDistanceClipping, and this call does not touch it.
int32_t SetDistanceClippingThresholds(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    if (Object* object = in.ReadObject(0))
        object->SetClippingDistances(in.Number(1), in.Number(2));
    return 0;
}

int32_t SetDistanceClippingFadeTime(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    if (Object* object = in.ReadObject(0))
        object->SetFadeTime(in.Number(1));
    return 0;
}

// Works like the clipping thresholds: the distances are stored here, and enableDistanceActivation
// sets the bit that goes with them.
int32_t SetDistanceActivationThresholds(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    if (Object* object = in.ReadObject(0))
        object->SetActivationDistances(in.Number(1), in.Number(2));
    return 0;
}

int32_t ForceInactive(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // Both switches are handed over in one call, so a script cannot change one and leave the other
    // as it was.
    if (Object* object = in.ReadObject(0))
        object->SetForcedInactive(in.Boolean(1), in.Boolean(2));
    return 0;
}

// ---------------------------------------------------------------------------
// Translation, scale and axes

int32_t GetTranslation(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    // A vector is written even when there is no object, because the null pointer is passed on and
    // GetTranslation returns its result by value. Scripts get no nil from this native.
    return WriteVector(results, ObjectAPI::GetTranslation(in.ReadObject(0), in.ReadSpace(1)));
}

int32_t GetScale(int32_t count, const Value* arguments, Value* results)
{
    return WriteVector(results, ObjectAPI::GetScale(AINativeArguments(count, arguments).ReadObject(0)));
}

// Axis is 0, 1 or 2 for X, Y and Z, fixed at compile time by the table rows. getDirection is the Z
// axis with Negate on, so an object whose Z axis is (0, 0, 1) has the direction (0, 0, -1).
template <uint32_t Axis, bool Negate>
int32_t GetAxis(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    return WriteVector(results, ObjectAPI::GetAxis(in.ReadObject(0), Axis, in.ReadSpace(1), Negate));
}

int32_t ResetTranslation(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // With no vector among the arguments, the space moves up to position 1; in SetTranslation it
    // is at 4.
    ObjectAPI::SetTranslation(in.ReadObject(0), Vector3(0.0f, 0.0f, 0.0f), in.ReadSpace(1));
    return 0;
}

int32_t MatchTranslation(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // Two objects fill positions 0 and 1, which puts the space at 2.
    ObjectAPI::MatchTranslation(in.ReadObject(0), in.ReadObject(1), in.ReadSpace(2));
    return 0;
}

int32_t SetTranslation(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // The vector takes positions 1, 2 and 3, so the space follows at 4. Translate and TranslateTo
    // use the same layout.
    ObjectAPI::SetTranslation(in.ReadObject(0), in.ReadVector3(1), in.ReadSpace(4));
    return 0;
}

int32_t Translate(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    ObjectAPI::Translate(in.ReadObject(0), in.ReadVector3(1), in.ReadSpace(4));
    return 0;
}

int32_t TranslateTo(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // The extra number comes after the space, at position 5, and is passed on without clamping
    // here.
    ObjectAPI::TranslateTo(in.ReadObject(0), in.ReadVector3(1), in.ReadSpace(4), in.Number(5));
    return 0;
}

int32_t SetUniformScale(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    const float scale = in.Number(1);
    // One number fills all three axes: 2 becomes (2, 2, 2).
    ObjectAPI::SetScale(in.ReadObject(0), Vector3(scale, scale, scale));
    return 0;
}

int32_t SetScale(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    ObjectAPI::SetScale(in.ReadObject(0), in.ReadVector3(1));
    return 0;
}

// One body serves transformVector with Point false and transformPoint with Point true. Positions 4
// and 5 are read as plain indexes, not through ReadSpace, and it is left to ObjectAPI::Carry to
// interpret them.
template <bool Point>
int32_t Carry(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    return WriteVector(results,
                       ObjectAPI::Carry(in.ReadObject(0), in.ReadVector3(1), in.Index(4), in.Index(5), Point));
}

// ---------------------------------------------------------------------------
// Rotation

enum RotationForm
{
    // Three angles in degrees, at positions 1 to 3.
    kFormEuler,
    // Also three angles in degrees at positions 1 to 3, but converted by a different routine, so
    // the two forms are not interchangeable.
    kFormYawPitchRoll,
    // An axis at positions 1 to 3 and its angle in degrees at 4.
    kFormAxisAngle,
    // Four plain numbers at positions 1 to 4.
    kFormQuaternion
};

// The stored rotation from position 1 on; *next gets the position after it.
Quaternion ReadRotation(const AINativeArguments& in, RotationForm form, int32_t* next)
{
    // The forms differ in length, so each branch also reports where the remaining arguments start.
    // Three angles end at position 3 and give 4; an axis with its angle, or a quaternion, ends at
    // position 4 and gives 5. A new form must set *next as well, or ApplyRotation will read the
    // space from the wrong place.
    switch (form)
    {
    case kFormEuler: *next = 4; return AIScriptAPIBinding::FromEulerDegrees(in.ReadVector3(1));
    case kFormYawPitchRoll: *next = 4; return ObjectAPI::FromYawPitchRollDegrees(in.ReadVector3(1));
    case kFormAxisAngle: *next = 5; return ObjectAPI::FromAxisAngleDegrees(in.ReadVector3(1), in.Number(4));
    case kFormQuaternion:
    // Shares the quaternion branch so that every path sets *next and returns a value.
    default:
        *next = 5;
        return ObjectAPI::FromScriptQuaternion(in.Number(1), in.Number(2), in.Number(3), in.Number(4));
    }
}

// The table instantiates this for all twelve pairs of four forms and three actions, so the
// argument layout of set, rotate and rotateTo is decided in this one place.
template <RotationForm Form, ObjectAPI::RotationAction Action>
int32_t ApplyRotation(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    Object* object = in.ReadObject(0);
    if (!object)
        return 0;
    // Filled in by ReadRotation. The rotation must be read in its own statement before the call
    // below, since C++ does not promise left-to-right evaluation of call arguments and the space
    // position would not be known yet.
    int32_t space = 0;
    const Quaternion q = ReadRotation(in, Form, &space);
    // The factor is read only for blending, from the position right after the space. rotateTo has
    // its space at 4 and factor at 5; rotateToQuaternion has them at 5 and 6. The set and rotate
    // forms take no such argument and pass 0.
    ObjectAPI::ApplyRotation(object, q, in.ReadSpace(space), Action,
                             Action == ObjectAPI::kRotationBlend ? in.Number(space + 1) : 0.0f);
    return 0;
}

int32_t GetRotation(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    return WriteVector(results, ObjectAPI::GetRotationDegrees(in.ReadObject(0), in.ReadSpace(1)));
}

int32_t GetRotationQuaternion(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    const Quaternion q = ObjectAPI::GetRotationQuaternion(in.ReadObject(0), in.ReadSpace(1));
    AINativeResults out(results);
    // The order x, y, z, w is what scripts see as four separate results, so it must not change.
    out.Number(q.x);
    out.Number(q.y);
    out.Number(q.z);
    out.Number(q.w);
    return out.Count();
}

int32_t ResetRotation(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // Counts on a default-constructed Quaternion standing for no rotation. The action is a set, so
    // the present rotation is replaced, not added to.
    ObjectAPI::ApplyRotation(in.ReadObject(0), Quaternion(), in.ReadSpace(1), ObjectAPI::kRotationSet);
    return 0;
}

int32_t MatchRotation(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    ObjectAPI::MatchRotation(in.ReadObject(0), in.ReadObject(1), in.ReadSpace(2));
    return 0;
}

int32_t RotateAround(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // Two vectors come in a row: the point at positions 1 to 3, then the Euler angles in degrees
    // at 4 to 6. That leaves 7 for the last argument, which is read as a plain index and not
    // through ReadSpace.
    if (Object* object = in.ReadObject(0))
        ObjectAPI::RotateAround(object, in.ReadVector3(1), AIScriptAPIBinding::FromEulerDegrees(in.ReadVector3(4)),
                                in.Index(7));
    return 0;
}

// Uses a fixed up vector of (0, 1, 0); LookAtWithUp takes it from the script. Scripts give the
// space at 4 before the number at 5, while ObjectAPI::LookAt takes them the other way round, so
// the positions in the call look swapped on purpose.
int32_t LookAt(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    if (Object* object = in.ReadObject(0))
        ObjectAPI::LookAt(object, in.ReadVector3(1), Vector3(0.0f, 1.0f, 0.0f), in.Number(5), in.ReadSpace(4));
    return 0;
}

// The up vector at positions 4 to 6 pushes the later arguments back by three compared with LookAt:
// the space goes from 4 to 7 and the number from 5 to 8.
int32_t LookAtWithUp(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    if (Object* object = in.ReadObject(0))
        ObjectAPI::LookAt(object, in.ReadVector3(1), in.ReadVector3(4), in.Number(8), in.ReadSpace(7));
    return 0;
}

// ---------------------------------------------------------------------------
// Bounds, distance and references

int32_t GetDistanceToObject(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    float distance = 0.0f;
    // When GetDistance reports failure the script gets nil, which keeps "no distance" apart from a
    // real distance of 0.
    if (ObjectAPI::GetDistance(in.ReadObject(0), in.ReadObject(1), distance))
        out.Number(distance);
    else
        out.Nil();
    return out.Count();
}

int32_t GetBoundingSphereRadius(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    out.Number(ObjectAPI::GetBoundingSphereRadius(AINativeArguments(count, arguments).ReadObject(0)));
    return out.Count();
}

// The getter is a template argument, so one body covers the sphere centre and both box corners.
// Any getter used here must have exactly the signature Vector3 (Object*).
template <Vector3 (*Get)(Object*)>
int32_t GetBoundingVector(int32_t count, const Value* arguments, Value* results)
{
    return WriteVector(results, Get(AINativeArguments(count, arguments).ReadObject(0)));
}

// A reference crosses as a handle-typed value holding the registry number.
uint32_t ReadReference(const Value& argument)
{
    // A value of any other type becomes 0, the number used here for no reference. The type has to
    // be tested before the handle field is read, because that field has meaning only for
    // handle-typed values.
    return argument.type == Value::kTypeHandle ? static_cast<uint32_t>(argument.handle) : 0;
}

int32_t AcquireReference(int32_t count, const Value* arguments, Value* results)
{
    Object* object = AINativeArguments(count, arguments).ReadObject(0);
    // With no object there are no results at all, not even a nil, and nothing is acquired.
    if (!object)
        return 0;
    // Writes the bare registry number, without the object kind that AINativeValues::WriteHandle is
    // given. The value is therefore not an object handle: a script must pass it to
    // getHandleFromReference to reach the object, and hand the same value to releaseReference when
    // done.
    results[0].WriteHandle(ObjectAPI::AcquireReference(object));
    return 1;
}

int32_t GetHandleFromReference(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    // One result is written in either case; a reference that no longer resolves gives a handle to
    // nothing instead of nil.
    return WriteAnyHandle(results, AIScriptHost::kHandleObject, ObjectAPI::ResolveReference(ReadReference(in[0])));
}

int32_t ReleaseReference(int32_t count, const Value* arguments, Value*)
{
    // Takes the value that acquireReference returned, not an object handle. An argument that is
    // not handle-typed is passed on as 0.
    ObjectAPI::ReleaseReference(ReadReference(AINativeArguments(count, arguments)[0]));
    return 0;
}

using ObjectAPI::kRotationBlend;
using ObjectAPI::kRotationRotate;
using ObjectAPI::kRotationSet;

// Ties each script slot to its native, so adding a native takes both a function and a row. For
// SetFlag rows the second template argument must be true where the bit says "cannot" (reflected,
// refracted, occluded) and false elsewhere; a wrong value compiles but reverses the switch for
// scripts. The rotation rows pair a form with an action, and that pair also fixes the argument
// positions the script must use.
const AINativeEntry kEntries[] = {
    {kSlot_object_getHashCode, &GetHashCode},
    {kSlot_object_isEqualTo, &IsEqualTo},
    {kSlot_object_isKindOf, &IsKindOf},
    {kSlot_object_hasController, &HasController},
    {kSlot_object_getScene, &GetScene},
    {kSlot_object_getParent, &GetParent},
    {kSlot_object_setParent, &SetParent},
    {kSlot_object_getModelName, &GetModelName},
    {kSlot_object_enableDistanceClipping, &SetFlag<Object::kFlagDistanceClipping, false>},
    {kSlot_object_setDistanceClippingThresholds, &SetDistanceClippingThresholds},
    {kSlot_object_setDistanceClippingFadeTime, &SetDistanceClippingFadeTime},
    {kSlot_object_setCanBeReflected, &SetFlag<Object::kFlagCannotBeReflected, true>},
    {kSlot_object_setCanBeRefracted, &SetFlag<Object::kFlagCannotBeRefracted, true>},
    {kSlot_object_canBeReflected, &NoAncestorHas<Object::kFlagCannotBeReflected>},
    {kSlot_object_canBeRefracted, &NoAncestorHas<Object::kFlagCannotBeRefracted>},
    {kSlot_object_setTransformOption, &SetTransformOption},
    {kSlot_object_getTransformOption, &GetTransformOption},
    {kSlot_object_getTranslation, &GetTranslation},
    {kSlot_object_getRotation, &GetRotation},
    {kSlot_object_getScale, &GetScale},
    {kSlot_object_getDirection, &GetAxis<2, true>},
    {kSlot_object_getXAxis, &GetAxis<0, false>},
    {kSlot_object_getYAxis, &GetAxis<1, false>},
    {kSlot_object_getZAxis, &GetAxis<2, false>},
    {kSlot_object_resetTranslation, &ResetTranslation},
    {kSlot_object_matchTranslation, &MatchTranslation},
    {kSlot_object_setTranslation, &SetTranslation},
    {kSlot_object_translate, &Translate},
    {kSlot_object_translateTo, &TranslateTo},
    {kSlot_object_resetRotation, &ResetRotation},
    {kSlot_object_matchRotation, &MatchRotation},
    {kSlot_object_setRotation, &ApplyRotation<kFormEuler, kRotationSet>},
    {kSlot_object_setRotationYPR, &ApplyRotation<kFormYawPitchRoll, kRotationSet>},
    {kSlot_object_setRotationAxisAngle, &ApplyRotation<kFormAxisAngle, kRotationSet>},
    {kSlot_object_rotate, &ApplyRotation<kFormEuler, kRotationRotate>},
    {kSlot_object_rotateYPR, &ApplyRotation<kFormYawPitchRoll, kRotationRotate>},
    {kSlot_object_rotateAxisAngle, &ApplyRotation<kFormAxisAngle, kRotationRotate>},
    {kSlot_object_rotateTo, &ApplyRotation<kFormEuler, kRotationBlend>},
    {kSlot_object_rotateToYPR, &ApplyRotation<kFormYawPitchRoll, kRotationBlend>},
    {kSlot_object_rotateToAxisAngle, &ApplyRotation<kFormAxisAngle, kRotationBlend>},
    {kSlot_object_rotateAround, &RotateAround},
    {kSlot_object_lookAt, &LookAt},
    {kSlot_object_lookAtWithUp, &LookAtWithUp},
    {kSlot_object_setUniformScale, &SetUniformScale},
    {kSlot_object_setScale, &SetScale},
    {kSlot_object_isActive, &IsActive},
    {kSlot_object_setVisible, &SetFlag<Object::kFlagVisible, false>},
    {kSlot_object_isVisible, &IsVisible},
    {kSlot_object_getDistanceToObject, &GetDistanceToObject},
    {kSlot_object_getBoundingSphereRadius, &GetBoundingSphereRadius},
    {kSlot_object_getBoundingSphereCenter, &GetBoundingVector<&ObjectAPI::GetBoundingSphereCenter>},
    {kSlot_object_getBoundingBoxMin, &GetBoundingVector<&ObjectAPI::GetBoundingBoxMin>},
    {kSlot_object_getBoundingBoxMax, &GetBoundingVector<&ObjectAPI::GetBoundingBoxMax>},
    {kSlot_object_transformVector, &Carry<false>},
    {kSlot_object_transformPoint, &Carry<true>},
    {kSlot_object_getChildCount, &GetChildCount},
    {kSlot_object_getChildAt, &GetChildAt},
    {kSlot_object_enableDistanceActivation, &SetFlag<Object::kFlagDistanceActivation, false>},
    {kSlot_object_setDistanceActivationThresholds, &SetDistanceActivationThresholds},
    {kSlot_object_enableFrustumActivation, &SetFlag<Object::kFlagFrustumActivation, false>},
    {kSlot_object_bindTransformToParentSkeletonJoint, &BindTransformToParentSkeletonJoint},
    {kSlot_object_unbindTransformFromParentSkeletonJoint, &UnbindTransformFromParentSkeletonJoint},
    {kSlot_object_acquireReference, &AcquireReference},
    {kSlot_object_getHandleFromReference, &GetHandleFromReference},
    {kSlot_object_releaseReference, &ReleaseReference},
    {kSlot_object_forceInactive, &ForceInactive},
    {kSlot_object_setCanBeOccluded, &SetFlag<Object::kFlagCannotBeOccluded, true>},
    {kSlot_object_canBeOccluded, &CanBeOccluded},
    {kSlot_object_setRotationQuaternion, &ApplyRotation<kFormQuaternion, kRotationSet>},
    {kSlot_object_getRotationQuaternion, &GetRotationQuaternion},
    {kSlot_object_rotateQuaternion, &ApplyRotation<kFormQuaternion, kRotationRotate>},
    {kSlot_object_rotateToQuaternion, &ApplyRotation<kFormQuaternion, kRotationBlend>},
    {kSlot_object_setReceivesCustomAIEventsWhenInactive, &SetFlag<Object::kFlagReceivesEventsWhenInactive, false>},
    {kSlot_object_getReceivesCustomAIEventsWhenInactive, &GetReceivesCustomAIEventsWhenInactive},
    {kSlot_object_enableZoneActivation, &SetFlag<Object::kFlagZoneActivation, false>},
};

} // namespace ObjectNatives

// Lists only the slots in this table. The AI model, variable, bank and event natives of the same
// script package come from GetNativesObjectAI, and no slot appears in both lists.
AINativeEntryList GetNativesObject() { return MakeNativeEntryList(ObjectNatives::kEntries); }

} // namespace EngineCore
} // namespace Orrery
