// The controller's description of its body, its parameters, its contacts and
// its file form. What it does in the world is in DYNControllerWorld.cpp.
#include "DYNController.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <ode/ode.h>

#include <cmath>

namespace Orrery {
namespace EngineCore {

namespace {
// NaN fails the comparison and becomes 0, as does -2.5, while 0.3 is kept. Positive infinity
// passes through.
float DYNNonNegative(float value) { return value > 0.0f ? value : 0.0f; }

Scene* DYNFindScene(Scene* hint, uint32_t sceneID)
{
    // The caller's likely scene is tried first, which spares the search through the factory.
    // Without a kernel or a factory the loop does not run and the result is null.
    if (hint && hint->GetID() == sceneID)
        return hint;
    SceneFactory* factory = Kernel::GetInstance() ? Kernel::GetInstance()->GetSceneFactory() : nullptr;
    for (uint32_t i = 0; factory && i < factory->GetSceneCount(); ++i)
    {
        if (factory->GetSceneAt(i)->GetID() == sceneID)
            return factory->GetSceneAt(i);
    }
    return nullptr;
}
} // namespace

DYNController::DYNController()
{
    // The record stays null if the allocation fails, hence the test before it is zeroed.
    m_massRecord = static_cast<dMass*>(LUMO_ALLOC(sizeof(dMass), kMemCategoryDynamics));
    if (m_massRecord)
        dMassSetZero(m_massRecord);
}

DYNController::~DYNController()
{
    // Joints, geoms and body go first, while the controller's members are still intact.
    DestroyBody(true, true);
    Memory::Free(m_massRecord, sizeof(dMass));
}

// Just records the event as a change bit; no body is touched here.
void DYNController::NotifyObjectUpdated() { m_changes |= kChangeObjectUpdated; }

void DYNController::Reinit()
{
    // Clears the motion state but leaves the body definition and its parameters alone.
    m_linearImpulse = m_angularImpulse = m_force = m_torque = Vector3();
    m_linearVelocity = m_angularVelocity = Vector3();
    m_previousPosition = m_currentPosition = m_shownPosition = Vector3();
    m_previousRotation = m_currentRotation = m_shownRotation = Quaternion();
    // Raising all the bits, the create-body bit among them, marks the whole definition to be
    // applied again once the old body is gone.
    m_changes = kChangesAll;
    m_framesWithoutStep = 0;
    // Joints are detached rather than destroyed and composite parts are kept, so the next body can
    // be built from the same description.
    DestroyBody(false, false);
}

// 0 stands for a controller without an owner, so log messages can use this unconditionally.
uint32_t DYNController::GetOwnerID() const { return m_ownerObject ? m_ownerObject->GetID() : 0; }

// Body definition ------------------------------------------------------------

void DYNController::SetBodyType(uint8_t type)
{
    // A new type invalidates the old body, its joints and any composite parts, so all of them are
    // dropped before the type changes. Shape parameters are left for the caller to fill in.
    DestroyBody(true, true);
    m_bodyType = type;
}

void DYNController::CreateSphereBody(float radius)
{
    // Asking again for the same sphere changes nothing, which keeps the existing body and the
    // joints that SetBodyType would destroy.
    if (m_bodyType == kBodyTypeSphere && m_shapeParameters[0] == radius)
        return;
    SetBodyType(kBodyTypeSphere);
    m_shapeParameters[0] = std::fabs(radius);
    // Bodies are not built here: the bit records that one is wanted for this definition.
    m_changes |= kChangeCreateBody;
}

void DYNController::CreateBoxBody(const Vector3& size)
{
    // All three sides must match for the current body to be kept; one different side is enough to
    // rebuild it.
    if (m_bodyType == kBodyTypeBox && m_shapeParameters[0] == size.x && m_shapeParameters[1] == size.y &&
        m_shapeParameters[2] == size.z)
        return;
    SetBodyType(kBodyTypeBox);
    m_shapeParameters[0] = std::fabs(size.x);
    m_shapeParameters[1] = std::fabs(size.y);
    m_shapeParameters[2] = std::fabs(size.z);
    m_changes |= kChangeCreateBody;
}

void DYNController::CreateCapsuleBody(float radius, float length, uint8_t axis)
{
    // The axis shares the float parameter array. A uint8_t converts to float exactly, so the
    // equality test below is reliable.
    const float axisValue = static_cast<float>(axis);
    if (m_bodyType == kBodyTypeCapsule && m_shapeParameters[0] == radius && m_shapeParameters[1] == length &&
        m_shapeParameters[2] == axisValue)
        return;
    SetBodyType(kBodyTypeCapsule);
    m_shapeParameters[0] = std::fabs(radius);
    m_shapeParameters[1] = std::fabs(length);
    m_shapeParameters[2] = axisValue;
    m_changes |= kChangeCreateBody;
}

void DYNController::CreateCompositeBody()
{
    // Calling this on a composite keeps the parts already added. No body is requested yet; that is
    // left to FinalizeCompositeBody, after the parts are in.
    if (m_bodyType != kBodyTypeComposite)
        SetBodyType(kBodyTypeComposite);
}

bool DYNController::AddGeometry(uint8_t kind, const Vector3& offset, float a, float b, float c)
{
    // Parts are accepted only after CreateCompositeBody. For any other type they would be stray
    // entries, as the shape is described by m_shapeParameters.
    if (m_bodyType != kBodyTypeComposite)
        return false;
    // The meaning of the three parameters depends on the kind: radius for a sphere, three sides
    // for a box, and radius, length and axis for a capsule. Unused ones are 0.
    Geom part = {0, kind, {a, b, c}, offset};
    return m_geometries.Add(part) >= 0;
}

bool DYNController::AddCompositeBodySphereGeometry(const Vector3& offset, float radius)
{
    return AddGeometry(kBodyTypeSphere, offset, std::fabs(radius), 0.0f, 0.0f);
}

bool DYNController::AddCompositeBodyBoxGeometry(const Vector3& offset, const Vector3& size)
{
    return AddGeometry(kBodyTypeBox, offset, std::fabs(size.x), std::fabs(size.y), std::fabs(size.z));
}

bool DYNController::AddCompositeBodyCapsuleGeometry(const Vector3& offset, float radius, float length, uint8_t axis)
{
    return AddGeometry(kBodyTypeCapsule, offset, std::fabs(radius), std::fabs(length), static_cast<float>(axis));
}

bool DYNController::FinalizeCompositeBody()
{
    // A composite without parts has no shape to build, so it is refused and no body is requested.
    if (m_bodyType != kBodyTypeComposite || m_geometries.GetCount() == 0)
        return false;
    m_changes |= kChangeCreateBody;
    return true;
}

void DYNController::DestroyBody(bool destroyJoints, bool clearGeometries)
{
    // Own joints are dealt with first, so that the scan below is concerned with joints held by
    // other controllers.
    if (destroyJoints)
        DestroyAllJoints();
    else
        DetachJoints();
    if (m_body)
    {
        // Other controllers' joints on this body would hold it against the
        // static world, or outlive the world: they wait for the next body.
        for (bool detached = true; detached;)
        {
            detached = false;
            // Detaching alters the body's joint list and makes the index stale, so the scan
            // restarts after each one and ends with a pass that finds none. Contact joints are
            // passed over.
            for (int i = 0; i < dBodyGetNumJoints(m_body) && !detached; ++i)
            {
                dJointID joint = dBodyGetJoint(m_body, i);
                DYNController* owner = static_cast<DYNController*>(dJointGetData(joint));
                if (owner && owner != this && dJointGetType(joint) != dJointTypeContact)
                {
                    owner->DetachJoints();
                    detached = true;
                }
            }
        }
        // ODE does not destroy geoms along with their body. Destroying a geom also takes it off
        // the body, so asking for the first one repeatedly empties the list.
        while (dGeomID geom = dBodyGetFirstGeom(m_body))
            dGeomDestroy(geom);
        dBodyDestroy(m_body);
        m_body = nullptr;
    }
    if (clearGeometries)
    {
        // The centre was derived for these parts and means nothing without them, so the two are
        // cleared together.
        m_geometries.RemoveAll();
        m_compositeCenter = Vector3();
    }
}

// Parameters -------------------------------------------------------------------

void DYNController::Switch(uint16_t flag, bool on, uint32_t change)
{
    if (on)
        m_flags |= flag;
    else
        m_flags &= static_cast<uint16_t>(~flag);
    // Raised whether or not the flag differed; callers that care compare first.
    m_changes |= change;
}

void DYNController::SetMass(float mass)
{
    // The special mass value is tested before clamping and is not stored, so m_mass keeps the last
    // ordinary mass while the body is kinematic.
    if (mass == kKinematicMass)
    {
        if (!IsKinematic())
            Switch(kFlagKinematic, true, kChangeKinematicSwitch);
        return;
    }
    m_mass = DYNNonNegative(mass);
    m_changes |= kChangeMass;
    // An ordinary mass, zero included, also ends the kinematic state. The switch bit is raised
    // only on a real transition.
    if (IsKinematic())
        Switch(kFlagKinematic, false, kChangeKinematicSwitch);
}

void DYNController::SetKinematic(bool kinematic)
{
    // Unlike SetMass this leaves m_mass alone, so switching on and off again returns to the same
    // mass.
    if (kinematic != IsKinematic())
        Switch(kFlagKinematic, kinematic, kChangeKinematicSwitch);
}

void DYNController::SetFriction(float friction)
{
    // Like the neighbouring setters, this clamps, stores and raises a change bit without calling
    // ODE, so it works with or without a body.
    m_friction = DYNNonNegative(friction);
    m_changes |= kChangeFriction;
}

void DYNController::SetBounce(float bounce)
{
    m_bounce = DYNNonNegative(bounce);
    m_changes |= kChangeBounce;
}

void DYNController::SetBounceThreshold(float threshold)
{
    m_bounceThreshold = DYNNonNegative(threshold);
    m_changes |= kChangeBounceThreshold;
}

void DYNController::SetSoftness(float softness)
{
    m_softness = DYNNonNegative(softness);
    m_changes |= kChangeSoftness;
}

void DYNController::SetLinearDamping(float x, float y, float z)
{
    // Each axis is clamped on its own: (-1, 0.5, 2) becomes (0, 0.5, 2).
    m_linearDamping = Vector3(DYNNonNegative(x), DYNNonNegative(y), DYNNonNegative(z));
    m_changes |= kChangeLinearDamping;
}

void DYNController::SetAngularDamping(float x, float y, float z)
{
    m_angularDamping = Vector3(DYNNonNegative(x), DYNNonNegative(y), DYNNonNegative(z));
    m_changes |= kChangeAngularDamping;
}

bool DYNController::CheckFinite(const Vector3& v, const char* what) const
{
    // Infinities are refused as well as NaN. Added to a running sum, either would spoil every
    // later addition to it.
    if (std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z))
        return true;
    Log::WarningF(kLogCategoryDebug, "DYNController : ignored a %s that is not a number on object %u", what,
                  GetOwnerID());
    return false;
}

void DYNController::AddForce(const Vector3& force)
{
    if (CheckFinite(force, "force"))
        m_force += force;
}

void DYNController::AddTorque(const Vector3& torque)
{
    if (CheckFinite(torque, "torque"))
        m_torque += torque;
}

void DYNController::AddLinearImpulse(const Vector3& impulse)
{
    // Impulses are summed separately from forces, so the two kinds of push stay distinguishable.
    if (CheckFinite(impulse, "linear impulse"))
        m_linearImpulse += impulse;
}

void DYNController::AddAngularImpulse(const Vector3& impulse)
{
    if (CheckFinite(impulse, "angular impulse"))
        m_angularImpulse += impulse;
}

void DYNController::SetLinearVelocity(const Vector3& velocity)
{
    if (!CheckFinite(velocity, "linear velocity"))
        return;
    // Replaces the velocity instead of adding to it, and the bit marks it as set from outside. A
    // refused value leaves both the old velocity and the bits as they were.
    m_linearVelocity = velocity;
    m_changes |= kChangeLinearVelocity;
}

void DYNController::SetAngularVelocity(const Vector3& velocity)
{
    if (!CheckFinite(velocity, "angular velocity"))
        return;
    m_angularVelocity = velocity;
    m_changes |= kChangeAngularVelocity;
}

namespace {
void DYNVectorIntoSpace(const Object* object, Vector3& v, Space space)
{
    // Without an object there is no transform to apply, so the vector stays global.
    if (!object || space == kSpaceGlobal)
        return;
    // Any space other than global and local takes the parent branch.
    if (space == kSpaceLocal)
        object->GetTransform().GlobalToLocal(v, false, true, false, false);
    else
        object->GetTransform().ParentGlobalToLocal(v, false, true, false, false);
}
} // namespace

void DYNController::GetLinearVelocity(Vector3& out, Space space) const
{
    // Reports the controller's stored velocity, which is held in global space, rather than asking
    // the body, so it also answers when no body exists.
    out = m_linearVelocity;
    DYNVectorIntoSpace(m_ownerObject, out, space);
}

void DYNController::GetAngularVelocity(Vector3& out, Space space) const
{
    out = m_angularVelocity;
    DYNVectorIntoSpace(m_ownerObject, out, space);
}

void DYNController::SetLinearSpeedLimit(float limit)
{
    m_linearSpeedLimit = DYNNonNegative(limit);
    m_changes |= kChangeLinearSpeedLimit;
}

void DYNController::SetAngularSpeedLimit(float limit)
{
    m_angularSpeedLimit = DYNNonNegative(limit);
    m_changes |= kChangeAngularSpeedLimit;
}

void DYNController::SetGuardBox(const Vector3& min, const Vector3& max)
{
    // The corners are stored as given, with no ordering of min against max.
    m_guardBoxMin = min;
    m_guardBoxMax = max;
    m_changes |= kChangeGuardBox;
}

void DYNController::SetAutoIdleLinearThreshold(float threshold)
{
    // Idle settings are stored unclamped, negative values included, unlike the damping and speed
    // limits.
    m_autoIdleLinearThreshold = threshold;
    m_changes |= kChangeIdleLinearThreshold;
}

void DYNController::SetAutoIdleAngularThreshold(float threshold)
{
    m_autoIdleAngularThreshold = threshold;
    m_changes |= kChangeIdleAngularThreshold;
}

void DYNController::SetAutoIdleTime(float seconds)
{
    m_autoIdleTime = seconds;
    m_changes |= kChangeIdleTime;
}

void DYNController::SetCollisionCategoryBit(uint32_t bit, bool on)
{
    // The bits live in a 16-bit field, so larger indices are ignored; this also keeps the shift in
    // range.
    if (bit >= 16)
        return;
    // Bit 3 gives mask 0x0008: switching it on turns 0x0001 into 0x0009, and switching it off
    // restores 0x0001 without touching other bits.
    const uint16_t mask = static_cast<uint16_t>(1u << bit);
    m_categoryBits = on ? (m_categoryBits | mask) : (m_categoryBits & ~mask);
    m_changes |= kChangeCollisionBits;
}

void DYNController::SetCollisionMaskBit(uint32_t bit, bool on)
{
    if (bit >= 16)
        return;
    const uint16_t mask = static_cast<uint16_t>(1u << bit);
    m_collideBits = on ? (m_collideBits | mask) : (m_collideBits & ~mask);
    m_changes |= kChangeCollisionBits;
}

// Contacts -------------------------------------------------------------------

void DYNController::AddStepContact(const Vector3& position, const Vector3& normal, const Object* other)
{
    // The other object is kept as scene and object ids, not as a pointer, so the record holds no
    // reference to an object that may be gone when it is read. Ids of 0 stand for a contact
    // without an object.
    Contact contact = {position, normal, 0, 0};
    if (other)
    {
        contact.sceneID = other->GetScene() ? other->GetScene()->GetID() : 0;
        contact.objectID = other->GetID();
    }
    // Goes to the list of the running step; the getters below read m_lastContacts, a separate
    // list.
    m_stepContacts.Add(contact);
    m_timeSinceLastCollision = 0.0f;
}

bool DYNController::GetLastCollisionContactPositionAt(uint32_t index, Vector3& out) const
{
    if (index >= m_lastContacts.GetCount())
        return false;
    out = m_lastContacts[index].position;
    return true;
}

bool DYNController::GetLastCollisionContactNormalAt(uint32_t index, Vector3& out) const
{
    if (index >= m_lastContacts.GetCount())
        return false;
    out = m_lastContacts[index].normal;
    return true;
}

Object* DYNController::GetLastCollisionContactObjectAt(uint32_t index) const
{
    // The index test must come first, as it guards the element access after it. Object id 0 was
    // recorded for a contact without an object.
    if (index >= m_lastContacts.GetCount() || m_lastContacts[index].objectID == 0)
        return nullptr;
    const Contact& contact = m_lastContacts[index];
    // The owner's scene is the hint, since both objects usually share it. A scene or object that
    // can no longer be found gives null, so callers must check.
    Scene* scene = DYNFindScene(m_ownerObject ? m_ownerObject->GetScene() : nullptr, contact.sceneID);
    return scene ? scene->FindObject(contact.objectID) : nullptr;
}

// File form --------------------------------------------------------------------

bool DYNController::Save(File& file) const
{
    // A failure is remembered but writing carries on, so the begin and end calls stay paired.
    // Fields must keep the order in which Load reads them.
    bool result = file.BeginWriteSection();
    file.WriteUInt8(m_bodyType);
    for (float parameter : m_shapeParameters)
        file.WriteFloat(parameter);
    if (m_bodyType == kBodyTypeComposite)
    {
        // The count is stored in 16 bits, so parts beyond 65535 are left out instead of letting
        // the number wrap.
        const uint32_t count = m_geometries.GetCount() < 0xFFFF ? m_geometries.GetCount() : 0xFFFF;
        file.WriteUInt16(static_cast<uint16_t>(count));
        for (uint32_t i = 0; i < count; ++i)
        {
            const Geom& part = m_geometries[i];
            // The call stands before && result on purpose: the other way round, an earlier failure
            // would short-circuit and skip opening the section.
            result = file.BeginWriteSection() && result;
            file.WriteUInt8(part.kind).WriteUInt16(part.reserved);
            file.WriteFloat(part.parameters[0]).WriteFloat(part.parameters[1]).WriteFloat(part.parameters[2]);
            file.WriteVector3(part.offset);
            result = file.EndWriteSection() && result;
        }
    }
    // The zero vector fills a slot that Load reads and discards; dropping it would shift the
    // fields after it.
    file.WriteVector3(m_offset).WriteVector3(Vector3());
    file.WriteUInt16(m_flags);
    file.WriteFloat(m_mass).WriteFloat(m_friction).WriteFloat(m_softness).WriteFloat(m_bounce);
    file.WriteFloat(m_bounceThreshold);
    file.WriteVector3(m_linearDamping).WriteVector3(m_angularDamping);
    file.WriteFloat(m_linearSpeedLimit);
    file.WriteFloat(m_autoIdleLinearThreshold).WriteFloat(m_autoIdleAngularThreshold).WriteFloat(m_autoIdleTime);
    file.WriteVector3(m_guardBoxMin).WriteVector3(m_guardBoxMax);
    file.WriteUInt16(m_categoryBits).WriteUInt16(m_collideBits);
    return file.EndWriteSection() && result;
}

bool DYNController::Load(File& file, uint8_t version)
{
    // Clears old parts too, since the loop below appends and would otherwise mix them with those
    // from the file.
    DestroyBody(true, true);
    if (!file.BeginReadSection())
    {
        file.EndReadSection();
        return false;
    }
    // For version 30 and below no field is read: the section is closed, the parameters stay as
    // they were and the result is still true.
    if (version > 30)
    {
        file.ReadUInt8(m_bodyType);
        // An unknown type falls back to no body, and the part list is then not read.
        if (m_bodyType > kBodyTypeComposite)
            m_bodyType = kBodyTypeNone;
        for (float& parameter : m_shapeParameters)
            file.ReadFloat(parameter);
        if (m_bodyType == kBodyTypeComposite)
        {
            uint16_t count = 0;
            file.ReadUInt16(count);
            // The overrun test ends the loop early when the count promises more parts than the
            // data holds.
            for (uint32_t i = 0; i < count && !file.HasOverrun(); ++i)
            {
                if (file.BeginReadSection())
                {
                    Geom part = {};
                    file.ReadUInt8(part.kind).ReadUInt16(part.reserved);
                    file.ReadFloat(part.parameters[0]).ReadFloat(part.parameters[1]).ReadFloat(part.parameters[2]);
                    file.ReadVector3(part.offset);
                    // A part cut short by the end of the data is dropped, not added half filled.
                    if (!file.HasOverrun())
                        m_geometries.Add(part);
                }
                file.EndReadSection();
            }
        }
        Vector3 reserved;
        file.ReadVector3(m_offset).ReadVector3(reserved);
        file.ReadUInt16(m_flags);
        file.ReadFloat(m_mass).ReadFloat(m_friction).ReadFloat(m_softness).ReadFloat(m_bounce);
        file.ReadFloat(m_bounceThreshold);
        file.ReadVector3(m_linearDamping).ReadVector3(m_angularDamping);
        file.ReadFloat(m_linearSpeedLimit);
        file.ReadFloat(m_autoIdleLinearThreshold).ReadFloat(m_autoIdleAngularThreshold).ReadFloat(m_autoIdleTime);
        file.ReadVector3(m_guardBoxMin).ReadVector3(m_guardBoxMax);
        // Older files carry no collision bits, so the current values remain.
        if (version >= 50)
            file.ReadUInt16(m_categoryBits).ReadUInt16(m_collideBits);
        // Files may express the kinematic state through the mass value alone; this sets the flag
        // to agree with it.
        if (m_mass == kKinematicMass)
            m_flags |= kFlagKinematic;
        m_changes = kChangesAll;
    }
    file.EndReadSection();
    return true;
}

bool DYNController::Copy(const DYNController* other)
{
    if (!other)
        return false;
    // A body of the old definition would stay: the create-body bit set below
    // is ignored while one exists.
    DestroyBody(false, false);
    // What follows copies the definition and parameters. Velocities, pending forces, contacts and
    // joints stay this controller's own, and a new parameter needs its own line here.
    m_bodyType = other->m_bodyType;
    for (int i = 0; i < 3; ++i)
        m_shapeParameters[i] = other->m_shapeParameters[i];
    m_offset = other->m_offset;
    m_flags = other->m_flags;
    m_categoryBits = other->m_categoryBits;
    m_collideBits = other->m_collideBits;
    m_mass = other->m_mass;
    m_friction = other->m_friction;
    m_softness = other->m_softness;
    m_bounce = other->m_bounce;
    m_bounceThreshold = other->m_bounceThreshold;
    m_linearDamping = other->m_linearDamping;
    m_angularDamping = other->m_angularDamping;
    m_linearSpeedLimit = other->m_linearSpeedLimit;
    m_angularSpeedLimit = other->m_angularSpeedLimit;
    m_autoIdleLinearThreshold = other->m_autoIdleLinearThreshold;
    m_autoIdleAngularThreshold = other->m_autoIdleAngularThreshold;
    m_autoIdleTime = other->m_autoIdleTime;
    m_guardBoxMin = other->m_guardBoxMin;
    m_guardBoxMax = other->m_guardBoxMax;
    m_geometries.Copy(other->m_geometries);
    m_compositeCenter = other->m_compositeCenter;
    m_changes = kChangesAll;
    return true;
}

} // namespace EngineCore
} // namespace Orrery
