// The controller's joints: records kept by id, their world joints created at
// the next stepped frame once both bodies exist, their limits pushed when
// changed, and the hinge-2 axle kept turning about the current axis 2.
// A world joint carries its controller as user data, so that the other body
// going can put the joint back to pending. A joint skipped because its other
// object has no body is said once, as the script's mistake, with the line
// that made it, and tried again at each stepped frame until that body comes.
#include "DYNController.h"
#include "DYNLibraryLog.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scripting/ScriptErrors.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <ode/ode.h>

#include <cmath>
#include <limits>
#include <string>

namespace Orrery {
namespace EngineCore {

namespace {
// Used as the default stop on each side; an infinite stop means no limit to ODE, so a new joint
// turns or slides freely until a setter stores a finite value.
constexpr float kJointInfinity = std::numeric_limits<float>::infinity();

// Holds a value inside [low, high]: with the range -pi to pi, 4.0 gives pi and NaN gives -pi. The
// first test is written negated because comparisons with NaN are false.
float JointClamp(float value, float low, float high)
{
    if (!(value >= low)) // NaN included
        return low;
    return value > high ? high : value;
}

// Writes three consecutive slots, so a vector's slot number is that of its x, and the two slots
// after it must belong to the same vector.
void JointStore(float* at, const Vector3& v)
{
    at[0] = v.x;
    at[1] = v.y;
    at[2] = v.z;
}

// The inverse of JointStore: the slot given is that of x.
Vector3 JointLoad(const float* at) { return Vector3(at[0], at[1], at[2]); }

// The low stop goes again after the high one, so that a pair moved past the
// old one in either direction holds. group is dParamGroup1, dParamGroup2, ...
void JointSetStops(void (*set)(dJointID, int, dReal), dJointID j, int group, float low, float high, float erp,
                   float cfm)
{
    set(j, group + dParamLoStop, low);
    set(j, group + dParamHiStop, high);
    set(j, group + dParamLoStop, low);
    set(j, group + dParamStopERP, erp);
    set(j, group + dParamStopCFM, cfm);
}

Vector3 JointGlobalPosition(const Object* object)
{
    Vector3 at;
    object->GetTransform().GetGlobalTranslation(at);
    return at;
}

// ODE normalises axes and stops on a zero one: such an axis keeps the
// library's default instead.
bool JointAxisUsable(const Vector3& axis) { return axis.LengthSquared() > 1e-10f; }

// A direction square to axis, and to other as well unless the two are
// parallel.
Vector3 JointSquareTo(const Vector3& axis, const Vector3& other)
{
    // The cross product's squared length is the product of both squared lengths times the squared
    // sine of the angle. Dividing by the lengths is avoided by scaling the threshold instead, so
    // the test depends on the angle alone: below a sine of about 0.001 the axes count as parallel.
    const Vector3 both = axis.Cross(other);
    if (both.LengthSquared() > 1e-6f * axis.LengthSquared() * other.LengthSquared())
        return both;
    // Takes world X or Y, whichever the axis leans on less, so that the product cannot vanish for
    // a non-zero axis. For (0, 1, 0) it takes X and gives (0, 0, -1); for (0, 0, 1) the tie goes
    // to Y, which is square to it too.
    const Vector3 world = std::fabs(axis.x) < std::fabs(axis.y) ? Vector3(1, 0, 0) : Vector3(0, 1, 0);
    return axis.Cross(world);
}

// A dVector3 holds four reals, the last being padding; the first three are narrowed to float.
Vector3 JointVector(const dVector3 v) { return Vector3(float(v[0]), float(v[1]), float(v[2])); }

// Lets JointEndAxes serve hinge-2 and universal joints alike, each passing its own pair of
// getters.
typedef void (*JointAxisGetter)(dJointID, dVector3);

// The axes a two-axis joint ends with: the given ones, or the library's
// where a given one is zero. False when they are parallel: the library
// aborts the process at the next step of such a joint.
bool JointEndAxes(dJointID joint, JointAxisGetter get1, JointAxisGetter get2, const Vector3& axis1,
                  const Vector3& axis2, Vector3& last1, Vector3& last2)
{
    dVector3 current1, current2;
    // The joint's present axes are read before anything is set, as they stand in for a given axis
    // too short to use. A NaN axis also fails JointAxisUsable and is replaced in this way.
    get1(joint, current1);
    get2(joint, current2);
    last1 = JointAxisUsable(axis1) ? axis1 : JointVector(current1);
    last2 = JointAxisUsable(axis2) ? axis2 : JointVector(current2);
    // The same relative test as in JointSquareTo: axes of length 1 and 100 are judged by their
    // angle, not by their size. The caller may set the axes only when this is true.
    return last1.Cross(last2).LengthSquared() > 1e-6f * last1.LengthSquared() * last2.LengthSquared();
}

// Said once per attempt; the record stays pending.
bool JointRefuseParallelAxes(dJointID joint, const char* kind)
{
    Log::WarningF(kLogCategoryDebug, "DYNController : a %s joint with parallel axes; not made%s", kind,
                  DYNLibraryLog::DescribeScope().c_str());
    // The joint goes at once, before its handle reaches the record, so the record's worldJoint
    // stays null and nothing points at a destroyed joint.
    dJointDestroy(joint);
    return false;
}

// Sets both axes in one call once they are known not to be parallel. On false the joint has not
// been changed, and the caller must get rid of it.
bool JointSetHinge2Axes(dJointID joint, const Vector3& axis1, const Vector3& axis2)
{
    Vector3 last1, last2;
    if (!JointEndAxes(joint, dJointGetHinge2Axis1, dJointGetHinge2Axis2, axis1, axis2, last1, last2))
        return false;
    // The library wants pointers to its own real type, so the float components are widened into
    // arrays first.
    const dReal both[2][3] = {{last1.x, last1.y, last1.z}, {last2.x, last2.y, last2.z}};
    dJointSetHinge2Axes(joint, both[0], both[1]);
    return true;
}

// The library sets a universal joint's axes one at a time and takes the
// joint's starting rotation from each and the joint's other axis: a new
// joint's axis 2 lies along the default axis 1 (world +Y), and its axis 1
// along the default axis 2. Axis 2 first goes square to the joint's axis 1
// and the new one, so that no step meets two parallel axes.
bool JointSetUniversalAxes(dJointID joint, const Vector3& axis1, const Vector3& axis2)
{
    Vector3 last1, last2;
    if (!JointEndAxes(joint, dJointGetUniversalAxis1, dJointGetUniversalAxis2, axis1, axis2, last1, last2))
        return false;
    // For example, with a new axis 1 of (1, 0, 0) and the joint's axis 1 still at (0, 1, 0), the
    // step is (0, 0, 1). Axis 2 goes there, axis 1 then moves to X, and last2, already checked
    // against last1, goes in at the end.
    dVector3 current1;
    dJointGetUniversalAxis1(joint, current1);
    const Vector3 step = JointSquareTo(last1, JointVector(current1));
    dJointSetUniversalAxis2(joint, step.x, step.y, step.z);
    dJointSetUniversalAxis1(joint, last1.x, last1.y, last1.z);
    dJointSetUniversalAxis2(joint, last2.x, last2.y, last2.z);
    return true;
}
} // namespace

// Gives the address of the stored record, not a copy, or null for an unknown id. CreateJoint uses
// it to refuse an id that is already taken.
const DYNController::Joint* DYNController::GetJoint(uint32_t id) const
{
    uint32_t index;
    return m_joints.SearchIndex(id, index) ? &m_joints.GetValueAt(index) : nullptr;
}

// Slot numbers have a meaning within one kind only, so a record of another kind is treated as not
// found. This keeps a hinge setter from writing into a slider's slots.
DYNController::Joint* DYNController::FindJoint(uint32_t id, uint8_t kind)
{
    uint32_t index;
    if (!m_joints.SearchIndex(id, index) || m_joints.GetValueAt(index).kind != kind)
        return nullptr;
    return &m_joints.GetValueAt(index);
}

// Computes the defaults in world space and stores them in the owner's local space.
// CreateWorldJoint turns them back with the owner's pose at that time, so an owner moved in
// between takes its anchor and axes along.
void DYNController::FillJointDefaults(Joint& joint, Object* other) const
{
    const Transform& transform = m_ownerObject->GetTransform();
    const Vector3 own = JointGlobalPosition(m_ownerObject);
    // Points take the owner's position and rotation into account; the direction lambda below
    // switches the first flag off, so that an axis is turned but not shifted.
    auto point = [&](Vector3 p) {
        transform.GlobalToLocal(p, true, true, false, false);
        return p;
    };
    auto direction = [&](Vector3 d) {
        transform.GlobalToLocal(d, false, true, false, false);
        return d;
    };
    // Halfway between both objects: with the owner at x = 0 and the other at x = 4, the anchor is
    // at x = 2. Without another object it is the owner's own position.
    const Vector3 middle = other ? (own + JointGlobalPosition(other)) * 0.5f : own;
    float* p = joint.parameters;
    switch (joint.kind)
    {
    case kJointBall:
        JointStore(p + kBallAnchor, point(own));
        break;
    case kJointHinge:
        JointStore(p + kHingeAnchor, point(own));
        JointStore(p + kHingeAxis, direction(Vector3(0, 1, 0)));
        // No stops at first; ERP and CFM are filled in all the same, ready for when a limit is
        // set.
        p[kHingeLimitMin] = -kJointInfinity;
        p[kHingeLimitMax] = kJointInfinity;
        p[kHingeLimitERP] = 0.5f;
        p[kHingeLimitCFM] = 0.01f;
        break;
    case kJointHinge2:
        JointStore(p + kHinge2Anchor, point(middle));
        JointStore(p + kHinge2Axis1, direction(Vector3(0, 1, 0)));
        JointStore(p + kHinge2Axis2, direction(Vector3(1, 0, 0)));
        p[kHinge2SuspensionERP] = 0.5f;
        p[kHinge2SuspensionCFM] = 0.0f;
        p[kHinge2LimitMin] = -kJointInfinity;
        p[kHinge2LimitMax] = kJointInfinity;
        p[kHinge2LimitERP] = 0.5f;
        p[kHinge2LimitCFM] = 0.01f;
        // A maximum force of zero leaves the library's motor off, so the axle rolls freely until
        // an acceleration is set.
        p[kHinge2MotorSpeed] = 0.0f;
        p[kHinge2MotorAcceleration] = 0.0f;
        break;
    case kJointSlider:
    {
        // Without another object this Y is stored as it is, and so is read as the owner's own Y
        // axis when the joint is made.
        Vector3 axis(0, 1, 0);
        if (other)
        {
            const Vector3 towards = JointGlobalPosition(other) - own;
            const float squared = towards.LengthSquared();
            // Normalises the direction towards the other object: (0, 3, 4) has a squared length of
            // 25 and becomes (0, 0.6, 0.8). Two objects in the same place give no direction, so a
            // zero axis is stored, which CreateWorldJoint later passes over in favour of the
            // library's default.
            axis = squared <= 1e-10f ? Vector3() : direction(towards * (1.0f / std::sqrt(squared)));
        }
        JointStore(p + kSliderAxis, axis);
        p[kSliderLimitMin] = -kJointInfinity;
        p[kSliderLimitMax] = kJointInfinity;
        p[kSliderLimitERP] = 0.5f;
        p[kSliderLimitCFM] = 0.01f;
        p[kSliderLimitBounce] = 0.0f;
        break;
    }
    case kJointUniversal:
        JointStore(p + kUniversalAnchor, point(middle));
        JointStore(p + kUniversalAxis1, direction(Vector3(0, 1, 0)));
        JointStore(p + kUniversalAxis2, direction(Vector3(1, 0, 0)));
        // Both axes use the same four slots in a row: minimum, maximum, ERP, CFM. The offsets
        // below depend on that order.
        for (uint8_t first : {kUniversalLimit1Min, kUniversalLimit2Min})
        {
            p[first] = -kJointInfinity;
            p[first + 1] = kJointInfinity;
            p[first + 2] = 0.5f;
            p[first + 3] = 0.01f;
        }
        break;
    default:
        break;
    }
}

// Only records the joint; CreateJointsInWorld makes it later. False means nothing was recorded:
// there is no body type or owner, the object was joined to itself, the id is in use, or the record
// could not be added.
bool DYNController::CreateJoint(uint32_t id, uint8_t kind, Object* other)
{
    // A body cannot be joined to itself.
    if (m_bodyType == kBodyTypeNone || !m_ownerObject || other == m_ownerObject || GetJoint(id))
        return false;
    // Zeroed as a whole, so worldJoint is null, which marks it as not yet made, toldWaiting is
    // unset, and slots without a default are 0.
    Joint joint = {};
    joint.kind = kind;
    // A fresh world joint has the library's own limits, so the record's must be pushed once even
    // if no setter is called.
    joint.needsUpdate = 1;
    joint.hasOther = other != nullptr;
    if (other)
    {
        // The other object is kept by scene id and object id rather than by pointer, so
        // ResolveJointOther can look it up anew and notice when it has gone.
        joint.otherSceneID = other->GetScene() ? other->GetScene()->GetID() : 0;
        joint.otherObjectID = other->GetID();
    }
    FillJointDefaults(joint, other);
    if (!m_joints.Add(id, joint))
        return false;
    m_changes |= kChangeCreateJoints;
    return true;
}

bool DYNController::CreateBallJoint(uint32_t id, Object* other) { return CreateJoint(id, kJointBall, other); }
bool DYNController::CreateHingeJoint(uint32_t id, Object* other) { return CreateJoint(id, kJointHinge, other); }
bool DYNController::CreateHinge2Joint(uint32_t id, Object* other) { return CreateJoint(id, kJointHinge2, other); }
bool DYNController::CreateSliderJoint(uint32_t id, Object* other) { return CreateJoint(id, kJointSlider, other); }
bool DYNController::CreateUniversalJoint(uint32_t id, Object* other)
{
    return CreateJoint(id, kJointUniversal, other);
}

// A null name or origin leaves the one already kept. Both serve messages: the name also marks the
// log scope while the joint is made or pushed, and the origin opens the text in TellJointWaits.
void DYNController::NameJoint(uint32_t id, const char* name, const char* origin)
{
    uint32_t index;
    if (!m_joints.SearchIndex(id, index))
        return;
    Joint& joint = m_joints.GetValueAt(index);
    if (name)
        joint.name = String(name);
    if (origin)
        joint.origin = String(origin);
}

// An unknown id or another kind is ignored. Anchors and axes are read when CreateWorldJoint runs;
// PushJointParameters sends limits, suspension and motor values, not these.
void DYNController::SetJointVector(uint32_t id, uint8_t kind, uint8_t at, const Vector3& value)
{
    if (Joint* joint = FindJoint(id, kind))
    {
        JointStore(joint->parameters + at, value);
        joint->needsUpdate = 1;
    }
}

// The value is stored as given, so any clamping has to happen before the call; the setter macros
// below do it in their expression.
void DYNController::SetJointValue(uint32_t id, uint8_t kind, uint8_t at, float value)
{
    if (Joint* joint = FindJoint(id, kind))
    {
        joint->parameters[at] = value;
        joint->needsUpdate = 1;
    }
}

// The setters: one line each, by kind and slot.
#define LUMO_JOINT_VECTOR(Name, kind, slot)                                                                       \
    void DYNController::Name(uint32_t id, const Vector3& value) { SetJointVector(id, kind, slot, value); }
// The expression is pasted into the setter's body, so it can use the parameter called value.
#define LUMO_JOINT_VALUE(Name, kind, slot, expression)                                                            \
    void DYNController::Name(uint32_t id, float value) { SetJointValue(id, kind, slot, expression); }
// Angles are held to -pi and pi. An infinite angle is clamped as well, so a limit set through one
// of these is finite from then on.
#define LUMO_JOINT_ANGLE(Name, kind, slot) LUMO_JOINT_VALUE(Name, kind, slot, JointClamp(value, -kJointPi, kJointPi))
// ERP, CFM and bounce are held to 0 to 1, with NaN becoming 0.
#define LUMO_JOINT_UNIT(Name, kind, slot) LUMO_JOINT_VALUE(Name, kind, slot, JointClamp(value, 0.0f, 1.0f))

// Each slot must belong to the kind named beside it, as FindJoint checks the kind but nothing
// checks the slot. Slider limits are lengths and are not clamped, a motor speed may have either
// sign, and a motor acceleration that is negative or NaN becomes 0.
LUMO_JOINT_VECTOR(SetBallJointAnchor, kJointBall, kBallAnchor)
LUMO_JOINT_VECTOR(SetHingeJointAnchor, kJointHinge, kHingeAnchor)
LUMO_JOINT_VECTOR(SetHingeJointAxis, kJointHinge, kHingeAxis)
LUMO_JOINT_ANGLE(SetHingeJointAxisAngleLimitMin, kJointHinge, kHingeLimitMin)
LUMO_JOINT_ANGLE(SetHingeJointAxisAngleLimitMax, kJointHinge, kHingeLimitMax)
LUMO_JOINT_UNIT(SetHingeJointAxisAngleLimitERP, kJointHinge, kHingeLimitERP)
LUMO_JOINT_UNIT(SetHingeJointAxisAngleLimitCFM, kJointHinge, kHingeLimitCFM)
LUMO_JOINT_VECTOR(SetHinge2JointAnchor, kJointHinge2, kHinge2Anchor)
LUMO_JOINT_VECTOR(SetHinge2JointAxis1, kJointHinge2, kHinge2Axis1)
LUMO_JOINT_VECTOR(SetHinge2JointAxis2, kJointHinge2, kHinge2Axis2)
LUMO_JOINT_ANGLE(SetHinge2JointAxis1AngleLimitMin, kJointHinge2, kHinge2LimitMin)
LUMO_JOINT_ANGLE(SetHinge2JointAxis1AngleLimitMax, kJointHinge2, kHinge2LimitMax)
LUMO_JOINT_UNIT(SetHinge2JointAxis1AngleLimitERP, kJointHinge2, kHinge2LimitERP)
LUMO_JOINT_UNIT(SetHinge2JointAxis1AngleLimitCFM, kJointHinge2, kHinge2LimitCFM)
LUMO_JOINT_VALUE(SetHinge2JointAxis2MotorSpeedLimit, kJointHinge2, kHinge2MotorSpeed, value)
LUMO_JOINT_VALUE(SetHinge2JointAxis2MotorAcceleration, kJointHinge2, kHinge2MotorAcceleration,
                 value > 0.0f ? value : 0.0f)
LUMO_JOINT_UNIT(SetHinge2JointAxis1SuspensionERP, kJointHinge2, kHinge2SuspensionERP)
LUMO_JOINT_UNIT(SetHinge2JointAxis1SuspensionCFM, kJointHinge2, kHinge2SuspensionCFM)
LUMO_JOINT_VECTOR(SetSliderJointAxis, kJointSlider, kSliderAxis)
LUMO_JOINT_VALUE(SetSliderJointAxisExtensionLimitMin, kJointSlider, kSliderLimitMin, value)
LUMO_JOINT_VALUE(SetSliderJointAxisExtensionLimitMax, kJointSlider, kSliderLimitMax, value)
LUMO_JOINT_UNIT(SetSliderJointAxisExtensionLimitERP, kJointSlider, kSliderLimitERP)
LUMO_JOINT_UNIT(SetSliderJointAxisExtensionLimitCFM, kJointSlider, kSliderLimitCFM)
LUMO_JOINT_UNIT(SetSliderJointAxisExtensionLimitBounce, kJointSlider, kSliderLimitBounce)
LUMO_JOINT_VECTOR(SetUniversalJointAnchor, kJointUniversal, kUniversalAnchor)
LUMO_JOINT_VECTOR(SetUniversalJointAxis1, kJointUniversal, kUniversalAxis1)
LUMO_JOINT_VECTOR(SetUniversalJointAxis2, kJointUniversal, kUniversalAxis2)
LUMO_JOINT_ANGLE(SetUniversalJointAxis1AngleLimitMin, kJointUniversal, kUniversalLimit1Min)
LUMO_JOINT_ANGLE(SetUniversalJointAxis1AngleLimitMax, kJointUniversal, kUniversalLimit1Max)
LUMO_JOINT_UNIT(SetUniversalJointAxis1AngleLimitERP, kJointUniversal, kUniversalLimit1ERP)
LUMO_JOINT_UNIT(SetUniversalJointAxis1AngleLimitCFM, kJointUniversal, kUniversalLimit1CFM)
LUMO_JOINT_ANGLE(SetUniversalJointAxis2AngleLimitMin, kJointUniversal, kUniversalLimit2Min)
LUMO_JOINT_ANGLE(SetUniversalJointAxis2AngleLimitMax, kJointUniversal, kUniversalLimit2Max)
LUMO_JOINT_UNIT(SetUniversalJointAxis2AngleLimitERP, kJointUniversal, kUniversalLimit2ERP)
LUMO_JOINT_UNIT(SetUniversalJointAxis2AngleLimitCFM, kJointUniversal, kUniversalLimit2CFM)

#undef LUMO_JOINT_VECTOR
#undef LUMO_JOINT_VALUE
#undef LUMO_JOINT_ANGLE
#undef LUMO_JOINT_UNIT

void DYNController::DestroyJoint(uint32_t id)
{
    uint32_t index;
    if (!m_joints.SearchIndex(id, index))
        return;
    // The world joint goes before the record, which holds its handle; a record still pending has
    // none.
    if (dJointID joint = m_joints.GetValueAt(index).worldJoint)
        dJointDestroy(joint);
    m_joints.RemoveAt(index);
}

void DYNController::DestroyAllJoints()
{
    // Takes the first key over and over, since each call removes that record and the rest move up;
    // counting an index upwards would skip some.
    while (m_joints.GetCount() != 0)
        DestroyJoint(m_joints.GetKeyAt(0));
}

// Takes the joints out of the world but keeps their records, names and parameters, so that
// CreateJointsInWorld can make them again.
void DYNController::DetachJoints()
{
    for (uint32_t i = 0; i < m_joints.GetCount(); ++i)
    {
        Joint& joint = m_joints.GetValueAt(i);
        if (!joint.worldJoint)
            continue;
        dJointDestroy(joint.worldJoint);
        joint.worldJoint = nullptr;
        // The joint made next starts with the library's limits, so the recorded ones have to be
        // pushed again.
        joint.needsUpdate = 1;
        m_changes |= kChangeCreateJoints;
    }
}

// World side -------------------------------------------------------------------

bool DYNController::ResolveJointOther(const Joint& joint, DYNController*& other) const
{
    // Two results must be told apart: true with a null other means the joint holds against the
    // world, while false means the other body cannot be had now.
    other = nullptr;
    if (!joint.hasOther)
        return true;
    // Bodies meet only in their own scene's world.
    Scene* scene = m_ownerObject ? m_ownerObject->GetScene() : nullptr;
    if (!scene || scene->GetID() != joint.otherSceneID)
        return false;
    Object* object = scene->FindObject(joint.otherObjectID);
    other = object ? object->GetDYNController() : nullptr;
    // The other must have a controller with a body and must not be this controller, as a body
    // cannot be joined to itself.
    return other && other != this && other->m_body;
}

// Singles out the one case of waiting that is reported: the other object is in the owner's scene
// but has no body. It gives null when the joint has no other, the scene differs, the object is not
// found, or its body exists.
const Object* DYNController::FindJointOtherWithoutBody(const Joint& joint) const
{
    Scene* scene = m_ownerObject && joint.hasOther ? m_ownerObject->GetScene() : nullptr;
    const Object* other = scene && scene->GetID() == joint.otherSceneID ? scene->FindObject(joint.otherObjectID) : nullptr;
    const DYNController* controller = other ? other->GetDYNController() : nullptr;
    return other && !(controller && controller->m_body) ? other : nullptr;
}

void DYNController::TellJointWaits(Joint& joint) const
{
    if (joint.toldWaiting)
        return;
    // An object that left the scene or went is no mistake of the script.
    const Object* other = FindJointOtherWithoutBody(joint);
    if (!other)
        return;
    // Set only once there is something to say, so a joint skipped earlier for a missing object can
    // still be reported later.
    joint.toldWaiting = true;
    // Indexed by the joint's kind, so the order must follow the kJoint values, with an empty entry
    // for 0. Kind Ball gives "dynamics.createBallJoint" below.
    static const char* const kKindNames[] = {"", "Ball", "Hinge", "Hinge2", "Slider", "Universal"};
    const char* kind = joint.kind <= kJointUniversal ? kKindNames[joint.kind] : "";
    const std::string call = std::string("dynamics.create") + kind + "Joint";
    const std::string own = DYNLibraryLog::NameObject(m_ownerObject), theOther = DYNLibraryLog::NameObject(other);
    const std::string name = joint.name.IsEmpty() ? "" : joint.name.GetBuffer();
    std::string text = joint.origin.IsEmpty() ? "" : std::string(joint.origin.GetBuffer()) + ": ";
    text += call + ": joint '" + name + "' of " + own + " is not made, as " + theOther +
            " has no dynamics body; it waits, and is made at the first physics step once that object has one";
    // A wheel joint needs the other body; the others hold against the world without one.
    if (joint.kind != kJointHinge2)
        text += ". To hold " + own + " against the world instead, pass nil for the other object: " + call +
                " ( hObject, nil, \"" + name + "\" )";
    ScriptErrors::Record(text.data(), text.size());
}

// Needs m_body, an owner and a world, which CreateJointsInWorld has checked. The record gets its
// handle only at the very end, so a false return leaves it as pending as before.
bool DYNController::CreateWorldJoint(Joint& joint, dxWorld* world)
{
    DYNController* other = nullptr;
    if (!ResolveJointOther(joint, other))
    {
        TellJointWaits(joint);
        return false;
    }
    // The library works out anchors and axes from where the bodies are when they are set, so the
    // other body must first catch up with its object. The caller has already done this for the own
    // body.
    if (other)
        other->SetBodyTransformFromObject();
    // While it lives, messages can name the owner and the joint; JointRefuseParallelAxes reads it
    // for its warning.
    const DYNLibraryLog::Scope scope(m_ownerObject, joint.name.GetBuffer());
    dJointID created = nullptr;
    switch (joint.kind)
    {
    case kJointBall: created = dJointCreateBall(world, nullptr); break;
    case kJointHinge: created = dJointCreateHinge(world, nullptr); break;
    case kJointHinge2: created = dJointCreateHinge2(world, nullptr); break;
    case kJointSlider: created = dJointCreateSlider(world, nullptr); break;
    case kJointUniversal: created = dJointCreateUniversal(world, nullptr); break;
    default: break;
    }
    if (!created)
        return false;
    const Transform& transform = m_ownerObject->GetTransform();
    const float* p = joint.parameters;
    // Undoes the conversion of FillJointDefaults, using the owner's pose as it is now.
    auto point = [&](uint8_t at) {
        Vector3 v = JointLoad(p + at);
        transform.LocalToGlobal(v, true, true, false, false);
        return v;
    };
    auto axis = [&](uint8_t at) {
        Vector3 v = JointLoad(p + at);
        transform.LocalToGlobal(v, false, true, false, false);
        return v;
    };
    dBodyID otherBody = other ? other->m_body : nullptr;
    // Attaching comes before the anchor and axes, which the library stores relative to the
    // attached bodies. A null second body ties the joint to the static world.
    dJointAttach(created, m_body, otherBody);
    dJointSetData(created, this);
    Vector3 a, b, c;
    switch (joint.kind)
    {
    case kJointBall:
        a = point(kBallAnchor);
        dJointSetBallAnchor(created, a.x, a.y, a.z);
        break;
    case kJointHinge:
        a = point(kHingeAnchor), b = axis(kHingeAxis);
        dJointSetHingeAnchor(created, a.x, a.y, a.z);
        if (JointAxisUsable(b))
            dJointSetHingeAxis(created, b.x, b.y, b.z);
        break;
    case kJointHinge2:
        a = point(kHinge2Anchor), b = axis(kHinge2Axis1), c = axis(kHinge2Axis2);
        dJointSetHinge2Anchor(created, a.x, a.y, a.z);
        if (!JointSetHinge2Axes(created, b, c))
            return JointRefuseParallelAxes(created, "hinge-2");
        // Finite rotation keeps a fast wheel accurate over a long step. It needs the axle's
        // current direction, which UpdateHinge2Axles supplies.
        if (otherBody)
            dBodySetFiniteRotationMode(otherBody, 1);
        break;
    case kJointSlider:
        a = axis(kSliderAxis);
        if (JointAxisUsable(a))
            dJointSetSliderAxis(created, a.x, a.y, a.z);
        break;
    case kJointUniversal:
        a = point(kUniversalAnchor), b = axis(kUniversalAxis1), c = axis(kUniversalAxis2);
        dJointSetUniversalAnchor(created, a.x, a.y, a.z);
        if (!JointSetUniversalAxes(created, b, c))
            return JointRefuseParallelAxes(created, "universal");
        break;
    default:
        break;
    }
    joint.worldJoint = created;
    return true;
}

bool DYNController::CreateJointsInWorld(dxWorld* world, dxSpace*)
{
    if (!(m_changes & kChangeCreateJoints))
        return false;
    // Cleared before the work starts. When a joint still waits for a body, m_jointsWaitForBody
    // carries that to FinishFrame, which raises the flag again for the next attempt.
    m_changes &= ~static_cast<uint32_t>(kChangeCreateJoints);
    m_jointsWaitForBody = false;
    if (!m_body || !world || !m_ownerObject)
        return false;
    // Brings the own body to its object once, before the loop, as the new joints measure their
    // anchors from it.
    SetBodyTransformFromObject();
    bool created = false;
    for (uint32_t i = 0; i < m_joints.GetCount(); ++i)
    {
        Joint& joint = m_joints.GetValueAt(i);
        // Joints already in the world are left alone, so a pass may be repeated without making any
        // twice.
        if (joint.worldJoint)
            continue;
        if (CreateWorldJoint(joint, world))
            created = true;
        else if (FindJointOtherWithoutBody(joint))
            m_jointsWaitForBody = true; // tried again until the other's body comes
    }
    return created;
}

void DYNController::PushJointParameters()
{
    for (uint32_t i = 0; i < m_joints.GetCount(); ++i)
    {
        Joint& joint = m_joints.GetValueAt(i);
        DYNController* other = nullptr;
        // When the other body cannot be found, needsUpdate stays set and the values are pushed in
        // a later frame.
        if (!joint.worldJoint || !joint.needsUpdate || !ResolveJointOther(joint, other))
            continue;
        dJointID j = joint.worldJoint;
        const float* p = joint.parameters;
        const DYNLibraryLog::Scope scope(m_ownerObject, joint.name.GetBuffer());
        switch (joint.kind)
        {
        case kJointHinge:
            JointSetStops(dJointSetHingeParam, j, dParamGroup1, p[kHingeLimitMin], p[kHingeLimitMax],
                          p[kHingeLimitERP], p[kHingeLimitCFM]);
            break;
        case kJointHinge2:
            JointSetStops(dJointSetHinge2Param, j, dParamGroup1, p[kHinge2LimitMin], p[kHinge2LimitMax],
                          p[kHinge2LimitERP], p[kHinge2LimitCFM]);
            // Suspension acts along axis 1, while the motor values below belong to axis 2, hence
            // the suffix 2 in their names.
            dJointSetHinge2Param(j, dParamSuspensionERP, p[kHinge2SuspensionERP]);
            dJointSetHinge2Param(j, dParamSuspensionCFM, p[kHinge2SuspensionCFM]);
            dJointSetHinge2Param(j, dParamVel2, p[kHinge2MotorSpeed]);
            dJointSetHinge2Param(j, dParamFMax2, p[kHinge2MotorAcceleration]);
            break;
        case kJointSlider:
            JointSetStops(dJointSetSliderParam, j, dParamGroup1, p[kSliderLimitMin], p[kSliderLimitMax],
                          p[kSliderLimitERP], p[kSliderLimitCFM]);
            dJointSetSliderParam(j, dParamBounce, p[kSliderLimitBounce]);
            break;
        case kJointUniversal:
            JointSetStops(dJointSetUniversalParam, j, dParamGroup1, p[kUniversalLimit1Min], p[kUniversalLimit1Max],
                          p[kUniversalLimit1ERP], p[kUniversalLimit1CFM]);
            // The second axis takes the same parameters shifted by the library's group offset,
            // which JointSetStops adds to each.
            JointSetStops(dJointSetUniversalParam, j, dParamGroup2, p[kUniversalLimit2Min], p[kUniversalLimit2Max],
                          p[kUniversalLimit2ERP], p[kUniversalLimit2CFM]);
            break;
        default:
            break;
        }
        // Reached for ball joints too: they have nothing to push, and the mark is cleared so that
        // they are skipped next time.
        joint.needsUpdate = 0;
    }
}

// The axle's world direction changes as the wheel steers or the vehicle turns, so ApplyChanges and
// ApplyForces both call this to have it current before a step.
void DYNController::UpdateHinge2Axles()
{
    for (uint32_t i = 0; i < m_joints.GetCount(); ++i)
    {
        const Joint& joint = m_joints.GetValueAt(i);
        DYNController* other = nullptr;
        // Without another body there is no wheel to turn; CreateWorldJoint switches finite
        // rotation on only for such a body.
        if (joint.kind != kJointHinge2 || !joint.worldJoint || !ResolveJointOther(joint, other) || !other)
            continue;
        dVector3 axis;
        dJointGetHinge2Axis2(joint.worldJoint, axis);
        dBodySetFiniteRotationAxis(other->m_body, axis[0], axis[1], axis[2]);
    }
}

} // namespace EngineCore
} // namespace Orrery
