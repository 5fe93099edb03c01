#include "AIScriptAPI_Dynamics.h"

#include "AIScriptAPIBinding.h"

#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scripting/LuaStackCheck.h"
#include "EngineCore/LowLevel/Core/CRC32.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <lua.h>

#include <string>

namespace Orrery {
namespace EngineCore {

using namespace AIScriptAPIBinding;

namespace DynamicsAPI {

DYNController* ControllerOf(const Object* object) { return object ? object->GetDYNController() : nullptr; }

DYNController* ControllerForBody(Object* object)
{
    if (object && !object->GetDYNController())
        object->CreateDYNController();
    return ControllerOf(object);
}

Space SpaceOf(uint32_t number)
{
    return number == kSpaceParent ? kSpaceParent : number == kSpaceLocal ? kSpaceLocal : kSpaceGlobal;
}

Vector3 VectorToGlobal(const Object& object, Vector3 v, uint32_t space)
{
    if (space == kSpaceParent)
    {
        if (const Object* parent = object.GetParent())
            parent->GetTransform().LocalToGlobal(v, false, true, false, false);
    }
    else if (space == kSpaceLocal)
        object.GetTransform().LocalToGlobal(v, false, true, false, false);
    return v;
}

Vector3 JointVectorToLocal(const Object& object, Vector3 v, uint32_t space, bool point)
{
    if (space == kSpaceGlobal)
        object.GetTransform().GlobalToLocal(v, point, true, false, false);
    else if (space == kSpaceParent)
        object.GetTransform().ApplyInverseLocal(v, point, true, false);
    return v;
}

uint32_t JointID(const char* name) { return ComputeCRC32OfString(name ? name : "", 0); }

bool CreateJoint(DYNController* controller, JointCreator create, Object* other, OtherRule rule, const char* name)
{
    if (rule != kOtherAsGiven && !ControllerOf(other))
        other = nullptr;
    const bool refused = rule == kBothNeedControllers && !other;
    const uint32_t id = JointID(name);
    if (!controller || refused || !(controller->*create)(id, other))
        return false;
    // The call's line, for the physics step that may find the other without a body.
    std::string origin;
    controller->NameJoint(id, name, DescribeScriptCall(origin) ? origin.c_str() : nullptr);
    return true;
}

void SetJointValue(DYNController* controller, JointValueSetter set, uint32_t id, float value, bool degrees)
{
    if (controller)
        (controller->*set)(id, degrees ? value * kDegreesToRadians : value);
}

} // namespace DynamicsAPI

// Named, not anonymous: unity builds put packages into one file.
namespace DynamicsPackage {

// ---------------------------------------------------------------------------
// Shared helpers

using namespace DynamicsAPI;

// The dynamics controller of the object in slot 1; null for a bad handle or
// an object without one.
DYNController* ResolveController(lua_State* state) { return ControllerOf(ResolveObject(state, 1)); }

// A space number as scripts give it, toward zero; a negative one names no
// space.
uint32_t ReadSpaceNumber(lua_State* state, int slot) { return static_cast<uint32_t>(ReadInteger(state, slot)); }

uint32_t ReadJointID(lua_State* state, int slot) { return JointID(ReadText(state, slot)); }

// A bit or contact number toward zero, as unsigned: a negative number
// addresses nothing, like a number past the bits or the contacts.
uint32_t ReadNumberTowardZero(lua_State* state, int slot) { return static_cast<uint32_t>(ReadInteger(state, slot)); }

int PushNumberOf(lua_State* state, float (DYNController::*get)() const, float byDefault)
{
    LuaStackCheck check(state);
    const DYNController* controller = ResolveController(state);
    PushNumber(state, controller ? (controller->*get)() : byDefault);
    return check.Return(1);
}

int SetNumberOf(lua_State* state, void (DYNController::*set)(float))
{
    LuaStackCheck check(state);
    if (DYNController* controller = ResolveController(state))
        (controller->*set)(ReadNumber(state, 2));
    return check.Return(0);
}

int SetSwitch(lua_State* state, void (DYNController::*set)(bool))
{
    LuaStackCheck check(state);
    if (DYNController* controller = ResolveController(state))
        (controller->*set)(ReadBoolean(state, 2));
    return check.Return(0);
}

int PushSwitch(lua_State* state, bool (DYNController::*get)() const, bool byDefault)
{
    LuaStackCheck check(state);
    const DYNController* controller = ResolveController(state);
    PushBoolean(state, controller ? (controller->*get)() : byDefault);
    return check.Return(1);
}

// ---------------------------------------------------------------------------
// Bodies

// dynamics.getBodyType ( hObject )
int GetBodyType(lua_State* state)
{
    LuaStackCheck check(state);
    const DYNController* controller = ResolveController(state);
    if (controller && controller->GetBodyType() != DYNController::kBodyTypeNone)
        PushUnsigned(state, controller->GetBodyType());
    else
        lua_pushnil(state);
    return check.Return(1);
}

// The controller of the object in slot 1, made when missing; null for a bad
// handle or when it cannot be made.
DYNController* ResolveOrCreateController(lua_State* state) { return ControllerForBody(ResolveObject(state, 1)); }

// dynamics.createSphereBody ( hObject, nRadius )
int CreateSphereBody(lua_State* state)
{
    LuaStackCheck check(state);
    DYNController* controller = ResolveOrCreateController(state);
    if (controller)
        controller->CreateSphereBody(ReadNumber(state, 2));
    PushBoolean(state, controller != nullptr);
    return check.Return(1);
}

// dynamics.createBoxBody ( hObject, nSx, nSy, nSz )
int CreateBoxBody(lua_State* state)
{
    LuaStackCheck check(state);
    DYNController* controller = ResolveOrCreateController(state);
    if (controller)
        controller->CreateBoxBody(ReadVector3(state, 2));
    PushBoolean(state, controller != nullptr);
    return check.Return(1);
}

// dynamics.createCapsuleBody ( hObject, nRadius, nLength, kAxis )
int CreateCapsuleBody(lua_State* state)
{
    LuaStackCheck check(state);
    DYNController* controller = ResolveOrCreateController(state);
    if (controller)
        controller->CreateCapsuleBody(ReadNumber(state, 2), ReadNumber(state, 3),
                                      static_cast<uint8_t>(ReadInteger(state, 4)));
    PushBoolean(state, controller != nullptr);
    return check.Return(1);
}

// dynamics.createCompositeBody ( hObject )
int CreateCompositeBody(lua_State* state)
{
    LuaStackCheck check(state);
    DYNController* controller = ResolveOrCreateController(state);
    if (controller)
        controller->CreateCompositeBody();
    PushBoolean(state, controller != nullptr);
    return check.Return(1);
}

// dynamics.addCompositeBodySphereGeometry ( hObject, nRadius, nOx, nOy, nOz )
int AddCompositeBodySphereGeometry(lua_State* state)
{
    LuaStackCheck check(state);
    DYNController* controller = ResolveController(state);
    PushBoolean(state, controller &&
                           controller->AddCompositeBodySphereGeometry(ReadVector3(state, 3), ReadNumber(state, 2)));
    return check.Return(1);
}

// dynamics.addCompositeBodyBoxGeometry ( hObject, nSx, nSy, nSz, nOx, nOy, nOz )
int AddCompositeBodyBoxGeometry(lua_State* state)
{
    LuaStackCheck check(state);
    DYNController* controller = ResolveController(state);
    PushBoolean(state, controller &&
                           controller->AddCompositeBodyBoxGeometry(ReadVector3(state, 5), ReadVector3(state, 2)));
    return check.Return(1);
}

// dynamics.addCompositeBodyCapsuleGeometry ( hObject, nRadius, nLength, kAxis, nOx, nOy, nOz )
int AddCompositeBodyCapsuleGeometry(lua_State* state)
{
    LuaStackCheck check(state);
    DYNController* controller = ResolveController(state);
    PushBoolean(state, controller && controller->AddCompositeBodyCapsuleGeometry(
                                         ReadVector3(state, 5), ReadNumber(state, 2), ReadNumber(state, 3),
                                         static_cast<uint8_t>(ReadInteger(state, 4))));
    return check.Return(1);
}

// dynamics.finalizeCompositeBody ( hObject )
int FinalizeCompositeBody(lua_State* state)
{
    LuaStackCheck check(state);
    DYNController* controller = ResolveController(state);
    PushBoolean(state, controller && controller->FinalizeCompositeBody());
    return check.Return(1);
}

// dynamics.destroyBody ( hObject )
int DestroyBody(lua_State* state)
{
    LuaStackCheck check(state);
    Object* object = ResolveObject(state, 1);
    if (object && object->GetDYNController())
        object->DestroyDYNController();
    return check.Return(0);
}

// ---------------------------------------------------------------------------
// Body settings

// dynamics.setOffset ( hObject, x, y, z )
int SetOffset(lua_State* state)
{
    LuaStackCheck check(state);
    if (DYNController* controller = ResolveController(state))
        controller->SetOffset(ReadVector3(state, 2));
    return check.Return(0);
}

// dynamics.getOffset ( hObject )
int GetOffset(lua_State* state)
{
    LuaStackCheck check(state);
    const DYNController* controller = ResolveController(state);
    return check.Return(PushVector3(state, controller ? controller->GetOffset() : Vector3(0.0f, 0.0f, 0.0f)));
}

// dynamics.setMass ( hObject, nMass ): the largest float makes the body
// kinematic and keeps the mass; any other mass ends that.
int SetMass(lua_State* state) { return SetNumberOf(state, &DYNController::SetMass); }
// dynamics.getMass ( hObject )
int GetMass(lua_State* state) { return PushNumberOf(state, &DYNController::GetMass, 0.0f); }
// dynamics.setKinematic ( hObject, bKinematic )
int SetKinematic(lua_State* state) { return SetSwitch(state, &DYNController::SetKinematic); }
// dynamics.isKinematic ( hObject )
int IsKinematic(lua_State* state) { return PushSwitch(state, &DYNController::IsKinematic, false); }
// dynamics.setFriction ( hObject, nCoef )
int SetFriction(lua_State* state) { return SetNumberOf(state, &DYNController::SetFriction); }
// dynamics.getFriction ( hObject )
int GetFriction(lua_State* state) { return PushNumberOf(state, &DYNController::GetFriction, 0.0f); }
// dynamics.setSoftness ( hObject, nCoef )
int SetSoftness(lua_State* state) { return SetNumberOf(state, &DYNController::SetSoftness); }
// dynamics.getSoftness ( hObject )
int GetSoftness(lua_State* state) { return PushNumberOf(state, &DYNController::GetSoftness, 0.0f); }
// dynamics.setBounce ( hObject, nCoef )
int SetBounce(lua_State* state) { return SetNumberOf(state, &DYNController::SetBounce); }
// dynamics.getBounce ( hObject )
int GetBounce(lua_State* state) { return PushNumberOf(state, &DYNController::GetBounce, 0.0f); }
// dynamics.setBounceThreshold ( hObject, nThreshold )
int SetBounceThreshold(lua_State* state) { return SetNumberOf(state, &DYNController::SetBounceThreshold); }
// dynamics.getBounceThreshold ( hObject )
int GetBounceThreshold(lua_State* state) { return PushNumberOf(state, &DYNController::GetBounceThreshold, 0.0f); }

int SetDamping(lua_State* state, void (DYNController::*set)(float, float, float), bool perAxis)
{
    LuaStackCheck check(state);
    if (DYNController* controller = ResolveController(state))
    {
        const float x = ReadNumber(state, 2);
        if (perAxis)
            (controller->*set)(x, ReadNumber(state, 3), ReadNumber(state, 4));
        else
            (controller->*set)(x, x, x);
    }
    return check.Return(0);
}

int PushDamping(lua_State* state, const Vector3& (DYNController::*get)() const)
{
    LuaStackCheck check(state);
    const DYNController* controller = ResolveController(state);
    return check.Return(PushVector3(state, controller ? (controller->*get)() : Vector3(0.0f, 0.0f, 0.0f)));
}

// dynamics.setLinearDamping ( hObject, nCoef )
int SetLinearDamping(lua_State* state) { return SetDamping(state, &DYNController::SetLinearDamping, false); }
// dynamics.getLinearDamping ( hObject )
int GetLinearDamping(lua_State* state) { return PushDamping(state, &DYNController::GetLinearDamping); }
// dynamics.setLinearDampingEx ( hObject, x, y, z )
int SetLinearDampingEx(lua_State* state) { return SetDamping(state, &DYNController::SetLinearDamping, true); }
// dynamics.setAngularDamping ( hObject, nCoef )
int SetAngularDamping(lua_State* state) { return SetDamping(state, &DYNController::SetAngularDamping, false); }
// dynamics.getAngularDamping ( hObject )
int GetAngularDamping(lua_State* state) { return PushDamping(state, &DYNController::GetAngularDamping); }
// dynamics.setAngularDampingEx ( hObject, x, y, z )
int SetAngularDampingEx(lua_State* state) { return SetDamping(state, &DYNController::SetAngularDamping, true); }

// dynamics.setLinearSpeedLimit ( hObject, nLimit )
int SetLinearSpeedLimit(lua_State* state) { return SetNumberOf(state, &DYNController::SetLinearSpeedLimit); }
// dynamics.getLinearSpeedLimit ( hObject )
int GetLinearSpeedLimit(lua_State* state)
{
    return PushNumberOf(state, &DYNController::GetLinearSpeedLimit, DYNController::kNoLinearSpeedLimit);
}
// dynamics.setAngularSpeedLimit ( hObject, nLimit )
int SetAngularSpeedLimit(lua_State* state) { return SetNumberOf(state, &DYNController::SetAngularSpeedLimit); }
// dynamics.getAngularSpeedLimit ( hObject )
int GetAngularSpeedLimit(lua_State* state)
{
    return PushNumberOf(state, &DYNController::GetAngularSpeedLimit, DYNController::kDefaultAngularSpeedLimit);
}

// dynamics.setGuardBox ( hObject, xmin, ymin, zmin, xmax, ymax, zmax )
int SetGuardBox(lua_State* state)
{
    LuaStackCheck check(state);
    // Stored as given: corners are not reordered.
    if (DYNController* controller = ResolveController(state))
        controller->SetGuardBox(ReadVector3(state, 2), ReadVector3(state, 5));
    return check.Return(0);
}

// dynamics.setAutoIdleLinearThreshold ( hObject, nThreshold )
int SetAutoIdleLinearThreshold(lua_State* state)
{
    return SetNumberOf(state, &DYNController::SetAutoIdleLinearThreshold);
}
// dynamics.setAutoIdleAngularThreshold ( hObject, nThreshold )
int SetAutoIdleAngularThreshold(lua_State* state)
{
    return SetNumberOf(state, &DYNController::SetAutoIdleAngularThreshold);
}
// dynamics.setAutoIdleTime ( hObject, nTime )
int SetAutoIdleTime(lua_State* state) { return SetNumberOf(state, &DYNController::SetAutoIdleTime); }
// dynamics.setIdle ( hObject, bIdle )
int SetIdle(lua_State* state) { return SetSwitch(state, &DYNController::SetIdle); }
// dynamics.isIdle ( hObject )
int IsIdle(lua_State* state) { return PushSwitch(state, &DYNController::IsIdle, true); }

// dynamics.enableDynamics, enableCollisions, enableRotations, enableGuardBox,
// enableGravity, enableAutoIdle ( hObject, bEnable )
int EnableDynamics(lua_State* state) { return SetSwitch(state, &DYNController::EnableDynamics); }
int EnableCollisions(lua_State* state) { return SetSwitch(state, &DYNController::EnableCollisions); }
int EnableRotations(lua_State* state) { return SetSwitch(state, &DYNController::EnableRotations); }
int EnableGuardBox(lua_State* state) { return SetSwitch(state, &DYNController::EnableGuardBox); }
int EnableGravity(lua_State* state) { return SetSwitch(state, &DYNController::EnableGravity); }
int EnableAutoIdle(lua_State* state) { return SetSwitch(state, &DYNController::EnableAutoIdle); }

// ---------------------------------------------------------------------------
// Collision filtering

int SetBit(lua_State* state, void (DYNController::*set)(uint32_t, bool))
{
    LuaStackCheck check(state);
    if (DYNController* controller = ResolveController(state))
        (controller->*set)(ReadNumberTowardZero(state, 2), ReadBoolean(state, 3));
    return check.Return(0);
}

int PushBit(lua_State* state, bool (DYNController::*get)(uint32_t) const)
{
    LuaStackCheck check(state);
    const DYNController* controller = ResolveController(state);
    PushBoolean(state, controller && (controller->*get)(ReadNumberTowardZero(state, 2)));
    return check.Return(1);
}

// dynamics.setCollisionCategoryBit ( hObject, nBit, bValue )
int SetCollisionCategoryBit(lua_State* state) { return SetBit(state, &DYNController::SetCollisionCategoryBit); }
// dynamics.getCollisionCategoryBit ( hObject, nBit )
int GetCollisionCategoryBit(lua_State* state) { return PushBit(state, &DYNController::GetCollisionCategoryBit); }
// dynamics.setCollisionMaskBit ( hObject, nBit, bValue )
int SetCollisionMaskBit(lua_State* state) { return SetBit(state, &DYNController::SetCollisionMaskBit); }
// dynamics.getCollisionMaskBit ( hObject, nBit )
int GetCollisionMaskBit(lua_State* state) { return PushBit(state, &DYNController::GetCollisionMaskBit); }

// ---------------------------------------------------------------------------
// Forces, impulses and velocities

// A vector and its space from slot 2 on, handed to the controller in global space.
int ApplyVector(lua_State* state, void (DYNController::*apply)(const Vector3&))
{
    LuaStackCheck check(state);
    const Object* object = ResolveObject(state, 1);
    if (DYNController* controller = ControllerOf(object))
        (controller->*apply)(VectorToGlobal(*object, ReadVector3(state, 2), ReadSpaceNumber(state, 5)));
    return check.Return(0);
}

// dynamics.addForce ( hObject, x, y, z, kSpace ), also addConstantForce
int AddForce(lua_State* state) { return ApplyVector(state, &DYNController::AddForce); }
// dynamics.addTorque ( hObject, x, y, z, kSpace ), also addConstantTorque
int AddTorque(lua_State* state) { return ApplyVector(state, &DYNController::AddTorque); }
// dynamics.addLinearImpulse ( hObject, x, y, z, kSpace ), also addPonctualForce
int AddLinearImpulse(lua_State* state) { return ApplyVector(state, &DYNController::AddLinearImpulse); }
// dynamics.addAngularImpulse ( hObject, x, y, z, kSpace ), also addPonctualTorque
int AddAngularImpulse(lua_State* state) { return ApplyVector(state, &DYNController::AddAngularImpulse); }
// dynamics.setLinearVelocity ( hObject, x, y, z, kSpace )
int SetLinearVelocity(lua_State* state) { return ApplyVector(state, &DYNController::SetLinearVelocity); }
// dynamics.setAngularVelocity ( hObject, x, y, z, kSpace )
int SetAngularVelocity(lua_State* state) { return ApplyVector(state, &DYNController::SetAngularVelocity); }

int PushVelocity(lua_State* state, void (DYNController::*get)(Vector3&, Space) const)
{
    LuaStackCheck check(state);
    const DYNController* controller = ResolveController(state);
    Vector3 velocity(0.0f, 0.0f, 0.0f);
    if (controller)
    {
        // A number that names no space reads the velocity as it is stored.
        (controller->*get)(velocity, SpaceOf(ReadSpaceNumber(state, 2)));
    }
    return check.Return(PushVector3(state, velocity));
}

// dynamics.getLinearVelocity ( hObject, kSpace )
int GetLinearVelocity(lua_State* state) { return PushVelocity(state, &DYNController::GetLinearVelocity); }
// dynamics.getAngularVelocity ( hObject, kSpace )
int GetAngularVelocity(lua_State* state) { return PushVelocity(state, &DYNController::GetAngularVelocity); }
// dynamics.getLinearSpeed ( hObject )
int GetLinearSpeed(lua_State* state) { return PushNumberOf(state, &DYNController::GetLinearSpeed, 0.0f); }

// ---------------------------------------------------------------------------
// Last collision

// dynamics.getLastCollisionTime ( hObject )
int GetLastCollisionTime(lua_State* state) { return PushNumberOf(state, &DYNController::GetLastCollisionTime, 0.0f); }

// dynamics.getLastCollisionContactCount ( hObject )
int GetLastCollisionContactCount(lua_State* state)
{
    LuaStackCheck check(state);
    const DYNController* controller = ResolveController(state);
    PushUnsigned(state, controller ? controller->GetLastCollisionContactCount() : 0);
    return check.Return(1);
}

// The controller refuses a contact past the count: the defaults then.
int PushContactVector(lua_State* state, bool (DYNController::*get)(uint32_t, Vector3&) const)
{
    LuaStackCheck check(state);
    const DYNController* controller = ResolveController(state);
    Vector3 v;
    if (controller && (controller->*get)(ReadNumberTowardZero(state, 2), v))
        return check.Return(PushVector3(state, v));
    return check.Return(PushDefaults(state, "vvv"));
}

// dynamics.getLastCollisionContactPositionAt ( hObject, nContact )
int GetLastCollisionContactPositionAt(lua_State* state)
{
    return PushContactVector(state, &DYNController::GetLastCollisionContactPositionAt);
}
// dynamics.getLastCollisionContactNormalAt ( hObject, nContact )
int GetLastCollisionContactNormalAt(lua_State* state)
{
    return PushContactVector(state, &DYNController::GetLastCollisionContactNormalAt);
}

// dynamics.getLastCollisionContactObjectAt ( hObject, nContact )
int GetLastCollisionContactObjectAt(lua_State* state)
{
    LuaStackCheck check(state);
    const DYNController* controller = ResolveController(state);
    Object* other = controller ? controller->GetLastCollisionContactObjectAt(ReadNumberTowardZero(state, 2)) : nullptr;
    if (other)
        PushHandle(state, AIScriptHost::kHandleObject, other);
    else
        lua_pushnil(state);
    return check.Return(1);
}

// ---------------------------------------------------------------------------
// Joints

int CreateJoint(lua_State* state, JointCreator create, OtherRule rule)
{
    LuaStackCheck check(state);
    PushBoolean(state, DynamicsAPI::CreateJoint(ResolveController(state), create, ResolveObject(state, 2), rule,
                                                ReadText(state, 3)));
    return check.Return(1);
}

// dynamics.createBallJoint ( hObject, hOtherObject, sJointName )
int CreateBallJoint(lua_State* state)
{
    return CreateJoint(state, &DYNController::CreateBallJoint, kOtherWithController);
}
// dynamics.createSliderJoint ( hObject, hOtherObject, sJointName )
int CreateSliderJoint(lua_State* state)
{
    return CreateJoint(state, &DYNController::CreateSliderJoint, kOtherAsGiven);
}
// dynamics.createHingeJoint ( hObject, hOtherObject, sJointName )
int CreateHingeJoint(lua_State* state)
{
    return CreateJoint(state, &DYNController::CreateHingeJoint, kOtherAsGiven);
}
// dynamics.createHinge2Joint ( hObject, hOtherObject, sJointName )
int CreateHinge2Joint(lua_State* state)
{
    return CreateJoint(state, &DYNController::CreateHinge2Joint, kBothNeedControllers);
}
// dynamics.createUniversalJoint ( hObject, hOtherObject, sJointName )
int CreateUniversalJoint(lua_State* state)
{
    return CreateJoint(state, &DYNController::CreateUniversalJoint, kOtherAsGiven);
}

// dynamics.destroyJoint ( hObject, sJointName )
int DestroyJoint(lua_State* state)
{
    LuaStackCheck check(state);
    if (DYNController* controller = ResolveController(state))
        controller->DestroyJoint(ReadJointID(state, 2));
    return check.Return(0);
}

typedef void (DYNController::*JointVectorSetter)(uint32_t, const Vector3&);

// ( hObject, sJointName, x, y, z, kSpace ): a point or a direction, brought
// into the object's frame.
int SetJointVector(lua_State* state, JointVectorSetter set, bool point)
{
    LuaStackCheck check(state);
    const Object* object = ResolveObject(state, 1);
    if (DYNController* controller = ControllerOf(object))
        (controller->*set)(ReadJointID(state, 2),
                           JointVectorToLocal(*object, ReadVector3(state, 3), ReadSpaceNumber(state, 6), point));
    return check.Return(0);
}

// ( hObject, sJointName, nValue ): the value, or an angle in degrees.
int SetJointValue(lua_State* state, JointValueSetter set, bool degrees)
{
    LuaStackCheck check(state);
    DynamicsAPI::SetJointValue(ResolveController(state), set, ReadJointID(state, 2), ReadNumber(state, 3), degrees);
    return check.Return(0);
}
int SetJointAngle(lua_State* state, JointValueSetter set) { return SetJointValue(state, set, true); }
int SetJointPlain(lua_State* state, JointValueSetter set) { return SetJointValue(state, set, false); }

// Anchors ( hObject, sJointName, x, y, z, kSpace ):
// dynamics.setBallJointAnchor, setHingeJointAnchor, setHinge2JointAnchor, setUniversalJointAnchor
int SetBallJointAnchor(lua_State* state) { return SetJointVector(state, &DYNController::SetBallJointAnchor, true); }
int SetHingeJointAnchor(lua_State* state) { return SetJointVector(state, &DYNController::SetHingeJointAnchor, true); }
int SetHinge2JointAnchor(lua_State* state) { return SetJointVector(state, &DYNController::SetHinge2JointAnchor, true); }
int SetUniversalJointAnchor(lua_State* state)
{
    return SetJointVector(state, &DYNController::SetUniversalJointAnchor, true);
}

// Axes ( hObject, sJointName, x, y, z, kSpace ): dynamics.setSliderJointAxis,
// setHingeJointAxis, setHinge2JointAxis1 and 2, setUniversalJointAxis1 and 2
int SetSliderJointAxis(lua_State* state) { return SetJointVector(state, &DYNController::SetSliderJointAxis, false); }
int SetHingeJointAxis(lua_State* state) { return SetJointVector(state, &DYNController::SetHingeJointAxis, false); }
int SetHinge2JointAxis1(lua_State* state) { return SetJointVector(state, &DYNController::SetHinge2JointAxis1, false); }
int SetHinge2JointAxis2(lua_State* state) { return SetJointVector(state, &DYNController::SetHinge2JointAxis2, false); }
int SetUniversalJointAxis1(lua_State* state)
{
    return SetJointVector(state, &DYNController::SetUniversalJointAxis1, false);
}
int SetUniversalJointAxis2(lua_State* state)
{
    return SetJointVector(state, &DYNController::SetUniversalJointAxis2, false);
}

// Distances ( hObject, sJointName, nDistance ):
// dynamics.setSliderJointAxisExtensionLimitMin and Max
int SetSliderJointAxisExtensionLimitMin(lua_State* state)
{
    return SetJointPlain(state, &DYNController::SetSliderJointAxisExtensionLimitMin);
}
int SetSliderJointAxisExtensionLimitMax(lua_State* state)
{
    return SetJointPlain(state, &DYNController::SetSliderJointAxisExtensionLimitMax);
}

// Angles in degrees ( hObject, sJointName, nAngle ): the hinge, hinge-2 and
// universal angle limits
int SetHingeJointAxisAngleLimitMin(lua_State* state)
{
    return SetJointAngle(state, &DYNController::SetHingeJointAxisAngleLimitMin);
}
int SetHingeJointAxisAngleLimitMax(lua_State* state)
{
    return SetJointAngle(state, &DYNController::SetHingeJointAxisAngleLimitMax);
}
// Also setHinge2JointAxis1AngleMin.
int SetHinge2JointAxis1AngleLimitMin(lua_State* state)
{
    return SetJointAngle(state, &DYNController::SetHinge2JointAxis1AngleLimitMin);
}
// Also setHinge2JointAxis1AngleMax.
int SetHinge2JointAxis1AngleLimitMax(lua_State* state)
{
    return SetJointAngle(state, &DYNController::SetHinge2JointAxis1AngleLimitMax);
}
int SetUniversalJointAxis1AngleLimitMin(lua_State* state)
{
    return SetJointAngle(state, &DYNController::SetUniversalJointAxis1AngleLimitMin);
}
int SetUniversalJointAxis1AngleLimitMax(lua_State* state)
{
    return SetJointAngle(state, &DYNController::SetUniversalJointAxis1AngleLimitMax);
}
int SetUniversalJointAxis2AngleLimitMin(lua_State* state)
{
    return SetJointAngle(state, &DYNController::SetUniversalJointAxis2AngleLimitMin);
}
int SetUniversalJointAxis2AngleLimitMax(lua_State* state)
{
    return SetJointAngle(state, &DYNController::SetUniversalJointAxis2AngleLimitMax);
}

// dynamics.setHinge2JointAxis2MotorSpeedLimit ( hObject, sJointName, nSpeed ), degrees per second
int SetHinge2JointAxis2MotorSpeedLimit(lua_State* state)
{
    return SetJointAngle(state, &DYNController::SetHinge2JointAxis2MotorSpeedLimit);
}
// dynamics.setHinge2JointAxis2MotorAcceleration ( hObject, sJointName, nPower ), degrees
int SetHinge2JointAxis2MotorAcceleration(lua_State* state)
{
    return SetJointAngle(state, &DYNController::SetHinge2JointAxis2MotorAcceleration);
}

// Plain values ( hObject, sJointName, nValue ): the ERP, CFM and bounce setters
int SetSliderJointAxisExtensionLimitERP(lua_State* state)
{
    return SetJointPlain(state, &DYNController::SetSliderJointAxisExtensionLimitERP);
}
int SetSliderJointAxisExtensionLimitCFM(lua_State* state)
{
    return SetJointPlain(state, &DYNController::SetSliderJointAxisExtensionLimitCFM);
}
int SetSliderJointAxisExtensionLimitBounce(lua_State* state)
{
    return SetJointPlain(state, &DYNController::SetSliderJointAxisExtensionLimitBounce);
}
int SetHingeJointAxisAngleLimitERP(lua_State* state)
{
    return SetJointPlain(state, &DYNController::SetHingeJointAxisAngleLimitERP);
}
int SetHingeJointAxisAngleLimitCFM(lua_State* state)
{
    return SetJointPlain(state, &DYNController::SetHingeJointAxisAngleLimitCFM);
}
int SetHinge2JointAxis1AngleLimitERP(lua_State* state)
{
    return SetJointPlain(state, &DYNController::SetHinge2JointAxis1AngleLimitERP);
}
int SetHinge2JointAxis1AngleLimitCFM(lua_State* state)
{
    return SetJointPlain(state, &DYNController::SetHinge2JointAxis1AngleLimitCFM);
}
int SetHinge2JointAxis1SuspensionERP(lua_State* state)
{
    return SetJointPlain(state, &DYNController::SetHinge2JointAxis1SuspensionERP);
}
int SetHinge2JointAxis1SuspensionCFM(lua_State* state)
{
    return SetJointPlain(state, &DYNController::SetHinge2JointAxis1SuspensionCFM);
}
int SetUniversalJointAxis1AngleLimitERP(lua_State* state)
{
    return SetJointPlain(state, &DYNController::SetUniversalJointAxis1AngleLimitERP);
}
int SetUniversalJointAxis1AngleLimitCFM(lua_State* state)
{
    return SetJointPlain(state, &DYNController::SetUniversalJointAxis1AngleLimitCFM);
}
int SetUniversalJointAxis2AngleLimitERP(lua_State* state)
{
    return SetJointPlain(state, &DYNController::SetUniversalJointAxis2AngleLimitERP);
}
int SetUniversalJointAxis2AngleLimitCFM(lua_State* state)
{
    return SetJointPlain(state, &DYNController::SetUniversalJointAxis2AngleLimitCFM);
}

// ---------------------------------------------------------------------------
// Older entries

// dynamics.setCenterOfGravityOffset ( hObject, x, y, z ): kept for old
// scripts, it does nothing.
int SetCenterOfGravityOffset(lua_State* state)
{
    LuaStackCheck check(state);
    IgnoreArguments(state, 1, "hnnn");
    return check.Return(0);
}

// dynamics.getCenterOfGravityOffset ( hObject ): always the origin.
int GetCenterOfGravityOffset(lua_State* state)
{
    LuaStackCheck check(state);
    IgnoreArguments(state, 1, "h");
    return check.Return(PushVector3(state, Vector3(0.0f, 0.0f, 0.0f)));
}

} // namespace DynamicsPackage

#include "Generated/AIScriptAPI_DynamicsTable.inc"

} // namespace EngineCore
} // namespace Orrery
