// The script package "dynamics". Script API layer; one static instance, listed
// by the AIScriptAPI and registered into Lua by each game's script host. Its
// entry tables are generated from Manifests/dynamics.api. Main thread.
#pragma once

#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class DYNController;
class Object;

// The package's engine work, shared by its Lua and native bindings.
namespace DynamicsAPI {
// The object's dynamics controller; null without an object or a controller.
DYNController* ControllerOf(const Object* object);
// The same, made first when the object has none (the body creators); null
// without an object or when it cannot be made.
DYNController* ControllerForBody(Object* object);
// A space number read back into: 1 parent, 2 local, anything else global.
Space SpaceOf(uint32_t number);
// A direction given in space number 1 (parent) or 2 (local), into global
// space by rotation only: through the parent's rotation (none without a
// parent) or the object's own; any other number is global already.
Vector3 VectorToGlobal(const Object& object, Vector3 v, uint32_t space);
// A joint anchor (a point) or axis (a direction) given in space number 0
// (global) or 1 (parent), into the object's frame without scale: global
// through its parents, parent by undoing its own translation and rotation;
// any other number is local already.
Vector3 JointVectorToLocal(const Object& object, Vector3 v, uint32_t space, bool point);
// Joints are keyed by the CRC-32 of their names; no name is the empty one.
uint32_t JointID(const char* name);

// Which other objects a joint creator hands on.
enum OtherRule
{
    kOtherAsGiven,        // none for a bad handle: the static world
    kOtherWithController, // only one with a dynamics controller
    kBothNeedControllers  // both objects need one, else no joint
};
typedef bool (DYNController::*JointCreator)(uint32_t, Object*);
// The joint keyed by the name's id, which keeps the name for the log. False
// without a controller, when the rule refuses the other object or when the
// controller refuses the joint.
bool CreateJoint(DYNController* controller, JointCreator create, Object* other, OtherRule rule, const char* name);
typedef void (DYNController::*JointValueSetter)(uint32_t, float);
// The value as given or, for angles, from degrees into radians.
void SetJointValue(DYNController* controller, JointValueSetter set, uint32_t id, float value, bool degrees);
} // namespace DynamicsAPI

class AIScriptAPI_Dynamics : public ScriptAPIPackage
{
public:
    static AIScriptAPI_Dynamics& GetInstance();

    const char* GetName() const override { return "dynamics"; }
    uint32_t GetFunctionCount() const override;
    uint32_t GetConstantCount() const override;
    // Null beyond the counts.
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override;
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override;

private:
    AIScriptAPI_Dynamics() = default;
};

} // namespace EngineCore
} // namespace Orrery
