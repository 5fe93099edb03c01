#include "AIScriptAPI_Object.h"

#include "AIScriptAPIBinding.h"
#include "AIScriptAPI_AIRoutines.h"
#include "AIScriptAPIValues.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/AI/MessageRecord.h"
#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Scripting/LuaStackCheck.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/CRC32.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"

#include <lua.h>

#include <cmath>
#include <cstdio>
#include <map>

namespace Orrery {
namespace EngineCore {

using namespace AIScriptAPIBinding;

// Named, not anonymous: unity builds put packages into one file.
namespace ObjectPackage {

const float kLargestFloat = 3.4028235e38f;
// A script quaternion shorter than this (squared) is used as given.
const float kMinQuaternionLengthSquared = 1e-6f;

enum ControllerKind : uint32_t
{
    kControllerAny = 0,
    kControllerAI = 1,
    kControllerAnimation = 2,
    kControllerDynamics = 3,
    kControllerNavigation = 4,
    kControllerSound = 5
};
enum TransformOption : uint32_t
{
    kOptionInheritsTranslation = 0,
    kOptionInheritsRotation = 1,
    kOptionInheritsScale = 2,
    kOptionTranslationByRotation = 3,
    kOptionTranslationByScale = 4,
    kOptionCount
};
const uint32_t kOptionFlags[kOptionCount] = {Transform::kFlagInheritTranslation, Transform::kFlagInheritRotation,
                                             Transform::kFlagInheritMatrix, Transform::kFlagTranslationRotatedByParent,
                                             Transform::kFlagTranslationScaledByParent};

// postEvent logs the two texts without a prefix; both log errors and skip other handles.
const AIScriptAPIValues::QueuedRules kSendEventRules = {"object.sendEvent: ", false, false};
const AIScriptAPIValues::QueuedRules kPostEventRules = {"", false, false};
const char* const kImmediatePrefix = "object.sendEventImmediate: ";

// ---------------------------------------------------------------------------
// Shared helpers

// A NaN factor clamps to 0.
float ClampFactor(float factor) { return factor > 0.0f ? (factor < 1.0f ? factor : 1.0f) : 0.0f; }

// Every change to a transform or the hierarchy makes the volumes stale both ways.
void Invalidate(Object& object) { object.InvalidateBoundingVolumesInternal(true, true); }

// Sets the translation a share (clamped to 0..1) of the way from one value to another.
void TranslateToward(Object& object, const Vector3& from, const Vector3& to, Space space, float factor)
{
    const float f = ClampFactor(factor);
    object.GetTransform().SetTranslation(
        Vector3(from.x + f * (to.x - from.x), from.y + f * (to.y - from.y), from.z + f * (to.z - from.z)), space);
    Invalidate(object);
}

Vector3 Filled(float value) { return Vector3(value, value, value); }

void UpdateStaleVolumes(Object& object)
{
    if (object.GetState() & Object::kStateBoundingVolumesStale)
        object.UpdateBoundingVolumes();
}

// Takes the object out of its parent's group; a group left empty loses its attribute.
void DetachFromParent(Object& object, bool keepGlobalTransform)
{
    Object* parent = object.GetParent();
    ObjectGroupAttributes* group = parent ? parent->GetGroupAttributes() : nullptr;
    if (!group)
        return;
    parent->AddRef();
    for (uint32_t i = 0; i < group->GetChildCount(); ++i)
    {
        if (group->GetChildAt(i) == &object)
        {
            group->RemoveChildAt(i, keepGlobalTransform);
            break;
        }
    }
    if (group->GetChildCount() == 0)
        parent->DestroyAttributes(Object::kTypeGroup, true);
    parent->Release();
}

// The skeleton of a parent shape whose mesh is skinned; null otherwise.
const GFXSkeleton* FindParentSkeleton(const Object& object)
{
    const Object* parent = object.GetParent();
    const ObjectShapeAttributes* shape =
        parent ? static_cast<const ObjectShapeAttributes*>(parent->GetAttributes(Object::kTypeShape)) : nullptr;
    const GFXMeshInstance* instance = shape ? shape->GetMeshInstance() : nullptr;
    const GFXMesh* mesh = instance ? instance->GetMesh() : nullptr;
    return mesh && mesh->IsSkinned() ? mesh->GetSkeleton() : nullptr;
}

// Acquired references: serial number -> references this registry holds.
std::map<uint32_t, uint32_t>& AcquiredReferences()
{
    static std::map<uint32_t, uint32_t> references;
    return references;
}

} // namespace ObjectPackage

namespace ObjectAPI {

using namespace ObjectPackage;

void FormatHashCode(const Object* object, char (&text)[9])
{
    std::snprintf(text, sizeof(text), "%08x", static_cast<unsigned>(object ? object->GetID() : 0));
}

bool IsKindOf(const Object* object, uint32_t kind)
{
    return object && (kind == 0 ? object->GetTypeMask() == 0 : (object->GetTypeMask() & kind) != 0);
}

bool HasController(const Object* object, uint32_t kind)
{
    static const uint32_t flags[] = {
        Object::kFlagHasAIController | Object::kFlagHasAnimController | Object::kFlagHasDYNController |
            Object::kFlagHasNAVController | Object::kFlagHasSoundController,
        Object::kFlagHasAIController, Object::kFlagHasAnimController, Object::kFlagHasDYNController,
        Object::kFlagHasNAVController, Object::kFlagHasSoundController};
    return object && kind <= ObjectPackage::kControllerSound && (object->GetFlags() & flags[kind]) != 0;
}

const char* GetModelName(const Object* object)
{
    return object && object->GetModel() ? object->GetModel()->GetName().GetBuffer() : "";
}

void SetParent(Object* object, Object* parent, bool keepGlobalTransform)
{
    if (!object)
        return;
    // A descendant as parent would be refused after the detach: refuse it before.
    if (parent && parent != object && object->IsAncestorOf(parent))
        return;
    // The object may hold its only reference through its parent link.
    object->AddRef();
    DetachFromParent(*object, keepGlobalTransform);
    if (parent && parent != object)
    {
        if (parent->GetGroupAttributes() ||
            (parent->CreateAttributes(Object::kTypeGroup, true) && parent->GetGroupAttributes()))
            parent->GetGroupAttributes()->AddChild(object, keepGlobalTransform, -1);
    }
    Invalidate(*object);
    object->Release();
}

uint32_t GetChildCount(const Object* object)
{
    const ObjectGroupAttributes* group = object ? object->GetGroupAttributes() : nullptr;
    return group ? group->GetChildCount() : 0;
}

Object* GetChildAt(const Object* object, uint32_t index)
{
    const ObjectGroupAttributes* group = object ? object->GetGroupAttributes() : nullptr;
    return group && index < group->GetChildCount() ? group->GetChildAt(index) : nullptr;
}

bool SetTransformOption(Object* object, uint32_t option, bool enable)
{
    if (!object)
        return false;
    Transform& transform = object->GetTransform();
    const uint32_t flags = transform.GetFlags();
    const bool translation = (flags & Transform::kFlagInheritTranslation) != 0;
    const bool rotation = (flags & Transform::kFlagInheritRotation) != 0;
    const bool scale = (flags & Transform::kFlagInheritMatrix) != 0;
    bool allowed = false;
    switch (option)
    {
    case ObjectPackage::kOptionInheritsTranslation: allowed = enable || !(rotation && scale); break;
    case ObjectPackage::kOptionInheritsRotation: allowed = enable ? translation : !scale; break;
    case ObjectPackage::kOptionInheritsScale: allowed = !enable || (translation && rotation); break;
    case ObjectPackage::kOptionTranslationByRotation:
    case ObjectPackage::kOptionTranslationByScale: allowed = true; break;
    default: break;
    }
    if (allowed)
    {
        const uint32_t inheritance = flags & Transform::kFlagInheritanceMask;
        const uint32_t flag = ObjectPackage::kOptionFlags[option];
        // SetInheritanceFlags marks the transform dirty even when nothing changes.
        transform.SetInheritanceFlags(enable ? (inheritance | flag) : (inheritance & ~flag));
    }
    Invalidate(*object);
    return allowed;
}

bool GetTransformOption(const Object* object, uint32_t option)
{
    return object && option < ObjectPackage::kOptionCount &&
           (object->GetTransform().GetFlags() & ObjectPackage::kOptionFlags[option]) != 0;
}

bool BindToParentSkeletonJoint(Object* object, const char* name, uint32_t length)
{
    const GFXSkeleton* skeleton = object ? FindParentSkeleton(*object) : nullptr;
    if (!skeleton)
        return false;
    const uint32_t joint = ComputeCRC32(length, name, 0);
    uint32_t index = 0;
    if (!skeleton->FindJoint(joint, index))
        return false;
    object->BindTransformToParentSkeletonJoint(joint);
    Invalidate(*object);
    return true;
}

void UnbindFromParentSkeletonJoint(Object* object)
{
    if (!object)
        return;
    object->BindTransformToParentSkeletonJoint(Object::kNoSkeletonJoint);
    Invalidate(*object);
}

void SetFlag(Object* object, uint32_t flag, bool on)
{
    if (object)
        object->SetFlags(on ? (object->GetFlags() | flag) : (object->GetFlags() & ~flag));
}

bool HasFlag(const Object* object, uint32_t flag) { return object && (object->GetFlags() & flag) != 0; }

bool NoAncestorHas(const Object* object, uint32_t flag)
{
    if (!object)
        return false;
    for (; object; object = object->GetParent())
    {
        if (object->GetFlags() & flag)
            return false;
    }
    return true;
}

bool IsVisible(const Object* object)
{
    bool visible = object != nullptr;
    for (; object && visible; object = object->GetParent())
        visible = (object->GetFlags() & Object::kFlagVisible) != 0;
    return visible;
}

bool IsActive(const Object* object) { return object && (object->GetState() & Object::kStateActive) != 0; }

float GetBoundingSphereRadius(Object* object)
{
    if (!object)
        return 0.0f;
    UpdateStaleVolumes(*object);
    return object->GetBoundingSphere().radius;
}

Vector3 GetBoundingSphereCenter(Object* object)
{
    if (!object)
        return Filled(ObjectPackage::kLargestFloat);
    UpdateStaleVolumes(*object);
    return object->GetBoundingSphere().center;
}

// An invalid handle gives an empty box, which a union of boxes ignores.
Vector3 GetBoundingBoxMin(Object* object)
{
    if (!object)
        return Filled(ObjectPackage::kLargestFloat);
    UpdateStaleVolumes(*object);
    return object->GetBoundingBox().min;
}

Vector3 GetBoundingBoxMax(Object* object)
{
    if (!object)
        return Filled(-ObjectPackage::kLargestFloat);
    UpdateStaleVolumes(*object);
    return object->GetBoundingBox().max;
}

bool GetDistance(const Object* object, const Object* other, float& distance)
{
    if (!object || !other)
        return false;
    const Vector3 a = CurrentTranslation(*object, kSpaceGlobal);
    const Vector3 b = CurrentTranslation(*other, kSpaceGlobal);
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    return true;
}

Vector3 GetTranslation(const Object* object, Space space)
{
    return object ? CurrentTranslation(*object, space) : Vector3(0.0f, 0.0f, 0.0f);
}

Vector3 GetScale(const Object* object)
{
    return object ? object->GetTransform().GetScale() : Vector3(1.0f, 1.0f, 1.0f);
}

Vector3 GetAxis(const Object* object, uint32_t axis, Space space, bool negate)
{
    Vector3 v(0.0f, 0.0f, 0.0f);
    if (!object)
        return v;
    const Transform& transform = object->GetTransform();
    if (axis == 0)
        transform.GetXAxis(v, space);
    else if (axis == 1)
        transform.GetYAxis(v, space);
    else
        transform.GetZAxis(v, space);
    return negate ? Vector3(-v.x, -v.y, -v.z) : v;
}

void SetTranslation(Object* object, const Vector3& translation, Space space)
{
    if (!object)
        return;
    object->GetTransform().SetTranslation(translation, space);
    Invalidate(*object);
}

void Translate(Object* object, const Vector3& offset, Space space)
{
    if (!object)
        return;
    object->GetTransform().Translate(offset, space);
    Invalidate(*object);
}

void MatchTranslation(Object* object, const Object* other, Space space)
{
    if (object && other)
        SetTranslation(object, CurrentTranslation(*other, space), space);
}

void TranslateTo(Object* object, const Vector3& target, Space space, float factor)
{
    if (!object)
        return;
    TranslateToward(*object, CurrentTranslation(*object, space), target, space, factor);
}

void SetScale(Object* object, const Vector3& scale)
{
    if (!object)
        return;
    object->GetTransform().SetScale(scale);
    Invalidate(*object);
}

Vector3 Carry(const Object* object, const Vector3& value, uint32_t from, uint32_t to, bool point)
{
    Vector3 v = value;
    if (!object)
        return v;
    const Transform& transform = object->GetTransform();
    const Object* parent = object->GetParent();
    const bool move = point, scale = point;
    if (from == kSpaceGlobal && to == kSpaceParent)
    {
        if (parent)
            transform.ParentGlobalToLocal(v, move, true, scale, true);
    }
    else if (from == kSpaceGlobal && to == kSpaceLocal)
        transform.GlobalToLocal(v, move, true, scale, true);
    else if (from == kSpaceParent && to == kSpaceGlobal)
    {
        if (parent)
            parent->GetTransform().LocalToGlobal(v, move, true, scale, true);
    }
    else if (from == kSpaceParent && to == kSpaceLocal)
        transform.ApplyInverseLocal(v, move, true, scale);
    else if (from == kSpaceLocal && to == kSpaceGlobal)
        transform.LocalToGlobal(v, move, true, scale, true);
    else if (from == kSpaceLocal && to == kSpaceParent)
        transform.ApplyLocal(v, move, true, scale, true);
    return v;
}

Quaternion FromYawPitchRollDegrees(const Vector3& degrees)
{
    Quaternion q;
    return Quaternion::SetYawPitchRoll(q, degrees.x * kDegreesToRadians, degrees.y * kDegreesToRadians,
                                       degrees.z * kDegreesToRadians);
}

Quaternion FromAxisAngleDegrees(const Vector3& axis, float degrees)
{
    Quaternion q;
    Quaternion::SetAxisAngle(q, axis, degrees * kDegreesToRadians);
    q.w = -q.w;
    return q;
}

Quaternion FromScriptQuaternion(float x, float y, float z, float w)
{
    Quaternion q(x, y, z, -w);
    const float lengthSquared = q.LengthSquared();
    if (lengthSquared > ObjectPackage::kMinQuaternionLengthSquared)
    {
        const float scale = 1.0f / std::sqrt(lengthSquared);
        q = Quaternion(q.x * scale, q.y * scale, q.z * scale, q.w * scale);
    }
    return q;
}

void ApplyRotation(Object* object, const Quaternion& rotation, Space space, RotationAction action, float factor)
{
    if (!object)
        return;
    Transform& transform = object->GetTransform();
    if (action == kRotationSet)
        transform.SetRotation(rotation, space);
    else if (action == kRotationRotate)
        transform.Rotate(rotation, space);
    else
        transform.InterpolateRotation(CurrentRotation(*object, space), rotation, space, factor);
    Invalidate(*object);
}

Vector3 GetRotationDegrees(const Object* object, Space space)
{
    Vector3 angles(0.0f, 0.0f, 0.0f);
    if (!object)
        return angles;
    Quaternion q = CurrentRotation(*object, space);
    q.w = -q.w;
    Quaternion::GetEulerAngles(q, angles);
    return Vector3(angles.x * kRadiansToDegrees, angles.y * kRadiansToDegrees, angles.z * kRadiansToDegrees);
}

Quaternion GetRotationQuaternion(const Object* object, Space space)
{
    if (!object)
        return Quaternion();
    const Quaternion q = CurrentRotation(*object, space);
    return Quaternion(q.x, q.y, q.z, -q.w);
}

void MatchRotation(Object* object, const Object* other, Space space)
{
    if (object && other)
        ApplyRotation(object, CurrentRotation(*other, space), space, kRotationSet);
}

void RotateAround(Object* object, const Vector3& point, const Quaternion& rotation, uint32_t space)
{
    if (!object)
        return;
    if (space <= kSpaceLocal)
        object->GetTransform().RotateAround(point, rotation, static_cast<Space>(space));
    Invalidate(*object);
}

void LookAt(Object* object, const Vector3& target, const Vector3& up, float factor, Space space)
{
    if (!object)
        return;
    object->GetTransform().LookAt(target, up, factor, space);
    Invalidate(*object);
}

uint32_t AcquireReference(Object* object)
{
    if (!object)
        return 0;
    object->AddRef();
    ++AcquiredReferences()[object->GetSerialNumber()];
    return object->GetSerialNumber();
}

Object* ResolveReference(uint32_t reference)
{
    std::map<uint32_t, uint32_t>& references = AcquiredReferences();
    return references.count(reference) ? Object::FindBySerialNumber(reference) : nullptr;
}

void ReleaseReference(uint32_t reference)
{
    std::map<uint32_t, uint32_t>& references = AcquiredReferences();
    const auto found = references.find(reference);
    if (found == references.end())
        return;
    Object* object = Object::FindBySerialNumber(reference);
    if (--found->second == 0 || !object)
        references.erase(found);
    if (object)
        object->Release();
}

void ReleaseAllReferences()
{
    std::map<uint32_t, uint32_t> held;
    held.swap(AcquiredReferences());
    for (const auto& entry : held)
    {
        Object* object = Object::FindBySerialNumber(entry.first);
        for (uint32_t i = 0; object && i < entry.second; ++i)
            object->Release();
    }
}

} // namespace ObjectAPI

namespace ObjectPackage {

// ---------------------------------------------------------------------------
// Kinds, hierarchy and flags

// object.getHashCode ( hObject ): the id as eight lower-case hex digits.
int GetHashCode(lua_State* state)
{
    LuaStackCheck check(state);
    char text[9];
    ObjectAPI::FormatHashCode(ResolveObject(state, 1), text);
    PushText(state, text);
    return check.Return(1);
}

// object.isEqualTo ( hObject, hOtherObject ): two bad handles are equal too.
int IsEqualTo(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, ResolveObject(state, 1) == ResolveObject(state, 2));
    return check.Return(1);
}

// object.isKindOf ( hObject, kType ): kTypeDummy asks for no attribute; a sum asks for any.
int IsKindOf(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, ObjectAPI::IsKindOf(ResolveObject(state, 1), ReadIndex(state, 2)));
    return check.Return(1);
}

// object.hasController ( hObject, kControllerType )
int HasController(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, ObjectAPI::HasController(ResolveObject(state, 1), ReadIndex(state, 2)));
    return check.Return(1);
}

// object.getScene ( hObject )
int GetScene(lua_State* state)
{
    LuaStackCheck check(state);
    Object* object = ResolveObject(state, 1);
    PushHandle(state, AIScriptHost::kHandleScene, object ? object->GetScene() : nullptr);
    return check.Return(1);
}

// object.getParent ( hObject )
int GetParent(lua_State* state)
{
    LuaStackCheck check(state);
    Object* object = ResolveObject(state, 1);
    PushHandle(state, AIScriptHost::kHandleObject, object ? object->GetParent() : nullptr);
    return check.Return(1);
}

// object.setParent ( hObject, hParent, bKeepGlobalTransform ): a bad hParent only detaches.
int SetParent(lua_State* state)
{
    LuaStackCheck check(state);
    ObjectAPI::SetParent(ResolveObject(state, 1), ResolveObject(state, 2), ReadBoolean(state, 3));
    return check.Return(0);
}

// object.getModelName ( hObject )
int GetModelName(lua_State* state)
{
    LuaStackCheck check(state);
    PushText(state, ObjectAPI::GetModelName(ResolveObject(state, 1)));
    return check.Return(1);
}

// object.getChildCount ( hObject )
int GetChildCount(lua_State* state)
{
    LuaStackCheck check(state);
    PushUnsigned(state, ObjectAPI::GetChildCount(ResolveObject(state, 1)));
    return check.Return(1);
}

// object.getChildAt ( hObject, nIndex )
int GetChildAt(lua_State* state)
{
    LuaStackCheck check(state);
    PushHandle(state, AIScriptHost::kHandleObject, ObjectAPI::GetChildAt(ResolveObject(state, 1), ReadIndex(state, 2)));
    return check.Return(1);
}

// The bindings that only hand the object in slot 1, when there is one, to a setter (no results).
template <typename Apply>
int ApplyToObject(lua_State* state, Apply apply)
{
    LuaStackCheck check(state);
    if (Object* object = ResolveObject(state, 1))
        apply(*object);
    return check.Return(0);
}

// The boolean switches: one flag set when the argument says so (or cleared, when inverted).
int SetFlagFromArgument(lua_State* state, uint32_t flag, bool inverted)
{
    LuaStackCheck check(state);
    ObjectAPI::SetFlag(ResolveObject(state, 1), flag, ReadBoolean(state, 2) != inverted);
    return check.Return(0);
}

int ReturnBoolean(lua_State* state, bool value)
{
    LuaStackCheck check(state);
    PushBoolean(state, value);
    return check.Return(1);
}

// object.enableDistanceClipping ( hObject, bEnable )
int EnableDistanceClipping(lua_State* state)
{
    return SetFlagFromArgument(state, Object::kFlagDistanceClipping, false);
}
// object.enableDistanceActivation ( hObject, bEnable )
int EnableDistanceActivation(lua_State* state)
{
    return SetFlagFromArgument(state, Object::kFlagDistanceActivation, false);
}
// object.enableFrustumActivation ( hObject, bEnable )
int EnableFrustumActivation(lua_State* state)
{
    return SetFlagFromArgument(state, Object::kFlagFrustumActivation, false);
}
// object.enableZoneActivation ( hObject, bEnable )
int EnableZoneActivation(lua_State* state) { return SetFlagFromArgument(state, Object::kFlagZoneActivation, false); }
// object.setCanBeReflected ( hObject, bCan )
int SetCanBeReflected(lua_State* state) { return SetFlagFromArgument(state, Object::kFlagCannotBeReflected, true); }
// object.setCanBeRefracted ( hObject, bCan )
int SetCanBeRefracted(lua_State* state) { return SetFlagFromArgument(state, Object::kFlagCannotBeRefracted, true); }
// object.setCanBeOccluded ( hObject, bCan )
int SetCanBeOccluded(lua_State* state) { return SetFlagFromArgument(state, Object::kFlagCannotBeOccluded, true); }
// object.setVisible ( hObject, bVisible )
int SetVisible(lua_State* state) { return SetFlagFromArgument(state, Object::kFlagVisible, false); }
// object.setReceivesCustomAIEventsWhenInactive ( hObject, bReceives )
int SetReceivesCustomAIEventsWhenInactive(lua_State* state)
{
    return SetFlagFromArgument(state, Object::kFlagReceivesEventsWhenInactive, false);
}

// object.getReceivesCustomAIEventsWhenInactive ( hObject )
int GetReceivesCustomAIEventsWhenInactive(lua_State* state)
{
    return ReturnBoolean(state, ObjectAPI::HasFlag(ResolveObject(state, 1), Object::kFlagReceivesEventsWhenInactive));
}

// object.setDistanceClippingThresholds ( hObject, nInDistance, nOutDistance )
int SetDistanceClippingThresholds(lua_State* state)
{
    return ApplyToObject(
        state, [state](Object& object) { object.SetClippingDistances(ReadNumber(state, 2), ReadNumber(state, 3)); });
}

// object.setDistanceClippingFadeTime ( hObject, nTime ): seconds.
int SetDistanceClippingFadeTime(lua_State* state)
{
    return ApplyToObject(state, [state](Object& object) { object.SetFadeTime(ReadNumber(state, 2)); });
}

// object.setDistanceActivationThresholds ( hObject, nInDistance, nOutDistance )
int SetDistanceActivationThresholds(lua_State* state)
{
    return ApplyToObject(
        state, [state](Object& object) { object.SetActivationDistances(ReadNumber(state, 2), ReadNumber(state, 3)); });
}

// object.canBeReflected ( hObject ): ancestors are asked too.
int CanBeReflected(lua_State* state)
{
    return ReturnBoolean(state, ObjectAPI::NoAncestorHas(ResolveObject(state, 1), Object::kFlagCannotBeReflected));
}

// object.canBeRefracted ( hObject ): ancestors are asked too.
int CanBeRefracted(lua_State* state)
{
    return ReturnBoolean(state, ObjectAPI::NoAncestorHas(ResolveObject(state, 1), Object::kFlagCannotBeRefracted));
}

// object.canBeOccluded ( hObject ): the object only.
int CanBeOccluded(lua_State* state)
{
    const Object* object = ResolveObject(state, 1);
    return ReturnBoolean(state, object && !ObjectAPI::HasFlag(object, Object::kFlagCannotBeOccluded));
}

// object.isVisible ( hObject ): the object and every ancestor.
int IsVisible(lua_State* state) { return ReturnBoolean(state, ObjectAPI::IsVisible(ResolveObject(state, 1))); }

// object.isActive ( hObject )
int IsActive(lua_State* state) { return ReturnBoolean(state, ObjectAPI::IsActive(ResolveObject(state, 1))); }

// object.forceInactive ( hObject, bForce, bRecursive )
int ForceInactive(lua_State* state)
{
    return ApplyToObject(
        state, [state](Object& object) { object.SetForcedInactive(ReadBoolean(state, 2), ReadBoolean(state, 3)); });
}

// object.getBoundingSphereRadius ( hObject )
int GetBoundingSphereRadius(lua_State* state)
{
    LuaStackCheck check(state);
    PushNumber(state, ObjectAPI::GetBoundingSphereRadius(ResolveObject(state, 1)));
    return check.Return(1);
}

int ReturnVector3(lua_State* state, const Vector3& v)
{
    LuaStackCheck check(state);
    return check.Return(PushVector3(state, v));
}

// object.getBoundingSphereCenter ( hObject )
int GetBoundingSphereCenter(lua_State* state)
{
    return ReturnVector3(state, ObjectAPI::GetBoundingSphereCenter(ResolveObject(state, 1)));
}
// object.getBoundingBoxMin ( hObject ): an invalid handle gives an empty box.
int GetBoundingBoxMin(lua_State* state)
{
    return ReturnVector3(state, ObjectAPI::GetBoundingBoxMin(ResolveObject(state, 1)));
}
// object.getBoundingBoxMax ( hObject )
int GetBoundingBoxMax(lua_State* state)
{
    return ReturnVector3(state, ObjectAPI::GetBoundingBoxMax(ResolveObject(state, 1)));
}

// ---------------------------------------------------------------------------
// Transforms

// object.setTransformOption ( hObject, kTransformOption, bEnable ): the three
// inheritance options form a chain (scale needs rotation needs translation).
int SetTransformOption(lua_State* state)
{
    return ReturnBoolean(state, ObjectAPI::SetTransformOption(ResolveObject(state, 1), ReadIndex(state, 2),
                                                              ReadBoolean(state, 3)));
}

// object.getTransformOption ( hObject, kTransformOption )
int GetTransformOption(lua_State* state)
{
    return ReturnBoolean(state, ObjectAPI::GetTransformOption(ResolveObject(state, 1), ReadIndex(state, 2)));
}

// object.bindTransformToParentSkeletonJoint ( hObject, sJointName ): joints are found by CRC-32 of the name.
int BindTransformToParentSkeletonJoint(lua_State* state)
{
    Object* object = ResolveObject(state, 1);
    size_t length = 0;
    const char* name = ReadText(state, 2, &length);
    return ReturnBoolean(state,
                         ObjectAPI::BindToParentSkeletonJoint(object, name, static_cast<uint32_t>(length)));
}

// object.unbindTransformFromParentSkeletonJoint ( hObject )
int UnbindTransformFromParentSkeletonJoint(lua_State* state)
{
    LuaStackCheck check(state);
    ObjectAPI::UnbindFromParentSkeletonJoint(ResolveObject(state, 1));
    return check.Return(0);
}

// object.getTranslation ( hObject, kSpace )
int GetTranslation(lua_State* state)
{
    return ReturnVector3(state, ObjectAPI::GetTranslation(ResolveObject(state, 1), ReadSpace(state, 2)));
}

// object.getRotation ( hObject, kSpace ): Euler angles in degrees.
int GetRotation(lua_State* state)
{
    return ReturnVector3(state, ObjectAPI::GetRotationDegrees(ResolveObject(state, 1), ReadSpace(state, 2)));
}

// object.getRotationQuaternion ( hObject, kSpace ): the script's w is negated.
int GetRotationQuaternion(lua_State* state)
{
    LuaStackCheck check(state);
    const Quaternion q = ObjectAPI::GetRotationQuaternion(ResolveObject(state, 1), ReadSpace(state, 2));
    PushNumber(state, q.x);
    PushNumber(state, q.y);
    PushNumber(state, q.z);
    PushNumber(state, q.w);
    return check.Return(4);
}

// object.getScale ( hObject ): the transform's own scale.
int GetScale(lua_State* state) { return ReturnVector3(state, ObjectAPI::GetScale(ResolveObject(state, 1))); }

// The axis getters: axis 0, 1 or 2 of the transform in the space, negated for the direction.
int PushAxis(lua_State* state, uint32_t axis, bool negate)
{
    return ReturnVector3(state, ObjectAPI::GetAxis(ResolveObject(state, 1), axis, ReadSpace(state, 2), negate));
}

// object.getDirection ( hObject, kSpace ): the negated Z axis.
int GetDirection(lua_State* state) { return PushAxis(state, 2, true); }
// object.getXAxis ( hObject, kSpace )
int GetXAxis(lua_State* state) { return PushAxis(state, 0, false); }
// object.getYAxis ( hObject, kSpace )
int GetYAxis(lua_State* state) { return PushAxis(state, 1, false); }
// object.getZAxis ( hObject, kSpace )
int GetZAxis(lua_State* state) { return PushAxis(state, 2, false); }

// object.resetTranslation ( hObject, kSpace ): in local space this adds nothing.
int ResetTranslation(lua_State* state)
{
    LuaStackCheck check(state);
    ObjectAPI::SetTranslation(ResolveObject(state, 1), Vector3(0.0f, 0.0f, 0.0f), ReadSpace(state, 2));
    return check.Return(0);
}

// object.matchTranslation ( hObject, hOtherObject, kSpace )
int MatchTranslation(lua_State* state)
{
    LuaStackCheck check(state);
    ObjectAPI::MatchTranslation(ResolveObject(state, 1), ResolveObject(state, 2), ReadSpace(state, 3));
    return check.Return(0);
}

// object.setTranslation ( hObject, nTx, nTy, nTz, kSpace )
int SetTranslation(lua_State* state)
{
    LuaStackCheck check(state);
    ObjectAPI::SetTranslation(ResolveObject(state, 1), ReadVector3(state, 2), ReadSpace(state, 5));
    return check.Return(0);
}

// object.translate ( hObject, nTx, nTy, nTz, kSpace )
int Translate(lua_State* state)
{
    LuaStackCheck check(state);
    ObjectAPI::Translate(ResolveObject(state, 1), ReadVector3(state, 2), ReadSpace(state, 5));
    return check.Return(0);
}

// object.translateTo ( hObject, nTx, nTy, nTz, kSpace, nFactor ): the factor is clamped to [0, 1].
int TranslateTo(lua_State* state)
{
    LuaStackCheck check(state);
    ObjectAPI::TranslateTo(ResolveObject(state, 1), ReadVector3(state, 2), ReadSpace(state, 5), ReadNumber(state, 6));
    return check.Return(0);
}

// The rotation setters share one body: the rotation built from the slots, then one operation.
enum RotationForm
{
    kFormEuler,
    kFormYawPitchRoll,
    kFormAxisAngle,
    kFormQuaternion
};

// The engine rotation the script's arguments from slot 2 stand for; *next gets the slot after them.
Quaternion ReadRotation(lua_State* state, RotationForm form, int* next)
{
    switch (form)
    {
    case kFormEuler: *next = 5; return FromEulerDegrees(ReadVector3(state, 2));
    case kFormYawPitchRoll: *next = 5; return ObjectAPI::FromYawPitchRollDegrees(ReadVector3(state, 2));
    case kFormAxisAngle:
        *next = 6;
        return ObjectAPI::FromAxisAngleDegrees(ReadVector3(state, 2), ReadNumber(state, 5));
    case kFormQuaternion:
    default:
        *next = 6;
        return ObjectAPI::FromScriptQuaternion(ReadNumber(state, 2), ReadNumber(state, 3), ReadNumber(state, 4),
                                               ReadNumber(state, 5));
    }
}

int ApplyRotation(lua_State* state, RotationForm form, ObjectAPI::RotationAction action)
{
    LuaStackCheck check(state);
    Object* object = ResolveObject(state, 1);
    if (!object)
        return check.Return(0);
    int spaceSlot = 0;
    const Quaternion q = ReadRotation(state, form, &spaceSlot);
    ObjectAPI::ApplyRotation(object, q, ReadSpace(state, spaceSlot), action,
                             action == ObjectAPI::kRotationBlend ? ReadNumber(state, spaceSlot + 1) : 0.0f);
    return check.Return(0);
}

// object.resetRotation ( hObject, kSpace ): in local space this composes with the identity.
int ResetRotation(lua_State* state)
{
    LuaStackCheck check(state);
    ObjectAPI::ApplyRotation(ResolveObject(state, 1), Quaternion(), ReadSpace(state, 2), ObjectAPI::kRotationSet);
    return check.Return(0);
}

// object.matchRotation ( hObject, hOtherObject, kSpace )
int MatchRotation(lua_State* state)
{
    LuaStackCheck check(state);
    ObjectAPI::MatchRotation(ResolveObject(state, 1), ResolveObject(state, 2), ReadSpace(state, 3));
    return check.Return(0);
}

// object.setRotation ( hObject, nRx, nRy, nRz, kSpace ): degrees.
int SetRotation(lua_State* state) { return ApplyRotation(state, kFormEuler, ObjectAPI::kRotationSet); }
// object.setRotationYPR ( hObject, nYaw, nPitch, nRoll, kSpace )
int SetRotationYPR(lua_State* state) { return ApplyRotation(state, kFormYawPitchRoll, ObjectAPI::kRotationSet); }
// object.setRotationAxisAngle ( hObject, nAxisX, nAxisY, nAxisZ, nAngle, kSpace )
int SetRotationAxisAngle(lua_State* state) { return ApplyRotation(state, kFormAxisAngle, ObjectAPI::kRotationSet); }
// object.setRotationQuaternion ( hObject, nQuatX, nQuatY, nQuatZ, nQuatW, kSpace )
int SetRotationQuaternion(lua_State* state)
{
    return ApplyRotation(state, kFormQuaternion, ObjectAPI::kRotationSet);
}
// object.rotate ( hObject, nRx, nRy, nRz, kSpace )
int Rotate(lua_State* state) { return ApplyRotation(state, kFormEuler, ObjectAPI::kRotationRotate); }
// object.rotateYPR ( hObject, nYaw, nPitch, nRoll, kSpace )
int RotateYPR(lua_State* state) { return ApplyRotation(state, kFormYawPitchRoll, ObjectAPI::kRotationRotate); }
// object.rotateAxisAngle ( hObject, nAxisX, nAxisY, nAxisZ, nAngle, kSpace )
int RotateAxisAngle(lua_State* state) { return ApplyRotation(state, kFormAxisAngle, ObjectAPI::kRotationRotate); }
// object.rotateQuaternion ( hObject, nQuatX, nQuatY, nQuatZ, nQuatW, kSpace )
int RotateQuaternion(lua_State* state) { return ApplyRotation(state, kFormQuaternion, ObjectAPI::kRotationRotate); }
// object.rotateTo ( hObject, nRx, nRy, nRz, kSpace, nFactor )
int RotateTo(lua_State* state) { return ApplyRotation(state, kFormEuler, ObjectAPI::kRotationBlend); }
// object.rotateToYPR ( hObject, nYaw, nPitch, nRoll, kSpace, nFactor )
int RotateToYPR(lua_State* state) { return ApplyRotation(state, kFormYawPitchRoll, ObjectAPI::kRotationBlend); }
// object.rotateToAxisAngle ( hObject, nAxisX, nAxisY, nAxisZ, nAngle, kSpace, nFactor )
int RotateToAxisAngle(lua_State* state) { return ApplyRotation(state, kFormAxisAngle, ObjectAPI::kRotationBlend); }
// object.rotateToQuaternion ( hObject, nQuatX, nQuatY, nQuatZ, nQuatW, kSpace, nFactor )
int RotateToQuaternion(lua_State* state) { return ApplyRotation(state, kFormQuaternion, ObjectAPI::kRotationBlend); }

// object.rotateAround ( hObject, nPx, nPy, nPz, nRx, nRy, nRz, kSpace )
int RotateAround(lua_State* state)
{
    LuaStackCheck check(state);
    if (Object* object = ResolveObject(state, 1))
        ObjectAPI::RotateAround(object, ReadVector3(state, 2), FromEulerDegrees(ReadVector3(state, 5)),
                                ReadIndex(state, 8));
    return check.Return(0);
}

// object.rotateAroundTo ( hObject, nPx, nPy, nPz, nRx, nRy, nRz, kSpace, nFactor ): the factor is not read.
int RotateAroundTo(lua_State* state)
{
    IgnoreArguments(state, 9, "n");
    return RotateAround(state);
}

// object.lookAt ( hObject, nPx, nPy, nPz, kSpace, nFactor ): up is +Y.
int LookAt(lua_State* state)
{
    LuaStackCheck check(state);
    if (Object* object = ResolveObject(state, 1))
        ObjectAPI::LookAt(object, ReadVector3(state, 2), Vector3(0.0f, 1.0f, 0.0f), ReadNumber(state, 6),
                          ReadSpace(state, 5));
    return check.Return(0);
}

// object.lookAtWithUp ( hObject, nPx, nPy, nPz, nUx, nUy, nUz, kSpace, nFactor )
int LookAtWithUp(lua_State* state)
{
    LuaStackCheck check(state);
    if (Object* object = ResolveObject(state, 1))
        ObjectAPI::LookAt(object, ReadVector3(state, 2), ReadVector3(state, 5), ReadNumber(state, 9),
                          ReadSpace(state, 8));
    return check.Return(0);
}

// object.setUniformScale ( hObject, nScale )
int SetUniformScale(lua_State* state)
{
    LuaStackCheck check(state);
    const float scale = ReadNumber(state, 2);
    ObjectAPI::SetScale(ResolveObject(state, 1), Vector3(scale, scale, scale));
    return check.Return(0);
}

// object.setScale ( hObject, nSx, nSy, nSz )
int SetScale(lua_State* state)
{
    LuaStackCheck check(state);
    ObjectAPI::SetScale(ResolveObject(state, 1), ReadVector3(state, 2));
    return check.Return(0);
}

// object.getDistanceToObject ( hObject, hOtherObject ): nil when either handle is bad.
int GetDistanceToObject(lua_State* state)
{
    LuaStackCheck check(state);
    float distance = 0.0f;
    if (ObjectAPI::GetDistance(ResolveObject(state, 1), ResolveObject(state, 2), distance))
        PushNumber(state, distance);
    else
        lua_pushnil(state);
    return check.Return(1);
}

int CarryArguments(lua_State* state, bool point)
{
    return ReturnVector3(state, ObjectAPI::Carry(ResolveObject(state, 1), ReadVector3(state, 2), ReadIndex(state, 5),
                                                 ReadIndex(state, 6), point));
}

// object.transformVector ( hObject, nVx, nVy, nVz, kSrcSpace, kDstSpace ): turned, not scaled.
int TransformVector(lua_State* state) { return CarryArguments(state, false); }
// object.transformPoint ( hObject, nPx, nPy, nPz, kSrcSpace, kDstSpace )
int TransformPoint(lua_State* state) { return CarryArguments(state, true); }

// object.interpolateTranslation ( hObject, x0, y0, z0, unused, x1, y1, z1, kSpace, nFactor ): old form of translateTo.
int InterpolateTranslation(lua_State* state)
{
    LuaStackCheck check(state);
    if (Object* object = ResolveObject(state, 1))
        TranslateToward(*object, ReadVector3(state, 2), ReadVector3(state, 6), ReadSpace(state, 9),
                        ReadNumber(state, 10));
    return check.Return(0);
}

// object.interpolateRotation ( hObject, rx0, ry0, rz0, unused, rx1, ry1, rz1, kSpace, nFactor ): old rotateTo.
int InterpolateRotation(lua_State* state)
{
    LuaStackCheck check(state);
    if (Object* object = ResolveObject(state, 1))
    {
        object->GetTransform().InterpolateRotation(FromEulerDegrees(ReadVector3(state, 2)),
                                                   FromEulerDegrees(ReadVector3(state, 6)), ReadSpace(state, 9),
                                                   ReadNumber(state, 10));
        Invalidate(*object);
    }
    return check.Return(0);
}

// ---------------------------------------------------------------------------
// AI models, events and banks

// The instance of the object in slot 1 named (short name) by the model argument in the slot.
AIInstance* FindInstanceByShortName(lua_State* state, int slot)
{
    Object* object = ResolveObject(state, 1);
    return object ? AIRoutinesAPI::FindModel(object->GetAIController(), ReadString(state, slot)) : nullptr;
}

// The two queued senders: the model name in modelSlot, the event after it, its arguments after that.
void QueueEvent(lua_State* state, int modelSlot, const float* delay)
{
    AIScriptAPIValues::QueueModelEvent(state, ResolveObject(state, 1), modelSlot, delay,
                                       delay ? kPostEventRules : kSendEventRules, MessageRecord::kKindObjectEvent);
}

// object.sendEvent ( hObject, sAIModelName, sEventName, ... )
int SendEvent(lua_State* state) { return AIScriptAPIValues::SendModelEvent(state, &QueueEvent); }

// object.postEvent ( hObject, nDelay, sAIModelName, sEventName, ... ): nDelay in seconds.
int PostEvent(lua_State* state) { return AIScriptAPIValues::PostModelEvent(state, &QueueEvent); }

// object.sendEventImmediate ( hObject, sAIModelName, sEventName, ... ): the handler runs before this returns.
int SendEventImmediate(lua_State* state)
{
    LuaStackCheck check(state);
    if (Object* object = ResolveObject(state, 1))
    {
        // Converted (and their errors logged) even when no instance matches.
        AIInstance* instance = AIRoutinesAPI::FindModel(object->GetAIController(), GetShortModelName(ReadString(state, 2)));
        AIScriptAPIValues::CallHandlerImmediately(state, instance, ReadString(state, 3), 4, kImmediatePrefix);
    }
    return check.Return(0);
}

// object.addAIModel ( hObject, sAIModel ): a second add of one model keeps one instance.
int AddAIModel(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, AIRoutinesAPI::AddObjectModel(ResolveObject(state, 1), ReadString(state, 2)));
    return check.Return(1);
}

// object.removeAIModel ( hObject, sAIModel ): by full name; never an instance whose script runs.
int RemoveAIModel(lua_State* state)
{
    LuaStackCheck check(state);
    AIRoutinesAPI::RemoveObjectModel(ResolveObject(state, 1), ReadString(state, 2));
    return check.Return(0);
}

// object.enableAIModel ( hObject, sAIModel, bEnable ): by full name.
int EnableAIModel(lua_State* state)
{
    LuaStackCheck check(state);
    if (Object* object = ResolveObject(state, 1))
        AIRoutinesAPI::EnableModel(object->GetAIController(), ReadString(state, 2), ReadBoolean(state, 3));
    return check.Return(0);
}

// object.getAIModelCount ( hObject )
int GetAIModelCount(lua_State* state)
{
    Object* object = ResolveObject(state, 1);
    return ReturnAIModelCount(state, object ? object->GetAIController() : nullptr);
}

// object.getAIModelNameAt ( hObject, nIndex ): the model's full resource name.
int GetAIModelNameAt(lua_State* state)
{
    Object* object = ResolveObject(state, 1);
    return ReturnAIModelNameAt(state, object ? object->GetAIController() : nullptr, 2);
}

// object.hasAIModel ( hObject, sAIModel ): by short name.
int HasAIModel(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, FindInstanceByShortName(state, 2) != nullptr);
    return check.Return(1);
}

// object.hasAIEventHandler ( hObject, sAIModel, sHandler )
int HasAIEventHandler(lua_State* state)
{
    return ReturnHasAIEventHandler(state, FindInstanceByShortName(state, 2), 3);
}

AIVariable* FindAIVariable(lua_State* state)
{
    Object* object = ResolveObject(state, 1);
    return object ? AIRoutinesAPI::FindVariable(object->GetAIController(), ReadString(state, 2), ReadString(state, 3))
                  : nullptr;
}

// object.getAIVariable ( hObject, sAIModel, sVariable )
int GetAIVariable(lua_State* state) { return AIScriptAPIValues::ReturnVariable(state, FindAIVariable(state)); }

// object.setAIVariable ( hObject, sAIModel, sVariable, vValue ): false when the value does not fit the variable.
int SetAIVariable(lua_State* state) { return AIScriptAPIValues::ReturnVariableStored(state, 4, FindAIVariable(state)); }

// object.getAIState ( hObject, sAIModel ): "" without a current state.
int GetAIState(lua_State* state)
{
    return ReturnAIState(state, FindInstanceByShortName(state, 2));
}

// object.setSoundBank ( hObject, sSoundBank )
int SetSoundBank(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, AIRoutinesAPI::SetBank(ResolveObject(state, 1), AIRoutinesAPI::kBankSound, ReadString(state, 2)));
    return check.Return(1);
}

// object.setAnimBank ( hObject, sAnimBank )
int SetAnimBank(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, AIRoutinesAPI::SetBank(ResolveObject(state, 1), AIRoutinesAPI::kBankAnim, ReadString(state, 2)));
    return check.Return(1);
}

} // namespace ObjectPackage

#include "Generated/AIScriptAPI_ObjectTable.inc"

} // namespace EngineCore
} // namespace Orrery
