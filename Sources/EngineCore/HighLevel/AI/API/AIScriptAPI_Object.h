// The script package "object". Script API layer; one static instance, listed
// by the AIScriptAPI and registered into Lua by each game's script host. Its
// entry tables are generated from Manifests/object.api. Main thread.
#pragma once

#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"
#include "EngineCore/LowLevel/Core/Transform.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class Object;

// The placement, identity, hierarchy, switch and bounds work of the package,
// shared by its Lua and native bindings. A null object is a failed handle:
// setters do nothing, getters give the defaults named here. Every setter
// that reaches its object marks its bounding volumes stale up and down,
// except the switch setters, which only change bits and values.
namespace ObjectAPI {

// Identity. The id as eight lower-case hex digits; "00000000" without object.
void FormatHashCode(const Object* object, char (&text)[9]);
// Kind 0 asks for no attribute at all; any other value for a shared bit.
bool IsKindOf(const Object* object, uint32_t kind);
// 0 any of the five controllers, 1 AI .. 5 sound; false above 5.
bool HasController(const Object* object, uint32_t kind);
// "" without object or model.
const char* GetModelName(const Object* object);

// Hierarchy. A null or self parent only detaches; a descendant as parent is
// refused (nothing changes). A group left empty loses its attribute.
void SetParent(Object* object, Object* parent, bool keepGlobalTransform);
uint32_t GetChildCount(const Object* object);
// Null past the count.
Object* GetChildAt(const Object* object, uint32_t index);
// Options 0 to 4 (translation, rotation, scale, translation by parent
// rotation, by parent scale); the first three form a chain. False for a
// refusal or an unknown option.
bool SetTransformOption(Object* object, uint32_t option, bool enable);
bool GetTransformOption(const Object* object, uint32_t option);
// By the CRC-32 of the name's length bytes; false, nothing changed, without
// a parent with a skinned shape or a joint of that name.
bool BindToParentSkeletonJoint(Object* object, const char* name, uint32_t length);
void UnbindFromParentSkeletonJoint(Object* object);

// Switches: bits of the object's flags.
void SetFlag(Object* object, uint32_t flag, bool on);
bool HasFlag(const Object* object, uint32_t flag);
// False at the first object up the parent chain with the flag (and without object).
bool NoAncestorHas(const Object* object, uint32_t flag);
// The object and every ancestor visible.
bool IsVisible(const Object* object);
bool IsActive(const Object* object);

// Bounds, refreshed first when stale. Without object: radius 0, centre and
// box minimum the largest float, box maximum its negative.
float GetBoundingSphereRadius(Object* object);
Vector3 GetBoundingSphereCenter(Object* object);
Vector3 GetBoundingBoxMin(Object* object);
Vector3 GetBoundingBoxMax(Object* object);
// Between the global translations; false when either object is missing.
bool GetDistance(const Object* object, const Object* other, float& distance);

// Translation, scale and axes. Getters give (0, 0, 0) without object, the
// scale (1, 1, 1); a value in local space is (0, 0, 0).
Vector3 GetTranslation(const Object* object, Space space);
Vector3 GetScale(const Object* object);
// Axis 0 X, 1 Y, 2 Z, negated for the direction.
Vector3 GetAxis(const Object* object, uint32_t axis, Space space, bool negate);
void SetTranslation(Object* object, const Vector3& translation, Space space);
void Translate(Object* object, const Vector3& offset, Space space);
void MatchTranslation(Object* object, const Object* other, Space space);
// A share of the way (clamped to 0..1) from the translation in the space.
void TranslateTo(Object* object, const Vector3& target, Space space, float factor);
// Zero and negative scales are stored as given.
void SetScale(Object* object, const Vector3& scale);
// The value carried between spaces given as read (above 2 leaves it);
// a direction only turns. Unchanged without object.
Vector3 Carry(const Object* object, const Vector3& value, uint32_t from, uint32_t to, bool point);

// Rotation. Script rotations become stored ones: Euler angles (see
// AIScriptAPIBinding::FromEulerDegrees), axis-angle and quaternions with w
// negated, yaw-pitch-roll as built.
Quaternion FromYawPitchRollDegrees(const Vector3& degrees);
Quaternion FromAxisAngleDegrees(const Vector3& axis, float degrees);
// Normalised when its squared length exceeds 0.000001.
Quaternion FromScriptQuaternion(float x, float y, float z, float w);
enum RotationAction
{
    kRotationSet,
    kRotationRotate,
    // From the rotation in the space toward the given one by the factor.
    kRotationBlend
};
void ApplyRotation(Object* object, const Quaternion& rotation, Space space, RotationAction action,
                   float factor = 0.0f);
// Euler degrees of the rotation in the space; (0, 0, 0) without object.
Vector3 GetRotationDegrees(const Object* object, Space space);
// The rotation in the space with the script's w; (0, 0, 0, 1) without object.
Quaternion GetRotationQuaternion(const Object* object, Space space);
void MatchRotation(Object* object, const Object* other, Space space);
// The position turns about the point; a space above 2 (as read) turns nothing.
void RotateAround(Object* object, const Vector3& point, const Quaternion& rotation, uint32_t space);
void LookAt(Object* object, const Vector3& target, const Vector3& up, float factor, Space space);

// Counted references that outlive a script call's handles, by the object's
// serial number: acquiring takes a reference on the object (0 without
// object); a number never acquired, or whose references were all dropped,
// names no object and releases nothing.
uint32_t AcquireReference(Object* object);
Object* ResolveReference(uint32_t reference);
void ReleaseReference(uint32_t reference);
// Drops every reference still held (tests, shutdown).
void ReleaseAllReferences();

} // namespace ObjectAPI

class AIScriptAPI_Object : public ScriptAPIPackage
{
public:
    static AIScriptAPI_Object& GetInstance();

    const char* GetName() const override { return "object"; }
    uint32_t GetFunctionCount() const override;
    uint32_t GetConstantCount() const override;
    // Null beyond the counts.
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override;
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override;

private:
    AIScriptAPI_Object() = default;
};

} // namespace EngineCore
} // namespace Orrery
