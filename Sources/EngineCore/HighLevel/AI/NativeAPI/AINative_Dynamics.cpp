// The natives of the script package "dynamics": thin readers around the
// same engine routines as the Lua bindings.
#include "AINativeConventions.h"

#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Dynamics.h"
#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Object/Object.h"

namespace Orrery {
namespace EngineCore {

// Named, not anonymous: unity builds put packages into one file.
namespace DynamicsNatives {

using namespace DynamicsAPI;
using Native = LumoX::AIVariable;

// Connects scripts to the physics controller of an object: bodies, damping, forces, collision
// filters, contacts and joints. A typical native resolves argument 0 to a DYNController, reads the
// rest by position and calls one controller method, with templates taking that method as a
// parameter. Setters do nothing without a controller and getters give a fixed fallback. A body has
// to be created first, since the other natives look up an existing controller. Vectors given in a
// chosen space are converted with the object's frame before the controller sees them.
DYNController* Controller(const AINativeArguments& in) { return ControllerOf(in.ReadObject(0)); }

// Only the low 8 bits of a bit number count, so 259 is bit 3.
uint32_t BitAt(const AINativeArguments& in, int32_t index) { return in.Index(index) & 0xFFu; }

// A joint name: a number as its "%g" text; anything else but a text is none.
uint32_t JointAt(const AINativeArguments& in, int32_t index) { return JointID(in.TextOrNull(index)); }

// ---------------------------------------------------------------------------
// Generic readers and writers

template <float (DYNController::*Get)() const>
int32_t GetNumber(int32_t count, const Native* arguments, Native* results)
{
    AINativeResults out(results);
    const DYNController* controller = Controller(AINativeArguments(count, arguments));
    // Without a controller the script still receives one number, 0, so it cannot tell a missing
    // body from a property that is 0.
    out.Number(controller ? (controller->*Get)() : 0.0f);
    return out.Count();
}

template <void (DYNController::*Set)(float)>
int32_t SetNumber(int32_t count, const Native* arguments, Native*)
{
    const AINativeArguments in(count, arguments);
    // The value in argument 1 is read and applied only when the object has a controller. Nothing
    // is kept for a body created later, so a script must create the body before it sets mass,
    // friction and the like.
    if (DYNController* controller = Controller(in))
        (controller->*Set)(in.Number(1));
    return 0;
}

template <void (DYNController::*Set)(bool)>
int32_t SetSwitch(int32_t count, const Native* arguments, Native*)
{
    const AINativeArguments in(count, arguments);
    // Same rule as SetNumber, with argument 1 read as a boolean.
    if (DYNController* controller = Controller(in))
        (controller->*Set)(in.Boolean(1));
    return 0;
}

template <bool (DYNController::*Get)() const, bool Default>
int32_t GetSwitch(int32_t count, const Native* arguments, Native* results)
{
    AINativeResults out(results);
    const DYNController* controller = Controller(AINativeArguments(count, arguments));
    // Default is the answer for an object without a controller, chosen per table row: isKinematic
    // says false, but isIdle says true, so an object with no body counts as being at rest.
    out.Boolean(controller ? (controller->*Get)() : Default);
    return out.Count();
}

template <const Vector3& (DYNController::*Get)() const>
int32_t GetVector(int32_t count, const Native* arguments, Native* results)
{
    AINativeResults out(results);
    const DYNController* controller = Controller(AINativeArguments(count, arguments));
    // The fallback is a temporary, so the conditional yields a copy of the controller's vector and
    // not a reference into it. Three numbers are pushed in either case.
    out.Vector(controller ? (controller->*Get)() : Vector3(0.0f, 0.0f, 0.0f));
    return out.Count();
}

// ---------------------------------------------------------------------------
// Bodies

int32_t GetBodyType(int32_t count, const Native* arguments, Native* results)
{
    AINativeResults out(results);
    const DYNController* controller = Controller(AINativeArguments(count, arguments));
    // Nil covers two cases, no controller at all and a controller whose body type is none. The
    // none value itself therefore never reaches a script as a number.
    if (controller && controller->GetBodyType() != DYNController::kBodyTypeNone)
        out.Unsigned(controller->GetBodyType());
    else
        out.Nil();
    return out.Count();
}

int32_t CreateSphereBody(int32_t count, const Native* arguments, Native* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    const float radius = in.Number(1);
    // Body creation goes through ControllerForBody, not through the Controller lookup that the
    // setters use, because the object may not have a controller yet at this point.
    DYNController* controller = ControllerForBody(in.ReadObject(0));
    if (controller)
        controller->CreateSphereBody(radius);
    // True means that a controller was obtained. CreateSphereBody is called without looking at any
    // outcome, so the script is not told how that step went.
    out.Boolean(controller != nullptr);
    return out.Count();
}

int32_t CreateBoxBody(int32_t count, const Native* arguments, Native* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // The three box dimensions are read as one vector from arguments 1 to 3.
    const Vector3 size = in.ReadVector3(1);
    DYNController* controller = ControllerForBody(in.ReadObject(0));
    if (controller)
        controller->CreateBoxBody(size);
    out.Boolean(controller != nullptr);
    return out.Count();
}

int32_t CreateCapsuleBody(int32_t count, const Native* arguments, Native* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    const float radius = in.Number(1), length = in.Number(2);
    // The axis arrives as a 32-bit integer and is cut to 8 bits when passed on, so 258 would reach
    // the controller as 2. No range check is made here.
    const int32_t axis = in.Integer(3);
    DYNController* controller = ControllerForBody(in.ReadObject(0));
    if (controller)
        controller->CreateCapsuleBody(radius, length, static_cast<uint8_t>(axis));
    out.Boolean(controller != nullptr);
    return out.Count();
}

// First step of a composite body. The natives that add geometry and the one that finalizes look up
// an existing controller and return false without one, so they depend on this call having been
// made for the same object.
int32_t CreateCompositeBody(int32_t count, const Native* arguments, Native* results)
{
    AINativeResults out(results);
    DYNController* controller = ControllerForBody(AINativeArguments(count, arguments).ReadObject(0));
    if (controller)
        controller->CreateCompositeBody();
    out.Boolean(controller != nullptr);
    return out.Count();
}

int32_t AddCompositeBodySphereGeometry(int32_t count, const Native* arguments, Native* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    DYNController* controller = Controller(in);
    // The script gives the radius first, in argument 1, and then the position in 2 to 4, while the
    // controller method takes the vector first. The indexes are swapped on purpose.
    out.Boolean(controller && controller->AddCompositeBodySphereGeometry(in.ReadVector3(2), in.Number(1)));
    return out.Count();
}

int32_t AddCompositeBodyBoxGeometry(int32_t count, const Native* arguments, Native* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    DYNController* controller = Controller(in);
    // Both parameters are vectors, so exchanging them would still compile: the script's size is in
    // arguments 1 to 3 and its position in 4 to 6, and the position is passed first.
    out.Boolean(controller && controller->AddCompositeBodyBoxGeometry(in.ReadVector3(4), in.ReadVector3(1)));
    return out.Count();
}

int32_t AddCompositeBodyCapsuleGeometry(int32_t count, const Native* arguments, Native* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    DYNController* controller = Controller(in);
    // Radius, length and axis come from arguments 1 to 3 as in CreateCapsuleBody, with the
    // position after them in 4 to 6. The axis is cut to 8 bits in the same way.
    out.Boolean(controller && controller->AddCompositeBodyCapsuleGeometry(in.ReadVector3(4), in.Number(1),
                                                                          in.Number(2),
                                                                          static_cast<uint8_t>(in.Integer(3))));
    return out.Count();
}

int32_t FinalizeCompositeBody(int32_t count, const Native* arguments, Native* results)
{
    AINativeResults out(results);
    DYNController* controller = Controller(AINativeArguments(count, arguments));
    // False means either no controller or a refusal by the controller, and the two look the same
    // to the script.
    out.Boolean(controller && controller->FinalizeCompositeBody());
    return out.Count();
}

int32_t DestroyBody(int32_t count, const Native* arguments, Native*)
{
    Object* object = AINativeArguments(count, arguments).ReadObject(0);
    // The object is kept because it, not the controller, carries out the destruction. The lookup
    // also guards the pointer: object is dereferenced only once a controller was found through it.
    // The whole controller goes, so settings made on it have to be made again for a new body.
    if (ControllerOf(object))
        object->DestroyDYNController();
    return 0;
}

int32_t SetOffset(int32_t count, const Native* arguments, Native*)
{
    const AINativeArguments in(count, arguments);
    // The offset is passed exactly as the script gave it. No space argument is read, unlike for
    // forces and velocities.
    if (DYNController* controller = Controller(in))
        controller->SetOffset(in.ReadVector3(1));
    return 0;
}

// ---------------------------------------------------------------------------
// Damping

template <void (DYNController::*Set)(float, float, float)>
int32_t SetDamping(int32_t count, const Native* arguments, Native*)
{
    const AINativeArguments in(count, arguments);
    if (DYNController* controller = Controller(in))
    {
        // One coefficient serves all three axes: a script passing 0.5 has the same effect as
        // calling the Ex variant with 0.5, 0.5, 0.5.
        const float coefficient = in.Number(1);
        (controller->*Set)(coefficient, coefficient, coefficient);
    }
    return 0;
}

template <void (DYNController::*Set)(float, float, float)>
int32_t SetDampingEx(int32_t count, const Native* arguments, Native*)
{
    const AINativeArguments in(count, arguments);
    // Takes a value per axis from arguments 1 to 3. The table pairs this with the same controller
    // setters as SetDamping, so whichever of the two is called last sets the damping.
    if (DYNController* controller = Controller(in))
        (controller->*Set)(in.Number(1), in.Number(2), in.Number(3));
    return 0;
}

// ---------------------------------------------------------------------------
// Forces, impulses and velocities

// ( hObject, x, y, z, kSpace ): the vector into global space, then to the controller.
template <void (DYNController::*Apply)(const Vector3&)>
int32_t ApplyVector(int32_t count, const Native* arguments, Native*)
{
    const AINativeArguments in(count, arguments);
    // The object is needed as well as its controller, since the conversion to global space uses
    // the object's own frame. It is dereferenced only after a controller has been found through
    // it.
    const Object* object = in.ReadObject(0);
    // Besides forces and impulses, the table uses this for setting the linear and angular
    // velocity, so those setters also expect a space in argument 4, after the vector in 1 to 3.
    if (DYNController* controller = ControllerOf(object))
        (controller->*Apply)(VectorToGlobal(*object, in.ReadVector3(1), in.Index(4)));
    return 0;
}

template <void (DYNController::*Get)(Vector3&, Space) const>
int32_t GetVelocity(int32_t count, const Native* arguments, Native* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // Starts at zero because the controller fills it through a reference. If there is no
    // controller, these zeros are what the script receives.
    Vector3 velocity(0.0f, 0.0f, 0.0f);
    // The space is argument 1 here, as no vector comes before it. The controller does the
    // conversion itself, in contrast to ApplyVector, which converts before calling.
    if (const DYNController* controller = Controller(in))
        (controller->*Get)(velocity, SpaceOf(in.Index(1)));
    out.Vector(velocity);
    return out.Count();
}

int32_t SetGuardBox(int32_t count, const Native* arguments, Native*)
{
    const AINativeArguments in(count, arguments);
    // Two vectors follow the handle, in arguments 1 to 3 and 4 to 6, and are passed on in that
    // order without being compared or sorted.
    if (DYNController* controller = Controller(in))
        controller->SetGuardBox(in.ReadVector3(1), in.ReadVector3(4));
    return 0;
}

// ---------------------------------------------------------------------------
// Collision filter

template <void (DYNController::*Set)(uint32_t, bool)>
int32_t SetBit(int32_t count, const Native* arguments, Native*)
{
    const AINativeArguments in(count, arguments);
    // The bit number goes through BitAt, so the controller receives a value from 0 to 255.
    // Categories and masks share this body and differ in the setter named in the table.
    if (DYNController* controller = Controller(in))
        (controller->*Set)(BitAt(in, 1), in.Boolean(2));
    return 0;
}

template <bool (DYNController::*Get)(uint32_t) const>
int32_t GetBit(int32_t count, const Native* arguments, Native* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    const DYNController* controller = Controller(in);
    // Uses the same masking as SetBit, so a number that was set can be read back with that same
    // number. False stands for a clear bit and also for an object without a controller.
    out.Boolean(controller && (controller->*Get)(BitAt(in, 1)));
    return out.Count();
}

// ---------------------------------------------------------------------------
// Last collision

int32_t GetLastCollisionContactCount(int32_t count, const Native* arguments, Native* results)
{
    AINativeResults out(results);
    const DYNController* controller = Controller(AINativeArguments(count, arguments));
    // No controller reads as no contacts, so a script loop that runs up to this count simply does
    // not execute.
    out.Unsigned(controller ? controller->GetLastCollisionContactCount() : 0);
    return out.Count();
}

// A contact past the count is refused by the controller: nil, nil, nil.
template <bool (DYNController::*Get)(uint32_t, Vector3&) const>
int32_t GetContactVector(int32_t count, const Native* arguments, Native* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    const DYNController* controller = Controller(in);
    Vector3 v;
    // The vector is pushed only if the controller accepted the index. Both branches produce three
    // results, so a script can unpack three values either way and test the first for nil.
    if (controller && (controller->*Get)(in.Index(1), v))
        out.Vector(v);
    else
        out.Defaults("vvv");
    return out.Count();
}

int32_t GetLastCollisionContactObjectAt(int32_t count, const Native* arguments, Native* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    const DYNController* controller = Controller(in);
    // The index is not checked against the contact count here: whatever object pointer the
    // controller returns becomes the handle. Without a controller the pointer is null.
    out.Handle(AIScriptHost::kHandleObject,
               controller ? controller->GetLastCollisionContactObjectAt(in.Index(1)) : nullptr);
    return out.Count();
}

// ---------------------------------------------------------------------------
// Joints

template <JointCreator Create, OtherRule Rule>
int32_t CreateJointNative(int32_t count, const Native* arguments, Native* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // The first object's controller is passed on untested, so CreateJoint deals with a missing
    // one. Rule states what is required of the other object in argument 1. The joint's name goes
    // over as text, or as null when it is none, whereas the natives for existing joints send the
    // identifier made by JointAt.
    out.Boolean(CreateJoint(Controller(in), Create, in.ReadObject(1), Rule, in.TextOrNull(2)));
    return out.Count();
}

int32_t DestroyJoint(int32_t count, const Native* arguments, Native*)
{
    const AINativeArguments in(count, arguments);
    // The joint is found by the identifier that JointAt derives from the name in argument 1, so a
    // script must use the same name it created the joint with.
    if (DYNController* controller = Controller(in))
        controller->DestroyJoint(JointAt(in, 1));
    return 0;
}

// ( hObject, sJointName, x, y, z, kSpace ): a point or a direction, into the
// object's frame.
template <void (DYNController::*Set)(uint32_t, const Vector3&), bool Point>
int32_t SetJointVector(int32_t count, const Native* arguments, Native*)
{
    const AINativeArguments in(count, arguments);
    // Kept for its frame: the vector is converted relative to this object, the one whose
    // controller holds the joint, and not to the object at the joint's other end.
    const Object* object = in.ReadObject(0);
    // The joint name in argument 1 moves everything up by one compared with ApplyVector: the
    // vector is in 2 to 4 and the space in 5. Point is true for anchors and false for axes,
    // because a position depends on the object's origin and a direction does not.
    if (DYNController* controller = ControllerOf(object))
        (controller->*Set)(JointAt(in, 1), JointVectorToLocal(*object, in.ReadVector3(2), in.Index(5), Point));
    return 0;
}

// ( hObject, sJointName, nValue ), an angle in degrees where Degrees is set.
template <JointValueSetter Set, bool Degrees>
int32_t SetJointNumber(int32_t count, const Native* arguments, Native*)
{
    const AINativeArguments in(count, arguments);
    // The controller is not tested here, so SetJointValue receives a null one too. Degrees tells
    // it whether the number is an angle, as a script's 90 for a hinge limit is, or a plain value
    // such as an extension limit.
    DynamicsAPI::SetJointValue(Controller(in), Set, JointAt(in, 1), in.Number(2), Degrees);
    return 0;
}

using C = DYNController;

// The template arguments hold real behaviour, so copying a row needs care. The Degrees flag is
// true for angle limits and for the Hinge2 motor speed and acceleration, and false for ERP, CFM,
// bounce and slider extension values. The Point flag is true for anchor rows and false for axis
// rows. A wrong flag still compiles and would only show up as joints that behave oddly.
const AINativeEntry kEntries[] = {
    {kSlot_dynamics_getBodyType, &GetBodyType},
    {kSlot_dynamics_createSphereBody, &CreateSphereBody},
    {kSlot_dynamics_createBoxBody, &CreateBoxBody},
    {kSlot_dynamics_createCapsuleBody, &CreateCapsuleBody},
    {kSlot_dynamics_createCompositeBody, &CreateCompositeBody},
    {kSlot_dynamics_addCompositeBodySphereGeometry, &AddCompositeBodySphereGeometry},
    {kSlot_dynamics_addCompositeBodyBoxGeometry, &AddCompositeBodyBoxGeometry},
    {kSlot_dynamics_addCompositeBodyCapsuleGeometry, &AddCompositeBodyCapsuleGeometry},
    {kSlot_dynamics_finalizeCompositeBody, &FinalizeCompositeBody},
    {kSlot_dynamics_destroyBody, &DestroyBody},
    {kSlot_dynamics_setOffset, &SetOffset},
    {kSlot_dynamics_getOffset, &GetVector<&C::GetOffset>},
    {kSlot_dynamics_setMass, &SetNumber<&C::SetMass>},
    {kSlot_dynamics_getMass, &GetNumber<&C::GetMass>},
    {kSlot_dynamics_setKinematic, &SetSwitch<&C::SetKinematic>},
    {kSlot_dynamics_isKinematic, &GetSwitch<&C::IsKinematic, false>},
    {kSlot_dynamics_setFriction, &SetNumber<&C::SetFriction>},
    {kSlot_dynamics_getFriction, &GetNumber<&C::GetFriction>},
    {kSlot_dynamics_setBounce, &SetNumber<&C::SetBounce>},
    {kSlot_dynamics_getBounce, &GetNumber<&C::GetBounce>},
    {kSlot_dynamics_setBounceThreshold, &SetNumber<&C::SetBounceThreshold>},
    {kSlot_dynamics_getBounceThreshold, &GetNumber<&C::GetBounceThreshold>},
    {kSlot_dynamics_setLinearDamping, &SetDamping<&C::SetLinearDamping>},
    {kSlot_dynamics_setLinearDampingEx, &SetDampingEx<&C::SetLinearDamping>},
    {kSlot_dynamics_getLinearDamping, &GetVector<&C::GetLinearDamping>},
    {kSlot_dynamics_setAngularDamping, &SetDamping<&C::SetAngularDamping>},
    {kSlot_dynamics_setAngularDampingEx, &SetDampingEx<&C::SetAngularDamping>},
    {kSlot_dynamics_getAngularDamping, &GetVector<&C::GetAngularDamping>},
    {kSlot_dynamics_addForce, &ApplyVector<&C::AddForce>},
    {kSlot_dynamics_addTorque, &ApplyVector<&C::AddTorque>},
    {kSlot_dynamics_addLinearImpulse, &ApplyVector<&C::AddLinearImpulse>},
    {kSlot_dynamics_addAngularImpulse, &ApplyVector<&C::AddAngularImpulse>},
    {kSlot_dynamics_getAngularVelocity, &GetVelocity<&C::GetAngularVelocity>},
    {kSlot_dynamics_setAngularVelocity, &ApplyVector<&C::SetAngularVelocity>},
    {kSlot_dynamics_setAngularSpeedLimit, &SetNumber<&C::SetAngularSpeedLimit>},
    {kSlot_dynamics_getLinearVelocity, &GetVelocity<&C::GetLinearVelocity>},
    {kSlot_dynamics_setLinearVelocity, &ApplyVector<&C::SetLinearVelocity>},
    {kSlot_dynamics_getLinearSpeed, &GetNumber<&C::GetLinearSpeed>},
    {kSlot_dynamics_setLinearSpeedLimit, &SetNumber<&C::SetLinearSpeedLimit>},
    {kSlot_dynamics_setGuardBox, &SetGuardBox},
    {kSlot_dynamics_enableDynamics, &SetSwitch<&C::EnableDynamics>},
    {kSlot_dynamics_enableCollisions, &SetSwitch<&C::EnableCollisions>},
    {kSlot_dynamics_enableRotations, &SetSwitch<&C::EnableRotations>},
    {kSlot_dynamics_enableGuardBox, &SetSwitch<&C::EnableGuardBox>},
    {kSlot_dynamics_enableGravity, &SetSwitch<&C::EnableGravity>},
    {kSlot_dynamics_enableAutoIdle, &SetSwitch<&C::EnableAutoIdle>},
    {kSlot_dynamics_setAutoIdleLinearThreshold, &SetNumber<&C::SetAutoIdleLinearThreshold>},
    {kSlot_dynamics_setAutoIdleAngularThreshold, &SetNumber<&C::SetAutoIdleAngularThreshold>},
    {kSlot_dynamics_setAutoIdleTime, &SetNumber<&C::SetAutoIdleTime>},
    {kSlot_dynamics_setIdle, &SetSwitch<&C::SetIdle>},
    {kSlot_dynamics_isIdle, &GetSwitch<&C::IsIdle, true>},
    {kSlot_dynamics_setCollisionCategoryBit, &SetBit<&C::SetCollisionCategoryBit>},
    {kSlot_dynamics_getCollisionCategoryBit, &GetBit<&C::GetCollisionCategoryBit>},
    {kSlot_dynamics_setCollisionMaskBit, &SetBit<&C::SetCollisionMaskBit>},
    {kSlot_dynamics_getCollisionMaskBit, &GetBit<&C::GetCollisionMaskBit>},
    {kSlot_dynamics_getLastCollisionTime, &GetNumber<&C::GetLastCollisionTime>},
    {kSlot_dynamics_getLastCollisionContactCount, &GetLastCollisionContactCount},
    {kSlot_dynamics_getLastCollisionContactPositionAt, &GetContactVector<&C::GetLastCollisionContactPositionAt>},
    {kSlot_dynamics_getLastCollisionContactNormalAt, &GetContactVector<&C::GetLastCollisionContactNormalAt>},
    {kSlot_dynamics_getLastCollisionContactObjectAt, &GetLastCollisionContactObjectAt},

    {kSlot_dynamics_createBallJoint, &CreateJointNative<&C::CreateBallJoint, kOtherWithController>},
    {kSlot_dynamics_createSliderJoint, &CreateJointNative<&C::CreateSliderJoint, kOtherAsGiven>},
    {kSlot_dynamics_createHingeJoint, &CreateJointNative<&C::CreateHingeJoint, kOtherAsGiven>},
    {kSlot_dynamics_createHinge2Joint, &CreateJointNative<&C::CreateHinge2Joint, kBothNeedControllers>},
    {kSlot_dynamics_createUniversalJoint, &CreateJointNative<&C::CreateUniversalJoint, kOtherAsGiven>},
    {kSlot_dynamics_destroyJoint, &DestroyJoint},
    {kSlot_dynamics_setBallJointAnchor, &SetJointVector<&C::SetBallJointAnchor, true>},
    {kSlot_dynamics_setSliderJointAxis, &SetJointVector<&C::SetSliderJointAxis, false>},
    {kSlot_dynamics_setHingeJointAnchor, &SetJointVector<&C::SetHingeJointAnchor, true>},
    {kSlot_dynamics_setHingeJointAxis, &SetJointVector<&C::SetHingeJointAxis, false>},
    {kSlot_dynamics_setHinge2JointAnchor, &SetJointVector<&C::SetHinge2JointAnchor, true>},
    {kSlot_dynamics_setHinge2JointAxis1, &SetJointVector<&C::SetHinge2JointAxis1, false>},
    {kSlot_dynamics_setHinge2JointAxis2, &SetJointVector<&C::SetHinge2JointAxis2, false>},
    {kSlot_dynamics_setUniversalJointAnchor, &SetJointVector<&C::SetUniversalJointAnchor, true>},
    {kSlot_dynamics_setUniversalJointAxis1, &SetJointVector<&C::SetUniversalJointAxis1, false>},
    {kSlot_dynamics_setUniversalJointAxis2, &SetJointVector<&C::SetUniversalJointAxis2, false>},
    {kSlot_dynamics_setHingeJointAxisAngleLimitMin, &SetJointNumber<&C::SetHingeJointAxisAngleLimitMin, true>},
    {kSlot_dynamics_setHingeJointAxisAngleLimitMax, &SetJointNumber<&C::SetHingeJointAxisAngleLimitMax, true>},
    {kSlot_dynamics_setHingeJointAxisAngleLimitERP, &SetJointNumber<&C::SetHingeJointAxisAngleLimitERP, false>},
    {kSlot_dynamics_setHingeJointAxisAngleLimitCFM, &SetJointNumber<&C::SetHingeJointAxisAngleLimitCFM, false>},
    {kSlot_dynamics_setHinge2JointAxis1AngleLimitMin, &SetJointNumber<&C::SetHinge2JointAxis1AngleLimitMin, true>},
    {kSlot_dynamics_setHinge2JointAxis1AngleLimitMax, &SetJointNumber<&C::SetHinge2JointAxis1AngleLimitMax, true>},
    {kSlot_dynamics_setHinge2JointAxis1AngleLimitERP, &SetJointNumber<&C::SetHinge2JointAxis1AngleLimitERP, false>},
    {kSlot_dynamics_setHinge2JointAxis1AngleLimitCFM, &SetJointNumber<&C::SetHinge2JointAxis1AngleLimitCFM, false>},
    {kSlot_dynamics_setHinge2JointAxis2MotorSpeedLimit,
     &SetJointNumber<&C::SetHinge2JointAxis2MotorSpeedLimit, true>},
    {kSlot_dynamics_setHinge2JointAxis2MotorAcceleration,
     &SetJointNumber<&C::SetHinge2JointAxis2MotorAcceleration, true>},
    {kSlot_dynamics_setHinge2JointAxis1SuspensionERP, &SetJointNumber<&C::SetHinge2JointAxis1SuspensionERP, false>},
    {kSlot_dynamics_setHinge2JointAxis1SuspensionCFM, &SetJointNumber<&C::SetHinge2JointAxis1SuspensionCFM, false>},
    {kSlot_dynamics_setUniversalJointAxis1AngleLimitMin,
     &SetJointNumber<&C::SetUniversalJointAxis1AngleLimitMin, true>},
    {kSlot_dynamics_setUniversalJointAxis1AngleLimitMax,
     &SetJointNumber<&C::SetUniversalJointAxis1AngleLimitMax, true>},
    {kSlot_dynamics_setUniversalJointAxis1AngleLimitERP,
     &SetJointNumber<&C::SetUniversalJointAxis1AngleLimitERP, false>},
    {kSlot_dynamics_setUniversalJointAxis1AngleLimitCFM,
     &SetJointNumber<&C::SetUniversalJointAxis1AngleLimitCFM, false>},
    {kSlot_dynamics_setUniversalJointAxis2AngleLimitMin,
     &SetJointNumber<&C::SetUniversalJointAxis2AngleLimitMin, true>},
    {kSlot_dynamics_setUniversalJointAxis2AngleLimitMax,
     &SetJointNumber<&C::SetUniversalJointAxis2AngleLimitMax, true>},
    {kSlot_dynamics_setUniversalJointAxis2AngleLimitERP,
     &SetJointNumber<&C::SetUniversalJointAxis2AngleLimitERP, false>},
    {kSlot_dynamics_setUniversalJointAxis2AngleLimitCFM,
     &SetJointNumber<&C::SetUniversalJointAxis2AngleLimitCFM, false>},
    {kSlot_dynamics_setSliderJointAxisExtensionLimitMin,
     &SetJointNumber<&C::SetSliderJointAxisExtensionLimitMin, false>},
    {kSlot_dynamics_setSliderJointAxisExtensionLimitMax,
     &SetJointNumber<&C::SetSliderJointAxisExtensionLimitMax, false>},
    {kSlot_dynamics_setSliderJointAxisExtensionLimitERP,
     &SetJointNumber<&C::SetSliderJointAxisExtensionLimitERP, false>},
    {kSlot_dynamics_setSliderJointAxisExtensionLimitCFM,
     &SetJointNumber<&C::SetSliderJointAxisExtensionLimitCFM, false>},
    {kSlot_dynamics_setSliderJointAxisExtensionLimitBounce,
     &SetJointNumber<&C::SetSliderJointAxisExtensionLimitBounce, false>},
};

} // namespace DynamicsNatives

// The single way out of this namespace for the natives above: a function without a row in kEntries
// cannot be reached through this list.
AINativeEntryList GetNativesDynamics() { return MakeNativeEntryList(DynamicsNatives::kEntries); }

} // namespace EngineCore
} // namespace Orrery
